/*
 * Opens a checked hold on one process and sends signals or waits through it. Opening takes the
 * pidfd first and then reads /proc, which settles whether the handle is open, gone or replaced;
 * signalling and waiting act only on an open one. Where no pidfd could be had, signals go to the
 * pid by kill(2) and exits are noticed by reading /proc again. The handle owns its descriptor,
 * which moves with it and is closed once.
 */
#include "processes/ProcessHandle.h"

#include "processes/ProcessGroups.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace bramblet {

namespace {

int openPidfd(std::int32_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0u));
#else
    // Reports the same error a kernel without the call would give, so the caller needs only one
    // fallback path.
    errno = ENOSYS;
    return -1;
#endif
}

int sendThroughPidfd(int fd, int signalNumber)
{
#ifdef SYS_pidfd_send_signal
    return ::syscall(SYS_pidfd_send_signal, fd, signalNumber, nullptr, 0u) == 0 ? 0 : errno;
#else
    (void)fd;
    (void)signalNumber;
    return ENOSYS;
#endif
}

// State, group and start time from /proc/<pid>/stat.
struct StatFacts {
    char state = '?';
    std::int32_t processGroup = 0;
    std::uint64_t startTicks = 0;
};

std::optional<StatFacts> readStat(std::int32_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray line = file.readAll();
    const qsizetype close = line.lastIndexOf(')');
    // The start time comes from the same read as the state and group, so the three facts describe
    // one process at one moment.
    const auto ticks = statStartTicks(line);
    if (close < 0 || !ticks) {
        return std::nullopt;
    }
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    StatFacts facts;
    facts.state = fields.value(0).isEmpty() ? '?' : fields[0][0];
    facts.processGroup = fields.value(2).toInt();
    facts.startTicks = *ticks;
    return facts;
}

// A zombie has ended and only waits for its parent to collect it, so it counts as exited here.
bool isGoneState(char state)
{
    return state == 'Z' || state == 'X';
}

} // namespace

ProcessHandle ProcessHandle::open(std::int32_t pid, std::optional<std::uint64_t> startTicks)
{
    ProcessHandle handle;
    handle.m_pid = pid;
    if (pid <= 0) {
        return handle;
    }
    handle.m_fd = openPidfd(pid);
    // Only ESRCH proves that there is no such process. After another failure, such as ENOSYS, the
    // descriptor stays -1 and the /proc check below decides.
    if (handle.m_fd < 0 && errno == ESRCH) {
        return handle;
    }
    // Read after the pidfd is open: what we check is then what the pidfd holds.
    const auto facts = readStat(pid);
    if (!facts || isGoneState(facts->state)) {
        return handle;
    }
    // Two processes that had the same pid in turn differ in start time: if the caller saw 5000 and
    // /proc now says 9000, the handle is marked replaced and sends nothing.
    if (startTicks && facts->startTicks != *startTicks) {
        handle.m_status = Status::replaced;
        return handle;
    }
    handle.m_processGroup = facts->processGroup;
    handle.m_status = Status::open;
    return handle;
}

ProcessHandle::ProcessHandle(ProcessHandle &&other) noexcept
    : m_status(other.m_status)
    , m_pid(other.m_pid)
    , m_processGroup(other.m_processGroup)
    , m_fd(std::exchange(other.m_fd, -1))
{}

ProcessHandle &ProcessHandle::operator=(ProcessHandle &&other) noexcept
{
    // Without this check a self-move would close the descriptor and then keep its stale number.
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_status = other.m_status;
        m_pid = other.m_pid;
        m_processGroup = other.m_processGroup;
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

ProcessHandle::~ProcessHandle()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

int ProcessHandle::signal(int signalNumber) const
{
    if (m_status != Status::open) {
        return ESRCH;
    }
    if (m_fd >= 0) {
        return sendThroughPidfd(m_fd, signalNumber);
    }
    return ::kill(pid_t(m_pid), signalNumber) == 0 ? 0 : errno;
}

int ProcessHandle::signalGroupOrProcess(int signalNumber) const
{
    if (m_status != Status::open) {
        return ESRCH;
    }
    // A leader's group id equals its own pid. A child with pid 500 in group 400 is signalled
    // alone, and so is a process that leads our own group.
    const bool leadsForeignGroup = m_processGroup == m_pid && m_processGroup > 1 && m_processGroup != ::getpgrp();
    if (!leadsForeignGroup || hasExited()) {
        return signal(signalNumber);
    }
    // The pidfd holds the leader, so its group id cannot have been handed out again.
    return ::kill(-pid_t(m_processGroup), signalNumber) == 0 ? 0 : errno;
}

bool ProcessHandle::hasExited() const
{
    if (m_status != Status::open) {
        return true;
    }
    if (m_fd >= 0) {
        // A pidfd becomes readable when its process ends, even before it is reaped. The zero
        // time-out makes this a check that does not block.
        pollfd entry{m_fd, POLLIN, 0};
        return ::poll(&entry, 1, 0) > 0;
    }
    const auto facts = readStat(m_pid);
    return !facts || isGoneState(facts->state);
}

bool ProcessHandle::waitForExit(double seconds) const
{
    using Clock = std::chrono::steady_clock;
    // Negative and NaN times become zero, which leaves one exit check and no waiting.
    const auto deadline = Clock::now() +
        std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(std::isnan(seconds) ? 0.0 : std::max(0.0, seconds)));
    while (!hasExited()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return false;
        }
        if (m_fd >= 0) {
            // The poll returns early when the process exits. The cap splits a long wait into
            // slices, 2500 ms into 1000, 1000 and 500, and keeps the value within int.
            pollfd entry{m_fd, POLLIN, 0};
            ::poll(&entry, 1, int(std::min<long long>(left, 1000)));
        } else {
            // Without a pidfd nothing wakes the thread on exit, so it looks again at least about
            // every 100 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 100)));
        }
    }
    return true;
}

} // namespace bramblet
