// Bytes per second from a real child (cat of a 32 MiB file) through LocalProcess, on both ways of
// starting, with and without a terminal core behind it; and the same bytes fed straight into the core in
// the same run as the yardstick. Prints a table after the Google Benchmark report.
#include "terminal/process/LocalProcess.h"
#include "terminal/core/Terminal.h"
#include "terminal/core/TerminalDelegate.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace Gossamvex;

namespace {

// Compares the throughput of four ways through LocalProcess with a plain read loop and with the
// terminal core alone, all on the same generated text. For a child run, work posted to
// QueueScheduler is executed on the benchmark's thread until Sink has seen the process end; Sink
// counts the bytes and may pass them to a Terminal. Each benchmark adds its bytes and seconds to
// the shared results, from which main prints the table, so the benchmarks have to run before that.
constexpr size_t fileBytes = 32 << 20;

// Runs posted work on the benchmark's thread.
class QueueScheduler : public TerminalScheduler {
public:
    // The delay is ignored: work runs in the order it was posted, as soon as the pump gets to it.
    // The lock lets other threads post while the benchmark's thread waits.
    uint64_t scheduleAfter(double, std::function<void()> fn) override
    {
        std::lock_guard guard(m_lock);
        m_tasks.push_back(std::move(fn));
        m_wake.notify_one();
        return ++m_id;
    }
    void cancel(uint64_t) override {}
    // The condition is checked only between tasks. With an empty queue the thread sleeps, so
    // whatever makes the condition true has to happen in a posted task.
    void pumpUntil(const std::function<bool()> &done)
    {
        while (!done()) {
            std::function<void()> task;
            {
                std::unique_lock guard(m_lock);
                m_wake.wait(guard, [this] { return !m_tasks.empty(); });
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            // Runs after the lock is released, because a task may post more work and the mutex
            // cannot be locked twice by one thread.
            task();
        }
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    uint64_t m_id = 0;
};

struct NullTerminalDelegate : TerminalDelegate {};

struct Sink : LocalProcessDelegate {
    Terminal *terminal = nullptr;
    size_t bytes = 0;
    bool ended = false;
    void processTerminated(LocalProcess &, std::optional<int32_t>) override { ended = true; }
    void dataReceived(std::span<const uint8_t> slice) override
    {
        bytes += slice.size();
        if (terminal)
            terminal->feed(slice);
    }
    // 50 rows by 200 columns, the same size as in benchOptions; the two must stay equal for the
    // core to match the child's terminal.
    winsize getWindowSize() override { return {50, 200, 0, 0}; }
};

struct Fixture {
    std::string path;
    std::string asTerminalShowsIt; // the file after the terminal's output processing (LF -> CR LF)
    Fixture()
    {
        // The fixed seed gives the same text in every run. Lines hold 20 to 119 printable ASCII
        // characters, so none wraps at 200 columns and no escape sequences are started.
        std::mt19937 rng(32);
        std::string text;
        while (text.size() < fileBytes) {
            const int len = 20 + int(rng() % 100);
            for (int i = 0; i < len; i++)
                text += char(' ' + rng() % 95);
            text += '\n';
        }
        char name[] = "/tmp/bramblet-bench-XXXXXX";
        const int fd = mkstemp(name);
        close(fd);
        path = name;
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before a child opens it.
        std::ofstream(path, std::ios::binary) << text;
        // A line averages about 70 bytes, so the added carriage returns need roughly 1.4 percent
        // more room; 3 percent avoids a regrowth.
        asTerminalShowsIt.reserve(text.size() * 103 / 100);
        for (char c : text) {
            if (c == '\n')
                asTerminalShowsIt += '\r';
            asTerminalShowsIt += c;
        }
    }
    ~Fixture() { unlink(path.c_str()); }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

// Bytes and seconds of every run of each path, calibration runs included.
struct Tally {
    double bytes = 0;
    double seconds = 0;
};
std::map<std::string, Tally> results;

// Google Benchmark may call one function several times with different iteration counts, so values
// are added, not replaced.
void record(const std::string &name, size_t bytes, double seconds)
{
    results[name].bytes += double(bytes);
    results[name].seconds += seconds;
}

TerminalOptions benchOptions()
{
    TerminalOptions options = TerminalOptions::defaults();
    options.cols = 200;
    options.rows = 50;
    options.scrollback = 10000;
    return options;
}

void BM_Child(benchmark::State &state, bool launcher, bool withCore)
{
    const auto launcherPath = LocalProcess::launcherNextToProgram();
    if (launcher && !launcherPath) {
        state.SkipWithError("bramblet-pty-launcher is not next to this program");
        return;
    }
    QueueScheduler scheduler;
    NullTerminalDelegate terminalDelegate;
    Terminal terminal(&terminalDelegate, benchOptions());
    Sink sink;
    sink.terminal = withCore ? &terminal : nullptr;
    size_t total = 0;
    double seconds = 0;
    for (auto _ : state) {
        // A new process object each round; it is destroyed before the sink and scheduler it points
        // to. Its construction and destruction lie outside the seconds summed here.
        LocalProcess process(&sink, &scheduler);
        sink.bytes = 0;
        sink.ended = false;
        const LocalProcess::Launch launch{.executable = "/bin/cat", .args = {fixture().path}};
        const auto t0 = std::chrono::steady_clock::now();
        if (launcher)
            process.startProcessWithSpawnTrampoline(launch, sink.getWindowSize(), *launcherPath);
        else
            process.startProcess(launch);
        scheduler.pumpUntil([&] { return sink.ended; });
        // The time covers starting the child as well as its output, up to the task that reports
        // its end.
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        total += sink.bytes;
    }
    state.SetBytesProcessed(int64_t(total));
    const std::string name = std::string(launcher ? "launcher" : "direct") + (withCore ? " into core" : " only");
    record(name, total, seconds);
}

// The ceiling: the same child read by a bare blocking loop on this thread, no threads, no hand-over.
void BM_BareReadLoop(benchmark::State &state)
{
    size_t total = 0;
    double seconds = 0;
    std::vector<char> buffer(131072);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // The argument list here includes the program name, unlike Launch::args above.
        const auto child =
            PseudoTerminalHelpers::fork("/bin/cat", {"cat", fixture().path}, {}, std::nullopt, {50, 200, 0, 0});
        if (!child) {
            state.SkipWithError("cannot start cat");
            return;
        }
        ssize_t n = 0;
        // On Linux, reading the master side fails with EIO once the child has closed its end, so
        // both zero and a negative result end the loop.
        while ((n = read(child->second, buffer.data(), buffer.size())) > 0)
            total += size_t(n);
        close(child->second);
        // Reaps the child, which would otherwise stay a zombie for each round.
        waitpid(child->first, nullptr, 0);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.SetBytesProcessed(int64_t(total));
    record("bare read loop", total, seconds);
}

void BM_CoreOnly(benchmark::State &state)
{
    NullTerminalDelegate terminalDelegate;
    Terminal terminal(&terminalDelegate, benchOptions());
    const std::string &data = fixture().asTerminalShowsIt;
    size_t total = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // The reads a pseudo-terminal delivers, at most 128 KiB each.
        for (size_t i = 0; i < data.size(); i += 131072)
            terminal.feed(std::string_view(data.data() + i, std::min<size_t>(131072, data.size() - i)));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        total += data.size();
    }
    state.SetBytesProcessed(int64_t(total));
    record("core only", total, seconds);
}

} // namespace

int main(int argc, char **argv)
{
    for (bool launcher : {false, true}) {
        for (bool withCore : {false, true}) {
            const std::string name = std::string("LocalProcess/") + (launcher ? "launcher" : "direct") + "/cat 32 MiB" +
                (withCore ? " into core" : "");
            // Wall time is used because the work is spread over the child and other threads; the
            // core alone runs on the calling thread and keeps CPU time.
            benchmark::RegisterBenchmark(name.c_str(), BM_Child, launcher, withCore)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    benchmark::RegisterBenchmark("Pty/bare read loop/cat 32 MiB", BM_BareReadLoop)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Terminal/core only/32 MiB", BM_CoreOnly)->Unit(benchmark::kMillisecond);
    fixture(); // made before any timing starts
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const auto rate = [](const Tally &t) { return t.seconds > 0 ? t.bytes / t.seconds : 0.0; };
    // A name filter can leave out the core benchmark; the share column then shows 0. Otherwise a
    // path at 200 MB/s against a core at 400 shows 50%.
    const double core = results.count("core only") ? rate(results.at("core only")) : 0;
    std::printf("\n%-22s %10s %16s\n", "path", "MB/s", "share of core");
    for (const auto &[name, tally] : results)
        std::printf("%-22s %10.1f %15.0f%%\n", name.c_str(), rate(tally) / 1e6,
                    core > 0 ? 100 * rate(tally) / core : 0.0);
    return 0;
}
