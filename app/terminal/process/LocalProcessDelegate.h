#pragma once

// What a LocalProcess tells its host. Every call arrives on the host's thread (through the scheduler the
// host gave the process), one at a time and in the order things happened: all output the child wrote
// before it ended comes before its exit report.

#include <cstdint>
#include <optional>
#include <span>

#include <sys/ioctl.h>

namespace Gossamvex {

class LocalProcess;

class LocalProcessDelegate {
public:
    virtual ~LocalProcessDelegate() = default;
    // The child ended. exitCode is the raw wait status (test it with WIFEXITED, WTERMSIG, ...); it is
    // absent when a synchronous direct start failed or when the status could not be collected (someone
    // else reaped the child). An unknown status is never reported as 0.
    virtual void processTerminated(LocalProcess &source, std::optional<int32_t> exitCode) = 0;
    // One chunk of what the child wrote.
    virtual void dataReceived(std::span<const uint8_t> slice) = 0;
    // The window size the child starts with.
    virtual winsize getWindowSize() = 0;
};

} // namespace Gossamvex
