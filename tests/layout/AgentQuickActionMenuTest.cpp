// The quick-action button of an agent pane, its menu and the add sheet, offscreen on a real
// AppState, with harness files in a folder of the test and a recording terminal port. With
// BRAMBLET_SNAPSHOT_DIR set, the sheet and the menu are written there in both themes.

#include "layout/quick_actions/AgentQuickActionMenu.h"
#include "Snapshot.h"
#include "UiTestSupport.h"
#include "agents/HarnessRegistry.h"
#include "layout/PaneOperations.h"
#include "layout/quick_actions/AddAgentQuickActionSheet.h"
#include "layout/quick_actions/AgentQuickActionMenuItems.h"
#include "state/StateHarness.h"
#include "ui/SettingsSwitch.h"
#include "ui/SettingsTextEditor.h"
#include "ui/SettingsTextField.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

using Action = HarnessDefinition::QuickAction;

// The parameters are not in the order of the fields: the menu comes third here but last in Action,
// whose braces take name, send, symbol, submit, menu. So action("Lint", "npm run lint", "Checks")
// sets the menu, and setting submit alone takes two empty arguments before it. What is left out
// stays an empty optional, not a default value, and that counts when actions are compared.
Action action(const QString &name, const QString &send, std::optional<QString> menu = {},
              std::optional<QString> symbol = {}, std::optional<bool> submit = {})
{
    return Action{name, send, std::move(symbol), submit, std::move(menu)};
}

// Stands in for the terminals of the app: it takes text only for the sessions in withTerminal and
// records what it took, so the size of pasted is the number of accepted pastes. A test takes a
// session out of the set to act out a pane whose terminal is gone.
struct QuickActionTerminals : AgentTerminalPort {
    QSet<QUuid> withTerminal;
    QStringList pasted; // "<text>|submit" or "<text>|no-submit"
    bool pasteText(const QUuid &sessionId, const QString &text) override
    {
        return paste(sessionId, text, QStringLiteral("|no-submit"));
    }
    bool pasteAndSubmit(const QUuid &sessionId, const QString &text) override
    {
        return paste(sessionId, text, QStringLiteral("|submit"));
    }
    bool paste(const QUuid &sessionId, const QString &text, const QString &mark)
    {
        // A refusal is told by the return value alone and leaves the record as it was.
        if (!withTerminal.contains(sessionId)) {
            return false;
        }
        // The mark is appended to the text as it came, so spaces at either end still show in the
        // comparison: "  write a plan  |no-submit".
        pasted.append(text + mark);
        return true;
    }
};

// What a person reads down a menu: "-" for a divider, "Name >" for a submenu.
QStringList actionTexts(const QMenu *menu)
{
    // Reads one level only. The items of a submenu need a second call with that submenu, as the
    // tests do for "Status" and "Remove".
    QStringList out;
    for (const QAction *a : menu->actions()) {
        out.append(a->isSeparator() ? QStringLiteral("-") : a->text() + (a->menu() ? QStringLiteral(" >") : QString()));
    }
    return out;
}

// Looks through one level for the exact text and gives the first match, so the item that opens the
// sheet has to be asked for with its ellipsis character, not three dots.
QAction *find(const QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions()) {
        if (a->text() == text) {
            return a;
        }
    }
    // ADD_FAILURE marks the test as failed but does not leave it, so null reaches the caller; the
    // lookups of a submenu are therefore followed by an ASSERT_TRUE.
    ADD_FAILURE() << "no item " << text.toStdString();
    return nullptr;
}

// One agent pane of the kind "helper" with what its menu draws on: the harness file read into the
// registry, the user's actions in the store, and a session that has a terminal. Buttons and sheets
// get references and pointers to these members, so a test declares the pane first and lets it go
// last.
struct QuickActionPane {
    StateHarness h;
    AppState *state = nullptr;
    Theme theme;
    std::shared_ptr<QuickActionTerminals> terminals = std::make_shared<QuickActionTerminals>();
    std::unique_ptr<HarnessRegistry> registry;
    AgentQuickActionStore store;
    QUuid sessionId = QUuid::createUuid();

    // The actions are pasted into the harness file as they are, so they must be a complete JSON
    // array; the default "[]" gives a harness with no actions of its own.
    explicit QuickActionPane(const QByteArray &harnessActions = "[]", BuiltInTheme themeName = BuiltInTheme::graphite)
        : theme(builtInThemeColors(themeName))
    {
        // The recording port goes in before make(), so that the state is built with it and the
        // pastes of the menu end up in the record.
        h.terminals = terminals;
        state = &h.make();
        h.load();
        // The file has to be there before registry->load() below reads the folder.
        h.dir.write(QStringLiteral("harnesses/helper.json"),
                    R"({"id":"helper","name":"Helper","binary":"helper","actions":)" + harnessActions + "}");
        registry = std::make_unique<HarnessRegistry>(
            HarnessRegistry::Folders{h.dir.filePath(QStringLiteral("harnesses")), QString()});
        registry->load();
        // Lets pastes into this session succeed from the start; the test of a missing terminal
        // empties the set again.
        terminals->withTerminal.insert(sessionId);
        operations = std::make_unique<AppStatePaneOperations>(*state);
    }
    // Declared after h, whose state it refers to, so it is destroyed before that state.
    std::unique_ptr<AppStatePaneOperations> operations;
    // Each call makes a new button on the same session, store and registry. Two buttons therefore
    // act as two panes of one kind that share the user's actions.
    std::unique_ptr<AgentQuickActionMenu> button(const QString &type = QStringLiteral("helper"))
    {
        return std::make_unique<AgentQuickActionMenu>(state->neighbours(), *operations, theme, AgentType(type),
                                                      sessionId, 28, &store, registry.get());
    }
};

// ---- Grouping ---------------------------------------------------------------------------------------

TEST(QuickActionEntriesTest, ActionsOfOneMenuGatherWhereTheFirstStands)
{
    // A and C name the menu "M" and become one entry where A stood; the two B actions name no menu
    // and stay apart. Four actions thus give three entries: M, B, B.
    const QList<Action> list{action("A", "/a", "M"), action("B", "/b"), action("C", "/c", "M"), action("B", "/b")};
    const auto entries = AgentQuickActionMenuItems::entries(list);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].title, QStringLiteral("M"));
    EXPECT_EQ(entries[0].id, QStringLiteral("M"));
    EXPECT_EQ(entries[0].actions, (QList<Action>{list[0], list[2]}));
    // An entry without a title is a single action, not a submenu.
    EXPECT_FALSE(entries[1].title);
    // The null character keeps name and text apart in the id. Joined directly, "ab" with "c" and
    // "a" with "bc" would give the same id.
    EXPECT_EQ(entries[1].id, QStringLiteral("B") + QChar(0) + QStringLiteral("/b"));
    EXPECT_EQ(entries[2].id, entries[1].id); // the same action twice is listed twice
}

// ---- The menu ---------------------------------------------------------------------------------------

struct MenuCase {
    // Tells the cases apart in the test names, so it must be unique and hold only characters
    // GoogleTest accepts in a name.
    const char *name;
    // The harness's own actions as a JSON array, written into its file.
    QByteArray harness;
    // The user's actions, added to the store in this order.
    QList<Action> user;
    QStringList expected;
};

class QuickActionMenuShapeTest : public testing::TestWithParam<MenuCase> {};

// The two kinds of action take different ways into the menu: the harness's come from the file
// through the registry, the user's from the store. Both are in place before buildMenu puts them
// together.
TEST_P(QuickActionMenuShapeTest, ListsHarnessThenUserActions)
{
    QuickActionPane pane(GetParam().harness);
    for (const Action &a : GetParam().user) {
        pane.store.addAction(a, QStringLiteral("helper"));
    }
    auto button = pane.button();
    // Built without a parent, the menu belongs to the unique_ptr, and being declared after the
    // button it is destroyed before it.
    std::unique_ptr<QMenu> menu(button->buildMenu(nullptr));
    EXPECT_EQ(actionTexts(menu.get()), GetParam().expected);
}

// The cases fix where the dividers go. One always stands before the add item, even with nothing
// above it; a second one parts harness actions from user actions only when there are both.
// "Remove" appears only when the user has an action to remove, and an action with a menu shows as
// that submenu in its own section.
const MenuCase kMenuCases[] = {
    {"HarnessOnly",
     R"([{"name":"Compact","send":"/compact"},{"name":"Cost","send":"/cost","menu":"Status"},)"
     R"({"name":"Ctx","send":"/context","menu":"Status"}])",
     {},
     {"Compact", "Status >", "-", "Add Quick Action\u2026"}},
    {"UserOnly", "[]", {action("Run tests", "npm test")}, {"Run tests", "-", "Add Quick Action\u2026", "Remove >"}},
    {"Neither", "[]", {}, {"-", "Add Quick Action\u2026"}},
    {"Both",
     R"([{"name":"Compact","send":"/compact"}])",
     {action("Run tests", "npm test"), action("Lint", "npm run lint", "Checks")},
     {"Compact", "-", "Run tests", "Checks >", "-", "Add Quick Action\u2026", "Remove >"}},
};
INSTANTIATE_TEST_SUITE_P(Cases, QuickActionMenuShapeTest, testing::ValuesIn(kMenuCases), caseName);

TEST(QuickActionMenuTest, SubmenusShowTheFirstActionsSymbolAndTooltips)
{
    // The first action of "Status" has no symbol and the second has chart.bar, so the icon shows
    // which of the two decides.
    QuickActionPane pane(R"([{"name":"Cost","send":"/cost","menu":"Status"},)"
                         R"({"name":"Ctx","send":"/context","menu":"Status","symbol":"chart.bar"}])");
    auto button = pane.button();
    std::unique_ptr<QMenu> menu(button->buildMenu(nullptr));
    QAction *status = find(menu.get(), QStringLiteral("Status"));
    ASSERT_TRUE(status && status->menu());
    // Drawn at 14 points with a pixel ratio of 2, the same as the picture it is compared with.
    const QImage shown = status->icon().pixmap(QSize(14, 14), 2).toImage();
    const QImage cursor =
        SymbolIcon::pixmap(QStringLiteral("text.cursor"), 14, pane.theme.textSecondary(), 2).toImage();
    // QImage calls two pictures unequal when their formats differ, even with equal pixels, so both
    // are brought to one format first.
    EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32), cursor.convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(actionTexts(status->menu()), (QStringList{"Cost", "Ctx"}));
    EXPECT_EQ(status->menu()->actions()[1]->toolTip(), QStringLiteral("/context"));
}

TEST(QuickActionMenuTest, ChoosingTypesTheTextWithReturnUnlessTheActionSaysNo)
{
    // "Compact" leaves submit out and "Draft" sets it to false; only the second is pasted without
    // Return. The spaces around the text of "Draft" must reach the terminal untouched.
    QuickActionPane pane(R"([{"name":"Compact","send":"/compact"},)"
                         R"({"name":"Draft","send":"  write a plan  ","submit":false}])");
    auto button = pane.button();
    std::unique_ptr<QMenu> menu(button->buildMenu(nullptr));
    find(menu.get(), QStringLiteral("Compact"))->trigger();
    find(menu.get(), QStringLiteral("Draft"))->trigger();
    EXPECT_EQ(pane.terminals->pasted, (QStringList{"/compact|submit", "  write a plan  |no-submit"}));
    // Both choices are recorded, whether or not Return was sent.
    EXPECT_EQ(pane.h.telemetry->features, (QStringList{"agentQuickAction/ui", "agentQuickAction/ui"}));

    // A session without a terminal: nothing is typed and nothing recorded.
    pane.terminals->withTerminal.clear();
    // The menu was built while the session still had a terminal, so this shows that the terminal
    // is looked for when the item is chosen, not when the menu is made.
    find(menu.get(), QStringLiteral("Compact"))->trigger();
    EXPECT_EQ(pane.terminals->pasted.size(), 2);
    EXPECT_EQ(pane.h.telemetry->features.size(), 2);
}

// One action has a menu and one has none, which shows that "Remove" lists them flat, in the order
// of the store, where the main menu would put "Lint" under "Checks".
TEST(QuickActionMenuTest, RemoveTakesTheUsersActionOut)
{
    QuickActionPane pane;
    pane.store.addAction(action("Run tests", "npm test"), QStringLiteral("helper"));
    pane.store.addAction(action("Lint", "npm run lint", "Checks"), QStringLiteral("helper"));
    auto button = pane.button();
    std::unique_ptr<QMenu> menu(button->buildMenu(nullptr));
    QAction *remove = find(menu.get(), QStringLiteral("Remove"));
    ASSERT_TRUE(remove && remove->menu());
    EXPECT_EQ(actionTexts(remove->menu()), (QStringList{"Run tests", "Lint"})); // not grouped
    // Choosing the item changes the store at once, and the action that stays keeps its menu.
    find(remove->menu(), QStringLiteral("Run tests"))->trigger();
    EXPECT_EQ(pane.store.userActions(QStringLiteral("helper")),
              QList<Action>{action("Lint", "npm run lint", "Checks")});
}

// ---- The add sheet ----------------------------------------------------------------------------------

struct SaveCase {
    const char *name;
    const char *label;
    const char *text;
    bool canSave;
};

class QuickActionCanSaveTest : public testing::TestWithParam<SaveCase> {};

// The label is trimmed before it is tested for being empty, the text is not.
TEST_P(QuickActionCanSaveTest, NeedsALabelAndSomeText)
{
    EXPECT_EQ(
        AddAgentQuickActionSheet::canSave(QString::fromUtf8(GetParam().label), QString::fromUtf8(GetParam().text)),
        GetParam().canSave);
}

// A label of " \t " trims to nothing and cannot be saved, while a text of three spaces counts,
// because text is kept as typed.
const SaveCase kSaveCases[] = {
    {"Both", "Run tests", "npm test", true},
    {"LabelOfSpacesAndTabs", " \t ", "npm test", false},
    {"TextOfSpaces", "Wait", "   ", true},
    {"NoText", "Run tests", "", false},
    {"LabelOfALineBreak", "\n", "x", true}, // only spaces and tabs are trimmed
    {"Empty", "", "", false},
};
INSTANTIATE_TEST_SUITE_P(Cases, QuickActionCanSaveTest, testing::ValuesIn(kSaveCases), caseName);

TEST(AddQuickActionSheetTest, SaveStoresTheTrimmedLabelAndTheTextAsTyped)
{
    QuickActionPane pane;
    // An action already in the store shows that saving adds to the end of the list and replaces
    // nothing.
    pane.store.addAction(action("First", "/first"), QStringLiteral("helper"));
    int dismissed = 0;
    AddAgentQuickActionSheet sheet(
        pane.theme, AgentType(QStringLiteral("helper")), [&] { ++dismissed; }, &pane.store, pane.registry.get());
    // The button is checked after each step: neither an empty sheet nor a label alone may be
    // saved, and the text makes it complete.
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    sheet.labelField()->lineEdit()->setText(QStringLiteral("  Run tests\t"));
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    sheet.textEditor()->editor()->setPlainText(QStringLiteral(" npm test "));
    EXPECT_TRUE(sheet.saveButton()->isEnabled());
    // The switch starts on, so the test turns it off to see that its state reaches the stored
    // action.
    EXPECT_TRUE(sheet.submitSwitch()->isOn());
    sheet.submitSwitch()->setOn(false);
    QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
    EXPECT_EQ(dismissed, 1);
    // "  Run tests\t" is stored as "Run tests", but " npm test " keeps its spaces. Submit is
    // stored as false, and symbol and menu stay unset.
    EXPECT_EQ(pane.store.userActions(QStringLiteral("helper")),
              (QList<Action>{action("First", "/first"), action("Run tests", " npm test ", {}, {}, false)}));
}

// Both fields are filled in, so the sheet could be saved and an empty store can only come from the
// way it was left.
TEST(AddQuickActionSheetTest, CancelAndEscapeKeepNothing)
{
    QuickActionPane pane;
    int dismissed = 0;
    AddAgentQuickActionSheet sheet(
        pane.theme, AgentType(QStringLiteral("helper")), [&] { ++dismissed; }, &pane.store, pane.registry.get());
    sheet.labelField()->lineEdit()->setText(QStringLiteral("Run"));
    sheet.textEditor()->editor()->setPlainText(QStringLiteral("npm test"));
    QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
    // The sheet reports through the callback, which here only counts. It is still there after the
    // cancel button, so Escape can be tried on the same sheet and brings the count to 2.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(dismissed, 2);
    EXPECT_TRUE(pane.store.userActionsByHarness().isEmpty());
}

TEST(AddQuickActionSheetTest, SubtitleNamesTheHarnessOrTheRawKind)
{
    QuickActionPane pane;
    // Makes a new sheet for each kind and joins the texts of all labels in its header, so the
    // check does not depend on which label holds the subtitle.
    const auto subtitleOf = [&](const QString &type) {
        AddAgentQuickActionSheet sheet(
            pane.theme, AgentType(type), [] {}, &pane.store, pane.registry.get());
        QStringList shown;
        for (const QLabel *label : sheet.header()->findChildren<QLabel *>()) {
            shown.append(label->text());
        }
        return shown.join(u'|');
    };
    // "helper" is in the registry, so its display name "Helper" is used; "mystery" is not, and the
    // sentence falls back to the kind as given.
    EXPECT_TRUE(subtitleOf(QStringLiteral("helper"))
                    .contains(QStringLiteral("Shown in the quick-action menu of every Helper panel.")));
    EXPECT_TRUE(subtitleOf(QStringLiteral("mystery"))
                    .contains(QStringLiteral("Shown in the quick-action menu of every mystery panel.")));
}

TEST(AddQuickActionSheetTest, AddFromTheMenuReachesEveryPaneOfTheKind)
{
    QuickActionPane pane;
    QWidget window;
    window.resize(400, 300);
    auto button = pane.button();
    // The window becomes the parent while the unique_ptr still owns the button. This works because
    // the button is declared after the window: it is destroyed first and leaves the window's
    // children, so it is not deleted twice.
    button->setParent(&window);
    auto other = pane.button();
    window.show();
    std::unique_ptr<QMenu> menu(button->buildMenu(nullptr));
    // Opening the sheet does not block: trigger() returns with the dialog up, and the test fills
    // it in from here.
    find(menu.get(), QStringLiteral("Add Quick Action\u2026"))->trigger();
    ASSERT_TRUE(button->isAddingAction());
    // The sheet belongs to the dialog, so the pointer is not used again once saving has closed it.
    auto *sheet = button->addSheetDialog()->findChild<AddAgentQuickActionSheet *>();
    ASSERT_NE(sheet, nullptr);
    sheet->labelField()->lineEdit()->setText(QStringLiteral("Run tests"));
    sheet->textEditor()->editor()->setPlainText(QStringLiteral("npm test"));
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    EXPECT_FALSE(button->isAddingAction());
    // The other button took no part in the adding. Its menu is built only now and finds the action
    // in the shared store.
    std::unique_ptr<QMenu> again(other->buildMenu(nullptr));
    EXPECT_EQ(actionTexts(again.get()), (QStringList{"Run tests", "-", "Add Quick Action\u2026", "Remove >"}));
}

// ---- How it looks ----------------------------------------------------------------------------------

class QuickActionSnapshots : public testing::TestWithParam<NamedTheme> {};

// Draws sheet, menu and button once for each theme; apart from the pictures, it checks the sheet's
// width and surface colour.
TEST_P(QuickActionSnapshots, SheetAndMenu)
{
    QuickActionPane pane(R"([{"name":"Compact","send":"/compact","symbol":"arrow.down.right.and.arrow.up.left"},)"
                         R"({"name":"Show Cost","send":"/cost","menu":"Status","symbol":"chart.bar"}])",
                         GetParam().theme);
    pane.store.addAction(action("Run tests", "npm test"), QStringLiteral("helper"));
    AddAgentQuickActionSheet sheet(
        pane.theme, AgentType(QStringLiteral("helper")), [] {}, &pane.store, pane.registry.get());
    sheet.labelField()->lineEdit()->setText(QStringLiteral("Run tests"));
    sheet.textEditor()->editor()->setPlainText(QStringLiteral("npm test -- --watch=false"));
    sheet.resize(sheet.sizeHint());
    sheet.show();
    StateHarness::settle();
    const QImage image = render(&sheet);
    saveSnapshot(image, QStringLiteral("QuickActionSheet-") + QLatin1String(GetParam().name));
    EXPECT_EQ(image.width(), 440);
    // The sheet paints its own surface: the content area shows the theme's pane colour.
    EXPECT_TRUE(anyPixelIs(image, QRect(0, image.height() / 2, 12, 12), pane.theme.pane()));

    auto button = pane.button();
    std::unique_ptr<QMenu> menu(button->buildMenu(nullptr));
    // The menu has no parent to take a palette from, so the theme's is set before it is drawn.
    menu->setPalette(pane.theme.palette());
    // The menu is never popped up, so it has to be given its size before it is rendered.
    menu->adjustSize();
    saveSnapshot(render(menu.get()), QStringLiteral("QuickActionMenu-") + QLatin1String(GetParam().name));
    button->resize(button->sizeHint());
    saveSnapshot(render(button.get()), QStringLiteral("QuickActionButton-") + QLatin1String(GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Themes, QuickActionSnapshots, testing::ValuesIn(contrastingThemes),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace bramblet::test
