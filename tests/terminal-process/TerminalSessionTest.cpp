// A terminal session with nobody attached, with real programs on real pseudo-terminals: output lands
// on its screen, its hooks see every byte both ways, the terminal's replies reach the child, and the
// end is reported once.

#include <gtest/gtest.h>

#include "ProcessTestSupport.h"
#include "terminal/process/TerminalSession.h"

#include <string>
#include <sys/wait.h>

namespace {

using Gossamvex::LocalProcess;
using Gossamvex::TerminalSession;

// Runs small shell scripts under a TerminalSession that has no view. Session wires the hooks to
// plain fields, start() launches the child, and pumpUntil() runs the session's scheduled tasks on
// the test thread until the end is reported. Only then do the tests compare the screen rows, the
// bytes seen by the hooks and the exit status.
std::string bytesText(std::span<const uint8_t> bytes)
{
    return std::string(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

// The hooks capture `this`, so a Session must stay at the address where it was constructed.
struct Session {
    processtest::PumpScheduler *scheduler = nullptr;
    std::unique_ptr<TerminalSession> session;
    std::string output;
    std::string input;
    int ends = 0;
    std::optional<int32_t> status;

    Session()
    {
        auto owned = std::make_unique<processtest::PumpScheduler>();
        // Taken before the move below: the session then owns the scheduler, and this pointer is
        // valid only as long as it does.
        scheduler = owned.get();
        Gossamvex::TerminalOptions options;
        options.cols = 70;
        options.rows = 20;
        session = std::make_unique<TerminalSession>(std::move(owned), options);
        session->onOutput = [this](std::span<const uint8_t> bytes) { output += bytesText(bytes); };
        session->onInput = [this](std::span<const uint8_t> bytes) { input += bytesText(bytes); };
        session->onProcessTerminated = [this](std::optional<int32_t> code) {
            ++ends;
            status = code;
        };
    }
    void start(std::vector<std::string> args)
    {
        LocalProcess::Launch l;
        l.executable = "/bin/sh";
        l.args = std::move(args);
        l.initialWindowSize = session->getWindowSize();
        session->process().startProcess(l);
    }
    bool pumpUntil(const std::function<bool()> &condition)
    {
        return scheduler->pumpUntil(condition, std::chrono::seconds(10));
    }
};

TEST(TerminalSessionDetached, OutputLandsOnTheScreenAndTheHookSeesIt)
{
    Session s;
    s.start({"-c", "printf 'first\\nsecond\\n'"});
    ASSERT_TRUE(s.pumpUntil([&] { return s.ends == 1; }));
    EXPECT_EQ(processtest::screenRow(s.session->terminal(), 0), "first");
    EXPECT_EQ(processtest::screenRow(s.session->terminal(), 1), "second");
    EXPECT_NE(s.output.find("second"), std::string::npos) << s.output;
    ASSERT_TRUE(s.status.has_value());
    // The code is a raw wait status, so it has to be decoded before comparing with 0.
    EXPECT_TRUE(WIFEXITED(*s.status) && WEXITSTATUS(*s.status) == 0);
}

TEST(TerminalSessionDetached, TheChildIsToldTheTerminalsSize)
{
    Session s;
    s.start({"-c", "stty size"});
    ASSERT_TRUE(s.pumpUntil([&] { return s.ends == 1; }));
    // stty prints rows before columns, so 70 columns by 20 rows reads "20 70".
    EXPECT_EQ(processtest::screenRow(s.session->terminal(), 0), "20 70");
}

TEST(TerminalSessionDetached, RepliesOfTheTerminalReachTheChildThroughTheInputHook)
{
    Session s;
    // The program asks where the cursor is and prints the answer it reads back.
    s.start({"-c",
             "stty raw -echo; printf 'ab\\033[6n'; reply=$(dd bs=1 count=6 2>/dev/null); stty sane;"
             " printf '\\ngot:%s\\n' \"$(printf %s \"$reply\" | tr -d '\\033')\""});
    ASSERT_TRUE(s.pumpUntil([&] { return s.ends == 1; }));
    // After "ab" the cursor is at row 1, column 3, counted from 1. The reply is ESC [ 1 ; 3 R,
    // exactly the six bytes dd waits for; a position with more digits would need a larger count.
    EXPECT_EQ(s.input, "\033[1;3R");
    // The script strips ESC with tr, so the terminal prints the reply as text instead of parsing
    // it as a sequence.
    EXPECT_EQ(processtest::screenRow(s.session->terminal(), 1), "got:[1;3R");
}

TEST(TerminalSessionDetached, InputSentThroughTheSessionIsSeenAndRead)
{
    Session s;
    s.start({"-c", "read line; echo \"read:$line\""});
    const std::string typed = "hello\r";
    s.session->sendInput(std::span(reinterpret_cast<const uint8_t *>(typed.data()), typed.size()));
    ASSERT_TRUE(s.pumpUntil([&] { return s.ends == 1; }));
    // The hook gets the carriage return as sent; the pty's line discipline turns it into the
    // newline that ends `read`.
    EXPECT_EQ(s.input, typed);
    // The prefix matters, since the pty's echo can put a bare "hello" in the output too.
    EXPECT_NE(s.output.find("read:hello"), std::string::npos) << s.output;
}

} // namespace
