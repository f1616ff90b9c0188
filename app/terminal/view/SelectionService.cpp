/*
 * Holds a selection as two positions, m_start and m_end, and answers which text and cells lie
 * between them. The select and begin methods place both ends, and m_mode then decides how
 * extendByDrag and extendFromAnchor move the end: in word mode the target first goes through
 * snapToWordBoundary. The ends stay in the order they were made, so readers such as text and
 * contains go through ordered. The run and bracket searches set the ends without reporting;
 * selectAround, which calls them, reports once when done.
 */
#include "terminal/view/SelectionService.h"

#include "terminal/view/BufferRows.h"

#include <QChar>

#include <algorithm>
#include <vector>

namespace Gossamvex {

PositionOrder comparePositions(const Position &a, const Position &b)
{
    if (a.row < b.row)
        return PositionOrder::before;
    if (a.row > b.row)
        return PositionOrder::after;
    if (a.col < b.col)
        return PositionOrder::before;
    if (a.col > b.col)
        return PositionOrder::after;
    return PositionOrder::equal;
}

std::string describePosition(const Position &p)
{
    return "col=" + std::to_string(p.col) + " row=" + std::to_string(p.row);
}

SelectionService::SelectionService(Terminal &terminal, std::function<void()> changed)
    : m_terminal(terminal)
    , m_changed(std::move(changed))
{}

bool SelectionService::isWordCharacter(char32_t c)
{
    if (c == U'.' || c == U'_' || c == U'-')
        return true;
    return QChar::isLetterOrNumber(c);
}

char32_t SelectionService::characterAt(int col, int row) const
{
    // The right half of a wide character reads as that character, so runs of words pass through it
    // and a click on either half selects the same word.
    if (const BufferLine *line = BufferRows::line(m_terminal, row); line && col > 0 && col < line->count()) {
        const CharData &cell = (*line)[col];
        // An empty cell alone does not prove a right half, so the left neighbour must also have
        // width 2. The col > 0 test above keeps col - 1 a valid index.
        if (cell.code == 0 && cell.width == 0 && (*line)[col - 1].width == 2)
            return BufferRows::character(m_terminal, (*line)[col - 1]);
    }
    return BufferRows::characterAt(m_terminal, col, row);
}

void SelectionService::report()
{
    // The constructor's default callback is empty, and calling an empty std::function throws.
    if (m_changed)
        m_changed();
}

// Reports only a real change, but drops the pivot on every call that leaves the selection
// inactive. Both ends are kept, so text still returns what lies between them.
void SelectionService::setActive(bool value)
{
    if (value != m_active) {
        m_active = value;
        report();
    }
    if (!m_active)
        m_pivot.reset();
}

// Resets m_mode and m_selectingRows, which beginSelection leaves as they were. A caller that wants
// cell-exact dragging after a double click needs this call too, because extendByDrag snaps in word
// mode.
void SelectionService::startSelection()
{
    m_end = m_start;
    m_selectingRows = false;
    m_mode = SelectionMode::character;
    m_active = true;
    m_hasSelectionRange = false;
    report();
}

void SelectionService::beginSelection(int col, int row)
{
    m_start = m_end = Position{col, row};
    m_active = true;
    m_hasSelectionRange = false;
    report();
}

// A target on the far side of the start makes the old end the new anchor, so the old selection
// stays covered. In character mode with start 2 and end 6 on one row, column 0 gives start 6 and
// end 0, while column 4 or 10 keeps start 2 and moves only the end.
void SelectionService::extendFromAnchor(int col, int row)
{
    Position p{col, row};
    if (m_mode == SelectionMode::word) {
        // Before the anchor the word's first cell is wanted, otherwise the column past its last
        // cell.
        const int direction = comparePositions(p, m_start) == PositionOrder::before ? -1 : 1;
        p = snapToWordBoundary(p.col, p.row, direction);
    }
    const PositionOrder startToEnd = comparePositions(m_start, m_end);
    const PositionOrder pToStart = comparePositions(p, m_start);
    if ((startToEnd == PositionOrder::before && pToStart == PositionOrder::before) ||
        (startToEnd == PositionOrder::after && pToStart == PositionOrder::after))
        m_start = m_end;
    m_end = p;
    m_hasSelectionRange = m_end != m_start;
    m_active = true;
    report();
}

// Unlike extendFromAnchor this never moves m_start, so a drag can cross the anchor and come back
// without losing it.
void SelectionService::extendByDrag(int col, int row)
{
    Position p{col, row};
    if (m_mode == SelectionMode::word) {
        const int direction = comparePositions(p, m_start) == PositionOrder::before ? -1 : 1;
        p = snapToWordBoundary(p.col, p.row, direction);
    }
    m_end = p;
    m_hasSelectionRange = m_end != m_start;
    m_active = true;
    report();
}

void SelectionService::selectAll()
{
    const int cols = m_terminal.getDims().first;
    m_start = Position{0, 0};
    // contains treats an end in the last column as covering that column, so cols - 1 takes in the
    // whole last row.
    m_end = Position{cols - 1, m_terminal.displayBuffer().lines().maxLength() - 1};
    m_hasSelectionRange = m_end != m_start;
    m_active = true;
    report();
}

void SelectionService::selectRow(int row)
{
    const int cols = m_terminal.getDims().first;
    m_start = Position{0, row};
    m_end = Position{cols - 1, row};
    // The two ends differ unless the terminal is one column wide, where both are column 0.
    m_hasSelectionRange = cols != 1;
    m_selectingRows = true;
    m_mode = SelectionMode::row;
    m_active = true;
    report();
}

// The character under the click picks the kind of selection. Only a letter or number starts a
// word, while dot, underscore and dash merely continue one: in foo-bar.txt a click on b takes the
// whole name, a click on the dash leaves an empty selection there. Word mode is set whatever was
// hit, so a drag that follows snaps.
void SelectionService::selectAround(int col, int row)
{
    const int cols = m_terminal.getDims().first;
    col = std::clamp(col, 0, cols);
    row = std::max(row, 0);
    const char32_t ch = characterAt(col, row);
    if (ch == nullChar) {
        selectRun(col, row, [](char32_t c) { return c == nullChar; });
    } else if (ch == U' ') {
        selectRun(col, row, [](char32_t c) { return c == U' '; });
    } else if (QChar::isLetterOrNumber(ch)) {
        selectRun(col, row, isWordCharacter);
    } else if (ch == U'{' || ch == U'(' || ch == U'[') {
        selectBracketForward(col, row);
    } else if (ch == U')' || ch == U']' || ch == U'}') {
        selectBracketBackward(col, row);
    } else {
        m_start = m_end = Position{col, row};
        m_hasSelectionRange = false;
    }
    m_mode = SelectionMode::word;
    m_active = true;
    report();
}

// Grows both ways from col within one row. first is the leftmost cell of the run and last the
// column after its rightmost, so column 4 of "ls foo" gives 3 and 6. If the cell at col fails the
// test, both stay at col and the range is empty.
void SelectionService::selectRun(int col, int row, const std::function<bool(char32_t)> &test)
{
    const int cols = m_terminal.getDims().first;
    int first = col;
    for (int c = col; c >= 0 && test(characterAt(c, row)); --c)
        first = c;
    int last = col;
    while (last < cols && test(characterAt(last, row)))
        ++last;
    m_start = Position{first, row};
    m_end = Position{last, row};
    m_hasSelectionRange = first != last;
}

namespace {

// Gives 0 for anything but an opening bracket, which lets the callers use the result as their
// test.
char32_t closerOf(char32_t c)
{
    return c == U'(' ? U')' : c == U'[' ? U']' : c == U'{' ? U'}' : 0;
}

char32_t openerOf(char32_t c)
{
    return c == U')' ? U'(' : c == U']' ? U'[' : c == U'}' ? U'{' : 0;
}

} // namespace

// Keeps a stack of awaited closers, so nested pairs are skipped and the match is the one that
// empties the stack. From column 0 of "(a[1])" it pushes two closers, pops them at 4 and 5, and
// ends at 6. A closer other than the one on top is passed over. The search stops at the bottom of
// the displayed rows, and without a match the selection collapses to the clicked cell.
void SelectionService::selectBracketForward(int col, int row)
{
    m_start = Position{col, row};
    const Buffer &b = m_terminal.displayBuffer();
    const int limit = b.yDisp() + b.rows();
    const int cols = m_terminal.getDims().first;
    if (row < limit) {
        std::vector<char32_t> awaited;
        for (int r = row; r < limit; ++r) {
            for (int c = r == row ? col : 0; c < cols; ++c) {
                const char32_t ch = characterAt(c, r);
                if (char32_t closer = closerOf(ch)) {
                    awaited.push_back(closer);
                } else if (!awaited.empty() && ch == awaited.back()) {
                    awaited.pop_back();
                    if (awaited.empty()) {
                        m_end = Position{c + 1, r};
                        m_hasSelectionRange = m_end != m_start;
                        return;
                    }
                }
            }
        }
    }
    m_start = m_end = Position{col, row};
    m_hasSelectionRange = false;
}

// Mirrors selectBracketForward with a stack of openers, but searches up through the scroll-back to
// row 0 instead of stopping at the edge of the screen.
void SelectionService::selectBracketBackward(int col, int row)
{
    m_end = Position{col, row};
    const int cols = m_terminal.getDims().first;
    std::vector<char32_t> awaited;
    for (int r = row; r >= 0; --r) {
        for (int c = r == row ? col : cols; c >= 0; --c) {
            const char32_t ch = characterAt(c, r);
            if (char32_t opener = openerOf(ch)) {
                awaited.push_back(opener);
            } else if (!awaited.empty() && ch == awaited.back()) {
                awaited.pop_back();
                if (awaited.empty()) {
                    // The end is exclusive, so it goes one past the clicked bracket: column 5 of
                    // "(a[1])" gives 0 to 6.
                    m_end = Position{col + 1, row};
                    m_start = Position{c, r};
                    m_hasSelectionRange = m_start != m_end;
                    return;
                }
            }
        }
    }
    m_start = m_end = Position{col, row};
    m_hasSelectionRange = false;
}

// Forward gives the column after the run, backward the run's first cell, which suits an exclusive
// end: column 5 of "foo bar" gives 7 or 4. Punctuation comes back unchanged, even inside a word.
Position SelectionService::snapToWordBoundary(int col, int row, int direction) const
{
    const char32_t ch = characterAt(col, row);
    std::function<bool(char32_t)> test;
    if (ch == nullChar)
        test = [](char32_t c) { return c == nullChar; };
    else if (ch == U' ')
        test = [](char32_t c) { return c == U' '; };
    else if (QChar::isLetterOrNumber(ch))
        test = isWordCharacter;
    else
        return Position{col, row};
    const int cols = m_terminal.getDims().first;
    if (direction >= 0) {
        while (col < cols && test(characterAt(col, row)))
            ++col;
        return Position{col, row};
    }
    int first = col;
    for (int c = col; c >= 0 && test(characterAt(c, row)); --c)
        first = c;
    return Position{std::max(first, 0), row};
}

std::pair<Position, Position> SelectionService::ordered() const
{
    if (comparePositions(m_start, m_end) == PositionOrder::after)
        return {m_end, m_start};
    return {m_start, m_end};
}

std::string SelectionService::text() const
{
    const auto [a, b] = ordered();
    return m_terminal.textBetween(a, b);
}

std::optional<std::string> SelectionService::selectedText() const
{
    if (!m_active)
        return std::nullopt;
    return text();
}

// Only the first and last rows check the column; rows between them are covered whole. In 80
// columns an end at column 5 stops after cell 4, an end at 79 includes cell 79.
bool SelectionService::contains(int col, int row) const
{
    if (!m_active)
        return false;
    const auto [a, b] = ordered();
    if (a == b || row < a.row || row > b.row)
        return false;
    if (row == a.row && col < a.col)
        return false;
    // The end is the column after the last selected cell; an end in the last column covers it too
    // (a row selection, or a drag to the right edge).
    const int cols = m_terminal.getDims().first;
    if (row == b.row && col >= (b.col >= cols - 1 ? cols : b.col))
        return false;
    return true;
}

std::string SelectionService::debugDescription() const
{
    return "[Selection (active=" + std::string(m_active ? "true" : "false") + ", start=" + describePosition(m_start) +
        " end=" + describePosition(m_end) + " hasSR=" + (m_hasSelectionRange ? "true" : "false") +
        " pivot=" + (m_pivot ? describePosition(*m_pivot) : "nil") + "]";
}

TerminalSessionSelection SelectionService::saved() const
{
    // The values go in by position, so their order must follow the record's.
    return {m_active, m_hasSelectionRange, m_start, m_end, m_pivot, m_selectingRows};
}

void SelectionService::restore(const TerminalSessionSelection &saved)
{
    m_active = saved.active;
    m_hasSelectionRange = saved.hasRange;
    m_start = saved.start;
    m_end = saved.end;
    m_pivot = saved.pivot;
    m_selectingRows = saved.selectingRows;
    // The record carries no mode, so a restored word selection no longer snaps when it is
    // extended.
    m_mode = SelectionMode::character;
}

} // namespace Gossamvex
