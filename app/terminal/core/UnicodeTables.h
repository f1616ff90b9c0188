#pragma once

// Range tables generated into UnicodeTables.cpp by scripts/gen-unicode-tables.py.
#include "terminal/core/UnicodeUtil.h"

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

} // namespace Gossamvex::UnicodeTables
