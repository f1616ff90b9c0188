// The local HTTP API under load: wrk against the real server on the loopback address, with one
// connection and with fifty, while a 1 ms timer on the GUI thread measures how late it fires (the
// longest stall the user interface would see). Figures, not assertions.

#include "api/APIRouter.h"
#include "api/APIServer.h"
#include "api/APIStateReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>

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

void runWrk(benchmark::State &state, const char *path)
{
    const int connections = int(state.range(0));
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
    for (auto _ : state) {
        QProcess wrk;
        wrk.start(QStringLiteral("wrk"),
                  {QStringLiteral("-t%1").arg(connections > 1 ? 2 : 1), QStringLiteral("-c%1").arg(connections),
                   QStringLiteral("-d3s"), QStringLiteral("--latency"), QStringLiteral("-H"),
                   QStringLiteral("Authorization: Bearer ") + kToken,
                   QStringLiteral("http://127.0.0.1:%1%2").arg(server.listeningPort()).arg(QLatin1String(path))});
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
        QEventLoop loop;
        QObject::connect(&wrk, &QProcess::finished, &loop, &QEventLoop::quit);
        loop.exec();
        tick.stop();
        const QString out = QString::fromUtf8(wrk.readAllStandardOutput());
        static const QRegularExpression rps(QStringLiteral("Requests/sec:\\s+([0-9.]+)"));
        static const QRegularExpression p99(QStringLiteral("\\n\\s+99%\\s+(\\S+)"));
        static const QRegularExpression errors(QStringLiteral("Non-2xx or 3xx responses: (\\d+)|Socket errors: (.*)"));
        state.counters["requests_per_s"] = rps.match(out).captured(1).toDouble();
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
