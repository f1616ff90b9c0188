/*
 * Defines the virtual destructors of the clock and wait interfaces out of line.
 */
#include "config/GitSyncClock.h"

namespace bramblet {

GitSyncWait::~GitSyncWait() = default;
GitSyncClock::~GitSyncClock() = default;

} // namespace bramblet
