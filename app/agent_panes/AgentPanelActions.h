#pragma once

// The agent-session commands of a window's pane actions, carried out by the application state and
// the agents' session store: start (resuming the saved conversation), stop, restart, a new
// conversation, fork, rename, detach into a floating window, and close (the pane leaves the view
// and the session ends for good).

#include "ui/PanelActions.h"

namespace bramblet {

class AppState;
class PaneOperations;
class SessionStore;

void addAgentPanelActions(PanelActions &actions, AppState &state, PaneOperations &operations, SessionStore &sessions);

} // namespace bramblet
