#pragma once

// The one way the rest of the application changes jobs and asks about them: adding, changing,
// duplicating and deleting a job (each with who caused it, for the jobs log and analytics), the
// lookups of jobs and their folders across workspaces, opening a link a job page shows, pausing
// and resuming all jobs, confirming a job's settings on this computer and the review around it,
// and the jobs log entries for changes made inside the application or while it was closed.
//
// It works over the application state's workspaces (a changed workspace is written back whole,
// which publishes it) and keeps only what belongs to jobs: the pause, the log's version counter
// and the two failure texts the jobs pages show. GUI thread only; every operation reads the
// workspaces afresh, so two operations in a row see each other's changes.

#include "jobs/JobApproval.h"
#include "jobs/JobDefinition.h"
#include "jobs/JobDefinitionReview.h"
#include "jobs/JobLog.h"
#include "jobs/JobReviewSummary.h"
#include "jobs/JobRunStore.h"
#include "model/Job.h"
#include "model/Workspace.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bramblet {

class AppState;
class JobApprovalStore;
class JobScheduler;

class JobOperations : public QObject {
    Q_OBJECT

public:
    struct Parts {
        // The run store the runner keeps (copies share its cache of job states).
        std::optional<JobRunStore> runStore;
        std::shared_ptr<JobApprovalStore> approvals;
        std::shared_ptr<JobPause> pause;
        // The scheduler, made on first use.
        std::function<JobScheduler &()> scheduler;
        // Shows the address in a browser tab already showing a page of its server; false when none does.
        std::function<bool(const QUrl &)> openInSameServerTab;
        // Withdraws the notification that asked for a job's review, once it is confirmed.
        std::function<void(const QUuid &jobId)> removeReviewNotification;
        std::function<QDateTime()> clock;
        // This computer's machine id, as a job's `runsOn` names it.
        std::optional<QString> machineId;
    };

    // Missing parts are made over the state's jobs folder.
    explicit JobOperations(AppState &state, Parts parts = {}, QObject *parent = nullptr);
    ~JobOperations() override;

    AppState &state() const { return m_state; }
    JobRunStore &runStore() { return *m_parts.runStore; }
    JobApprovalStore &approvals() const { return *m_parts.approvals; }
    const JobLog &jobLog() const { return m_log; }
    JobPause &pause() const { return *m_parts.pause; }
    QDateTime now() const;

    // Lookups.
    QList<Job> allJobs() const;
    std::optional<Job> jobWithId(const QUuid &id) const;
    std::optional<Project> jobProject(const Job &job) const;
    std::optional<Project> projectInJobWorkspace(const QUuid &projectId, const Job &job) const;
    std::optional<QString> jobFolderPath(const std::optional<QUuid> &projectId, const Job &job) const;
    std::optional<QString> jobProjectName(const std::optional<QUuid> &projectId, const Job &job) const;
    // The definition a person confirms, with the job's folders resolved.
    JobDefinition definitionOf(const Job &job) const;
    bool runsOnThisComputer(const Job &job) const;

    // Changes. The HTTP API checks the job and its workspace before it calls.
    std::optional<Job> addJob(Job job, JobActor actor);
    void updateJob(Job job, JobActor actor, const std::optional<QString> &detail = std::nullopt);
    void deleteJob(const QUuid &jobId, JobActor actor);
    std::optional<Job> duplicateJob(const Job &job);
    // http and https links open in a pane unless links go to the browser; the program's own links
    // go to the desktop. Anything else is ignored.
    void openJobLink(const QString &link);

    // The jobs log.
    qint64 jobLogVersion() const { return m_jobLogVersion; }
    void appendLog(JobLogEntry entry);
    void logJobChangesSinceLastSeen();
    void logJobChange(const Job &job, const std::optional<Job> &previous, JobActor actor,
                      const std::optional<QString> &detail);
    void logJobDeletion(const Job &job, JobActor actor);
    void logAutomaticRunChanges(const Job &job, const QSet<QUuid> &previous, JobActor actor,
                                const std::optional<QString> &detail);
    // The lower-case SHA-256 of the definition's job-file JSON; empty when it can't be written.
    static QString seenHash(const JobDefinition &definition);
    JobLogSeen fingerprint(const Job &job) const;

    // Pausing all jobs.
    bool isPaused() const;
    const std::optional<QString> &jobPauseFailure() const { return m_jobPauseFailure; }
    void pauseJobs();
    void resumeJobs(const QDateTime &now);

    // Confirmation on this computer.
    JobApprovalStatus approvalStatus(const Job &job) const;
    QCoro::Task<bool> approveJob(QUuid jobId, JobActor actor, JobLogEvent event);
    QCoro::Task<> updateJobKeepingApproval(Job job);
    // The one-time pass after an update: it confirms nothing (job files arrive by sync and import
    // while approvals stay on their computer) and only writes its marker. The list is always empty.
    QCoro::Task<QList<Job>> reapproveJobsAfterUpdate();
    QList<Job> jobsNeedingConfirmation() const;
    bool confirmAgainJobs() const;
    QList<JobDefinitionChange> jobReviewEntries(const Job &job) const;
    QList<JobReviewSummaryLine> jobChangesSinceApproval(const Job &job) const;
    void revertJobToConfirmed(const QUuid &jobId);
    std::optional<JobLogEntry> jobLogEntriesForReview(const QUuid &jobId) const;
    const std::optional<QString> &jobUpgradeApprovalFailure() const { return m_jobUpgradeApprovalFailure; }

Q_SIGNALS:
    // Something the jobs pages show changed (pause, confirmations, failure texts).
    void changed();
    void jobLogVersionChanged(qint64 version);

private:
    // The index of the first workspace with that id; -1 when none.
    qsizetype workspaceIndex(const QUuid &workspaceId) const;
    void writeWorkspace(qsizetype index, const Workspace &workspace);
    void writeLog(JobLogEvent event, JobActor actor, const Job &job, const std::optional<QString> &action = {},
                  const std::optional<QString> &detail = {});
    void markPastSlotsHandled(const Job &job);
    void setPauseFailure(std::optional<QString> text);

    AppState &m_state;
    Parts m_parts;
    JobLog m_log;
    qint64 m_jobLogVersion = 0;
    std::optional<QString> m_jobPauseFailure;
    std::optional<QString> m_jobUpgradeApprovalFailure;
};

} // namespace bramblet
