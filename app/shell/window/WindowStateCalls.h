#pragma once

// The two window commands of the main window's view that are the application state's own work:
// Close Pane (with its confirmation in the window) and Reopen Closed Pane. Carried out in
// WindowStateCalls.cpp, so the view itself does not include AppState.h.

namespace bramblet {

class AppState;
class PaneCloseHost;

void performCloseCommand(AppState &state, PaneCloseHost *host);
void reopenClosedPane(AppState &state);

} // namespace bramblet
