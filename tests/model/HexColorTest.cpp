/*
 * Checks how colour text is read, written, normalised and compared for contrast. The table covers
 * the lenient reader, which turns any text into a colour and falls back to opaque black, while a
 * separate test covers the strict normaliser, which gives no value for text it does not accept.
 * The contrast tests fix the luminance and ratio figures on which the choice of text colour for an
 * accent rests.
 */
#include "model/HexColor.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

struct HexCase {
    const char *name;
    const char *text;
    // In the order red, green, blue, opacity, whereas eight-digit text has the opacity first:
    // 80FF0000 gives {255, 0, 0, 128}.
    HexColor expected;
};

class HexColorParsing : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexColorParsing, ReadsTheLeadingDigitsAndChoosesByTrimmedLength)
{
    const HexCase &c = GetParam();
    EXPECT_EQ(HexColor::fromHex(QString::fromUtf8(c.text)), c.expected) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, HexColorParsing,
    ::testing::Values(HexCase{"hashSix", "#FF0000", {255, 0, 0, 255}}, HexCase{"six", "FF0000", {255, 0, 0, 255}},
                      HexCase{"leadingSpaces", "  FF0000", {255, 0, 0, 255}},
                      HexCase{"lowerCase", "ff0000", {255, 0, 0, 255}}, HexCase{"hashThree", "#F00", {255, 0, 0, 255}},
                      HexCase{"eightWithAlpha", "80FF0000", {255, 0, 0, 128}},
                      HexCase{"fiveIsBlack", "FF000", {0, 0, 0, 255}}, HexCase{"emptyIsBlack", "", {0, 0, 0, 255}},
                      HexCase{"noDigitsIsBlack", "GGGGGG", {0, 0, 0, 255}},
                      // Only the leading digits are read; the length still says six.
                      HexCase{"leadingDigitsOnly", "12GG56", {0, 0, 0x12, 255}},
                      // Eight characters, so the value is AARRGGBB with alpha 0.
                      HexCase{"prefixMakesEight", "0x123456", {0x12, 0x34, 0x56, 0}},
                      // Non-alphanumerics go only at the ends.
                      HexCase{"punctuationTrimmed", "(#7C93FF);", {0x7C, 0x93, 0xFF, 255}},
                      HexCase{"innerPunctuationStops", "7C-3FF", {0, 0, 0x7C, 255}}),
    bramblet::test::caseName);

TEST(HexColor, WritesSixUpperCaseDigitsWithoutOpacity)
{
    EXPECT_EQ(HexColor::fromHex(u"7c93ff").hexString(), QStringLiteral("7C93FF"));
    // The leading 80 is the opacity and is dropped.
    EXPECT_EQ(HexColor::fromHex(u"80FF0A00").hexString(), QStringLiteral("FF0A00"));
    EXPECT_EQ(HexColor{}.hexString(), QStringLiteral("000000"));
}

TEST(HexColor, NormalisesOnlyExactlySixDigits)
{
    // Stricter than fromHex: one optional hash, blanks at the ends and exactly six digits.
    // Anything else gives no value instead of black.
    const std::pair<const char *, std::optional<QString>> cases[] = {
        {"#1e2430", QStringLiteral("1E2430")},
        {" \t1E2430  ", QStringLiteral("1E2430")},
        {"\u00a0#abcdef", QStringLiteral("ABCDEF")}, // a no-break space is a blank too
        {"1E2430FF", std::nullopt},
        {"#FFF", std::nullopt},
        {"1E24G0", std::nullopt},
        {"##1E2430", std::nullopt},
        {"1E2430\n", std::nullopt}, // line breaks are not blanks here
        {"", std::nullopt},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(normalizedHexColor(QString::fromUtf8(text)), expected) << text;
}

TEST(HexColor, ContrastFollowsWcag)
{
    // White has luminance 1 and black 0, so the ratio is (1 + 0.05) / (0 + 0.05) = 21, whichever
    // colour comes first.
    EXPECT_DOUBLE_EQ(contrastRatio(u"000000", u"FFFFFF"), 21.0);
    EXPECT_DOUBLE_EQ(contrastRatio(u"FFFFFF", u"000000"), 21.0);
    EXPECT_DOUBLE_EQ(contrastRatio(u"7C93FF", u"7C93FF"), 1.0);
    // Invalid text counts as black.
    EXPECT_DOUBLE_EQ(contrastRatio(u"zzzzzz", u"FFFFFF"), 21.0);
    EXPECT_DOUBLE_EQ(relativeLuminance(u"#ffffff"), 1.0);
    EXPECT_NEAR(contrastRatio(u"777777", u"888888"), 1.3, 0.05);
}

TEST(HexColor, OnAccentPicksTheBetterReadingText)
{
    // The dark text reads at about 6.5 to 1 on this accent and white at about 2.8 to 1, so dark
    // wins. The last two checks of this test confirm those figures.
    EXPECT_EQ(onAccentColor(u"7C93FF"), QStringLiteral("14151F"));
    EXPECT_EQ(onAccentColor(u"3F67B5"), QStringLiteral("FFFFFF"));
    // Invalid text counts as black here too, which makes white the better choice.
    EXPECT_EQ(onAccentColor(u"zzzzzz"), QStringLiteral("FFFFFF"));
    EXPECT_NEAR(contrastRatio(u"14151F", u"7C93FF"), 6.5, 0.05);
    EXPECT_NEAR(contrastRatio(u"FFFFFF", u"7C93FF"), 2.8, 0.05);
}

} // namespace
