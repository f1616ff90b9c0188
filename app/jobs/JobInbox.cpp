#include "jobs/JobInbox.h"

#include "model/Json.h"

#include <algorithm>

namespace bramblet {

namespace {

constexpr int inboxGroupCount = 6;
constexpr qint64 closedItemWindow = 2592000; // 30 days

bool isSnoozed(const JobItem &item, const QDateTime &now)
{
    return item.snoozedUntil && *item.snoozedUntil > now;
}

bool entryBefore(const JobInboxEntry &a, const JobInboxEntry &b)
{
    const QDateTime &da = a.date(), &db = b.date();
    if (da != db)
        return da < db;
    return json::uuidText(a.id()) < json::uuidText(b.id());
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

JobInboxEntry::JobInboxEntry(JobItem item)
    : m_record(std::make_shared<const JobItem>(std::move(item)))
{}

JobInboxEntry::JobInboxEntry(JobRun run)
    : m_record(std::make_shared<const JobRun>(std::move(run)))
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
    JobInbox inbox;
    QList<JobInboxEntry> byGroup[inboxGroupCount];
    for (const JobItem &item : items) {
        if (!listed.contains(item.jobId))
            continue;
        const std::optional<JobInboxGroup> group = inboxGroup(item);
        if (!group)
            continue;
        if (isSnoozed(item, now))
            inbox.snoozed.append(item);
        else
            byGroup[int(*group)].append(JobInboxEntry(item));
    }
    for (const JobRun &run : runs) {
        if (!listed.contains(run.jobId))
            continue;
        if (isUnseenFailure(run))
            byGroup[int(JobInboxGroup::failures)].append(JobInboxEntry(run));
        if (waitsForRunAgent(run))
            byGroup[int(JobInboxGroup::runAgent)].append(JobInboxEntry(run));
    }
    for (int group = 0; group < inboxGroupCount; ++group) {
        if (byGroup[group].isEmpty())
            continue;
        std::sort(byGroup[group].begin(), byGroup[group].end(), entryBefore);
        inbox.sections.append(Section{JobInboxGroup(group), std::move(byGroup[group])});
    }
    std::stable_sort(inbox.snoozed.begin(), inbox.snoozed.end(),
                     [](const JobItem &a, const JobItem &b) { return *a.snoozedUntil < *b.snoozedUntil; });
    for (const QUuid &id : listed)
        if (needingConfirmation.contains(id))
            inbox.reviewJobIds.insert(id);
    for (const JobStaleJob &stale : staleJobs)
        if (listed.contains(stale.jobId) && !inbox.reviewJobIds.contains(stale.jobId))
            inbox.staleJobs.append(stale);
    std::sort(inbox.staleJobs.begin(), inbox.staleJobs.end(), [](const JobStaleJob &a, const JobStaleJob &b) {
        if (a.since != b.since)
            return a.since < b.since;
        return json::uuidText(a.jobId) < json::uuidText(b.jobId);
    });
    inbox.jobs = jobRows(inbox.sections, inbox.staleJobs, inbox.reviewJobIds);
    return inbox;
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
            std::optional<QDateTime> earliest = row.stale ? std::optional(row.stale->since) : std::nullopt;
            for (const Section &section : row.sections)
                for (const JobInboxEntry &entry : section.entries)
                    if (!earliest || entry.date() < *earliest)
                        earliest = entry.date();
            row.since = earliest.value_or(distantPast());
        }
        result.append(std::move(row));
    }
    std::sort(result.begin(), result.end(), [](const JobRows &a, const JobRows &b) {
        if (a.firstGroup != b.firstGroup)
            return a.firstGroup < b.firstGroup;
        if (a.since != b.since)
            return a.since < b.since;
        return json::uuidText(a.jobId) < json::uuidText(b.jobId);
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
