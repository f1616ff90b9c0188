#pragma once

// Job worktrees that no item or run points at any more: a run was working when the program quit,
// a Reject found the worktree moved, a later run gave the item a new worktree, a removal failed.
// Each repository that runs, items or worktree actions point at is asked once (git's worktree
// list, job branches with the marker only); a worktree an open item or an active run holds is in
// use; a leftover a recorded run made keeps that run's record (its changed files and tests).
// Refreshes run one after another in the order asked.

#include "jobs/JobItem.h"
#include "jobs/JobItemWorktree.h"
#include "jobs/JobRun.h"

#include <QFuture>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bramblet::JobLeftover {

// Canonical paths (JobWorktree::canonicalPath) held by an item that is not dismissed and not a closed question, or by a
// run that is queued or running.
QSet<QString> worktreePathsInUse(const QList<JobItem> &items, const QList<JobRun> &runs);

// What one look gathers before git runs.
struct Sources {
    QStringList folders;       // asked for besides the known ones
    QList<JobRun> runs;        // every run of every job
    QList<JobItem> items;      // every item of every job
    QStringList actionFolders; // the project folders of worktree actions, "~" expanded and standardised
};
using WorktreeLister = std::function<QCoro::Task<std::optional<QList<JobItemWorktree>>>(QString checkout)>;

// The leftover worktrees, sorted by path. `pathsInUse` is asked once git has answered, so runs
// and items that changed meanwhile count. Found records that git made are registered as known
// job worktrees.
QCoro::Task<QList<JobItemWorktree>> findLeftoverWorktrees(Sources sources, std::function<QSet<QString>()> pathsInUse,
                                                          WorktreeLister lister = {});

// Runs asynchronous work one piece after another, in the order it was given. The future
// finishes when that piece has.
class SerialTasks {
public:
    QFuture<void> enqueue(std::function<QCoro::Task<>()> work);

private:
    QFuture<void> m_last;
};

} // namespace bramblet::JobLeftover
