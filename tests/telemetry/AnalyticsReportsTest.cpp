// The once-a-day reports: which days the daily usage report sends and how its marker moves, the
// snapshot's once-a-day claim, and the snapshot's dictionary.

#include "telemetry/AnalyticsReports.h"
#include "telemetry/Analytics.h"
#include "telemetry/AnalyticsProvider.h"

#include "support/TestSupport.h"

#include <QSettings>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Stands in for a real provider: it keeps the properties of each daily_usage event in the order
// they were sent, so that a test can check both the days and their order.
struct ReportsRecorder : AnalyticsProvider {
    QList<QVariantMap> dailyDays;
    QStringList names;
    void setUp() override {}
    void track(const QString &event, const QVariantMap &properties) override
    {
        names.append(event);
        if (event == u"daily_usage")
            dailyDays.append(properties);
    }
    void identify(const std::optional<QString> &) override {}
    void shutDown() override {}
};

// A fixed moment, so that no expectation depends on the day the tests run. Day keys count back
// from its date: one day back is "2026-06-14", twelve days back "2026-06-03".
const QDateTime kReportsNow(QDate(2026, 6, 15), QTime(10, 0));

QString reportsDayKey(int daysBack)
{
    return kReportsNow.date().addDays(-daysBack).toString(QStringLiteral("yyyy-MM-dd"));
}

// Analytics is one shared object, so the fixture resets it on the way in and on the way out;
// otherwise a provider or a settings pointer from one test would reach the next. The settings file
// lies in the temporary folder, and the folder is declared first so that it outlives the QSettings
// object.
struct ReportsFixture {
    TempDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    std::shared_ptr<ReportsRecorder> provider = std::make_shared<ReportsRecorder>();
    Analytics &analytics = Analytics::shared();
    QMap<QString, UsageDayFigures> days;
    int checkpoints = 0;
    ReportsFixture()
    {
        analytics.resetForTesting();
        analytics.setDefaults(&defaults);
    }
    ~ReportsFixture()
    {
        analytics.resetForTesting();
        // The settings object is destroyed right after this body, so the shared object must let go
        // of its pointer here.
        analytics.setDefaults(nullptr);
    }
    // The callbacks hold a pointer to the fixture, so the result must not be used after the
    // fixture is gone. They read the map at the time of the call, so days added between two
    // reports are seen by the second.
    DailyUsageSources sources()
    {
        DailyUsageSources s;
        s.checkpoint = [this] { ++checkpoints; };
        s.day = [this](const QString &key) -> std::optional<UsageDayFigures> {
            // A day without a record is told apart from a day whose figures are all zero: the
            // first gives nullopt, the second a default UsageDayFigures.
            if (!days.contains(key))
                return std::nullopt;
            return days.value(key);
        };
        return s;
    }
    // Offsets come out in sending order, not sorted, so comparing them with a list also checks
    // that the oldest day goes first.
    QList<qint64> sentOffsets() const
    {
        QList<qint64> out;
        for (const QVariantMap &day : provider->dailyDays)
            out.append(day.value(QStringLiteral("day_offset")).toLongLong());
        return out;
    }
    QString marker() const
    {
        return defaults.value(QStringLiteral("dev.bramblet.analytics.dailyUsageSentThrough")).toString();
    }
};

UsageDayFigures usedDay()
{
    UsageDayFigures day;
    day.activeSeconds = 600;
    day.appLaunches = 2;
    return day;
}

struct DailyUsageCase {
    const char *name;
    // The marker names the last day already dealt with. With the marker 3 days back, days 2 and 1
    // are still due, and day 3 itself is not sent again even though it has a record.
    std::optional<int> markerDaysBack; // none: the first run
    QList<int> daysWithUse;            // days back that have a record with use
    bool analyticsOn;
    QList<qint64> sent;
};

class DailyUsageReport : public ::testing::TestWithParam<DailyUsageCase> {};

} // namespace

// Each case sets up a marker, some used days and the on or off state, then reports twice within
// the same day. The cap shows in the case of twelve: eleven days are due and nine of them have
// use, yet 9 and 8 are left out and just 7 to 1 go.
TEST_P(DailyUsageReport, SendsTheDaysSinceItsMarker)
{
    const DailyUsageCase &c = GetParam();
    ReportsFixture f;
    if (c.markerDaysBack)
        f.defaults.setValue(QStringLiteral("dev.bramblet.analytics.dailyUsageSentThrough"),
                            reportsDayKey(*c.markerDaysBack));
    for (const int back : c.daysWithUse)
        f.days.insert(reportsDayKey(back), usedDay());
    // Having a provider installed is what makes analytics count as on; without one the same call
    // must still move the marker.
    if (c.analyticsOn)
        f.analytics.installProviders(f.provider);
    f.analytics.reportDailyUsage(kReportsNow, f.sources());
    EXPECT_EQ(f.sentOffsets(), c.sent);
    // Wherever it stood, the marker is yesterday now, on or off.
    EXPECT_EQ(f.marker(), reportsDayKey(1));
    // A second call on the same day sends nothing more and takes no checkpoint.
    const int checkpoints = f.checkpoints;
    // An hour later is still 15 June, so the marker already stands at yesterday and nothing is
    // due.
    f.analytics.reportDailyUsage(kReportsNow.addSecs(3600), f.sources());
    EXPECT_EQ(f.sentOffsets(), c.sent);
    EXPECT_EQ(f.checkpoints, checkpoints);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DailyUsageReport,
    ::testing::Values(DailyUsageCase{"firstRunOnlySetsTheMarker", std::nullopt, {1, 2, 3}, true, {}},
                      DailyUsageCase{"threeDaysBackOldestFirst", 3, {1, 2, 3, 4}, true, {2, 1}},
                      DailyUsageCase{"fourDaysBack", 4, {1, 2, 3}, true, {3, 2, 1}},
                      DailyUsageCase{
                          "twelveDaysBackOnlySeven", 12, {1, 2, 3, 4, 5, 6, 7, 8, 9}, true, {7, 6, 5, 4, 3, 2, 1}},
                      DailyUsageCase{"daysWithoutARecordAreSkipped", 5, {4, 1}, true, {4, 1}},
                      DailyUsageCase{"offTheMarkerMovesAndNothingIsSent", 5, {1, 2, 3}, false, {}},
                      DailyUsageCase{"upToDateAlready", 1, {1}, true, {}}),
    caseName);

// Three due days with one kind of figure each show what counts as use. A single event is enough
// and so are API calls, while a peak of running agents alone is not, so day 2 is missing from the
// offsets 3 and 1.
TEST(DailyUsageReport, ADayCountsOnlyWithUseAndLeavesAsBuckets)
{
    ReportsFixture f;
    f.defaults.setValue(QStringLiteral("dev.bramblet.analytics.dailyUsageSentThrough"), reportsDayKey(4));
    UsageDayFigures oneEvent;
    oneEvent.eventCount = 1;
    UsageDayFigures peakOnly;
    peakOnly.peakRunningAgents = 3;
    UsageDayFigures callsOnly;
    callsOnly.apiJobCalls = 25;
    // One second short of a minute: it must come out as "0" active minutes, not be rounded up.
    callsOnly.activeSeconds = 59;
    f.days.insert(reportsDayKey(3), oneEvent);
    f.days.insert(reportsDayKey(2), peakOnly);
    f.days.insert(reportsDayKey(1), callsOnly);
    f.analytics.installProviders(f.provider);
    f.analytics.reportDailyUsage(kReportsNow, f.sources());
    EXPECT_EQ(f.sentOffsets(), (QList<qint64>{3, 1}));
    ASSERT_EQ(f.provider->dailyDays.size(), 2);
    const QVariantMap last = f.provider->dailyDays.last();
    // Exact figures do not leave, only their range: 25 calls become "21+".
    EXPECT_EQ(last.value(QStringLiteral("api_job_calls_bucket")), QStringLiteral("21+"));
    EXPECT_EQ(last.value(QStringLiteral("active_minutes_bucket")), QStringLiteral("0"));
    EXPECT_EQ(last.value(QStringLiteral("launches_bucket")), QStringLiteral("0"));
    // The checkpoint belongs to the report, not to the day: three days were looked at and two
    // sent, with one checkpoint.
    EXPECT_EQ(f.checkpoints, 1);
}

// Reporting while off uses the days up. The marker starts 8 days back, so exactly seven days are
// due and the cap of seven cannot be the reason they are missing later.
TEST(DailyUsageReport, DaysPassedWhileOffAreNeverSentLater)
{
    ReportsFixture f;
    f.defaults.setValue(QStringLiteral("dev.bramblet.analytics.dailyUsageSentThrough"), reportsDayKey(8));
    for (int back = 1; back <= 7; ++back)
        f.days.insert(reportsDayKey(back), usedDay());
    f.analytics.reportDailyUsage(kReportsNow, f.sources());
    f.analytics.installProviders(f.provider);
    // Turned on a minute later, the report finds the marker already moved to yesterday by the call
    // made while off, so the seven recorded days stay unsent.
    f.analytics.reportDailyUsage(kReportsNow.addSecs(60), f.sources());
    EXPECT_TRUE(f.provider->dailyDays.isEmpty());
    // The next day sends yesterday only.
    f.days.insert(kReportsNow.date().toString(QStringLiteral("yyyy-MM-dd")), usedDay());
    // The clock is now on 16 June and the marker on 14 June, so one day is due: 15 June, with
    // offset 1.
    f.analytics.reportDailyUsage(kReportsNow.addDays(1), f.sources());
    EXPECT_EQ(f.sentOffsets(), QList<qint64>{1});
}

// A claim answers whether the snapshot may be sent now and, when it says yes, remembers the day.
TEST(StateSnapshotReport, ClaimedOnceADayAndOnlyWhileOn)
{
    ReportsFixture f;
    EXPECT_FALSE(f.analytics.claimStateSnapshot(kReportsNow));
    // A refused claim must leave no day behind, or turning analytics on later the same day would
    // find the day already taken.
    EXPECT_FALSE(f.defaults.contains(QStringLiteral("dev.bramblet.analytics.stateSnapshotDay")));
    f.analytics.installProviders(f.provider);
    EXPECT_TRUE(f.analytics.claimStateSnapshot(kReportsNow));
    EXPECT_FALSE(f.analytics.claimStateSnapshot(kReportsNow.addSecs(3600)));
    EXPECT_TRUE(f.analytics.claimStateSnapshot(kReportsNow.addDays(1)));
    // A clock set back lets the snapshot through once more.
    EXPECT_TRUE(f.analytics.claimStateSnapshot(kReportsNow.addDays(-3)));
}

// Only a few figures are set; the others keep their defaults and must still be sent, since the
// number of entries is fixed at 40.
TEST(StateSnapshotReport, FortyEntriesOfBucketsFlagsAndFixedTexts)
{
    StateSnapshotFigures figures;
    figures.openTasks = 17;
    figures.kanbanColumns = 6;
    figures.servicePanes = 1;
    figures.agentPanes = 2;
    figures.terminalPanes = 1;
    figures.maxPanesInView = 4;
    figures.usesCustomTheme = true;
    figures.lightAppearance = true;
    figures.menuBarMode = QStringLiteral("processCount");
    figures.sessionResumePreference = QStringLiteral("alwaysAsk");
    figures.shellPath = QStringLiteral("/opt/homebrew/bin/fish");
    const QVariantMap sent = analyticsreports::stateSnapshotProperties(figures);
    EXPECT_EQ(sent.size(), 40);
    for (auto it = sent.begin(); it != sent.end(); ++it) {
        // No entry may be a number: a figure that skipped its bucket would show up here as an
        // integer type.
        const int type = it.value().typeId();
        EXPECT_TRUE(type == QMetaType::QString || type == QMetaType::Bool) << it.key().toStdString();
    }
    // The workspace count was never set, so its default lands in the zero bucket rather than being
    // left out.
    EXPECT_EQ(sent.value(QStringLiteral("workspaces_bucket")), QStringLiteral("0"));
    EXPECT_EQ(sent.value(QStringLiteral("open_tasks_bucket")), QStringLiteral("11-20"));
    EXPECT_EQ(sent.value(QStringLiteral("kanban_columns_bucket")), QStringLiteral("4-6"));
    EXPECT_EQ(sent.value(QStringLiteral("service_panes_bucket")), QStringLiteral("1"));
    EXPECT_EQ(sent.value(QStringLiteral("agent_panes_bucket")), QStringLiteral("2-3"));
    EXPECT_EQ(sent.value(QStringLiteral("terminal_panes_bucket")), QStringLiteral("1"));
    EXPECT_EQ(sent.value(QStringLiteral("max_panes_in_view_bucket")), QStringLiteral("4-6"));
    EXPECT_EQ(sent.value(QStringLiteral("theme_kind")), QStringLiteral("custom"));
    EXPECT_EQ(sent.value(QStringLiteral("appearance")), QStringLiteral("light"));
    // The path is cut down to a known shell name, so the folder it lies in is not sent. A shell
    // outside the known names, or an empty path, becomes "other".
    EXPECT_EQ(sent.value(QStringLiteral("shell_path")), QStringLiteral("fish"));
    EXPECT_EQ(analyticsreports::shellKind(QStringLiteral("/usr/local/bin/xonsh")), QStringLiteral("other"));
    EXPECT_EQ(analyticsreports::shellKind(QString()), QStringLiteral("other"));
    EXPECT_EQ(analyticsreports::shellKind(QStringLiteral("/bin/sh")), QStringLiteral("sh"));
}
