/*
 * Passes the settings window's job calls on to the job operations and their runner, and turns
 * signals from both into the port's two callbacks. Queries and pausing answer at once, while
 * refreshing, removing and measuring are coroutines that the caller awaits. What the calls share
 * is one guarded pointer to the operations, tested before use, so a null or destroyed object
 * yields empty results.
 */
#include "settings/LiveJobsSettings.h"

#include "job_runner/JobOperations.h"
#include "job_runner/JobRunner.h"
#include "jobs/JobRunStore.h"
#include "settings/LeftoverWorktrees.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace bramblet {

namespace {

class LiveJobsSettings : public JobsSettingsPort {
public:
    explicit LiveJobsSettings(JobOperations *operations)
        : m_operations(operations)
    {
        // With no operations there is nothing to connect to; the port still works and answers with
        // its empty defaults.
        if (!operations) {
            return;
        }
        // The callback is tested when the signal arrives, not here, so the window may set or clear
        // it at any time after construction.
        m_connections.append(QObject::connect(operations, &JobOperations::changed, &m_context, [this] {
            if (onJobsChange) {
                onJobsChange();
            }
        }));
        m_connections.append(QObject::connect(&operations->runner(), &JobRunner::leftoverWorktreesChanged, [this] {
            if (onChange) {
                onChange();
            }
        }));
    }
    ~LiveJobsSettings() override
    {
        // The runner's connection has no receiver object that would end it, and its lambda holds
        // `this`. Without this loop a later signal would call into a destroyed port.
        for (const QMetaObject::Connection &connection : std::as_const(m_connections)) {
            QObject::disconnect(connection);
        }
    }

    // Hands out path and branch only; removeLeftoverWorktree() finds the runner's full record
    // again by path.
    QList<LeftoverWorktree> leftoverWorktrees() const override
    {
        QList<LeftoverWorktree> list;
        if (m_operations) {
            for (const JobItemWorktree &worktree : m_operations->runner().leftoverWorktrees()) {
                list.append({worktree.path, worktree.branch});
            }
        }
        return list;
    }

    // Nothing with a destructor is a temporary of an awaited expression: g++ 12 destroys such a
    // temporary twice (the runner's leftover search says the same).
    QCoro::Task<> refreshLeftoverWorktrees() override
    {
        if (!m_operations) {
            co_return;
        }
        const QStringList everyFolder;
        const QFuture<void> refresh = m_operations->runner().refreshLeftoverWorktrees(everyFolder);
        co_await refresh;
    }

    // Taken by value so the coroutine frame owns the worktree even if the caller's row is rebuilt
    // while the removal is suspended.
    QCoro::Task<> removeLeftoverWorktree(LeftoverWorktree worktree) override
    {
        if (!m_operations) {
            co_return;
        }
        // The worktree as the runner lists it now; one gone meanwhile is refused by the runner
        // with its reason.
        JobItemWorktree target;
        target.path = worktree.path;
        target.branch = worktree.branch;
        for (const JobItemWorktree &found : m_operations->runner().leftoverWorktrees()) {
            if (found.path == worktree.path) {
                target = found;
                break;
            }
        }
        // An exception from the runner's task is rethrown by the co_await and so reaches whoever
        // awaits this one.
        QCoro::Task<> removal = m_operations->runner().removeLeftoverWorktree(target);
        co_await std::move(removal);
    }

    bool isPaused() const override { return m_operations && m_operations->isPaused(); }
    std::optional<QString> pauseFailure() const override
    {
        return m_operations ? m_operations->jobPauseFailure() : std::nullopt;
    }
    void setPaused(bool paused) override
    {
        if (!m_operations) {
            return;
        }
        if (paused) {
            m_operations->pauseJobs();
        } else {
            m_operations->resumeJobs(QDateTime::currentDateTimeUtc());
        }
    }

    QCoro::Task<qint64> measureDiskUsage() override
    {
        if (!m_operations) {
            co_return 0;
        }
        // A copy of the store: the measurement reads only its folder.
        const JobRunStore store = m_operations->runner().store();
        // The lambda owns its copy of the store and m_operations is not touched after the await,
        // so the operations may be destroyed while the pool thread is still measuring.
        const auto measure = [store] { return store.diskUsage(); };
        const QFuture<qint64> measured = QtConcurrent::run(measure);
        const qint64 bytes = co_await measured;
        co_return bytes;
    }

    int deleteRunsFinishedBefore(const QDateTime &cutoff) override
    {
        return m_operations ? m_operations->runner().deleteRunsFinishedBefore(cutoff) : 0;
    }
    QList<Job> allJobs() const override { return m_operations ? m_operations->allJobs() : QList<Job>(); }
    bool runsOnThisComputer(const Job &job) const override
    {
        return m_operations && m_operations->runsOnThisComputer(job);
    }

private:
    // Becomes null by itself when the operations are destroyed. The runner is reached through it
    // each time rather than kept in a pointer of its own.
    QPointer<JobOperations> m_operations;
    // The receiver of the connections: they end with this port and run on its (the GUI) thread.
    QObject m_context;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace

std::shared_ptr<JobsSettingsPort> makeLiveJobsSettings(JobOperations *operations)
{
    return std::make_shared<LiveJobsSettings>(operations);
}

} // namespace bramblet
