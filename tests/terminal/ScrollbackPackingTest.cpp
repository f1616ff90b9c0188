// Lines that scroll off the screen are packed; every cell, flag and text must read back as it was on screen,
// both while the scroll-back fills and once the ring recycles its oldest lines.
#include <gtest/gtest.h>

#include "TerminalHarness.h"

using namespace Gossamvex;
using namespace Gossamvex::test;

namespace {

struct PackCase {
    const char *name;
    std::vector<std::string> lines; // each printed on the bottom row, then CRLF
    bool packs;                     // whether such lines are stored packed
};

void PrintTo(const PackCase &c, std::ostream *os)
{
    *os << c.name;
}

struct Snapshot {
    std::vector<CharData> cells;
    bool isWrapped;
    std::string text;
};

Snapshot snapshotOf(const BufferLine &line)
{
    Snapshot s{{}, line.isWrapped, line.translateToString(true)};
    for (int c = 0; c < line.dataSize(); ++c)
        s.cells.push_back(line[c]);
    return s;
}

constexpr int cols = 12;
constexpr int rows = 3;

class Packing : public ::testing::TestWithParam<std::tuple<PackCase, int>> {};

// The top row is snapshotted right before each scroll that moves it into the scroll-back; afterwards the
// scroll-back lines must equal the snapshots cell for cell.
TEST_P(Packing, ScrolledOffLinesReadBackUnchanged)
{
    const auto &[c, scrollback] = GetParam();
    Harness h(cols, rows, scrollback);
    std::vector<Snapshot> leftScreen;
    // Byte by byte, so that every scroll (a line feed or a wrap on the bottom row) is seen with the screen
    // as it was; the top row's absolute line number tells that one happened.
    auto feedWatching = [&](const std::string &bytes) {
        for (char ch : bytes) {
            Snapshot top = snapshotOf(h.line(0));
            const int before = h.b().linesTop + h.b().yBase();
            h.feed(std::string_view(&ch, 1));
            if (h.b().linesTop + h.b().yBase() != before)
                leftScreen.push_back(std::move(top));
        }
    };
    for (int round = 0; round < 3; ++round)
        for (const auto &text : c.lines)
            feedWatching(text + "\r\n");
    Buffer &b = h.b();
    const int inScrollback = b.yBase();
    ASSERT_GT(inScrollback, 0);
    ASSERT_LE(size_t(inScrollback), leftScreen.size());
    bool anyPacked = false;
    for (int i = 0; i < inScrollback; ++i) {
        SCOPED_TRACE("scroll-back line " + std::to_string(i));
        const BufferLine &line = b.lines()[i];
        anyPacked = anyPacked || line.isPacked();
        const Snapshot &want = leftScreen[leftScreen.size() - size_t(inScrollback) + size_t(i)];
        EXPECT_EQ(line.dataSize(), int(want.cells.size()));
        EXPECT_EQ(line.isWrapped, want.isWrapped);
        // Text and trimmed length first (they unpack), then each cell.
        EXPECT_EQ(line.translateToString(true), want.text);
        for (int col = 0; col < line.dataSize() && col < int(want.cells.size()); ++col)
            EXPECT_EQ(line[col], want.cells[size_t(col)]) << "column " << col;
    }
    EXPECT_EQ(anyPacked, c.packs);
    // The screen itself is never packed and keeps working after the scrolls.
    for (int r = 0; r < rows; ++r)
        EXPECT_FALSE(h.line(r).isPacked()) << "row " << r;
    h.feed("zz");
    EXPECT_EQ(h.row(h.y()), "zz");
}

const std::vector<PackCase> packCases = {
    {"plainWords", {"ab cd", "hello world", ""}, true},
    {"colourRuns", {"\x1b[31mred\x1b[42mgreen\x1b[1mbold\x1b[m plain", "\x1b[38;2;1;2;3mrgb\x1b[m"}, true},
    {"underlineColour", {"\x1b[4;58:2::9:8:7mline\x1b[59mno\x1b[m"}, true},
    {"colouredBlankTail", {"\x1b[44mblue\x1b[K\x1b[m", "x\x1b[45m\x1b[K\x1b[m"}, true},
    {"gapsInTheMiddle", {"ab\x1b[5Ccd", "\x1b[4Cx"}, true},
    {"fullWidth", {"abcdefghijkl", "abcdefghijk\x1b[7ml\x1b[m"}, true},
    {"wrapped", {"abcdefghijklmnopqrstu", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ"}, true},
    {"latin1", {"caf\xc3\xa9 \xc3\xbf"}, true},
    {"beyondLatin1", {"\xe2\x82\xac uro"}, false},
    {"wideCharacters", {"\xe4\xb8\xad\xe6\x96\x87"}, false},
    // After a run long enough to be read four cells at a time.
    {"beyondLatin1AfterARun", {"abcdefgh\xe2\x82\xac"}, false},
    {"wideAfterARun", {"abcdefgh\xe4\xb8\xad"}, false},
    {"linkAfterARun", {"abcdefgh\x1b]8;;https://example.com\x07link\x1b]8;;\x07"}, false},
    {"combiningMark", {"e\xcc\x81t\xc3\xa9"}, false},
    {"link", {"\x1b]8;;https://example.com\x07link\x1b]8;;\x07 text"}, false},
    {"erasedWithColour", {"\x1b[41m\x1b[2K\x1b[m"}, true},
    // Lines written over lines that held more, or less, or in several pieces.
    {"shorterAfterLonger", {"abcdefghijk", "ab", "", "abcdefghi", "x"}, true},
    {"overwrittenAfterCarriageReturn", {"abcdefgh\rxy", "abc\x1b[41m\rX\x1b[m", "abcdef\r\x1b[3Cz"}, true},
    {"startingPastColumnZero", {"\x1b[5Gabc", "\x1b[41m\x1b[3Gred\x1b[m", "\x1b[12Gz"}, true},
    {"gapInAnotherColour", {"\x1b[41mab\x1b[3Ccd\x1b[m", "\x1b[41mab\x1b[m\x1b[3Ccd"}, true},
    {"wideAfterPlainText", {"abcdef", "ab\xe4\xb8\xad"}, true},
    {"colouredScrollsOver", {"\x1b[44mblue", "\x1b[mplain", "\x1b[44m", "\x1b[m"}, true},
};

INSTANTIATE_TEST_SUITE_P(Lines, Packing,
                         // Scroll-back filling (room to spare) and recycling (a ring smaller than the output).
                         ::testing::Combine(::testing::ValuesIn(packCases), ::testing::Values(100, 2)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) +
                                 (std::get<1>(info.param) == 2 ? "_recycling" : "_filling");
                         });

// Output written without any reads between must leave the same lines, scroll-back and screen, cell for cell,
// as the same output fed a byte at a time with every screen cell read after each byte: cleared lines wait
// to be blanked until they are written or read, and neither may show.
struct LazyCase {
    const char *name;
    std::string bytes;
};

void PrintTo(const LazyCase &c, std::ostream *os)
{
    *os << c.name;
}

class BlankingWaits : public ::testing::TestWithParam<std::tuple<LazyCase, int>> {};

TEST_P(BlankingWaits, UnreadOutputEqualsOutputReadAfterEveryByte)
{
    const auto &[c, scrollback] = GetParam();
    Harness whole(cols, rows, scrollback);
    Harness watched(cols, rows, scrollback);
    std::string all;
    for (int round = 0; round < 4; ++round)
        all += c.bytes;
    whole.feed(all);
    for (char ch : all) {
        watched.feed(std::string_view(&ch, 1));
        for (int r = 0; r < rows; ++r)
            for (int col = 0; col < cols; ++col)
                (void)watched.cell(col, r);
    }
    Buffer &a = whole.b();
    Buffer &b = watched.b();
    ASSERT_EQ(a.lines().count(), b.lines().count());
    EXPECT_EQ(a.x(), b.x());
    EXPECT_EQ(a.y(), b.y());
    for (int i = 0; i < a.lines().count(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i));
        const BufferLine &x = a.lines()[i];
        const BufferLine &y = b.lines()[i];
        EXPECT_EQ(x.isWrapped, y.isWrapped);
        EXPECT_EQ(x.translateToString(true), y.translateToString(true));
        ASSERT_EQ(x.dataSize(), y.dataSize());
        for (int col = 0; col < x.dataSize(); ++col)
            EXPECT_EQ(x[col], y[col]) << "column " << col;
    }
    // Writing on after the comparison still works on both.
    whole.feed("\r\nend");
    EXPECT_EQ(whole.row(whole.y()), "end");
}

const LazyCase lazyCases[] = {
    {"shorterOverLonger", "abcdefghijkl\r\nab\r\n\r\nabcdefg\r\nx\r\n"},
    {"emptyLinesScroll", "\r\n\r\n\r\n\r\nabc\r\n\r\n"},
    {"cursorJumpsOverWaitingCells", "abcdefghij\r\nab\x1b[6Ccd\r\n\x1b[9Gxyz\r\n"},
    {"writtenRightToLeft", "abcdefghijkl\r\n\x1b[9Gxyz\rabc\r\n"},
    {"colourChangesMidLine", "abcdefghijkl\r\nab\x1b[41mcd\x1b[m\r\n\x1b[42mgreen\x1b[m\r\n"},
    {"erasedInColour", "abcdefghijkl\r\n\x1b[44m\x1b[2K\x1b[mab\r\n\x1b[44m\r\n\x1b[m"},
    {"wideAndCombining", "abcdefghijkl\r\nab\xe4\xb8\xad\r\ne\xcc\x81\r\n"},
    {"insertAndDeleteCells", "abcdefghijkl\r\nabcdef\r\x1b[2@\r\n\x1b[3Pxy\r\n"},
    {"eraseInLine", "abcdefghijkl\r\nabcdef\x1b[3D\x1b[K\r\n\x1b[1K\r\n"},
    {"scrollRegion", "abcdefghijkl\r\n\x1b[2;3rab\r\ncd\r\nef\r\n\x1b[r\x1b[3Hgh\r\n"},
    {"reverseIndexAndInsertLine", "abcdefghijkl\r\nab\x1bMcd\x1b[Lef\r\n\x1b[Mgh\r\n"},
    {"wrapping", "abcdefghijklmnopqrstuvwxyz\r\nabc\r\n"},
    {"links",
     "abcdefghijkl\r\n\x1b]8;;https://example.com\x07"
     "ab\x1b]8;;\x07"
     "cd\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Streams, BlankingWaits,
                         ::testing::Combine(::testing::ValuesIn(lazyCases), ::testing::Values(100, 2)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) +
                                 (std::get<1>(info.param) == 2 ? "_recycling" : "_filling");
                         });

// A host holding a copy of the top row (as a view does) keeps what it saw, and the new bottom line is blank.
TEST(PackingCopies, ACopyHeldAcrossTheScrollKeepsItsCells)
{
    Harness h(cols, rows, 10);
    h.feed("one\r\ntwo\r\nthree");
    const BufferLine held(h.line(0));
    h.feed("\r\nfour");
    EXPECT_EQ(held.translateToString(true), "one");
    EXPECT_EQ(h.b().lines()[0].translateToString(true), "one");
    EXPECT_EQ(h.row(2), "four");
    // And a copy of a packed line stays right when the original unpacks and is written.
    BufferLine &packed = h.b().lines()[0];
    h.feed("\r\nfive\r\nsix");
    const BufferLine copy(packed);
    packed.setCell(0, CharData(Attribute::plain, 'X', 1));
    EXPECT_EQ(copy.translateToString(true), "one");
    EXPECT_EQ(packed.translateToString(true), "Xne");
}

// Resizing reflows packed lines like any others: narrowing and widening again gives the text back.
TEST(PackingCopies, PackedLinesReflow)
{
    Harness h(cols, rows, 50);
    for (int i = 0; i < 8; ++i)
        h.feed("\x1b[3" + std::to_string(i % 8) + "mline " + std::to_string(i) + " abcdefghij\x1b[m\r\n");
    ASSERT_TRUE(h.b().lines()[0].isPacked());
    h.t.resize(7, rows);
    h.t.resize(cols, rows);
    for (int i = 0; i < 8; ++i) {
        const BufferLine &first = h.b().lines()[2 * i];
        const BufferLine &second = h.b().lines()[2 * i + 1];
        EXPECT_EQ(first.translateToString(true) + second.translateToString(true),
                  "line " + std::to_string(i) + " abcdefghij")
            << "line " << i;
        EXPECT_EQ(first[0].attribute.fg, Attribute::Color::ansi256(uint8_t(i % 8))) << "line " << i;
    }
}

} // namespace
