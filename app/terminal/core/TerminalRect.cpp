// Rectangular areas, column insertion and scroll down.
#include "terminal/core/Terminal.h"

#include "terminal/core/UnicodeUtil.h"

namespace Gossamvex {

namespace {

bool hasCollect(const Bytes &collect, const char *text)
{
    return std::string(collect.begin(), collect.end()) == text;
}

} // namespace

// Reads top, left, bottom and right from pars[s] on, counted from 1, and returns inclusive
// positions counted from 0: 2, 3, 4, 5 becomes rows 1 to 3 and columns 2 to 4. Missing values
// stand for the screen's edges. An area with no cells gives nullopt, and the callers here then
// leave the screen unchanged.
std::optional<Terminal::Rectangle> Terminal::getRectangle(const std::vector<int> &pars, size_t s) const
{
    auto at = [&](size_t k) -> std::optional<int> {
        if (k < pars.size())
            return pars[k];
        return std::nullopt;
    };
    // These are 64-bit so that adding the origin offsets cannot overflow for huge parameters.
    int64_t top = at(s).value_or(1);
    int64_t left = at(s + 1).value_or(1);
    if (top < 2)
        top = 1;
    if (left < 2)
        left = 1;
    int64_t bottom = at(s + 2).value_or(rows);
    int64_t right = at(s + 3).value_or(cols);
    bottom = std::min<int64_t>(bottom, rows);
    right = std::min<int64_t>(right, cols);
    // In origin mode positions count from the scrolling region and the left margin: with scrollTop
    // 5, a top of 1 becomes 6, which is row 5 from 0. The shifted bottom and right can pass the
    // screen edge, hence the clamps below.
    if (originMode) {
        top += buffer->scrollTop();
        bottom += buffer->scrollTop();
        left += buffer->marginLeft();
        right += buffer->marginLeft();
    }
    if (bottom < top || right < left)
        return std::nullopt;
    Rectangle r;
    r.top = int(std::min<int64_t>(top - 1, rows - 1));
    r.left = int(std::min<int64_t>(left - 1, cols - 1));
    r.bottom = int(std::min<int64_t>(bottom - 1, rows - 1));
    r.right = int(std::min<int64_t>(right - 1, cols - 1));
    return r;
}

void Terminal::cmdCopyRectangularArea(const std::vector<int> &pars, const Bytes &collect)
{
    if (!hasCollect(collect, "$"))
        return;
    // A zero counts as left out here and takes the fallback.
    auto value = [&](size_t k, int fallback) { return (k < pars.size() && pars[k] != 0) ? pars[k] : fallback; };
    std::vector<int> p = {value(0, 1), value(1, 1), value(2, rows), value(3, cols)};
    int pps = value(4, 1);
    int ptd = value(5, 1);
    int pld = value(6, 1);
    int ppd = value(7, 1);
    if (pps != 1 || ppd != 1)
        return;
    auto rect = getRectangle(p, 0);
    if (!rect)
        return;
    int dstTop = std::min(ptd - 1, rows - 1);
    int dstLeft = std::min(pld - 1, cols - 1);
    Buffer &b = *buffer;
    // The source is read in full before anything is written, as the two areas may overlap: copying
    // rows 0 and 1 one row down in place would put row 0 into row 2 as well.
    std::vector<std::vector<CharData>> copy;
    for (int row = rect->top; row <= rect->bottom; ++row) {
        BufferLine &line = b.lines()[b.yBase() + row];
        std::vector<CharData> cells;
        for (int col = rect->left; col <= rect->right; ++col)
            cells.push_back(line[col]);
        copy.push_back(std::move(cells));
    }
    for (size_t r = 0; r < copy.size(); ++r) {
        int row = dstTop + int(r);
        if (row >= rows)
            break;
        BufferLine &line = b.lines()[b.yBase() + row];
        for (size_t c = 0; c < copy[r].size(); ++c) {
            int col = dstLeft + int(c);
            if (col >= cols || col >= line.dataSize())
                break;
            line.setCell(col, copy[r][c]);
        }
    }
}

void Terminal::cmdFillRectangularArea(const std::vector<int> &pars, const Bytes &collect)
{
    if (!hasCollect(collect, "$")) {
        report("Not implemented CSI x with collect: collect=" + describeBytes(collect) +
               " and pars=" + describeList(pars));
        return;
    }
    // The first parameter is the character, so the rectangle starts at index 1. A value that is no
    // Unicode scalar, such as 0xD800, fills with spaces.
    int pc = pars.empty() ? 0 : pars[0];
    int32_t code = UnicodeUtil::isValidScalar(pc) ? pc : 32;
    auto rect = getRectangle(pars, 1);
    if (!rect)
        return;
    CharData fill(curAttr, code, 1);
    Buffer &b = *buffer;
    for (int row = rect->top; row <= rect->bottom; ++row)
        b.lines()[b.yBase() + row].fill(fill, rect->left, rect->right - rect->left + 1);
}

// Two commands share this entry and are told apart by collect; other values are ignored without a
// report.
void Terminal::dispatchCsiZ(const std::vector<int> &pars, const Bytes &collect)
{
    if (hasCollect(collect, "$"))
        cmdEraseRectangularArea(pars);
    else if (hasCollect(collect, "'"))
        m_diagnostics->report("TODO: Enable Locator Reporting (DECELR)");
}

void Terminal::cmdEraseRectangularArea(const std::vector<int> &pars)
{
    auto rect = getRectangle(pars, 0);
    if (!rect)
        return;
    CharData blank(curAttr, ' ', 1);
    Buffer &b = *buffer;
    for (int row = rect->top; row <= rect->bottom; ++row)
        b.lines()[b.yBase() + row].fill(blank, rect->left, rect->right - rect->left + 1);
}

void Terminal::dispatchCsiLeftBrace(const std::vector<int> &pars, const Bytes &collect)
{
    if (hasCollect(collect, "$"))
        cmdSelectiveEraseRectangularArea(pars);
    else
        report("CSI # { not implemented - XTPUSHSGR with " + describeList(pars));
}

// Changes just the code and width in a copy of each cell, so attributes survive, unlike in
// cmdEraseRectangularArea, which stamps the current one.
void Terminal::cmdSelectiveEraseRectangularArea(const std::vector<int> &pars)
{
    auto rect = getRectangle(pars, 0);
    if (!rect)
        return;
    Buffer &b = *buffer;
    for (int row = rect->top; row <= rect->bottom; ++row) {
        BufferLine &line = b.lines()[b.yBase() + row];
        for (int col = rect->left; col <= rect->right; ++col) {
            CharData cell = line[col];
            cell.setValue(' ', 1);
            line.setCell(col, cell);
        }
    }
}

// Inserts n blanks at the cursor column in each row of the scrolling region, not just in the
// cursor's row; cells to the right shift towards the right margin. A cursor outside the region
// changes nothing.
void Terminal::cmdInsertColumns(const std::vector<int> &pars, const Bytes &collect)
{
    if (!hasCollect(collect, "'")) {
        report("CSI # } not implemented- XTPOPSGR with " + describeList(pars));
        return;
    }
    int n = pars.empty() || pars[0] < 2 ? 1 : pars[0];
    Buffer &b = *buffer;
    if (b.y() < b.scrollTop() || b.y() > b.scrollBottom())
        return;
    if ((marginMode && b.x() < b.marginLeft()) || b.x() > b.marginRight())
        return;
    int right = marginMode ? b.marginRight() : cols - 1;
    CharData blank(Attribute(Attribute::Color::defaultColor, Attribute::Color::defaultInvertedColor), ' ', 1);
    for (int row = b.scrollTop(); row <= b.scrollBottom(); ++row) {
        BufferLine &line = b.lines()[b.yBase() + row];
        line.insertCells(b.x(), n, right, blank);
        // After the shift the row no longer continues the one above, so its wrap mark goes.
        line.isWrapped = false;
    }
}

// Scrolls the whole region sideways wherever in it the cursor stands: left deletes n columns at
// the left margin, right inserts n there.
void Terminal::cmdScrollColumns(const std::vector<int> &pars, bool left)
{
    Buffer &b = *buffer;
    // Like the column editing commands, SL and SR act only while the cursor is inside the scrolling region.
    if (b.y() < b.scrollTop() || b.y() > b.scrollBottom())
        return;
    if (marginMode && (b.x() < b.marginLeft() || b.x() > b.marginRight()))
        return;
    const int first = marginMode ? b.marginLeft() : 0;
    const int right = marginMode ? b.marginRight() : cols - 1;
    // The count is capped at the region's width: with margins 10 and 19, a parameter of 50 becomes
    // 10.
    const int n = std::min(pars.empty() || pars[0] < 1 ? 1 : pars[0], right - first + 1);
    for (int row = b.scrollTop(); row <= b.scrollBottom(); ++row) {
        BufferLine &line = b.lines()[b.yBase() + row];
        if (left)
            line.deleteCells(first, n, right, eraseCell());
        else
            line.insertCells(first, n, right, eraseCell());
    }
    updateRange(b.scrollTop());
    updateRange(b.scrollBottom());
}

// Moves the region down one row per step, within the margins only. For rows 0 to 4 and n of 2, row
// 0 ends up in row 2, and rows 0 and 1 are blank.
void Terminal::cmdScrollDown(const std::vector<int> &pars)
{
    int n = pars.empty() || pars[0] < 2 ? 1 : pars[0];
    // More steps than rows would just blank the region again.
    n = std::min(n, rows);
    Buffer &b = *buffer;
    int left = b.marginLeft();
    int width = b.marginRight() - left + 1;
    CharData blank(Attribute::plain, 0, 1);
    if (width > 0) {
        for (int step = 0; step < n; ++step) {
            // Goes from the bottom up so that each row is read before it is overwritten; top down
            // would repeat the top row through the region.
            for (int row = b.scrollBottom(); row > b.scrollTop(); --row) {
                BufferLine &dst = b.lines()[b.yBase() + row];
                BufferLine &src = b.lines()[b.yBase() + row - 1];
                dst.copyFrom(src, left, left, std::min({width, src.dataSize() - left, dst.dataSize() - left}));
            }
            b.lines()[b.yBase() + b.scrollTop()].fill(blank, left, width);
        }
    }
    updateRange(b.scrollTop());
    updateRange(b.scrollBottom());
}

} // namespace Gossamvex
