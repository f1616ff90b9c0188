#pragma once

namespace bramblet {

// The displayed run state of an agent session; derived by the session store, never stored.
enum class AgentRunState { running, resumed, waiting, paused, stopped };

} // namespace bramblet
