// Where the agent pane's views reach AppState itself. This file compiles on its own (see
// CMakeLists.txt): a change of AppState.h recompiles it and not the views' batch.

#include "agent_panes/StateBindings.h"

#include "agent_panes/AgentPaneActions.h"
#include "agents/SessionStore.h"
#include "layout/PaneOperations.h"
#include "processes/ServiceViewModel.h"
#include "state/AppState.h"
#include "state/LiveSessionStore.h"

namespace bramblet {

std::optional<Project> projectOfAgentSession(AppState &state, const AgentSession &session)
{
    for (const Workspace &workspace : state.workspaces()) {
        if (std::optional<Project> project = state.projectForAgentSession(session, workspace))
            return project;
    }
    return std::nullopt;
}

std::optional<Workspace> workspaceOfProject(AppState &state, const QUuid &projectId)
{
    return state.workspaceOfProject(projectId);
}

QSet<QUuid> selectedViewAgentSessionIds(AppState &state)
{
    return state.selectedLayoutAgentSessionIds();
}

void completeAgentGuideTask(AppState &state, const QUuid &sessionId)
{
    state.completeAgentGuideTask(sessionId);
}

std::optional<AgentSession> startAgentFromPicker(AppState &state, const std::optional<QUuid> &serviceId,
                                                 const AgentType &type)
{
    std::optional<QString> folder;
    if (serviceId) {
        if (ServiceViewModel *model = state.viewModel(*serviceId))
            folder = state.effectiveWorkingDirectory(model->project());
    }
    std::optional<AgentSession> session = state.startAgentSession(serviceId, type, folder);
    if (session)
        state.openAgentSessionPanel(*session, serviceId);
    return session;
}

void addAgentPaneActions(PaneActions &a, AppState &state, PaneOperations &operations, SessionStore &sessions)
{
    a.startAgentSession = [&state, &sessions](QUuid id) {
        sessions.startAgentSessionTerminal(id, AgentStartOrigin::user);
        state.completeAgentGuideTask(id);
    };
    a.stopAgentSession = [&sessions](QUuid id) { sessions.stopAgentSession(id); };
    a.restartAgentSession = [&state](QUuid id) { state.restartAgentSession(id); };
    a.newAgentSession = [&state](QUuid id) { state.newAgentSession(id); };
    a.forkAgentSession = [&state](QUuid layout, QUuid panel, QUuid id) { state.forkAgentSession(layout, panel, id); };
    a.renameAgentSession = [&sessions](QUuid id, std::optional<QString> name) {
        sessions.renameAgentSession(id, name);
    };
    a.detachPanel = [&state](QUuid layout, QUuid panel) { state.detachPanel(layout, panel); };
    a.closeAgentPanel = [&operations, &sessions](QUuid layout, QUuid panel, QUuid id) {
        operations.removePanel(layout, panel);
        sessions.closeAgentSession(id);
    };
}

void addAgentRenameAndDetach(PaneActions &actions, AppState &state, PaneOperations &operations)
{
    auto *live = dynamic_cast<LiveSessionStore *>(state.neighbours().sessions.get());
    PaneActions agent = actions;
    if (live != nullptr && live->store() != nullptr) {
        addAgentPaneActions(agent, state, operations, *live->store());
        actions.renameAgentSession = agent.renameAgentSession;
    }
    actions.detachPanel = [&state](QUuid layout, QUuid panel) { state.detachPanel(layout, panel); };
}

} // namespace bramblet
