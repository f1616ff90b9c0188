/*
 * Forwards both calls unchanged to the application state; the host pointer is passed on without a
 * check.
 */
#include "shell/window/WindowStateCalls.h"

#include "state/AppState.h"

namespace bramblet {

void performCloseCommand(AppState &state, PaneCloseHost *host)
{
    state.performCloseCommand(host);
}

void reopenClosedPane(AppState &state)
{
    state.reopenClosedLayout();
}

} // namespace bramblet
