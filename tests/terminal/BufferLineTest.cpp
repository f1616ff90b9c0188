// Buffer lines: cell access, bulk edits, text and images.
#include "terminal/core/BufferLine.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace Gossamvex;

namespace {

// Drives BufferLine through single-cell writes, shifts inside a margin, fills, copies, resizes and
// text conversion, then compares the resulting cells. lineOf builds a row from literal text, a
// test edits it, and cellsOf turns the cells back into a string in which a dot means code 0, so an
// expectation reads as a picture of the row. The last part applies one step both to a cleared line
// and to a line that was never written, and requires equal cells from the two. Tests build their
// own lines and share only the constant fillCell.
CharData ch(char32_t c, int width = 1)
{
    return CharData(Attribute::plain, int32_t(c), width);
}
// No start text contains an underscore, so one in an expected string can only be a cell that the
// edit filled.
const CharData fillCell = ch(U'_');

// Puts one code point in each column at width 1 and leaves the remaining columns as the
// constructor made them. Keep the text no longer than cols: a write past the end lands on the last
// cell and prints a message.
BufferLine lineOf(const std::u32string &text, int cols)
{
    BufferLine line(cols);
    for (size_t i = 0; i < text.size(); i++)
        line.setCell(int(i), ch(text[i]));
    return line;
}

// Narrows each code to a char, so it suits ASCII rows only. Trailing blanks are kept as dots,
// which lets a comparison catch a wrong length too.
std::string cellsOf(const BufferLine &line)
{
    std::string out;
    for (int i = 0; i < line.dataSize(); i++)
        out += line[i].code == 0 ? '.' : char(line[i].code);
    return out;
}

// The tests only count attached images, so the size is fixed and the column is the one thing that
// can change.
struct LineImage : TerminalImage {
    int pixelWidth() const override { return 4; }
    int pixelHeight() const override { return 2; }
    int col() const override { return m_col; }
    void setCol(int c) override { m_col = c; }
    int m_col = 0;
};

TEST(BufferLine, NewLine)
{
    BufferLine line(80, std::nullopt, true);
    EXPECT_EQ(line.dataSize(), 80);
    EXPECT_EQ(line.count(), 80);
    EXPECT_TRUE(line.isWrapped);
    EXPECT_EQ(line.renderMode, BufferLine::RenderLineMode::single);
    EXPECT_FALSE(line.images);
    for (const auto &c : line.getData())
        EXPECT_EQ(c, CharData::Null);
    EXPECT_FALSE(line.hasAnyContent());
}

TEST(BufferLine, OutOfRangeAccessClampsToLastCell)
{
    // Columns 0 to 2 hold the text; column 79 gets its own letter so that a clamped access can be
    // told from a blank.
    BufferLine line = lineOf(U"abc", 80);
    line.setCell(79, ch('z'));
    EXPECT_EQ(line[80].code, 'z');
    // Capture has to start before the out-of-range write and end after it, because the message is
    // compared in full, newline included.
    testing::internal::CaptureStdout();
    line.setCell(85, ch('y'));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "BufferLine: You passed an index out of range, adjusting to prevent crash, but you should debug\n");
    // Index 85 was moved to 79, so the earlier 'z' is overwritten and the line does not grow.
    EXPECT_EQ(line[79].code, 'y');
    EXPECT_EQ(line.dataSize(), 80);
}

TEST(BufferLine, TrimmedLengthAndContent)
{
    EXPECT_EQ(lineOf(U"ab", 20).getTrimmedLength(), 2);
    BufferLine wide(20);
    // A wide character takes two cells: the code with width 2, then a cell with code 0 and width
    // 0. The trimmed length counts both, so a start at column 10 gives 12.
    wide.setCell(10, ch(U'\u4E2D', 2));
    wide.setCell(11, ch(0, 0));
    EXPECT_EQ(wide.getTrimmedLength(), 12);
    BufferLine coloured(20);
    // Code 0 with a background colour separates the two questions: there is no text to measure,
    // yet the cells are not empty.
    coloured.fill(CharData(Attribute(Attribute::Color::defaultColor, Attribute::Color::ansi256(4)), 0, 1));
    EXPECT_EQ(coloured.getTrimmedLength(), 0);
    EXPECT_TRUE(coloured.hasAnyContent()) << "a coloured blank has content";
    EXPECT_FALSE(BufferLine(5).hasAnyContent());
    BufferLine underlined(5);
    // Only the underline colour differs from the null cell, and that alone must count as content.
    CharData u = CharData::Null;
    u.attribute.underlineColor = Attribute::Color::defaultColor;
    underlined.setCell(2, u);
    EXPECT_TRUE(underlined.hasContent(2));
}

// One row of the table: the start text, the edit to apply and the picture expected afterwards.
struct EditCase {
    const char *name;
    std::u32string start;
    int cols;
    // True runs insertCells, false runs deleteCells; both take the same arguments.
    bool insert;
    // rightMargin is the last column that may change. With margin 9 on 12 columns, the X and Y in
    // columns 10 and 11 stay put.
    int pos, n, rightMargin;
    const char *expected;
};

class BufferLineEdit : public testing::TestWithParam<EditCase> {};

TEST_P(BufferLineEdit, ShiftsInsideTheMargin)
{
    const auto &p = GetParam();
    BufferLine line = lineOf(p.start, p.cols);
    if (p.insert)
        line.insertCells(p.pos, p.n, p.rightMargin, fillCell);
    else
        line.deleteCells(p.pos, p.n, p.rightMargin, fillCell);
    EXPECT_EQ(cellsOf(line), p.expected);
}

// insert3at2 moves c to g from columns 2-6 to 5-9, and h, i, j fall off at the margin.
// insertPastMarginWraps starts at 10, beyond margin 9, and gives the same result as an insert at
// column 0. insertMoreThanRoom has three columns from 7 to 9, so only three of the five blanks
// fit. delete2at1 pulls d and e left and fills columns 3 and 4. marginPastLineEnd behaves as if
// the margin were column 5, the last one.
INSTANTIATE_TEST_SUITE_P(
    Cases, BufferLineEdit,
    testing::Values(EditCase{"insert3at2", U"abcdefghijXY", 12, true, 2, 3, 9, "ab___cdefgXY"},
                    EditCase{"insertPastMarginWraps", U"abcdefghijXY", 12, true, 10, 1, 9, "_abcdefghiXY"},
                    EditCase{"insertMoreThanRoom", U"abcdefghijXY", 12, true, 7, 5, 9, "abcdefg___XY"},
                    EditCase{"delete2at1", U"abcdeXYZ", 8, false, 1, 2, 4, "ade__XYZ"},
                    EditCase{"delete10at3", U"abcdefghijXY", 12, false, 3, 10, 9, "abc_______XY"},
                    EditCase{"deleteBeyondMarginIgnored", U"abcdef", 6, false, 5, 1, 3, "abcdef"},
                    EditCase{"marginPastLineEnd", U"abcdef", 6, true, 1, 1, 20, "a_bcde"}),
    bramblet::test::caseName);

TEST(BufferLine, FillReplaceCopyResize)
{
    // The steps up to the overlapping copy work on this one line, so each expected string depends
    // on the steps before it.
    BufferLine line = lineOf(U"abcdefgh", 8);
    // Arguments are start and length: columns 2, 3 and 4 are filled.
    line.fill(fillCell, 2, 3);
    EXPECT_EQ(cellsOf(line), "ab___fgh");
    // Length 0 changes nothing.
    line.fill(fillCell, 6, 0);
    line.fill(fillCell, 7, 5); // cut to the line
    EXPECT_EQ(cellsOf(line), "ab___fg_");
    // The range runs past the eight columns, so the change stops at column 7.
    line.replaceCells(5, 100, ch('x'));
    EXPECT_EQ(cellsOf(line), "ab___xxx");
    // A start beyond the line changes nothing, unlike setCell, which would fall back to the last
    // cell.
    line.replaceCells(9, 3, ch('y'));
    EXPECT_EQ(cellsOf(line), "ab___xxx");

    BufferLine src = lineOf(U"0123456789", 10);
    // Source column 3, target column 1, length 4: "3456" lands in columns 1 to 4.
    line.copyFrom(src, 3, 1, 4);
    EXPECT_EQ(cellsOf(line), "a3456xxx");
    // Columns 1-4 go to 3-6, so columns 3 and 4 are both source and target. Copying left to right
    // in place would read them after they were overwritten and give "a343434x".
    line.copyFrom(line, 1, 3, 4); // overlapping copy within the line
    EXPECT_EQ(cellsOf(line), "a343456x");

    BufferLine grow = lineOf(std::u32string(80, U'a'), 80);
    // Old cells stay and only the added columns, 80 to 99, take the fill cell.
    grow.resize(100, fillCell);
    EXPECT_EQ(grow.dataSize(), 100);
    EXPECT_EQ(grow[79].code, 'a');
    EXPECT_EQ(grow[80], fillCell);
    grow.resize(40, fillCell);
    EXPECT_EQ(grow.dataSize(), 40);
    // Zero columns is a valid size, and measuring such a line must give 0.
    grow.resize(0, fillCell);
    EXPECT_EQ(grow.dataSize(), 0);
    EXPECT_EQ(grow.getTrimmedLength(), 0);
}

// Whatever storage a copy shares with its source, a write through one must not show in the other.
// The test writes in both directions and through a mutable reference.
TEST(BufferLine, CopiesShareCellsUntilWritten)
{
    BufferLine a = lineOf(U"hello", 10);
    a.isWrapped = true;
    a.attachImage(std::make_shared<LineImage>());
    BufferLine b(a);
    EXPECT_TRUE(b.isWrapped);
    ASSERT_TRUE(b.images);
    EXPECT_EQ(b.images->size(), 1u);
    // First write after the copy: b changes and a must keep its 'h'.
    b.setCell(0, ch('J'));
    EXPECT_EQ(a[0].code, 'h');
    EXPECT_EQ(b[0].code, 'J');
    // Now the source is overwritten, and b must still read as before.
    a.fill(fillCell);
    EXPECT_EQ(b.translateToString(true), "Jello");

    BufferLine c(3);
    // Copying a whole line also takes over its length and wrap flag, so the three-column target
    // becomes ten columns wide.
    c.copyFrom(b);
    EXPECT_EQ(c.dataSize(), 10);
    EXPECT_TRUE(c.isWrapped);
    // mutableCell hands out a reference, so the cells must already be separate from b's when it
    // returns.
    c.mutableCell(1).code = 'E';
    EXPECT_EQ(b[1].code, 'e');
    EXPECT_EQ(c[1].code, 'E');
}

TEST(BufferLine, TranslateToString)
{
    BufferLine line(10);
    line.setCell(0, ch('a'));
    line.setCell(2, ch('b'));
    // Column 1 was never written and comes out as a NUL byte. The explicit length 3 is needed
    // because a plain literal would end at that byte.
    EXPECT_EQ(line.translateToString(true), std::string("a\0b", 3));
    EXPECT_EQ(line.translateToString(false, 0, 3), std::string("a\0b", 3));
    // An end of -1 means no explicit end. Trimmed text stops at column 3, so a start at 5 leaves
    // nothing.
    EXPECT_EQ(line.translateToString(true, 5, -1), "");
    // An end before the start gives an empty string.
    EXPECT_EQ(line.translateToString(false, 4, 2), "");

    BufferLine wide(6);
    wide.setCell(0, ch(U'\u4E2D', 2));
    wide.setCell(1, ch(0, 0));
    wide.setCell(2, ch('x'));
    // A lone surrogate is not a valid character; the conversions below expect a space for it.
    wide.setCell(3, ch(0xD800));
    EXPECT_EQ(wide.translateToString(true, 0, -1, true),
              "\xE4\xB8\xAD"
              "x ");
    // With the fourth argument false, the empty second half of the wide character is kept as a
    // NUL: 3 + 1 + 1 + 1 = 6 bytes.
    EXPECT_EQ(wide.translateToString(true, 0, -1, false), std::string("\xE4\xB8\xAD\0x ", 6));
    // Replaces the text of each converted cell. The three pieces in the result show that it adds
    // nothing for the skipped second half.
    const auto provider = [](const CharData &c) { return c.code == 'x' ? std::string("<x>") : std::string("-"); };
    EXPECT_EQ(wide.translateToString(true, 0, -1, true, provider), "-<x>-");
    // Nothing is skipped or trimmed here: the six bytes from before plus two NULs for columns 4
    // and 5.
    EXPECT_EQ(wide.debugDescription(), std::string("\xE4\xB8\xAD\0x \0\0", 8));
}

TEST(BufferLine, ClearAndImages)
{
    BufferLine line = lineOf(U"text", 6);
    line.isWrapped = true;
    line.renderMode = BufferLine::RenderLineMode::doubleWidth;
    line.attachImage(std::make_shared<LineImage>());
    line.attachImage(std::make_shared<LineImage>());
    EXPECT_EQ(line.images->size(), 2u);
    const Attribute red(Attribute::Color::ansi256(1), Attribute::Color::defaultColor);
    // Clearing drops the images and gives each cell the new attribute, while the wrap flag and
    // render mode survive.
    line.clear(red);
    EXPECT_FALSE(line.images);
    EXPECT_TRUE(line.isWrapped);
    EXPECT_EQ(line.renderMode, BufferLine::RenderLineMode::doubleWidth);
    for (const auto &c : line.getData())
        EXPECT_EQ(c, CharData(red, 0, 1));
}

} // namespace

namespace {

// A cleared plain line blanks its cells only when they are next written or read. Whatever is done to it
// first must give what the same step gives on a line that really is blank.
struct WaitingCase {
    const char *name;
    // Runs twice, on the cleared line and then on the blank one, so it must keep no state between
    // calls.
    std::function<void(BufferLine &)> step;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WaitingCase. Without it, a failure would show the raw bytes of the parameter.
void PrintTo(const WaitingCase &c, std::ostream *os)
{
    *os << c.name;
}

class ClearedPlainLine : public ::testing::TestWithParam<WaitingCase> {};

// writeAscii takes bytes and a length; strlen leaves the closing NUL out.
void writeText(BufferLine &line, int x, const char *text)
{
    line.writeAscii(x, reinterpret_cast<const uint8_t *>(text), std::strlen(text), Attribute::plain);
}

TEST_P(ClearedPlainLine, FirstStepSeesBlanks)
{
    constexpr int cols = 12;
    BufferLine waiting(cols);
    // The two writes put a letter in all 12 columns, so any cell that is not blanked shows up as
    // an old letter.
    writeText(waiting, 0, "abcdefghij");
    writeText(waiting, 10, "kl");
    waiting.clear(Attribute::plain);
    // Made blank, never cleared.
    BufferLine blank(cols);
    GetParam().step(waiting);
    GetParam().step(blank);
    // A step may resize the line, and the loop below indexes both lines by column, so a size
    // mismatch has to stop the test.
    ASSERT_EQ(waiting.dataSize(), blank.dataSize());
    EXPECT_EQ(cellsOf(waiting), cellsOf(blank));
    // Compares whole cells, since cellsOf shows neither colour nor width.
    for (int col = 0; col < waiting.dataSize(); ++col)
        EXPECT_EQ(waiting[col], blank[col]) << "column " << col;
    // Packed and read back, it still holds the same.
    BufferLine taker(0);
    // Packing may be declined; then there is nothing more to check and the case still passes.
    if (BufferLine::packHandingOver(waiting, taker)) {
        EXPECT_TRUE(waiting.isPacked());
        EXPECT_EQ(cellsOf(waiting), cellsOf(blank));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ClearedPlainLine,
    ::testing::Values(WaitingCase{"Nothing", [](BufferLine &) {}},
                      WaitingCase{"ShorterText", [](BufferLine &l) { writeText(l, 0, "xy"); }},
                      WaitingCase{"TextAfterAGap", [](BufferLine &l) { writeText(l, 5, "xy"); }},
                      WaitingCase{"TextPastTheOldText", [](BufferLine &l) { writeText(l, 11, "z"); }},
                      WaitingCase{"TwoPiecesBackwards",
                                  [](BufferLine &l) {
                                      // The right piece goes in first. Columns 0, 3 to 5 and 8 to
                                      // 11 are never written and must be blank, giving
                                      // ".xy...uv....".
                                      writeText(l, 6, "uv");
                                      writeText(l, 1, "xy");
                                  }},
                      WaitingCase{"TextInAnotherColour",
                                  [](BufferLine &l) {
                                      // The two letters carry another colour, while the cells
                                      // around them must still be plain blanks.
                                      const Attribute red(Attribute::Color::ansi256(1), Attribute::Color::defaultColor);
                                      l.writeAscii(3, reinterpret_cast<const uint8_t *>("xy"), 2, red);
                                  }},
                      WaitingCase{"SetCell", [](BufferLine &l) { l.setCell(3, ch(U'x')); }},
                      WaitingCase{"MutableCell", [](BufferLine &l) { l.mutableCell(4).code = 'x'; }},
                      WaitingCase{"InsertCells", [](BufferLine &l) { l.insertCells(2, 3, 11, fillCell); }},
                      WaitingCase{"DeleteCells", [](BufferLine &l) { l.deleteCells(2, 3, 11, fillCell); }},
                      WaitingCase{"FillRange", [](BufferLine &l) { l.fill(fillCell, 8, 2); }},
                      WaitingCase{"Wider", [](BufferLine &l) { l.resize(16, fillCell); }},
                      WaitingCase{"Narrower", [](BufferLine &l) { l.resize(6, fillCell); }},
                      WaitingCase{"CopyFromAnotherLine",
                                  [](BufferLine &l) {
                                      // Only columns 4 to 6 receive text; the rest of the target
                                      // must read as blank.
                                      const BufferLine other = lineOf(U"xyz", 12);
                                      l.copyFrom(other, 0, 4, 3);
                                  }},
                      WaitingCase{"CopiedThenWritten",
                                  [](BufferLine &l) {
                                      // The write goes to the copy alone, so the line under test
                                      // must still be all blanks.
                                      BufferLine copy(l);
                                      writeText(copy, 0, "zz");
                                  }},
                      WaitingCase{"ClearedInAnotherColour",
                                  [](BufferLine &l) {
                                      // The second clear must win: each cell takes its attribute,
                                      // not the plain one from the first clear.
                                      l.clear(Attribute(Attribute::Color::defaultColor, Attribute::Color::ansi256(4)));
                                  }},
                      WaitingCase{"ClearedAgainThenWritten",
                                  [](BufferLine &l) {
                                      // The waiting line is cleared a second time before its cells
                                      // were needed; the blank line is cleared once.
                                      l.clear(Attribute::plain);
                                      writeText(l, 2, "q");
                                  }}),
    [](const auto &info) { return std::string(info.param.name); });

// A copy taken while cells wait to be blanked sees blanks, and the original's later writes stay its own.
TEST(ClearedPlainLineCopies, CopyAndOriginalAreIndependent)
{
    BufferLine line(8);
    writeText(line, 0, "abcdefgh");
    line.clear(Attribute::plain);
    // Must be taken between the clear and the next write, while the old letters could still be in
    // the cells.
    const BufferLine copy(line);
    writeText(line, 0, "xy");
    EXPECT_EQ(cellsOf(copy), "........");
    EXPECT_EQ(cellsOf(line), "xy......");
    EXPECT_EQ(copy.translateToString(true), "");
    // Two, not eight: the old text no longer counts towards the length.
    EXPECT_EQ(line.getTrimmedLength(), 2);
}

} // namespace
