#pragma once

// The agent-session commands of a window's pane actions, carried out by the application state and
// the agents' session store: start (resuming the saved conversation), stop, restart, a new
// conversation, fork, rename, detach into a floating window, and close (the pane leaves the view
// and the session ends for good).

#include "ui/PaneActions.h"

namespace bramblet {

class AppState;
class PaneOperations;
class SessionStore;

void addAgentPaneActions(PaneActions &actions, AppState &state, PaneOperations &operations, SessionStore &sessions);

// What a window's pane actions take from the above: renaming (through the live session store, when
// the state has one) and detaching. Starting, stopping and closing stay the window's own, so a
// closed pane can still be reopened.
void addAgentRenameAndDetach(PaneActions &actions, AppState &state, PaneOperations &operations);

} // namespace bramblet
