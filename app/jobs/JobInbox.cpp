#include "jobs/JobInbox.h"

#include "model/Json.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace bramblet {

namespace {

constexpr int inboxGroupCount = 6;
constexpr qint64 closedItemWindow = 2592000; // 30 days

bool isSnoozed(const JobItem &item, const QDateTime &now)
{
    return item.snoozedUntil && *item.snoozedUntil > now;
}

// The order of the identifiers' upper-case text, without making the text.
bool uuidTextBefore(const QUuid &a, const QUuid &b)
{
    if (a.data1 != b.data1)
        return a.data1 < b.data1;
    if (a.data2 != b.data2)
        return a.data2 < b.data2;
    if (a.data3 != b.data3)
        return a.data3 < b.data3;
    return std::lexicographical_compare(std::begin(a.data4), std::end(a.data4), std::begin(b.data4), std::end(b.data4));
}

// An item or run that goes into a section, with its date read once: sorting compares numbers, and
// only what is listed gets an entry (and with it a copy of its record).
struct JobInboxCandidate {
    qint64 msecs = 0;
    QUuid id;
    const JobItem *item = nullptr;
    const JobRun *run = nullptr;
};

qint64 inboxSortKey(const QDateTime &date)
{
    return date.isValid() ? date.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

bool candidateBefore(const JobInboxCandidate &a, const JobInboxCandidate &b)
{
    if (a.msecs != b.msecs)
        return a.msecs < b.msecs;
    return uuidTextBefore(a.id, b.id);
}

// The listed items and runs of each group, and the snoozed items.
struct JobInboxSorting {
    QList<JobInboxCandidate> byGroup[inboxGroupCount];
    QList<const JobItem *> snoozed;
};

// The one reading of which items and runs an inbox lists: `item` gets each listed open item with
// its group and whether it is snoozed, `run` each listed run with whether it is an unseen failure
// and whether it waits for Run Agent (at least one of the two).
template<typename OnItem, typename OnRun>
void forEachListed(const QList<const JobItem *> &items, const QList<const JobRun *> &runs, const QSet<QUuid> &listed,
                   const QDateTime &now, OnItem item, OnRun run)
{
    for (const JobItem *candidate : items) {
        const std::optional<JobInboxGroup> group = inboxGroup(*candidate);
        if (group && listed.contains(candidate->jobId))
            item(candidate, *group, isSnoozed(*candidate, now));
    }
    for (const JobRun *candidate : runs) {
        const bool failure = isUnseenFailure(*candidate);
        const bool runAgent = waitsForRunAgent(*candidate);
        if ((failure || runAgent) && listed.contains(candidate->jobId))
            run(candidate, failure, runAgent);
    }
}

JobInboxSorting sortIntoGroups(const QList<const JobItem *> &items, const QList<const JobRun *> &runs,
                               const QSet<QUuid> &listed, const QDateTime &now)
{
    JobInboxSorting sorting;
    forEachListed(
        items, runs, listed, now,
        [&](const JobItem *item, JobInboxGroup group, bool snoozed) {
            if (snoozed)
                sorting.snoozed.append(item);
            else
                sorting.byGroup[int(group)].append({inboxSortKey(item->createdAt), item->id, item, nullptr});
        },
        [&](const JobRun *run, bool failure, bool runAgent) {
            const JobInboxCandidate candidate{inboxSortKey(run->startedAt), run->id, nullptr, run};
            if (failure)
                sorting.byGroup[int(JobInboxGroup::failures)].append(candidate);
            if (runAgent)
                sorting.byGroup[int(JobInboxGroup::runAgent)].append(candidate);
        });
    return sorting;
}

// The listed jobs waiting for confirmation, and the listed stale jobs that don't, oldest first.
std::pair<QSet<QUuid>, QList<JobStaleJob>> reviewAndStaleJobs(const QSet<QUuid> &listed,
                                                              const QList<JobStaleJob> &staleJobs,
                                                              const QSet<QUuid> &needingConfirmation)
{
    QSet<QUuid> review;
    for (const QUuid &id : needingConfirmation)
        if (listed.contains(id))
            review.insert(id);
    QList<JobStaleJob> stale;
    for (const JobStaleJob &job : staleJobs)
        if (listed.contains(job.jobId) && !review.contains(job.jobId))
            stale.append(job);
    std::sort(stale.begin(), stale.end(), [](const JobStaleJob &a, const JobStaleJob &b) {
        if (a.since != b.since)
            return a.since < b.since;
        return uuidTextBefore(a.jobId, b.jobId);
    });
    return {review, stale};
}

template<typename T>
QList<const T *> recordPointers(const QList<T> &records)
{
    QList<const T *> pointers;
    pointers.reserve(records.size());
    for (const T &record : records)
        pointers.append(&record);
    return pointers;
}

QDateTime closingDate(const JobItem &item)
{
    return item.decision ? item.decision->date : item.updatedAt;
}

int entryCount(const JobInbox::JobRows &row)
{
    int count = row.needsReview ? 1 : 0;
    if (row.stale)
        ++count;
    for (const JobInbox::Section &section : row.sections)
        count += int(section.entries.size());
    return count;
}

} // namespace

std::optional<JobInboxGroup> jobInboxGroupFromValue(int value)
{
    if (value < 0 || value >= inboxGroupCount)
        return std::nullopt;
    return JobInboxGroup(value);
}

std::optional<JobInboxGroup> inboxGroup(const JobItem &item)
{
    const bool waiting = item.status == JobItemStatus::waiting;
    if (!waiting && item.status != JobItemStatus::new_)
        return std::nullopt;
    if (waiting && !item.actionRunIds.isEmpty() && item.type != JobItemType::question)
        return JobInboxGroup::failures;
    switch (item.type) {
    case JobItemType::question:
        return JobInboxGroup::questions;
    case JobItemType::draft:
    case JobItemType::images:
        return JobInboxGroup::drafts;
    case JobItemType::diff:
        return item.diffNeedsAttention() ? JobInboxGroup::failures : JobInboxGroup::changes;
    case JobItemType::note:
    case JobItemType::check:
        break;
    }
    return waiting ? JobInboxGroup::failures : JobInboxGroup::new_;
}

bool isUnseenFailure(const JobRun &run)
{
    return !run.isActionRun() && run.state != JobRunState::queued && run.state != JobRunState::running && !run.seenAt &&
        run.outcome() == JobRunOutcome::failed;
}

bool waitsForRunAgent(const JobRun &run)
{
    return !run.isActionRun() && run.state != JobRunState::queued && run.state != JobRunState::running &&
        run.commandOutcome == JobCommandOutcome::waitingForAgent;
}

JobInboxEntry::JobInboxEntry(const JobItem &item)
    : m_record(std::make_shared<const JobItem>(item))
{}

JobInboxEntry::JobInboxEntry(const JobRun &run)
    : m_record(std::make_shared<const JobRun>(run))
{}

JobInboxEntry::JobInboxEntry(std::shared_ptr<const JobItem> item)
    : m_record(std::move(item))
{}

JobInboxEntry::JobInboxEntry(std::shared_ptr<const JobRun> run)
    : m_record(std::move(run))
{}

const JobItem *JobInboxEntry::item() const
{
    const auto *item = std::get_if<std::shared_ptr<const JobItem>>(&m_record);
    return item ? item->get() : nullptr;
}

const JobRun *JobInboxEntry::run() const
{
    const auto *run = std::get_if<std::shared_ptr<const JobRun>>(&m_record);
    return run ? run->get() : nullptr;
}

bool JobInboxEntry::operator==(const JobInboxEntry &other) const
{
    if (const JobItem *mine = item()) {
        const JobItem *theirs = other.item();
        return theirs && (mine == theirs || *mine == *theirs);
    }
    const JobRun *theirs = other.run();
    return theirs && (run() == theirs || *run() == *theirs);
}

QUuid JobInboxEntry::id() const
{
    return item() ? item()->id : run()->id;
}

QUuid JobInboxEntry::jobId() const
{
    return item() ? item()->jobId : run()->jobId;
}

const QDateTime &JobInboxEntry::date() const
{
    return item() ? item()->createdAt : run()->startedAt;
}

QUuid JobInboxEntry::runId() const
{
    if (const JobRun *r = run())
        return r->id;
    const JobItem &i = *item();
    if (i.status == JobItemStatus::waiting && !i.actionRunIds.isEmpty())
        return i.actionRunIds.last();
    return i.lastRunId;
}

QDateTime JobInbox::distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

JobInbox JobInbox::build(const QList<JobItem> &items, const QList<JobRun> &runs, const QSet<QUuid> &listed,
                         const QList<JobStaleJob> &staleJobs, const QSet<QUuid> &needingConfirmation,
                         const QDateTime &now)
{
    // Shared copies of the lists: the entries point into them and nothing is copied or changed.
    const auto kept = std::make_shared<const std::pair<QList<JobItem>, QList<JobRun>>>(items, runs);
    return build(recordPointers(kept->first), recordPointers(kept->second), kept, listed, staleJobs,
                 needingConfirmation, now);
}

JobInbox JobInbox::build(const QList<const JobItem *> &items, const QList<const JobRun *> &runs,
                         std::shared_ptr<const void> keeper, const QSet<QUuid> &listed,
                         const QList<JobStaleJob> &staleJobs, const QSet<QUuid> &needingConfirmation,
                         const QDateTime &now)
{
    JobInbox inbox;
    JobInboxSorting sorting = sortIntoGroups(items, runs, listed, now);
    for (int group = 0; group < inboxGroupCount; ++group) {
        QList<JobInboxCandidate> &candidates = sorting.byGroup[group];
        if (candidates.isEmpty())
            continue;
        std::sort(candidates.begin(), candidates.end(), candidateBefore);
        QList<JobInboxEntry> entries;
        entries.reserve(candidates.size());
        for (const JobInboxCandidate &candidate : std::as_const(candidates))
            entries.append(candidate.item ? JobInboxEntry(std::shared_ptr<const JobItem>(keeper, candidate.item))
                                          : JobInboxEntry(std::shared_ptr<const JobRun>(keeper, candidate.run)));
        inbox.sections.append(Section{JobInboxGroup(group), std::move(entries)});
    }
    std::stable_sort(sorting.snoozed.begin(), sorting.snoozed.end(),
                     [](const JobItem *a, const JobItem *b) { return *a->snoozedUntil < *b->snoozedUntil; });
    inbox.snoozed.reserve(sorting.snoozed.size());
    for (const JobItem *item : std::as_const(sorting.snoozed))
        inbox.snoozed.append(*item);
    std::tie(inbox.reviewJobIds, inbox.staleJobs) = reviewAndStaleJobs(listed, staleJobs, needingConfirmation);
    inbox.jobs = jobRows(inbox.sections, inbox.staleJobs, inbox.reviewJobIds);
    return inbox;
}

JobInbox::Attention JobInbox::attention(const QList<const JobItem *> &items, const QList<const JobRun *> &runs,
                                        const QSet<QUuid> &listed, const QList<JobStaleJob> &staleJobs,
                                        const QSet<QUuid> &needingConfirmation, const QDateTime &now)
{
    Attention attention;
    forEachListed(
        items, runs, listed, now,
        [&](const JobItem *, JobInboxGroup group, bool snoozed) {
            if (snoozed)
                return;
            ++attention.count;
            attention.hasProblems = attention.hasProblems || group == JobInboxGroup::failures;
        },
        [&](const JobRun *, bool failure, bool runAgent) {
            attention.count += int(failure) + int(runAgent);
            attention.hasProblems = attention.hasProblems || failure;
        });
    const auto [review, stale] = reviewAndStaleJobs(listed, staleJobs, needingConfirmation);
    QSet<QUuid> staleIds;
    for (const JobStaleJob &job : stale)
        staleIds.insert(job.jobId);
    attention.count += int(review.size()) + int(staleIds.size());
    attention.hasProblems = attention.hasProblems || !stale.isEmpty();
    return attention;
}

QList<JobInbox::JobRows> JobInbox::jobRows(const QList<Section> &sections, const QList<JobStaleJob> &staleJobs,
                                           const QSet<QUuid> &reviewJobIds)
{
    QHash<QUuid, JobRows> rows;
    for (const Section &section : sections) {
        for (const JobInboxEntry &entry : section.entries) {
            JobRows &row = rows[entry.jobId()];
            if (row.sections.isEmpty() || row.sections.last().group != section.group)
                row.sections.append(Section{section.group, QList<JobInboxEntry>()});
            row.sections.last().entries.append(entry);
        }
    }
    QHash<QUuid, JobStaleJob> staleById;
    for (const JobStaleJob &stale : staleJobs)
        if (!staleById.contains(stale.jobId))
            staleById.insert(stale.jobId, stale);
    for (const JobStaleJob &stale : staleById)
        rows[stale.jobId];
    for (const QUuid &id : reviewJobIds)
        rows[id];

    QList<JobRows> result;
    result.reserve(rows.size());
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        JobRows row = std::move(it.value());
        row.jobId = it.key();
        row.needsReview = reviewJobIds.contains(row.jobId);
        if (const auto stale = staleById.constFind(row.jobId); stale != staleById.constEnd())
            row.stale = *stale;
        row.firstGroup = row.sections.isEmpty() ? JobInboxGroup::failures : row.sections.first().group;
        if ((row.stale || row.needsReview) && row.firstGroup > JobInboxGroup::failures)
            row.firstGroup = JobInboxGroup::failures;
        if (row.needsReview) {
            row.since = distantPast();
        } else {
            // A section's entries are in date order: its first is its earliest.
            std::optional<QDateTime> earliest = row.stale ? std::optional(row.stale->since) : std::nullopt;
            for (const Section &section : row.sections)
                if (!earliest || section.entries.first().date() < *earliest)
                    earliest = section.entries.first().date();
            row.since = earliest.value_or(distantPast());
        }
        result.append(std::move(row));
    }
    std::sort(result.begin(), result.end(), [](const JobRows &a, const JobRows &b) {
        if (a.firstGroup != b.firstGroup)
            return a.firstGroup < b.firstGroup;
        if (a.since != b.since)
            return a.since < b.since;
        return uuidTextBefore(a.jobId, b.jobId);
    });
    return result;
}

int JobInbox::attentionCount(const QList<JobRows> &rows)
{
    int count = 0;
    for (const JobRows &row : rows)
        count += entryCount(row);
    return count;
}

QHash<QUuid, int> JobInbox::attentionCountsByJob(const QList<JobRows> &rows)
{
    QHash<QUuid, int> counts;
    for (const JobRows &row : rows)
        counts.insert(row.jobId, entryCount(row));
    return counts;
}

bool JobInbox::hasProblems(const QList<Section> &sections, const QList<JobStaleJob> &staleJobs)
{
    return !staleJobs.isEmpty() || std::any_of(sections.begin(), sections.end(), [](const Section &section) {
        return section.group == JobInboxGroup::failures;
    });
}

QList<JobInbox::ClosedGroup> JobInbox::closedGroups(const QList<JobItem> &items, JobItemStatus status,
                                                    const QSet<QUuid> &jobIds, const QDateTime &now)
{
    if (jobIds.isEmpty())
        return {};
    const QDateTime cutOff = now.addSecs(-closedItemWindow);
    QList<const JobItem *> closed;
    for (const JobItem &item : items)
        if (item.status == status && jobIds.contains(item.jobId) && closingDate(item) >= cutOff)
            closed.append(&item);
    std::stable_sort(closed.begin(), closed.end(),
                     [](const JobItem *a, const JobItem *b) { return closingDate(*a) > closingDate(*b); });
    QList<ClosedGroup> groups;
    QHash<QUuid, qsizetype> groupOf;
    for (const JobItem *item : std::as_const(closed)) {
        auto it = groupOf.constFind(item->jobId);
        if (it == groupOf.constEnd()) {
            it = groupOf.insert(item->jobId, groups.size());
            groups.append(ClosedGroup{item->jobId, {}});
        }
        groups[*it].items.append(*item);
    }
    return groups;
}

std::optional<JobItem> JobInbox::firstOpenItemOfRun(const JobRun &run, const QDateTime &now,
                                                    const std::function<std::optional<JobItem>(const QUuid &)> &lookup)
{
    QList<QUuid> candidates;
    if (run.itemId)
        candidates.append(*run.itemId);
    if (run.result)
        for (const JobResultItem &row : run.result->items)
            if (row.itemId)
                candidates.append(*row.itemId);
    for (const QUuid &id : std::as_const(candidates)) {
        const std::optional<JobItem> item = lookup(id);
        if (item && inboxGroup(*item) && !isSnoozed(*item, now))
            return item;
    }
    return std::nullopt;
}

} // namespace bramblet
