#pragma once
// Kitty Unicode placeholders: a virtual placement is shown by printing U+10EEEE into ordinary cells. Each
// such cell stands for one cell of the image; combining diacritics carry the image cell's row and column
// and the image id's high byte, the foreground colour the id's low 24 bits and the underline colour the
// placement id.

#include "terminal/core/Attribute.h"
#include "terminal/core/KittyGraphicsState.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace Gossamvex {

class BufferLine;
class Terminal;

struct KittyPlaceholderPrevious;

struct KittyPlaceholderCell {
    static constexpr char32_t placeholder = 0x10EEEE;
    // Diacritics in the table; a diacritic's position in it is the number it encodes.
    static constexpr int diacriticCount = 297;

    int row = 0;
    int col = 0;
    uint32_t imageId = 0;
    uint32_t placementId = 0;
    int placeholderRow = 0;
    int placeholderCol = 0;
    // Table position of the third diacritic (the image id's high byte), or the one continued.
    int msb = 0;

    // The meaning of one cell whose text is `text`, or none when the text does not start with the
    // placeholder. A cell that leaves out its row or column continues `previous` when that is the cell just
    // left of it with the same colours.
    static std::optional<KittyPlaceholderCell> decode(std::u32string_view text, Attribute::Color foreground,
                                                      std::optional<Attribute::Color> underline, int row, int col,
                                                      const KittyPlaceholderPrevious *previous = nullptr);
    // Position of a diacritic in the table, or -1.
    static int diacriticIndex(char32_t c);
    // The 24-bit number a colour carries: a palette index, or red, green and blue with red as the high byte
    // (as programs compute it when they write the id as a colour); 0 for the default colours.
    static uint32_t colorNumber(Attribute::Color color);

    bool operator==(const KittyPlaceholderCell &) const = default;
};

// The recognised cell before another on its row, with the colours of the cell it came from.
struct KittyPlaceholderPrevious {
    KittyPlaceholderCell cell;
    Attribute::Color foreground;
    std::optional<Attribute::Color> underline;
};

// The placeholder cells of one line of a terminal, left to right, each continuing the one before it; `row`
// is what the caller numbers the line.
std::vector<KittyPlaceholderCell> kittyPlaceholderCells(const Terminal &terminal, const BufferLine &line, int row);

// The virtual placement a placeholder cell shows: the first of its image whose placement id matches (any
// when the cell names none) and that covers the cell's image row and column. None when there is none.
std::optional<KittyPlacementRecord> kittyPlaceholderPlacement(const KittyGraphicsState &store,
                                                              const KittyPlaceholderCell &cell);

// The kitty image store of a terminal, or null when it uses another one or none.
const KittyGraphicsState *kittyGraphicsOf(const Terminal &terminal);

} // namespace Gossamvex
