// Palette colours: the 256-colour table, colour specifications and their text form.
#include "terminal/core/Color.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace Gossamvex;

namespace {

// Checks the palette colour code: the 256-entry table built from the installed colours, the
// reading of colour text, and the writing of it. Channels are 16 bits wide, and an 8-bit level n
// is stored as n * 257, so 95 becomes 0x5F5F and 255 becomes 0xFFFF. The parsing cases run as a
// parameterised suite, and the last test joins both directions by parsing what formatting wrote.
TEST(Color, DefaultAnsiTable)
{
    const auto table = Color::setupDefaultAnsiColors(Color::defaultInstalledColors);
    ASSERT_EQ(table.size(), 256u);
    EXPECT_EQ(table[1], Color::fromRgb8(194, 54, 33));
    EXPECT_EQ(table[16], Color(0, 0, 0));
    // The colour cube starts at entry 16 and blue counts fastest: 17 = 16 + 0 * 36 + 0 * 6 + 1 has
    // blue level 1, and 21 has blue level 5.
    EXPECT_EQ(table[17], Color(0, 0, 95 * 257));
    EXPECT_EQ(table[21], Color(0, 0, 0xFFFF));
    EXPECT_EQ(table[231], Color(0xFFFF, 0xFFFF, 0xFFFF));
    // The grey ramp runs from 232 to 255 in steps of 10 starting at 8, so the last entry is 8 + 23
    // * 10 = 238, or 0xEE.
    EXPECT_EQ(table[232], Color(0x0808, 0x0808, 0x0808));
    EXPECT_EQ(table[255], Color(0xEEEE, 0xEEEE, 0xEEEE));
    EXPECT_EQ(Color::defaultForeground, Color(0x8A3D, 0x8A3D, 0x8A3D));
    EXPECT_EQ(Color::defaultInstalledColors[15], Color(233 * 257, 235 * 257, 235 * 257));
}

struct ColorCase {
    const char *name;
    const char *input;
    // No value means that the parser must refuse the text, which differs from reading it as black.
    std::optional<Color> expected;
};

class ColorParse : public testing::TestWithParam<ColorCase> {};

TEST_P(ColorParse, ReadsSpecification)
{
    EXPECT_EQ(Color::parseColor(std::string_view(GetParam().input)), GetParam().expected) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ColorParse,
    testing::Values(ColorCase{"rgbTwoDigits", "rgb:ff/80/00", Color(0xFFFF, 0x8080, 0)},
                    ColorCase{"rgbOneDigit", "rgb:f/0/0", Color(0xF0F0, 0, 0)},
                    ColorCase{"hashSix", "#ff8000", Color(0xFFFF, 0x8080, 0)},
                    ColorCase{"hashThree", "#f00", Color(0xF0F0, 0, 0)},
                    ColorCase{"rgbMixedWidths", "rgb:f/ff/fff", Color(0x00F0, 0x0FFF, 0xFFFF)},
                    ColorCase{"rgbTwoParts", "rgb:ff/ff", Color(0xFFFF, 0xFFFF, 0)},
                    ColorCase{"rgbThreeDigits", "rgb:800/fff/000", Color(0x8080, 0xFFFF, 0)},
                    ColorCase{"rgbFourDigits", "rgb:1234/abcd/ABCD", Color(0x1234, 0xABCD, 0xABCD)},
                    ColorCase{"hashTwelve", "#123456789abc", Color(0x1234, 0x5678, 0x9ABC)},
                    ColorCase{"hashBadDigit", "#1z2233", Color(0x0101, 0x2222, 0x3333)},
                    ColorCase{"hashFiveRejected", "#12345", std::nullopt},
                    ColorCase{"otherSpaceRejected", "cmyk:1/2/3/4", std::nullopt},
                    ColorCase{"rgbEmptyRejected", "rgb:", std::nullopt},
                    ColorCase{"rgbNoDigitsRejected", "rgb:/x/", std::nullopt},
                    ColorCase{"truncatedPrefixRejected", "rg", std::nullopt},
                    ColorCase{"emptyRejected", "", std::nullopt}, ColorCase{"lonelyHashRejected", "#", std::nullopt}),
    bramblet::test::caseName);

TEST(Color, FormatsAsRgbSpecification)
{
    EXPECT_EQ(Color(0xFFFF, 0x8080, 0).formatAsRgbSpecification(), "rgb:ffff/8080/0000");
    // What the terminal answers parses back to the same colour.
    const Color c(0x1234, 0xABCD, 0x0001);
    // Four digits per channel are read back exactly, so even the lowest bit of 0x0001 survives the
    // round trip.
    EXPECT_EQ(Color::parseColor(c.formatAsRgbSpecification()), c);
}

} // namespace
