// Text extraction from the displayed or live buffer.
#include "terminal/core/Terminal.h"

#include "terminal/core/UnicodeUtil.h"

namespace Gossamvex {

// The cast is there because linesFor takes a non-const buffer. The callback resolves each cell
// code through stringForCellCode, so interned clusters come out as their full text.
std::vector<std::shared_ptr<Line>> Terminal::getLines(int startCol, int startRow, int endCol, int endRow,
                                                      const Buffer &from) const
{
    return Line::linesFor(const_cast<Buffer &>(from), startCol, startRow, endCol, endRow,
                          [this](const CharData &cell) { return stringForCellCode(cell.code); });
}

namespace {

std::string extract(const Terminal &t, const Buffer &b, Position start, Position end)
{
    // The two positions may come in either order, as when a selection is dragged upwards.
    if (start.row > end.row || (start.row == end.row && start.col > end.col))
        std::swap(start, end);
    if (start == end)
        return {};
    // The start row must exist, while the end row is only clamped: with 10 lines, rows 8 to 20
    // give rows 8 and 9.
    if (start.row < 0 || start.row >= b.lines().count())
        return {};
    int endRow = std::min(end.row, b.lines().count() - 1);
    return Line::text(t.getLines(start.col, start.row, end.col, endRow, b));
}

} // namespace

// Reads the buffer being displayed, whereas getText reads the live one; the two can differ.
std::string Terminal::textBetween(Position start, Position end) const
{
    return extract(*this, displayBuffer(), start, end);
}

std::string Terminal::getText(Position start, Position end) const
{
    return extract(*this, *buffer, start, end);
}

Bytes Terminal::getBufferAsData(BufferKind kind) const
{
    Buffer &b = kind == BufferKind::normal ? *normalBuffer : kind == BufferKind::alt ? *altBuffer : *buffer;
    Bytes out;
    auto &lines = b.lines();
    for (int i = 0; i < lines.count(); ++i) {
        const BufferLine &line = lines.peek(i);
        // Cells past the trimmed length are left out, and the second bound keeps the index within
        // the line's cells.
        int n = std::min(line.getTrimmedLength(), line.dataSize());
        std::string text;
        for (int c = 0; c < n; ++c) {
            int32_t code = line[c].code;
            UnicodeUtil::appendUtf8(text, UnicodeUtil::isValidScalar(code) ? char32_t(code) : U' ');
        }
        out.insert(out.end(), text.begin(), text.end());
        // Each buffer line ends with a line feed, blank ones included, so line numbers are kept.
        out.push_back(10);
    }
    return out;
}

} // namespace Gossamvex
