/*
 * Tests a sync engine's noon and midnight schedule, the catch-up after sleep, and the one-minute
 * commit net that runs while no schedule is active. The slot arithmetic is tested through static
 * calls. The fixture gives the engine a real repository in a temporary folder and a manual clock,
 * so hours pass only when a test moves the clock, while the git work still takes real time. Tests
 * therefore move the clock first and then poll for the outcome, which the result callback collects
 * in syncedAt.
 */
#include "config/GitSyncManager.h"
#include "config/SystemWakeMonitor.h"

#include "GitSyncTestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace bramblet {
namespace {

using namespace std::chrono_literals;
using test::git;
using test::runTask;

// Slots are local wall-clock times, so no time zone is given and QDateTime uses the local one.
// Sums such as 12 hours per half day hold only while that zone has no clock change on the days
// used.
QDateTime local(int day, int hour, int minute = 0, int second = 0, int ms = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute, second, ms));
}

TEST(GitSyncScheduleMathTest, SecondsUntilTheNextSlot)
{
    struct Case {
        QDateTime now;
        double seconds;
    };
    // A slot that is exactly now counts as reached, so noon waits the full 12 hours for midnight.
    // Short waits are raised to a minute: 11:59:30 leaves 30 seconds and 23:59:59.500 leaves half
    // a second, yet both give 60.
    const Case cases[] = {
        {local(10, 0, 0), 12 * 3600.0},                                       // midnight: today's noon
        {local(10, 6, 0), 6 * 3600.0},         {local(10, 11, 59, 30), 60.0}, // never less than a minute
        {local(10, 12, 0), 12 * 3600.0},                                      // noon: tomorrow's midnight
        {local(10, 21, 45), 2 * 3600.0 + 900},                                // (in 2h 15m)
        {local(10, 23, 59, 59, 500), 60.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.now.toString(Qt::ISODateWithMs).toStdString());
        EXPECT_DOUBLE_EQ(GitSyncManager::secondsUntilNextScheduledSync(c.now), c.seconds);
    }
}

TEST(GitSyncScheduleMathTest, LatestSlotAndWaitText)
{
    // The latest slot is the one at or before the given time: 11:59:59 still belongs to midnight,
    // 12:00 already to noon. This matches the next-slot rule, so noon itself is never both latest
    // and next.
    EXPECT_EQ(GitSyncManager::latestScheduledSlot(local(10, 9, 0)), local(10, 0, 0));
    EXPECT_EQ(GitSyncManager::latestScheduledSlot(local(10, 11, 59, 59)), local(10, 0, 0));
    EXPECT_EQ(GitSyncManager::latestScheduledSlot(local(10, 12, 0)), local(10, 12, 0));
    EXPECT_EQ(GitSyncManager::latestScheduledSlot(local(10, 23, 0)), local(10, 12, 0));

    EXPECT_EQ(GitSyncManager::describeWait(8100), QStringLiteral("(in 2h 15m)"));
    EXPECT_EQ(GitSyncManager::describeWait(60), QStringLiteral("(in 0h 1m)"));
    EXPECT_EQ(GitSyncManager::describeWait(43200), QStringLiteral("(in 12h 0m)"));
    // Minutes are cut off, not rounded: 3599.9 seconds is 59 full minutes and a rest, so the text
    // does not reach 1h 0m.
    EXPECT_EQ(GitSyncManager::describeWait(3599.9), QStringLiteral("(in 0h 59m)"));
}

// A local-only engine on a real repository, driven by a clock the test moves.
class GitSyncScheduleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Starting at 11:00 puts the first slot exactly one hour away; the tests' advances are
        // counted from here.
        clock = std::make_shared<test::ManualClock>(local(10, 11, 0));
        QFile file(QDir(temp.path()).filePath(QStringLiteral("settings.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{}");
        file.close();
        GitSyncManager::Options options;
        options.clock = clock;
        options.commitDebounce = 50ms;
        sync = GitSyncManager::create(temp.path(), options);
        // A result without a date is stored as a null QDateTime, so it still counts as a result
        // but fails any comparison with an expected time.
        sync->setOnSyncResult([this](std::optional<QDateTime> date, std::optional<QString>) {
            syncedAt.push_back(date.value_or(QDateTime()));
        });
        // Once this is done the repository has its first commit and the safety net is already
        // waiting on the clock.
        runTask(sync->ensureRepository());
    }

    // Only writes the file and tells the engine nothing, so the change stays uncommitted until a
    // sync or the safety net picks it up.
    void change(const QByteArray &contents)
    {
        QFile file(QDir(temp.path()).filePath(QStringLiteral("settings.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
    }

    // Git lists the newest commit first, so first() is the latest subject and size() the number of
    // commits.
    QStringList subjects() const
    {
        return git(temp.path(), {QStringLiteral("log"), QStringLiteral("--format=%s")})
            .split(u'\n', Qt::SkipEmptyParts);
    }

    // Waits for the engine to be idle as well as for the results. More results than asked for also
    // pass, so tests that need an exact number check syncedAt.size() afterwards.
    bool waitForSyncs(size_t count) const
    {
        return test::waitUntil([&] { return syncedAt.size() >= count && !sync->isSyncing(); },
                               test::kProgramDeadlineMs);
    }

    // Declared before sync and so destroyed after it, which keeps the folder in place while the
    // fixture lets go of the engine.
    test::TempDir temp;
    std::shared_ptr<test::ManualClock> clock;
    std::shared_ptr<GitSyncManager> sync;
    std::vector<QDateTime> syncedAt;
};

TEST_F(GitSyncScheduleTest, SyncsAtNoonAndMidnight)
{
    QSignalSpy nextChanged(sync.get(), &GitSyncManager::nextScheduledSyncDateChanged);
    sync->startPeriodicSync(std::nullopt);
    EXPECT_TRUE(sync->isPeriodicSyncActive());
    EXPECT_EQ(sync->nextScheduledSyncDate(), local(10, 12, 0));

    // 11:59 is still before the slot; the next minute lands exactly on it.
    clock->advance(59min);
    EXPECT_TRUE(syncedAt.empty());
    clock->advance(1min);
    ASSERT_TRUE(waitForSyncs(1));
    EXPECT_EQ(syncedAt[0], local(10, 12, 0));
    // Polled, because the next date may be published only after the sync has reported its result.
    EXPECT_TRUE(test::waitUntil([&] { return sync->nextScheduledSyncDate() == local(11, 0, 0); }));

    clock->advance(12h);
    ASSERT_TRUE(waitForSyncs(2));
    EXPECT_EQ(syncedAt[1], local(11, 0, 0));
    EXPECT_TRUE(test::waitUntil([&] { return sync->nextScheduledSyncDate() == local(11, 12, 0); }));
    EXPECT_TRUE(sync->isPeriodicSyncActive());
    // At least three values were published: noon, midnight and the following noon.
    EXPECT_GE(nextChanged.count(), 3);
}

TEST_F(GitSyncScheduleTest, SleepThroughASlotSyncsOnWake)
{
    sync->startPeriodicSync(std::nullopt);
    // Asleep from 11:00 to 14:00: the boot-time wait counts the sleep and ends at wake.
    clock->advance(3h);
    ASSERT_TRUE(waitForSyncs(1));
    // The sync is dated at the wake, not at the missed noon, and the next slot is worked out from
    // there.
    EXPECT_EQ(syncedAt[0], local(10, 14, 0));
    EXPECT_TRUE(test::waitUntil([&] { return sync->nextScheduledSyncDate() == local(11, 0, 0); }));
}

TEST_F(GitSyncScheduleTest, OverdueCheckAfterWake)
{
    struct Case {
        const char *name;
        std::optional<QDateTime> lastSync;
        QDateTime now;
        bool syncs;
    };
    // A sync is due when the last one is older than the latest slot. At 13:00 that slot is noon,
    // so 11:00 is too old and 12:05 is not; at 09:00 it is midnight, so 23:00 the day before is
    // too old.
    const Case cases[] = {
        {"never synced", std::nullopt, local(10, 9, 0), true},
        {"noon missed", local(10, 11, 0), local(10, 13, 0), true},
        {"synced after noon", local(10, 12, 5), local(10, 13, 0), false},
        {"midnight missed", local(9, 23, 0), local(10, 9, 0), true},
        {"synced after midnight", local(10, 0, 30), local(10, 9, 0), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one engine, so the results and the last sync date are reset each time.
        // The clock is set rather than advanced because the cases also go back, from 13:00 to
        // 09:00.
        syncedAt.clear();
        sync->restoreStatus(c.lastSync);
        clock->setWallClock(c.now);
        runTask(sync->checkOverdueSync(std::nullopt));
        EXPECT_EQ(syncedAt.size(), c.syncs ? 1u : 0u);
        EXPECT_EQ(sync->lastSyncDate(), c.syncs ? std::optional<QDateTime>(c.now) : c.lastSync);
    }
}

TEST_F(GitSyncScheduleTest, WakeNoticeTriggersTheOverdueCheck)
{
    // The configuration manager's wiring: a wake notice asks the engine for an overdue sync.
    SystemWakeMonitor monitor(QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/bramblet-no-system-bus"), QStringLiteral("pg-no-bus")));
    // The bus cannot be reached, so the test passes the sleep notices in by hand.
    EXPECT_FALSE(monitor.isListening());
    QObject::connect(&monitor, &SystemWakeMonitor::didWake, sync.get(),
                     [this] { sync->checkOverdueSync(std::nullopt); });

    // The schedule is not started here, so the sync at 13:00 can come only from the wake check,
    // which finds 11:00 older than noon.
    sync->restoreStatus(local(10, 11, 0));
    monitor.handlePrepareForSleep(true);
    clock->advance(2h); // asleep past noon
    monitor.handlePrepareForSleep(false);
    ASSERT_TRUE(waitForSyncs(1));
    EXPECT_EQ(syncedAt[0], local(10, 13, 0));
}

TEST_F(GitSyncScheduleTest, OverdueCheckSkipsWhileSyncing)
{
    change("{\"a\":1}");
    auto first = sync->sync(std::nullopt);
    // The check must meet a running sync. Nothing has synced before, so it would otherwise count
    // as overdue and start one itself.
    ASSERT_TRUE(test::waitUntil([&] { return sync->isSyncing(); }, test::kProgramDeadlineMs));
    runTask(sync->checkOverdueSync(std::nullopt));
    // Done while the first sync still runs: the check skipped instead of queueing a second one.
    EXPECT_TRUE(sync->isSyncing());
    ASSERT_TRUE(waitForSyncs(1));
    EXPECT_EQ(syncedAt.size(), 1u);
}

TEST_F(GitSyncScheduleTest, StoppingAndRestarting)
{
    // Stopping with nothing running only resets the published state.
    sync->stopPeriodicSync();
    EXPECT_FALSE(sync->isPeriodicSyncActive());
    EXPECT_FALSE(sync->nextScheduledSyncDate().has_value());

    sync->startPeriodicSync(std::nullopt);
    sync->startPeriodicSync(std::nullopt);
    // The first scheduler's end must not mark the second one stopped.
    EXPECT_TRUE(sync->isPeriodicSyncActive());
    EXPECT_EQ(sync->nextScheduledSyncDate(), local(10, 12, 0));
    EXPECT_EQ(clock->pendingWaits(), 1); // one scheduler; the safety net was stopped with it
    // Reaches noon, where a leftover first scheduler would show up as a second result.
    clock->advance(1h);
    ASSERT_TRUE(waitForSyncs(1));
    EXPECT_EQ(syncedAt.size(), 1u);

    sync->stopPeriodicSync();
    EXPECT_FALSE(sync->isPeriodicSyncActive());
    EXPECT_FALSE(sync->nextScheduledSyncDate().has_value());
    // Nothing is left waiting, so a day passing starts nothing.
    EXPECT_EQ(clock->pendingWaits(), 0);
    // Passes midnight and ends at the next noon, so two slots go by without a sync.
    clock->advance(24h);
    EXPECT_FALSE(sync->isSyncing());
    EXPECT_EQ(syncedAt.size(), 1u);
}

TEST_F(GitSyncScheduleTest, StoppedWhileSyncingEndsAfterTheSync)
{
    sync->startPeriodicSync(std::nullopt);
    clock->advance(1h);
    ASSERT_TRUE(test::waitUntil([&] { return sync->isSyncing(); }, test::kProgramDeadlineMs));
    sync->stopPeriodicSync();
    sync->startPeriodicSync(std::nullopt); // a new scheduler while the old one's sync runs
    // Stopping does not abort the sync in progress; its result still arrives.
    ASSERT_TRUE(waitForSyncs(1));
    ASSERT_TRUE(test::waitUntil([&] { return !sync->isSyncing(); }, test::kProgramDeadlineMs));
    // The old scheduler's end must leave the new one active, with a single wait pending.
    EXPECT_TRUE(sync->isPeriodicSyncActive());
    EXPECT_EQ(clock->pendingWaits(), 1);
}

TEST_F(GitSyncScheduleTest, SafetyNetCommitsForgottenChangesEveryMinute)
{
    change("{\"forgotten\":true}");
    clock->advance(59s);
    // The net's minute is not up: its wait is still pending and nothing runs.
    EXPECT_EQ(clock->pendingWaits(), 1);
    EXPECT_EQ(subjects().size(), 1);
    clock->advance(1s);
    ASSERT_TRUE(test::waitUntil([&] { return subjects().size() == 2; }, test::kProgramDeadlineMs));
    EXPECT_EQ(subjects().first(), QStringLiteral("[2] Auto-commit pending changes"));

    // Nothing to commit: the net keeps going without committing.
    ASSERT_TRUE(test::waitUntil([&] { return clock->pendingWaits() == 1; }, test::kProgramDeadlineMs));
    clock->advance(60s);
    ASSERT_TRUE(test::waitUntil([&] { return clock->pendingWaits() == 1; }, test::kProgramDeadlineMs));
    EXPECT_EQ(subjects().size(), 2);

    // Starting the schedule (a remote is set) ends the net.
    sync->startPeriodicSync(std::nullopt);
    change("{\"later\":true}");
    EXPECT_EQ(clock->pendingWaits(), 1); // the schedule's wait only
    // Takes the clock from 11:02 to 11:04, enough for the net to have run but far from noon, so
    // the change stays uncommitted.
    clock->advance(2min);
    EXPECT_FALSE(sync->isSyncing());
    EXPECT_EQ(subjects().size(), 2);
}

TEST(SystemWakeMonitorTest, OnlyTheWakeSideOfTheNoticeCounts)
{
    SystemWakeMonitor monitor(QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/bramblet-no-system-bus"), QStringLiteral("pg-no-bus-2")));
    // True announces the coming sleep and must stay silent; false reports the wake and emits
    // didWake once.
    QSignalSpy woke(&monitor, &SystemWakeMonitor::didWake);
    monitor.handlePrepareForSleep(true);
    EXPECT_EQ(woke.count(), 0);
    monitor.handlePrepareForSleep(false);
    EXPECT_EQ(woke.count(), 1);
}

} // namespace
} // namespace bramblet
