#pragma once

// The state's operations on agent sessions that panes, the palette, the guide and the agents'
// terminals call: starting a session, restarting it, a new conversation or a fork, the guide's
// agent task, and what the terminals report back (an agent's process ended, its terminal took the
// keyboard). They reach across the stores (the sessions, the views, the selection and the
// settings), so AppState carries them out; this header is the one entry point for callers that
// hold only the state, so that they need neither AppState.h nor what it includes. Each function
// does exactly what AppState's member of the same name does. GUI thread only.

#include "model/AgentSession.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace bramblet {

class AgentType;
class AppState;
struct AgentLaunchDiagnostic;
struct ProcessTermination;

namespace agentops {

// A new session for the agent kind, stored, saved and its terminal started.
std::optional<AgentSession> startAgentSession(AppState &state, const std::optional<QUuid> &serviceId,
                                              const AgentType &agentType,
                                              const std::optional<QString> &workingDirectory = std::nullopt);
void restartAgentSession(AppState &state, const QUuid &sessionId);
void newAgentSession(AppState &state, const QUuid &sessionId);
void forkAgentSession(AppState &state, const QUuid &layoutId, const QUuid &panelId, const QUuid &sessionId);
void completeAgentGuideTask(AppState &state, const QUuid &sessionId);

// What the agents' terminals report.
void agentProcessExited(AppState &state, const QUuid &sessionId, const ProcessTermination &termination,
                        const std::optional<AgentLaunchDiagnostic> &diagnostic);
void agentTerminalFocused(AppState &state, const QUuid &sessionId);
// What the agents' hooks report: a session went idle, so its transcript may say when it last worked.
void refreshClaudeLastWorkedAt(AppState &state, const QList<QUuid> &sessionIds);

} // namespace agentops

} // namespace bramblet
