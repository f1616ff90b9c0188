/*
 * Reads image placeholders out of text cells: a placeholder character whose combining marks give a
 * row, a column and the top byte of the image id, while the colors carry the rest of the id and
 * the placement. A line is decoded from left to right, and each cell is handed its left neighbor,
 * from which it may take what its own marks leave out. A decoded cell can then be matched with a
 * virtual placement in the graphics store. Nothing here changes the terminal or the store.
 */
#include "terminal/core/KittyPlaceholder.h"

#include "terminal/core/BufferLine.h"
#include "terminal/core/TerminalGraphicsAccess.h"

#include <algorithm>
#include <array>

namespace Gossamvex {

namespace {

// Both ends belong to the range, so a single mark has first equal to last.
struct DiacriticRange {
    char32_t first;
    char32_t last;
};

// Inclusive ranges in ascending order; positions count on from 0 across them.
constexpr DiacriticRange diacriticRanges[] = {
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

// Position of each range's first diacritic, built once.
const std::array<int, std::size(diacriticRanges)> &rangeStarts()
{
    static const auto starts = [] {
        std::array<int, std::size(diacriticRanges)> s{};
        int n = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            // The running count before each range: the first five start at 0, 1, 3, 4 and 5,
            // because the second one holds two marks.
            s[i] = n;
            n += int(diacriticRanges[i].last - diacriticRanges[i].first) + 1;
        }
        return s;
    }();
    return starts;
}

bool sameColor(const Attribute::Color &a, const Attribute::Color &b)
{
    // Only the fields a kind uses count: a palette index, the three components, or the kind alone.
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case Attribute::Color::Kind::ansi256:
        return a.code() == b.code();
    case Attribute::Color::Kind::trueColor:
        return a.red() == b.red() && a.green() == b.green() && a.blue() == b.blue();
    default:
        return true;
    }
}

// Two absent underline colors are equal, but an absent one differs from any that is set, even one
// of the default kind.
bool sameUnderline(const std::optional<Attribute::Color> &a, const std::optional<Attribute::Color> &b)
{
    if (!a || !b)
        return !a && !b;
    return sameColor(*a, *b);
}

} // namespace

// Gives a mark's position in the table, or -1 for anything else. U+030E is the second mark of the
// range that starts at 1, so it gives 2; U+030F falls into a gap and gives -1.
int KittyPlaceholderCell::diacriticIndex(char32_t c)
{
    // Fails the build when an edit to the table changes the number of marks. Positions are the
    // encoded values, so a range added or lost in the middle would shift all later ones.
    static_assert([] {
        int n = 0;
        for (const auto &r : diacriticRanges)
            n += int(r.last - r.first) + 1;
        return n;
    }() == diacriticCount);
    const auto *end = std::end(diacriticRanges);
    // Finds the first range that starts after c, so the one before it is the only range that can
    // hold c. This relies on the ascending order of the table.
    const auto *it = std::upper_bound(std::begin(diacriticRanges), end, c,
                                      [](char32_t v, const DiacriticRange &r) { return v < r.first; });
    if (it == std::begin(diacriticRanges))
        return -1;
    --it;
    if (c > it->last)
        return -1;
    return rangeStarts()[size_t(it - std::begin(diacriticRanges))] + int(c - it->first);
}

// Packs a color into at most 24 bits: palette entry 42 gives 42 and the components 1, 2, 3 give
// 0x010203. Other kinds give 0, which as a placement number means that none was named.
uint32_t KittyPlaceholderCell::colorNumber(Attribute::Color color)
{
    switch (color.kind) {
    case Attribute::Color::Kind::ansi256:
        return color.code();
    case Attribute::Color::Kind::trueColor:
        return uint32_t(color.red()) << 16 | uint32_t(color.green()) << 8 | color.blue();
    default:
        return 0;
    }
}

// Decodes one cell, or gives nothing when the text does not begin with the placeholder. The
// meaning of a cell can depend on the one to its left, so callers must go from left to right and
// pass the previous result together with its colors.
std::optional<KittyPlaceholderCell> KittyPlaceholderCell::decode(std::u32string_view text, Attribute::Color foreground,
                                                                 std::optional<Attribute::Color> underline, int row,
                                                                 int col, const KittyPlaceholderPrevious *previous)
{
    if (text.empty() || text.front() != placeholder)
        return std::nullopt;
    int found[3] = {0, 0, 0};
    int count = 0;
    // Marks outside the table are skipped without taking up a slot, and those after the third
    // valid one are ignored.
    for (size_t i = 1; i < text.size() && count < 3; ++i) {
        const int index = diacriticIndex(text[i]);
        if (index >= 0)
            found[count++] = index;
    }
    // Values carry over only from the cell directly to the left with the same foreground and
    // underline color. A change of color means another image or placement, so counting on would
    // mix the two.
    const bool continues = previous && previous->cell.row == row && previous->cell.col == col - 1 &&
        sameColor(previous->foreground, foreground) && sameUnderline(previous->underline, underline);
    const KittyPlaceholderCell *prev = previous ? &previous->cell : nullptr;

    KittyPlaceholderCell out;
    out.row = row;
    out.col = col;
    // The more marks a cell has, the less it inherits. After a cell at row 2, column 4, a bare
    // placeholder becomes row 2, column 5 with the same top byte.
    switch (count) {
    case 0:
        if (continues) {
            out.placeholderRow = prev->placeholderRow;
            out.placeholderCol = prev->placeholderCol + 1;
            out.msb = prev->msb;
        }
        break;
    case 1:
        out.placeholderRow = found[0];
        // A lone row mark continues the run only when it repeats the neighbor's row; with another
        // row, column and top byte keep their defaults.
        if (continues && prev->placeholderRow == found[0]) {
            out.placeholderCol = prev->placeholderCol + 1;
            out.msb = prev->msb;
        }
        break;
    case 2:
        out.placeholderRow = found[0];
        out.placeholderCol = found[1];
        // Both positions are given, so only the top byte can be inherited, and only if this is the
        // very next column: after 2,4 a cell saying 2,5 takes it, while 2,7 does not.
        if (continues && prev->placeholderRow == found[0] && found[1] == prev->placeholderCol + 1)
            out.msb = prev->msb;
        break;
    default:
        out.placeholderRow = found[0];
        out.placeholderCol = found[1];
        out.msb = found[2];
        break;
    }
    // The color fills the low 24 bits and the third mark the top 8, so a mark of 1 with palette
    // entry 42 gives 16777258. Positions in the table go up to 296, hence the cap: 256 shifted by
    // 24 would fall out of the 32 bits.
    out.imageId = uint32_t(std::min(out.msb, 255)) << 24 | colorNumber(foreground);
    out.placementId = underline ? colorNumber(*underline) : 0;
    return out;
}

// Collects the decoded placeholders of one line in column order. The given row is copied into each
// cell and is not checked against the line.
std::vector<KittyPlaceholderCell> kittyPlaceholderCells(const Terminal &terminal, const BufferLine &line, int row)
{
    std::vector<KittyPlaceholderCell> out;
    std::optional<KittyPlaceholderPrevious> previous;
    for (int col = 0; col < line.dataSize(); ++col) {
        const CharData &cell = line[col];
        // The placeholder lies beyond the Basic Multilingual Plane: plain codes below it are rejected here.
        std::optional<KittyPlaceholderCell> decoded;
        // Codes above maxRune also go through, since the code alone does not tell their text; the
        // terminal looks up the scalars and decode then checks the first one.
        if (cell.code == int32_t(KittyPlaceholderCell::placeholder) || cell.code > CharData::maxRune)
            decoded =
                KittyPlaceholderCell::decode(terminal.scalarsForCellCode(cell.code), cell.attribute.fg,
                                             cell.attribute.underlineColor, row, col, previous ? &*previous : nullptr);
        if (decoded) {
            out.push_back(*decoded);
            previous = KittyPlaceholderPrevious{*decoded, cell.attribute.fg, cell.attribute.underlineColor};
        } else {
            // Any other cell ends the run, so a placeholder after a gap has to carry its own
            // marks.
            previous.reset();
        }
    }
    return out;
}

std::optional<KittyPlacementRecord> kittyPlaceholderPlacement(const KittyGraphicsState &store,
                                                              const KittyPlaceholderCell &cell)
{
    const auto &records = store.placements();
    // Keys sort by image and then by placement, so this starts at the image's first record and the
    // loop ends where the next image begins.
    for (auto it = records.lower_bound(KittyPlacementKey{cell.imageId, 0});
         it != records.end() && it->first.imageId == cell.imageId; ++it) {
        const KittyPlacementRecord &r = it->second;
        // Without a placement number any virtual placement of the image will do, and the one with
        // the lowest number that covers the cell wins.
        if (!r.isVirtual || (cell.placementId != 0 && r.placementId != cell.placementId))
            continue;
        // A grid of 4 columns and 2 rows covers columns 0 to 3 and rows 0 to 1. A cell outside it,
        // or a record without a size, moves the search on to the next record.
        if (r.cols > 0 && r.rows > 0 && cell.placeholderCol < r.cols && cell.placeholderRow < r.rows)
            return r;
    }
    return std::nullopt;
}

const KittyGraphicsState *kittyGraphicsOf(const Terminal &terminal)
{
    // The cast gives null when the terminal has no graphics object or one of another type, so
    // callers must check the result.
    return dynamic_cast<const KittyGraphicsState *>(TerminalGraphicsAccess::graphicsOf(terminal));
}

} // namespace Gossamvex
