#include "telemetry/CrashReporter.h"
#include "config/GitSyncError.h"
#include "config/StorageError.h"
#include "telemetry/Analytics.h"
#include "telemetry/AnalyticsProvider.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <stdexcept>

using namespace bramblet;

namespace {

struct RecordingClient : CrashReportClient {
    QList<Breadcrumb> breadcrumbs;
    QList<CapturedEvent> events;
    void addBreadcrumb(const Breadcrumb &b) override { breadcrumbs.append(b); }
    void captureEvent(const CapturedEvent &e) override { events.append(e); }
};

struct CrashReporterRecording : testing::Test {
    std::shared_ptr<RecordingClient> client = std::make_shared<RecordingClient>();
    void SetUp() override
    {
        CrashReporter::shared().resetLimitsForTesting();
        CrashReporter::shared().setClient(client);
    }
    void TearDown() override
    {
        CrashReporter::shared().setEnabled(false);
        CrashReporter::shared().setClient(nullptr);
        CrashReporter::shared().resetLimitsForTesting();
    }
};

} // namespace

TEST_F(CrashReporterRecording, RecordsNothingWhileOff)
{
    EXPECT_FALSE(CrashReporter::shared().isEnabled());
    CrashReporter::shared().captureFailure(QStringLiteral("config_save"),
                                           failureInfo(StorageError(QStringLiteral("disk full"), 28)),
                                           CrashLevel::error, {{QStringLiteral("entity"), QStringLiteral("settings")}});
    CrashReporter::shared().addBreadcrumb(QStringLiteral("git_sync"), CrashLevel::info, QStringLiteral("x"));
    EXPECT_TRUE(client->breadcrumbs.isEmpty());
    EXPECT_TRUE(client->events.isEmpty());
}

TEST_F(CrashReporterRecording, FailuresBecomeBreadcrumbsAndLimitedEvents)
{
    CrashReporter::shared().setEnabled(true);
    const FailureInfo error = failureInfo(StorageError(QStringLiteral("disk full"), 28));
    CrashReporter::shared().captureFailure(QStringLiteral("config_save"), error, CrashLevel::error,
                                           {{QStringLiteral("entity"), QStringLiteral("settings")}});
    ASSERT_EQ(client->breadcrumbs.size(), 1);
    EXPECT_EQ(client->breadcrumbs[0].message, QStringLiteral("config_save failed"));
    EXPECT_EQ(client->breadcrumbs[0].level, CrashLevel::error);
    ASSERT_EQ(client->events.size(), 1);
    EXPECT_EQ(client->breadcrumbs[0].data.value(QStringLiteral("error_domain")), QStringLiteral("StorageError"));
    EXPECT_EQ(client->breadcrumbs[0].data.value(QStringLiteral("error_code")), QStringLiteral("28"));
    EXPECT_EQ(client->events[0].tags.value(QStringLiteral("operation")), QStringLiteral("config_save"));
    EXPECT_EQ(client->events[0].tags.value(QStringLiteral("error_domain")), QStringLiteral("StorageError"));
    EXPECT_EQ(client->events[0].tags.value(QStringLiteral("error_code")), QStringLiteral("28"));
    EXPECT_EQ(
        client->events[0].fingerprint,
        (QStringList{QStringLiteral("handled"), QStringLiteral("config_save"), QStringLiteral("StorageError#28")}));
    // The caller's context is the event's own; the error travels apart from it.
    EXPECT_EQ(client->events[0].context,
              (QMap<QString, QString>{{QStringLiteral("entity"), QStringLiteral("settings")}}));

    // The same failure again and again: three events, then only breadcrumbs.
    for (int i = 0; i < 3; ++i) {
        CrashReporter::shared().captureFailure(QStringLiteral("config_save"), error, CrashLevel::error);
    }
    EXPECT_EQ(client->breadcrumbs.size(), 4);
    EXPECT_EQ(client->events.size(), 3);

    // A cancellation is only an info breadcrumb.
    CrashReporter::shared().captureFailure(QStringLiteral("kanban_save"), failureInfo(CancellationError()),
                                           CrashLevel::error);
    EXPECT_EQ(client->breadcrumbs.last().message, QStringLiteral("kanban_save stopped"));
    EXPECT_EQ(client->breadcrumbs.last().level, CrashLevel::info);
    EXPECT_EQ(client->breadcrumbs.last().category, QStringLiteral("failure"));
    EXPECT_EQ(client->events.size(), 3);
}

namespace {

struct FailureCase {
    const char *name;
    std::shared_ptr<const std::exception> error;
    FailureInfo expected;
};

void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

template<typename E>
std::shared_ptr<const std::exception> made(E error)
{
    return std::make_shared<const E>(std::move(error));
}

} // namespace

class FailureInfoOf : public testing::TestWithParam<FailureCase> {};

TEST_P(FailureInfoOf, NamesTheErrorsDomainCodeAndText)
{
    const FailureCase &c = GetParam();
    const FailureInfo info = failureInfo(*c.error);
    EXPECT_EQ(info.domain, c.expected.domain);
    EXPECT_EQ(info.code, c.expected.code);
    EXPECT_EQ(info.description, c.expected.description);
    EXPECT_EQ(info.cancelled, c.expected.cancelled);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, FailureInfoOf,
    testing::Values(
        FailureCase{"Storage",
                    made(StorageError(QStringLiteral("disk full"), 28)),
                    {QStringLiteral("StorageError"), 28, QStringLiteral("disk full"), false}},
        FailureCase{"GitSync",
                    made(GitSyncError::remoteNotConfigured()),
                    {QStringLiteral("GitSyncError"), static_cast<qint64>(GitSyncError::Kind::remoteNotConfigured),
                     GitSyncError::remoteNotConfigured().description(), false}},
        FailureCase{"Json",
                    made(JsonError(QStringLiteral("expected a string"), QStringLiteral("name"))),
                    {QStringLiteral("JsonError"), 0, QStringLiteral("name: expected a string"), false}},
        FailureCase{"PlainError",
                    made(Error(QStringLiteral("something"))),
                    {QStringLiteral("Error"), 0, QStringLiteral("something"), false}},
        FailureCase{"Cancellation",
                    made(CancellationError()),
                    {QStringLiteral("CancellationError"), 0, QStringLiteral("The operation was cancelled."), true}},
        FailureCase{"ForeignException",
                    made(std::runtime_error("boom")),
                    {QStringLiteral("std::exception"), 0, QStringLiteral("boom"), false}}),
    [](const testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

struct FeatureUseRecorder : AnalyticsProvider {
    QStringList *seen = nullptr;
    void setUp() override {}
    void track(const QString &event, const QVariantMap &properties) override
    {
        seen->append(event + QLatin1Char(':') + properties.value(QStringLiteral("feature")).toString());
    }
    void identify(const std::optional<QString> &) override {}
    void shutDown() override {}
};

TEST(Analytics, FeatureUseIsRecordedOncePerDayAndOnlyWhenOn)
{
    QStringList seen;
    Analytics &analytics = Analytics::shared();
    analytics.resetForTesting();
    const QDateTime day(QDate(2026, 3, 14), QTime(9, 0));
    analytics.trackFeatureUse(AnalyticsFeature::gitSyncSucceeded, AnalyticsFeatureSource::automatic, day);
    EXPECT_TRUE(seen.isEmpty());
    auto recorder = std::make_shared<FeatureUseRecorder>();
    recorder->seen = &seen;
    analytics.installProviders(recorder);
    analytics.trackFeatureUse(AnalyticsFeature::gitSyncSucceeded, AnalyticsFeatureSource::automatic, day);
    analytics.trackFeatureUse(AnalyticsFeature::gitSyncSucceeded, AnalyticsFeatureSource::automatic, day.addSecs(3600));
    analytics.trackFeatureUse(AnalyticsFeature::gitSyncFailed, AnalyticsFeatureSource::automatic, day);
    analytics.trackFeatureUse(AnalyticsFeature::gitSyncSucceeded, AnalyticsFeatureSource::automatic, day.addDays(1));
    EXPECT_EQ(
        seen,
        (QStringList{QStringLiteral("feature_used:git_sync_succeeded"), QStringLiteral("feature_used:git_sync_failed"),
                     QStringLiteral("feature_used:git_sync_succeeded")}));
    analytics.resetForTesting();
}
