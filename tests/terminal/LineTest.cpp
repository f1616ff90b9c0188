// Text extraction into lines and fragments.
#include "terminal/core/Line.h"

#include "BufferTestSupport.h"

#include <gtest/gtest.h>

using namespace Gossamvex;
using namespace bufferTest;

namespace {

TEST(Line, RangeWithinOneRow)
{
    auto b = makeBuffer(10, 3, 0);
    print(*b, "hello");
    // The arguments run start column, start row, end column, end row. An end column of -1 takes
    // the row to its end, so starting at column 1 of "hello" gives "ello": row 0, column 1, length
    // 4.
    auto lines = Line::linesFor(*b, 1, 0, -1, 0);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0]->fragments.size(), 1u);
    EXPECT_EQ(lines[0]->fragments[0], (LineFragment{"ello", 0, 1, 4}));
    EXPECT_EQ(lines[0]->length, 4);
    // A non-negative end column is exclusive: 0 to 3 takes columns 0, 1 and 2.
    EXPECT_EQ(Line::text(Line::linesFor(*b, 0, 0, 3, 0)), "hel");
}

TEST(Line, UnwrappedRowsBreak)
{
    auto b = makeBuffer(10, 3, 0);
    print(*b, "ab\ncd");
    auto lines = Line::linesFor(*b, 0, 0, -1, 1);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]->fragments.size(), 2u);
    // The break is a fragment of its own, held by the line it ends.
    EXPECT_EQ(lines[0]->fragments[1], LineFragment::newLine(0));
    EXPECT_EQ(lines[1]->fragments[0].text, "cd");
    EXPECT_EQ(Line::text(lines), "ab\ncd");
}

TEST(Line, WrappedRowsJoin)
{
    // Four columns make "abcdef" wrap after "abcd", so one line holds a fragment per row with no
    // newline fragment between.
    auto b = makeBuffer(4, 3, 0);
    print(*b, "abcdef");
    auto lines = Line::linesFor(*b, 0, 0, -1, 1);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0]->fragments.size(), 2u);
    EXPECT_EQ(Line::text(lines), "abcdef");
}

TEST(Line, EmptyRows)
{
    auto b = makeBuffer(10, 6, 0);
    // Five line feeds end on row 5, the last of six, so nothing scrolls and the row numbers below
    // hold.
    print(*b, "ab\n\n\ncd\n\n");
    EXPECT_EQ(Line::text(Line::linesFor(*b, 0, 0, -1, 3)), "ab\n\n\ncd");
    EXPECT_EQ(Line::text(Line::linesFor(*b, 0, 0, -1, 5)), "ab\n\n\ncd") << "trailing empty rows add nothing";
    EXPECT_EQ(Line::text(Line::linesFor(*b, 0, 1, -1, 2)), "");
}

TEST(Line, WideCharacterTakenOnceAndProvider)
{
    auto b = makeBuffer(10, 2, 0);
    print(*b,
          "\xE4\xB8\xAD"
          "x y");
    EXPECT_EQ(Line::text(Line::linesFor(*b, 0, 0, -1, 0)),
              "\xE4\xB8\xAD"
              "x y");
    auto lines = Line::linesFor(*b, 0, 0, -1, 0, [](const CharData &c) {
        return c.code == 'x' ? std::string("X") : std::string(1, char(c.code > 127 ? '?' : c.code));
    });
    EXPECT_EQ(Line::text(lines), "?X y");
    // The wide character fills two of the five cells used but adds one "?" to the length.
    EXPECT_EQ(lines[0]->length, 4);
    // Unwritten cells inside the text become spaces.
    auto gap = makeBuffer(10, 2, 0);
    print(*gap, "a");
    // Jumping from column 1 to 3 leaves columns 1 and 2 unwritten, hence two spaces.
    gap->setX(3);
    print(*gap, "b");
    EXPECT_EQ(Line::text(Line::linesFor(*gap, 0, 0, -1, 0)), "a  b");
}

} // namespace
