#pragma once

// Agent panes over the program's own agent wiring: a real application state on a temporary
// profile with the live session store and the live agent terminals, agents started through the
// launcher and the login shell (bash, whose profile puts the fakes on the path), and one window's
// pane context whose content factory builds agent panes, with a split view shown offscreen.

#include "agent_panes/AgentPaneContent.h"
#include "agent_panes/AgentPaneParts.h"
#include "agent_panes/AgentPaneView.h"
#include "agent_panes/AgentTerminalPortal.h"
#include "agent_terminals/AgentTerminalTestSupport.h"
#include "agent_terminals/LiveAgentState.h"
#include "agent_terminals/LiveAgentTerminals.h"
#include "layout/PaneContext.h"
#include "layout/PaneOperations.h"
#include "layout/PaneView.h"
#include "layout/SplitLayoutView.h"
#include "state/LiveSessionStore.h"
#include "state/PanelUIStore.h"
#include "state/StateHarness.h"
#include "ui/LayoutEnvironment.h"
#include "ui/Theme.h"

#include <QTest>

#include <memory>

namespace bramblet::test {

class AgentPaneFixture : public AgentTerminalFixture {
protected:
    // The theme the panes draw with; snapshot tests set it before SetUp.
    BuiltInTheme themeName = BuiltInTheme::graphite;

    void SetUp() override
    {
        AgentTerminalFixture::SetUp();
        // A harness that can fork and says so by its colour.
        writeHarness(QStringLiteral("forker"),
                     QStringLiteral(R"({"id":"forker","name":"Forker","binary":"fake-agent","color":"7C3AED",
                        "session":{"resume":["--resume","{sessionId}"],"fork":["--fork","{forkSessionId}"]}})"));
        registry = std::make_unique<HarnessRegistry>(HarnessRegistry::Folders{QString(), dir.filePath("harnesses")});
        registry->load();

        LiveAgentTerminals::Options agents;
        agents.registry = registry.get();
        agents.launcherPath = [] { return builtProgram(QStringLiteral("bramblet-pty-launcher")); };
        agents.claudeProjectsFolder = dir.filePath(QStringLiteral("claude-projects"));
        wiring = std::make_unique<LiveAgentTerminals>(agents);

        LiveSessionStore::Options storeOptions = quietStoreOptions(registry.get());
        storeOptions.claudeProjectsFolder = agents.claudeProjectsFolder;
        live = std::make_shared<LiveSessionStore>(storeOptions);

        h = std::make_unique<StateHarness>();
        ASSERT_TRUE(startStateWithLiveAgents(*h, *wiring, live, state));

        theme = std::make_unique<Theme>(builtInThemeColors(themeName));
        operations = std::make_unique<AppStatePaneOperations>(*state);
        services = std::make_shared<AgentPaneServices>(*live->store(), wiring->manager());
        services->registry = registry.get();
        services->openProcessManager = [this] { processManagerOpened++; };
        // The pieces the program shows: the header, the banners and the covers.
        parts = makeAgentPaneParts();
        parts->copyText = [this](const QString &text) { copied.append(text); };
        context = std::unique_ptr<PaneContext>(new PaneContext{
            *state, *theme, *operations, state->panelUIStore(), {}, makeAgentPaneContentFactory(services, parts)});
        environment = std::make_unique<LayoutEnvironment>();
        environment->setPanelActions(makePanelActions(*state, *operations));
        // The agents work in the folder of the workspace's one project.
        workspace = makeWorkspace(QStringLiteral("W"));
        repo.id = QUuid::createUuid();
        repo.name = QStringLiteral("repo");
        repo.rootPath = dir.filePath(QStringLiteral("work dir"));
        workspace.folders.append(repo);
        state->addWorkspace(workspace);
    }

    void TearDown() override
    {
        view.reset();
        environment.reset();
        context.reset();
        // The terminals end before the state they report to, as in the program.
        wiring.reset();
        h.reset();
        AgentTerminalFixture::TearDown();
    }

    AgentTerminalManager &terminals() const { return *wiring->manager(); }
    SessionStore &sessions() const { return *live->store(); }

    // A stored agent session of the kind, started through the state as the program starts one.
    AgentSession startAgent(const QString &type = QStringLiteral("shell"))
    {
        const auto session =
            state->startAgentSession(std::nullopt, AgentType(type), dir.filePath(QStringLiteral("work dir")));
        EXPECT_TRUE(session.has_value());
        return *session;
    }

    static LayoutNode agentPanel(const QUuid &panelId, const AgentSession &session, bool minimized = false)
    {
        return LayoutNode::panel(panelId, PanelContent::Agent{session.id, std::nullopt, session.agentType}, minimized);
    }

    // A stored view of the workspace holding `root`.
    QUuid addView(const LayoutNode &root, const QString &name = QStringLiteral("Main"))
    {
        Layout layout = Layout::makeNew(workspace.id);
        layout.name = name;
        layout.root = root;
        state->addLayout(layout);
        return layout.id;
    }

    // Selects the view in the state and shows it in the split view.
    void showView(const QUuid &layoutId, QSize size = {900, 560})
    {
        state->selectLayout(layoutId, LayoutSwitchSource::click);
        if (!view) {
            view = std::make_unique<SplitLayoutView>(*context, environment.get());
            view->resize(size);
            view->show();
        }
        view->showLayout(layoutId);
        StateHarness::settle();
    }

    AgentPaneView *pane(const QUuid &panelId) const
    {
        PaneView *panel = view ? view->panelView(panelId) : nullptr;
        return panel ? qobject_cast<AgentPaneView *>(panel->content()) : nullptr;
    }

    bool waitForAttached(const QUuid &panelId, int timeoutMs = 5000) const
    {
        return waitUntil(
            [&] {
                AgentPaneView *p = pane(panelId);
                return p != nullptr && p->portal()->isAttached();
            },
            timeoutMs);
    }

    bool waitForScreen(const QUuid &sessionId, const std::string &text, int timeoutMs = kProgramDeadlineMs) const
    {
        return waitUntil([&] { return aterm1ScreenText(terminals(), sessionId).find(text) != std::string::npos; },
                         timeoutMs);
    }

    std::unique_ptr<LiveAgentTerminals> wiring;
    std::shared_ptr<LiveSessionStore> live;
    std::unique_ptr<StateHarness> h;
    AppState *state = nullptr;
    std::unique_ptr<Theme> theme;
    std::unique_ptr<AppStatePaneOperations> operations;
    std::shared_ptr<AgentPaneServices> services;
    std::shared_ptr<AgentPaneParts> parts;
    std::unique_ptr<PaneContext> context;
    std::unique_ptr<LayoutEnvironment> environment;
    std::unique_ptr<SplitLayoutView> view;
    Workspace workspace;
    Project repo;
    QStringList copied;
    int processManagerOpened = 0;
};

} // namespace bramblet::test
