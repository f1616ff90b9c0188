// The analytics front: nothing leaves while it is off, and nothing exact leaves while it is on;
// feature use once a day across restarts; the installation's facts in the user defaults; the
// providers' bodies on a real socket.

#include "telemetry/Analytics.h"
#include "telemetry/AnalyticsProvider.h"
#include "telemetry/CrashReporter.h"
#include "telemetry/TelemetryFakeServer.h"

#include "support/EventLoop.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// One event as the provider received it, so after the front has converted the properties and added
// the common ones.
struct RecordedAnalyticsEvent {
    QString name;
    QVariantMap properties;
};

// Stands in for a real provider and keeps two separate records: lifecycle calls as texts in their
// order, and tracked events. A test can compare the calls exactly without events in between, but
// the order of an event relative to a call is not recorded.
struct RecordingAnalyticsProvider : AnalyticsProvider {
    QStringList calls;
    QList<RecordedAnalyticsEvent> events;
    void setUp() override { calls.append(QStringLiteral("setUp")); }
    void track(const QString &event, const QVariantMap &properties) override { events.append({event, properties}); }
    void identify(const std::optional<QString> &userId) override
    {
        // A missing user id is recorded as "identify " with nothing after the space, the same as
        // an empty one.
        calls.append(QStringLiteral("identify ") + userId.value_or(QString()));
    }
    void shutDown() override { calls.append(QStringLiteral("shutDown")); }
};

// The shared front on a defaults file of its own, as a fresh process finds it.
struct AnalyticsFixture {
    // Has to stay ahead of the settings: their path is built from it, and members are destroyed in
    // reverse order, so QSettings can still write its file before the directory object goes.
    TempDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    // Shared with the front once installed. The fixture's own reference keeps the record readable
    // after the front has been switched off. The constructor does not install it, so a test starts
    // with the front off and decides when to switch it on.
    std::shared_ptr<RecordingAnalyticsProvider> provider = std::make_shared<RecordingAnalyticsProvider>();
    // One instance for the whole process, so whatever a test leaves in it would reach the next
    // one. That is why the fixture resets it both before and after, and why two fixtures must not
    // be alive at the same time.
    Analytics &analytics = Analytics::shared();
    AnalyticsFixture()
    {
        analytics.resetForTesting();
        analytics.setDefaults(&defaults);
        // Tests below rely on these values: build 42 is the reference for the build change cases,
        // and both figures appear in the first-launch body and in the common properties.
        analytics.setBuild(42, QStringLiteral("1.4.2"));
        // Starts without an address; a test that expects a request sets the address of its own
        // fake server.
        analytics.setServiceAddress({});
    }
    ~AnalyticsFixture()
    {
        // The destructor's body runs while the settings still exist. Clearing the pointer here
        // keeps the shared front from holding on to a member that is destroyed right afterwards.
        analytics.resetForTesting();
        analytics.setDefaults(nullptr);
    }
    // A new process: the front forgets what it read.
    void restart()
    {
        // What the front holds in memory is dropped, while the settings object and its contents
        // stay. Anything still known afterwards must therefore have come from the defaults.
        analytics.resetForTesting();
        analytics.setDefaults(&defaults);
        // A fresh recorder makes the counts after a restart begin at zero. It is installed at
        // once, so unlike the constructor this leaves the front switched on.
        provider = std::make_shared<RecordingAnalyticsProvider>();
        analytics.installProviders(provider);
    }
    // Event names in the order received by the current recorder; those from before a restart are
    // not included.
    QStringList names() const
    {
        QStringList out;
        for (const auto &event : provider->events)
            out.append(event.name);
        return out;
    }
};

} // namespace

TEST(AnalyticsFront, NothingReachesAProviderWhileOff)
{
    AnalyticsFixture f;
    f.analytics.track(QStringLiteral("app_launched"));
    f.analytics.trackFeatureUse(AnalyticsFeature::commandPalette, AnalyticsFeatureSource::ui);
    f.analytics.trackBuildChange(42);
    EXPECT_FALSE(f.analytics.isEnabled());
    // Feature use is not even remembered while off: the first use after switching on is sent.
    EXPECT_FALSE(f.defaults.contains(QStringLiteral("dev.bramblet.analytics.featureDays")));
    // Installing is what switches the front on. It must call setUp first and then identify with
    // the installation's id, and the exact list also rules out a second call of either.
    f.analytics.installProviders(f.provider);
    EXPECT_EQ(f.provider->calls,
              (QStringList{QStringLiteral("setUp"), QStringLiteral("identify ") + f.analytics.userId()}));
    // The same feature and source as while the front was off. The single name expected next proves
    // two things: the earlier use was not remembered as today's, and the earlier events were not
    // queued for later.
    f.analytics.trackFeatureUse(AnalyticsFeature::commandPalette, AnalyticsFeatureSource::ui);
    EXPECT_EQ(f.names(), QStringList{QStringLiteral("feature_used")});
    f.analytics.disable();
    EXPECT_EQ(f.provider->calls.last(), QStringLiteral("shutDown"));
    f.analytics.track(QStringLiteral("app_launched"));
    // The count is still the one feature use, so the event tracked after disable() did not get
    // through.
    EXPECT_EQ(f.provider->events.size(), 1);
}

TEST(AnalyticsFront, OnlyKnownEventsAndBucketsTextsAndTheBuildLeave)
{
    AnalyticsFixture f;
    // The source supplies exact figures, so the buckets expected below must be made by the front
    // itself.
    f.analytics.setContextSource([] {
        AnalyticsContext context;
        context.workspaces = 3;
        context.services = 25;
        context.runningServices = 1;
        context.views = 0;
        context.runningAgents = 5;
        context.appLaunches = 12;
        // Measured against the real clock: 400 s are 6 minutes 40 s, well inside the bucket from 5
        // to 15 minutes, so a slow test run does not move it.
        context.sessionStartedAt = QDateTime::currentDateTime().addSecs(-400);
        return context;
    });
    f.analytics.installProviders(f.provider);
    // The table knows no "workspace_count" of this event: the common value stays.
    f.analytics.track(QStringLiteral("voiceTranscriptionCompleted"),
                      {{QStringLiteral("duration_seconds"), 1234},
                       {QStringLiteral("word_count"), 57.0},
                       {QStringLiteral("method"), QStringLiteral("local")},
                       {QStringLiteral("workspace_count"), 3}});
    // Not in the table, so it is dropped, and the next line still finds one event. That line
    // asserts because first() needs an entry.
    f.analytics.track(QStringLiteral("transcription_done"), {{QStringLiteral("method"), QStringLiteral("local")}});
    ASSERT_EQ(f.provider->events.size(), 1);
    const QVariantMap sent = f.provider->events.first().properties;
    for (auto it = sent.begin(); it != sent.end(); ++it) {
        // Checks each property that left, including ones the test does not name. The build number
        // is the one exact figure allowed.
        const int type = it.value().typeId();
        EXPECT_TRUE(type == QMetaType::QString || type == QMetaType::Bool || it.key() == u"build_number")
            << it.key().toStdString() << " leaves as " << it.value().typeName();
    }
    EXPECT_EQ(f.provider->events.first().name, QStringLiteral("voice_transcription_completed"));
    // The exact keys have to be gone, not merely accompanied by their buckets.
    EXPECT_FALSE(sent.contains(QStringLiteral("duration_seconds")));
    EXPECT_FALSE(sent.contains(QStringLiteral("word_count")));
    // 1234 s are 20 minutes 34 s. The word count was given as the floating-point 57.0 and is
    // bucketed like a whole number.
    EXPECT_EQ(sent.value(QStringLiteral("duration_bucket")), QStringLiteral("15_60m"));
    EXPECT_EQ(sent.value(QStringLiteral("word_count_bucket")), QStringLiteral("21+"));
    EXPECT_EQ(sent.value(QStringLiteral("method")), QStringLiteral("local"));
    // The common ones are bucketed too.
    EXPECT_EQ(sent.value(QStringLiteral("workspace_count")), QStringLiteral("2-3"));
    // The sent keys differ from the field names of the context: services become "project_count",
    // views "layout_count", running agents "active_agent_count". So 25 services give "21+", 0
    // views "0", 5 agents "4-6" and 12 launches "11-20".
    EXPECT_EQ(sent.value(QStringLiteral("project_count")), QStringLiteral("21+"));
    EXPECT_EQ(sent.value(QStringLiteral("running_project_count")), QStringLiteral("1"));
    EXPECT_EQ(sent.value(QStringLiteral("layout_count")), QStringLiteral("0"));
    EXPECT_EQ(sent.value(QStringLiteral("active_agent_count")), QStringLiteral("4-6"));
    EXPECT_EQ(sent.value(QStringLiteral("total_app_launches")), QStringLiteral("11-20"));
    EXPECT_EQ(sent.value(QStringLiteral("session_uptime")), QStringLiteral("5_15m"));
    EXPECT_EQ(sent.value(QStringLiteral("app_version")), QStringLiteral("v1.4.2"));
    EXPECT_EQ(sent.value(QStringLiteral("build_number")).toLongLong(), 42);
    EXPECT_EQ(sent.value(QStringLiteral("is_internal")), false);
    // No install date was recorded in this test, so the property is left out instead of being sent
    // with a made-up age.
    EXPECT_FALSE(sent.contains(QStringLiteral("install_age_bucket")));
}

namespace {

// Keeps the breadcrumbs for inspection and ignores captured events, which this test does not look
// at.
struct BreadcrumbRecorder : CrashReportClient {
    QList<Breadcrumb> crumbs;
    void addBreadcrumb(const Breadcrumb &breadcrumb) override { crumbs.append(breadcrumb); }
    void captureEvent(const CapturedEvent &) override {}
};

} // namespace

TEST(AnalyticsFront, EventsGoThroughTheTableAndTheirCategory)
{
    AnalyticsFixture f;
    auto crumbs = std::make_shared<BreadcrumbRecorder>();
    // The crash reporter is shared by the process like the analytics front, but the fixture does
    // not reset it, so the test has to attach and detach its client itself.
    CrashReporter::shared().setClient(crumbs);
    CrashReporter::shared().setEnabled(true);
    // Breadcrumbs are written while analytics is off.
    f.analytics.track(QStringLiteral("linkOpened"), {{QStringLiteral("destination"), QStringLiteral("external")}});
    // A known event without a category, tracked while off: it leaves neither a breadcrumb nor a
    // provider event.
    f.analytics.track(QStringLiteral("daily_usage"), {{QStringLiteral("day_offset"), 1}});
    f.analytics.installProviders(f.provider);
    f.analytics.track(QStringLiteral("link_opened"), {{QStringLiteral("destination"), QStringLiteral("external")}});
    f.analytics.track(QStringLiteral("not_an_event"));
    // Feature use reported as an event keeps its once-a-day rule.
    const QVariantMap matched{{QStringLiteral("feature"), QStringLiteral("logPatternMatched")},
                              {QStringLiteral("source"), QStringLiteral("automatic")}};
    f.analytics.track(QStringLiteral("featureUsed"), matched);
    f.analytics.track(QStringLiteral("featureUsed"), matched);
    // Undone before the checks, because a failing ASSERT returns from the test and would otherwise
    // leave the recorder attached for the tests that follow.
    CrashReporter::shared().setEnabled(false);
    CrashReporter::shared().setClient(nullptr);

    EXPECT_EQ(f.names(), (QStringList{QStringLiteral("link_opened"), QStringLiteral("feature_used")}));
    EXPECT_EQ(f.provider->events.first().properties.value(QStringLiteral("destination")), QStringLiteral("external"));
    // The feature was reported as "logPatternMatched" and leaves in snake case.
    EXPECT_EQ(f.provider->events.last().properties.value(QStringLiteral("feature")),
              QStringLiteral("log_pattern_matched"));
    // One for the link opened while off, one for the link opened while on, and one for the first
    // feature use. The event without a category, the unknown name and the repeated feature use add
    // none.
    ASSERT_EQ(crumbs->crumbs.size(), 3);
    EXPECT_EQ(crumbs->crumbs.first().category, QStringLiteral("activity"));
    EXPECT_EQ(crumbs->crumbs.first().message, QStringLiteral("link_opened"));
    // The destination went to the provider but is not copied into the breadcrumb, whereas the
    // breadcrumb for the feature use carries its source.
    EXPECT_TRUE(crumbs->crumbs.first().data.isEmpty());
    EXPECT_EQ(crumbs->crumbs.last().message, QStringLiteral("feature_used"));
    EXPECT_EQ(crumbs->crumbs.last().data.value(QStringLiteral("source")), QStringLiteral("automatic"));
}

TEST(AnalyticsFront, FeatureUseIsSentOnceADayAcrossRestarts)
{
    AnalyticsFixture f;
    f.analytics.installProviders(f.provider);
    // The time is passed in explicitly, so the day boundaries do not depend on when the test runs.
    const QDateTime morning(QDate(2026, 3, 14), QTime(9, 0));
    f.analytics.trackFeatureUse(AnalyticsFeature::commandPalette, AnalyticsFeatureSource::ui, morning);
    f.analytics.trackFeatureUse(AnalyticsFeature::commandPalette, AnalyticsFeatureSource::ui, morning.addSecs(60));
    // The day is remembered for each pair of feature and source. The second call, 60 s later, is a
    // repeat, but the same feature used by an agent counts on its own, which makes two events.
    f.analytics.trackFeatureUse(AnalyticsFeature::commandPalette, AnalyticsFeatureSource::agent, morning);
    EXPECT_EQ(f.provider->events.size(), 2);
    f.restart();
    // Still the same day, and the restarted front has to learn that from the defaults.
    f.analytics.trackFeatureUse(AnalyticsFeature::commandPalette, AnalyticsFeatureSource::ui, morning.addSecs(3600));
    EXPECT_TRUE(f.provider->events.isEmpty());
    f.analytics.trackFeatureUse(AnalyticsFeature::commandPalette, AnalyticsFeatureSource::ui, morning.addDays(1));
    ASSERT_EQ(f.provider->events.size(), 1);
    EXPECT_EQ(f.provider->events.first().properties.value(QStringLiteral("feature")),
              QStringLiteral("command_palette"));
    EXPECT_EQ(f.provider->events.first().properties.value(QStringLiteral("source")), QStringLiteral("ui"));
    // A stored map of the wrong kind counts as empty.
    f.defaults.setValue(QStringLiteral("dev.bramblet.analytics.featureDays"), QStringLiteral("garbage"));
    // The restart makes the front read the damaged value. The use that follows falls on a day
    // already sent above; it is sent again because the record of it is gone, and the unreadable
    // value does not stop it.
    f.restart();
    f.analytics.trackFeatureUse(AnalyticsFeature::commandPalette, AnalyticsFeatureSource::ui, morning.addDays(1));
    EXPECT_EQ(f.provider->events.size(), 1);
}

TEST(AnalyticsFront, BuildChangesInstallDateAndUserId)
{
    // An empty stored build means that none was recorded before; an empty sent value means that no
    // event may be raised.
    struct BuildCase {
        std::optional<qint64> stored;
        std::optional<QString> sent;
    };
    // Measured against build 42: 41 is one below and gives "previous", 40 is further back and
    // gives "older". The same build, a higher one (43, a step back to an older version) and no
    // record at all raise nothing.
    const BuildCase builds[] = {{41, QStringLiteral("previous")},
                                {40, QStringLiteral("older")},
                                {42, std::nullopt},
                                {43, std::nullopt},
                                {std::nullopt, std::nullopt}};
    for (const BuildCase &c : builds) {
        // A new fixture for each case, since the build stored by the previous one would otherwise
        // be compared.
        AnalyticsFixture f;
        if (c.stored)
            f.defaults.setValue(QStringLiteral("dev.bramblet.analytics.lastBuild"), *c.stored);
        f.analytics.installProviders(f.provider);
        f.analytics.trackBuildChange(42);
        // Holds in all five cases, also after 43 and without a record, so the next comparison
        // starts from the build that is running now.
        EXPECT_EQ(f.defaults.value(QStringLiteral("dev.bramblet.analytics.lastBuild")).toLongLong(), 42);
        if (c.sent) {
            ASSERT_EQ(f.names(), QStringList{QStringLiteral("app_updated")});
            EXPECT_EQ(f.provider->events.first().properties.value(QStringLiteral("from_build_bucket")), *c.sent);
        } else {
            EXPECT_TRUE(f.provider->events.isEmpty()) << c.stored.value_or(-1);
        }
    }

    AnalyticsFixture f;
    const QDateTime now(QDate(2026, 5, 1), QTime(12, 0));
    f.analytics.recordInstallDate(QDate(2026, 6, 1), now); // in the future: today
    f.analytics.recordInstallDate(QDate(2025, 1, 1), now); // already stored: unchanged
    // One check for both calls: the first had to replace the future date by today, and the second
    // must not have overwritten it.
    EXPECT_EQ(f.defaults.value(QStringLiteral("dev.bramblet.analytics.installDate")).toDate(), QDate(2026, 5, 1));
    // The days sit on the edges of the buckets, counted from the stored date: day 6 is still
    // "day_1_6" and day 7 is "week_2"; 29 is "week_3_4" and 30 is "month_2_3"; 89 stays there and
    // 90 is "month_4_plus".
    const std::pair<int, const char *> ages[] = {{0, "day_0"},        {6, "day_1_6"},    {7, "week_2"},
                                                 {29, "week_3_4"},    {30, "month_2_3"}, {89, "month_2_3"},
                                                 {90, "month_4_plus"}};
    for (const auto &[days, text] : ages) {
        EXPECT_EQ(f.analytics.installAgeBucket(now.addDays(days)), QString::fromLatin1(text)) << days;
    }
    const QString id = f.analytics.userId();
    // The length of a UUID written with hyphens and without braces.
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(id, id.toUpper());
    // The id must outlive both a new process and switching analytics off and on again. A newly
    // made id would differ, so the equal one has to come from the defaults.
    f.restart();
    f.analytics.disable();
    f.analytics.installProviders(f.provider);
    EXPECT_EQ(f.analytics.userId(), id);
}

TEST(AnalyticsFront, FirstLaunchIsReportedUntilTheServiceAcceptsIt)
{
    // 204 is included because it is a success in HTTP terms, yet it does not count as accepted
    // here; just 200 does.
    for (const int status : {500, 204, 200}) {
        AnalyticsFixture f;
        TelemetryFakeServer server;
        server.status = status;
        f.analytics.setServiceAddress(server.address());
        f.analytics.installProviders(f.provider);
        f.analytics.reportFirstLaunch();
        ASSERT_TRUE(waitUntil([&] { return !server.requests.isEmpty(); })) << status;
        const TelemetryRequest &request = server.requests.first();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/api/first-launch");
        EXPECT_EQ(request.contentType, "application/json");
        // Compares the complete body, so adding another field, such as the user id, would fail.
        EXPECT_EQ(request.json().object(),
                  (QJsonObject{{QStringLiteral("appVersion"), QStringLiteral("1.4.2")},
                               {QStringLiteral("buildNumber"), 42}}));
        const QString flag = QStringLiteral("dev.bramblet.analytics.firstLaunchReported");
        // For 200 this waits until the reply has been handled and the flag stored. For the other
        // statuses the condition is true at once, and the next line checks that the flag is not
        // set.
        EXPECT_TRUE(waitUntil([&] { return status != 200 || f.defaults.value(flag).toBool(); }));
        EXPECT_EQ(f.defaults.value(flag).toBool(), status == 200) << status;
        // Once accepted, never again; otherwise at the next start.
        f.analytics.reportFirstLaunch();
        if (status == 200) {
            // Gives a request started by mistake the chance to go out before the count is checked.
            runPostedEvents();
            EXPECT_EQ(server.requests.size(), 1);
        } else {
            EXPECT_TRUE(waitUntil([&] { return server.requests.size() == 2; })) << status;
        }
    }
}

TEST(AnalyticsFront, AnInternalInstallationOrAnOffFrontNeverReportsTheFirstLaunch)
{
    AnalyticsFixture f;
    TelemetryFakeServer server;
    f.analytics.setServiceAddress(server.address());
    f.analytics.reportFirstLaunch(); // off
    // Set before the provider is installed. Being internal stops the first-launch report but not
    // the events, which still leave and are marked with "is_internal".
    f.defaults.setValue(QStringLiteral("dev.bramblet.analytics.internal"), true);
    f.analytics.installProviders(f.provider);
    f.analytics.reportFirstLaunch(); // internal
    f.analytics.track(QStringLiteral("app_launched"));
    ASSERT_EQ(f.provider->events.size(), 1);
    EXPECT_EQ(f.provider->events.first().properties.value(QStringLiteral("is_internal")), true);
    // A request that was started would have arrived by the time a later one does.
    TelemetryFakeServer later;
    f.analytics.setServiceAddress(later.address());
    // Changed without a restart, so the report that follows succeeds just when the front looks the
    // flag up at the time of the call.
    f.defaults.setValue(QStringLiteral("dev.bramblet.analytics.internal"), false);
    f.analytics.reportFirstLaunch();
    ASSERT_TRUE(waitUntil([&] { return !later.requests.isEmpty(); }));
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST(AnalyticsProviders, BatchesReachTheConfiguredAddressAndStopAtShutDown)
{
    TelemetryFakeServer server;
    HttpAnalyticsProvider::Options options;
    options.address = QUrl(server.address(QStringLiteral("/batch")));
    options.apiKey = QStringLiteral("key-1");
    // The second event fills the batch and sends it, so the test needs no flush and no timer.
    options.batchSize = 2;
    HttpAnalyticsProvider provider(options);
    // Events tracked before setUp are dropped, not kept for later, as the pending count of 0
    // shows.
    provider.track(QStringLiteral("before_set_up"), {});
    EXPECT_EQ(provider.pendingCount(), 0);
    provider.setUp();
    // Called ahead of the events, since each entry of the batch carries the id as "distinct_id".
    provider.identify(QStringLiteral("USER-1"));
    provider.track(QStringLiteral("one"), {{QStringLiteral("a"), QStringLiteral("x")}});
    provider.track(QStringLiteral("two"), {{QStringLiteral("b"), true}});
    ASSERT_TRUE(waitUntil([&] { return server.requests.size() == 1; }));
    const QJsonObject body = server.requests.first().json().object();
    EXPECT_EQ(server.requests.first().path, "/batch");
    EXPECT_EQ(body.value(QStringLiteral("api_key")), QStringLiteral("key-1"));
    const QJsonArray batch = body.value(QStringLiteral("batch")).toArray();
    ASSERT_EQ(batch.size(), 2);
    EXPECT_EQ(batch[0].toObject().value(QStringLiteral("event")), QStringLiteral("one"));
    EXPECT_EQ(batch[0].toObject().value(QStringLiteral("distinct_id")), QStringLiteral("USER-1"));
    EXPECT_EQ(batch[1].toObject().value(QStringLiteral("properties")).toObject().value(QStringLiteral("b")), true);
    // What waits at shut-down is deleted, never sent.
    provider.track(QStringLiteral("three"), {});
    // One event is short of the batch size of 2, so it waits, which gives shutDown something to
    // delete.
    EXPECT_EQ(provider.pendingCount(), 1);
    provider.shutDown();
    EXPECT_EQ(provider.pendingCount(), 0);
    // Flushing after the shutdown must find nothing to send; the request count stays at the one
    // batch from before.
    provider.flush();
    runPostedEvents();
    EXPECT_EQ(server.requests.size(), 1);
}

TEST(AnalyticsProviders, TheLocalProviderWritesLinesAndDeletesThemWhenSwitchedOff)
{
    TempDir dir;
    // The test does not create the "state" directory, so the provider has to do so before it can
    // write.
    const QString path = dir.filePath(QStringLiteral("state/analytics.jsonl"));
    JsonLinesAnalyticsProvider provider(path);
    provider.setUp();
    provider.identify(QStringLiteral("USER-2"));
    provider.track(QStringLiteral("one"), {{QStringLiteral("k"), QStringLiteral("v")}});
    provider.track(QStringLiteral("two"), {});
    QFile file(path);
    // Read while the provider is still in use: a line has to be in the file once track returns,
    // without waiting for shutDown.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Trimming removes the final line break, which would otherwise yield an empty last element and
    // a wrong count.
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    const QJsonObject first = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(first.value(QStringLiteral("event")), QStringLiteral("one"));
    EXPECT_EQ(first.value(QStringLiteral("distinct_id")), QStringLiteral("USER-2"));
    // Neither the group nor other users may read the file.
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    // Closed before the provider deletes the file, since some platforms, Windows among them,
    // refuse to remove a file that is open.
    file.close();
    provider.shutDown();
    EXPECT_FALSE(QFile::exists(path));
    // An event after shutDown must not bring the deleted file back.
    provider.track(QStringLiteral("three"), {});
    EXPECT_FALSE(QFile::exists(path));
    JsonLinesAnalyticsProvider::clearStoredData(path); // nothing there: no failure

    // Quitting is not switching off: the lines stay.
    AnalyticsFixture f;
    f.analytics.installProviders(std::make_shared<JsonLinesAnalyticsProvider>(path));
    f.analytics.track(QStringLiteral("app_launched"));
    // Releasing switches the front off just as disable() does, but the file stays, so a normal
    // quit must take this path.
    f.analytics.releaseProviders();
    EXPECT_FALSE(f.analytics.isEnabled());
    EXPECT_TRUE(QFile::exists(path));
    f.analytics.track(QStringLiteral("app_launched"));
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // One line proves two things: the lines deleted earlier did not return, and the event tracked
    // after the release was not written.
    EXPECT_EQ(kept.readAll().trimmed().split('\n').size(), 1);
}
