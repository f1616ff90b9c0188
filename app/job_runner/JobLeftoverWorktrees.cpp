/*
 * Finds job worktrees that the given items and runs no longer hold, and queues asynchronous work
 * so that such searches don't overlap. A search gathers checkout folders from its sources, asks
 * the lister about each distinct one, and then asks the caller which paths are in use. What is
 * left is reduced to one record per path, exchanged for a run's own record where path and branch
 * match, registered and sorted. The queue remembers just the future of its newest piece, and a new
 * piece waits for that one before it starts.
 */
#include "job_runner/JobLeftoverWorktrees.h"

#include "job_runner/JobWorktreeChecks.h"
#include "job_runner/JobWorktreeGit.h"

#include <QFileInfo>
#include <QPromise>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <memory>

namespace bramblet::JobLeftover {

QSet<QString> worktreePathsInUse(const QList<JobItem> &items, const QList<JobRun> &runs)
{
    QSet<QString> paths;
    for (const JobItem &item : items) {
        if (!item.worktree || item.status == JobItemStatus::dismissed)
            continue;
        // A question gives up its worktree once it is done; an item of another type keeps it until
        // it is dismissed.
        if (item.type == JobItemType::question && item.status == JobItemStatus::done)
            continue;
        paths.insert(JobWorktree::canonicalPath(item.worktree->path));
    }
    for (const JobRun &run : runs)
        if (run.worktree && (run.state == JobRunState::queued || run.state == JobRunState::running))
            paths.insert(JobWorktree::canonicalPath(run.worktree->path));
    return paths;
}

QCoro::Task<QList<JobItemWorktree>> findLeftoverWorktrees(Sources sources, std::function<QSet<QString>()> pathsInUse,
                                                          WorktreeLister lister)
{
    if (!lister)
        lister = [](QString checkout) { return JobWorktree::jobWorktrees(std::move(checkout)); };

    // A run's record without a git directory neither adds its checkout to the folders nor replaces
    // a listed record further down.
    QList<JobItemWorktree> recorded;
    for (const JobRun &run : sources.runs)
        if (run.worktree && !run.worktree->gitDirectory.isEmpty())
            recorded.append(*run.worktree);

    QStringList folders = sources.folders;
    for (const JobItemWorktree &worktree : recorded)
        folders.append(worktree.checkout);
    for (const JobItem &item : sources.items)
        if (item.worktree)
            folders.append(item.worktree->checkout);
    folders.append(sources.actionFolders);

    // Keyed by canonical path, so a folder and a symbolic link to it lead to one question. A
    // folder that doesn't exist has an empty canonical path and is keyed by its spelling instead.
    QSet<QString> asked;
    QList<JobItemWorktree> found;
    for (const QString &folder : std::as_const(folders)) {
        if (folder.isEmpty())
            continue;
        const QString real = QFileInfo(folder).canonicalFilePath();
        const QString key = real.isEmpty() ? folder : real;
        if (asked.contains(key))
            continue;
        asked.insert(key);
        if (const std::optional<QList<JobItemWorktree>> listed = co_await lister(folder))
            found.append(*listed);
    }

    // No wait follows, so this coroutine isn't suspended between reading the paths in use and
    // returning the list.
    const QSet<QString> inUse = pathsInUse ? pathsInUse() : QSet<QString>();
    QList<JobItemWorktree> taken;
    QSet<QString> takenPaths;
    for (const JobItemWorktree &record : std::as_const(found)) {
        if (inUse.contains(record.path) || takenPaths.contains(record.path))
            continue;
        takenPaths.insert(record.path);
        // Searched from the back: when several runs recorded the same path and branch, the last
        // one in the list wins. The branch has to match too, because a path can be used again for
        // a different worktree.
        const auto made = std::find_if(recorded.crbegin(), recorded.crend(), [&](const JobItemWorktree &run) {
            return JobWorktree::canonicalPath(run.path) == record.path && run.branch == record.branch;
        });
        taken.append(made != recorded.crend() ? *made : record);
    }

    QList<JobItemWorktree> known;
    for (const JobItemWorktree &record : std::as_const(taken))
        if (!record.gitDirectory.isEmpty())
            known.append(record);
    if (!known.isEmpty())
        JobWorktree::registerKnownWorktrees(known, false);

    std::stable_sort(taken.begin(), taken.end(),
                     [](const JobItemWorktree &a, const JobItemWorktree &b) { return a.path < b.path; });
    co_return taken;
}

QFuture<void> SerialTasks::enqueue(std::function<QCoro::Task<>()> work)
{
    // Shared with the coroutine, which finishes the promise after this function has returned.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    const QFuture<void> previous = m_last;
    m_last = promise->future();
    // Everything is a parameter, not a capture: a coroutine's frame keeps its parameters, while
    // captures would be gone with the lambda at the end of this function.
    auto chained = [](QFuture<void> previous, std::function<QCoro::Task<>()> work,
                      std::shared_ptr<QPromise<void>> promise) -> QCoro::Task<> {
        // The first piece finds a default-made future, which isn't valid, and starts without
        // waiting.
        if (previous.isValid() && !previous.isFinished())
            co_await previous;
        co_await work();
        promise->finish();
    };
    // Started at once; it lives on until its work is done.
    chained(previous, std::move(work), promise);
    return m_last;
}

} // namespace bramblet::JobLeftover
