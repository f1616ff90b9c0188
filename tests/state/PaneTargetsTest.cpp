// What an action on a pane carries (the selection, the unit partner, never a floating pane),
// moving such a block beside another pane, and moving panes into other views or a new one;
// against a real profile folder.

#include "PaneOpsFixture.h"
#include "state/ResumeStore.h"
#include "state/SelectionStore.h"

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;
using namespace bramblet::test::tree;

namespace {

QList<int> numbers(const QSet<QUuid> &ids)
{
    QList<int> list;
    for (const QUuid &id : ids) {
        list.append(number(id));
    }
    // A QSet has no fixed order, so the numbers are sorted to compare with the lists written in
    // the tables.
    std::sort(list.begin(), list.end());
    return list;
}

// Pane 1 is a device paired with service pane 2; 3 and 4 are plain service panes.
LayoutNode unitAndTwo()
{
    // The unit flag on split 11 is what makes panes 1 and 2 partners.
    return h(10, v(11, device(1, 90), project(2, 90), {.unit = true}), h(12, project(3, 91), project(4, 92)));
}

} // namespace

TEST(ActionTargets, SelectionUnitPartnersAndFloatingPanes)
{
    // `selectionHere` tells whether the selection is filed under the tested view, `partners`
    // whether unit partners are asked for, and `detached` lists the floating panes.
    struct Case {
        const char *name;
        bool selectionHere;
        QList<int> selected;
        int pane;
        bool partners;
        QList<int> detached;
        QList<int> expected;
    };
    // With panes 1 and 3 selected, an action on 1 gives 1, 2 and 3, since device 1 brings its
    // partner 2; without partners it stays at 1 and 3. A selection counts when it belongs to this
    // view and contains the pane acted on; otherwise the pane goes alone. Pane 99 is selected but
    // not in the tree, so it is dropped.
    const QList<Case> cases{
        {"no selection: the pane alone", true, {}, 3, true, {}, {3}},
        {"selection of another view does not count", false, {3, 4}, 3, true, {}, {3}},
        {"pane outside the selection acts alone", true, {3, 4}, 2, false, {}, {2}},
        {"selected pane brings the selection", true, {3, 4}, 3, true, {}, {3, 4}},
        {"selected ids the view lacks are dropped", true, {3, 4, 99}, 4, true, {}, {3, 4}},
        {"device brings its service pane", true, {1, 3}, 1, true, {}, {1, 2, 3}},
        {"without partners the device comes alone", true, {1, 3}, 1, false, {}, {1, 3}},
        {"floating panes are left out", true, {3, 4}, 3, true, {4}, {3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PaneWorld f;
        const Workspace w = f.addWorkspace("W", {90, 91, 92});
        const Layout view = f.addView(w.id, unitAndTwo());
        QSet<QUuid> selected;
        for (int n : c.selected) {
            selected.insert(uuid(n));
        }
        // A random id stands for another view, so the same pane numbers are selected but must be
        // ignored.
        f.state->setPanelSelection(c.selectionHere ? view.id : QUuid::createUuid(), selected);
        for (int n : c.detached) {
            // Floating is reported by the recording panels, so the world must not be built with
            // live panels here.
            f.panels->detachedIds.insert(uuid(n));
        }
        EXPECT_EQ(numbers(f.state->panelActionTargets(uuid(c.pane), view, c.partners)), c.expected);
    }
}

TEST(PaneSelection, TheStateAndItsPaneUIStoreHoldOneSelection)
{
    // This local name hides the tree builder h() for the rest of the test.
    StateHarness h; // no pane UI given: the state's own store answers
    AppState &state = h.make();
    PanelUIStore &store = state.panelUIStore();
    state.setPanelSelection(uuid(10), {uuid(1), uuid(2)});
    EXPECT_EQ(store.selectedPanelIds(), (QSet<QUuid>{uuid(1), uuid(2)}));
    EXPECT_EQ(store.selectionLayoutId(), uuid(10));
    // Written through the store and read through the state, the reverse of the lines above. Pane 2
    // was selected, so toggling takes it out and leaves pane 1.
    store.togglePanelSelection(uuid(2), uuid(10));
    EXPECT_EQ(state.selectedPanelIds(), QSet<QUuid>{uuid(1)});
    EXPECT_EQ(state.panelSelectionLayoutId(), uuid(10));
    // Clearing drops the view id along with the panes, so no empty selection stays tied to a view.
    state.clearPanelSelection();
    EXPECT_TRUE(store.selectedPanelIds().isEmpty());
    EXPECT_FALSE(state.panelSelectionLayoutId());
}

// The block keeps its own inner splits, 10 and 11. Split 12 loses pane 3 and disappears, leaving
// pane 4 as the rest, and a new split joins the two.
TEST(MoveGroup, ThreeSelectedPanesArriveTogetherLeftOfTheFourth)
{
    PaneWorld f;
    const Workspace w = f.addWorkspace("W", {90, 91, 92, 93});
    const Layout view =
        f.addView(w.id, h(10, project(1, 90), h(11, project(2, 91), h(12, project(3, 92), project(4, 93)))));
    f.state->setPanelSelection(view.id, {uuid(1), uuid(2), uuid(3)});
    // Asked for pane 2, but the answer is the whole selection of 1, 2 and 3.
    const QSet<QUuid> block = f.state->panelActionTargets(uuid(2), view, true);
    f.state->movePanelGroup(block, view, uuid(4), DropZone::left);
    const Layout now = f.view(view.id);
    // The "?" stands for a split whose id is not one of the numbered ones, here the split made by
    // the drop.
    EXPECT_EQ(shape(now.root), "H?(H10(1,H11(2,3)),4)");
    EXPECT_DOUBLE_EQ(split(now.root).ratio, 0.5);
    const LayoutNode moved = now.root.asSplit()->first.node();
    // The block's ratio is set again by pane count: pane 1 is alone on the first side and 2 and 3
    // share the other, so 1/3. The new root keeps 0.5 between block and target.
    EXPECT_NEAR(split(moved).ratio, 1.0 / 3.0, 1e-9) << "one of three panes on the first side";
    EXPECT_EQ(f.storedShape(view.id), "H?(H10(1,H11(2,3)),4)");
    // A move that succeeds ends the selection; the next test shows that a refused one keeps it.
    EXPECT_TRUE(f.state->selectedPanelIds().isEmpty());
    EXPECT_FALSE(f.state->panelSelectionLayoutId());
    EXPECT_FALSE(f.state->settings().guide.completedTasks.contains(GuideTask::stackPanes)) << "side by side";
}

// Three refused moves come first and must leave tree and selection as they were. The fourth is
// valid and stacks the panes.
TEST(MoveGroup, StackingCompletesTheGuideTaskAndRefusalsKeepTheSelection)
{
    PaneWorld f;
    const Workspace w = f.addWorkspace("W", {90, 91, 92});
    const Layout view = f.addView(w.id, h(10, project(1, 90), h(11, project(2, 91), project(3, 92))));
    f.state->setPanelSelection(view.id, {uuid(1), uuid(2)});
    // Every pane moved leaves nothing to drop on; a target that is not there takes nothing.
    f.state->movePanelGroup({uuid(1), uuid(2), uuid(3)}, view, uuid(3), DropZone::top);
    f.state->movePanelGroup({uuid(1), uuid(2)}, view, uuid(99), DropZone::top);
    // Pane 98 is not in the view, so there is no block to move although the target exists.
    f.state->movePanelGroup({uuid(98)}, view, uuid(3), DropZone::top);
    EXPECT_EQ(f.shapeOf(view.id), "H10(1,H11(2,3))");
    EXPECT_EQ(f.state->selectedPanelIds().size(), 2);

    f.state->movePanelGroup({uuid(1), uuid(2)}, view, uuid(3), DropZone::bottom);
    // Dropping at the bottom puts the target on the first side and the block on the second, and
    // panes 1 and 2 stay side by side in split 10.
    EXPECT_EQ(f.shapeOf(view.id), "V?(3,H10(1,2))");
    EXPECT_TRUE(f.state->settings().guide.completedTasks.contains(GuideTask::stackPanes));
}

TEST(MoveGroup, ABlockSharingASplitWithTheRestGetsAFreshSplitId)
{
    // Panes 1 and 3 sit on both sides of split 10, which the rest (2 and 4) keeps as well.
    PaneWorld f;
    // The four panes form two pairs, and the block takes one pane from each pair, so splits 11 and
    // 12 both disappear.
    const Workspace w = f.addWorkspace("W", {90, 91, 92, 93});
    const Layout view =
        f.addView(w.id, h(10, h(11, project(1, 90), project(2, 91)), h(12, project(3, 92), project(4, 93))));
    f.state->movePanelGroup({uuid(1), uuid(3)}, view, uuid(4), DropZone::left);
    // The rest keeps split 10 around 2 and 4. The block of 1 and 3 would need split 10 too, and
    // the id would then occur twice in one tree, so it gets a new one. The block then lands left
    // of 4 in another new split, which gives the two "?" marks.
    EXPECT_EQ(f.shapeOf(view.id), "H10(2,H?(H?(1,3),4))");
    EXPECT_EQ(f.storedShape(view.id), "H10(2,H?(H?(1,3),4))");
}

TEST(MoveIntoView, RulesOfWhereAPaneMayGo)
{
    // `source` and `target_` are the shapes expected afterwards; a refused move leaves both views
    // as they were built.
    struct Case {
        const char *name;
        int target; // 0 own view, 1 a view of the same workspace, 2 another workspace's, 3 a Focus view
        int pane;
        std::string source;
        std::string target_;
    };
    // Pane 2 is an agent pane, so the rule about a service already shown does not concern it and
    // the workspace rule alone decides. Pane 1 shows service 90, which view 1 already shows in
    // pane 5, so it stays where it is.
    const QList<Case> cases{
        {"own view", 0, 2, "H10(1,2)", "H10(1,2)"},
        {"another workspace", 2, 2, "H10(1,2)", "7"},
        {"a Focus view takes panes of any workspace", 3, 2, "1", "H?(8,2)"},
        {"same workspace", 1, 2, "1", "H?(5,2)"},
        {"a service already shown there stays", 1, 1, "H10(1,2)", "5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PaneWorld f;
        const Workspace w = f.addWorkspace("W", {90, 91});
        const Workspace other = f.addWorkspace("Other", {92});
        f.addAgent(60);
        const Layout source = f.addView(w.id, h(10, project(1, 90), agent(2, 60)));
        const Layout same = f.addView(w.id, project(5, 90));
        const Layout foreign = f.addView(other.id, project(7, 92));
        const Layout focus = f.addView(AppState::focusWorkspaceId, project(8, 92));
        // The order must match the numbers used for Case::target.
        const QList<QUuid> targets{source.id, same.id, foreign.id, focus.id};
        f.state->movePanelsToLayout(uuid(c.pane), targets[c.target]);
        EXPECT_EQ(f.shapeOf(source.id), c.source);
        EXPECT_EQ(f.shapeOf(targets[c.target]), c.target_);
        // Checked for refused moves as well: the stored target must then still hold its old tree.
        EXPECT_EQ(f.storedShape(targets[c.target]), c.target_);
    }
}

TEST(MoveIntoView, ThreePaneTargetGivesTheNewPaneAQuarterOnTheRight)
{
    PaneWorld f;
    const Workspace w = f.addWorkspace("W", {90, 91, 92, 93});
    const Layout source = f.addView(w.id, h(10, project(1, 90), project(2, 91)));
    const Layout target = f.addView(w.id, h(20, project(3, 92), h(21, project(4, 93), project(5, 94))));
    f.state->movePanelsToLayout(uuid(2), target.id);
    const Layout now = f.view(target.id);
    EXPECT_EQ(shape(now.root), "H?(H20(3,H21(4,5)),2)");
    // Three panes were there and one arrives, so the old tree keeps 3/4 of the width and the
    // newcomer gets 1/4.
    EXPECT_DOUBLE_EQ(split(now.root).ratio, 0.75);
    // The source had a second pane, so it stays, and its split 10 gives way to pane 1.
    EXPECT_EQ(f.shapeOf(source.id), "1");
    EXPECT_FALSE(f.state->selectionStore().selectedLayoutId()) << "the target is not selected";
}

// Pane 1 is the source's only pane, so moving it deletes that view from memory and from the
// folder. The target's empty pane is replaced and not split.
TEST(MoveIntoView, AnEmptyTargetIsReplacedAndAnEmptiedSourceGoes)
{
    struct Case {
        const char *name;
        bool sourceSelected;
    };
    for (const Case &c : {Case{"selected source", true}, Case{"source not selected", false}}) {
        SCOPED_TRACE(c.name);
        PaneWorld f;
        const Workspace w = f.addWorkspace("W", {90});
        const Layout source = f.addView(w.id, project(1, 90), "source");
        const Layout target = f.addView(w.id, project(2, 95), "target"); // 95: an empty pane
        // Gives the second case a view to have selected that takes no part in the move.
        const Layout bystander = f.addView(w.id, project(3, 96), "bystander");
        f.show(w.id, c.sourceSelected ? source.id : bystander.id);
        f.state->movePanelsToLayout(uuid(1), target.id);
        EXPECT_EQ(f.shapeOf(target.id), "1");
        EXPECT_EQ(f.shapeOf(source.id), "gone");
        EXPECT_FALSE(f.storedLayout(source.id));
        // The selection follows the pane when its view was the selected one; otherwise it stays on
        // the bystander.
        EXPECT_EQ(f.state->selectionStore().selectedLayoutId(), c.sourceSelected ? target.id : bystander.id);
        // A view emptied by a move does not count as closed, so it is not offered for reopening:
        // its pane lives on in the target.
        EXPECT_TRUE(f.state->resumeStore().closedLayouts().isEmpty());
    }
}

// Runs as one story: a refused call, then two of three panes into a new view of the same
// workspace, then the last pane into a Focus view. The later steps depend on what the earlier ones
// left.
TEST(NewViewFromPanes, FollowsTheWorkspaceRulesAndNamesTheViewAfterTheFirstPane)
{
    PaneWorld f;
    const Workspace w = f.addWorkspace("W", {90, 91, 92});
    const Workspace other = f.addWorkspace("Other");
    const Layout source = f.addView(w.id, h(10, project(1, 90), h(11, project(2, 91), project(3, 92))));
    f.show(w.id, source.id);

    // A pane of W may go into a new view of W or of Focus, but not of another ordinary workspace.
    f.state->createLayoutFromPanel(uuid(1), other.id);
    EXPECT_EQ(f.state->layouts().size(), 1) << "another workspace's id: nothing";

    f.state->setPanelSelection(source.id, {uuid(1), uuid(2)});
    // Called for pane 2, yet pane 1 comes along as part of the selection.
    f.state->createLayoutFromPanel(uuid(2), w.id);
    ASSERT_EQ(f.state->layouts().size(), 2);
    const Layout made = f.state->layouts().last();
    // Pane 1 comes first in the tree and shows service 90, so it gives the name, although the call
    // named pane 2.
    EXPECT_EQ(made.name, "svc90");
    EXPECT_EQ(made.workspaceId, w.id);
    EXPECT_EQ(made.icon, "square.grid.2x2");
    EXPECT_FALSE(made.color);
    EXPECT_EQ(made.order, 1);
    // Panes 1 and 2 were in different splits; the moved part keeps split 10, and split 11 vanishes
    // from the source with pane 3 left alone.
    EXPECT_EQ(shape(made.root), "H10(1,2)");
    EXPECT_EQ(f.shapeOf(source.id), "3");
    EXPECT_EQ(f.state->selectionStore().selectedLayoutId(), source.id) << "the source stayed, so it stays selected";

    // The last pane into a Focus view: the source goes and the new view is shown.
    f.state->createLayoutFromPanel(uuid(3), AppState::focusWorkspaceId);
    EXPECT_EQ(f.shapeOf(source.id), "gone");
    const Layout focus = f.state->layouts().last();
    EXPECT_EQ(focus.workspaceId, AppState::focusWorkspaceId);
    EXPECT_EQ(focus.name, "svc92");
    // The selection is read after settling, since the view and the workspace both change here.
    StateHarness::settle();
    EXPECT_EQ(f.state->selectionStore().selectedLayoutId(), focus.id);
    EXPECT_EQ(f.state->selectionStore().selectedWorkspaceId(), AppState::focusWorkspaceId)
        << "shown where it is, not in W's tabs";
    // The new view must also be listed in the settings as a Focus view, besides carrying the Focus
    // workspace id.
    EXPECT_TRUE(f.state->settings().focusLayoutIds.contains(focus.id));
}

TEST(PanelTitles, ByWhatThePaneShows)
{
    PaneWorld f;
    f.addWorkspace("W", {90});
    // addAgent returns a copy, so the changed record has to be inserted again under the same id to
    // take effect. The tabs below are handled the same way.
    AgentSession titled = f.addAgent(60);
    // The spaces around the name are there to be trimmed from the title.
    titled.name = QStringLiteral("  Fix the login ");
    f.sessions->agentSessions.insert(titled.id, titled);
    BrowserSession named = f.addTab(70);
    named.title = QStringLiteral("Docs");
    f.sessions->browserSessions.insert(named.id, named);
    BrowserSession hosted = f.addTab(71, QStringLiteral("http://localhost:5173/app"));
    hosted.title.clear();
    f.sessions->browserSessions.insert(hosted.id, hosted);
    // This URL has no host, so the title falls back to the URL itself.
    BrowserSession hostless = f.addTab(72, QStringLiteral("about:blank"));
    hostless.title.clear();
    f.sessions->browserSessions.insert(hostless.id, hostless);

    // Session 69 has no record and the tool is not a known one, so the tool's raw text is what
    // remains for the title.
    const LayoutNode unknownAgent = LayoutNode::panel(
        uuid(5), PanelContent::Agent{uuid(69), std::nullopt, AgentType(QStringLiteral("no-such-tool"))});
    struct Case {
        const char *name;
        LayoutNode pane;
        QString expected;
    };
    // Service 95 and tab 79 have no record. The first makes an empty pane, titled "New View", and
    // the second gives the plain "Browser".
    const QList<Case> cases{
        {"service", project(1, 90), "svc90"},
        {"empty pane", project(1, 95), "New View"},
        {"agent with a title", agent(2, 60), "Fix the login"},
        {"agent gone, unknown tool", unknownAgent, "no-such-tool"},
        {"titled tab", browser(3, {70}), "Docs"},
        {"untitled tab with a host", browser(3, {71}), "Browser · localhost"},
        {"untitled tab without a host", browser(3, {72}), "Browser · about:blank"},
        {"tab without a record", browser(3, {79}), "Browser"},
        {"simulator", device(4, 90), "Simulator"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(f.state->panelTitle(panelNode(c.pane)), c.expected) << c.name;
    }
}

// A group needs three things: a pane being dragged, a selection of several panes that contains it,
// and the view that holds them.
TEST(DraggedGroup, OnlyMultiPaneSelectionsOfTheDraggedPane)
{
    PaneWorld f;
    const Workspace w = f.addWorkspace("W", {90, 91, 92});
    const Layout view = f.addView(w.id, unitAndTwo());
    EXPECT_TRUE(f.state->draggedPanelGroup(view.id).isEmpty()) << "nothing dragged";
    f.panels->dragged = uuid(1);
    // Device 1 has service pane 2 as its partner, and counting it would make a group of two.
    EXPECT_TRUE(f.state->draggedPanelGroup(view.id).isEmpty()) << "a lone device, partner not counted";
    f.state->setPanelSelection(view.id, {uuid(1), uuid(3)});
    // The partner is left out here as well, so pane 2 is missing from the result.
    EXPECT_EQ(numbers(f.state->draggedPanelGroup(view.id)), (QList<int>{1, 3}));
    // The drag and the selection are still in place; the unknown view id alone makes the result
    // empty.
    EXPECT_TRUE(f.state->draggedPanelGroup(QUuid::createUuid()).isEmpty());
}
