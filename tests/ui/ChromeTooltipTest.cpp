/*
 * Checks when, where and for whom the one shared tooltip window appears. Requests through a
 * ChromeTooltipAnchor wait for the next turn of the event loop, while show and hide on the window
 * itself act at once. Because the window is shared, its state outlives a test, so the fixture
 * hides it afterwards and build counts are compared with an earlier reading. Expected positions
 * are screen coordinates worked out from the fixture's window and anchor geometry.
 */
#include "ui/ChromeTooltip.h"
#include "support/EventLoop.h"
#include "ui/Theme.h"

#include "Snapshot.h"
#include "UiTestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

using namespace bramblet;

namespace {

// A window 400 wide with an anchor of 80 x 24 at a chosen place.
struct ChromeTooltipShowing : ::testing::Test {
    Theme theme;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // Owned by the window as its child. It is initialised from window, so it has to be declared
    // after it.
    QWidget *anchorWidget = new QWidget(window.get());
    ChromeTooltipWindow &tooltip = ChromeTooltipWindow::shared();

    void SetUp() override
    {
        window->setGeometry(100, 100, 400, 200);
        anchorWidget->setGeometry(160, 10, 80, 24);
        window->show();
    }
    // A hide request counts only from the current anchor, so this passes whichever anchor the test
    // left behind.
    void TearDown() override { tooltip.hide(tooltip.anchor()); }
    static void turn() { test::runPostedEvents(); }
};

TEST_F(ChromeTooltipShowing, ShowsOnTheNextTurnBelowTheAnchorCentre)
{
    ChromeTooltipAnchor anchor(anchorWidget, theme);
    anchor.setText(QStringLiteral("Agents"));
    anchor.setShown(true);
    // setShown(true) has only queued the request; nothing appears until turn() runs the posted
    // events.
    EXPECT_FALSE(tooltip.isVisible());
    turn();
    ASSERT_TRUE(tooltip.isVisible());
    EXPECT_EQ(tooltip.anchor(), anchorWidget);
    EXPECT_EQ(tooltip.height(), 24);
    // Window top 100, anchor top 10, anchor height 24 and a gap of 4 give 138.
    EXPECT_EQ(tooltip.y(), 100 + 10 + 24 + 4);
    // The anchor's centre is 160 + 80 / 2 = 200 inside a window at x = 100. The tolerance of 1
    // covers integer rounding of the centre.
    EXPECT_NEAR(tooltip.geometry().center().x(), 100 + 200, 1);

    // Hiding needs no turn, unlike showing.
    anchor.setShown(false);
    EXPECT_FALSE(tooltip.isVisible());
}

TEST_F(ChromeTooltipShowing, ARequestWithdrawnBeforeTheTurnShowsNothing)
{
    ChromeTooltipAnchor anchor(anchorWidget, theme);
    anchor.setText(QStringLiteral("Agents"));
    anchor.setShown(true);
    // The request is still queued here, and running the queue afterwards must not bring the
    // tooltip back.
    anchor.setShown(false);
    turn();
    EXPECT_FALSE(tooltip.isVisible());
}

TEST_F(ChromeTooltipShowing, StaysFourPixelsInsideTheWindowHorizontally)
{
    const QString longText = QStringLiteral("A rather long tooltip text for a tab");
    // The anchor's centre is at x = 10, so a long tooltip centred on it would pass the window's
    // left edge.
    anchorWidget->setGeometry(0, 170, 20, 24);
    tooltip.show(longText, theme, anchorWidget);
    const QRect frame = window->frameGeometry();
    EXPECT_EQ(tooltip.x(), frame.left() + 4);
    // This is y = 298, and the window ends at 300, so the 24 pixel high tooltip hangs over the
    // bottom edge. Only the horizontal position is limited.
    EXPECT_EQ(tooltip.y(), 100 + 170 + 24 + 4); // below the window, not moved up

    anchorWidget->setGeometry(390, 10, 10, 24);
    // The added "!" makes this a new text, since repeating a text for the same anchor builds no
    // new content.
    tooltip.show(longText + QStringLiteral("!"), theme, anchorWidget);
    EXPECT_EQ(tooltip.geometry().right(), frame.right() - 4);
}

TEST_F(ChromeTooltipShowing, RepeatsAndChangesOfText)
{
    tooltip.show(QStringLiteral("One"), theme, anchorWidget);
    // Read after the first show because the shared window may already have built content in
    // earlier tests.
    const int builds = tooltip.contentBuilds();
    tooltip.show(QStringLiteral("One"), theme, anchorWidget);
    EXPECT_EQ(tooltip.contentBuilds(), builds);
    const int narrow = tooltip.width();
    tooltip.show(QStringLiteral("One, two and three"), theme, anchorWidget);
    EXPECT_EQ(tooltip.contentBuilds(), builds + 1);
    EXPECT_GT(tooltip.width(), narrow);
    EXPECT_EQ(tooltip.shownText(), QStringLiteral("One, two and three"));
}

TEST_F(ChromeTooltipShowing, OnlyTheCurrentAnchorHidesIt)
{
    auto *other = new QWidget(window.get());
    other->setGeometry(20, 10, 60, 24);
    tooltip.show(QStringLiteral("First"), theme, anchorWidget);
    tooltip.show(QStringLiteral("Second"), theme, other);
    // A late hide from the earlier anchor must not close the tooltip that now belongs to the other
    // one.
    tooltip.hide(anchorWidget);
    EXPECT_TRUE(tooltip.isVisible());
    EXPECT_EQ(tooltip.anchor(), other);
    delete other; // a torn-down anchor takes its tooltip with it
    EXPECT_FALSE(tooltip.isVisible());
}

TEST_F(ChromeTooltipShowing, AnAnchorOutsideAVisibleWindowShowsNothing)
{
    // Has no parent and is never shown, so there is no visible window to place a tooltip in.
    QWidget loose;
    tooltip.show(QStringLiteral("Nowhere"), theme, &loose);
    EXPECT_FALSE(tooltip.isVisible());
    window->hide();
    tooltip.show(QStringLiteral("Hidden"), theme, anchorWidget);
    EXPECT_FALSE(tooltip.isVisible());
}

// Joins the window and anchor setup with a theme parameter, so only this look test repeats per
// theme.
class TooltipLook : public ChromeTooltipShowing, public ::testing::WithParamInterface<test::NamedTheme> {};

TEST_P(TooltipLook, DrawsWithThePopoverColours)
{
    theme.setColors(builtInThemeColors(GetParam().theme));
    tooltip.show(QStringLiteral("Servers"), theme, anchorWidget);
    QImage image = tooltip.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    test::saveSnapshot(image, QStringLiteral("ChromeTooltip-%1").arg(QLatin1String(GetParam().name)));
    // In the middle column, row 0 is the border and row 2 is plain background, because the text
    // area searched below starts at row 4.
    const int mid = image.width() / 2;
    EXPECT_TRUE(test::pixelIs(image, {mid, 2}, theme.popover()));
    EXPECT_TRUE(test::pixelIs(image, {mid, 0}, theme.popoverBorder(), 24));
    EXPECT_TRUE(test::anyPixelIs(image, QRect(8, 4, image.width() - 16, 16), theme.textStrong(), 30));
}

INSTANTIATE_TEST_SUITE_P(Themes, TooltipLook, ::testing::ValuesIn(test::contrastingThemes), test::caseName);

} // namespace
