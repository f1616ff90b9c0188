#pragma once

#include "agents/SessionStore.h"

#include <QString>

namespace bramblet {

// What an agent's run state means, in the words its dot's tooltip and the drawer's agent rows use.
inline QString agentRunStateText(AgentRunState state)
{
    switch (state) {
    case AgentRunState::running:
        return QStringLiteral("Running");
    case AgentRunState::resumed:
        return QStringLiteral("Started again on its conversation, not used since");
    case AgentRunState::waiting:
        return QStringLiteral("Waiting for input");
    case AgentRunState::paused:
        return QStringLiteral("Not running, to save memory. Starts when shown.");
    case AgentRunState::stopped:
        return QStringLiteral("Not running");
    }
    return {};
}

} // namespace bramblet
