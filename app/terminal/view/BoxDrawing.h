#pragma once

// Box-drawing (U+2500...U+257F) and block-element (U+2580...U+259F) characters drawn as shapes fitted
// to the cell grid instead of taken from the font, so that lines and blocks of neighbouring cells meet
// exactly at every size and scale. The geometry works in whole device pixels of one cell; the drawing
// functions turn it into fills on a QPainter whose unit is a device-independent pixel.

#include <QColor>
#include <QRect>

#include <cstdint>
#include <span>
#include <vector>

class QPainter;

namespace Gossamvex {

// Fill strength of a block rectangle.
enum class BlockAlpha : uint8_t { full, dark, medium, light };
double blockAlphaValue(BlockAlpha alpha);

// One filled rectangle of a block character in eighths of the cell, x from the left, y from the top.
struct BlockElementRect {
    uint8_t x0, x1, y0, y1;
    BlockAlpha alpha;
    bool operator==(const BlockElementRect &) const = default;
};

// The rectangles of a block element; empty for any other code point.
std::span<const BlockElementRect> blockElementRects(uint32_t codePoint);
inline bool isBoxDrawing(uint32_t codePoint)
{
    return (codePoint & ~0x7Fu) == 0x2500;
}
inline bool isBlockElement(uint32_t codePoint)
{
    return codePoint >= 0x2580 && codePoint <= 0x259F;
}

// Four arm weights in one word: byte 0 up, 1 right, 2 down, 3 left; 0 none, 1 light, 2 heavy, 3 double.
using BoxLineCode = uint32_t;
// The line code of a plain line character (no dashes, arcs or diagonals), else 0.
BoxLineCode boxLineCode(uint32_t codePoint);

// A filled area of a cell in device pixels, half-open: x0 <= x < x1, y0 <= y < y1.
struct PixelRect {
    int x0, y0, x1, y1;
    bool operator==(const PixelRect &) const = default;
};

// The light line thickness in device pixels for a font's underline thickness (in device-independent
// pixels) at a device pixel ratio.
int boxLightThickness(double underlineThickness, double devicePixelRatio);

// The rectangles of a line character in a cell of w x h device pixels with light thickness L; the
// rectangles of a dashed character likewise. Both are clamped to the cell; empty ones are left out.
std::vector<PixelRect> boxLineRects(BoxLineCode code, int w, int h, int L, int wholePixelScale);
std::vector<PixelRect> boxDashRects(uint32_t codePoint, int w, int h, int L);

// Draws one box-drawing character into the cell whose device-pixel rectangle is `cell`.
void drawBoxDrawingGlyph(QPainter &painter, uint32_t codePoint, QColor color, const QRect &cell,
                         double devicePixelRatio, int lightThickness);
// Draws one block element into a cell given in device pixels (`cell`, whole pixels) with its
// eighths measured over the cell's exact size.
void drawBlockElement(QPainter &painter, uint32_t codePoint, QColor color, const QRect &cell, double devicePixelRatio,
                      bool antialias);

} // namespace Gossamvex
