/*
 * Checks the split ratios used when a pane is placed beside existing ones. A table runs
 * browserColumnRatio over widths and browser shares and holds each result to the split limits. A
 * separate test adds a column to a small layout tree and reads the ratios back from the nested
 * splits.
 */
#include "agents/AgentPanePlacement.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

// A width or share of 0 gives the fixed ratio 0.75, not one worked out from the width.
struct RatioCase {
    const char *name;
    double width;
    double share;
    double ratio;
};

class BrowserColumnRatioTest : public testing::TestWithParam<RatioCase> {};

TEST_P(BrowserColumnRatioTest, StaysWithinTheSplitLimits)
{
    const double ratio = AgentPanePlacement::browserColumnRatio(GetParam().width, GetParam().share);
    EXPECT_NEAR(ratio, GetParam().ratio, 1e-9);
    EXPECT_GE(ratio, AgentPanePlacement::kMinimumSplitRatio);
    EXPECT_LE(ratio, AgentPanePlacement::kMaximumSplitRatio);
}

const RatioCase kRatios[] = {
    // 2000 wide, browser the whole view: 560 spared.
    {"wideWindow", 2000, 1.0, 1.0 - 560.0 / 2000.0},
    // 1000 wide: 1000 - 640 = 360 is more than a quarter and 270.
    {"mediumWindow", 1000, 1.0, 1.0 - 360.0 / 1000.0},
    // 800 wide: 160 spared, raised to 270.
    {"smallWindow", 800, 1.0, 1.0 - 270.0 / 800.0},
    // Narrower than the column's minimum: the share would be negative.
    {"narrowerThanTheColumn", 200, 1.0, AgentPanePlacement::kMinimumSplitRatio},
    {"barelyWiderThanTheColumn", 280, 0.5, AgentPanePlacement::kMinimumSplitRatio},
    {"unknownWidth", 0, 1.0, 0.75},
    {"noBrowserShare", 1000, 0, 0.75},
};

INSTANTIATE_TEST_SUITE_P(Widths, BrowserColumnRatioTest, testing::ValuesIn(kRatios), bramblet::test::caseName);

TEST(AgentPanePlacement, WithoutBrowsersEveryColumnGetsAnEqualShare)
{
    // Starts at an uneven 0.7, so the equal shares below can only come from addingColumn.
    const LayoutNode two =
        LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal, 0.7,
                          LayoutNode::panel(QUuid::createUuid(), PanelContent::project(QUuid::createUuid())),
                          LayoutNode::panel(QUuid::createUuid(), PanelContent::project(QUuid::createUuid())));
    const LayoutNode::PanelNode pane{
        QUuid::createUuid(), PanelContent::Agent{QUuid::createUuid(), std::nullopt, AgentType::claude()}, false};
    const LayoutNode three = AgentPanePlacement::addingColumn(two, pane, 300);
    ASSERT_TRUE(three.asSplit());
    // The old pair becomes the first side of a new outer split and gets 2/3. Its own ratio is
    // reset to 0.5, so each old column has 2/3 * 1/2 = 1/3, the same as the new one.
    EXPECT_NEAR(three.asSplit()->ratio, 2.0 / 3.0, 1e-9);
    EXPECT_NEAR(three.asSplit()->first.node().asSplit()->ratio, 0.5, 1e-9);
    EXPECT_EQ(three.panelCount(), 3);
}

} // namespace
