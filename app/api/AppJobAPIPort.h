/*
 * Declares the JobAPIPort that the API server hands to the job routes. It keeps no job data, only
 * a function that yields the operations, and each forwarded call goes through that function by way
 * of ops(). isReady() is the gate for those calls: a caller asks it first and uses the rest only
 * when it says true.
 */
#pragma once

// The job routes' port over the running application: the job operations (jobs, confirmations,
// pause, jobs log, blockers) and their runner (runs, items, memory). The operations are looked up
// on every call, so the routes answer as without state until the shell has made them.

#include "api/JobAPIPort.h"

#include <functional>

namespace bramblet {

// A forward declaration is enough, since the class appears here only as a pointer and a reference.
class JobOperations;

class AppJobAPIPort : public JobAPIPort {
public:
    // The function may return null for as long as the operations do not exist, and may itself be
    // empty; isReady() is then false.
    explicit AppJobAPIPort(std::function<JobOperations *()> operations);

    bool isReady() const override;

    QList<Job> allJobs() const override;
    std::optional<Job> jobWithId(const QUuid &jobId) const override;
    std::optional<Project> jobProject(const Job &job) const override;
    std::optional<Project> projectInJobWorkspace(const QUuid &projectId, const Job &job) const override;
    std::optional<Job> addJob(const Job &job) override;
    void updateJob(const Job &job) override;
    void deleteJob(const Job &job) override;
    bool runsOnThisComputer(const Job &job) const override;
    ScheduleGate scheduleGate(const Job &job) const override;
    AutomaticGate automaticGate(const JobAction &action, const Job &job) const override;
    JobApprovalStatus approvalStatus(const Job &job) override;
    bool isPaused() const override;
    void appendLog(const JobLogEntry &entry) override;
    JobActionRecord actionRecord(const QUuid &jobId, const QUuid &actionId) const override;
    QList<JobMemoryEntry> memoryForJob(const QUuid &jobId) const override;
    QString jobsFolder() const override;
    // The first call can come back empty although a PATH exists: it starts the read, and a later
    // call gets the result.
    std::optional<QString> loginPath() override;
    QString claudeConfigPath() const override;

    QList<JobRun> runsForJob(const QUuid &jobId) const override;
    std::optional<JobRun> runWithId(const QUuid &runId) const override;
    bool hasActiveRun(const QUuid &jobId) const override;
    QStringList activity(const QUuid &runId) const override;
    // Empty when the runner holds no progress for this run.
    std::optional<JobCommandProgress> commandProgress(const QUuid &runId) const override;
    void stopRun(const QUuid &runId, JobRunState finalState) override;
    std::optional<JobRun> startRun(const Job &job, JobRunTrigger trigger, const std::optional<QString> &input,
                                   bool inputFromAPI) override;
    // A refused or failed start comes back as ActionStartFailure with a kind and a text.
    std::variant<JobRun, ActionStartFailure> startActionRun(const JobAction &action, const Job &job,
                                                            const JobItem &item, const JobActionInput &input,
                                                            const std::optional<QString> &note, bool noteFromAPI,
                                                            JobRunTrigger trigger) override;

    QList<JobItem> itemsOfJob(const QUuid &jobId) const override;
    std::optional<JobItem> findItem(const QUuid &itemId) const override;
    void storeItem(const JobItem &item) override;
    void trackItemDecision(const JobItem &before, JobItemDecision::Kind kind, const QDateTime &date) override;
    void recordDecisionForAction(const JobItem &item) override;

private:
    // Gives a changeable reference from a const method, because the operations belong to the
    // application and are no part of this object's own state.
    JobOperations &ops() const;

    // Called anew each time and its result never stored, so operations that are made or replaced
    // later are picked up.
    std::function<JobOperations *()> m_operations;
};

} // namespace bramblet
