// The application state's agent-session operations against the live session store on a real
// profile: starting and placing, restart, new conversation and fork, restoring at load, exits,
// seen marks and last-worked times. Terminals are a recording port.

#include "StateHarness.h"
#include "model/Json.h"
#include "model/LayoutTreeBuilder.h"
#include "state/LiveSessionStore.h"
#include "state/SelectionStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Keeps a copy of each session as it was handed over, so a later change in the store doesn't alter
// what a test reads from created. No real terminal is started, and the lists keep call order and
// repeats.
struct AgentOpsTerminals : AgentTerminalPort {
    QList<AgentSession> created;
    QList<QUuid> destroyed;
    QList<QUuid> focusRequests;
    void createTerminal(const AgentSession &session) override { created.append(session); }
    void destroyTerminal(const QUuid &id) override { destroyed.append(id); }
    void requestFocusWhenShown(const QUuid &id) override { focusRequests.append(id); }
};

// Notes the guide steps in the order the state completes them, repeats included, so tests can
// compare the whole list and not just ask whether a step occurred.
struct AgentOpsPieces : RecordingPieces {
    QList<GuideTask> guide;
    bool completeGuideTask(AppState &, GuideTask task) override
    {
        guide.append(task);
        return true;
    }
};

// The fixture the tests below build on: a state on a seeded profile, with the real session store
// behind its port and recorders for terminals and guide steps. Tests act through state and then
// look at the store, the port, the saved transient state and the recorders.
struct AgentOps {
    StateHarness h;
    std::shared_ptr<LiveSessionStore> live;
    std::shared_ptr<AgentOpsTerminals> terminals = std::make_shared<AgentOpsTerminals>();
    std::shared_ptr<AgentOpsPieces> pieces = std::make_shared<AgentOpsPieces>();
    AppState *state = nullptr;

    // The seeding callback runs before the state exists, so what it writes is what the load finds.
    // Sessions added later with addAgent never go through the restore.
    explicit AgentOps(const std::function<void(ProfileSeed &)> &seeding = {})
    {
        {
            // The block ends the seed's scope before h.make() runs, so the profile is written
            // first and loaded afterwards.
            auto seed = h.seed();
            // This is a copy of the settings, so the changed flag counts only once updateSettings
            // has written it back.
            Configuration::Settings settings = seed->manager->configuration().settings;
            settings.guide.didCreateStartView = true; // no starter workspace
            seed->manager->updateSettings(settings);
            if (seeding) {
                seeding(*seed);
            }
        }
        LiveSessionStore::Options options;
        options.claudeProjectsFolder = claudeProjects();
        live = std::make_shared<LiveSessionStore>(options);
        // The ports have to be in the harness before h.make(), since the state made there is the
        // one whose calls the tests expect to find in them.
        h.sessions = live;
        h.terminals = terminals;
        h.pieces = pieces;
        state = &h.make();
        h.load();
        StateHarness::settle();
        // Loading may leave events and guide steps behind. Clearing them after settle() lets a
        // test compare the complete lists with just what its own calls caused. The terminal lists
        // are not cleared, so a check that created is empty also covers the load.
        h.telemetry->events.clear();
        pieces->guide.clear();
    }

    // Lies inside the harness's own directory and is only a path: a test that needs transcripts
    // has to create the folder itself.
    QString claudeProjects() const { return h.dir.filePath(QStringLiteral("claude-projects")); }
    // Gives a writable store even from a const fixture, so tests can change the store behind the
    // state's back and helpers can take the fixture by const reference.
    SessionStore &store() const { return *live->store(); }
    const SessionStorePort &port() const { return *state->neighbours().sessions; }
    // An unknown id gives a default-constructed session and not a failure, so tests check
    // separately with contains() when presence itself matters.
    AgentSession session(const QUuid &id) const { return store().agentSessions().value(id); }

    Workspace addWorkspace(QList<Service> services = {})
    {
        Workspace w = makeWorkspace(QStringLiteral("W"), std::move(services));
        state->addWorkspace(w);
        return w;
    }
    Layout view(const QUuid &workspaceId, LayoutNode root)
    {
        Layout layout = Layout::makeNew(workspaceId);
        layout.name = QStringLiteral("view");
        layout.root = std::move(root);
        state->addLayout(layout);
        // Read back from the state and not returned from the local variable, so fields such as
        // updatedAt hold what the state really stored. The result is a copy and doesn't follow
        // later changes to the view.
        return *state->layoutWithId(layout.id);
    }
    // Writes the pane tree as text. Ids made with tree::uuid show as their number and others as
    // "?": "H10(1,V?(2,?))" is split 10 with pane 1 beside a new split that holds pane 2 above a
    // new pane. Ratios don't appear in it.
    std::string shapeOf(const QUuid &layoutId) const { return tree::shape(state->layoutWithId(layoutId)->root); }
    // A session put straight into the store, as a restore or an earlier start leaves it.
    AgentSession addAgent(int number, AgentType type = AgentType::claude(), std::optional<QString> conversation = {})
    {
        AgentSession agent;
        agent.id = tree::uuid(number);
        agent.agentType = std::move(type);
        agent.workingDirectory = QStringLiteral("/tmp");
        agent.sessionId = std::move(conversation);
        // Marked as running although nothing runs. This does no harm here because the session is
        // inserted after the load, whose reconciliation would drop a running session that no view
        // shows.
        agent.wasRunning = true;
        agent.createdAt = QDateTime::currentDateTimeUtc();
        store().insertAgentSession(agent, true);
        return agent;
    }
};

// Counts starts by exact event text, for Claude and Codex only. Codex is included because the fork
// test uses it to show that a refused fork is not counted. An event of another harness kind adds
// nothing.
qsizetype started(const AgentOps &f)
{
    return f.h.telemetry->events.count(QStringLiteral("agent_session_started harness_kind=claude origin=user")) +
        f.h.telemetry->events.count(QStringLiteral("agent_session_started harness_kind=codex origin=user"));
}

// Finds the id that an operation added by taking the ids known before from those known now.
// Removed sessions don't disturb it: with {51} before and {new} after a restart, the difference is
// {new}. The before set must be taken directly ahead of the operation.
QUuid onlyNewSession(const AgentOps &f, const QSet<QUuid> &before)
{
    QSet<QUuid> now(f.store().agentSessions().keyBegin(), f.store().agentSessions().keyEnd());
    now.subtract(before);
    EXPECT_EQ(now.size(), 1);
    // EXPECT_EQ above doesn't stop the test, so the empty set is handled here, and begin() is
    // never dereferenced on it.
    return now.isEmpty() ? QUuid() : *now.begin();
}

// ---- The live store behind the port -------------------------------------------------------------

TEST(LiveSessionStoreTest, PortAndStoreShowOneTruthBothWays)
{
    AgentOps f;
    // The local name hides the helper started() inside this test. The ASSERT that follows is
    // needed because the later lines dereference the optional.
    const auto started = f.state->startAgentSession(std::nullopt, AgentType::claude());
    ASSERT_TRUE(started);
    // Written through the state: in the store, and the port reads it back.
    EXPECT_TRUE(f.store().agentSessions().contains(started->id));
    EXPECT_TRUE(f.port().agentSessions.contains(started->id));

    // Changed inside the store (as a watcher or the title monitor does): the port sees it at once.
    f.store().renameAgentSession(started->id, QStringLiteral("Renamed"));
    EXPECT_EQ(f.port().agentSessions.value(started->id).name, QStringLiteral("Renamed"));

    // The API's calls reach the store's own rules: a trusted report sets the conversation id.
    SessionStorePort &port = *f.state->neighbours().sessions;
    EXPECT_TRUE(port.updateAgentSessionId(started->id, QStringLiteral("conv-1"), SessionIdSource::hookReport));
    EXPECT_EQ(f.port().agentSessions.value(started->id).sessionId, QStringLiteral("conv-1"));
    // The id must also have reached the saved transient state, not only the memory of the store,
    // or the conversation would be lost at the next load.
    EXPECT_EQ(f.state->configManager().transientState().agentSessions.value(started->id).sessionId,
              QStringLiteral("conv-1"));

    // An exit marks the session and takes it out of the running count. Removing it and destroying
    // its terminal is the separate step of closeAgentSession further down.
    port.markAgentExited(started->id);
    EXPECT_TRUE(f.store().exitedAgentSessions().contains(started->id));
    EXPECT_TRUE(f.port().exitedAgentSessions.contains(started->id));
    EXPECT_EQ(port.runningAgentCount(), 0);

    port.closeAgentSession(started->id);
    EXPECT_FALSE(f.port().agentSessions.contains(started->id));
    EXPECT_TRUE(f.terminals->destroyed.contains(started->id));
}

// ---- Starting --------------------------------------------------------------------------------------

struct AgentFolderCase {
    const char *name;
    bool withService;
    // Whether the service's workspace is added to the state. With withService set and this unset,
    // the start call gets the id of a service the state doesn't know.
    bool serviceLoaded;
    // The folder passed to the start call itself; nullopt means the caller leaves the choice to
    // the state.
    std::optional<QString> given;
    const char *expected; // "<service>": the service's folder
};

class StartFolderTest : public testing::TestWithParam<AgentFolderCase> {};

TEST_P(StartFolderTest, ChoosesTheFolder)
{
    AgentOps f;
    Service service = makeService(QStringLiteral("api"));
    service.workingDirectory = f.h.dir.filePath(QStringLiteral("api"));
    QDir().mkpath(service.workingDirectory);
    if (GetParam().serviceLoaded) {
        f.addWorkspace({service});
    }
    const std::optional<QUuid> project = GetParam().withService ? std::optional(service.id) : std::nullopt;
    const auto session = f.state->startAgentSession(project, AgentType::claude(), GetParam().given);
    ASSERT_TRUE(session);
    // The service's folder lies in a temporary directory and is known only at run time, so the
    // table uses a marker for it. Other expected values are compared literally, which means "~"
    // has to be stored unexpanded.
    const QString expected = QString::fromUtf8(GetParam().expected) == u"<service>"
        ? f.state->effectiveWorkingDirectory(service)
        : QString::fromUtf8(GetParam().expected);
    EXPECT_EQ(f.session(session->id).workingDirectory, expected);
}

// Together the rows give the order of preference: a folder given by the caller beats a loaded
// service's folder, and without either one the session gets "~". An unknown service id falls back
// to "~" too and doesn't make the start fail.
const AgentFolderCase kFolderCases[] = {
    {"StandaloneWithoutFolder", false, false, std::nullopt, "~"},
    {"GivenFolderWins", true, true, QStringLiteral("/srv/x"), "/srv/x"},
    {"ServiceWithoutViewModel", true, false, std::nullopt, "~"},
    {"LoadedService", true, true, std::nullopt, "<service>"},
};
INSTANTIATE_TEST_SUITE_P(Cases, StartFolderTest, testing::ValuesIn(kFolderCases), caseName);

TEST(AgentStartTest, StoresSavesStartsAndRecords)
{
    AgentOps f;
    // Begins after the fixture is built, so it holds lines of the start and none of the load.
    LogCapture capture;
    const auto session = f.state->startAgentSession(std::nullopt, AgentType::claude());
    ASSERT_TRUE(session);
    const AgentSession stored = f.session(session->id);
    // The session is saved as running at once, while hasStarted is still false: the two flags are
    // separate, and the start call sets only the first.
    EXPECT_TRUE(stored.wasRunning);
    EXPECT_FALSE(stored.hasStarted);
    EXPECT_FALSE(stored.sessionId || stored.name || stored.forkSessionId || stored.shellDirectory);
    ASSERT_EQ(f.terminals->created.size(), 1);
    EXPECT_EQ(f.terminals->created[0].id, session->id);
    EXPECT_EQ(f.terminals->focusRequests, QList<QUuid>{session->id});
    EXPECT_TRUE(f.state->configManager().transientState().agentSessions.contains(session->id));
    EXPECT_TRUE(capture.lines().contains(QStringLiteral("[SessionID] startAgentSession save: agent=%1 sessionId=nil "
                                                        "type=Claude Code")
                                             .arg(json::uuidText(session->id))));
    // Comparing the whole list also catches an event sent twice. It works because the fixture
    // emptied the list after loading.
    EXPECT_EQ(f.h.telemetry->events, QStringList{"agent_session_started harness_kind=claude origin=user"});
    EXPECT_EQ(f.pieces->guide, QList<GuideTask>{GuideTask::openAgent});
}

TEST(AgentStartTest, GuideStepFollowsWhetherTheHarnessRunsAProgram)
{
    AgentOps f;
    // The shell harness counts as opening a terminal. An identifier that no harness has registered
    // counts as opening an agent, so the second call gives openAgent.
    f.state->startAgentSession(std::nullopt, AgentType(QStringLiteral("shell")));
    f.state->startAgentSession(std::nullopt, AgentType(QStringLiteral("not-registered")));
    EXPECT_EQ(f.pieces->guide, (QList<GuideTask>{GuideTask::openTerminal, GuideTask::openAgent}));
    f.state->completeAgentGuideTask(QUuid::createUuid()); // unknown: nothing
    EXPECT_EQ(f.pieces->guide.size(), 2);
}

// ---- Placing the pane ------------------------------------------------------------------------------

struct PlacementCase {
    const char *name;
    // A function and not a finished tree, because the panes need the id of the service that the
    // test body creates.
    std::function<LayoutNode(const Service &)> root;
    // When set, a session with this number is put in the store and made active. The tree must hold
    // a pane for the same number if the new pane is to go below it.
    int activeAgent; // 0: none
    const char *shape;
};

class PlacementTest : public testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTest, PutsThePaneInTheView)
{
    AgentOps f;
    const Service service = makeService(QStringLiteral("api"));
    const Workspace w = f.addWorkspace({service});
    const Layout layout = f.view(w.id, GetParam().root(service));
    if (GetParam().activeAgent != 0) {
        f.addAgent(GetParam().activeAgent);
        f.state->setActiveAgentSessionId(tree::uuid(GetParam().activeAgent));
    }
    // Starting and placing are two calls. The start only creates the session;
    // openAgentSessionPanel then chooses the pane and makes the session active.
    const auto session = f.state->startAgentSession(std::nullopt, AgentType::claude());
    f.state->openAgentSessionPanel(*session, std::nullopt, layout.id);
    EXPECT_EQ(f.shapeOf(layout.id), GetParam().shape);
    EXPECT_EQ(f.state->activeAgentSessionId(), session->id);
    // The shape shows any new id as "?", so this count is what proves that the new pane holds this
    // session, and holds it once.
    EXPECT_EQ(f.state->layoutWithId(layout.id)->root.agentSessionIds().count(session->id), 1);
}

// Traced through the rows: service 900 doesn't exist, so its pane gives way to the agent and no
// split is made. A single live pane becomes the left half of a new split. With agent 51 active in
// pane 2, only pane 2 is split and pane 1 stays. With two service panes and no agent, the whole of
// split 10 becomes the left side of a new root.
const PlacementCase kPlacements[] = {
    {"OrphanedServicePaneIsReplaced", [](const Service &) { return tree::project(1, 900); }, 0, "?"},
    {"OnePaneGetsTheAgentAtItsRight",
     [](const Service &s) { return LayoutNode::panel(tree::uuid(1), PanelContent::project(s.id)); }, 0, "H?(1,?)"},
    {"BelowTheActiveAgent",
     [](const Service &s) {
         return tree::h(10, LayoutNode::panel(tree::uuid(1), PanelContent::project(s.id)), tree::agent(2, 51));
     },
     51, "H10(1,V?(2,?))"},
    {"NewColumnWithoutAnyAgent",
     [](const Service &s) {
         return tree::h(10, LayoutNode::panel(tree::uuid(1), PanelContent::project(s.id)),
                        LayoutNode::panel(tree::uuid(2), PanelContent::project(s.id)), {.ratio = 0.7});
     },
     0, "H?(H10(1,2),?)"},
};
INSTANTIATE_TEST_SUITE_P(Cases, PlacementTest, testing::ValuesIn(kPlacements), caseName);

TEST(PlacementTest, NewColumnGivesEveryPaneAnEqualShare)
{
    AgentOps f;
    const Service service = makeService(QStringLiteral("api"));
    const Workspace w = f.addWorkspace({service});
    const Layout layout =
        f.view(w.id,
               tree::h(10, LayoutNode::panel(tree::uuid(1), PanelContent::project(service.id)),
                       LayoutNode::panel(tree::uuid(2), PanelContent::project(service.id)), {.ratio = 0.7}));
    const auto session = f.state->startAgentSession(std::nullopt, AgentType::claude());
    f.state->openAgentSessionPanel(*session, std::nullopt, layout.id);
    const LayoutNode root = f.state->layoutWithId(layout.id)->root;
    // Three columns should get a third each. The outer split gives 2/3 to the two old panes, and
    // the inner ratio goes from 0.7 to 0.5, so each of them has 2/3 * 0.5 = 1/3. Keeping 0.7 would
    // leave about 0.47, 0.2 and 0.33.
    EXPECT_NEAR(tree::split(root).ratio, 2.0 / 3.0, 1e-9);
    EXPECT_NEAR(tree::split(tree::at(root, 10)).ratio, 0.5, 1e-9);
}

TEST(PlacementTest, WithoutAViewOnlyTheSelectedServiceGetsANewOne)
{
    AgentOps f;
    const auto session = f.state->startAgentSession(std::nullopt, AgentType::claude());
    // Counted before placing, so the test doesn't depend on how many views the load left behind.
    const qsizetype views = f.state->layouts().size();
    f.state->openAgentSessionPanel(*session, std::nullopt, QUuid::createUuid());
    EXPECT_EQ(f.state->layouts().size(), views); // nothing selected: the agent runs unplaced
    EXPECT_EQ(f.state->activeAgentSessionId(), session->id);

    const Service service = makeService(QStringLiteral("api"));
    const Workspace w = f.addWorkspace({service});
    // The selected service is what decides the outcome: the same call with an unknown view id
    // added nothing before this line and adds a view after it.
    f.state->selectionStore().setSelectedProjectId(service.id);
    f.state->openAgentSessionPanel(*session, std::nullopt, QUuid::createUuid()); // unknown view: a new one
    // Must be an ASSERT, since last() below requires a list that isn't empty.
    ASSERT_EQ(f.state->layouts().size(), views + 1);
    const Layout made = f.state->layouts().last();
    EXPECT_EQ(made.name, QStringLiteral("api"));
    EXPECT_EQ(made.workspaceId, w.id);
    // The new view shows the service next to the agent and takes the service's name and workspace,
    // so the agent doesn't end up in a view of its own.
    EXPECT_EQ(made.root.projectIds(), QList<QUuid>{service.id});
    EXPECT_EQ(made.root.agentSessionIds(), QList<QUuid>{session->id});
    EXPECT_EQ(f.state->selectionStore().selectedLayoutId(), made.id);
}

// ---- Restart, new conversation, fork ---------------------------------------------------------------

TEST(AgentReplaceTest, RestartKeepsTheConversationInEveryViewThatShowedIt)
{
    AgentOps f;
    const Workspace w = f.addWorkspace();
    AgentSession old = f.addAgent(51, AgentType::claude(), QStringLiteral("conv-a"));
    old.name = QStringLiteral("Mine");
    old.shellDirectory = QStringLiteral("/tmp/shell");
    old.movedDirectory = QStringLiteral("/tmp/moved");
    // addAgent returned a copy, so the fields set on it reach the store only when the session is
    // inserted again under the same id.
    f.store().insertAgentSession(old, true);
    f.store().setUnreadAgentSessionIds({old.id});
    // Two views show the same session, in one as part of a split and in the other as the root, so
    // a replacement that stops at the first match would be noticed.
    const Layout a = f.view(w.id, tree::h(10, tree::agent(1, 51), tree::project(2, 900)));
    const Layout b = f.view(w.id, tree::agent(3, 51));
    f.state->setActiveAgentSessionId(old.id);
    const QSet<QUuid> before(f.store().agentSessions().keyBegin(), f.store().agentSessions().keyEnd());
    LogCapture capture;

    f.state->restartAgentSession(old.id);

    const QUuid next = onlyNewSession(f, before);
    const AgentSession n = f.session(next);
    EXPECT_FALSE(f.store().agentSessions().contains(old.id));
    EXPECT_EQ(n.sessionId, QStringLiteral("conv-a"));
    EXPECT_EQ(n.name, QStringLiteral("Mine"));
    EXPECT_EQ(n.shellDirectory, QStringLiteral("/tmp/shell"));
    // The shell's folder carries over to the new session but the moved folder doesn't, so these
    // two fields must not be copied together.
    EXPECT_FALSE(n.movedDirectory);
    EXPECT_TRUE(n.wasRunning);
    // One terminal is destroyed and one created, although two views showed the session: the
    // terminal belongs to the session and not to its panes.
    EXPECT_EQ(f.terminals->destroyed, QList<QUuid>{old.id});
    ASSERT_EQ(f.terminals->created.size(), 1);
    EXPECT_EQ(f.terminals->created[0].sessionId, QStringLiteral("conv-a"));
    for (const Layout &view : {a, b}) {
        const Layout now = *f.state->layoutWithId(view.id);
        EXPECT_EQ(now.root.agentSessionIds(), QList<QUuid>{next});
        // view is the copy taken before the restart. Equal times mean that swapping the session id
        // doesn't count as an edit of the view.
        EXPECT_EQ(now.updatedAt, view.updatedAt);
    }
    EXPECT_EQ(f.state->activeAgentSessionId(), next);
    const TransientState transient = f.state->configManager().transientState();
    EXPECT_FALSE(transient.agentSessions.contains(old.id));
    EXPECT_TRUE(transient.agentSessions.contains(next));
    // The unread mark belonged to the old session. It is removed with that session and not handed
    // on to its successor.
    EXPECT_FALSE(transient.unreadAgentSessionIds.contains(old.id));
    EXPECT_FALSE(f.store().unreadAgentSessionIds().contains(next));
    EXPECT_TRUE(capture.lines().contains(
        QStringLiteral("[SessionID] restartAgentSession save: agent=%1 sessionId=conv-a (from old=conv-a)")
            .arg(json::uuidText(next))));
    EXPECT_EQ(started(f), 0); // a restart is no new start
}

TEST(AgentReplaceTest, NewConversationDropsTheIdAndLeavesAnotherActiveAgent)
{
    AgentOps f;
    f.addAgent(51, AgentType::claude(), QStringLiteral("conv-a"));
    f.addAgent(52);
    // Agent 52 is active while 51 is replaced. The active id moves to a replacement only if the
    // replaced session was the active one, as the restart test above shows.
    f.state->setActiveAgentSessionId(tree::uuid(52));
    const QSet<QUuid> before(f.store().agentSessions().keyBegin(), f.store().agentSessions().keyEnd());
    LogCapture capture;
    f.state->newAgentSession(tree::uuid(51));
    const QUuid next = onlyNewSession(f, before);
    EXPECT_FALSE(f.session(next).sessionId);
    EXPECT_EQ(f.state->activeAgentSessionId(), tree::uuid(52));
    // Unlike a restart, a new conversation is reported as a start by the user.
    EXPECT_EQ(f.h.telemetry->events, QStringList{"agent_session_started harness_kind=claude origin=user"});
    EXPECT_TRUE(capture.lines().contains(QStringLiteral("[SessionID] newAgentSession save: agent=%1 sessionId=nil "
                                                        "(fresh context)")
                                             .arg(json::uuidText(next))));
}

TEST(AgentReplaceTest, RestartWithoutConversationSaysNilTwiceAndUnknownIdsDoNothing)
{
    AgentOps f;
    f.addAgent(51);
    LogCapture capture;
    f.state->restartAgentSession(QUuid::createUuid());
    f.state->newAgentSession(QUuid::createUuid());
    // Checked before the valid restart below, so that the single terminal counted later can only
    // come from that one.
    EXPECT_TRUE(f.terminals->created.isEmpty());
    f.state->restartAgentSession(tree::uuid(51));
    ASSERT_EQ(f.terminals->created.size(), 1);
    EXPECT_FALSE(f.terminals->created[0].sessionId);
    EXPECT_TRUE(capture.lines().contains(QStringLiteral("[SessionID] restartAgentSession save: agent=%1 sessionId=nil "
                                                        "(from old=nil)")
                                             .arg(json::uuidText(f.terminals->created[0].id))));
}

TEST(AgentForkTest, ForkGoesBelowTheSourcePaneAndIsNamedAfterIt)
{
    AgentOps f;
    const Workspace w = f.addWorkspace();
    f.addAgent(51, AgentType::claude(), QStringLiteral("conv-a"));
    const Layout layout = f.view(w.id, tree::h(10, tree::agent(1, 51), tree::project(2, 900)));
    QSet<QUuid> before(f.store().agentSessions().keyBegin(), f.store().agentSessions().keyEnd());

    // The arguments are the view, the pane to split and the session to fork, in that order. Pane 1
    // inside H10 becomes V?(1,?), and pane 2 keeps its place.
    f.state->forkAgentSession(layout.id, tree::uuid(1), tree::uuid(51));
    const QUuid fork = onlyNewSession(f, before);
    EXPECT_EQ(f.session(fork).name, QStringLiteral("Claude Code (Fork)"));
    // The source conversation goes into forkSessionId, while sessionId stays empty until the fork
    // reports a conversation of its own. Setting both would make two sessions claim one
    // conversation.
    EXPECT_EQ(f.session(fork).forkSessionId, QStringLiteral("conv-a"));
    EXPECT_FALSE(f.session(fork).sessionId);
    EXPECT_EQ(f.shapeOf(layout.id), "H10(V?(1,?),2)");
    EXPECT_TRUE(f.h.telemetry->events.contains(QStringLiteral("panel_split")));
    EXPECT_TRUE(f.pieces->guide.contains(GuideTask::splitPane));

    // A fork of the fork, once it has its own conversation: " (Fork)" once more. Its pane is gone
    // from the view's id list, so it runs without a pane.
    f.store().updateAgentSessionId(fork, QStringLiteral("conv-b"), SessionIdSource::hookReport);
    // Taken again because the first fork is now in the store. With the old set, onlyNewSession
    // would find two new ids.
    before = QSet<QUuid>(f.store().agentSessions().keyBegin(), f.store().agentSessions().keyEnd());
    // The first fork has already left panel_split and splitPane in the recorders, so without
    // clearing them the checks for their absence below would fail.
    f.h.telemetry->events.clear();
    f.pieces->guide.clear();
    f.state->forkAgentSession(layout.id, QUuid::createUuid(), fork);
    const QUuid second = onlyNewSession(f, before);
    EXPECT_EQ(f.session(second).name, QStringLiteral("Claude Code (Fork) (Fork)"));
    EXPECT_FALSE(f.h.telemetry->events.contains(QStringLiteral("panel_split")));
    EXPECT_FALSE(f.pieces->guide.contains(GuideTask::splitPane));
    EXPECT_EQ(f.state->activeAgentSessionId(), std::nullopt); // a fork leaves the active agent alone
}

TEST(AgentForkTest, NothingWithoutForkArgumentsOrConversation)
{
    AgentOps f;
    const Workspace w = f.addWorkspace();
    f.addAgent(51, AgentType::codex(), QStringLiteral("conv-a")); // the program cannot fork
    f.addAgent(52);                                               // no conversation yet
    const Layout layout = f.view(w.id, tree::h(10, tree::agent(1, 51), tree::agent(2, 52)));
    f.state->forkAgentSession(layout.id, tree::uuid(1), tree::uuid(51));
    f.state->forkAgentSession(layout.id, tree::uuid(2), tree::uuid(52));
    // Both refusals must happen before anything is created: no session added, no terminal made and
    // no start reported.
    EXPECT_EQ(f.store().agentSessions().size(), 2);
    EXPECT_TRUE(f.terminals->created.isEmpty());
    EXPECT_EQ(started(f), 0);
}

// ---- Restoring at load -----------------------------------------------------------------------------

struct DefaultNameCase {
    const char *name;
    const char *text;
    bool isDefault;
};

class DefaultNameTest : public testing::TestWithParam<DefaultNameCase> {};

TEST_P(DefaultNameTest, RecognisesTheAgentsOwnName)
{
    EXPECT_EQ(AppState::isDefaultAgentSessionName(QString::fromUtf8(GetParam().text), AgentType::claude()),
              GetParam().isDefault);
}

// The display name counts as default alone or followed by one space and a number. In "Claude Code
// 2" the second space is left in front of the digit, so it fails, and the harness identifier
// "claude" is not a display name. The restore clears default names, so a name wrongly accepted
// here would be lost.
const DefaultNameCase kDefaultNames[] = {
    {"DisplayName", "Claude Code", true},   {"WithNumber", "Claude Code 12", true},
    {"TwoSpaces", "Claude Code  2", false}, {"LetterAfterNumber", "Claude Code 2a", false},
    {"SpaceOnly", "Claude Code ", false},   {"OtherName", "Refactor", false},
    {"RawIdentifier", "claude", false},
};
INSTANTIATE_TEST_SUITE_P(Cases, DefaultNameTest, testing::ValuesIn(kDefaultNames), caseName);

// Builds a session as an earlier run would have saved it and stores nothing itself. The creation
// time is a parameter because it decides which of several sessions with the same conversation
// keeps it.
AgentSession savedAgent(int number, const QDateTime &created, std::optional<QString> conversation = {},
                        std::optional<QUuid> project = {}, std::optional<QString> name = {})
{
    AgentSession agent;
    agent.id = tree::uuid(number);
    agent.agentType = AgentType::claude();
    agent.workingDirectory = QStringLiteral("/tmp");
    agent.createdAt = created;
    agent.sessionId = std::move(conversation);
    agent.projectId = project;
    agent.name = std::move(name);
    // Running sessions that no view shows are dropped by the load's reconciliation, after the restore.
    agent.wasRunning = false;
    return agent;
}

TEST(AgentRestoreTest, CleansUpAndBringsTheMarksBack)
{
    const QDateTime ten(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    const Service service = makeService(QStringLiteral("api"));
    // Belongs to no workspace, so a session pointing to it has lost its service.
    const QUuid deletedService = QUuid::createUuid();
    const QUuid unreadView = QUuid::createUuid();
    // Must be declared before the fixture, since the lines checked below are logged while its
    // constructor loads the state.
    LogCapture capture;
    AgentOps f([&](ProfileSeed &seed) {
        seed.manager->addWorkspace(makeWorkspace(QStringLiteral("W"), {service}));
        // Works on a copy, which saveTransient writes back after the sessions and marks have been
        // filled in.
        TransientState t = seed.manager->transientState();
        for (const AgentSession &a :
             {savedAgent(51, ten, QStringLiteral("dup")), savedAgent(52, ten.addSecs(300), QStringLiteral("dup")),
              savedAgent(53, ten.addSecs(600), QStringLiteral("dup"), service.id, QStringLiteral("Claude Code 2")),
              savedAgent(54, ten, QStringLiteral("gone"), deletedService),
              savedAgent(55, ten, std::nullopt, std::nullopt, QStringLiteral("Claude Code  2"))}) {
            t.agentSessions.insert(a.id, a);
        }
        // Agent 54 gets an unread mark here and a last-worked time below. Both must disappear
        // along with its session, while those of 51 and 52 must survive.
        t.unreadAgentSessionIds = {tree::uuid(51), tree::uuid(54)};
        t.unreadLayoutIds = {unreadView};
        t.agentLastWorkedAt = {{tree::uuid(52), ten}, {tree::uuid(54), ten}};
        seed.saveTransient(t);
    });

    const auto &sessions = f.store().agentSessions();
    EXPECT_EQ(sessions.keys(), (QList<QUuid>{tree::uuid(51), tree::uuid(52), tree::uuid(53), tree::uuid(55)}));
    // Sessions 51, 52 and 53 were created at 10:00, 10:05 and 10:10 with the same conversation.
    // The oldest keeps it, and the other two stay as sessions without one.
    EXPECT_EQ(sessions.value(tree::uuid(51)).sessionId, QStringLiteral("dup"));
    EXPECT_FALSE(sessions.value(tree::uuid(52)).sessionId);
    EXPECT_FALSE(sessions.value(tree::uuid(53)).sessionId);
    // "Claude Code 2" is a default name and is cleared, while the name of 55 with two spaces is no
    // default and has to survive unchanged.
    EXPECT_FALSE(sessions.value(tree::uuid(53)).name);
    EXPECT_EQ(sessions.value(tree::uuid(55)).name, QStringLiteral("Claude Code  2"));
    EXPECT_EQ(f.store().unreadAgentSessionIds(), QSet<QUuid>{tree::uuid(51)});
    // The unread view's mark comes back although no such view was ever added, so the restore
    // doesn't check these ids against the views.
    EXPECT_EQ(f.store().unreadLayoutIds(), QSet<QUuid>{unreadView});
    EXPECT_EQ(f.store().agentLastWorkedAt().keys(), QList<QUuid>{tree::uuid(52)});
    EXPECT_EQ(f.state->activeAgentSessionId(), tree::uuid(51));

    const auto upper = [](int n) { return json::uuidText(tree::uuid(n)); };
    for (int loser : {52, 53}) {
        EXPECT_TRUE(capture.lines().contains(
            QStringLiteral(
                "[SessionID] restoreAgentSessions: cleared duplicate sessionId=dup from agent=%1 (kept on %2)")
                .arg(upper(loser), upper(51))));
    }
    EXPECT_TRUE(capture.lines().contains(QStringLiteral("[SessionID] restoreAgentSessions loaded: agent=%1 "
                                                        "type=Claude Code sessionId=dup wasRunning=false")
                                             .arg(upper(51))));
    // The session of the deleted service is dropped before the loaded sessions are logged, so its
    // id must not occur in a single line.
    for (const QString &line : capture.lines()) {
        EXPECT_FALSE(line.contains(upper(54))) << line.toStdString();
    }
    EXPECT_TRUE(f.terminals->created.isEmpty()); // no terminal starts at load
}

TEST(AgentRestoreTest, NothingSavedMeansNoActiveAgent)
{
    LogCapture capture;
    AgentOps f;
    EXPECT_TRUE(f.store().agentSessions().isEmpty());
    EXPECT_EQ(f.state->activeAgentSessionId(), std::nullopt);
    for (const QString &line : capture.lines()) {
        EXPECT_FALSE(line.startsWith(QStringLiteral("[SessionID] restoreAgentSessions"))) << line.toStdString();
    }
}

// ---- Exits, seen marks and last-worked times -------------------------------------------------------

TEST(AgentExitTest, RecordsTheTitleAndAlwaysReachesTheStore)
{
    AgentOps f;
    QStringList recorded;
    // The recorder ignores the termination and notes only the number and title. tree::number turns
    // an id made by tree::uuid back into its number.
    f.state->setAgentExitRecorder([&](const QUuid &id, const QString &title, const ProcessTermination &) {
        recorded.append(QString::number(tree::number(id)) + u' ' + title);
    });
    AgentSession named = f.addAgent(51);
    named.name = QStringLiteral("Mine");
    f.store().insertAgentSession(named, true);
    // Has no name, so the title recorded for it falls back to the harness's display name, "Codex".
    f.addAgent(52, AgentType::codex());
    ProcessTermination exit;
    exit.kind = ProcessTerminationKind::exited;
    exit.normalizedExitCode = 1;
    // Number 99 was never added. It shows that an exit of an unknown session is not recorded.
    for (int n : {51, 52, 99}) {
        f.state->agentProcessExited(tree::uuid(n), exit);
    }
    EXPECT_TRUE(recorded.isEmpty()); // queued: written after the call returned
    StateHarness::settle();
    EXPECT_EQ(recorded, (QStringList{"51 Mine", "52 Codex"}));
    EXPECT_TRUE(f.store().exitedAgentSessions().contains(tree::uuid(51)));
    EXPECT_TRUE(f.store().exitedAgentSessions().contains(tree::uuid(52)));
    EXPECT_EQ(f.store().runState(tree::uuid(51)), AgentRunState::stopped);
}

TEST(AgentSeenTest, SwitchingToAViewClearsItsMarks)
{
    AgentOps f;
    const Workspace w = f.addWorkspace();
    f.addAgent(51);
    f.addAgent(52);
    const Layout shown = f.view(w.id, tree::agent(1, 51));
    const Layout other = f.view(w.id, tree::agent(2, 52));
    // Both views get all three kinds of marks, so the checks notice clearing too much as well as
    // clearing too little.
    f.store().setAgentIdleUnseenSessionIds({tree::uuid(51), tree::uuid(52)});
    f.store().setUnreadAgentSessionIds({tree::uuid(51), tree::uuid(52)});
    f.store().setUnreadLayoutIds({shown.id, other.id});
    // markLayoutAgentsSeen takes no argument and works on the selected view, so the selection has
    // to be set first.
    f.state->selectionStore().setSelectedLayoutId(shown.id);
    f.state->markLayoutAgentsSeen();
    EXPECT_EQ(f.store().agentIdleUnseenSessionIds(), QSet<QUuid>{tree::uuid(52)});
    EXPECT_EQ(f.store().unreadAgentSessionIds(), QSet<QUuid>{tree::uuid(52)});
    EXPECT_EQ(f.store().unreadLayoutIds(), QSet<QUuid>{other.id});
    EXPECT_EQ(f.state->configManager().transientState().unreadLayoutIds, QSet<QUuid>{other.id});

    // A selected view that belongs to no workspace changes nothing.
    Layout stray = Layout::makeNew(QUuid::createUuid());
    // Shows agent 52, which is still unread, so the check at the end would notice if the stray
    // view were treated like an ordinary one.
    stray.root = tree::agent(3, 52);
    f.state->addLayout(stray);
    f.state->selectionStore().setSelectedLayoutId(stray.id);
    f.state->markLayoutAgentsSeen();
    EXPECT_EQ(f.store().unreadAgentSessionIds(), QSet<QUuid>{tree::uuid(52)});
}

TEST(AgentLastWorkedTest, ClaudeTranscriptsGiveTheTimeOthersStartNothing)
{
    AgentOps f;
    // Despite its name this is a date in 2030. In a run before then the transcript's time is the
    // older of the two and must still replace it.
    const QDateTime earlier(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC);
    f.addAgent(51, AgentType::claude(), QStringLiteral("conv-found"));
    f.addAgent(52, AgentType::claude(), QStringLiteral("conv-missing"));
    f.addAgent(53, AgentType::codex(), QStringLiteral("conv-codex"));
    f.addAgent(54); // Claude without a conversation
    // Only 51 and 52 begin with a time, so a time for 53 at the end could have come only from the
    // refresh.
    f.store().setAgentLastWorkedAt({{tree::uuid(51), earlier}, {tree::uuid(52), earlier}});
    const QString folder = f.claudeProjects() + QStringLiteral("/-tmp-project");
    QDir().mkpath(folder);
    // The Codex session gets a matching file as well, which shows that it is skipped for its type
    // and not for want of a transcript. conv-missing gets none on purpose.
    for (const char *name : {"conv-found.jsonl", "conv-codex.jsonl"}) {
        QFile file(folder + u'/' + QString::fromLatin1(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{}\n");
    }
    // Each QFile is closed when its pass of the loop ends, so the modification time read here is
    // the final one.
    const QDateTime written = QFileInfo(folder + QStringLiteral("/conv-found.jsonl")).lastModified().toUTC();

    f.state->refreshClaudeLastWorkedAt({tree::uuid(51), tree::uuid(52), tree::uuid(53), tree::uuid(54)});
    // The new time may arrive after the refresh call has returned, so the test waits for the value
    // of 51 to change before it compares anything.
    EXPECT_TRUE(test::waitUntil([&] { return f.store().agentLastWorkedAt().value(tree::uuid(51)) != earlier; }));
    // Older than before or not, the transcript's time wins; a missing transcript keeps the old one.
    EXPECT_EQ(f.store().agentLastWorkedAt().value(tree::uuid(51)), written);
    EXPECT_EQ(f.store().agentLastWorkedAt().value(tree::uuid(52)), earlier);
    EXPECT_FALSE(f.store().agentLastWorkedAt().contains(tree::uuid(53)));
    EXPECT_EQ(f.state->configManager().transientState().agentLastWorkedAt.value(tree::uuid(51)), written);
}

} // namespace
