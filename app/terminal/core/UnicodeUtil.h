#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Gossamvex {

// Character widths and grapheme-cluster rules. The range tables are generated from the Unicode
// character database by scripts/gen-unicode-tables.py into UnicodeTables.cpp.
namespace UnicodeUtil {

// An inclusive range of scalars.
struct LH {
    uint32_t lo;
    uint32_t hi;
};

enum class GraphemeBreak : uint8_t {
    Other,
    CR,
    LF,
    Control,
    Extend,
    ZWJ,
    RegionalIndicator,
    Prepend,
    SpacingMark,
    L,
    V,
    T,
    LV,
    LVT,
};

// Display width: -1 for C0/C1 controls and DEL, 0 for marks, format characters, separators, emoji
// modifiers and Hangul jungseong/jongseong, 2 for East Asian wide/fullwidth and default-emoji
// characters, 1 for everything else.
int columnWidth(uint32_t scalar);

// Binary search in a sorted range table.
bool isInRanges(uint32_t scalar, std::span<const LH> table);
bool isInRanges(uint32_t scalar, const LH *table, int lastIndex);

// East Asian Wide/Fullwidth and default emoji presentation.
std::span<const LH> wideTable();

bool isEmojiPresentationBase(uint32_t scalar);
bool isEmojiModifier(uint32_t scalar);
bool isVariationSelector(uint32_t scalar);
bool hasCombiningClass(uint32_t scalar);

// Incremental extended-grapheme-cluster segmentation.
class GraphemeBreaker {
public:
    // True when a cluster boundary lies before `scalar` (always true for the first scalar).
    bool isBoundaryBefore(uint32_t scalar);
    void reset() { *this = GraphemeBreaker(); }

private:
    bool m_started = false;
    GraphemeBreak m_prev = GraphemeBreak::Other;
    bool m_inPictographic = false;  // after Extended_Pictographic Extend*
    bool m_pictographicZwj = false; // after Extended_Pictographic Extend* ZWJ
    int m_regionalCount = 0;        // regional indicators in a row
};

// Number of scalars in the first extended grapheme cluster of s.
size_t firstClusterLength(std::u32string_view s);
// Whether s is exactly one extended grapheme cluster (false for an empty string).
bool isSingleGraphemeCluster(std::u32string_view s);

// UTF-8 helpers shared by the terminal. Decoding turns each invalid byte into U+FFFD and clears *ok.
std::u32string fromUtf8(std::string_view text, bool *ok = nullptr);
// Encoding writes U+FFFD for anything that is not a scalar value.
std::string toUtf8(std::u32string_view scalars);
void appendUtf8(std::string &out, char32_t scalar);
inline bool isValidScalar(int64_t c)
{
    return c >= 0 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}
inline std::u32string decodeUtf8(std::string_view text)
{
    return fromUtf8(text);
}

} // namespace UnicodeUtil
} // namespace Gossamvex
