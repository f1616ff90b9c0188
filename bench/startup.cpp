// Cold start of the real program, offscreen, on a profile of 10 workspaces (5 services and 2 views
// each): from the start of the process to the first shown main window, and to the completed initial
// load. Each iteration is a new process that quits itself once the load has completed.

#include "config/FolderStorageManager.h"
#include "model/Layout.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace bramblet;

namespace {

// Makes 50 services and 20 views in all. The configuration is saved once, and each started process
// reads the same files.
Configuration tenWorkspaces()
{
    Configuration c;
    c.version = QStringLiteral("1.0");
    c.settings = Configuration::Settings::makeDefault();
    c.settings.guide.didCreateStartView = true;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int w = 0; w < 10; ++w) {
        Workspace ws;
        ws.id = QUuid::createUuid();
        ws.name = QStringLiteral("Workspace %1").arg(w);
        ws.color = QStringLiteral("667EEA");
        ws.sortOrder = w;
        ws.createdAt = now;
        ws.updatedAt = now;
        for (int s = 0; s < 5; ++s) {
            Service svc;
            svc.id = QUuid::createUuid();
            svc.name = QStringLiteral("service-%1-%2").arg(w).arg(s);
            svc.command = QStringLiteral("npm run dev -- --port %1").arg(3000 + s);
            svc.workingDirectory = QStringLiteral("~");
            svc.createdAt = now;
            svc.updatedAt = now;
            ws.projects.append(svc);
        }
        c.workspaces.append(ws);
        for (int v = 0; v < 2; ++v) {
            Layout layout = Layout::makeNew(ws.id);
            layout.name = QStringLiteral("View %1").arg(v);
            layout.order = v;
            c.layouts.append(layout);
        }
    }
    return c;
}

// Starts from the caller's environment, so that PATH and the like still hold, and replaces what
// would lead the program to the user's own files.
QProcessEnvironment environmentFor(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable may be set in the calling shell; the child must not inherit it, as the real
    // start is to be measured.
    env.remove(QStringLiteral("BRAMBLET_TEST_RUN"));
    env.insert(QStringLiteral("HOME"), home);
    // The XDG folders are set one by one because a value already set on the machine would win over
    // the default below HOME.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    // Neither the machine's session bus nor its system bus.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bramblet-bench"));
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bramblet-bench"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

void BM_ColdStart(benchmark::State &state)
{
    QTemporaryDir home;
    // The runtime folder has to exist and be open to its owner alone, as the XDG rules ask of
    // XDG_RUNTIME_DIR, so it is made with those rights before the first start.
    QDir().mkpath(home.filePath(QStringLiteral("runtime")));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // This path lies below the HOME handed to the child and must match the place where the program
    // looks for its default profile. The home is shared by all passes, so a later process meets
    // what an earlier one left there.
    FolderStorageManager storage(home.filePath(QStringLiteral(".bramblet/profiles/default")));
    storage.saveConfiguration(tenWorkspaces());
    const QProcessEnvironment env = environmentFor(home.path());
    // BRAMBLET_BIN_DIR must be defined by the build as a string literal, since it is joined to the
    // name at compile time.
    const QString program = QStringLiteral(BRAMBLET_BIN_DIR "/bramblet");

    double windowTotal = 0;
    double loadTotal = 0;
    double windowWorst = 0;
    double loadWorst = 0;
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(env);
        // Keeps the error output apart, so that its messages cannot break up a marker line in out.
        process.setProcessChannelMode(QProcess::SeparateChannels);
        QElapsedTimer clock;
        // Started before the process, so that the cost of creating it is included.
        clock.start();
        process.start(program, {QStringLiteral("--startup-trace"), QStringLiteral("--quit-after-load")});
        QByteArray out;
        // -1 stands for a marker not seen yet.
        double window = -1;
        double load = -1;
        // Ends once the load is reported, when the process ends, or after 20 seconds without
        // output. The limit holds for each wait, not for the whole start.
        while (load < 0 && process.waitForReadyRead(20000)) {
            // The output is gathered and searched as a whole, because a marker may be split
            // between two reads. The times are those at which this process reads the marker; if
            // both arrive in one read, they are almost equal.
            out += process.readAllStandardOutput();
            if (window < 0 && out.contains("[Startup] main_window_visible")) {
                window = double(clock.nsecsElapsed()) / 1e6;
            }
            if (out.contains("[Startup] initial_load_completed")) {
                load = double(clock.nsecsElapsed()) / 1e6;
            }
        }
        // Waits for the exit so that two processes do not overlap. This wait lies outside both
        // measured times.
        process.waitForFinished(20000);
        if (window < 0 || load < 0) {
            // Returning here also skips the counters. If the process still runs, the destructor of
            // QProcess kills it.
            state.SkipWithError("the program did not report its start");
            return;
        }
        // The library expects seconds: a load of 850 ms is handed over as 0.85.
        state.SetIterationTime(load / 1000.0);
        windowTotal += window;
        loadTotal += load;
        windowWorst = std::max(windowWorst, window);
        loadWorst = std::max(loadWorst, load);
    }
    // The averages are worked out by hand from the sums, while the worst values are plain maxima
    // and are not divided.
    const double n = double(state.iterations());
    state.counters["first_window_ms"] = windowTotal / n;
    state.counters["initial_load_ms"] = loadTotal / n;
    state.counters["first_window_worst_ms"] = windowWorst;
    state.counters["initial_load_worst_ms"] = loadWorst;
}

} // namespace

// With manual time the reported figure is the one given to SetIterationTime, the completed load,
// and not the length of the pass with its wait for the exit.
BENCHMARK(BM_ColdStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
