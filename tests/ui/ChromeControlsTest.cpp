/*
 * Draws tab and icon button controls on a test stage and checks single pixels against the colours
 * of the theme in use. The themed tests run once per contrasting theme, and each changes a
 * control's state, renders again and compares, so the order of state changes and renders matters.
 * Pixel positions follow from the fixed sizes and margins set in each test. The last two tests
 * need no theme parameter: one presses a real button and waits for its scale, the other probes the
 * corner mark's path.
 */
#include "ui/BlockTab.h"
#include "ui/ChromeIconButton.h"
#include "ui/PressButtonStyle.h"
#include "ui/Theme.h"

#include "Snapshot.h"
#include "UiTestSupport.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace bramblet;
using bramblet::test::hover;
using bramblet::test::NamedTheme;
using bramblet::test::pixelIs;

namespace {

// Adds nothing to the base; it gives these tests a suite name of their own to instantiate with the
// themes.
class ChromeControls : public test::ThemedTest {};

TEST_P(ChromeControls, BlockTabEdgesFollowSelection)
{
    const QColor fill = theme.viewRow();
    const QColor selectedFill = theme.paneHeader();
    const QColor stripe = theme.accent();

    test::Stage stage(theme.pane());
    auto *row = new QWidget;
    auto *rowLayout = new QHBoxLayout(row);
    // With no margins or spacing and tabs 90 wide, tab i covers x from 90 * i to 90 * i + 89. So x
    // = 3 is in the first tab, 93 in the second and 180 + 87 in the third.
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    BlockTab *tabs[3];
    const char *titles[] = {"Agents", "Servers", "Notes"};
    for (int i = 0; i < 3; ++i) {
        tabs[i] = new BlockTab(theme);
        tabs[i]->setFill(fill);
        tabs[i]->setSelectedFill(selectedFill);
        tabs[i]->setStripe(stripe);
        tabs[i]->setHorizontalPadding(12);
        auto *label = new QLabel(QString::fromLatin1(titles[i]));
        label->setStyleSheet(QStringLiteral("color: %1").arg(theme.text().name()));
        tabs[i]->contentLayout()->addWidget(label);
        tabs[i]->setFixedSize(90, 30);
        rowLayout->addWidget(tabs[i]);
    }
    tabs[1]->setSelected(true);
    tabs[2]->setMarked(true);
    stage.hold(row);
    const QImage image = test::render(&stage);
    test::saveSnapshot(&stage, snap("BlockTab"));

    // Unselected: fill, hairline along the bottom, divider at the trailing edge.
    EXPECT_TRUE(pixelIs(image, {3, 10}, fill));
    // Tabs are 30 high, so y = 29 is the bottom row.
    EXPECT_TRUE(pixelIs(image, {3, 29}, theme.hairline()));
    EXPECT_TRUE(pixelIs(image, {89, 10}, theme.tabDivider()));
    EXPECT_TRUE(pixelIs(image, {3, 0}, fill)); // no stripe on an unselected tab
    // Selected: stripe on top, no bottom line, divider still there.
    EXPECT_TRUE(pixelIs(image, {93, 0}, stripe));
    EXPECT_TRUE(pixelIs(image, {93, 1}, stripe));
    // The stripe is two pixels high: rows 0 and 1 have its colour, row 2 is already fill.
    EXPECT_TRUE(pixelIs(image, {93, 2}, selectedFill));
    EXPECT_TRUE(pixelIs(image, {93, 29}, selectedFill));
    // 179 is 90 + 89, the last column of the second tab.
    EXPECT_TRUE(pixelIs(image, {179, 10}, theme.tabDivider()));
    // The corner mark: top-right triangle, clear of the divider.
    EXPECT_TRUE(pixelIs(image, {180 + 87, 1}, theme.fixed(FixedColor::inkContrast), 40));
    EXPECT_TRUE(pixelIs(image, {180 + 89, 1}, theme.tabDivider()));
    EXPECT_TRUE(pixelIs(image, {180 + 83, 5}, fill, 40)); // below the diagonal

    // Without a stripe the top row falls back to the selected fill, and the bottom line stays
    // away: that depends on selection, not on the stripe.
    tabs[1]->setStripe(std::nullopt);
    const QImage plain = test::render(&stage);
    EXPECT_TRUE(pixelIs(plain, {93, 0}, selectedFill));
    EXPECT_TRUE(pixelIs(plain, {93, 29}, selectedFill));
}

TEST_P(ChromeControls, ChromeIconButtonHoverAndTint)
{
    test::Stage stage(theme.paneHeader(), 6);
    auto *button = stage.hold(new ChromeIconButton(theme, QStringLiteral("xmark"), QStringLiteral("Close")));
    EXPECT_EQ(button->size(), QSize(28, 28));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Close"));
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    // The stage margin puts the button at (6, 6). A 14 pixel glyph centred in 28 leaves (28 - 14)
    // / 2 = 7 on each side, so it starts at 13.
    const QRect glyph(6 + 7, 6 + 7, 14, 14);

    const QImage idle = test::render(&stage);
    test::saveSnapshot(idle, snap("ChromeIconButton"));
    // This point, (20, 8), lies inside the button but above the glyph, which starts at y = 13, so
    // it shows the background alone.
    EXPECT_TRUE(pixelIs(idle, {6 + 14, 6 + 2}, theme.paneHeader()));
    EXPECT_TRUE(test::anyPixelIs(idle, glyph, theme.textSecondary(), 8));
    // Rules out the hover colour while idle; otherwise finding it after the hover would prove
    // nothing.
    EXPECT_FALSE(test::anyPixelIs(idle, glyph, theme.textStrong(), 8));

    hover(button, true);
    const QImage hovered = test::render(&stage);
    test::saveSnapshot(hovered, snap("ChromeIconButton-hovered"));
    EXPECT_TRUE(button->isHovered());
    EXPECT_TRUE(pixelIs(hovered, {6 + 14, 6 + 2}, theme.hover()));
    EXPECT_TRUE(pixelIs(hovered, {6, 6}, theme.paneHeader(), 40)); // rounded corner stays clear
    EXPECT_TRUE(test::anyPixelIs(hovered, glyph, theme.textStrong(), 8));

    const QColor tint = theme.fixed(FixedColor::successGreen);
    // Set while the button is still hovered: the tint replaces the strong glyph colour, but the
    // hover background stays.
    button->setTint(tint);
    const QImage tinted = test::render(&stage);
    EXPECT_TRUE(pixelIs(tinted, {6 + 14, 6 + 2}, theme.hover()));
    EXPECT_TRUE(test::anyPixelIs(tinted, glyph, tint, 8));
    EXPECT_FALSE(test::anyPixelIs(tinted, glyph, theme.textStrong(), 8));

    hover(button, false);
    EXPECT_FALSE(button->isHovered());
    EXPECT_TRUE(pixelIs(test::render(&stage), {6 + 14, 6 + 2}, theme.paneHeader()));
}

TEST_P(ChromeControls, ThemeChangeRepaintsOpenControls)
{
    test::Stage stage(theme.paneHeader(), 6);
    auto *button = stage.hold(new ChromeIconButton(theme, QStringLiteral("plus"), QStringLiteral("Add")));
    hover(button, true);
    const NamedTheme other =
        GetParam().theme == BuiltInTheme::paper ? test::contrastingThemes[0] : test::contrastingThemes[1];
    // The button was built and hovered under the first theme and is not touched again.
    // theme.hover() is read after the switch, so the pixel must match the new colours.
    theme.setColors(builtInThemeColors(other.theme));
    EXPECT_TRUE(pixelIs(test::render(&stage), {6 + 14, 6 + 2}, theme.hover()));
}

// A theme added to contrastingThemes runs through every TEST_P of this suite.
INSTANTIATE_TEST_SUITE_P(Themes, ChromeControls, ::testing::ValuesIn(test::contrastingThemes), test::caseName);

TEST(ChromeIconButton, ClicksAndShrinksWhilePressed)
{
    Theme theme;
    ChromeIconButton button(theme, QStringLiteral("gearshape"), QStringLiteral("Settings"));
    button.show();
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    // (14, 14) is the middle of the 28 pixel button. Press and release are sent apart so the
    // pressed state can be observed in between.
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(14, 14));
    auto *press = button.findChild<PressButtonStyle *>();
    ASSERT_NE(press, nullptr);
    // Waits for the value instead of reading it once, so the scale may take time to reach 0.92,
    // and later 1.0.
    EXPECT_TRUE(test::waitUntil([&] { return qFuzzyCompare(press->currentScale(), 0.92); }));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(14, 14));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_TRUE(test::waitUntil([&] { return qFuzzyCompare(press->currentScale(), 1.0); }));
}

// The diagonal runs from top left to bottom right. (8, 2) lies above it and is inside; its mirror
// point (2, 8) lies below and is outside.
TEST(CornerMark, IsTheUpperRightHalf)
{
    const QPainterPath path = cornerMarkPath(QRectF(0, 0, 10, 10));
    EXPECT_TRUE(path.contains(QPointF(8, 2)));
    EXPECT_FALSE(path.contains(QPointF(2, 8)));
}

} // namespace
