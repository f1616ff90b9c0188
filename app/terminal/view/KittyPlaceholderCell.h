#pragma once

// A cell that shows one cell of a virtual kitty placement: the placeholder character U+10EEEE with
// combining diacritics for the image cell's row and column and the image id's high byte; the cell's
// foreground colour carries the low 24 bits of the image id and its underline colour the placement id.
// A cell that leaves out its row or column continues the placeholder cell before it on the row.

#include "terminal/core/Attribute.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace Gossamvex {

struct KittyPlaceholderCell {
    static constexpr char32_t placeholder = 0x10EEEE;

    int row = 0;
    int col = 0;
    uint32_t imageId = 0;
    uint32_t placementId = 0;
    int placeholderRow = 0;
    int placeholderCol = 0;
    int msb = 0;
    bool operator==(const KittyPlaceholderCell &) const = default;

    // The cell before on the same row, with the colours of its cell, for continuation.
    struct Previous;

    static std::optional<KittyPlaceholderCell> decode(std::u32string_view text, Attribute::Color foreground,
                                                      std::optional<Attribute::Color> underline, int row, int col,
                                                      const std::optional<Previous> &previous);
    // The number a combining character encodes (its position in the diacritic table), or none.
    static std::optional<int> diacriticIndex(char32_t c);
};

struct KittyPlaceholderCell::Previous {
    KittyPlaceholderCell cell;
    Attribute::Color foreground;
    std::optional<Attribute::Color> underline;
};

} // namespace Gossamvex
