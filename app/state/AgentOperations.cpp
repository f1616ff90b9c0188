/*
 * Passes each call straight to the AppState member, with no check, state or thread change of its
 * own, so any rule about ids, layouts or repeated calls is the one AppState applies. The full
 * AppState type is needed only here; keeping its include out of the header is what spares callers
 * from rebuilding when it changes.
 */
#include "state/AgentOperations.h"

#include "state/AppState.h"

namespace bramblet::agentops {

std::optional<AgentSession> startAgentSession(AppState &state, const std::optional<QUuid> &serviceId,
                                              const AgentType &agentType,
                                              const std::optional<QString> &workingDirectory)
{
    // The optional is returned as it came, so callers must be ready for no session.
    return state.startAgentSession(serviceId, agentType, workingDirectory);
}

void restartAgentSession(AppState &state, const QUuid &sessionId)
{
    state.restartAgentSession(sessionId);
}

void newAgentSession(AppState &state, const QUuid &sessionId)
{
    state.newAgentSession(sessionId);
}

void forkAgentSession(AppState &state, const QUuid &layoutId, const QUuid &panelId, const QUuid &sessionId)
{
    state.forkAgentSession(layoutId, panelId, sessionId);
}

void completeAgentGuideTask(AppState &state, const QUuid &sessionId)
{
    state.completeAgentGuideTask(sessionId);
}

void agentProcessExited(AppState &state, const QUuid &sessionId, const ProcessTermination &termination,
                        const std::optional<AgentLaunchDiagnostic> &diagnostic)
{
    state.agentProcessExited(sessionId, termination, diagnostic);
}

void agentTerminalFocused(AppState &state, const QUuid &sessionId)
{
    state.agentTerminalFocused(sessionId);
}

void refreshClaudeLastWorkedAt(AppState &state, const QList<QUuid> &sessionIds)
{
    state.refreshClaudeLastWorkedAt(sessionIds);
}

} // namespace bramblet::agentops
