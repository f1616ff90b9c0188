// Differential fuzzing of the terminal: every input goes to two terminals, one fed each chunk whole and
// one fed it cut into pieces, and the two must end up alike. Both live across inputs, so state and
// tables that grow show up. Checked after every input: the same screens, cursor, titles and replies,
// the cursor inside the screen, line counts within the scroll-back, and bounded tables.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "terminal/core/Terminal.h"
#include "terminal/core/TinyAtom.h"

namespace {

using Gossamvex::Terminal;

struct SilentDiagnostics : Gossamvex::TerminalDiagnostics {
    void report(std::string_view) override {}
};

struct RecordingHost : Gossamvex::TerminalDelegate {
    std::string sent;
    std::string titles;
    void send(Terminal &, std::span<const uint8_t> data) override
    {
        if (sent.size() < (1 << 16))
            sent.append(data.begin(), data.end());
    }
    void setTerminalTitle(Terminal &, const std::string &t) override
    {
        if (titles.size() < (1 << 16))
            titles += t + "\n";
    }
};

struct NullScheduler : Gossamvex::TerminalScheduler {
    uint64_t scheduleAfter(double, std::function<void()>) override { return 1; }
    void cancel(uint64_t) override {}
};

constexpr int scrollback = 50;

struct Side {
    RecordingHost host;
    NullScheduler scheduler;
    SilentDiagnostics diagnostics;
    std::unique_ptr<Terminal> terminal;
    Side()
    {
        Gossamvex::TerminalOptions options;
        options.cols = 20;
        options.rows = 6;
        options.scrollback = scrollback;
        terminal = std::make_unique<Terminal>(&host, options, &scheduler, &diagnostics);
        terminal->setSilentLog(false);
    }
};

[[noreturn]] void fail(const char *what, const std::string &a, const std::string &b)
{
    std::fprintf(stderr, "terminal fuzz: %s differs\n--- whole\n%s\n--- split\n%s\n", what, a.c_str(), b.c_str());
    std::abort();
}

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "terminal fuzz: invariant broken: %s\n", what);
        std::abort();
    }
}

std::string text(const Gossamvex::Bytes &b)
{
    return std::string(b.begin(), b.end());
}

std::string state(Terminal &t)
{
    auto [cols, rows] = t.getDims();
    auto [x, y] = t.getCursorLocation();
    std::string out = std::to_string(cols) + "x" + std::to_string(rows) + " at " + std::to_string(x) + "," +
        std::to_string(y) + " top " + std::to_string(t.getTopVisibleRow()) +
        (t.isCurrentBufferAlternate() ? " alt\n" : "\n");
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            auto cell = t.getCharData(c, r);
            out += cell && cell->code ? t.stringForCellCode(cell->code) : " ";
            if (cell)
                out += cell->attribute.toSgr();
        }
        out += "\n";
    }
    out += text(t.getBufferAsData(Terminal::BufferKind::normal));
    out += text(t.getBufferAsData(Terminal::BufferKind::alt));
    return out;
}

void invariants(Terminal &t)
{
    auto [cols, rows] = t.getDims();
    auto [x, y] = t.getCursorLocation();
    check(cols >= Terminal::MINIMUM_COLS && rows >= Terminal::MINIMUM_ROWS, "size");
    // The cursor may sit one past the last column while a wrap is pending.
    check(x >= 0 && x <= cols && y >= 0 && y < rows, "cursor inside the screen");
    const int normal = t.lineCount(Terminal::BufferKind::normal);
    check(normal >= rows && normal <= rows + scrollback, "normal line count");
    if (t.isCurrentBufferAlternate())
        check(t.lineCount(Terminal::BufferKind::alt) == rows, "alternate line count");
    check(t.getTopVisibleRow() >= 0 && t.getTopVisibleRow() + rows <= t.lineCount(), "view inside the buffer");
    check(Gossamvex::TinyAtom::storedBytes() <= Gossamvex::TinyAtom::maxStoredBytes, "link table bytes");
    const std::string all = t.getText({0, 0}, {cols, t.lineCount()});
    check(all.size() <= size_t(t.lineCount()) * size_t(cols + 1) * 4 * Terminal::maxClusterScalars, "text size");
}

// Feeds one chunk whole to one side and in pieces to the other; the pieces are cut where the chunk's
// own bytes say, so the fuzzer steers the boundaries too.
void feedBoth(Side &whole, Side &split, const uint8_t *data, size_t n, uint8_t seed)
{
    whole.terminal->feed(std::span<const uint8_t>(data, n));
    size_t i = 0;
    uint32_t r = seed * 2654435761u + 1;
    while (i < n) {
        r = r * 1103515245u + 12345u;
        const size_t piece = std::min(n - i, size_t(1 + (r >> 16) % 7));
        split.terminal->feed(std::span<const uint8_t>(data + i, piece));
        i += piece;
    }
}

void action(Terminal &t, uint8_t a)
{
    switch (a & 7) {
    case 0:
    case 1:
        t.resize(1 + (a >> 3) % 40, 1 + (a >> 4) % 12);
        break;
    case 2:
        t.scrollTo(a >> 3);
        break;
    case 3:
        t.sendMouseEvent(a >> 3, a % 300, a % 30, 0, 0);
        break;
    case 4:
        t.softReset();
        break;
    case 5:
        t.changeScrollback(scrollback);
        break;
    case 6:
        t.reportFocus(a & 8);
        break;
    default:
        t.releaseUnusedAtoms();
        break;
    }
}

} // namespace

// The input is split into chunks by 0xFF 0xFE: the byte after it picks an action (resize, scroll the
// view, a mouse event, a soft reset...) done to both terminals between chunks.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Side *whole = new Side;
    static Side *split = new Side;
    static unsigned inputs = 0;
    // Now and then start over, so a state that broke once does not hide the next finding.
    if (++inputs % 5000 == 0) {
        delete whole;
        delete split;
        whole = new Side;
        split = new Side;
    }
    const uint8_t seed = size ? data[0] : 0;
    size_t start = 0;
    for (size_t i = 0; i + 2 < size; ++i) {
        if (data[i] != 0xFF || data[i + 1] != 0xFE)
            continue;
        feedBoth(*whole, *split, data + start, i - start, seed);
        action(*whole->terminal, data[i + 2]);
        action(*split->terminal, data[i + 2]);
        start = i + 3;
        i += 2;
    }
    if (start < size)
        feedBoth(*whole, *split, data + start, size - start, seed);

    const std::string a = state(*whole->terminal);
    const std::string b = state(*split->terminal);
    if (a != b)
        fail("screen", a, b);
    if (whole->host.sent != split->host.sent)
        fail("replies", whole->host.sent, split->host.sent);
    if (whole->host.titles != split->host.titles)
        fail("titles", whole->host.titles, split->host.titles);
    invariants(*whole->terminal);
    invariants(*split->terminal);
    // Replies and titles are compared per input; start each input with empty records.
    whole->host.sent.clear();
    split->host.sent.clear();
    whole->host.titles.clear();
    split->host.titles.clear();
    return 0;
}
