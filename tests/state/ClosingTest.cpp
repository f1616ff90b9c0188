// Closing, deleting and reopening views and panes, and pruning after services went away, against
// a real profile folder and a recording session store.

#include "PaneOpsFixture.h"
#include "state/PanelUIStore.h"
#include "state/ResumeStore.h"
#include "state/SelectionStore.h"

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;
using namespace bramblet::test::tree;

namespace {

// Runs close, delete, reopen and prune calls on the app state and checks what each leaves behind
// in the selection, the Focus list, the sessions, the stored file and the reopen history. A test
// builds a PaneWorld, adds workspaces and views, makes its calls, and compares trees as short
// strings: H10(1,3) is horizontal split 10 holding panes 1 and 3, and a question mark is an id
// generated during the test. A Layout held by a test is a copy from before the call, so the
// current tree has to be read again by id. The host and drawer fakes here stand in for the window:
// one parks the answer to a confirmation, one answers at once, and one records what the drawer was
// told.
struct FakeCloseHost : PaneCloseHost {
    bool sheetShown = false;
    QList<ConfirmationRequest> asked;
    // Holds the answer until the test gives it, so the state between question and answer can be
    // checked. The first argument is the index of the pressed button, the second the state of the
    // ask-again box. It is empty until a request arrives, and calling it then would throw.
    std::function<void(std::optional<int>, bool)> pending;
    bool isShowingSheet() const override { return sheetShown; }
    void showConfirmation(const ConfirmationRequest &request,
                          std::function<void(std::optional<int>, bool)> done) override
    {
        // Every request is kept, so the size of the list shows whether a later close asked again.
        asked.append(request);
        pending = std::move(done);
    }
};

// The flags are set by the test and the close methods only record their names. They change no
// flag, so a test sees the routing decision alone and not its consequences.
struct ClosingDrawer : DrawerPort {
    bool active = false;
    bool visible = false;
    BottomTab bottom = BottomTab::none;
    QStringList calls;
    bool isActive() const override { return active; }
    bool isVisible() const override { return visible; }
    BottomTab currentBottomTab() const override { return bottom; }
    void stopVideo() override { calls.append(QStringLiteral("stopVideo")); }
    void closeRunTab() override { calls.append(QStringLiteral("closeRunTab")); }
    void closeCurrentItem() override { calls.append(QStringLiteral("closeCurrentItem")); }
};

// Unlike the fake above, this one can claim that the focus is in the drawer's run terminal.
struct FocusedHost : PaneCloseHost {
    bool inRunTerminal = false;
    bool isShowingSheet() const override { return false; }
    bool focusIsInDrawerRunTerminal() const override { return inRunTerminal; }
    void showConfirmation(const ConfirmationRequest &, std::function<void(std::optional<int>, bool)> done) override
    {
        // Answers with the first button and the box ticked before returning, so a pane closed
        // through this host is already gone when the close command returns.
        done(0, true);
    }
};

// Tabs are given by index because their ids exist only once the test has created the views.
struct TabCase {
    const char *name;
    int closed;   // index among the three tabs
    int selected; // index of the selected tab, -1 none
    int expected; // index of the tab selected afterwards, -1 none
};

class CloseViewSelection : public ::testing::TestWithParam<TabCase> {};

} // namespace

// Only closing the selected tab moves the selection: to the tab on its left, or to the new first
// tab when there is none. Closing another tab leaves the selection alone, and no selection stays
// no selection.
TEST_P(CloseViewSelection, SelectsTheTabToTheLeftOrTheNewFirst)
{
    const TabCase &c = GetParam();
    PaneWorld f;
    const Workspace w = f.addWorkspace("W", {90});
    QList<Layout> tabs;
    // All three tabs show the same service; they differ in pane id and name only.
    for (int i = 0; i < 3; ++i) {
        tabs.append(f.addView(w.id, project(i + 1, 90), QStringLiteral("T%1").arg(i)));
    }
    // Whatever the workspace change triggers is let run out first, so that the selection made
    // next, which may be none, is the one the close starts from.
    f.state->selectionStore().setSelectedWorkspaceId(w.id);
    StateHarness::settle();
    f.state->selectionStore().setSelectedLayoutId(c.selected < 0 ? std::nullopt : std::optional(tabs[c.selected].id));

    f.state->closeLayout(tabs[c.closed], true);
    EXPECT_FALSE(f.state->layoutWithId(tabs[c.closed].id));
    EXPECT_FALSE(f.storedLayout(tabs[c.closed].id)) << "its file is gone";
    // The indexes refer to the test's own list, which keeps the order from before the close. With
    // closed 0 and selected 0 the expected 1 is the former second tab, although it is the first
    // one by now.
    EXPECT_EQ(f.state->selectionStore().selectedLayoutId(),
              c.expected < 0 ? std::nullopt : std::optional(tabs[c.expected].id));
    // One close makes exactly one history entry, marked as a whole view rather than a pane.
    ASSERT_EQ(f.state->resumeStore().closedLayouts().size(), 1);
    EXPECT_TRUE(f.state->resumeStore().closedLayouts().first().isView());
    EXPECT_EQ(f.h.telemetry->events.count("layout_deleted"), 1);
}

// The case names become part of the test names, and GoogleTest accepts only letters, digits and
// underscores there, so they are written without spaces.
INSTANTIATE_TEST_SUITE_P(Tabs, CloseViewSelection,
                         ::testing::Values(TabCase{"ThirdSelectsSecond", 2, 2, 1},
                                           TabCase{"FirstSelectsFormerSecond", 0, 0, 1},
                                           TabCase{"MiddleSelectsFirst", 1, 1, 0},
                                           TabCase{"NotSelectedKeepsSelection", 0, 2, 2},
                                           TabCase{"NothingSelectedStaysSo", 1, -1, -1}),
                         [](const auto &info) { return std::string(info.param.name); });

// With no neighbour left the selection must become empty. It may not keep the closed id, and no
// replacement view is created.
TEST(CloseView, TheOnlyViewLeavesNoViewSelected)
{
    PaneWorld f;
    const Workspace w = f.addWorkspace("W");
    const Layout only = f.addView(w.id, project(1, 90));
    f.show(w.id, only.id);
    f.state->closeLayout(only, true);
    EXPECT_FALSE(f.state->selectionStore().selectedLayoutId());
    EXPECT_TRUE(f.state->layouts().isEmpty());
}

TEST(CloseView, SelectedViewListedInFocusStaysInItsWorkspaceOutsideFocus)
{
    // The view is on the Focus list, but its own workspace is shown: the neighbour comes from that
    // workspace's tabs, never from the Focus list (which holds another workspace's view).
    PaneWorld f;
    const Workspace w = f.addWorkspace("W");
    const Workspace other = f.addWorkspace("Other");
    const Layout elsewhere = f.addView(other.id, project(1, 90), "elsewhere");
    const Layout first = f.addView(w.id, project(2, 91), "first");
    const Layout listed = f.addView(w.id, project(3, 92), "listed");
    Configuration::Settings settings = f.state->settings();
    // The other workspace's view is put directly before the listed one, so a neighbour wrongly
    // taken from this list would be "elsewhere", while the workspace's own tabs give "first".
    settings.focusLayoutIds = {elsewhere.id, listed.id};
    f.state->updateSettings(settings);
    f.show(w.id, listed.id);

    f.state->closeLayout(listed, true);
    EXPECT_EQ(f.state->selectionStore().selectedLayoutId(), first.id);
    EXPECT_EQ(f.state->selectionStore().selectedWorkspaceId(), w.id);
    // Closing also takes the id off the Focus list, in memory and in the stored settings, and
    // leaves the other entry in place.
    EXPECT_EQ(f.state->settings().focusLayoutIds, QList<QUuid>{elsewhere.id});
    EXPECT_EQ(f.onDisk().settings.focusLayoutIds, QList<QUuid>{elsewhere.id});
}

// Deleting differs from closing here: outside Focus a deleted view gets no successor at all, while
// in Focus the neighbour from the Focus list is selected.
TEST(DeleteView, SelectedViewListedInFocusPicksAFocusNeighbourOnlyWhileFocusIsShown)
{
    struct Case {
        const char *name;
        bool focusShown;
        bool expectNeighbour;
    };
    for (const Case &c : {Case{"outside Focus", false, false}, Case{"in Focus", true, true}}) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so selection, settings and telemetry counts start fresh.
        PaneWorld f;
        const Workspace w = f.addWorkspace("W");
        const Workspace other = f.addWorkspace("Other");
        const Layout elsewhere = f.addView(other.id, project(1, 90), "elsewhere");
        const Layout listed = f.addView(w.id, project(2, 91), "listed");
        Configuration::Settings settings = f.state->settings();
        settings.focusLayoutIds = {elsewhere.id, listed.id};
        f.state->updateSettings(settings);
        // Focus is shown by selecting its own workspace id; the listed view still belongs to W
        // either way.
        f.show(c.focusShown ? AppState::focusWorkspaceId : w.id, listed.id);

        f.state->deleteLayout(listed);
        EXPECT_EQ(f.state->selectionStore().selectedLayoutId(),
                  c.expectNeighbour ? std::optional(elsewhere.id) : std::optional<QUuid>());
        EXPECT_FALSE(f.state->layoutWithId(listed.id));
        // The entry leaves the Focus list once in both cases, whichever workspace is shown.
        EXPECT_EQ(f.h.telemetry->events.count("focus_layout_removed"), 1);
    }
}

// A Focus list may hold ids for which no view exists, and the search for a neighbour has to step
// past them.
TEST(DeleteView, FocusNeighbourPassesOverEntriesWithoutAView)
{
    PaneWorld f;
    const Workspace w = f.addWorkspace("W");
    const Layout listed = f.addView(w.id, project(1, 90), "listed");
    const Layout after = f.addView(w.id, project(2, 91), "after");
    const QUuid gone = QUuid::createUuid();
    Configuration::Settings settings = f.state->settings();
    // The left neighbour of the listed view is the id without a view, so the choice must move on
    // to "after" on the right.
    settings.focusLayoutIds = {gone, listed.id, after.id};
    f.state->updateSettings(settings);
    f.show(AppState::focusWorkspaceId, listed.id);

    f.state->deleteLayout(listed);
    EXPECT_EQ(f.state->selectionStore().selectedLayoutId(), after.id) << "never a view that does not exist";
}

TEST(DeleteView, AViewOfFocusItselfLeavesTheListForAFocusNeighbour)
{
    PaneWorld f;
    const Workspace w = f.addWorkspace("W");
    const Layout listed = f.addView(w.id, project(1, 90), "listed");
    Configuration::Settings settings = f.state->settings();
    settings.focusLayoutIds = {listed.id};
    f.state->updateSettings(settings);
    // Created after the settings update on purpose: the update assigns the whole Focus list, so it
    // would wipe the entry that adding a view to Focus makes.
    const Layout own = f.addView(AppState::focusWorkspaceId, project(2, 91), "own");
    // Adding a view to the Focus workspace appends it to the list by itself, behind the entry
    // already there.
    ASSERT_EQ(f.state->settings().focusLayoutIds, (QList<QUuid>{listed.id, own.id}));
    f.show(AppState::focusWorkspaceId, own.id);

    // The deleted view is last in the list, so its left neighbour "listed" is selected and remains
    // the only entry.
    f.state->deleteLayout(own);
    EXPECT_EQ(f.state->selectionStore().selectedLayoutId(), listed.id);
    EXPECT_EQ(f.state->settings().focusLayoutIds, QList<QUuid>{listed.id});
    EXPECT_EQ(f.onDisk().settings.focusLayoutIds, QList<QUuid>{listed.id});
}

TEST(DeleteView, ClosesTheSessionsItShowsAndForgetsTheFile)
{
    PaneWorld f;
    const Workspace w = f.addWorkspace("W", {90});
    f.addAgent(60);
    f.addTab(70);
    // The browser pane names tabs 70 and 71, but only 70 was added to the session store.
    const Layout view = f.addView(w.id, h(10, agent(1, 60), h(11, browser(2, {70, 71}), project(3, 90))));
    ASSERT_TRUE(f.storedLayout(view.id));
    f.state->deleteLayout(view);
    // Tab 71 has no record: nothing to close for it.
    EXPECT_EQ(f.sessions->calls, (QStringList{"closeAgent 60", "closeBrowser 70"}));
    EXPECT_FALSE(f.storedLayout(view.id));
    // closeLayout leaves a history entry for the reopen command; deleteLayout leaves none, so a
    // deleted view cannot be brought back that way.
    EXPECT_TRUE(f.state->resumeStore().closedLayouts().isEmpty()) << "a delete is not remembered";
    EXPECT_TRUE(f.state->viewModel(uuid(90))) << "the service stays";
}

// As long as the tree is still the one the close left behind, reopening restores the earlier tree
// as a whole instead of inserting the pane anew.
TEST(ClosePane, AndReopenWithoutChangesGivesTheIdenticalTree)
{
    PaneWorld f;
    const Workspace w = f.addWorkspace("W", {90, 91, 92});
    const LayoutNode root =
        h(10, project(1, 90), v(11, project(2, 91), project(3, 92), {.ratio = 0.3}), {.ratio = 0.4});
    const Layout view = f.addView(w.id, root);
    f.show(w.id, view.id);

    // Removing pane 2 dissolves split 11, and its other child, pane 3, moves up into the place of
    // that split: H10(1,V11(2,3)) becomes H10(1,3).
    f.state->closePanel(panelNode(at(view.root, 2)), view);
    EXPECT_EQ(f.shapeOf(view.id), "H10(1,3)");
    EXPECT_EQ(f.storedShape(view.id), "H10(1,3)");
    EXPECT_EQ(f.h.telemetry->events.count("panel_removed"), 1);

    f.state->reopenClosedLayout();
    // The held copy still has the tree from before the close, so this compares the ids and the
    // ratios 0.4 and 0.3 too, which the shape string does not show.
    EXPECT_EQ(f.view(view.id).root, view.root) << "same split ids and ratios";
    EXPECT_EQ(f.storedShape(view.id), "H10(1,V11(2,3))");
    // Reopening uses up its entry; a further reopen would not bring the same pane back twice.
    EXPECT_TRUE(f.state->resumeStore().closedLayouts().isEmpty());
    EXPECT_EQ(f.state->selectionStore().selectedLayoutId(), view.id);
}

// Once the tree has been edited after the close, the remembered tree no longer fits, and restoring
// it would undo the edit. The pane is added to the current tree instead.
TEST(ClosePane, ReopenAfterAnEditPutsThePaneRightOfTheLastPane)
{
    PaneWorld f;
    const Workspace w = f.addWorkspace("W", {90, 91, 92});
    const Layout view = f.addView(w.id, h(10, project(1, 90), project(2, 91)));
    f.state->closePanel(panelNode(at(view.root, 1)), view);
    // After the close only pane 2 is left; this split puts a new pane below it, so the tree
    // differs from what the close left.
    f.state->splitPanel(view.id, uuid(2), uuid(92), DropZone::bottom);
    ASSERT_EQ(f.shapeOf(view.id), "V?(2,?)");

    f.state->reopenClosedLayout();
    const Layout now = f.view(view.id);
    // The last pane is the new one at the bottom. It is replaced by a horizontal split with itself
    // on the left and the reopened pane 1 on the right.
    EXPECT_EQ(shape(now.root), "V?(2,H?(?,1))");
    const LayoutNode last = now.root.asSplit()->second.node();
    // The split made for the returning pane divides the space evenly.
    EXPECT_DOUBLE_EQ(split(last).ratio, 0.5);
}

// The program's pane UI store: a closed session's zoom and device emulation go with it; a
// service keeps its zoom, since the service lives on.
TEST(ClosePane, TheLiveStoreForgetsTheZoomAndEmulationOfClosedSessions)
{
    // The flag makes the world use the program's own pane UI store, which the assertion on the
    // neighbours below confirms. The other tests leave it out and read a recording store.
    PaneWorld f(nullptr, true);
    const Workspace w = f.addWorkspace("W", {90});
    f.addAgent(60);
    f.addTab(70);
    f.addTab(71);
    const Layout view = f.addView(w.id, h(10, agent(1, 60), h(11, browser(2, {70, 71}), project(3, 90))));
    PanelUIStore &ui = f.state->panelUIStore();
    ASSERT_EQ(f.state->neighbours().panels.get(), &ui);
    for (int id : {60, 70, 71, 90}) {
        // The amount is added to the default of 1.0, so each of the four ids stands at 1.5 before
        // anything is closed.
        ui.adjustZoom(uuid(id), 0.5);
    }
    ui.setBrowserDeviceEmulation(uuid(71), BrowserDeviceEmulationState{QStringLiteral("iphone"), true});

    f.state->closePanel(panelNode(at(view.root, 1)), view);
    // An id without an entry reads as the default 1.0, while tab 70, whose pane is still open,
    // keeps its 1.5.
    EXPECT_EQ(ui.zoomLevel(uuid(60)), 1.0);
    EXPECT_EQ(ui.zoomLevel(uuid(70)), 1.5);
    // The tree has changed since the first close, so both the pane and the view are read again
    // before they are passed on.
    f.state->closePanel(panelNode(at(f.view(view.id).root, 2)), f.view(view.id));
    f.state->closePanel(panelNode(at(f.view(view.id).root, 3)), f.view(view.id));
    // Comparing the whole map also catches an entry that was merely set back to 1.0 instead of
    // removed.
    EXPECT_EQ(ui.panelZoomLevels(), (QMap<QUuid, double>{{uuid(90), 1.5}}));
    EXPECT_TRUE(ui.browserDeviceEmulations().isEmpty());
}

// Follows three closes in a row down to the last pane and checks the calls to the session store,
// the forgotten zooms and the history together.
TEST(ClosePane, AgentAndBrowserPanesCloseTheirSessionsAndForgetTheirZoom)
{
    PaneWorld f;
    const Workspace w = f.addWorkspace("W", {90});
    f.addAgent(60);
    f.addTab(70);
    f.addTab(71);
    const Layout view = f.addView(w.id, h(10, agent(1, 60), h(11, browser(2, {70, 71}), project(3, 90))));
    f.state->closePanel(panelNode(at(view.root, 1)), view);
    f.state->closePanel(panelNode(at(f.view(view.id).root, 2)), f.view(view.id));
    f.state->closePanel(panelNode(at(f.view(view.id).root, 3)), f.view(view.id)); // the last pane
    // A browser pane closes each of its tabs, in the order of the pane. The service pane adds no
    // call.
    EXPECT_EQ(f.sessions->calls, (QStringList{"closeAgent 60", "closeBrowser 70", "closeBrowser 71"}));
    EXPECT_EQ(f.panels->forgotten, (QList<int>{60, 70, 71}));
    EXPECT_TRUE(f.sessions->agentSessions.isEmpty());
    EXPECT_TRUE(f.sessions->browserSessions.isEmpty());
    const Layout now = f.view(view.id);
    // Closing the last pane directly keeps the view and empties it. Closing the whole view in that
    // situation is the decision of requestClosePane, not of closePanel.
    EXPECT_TRUE(f.state->isOrphanedServicePanel(now.root)) << "the view keeps one empty pane";
    ASSERT_EQ(f.state->resumeStore().closedLayouts().size(), 3);
    // The history is ordered oldest first: entry 0 is the agent pane and entry 1 the browser pane.
    // Each entry carries the session records, because the session store has dropped them by now.
    EXPECT_EQ(f.state->resumeStore().closedLayouts()[0].agentSessions.size(), 1);
    EXPECT_EQ(f.state->resumeStore().closedLayouts()[1].browserSessions.size(), 2);
    EXPECT_TRUE(f.state->viewModel(uuid(90))) << "the service keeps running";
}

// The history is bounded and works as a stack: the newest entry is reopened first, and a close
// beyond the limit pushes out the oldest.
TEST(Reopen, TwentyOneClosesBringBackTheLastTwentyNewestFirst)
{
    PaneWorld f;
    const Workspace w = f.addWorkspace("W");
    QList<Layout> views;
    for (int i = 0; i < 21; ++i) {
        views.append(f.addView(w.id, project(i + 1, 100 + i), QStringLiteral("V%1").arg(i)));
    }
    for (const Layout &view : views) {
        f.state->closeLayout(view, true);
    }
    EXPECT_EQ(f.state->resumeStore().closedLayouts().size(), ResumeStore::kClosedLayoutLimit);
    // Stops at 1 because the entry of view 0 was dropped by the twenty-first close.
    for (int i = 20; i >= 1; --i) {
        f.state->reopenClosedLayout();
        EXPECT_EQ(f.state->selectionStore().selectedLayoutId(), views[i].id) << i;
    }
    // The history is empty at this point, so this call must change nothing; the count below stays
    // at 20.
    f.state->reopenClosedLayout();
    EXPECT_FALSE(f.state->layoutWithId(views[0].id)) << "the oldest was pushed out";
    EXPECT_EQ(f.state->layouts().size(), 20);
    // Reopened views come back in tab order and stored.
    const QList<Layout> tabs = f.state->layoutsInWorkspace(w.id);
    // Position 0 holds view 1, since view 0 is missing. The views came back in the order 20 down
    // to 1, so each had to be inserted before the later ones rather than appended.
    for (int i = 1; i <= 20; ++i) {
        EXPECT_EQ(tabs[i - 1].id, views[i].id);
    }
    EXPECT_EQ(f.onDisk().layouts.size(), 20);
}

// The view in the middle is closed, because appending it on reopen would give a, c, b and show the
// wrong position.
TEST(Reopen, ViewReturnsToFocusAndBeforeTheNextHigherOrder)
{
    PaneWorld f;
    const Workspace w = f.addWorkspace("W");
    const Layout a = f.addView(w.id, project(1, 90), "a");
    const Layout b = f.addView(w.id, project(2, 91), "b");
    const Layout c = f.addView(w.id, project(3, 92), "c");
    Configuration::Settings settings = f.state->settings();
    settings.focusLayoutIds = {b.id};
    f.state->updateSettings(settings);
    f.state->closeLayout(b, true);
    // The close takes the view off the Focus list, so its return to the list after reopening must
    // come from the history entry.
    EXPECT_TRUE(f.state->settings().focusLayoutIds.isEmpty());

    f.state->reopenClosedLayout();
    QList<QUuid> order;
    for (const Layout &l : f.state->layouts()) {
        order.append(l.id);
    }
    EXPECT_EQ(order, (QList<QUuid>{a.id, b.id, c.id}));
    EXPECT_EQ(f.state->settings().focusLayoutIds, QList<QUuid>{b.id});
    EXPECT_EQ(f.onDisk().settings.focusLayoutIds, QList<QUuid>{b.id});
    // No workspace had been selected by the test. Although the view is in Focus again, it is shown
    // in the workspace it belongs to.
    EXPECT_EQ(f.state->selectionStore().selectedWorkspaceId(), w.id) << "its workspace is shown for it";
    EXPECT_EQ(f.state->selectionStore().selectedLayoutId(), b.id);
}

// The history holds, oldest first, the surviving view, a pane and the lost view. The two newer
// entries lose their target before the reopen.
TEST(Reopen, RecordsOfDeletedWorkspacesOrViewsAreSkipped)
{
    PaneWorld f;
    const Workspace kept = f.addWorkspace("Kept");
    const Workspace doomed = f.addWorkspace("Doomed");
    const Layout survivor = f.addView(kept.id, project(1, 90), "survivor");
    const Layout paneView = f.addView(kept.id, h(10, project(2, 91), project(3, 92)), "panes");
    const Layout lost = f.addView(doomed.id, project(4, 93), "lost");
    f.state->closeLayout(survivor, true);
    f.state->closePanel(panelNode(at(paneView.root, 2)), paneView);
    f.state->closeLayout(lost, true);
    f.state->deleteLayout(f.view(paneView.id)); // the pane's view is gone
    // Deleting a workspace is a coroutine, so the test waits for it to finish and then lets the
    // follow-up work run before it reopens anything.
    QCoro::waitFor(f.state->deleteWorkspace(doomed));
    StateHarness::settle();

    // A single call walks back over both entries without a target and reopens the third. The
    // skipped entries are dropped as well, which leaves the history empty.
    f.state->reopenClosedLayout();
    EXPECT_TRUE(f.state->layoutWithId(survivor.id));
    EXPECT_FALSE(f.state->layoutWithId(lost.id));
    EXPECT_FALSE(f.state->layoutWithId(paneView.id));
    EXPECT_TRUE(f.state->resumeStore().closedLayouts().isEmpty());
    EXPECT_EQ(f.state->selectionStore().selectedLayoutId(), survivor.id);
}

// Sessions are rebuilt from their records. What described the content returns, what described the
// earlier run is reset, and an agent starts again only if it was running and its folder still
// exists.
TEST(Reopen, AgentsComeBackRunningOrExitedAndTabsLoadAfresh)
{
    PaneWorld f;
    TempDir gone;
    const QString goneFolder = gone.filePath(QStringLiteral("deleted-later"));
    QDir().mkpath(goneFolder);
    const Workspace w = f.addWorkspace("W");
    f.addAgent(60);                         // running
    f.addAgent(61, QDir::tempPath(), true); // had exited
    f.addAgent(62, goneFolder);             // running, folder deleted meanwhile
    // This is a copy of the stored record, so the changes below take effect only through the
    // insert that follows them.
    BrowserSession tab = f.addTab(70);
    tab.engine = BrowserSession::Engine::chromium;
    tab.sleep = BrowserSession::TabSleep::never;
    tab.title = QStringLiteral("Home");
    tab.canGoBack = true;
    tab.attachAttemptCount = 4;
    f.sessions->browserSessions.insert(tab.id, tab);
    const Layout view =
        f.addView(w.id, h(10, agent(1, 60), h(11, agent(2, 61), h(12, agent(3, 62), browser(4, {70})))));
    f.state->closeLayout(view, true);
    EXPECT_TRUE(f.sessions->agentSessions.isEmpty());
    // Removed between close and reopen, so agent 62 was running when it was remembered but has no
    // folder to start in.
    QDir(goneFolder).removeRecursively();
    // Drops the calls made by the close, so that the list below holds only what the reopen did.
    f.sessions->calls.clear();

    f.state->reopenClosedLayout();
    // Agent 61 had exited and the folder of 62 is gone, so neither is started. Both are still
    // brought back, as exited agents.
    EXPECT_EQ(f.sessions->calls, (QStringList{"startAgent 60", "startBrowser 70 force=1"}));
    EXPECT_FALSE(f.sessions->exitedAgentSessions.contains(uuid(60)));
    EXPECT_TRUE(f.sessions->exitedAgentSessions.contains(uuid(61)));
    EXPECT_TRUE(f.sessions->exitedAgentSessions.contains(uuid(62)));
    EXPECT_TRUE(f.sessions->agentSessions.value(uuid(60)).wasRunning);
    // The flag is cleared for the agent that could not start, so its record does not claim that it
    // runs.
    EXPECT_FALSE(f.sessions->agentSessions.value(uuid(62)).wasRunning);
    const BrowserSession back = f.sessions->browserSessions.value(uuid(70));
    // Engine and sleep setting go back to their defaults; title and address are kept. The history
    // flag and the attempt count belonged to the closed tab's page and start over.
    EXPECT_EQ(back.engine, BrowserSession::Engine::webKit);
    EXPECT_EQ(back.sleep, BrowserSession::TabSleep::useDefault);
    EXPECT_EQ(back.title, "Home");
    EXPECT_EQ(back.url, tab.url);
    EXPECT_FALSE(back.canGoBack);
    EXPECT_EQ(back.attachAttemptCount, 0);
    // Saved too: the transient state holds the agents again.
    EXPECT_TRUE(f.state->configManager().transientState().agentSessions.contains(uuid(60)));
}

// Without a host there is nobody to ask, so the request closes at once even though asking is
// switched on by default.
TEST(CloseRequest, TargetsTheActivePaneOrTheWholeView)
{
    struct Case {
        const char *name;
        int focus; // 0 none, 1 agent, 2 service
        bool onePane;
        std::string expected;
    };
    // The start tree is H10(1,H11(2,H12(3,4))). Each close dissolves the split around the pane:
    // without 1 the root becomes split 11, without 2 split 12 moves up into 10, and without 4 pane
    // 3 takes the place of split 12.
    const QList<Case> cases{{"active agent", 1, false, "H11(2,H12(3,4))"},
                            {"active service", 2, false, "H10(1,H12(3,4))"},
                            {"nothing active: the last pane", 0, false, "H10(1,H11(2,3))"},
                            {"one pane closes the view", 0, true, "gone"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PaneWorld f;
        const Workspace w = f.addWorkspace("W", {90});
        f.addAgent(60);
        f.addTab(70);
        const Layout view =
            f.addView(w.id,
                      c.onePane ? agent(1, 60)
                                : h(10, agent(1, 60), h(11, project(2, 90), h(12, browser(3, {70}), project(4, 91)))));
        f.show(w.id, view.id);
        // Showing a view makes its browser tab the active one; these cases set the focus themselves.
        f.state->setActiveBrowserSessionId(std::nullopt);
        if (c.focus == 1) {
            f.state->setActiveAgentSessionId(uuid(60));
        } else if (c.focus == 2) {
            f.state->setActiveProjectId(uuid(90));
        }
        f.state->requestClosePane();
        EXPECT_EQ(f.shapeOf(view.id), c.expected);
    }
}

// Walks one host through three requests: dropped while a sheet is up, asked and cancelled, then
// carried out without a question.
TEST(CloseRequest, AsksInTheWindowWhenConfigured)
{
    PaneWorld f;
    const Workspace w = f.addWorkspace("W", {90, 91});
    const Layout view = f.addView(w.id, h(10, project(1, 90), project(2, 91)), "Main");
    f.show(w.id, view.id);
    FakeCloseHost host;

    // With a sheet already up, a second question would overlap the first, so the request is
    // neither shown nor queued.
    host.sheetShown = true;
    f.state->requestClosePane(&host);
    EXPECT_TRUE(host.asked.isEmpty()) << "a window already asking drops the request";

    host.sheetShown = false;
    f.state->requestClosePane(&host);
    ASSERT_EQ(host.asked.size(), 1);
    EXPECT_EQ(host.asked[0].title, "Close this service pane?");
    EXPECT_EQ(f.shapeOf(view.id), "H10(1,2)") << "nothing closes before the answer";
    // Cancel with the box unticked: closes nothing, asks no more.
    host.pending(1, false);
    EXPECT_EQ(f.shapeOf(view.id), "H10(1,2)");
    // The box counts whichever button was pressed: Cancel with the box unticked still turns asking
    // off, and the choice is saved.
    EXPECT_FALSE(f.state->settings().confirmBeforeClosingPane);
    EXPECT_FALSE(f.onDisk().settings.confirmBeforeClosingPane);

    f.state->requestClosePane(&host);
    EXPECT_EQ(host.asked.size(), 1) << "no longer asks";
    // No pane is active, so the last pane, 2, is closed, and pane 1 becomes the whole tree.
    EXPECT_EQ(f.shapeOf(view.id), "1");
}

// The question is about pane 2. The view is split while it is open, which makes the tree
// H10(V?(1,?),2) before the answer arrives.
TEST(CloseRequest, CloseAnswerClosesWhatWasAskedAboutEvenAfterAnEdit)
{
    PaneWorld f;
    const Workspace w = f.addWorkspace("W", {90, 91});
    const Layout view = f.addView(w.id, h(10, project(1, 90), project(2, 91)));
    f.show(w.id, view.id);
    FakeCloseHost host;
    f.state->requestClosePane(&host);
    f.state->splitPanel(view.id, uuid(1), uuid(92), DropZone::bottom);
    host.pending(0, true);
    // The answer removes pane 2 from the current tree. A plain 1 here would mean that the tree
    // from the time of the question was written back and the new pane lost.
    EXPECT_EQ(f.shapeOf(view.id), "V?(1,?)");
    EXPECT_TRUE(f.state->settings().confirmBeforeClosingPane);
}

// Asks for the texts directly, without a host. The panes passed in need not be part of the view,
// which holds only a service pane.
TEST(CloseRequest, ConfirmationTextsNameWhatStopsAndTheReopenShortcut)
{
    PaneWorld f;
    const Workspace w = f.addWorkspace("W");
    const Layout view = f.addView(w.id, project(1, 90), "Main");
    // Read from the current key bindings and in their display form, so the expected texts follow
    // the binding instead of spelling out a shortcut.
    const QString s = f.state->settings().keyBindings.binding(ShortcutAction::reopenClosedPane).displayString();
    struct Case {
        const char *name;
        // Without a value the question is about the whole view.
        std::optional<LayoutNode> pane;
        QString title;
        QString message;
    };
    const QList<Case> cases{
        {"view", std::nullopt, "Close the view “Main”?",
         "Its agents and browser tabs stop, and its services keep running. " + s +
             " reopens the view, and its agents continue the same conversations."},
        {"agent", agent(1, 60), "Close this agent?",
         "The agent stops. " + s + " reopens it, and it continues the same conversation."},
        {"browser", browser(1, {70}), "Close this browser pane?", s + " reopens it with the pages it had open."},
        {"device", device(1, 90), "Close this pane?", s + " puts it back."},
        {"service", project(1, 90), "Close this service pane?",
         "The service keeps running. " + s + " puts the pane back."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ConfirmationRequest r =
            f.state->closeConfirmation(view, c.pane ? std::optional(panelNode(*c.pane)) : std::nullopt);
        EXPECT_EQ(r.title, c.title);
        EXPECT_EQ(r.message, c.message);
        ASSERT_EQ(r.buttons.size(), 2);
        // The order matters to the hosts, which answer by index: 0 closes and 1 cancels.
        EXPECT_EQ(r.buttons[0].title, "Close");
        EXPECT_EQ(r.buttons[1].role, ConfirmationButton::Role::cancel);
        ASSERT_TRUE(r.askAgain);
        EXPECT_EQ(r.askAgain->title, "Ask every time");
        // The box mirrors the setting, which is on in a fresh profile.
        EXPECT_TRUE(r.askAgain->isOn);
    }
}

namespace {

// The tree is built when the tests are registered, before any world exists. That works because its
// ids come from fixed numbers that the test body uses again.
struct PruneCase {
    const char *name;
    LayoutNode root;
    std::string expected; // "gone" when the view is deleted
};

class Pruning : public ::testing::TestWithParam<PruneCase> {};

} // namespace

// Pruning has two grounds for dropping a pane: its service is among the ids passed in, or its
// sessions no longer exist. A pane of an unknown service that was not passed in is kept.
TEST_P(Pruning, DropsOnlyPanesOfWhatWentAway)
{
    // Service 90 was just removed; 91 still exists; 95 never existed (an empty pane); agent 60 and
    // tab 70 exist, agent 61 and tab 71 do not.
    const PruneCase &c = GetParam();
    PaneWorld f;
    const Workspace w = f.addWorkspace("W", {90, 91});
    f.addAgent(60);
    f.addTab(70);
    const Layout view = f.addView(w.id, c.root);
    // This is a copy; the service is gone from the state only after the changed workspace is
    // handed back below, which has to happen before the pruning.
    Workspace changed = f.state->workspaces().first();
    changed.projects.removeIf([](const Service &s) { return s.id == uuid(90); });
    f.state->touchWorkspace(changed);

    // The set names only what was just removed. Service 95 is unknown too, but it is not in the
    // set, so a fresh view waiting for its service is not deleted.
    f.state->pruneLayouts({uuid(90)});
    EXPECT_EQ(f.shapeOf(view.id), c.expected);
    // The file must follow the state, including its removal when the last pane goes.
    EXPECT_EQ(f.storedShape(view.id), c.expected);
    EXPECT_TRUE(f.state->resumeStore().closedLayouts().isEmpty()) << "pruned views are not remembered";
}

// In the case with agent 61, pane 1 goes and split 10 dissolves into H11(2,3). Browser pane 2
// stays because one of its tabs, 70, still exists.
INSTANTIATE_TEST_SUITE_P(
    Trees, Pruning,
    ::testing::Values(PruneCase{"OnlyPaneOfRemovedServiceDeletesTheView", project(1, 90), "gone"},
                      PruneCase{"OtherPanesStay", h(10, project(1, 90), project(2, 91)), "2"},
                      PruneCase{"FreshNewViewStays", project(1, 95), "1"},
                      PruneCase{"EmptyPaneBesideOthersStays", h(10, project(1, 95), project(2, 90)), "1"},
                      PruneCase{"GoneAgentAndTabGo", h(10, agent(1, 61), h(11, browser(2, {70, 71}), agent(3, 60))),
                                "H11(2,3)"},
                      PruneCase{"NothingGoneNothingChanges", h(10, project(1, 91), agent(2, 60)), "H10(1,2)"}),
    [](const auto &info) { return std::string(info.param.name); });

// Focus in the run terminal is looked at first and decides alone. Otherwise an active drawer takes
// the command, and only an inactive one lets it through to the panes.
TEST(CloseCommand, RoutesBetweenTheDrawerAndThePanes)
{
    struct Case {
        const char *name;
        bool inRunTerminal;
        DrawerPort::BottomTab bottom;
        bool active;
        bool visible;
        QStringList drawerCalls;
        bool paneClosed;
    };
    using B = DrawerPort::BottomTab;
    // The video case has an inactive drawer and still stops the video, which shows that terminal
    // focus outranks the active flag. Two cases expect no effect at all: the command is swallowed
    // and must not fall through to a pane.
    const QList<Case> cases{
        {"run terminal with a run tab closes the run", true, B::run, true, true, {"closeRunTab"}, false},
        {"run terminal with the video stops it", true, B::video, false, true, {"stopVideo"}, false},
        {"run terminal without a bottom tab does nothing", true, B::none, false, false, {}, false},
        {"drawer not active: the panes", false, B::run, false, true, {}, true},
        {"drawer active and shown: its front item", false, B::none, true, true, {"closeCurrentItem"}, false},
        {"drawer active but hidden: nothing", false, B::none, true, false, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Shared with the world, which takes the drawer when it is constructed; the test keeps its
        // own pointer to read the recorded calls afterwards.
        auto drawer = std::make_shared<ClosingDrawer>();
        drawer->active = c.active;
        drawer->visible = c.visible;
        drawer->bottom = c.bottom;
        PaneWorld f(drawer);
        const Workspace w = f.addWorkspace("W", {90, 91});
        const Layout view = f.addView(w.id, h(10, project(1, 90), project(2, 91)));
        f.show(w.id, view.id);
        FocusedHost window;
        window.inRunTerminal = c.inRunTerminal;
        f.state->performCloseCommand(&window);
        EXPECT_EQ(drawer->calls, c.drawerCalls);
        // The view starts with two panes, so one left means that the command reached the panes.
        EXPECT_EQ(f.view(view.id).root.panelCount(), c.paneClosed ? 1 : 2);
    }
}
