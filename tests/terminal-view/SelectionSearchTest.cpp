// Selection and search over a real core fed real output: words, runs, brackets across rows and
// into the scroll-back, row selection, extending, select-all, wide characters, and find forward,
// backward, with wrap, with regular expressions and over wrapped rows.

#include "InputTestSupport.h"
#include "terminal/view/SearchService.h"
#include "terminal/view/SelectionService.h"

#include <gtest/gtest.h>

namespace Gossamvex {
namespace {

using Mode = SelectionService::SelectionMode;

// Pairs one selection service with a real terminal core, so a test feeds output as a program
// would, drives the selection with buffer positions and reads back the text. The defaults give 40
// columns, 10 visible rows and 100 rows of scroll-back; tests that work out rows from yBase() pass
// their own sizes.
struct Selecting {
    explicit Selecting(int cols = 40, int rows = 10, int scrollback = 100)
        : core(cols, rows, scrollback)
    {}
    test::Core core;
    int changes = 0;
    // Declared after core and changes because it holds on to the core's terminal and its callback
    // counts through this. Members are destroyed in reverse, so the service goes before what it
    // refers to.
    SelectionService selection{*core.terminal, [this] { ++changes; }};
    // The placeholder keeps an inactive selection apart from an active one whose text is empty,
    // which several cases expect.
    std::string selected() { return selection.selectedText().value_or("<inactive>"); }
};

// hasRange is checked apart from the text because an empty text has two causes: never written
// cells give a range with no text, an unmatched bracket gives no range at all.
struct AroundCase {
    const char *name;
    const char *output;
    int col;
    int row;
    const char *selected;
    bool hasRange;
};

// The column is a cell, not a byte offset. In "run my-app_v2.0.1 now" column 8 is a 'p' inside the
// word, so the selection has to grow both ways, from column 4 on. In "f(a, [b], {c}) tail" column
// 1 is the opener and column 13 its partner, and both cases must give the same text.
const AroundCase aroundCases[] = {
    {"nameWithDotsAndDashes", "run my-app_v2.0.1 now", 8, 0, "my-app_v2.0.1", true},
    {"digits", "exit 1234 ok", 6, 0, "1234", true},
    {"accentedWord", "caf\xc3\xa9 cr\xc3\xa8me", 1, 0, "caf\xc3\xa9", true},
    {"runOfSpaces", "a     b", 3, 0, "     ", true},
    {"neverWrittenCells", "abc   ", 10, 0, "", true},
    {"bracketForward", "f(a, [b], {c}) tail", 1, 0, "(a, [b], {c})", true},
    {"strayCloserIgnored", "x(a ] b) y", 1, 0, "(a ] b)", true},
    {"bracketBackward", "f(a, [b], {c}) tail", 13, 0, "(a, [b], {c})", true},
    {"bracketAcrossRows", "call(first,\r\n  second)", 4, 0, "(first,\n  second)", true},
    {"closerFindsOpenerRowsAbove", "{\r\n  a\r\n}", 0, 2, "{\n  a\n}", true},
    {"unmatchedBracket", "broken ( here", 7, 0, "", false},
    {"punctuationAlone", "a ; b", 2, 0, "", false},
};

class SelectAround : public ::testing::TestWithParam<AroundCase> {};

TEST_P(SelectAround, DoubleClickSelects)
{
    const AroundCase &c = GetParam();
    Selecting s;
    s.core.feed(c.output);
    s.selection.selectAround(c.col, c.row);
    // Active and in word mode even where nothing could be selected; only the range tells a hit
    // from a miss.
    EXPECT_TRUE(s.selection.active());
    EXPECT_EQ(s.selection.selectionMode(), Mode::word);
    EXPECT_EQ(s.selection.hasSelectionRange(), c.hasRange);
    EXPECT_EQ(s.selected(), c.selected);
}

INSTANTIATE_TEST_SUITE_P(Selection, SelectAround, ::testing::ValuesIn(aroundCases), bramblet::test::caseName);

TEST(Selection, NeverWrittenRunLeavesTheSpacesBesideIt)
{
    Selecting s;
    s.core.feed("abc   ");
    s.selection.selectAround(20, 0);
    // The text fills columns 0 to 5, three letters and three written spaces. The run of untouched
    // cells therefore starts at 6, and its end, being exclusive, is 40, one past the last column.
    EXPECT_EQ(s.selection.start(), (Position{6, 0}));
    EXPECT_EQ(s.selection.end(), (Position{40, 0}));
}

TEST(Selection, BracketPartnerFoundInTheScrollBack)
{
    Selecting s(40, 5, 100);
    s.core.feed("start {\r\n");
    for (int i = 0; i < 8; ++i)
        s.core.feed("  line " + std::to_string(i) + "\r\n");
    s.core.feed("} end");
    // Ten rows are in use (the opener, eight lines, the closer) and five are visible, so yBase()
    // is 5 and the closer is on row 9. Rows count from the top of the scroll-back, which is why
    // the partner is found at row 0.
    const int closerRow = s.core.yBase() + 4;
    s.selection.selectAround(0, closerRow);
    ASSERT_TRUE(s.selection.hasSelectionRange());
    EXPECT_EQ(s.selection.start(), (Position{6, 0}));
    // The range runs from the opener at column 6 to one past the closer, so both brackets are part
    // of it.
    EXPECT_EQ(s.selection.end(), (Position{1, closerRow}));
}

TEST(Selection, WordModeDragSnapsToWords)
{
    Selecting s;
    s.core.feed("one two three four");
    s.selection.selectAround(9, 0);  // "three"
    s.selection.extendByDrag(16, 0); // inside "four": to its end
    EXPECT_EQ(s.selected(), "three four");
    s.selection.extendByDrag(1, 0); // inside "one": to its start
    // Dragging back past the pivot word moves the end in front of the start. Code that reads
    // start() and end() must not take them to be in order.
    EXPECT_EQ(s.selection.end(), (Position{0, 0}));
}

TEST(Selection, ShiftClickGrowsOverTheOldSelection)
{
    Selecting s;
    s.core.feed("0123456789abcdef");
    // Without word mode the ends stay where they are put and the end column is left out: 5 to 9
    // gives "5678".
    s.selection.beginSelection(5, 0);
    s.selection.extendByDrag(9, 0);
    EXPECT_EQ(s.selected(), "5678");
    s.selection.extendFromAnchor(2, 0); // before the start: keeps the old end
    EXPECT_EQ(s.selected(), "2345678");
    // The first extension made column 9 the fixed side, so a click at 4 gives columns 4 to 8 and
    // does not cut the selection off at its right.
    s.selection.extendFromAnchor(4, 0); // inside: moves the end, the anchor stays
    EXPECT_EQ(s.selected(), "45678");
}

TEST(Selection, RowAndAllAndDeactivation)
{
    Selecting s(20, 24, 1000);
    for (int i = 0; i < 30; ++i)
        s.core.feed("row " + std::to_string(i) + "\r\n");
    // Thirty lines and the cursor's empty row make 31 rows; with 24 visible, yBase() is 7 and the
    // fourth visible row is buffer row 10.
    s.selection.selectRow(s.core.yBase() + 3);
    EXPECT_TRUE(s.selection.selectingRows());
    EXPECT_EQ(s.selection.selectionMode(), Mode::row);
    EXPECT_EQ(s.selected(), "row 10");
    s.selection.selectAll();
    // Select-all covers the buffer's whole capacity, not just the 31 rows in use: 1000 rows of
    // scroll-back plus 24 visible ones end at row 1023. The column is the last one, 19, and not
    // 20.
    EXPECT_EQ(s.selection.end(), (Position{19, 1023}));
    const std::string all = s.selected();
    EXPECT_EQ(all.substr(0, 12), "row 0\nrow 1\n");
    EXPECT_NE(all.find("row 29"), std::string::npos);
    // The calls above may have reported changes too, so only the difference counts from here.
    const int before = s.changes;
    s.selection.setActive(false);
    EXPECT_EQ(s.changes, before + 1);
    EXPECT_EQ(s.selection.selectedText(), std::nullopt);
    EXPECT_FALSE(s.selection.text().empty()) << "copy still takes the positions";
    s.selection.setActive(false);
    EXPECT_EQ(s.changes, before + 1) << "no report when nothing changed";
}

TEST(Selection, WideCharactersAreWhole)
{
    Selecting s;
    s.core.feed("ab\xe4\xb8\x96\xe7\x95\x8c cd"); // two wide characters at columns 2 and 4
    s.selection.beginSelection(2, 0);
    s.selection.extendByDrag(6, 0);
    EXPECT_EQ(s.selected(), "\xe4\xb8\x96\xe7\x95\x8c");
    // A double click on the right half of a wide character selects the word it belongs to.
    s.selection.selectAround(3, 0);
    EXPECT_EQ(s.selected(), "ab\xe4\xb8\x96\xe7\x95\x8c");
}

struct DrawnCase {
    const char *name;
    Position start;
    Position end;
    // Row 1 alone is checked; the rows of start and end decide whether it is the first, a middle,
    // the last or no row of the selection.
    std::vector<int> covered; // columns of row 1 drawn as selected
};

// The end column is left out, so 3 to 7 covers 3 to 6, except in the last column: 7 to 9 covers 9
// as well, since a pointer cannot go further right. Swapped ends must cover the same cells.
const DrawnCase drawnCases[] = {
    {"forward", {3, 1}, {7, 1}, {3, 4, 5, 6}},
    {"backward", {7, 1}, {3, 1}, {3, 4, 5, 6}},
    {"endInTheLastColumn", {7, 1}, {9, 1}, {7, 8, 9}},
    {"startRowOfSeveral", {8, 1}, {2, 2}, {8, 9}},
    {"endRowOfSeveral", {8, 0}, {2, 1}, {0, 1}},
    {"middleRowOfSeveral", {8, 0}, {2, 2}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"empty", {4, 1}, {4, 1}, {}},
    {"otherRow", {1, 2}, {5, 2}, {}},
};

class DrawnSelection : public ::testing::TestWithParam<DrawnCase> {};

// The cells drawn as selected are exactly the cells whose text is copied.
TEST_P(DrawnSelection, CoversWhatIsCopied)
{
    // Ten columns match the loop below and the full row in the table. Nothing is fed, so the
    // positions alone decide what is covered.
    Selecting s(10, 4, 10);
    s.selection.beginSelection(GetParam().start.col, GetParam().start.row);
    s.selection.extendByDrag(GetParam().end.col, GetParam().end.row);
    std::vector<int> covered;
    for (int c = 0; c < 10; ++c)
        if (s.selection.contains(c, 1))
            covered.push_back(c);
    EXPECT_EQ(covered, GetParam().covered);
}

INSTANTIATE_TEST_SUITE_P(Selection, DrawnSelection, ::testing::ValuesIn(drawnCases), bramblet::test::caseName);

TEST(Selection, PositionsAndDescription)
{
    // The row decides before the column: {5, 2} comes first although its column is the larger one.
    EXPECT_EQ(comparePositions({5, 2}, {1, 3}), PositionOrder::before);
    EXPECT_EQ(comparePositions({1, 3}, {5, 2}), PositionOrder::after);
    EXPECT_EQ(comparePositions({4, 2}, {4, 2}), PositionOrder::equal);
    Selecting s;
    EXPECT_EQ(s.selection.debugDescription(),
              "[Selection (active=false, start=col=0 row=0 end=col=0 row=0 hasSR=false pivot=nil]");
}

// --- search

struct Searching {
    // The tests rely on this layout: rows 0 to 3 hold the first four lines, 4 to 13 the filler, 14
    // and 15 the wrapped line, 16 the last one. With six visible rows, 0 to 10 lie in the
    // scroll-back.
    Searching()
        : core(30, 6, 200)
    {
        core.feed("alpha beta\r\n"
                  "error: first failure\r\n"
                  "Gamma ERROR here\r\n"
                  "id=42 id=7 id=1234\r\n");
        for (int i = 0; i < 10; ++i)
            core.feed("filler " + std::to_string(i) + "\r\n");
        // One logical line wrapped over two rows at 30 columns, the word across the boundary.
        core.feed("0123456789012345678901234needle tail\r\n");
        core.feed("last error line");
    }
    test::Core core;
    SearchService search{*core.terminal};
};

TEST(Search, FindsEveryMatchIncludingTheScrollBack)
{
    Searching s;
    ASSERT_TRUE(s.search.setQuery("error"));
    ASSERT_EQ(s.search.matches().size(), 3u);
    EXPECT_EQ(s.search.matches()[0].start, (Position{0, 1}));
    // "ERROR" is found by the lower-case query, so matching ignores case by default. It covers
    // columns 6 to 10; the end, 11, is exclusive.
    EXPECT_EQ(s.search.matches()[1].start, (Position{6, 2}));
    EXPECT_TRUE(s.search.isMatched(10, 2));
    EXPECT_FALSE(s.search.isMatched(11, 2));
}

TEST(Search, CaseSensitiveAndRegularExpressions)
{
    Searching s;
    // Going by the results, the three flags are regular expression, case sensitive and wrap, in
    // that order.
    ASSERT_TRUE(s.search.setQuery("ERROR", {false, true, true}));
    EXPECT_EQ(s.search.matches().size(), 1u);
    ASSERT_TRUE(s.search.setQuery("id=\\d{2,}", {true, false, true}));
    ASSERT_EQ(s.search.matches().size(), 2u);
    // "id=7" has one digit and is passed over, so the second match is "id=1234" at columns 11 to
    // 17.
    EXPECT_EQ(s.search.matches()[1], (SearchMatch{{11, 3}, {18, 3}}));
    // A literal query with regex characters is taken literally.
    ASSERT_TRUE(s.search.setQuery("id=\\d", {false, false, true}));
    EXPECT_TRUE(s.search.matches().empty());
    // An invalid expression is an error, not a crash.
    EXPECT_FALSE(s.search.setQuery("(unclosed", {true, false, true}));
    EXPECT_FALSE(s.search.error().isEmpty());
    EXPECT_TRUE(s.search.matches().empty());
}

TEST(Search, MatchAcrossAWrappedRow)
{
    Searching s;
    ASSERT_TRUE(s.search.setQuery("needle"));
    ASSERT_EQ(s.search.matches().size(), 1u);
    const SearchMatch m = s.search.matches()[0];
    // Twenty-five digits come first, so "needl" fills columns 25 to 29 and the last "e" is in
    // column 0 of the next row, which puts the exclusive end at 1.
    EXPECT_EQ(m.start.col, 25);
    EXPECT_EQ(m.end.row, m.start.row + 1);
    EXPECT_EQ(m.end.col, 1);
    EXPECT_TRUE(s.search.isMatched(29, m.start.row));
    EXPECT_TRUE(s.search.isMatched(0, m.end.row));
}

TEST(Search, ForwardBackwardAndWrap)
{
    Searching s;
    ASSERT_TRUE(s.search.setQuery("error"));
    const auto &m = s.search.matches();
    // Backward from the end: the newest match first.
    EXPECT_EQ(s.search.findPrevious(), m[2]);
    EXPECT_EQ(s.search.findPrevious(), m[1]);
    EXPECT_EQ(s.search.findPrevious(), m[0]);
    EXPECT_EQ(s.search.findPrevious(), m[2]) << "wraps to the last";
    EXPECT_EQ(s.search.findNext(), m[0]) << "wraps to the first";
    EXPECT_EQ(s.search.findNext(), m[1]);
    // Column 7 is inside the current match, columns 6 to 10 of row 2. The match on row 1 is still
    // matched but not current.
    EXPECT_TRUE(s.search.isCurrent(7, 2));
    EXPECT_FALSE(s.search.isCurrent(0, 1));
    // Without wrap the ends stop.
    ASSERT_TRUE(s.search.setQuery("error", {false, false, false}));
    // Row 1000 is past the last match on row 16, and {0, 0} is before the first on row 1, so
    // neither search has anywhere to go without wrapping.
    EXPECT_EQ(s.search.findNext(Position{0, 1000}), std::nullopt);
    EXPECT_EQ(s.search.findPrevious(Position{0, 0}), std::nullopt);
}

TEST(Search, RefreshKeepsTheCurrentMatchAndSeesNewOutput)
{
    Searching s;
    ASSERT_TRUE(s.search.setQuery("error"));
    const auto current = s.search.findPrevious();
    s.core.feed("\r\nanother error\r\n");
    s.search.refresh();
    // The new match is on row 17. The buffer is far from full, so no row is dropped and the
    // current match keeps its position.
    EXPECT_EQ(s.search.matches().size(), 4u);
    EXPECT_EQ(s.search.current(), current);
}

} // namespace
} // namespace Gossamvex
