/*
 * Checks what the shared crash reporter hands to its client, how failureInfo turns an exception
 * into domain, code, text and underlying error, and how analytics thins out feature-use events.
 * The reporter and the analytics object are both reached through shared(), so their state outlives
 * a test and has to be reset around it. A failure travels from an exception through failureInfo
 * into captureFailure, and ends as breadcrumbs and events in the lists of a recording client. The
 * error table holds functions rather than errors, so that real file calls are made only when their
 * row runs.
 */
#include "telemetry/CrashReporter.h"
#include "config/FileOps.h"
#include "config/GitSyncError.h"
#include "config/StorageError.h"
#include "telemetry/Analytics.h"
#include "telemetry/AnalyticsProvider.h"

#include <QFileDevice>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>

using namespace bramblet;

namespace {

// Keeps what it is given in order of arrival, so that tests can check counts, the first entry and
// last().
struct RecordingClient : CrashReportClient {
    QList<Breadcrumb> breadcrumbs;
    QList<CapturedEvent> events;
    void addBreadcrumb(const Breadcrumb &b) override { breadcrumbs.append(b); }
    void captureEvent(const CapturedEvent &e) override { events.append(e); }
};

struct CrashReporterRecording : testing::Test {
    // Held here as well as handed to the reporter, so a test can read the lists directly. gtest
    // builds a new fixture for each test, so the lists start empty.
    std::shared_ptr<RecordingClient> client = std::make_shared<RecordingClient>();
    void SetUp() override
    {
        // An earlier test in the same process may have used up the event allowance. Without this
        // reset the count of three events would depend on the order of the tests.
        CrashReporter::shared().resetLimitsForTesting();
        CrashReporter::shared().setClient(client);
    }
    void TearDown() override
    {
        // SetUp does not switch reporting off, so a test that expects it off relies on this line
        // having run after the test before it.
        CrashReporter::shared().setEnabled(false);
        CrashReporter::shared().setClient(nullptr);
        CrashReporter::shared().resetLimitsForTesting();
    }
};

} // namespace

TEST_F(CrashReporterRecording, RecordsNothingWhileOff)
{
    EXPECT_FALSE(CrashReporter::shared().isEnabled());
    CrashReporter::shared().captureFailure(CrashFailureOperation::configSave,
                                           failureInfo(StorageError(QStringLiteral("disk full"), 28)),
                                           CrashLevel::error, {{QStringLiteral("entity"), QStringLiteral("settings")}});
    // captureFailure and addBreadcrumb are separate ways in, so the switch is tried on both.
    CrashReporter::shared().addBreadcrumb(CrashBreadcrumbCategory::gitSync, CrashLevel::info, QStringLiteral("x"));
    EXPECT_TRUE(client->breadcrumbs.isEmpty());
    EXPECT_TRUE(client->events.isEmpty());
}

TEST_F(CrashReporterRecording, FailuresBecomeBreadcrumbsAndLimitedEvents)
{
    CrashReporter::shared().setEnabled(true);
    const FailureInfo error = failureInfo(StorageError(QStringLiteral("disk full"), 28));
    CrashReporter::shared().captureFailure(CrashFailureOperation::configSave, error, CrashLevel::error,
                                           {{QStringLiteral("entity"), QStringLiteral("settings")}});
    // Has to be an ASSERT: the lines after it index the list, which must not be done when it is
    // empty.
    ASSERT_EQ(client->breadcrumbs.size(), 1);
    EXPECT_EQ(client->breadcrumbs[0].message, QStringLiteral("config_save failed"));
    EXPECT_EQ(client->breadcrumbs[0].level, CrashLevel::error);
    ASSERT_EQ(client->events.size(), 1);
    EXPECT_EQ(client->breadcrumbs[0].data.value(QStringLiteral("error_domain")), QStringLiteral("StorageError"));
    EXPECT_EQ(client->breadcrumbs[0].data.value(QStringLiteral("error_code")), QStringLiteral("28"));
    EXPECT_EQ(client->events[0].tags.value(QStringLiteral("operation")), QStringLiteral("config_save"));
    EXPECT_EQ(client->events[0].tags.value(QStringLiteral("error_domain")), QStringLiteral("StorageError"));
    EXPECT_EQ(client->events[0].tags.value(QStringLiteral("error_code")), QStringLiteral("28"));
    // The last part joins domain and code with '#': StorageError and 28 give "StorageError#28".
    EXPECT_EQ(
        client->events[0].fingerprint,
        (QStringList{QStringLiteral("handled"), QStringLiteral("config_save"), QStringLiteral("StorageError#28")}));
    // The caller's context is the event's own; the error travels apart from it.
    EXPECT_EQ(client->events[0].context,
              (QMap<QString, QString>{{QStringLiteral("entity"), QStringLiteral("settings")}}));

    // The same failure again and again: three events, then only breadcrumbs.
    for (int i = 0; i < 3; ++i) {
        // These calls pass no context, unlike the first one. They still share its allowance: had
        // the context kept them apart, there would be 1 + 3 = 4 events.
        CrashReporter::shared().captureFailure(CrashFailureOperation::configSave, error, CrashLevel::error);
    }
    // One capture above and three here make four. Each leaves a breadcrumb, while the fourth no
    // longer becomes an event.
    EXPECT_EQ(client->breadcrumbs.size(), 4);
    EXPECT_EQ(client->events.size(), 3);

    // A cancellation is only an info breadcrumb.
    CrashReporter::shared().captureFailure(CrashFailureOperation::kanbanSave, failureInfo(CancellationError()),
                                           CrashLevel::error);
    // The call asked for CrashLevel::error, but a cancelled failure overrides the caller's level,
    // and its message says "stopped" where others say "failed".
    EXPECT_EQ(client->breadcrumbs.last().message, QStringLiteral("kanban_save stopped"));
    EXPECT_EQ(client->breadcrumbs.last().level, CrashLevel::info);
    EXPECT_EQ(client->breadcrumbs.last().category, QStringLiteral("failure"));
    EXPECT_EQ(client->events.size(), 3);
}

namespace {

// One row of the table: how to get the error, and what failureInfo must make of it.
struct FailureCase {
    const char *name;
    // Made when the case runs: some come from a real failing call.
    std::function<std::shared_ptr<const std::exception>()> error;
    FailureInfo expected;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FailureCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

// Keeps a copy of the error under its own type E. Storing it as a plain std::exception would slice
// it, and failureInfo could no longer tell the classes apart.
template<typename E>
std::function<std::shared_ptr<const std::exception>()> made(E error)
{
    return [error] { return std::make_shared<const E>(error); };
}

// What the call threw.
std::function<std::shared_ptr<const std::exception>()> thrownBy(std::function<void()> call)
{
    return [call] {
        // The copy is made inside the handler, because the thrown object ends with it. An
        // exception of another type is not caught here and fails the test that runs the row.
        try {
            call();
        } catch (const StorageError &error) {
            return std::shared_ptr<const std::exception>(std::make_shared<const StorageError>(error));
        }
        // Stands in when the call succeeds. A runtime_error has the domain "std::exception", so a
        // row that expects "StorageError" fails on its comparisons instead of dereferencing a null
        // pointer.
        return std::shared_ptr<const std::exception>(std::make_shared<const std::runtime_error>("nothing thrown"));
    };
}

const QString kMissingFolder = QStringLiteral("/nonexistent-bramblet-folder");

} // namespace

class FailureInfoOf : public testing::TestWithParam<FailureCase> {};

TEST_P(FailureInfoOf, NamesTheErrorsDomainCodeTextAndWhatItWraps)
{
    const FailureCase &c = GetParam();
    // The pointer from c.error() is a temporary that lives until the end of this statement, so the
    // error is read here and only `info` is used afterwards.
    const FailureInfo info = failureInfo(*c.error());
    EXPECT_EQ(info.domain, c.expected.domain);
    EXPECT_EQ(info.code, c.expected.code);
    EXPECT_EQ(info.description, c.expected.description);
    EXPECT_EQ(info.cancelled, c.expected.cancelled);
    EXPECT_EQ(info.underlying, c.expected.underlying);
}

// The two file rows differ in the source of their code: the read gives Qt's OpenError, the folder
// sync gives errno's ENOENT, and each expects the matching underlying error. Errors without a code
// expect 0, and JsonError puts its path before the text: "name: expected a string". The row names
// become test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Errors, FailureInfoOf,
    testing::Values(
        FailureCase{"Storage",
                    made(StorageError(QStringLiteral("disk full"), 28)),
                    {QStringLiteral("StorageError"), 28, QStringLiteral("disk full"), false, std::nullopt}},
        FailureCase{"ReadingAMissingFile",
                    thrownBy([] { fileops::read(kMissingFolder + QStringLiteral("/settings.json")); }),
                    {QStringLiteral("StorageError"), QFileDevice::OpenError,
                     QStringLiteral("Could not read %1/settings.json: No such file or directory").arg(kMissingFolder),
                     false, UnderlyingError::fromFileError(QFileDevice::OpenError)}},
        FailureCase{"SyncingAMissingFolder",
                    thrownBy([] { fileops::syncFolder(kMissingFolder); }),
                    {QStringLiteral("StorageError"), ENOENT,
                     QStringLiteral("Could not sync the folder %1: %2")
                         .arg(kMissingFolder, QString::fromLocal8Bit(std::strerror(ENOENT))),
                     false, UnderlyingError::fromErrno(ENOENT)}},
        FailureCase{"GitSync",
                    made(GitSyncError::remoteNotConfigured()),
                    {QStringLiteral("GitSyncError"), static_cast<qint64>(GitSyncError::Kind::remoteNotConfigured),
                     GitSyncError::remoteNotConfigured().description(), false, std::nullopt}},
        FailureCase{"Json",
                    made(JsonError(QStringLiteral("expected a string"), QStringLiteral("name"))),
                    {QStringLiteral("JsonError"), 0, QStringLiteral("name: expected a string"), false, std::nullopt}},
        FailureCase{"PlainError",
                    made(Error(QStringLiteral("something"))),
                    {QStringLiteral("Error"), 0, QStringLiteral("something"), false, std::nullopt}},
        FailureCase{"Cancellation",
                    made(CancellationError()),
                    {QStringLiteral("CancellationError"), 0, QStringLiteral("The operation was cancelled."), true,
                     std::nullopt}},
        FailureCase{"ForeignException",
                    made(std::runtime_error("boom")),
                    {QStringLiteral("std::exception"), 0, QStringLiteral("boom"), false, std::nullopt}}),
    [](const testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

struct FeatureUseRecorder : AnalyticsProvider {
    // Not owned. It must be set before the recorder is installed, since track() uses it unchecked,
    // and the list must live as long as events can arrive.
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
    // The shared object may already have counted uses in this process, so the test begins from a
    // reset.
    analytics.resetForTesting();
    // The time is passed in, so the test does not depend on the clock. At 9:00, adding 3600
    // seconds gives 10:00 on the same day.
    const QDateTime day(QDate(2026, 3, 14), QTime(9, 0));
    // With no provider installed the use is dropped, and it does not count as the day's use
    // either: the same call is recorded once the recorder is in place.
    analytics.trackFeatureUse(AnalyticsFeature::gitSyncSucceeded, AnalyticsFeatureSource::automatic, day);
    EXPECT_TRUE(seen.isEmpty());
    auto recorder = std::make_shared<FeatureUseRecorder>();
    recorder->seen = &seen;
    analytics.installProviders(recorder);
    analytics.trackFeatureUse(AnalyticsFeature::gitSyncSucceeded, AnalyticsFeatureSource::automatic, day);
    analytics.trackFeatureUse(AnalyticsFeature::gitSyncSucceeded, AnalyticsFeatureSource::automatic, day.addSecs(3600));
    analytics.trackFeatureUse(AnalyticsFeature::gitSyncFailed, AnalyticsFeatureSource::automatic, day);
    analytics.trackFeatureUse(AnalyticsFeature::gitSyncSucceeded, AnalyticsFeatureSource::automatic, day.addDays(1));
    // Four calls give three entries: the one at 10:00 repeats a feature of that day, the failed
    // sync is counted apart, and the next day starts afresh.
    EXPECT_EQ(
        seen,
        (QStringList{QStringLiteral("feature_used:git_sync_succeeded"), QStringLiteral("feature_used:git_sync_failed"),
                     QStringLiteral("feature_used:git_sync_succeeded")}));
    // Runs while `seen` is still alive: the shared object outlives this test, but the list the
    // recorder points at does not.
    analytics.resetForTesting();
}
