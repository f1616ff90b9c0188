#pragma once

// The jobs as the application state sees them: the one job runner, the application's job
// operations, the items' closing calls and the scheduler, built over the state once it exists. The state loads the runs
// at the end of its first load, copies the job settings in, starts the scheduler and, at quit, stops every run; the
// shell builds this port and connects it to the state.

#include "state/StateNeighbours.h"

#include <memory>
#include <optional>

namespace bramblet {

class AppState;
class JobClosingCalls;
class JobIdleInhibitor;
class JobOperations;
class JobRunner;
class JobScheduler;

class LiveJobs : public JobPort {
public:
    struct Options {
        // Null: logind's idle lock.
        std::shared_ptr<JobIdleInhibitor> inhibitor;
        // Under the test harness the queue is never served.
        std::optional<bool> isRunningUnderTests;
    };

    explicit LiveJobs(Options options = {});
    ~LiveJobs() override;

    // Builds the runner, the operations, the closing calls and the scheduler over the state's jobs
    // folder.
    void connect(AppState &state);
    JobRunner *runner() const { return m_runner.get(); }
    JobOperations *operations() const { return m_operations.get(); }
    JobClosingCalls *closingCalls() const { return m_closingCalls.get(); }
    JobScheduler *scheduler() const { return m_scheduler.get(); }

    qint64 maxConcurrentRuns() const override;
    void setMaxConcurrentRuns(qint64 count) override;
    void startQueuedRuns() override;
    void configure(bool worktreesEnabled, const QStringList &codeFilePatterns, qint64 dailyAutomaticLimit) override;
    void installHandlers(JobRunnerHandlers handlers) override;
    void loadRuns() override;
    void reapproveAfterUpdate() override;
    void logChangesSinceLastSeen() override;
    bool hasJob(const QUuid &jobId) const override;
    bool hasRun(const QUuid &runId) const override;
    void startScheduler() override;
    void stopAllRuns() override;
    void snoozeItem(const QUuid &jobId, const QUuid &itemId, const QDateTime &until) override;

private:
    JobScheduler &ensureScheduler();

    Options m_options;
    std::unique_ptr<JobRunner> m_runner;
    std::unique_ptr<JobOperations> m_operations;
    std::unique_ptr<JobClosingCalls> m_closingCalls;
    std::unique_ptr<JobScheduler> m_scheduler;
};

} // namespace bramblet
