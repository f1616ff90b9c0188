// The local HTTP API under load: wrk against the real server on the loopback address, with one
// connection and with fifty, while a 1 ms timer on the GUI thread measures how late it fires (the
// longest stall the user interface would see). GET /health over an empty state, and GET /workspaces
// and a service's log of 1,000 lines over a real application state of 10 workspaces and 100
// services. Each run also gives the server's CPU time per request (every thread) and the GUI
// thread's share of it. Figures, not assertions.

#include "api/APIRouter.h"
#include "api/APIServer.h"
#include "api/APIStateReader.h"
#include "api/APIToken.h"
#include "api/AppStateAPI.h"

#include "config/FolderStorageManager.h"
#include "model/Log.h"
#include "state/AppState.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <sys/resource.h>

namespace {

using namespace bramblet;

class EmptyState : public QObject, public APIStateReader {
public:
    QList<Workspace> workspaces() const override { return {}; }
    QList<Layout> layouts() const override { return {}; }
    QString effectiveWorkingDirectory(const Service &service) const override { return service.workingDirectory; }
    std::optional<Project> projectForPath(const QString &, const Workspace &) const override { return {}; }
    QList<QPair<QUuid, BrowserSession>> browserSessions() const override { return {}; }
    std::optional<QString> agentSessionWorkingDirectory(const QUuid &) const override { return {}; }
};

const QString kToken = QString(64, QLatin1Char('a'));

double millisecondsOf(const QString &text)
{
    static const QRegularExpression value(QStringLiteral("([0-9.]+)(us|ms|s)"));
    const auto m = value.match(text);
    if (!m.hasMatch()) {
        return -1;
    }
    const double number = m.captured(1).toDouble();
    const QString unit = m.captured(2);
    return unit == QLatin1String("us") ? number / 1000 : unit == QLatin1String("s") ? number * 1000 : number;
}

void runWrk(benchmark::State &state, quint16 port, const QString &token, const QString &path);

// User and system CPU seconds of the process (RUSAGE_SELF) or of the calling thread (RUSAGE_THREAD).
double cpuSeconds(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void runWrk(benchmark::State &state, const char *path)
{
    EmptyState appState;
    APIRouter router(&appState, &appState, QStringLiteral("1.0.0"));
    APIServer::Limits limits;
    limits.maxConnections = 256;
    APIServer server(0, &router, kToken, limits);
    server.start();
    if (!server.isRunning()) {
        state.SkipWithError("server did not start");
        return;
    }
    runWrk(state, server.listeningPort(), kToken, QLatin1String(path));
}

void runWrk(benchmark::State &state, quint16 port, const QString &token, const QString &path)
{
    const int connections = int(state.range(0));
    for (auto _ : state) {
        QProcess wrk;
        wrk.start(QStringLiteral("wrk"),
                  {QStringLiteral("-t%1").arg(connections > 1 ? 2 : 1), QStringLiteral("-c%1").arg(connections),
                   QStringLiteral("-d3s"), QStringLiteral("--latency"), QStringLiteral("-H"),
                   QStringLiteral("Authorization: Bearer ") + token,
                   QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)});
        if (!wrk.waitForStarted(5000)) {
            state.SkipWithError("wrk is not installed");
            return;
        }
        // The GUI thread's 1 ms tick: its worst lateness is the longest stall.
        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.nsecsElapsed();
        qint64 worstLateness = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            worstLateness = std::max(worstLateness, now - last - 1000000);
            last = now;
        });
        tick.start(1);
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        const double guiCpuBefore = cpuSeconds(RUSAGE_THREAD);
        QEventLoop loop;
        QObject::connect(&wrk, &QProcess::finished, &loop, &QEventLoop::quit);
        loop.exec();
        tick.stop();
        const double cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
        const double guiCpu = cpuSeconds(RUSAGE_THREAD) - guiCpuBefore;
        const QString out = QString::fromUtf8(wrk.readAllStandardOutput());
        static const QRegularExpression rps(QStringLiteral("Requests/sec:\\s+([0-9.]+)"));
        static const QRegularExpression p99(QStringLiteral("\\n\\s+99%\\s+(\\S+)"));
        static const QRegularExpression errors(QStringLiteral("Non-2xx or 3xx responses: (\\d+)|Socket errors: (.*)"));
        static const QRegularExpression count(QStringLiteral("(\\d+) requests in"));
        const double requests = count.match(out).captured(1).toDouble();
        state.counters["requests_per_s"] = rps.match(out).captured(1).toDouble();
        // The whole server's CPU time per answer (every thread), and the GUI thread's share (its
        // 1 ms tick included).
        state.counters["cpu_ms_per_req"] = requests > 0 ? cpu * 1000 / requests : -1;
        state.counters["gui_cpu_ms_per_req"] = requests > 0 ? guiCpu * 1000 / requests : -1;
        state.counters["p99_ms"] = millisecondsOf(p99.match(out).captured(1));
        state.counters["gui_worst_stall_ms"] = double(worstLateness) / 1e6;
        if (const auto e = errors.match(out); e.hasMatch()) {
            std::fprintf(stderr, "%s\n", qPrintable(e.captured(0)));
        }
    }
}

void BM_Health(benchmark::State &state)
{
    runWrk(state, "/health");
}

// A profile of 10 workspaces of 10 services each, loaded into a real state, served by the
// server the state starts; the first service's log holds 1,000 lines.
struct LiveState {
    QTemporaryDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    LogCapture quiet;
    std::unique_ptr<AppState> app;
    std::unique_ptr<ApiServerInstance> server;
    QString token;

    LiveState()
    {
        const QString folder = dir.filePath(QStringLiteral("root/profiles/default"));
        Configuration c;
        c.settings = Configuration::Settings::makeDefault();
        c.settings.guide.didCreateStartView = true;
        c.settings.configFolderPath = folder;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int w = 0; w < 10; ++w) {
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
                svc.command = QStringLiteral("npm run dev");
                svc.workingDirectory = QDir::tempPath();
                svc.createdAt = now;
                svc.updatedAt = now;
                ws.projects.append(svc);
            }
            c.workspaces.append(ws);
        }
        FolderStorageManager(folder).saveConfiguration(c);
        AppState::Options options;
        options.configuration.profileRoot = dir.filePath(QStringLiteral("root"));
        options.configuration.userDefaults = &defaults;
        options.configuration.commitSink = [](const QString &) {};
        options.userDefaults = &defaults;
        options.shellPath = QStringLiteral("/bin/sh");
        app = std::make_unique<AppState>(options);
        QCoro::waitFor(app->loadInitialState());
        LogBuffer *buffer = app->logBuffer(c.workspaces[0].projects[0].id);
        for (int i = 0; buffer && i < 1000; ++i) {
            LogEntry entry;
            entry.content = QStringLiteral("GET /api/items/%1 200 in 12ms").arg(i);
            entry.stream = i % 10 == 0 ? LogEntry::StreamType::standardError : LogEntry::StreamType::standardOutput;
            buffer->append(entry);
        }
        token = APIToken::loadOrCreateAPIToken(app->apiTokenPath());
        server = makeAppStateApiServer(*app, QStringLiteral("1.0.0"), 0, token);
        server->start();
    }
};

void BM_Workspaces(benchmark::State &state)
{
    LiveState live;
    if (!live.server->isRunning()) {
        state.SkipWithError("server did not start");
        return;
    }
    runWrk(state, live.server->port(), live.token, QStringLiteral("/workspaces"));
}

void BM_ServiceLogThousandLines(benchmark::State &state)
{
    LiveState live;
    if (!live.server->isRunning()) {
        state.SkipWithError("server did not start");
        return;
    }
    // All 1,000 lines in every answer.
    runWrk(state, live.server->port(), live.token, QStringLiteral("/projects/service-0-0/logs?limit=1000"));
}

// The same tick with the server idle: how late the timer fires on this machine anyway.
void BM_IdleTickBaseline(benchmark::State &state)
{
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.nsecsElapsed();
        qint64 worstLateness = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            worstLateness = std::max(worstLateness, now - last - 1000000);
            last = now;
        });
        tick.start(1);
        QEventLoop loop;
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        loop.exec();
        state.counters["gui_worst_stall_ms"] = double(worstLateness) / 1e6;
    }
}

} // namespace

BENCHMARK(BM_IdleTickBaseline)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Health)->Arg(1)->Arg(50)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Workspaces)->Arg(1)->Arg(50)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ServiceLogThousandLines)->Arg(1)->Arg(50)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    // The server writes one line per request to standard output: run with it sent to /dev/null
    // and the figures to a file (--benchmark_out=<file> --benchmark_out_format=console).
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
