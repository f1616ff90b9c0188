// Dropping dragged panes and service ids on the panes of a real view: each zone, the overlay
// while hovering, refused drops, and panes of an inactive view.

#include "PaneHarness.h"
#include "support/TestSupport.h"

#include "layout/DropZoneOverlay.h"
#include "layout/PaneDragData.h"
#include "model/Json.h"

#include <QDragEnterEvent>
#include <QMimeData>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// Three services side by side: a | b | c.
struct ThreePanes : PaneHarness {
    Service a = makeService(QStringLiteral("a"));
    Service b = makeService(QStringLiteral("b"));
    Service c = makeService(QStringLiteral("c"));
    QUuid pa = QUuid::createUuid();
    QUuid pb = QUuid::createUuid();
    QUuid pc = QUuid::createUuid();
    QUuid layoutId;

    ThreePanes()
    {
        // The outer ratio gives a one third of the width and the inner split halves the rest, so
        // each pane gets about 400 of the 1200 pixels. b and c are siblings in the inner split,
        // while a hangs straight off the root.
        layoutId = showView({a, b, c},
                            LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal, 1.0 / 3, panelOf(pa, a.id),
                                              LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal, 0.5,
                                                                panelOf(pb, b.id), panelOf(pc, c.id))),
                            {1200, 600});
    }

    // The caller owns the returned object, through drop() or a unique_ptr of its own. The panel
    // must be in the stored tree, as its content is read from there.
    QMimeData *paneDrag(const QUuid &panelId) const
    {
        return PaneDragData{panelId, *tree(layoutId).contentOfPanel(panelId), false}.mimeData();
    }

    // Enter, move to `at`, and drop there; the mime data is deleted afterwards.
    bool drop(const QUuid &target, QMimeData *mime, QPoint at)
    {
        // Ownership is taken before the first event, so the data outlives all three and is freed
        // on return. Pass only heap objects, and don't use the pointer afterwards.
        std::unique_ptr<QMimeData> owned(mime);
        PaneView *pane = view->panelView(target);
        QDragEnterEvent enter(at, Qt::MoveAction, mime, Qt::LeftButton, {});
        QApplication::sendEvent(pane, &enter);
        QDragMoveEvent move(at, Qt::MoveAction, mime, Qt::LeftButton, {});
        QApplication::sendEvent(pane, &move);
        QDropEvent dropped(at, Qt::MoveAction, mime, Qt::LeftButton, {});
        QApplication::sendEvent(pane, &dropped);
        // This tells just whether the pane took the drop event. The stored tree may change later,
        // so tests that expect a change wait for it.
        return dropped.isAccepted();
    }

    // The point of a zone in a pane of that size.
    static QPoint pointIn(DropZone zone, QSize size)
    {
        // Edge points lie a tenth of the size in from their edge, halfway along it. For 400 x 600,
        // top is (200, 60), bottom (200, 540), left (40, 300), right (360, 300) and center (200,
        // 300).
        const int w = size.width();
        const int h = size.height();
        switch (zone) {
        case DropZone::top:
            return {w / 2, h / 10};
        case DropZone::bottom:
            return {w / 2, h - h / 10};
        case DropZone::left:
            return {w / 10, h / 2};
        case DropZone::right:
            return {w - w / 10, h / 2};
        case DropZone::center:
            break;
        }
        return {w / 2, h / 2};
    }
};

struct ZoneDrop {
    const char *name;
    DropZone zone;
    SplitAxis axis;
    // True when the dragged pane must become the first child of the split that joins it to the
    // target, false when the second.
    bool draggedFirst;
};

class DropOnZone : public ::testing::TestWithParam<ZoneDrop> {};

// The dragged c and the target b start out as siblings in a horizontal split at 0.5. The "right"
// case ends with that same order, axis and ratio, so the wait for a changed tree needs the
// comparison to see some other difference, such as a new split id.
TEST_P(DropOnZone, PlacesTheDraggedPaneBesideTheTarget)
{
    ThreePanes f;
    const ZoneDrop &c = GetParam();
    const QSize size = f.view->panelView(f.pb)->size();
    const LayoutNode before = f.tree(f.layoutId);
    EXPECT_TRUE(f.drop(f.pb, f.paneDrag(f.pc), ThreePanes::pointIn(c.zone, size)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(f.tree(f.layoutId) == before); }, bramblet::test::kProgramDeadlineMs));
    const LayoutNode stored = f.tree(f.layoutId);
    // The split right above the dragged pane holds the target too.
    const auto path = stored.pathTo(f.pc);
    // The path runs from the root down to the pane, so the entry before the last is the pane's
    // parent split. The size check keeps the index size - 2 in range.
    ASSERT_TRUE(path && path->size() >= 2);
    const LayoutNode::SplitNode &s = *path->at(path->size() - 2).asSplit();
    EXPECT_TRUE(s.first->id() == f.pb || s.second->id() == f.pb);
    EXPECT_EQ(s.axis, c.axis);
    EXPECT_DOUBLE_EQ(s.ratio, 0.5);
    EXPECT_EQ(s.first->id() == f.pc, c.draggedFirst);
    EXPECT_EQ(stored.panelCount(), 3);
}

// There is no row for center, which makes no split but exchanges contents and has its own test.
// The name becomes the test's suffix, so it must be unique and a valid identifier part.
INSTANTIATE_TEST_SUITE_P(Edges, DropOnZone,
                         ::testing::Values(ZoneDrop{"top", DropZone::top, SplitAxis::vertical, true},
                                           ZoneDrop{"bottom", DropZone::bottom, SplitAxis::vertical, false},
                                           ZoneDrop{"left", DropZone::left, SplitAxis::horizontal, true},
                                           ZoneDrop{"right", DropZone::right, SplitAxis::horizontal, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PaneDrop, CentreExchangesThePanes)
{
    ThreePanes f;
    EXPECT_TRUE(f.drop(f.pa, f.paneDrag(f.pc), ThreePanes::pointIn(DropZone::center, f.view->panelView(f.pa)->size())));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return f.tree(f.layoutId).allContents().first() == PanelContent::project(f.c.id); },
                        bramblet::test::kProgramDeadlineMs));
    // Checking the other end too tells an exchange from c merely overwriting a: the contents a, b,
    // c must become c, b, a.
    EXPECT_EQ(f.tree(f.layoutId).allContents().last(), PanelContent::project(f.a.id));
}

TEST(PaneDrop, OnItselfChangesNothing)
{
    ThreePanes f;
    const LayoutNode before = f.tree(f.layoutId);
    EXPECT_TRUE(f.drop(f.pb, f.paneDrag(f.pb), ThreePanes::pointIn(DropZone::center, f.view->panelView(f.pb)->size())));
    // No change is expected, so there is no condition to wait for. Settling first lets pending
    // work run, so that a late change would show in the comparison.
    StateHarness::settle();
    EXPECT_EQ(f.tree(f.layoutId), before);
}

TEST(PaneDrop, HoveringShowsTheZoneAndLeavingClearsIt)
{
    ThreePanes f;
    PaneView *pane = f.view->panelView(f.pb);
    std::unique_ptr<QMimeData> mime(f.paneDrag(f.pa));
    const QPoint left = ThreePanes::pointIn(DropZone::left, pane->size());
    QDragEnterEvent enter(left, Qt::MoveAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(pane, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(pane->isDragTargeted());
    EXPECT_TRUE(pane->overlay()->isVisible());
    EXPECT_EQ(pane->overlay()->activeZone(), DropZone::left);
    QDragMoveEvent move(ThreePanes::pointIn(DropZone::bottom, pane->size()), Qt::MoveAction, mime.get(), Qt::LeftButton,
                        {});
    QApplication::sendEvent(pane, &move);
    EXPECT_EQ(pane->activeDropZone(), DropZone::bottom);
    QDragLeaveEvent leave;
    QApplication::sendEvent(pane, &leave);
    EXPECT_FALSE(pane->isDragTargeted());
    EXPECT_FALSE(pane->overlay()->isVisible());
    EXPECT_FALSE(pane->activeDropZone());
}

TEST(PaneDrop, ServiceIdTextOpensTheServiceBesideOrInPlace)
{
    ThreePanes f;
    const Service d = makeService(QStringLiteral("d"));
    Workspace w = f.workspace;
    f.state->addService(d, w.id);
    auto text = [&](const QString &value) {
        auto *mime = new QMimeData;
        mime->setText(value);
        return mime;
    };
    const QSize size = f.view->panelView(f.pb)->size();
    EXPECT_TRUE(f.drop(f.pb, text(json::uuidText(d.id)), ThreePanes::pointIn(DropZone::right, size)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.tree(f.layoutId).panelIdForService(d.id).has_value(); },
                                bramblet::test::kProgramDeadlineMs));
    EXPECT_EQ(f.tree(f.layoutId).panelCount(), 4);

    // The service a pane already shows, dropped on its centre: nothing.
    const LayoutNode before = f.tree(f.layoutId);
    EXPECT_TRUE(f.drop(f.pb, text(json::uuidText(f.b.id)), ThreePanes::pointIn(DropZone::center, size)));
    // Text that is no UUID is taken and does nothing.
    EXPECT_TRUE(f.drop(f.pb, text(QStringLiteral("hello")), ThreePanes::pointIn(DropZone::left, size)));
    StateHarness::settle();
    EXPECT_EQ(f.tree(f.layoutId), before);
}

TEST(PaneDrop, FilesAreRefusedEvenWithText)
{
    ThreePanes f;
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x.txt"))});
    // The text alone would be a valid service id, so the refusal has to come from the file URL
    // beside it.
    mime.setText(json::uuidText(f.a.id));
    EXPECT_FALSE(PaneView::validateDrop(&mime));
    PaneView *pane = f.view->panelView(f.pb);
    QDragEnterEvent enter({10, 10}, Qt::MoveAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(pane, &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_FALSE(pane->isDragTargeted());
}

TEST(PaneDrop, SelectedGroupMovesAsOneBlockButNeverOntoItselfOrACentre)
{
    ThreePanes f;
    // a and c are selected but b between them is not, so the group is not one subtree and has to
    // be gathered from two places in the tree.
    f.ui->togglePanelSelection(f.pa, f.layoutId);
    f.ui->togglePanelSelection(f.pc, f.layoutId);
    f.environment->paneActions().startPanelDrag(f.pa);
    // The store takes up the drag on the next turn of the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.ui->draggedPanelId() == f.pa; }, bramblet::test::kProgramDeadlineMs));
    PaneView *target = f.view->panelView(f.pb);
    const QSize size = target->size();
    // c belongs to the dragged group, so even its edge gives no zone. b is outside the group, yet
    // its centre gives none either, because a group can't be exchanged with a single pane.
    EXPECT_FALSE(f.view->panelView(f.pc)->dropZone(ThreePanes::pointIn(DropZone::left, size)));
    EXPECT_FALSE(target->dropZone(ThreePanes::pointIn(DropZone::center, size)));
    EXPECT_FALSE(f.drop(f.pb, f.paneDrag(f.pa), ThreePanes::pointIn(DropZone::center, size)));

    // Starting the drag again keeps the next drop independent of what the refused one left in the
    // store.
    f.environment->paneActions().startPanelDrag(f.pa);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.ui->draggedPanelId() == f.pa; }, bramblet::test::kProgramDeadlineMs));
    EXPECT_TRUE(f.drop(f.pb, f.paneDrag(f.pa), ThreePanes::pointIn(DropZone::left, size)));
    // The order was a, b, c, and b comes last once the block lies to its left. Moving a alone
    // would leave c last, so this also shows that c went along.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.tree(f.layoutId).allPanels().last().id == f.pb; },
                                bramblet::test::kProgramDeadlineMs));
    EXPECT_EQ(f.tree(f.layoutId).panelCount(), 3);
    EXPECT_TRUE(f.ui->selectedPanelIds().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.ui->draggedPanelId(); }, bramblet::test::kProgramDeadlineMs));
}

TEST(PaneDrop, InactiveViewTakesNoDrops)
{
    ThreePanes f;
    f.environment->setLayoutActive(false);
    // Qt hands no drag events to a widget whose acceptDrops is off, so the flag is checked without
    // sending any.
    EXPECT_FALSE(f.view->panelView(f.pb)->acceptDrops());
    f.environment->setLayoutActive(true);
    EXPECT_TRUE(f.view->panelView(f.pb)->acceptDrops());
}

} // namespace
} // namespace bramblet::test
