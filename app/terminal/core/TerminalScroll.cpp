// Scrolling the region, reverse index, line insertion and deletion, left/right margins, and the
// display offset.
#include "terminal/core/Terminal.h"

namespace Gossamvex {

namespace {

// A missing, zero or negative count means one, so callers can rely on at least one step.
int countParam(const std::vector<int> &pars)
{
    int n = pars.empty() ? 1 : pars[0];
    return n < 1 ? 1 : n;
}

std::string boolText(bool v)
{
    return v ? "true" : "false";
}

} // namespace

// Decides between the two ways of scrolling: whole lines can be moved when this holds, otherwise
// cells between the margins must be copied row by row.
bool Terminal::isFullWidthRegion() const
{
    return !marginMode || (buffer->marginLeft() == 0 && buffer->marginRight() >= cols - 1);
}

// Moves the region up one line in one of three ways: copying cells between the margins, shifting
// lines inside a region that starts below the top row, or, for a region starting at the top,
// letting the line leave into the scroll-back. Marking rows for redraw and telling the delegate
// follow for all of them, except after the early return.
void Terminal::scroll(bool isWrapped)
{
    Buffer &b = *buffer;
    auto &lines = b.lines();
    Attribute erase = eraseAttribute();
    // The cached blank is rebuilt when the width or the erase attribute has changed since it was
    // made.
    if (!blankLine || blankLine->dataSize() != cols || (*blankLine)[0].attribute != erase)
        blankLine = b.getBlankLine(erase, false);
    blankLine->isWrapped = isWrapped;
    // New lines get storage of their own: a copy sharing the cached line's cells would have to be
    // detached (allocated) again when the ring later recycles it.
    auto freshBlank = [&] {
        auto line = b.getBlankLine(erase, false);
        line->isWrapped = isWrapped;
        return line;
    };

    // Rows on the screen are relative to yBase; the line list wants absolute indexes.
    const int topRow = b.yBase() + b.scrollTop();
    const int bottomRow = b.yBase() + b.scrollBottom();

    if (!isFullWidthRegion()) {
        int left = b.marginLeft();
        int width = b.marginRight() - left + 1;
        // Runs downwards because each row takes its content from the one below, which must not
        // have been overwritten yet.
        for (int row = topRow; row < bottomRow; ++row) {
            BufferLine &dst = lines[row];
            BufferLine &src = lines[row + 1];
            // Lines may differ in length, so the copy is limited by both. With a left margin of
            // 10, a width of 10 and a source of 15 cells, 5 cells are copied.
            dst.copyFrom(src, left, left, std::min({width, src.dataSize() - left, dst.dataSize() - left}));
            // After a partial move the row mixes old and new content, so its wrap flag,
            // double-size mode and images no longer fit.
            dst.isWrapped = false;
            dst.renderMode = BufferLine::RenderLineMode::single;
            b.clearLineImages(row);
        }
        BufferLine &last = lines[bottomRow];
        last.fill(CharData(erase, 0, 1), left, std::min(width, last.dataSize() - left));
        last.isWrapped = false;
        b.clearLineImages(bottomRow);
        last.renderMode = BufferLine::RenderLineMode::single;
    } else if (b.scrollTop() > 0) {
        if (bottomRow >= lines.count()) {
            m_diagnostics->report("scroll: bottomRow " + std::to_string(bottomRow) + " >= lines.count " +
                                  std::to_string(lines.count()) + ", state: yBase=" + std::to_string(b.yBase()) +
                                  " scrollTop=" + std::to_string(b.scrollTop()) +
                                  " scrollBottom=" + std::to_string(b.scrollBottom()) +
                                  " isAlternate=" + boolText(isCurrentBufferAlternate()));
            return;
        }
        if (bottomRow > topRow) {
            if (!lines.shiftElements(topRow + 1, bottomRow - topRow, -1))
                m_diagnostics->report("Assertion on scroll, state was: bottomRow=" + std::to_string(bottomRow) +
                                      " topRow=" + std::to_string(topRow) + " yDisp=" + std::to_string(b.yDisp()) +
                                      " linesTop=" + std::to_string(b.linesTop) +
                                      " isAlternate=" + boolText(isCurrentBufferAlternate()));
        }
        lines.setLine(freshBlank(), bottomRow);
    } else {
        // Taken before any line is added, since the count changes below and the bookkeeping
        // depends on the state beforehand.
        const bool full = lines.count() >= lines.maxLength();
        auto growOrRecycle = [&](bool wasFull) {
            if (!wasFull) {
                // While the list grows, the screen starts one line later, and the view follows
                // unless the user has scrolled back.
                b.setYBase(b.yBase() + 1);
                if (!userScrolling)
                    b.setYDisp(b.yDisp() + 1);
            } else {
                // At full size yBase stays put and linesTop counts the lines dropped from the
                // front. Everything moved down one index, so a scrolled-back view steps back by
                // one to keep showing the same text, stopping at 0.
                if (b.hasScrollback)
                    b.linesTop += 1;
                if (userScrolling)
                    b.setYDisp(std::max(b.yDisp() - 1, 0));
            }
        };
        // The top row leaves the screen for the scroll-back: packed, it hands its cells to the new bottom
        // line, so filling the scroll-back costs a few bytes a line rather than a row of cells.
        const bool packLeaving = b.hasScrollback && topRow < bottomRow;
        // True when nothing lies below the region, so the new line can simply go on the end of the
        // list.
        if (bottomRow == lines.count() - 1) {
            if (!full) {
                auto incoming = std::make_shared<BufferLine>(0, CharData(erase, 0, 1), isWrapped);
                BufferLine &leaving = lines[topRow];
                // The handed-over cells become the new bottom line, so they are accepted only from
                // a line of the current width. If packing is not possible, the empty placeholder
                // is replaced by a fresh blank.
                if (packLeaving && leaving.dataSize() == b.cols() && BufferLine::packHandingOver(leaving, *incoming))
                    incoming->clear(erase);
                else
                    incoming = freshBlank();
                lines.push(std::move(incoming));
                growOrRecycle(false);
            } else {
                // The oldest line is about to be reused in place: a frozen copy still showing it keeps it.
                lines.releaseFront();
                // Has to come before the recycling: until then index 0 is the line about to be
                // reused and topRow the one leaving the screen. Afterwards both indexes name other
                // lines.
                if (packLeaving)
                    BufferLine::packHandingOver(lines[topRow], lines[0]);
                // The oldest line becomes the new bottom line: no allocation at full scroll-back. It takes the
                // erase colour, as a new line does while the scroll-back fills.
                lines.recycle(erase);
                // Reuse leaves the count unchanged, so bottomRow now names the recycled line,
                // whose wrap flag must be set anew.
                lines[bottomRow].isWrapped = isWrapped;
                growOrRecycle(true);
            }
        } else {
            lines.splice(bottomRow + 1, 0, {freshBlank()});
            growOrRecycle(full);
        }
    }

    if (!userScrolling)
        b.setYDisp(b.yBase());
    if (b.scrollTop() >= 0) {
        // The pending redraw span is only ever widened here, so rows marked earlier are not lost.
        refreshStart = std::min(refreshStart, b.scrollTop());
        refreshEnd = std::max(refreshEnd, b.scrollTop());
    }
    if (b.scrollBottom() >= 0) {
        refreshStart = std::min(refreshStart, b.scrollBottom());
        refreshEnd = std::max(refreshEnd, b.scrollBottom());
    }
    if (!b.hasScrollback) {
        updateRange(b.scrollTop());
        updateRange(b.scrollBottom());
    }
    if (b.linesWithImagesCount() > 0 && graphics)
        graphics->adjustAfterScroll(*this);
    if (tdel)
        tdel->scrolled(*this, b.yDisp());
}

// Moves the cursor up one row, or scrolls the region down when it already stands on the region's
// top row. The cursor must be within bounds first, as its row is used as a line index.
void Terminal::reverseIndex()
{
    restrictCursor(false);
    Buffer &b = *buffer;
    auto &lines = b.lines();
    // Left of the margin the cursor may still move up, but it stops at the region's top without
    // scrolling.
    if (b.x() < b.marginLeft()) {
        if (b.y() == b.scrollTop() || b.y() < 1)
            return;
        b.setY(b.y() - 1);
        return;
    }
    if (b.y() != b.scrollTop()) {
        if (b.y() >= 1)
            b.setY(b.y() - 1);
        return;
    }
    // At the region's top row, a cursor right of the margin does nothing, as scrolling belongs to
    // the columns inside.
    if (b.x() > b.marginRight())
        return;
    int start = b.yBase() + b.y();
    if (start >= lines.count()) {
        m_diagnostics->report("reverseIndex: start index " + std::to_string(start) + " >= lines.count " +
                              std::to_string(lines.count()) + ", state: y=" + std::to_string(b.y()) +
                              " yBase=" + std::to_string(b.yBase()) + " scrollTop=" + std::to_string(b.scrollTop()) +
                              " scrollBottom=" + std::to_string(b.scrollBottom()) +
                              " isAlternate=" + boolText(isCurrentBufferAlternate()));
        return;
    }
    Attribute erase = eraseAttribute();
    if (isFullWidthRegion()) {
        // Counts the lines from the cursor to just above the region's bottom; each moves down by
        // one and the bottom line is lost. In a region of a single row the count is 0 and that row
        // is just blanked.
        int count = b.yBase() + b.scrollBottom() - start;
        if (count > 0 && !lines.shiftElements(start, count, 1))
            m_diagnostics->report("Assertion on reverseIndex, state was: y=" + std::to_string(b.y()) +
                                  " scrollTop=" + std::to_string(b.scrollTop()) +
                                  "  yDisp=" + std::to_string(b.yDisp()) + " linesTop=" + std::to_string(b.linesTop) +
                                  " isAlternate=" + boolText(isCurrentBufferAlternate()));
        lines.setLine(b.getBlankLine(erase, false), start);
    } else {
        int left = b.marginLeft();
        int width = b.marginRight() - left + 1;
        // Runs upwards, the reverse of scroll(), because here each row takes its content from the
        // one above.
        for (int row = b.yBase() + b.scrollBottom(); row > start; --row) {
            BufferLine &dst = lines[row];
            BufferLine &src = lines[row - 1];
            dst.copyFrom(src, left, left, std::min({width, src.dataSize() - left, dst.dataSize() - left}));
            dst.isWrapped = false;
            dst.renderMode = BufferLine::RenderLineMode::single;
            b.clearLineImages(row);
        }
        BufferLine &first = lines[start];
        first.fill(CharData(erase, 0, 1), left, std::min(width, first.dataSize() - left));
        first.isWrapped = false;
        first.renderMode = BufferLine::RenderLineMode::single;
        b.clearLineImages(start);
    }
    updateRange(b.scrollTop());
    updateRange(b.scrollBottom());
}

// Removes lines at the region's top without feeding the scroll-back, unlike scroll(). The new
// lines get the plain attribute rather than the erase colour.
void Terminal::cmdScrollUp(const std::vector<int> &pars)
{
    Buffer &b = *buffer;
    int n = std::min(countParam(pars), 2 * rows);
    auto &lines = b.lines();
    if (!isFullWidthRegion()) {
        int left = b.marginLeft();
        int width = b.marginRight() - left + 1;
        CharData blank(Attribute::plain, 0, 1);
        for (int step = 0; step < n; ++step) {
            for (int row = b.scrollTop(); row < b.scrollBottom(); ++row) {
                BufferLine &dst = lines[b.yBase() + row];
                BufferLine &src = lines[b.yBase() + row + 1];
                dst.copyFrom(src, left, left, std::min({width, src.dataSize() - left, dst.dataSize() - left}));
            }
            BufferLine &last = lines[b.yBase() + b.scrollBottom()];
            last.fill(blank, left, std::min(width, last.dataSize() - left));
        }
    } else {
        // After as many steps as the region has rows it is entirely blank, so a larger count would
        // be wasted work.
        n = std::min(n, b.scrollBottom() - b.scrollTop() + 1);
        for (int step = 0; step < n; ++step) {
            // Removing first and inserting second keeps the line count and the rows below the
            // region unchanged. For rows 2 to 5, the removal pulls 3 to 5 up to 2 to 4, and the
            // blank goes in at 5.
            lines.splice(b.yBase() + b.scrollTop(), 1, {});
            lines.splice(b.yBase() + b.scrollBottom(), 0, {b.getBlankLine(Attribute::plain, false)});
        }
    }
    updateRange(b.scrollTop());
    updateRange(b.scrollBottom());
}

// Lines from the cursor down move towards the region's bottom, where they drop out. With the
// cursor outside the region, or outside active margins, nothing changes.
void Terminal::cmdInsertLines(const std::vector<int> &pars)
{
    Buffer &b = *buffer;
    if (b.y() < b.scrollTop() || b.y() > b.scrollBottom())
        return;
    // Doubling is done in 64 bits so that a large maximum length cannot overflow int.
    int n = int(std::min<int64_t>(countParam(pars), 2 * int64_t(b.lines().maxLength())));
    auto &lines = b.lines();
    Attribute erase = eraseAttribute();
    if (!isFullWidthRegion()) {
        if (b.x() < b.marginLeft() || b.x() > b.marginRight())
            return;
        int left = b.marginLeft();
        int width = b.marginRight() - left + 1;
        n = std::min(n, b.scrollBottom() - b.y() + 1);
        for (int step = 0; step < n; ++step) {
            // Works from the bottom up so that no row is overwritten before it has been copied
            // down.
            for (int row = b.scrollBottom(); row > b.y(); --row) {
                BufferLine &dst = lines[b.yBase() + row];
                BufferLine &src = lines[b.yBase() + row - 1];
                dst.copyFrom(src, left, left, std::min({width, src.dataSize() - left, dst.dataSize() - left}));
            }
            BufferLine &cur = lines[b.yBase() + b.y()];
            cur.fill(CharData(erase, 0, 1), left, std::min(width, cur.dataSize() - left));
        }
    } else {
        // Moving a line more often than the region is tall changes nothing further.
        n = std::min(n, b.scrollBottom() - b.y() + 1);
        for (int step = 0; step < n; ++step) {
            // The region's last line goes first, then the blank enters at the cursor row, so lines
            // below the region return to their old index.
            lines.splice(b.yBase() + b.scrollBottom(), 1, {});
            lines.splice(b.yBase() + b.y(), 0, {b.getBlankLine(erase, false)});
        }
    }
    // Like a carriage return, onto the left margin.
    b.setX(marginMode ? b.marginLeft() : 0);
    updateRange(b.y());
    updateRange(b.scrollBottom());
}

// The mirror image of cmdInsertLines: lines below the cursor move up and blanks in the erase
// colour enter at the region's bottom.
void Terminal::cmdDeleteLines(const std::vector<int> &pars)
{
    restrictCursor(false);
    Buffer &b = *buffer;
    int n = std::min(countParam(pars), b.rows() + 1);
    if (b.y() < b.scrollTop() || b.y() > b.scrollBottom())
        return;
    auto &lines = b.lines();
    Attribute erase = eraseAttribute();
    if (!isFullWidthRegion()) {
        if (b.x() < b.marginLeft() || b.x() > b.marginRight())
            return;
        int left = b.marginLeft();
        int width = b.marginRight() - left + 1;
        for (int step = 0; step < n; ++step) {
            for (int row = b.y(); row < b.scrollBottom(); ++row) {
                BufferLine &dst = lines[b.yBase() + row];
                BufferLine &src = lines[b.yBase() + row + 1];
                dst.copyFrom(src, left, left, std::min({width, src.dataSize() - left, dst.dataSize() - left}));
            }
            BufferLine &last = lines[b.yBase() + b.scrollBottom()];
            last.fill(CharData(erase, 0, 1), left, std::min(width, last.dataSize() - left));
        }
    } else {
        n = std::min(n, b.scrollBottom() - b.y() + 1);
        for (int step = 0; step < n; ++step) {
            // The line at the cursor goes first; the region is then one line short, so the bottom
            // index is where the blank belongs.
            lines.splice(b.yBase() + b.y(), 1, {});
            lines.splice(b.yBase() + b.scrollBottom(), 0, {b.getBlankLine(erase, false)});
        }
    }
    b.setX(marginMode ? b.marginLeft() : 0);
    updateRange(b.y());
    updateRange(b.scrollBottom());
}

// Turns one-based columns into zero-based ones; an omitted or zero right margin means the last
// column. On 80 columns "10;200" gives 9 and 79.
void Terminal::cmdSetMargins(const std::vector<int> &pars)
{
    Buffer &b = *buffer;
    int left = pars.empty() ? 0 : pars[0] - 1;
    int right = (pars.size() < 2 || pars[1] == 0) ? cols - 1 : pars[1] - 1;
    right = std::clamp(right, 0, cols - 1);
    b.setMarginRight(right);
    // Left is limited by the right margin already computed, so the two cannot cross: "50;20" gives
    // 19 for both.
    b.setMarginLeft(std::min(right, std::max(left, 0)));
}

// Works on each row of the region, not only the cursor's. It does nothing when the cursor is
// outside the region or active margins, or stands past the last column.
void Terminal::cmdDeleteColumns(const std::vector<int> &pars)
{
    Buffer &b = *buffer;
    if (b.y() < b.scrollTop() || b.y() > b.scrollBottom() || b.x() == b.cols())
        return;
    if (marginMode && (b.x() < b.marginLeft() || b.x() > b.marginRight()))
        return;
    int n = countParam(pars);
    int right = marginMode ? b.marginRight() : cols - 1;
    CharData blank(eraseAttribute(), ' ', 1);
    for (int row = b.scrollTop(); row <= b.scrollBottom(); ++row) {
        BufferLine &line = b.lines()[b.yBase() + row];
        // Cells are pulled in only from as far as the right margin, and blanks fill the gap there,
        // leaving columns beyond it alone.
        line.deleteCells(b.x(), n, right, blank);
        line.isWrapped = false;
    }
    updateRange(b.scrollTop());
    updateRange(b.scrollBottom());
}

void Terminal::scrollTo(int row)
{
    Buffer &b = *buffer;
    // The furthest offset still fills the screen: 1000 lines and 24 rows give 976. With fewer
    // lines than rows it is 0.
    int maxRow = std::max(b.lines().count() - rows, 0);
    int target = std::clamp(row, 0, maxRow);
    b.setYDisp(target);
    // The buffer held for synchronized output gets the same offset, so both agree on the scroll
    // position.
    if (synchronizedOutputBuffer)
        synchronizedOutputBuffer->setYDisp(target);
    // While this is set, scroll() leaves the view where the user put it; going back down to yBase
    // makes it follow new output again.
    userScrolling = target < b.yBase();
}

void Terminal::refresh(int startRow, int endRow)
{
    updateRange(startRow);
    updateRange(endRow);
}

} // namespace Gossamvex
