// Where the agent pane's views reach the state's operations on agent sessions, views and
// folders.

#include "agent_panes/StateBindings.h"

#include "agent_panes/AgentPaneActions.h"
#include "agents/SessionStore.h"
#include "layout/PaneOperations.h"
#include "processes/ServiceViewModel.h"
#include "state/AgentOperations.h"
#include "state/LiveSessionStore.h"
#include "state/ServiceRunStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/ViewOperations.h"
#include "state/WorkspaceOperations.h"
#include "state/WorkspaceStore.h"

namespace bramblet {

// Asks the store about one workspace after another in its own order and returns the first project
// found, so if two workspaces could both claim the session, the earlier one wins.
std::optional<Project> projectOfAgentSession(AppState &state, const AgentSession &session)
{
    const WorkspaceStore &workspaces = workspaceStoreOf(state);
    for (const Workspace &workspace : workspaces.workspaces()) {
        if (std::optional<Project> project = workspaces.projectForAgentSession(session, workspace))
            return project;
    }
    return std::nullopt;
}

std::optional<Workspace> workspaceOfProject(AppState &state, const QUuid &projectId)
{
    return workspaceStoreOf(state).workspaceOfProject(projectId);
}

QSet<QUuid> selectedViewAgentSessionIds(AppState &state)
{
    return viewops::selectedLayoutAgentSessionIds(state);
}

void completeAgentGuideTask(AppState &state, const QUuid &sessionId)
{
    agentops::completeAgentGuideTask(state, sessionId);
}

std::optional<AgentSession> startAgentFromPicker(AppState &state, const std::optional<QUuid> &serviceId,
                                                 const AgentType &type)
{
    // The folder stays unset when no service was given, and also when the service has no view
    // model. The service id is still passed on in that second case, so a missing folder does not
    // mean a missing service.
    std::optional<QString> folder;
    if (serviceId) {
        if (ServiceViewModel *model = serviceRunStoreOf(state).viewModel(*serviceId))
            folder = workspaceops::effectiveWorkingDirectory(state, model->project());
    }
    std::optional<AgentSession> session = agentops::startAgentSession(state, serviceId, type, folder);
    // The panel needs an existing session, so it is opened only after the start succeeded. A
    // failed start leaves the view as it was and returns nullopt.
    if (session)
        viewops::openAgentSessionPanel(state, *session, serviceId);
    return session;
}

// The lambdas keep references to the state, the pane operations and the session store, so all
// three must outlive every copy of the actions. Start, stop, rename and close go to the session
// store directly, while restart, new and fork go through the state's agent operations.
void addAgentPaneActions(PaneActions &a, AppState &state, PaneOperations &operations, SessionStore &sessions)
{
    a.startAgentSession = [&state, &sessions](QUuid id) {
        sessions.startAgentSessionTerminal(id, AgentStartOrigin::user);
        agentops::completeAgentGuideTask(state, id);
    };
    a.stopAgentSession = [&sessions](QUuid id) { sessions.stopAgentSession(id); };
    a.restartAgentSession = [&state](QUuid id) { agentops::restartAgentSession(state, id); };
    a.newAgentSession = [&state](QUuid id) { agentops::newAgentSession(state, id); };
    a.forkAgentSession = [&state](QUuid layout, QUuid panel, QUuid id) {
        agentops::forkAgentSession(state, layout, panel, id);
    };
    a.renameAgentSession = [&sessions](QUuid id, std::optional<QString> name) {
        sessions.renameAgentSession(id, name);
    };
    a.detachPanel = [&state](QUuid layout, QUuid panel) { viewops::detachPanel(state, layout, panel); };
    // Closing takes two steps: the panel leaves its layout first, then the session itself is
    // closed by its id.
    a.closeAgentPanel = [&operations, &sessions](QUuid layout, QUuid panel, QUuid id) {
        operations.removePanel(layout, panel);
        sessions.closeAgentSession(id);
    };
}

// Sets just two of the pane actions and leaves the rest of the caller's set as it was. Detach is
// bound in every case, while rename needs a live session store behind the state; without one, the
// rename action already in place stays.
void addAgentRenameAndDetach(PaneActions &actions, AppState &state, PaneOperations &operations)
{
    auto *live = dynamic_cast<LiveSessionStore *>(neighboursOf(state).sessions.get());
    // The full agent set is built in a copy, because filling the caller's actions directly would
    // also replace its start, stop and close handlers. Only rename is taken back from the copy.
    PaneActions agent = actions;
    if (live != nullptr && live->store() != nullptr) {
        addAgentPaneActions(agent, state, operations, *live->store());
        actions.renameAgentSession = agent.renameAgentSession;
    }
    actions.detachPanel = [&state](QUuid layout, QUuid panel) { viewops::detachPanel(state, layout, panel); };
}

} // namespace bramblet
