#pragma once

// Runs one child program on a pseudo-terminal for a host (a terminal view, a headless terminal, a service).
// The child's output reaches the host's LocalProcessDelegate in chunks, what the host sends is written to
// the child, and the child's end is reported with its real wait status.
//
// Two ways to start, side by side; the caller picks (launcherNextToProgram() says whether the launcher
// is there) and the process never switches by itself:
//   - directly: fork, the slave becomes the controlling terminal, exec;
//   - through bramblet-pty-launcher: posix_spawn with the slave on descriptor 3, the launcher takes the
//     terminal over and executes the program.
//
// Threads: one I/O thread per started child reads, writes and watches the exit; nothing it does waits for
// the host. Every delegate call is made on the host's thread through the scheduler given at construction,
// which therefore must accept scheduleAfter() from any thread. The process itself is used on the host's
// thread only.

#include "terminal/core/TerminalScheduler.h"
#include "terminal/process/LocalProcessDelegate.h"
#include "terminal/process/PseudoTerminalHelpers.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Gossamvex {

class PtyChannel;
struct PtyDiagnostics;

class LocalProcess {
public:
    // A start that could not be made.
    class StartError : public std::runtime_error {
    public:
        explicit StartError(std::string executable)
            : std::runtime_error("Failed to start process: " + executable)
            , path(std::move(executable))
        {}
        std::string description() const { return what(); }
        std::string path;
    };

    // What to start. args holds only the real arguments; the program's argv0 is execName when given, else
    // executable. environment, when given, is the child's complete environment (NAME=value); otherwise a
    // terminal's default one. executable is never searched for along PATH.
    struct Launch {
        std::string executable{};
        std::vector<std::string> args{};
        std::optional<std::vector<std::string>> environment{};
        std::optional<std::string> execName{};
        std::optional<std::string> currentDirectory{};
        std::optional<winsize> initialWindowSize{}; // else the delegate's getWindowSize()
    };

    // The result of an asynchronous start: the process id, or the error that stopped it.
    struct StartOutcome {
        pid_t pid = 0;
        std::exception_ptr error;
        // The process id, or rethrows the error.
        pid_t value() const;
    };
    using StartCompletion = std::function<void(StartOutcome)>;

    // Neither pointer is owned; the scheduler must outlive the process.
    LocalProcess(LocalProcessDelegate *delegate, TerminalScheduler *scheduler);
    // Neither signals the child nor waits for it; closing the master hangs its terminal up.
    virtual ~LocalProcess();
    LocalProcess(const LocalProcess &) = delete;
    LocalProcess &operator=(const LocalProcess &) = delete;

    // Queues bytes for the child; they are written as the terminal takes them, never blocking the caller.
    // Dropped unless a child is running.
    virtual void send(std::span<const uint8_t> data);
    // Direct start, synchronous; ignored while a child runs. A failure is reported to the delegate
    // (processTerminated without a code) and on standard output; nothing is thrown.
    virtual void startProcess(const Launch &launch);
    // Direct start on a shared start thread; completion runs on the host's thread (not at all when the
    // process is gone by then). While a child runs it completes with that child's id.
    virtual void startProcessAsync(const Launch &launch, StartCompletion completion);
    virtual void startProcessWithSpawnTrampolineAsync(const Launch &launch, const std::string &launcherPath,
                                                      StartCompletion completion);
    // Launcher start, synchronous; replaces a running child. Throws StartError or std::system_error.
    virtual pid_t startProcessWithSpawnTrampoline(const Launch &launch, const winsize &initialWindowSize,
                                                  const std::string &launcherPath);
    // SIGTERM to the child's process group now, SIGHUP after terminateGrace if it is still there; the
    // terminal is closed then. The exit is still reported.
    virtual void terminate();
    // When set, every chunk read is also written to <directory>/log-N.
    void setHostLogging(std::optional<std::string> directory);

    // Applies a new window size to the running child's terminal (the child gets SIGWINCH).
    bool setWindowSize(const winsize &size);

    int childfd() const { return m_childfd; }
    pid_t shellPid() const { return m_shellPid; }
    bool running() const { return m_running; }
    void setDebugIO(bool on);
    bool debugIO() const;
    int64_t readSize() const { return m_readSize; }
    int64_t sendCount() const { return m_sendCount; }
    int64_t total() const;
    int64_t totalRead() const;
    double terminateGrace() const { return m_terminateGrace; }
    void setDelegate(LocalProcessDelegate *delegate) { m_delegate = delegate; }

    // The environment a child gets when the launch names none.
    static std::vector<std::string> defaultEnvironment();
    // bramblet-pty-launcher in the given folder (default: the folder of the running program), if it is
    // there and executable.
    static std::optional<std::string> launcherNextToProgram(std::optional<std::string> folder = std::nullopt);

private:
    struct Link;

    pid_t attachChild(PtyChild child);
    void deliver(const std::shared_ptr<PtyChannel> &channel);
    winsize startSize(const Launch &launch) const;
    std::vector<std::string> argumentVector(const Launch &launch) const;
    void postCompletion(StartCompletion completion, StartOutcome outcome);
    void startAsync(bool trampoline, const Launch &launch, const std::string &launcherPath, StartCompletion completion);

    LocalProcessDelegate *m_delegate;
    TerminalScheduler *m_scheduler;
    std::shared_ptr<Link> m_link;
    std::shared_ptr<PtyDiagnostics> m_diag;
    std::shared_ptr<PtyChannel> m_channel; // the child's input and output; gone after terminate
    std::shared_ptr<PtyChannel> m_monitor; // whose exit is reported; stays through terminate
    int m_childfd = -1;
    pid_t m_shellPid = 0;
    bool m_running = false;
    int64_t m_readSize = 131072;
    int64_t m_sendCount = 0;
    double m_terminateGrace = 5.0;
};

} // namespace Gossamvex
