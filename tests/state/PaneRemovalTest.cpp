// Taking one pane out of a view: what takes its space, which hidden member of its group shows
// again, the least share of a browser pane, and full screen; against a real profile folder.

#include "PaneOpsFixture.h"
#include "state/SelectionStore.h"

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;
using namespace bramblet::test::tree;

namespace {

// One pane taken out of one tree. `removed` and the numbers inside `expected` are pane numbers.
struct RemovalCase {
    // Also becomes the end of the test's name through the lambda at the bottom of the suite, so it
    // must be unique and hold no spaces or punctuation.
    const char *name;
    LayoutNode root;
    int removed;
    std::string expected;
    // Left empty when the result is a single pane, which has no root split to ask.
    std::optional<double> rootRatio; // the ratio of the resulting root split, when it matters
};

class RemovePanel : public ::testing::TestWithParam<RemovalCase> {};

} // namespace

TEST_P(RemovePanel, LeavesTheExpectedTreeSaved)
{
    const RemovalCase &c = GetParam();
    PaneWorld f;
    const Workspace w = f.addWorkspace("W", {90, 91, 92});
    const Layout view = f.addView(w.id, c.root, "Kept name");
    f.state->removePanel(view.id, uuid(c.removed));
    const Layout now = f.view(view.id);
    EXPECT_EQ(shape(now.root), c.expected);
    // The same shape must come from the folder, which shows that the removal was saved and not
    // just made in memory.
    EXPECT_EQ(f.storedShape(view.id), c.expected);
    EXPECT_EQ(now.name, "Kept name");
    if (c.rootRatio) {
        EXPECT_NEAR(split(now.root).ratio, *c.rootRatio, 1e-9);
    }
    EXPECT_TRUE(f.h.telemetry->events.filter("panel_").isEmpty()) << "the callers record analytics";
}

// In the shapes the letter is the split's direction, the number its id, and "m" marks a minimized
// pane. In the first hidden case pane 2 shows again and pane 3 stays hidden, so the first side
// gets the whole ratio, 1.0. Two shown panes in a stack share evenly, 0.2 becoming 0.5, while side
// by side 0.2 stays. A browser left alone on one side gets at least 0.3: a ratio of 0.85 leaves
// the second side 0.15, so it drops to 0.7, and 0.2 for the first side rises to 0.3.
INSTANTIATE_TEST_SUITE_P(
    Trees, RemovePanel,
    ::testing::Values(
        RemovalCase{"SideBySideOtherTakesTheRoot", h(10, project(1, 90), project(2, 91)), 1, "2", std::nullopt},
        RemovalCase{"AllOthersHiddenNoneBeforeShowsTheNextAfter",
                    v(10, project(1, 90), v(11, project(2, 91, true), project(3, 92, true))), 1, "V11(2,3m)", 1.0},
        RemovalCase{"AllOthersHiddenShowsTheNearestBefore",
                    v(10, project(1, 90, true), v(11, project(2, 91), project(3, 92, true))), 2, "V10(1,3m)", 1.0},
        RemovalCase{"AnotherShownMemberOnlyRedividesBySpace",
                    v(10, project(1, 90), v(11, project(2, 91), project(3, 92), {.ratio = 0.3}), {.ratio = 0.2}), 1,
                    "V11(2,3)", 0.5},
        RemovalCase{
            "UnitPartnerJoinsTheStackWhichIsRedivided",
            v(10, project(1, 91), v(11, device(2, 90), project(3, 90), {.ratio = 0.6, .unit = true}), {.ratio = 0.2}),
            2, "V10(1,3)", 0.5},
        RemovalCase{"UnitPartnerSideBySideKeepsRatios",
                    h(10, project(1, 91), v(11, device(2, 90), project(3, 90), {.unit = true}), {.ratio = 0.2}), 2,
                    "H10(1,3)", 0.2},
        RemovalCase{"BrowserOnTheSecondSideGetsAtLeastThirty",
                    h(10, project(1, 90), v(11, browser(2, {70}), project(3, 91)), {.ratio = 0.85}), 3, "H10(1,2)",
                    0.7},
        RemovalCase{"BrowserOnTheFirstSideGetsAtLeastThirty",
                    h(10, v(11, browser(1, {70}), project(2, 91)), project(3, 92), {.ratio = 0.2}), 2, "H10(1,3)", 0.3},
        RemovalCase{"BrowsersOnBothSidesKeepTheRatio",
                    h(10, browser(1, {70}), v(11, browser(2, {71}), project(3, 91)), {.ratio = 0.2}), 3, "H10(1,2)",
                    0.2},
        RemovalCase{"MissingPaneStillSavesUnchanged", h(10, project(1, 90), project(2, 91)), 99, "H10(1,2)", 0.5}),
    [](const auto &info) { return std::string(info.param.name); });

// The view outlives its last pane. The replacement has a new pane id and a service id that no
// workspace has, which is what marks it as empty.
TEST(RemovePanel, TheOnlyPaneLeavesOneNewEmptyPane)
{
    PaneWorld f;
    const Workspace w = f.addWorkspace("W", {90});
    const Layout view = f.addView(w.id, project(1, 90), "Solo");
    f.state->removePanel(view.id, uuid(1));
    const Layout now = f.view(view.id);
    const auto *panel = now.root.asPanel();
    // An assertion that stops the test, because the lines below dereference the pointer. It points
    // into `now`, which has to stay alive as long.
    ASSERT_NE(panel, nullptr);
    EXPECT_NE(panel->id, uuid(1));
    EXPECT_FALSE(panel->isMinimized);
    ASSERT_NE(panel->content.asProject(), nullptr);
    // Service 90 still exists in the workspace, but the new pane must not show it again.
    EXPECT_NE(panel->content.asProject()->id, uuid(90));
    EXPECT_TRUE(f.state->isOrphanedServicePanel(now.root));
    EXPECT_EQ(now.name, "Solo");
    EXPECT_TRUE(f.storedLayout(view.id));
}

TEST(RemovePanel, EndsFullScreenOnlyForThatPane)
{
    PaneWorld f;
    const Workspace w = f.addWorkspace("W", {90, 91, 92});
    const Layout view = f.addView(w.id, h(10, project(1, 90), h(11, project(2, 91), project(3, 92))));
    // Pane 2 fills the screen while pane 1 is removed, so full screen has to survive the first
    // call and end with the second.
    f.state->setFullscreenPanelId(uuid(2));
    f.state->removePanel(view.id, uuid(1));
    EXPECT_EQ(f.state->fullscreenPanelId(), uuid(2));
    // Also when the view passed names no view.
    f.state->removePanel(QUuid::createUuid(), uuid(2));
    EXPECT_FALSE(f.state->fullscreenPanelId());
    // Split 11 became the root when pane 1 left. Pane 2 is still in the tree: the second call
    // ended its full screen without removing it.
    EXPECT_EQ(f.shapeOf(view.id), "H11(2,3)") << "no view, nothing else changes";
}

TEST(BrowserFullScreen, TogglesTheFocusedOrFirstActiveBrowserPane)
{
    // `after` is the pane expected in full screen once toggled, and `focusedTab` is a tab number,
    // not a pane number.
    struct Case {
        const char *name;
        std::optional<int> fullscreen;
        std::optional<int> focusedTab;
        bool selected;
        bool result;
        std::optional<int> after;
    };
    // Tab 72 is not the active tab of pane 3 but still leads to it. Tab 79 is in no pane of the
    // view, so the search falls back to the first browser pane, number 2, as it does with no
    // focused tab. Leaving full screen counts as handled and returns true even though nothing is
    // entered.
    const QList<Case> cases{
        {"full screen elsewhere is only left", 99, 71, true, true, std::nullopt},
        {"focused tab's pane, any of its tabs", std::nullopt, 72, true, true, 3},
        {"focused tab of another view falls to active tabs", std::nullopt, 79, true, true, 2},
        {"no focused tab: first active tab", std::nullopt, std::nullopt, true, true, 2},
        {"no view selected", std::nullopt, 71, false, false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new world per row, so full screen and focus from one row cannot reach the next.
        PaneWorld f;
        const Workspace w = f.addWorkspace("W", {90});
        const Layout view = f.addView(w.id, h(10, project(1, 90), h(11, browser(2, {70}), browser(3, {71, 72}, 71))));
        f.state->selectionStore().setSelectedWorkspaceId(w.id);
        StateHarness::settle();
        // Passing no value clears the selection, which covers the row without a selected view.
        f.state->selectionStore().setSelectedLayoutId(c.selected ? std::optional(view.id) : std::nullopt);
        if (c.fullscreen) {
            f.state->setFullscreenPanelId(uuid(*c.fullscreen));
        }
        if (c.focusedTab) {
            f.state->setActiveBrowserSessionId(uuid(*c.focusedTab));
        }
        EXPECT_EQ(f.state->toggleActiveBrowserFullscreen(), c.result);
        EXPECT_EQ(f.state->fullscreenPanelId(), c.after ? std::optional(uuid(*c.after)) : std::nullopt);
    }
}

// The view is selected here, so the false result comes from the lack of a browser pane and not
// from a missing selection.
TEST(BrowserFullScreen, AViewWithoutBrowsersChangesNothing)
{
    PaneWorld f;
    const Workspace w = f.addWorkspace("W", {90});
    const Layout view = f.addView(w.id, project(1, 90));
    f.show(w.id, view.id);
    EXPECT_FALSE(f.state->toggleActiveBrowserFullscreen());
    EXPECT_FALSE(f.state->fullscreenPanelId());
}
