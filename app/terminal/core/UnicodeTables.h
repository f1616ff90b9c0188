#pragma once

// Range tables generated into UnicodeTables.cpp by scripts/gen-unicode-tables.py.
#include "terminal/core/UnicodeUtil.h"

#include <cstdint>
#include <span>

namespace Gossamvex::UnicodeTables {

struct GraphemeRange {
    uint32_t lo;
    uint32_t hi;
    UnicodeUtil::GraphemeBreak property;
};

extern const std::span<const UnicodeUtil::LH> kZeroWidth;
extern const std::span<const UnicodeUtil::LH> kWide;
extern const std::span<const UnicodeUtil::LH> kEmojiPresentationBase;
extern const std::span<const UnicodeUtil::LH> kEmojiModifier;
extern const std::span<const UnicodeUtil::LH> kCombining;
extern const std::span<const UnicodeUtil::LH> kExtendedPictographic;
extern const std::span<const GraphemeRange> kGraphemeBreak;

// Packed properties of every scalar: stage2[stage1[c >> 8] * 256 + (c & 0xFF)], bits:
//  0-1 width (0 zero, 1 narrow, 2 wide, 3 control), 2 combining class not 0, 3 emoji modifier,
//  4 extended pictographic, 5 emoji presentation base, 6-9 grapheme break property.
extern const std::span<const uint16_t> kPropertyStage1;
extern const std::span<const uint16_t> kPropertyStage2;

inline uint16_t properties(uint32_t c)
{
    if (c >= 0x110000)
        return 1;
    return kPropertyStage2[size_t(kPropertyStage1[c >> 8]) * 256 + (c & 0xFF)];
}

} // namespace Gossamvex::UnicodeTables
