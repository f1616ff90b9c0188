// The view store and new views and panes: orders, the Focus list, saving edits, the content key
// of the selection, New View, splits and empty panes, against a real profile folder.

#include "StateHarness.h"
#include "config/FolderStorageManager.h"
#include "model/Json.h"
#include "model/LayoutTreeBuilder.h"
#include "state/SelectionStore.h"

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;
using namespace bramblet::test::tree;

namespace {

// Exercises the view store and the pane commands through AppState, and checks results both in
// memory and in the profile folder. Loaded prepares a profile without a starter workspace and
// loads the state from it; onDisk then reads the folder again from scratch, so a change that was
// never saved cannot pass for a stored one. Trees are built from small numbers, where pane, split
// and service ids come from uuid(n), and compared as text such as "H10(1,2)". Ids the state
// creates itself have no such number and appear as "?".
struct Loaded {
    StateHarness h;
    AppState *state = nullptr;
    Loaded()
    {
        {
            // The seed must be gone before make() builds the state, which then loads the settings
            // written here.
            auto seed = h.seed();
            Configuration::Settings settings = seed->manager->configuration().settings;
            settings.guide.didCreateStartView = true; // no starter workspace
            seed->manager->updateSettings(settings);
        }
        state = &h.make();
        h.load();
        StateHarness::settle();
    }
    // What a fresh read of the profile folder finds.
    Configuration onDisk() const { return FolderStorageManager(state->configFolderPath()).loadConfiguration(); }
    std::optional<Layout> storedLayout(const QUuid &id) const
    {
        // Taking the member straight from the returned object keeps that whole temporary alive for
        // the loop. Each call reads the folder anew, so the result reflects the files at that
        // moment.
        for (const Layout &layout : onDisk().layouts) {
            if (layout.id == id) {
                return layout;
            }
        }
        return std::nullopt;
    }
    Workspace addWorkspace(const QString &name, QList<Service> services = {})
    {
        Workspace w = makeWorkspace(name, std::move(services));
        state->addWorkspace(w);
        return w;
    }
    Layout viewWith(const QUuid &workspaceId, LayoutNode root)
    {
        Layout layout = Layout::makeNew(workspaceId);
        layout.root = std::move(root);
        state->addLayout(layout);
        // Hands back the stored record, with the order and save time the state gave it, so tests
        // can compare later states with it.
        return *state->layoutWithId(layout.id);
    }
};

struct OrderCase {
    const char *name;
    QList<qint64> sameWorkspace;
    QList<qint64> otherWorkspace;
    // The order the new record brings along. In each case it differs from the expected one or
    // comes from another workspace, so that taking it over would be noticed.
    qint64 passed;
    qint64 expected;
};

class NewViewOrder : public ::testing::TestWithParam<OrderCase> {};

} // namespace

// Seeds both workspaces with given orders, adds one view and expects its order to depend on its
// own workspace alone, in memory as well as on disk.
TEST_P(NewViewOrder, IsOnePastTheHighestOfItsWorkspace)
{
    const OrderCase &c = GetParam();
    Loaded f;
    const Workspace w = f.addWorkspace("w");
    const Workspace other = f.addWorkspace("other");
    // Orders written straight to the store, as a load would leave them.
    QList<Layout> seeded;
    for (qint64 order : c.sameWorkspace) {
        seeded.append(makeLayout("same", w.id, {}, order));
    }
    for (qint64 order : c.otherWorkspace) {
        seeded.append(makeLayout("other", other.id, {}, order));
    }
    // Replaces the whole list. Going through addLayout would give the seeded views orders of its
    // own and lose the gaps these cases need.
    f.state->setLayouts(seeded);

    Layout added = makeLayout("added", w.id, {}, c.passed);
    EXPECT_TRUE(f.state->addLayout(added));
    // Stops the test here if the view is absent, since the next line dereferences it.
    ASSERT_TRUE(f.state->layoutWithId(added.id));
    EXPECT_EQ(f.state->layoutWithId(added.id)->order, c.expected);
    // The new record goes to the end of the list.
    EXPECT_EQ(f.state->layouts().last().id, added.id);
    ASSERT_TRUE(f.storedLayout(added.id));
    EXPECT_EQ(f.storedLayout(added.id)->order, c.expected);
}

// The rule is highest order plus one, or zero for a workspace without views. Orders 0 and 5 give
// 6, not the free 1; a lone 1 gives 2 although the other workspace reaches 40; and a 7 found only
// elsewhere still gives 0.
INSTANTIATE_TEST_SUITE_P(Orders, NewViewOrder,
                         ::testing::Values(OrderCase{"FirstViewGetsZero", {}, {}, 9, 0},
                                           OrderCase{"GapsAreKept", {0, 5}, {}, 0, 6},
                                           OrderCase{"OtherWorkspacesDoNotCount", {1}, {40}, 3, 2},
                                           OrderCase{"OnlyOtherWorkspaces", {}, {7}, 7, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ViewStore, AddingKeepsCreationTimeStampsTheSaveAndNormalisesTheTree)
{
    Loaded f;
    const Workspace w = f.addWorkspace("w");
    Layout layout = Layout::makeNew(w.id);
    // Three days back, so the stamp set by the save is plainly later and the comparison does not
    // hang on clock resolution.
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-3);
    layout.createdAt = old;
    layout.updatedAt = old;
    // A minimized pane alone in a stack is not a normalised tree.
    layout.root = v(1, project(2, 90, true), project(3, 91, true));
    f.state->addLayout(layout);
    const Layout stored = *f.state->layoutWithId(layout.id);
    EXPECT_EQ(stored.createdAt, old);
    EXPECT_GT(stored.updatedAt, old);
    // Compared with the normalised form of the input, so the test holds whatever that form looks
    // like.
    EXPECT_EQ(stored.root, layout.root.normalized());
    EXPECT_FALSE(f.state->selectionStore().selectedLayoutId()) << "adding does not select";
}

TEST(ViewStore, OnlyViewsOfFocusItselfJoinTheFocusListOnce)
{
    Loaded f;
    const Workspace w = f.addWorkspace("w");
    const Layout real = makeLayout("real", w.id, {});
    f.state->addLayout(real);
    // A view of an ordinary workspace does not join the Focus list just by being added.
    EXPECT_TRUE(f.state->settings().focusLayoutIds.isEmpty());

    const Layout focus = makeLayout("focus", AppState::focusWorkspaceId, {});
    f.state->addLayout(focus);
    EXPECT_EQ(f.state->settings().focusLayoutIds, QList<QUuid>{focus.id});
    EXPECT_EQ(f.onDisk().settings.focusLayoutIds, QList<QUuid>{focus.id});

    // Already listed: the list stays as it is (the record itself is a second view with that id).
    Layout listed = makeLayout("listed", AppState::focusWorkspaceId, {});
    Configuration::Settings settings = f.state->settings();
    // Puts the id on the list before its view exists; adding the view afterwards must not list it
    // a second time.
    settings.focusLayoutIds.append(listed.id);
    f.state->updateSettings(settings);
    f.state->addLayout(listed);
    const QList<QUuid> expected{focus.id, listed.id};
    EXPECT_EQ(f.state->settings().focusLayoutIds, expected);
    EXPECT_EQ(f.onDisk().settings.focusLayoutIds, expected);
}

// Edits name, colour and tree of the first of two views, saves it and checks that the record is
// replaced where it stands and written to disk.
TEST(ViewStore, PersistStoresEveryFieldInPlaceAndMovesTheSaveTime)
{
    Loaded f;
    const Workspace w = f.addWorkspace("w");
    const Layout first = f.viewWith(w.id, project(1, 90));
    const Layout second = f.viewWith(w.id, project(2, 91));

    Layout edited = first;
    edited.name = QStringLiteral("Renamed");
    edited.color = QStringLiteral("ff0000");
    edited.root = h(3, project(1, 90), project(4, 92));
    // An outdated time in the edited copy: the store must set its own, or the save would appear to
    // lie a day before the previous one.
    edited.updatedAt = first.updatedAt.addDays(-1);
    f.state->persistLayout(edited);

    ASSERT_EQ(f.state->layouts().size(), 2);
    // Index 0 shows that the record was replaced, not removed and appended.
    EXPECT_EQ(f.state->layouts()[0].id, first.id) << "same position";
    const Layout now = *f.state->layoutWithId(first.id);
    EXPECT_EQ(now.name, "Renamed");
    EXPECT_EQ(now.color, QStringLiteral("ff0000"));
    EXPECT_EQ(shape(now.root), "H3(1,4)");
    // Not strictly greater, because both saves can fall within the same clock tick.
    EXPECT_GE(now.updatedAt, first.updatedAt);
    const auto stored = f.storedLayout(first.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, "Renamed");
    EXPECT_EQ(shape(stored->root), "H3(1,4)");

    // Saving an unchanged view still moves its save time.
    const QDateTime before = now.updatedAt;
    // Saves the second view exactly as stored, so the time is the only thing that can change.
    f.state->persistLayout(*f.state->layoutWithId(second.id));
    EXPECT_GE(f.state->layoutWithId(second.id)->updatedAt, before);
}

TEST(ViewStore, PersistingAViewDeletedMeanwhileChangesAndWritesNothing)
{
    Loaded f;
    const Workspace w = f.addWorkspace("w");
    const Layout kept = f.viewWith(w.id, project(1, 90));
    const Layout gone = f.viewWith(w.id, project(2, 91));
    f.state->removeLayout(gone);
    // The list as it stands after the removal; comparing against it whole also catches a change to
    // the view that was kept.
    const QList<Layout> before = f.state->layouts();

    // An edit made on a copy that outlived its view. Saving it must not bring the view back.
    Layout late = gone;
    late.name = QStringLiteral("Late edit");
    f.state->persistLayout(late);
    EXPECT_EQ(f.state->layouts(), before);
    EXPECT_FALSE(f.state->layoutWithId(gone.id));
    EXPECT_FALSE(f.storedLayout(gone.id)) << "no file written for the deleted view";
    // Shows that the folder was really read, so the missing view above is not just the result of
    // an empty load.
    EXPECT_TRUE(f.storedLayout(kept.id));
}

TEST(ViewStore, SelectedLayoutFollowsTheSelectedId)
{
    Loaded f;
    const Workspace w = f.addWorkspace("w");
    const Layout view = f.viewWith(w.id, project(1, 90));
    EXPECT_FALSE(f.state->selectedLayout());
    f.state->selectionStore().setSelectedWorkspaceId(w.id);
    f.state->selectionStore().setSelectedLayoutId(view.id);
    ASSERT_TRUE(f.state->selectedLayout());
    EXPECT_EQ(f.state->selectedLayout()->id, view.id);
    // The id is looked up each time: one that matches no view gives an empty result and not the
    // view selected before.
    f.state->selectionStore().setSelectedLayoutId(QUuid::createUuid());
    EXPECT_FALSE(f.state->selectedLayout());
}

TEST(ViewStore, SelectionContentKeyListsSortedIdsOfEachKind)
{
    Loaded f;
    const Workspace w = f.addWorkspace("w");
    // Services 92 then 90 in tree order, two browser tabs, one agent.
    const Layout view =
        f.viewWith(w.id, h(10, project(1, 92), h(11, project(2, 90), h(12, browser(3, {71, 70}), agent(4, 60)))));
    const Layout empty = f.viewWith(w.id, project(5, 93));
    const QString id = json::uuidText(view.id);
    // The key writes ids in upper case. A test id is this prefix followed by twelve digits, so
    // service 90 ends in 000000000090.
    const QString u = kPrefix.toUpper();

    struct Case {
        const char *name;
        std::optional<QUuid> layoutId;
        std::optional<QUuid> projectId;
        QString expected;
    };
    // The tree holds services 92, 90 and tabs 71, 70, but the key lists 90, 92 and 70, 71, so
    // moving panes around does not change it. A kind without entries keeps its label, as in
    // "browsers:|agents:". The service counts only if the view id is absent or unknown.
    const QList<Case> cases{
        {"view", view.id, std::nullopt,
         "layout:" + id + "|projects:" + u + "000000000090," + u + "000000000092|browsers:" + u + "000000000070," + u +
             "000000000071|agents:" + u + "000000000060"},
        {"view wins over service", view.id, uuid(90),
         "layout:" + id + "|projects:" + u + "000000000090," + u + "000000000092|browsers:" + u + "000000000070," + u +
             "000000000071|agents:" + u + "000000000060"},
        {"no browsers or agents", empty.id, std::nullopt,
         "layout:" + json::uuidText(empty.id) + "|projects:" + u + "000000000093|browsers:|agents:"},
        {"unknown view falls to the service", QUuid::createUuid(), uuid(90), "project:" + u + "000000000090"},
        {"service", std::nullopt, uuid(91), "project:" + u + "000000000091"},
        {"nothing", std::nullopt, std::nullopt, "project:none"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(f.state->selectionContentKey(c.layoutId, c.projectId), c.expected) << c.name;
    }
}

TEST(NewViews, NewViewCommandFollowsTheSelectedWorkspace)
{
    struct Case {
        const char *name;
        int selection; // 0 none, 1 real workspace, 2 Focus, 3 unknown id
        bool created;
    };
    const QList<Case> cases{
        {"none selected", 0, false}, {"real workspace", 1, true}, {"Focus", 2, true}, {"unknown workspace", 3, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Loaded f;
        const Workspace w = f.addWorkspace("w");
        // Indexed by the selection number of the case, so the order here must match the comment on
        // that field.
        const QList<std::optional<QUuid>> ids{std::nullopt, w.id, AppState::focusWorkspaceId, QUuid::createUuid()};
        f.state->selectionStore().setSelectedWorkspaceId(ids[c.selection]);
        const qsizetype before = f.state->layouts().size();
        EXPECT_EQ(f.state->newViewInSelectedWorkspace(), c.created);
        EXPECT_EQ(f.state->layouts().size(), before + (c.created ? 1 : 0));
        // Without a new view, last() would return some other view, or fail on an empty list.
        if (!c.created) {
            continue;
        }
        const Layout view = f.state->layouts().last();
        // The dereference holds because only selections 1 and 2 create a view, and both have an
        // id.
        EXPECT_EQ(view.workspaceId, *ids[c.selection]);
        EXPECT_EQ(f.state->selectionStore().selectedLayoutId(), view.id);
        // Only a view created while Focus is selected joins the Focus list.
        EXPECT_EQ(f.state->settings().focusLayoutIds.contains(view.id), c.selection == 2);
        EXPECT_TRUE(f.storedLayout(view.id));
    }
}

TEST(NewViews, TwoNewViewsInARowAreBothNewViewWithNextOrders)
{
    Loaded f;
    const Workspace w = f.addWorkspace("w");
    // Takes order 0, so the two new views are expected at 1 and 2.
    f.viewWith(w.id, project(1, 90));
    f.state->createNewView(w.id);
    f.state->createNewView(w.id);
    const QList<Layout> views = f.state->layoutsInWorkspace(w.id);
    ASSERT_EQ(views.size(), 3);
    // The index is also the expected order. Both views have the same name, since no number is
    // added to tell them apart.
    for (int i : {1, 2}) {
        EXPECT_EQ(views[i].name, "New View");
        EXPECT_EQ(views[i].order, i);
        EXPECT_EQ(views[i].icon, "square.grid.2x2");
        EXPECT_FALSE(views[i].color);
        EXPECT_EQ(views[i].root.panelCount(), 1);
        EXPECT_TRUE(f.state->isOrphanedServicePanel(views[i].root)) << "opens as one empty pane";
    }
    // Each new view is selected as it is created, so the last one stays selected.
    EXPECT_EQ(f.state->selectionStore().selectedLayoutId(), views[2].id);
}

namespace {

struct SplitCase {
    const char *name;
    DropZone edge;
    // What the pane commands treat as active: 0 nothing (the last pane), 1 agent, 2 service, 3 browser tab,
    // 4 an agent the view does not show (falls through to the next step).
    int focus;
    std::string expected; // "?" is the new pane and its new split
};

class SplitActive : public ::testing::TestWithParam<SplitCase> {};

} // namespace

TEST_P(SplitActive, InsertsAnEmptyPaneBesideTheActivePane)
{
    const SplitCase &c = GetParam();
    Loaded f;
    const Workspace w = f.addWorkspace("w");
    // Reads as H10(1,H11(2,3)): pane 1 holds agent 60, pane 2 service 90, and pane 3 the tabs 70
    // and 71.
    const Layout view = f.viewWith(w.id, h(10, agent(1, 60), h(11, project(2, 90), browser(3, {70, 71}))));
    f.state->selectionStore().setSelectedWorkspaceId(w.id);
    f.state->selectionStore().setSelectedLayoutId(view.id);
    // Set so that the check for leaving full screen has something to clear; none of the cases
    // would do so by itself.
    f.state->setFullscreenPanelId(uuid(2));
    switch (c.focus) {
    case 1:
        f.state->setActiveAgentSessionId(uuid(60));
        break;
    case 2:
        f.state->setActiveProjectId(uuid(90));
        break;
    case 3:
        // The second tab of pane 3, so the pane must be found through a tab that is not its first.
        f.state->setActiveBrowserSessionId(uuid(71));
        break;
    case 4:
        // Agent 69 is in no pane of the view, so the search must go on to the active service and
        // split pane 2.
        f.state->setActiveAgentSessionId(uuid(69));
        f.state->setActiveProjectId(uuid(90));
        break;
    default:
        break;
    }

    f.state->splitActivePanel(c.edge);
    const Layout now = *f.state->layoutWithId(view.id);
    EXPECT_EQ(shape(now.root), c.expected);
    const QList<LayoutNode::PanelNode> panels = now.root.allPanels();
    // The new pane gets a fresh id that is not one of the numbered test ids; number() is negative
    // for it, which is how it is found.
    const auto added = std::find_if(panels.cbegin(), panels.cend(), [](const auto &p) { return number(p.id) < 0; });
    ASSERT_NE(added, panels.cend());
    EXPECT_TRUE(f.state->isOrphanedServicePanel(LayoutNode(*added)));
    // The new pane is noted as waiting for focus, which splitPanel with a given pane does not do.
    EXPECT_EQ(f.state->panelAwaitingFocus(), added->id);
    EXPECT_FALSE(f.state->fullscreenPanelId()) << "full screen is left";
    EXPECT_EQ(f.h.telemetry->events.count("panel_split"), 1);
    EXPECT_TRUE(f.state->settings().guide.completedTasks.contains(GuideTask::splitPane));
    EXPECT_EQ(shape(f.storedLayout(view.id)->root), c.expected);
}

// Left and right make an H split, top and bottom a V split; left and top put the new pane first.
// Splitting pane 1 to the left thus turns "1" into "H?(?,1)". The new split stays nested even
// inside a split of the same direction, as in H11(2,H?(3,?)).
INSTANTIATE_TEST_SUITE_P(Edges, SplitActive,
                         ::testing::Values(SplitCase{"RightOfLastPane", DropZone::right, 0, "H10(1,H11(2,H?(3,?)))"},
                                           SplitCase{"BelowLastPane", DropZone::bottom, 0, "H10(1,H11(2,V?(3,?)))"},
                                           SplitCase{"LeftOfFocusedAgent", DropZone::left, 1, "H10(H?(?,1),H11(2,3))"},
                                           SplitCase{"AboveFocusedService", DropZone::top, 2, "H10(1,H11(V?(?,2),3))"},
                                           SplitCase{"RightOfFocusedTab", DropZone::right, 3, "H10(1,H11(2,H?(3,?)))"},
                                           SplitCase{"AgentNotInViewFallsToService", DropZone::right, 4,
                                                     "H10(1,H11(H?(2,?),3))"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(NewPanes, SplitsWithoutATargetDoNothing)
{
    Loaded f;
    const Workspace w = f.addWorkspace("w");
    const Layout view = f.viewWith(w.id, h(10, project(1, 90), project(2, 91)));
    // Selects only the workspace, so splitActivePanel finds no view to work on.
    f.state->selectionStore().setSelectedWorkspaceId(w.id);

    // No view selected.
    f.state->splitActivePanel(DropZone::right);
    // A pane the view does not hold, and a view that does not exist.
    f.state->splitPanel(view.id, uuid(99), uuid(90), DropZone::right);
    f.state->splitPanel(QUuid::createUuid(), uuid(1), uuid(90), DropZone::right);
    // Changing the content of a pane in an unknown view must be ignored too.
    f.state->setPanelContent(QUuid::createUuid(), uuid(1), PanelContent::project(uuid(95)));

    // Both panes keep their places, and the checks below make sure that a split that did nothing
    // is neither reported nor ticked off in the guide.
    EXPECT_EQ(shape(f.state->layoutWithId(view.id)->root), "H10(1,2)");
    EXPECT_FALSE(f.state->panelAwaitingFocus());
    EXPECT_EQ(f.h.telemetry->events.count("panel_split"), 0);
    EXPECT_FALSE(f.state->settings().guide.completedTasks.contains(GuideTask::splitPane));
}

TEST(NewPanes, SplittingAGivenPaneShowsTheServiceAndKeepsFocusAndFullScreen)
{
    Loaded f;
    const Service s = makeService("api");
    const Workspace w = f.addWorkspace("w", {s});
    const Layout view = f.viewWith(w.id, h(10, project(1, 90), project(2, 91)));
    // Full screen is on the very pane being split, the case where leaving it would be most likely,
    // and it must still stay.
    f.state->setFullscreenPanelId(uuid(1));
    f.state->splitPanel(view.id, uuid(1), s.id, DropZone::bottom);
    const LayoutNode root = f.state->layoutWithId(view.id)->root;
    // Pane 1 moves into a new vertical split with the added pane below it, while split 10 and pane
    // 2 stay as they were.
    EXPECT_EQ(shape(root), "H10(V?(1,?),2)");
    EXPECT_TRUE(root.panelIdForService(s.id));
    EXPECT_FALSE(f.state->panelAwaitingFocus());
    EXPECT_EQ(f.state->fullscreenPanelId(), uuid(1));
    // A split of a given pane is reported just like one made from the active pane.
    EXPECT_EQ(f.h.telemetry->events.count("panel_split"), 1);
}

TEST(NewPanes, SetPanelContentKeepsThePaneAndItsMinimizedState)
{
    Loaded f;
    const Workspace w = f.addWorkspace("w");
    const Layout view = f.viewWith(w.id, v(10, project(1, 90), project(2, 91, true)));
    // Only the content is taken; pane number 3 is dropped with the node. The tree:: prefix is
    // needed because the variable being declared hides the helper of the same name.
    const PanelContent device = panelNode(tree::device(3, std::nullopt)).content;
    f.state->setPanelContent(view.id, uuid(2), device);
    const LayoutNode root = f.state->layoutWithId(view.id)->root;
    // The "m" marks a minimized pane, so pane 2 kept its id, its place and its state while its
    // content changed.
    EXPECT_EQ(shape(root), "V10(1,2m)");
    EXPECT_EQ(root.contentOfPanel(uuid(2)), device);
    EXPECT_EQ(f.storedLayout(view.id)->root.contentOfPanel(uuid(2)), device);
    // Changing what a pane shows does not count as a split.
    EXPECT_EQ(f.h.telemetry->events.count("panel_split"), 0);
}

TEST(NewPanes, EmptyPanesAreServicePanesNamingNoService)
{
    Loaded f;
    const Service mine = makeService("mine");
    const Service theirs = makeService("theirs");
    const Service removed = makeService("removed");
    f.addWorkspace("w", {mine, removed});
    f.addWorkspace("other", {theirs});
    // A copy of the first workspace added. The service is taken out of the copy, and
    // touchWorkspace hands the result back to the state.
    Workspace changed = f.state->workspaces()[0];
    changed.projects.removeIf([&](const Service &s) { return s.id == removed.id; });
    f.state->touchWorkspace(changed);

    struct Case {
        const char *name;
        LayoutNode node;
        bool empty;
    };
    // A pane is empty only if it is a service pane whose id no workspace knows: a service of
    // another workspace still counts as known, a removed one does not. A split is never empty
    // itself, even when both of its panes are.
    const QList<Case> cases{
        {"service of this workspace", LayoutNode::panel(uuid(1), PanelContent::project(mine.id)), false},
        {"service of another workspace", LayoutNode::panel(uuid(1), PanelContent::project(theirs.id)), false},
        {"removed service", LayoutNode::panel(uuid(1), PanelContent::project(removed.id)), true},
        {"fresh id", LayoutNode::panel(uuid(1), PanelContent::emptyPane()), true},
        {"agent", agent(1, 60), false},
        {"browser", browser(1, {70}), false},
        {"device", tree::device(1, std::nullopt), false},
        {"split of empty panes", h(3, project(1, 98), project(2, 99)), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(f.state->isOrphanedServicePanel(c.node), c.empty) << c.name;
    }
}

TEST(NewPanes, WithNoServicesEveryServicePaneIsEmpty)
{
    Loaded f;
    // No workspace was added, so service 90 cannot be found anywhere and the pane counts as empty.
    EXPECT_TRUE(f.state->isOrphanedServicePanel(project(1, 90)));
}
