/*
 * Fills the callbacks of a PaneActions with lambdas that forward to the application state, the
 * pane operations and the session store. The lambdas hold references, so those objects must
 * outlive the actions and their copies.
 */
#include "agent_panes/AgentPaneActions.h"

#include "agents/SessionStore.h"
#include "layout/PaneOperations.h"
#include "state/AppState.h"
#include "state/LiveSessionStore.h"

namespace bramblet {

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
        // The panel leaves the layout first, so no panel is left for a session that is being
        // closed.
        operations.removePanel(layout, panel);
        sessions.closeAgentSession(id);
    };
}

void addAgentRenameAndDetach(PaneActions &actions, AppState &state, PaneOperations &operations)
{
    // The cast also gives null when there is no session store or it is of another type; renaming
    // is then left as it was.
    auto *live = dynamic_cast<LiveSessionStore *>(state.neighbours().sessions.get());
    // The full set goes into a scratch copy and only its rename handler is taken over, so the
    // caller's other commands are not overwritten.
    PaneActions agent = actions;
    if (live != nullptr && live->store() != nullptr) {
        addAgentPaneActions(agent, state, operations, *live->store());
        actions.renameAgentSession = agent.renameAgentSession;
    }
    actions.detachPanel = [&state](QUuid layout, QUuid panel) { state.detachPanel(layout, panel); };
}

} // namespace bramblet
