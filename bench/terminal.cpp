// Throughput of the terminal (parser, state and screen buffer) on typical output, with libvterm fed the
// same bytes in the same run as a yardstick. Prints a ratio table after the Google Benchmark report.
#include "terminal/core/Terminal.h"
#include "terminal/core/TerminalDelegate.h"

#include <benchmark/benchmark.h>
#include <vterm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using namespace Gossamvex;

namespace {

constexpr size_t streamBytes = 4 << 20;
// Both terminals get the bytes in pieces the size of a typical pseudo-terminal read.
constexpr size_t chunkBytes = 16 << 10;

template<typename Fn>
void inChunks(const std::string &data, Fn &&fn)
{
    for (size_t i = 0; i < data.size(); i += chunkBytes)
        fn(data.data() + i, std::min(chunkBytes, data.size() - i));
}

std::string plainAscii()
{
    std::mt19937 rng(1);
    std::string out;
    // Made in place: growing by doubling would leave the heap strewn with freed buffers, which a fresh
    // terminal's first allocations would then pay for.
    out.reserve(streamBytes + 4096);
    while (out.size() < streamBytes) {
        const int len = 20 + int(rng() % 60);
        for (int i = 0; i < len; i++)
            out += char(' ' + rng() % 95);
        out += "\r\n";
    }
    return out;
}

// Words of lower-case letters, a space between them, lines of up to about 100 columns ended by CRLF:
// what a build log or a listing looks like.
std::string plainWords()
{
    std::mt19937 rng(6);
    std::string out;
    // Made in place: growing by doubling would leave the heap strewn with freed buffers, which a fresh
    // terminal's first allocations would then pay for.
    out.reserve(streamBytes + 4096);
    while (out.size() < streamBytes) {
        const int lineWidth = 10 + int(rng() % 90);
        int width = 0;
        while (width < lineWidth) {
            const int len = 1 + int(rng() % 9);
            for (int i = 0; i < len; i++)
                out += char('a' + rng() % 26);
            out += ' ';
            width += len + 1;
        }
        out += "\r\n";
    }
    return out;
}

std::string sgrColour()
{
    std::mt19937 rng(2);
    std::string out;
    char buf[64];
    while (out.size() < streamBytes) {
        for (int w = 0; w < 10; w++) {
            switch (rng() % 4) {
            case 0:
                std::snprintf(buf, sizeof buf, "\x1b[38;5;%um", unsigned(rng() % 256));
                break;
            case 1:
                std::snprintf(buf, sizeof buf, "\x1b[1;3%um", unsigned(rng() % 8));
                break;
            case 2:
                std::snprintf(buf, sizeof buf, "\x1b[48;2;%u;%u;%um", unsigned(rng() % 256), unsigned(rng() % 256),
                              unsigned(rng() % 256));
                break;
            default:
                std::snprintf(buf, sizeof buf, "\x1b[0m");
            }
            out += buf;
            const int len = 2 + int(rng() % 6);
            for (int i = 0; i < len; i++)
                out += char('a' + rng() % 26);
            out += ' ';
        }
        out += "\x1b[m\r\n";
    }
    return out;
}

std::string cursorRedraw(int cols, int rows)
{
    std::mt19937 rng(3);
    std::string out;
    char buf[32];
    while (out.size() < streamBytes) {
        out += "\x1b[?25l\x1b[H";
        for (int r = 1; r <= rows; r++) {
            for (int c = 1; c < cols - 12; c += 12 + int(rng() % 8)) {
                std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", r, c);
                out += buf;
                if (rng() % 3 == 0)
                    out += "\x1b[7m";
                for (int i = 0; i < 10; i++)
                    out += char('0' + rng() % 10);
                out += "\x1b[m";
            }
            out += "\x1b[K";
        }
        out += "\x1b[?25h";
    }
    return out;
}

std::string cjkEmoji()
{
    std::mt19937 rng(4);
    const char *pieces[] = {"\xE4\xB8\xAD",
                            "\xE6\x96\x87",
                            "\xE5\xAD\x97",
                            "\xEC\x95\x88",
                            "\xE3\x81\x82",
                            "\xF0\x9F\x98\x80",
                            "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",
                            "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",
                            "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5",
                            "\xE2\x98\xBA\xEF\xB8\x8F",
                            "a",
                            " "};
    std::string out;
    // Made in place: growing by doubling would leave the heap strewn with freed buffers, which a fresh
    // terminal's first allocations would then pay for.
    out.reserve(streamBytes + 4096);
    while (out.size() < streamBytes) {
        int width = 0;
        while (width < 70) {
            const size_t k = rng() % std::size(pieces);
            out += pieces[k];
            width += k >= 10 ? 1 : 2;
        }
        out += "\r\n";
    }
    return out;
}

struct NullDelegate : TerminalDelegate {};

double reflowFirstMs = 0;
double reflowLaterMs = 0;

// Measured throughput per stream and implementation, in bytes per second.
std::map<std::string, std::map<std::string, double>> results;

void record(const std::string &stream, const std::string &impl, double bytes, double seconds)
{
    if (seconds > 0)
        results[stream][impl] = std::max(results[stream][impl], bytes / seconds);
}

// CPU time of this thread: other work on a loaded machine then slows neither side of a ratio.
double threadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

template<typename Feed>
void measure(benchmark::State &state, const std::string &name, const std::string &impl, const std::string &data,
             Feed &&feed)
{
    double seconds = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        const double t0 = threadSeconds();
        feed(data);
        seconds += threadSeconds() - t0;
        bytes += int64_t(data.size());
    }
    state.SetBytesProcessed(bytes);
    record(name, impl, double(bytes), seconds);
}

struct Stream {
    const char *name;
    int cols;
    int rows;
    int scrollback;
    std::string (*make)();
};

std::string redraw()
{
    return cursorRedraw(160, 50);
}

const Stream streams[] = {
    {"plain ASCII", 80, 25, 1000, plainAscii},
    {"SGR colour", 80, 25, 1000, sgrColour},
    {"cursor redraw", 160, 50, 1000, redraw},
    {"CJK and emoji", 80, 25, 1000, cjkEmoji},
    {"scroll, 10k scroll-back", 80, 25, 10000, plainAscii},
};

// Fresh terminals of a pane's size.
const Stream freshStreams[] = {
    {"fresh 120x40 words CRLF", 120, 40, 10000, plainWords},
};

const std::string &streamData(const Stream &s)
{
    static std::map<std::string, std::string> cache;
    auto it = cache.find(s.name);
    if (it == cache.end())
        it = cache.emplace(s.name, s.make()).first;
    return it->second;
}

void BM_Gossamvex(benchmark::State &state, const Stream *s)
{
    NullDelegate delegate;
    TerminalOptions options = TerminalOptions::defaults();
    options.cols = s->cols;
    options.rows = s->rows;
    options.scrollback = s->scrollback;
    Terminal terminal(&delegate, options);
    const std::string &data = streamData(*s);
    // Start with a full scroll-back so scrolling runs at its steady state.
    for (int i = 0; i < s->scrollback + s->rows; i++)
        terminal.feed(std::string_view("warm-up line\r\n"));
    measure(state, s->name, "Gossamvex", data, [&](const std::string &d) {
        inChunks(d, [&](const char *p, size_t n) { terminal.feed(std::string_view(p, n)); });
    });
}

struct VTermRing {
    int cols = 0;
    size_t capacity = 0;
    size_t next = 0;
    std::vector<VTermScreenCell> cells;
};

int pushLine(int cols, const VTermScreenCell *cells, void *user)
{
    auto *ring = static_cast<VTermRing *>(user);
    const size_t n = size_t(std::min(cols, ring->cols));
    const size_t at = (ring->next % ring->capacity) * size_t(ring->cols);
    // The ring grows as lines arrive, as a host's scroll-back would.
    if (ring->cells.size() < at + size_t(ring->cols))
        ring->cells.resize(at + size_t(ring->cols));
    std::copy(cells, cells + n, ring->cells.begin() + std::ptrdiff_t(at));
    ring->next++;
    return 1;
}

// A new terminal for every round, built inside the timing: what a fresh pane pays, scroll-back filling
// from empty included.
void feedFreshGossamvex(const Stream *s, const std::string &d)
{
    NullDelegate delegate;
    TerminalOptions options = TerminalOptions::defaults();
    options.cols = s->cols;
    options.rows = s->rows;
    options.scrollback = s->scrollback;
    Terminal terminal(&delegate, options);
    inChunks(d, [&](const char *p, size_t n) { terminal.feed(std::string_view(p, n)); });
}

void feedFreshLibvterm(const Stream *s, const std::string &d);

void BM_GossamvexFresh(benchmark::State &state, const Stream *s)
{
    const std::string &data = streamData(*s);
    measure(state, s->name, "Gossamvex", data, [&](const std::string &d) { feedFreshGossamvex(s, d); });
}

void BM_libvtermFresh(benchmark::State &state, const Stream *s)
{
    const std::string &data = streamData(*s);
    measure(state, s->name, "libvterm", data, [&](const std::string &d) { feedFreshLibvterm(s, d); });
}

void feedFreshLibvterm(const Stream *s, const std::string &d)
{
    {
        VTerm *vt = vterm_new(s->rows, s->cols);
        vterm_set_utf8(vt, 1);
        VTermScreen *screen = vterm_obtain_screen(vt);
        VTermRing ring;
        ring.cols = s->cols;
        ring.capacity = size_t(s->scrollback);
        // Address space only: pages are touched as lines arrive, and growing never copies.
        ring.cells.reserve(ring.capacity * size_t(s->cols));
        VTermScreenCallbacks callbacks{};
        callbacks.sb_pushline = pushLine;
        vterm_screen_set_callbacks(screen, &callbacks, &ring);
        vterm_screen_reset(screen, 1);
        inChunks(d, [&](const char *p, size_t n) { vterm_input_write(vt, p, n); });
        vterm_free(vt);
    }
}

// A fresh terminal in a new process: this program run again with --fresh-child, which makes the stream,
// feeds it once to a new terminal and prints the thread CPU seconds. Nothing of the parent's heap is reused.
constexpr const char *childFlag = "--fresh-child";

int runFreshChild(const char *impl, const char *stream)
{
    for (const auto &s : freshStreams) {
        if (std::strcmp(s.name, stream) != 0)
            continue;
        const std::string &data = streamData(s);
        rusage before{}, after{};
        getrusage(RUSAGE_THREAD, &before);
        const double t0 = threadSeconds();
        if (std::strcmp(impl, "libvterm") == 0)
            feedFreshLibvterm(&s, data);
        else
            feedFreshGossamvex(&s, data);
        const double t = threadSeconds() - t0;
        getrusage(RUSAGE_THREAD, &after);
        // Seconds, bytes, then page faults and system seconds for a reader who wants them.
        std::printf("%.9f %zu %ld %.6f\n", t, data.size(), after.ru_minflt - before.ru_minflt,
                    double(after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
                        1e-6 * double(after.ru_stime.tv_usec - before.ru_stime.tv_usec));
        return 0;
    }
    return 1;
}

void BM_NewProcess(benchmark::State &state, const Stream *s, const char *impl)
{
    char self[4096];
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    if (len <= 0) {
        state.SkipWithError("no /proc/self/exe");
        return;
    }
    self[len] = 0;
    const std::string command = std::string("'") + self + "' " + childFlag + " " + impl + " '" + s->name + "'";
    double seconds = 0;
    double bytes = 0;
    for (auto _ : state) {
        FILE *child = popen(command.c_str(), "r");
        double t = 0;
        size_t n = 0;
        const bool ok = child && std::fscanf(child, "%lf %zu", &t, &n) == 2;
        if (child)
            pclose(child);
        if (!ok) {
            state.SkipWithError("child failed");
            return;
        }
        state.SetIterationTime(t);
        seconds += t;
        bytes += double(n);
    }
    state.SetBytesProcessed(int64_t(bytes));
    record(std::string(s->name) + ", new process", impl, bytes, seconds);
}

void BM_libvterm(benchmark::State &state, const Stream *s)
{
    VTerm *vt = vterm_new(s->rows, s->cols);
    vterm_set_utf8(vt, 1);
    VTermScreen *screen = vterm_obtain_screen(vt);
    // libvterm hands scrolled-off lines to the host; keep them in a ring of the same size.
    VTermRing ring;
    ring.cols = s->cols;
    ring.capacity = size_t(s->scrollback);
    VTermScreenCallbacks callbacks{};
    callbacks.sb_pushline = pushLine;
    vterm_screen_set_callbacks(screen, &callbacks, &ring);
    vterm_screen_reset(screen, 1);
    const std::string &data = streamData(*s);
    for (int i = 0; i < s->scrollback + s->rows; i++)
        vterm_input_write(vt, "warm-up line\r\n", 14);
    measure(state, s->name, "libvterm", data,
            [&](const std::string &d) { inChunks(d, [&](const char *p, size_t n) { vterm_input_write(vt, p, n); }); });
    vterm_free(vt);
}

void BM_Reflow(benchmark::State &state)
{
    NullDelegate delegate;
    TerminalOptions options = TerminalOptions::defaults();
    options.cols = 200;
    options.rows = 50;
    options.scrollback = 100000;
    Terminal terminal(&delegate, options);
    std::mt19937 rng(5);
    std::string fill;
    int64_t bytes = 0;
    for (int i = 0; i < 100000 + 50; i++) {
        std::string line(size_t(rng() % 200), 'x');
        for (auto &c : line)
            c = char('a' + rng() % 26);
        fill += line;
        fill += "\r\n";
        if (fill.size() > (1 << 20)) {
            terminal.feed(std::string_view(fill));
            bytes += int64_t(fill.size());
            fill.clear();
        }
    }
    terminal.feed(std::string_view(fill));
    // The first round trip pays for fresh memory (the narrow pass adds rows); later ones reuse it.
    std::vector<double> trips;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        terminal.resize(80, 50);
        terminal.resize(200, 50);
        trips.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["lines after"] = double(terminal.lineCount(Terminal::BufferKind::normal));
    state.counters["first ms"] = 1000 * trips.front();
    double rest = 0;
    for (size_t i = 1; i < trips.size(); i++)
        rest += trips[i];
    state.counters["later ms"] = trips.size() > 1 ? 1000 * rest / double(trips.size() - 1) : 0;
    reflowFirstMs = 1000 * trips.front();
    reflowLaterMs = trips.size() > 1 ? 1000 * rest / double(trips.size() - 1) : 0;
}

// What a coding agent's pane is fed all day: frames that each redraw the last few rows, every frame
// wrapped in the synchronized-output marks or, for comparison, the same frames without them.
std::string agentFrames(bool synchronized, int count)
{
    std::string out(6, '\n');
    for (int f = 0; f < count; f++) {
        if (synchronized)
            out += "\x1b[?2026h";
        out += "\x1b[5A\r\x1b[J";
        out += "\x1b[1m> working\x1b[0m on step " + std::to_string(f) + "\r\n";
        out += "  \x1b[2mreading\x1b[0m app/terminal/core/Terminal.cpp\r\n";
        out += "  \x1b[32m+ 12\x1b[0m \x1b[31m- 3\x1b[0m lines\r\n";
        out += "\x1b[7m esc to interrupt \x1b[0m\r\n";
        out += "> ";
        if (synchronized)
            out += "\x1b[?2026l";
        // Now and then a finished line stays above the frame and goes into the scroll-back.
        if (f % 10 == 0)
            out += "\r\n";
    }
    return out;
}

constexpr int syncFrameCount = 50000;
std::map<int, std::map<bool, double>> syncFrameMs; // scroll-back -> synchronized? -> ms per 50,000 frames

void BM_AgentFrames(benchmark::State &state, int scrollback, bool synchronized)
{
    static std::map<bool, std::string> frames;
    if (!frames.count(synchronized))
        frames[synchronized] = agentFrames(synchronized, syncFrameCount);
    const std::string &data = frames[synchronized];
    NullDelegate delegate;
    TerminalOptions options = TerminalOptions::defaults();
    options.cols = 120;
    options.rows = 40;
    options.scrollback = scrollback;
    Terminal terminal(&delegate, options);
    for (int i = 0; i < scrollback + options.rows; i++)
        terminal.feed(std::string_view("warm-up line\r\n"));
    double seconds = 0;
    int rounds = 0;
    for (auto _ : state) {
        const double t0 = threadSeconds();
        inChunks(data, [&](const char *p, size_t n) { terminal.feed(std::string_view(p, n)); });
        seconds += threadSeconds() - t0;
        rounds++;
    }
    state.counters["ms per 50k frames"] = rounds ? 1000 * seconds / rounds : 0;
    syncFrameMs[scrollback][synchronized] = rounds ? 1000 * seconds / rounds : 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], childFlag) == 0)
        return runFreshChild(argv[2], argv[3]);
    for (const auto &s : streams) {
        benchmark::RegisterBenchmark((std::string("Gossamvex/") + s.name).c_str(), BM_Gossamvex, &s)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("libvterm/") + s.name).c_str(), BM_libvterm, &s)
            ->Unit(benchmark::kMillisecond);
    }
    for (const auto &s : freshStreams) {
        benchmark::RegisterBenchmark((std::string("Gossamvex/") + s.name).c_str(), BM_GossamvexFresh, &s)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("libvterm/") + s.name).c_str(), BM_libvtermFresh, &s)
            ->Unit(benchmark::kMillisecond);
    }
    for (const auto &s : freshStreams) {
        for (const char *impl : {"Gossamvex", "libvterm"})
            benchmark::RegisterBenchmark((std::string(impl) + "/" + s.name + ", new process").c_str(), BM_NewProcess,
                                         &s, impl)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(5);
    }
    benchmark::RegisterBenchmark("Gossamvex/reflow 100k lines 200->80->200", BM_Reflow)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(4);
    for (int scrollback : {0, 1000, 10000})
        for (bool synchronized : {false, true})
            benchmark::RegisterBenchmark((std::string("Gossamvex/agent frames, ") + std::to_string(scrollback) +
                                          " scroll-back" + (synchronized ? ", synchronized" : ""))
                                             .c_str(),
                                         BM_AgentFrames, scrollback, synchronized)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%-26s %14s %14s %8s\n", "stream", "Gossamvex MB/s", "libvterm MB/s", "ratio");
    for (const auto &[stream, byImpl] : results) {
        const double ours = byImpl.count("Gossamvex") ? byImpl.at("Gossamvex") : 0;
        const double theirs = byImpl.count("libvterm") ? byImpl.at("libvterm") : 0;
        std::printf("%-26s %14.1f %14.1f %8.1f\n", stream.c_str(), ours / 1e6, theirs / 1e6,
                    theirs > 0 ? ours / theirs : 0.0);
    }
    for (const auto &[scrollback, byMode] : syncFrameMs) {
        if (!byMode.count(false) || !byMode.count(true))
            continue;
        std::printf("50,000 agent frames, %d scroll-back lines: plain %.0f ms, synchronized %.0f ms (%.2fx)\n",
                    scrollback, byMode.at(false), byMode.at(true),
                    byMode.at(false) > 0 ? byMode.at(true) / byMode.at(false) : 0.0);
    }
    if (reflowFirstMs > 0)
        std::printf("reflow of 100,000 scroll-back lines 200->80->200 columns: first %.0f ms, later %.0f ms\n",
                    reflowFirstMs, reflowLaterMs);
    return 0;
}
