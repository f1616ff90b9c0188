// Resizing buffers: rows added and removed, scroll-back trimming, and reflow of wrapped text.
#include "BufferTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace Gossamvex;
using namespace bufferTest;

namespace {

// Checks what a change of columns or rows does to a buffer's lines, cursor and scroll-back. A test
// typically makes a buffer, prints into it, calls resize, then compares line text, wrap flags and
// positions; yBase plus y is the index of the cursor's line. Narrowing splits long rows and marks
// the continuation isWrapped, and widening joins such rows again, so the round-trip tests compare
// logicalText before and after. Random input comes from generators with fixed seeds and is the
// same on each run.
TEST(BufferResize, WiderJoinsWrappedRows)
{
    // yBase 0: the cursor row moves up and a blank row comes in at the bottom.
    auto b = makeBuffer(10, 5, 100);
    // Fifteen letters on ten columns fill row 0 and half of row 1, which leaves "x" on row 2.
    print(*b, "abcdefghijklmno\nx");
    ASSERT_TRUE(b->lines()[1].isWrapped);
    ASSERT_EQ(b->y(), 2);
    b->resize(20, 5);
    EXPECT_EQ(lineText(*b, 0), "abcdefghijklmno");
    EXPECT_EQ(b->lines()[0][15], CharData::Null);
    EXPECT_EQ(lineText(*b, 1), "x");
    EXPECT_EQ(b->y(), 1);
    EXPECT_EQ(b->lines().count(), 5);
    EXPECT_EQ(b->lines()[4].dataSize(), 20);

    // yBase > 0: a scroll-back line comes back into view.
    auto s = makeBuffer(10, 3, 100);
    // This makes five rows on a three-row screen, so two lie in the scroll-back.
    print(*s, "1\n2\nabcdefghijklmno\nx");
    ASSERT_EQ(s->yBase(), 2);
    // Joining leaves four lines. The screen shows the last three, so yBase drops to 1 and the
    // cursor's line is 1 + 2 = 3.
    s->resize(20, 3);
    EXPECT_EQ(s->yBase(), 1);
    EXPECT_EQ(s->yDisp(), 1);
    EXPECT_EQ(s->y(), 2);
    EXPECT_EQ(lineText(*s, s->yBase() + s->y()), "x");
}

TEST(BufferResize, NarrowerSplitsLongRows)
{
    auto b = makeBuffer(20, 5, 100);
    print(*b, "abcdefghijklmno\nx");
    b->setY(1);
    // The 15 letters split into 10 and 5, one row more than before. The screen still has blank
    // rows below the cursor, so the extra row costs a blank one and nothing scrolls.
    b->resize(10, 5);
    EXPECT_EQ(lineText(*b, 0), "abcdefghij");
    EXPECT_EQ(lineText(*b, 1), "klmno");
    EXPECT_TRUE(b->lines()[1].isWrapped);
    EXPECT_EQ(lineText(*b, 2), "x");
    EXPECT_EQ(b->y(), 2) << "cursor above the last row: it moves down, the bottom line goes";
    EXPECT_EQ(b->yBase(), 0);
    EXPECT_EQ(b->lines().count(), 5);

    auto full = makeBuffer(20, 3, 100);
    // All three rows are in use and the cursor is on the last, so the row gained by the split has
    // to push the top line into the scroll-back.
    print(*full, "abcdefghijklmno\nx\ny");
    full->resize(10, 3);
    EXPECT_EQ(full->yBase(), 1);
    EXPECT_EQ(full->yDisp(), 1);
    EXPECT_EQ(logicalText(*full), "abcdefghijklmno\nx\ny");
}

// Rows that belong to the wrapped line holding the cursor are left as they are. With no newline
// printed, the cursor still sits in the text, so widening does not join it and narrowing does not
// split it.
TEST(BufferResize, CursorGroupIsNotReflowed)
{
    auto b = makeBuffer(10, 4, 100);
    print(*b, "abcdefghijklmno");
    b->resize(20, 4);
    EXPECT_EQ(lineText(*b, 0), "abcdefghij");
    EXPECT_EQ(lineText(*b, 1), "klmno");
    auto n = makeBuffer(20, 4, 100);
    print(*n, "abcdefghijklmno");
    // The row is cut at column 10 and "klmno" is not carried to a new row.
    n->resize(10, 4);
    EXPECT_EQ(lineText(*n, 0), "abcdefghij") << "only cut";
    EXPECT_FALSE(n->lines()[1].isWrapped);
}

TEST(BufferResize, WideCharacterAtTheNewEdge)
{
    // Narrowing: the wide character starts the next row; the row is one column shorter.
    auto b = makeBuffer(20, 4, 100);
    // In 20 columns the wide character takes columns 9 and 10, right across the coming edge at 10.
    print(*b,
          "abcdefghi\xE4\xB8\xAD"
          "z\nx");
    b->resize(10, 4);
    EXPECT_EQ(lineText(*b, 0), "abcdefghi");
    // Only half of the character would fit here, so the column is left blank.
    EXPECT_EQ(b->lines()[0][9], CharData::Null);
    EXPECT_EQ(lineText(*b, 1),
              "\xE4\xB8\xAD"
              "z");
    EXPECT_EQ(b->lines()[1][0].width, 2);
    EXPECT_EQ(b->lines()[1][1].width, 0);

    // Widening: the first half would land in the last column; it moves to the next row.
    auto w = makeBuffer(6, 4, 100);
    // Row 1 is exactly full: three letters, two columns for the wide character and one for z.
    print(*w,
          "abcdef"
          "ghi\xE4\xB8\xAD"
          "z\nx");
    ASSERT_EQ(lineText(*w, 1),
              "ghi\xE4\xB8\xAD"
              "z");
    // The nine letters fill columns 0 to 8. The wide character would need 9 and 10, so the joined
    // text still takes two rows.
    w->resize(10, 4);
    EXPECT_EQ(lineText(*w, 0), "abcdefghi");
    EXPECT_EQ(w->lines()[0][9], CharData::Null);
    EXPECT_EQ(w->lines()[1][0].width, 2);
    EXPECT_EQ(w->lines()[1][1].width, 0);
    EXPECT_EQ(lineText(*w, 1),
              "\xE4\xB8\xAD"
              "z");
    EXPECT_TRUE(w->lines()[1].isWrapped);
}

TEST(BufferResize, WideCharactersSurviveNarrowAndWideRoundTrip)
{
    auto b = makeBuffer(30, 5, 200);
    std::string text;
    // Cycles through a three-byte character, a letter and a four-byte one, so the changing widths
    // place the row edge at different points of the pattern.
    for (int i = 0; i < 40; i++)
        text += (i % 3 == 0) ? "\xE4\xB8\xAD" : (i % 3 == 1 ? "a" : "\xF0\x9F\x98\x80");
    print(*b, text + "\nend");
    const std::string before = logicalText(*b);
    // Sizes go up and down without a fresh buffer, so damage from one step would carry into the
    // later ones.
    for (int cols : {7, 11, 5, 29, 30, 13, 30}) {
        b->resize(cols, 5);
        EXPECT_EQ(logicalText(*b), before) << "at " << cols << " columns";
        // The screen is always the last five lines of the buffer.
        EXPECT_EQ(b->lines().count(), b->yBase() + 5);
        EXPECT_EQ(lineText(*b, b->yBase() + b->y()), "end") << cols << " y=" << b->y() << " yBase=" << b->yBase();
    }
}

// A buffer made without a history size is resized without moving text between rows.
TEST(BufferResize, AlternateBufferIsNeverReflowed)
{
    auto alt = makeBuffer(20, 3, std::nullopt);
    print(*alt, "abcdefghijklmno\nx");
    // The lines are not even cut, which is why the full text is still there after the later
    // widening.
    alt->resize(10, 3);
    EXPECT_EQ(alt->lines()[0].dataSize(), 20) << "lines keep their length";
    EXPECT_FALSE(alt->lines()[1].isWrapped);
    // Lines shorter than the new width are extended to it.
    alt->resize(30, 3);
    EXPECT_EQ(alt->lines()[0].dataSize(), 30);
    EXPECT_EQ(lineText(*alt, 0), "abcdefghijklmno");
}

// The first four fields set a case up; yBase, y and count are the values expected after the
// resize.
struct RowsCase {
    const char *name;
    int filledLines; // lines printed, one per row
    int cursorRow;   // -1: leave where printing ended
    int newRows;
    int yBase;
    int y;
    int count;
};

class BufferResizeRows : public testing::TestWithParam<RowsCase> {};

TEST_P(BufferResizeRows, AdjustsScreenAndScrollback)
{
    const auto &p = GetParam();
    auto b = makeBuffer(10, 24, 100);
    for (int i = 0; i < p.filledLines; i++)
        print(*b, (i ? "\n" : "") + std::to_string(i));
    if (p.cursorRow >= 0)
        b->setY(p.cursorRow);
    // Taken after setY, since a case may have moved the cursor off the last line.
    const int cursorLine = b->yBase() + b->y();
    b->resize(10, p.newRows);
    EXPECT_EQ(b->yBase(), p.yBase);
    EXPECT_EQ(b->y(), p.y);
    EXPECT_EQ(b->lines().count(), p.count);
    EXPECT_EQ(b->scrollBottom(), p.newRows - 1);
    EXPECT_EQ(b->yBase() + b->y(), cursorLine) << "the cursor stays on its line";
}

// Traced from 24 rows: 34 lines give yBase 10 and y 23, and six more rows come out of the
// scroll-back, leaving 4 and 29. Five lines have no scroll-back, so growth adds blank rows below.
// With the cursor on row 5, shrinking to 20 drops four rows from the bottom. With the cursor on
// row 23 nothing below it can go, so four lines move into the scroll-back: yBase 4, y 19.
INSTANTIATE_TEST_SUITE_P(Cases, BufferResizeRows,
                         testing::Values(RowsCase{"moreRowsFromScrollback", 34, -1, 30, 4, 29, 34},
                                         RowsCase{"moreRowsBlankAtBottom", 5, -1, 30, 0, 4, 30},
                                         RowsCase{"fewerRowsDropsBottom", 6, 5, 20, 0, 5, 20},
                                         RowsCase{"fewerRowsCursorOnLastRow", 24, -1, 20, 4, 19, 24}),
                         bramblet::test::caseName);

TEST(BufferResize, CapacityReductionDropsOldestLines)
{
    auto b = makeBuffer(10, 24, 10);
    // Forty lines plus the cursor's empty row are 41, but the capacity is 24 + 10 = 34, so the
    // ring is full.
    for (int i = 0; i < 40; i++)
        print(*b, std::to_string(i) + "\n");
    ASSERT_EQ(b->lines().count(), 34);
    b->savedY = 3;
    // Capacity falls to 20 + 10 = 30 and the four oldest lines go. The saved row 3 would end up
    // below zero after that shift and is expected to be 0.
    b->resize(10, 20);
    EXPECT_EQ(b->lines().maxLength(), 30);
    EXPECT_EQ(b->lines().count(), 30);
    EXPECT_EQ(b->yBase(), 10);
    EXPECT_EQ(b->yDisp(), 10);
    EXPECT_EQ(b->savedY, 0);
    // The last newline left the cursor on an empty row, so the newest text is one line above it.
    EXPECT_EQ(lineText(*b, b->yBase() + b->y() - 1), "39");
}

TEST(BufferResize, ClampsCursorMarginsAndSavedCursor)
{
    auto b = makeBuffer(80, 24, 10);
    // Columns 65, 70 and 75 all lie beyond the new width of 60, so each must end on the last
    // column, 59.
    b->setX(70);
    b->savedX = 75;
    b->savedY = 23;
    b->setMarginLeft(65);
    b->setScrollTop(5);
    b->resize(60, 20);
    EXPECT_EQ(b->x(), 59);
    EXPECT_EQ(b->savedX, 59);
    EXPECT_EQ(b->savedY, 19);
    EXPECT_EQ(b->marginRight(), 59);
    EXPECT_EQ(b->marginLeft(), 59);
    // The scroll region is reset to the full screen; a top of 5 is not kept although it would
    // still fit.
    EXPECT_EQ(b->scrollTop(), 0);
    EXPECT_EQ(b->tabStops.size(), 60u);
    b->resize(100, 20);
    EXPECT_EQ(b->tabStops.size(), 100u);
    // Column 96 is a multiple of 8, yet growing only lengthens the list and sets no stop there.
    EXPECT_FALSE(b->tabStops[96]);
    for (int i = 0; i < b->lines().count(); i++)
        EXPECT_GE(b->lines()[i].dataSize(), 100);
}

TEST(BufferResize, ReflowRoundTripKeepsText)
{
    // Long logical lines of varied length, well past the screen into the scroll-back.
    auto b = makeBuffer(200, 30, 2000);
    std::mt19937 rng(7);
    std::string expected;
    for (int i = 0; i < 300; i++) {
        // Lengths run from 0 to 449, so a line takes up to three rows at 200 columns and up to six
        // at 80.
        const int len = int(rng() % 450);
        std::string line;
        for (int k = 0; k < len; k++)
            line += char('a' + (i + k) % 26);
        print(*b, line + "\n");
    }
    // Without a newline the cursor stays on a line that has text, which the check after the round
    // trip can recognise.
    print(*b, "$ ");
    const std::string before = logicalText(*b);
    b->resize(80, 30);
    EXPECT_EQ(logicalText(*b), before);
    b->resize(200, 30);
    EXPECT_EQ(logicalText(*b), before);
    EXPECT_EQ(b->yBase() + b->y(), b->lines().count() - 30 + b->y());
    EXPECT_EQ(lineText(*b, b->yBase() + b->y()), "$ ");
    for (int i = 0; i < b->lines().count(); i++)
        ASSERT_EQ(b->lines()[i].dataSize(), 200) << i;
}

TEST(BufferResize, ReflowAtFullScrollbackDropsOnlyTheOldest)
{
    // The ring holds 20 + 5 = 25 rows. A line such as "line-39-" plus the alphabet has 34
    // characters: two rows at 20 columns, four at 10, so narrowing overflows it.
    auto b = makeBuffer(20, 5, 20);
    for (int i = 0; i < 40; i++)
        print(*b, "line-" + std::to_string(i) + "-abcdefghijklmnopqrstuvwxyz\n");
    b->resize(10, 5);
    EXPECT_EQ(b->lines().count(), 25);
    // The newest text is intact at the bottom.
    const std::string text = logicalText(*b);
    // The leading newline in the search text proves that the line survived from its first letter,
    // not only its tail.
    EXPECT_NE(text.find("\nline-39-abcdefghijklmnopqrstuvwxyz"), std::string::npos) << text;
    b->resize(20, 5);
    EXPECT_NE(logicalText(*b).find("\nline-39-abcdefghijklmnopqrstuvwxyz"), std::string::npos);
}

} // namespace

namespace {

// Random output and random sizes: the text above the cursor survives and the buffer stays consistent.
TEST(BufferResize, RandomResizesKeepTextAndInvariants)
{
    std::mt19937 rng(11);
    const char *pieces[] = {"a", "b", "c", " ", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "x", "yz"};
    for (int round = 0; round < 20; round++) {
        int cols = 5 + int(rng() % 40);
        int rows = 2 + int(rng() % 10);
        // A line trimmed from the top would fail the text comparison, so the history is far longer
        // than the 60 lines printed.
        auto b = makeBuffer(cols, rows, 5000);
        for (int line = 0; line < 60; line++) {
            std::string text;
            const int n = int(rng() % 90);
            for (int k = 0; k < n; k++)
                text += pieces[rng() % std::size(pieces)];
            // Never end a line on a space: trailing blanks are not text.
            print(*b, text + "." + "\n");
        }
        const std::string before = logicalText(*b);
        for (int step = 0; step < 8; step++) {
            // At least three columns, so that a two-column character always has room.
            cols = 3 + int(rng() % 60);
            rows = 1 + int(rng() % 15);
            b->resize(cols, rows);
            auto &lines = b->lines();
            ASSERT_LE(lines.count(), lines.maxLength());
            ASSERT_EQ(lines.maxLength(), rows + 5000);
            // Line count, yBase and screen height must agree at each step, and yDisp may not point
            // past yBase.
            ASSERT_EQ(lines.count(), b->yBase() + rows) << "round " << round << " step " << step;
            ASSERT_GE(b->yDisp(), 0);
            ASSERT_LE(b->yDisp(), b->yBase());
            ASSERT_LT(b->y(), rows);
            // Strictly below cols: after a resize the cursor may not rest one past the last
            // column, as it does after filling a row.
            ASSERT_LT(b->x(), cols);
            ASSERT_EQ(b->tabStops.size(), size_t(cols));
            for (int i = 0; i < lines.count(); i++)
                ASSERT_EQ(lines[i].dataSize(), cols);
            // Always compared with the text from before the first resize, so small losses cannot
            // pass unnoticed from step to step.
            ASSERT_EQ(logicalText(*b), before)
                << "round " << round << " step " << step << " at " << cols << "x" << rows;
        }
    }
}

} // namespace
