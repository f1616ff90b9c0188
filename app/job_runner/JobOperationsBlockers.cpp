// Whether a job's schedule or an action's automatic runs may be turned on, decided from the runs the
// runner keeps and the settings each run recorded; and turning a schedule on after the review.

#include "job_runner/JobOperations.h"

#include "job_runner/JobRunner.h"
#include "job_runner/JobSandbox.h"
#include "jobs/JobSettingsHash.h"
#include "state/PanelUIStore.h"
#include "state/StateAccess.h"

namespace bramblet {

namespace {

// A manual or test trigger counts only when the run carries no actionId, so the success of a
// single action can't clear the schedule of the whole job.
bool isTestRun(const JobRun &run)
{
    return (run.trigger == JobRunTrigger::manual || run.trigger == JobRunTrigger::test) && !run.actionId;
}

// A run without an exit code passes; only a recorded non-zero code fails. Callers therefore pair
// this check with the run's result or with the outcome of its commands.
bool exitedWell(const JobRun &run)
{
    return !run.exitCode || *run.exitCode == 0;
}

// An action run that may let its action run automatically.
bool actionRunSucceeded(const JobRun &run)
{
    // A recorded result gets past this line whatever the commands did; without one, all the
    // commands must have succeeded.
    if (!run.result && !run.commandsAllSucceeded())
        return false;
    return run.denials.isEmpty() && exitedWell(run);
}

} // namespace

// Null means the job's project wasn't found, which is not the same as changed settings:
// scheduleTestBlocker reports a missing folder, while testRunOutdated answers false. The project's
// root path goes into the hash together with the job.
std::optional<QString> JobOperations::jobSettingsHashNow(const Job &job) const
{
    const std::optional<Project> project = jobProject(job);
    if (!project)
        return std::nullopt;
    return jobSettingsHash(job, project->rootPath);
}

std::optional<QString> JobOperations::actionSettingsHashNow(const JobAction &action, const Job &job) const
{
    const std::optional<Project> project = actionProject(action, job);
    if (!project)
        return std::nullopt;
    return actionSettingsHash(job, action, project->rootPath);
}

// An action's own project is looked up within the job's workspace. If that lookup fails, the
// result is null and the job's project is not used in its place, so the action has no settings
// hash.
std::optional<Project> JobOperations::actionProject(const JobAction &action, const Job &job) const
{
    return action.projectId ? projectInJobWorkspace(*action.projectId, job) : jobProject(job);
}

// Works in two passes over the job's runs, which come newest first. The first looks for a finished
// test with the current settings that decides the matter; the second runs only when none did, and
// picks the reason to show. A job set to run manually is answered before its folder is looked up.
JobScheduleBlocker JobOperations::scheduleTestBlocker(const Job &job) const
{
    if (job.schedule.kind() == JobSchedule::Kind::manual)
        return JobScheduleBlocker::noSchedule();
    const std::optional<QString> hash = jobSettingsHashNow(job);
    if (!hash)
        return JobScheduleBlocker::test(JobScheduleTestReason::folderMissing);
    const QList<JobRun> runs = m_parts.runner->runsForJob(job.id);
    // Tests with other settings are passed over, not counted as failures. With a finished test of
    // changed settings on top and a clean one of the current settings below it, as after undoing
    // an edit, the job is still ready.
    for (const JobRun &run : runs) {
        if (!isTestRun(run) || run.state != JobRunState::finished || run.settingsHash != *hash)
            continue;
        if (run.finishedCleanly())
            return JobScheduleBlocker::ready();
        // Denials block with their own kind and count, because turnScheduleOnAfterReview can go
        // ahead by recording that count. The run must otherwise have ended well.
        if (run.result && exitedWell(run) && !run.denials.isEmpty())
            return JobScheduleBlocker::denied(run.denials.size());
        // Only the newest finished test with the current settings decides. If it failed, an older
        // clean one must not make the job ready, so the search ends here.
        break;
    }
    // The newest test that got as far as ending gives the reason. Runs that are queued, running or
    // skipped say nothing about the settings and are passed over.
    for (const JobRun &run : runs) {
        if (!isTestRun(run) || run.state == JobRunState::queued || run.state == JobRunState::running ||
            run.state == JobRunState::skipped)
            continue;
        // This comes before the state checks: a stopped test of older settings is reported as
        // changed settings, not as stopped.
        if (run.settingsHash != *hash)
            return JobScheduleBlocker::test(JobScheduleTestReason::changedSinceTest);
        if (run.state == JobRunState::stopped || run.state == JobRunState::interrupted)
            return JobScheduleBlocker::test(JobScheduleTestReason::testStopped);
        return JobScheduleBlocker::test(JobScheduleTestReason::testFailed);
    }
    return JobScheduleBlocker::test(JobScheduleTestReason::noTest);
}

// Settings are not compared here, so the run may belong to an older definition; testRunOutdated
// makes that comparison.
std::optional<JobRun> JobOperations::latestTestRun(const QUuid &jobId) const
{
    for (const JobRun &run : m_parts.runner->runsForJob(jobId)) {
        if (isTestRun(run) && run.state == JobRunState::finished)
            return run;
    }
    return std::nullopt;
}

// With no finished test, or no project to hash, nothing can be compared and the answer is false.
bool JobOperations::testRunOutdated(const Job &job) const
{
    const std::optional<JobRun> run = latestTestRun(job.id);
    const std::optional<QString> hash = jobSettingsHashNow(job);
    return run && hash && run->settingsHash != *hash;
}

// Keeps the order of the runner's list, which runAutomaticallyBlocker relies on when it takes the
// first entry as the newest.
QList<JobRun> JobOperations::actionRunsWithCurrentSettings(const JobAction &action, const Job &job) const
{
    const std::optional<QString> hash = actionSettingsHashNow(action, job);
    if (!hash)
        return {};
    QList<JobRun> runs;
    for (const JobRun &run : m_parts.runner->runsForJob(job.id)) {
        if (run.actionId == action.id && run.state == JobRunState::finished && run.settingsHash == *hash)
            runs.append(run);
    }
    return runs;
}

// Only the newest finished run of this action is compared. An action that never finished a run
// counts as unchanged, as does one whose project isn't found.
bool JobOperations::actionChangedSinceLastRun(const JobAction &action, const Job &job) const
{
    const std::optional<QString> hash = actionSettingsHashNow(action, job);
    if (!hash)
        return false;
    for (const JobRun &run : m_parts.runner->runsForJob(job.id)) {
        if (run.actionId == action.id && run.state == JobRunState::finished)
            return run.settingsHash != *hash;
    }
    return false;
}

// Null means the action may run automatically. The checks go from the action's fixed properties to
// the job's approval and then to its run history, and the first that fails is the one reported.
std::optional<JobRunAutomaticallyBlocker> JobOperations::runAutomaticallyBlocker(
    const JobAction &action, const Job &job, const std::optional<QString> &sandboxProblem) const
{
    using Kind = JobRunAutomaticallyBlocker::Kind;
    if (action.kind != JobActionKind::run)
        return JobRunAutomaticallyBlocker{Kind::closingCall, 0, {}};
    if (action.usesWorktree) {
        if (job.harness != AgentType::claude())
            return JobRunAutomaticallyBlocker{Kind::needsClaude, 0, {}};
        if (!action.effectiveTestCommand())
            return JobRunAutomaticallyBlocker{Kind::noTestCommand, 0, {}};
        if (sandboxProblem)
            return JobRunAutomaticallyBlocker{Kind::noSandbox, 0, *sandboxProblem};
    }
    if (!approvalStatus(job).isApproved())
        return JobRunAutomaticallyBlocker{Kind::notApproved, 0, {}};
    const QList<JobRun> runs = actionRunsWithCurrentSettings(action, job);
    // One good run with the current settings is enough, even if a newer one failed. This is looser
    // than scheduleTestBlocker, where the newest finished test decides.
    for (const JobRun &run : runs) {
        if (actionRunSucceeded(run))
            return std::nullopt;
    }
    if (!runs.isEmpty()) {
        const JobRun &newest = runs.first();
        // Denied tools are named only when they are what stands in the way of the newest run;
        // otherwise the user is asked to run the action once.
        if (newest.result && exitedWell(newest) && !newest.denials.isEmpty())
            return JobRunAutomaticallyBlocker{Kind::deniedTools, newest.denials.size(), {}};
    }
    return JobRunAutomaticallyBlocker{Kind::runOnce, 0, {}};
}

// Null means the sandbox is available. A function supplied in m_parts replaces the probe entirely.
std::optional<QString> JobOperations::sandboxUnavailableReason() const
{
    if (m_parts.sandboxUnavailableReason)
        return m_parts.sandboxUnavailableReason();
    // The runner's own gate: a worktree action needs the sandbox of its tests and the agent's own.
    const JobWorktree::SandboxAvailability &sandbox = JobWorktree::agentSandboxAvailability();
    if (sandbox.available)
        return std::nullopt;
    return sandbox.reason;
}

// Switching off skips the blocker, so an action can be turned off even when it could no longer be
// turned on.
void JobOperations::setRunAutomatically(bool on, const QUuid &actionId, const QUuid &jobId)
{
    std::optional<Job> job = jobWithId(jobId);
    if (!job)
        return;
    const auto action = std::find_if(job->actions.begin(), job->actions.end(),
                                     [&](const JobAction &candidate) { return candidate.id == actionId; });
    if (action == job->actions.end())
        return;
    // Only a worktree action needs the sandbox; the probe is not run for the others.
    if (on && runAutomaticallyBlocker(*action, *job, action->usesWorktree ? sandboxUnavailableReason() : std::nullopt))
        return;
    if (action->runsAutomatically == on)
        return;
    // The iterator points into the local copy of the job, so nothing changes for others until
    // updateJob receives that copy.
    action->runsAutomatically = on;
    updateJob(*job, JobActor::user);
}

// An already approved job needs no sheet, so its schedule is handled at once. Otherwise the same
// step is left as the follow-up of the review.
void JobOperations::requestJobReview(const Job &job)
{
    if (approvalStatus(job).isApproved()) {
        turnScheduleOnAfterReview(job);
        return;
    }
    // The sheet may confirm much later: the follow-up holds the operations weakly and reads the
    // job again when it runs.
    QPointer<JobOperations> self(this);
    JobReviewRequest request;
    request.jobId = job.id;
    request.followUp = JobReviewFollowUp(JobReviewFollowUp::Kind::turnScheduleOn).explanation();
    request.afterConfirm = [self, job] {
        if (self)
            self->turnScheduleOnAfterReview(job);
    };
    panelUIStoreOf(m_state).setJobReview(std::move(request));
}

void JobOperations::turnScheduleOnAfterReview(const Job &given)
{
    // The follow-up may run long after the review: the job's current definition must still be the
    // one the user confirmed, or a change made meanwhile would get its schedule turned on unseen.
    std::optional<Job> job = jobWithId(given.id);
    if (!job || !approvalStatus(*job).isApproved())
        return;
    const JobScheduleBlocker blocker = scheduleTestBlocker(*job);
    switch (blocker.kind) {
    // Storing the number of denials records what was accepted. With 3 denied tools in the deciding
    // test, acceptedDenialCount becomes 3; a clean test clears it, so an older acceptance doesn't
    // linger.
    case JobScheduleBlocker::Kind::deniedTools:
        job->acceptedDenialCount = blocker.deniedTools;
        break;
    case JobScheduleBlocker::Kind::ready:
        job->acceptedDenialCount.reset();
        break;
    // Approval alone doesn't turn a schedule on: without a schedule or a usable test, the job is
    // left unchanged.
    case JobScheduleBlocker::Kind::noSchedule:
    case JobScheduleBlocker::Kind::test:
        return;
    }
    job->isScheduleOn = true;
    updateJob(*job, JobActor::user);
}

} // namespace bramblet
