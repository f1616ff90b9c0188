/*
 * Holds a screen and its scroll-back in a ring of lines and writes characters at the cursor, whose
 * line is m_yBase + m_y. A character that fits is stored directly; otherwise placeCharacter first
 * wraps, scrolls or shifts cells. The count of lines with images is shared state, kept by the
 * ring's callbacks and the image methods together.
 */
#include "terminal/core/Buffer.h"

#include <algorithm>
#include <cassert>
#include <climits>

namespace Gossamvex {

// The left and right margins stay 0 until softReset or their setters run, so they must be set
// before marginMode is used.
Buffer::Buffer(int cols, int rows, int tabStopWidth, std::optional<int> scrollback)
    : hasScrollback(scrollback.has_value())
    , scrollback(scrollback)
    , m_scrollBottom(rows - 1)
    , m_cols(cols)
    , m_rows(rows)
    , m_tabStopWidth(tabStopWidth)
{
    // The owning terminal installs the real callback right after construction.
    scroll = [](bool) { assert(false && "Buffer::scroll used before the terminal set it"); };
    m_lines = makeRing(getCorrectBufferLength(rows));
    setupTabStops(-1, tabStopWidth);
}

std::unique_ptr<CircularBufferLineList> Buffer::makeRing(int capacity)
{
    auto ring = std::make_unique<CircularBufferLineList>(capacity);
    // The ring lives inside this buffer, so capturing `this` cannot outlive it.
    ring->makeEmpty = [this](int) { return getBlankLine(Attribute::plain, false); };
    // The two callbacks adjust the image count as lines leave and enter the ring, which avoids
    // scanning it on each scroll.
    ring->onLineRecycled = [this](bool hadImages) {
        if (hadImages)
            m_linesWithImagesCount--;
    };
    ring->onLinePushed = [this](bool hasImages) {
        if (hasImages)
            m_linesWithImagesCount++;
    };
    return ring;
}

int Buffer::getCorrectBufferLength(int rows) const
{
    if (!hasScrollback)
        return rows;
    // Added in 64 bits because a huge scroll-back plus the rows could overflow int. 24 rows with
    // 1000 lines of scroll-back give 1024.
    const int64_t n = int64_t(rows) + scrollback.value_or(0);
    return int(std::min<int64_t>(n, INT_MAX));
}

void Buffer::fillViewportRows(std::optional<Attribute> attribute)
{
    if (m_lines->count() != 0)
        return;
    const Attribute a = attribute.value_or(Attribute::plain);
    for (int i = 0; i < m_rows; i++)
        m_lines->push(getBlankLine(a, false));
}

Buffer::LinePtr Buffer::getBlankLine(const Attribute &attribute, bool isWrapped) const
{
    return std::make_shared<BufferLine>(m_cols, CharData(attribute, 0, 1), isWrapped);
}

// Tab stops, left and right margins and the saved cursor survive this.
void Buffer::clear()
{
    m_yDisp = 0;
    linesTop = 0;
    xBase = 0;
    m_x = 0;
    m_y = 0;
    m_yBase = 0;
    m_lines = makeRing(getCorrectBufferLength(m_rows));
    // Zeroed after the ring is replaced, so nothing counted for the old lines remains.
    m_linesWithImagesCount = 0;
    m_scrollTop = 0;
    m_scrollBottom = m_rows - 1;
}

// Touches the saved state and the side margins; the lines, the cursor and the scroll region stay
// as they are.
void Buffer::softReset()
{
    savedAttr = Attribute::plain;
    savedX = 0;
    savedY = 0;
    hasExplicitSave = false;
    savedCharset = nullptr;
    savedOriginMode = false;
    savedMarginMode = false;
    savedWraparound = false;
    savedReverseWraparound = false;
    m_marginLeft = 0;
    m_marginRight = m_cols - 1;
}

void Buffer::changeHistorySize(std::optional<int> newScrollback)
{
    // Both fields must be set before getCorrectBufferLength, which reads them.
    scrollback = newScrollback;
    hasScrollback = newScrollback.has_value();
    const int capacity = getCorrectBufferLength(m_rows);
    auto &ring = *m_lines;
    if (capacity == ring.maxLength())
        return;
    if (capacity < ring.maxLength()) {
        // The oldest lines go first, so line indexes shift down. With 1024 lines and a new
        // capacity of 524, amount is 500 and an m_yBase of 1000 becomes 500.
        const int amount = ring.count() - capacity;
        if (amount > 0) {
            ring.trimStart(amount);
            m_yBase = std::max(m_yBase - amount, 0);
            m_yDisp = std::max(m_yDisp - amount, 0);
            savedY = std::max(savedY - amount, 0);
        }
    }
    ring.setMaxLength(capacity);
}

void Buffer::setupTabStops(int index, int width)
{
    if (width <= 0)
        width = 8; // a zero width would never advance
    m_tabStopWidth = width;
    if (index < 0) {
        // A negative index rebuilds the stops from column 0 and drops custom ones.
        tabStops.assign(size_t(std::max(m_cols, 0)), false);
        for (int i = 0; i < m_cols; i += width)
            tabStops[size_t(i)] = true;
        return;
    }
    tabStops.resize(size_t(std::max(m_cols, 0)), false);
    if (m_cols <= 0)
        return;
    const int m = std::min(index, m_cols - 1);
    // Existing stops are kept and the pattern continues from the last one. Widening from 80 to 100
    // columns with index 80 and width 8 finds the stop at 72, then sets 72, 80, 88 and 96.
    const int start = tabStops[size_t(m)] ? index : previousTabStop(m);
    for (int i = start; i < m_cols; i += width)
        tabStops[size_t(i)] = true;
}

int Buffer::previousTabStop(int from) const
{
    int p = from == -1 ? m_x : from;
    if (p < 0)
        return std::min(p, m_cols - 1);
    int result = 0;
    // Looks strictly left of the start: with stops at multiples of 8, 10 gives 8 and 8 gives 0.
    // Without a stop the result is 0.
    for (int c = std::min(p, int(tabStops.size())) - 1; c >= 0; c--) {
        if (tabStops[size_t(c)]) {
            result = c;
            break;
        }
    }
    return std::min(result, m_cols - 1);
}

int Buffer::nextTabStop(bool useRightMargin, int from) const
{
    const int p = from == -1 ? m_x : from;
    const int limit = useRightMargin ? m_marginRight : m_cols - 1;
    // Looks strictly right. On 80 columns, 75 finds no further stop and gives the limit, 79.
    for (int c = p + 1; c < limit && c < int(tabStops.size()); c++) {
        if (c >= 0 && tabStops[size_t(c)])
            return c;
    }
    return limit;
}

BufferLine *Buffer::placeCharacter(int w)
{
    const int right = marginMode ? m_marginRight : m_cols - 1;
    // The character needs columns m_x to m_x + w - 1. On 80 columns a wide one fits at 78 but not
    // at 79.
    if (right < m_x + w - 1) {
        if (wraparound) {
            m_x = marginMode ? m_marginLeft : 0;
            // Only the region's last row scrolls it; below the region the cursor goes down a row,
            // and on the screen's last row it stays where it is.
            if (m_y == m_scrollBottom) {
                scroll(true);
            } else if (m_y < m_rows - 1) {
                m_y++;
                (*m_lines)[m_yBase + m_y].isWrapped = true;
            }
        } else {
            // Without wraparound a wide character is dropped, while a narrow one overwrites the
            // right edge.
            if (w == 2)
                return nullptr;
            m_x = right;
        }
    }
    // Looked up only after wrapping, since that may change m_y and the scroll callback can move
    // m_yBase.
    BufferLine &line = (*m_lines)[m_yBase + m_y];
    if (insertMode) {
        const CharData blank(curAttr, 0, 1);
        line.insertCells(m_x, w, right, blank);
        // Shifting can leave the first half of a wide character in the last column with its tail
        // cut off, so a blank replaces it.
        if (line.getWidth(std::min(m_cols, line.dataSize()) - 1) == 2)
            line.setCell(m_cols - 1, blank);
    }
    lastBufferStorage = LastBufferStorage{m_yBase + m_y, m_x, m_cols, m_rows};
    // A character of width 0 passes the edge test even with the cursor at m_cols, so the column is
    // clamped here.
    if (m_x >= m_cols)
        m_x = m_cols - 1;
    return &line;
}

void Buffer::writeWideTail(BufferLine &line, int w)
{
    for (int i = 1; i < w && m_x < m_cols; i++) {
        // Width 0 tells a tail cell from an ordinary blank, which has code 0 and width 1.
        line.setCell(m_x, curAttr, 0, 0);
        m_x++;
    }
}

void Buffer::insertCharacter(const CharData &cell)
{
    BufferLine *line = placeCharacter(cell.width);
    if (!line)
        return;
    line->setCell(m_x, cell);
    // Filling column 79 of 80 leaves m_x at 80, so the wrap waits for the next character.
    m_x++;
    writeWideTail(*line, cell.width);
}

void Buffer::insertCharacter(const Attribute &attribute, int32_t code, int width)
{
    // The usual case in one stretch: the character fits before the right edge and nothing moves aside.
    const int right = marginMode ? m_marginRight : m_cols - 1;
    // This is placeCharacter's edge test turned round; the steps below must stay in line with
    // placeCharacter and writeWideTail.
    if (m_x + width - 1 <= right && m_x < m_cols && !insertMode) {
        BufferLine &line = (*m_lines)[m_yBase + m_y];
        lastBufferStorage = LastBufferStorage{m_yBase + m_y, m_x, m_cols, m_rows};
        line.setCell(m_x, attribute, code, width);
        m_x++;
        for (int i = 1; i < width && m_x < m_cols; i++) {
            line.setCell(m_x, curAttr, 0, 0);
            m_x++;
        }
        return;
    }
    BufferLine *line = placeCharacter(width);
    if (!line)
        return;
    line->setCell(m_x, attribute, code, width);
    m_x++;
    writeWideTail(*line, width);
}

void Buffer::clearLineImages(int lineIndex)
{
    BufferLine &line = (*m_lines)[lineIndex];
    // The test keeps a repeated call from lowering the count twice.
    if (line.images) {
        line.images.reset();
        m_linesWithImagesCount--;
    }
}

void Buffer::recountLinesWithImages()
{
    int n = 0;
    auto &ring = *m_lines;
    // Lines the ring has not made are skipped before peek reads them.
    for (int i = 0; i < ring.count(); i++)
        if (ring.isMade(i) && ring.peek(i).images)
            n++;
    m_linesWithImagesCount = n;
}

void Buffer::noteImageAttached(BufferLine &line, std::shared_ptr<TerminalImage> image)
{
    // Read before attachImage, which creates the list; a second image on the line leaves the count
    // alone.
    const bool first = !line.images.has_value();
    line.attachImage(std::move(image));
    if (first)
        m_linesWithImagesCount++;
}

CharData Buffer::getChar(int col, int row)
{
    return getCharAtBufferRelative(col, m_yDisp + row);
}

CharData Buffer::getCharAtBufferRelative(int col, int row)
{
    // Rows outside the ring read as a blank cell.
    if (row < 0 || row >= m_lines->count() || col < 0)
        return CharData::Null;
    BufferLine &line = (*m_lines)[row];
    if (col >= line.dataSize())
        return CharData::Null;
    return line[col];
}

CharData Buffer::getNullCell(std::optional<Attribute> attribute)
{
    // Code 32 counts as text in getTrimmedLength, unlike the code 0 cells of getBlankLine.
    return CharData(attribute.value_or(Attribute::empty), 32, 1);
}

} // namespace Gossamvex
