#pragma once

// One started child, seen from the host side: the master descriptor and a pidfd for the child, served by
// a thread of its own. The thread reads the master (at most a few chunks ahead of the host, so a chatty
// child cannot fill memory), writes queued input as the master becomes writable (so a large paste never
// blocks the host and is never cut short), and collects the child's real wait status through the pidfd.
// Results wait in a queue the host takes from; the thread calls `notify` when the queue becomes
// non-empty. The thread never waits for the host, so stopping it is always quick.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace Gossamvex {

// Diagnostic switches and counters shared by a process and its channels.
struct PtyDiagnostics {
    std::atomic<bool> debugIO{false};
    std::atomic<int64_t> total{0};     // bytes of completed writes
    std::atomic<int64_t> totalRead{0}; // bytes read while debugIO was on
    std::mutex loggingLock;
    std::optional<std::string> loggingDir;
    int64_t logFileCounter = 0;
};

class PtyChannel {
public:
    struct Event {
        enum class Kind { data, endOfInput, exited };
        Kind kind = Kind::data;
        std::vector<uint8_t> bytes;
        std::optional<int32_t> status; // exited: the raw wait status, absent when it could not be collected
    };

    // Takes ownership of masterFd. Throws std::system_error when the child cannot be watched.
    PtyChannel(pid_t pid, int masterFd, size_t readSize, std::shared_ptr<PtyDiagnostics> diagnostics);
    ~PtyChannel();
    PtyChannel(const PtyChannel &) = delete;
    PtyChannel &operator=(const PtyChannel &) = delete;

    // Starts the thread; notify runs on it whenever events become available.
    void start(std::function<void()> notify);

    pid_t pid() const { return m_pid; }

    // Queues bytes for the child; n numbers the debug lines.
    void write(std::vector<uint8_t> bytes, int64_t n);
    std::deque<Event> takeEvents();
    // The host is done with this many bytes of data events; reading may go on.
    void release(size_t bytes);
    // Output is read and dropped from now on (the host no longer wants it).
    void discardOutput();
    // Closes the master and stops reading and writing; the exit is still watched.
    void closeMaster();
    // Stops the thread and closes the master. A child not yet collected is collected in the background.
    void stop();

    // Signals the child's process group (the child's own id when it has none yet). False once collected.
    bool signalChild(int sig);
    bool hasExited() const;

private:
    void run();
    void readOnce(std::vector<uint8_t> &buffer);
    void deliverChunk(const uint8_t *data, size_t count);
    void writeSome();
    void collectExit();
    void push(Event event);
    void wake();
    void dumpChunk(const uint8_t *data, size_t size);

    const pid_t m_pid;
    const size_t m_readSize;
    int m_master;
    int m_pidfd = -1;
    int m_wakefd = -1;
    std::shared_ptr<PtyDiagnostics> m_diag;
    std::function<void()> m_notify;
    std::thread m_thread;

    struct Pending {
        std::vector<uint8_t> bytes;
        size_t offset = 0;
        int64_t n = 0;
    };

    mutable std::mutex m_lock;
    std::deque<Event> m_events;
    std::deque<Pending> m_writes;
    size_t m_inFlight = 0;
    bool m_notifyPending = false;
    bool m_stop = false;
    bool m_closeMaster = false;
    bool m_discard = false;
    bool m_reaped = false; // guarded too: a collected child's id may belong to someone else

    // Owned by the thread.
    bool m_eof = false;
    bool m_writeDead = false;
    bool m_exitSeen = false;
    bool m_exitQueued = false;
    std::optional<int32_t> m_exitStatus;
    size_t m_bytesAfterExit = 0;
};

} // namespace Gossamvex
