// The detail views beside the sidebar on a real application state: what the workspace detail view
// shows for a selection, the single service view taking a dropped service and the naming sheet
// that makes the view, and the Focus detail view. With BRAMBLET_SNAPSHOT_DIR set each view is
// drawn in a dark and a light theme.

#include "layout/PaneHarness.h"

#include "layout/DropZoneOverlay.h"
#include "layout/ServicePaneView.h"
#include "model/Json.h"
#include "shell/detail/DetailViews.h"
#include "state/SelectionStore.h"
#include "support/TestSupport.h"
#include "ui/SettingsTextField.h"
#include "ui/Snapshot.h"
#include "ui/ThemedLabel.h"
#include "ui/UiTestSupport.h"

#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// A workspace of two services and one view of the first, nothing selected.
struct DetailFixture {
    // Declared before the values that depend on it: the constructor passes the theme here, and the
    // views a test builds on this harness's context and environment have to be destroyed before
    // it, so tests declare them after the fixture.
    PaneHarness f;
    Service web;
    Service api;
    Workspace workspace;
    // Starts with a null workspace id because the workspace does not exist yet; the constructor
    // replaces it once the real id is known.
    Layout view = Layout::makeNew(QUuid());
    explicit DetailFixture(BuiltInTheme theme = BuiltInTheme::graphite)
        : f(theme)
    {
        web = makeService(QStringLiteral("web"));
        api = makeService(QStringLiteral("api"));
        workspace = makeWorkspace(QStringLiteral("W"), {web, api});
        f.state->addWorkspace(workspace);
        view = Layout::makeNew(workspace.id);
        view.name = QStringLiteral("Main");
        view.root = panelOf(QUuid::createUuid(), web.id);
        f.state->addLayout(view);
        // The workspace stays selected while the view and the service are cleared, in case adding
        // them selected something. Each test then starts from a known point and makes its own
        // selection.
        f.state->selectionStore().setSelectedWorkspaceId(workspace.id);
        f.state->selectionStore().setSelectedLayoutId(std::nullopt);
        f.state->selectionStore().setSelectedProjectId(std::nullopt);
        StateHarness::settle();
    }
    // Builds the view from the fixture's current workspace member, so a test that replaces that
    // member first gets a view for its own workspace. The result refers to the harness's context
    // and environment and must not outlive the fixture.
    std::unique_ptr<WorkspaceDetailView> detail()
    {
        auto view = std::make_unique<WorkspaceDetailView>(*f.context, f.environment.get(), workspace);
        view->resize(900, 600);
        view->show();
        StateHarness::settle();
        return view;
    }
    // Asks the state rather than the fixture's copies, so views made through the naming sheet are
    // counted too.
    QList<Layout> layoutsOfWorkspace() const { return f.state->layoutsInWorkspace(workspace.id); }
};

// Plays a whole drag as two events sent straight to the target, an enter and then a drop at the
// same point, with no move between them. Both are handled before the call returns. The mime data
// lives on this stack, so whatever the target does later has to work from what it read during the
// events.
void dropText(QWidget *target, QPointF at, const QString &text, bool withFile = false)
{
    QMimeData mime;
    mime.setText(text);
    // Adds a file URL beside the text, so a test can offer a valid service id that is still a file
    // drag.
    if (withFile)
        mime.setUrls({QUrl::fromLocalFile(text)});
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// ---- what the workspace detail view shows ----------------------------------------------------------

TEST(WorkspaceDetailView, FollowsTheSelection)
{
    // The steps build on each other in one view: a service alone, then a view of this workspace
    // over that service, then a view of another workspace, then an id nobody has. The view is not
    // rebuilt between them, so each step also checks that it leaves the previous content.
    DetailFixture d;
    auto view = d.detail();
    d.f.state->selectionStore().setSelectedProjectId(d.api.id);
    StateHarness::settle();
    ASSERT_EQ(view->shows(), WorkspaceDetailView::Shows::service);
    auto *single = qobject_cast<SingleProjectView *>(view->mainArea());
    // A null cast would mean that the main area holds some other widget although shows() says
    // service, so both are checked before the pane is read.
    ASSERT_NE(single, nullptr);
    ASSERT_NE(single->pane(), nullptr);
    EXPECT_EQ(single->pane()->nameLabel()->text(), QStringLiteral("api"));

    // A view of this workspace wins over a selected service.
    d.f.state->selectionStore().setSelectedLayoutId(d.view.id);
    StateHarness::settle();
    ASSERT_EQ(view->shows(), WorkspaceDetailView::Shows::layout);
    EXPECT_EQ(qobject_cast<LayoutDetailHostView *>(view->mainArea())->layoutId(), d.view.id);

    // A view of another workspace never shows here.
    Workspace other = makeWorkspace(QStringLiteral("Other"));
    d.f.state->addWorkspace(other);
    Layout foreign = Layout::makeNew(other.id);
    // The panel names a random service that does not exist. That is enough here, because the view
    // is expected to be turned down for its workspace before its content matters.
    foreign.root = panelOf(QUuid::createUuid(), QUuid::createUuid());
    d.f.state->addLayout(foreign);
    d.f.state->selectionStore().setSelectedProjectId(d.api.id);
    d.f.state->selectionStore().setSelectedLayoutId(foreign.id);
    StateHarness::settle();
    // Rules out the foreign view without fixing which of the other contents takes its place.
    EXPECT_NE(view->shows(), WorkspaceDetailView::Shows::layout);

    // An id that names no service shows the chooser.
    d.f.state->selectionStore().setSelectedProjectId(QUuid::createUuid());
    StateHarness::settle();
    EXPECT_EQ(view->shows(), WorkspaceDetailView::Shows::chooser);
}

// A new workspace has nothing to pick: its chooser points at the first step.
TEST(WorkspaceDetailView, AnEmptyWorkspaceSaysToAddAProjectFolder)
{
    const struct {
        const char *name;
        bool hasService;
        const char *text;
    } cases[] = {
        {"empty", false, "Add a project folder, then pick its service in the sidebar."},
        {"withAService", true, "Pick a service in the sidebar, or drag one here."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each case, so a workspace added by the first case cannot affect the
        // second.
        DetailFixture d;
        // Replaces the fixture's workspace of two services before detail() runs, since detail()
        // hands this member to the view. The first case has no service at all, the second has one
        // that is not selected, so both end at the chooser and differ in its text.
        d.workspace =
            makeWorkspace(QStringLiteral("Infra"),
                          c.hasService ? QList<Service>{makeService(QStringLiteral("db"))} : QList<Service>{});
        d.f.state->addWorkspace(d.workspace);
        d.f.state->selectionStore().setSelectedWorkspaceId(d.workspace.id);
        StateHarness::settle();
        auto view = d.detail();
        ASSERT_EQ(view->shows(), WorkspaceDetailView::Shows::chooser);
        EXPECT_EQ(view->mainArea()->accessibleDescription(), QString::fromLatin1(c.text));
    }
}

// ---- the single service view's drop ------------------------------------------------------------------

struct ZoneCase {
    const char *name;
    QSize size;
    QPointF at;
    DropZone zone;
};

// The points read best as shares of the view. In 800 by 500, a y of 100 is 20% down and gives top,
// 450 is 90% down and gives bottom; at half height an x of 150 is about 19% across and gives left,
// 700 is about 88% and gives right. In the last row x is 5 of 800, right at the left edge, yet a
// view 60 high gives center.
const ZoneCase zoneCases[] = {
    {"nearTheTopIsTop", {800, 500}, {400, 100}, DropZone::top},
    {"nearTheBottomIsBottom", {800, 500}, {400, 450}, DropZone::bottom},
    {"middleLeftIsLeft", {800, 500}, {150, 250}, DropZone::left},
    {"middleRightIsRight", {800, 500}, {700, 250}, DropZone::right},
    {"middleIsCenter", {800, 500}, {400, 250}, DropZone::center},
    {"aLowViewHasNoSideZones", {800, 60}, {5, 30}, DropZone::center},
};

class SingleProjectDrop : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(SingleProjectDrop, ADroppedServiceAsksForAMergeAtItsZone)
{
    const ZoneCase &c = GetParam();
    DetailFixture d;
    // Stays empty until the callback runs, which tells a merge that was not asked for from one
    // with wrong values.
    std::optional<std::tuple<QUuid, QUuid, DropZone>> merged;
    SingleProjectView view(*d.f.context, d.f.environment.get(), d.web.id, d.workspace.id,
                           [&](const QUuid &a, const QUuid &b, DropZone z) {
                               merged = {a, b, z};
                           });
    view.resize(c.size);
    view.show();
    dropText(&view, c.at, json::uuidText(d.api.id));
    // The highlight has to be gone as soon as the drop event returns, while the merge request may
    // arrive later and is waited for below.
    EXPECT_FALSE(view.isDragTargeted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return merged.has_value(); }, bramblet::test::kProgramDeadlineMs));
    // The callback's order is the dropped service, then the service on show, then the zone.
    // Swapping the two ids would put the panes on the wrong sides of the split.
    EXPECT_EQ(std::get<0>(*merged), d.api.id);
    EXPECT_EQ(std::get<1>(*merged), d.web.id);
    EXPECT_EQ(std::get<2>(*merged), c.zone);
}

INSTANTIATE_TEST_SUITE_P(Zones, SingleProjectDrop, ::testing::ValuesIn(zoneCases), caseName);

// Each of the three drops fails for a different reason: text that is no id, the id of the service
// already shown, and a valid other service that comes with a file URL.
TEST(SingleProjectView, RefusesFilesAndIgnoresTextThatIsNoOtherService)
{
    DetailFixture d;
    int merges = 0;
    SingleProjectView view(*d.f.context, d.f.environment.get(), d.web.id, d.workspace.id,
                           [&](const QUuid &, const QUuid &, DropZone) { ++merges; });
    view.resize(800, 500);
    view.show();
    EXPECT_NE(view.pane(), nullptr);
    QMimeData file;
    file.setText(QStringLiteral("/tmp/a.txt"));
    file.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))});
    EXPECT_FALSE(SingleProjectView::acceptsDrag(&file));
    dropText(&view, {400, 100}, QStringLiteral("pane drag text"));
    dropText(&view, {400, 100}, d.web.id.toString());
    // The same id without a file is accepted in other tests, so the URL alone makes the difference
    // here.
    dropText(&view, {400, 100}, d.api.id.toString(), true);
    // A merge may be asked for after the drop event has returned, so pending work is run before
    // the count is trusted to be zero.
    StateHarness::settle();
    EXPECT_EQ(merges, 0);
    EXPECT_FALSE(view.isDragTargeted());
    EXPECT_FALSE(view.overlay()->isVisible());
}

// Follows one drag without a drop, which is why a null merge callback will do. The enter at y 50
// writes the zone once; the moves to 60, 70 and 80 are still within the top 16% of the 500 high
// view and must not write again. The move to 480 enters the bottom zone and makes the second
// write.
TEST(SingleProjectView, HoveringWithinOneZoneWritesItOnce)
{
    DetailFixture d;
    SingleProjectView view(*d.f.context, d.f.environment.get(), d.web.id, d.workspace.id, nullptr);
    view.resize(800, 500);
    view.show();
    QMimeData mime;
    mime.setText(d.api.id.toString());
    QDragEnterEvent enter(QPoint(400, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &enter);
    for (int y : {60, 70, 80}) {
        QDragMoveEvent move(QPoint(400, y), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
    }
    EXPECT_TRUE(view.isDragTargeted());
    EXPECT_TRUE(view.overlay()->isVisible());
    EXPECT_EQ(view.activeDropZone(), DropZone::top);
    EXPECT_EQ(view.zoneWrites(), 1);
    QDragMoveEvent down(QPoint(400, 480), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &down);
    EXPECT_EQ(view.activeDropZone(), DropZone::bottom);
    EXPECT_EQ(view.zoneWrites(), 2);
    QDragLeaveEvent leave;
    QApplication::sendEvent(&view, &leave);
    EXPECT_FALSE(view.isDragTargeted());
    // Tests that the optional is empty: after the drag leaves there is no zone at all, not a
    // default one.
    EXPECT_FALSE(view.activeDropZone());
}

// The shown id belongs to no service in the state, so no pane can be built. The view itself is the
// drop target, not the pane, and still reports the dropped service.
TEST(SingleProjectView, AServiceWithoutAViewModelShowsNothingButTakesDrops)
{
    DetailFixture d;
    std::optional<QUuid> dropped;
    const QUuid ghost = QUuid::createUuid();
    SingleProjectView view(*d.f.context, d.f.environment.get(), ghost, d.workspace.id,
                           [&](const QUuid &a, const QUuid &, DropZone) { dropped = a; });
    view.resize(800, 500);
    view.show();
    EXPECT_EQ(view.pane(), nullptr);
    dropText(&view, {400, 250}, d.api.id.toString());
    // An empty optional compares unequal to any id, so this waits both for the callback to run and
    // for the right id.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dropped == d.api.id; }, bramblet::test::kProgramDeadlineMs));
}

// ---- the merge and its naming sheet -----------------------------------------------------------------

struct TreeCase {
    const char *name;
    DropZone zone;
    // No axis means that no split is made; droppedFirst then has no effect.
    std::optional<SplitAxis> axis;
    bool droppedFirst;
};

// A vertical axis stacks the two panes and a horizontal one sets them side by side. The dropped
// service comes first for top and left, second for bottom and right, so it lands on the side where
// it was let go.
const TreeCase treeCases[] = {
    {"topStacksTheDroppedFirst", DropZone::top, SplitAxis::vertical, true},
    {"bottomStacksTheTargetFirst", DropZone::bottom, SplitAxis::vertical, false},
    {"leftSetsTheDroppedFirst", DropZone::left, SplitAxis::horizontal, true},
    {"rightSetsTheTargetFirst", DropZone::right, SplitAxis::horizontal, false},
    {"centerKeepsOnlyTheTarget", DropZone::center, std::nullopt, false},
};

class MergedTree : public ::testing::TestWithParam<TreeCase> {};

TEST_P(MergedTree, SplitsAtTheSideOfTheDrop)
{
    const TreeCase &c = GetParam();
    const QUuid dropped = QUuid::createUuid();
    const QUuid target = QUuid::createUuid();
    const LayoutNode tree = WorkspaceDetailView::mergedTree(dropped, target, c.zone);
    // Dereferences without a check, so it may be used only on a panel that holds a service; a
    // split node or other content would crash the test here.
    const auto serviceOf = [](const LayoutNode &node) { return node.asPanel()->content.asProject()->id; };
    // A drop in the center gives a single panel with the target, and the dropped service is not in
    // the tree. There is no split to look at, so the test ends here.
    if (!c.axis) {
        ASSERT_TRUE(tree.isPanel());
        EXPECT_EQ(serviceOf(tree), target);
        return;
    }
    const LayoutNode::SplitNode *split = tree.asSplit();
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->axis, *c.axis);
    // Both panes start with half of the space, whichever side the drop was on.
    EXPECT_DOUBLE_EQ(split->ratio, 0.5);
    EXPECT_EQ(serviceOf(split->first.node()), c.droppedFirst ? dropped : target);
    EXPECT_EQ(serviceOf(split->second.node()), c.droppedFirst ? target : dropped);
}

INSTANTIATE_TEST_SUITE_P(Zones, MergedTree, ::testing::ValuesIn(treeCases), caseName);

// Starts the merge directly, without a drag. Nothing is added to the workspace until the sheet is
// confirmed; Return then creates the view, selects it and closes the sheet before the key event
// returns.
TEST(WorkspaceDetailView, ReturnInTheNamingSheetCreatesAndShowsTheView)
{
    DetailFixture d;
    d.f.state->selectionStore().setSelectedProjectId(d.web.id);
    auto view = d.detail();
    const qsizetype before = d.layoutsOfWorkspace().size();
    view->beginMerge(d.api.id, d.web.id, DropZone::right);
    ASSERT_TRUE(view->isCreatingLayout());
    NewViewSheet *sheet = view->namingSheet();
    EXPECT_EQ(sheet->title(), QStringLiteral("New View"));
    // The field is filled in beforehand, so the create button is enabled and Return alone is
    // enough.
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("New View"));
    EXPECT_TRUE(sheet->createButton()->isEnabled());
    QTest::keyClick(sheet->nameField()->lineEdit(), Qt::Key_Return);
    EXPECT_FALSE(view->isCreatingLayout());
    const QList<Layout> layouts = d.layoutsOfWorkspace();
    ASSERT_EQ(layouts.size(), before + 1);
    // Relies on a new view being listed last in its workspace.
    const Layout created = layouts.last();
    EXPECT_EQ(created.name, QStringLiteral("New View"));
    EXPECT_EQ(d.f.state->selectionStore().selectedLayoutId(), created.id);
    // The selection has already changed, but the detail view is given time to follow it.
    StateHarness::settle();
    EXPECT_EQ(view->shows(), WorkspaceDetailView::Shows::layout);
}

TEST(WorkspaceDetailView, AnEmptyNameCreatesNothingBlanksAreANameAndEscapeCancels)
{
    DetailFixture d;
    auto view = d.detail();
    const qsizetype before = d.layoutsOfWorkspace().size();
    view->beginMerge(d.api.id, d.web.id, DropZone::top);
    NewViewSheet *sheet = view->namingSheet();
    sheet->nameField()->setText(QString());
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    // With the field empty Return is ignored like the disabled button: the sheet stays open, and
    // Escape is what closes it.
    QTest::keyClick(sheet->nameField()->lineEdit(), Qt::Key_Return);
    EXPECT_TRUE(view->isCreatingLayout());
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(view->isCreatingLayout());
    EXPECT_EQ(d.layoutsOfWorkspace().size(), before);

    // A second merge after a cancelled one must work, and its sheet is fetched anew instead of
    // using the pointer from the first.
    view->beginMerge(d.api.id, d.web.id, DropZone::top);
    // Three blanks are not empty, so the button works, and the name is stored as typed without
    // trimming.
    view->namingSheet()->nameField()->setText(QStringLiteral("   "));
    QTest::mouseClick(view->namingSheet()->createButton(), Qt::LeftButton);
    ASSERT_EQ(d.layoutsOfWorkspace().size(), before + 1);
    EXPECT_EQ(d.layoutsOfWorkspace().last().name, QStringLiteral("   "));
}

// ---- Focus ---------------------------------------------------------------------------------------------

TEST(FocusDetailView, ShowsOnlyViewsOfTheFocusList)
{
    DetailFixture d;
    d.f.state->selectionStore().setSelectedLayoutId(d.view.id);
    FocusDetailView focus(*d.f.context, d.f.environment.get());
    focus.resize(900, 600);
    focus.show();
    StateHarness::settle();
    // Selected, but not in the Focus list: the empty state.
    EXPECT_EQ(focus.host(), nullptr);
    EXPECT_NE(focus.emptyState(), nullptr);

    d.f.state->addLayoutToFocus(d.view.id);
    // Clears the selection and sets it again, so that it changes after the view has joined the
    // list.
    d.f.state->selectionStore().setSelectedLayoutId(std::nullopt);
    d.f.state->selectionStore().setSelectedLayoutId(d.view.id);
    StateHarness::settle();
    ASSERT_NE(focus.host(), nullptr);
    EXPECT_EQ(focus.host()->layoutId(), d.view.id);
    // Joining Focus does not move the view: it still belongs to its own workspace.
    EXPECT_EQ(d.f.state->layoutWithId(d.view.id)->workspaceId, d.workspace.id);
}

// ---- snapshots ------------------------------------------------------------------------------------

class DetailSnapshots : public ::testing::TestWithParam<NamedTheme> {
protected:
    // Puts the theme's name behind the picture's, so the pictures of different themes do not
    // overwrite each other.
    QString snap(const QString &what) const { return what + u'-' + QLatin1String(GetParam().name); }
};

TEST_P(DetailSnapshots, EachViewInItsTheme)
{
    DetailFixture d(GetParam().theme);
    // With neither a view nor a service selected the workspace offers its chooser.
    d.f.state->deleteLayout(d.view);
    StateHarness::settle();
    auto view = d.detail();
    ASSERT_EQ(view->mainArea()->objectName(), QStringLiteral("newPaneChooser"));
    saveSnapshot(render(view.get()), snap(QStringLiteral("WorkspaceDetail-Chooser")));
    d.f.state->selectionStore().setSelectedProjectId(d.web.id);
    StateHarness::settle();
    auto *single = qobject_cast<SingleProjectView *>(view->mainArea());
    ASSERT_NE(single, nullptr);
    saveSnapshot(render(view.get()), snap(QStringLiteral("WorkspaceDetail-Service")));
    QMimeData mime;
    mime.setText(d.api.id.toString());
    // A point 40 pixels from the right edge at half height lies in the right zone. Only the enter
    // is sent, so the drop highlight is still up when the picture is taken; the leave below ends
    // the drag without merging.
    QDragEnterEvent enter(QPoint(single->width() - 40, single->height() / 2), Qt::CopyAction, &mime, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(single, &enter);
    saveSnapshot(render(view.get()), snap(QStringLiteral("WorkspaceDetail-DropRight")));
    QDragLeaveEvent leave;
    QApplication::sendEvent(single, &leave);

    NewViewSheet sheet(d.f.theme, QStringLiteral("New View"), nullptr, nullptr);
    sheet.resize(NewViewSheet::width, sheet.sizeHint().height());
    sheet.show();
    StateHarness::settle();
    saveSnapshot(render(&sheet), snap(QStringLiteral("NewViewSheet")));

    FocusDetailView focus(*d.f.context, d.f.environment.get());
    focus.resize(900, 600);
    focus.show();
    StateHarness::settle();
    saveSnapshot(render(&focus), snap(QStringLiteral("FocusDetail-Empty")));
    d.f.state->addLayoutToFocus(d.view.id);
    d.f.state->selectionStore().setSelectedLayoutId(d.view.id);
    StateHarness::settle();
    saveSnapshot(render(&focus), snap(QStringLiteral("FocusDetail-View")));
}

INSTANTIATE_TEST_SUITE_P(Themes, DetailSnapshots, ::testing::ValuesIn(contrastingThemes), caseName);

} // namespace
} // namespace bramblet::test
