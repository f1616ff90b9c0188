// Construction, the small records, the view index and the queries.

#include "StateHarness.h"

#include "state/AsyncGate.h"
#include "state/InterfaceFlagStore.h"
#include "state/LayoutReconciliation.h"
#include "state/SelectionStore.h"

#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

// Pins the order in which the state builds its parts and the values it has before any load.
TEST(AppStateConstruction, BuildsManagersInOrderAndStartsWithNothingSelected)
{
    StateHarness h;
    AppState &state = h.make();
    const QStringList expected{"AgentTerminalManager",
                               "BrowserManager",
                               "FloatingPaneManager",
                               "PanelUIStore",
                               "NavigationStore",
                               "PomodoroStore",
                               "FileDrawerStore",
                               "WorktreeStore",
                               "FileIndex",
                               "ConfigurationManager",
                               "ProcessManager",
                               "ProcessInspector",
                               "UsageMetricsTracker",
                               "PerformanceProfilerManager",
                               "SessionStore",
                               "AgentSessionTitleMonitor",
                               "AgentBudgetStore",
                               "JobRunner",
                               "JobApprovalStore",
                               "Subscriptions"};
    // The comparison covers order as well as content, so a part that is added, moved or dropped in
    // construction needs the same change in this list.
    EXPECT_EQ(state.constructionSteps(), expected);

    EXPECT_FALSE(state.selectionStore().selectedWorkspaceId());
    EXPECT_FALSE(state.selectionStore().selectedLayoutId());
    EXPECT_FALSE(state.selectionStore().selectedProjectId());
    EXPECT_TRUE(state.interfaceFlagStore().sidebarVisible());
    EXPECT_EQ(state.interfaceFlagStore().linkOpenPreference(), LinkOpenPreference::panel);
    EXPECT_FALSE(state.hasStartedInitialLoad());
    EXPECT_FALSE(state.hasCompletedInitialLoad());
    EXPECT_EQ(state.apiTokenPath(), h.profile() + "/api-token");
    EXPECT_EQ(state.jobsFolderPath(), h.profile() + "/jobs");
    // Construction loads nothing and turns the worktree switch to its default once.
    EXPECT_TRUE(state.workspaces().isEmpty());
    // The list holds one entry per call, so this proves a single call with false and not just a
    // final value.
    EXPECT_EQ(h.worktrees->enabled, QList<bool>{false});
    EXPECT_EQ(AppState::focusWorkspaceId, QUuid(QStringLiteral("00000000-0000-0000-0000-000000000001")));
}

TEST(AppStateConstruction, StartsInTheThemeUsedLastWithoutTheAccent)
{
    StateHarness h;
    const ThemeDefinition last = ThemeDefinition::builtIns().at(3);
    // Has to happen before make(), because the theme is read from the defaults while the state is
    // being built.
    last.saveAsLastUsed(h.defaults);
    AppState &state = h.make();
    EXPECT_EQ(state.theme(), last.makeTheme());
}

// Builds the state directly from Options instead of through the harness's make(), so no session
// store is connected. The harness supplies only the profile folder and the defaults.
TEST(AppStateConstruction, DetachedNeighboursSayOnceThatTheyAreMissing)
{
    StateHarness h;
    // Must exist before the state does, as the lines looked for are written during construction.
    LogCapture capture;
    AppState::Options options;
    options.configuration.profileRoot = h.root();
    options.configuration.userDefaults = &h.defaults;
    options.userDefaults = &h.defaults;
    AppState state(options);
    int sessionLines = 0;
    for (const QString &line : capture.lines()) {
        sessionLines += line.startsWith("[State] Session store not available") ? 1 : 0;
    }
    // Exactly one: both silence and a repeated line fail.
    EXPECT_EQ(sessionLines, 1);
}

TEST(AppStateRecords, DashboardTabsComeFromTitlesAndStoredOrders)
{
    // The lookup goes by the title shown to the user. The tab named kanban has the title "To-Do",
    // so its own name is not found.
    EXPECT_EQ(dashboardTabFromTitle("To-Do"), DashboardTab::kanban);
    EXPECT_EQ(dashboardTabFromTitle("kanban"), std::nullopt);
    using T = DashboardTab;
    // The stored order is cleaned and then completed: "Jobs" and the second "jobs" add nothing,
    // leaving jobs and voice, and the missing kanban and statistics follow in their default order.
    EXPECT_EQ(dashboardTabOrder({"jobs", "Jobs", "jobs", "voice"}),
              (QList<T>{T::jobs, T::voice, T::kanban, T::statistics}));
    EXPECT_EQ(dashboardTabOrder({}), (QList<T>{T::kanban, T::jobs, T::voice, T::statistics}));
}

// A copy is a fresh session in the same place: new id, same project, folder and name. Moved
// folder, fork and initial prompt are dropped whatever the flag says, and only the conversation id
// depends on it.
TEST(AppStateRecords, AgentSessionCopyKeepsTheConversationOnlyWhenAsked)
{
    AgentSession source;
    source.id = QUuid::createUuid();
    source.projectId = QUuid::createUuid();
    source.agentType = AgentType::claude();
    source.workingDirectory = "/src";
    source.movedDirectory = "/moved";
    source.name = "helper";
    source.sessionId = "conversation-1";
    source.forkSessionId = "fork";
    source.hasStarted = true;
    source.initialPrompt = "go";
    for (const bool keep : {false, true}) {
        const AgentSession copy = makeAgentSessionCopy(source, keep);
        EXPECT_NE(copy.id, source.id);
        EXPECT_EQ(copy.projectId, source.projectId);
        EXPECT_EQ(copy.workingDirectory, source.workingDirectory);
        EXPECT_EQ(copy.name, source.name);
        EXPECT_EQ(copy.sessionId, keep ? source.sessionId : std::nullopt);
        EXPECT_FALSE(copy.movedDirectory);
        EXPECT_FALSE(copy.forkSessionId);
        EXPECT_FALSE(copy.initialPrompt);
        EXPECT_FALSE(copy.cliTitle);
        // The copy is marked as having been running although it has not started, while the source
        // has.
        EXPECT_TRUE(copy.wasRunning);
        EXPECT_FALSE(copy.hasStarted);
    }
}

TEST(AppStateRecords, FolderPathsAreExpandedAndStandardised)
{
    // "~" becomes the home folder, "src/.." cancels out and "." is dropped, which leaves work/app.
    // In the next case the doubled and the trailing slash go.
    EXPECT_EQ(standardizedFolderPaths({"~/src/../work/./app"}), QStringList{QDir::homePath() + "/work/app"});
    EXPECT_EQ(standardizedFolderPaths({"/a//b/"}), QStringList{"/a/b"});
}

TEST(AppStateIndex, LooksViewsUpByIdWithTheLaterDuplicateWinning)
{
    StateHarness h;
    AppState &state = h.make();
    EXPECT_FALSE(state.layoutWithId(QUuid::createUuid()));
    const QUuid ws = QUuid::createUuid();
    Layout first = makeLayout("first", ws, {});
    // Copies the id along with the rest, which gives two views under one id.
    Layout second = first;
    second.name = "second";
    state.setLayouts({first, second});
    // Lookup goes through the index, so the test rebuilds it after replacing the list. The later
    // record wins here, unlike a repeated workspace id, where the first is kept.
    state.rebuildLayoutIndex();
    EXPECT_EQ(state.layoutWithId(first.id)->name, "second");
    // A selected view that is not in the index gives empty session sets.
    state.selectionStore().setSelectedLayoutId(QUuid::createUuid());
    EXPECT_TRUE(state.selectedLayoutBrowserSessionIds().isEmpty());
    EXPECT_TRUE(state.selectedLayoutAgentSessionIds().isEmpty());
}

// Only the running state counts as running: starting and stopping services are left out, so three
// services give a count of 1. A crashed one is what makes hasFailedServices() true.
TEST(AppStateIndex, CountsServicesByTheirRunState)
{
    StateHarness h;
    AppState &state = h.make();
    EXPECT_FALSE(state.hasFailedServices());
    EXPECT_EQ(state.runningServiceCount(), 0);
    Service running = makeService("a");
    running.state = ProcessState::running;
    Service starting = makeService("b");
    starting.state = ProcessState::starting;
    Service stopping = makeService("c");
    stopping.state = ProcessState::stopping;
    state.setWorkspaces({makeWorkspace("one", {running, starting}), makeWorkspace("two", {stopping})});
    EXPECT_EQ(state.runningServiceCount(), 1);
    EXPECT_EQ(state.allServices().size(), 3);
    EXPECT_FALSE(state.hasFailedServices());
    Service crashed = makeService("d");
    crashed.state = ProcessState::crashed;
    // This is a copy, so the crashed service reaches the state only through setWorkspaces() below.
    QList<Workspace> spaces = state.workspaces();
    spaces[1].projects.append(crashed);
    state.setWorkspaces(spaces);
    EXPECT_TRUE(state.hasFailedServices());
    const auto snapshot = state.performanceSnapshot();
    // The snapshot's values are strings. Two services in the first workspace and two in the second
    // make "4".
    EXPECT_EQ(snapshot.value("projectCount"), "4");
    EXPECT_EQ(snapshot.value("runningProjectCount"), "1");
    EXPECT_EQ(snapshot.size(), 7);
}

TEST(AppStateIndex, SelectedWorkspaceIsNoneWhileFocusIsShown)
{
    StateHarness h;
    AppState &state = h.make();
    state.setWorkspaces({makeWorkspace("one")});
    // The focus id is a fixed one that belongs to no workspace in the list, so the lookup must
    // give none even though an id is selected.
    state.selectionStore().setSelectedWorkspaceId(AppState::focusWorkspaceId);
    EXPECT_FALSE(state.selectedWorkspace());
}

TEST(AppStateIndex, NoTwoWorkspacesShareAnId)
{
    StateHarness h;
    AppState &state = h.make();
    const Workspace infra = makeWorkspace("Infra");
    Workspace again = infra;
    again.name = QStringLiteral("Infra again");
    state.addWorkspace(infra);
    // The second record has the id of the first and is ignored as a whole; its name does not
    // replace the old one.
    state.addWorkspace(again);
    ASSERT_EQ(state.workspaces().size(), 1);
    EXPECT_EQ(state.workspaces().first().name, QStringLiteral("Infra"));

    // A whole list with a repeated id keeps the first record under it, in order.
    const Workspace other = makeWorkspace("Other");
    state.setWorkspaces({infra, other, again});
    ASSERT_EQ(state.workspaces().size(), 2);
    EXPECT_EQ(state.workspaces().at(0).name, QStringLiteral("Infra"));
    EXPECT_EQ(state.workspaces().at(1).id, other.id);
}

TEST(AsyncGateTest, SecondEntrantWaitsForTheFirstToLeave)
{
    AsyncGate gate;
    QStringList order;
    // Captures by reference are fine in this coroutine because the lambda is a named local that
    // outlives both runs. The name is taken by value, so it is kept in the coroutine's frame.
    auto run = [&](QString name) -> QCoro::Task<> {
        // Leaving the gate needs no call: the hold gives it up when the coroutine's locals are
        // destroyed, which is after "out" has been appended.
        AsyncGate::Hold hold = co_await gate.enter();
        order.append(name + " in");
        QTimer timer;
        timer.setSingleShot(true);
        // Keeps the first run inside the gate across a suspension, so the second has a real chance
        // to slip in. Without the gate both "in" entries would come first.
        timer.start(10);
        co_await timer;
        order.append(name + " out");
    };
    auto a = run("a");
    auto b = run("b");
    ASSERT_TRUE(waitUntil([&] { return order.size() == 4; }));
    EXPECT_EQ(order, (QStringList{"a in", "a out", "b in", "b out"}));
    EXPECT_FALSE(gate.isBusy());
}

TEST(AppStateRecords, ConnectingLiveAgentMetricsAlwaysFailsTheSameWay)
{
    StateHarness h;
    AppState &state = h.make();
    QStringList failures;
    auto attempt = [](AppState &s, QStringList &out) -> QCoro::Task<> {
        try {
            co_await s.connectLiveAgentMetrics();
            // Recorded so that a call which does not throw still ends the wait, and then fails the
            // comparison.
            out.append("no failure");
        } catch (const AgentMetricsError &error) {
            out.append(QStringLiteral("%1 %2 %3").arg(error.domain()).arg(error.code()).arg(error.description()));
        }
    };
    auto first = attempt(state, failures);
    auto second = attempt(state, failures);
    ASSERT_TRUE(waitUntil([&] { return failures.size() == 2; }));
    const QString expected =
        "AgentMetricsIntegration 0 Live agent metrics are hidden behind the Developer menu for now.";
    EXPECT_EQ(failures, (QStringList{expected, expected}));
}
