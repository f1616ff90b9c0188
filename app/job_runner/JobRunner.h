#pragma once

// The one engine of job runs. It holds every job's runs, items and memory as the job stores keep
// them on disk, and the live record of each run that is queued or works. Runs come in through
// startRun (and the action and answer starts), wait in one queue and take one of a few slots: a job
// never executes two runs at once, and two runs never work in the same folder at the same time.
// A run's agent runs under the job keeper in the user's login shell; the runner follows its event
// file twice a second, files the result's rows as items when it ends, and books the end in one
// place (runChanged). Every other job part finds runs and items through the lookups here and saves
// them through saveRun and storeItem, so the published maps and the files never disagree.
//
// Nothing starts unless the job's current definition is confirmed on this computer: every start
// (runs, tests, actions, answers, Run Agent, item tests and closing calls) goes through
// confirmedJobForStart, which reads the job again.
//
// What the runner asks of the application comes through `Application`; an empty `jobWithId`
// stands for an application that is gone (at quit), and every use tolerates it. Main thread only.

#include "job_runner/JobCommandBuilder.h"
#include "job_runner/JobConversationAnswers.h"
#include "job_runner/JobEventParser.h"
#include "job_runner/JobLeftoverWorktrees.h"
#include "job_runner/JobProcessEnvironment.h"
#include "jobs/JobApproval.h"
#include "jobs/JobItem.h"
#include "jobs/JobItemFiling.h"
#include "jobs/JobItemStore.h"
#include "jobs/JobLog.h"
#include "jobs/JobMemoryStore.h"
#include "jobs/JobRun.h"
#include "jobs/JobRunStore.h"
#include "model/CrashFailureOperation.h"
#include "model/Error.h"
#include "model/Job.h"
#include "state/RunAutomaticallyOffNotice.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace bramblet {

class HarnessRegistry;
class JobClosingCalls;
class JobCommandRunner;
class JobIdleInhibitor;
class JobProcess;
struct JobTestProcess;

// Why a start was refused before anything was recorded; the description is the sentence shown.
class JobStartRefusal : public Error {
public:
    enum class Kind { jobGone, notConfirmed, changed, unverified };
    JobStartRefusal(Kind kind, const QString &jobName);
    Kind kind() const { return m_kind; }
    QString domain() const override { return QStringLiteral("JobRunner.StartError"); }
    qint64 code() const override { return qint64(m_kind); }

private:
    Kind m_kind;
};

class JobRunner : public QObject {
    Q_OBJECT

public:
    // Refusals and the answer target (JobRunnerErrors.h).
    class ItemChangeError;
    class ActionStartError;
    class RunAgentError;
    class AnswerError;
    struct AnswerTarget;

    // What the runner asks of the application.
    struct Application {
        // None for a job that no longer exists.
        std::function<std::optional<Job>(const QUuid &jobId)> jobWithId;
        // The folder of the job's project, "~" expanded and standardised; none when the job's
        // workspace or project is gone.
        std::function<std::optional<QString>(const Job &job)> jobFolder;
        // Every job of every workspace.
        std::function<QList<Job>()> allJobs;
        // Saves a job the runner changed (a schedule or automatic runs turned off after failures)
        // and logs the change with its detail.
        std::function<void(const Job &job, JobActor actor, const QString &detail)> updateJob;
        // Whether the job's current definition is confirmed on this computer.
        std::function<JobApprovalStatus(const Job &job)> approvalStatus;
        // The application's API token file.
        std::function<QString()> apiTokenPath;
        // An analytics event with its properties; empty: none sent.
        std::function<void(const QString &event, const QMap<QString, QString> &properties)> track;
        // The crash reporter's record of a failure; empty: none kept.
        std::function<void(CrashFailureOperation operation, const QString &error, const QString &action)>
            captureFailure;
    };

    struct Options {
        QString jobsFolder;
        const HarnessRegistry *harnesses = nullptr; // null: the shared registry
        JobReportTexts reports = JobReportTexts::catalogue();
        std::shared_ptr<JobIdleInhibitor> inhibitor; // null: the computer is not kept awake
        // The environment job processes are built from; empty: the application's own, read at
        // each start.
        std::optional<JobEnvironment> environment;
        // The keeper program; empty: the one beside this program.
        QString keeperPath;
        // Under the test harness the queue is never served and queued runs stay queued.
        bool isRunningUnderTests = false;
        // The current time; empty: the system clock.
        std::function<QDateTime()> clock;
        // Time limits and the forced kill after a stop, for tests that cannot wait minutes.
        double secondsPerTimeoutMinute = 60;
        double stopGraceSeconds = 10;
        double interruptGraceSeconds = 5;
    };

    // The live record of a run that is queued or works.
    struct ActiveRun {
        Job job; // as taken when the run was queued; the run reads this copy, not the live job
        JobCommand command;
        std::optional<qint32> pid; // the keeper's, which leads the agent's group; none while queued
        JobEventParser parser;
        quint64 eventsOffset = 0;
        QByteArray partialLine;
        // stopped (user or API), timedOut (its limit), failed (a required MCP server didn't start),
        // interrupted (the quit).
        std::optional<JobRunState> stopReason;
        std::optional<QString> failureReason;
        std::shared_ptr<QTimer> timeoutWork;
        std::shared_ptr<QTimer> killWork;
        bool isAdopted = false;   // found working at start-up and attached again
        bool isPreparing = false; // holds a slot without an agent: worktree or commands
        std::shared_ptr<JobCommandRunner> commandRunner;
        std::shared_ptr<JobProcess> process; // the keeper this application started; none when adopted
        std::optional<QDateTime> deadline;   // when the time limit ends

        bool occupiesSlot() const { return pid.has_value() || isPreparing; }
    };

    // A run whose agent wrote nothing readable yet keeps at most this many activity lines.
    static constexpr int maximumActivityLines = 200;
    static constexpr int maximumRunsKept = 200;
    static const QStringList &builtInCodeFilePatterns();

    explicit JobRunner(Options options, QObject *parent = nullptr);
    ~JobRunner() override;

    void setApplication(Application application);
    // At quit: from now on the runner acts as if the application were gone.
    void clearApplication();
    bool hasApplication() const { return bool(m_app.jobWithId); }

    // Settings.
    qint64 maxConcurrentRuns() const { return m_maxConcurrentRuns; }
    void setMaxConcurrentRuns(qint64 count);
    bool worktreesEnabled() const { return m_worktreesEnabled; }
    const QStringList &codeFilePatterns() const { return m_codeFilePatterns; }
    qint64 dailyAutomaticLimit() const { return m_dailyAutomaticLimit; }
    void configure(bool worktreesEnabled, const QStringList &codeFilePatterns, qint64 dailyAutomaticLimit);
    std::function<bool()> sandboxIsAvailable;
    // By default: Claude's and Codex's session files under the home folder, looked up on a worker
    // thread and answered from conversationAnswers(); other agents are trusted.
    std::function<bool(const QString &harnessId, const QString &sessionId)> isConversationAvailable;
    // The default check's answers; answerArrived() is the views' cue to ask again.
    JobConversationAnswers &conversationAnswers() const { return *m_conversationAnswers; }

    // Hooks; empty ones are skipped.
    std::function<void(const QUuid &jobId, const JobRun &run)> onRunFinished;
    std::function<void(const Job &job)> onScheduleTurnedOff;
    std::function<void(const Job &job, const JobRun &run)> onRunStarted;
    std::function<void(const Job &job, const JobAction &action, JobRunAutomaticallyTurnOff reason,
                       const std::optional<QUuid> &causeId)>
        onRunAutomaticallyTurnedOff;

    // Stores.
    const JobRunStore &store() const { return m_store; }
    const JobItemStore &itemStore() const { return m_itemStore; }
    const JobMemoryStore &memoryStore() const { return m_memoryStore; }
    const QString &jobsFolder() const { return m_store.rootPath(); }
    // The folder that holds the jobs folder.
    QString profileFolder() const;
    QString runFolder(const QUuid &jobId, const QUuid &runId) const;

    // Published data.
    const QHash<QUuid, QList<JobRun>> &runsByJob() const { return m_runsByJob; }
    const QHash<QUuid, JobItemFiling::ItemsByKey> &itemsByJob() const { return m_itemsByJob; }
    const QHash<QUuid, QList<JobMemoryEntry>> &memoryByJob() const { return m_memoryByJob; }
    const QHash<QUuid, QStringList> &activity() const { return m_activity; }
    const QHash<QUuid, JobCommandProgress> &commandProgress() const { return m_commandProgress; }
    const QList<JobItemWorktree> &leftoverWorktrees() const { return m_leftoverWorktrees; }

    // Lookups: the published maps only, never the disk.
    QList<JobRun> runsForJob(const QUuid &jobId) const;
    QList<JobMemoryEntry> memoryForJob(const QUuid &jobId) const;
    std::optional<JobRun> runWithId(const QUuid &runId) const;
    std::optional<JobItem> itemWithId(const QUuid &jobId, const QUuid &itemId) const;
    std::optional<JobItem> findItem(const QUuid &itemId) const;
    QList<JobItem> itemsForJob(const QUuid &jobId) const;
    QList<JobRun> unfinishedRuns() const;
    bool hasActiveRun(const QUuid &jobId) const;
    QSet<QString> runSessionIds() const;
    QList<JobCommandBuilder::DismissedKey> dismissedKeysForJob(const QUuid &jobId, const QDateTime &now) const;

    // Writes the run and publishes it; false when the file is not on disk (the copy in memory is
    // updated regardless).
    bool saveRun(const JobRun &run);
    // Writes the item and publishes it; false when the file is not on disk.
    bool storeItem(const JobItem &item);
    // Publishes the job's memory as saved by the memory store.
    void publishMemory(const QUuid &jobId, const QList<JobMemoryEntry> &entries);
    QString apiTokenPath() const;

    // The live records.
    const QHash<QUuid, ActiveRun> &activeRuns() const { return m_activeRuns; }
    const QList<QUuid> &queue() const { return m_queue; }
    bool isTailing() const;

    // The job as it is now, when its current definition is confirmed on this computer. Every start
    // calls it. Throws JobStartRefusal.
    Job confirmedJobForStart(const QUuid &jobId) const;

    // Queue and start. None when no run could be made (no application, no project).
    std::optional<JobRun> startRun(const Job &job, JobRunTrigger trigger,
                                   const std::optional<QDateTime> &scheduledFor = std::nullopt,
                                   const std::optional<QString> &input = std::nullopt, bool inputFromAPI = false);
    void startQueuedRuns();
    // The command a run of the job started by hand now would execute, with a new session and run
    // folder each time; nothing is created. Throws JobCommandBuilder::BuildError.
    JobCommand previewRunCommand(const Job &job, const QString &workingDirectory) const;
    void recordSkippedRun(const Job &job, const QDateTime &scheduledFor, const QString &reason);
    void updateSleepAssertion();
    void startTailTimer();

    // Bookkeeping of an ended run.
    void runChanged(const JobRun &run, const QUuid &jobId);
    void finishActionItem(const JobRun &run);
    JobItemFiling::Context filingContext(const std::optional<Job> &job, const JobRun &run) const;
    QStringList runFolders(const JobRun &run) const;

    // The closing calls of items. Their owner sets them once; loadRuns settles the calls the last
    // launch cut off. Null: nothing makes calls (tests of the runner alone).
    void setClosingCalls(JobClosingCalls *calls) { m_closingCalls = calls; }
    JobClosingCalls *closingCalls() const { return m_closingCalls; }

    // Start-up: reads every job's runs, items and memory, settles cut-off closing calls, closes
    // what the last launch left queued, attaches runs whose agent still works and starts looking
    // for leftover worktrees (without waiting for it).
    void loadRuns();
    std::optional<JobCommand> rebuildCommand(const JobRun &run, const Job &job) const;

    // A run whose agent waits after its commands: the agent is queued with the job as it is now.
    // Throws RunAgentError, JobStartRefusal or the command builder's error.
    JobRun runAgent(const QUuid &runId);
    void dismissAgentStep(const QUuid &runId);

    // Stopping and quitting.
    void stopRun(const QUuid &runId, JobRunState reason = JobRunState::stopped);
    // The names of the jobs with a queued or working run, sorted.
    QStringList jobsWithActiveRuns() const;
    // The quit: every run ends stopped without its result being read. Each agent's keeper gets a
    // SIGTERM and kills what is left of its tree a few seconds later, also after this program is
    // gone; item tests are killed at once.
    void stopAllRuns();

    // Housekeeping.
    void markRunSeen(const QUuid &runId);
    void renameActionInItems(const QUuid &jobId, const QString &oldName, const QString &newName);
    // A deleted job: its runs stop, its folder and records go.
    void forgetJob(const QUuid &jobId);
    int deleteRunsFinishedBefore(const QDateTime &cutoff);
    // None when stored; otherwise the sentence that says why not. A memory file that can't be
    // written gives memorySaveFailureText and leaves the published memory as it is on disk.
    std::optional<QString> setMemoryValue(const QString &key, const QString &value, const Job &job);
    std::optional<QString> deleteMemoryValue(const QString &key, const QUuid &jobId);
    std::optional<QString> clearMemory(const QUuid &jobId);
    static inline const QString memorySaveFailureText =
        QStringLiteral("Bramblet couldn't save the memory of this job. The values shown are the ones stored.");
    // The last 20 lines of the agent's error output; none when it wrote nothing.
    std::optional<QString> stderrTail(const JobRun &run) const;

    // Shared item and run decisions.
    void turnOffAutomaticRuns(const QUuid &jobId, const QUuid &actionId, JobRunAutomaticallyTurnOff reason,
                              const std::optional<QUuid> &causeId);
    qint64 totalAutomaticRunsToday(const QDateTime &now) const;
    bool runHasWaitingItem(const JobRun &run) const;
    // No decision kind: the person marked the item done.
    void trackItemDecision(const JobItem &item, std::optional<JobItemDecision::Kind> decision,
                           const QDateTime &now) const;
    static std::optional<QString> normalizedReason(const std::optional<QString> &reason);

    // Steps of action runs in worktrees and of automatic actions (JobRunnerItemSteps.cpp).
    void startAutomaticActions(JobRun &run, const Job &job, const QDateTime &now);
    void recordActionRunOutcome(const JobRun &run);
    void prepareWorktree(const JobItemWorktree &planned, const JobRun &run);
    QCoro::Task<> finishWorktreeRun(JobRun run, JobItemWorktree worktree, Job job, std::optional<qint32> pid);
    // The command of an action or answer run as it was started, for a run adopted after a restart.
    std::optional<JobCommand> rebuildItemRunCommand(const JobRun &run, const Job &job) const;

signals:
    void runsChanged(const QUuid &jobId);
    void itemsChanged(const QUuid &jobId);
    void memoryChanged(const QUuid &jobId);
    void activityChanged(const QUuid &runId);
    void commandProgressChanged(const QUuid &runId);
    void leftoverWorktreesChanged();
    // An active record came or went, or its process did.
    void activeRunsChanged();

private:
    QDateTime now() const;
    JobEnvironment baseEnvironment() const;
    const HarnessRegistry &harnesses() const;
    void setRunsForJob(const QUuid &jobId, QList<JobRun> runs);
    void registerRunWorktrees() const;
    void registerItemWorktrees() const;

public:
    // Execution.
    void executeRun(JobRun run);
    // Ends a run that failed before or instead of its agent; books it like any other end.
    void endRun(JobRun run, const QString &message);
    // The common last step of every other ending: saves, books and serves the queue.
    void finishRun(const JobRun &run, const std::optional<Job> &job);
    void fileResultRows(JobRun &run, const std::optional<Job> &job);
    void applyMemoryWrites(JobRun &run, const Job &job);

private:
    void runJobCommands(JobRun run);
    QCoro::Task<> runCommandsTask(QUuid runId, Job job, QString folder, QString outputFolder, QString shell,
                                  JobEnvironment environment, std::shared_ptr<JobCommandRunner> runner);
    void commandsFinished(const QUuid &runId, const QList<JobCommandResult> &results);
    void finishWithCommandOutcome(JobRun run, JobCommandOutcome outcome, const std::optional<Job> &job);
    // Sets the run's command and session; throws the command builder's error.
    JobCommand buildRunCommand(JobRun &run, const Job &job, bool withCommandOutputs) const;
    // Puts a saved run with its command into the queue, reports its start and serves the queue.
    // `harness` is what analytics name; the run reads `job` as it stands now.
    JobRun enqueueRun(const JobRun &run, const Job &job, const JobCommand &command, const AgentType &harness,
                      JobRunTrigger trigger);
    JobEnvironment jobEnvironment(const QUuid &jobId, const QUuid &runId, const QString &shell, bool isolateGit) const;
    void spawnAgent(JobRun run, ActiveRun active);
    void armTimeLimit(const QUuid &runId, const QDateTime &deadline);
    void pollActiveRuns();
    void tailEvents(const QUuid &runId);
    void failRunOnMissingMcpServer(const QUuid &runId);
    void agentExited(const QUuid &runId, std::optional<int> exitCode);
    // Cancels the record's timers and removes it; the queue and the inhibitor follow.
    std::optional<ActiveRun> takeActiveRun(const QUuid &runId);
    void stopTailWhenIdle();
    void closeInterrupted(JobRun run);
    bool adoptionPasses(const JobRun &run, std::optional<Job> &job) const;

    Options m_options;
    Application m_app;
    JobRunStore m_store;
    JobItemStore m_itemStore;
    JobMemoryStore m_memoryStore;

    qint64 m_maxConcurrentRuns = 2;
    bool m_worktreesEnabled = false;
    QStringList m_codeFilePatterns;
    JobConversationAnswers *m_conversationAnswers = nullptr;
    qint64 m_dailyAutomaticLimit = 50;

    QHash<QUuid, QList<JobRun>> m_runsByJob;
    QHash<QUuid, QStringList> m_activity;
    QHash<QUuid, JobCommandProgress> m_commandProgress;
    QList<JobItemWorktree> m_leftoverWorktrees;
    QHash<QUuid, JobItemFiling::ItemsByKey> m_itemsByJob;
    QHash<QUuid, QList<JobMemoryEntry>> m_memoryByJob;

    QHash<QUuid, ActiveRun> m_activeRuns;
    QSet<QUuid> m_runsReportedFinished;
    QList<QUuid> m_queue;
    QHash<QUuid, std::shared_ptr<JobTestProcess>> m_testProcesses;
    QTimer *m_tailTimer = nullptr;
    bool m_holdsInhibitor = false;
    JobClosingCalls *m_closingCalls = nullptr;
    // ---- Item operations: action runs, decisions and edits, answers, leftover worktrees, worktree
    // runs and item tests (JobRunnerActions.cpp, JobRunnerDecisions.cpp, JobRunnerAnswers.cpp,
    // JobRunnerLeftovers.cpp, JobRunnerItemSteps.cpp, JobRunnerWorktreeItems.cpp) ----
public:
    // What the item operations ask of the application besides `Application`; empty ones answer as
    // an application that is gone would.
    struct ItemApplication {
        // The folder of a project of the job's workspace (or any workspace) by id, "~" expanded
        // and standardised; none when no workspace holds it.
        std::function<std::optional<QString>(const Job &job, const QUuid &projectId)> projectFolder;
        std::function<bool(const QString &sessionId)> hasAgentPaneForSession;
        std::function<bool()> jobsArePaused;
        std::function<void(const JobLogEntry &entry)> appendJobLog;
    };
    void setItemApplication(ItemApplication application);

    // An action's run on an item (or on an input alone). Throws ActionStartError and
    // JobStartRefusal before anything is written; later failures give a failed run.
    JobRun startActionRun(const JobAction &action, const Job &job, const std::optional<JobItem> &item,
                          const JobActionInput &input, const std::optional<QString> &note, bool noteFromAPI,
                          JobRunTrigger trigger);
    // Distinct worktree paths of the job that wait for review: open items', active runs' and
    // leftovers' on the job's branches.
    qint64 worktreesWaitingForReview(const Job &job) const;

    // Decisions and edits. Items the runner doesn't hold are left alone.
    std::optional<QString> approveItem(const QUuid &jobId, const QUuid &itemId, const QDateTime &date);
    void recordDecisionForAction(const JobItem &item, const std::optional<QUuid> &actionId = std::nullopt);
    // Closes an item as dismissed or rejected (`kind`), with the reason, counted for the action that
    // filed it, its question's worktree released. Throws ItemChangeError while an action or a closing
    // call runs on it; gives the closed item, or none when it is gone or dismissed already.
    std::optional<JobItem> dismissItem(const QUuid &jobId, const QUuid &itemId, JobItemDecision::Kind kind,
                                       const std::optional<QString> &reason, const QDateTime &date);
    // Throws ItemChangeError while an action or a closing call runs on the item.
    static void checkItemMayChange(const JobItem &item);
    // The item as dismissItem closes it, nothing stored; the same refusals, none when dismissed already.
    static std::optional<JobItem> dismissedItem(const JobItem &current, JobItemDecision::Kind kind,
                                                const std::optional<QString> &reason, const QDateTime &date);
    std::optional<JobItem> reopenItem(const QUuid &jobId, const QUuid &itemId, const QDateTime &date);
    std::optional<JobItem> applyPendingUpdate(const QUuid &jobId, const QUuid &itemId, const QDateTime &date);
    void setEditedText(const std::optional<QString> &text, const QUuid &jobId, const QUuid &itemId);
    void snoozeItem(const QUuid &jobId, const QUuid &itemId, const std::optional<QDateTime> &until);
    void markItemsSeen(const QList<QUuid> &itemIds, const QDateTime &date);
    // Removes a just-closed question's worktree; releases run one after another.
    QFuture<void> releaseQuestionWorktree(const JobItem &item);

    // Answers to question items.
    std::pair<std::optional<AnswerTarget>, std::optional<AnswerError>> answerTarget(const JobItem &item,
                                                                                    const Job &job) const;
    // Throws AnswerError or JobStartRefusal before anything is stored; afterwards a failure gives a
    // failed run.
    QCoro::Task<JobRun> answerQuestion(JobItem item, QString answer, Job job);

    // Leftover worktrees.
    QFuture<void> refreshLeftoverWorktrees(const QStringList &folders = {});
    QSet<QString> worktreePathsInUse() const;
    // Throws JobWorktreeError.
    QCoro::Task<> removeLeftoverWorktree(JobItemWorktree worktree);

    // Worktree items and their tests.
    // The worktree the holding item held before, and whether that item was open.
    std::optional<std::pair<JobItemWorktree, bool>> recordWorktreeOutcome(JobRun run,
                                                                          std::optional<JobItemWorktree> inspected,
                                                                          bool removedUnchanged, const Job &job);
    void killItemTests(const QUuid &itemId);
    std::optional<JobItem> markCodeFilesReviewed(const QUuid &jobId, const QUuid &itemId, const std::optional<Job> &job,
                                                 const QDateTime &date);
    // The tests that wait for the item's code files to be reviewed (the command and the action run
    // they belong to); none when the item's action has no test command or nothing waits.
    std::optional<std::pair<QString, JobRun>> reviewedFilesTests(const JobItem &item, const Job &job) const;
    // Records the review of the item's code files and starts nothing, so it needs no confirmation.
    // None when the item has no unreviewed code files.
    std::optional<JobItem> recordCodeFilesReviewed(const QUuid &jobId, const QUuid &itemId, const QDateTime &date);
    // Starts the tests that waited for the review, for a job confirmed on this computer (throws
    // JobStartRefusal otherwise). False when the files are not reviewed or no tests wait.
    bool startReviewedFilesTests(const QUuid &jobId, const QUuid &itemId);
    // Throws ItemChangeError.
    QCoro::Task<std::optional<QString>> markWorktreeReviewed(QUuid jobId, QUuid itemId, QDateTime date);
    // Throws ItemChangeError or JobWorktreeError.
    QCoro::Task<std::optional<QString>> rejectWorktreeItem(QUuid jobId, QUuid itemId, bool deleteBranch,
                                                           std::optional<QString> reason, QDateTime date);
    bool itemTestsAreRunning(const QUuid &itemId) const { return m_testProcesses.contains(itemId); }

private:
    std::optional<QString> actionProjectFolder(const Job &job, const JobAction &action) const;
    JobRun failPreparedRun(JobRun run, const QUuid &jobId, const QString &message);
    std::optional<JobCommandBuilder::WorktreeSandbox> worktreeSandbox(const JobItemWorktree &worktree,
                                                                      const JobAction &action) const;
    QCoro::Task<> findLeftoverWorktrees(QStringList folders);
    void executeActionRun(const QUuid &runId, const std::optional<JobItemWorktree> &made, const QString &error);
    void startItemTests(const JobItem &item, const QString &command, const QUuid &runId, qint64 timeoutMinutes);
    QCoro::Task<> runItemTests(QString command, JobItemWorktree worktree, qint64 timeoutMinutes, QUuid itemId,
                               QUuid jobId, QUuid runId, std::shared_ptr<JobTestProcess> process);
    std::optional<JobItem> attachWorktreeToDiffItem(const JobItemWorktree &worktree, const QStringList &codeFiles,
                                                    const JobRun &run);
    void releaseAnsweredItemWorktree(const JobRun &run, const std::optional<QUuid> &holderId);
    void keepWorktreeForQuestion(JobRun run, JobItemWorktree worktree, const Job &job);
    // Starts the tests of the item now holding a run's worktree; the state they are in afterwards.
    JobWorktreeTests startOutcomeTests(const QUuid &itemId, const JobRun &run, const QUuid &jobId);

    ItemApplication m_itemApp;
    std::unique_ptr<JobLeftover::SerialTasks> m_leftoverRefresh = std::make_unique<JobLeftover::SerialTasks>();
    std::unique_ptr<JobLeftover::SerialTasks> m_worktreeRelease = std::make_unique<JobLeftover::SerialTasks>();
};

} // namespace bramblet
