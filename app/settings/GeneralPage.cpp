// The General page: start at login, crash notices, the shell, confirmations, the automatic
// stopping of unused agents, tabs and devices, device panes, the focus timer and privacy.

#include "model/Log.h"
#include "model/PomodoroStyleTitle.h"
#include "processes/PTYProcess.h"
#include "settings/SettingsBindings.h"
#include "settings/SettingsDecisions.h"
#include "settings/SettingsModel.h"
#include "settings/SettingsPages.h"
#include "settings/SettingsPorts.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "telemetry/TelemetryConsent.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsMenuPicker.h"
#include "ui/SettingsPage.h"
#include "ui/SettingsRow.h"
#include "ui/SettingsStepper.h"
#include "ui/SettingsSwitch.h"
#include "ui/SettingsTextField.h"
#include "ui/ThemedLabel.h"

#include <QSettings>
#include <QSignalBlocker>

namespace bramblet {

// Puts a divider between neighbouring rows, with none before the first or after the last: three
// rows give five addRow calls, and an empty list adds nothing. It stands outside the unnamed
// namespace because other settings pages call it too.
void addSettingsRows(Theme &theme, SettingsGroup *group, const QList<QWidget *> &rows)
{
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            group->addRow(new SettingsDivider(theme));
        }
        group->addRow(rows[i]);
    }
}

namespace {

using S = Configuration::Settings;

// A row enabled while its switch is on, following the working copy.
SettingsRow *dependentRow(SettingsModel &model, SettingsRow *row, SettingsDependentRow which)
{
    // The rule for each dependent row lives in isRowEnabled, and the row only applies its answer.
    // Returning the row lets a caller wrap it in place inside a list of rows.
    followSettings(model, row, [row, which](const S &s) { row->setEnabled(isRowEnabled(which, s)); });
    return row;
}

// This switch is not bound to the working copy: its value belongs to the login item service, which
// is asked directly at the start and after each toggle.
SettingsSwitch *launchAtLoginSwitch(SettingsPageContext &c, QWidget *owner)
{
    // A plain pointer into the port, kept by the toggle handler, so the service has to live as
    // long as the switch.
    LoginItemService *service = c.ports.loginItem.get();
    auto *control = new SettingsSwitch(c.theme, service && service->isEnabled(), owner);
    // Without a service the switch shows off and can't be clicked. The handler below relies on
    // that, since it uses the service without a null check.
    control->setEnabled(service != nullptr);
    // A failure is logged and the handler goes on to the read-back. If turning on throws and the
    // service still reports false, the switch slides back to off.
    QObject::connect(control, &QAbstractButton::toggled, owner, [control, service](bool on) {
        try {
            service->setEnabled(on);
        } catch (const Error &error) {
            log(u"Settings", QStringLiteral("Failed to update launch at login: ") + error.description());
        }
        // The switch shows what the service reports, not what was asked.
        const QSignalBlocker block(control);
        // The blocker above keeps this correction from emitting toggled, which would send the
        // service a second request that the person never made.
        control->setOn(service->isEnabled());
    });
    return control;
}

// Builds the launch at login row, which talks to the service, and two rows bound to the settings.
// The numbers given to boundStepper are lowest value, highest value and step, so 1 to 8 projects
// are resumed at once.
SettingsGroup *startupGroup(SettingsPageContext &c, QWidget *page)
{
    SettingsModel &m = c.model;
    auto *group = new SettingsGroup(c.theme, QStringLiteral("Startup"), std::nullopt);
    addSettingsRows(
        c.theme, group,
        {new SettingsRow(c.theme, QStringLiteral("Launch at login"), std::nullopt, launchAtLoginSwitch(c, page)),
         new SettingsRow(c.theme, QStringLiteral("Notify when a process crashes"), std::nullopt,
                         boundSwitch(m, c.theme,
                                     {[](const S &s) { return s.showNotificationsOnCrash; },
                                      [](S &s, bool v) { s.showNotificationsOnCrash = v; }},
                                     page)),
         new SettingsRow(c.theme, QStringLiteral("Projects resumed at once"),
                         QStringLiteral("During launch the visible layout starts first, then recent layouts."),
                         boundStepper(m, c.theme,
                                      {[](const S &s) { return s.resumeStartupConcurrency; },
                                       [](S &s, qint64 v) { s.resumeStartupConcurrency = v; }},
                                      1, 8, 1, std::nullopt, page))});
    return group;
}

// The stored path may be empty, which is a valid setting and not an error: the field then shows
// the login shell as its placeholder.
SettingsGroup *executionGroup(SettingsPageContext &c, QWidget *page)
{
    auto *group = new SettingsGroup(c.theme, QStringLiteral("Execution"), std::nullopt);
    SettingsTextField *shell = boundTextField(
        c.model, c.theme, {[](const S &s) { return s.shellPath; }, [](S &s, const QString &v) { s.shellPath = v; }},
        PTYProcess::loginShell(), true, page); // empty: the login shell, shown as the placeholder
    // Fixed, so the field keeps its size whatever the length of the path typed into it.
    shell->setFixedWidth(200);
    group->addRow(new SettingsRow(c.theme, QStringLiteral("Shell"),
                                  QStringLiteral("Runs commands as a login shell (-l), so your profile is loaded."),
                                  shell));
    return group;
}

// Five switches bound to the working copy. Only the pane closing row needs more, since its detail
// text depends on another setting.
SettingsGroup *behaviorGroup(SettingsPageContext &c, QWidget *page)
{
    SettingsModel &m = c.model;
    auto *group = new SettingsGroup(c.theme, QStringLiteral("Behavior"), std::nullopt);
    // Made ahead of the list because it is needed twice: as a row, and as the target of the update
    // below.
    auto *closePane =
        new SettingsRow(c.theme, QStringLiteral("Ask before closing a pane"), closePaneDetail(m.settings().keyBindings),
                        boundSwitch(m, c.theme,
                                    {[](const S &s) { return s.confirmBeforeClosingPane; },
                                     [](S &s, bool v) { s.confirmBeforeClosingPane = v; }},
                                    page));
    // The detail is worked out from the key bindings, so it is set again when the settings change;
    // otherwise it would go on describing a shortcut that has since been rebound.
    followSettings(m, closePane,
                   [closePane](const S &s) { closePane->detailLabel()->setText(closePaneDetail(s.keyBindings)); });
    addSettingsRows(
        c.theme, group,
        {new SettingsRow(c.theme, QStringLiteral("Confirm before stopping all processes"), std::nullopt,
                         boundSwitch(m, c.theme,
                                     {[](const S &s) { return s.confirmBeforeStopAll; },
                                      [](S &s, bool v) { s.confirmBeforeStopAll = v; }},
                                     page)),
         closePane,
         new SettingsRow(
             c.theme, QStringLiteral("Focus agent input after switching layouts"),
             QStringLiteral("Applies to Ctrl+1…Ctrl+0. With several agent panels, the first one is focused."),
             boundSwitch(m, c.theme,
                         {[](const S &s) { return s.autoFocusAgentInputOnLayoutShortcutSwitch; },
                          [](S &s, bool v) { s.autoFocusAgentInputOnLayoutShortcutSwitch = v; }},
                         page)),
         new SettingsRow(c.theme, QStringLiteral("Collapse views with nothing running"),
                         QStringLiteral("Running views come first in the view row and get Ctrl+1, Ctrl+2… in that "
                                        "order. The others show only their icon."),
                         boundSwitch(m, c.theme,
                                     {[](const S &s) { return s.collapseInactiveViews; },
                                      [](S &s, bool v) { s.collapseInactiveViews = v; }},
                                     page)),
         new SettingsRow(c.theme, QStringLiteral("Flash and sound on screenshots"), std::nullopt,
                         boundSwitch(m, c.theme,
                                     {[](const S &s) { return s.screenshotFlashEnabled; },
                                      [](S &s, bool v) { s.screenshotFlashEnabled = v; }},
                                     page))});
    return group;
}

// A switch with a stepper row under it that follows the switch.
SettingsGroup *unusedGroup(SettingsPageContext &c, QWidget *page, const QString &title, const QString &footer,
                           const QString &switchTitle, std::optional<QString> switchDetail, SettingsField<bool> on,
                           const QString &stepperTitle, SettingsField<qint64> value, qint64 lower, qint64 upper,
                           qint64 step, const QString &unit, SettingsDependentRow dependent)
{
    // Shared by the agent, tab and device groups, which differ only in texts, fields, range and
    // unit. The field accessors carry the setting, so nothing here knows which of the three it is
    // building.
    auto *group = new SettingsGroup(c.theme, title, footer);
    // Range, step and unit are passed through as given. The unit is only a label here: the caller
    // has to pick the one that the stored field counts in.
    auto *after = new SettingsRow(c.theme, stepperTitle, std::nullopt,
                                  boundStepper(c.model, c.theme, value, lower, upper, step, unit, page));
    // The dependent value has to name the rule for the same setting that the switch edits. Nothing
    // checks this, and a mismatch would leave the stepper following another group's switch.
    addSettingsRows(c.theme, group,
                    {new SettingsRow(c.theme, switchTitle, switchDetail, boundSwitch(c.model, c.theme, on, page)),
                     dependentRow(c.model, after, dependent)});
    return group;
}

// Two independent switches: neither row is disabled by the other, so a frame without a margin and
// a margin without a frame are both possible.
SettingsGroup *devicePanesGroup(SettingsPageContext &c, QWidget *page)
{
    auto *group =
        new SettingsGroup(c.theme, QStringLiteral("Device Panes"),
                          QStringLiteral("Turn off the frame and the margin to give the screen more of the pane."));
    addSettingsRows(c.theme, group,
                    {new SettingsRow(c.theme, QStringLiteral("Device frame"), std::nullopt,
                                     boundSwitch(c.model, c.theme,
                                                 {[](const S &s) { return s.devicePanes.showsFrame; },
                                                  [](S &s, bool v) { s.devicePanes.showsFrame = v; }},
                                                 page)),
                     new SettingsRow(c.theme, QStringLiteral("Margin around the device"), std::nullopt,
                                     boundSwitch(c.model, c.theme,
                                                 {[](const S &s) { return s.devicePanes.hasMargin; },
                                                  [](S &s, bool v) { s.devicePanes.hasMargin = v; }},
                                                 page))});
    return group;
}

// One main switch and six rows that depend on it. The rows are collected in a list first, so that
// each can be made dependent in a loop before dividers are added.
SettingsGroup *pomodoroGroup(SettingsPageContext &c, QWidget *page)
{
    SettingsModel &m = c.model;
    auto *group = new SettingsGroup(c.theme, QStringLiteral("Pomodoro"), std::nullopt);
    // Styles are stored in the picker as ints, since it holds QVariant values; the title function
    // and the handler cast them back to the enum.
    QList<QVariant> styles;
    for (PomodoroVisualStyle style : enumCases<PomodoroVisualStyle>()) {
        styles.append(QVariant::fromValue(static_cast<int>(style)));
    }
    auto *picker = new SettingsMenuPicker(
        c.theme, styles, static_cast<int>(m.settings().pomodoro.visualStyle),
        [](const QVariant &v) { return pomodoroVisualStyleTitle(static_cast<PomodoroVisualStyle>(v.toInt())); },
        std::nullopt, page);
    // Writes the picked style to the working copy. The model is captured by reference and has to
    // outlive the page's content widget, which is the receiver.
    QObject::connect(picker, &SettingsMenuPicker::selectionChanged, page, [&m](const QVariant &v) {
        m.edit([&](S &s) { s.pomodoro.visualStyle = static_cast<PomodoroVisualStyle>(v.toInt()); });
    });
    // Moves the picker when the style changes elsewhere. Signals are blocked so that this doesn't
    // come back through the handler above as another edit.
    followSettings(m, picker, [picker](const S &s) {
        const QSignalBlocker block(picker);
        picker->setSelection(static_cast<int>(s.pomodoro.visualStyle));
    });
    // Makes a stepper row for any whole-number Pomodoro field, picked by a member pointer; the
    // lowest value is 1 in each case. It also serves the rounds row, which is a count and so
    // passes no unit. The helper may capture by reference as it is used only within this function,
    // but the accessors outlive it and therefore copy the member pointer.
    auto minutes = [&](const QString &title, qint64 upper, qint64 PomodoroSettings::*field,
                       std::optional<QString> unit) {
        return new SettingsRow(c.theme, title, std::nullopt,
                               boundStepper(m, c.theme,
                                            {[field](const S &s) { return s.pomodoro.*field; },
                                             [field](S &s, qint64 v) { s.pomodoro.*field = v; }},
                                            1, upper, 1, unit, page));
    };
    // Everything that the timer switch governs. Only SettingsRow objects may go in here, because
    // the loop below casts each entry to that type without checking it.
    QList<QWidget *> block = {
        new SettingsRow(c.theme, QStringLiteral("Break overlay"), std::nullopt,
                        boundSwitch(m, c.theme,
                                    {[](const S &s) { return s.pomodoro.showBreakTakeover; },
                                     [](S &s, bool v) { s.pomodoro.showBreakTakeover = v; }},
                                    page)),
        new SettingsRow(c.theme, QStringLiteral("Overlay style"), std::nullopt, picker),
        minutes(QStringLiteral("Focus"), 180, &PomodoroSettings::focusMinutes, QStringLiteral("min")),
        minutes(QStringLiteral("Short break"), 60, &PomodoroSettings::shortBreakMinutes, QStringLiteral("min")),
        minutes(QStringLiteral("Long break"), 120, &PomodoroSettings::longBreakMinutes, QStringLiteral("min")),
        minutes(QStringLiteral("Focus rounds before a long break"), 12, &PomodoroSettings::roundsBeforeLongBreak,
                std::nullopt),
    };
    // The timer switch stays out of the dependent block. If it were disabled along with the rest,
    // the timer could not be turned on again from here.
    QList<QWidget *> rows = {new SettingsRow(
        c.theme, QStringLiteral("Pomodoro timer"), std::nullopt,
        boundSwitch(m, c.theme,
                    {[](const S &s) { return s.pomodoro.enabled; }, [](S &s, bool v) { s.pomodoro.enabled = v; }},
                    page))};
    // Makes each row follow the timer switch and appends it after that switch, giving seven rows
    // with six dividers between them.
    for (QWidget *row : block) {
        dependentRow(m, static_cast<SettingsRow *>(row), SettingsDependentRow::pomodoroBlock);
        rows.append(row);
    }
    addSettingsRows(c.theme, group, rows);
    return group;
}

// Usage data depends on two records, the profile's setting and this computer's own, while crash
// reports depend on this computer's record alone. That is why neither switch uses boundSwitch.
SettingsGroup *privacyGroup(SettingsPageContext &c, QWidget *page)
{
    auto *group = new SettingsGroup(c.theme, QStringLiteral("Privacy"), std::nullopt);
    // Both are off unless the person turns them on here, on this computer; crash reports are a
    // choice of their own. A profile synchronised from another computer shows off until then.
    QSettings &defaults = userDefaultsOf(c.model.state());
    // The handlers below keep references to the model, the state and the defaults, so these have
    // to outlive the page. The context itself is not captured, since it may be gone after the page
    // is built.
    SettingsModel &model = c.model;
    AppState &state = c.model.state();
    // Shows the combined answer of both records, not the profile's value: the setting can be on in
    // the profile while the switch is off.
    auto *usage =
        new SettingsSwitch(c.theme, consent::analyticsAllowed(defaults, model.settings().analyticsEnabled), page);
    // There are two ways through, depending on whether the profile's value has to change. Both end
    // with the choice recorded on this computer.
    QObject::connect(usage, &QAbstractButton::toggled, page, [&model, &state, &defaults](bool on) {
        // Say the profile arrived with usage data on and this computer has no record: the switch
        // shows off. Turning it on gives on equal to the stored value, so an edit would change
        // nothing, and the steps after this block run instead. With the profile off, turning it on
        // differs and goes through the edit.
        if (model.settings().analyticsEnabled != on) {
            // The state records the choice and installs or removes the providers.
            model.edit([&](Configuration::Settings &s) { s.analyticsEnabled = on; });
            return;
        }
        // The profile already says so (set on another computer): only this computer's record changes.
        consent::recordAnalyticsChoice(defaults, on);
        // Looked up at the moment of the toggle and not captured when the page is built. This path
        // has to start or stop the providers itself, because no settings change does it.
        TelemetryPort &telemetry = *neighboursOf(state).telemetry;
        if (on) {
            telemetry.installProviders();
        } else {
            telemetry.disable();
        }
    });
    // Runs the same combined check again instead of copying analyticsEnabled, so a profile change
    // alone can't make the switch claim a consent that this computer hasn't recorded. The blocker
    // keeps the update from being taken for a choice by the person.
    followSettings(model, usage, [usage, &defaults](const Configuration::Settings &s) {
        const QSignalBlocker block(usage);
        usage->setOn(consent::analyticsAllowed(defaults, s.analyticsEnabled));
    });
    // Crash reports have no field in the settings, so there is nothing to follow: the switch reads
    // the record once and afterwards changes only by hand.
    auto *crashes = new SettingsSwitch(c.theme, consent::crashReportsAllowed(defaults), page);
    // The record makes the choice last beyond this run, and the call after it applies the choice
    // to the running program. Both are needed.
    QObject::connect(crashes, &QAbstractButton::toggled, page, [&defaults, &state](bool on) {
        consent::recordCrashReportsChoice(defaults, on);
        neighboursOf(state).telemetry->setCrashReportsEnabled(on);
    });
    addSettingsRows(c.theme, group,
                    {new SettingsRow(c.theme, QStringLiteral("Share anonymous usage data"),
                                     QStringLiteral("Helps improve Bramblet."), usage),
                     new SettingsRow(c.theme, QStringLiteral("Send crash reports"),
                                     QStringLiteral("Sends a report when Bramblet crashes or an operation fails, "
                                                    "without your files or terminal output."),
                                     crashes)});
    return group;
}

} // namespace

// Adds the groups in display order. The content widget is passed as owner to each builder, which
// ties the controls and their connections to the life of the page.
QWidget *makeGeneralPage(SettingsPageContext &c, QWidget *parent)
{
    auto *page = new SettingsPage(c.theme, parent);
    QWidget *owner = page->content();
    page->addGroup(startupGroup(c, owner));
    page->addGroup(executionGroup(c, owner));
    page->addGroup(behaviorGroup(c, owner));
    // Agents are counted in hours, from 1 to 168 in steps of 1, which is at most a week (7 times
    // 24).
    page->addGroup(unusedGroup(
        c, owner, QStringLiteral("Unused Agents"),
        QStringLiteral("A Claude agent is unused when it waits at its prompt out of view with nothing running. "
                       "Stopping it ends its process and frees its memory. A stopped agent can be resumed at any "
                       "time: open it or press Resume, and it continues the same conversation."),
        QStringLiteral("Stop unused agents automatically"),
        QStringLiteral("Agents unused for over an hour are listed in the status bar either way."),
        {[](const S &s) { return s.unusedAgentStop.enabled; }, [](S &s, bool v) { s.unusedAgentStop.enabled = v; }},
        QStringLiteral("Stop after"),
        {[](const S &s) { return s.unusedAgentStop.afterHours; },
         [](S &s, qint64 v) { s.unusedAgentStop.afterHours = v; }},
        1, 168, 1, QStringLiteral("h"), SettingsDependentRow::unusedAgentStopAfter));
    // Tabs are counted in minutes, from 5 to 240 in steps of 5, so at most four hours. The footer
    // lists the tabs that stay awake and has to be kept in step with the code that puts tabs to
    // sleep.
    page->addGroup(unusedGroup(
        c, owner, QStringLiteral("Unused Browser Tabs"),
        QStringLiteral("A browser tab is unused when it is out of view: in another view, behind another tab or in a "
                       "minimized pane. A sleeping tab's page is closed and its memory freed. Showing the tab again "
                       "loads its address fresh, without its scroll position. Tabs on screen, in a floating window, "
                       "with text typed into a field, playing or paused media, using the camera or microphone, open "
                       "in the inspector or used by an agent don't sleep. Right-click a tab to give it its own "
                       "timer, keep it from sleeping, or put it to sleep now."),
        QStringLiteral("Put unused tabs to sleep"),
        QStringLiteral("When the computer runs low on memory, tabs out of view for over a minute go to sleep right "
                       "away."),
        {[](const S &s) { return s.unusedTabUnload.enabled; }, [](S &s, bool v) { s.unusedTabUnload.enabled = v; }},
        QStringLiteral("Sleep after"),
        {[](const S &s) { return s.unusedTabUnload.afterMinutes; },
         [](S &s, qint64 v) { s.unusedTabUnload.afterMinutes = v; }},
        5, 240, 5, QStringLiteral("min"), SettingsDependentRow::unusedTabSleepAfter));
    // Same range and unit as for tabs, but stored in a setting of its own. The switch has no
    // detail line, so nullopt is passed in its place.
    page->addGroup(unusedGroup(
        c, owner, QStringLiteral("Unused Devices"),
        QStringLiteral("A simulator or emulator is unused when no pane in the selected view shows it, no agent or "
                       "running service uses it, and nothing else on the computer has it open. This applies to "
                       "devices Bramblet started; devices started any other way keep running. After Bramblet quits, "
                       "the devices it started shut down 10 minutes later unless it opens again. In the Process "
                       "Manager, Keep Running leaves one device running for good."),
        QStringLiteral("Shut down unused devices automatically"), std::nullopt,
        {[](const S &s) { return s.unusedDeviceStop.enabled; }, [](S &s, bool v) { s.unusedDeviceStop.enabled = v; }},
        QStringLiteral("Shut down after"),
        {[](const S &s) { return s.unusedDeviceStop.afterMinutes; },
         [](S &s, qint64 v) { s.unusedDeviceStop.afterMinutes = v; }},
        5, 240, 5, QStringLiteral("min"), SettingsDependentRow::unusedDeviceStopAfter));
    page->addGroup(devicePanesGroup(c, owner));
    page->addGroup(pomodoroGroup(c, owner));
    page->addGroup(privacyGroup(c, owner));
    return page;
}

} // namespace bramblet
