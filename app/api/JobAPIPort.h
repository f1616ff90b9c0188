#pragma once

// What the job routes need of the running application: the jobs of every workspace and the
// operations that add, change and delete them, the job runner's runs, items and memory, the
// confirmations, the pause switch and the jobs log. The shell fills it from the application state,
// the job operations and the runner; tests fill it with plain lists. Every call runs on the GUI
// thread and reads the current state: nothing is cached between requests.

#include "jobs/JobActionInput.h"
#include "jobs/JobApproval.h"
#include "jobs/JobItem.h"
#include "jobs/JobLog.h"
#include "jobs/JobMemoryStore.h"
#include "jobs/JobRun.h"
#include "jobs/JobState.h"
#include "model/Job.h"
#include "model/Project.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <variant>

namespace bramblet {

class JobAPIPort {
public:
    // What keeps a job's schedule from being turned on.
    struct ScheduleGate {
        enum class State { ready, manual, needsTest, acceptDenials };
        enum class Reason { noTest, testFailed, testStopped, changedSinceTest, folderMissing };
        State state = State::ready;
        Reason reason = Reason::noTest; // needsTest
        qint64 deniedTools = 0;         // acceptDenials
    };

    // Whether an action may be set to run automatically, and why not.
    struct AutomaticGate {
        bool ready = true;
        std::optional<QString> message;
    };

    // Why the runner did not start an action run, with the text it gives.
    struct ActionStartFailure {
        enum class Kind {
            notRunAction,
            unknownAction,
            actionNotOnItem,
            itemClosed,
            worktree,
            itemRunning,
            noteTooLong,
            notConfirmed, // the runner's own check of the confirmation
            other
        };
        Kind kind = Kind::other;
        QString text;
    };

    virtual ~JobAPIPort() = default;

    // False while the application has no jobs to offer yet: the routes answer as without state.
    virtual bool isReady() const { return true; }

    // Jobs of every workspace, workspaces in order, each workspace's jobs in order.
    virtual QList<Job> allJobs() const = 0;
    virtual std::optional<Job> jobWithId(const QUuid &jobId) const = 0;
    // The job's folder in its workspace; none when the workspace or the folder is gone.
    virtual std::optional<Project> jobProject(const Job &job) const = 0;
    // The folder with that id, in the job's workspace first, then in any workspace.
    virtual std::optional<Project> projectInJobWorkspace(const QUuid &projectId, const Job &job) const = 0;
    // Adds the job for the API; none when no workspace has its workspaceId.
    virtual std::optional<Job> addJob(const Job &job) = 0;
    // Saves the changed job for the API; never confirms it.
    virtual void updateJob(const Job &job) = 0;
    // Stops nothing itself: the caller stops the job's active runs first.
    virtual void deleteJob(const Job &job) = 0;
    // Whether the job's schedule runs on this computer.
    virtual bool runsOnThisComputer(const Job &job) const = 0;
    virtual ScheduleGate scheduleGate(const Job &job) const = 0;
    virtual AutomaticGate automaticGate(const JobAction &action, const Job &job) const = 0;
    // The confirmation state of the job's current definition on this computer.
    virtual JobApprovalStatus approvalStatus(const Job &job) = 0;
    virtual bool isPaused() const = 0;
    // Appends to the jobs log and tells the log's views to read it again.
    virtual void appendLog(const JobLogEntry &entry) = 0;
    virtual JobActionRecord actionRecord(const QUuid &jobId, const QUuid &actionId) const = 0;
    virtual QList<JobMemoryEntry> memoryForJob(const QUuid &jobId) const = 0;
    // The folder that holds one folder per job with its runs ({jobs}/{jobId}/runs/{runId}).
    virtual QString jobsFolder() const = 0;
    // The PATH of the user's login shell once read; none before (a read may be started).
    virtual std::optional<QString> loginPath() = 0;
    // ~/.claude.json, where the user's MCP servers are defined.
    virtual QString claudeConfigPath() const = 0;

    // Runs, newest first.
    virtual QList<JobRun> runsForJob(const QUuid &jobId) const = 0;
    virtual std::optional<JobRun> runWithId(const QUuid &runId) const = 0;
    virtual bool hasActiveRun(const QUuid &jobId) const = 0;
    // The readable lines of an active run so far.
    virtual QStringList activity(const QUuid &runId) const = 0;
    virtual std::optional<JobCommandProgress> commandProgress(const QUuid &runId) const = 0;
    virtual void stopRun(const QUuid &runId, JobRunState finalState) = 0;
    // None when the job's folder is no longer in its workspace; throws an Error with the sentence
    // to show when the runner refuses the start.
    virtual std::optional<JobRun> startRun(const Job &job, JobRunTrigger trigger, const std::optional<QString> &input,
                                           bool inputFromAPI) = 0;
    virtual std::variant<JobRun, ActionStartFailure> startActionRun(const JobAction &action, const Job &job,
                                                                    const JobItem &item, const JobActionInput &input,
                                                                    const std::optional<QString> &note,
                                                                    bool noteFromAPI, JobRunTrigger trigger) = 0;

    // Items as the runner holds them.
    virtual QList<JobItem> itemsOfJob(const QUuid &jobId) const = 0;
    virtual std::optional<JobItem> findItem(const QUuid &itemId) const = 0;
    virtual void storeItem(const JobItem &item) = 0;
    virtual void trackItemDecision(const JobItem &before, JobItemDecision::Kind kind, const QDateTime &date) = 0;
    // Counts the item's decision for the action whose run filed it.
    virtual void recordDecisionForAction(const JobItem &item) = 0;
};

} // namespace bramblet
