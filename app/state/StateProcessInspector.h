#pragma once

// What the process inspector and the Process Manager know of the state: the pids of the running
// services, their folders, the agent harnesses' program names, whether a service is active, and
// the stop that a service's processes get instead of a signal; and, for the list, each service's
// name and the pid of its running root.

#include "processes/ProcessInspector.h"
#include "processes/ProcessListModel.h"

namespace bramblet {

class AppState;

ProcessInspector::Environment processInspectorEnvironment(AppState &state);
ProcessListServices processListServices(const AppState &state);

} // namespace bramblet
