// Confirming a job's settings on this computer, and what the review sheet shows around it: the
// jobs waiting for confirmation, the rows and sentences of what changed, the last change since the
// last confirmation, and reverting to the confirmed settings.

#include "job_runner/JobOperations.h"

#include "jobs/JobApprovalStore.h"
#include "model/Error.h"
#include "model/Log.h"
#include "state/StateAccess.h"

#include <QFileInfo>

namespace bramblet {

// The status is worked out against the definition of the job passed in, so the same id can be
// approved for the stored job and unapproved for an edited copy.
JobApprovalStatus JobOperations::approvalStatus(const Job &job) const
{
    return m_parts.approvals->status(job.id, definitionOf(job));
}

// Returns true once the approval is stored. The parameters are taken by value because the
// coroutine can suspend, and references to the caller's variables might not outlive that.
QCoro::Task<bool> JobOperations::approveJob(QUuid jobId, JobActor actor, JobLogEvent event)
{
    const std::optional<Job> job = jobWithId(jobId);
    if (!job)
        co_return false;
    // The operations object may be destroyed while the approval is being stored, so members are
    // touched after the wait only when this pointer is still set.
    QPointer<JobOperations> self(this);
    try {
        co_await m_parts.approvals->approve(job->id, definitionOf(*job), actor, now());
    } catch (const std::exception &e) {
        log(u"Jobs", QStringLiteral("Couldn't approve ") + job->name + QStringLiteral(": ") + errorDescription(e));
        if (self)
            self->m_lastApprovalFailure = errorDescription(e);
        co_return false;
    }
    // The approval itself went through, so this is still a success; only the signal, the log entry
    // and the notification are dropped.
    if (!self)
        co_return true;
    m_lastApprovalFailure.reset();
    Q_EMIT changed();
    writeLog(event, actor, *job);
    if (m_hooks.removeReviewNotification)
        m_hooks.removeReviewNotification(job->id);
    co_return true;
}

// Saves an edit and confirms it again if the stored job was confirmed before. A job that was
// unconfirmed stays so, and one that isn't stored yet is saved without an approval.
QCoro::Task<> JobOperations::updateJobKeepingApproval(Job job)
{
    const std::optional<Job> stored = jobWithId(job.id);
    if (!stored) {
        updateJob(std::move(job), JobActor::user);
        co_return;
    }
    // Must be read before updateJob, from the stored job: afterwards the definition is the edited
    // one and its status no longer tells whether the user had confirmed the old one.
    const bool wasConfirmed = approvalStatus(*stored).isApproved();
    // The id is copied out first because the job is moved away on the next line.
    const QUuid id = job.id;
    updateJob(std::move(job), JobActor::user);
    // approveJob reads the job by id, so the update has to come first for the new definition to be
    // the one approved.
    if (wasConfirmed)
        co_await approveJob(id, JobActor::user, JobLogEvent::approved);
}

QCoro::Task<QList<Job>> JobOperations::reapproveJobsAfterUpdate()
{
    if (m_jobUpgradeApprovalFailure) {
        m_jobUpgradeApprovalFailure.reset();
        // jobsAttentionCount adds one while this failure is set, so listeners must hear that it is
        // gone.
        Q_EMIT changed();
    }
    // Job files travel with sync and import while approvals and their key stay on their
    // computer: a job arriving scheduled is confirmed by a person here, never by this pass.
    const QString profileFolder = QFileInfo(jobsFolderPathOf(m_state)).absolutePath();
    co_await JobApprovalStore::runAfterUpdatePass(profileFolder);
    co_return QList<Job>{};
}

// Lists only jobs that would otherwise start by themselves here: schedule on, assigned to this
// computer and not manual. Other unapproved jobs are left out.
QList<Job> JobOperations::jobsNeedingConfirmation() const
{
    QList<Job> waiting;
    for (const Job &job : allJobs()) {
        if (!job.isScheduleOn || !runsOnThisComputer(job) || job.schedule.kind() == JobSchedule::Kind::manual)
            continue;
        if (!approvalStatus(job).isApproved())
            waiting.append(job);
    }
    return waiting;
}

// Unlike jobsNeedingConfirmation, this looks at all jobs, whether or not their schedule is on, and
// only for the unverified status.
bool JobOperations::confirmAgainJobs() const
{
    for (const Job &job : allJobs()) {
        if (approvalStatus(job).kind() == JobApprovalStatus::Kind::unverified)
            return true;
    }
    return false;
}

QList<JobDefinitionChange> JobOperations::jobReviewEntries(const Job &job) const
{
    // One definition serves both the status lookup and the comparison, so both sides describe the
    // same state of the job.
    const JobDefinition current = definitionOf(job);
    const JobApprovalStatus status = m_parts.approvals->status(job.id, current);
    return definitionReviewEntries(
        current, status.approvedDefinition(),
        [this, &job](const std::optional<QUuid> &projectId) { return jobProjectName(projectId, job); });
}

QList<JobReviewSummaryLine> JobOperations::jobChangesSinceApproval(const Job &job) const
{
    const JobDefinition current = definitionOf(job);
    const JobApprovalStatus status = m_parts.approvals->status(job.id, current);
    return jobreview::summaryLines(current, status.approvedDefinition());
}

void JobOperations::notifyNeedsConfirmation(const Job &job) const
{
    if (!m_hooks.notifyNeedsConfirmation)
        return;
    const JobDefinition current = definitionOf(job);
    const JobApprovalStatus status = m_parts.approvals->status(job.id, current);
    // Checked here again, so callers may pass a job that has been confirmed in the meantime
    // without causing a notification.
    if (status.isApproved())
        return;
    QStringList lines;
    for (const JobReviewSummaryLine &line : jobreview::summaryLines(current, status.approvedDefinition()))
        lines.append(line.text + u'.');
    m_hooks.notifyNeedsConfirmation(job, lines, status.kind());
}

// Does nothing when the job is gone or has no confirmed definition to go back to. The confirmed
// definition is applied to the current job, then saved and logged as the user's act.
void JobOperations::revertJobToConfirmed(const QUuid &jobId)
{
    const std::optional<Job> job = jobWithId(jobId);
    if (!job)
        return;
    const std::optional<JobDefinition> confirmed = approvalStatus(*job).approvedDefinition();
    if (!confirmed)
        return;
    const Job reverted = confirmed->revertedJob(*job);
    updateJob(reverted, JobActor::user);
    writeLog(JobLogEvent::reverted, JobActor::user, reverted);
}

// Finds the latest creation or change that no later confirmation or revert has settled. For
// created, approved, changed, changed it returns the last change; if a revert follows, it returns
// null.
std::optional<JobLogEntry> JobOperations::jobLogEntriesForReview(const QUuid &jobId) const
{
    QList<JobLogEntry> entries = m_log.entries();
    std::optional<JobLogEntry> remembered;
    // The log reads newest first; walk it oldest first.
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        if (it->jobId != jobId)
            continue;
        switch (it->event) {
        case JobLogEvent::approved:
        case JobLogEvent::confirmed:
        case JobLogEvent::reverted:
            remembered.reset();
            break;
        case JobLogEvent::created:
        case JobLogEvent::changed:
            // Overwriting on each match leaves the newest entry, since the walk goes from oldest
            // to newest.
            remembered = *it;
            break;
        default:
            break;
        }
    }
    return remembered;
}

} // namespace bramblet
