// The usage tracker on a clock of the test's own: events and daily counters, and the accounting
// of active and background time through activation, idleness, gaps, sleep, locks, workspace
// changes, checkpoints and quitting.

#include "metrics/UsageMetricsTracker.h"

#include "model/Json.h"
#include "model/Log.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <ctime>

namespace bramblet {
namespace {

// Runs a usage tracker whose clock and idle time are fields of the fixture and whose check timer
// is off, so time moves only as a test says. Tests report activation, checks, pauses and workspace
// changes at chosen seconds after a start time. The tracker opens and closes active and background
// intervals from these and credits their seconds when an interval closes or reaches a checkpoint.
// Results are read from its snapshot, its journal or the saved file. Local time is UTC during a
// test, so day keys match the dates written here.
class UsageMetricsTrackerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Noted separately from the value, because qgetenv returns the same empty array for an
        // unset variable and an empty one.
        m_hadTz = qEnvironmentVariableIsSet("TZ");
        m_savedTz = qgetenv("TZ");
        qputenv("TZ", "UTC");
        // The C library takes up a changed TZ only when told to.
        tzset();
        UsageMetricsTracker::Options options;
        // Both hooks read the fixture's fields at the time of the call, so assigning to clock or
        // idle takes effect without a new tracker.
        options.now = [this] { return clock; };
        options.secondsSinceLastInput = [this] { return idle; };
        options.runCheckTimer = false;
        tracker = std::make_unique<UsageMetricsTracker>(dir.path(), options);
    }
    void TearDown() override
    {
        // The tracker goes first, while UTC is still set and the fields its hooks read are still
        // there.
        tracker.reset();
        if (m_hadTz)
            qputenv("TZ", m_savedTz);
        else
            qunsetenv("TZ");
        tzset();
    }
    // Counts from the current value of start, so a test that moves start moves all later times
    // with it.
    QDateTime at(int seconds) const { return start.addSecs(seconds); }
    // Holds credited seconds only. An interval that is still open adds nothing until a checkpoint
    // or its end.
    qint64 active() const { return tracker->snapshot().totals.activeSeconds; }
    qint64 background() const { return tracker->snapshot().totals.backgroundSeconds; }
    // The breakdown is missing until some workspace has been credited; that case, and a workspace
    // without an entry, both read as 0.
    qint64 activeIn(const QUuid &workspace) const
    {
        return tracker->snapshot()
            .workspaceActiveSecondsBreakdown.value_or(UsageCounts{})
            .value(json::uuidText(workspace));
    }
    QList<QJsonObject> journal() const
    {
        QFile file(tracker->store().eventsPath());
        file.open(QIODevice::ReadOnly);
        QList<QJsonObject> lines;
        // The newline after the last event leaves an empty piece at the end of the split, which is
        // no event.
        for (const QByteArray &line : file.readAll().split('\n'))
            if (!line.isEmpty())
                lines.append(QJsonDocument::fromJson(line).object());
        return lines;
    }

    test::TempDir dir;
    QDateTime start = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
    QDateTime clock = start;
    double idle = 0;
    // Declared after dir, so it would be destroyed before the folder it writes to.
    std::unique_ptr<UsageMetricsTracker> tracker;
    QUuid workspace = QUuid::createUuid();
    bool m_hadTz = false;
    QByteArray m_savedTz;
};

TEST_F(UsageMetricsTrackerTest, EventsAndTheirFields)
{
    EXPECT_TRUE(tracker->recordAppLaunched(at(0)));
    // A launch counts once per tracker: the second call returns false and adds no journal line.
    EXPECT_FALSE(tracker->recordAppLaunched(at(1)));
    tracker->recordLinkOpened(false, QUuid::createUuid(), std::nullopt, std::nullopt);
    tracker->recordLinkOpened(true, QUuid::createUuid(), workspace, QStringLiteral("palette"));
    tracker->recordPomodoroFocusCompleted(25);
    const QList<QJsonObject> lines = journal();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0].value(QStringLiteral("type")).toString(), QStringLiteral("app_launched"));
    EXPECT_EQ(lines[1].value(QStringLiteral("type")).toString(), QStringLiteral("link_opened_internal"));
    // Without a source the metadata is still written, as an empty object.
    EXPECT_EQ(lines[1].value(QStringLiteral("metadata")).toObject(), QJsonObject());
    EXPECT_EQ(lines[2].value(QStringLiteral("metadata")).toObject(),
              (QJsonObject{{QStringLiteral("source"), QStringLiteral("palette")}}));
    // Metadata values are text, so the 25 minutes are stored as "25"; the rollups turn them back
    // into a number, as the total below shows.
    EXPECT_EQ(
        lines[3].value(QStringLiteral("metadata")).toObject().value(QStringLiteral("duration_minutes")).toString(),
        QStringLiteral("25"));
    EXPECT_EQ(tracker->snapshot().totals.totalEvents, 4);
    EXPECT_EQ(tracker->snapshot().totals.pomodoroFocusMinutes, 25);
}

TEST_F(UsageMetricsTrackerTest, DailyCounters)
{
    // A peak of zero does not even create the day's bucket.
    tracker->recordPeakRunningAgents(0, at(0));
    EXPECT_TRUE(tracker->store().rollups().dailyBuckets.isEmpty());
    tracker->recordPeakRunningAgents(3, at(0));
    // A lower figure later in the day leaves the peak at 3.
    tracker->recordPeakRunningAgents(2, at(10));
    tracker->recordAPICall(APIUsageFamily::other, at(20));
    const UsageMetricsDailyBucket day = tracker->store().rollups().dailyBuckets.value(QStringLiteral("2026-03-02"));
    EXPECT_EQ(day.peakRunningAgents, 3);
    EXPECT_EQ(day.apiOtherCalls, 1);
    // Peaks and API calls are plain counters of the day and do not count as events.
    EXPECT_EQ(day.eventCount, 0);
}

TEST_F(UsageMetricsTrackerTest, ARecordThatCannotReachTheJournalIsNotCounted)
{
    const QString blocked = dir.write(QStringLiteral("file"), "x");
    // The new folder path is an ordinary file, so no journal can be opened below it.
    tracker->store().updateConfigFolder(blocked);
    LogCapture logs;
    tracker->recordWorkspaceStarted(workspace);
    EXPECT_TRUE(logs.lines().join(u'\n').contains(QStringLiteral("[UsageMetricsStore] metrics_record_event failed: ")));
    // An event counts only once it is in the journal; otherwise memory would hold something that a
    // reload could not restore.
    EXPECT_EQ(tracker->snapshot().totals.workspaceStarts, 0);
}

TEST_F(UsageMetricsTrackerTest, ActiveThenBackground)
{
    tracker->handleAppBecameActive(at(0), workspace);
    tracker->handleAppBecameActive(at(30), std::nullopt); // a second notice changes nothing
    EXPECT_EQ(tracker->activeSessionStartedAt(), at(0));
    // Closes the active interval, 90 seconds for the total and the workspace alike, and opens the
    // background one at the same moment.
    tracker->recordAppResignedActive(at(90));
    EXPECT_EQ(active(), 90);
    EXPECT_EQ(activeIn(workspace), 90);
    EXPECT_EQ(tracker->backgroundSessionStartedAt(), at(90));
    tracker->handleAppBecameActive(at(150), workspace);
    // From 90 to 150.
    EXPECT_EQ(background(), 60);
    int appBecameActive = 0;
    for (const QJsonObject &line : journal())
        appBecameActive += line.value(QStringLiteral("type")).toString() == u"app_became_active";
    // The activations at 0 and 150 are journalled; the repeated notice at 30 is not.
    EXPECT_EQ(appBecameActive, 2);
}

TEST_F(UsageMetricsTrackerTest, IdlenessAndGaps)
{
    tracker->handleAppBecameActive(at(0), workspace);
    // Checks every 30 seconds keep the gaps small, so checkpoints fall at 300, 600 and 900.
    for (int t = 30; t <= 990; t += 30)
        tracker->performCheck(at(t));
    idle = 400;
    tracker->performCheck(at(1020));
    EXPECT_TRUE(tracker->isUserIdle());
    // Up to the last input (620), but the checkpoint at 900 had already credited up to then.
    EXPECT_EQ(active(), 900);
    EXPECT_FALSE(tracker->activeSessionStartedAt());
    idle = 10;
    tracker->performCheck(at(1050));
    // The interval opens at the last input, 1050 - 10 = 1040, not at the check that noticed it.
    EXPECT_EQ(tracker->activeSessionStartedAt(), at(1040));

    // Ten minutes between two checks: the computer slept unnoticed, and the gap is not counted.
    idle = 0;
    tracker->performCheck(at(1060));
    tracker->performCheck(at(1660));
    EXPECT_EQ(active(), 920); // 1040 to 1060 only
    // The old interval ended at the last check before the gap, and a new one begins at the check
    // after it.
    EXPECT_EQ(tracker->activeSessionStartedAt(), at(1660));
}

TEST_F(UsageMetricsTrackerTest, CheckpointsEveryFiveMinutesAndAtANewDay)
{
    // Two minutes before midnight. The tracker's clock field stays as it was, since each call here
    // passes its own time.
    start = QDateTime(QDate(2026, 3, 2), QTime(23, 58), Qt::UTC);
    tracker->handleAppBecameActive(at(0), workspace);
    tracker->performCheck(at(30));
    EXPECT_EQ(active(), 0);
    tracker->performCheck(at(60));
    tracker->performCheck(at(90));
    tracker->performCheck(at(120)); // 00:00: a new day
    // Midnight forces a checkpoint after only 120 seconds, so the whole stretch is credited to the
    // day it belongs to.
    EXPECT_EQ(active(), 120);
    EXPECT_EQ(tracker->snapshot().dailyBuckets.value(QStringLiteral("2026-03-02")).activeSeconds, 120);
    for (int t = 150; t <= 420; t += 30)
        tracker->performCheck(at(t));
    EXPECT_EQ(active(), 420); // the next checkpoint, 300 s after midnight
    EXPECT_EQ(tracker->snapshot().dailyBuckets.value(QStringLiteral("2026-03-03")).activeSeconds, 300);
}

TEST_F(UsageMetricsTrackerTest, SleepAndLocks)
{
    tracker->handleAppBecameActive(at(0), workspace);
    tracker->setPaused(UsageMetricsTracker::Pause::systemSleep, true, at(100));
    EXPECT_EQ(active(), 100);
    // Pauses are tracked by reason: the lock comes while the computer already sleeps, and each has
    // to end separately.
    tracker->setPaused(UsageMetricsTracker::Pause::screenLock, true, at(110));
    tracker->setPaused(UsageMetricsTracker::Pause::systemSleep, false, at(500));
    EXPECT_FALSE(tracker->activeSessionStartedAt()); // still locked
    tracker->setPaused(UsageMetricsTracker::Pause::screenLock, false, at(600));
    EXPECT_EQ(tracker->activeSessionStartedAt(), at(600));
    tracker->recordAppResignedActive(at(660));
    // 100 seconds before the sleep and 60 between unlocking at 600 and resigning at 660. The 500
    // seconds in between are not counted.
    EXPECT_EQ(active(), 160);

    // Becoming active while locked leaves the interval closed until the unlock.
    tracker->setPaused(UsageMetricsTracker::Pause::sessionLock, true, at(700));
    // A pause closes a background interval too: 660 to 700.
    EXPECT_EQ(background(), 40);
    tracker->handleAppBecameActive(at(710), workspace);
    EXPECT_FALSE(tracker->activeSessionStartedAt());
    tracker->setPaused(UsageMetricsTracker::Pause::sessionLock, false, at(720));
    // Counting starts at the unlock, not at the activation ten seconds earlier.
    EXPECT_EQ(tracker->activeSessionStartedAt(), at(720));
}

TEST_F(UsageMetricsTrackerTest, AWorkspaceChangeMovesTheCredit)
{
    const QUuid other = QUuid::createUuid();
    tracker->handleAppBecameActive(at(0), workspace);
    // Naming the current workspace again does not break up its interval.
    tracker->workspaceDidChange(workspace, at(50));
    tracker->workspaceDidChange(other, at(100));
    tracker->recordAppResignedActive(at(130));
    // The change at 100 splits the time: 100 seconds for the first workspace, 130 - 100 = 30 for
    // the other.
    EXPECT_EQ(activeIn(workspace), 100);
    EXPECT_EQ(activeIn(other), 30);
}

TEST_F(UsageMetricsTrackerTest, QuittingWritesAtOnce)
{
    tracker->handleAppBecameActive(at(0), workspace);
    // flushOnTerminate() takes no time, so the end of the interval comes from the injected clock.
    clock = at(45);
    tracker->flushOnTerminate();
    // The write is finished when the call returns; a save left to a later timer would be lost on
    // quitting.
    EXPECT_FALSE(tracker->store().isSavePending());
    QFile file(tracker->store().rollupsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject totals =
        QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("totals")).toObject();
    // The interval that was still open, 0 to 45, is credited before the write.
    EXPECT_EQ(totals.value(QStringLiteral("activeSeconds")).toInt(), 45);
    EXPECT_EQ(journal().size(), 0); // saved, so the journal was emptied
}

} // namespace
} // namespace bramblet
