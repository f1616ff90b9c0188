// The headless terminal with real programs on real pseudo-terminals: the screen they leave behind.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "ProcessTestSupport.h"
#include "terminal/process/HeadlessTerminal.h"

namespace {

using Gossamvex::HeadlessTerminal;
using Gossamvex::LocalProcess;

// Runs one program in an 80 by 25 headless terminal and notes its end. The scheduler is declared
// before the terminal that is given its address, so it is also destroyed after it.
struct Headless {
    processtest::PumpScheduler scheduler;
    // The outer optional is empty until the program ends; the inner one is empty when it ended
    // without a known wait status.
    std::optional<std::optional<int32_t>> ended;
    HeadlessTerminal h;
    Headless()
        : h(&scheduler, options(), [this](std::optional<int32_t> code) { ended = code; })
    {}
    static Gossamvex::TerminalOptions options()
    {
        Gossamvex::TerminalOptions o;
        o.cols = 80;
        o.rows = 25;
        return o;
    }
    void start(std::string program, std::vector<std::string> args)
    {
        LocalProcess::Launch l;
        l.executable = std::move(program);
        l.args = std::move(args);
        h.process().startProcess(l);
    }
    bool waitEnd()
    {
        return scheduler.pumpUntil([this] { return ended.has_value(); }, std::chrono::seconds(10));
    }
};

TEST(HeadlessTerminal, PrintfWithColoursLeavesItsTextAndColours)
{
    Headless t;
    // The doubled backslashes reach printf as they are, and printf itself turns them into escapes.
    // SGR 31 selects palette colour 1, and the OSC 7 sequence at the end must leave no text on the
    // screen.
    t.start("/usr/bin/printf", {"\\033[31mred\\033[0m plain\\n\\033]7;file://host/tmp/place\\033\\\\"});
    ASSERT_TRUE(t.waitEnd());
    ASSERT_TRUE(t.ended->has_value());
    EXPECT_TRUE(WIFEXITED(**t.ended) && WEXITSTATUS(**t.ended) == 0);
    EXPECT_EQ(processtest::screenRow(t.h.terminal(), 0), "red plain");
    auto red = t.h.terminal().getCharData(0, 0);
    ASSERT_TRUE(red.has_value());
    EXPECT_EQ(red->attribute.fg, Gossamvex::Attribute::Color::ansi256(1));
    // Column 4 is the "p" of "plain", after the reset.
    EXPECT_EQ(t.h.terminal().getCharData(4, 0)->attribute.fg, Gossamvex::Attribute::Color::defaultColor);
}

TEST(HeadlessTerminal, WindowSizeIsTheTerminalsWithSixteenPixelCells)
{
    Headless t;
    winsize ws = t.h.getWindowSize();
    EXPECT_EQ(ws.ws_row, 25);
    EXPECT_EQ(ws.ws_col, 80);
    // For 80 columns and 25 rows, 16 is the size of one cell, not of the whole window.
    EXPECT_EQ(ws.ws_xpixel, 16);
    EXPECT_EQ(ws.ws_ypixel, 16);
}

TEST(HeadlessTerminal, SixelFromAProgramLandsInImages)
{
    Headless t;
    // The sixel data defines colour 0 as full red, then repeats "~" three times. That character
    // sets all six dots of a column, hence an image 3 wide and 6 high.
    t.start("/usr/bin/printf", {"\\033Pq#0;2;100;0;0#0!3~\\033\\\\"});
    ASSERT_TRUE(t.waitEnd());
    ASSERT_EQ(t.h.images().size(), 1u);
    EXPECT_EQ(t.h.images()[0].width, 3);
    EXPECT_EQ(t.h.images()[0].height, 6);
}

TEST(HeadlessTerminal, VimTypesALineAndQuits)
{
    const char *vim = nullptr;
    for (const char *p : {"/usr/bin/vim", "/usr/bin/vim.tiny"})
        if (std::filesystem::exists(p)) {
            vim = p;
            break;
        }
    if (!vim)
        GTEST_SKIP() << "vim is not installed (scripts/setup installs vim-tiny)";
    Headless t;
    // The process id keeps concurrent runs apart.
    auto file = std::filesystem::temp_directory_path() / ("headless-vim-" + std::to_string(getpid()) + ".txt");
    std::filesystem::remove(file);
    // With -u NONE no personal vimrc is read, so the screen does not depend on the user's
    // settings.
    t.start(vim, {"-u", "NONE", "-N", file.string()});
    auto &term = t.h.terminal();
    // vim draws its screen: the last row names the new file.
    ASSERT_TRUE(t.scheduler.pumpUntil(
        [&] { return processtest::screenRow(term, 24).find("headless-vim") != std::string::npos; },
        std::chrono::seconds(10)));
    // The closing Escape leaves insert mode; without it the later ":wq" would be typed into the
    // text.
    std::string keys = "ihello from vim\x1b";
    t.h.process().send(std::span(reinterpret_cast<const uint8_t *>(keys.data()), keys.size()));
    ASSERT_TRUE(t.scheduler.pumpUntil([&] { return processtest::screenRow(term, 0) == "hello from vim"; },
                                      std::chrono::seconds(10)));
    // A tilde marks a row past the end of the buffer, so the file holds a single line.
    EXPECT_EQ(processtest::screenRow(term, 1).substr(0, 1), "~");
    std::string quit = ":wq\r";
    t.h.process().send(std::span(reinterpret_cast<const uint8_t *>(quit.data()), quit.size()));
    ASSERT_TRUE(t.waitEnd());
    EXPECT_TRUE(WIFEXITED(**t.ended) && WEXITSTATUS(**t.ended) == 0);
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "hello from vim");
    std::filesystem::remove(file);
}

} // namespace
