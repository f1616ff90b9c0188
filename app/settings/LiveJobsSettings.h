#pragma once

// The jobs port of the settings window over the program's job operations and runner: pausing,
// the disk use of the jobs folder (measured on the thread pool), the clean-up of old runs, the
// jobs scheduled here and the leftover worktrees. The operations may go away before the window;
// every call then does nothing.

#include <memory>

namespace bramblet {

class JobOperations;
class JobsSettingsPort;

std::shared_ptr<JobsSettingsPort> makeLiveJobsSettings(JobOperations *operations);

} // namespace bramblet
