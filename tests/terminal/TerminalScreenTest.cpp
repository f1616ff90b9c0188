// Byte sequences and the screen and cursor they leave.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include "TerminalHarness.h"

using namespace Gossamvex;
using namespace Gossamvex::test;

namespace {

// The name rows is taken by the screen height, hence rows_ for the expected text. The cursor
// counts from zero, and x may equal cols when a full line is waiting to wrap.
struct ScreenCase {
    const char *name;
    int cols, rows;
    std::string setup;
    std::string input;
    std::vector<std::string> rows_; // expected text of the first rows (others not checked)
    int x, y;
};

class ScreenTable : public ::testing::TestWithParam<ScreenCase> {};

// Setup and input go to the same terminal with nothing reset between them, so the cursor, margins
// and modes left by the setup are the starting point of the command under test.
TEST_P(ScreenTable, LeavesScreenAndCursor)
{
    const auto &c = GetParam();
    Harness h(c.cols, c.rows);
    h.feed(c.setup);
    h.feed(c.input);
    // Cases with an empty list check only the cursor. An expected "" matches a row whose cells are
    // all empty, while trailing spaces in an expected row stand for cells that still count as
    // content.
    for (size_t r = 0; r < c.rows_.size(); ++r)
        EXPECT_EQ(h.row(int(r)), c.rows_[r]) << "row " << r;
    EXPECT_EQ(h.x(), c.x);
    EXPECT_EQ(h.y(), c.y);
}

const std::string abcdefgh = "abcdefgh";

// Parameters count from one, results from zero. Column 18 is index 17, so one back-tab lands on
// 16. With the left margin at column 11 and origin mode on, column 5 becomes 10 + 4 = 14. With the
// region 3 to 5, row 9 becomes 2 + 8 = 10; CUP stops it at the region's end, 4, and HVP at the
// screen's, 9. In deccraOverlap the source must be read before it is overwritten: copying row by
// row from the top would leave "gdab" in the third row instead of "gdef".
INSTANTIATE_TEST_SUITE_P(
    Commands, ScreenTable,
    ::testing::Values(
        // printing and wrapping
        ScreenCase{"plain", 10, 3, "", "hello", {"hello"}, 5, 0},
        ScreenCase{"pendingWrap", 5, 3, "", "abcde", {"abcde", ""}, 5, 0},
        ScreenCase{"autowrap", 5, 3, "", "abcdefg", {"abcde", "fg"}, 2, 1},
        ScreenCase{"noWrapOverwritesLast", 5, 3, csi("?7l"), "abcdefg", {"abcdg"}, 5, 0},
        ScreenCase{"crlf", 10, 3, "", "ab\r\ncd", {"ab", "cd"}, 2, 1},
        ScreenCase{"lfKeepsColumn", 10, 3, "", "ab\ncd", {"ab", "  cd"}, 4, 1},
        ScreenCase{"fullLineThenLfAtBottomScrolls", 4, 2, "", "1\r\nabcd\n", {"abcd", ""}, 3, 1},
        ScreenCase{"lineFeedMode", 10, 3, csi("20h"), "ab\ncd", {"ab", "cd"}, 2, 1},
        ScreenCase{"backspace", 10, 2, "", "abc\b\bX", {"aXc"}, 2, 0},
        ScreenCase{"tab", 20, 2, "", "a\tb", {"a       b"}, 9, 0}, ScreenCase{"cht", 80, 2, "", csi("5I"), {""}, 40, 0},
        ScreenCase{"chtStopsAtLastColumn", 80, 2, "", csi("20I"), {""}, 79, 0},
        ScreenCase{"cbtFromColumnZero", 80, 2, "", csi("Z"), {""}, 0, 0},
        ScreenCase{"cbtFrom17", 80, 2, csi("18G"), csi("Z"), {""}, 16, 0},
        ScreenCase{"cbtThreeFrom17", 80, 2, csi("18G"), csi("3Z"), {""}, 0, 0},
        ScreenCase{"rep", 10, 2, "", "a" + csi("3b"), {"aaaa"}, 4, 0},
        // Nothing printed yet: there is no character to repeat.
        ScreenCase{"repAtColumnZero", 10, 2, "", csi("3b") + "x", {"x"}, 1, 0},
        // cursor movement
        ScreenCase{"cupDefaults", 10, 5, "xx", csi("H"), {"xx"}, 0, 0},
        ScreenCase{"cupRowOnly", 10, 6, "", csi("5H"), {}, 0, 4},
        ScreenCase{"cupClamped", 10, 5, "", csi("99;99H"), {}, 9, 4},
        ScreenCase{"cuuStopsAtTopMargin", 10, 10, csi("3;8r") + csi("4H"), csi("5A"), {}, 0, 2},
        ScreenCase{"cuuAboveMargin", 10, 10, csi("3;8r") + csi("2H"), csi("5A"), {}, 0, 0},
        ScreenCase{"cudFromPendingWrap", 5, 3, "abcde", csi("B"), {}, 4, 1},
        ScreenCase{"cuuEndsPendingWrap", 5, 3, "\r\nabcde", csi("A"), {}, 4, 0},
        ScreenCase{"cnl", 10, 10, csi("2;3H"), csi("3E"), {}, 0, 4},
        ScreenCase{"cufZeroMovesOne", 10, 2, "", csi("0C"), {}, 1, 0},
        ScreenCase{"cufStopsAtLast", 10, 2, "", csi("500C"), {}, 9, 0},
        ScreenCase{"chaOriginMargins", 80, 2, csi("?6h") + csi("?69h") + csi("11;21s"), csi("5G"), {}, 14, 0},
        ScreenCase{"chaClamped", 80, 2, csi("?6h") + csi("?69h") + csi("11;21s"), csi("80G"), {}, 79, 0},
        ScreenCase{"vpaHpa", 10, 5, "", csi("3d") + csi("4`"), {}, 3, 2},
        ScreenCase{"hvpIgnoresRegion", 10, 10, csi("3;5r") + csi("?6h"), csi("9;1f"), {}, 0, 9},
        ScreenCase{"originCup", 10, 10, csi("3;5r") + csi("?6h"), csi("9;1H"), {}, 0, 4},
        // editing
        ScreenCase{"ich", 10, 2, abcdefgh + csi("6G"), csi("3@"), {"abcde   fg"}, 5, 0},
        ScreenCase{"dch", 10, 2, abcdefgh + csi("2G"), csi("2P"), {"adefgh"}, 1, 0},
        ScreenCase{"dchMargins",
                   30,
                   2,
                   std::string(30, 'x') + csi("?69h") + csi("11;21s") + csi("16G"),
                   csi("100P"),
                   {"xxxxxxxxxxxxxxx      xxxxxxxxx"},
                   15,
                   0},
        ScreenCase{"ech", 10, 2, abcdefgh + csi("3G"), csi("2X"), {"ab  efgh"}, 2, 0},
        ScreenCase{"elRight", 10, 2, abcdefgh + csi("4G"), csi("K"), {"abc"}, 3, 0},
        ScreenCase{"elLeft", 10, 2, abcdefgh + csi("5G"), csi("1K"), {"     fgh"}, 4, 0},
        ScreenCase{"elAll", 10, 2, abcdefgh, csi("2K"), {""}, 8, 0},
        ScreenCase{"elInPendingWrapErasesLastCell", 5, 2, "abcde", csi("K"), {"abcd"}, 5, 0},
        ScreenCase{"echInPendingWrapErasesLastCell", 5, 2, "abcde", csi("X"), {"abcd"}, 5, 0},
        ScreenCase{"edBelow", 5, 3, "aaaaabbbbbccc" + csi("2;3H"), csi("J"), {"aaaaa", "bb", ""}, 2, 1},
        ScreenCase{"edAbove", 5, 3, "aaaaabbbbbccc" + csi("2;3H"), csi("1J"), {"", "   bb", "ccc"}, 2, 1},
        ScreenCase{"edPrivateSameAsEd", 5, 3, "aaaaabbbbbccc" + csi("2;3H"), csi("?1J"), {"", "   bb", "ccc"}, 2, 1},
        ScreenCase{"il", 5, 4, "a\r\nb\r\nc\r\nd" + csi("2H"), csi("L"), {"a", "", "b", "c"}, 0, 1},
        ScreenCase{"ilOutsideRegion",
                   5,
                   4,
                   "a\r\nb\r\nc\r\nd" + csi("2;3r") + csi("4H"),
                   csi("L"),
                   {"a", "b", "c", "d"},
                   0,
                   3},
        ScreenCase{"dl", 5, 4, "a\r\nb\r\nc\r\nd" + csi("2H"), csi("2M"), {"a", "d", "", ""}, 0, 1},
        ScreenCase{"su", 5, 4, "a\r\nb\r\nc\r\nd", csi("2S"), {"c", "d", "", ""}, 1, 3},
        ScreenCase{"sd", 5, 4, "a\r\nb\r\nc\r\nd", csi("T"), {"", "a", "b", "c"}, 1, 3},
        ScreenCase{
            "sdHundredBlanksRegion", 5, 4, "a\r\nb\r\nc\r\nd" + csi("2;3r"), csi("100T"), {"a", "", "", "d"}, 0, 0},
        ScreenCase{"ri", 5, 3, "a\r\nb\r\nc" + csi("H"), esc("M"), {"", "a", "b"}, 0, 0},
        ScreenCase{"riInRegionMiddle", 5, 3, "a\r\nb\r\nc" + csi("3H"), esc("M"), {"a", "b", "c"}, 0, 1},
        ScreenCase{"decic", 10, 2, abcdefgh + csi("6G"), csi("2'}"), {"abcde  fgh"}, 5, 0},
        ScreenCase{"decdc", 10, 2, abcdefgh + csi("4G"), csi("2'~"), {"abcfgh    "}, 3, 0},
        ScreenCase{"decfra", 10, 4, "", csi("65;2;2;3;4$x"), {"", " AAA", " AAA", ""}, 0, 0},
        ScreenCase{"deceraZeroEdges", 10, 2, abcdefgh, csi("1;1;0;0$z"), {"abcdefgh"}, 8, 0},
        ScreenCase{"decera", 10, 2, abcdefgh, csi("1;2;1;3$z"), {"a  defgh"}, 8, 0},
        ScreenCase{"decsera", 10, 2, abcdefgh, csi("1;2;1;3${"), {"a  defgh"}, 8, 0},
        ScreenCase{"deccra", 10, 4, "ab\r\ncd", csi("1;1;2;2;1;3;4;1$v"), {"ab", "cd", "   ab", "   cd"}, 2, 1},
        ScreenCase{"deccraOverlap", 5, 4, "abc\r\ndef\r\nghi", csi("1;1;3;3;1;2;2;1$v"), {"abc", "dabc", "gdef"}, 3, 2},
        ScreenCase{"deccraWrongPage", 10, 4, "ab", csi("1;1;1;2;2;3;1;1$v"), {"ab", "", ""}, 2, 0},
        ScreenCase{"decaln", 3, 2, "", esc("#8"), {"EEE", "EEE"}, 0, 0},
        ScreenCase{"decstbmHomes", 10, 10, "x", csi("5;10r"), {}, 0, 0},
        ScreenCase{"decstbmOriginHomesToRegion", 10, 10, csi("?6h"), csi("5;10r"), {}, 0, 4},
        ScreenCase{"decbiInsertsAtLeftMargin", 5, 2, "abcd" + csi("1G"), esc("6"), {" abcd"}, 0, 0},
        ScreenCase{"decfiDeletesAtRight", 5, 2, "abcde" + csi("5G"), esc("9"), {"bcde "}, 4, 0},
        ScreenCase{"decscRestores", 10, 5, csi("2;3H") + esc("7") + csi("5;5H"), esc("8"), {}, 2, 1},
        ScreenCase{"restoreWithoutSaveKeepsRow", 10, 5, csi("3;4H"), esc("8"), {}, 0, 2},
        ScreenCase{"decslrmScroll",
                   6,
                   3,
                   "abcdef\r\nghijkl\r\nmnopqr" + csi("?69h") + csi("2;3s") + csi("3;2H"),
                   "\n",
                   {"ahidef", "gnojkl", "m  pqr"},
                   1,
                   2},
        ScreenCase{"decGraphics", 5, 2, esc("(0"), "qx_", {"─│_"}, 3, 0},
        ScreenCase{"siSoShift", 5, 2, esc(")0"), "q\x0eq\x0fq", {"q─q"}, 3, 0},
        ScreenCase{"unknownDesignatorKeepsG0", 5, 2, esc("(0") + esc("(1"), "q", {"─"}, 1, 0}),
    bramblet::test::caseName);

// Four lines on three rows push exactly one out, so yBase becomes 1, and yDisp follows it because
// nobody has scrolled back.
TEST(TerminalScreen, LineFeedAtBottomScrollsIntoScrollback)
{
    Harness h(10, 3);
    h.feed("1\r\n2\r\n3\r\n4");
    EXPECT_EQ(h.screen(), "2|3|4|");
    EXPECT_EQ(h.b().yBase(), 1);
    EXPECT_EQ(h.b().yDisp(), 1);
    EXPECT_EQ(h.t.getText({0, 0}, {0, 1}), "1\n");
}

// The recycled oldest line becomes the blank bottom line in the erase colour, as a new line does while the
// scroll-back still fills (see ScrollWithRoomTakesCurrentBackground).
TEST(TerminalScreen, FullScrollbackRecyclesWithEraseBackground)
{
    // Two lines of scroll-back and three rows hold five lines, so the feed below fills the buffer
    // exactly and the next line feed has to reuse the oldest line.
    Harness h(10, 3, 2);
    h.feed("1\r\n2\r\n3\r\n4\r\n5");
    EXPECT_EQ(h.b().lines().count(), 5);
    int yBase = h.b().yBase();
    // The colour is set before the line feed because the scroll fills the new bottom line with the
    // background current at that moment.
    h.feed(csi("41m") + "\r\n6");
    EXPECT_EQ(h.b().yBase(), yBase);
    // With the buffer full, yBase can't grow any more; linesTop counts the line that was dropped
    // instead.
    EXPECT_EQ(h.b().linesTop, 1);
    EXPECT_EQ(h.screen(), "4|5|6|");
    // Only column 0 of this row was printed on, so column 5 shows the colour given by the scroll
    // and not by the text.
    EXPECT_EQ(h.cell(5, 2).attribute.bg, Attribute::Color::ansi256(1));
}

TEST(TerminalScreen, ScrollWithRoomTakesCurrentBackground)
{
    Harness h(10, 2, 10);
    // The first line feed just moves down to the second row; the second one scrolls and creates
    // the bottom line that is checked.
    h.feed(csi("41m") + "\r\n\r\n");
    EXPECT_EQ(h.cell(5, 1).attribute.bg, Attribute::Color::ansi256(1));
}

TEST(TerminalScreen, UserScrolledBackKeepsViewOnSameText)
{
    Harness h(10, 2, 2);
    // Fills the buffer, two rows and two lines of scroll-back, so that the line fed after
    // scrolling back recycles the oldest one.
    h.feed("1\r\n2\r\n3\r\n4");
    h.t.scrollTo(0);
    EXPECT_TRUE(h.in().userScrolling());
    h.feed("\r\n5");
    // While the user is scrolled back, output must not pull the view down to the new bottom. The
    // view was already at the oldest line, so it stays at 0.
    EXPECT_EQ(h.b().yDisp(), 0);
    // Returning to yBase ends user scrolling, after which the view follows output again. The
    // negative target below is clamped to the oldest line.
    h.t.scrollTo(h.b().yBase());
    EXPECT_FALSE(h.in().userScrolling());
    h.t.scrollTo(-5);
    EXPECT_EQ(h.b().yDisp(), 0);
}

// Setting the region homes the cursor, so it is moved to row 3, the bottom margin, for the line
// feed to scroll. Line "b" leaves the region and is lost: the region starts below the top row, so
// yBase stays 0.
TEST(TerminalScreen, RegionBelowTopMarginDoesNotFeedScrollback)
{
    Harness h(5, 4);
    h.feed("a\r\nb\r\nc\r\nd" + csi("2;3r") + csi("3H") + "\nX");
    EXPECT_EQ(h.screen(), "a|c|X|d|");
    EXPECT_EQ(h.b().yBase(), 0);
}

// Here the region starts at the top row, so "a" does go to the scroll-back and yBase grows by one.
// Row 4 lies outside the region and must keep its "S" although the buffer has moved on beneath it.
TEST(TerminalScreen, StatusLineBelowRegionStays)
{
    Harness h(5, 4);
    h.feed("a\r\nb\r\nc\r\nS" + csi("1;3r") + csi("3H") + "\nX");
    EXPECT_EQ(h.screen(), "b|c|X|S|");
    EXPECT_EQ(h.b().yBase(), 1);
}

TEST(TerminalScreen, EraseScrollbackKeepsScreen)
{
    Harness h(10, 3);
    // Every number ends in a line feed, so the cursor finishes on an empty row and the screen
    // holds 28, 29 and a blank. The default scroll-back of 500 keeps all earlier lines until the
    // erase.
    for (int i = 0; i < 30; ++i)
        h.feed(std::to_string(i) + "\r\n");
    h.feed(csi("3J"));
    EXPECT_EQ(h.b().lines().count(), 3);
    EXPECT_EQ(h.b().yBase(), 0);
    EXPECT_EQ(h.b().yDisp(), 0);
    EXPECT_EQ(h.screen(), "28|29||");
}

// The text wraps after "abcde", which marks row 1 as a continuation. Erasing up to and including
// the last column clears the whole of row 0, so row 1 no longer continues anything.
TEST(TerminalScreen, EraseAboveInLastColumnUnwrapsNextLine)
{
    Harness h(5, 3);
    h.feed("abcdefg" + csi("1;5H") + csi("1J"));
    EXPECT_FALSE(h.line(1).isWrapped);
}

TEST(TerminalScreen, TabStopsClearAndSet)
{
    Harness h(40, 2);
    // Column 9 is index 8, the first default stop after column 0. With it cleared, a tab from the
    // line start runs on to 16.
    h.feed(csi("9G") + csi("g") + "\r\t");
    EXPECT_EQ(h.x(), 16);
    // With no stops left, a tab goes to the last column, 39, and does not wrap.
    h.feed(csi("3g") + "\r\t");
    EXPECT_EQ(h.x(), 39);
    // Sets a stop at the cursor, index 5, which then is the only one.
    h.feed(csi("6G") + esc("H") + "\r\t");
    EXPECT_EQ(h.x(), 5);
}

// A backspace at the home position has no line above to go to, so in this mode it continues at the
// bottom right corner, 9, 4 on a 10 by 5 screen.
TEST(TerminalScreen, ReverseWraparoundBackspaceFromTop)
{
    Harness h(10, 5);
    h.feed(csi("?45h") + csi("H") + "\b");
    EXPECT_EQ(h.x(), 9);
    EXPECT_EQ(h.y(), 4);
}

// The carriage return puts the cursor back on "a", so "X" shifts the text right in insert mode.
// After the soft reset "Y" replaces "X" instead of shifting it, and "abc" shows that the reset
// leaves the screen text in place.
TEST(TerminalScreen, InsertModeShiftsAndSoftResetStopsIt)
{
    Harness h(10, 2);
    h.feed("abc\r" + csi("4h") + "X");
    EXPECT_EQ(h.row(0), "Xabc");
    h.feed(csi("!p") + "\rY");
    EXPECT_EQ(h.row(0), "Yabc");
}

} // namespace
