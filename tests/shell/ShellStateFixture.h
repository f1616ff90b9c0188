/*
 * Takes a StateHarness through its fixed order in one constructor: ports, seeded settings, make,
 * load, settle. Tests then build on the result by id: the workspace returned by addWorkspace
 * supplies the id for view() and select(). Workspaces, views, selection and key bindings go
 * through AppState and its stores, while agent sessions are put straight into the harness's
 * session list.
 */
#pragma once

// A loaded application state on a profile of its own (no starter workspace), with helpers that add
// workspaces, views and agent sessions, for the shell's tests.

#include "model/LayoutTreeBuilder.h"
#include "state/SelectionStore.h"
#include "state/StateHarness.h"

namespace bramblet::test {

struct LoadedState {
    StateHarness h;
    AppState *state = nullptr;

    explicit LoadedState(std::shared_ptr<AgentTerminalPort> terminals = nullptr,
                         std::shared_ptr<WorktreePort> worktrees = nullptr,
                         std::shared_ptr<DrawerPort> drawer = nullptr)
    {
        // The ports are in place before make(). The worktree port is set inside the harness's
        // existing object, the other two replace the harness's own pointers, also when the
        // argument is null.
        h.terminals = std::move(terminals);
        h.drawer = std::move(drawer);
        h.worktrees->live = std::move(worktrees);
        {
            auto seed = h.seed();
            Configuration::Settings settings = seed->manager->configuration().settings;
            settings.guide.didCreateStartView = true; // no starter workspace
            seed->manager->updateSettings(settings);
        }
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
    // Returns the view as the state holds it after the add, not the local one; addWorkspace, in
    // contrast, returns its local copy.
    Layout view(const QUuid &workspaceId, LayoutNode root = tree::project(1, 900), const QString &name = {})
    {
        Layout layout = Layout::makeNew(workspaceId);
        layout.root = std::move(root);
        if (!name.isEmpty())
            layout.name = name;
        state->addLayout(layout);
        return *state->layoutWithId(layout.id);
    }
    AgentSession addAgent(const QUuid &id, std::optional<QUuid> projectId = std::nullopt)
    {
        AgentSession agent;
        agent.id = id;
        agent.projectId = projectId;
        agent.agentType = AgentType::claude();
        agent.workingDirectory = QStringLiteral("/tmp/somewhere/checkout");
        h.sessions->agentSessions.insert(agent.id, agent);
        return agent;
    }
    // Settles between the two steps, so that work queued by the change of workspace has run before
    // the view is chosen.
    void select(const QUuid &workspaceId, std::optional<QUuid> layoutId = std::nullopt)
    {
        state->selectionStore().setSelectedWorkspaceId(workspaceId);
        StateHarness::settle();
        if (layoutId) {
            state->selectionStore().setSelectedLayoutId(layoutId);
            StateHarness::settle();
        }
    }
    // Changes a copy of the settings and hands it back whole, so the other settings and overrides
    // stay as they were.
    void rebind(ShortcutAction action, KeyBinding binding)
    {
        Configuration::Settings settings = state->settings();
        settings.keyBindings.overrides.insert(enumText(action), binding);
        state->updateSettings(settings);
    }
};

} // namespace bramblet::test
