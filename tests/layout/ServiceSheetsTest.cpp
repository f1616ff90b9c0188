// The service sheets on a real application state: the edit sheet (its save rule, requirements,
// quick commands, links, notification override, cancel), the quick-command row and sheet, and the
// add-service sheet (folder detection, adding, starting right away, and staying open when the
// workspace refuses the service). With BRAMBLET_SNAPSHOT_DIR set each sheet is drawn in a dark
// and a light theme.

#include "PaneHarness.h"

#include "Snapshot.h"
#include "UiTestSupport.h"
#include "layout/ServicePaneView.h"
#include "layout/sheets/AddProjectSheet.h"
#include "layout/sheets/QuickCommandEditSheet.h"
#include "layout/sheets/QuickCommandListRow.h"
#include "layout/sheets/ServiceEditSheet.h"
#include "ui/ChromeIconButton.h"
#include "ui/ConfirmationPanel.h"
#include "ui/ConfirmationSheetPresenter.h"
#include "ui/SettingsSegmentedPicker.h"
#include "ui/SettingsSwitch.h"
#include "ui/SettingsTextField.h"
#include "ui/SheetFolderField.h"
#include "ui/ThemedLabel.h"

#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// Replaces the field's text by key events, so the sheet hears the same edits a user would cause.
// An empty text sends no keys after the deletion and leaves the field empty, which the empty-name
// and empty-command cases need.
void typeInto(SettingsTextField *field, const QString &text)
{
    // The sheet opens with the stored values in its fields; without clearing first, the typed keys
    // would be added to them.
    field->lineEdit()->selectAll();
    field->lineEdit()->del();
    QTest::keyClicks(field->lineEdit(), text);
}

// Rows replaced by a refill are deleted later; let them go before looking for rows.
void deleteRemovedRows()
{
    // A null receiver addresses every object with a pending deletion, and the event type leaves
    // other posted events in the queue. Without this call findChildren could still return rows
    // that deleteLater has already given up.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Returns the record by value as it is at this moment, so a later change needs a new call. The
// view model is used unchecked: the id must belong to a service the state still has.
Service storedService(PaneHarness &f, const QUuid &id)
{
    return f.state->viewModel(id)->project();
}

// Searches the current list and returns a copy, or nothing once the workspace is deleted. The copy
// stays usable after the state's list changes.
std::optional<Workspace> workspaceOf(PaneHarness &f, const QUuid &id)
{
    for (const Workspace &w : f.state->workspaces()) {
        if (w.id == id)
            return w;
    }
    return std::nullopt;
}

bool guideDone(PaneHarness &f, GuideTask task)
{
    return f.state->settings().guide.completedTasks.contains(task);
}

// One workspace of services, no view shown.
struct SheetFixture {
    // A sheet declared after the fixture is destroyed before it, and so before the state and theme
    // the sheet was built on. Keep that order in new tests.
    PaneHarness f;
    explicit SheetFixture(BuiltInTheme theme = BuiltInTheme::graphite)
        : f(theme)
    {}
    // The returned workspace is a separate value: services the state adds to it later do not show
    // up there. Use workspaceOf to read the present contents.
    Workspace add(const QList<Service> &services)
    {
        Workspace w = makeWorkspace(QStringLiteral("W"), services);
        f.state->addWorkspace(w);
        return w;
    }
    AddProjectSheet::Stores stores() { return AddProjectSheet::Stores::of(*f.state); }
};

// ---- the edit sheet's save rule -------------------------------------------------------------------

struct SaveRuleCase {
    const char *name;
    const char *serviceName;
    const char *command;
    // The expected state of the save button, which also picks the branch below: whether Return
    // must store the typed values or leave the old ones.
    bool enabled;
};

// The two fields follow different rules. A name counts as soon as it is not empty, so a single
// space passes, while a command needs something besides whitespace, so " \t  " fails although it
// is five characters or fewer of real input. Padding around a real command is no obstacle.
const SaveRuleCase saveRuleCases[] = {
    {"singleSpaceNameCounts", " ", "npm run dev", true},       {"blankCommandOfSpacesAndTabs", "web", " \t  ", false},
    {"emptyNameWhateverTheCommand", "", "npm run dev", false}, {"emptyCommand", "web", "", false},
    {"paddedValuesAreFine", " web ", "  make run ", true},
};

class ServiceEditSaveRule : public ::testing::TestWithParam<SaveRuleCase> {};

// Checks the rule along both ways to save: the button's enabled state, and the Return key, which
// does not pass through the button's mouse handling and could otherwise store a refused value.
TEST_P(ServiceEditSaveRule, SaveIsEnabledOnlyForANameAndACommand)
{
    SheetFixture s;
    const Service web = makeService(QStringLiteral("web"));
    s.add({web});
    ServiceEditSheet sheet(*s.f.state, s.f.theme, web.id);
    typeInto(sheet.nameField(), QString::fromUtf8(GetParam().serviceName));
    typeInto(sheet.commandField(), QString::fromUtf8(GetParam().command));
    EXPECT_EQ(sheet.saveButton()->isEnabled(), GetParam().enabled);
    // Return in a field saves only when saving is allowed; the values are stored as typed.
    QTest::keyClick(sheet.commandField()->lineEdit(), Qt::Key_Return);
    // Read only after the key press, because the copy would not follow a save made later.
    const Service stored = storedService(s.f, web.id);
    if (GetParam().enabled) {
        EXPECT_EQ(stored.name, QString::fromUtf8(GetParam().serviceName));
        EXPECT_EQ(stored.command, QString::fromUtf8(GetParam().command));
    } else {
        // Both values are compared in the refused cases: with an empty command the name is valid
        // on its own, and it must not be stored by itself.
        EXPECT_EQ(stored.name, web.name);
        EXPECT_EQ(stored.command, web.command);
    }
}

// The last argument produces the suffix of each test's name. GoogleTest needs those suffixes to be
// unique and made of letters, digits or underscores, which matters when a row is added to the
// table.
INSTANTIATE_TEST_SUITE_P(Cases, ServiceEditSaveRule, ::testing::ValuesIn(saveRuleCases), caseName);

// ---- editing and saving ---------------------------------------------------------------------------

// A port whose commands "run NAME" name a device slot, with two devices to pick.
struct SheetDevices : DevicePort {
    // Alpha's third value is true only while the command is exactly "run a". Beta carries one more
    // value, false, and the test below expects its menu action to be disabled.
    Menu deviceFieldItems(const QString &command, const QString &) const override
    {
        return {std::nullopt,
                {{QStringLiteral("Android"),
                  {{QStringLiteral("android:a"), QStringLiteral("Alpha"), command == u"run a"},
                   {QStringLiteral("android:b"), QStringLiteral("Beta · Boot it first"), false, false}}}}};
    }
    // Cuts the four characters of "run " and returns the rest, so "run bx" gives "bx" even though
    // no such device is listed. Another command, such as "npm start", gives nothing, and the sheet
    // then hides its field.
    std::optional<QString> deviceFieldLabel(const QString &command, const QString &) const override
    {
        return command.startsWith(QLatin1String("run ")) ? std::optional(command.mid(4)) : std::nullopt;
    }
    // Drops the eight characters of "android:" from the key, so "android:a" becomes "run a". The
    // old command is ignored, since the device is its only variable part.
    std::optional<QString> commandForDevice(const QString &, const QString &, const QString &key) const override
    {
        return QStringLiteral("run ") + key.mid(8);
    }
    void refreshDevices() override { ++refreshes; }
    // Counts the reads of the device list, so the test can tell a refresh on appearing or opening
    // from one at each edit.
    int refreshes = 0;
};

TEST(ServiceEditSheet, TheDeviceFieldShowsForADeviceSlotAndRewritesTheCommandBeingEdited)
{
    // Shared between the test and the harness: the lambda copies the pointer into the state's
    // setup, and the test keeps its own to read the counter afterwards.
    auto devices = std::make_shared<SheetDevices>();
    PaneHarness f(BuiltInTheme::graphite, true, [devices](StateHarness &h) { h.devices = devices; });
    Service web = makeService(QStringLiteral("web"), QStringLiteral("npm start"));
    f.state->addWorkspace(makeWorkspace(QStringLiteral("W"), {web}));
    ServiceEditSheet sheet(*f.state, f.theme, web.id);
    ASSERT_NE(sheet.serviceDeviceField(), nullptr);
    EXPECT_TRUE(sheet.serviceDeviceField()->isHidden());

    // A command without a device slot must not cause a read of the device list merely because the
    // sheet was opened.
    EXPECT_EQ(devices->refreshes, 0);
    // The list is read again when the field appears and when its menu opens, not at every key.
    sheet.commandField()->setText(QStringLiteral("run bx"));
    EXPECT_EQ(devices->refreshes, 1);
    // Still a device slot, only with another label: the field was already visible, so its text
    // goes from "bx" to "b" and the count stays at 1.
    sheet.commandField()->setText(QStringLiteral("run b"));
    EXPECT_EQ(devices->refreshes, 1);
    EXPECT_FALSE(sheet.serviceDeviceField()->isHidden());
    EXPECT_EQ(sheet.serviceDeviceField()->text().trimmed(), QStringLiteral("b"));
    // The test fills a menu of its own instead of opening the field's popup, which would wait for
    // input. Filling counts as opening, so the counter goes to 2.
    QMenu menu;
    sheet.fillServiceDeviceField(&menu);
    EXPECT_EQ(devices->refreshes, 2);
    QAction *alpha = nullptr;
    QAction *beta = nullptr;
    for (QAction *action : menu.actions()) {
        // Beta is matched by its beginning because its title also carries the hint to boot it
        // first.
        if (action->text() == u"Alpha")
            alpha = action;
        else if (action->text().startsWith(u"Beta"))
            beta = action;
    }
    ASSERT_NE(alpha, nullptr);
    ASSERT_NE(beta, nullptr);
    EXPECT_FALSE(beta->isEnabled());
    // Triggering Alpha passes its key "android:a" to commandForDevice, which yields "run a"; the
    // field's label is then derived again from that new command and reads "a".
    alpha->trigger();
    // The text being edited changes, not the stored service.
    EXPECT_EQ(sheet.commandField()->text(), QStringLiteral("run a"));
    EXPECT_EQ(sheet.serviceDeviceField()->text().trimmed(), QStringLiteral("a"));
    // Nothing was saved, so the stored command is still the one the sheet opened with.
    EXPECT_EQ(f.state->serviceWithId(web.id)->command, QStringLiteral("npm start"));
}

TEST(ServiceEditSheet, SavesEveryEditedFieldAndKeepsTheRest)
{
    SheetFixture s;
    Service web = makeService(QStringLiteral("web"));
    // Values this test never touches in the sheet. They are set so that a save which built a fresh
    // record, instead of changing the existing one, would lose them and fail below.
    web.environment = {{QStringLiteral("PORT"), QStringLiteral("5173")}};
    web.port = 5173;
    s.add({web});
    ServiceEditSheet sheet(*s.f.state, s.f.theme, web.id);
    EXPECT_EQ(sheet.title(), QStringLiteral("Edit Service"));
    // The trailing space here and the leading one in the command must reach the store, since
    // saving does not trim.
    typeInto(sheet.nameField(), QStringLiteral("frontend "));
    typeInto(sheet.commandField(), QStringLiteral(" npm run dev"));
    sheet.folderField()->setPath(QStringLiteral("~/projects/web"));
    // A click toggles, so the expectation of true below also relies on the service starting with
    // automatic restart off.
    sheet.restartSwitch()->click();
    sheet.selectTab(ServiceEditSheet::Tab::links);
    QTest::mouseClick(sheet.findChild<QPushButton *>(QStringLiteral("addLink")), Qt::LeftButton);
    ASSERT_EQ(sheet.linkList()->count(), 1);
    QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);

    const Service stored = storedService(s.f, web.id);
    EXPECT_EQ(stored.name, QStringLiteral("frontend "));
    EXPECT_EQ(stored.command, QStringLiteral(" npm run dev"));
    EXPECT_EQ(stored.workingDirectory, QStringLiteral("~/projects/web"));
    EXPECT_TRUE(stored.autoRestart);
    ASSERT_EQ(stored.links.size(), 1);
    EXPECT_EQ(stored.links[0].label, QStringLiteral("New Link"));
    EXPECT_EQ(stored.links[0].url, QStringLiteral("http://localhost:3000"));
    EXPECT_EQ(stored.environment, web.environment);
    EXPECT_EQ(stored.port, web.port);
    // Only the kind of thing that was added completes its task: one link was added and no quick
    // command, so the second task stays open.
    EXPECT_TRUE(guideDone(s.f, GuideTask::addLink));
    EXPECT_FALSE(guideDone(s.f, GuideTask::addQuickCommand));
    // The profile holds it too: a reload reads the edited record.
    EXPECT_EQ(s.f.state->serviceWithId(web.id)->name, QStringLiteral("frontend "));
}

TEST(ServiceEditSheet, CancelAfterEditsLeavesTheServiceAsItWas)
{
    SheetFixture s;
    Service web = makeService(QStringLiteral("web"));
    web.links = {ProjectLink{QUuid::createUuid(), QStringLiteral("docs"), QStringLiteral("http://localhost:4000")}};
    s.add({web});
    // Created on the heap and watched through a QPointer because closing may hide the sheet or
    // delete it, and the test accepts either.
    auto *sheet = new ServiceEditSheet(*s.f.state, s.f.theme, web.id);
    QPointer<ServiceEditSheet> alive(sheet);
    sheet->show();
    typeInto(sheet->nameField(), QStringLiteral("other"));
    // Removing a link and adding a command change the sheet's working lists, not the service; the
    // checks below would catch either one writing through.
    sheet->removeLink(web.links[0].id);
    sheet->addCommand();
    // Escape is sent to the edit sheet itself, although addCommand has just opened the sheet of
    // the new command.
    QTest::keyClick(sheet, Qt::Key_Escape);
    const Service stored = storedService(s.f, web.id);
    EXPECT_EQ(stored.name, QStringLiteral("web"));
    EXPECT_EQ(stored.links, web.links);
    EXPECT_TRUE(stored.quickCommands.isEmpty());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return alive.isNull() || !alive->isVisible(); }, bramblet::test::kProgramDeadlineMs));
    // If the sheet has already deleted itself the pointer is null and this does nothing; otherwise
    // the hidden sheet is freed here.
    delete alive.data();
}

TEST(ServiceEditSheet, EditingAnExistingLinkCompletesNoGuideTask)
{
    SheetFixture s;
    Service web = makeService(QStringLiteral("web"));
    web.links = {ProjectLink{QUuid::createUuid(), QStringLiteral("docs"), QStringLiteral("http://localhost:4000")}};
    // The service already has a link and a quick command, so a rule that merely looked for
    // non-empty lists on saving would wrongly complete both tasks.
    web.quickCommands = {QuickCommand{QUuid::createUuid(), QStringLiteral("test"), QStringLiteral("npm test"),
                                      QStringLiteral("~"), QStringLiteral("terminal")}};
    s.add({web});
    ServiceEditSheet sheet(*s.f.state, s.f.theme, web.id);
    // value(0) returns null for an empty list instead of failing on the index, so the next check
    // can report a missing row.
    auto *label = sheet.linkList()->findChildren<SettingsTextField *>(QStringLiteral("linkLabel")).value(0);
    ASSERT_NE(label, nullptr);
    typeInto(label, QStringLiteral("API docs"));
    sheet.save();
    EXPECT_EQ(storedService(s.f, web.id).links[0].label, QStringLiteral("API docs"));
    EXPECT_FALSE(guideDone(s.f, GuideTask::addLink));
    EXPECT_FALSE(guideDone(s.f, GuideTask::addQuickCommand));
}

TEST(ServiceEditSheet, AddLinkTwiceThenRemoveOne)
{
    SheetFixture s;
    const Service web = makeService(QStringLiteral("web"));
    s.add({web});
    ServiceEditSheet sheet(*s.f.state, s.f.theme, web.id);
    sheet.addLink();
    sheet.addLink();
    ASSERT_EQ(sheet.links().size(), 2);
    // Both links start with the same content, so the id is the only thing that tells them apart
    // when one is removed.
    EXPECT_NE(sheet.links()[0].id, sheet.links()[1].id);
    const QUuid kept = sheet.links()[0].id;
    deleteRemovedRows(); // the rows of earlier fills go away
    // The count of two also shows that there is one icon button per row and that no row of an
    // earlier fill is left; otherwise buttons[1] might belong to a dead row.
    auto buttons = sheet.linkList()->findChildren<ChromeIconButton *>();
    ASSERT_EQ(buttons.size(), 2);
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    // The removal may happen after the click has returned, so the test waits for the list to
    // shrink instead of checking at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.links().size() == 1; }, bramblet::test::kProgramDeadlineMs));
    EXPECT_EQ(sheet.links()[0].id, kept);
    EXPECT_EQ(sheet.linkList()->count(), 1);
}

// ---- requirements ---------------------------------------------------------------------------------

TEST(ServiceEditSheet, OffersOnlyServicesThatDoNotDependOnIt)
{
    SheetFixture s;
    Service a = makeService(QStringLiteral("A"));
    Service b = makeService(QStringLiteral("B"));
    Service c = makeService(QStringLiteral("C"));
    // Builds the chain A requires B, B requires C. C is needed by B directly and by A through B,
    // so offering it either one would close a cycle, and its group is left out. Nothing depends on
    // A, so A is offered both.
    a.requires_ = {b.id};
    b.requires_ = {c.id};
    s.add({a, b, c});

    ServiceEditSheet forC(*s.f.state, s.f.theme, c.id);
    EXPECT_EQ(forC.requiresGroup(), nullptr);

    ServiceEditSheet forA(*s.f.state, s.f.theme, a.id);
    ASSERT_NE(forA.requiresGroup(), nullptr);
    QList<QUuid> offered;
    for (SettingsSwitch *toggle : forA.requirementSwitches())
        offered.append(toggle->property("serviceId").toUuid());
    // The offered services come in workspace order. B is on because A names it; C is off although
    // A needs it through B, since the switches show direct requirements only.
    EXPECT_EQ(offered, (QList<QUuid>{b.id, c.id}));
    EXPECT_TRUE(forA.requirementSwitches()[0]->isOn());
    EXPECT_FALSE(forA.requirementSwitches()[1]->isOn());

    // On, off and on again: once, at the end.
    SettingsSwitch *cSwitch = forA.requirementSwitches()[1];
    // The list goes from B to B, C; then C alone; then C, B; then B; and ends as B, C. The pointer
    // to C's switch is kept across these clicks, so the test also relies on the switches not being
    // rebuilt.
    cSwitch->click();
    forA.requirementSwitches()[0]->click();
    forA.requirementSwitches()[0]->click();
    cSwitch->click();
    cSwitch->click();
    EXPECT_EQ(forA.requires_(), (QList<QUuid>{b.id, c.id}));
}

TEST(ServiceEditSheet, AServiceAloneHasNoRequiresAndKeepsAVanishedRequirement)
{
    SheetFixture s;
    Service web = makeService(QStringLiteral("web"));
    // An id that no service has. There is no switch to show it with, and saving must still write
    // it back instead of dropping what it cannot display.
    const QUuid gone = QUuid::createUuid();
    web.requires_ = {gone};
    s.add({web});
    ServiceEditSheet sheet(*s.f.state, s.f.theme, web.id);
    EXPECT_EQ(sheet.requiresGroup(), nullptr);
    sheet.save();
    EXPECT_EQ(storedService(s.f, web.id).requires_, (QList<QUuid>{gone}));
}

// ---- quick commands -------------------------------------------------------------------------------

TEST(ServiceEditSheet, AddCommandOpensItsSheetAndDoneKeepsOnlyACommandWithText)
{
    SheetFixture s;
    const Service web = makeService(QStringLiteral("web"));
    s.add({web});
    ServiceEditSheet sheet(*s.f.state, s.f.theme, web.id);
    sheet.show();
    // The new command's folder is the folder text of the General tab now, saved or not.
    sheet.folderField()->setPath(QStringLiteral("~/edited"));
    sheet.selectTab(ServiceEditSheet::Tab::commands);

    QTest::mouseClick(sheet.findChild<QPushButton *>(QStringLiteral("addCommand")), Qt::LeftButton);
    ASSERT_NE(sheet.commandSheet(), nullptr);
    // The new command is already in the working list while its sheet is open, which is why it has
    // an index and can be read before "Done".
    EXPECT_EQ(sheet.editingCommandIndex(), 0);
    EXPECT_EQ(sheet.commandSheet()->title(), QStringLiteral("New Quick Command"));
    EXPECT_EQ(sheet.quickCommands()[0].workingDirectory, QStringLiteral("~/edited"));
    EXPECT_EQ(sheet.quickCommands()[0].icon, QStringLiteral("terminal"));
    // The command has neither a name nor a command text yet, so "Done" removes it from the list
    // instead of keeping an empty entry.
    QTest::mouseClick(sheet.commandSheet()->doneButton(), Qt::LeftButton);
    EXPECT_TRUE(sheet.quickCommands().isEmpty());
    EXPECT_FALSE(sheet.editingCommandIndex());

    sheet.addCommand();
    typeInto(sheet.commandSheet()->labelField(), QStringLiteral("Test"));
    // The title follows the content: once the label has text, the sheet no longer calls the
    // command new.
    EXPECT_EQ(sheet.commandSheet()->title(), QStringLiteral("Edit Quick Command"));
    // Return presses "Done".
    QTest::keyClick(sheet.commandSheet()->labelField()->lineEdit(), Qt::Key_Return);
    // A name alone is enough to be kept; the row then shows a placeholder for the absent command.
    ASSERT_EQ(sheet.quickCommands().size(), 1);
    EXPECT_EQ(sheet.quickCommands()[0].name, QStringLiteral("Test"));
    EXPECT_EQ(sheet.commandList()->count(), 1);
    // The list has been refilled several times by now, and findChild returns the first match,
    // which could be a row awaiting deletion.
    deleteRemovedRows();
    auto *row = sheet.commandList()->findChild<QuickCommandListRow *>();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->nameText(), QStringLiteral("Test"));
    EXPECT_EQ(row->commandText(), QStringLiteral("No command"));

    sheet.save();
    EXPECT_EQ(storedService(s.f, web.id).quickCommands.size(), 1);
    EXPECT_TRUE(guideDone(s.f, GuideTask::addQuickCommand));
}

TEST(ServiceEditSheet, DeleteFromTheCommandSheetRemovesOnlyThatCommand)
{
    SheetFixture s;
    Service web = makeService(QStringLiteral("web"));
    // Three commands, so that deleting the middle one would expose a removal that always takes the
    // first or the last.
    for (const char *name : {"one", "two", "three"})
        web.quickCommands.append(QuickCommand{QUuid::createUuid(), QString::fromLatin1(name), QStringLiteral("true"),
                                              QStringLiteral("~"), QStringLiteral("terminal")});
    s.add({web});
    ServiceEditSheet sheet(*s.f.state, s.f.theme, web.id);
    sheet.show();
    sheet.selectTab(ServiceEditSheet::Tab::commands);
    deleteRemovedRows();
    auto rows = sheet.commandList()->findChildren<QuickCommandListRow *>();
    ASSERT_EQ(rows.size(), 3);
    QTest::mouseClick(rows[1], Qt::LeftButton);
    ASSERT_NE(sheet.commandSheet(), nullptr);
    EXPECT_EQ(sheet.commandSheet()->labelField()->text(), QStringLiteral("two"));
    // A folder that is not empty, "~" included, is left alone.
    EXPECT_EQ(sheet.commandSheet()->folderField()->path(), QStringLiteral("~"));
    QTest::mouseClick(sheet.commandSheet()->deleteButton(), Qt::LeftButton);
    ASSERT_EQ(sheet.quickCommands().size(), 2);
    EXPECT_EQ(sheet.quickCommands()[0].name, QStringLiteral("one"));
    EXPECT_EQ(sheet.quickCommands()[1].name, QStringLiteral("three"));
    EXPECT_FALSE(sheet.editingCommandIndex());

    // Dragging rows reorders the list.
    sheet.moveCommands({web.quickCommands[2].id, web.quickCommands[0].id});
    // The ids of the two remaining commands were passed in their new order, so "three", which came
    // last, now leads.
    EXPECT_EQ(sheet.quickCommands()[0].name, QStringLiteral("three"));
}

TEST(QuickCommandEditSheet, AnEmptyFolderTakesTheOwnersFolderAndEditsWriteThrough)
{
    Theme theme;
    QuickCommand command{QUuid::createUuid(), QString(), QString(), QString(), QStringLiteral("terminal")};
    QList<QuickCommand> writes;
    // The first callback receives the changed command and is recorded here; the other two are left
    // empty because this test neither finishes nor deletes.
    QuickCommandEditSheet sheet(
        theme, command, QStringLiteral("/srv/app"), [&](const QuickCommand &c) { writes.append(c); }, [] {}, [] {});
    // A write has arrived before anything was typed: filling in the owner's folder is itself a
    // change and is reported on opening.
    ASSERT_FALSE(writes.isEmpty());
    EXPECT_EQ(writes.last().workingDirectory, QStringLiteral("/srv/app"));
    EXPECT_EQ(sheet.folderField()->path(), QStringLiteral("/srv/app"));
    typeInto(sheet.commandField(), QStringLiteral("npm test"));
    // Text arrives key by key and may cause many writes, so only the last one is compared.
    EXPECT_EQ(writes.last().command, QStringLiteral("npm test"));
    EXPECT_EQ(writes.last().id, command.id);
    // The command field must use a monospaced font, but which one is found differs between
    // systems, so one of three signs is enough: fixed pitch, the monospace hint, or a family other
    // than the label's.
    EXPECT_TRUE(sheet.commandField()->lineEdit()->font().fixedPitch() ||
                sheet.commandField()->lineEdit()->font().styleHint() == QFont::Monospace ||
                sheet.commandField()->lineEdit()->font().family() != sheet.labelField()->lineEdit()->font().family());
}

TEST(QuickCommandListRow, AnEmptyCommandReadsUnnamedInTheDimmerColourAndClicksEdit)
{
    Theme theme;
    int edits = 0;
    QuickCommandListRow empty(theme, QuickCommand{QUuid::createUuid(), {}, {}, {}, QStringLiteral("terminal")},
                              [&] { ++edits; });
    EXPECT_EQ(empty.nameText(), QStringLiteral("Unnamed"));
    EXPECT_EQ(empty.commandText(), QStringLiteral("No command"));
    EXPECT_EQ(empty.nameColor(), theme.textTertiary());
    // The 200 characters are far more than a row can show and would raise its height if the text
    // wrapped. This row is never clicked, so it gets no callback.
    QuickCommandListRow named(
        theme,
        QuickCommand{QUuid::createUuid(), QStringLiteral("Test"), QString(200, u'x'), {}, QStringLiteral("terminal")},
        nullptr);
    EXPECT_EQ(named.nameColor(), theme.text());
    // A long command stays on one line: the row is as tall as a short one.
    EXPECT_EQ(named.sizeHint().height(), empty.sizeHint().height());
    // The row is never shown or laid out, so it gets its size by hand; mouseClick without a
    // position aims at the centre of the widget.
    empty.resize(300, empty.sizeHint().height());
    QTest::mouseClick(&empty, Qt::LeftButton);
    EXPECT_EQ(edits, 1);
}

// ---- notifications --------------------------------------------------------------------------------

TEST(ServiceEditSheet, SeparateNotificationsCopyTheGlobalValuesAfresh)
{
    SheetFixture s;
    // Changes one global value in a full copy of the settings, so the rest goes back as it was
    // read. This happens before the sheet opens, and the override must pick it up.
    Configuration::Settings settings = s.f.state->settings();
    settings.notifications.playSounds = false;
    s.f.state->updateSettings(settings);
    const Service web = makeService(QStringLiteral("web"));
    s.add({web});
    ServiceEditSheet sheet(*s.f.state, s.f.theme, web.id);
    sheet.selectTab(ServiceEditSheet::Tab::notifications);
    auto *separate = sheet.notificationsPage()->findChild<SettingsSwitch *>(QStringLiteral("separateNotifications"));
    ASSERT_NE(separate, nullptr);
    separate->click();
    ASSERT_TRUE(sheet.notificationOverride());
    EXPECT_FALSE(sheet.notificationOverride()->playSounds);
    // The controls of the override appear only after the page is refilled, so the test waits for
    // them. The assignment inside the condition is intended: it keeps the pointer that ended the
    // wait.
    SettingsSwitch *enabled = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (enabled = sheet.notificationsPage()->findChild<SettingsSwitch *>(QStringLiteral("enabled"))); },
        bramblet::test::kProgramDeadlineMs));
    auto *success = sheet.notificationsPage()->findChild<SettingsSwitch *>(QStringLiteral("notifyOnSuccess"));
    success->click();
    EXPECT_FALSE(sheet.notificationOverride()->notifyOnQuickActionSuccess);
    // "Notifications" off disables the rest and keeps its values.
    enabled->click();
    auto *actions = sheet.notificationsPage()->findChild<QWidget *>(QStringLiteral("quickActions"));
    EXPECT_FALSE(actions->isEnabled());
    EXPECT_FALSE(sheet.notificationOverride()->notifyOnQuickActionSuccess);

    // Off and on again: the global values, not the edited ones.
    QTest::qWait(0);
    // Looked up again instead of reusing the first pointer, because the page has been refilled
    // since and the old switch may be gone.
    separate = sheet.notificationsPage()->findChild<SettingsSwitch *>(QStringLiteral("separateNotifications"));
    separate->click();
    EXPECT_FALSE(sheet.notificationOverride());
    StateHarness::settle();
    sheet.notificationsPage()->findChild<SettingsSwitch *>(QStringLiteral("separateNotifications"))->click();
    ASSERT_TRUE(sheet.notificationOverride());
    EXPECT_TRUE(sheet.notificationOverride()->enabled);
    // This was edited to false before the override was dropped. Reading true again shows that the
    // new override was copied from the global settings and not restored from the old one.
    EXPECT_TRUE(sheet.notificationOverride()->notifyOnQuickActionSuccess);
    sheet.save();
    EXPECT_EQ(storedService(s.f, web.id).notificationOverride, sheet.notificationOverride());
}

// ---- the pane opens the sheet ---------------------------------------------------------------------

TEST(ServiceEditSheet, ThePanesEditItemOpensTheSheetAndSaveStoresIt)
{
    PaneHarness f;
    const Service web = makeService(QStringLiteral("web"));
    const QUuid panel = QUuid::createUuid();
    f.showView({web}, panelOf(panel, web.id));
    auto *pane = qobject_cast<ServicePaneView *>(f.view->panelView(panel)->content());
    ASSERT_NE(pane, nullptr);
    // The test owns the menu and frees it on leaving; the edit sheet is reached through the pane,
    // not through the menu.
    std::unique_ptr<QMenu> menu(pane->buildContextMenu());
    QAction *edit = nullptr;
    for (QAction *action : menu->actions()) {
        if (action->text() == QStringLiteral("Edit"))
            edit = action;
    }
    ASSERT_NE(edit, nullptr);
    edit->trigger();
    ASSERT_NE(pane->editSheet(), nullptr);
    // The dialog goes away by itself after a save, so it is watched through a QPointer that turns
    // null then.
    QPointer<QDialog> dialog = qobject_cast<QDialog *>(pane->editSheet()->window());
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    typeInto(pane->editSheet()->nameField(), QStringLiteral("frontend"));
    QTest::mouseClick(pane->editSheet()->saveButton(), Qt::LeftButton);
    // The store has the new name as soon as the click returns, whereas the dialog's deletion and
    // the pane's label follow later and are waited for.
    EXPECT_EQ(storedService(f, web.id).name, QStringLiteral("frontend"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, bramblet::test::kProgramDeadlineMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane->nameLabel()->text() == QStringLiteral("frontend"); },
                                bramblet::test::kProgramDeadlineMs));
}

TEST(ServiceEditSheet, ThePanesDeleteItemAsksAndRemovesTheService)
{
    PaneHarness f;
    const Service web = makeService(QStringLiteral("web"));
    const Service api = makeService(QStringLiteral("api"));
    const QUuid panel = QUuid::createUuid();
    f.showView({web, api}, panelOf(panel, web.id));
    auto *pane = qobject_cast<ServicePaneView *>(f.view->panelView(panel)->content());
    // This only asks. The service is removed by the confirmation's own button, which the test
    // finds by its text.
    pane->confirmRemoval();
    ASSERT_NE(pane->removalConfirmation(), nullptr);
    ConfirmationPanel *confirmation = pane->removalConfirmation()->panel();
    ASSERT_NE(confirmation, nullptr);
    QPushButton *remove = nullptr;
    for (QPushButton *button : confirmation->findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Remove"))
            remove = button;
    }
    ASSERT_NE(remove, nullptr);
    remove->click();
    // Removal finishes after the click, hence the wait; the second service is there to show that
    // only the pane's own one goes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.state->serviceWithId(web.id); }, bramblet::test::kProgramDeadlineMs));
    EXPECT_TRUE(f.state->serviceWithId(api.id));
}

// ---- the add-service sheet ------------------------------------------------------------------------

struct AddFixture : SheetFixture {
    Workspace workspace;
    QString folder;
    // Prepares an empty workspace and a folder to detect a service from. Folder and package are
    // both called "shop", so a test expecting that name does not tell which of the two supplied
    // it.
    AddFixture(BuiltInTheme theme = BuiltInTheme::graphite)
        : SheetFixture(theme)
    {
        workspace = add({});
        folder = f.h.dir.filePath(QStringLiteral("shop"));
        QDir().mkpath(folder);
        // Closed and flushed when the constructor ends, so the content is on disk before a test
        // opens a sheet on the folder.
        QFile json(folder + QStringLiteral("/package.json"));
        // EXPECT instead of ASSERT, because the fatal macros return from the function and cannot
        // be used in a constructor.
        EXPECT_TRUE(json.open(QIODevice::WriteOnly));
        json.write(R"({"name": "shop", "scripts": {"dev": "vite"}})");
    }
};

TEST(AddProjectSheet, AnInitialFolderFillsTheNameAndTheDetectedCommand)
{
    AddFixture a;
    AddProjectSheet sheet(a.stores(), a.f.theme, a.workspace.id, a.folder);
    sheet.setExecutableFolders({});
    EXPECT_EQ(sheet.folderField()->path(), a.folder);
    EXPECT_EQ(sheet.name(), QStringLiteral("shop"));
    EXPECT_EQ(sheet.nameField()->text(), QStringLiteral("shop"));
    // Which command is detected is left open; what matters is that there is one and that the field
    // holds it unchanged.
    EXPECT_FALSE(sheet.command().isEmpty());
    EXPECT_EQ(sheet.detectedCommand(), sheet.command());
    EXPECT_TRUE(sheet.addButton()->isEnabled());
}

TEST(AddProjectSheet, AnEditedCommandAndATypedNameSurviveAnotherFolder)
{
    AddFixture a;
    const QString other = a.f.h.dir.filePath(QStringLiteral("tools"));
    QDir().mkpath(other);
    QFile makefile(other + QStringLiteral("/Makefile"));
    ASSERT_TRUE(makefile.open(QIODevice::WriteOnly));
    makefile.write("run:\n\techo hi\n");
    // Closed by hand because the file object lives on through the test, and its buffered content
    // must be on disk when the folder is inspected.
    makefile.close();

    AddProjectSheet sheet(a.stores(), a.f.theme, a.workspace.id);
    typeInto(sheet.nameField(), QStringLiteral("mine"));
    // The chooser stands in for the folder dialog, so choose() goes through the usual steps with a
    // known answer.
    sheet.folderField()->setChooser([&](QWidget *) { return a.folder; });
    sheet.folderField()->choose();
    EXPECT_EQ(sheet.name(), QStringLiteral("mine"));
    // The name was typed before and stays, but the command was still untouched, so the first
    // folder could fill it in.
    const QString detected = sheet.command();
    ASSERT_FALSE(detected.isEmpty());
    typeInto(sheet.commandField(), QStringLiteral("npm run dev -- --port 4000"));
    sheet.folderField()->setChooser([&](QWidget *) { return other; });
    sheet.folderField()->choose();
    // The second folder has a Makefile with a target of its own; the command is kept because it
    // was edited after the first detection.
    EXPECT_EQ(sheet.command(), QStringLiteral("npm run dev -- --port 4000"));
}

TEST(AddProjectSheet, AddsTheServiceWithItsCommandsAndLinksAndStartsIt)
{
    AddFixture a;
    int dismissed = 0;
    // With no callback for the added service, the sheet handles the new record itself; the last
    // argument counts the dismissals.
    AddProjectSheet sheet(a.stores(), a.f.theme, a.workspace.id, a.folder, nullptr, [&] { ++dismissed; });
    // Replaces the detected command by a shell loop that runs until stopped and exits with 0 on a
    // signal. The short sleep matters: a shell runs its trap only after the current command ends,
    // so stopping takes about a tenth of a second.
    typeInto(sheet.commandField(), QStringLiteral("trap 'exit 0' INT TERM HUP; while :; do sleep 0.1; done"));
    // The toggle's state is remembered between sheets, so it is clicked only if it is off.
    if (!sheet.startToggle()->isChecked())
        sheet.startToggle()->click();
    sheet.selectTab(AddProjectSheet::Tab::commands);
    sheet.addCommand();
    sheet.addCommand();
    ASSERT_EQ(sheet.quickCommands().size(), 2);
    // The two new commands have the same content, so the one to remove is named by its id.
    sheet.removeCommand(sheet.quickCommands()[1].id);
    sheet.addLink();
    QTest::mouseClick(sheet.addButton(), Qt::LeftButton);
    EXPECT_EQ(dismissed, 1);

    // Read again from the state, because the fixture's own copy was made while the workspace was
    // empty.
    const Workspace stored = *workspaceOf(a.f, a.workspace.id);
    ASSERT_EQ(stored.projects.size(), 1);
    const Service added = stored.projects[0];
    EXPECT_EQ(added.name, QStringLiteral("shop"));
    EXPECT_EQ(added.workingDirectory, a.folder);
    ASSERT_EQ(added.quickCommands.size(), 1);
    // A new command here starts with usable defaults and is kept without editing, unlike in the
    // edit sheet, where it starts blank and is dropped. Its folder is "~", not the service's
    // folder.
    EXPECT_EQ(added.quickCommands[0].name, QStringLiteral("New Command"));
    EXPECT_EQ(added.quickCommands[0].command, QStringLiteral("ls"));
    EXPECT_EQ(added.quickCommands[0].workingDirectory, QStringLiteral("~"));
    ASSERT_EQ(added.links.size(), 1);
    EXPECT_EQ(added.links[0].url, QStringLiteral("http://localhost:3000"));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return a.f.state->viewModel(added.id)->project().state == ProcessState::running; },
                        bramblet::test::kProgramDeadlineMs));
    // The loop would otherwise go on running after the test; waiting here lets the stop finish
    // before the state is torn down.
    QCoro::waitFor(a.f.state->stopService(added.id));
}

TEST(AddProjectSheet, StartRightAwayIsRememberedEvenWhenCancelled)
{
    AddFixture a;
    {
        AddProjectSheet sheet(a.stores(), a.f.theme, a.workspace.id, std::nullopt, nullptr, [] {});
        EXPECT_TRUE(sheet.startToggle()->isChecked());
        sheet.startToggle()->click();
        QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
    }
    // The first sheet has been destroyed with its block, so the choice can only come from what was
    // stored, not from a living sheet.
    AddProjectSheet again(a.stores(), a.f.theme, a.workspace.id, std::nullopt, nullptr, [] {});
    EXPECT_FALSE(again.startToggle()->isChecked());
    EXPECT_FALSE(again.startsRightAway());
}

TEST(AddProjectSheet, ABlankCommandKeepsAddDisabledAndReturnDoesNothing)
{
    AddFixture a;
    int dismissed = 0;
    AddProjectSheet sheet(a.stores(), a.f.theme, a.workspace.id, std::nullopt, nullptr, [&] { ++dismissed; });
    // Folder and name are both acceptable, so the blank command is the only reason left for the
    // disabled button.
    sheet.folderField()->setPath(QStringLiteral("/tmp"));
    typeInto(sheet.nameField(), QStringLiteral(" "));
    typeInto(sheet.commandField(), QStringLiteral("  \t"));
    EXPECT_FALSE(sheet.addButton()->isEnabled());
    QTest::keyClick(sheet.commandField()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(dismissed, 0);
    typeInto(sheet.commandField(), QStringLiteral("make"));
    // The name is still a single space: changing the command alone is enough to allow adding.
    EXPECT_TRUE(sheet.addButton()->isEnabled());
}

TEST(AddProjectSheet, ARequestWithOnAddedGetsTheRecordAndPlacesNothingItself)
{
    AddFixture a;
    std::optional<Service> reported;
    AddProjectSheet sheet(
        a.stores(), a.f.theme, a.workspace.id, a.folder, [&](const Service &service) { reported = service; }, [] {});
    // Starting is switched off so that the service's state below shows the plain result of adding.
    if (sheet.startToggle()->isChecked())
        sheet.startToggle()->click();
    const int layoutsBefore = int(a.f.state->layouts().size());
    sheet.add();
    ASSERT_TRUE(reported);
    EXPECT_EQ(reported->name, QStringLiteral("shop"));
    // With a callback the caller decides where the service goes, so the sheet must leave the
    // number of layouts unchanged.
    EXPECT_EQ(int(a.f.state->layouts().size()), layoutsBefore);
    EXPECT_EQ(a.f.state->viewModel(reported->id)->project().state, ProcessState::stopped);
}

// The workspace went away while the sheet was open: the sheet stays with an error and keeps
// everything typed; nothing is added, reported or started.
TEST(AddProjectSheet, StaysOpenWithTheErrorWhenTheWorkspaceIsGone)
{
    AddFixture a;
    int dismissed = 0;
    bool reported = false;
    auto *sheet = new AddProjectSheet(
        a.stores(), a.f.theme, a.workspace.id, a.folder, [&](const Service &) { reported = true; },
        [&] { ++dismissed; });
    // The dismissal callback only counts and does not close anything, so the sheet's lifetime is
    // the test's to manage.
    std::unique_ptr<AddProjectSheet> owner(sheet);
    // Shown for real because a child of a hidden window never counts as visible, and the error
    // label's visibility is checked below.
    sheet->show();
    EXPECT_FALSE(sheet->errorText());
    // Deletion is a coroutine; it has to be finished before the click, or the workspace might
    // still accept the service.
    QCoro::waitFor(a.f.state->deleteWorkspace(a.workspace));
    ASSERT_FALSE(workspaceOf(a.f, a.workspace.id));

    QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
    EXPECT_EQ(dismissed, 0);
    EXPECT_FALSE(reported);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->errorText(), AddProjectSheet::refusedText());
    EXPECT_TRUE(sheet->findChild<QWidget *>(QStringLiteral("addError"))->isVisible());
    EXPECT_EQ(sheet->name(), QStringLiteral("shop"));
    EXPECT_TRUE(a.f.state->allServices().isEmpty());
}

// ---- snapshots ------------------------------------------------------------------------------------

class ServiceSheetSnapshots : public ::testing::TestWithParam<NamedTheme> {
protected:
    // The theme's name ends the file name, so the runs for different themes do not overwrite each
    // other's pictures.
    QString snap(const QString &what) const { return what + u'-' + QLatin1String(GetParam().name); }
};

TEST_P(ServiceSheetSnapshots, EachSheetInItsTheme)
{
    SheetFixture s(GetParam().theme);
    Service a = makeService(QStringLiteral("web"), QStringLiteral("npm run dev"));
    Service b = makeService(QStringLiteral("api"));
    Service c = makeService(QStringLiteral("db"));
    // Only one of the two other services is required, so the picture holds a requirement switch
    // that is on and one that is off.
    a.requires_ = {c.id};
    a.quickCommands = {QuickCommand{QUuid::createUuid(), QStringLiteral("Test"), QStringLiteral("npm test"),
                                    QStringLiteral("~"), QStringLiteral("checkmark.circle")},
                       QuickCommand{QUuid::createUuid(), QString(), QString(), QString(), QStringLiteral("terminal")}};
    a.links = {ProjectLink{QUuid::createUuid(), QStringLiteral("App"), QStringLiteral("http://localhost:5173")}};
    s.add({a, b, c});

    ServiceEditSheet edit(*s.f.state, s.f.theme, a.id);
    edit.resize(ServiceEditSheet::width, edit.sizeHint().height());
    edit.show();
    for (auto tab : {ServiceEditSheet::Tab::general, ServiceEditSheet::Tab::commands, ServiceEditSheet::Tab::links,
                     ServiceEditSheet::Tab::notifications}) {
        edit.selectTab(tab);
        if (tab == ServiceEditSheet::Tab::notifications) {
            // Without its own settings the page would show little more than the first switch. The
            // page is refilled after this, so events are let through before it is drawn.
            edit.setUsesSeparateNotifications(true);
            StateHarness::settle();
        }
        StateHarness::settle();
        saveSnapshot(render(&edit), snap(QStringLiteral("ServiceEditSheet-") + ServiceEditSheet::label(tab)));
    }

    QuickCommandEditSheet command(
        s.f.theme, a.quickCommands[0], a.workingDirectory, nullptr, [] {}, [] {});
    command.resize(QuickCommandEditSheet::width, command.sizeHint().height());
    command.show();
    StateHarness::settle();
    saveSnapshot(render(&command), snap(QStringLiteral("QuickCommandEditSheet")));

    // Declared before the sheet, so the folder outlives it. It is empty and offers nothing to
    // detect, which is why a command is typed before the refused add.
    QTemporaryDir folder;
    AddProjectSheet add(s.stores(), s.f.theme, s.f.state->workspaces().first().id, folder.path(), nullptr, [] {});
    add.resize(AddProjectSheet::width, add.sizeHint().height());
    add.show();
    StateHarness::settle();
    saveSnapshot(render(&add), snap(QStringLiteral("AddProjectSheet-General")));
    add.selectTab(AddProjectSheet::Tab::commands);
    add.addCommand();
    StateHarness::settle();
    saveSnapshot(render(&add), snap(QStringLiteral("AddProjectSheet-Commands")));
    // The refused add, as the user sees it.
    QCoro::waitFor(s.f.state->deleteWorkspace(s.f.state->workspaces().first()));
    add.selectTab(AddProjectSheet::Tab::general);
    typeInto(add.commandField(), QStringLiteral("make run"));
    add.add();
    StateHarness::settle();
    saveSnapshot(render(&add), snap(QStringLiteral("AddProjectSheet-Refused")));
    // Checked even when no pictures are written, so the run still proves that the add was refused.
    EXPECT_TRUE(add.errorText());
}

INSTANTIATE_TEST_SUITE_P(Themes, ServiceSheetSnapshots, ::testing::ValuesIn(contrastingThemes), caseName);

} // namespace
} // namespace bramblet::test
