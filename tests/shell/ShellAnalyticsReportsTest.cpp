// The once-a-day reports on a real state: the snapshot waits for the load and the resume, counts
// the set-up with the boards loaded, and is sent once a day only while analytics is on; the daily
// report's first call after the load only sets its marker.

#include "shell/ShellAnalyticsReports.h"
#include "state/AppState.h"
#include "state/StateHarness.h"
#include "support/EventLoop.h"
#include "support/TestSupport.h"
#include "telemetry/Analytics.h"
#include "telemetry/AnalyticsProvider.h"
#include "telemetry/AnalyticsReports.h"
#include "telemetry/AnalyticsVocabulary.h"

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Only tracked events are kept, in the order they arrive. Set-up, identify and shut-down do
// nothing, so an empty list means that no event reached this provider.
struct SnapshotRecorder : AnalyticsProvider {
    QList<std::pair<QString, QVariantMap>> events;
    void setUp() override {}
    void track(const QString &event, const QVariantMap &properties) override { events.append({event, properties}); }
    void identify(const std::optional<QString> &) override {}
    void shutDown() override {}
};

// Analytics is shared by the whole process, so it is reset on the way in and on the way out. The
// destructor body runs before the member s is destroyed, so Analytics lets go of s.defaults while
// that object still exists.
struct ReportsWorld {
    StateHarness s;
    std::shared_ptr<SnapshotRecorder> provider = std::make_shared<SnapshotRecorder>();
    ReportsWorld()
    {
        s.make();
        Analytics::shared().resetForTesting();
        Analytics::shared().setDefaults(&s.defaults);
    }
    ~ReportsWorld()
    {
        Analytics::shared().resetForTesting();
        Analytics::shared().setDefaults(nullptr);
    }
    // Reads through provider at the moment of the call. After a test puts a new recorder there,
    // events held by the earlier one no longer count.
    QStringList names() const
    {
        QStringList out;
        for (const auto &event : provider->events)
            out.append(event.first);
        return out;
    }
};

} // namespace

TEST(ShellAnalyticsReports, TheSnapshotCountsTheLoadedSetUpOnceADayWhileOn)
{
    ReportsWorld w;
    ShellAnalyticsReports reports(*w.s.state, {});
    const QDateTime now = QDateTime::currentDateTime();
    // Before the load nothing is claimed, even while on.
    Analytics::shared().installProviders(w.provider);
    reports.reportStateSnapshot(now);
    // The missing marker matters as much as the missing event: a day written here would make the
    // later report on the same day hold back.
    EXPECT_FALSE(w.s.defaults.contains(QStringLiteral("dev.bramblet.analytics.stateSnapshotDay")));
    w.s.load();
    Analytics::shared().disable();
    reports.reportStateSnapshot(now);
    runPostedEvents();
    EXPECT_TRUE(w.provider->events.isEmpty()) << "off: nothing leaves";

    // A fresh recorder, set before it is installed, so the names checked below come only from the
    // time after analytics was on again.
    w.provider = std::make_shared<SnapshotRecorder>();
    Analytics::shared().installProviders(w.provider);
    reports.reportStateSnapshot(now);
    ASSERT_TRUE(waitUntil([&] { return w.names().contains(QStringLiteral("state_snapshot")); }));
    const QVariantMap sent = w.provider->events.last().second;
    EXPECT_EQ(sent.value(QStringLiteral("workspaces_bucket")), buckets::countText(w.s.state->workspaces().size()));
    EXPECT_EQ(sent.value(QStringLiteral("views_bucket")), buckets::countText(w.s.state->layouts().size()));
    EXPECT_EQ(sent.value(QStringLiteral("shell_path")), QStringLiteral("other"));
    for (const char *key : {"open_tasks_bucket", "kanban_columns_bucket", "theme_kind", "appearance", "mcp_enabled"})
        EXPECT_TRUE(sent.contains(QString::fromLatin1(key))) << key;
    // A second call on the same day sends nothing more.
    reports.reportStateSnapshot(now.addSecs(60));
    // Lets a wrongly queued second event arrive before the count is taken.
    runPostedEvents();
    EXPECT_EQ(w.names().count(QStringLiteral("state_snapshot")), 1);
}

TEST(ShellAnalyticsReports, TheDailyReportAfterTheLoadFirstOnlySetsItsMarker)
{
    ReportsWorld w;
    ShellAnalyticsReports reports(*w.s.state, {});
    // Called before the load, since the load itself has to set off the daily report; the test
    // never calls that report directly.
    reports.followLoad();
    Analytics::shared().installProviders(w.provider);
    w.s.load();
    runPostedEvents();
    // The marker names the last finished day: a run on the 10th stores the 9th, and nothing is
    // sent for the days before.
    const QString yesterday = QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(w.s.defaults.value(QStringLiteral("dev.bramblet.analytics.dailyUsageSentThrough")).toString(), yesterday);
    EXPECT_FALSE(w.names().contains(QStringLiteral("daily_usage")));
}
