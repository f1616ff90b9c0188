// What telemetry costs the code that reports: one breadcrumb through the scrubber, an event with a
// full ring of 200 breadcrumbs scrubbed and written to the outbox, Analytics::track through the
// events table with its common properties computed (to a provider that only counts), the same with
// crash reports on (the event mirrored into the ring), and a launch phase written to the session
// sentinel; the reporter's own costs: an API request's breadcrumb throttle, a failure the limits
// refuse, and the 30-second refresh of the size and memory tags when nothing changed.

#include "telemetry/Analytics.h"
#include "telemetry/AnalyticsProvider.h"
#include "telemetry/CrashReporter.h"
#include "telemetry/CrashScrubber.h"
#include "telemetry/LocalCrashClient.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

namespace {

using namespace bramblet;

Breadcrumb typicalBreadcrumb(int i)
{
    return {QStringLiteral("service"),
            CrashLevel::info,
            QStringLiteral("Service started in /home/someone/projects/shop-%1 by ghp_ABCDEFGHIJ0123 at "
                           "https://example.org/run/%1")
                .arg(i),
            {{QStringLiteral("service_name"), QStringLiteral("web")},
             {QStringLiteral("origin"), QStringLiteral("user")},
             {QStringLiteral("id"), QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301")}}};
}

void breadcrumbScrubbed(benchmark::State &state)
{
    const Breadcrumb crumb = typicalBreadcrumb(1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(scrubber::scrubBreadcrumb(crumb));
    }
}
BENCHMARK(breadcrumbScrubbed)->Unit(benchmark::kMicrosecond);

void eventWith200BreadcrumbsScrubbed(benchmark::State &state)
{
    QTemporaryDir dir;
    LocalCrashClient client({dir.path(), QUrl(), 200, {}});
    for (int i = 0; i < 200; ++i)
        client.addBreadcrumb(typicalBreadcrumb(i));
    CapturedEvent event;
    event.operation = QStringLiteral("save failed in /home/someone/x");
    event.error = FailureInfo{QStringLiteral("Storage"), 3, QStringLiteral("cannot write ~/x"), false, std::nullopt};
    event.context = {{QStringLiteral("working_directory"), QStringLiteral("/home/someone")}};
    event.fingerprint = {QStringLiteral("handled"), event.operation, QStringLiteral("Storage#3")};
    for (auto _ : state) {
        client.captureEvent(event);
        state.PauseTiming();
        for (const QString &path : client.pendingFiles())
            QFile::remove(path);
        state.ResumeTiming();
    }
}
BENCHMARK(eventWith200BreadcrumbsScrubbed)->Unit(benchmark::kMillisecond);

struct CountingProvider : AnalyticsProvider {
    qint64 events = 0;
    void setUp() override {}
    void track(const QString &, const QVariantMap &properties) override { events += properties.size(); }
    void identify(const std::optional<QString> &) override {}
    void shutDown() override {}
};

void trackWithCommonProperties(benchmark::State &state)
{
    QTemporaryDir dir;
    QSettings defaults(dir.filePath(QStringLiteral("d.ini")), QSettings::IniFormat);
    Analytics &analytics = Analytics::shared();
    analytics.setDefaults(&defaults);
    analytics.setBuild(42, QStringLiteral("1.0"));
    analytics.setContextSource([] {
        AnalyticsContext context;
        context.workspaces = 20;
        context.services = 600;
        context.views = 40;
        return context;
    });
    analytics.installProviders(std::make_shared<CountingProvider>());
    // Named as in code, with a count to bucket: the table's whole path.
    const QVariantMap properties{{QStringLiteral("source"), QStringLiteral("tab")},
                                 {QStringLiteral("targetPanelCount"), 5},
                                 {QStringLiteral("target_agent_panel_count"), QStringLiteral("2")},
                                 {QStringLiteral("target_browser_panel_count"), 0}};
    const bool mirrored = state.range(0) != 0;
    std::shared_ptr<LocalCrashClient> crashes;
    QTemporaryDir crashFolder;
    if (mirrored) {
        crashes = std::make_shared<LocalCrashClient>(LocalCrashClient::Options{crashFolder.path(), QUrl(), 200, {}});
        CrashReporter::shared().setClient(crashes);
        CrashReporter::shared().setEnabled(true);
    }
    for (auto _ : state) {
        analytics.track(QStringLiteral("layoutSwitchStarted"), properties);
    }
    CrashReporter::shared().setEnabled(false);
    CrashReporter::shared().setClient(nullptr);
    analytics.resetForTesting();
    analytics.setDefaults(nullptr);
}
BENCHMARK(trackWithCommonProperties)->Arg(0)->Arg(1)->ArgName("breadcrumb")->Unit(benchmark::kMicrosecond);

// A launch phase that changes: the sentinel rewritten atomically (a temporary file moved into place).
void launchPhaseWritesTheSentinel(benchmark::State &state)
{
    QTemporaryDir dir;
    CrashReporter &reporter = CrashReporter::shared();
    reporter.resetForTesting();
    reporter.setSentinelPath(dir.filePath(QStringLiteral("Bramblet/.session-active")));
    reporter.setClient(std::make_shared<LocalCrashClient>(LocalCrashClient::Options{dir.path(), QUrl(), 200, {}}));
    reporter.setEnabled(true);
    reporter.setLaunchContext();
    int i = 0;
    for (auto _ : state) {
        reporter.recordLaunchPhase((++i % 2) ? QStringLiteral("phase_a") : QStringLiteral("phase_b"));
    }
    reporter.setEnabled(false);
    reporter.setClient(nullptr);
    reporter.resetForTesting();
}
BENCHMARK(launchPhaseWritesTheSentinel)->Unit(benchmark::kMicrosecond);

// Counts the client's calls and keeps nothing: the reporter's own cost.
struct NullCrashClient : CrashReportClient {
    qint64 calls = 0;
    void addBreadcrumb(const Breadcrumb &) override { ++calls; }
    void captureEvent(const CapturedEvent &) override { ++calls; }
};

struct EnabledReporter {
    std::shared_ptr<NullCrashClient> client = std::make_shared<NullCrashClient>();
    EnabledReporter()
    {
        CrashReporter::shared().resetForTesting();
        CrashReporter::shared().setClient(client);
        CrashReporter::shared().setEnabled(true);
    }
    ~EnabledReporter()
    {
        CrashReporter::shared().setEnabled(false);
        CrashReporter::shared().setClient(nullptr);
        CrashReporter::shared().resetForTesting();
    }
};

// What every counted request of the local API pays: one lookup under the lock, a breadcrumb at
// most once a minute per family.
void apiCallThrottled(benchmark::State &state)
{
    EnabledReporter reporter;
    const QString families[] = {QStringLiteral("agent"), QStringLiteral("browser"), QStringLiteral("job")};
    int i = 0;
    for (auto _ : state) {
        CrashReporter::shared().recordAPICall(families[++i % 3]);
    }
}
BENCHMARK(apiCallThrottled)->Unit(benchmark::kNanosecond);

// A failure the limits refuse: its breadcrumb and one limiter lookup, no event built.
void refusedFailure(benchmark::State &state)
{
    EnabledReporter reporter;
    const FailureInfo error{QStringLiteral("StorageError"), 28, QStringLiteral("disk full"), false, std::nullopt};
    for (int i = 0; i < 3; ++i) {
        CrashReporter::shared().captureFailure(CrashFailureOperation::configSave, error, CrashLevel::error);
    }
    for (auto _ : state) {
        CrashReporter::shared().captureFailure(CrashFailureOperation::configSave, error, CrashLevel::error,
                                               {{QStringLiteral("entity"), QStringLiteral("settings")}});
    }
}
BENCHMARK(refusedFailure)->Unit(benchmark::kMicrosecond);

// The 30-second refresh when nothing changed: the footprint read from /proc and no tag sent.
void unchangedFootprintRefresh(benchmark::State &state)
{
    EnabledReporter reporter;
    CrashContextSnapshot snapshot;
    snapshot.workspaceCount = 4;
    snapshot.serviceCount = 30;
    snapshot.paneCount = 3;
    snapshot.harnessKinds = {QStringLiteral("claude"), QStringLiteral("codex")};
    snapshot.activePaneType = QStringLiteral("agent");
    CrashReporter::shared().recordMemoryFootprint(snapshot);
    for (auto _ : state) {
        CrashReporter::shared().recordMemoryFootprint(snapshot);
    }
}
BENCHMARK(unchangedFootprintRefresh)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
