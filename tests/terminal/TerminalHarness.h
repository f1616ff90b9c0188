/*
 * Connects a Terminal to a host, a scheduler and a diagnostics sink that record what they are
 * given, so a test can feed bytes and inspect the result. Input goes in through Harness::feed;
 * replies come back through RecordingDelegate::send, and the screen is read through the test seam.
 * Scheduled work waits in ManualScheduler until fireAll runs it. Records pile up for as long as
 * the harness lives, so a test that checks one reply first calls takeSent to drop the earlier
 * ones.
 */
#pragma once
// A terminal with a recording host, for the state-machine tests.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "TerminalTestSeam.h"
#include "terminal/core/Terminal.h"

namespace Gossamvex::test {

struct RecordingDelegate : TerminalDelegate {
    std::string sent;
    std::vector<std::string> replies;
    std::vector<std::string> titles;
    std::vector<std::string> iconTitles;
    std::vector<WindowManipulationCommand> windowCommands;
    // Answer handed back for every window command. While it is empty the terminal builds its own
    // report; once set, these bytes are sent instead.
    std::optional<std::vector<uint8_t>> windowReply;
    // Width first, then height. While it is empty, the reply tests expect reports based on cells
    // of 10 by 16 pixels.
    std::optional<std::pair<int, int>> cellSize;
    std::vector<bool> syncChanges;
    std::vector<std::optional<int>> colorChanges;
    std::vector<CursorStyle> cursorStyles;
    std::vector<std::pair<std::string, std::string>> notifications;
    std::vector<ProgressReport> progress;
    std::string clipboard;
    int clipboardCalls = 0;
    std::string inlineContentPayload;
    int createImageCalls = 0;
    ImageSizeRequest imageWidth, imageHeight;
    bool imagePreserve = false;
    int bells = 0, shows = 0, hides = 0, mouseModeChanges = 0, sizeChanges = 0, bufferActivations = 0;
    int directoryUpdates = 0;
    bool trusted = true;

    // Keeps the data twice: sent joins all writes for comparing bytes, while replies holds one
    // entry per call, so a test can tell two writes from one long one.
    void send(Terminal &, std::span<const uint8_t> data) override
    {
        std::string s(data.begin(), data.end());
        sent += s;
        replies.push_back(s);
    }
    void setTerminalTitle(Terminal &, const std::string &t) override { titles.push_back(t); }
    void setTerminalIconTitle(Terminal &, const std::string &t) override { iconTitles.push_back(t); }
    std::optional<std::vector<uint8_t>> windowCommand(Terminal &, const WindowManipulationCommand &c) override
    {
        windowCommands.push_back(c);
        return windowReply;
    }
    std::optional<std::pair<int, int>> cellSizeInPixels(Terminal &) override { return cellSize; }
    void synchronizedOutputChanged(Terminal &, bool active) override { syncChanges.push_back(active); }
    // A host that resets its own cursor colour and leaves the terminal's value alone.
    void cursorColorChanged(Terminal &, std::optional<Color> c) override { cursorColors.push_back(c); }
    std::vector<std::optional<Color>> cursorColors;
    void colorChanged(Terminal &, std::optional<int> index) override { colorChanges.push_back(index); }
    void cursorStyleChanged(Terminal &, CursorStyle style) override { cursorStyles.push_back(style); }
    void notify(Terminal &, const std::string &title, const std::string &body) override
    {
        notifications.emplace_back(title, body);
    }
    void progressReport(Terminal &, const ProgressReport &r) override { progress.push_back(r); }
    void clipboardCopy(Terminal &, std::span<const uint8_t> data) override
    {
        ++clipboardCalls;
        clipboard.assign(data.begin(), data.end());
    }
    void inlineContent(Terminal &, std::span<const uint8_t> data) override
    {
        inlineContentPayload.assign(data.begin(), data.end());
    }
    void createImage(Terminal &, std::span<const uint8_t>, ImageSizeRequest w, ImageSizeRequest h,
                     bool preserve) override
    {
        ++createImageCalls;
        imageWidth = w;
        imageHeight = h;
        imagePreserve = preserve;
    }
    void bell(Terminal &) override { ++bells; }
    void showCursor(Terminal &) override { ++shows; }
    void hideCursor(Terminal &) override { ++hides; }
    void mouseModeChanged(Terminal &) override { ++mouseModeChanges; }
    void sizeChanged(Terminal &) override { ++sizeChanges; }
    void bufferActivated(Terminal &) override { ++bufferActivations; }
    void hostCurrentDirectoryUpdated(Terminal &) override { ++directoryUpdates; }
    bool isProcessTrusted(Terminal &) override { return trusted; }
};

// Runs scheduled work only when the test says time has passed.
struct ManualScheduler : TerminalScheduler {
    // Starts at 1, so no task ever gets the id 0.
    uint64_t nextId = 1;
    std::map<uint64_t, std::function<void()>> pending;
    // The delay is ignored. The id returned is the key just stored, which is what cancel later
    // erases.
    uint64_t scheduleAfter(double, std::function<void()> fn) override
    {
        pending[nextId] = std::move(fn);
        return nextId++;
    }
    void cancel(uint64_t id) override { pending.erase(id); }
    // Runs the waiting tasks in the order they were scheduled, since the map is sorted by rising
    // id. The batch is moved out first, so a task that schedules another adds it to the emptied
    // map, where it waits for the next fireAll instead of changing the map being walked.
    // Cancelling a task of the running batch has no effect.
    void fireAll()
    {
        auto work = std::move(pending);
        pending.clear();
        for (auto &[id, fn] : work)
            fn();
    }
};

// Collects diagnostic lines instead of writing them to standard output.
struct CollectingDiagnostics : TerminalDiagnostics {
    std::vector<std::string> reports;
    std::vector<std::string> traces;
    void report(std::string_view line) override { reports.emplace_back(line); }
    void trace(std::string_view line) override { traces.emplace_back(line); }
    bool tracing() const override { return true; }
};

struct Harness {
    RecordingDelegate host;
    ManualScheduler scheduler;
    CollectingDiagnostics diagnostics;
    // Must stay the last member: the constructor passes it pointers to the three above, which are
    // therefore built before the terminal and destroyed after it.
    Terminal t;

    explicit Harness(int cols = 80, int rows = 24, std::optional<int> scrollback = 500)
        : t(&host, makeOptions(cols, rows, scrollback), &scheduler, &diagnostics)
    {}
    static TerminalOptions makeOptions(int cols, int rows, std::optional<int> scrollback)
    {
        TerminalOptions o;
        o.cols = cols;
        o.rows = rows;
        o.scrollback = scrollback;
        return o;
    }
    Harness &feed(std::string_view bytes)
    {
        t.feed(bytes);
        return *this;
    }
    TerminalTestSeam in() { return TerminalTestSeam{t}; }
    Buffer &b() { return in().buffer(); }
    int x() { return b().x(); }
    int y() { return b().y(); }
    BufferLine &line(int row) { return b().lines()[b().yBase() + row]; }
    const CharData &cell(int col, int row) { return line(row)[col]; }
    // Screen row text: empty cells as spaces, trailing empty cells dropped.
    std::string row(int r)
    {
        BufferLine &l = line(r);
        std::string out;
        int n = l.getTrimmedLength();
        for (int c = 0; c < n; ++c) {
            const CharData &cd = l[c];
            // The second cell of a double-width character holds no text of its own; without this
            // skip the character would be followed by a stray space.
            if (cd.width == 0 && c > 0 && l[c - 1].width == 2)
                continue;
            out += cd.code == 0 ? std::string(" ") : t.stringForCellCode(cd.code);
        }
        return out;
    }
    // Every row ends in a bar, the last one too, so three rows read "2|3|4|" and a blank row still
    // shows.
    std::string screen()
    {
        std::string out;
        for (int r = 0; r < t.getDims().second; ++r)
            out += row(r) + "|";
        return out;
    }
    // Empties replies as well, so both records start afresh together. The explicit clear is needed
    // because a moved-from string has no guaranteed content.
    std::string takeSent()
    {
        std::string s = std::move(host.sent);
        host.sent.clear();
        host.replies.clear();
        return s;
    }
};

inline std::string esc(std::string_view s)
{
    return "\x1b" + std::string(s);
}
inline std::string csi(std::string_view s)
{
    return "\x1b[" + std::string(s);
}

} // namespace Gossamvex::test
