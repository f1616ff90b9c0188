// Closing a diff item that holds a worktree: Mark Reviewed keeps the worktree and its branch for
// the user to merge, once the worktree is still what Bramblet committed; Reject removes it when
// git lists it where the item left it, and otherwise leaves it alone and says so.

#include "job_runner/JobRunner.h"

#include "job_runner/JobRunnerErrors.h"
#include "job_runner/JobWorktreeChecks.h"
#include "job_runner/JobWorktreeError.h"

#include <QPointer>

#include <qcoro/qcorofuture.h>

namespace bramblet {

// Returns the branch to merge, or nullopt when there is no such diff item with a worktree. The
// parameters are taken by value because the coroutine outlives the call that starts it.
QCoro::Task<std::optional<QString>> JobRunner::markWorktreeReviewed(QUuid jobId, QUuid itemId, QDateTime date)
{
    const std::optional<JobItem> item = itemWithId(jobId, itemId);
    if (!item || item->type != JobItemType::diff || !item->worktree) {
        co_return std::nullopt;
    }
    // Throws while an action or the tests may still change the worktree. It is asked before the
    // wait and again after it, since either can start in between.
    const auto refuse = [this](const JobItem &current) {
        if (current.status == JobItemStatus::running) {
            throw ItemChangeError::running();
        }
        if (m_testProcesses.contains(current.id)) {
            throw ItemChangeError::testsRunning();
        }
    };
    refuse(*item);
    QPointer<JobRunner> self(this);
    const QStringList changes = co_await JobWorktree::checkHead(*item->worktree);
    // The runner may have been destroyed during the wait, so no member may be touched before this
    // check.
    if (!self) {
        co_return std::nullopt;
    }
    if (!changes.isEmpty()) {
        throw ItemChangeError::changedSinceRun(changes);
    }
    // Read again, because the copy from before the wait may be out of date and storing it would
    // undo newer changes.
    std::optional<JobItem> current = itemWithId(jobId, itemId);
    if (!current) {
        co_return std::nullopt;
    }
    refuse(*current);
    current->status = JobItemStatus::done;
    current->decision = JobItemDecision{JobItemDecision::Kind::approvedUnchanged, date};
    current->snoozedUntil.reset();
    current->updatedAt = date;
    storeItem(*current);
    recordDecisionForAction(*current);
    std::optional<QString> branch;
    if (current->worktree) {
        branch = current->worktree->branch;
    }
    co_return branch;
}

// Removes the worktree first and dismisses the item only then, so a removal that fails leaves the
// item open.
QCoro::Task<std::optional<QString>> JobRunner::rejectWorktreeItem(QUuid jobId, QUuid itemId, bool deleteBranch,
                                                                  std::optional<QString> reason, QDateTime date)
{
    const std::optional<JobItem> item = itemWithId(jobId, itemId);
    if (!item || item->type != JobItemType::diff) {
        co_return std::nullopt;
    }
    if (item->status == JobItemStatus::running) {
        throw ItemChangeError::running();
    }
    QPointer<JobRunner> self(this);
    std::optional<QString> note;
    if (item->worktree) {
        // The tests work inside the worktree, so they are stopped before it is removed.
        killItemTests(itemId);
        // Only branches under "job/" can be deleted: "job/fix" goes if the caller asks for it,
        // "main" stays.
        const bool branchGoes = deleteBranch && item->worktree->branch.startsWith(QLatin1String("job/"));
        try {
            co_await JobWorktree::remove(*item->worktree, branchGoes);
        } catch (const JobWorktreeError &error) {
            // This one failure still lets the item be closed, with the message as its note. Others
            // go to the caller.
            if (error.message() != QLatin1String("The worktree isn't where this item left it")) {
                throw;
            }
            note = error.message();
        }
        if (!self) {
            co_return note;
        }
    }
    dismissItem(jobId, itemId, JobItemDecision::Kind::rejected, reason, date);
    if (!note) {
        co_return std::nullopt;
    }
    // Plain statements around the awaits: g++ 12 mishandles declarations in conditions there.
    std::optional<JobItem> current = itemWithId(jobId, itemId);
    // The note is added to a fresh copy, so that it goes on top of what dismissItem stored.
    if (current) {
        current->note = note;
        storeItem(*current);
    }
    if (item->worktree) {
        QFuture<void> refresh = refreshLeftoverWorktrees({item->worktree->checkout});
        if (!refresh.isFinished()) {
            co_await refresh;
        }
    }
    co_return note;
}

} // namespace bramblet
