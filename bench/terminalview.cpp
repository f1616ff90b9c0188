// The terminal view's drawing and throughput: a full redraw of a 200 x 60 screen of coloured text and of
// CJK and emoji, offscreen; and cat of a 32 MiB file in a shown local-process view, from the child's
// start to the last frame drawn, next to the same bytes fed into the terminal core alone in the same run.
// Prints a summary after the Google Benchmark report.
#include "terminal/view/TerminalView.h"
#include "terminal/core/Terminal.h"
#include "terminal/process/PseudoTerminalHelpers.h"
#include "terminal/view/LocalProcessTerminalView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace Gossamvex;

namespace {

// Length at which the generated text stops growing: 32 << 20 is 33,554,432 bytes. The last line is
// finished rather than cut, so the file can run up to 119 bytes past it.
constexpr size_t fileBytes = 32 << 20;

// Needs a live QApplication, since it registers fonts with Qt. The size is in pixels, not points,
// so the cell size does not follow the screen's DPI.
QFont benchFont()
{
    // addApplicationFont reports a file it cannot load by returning -1, which is dropped here.
    // Where a file is absent Qt picks a substitute, so figures compare best between machines with
    // the same fonts.
    for (const char *path :
         {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
          "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf", "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
          "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"})
        QFontDatabase::addApplicationFont(QString::fromLatin1(path));
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(14);
    return font;
}

// Gives the view a grid of cols by rows cells. The scroll bar's width is added on top, because it
// takes its room from the same widget.
template<typename View>
void sizeTo(View &view, int cols, int rows)
{
    const QSizeF cell = *view.cellDimension();
    view.resize(int(cell.width() * cols) + view.scroller()->width(), int(cell.height() * rows));
    // Qt holds back the resize event of a widget that is not shown yet, and BM_FullRedraw never
    // shows its view. The direct call lets the grid follow before any text is fed.
    view.processSizeChange(view.size());
}

// A screen of words in changing colours and styles, as a coloured build log or listing shows.
std::string colouredScreen(int cols, int rows)
{
    std::mt19937 rng(5);
    std::string out = "\x1b[H";
    for (int r = 0; r < rows; r++) {
        int width = 0;
        // A word is at most 10 letters and a space. At 200 columns the last one starts at column
        // offset 187 at the latest and ends by 198, so no row wraps.
        while (width < cols - 12) {
            // Foreground 30 to 37, then bold in one of four words, underline in one of six and a
            // background 40 to 47 in one of five. "33;1;46", for example, is bold yellow on cyan.
            out += "\x1b[" + std::to_string(30 + rng() % 8) + (rng() % 4 == 0 ? ";1" : "") +
                (rng() % 6 == 0 ? ";4" : "") + (rng() % 5 == 0 ? ";4" + std::to_string(rng() % 8) : "") + "m";
            const int len = 2 + int(rng() % 9);
            for (int i = 0; i < len; i++)
                out += char('a' + rng() % 26);
            out += "\x1b[0m ";
            // Only the letters and the space count, as the escape sequences take up no columns.
            width += len + 1;
        }
        // A line end after the last row would scroll the screen and push the first row out of the
        // picture.
        if (r + 1 < rows)
            out += "\r\n";
    }
    return out;
}

// Every glyph in the table is two columns wide, so a 200-column row holds 100 of them. With an odd
// column count the last column stays empty. The 10 in the draw must match the number of table
// entries.
std::string cjkEmojiScreen(int cols, int rows)
{
    const char *glyphs[] = {"\xe4\xb8\xad", "\xe6\x96\x87",     "\xe5\xad\x97",     "\xe7\xac\xa6",
                            "\xe6\xbc\xa2", "\xf0\x9f\x98\x80", "\xf0\x9f\x9a\x80", "\xf0\x9f\x8e\x89",
                            "\xe2\x9c\x85", "\xf0\x9f\x94\xa5"};
    std::mt19937 rng(7);
    std::string out = "\x1b[H";
    for (int r = 0; r < rows; r++) {
        for (int c = 0; c + 2 <= cols; c += 2)
            out += glyphs[rng() % 10];
        if (r + 1 < rows)
            out += "\r\n";
    }
    return out;
}

// Summary values by label, assigned by each benchmark after its timed loop, so a repeated run
// replaces the earlier value. main looks three of them up by their exact text, so a label changed
// in one place must change in the other.
std::map<std::string, double> figures;

// Draws the whole view into an image through render, so no window is needed. Feeding and the first
// render stay outside the timing.
void BM_FullRedraw(benchmark::State &state, bool cjk)
{
    TerminalView view(nullptr, benchFont());
    sizeTo(view, 200, 60);
    view.feed(cjk ? cjkEmojiScreen(200, 60) : colouredScreen(200, 60));
    view.flushPendingDisplay();
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    view.render(&image); // the glyph cache is warm from here on, as after the first frame on screen
    double seconds = 0;
    int frames = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        view.render(&image);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        frames++;
    }
    // With no frames timed, the divisor of 1 gives 0 instead of a division by zero.
    figures[cjk ? "redraw 200x60 CJK+emoji (ms/frame)" : "redraw 200x60 coloured text (ms/frame)"] =
        1000 * seconds / std::max(frames, 1);
}

// Holds one text in two forms: the file for cat, with the line ends as stored, and the bytes a
// terminal gets once the pseudo-terminal has turned each LF into CR LF. "ab\n" in the file is
// "ab\r\n" in the string. The owned flag decides whether the destructor deletes the file.
struct Fixture {
    std::string path;
    std::string asTerminalShowsIt;
    bool owned = true;
    Fixture()
    {
        // BRAMBLET_BENCH_CAT_FILE names a file to cat instead of the generated text, so that the view
        // reads the very bytes other terminal programs are given (bench/terminal-peers.sh).
        if (const char *given = std::getenv("BRAMBLET_BENCH_CAT_FILE"); given != nullptr && *given != '\0') {
            path = given;
            owned = false;
            std::ifstream in(path, std::ios::binary);
            const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            // An LF that already follows a CR gets another one, just as the pseudo-terminal's
            // output processing would do.
            for (char c : text) {
                if (c == '\n')
                    asTerminalShowsIt += '\r';
                asTerminalShowsIt += c;
            }
            return;
        }
        std::mt19937 rng(32);
        std::string text;
        while (text.size() < fileBytes) {
            // 20 to 119 printable characters a line, so none wraps in the 200-column terminals
            // that read this text.
            const int len = 20 + int(rng() % 100);
            for (int i = 0; i < len; i++)
                text += char(' ' + rng() % 95);
            text += '\n';
        }
        // mkstemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char name[] = "/tmp/bramblet-bench-view-XXXXXX";
        const int fd = mkstemp(name);
        close(fd);
        path = name;
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before a child opens it.
        std::ofstream(path, std::ios::binary) << text;
        for (char c : text) {
            if (c == '\n')
                asTerminalShowsIt += '\r';
            asTerminalShowsIt += c;
        }
    }
    ~Fixture()
    {
        if (owned)
            unlink(path.c_str());
    }
};

// Built on the first call and kept until the process exits, when the destructor runs. The timed
// loops call it too, so it has to exist before they start.
Fixture &fixture()
{
    static Fixture f;
    return f;
}

// Wakes the benchmark when the child has ended. The flag covers an end reported before the event
// loop runs, and the loop pointer is set only while a round is waiting.
struct Ends : LocalProcessTerminalViewDelegate {
    bool ended = false;
    QEventLoop *loop = nullptr;
    void sizeChanged(LocalProcessTerminalView &, int, int) override {}
    void setTerminalTitle(LocalProcessTerminalView &, const std::string &) override {}
    void hostCurrentDirectoryUpdate(TerminalView &, const std::optional<std::string> &) override {}
    void processTerminated(LocalProcessTerminalView &, std::optional<int32_t>) override
    {
        ended = true;
        if (loop)
            loop->quit();
    }
};

void BM_CatInView(benchmark::State &state)
{
    LocalProcessTerminalView view(nullptr, benchFont());
    sizeTo(view, 200, 50);
    view.show();
    Ends ends;
    view.processDelegate = &ends;
    size_t total = 0;
    double seconds = 0;
    for (auto _ : state) {
        // Cleared before the start, or the previous round's end would make this one skip its wait.
        ends.ended = false;
        size_t bytes = 0;
        // Counts the bytes the view reports, not the file's size, so the CRs added on the way are
        // included. Set again each round because it refers to that round's counter.
        view.onDataReceivedBytes = [&](int n) { bytes += size_t(n); };
        const auto t0 = std::chrono::steady_clock::now();
        view.startProcess("/bin/cat", {fixture().path});
        // A real event loop, as the program runs one: it sleeps until something happens. (Calling
        // processEvents in a loop polls without sleeping and takes the CPU from the child.)
        QEventLoop loop;
        ends.loop = &loop;
        // A quit sent before exec has no effect, so entering the loop after the child has ended
        // would wait for a signal that has already passed.
        if (!ends.ended)
            loop.exec();
        ends.loop = nullptr;
        // The last frame: the pending update drawn now.
        view.flushPendingDisplay();
        // repaint draws at once, where update would only queue the drawing, so the last frame
        // falls inside the measured time.
        view.repaint();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        total += bytes;
    }
    // The delegate was declared after the view and is destroyed first, so the view must let go of
    // it here.
    view.processDelegate = nullptr;
    state.SetBytesProcessed(int64_t(total));
    figures["cat 32 MiB in a shown view (MB/s)"] = total / seconds / 1e6;
}

// 50,000 frames of a coding agent's pane, each redrawing its last rows, with the synchronized-output
// marks around every frame or without them: cat of the file in a shown view with a full scroll-back,
// from the child's start to the last frame drawn.
std::string agentFramesFile(bool synchronized)
{
    std::string out(6, '\n');
    for (int f = 0; f < 50000; f++) {
        if (synchronized)
            out += "\x1b[?2026h";
        // Each frame moves up five rows, returns to the first column and erases to the end of the
        // screen before it writes four lines and a prompt.
        out += "\x1b[5A\r\x1b[J\x1b[1m> working\x1b[0m on step " + std::to_string(f) +
            "\r\n  \x1b[2mreading\x1b[0m app/terminal/core/Terminal.cpp\r\n  \x1b[32m+ 12\x1b[0m \x1b[31m- 3\x1b[0m "
            "lines\r\n\x1b[7m esc to interrupt \x1b[0m\r\n> ";
        if (synchronized)
            out += "\x1b[?2026l";
        // Sent after the closing mark, so this line end lies outside the synchronized part. It
        // follows frames 0, 10, 20 and so on, 5,000 times in all.
        if (f % 10 == 0)
            out += "\r\n";
    }
    char name[] = "/tmp/bramblet-bench-frames-XXXXXX";
    const int fd = mkstemp(name);
    close(fd);
    std::ofstream(name, std::ios::binary) << out;
    return name;
}

void BM_AgentFramesInView(benchmark::State &state, bool synchronized)
{
    // Each variant's file is made once, on first use and before the clock starts, then reused by
    // later calls.
    static std::map<bool, std::string> files;
    if (!files.count(synchronized))
        files[synchronized] = agentFramesFile(synchronized);
    LocalProcessTerminalView view(nullptr, benchFont());
    sizeTo(view, 120, 40);
    view.show();
    // A full scroll-back, as an agent pane has after a while.
    std::string fill;
    // With 40 rows on screen, about 10,060 of these lines scroll off the top before timing starts.
    for (int i = 0; i < 10100; i++)
        fill += "earlier output line " + std::to_string(i) + "\r\n";
    view.feed(fill);
    view.flushPendingDisplay();
    Ends ends;
    view.processDelegate = &ends;
    double seconds = 0;
    int rounds = 0;
    for (auto _ : state) {
        ends.ended = false;
        const auto t0 = std::chrono::steady_clock::now();
        view.startProcess("/bin/cat", {files[synchronized]});
        QEventLoop loop;
        ends.loop = &loop;
        if (!ends.ended)
            loop.exec();
        ends.loop = nullptr;
        view.flushPendingDisplay();
        view.repaint();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        rounds++;
    }
    view.processDelegate = nullptr;
    figures[synchronized ? "50,000 agent frames, synchronized, in a shown view (ms)"
                         : "50,000 agent frames, plain, in a shown view (ms)"] = 1000 * seconds / std::max(rounds, 1);
}

// The ceiling the pseudo-terminal sets: the same child read by a bare blocking loop, nothing behind it.
void BM_BareReadLoop(benchmark::State &state)
{
    size_t total = 0;
    double seconds = 0;
    std::vector<char> buffer(131072);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // The argument list here includes the program's own name, unlike the one given to
        // startProcess. The size of 50 by 200 matches BM_CatInView.
        const auto child =
            PseudoTerminalHelpers::fork("/bin/cat", {"cat", fixture().path}, {}, std::nullopt, {50, 200, 0, 0});
        if (!child) {
            state.SkipWithError("cannot start cat");
            return;
        }
        ssize_t n = 0;
        // On Linux, reading a pseudo-terminal whose other side has closed fails with EIO instead
        // of returning 0, so either result ends the loop.
        while ((n = read(child->second, buffer.data(), buffer.size())) > 0)
            total += size_t(n);
        close(child->second);
        // Reaps the child so that no zombie is left. Waiting before the output is drained could
        // hang, with cat blocked on a full pseudo-terminal.
        waitpid(child->first, nullptr, 0);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.SetBytesProcessed(int64_t(total));
    figures["same child, bare pty read loop (MB/s)"] = total / seconds / 1e6;
}

struct NullDelegate : TerminalDelegate {};

// Sets the terminal core's own speed, with no child, pseudo-terminal or drawing. One terminal
// serves all rounds, so later ones start with the scroll-back the earlier ones left.
void BM_CoreOnly(benchmark::State &state)
{
    NullDelegate delegate;
    TerminalOptions options = TerminalOptions::defaults();
    options.cols = 200;
    options.rows = 50;
    Terminal terminal(&delegate, options);
    // No pseudo-terminal adds the CRs here, so the converted text is used. With bare LFs each line
    // would begin in the column where the last one ended.
    const std::string &data = fixture().asTerminalShowsIt;
    size_t total = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // Pieces of 128 KiB, the buffer size of the bare read loop; the last may be shorter.
        for (size_t i = 0; i < data.size(); i += 131072)
            terminal.feed(std::string_view(data.data() + i, std::min<size_t>(131072, data.size() - i)));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        total += data.size();
    }
    state.SetBytesProcessed(int64_t(total));
    figures["same bytes through the core alone (MB/s)"] = total / seconds / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, which chooses its platform plugin when constructed. The final
    // 0 keeps a value the user has already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0); // a DISPLAY and QT_QPA_PLATFORM=xcb draw on a real X server
    QApplication app(argc, argv);
    benchmark::RegisterBenchmark("TerminalView/full redraw/200x60 coloured text", BM_FullRedraw, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("TerminalView/full redraw/200x60 CJK and emoji", BM_FullRedraw, true)
        ->Unit(benchmark::kMillisecond);
    // Wall-clock time, because much of the work is done in the child and this thread sleeps while
    // it waits. CPU time of this thread would leave that out.
    benchmark::RegisterBenchmark("TerminalView/cat 32 MiB in a shown view", BM_CatInView)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
    for (bool synchronized : {false, true})
        benchmark::RegisterBenchmark(synchronized ? "TerminalView/agent frames/synchronized"
                                                  : "TerminalView/agent frames/plain",
                                     BM_AgentFramesInView, synchronized)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
    benchmark::RegisterBenchmark("Pty/bare read loop/cat 32 MiB", BM_BareReadLoop)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
    benchmark::RegisterBenchmark("Terminal/core only/32 MiB", BM_CoreOnly)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    // Makes the file now, so that its cost does not land in the first timed round that asks for
    // it.
    fixture();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n");
    for (const auto &[name, value] : figures)
        std::printf("%-45s %10.2f\n", name.c_str(), value);
    const auto view = figures.find("cat 32 MiB in a shown view (MB/s)");
    const auto core = figures.find("same bytes through the core alone (MB/s)");
    const auto pty = figures.find("same child, bare pty read loop (MB/s)");
    // A benchmark filter on the command line can leave a figure out, so both must be present. For
    // example, 60 MB/s in the view against 240 in the core prints 25%.
    if (view != figures.end() && core != figures.end() && core->second > 0)
        std::printf("%-45s %9.0f%%\n", "view throughput as a share of the core's", 100 * view->second / core->second);
    if (view != figures.end() && pty != figures.end() && pty->second > 0)
        std::printf("%-45s %9.0f%%\n", "view throughput as a share of the pty's", 100 * view->second / pty->second);
    return 0;
}
