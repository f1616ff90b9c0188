// The settings window's working copy: a page edit reaches the state once, with source "ui", and
// lands in settings.json; the state's own changes come back into the copy without a second
// update; the section shown last survives the window and a restart.

#include "SettingsTestSupport.h"

#include "model/ShortcutAction.h"
#include "state/PanelUIStore.h"
#include "ui/SettingsNumberField.h"
#include "ui/SettingsStepper.h"
#include "ui/SettingsSwitch.h"
#include "ui/SettingsTextField.h"
#include "ui/SymbolIcon.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Drives the settings through page controls, SettingsModel::edit and AppState::updateSettings,
// then compares the working copy, the state and settings.json read back from disk. A table row
// names a page, a row title and a gesture; act() finds the control by that title and performs the
// gesture. SettingsHarness has loaded and settled the state before a test connects its counter to
// settingsChanged, so the counter sees only what the test itself does. The later tests follow the
// section shown last from the stored interface state into the view, and across a second state made
// on the same profile.
enum class PageEditAction { toggle, stepUp, typeText, typeNumberAndReturn };

// A toggle only flips and a step only goes up once, so the expected value is the fresh profile's
// starting value changed by one gesture. A case whose expected value equals the default could not
// pass, since no change would be published.
struct PageEditCase {
    const char *name;
    SettingsSection section;
    // Matched exactly against the row's title label. If two rows of a page share a title, the
    // first one found is used, so a new row with the same title can redirect a case.
    const char *rowTitle;
    PageEditAction action;
    const char *text; // typed, for the text actions
    // Split at the dots by valueAt(): "pomodoro.focusMinutes" reads the object "pomodoro", then
    // its key "focusMinutes". A misspelt key gives an undefined value, which equals no expected
    // value here.
    const char *storedPath;
    // Compared with its JSON type, so an expected false needs a stored false; a key absent from
    // the file does not count as off.
    QJsonValue expected;
};

// The numbers hold both the default and the step of the control: one step lands on 26 for the
// focus length, but on 35 for tab sleep and 40 for the voice timeout. Changing a default or a step
// size in the program means changing its row here.
const PageEditCase pageEditCases[] = {
    {"crashNotices", SettingsSection::general, "Notify when a process crashes", PageEditAction::toggle, "",
     "showNotificationsOnCrash", false},
    {"resumeConcurrency", SettingsSection::general, "Projects resumed at once", PageEditAction::stepUp, "",
     "resumeStartupConcurrency", 4},
    {"shell", SettingsSection::general, "Shell", PageEditAction::typeText, "/bin/bash", "shellPath", "/bin/bash"},
    {"confirmStopAll", SettingsSection::general, "Confirm before stopping all processes", PageEditAction::toggle, "",
     "confirmBeforeStopAll", false},
    {"closePaneAsks", SettingsSection::general, "Ask before closing a pane", PageEditAction::toggle, "",
     "confirmBeforeClosingPane", false},
    {"collapseViews", SettingsSection::general, "Collapse views with nothing running", PageEditAction::toggle, "",
     "collapseInactiveViews", false},
    {"stopUnusedAgents", SettingsSection::general, "Stop unused agents automatically", PageEditAction::toggle, "",
     "unusedAgentStop.enabled", true},
    {"tabSleepAfter", SettingsSection::general, "Sleep after", PageEditAction::stepUp, "",
     "unusedTabUnload.afterMinutes", 35},
    {"deviceFrame", SettingsSection::general, "Device frame", PageEditAction::toggle, "", "devicePanes.showsFrame",
     false},
    {"pomodoroOff", SettingsSection::general, "Pomodoro timer", PageEditAction::toggle, "", "pomodoro.enabled", false},
    {"focusLength", SettingsSection::general, "Focus", PageEditAction::stepUp, "", "pomodoro.focusMinutes", 26},
    {"roundsBeforeLongBreak", SettingsSection::general, "Focus rounds before a long break", PageEditAction::stepUp, "",
     "pomodoro.roundsBeforeLongBreak", 5},
    {"usageData", SettingsSection::general, "Share anonymous usage data", PageEditAction::toggle, "",
     "analyticsEnabled", true},
    {"notificationsOff", SettingsSection::notifications, "Notifications", PageEditAction::toggle, "",
     "notifications.enabled", false},
    {"sounds", SettingsSection::notifications, "Play sounds", PageEditAction::toggle, "", "notifications.playSounds",
     false},
    {"quickActionFails", SettingsSection::notifications, "When an action fails", PageEditAction::toggle, "",
     "notifications.notifyOnQuickActionFailure", false},
    {"agentIdle", SettingsSection::notifications, "When an agent is idle", PageEditAction::toggle, "",
     "agentNotificationsEnabled", false},
    {"worktrees", SettingsSection::experimental, "Worktrees", PageEditAction::toggle, "", "experimental.worktrees",
     true},
    {"apiServer", SettingsSection::advanced, "MCP API server", PageEditAction::toggle, "", "mcp.enabled", true},
    {"logLines", SettingsSection::advanced, "Lines kept per project", PageEditAction::typeNumberAndReturn, "5000",
     "maxLogsPerProject", 5000},
    {"terminalFontSize", SettingsSection::appearance, "Font size", PageEditAction::stepUp, "", "terminalFont.size", 13},
    {"browserAgentsOff", SettingsSection::browserAgents, "Let agents use the browser", PageEditAction::toggle, "",
     "browserAgent.enabled", false},
    {"trustLocalPages", SettingsSection::browserAgents, "Trust local pages", PageEditAction::toggle, "",
     "browserAgent.trustLocalhost", false},
    {"voiceRetries", SettingsSection::voice, "Retries", PageEditAction::stepUp, "", "voice.maxRetries", 3},
    {"voiceTimeout", SettingsSection::voice, "Timeout", PageEditAction::stepUp, "", "voice.requestTimeoutSeconds", 40},
    {"saveFailedTranscriptions", SettingsSection::voice, "Save failed transcriptions", PageEditAction::toggle, "",
     "voice.saveFailedTranscriptions", false},
    {"syncTranscriptions", SettingsSection::voice, "Sync transcriptions with Git", PageEditAction::toggle, "",
     "voice.syncTranscriptions", true},
    {"concurrentRuns", SettingsSection::jobs, "Runs at the same time", PageEditAction::stepUp, "",
     "jobs.maxConcurrentRuns", 3},
    {"dailyAutomaticRuns", SettingsSection::jobs, "Automatic runs per day", PageEditAction::stepUp, "",
     "jobs.dailyAutomaticLimit", 51},
    {"jobNotifications", SettingsSection::jobs, "Notify when a job needs attention or fails", PageEditAction::toggle,
     "", "jobs.notificationsEnabled", false},
};

class PageEdits : public ::testing::TestWithParam<PageEditCase> {};

// Returns void because the ASSERT macros leave with a bare return. That ends only this function:
// the calling test goes on after a missing control and then also fails its count, with 0 updates
// instead of 1.
void act(QWidget *page, const PageEditCase &c)
{
    const QString title = QString::fromLatin1(c.rowTitle);
    switch (c.action) {
    case PageEditAction::toggle: {
        auto *control = controlOf<SettingsSwitch>(page, title);
        ASSERT_NE(control, nullptr) << c.rowTitle;
        control->click();
        break;
    }
    case PageEditAction::stepUp: {
        auto *control = controlOf<SettingsStepper>(page, title);
        ASSERT_NE(control, nullptr) << c.rowTitle;
        control->increment();
        break;
    }
    case PageEditAction::typeText: {
        auto *control = controlOf<SettingsTextField>(page, title);
        ASSERT_NE(control, nullptr) << c.rowTitle;
        // Replaces the whole text at once, and no Return follows, so the case needs the text
        // change alone to reach the state. setText() emits textChanged but not textEdited; a field
        // listening only to the latter would miss it.
        control->lineEdit()->setText(QString::fromUtf8(c.text));
        break;
    }
    case PageEditAction::typeNumberAndReturn: {
        auto *control = controlOf<SettingsNumberField>(page, title);
        ASSERT_NE(control, nullptr) << c.rowTitle;
        // Without the selection the typed digits would join the number already in the field
        // instead of replacing it.
        control->lineEdit()->selectAll();
        QTest::keyClicks(control->lineEdit(), QString::fromUtf8(c.text));
        // The keys before this pass through 5, 50 and 500. The caller's count of one therefore
        // also checks that the half-typed numbers are not published on the way to 5000.
        QTest::keyClick(control->lineEdit(), Qt::Key_Return);
        break;
    }
    }
}

} // namespace

TEST_P(PageEdits, ReachTheStateOnceAndLandInTheSettingsFile)
{
    const PageEditCase &c = GetParam();
    SettingsHarness f;
    SettingsView &view = f.makeView();
    QWidget *page = view.page(c.section);
    int published = 0;
    // Connected after the page is built, so anything published while the controls take their first
    // values is not mistaken for the edit.
    QObject::connect(f.state, &AppState::settingsChanged, [&] { ++published; });

    act(page, c);
    StateHarness::settle();

    // Zero would mean the control is not wired to the model; two would mean the state's answer was
    // taken for a new edit and sent back.
    EXPECT_EQ(published, 1);
    EXPECT_EQ(valueAt(f.storedSettings(), QString::fromLatin1(c.storedPath)), c.expected);
    // Compares the whole settings, not just the edited field, so a copy that drifts from the state
    // anywhere else fails too.
    EXPECT_EQ(f.model->settings(), f.state->settings());
}

INSTANTIATE_TEST_SUITE_P(SettingsWindow, PageEdits, ::testing::ValuesIn(pageEditCases), caseName);

TEST(SettingsModel, AnEditIsHandedOnWithTheUiSourceAndTheSameValueCallsNothing)
{
    SettingsHarness f;
    int published = 0;
    QObject::connect(f.state, &AppState::settingsChanged, [&] { ++published; });
    f.model->edit([](Configuration::Settings &s) { s.theme = QStringLiteral("paper"); });
    EXPECT_EQ(published, 1);
    // The recorded name joins the change and its source with a slash, which is how the test sees
    // the source that edit() handed to the state.
    EXPECT_TRUE(f.h.telemetry->features.contains(QStringLiteral("themeChanged/ui")));
    // The copy already holds "paper" from the first edit, so this one changes nothing and the
    // count must stay at 1.
    f.model->edit([](Configuration::Settings &s) { s.theme = QStringLiteral("paper"); });
    EXPECT_EQ(published, 1);
}

TEST(SettingsModel, AChangeMadeElsewhereIsAdoptedAndShownWithoutASecondUpdate)
{
    SettingsHarness f;
    SettingsView &view = f.makeView();
    auto *sounds = controlOf<SettingsSwitch>(view.page(SettingsSection::notifications), QStringLiteral("Play sounds"));
    ASSERT_NE(sounds, nullptr);
    // The test needs the switch to start on; otherwise the check for off at the end would pass
    // without the page having followed anything.
    ASSERT_TRUE(sounds->isOn());
    int published = 0;
    QObject::connect(f.state, &AppState::settingsChanged, [&] { ++published; });

    // Goes round the model: the state's settings are copied, one field is changed and the whole is
    // handed in with a source other than "ui", as another part of the program would do it.
    Configuration::Settings elsewhere = f.state->settings();
    elsewhere.notifications.playSounds = false;
    f.state->updateSettings(elsewhere, QStringLiteral("menu"));

    // The model has to adopt the new settings without calling updateSettings() itself; an echo
    // would make this 2.
    EXPECT_EQ(published, 1);
    EXPECT_FALSE(f.model->settings().notifications.playSounds);
    EXPECT_FALSE(sounds->isOn());
}

TEST(SettingsModel, AValueTheStateNormalisesShowsAtOnce)
{
    SettingsHarness f;
    SettingsView &view = f.makeView();
    auto *stepper =
        controlOf<SettingsStepper>(view.page(SettingsSection::general), QStringLiteral("Projects resumed at once"));
    ASSERT_NE(stepper, nullptr);
    // Asks for 12, but the state keeps 8. The model therefore has to read back what the state made
    // of the edit, or the copy and the stepper would go on showing 12.
    f.model->edit([](Configuration::Settings &s) { s.resumeStartupConcurrency = 12; });
    EXPECT_EQ(f.model->settings().resumeStartupConcurrency, 8);
    // The stepper was built before the edit and nothing settles in between, so the correction has
    // to reach it within the edit() call.
    EXPECT_EQ(stepper->value(), 8);
    EXPECT_EQ(f.storedSettings().value("resumeStartupConcurrency").toInteger(), 8);
}

TEST(SettingsModel, DependentRowsDimWithTheirSwitchAndKeepTheirValues)
{
    SettingsHarness f;
    SettingsView &view = f.makeView();
    QWidget *general = view.page(SettingsSection::general);
    SettingsRow *after = rowTitled(general, QStringLiteral("Stop after"));
    ASSERT_NE(after, nullptr);
    // The switch above this row is off in a fresh profile, so the row starts disabled and the
    // click below enables it.
    EXPECT_FALSE(after->isEnabled());
    controlOf<SettingsSwitch>(general, QStringLiteral("Stop unused agents automatically"))->click();
    EXPECT_TRUE(after->isEnabled());
    EXPECT_EQ(controlOf<SettingsStepper>(general, QStringLiteral("Stop after"))->value(), 24);

    QWidget *notifications = view.page(SettingsSection::notifications);
    controlOf<SettingsSwitch>(notifications, QStringLiteral("Notifications"))->click();
    EXPECT_FALSE(rowTitled(notifications, QStringLiteral("Play sounds"))->isEnabled());
    EXPECT_FALSE(rowTitled(notifications, QStringLiteral("When an action fails"))->isEnabled());
    // Turning the main switch off disables this row but must not write to its setting, so that
    // turning it on again brings back the earlier choice.
    EXPECT_TRUE(controlOf<SettingsSwitch>(notifications, QStringLiteral("Play sounds"))->isOn());
}

TEST(SettingsModel, TheClosePaneHelpFollowsARebinding)
{
    SettingsHarness f;
    SettingsView &view = f.makeView();
    SettingsRow *row = rowTitled(view.page(SettingsSection::general), QStringLiteral("Ask before closing a pane"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->detailLabel()->text(),
              QStringLiteral("Applies to Ctrl+W. Ctrl+Shift+W reopens what was closed either way."));
    // Only closePane gets an override, stored under the action's enum text. The first shortcut in
    // the help becomes Ctrl+Alt+Q, while the one for reopening stays Ctrl+Shift+W, and the text
    // has to be rebuilt on a row that already exists.
    f.model->edit([](Configuration::Settings &s) {
        s.keyBindings.overrides.insert(enumText(ShortcutAction::closePane),
                                       KeyBinding{"q", 12, true, false, true, false});
    });
    EXPECT_EQ(row->detailLabel()->text(),
              QStringLiteral("Applies to Ctrl+Alt+Q. Ctrl+Shift+W reopens what was closed either way."));
}

TEST(SettingsModel, OpeningAndNotificationEditsAreCountedButNotTheFirstCopy)
{
    // The callback runs before the harness makes its state, so the changed profile is what the
    // state loads. A model that began with defaults and then adopted the profile would see
    // playSounds change and count that as an edit.
    SettingsHarness f([](StateHarness &h) {
        // A profile whose notification settings differ from the defaults.
        auto seed = h.seed();
        Configuration::Settings s = seed->manager->configuration().settings;
        s.notifications.playSounds = false;
        seed->manager->updateSettings(s);
    });
    // A copy of the list as it stands after opening; edits made later do not appear in it, which
    // is why the last checks read the telemetry again.
    const QStringList events = f.h.telemetry->events;
    EXPECT_EQ(events.count(QStringLiteral("settings_opened")), 1);
    EXPECT_EQ(events.count(QStringLiteral("notification_settings_changed")), 0);
    f.model->edit([](Configuration::Settings &s) { s.notifications.playSounds = true; });
    f.model->edit([](Configuration::Settings &s) { s.pomodoro.focusMinutes = 30; });
    f.model->edit([](Configuration::Settings &s) { s.agentNotificationsEnabled = false; });
    // Of the three edits, playSounds counts here, focusMinutes counts as a pomodoro change, and
    // agentNotificationsEnabled counts as neither because it lies outside the notifications group.
    // That gives 1 and 1.
    EXPECT_EQ(f.h.telemetry->events.count(QStringLiteral("notification_settings_changed")), 1);
    EXPECT_EQ(f.h.telemetry->events.count(QStringLiteral("pomodoro_config_changed")), 1);
}

struct StoredSectionCase {
    const char *name;
    std::optional<QString> stored;
    SettingsSection shown;
};

// "Voice" differs from the stored name "voice" only in its capital, so names are matched by case,
// and one that is not recognised opens General just as an absent one does.
const StoredSectionCase storedSectionCases[] = {
    {"nothingStored", std::nullopt, SettingsSection::general},
    {"voice", QStringLiteral("voice"), SettingsSection::voice},
    {"unknownName", QStringLiteral("Voice"), SettingsSection::general},
};

class StoredSections : public ::testing::TestWithParam<StoredSectionCase> {};

TEST_P(StoredSections, ChooseThePageTheWindowOpensOn)
{
    const StoredSectionCase &c = GetParam();
    SettingsHarness f;
    InterfaceState ui = f.state->panelUIStore().interface();
    ui.settingsSection = c.stored;
    // Stored before the view is made, because the test is about the page a window opens on, not
    // about a window following a later change.
    f.state->panelUIStore().setInterface(ui);
    SettingsView &view = f.makeView();
    EXPECT_EQ(view.shownSection(), c.shown);
    EXPECT_TRUE(view.sidebarRow(c.shown)->isSelected());
    EXPECT_EQ(view.headerLabel()->text(), settingsSectionTitle(c.shown));
    // Reading never rewrites what is stored.
    EXPECT_EQ(f.state->panelUIStore().interface().settingsSection, c.stored);
}

INSTANTIATE_TEST_SUITE_P(SettingsWindow, StoredSections, ::testing::ValuesIn(storedSectionCases), caseName);

TEST(SettingsSections, TheSectionChosenLastSurvivesTheWindowAndARestart)
{
    // Uses StateHarness directly, because the state has to be destroyed and made again on the same
    // profile, with a model of its own each time.
    StateHarness h;
    {
        AppState &state = h.make();
        h.load();
        SettingsModel model(state);
        Theme theme;
        SettingsPorts ports;
        ports.loginItem.reset();
        {
            // This view is gone before the next is made, so the choice can only come from what
            // outlives it: the model or the state.
            SettingsView view(model, theme, ports);
            view.sidebarRow(SettingsSection::shortcuts)->click();
            EXPECT_EQ(view.shownSection(), SettingsSection::shortcuts);
        }
        SettingsView again(model, theme, ports);
        EXPECT_EQ(again.shownSection(), SettingsSection::shortcuts);
        // The interface state is written on the state's save clock.
        h.clock->advance(std::chrono::milliseconds(1000));
        StateHarness::settle();
        state.processManager().stopAll();
    }
    // The inner block has ended by now, so the model and views that refer to this state are
    // destroyed before it is.
    h.state.reset();
    AppState &restarted = h.make();
    h.load();
    SettingsModel model(restarted);
    // This model has seen no click; its section can only have come from the profile on disk.
    EXPECT_EQ(model.selectedSection(), SettingsSection::shortcuts);
}

TEST(SettingsSections, AreListedInSidebarOrderWithTheirNames)
{
    QStringList names;
    for (SettingsSection section : allSettingsSections()) {
        names.append(enumText(section));
    }
    // These names are also what the interface state stores for the section shown last. Renaming
    // one makes a profile that holds the old name open on General, and reordering the sections
    // changes the sidebar.
    EXPECT_EQ(names,
              QStringList({"general", "appearance", "notifications", "logPatterns", "agents", "browserAgents", "jobs",
                           "harnesses", "shortcuts", "voice", "sync", "advanced", "experimental", "about"}));
    EXPECT_EQ(settingsSectionTitle(SettingsSection::logPatterns), QStringLiteral("Log Patterns"));
    for (SettingsSection section : allSettingsSections()) {
        EXPECT_TRUE(SymbolIcon::isKnown(settingsSectionIcon(section))) << enumText(section).toStdString();
    }
}
