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
        if (!operations) {
            return;
        }
        m_connections.append(QObject::connect(operations, &JobOperations::changed, [this] {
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
        for (const QMetaObject::Connection &connection : std::as_const(m_connections)) {
            QObject::disconnect(connection);
        }
    }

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

    QCoro::Task<> refreshLeftoverWorktrees() override
    {
        if (m_operations) {
            co_await m_operations->runner().refreshLeftoverWorktrees({});
        }
    }

    QCoro::Task<> removeLeftoverWorktree(LeftoverWorktree worktree) override
    {
        if (!m_operations) {
            co_return;
        }
        for (const JobItemWorktree &found : m_operations->runner().leftoverWorktrees()) {
            if (found.path == worktree.path) {
                co_await m_operations->runner().removeLeftoverWorktree(found);
                co_return;
            }
        }
        // Gone meanwhile: the runner says why it would refuse.
        JobItemWorktree gone;
        gone.path = worktree.path;
        gone.branch = worktree.branch;
        co_await m_operations->runner().removeLeftoverWorktree(gone);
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
        co_return co_await QtConcurrent::run([store] { return store.diskUsage(); });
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
    QPointer<JobOperations> m_operations;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace

std::shared_ptr<JobsSettingsPort> makeLiveJobsSettings(JobOperations *operations)
{
    return std::make_shared<LiveJobsSettings>(operations);
}

} // namespace bramblet
