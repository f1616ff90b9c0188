// Agent terminal output under load (the argument 0 is the idle baseline of the tick): 20 sessions, each printing 1 MB/s
// in 4 KiB chunks from its own thread (as the pseudo-terminal readers do), through the aggregation worker and its
// hand-off to the GUI thread, where each batch updates activity, counters, the health window and the conversation-id
// capture. Reported: the share of GUI-thread time the batches take, batches per second, and the worst lateness of a 1
// ms GUI tick (the longest stall the user would see). Also the memory the output records hold per idle session.
// Figures, not assertions.

#include "agent_terminals/AgentSessionHealth.h"
#include "agent_terminals/AgentSessionIdCapture.h"
#include "agent_terminals/AgentTerminalOutput.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <malloc.h>
#include <thread>
#include <vector>

namespace {

using namespace bramblet;

// The manager's GUI-thread work for a batch, with every session visible and monitored.
class BenchHost : public AgentTerminalOutputHost, public AgentSessionHealthHost {
public:
    AgentSessionHealthRecords health;
    AgentSessionIdCapture capture;
    QSet<QUuid> sessions;
    qint64 profileUpdates = 0;

    bool hasTerminal(const QUuid &s) const override { return sessions.contains(s); }
    bool isSessionVisible(const QUuid &s) const override { return sessions.contains(s); }
    void noteSessionOutput(const QUuid &) override {}
    void updateRenderProfile(const QUuid &, const QString &) override { ++profileUpdates; }
    void recordOutputBytes(const QUuid &s, qint64 bytes) override
    {
        health.recordOutputBytes(*this, s, bytes, QDateTime::currentDateTimeUtc());
    }
    void captureSessionId(const QUuid &s, const QString &text) override { capture.capture(s, text, std::nullopt); }

    bool isSettling(const QUuid &) const override { return false; }
    void checkSettlingQuiet(const QUuid &, qint64, const QDateTime &) override {}
    qint64 sessionRuntimeSeconds(const QUuid &, const QDateTime &) const override { return 3600; }
    bool isHealthMonitoringEnabled() const override { return true; }
    AgentSessionMemoryFigures sampleMemoryFigures() override { return {0, applicationResidentMB(), 0}; }
    void publishHealthSnapshot(const QUuid &, const AgentSessionHealthSnapshot &) override {}
    void enableReducedFidelity(const QUuid &, AgentSessionHealthStatus) override {}
    void disableReducedFidelity(const QUuid &) override {}
    void reportHealthChange(const QUuid &, const AgentSessionHealthEvaluation &) override {}
};

QByteArray agentLikeChunk(int index)
{
    QByteArray chunk;
    while (chunk.size() < 4096)
        chunk += "\x1b[38;5;244m│\x1b[0m " + QByteArray::number(index) +
            " Reading src/components/panel.tsx … \x1b[32m✓\x1b[0m done in 12 ms\r\n";
    return chunk.left(4096);
}

void BM_TwentySessionsAtOneMegabytePerSecond(benchmark::State &state)
{
    const int sessionCount = int(state.range(0));
    constexpr qint64 bytesPerSecond = 1024 * 1024;
    constexpr int runMs = 3000;
    for (auto _ : state) {
        BenchHost host;
        std::vector<QUuid> sessions;
        for (int i = 0; i < sessionCount; ++i) {
            sessions.push_back(QUuid::createUuid());
            host.sessions.insert(sessions.back());
            host.health.addSession(sessions.back(), QDateTime::currentDateTimeUtc());
            host.capture.setPattern(sessions.back(), QStringLiteral("Session ID: ([0-9a-f-]{36})"));
        }
        AgentTerminalOutput output(host);
        qint64 guiNanoseconds = 0;
        qint64 batches = 0;
        AgentOutputAggregator aggregator(&output, [&](OutputBatch batch) {
            QElapsedTimer busy;
            busy.start();
            output.applyFlushedOutput(batch);
            guiNanoseconds += busy.nsecsElapsed();
            ++batches;
        });

        std::atomic<bool> running = true;
        std::vector<std::thread> writers;
        for (int i = 0; i < sessionCount; ++i)
            writers.emplace_back([&, session = sessions[std::size_t(i)], i] {
                const QByteArray chunk = agentLikeChunk(i);
                const auto gap = std::chrono::nanoseconds(1000000000LL * chunk.size() / bytesPerSecond);
                auto next = std::chrono::steady_clock::now();
                while (running) {
                    aggregator.enqueueOutput(session, chunk, true);
                    next += gap;
                    std::this_thread::sleep_until(next);
                }
            });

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
        QTimer::singleShot(runMs, &loop, &QEventLoop::quit);
        loop.exec();
        tick.stop();
        running = false;
        for (auto &writer : writers)
            writer.join();
        const double seconds = double(clock.nsecsElapsed()) / 1e9;

        qint64 total = 0;
        for (const QUuid &session : sessions)
            total += output.outputBytes(session);
        state.counters["gui_busy_percent"] = 100.0 * double(guiNanoseconds) / 1e9 / seconds;
        state.counters["gui_ms_per_s"] = double(guiNanoseconds) / 1e6 / seconds;
        state.counters["batches_per_s"] = double(batches) / seconds;
        state.counters["gui_worst_stall_ms"] = double(worstLateness) / 1e6;
        state.counters["delivered_MB_per_s"] = double(total) / 1048576.0 / seconds;
    }
}

qint64 residentKB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Memory the output records hold for a session that printed once and went quiet: its counters,
// its newest 16 KiB, its health records and its capture tail.
void BM_IdleSessionMemory(benchmark::State &state)
{
    const int sessionCount = int(state.range(0));
    for (auto _ : state) {
        malloc_trim(0);
        const qint64 before = residentKB();
        BenchHost host;
        AgentTerminalOutput output(host);
        OutputBatch batch;
        for (int i = 0; i < sessionCount; ++i) {
            const QUuid session = QUuid::createUuid();
            host.sessions.insert(session);
            PendingOutput &entry = batch[session];
            entry.append(QByteArray(recentOutputByteLimit, char('a' + i % 26)), true);
            entry.capturableText = QString::fromLatin1(entry.recentBytes);
        }
        for (const QUuid &session : host.sessions) {
            host.health.addSession(session, QDateTime::currentDateTimeUtc());
            host.capture.setPattern(session, QStringLiteral("Session ID: ([0-9a-f-]{36})"));
        }
        output.applyFlushedOutput(batch);
        batch.clear();
        for (const QUuid &session : host.sessions)
            output.setIdle(session);
        // The batch is the input; what stays once it is gone is the sessions' own.
        malloc_trim(0);
        const qint64 after = residentKB();
        state.counters["kB_per_idle_session"] = double(after - before) / double(sessionCount);
    }
}

} // namespace

BENCHMARK(BM_TwentySessionsAtOneMegabytePerSecond)->Arg(0)->Arg(20)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleSessionMemory)->Arg(500)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
