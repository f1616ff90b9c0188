// Service output into log buffers: coloured lines as a busy dev server prints them, read in
// pseudo-terminal sized pieces, split into lines and appended to bounded buffers. Reports bytes
// ingested per second and the resident memory once buffers are full.

#include "processes/ANSIParser.h"
#include "processes/LogBuffer.h"
#include "processes/PTYLineSplitter.h"
#include "processes/ProcessManager.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace bramblet;

namespace {

QByteArray colouredOutput(qsizetype bytes)
{
    static const char *levels[] = {"\x1b[32mINFO\x1b[0m", "\x1b[33mWARN\x1b[0m", "\x1b[1;31mERROR:\x1b[0m",
                                   "\x1b[38;5;244mDEBUG\x1b[0m"};
    QByteArray out;
    out.reserve(bytes + 256);
    for (int i = 0; out.size() < bytes; ++i) {
        out += QByteArray("\x1b[2m12:00:") + QByteArray::number(i % 60) + "\x1b[22m " + levels[i % 4] +
            " GET /api/items/" + QByteArray::number(i) + " \x1b[38;2;120;200;80m200\x1b[0m in " +
            QByteArray::number(i % 97) + "ms \xe2\x9c\x93 request handled by worker " + QByteArray::number(i % 8) +
            "\r\n";
    }
    return out;
}

double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// 50 MB per iteration, read in 16 KB pieces, flushed every 2000 lines as the 0.12 s timer would
// at that rate.
void BM_IngestColouredOutput(benchmark::State &state)
{
    const QByteArray sample = colouredOutput(8 * 1024 * 1024);
    const qsizetype total = 50 * 1024 * 1024;
    LogBuffer buffer(1000, 0.12);
    const QUuid service = QUuid::createUuid();
    for (auto _ : state) {
        PTYLineSplitter splitter;
        qsizetype fed = 0;
        int sinceFlush = 0;
        while (fed < total) {
            for (qsizetype at = 0; at < sample.size() && fed < total; at += 16384) {
                const QByteArrayView piece =
                    QByteArrayView(sample).sliced(at, std::min<qsizetype>(16384, sample.size() - at));
                fed += piece.size();
                for (PTYLineSplitter::Line &line : splitter.feed(piece)) {
                    LogEntry entry;
                    entry.content = std::move(line.text);
                    entry.stream =
                        line.isError ? LogEntry::StreamType::standardError : LogEntry::StreamType::standardOutput;
                    entry.projectId = service;
                    buffer.append(std::move(entry));
                    if (++sinceFlush == 2000) {
                        buffer.flush();
                        sinceFlush = 0;
                    }
                }
            }
        }
        buffer.flush();
        benchmark::DoNotOptimize(buffer.entries().size());
    }
    state.SetBytesProcessed(state.iterations() * total);
    state.counters["resident_MB"] = residentMegabytes();
}
BENCHMARK(BM_IngestColouredOutput)->Unit(benchmark::kMillisecond);

void BM_ParseColouredLine(benchmark::State &state)
{
    PTYLineSplitter splitter;
    const QList<PTYLineSplitter::Line> lines = splitter.feed(colouredOutput(64 * 1024));
    const ANSIParser parser;
    const HexColor text = HexColor::fromHex(u"E5E7EB");
    qsizetype bytes = 0;
    for (auto _ : state) {
        for (const auto &line : lines) {
            benchmark::DoNotOptimize(parser.parse(line.text, text));
            bytes += line.text.size();
        }
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ParseColouredLine);

// Twenty services whose buffers are full (1000 lines each, the default).
void BM_TwentyFullBuffers(benchmark::State &state)
{
    const QByteArray sample = colouredOutput(160 * 1024); // a little over 1000 lines
    for (auto _ : state) {
        const double before = residentMegabytes();
        std::vector<std::unique_ptr<LogBuffer>> buffers;
        for (int s = 0; s < 20; ++s) {
            auto buffer = std::make_unique<LogBuffer>(1000, 0.12);
            PTYLineSplitter splitter;
            for (PTYLineSplitter::Line &line : splitter.feed(sample)) {
                LogEntry entry;
                entry.content = std::move(line.text);
                buffer->append(std::move(entry));
            }
            buffer->flush();
            buffers.push_back(std::move(buffer));
        }
        state.counters["added_MB"] = residentMegabytes() - before;
    }
}
BENCHMARK(BM_TwentyFullBuffers)->Iterations(1)->Unit(benchmark::kMillisecond);

// CPU time of every thread of this program, sampled from /proc every 2 ms on a thread of its own
// (threads that end keep their last sample), so the cost per MB of the reading thread, the line
// thread and the GUI thread can be told apart even on a busy machine.
class ThreadCpuSampler {
public:
    ThreadCpuSampler()
    {
        sample();
        m_thread = std::thread([this] {
            while (!m_stop.load()) {
                sample();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            sample();
        });
    }
    ~ThreadCpuSampler() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    // Nanoseconds on the CPU of the threads whose name starts with `prefix`, summed.
    double seconds(const QString &prefix) const
    {
        std::lock_guard guard(m_lock);
        double ns = 0;
        for (const auto &[tid, seen] : m_seen) {
            if (seen.name.startsWith(prefix)) {
                ns += double(seen.ns);
            }
        }
        return ns / 1e9;
    }
    double secondsOf(pid_t tid) const
    {
        std::lock_guard guard(m_lock);
        const auto it = m_seen.find(tid);
        return it == m_seen.end() ? 0 : double(it->second.ns) / 1e9;
    }

private:
    struct Seen {
        QString name;
        qint64 ns = 0;
    };
    void sample()
    {
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
            QFile sched(tasks.filePath(tid + QStringLiteral("/schedstat")));
            if (!comm.open(QIODevice::ReadOnly) || !sched.open(QIODevice::ReadOnly)) {
                continue;
            }
            const QString name = QString::fromUtf8(comm.readAll().trimmed());
            const qint64 ns = sched.readAll().split(' ').value(0).toLongLong();
            std::lock_guard guard(m_lock);
            m_seen[pid_t(tid.toInt())] = {name, ns};
        }
    }
    mutable std::mutex m_lock;
    std::map<pid_t, Seen> m_seen;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Times every event the GUI thread delivers, so that a stall of our own making can be told apart
// from the thread merely waiting for a busy machine's scheduler.
class TimedApplication : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        // notify() runs on whichever thread delivers; only the GUI thread's events count here.
        if (!measuring || QThread::currentThread() != thread()) {
            return QCoreApplication::notify(receiver, event);
        }
        // Read before delivery: the event may delete its receiver.
        const char *receiverClass = receiver->metaObject()->className();
        const int type = int(event->type());
        QElapsedTimer timer;
        timer.start();
        const bool handled = QCoreApplication::notify(receiver, event);
        const qint64 took = timer.nsecsElapsed();
        if (took > longestEventNs) {
            longestEventNs = took;
            if (qEnvironmentVariableIsSet("BENCH_TRACE_EVENTS")) {
                fprintf(stderr, "longest GUI event so far: %.1f ms at %lld ms, type %d, receiver %s\n",
                        double(took) / 1e6, (long long)since.elapsed(), type, receiverClass);
            }
        }
        return handled;
    }
    bool measuring = false;
    qint64 longestEventNs = 0;
    QElapsedTimer since;
};

// A real service printing 50 MB of coloured lines as fast as it can, through the pseudo-terminal,
// the executor and the manager into a log buffer, while a 1 ms timer on the GUI thread measures how
// late the event loop gets. Ingestion ends when the executor has recorded the child's end, which
// comes behind the last output line; the final state follows 300 ms later by design and the last
// batch within 100 ms, so those are reported apart. The timer's lateness counts from its first
// tick; the start of the run (spawning the child) is reported separately.
void BM_ServiceFloodIntoLogBuffer(benchmark::State &state)
{
    auto *app = static_cast<TimedApplication *>(QCoreApplication::instance());
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("flood.log"));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        const QByteArray chunk = colouredOutput(8 * 1024 * 1024);
        for (qsizetype written = 0; written < 50 * 1024 * 1024; written += chunk.size()) {
            file.write(chunk);
        }
    }
    const qint64 bytes = QFileInfo(path).size();
    for (auto _ : state) {
        ProcessManager manager;
        LogBuffer buffer(1000, 0.12);
        Service service;
        service.id = QUuid::createUuid();
        service.command = QStringLiteral("cat ") + path;
        service.workingDirectory = folder.path();
        QEventLoop loop;
        qint64 delivered = 0;
        QElapsedTimer clock;
        qint64 worstLateMs = 0;
        std::optional<qint64> lastTick;
        std::shared_ptr<ProcessExecutor> executor;
        std::optional<qint64> ingestedMs;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            if (lastTick) {
                worstLateMs = std::max(worstLateMs, now - *lastTick - 1);
            }
            lastTick = now;
            if (!executor) {
                const auto running = manager.activeExecutors();
                if (!running.isEmpty()) {
                    executor = running.front().second;
                }
            } else if (!ingestedMs && !executor->isRunning()) {
                ingestedMs = now;
            }
        });
        const pid_t guiThread = pid_t(syscall(SYS_gettid));
        ThreadCpuSampler cpu;
        const double guiBefore = cpu.secondsOf(guiThread);
        clock.start();
        app->longestEventNs = 0;
        app->since.start();
        app->measuring = true;
        auto task = manager.startProcess(
            service, QStringLiteral("/bin/sh"),
            [&](const LogEntry &entry) {
                ++delivered;
                buffer.append(entry);
            },
            [](const QString &) {},
            [&](ProcessState s) {
                if (s != ProcessState::running) {
                    loop.quit();
                }
            });
        const qint64 startCallMs = clock.elapsed();
        // The event loop a window runs: it sleeps until something is due.
        ticker.start();
        loop.exec();
        const qint64 finalStateMs = clock.elapsed();
        app->measuring = false;
        cpu.stop();
        buffer.flush();
        const double seconds = double(ingestedMs.value_or(finalStateMs)) / 1000.0;
        state.SetIterationTime(seconds);
        state.counters["ingested_MB_per_s"] = double(bytes) / (1024.0 * 1024.0) / seconds;
        state.counters["final_state_after_ms"] = double(finalStateMs);
        state.counters["start_call_ms"] = double(startCallMs);
        state.counters["worst_timer_lateness_ms"] = double(worstLateMs);
        state.counters["longest_gui_event_ms"] = double(app->longestEventNs) / 1e6;
        state.counters["entries_kept"] = double(buffer.entries().size());
        state.counters["lines_delivered"] = double(delivered);
        state.counters["resident_MB"] = residentMegabytes();
        // CPU per MB ingested: the thread that reads the pseudo-terminal, the service's thread that
        // makes lines and entries, and the GUI thread (from start to final state).
        const double megabytes = double(bytes) / (1024.0 * 1024.0);
        state.counters["reader_cpu_ms_per_MB"] = cpu.seconds(QStringLiteral("pty-reader")) * 1000 / megabytes;
        state.counters["lines_cpu_ms_per_MB"] = cpu.seconds(QStringLiteral("dev.bramblet.pt")) * 1000 / megabytes;
        state.counters["gui_cpu_ms_per_MB"] = (cpu.secondsOf(guiThread) - guiBefore) * 1000 / megabytes;
    }
}
BENCHMARK(BM_ServiceFloodIntoLogBuffer)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    TimedApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
