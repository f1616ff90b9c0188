/*
 * Answers the job routes by passing their calls to the application's JobOperations and, through
 * it, to the job runner. Each forwarded call fetches the operations anew with ops(), which needs
 * them to exist, so isReady() has to be asked first. Job changes go out with JobActor::api as
 * their actor. Beyond forwarding, scheduleGate, automaticGate and startActionRun translate the
 * application's blockers and exceptions into the port's own types, and loginPath reads the shared
 * login environment without needing the operations.
 */
#include "api/AppJobAPIPort.h"

#include "job_runner/JobBlockers.h"
#include "job_runner/JobLoginEnvironment.h"
#include "job_runner/JobOperations.h"
#include "job_runner/JobRunner.h"
#include "job_runner/JobRunnerErrors.h"
#include "job_runner/UserMCPServers.h"
#include "model/Error.h"

namespace bramblet {

AppJobAPIPort::AppJobAPIPort(std::function<JobOperations *()> operations)
    : m_operations(std::move(operations))
{}

// False both when no function was given and when the function has no operations to return yet.
bool AppJobAPIPort::isReady() const
{
    return m_operations && m_operations() != nullptr;
}

// Call this only while isReady() holds: the pointer from the function is dereferenced as it comes.
JobOperations &AppJobAPIPort::ops() const
{
    return *m_operations();
}

QList<Job> AppJobAPIPort::allJobs() const
{
    return ops().allJobs();
}

std::optional<Job> AppJobAPIPort::jobWithId(const QUuid &jobId) const
{
    return ops().jobWithId(jobId);
}

std::optional<Project> AppJobAPIPort::jobProject(const Job &job) const
{
    return ops().jobProject(job);
}

std::optional<Project> AppJobAPIPort::projectInJobWorkspace(const QUuid &projectId, const Job &job) const
{
    return ops().projectInJobWorkspace(projectId, job);
}

std::optional<Job> AppJobAPIPort::addJob(const Job &job)
{
    // The actor tells the operations that the change came through the API; updateJob and deleteJob
    // pass the same one.
    return ops().addJob(job, JobActor::api);
}

void AppJobAPIPort::updateJob(const Job &job)
{
    ops().updateJob(job, JobActor::api);
}

void AppJobAPIPort::deleteJob(const Job &job)
{
    // Only the id counts here, so a job record with outdated other fields still deletes the right
    // job.
    ops().deleteJob(job.id, JobActor::api);
}

bool AppJobAPIPort::runsOnThisComputer(const Job &job) const
{
    return ops().runsOnThisComputer(job);
}

// Translates one blocker into the port's gate. The tool list is filled only for denied tools and
// the reason only for a test blocker; in the other cases both keep the values a new ScheduleGate
// starts with.
JobAPIPort::ScheduleGate AppJobAPIPort::scheduleGate(const Job &job) const
{
    const JobScheduleBlocker blocker = ops().scheduleTestBlocker(job);
    ScheduleGate gate;
    switch (blocker.kind) {
    case JobScheduleBlocker::Kind::ready:
        gate.state = ScheduleGate::State::ready;
        break;
    // A job without a schedule is not held back by anything; it is reported as manual, distinct
    // from ready.
    case JobScheduleBlocker::Kind::noSchedule:
        gate.state = ScheduleGate::State::manual;
        break;
    case JobScheduleBlocker::Kind::deniedTools:
        gate.state = ScheduleGate::State::acceptDenials;
        gate.deniedTools = blocker.deniedTools;
        break;
    case JobScheduleBlocker::Kind::test:
        gate.state = ScheduleGate::State::needsTest;
        // Neither switch has a default branch, so a kind or reason added to the application's
        // enums needs its own case here, or the gate keeps its initial value.
        switch (blocker.reason) {
        case JobScheduleTestReason::noTest:
            gate.reason = ScheduleGate::Reason::noTest;
            break;
        case JobScheduleTestReason::testFailed:
            gate.reason = ScheduleGate::Reason::testFailed;
            break;
        case JobScheduleTestReason::testStopped:
            gate.reason = ScheduleGate::Reason::testStopped;
            break;
        case JobScheduleTestReason::changedSinceTest:
            gate.reason = ScheduleGate::Reason::changedSinceTest;
            break;
        case JobScheduleTestReason::folderMissing:
            gate.reason = ScheduleGate::Reason::folderMissing;
            break;
        }
        break;
    }
    return gate;
}

JobAPIPort::AutomaticGate AppJobAPIPort::automaticGate(const JobAction &action, const Job &job) const
{
    // Both fields of the gate come from this one optional, so the yes or no and its message cannot
    // disagree. No blocker means the action may run automatically.
    const std::optional<JobRunAutomaticallyBlocker> blocker =
        ops().runAutomaticallyBlocker(action, job, ops().sandboxUnavailableReason());
    return {!blocker.has_value(), runAutomaticallyBlockerMessage(blocker)};
}

JobApprovalStatus AppJobAPIPort::approvalStatus(const Job &job)
{
    return ops().approvalStatus(job);
}

bool AppJobAPIPort::isPaused() const
{
    return ops().isPaused();
}

void AppJobAPIPort::appendLog(const JobLogEntry &entry)
{
    ops().appendLog(entry);
}

JobActionRecord AppJobAPIPort::actionRecord(const QUuid &jobId, const QUuid &actionId) const
{
    return ops().runner().store().state(jobId).actionRecord(actionId);
}

QList<JobMemoryEntry> AppJobAPIPort::memoryForJob(const QUuid &jobId) const
{
    return ops().runner().memoryForJob(jobId);
}

QString AppJobAPIPort::jobsFolder() const
{
    return ops().runner().jobsFolder();
}

// Never waits. It returns the PATH once the environment is resolved, and nothing while a read is
// running or has just been started, so a caller has to accept an empty answer at first.
std::optional<QString> AppJobAPIPort::loginPath()
{
    JobLoginEnvironment &environment = JobLoginEnvironment::shared();
    if (const std::optional<JobEnvironment> &resolved = environment.resolved()) {
        // Tells a resolved environment without a PATH from one with an empty PATH; value() alone
        // would give an empty string for both.
        if (resolved->contains(QStringLiteral("PATH"))) {
            return resolved->value(QStringLiteral("PATH"));
        }
        return std::nullopt;
    }
    // Asking first avoids a second read beside a running one. The coroutine gets the environment
    // as a parameter, not a capture, because the lambda object is gone while the coroutine may
    // still be suspended.
    if (!environment.isReading()) {
        // A later request finds the PATH once this read has finished.
        [](JobLoginEnvironment &shared) -> QCoro::Task<> { co_await shared.load(); }(environment);
    }
    return std::nullopt;
}

QString AppJobAPIPort::claudeConfigPath() const
{
    return UserMCPServers::claudeConfigPath();
}

QList<JobRun> AppJobAPIPort::runsForJob(const QUuid &jobId) const
{
    return ops().runner().runsForJob(jobId);
}

std::optional<JobRun> AppJobAPIPort::runWithId(const QUuid &runId) const
{
    return ops().runner().runWithId(runId);
}

bool AppJobAPIPort::hasActiveRun(const QUuid &jobId) const
{
    return ops().runner().hasActiveRun(jobId);
}

QStringList AppJobAPIPort::activity(const QUuid &runId) const
{
    // An unknown run gives an empty list, the same as a run without activity.
    return ops().runner().activity().value(runId);
}

std::optional<JobCommandProgress> AppJobAPIPort::commandProgress(const QUuid &runId) const
{
    const auto &progress = ops().runner().commandProgress();
    // The lookup goes through an iterator so that a run without progress gives nothing instead of
    // a default-made record.
    const auto found = progress.constFind(runId);
    if (found == progress.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

void AppJobAPIPort::stopRun(const QUuid &runId, JobRunState finalState)
{
    ops().runner().stopRun(runId, finalState);
}

std::optional<JobRun> AppJobAPIPort::startRun(const Job &job, JobRunTrigger trigger,
                                              const std::optional<QString> &input, bool inputFromAPI)
{
    return ops().runner().startRun(job, trigger, std::nullopt, input, inputFromAPI);
}

// Gives the started run or a failure value, so the route needs no exception handling for
// std::exception types. The handlers are tried in order, so the general one has to stay last.
std::variant<JobRun, JobAPIPort::ActionStartFailure> AppJobAPIPort::startActionRun(
    const JobAction &action, const Job &job, const JobItem &item, const JobActionInput &input,
    const std::optional<QString> &note, bool noteFromAPI, JobRunTrigger trigger)
{
    using Kind = ActionStartFailure::Kind;
    try {
        return ops().runner().startActionRun(action, job, item, input, note, noteFromAPI, trigger);
    } catch (const JobRunner::ActionStartError &error) {
        // Starts as other, so a kind without a case below still comes back as a failure with its
        // description.
        Kind kind = Kind::other;
        switch (error.kind()) {
        case JobRunner::ActionStartError::Kind::notRunAction:
            kind = Kind::notRunAction;
            break;
        case JobRunner::ActionStartError::Kind::itemClosed:
            kind = Kind::itemClosed;
            break;
        case JobRunner::ActionStartError::Kind::unknownAction:
            kind = Kind::unknownAction;
            break;
        case JobRunner::ActionStartError::Kind::actionNotOnItem:
            kind = Kind::actionNotOnItem;
            break;
        case JobRunner::ActionStartError::Kind::worktree:
            kind = Kind::worktree;
            break;
        case JobRunner::ActionStartError::Kind::itemRunning:
            kind = Kind::itemRunning;
            break;
        case JobRunner::ActionStartError::Kind::noteTooLong:
            kind = Kind::noteTooLong;
            break;
        }
        return ActionStartFailure{kind, error.description()};
    } catch (const JobStartRefusal &refusal) {
        // Every JobStartRefusal becomes notConfirmed; what sets one refusal apart from another is
        // only in the description.
        return ActionStartFailure{Kind::notConfirmed, refusal.description()};
    } catch (const std::exception &error) {
        return ActionStartFailure{Kind::other, errorDescription(error)};
    }
}

QList<JobItem> AppJobAPIPort::itemsOfJob(const QUuid &jobId) const
{
    return ops().runner().itemsForJob(jobId);
}

std::optional<JobItem> AppJobAPIPort::findItem(const QUuid &itemId) const
{
    return ops().runner().findItem(itemId);
}

void AppJobAPIPort::storeItem(const JobItem &item)
{
    ops().runner().storeItem(item);
}

void AppJobAPIPort::trackItemDecision(const JobItem &before, JobItemDecision::Kind kind, const QDateTime &date)
{
    ops().runner().trackItemDecision(before, kind, date);
}

void AppJobAPIPort::recordDecisionForAction(const JobItem &item)
{
    ops().runner().recordDecisionForAction(item);
}

} // namespace bramblet
