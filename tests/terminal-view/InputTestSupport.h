/*
 * Drives a terminal core in two ways. Core feeds bytes straight into a terminal and gathers its
 * replies through a recording delegate, with no event loop involved. Shell starts a program whose
 * reports come back through QtScheduler, so a test must spin the Qt event loop before it looks at
 * the screen. In both, the helper objects are declared ahead of the terminal that is given their
 * addresses.
 */
#pragma once

// A real terminal core for the input tests: fed real escape sequences, with every byte it sends to
// the program (mouse reports, replies) collected.

#include "support/TestSupport.h"
#include "terminal/core/Terminal.h"

#include <QByteArray>

#include <memory>
#include <string>
#include <string_view>

namespace Gossamvex::test {

class RecordingDelegate : public TerminalDelegate {
public:
    // Appends, so replies sent in several pieces read as one run of bytes until takeSent clears
    // them.
    void send(Terminal &, std::span<const uint8_t> data) override
    {
        sent.append(reinterpret_cast<const char *>(data.data()), qsizetype(data.size()));
    }
    QByteArray sent;
};

struct Core {
    explicit Core(int cols = 80, int rows = 24, int scrollback = 1000)
    {
        TerminalOptions options;
        options.cols = cols;
        options.rows = rows;
        options.scrollback = scrollback;
        terminal = std::make_unique<Terminal>(&delegate, options);
    }
    void feed(std::string_view bytes) { terminal->feed(bytes); }
    // Takes what the terminal sent so far.
    QByteArray takeSent()
    {
        QByteArray out = delegate.sent;
        delegate.sent.clear();
        return out;
    }
    // Added to a screen row, this gives the buffer row that CursorMover targets use.
    int yBase() const { return terminal->displayBuffer().yBase(); }

    // Must stay declared before the terminal, which gets its address: members are destroyed in
    // reverse order, so the delegate outlives it.
    RecordingDelegate delegate;
    std::unique_ptr<Terminal> terminal;
};

// Bytes as C-escaped text, for readable failure messages.
inline std::string visible(const QByteArray &bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        // Tested before the control range, which also contains 0x1b and would print it as \x1b.
        if (c == 0x1b)
            out += "\\e";
        else if (c < 0x20 || c >= 0x7f) {
            // The longest text is a backslash, an x, two hex digits and the closing NUL, five
            // bytes.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else
            out += char(c);
    }
    return out;
}

} // namespace Gossamvex::test

#include "terminal/core/TerminalScheduler.h"
#include "terminal/process/HeadlessTerminal.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <set>

namespace Gossamvex::test {

// Runs the process's reports on the test's thread through the Qt event loop, in real time; the
// test spins the loop with waitUntil.
class QtScheduler : public TerminalScheduler {
public:
    // Works in two hops: a queued call moves to the application's thread, since the caller may be
    // on another one, and the timer is started there, where the event loop can fire it.
    uint64_t scheduleAfter(double seconds, std::function<void()> fn) override
    {
        const uint64_t id = ++state->next;
        auto s = state;
        QMetaObject::invokeMethod(
            qApp,
            [s, id, seconds, fn = std::move(fn)]() mutable {
                // The delay is cut to whole milliseconds, so 0.0005 seconds becomes 0 and runs on
                // the next pass of the loop.
                QTimer::singleShot(int(seconds * 1000), qApp, [s, id, fn = std::move(fn)] {
                    {
                        // The lock ends with this inner block, before fn runs, because fn may call
                        // cancel, which takes the same non-recursive mutex. erase returns 1 for a
                        // cancelled id and forgets it in the same step.
                        std::lock_guard guard(s->lock);
                        if (s->cancelled.erase(id) || s->gone)
                            return;
                    }
                    fn();
                });
            },
            Qt::QueuedConnection);
        return id;
    }
    void cancel(uint64_t id) override
    {
        std::lock_guard guard(state->lock);
        // Only marks the id; the timer still fires and then returns without calling fn.
        state->cancelled.insert(id);
    }
    ~QtScheduler() override
    {
        std::lock_guard guard(state->lock);
        state->gone = true;
    }

private:
    struct State {
        std::atomic<uint64_t> next{0};
        std::mutex lock;
        std::set<uint64_t> cancelled;
        bool gone = false;
    };
    // Shared with the pending callbacks, which can outlive the scheduler and must still be able to
    // read gone.
    std::shared_ptr<State> state = std::make_shared<State>();
};

// A real program on a real pseudo-terminal, its screen in a real core.
struct Shell {
    // The exit callback captures this, so a Shell has to stay at the address where it was built.
    Shell(int cols = 80, int rows = 24)
        : headless(&scheduler, options(cols, rows), [this](std::optional<int32_t>) { ended = true; })
    {}
    ~Shell()
    {
        if (!ended)
            headless.process().terminate();
    }
    static TerminalOptions options(int cols, int rows)
    {
        TerminalOptions o;
        o.cols = cols;
        o.rows = rows;
        return o;
    }
    void start(const std::string &program, const std::vector<std::string> &args,
               std::optional<std::string> directory = std::nullopt)
    {
        LocalProcess::Launch l;
        l.executable = program;
        l.args = args;
        l.currentDirectory = std::move(directory);
        std::vector<std::string> env = LocalProcess::defaultEnvironment();
        env.push_back("HOME=" + bramblet::test::testHome().toStdString());
        // A fixed prompt gives tests a known first row; row() trims its trailing blank, so they
        // wait for "$".
        env.push_back("PS1=$ ");
        // Keeps a user's readline settings from changing what the arrow keys do.
        env.push_back("INPUTRC=/dev/null");
        l.environment = env;
        headless.process().startProcess(l);
    }
    void send(const QByteArray &bytes)
    {
        headless.process().send(std::span(reinterpret_cast<const uint8_t *>(bytes.data()), size_t(bytes.size())));
    }
    Terminal &terminal() { return headless.terminal(); }
    // Screen row r as text, trailing blanks removed.
    std::string row(int r)
    {
        std::string out;
        Terminal &t = terminal();
        for (int c = 0; c < t.getDims().first; ++c) {
            // A missing, empty or NUL cell counts as a blank, so text after a gap keeps its
            // distance.
            std::string ch = t.getCharacter(c, r).value_or(" ");
            out += ch.empty() || ch[0] == '\0' ? " " : ch;
        }
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
        return out;
    }
    std::string screen()
    {
        std::string out;
        for (int r = 0; r < terminal().getDims().second; ++r)
            out += row(r) + "\n";
        return out;
    }
    bool screenContains(const std::string &text) { return screen().find(text) != std::string::npos; }

    // The scheduler and the ended flag come before headless, whose constructor takes the one's
    // address and whose exit callback writes the other.
    QtScheduler scheduler;
    bool ended = false;
    HeadlessTerminal headless;
};

} // namespace Gossamvex::test
