// Hiding and showing panes, remembered stack ratios, device/service units and the clean-up that
// every stored pane tree goes through.

#include "LayoutTreeBuilder.h"

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test::tree;

namespace {

constexpr double kWide = 19.0 / 12.0;

double ratioAt(const LayoutNode &tree, int id)
{
    const LayoutNode node = at(tree, id);
    return split(node).ratio;
}

std::optional<double> previousAt(const LayoutNode &tree, int id)
{
    const LayoutNode node = at(tree, id);
    return split(node).previousRatio;
}

} // namespace

TEST(LayoutNodeNormalization, HiddenPanesStayOnlyInsideStacksAndUnits)
{
    const struct {
        const char *name;
        LayoutNode tree;
        const char *shape;
    } cases[] = {
        {"a lone minimized panel", agent(1, 100, true), "1"},
        {"side by side", h(1, agent(2, 100, true), agent(3, 101)), "H1(2,3)"},
        {"in a stack", v(1, agent(2, 100, true), agent(3, 101)), "V1(2m,3)"},
        {"collapsed root", v(1, agent(2, 100, true), agent(3, 101, true), {.collapsed = true}), "V1(2,3)"},
        {"collapsed side of a horizontal split",
         h(1,
           v(4, agent(2, 100, true), h(5, agent(3, 101, true), agent(6, 102), {.collapsed = true}),
             {.collapsed = true}),
           agent(7, 103)),
         "H1(V4(2,H5(3,6)),7)"},
        {"collapsed member of a stack stays as it is",
         v(1, h(4, agent(2, 100, true), agent(3, 101), {.collapsed = true}), agent(5, 102)), "V1(Hc4(2m,3),5)"},
        {"horizontal unit keeps a minimized side",
         h(1, h(30, device(10, 20), project(11, 20, true), {.ratio = 1.0, .unit = true}), agent(3, 100)),
         "H1(Hu30(10,11m),3)"},
        {"minimized side of a horizontal split inside a stack",
         v(1, h(4, agent(2, 100, true), agent(3, 101)), agent(5, 102)), "V1(H4(2,3),5)"},
        {"nested stacks: inner members may hide",
         h(1, agent(2, 100), v(4, agent(3, 101, true), v(5, agent(6, 102), agent(7, 103, true)))),
         "H1(2,V4(3m,V5(6,7m)))"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(shape(c.tree.normalizingMinimized(false)), c.shape) << c.name;
    }
    // Allowed at the top: a lone minimized panel or a collapsed root stays.
    EXPECT_EQ(shape(agent(1, 100, true).normalizingMinimized(true)), "1m");
    EXPECT_EQ(shape(v(1, agent(2, 100, true), agent(3, 101, true), {.collapsed = true}).normalizingMinimized(true)),
              "Vc1(2m,3m)");
}

TEST(LayoutNodeNormalization, EveryTopStackAndUnitKeepsAVisibleMember)
{
    const struct {
        const char *name;
        LayoutNode tree;
        const char *shape;
        int split;
        double ratio;
    } cases[] = {
        {"root stack, all minimized", v(1, agent(2, 100, true), agent(3, 101, true), {.ratio = 0.4}), "V1(2,3m)", 1,
         1.0},
        {"three members: the first comes back",
         v(1, agent(2, 100, true), v(4, agent(3, 101, true), browser(5, {200}, -1, true)), {.ratio = 0.4}),
         "V1(2,V4(3m,5m))", 1, 1.0},
        {"a collapsed first member opens whole",
         v(1, h(4, agent(2, 100, true), agent(3, 101, true), {.collapsed = true}), agent(5, 102, true)),
         "V1(H4(2,3),5m)", 1, 1.0},
        {"unit with both sides minimized: the device shows",
         h(1, v(30, device(10, 20, true), project(11, 20, true), {.ratio = 0.2, .unit = true}), agent(3, 100)),
         "H1(Vu30(10,11m),3)", 30, 1.0},
        {"stack beside a column", h(1, agent(2, 100), v(4, agent(3, 101, true), agent(5, 102, true), {.ratio = 0.3})),
         "H1(2,V4(3,5m))", 4, 1.0},
        {"a stack inside a unit's side may be all hidden",
         h(1, h(30, device(10, 20), v(4, agent(3, 101, true), agent(5, 102, true)), {.unit = true}), agent(6, 103)),
         "H1(Hu30(10,V4(3m,5m)),6)", 4, 0.5},
    };
    for (const auto &c : cases) {
        const LayoutNode result = c.tree.normalizingMinimized(false);
        EXPECT_EQ(shape(result), c.shape) << c.name;
        EXPECT_DOUBLE_EQ(ratioAt(result, c.split), c.ratio) << c.name;
    }
}

TEST(LayoutNodeNormalization, StaleUnitMarksAreCleared)
{
    const struct {
        const char *name;
        LayoutNode unit;
        bool keeps;
    } cases[] = {
        {"device over its service", v(30, device(10, 20), project(11, 20), {.ratio = 0.3, .unit = true}), true},
        {"service over its device", v(30, project(11, 20), device(10, 20), {.ratio = 0.3, .unit = true}), true},
        {"service pane replaced by an agent", v(30, device(10, 20), agent(11, 100), {.ratio = 0.3, .unit = true}),
         false},
        {"another service", v(30, device(10, 20), project(11, 21), {.ratio = 0.3, .unit = true}), false},
        {"device for no service", v(30, device(10, std::nullopt), project(11, 20), {.ratio = 0.3, .unit = true}),
         false},
        {"a split as a side", v(30, device(10, 20), v(4, project(11, 20), agent(3, 100)), {.ratio = 0.3, .unit = true}),
         false},
    };
    for (const auto &c : cases) {
        const LayoutNode tree = h(1, agent(2, 100), c.unit);
        const LayoutNode node = at(tree.clearingStaleUnits(), 30);
        EXPECT_EQ(split(node).isUnit, c.keeps) << c.name;
        EXPECT_EQ(split(node).ratio, 0.3) << c.name;
        EXPECT_EQ(split(node).axis, SplitAxis::vertical) << c.name;
    }
    // Through the whole clean-up: the split stays, as an ordinary split.
    const LayoutNode stale = h(1, agent(2, 100), v(30, device(10, 20), agent(11, 101), {.ratio = 0.3, .unit = true}));
    EXPECT_EQ(shape(stale.normalized()), "H1(2,V30(10,11))");
    EXPECT_EQ(ratioAt(stale.normalized(), 30), 0.3);
}

TEST(LayoutNodeNormalization, DevicePanesArePairedWithTheirServicePanes)
{
    // Columns: device 10 over agent 3, service 11 over agent 4.
    const LayoutNode tree = h(1, v(5, device(10, 20), agent(3, 100)), v(6, project(11, 20), agent(4, 101)));
    const LayoutNode result = tree.normalized();
    EXPECT_EQ(shape(result), "H1(V5(Vu?(10,11),3),4)");
    const auto devicePath = result.pathTo(uuid(10));
    ASSERT_TRUE(devicePath);
    const LayoutNode unit = devicePath->at(devicePath->size() - 2);
    EXPECT_DOUBLE_EQ(split(unit).ratio, 19.0 / 31.0);
    EXPECT_DOUBLE_EQ(ratioAt(result, 5), 31.0 / 43.0);
    EXPECT_EQ(ratioAt(result, 1), 0.5);
    // Stable: a second pass changes nothing.
    EXPECT_EQ(result.normalized(), result);

    const struct {
        const char *name;
        LayoutNode tree;
        const char *shape;
    } cases[] = {
        {"service pane beside the device", v(1, device(10, 20), project(11, 20)), "Vu?(10,11)"},
        {"service pane first in the same stack", v(1, project(11, 20), v(5, agent(3, 100), device(10, 20))),
         "V5(3,Vu?(10,11))"},
        {"second device for the same service stays alone", h(1, v(5, device(10, 20), device(12, 20)), project(11, 20)),
         "V5(Vu?(10,11),12)"},
        {"device already in a unit", h(1, v(30, device(10, 20), project(11, 20), {.unit = true}), project(12, 20)),
         "H1(Vu30(10,11),12)"},
        {"no pane of its service", h(1, device(10, 20), project(11, 21)), "H1(10,11)"},
        {"device for no service", h(1, device(10, std::nullopt), project(11, 20)), "H1(10,11)"},
        {"a minimized device is paired and stays minimized",
         h(1, v(5, agent(3, 100), device(10, 20, true)), project(11, 20)), "V5(3,Vu?(10m,11))"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(shape(c.tree.normalized()), c.shape) << c.name;
    }
}

TEST(LayoutNodeNormalization, StaleUnitIsRepairedWithAFreeServicePane)
{
    // The unit lost its service pane to an agent; the service still has a pane elsewhere.
    const LayoutNode tree =
        h(1, v(30, device(10, 20), agent(11, 100), {.unit = true}), v(5, project(12, 20), agent(4, 101)));
    const LayoutNode result = tree.normalized();
    EXPECT_EQ(shape(result), "H1(V30(Vu?(10,12),11),4)");
    EXPECT_DOUBLE_EQ(ratioAt(result, 30), 31.0 / 43.0);
}

TEST(LayoutNodeNormalization, MinimizingAndShowingAgainRestoresTheRatio)
{
    const LayoutNode tree = v(1, agent(2, 100), agent(3, 101), {.ratio = 0.7});
    const auto minimized = tree.minimizingNode(uuid(3));
    ASSERT_TRUE(minimized);
    EXPECT_EQ(shape(minimized), "V1(2,3m)");
    EXPECT_EQ(ratioAt(*minimized, 1), 1.0);
    EXPECT_EQ(previousAt(*minimized, 1), 0.7);

    // The only visible member cannot go.
    EXPECT_FALSE(minimized->minimizingNode(uuid(2)));
    EXPECT_FALSE(minimized->minimizingNode(uuid(3)));

    // Shown again: back to 0.7, nothing remembered.
    const LayoutNode shown = minimized->expandingAllAt(uuid(3)).restoringPreviousRatios(uuid(1));
    EXPECT_EQ(shape(shown), "V1(2,3)");
    EXPECT_EQ(ratioAt(shown, 1), 0.7);
    EXPECT_EQ(previousAt(shown, 1), std::nullopt);

    // Nothing remembered: proportioned by weight.
    const LayoutNode plain = v(1, agent(2, 100), browser(3, {200}), {.ratio = 0.9});
    EXPECT_DOUBLE_EQ(ratioAt(plain.restoringPreviousRatios(uuid(1)), 1), 12.0 / 31.0);
    // A remembered ratio that would squeeze a visible side to nothing is not used.
    const LayoutNode squeezed = v(1, agent(2, 100), agent(3, 101), {.ratio = 1.0, .previousRatio = 1.0});
    const LayoutNode restored = squeezed.restoringPreviousRatios(uuid(1));
    EXPECT_EQ(ratioAt(restored, 1), 0.5);
    EXPECT_EQ(previousAt(restored, 1), std::nullopt);
    EXPECT_EQ(squeezed.restoringPreviousRatios(uuid(99)), squeezed);
}

TEST(LayoutNodeNormalization, ThreeMemberStackRemembersEverySplit)
{
    // vertical(A, vertical(B, C)): hide C, then B; show both again.
    const LayoutNode tree = v(1, agent(2, 100), v(4, agent(3, 101), agent(5, 102), {.ratio = 0.4}), {.ratio = 0.2});
    const LayoutNode c = *tree.minimizingNode(uuid(5));
    EXPECT_EQ(previousAt(c, 1), 0.2);
    EXPECT_EQ(previousAt(c, 4), 0.4);
    EXPECT_DOUBLE_EQ(ratioAt(c, 4), 1.0);
    EXPECT_DOUBLE_EQ(ratioAt(c, 1), 0.5);

    const LayoutNode b = *c.minimizingNode(uuid(3));
    // The inner split has a hidden side, so nothing new is remembered there; the earlier ratios stay.
    EXPECT_EQ(previousAt(b, 1), 0.2);
    EXPECT_EQ(previousAt(b, 4), 0.4);
    EXPECT_DOUBLE_EQ(ratioAt(b, 1), 1.0);

    const LayoutNode shown = b.expandingAllAt(uuid(3)).expandingAllAt(uuid(5)).restoringPreviousRatios(uuid(1));
    EXPECT_EQ(ratioAt(shown, 1), 0.2);
    EXPECT_EQ(ratioAt(shown, 4), 0.4);
}

TEST(LayoutNodeNormalization, WhichNodesMayBeMinimized)
{
    const LayoutNode tree = v(1, h(4, agent(2, 100), agent(3, 101)),
                              v(5, agent(6, 102), h(30, device(10, 20), project(11, 20), {.unit = true})));
    const struct {
        int node;
        bool canMinimize;
    } cases[] = {
        {1, false},              // root
        {4, true},               // a member of the stack
        {2, false},              // side by side
        {6, true},   {30, true}, // a unit is one member
        {10, true},              // a side of an expanded unit
        {5, false},              // inner split of the stack, not a member
        {99, false},             // absent
    };
    for (const auto &c : cases) {
        EXPECT_EQ(tree.canMinimize(uuid(c.node)), c.canMinimize) << c.node;
    }
    // Already hidden, or the last visible one.
    const LayoutNode hidden = v(1, agent(2, 100, true), agent(3, 101));
    EXPECT_FALSE(hidden.canMinimize(uuid(2)));
    EXPECT_FALSE(hidden.canMinimize(uuid(3)));
    // Below a collapsed split nothing is a member.
    EXPECT_FALSE(v(1, agent(2, 100, true), agent(3, 101, true), {.collapsed = true}).canMinimize(uuid(2)));

    // A pane beside another hides with its block.
    EXPECT_EQ(tree.collapsibleAncestorSplitId(uuid(2)), uuid(4));
    const auto block = tree.minimizingNode(uuid(4));
    EXPECT_EQ(shape(block), "V1(Hc4(2m,3m),V5(6,Hu30(10,11)))");
    EXPECT_DOUBLE_EQ(ratioAt(*block, 1), 0.0);
    EXPECT_EQ(previousAt(*block, 1), 0.5);
    // The nearest block around a pane: for a pane of a unit, the unit.
    EXPECT_EQ(tree.collapsibleAncestorSplitId(uuid(10)), uuid(30));
    EXPECT_EQ(tree.collapsibleAncestorSplitId(uuid(6)), std::nullopt);
    // A lone horizontal root has no stack at all.
    EXPECT_EQ(h(1, agent(2, 100), agent(3, 101)).collapsibleAncestorSplitId(uuid(2)), std::nullopt);
}

TEST(LayoutNodeNormalization, StackChainRunsDeepestFirstUpToACollapsedSplit)
{
    const LayoutNode tree = v(1, h(4, agent(2, 100), v(5, agent(3, 101), agent(6, 102))), agent(7, 103));
    const auto chain = tree.stackChain(uuid(3));
    ASSERT_EQ(chain.size(), 2);
    EXPECT_EQ(chain[0].first.id(), uuid(3));
    EXPECT_EQ(chain[0].second, uuid(5));
    EXPECT_EQ(chain[1].first.id(), uuid(4));
    EXPECT_EQ(chain[1].second, uuid(1));
    EXPECT_TRUE(tree.stackChain(uuid(99)).isEmpty());
    EXPECT_TRUE(tree.stackChain(uuid(1)).isEmpty());

    // A collapsed split on the way: the chain starts at it.
    const LayoutNode collapsed = tree.hidingNode(uuid(4));
    const auto cut = collapsed.stackChain(uuid(3));
    ASSERT_EQ(cut.size(), 1);
    EXPECT_EQ(cut[0].first.id(), uuid(4));
    EXPECT_EQ(cut[0].second, uuid(1));
}

TEST(LayoutNodeNormalization, CollapsingTheOthers)
{
    const LayoutNode tree = v(1, agent(2, 100), v(4, agent(3, 101, true), browser(5, {200})), {.ratio = 0.3});
    const auto result = tree.collapsingOthers(uuid(3));
    ASSERT_TRUE(result);
    EXPECT_EQ(shape(result), "V1(2m,V4(3,5m))");
    EXPECT_DOUBLE_EQ(ratioAt(*result, 1), 0.0);
    EXPECT_DOUBLE_EQ(ratioAt(*result, 4), 1.0);
    EXPECT_EQ(previousAt(*result, 1), 0.3); // the inner split had a hidden side: nothing remembered
    EXPECT_EQ(previousAt(*result, 4), std::nullopt);

    EXPECT_FALSE(agent(2, 100).collapsingOthers(uuid(2)));
    EXPECT_FALSE(h(1, agent(2, 100), agent(3, 101)).collapsingOthers(uuid(2)));
    EXPECT_FALSE(tree.collapsingOthers(uuid(99)));
}

TEST(LayoutNodeNormalization, HidingAndExpanding)
{
    const LayoutNode tree =
        v(1, agent(2, 100), h(4, agent(3, 101), v(5, agent(6, 102, true), agent(7, 103), {.collapsed = true})));
    EXPECT_EQ(shape(tree.hidingNode(uuid(4))), "V1(2,Hc4(3m,Vc5(6m,7m)))");
    EXPECT_EQ(shape(tree.hidingNode(uuid(2))), "V1(2m,H4(3,Vc5(6m,7)))");
    // Already hidden: hidingNode still minimizes below, the other leaves it as it is.
    EXPECT_EQ(shape(tree.hidingNode(uuid(5))), "V1(2,H4(3,Vc5(6m,7m)))");
    EXPECT_EQ(shape(tree.hidingNodeIfVisible(uuid(5))), "V1(2,H4(3,Vc5(6m,7)))");
    EXPECT_EQ(shape(tree.hidingNodeIfVisible(uuid(4))), "V1(2,Hc4(3m,Vc5(6m,7m)))");

    EXPECT_EQ(shape(tree.hidingNode(uuid(1)).expandingAll()), "V1(2,H4(3,V5(6,7)))");
    EXPECT_EQ(shape(tree.expandingAllAt(uuid(5))), "V1(2,H4(3,V5(6,7)))");
    EXPECT_EQ(shape(tree.expandingIfHidden(uuid(5))), "V1(2,H4(3,V5(6,7)))");
    EXPECT_EQ(shape(tree.hidingNode(uuid(3)).expandingIfHidden(uuid(4))), "V1(2,H4(3m,Vc5(6m,7)))");
    EXPECT_EQ(shape(tree.settingAllMinimized(true)), "V1(2m,H4(3m,Vc5(6m,7m)))");
    EXPECT_EQ(shape(tree.settingAllMinimized(false)), "V1(2,H4(3,Vc5(6,7)))");
    EXPECT_EQ(shape(tree.minimizingPanelsWithContents({agentContent(101), agentContent(103), agentContent(999)})),
              "V1(2,H4(3m,Vc5(6m,7m)))");
}

TEST(LayoutNodeNormalization, RestoringByWeight)
{
    const struct {
        const char *name;
        LayoutNode tree;
        int node;
        QList<std::pair<int, double>> ratios;
    } cases[] = {
        {"stack, children first",
         v(1, agent(2, 100), v(4, agent(3, 101), browser(5, {200})), {.ratio = 0.9}),
         1,
         {{4, 12.0 / 31.0}, {1, 12.0 / 43.0}}},
        {"a stack member that is a horizontal split weighs its larger side",
         v(1, h(4, agent(2, 100), browser(3, {200}), {.ratio = 0.9}), agent(5, 101)),
         1,
         {{1, kWide / (kWide + 1)}, {4, 0.9}}},
        {"unit with both sides showing",
         v(30, device(10, 20), project(11, 20), {.ratio = 0.9, .unit = true}),
         30,
         {{30, 19.0 / 31.0}}},
        {"horizontal unit", h(30, device(10, 20), project(11, 20), {.ratio = 0.9, .unit = true}), 30, {{30, 0.5}}},
        {"unit with a hidden service pane",
         v(30, device(10, 20), project(11, 20, true), {.ratio = 0.3, .unit = true}),
         30,
         {{30, 1.0}}},
        {"all hidden: the ratio stays", v(1, agent(2, 100, true), agent(3, 101, true), {.ratio = 0.3}), 1, {{1, 0.3}}},
        {"horizontal split: unchanged", h(1, agent(2, 100), browser(3, {200}), {.ratio = 0.9}), 1, {{1, 0.9}}},
        {"collapsed split: unchanged",
         v(1, agent(2, 100), agent(3, 101), {.ratio = 0.9, .collapsed = true}),
         1,
         {{1, 0.9}}},
        {"inner split of a stack names only its own part",
         v(1, agent(2, 100), v(4, agent(3, 101), browser(5, {200})), {.ratio = 0.9}),
         4,
         {{4, 12.0 / 31.0}, {1, 0.9}}},
    };
    for (const auto &c : cases) {
        const LayoutNode result = c.tree.restoringNode(uuid(c.node));
        for (const auto &[id, ratio] : c.ratios) {
            EXPECT_DOUBLE_EQ(ratioAt(result, id), ratio) << c.name << " split " << id;
        }
    }

    // Remembering never overwrites, and skips splits with a hidden side.
    const LayoutNode remembered = v(1, agent(2, 100), v(4, agent(3, 101, true), agent(5, 102), {.ratio = 0.4}),
                                    {.ratio = 0.2, .previousRatio = 0.6})
                                      .rememberingRatios(uuid(1));
    EXPECT_EQ(previousAt(remembered, 1), 0.6);
    EXPECT_EQ(previousAt(remembered, 4), std::nullopt);
}

TEST(LayoutNodeNormalization, CarryingMinimizedPanesIntoANewTree)
{
    const LayoutNode old = v(1, agent(2, 100, true), agent(3, 101));

    const LayoutNode stacked = v(5, agent(6, 101), agent(7, 100), {.ratio = 0.5});
    const LayoutNode carried = stacked.carryingMinimizedPanes(old);
    EXPECT_EQ(shape(carried), "V5(6,7m)");
    EXPECT_EQ(ratioAt(carried, 5), 1.0);

    EXPECT_EQ(shape(agent(7, 100).carryingMinimizedPanes(old)), "7");
    // Side by side it cannot hide.
    EXPECT_EQ(shape(h(5, agent(6, 101), agent(7, 100)).carryingMinimizedPanes(old)), "H5(6,7)");
    // Nothing minimized in the old tree: the new one as it is.
    const LayoutNode visible = v(1, agent(2, 100), agent(3, 101));
    EXPECT_EQ(stacked.carryingMinimizedPanes(visible), stacked);
    // Both panes were minimized: the first comes back so the stack shows something.
    const LayoutNode allHidden = v(1, agent(2, 100, true), agent(3, 101, true));
    EXPECT_EQ(shape(stacked.carryingMinimizedPanes(allHidden)), "V5(6,7m)");
}
