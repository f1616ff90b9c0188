#pragma once

// The decisions of the settings pages as plain functions: texts that depend on the settings, which
// rows are enabled, and what a typed value may be. Widgets only draw and bind these.

#include "model/Configuration.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace bramblet {

// General: the detail of "Ask before closing a pane", naming the two shortcuts in force.
QString closePaneDetail(const KeyBindingsSettings &bindings);

// Rows that matter only while a switch is on stay visible and are disabled while it is off.
enum class SettingsDependentRow {
    unusedAgentStopAfter,
    unusedTabSleepAfter,
    unusedDeviceStopAfter,
    pomodoroBlock,
    apiServerPort,
    gitSyncRows,
};
bool isRowEnabled(SettingsDependentRow row, const Configuration::Settings &settings);

// Advanced: the API server's port. Ports below 1024 need root and are refused.
inline constexpr qint64 minimumApiPort = 1024;
inline constexpr qint64 maximumApiPort = 65535;
// Why a typed port cannot be used; none when it can.
std::optional<QString> apiPortProblem(const QString &typed);

// Advanced: log lines kept per service, within what the log buffers take.
std::optional<QString> logLinesProblem(const QString &typed);

// Advanced: the status row of the API server.
struct ApiServerStatusText {
    enum class Kind { running, starting, failed, notRunning };
    Kind kind;
    QString text;
    bool operator==(const ApiServerStatusText &) const = default;
};
// `hasServer`: a server object exists (running, starting or failed); `error` its error or the
// state's last start error.
ApiServerStatusText apiServerStatusText(bool running, bool starting, const std::optional<QString> &error, quint16 port);

// Git sync: a remote that git would read as an option is refused.
std::optional<QString> gitRemoteProblem(const QString &remote);
// Git sync: the detail of the "Sync" row.
QString gitSyncStatusText(const GitSyncSettings &sync, const QDateTime &now);
// "just now", "5 minutes ago", "yesterday", "3 days ago".
QString relativeTimeText(const QDateTime &then, const QDateTime &now);

} // namespace bramblet

namespace bramblet {

enum class ShortcutAction;
struct ConfirmationRequest;
class SettingsModel;

// Shortcuts: the notice shown when a recorded shortcut is taken.
ConfirmationRequest shortcutConflictRequest(ShortcutAction existing);
// Stores a recorded shortcut for `action` unless another command has it; returns that command.
std::optional<ShortcutAction> recordShortcut(SettingsModel &model, ShortcutAction action, const KeyBinding &binding);

} // namespace bramblet

namespace bramblet {

struct Workspace;

// Browser Agents: the titles of the action groups and policies.
QString browserActionGroupTitle(BrowserAgentSettings::ActionGroup group);
QString browserPolicyTitle(BrowserAgentSettings::Policy policy);
BrowserAgentSettings::Policy browserPolicy(const BrowserAgentSettings &settings,
                                           BrowserAgentSettings::ActionGroup group);
void setBrowserPolicy(BrowserAgentSettings &settings, BrowserAgentSettings::ActionGroup group,
                      BrowserAgentSettings::Policy policy);
// The services the rules belong to, in order of their first rule.
QList<QUuid> browserRuleProjectIds(const QList<BrowserAgentSettings::Rule> &rules);
// The name of the first service with the id, workspace by workspace; none when none has it.
std::optional<QString> browserRuleProjectName(const QUuid &projectId, const QList<Workspace> &workspaces);
// "Allow open pages on https://example.com", "Block run javascript on every site".
QString browserRuleSentence(const BrowserAgentSettings::Rule &rule);
// Removes every rule with the rule's id.
void removeBrowserRule(BrowserAgentSettings &settings, const QUuid &ruleId);
// The detail of "Session grants".
QString browserSessionGrantsDetail(qsizetype count);

} // namespace bramblet

namespace bramblet {

struct Job;

// Jobs: the jobs whose schedule is on and runs on this computer, with their next run, soonest
// first; jobs without a next run last, equal ones in their given order.
struct ScheduledJobRow {
    QUuid jobId;
    QString name;
    QUuid workspaceId;
    std::optional<QDateTime> next;
    bool operator==(const ScheduledJobRow &) const = default;
};
QList<ScheduledJobRow> scheduledJobRows(const QList<Job> &jobs, const std::function<bool(const Job &)> &onThisComputer,
                                        const QDateTime &now);
// "Next run Tue 3 Mar 09:30" in the given locale and the date's own time zone; "No next run".
QString nextRunText(const std::optional<QDateTime> &next, const QLocale &locale);
// "No runs are older than 30 days.", "Deleted 1 run.", "Deleted 12 runs."
QString deletedRunsMessage(int count);
// The typed lines: split at every line break, trimmed of tabs and spaces, empty ones dropped,
// repeats kept.
QStringList codeFilePatternsFromText(const QString &text);
// "12.3 MB", in decimal units as file sizes are shown.
QString diskUseText(qint64 bytes, const QLocale &locale);

} // namespace bramblet

namespace bramblet {

// Harnesses: "Built in · Installed", "Custom file, replaces the built-in · Not installed".
QString harnessStateText(bool userDefined, bool bundled, bool installed);
// "Restore: A, then B", or "Restore: Can't resume sessions".
QString harnessRestoreText(const QStringList &capabilities);

} // namespace bramblet
