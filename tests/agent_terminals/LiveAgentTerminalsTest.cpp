// The application state with the agent terminals the program runs with: its agent-session
// operations start a fake agent through the real port, manager, launcher and login shell, and what
// the agent does reaches the live session store and the state; a file clicked in its terminal
// reaches the drawer.

#include "agent_terminals/LiveAgentTerminals.h"
#include "AgentTerminalTestSupport.h"
#include "LiveAgentState.h"
#include "agents/AgentQuickActionStore.h"
#include "agents/HarnessIconStore.h"
#include "config/FolderStorageManager.h"
#include "model/Json.h"
#include "state/LiveSessionStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StateHarness.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QWidget>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Writes down what it was started with, runs until told to go, then fails with status 3.
constexpr const char *kWaitingAgent = R"SH(#!/bin/sh
d="$ATERM1_FAKE_DIR"
printf '%s %s' "$BRAMBLET_AGENT_SESSION_ID" "$BRAMBLET_API_PORT" > "$d/seen.tmp"
mv "$d/seen.tmp" "$d/seen"
while [ ! -e "$d/go" ]; do sleep 0.05; done
exit 3
)SH";

// The file drawer's stand-in: what it was asked to open.
struct OpenedFilesDrawer : DrawerPort {
    void openFile(const QString &path) override { opened.append(path); }
    QStringList opened;
};

class LiveAgentTerminalsTest : public AgentTerminalFixture {
protected:
    void SetUp() override
    {
        AgentTerminalFixture::SetUp();
        installProgram(QStringLiteral("waiting-agent"), kWaitingAgent);
        writeHarness(QStringLiteral("waiting"),
                     QStringLiteral(R"({"id":"waiting","name":"Waiting","binary":"waiting-agent"})"));
        writeHarness(QStringLiteral("assigning"),
                     QStringLiteral(R"({"id":"assigning","name":"Assigning","binary":"waiting-agent",)"
                                    R"("session":{"assign":["--session-id","{sessionId}"]}})"));
        registry = std::make_unique<HarnessRegistry>(HarnessRegistry::Folders{QString(), dir.filePath("harnesses")});
        registry->load();

        LiveAgentTerminals::Options agents;
        agents.registry = registry.get();
        agents.launcherPath = [] { return builtProgram(QStringLiteral("bramblet-pty-launcher")); };
        agents.apiEnvironment = [] {
            return QMap<QString, QString>{{QStringLiteral("BRAMBLET_API_PORT"), QStringLiteral("45679")}};
        };
        agents.claudeProjectsFolder = dir.filePath(QStringLiteral("claude-projects"));
        agents.terminalBecameFocused = [this](const QUuid &id) { focused.append(id); };
        wiring = std::make_unique<LiveAgentTerminals>(agents);

        LiveSessionStore::Options storeOptions;
        storeOptions.registry = registry.get();
        storeOptions.claudeProjectsFolder = agents.claudeProjectsFolder;
        storeOptions.track = [this](const QString &event, const QMap<QString, QString> &payload) {
            if (event == u"agent_session_exited") {
                exitKinds.append(payload.value(QStringLiteral("exit_code_kind")));
            }
        };
        storeOptions.breadcrumb = [](CrashBreadcrumbCategory, const QString &, const QMap<QString, QString> &) {};
        live = std::make_shared<LiveSessionStore>(storeOptions);

        h = std::make_unique<StateHarness>();
        h->drawer = drawer;
        ASSERT_TRUE(startStateWithLiveAgents(*h, *wiring, live, state));
        state->setAgentExitRecorder([this](const QUuid &, const QString &, const ProcessTermination &termination) {
            exits.append(termination);
        });
    }

    void TearDown() override
    {
        // The terminals end before the state they report to, as in the program.
        wiring.reset();
        h.reset();
        AgentTerminalFixture::TearDown();
    }

    QString seen() const
    {
        QFile file(dir.filePath(QStringLiteral("runs/seen")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    std::unique_ptr<LiveAgentTerminals> wiring;
    std::shared_ptr<LiveSessionStore> live;
    std::unique_ptr<StateHarness> h;
    std::shared_ptr<OpenedFilesDrawer> drawer = std::make_shared<OpenedFilesDrawer>();
    AppState *state = nullptr;
    QList<QUuid> focused;
    QStringList exitKinds;
    QList<ProcessTermination> exits;
};

TEST_F(LiveAgentTerminalsTest, AStartedAgentRunsAndItsFailingExitReachesTheStateAndTheStore)
{
    const auto session = state->startAgentSession(std::nullopt, AgentType(QStringLiteral("waiting")),
                                                  dir.filePath(QStringLiteral("work dir")));
    ASSERT_TRUE(session);
    AgentTerminalManager &manager = *wiring->manager();
    EXPECT_TRUE(manager.hasTerminal(session->id));

    ASSERT_TRUE(waitUntil([&] { return !seen().isEmpty(); }, kProgramDeadlineMs)) << "the agent never ran";
    EXPECT_EQ(seen(), json::uuidText(session->id) + QStringLiteral(" 45679"))
        << "the session id and the published API port reach the agent";
    ASSERT_TRUE(waitUntil([&] { return wiring->port()->processId(session->id).has_value(); }));
    EXPECT_EQ(live->runningAgentCount(), 1);
    EXPECT_EQ(h->metrics->runningAgentPeaks, QList<int>{1}) << "the day's peak of running agents hears of the start";
    EXPECT_TRUE(live->store()->startedAgentSessionIds().contains(session->id));
    EXPECT_FALSE(live->exitedAgentSessions.contains(session->id));

    dir.write(QStringLiteral("runs/go"), "");
    ASSERT_TRUE(waitUntil([&] { return live->exitedAgentSessions.contains(session->id); }, kProgramDeadlineMs));
    EXPECT_TRUE(live->store()->exitedAgentSessions().contains(session->id));
    EXPECT_EQ(live->runningAgentCount(), 0);
    EXPECT_EQ(exitKinds, QStringList{QStringLiteral("nonzero")});
    ASSERT_TRUE(waitUntil([&] { return !exits.isEmpty(); })) << "the state records the exit";
    EXPECT_EQ(exits.first().normalizedExitCode, std::optional<std::int32_t>(3));
    EXPECT_TRUE(manager.hasTerminal(session->id)) << "an ended agent keeps its terminal until it is closed";

    // Closing the session ends its terminal through the store and the port.
    state->neighbours().sessions->closeAgentSession(session->id);
    EXPECT_FALSE(manager.hasTerminal(session->id));
}

// The conversation id chosen at launch is what the start saves and returns: a relaunch before
// anything else saves the session again still resumes that conversation.
TEST_F(LiveAgentTerminalsTest, TheConversationIdChosenAtLaunchIsSavedWithTheNewSession)
{
    const auto session = state->startAgentSession(std::nullopt, AgentType(QStringLiteral("assigning")),
                                                  dir.filePath(QStringLiteral("work dir")));
    ASSERT_TRUE(session);
    const std::optional<QString> assigned = live->agentSessions.value(session->id).sessionId;
    ASSERT_TRUE(assigned) << "the launch chose no conversation id";
    EXPECT_EQ(session->sessionId, assigned);
    EXPECT_EQ(state->configManager().transientState().agentSessions.value(session->id).sessionId, assigned);

    // A new conversation in its place: the replacement is saved with the id its own launch chose.
    const QSet<QUuid> before(live->agentSessions.keyBegin(), live->agentSessions.keyEnd());
    state->newAgentSession(session->id);
    QSet<QUuid> after(live->agentSessions.keyBegin(), live->agentSessions.keyEnd());
    after.subtract(before);
    ASSERT_EQ(after.size(), 1);
    const QUuid next = *after.begin();
    const std::optional<QString> fresh = live->agentSessions.value(next).sessionId;
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, assigned);
    EXPECT_EQ(state->configManager().transientState().agentSessions.value(next).sessionId, fresh);
    dir.write(QStringLiteral("runs/go"), "");
    ASSERT_TRUE(waitUntil([&] { return live->exitedAgentSessions.contains(next); }, kProgramDeadlineMs));
}

// A file clicked with Ctrl in an agent's terminal opens in the drawer, counts as the guide's "open
// a file" task and as a use of the drawer.
TEST_F(LiveAgentTerminalsTest, AFileClickedInATerminalOpensInTheDrawer)
{
    const auto session = state->startAgentSession(std::nullopt, AgentType(QStringLiteral("waiting")),
                                                  dir.filePath(QStringLiteral("work dir")));
    ASSERT_TRUE(session);
    ASSERT_TRUE(waitUntil([&] { return !seen().isEmpty(); }, kProgramDeadlineMs));
    QWidget pane;
    pane.resize(480, 320);
    pane.show();
    AgentTerminalManager &manager = *wiring->manager();
    manager.attachTerminal(session->id, &pane, 0);
    auto *view = manager.terminalView(session->id);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->onOpenFileLink);
    const QString file = dir.write(QStringLiteral("work dir/notes.md"), "# notes\n");
    view->onOpenFileLink(file.toStdString());
    EXPECT_EQ(drawer->opened, QStringList{file});
    EXPECT_TRUE(settingsStoreOf(*state).settings().guide.completedTasks.contains(GuideTask::openFile));
    EXPECT_TRUE(h->telemetry->features.contains(QStringLiteral("fileDrawer/ui")))
        << h->telemetry->features.join(u' ').toStdString();
    dir.write(QStringLiteral("runs/go"), "");
    ASSERT_TRUE(waitUntil([&] { return live->exitedAgentSessions.contains(session->id); }, kProgramDeadlineMs));
}

TEST_F(LiveAgentTerminalsTest, ThePortIsQuietOnceTheManagerIsGone)
{
    const auto session = state->startAgentSession(std::nullopt, AgentType(QStringLiteral("waiting")),
                                                  dir.filePath(QStringLiteral("work dir")));
    ASSERT_TRUE(session);
    ASSERT_TRUE(waitUntil([&] { return !seen().isEmpty(); }, kProgramDeadlineMs));
    std::shared_ptr<AgentTerminalPortAdapter> port = wiring->port();
    ASSERT_TRUE(port->hasTerminalView(session->id));

    wiring.reset();
    EXPECT_FALSE(port->hasTerminalView(session->id));
    EXPECT_EQ(port->processId(session->id), std::nullopt);
    EXPECT_FALSE(port->pasteAndSubmit(session->id, QStringLiteral("hello")));
    port->createTerminal(*session); // nothing to make it with
    EXPECT_FALSE(port->hasTerminalView(session->id));
}

// The settings that belong to the shared harness icon and quick-action stores reach them through
// the live port: the stored values at the load, every later change, and the actions a user adds
// in a pane go back into the settings and the settings document.
TEST_F(AgentTerminalFixture, BrandIconsAndQuickActionsFollowTheSettingsBothWays)
{
    HarnessIconStore &icons = HarnessIconStore::shared();
    AgentQuickActionStore &actions = AgentQuickActionStore::shared();
    icons.setUsesBrandIcons(false);
    actions.setUserActions({});
    const HarnessDefinition::QuickAction review{QStringLiteral("Review"), QStringLiteral("/review"), std::nullopt, true,
                                                std::nullopt};
    const HarnessDefinition::QuickAction tests{QStringLiteral("Tests"), QStringLiteral("run the tests"), std::nullopt,
                                               std::nullopt, QStringLiteral("Checks")};

    StateHarness h;
    {
        auto seed = h.seed();
        Configuration::Settings settings = seed->manager->configuration().settings;
        settings.showAgentBrandIcons = true;
        settings.agentQuickActions = {{QStringLiteral("claude"), {review}}};
        seed->manager->updateSettings(settings);
    }
    auto wiring = std::make_unique<LiveAgentTerminals>();
    AppState *state = nullptr;
    ASSERT_TRUE(
        startStateWithLiveAgents(h, *wiring, std::make_shared<LiveSessionStore>(quietStoreOptions(nullptr)), state));
    EXPECT_TRUE(icons.usesBrandIcons()) << "the stored setting is applied at the load";
    EXPECT_EQ(actions.userActions(QStringLiteral("claude")), QList<HarnessDefinition::QuickAction>{review});

    Configuration::Settings off = state->settings();
    off.showAgentBrandIcons = false;
    off.agentQuickActions = {};
    state->updateSettings(off);
    EXPECT_FALSE(icons.usesBrandIcons());
    EXPECT_TRUE(actions.userActionsByHarness().isEmpty());

    // A pane's add and remove.
    actions.addAction(tests, QStringLiteral("codex"));
    const QMap<QString, QList<HarnessDefinition::QuickAction>> added{{QStringLiteral("codex"), {tests}}};
    EXPECT_EQ(state->settings().agentQuickActions, added);
    EXPECT_EQ(FolderStorageManager(state->configFolderPath()).loadConfiguration().settings.agentQuickActions, added);
    // Settings handed in again with the old (empty) map replace what the pane added.
    state->updateSettings(off);
    EXPECT_TRUE(actions.userActionsByHarness().isEmpty());
    actions.addAction(tests, QStringLiteral("codex"));
    actions.removeAction(tests, QStringLiteral("codex"));
    EXPECT_TRUE(state->settings().agentQuickActions.isEmpty());
    EXPECT_TRUE(
        FolderStorageManager(state->configFolderPath()).loadConfiguration().settings.agentQuickActions.isEmpty());

    wiring.reset();
    actions.addAction(review, QStringLiteral("claude")); // no state to save into any more
    EXPECT_TRUE(state->settings().agentQuickActions.isEmpty());
    actions.setUserActions({});
}

} // namespace
