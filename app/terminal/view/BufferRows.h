#pragma once

// Reading the display buffer by buffer row (0 is the oldest scroll-back line), as selection, search,
// links and cursor moves do. The core hands out its display buffer read-only; the ring makes a line
// on first access, which is why even reading needs the mutable ring. Automatic links are the one
// thing the view writes into cells.

#include <string>

#include "terminal/core/Terminal.h"

namespace Gossamvex::BufferRows {

inline Buffer &display(const Terminal &terminal)
{
    return const_cast<Buffer &>(terminal.displayBuffer());
}

inline int count(const Terminal &terminal)
{
    return terminal.displayBuffer().lines().count();
}

// The line at a buffer row; null outside the buffer.
inline BufferLine *line(const Terminal &terminal, int row)
{
    Buffer &b = display(terminal);
    if (row < 0 || row >= b.lines().count())
        return nullptr;
    return &b.lines()[row];
}

// The character of a cell: U+0000 for a never-written cell (also beyond the line), the first scalar
// of a composed character, a space for a code that is no character.
inline char32_t character(const Terminal &terminal, const CharData &cell)
{
    if (cell.code == 0)
        return 0;
    if (CharData::isValidScalar(cell.code))
        return char32_t(cell.code);
    const std::u32string scalars = terminal.scalarsForCellCode(cell.code);
    return scalars.empty() ? U' ' : scalars.front();
}

inline char32_t characterAt(const Terminal &terminal, int col, int row)
{
    const BufferLine *l = line(terminal, row);
    if (!l || col < 0 || col >= l->count())
        return 0;
    return character(terminal, (*l)[col]);
}

} // namespace Gossamvex::BufferRows
