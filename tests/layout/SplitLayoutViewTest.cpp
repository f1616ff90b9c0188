// The split view on a real application state: dragging dividers with the mouse, what is stored
// when the mouse is released, and how minimized panes and nested stacks are sized and dragged.

#include "PaneHarness.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// Drives the split view with mouse events and compares three things: the drag state shown while
// the button is held, the layout tree stored on release, and the widgets built from that tree
// afterwards. This fixture shows two services side by side at ratio 0.5; tests needing other trees
// build them on a plain PaneHarness. Splits and panes are found by their ids, because a stored
// change makes the view build again. Tests therefore wait for the rebuild before looking at the
// new widgets.
struct TwoSideBySide : PaneHarness {
    Service a = makeService(QStringLiteral("api"));
    Service b = makeService(QStringLiteral("web"));
    QUuid splitId = QUuid::createUuid();
    QUuid layoutId;

    // The default width leaves 999 pixels beside the divider, enough for dragging; a test passes a
    // smaller size to get below the limit.
    explicit TwoSideBySide(QSize size = {1000, 600})
    {
        layoutId = showView({a, b},
                            LayoutNode::split(splitId, SplitAxis::horizontal, 0.5, panelOf(QUuid::createUuid(), a.id),
                                              panelOf(QUuid::createUuid(), b.id)),
                            size);
    }
    // Reads the ratio from the stored tree and not from the view, so a drag in progress does not
    // show up here.
    double storedRatio() const { return tree(layoutId).asSplit()->ratio; }
    SplitDragHandle *handle() const { return view->container(splitId)->handle(); }
};

QPoint middle(QWidget *w)
{
    // In the widget's own coordinates, as QTest's mouse functions expect.
    return w->rect().center();
}

TEST(SplitDivider, DraggingStoresTheRatioOnceOnRelease)
{
    TwoSideBySide f;
    SplitDragHandle *handle = f.handle();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->geometry().center().x(), 500);
    // Taken before the drag, so that waitForRebuild() can tell the build caused by the release
    // from the first one.
    const int builds = f.view->buildCount();

    QTest::mousePress(handle, Qt::LeftButton, {}, middle(handle));
    QTest::mouseMove(handle, middle(handle) + QPoint(100, 0));
    // While the mouse is held the ratio is shown, not stored, and every pane knows a divider moves.
    SplitContainerView *container = f.view->container(f.splitId);
    // Moving 100 of 999 usable pixels adds about 0.1 to the ratio, so about 0.6 is shown while 0.5
    // is still stored.
    EXPECT_DOUBLE_EQ(*container->dragState().localRatio, 0.5 + 100.0 / 999);
    EXPECT_DOUBLE_EQ(f.storedRatio(), 0.5);
    EXPECT_TRUE(container->childEnvironment()->isSplitDragging());
    EXPECT_EQ(handle->lineColor(), f.theme.accent());
    // The release position does not change the result: what gets stored is the ratio last shown by
    // the move.
    QTest::mouseRelease(handle, Qt::LeftButton, {}, middle(handle));

    EXPECT_DOUBLE_EQ(f.storedRatio(), 0.5 + 100.0 / 999);
    ASSERT_TRUE(f.waitForRebuild(builds));
    // Drawn again from the stored tree: the first pane is now wider.
    const QList<LayoutNode::PanelNode> panels = f.tree(f.layoutId).allPanels();
    // The first pane gets 499.5 + 100 = 599.5 pixels, rounded to a whole pixel for the widget.
    EXPECT_EQ(f.view->panelView(panels[0].id)->width(), qRound((0.5 + 100.0 / 999) * 999));
    // The container is looked up again here, since the pointer taken during the drag belongs to
    // the view before the rebuild.
    EXPECT_FALSE(f.view->container(f.splitId)->childEnvironment()->isSplitDragging());
}

TEST(SplitDivider, PressWithoutMovementStoresNothing)
{
    TwoSideBySide f;
    // The ratio could not reveal a write of the same value, so the layout's change time is
    // compared instead.
    const QDateTime before = f.state->layoutWithId(f.layoutId)->updatedAt;
    QTest::mouseClick(f.handle(), Qt::LeftButton, {}, middle(f.handle()));
    // Lets pending work finish first; otherwise a delayed write could arrive after the comparison
    // and go unnoticed.
    StateHarness::settle();
    EXPECT_EQ(f.state->layoutWithId(f.layoutId)->updatedAt, before);
}

// At 500 pixels wide, 499 remain beside the divider, less than the 540 that two minimum widths of
// 270 need. Both the ratio and the change time must stay as they were.
TEST(SplitDivider, NarrowSideBySideCannotBeDragged)
{
    TwoSideBySide f({500, 400});
    const QDateTime before = f.state->layoutWithId(f.layoutId)->updatedAt;
    SplitDragHandle *handle = f.handle();
    QTest::mousePress(handle, Qt::LeftButton, {}, middle(handle));
    QTest::mouseMove(handle, middle(handle) + QPoint(-60, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, middle(handle));
    StateHarness::settle();
    EXPECT_EQ(f.state->layoutWithId(f.layoutId)->updatedAt, before);
    EXPECT_DOUBLE_EQ(f.storedRatio(), 0.5);
}

TEST(SplitDivider, FastOvershootTowardAGroupCollapsesIt)
{
    PaneHarness f;
    const Service a = makeService(QStringLiteral("a"));
    const Service b = makeService(QStringLiteral("b"));
    const Service c = makeService(QStringLiteral("c"));
    const QUuid outer = QUuid::createUuid();
    const QUuid group = QUuid::createUuid();
    // a above a side-by-side group (b | c): dragging the divider far down folds the group.
    const QUuid layoutId = f.showView(
        {a, b, c},
        LayoutNode::split(outer, SplitAxis::vertical, 0.5, panelOf(QUuid::createUuid(), a.id),
                          LayoutNode::split(group, SplitAxis::horizontal, 0.5, panelOf(QUuid::createUuid(), b.id),
                                            panelOf(QUuid::createUuid(), c.id))),
        {1000, 600});
    SplitDragHandle *handle = f.view->container(outer)->handle();
    ASSERT_NE(handle, nullptr);
    QTest::mousePress(handle, Qt::LeftButton, {}, middle(handle));
    // From the middle of 599 usable pixels, 400 more would put the ratio at about 1.17. That is
    // beyond the whole view in a single step, far over the 1 % past the limit that arms a
    // collapse.
    QTest::mouseMove(handle, middle(handle) + QPoint(0, 400));
    // While the button is held the collapse is only pending; the release below writes it to the
    // tree.
    EXPECT_EQ(f.view->container(outer)->dragState().pendingCollapse, CollapseTarget::second);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, middle(handle));

    const auto path = f.tree(layoutId).pathTo(group);
    ASSERT_TRUE(path);
    // The path ends at the node that was searched for, so its last entry is the group itself.
    EXPECT_TRUE(path->last().asSplit()->isCollapsed);
    // The collapsed group is drawn as one row of headers, each pane flagged as inside it.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return f.view->container(group) && f.view->container(group)->split().isCollapsed; },
                        bramblet::test::kProgramDeadlineMs));
    // Fetched only after the wait, when the view has been built from the collapsed tree.
    SplitContainerView *row = f.view->container(group);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->height(), 36);
    EXPECT_TRUE(row->childEnvironment()->isInsideCollapsedGroup());
}

// A height of 401 leaves 400 beside the divider. The ratio 0.2 would give the lower pane 320, but
// a minimized lower pane takes 36 whatever the ratio, and the rest goes to the upper one. Its top
// edge is therefore at 365, flush with the bottom of the view.
TEST(SplitStack, MinimizedLowerPaneIsOneHeaderTall)
{
    PaneHarness f;
    const Service a = makeService(QStringLiteral("a"));
    const Service b = makeService(QStringLiteral("b"));
    const QUuid lower = QUuid::createUuid();
    const QUuid layoutId = f.showView({a, b},
                                      LayoutNode::split(QUuid::createUuid(), SplitAxis::vertical, 0.2,
                                                        panelOf(QUuid::createUuid(), a.id), panelOf(lower, b.id, true)),
                                      {800, 401});
    // Makes sure the minimized flag reached the stored tree, so a wrong height below points to the
    // sizing.
    ASSERT_TRUE(f.tree(layoutId).findPanel(lower)->isMinimized);
    EXPECT_EQ(f.view->panelView(lower)->height(), 36);
    EXPECT_EQ(f.view->panelView(lower)->y(), 401 - 36);
}

// The lower pane of the inner stack is fixed at one header, so its divider has nothing to resize
// there. The inner container hands the drag on, and the outer split changes instead.
TEST(SplitStack, NestedStackWithAMinimizedSideMovesTheOuterDivider)
{
    PaneHarness f;
    const Service a = makeService(QStringLiteral("a"));
    const Service b = makeService(QStringLiteral("b"));
    const Service c = makeService(QStringLiteral("c"));
    const QUuid outer = QUuid::createUuid();
    const QUuid inner = QUuid::createUuid();
    const QUuid layoutId = f.showView(
        {a, b, c},
        LayoutNode::split(outer, SplitAxis::vertical, 0.5, panelOf(QUuid::createUuid(), a.id),
                          LayoutNode::split(inner, SplitAxis::vertical, 0.5, panelOf(QUuid::createUuid(), b.id),
                                            panelOf(QUuid::createUuid(), c.id, true))),
        {800, 801});
    const auto innerSplit = f.tree(layoutId).pathTo(inner);
    ASSERT_TRUE(innerSplit) << "the stored tree keeps the nested stack";
    SplitContainerView *innerView = f.view->container(inner);
    ASSERT_NE(innerView, nullptr);
    ASSERT_TRUE(innerView->shouldForwardDrag());
    SplitDragHandle *handle = innerView->handle();
    ASSERT_NE(handle, nullptr);
    // The outer split is the root of the tree, so its ratio can be read without a path.
    const double outerBefore = f.tree(layoutId).asSplit()->ratio;
    QTest::mousePress(handle, Qt::LeftButton, {}, middle(handle));
    QTest::mouseMove(handle, middle(handle) + QPoint(0, -80));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, middle(handle));
    // The 801 pixels leave 800 beside the outer divider, so moving up by 80 lowers its ratio by
    // 0.1, from 0.5 to 0.4.
    EXPECT_DOUBLE_EQ(f.tree(layoutId).asSplit()->ratio, outerBefore - 80.0 / 800);
}

TEST(SplitLayout, FullscreenPaneFillsTheView)
{
    TwoSideBySide f;
    // Panels are listed with the first side before the second, so index 1 is the right-hand pane.
    const QUuid second = f.tree(f.layoutId).allPanels()[1].id;
    f.environment->paneActions().toggleFullscreenPanel(second);
    // Fullscreen is reached once no split container is left in the view. The pane's geometry is
    // only meaningful after that, so the test waits for it first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.view->containers().isEmpty(); }, bramblet::test::kProgramDeadlineMs));
    EXPECT_EQ(f.view->panelView(second)->geometry(), f.view->rect());
}

} // namespace
} // namespace bramblet::test
