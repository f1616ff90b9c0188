#pragma once

// The window's builder of pane contents for agent panes: an agent pane whose session the session
// store holds gets an AgentPaneView; anything else goes to the next builder (browser and device
// panes), and null leaves the pane to its stand-in.

#include "agent_panes/AgentPaneView.h"
#include "layout/PaneContext.h"

#include <memory>

namespace bramblet {

PaneContentFactory makeAgentPaneContentFactory(std::shared_ptr<AgentPaneServices> services,
                                               std::shared_ptr<const AgentPaneParts> parts = {},
                                               PaneContentFactory next = {});

} // namespace bramblet
