#pragma once

// What the job sheet decides, kept apart from its widgets: how the working copy is made from what
// the sheet was opened for, the texts that mirror list and number properties of it, the checks that
// gate saving, the schedule editor's writes and notes, the budget field's reading, the advanced
// section's summary and the tidying a copy gets before it is stored. All plain functions over
// values; the sheet draws what they return and forwards every edit to them.

#include "job_runner/JobBlockers.h"
#include "jobs/JobApproval.h"
#include "jobs/JobRun.h"
#include "model/Job.h"
#include "model/Workspace.h"
#include "state/PanelUIStore.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace bramblet {

// The sheet's own state besides its widgets: the working copy, the copy as last stored and the
// texts typed into fields that mirror list or number properties of the working copy.
struct JobSheetState {
    std::optional<Job> draft;
    std::optional<Job> saved;
    std::optional<QUuid> testRunId;
    bool showsAdvanced = false;
    bool showsCommand = false;
    QString dailyTimesText;
    QString allowedText;
    QString disallowedText;
    QString extraArgumentsText;
    QString linkHostsText;
    QString budgetText;
    std::optional<QString> lastAllowedRule;
    std::optional<QString> scrollTarget;
};

// What making the working copy needs to know about the application.
struct JobSheetSources {
    QList<Workspace> workspaces;
    std::optional<QUuid> selectedWorkspaceId;
    bool focusWorkspaceSelected = false;
    std::function<std::optional<Job>(const QUuid &)> jobWithId;
    JobMachine machine;
    QDateTime now;
};

namespace jobsheet {

inline const QString permissionsTarget = QStringLiteral("permissions");

// A new job of the workspace in its first folder, with the editor's defaults.
Job newJob(const Workspace &workspace, const Project &folder, const JobMachine &machine, const QDateTime &now);
// Makes the working copy once; leaves it none when the job is gone or no workspace has a folder.
void loadDraft(JobSheetState &state, const JobSheetTarget &target, const JobSheetSources &sources);
void fillFromJob(JobSheetState &state, const Job &job);
// "09:05, 17:00" for a daily schedule, "09:00" for any other.
QString timesText(const Job &job);

// "New Job" until a new job is stored, "Edit Job" afterwards.
QString title(const JobSheetTarget &target, const JobSheetState &state);
// The message shown instead of the form while there is no working copy.
QString noDraftMessage(const JobSheetTarget &target);

// The budget field: empty means no limit; a leading "$" and surrounding spaces are accepted and a
// comma reads as a point. Anything else is an error that blocks saving, so the sheet never stores
// a job without a limit while the field still shows one.
struct BudgetReading {
    std::optional<double> value;
    std::optional<QString> error;
    bool operator==(const BudgetReading &) const = default;
};
BudgetReading readBudget(const QString &text);
void setBudgetText(JobSheetState &state, const QString &text);

// Whether the harness is registered with a headless block; the default asks the shared registry.
using HeadlessCheck = std::function<bool(const QString &harnessId)>;
bool harnessRunsJobs(const QString &harnessId);

// The first problem of the commands, MCP servers, actions, fields, memory keys and link hosts, with
// a final full stop.
std::optional<QString> definitionProblem(const Job &job);
std::optional<QString> saveProblem(const Job &job, const HeadlessCheck &runsJobs = harnessRunsJobs);
// The job's own problem first, then what the sheet's fields hold that the job can't (the budget).
std::optional<QString> sheetSaveProblem(const JobSheetState &state, const HeadlessCheck &runsJobs = harnessRunsJobs);

// The copy a save stores: names and labels trimmed, empty patterns dropped, and every action's
// Run automatically flag as stored (false for an action the stored job lacks).
Job tidiedForSave(Job job, const std::optional<Job> &stored);
bool isUnchangedSinceSave(const JobSheetState &state);
bool canTestRun(const JobSheetState &state, const std::optional<JobRun> &testRun, bool jobHasActiveRun,
                const HeadlessCheck &runsJobs = harnessRunsJobs);
// Replaces the action with the same id or appends it; then the flags follow the stored job.
void applyAction(JobSheetState &state, const JobAction &action, const std::optional<Job> &stored);
void refreshRunsAutomatically(JobSheetState &state, const std::optional<Job> &stored);
JobAction newAction();
void removeAction(JobSheetState &state, const QUuid &actionId);

// Folder and agent.
QString folderName(const Job &job, const QList<Workspace> &workspaces);
std::optional<QString> folderPath(const Job &job, const QList<Workspace> &workspaces);
// "api  ·  ~/src/api"; "Folder missing" for an id that isn't one of the workspace's folders.
QString folderTitle(const QUuid &folderId, const Job &job, const QList<Workspace> &workspaces, const QString &home);
QString folderDetail(const Job &job, const QList<Workspace> &workspaces);
// The workspaces a new job may go to: those with a folder, in order.
QList<Workspace> workspacesWithFolders(const QList<Workspace> &workspaces);
bool showsWorkspacePicker(const JobSheetState &state, const QList<Workspace> &workspaces);
void chooseWorkspace(JobSheetState &state, const QUuid &workspaceId, const QList<Workspace> &workspaces);
void chooseFolder(JobSheetState &state, const QUuid &folderId);
void chooseHarness(JobSheetState &state, const QString &harnessId);
QString agentDetail(const QString &harnessId);

// The agent menu: the harnesses that run jobs (never "shell"), and whether any registered one can't.
struct JobAgentMenu {
    QStringList harnessIds;
    bool hasAgentsWithoutHeadless = false;
    bool operator==(const JobAgentMenu &) const = default;
};
JobAgentMenu agentMenu(const QStringList &registered, const HeadlessCheck &runsJobs = harnessRunsJobs);

// Schedule editor.
QString scheduleKindTitle(JobSchedule::Kind kind);
QString everyHoursTitle(int hours);
void setScheduleKind(JobSheetState &state, JobSchedule::Kind kind);
void setDailyTimesText(JobSheetState &state, const QString &text);
void toggleWeekday(JobSheetState &state, int weekday);
void setWeeklyTime(JobSheetState &state, JobTime time);
void setEveryHours(JobSheetState &state, int hours);
void setEveryHoursMinute(JobSheetState &state, int minute);

// The schedule switch and its notes, from the gate the job's tests give.
struct JobScheduleStatus {
    bool switchOn = false;
    bool switchEnabled = false;
    QString switchTooltip;
    std::optional<QString> nextRunText;
    QStringList notes;
    // "Runs on <name>." with the button to move the schedule here.
    std::optional<QString> otherComputerNote;
    bool operator==(const JobScheduleStatus &) const = default;
};
JobScheduleStatus scheduleStatus(const Job &draft, const JobScheduleBlocker &gate, const JobMachine &here,
                                 const std::optional<JobRun> &lastTestRun, bool settingsChangedSinceTest,
                                 const QDateTime &now);
QString scheduleTestReasonText(JobScheduleTestReason reason);
void setScheduleOn(JobSheetState &state, bool on, const JobScheduleBlocker &gate);
void runOnThisComputer(JobSheetState &state, const JobMachine &here);

// Model and permission rows, by the harness's event format ("claude", "codex", "grok",
// "opencode" or "text"; a harness without a known one counts as "text").
QString eventFormat(const QString &harnessId);
QString modelPlaceholder(const QString &harnessId);
// The Model and Effort rows of a harness: "effort" ("reasoningEffort" for Codex), with the choices
// of the launch setting of that name, or of the harness's own headless definition.
struct JobModelRows {
    bool showsModel = false;
    bool showsEffort = false;
    QString effortKey;
    QStringList effortOptions; // empty with showsEffort: a text field
    bool operator==(const JobModelRows &) const = default;
};
JobModelRows modelRows(const QString &harnessId);
// A text launch setting: stored as typed, removed when only spaces and tabs.
QString launchText(const AgentProviderLaunchSettings &launch, const QString &key);
void setLaunchText(JobSheetState &state, const QString &key, const QString &text);
void setLaunchText(AgentProviderLaunchSettings &launch, const QString &key, const QString &text);
QString permissionModeDetail(const QString &harnessId, const QString &mode, const QString &folderName);
std::optional<QString> permissionModeWarning(const QString &harnessId, const QString &mode, const QString &folderName);
QString sandboxDetail(const QString &mode, const QString &folderName);
QString noPermissionSettingsText(const QString &harnessId);

// The command line: the folder a run works in ("~" when the folder is gone) and the shell line.
QString commandFolder(const Job &job, const QList<Workspace> &workspaces);
QString commandLineText(const QString &folder, const QString &shellQuotedArguments);

// Advanced section.
QString advancedSummary(const Job &job);
void setLinkHostsText(JobSheetState &state, const QString &text);
void setExtraArgumentsText(JobSheetState &state, const QString &text);
void setDataSchema(JobSheetState &state, const QString &text);
// Allowed or denied tool rules typed one per line; an empty list removes the setting.
void setToolRulesText(JobSheetState &state, const QString &key, const QString &text);
void setToolRules(AgentProviderLaunchSettings &launch, const QString &key, const QString &text);
QStringList toolRules(const AgentProviderLaunchSettings &launch, const QString &key);
// "Cost not reported: Codex doesn't report what a run costs."; none when the harness reports it.
std::optional<QString> costNotReportedText(const QString &harnessId);
QString notifyTitle(JobNotify notify);

} // namespace jobsheet

} // namespace bramblet
