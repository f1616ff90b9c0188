#pragma once

// A minimal stand-in for the terminal's scrolling and printing, so buffer behaviour can be tested alone.
#include "terminal/core/Buffer.h"
#include "terminal/core/UnicodeUtil.h"

#include <algorithm>
#include <memory>
#include <string>

namespace bufferTest {

using namespace Gossamvex;

// Scrolls the whole screen up by one line, reusing the oldest line once the ring is full.
inline void scrollUp(Buffer &b, bool isWrapped)
{
    auto &lines = b.lines();
    const bool atBottom = b.yDisp() == b.yBase();
    if (lines.count() == lines.maxLength()) {
        lines.recycle();
        b.linesTop++;
        lines[lines.count() - 1].isWrapped = isWrapped;
    } else {
        if (b.yBase() + b.rows() >= lines.count())
            lines.push(b.getBlankLine(Attribute::plain, isWrapped));
        b.setYBase(b.yBase() + 1);
    }
    if (b.yBase() > lines.count() - b.rows())
        b.setYBase(lines.count() - b.rows());
    if (atBottom)
        b.setYDisp(b.yBase());
}

inline std::unique_ptr<Buffer> makeBuffer(int cols, int rows, std::optional<int> scrollback)
{
    auto b = std::make_unique<Buffer>(cols, rows, 8, scrollback);
    Buffer *raw = b.get();
    b->scroll = [raw](bool isWrapped) { scrollUp(*raw, isWrapped); };
    b->fillViewportRows();
    b->setMarginRight(cols - 1);
    b->wraparound = true;
    return b;
}

inline void newLine(Buffer &b)
{
    b.setX(0);
    if (b.y() < b.scrollBottom())
        b.setY(b.y() + 1);
    else
        scrollUp(b, false);
}

// Prints UTF-8 text; "\n" is carriage return plus line feed.
inline void print(Buffer &b, const std::string &text)
{
    for (char32_t c : UnicodeUtil::fromUtf8(text)) {
        if (c == U'\n') {
            newLine(b);
            continue;
        }
        const int w = UnicodeUtil::columnWidth(c);
        b.insertCharacter(CharData(Attribute::plain, int32_t(c), w));
    }
}

// Text of line index i without trailing blanks.
inline std::string lineText(Buffer &b, int i)
{
    return b.lines()[i].translateToString(true, 0, -1, true);
}

// Logical lines (wrapped rows joined) of the whole ring, separated by "\n", without trailing blank rows.
inline std::string logicalText(Buffer &b)
{
    std::string out;
    auto &lines = b.lines();
    for (int i = 0; i < lines.count(); i++) {
        if (i > 0 && !lines[i].isWrapped)
            out += '\n';
        out += lines[i].translateToString(!(i + 1 < lines.count() && lines[i + 1].isWrapped), 0, -1, true);
    }
    // Cells never written (a blank left where a wide character did not fit) are not text.
    std::erase(out, '\0');
    // Blank rows under the text come and go with the screen size.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

} // namespace bufferTest
