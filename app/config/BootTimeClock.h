#pragma once

#include "config/GitSyncClock.h"

namespace bramblet {

// The real schedule clock: the system's wall clock, and waits on CLOCK_BOOTTIME timers (which
// count time spent suspended) delivered through the event loop.
class BootTimeClock final : public GitSyncClock {
public:
    QDateTime now() const override;
    std::unique_ptr<GitSyncWait> startWait(std::chrono::milliseconds duration, std::function<void()> fired) override;
};

} // namespace bramblet
