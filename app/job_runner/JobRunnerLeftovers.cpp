// The runner's list of leftover job worktrees: refreshed one look after another from what runs,
// items and worktree actions point at, and the removal of one entry the user asked for.

#include "job_runner/JobRunner.h"

#include "job_runner/JobWorktreeChecks.h"
#include "job_runner/JobWorktreeError.h"
#include "job_runner/JobWorktreeGit.h"

#include <QPointer>

#include <qcoro/qcorofuture.h>

namespace bramblet {

// Gathers, over all jobs, the folders that runs, items and worktree actions name, and turns them
// into m_leftoverWorktrees. A refresh is queued, waits for the search and then replaces the list;
// a removal checks the entry against the list and the paths in use, waits for the deletion and
// drops the entry. Both signal leftoverWorktreesChanged, and both hold the runner through a
// QPointer, since it can be destroyed during a wait.
QSet<QString> JobRunner::worktreePathsInUse() const
{
    QList<JobItem> items;
    for (const JobItemFiling::ItemsByKey &byKey : m_itemsByJob) {
        items.append(byKey.values());
    }
    QList<JobRun> runs;
    for (const QList<JobRun> &list : m_runsByJob) {
        runs.append(list);
    }
    return JobLeftover::worktreePathsInUse(items, runs);
}

QFuture<void> JobRunner::refreshLeftoverWorktrees(const QStringList &folders)
{
    QPointer<JobRunner> self(this);
    return m_leftoverRefresh->enqueue([self, folders]() -> QCoro::Task<> {
        if (self) {
            co_await self->findLeftoverWorktrees(folders);
        }
    });
}

QCoro::Task<> JobRunner::findLeftoverWorktrees(QStringList folders)
{
    JobLeftover::Sources sources;
    sources.folders = folders;
    for (const QList<JobRun> &runs : std::as_const(m_runsByJob)) {
        sources.runs.append(runs);
    }
    for (const JobItemFiling::ItemsByKey &items : std::as_const(m_itemsByJob)) {
        sources.items.append(items.values());
    }
    if (hasApplication() && m_app.allJobs) {
        for (const Job &job : m_app.allJobs()) {
            for (const JobAction &action : job.actions) {
                if (action.usesWorktree) {
                    if (const std::optional<QString> folder = actionProjectFolder(job, action)) {
                        sources.actionFolders.append(*folder);
                    }
                }
            }
        }
    }
    QPointer<JobRunner> self(this);
    // The callback collects the paths in use afresh at each call, so a run added since the sources
    // were gathered counts too. With the runner gone it yields an empty set, and the result is
    // dropped below.
    const QList<JobItemWorktree> found = co_await JobLeftover::findLeftoverWorktrees(
        sources, [self] { return self ? self->worktreePathsInUse() : QSet<QString>(); });
    if (!self) {
        co_return;
    }
    m_leftoverWorktrees = found;
    emit leftoverWorktreesChanged();
}

QCoro::Task<> JobRunner::removeLeftoverWorktree(JobItemWorktree worktree)
{
    const bool listed = m_leftoverWorktrees.contains(worktree);
    if (!listed || worktreePathsInUse().contains(JobWorktree::canonicalPath(worktree.path))) {
        throw JobWorktreeError(QStringLiteral("An item or a run uses this worktree now"));
    }
    QPointer<JobRunner> self(this);
    co_await JobWorktree::remove(worktree, false);
    if (!self) {
        co_return;
    }
    // Matches by path because a refresh may have replaced the list during the wait. If the removal
    // throws, this is not reached and the entry stays.
    m_leftoverWorktrees.removeIf([&](const JobItemWorktree &entry) { return entry.path == worktree.path; });
    emit leftoverWorktreesChanged();
}

} // namespace bramblet
