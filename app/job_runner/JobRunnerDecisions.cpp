// The review's decisions on items: Approve, a decision counted for the action that filed the item,
// Reopen, the newer filing taken, the edited text, snoozing, seen marks, and the release of a
// closed question's worktree.

#include "job_runner/JobRunner.h"

#include "job_runner/JobActionRunRules.h"
#include "job_runner/JobRunnerErrors.h"
#include "job_runner/JobWorktreeChecks.h"
#include "job_runner/JobWorktreeError.h"
#include "jobs/JobItemImages.h"

#include <QPointer>

#include <qcoro/qcorofuture.h>

namespace bramblet {

// Closes the item as done and returns the approved text for the caller to use. An unknown item
// gives nothing; a running item, or one with a call under way, throws before any change.
std::optional<QString> JobRunner::approveItem(const QUuid &jobId, const QUuid &itemId, const QDateTime &date)
{
    std::optional<JobItem> item = itemWithId(jobId, itemId);
    if (!item) {
        return std::nullopt;
    }
    checkItemMayChange(*item);
    QString text;
    if (item->type == JobItemType::images) {
        // For images the result is the list of shown paths, one per line. The last run supplies
        // the folders they are sorted against; without that run the folder list is empty.
        const std::optional<JobRun> run = runWithId(item->lastRunId);
        const QStringList folders = run ? runFolders(*run) : QStringList();
        text = JobItemImages::sorted(item->paths, item->checks.outsidePaths, folders).shown.join(u'\n');
    } else {
        text = item->editedText.value_or(item->text.value_or(QString()));
    }
    // An edit counts only if it differs from the agent's text: "a" edited to "a" is approved
    // unchanged, while any edit on an item without text is approved edited.
    const bool edited = item->editedText && (!item->text || *item->editedText != *item->text);
    const auto kind = edited ? JobItemDecision::Kind::approvedEdited : JobItemDecision::Kind::approvedUnchanged;
    // Tracking gets the item as it was before the decision, so this call must stay above the
    // changes below. dismissItem keeps the same order.
    trackItemDecision(*item, kind, date);
    item->status = JobItemStatus::done;
    item->decision = JobItemDecision{kind, date};
    item->snoozedUntil.reset();
    item->updatedAt = date;
    storeItem(*item);
    recordDecisionForAction(*item);
    return text;
}

// Counts a decision for an action. An id passed in wins; otherwise the action comes from the run
// that created the item, and only if an action run filed it. Without a decision or an action,
// nothing is counted.
void JobRunner::recordDecisionForAction(const JobItem &item, const std::optional<QUuid> &actionId)
{
    if (!item.decision) {
        return;
    }
    std::optional<QUuid> action = actionId;
    if (!action && item.filedByActionRun) {
        if (const std::optional<JobRun> run = runWithId(item.createdByRunId)) {
            action = run->actionId;
        }
    }
    if (!action) {
        return;
    }
    JobState state = m_store.state(item.jobId);
    JobActionRecord record = state.actionRecord(*action);
    const bool turnOff = JobActionRunRules::countDecision(record, item.decision->kind);
    // The record is a copy, so it has to be put back before saving. The save comes before the
    // turn-off, so this older copy of the state can't overwrite what that call stores.
    state.actions.insert(*action, record);
    m_store.saveState(state, item.jobId);
    if (turnOff) {
        turnOffAutomaticRuns(item.jobId, *action, JobRunAutomaticallyTurnOff::rejections, item.createdByRunId);
    }
}

// Guards approving, dismissing and taking a newer filing against an item whose run or closing call
// is still under way. A closing call in another state doesn't block the change.
void JobRunner::checkItemMayChange(const JobItem &item)
{
    if (item.status == JobItemStatus::running) {
        throw ItemChangeError::running();
    }
    if (item.closingCall && item.closingCall->state == JobCallRecord::State::calling) {
        throw ItemChangeError::calling();
    }
}

// Builds the dismissed copy without storing it; the caller stores it and does the counting. An
// item that is already dismissed gives nothing, so a repeated dismissal isn't counted twice.
std::optional<JobItem> JobRunner::dismissedItem(const JobItem &current, JobItemDecision::Kind kind,
                                                const std::optional<QString> &reason, const QDateTime &date)
{
    checkItemMayChange(current);
    if (current.status == JobItemStatus::dismissed) {
        return std::nullopt;
    }
    JobItem closed = current;
    closed.status = JobItemStatus::dismissed;
    // Later filings of the same item are counted from this dismissal on.
    closed.timesFiledSinceDismissed = 0;
    closed.decision = JobItemDecision{kind, date};
    closed.reason = normalizedReason(reason);
    closed.snoozedUntil.reset();
    closed.updatedAt = date;
    return closed;
}

// Nothing is returned both for an unknown item and for one already dismissed. The dismissed item
// is stored before its worktree is released, because the release reads the stored item again when
// it finishes. Its future isn't awaited, so the worktree may still exist when this returns.
std::optional<JobItem> JobRunner::dismissItem(const QUuid &jobId, const QUuid &itemId, JobItemDecision::Kind kind,
                                              const std::optional<QString> &reason, const QDateTime &date)
{
    const std::optional<JobItem> current = itemWithId(jobId, itemId);
    if (!current) {
        return std::nullopt;
    }
    const std::optional<JobItem> closed = dismissedItem(*current, kind, reason, date);
    if (!closed) {
        return std::nullopt;
    }
    trackItemDecision(*current, kind, date);
    storeItem(*closed);
    recordDecisionForAction(*closed);
    releaseQuestionWorktree(*closed);
    return closed;
}

std::optional<JobItem> JobRunner::reopenItem(const QUuid &jobId, const QUuid &itemId, const QDateTime &date)
{
    std::optional<JobItem> item = itemWithId(jobId, itemId);
    if (!item) {
        return std::nullopt;
    }
    bool askedInWorktree = false;
    // The run is asked, not the item, because releaseQuestionWorktree clears the worktree from a
    // closed question.
    if (item->type == JobItemType::question) {
        const std::optional<JobRun> run = runWithId(item->lastRunId);
        askedInWorktree = run && run->worktree.has_value();
    }
    if (const std::optional<JobItemReopenRefusal::Kind> refusal = item->reopenRefusal(askedInWorktree)) {
        throw JobItemReopenRefusal(*refusal);
    }
    // Items that need an answer or a decision go back to waiting, the others to new. A check
    // depends on its result: failed gives waiting, anything else gives new.
    switch (item->type) {
    case JobItemType::diff:
    case JobItemType::draft:
    case JobItemType::question:
        item->status = JobItemStatus::waiting;
        break;
    case JobItemType::note:
    case JobItemType::images:
        item->status = JobItemStatus::new_;
        break;
    case JobItemType::check:
        item->status = item->checkResult == JobCheckResult::failed ? JobItemStatus::waiting : JobItemStatus::new_;
        break;
    }
    // The traces of the closing are removed, but an edited text is kept, so the user's edit is
    // there again after reopening.
    item->decision.reset();
    item->reason.reset();
    item->doneNote.reset();
    item->snoozedUntil.reset();
    item->preparedCallActionId.reset();
    item->timesFiledSinceDismissed = 0;
    item->updatedAt = date;
    storeItem(*item);
    return item;
}

// Replaces the item's content with the newer filing held on it. Nothing is returned when there is
// no such filing or it can't be applied; since the work is done on a copy, the stored item then
// stays as it was.
std::optional<JobItem> JobRunner::applyPendingUpdate(const QUuid &jobId, const QUuid &itemId, const QDateTime &date)
{
    std::optional<JobItem> item = itemWithId(jobId, itemId);
    if (!item || !item->pendingUpdate) {
        return std::nullopt;
    }
    checkItemMayChange(*item);
    const std::optional<Job> job = m_app.jobWithId ? m_app.jobWithId(jobId) : std::nullopt;
    JobItemFiling::Context context;
    // The filing is judged in the context of the run that made it. If that run is gone, the job's
    // fields, link hosts and action names stand in, and without a job the context stays empty.
    if (const std::optional<JobRun> run = runWithId(item->pendingUpdate->runId)) {
        context = filingContext(job, *run);
    } else if (job) {
        context.fields = job->fields;
        context.linkHosts = job->linkHosts;
        for (const JobAction &action : job->actions) {
            context.actionNames.append(action.name);
        }
    }
    if (!JobItemFiling::applyPendingUpdate(*item, context, date)) {
        return std::nullopt;
    }
    storeItem(*item);
    return item;
}

// Saves the user's edit for approveItem to prefer over the agent's text. Passing no text removes
// the edit. A missing item, or one that is neither new nor waiting, is left alone without an
// error.
void JobRunner::setEditedText(const std::optional<QString> &text, const QUuid &jobId, const QUuid &itemId)
{
    std::optional<JobItem> item = itemWithId(jobId, itemId);
    if (!item || (item->status != JobItemStatus::new_ && item->status != JobItemStatus::waiting)) {
        return;
    }
    // The agent's own text is no edit.
    std::optional<QString> edit = text;
    if (edit && *edit == item->text.value_or(QString())) {
        edit.reset();
    }
    // Comparing after the clean-up above avoids a save when nothing changes, such as typing the
    // original text back in.
    if (edit == item->editedText) {
        return;
    }
    item->editedText = edit;
    storeItem(*item);
}

// Passing no date ends the snooze, and an unchanged date causes no save.
void JobRunner::snoozeItem(const QUuid &jobId, const QUuid &itemId, const std::optional<QDateTime> &until)
{
    std::optional<JobItem> item = itemWithId(jobId, itemId);
    if (!item || item->snoozedUntil == until) {
        return;
    }
    item->snoozedUntil = until;
    storeItem(*item);
}

void JobRunner::markItemsSeen(const QList<QUuid> &itemIds, const QDateTime &date)
{
    for (const QUuid &id : itemIds) {
        std::optional<JobItem> item = findItem(id);
        // The first time an item was seen is kept; later calls neither move it nor save the item.
        if (item && !item->seenAt) {
            item->seenAt = date;
            storeItem(*item);
        }
    }
}

// Queues the removal of a question's worktree and returns a future for it. Other item types, and
// questions without a worktree or a recorded git directory, get an empty future that already
// counts as finished. The values are copied out first because the queued work can start after the
// item passed in is gone.
QFuture<void> JobRunner::releaseQuestionWorktree(const JobItem &item)
{
    if (item.type != JobItemType::question || !item.worktree || item.worktree->gitDirectory.isEmpty()) {
        return QFuture<void>();
    }
    QPointer<JobRunner> self(this);
    const JobItemWorktree worktree = *item.worktree;
    const QUuid jobId = item.jobId;
    const QUuid itemId = item.id;
    return m_worktreeRelease->enqueue([self, worktree, jobId, itemId]() -> QCoro::Task<> {
        // The branch goes too when Bramblet made no commit on it.
        const bool deleteBranch = !worktree.headCommit && worktree.branch.startsWith(QLatin1String("job/"));
        // The error is kept so that the item and the leftover list are still updated after a
        // failed removal.
        std::optional<QString> failure;
        try {
            co_await JobWorktree::remove(worktree, deleteBranch);
        } catch (const Error &error) {
            failure = error.description();
        }
        // The removal itself needs no runner, but all that follows does.
        if (!self) {
            co_return;
        }
        std::optional<JobItem> current = self->itemWithId(jobId, itemId);
        if (current) {
            // The item may have changed during the removal, so it is read again and cleared only
            // if it still has this worktree. That also happens after a failure, with the reason
            // put in the item's note.
            if (current->worktree && current->worktree->path == worktree.path) {
                current->worktree.reset();
                if (failure) {
                    current->note = failure;
                }
                self->storeItem(*current);
            }
        }
        // The checkout's leftovers are read again because worktreesWaitingForReview counts them
        // towards the job's limit.
        QFuture<void> refresh = self->refreshLeftoverWorktrees({worktree.checkout});
        if (!refresh.isFinished()) {
            co_await refresh;
        }
    });
}

} // namespace bramblet
