#pragma once

// What the agent pane's views ask of the application state beyond its stores: the folder project
// and the workspace an agent session belongs to, the agents of the selected view, the guide's
// agent step, and starting an agent from the picker. StateBindings.cpp carries them out (and the
// pane actions of AgentPaneActions.h) through the state's stores and operation headers.

#include "model/AgentType.h"
#include "model/Project.h"
#include "model/Workspace.h"

#include <QSet>
#include <QUuid>

#include <optional>

namespace bramblet {

class AppState;
struct AgentSession;

// The folder project of the session, searched through every workspace.
std::optional<Project> projectOfAgentSession(AppState &state, const AgentSession &session);
std::optional<Workspace> workspaceOfProject(AppState &state, const QUuid &projectId);
// The agent sessions the selected view shows.
QSet<QUuid> selectedViewAgentSessionIds(AppState &state);
// The guide's step for the session's agent kind, once it did something.
void completeAgentGuideTask(AppState &state, const QUuid &sessionId);
// A new session of the agent kind, in the service's folder (where it runs now) when a service is
// given, shown in the selected view; none when the state made none.
std::optional<AgentSession> startAgentFromPicker(AppState &state, const std::optional<QUuid> &serviceId,
                                                 const AgentType &type);

} // namespace bramblet
