// Rearranging panes through the pane actions: dropping a pane or a selection beside another,
// exchanging panes, dragging dividers, collapsing one side and showing it again, and the axis of a
// device unit. Each case: starting tree, one call, the resulting tree in memory and on disk.

#include "ViewOpsFixture.h"

#include <gtest/gtest.h>

#include <QDateTime>

using namespace bramblet;
using namespace bramblet::test;
using namespace bramblet::test::tree;

namespace {

using Call = std::function<void(ViewOps &, const QUuid &layoutId)>;

// In `shape`, a question mark stands for the id of a split created by the call, which cannot be
// known beforehand. `saved` says whether the view's time stamp must change, which can happen even
// when the tree does not.
struct MoveCase {
    const char *name;
    LayoutNode root;
    Call call;
    const char *shape; // the tree afterwards
    bool saved;
    QStringList events = {};
    bool stacked = false; // the guide task stackPanes done
};

// Waits until the wall clock has moved past a saved time stamp, so that a save made next can be told
// from it.
void waitForClockPast(const QDateTime &stamp)
{
    // Time stamps have limited resolution, so a save made in the same tick would look like no save
    // at all. The comparison is strict for that reason.
    ASSERT_TRUE(waitUntil([&] { return QDateTime::currentDateTimeUtc() > stamp; }));
}

// GoogleTest finds this by argument lookup and prints the case's name on failure instead of the
// raw bytes of the struct.
void PrintTo(const MoveCase &c, std::ostream *os)
{
    *os << c.name;
}

class PaneMoves : public ::testing::TestWithParam<MoveCase> {};

// The arguments are captured by value because the call runs long after this function has returned.
// Layout and fixture exist only inside the test and are handed in then.
Call move(int moved, int target, DropZone zone)
{
    return [=](ViewOps &f, const QUuid &l) { f.state->movePanel(l, uuid(moved), uuid(target), zone); };
}

// Fills the panels' selection and detached set before the move. With `sameView` false the
// selection is tied to a random view id, so the move has to treat it as belonging elsewhere and
// take only the pane it was given.
Call selectThenMove(QList<int> selected, bool sameView, int moved, int target, DropZone zone, QList<int> detached = {})
{
    return [=](ViewOps &f, const QUuid &l) {
        for (int id : selected) {
            f.panels->selection.insert(uuid(id));
        }
        for (int id : detached) {
            f.panels->detachedIds.insert(uuid(id));
        }
        f.panels->selectionLayout = sameView ? l : QUuid::createUuid();
        f.state->movePanel(l, uuid(moved), uuid(target), zone);
    };
}

} // namespace

TEST_P(PaneMoves, GiveTheExpectedTree)
{
    const MoveCase &c = GetParam();
    ViewOps f;
    const Workspace w = f.addWorkspace("w");
    const Layout before = f.view(w.id, c.root);
    // The save time must be able to move.
    waitForClockPast(before.updatedAt);
    c.call(f, before.id);
    const Layout after = f.current(before);
    EXPECT_EQ(shape(after.root), c.shape);
    EXPECT_EQ(after.updatedAt != before.updatedAt, c.saved);
    EXPECT_EQ(f.storedLayout(before.id)->root, after.root) << "what is on disk is what is shown";
    if (!c.saved) {
        // The shape strings carry no ratios, so for a call that must do nothing the whole trees
        // are compared as well.
        EXPECT_EQ(after.root, before.root);
    }
    EXPECT_EQ(f.events("panel_"), c.events);
    EXPECT_EQ(f.state->settings().guide.completedTasks.contains(GuideTask::stackPanes), c.stacked);
}

// A move takes the pane out, lets its old split shrink to what remains, and builds a new split at
// the target: H1(2,3) with 2 dropped right of 3 becomes H?(3,2). A selection that fills a split
// keeps that split, as H4 shows. Otherwise its panes are stacked in a new one: of 2, 3 and 7 with
// 3 detached, V?(2,7) lands left of 5. The guide task counts as done in each saved case here whose
// result holds a vertical split, even after a drop on a side edge.
INSTANTIATE_TEST_SUITE_P(
    Moves, PaneMoves,
    ::testing::Values(
        MoveCase{"RightEdgeOfTheOtherOfTwo", h(1, project(2, 900), project(3, 901)), move(2, 3, DropZone::right),
                 "H?(3,2)", true},
        MoveCase{"BottomEdgeStacks",
                 h(1, project(2, 900), project(3, 901)),
                 move(2, 3, DropZone::bottom),
                 "V?(3,2)",
                 true,
                 {},
                 true},
        MoveCase{"OntoItsOwnEdge", h(1, project(2, 900), project(3, 901)), move(2, 2, DropZone::left), "H1(2,3)",
                 false},
        MoveCase{"OntoItsOwnCentre", h(1, project(2, 900), project(3, 901)), move(2, 2, DropZone::center), "H1(2,3)",
                 false},
        MoveCase{"CentreSwapsContentsInPlace",
                 h(1, project(2, 900), agent(3, 51)),
                 move(2, 3, DropZone::center),
                 "H1(2,3)",
                 true,
                 {"panel_swapped"}},
        MoveCase{"TargetMissing", h(1, project(2, 900), project(3, 901)), move(2, 99, DropZone::left), "H1(2,3)",
                 false},
        MoveCase{"MovedMissing", h(1, project(2, 900), project(3, 901)), move(99, 2, DropZone::left), "H1(2,3)", false},
        MoveCase{"SelectionHoldingTheTarget", h(1, project(2, 900), h(4, project(3, 901), project(5, 902))),
                 selectThenMove({2, 3}, true, 2, 3, DropZone::left), "H1(2,H4(3,5))", false},
        MoveCase{"SelectionMovesAsOneBlock", v(1, h(4, project(2, 900), project(3, 901)), project(5, 902)),
                 selectThenMove({2, 3}, true, 2, 5, DropZone::right), "H?(5,H4(2,3))", true},
        MoveCase{"SelectionOfAnotherViewDoesNotCount",
                 v(1, h(4, project(2, 900), project(3, 901)), project(5, 902)),
                 selectThenMove({2, 3}, false, 2, 5, DropZone::right),
                 "V1(3,H?(5,2))",
                 true,
                 {},
                 true},
        MoveCase{"DetachedPanesStayBehind",
                 v(1, h(4, project(2, 900), project(3, 901)), h(6, project(5, 902), project(7, 903))),
                 selectThenMove({2, 3, 7}, true, 2, 5, DropZone::left, {3}),
                 "V1(3,H?(V?(2,7),5))",
                 true,
                 {},
                 true},
        MoveCase{"AFloatingPaneStaysPut", h(1, project(2, 900), project(3, 901)),
                 selectThenMove({}, true, 2, 3, DropZone::bottom, {2}), "H1(2,3)", false},
        MoveCase{"ADeviceBringsItsServicePane",
                 h(1, v(4, device(2, 900), project(3, 900), {.unit = true}), project(5, 902)),
                 move(2, 5, DropZone::right),
                 "H?(5,Vu4(2,3))",
                 true,
                 {},
                 true},
        MoveCase{"MovingTheLastPaneAway", project(2, 900), move(2, 3, DropZone::left), "2", false}),
    [](const auto &info) { return std::string(info.param.name); });

// A ratio for an unknown split leaves the tree alone but is still saved. Collapsing needs a split
// whose side is a pair inside a stack, with another member still shown; a single pane, a stack
// beside a pane, a pane's id in place of a split's, or the last shown member changes nothing and
// saves nothing. Expanding is saved only if something was folded.
INSTANTIATE_TEST_SUITE_P(
    Resizing, PaneMoves,
    ::testing::Values(
        MoveCase{"MissingSplitStillSaves", h(1, project(2, 900), project(3, 901)),
                 [](ViewOps &f, const QUuid &l) { f.state->updateLayoutRatio(l, uuid(77), 0.3); }, "H1(2,3)", true},
        MoveCase{"CollapsingASinglePane", h(1, project(2, 900), project(3, 901)),
                 [](ViewOps &f, const QUuid &l) { f.state->collapseGroup(l, uuid(1), CollapseTarget::second); },
                 "H1(2,3)", false},
        MoveCase{"CollapsingAStack", h(1, project(2, 900), v(4, project(3, 901), project(5, 902))),
                 [](ViewOps &f, const QUuid &l) { f.state->collapseGroup(l, uuid(1), CollapseTarget::second); },
                 "H1(2,V4(3,5))", false},
        MoveCase{"CollapsingAPairInsideAStack", v(1, h(4, project(2, 900), project(3, 901)), project(5, 902)),
                 [](ViewOps &f, const QUuid &l) { f.state->collapseGroup(l, uuid(1), CollapseTarget::first); },
                 "V1(Hc4(2m,3m),5)", true},
        MoveCase{"CollapsingAPane", h(1, project(2, 900), project(3, 901)),
                 [](ViewOps &f, const QUuid &l) { f.state->collapseGroup(l, uuid(2), CollapseTarget::first); },
                 "H1(2,3)", false},
        MoveCase{"CollapsingTheLastShownMember", v(1, h(4, project(2, 900), project(3, 901)), project(5, 902, true)),
                 [](ViewOps &f, const QUuid &l) { f.state->collapseGroup(l, uuid(1), CollapseTarget::first); },
                 "V1(H4(2,3),5m)", false},
        MoveCase{"ExpandingACollapsedPair",
                 v(1, h(4, project(2, 900), project(3, 901), {.collapsed = true}), project(5, 902)),
                 [](ViewOps &f, const QUuid &l) { f.state->expandPanel(l, uuid(3)); }, "V1(H4(2,3),5)", true},
        MoveCase{"ExpandingAPaneThatIsShown", v(1, project(2, 900), project(3, 901)),
                 [](ViewOps &f, const QUuid &l) { f.state->expandPanel(l, uuid(3)); }, "V1(2,3)", false}),
    [](const auto &info) { return std::string(info.param.name); });

// Compared for exact equality, in memory and on disk, so rounding, clamping or loss in the file
// would show.
TEST(PaneMovesRatio, IsStoredExactlyAsHandedOver)
{
    ViewOps f;
    const Workspace w = f.addWorkspace("w");
    const Layout l = f.view(w.id, h(1, project(2, 900), project(3, 901)));
    f.state->updateLayoutRatio(l.id, uuid(1), 0.3333);
    EXPECT_EQ(split(f.current(l).root).ratio, 0.3333);
    EXPECT_EQ(split(f.storedLayout(l.id)->root).ratio, 0.3333);
}

// Folding the pair must not lose the stack's divider: the outer ratio of 0.3 has to be there again
// after expanding, not an even half.
TEST(PaneMovesRatio, ExpandingGivesTheStackItsRatiosBack)
{
    ViewOps f;
    const Workspace w = f.addWorkspace("w");
    const Layout l = f.view(w.id, v(1, h(4, project(2, 900), project(3, 901)), project(5, 902), {.ratio = 0.3}));
    f.state->collapseGroup(l.id, uuid(1), CollapseTarget::first);
    ASSERT_EQ(f.shapeOf(l), "V1(Hc4(2m,3m),5)");
    f.state->expandPanel(l.id, uuid(2));
    EXPECT_EQ(f.shapeOf(l), "V1(H4(2,3),5)");
    EXPECT_DOUBLE_EQ(split(f.current(l).root).ratio, 0.3);
}

// The old split had a ratio of 0.2 and disappears with the move. The new one starts at 0.5 and
// must not inherit it.
TEST(PaneMoves, DroppingOnARightEdgeHalvesTheTarget)
{
    ViewOps f;
    const Workspace w = f.addWorkspace("w");
    const Layout l = f.view(w.id, h(1, project(2, 900), project(3, 901), {.ratio = 0.2}));
    f.state->movePanel(l.id, uuid(2), uuid(3), DropZone::right);
    EXPECT_EQ(split(f.current(l).root).ratio, 0.5);
    EXPECT_EQ(f.panels->selectionClears, 0) << "a single pane leaves the selection alone";
}

// ---- Device units -------------------------------------------------------------------------------

TEST(DeviceUnit, AxisOfThePairAndItsDefaultRatios)
{
    ViewOps f;
    const Workspace w = f.addWorkspace("w");
    const Layout l = f.view(w.id, h(1, h(4, device(2, 900), project(3, 900), {.unit = true}), project(5, 902)));
    EXPECT_EQ(f.state->deviceUnitAxis(l.id, uuid(2)), SplitAxis::horizontal);
    EXPECT_EQ(f.state->deviceUnitAxis(l.id, uuid(3)), SplitAxis::horizontal);
    // Pane 5 sits beside the unit, not in it, so it has no axis, although its own parent split has
    // one.
    EXPECT_EQ(f.state->deviceUnitAxis(l.id, uuid(5)), std::nullopt);
    EXPECT_EQ(f.state->deviceUnitAxis(QUuid::createUuid(), uuid(2)), std::nullopt);

    f.state->setDeviceUnitAxis(l.id, uuid(2), SplitAxis::vertical);
    EXPECT_EQ(f.shapeOf(l), "H1(Vu4(2,3),5)");
    // Turning the unit with both sides shown sets the default for the new axis: 19/31, about 0.61,
    // for the device on top, and an even half when it goes back to side by side.
    EXPECT_DOUBLE_EQ(split(at(f.current(l).root, 4)).ratio, 19.0 / 31.0);
    EXPECT_EQ(f.storedLayout(l.id)->root, f.current(l).root);
    f.state->setDeviceUnitAxis(l.id, uuid(2), SplitAxis::horizontal);
    EXPECT_DOUBLE_EQ(split(at(f.current(l).root, 4)).ratio, 0.5);
}

TEST(DeviceUnit, AHiddenSideKeepsTheRatioAndTheSameAxisStillSaves)
{
    ViewOps f;
    const Workspace w = f.addWorkspace("w");
    const Layout l =
        f.view(w.id,
               h(1, h(4, device(2, 900), project(3, 900, true), {.ratio = 0.9, .unit = true, .previousRatio = 0.4}),
                 project(5, 902)));
    const LayoutNode::SplitNode before = split(at(f.current(l).root, 4));
    f.state->setDeviceUnitAxis(l.id, uuid(2), SplitAxis::vertical);
    const LayoutNode::SplitNode after = split(at(f.current(l).root, 4));
    EXPECT_EQ(after.axis, SplitAxis::vertical);
    // With the service pane hidden the default is not applied. The ratio stays as it was before
    // the turn, while the remembered previous ratio, which belonged to the old axis, is dropped.
    EXPECT_EQ(after.ratio, before.ratio);
    EXPECT_FALSE(after.previousRatio);

    const Layout saved = f.current(l);
    // Without this wait, the save below could carry the same stamp as the last one and the final
    // check would fail by chance.
    waitForClockPast(saved.updatedAt);
    f.state->setDeviceUnitAxis(l.id, uuid(2), SplitAxis::vertical);
    EXPECT_EQ(f.current(l).root, saved.root);
    // Asking for the axis the unit already has leaves the tree equal but still writes the view
    // again.
    EXPECT_NE(f.current(l).updatedAt, saved.updatedAt);
}

TEST(DeviceUnit, AnUnpairedDeviceHasNoAxisAndIsNotSaved)
{
    ViewOps f;
    const Workspace w = f.addWorkspace("w");
    // A device without a service next to an unrelated pane. The split around them is not marked as
    // a unit, so there is no pair whose axis could be read or turned.
    const Layout l = f.view(w.id, h(1, device(2, std::nullopt), project(5, 902)));
    EXPECT_EQ(f.state->deviceUnitAxis(l.id, uuid(2)), std::nullopt);
    // The clock must have moved on here too; otherwise an unwanted save could go unnoticed behind
    // an equal stamp.
    waitForClockPast(l.updatedAt);
    f.state->setDeviceUnitAxis(l.id, uuid(2), SplitAxis::vertical);
    EXPECT_EQ(f.current(l).updatedAt, l.updatedAt);
    EXPECT_EQ(f.shapeOf(l), "H1(2,5)");
}
