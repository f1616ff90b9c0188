#pragma once

#include <cstdint>
#include <functional>

namespace Gossamvex {

// The host's timer service for the terminal's one timeout (synchronized output). The callback must
// run on the thread that feeds the terminal; the terminal cancels what it no longer needs.
class TerminalScheduler {
public:
    virtual ~TerminalScheduler() = default;
    // Runs fn once after the delay; returns an id for cancel().
    virtual uint64_t scheduleAfter(double seconds, std::function<void()> fn) = 0;
    virtual void cancel(uint64_t id) = 0;
};

} // namespace Gossamvex
