/*
 * Turns a terminal cell's text and colours into the image cell it stands for. The combining
 * characters after the placeholder are looked up in a table built on first use, and their numbers
 * give the image row, the image column and the id's high byte, in that order. What a cell leaves
 * out comes from its left neighbour if that one qualifies. Decoding keeps no state between calls,
 * so the caller has to pass the neighbour's decoded cell and colours along.
 */
#include "terminal/view/KittyPlaceholderCell.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Gossamvex {

namespace {

// Built once, on the first call. Counting runs on across the ranges: 0x0305 gets 0, 0x030D and
// 0x030E get 1 and 2, 0x0310 gets 3. Adding, dropping or moving a range renumbers the entries
// after it, so existing cells would decode to other rows and columns.
const std::unordered_map<char32_t, int> &diacritics()
{
    static const std::unordered_map<char32_t, int> table = [] {
        // Ranges in ascending order; a character's position in the whole list is the number it encodes.
        static const std::pair<char32_t, char32_t> ranges[] = {
            {0x0305, 0x0305},   {0x030D, 0x030E},   {0x0310, 0x0310},   {0x0312, 0x0312},   {0x033D, 0x033F},
            {0x0346, 0x0346},   {0x034A, 0x034C},   {0x0350, 0x0352},   {0x0357, 0x0357},   {0x035B, 0x035B},
            {0x0363, 0x036F},   {0x0483, 0x0487},   {0x0592, 0x0595},   {0x0597, 0x0599},   {0x059C, 0x05A1},
            {0x05A8, 0x05A9},   {0x05AB, 0x05AC},   {0x05AF, 0x05AF},   {0x05C4, 0x05C4},   {0x0610, 0x0617},
            {0x0657, 0x065B},   {0x065D, 0x065E},   {0x06D6, 0x06DC},   {0x06DF, 0x06E2},   {0x06E4, 0x06E4},
            {0x06E7, 0x06E8},   {0x06EB, 0x06EC},   {0x0730, 0x0730},   {0x0732, 0x0733},   {0x0735, 0x0736},
            {0x073A, 0x073A},   {0x073D, 0x073D},   {0x073F, 0x0741},   {0x0743, 0x0743},   {0x0745, 0x0745},
            {0x0747, 0x0747},   {0x0749, 0x074A},   {0x07EB, 0x07F1},   {0x07F3, 0x07F3},   {0x0816, 0x0819},
            {0x081B, 0x0823},   {0x0825, 0x0827},   {0x0829, 0x082D},   {0x0951, 0x0951},   {0x0953, 0x0954},
            {0x0F82, 0x0F83},   {0x0F86, 0x0F87},   {0x135D, 0x135F},   {0x17DD, 0x17DD},   {0x193A, 0x193A},
            {0x1A17, 0x1A17},   {0x1A75, 0x1A7C},   {0x1B6B, 0x1B6B},   {0x1B6D, 0x1B73},   {0x1CD0, 0x1CD2},
            {0x1CDA, 0x1CDB},   {0x1CE0, 0x1CE0},   {0x1DC0, 0x1DC1},   {0x1DC3, 0x1DC9},   {0x1DCB, 0x1DCC},
            {0x1DD1, 0x1DE6},   {0x1DFE, 0x1DFE},   {0x20D0, 0x20D1},   {0x20D4, 0x20D7},   {0x20DB, 0x20DC},
            {0x20E1, 0x20E1},   {0x20E7, 0x20E7},   {0x20E9, 0x20E9},   {0x20F0, 0x20F0},   {0x2CEF, 0x2CF1},
            {0x2DE0, 0x2DFF},   {0xA66F, 0xA66F},   {0xA67C, 0xA67D},   {0xA6F0, 0xA6F1},   {0xA8E0, 0xA8F1},
            {0xAAB0, 0xAAB0},   {0xAAB2, 0xAAB3},   {0xAAB7, 0xAAB8},   {0xAABE, 0xAABF},   {0xAAC1, 0xAAC1},
            {0xFE20, 0xFE26},   {0x10A0F, 0x10A0F}, {0x10A38, 0x10A38}, {0x1D185, 0x1D189}, {0x1D1AA, 0x1D1AD},
            {0x1D242, 0x1D244},
        };
        std::unordered_map<char32_t, int> out;
        int position = 0;
        for (auto [first, last] : ranges)
            for (char32_t c = first; c <= last; c++)
                out.emplace(c, position++);
        return out;
    }();
    return table;
}

// A colour that is neither indexed nor true colour counts as 0, so it adds nothing to an id.
uint32_t colorValue(Attribute::Color c)
{
    switch (c.kind) {
    case Attribute::Color::Kind::ansi256:
        return c.code();
    case Attribute::Color::Kind::trueColor:
        // As the colour holds them: red in the low byte.
        return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
    default:
        return 0;
    }
}

} // namespace

std::optional<int> KittyPlaceholderCell::diacriticIndex(char32_t c)
{
    const auto &table = diacritics();
    const auto it = table.find(c);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

std::optional<KittyPlaceholderCell> KittyPlaceholderCell::decode(std::u32string_view text, Attribute::Color foreground,
                                                                 std::optional<Attribute::Color> underline, int row,
                                                                 int col, const std::optional<Previous> &previous)
{
    if (text.empty() || text[0] != placeholder)
        return std::nullopt;
    std::vector<int> positions;
    // Characters that are not in the table are skipped rather than rejected, and reading stops at
    // the third number.
    for (char32_t c : text.substr(1)) {
        if (auto index = diacriticIndex(c)) {
            positions.push_back(*index);
            if (positions.size() == 3)
                break;
        }
    }
    // Only the cell directly to the left with the same foreground and underline can be continued,
    // since those colours carry the ids.
    const bool continues = previous && previous->cell.row == row && previous->cell.col == col - 1 &&
        previous->foreground == foreground && previous->underline == underline;
    KittyPlaceholderCell out;
    out.row = row;
    out.col = col;
    // The fewer numbers a cell has, the more it inherits. After a neighbour at image row 2, column
    // 4, no number gives 2, 5. The single number 2 gives the same, while 3 starts at row 3, column
    // 0. The pair 2, 5 inherits only msb, and the pair 2, 7 leaves msb at 0.
    switch (positions.size()) {
    case 0:
        if (continues) {
            out.placeholderRow = previous->cell.placeholderRow;
            out.placeholderCol = previous->cell.placeholderCol + 1;
            out.msb = previous->cell.msb;
        }
        break;
    case 1:
        out.placeholderRow = positions[0];
        if (continues && previous->cell.placeholderRow == positions[0]) {
            out.placeholderCol = previous->cell.placeholderCol + 1;
            out.msb = previous->cell.msb;
        }
        break;
    case 2:
        out.placeholderRow = positions[0];
        out.placeholderCol = positions[1];
        if (continues && previous->cell.placeholderRow == positions[0] &&
            positions[1] == previous->cell.placeholderCol + 1)
            out.msb = previous->cell.msb;
        break;
    default:
        out.placeholderRow = positions[0];
        out.placeholderCol = positions[1];
        out.msb = positions[2];
        break;
    }
    // The table's numbers run to 296, more than a byte holds, so the high byte is capped at 255.
    // With msb 1 and indexed colour 42 the id is 0x0100002A. out.msb keeps the uncapped number for
    // a continuing cell.
    out.imageId = uint32_t(std::min(out.msb, 255)) << 24 | (colorValue(foreground) & 0xFFFFFF);
    out.placementId = underline ? colorValue(*underline) : 0;
    return out;
}

} // namespace Gossamvex
