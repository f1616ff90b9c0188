// Navigation to services, log lines, agent sessions and links: which view is chosen (the most
// recently used, the selected, the Focus list), what is selected, when the pending log line is
// set, the focus retries of an agent terminal, and links opened as tabs of a pane on the same server.

#include "shell/NavigationManager.h"
#include "ShellStateFixture.h"
#include "config/ManualClock.h"
#include "state/SelectionStore.h"

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;
using namespace bramblet::test::tree;
using namespace std::chrono_literals;

namespace {

// Focus succeeds from the given attempt on (counting from 1); 0: never.
struct FocusingTerminals : AgentTerminalPort {
    int attempts = 0;
    int succeedAt = 1;
    // Counts the call before judging it: with succeedAt at 3, calls 1 and 2 fail and call 3 and
    // later ones succeed. The separate test for 0 is needed because any count would satisfy
    // attempts >= 0.
    bool focusTerminal(const QUuid &) override
    {
        ++attempts;
        return succeedAt > 0 && attempts >= succeedAt;
    }
};

// The manager is declared last because options() runs in its initializer and reads the clock, and
// because it takes the state and the store. The hooks capture this, so an instance must stay where
// it was built.
struct Navigation {
    std::shared_ptr<FocusingTerminals> terminals = std::make_shared<FocusingTerminals>();
    LoadedState s{terminals};
    NavigationStore store;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    QStringList hooks;
    NavigationManager manager{*s.state, store, options()};

    NavigationManager::Options options()
    {
        NavigationManager::Options o;
        // Timers and the current time come from the same manual clock, so one advance() fires the
        // delays and moves the timestamps together.
        o.timers = clock;
        o.now = [c = clock] { return c->now(); };
        o.hooks.bringApplicationForward = [this] { hooks << "forward"; };
        // Only run 77 counts as existing. The returned bool tells the manager whether the run
        // could be shown.
        o.hooks.showQuickCommandRun = [this](const QUuid &id) {
            hooks << "run " + QString::number(number(id));
            return number(id) == 77;
        };
        // Records the tab id alone, which is enough to tell an existing tab being shown from a new
        // one being made.
        o.hooks.activateBrowserTab = [this](const QUuid &, const QUuid &, const QUuid &tab) {
            hooks << "activate " + tab.toString();
        };
        return o;
    }
    // Writes the last use under the layout's id, replacing an earlier entry. It counts back from
    // the real time, not the manual clock, so only the order between layouts is meaningful: 10
    // minutes ago is older than 5.
    void usedAt(const QUuid &layoutId, int minutesAgo)
    {
        TransientState state = s.state->configManager().transientState();
        state.layoutLastUsedAt.insert(layoutId, QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo));
        s.state->configManager().setTransientState(state);
    }
    // Puts the session into the stored sessions without placing it in a view. A test that needs a
    // pane for it must name the same number in browser(), as in browser(3, {30}).
    BrowserSession tab(int id, const QString &url, std::optional<QUuid> project = std::nullopt)
    {
        BrowserSession session;
        session.id = uuid(id);
        session.url = url;
        session.projectId = project;
        s.h.sessions->browserSessions.insert(session.id, session);
        return session;
    }
};

TEST(NavigationManager, MostRecentLayoutRules)
{
    Navigation n;
    const Workspace w = n.s.addWorkspace("w");
    Layout a = n.s.view(w.id, project(1, 900), "a");
    Layout b = n.s.view(w.id, project(2, 900), "b");
    // The orders change on the local copies only, which works because the manager is handed these
    // very layouts. The last use, in contrast, is kept in the transient state under the layout's
    // id.
    a.order = 5;
    b.order = 2;
    EXPECT_EQ(n.manager.mostRecentLayout({a, b})->id, b.id) << "never used: the smaller order";
    b.order = 5;
    EXPECT_EQ(n.manager.mostRecentLayout({a, b})->id, a.id) << "equal order: the first";
    n.usedAt(a.id, 10);
    n.usedAt(b.id, 5);
    EXPECT_EQ(n.manager.mostRecentLayout({a, b})->id, b.id);
    n.s.select(w.id, a.id);
    EXPECT_EQ(n.manager.mostRecentLayout({a, b})->id, a.id) << "the selected view, however old";
    EXPECT_EQ(n.manager.mostRecentLayout({}), std::nullopt);
}

TEST(NavigationManager, LogLineOfAServiceInTheSelectedViewIsPendingAtOnce)
{
    Navigation n;
    const Service api = makeService("api");
    const Workspace w = n.s.addWorkspace("w", {api});
    const Layout view = n.s.view(w.id, project(1, 0));
    // The copy keeps the view's id and changes only its tree, so persisting it replaces the stored
    // view and view.id still names it below.
    Layout withApi = view;
    withApi.root = LayoutNode::panel(uuid(1), PanelContent::project(api.id));
    n.s.state->persistLayout(withApi);
    n.s.select(w.id, view.id);

    // Neither settle() nor a clock step follows before the checks: the selected view already shows
    // the service, so there is no switch to wait for.
    n.manager.navigateToLogEntry(api.id, uuid(55));
    EXPECT_EQ(n.manager.pendingProjectId(), api.id);
    EXPECT_EQ(n.manager.pendingLogEntryId(), uuid(55));
    EXPECT_EQ(n.s.state->selectionStore().selectedLayoutId(), view.id);
    EXPECT_EQ(n.hooks, QStringList{"forward"});
    n.manager.clearPendingNavigation();
    EXPECT_EQ(n.manager.pendingLogEntryId(), std::nullopt);
    EXPECT_EQ(n.manager.pendingProjectId(), std::nullopt);
}

TEST(NavigationManager, AgentPanesCountForServicesButNotForLogLines)
{
    Navigation n;
    const Service api = makeService("api");
    const Workspace w = n.s.addWorkspace("w", {api});
    const Layout home = n.s.view(w.id, project(1, 900), "home");
    n.s.addAgent(uuid(20), api.id);
    // This view holds the agent's terminal but no pane of the service. It can therefore stand for
    // the service when navigating to it, yet has nowhere to show a log line.
    const Layout agents = n.s.view(w.id, agent(2, 20), "agents");
    n.s.select(w.id, home.id);

    n.manager.navigateToLogEntry(api.id, uuid(55));
    // Runs the queued selection without moving the manual clock, which separates the switch from
    // the delayed log line that follows it.
    StateHarness::settle();
    EXPECT_EQ(n.s.state->selectionStore().selectedProjectId(), api.id) << "the service itself";
    EXPECT_EQ(n.manager.pendingLogEntryId(), std::nullopt) << "set only after the switch has shown";
    n.clock->advance(300ms);
    EXPECT_EQ(n.manager.pendingLogEntryId(), uuid(55));

    // Goes back to a view without the service, so that the result below comes from the second
    // navigation and is not left over from the first.
    n.s.select(w.id, home.id);
    n.manager.navigateToService(api.id);
    StateHarness::settle();
    EXPECT_EQ(n.s.state->selectionStore().selectedLayoutId(), agents.id)
        << "the view whose agent works for the service";
}

TEST(NavigationManager, RevealInFocusWithoutAFocusViewSelectsWorkspaceAndService)
{
    Navigation n;
    const Service api = makeService("api");
    const Workspace w = n.s.addWorkspace("w", {api});
    // Nothing in Focus shows this service, so revealing it has to leave Focus for the workspace
    // that owns it.
    n.s.select(AppState::focusWorkspaceId);
    n.manager.revealService(api.id);
    StateHarness::settle();
    EXPECT_EQ(n.s.state->selectionStore().selectedWorkspaceId(), w.id);
    EXPECT_EQ(n.s.state->selectionStore().selectedProjectId(), api.id);
    EXPECT_TRUE(n.hooks.isEmpty()) << "the sidebar does not bring the application forward";
}

TEST(NavigationManager, RevealFocusesTheServicePane)
{
    Navigation n;
    const Service api = makeService("api");
    const Workspace w = n.s.addWorkspace("w", {api});
    Layout view = n.s.view(w.id);
    view.root = LayoutNode::split(uuid(10), SplitAxis::horizontal, 0.5,
                                  LayoutNode::panel(uuid(1), PanelContent::project(api.id)), agent(2, 20));
    n.s.state->persistLayout(view);
    n.s.select(w.id);
    // Puts the focus and the full screen on the agent's pane, the wrong one. Both must be undone,
    // or the revealed service would stay hidden behind it.
    n.store.setActiveAgentSessionId(uuid(20));
    n.s.state->setFullscreenPanelId(uuid(2));
    n.manager.revealService(api.id);
    EXPECT_EQ(n.s.state->selectionStore().selectedLayoutId(), view.id);
    EXPECT_EQ(n.store.activeProjectId(), api.id);
    EXPECT_EQ(n.store.activeAgentSessionId(), std::nullopt);
    EXPECT_EQ(n.store.activeBrowserSessionId(), std::nullopt);
    EXPECT_EQ(n.s.state->fullscreenPanelId(), std::nullopt) << "another pane's full screen ends";
}

TEST(NavigationManager, SecondSuppressionEndsAfterTheSecondClick)
{
    Navigation n;
    // Counted from here, the first suppression would end at 750 ms. The second starts at 500 ms
    // and must last until 1250 ms, so the end of the first must not cut it short.
    n.manager.suppressWakeObservers("agentIdle");
    n.clock->advance(500ms);
    n.manager.suppressWakeObservers("agentIdle");
    EXPECT_EQ(n.manager.suppressWakeObserversUntil(), n.clock->now().addMSecs(750));
}

TEST(NavigationManager, QuickCommandRunThatIsGoneDoesNothing)
{
    Navigation n;
    n.manager.showQuickCommandRun(uuid(5));
    EXPECT_EQ(n.hooks, QStringList{"run 5"});
    // The hook is asked in both cases, but only a run that was shown brings the application
    // forward, and only afterwards: run 5 adds no "forward", run 77 does.
    n.manager.showQuickCommandRun(uuid(77));
    EXPECT_EQ(n.hooks, (QStringList{"run 5", "run 77", "forward"}));
}

TEST(NavigationManager, AgentInTheSelectedViewIsFocusedWithoutSwitching)
{
    Navigation n;
    n.terminals->succeedAt = 3;
    const Workspace w = n.s.addWorkspace("w");
    n.s.addAgent(uuid(20));
    const Layout view = n.s.view(w.id, agent(1, 20));
    n.s.select(w.id, view.id);
    // Gives the store an active service beforehand, so the check below can see that focusing the
    // agent clears it.
    n.store.setActiveProjectId(uuid(900));

    n.manager.navigateToAgentSession(uuid(20), std::nullopt);
    EXPECT_EQ(n.manager.suppressWakeObserversUntil(), n.clock->now().addMSecs(750));
    StateHarness::settle();
    // The first attempt needs only the event loop. Each retry waits for the clock, so two steps of
    // 50 ms bring the count from 1 to 3.
    EXPECT_EQ(n.terminals->attempts, 1);
    n.clock->advance(50ms);
    n.clock->advance(50ms);
    EXPECT_EQ(n.terminals->attempts, 3) << "focusable on the third attempt";
    EXPECT_EQ(n.store.activeAgentSessionId(), uuid(20));
    EXPECT_EQ(n.s.state->activeAgentSessionId(), uuid(20));
    EXPECT_EQ(n.store.activeProjectId(), std::nullopt);
    // A second would fit twenty more retries at 50 ms; the unchanged count shows that success
    // ended them.
    n.clock->advance(1s);
    EXPECT_EQ(n.terminals->attempts, 3);
}

TEST(NavigationManager, FocusRetriesStopWhenAnotherViewIsChosen)
{
    Navigation n;
    // Focus never succeeds here, so only the change of view can end the retries.
    n.terminals->succeedAt = 0;
    const Workspace w = n.s.addWorkspace("w");
    n.s.addAgent(uuid(20));
    const Layout view = n.s.view(w.id, agent(1, 20));
    const Layout other = n.s.view(w.id, project(2, 900));
    n.s.select(w.id, view.id);
    n.manager.navigateToAgentSession(uuid(20), std::nullopt);
    StateHarness::settle();
    n.clock->advance(50ms);
    EXPECT_EQ(n.terminals->attempts, 2);
    // Two attempts have been made, one at once and one after 50 ms. Choosing another view before
    // the next is due must cancel it, or the agent would take the focus back from what the user
    // just chose.
    n.s.state->selectionStore().setSelectedLayoutId(other.id);
    n.clock->advance(1s);
    EXPECT_EQ(n.terminals->attempts, 2);
}

TEST(NavigationManager, AgentViewChoicePrefersTheSelectedWorkspaceThenRecentUse)
{
    Navigation n;
    const Workspace w = n.s.addWorkspace("w");
    const Workspace other = n.s.addWorkspace("other");
    n.s.addAgent(uuid(20));
    const Layout home = n.s.view(w.id, project(1, 900), "home");
    const Layout older = n.s.view(w.id, h(10, agent(2, 20), project(3, 901)), "older");
    const Layout newer = n.s.view(w.id, h(11, agent(4, 20), project(5, 902)), "newer");
    const Layout elsewhere = n.s.view(other.id, agent(6, 20), "elsewhere");
    n.usedAt(older.id, 30);
    n.usedAt(newer.id, 5);
    // The most recent use of all lies in the other workspace and must lose. Within the selected
    // workspace, 5 minutes ago beats 30.
    n.usedAt(elsewhere.id, 1);
    n.s.select(w.id, home.id);
    n.manager.navigateToAgentSession(uuid(20), std::nullopt);
    StateHarness::settle();
    EXPECT_EQ(n.s.state->selectionStore().selectedLayoutId(), newer.id);
    EXPECT_EQ(n.s.state->selectionStore().selectedWorkspaceId(), w.id);
}

TEST(NavigationManager, AgentInAnotherWorkspaceSwitchesThenSelectsItsView)
{
    Navigation n;
    const Workspace w = n.s.addWorkspace("w");
    const Workspace other = n.s.addWorkspace("other");
    n.s.addAgent(uuid(20));
    const Layout home = n.s.view(w.id, project(1, 900), "home");
    // A view without the agent, so that merely arriving in the other workspace is not enough; the
    // manager must go on to select the right view there.
    n.s.view(other.id, project(2, 901), "first");
    const Layout target = n.s.view(other.id, agent(3, 20), "agents");
    n.s.select(w.id, home.id);
    n.manager.navigateToAgentSession(uuid(20), std::nullopt);
    // The view is selected some time after the workspace, so the test polls for it instead of
    // reading it at once.
    ASSERT_TRUE(waitUntil([&] { return n.s.state->selectionStore().selectedLayoutId() == target.id; }));
    EXPECT_EQ(n.s.state->selectionStore().selectedWorkspaceId(), other.id);
    ASSERT_TRUE(waitUntil([&] { return n.store.activeAgentSessionId() == uuid(20); }));
}

TEST(NavigationManager, MissingSessionFallsBackToTheService)
{
    Navigation n;
    const Service api = makeService("api");
    const Workspace w = n.s.addWorkspace("w", {api});
    n.s.view(w.id, project(1, 900), "home");
    // No session 20 was added, so the service given as the second argument is all there is to go
    // by.
    n.manager.navigateToAgentSession(uuid(20), api.id);
    StateHarness::settle();
    EXPECT_EQ(n.s.state->selectionStore().selectedWorkspaceId(), w.id);
    EXPECT_EQ(n.s.state->selectionStore().selectedProjectId(), api.id);

    // A session whose views are all gone, with no service anywhere: nothing changes.
    const auto before = n.s.state->selectionStore().selectedLayoutId();
    n.s.addAgent(uuid(21));
    // Session 21 exists but no view holds it, and neither the session nor the call names a service
    // to fall back to.
    n.manager.navigateToAgentSession(uuid(21), std::nullopt);
    StateHarness::settle();
    EXPECT_EQ(n.s.state->selectionStore().selectedLayoutId(), before);
}

TEST(NavigationManager, LinkOpensAsATabOfAPaneOnTheSameServer)
{
    Navigation n;
    const Service web = makeService("web");
    const Workspace w = n.s.addWorkspace("w", {web});
    const Layout home = n.s.view(w.id, project(1, 900), "home");
    n.tab(30, "http://localhost:3000/", web.id);
    const Layout browsing = n.s.view(w.id, h(10, project(2, 901), browser(3, {30})), "browsing");
    n.s.select(w.id, home.id);

    EXPECT_TRUE(n.manager.openInSameServerTab(QUrl("http://127.0.0.1:3000/login")));
    EXPECT_EQ(n.s.state->selectionStore().selectedLayoutId(), browsing.id);
    // The layout is read again because browsing is a copy taken before the tab was added.
    const std::optional<Layout> shown = n.s.state->layoutWithId(browsing.id);
    ASSERT_TRUE(shown);
    const auto panel = shown->root.findPanel(uuid(3));
    ASSERT_TRUE(panel);
    const auto tabs = panel->content.asBrowser();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->tabs.size(), 2);
    const QUuid added = tabs->tabs.last();
    EXPECT_EQ(tabs->activeTabId, added);
    const BrowserSession session = n.s.h.sessions->browserSessions.value(added);
    EXPECT_EQ(session.url, "http://127.0.0.1:3000/login");
    EXPECT_EQ(session.projectId, web.id) << "the service of the tab on that server";
    EXPECT_EQ(n.store.activeBrowserSessionId(), added);
    EXPECT_TRUE(n.s.h.telemetry->events.contains("browser_panel_opened"));

    // The same address again: that tab is shown, no new one.
    const qsizetype sessions = n.s.h.sessions->browserSessions.size();
    EXPECT_TRUE(n.manager.openInSameServerTab(QUrl("http://127.0.0.1:3000/login")));
    EXPECT_EQ(n.s.h.sessions->browserSessions.size(), sessions);
    EXPECT_TRUE(n.hooks.contains("activate " + added.toString()));
    // A trailing slash is another address.
    EXPECT_TRUE(n.manager.openInSameServerTab(QUrl("http://127.0.0.1:3000/login/")));
    EXPECT_EQ(n.s.h.sessions->browserSessions.size(), sessions + 1);
}

TEST(NavigationManager, LinksWithoutAServerKeyOrPaneAreLeftToTheCaller)
{
    Navigation n;
    const Workspace w = n.s.addWorkspace("w");
    n.tab(30, "http://localhost:3000/");
    n.s.view(w.id, browser(3, {30}));
    // A file address names no server, and port 4000 differs from the pane's 3000. Both return
    // false, which tells the caller to open the link some other way.
    EXPECT_FALSE(n.manager.openInSameServerTab(QUrl("file:///etc/hosts")));
    EXPECT_FALSE(n.manager.openInSameServerTab(QUrl("http://localhost:4000/")));
}

TEST(NavigationManager, LinkToAPaneOfAnotherWorkspaceWaitsForTheSwitch)
{
    Navigation n;
    const Workspace w = n.s.addWorkspace("w");
    const Workspace other = n.s.addWorkspace("other");
    const Layout home = n.s.view(w.id, project(1, 900), "home");
    n.tab(30, "https://example.test/");
    const Layout remote = n.s.view(other.id, browser(3, {30}), "remote");
    n.s.select(w.id, home.id);

    // Port 443 is the default for https, so this address matches the tab stored without a port.
    EXPECT_TRUE(n.manager.openInSameServerTab(QUrl("https://example.test:443/docs")));
    EXPECT_EQ(n.s.state->selectionStore().selectedWorkspaceId(), other.id);
    ASSERT_TRUE(waitUntil([&] { return n.s.state->selectionStore().selectedLayoutId() == remote.id; }));
    // The stored layout is fetched anew on each poll, since the link is added only after the
    // switch. Two tabs are the original 30 and the link.
    ASSERT_TRUE(waitUntil([&] {
        return n.s.state->layoutWithId(remote.id)->root.findPanel(uuid(3))->content.asBrowser()->tabs.size() == 2;
    }));
}

} // namespace
