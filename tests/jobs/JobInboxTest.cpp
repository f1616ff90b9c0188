// The inbox: which group an item or run lands in, snoozing, the job rows and their rank, the counts,
// closed items of the last 30 days and the first open item of a run.

#include "jobs/JobInbox.h"
#include "model/Json.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// The moment handed to the inbox as the present in these tests, so snoozes and the 30-day window
// give the same result whenever the suite runs.
const QDateTime inboxNow(QDate(2026, 4, 10), QTime(12, 0), Qt::UTC);

// createdAt and updatedAt are the same moment, and the ids are random. Two items with equal
// minutesAgo therefore tie on date and would order differently from run to run; a test that checks
// their order has to set the ids itself.
JobItem inboxItem(const QUuid &jobId, JobItemType type, JobItemStatus status, int minutesAgo = 60)
{
    JobItem item;
    item.id = QUuid::createUuid();
    item.jobId = jobId;
    item.type = type;
    item.status = status;
    item.lastRunId = QUuid::createUuid();
    item.createdAt = inboxNow.addSecs(-60 * minutesAgo);
    item.updatedAt = item.createdAt;
    return item;
}

// The run starts out unseen, with no action and no result, so a failed one from here shows up
// under failures unless the test changes it.
JobRun inboxRun(const QUuid &jobId, JobRunState state, int minutesAgo = 30)
{
    JobRun run;
    run.id = QUuid::createUuid();
    run.jobId = jobId;
    run.state = state;
    run.startedAt = inboxNow.addSecs(-60 * minutesAgo);
    return run;
}

// An empty group means the item appears in no section at all.
struct GroupCase {
    const char *name;
    JobItemType type;
    JobItemStatus status;
    bool actionRuns;
    bool testsFailed;
    std::optional<JobInboxGroup> group;
};

class JobInboxGroups : public ::testing::TestWithParam<GroupCase> {};

TEST_P(JobInboxGroups, ItemsLandByStatusTypeAndWhatHappenedToThem)
{
    const GroupCase &c = GetParam();
    JobItem item = inboxItem(QUuid::createUuid(), c.type, c.status);
    if (c.actionRuns)
        item.actionRunIds = {QUuid::createUuid()};
    // The worktree is optional and must be created before its test result can be written.
    if (c.testsFailed) {
        item.worktree = JobItemWorktree{};
        item.worktree->tests = JobWorktreeTests::failed;
    }
    EXPECT_EQ(inboxGroup(item), c.group);
}

using G = JobInboxGroup;
using S = JobItemStatus;
using T = JobItemType;

// Questions are decided first: one that was worked on is still a question. Otherwise a waiting
// item turns into a failure when an action ran on a draft or when a diff's tests failed, and a
// waiting note or check counts as a failure by itself. A new draft stays among the drafts even
// after an action run, so status matters as well as the run list.
INSTANTIATE_TEST_SUITE_P(
    Items, JobInboxGroups,
    ::testing::Values(GroupCase{"runningIsNowhere", T::note, S::running, false, false, std::nullopt},
                      GroupCase{"doneIsNowhere", T::question, S::done, false, false, std::nullopt},
                      GroupCase{"dismissedIsNowhere", T::draft, S::dismissed, false, false, std::nullopt},
                      GroupCase{"question", T::question, S::waiting, false, false, G::questions},
                      GroupCase{"questionWorkedOnStaysAQuestion", T::question, S::waiting, true, false, G::questions},
                      GroupCase{"draft", T::draft, S::waiting, false, false, G::drafts},
                      GroupCase{"draftWorkedOnFailed", T::draft, S::waiting, true, false, G::failures},
                      GroupCase{"newDraftWorkedOnStaysADraft", T::draft, S::new_, true, false, G::drafts},
                      GroupCase{"images", T::images, S::new_, false, false, G::drafts},
                      GroupCase{"diff", T::diff, S::waiting, false, false, G::changes},
                      GroupCase{"diffWhoseTestsFailed", T::diff, S::waiting, false, true, G::failures},
                      GroupCase{"newNote", T::note, S::new_, false, false, G::new_},
                      GroupCase{"waitingNote", T::note, S::waiting, false, false, G::failures},
                      GroupCase{"newCheck", T::check, S::new_, false, false, G::new_},
                      GroupCase{"waitingCheck", T::check, S::waiting, false, false, G::failures}),
    caseName);

// The numbers 0 to 5 are fixed to the six groups, with questions at 0 and new_ at 5. The
// neighbours on both sides, -1 and 6, must give an empty result and not be cast to a group.
TEST(JobInboxGroupValues, OnlyZeroToFiveAreGroups)
{
    EXPECT_EQ(jobInboxGroupFromValue(0), JobInboxGroup::questions);
    EXPECT_EQ(jobInboxGroupFromValue(5), JobInboxGroup::new_);
    EXPECT_EQ(jobInboxGroupFromValue(6), std::nullopt);
    EXPECT_EQ(jobInboxGroupFromValue(-1), std::nullopt);
}

class JobInboxBuild : public ::testing::Test {
protected:
    JobInbox build() const { return JobInbox::build(m_items, m_runs, m_listed, m_stale, m_review, inboxNow); }

    // Besides parsing the id this lists the job, which the tests below rely on: entries of a job
    // that did not go through here are ignored by the inbox.
    QUuid job(const char *text)
    {
        // Fixed ids so that ties order the same way every time.
        const QUuid id = QUuid::fromString(QLatin1String(text));
        m_listed.insert(id);
        return id;
    }

    QList<JobItem> m_items;
    QList<JobRun> m_runs;
    QSet<QUuid> m_listed;
    QList<JobStaleJob> m_stale;
    QSet<QUuid> m_review;
};

// The job has a waiting question, a failed run, a stale mark and a review mark, yet m_listed is
// empty. The whole result must equal a default inbox, so none of the four inputs may get round the
// list.
TEST_F(JobInboxBuild, NoListedJobsGiveAnEmptyInbox)
{
    const QUuid a = QUuid::createUuid();
    m_items = {inboxItem(a, T::question, S::waiting)};
    m_runs = {inboxRun(a, JobRunState::failed)};
    m_stale = {{a, inboxNow.addDays(-3)}};
    m_review = {a};
    EXPECT_EQ(build(), JobInbox());
}

TEST_F(JobInboxBuild, SnoozedItemsWaitApartUntilTheirTime)
{
    const QUuid a = job("{00000000-0000-0000-0000-00000000000a}");
    // One second past its snooze time, this item is back in the normal sections.
    JobItem past = inboxItem(a, T::note, S::new_);
    past.snoozedUntil = inboxNow.addSecs(-1);
    JobItem later = inboxItem(a, T::note, S::new_);
    later.snoozedUntil = inboxNow.addSecs(3600);
    // Shares its time with the item before it. Their ids are random, so the expected order of the
    // two cannot rest on the ids; it is the order they have in m_items.
    JobItem sameTime = inboxItem(a, T::question, S::waiting);
    sameTime.snoozedUntil = later.snoozedUntil;
    JobItem sooner = inboxItem(a, T::note, S::new_);
    sooner.snoozedUntil = inboxNow.addSecs(60);
    // Closed items do not turn up among the snoozed ones, even when their snooze time is still
    // ahead.
    JobItem doneLater = inboxItem(a, T::note, S::done);
    doneLater.snoozedUntil = inboxNow.addSecs(60);
    m_items = {past, later, sameTime, sooner, doneLater};
    const JobInbox inbox = build();
    ASSERT_EQ(inbox.sections.size(), 1);
    EXPECT_EQ(inbox.sections[0].entries, QList<JobInboxEntry>{JobInboxEntry(past)});
    EXPECT_EQ(inbox.snoozed, (QList<JobItem>{sooner, later, sameTime}));
    // Just the item whose snooze ran out is counted; the three snoozed ones ask for no attention
    // yet.
    EXPECT_EQ(JobInbox::attentionCount(inbox.jobs), 1);
}

TEST_F(JobInboxBuild, RunsAreListedWhenFailedUnseenOrWaitingForTheAgentNeverActionRuns)
{
    const QUuid a = job("{00000000-0000-0000-0000-00000000000a}");
    // This run has two reasons to be shown and is expected in two sections: it waits for the agent
    // and it failed. It therefore also counts twice for attention.
    JobRun failedWaiting = inboxRun(a, JobRunState::failed, 50);
    failedWaiting.commandOutcome = JobCommandOutcome::waitingForAgent;
    // Having been seen is enough to take a failed run off the list.
    JobRun seen = inboxRun(a, JobRunState::failed, 40);
    seen.seenAt = inboxNow;
    JobRun action = inboxRun(a, JobRunState::failed, 30);
    action.actionId = QUuid::createUuid();
    // A copy of the action run that also waits for the agent, to show that neither reason lists a
    // run that belongs to an action.
    JobRun actionWaiting = action;
    actionWaiting.commandOutcome = JobCommandOutcome::waitingForAgent;
    // Still running, so the waiting outcome does not list it yet.
    JobRun running = inboxRun(a, JobRunState::running, 20);
    running.commandOutcome = JobCommandOutcome::waitingForAgent;
    // The state says finished, but the agent reported failure in its result, and that alone puts
    // the run under failures. The result has to be created before its status can be set.
    JobRun finishedBadly = inboxRun(a, JobRunState::finished, 10);
    finishedBadly.result = JobResult{};
    finishedBadly.result->status = JobResultStatus::failed;
    m_runs = {failedWaiting, seen, action, actionWaiting, running, finishedBadly};
    const JobInbox inbox = build();
    ASSERT_EQ(inbox.sections.size(), 2);
    EXPECT_EQ(inbox.sections[0].group, G::runAgent);
    EXPECT_EQ(inbox.sections[0].entries, QList<JobInboxEntry>{JobInboxEntry(failedWaiting)});
    EXPECT_EQ(inbox.sections[1].group, G::failures);
    // Oldest first: the run from 50 minutes ago comes before the one from 10 minutes ago.
    EXPECT_EQ(inbox.sections[1].entries,
              (QList<JobInboxEntry>{JobInboxEntry(failedWaiting), JobInboxEntry(finishedBadly)}));
    EXPECT_TRUE(JobInbox::hasProblems(inbox.sections, inbox.staleJobs));
    EXPECT_EQ(inbox.sections[1].entries[0].runId(), failedWaiting.id);
}

// Expectations for the single row that one job gets. With sinceDistantPast the row's date is the
// fixed early date used for review, which sorts it ahead of rows with real dates.
struct RowCase {
    const char *name;
    QList<JobItemType> itemTypes; // new or waiting items of the job, oldest first
    bool stale;
    bool review;
    JobInboxGroup firstGroup;
    bool sinceDistantPast;
    int count;
};

class JobInboxRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(JobInboxRows, ARowsRankAndCountFollowItsEntriesStalenessAndReview)
{
    const RowCase &c = GetParam();
    const QUuid jobId = QUuid::createUuid();
    QList<JobItem> items;
    // Counts down with each item, so the first in the list is the oldest, by one minute per step.
    // That makes items.first() the expected date of a row that is neither stale nor up for review.
    int minutesAgo = 100;
    for (JobItemType type : c.itemTypes)
        items.append(inboxItem(jobId, type, type == T::note ? S::new_ : S::waiting, minutesAgo--));
    QList<JobStaleJob> stale;
    if (c.stale)
        stale.append({jobId, inboxNow.addDays(-5)});
    const QSet<QUuid> review = c.review ? QSet<QUuid>{jobId} : QSet<QUuid>();
    const JobInbox inbox = JobInbox::build(items, {}, {jobId}, stale, review, inboxNow);
    ASSERT_EQ(inbox.jobs.size(), 1);
    const JobInbox::JobRows &row = inbox.jobs[0];
    EXPECT_EQ(row.firstGroup, c.firstGroup);
    EXPECT_EQ(row.needsReview, c.review);
    // Review takes the place of staleness: a job with both marks has no stale date in its row and
    // is missing from staleJobs, so it is not counted twice.
    EXPECT_EQ(row.stale.has_value(), c.stale && !c.review);
    EXPECT_EQ(inbox.staleJobs.size(), c.stale && !c.review ? 1 : 0);
    // The order of the choices matters. The stale date of five days ago is older than any item
    // here, and the case with no items and no review is stale, so items.first() is not reached on
    // an empty list.
    const QDateTime expectedSince = c.sinceDistantPast ? JobInbox::distantPast()
        : c.stale                                      ? inboxNow.addDays(-5)
                                                       : items.first().createdAt;
    EXPECT_EQ(row.since, expectedSince);
    EXPECT_EQ(JobInbox::attentionCount(inbox.jobs), c.count);
    EXPECT_EQ(JobInbox::attentionCountsByJob(inbox.jobs).value(jobId), c.count);
}

// Counts are entries plus one for a stale or review mark: two notes on a stale job give 3. A stale
// mark lifts a job of new notes to the rank of failures but cannot push a question down, as
// questions rank higher. In draftsBeforeNotes the rank comes from the draft while the date still
// comes from the older note.
INSTANTIATE_TEST_SUITE_P(
    Rows, JobInboxRows,
    ::testing::Values(
        RowCase{"onlyStale", {}, true, false, G::failures, false, 1},
        RowCase{"onlyReview", {}, false, true, G::failures, true, 1},
        RowCase{"staleAndReviewCountOnce", {}, true, true, G::failures, true, 1},
        RowCase{"newItemsOfAStaleJobRankWithFailures", {T::note, T::note}, true, false, G::failures, false, 3},
        RowCase{"aQuestionKeepsItsRankWhenStale", {T::question, T::note}, true, false, G::questions, false, 3},
        RowCase{"newItemsAlone", {T::note}, false, false, G::new_, false, 1},
        RowCase{"draftsBeforeNotes", {T::note, T::draft}, false, false, G::drafts, false, 2}),
    caseName);

// Rank goes before age: the question is 10 minutes old and still beats a failure of 500 minutes.
// Within failures the review job leads through its early date, then the 500-minute item, then the
// two 100-minute ones.
TEST_F(JobInboxBuild, RowsSortByRankThenAgeAndReviewComesFirstInItsRank)
{
    const QUuid older = job("{00000000-0000-0000-0000-000000000001}");
    const QUuid review = job("{00000000-0000-0000-0000-000000000002}");
    const QUuid question = job("{00000000-0000-0000-0000-000000000003}");
    const QUuid tieB = job("{00000000-0000-0000-0000-00000000000b}");
    const QUuid tieA = job("{00000000-0000-0000-0000-00000000000a}");
    m_items = {inboxItem(older, T::note, S::waiting, 500), inboxItem(question, T::question, S::waiting, 10)};
    JobItem first = inboxItem(tieB, T::note, S::waiting, 100);
    JobItem second = inboxItem(tieA, T::note, S::waiting, 100);
    // The ids run against the order in the list: the item added first gets f2 and the second f1. A
    // sort that merely kept the input order would fail here.
    first.id = QUuid::fromString(QLatin1String("{00000000-0000-0000-0000-0000000000f2}"));
    second.id = QUuid::fromString(QLatin1String("{00000000-0000-0000-0000-0000000000f1}"));
    m_items += {first, second};
    // The second id belongs to no listed job and must be gone from reviewJobIds.
    m_review = {review, QUuid::createUuid()};
    const JobInbox inbox = build();
    QList<QUuid> order;
    for (const JobInbox::JobRows &row : inbox.jobs)
        order.append(row.jobId);
    EXPECT_EQ(order, (QList<QUuid>{question, review, older, tieA, tieB}));
    EXPECT_EQ(inbox.reviewJobIds, QSet<QUuid>{review});
    ASSERT_EQ(inbox.sections.size(), 2);
    // Equal dates order by the text of the ids.
    EXPECT_EQ(inbox.sections[1].entries[1].id(), second.id);
    EXPECT_EQ(inbox.sections[1].entries[2].id(), first.id);
    EXPECT_FALSE(JobInbox::hasProblems({}, {}));
}

// Entries of one moment order by their ids' text, whichever bytes differ (the variant's too).
TEST_F(JobInboxBuild, EqualDatesOrderByTheIdsText)
{
    const QUuid a = job("{00000000-0000-0000-0000-00000000000a}");
    // Each id differs from the others in a different part. QUuid's own less-than looks at the
    // variant before the bytes, so the ids with c000 and 8000 in fourth place would leave text
    // order if it were used for sorting.
    const QStringList ids = {QStringLiteral("{10000000-0000-0000-0000-000000000000}"),
                             QStringLiteral("{0fffffff-ffff-ffff-ffff-ffffffffffff}"),
                             QStringLiteral("{00000000-0000-0000-c000-000000000000}"),
                             QStringLiteral("{00000000-0000-0000-8000-000000000000}"),
                             QStringLiteral("{00000000-0000-0000-0000-000000000001}"),
                             QStringLiteral("{00000000-0001-0000-0000-000000000000}"),
                             QStringLiteral("{00000000-0000-0001-0000-000000000000}")};
    // Forty items of the same minute: the first seven take the ids above, the other 33 keep random
    // ones, so the order rests on the ids alone.
    for (int i = 0; i < 40; ++i) {
        JobItem item = inboxItem(a, T::note, S::new_, 5);
        if (i < ids.size())
            item.id = QUuid::fromString(ids[i]);
        m_items.append(item);
    }
    const JobInbox inbox = build();
    ASSERT_EQ(inbox.sections.size(), 1);
    QStringList shown, sorted;
    for (const JobInboxEntry &entry : inbox.sections[0].entries)
        shown.append(json::uuidText(entry.id()));
    sorted = shown;
    sorted.sort();
    EXPECT_EQ(shown, sorted);
}

// The status bar counts without building the inbox: the same numbers.
TEST_F(JobInboxBuild, AttentionCountsWhatTheBuiltInboxHolds)
{
    const QUuid a = job("{00000000-0000-0000-0000-00000000000a}");
    const QUuid b = job("{00000000-0000-0000-0000-00000000000b}");
    const QUuid c = job("{00000000-0000-0000-0000-00000000000c}");
    const QUuid unlisted = QUuid::createUuid();
    // Passes pointers into m_items and m_runs. They are collected anew on each call because the
    // test reassigns those lists in between, which would leave older pointers dangling.
    const auto attentionNow = [this] {
        QList<const JobItem *> items;
        for (const JobItem &item : m_items)
            items.append(&item);
        QList<const JobRun *> runs;
        for (const JobRun &run : m_runs)
            runs.append(&run);
        return JobInbox::attention(items, runs, m_listed, m_stale, m_review, inboxNow);
    };
    // The reference answer, taken from a fully built inbox. A change to what the inbox lists has
    // to reach JobInbox::attention too, or the two results part here.
    const auto builtNow = [this] {
        const JobInbox inbox = build();
        return JobInbox::Attention{JobInbox::attentionCount(inbox.jobs),
                                   JobInbox::hasProblems(inbox.sections, inbox.staleJobs)};
    };
    EXPECT_EQ(attentionNow(), (JobInbox::Attention{0, false}));
    m_items = {inboxItem(a, T::note, S::new_), inboxItem(a, T::question, S::waiting), inboxItem(b, T::draft, S::done),
               inboxItem(unlisted, T::note, S::new_)};
    JobItem snoozed = inboxItem(b, T::note, S::new_);
    snoozed.snoozedUntil = inboxNow.addSecs(60);
    m_items.append(snoozed);
    EXPECT_EQ(attentionNow(), builtNow());
    // The note and the question of the first job make 2. The closed draft, the snoozed note and
    // the item of the unlisted job add nothing.
    EXPECT_EQ(attentionNow(), (JobInbox::Attention{2, false}));
    JobRun failedWaiting = inboxRun(b, JobRunState::failed);
    failedWaiting.commandOutcome = JobCommandOutcome::waitingForAgent;
    m_runs = {failedWaiting, inboxRun(unlisted, JobRunState::failed)};
    EXPECT_EQ(attentionNow(), builtNow());
    // One failed run that waits for the agent adds 2, one for each section it appears in, and
    // makes the problem flag true.
    EXPECT_EQ(attentionNow(), (JobInbox::Attention{4, true}));
    m_runs.clear();
    // A stale job listed twice counts once; one that waits for review counts as review only.
    m_stale = {{c, inboxNow.addDays(-2)}, {c, inboxNow.addDays(-3)}, {a, inboxNow.addDays(-1)}, {unlisted, inboxNow}};
    m_review = {a, unlisted};
    EXPECT_EQ(attentionNow(), builtNow());
    // Two open items, one for the third job however often it is listed as stale, and one for the
    // review of the first job. Unlisted marks are ignored. The stale job is what sets the flag.
    EXPECT_EQ(attentionNow(), (JobInbox::Attention{4, true}));
    m_stale.clear();
    EXPECT_EQ(attentionNow(), builtNow());
    // Without the stale marks the two items and the review remain. A job waiting for review is
    // counted but is not a problem by itself.
    EXPECT_EQ(attentionNow(), (JobInbox::Attention{3, false}));
}

// While the item waits, the entry leads to the last of its action runs, or to lastRunId if there
// were none. Once the status is new again, lastRunId wins although the action runs are still
// recorded.
TEST(JobInboxEntries, AWaitingItemShowsItsLastActionRun)
{
    JobItem item = inboxItem(QUuid::createUuid(), T::draft, S::waiting);
    EXPECT_EQ(JobInboxEntry(item).runId(), item.lastRunId);
    const QUuid first = QUuid::createUuid(), last = QUuid::createUuid();
    item.actionRunIds = {first, last};
    EXPECT_EQ(JobInboxEntry(item).runId(), last);
    item.status = S::new_;
    EXPECT_EQ(JobInboxEntry(item).runId(), item.lastRunId);
}

// The entries point at the records the inbox was built over, in its sections and its job rows
// alike, and keep them alive after the caller let go of them.
TEST(JobInboxEntries, EntriesShareTheRecordsAndKeepThemAlive)
{
    const QUuid jobId = QUuid::createUuid();
    // One shared object owns both lists, so holding it keeps the item and the run together. The
    // weak pointer next to it watches the lifetime without extending it.
    auto kept = std::make_shared<const std::pair<QList<JobItem>, QList<JobRun>>>(
        QList<JobItem>{inboxItem(jobId, T::question, S::new_)}, QList<JobRun>{inboxRun(jobId, JobRunState::failed)});
    const std::weak_ptr<const void> watch = kept;
    // This overload takes pointers to the records plus their owner. The pointers must lead into
    // what the owner holds, since that is what the entries keep alive.
    JobInbox inbox = JobInbox::build({&kept->first.first()}, {&kept->second.first()}, kept, {jobId}, {}, {}, inboxNow);
    ASSERT_EQ(inbox.sections.size(), 2);
    // Addresses are compared, not contents: a copied item would be equal but fail here.
    EXPECT_EQ(inbox.sections.first().entries.first().item(), &kept->first.first());
    EXPECT_EQ(inbox.sections.last().entries.first().run(), &kept->second.first());
    ASSERT_EQ(inbox.jobs.size(), 1);
    EXPECT_EQ(inbox.jobs.first().sections.first().entries.first().item(), &kept->first.first());
    const QString title = kept->first.first().title;
    kept.reset();
    EXPECT_FALSE(watch.expired()) << "the entries keep the records";
    EXPECT_EQ(inbox.jobs.first().sections.first().entries.first().item()->title, title);
    // Assigning an empty inbox drops the last owners, so the records must go now. If the weak
    // pointer still held, something outside the inbox would be keeping them.
    inbox = JobInbox();
    EXPECT_TRUE(watch.expired());
}

TEST(JobInboxClosed, ClosedItemsOfTheLast30DaysNewestFirstByJob)
{
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    JobItem edge = inboxItem(a, T::note, S::done);
    // 2592000 seconds are exactly 30 days, and that edge still belongs to the window. The next
    // item is one second older and falls out.
    edge.updatedAt = inboxNow.addSecs(-2592000);
    JobItem tooOld = inboxItem(a, T::note, S::done);
    tooOld.updatedAt = inboxNow.addSecs(-2592001);
    JobItem decided = inboxItem(b, T::note, S::done);
    decided.updatedAt = inboxNow;
    // Decided two days ago although updatedAt is now. The expected list has this job's group after
    // the other one, whose newest item is one day old.
    decided.decision = JobItemDecision{JobItemDecision::Kind::approvedUnchanged, inboxNow.addDays(-2)};
    JobItem recent = inboxItem(a, T::note, S::done);
    recent.updatedAt = inboxNow.addDays(-1);
    JobItem dismissed = inboxItem(a, T::note, S::dismissed);
    JobItem otherJob = inboxItem(QUuid::createUuid(), T::note, S::done);
    const QList<JobItem> items{edge, tooOld, decided, recent, dismissed, otherJob};
    EXPECT_EQ(JobInbox::closedGroups(items, S::done, {a, b}, inboxNow),
              (QList<JobInbox::ClosedGroup>{{a, {recent, edge}}, {b, {decided}}}));
    // With no jobs asked for, nothing is returned, though the items would match by status and age.
    EXPECT_TRUE(JobInbox::closedGroups(items, S::done, {}, inboxNow).isEmpty());
}

TEST(JobInboxRunItems, TheFirstOpenUnsnoozedItemOfARun)
{
    const QUuid a = QUuid::createUuid();
    JobItem done = inboxItem(a, T::note, S::done);
    JobItem snoozed = inboxItem(a, T::note, S::new_);
    snoozed.snoozedUntil = inboxNow.addSecs(60);
    JobItem open = inboxItem(a, T::question, S::waiting);
    const QHash<QUuid, JobItem> byId{{done.id, done}, {snoozed.id, snoozed}, {open.id, open}};
    // Answers with an empty optional for an id it does not know, which is how a result row
    // pointing at a vanished item looks to the inbox.
    const auto lookup = [&](const QUuid &id) -> std::optional<JobItem> {
        const auto it = byId.constFind(id);
        return it == byId.constEnd() ? std::nullopt : std::optional(*it);
    };
    JobRun run = inboxRun(a, JobRunState::finished);
    // The run's own item is done, so the search has to move on to the result rows. There it passes
    // an unknown id and a snoozed item before it reaches the open one.
    run.itemId = done.id;
    run.result = JobResult{};
    for (const QUuid &id : {QUuid::createUuid(), snoozed.id, open.id}) {
        JobResultItem row;
        row.itemId = id;
        run.result->items.append(row);
    }
    EXPECT_EQ(JobInbox::firstOpenItemOfRun(run, inboxNow, lookup), open);
    // After 120 seconds the 60-second snooze is over. The snoozed item comes before the open one
    // in the rows and is now the answer, so row order decides and not status.
    EXPECT_EQ(JobInbox::firstOpenItemOfRun(run, inboxNow.addSecs(120), lookup), snoozed);
    run.result->items.removeLast();
    // With the open row gone, what is left is done, unknown or snoozed, and the result is empty.
    EXPECT_EQ(JobInbox::firstOpenItemOfRun(run, inboxNow, lookup), std::nullopt);
}

} // namespace
