#include "terminal/process/PtyChannel.h"

#include "terminal/core/DiagnosticLine.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace Gossamvex {

namespace {

// glibc 2.36 has no wrappers for these yet.
constexpr idtype_t idPidfd = static_cast<idtype_t>(3);

int pidfdOpen(pid_t pid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

int pidfdSendSignal(int pidfd, int sig)
{
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

// How many bytes the reader may be ahead of the host, in read-sized chunks.
constexpr size_t chunksAhead = 4;
// After the child has gone, how long the master may stay quiet before the exit is reported even though a
// grandchild still holds the terminal open.
constexpr int exitQuietMs = 50;

std::optional<int32_t> waitStatus(const siginfo_t &info)
{
    switch (info.si_code) {
    case CLD_EXITED:
        return (info.si_status & 0xff) << 8;
    case CLD_KILLED:
        return info.si_status & 0x7f;
    case CLD_DUMPED:
        return (info.si_status & 0x7f) | 0x80;
    default:
        return std::nullopt;
    }
}

bool writeAll(int fd, const uint8_t *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

PtyChannel::PtyChannel(pid_t pid, int masterFd, size_t readSize, std::shared_ptr<PtyDiagnostics> diagnostics)
    : m_pid(pid)
    , m_readSize(readSize == 0 ? 1 : readSize)
    , m_master(masterFd)
    , m_diag(std::move(diagnostics))
{
    m_pidfd = pidfdOpen(pid);
    if (m_pidfd < 0 && errno == ESRCH) {
        // The child ended and was collected before it could be watched (SIGCHLD ignored, a blanket
        // waitpid elsewhere): its output is still read, and its status is reported as unknown.
        m_reaped = true;
        m_exitSeen = true;
        m_exitStatus = std::nullopt;
    }
    m_wakefd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const int flags = fcntl(m_master, F_GETFL);
    if ((m_pidfd < 0 && !m_reaped) || m_wakefd < 0 || flags < 0 || fcntl(m_master, F_SETFL, flags | O_NONBLOCK) < 0) {
        const int e = errno;
        if (m_pidfd >= 0) {
            ::close(m_pidfd);
        }
        if (m_wakefd >= 0) {
            ::close(m_wakefd);
        }
        ::close(m_master);
        throw std::system_error(e, std::generic_category(), "watching the child");
    }
}

PtyChannel::~PtyChannel()
{
    stop();
    if (!m_reaped) {
        // Nobody wants the status any more, but the child must not stay a zombie.
        std::thread([fd = m_pidfd] {
            siginfo_t info{};
            while (waitid(idPidfd, static_cast<id_t>(fd), &info, WEXITED) < 0 && errno == EINTR) {}
            ::close(fd);
        }).detach();
    } else if (m_pidfd >= 0) {
        ::close(m_pidfd);
    }
    ::close(m_wakefd);
}

void PtyChannel::start(std::function<void()> notify)
{
    m_notify = std::move(notify);
    m_thread = std::thread([this] { run(); });
    // Named for top and perf; it would otherwise carry the name of the thread that started it.
    pthread_setname_np(m_thread.native_handle(), "pty-reader");
}

void PtyChannel::write(std::vector<uint8_t> bytes, int64_t n)
{
    if (bytes.empty()) {
        return;
    }
    {
        std::lock_guard guard(m_lock);
        m_writes.push_back({std::move(bytes), 0, n});
    }
    wake();
}

std::deque<PtyChannel::Event> PtyChannel::takeEvents()
{
    std::lock_guard guard(m_lock);
    m_notifyPending = false;
    return std::exchange(m_events, {});
}

void PtyChannel::release(size_t bytes)
{
    bool wasFull = false;
    {
        std::lock_guard guard(m_lock);
        wasFull = m_inFlight >= chunksAhead * m_readSize;
        m_inFlight -= std::min(bytes, m_inFlight);
    }
    if (wasFull) {
        wake();
    }
}

void PtyChannel::discardOutput()
{
    std::lock_guard guard(m_lock);
    m_discard = true;
    m_inFlight = 0;
}

void PtyChannel::closeMaster()
{
    {
        std::lock_guard guard(m_lock);
        m_closeMaster = true;
    }
    wake();
}

void PtyChannel::stop()
{
    {
        std::lock_guard guard(m_lock);
        m_stop = true;
    }
    wake();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
}

bool PtyChannel::signalChild(int sig)
{
    // Under the lock: the reader collects the child under it, after which the id may be reused.
    std::lock_guard guard(m_lock);
    if (m_reaped) {
        return false;
    }
    if (::kill(-m_pid, sig) == 0) {
        return true;
    }
    // Not yet a group of its own (the child has not reached setsid).
    return pidfdSendSignal(m_pidfd, sig) == 0;
}

bool PtyChannel::hasExited() const
{
    std::lock_guard guard(m_lock);
    if (m_reaped) {
        return true;
    }
    pollfd p{m_pidfd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

void PtyChannel::wake()
{
    const uint64_t one = 1;
    (void)!::write(m_wakefd, &one, sizeof one);
}

void PtyChannel::push(Event event)
{
    bool notify = false;
    {
        std::lock_guard guard(m_lock);
        m_events.push_back(std::move(event));
        if (!m_notifyPending) {
            m_notifyPending = true;
            notify = true;
        }
    }
    if (notify && m_notify) {
        m_notify();
    }
}

void PtyChannel::run()
{
    const size_t aheadLimit = chunksAhead * m_readSize;
    std::vector<uint8_t> buffer(m_readSize);
    for (;;) {
        bool wantRead = false;
        bool wantWrite = false;
        bool closeNow = false;
        {
            std::lock_guard guard(m_lock);
            if (m_stop) {
                return;
            }
            closeNow = m_closeMaster && m_master >= 0;
            if (closeNow) {
                m_writes.clear();
            }
            wantRead = m_discard || m_inFlight < aheadLimit;
            wantWrite = !m_writes.empty();
        }
        if (closeNow) {
            ::close(m_master);
            m_master = -1;
        }
        const bool masterUsable = m_master >= 0 && !m_eof;
        wantRead = wantRead && masterUsable;
        wantWrite = wantWrite && masterUsable && !m_writeDead;
        if (m_exitSeen && !m_exitQueued && !masterUsable) {
            m_exitQueued = true;
            push({Event::Kind::exited, {}, m_exitStatus});
        }
        if (m_exitQueued && !masterUsable) {
            return;
        }

        pollfd fds[3] = {
            {m_wakefd, POLLIN, 0},
            {wantRead || wantWrite ? m_master : -1,
             static_cast<short>((wantRead ? POLLIN : 0) | (wantWrite ? POLLOUT : 0)), 0},
            {m_exitSeen ? -1 : m_pidfd, POLLIN, 0},
        };
        const int rc = poll(fds, 3, m_exitSeen && !m_exitQueued ? exitQuietMs : -1);
        if (rc < 0) {
            if (errno == EINTR) {
                continue;
            }
            writeDiagnosticLine(std::string("[LocalProcess] poll failed: ") + std::strerror(errno));
            return;
        }
        if (fds[0].revents != 0) {
            uint64_t count = 0;
            (void)!::read(m_wakefd, &count, sizeof count);
        }
        if (fds[2].revents != 0) {
            collectExit();
        }
        if (wantRead && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            readOnce(buffer);
        }
        if (wantWrite && !m_eof && (fds[1].revents & (POLLOUT | POLLHUP | POLLERR)) != 0) {
            writeSome();
        }
        // The exit goes behind the output the child left: report it once the master is drained.
        if (m_exitSeen && !m_exitQueued && (m_eof || (rc == 0 && wantRead) || m_bytesAfterExit >= aheadLimit)) {
            m_exitQueued = true;
            push({Event::Kind::exited, {}, m_exitStatus});
        }
    }
}

void PtyChannel::readOnce(std::vector<uint8_t> &buffer)
{
    // A pseudo-terminal hands out a few KiB per read; what is already there goes out as one chunk, so the
    // host is woken once for it rather than for every read.
    size_t filled = 0;
    bool ended = false;
    int error = 0;
    while (filled < buffer.size()) {
        const ssize_t n = ::read(m_master, buffer.data() + filled, buffer.size() - filled);
        if (n > 0) {
            filled += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            break;
        }
        ended = true;
        error = n < 0 ? errno : 0;
        break;
    }
    if (filled > 0) {
        deliverChunk(buffer.data(), filled);
    }
    if (!ended) {
        return;
    }
    if (m_diag->debugIO) {
        writeDiagnosticLine("[READ] count=0 received from host total=" + std::to_string(m_diag->totalRead.load()));
    }
    // EIO once every slave descriptor is closed: the end of input, not an error.
    if (error != 0 && error != EIO) {
        writeDiagnosticLine(std::string("[LocalProcess] read from the terminal failed: ") + std::strerror(error));
    }
    m_eof = true;
    {
        std::lock_guard guard(m_lock);
        m_writes.clear();
    }
    push({Event::Kind::endOfInput, {}, std::nullopt});
}

void PtyChannel::deliverChunk(const uint8_t *data, size_t count)
{
    if (m_diag->debugIO) {
        m_diag->totalRead += static_cast<int64_t>(count);
        writeDiagnosticLine("[READ] count=" + std::to_string(count) +
                            " received from host total=" + std::to_string(m_diag->totalRead.load()));
    }
    if (m_exitSeen) {
        m_bytesAfterExit += count;
    }
    dumpChunk(data, count);
    {
        std::lock_guard guard(m_lock);
        if (m_discard) {
            return;
        }
        m_inFlight += count;
    }
    push({Event::Kind::data, std::vector<uint8_t>(data, data + count), std::nullopt});
}

void PtyChannel::writeSome()
{
    for (;;) {
        const uint8_t *data = nullptr;
        size_t size = 0;
        {
            std::lock_guard guard(m_lock);
            if (m_writes.empty()) {
                return;
            }
            // Only this thread removes entries, and appending keeps references valid.
            const Pending &front = m_writes.front();
            data = front.bytes.data() + front.offset;
            size = front.bytes.size() - front.offset;
        }
        const ssize_t n = ::write(m_master, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            return;
        }
        if (n < 0 && errno == EIO) {
            // The terminal's other side is gone: nothing can reach the child any more.
            m_writeDead = true;
            std::lock_guard guard(m_lock);
            m_writes.clear();
            return;
        }
        int64_t finished = -1;
        size_t finishedSize = 0;
        {
            std::lock_guard guard(m_lock);
            Pending &front = m_writes.front();
            if (n < 0) {
                writeDiagnosticLine("Error writing data to the child, errno=" + std::to_string(errno));
                front.offset = front.bytes.size();
            } else {
                front.offset += static_cast<size_t>(n);
            }
            if (front.offset == front.bytes.size()) {
                finished = front.n;
                finishedSize = front.bytes.size();
                m_writes.pop_front();
            }
        }
        if (finished >= 0) {
            const int64_t total = m_diag->total += static_cast<int64_t>(finishedSize);
            if (m_diag->debugIO) {
                writeDiagnosticLine("[SEND-" + std::to_string(finished) + "] completed bytes=" + std::to_string(total));
            }
        }
    }
}

void PtyChannel::collectExit()
{
    std::lock_guard guard(m_lock);
    siginfo_t info{};
    const int rc = waitid(idPidfd, static_cast<id_t>(m_pidfd), &info, WEXITED | WNOHANG);
    if (rc == 0 && info.si_pid == 0) {
        return; // not yet
    }
    // Failing here means someone else collected the child (SIGCHLD ignored, a blanket waitpid): the status
    // is unknown, and is reported as such rather than as a clean exit.
    m_exitSeen = true;
    m_reaped = true;
    m_exitStatus = rc == 0 ? waitStatus(info) : std::nullopt;
}

void PtyChannel::dumpChunk(const uint8_t *data, size_t size)
{
    std::lock_guard guard(m_diag->loggingLock);
    if (!m_diag->loggingDir) {
        return;
    }
    const std::string path = *m_diag->loggingDir + "/log-" + std::to_string(m_diag->logFileCounter);
    // Written aside and renamed, so a reader never sees half a dump.
    const std::string temporary = path + ".part";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && writeAll(fd, data, size);
    int e = errno;
    if (fd >= 0) {
        ok = ::close(fd) == 0 && ok;
        ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
        e = ok ? 0 : errno;
        if (!ok) {
            ::unlink(temporary.c_str());
        }
    }
    if (!ok) {
        writeDiagnosticLine("Got error while logging data dump to " + path + ": " + std::strerror(e));
        return;
    }
    ++m_diag->logFileCounter;
}

} // namespace Gossamvex
