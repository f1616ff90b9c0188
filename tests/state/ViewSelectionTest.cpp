// Choosing what a workspace shows, selecting and revealing views, and the agent focus after a
// shortcut switch.

#include "StateHarness.h"
#include "model/LayoutTreeBuilder.h"
#include "state/SelectionStore.h"

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;
using namespace bramblet::test::tree;

namespace {

// Focus succeeds from the given attempt on (counting from 1); 0: never.
struct RecordingTerminals : AgentTerminalPort {
    // One entry per call, failed or not, so its size is also the number of the current attempt.
    QList<QUuid> attempts;
    int succeedAt = 1;
    bool focusTerminal(const QUuid &sessionId) override
    {
        // Recorded before the comparison, so the first call already sees a size of 1. With
        // succeedAt 3, calls one and two return false and the third returns true.
        attempts.append(sessionId);
        return succeedAt > 0 && attempts.size() >= succeedAt;
    }
};

// App state on a profile without a starter workspace, with a terminal port that records focus
// attempts, and helpers for adding workspaces, views and agents.
struct SelectionProfile {
    StateHarness h;
    AppState *state = nullptr;
    std::shared_ptr<RecordingTerminals> terminals = std::make_shared<RecordingTerminals>();
    SelectionProfile()
    {
        {
            // The block ends the seed's life before make() builds the state that loads these
            // settings.
            auto seed = h.seed();
            Configuration::Settings settings = seed->manager->configuration().settings;
            settings.guide.didCreateStartView = true; // no starter workspace
            seed->manager->updateSettings(settings);
        }
        // Must be set before make(), so that focus requests of the state end up in the recorder.
        h.terminals = terminals;
        state = &h.make();
        h.load();
        StateHarness::settle();
    }
    Workspace addWorkspace(const QString &name, QList<Service> services = {})
    {
        Workspace w = makeWorkspace(name, std::move(services));
        state->addWorkspace(w);
        return w;
    }
    // By default the tree is a single pane with id 1 showing service 900, for tests in which the
    // content does not matter.
    Layout view(const QUuid &workspaceId, LayoutNode root = project(1, 900))
    {
        Layout layout = Layout::makeNew(workspaceId);
        layout.root = std::move(root);
        state->addLayout(layout);
        // Returns the record as the state holds it after adding, not the local one: adding may set
        // the order and the save time.
        return *state->layoutWithId(layout.id);
    }
    void addAgent(int session)
    {
        AgentSession agent;
        // The same number in agent(pane, session) gives the same id, which ties a pane in a tree
        // to this session.
        agent.id = uuid(session);
        agent.agentType = AgentType::claude();
        h.sessions->agentSessions.insert(agent.id, agent);
    }
    void switchTo(const std::optional<QUuid> &workspaceId)
    {
        state->selectionStore().setSelectedWorkspaceId(workspaceId);
        // Lets queued work run, so that callers read the selection the switch ends in and not one
        // halfway.
        StateHarness::settle();
    }
};

} // namespace

// Each case writes a remembered selection, asks selectionForWorkspace for the choice, then really
// switches and expects the same result in the selection store.
TEST(ViewSelection, ChoiceForAnOrdinaryWorkspace)
{
    struct Case {
        const char *name;
        // 0 nothing remembered, 1 the second view, 2 a deleted view, 3 a view moved away, 4 the service
        int remembered;
        bool withViews;
        // expected: 'f' first view by order, 's' second view, 'p' the service, 'n' nothing
        char expected;
    };
    const QList<Case> cases{
        {"remembered view", 1, true, 's'},
        {"remembered service", 4, true, 'p'},
        {"deleted view falls to the first view by order", 2, true, 'f'},
        {"view moved to another workspace is ignored", 3, true, 'f'},
        {"nothing remembered", 0, true, 'f'},
        {"no views and nothing remembered", 0, false, 'n'},
        {"deleted view and no views", 2, false, 'n'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new profile for each case, because remembered selections and views would otherwise
        // carry over into the next one.
        SelectionProfile f;
        const Service s = makeService("api");
        const Workspace w = f.addWorkspace("w", {s});
        const Workspace other = f.addWorkspace("other");
        // Stay empty in the cases without views. They are dereferenced below, so a case that
        // remembers the second view or expects 'f' or 's' must set withViews.
        std::optional<Layout> first, second;
        if (c.withViews) {
            // Added second, ordered first: the choice follows the order, not the array.
            second = f.view(w.id);
            first = f.view(w.id);
            // The earlier view got order 0 and this one 1; at -1 it sorts ahead while the array
            // still holds it second.
            Layout reordered = *first;
            reordered.order = -1;
            f.state->persistLayout(reordered);
        }
        // Created and removed again, so its id was once valid. This also runs in the cases without
        // views, which leaves the workspace empty all the same.
        const Layout gone = f.view(w.id);
        f.state->removeLayout(gone);
        // Starts in w and is then saved under the other workspace, so w must no longer offer it
        // even when its id is remembered for w.
        Layout moved = f.view(w.id);
        moved.workspaceId = other.id;
        f.state->persistLayout(moved);

        auto &config = f.state->configManager();
        switch (c.remembered) {
        case 1:
            config.saveLastSelection(w.id, second->id, std::nullopt);
            break;
        case 2:
            config.saveLastSelection(w.id, gone.id, std::nullopt);
            break;
        case 3:
            config.saveLastSelection(w.id, moved.id, std::nullopt);
            break;
        case 4:
            config.saveLastSelection(w.id, std::nullopt, s.id);
            break;
        default:
            break;
        }
        // Both ids start out empty, which is the expected value for 'n'.
        AppState::WorkspaceSelection expected;
        if (c.expected == 'f') {
            expected.layoutId = first->id;
        } else if (c.expected == 's') {
            expected.layoutId = second->id;
        } else if (c.expected == 'p') {
            expected.projectId = s.id;
        }
        EXPECT_EQ(f.state->selectionForWorkspace(w.id), expected);

        // The switch lands there.
        f.switchTo(w.id);
        EXPECT_EQ(f.state->selectionStore().selectedLayoutId(), expected.layoutId);
        EXPECT_EQ(f.state->selectionStore().selectedProjectId(), expected.projectId);
    }
}

TEST(ViewSelection, ChoiceForFocus)
{
    SelectionProfile f;
    const Workspace w = f.addWorkspace("w");
    // With nothing on the Focus list, the choice is neither a view nor a service.
    EXPECT_EQ(f.state->selectionForWorkspace(AppState::focusWorkspaceId), AppState::WorkspaceSelection{});

    const Layout a = f.view(w.id);
    const Layout b = f.view(w.id);
    const Layout own = f.view(AppState::focusWorkspaceId);
    Configuration::Settings settings = f.state->settings();
    // The random id in the middle names no view and must be dropped. The others keep the order of
    // this list, so b comes before a although a was created first.
    settings.focusLayoutIds = {b.id, QUuid::createUuid(), a.id, own.id};
    f.state->updateSettings(settings);
    const QList<QUuid> shown{b.id, a.id, own.id};
    QList<QUuid> focusIds;
    for (const Layout &l : f.state->focusLayouts()) {
        focusIds.append(l.id);
    }
    EXPECT_EQ(focusIds, shown);

    f.state->configManager().saveLastSelection(AppState::focusWorkspaceId, a.id, std::nullopt);
    EXPECT_EQ(f.state->selectionForWorkspace(AppState::focusWorkspaceId).layoutId, a.id);
    // The remembered view left the list: the first Focus view.
    settings.focusLayoutIds = {b.id, own.id};
    f.state->updateSettings(settings);
    // View a still exists in its workspace, but the remembered view counts only while it is on the
    // Focus list, so b, now the first entry, is chosen.
    EXPECT_EQ(f.state->selectionForWorkspace(AppState::focusWorkspaceId).layoutId, b.id);
    EXPECT_FALSE(f.state->selectionForWorkspace(AppState::focusWorkspaceId).projectId);
}

// A view picked inside the Focus list is remembered under the Focus id without leaving Focus, so
// a restart (which reads the remembered view) comes back to it.
TEST(ViewSelection, TheFocusListRemembersTheViewPickedInIt)
{
    SelectionProfile f;
    const Workspace w = f.addWorkspace("w");
    const Layout a = f.view(w.id);
    const Layout b = f.view(w.id);
    Configuration::Settings settings = f.state->settings();
    settings.focusLayoutIds = {a.id, b.id};
    f.state->updateSettings(settings);
    f.switchTo(AppState::focusWorkspaceId);
    // The switch lands on the first entry, so picking b below is a real change.
    ASSERT_EQ(f.state->selectionStore().selectedLayoutId(), a.id);

    f.state->selectLayout(b.id, LayoutSwitchSource::click);
    f.state->persistSelection();
    const TransientState &remembered = f.state->configManager().transientState();
    EXPECT_EQ(remembered.lastLayoutPerWorkspace.value(AppState::focusWorkspaceId), b.id);
    // It is the Focus id that is stored and not w, although w is the workspace b belongs to.
    EXPECT_EQ(remembered.lastSelectedWorkspaceId, AppState::focusWorkspaceId);
    EXPECT_EQ(f.state->selectionForWorkspace(AppState::focusWorkspaceId).layoutId, b.id);
}

TEST(ViewSelection, SwitchingBackAndForthReturnsToWhatEachShowed)
{
    SelectionProfile f;
    const Service s = makeService("api");
    const Workspace one = f.addWorkspace("one");
    const Workspace two = f.addWorkspace("two", {s});
    f.view(one.id);
    // Deliberately not the first view: coming back to it can only be explained by memory, not by
    // the fallback.
    const Layout oneSecond = f.view(one.id);
    f.view(two.id);

    f.switchTo(one.id);
    f.state->selectLayout(oneSecond.id, LayoutSwitchSource::click);
    f.switchTo(two.id);
    // Workspace two also has a view, so returning to this service shows that the remembered
    // service wins over the first view.
    f.state->selectionStore().setSelectedProjectId(s.id);
    // The second round shows that restoring a selection does not damage what is remembered for
    // either workspace.
    for (int round = 0; round < 2; ++round) {
        f.switchTo(one.id);
        EXPECT_EQ(f.state->selectionStore().selectedLayoutId(), oneSecond.id);
        EXPECT_FALSE(f.state->selectionStore().selectedProjectId());
        f.switchTo(two.id);
        EXPECT_EQ(f.state->selectionStore().selectedProjectId(), s.id);
        EXPECT_FALSE(f.state->selectionStore().selectedLayoutId());
    }
}

TEST(ViewSelection, SelectingTheSelectedViewAgainDoesNothing)
{
    SelectionProfile f;
    const Workspace w = f.addWorkspace("w");
    const Layout v1 = f.view(w.id, agent(1, 60));
    f.addAgent(60);
    f.switchTo(w.id);
    f.state->selectLayout(v1.id, LayoutSwitchSource::click);
    // Earlier selections have already been counted, so the test compares with this number and not
    // with zero.
    const qsizetype switches = f.h.telemetry->events.filter(QStringLiteral("layout_selected")).size();
    // With an agent active, a repeat treated as leaving the view would leave an entry in
    // lastFocusedAgentPerLayout. The shortcut source below would show a wrongly repeated switch as
    // a focus attempt.
    f.state->setActiveAgentSessionId(uuid(60));
    f.state->selectLayout(v1.id, LayoutSwitchSource::shortcut);
    StateHarness::settle();
    EXPECT_EQ(f.h.telemetry->events.filter(QStringLiteral("layout_selected")).size(), switches);
    EXPECT_TRUE(f.terminals->attempts.isEmpty());
    EXPECT_TRUE(f.state->lastFocusedAgentPerLayout().isEmpty());
}

TEST(ViewSelection, ShortcutSwitchFocusesTheAgentLastFocusedInTheView)
{
    SelectionProfile f;
    const Workspace w = f.addWorkspace("w");
    // Agents 60 and 61 shown, 62 minimized in the stack, 63 exited.
    const Layout agents =
        f.view(w.id, h(10, agent(1, 60), v(11, agent(2, 61), v(12, agent(3, 62, true), agent(4, 63)))));
    const Layout other = f.view(w.id);
    for (int s : {60, 61, 62, 63}) {
        f.addAgent(s);
    }
    f.h.sessions->exitedAgentSessions.insert(uuid(63));

    struct Case {
        const char *name;
        std::optional<int> remembered;
        int expected;
    };
    // agentToFocus accepts the remembered agent only if the view shows it, not minimized and not
    // exited; in the other cases it takes 60, the first agent in the tree. Number 77 is in no pane
    // at all.
    const QList<Case> cases{
        {"remembered second agent", 61, 61},
        {"nothing remembered takes the first", std::nullopt, 60},
        {"minimized remembered agent is passed over", 62, 60},
        {"exited remembered agent is passed over", 63, 60},
        {"unknown remembered agent is passed over", 77, 60},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(f.state->agentToFocus(c.remembered ? std::optional(uuid(*c.remembered)) : std::nullopt, agents),
                  uuid(c.expected))
            << c.name;
    }

    f.switchTo(w.id);
    f.state->selectLayout(agents.id, LayoutSwitchSource::click);
    f.state->setActiveAgentSessionId(uuid(61));
    // A service is made active as well, so the check at the end can show that focusing the agent
    // clears it.
    f.state->setActiveProjectId(uuid(900));
    f.state->selectLayout(other.id, LayoutSwitchSource::click);
    // After the move to the other view, agent 61 is on record for the view that was left, ready
    // for the shortcut switch back.
    EXPECT_EQ(f.state->lastFocusedAgentPerLayout().value(agents.id), uuid(61));

    f.state->selectLayout(agents.id, LayoutSwitchSource::shortcut);
    ASSERT_TRUE(waitUntil([&] { return !f.terminals->attempts.isEmpty(); }));
    // Exactly one entry: the recorder succeeds at the first attempt, and a success must not be
    // followed by another try.
    EXPECT_EQ(f.terminals->attempts, QList<QUuid>{uuid(61)});
    EXPECT_EQ(f.state->activeAgentSessionId(), uuid(61));
    EXPECT_FALSE(f.state->activeProjectId());
}

TEST(ViewSelection, FocusAttemptsEndWithTheirOutcome)
{
    struct Case {
        const char *name;
        bool settingOn;
        int succeedAt;
        bool leaveDuringRetries;
        bool expected;
        // Counts calls of the terminal port, not of the callback, which is expected once the
        // outcome is settled even when no attempt was made.
        int attempts; // -1: at least one and fewer than six
    };
    const QList<Case> cases{
        {"first attempt", true, 1, false, true, 1},
        {"third attempt", true, 3, false, true, 3},
        {"never: false after six", true, 0, false, false, 6},
        {"view left during retries", true, 0, true, false, -1},
        {"setting off: no attempt", false, 1, false, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SelectionProfile f;
        f.terminals->succeedAt = c.succeedAt;
        Configuration::Settings settings = f.state->settings();
        settings.autoFocusAgentInputOnLayoutShortcutSwitch = c.settingOn;
        f.state->updateSettings(settings);
        const Workspace w = f.addWorkspace("w");
        const Layout agents = f.view(w.id, agent(1, 60));
        const Layout other = f.view(w.id);
        f.addAgent(60);
        f.switchTo(w.id);
        // Selected by click because only a shortcut switch tries to focus the agent by itself; the
        // attempts counted below thus come from the explicit call alone.
        f.state->selectLayout(agents.id, LayoutSwitchSource::click);

        // Empty means the callback has not run yet, which keeps "still trying" apart from "gave
        // up". The callback writes to it by reference, so the wait below must finish before it
        // goes out of scope.
        std::optional<bool> outcome;
        f.state->focusAgentAfterLayoutSwitch(agents.id, [&](bool focused) { outcome = focused; });
        if (c.leaveDuringRetries) {
            // Leaving only after the first attempt makes sure that the retries are under way,
            // which is the situation this case is about.
            ASSERT_TRUE(waitUntil([&] { return !f.terminals->attempts.isEmpty(); }));
            f.state->selectLayout(other.id, LayoutSwitchSource::click);
        }
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
        EXPECT_EQ(*outcome, c.expected);
        // How many retries fit in before the view is left depends on timing, so only a range is
        // checked: at least the one waited for, and fewer than the six of a full run.
        if (c.attempts < 0) {
            EXPECT_GE(f.terminals->attempts.size(), 1);
            EXPECT_LT(f.terminals->attempts.size(), 6);
        } else {
            EXPECT_EQ(f.terminals->attempts.size(), c.attempts);
        }
        // Compares two truth values: agent 60 is active exactly when focusing succeeded, so a
        // failed run must not leave it marked as active.
        EXPECT_EQ(f.state->activeAgentSessionId() == uuid(60), c.expected);
    }
}

TEST(ViewSelection, ShortcutSwitchWithTheSettingOffMakesNoAttempt)
{
    SelectionProfile f;
    Configuration::Settings settings = f.state->settings();
    settings.autoFocusAgentInputOnLayoutShortcutSwitch = false;
    f.state->updateSettings(settings);
    const Workspace w = f.addWorkspace("w");
    const Layout agents = f.view(w.id, agent(1, 60));
    f.addAgent(60);
    f.switchTo(w.id);
    f.state->selectLayout(agents.id, LayoutSwitchSource::shortcut);
    // Attempts may come after selectLayout has returned, so the list is read only once queued work
    // has run.
    StateHarness::settle();
    EXPECT_EQ(f.state->selectionStore().selectedLayoutId(), agents.id);
    EXPECT_TRUE(f.terminals->attempts.isEmpty());
}

TEST(ViewSelection, RevealingShowsTheViewWhereverItIs)
{
    SelectionProfile f;
    const Workspace one = f.addWorkspace("one");
    const Workspace two = f.addWorkspace("two");
    const Layout shown = f.view(one.id);
    const Layout remembered = f.view(two.id);
    const Layout target = f.view(two.id);
    // Switching to two would normally land on this view. The target has to win over it, or the
    // reveal would show the wrong one.
    f.state->configManager().saveLastSelection(two.id, remembered.id, std::nullopt);
    f.switchTo(one.id);
    f.state->selectLayout(shown.id, LayoutSwitchSource::click);

    f.state->revealLayout(target);
    StateHarness::settle();
    EXPECT_EQ(f.state->selectionStore().selectedWorkspaceId(), two.id);
    EXPECT_EQ(f.state->selectionStore().selectedLayoutId(), target.id);
    // A choice left pending could still replace the revealed view later.
    EXPECT_FALSE(f.state->selectionStore().pendingWorkspaceSelection());

    // A view on the Focus list while Focus is shown: Focus stays.
    Configuration::Settings settings = f.state->settings();
    // The view belongs to workspace one, so a plain reveal would switch there; being on the Focus
    // list is what lets Focus stay.
    settings.focusLayoutIds = {shown.id};
    f.state->updateSettings(settings);
    f.switchTo(AppState::focusWorkspaceId);
    f.state->revealLayout(shown);
    StateHarness::settle();
    EXPECT_EQ(f.state->selectionStore().selectedWorkspaceId(), AppState::focusWorkspaceId);
    EXPECT_EQ(f.state->selectionStore().selectedLayoutId(), shown.id);
}
