/*
 * Turns a range of buffer rows into text, grouped into logical lines. linesFor walks the rows in
 * order, has rowFragment extract the text of each, and starts a new Line wherever a row doesn't
 * continue the one above by wrapping. A line break is a fragment of its own at the end of the line
 * it closes, so text just joins the fragments. Blank rows after the first are held back until a
 * later row has content, so those at the end of the range yield nothing.
 */
#include "terminal/core/Line.h"

#include "terminal/core/Buffer.h"

#include <algorithm>

namespace Gossamvex {

LineFragment LineFragment::newLine(int line)
{
    return LineFragment{std::string("\n"), line, -1, 1};
}

void Line::append(LineFragment fragment)
{
    length += fragment.length;
    fragments.push_back(std::move(fragment));
}

namespace {

// Text of cells [start, end) of a row: placeholders behind wide characters skipped, empty cells as spaces.
LineFragment rowFragment(const BufferLine &line, int row, int start, int end, const Line::CharacterProvider &provider)
{
    std::string text;
    int count = 0;
    end = std::min(end, line.dataSize());
    for (int i = std::max(start, 0); i < end; i++) {
        const CharData &c = line[i];
        if (c.code == 0 && i > 0 && line[i - 1].width == 2)
            continue;
        count++;
        if (c.code == 0) {
            text += ' ';
        } else if (provider) {
            // Zero characters in the provider's text become spaces, as empty cells do.
            std::string s = provider(c);
            std::replace(s.begin(), s.end(), '\0', ' ');
            text += s;
        } else {
            appendUtf8(text, c.getCharacter());
        }
    }
    return LineFragment{std::move(text), row, start, count};
}

} // namespace

std::vector<std::shared_ptr<Line>> Line::linesFor(Buffer &buffer, int c1, int r1, int c2, int r2,
                                                  const CharacterProvider &provider)
{
    std::vector<std::shared_ptr<Line>> result;
    result.push_back(std::make_shared<Line>());
    auto current = [&]() -> Line & { return *result.back(); };
    auto newCurrent = [&]() { result.push_back(std::make_shared<Line>()); };
    auto &lines = buffer.lines();

    {
        BufferLine &first = lines[r1];
        if (first.hasAnyContent()) {
            // c2 bounds this row only when the range also ends here; otherwise the row is taken up
            // to its trimmed length.
            int end = (c2 == -1 || r1 < r2) ? first.dataSize() : c2;
            end = std::min(end, first.getTrimmedLength());
            current().append(rowFragment(first, r1, c1, end, provider));
        }
    }

    std::vector<LineFragment> held;
    auto flushHeld = [&]() {
        // A break carries the number of the row it ends, so a change of row number marks the start
        // of a new line. If row 6 is blank between 5 and 7, the break of 5 joins the current line
        // and row 6 opens the next.
        for (size_t i = 0; i < held.size(); i++) {
            if (i > 0 && held[i].line != held[i - 1].line)
                newCurrent();
            current().append(std::move(held[i]));
        }
        held.clear();
    };
    auto addRow = [&](int r, int end) {
        BufferLine &line = lines[r];
        if (!line.hasAnyContent()) {
            if (!line.isWrapped)
                held.push_back(LineFragment::newLine(r - 1));
            held.push_back(rowFragment(line, r, 0, std::min(end, line.getTrimmedLength()), provider));
            return;
        }
        flushHeld();
        if (!line.isWrapped) {
            current().append(LineFragment::newLine(r - 1));
            newCurrent();
        }
        current().append(rowFragment(line, r, 0, std::min(end, line.getTrimmedLength()), provider));
    };

    for (int r = r1 + 1; r < r2; r++)
        addRow(r, lines[r].dataSize());
    if (r2 != r1) {
        BufferLine &last = lines[r2];
        if (last.hasAnyContent())
            addRow(r2, c2 == -1 ? last.dataSize() : c2);
    }
    return result;
}

std::string Line::text(const std::vector<std::shared_ptr<Line>> &lines)
{
    std::string out;
    for (const auto &line : lines)
        for (const auto &f : line->fragments)
            if (f.text)
                out += *f.text;
    return out;
}

} // namespace Gossamvex
