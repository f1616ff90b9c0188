// Load and save of a large profile folder: 50 workspaces, 500 services, 200 views.
// Reports wall time per iteration and the process's peak resident memory.

#include "config/FolderStorageManager.h"
#include "model/Layout.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

using namespace bramblet;

namespace {

// The ids are random, so they differ from run to run, while the counts and names stay the same.
// Ports 3000 to 3009 repeat in each workspace.
Configuration largeConfiguration()
{
    Configuration c;
    c.version = QStringLiteral("1.0");
    c.settings = Configuration::Settings::makeDefault();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int w = 0; w < 50; ++w) {
        Workspace ws;
        ws.id = QUuid::createUuid();
        ws.name = QStringLiteral("Workspace %1").arg(w);
        ws.color = QStringLiteral("667EEA");
        ws.sortOrder = w;
        ws.createdAt = now;
        ws.updatedAt = now;
        for (int s = 0; s < 10; ++s) {
            Service svc;
            svc.id = QUuid::createUuid();
            svc.name = QStringLiteral("service-%1-%2").arg(w).arg(s);
            svc.command = QStringLiteral("npm run dev -- --port %1").arg(3000 + s);
            svc.workingDirectory = QStringLiteral("~/code/project-%1/service-%2").arg(w).arg(s);
            svc.environment.insert(QStringLiteral("NODE_ENV"), QStringLiteral("development"));
            svc.port = quint16(3000 + s);
            svc.createdAt = now;
            svc.updatedAt = now;
            ws.projects.append(svc);
        }
        c.workspaces.append(ws);
        for (int v = 0; v < 4; ++v) {
            // A view is tied to its workspace by id alone and lies in the configuration's own
            // list; order starts again at 0 for each workspace.
            Layout layout = Layout::makeNew(ws.id);
            layout.name = QStringLiteral("View %1").arg(v);
            layout.order = v;
            c.layouts.append(layout);
        }
    }
    return c;
}

// On Linux ru_maxrss is in kilobytes. It is the high-water mark of the whole process and does not
// fall again, so a benchmark's figure includes what ran before it.
long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_SaveProfile(benchmark::State &state)
{
    const Configuration c = largeConfiguration();
    QTemporaryDir dir;
    FolderStorageManager storage(dir.filePath(QStringLiteral("profile")));
    for (auto _ : state) {
        // The first pass fills an empty folder; the later ones save the same configuration over
        // it.
        storage.saveConfiguration(c);
    }
    // A fixed sum, 751, and not a count of the folder, so it must be changed together with the
    // loops in largeConfiguration.
    state.counters["files"] = 1 + 50 + 500 + 200;
    state.counters["peak_rss_MB"] = double(peakKilobytes()) / 1024.0;
}

void BM_LoadProfile(benchmark::State &state)
{
    const Configuration c = largeConfiguration();
    QTemporaryDir dir;
    FolderStorageManager storage(dir.filePath(QStringLiteral("profile")));
    storage.saveConfiguration(c);
    // Declared outside the loop so that the count of the last load reaches the counters, where 50
    // shows that the whole list of workspaces came back.
    size_t workspaces = 0;
    for (auto _ : state) {
        // The loaded configuration dies at the end of each pass, so its destruction is timed too.
        const Configuration loaded = storage.loadConfiguration();
        workspaces = size_t(loaded.workspaces.size());
        benchmark::DoNotOptimize(workspaces);
    }
    state.counters["workspaces"] = double(workspaces);
    state.counters["peak_rss_MB"] = double(peakKilobytes()) / 1024.0;
}

} // namespace

// Benchmarks run in the order of registration, so the peak memory reported for the load includes
// that of the saves.
BENCHMARK(BM_SaveProfile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadProfile)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("BRAMBLET_TEST_RUN", "1");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
