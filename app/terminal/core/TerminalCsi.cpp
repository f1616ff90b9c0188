// CSI cursor movement and character, line and display editing.
#include "terminal/core/Terminal.h"

namespace Gossamvex {

namespace {

// Turns the first parameter into a count of at least 1: a missing, zero or negative one gives 1,
// so CSI A and CSI 0 A both move one row.
int countParam(const std::vector<int> &pars)
{
    int n = pars.empty() ? 1 : pars[0];
    return n < 1 ? 1 : n;
}
// A missing parameter reads as 0, which callers rely on both as the default selector of the erase
// commands and as the first position.
int param(const std::vector<int> &pars, size_t i)
{
    return i < pars.size() ? pars[i] : 0;
}

} // namespace

void Terminal::cmdInsertChars(const std::vector<int> &pars)
{
    Buffer &b = *buffer;
    // A pending wrap ends here: the cursor is in the last column, and the next character must land there
    // (in the blank the insertion leaves), not on the next row.
    if (b.x() == cols)
        endPendingWrap();
    if ((marginMode && (b.x() < b.marginLeft() || b.x() > b.marginRight())) || b.x() >= cols)
        return;
    int n = countParam(pars);
    int right = marginMode ? b.marginRight() : cols - 1;
    b.lines()[b.yBase() + b.y()].insertCells(b.x(), n, right, eraseCell());
    updateRange(b.y());
}

void Terminal::cmdCursorUp(const std::vector<int> &pars)
{
    endPendingWrap();
    Buffer &b = *buffer;
    int n = countParam(pars);
    // A cursor inside or below the scroll region stops at its top; one already above it may go on
    // to row 0. With scrollTop 5 and a count of 10, row 7 goes to 5 and row 3 to 0.
    int limit = b.y() < b.scrollTop() ? 0 : b.scrollTop();
    b.setY(int(std::max<int64_t>(int64_t(b.y()) - n, limit)));
}

void Terminal::cmdCursorDown(const std::vector<int> &pars)
{
    Buffer &b = *buffer;
    int n = countParam(pars);
    int limit = b.y() > b.scrollBottom() ? b.rows() - 1 : b.scrollBottom();
    // The sum is made in 64 bits because a count near INT32_MAX plus the row would overflow int
    // before the clamp.
    b.setY(int(std::min<int64_t>(int64_t(b.y()) + n, limit)));
    if (b.x() >= cols)
        b.setX(b.x() - 1);
}

void Terminal::cmdCursorCharAbsolute(const std::vector<int> &pars)
{
    Buffer &b = *buffer;
    int column = std::max(param(pars, 0) - 1, 0);
    // The left margin counts only with both modes on: margin 10 and parameter 5 give 10 + 4 =
    // column 14.
    int base = originMode && marginMode ? b.marginLeft() : 0;
    b.setX(int(std::min<int64_t>(int64_t(base) + column, cols - 1)));
}

void Terminal::cmdCursorPosition(const std::vector<int> &pars)
{
    int row = std::max(param(pars, 0) - 1, 0);
    int col = pars.size() >= 2 ? std::max(pars[1] - 1, 0) : 0;
    setCursor(col, row);
}

void Terminal::cmdHVPosition(const std::vector<int> &pars)
{
    Buffer &b = *buffer;
    int64_t row = std::max(param(pars, 0), 1) - 1;
    int64_t col = std::max(param(pars, 1) - 1, 0);
    // Origin mode makes the row relative to the scroll region: scrollTop 5 and parameter 3 give 2
    // + 5 = row 7, counted from 0.
    if (originMode)
        row += b.scrollTop();
    if (originMode && marginMode)
        col += b.marginLeft();
    b.setY(int(std::min<int64_t>(row, rows - 1)));
    b.setX(int(std::min<int64_t>(col, cols - 1)));
}

void Terminal::cmdCharPosAbsolute(const std::vector<int> &pars)
{
    buffer->setX(std::min(countParam(pars) - 1, cols - 1));
}

void Terminal::cmdHPositionRelative(const std::vector<int> &pars)
{
    Buffer &b = *buffer;
    // From the pending-wrap column the clamp brings the cursor back to the last column, so a
    // pending wrap ends here too.
    b.setX(int(std::min<int64_t>(int64_t(b.x()) + countParam(pars), cols - 1)));
}

void Terminal::cmdLinePosAbsolute(const std::vector<int> &pars)
{
    endPendingWrap();
    buffer->setY(std::min(countParam(pars) - 1, rows - 1));
}

void Terminal::cmdVPositionRelative(const std::vector<int> &pars)
{
    Buffer &b = *buffer;
    b.setY(int(std::min<int64_t>(int64_t(b.y()) + countParam(pars), rows - 1)));
    if (b.x() >= cols)
        b.setX(cols - 1);
}

// Selector 0 erases from the cursor to the end of the row, 1 from its start through the cursor, 2
// all of it. isWrapped and renderMode stay as they are, unlike for the whole rows cleared by
// cmdEraseInDisplay.
void Terminal::cmdEraseInLine(const std::vector<int> &pars)
{
    Buffer &b = *buffer;
    BufferLine &line = b.lines()[b.yBase() + b.y()];
    CharData erase = eraseCell();
    // In the pending-wrap column the cursor still stands on the last cell, which is erased too.
    const int from = std::min(b.x(), cols - 1);
    switch (param(pars, 0)) {
    case 0:
        line.replaceCells(from, cols, erase);
        break;
    case 1:
        line.replaceCells(0, b.x() + 1, erase);
        break;
    case 2:
        line.replaceCells(0, cols, erase);
        break;
    default:
        break;
    }
    updateRange(b.y());
}

void Terminal::cmdEraseInDisplay(const std::vector<int> &pars)
{
    Buffer &b = *buffer;
    CharData erase = eraseCell();
    // Besides its cells, the row loses its link to the row above and its double-size mode, which
    // would otherwise shape the text written there next.
    auto eraseRow = [&](int row) {
        BufferLine &line = b.lines()[b.yBase() + row];
        line.replaceCells(0, std::min(cols, line.dataSize()), erase);
        line.isWrapped = false;
        line.renderMode = BufferLine::RenderLineMode::single;
    };
    switch (param(pars, 0)) {
    case 0: {
        updateRange(b.y());
        BufferLine &line = b.lines()[b.yBase() + b.y()];
        line.replaceCells(std::min(b.x(), cols - 1), cols, erase);
        // Only an erase from column 0 takes away the text that continued the row above.
        if (b.x() == 0)
            line.isWrapped = false;
        for (int row = b.y() + 1; row < rows; ++row) {
            eraseRow(row);
            updateRange(row);
        }
        updateRange(rows - 1);
        break;
    }
    case 1: {
        updateRange(b.y());
        BufferLine &line = b.lines()[b.yBase() + b.y()];
        line.replaceCells(0, b.x() + 1, erase);
        line.isWrapped = false;
        // Once this row is erased through its last column, the next row has nothing left to
        // continue, so its flag goes too.
        if (b.x() + 1 >= cols && b.y() + 1 < rows)
            b.lines()[b.yBase() + b.y() + 1].isWrapped = false;
        for (int row = b.y() - 1; row >= 0; --row) {
            eraseRow(row);
            updateRange(row);
        }
        updateRange(0);
        break;
    }
    case 2: {
        updateRange(rows - 1);
        for (int row = rows - 1; row >= 0; --row) {
            b.clearLineImages(b.yBase() + row);
            eraseRow(row);
            updateRange(row);
        }
        removeAllImages();
        updateRange(0);
        break;
    }
    case 3: {
        // Counts the lines beyond one screenful. With 1000 lines and 24 rows, 976 go; a yBase of
        // 976 becomes 0 and a yDisp of 950 is held at 0 rather than -26.
        int drop = b.lines().count() - rows;
        if (drop < 1)
            break;
        b.lines().trimStart(drop);
        b.linesTop = 0;
        b.setYBase(std::max(b.yBase() - drop, 0));
        b.setYDisp(std::max(b.yDisp() - drop, 0));
        // The dropped lines may have held the clusters a full grapheme table is waiting for.
        m_graphemeSweepDeferral = 0;
        break;
    }
    default:
        break;
    }
}

void Terminal::cmdDeleteChars(const std::vector<int> &pars)
{
    Buffer &b = *buffer;
    int n = countParam(pars);
    if (marginMode) {
        if (b.x() < b.marginLeft() || b.x() > b.marginRight())
            return;
        // Cuts the count to the cells left up to the margin: right margin 59, cursor 50 and count
        // 20 give 10.
        n = std::min(n, b.marginRight() - b.x() + 1);
    }
    if (b.x() >= b.cols())
        return;
    int right = marginMode ? b.marginRight() : cols - 1;
    b.lines()[b.yBase() + b.y()].deleteCells(b.x(), n, right, eraseCell());
    updateRange(b.y());
}

void Terminal::cmdEraseChars(const std::vector<int> &pars)
{
    Buffer &b = *buffer;
    int n = countParam(pars);
    BufferLine &line = b.lines()[b.yBase() + b.y()];
    const int from = std::min(b.x(), cols - 1);
    // Cells are blanked in place and nothing shifts. From column 75 with a count of 20 in an
    // 80-cell line the end is 80, not 95.
    line.replaceCells(from, int(std::min<int64_t>(int64_t(from) + n, line.dataSize())), eraseCell());
    updateRange(b.y());
}

void Terminal::cmdTabClear(const std::vector<int> &pars)
{
    Buffer &b = *buffer;
    switch (param(pars, 0)) {
    case 0:
        if (b.x() >= 0 && size_t(b.x()) < b.tabStops.size())
            b.tabStops[size_t(b.x())] = false;
        break;
    case 3:
        std::fill(b.tabStops.begin(), b.tabStops.end(), false);
        break;
    default:
        break;
    }
}

void Terminal::cmdCursorForwardTab(const std::vector<int> &pars)
{
    int n = std::min(countParam(pars), cols - 1);
    for (int i = 0; i < n; ++i)
        cmdTab();
}

void Terminal::cmdCursorBackwardTab(const std::vector<int> &pars)
{
    Buffer &b = *buffer;
    if (b.x() > cols)
        return;
    // From a pending wrap the cursor counts from the last column, where it stands: a stop there is not
    // a step back.
    endPendingWrap();
    int n = std::min(countParam(pars), b.cols());
    for (int i = 0; i < n; ++i)
        b.setX(b.previousTabStop(-1));
}

void Terminal::cmdRepeatPrecedingCharacter(const std::vector<int> &pars)
{
    // The graphic character printed right before this sequence, in the current rendition; after
    // any other control or sequence there is nothing to repeat.
    const PrintedCharacter repeated = m_lastPrinted;
    if (repeated.code < 0)
        return;
    Buffer &b = *buffer;
    updateRange(b.y());
    // Caps the work at two screens of characters, 3840 for 80 by 24, whatever the count says.
    int64_t n = std::min<int64_t>(countParam(pars), int64_t(cols) * rows * 2);
    for (int64_t i = 0; i < n; ++i)
        b.insertCharacter(curAttr, repeated.code, repeated.width);
    // Printing may have wrapped onto another row, so the row where it ends is marked as well as
    // the one where it began.
    updateRange(b.y());
}

} // namespace Gossamvex
