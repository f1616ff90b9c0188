#pragma once

// The agent pane's pieces as the program shows them: the pane header with its menus, the three
// banners above the terminal and the covers over it, each acting through the pane's own
// operations, so the pane keeps one place where every action is decided.

#include "agent_panes/AgentPaneView.h"

#include <memory>

namespace bramblet {

class AppState;

std::shared_ptr<AgentPaneParts> makeAgentPaneParts();

// The memory-growth notices of agent sessions as the application state keeps them: the banner's
// notice, "Restart" (the notice goes and the agent resumes in a fresh process) and dismissing.
AgentMemoryNotices stateMemoryNotices(AppState &state);

} // namespace bramblet
