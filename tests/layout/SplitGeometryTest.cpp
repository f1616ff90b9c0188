// The split view's arithmetic: side lengths, drag limits and steps, drop zones and what the
// drop-zone overlay draws.

#include "layout/SplitGeometry.h"
#include "layout/DropZoneOverlay.h"

#include <gtest/gtest.h>

namespace bramblet {
namespace {

using split::DragState;

// Checks the split view's calculations on hand-built layout nodes, without a window or application
// state. Small builders make service and browser panels, whose different minimum heights let the
// tests tell which side set a limit. Side lengths and drop zones run as tables of named cases.
// Divider drags are chained by passing the DragState from one step into the next, and the overlay
// tests compare the rectangles it would draw with exact numbers.
LayoutNode service(bool minimized = false)
{
    return LayoutNode::panel(QUuid::createUuid(), PanelContent::project(QUuid::createUuid()), minimized);
}

// The one tab is also the selected one. In a stack this panel needs at least 190 pixels, against
// 120 for a service.
LayoutNode browser()
{
    const QUuid tab = QUuid::createUuid();
    return LayoutNode::panel(QUuid::createUuid(), BrowserTabsState{{tab}, tab});
}

// Returns a copy, taken while the temporary node still exists; a reference into that node would
// dangle.
LayoutNode::SplitNode splitOf(SplitAxis axis, double ratio, LayoutNode a, LayoutNode b)
{
    return *LayoutNode::split(QUuid::createUuid(), axis, ratio, std::move(a), std::move(b)).asSplit();
}

// The total includes the one-pixel divider, so when it is positive the two sides add up to the
// total minus 1.
struct SizeCase {
    const char *name;
    LayoutNode::SplitNode split;
    double total;
    double first;
    double second;
};

class SideLengths : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SideLengths, FollowRatioAndMinimums)
{
    const SizeCase &c = GetParam();
    const auto [first, second] = split::paneSizes(c.split, c.split.isStacked(), c.total);
    EXPECT_DOUBLE_EQ(first, c.first);
    EXPECT_DOUBLE_EQ(second, c.second);
}

// A total of 1000 leaves 999 to share, 499.5 each. With 400 and a minimized lower side, 36 go to
// the header and 363 remain; if both sides are minimized the ratio 0.9 is ignored and 199 is
// halved. Ratio 0.1 of 399 would give the browser 39.9, so it is raised to 190. In 211 the
// minimums 190 and 120 do not fit, so the 210 pixels are shared 190 to 120, about 128.7 and 81.3.
INSTANTIATE_TEST_SUITE_P(
    Splits, SideLengths,
    ::testing::Values(
        SizeCase{"sideBySideHalf", splitOf(SplitAxis::horizontal, 0.5, service(), service()), 1000, 499.5, 499.5},
        SizeCase{"notFiniteRatioIsHalf", splitOf(SplitAxis::horizontal, std::nan(""), service(), service()), 101, 50,
                 50},
        SizeCase{"negativeTotal", splitOf(SplitAxis::horizontal, 0.5, service(), service()), -3, 0, 0},
        // Whatever the stored ratio, a minimized lower side is exactly one header tall.
        SizeCase{"stackLowerMinimized", splitOf(SplitAxis::vertical, 0.2, service(), service(true)), 400, 363, 36},
        SizeCase{"stackBothMinimized", splitOf(SplitAxis::vertical, 0.9, service(true), service(true)), 200, 99.5,
                 99.5},
        SizeCase{"stackRaisedToMinimum", splitOf(SplitAxis::vertical, 0.1, browser(), service()), 400, 190, 209},
        SizeCase{"stackMinimumsDoNotFit", splitOf(SplitAxis::vertical, 0.5, browser(), service()), 211,
                 210.0 * 190 / 310, 210 - 210.0 * 190 / 310}),
    [](const auto &info) { return std::string(info.param.name); });

// Each side keeps at least 270 of the 999 usable pixels, so the ratio stays between about 0.27 and
// 0.73 even for steps of 2000.
TEST(DividerDrag, SideBySideStopsAtTheMinimumWidths)
{
    const auto s = splitOf(SplitAxis::horizontal, 0.5, service(), service());
    DragState left = split::dragStep(s, false, 1000, -2000, {});
    EXPECT_DOUBLE_EQ(*left.localRatio, 270.0 / 999);
    // A single panel is never collapsed, however far the step goes.
    EXPECT_FALSE(left.pendingCollapse);
    DragState right = split::dragStep(s, false, 1000, 2000, {});
    EXPECT_DOUBLE_EQ(*right.localRatio, 1 - 270.0 / 999);
}

// Two minimum widths need 540 pixels beside the divider. A total of 500 leaves 499 and the step
// yields an empty state; 542 leaves 541, just enough to move.
TEST(DividerDrag, NarrowSideBySideIgnoresEveryStep)
{
    const auto s = splitOf(SplitAxis::horizontal, 0.5, service(), service());
    EXPECT_EQ(split::dragStep(s, false, 500, 40, {}), DragState{});
    EXPECT_EQ(split::dragStep(s, false, 542, 40, {}).localRatio.has_value(), true);
}

// The limits differ per side: the browser above keeps 190 of 399 and the service below keeps 120,
// giving ratios of about 0.476 and 0.699.
TEST(DividerDrag, StackedLimitsComeFromMinimumHeights)
{
    const auto s = splitOf(SplitAxis::vertical, 0.5, browser(), service());
    EXPECT_DOUBLE_EQ(*split::dragStep(s, true, 400, -1000, {}).localRatio, 190.0 / 399);
    EXPECT_DOUBLE_EQ(*split::dragStep(s, true, 400, 1000, {}).localRatio, 1 - 120.0 / 399);
}

TEST(DividerDrag, OnlyAFastOvershootTowardAGroupArmsACollapse)
{
    const auto group = LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal, 0.5, service(), service());
    const auto s = splitOf(SplitAxis::horizontal, 0.5, service(), group);
    // Slowly to the limit: every step stays within 1 % past it.
    DragState slow;
    // Five pixels are about 0.5 % of 999. The limit is 229.5 pixels away, so most of the 200 steps
    // push against it; the overshoot must not add up from step to step, or the collapse would arm
    // here.
    for (int i = 0; i < 200; ++i)
        slow = split::dragStep(s, false, 1000, 5, slow);
    EXPECT_DOUBLE_EQ(*slow.localRatio, 1 - 270.0 / 999);
    EXPECT_FALSE(slow.pendingCollapse);
    // One step of more than 1 % past the limit arms the collapse of the group...
    DragState fast = split::dragStep(s, false, 1000, 40, slow);
    // Forty pixels are about 4 % in one step, and the group is the second side.
    EXPECT_EQ(fast.pendingCollapse, CollapseTarget::second);
    // ...and a later step back inside disarms it.
    EXPECT_FALSE(split::dragStep(s, false, 1000, -5, fast).pendingCollapse);
}

struct ZoneCase {
    const char *name;
    QPointF point;
    QSizeF size;
    DropZone zone;
};

class DropZones : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(DropZones, PickTheZoneUnderThePoint)
{
    EXPECT_EQ(split::dropZoneForLocation(GetParam().point, GetParam().size, 0.25), GetParam().zone);
}

// With an edge of 0.25, a 300 by 200 pane has bands 50 high and 75 wide. Top and bottom win over
// the sides, so (10, 10) is top and (280, 190) is bottom. At height 60 the side bands are gone and
// the bands are 15 high, which makes y 30 the center even at x 10; at height 64 the sides are
// back.
INSTANTIATE_TEST_SUITE_P(Points, DropZones,
                         ::testing::Values(ZoneCase{"topBand", {150, 40}, {300, 200}, DropZone::top},
                                           ZoneCase{"boundaryBelongsInside", {150, 50}, {300, 200}, DropZone::center},
                                           ZoneCase{"leftBand", {20, 100}, {300, 200}, DropZone::left},
                                           ZoneCase{"rightBand", {280, 100}, {300, 200}, DropZone::right},
                                           ZoneCase{"bottomBand", {280, 190}, {300, 200}, DropZone::bottom},
                                           ZoneCase{"cornerIsTop", {10, 10}, {300, 200}, DropZone::top},
                                           ZoneCase{"shortPaneHasNoSides", {10, 30}, {300, 60}, DropZone::center},
                                           ZoneCase{"shortPaneTop", {10, 10}, {300, 60}, DropZone::top},
                                           ZoneCase{"shortPaneBottom", {10, 50}, {300, 60}, DropZone::bottom},
                                           ZoneCase{"sixtyFourHasSides", {10, 32}, {300, 64}, DropZone::left}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DropZoneOverlayShapes, FullFormTintsTheZoneAndDrawsTheBarOnItsInnerBorder)
{
    const auto left = DropZoneOverlay::shapes({300, 200}, DropZone::left, 0.25);
    // The side tint leaves out the top and bottom bands, so it spans y 50 to 150.
    EXPECT_EQ(left.tint, QRectF(0, 50, 75, 100));
    EXPECT_DOUBLE_EQ(left.tintOpacity, 0.3);
    // Three pixels wide and centred on the zone's border at x 75, hence 73.5, with 8 pixels left
    // free at both ends.
    EXPECT_EQ(left.bar, QRectF(73.5, 8, 3, 184));

    const auto centre = DropZoneOverlay::shapes({300, 200}, DropZone::center, 0.25);
    EXPECT_EQ(centre.tint, QRectF(75, 50, 150, 100));
    EXPECT_FALSE(centre.bar);

    const auto none = DropZoneOverlay::shapes({300, 200}, std::nullopt, 0.25);
    EXPECT_FALSE(none.tint);
    EXPECT_FALSE(none.bar);
}

// At height 40 the tint covers the pane for an edge zone as well, so opacity and bar tell the
// zones apart: top is fainter at 0.15 with a bar along the pane's edge, center has 0.3 and no bar.
TEST(DropZoneOverlayShapes, CompactFormTintsTheWholePane)
{
    const auto top = DropZoneOverlay::shapes({300, 40}, DropZone::top, 0.25);
    EXPECT_EQ(top.tint, QRectF(0, 0, 300, 40));
    EXPECT_DOUBLE_EQ(top.tintOpacity, 0.15);
    EXPECT_EQ(top.bar, QRectF(8, 0, 284, 3));
    const auto centre = DropZoneOverlay::shapes({300, 40}, DropZone::center, 0.25);
    EXPECT_DOUBLE_EQ(centre.tintOpacity, 0.3);
    EXPECT_FALSE(centre.bar);
}

} // namespace
} // namespace bramblet
