// The one file of the trace built with the source folder's path, so the rest of the trace can share
// a unity batch with the target's other files.

#include "agent_terminals/AgentTerminalTrace.h"

namespace bramblet {

QString AgentTerminalTraceConfiguration::builtSourceFolder()
{
    return QStringLiteral(BRAMBLET_SOURCE_DIR);
}

} // namespace bramblet
