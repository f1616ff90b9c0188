/*
 * Keeps jobs as parts of their workspace and carries each change through the places that must
 * agree with it. A change copies the workspace that owns the job, edits the copy, puts it back
 * into the workspace store and then saves or deletes the job through the configuration manager.
 * The jobs log, telemetry, the runner's items and the scheduler's slot state are brought along in
 * the same call. Lookups search the store again every time, so a job or project they return is a
 * copy that later changes don't reach.
 */
#include "job_runner/JobOperations.h"

#include "agents/AgentTypeInfo.h"
#include "config/ConfigurationManager.h"
#include "job_runner/JobRunner.h"
#include "job_runner/JobScheduler.h"
#include "jobs/JobApprovalStore.h"
#include "jobs/JobSettingsHash.h"
#include "model/Log.h"
#include "model/Paths.h"
#include "state/BrowserPaneStore.h"
#include "state/InterfaceFlagStore.h"
#include "state/PanelUIStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/WorkspaceStore.h"

#include <QDir>

namespace bramblet {

namespace {

QString actorLabel(JobActor actor)
{
    return enumText(actor);
}

QString scheduleKindLabel(const JobSchedule &schedule)
{
    // There is no default case: manual breaks out to the last return, which also covers any value
    // outside the enum.
    switch (schedule.kind()) {
    case JobSchedule::Kind::everyHours:
        return QStringLiteral("everyHours");
    case JobSchedule::Kind::daily:
        return QStringLiteral("daily");
    case JobSchedule::Kind::weekly:
        return QStringLiteral("weekly");
    case JobSchedule::Kind::manual:
        break;
    }
    return QStringLiteral("manual");
}

// Seconds since the job was made; analytics sends only its age bucket.
QString jobAgeSeconds(const QDateTime &createdAt, const QDateTime &now)
{
    // An invalid creation time and one later than `now` both give 0, so the age is never negative:
    // a job stamped 30 seconds ahead yields 0, not -30.
    return QString::number(createdAt.isValid() ? std::max<qint64>(0, createdAt.secsTo(now)) : 0);
}

} // namespace

// The runner must not be null, because its store is read while the members are being initialized.
// That read goes through `m_parts`, which is declared before `m_runStore` and so is already
// filled.
JobOperations::JobOperations(AppState &state, Parts parts, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_parts(std::move(parts))
    , m_runStore(m_parts.runner->store())
    , m_log(jobsFolderPathOf(state))
{
    if (!m_parts.approvals)
        m_parts.approvals = std::make_shared<JobApprovalStore>(jobsFolderPathOf(state));
    if (!m_parts.pause)
        m_parts.pause = std::make_shared<JobPause>(JobPause::load(jobsFolderPathOf(state)));
}

JobOperations::~JobOperations() = default;

QDateTime JobOperations::now() const
{
    return m_parts.clock ? m_parts.clock() : QDateTime::currentDateTimeUtc();
}

// Lookups.

QList<Job> JobOperations::allJobs() const
{
    QList<Job> jobs;
    for (const Workspace &workspace : workspaceStoreOf(m_state).workspaces())
        jobs.append(workspace.jobs);
    return jobs;
}

std::optional<Job> JobOperations::jobWithId(const QUuid &id) const
{
    for (const Workspace &workspace : workspaceStoreOf(m_state).workspaces()) {
        for (const Job &job : workspace.jobs) {
            if (job.id == id)
                return job;
        }
    }
    return std::nullopt;
}

// Looks only in the workspace the job names. If that workspace lacks the project the answer is
// empty, even when another workspace has it.
std::optional<Project> JobOperations::jobProject(const Job &job) const
{
    const QList<Workspace> workspaces = workspaceStoreOf(m_state).workspaces();
    for (const Workspace &workspace : workspaces) {
        if (workspace.id != job.workspaceId)
            continue;
        for (const Project &project : workspace.folders) {
            if (project.id == job.projectId)
                return project;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Unlike jobProject, this searches in two passes: the job's own workspace wins, then the first
// workspace in list order that holds the project. The result can therefore belong to a different
// workspace than the job.
std::optional<Project> JobOperations::projectInJobWorkspace(const QUuid &projectId, const Job &job) const
{
    const QList<Workspace> workspaces = workspaceStoreOf(m_state).workspaces();
    const auto find = [&](const Workspace &workspace) -> std::optional<Project> {
        for (const Project &project : workspace.folders) {
            if (project.id == projectId)
                return project;
        }
        return std::nullopt;
    };
    for (const Workspace &workspace : workspaces) {
        if (workspace.id == job.workspaceId) {
            if (std::optional<Project> found = find(workspace))
                return found;
            // Ends only the first pass; the search goes on through all workspaces below.
            break;
        }
    }
    for (const Workspace &workspace : workspaces) {
        if (std::optional<Project> found = find(workspace))
            return found;
    }
    return std::nullopt;
}

// Without a project id the job's own project is used. With one, the wider search of
// projectInJobWorkspace applies.
std::optional<QString> JobOperations::jobFolderPath(const std::optional<QUuid> &projectId, const Job &job) const
{
    const std::optional<Project> project = projectId ? projectInJobWorkspace(*projectId, job) : jobProject(job);
    if (!project)
        return std::nullopt;
    return paths::normalize(project->rootPath);
}

std::optional<QString> JobOperations::jobProjectName(const std::optional<QUuid> &projectId, const Job &job) const
{
    const std::optional<Project> project = projectId ? projectInJobWorkspace(*projectId, job) : jobProject(job);
    if (!project)
        return std::nullopt;
    return project->name;
}

JobDefinition JobOperations::definitionOf(const Job &job) const
{
    // A folder that can't be resolved enters the definition as an empty string, so a definition is
    // still made for a job whose project is gone.
    return JobDefinition::of(job, [this, &job](const std::optional<QUuid> &projectId) {
        return jobFolderPath(projectId, job).value_or(QString());
    });
}

// A job assigned to no computer runs on none. Only the machine ids are compared, so a changed
// computer name makes no difference.
bool JobOperations::runsOnThisComputer(const Job &job) const
{
    if (!job.runsOn)
        return false;
    return job.runsOn->id == m_parts.machineId.value_or(thisComputer().id);
}

// Changes.

qsizetype JobOperations::workspaceIndex(const QUuid &workspaceId) const
{
    const QList<Workspace> workspaces = workspaceStoreOf(m_state).workspaces();
    for (qsizetype i = 0; i < workspaces.size(); ++i) {
        if (workspaces[i].id == workspaceId)
            return i;
    }
    return -1;
}

// Replaces the whole workspace at that position, so the caller's copy must be fresh or it would
// overwrite newer changes. An index outside the list, including the -1 of workspaceIndex, changes
// nothing.
void JobOperations::writeWorkspace(qsizetype index, const Workspace &workspace)
{
    QList<Workspace> workspaces = workspaceStoreOf(m_state).workspaces();
    if (index < 0 || index >= workspaces.size())
        return;
    workspaces[index] = workspace;
    workspaceStoreOf(m_state).setWorkspaces(std::move(workspaces));
}

// Returns nothing, and saves and logs nothing, when the job's workspace doesn't exist. The job's
// own timestamps are kept as given; only the workspace's is renewed.
std::optional<Job> JobOperations::addJob(Job job, JobActor actor)
{
    const qsizetype index = workspaceIndex(job.workspaceId);
    if (index < 0)
        return std::nullopt;
    Workspace workspace = workspaceStoreOf(m_state).workspaces()[index];
    workspace.jobs.append(job);
    workspace.updatedAt = QDateTime::currentDateTimeUtc();
    writeWorkspace(index, workspace);
    configManagerOf(m_state).saveJob(job, workspace);
    logJobChange(job, std::nullopt, actor, std::nullopt);
    neighboursOf(m_state).telemetry->track(QStringLiteral("jobCreated"),
                                           {{QStringLiteral("actor"), actorLabel(actor)},
                                            {QStringLiteral("schedule"), scheduleKindLabel(job.schedule)},
                                            {QStringLiteral("harness"), AgentTypeInfo::analyticsKind(job.harness)}});
    if (actor == JobActor::user)
        settingsStoreOf(m_state).completeGuideTask(GuideTask::addJob);
    return job;
}

// The job is looked up by id inside the workspace it names, and an unknown job is ignored rather
// than added.
void JobOperations::updateJob(Job job, JobActor actor, const std::optional<QString> &detail)
{
    const qsizetype index = workspaceIndex(job.workspaceId);
    if (index < 0)
        return;
    Workspace workspace = workspaceStoreOf(m_state).workspaces()[index];
    std::optional<Job> old;
    for (const Job &stored : workspace.jobs) {
        if (stored.id == job.id) {
            // The stored job is copied before it is replaced, since the renames, the schedule
            // check and the log entry below compare against it.
            old = stored;
            break;
        }
    }
    if (!old)
        return;
    job.updatedAt = QDateTime::currentDateTimeUtc();
    workspace.replaceJob(job);
    writeWorkspace(index, workspace);
    configManagerOf(m_state).saveJob(job, workspace);

    // Actions are matched by id, so a changed name under the same id is a rename: "Close" becoming
    // "Finish" is passed to the runner for this job's items. An action with a new id has no
    // earlier name and is skipped.
    for (const JobAction &action : job.actions) {
        if (const std::optional<JobAction> before = old->actionWithId(action.id); before && before->name != action.name)
            m_parts.runner->renameActionInItems(job.id, before->name, action.name);
    }
    // The schedule moved or came on: slots before now are not run late.
    if (job.isScheduleOn && (!old->isScheduleOn || !(old->schedule == job.schedule) || old->runsOn != job.runsOn)) {
        // Moving the job to another computer counts as well. An edit that leaves the switch,
        // schedule and computer alone, such as a new job name, doesn't reset the slot state.
        markPastSlotsHandled(job);
    }
    logJobChange(job, old, actor, detail);
}

void JobOperations::deleteJob(const QUuid &jobId, JobActor actor)
{
    const QList<Workspace> workspaces = workspaceStoreOf(m_state).workspaces();
    for (qsizetype index = 0; index < workspaces.size(); ++index) {
        Workspace workspace = workspaces[index];
        const auto it = std::find_if(workspace.jobs.cbegin(), workspace.jobs.cend(),
                                     [&](const Job &job) { return job.id == jobId; });
        if (it == workspace.jobs.cend())
            continue;
        // A copy, because removing the job below would leave the iterator dangling while the job
        // is still needed.
        const Job job = *it;
        logJobDeletion(job, actor);
        neighboursOf(m_state).telemetry->track(QStringLiteral("jobDeleted"),
                                               {{QStringLiteral("actor"), actorLabel(actor)},
                                                {QStringLiteral("age"), jobAgeSeconds(job.createdAt, now())}});
        workspace.removeJob(jobId);
        writeWorkspace(index, workspace);
        configManagerOf(m_state).deleteJob(jobId, workspace);
        m_parts.runner->forgetJob(jobId);
        return;
    }
}

// The copy stays in the same workspace but starts with its schedule off, no automatic actions, and
// no calls, action environment or MCP servers carried over.
std::optional<Job> JobOperations::duplicateJob(const Job &job)
{
    Job copy = job;
    copy.id = QUuid::createUuid();
    copy.name = job.name + QStringLiteral(" copy");
    copy.isScheduleOn = false;
    // Uses the same id that runsOnThisComputer compares with, so the copy belongs to this computer
    // even when the original ran elsewhere.
    copy.runsOn = m_parts.machineId ? JobMachine{*m_parts.machineId, thisComputer().name} : thisComputer();
    copy.acceptedDenialCount.reset();
    copy.mcpServers.reset();
    copy.dailyAutomaticLimit = 20;
    // Drops the fraction of a second: 12:00:05.730 is stored as 12:00:05.
    const QDateTime stamp = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    copy.createdAt = stamp;
    copy.updatedAt = stamp;
    for (JobAction &action : copy.actions) {
        // Fresh ids keep the copy's actions distinct from the original's, as actions are looked up
        // by id.
        action.id = QUuid::createUuid();
        action.runsAutomatically = false;
        action.call.reset();
        action.environment.clear();
        action.mcpServers.reset();
    }
    return addJob(std::move(copy), JobActor::user);
}

void JobOperations::openJobLink(const QString &link)
{
    const QUrl url(link, QUrl::StrictMode);
    // A link without a scheme, such as "example/page", is dropped here because nothing says what
    // it is relative to.
    if (!url.isValid() || url.scheme().isEmpty())
        return;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"bramblet") {
        neighboursOf(m_state).desktop->openUrl(url);
        return;
    }
    if (scheme != u"http" && scheme != u"https")
        return;
    if (interfaceFlagStoreOf(m_state).linkOpenPreference() == LinkOpenPreference::browser) {
        neighboursOf(m_state).desktop->openUrl(url);
        return;
    }
    PanelUIStore &panes = panelUIStoreOf(m_state);
    panes.hideDashboard();
    panes.restoreKeyboardFocusAfterDashboard();
    // An empty hook or one that returns false leads on to opening a browser panel.
    if (m_hooks.openInSameServerTab && m_hooks.openInSameServerTab(url))
        return;
    browserPaneStoreOf(m_state).openBrowserPanel(url.toString(QUrl::FullyEncoded));
}

void JobOperations::markPastSlotsHandled(const Job &job)
{
    if (m_parts.scheduler) {
        m_parts.scheduler().markPastSlotsHandled(job, now());
        return;
    }
    // Without a scheduler the state is kept as the scheduler keeps it.
    const QDateTime date = now();
    JobState state = m_runStore.state(job.id);
    // For a daily 09:00 schedule changed at 14:00, the slot recorded is 09:00 that day, so it
    // isn't run late. A schedule with no earlier slot records the present moment instead.
    state.lastSlotHandled = job.schedule.previousSlot(date).value_or(date);
    state.consecutiveFailures = 0;
    state.scheduleOnSince = date;
    m_runStore.saveState(state, job.id);
}

} // namespace bramblet
