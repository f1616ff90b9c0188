// The Jobs page: which jobs it lists, its inbox of what waits for the user, the badge count, jobs
// whose schedule went too long without a success, and opening the page at a job.

#include "job_runner/JobOperations.h"

#include "job_runner/JobRunner.h"
#include "jobs/JobSnooze.h"
#include "state/PanelUIStore.h"
#include "state/StateAccess.h"
#include "state/WorkspaceStore.h"

namespace bramblet {

// If the job no longer exists, the Jobs page still opens, with the earlier selection and workspace
// filter untouched.
void JobOperations::showJobInDashboard(const QUuid &jobId, const std::optional<QUuid> &runId)
{
    PanelUIStore &panes = panelUIStoreOf(m_state);
    if (const std::optional<Job> job = jobWithId(jobId)) {
        revealJobWorkspace(*job);
        panes.setSelectedJobRunId(runId);
        panes.setSelectedJobId(job->id);
    }
    panes.setJobsPane(JobsPane::job);
    panes.openDashboard(DashboardTab::jobs);
}

// A filter on another workspace would hide the job about to be selected, so it is cleared. A
// filter on the job's own workspace stays.
void JobOperations::revealJobWorkspace(const Job &job)
{
    PanelUIStore &panes = panelUIStoreOf(m_state);
    const std::optional<Workspace> filter =
        jobspane::workspaceFilter(panes.jobsWorkspaceFilter(), workspaceStoreOf(m_state).workspaces());
    if (filter && filter->id != job.workspaceId)
        panes.setJobsWorkspaceFilter(std::nullopt);
}

// Looks first among the jobs the page currently lists, then among all jobs, so something waiting
// in a filtered-out workspace is still found. showJobInDashboard then lifts the filter if it hides
// that job.
void JobOperations::showJobInboxRow()
{
    const QDateTime date = now();
    JobInbox inbox = jobInbox(jobsForJobsPage(), date);
    if (inbox.jobs.isEmpty())
        inbox = jobInbox(std::nullopt, date);
    if (!inbox.jobs.isEmpty()) {
        showJobInDashboard(inbox.jobs.first().jobId);
        return;
    }
    PanelUIStore &panes = panelUIStoreOf(m_state);
    panes.setJobsPane(JobsPane::job);
    panes.openDashboard(DashboardTab::jobs);
}

QSet<QUuid> JobOperations::allJobIds() const
{
    QSet<QUuid> ids;
    for (const Job &job : allJobs())
        ids.insert(job.id);
    return ids;
}

// A workspace without jobs gives an empty set, not all jobs. That differs from passing null to
// jobInbox, which means no restriction.
QSet<QUuid> JobOperations::jobsForJobsPage() const
{
    const std::optional<Workspace> filter = jobspane::workspaceFilter(panelUIStoreOf(m_state).jobsWorkspaceFilter(),
                                                                      workspaceStoreOf(m_state).workspaces());
    if (!filter)
        return allJobIds();
    QSet<QUuid> ids;
    for (const Job &job : filter->jobs)
        ids.insert(job.id);
    return ids;
}

namespace {

// The runner's records as they stand: a shared copy of its maps (the runner's next change copies
// what it changes, never these), and pointers into that copy.
struct JobInboxRecords {
    struct Kept {
        QHash<QUuid, JobItemFiling::ItemsByKey> items;
        QHash<QUuid, QList<JobRun>> runs;
    };
    // Owns the maps that the two pointer lists refer to. Whoever keeps the pointers must keep this
    // too, or they dangle.
    std::shared_ptr<const Kept> kept;
    QList<const JobItem *> items;
    QList<const JobRun *> runs;
};

JobInboxRecords jobInboxRecords(const JobRunner &runner)
{
    JobInboxRecords records;
    // The maps must be in their final place on the heap before addresses are taken. They are const
    // there, so iterating can't detach the shared containers and move the elements.
    records.kept =
        std::make_shared<const JobInboxRecords::Kept>(JobInboxRecords::Kept{runner.itemsByJob(), runner.runsByJob()});
    for (const JobItemFiling::ItemsByKey &byKey : records.kept->items) {
        for (const JobItem &item : byKey)
            records.items.append(&item);
    }
    for (const QList<JobRun> &jobRuns : records.kept->runs) {
        for (const JobRun &run : jobRuns)
            records.runs.append(&run);
    }
    return records;
}

} // namespace

// Null for jobIds means all jobs. The date is passed in so that staleness and the inbox itself are
// judged at the same moment.
JobInbox JobOperations::jobInbox(const std::optional<QSet<QUuid>> &jobIds, const QDateTime &date) const
{
    const JobInboxRecords records = jobInboxRecords(*m_parts.runner);
    QSet<QUuid> review;
    for (const Job &job : jobsNeedingConfirmation())
        review.insert(job.id);
    // records.kept goes along with the pointers, because the inbox may outlive the local records.
    return JobInbox::build(records.items, records.runs, records.kept, jobIds.value_or(allJobIds()), staleJobs(date),
                           review, date);
}

// Collects the same inputs as jobInbox but builds no inbox. The records stay alive in this
// function for the whole call, so kept isn't handed over.
JobInbox::Attention JobOperations::jobInboxAttention(const std::optional<QSet<QUuid>> &jobIds,
                                                     const QDateTime &date) const
{
    const JobInboxRecords records = jobInboxRecords(*m_parts.runner);
    QSet<QUuid> review;
    for (const Job &job : jobsNeedingConfirmation())
        review.insert(job.id);
    return JobInbox::attention(records.items, records.runs, jobIds.value_or(allJobIds()), staleJobs(date), review,
                               date);
}

int JobOperations::jobsAttentionCount(const std::optional<QSet<QUuid>> &jobIds) const
{
    // A failed approval pass after an upgrade belongs to no single job, so it adds one: 3 waiting
    // entries become 4.
    return jobInboxAttention(jobIds, now()).count + (m_jobUpgradeApprovalFailure ? 1 : 0);
}

// While everything is paused, missing successes are expected, so no job is reported.
QList<JobStaleJob> JobOperations::staleJobs(const QDateTime &now) const
{
    QList<JobStaleJob> stale;
    if (isPaused())
        return stale;
    for (const Job &job : allJobs()) {
        if (std::optional<JobStaleJob> one = staleSinceOfJob(job, now))
            stale.append(*one);
    }
    return stale;
}

// Measures the time since the later of the last success and the moment the schedule was turned on.
// Null means not stale, or that there is nothing to measure: no start of the schedule or no
// expected interval.
std::optional<JobStaleJob> JobOperations::staleSinceOfJob(const Job &job, const QDateTime &now) const
{
    if (isPaused())
        return std::nullopt;
    if (!job.isScheduleOn || !runsOnThisComputer(job) || job.schedule.kind() == JobSchedule::Kind::manual)
        return std::nullopt;
    const JobState state = m_runStore.state(job.id);
    if (!state.scheduleOnSince)
        return std::nullopt;
    const std::optional<qint64> interval = job.schedule.expectedInterval(now);
    if (!interval)
        return std::nullopt;
    std::optional<QDateTime> lastSuccess = state.lastSuccessAt;
    // The stored time and the kept runs may each know of a later success, so the newest of both
    // wins. A run counts by its start, not its end.
    for (const JobRun &run : m_parts.runner->runsForJob(job.id)) {
        if (run.countsAsSuccess() && (!lastSuccess || run.startedAt > *lastSuccess))
            lastSuccess = run.startedAt;
    }
    // A success from before the schedule was turned on doesn't start the clock. Otherwise a job
    // tested a month ago and scheduled today would be stale at once.
    const QDateTime reference =
        lastSuccess && *lastSuccess > *state.scheduleOnSince ? *lastSuccess : *state.scheduleOnSince;
    // Two whole intervals are allowed. With an interval of 86400 seconds, 172800 seconds since the
    // reference is still fine and 172801 is stale.
    if (reference.secsTo(now) <= 2 * *interval)
        return std::nullopt;
    return JobStaleJob{job.id, lastSuccess.value_or(*state.scheduleOnSince)};
}

} // namespace bramblet
