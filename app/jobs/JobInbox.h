#pragma once

// What waits for the user across all jobs: open items that runs filed, failed runs not yet looked
// at, runs waiting for the user to start the agent, jobs whose settings wait for confirmation and
// jobs that went too long without a successful run. Entries fall into six groups; snoozed items are
// kept apart, and each job gets one row for the Jobs page. Built afresh from values whenever it is
// shown; nothing here is stored or keeps state.

#include "jobs/JobItem.h"
#include "jobs/JobRun.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace bramblet {

// In the order of the inbox's sections and of the rank of job rows.
enum class JobInboxGroup { questions, drafts, runAgent, changes, failures, new_ };
std::optional<JobInboxGroup> jobInboxGroupFromValue(int value);

// The group of an open (new or waiting) item; none for any other.
std::optional<JobInboxGroup> inboxGroup(const JobItem &item);
// Not an action run, ended, not yet seen, and failed.
bool isUnseenFailure(const JobRun &run);
// Not an action run, not queued or running, its commands done and the agent not yet started.
bool waitsForRunAgent(const JobRun &run);

// One listed item or run. The record is shared, never copied: with the inbox's sections and job
// rows, and with whatever keeps the records the inbox was built over (the runner's maps as they
// stood, or the caller's lists).
class JobInboxEntry {
public:
    explicit JobInboxEntry(const JobItem &item); // a copy of its own
    explicit JobInboxEntry(const JobRun &run);
    JobInboxEntry(std::shared_ptr<const JobItem> item);
    JobInboxEntry(std::shared_ptr<const JobRun> run);

    const JobItem *item() const;
    const JobRun *run() const;
    QUuid id() const;
    QUuid jobId() const;
    // The item's creation or the run's start: what entries are ordered by.
    const QDateTime &date() const;
    // The run to show for the entry: for a waiting item the last action run on it, else the run
    // that last filed it.
    QUuid runId() const;

    // The same case and equal records.
    bool operator==(const JobInboxEntry &other) const;

private:
    std::variant<std::shared_ptr<const JobItem>, std::shared_ptr<const JobRun>> m_record;
};

struct JobStaleJob {
    QUuid jobId;
    QDateTime since; // the last successful run's start, else when the schedule was turned on

    bool operator==(const JobStaleJob &) const = default;
};

struct JobInbox {
    struct Section {
        JobInboxGroup group = JobInboxGroup::questions;
        QList<JobInboxEntry> entries; // never empty

        bool operator==(const Section &) const = default;
    };

    struct JobRows {
        QUuid jobId;
        bool needsReview = false;
        std::optional<JobStaleJob> stale;
        QList<Section> sections;
        JobInboxGroup firstGroup = JobInboxGroup::failures;
        QDateTime since;

        bool operator==(const JobRows &) const = default;
    };

    struct ClosedGroup {
        QUuid jobId;
        QList<JobItem> items; // most recently closed first

        bool operator==(const ClosedGroup &) const = default;
    };

    QList<Section> sections;
    QList<JobRows> jobs;
    QList<JobItem> snoozed;
    QList<JobStaleJob> staleJobs; // stale jobs that don't wait for confirmation
    QSet<QUuid> reviewJobIds;

    // `listed`: the jobs shown; `needingConfirmation`: jobs whose settings wait to be confirmed.
    // The entries share the lists' records (the lists themselves are shared, not copied).
    static JobInbox build(const QList<JobItem> &items, const QList<JobRun> &runs, const QSet<QUuid> &listed,
                          const QList<JobStaleJob> &staleJobs, const QSet<QUuid> &needingConfirmation,
                          const QDateTime &now);
    // The same over records that `keeper` holds alive and unchanged for as long as it lives (a
    // shared copy of the runner's maps): the entries point into them and keep `keeper`.
    static JobInbox build(const QList<const JobItem *> &items, const QList<const JobRun *> &runs,
                          std::shared_ptr<const void> keeper, const QSet<QUuid> &listed,
                          const QList<JobStaleJob> &staleJobs, const QSet<QUuid> &needingConfirmation,
                          const QDateTime &now);

    // What the badge and the status bar show of an inbox, counted without building it: the same
    // numbers as attentionCount and hasProblems of the built inbox.
    struct Attention {
        int count = 0;
        bool hasProblems = false;
        bool operator==(const Attention &) const = default;
    };
    static Attention attention(const QList<const JobItem *> &items, const QList<const JobRun *> &runs,
                               const QSet<QUuid> &listed, const QList<JobStaleJob> &staleJobs,
                               const QSet<QUuid> &needingConfirmation, const QDateTime &now);
    // Sections as build makes them: each one's entries in date order.
    static QList<JobRows> jobRows(const QList<Section> &sections, const QList<JobStaleJob> &staleJobs,
                                  const QSet<QUuid> &reviewJobIds);
    // Entries, plus one for each job that needs review and one for each stale job.
    static int attentionCount(const QList<JobRows> &rows);
    static QHash<QUuid, int> attentionCountsByJob(const QList<JobRows> &rows);
    static bool hasProblems(const QList<Section> &sections, const QList<JobStaleJob> &staleJobs);
    // Items of the status closed within the last 30 days, newest first, grouped by job.
    static QList<ClosedGroup> closedGroups(const QList<JobItem> &items, JobItemStatus status, const QSet<QUuid> &jobIds,
                                           const QDateTime &now);
    // The run's own item, then its rows' items: the first one open and not snoozed.
    static std::optional<JobItem> firstOpenItemOfRun(
        const JobRun &run, const QDateTime &now, const std::function<std::optional<JobItem>(const QUuid &)> &lookup);

    // The earliest date rows can carry: a job that needs review sorts first among its rank.
    static QDateTime distantPast();

    bool operator==(const JobInbox &) const = default;
};

} // namespace bramblet
