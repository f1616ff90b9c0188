/*
 * Pins down how a theme hands out colours and tells others about changes. Most tests build a
 * theme, swap its whole colour set with setColors, and read the slots, the fixed colours, the
 * signal count or a follower's call count afterwards. Expected colours are partly literal values,
 * so editing a built-in theme can fail tests here. The last two tests cover the parsing of colour
 * text and the fonts, which need no theme object.
 */
#include "ui/Theme.h"

#include "model/BuiltInTheme.h"
#include "ui/ThemeFont.h"

#include <QFontDatabase>

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

TEST(Theme, StartsAsGraphiteLikeAViewThatWasGivenNoTheme)
{
    Theme theme;
    EXPECT_EQ(theme.window(), QColor(0x1F, 0x20, 0x22));
    EXPECT_EQ(theme.text(), QColor(0xE4, 0xE5, 0xE7));
    EXPECT_EQ(theme.accent(), QColor(0x7C, 0x93, 0xFF));
    EXPECT_FALSE(theme.isLight());
    EXPECT_EQ(Theme::fallback().colors(), ThemeColors::graphite());
}

// The signal counts are running totals: setting the colours already in place leaves 0, paper makes
// 1, and paper with only another accent makes 2.
TEST(Theme, AnnouncesOnlyRealChanges)
{
    Theme theme;
    QSignalSpy changed(&theme, &Theme::changed);
    theme.setColors(ThemeColors::graphite());
    EXPECT_EQ(changed.count(), 0);
    theme.setColors(builtInThemeColors(BuiltInTheme::paper));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(theme.isLight());
    EXPECT_EQ(theme.pane(), QColor(0xFB, 0xFA, 0xF7));
    theme.setColors(builtInThemeColors(BuiltInTheme::paper).withAccent(AccentID::teal));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(theme.accent(), QColor(0x23, 0x75, 0x6F));
}

// follow() calls the function once straight away, so a follower needs no separate first update,
// and then again after a change.
TEST(Theme, FollowersRunAtOnceAndOnEveryChangeWhileTheyLive)
{
    Theme theme;
    int calls = 0;
    auto *receiver = new QObject;
    theme.follow(receiver, [&] { ++calls; });
    EXPECT_EQ(calls, 1);
    theme.setColors(builtInThemeColors(BuiltInTheme::sand));
    EXPECT_EQ(calls, 2);
    // Deleting the receiver ends the following, so the next change must leave the count at 2.
    delete receiver;
    theme.setColors(builtInThemeColors(BuiltInTheme::mist));
    EXPECT_EQ(calls, 2);
}

// The same fixed colour has a dark and a light variant, chosen by the theme in force: removalRed
// is F87171 under graphite and B91C1C under paper.
TEST(Theme, FixedColoursFollowTheThemesAppearance)
{
    Theme theme;
    EXPECT_EQ(theme.fixed(FixedColor::removalRed), QColor(0xF8, 0x71, 0x71));
    EXPECT_EQ(theme.fixed(FixedColor::inkContrast), QColor(0xFF, 0xFF, 0xFF));
    theme.setColors(builtInThemeColors(BuiltInTheme::paper));
    EXPECT_EQ(theme.fixed(FixedColor::removalRed), QColor(0xB9, 0x1C, 0x1C));
    EXPECT_EQ(theme.fixed(FixedColor::inkContrast), QColor(0x22, 0x23, 0x26));
    EXPECT_EQ(theme.fixed(FixedColor::infoIndigo), QColor(0x66, 0x7E, 0xEA));
}

TEST(Theme, PaletteCarriesTheSlotsForStockWidgets)
{
    Theme theme(builtInThemeColors(BuiltInTheme::ocean));
    const QPalette p = theme.palette();
    EXPECT_EQ(p.color(QPalette::Active, QPalette::Window), theme.window());
    EXPECT_EQ(p.color(QPalette::Active, QPalette::Base), theme.control());
    EXPECT_EQ(p.color(QPalette::Active, QPalette::Text), theme.text());
    EXPECT_EQ(p.color(QPalette::Active, QPalette::Highlight), theme.accent());
    EXPECT_EQ(p.color(QPalette::Active, QPalette::HighlightedText), theme.onAccent());
    EXPECT_EQ(p.color(QPalette::Active, QPalette::PlaceholderText), theme.textFaint());
    // Disabled text shares the faint colour with placeholders.
    EXPECT_EQ(p.color(QPalette::Disabled, QPalette::Text), theme.textFaint());
}

// Three digits are doubled, so fff gives 255 per channel, and eight put alpha first, so 80 becomes
// 128. Unreadable text of five letters gives opaque black.
TEST(Theme, ColourTextBecomesTheSameQColorAsTheRecordsRead)
{
    EXPECT_EQ(Theme::colorFromHex(u"7C93FF"), QColor(0x7C, 0x93, 0xFF));
    EXPECT_EQ(Theme::colorFromHex(u"#fff"), QColor(255, 255, 255));
    EXPECT_EQ(Theme::colorFromHex(u"80FF0000"), QColor(255, 0, 0, 128));
    EXPECT_EQ(Theme::colorFromHex(u"bogus"), QColor(0, 0, 0));
    EXPECT_EQ(Theme::colorFromHex(u"nonsense"), QColor(0, 0, 0, 0)); // eight characters: alpha first
}

TEST(ThemeFont, MonospacedFamiliesAreFixedPitchSortedAndUnique)
{
    // The list depends on the fonts installed, so the loop checks rules, not names, and an empty
    // list passes.
    const QStringList &families = monospacedFontFamilies();
    for (qsizetype i = 0; i < families.size(); ++i) {
        EXPECT_TRUE(QFontDatabase::isFixedPitch(families.at(i))) << families.at(i).toStdString();
        EXPECT_FALSE(families.at(i).startsWith(u'.'));
        if (i > 0) {
            // Checking each neighbouring pair is enough to prove the whole order. Equal neighbours
            // pass here, which is why uniqueness is tested separately below.
            EXPECT_LE(families.at(i - 1).compare(families.at(i), Qt::CaseInsensitive), 0);
        }
    }
    EXPECT_EQ(families.size(), QSet<QString>(families.begin(), families.end()).size());
    EXPECT_EQ(themeFont(ThemeFont::headline).pixelSize(), 20);
    EXPECT_EQ(themeFont(ThemeFont::captionBold).weight(), QFont::Bold);
}

} // namespace
