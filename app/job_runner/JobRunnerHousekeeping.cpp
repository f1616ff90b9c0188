// Keeping runs, items and memory in order, and the decisions several runner operations share.

#include "job_runner/JobRunner.h"

#include "job_runner/JobRunHelpers.h"
#include "model/EnumText.h"
#include "telemetry/AnalyticsVocabulary.h"

#include <QDir>
#include <QTimeZone>

#include <algorithm>

namespace bramblet {

// The first time seen stands: a run that already has seenAt is left alone. An active run isn't
// marked either, so it still counts as unseen when it ends.
void JobRunner::markRunSeen(const QUuid &runId)
{
    std::optional<JobRun> run = runWithId(runId);
    if (!run || run->seenAt || run->isActive()) {
        return;
    }
    run->seenAt = now();
    saveRun(*run);
}

void JobRunner::renameActionInItems(const QUuid &jobId, const QString &oldName, const QString &newName)
{
    // The loop walks its own copy of the job's items, so storeItem can replace entries in
    // m_itemsByJob without disturbing it. Items that aren't open keep the old name as a record of
    // what they offered.
    const JobItemFiling::ItemsByKey items = m_itemsByJob.value(jobId);
    for (JobItem item : items) {
        if (!isOpen(item.status) || !item.actions.contains(oldName)) {
            continue;
        }
        // The list is rebuilt instead of edited in place so that a rename onto a name already
        // there leaves one entry. Renaming Fix to Ship in [Fix, Test, Ship] gives [Ship, Test],
        // with the first position kept.
        QStringList renamed;
        for (const QString &name : std::as_const(item.actions)) {
            const QString next = name == oldName ? newName : name;
            if (!renamed.contains(next)) {
                renamed.append(next);
            }
        }
        item.actions = renamed;
        storeItem(item);
    }
}

void JobRunner::forgetJob(const QUuid &jobId)
{
    // Active runs are stopped first, while the job's runs are still in m_runsByJob.
    for (const JobRun &run : runsForJob(jobId)) {
        if (run.isActive()) {
            stopRun(run.id, JobRunState::stopped);
        }
    }
    m_store.removeJob(jobId);
    // Each map loses the job before its signal goes out, so a slot that reads the data back finds
    // it gone. The worktree registrations are renewed between the two for the same reason.
    m_runsByJob.remove(jobId);
    registerRunWorktrees();
    emit runsChanged(jobId);
    m_itemsByJob.remove(jobId);
    registerItemWorktrees();
    emit itemsChanged(jobId);
    m_memoryByJob.remove(jobId);
    emit memoryChanged(jobId);
    // Runs still working keep their records until their processes end (the tail and the end of the
    // commands drop them then), so their slots come free for the runs that wait.
}

// A run goes when it isn't active, started before the cutoff and isn't among the runs that the
// job's open items need. Returns how many runs were dropped over all jobs.
int JobRunner::deleteRunsFinishedBefore(const QDateTime &cutoff)
{
    int deleted = 0;
    // The keys are copied up front because setRunsForJob is called inside the loop and the loop
    // must not depend on the map it changes.
    const QList<QUuid> jobIds = m_runsByJob.keys();
    for (const QUuid &jobId : jobIds) {
        const QSet<QUuid> keep = openItemRunIds(m_itemsByJob.value(jobId));
        QList<JobRun> kept;
        bool changed = false;
        for (const JobRun &run : m_runsByJob.value(jobId)) {
            if (!run.isActive() && run.startedAt < cutoff && !keep.contains(run.id)) {
                QDir(runFolder(jobId, run.id)).removeRecursively();
                ++deleted;
                changed = true;
            } else {
                kept.append(run);
            }
        }
        // A job that lost no run is left as it is, which spares a needless write and change
        // notice.
        if (changed) {
            setRunsForJob(jobId, kept);
        }
    }
    return deleted;
}

namespace {

// Completes the sentence "The value isn't ...". Without a kind it still reads well: "The value
// isn't of the key's kind".
QString memoryKindText(std::optional<JobMemoryKind> kind)
{
    return kind ? jobMemoryKindText(*kind) : QStringLiteral("of the key's kind");
}

} // namespace

// Returns nothing on success and otherwise the text to show. applyWrites works out the new entries
// first, and nothing is saved or published until its outcome has passed the three checks below, so
// a refused write leaves the memory as it was.
std::optional<QString> JobRunner::setMemoryValue(const QString &key, const QString &value, const Job &job)
{
    const JobMemoryStore::WriteOutcome outcome = JobMemoryStore::applyWrites(
        {JobMemoryWrite{key, value}}, memoryForJob(job.id), job.memoryKeys, std::nullopt, now());
    if (outcome.undeclaredCount > 0) {
        return key + QStringLiteral(" is not a memory key of this job");
    }
    if (!outcome.mismatchedKeys.isEmpty()) {
        // The declared kind is looked up only to word the message; the mismatch itself was found
        // by applyWrites.
        std::optional<JobMemoryKind> kind;
        for (const JobMemoryKeyDeclaration &declaration : job.memoryKeys) {
            if (declaration.key == key) {
                kind = declaration.kind;
                break;
            }
        }
        return QStringLiteral("The value isn't ") + memoryKindText(kind);
    }
    if (outcome.fullCount > 0) {
        return QStringLiteral("The memory is full: at most %1 keys and 32 KB").arg(JobMemoryStore::maximumEntries);
    }
    // Writing the value that is already there skips both the disk and the notice, and still counts
    // as success.
    if (outcome.changed) {
        // What was not written stays as it was: the published memory is always what is on disk.
        if (!m_memoryStore.save(outcome.entries, job.id)) {
            return memorySaveFailureText;
        }
        publishMemory(job.id, outcome.entries);
    }
    return std::nullopt;
}

// Deleting a key that isn't there also succeeds; the unchanged entries are saved and published
// again. The save comes before the publishing, so a failed save leaves the published memory
// untouched.
std::optional<QString> JobRunner::deleteMemoryValue(const QString &key, const QUuid &jobId)
{
    QList<JobMemoryEntry> entries = memoryForJob(jobId);
    entries.removeIf([&key](const JobMemoryEntry &entry) { return entry.key == key; });
    if (!m_memoryStore.save(entries, jobId)) {
        return memorySaveFailureText;
    }
    publishMemory(jobId, entries);
    return std::nullopt;
}

std::optional<QString> JobRunner::clearMemory(const QUuid &jobId)
{
    if (!m_memoryStore.save({}, jobId)) {
        return memorySaveFailureText;
    }
    publishMemory(jobId, {});
    return std::nullopt;
}

// Shared decisions.

void JobRunner::turnOffAutomaticRuns(const QUuid &jobId, const QUuid &actionId, JobRunAutomaticallyTurnOff reason,
                                     const std::optional<QUuid> &causeId)
{
    // The counter that led here goes back to zero and is saved before anything can return early,
    // so a new row of 3 has to build up even when the job can't be found. The other counter is
    // left alone.
    JobState state = m_store.state(jobId);
    JobActionRecord record = state.actionRecord(actionId);
    if (reason == JobRunAutomaticallyTurnOff::rejections) {
        record.rejectionsInARow = 0;
    } else {
        record.automaticFailuresInARow = 0;
    }
    state.actions.insert(actionId, record);
    m_store.saveState(state, jobId);
    if (!m_app.jobWithId) {
        return;
    }
    std::optional<Job> job = m_app.jobWithId(jobId);
    if (!job) {
        return;
    }
    const auto action = std::find_if(job->actions.begin(), job->actions.end(),
                                     [&actionId](const JobAction &candidate) { return candidate.id == actionId; });
    // An action that is already off causes no second job update and no second notice.
    if (action == job->actions.end() || !action->runsAutomatically) {
        return;
    }
    action->runsAutomatically = false;
    const JobAction changed = *action;
    if (m_app.updateJob) {
        m_app.updateJob(*job, JobActor::bramblet,
                        QStringLiteral("After 3") +
                            (reason == JobRunAutomaticallyTurnOff::rejections
                                 ? QStringLiteral(" rejections in a row")
                                 : QStringLiteral(" failed runs in a row")));
    }
    if (onRunAutomaticallyTurnedOff) {
        // The job is read again so that the callback gets it as the application holds it after the
        // update; the local copy serves when it can't be found.
        onRunAutomaticallyTurnedOff(m_app.jobWithId(jobId).value_or(*job), changed, reason, causeId);
    }
}

qint64 JobRunner::totalAutomaticRunsToday(const QDateTime &date) const
{
    // Jobs with runs in memory and jobs the application lists are merged in a set, so one in both
    // counts once. With runs for A and B and a list of B and C, the sum covers A, B and C.
    QSet<QUuid> jobIds(m_runsByJob.keyBegin(), m_runsByJob.keyEnd());
    if (m_app.allJobs) {
        for (const Job &job : m_app.allJobs()) {
            jobIds.insert(job.id);
        }
    }
    qint64 total = 0;
    for (const QUuid &jobId : std::as_const(jobIds)) {
        total += m_store.state(jobId).automaticRunsToday(date, QTimeZone::systemTimeZone());
    }
    return total;
}

bool JobRunner::runHasWaitingItem(const JobRun &run) const
{
    if (run.trigger != JobRunTrigger::automatic || !run.isActionRun()) {
        return false;
    }
    // No item id, or an item that no longer exists, counts as not waiting.
    const auto isWaiting = [this, &run](const std::optional<QUuid> &itemId) {
        if (!itemId) {
            return false;
        }
        const std::optional<JobItem> item = itemWithId(run.jobId, *itemId);
        return item && item->status == JobItemStatus::waiting;
    };
    // The item the run was started for comes first; the items its result rows were filed as matter
    // only when that one isn't waiting.
    if (isWaiting(run.itemId)) {
        return true;
    }
    if (!run.result) {
        return false;
    }
    return std::any_of(run.result->items.cbegin(), run.result->items.cend(),
                       [&isWaiting](const JobResultItem &row) { return isWaiting(row.itemId); });
}

void JobRunner::trackItemDecision(const JobItem &item, std::optional<JobItemDecision::Kind> decision,
                                  const QDateTime &date) const
{
    // Callers must pass the item as it was before the decision: one that is no longer open sends
    // nothing, which also keeps a second decision from being counted.
    if (!isOpen(item.status) || !m_app.track) {
        return;
    }
    // The age leaves only as its bucket.
    const auto resolution = [decision] {
        using K = JobItemDecision::Kind;
        // No decision at all means the item was simply marked done.
        if (!decision)
            return JobItemResolution::markedDone;
        switch (*decision) {
        case K::approvedUnchanged:
            return JobItemResolution::approved;
        case K::approvedEdited:
            return JobItemResolution::approvedEdited;
        case K::rejected:
            return JobItemResolution::rejected;
        case K::dismissed:
            return JobItemResolution::dismissed;
        case K::addedToTodo:
            return JobItemResolution::addedToTodo;
        case K::doneByAgent:
            break;
        }
        return JobItemResolution::doneByAgent;
    }();
    m_app.track(QStringLiteral("jobItemResolved"),
                QMap<QString, QString>{{QStringLiteral("resolution"), enumText(resolution)},
                                       {QStringLiteral("age"), QString::number(item.createdAt.secsTo(date))}});
}

std::optional<QString> JobRunner::normalizedReason(const std::optional<QString> &reason)
{
    if (!reason) {
        return std::nullopt;
    }
    // Line breaks become spaces before the trimming, so breaks at either end are trimmed too: "\n
    // too long\n" becomes "  too long " and then "too long". A reason of nothing but blanks ends
    // up as no reason.
    QString text = reason->split(u'\n').join(u' ');
    while (!text.isEmpty() && (text.front() == u' ' || text.front() == u'\t')) {
        text.remove(0, 1);
    }
    while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t')) {
        text.chop(1);
    }
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // The cut to 200 comes after the trimming, so leading blanks don't use up the room.
    return text.left(200);
}

} // namespace bramblet
