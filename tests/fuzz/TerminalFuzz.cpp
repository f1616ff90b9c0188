// Arbitrary bytes and resizes into a terminal: no crash, hang, sanitizer report or unbounded growth.
#include <cstddef>
#include <cstdint>

#include "terminal/core/Terminal.h"

namespace {

struct SilentDiagnostics : Gossamvex::TerminalDiagnostics {
    void report(std::string_view) override {}
};

struct NullHost : Gossamvex::TerminalDelegate {
    size_t sent = 0;
    void send(Gossamvex::Terminal &, std::span<const uint8_t> data) override { sent += data.size(); }
};

struct NullScheduler : Gossamvex::TerminalScheduler {
    uint64_t scheduleAfter(double, std::function<void()>) override { return 1; }
    void cancel(uint64_t) override {}
};

} // namespace

// The input is split into chunks by a control byte 0xFF 0xFE: the byte after it picks an action
// (resize, scroll the view, extract text, reset), so the fuzzer explores state changes between chunks.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static SilentDiagnostics diagnostics;
    NullHost host;
    NullScheduler scheduler;
    Gossamvex::TerminalOptions options;
    options.cols = 20;
    options.rows = 6;
    options.scrollback = 50;
    Gossamvex::Terminal terminal(&host, options, &scheduler, &diagnostics);
    terminal.setSilentLog(false);

    size_t start = 0;
    for (size_t i = 0; i + 2 < size; ++i) {
        if (data[i] != 0xFF || data[i + 1] != 0xFE)
            continue;
        terminal.feed(std::span<const uint8_t>(data + start, i - start));
        uint8_t action = data[i + 2];
        switch (action & 7) {
        case 0:
        case 1:
            terminal.resize(1 + (action >> 3) % 40, 1 + (action >> 4) % 12);
            break;
        case 2:
            terminal.scrollTo(action >> 3);
            break;
        case 3:
            (void)terminal.getText({0, 0}, {terminal.getDims().first, terminal.lineCount()});
            break;
        case 4:
            terminal.sendMouseEvent(action >> 3, action % 300, action % 30, 0, 0);
            break;
        case 5:
            terminal.resetToInitialState();
            break;
        case 6:
            terminal.changeScrollback(action >> 4);
            break;
        default:
            terminal.releaseUnusedAtoms();
            break;
        }
        start = i + 3;
        i += 2;
    }
    if (start < size)
        terminal.feed(std::span<const uint8_t>(data + start, size - start));
    (void)terminal.getBufferAsData();
    return 0;
}
