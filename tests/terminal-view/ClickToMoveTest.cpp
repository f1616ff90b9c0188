// Click to move the cursor on a shell prompt: how many arrows a click needs, that they go out as
// one write, that the move follows the program's cursor step by step and stops when it should; and
// the same with a real bash on a real pseudo-terminal, on one row and across a wrapped line.

#include "InputTestSupport.h"
#include "terminal/view/CursorMover.h"

#include <gtest/gtest.h>

#include <deque>

namespace Gossamvex {
namespace {

// A terminal and a mover whose timed polls run only when the test lets time pass.
struct Moving {
    explicit Moving(int cols = 40, int rows = 6)
        : core(cols, rows, 100)
    {}
    test::Core core;
    std::vector<QByteArray> writes;
    // When set, the "program" answers arrows by moving its cursor (what a line editor does).
    bool echoArrows = false;
    std::deque<std::function<void()>> due;
    CursorMover mover{*core.terminal,
                      [this](const QByteArray &bytes) {
                          writes.push_back(bytes);
                          if (echoArrows)
                              core.feed(bytes.toStdString().replace(1, 1, "[")); // ESC O x -> ESC [ x
                      },
                      [this](int ms, std::function<void()> fn) {
                          EXPECT_EQ(ms, CursorMover::pollMilliseconds);
                          due.push_back(std::move(fn));
                      }};
    // Runs scheduled polls until none is left; returns how many ran.
    int letTimePass()
    {
        int n = 0;
        while (!due.empty()) {
            auto fn = std::move(due.front());
            due.pop_front();
            fn();
            ++n;
        }
        return n;
    }
    int cursorCol() const { return core.terminal->getCursorLocation().first; }
    int cursorRow() const { return core.yBase() + core.terminal->getCursorLocation().second; }
};

struct MoveCase {
    const char *name;
    const char *output; // leaves the cursor where the shell has it
    int col;
    int row;
    QByteArray firstWrite; // empty: nothing is sent
};

const MoveCase moveCases[] = {
    {"leftOnTheLine", "$ ls", 2, 0, "\x1b[D\x1b[D"},
    {"rightStopsAtTheTextEnd", "$ ls\x1b[3G", 10, 0, "\x1b[C\x1b[C"},
    {"beyondTheEndWhereTheCursorIs", "$ ls", 10, 0, ""},
    {"onTheCursor", "$ ls", 4, 0, ""},
    {"applicationCursor", "\x1b[?1h$ ls", 2, 0, "\x1bOD\x1bOD"},
    {"wideCharacterIsOneKey", "$ \xe4\xb8\x96x", 2, 0, "\x1b[D\x1b[D"},
    {"rightHalfOfWideCharacter", "$ \xe4\xb8\x96x\x1b[3G", 5, 0, "\x1b[C\x1b[C"},
    {"dimSuggestionNotEntered", "$ ls\x1b[2m -la\x1b[22m\x1b[5G", 7, 0, ""},
    {"dimSuggestionNotLeftDownward", "$ ls\x1b[2m -la\x1b[22m\x1b[5G\r\n x\x1b[1;5H", 1, 1, ""},
    {"downToAContinuedRow", "$ ls\r\n more\x1b[1;5H", 3, 1, "\x1b[C"},
    {"downToAnUnrelatedRow", "$ ls\r\nother\x1b[1;5H", 3, 1, ""},
    // The cursor at column 5 of the continuation: one left arrow per character before it, and one more.
    {"upFromAWrappedRow", "$ 0123456789012345678901234567890123456789abc", 5, 0,
     "\x1b[D\x1b[D\x1b[D\x1b[D\x1b[D\x1b[D"},
    {"blankCursorLine", "\r\n", 3, 0, ""},
    {"rowOutsideTheBuffer", "$ ls", 2, 500, ""},
    {"mouseReportingOn", "\x1b[?1000h$ ls", 2, 0, ""},
    {"alternateScreen", "\x1b[?1049h$ ls", 2, 0, ""},
    {"hiddenCursor", "\x1b[?25l$ ls", 2, 0, ""},
};

class ClickToMove : public ::testing::TestWithParam<MoveCase> {};

TEST_P(ClickToMove, FirstBatchIsOneWrite)
{
    const MoveCase &c = GetParam();
    Moving m;
    m.core.feed(c.output);
    m.mover.moveCursor(Position{c.col, c.row});
    if (c.firstWrite.isEmpty()) {
        EXPECT_TRUE(m.writes.empty()) << test::visible(m.writes.empty() ? QByteArray() : m.writes[0]);
        EXPECT_TRUE(m.due.empty()) << "no poll without a write";
    } else {
        ASSERT_EQ(m.writes.size(), 1u);
        EXPECT_EQ(test::visible(m.writes[0]), test::visible(c.firstWrite));
    }
}

INSTANTIATE_TEST_SUITE_P(Cursor, ClickToMove, ::testing::ValuesIn(moveCases), bramblet::test::caseName);

TEST(ClickToMoveSteps, FollowsTheProgramsCursorToTheTarget)
{
    Moving m;
    m.core.feed("$ echo hello world");
    // A slow line editor: one column per write, however many arrows came.
    std::vector<QByteArray> writes;
    std::deque<std::function<void()>> due;
    CursorMover slow(
        *m.core.terminal,
        [&](const QByteArray &bytes) {
            writes.push_back(bytes);
            m.core.feed(bytes.left(3).toStdString());
        },
        [&](int, std::function<void()> fn) { due.push_back(std::move(fn)); });
    slow.moveCursor(Position{14, 0});
    while (!due.empty()) {
        auto fn = std::move(due.front());
        due.pop_front();
        fn();
    }
    EXPECT_EQ(m.cursorCol(), 14);
    ASSERT_EQ(writes.size(), 4u) << "each step is computed from where the cursor then stands";
    EXPECT_EQ(writes[0], QByteArray("\x1b[D").repeated(4));
    EXPECT_EQ(writes[3], QByteArray("\x1b[D"));
}

TEST(ClickToMoveSteps, StopsAfterThirtyTwoBatches)
{
    Moving m;
    m.echoArrows = true;
    // Below a row that is continued: every step sends one right arrow, and this program just keeps
    // moving right along the first row, so only the step limit ends it.
    m.core.feed("$ ls\r\n more\x1b[1;5H");
    m.mover.moveCursor(Position{3, 1});
    m.letTimePass();
    EXPECT_EQ(m.writes.size(), size_t(CursorMover::maxSteps));
    EXPECT_EQ(m.cursorCol(), 4 + CursorMover::maxSteps);
}

TEST(ClickToMoveSteps, StallingProgramEndsTheMoveAfterFifteenPolls)
{
    Moving m;
    m.core.feed("$ ls");
    m.mover.moveCursor(Position{2, 0});
    EXPECT_EQ(m.letTimePass(), CursorMover::maxPolls);
    EXPECT_EQ(m.writes.size(), 1u);
}

TEST(ClickToMoveSteps, NewPressStopsARunningMove)
{
    Moving m;
    m.core.feed("$ ls -la /tmp");
    m.mover.moveCursor(Position{2, 0});
    ASSERT_EQ(m.writes.size(), 1u);
    // The program moves one column, the next step would send more, but a press came first.
    m.core.feed("\x1b[D");
    m.mover.advanceGeneration();
    m.letTimePass();
    EXPECT_EQ(m.writes.size(), 1u);
}

TEST(ClickToMoveSteps, MoverGoneStopsThePolls)
{
    std::deque<std::function<void()>> due;
    test::Core core;
    core.feed("$ ls");
    {
        CursorMover mover(
            *core.terminal, [](const QByteArray &) {}, [&](int, std::function<void()> fn) { due.push_back(fn); });
        mover.moveCursor(Position{2, 0});
    }
    ASSERT_EQ(due.size(), 1u);
    due.front()(); // the poll after the mover is gone does nothing
    EXPECT_EQ(due.size(), 1u);
}

TEST(ClickToMoveParts, TextEndSuggestionStartAndCharacters)
{
    Moving m;
    m.core.feed("abc   \xe4\xb8\x96\r\n\r\n$ ls\x1b[2m -la\x1b[22m");
    const Buffer &b = m.core.terminal->displayBuffer();
    auto line = [&](int r) -> const BufferLine & { return const_cast<Buffer &>(b).lines()[r]; };
    EXPECT_EQ(m.mover.textEnd(line(0)), 8) << "a wide character at column 6 ends at 8";
    EXPECT_EQ(m.mover.textEnd(line(1)), 0);
    EXPECT_EQ(m.mover.suggestionStart(line(2), 4), 4) << "dim text starts one after: the column itself";
    EXPECT_EQ(m.mover.suggestionStart(line(2), 5), 5) << "dim text starts right there";
    EXPECT_EQ(m.mover.suggestionStart(line(2), 2), 5);
    EXPECT_EQ(m.mover.suggestionStart(line(0), 0), std::nullopt);
    EXPECT_EQ(m.mover.characters(line(0), 0, 8), 7) << "the wide character's right half is no key";
    EXPECT_EQ(m.mover.characters(line(0), 5, 2), 0);
}

// A real bash: the clicked cell is where its line editor's cursor ends up.
class ClickToMoveInBash : public ::testing::Test {
protected:
    void SetUp() override
    {
        shell.start("/bin/bash", {"--norc", "--noprofile", "-i"});
        ASSERT_TRUE(bramblet::test::waitUntil([&] { return shell.row(0) == "$"; })) << shell.screen();
    }
    Position cursor()
    {
        const auto [x, y] = shell.terminal().getCursorLocation();
        return Position{x, shell.terminal().displayBuffer().yBase() + y};
    }
    test::Shell shell{20, 6};
    CursorMover mover{shell.terminal(), [this](const QByteArray &b) { shell.send(b); }};
};

TEST_F(ClickToMoveInBash, OnTheSameRow)
{
    shell.send("echo hello");
    ASSERT_TRUE(bramblet::test::waitUntil([&] { return cursor() == Position{12, 0}; })) << shell.screen();
    mover.moveCursor(Position{7, 0});
    ASSERT_TRUE(bramblet::test::waitUntil([&] { return cursor() == Position{7, 0}; })) << shell.screen();
    // Typing now inserts at the clicked cell.
    shell.send("X");
    ASSERT_TRUE(bramblet::test::waitUntil([&] { return shell.row(0) == "$ echo Xhello"; })) << shell.screen();
}

TEST_F(ClickToMoveInBash, AcrossAWrappedLine)
{
    // 30 characters after the prompt wrap onto the second row of a 20-column terminal.
    shell.send("echo abcdefghijklmnopqrstuvwxy");
    ASSERT_TRUE(bramblet::test::waitUntil([&] { return cursor() == Position{12, 1}; })) << shell.screen();
    mover.moveCursor(Position{9, 0});
    ASSERT_TRUE(bramblet::test::waitUntil([&] { return cursor() == Position{9, 0}; })) << shell.screen();
    mover.moveCursor(Position{3, 1});
    ASSERT_TRUE(bramblet::test::waitUntil([&] { return cursor() == Position{3, 1}; })) << shell.screen();
}

} // namespace
} // namespace Gossamvex
