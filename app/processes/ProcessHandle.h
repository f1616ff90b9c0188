#pragma once

// A hold on one process for stopping it, opened as a pidfd: signals sent through it reach that
// process or fail, never a later one that got the same pid. It is opened against the start time a
// sample saw, so a pid that changed hands since is refused rather than signalled. A process that
// has exited counts as gone even while it waits to be reaped.

#include <cstdint>
#include <optional>

namespace bramblet {

class ProcessHandle {
public:
    enum class Status {
        open,     // the process the caller meant is running
        gone,     // it has exited (or never was)
        replaced, // the pid now belongs to a process that started later
    };

    // `startTicks`: the start time the caller saw (clock ticks after boot); none takes any process.
    static ProcessHandle open(std::int32_t pid, std::optional<std::uint64_t> startTicks = std::nullopt);

    ProcessHandle(ProcessHandle &&other) noexcept;
    ProcessHandle &operator=(ProcessHandle &&other) noexcept;
    ProcessHandle(const ProcessHandle &) = delete;
    ProcessHandle &operator=(const ProcessHandle &) = delete;
    ~ProcessHandle();

    Status status() const { return m_status; }
    std::int32_t pid() const { return m_pid; }
    std::int32_t processGroup() const { return m_processGroup; }

    // The process alone: 0 or the errno (ESRCH when it has gone).
    int signal(int signalNumber) const;
    // Its whole group when it leads a group other than ours (a service, a started agent), else the
    // process alone: a child that shares our group must never take us down with it.
    int signalGroupOrProcess(int signalNumber) const;

    bool hasExited() const;
    // Waits up to `seconds` for the process to exit; true once it has.
    bool waitForExit(double seconds) const;

private:
    ProcessHandle() = default;
    Status m_status = Status::gone;
    std::int32_t m_pid = 0;
    std::int32_t m_processGroup = 0;
    int m_fd = -1; // the pidfd; -1 where the kernel has none, then kill(2) on the checked pid
};

} // namespace bramblet
