/*
 * Turns a job, and what a person types about it, into sheet state and back, without touching a
 * widget. loadDraft fills a JobSheetState once; the setters then change its draft, and keep the
 * typed text next to it where parsing would lose something. Problem checks, tidying and comparison
 * work on that state, so unreadable text can block a save while the draft keeps its last good
 * value. Further functions derive titles, notes, menus and the command line from a job, its
 * workspaces and the harness registry. Setters that need a draft do nothing to the job when there
 * is none.
 */
#include "job_views/JobSheetModel.h"

#include "agents/AgentLaunchPreparation.h"
#include "agents/AgentSettingDescriptor.h"
#include "agents/HarnessRegistry.h"
#include "job_runner/JobBlockers.h"
#include "job_runner/JobCommandBuilder.h"
#include "jobs/JobRunDetails.h"
#include "jobs/JobTemplate.h"
#include "jobs/JobValidation.h"
#include "model/AgentLaunchSettings.h"
#include "model/HarnessDefinition.h"
#include "model/TextTrimming.h"

#include <QDir>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace bramblet::jobsheet {

namespace {

// The names under which the tool rules are kept in the launch settings. fillFromJob,
// advancedSummary and setToolRulesText share them, so a changed name would no longer find rules
// stored before.
const QString sheetAllowedKey = QStringLiteral("allowedTools");
const QString sheetDisallowedKey = QStringLiteral("disallowedTools");

// Lines of a text, each trimmed of spaces and tabs, empty ones dropped.
QStringList sheetLines(const QString &text)
{
    // Splits at Windows, old Mac and Unix line ends. "a", a blank line and " b " give the two
    // lines "a" and "b".
    QStringList lines;
    const QStringList parts = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (const QString &part : parts) {
        const QString line = trimmedSpacesAndTabs(part);
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

// Returns a copy of the workspace with this ID, or nothing when the list doesn't have it.
std::optional<Workspace> sheetWorkspace(const QList<Workspace> &workspaces, const QUuid &id)
{
    for (const Workspace &workspace : workspaces) {
        if (workspace.id == id)
            return workspace;
    }
    return std::nullopt;
}

// Looks for the job's folder only inside the job's own workspace. A project ID that belongs to
// another workspace therefore counts as missing, which is why chooseWorkspace changes both IDs.
std::optional<Project> sheetFolder(const Job &job, const QList<Workspace> &workspaces)
{
    const std::optional<Workspace> workspace = sheetWorkspace(workspaces, job.workspaceId);
    if (!workspace)
        return std::nullopt;
    for (const Project &folder : workspace->folders) {
        if (folder.id == job.projectId)
            return folder;
    }
    return std::nullopt;
}

// Pieces between commas that JobTime::parse refuses are dropped without an error, so a half-typed
// time is just absent and a text with no valid time gives an empty list. The order and repeats
// stay as typed.
QList<JobTime> parsedTimes(const QString &text)
{
    QList<JobTime> times;
    for (const QString &piece : text.split(u',', Qt::SkipEmptyParts)) {
        if (const std::optional<JobTime> time = JobTime::parse(piece))
            times.append(*time);
    }
    return times;
}

// Only a count of 1 takes the singular: 1 gives "1 command", 3 gives "3 commands".
QString countedText(qsizetype count, const QString &singular, const QString &plural)
{
    return count == 1 ? QStringLiteral("1 ") + singular : QString::number(count) + u' ' + plural;
}

QString deniedToolsPhrase(qint64 count)
{
    return count == 1 ? QStringLiteral("1 denied tool") : QString::number(count) + QStringLiteral(" denied tools");
}

// The event format can differ from the harness ID, since a harness with another ID may declare
// "claude" events. An unknown harness, one that can't run headless, one without a native format
// and one with a format not listed here all give nothing, which eventFormat turns into "text".
std::optional<QString> harnessEventFormat(const QString &harnessId)
{
    const std::optional<HarnessDefinition> definition = HarnessRegistry::shared().definition(harnessId);
    if (!definition || !definition->headless || !definition->headless->events.native)
        return std::nullopt;
    static const QStringList known{QStringLiteral("claude"), QStringLiteral("codex"), QStringLiteral("grok"),
                                   QStringLiteral("opencode"), QStringLiteral("text")};
    const QString native = *definition->headless->events.native;
    return known.contains(native) ? std::optional(native) : std::nullopt;
}

JobTemplate templateFor(JobSheetTarget::Template value)
{
    switch (value) {
    case JobSheetTarget::Template::dependencyCheck:
        return JobTemplate::dependencyCheck;
    case JobSheetTarget::Template::failingTests:
        return JobTemplate::failingTests;
    case JobSheetTarget::Template::changelogDraft:
        return JobTemplate::changelogDraft;
    case JobSheetTarget::Template::errorTriage:
        return JobTemplate::errorTriage;
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new template is left out.
    return JobTemplate::dependencyCheck;
}

} // namespace

// The starting values of a job made without a template. Name and prompt are not set, so
// saveProblem asks for them before the job can be stored. Both timestamps get the same `now`.
Job newJob(const Workspace &workspace, const Project &folder, const JobMachine &machine, const QDateTime &now)
{
    Job job;
    job.id = QUuid::createUuid();
    job.workspaceId = workspace.id;
    job.projectId = folder.id;
    job.harness = AgentType::claude();
    job.schedule = JobSchedule::Daily{{JobTime{9, 0}}};
    // A new job has a daily time but doesn't run on it yet; setScheduleOn turns it on when the
    // gate allows.
    job.isScheduleOn = false;
    job.runsOn = machine;
    job.limits.timeoutMinutes = 30;
    job.runsMissedSlot = true;
    job.notify = JobNotify::attentionOrFailure;
    job.agentStart = JobAgentStart::always;
    job.commandFailure = JobCommandFailure::stop;
    job.dailyAutomaticLimit = 20;
    job.createdAt = now;
    job.updatedAt = now;
    return job;
}

// Fills the state for editing a stored job or making a new one. It leaves the draft empty when the
// job is gone or no usable folder is found, and noDraftMessage has the text for both cases.
void loadDraft(JobSheetState &state, const JobSheetTarget &target, const JobSheetSources &sources)
{
    // Loads once. A second pass would replace the person's edits with the stored values.
    if (state.draft)
        return;
    if (const auto *edit = std::get_if<JobSheetTarget::Edit>(&target.value)) {
        const std::optional<Job> job = sources.jobWithId ? sources.jobWithId(edit->jobId) : std::nullopt;
        if (!job)
            return;
        // `saved` is set for a stored job only. Its presence makes the title "Edit Job", hides the
        // workspace picker and gives isUnchangedSinceSave something to compare with.
        state.saved = job;
        fillFromJob(state, *job);
        // The section opens by itself when the stored definition has a problem or when the caller
        // asked for the sandbox rows; only the second case also scrolls to them.
        state.showsAdvanced = definitionProblem(*job).has_value() || edit->showsSandbox;
        if (edit->showsSandbox)
            state.scrollTarget = permissionsTarget;
        return;
    }
    const auto &fresh = std::get<JobSheetTarget::New>(target.value);
    std::optional<Workspace> workspace;
    // The workspace is picked in order: the one the target names, then the selected one unless the
    // focus workspace is selected, then the first that has a folder. A named ID that isn't in the
    // list falls through to the next step.
    if (fresh.workspaceId)
        workspace = sheetWorkspace(sources.workspaces, *fresh.workspaceId);
    if (!workspace && !sources.focusWorkspaceSelected && sources.selectedWorkspaceId)
        workspace = sheetWorkspace(sources.workspaces, *sources.selectedWorkspaceId);
    if (!workspace) {
        for (const Workspace &each : sources.workspaces) {
            if (!each.folders.isEmpty()) {
                workspace = each;
                break;
            }
        }
    }
    // A named or selected workspace that was found but has no folders ends here without a draft.
    // The search for one with folders runs only when neither step gave a workspace.
    if (!workspace || workspace->folders.isEmpty())
        return;
    // The reference points into the local `workspace`, so it is good until this function returns.
    const Project &folder = workspace->folders.first();
    Job job = fresh.jobTemplate ? makeJobFromTemplate(templateFor(*fresh.jobTemplate), workspace->id, folder)
                                : newJob(*workspace, folder, sources.machine, sources.now);
    fillFromJob(state, job);
    state.showsAdvanced = fresh.jobTemplate == JobSheetTarget::Template::failingTests;
}

// Sets the draft and all typed texts from the same job, so the text fields and the draft agree
// from the start. A budget of 2.5 reads "2.50"; no budget gives empty text, which readBudget takes
// as no limit.
void fillFromJob(JobSheetState &state, const Job &job)
{
    state.draft = job;
    state.dailyTimesText = timesText(job);
    state.allowedText = toolRules(job.launch, sheetAllowedKey).join(u'\n');
    state.disallowedText = toolRules(job.launch, sheetDisallowedKey).join(u'\n');
    state.extraArgumentsText = job.extraArguments.join(u'\n');
    state.linkHostsText = job.linkHosts.join(u'\n');
    state.budgetText = job.limits.maxBudgetUSD ? QString::asprintf("%.2f", *job.limits.maxBudgetUSD) : QString();
}

// Gives the daily times in order, so 14:30 and 9:00 become "09:00, 14:30". A job with another
// schedule gets "09:00", which setScheduleKind parses if the person switches to daily.
QString timesText(const Job &job)
{
    const JobSchedule::Daily *daily = job.schedule.asDaily();
    if (!daily)
        return QStringLiteral("09:00");
    // Sorts a copy, because the job's own list is constant here.
    QList<JobTime> times = daily->times;
    std::sort(times.begin(), times.end(), [](const JobTime &a, const JobTime &b) {
        return std::pair(a.hour, a.minute) < std::pair(b.hour, b.minute);
    });
    QStringList parts;
    for (const JobTime &time : times)
        parts.append(QString::asprintf("%02d:%02d", time.hour, time.minute));
    return parts.join(QStringLiteral(", "));
}

QString title(const JobSheetTarget &target, const JobSheetState &state)
{
    if (std::holds_alternative<JobSheetTarget::Edit>(target.value) || state.saved)
        return QStringLiteral("Edit Job");
    return QStringLiteral("New Job");
}

QString noDraftMessage(const JobSheetTarget &target)
{
    if (std::holds_alternative<JobSheetTarget::Edit>(target.value))
        return QStringLiteral("This job was deleted.");
    return QStringLiteral("Add a folder to a workspace first. A job runs in one of its workspace's folders.");
}

// Has three outcomes: neither value nor error for an empty text, meaning no limit; an error for a
// text that can't be used; or the amount. "$ 1,50" loses the sign and the space, becomes "1.50"
// and gives 1.5.
BudgetReading readBudget(const QString &text)
{
    QString number = text.trimmed();
    if (number.isEmpty())
        return {};
    if (number.startsWith(u'$'))
        number = number.mid(1).trimmed();
    // A comma counts as the decimal point. "1,234.50" therefore ends up with two points and is
    // refused by the pattern.
    number.replace(u',', u'.');
    static const QRegularExpression decimal(QStringLiteral("^[0-9]*(\\.[0-9]*)?$"));
    bool ok = false;
    const double value = number.toDouble(&ok);
    // The pattern matches an empty text and a lone point as well, so both are refused by name. A
    // text of just "$" arrives here empty and is an error, unlike a field left blank.
    if (number.isEmpty() || number == u"." || !decimal.match(number).hasMatch() || !ok || !std::isfinite(value))
        return {std::nullopt,
                QStringLiteral("The budget per run isn't an amount of dollars, such as 2.00. Leave it "
                               "empty for no limit.")};
    // Signs were refused above, so this catches zero, such as "0" or "0.00".
    if (value <= 0)
        return {std::nullopt, QStringLiteral("The budget per run must be more than $0. Leave it empty for no limit.")};
    return {value, std::nullopt};
}

void setBudgetText(JobSheetState &state, const QString &text)
{
    // The typed text is kept even when it can't be read, because sheetSaveProblem and
    // isUnchangedSinceSave read it again to notice that the draft is behind.
    state.budgetText = text;
    if (!state.draft)
        return;
    const BudgetReading reading = readBudget(text);
    // An unreadable text leaves the stored budget as it was; saving is blocked until it reads.
    if (!reading.error)
        state.draft->limits.maxBudgetUSD = reading.value;
}

// True when the registry knows the harness and its definition has a headless part. An unknown ID
// gives false.
bool harnessRunsJobs(const QString &harnessId)
{
    const std::optional<HarnessDefinition> definition = HarnessRegistry::shared().definition(harnessId);
    return definition && definition->headless.has_value();
}

// Ends the validation text with a full stop, so it reads like the sentences saveProblem writes
// itself.
std::optional<QString> definitionProblem(const Job &job)
{
    std::optional<QString> problem = jobProblem(job);
    if (problem && !problem->endsWith(u'.'))
        problem->append(u'.');
    return problem;
}

// Returns the first problem in a fixed order: missing name or prompt, then agent, then an empty
// schedule, and the general validation last. A person sees the plain request before a more
// technical one. `runsJobs` must be callable.
std::optional<QString> saveProblem(const Job &job, const HeadlessCheck &runsJobs)
{
    const bool noName = trimmedSpacesAndTabs(job.name).isEmpty();
    const bool noPrompt = job.prompt.trimmed().isEmpty();
    if (noName && noPrompt)
        return QStringLiteral("Add a name and a prompt to save.");
    if (noName)
        return QStringLiteral("Add a name to save.");
    if (noPrompt)
        return QStringLiteral("Add a prompt to save.");
    if (!runsJobs(job.harness.id()))
        return QStringLiteral("Pick an agent that can run jobs to save.");
    // An empty list is a normal state while typing, since setDailyTimesText stores whatever
    // parses, even nothing.
    if (const JobSchedule::Daily *daily = job.schedule.asDaily(); daily && daily->times.isEmpty())
        return QStringLiteral("Add a time of day to the schedule to save.");
    // toggleWeekday lets a person take away the last day, so the set can be empty here.
    if (const JobSchedule::Weekly *weekly = job.schedule.asWeekly(); weekly && weekly->weekdays.isEmpty())
        return QStringLiteral("Pick a day for the schedule to save.");
    return definitionProblem(job);
}

// No problem doesn't mean the job can be saved: without a draft there is nothing to report, so
// callers have to check the draft themselves, as canTestRun does.
std::optional<QString> sheetSaveProblem(const JobSheetState &state, const HeadlessCheck &runsJobs)
{
    if (!state.draft)
        return std::nullopt;
    if (std::optional<QString> problem = saveProblem(*state.draft, runsJobs))
        return problem;
    // The draft keeps its former budget while the text is unreadable, so its own validation can't
    // see this problem. The text has to be read separately.
    return readBudget(state.budgetText).error;
}

// Works on its own copy and returns it. Names and labels lose outer spaces and tabs, and an empty
// pattern becomes no pattern, so it isn't stored as one.
Job tidiedForSave(Job job, const std::optional<Job> &stored)
{
    job.name = trimmedSpacesAndTabs(job.name);
    for (JobShellCommand &command : job.commands)
        command.label = trimmedSpacesAndTabs(command.label);
    for (JobFieldDeclaration &field : job.fields) {
        field.name = trimmedSpacesAndTabs(field.name);
        if (field.pattern && field.pattern->isEmpty())
            field.pattern.reset();
    }
    for (JobAction &action : job.actions) {
        // The flag comes from the stored job and not from the working copy, so saving can't bring
        // back an older setting. If the copy says on and the stored action says off, the result is
        // off; an action that isn't stored yet is off.
        const std::optional<JobAction> storedAction = stored ? stored->actionWithId(action.id) : std::nullopt;
        action.runsAutomatically = storedAction && storedAction->runsAutomatically;
    }
    return job;
}

bool isUnchangedSinceSave(const JobSheetState &state)
{
    // A budget typed but not readable is an edit the job doesn't hold yet.
    if (!state.saved || !state.draft || readBudget(state.budgetText).error)
        return false;
    // Both copies get empty timestamps, so the comparison below looks at the rest of the job.
    // Typed texts are compared only through what they parse to: a blank line added to the link
    // hosts is no change.
    Job saved = *state.saved;
    Job draft = *state.draft;
    saved.createdAt = draft.createdAt = QDateTime();
    saved.updatedAt = draft.updatedAt = QDateTime();
    return saved == draft;
}

// A test run needs a draft that could be saved, no test run that is queued or running, and no
// other active run of the job.
bool canTestRun(const JobSheetState &state, const std::optional<JobRun> &testRun, bool jobHasActiveRun,
                const HeadlessCheck &runsJobs)
{
    if (!state.draft || sheetSaveProblem(state, runsJobs))
        return false;
    if (testRun && (testRun->state == JobRunState::queued || testRun->state == JobRunState::running))
        return false;
    return !jobHasActiveRun;
}

// Replaces the action with the same ID where it stands, so its place in the list is kept, or
// appends it when the ID is new.
void applyAction(JobSheetState &state, const JobAction &action, const std::optional<Job> &stored)
{
    if (!state.draft)
        return;
    QList<JobAction> &actions = state.draft->actions;
    auto found = std::find_if(actions.begin(), actions.end(), [&](const JobAction &a) { return a.id == action.id; });
    if (found != actions.end())
        *found = action;
    else
        actions.append(action);
    // The action handed in may carry an older automatic setting, so the stored one is copied over
    // it.
    refreshRunsAutomatically(state, stored);
}

// Takes over the automatic setting of each action from the stored job. Actions that aren't stored
// yet keep what they have until tidiedForSave.
void refreshRunsAutomatically(JobSheetState &state, const std::optional<Job> &stored)
{
    if (!state.draft || !stored)
        return;
    const auto refresh = [&stored](Job &job) {
        for (JobAction &action : job.actions) {
            if (const std::optional<JobAction> storedAction = stored->actionWithId(action.id))
                action.runsAutomatically = storedAction->runsAutomatically;
        }
    };
    refresh(*state.draft);
    // `saved` has to change along with the draft. Otherwise a setting switched outside the sheet
    // would look like an edit to isUnchangedSinceSave.
    if (state.saved)
        refresh(*state.saved);
}

// The new ID matches no action in the draft, so applyAction appends this one.
JobAction newAction()
{
    JobAction action;
    action.id = QUuid::createUuid();
    action.kind = JobActionKind::run;
    action.testFirst = true;
    action.worktreeBase = JobWorktreeBase::defaultBranch();
    return action;
}

// Removes it from the draft alone. The saved copy still has a stored action, so the sheet counts
// as changed.
void removeAction(JobSheetState &state, const QUuid &actionId)
{
    if (state.draft)
        state.draft->actions.removeIf([&actionId](const JobAction &action) { return action.id == actionId; });
}

QString folderName(const Job &job, const QList<Workspace> &workspaces)
{
    const std::optional<Project> folder = sheetFolder(job, workspaces);
    // The fallback is worded to fit the sentences built around it, as in "edits files in the
    // folder without asking".
    return folder ? folder->name : QStringLiteral("the folder");
}

// Gives the path as the workspace stores it. A leading "~" is still there; commandFolder is the
// one that expands it.
std::optional<QString> folderPath(const Job &job, const QList<Workspace> &workspaces)
{
    const std::optional<Project> folder = sheetFolder(job, workspaces);
    return folder ? std::optional(folder->rootPath) : std::nullopt;
}

// The folder ID is separate from the job's own project ID, so a title can be made for any folder
// in the job's workspace and not just the chosen one.
QString folderTitle(const QUuid &folderId, const Job &job, const QList<Workspace> &workspaces, const QString &home)
{
    const std::optional<Workspace> workspace = sheetWorkspace(workspaces, job.workspaceId);
    if (workspace) {
        for (const Project &folder : workspace->folders) {
            if (folder.id != folderId)
                continue;
            QString path = folder.rootPath;
            // The slash keeps a sibling from matching. With home "/home/ann", "/home/ann/app"
            // becomes "~/app" while "/home/anna" stays whole.
            if (!home.isEmpty() && (path == home || path.startsWith(home + u'/')))
                path = u'~' + path.mid(home.size());
            return folder.name + QStringLiteral("  \u00B7  ") + path;
        }
    }
    return QStringLiteral("Folder missing");
}

QString folderDetail(const Job &job, const QList<Workspace> &workspaces)
{
    const std::optional<Workspace> workspace = sheetWorkspace(workspaces, job.workspaceId);
    return QStringLiteral("The agent runs in this folder and loads its settings and MCP servers from there. To use "
                          "another folder, add it to ") +
        (workspace ? workspace->name : QStringLiteral("the workspace")) + QStringLiteral(" first.");
}

QList<Workspace> workspacesWithFolders(const QList<Workspace> &workspaces)
{
    QList<Workspace> result;
    for (const Workspace &workspace : workspaces) {
        if (!workspace.folders.isEmpty())
            result.append(workspace);
    }
    return result;
}

// The choice is offered only before the first save and only when at least two workspaces have a
// folder to run in.
bool showsWorkspacePicker(const JobSheetState &state, const QList<Workspace> &workspaces)
{
    return !state.saved && workspacesWithFolders(workspaces).size() >= 2;
}

// Moves the job to the workspace's first folder in the same step, because a folder ID of the
// former workspace wouldn't be found in the new one. A workspace that is unknown or has no folders
// changes nothing.
void chooseWorkspace(JobSheetState &state, const QUuid &workspaceId, const QList<Workspace> &workspaces)
{
    const std::optional<Workspace> workspace = sheetWorkspace(workspaces, workspaceId);
    if (!state.draft || !workspace || workspace->folders.isEmpty())
        return;
    state.draft->workspaceId = workspace->id;
    state.draft->projectId = workspace->folders.first().id;
}

// The ID should be that of a folder in the job's workspace, since lookups go no further;
// chooseWorkspace is the way to another workspace.
void chooseFolder(JobSheetState &state, const QUuid &folderId)
{
    if (state.draft)
        state.draft->projectId = folderId;
}

// Launch settings belong to one harness, so a switch drops them all. The two rule texts go with
// them, or the editors would show rules that the draft no longer has.
void chooseHarness(JobSheetState &state, const QString &harnessId)
{
    // Choosing the same harness again must not wipe its settings.
    if (!state.draft || state.draft->harness.id() == harnessId)
        return;
    state.draft->harness = AgentType(harnessId);
    state.draft->launch = AgentProviderLaunchSettings{};
    state.allowedText.clear();
    state.disallowedText.clear();
}

QString agentDetail(const QString &harnessId)
{
    return QStringLiteral("Bramblet runs your own ") + jobHarnessName(AgentType(harnessId)) +
        QStringLiteral(" CLI, with your own settings, subscription and configuration.");
}

// Splits the registered agents into those that can run jobs and a flag saying that others exist.
// "shell" is passed over before the check, so it doesn't set the flag.
JobAgentMenu agentMenu(const QStringList &registered, const HeadlessCheck &runsJobs)
{
    JobAgentMenu menu;
    for (const QString &id : registered) {
        if (id == u"shell")
            continue;
        if (runsJobs(id))
            menu.harnessIds.append(id);
        else
            menu.hasAgentsWithoutHeadless = true;
    }
    return menu;
}

QString scheduleKindTitle(JobSchedule::Kind kind)
{
    switch (kind) {
    case JobSchedule::Kind::manual:
        return QStringLiteral("Manual only");
    case JobSchedule::Kind::everyHours:
        return QStringLiteral("Every few hours");
    case JobSchedule::Kind::daily:
        return QStringLiteral("Daily");
    case JobSchedule::Kind::weekly:
        return QStringLiteral("On chosen weekdays");
    }
    return {};
}

QString everyHoursTitle(int hours)
{
    return hours == 1 ? QStringLiteral("hour") : QString::number(hours) + QStringLiteral(" hours");
}

// Replaces the schedule with a default of the new kind. Choosing the present kind again returns
// early and keeps the times and days already set.
void setScheduleKind(JobSheetState &state, JobSchedule::Kind kind)
{
    if (!state.draft || state.draft->schedule.kind() == kind)
        return;
    switch (kind) {
    case JobSchedule::Kind::everyHours:
        state.draft->schedule = JobSchedule::EveryHours{4, 0};
        break;
    case JobSchedule::Kind::daily: {
        // Uses the typed times that outlive the switch, so going from daily to weekly and back
        // brings the earlier times back. Without one that parses it starts at 9:00.
        QList<JobTime> times = parsedTimes(state.dailyTimesText);
        if (times.isEmpty())
            times.append(JobTime{9, 0});
        state.draft->schedule = JobSchedule::Daily{times};
        break;
    }
    case JobSchedule::Kind::weekly:
        state.draft->schedule = JobSchedule::Weekly{{2, 3, 4, 5, 6}, JobTime{9, 0}};
        break;
    case JobSchedule::Kind::manual:
        state.draft->schedule = JobSchedule::Manual{};
        // A manual job has no slot to wait for, so the switch goes off as well. Choosing another
        // kind later doesn't turn it on again.
        state.draft->isScheduleOn = false;
        break;
    }
}

// Keeps the text as typed and stores the times sorted and without repeats, so 14:30, 09:00, 14:30
// becomes 09:00, 14:30. The schedule becomes daily whatever it was before.
void setDailyTimesText(JobSheetState &state, const QString &text)
{
    state.dailyTimesText = text;
    if (!state.draft)
        return;
    QList<JobTime> times = parsedTimes(text);
    std::sort(times.begin(), times.end(), [](const JobTime &a, const JobTime &b) {
        return std::pair(a.hour, a.minute) < std::pair(b.hour, b.minute);
    });
    // std::unique drops only neighbouring repeats, so the sort has to come first.
    times.erase(std::unique(times.begin(), times.end()), times.end());
    state.draft->schedule = JobSchedule::Daily{times};
}

// Adds the day if it is absent and removes it if present. A schedule of another kind becomes
// weekly with just this day, at 9:00.
void toggleWeekday(JobSheetState &state, int weekday)
{
    if (!state.draft)
        return;
    const JobSchedule::Weekly *weekly = state.draft->schedule.asWeekly();
    JobSchedule::Weekly next = weekly ? *weekly : JobSchedule::Weekly{{}, JobTime{9, 0}};
    if (next.weekdays.contains(weekday))
        next.weekdays.remove(weekday);
    else
        next.weekdays.insert(weekday);
    state.draft->schedule = next;
}

// Changes the time and keeps the chosen days.
void setWeeklyTime(JobSheetState &state, JobTime time)
{
    if (!state.draft)
        return;
    const JobSchedule::Weekly *weekly = state.draft->schedule.asWeekly();
    JobSchedule::Weekly next = weekly ? *weekly : JobSchedule::Weekly{};
    next.time = time;
    state.draft->schedule = next;
}

// Changes the hours and keeps the minute, or takes minute 0 when the schedule was of another kind.
void setEveryHours(JobSheetState &state, int hours)
{
    if (!state.draft)
        return;
    const JobSchedule::EveryHours *every = state.draft->schedule.asEveryHours();
    state.draft->schedule = JobSchedule::EveryHours{hours, every ? every->minute : 0};
}

void setEveryHoursMinute(JobSheetState &state, int minute)
{
    if (!state.draft)
        return;
    const JobSchedule::EveryHours *every = state.draft->schedule.asEveryHours();
    // A minute outside the hour is pulled to the nearest end, so 75 becomes 59. The 4 hours used
    // for another kind match the default in setScheduleKind.
    state.draft->schedule = JobSchedule::EveryHours{every ? every->hours : 4, std::clamp(minute, 0, 59)};
}

QString scheduleTestReasonText(JobScheduleTestReason reason)
{
    switch (reason) {
    case JobScheduleTestReason::noTest:
        return QStringLiteral("Run a test first. The schedule turns on after a test run with no denied tools.");
    case JobScheduleTestReason::testFailed:
        return QStringLiteral("The last test run failed. Fix the problem and run a test again.");
    case JobScheduleTestReason::testStopped:
        return QStringLiteral(
            "The last test run was stopped before it finished. Run a test again to turn the schedule on.");
    case JobScheduleTestReason::changedSinceTest:
        return QStringLiteral(
            "The job's settings changed after its last test run. Run a test again to turn the schedule on.");
    case JobScheduleTestReason::folderMissing:
        return QStringLiteral(
            "The job's folder was removed from the workspace. Pick a folder in Edit, then run a test.");
    }
    return {};
}

// Works out what the schedule switch and its notes show, from values handed in, and changes
// nothing. The gate decides whether the switch may go on; once it is on, the notes say what has
// changed since it was accepted.
JobScheduleStatus scheduleStatus(const Job &draft, const JobScheduleBlocker &gate, const JobMachine &here,
                                 const std::optional<JobRun> &lastTestRun, bool settingsChangedSinceTest,
                                 const QDateTime &now)
{
    JobScheduleStatus status;
    status.switchOn = draft.isScheduleOn;
    const bool gateAllows =
        gate.kind == JobScheduleBlocker::Kind::ready || gate.kind == JobScheduleBlocker::Kind::deniedTools;
    // A switch that is on stays usable whatever the gate says, so the schedule can be turned off
    // at any time.
    status.switchEnabled = draft.isScheduleOn || gateAllows;
    // Computers are compared by ID, so one that was renamed is still the same. A job with no
    // computer set doesn't count as running here.
    const bool runsHere = draft.runsOn && draft.runsOn->id == here.id;
    if (draft.isScheduleOn && runsHere) {
        // The date is in local time, but the day and month names come from the C locale, so they
        // are English like the rest of the sentence.
        if (const std::optional<QDateTime> next = draft.schedule.nextDate(now))
            status.nextRunText = QStringLiteral("Next run: ") +
                QLocale::c().toString(next->toLocalTime(), QStringLiteral("ddd d MMM HH:mm"));
    }
    if (!draft.isScheduleOn) {
        // The reason appears both as a note and as the tooltip of the switch that can't be turned
        // on. With denied tools the switch does work, so the note explains what turning it on
        // accepts.
        if (gate.kind == JobScheduleBlocker::Kind::test) {
            status.switchTooltip = scheduleTestReasonText(gate.reason);
            status.notes.append(status.switchTooltip);
        } else if (gate.kind == JobScheduleBlocker::Kind::deniedTools) {
            status.notes.append(QStringLiteral("The last test run had ") + deniedToolsPhrase(gate.deniedTools) +
                                QStringLiteral(". Turning the schedule on accepts ") +
                                (gate.deniedTools == 1 ? QStringLiteral("the denial") : QStringLiteral("the denials")) +
                                QStringLiteral(": scheduled runs stop at the same tools."));
        }
    } else {
        if (draft.acceptedDenialCount && *draft.acceptedDenialCount >= 1)
            status.notes.append(QStringLiteral("Turned on with ") + deniedToolsPhrase(*draft.acceptedDenialCount) +
                                QStringLiteral(" accepted."));
        // Said only while the schedule is on. While it is off, the gate gives its own reason when
        // a new test is needed.
        if (settingsChangedSinceTest)
            status.notes.append(QStringLiteral("Permissions changed since the last test run."));
    }
    // The prompt is compared with the one the test run used, whether the schedule is on or off.
    if (lastTestRun && lastTestRun->prompt != draft.prompt)
        status.notes.append(QStringLiteral("Prompt changed since the last test run."));
    if (draft.isScheduleOn && !runsHere)
        status.otherComputerNote = QStringLiteral("Runs on ") +
            (draft.runsOn ? draft.runsOn->name : QStringLiteral("another computer")) + QStringLiteral(".");
    return status;
}

// Turning off needs no permission. Turning on works only when the gate is ready or has denied
// tools; with any other gate the draft stays as it was.
void setScheduleOn(JobSheetState &state, bool on, const JobScheduleBlocker &gate)
{
    if (!state.draft)
        return;
    if (!on) {
        state.draft->isScheduleOn = false;
        return;
    }
    // Records how many denials the person accepts, which scheduleStatus shows later. A ready gate
    // clears the number, so a count from an earlier time isn't shown again.
    if (gate.kind == JobScheduleBlocker::Kind::deniedTools)
        state.draft->acceptedDenialCount = gate.deniedTools;
    else if (gate.kind == JobScheduleBlocker::Kind::ready)
        state.draft->acceptedDenialCount.reset();
    else
        return;
    state.draft->isScheduleOn = true;
}

void runOnThisComputer(JobSheetState &state, const JobMachine &here)
{
    if (state.draft)
        state.draft->runsOn = here;
}

// Gives a usable format for any ID, with "text" as the fallback, so callers can compare it without
// an empty case.
QString eventFormat(const QString &harnessId)
{
    return harnessEventFormat(harnessId).value_or(QStringLiteral("text"));
}

QString modelPlaceholder(const QString &harnessId)
{
    const QString format = eventFormat(harnessId);
    if (format == u"claude")
        return QStringLiteral("sonnet");
    if (format == u"codex")
        return QStringLiteral("gpt-5.4");
    if (format == u"opencode")
        return QStringLiteral("provider/model");
    return QStringLiteral("Default");
}

// A missing key and a value that isn't a string both give an empty text.
QString launchText(const AgentProviderLaunchSettings &launch, const QString &key)
{
    const auto found = launch.values.constFind(key);
    if (found == launch.values.constEnd())
        return {};
    const QString *text = found->asString();
    return text ? *text : QString();
}

void setLaunchText(JobSheetState &state, const QString &key, const QString &text)
{
    if (state.draft)
        setLaunchText(state.draft->launch, key, text);
}

// Blank text removes the key, so "not set" has one form in the settings and an emptied field
// compares equal to one never filled. Other text is stored as typed, outer spaces included.
void setLaunchText(AgentProviderLaunchSettings &launch, const QString &key, const QString &text)
{
    if (trimmedSpacesAndTabs(text).isEmpty())
        launch.values.remove(key);
    else
        launch.values.insert(key, AgentSettingValue(text));
}

// Says which model and effort rows a harness gets. Without a headless definition it returns the
// rows as default-constructed. Claude and Codex formats take their effort choices from the
// settings catalogue, other formats from the harness definition.
JobModelRows modelRows(const QString &harnessId)
{
    JobModelRows rows;
    const std::optional<HarnessDefinition> definition = HarnessRegistry::shared().definition(harnessId);
    if (!definition || !definition->headless)
        return rows;
    const QString format = eventFormat(harnessId);
    rows.effortKey = format == u"codex" ? QStringLiteral("reasoningEffort") : QStringLiteral("effort");
    if (format == u"claude" || format == u"codex") {
        rows.showsModel = true;
        // Only the built-in harness of that name has the catalogue's choices.
        for (const AgentSettingDescriptor &descriptor : AgentSettingDescriptor::catalogue()) {
            if (descriptor.key == rows.effortKey && enumText(descriptor.provider) == harnessId)
                rows.effortOptions = descriptor.control.options;
        }
        // A harness with its own ID that speaks the Claude or Codex format matches no provider in
        // the catalogue, so it gets a model row but no effort row.
        rows.showsEffort = !rows.effortOptions.isEmpty();
        return rows;
    }
    rows.showsModel = definition->headless->model.has_value();
    rows.showsEffort = definition->headless->effort.has_value();
    if (rows.showsEffort)
        rows.effortOptions = definition->headless->efforts.value_or(QStringList());
    return rows;
}

namespace {

// Any harness with Claude events is called Claude in the permission texts, whatever its own ID;
// the others go by their own name.
QString permissionHarnessName(const QString &harnessId)
{
    return eventFormat(harnessId) == u"claude" ? QStringLiteral("Claude") : jobHarnessName(AgentType(harnessId));
}

} // namespace

// The three named modes are matched first, for any harness. What is left, an empty mode included,
// gets the text for the default behaviour, with separate wording for Grok.
QString permissionModeDetail(const QString &harnessId, const QString &mode, const QString &folderName)
{
    const QString name = permissionHarnessName(harnessId);
    if (mode == u"acceptEdits")
        return name + QStringLiteral(" edits files in ") + folderName +
            QStringLiteral(" without asking. Other tools need an allowed rule.");
    if (mode == u"auto")
        return name + QStringLiteral(" decides which actions are safe to run. Risky actions are denied.");
    if (mode == u"bypassPermissions")
        return QStringLiteral("Every tool runs without a check.");
    if (eventFormat(harnessId) == u"grok")
        return QStringLiteral("Grok runs its read-only tools and the tools you allow here. Grok denies every other "
                              "tool, and the run doesn't list what Grok denied.");
    return QStringLiteral("Claude reads files and runs read-only commands. Every other tool needs an allowed rule, or "
                          "the run reports it as denied.");
}

std::optional<QString> permissionModeWarning(const QString &harnessId, const QString &mode, const QString &folderName)
{
    if (mode != u"bypassPermissions")
        return std::nullopt;
    return permissionHarnessName(harnessId) + QStringLiteral(" can run any command in ") + folderName +
        QStringLiteral(" without asking.");
}

// Any mode other than the two named ones, an empty one included, is described as read-only.
QString sandboxDetail(const QString &mode, const QString &folderName)
{
    if (mode == u"workspace-write")
        return QStringLiteral("Codex can edit files in ") + folderName +
            QStringLiteral(" and run commands there, without network access.");
    if (mode == u"danger-full-access")
        return QStringLiteral("Codex can run any command and use the network, with no sandbox.");
    return QStringLiteral("Codex reads files and runs commands that don't write.");
}

QString noPermissionSettingsText(const QString &harnessId)
{
    const QString name = jobHarnessName(AgentType(harnessId));
    return QStringLiteral("Bramblet passes no permission settings to ") + name + QStringLiteral(", so ") + name +
        QStringLiteral(" uses your own ") + name + QStringLiteral(" settings.");
}

// Gives the folder as an absolute, cleaned path for a usual "~" or absolute entry, and plain "~"
// when the job's folder can't be found.
QString commandFolder(const Job &job, const QList<Workspace> &workspaces)
{
    const std::optional<QString> path = folderPath(job, workspaces);
    if (!path)
        return QStringLiteral("~");
    QString expanded = *path;
    // Only "~" and "~/" stand for this person's home. With the home /home/ann, "~/app" loses its
    // tilde and becomes "/home/ann/app", while "~bob/app" is left alone.
    if (expanded == u"~" || expanded.startsWith(QStringLiteral("~/")))
        expanded = QDir::homePath() + expanded.mid(1);
    return QDir::cleanPath(expanded);
}

// Quotes the folder itself but expects the arguments quoted already; quoting them again would make
// one word of them. With && the command doesn't start when the folder can't be entered.
QString commandLineText(const QString &folder, const QString &shellQuotedArguments)
{
    return QStringLiteral("cd ") + shellQuoteArgument(folder) + QStringLiteral(" && ") + shellQuotedArguments;
}

// Sums up the section in one line by naming just what differs from the defaults. A Claude job in
// the default mode with 2 commands, 1 action and 3 allowed rules gives "2 commands · 1 action · 3
// allowed tools".
QString advancedSummary(const Job &job)
{
    const QString format = eventFormat(job.harness.id());
    QStringList parts;
    const QString modeKey = format == u"codex" ? QStringLiteral("sandboxMode") : QStringLiteral("permissionMode");
    if (const auto found = job.launch.values.constFind(modeKey); found != job.launch.values.constEnd()) {
        const QString *mode = found->asString();
        // The two default modes are left out, as is a value that isn't a string.
        if (mode && !mode->isEmpty() && *mode != u"default" && *mode != u"read-only") {
            QString label = jobPermissionModeLabel(*mode);
            // These harnesses may define permission modes of their own, so the name in the
            // definition replaces the general label. Without a match the general label stays.
            if (format == u"opencode" || format == u"text") {
                const std::optional<HarnessDefinition> definition =
                    HarnessRegistry::shared().definition(job.harness.id());
                if (definition && definition->headless && definition->headless->permissions) {
                    for (const auto &permission : *definition->headless->permissions) {
                        if (permission.id == *mode) {
                            label = permission.name;
                            break;
                        }
                    }
                }
            }
            parts.append(label);
        }
    }
    if (!job.commands.isEmpty())
        parts.append(countedText(job.commands.size(), QStringLiteral("command"), QStringLiteral("commands")));
    if (!job.actions.isEmpty())
        parts.append(countedText(job.actions.size(), QStringLiteral("action"), QStringLiteral("actions")));
    if (job.mcpServers && !job.mcpServers->isEmpty())
        parts.append(countedText(job.mcpServers->size(), QStringLiteral("MCP server"), QStringLiteral("MCP servers")));
    // Rules are counted for these two formats only, so rule lists stored under another harness
    // don't appear in its summary.
    if (format == u"claude" || format == u"grok") {
        if (const qsizetype allowed = toolRules(job.launch, sheetAllowedKey).size())
            parts.append(countedText(allowed, QStringLiteral("allowed tool"), QStringLiteral("allowed tools")));
        if (const qsizetype denied = toolRules(job.launch, sheetDisallowedKey).size())
            parts.append(countedText(denied, QStringLiteral("denied tool"), QStringLiteral("denied tools")));
    }
    if (parts.isEmpty())
        return QStringLiteral("Permissions, commands, actions, limits and the command line");
    return parts.join(QStringLiteral(" \u00B7 "));
}

// Keeps the typed text and gives the draft lowercase hosts, so "API.Example.com" is held as
// "api.example.com" and a change of case alone is no edit.
void setLinkHostsText(JobSheetState &state, const QString &text)
{
    state.linkHostsText = text;
    if (!state.draft)
        return;
    QStringList hosts;
    for (const QString &line : sheetLines(text))
        hosts.append(line.toLower());
    state.draft->linkHosts = hosts;
}

// One line is one argument, and spaces inside it stay part of it: "--name two words" is passed on
// as a single argument. Case is kept, unlike with hosts.
void setExtraArgumentsText(JobSheetState &state, const QString &text)
{
    state.extraArgumentsText = text;
    if (state.draft)
        state.draft->extraArguments = sheetLines(text);
}

// Blank text means no schema. Other text is stored just as typed, with its line breaks, and isn't
// parsed here.
void setDataSchema(JobSheetState &state, const QString &text)
{
    if (!state.draft)
        return;
    if (text.trimmed().isEmpty())
        state.draft->output.dataSchema.reset();
    else
        state.draft->output.dataSchema = text;
}

// `key` has to be one of the two rule keys, because whatever isn't the allowed key is taken for
// the disallowed one. The text goes to the state and the parsed rules to the draft.
void setToolRulesText(JobSheetState &state, const QString &key, const QString &text)
{
    if (key == sheetAllowedKey)
        state.allowedText = text;
    else
        state.disallowedText = text;
    if (state.draft)
        setToolRules(state.draft->launch, key, text);
}

// Without a rule left the key is removed, not stored as an empty list, so clearing the editor
// gives the same settings as never having used it.
void setToolRules(AgentProviderLaunchSettings &launch, const QString &key, const QString &text)
{
    const QStringList rules = normalizedStringList(sheetLines(text));
    if (rules.isEmpty())
        launch.values.remove(key);
    else
        launch.values.insert(key, AgentSettingValue(rules));
}

// Missing rules and a value that isn't a list both give an empty list. The same normalising is
// used as in setToolRules, so what the editor shows and what is stored agree.
QStringList toolRules(const AgentProviderLaunchSettings &launch, const QString &key)
{
    const auto found = launch.values.constFind(key);
    if (found == launch.values.constEnd())
        return {};
    const QStringList *list = found->asStringList();
    return list ? normalizedStringList(*list) : QStringList();
}

// Gives nothing for a harness that reports its cost, and rebuildLimits then leaves out the cost
// field.
std::optional<QString> costNotReportedText(const QString &harnessId)
{
    if (harnessReportsCost(harnessId))
        return std::nullopt;
    return QStringLiteral("Cost not reported: ") + jobHarnessName(AgentType(harnessId)) +
        QStringLiteral(" doesn't report what a run costs.");
}

QString notifyTitle(JobNotify notify)
{
    switch (notify) {
    case JobNotify::attentionOrFailure:
        return QStringLiteral("When something needs attention or fails");
    case JobNotify::always:
        return QStringLiteral("After every run");
    case JobNotify::never:
        return QStringLiteral("Never");
    }
    return {};
}

} // namespace bramblet::jobsheet
