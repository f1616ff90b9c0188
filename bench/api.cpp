// The local HTTP API under load: wrk against the real server on the loopback address, with one
// connection and with fifty, while a 1 ms timer on the GUI thread measures how late it fires (the
// longest stall the user interface would see). GET /health over an empty state, and GET /workspaces
// and a service's log of 1,000 lines over a real application state of 10 workspaces and 100
// services. Each run also gives the server's CPU time per request (every thread) and the GUI
// thread's share of it. Figures, not assertions; bench_api_anchor sets /health beside a minimal
// Qt server in the same run.

#include "ApiBenchSupport.h"

#include "api/APIRouter.h"
#include "api/APIServer.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using namespace bramblet;
using namespace bramblet::apibench;

void runWrk(benchmark::State &state, quint16 port, const QString &token, const QString &path)
{
    const int connections = int(state.range(0));
    for (auto _ : state) {
        const WrkRun run = apibench::runWrk(port, token, path, connections, 3);
        if (!run.started) {
            state.SkipWithError("wrk is not installed");
            return;
        }
        state.counters["requests_per_s"] = run.requestsPerSecond;
        // The whole server's CPU time per answer (every thread), and the GUI thread's share (its
        // 1 ms tick included).
        state.counters["cpu_ms_per_req"] = run.cpuMsPerRequest;
        state.counters["gui_cpu_ms_per_req"] = run.guiCpuMsPerRequest;
        state.counters["p99_ms"] = run.p99Ms;
        state.counters["gui_worst_stall_ms"] = run.worstStallMs;
        if (!run.errors.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(run.errors));
        }
    }
}

void BM_Health(benchmark::State &state)
{
    EmptyState appState;
    APIRouter router(&appState, &appState, QStringLiteral("1.0.0"));
    APIServer::Limits limits;
    limits.maxConnections = 256;
    APIServer server(0, &router, benchToken(), limits);
    server.start();
    if (!server.isRunning()) {
        state.SkipWithError("server did not start");
        return;
    }
    runWrk(state, server.listeningPort(), benchToken(), QStringLiteral("/health"));
}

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
