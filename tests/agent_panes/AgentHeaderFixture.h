#pragma once

// An agent pane's header and banners over a real application state: the live session store, the
// real agent terminal manager with the launcher and a login shell, the shipped harnesses plus a
// "Terminal" one and a fake agent, a workspace whose project folder holds the agents' folder, and a
// view of two agent panes so either can be minimized.

#include "agent_panes/AgentPaneActions.h"
#include "agent_panes/AgentPaneServices.h"
#include "agent_terminals/AgentTerminalTestSupport.h"
#include "agent_terminals/LiveAgentState.h"
#include "agent_terminals/LiveAgentTerminals.h"
#include "agents/AgentQuickActionStore.h"
#include "agents/HarnessIconStore.h"
#include "layout/PaneContext.h"
#include "layout/PaneOperations.h"
#include "layout/sheets/ProjectDialogPresenter.h"
#include "state/LiveSessionStore.h"
#include "state/PanelUIStore.h"
#include "state/StateHarness.h"
#include "ui/LayoutEnvironment.h"
#include "ui/Theme.h"

#include <QImage>
#include <QWidget>

#include <memory>

namespace bramblet::test {

class AgentHeaderFixture : public AgentTerminalFixture {
protected:
    void SetUp() override
    {
        AgentTerminalFixture::SetUp();
        // A fake agent that echoes each line it reads as "got:<line>".
        writeHarness(QStringLiteral("fake"),
                     QStringLiteral(R"({"id":"fake","name":"Fake","binary":"%1"})").arg(fakeAgent));
        registry = std::make_unique<HarnessRegistry>(
            HarnessRegistry::Folders{HarnessRegistry::defaultFolders().bundled, dir.filePath("harnesses")});
        registry->load();

        LiveAgentTerminals::Options agents;
        agents.registry = registry.get();
        agents.launcherPath = [] { return builtProgram(QStringLiteral("bramblet-pty-launcher")); };
        agents.apiEnvironment = [] {
            return QMap<QString, QString>{{QStringLiteral("BRAMBLET_API_PORT"), QStringLiteral("45681")}};
        };
        agents.claudeProjectsFolder = dir.filePath(QStringLiteral("claude-projects"));
        wiring = std::make_unique<LiveAgentTerminals>(agents);

        LiveSessionStore::Options storeOptions = quietStoreOptions(registry.get());
        storeOptions.claudeProjectsFolder = agents.claudeProjectsFolder;
        live = std::make_shared<LiveSessionStore>(storeOptions);

        h = std::make_unique<StateHarness>();
        ASSERT_TRUE(startStateWithLiveAgents(*h, *wiring, live, state));

        operations = std::make_unique<AppStatePaneOperations>(*state);
        context =
            std::unique_ptr<PaneContext>(new PaneContext{*state, theme, *operations, state->panelUIStore(), {}, {}});
        context->dialogs = &dialogs;
        environment = std::make_unique<LayoutEnvironment>();
        PaneActions actions = makePanelActions(*state, *operations);
        addAgentPaneActions(actions, *state, *operations, sessions());
        const auto detach = actions.detachPanel;
        actions.detachPanel = [this, detach](QUuid layout, QUuid panel) {
            detached.append(panel);
            detach(layout, panel);
        };
        const auto rename = actions.renameAgentSession;
        actions.renameAgentSession = [this, rename](QUuid id, std::optional<QString> name) {
            ++renames;
            rename(id, name);
        };
        environment->setPanelActions(actions);
        services = std::make_unique<AgentPaneServices>(sessions(), wiring->manager());
        services->registry = registry.get();
        services->quickActions = &quickActions;
        services->icons = &icons;
        services->openProcessManager = [this] { ++processManagerOpened; };
    }

    void TearDown() override
    {
        widgets.clear();
        StateHarness::settle();
        services.reset();
        environment.reset();
        wiring.reset();
        h.reset();
        AgentTerminalFixture::TearDown();
    }

    SessionStore &sessions() { return *live->store(); }
    AgentTerminalManager &terminals() { return *wiring->manager(); }

    // A project folder over the agents' folder, with its quick commands, in a workspace of its own;
    // a view of the agent's pane stacked over another agent's, beside a third. Gives the view's id.
    QUuid showInView(const AgentSession &session, QList<QuickCommand> commands = {})
    {
        Workspace workspace = makeWorkspace(QStringLiteral("W"));
        const AgentSession neighbour = stored(QStringLiteral("claude"), QStringLiteral("Neighbour"));
        project.id = QUuid::createUuid();
        project.name = QStringLiteral("Shop");
        project.rootPath = dir.filePath(QStringLiteral("work dir"));
        project.quickCommands = std::move(commands);
        workspace.folders = {project};
        state->addWorkspace(workspace);
        Layout layout = Layout::makeNew(workspace.id);
        layout.name = QStringLiteral("Main");
        panelId = QUuid::createUuid();
        // The agent's pane stacked over a neighbour, beside a third pane.
        const AgentSession third = stored(QStringLiteral("claude"), QStringLiteral("Third"));
        layout.root = LayoutNode::split(
            QUuid::createUuid(), SplitAxis::horizontal, 0.6,
            LayoutNode::split(
                QUuid::createUuid(), SplitAxis::vertical, 0.5,
                LayoutNode::panel(panelId, PanelContent::Agent{session.id, std::nullopt, session.agentType}),
                LayoutNode::panel(QUuid::createUuid(),
                                  PanelContent::Agent{neighbour.id, std::nullopt, neighbour.agentType})),
            LayoutNode::panel(QUuid::createUuid(), PanelContent::Agent{third.id, std::nullopt, third.agentType}));
        state->addLayout(layout);
        layoutId = layout.id;
        return layout.id;
    }

    LayoutNode::PanelNode panelNode() const
    {
        const std::optional<Layout> layout = state->layoutWithId(layoutId);
        return *layout->root.findPanel(panelId);
    }

    // A stored session of that kind in the agents' folder; not started.
    AgentSession stored(const QString &type, std::optional<QString> name = std::nullopt,
                        std::optional<QString> conversation = std::nullopt)
    {
        AgentSession s = session(type);
        s.name = std::move(name);
        s.sessionId = std::move(conversation);
        sessions().insertAgentSession(s, false);
        return s;
    }

    // Keeps a widget until the end of the test, shown offscreen at that size.
    template<class W>
    W *keep(W *widget, QSize size)
    {
        widgets.emplace_back(widget);
        widget->resize(size);
        widget->show();
        StateHarness::settle();
        return widget;
    }

    std::unique_ptr<LiveAgentTerminals> wiring;
    std::shared_ptr<LiveSessionStore> live;
    std::unique_ptr<StateHarness> h;
    AppState *state = nullptr;
    Theme theme;
    std::unique_ptr<AppStatePaneOperations> operations;
    std::unique_ptr<PaneContext> context;
    ProjectDialogPresenter dialogs;
    std::unique_ptr<LayoutEnvironment> environment;
    AgentQuickActionStore quickActions;
    HarnessIconStore icons{dir.filePath(QStringLiteral("icons"))};
    std::unique_ptr<AgentPaneServices> services;
    std::vector<std::unique_ptr<QWidget>> widgets;
    Project project;
    QUuid layoutId;
    QUuid panelId;
    QList<QUuid> detached;
    int renames = 0;
    int processManagerOpened = 0;
};

inline QuickCommand quickCommand(const QString &name, const QString &command)
{
    QuickCommand c;
    c.id = QUuid::createUuid();
    c.name = name;
    c.command = command;
    c.icon = QStringLiteral("terminal");
    return c;
}

inline GitWorktree worktreeOf(const QString &path, const QString &head, std::optional<QString> branch)
{
    GitWorktree w;
    w.path = path;
    w.head = head;
    w.branch = std::move(branch);
    return w;
}

// How near the nearest pixel of a child's rectangle, as the root draws it, comes to a colour: the
// sum of the channel differences.
inline int nearestDistance(QWidget *root, QWidget *child, const QColor &color)
{
    const QImage image = root->grab().toImage().copy(QRect(child->mapTo(root, QPoint(0, 0)), child->size()));
    int best = 3 * 255;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor px = image.pixelColor(x, y);
            best = std::min(best,
                            std::abs(px.red() - color.red()) + std::abs(px.green() - color.green()) +
                                std::abs(px.blue() - color.blue()));
        }
    }
    return best;
}

// The colour most pixels of the image have, ignoring the background colour.
inline QColor dominantColor(const QImage &image, const QColor &background)
{
    QMap<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = image.pixel(x, y);
            if (qAlpha(px) == 255 && px != background.rgb())
                counts[px]++;
        }
    }
    QRgb best = background.rgb();
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return QColor::fromRgb(best);
}

} // namespace bramblet::test
