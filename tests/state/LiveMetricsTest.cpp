// The program's usage tracker behind the state's metrics port: it follows the state to the
// profile's folder, counts the launch once, and takes the state's focus-timer phases and the API's
// request families.

#include "state/LiveMetrics.h"
#include "StateHarness.h"
#include "metrics/UsageMetricsTracker.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Each test builds its own world, so every count starts from one fresh launch and nothing carries
// over from another test.
struct LiveMetricsWorld {
    StateHarness harness;
    std::shared_ptr<LiveMetrics> live;

    LiveMetricsWorld()
    {
        LiveMetrics::Options options;
        options.runCheckTimer = false;
        live = std::make_shared<LiveMetrics>(options);
        AppState::Options state = harness.ownPiecesOptions();
        // The metrics go into the options before AppState is built from them. Constructing and
        // loading the state is then enough to open the tracker and count the launch; no test here
        // asks for that itself.
        state.neighbours.metrics = live;
        harness.state = std::make_unique<AppState>(state);
        harness.load();
    }
    // Hands out a reference into the tracker's store, so a test that keeps it sees later counts
    // without asking again. The tracker must exist by then, which the first test asserts.
    const UsageMetricsRollups &rollups() const { return live->tracker()->store().rollups(); }
    QString today() const { return QDate::currentDate().toString(Qt::ISODate); }
};

TEST(LiveMetrics, FollowsTheProfileAndCountsTheLaunchOnce)
{
    LiveMetricsWorld world;
    ASSERT_NE(world.live->tracker(), nullptr);
    EXPECT_EQ(world.live->tracker()->store().configFolder(), world.harness.state->configFolderPath());
    EXPECT_EQ(world.rollups().totals.appLaunches, 1);
    // The constructor's load already counted this launch, so a second report is refused with false
    // and the total stays 1.
    EXPECT_FALSE(world.live->recordAppLaunched(QDateTime::currentDateTimeUtc()));
    EXPECT_EQ(world.rollups().totals.appLaunches, 1);
    EXPECT_EQ(world.live->earliestUsageDay(), QDate::currentDate());
    // The launch reached the profile's journal.
    QFile journal(world.live->tracker()->store().eventsPath());
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    EXPECT_TRUE(journal.readAll().contains("\"app_launched\""));
}

TEST(LiveMetrics, FocusTimerPhasesAreCounted)
{
    LiveMetricsWorld world;
    world.harness.state->handlePomodoroPhaseCompleted(PomodoroPhase::focus, 25, false);
    world.harness.state->handlePomodoroPhaseCompleted(PomodoroPhase::shortBreak, 5, false);
    // A skipped break adds only to the skipped count: breaks taken stays at 1 and break minutes at
    // 5, both from the short break.
    world.harness.state->handlePomodoroPhaseCompleted(PomodoroPhase::longBreak, 0, true);
    const UsageMetricsTotals &totals = world.rollups().totals;
    EXPECT_EQ(totals.pomodoroFocusSessions, 1);
    EXPECT_EQ(totals.pomodoroFocusMinutes, 25);
    EXPECT_EQ(totals.pomodoroBreaksTaken, 1);
    EXPECT_EQ(totals.pomodoroBreakMinutes, 5);
    EXPECT_EQ(totals.pomodoroBreaksSkipped, 1);
    // A name that is no focus-timer event counts nothing.
    world.live->recordPomodoro(QStringLiteral("app_launched"), 3);
    // Still the 1 from the launch itself, so a real event name of another kind does not slip
    // through with its value of 3.
    EXPECT_EQ(world.rollups().totals.appLaunches, 1);
}

TEST(LiveMetrics, ApiFamiliesCountOnTheirDay)
{
    LiveMetricsWorld world;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Eight calls go in and six are counted. The unknown name and the empty one are dropped rather
    // than added to the other family, which stays at 1.
    for (const char *family : {"agent", "agent", "browser", "device", "job", "other", "unknown", ""})
        world.live->recordAPICall(QString::fromLatin1(family), now);
    // A missing day would come back as a default bucket, and the checks below would then fail on
    // its zeros.
    const UsageMetricsDailyBucket day = world.rollups().dailyBuckets.value(world.today());
    EXPECT_EQ(day.apiAgentCalls, 2);
    EXPECT_EQ(day.apiBrowserCalls, 1);
    EXPECT_EQ(day.apiDeviceCalls, 1);
    EXPECT_EQ(day.apiJobCalls, 1);
    EXPECT_EQ(day.apiOtherCalls, 1);
}

TEST(LiveMetrics, AnotherFolderMovesTheTracker)
{
    LiveMetricsWorld world;
    TempDir other;
    UsageMetricsTracker *tracker = world.live->tracker();
    world.live->setConfigFolder(other.path());
    // The tracker object itself is kept and only its folder changes, so pointers taken before the
    // move stay valid.
    EXPECT_EQ(world.live->tracker(), tracker);
    EXPECT_EQ(tracker->store().configFolder(), other.path());
    // The first folder's rollups were saved before the move; the new folder starts empty.
    EXPECT_TRUE(QFile::exists(world.harness.state->configFolderPath() + QStringLiteral("/metrics/rollups.json")));
    EXPECT_EQ(tracker->snapshot().totals.appLaunches, 0);
}

} // namespace
