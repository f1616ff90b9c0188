// Control characters, index and the cursor primitives the other commands end in.
#include "terminal/core/Terminal.h"

namespace Gossamvex {

void Terminal::cmdLineFeed()
{
    Buffer &b = *buffer;
    // The pending-wrap column counts as the last column: a full line followed by LF must scroll.
    int x = std::min(b.x(), cols - 1);
    int y = b.y();
    // Only the bottom row of the scroll region scrolls, and only between the margins; below the
    // region the cursor steps down until the last row, where it stays.
    if (y == b.scrollBottom()) {
        if (x >= b.marginLeft() && x <= b.marginRight())
            scroll(false);
    } else if (y < rows - 1) {
        b.setY(y + 1);
    }
    if (b.x() >= cols)
        b.setX(cols - 1);
    notifyLineFeed();
    if (lineFeedMode)
        b.setX(originMode && marginMode ? b.marginLeft() : 0);
}

void Terminal::cmdIndex()
{
    // Brings a pending-wrap column back to the last one before the margin test below: with 80
    // columns and the right margin at 79, x = 80 would fail it and the region would not scroll.
    restrictCursor(true);
    Buffer &b = *buffer;
    if (b.y() == b.scrollBottom()) {
        if (b.x() >= b.marginLeft() && b.x() <= b.marginRight())
            scroll(false);
    } else if (b.y() < rows - 1) {
        b.setY(b.y() + 1);
    }
}

void Terminal::cmdNextLine()
{
    buffer->setX(originMode && marginMode ? buffer->marginLeft() : 0);
    cmdIndex();
}

void Terminal::cmdCarriageReturn()
{
    Buffer &b = *buffer;
    // From column 30 with a left margin of 10 the cursor returns to 10, from column 5 to 0.
    if (marginMode)
        b.setX(b.x() < b.marginLeft() ? 0 : b.marginLeft());
    else
        b.setX(0);
}

void Terminal::cmdBackspace()
{
    // With reverse wraparound the pending-wrap column survives the clamp, so in 80 columns x = 80
    // steps back to 79; without it x is first cut to 79 and then goes to 78.
    restrictCursor(!reverseWraparound);
    Buffer &b = *buffer;
    int left = marginMode ? b.marginLeft() : 0;
    int right = marginMode ? b.marginRight() : b.cols() - 1;
    int x = b.x();
    if (x > left) {
        b.setX(x - 1);
        return;
    }
    if (!reverseWraparound) {
        if (x > 0 && x < left)
            b.setX(x - 1);
        return;
    }
    // At the left edge the cursor now goes to the right edge of the row above; from the top of the
    // scroll region it goes to the region's bottom row, and on row 0 above the region it stays.
    int y = b.y();
    if (y > b.scrollTop() && y <= b.scrollBottom()) {
        BufferLine &line = b.lines()[b.yBase() + y];
        if (line.isWrapped && !marginMode)
            line.isWrapped = false;
        b.setY(y - 1);
        b.setX(right);
    } else if (y == b.scrollTop()) {
        b.setX(right);
        b.setY(b.scrollBottom());
    } else if (y > 0) {
        b.setX(right);
        b.setY(y - 1);
    }
}

void Terminal::cmdTab()
{
    // In the pending-wrap column there is no further stop; the next character still wraps.
    if (buffer->x() >= cols)
        return;
    buffer->setX(buffer->nextTabStop(marginMode, -1));
}

void Terminal::cmdTabSet()
{
    Buffer &b = *buffer;
    if (b.x() >= 0 && size_t(b.x()) < b.tabStops.size())
        b.tabStops[size_t(b.x())] = true;
}

void Terminal::cmdCursorForward(int n)
{
    n = std::max(n, 1);
    Buffer &b = *buffer;
    int limit = marginMode ? b.marginRight() : cols - 1;
    if (b.x() > limit)
        limit = b.cols() - 1;
    b.setX(int(std::min<int64_t>(int64_t(b.x()) + n, limit)));
}

void Terminal::cmdCursorBackward(int n)
{
    n = std::max(n, 1);
    endPendingWrap();
    Buffer &b = *buffer;
    int limit = marginMode ? b.marginLeft() : 0;
    if (b.x() < limit)
        limit = 0;
    b.setX(int(std::max<int64_t>(int64_t(b.x()) - n, limit)));
}

// Clamps the cursor into the screen, or in origin mode into the rows of the scroll region, and
// marks its row for redraw. Passing false still admits x = cols, the pending-wrap column.
void Terminal::restrictCursor(bool limitToLastColumn)
{
    Buffer &b = *buffer;
    b.setX(std::min(std::max(b.x(), 0), limitToLastColumn ? cols - 1 : cols));
    if (originMode)
        b.setY(std::min(std::max(b.y(), b.scrollTop()), b.scrollBottom()));
    else
        b.setY(std::min(std::max(b.y(), 0), rows - 1));
    updateRange(b.y());
}

void Terminal::setCursor(int col, int row)
{
    Buffer &b = *buffer;
    updateRange(b.y());
    if (originMode) {
        b.setX(int(std::min<int64_t>(int64_t(col) + (marginMode ? b.marginLeft() : 0), INT32_MAX)));
        // The cap lets a huge position reach restrictCursor as a large int instead of overflowing.
        // With the region at rows 5 to 20, row 30 becomes 35 and is then clamped to 20.
        b.setY(int(std::min<int64_t>(int64_t(row) + b.scrollTop(), INT32_MAX)));
    } else {
        b.setX(col);
        b.setY(row);
    }
    restrictCursor(true);
}

// At a margin the text moves instead of the cursor: going back inserts a column at the left
// margin, going forward deletes the one at the left margin, so the text shifts left.
void Terminal::cmdColumnIndex(bool forward)
{
    Buffer &b = *buffer;
    if (!forward) {
        if (b.x() == b.marginLeft())
            insertOrDeleteColumn(true, b.x());
        else
            cmdCursorBackward(1);
        return;
    }
    if (b.x() == b.marginRight())
        insertOrDeleteColumn(false, b.marginLeft());
    else if (b.x() < b.cols())
        cmdCursorForward(1);
}

void Terminal::insertOrDeleteColumn(bool insert, int column)
{
    Buffer &b = *buffer;
    if (b.y() < b.scrollTop() || b.y() > b.scrollBottom() || b.x() < b.marginLeft() || b.x() > b.marginRight())
        return;
    int right = marginMode ? b.marginRight() : cols - 1;
    CharData inserted(Attribute(Attribute::Color::defaultColor, Attribute::Color::defaultInvertedColor), ' ', 1);
    CharData deleted(Attribute(Attribute::Color::defaultColor, curAttr.bg), ' ', 1);
    for (int row = b.scrollTop(); row <= b.scrollBottom(); ++row) {
        BufferLine &line = b.lines()[b.yBase() + row];
        if (insert)
            line.insertCells(column, 1, right, inserted);
        else
            line.deleteCells(column, 1, right, deleted);
    }
    updateRange(b.scrollTop());
    updateRange(b.scrollBottom());
}

// The first byte picks one of four slots, the second the set to put there. A designation that is
// not two bytes long resets to level 0 with no set in slot 0 and returns false.
bool Terminal::cmdDesignateCharset(const Bytes &designation)
{
    if (designation.size() != 2) {
        setGLevel(0);
        setGCharset(0, nullptr);
        return false;
    }
    uint8_t slot = 0;
    switch (designation[0]) {
    case '(':
        slot = 0;
        break;
    case ')':
    case '-':
        slot = 1;
        break;
    case '*':
    case '.':
        slot = 2;
        break;
    case '+':
    case '/':
        slot = 3;
        break;
    default:
        return false;
    }
    setGCharset(slot, CharSets::lookup(designation[1]));
    return true;
}

void Terminal::cmdSetLineRenderMode(BufferLine::RenderLineMode mode)
{
    Buffer &b = *buffer;
    b.lines()[b.yBase() + b.y()].renderMode = mode;
    updateRange(b.y());
}

void Terminal::cmdScreenAlignmentTest()
{
    Attribute attr(curAttr.fg, curAttr.bg, CharacterStyle::none, curAttr.underlineColor);
    CharData fill(attr, 'E', 1);
    setCursor(0, 0);
    Buffer &b = *buffer;
    for (int row = 0; row < rows; ++row) {
        BufferLine &line = b.lines()[b.yBase() + row];
        line.fill(fill);
        line.isWrapped = false;
    }
    refreshStart = 0;
    refreshEnd = rows;
    // These two count buffer lines, not screen rows: with yDisp 100 and 24 rows they become 100
    // and 124.
    scrollInvariantRefreshStart = b.yDisp();
    scrollInvariantRefreshEnd = b.yDisp() + rows;
    setCursor(0, 0);
}

} // namespace Gossamvex
