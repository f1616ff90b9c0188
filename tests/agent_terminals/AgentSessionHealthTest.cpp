// Session health: the pressure flags, the verdicts and the streaks a status change needs, the
// indicator and its snooze, the measurement window, and the pane's texts.

#include "agent_terminals/AgentSessionHealth.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace bramblet {
namespace {

using Status = AgentSessionHealthStatus;
using Indicator = AgentSessionHealthIndicatorKind;

// Feeds hand-made measurements to the session health logic, with times counted from this fixed UTC
// moment instead of a running clock. The first tests make one evaluate() call and look at its
// pressure flags and target status; the next ones make series of calls to see how long a verdict
// must last before the status, indicator and fidelity change. The window tests go one level down:
// raw byte and row counts enter the records, become rates when a window closes, reach the tracker
// and end in calls on the host. Trackers and records keep state between calls, so the order and
// spacing of the calls matter. Texts, the report and the memory reading follow at the end.
const QDateTime kStart = QDateTime(QDate(2026, 3, 4), QTime(5, 0), Qt::UTC);

// The arguments are runtime in seconds, then bytes, display updates and rows per second, then the
// application's memory, the process tree's memory and the orphan count. The memory part of the
// result takes the orphan count first, so O, M and T change places here.
AgentSessionHealthInput input(qint64 rt, qint64 B, qint64 D = 0, qint64 R = 0, double M = 0, double T = 0, qint64 O = 0)
{
    return {rt, B, D, R, {O, M, T}};
}

// The five flags are listed in the order in which the test compares them.
struct PressureCase {
    const char *name;
    AgentSessionHealthInput in;
    bool memory, severe, extreme, render, emergency;
};

class HealthPressureTest : public ::testing::TestWithParam<PressureCase> {};

TEST_P(HealthPressureTest, Flags)
{
    const PressureCase &c = GetParam();
    // One call on a new tracker is enough, since the flags follow the current measurement and need
    // no streak.
    AgentSessionHealthTracker tracker;
    const auto context = tracker.evaluate(kStart, c.in).debugContext;
    EXPECT_EQ(context.memoryPressureActive, c.memory);
    EXPECT_EQ(context.severeMemoryPressureActive, c.severe);
    EXPECT_EQ(context.extremeMemoryPressureActive, c.extreme);
    EXPECT_EQ(context.extremeRenderPressureActive, c.render);
    EXPECT_EQ(context.emergencyPressureActive, c.emergency);
}

// Many cases sit on a limit or just below it: 1049 MB of application memory raises nothing, 1050
// does, and two orphans bring that limit down to 900. Emergency needs extreme memory, or severe
// memory together with render pressure: 16000 bytes alone is no emergency, but with 1450 MB it is.
// The runtime is 0 throughout, so the flags do not depend on a session's age.
INSTANTIATE_TEST_SUITE_P(
    Cases, HealthPressureTest,
    ::testing::Values(
        PressureCase{"nothing", input(0, 0), false, false, false, false, false},
        PressureCase{"appMemory1049", input(0, 0, 0, 0, 1049), false, false, false, false, false},
        PressureCase{"appMemory1050", input(0, 0, 0, 0, 1050), true, false, false, false, false},
        PressureCase{"treeMemory2200", input(0, 0, 0, 0, 0, 2200), true, false, false, false, false},
        PressureCase{"twoOrphansAnd900", input(0, 0, 0, 0, 900, 0, 2), true, false, false, false, false},
        PressureCase{"oneOrphanAnd900", input(0, 0, 0, 0, 900, 0, 1), false, false, false, false, false},
        PressureCase{"severeByApp", input(0, 0, 0, 0, 1450), true, true, false, false, false},
        PressureCase{"severeByOrphans", input(0, 0, 0, 0, 0, 2300, 3), true, true, false, false, false},
        PressureCase{"fourOrphans1500IsExtreme", input(0, 0, 0, 0, 1500, 0, 4), true, true, true, false, true},
        PressureCase{"threeOrphans1500IsNot", input(0, 0, 0, 0, 1500, 0, 3), true, true, false, false, false},
        PressureCase{"extremeByTree", input(0, 0, 0, 0, 0, 3800), true, true, true, false, true},
        PressureCase{"renderByBytes", input(0, 16000), false, false, false, true, false},
        PressureCase{"renderByUpdates", input(0, 0, 40), false, false, false, true, false},
        PressureCase{"renderByRows", input(0, 0, 0, 2200), false, false, false, true, false},
        PressureCase{"severeWithRenderIsEmergency", input(0, 16000, 0, 0, 1450), true, true, false, true, true}),
    test::caseName);

// The target is what a single measurement argues for; the tracker's status follows only after a
// streak of such verdicts.
struct CandidateCase {
    const char *name;
    AgentSessionHealthInput in;
    Status target;
};

class HealthCandidateTest : public ::testing::TestWithParam<CandidateCase> {};

TEST_P(HealthCandidateTest, Target)
{
    AgentSessionHealthTracker tracker;
    EXPECT_EQ(tracker.evaluate(kStart, GetParam().in).debugContext.targetStatus, GetParam().target);
}

// Runtime gates cap the verdict: 5600 bytes is warming at 1199 seconds and degraded at 1200, and
// 11500 bytes is degraded at 2399 and critical at 2400. Lower rates reach the same level with
// support: 4200 bytes only warms with 11 updates, but is degraded with 12, or with 1050 MB of
// memory. The last case passes all gates after three days, 259200 seconds, and 1650 rows alone
// make it critical.
INSTANTIATE_TEST_SUITE_P(
    Cases, HealthCandidateTest,
    ::testing::Values(CandidateCase{"fiveMinutesOldNeverWarms", input(300, 100000, 100, 9000), Status::healthy},
                      CandidateCase{"quietOldSession", input(100000, 2499, 9, 219), Status::healthy},
                      CandidateCase{"warmingByBytes", input(600, 2500), Status::warming},
                      CandidateCase{"warmingByUpdates", input(600, 0, 10), Status::warming},
                      CandidateCase{"warmingByRows", input(600, 0, 0, 220), Status::warming},
                      CandidateCase{"degradedNeeds1200s", input(1199, 5600), Status::warming},
                      CandidateCase{"degradedByBytes", input(1200, 5600), Status::degraded},
                      CandidateCase{"degradedByBytesAndUpdates", input(1200, 4200, 12), Status::degraded},
                      CandidateCase{"bytes4200AloneOnlyWarms", input(1200, 4200, 11), Status::warming},
                      CandidateCase{"degradedUnderMemoryPressure", input(1200, 4200, 0, 0, 1050), Status::degraded},
                      CandidateCase{"degradedRowsUnderPressure", input(1200, 0, 0, 420, 1050), Status::degraded},
                      CandidateCase{"criticalNeeds2400s", input(2399, 11500), Status::degraded},
                      CandidateCase{"criticalByBytes", input(2400, 11500), Status::critical},
                      CandidateCase{"criticalByUpdates", input(2400, 0, 34), Status::critical},
                      CandidateCase{"criticalBytesAndUpdates", input(2400, 8500, 24), Status::critical},
                      CandidateCase{"criticalUnderSeverePressure", input(2400, 9000, 0, 0, 1450), Status::critical},
                      CandidateCase{"notCriticalWithoutSeverePressure", input(2400, 9000), Status::degraded},
                      CandidateCase{"restoredDaysOldPassesEveryGate", input(3 * 86400, 0, 0, 1650), Status::critical}),
    test::caseName);

// Builds a measurement whose target is the wanted status. A runtime of 7200 seconds lies past the
// gates, so the byte rate alone picks the level, and each rate is the lowest shown to reach it.
// The severe flag adds 1450 MB, which is severe but not extreme.
AgentSessionHealthInput verdict(Status status, bool severe = false)
{
    const double M = severe ? 1450 : 0;
    switch (status) {
    case Status::healthy:
        return input(7200, 0, 0, 0, M);
    case Status::warming:
        return input(7200, 2500, 0, 0, M);
    case Status::degraded:
        return input(7200, 5600, 0, 0, M);
    case Status::critical:
        return input(7200, 11500, 0, 0, M);
    }
    // The switch returns for each listed status; this line covers a value outside them, so the
    // function does not end without a result.
    return {};
}

// The required number counts the verdict that changes the status, so a case with 4 stays unchanged
// for three calls and changes on the fourth.
struct StreakCase {
    const char *name;
    Status from;
    Status to;
    bool severe;
    int required;
};

class HealthStreakTest : public ::testing::TestWithParam<StreakCase> {};

TEST_P(HealthStreakTest, StatusFollowsAfterTheRequiredStreak)
{
    const StreakCase &c = GetParam();
    AgentSessionHealthTracker tracker;
    // The tracker is put into the state it would have after reaching the starting status. The
    // observed status must match too, so that the first different verdict begins a new count, and
    // the fidelity flag and its start time must agree with the status.
    tracker.status = c.from;
    tracker.observedStatus = c.from;
    tracker.isReducedFidelity = isReducedStatus(c.from);
    if (tracker.isReducedFidelity)
        tracker.reducedFidelitySince = kStart;
    QDateTime now = kStart;
    // The loop starts at 1 and so makes one call fewer than required; the call after it completes
    // the streak.
    for (int i = 1; i < c.required; ++i) {
        now = now.addSecs(1);
        const auto evaluation = tracker.evaluate(now, verdict(c.to, c.severe));
        // An assertion ends the test at the first early change, as the later steps would then
        // start from the wrong status.
        ASSERT_EQ(evaluation.newStatus, c.from) << "after " << i;
        EXPECT_FALSE(evaluation.shouldApplyReducedFidelity || evaluation.shouldRestoreDefaultFidelity);
    }
    const auto evaluation = tracker.evaluate(now.addSecs(1), verdict(c.to, c.severe));
    EXPECT_EQ(evaluation.oldStatus, c.from);
    EXPECT_EQ(evaluation.newStatus, c.to);
    // Fidelity switches only when the change crosses between the reduced and the other statuses.
    // From degraded to critical both sides are reduced, so neither flag is set.
    EXPECT_EQ(evaluation.shouldApplyReducedFidelity, !isReducedStatus(c.from) && isReducedStatus(c.to));
    EXPECT_EQ(evaluation.shouldRestoreDefaultFidelity, isReducedStatus(c.from) && !isReducedStatus(c.to));
    EXPECT_EQ(evaluation.snapshot.isReducedFidelity, isReducedStatus(c.to));
    EXPECT_EQ(evaluation.snapshot.indicatorKind, isReducedStatus(c.to) ? Indicator::chip : Indicator::none);
}

// Severe memory shortens the way up: healthy to critical takes 10 verdicts, or 8 under severe
// pressure, and degraded to critical takes 8 or 6. For a pair of statuses listed in both
// directions, the way down never takes longer than the way up, such as 6 from critical to healthy.
INSTANTIATE_TEST_SUITE_P(
    Cases, HealthStreakTest,
    ::testing::Values(StreakCase{"healthyToWarming", Status::healthy, Status::warming, false, 4},
                      StreakCase{"healthyToDegraded", Status::healthy, Status::degraded, false, 6},
                      StreakCase{"healthyToCritical", Status::healthy, Status::critical, false, 10},
                      StreakCase{"healthyToCriticalSevere", Status::healthy, Status::critical, true, 8},
                      StreakCase{"warmingToCritical", Status::warming, Status::critical, false, 10},
                      StreakCase{"warmingToDegraded", Status::warming, Status::degraded, false, 5},
                      StreakCase{"degradedToCritical", Status::degraded, Status::critical, false, 8},
                      StreakCase{"degradedToCriticalSevere", Status::degraded, Status::critical, true, 6},
                      StreakCase{"warmingToHealthy", Status::warming, Status::healthy, false, 3},
                      StreakCase{"degradedToWarming", Status::degraded, Status::warming, false, 5},
                      StreakCase{"degradedToHealthy", Status::degraded, Status::healthy, false, 5},
                      StreakCase{"criticalToHealthy", Status::critical, Status::healthy, false, 6},
                      StreakCase{"criticalToDegraded", Status::critical, Status::degraded, false, 6}),
    test::caseName);

TEST(HealthStreakTest, AnotherVerdictRestartsTheCount)
{
    AgentSessionHealthTracker tracker;
    QDateTime now = kStart;
    // Each step moves the shared time on by a second, so the verdicts arrive in order.
    const auto step = [&](Status status) {
        now = now.addSecs(1);
        return tracker.evaluate(now, verdict(status)).newStatus;
    };
    // Three warming verdicts are one short of the four that would change the status. If they
    // counted towards degraded, the third degraded verdict would already complete a streak of six.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(step(Status::warming), Status::healthy);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(step(Status::degraded), Status::healthy) << "the degraded verdict needs six of its own";
    EXPECT_EQ(step(Status::degraded), Status::degraded);
}

TEST(HealthIndicatorTest, BannerOnlyAfterLongMitigationUnderEmergencyAndSnoozeShowsTheChip)
{
    AgentSessionHealthTracker tracker;
    // Extreme memory (so severe: eight critical verdicts suffice) and critical output.
    const auto critical = [](qint64 rt) { return input(rt, 11500, 0, 0, 1850); };
    QDateTime now = kStart;
    AgentSessionHealthEvaluation evaluation;
    // With steps of 100 seconds, the eighth verdict comes 800 seconds after the start. It changes
    // the status, and the time of reduced fidelity runs from that moment.
    for (int i = 1; i <= 8; ++i) {
        now = now.addSecs(100);
        evaluation = tracker.evaluate(now, critical(3000));
    }
    ASSERT_EQ(evaluation.newStatus, Status::critical);
    EXPECT_TRUE(evaluation.shouldApplyReducedFidelity);
    const QDateTime reducedSince = now;
    // These five calls lie 100 to 500 seconds after the reduction began, still too early for the
    // banner despite emergency pressure.
    for (int i = 9; i <= 13; ++i) {
        now = now.addSecs(100);
        evaluation = tracker.evaluate(now, critical(3000));
        EXPECT_EQ(evaluation.snapshot.indicatorKind, Indicator::chip)
            << "streak " << i << " mitigation " << evaluation.snapshot.mitigationActiveSeconds;
    }
    // Exactly 600 seconds is already enough, so the limit itself counts.
    now = reducedSince.addSecs(600);
    evaluation = tracker.evaluate(now, critical(3000));
    EXPECT_EQ(evaluation.snapshot.mitigationActiveSeconds, 600);
    EXPECT_EQ(evaluation.snapshot.indicatorKind, Indicator::banner);
    EXPECT_TRUE(evaluation.snapshot.showsWarning);
    EXPECT_FALSE(evaluation.snapshot.recommendsFreshSession) << "runtime below two hours";
    EXPECT_FALSE(evaluation.snapshot.pressureBannerText().isEmpty());

    // Snoozing changes the last snapshot at once, without waiting for the next evaluation. The
    // session is still critical, so the chip takes the place of the banner.
    tracker.snoozeWarning(now.addSecs(300));
    EXPECT_EQ(tracker.lastSnapshot.indicatorKind, Indicator::chip);
    EXPECT_FALSE(tracker.lastSnapshot.showsWarning);
    // This is 100 seconds into a snooze of 300. addSecs() returns a new time and leaves now alone,
    // so the later calls are also counted from the moment the banner appeared.
    evaluation = tracker.evaluate(now.addSecs(100), critical(7200));
    EXPECT_EQ(evaluation.snapshot.indicatorKind, Indicator::chip) << "snoozed";
    EXPECT_EQ(evaluation.snapshot.warningSuppressedUntil, now.addSecs(300));
    // The snooze ends at its stated time, not after it: at exactly 300 seconds the banner is back.
    // The runtime is now 7200 seconds, which adds the advice to start a fresh session.
    evaluation = tracker.evaluate(now.addSecs(300), critical(7200));
    EXPECT_EQ(evaluation.snapshot.indicatorKind, Indicator::banner) << "the snooze has passed";
    EXPECT_TRUE(evaluation.snapshot.recommendsFreshSession);

    // Without emergency pressure the same critical session keeps the chip.
    evaluation = tracker.evaluate(now.addSecs(400), input(7200, 11500, 0, 0, 1450));
    // 1450 MB is severe but not extreme, and 11500 bytes stays below the 16000 that count as
    // render pressure, so no emergency is left to justify the banner.
    EXPECT_EQ(evaluation.snapshot.indicatorKind, Indicator::chip);
}

TEST(HealthIndicatorTest, SnoozeOfAHealthySessionClearsTheIndicator)
{
    AgentSessionHealthTracker tracker;
    // The chip is set by hand on a healthy tracker. Snoozing works the indicator out again from
    // the status instead of only turning a banner into a chip.
    tracker.lastSnapshot.indicatorKind = Indicator::chip;
    tracker.snoozeWarning(kStart);
    EXPECT_EQ(tracker.lastSnapshot.indicatorKind, Indicator::none);
}

TEST(HealthRecordsTest, InitialSnapshotsAndOrder)
{
    EXPECT_EQ(AgentSessionHealthTracker{}.lastSnapshot, AgentSessionHealthSnapshot::initial());
    AgentSessionHealthSnapshot other = AgentSessionHealthSnapshot::initial();
    // A difference in one memory figure must be enough to make two snapshots unequal.
    other.orphanMCPCount = 1;
    EXPECT_NE(other, AgentSessionHealthSnapshot::initial());
    // The statuses must compare in order of severity, from healthy up to critical.
    EXPECT_LT(Status::healthy, Status::warming);
    EXPECT_LT(Status::warming, Status::degraded);
    EXPECT_LT(Status::degraded, Status::critical);
    EXPECT_EQ(enumText(Status::critical), QStringLiteral("critical"));
    EXPECT_EQ(enumFromText<Indicator>(u"banner"), Indicator::banner);
}

// A manager stand-in that records what the measurement asks of it.
class HealthTestHost : public AgentSessionHealthHost {
public:
    // These defaults let a window be measured: the session is visible, has a terminal and is
    // monitored. The runtime is past the gates for each status, so the byte rates in the tests
    // decide the verdict.
    bool visible = true, terminal = true, settling = false, monitoring = true;
    qint64 runtime = 7200;
    AgentSessionMemoryFigures memory;
    std::vector<qint64> settlingChecks;
    std::vector<AgentSessionHealthSnapshot> published;
    // One entry is added per call, so the size tells how often the profile was applied and the
    // values tell for which status.
    std::vector<Status> enabled;
    int disabled = 0;
    std::vector<std::pair<Status, Status>> reports;

    bool isSessionVisible(const QUuid &) const override { return visible; }
    bool hasTerminal(const QUuid &) const override { return terminal; }
    bool isSettling(const QUuid &) const override { return settling; }
    void checkSettlingQuiet(const QUuid &, qint64 bps, const QDateTime &) override { settlingChecks.push_back(bps); }
    qint64 sessionRuntimeSeconds(const QUuid &, const QDateTime &) const override { return runtime; }
    bool isHealthMonitoringEnabled() const override { return monitoring; }
    AgentSessionMemoryFigures sampleMemoryFigures() override { return memory; }
    void publishHealthSnapshot(const QUuid &, const AgentSessionHealthSnapshot &s) override { published.push_back(s); }
    void enableReducedFidelity(const QUuid &, Status status) override { enabled.push_back(status); }
    void disableReducedFidelity(const QUuid &) override { ++disabled; }
    void reportHealthChange(const QUuid &, const AgentSessionHealthEvaluation &e) override
    {
        // Only the old and the new status are kept, in that order, which is what the tests
        // compare.
        reports.push_back({e.oldStatus, e.newStatus});
    }
};

class HealthWindowTest : public ::testing::Test {
protected:
    // The session is added at the start time, which opens its first window there; at(ms) is
    // therefore also the time since that window began.
    void SetUp() override { records.addSession(session, kStart); }
    QDateTime at(int ms) const { return kStart.addMSecs(ms); }

    HealthTestHost host;
    AgentSessionHealthRecords records;
    QUuid session = QUuid::createUuid();
};

TEST_F(HealthWindowTest, OutputWithinASecondOnlyCounts)
{
    // At 400 milliseconds the window is still open, so the bytes are added up but no rate is
    // worked out and nothing is published.
    records.recordOutputBytes(host, session, 500, at(400));
    ASSERT_NE(records.telemetry(session), nullptr);
    EXPECT_EQ(records.telemetry(session)->bytesInWindow, 500);
    EXPECT_TRUE(host.published.empty());
}

TEST_F(HealthWindowTest, RatesAreRoundedOverTheWindow)
{
    // A settling session has each closed window's byte rate passed on as well, which the settling
    // check further down relies on.
    host.settling = true;
    records.recordOutputBytes(host, session, 1000, at(100));
    records.recordDisplayUpdate(session, 5, at(200));
    records.recordDisplayUpdate(session, -3, at(300)); // counts the update, adds no rows
    // This output closes a window of 2.5 seconds: 1000 and 2000 bytes give 1200 per second, two
    // updates give 0.8, and five rows give 2.
    records.recordOutputBytes(host, session, 2000, at(2500));
    ASSERT_EQ(host.published.size(), 1u);
    EXPECT_EQ(host.published[0].bytesPerSecond, 1200);
    EXPECT_EQ(host.published[0].displayUpdatesPerSecond, 1); // 0.8 rounds up
    EXPECT_EQ(host.published[0].rowsUpdatedPerSecond, 2);
    EXPECT_EQ(host.settlingChecks, std::vector<qint64>{1200});
    // Closing a window clears its own counts but keeps the running total. The next window starts
    // at the time of the output that closed this one, not at a whole second.
    const SessionTelemetry *telemetry = records.telemetry(session);
    EXPECT_EQ(telemetry->bytesInWindow, 0);
    EXPECT_EQ(telemetry->totalBytes, 3000);
    EXPECT_EQ(telemetry->windowStart, at(2500));
}

TEST_F(HealthWindowTest, FiveRowsOverTwoSecondsIsThree)
{
    records.recordDisplayUpdate(session, 5, at(100));
    // A display update does not close a window, so one byte of output is needed to do it. Five
    // rows over two seconds are 2.5, and the half is rounded up.
    records.recordOutputBytes(host, session, 1, at(2000));
    ASSERT_EQ(host.published.size(), 1u);
    EXPECT_EQ(host.published[0].rowsUpdatedPerSecond, 3);
}

TEST_F(HealthWindowTest, HiddenSessionsAreNotMeasured)
{
    host.visible = false;
    // Five seconds is long enough to close a window, yet not even the total grows, because output
    // of a hidden session is dropped before it is counted.
    records.recordOutputBytes(host, session, 100000, at(5000));
    EXPECT_EQ(records.telemetry(session)->totalBytes, 0);
    EXPECT_TRUE(host.published.empty());
}

TEST_F(HealthWindowTest, MonitoringOffKeepsTheInitialSnapshot)
{
    host.monitoring = false;
    // Thirty windows are far more than the longest streak of ten, so a tracker that was still
    // being evaluated would have changed its status by now.
    for (int i = 1; i <= 30; ++i)
        records.recordOutputBytes(host, session, 100000, at(i * 1000));
    EXPECT_TRUE(host.published.empty());
    EXPECT_TRUE(host.enabled.empty());
    EXPECT_EQ(records.tracker(session)->lastSnapshot, AgentSessionHealthSnapshot::initial());
}

TEST_F(HealthWindowTest, ProfileCallsAndReportsFollowTheChanges)
{
    AgentSessionHealthTracker degraded;
    // The tracker starts out degraded with fidelity already reduced, which saves the streak that
    // leads there. The fields are set together so that they agree with each other.
    degraded.status = degraded.observedStatus = Status::degraded;
    degraded.isReducedFidelity = true;
    degraded.reducedFidelitySince = kStart;
    records.setTracker(session, degraded);
    int ms = 0;
    // Each call comes 1000 milliseconds after the one before, so it closes a window of one second
    // and its byte count is also the rate.
    const auto window = [&](qint64 bytes) { records.recordOutputBytes(host, session, bytes, at(ms += 1000)); };
    for (int i = 0; i < 8; ++i)
        window(11500); // degraded to critical takes eight
    // The session was already reduced, yet the host is called again, because the profile depends
    // on the status and critical differs from degraded.
    EXPECT_EQ(host.enabled, std::vector<Status>{Status::critical});
    ASSERT_EQ(host.reports.size(), 1u);
    EXPECT_EQ(host.reports[0], std::make_pair(Status::degraded, Status::critical));
    for (int i = 0; i < 6; ++i)
        window(5600); // back to degraded: a report, no profile change
    // Going back from critical to degraded leaves the profile alone: no second call to enable it
    // and none to disable it.
    EXPECT_EQ(host.enabled.size(), 1u);
    EXPECT_EQ(host.disabled, 0);
    ASSERT_EQ(host.reports.size(), 2u);
    EXPECT_EQ(host.reports[1], std::make_pair(Status::critical, Status::degraded));
    for (int i = 0; i < 5; ++i)
        window(2500); // to warming: default fidelity again, no report
    EXPECT_EQ(host.disabled, 1);
    EXPECT_EQ(host.reports.size(), 2u);
}

TEST_F(HealthWindowTest, EnteringWarmingReportsNothing)
{
    int ms = 0;
    // Four windows are the streak from healthy to warming. Warming is not a reduced status, so the
    // change is visible in the tracker alone.
    for (int i = 0; i < 4; ++i)
        records.recordOutputBytes(host, session, 2500, at(ms += 1000));
    EXPECT_EQ(records.tracker(session)->status, Status::warming);
    EXPECT_TRUE(host.reports.empty());
    EXPECT_TRUE(host.enabled.empty());
}

TEST_F(HealthWindowTest, SnoozeNeedsATracker)
{
    // An unknown session gives an empty result instead of a new record. For a known one the
    // duration is in seconds, so 300 ends the snooze five minutes after the given time.
    EXPECT_FALSE(records.snoozeHealthWarning(QUuid::createUuid(), 300, kStart));
    const auto snapshot = records.snoozeHealthWarning(session, 300, kStart);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->warningSuppressedUntil, kStart.addSecs(300));
}

struct DurationCase {
    const char *name;
    qint64 seconds;
    const char *text;
};

class HealthDurationTest : public ::testing::TestWithParam<DurationCase> {};

TEST_P(HealthDurationTest, Text)
{
    EXPECT_EQ(healthDurationText(GetParam().seconds), QString::fromUtf8(GetParam().text));
}

// 725 seconds are 12 minutes and 5 seconds. From an hour on, the seconds are dropped and minutes
// take their place: 7380 is two hours and three minutes. 3599 is the last value in the shorter
// form.
INSTANTIATE_TEST_SUITE_P(Cases, HealthDurationTest,
                         ::testing::Values(DurationCase{"negativeIsZero", -5, "0s"}, DurationCase{"seconds", 42, "42s"},
                                           DurationCase{"minutesAndSeconds", 725, "12m 5s"},
                                           DurationCase{"justBelowAnHour", 3599, "59m 59s"},
                                           DurationCase{"hoursAndMinutes", 7380, "2h 3m"}),
                         test::caseName);

TEST(HealthTextTest, ChipAndBannerTexts)
{
    // One snapshot is changed step by step, so the expected texts depend on the fields set before
    // them, and the order of the steps matters.
    AgentSessionHealthSnapshot snapshot;
    snapshot.status = Status::critical;
    // The indicator decides before the status does: even a critical session has no chip text while
    // no chip is shown.
    EXPECT_TRUE(snapshot.chipLabel().isEmpty()) << "indicator none";
    EXPECT_TRUE(snapshot.chipTooltip().isEmpty());
    snapshot.indicatorKind = Indicator::chip;
    snapshot.runtimeSeconds = 725;
    EXPECT_EQ(snapshot.chipLabel(), QStringLiteral("Stabilizing"));
    EXPECT_EQ(snapshot.chipTooltip(),
              QStringLiteral("Bramblet is automatically reducing terminal work for this "
                             "session. Runtime: 12m 5s. Click to open Process Manager."));
    // With no mitigation time the tooltip leaves that sentence out; a value of 60 adds it between
    // the runtime and the hint to click.
    snapshot.mitigationActiveSeconds = 60;
    EXPECT_EQ(snapshot.chipTooltip(),
              QStringLiteral("Bramblet is automatically reducing terminal work for this session. Runtime: 12m 5s. "
                             "Mitigation active for 1m 0s. Click to open Process Manager."));
    snapshot.status = Status::degraded;
    EXPECT_EQ(snapshot.chipLabel(), QStringLiteral("Optimizing"));
    EXPECT_TRUE(snapshot.pressureBannerText().isEmpty());
    // Chip and banner exclude each other, so switching the indicator fills the banner text and
    // empties the chip label.
    snapshot.indicatorKind = Indicator::banner;
    EXPECT_TRUE(snapshot.chipLabel().isEmpty());
    EXPECT_EQ(snapshot.pressureBannerText(),
              QStringLiteral("Bramblet has already been reducing terminal work for 1m 0s, but this session is still "
                             "under sustained pressure after 12m 5s."));
    EXPECT_TRUE(snapshot.mitigationNote().endsWith(QStringLiteral("while it keeps running.")));
    // Only the end of the note changes with the recommendation, so these checks compare just that
    // part.
    snapshot.recommendsFreshSession = true;
    EXPECT_TRUE(snapshot.mitigationNote().endsWith(QStringLiteral("only start fresh if input begins to stall.")));
}

TEST(HealthReportTest, ContextInOrderWithRoundedMemory)
{
    AgentSessionHealthEvaluation evaluation;
    evaluation.oldStatus = Status::degraded;
    evaluation.newStatus = Status::critical;
    // The two values lie on either side of rounding: 1049.5 goes up to 1050 and 12.4 goes down to
    // 12.
    evaluation.snapshot.appResidentMB = 1049.5;
    evaluation.snapshot.processTreeRSSMB = 12.4;
    const auto report = AgentSessionHealthReport::make(QStringLiteral("claude"), evaluation);
    EXPECT_TRUE(report.isError);
    QStringList keys;
    for (const auto &item : report.context)
        keys.append(item.first);
    // The order of the keys is part of the check, and the positions used below depend on it: 8 and
    // 9 are the memory figures and 2 is the new status.
    EXPECT_EQ(keys,
              (QStringList{"agent_kind", "from", "to", "runtime_seconds", "bytes_per_second",
                           "display_updates_per_second", "rows_updated_per_second", "reduced_fidelity",
                           "app_resident_mb", "process_tree_rss_mb", "orphan_mcp_count"}));
    EXPECT_EQ(report.context[8].second.toLongLong(), 1050);
    EXPECT_EQ(report.context[9].second.toLongLong(), 12);
    EXPECT_EQ(report.context[2].second.toString(), QStringLiteral("critical"));
}

TEST(HealthMemoryTest, ApplicationResidentMemoryIsRead)
{
    // This reads the memory of the running test program, which differs between machines, so only a
    // low bound is checked.
    EXPECT_GT(applicationResidentMB(), 1.0);
}

} // namespace
} // namespace bramblet
