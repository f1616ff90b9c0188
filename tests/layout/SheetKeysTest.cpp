// Return and Escape typed into the project sheets on a real application state: Escape leaves
// without keeping anything, Return does nothing while the sheet's primary action is off and
// performs it once the fields allow it, and Return in a multi-line field starts a new line.

#include "PaneHarness.h"

#include "agents/AgentQuickActionStore.h"
#include "layout/quick_actions/AddAgentQuickActionSheet.h"
#include "layout/sheets/AddProjectSheet.h"
#include "layout/sheets/EditQuickCommandSheet.h"
#include "layout/sheets/LogPatternEditSheet.h"
#include "layout/sheets/QuickCommandEditSheet.h"
#include "layout/sheets/ServiceEditSheet.h"
#include "layout/sheets/ServiceLogPatternsSheet.h"
#include "layout/sheets/WorkspaceEditSheet.h"
#include "state/WorkspaceStore.h"
#include "ui/SettingsTextEditor.h"
#include "ui/SettingsTextField.h"
#include "ui/SheetFolderField.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace bramblet::test {
namespace {

// Runs real key events through project sheets and checks what they stored. For each case a factory
// fills a fresh KeySheetWorld with a sheet and returns it as a KeySheet, whose closures hide how
// that sheet is made valid, how its primary action is counted and how its leaving is noticed. Two
// parameterized tests then drive the cases without knowing the sheet type. The closures refer to
// the world's counters and to the raw sheet, so the world has to be created before the KeySheet
// and outlive it. A separate test covers the sheet with a multi-line editor.
void typeKeysInto(SettingsTextField *field, const QString &text)
{
    // Clears prefilled text first, so the typed text replaces it. With an empty string no keys
    // follow and the field simply ends up empty, which some factories use to turn a primary action
    // off.
    field->lineEdit()->selectAll();
    field->lineEdit()->del();
    QTest::keyClicks(field->lineEdit(), text);
}

// A project sheet under test: where keys are typed, how its fields are made valid, and what it did.
struct KeySheet {
    // Owns the sheet. The closures below hold plain pointers to it and may only be called while
    // this struct lives.
    std::unique_ptr<ModalSheet> sheet;
    // Null for a sheet without a text field; keyTarget() then sends the keys to the sheet itself.
    SettingsTextField *field = nullptr;
    // Null: the primary action is never off.
    std::function<void()> makeValid;
    // How often the primary action ran (a stored result counts once at most).
    std::function<int()> acted;
    std::function<bool()> left;
};

// The state and counters for one test. Sheets that report through callbacks bump the counters,
// while sheets that write to the state directly are judged through stored().
struct KeySheetWorld {
    PaneHarness f;
    // Keeps the values from before the test. Sheets change the copy in the state, so comparing
    // this with stored() shows whether an edit was kept.
    Service web = makeService(QStringLiteral("web"));
    Workspace workspace;
    int dismissed = 0;
    int saves = 0;

    KeySheetWorld()
    {
        workspace = makeWorkspace(QStringLiteral("W"), {web});
        f.state->addWorkspace(workspace);
    }
    // Looks the service up again on each call, so it sees edits made since the sheet was opened.
    // It requires the service to still be in the state.
    Service stored() const { return f.state->viewModel(web.id)->project(); }
};

// Holds a factory instead of a finished sheet, because each test builds its own world and the
// sheet has to be tied to that one.
struct SheetKeyCase {
    const char *name;
    std::function<KeySheet(KeySheetWorld &)> make;
};

KeySheet logPatternSheet(KeySheetWorld &w)
{
    auto *sheet = new LogPatternEditSheet(
        w.f.theme, std::nullopt, std::nullopt, [&w](const LogPattern &) { ++w.saves; }, nullptr,
        [&w] { ++w.dismissed; });
    return {std::unique_ptr<ModalSheet>(sheet), sheet->nameField(),
            [sheet] {
                typeKeysInto(sheet->nameField(), QStringLiteral("Boom"));
                typeKeysInto(sheet->patternField(), QStringLiteral("boom"));
            },
            [&w] { return w.saves; }, [&w] { return w.dismissed > 0; }};
}

KeySheet workspaceSheet(KeySheetWorld &w)
{
    auto *sheet = new WorkspaceEditSheet(
        w.f.theme, w.workspace, false, [&w](const Workspace &) { ++w.saves; }, [&w] { ++w.dismissed; });
    // The workspace already has the name "W", which would allow saving at once. Emptying it gives
    // the Return test a sheet whose primary action is off.
    typeKeysInto(sheet->nameField(), QString());
    return {std::unique_ptr<ModalSheet>(sheet), sheet->nameField(),
            [sheet] { typeKeysInto(sheet->nameField(), QStringLiteral("Renamed")); }, [&w] { return w.saves; },
            [&w] { return w.dismissed > 0; }};
}

// Has neither a field nor a makeValid step, so Return is expected to act at once. Leaving counts
// only with no save, so an Escape that saved before dismissing would fail.
KeySheet logPatternsListSheet(KeySheetWorld &w)
{
    auto *sheet = new ServiceLogPatternsSheet(
        w.f.theme, w.web, {}, [&w](const QList<LogPattern> &) { ++w.saves; }, [&w] { ++w.dismissed; });
    return {std::unique_ptr<ModalSheet>(sheet), nullptr, nullptr, [&w] { return w.saves; },
            [&w] { return w.dismissed > 0 && w.saves == 0; }};
}

KeySheet commandEditSheet(KeySheetWorld &w)
{
    const QuickCommand command{QUuid::createUuid(), QStringLiteral("Test"), QStringLiteral("npm test"),
                               QStringLiteral("~"), QStringLiteral("terminal")};
    auto *sheet = new QuickCommandEditSheet(
        w.f.theme, command, QStringLiteral("~"), [&w](const QuickCommand &) { ++w.saves; }, nullptr,
        [&w] { ++w.dismissed; });
    // Return presses "Done", which is the sheet's way out as well.
    return {std::unique_ptr<ModalSheet>(sheet), sheet->labelField(), nullptr, [&w] { return w.dismissed; },
            [&w] { return w.dismissed > 0; }};
}

// This sheet writes to the workspace store and takes no save callback, so the action is counted by
// the service's stored quick commands, which start at zero.
KeySheet addQuickCommandSheet(KeySheetWorld &w)
{
    auto *sheet = new EditQuickCommandSheet(w.f.state->workspaceStore(), w.f.theme, QuickCommandOwner{w.web},
                                            std::nullopt, [&w] { ++w.dismissed; });
    return {std::unique_ptr<ModalSheet>(sheet), sheet->nameField(),
            [sheet] {
                typeKeysInto(sheet->nameField(), QStringLiteral("Lint"));
                typeKeysInto(sheet->commandField(), QStringLiteral("npm run lint"));
            },
            [&w] { return int(w.stored().quickCommands.size()); }, [&w] { return w.dismissed > 0; }};
}

// There is no callback for saving or dismissing here. Saving is recognised by the stored command
// becoming "make serve", and leaving by the widget being hidden or destroyed.
KeySheet serviceSheet(KeySheetWorld &w)
{
    auto *sheet = new ServiceEditSheet(*w.f.state, w.f.theme, w.web.id);
    typeKeysInto(sheet->commandField(), QString());
    QPointer<ServiceEditSheet> alive(sheet);
    // Needed for the leaving check: a sheet that was never shown is not visible either and would
    // count as left before a key was pressed.
    sheet->show();
    return {std::unique_ptr<ModalSheet>(sheet), sheet->commandField(),
            [sheet] { typeKeysInto(sheet->commandField(), QStringLiteral("make serve")); },
            [&w] { return w.stored().command == QStringLiteral("make serve") ? 1 : 0; },
            [alive] { return alive.isNull() || !alive->isVisible(); }};
}

KeySheet addServiceSheet(KeySheetWorld &w)
{
    auto *sheet = new AddProjectSheet(
        AddProjectSheet::Stores::of(*w.f.state), w.f.theme, w.workspace.id, std::nullopt,
        [&w](const Service &) { ++w.saves; }, [&w] { ++w.dismissed; });
    return {std::unique_ptr<ModalSheet>(sheet), sheet->nameField(),
            [sheet, &w] {
                sheet->startToggle()->setChecked(false);
                sheet->folderField()->setPath(w.f.h.dir.path());
                typeKeysInto(sheet->nameField(), QStringLiteral("api"));
                typeKeysInto(sheet->commandField(), QStringLiteral("make api"));
            },
            [&w] { return w.saves; }, [&w] { return w.dismissed > 0 && w.saves == 0; }};
}

// Each entry runs through both parameterized tests, so covering another sheet takes a factory and
// one line here.
const SheetKeyCase sheetKeyCases[] = {
    {"logPatternEdit", logPatternSheet},
    {"workspaceEdit", workspaceSheet},
    {"serviceLogPatterns", logPatternsListSheet},
    {"quickCommandEdit", commandEditSheet},
    {"editQuickCommand", addQuickCommandSheet},
    {"serviceEdit", serviceSheet},
    {"addProject", addServiceSheet},
};

class SheetKeys : public ::testing::TestWithParam<SheetKeyCase> {};

// Keys go to the sheet's first field where it has one, as typing there would send them.
QWidget *keyTarget(const KeySheet &s)
{
    // The cast gives both branches one type; QLineEdit and ModalSheet pointers do not convert to
    // each other.
    return s.field ? static_cast<QWidget *>(s.field->lineEdit()) : s.sheet.get();
}

// The fields are made valid first, so that saving would be possible. An Escape that wrongly
// triggered the primary action would then show up in the counters or in the stored service.
TEST_P(SheetKeys, EscapeLeavesAndKeepsNothing)
{
    KeySheetWorld w;
    KeySheet s = GetParam().make(w);
    if (s.makeValid)
        s.makeValid();
    QTest::keyClick(keyTarget(s), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil(s.left));
    EXPECT_EQ(w.saves, 0);
    EXPECT_EQ(w.stored().quickCommands.size(), 0);
    EXPECT_EQ(w.stored().command, w.web.command);
}

// Where the action can be off, Return must neither act nor dismiss. The second press uses the
// keypad's Enter, so both keys are exercised on those sheets; sheets without makeValid only get
// Enter. The result is read without waiting, so the action has to finish within the key event.
TEST_P(SheetKeys, ReturnActsOnlyOnceTheSheetAllowsIt)
{
    KeySheetWorld w;
    KeySheet s = GetParam().make(w);
    if (s.makeValid) {
        QTest::keyClick(keyTarget(s), Qt::Key_Return);
        EXPECT_EQ(s.acted(), 0) << "the primary action is off";
        EXPECT_EQ(w.dismissed, 0);
        s.makeValid();
    }
    QTest::keyClick(keyTarget(s), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(s.acted(), 1) << "once, however many parts hear the key";
}

INSTANTIATE_TEST_SUITE_P(Sheets, SheetKeys, ::testing::ValuesIn(sheetKeyCases), caseName);

TEST(AddQuickActionSheetKeys, ReturnInTheTextStartsALineAndReturnInTheLabelSaves)
{
    PaneHarness f;
    // Declared before the sheet, which receives its address, so it is destroyed after the sheet.
    AgentQuickActionStore store;
    int dismissed = 0;
    AddAgentQuickActionSheet sheet(
        f.theme, AgentType(QStringLiteral("helper")), [&] { ++dismissed; }, &store);
    sheet.show();
    sheet.labelField()->lineEdit()->setText(QStringLiteral("Run"));
    QPlainTextEdit *text = sheet.textEditor()->editor();
    QTest::keyClicks(text, QStringLiteral("npm test"));
    QTest::keyClick(text, Qt::Key_Return);
    QTest::keyClicks(text, QStringLiteral("npm run lint"));
    EXPECT_EQ(sheet.textEditor()->text(), QStringLiteral("npm test\nnpm run lint"));
    EXPECT_EQ(dismissed, 0);
    // Checked before the label gets its Return, so the single action found later can only come
    // from that key.
    EXPECT_TRUE(store.userActions(QStringLiteral("helper")).isEmpty());

    QTest::keyClick(sheet.labelField()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(dismissed, 1);
    ASSERT_EQ(store.userActions(QStringLiteral("helper")).size(), 1);
    // The line break typed in the editor has to survive into the stored action.
    EXPECT_EQ(store.userActions(QStringLiteral("helper")).first().send, QStringLiteral("npm test\nnpm run lint"));
}

} // namespace
} // namespace bramblet::test
