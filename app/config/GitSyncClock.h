#pragma once

#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>

namespace bramblet {

// A pending wait of a GitSyncClock. Destroying it cancels the wait.
class GitSyncWait {
public:
    virtual ~GitSyncWait();
};

// The clock of the git sync schedule: wall-clock time for working out the slots, and waits on a
// clock that keeps counting while the machine sleeps, so a wait that spans a sleep ends on wake
// and a change of the wall clock does not move it. Tests replace it with a clock they advance.
class GitSyncClock {
public:
    virtual ~GitSyncClock();

    virtual QDateTime now() const = 0;

    // Calls `fired` once, on the thread that started the wait, after `duration` has passed on
    // the sleep-counting clock, unless the returned wait is destroyed first.
    virtual std::unique_ptr<GitSyncWait> startWait(std::chrono::milliseconds duration, std::function<void()> fired) = 0;
};

} // namespace bramblet
