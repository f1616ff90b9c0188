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

#include "job_runner/JobBlockers.h"
#include "jobs/JobApproval.h"
#include "jobs/JobDefinition.h"
#include "jobs/JobDefinitionReview.h"
#include "jobs/JobInbox.h"
#include "jobs/JobItem.h"
#include "jobs/JobLog.h"
#include "jobs/JobReviewSummary.h"
#include "jobs/JobRunStore.h"
#include "model/AgentSession.h"
#include "model/Error.h"
#include "model/Job.h"
#include "model/Layout.h"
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
class JobRunner;
class JobScheduler;

// Why "Add to To-Do" refused an item; the description is the sentence shown under it. A run or a
// closing call on the item refuses it with the runner's JobRunner::ItemChangeError.
class JobTodoError : public Error {
public:
    enum class Kind { jobGone, itemClosed, noColumns };
    explicit JobTodoError(Kind kind);
    Kind kind() const { return m_kind; }
    QString domain() const override { return QStringLiteral("AppState.JobTodoError"); }
    qint64 code() const override { return qint64(m_kind); }

private:
    Kind m_kind;
};

// Why an agent pane can't open on an item.
class ItemPaneError : public Error {
public:
    enum class Kind { noPromptTemplate, running, codeFilesNotReviewed, noFolder, testsRunning };
    explicit ItemPaneError(Kind kind, QString harnessName = {});
    Kind kind() const { return m_kind; }
    QString domain() const override { return QStringLiteral("AppState.ItemPaneError"); }
    qint64 code() const override { return qint64(m_kind); }
    bool operator==(const ItemPaneError &other) const
    {
        return m_kind == other.m_kind && description() == other.description();
    }

private:
    Kind m_kind;
};

class JobOperations : public QObject {
    Q_OBJECT

public:
    struct Parts {
        // The one job runner; required.
        JobRunner *runner = nullptr;
        std::shared_ptr<JobApprovalStore> approvals;
        std::shared_ptr<JobPause> pause;
        // The scheduler, made on first use.
        std::function<JobScheduler &()> scheduler;
        std::function<QDateTime()> clock;
        // This computer's machine id, as a job's `runsOn` names it.
        std::optional<QString> machineId;
        // Why tests can't run in a sandbox here; none when they can. Empty: the probe of bwrap.
        std::function<std::optional<QString>()> sandboxUnavailableReason;
    };

    // What the window adds once it exists; each empty one is skipped.
    struct WindowHooks {
        // Shows the address in a browser tab already showing a page of its server; false when none does.
        std::function<bool(const QUrl &)> openInSameServerTab;
        // Withdraws the notification that asked for a job's review, once it is confirmed.
        std::function<void(const QUuid &jobId)> removeReviewNotification;
        // Brings an agent session's pane to the front.
        std::function<void(const QUuid &sessionId)> revealAgentSession;
        // Shows pictures in the file drawer's gallery under a title; empty while the window has no
        // gallery, and then the pages offer no way to show an item's pictures.
        std::function<void(const QStringList &paths, const QString &title)> showInGallery;
        // Posts the notification that a job's scheduled runs wait for the user's confirmation,
        // with the lines of what changed since it was last confirmed.
        std::function<void(const Job &job, const QStringList &changeLines, JobApprovalStatus::Kind status)>
            notifyNeedsConfirmation;
        // Shows a folder in the file manager; empty: the desktop opens the folder.
        std::function<void(const QString &folder)> revealFolder;
    };

    // The approvals and the pause, when not given, are made over the state's jobs folder.
    JobOperations(AppState &state, Parts parts, QObject *parent = nullptr);
    ~JobOperations() override;

    void setWindowHooks(WindowHooks hooks) { m_hooks = std::move(hooks); }

    AppState &state() const { return m_state; }
    JobRunner &runner() const { return *m_parts.runner; }
    JobRunStore &runStore() { return m_runStore; }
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
    // The scheduler skipped a slot of a job that waits for confirmation: the window's notification,
    // worded by the job's state and its changes since the last confirmation.
    void notifyNeedsConfirmation(const Job &job) const;
    void revertJobToConfirmed(const QUuid &jobId);
    std::optional<JobLogEntry> jobLogEntriesForReview(const QUuid &jobId) const;
    const std::optional<QString> &jobUpgradeApprovalFailure() const { return m_jobUpgradeApprovalFailure; }
    // Why the last confirmation that failed did (the keyring, the file); none after one succeeded.
    const std::optional<QString> &lastApprovalFailure() const { return m_lastApprovalFailure; }
    // Turns the schedule on at once when the job is confirmed, else asks for the review first and
    // turns it on after the person confirms.
    void requestJobReview(const Job &job);
    void turnScheduleOnAfterReview(const Job &job);

    // What stands before a schedule or an automatic action.
    JobScheduleBlocker scheduleTestBlocker(const Job &job) const;
    std::optional<JobRun> latestTestRun(const QUuid &jobId) const;
    bool testRunOutdated(const Job &job) const;
    std::optional<QString> jobSettingsHashNow(const Job &job) const;
    std::optional<QString> actionSettingsHashNow(const JobAction &action, const Job &job) const;
    QList<JobRun> actionRunsWithCurrentSettings(const JobAction &action, const Job &job) const;
    bool actionChangedSinceLastRun(const JobAction &action, const Job &job) const;
    std::optional<JobRunAutomaticallyBlocker> runAutomaticallyBlocker(
        const JobAction &action, const Job &job, const std::optional<QString> &sandboxProblem) const;
    // Turning on is refused while a blocker stands; turning off never is.
    void setRunAutomatically(bool on, const QUuid &actionId, const QUuid &jobId);
    std::optional<QString> sandboxUnavailableReason() const;

    // The Jobs page, its inbox and stale jobs.
    void showJobInDashboard(const QUuid &jobId, const std::optional<QUuid> &runId = std::nullopt);
    void revealJobWorkspace(const Job &job);
    void showJobInboxRow();
    QSet<QUuid> jobsForJobsPage() const;
    QSet<QUuid> allJobIds() const;
    JobInbox jobInbox(const std::optional<QSet<QUuid>> &jobIds, const QDateTime &date) const;
    // The inbox's count and whether it holds problems, without building it (the status bar's item).
    JobInbox::Attention jobInboxAttention(const std::optional<QSet<QUuid>> &jobIds, const QDateTime &date) const;
    QList<JobStaleJob> staleJobs(const QDateTime &now) const;
    std::optional<JobStaleJob> staleSinceOfJob(const Job &job, const QDateTime &now) const;
    int jobsAttentionCount(const std::optional<QSet<QUuid>> &jobIds = std::nullopt) const;

    // Items to To-Do cards: the name of the column that got the card. Throws JobTodoError and
    // JobRunner::ItemChangeError.
    QCoro::Task<QString> addItemToTodo(JobItem item, QDateTime now);

    // Run conversations and item panes.
    bool hasAgentSessionWithSessionId(const QString &sessionId) const;
    bool canOpenRunConversation(const JobRun &run) const;
    void openRunConversation(const JobRun &run, bool floating);
    void showJobAgentSession(const AgentSession &session, const std::optional<Job> &job, bool floating);
    std::optional<Layout> layoutForJob(const Job &job) const;
    bool harnessPromptTemplate(const Job &job) const;
    // Throws ItemPaneError.
    AgentSession itemPanePrompt(const JobItem &item, const Job &job) const;
    std::optional<QString> itemPaneFolder(const JobItem &item, const Job &job) const;
    std::optional<Project> actionProject(const JobAction &action, const Job &job) const;
    // Throws ItemPaneError.
    void openItemInAgentPane(const JobItem &item, const Job &job, bool floating);

    // Item pictures, paths and links.
    void showItemImages(const JobItem &item);
    bool canShowItemImages() const { return bool(m_hooks.showInGallery); }
    std::optional<QString> openItemPath(const JobItem &item) const;
    void openJobPath(const QString &path, const JobRun &run);
    // Leaves the dashboard and opens the file in the file drawer.
    void openFileInSidebar(const QString &path);
    std::optional<QString> itemLinkURL(const JobItem &item, const Job &job) const;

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
    WindowHooks m_hooks;
    JobRunStore m_runStore;
    JobLog m_log;
    qint64 m_jobLogVersion = 0;
    std::optional<QString> m_jobPauseFailure;
    std::optional<QString> m_jobUpgradeApprovalFailure;
    std::optional<QString> m_lastApprovalFailure;
};

} // namespace bramblet
