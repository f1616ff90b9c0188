// Minimizing and soloing panes in their group, through the Minimize control's rules, against a
// real profile folder.

#include "PaneOpsFixture.h"

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;
using namespace bramblet::test::tree;

namespace {

// Two nested vertical splits that behave as one group of three members. In the shape strings below
// it reads V10(1,V11(2,3)), where an m after a pane marks it minimized and a c after the axis
// letter marks a collapsed split.
LayoutNode stackOfThree()
{
    return v(10, project(1, 90), v(11, project(2, 91), project(3, 92)));
}

// `panes` and `enabled` run in parallel and must have the same length, as the test reads both with
// one index.
struct MinimizableCase {
    const char *name;
    LayoutNode root;
    QList<int> panes;
    QList<bool> enabled;
};

class MinimizeControl : public ::testing::TestWithParam<MinimizableCase> {};

} // namespace

TEST_P(MinimizeControl, IsEnabledExactlyWhenItsActionDoesSomething)
{
    const MinimizableCase &c = GetParam();
    for (qsizetype i = 0; i < c.panes.size(); ++i) {
        SCOPED_TRACE(c.panes[i]);
        // A new world for each pane, since the toggle changes the tree and would alter the answer
        // for the next pane.
        PaneWorld f;
        const Workspace w = f.addWorkspace("W", {90, 91, 92});
        const Layout view = f.addView(w.id, c.root);
        const std::string before = f.shapeOf(view.id);
        EXPECT_EQ(f.state->isPanelMinimizable(view.id, uuid(c.panes[i])), c.enabled[i]);
        f.state->toggleMinimizePanel(view.id, uuid(c.panes[i]));
        // Ties the control to its effect: where it is enabled the toggle must change the tree, and
        // where it is disabled the toggle must leave it as it was.
        EXPECT_EQ(f.shapeOf(view.id) != before, c.enabled[i]);
    }
}

// Only members of a vertical stack can fold, and the last one shown cannot, while folded ones can
// always come back. That is why pane 1 is enabled in LastShownMember and pane 3 is not. A
// side-by-side pair inside a stack counts as one member, so either of its panes answers for both.
INSTANTIATE_TEST_SUITE_P(
    Trees, MinimizeControl,
    ::testing::Values(
        MinimizableCase{"SinglePane", project(1, 90), {1}, {false}},
        MinimizableCase{"SideBySide", h(10, project(1, 90), project(2, 91)), {1, 2}, {false, false}},
        MinimizableCase{"StackOfThree", stackOfThree(), {1, 2, 3}, {true, true, true}},
        MinimizableCase{"LastShownMember",
                        v(10, project(1, 90, true), v(11, project(2, 91, true), project(3, 92))),
                        {1, 3},
                        {true, false}},
        MinimizableCase{
            "PairInAStack", v(10, project(1, 90), h(11, project(2, 91), project(3, 92))), {2, 3}, {true, true}},
        MinimizableCase{"InsideACollapsedSplit",
                        v(10, project(1, 90), h(11, project(2, 91, true), project(3, 92, true), {.collapsed = true})),
                        {2},
                        {true}},
        MinimizableCase{"UnknownPane", stackOfThree(), {99}, {false}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Minimize, StackOfThreeFoldsTwoThenRefusesTheLastAndShowsAgain)
{
    PaneWorld f;
    const Workspace w = f.addWorkspace("W", {90, 91, 92});
    const Layout view = f.addView(w.id, stackOfThree());
    f.state->toggleMinimizePanel(view.id, uuid(1));
    f.state->toggleMinimizePanel(view.id, uuid(2));
    EXPECT_EQ(f.shapeOf(view.id), "V10(1m,V11(2m,3))");
    EXPECT_FALSE(f.state->isPanelMinimizable(view.id, uuid(3)));
    // Panes 1 and 2 are folded, so folding 3 would leave the stack with nothing shown. The call is
    // refused even though it bypasses the disabled control.
    f.state->toggleMinimizePanel(view.id, uuid(3));
    EXPECT_EQ(f.shapeOf(view.id), "V10(1m,V11(2m,3))");
    f.state->toggleMinimizePanel(view.id, uuid(2));
    EXPECT_EQ(f.shapeOf(view.id), "V10(1m,V11(2,3))");
    EXPECT_EQ(f.storedShape(view.id), "V10(1m,V11(2,3))");
    // Four toggles but three events, because the refused one reports nothing.
    EXPECT_EQ(f.h.telemetry->events.filter("panel_"),
              (QStringList{"panel_minimize_toggled minimized=true", "panel_minimize_toggled minimized=true",
                           "panel_minimize_toggled minimized=false"}));
    EXPECT_TRUE(f.state->settings().guide.completedTasks.contains(GuideTask::collapsePane));
}

TEST(Minimize, EitherPaneOfAPairFoldsThePairAsOneMemberQuietly)
{
    PaneWorld f;
    const Workspace w = f.addWorkspace("W", {90, 91, 92});
    const Layout view = f.addView(w.id, v(10, project(1, 90), h(11, project(2, 91), project(3, 92))));
    // The split is marked collapsed and both of its panes minimized, although only pane 3 was
    // named.
    f.state->toggleMinimizePanel(view.id, uuid(3));
    EXPECT_EQ(f.shapeOf(view.id), "V10(1,Hc11(2m,3m))");
    EXPECT_TRUE(f.h.telemetry->events.filter("panel_").isEmpty()) << "no analytics for a group";
    EXPECT_TRUE(f.state->settings().guide.completedTasks.contains(GuideTask::collapsePane));
    // A pane inside the folded pair brings the pair back.
    EXPECT_TRUE(f.state->isPanelMinimizable(view.id, uuid(2)));
    // The pair was folded through pane 3 and comes back through pane 2, so it does not matter
    // which of them is used.
    f.state->toggleMinimizePanel(view.id, uuid(2));
    EXPECT_EQ(f.shapeOf(view.id), "V10(1,H11(2,3))");
}

TEST(Minimize, TheFullScreenPaneLeavesFullScreenFirst)
{
    PaneWorld f;
    const Workspace w = f.addWorkspace("W", {90, 91, 92});
    const Layout view = f.addView(w.id, stackOfThree());
    f.state->setFullscreenPanelId(uuid(3));
    f.state->toggleMinimizePanel(view.id, uuid(1));
    EXPECT_EQ(f.state->fullscreenPanelId(), uuid(3)) << "another pane: full screen stays";
    // Leaving full screen comes first and does not depend on what becomes of the fold. Only the
    // pane that is itself full screen triggers it, as the toggle of pane 1 showed.
    f.state->toggleMinimizePanel(view.id, uuid(3));
    EXPECT_FALSE(f.state->fullscreenPanelId());
    // Even for a view that does not exist.
    f.state->setFullscreenPanelId(uuid(2));
    f.state->setPanelMinimized(QUuid::createUuid(), uuid(2), true);
    EXPECT_FALSE(f.state->fullscreenPanelId());
}

TEST(Minimize, ShowingAPaneForANotificationRevealsIt)
{
    PaneWorld f;
    const Workspace w = f.addWorkspace("W", {90, 91, 92});
    const Layout view =
        f.addView(w.id, v(10, project(1, 90, true), v(11, project(2, 91), project(3, 92)), {.previousRatio = 0.25}));
    f.state->setPanelMinimized(view.id, uuid(1), false);
    EXPECT_EQ(f.shapeOf(view.id), "V10(1,V11(2,3))");
    // Cleared so that the check at the end sees only the two calls that must do nothing.
    f.h.telemetry->events.clear();
    f.state->setPanelMinimized(view.id, uuid(1), false); // already shown: nothing
    f.state->setPanelMinimized(view.id, uuid(99), true); // unknown: nothing
    EXPECT_EQ(f.shapeOf(view.id), "V10(1,V11(2,3))");
    EXPECT_TRUE(f.h.telemetry->events.filter("panel_").isEmpty());
}

// Soloing is no toggle: a second call keeps the others folded instead of bringing them back. It is
// still reported, hence two events for one change of the tree.
TEST(Solo, SecondOfThreeFoldsTheOthersAndAgainChangesNothingMore)
{
    PaneWorld f;
    const Workspace w = f.addWorkspace("W", {90, 91, 92});
    const Layout view = f.addView(w.id, stackOfThree());
    f.state->toggleCollapsePanel(view.id, uuid(2));
    EXPECT_EQ(f.shapeOf(view.id), "V10(1m,V11(2,3m))");
    f.state->toggleCollapsePanel(view.id, uuid(2));
    EXPECT_EQ(f.shapeOf(view.id), "V10(1m,V11(2,3m))");
    EXPECT_EQ(f.storedShape(view.id), "V10(1m,V11(2,3m))");
    EXPECT_EQ(f.h.telemetry->events.filter("panel_"), (QStringList{"panel_soloed", "panel_soloed"}));
    // Folded members come back one by one.
    f.state->toggleMinimizePanel(view.id, uuid(3));
    EXPECT_EQ(f.shapeOf(view.id), "V10(1m,V11(2,3))");
}

// Two panes side by side form no stack, so there are no other members to fold. Soloing, folding
// the group and asking about an unknown view all end without a change or an event.
TEST(Solo, PanesOutsideAnyGroupAndUnknownViewsDoNothing)
{
    PaneWorld f;
    const Workspace w = f.addWorkspace("W", {90, 91});
    const Layout view = f.addView(w.id, h(10, project(1, 90), project(2, 91)));
    f.state->toggleCollapsePanel(view.id, uuid(1));
    f.state->toggleCollapsePanel(QUuid::createUuid(), uuid(1));
    f.state->minimizePanelGroup(view.id, uuid(1));
    EXPECT_EQ(f.shapeOf(view.id), "H10(1,2)");
    EXPECT_TRUE(f.h.telemetry->events.filter("panel_").isEmpty());
    EXPECT_FALSE(f.state->isPanelMinimizable(QUuid::createUuid(), uuid(1)));
}
