/*
 * Starts a child on a pseudo-terminal and connects it to the host's delegate through a PtyChannel.
 * Each way of starting ends in attachChild(), which makes the channel and installs it; the channel
 * then asks the scheduler to run deliver(), which hands output and the exit to the delegate. The
 * asynchronous starts first make the child on a queue thread and come back through the scheduler
 * to attach it. Callbacks hold the shared Link instead of a bare pointer to the process, so one
 * that runs after the process has gone finds no owner and does nothing, or stops the child it
 * carries.
 */
#include "terminal/process/LocalProcess.h"

#include "terminal/core/DiagnosticLine.h"
#include "terminal/core/Terminal.h"
#include "terminal/process/PtyChannel.h"

#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace Gossamvex {

// Outlives the process, because queued jobs and scheduled callbacks share it. owner needs no lock
// since it is read and written on the host's thread alone; scheduler is also read by the start
// threads.
struct LocalProcess::Link {
    LocalProcess *owner = nullptr; // cleared when the process goes; queued work checks it first
    // The host's scheduler as the start queue's thread may use it: cleared, under the lock, when the
    // process goes, so a start that finishes later never reaches a scheduler that has gone with it.
    std::mutex lock;
    TerminalScheduler *scheduler = nullptr;
};

namespace {

// A serial queue of start jobs on a thread of its own, made on first use and shared by all processes.
// Forking and spawning stay off the host's thread.
class StartQueue {
public:
    // Jobs still waiting are dropped without their completions being called. A job already running
    // is finished first, because join() waits for it.
    ~StartQueue()
    {
        {
            std::lock_guard guard(m_lock);
            m_stop = true;
            m_jobs.clear();
        }
        m_wake.notify_all();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    void submit(std::function<void()> job)
    {
        {
            std::lock_guard guard(m_lock);
            m_jobs.push_back(std::move(job));
            // The thread is made under the lock, so two submitters cannot both create it. A new
            // thread that has not begun to wait yet misses no job: the wait in run() tests the
            // queue before it sleeps.
            if (!m_thread.joinable()) {
                m_thread = std::thread([this] { run(); });
            }
        }
        m_wake.notify_one();
    }

private:
    void run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock guard(m_lock);
                m_wake.wait(guard, [this] { return m_stop || !m_jobs.empty(); });
                if (m_stop) {
                    return;
                }
                // The job is moved out and run after the lock is released, so submit() does not
                // block for the length of a fork or spawn.
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::thread m_thread;
    bool m_stop = false;
};

StartQueue &forkptyStartQueue()
{
    static StartQueue queue;
    return queue;
}

// Separate from the direct queue, so a slow launcher start does not hold up direct starts. Within
// one queue, starts run in the order they were submitted.
StartQueue &trampolineStartQueue()
{
    static StartQueue queue;
    return queue;
}

// A child that was started but will never be attached: stop it and do not leave a zombie behind.
void abandon(const PtyChild &child)
{
    ::kill(child.pid, SIGTERM);
    ::close(child.masterFd);
    // Waiting happens on a detached thread because a child may take its time over SIGTERM, and
    // callers are on the host's thread or hold the link's lock. waitpid is repeated when a signal
    // interrupts it.
    std::thread([pid = child.pid] {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
    }).detach();
}

} // namespace

// Rethrows the stored exception with its original type, so a caller can still catch StartError or
// std::system_error after the hop between threads.
pid_t LocalProcess::StartOutcome::value() const
{
    if (error) {
        std::rethrow_exception(error);
    }
    return pid;
}

LocalProcess::LocalProcess(LocalProcessDelegate *delegate, TerminalScheduler *scheduler)
    : m_delegate(delegate)
    , m_scheduler(scheduler)
    , m_link(std::make_shared<Link>())
    , m_diag(std::make_shared<PtyDiagnostics>())
{
    m_link->owner = this;
    m_link->scheduler = scheduler;
}

LocalProcess::~LocalProcess()
{
    {
        // Taking the lock waits for a start job that is just posting its result. After this, a job
        // that finishes sees no scheduler and abandons its child.
        std::lock_guard guard(m_link->lock);
        m_link->scheduler = nullptr;
    }
    m_link->owner = nullptr;
    if (m_channel) {
        m_channel->stop();
    }
    // Until terminate() is called both pointers name the same channel, so stop() is then called
    // twice on it and has to accept that. After terminate() only the monitor is left.
    if (m_monitor) {
        m_monitor->stop();
    }
}

void LocalProcess::send(std::span<const uint8_t> data)
{
    if (!m_running || !m_channel) {
        return;
    }
    // Numbers start at 0 and count accepted sends only; data dropped above uses none.
    const int64_t n = m_sendCount++;
    if (m_diag->debugIO) {
        std::ostringstream line;
        line << "[SEND-" << n << "] Queuing data to client: [";
        for (size_t i = 0; i < data.size(); ++i) {
            // The cast prints numbers instead of characters: the bytes 27 and 91 on the first send
            // give "[SEND-0] Queuing data to client: [27, 91] ".
            line << (i == 0 ? "" : ", ") << static_cast<unsigned>(data[i]);
        }
        line << "] ";
        writeDiagnosticLine(line.str());
    }
    // The bytes are copied because the caller's span need not live beyond this call.
    m_channel->write(std::vector<uint8_t>(data.begin(), data.end()), n);
}

// The launch's own size wins, then the delegate's; without either the size is all zeros. It may
// call the delegate, so it must run on the host's thread.
winsize LocalProcess::startSize(const Launch &launch) const
{
    if (launch.initialWindowSize) {
        return *launch.initialWindowSize;
    }
    if (m_delegate) {
        return m_delegate->getWindowSize();
    }
    return winsize{};
}

std::vector<std::string> LocalProcess::argumentVector(const Launch &launch) const
{
    // With executable "/bin/bash", execName "-bash" and args {"-l"} the result is {"-bash", "-l"};
    // without execName the first entry is "/bin/bash".
    std::vector<std::string> argv{launch.execName.value_or(launch.executable)};
    argv.insert(argv.end(), launch.args.begin(), launch.args.end());
    return argv;
}

std::vector<std::string> LocalProcess::defaultEnvironment()
{
    return Terminal::environmentVariables(std::string("xterm-256color"), true);
}

void LocalProcess::startProcess(const Launch &launch)
{
    if (m_running) {
        return;
    }
    const winsize size = startSize(launch);
    try {
        const auto forked = PseudoTerminalHelpers::fork(launch.executable, argumentVector(launch),
                                                        launch.environment.value_or(defaultEnvironment()),
                                                        launch.currentDirectory, size);
        // Empty means that the pair or the fork failed. A program that cannot be executed is not
        // noticed here: the child exists by then, and its exit status arrives later as an ordinary
        // end.
        if (!forked) {
            throw StartError(launch.executable);
        }
        attachChild({forked->first, forked->second});
    } catch (const std::exception &error) {
        m_running = false;
        writeDiagnosticLine(std::string("Failed to start process with forkpty: ") + error.what());
        if (m_delegate) {
            m_delegate->processTerminated(*this, std::nullopt);
        }
    }
}

void LocalProcess::startProcessAsync(const Launch &launch, StartCompletion completion)
{
    startAsync(false, launch, {}, std::move(completion));
}

void LocalProcess::startProcessWithSpawnTrampolineAsync(const Launch &launch, const std::string &launcherPath,
                                                        StartCompletion completion)
{
    startAsync(true, launch, launcherPath, std::move(completion));
}

// Answers through the scheduler and not inside the caller's own call, so a completion for an
// already running child arrives the way other asynchronous results do.
void LocalProcess::postCompletion(StartCompletion completion, StartOutcome outcome)
{
    auto link = m_link;
    m_scheduler->scheduleAfter(0, [link, completion = std::move(completion), outcome] {
        if (link->owner && completion) {
            completion(outcome);
        }
    });
}

void LocalProcess::startAsync(bool trampoline, const Launch &launch, const std::string &launcherPath,
                              StartCompletion completion)
{
    if (m_running) {
        postCompletion(std::move(completion), {m_shellPid, nullptr});
        return;
    }
    const winsize size = startSize(launch);
    // The job owns copies of all it needs, since launch is a reference that may be gone when the
    // queue gets to it. Size, arguments and environment are worked out here, on the host's thread.
    // The lambda is mutable so that completion can be moved on to the scheduled step.
    auto job = [link = m_link, trampoline, launcherPath, size, executable = launch.executable,
                argv = argumentVector(launch), env = launch.environment.value_or(defaultEnvironment()),
                directory = launch.currentDirectory, completion = std::move(completion)]() mutable {
        PtyChild child;
        std::exception_ptr error;
        try {
            if (trampoline) {
                child = PseudoTerminalHelpers::spawnTrampoline(launcherPath, executable, argv, env, directory, size);
            } else {
                const auto forked = PseudoTerminalHelpers::fork(executable, argv, env, directory, size);
                if (!forked) {
                    throw StartError(executable);
                }
                child = {forked->first, forked->second};
            }
        } catch (...) {
            // Nothing may escape on the queue's thread, as that would end the program; the error
            // travels to the host's thread instead.
            error = std::current_exception();
        }
        // Held from the test until scheduleAfter() returns, so the destructor cannot clear the
        // scheduler in between.
        std::lock_guard guard(link->lock);
        if (!link->scheduler) {
            // The process went while its child was being made.
            if (!error) {
                abandon(child);
            }
            return;
        }
        link->scheduler->scheduleAfter(0, [link, child, error, completion = std::move(completion)] {
            // Tested again because the process may be destroyed between posting this step and
            // running it. The child then has no other owner, so it is stopped here.
            LocalProcess *self = link->owner;
            if (!self) {
                if (!error) {
                    abandon(child);
                }
                return;
            }
            if (error) {
                completion({0, error});
                return;
            }
            if (self->m_running) {
                // Another start won the race; answer as a start during a run does.
                abandon(child);
                completion({self->m_shellPid, nullptr});
                return;
            }
            StartOutcome outcome;
            try {
                // If this throws, attachChild() has already dealt with the child, so only the
                // error is passed on.
                outcome.pid = self->attachChild(child);
            } catch (...) {
                outcome.error = std::current_exception();
            }
            completion(outcome);
        });
    };
    (trampoline ? trampolineStartQueue() : forkptyStartQueue()).submit(std::move(job));
}

// Does not look at m_running: attachChild() replaces a child that is still there. Errors from the
// spawn or the channel go straight to the caller.
pid_t LocalProcess::startProcessWithSpawnTrampoline(const Launch &launch, const winsize &initialWindowSize,
                                                    const std::string &launcherPath)
{
    const PtyChild child = PseudoTerminalHelpers::spawnTrampoline(
        launcherPath, launch.executable, argumentVector(launch), launch.environment.value_or(defaultEnvironment()),
        launch.currentDirectory, initialWindowSize);
    return attachChild(child);
}

// Members change only after the new channel has started, so a failure leaves the previous child
// attached. Must run on the host's thread.
pid_t LocalProcess::attachChild(PtyChild child)
{
    std::shared_ptr<PtyChannel> channel;
    try {
        channel = std::make_shared<PtyChannel>(child.pid, child.masterFd, static_cast<size_t>(m_readSize), m_diag);
        // The callback gets a weak pointer, so a delivery still queued does not keep alive a
        // channel that the process has let go.
        std::weak_ptr<PtyChannel> weak = channel;
        // The callback only posts to the scheduler; taking events and calling the delegate happen
        // later, on the host's thread.
        channel->start([scheduler = m_scheduler, link = m_link, weak] {
            scheduler->scheduleAfter(0, [link, weak] {
                const auto ready = weak.lock();
                if (ready && link->owner) {
                    link->owner->deliver(ready);
                }
            });
        });
    } catch (...) {
        // The channel closed the master (or never got it); the child must not run on unattended.
        if (!channel) {
            abandon({child.pid, -1});
        } else {
            ::kill(child.pid, SIGTERM);
        }
        throw;
    }
    // A new start replaces the old child's channel; releasing it hangs that terminal up.
    if (m_channel) {
        m_channel->stop();
    }
    // After terminate() m_channel is empty but the old child may still be monitored. The
    // comparison avoids stopping one channel twice.
    if (m_monitor && m_monitor != m_channel) {
        m_monitor->stop();
    }
    // From here on events of the previous channel match neither pointer, so deliver() drops its
    // output and does not report its exit.
    m_channel = channel;
    m_monitor = channel;
    // Only a copy of the number, kept for window size requests. It must be reset to -1 when the
    // channel's master is no longer to be used.
    m_childfd = child.masterFd;
    m_shellPid = child.pid;
    m_running = true;
    return child.pid;
}

void LocalProcess::deliver(const std::shared_ptr<PtyChannel> &channel)
{
    // A delegate call may destroy this object. The local copy keeps the link readable afterwards,
    // and the code after the loop uses no member.
    const auto link = m_link;
    auto events = channel->takeEvents();
    size_t consumed = 0;
    for (auto &event : events) {
        if (!link->owner) {
            break; // a delegate call released the process
        }
        switch (event.kind) {
        case PtyChannel::Event::Kind::data:
            // Dropped bytes count as well as delivered ones. Chunks of 4096 and 100 bytes followed
            // by an exit make release() receive 4196.
            consumed += event.bytes.size();
            if (channel == m_channel && m_delegate) {
                m_delegate->dataReceived(event.bytes);
            }
            break;
        case PtyChannel::Event::Kind::endOfInput:
            // Input has ended but the exit may still be to come: sends and resizes stop now, while
            // m_monitor stays in place for the report.
            if (channel == m_channel) {
                m_childfd = -1;
                m_running = false;
            }
            break;
        case PtyChannel::Event::Kind::exited:
            // Compared with m_monitor, not m_channel, because terminate() empties m_channel and
            // the exit must still reach the delegate.
            if (channel == m_monitor) {
                // Not running any more before the host hears of it, so it may start again right away.
                m_running = false;
                if (m_delegate) {
                    m_delegate->processTerminated(*this, event.status);
                }
            }
            break;
        }
    }
    channel->release(consumed);
}

void LocalProcess::terminate()
{
    // Emptying m_channel makes send() and deliver() drop data at once. A second terminate() finds
    // it empty and signals through m_monitor.
    auto channel = std::exchange(m_channel, nullptr);
    m_childfd = -1;
    // Signals go through the channel, which knows whether the child was collected: a bare process id
    // may already belong to another program.
    const auto target = channel ? channel : m_monitor;
    if (m_shellPid != 0 && target) {
        if (channel) {
            channel->discardOutput();
        }
        target->signalChild(SIGTERM);
        // The callback holds the channel itself and not this object, so the SIGHUP and the closing
        // still happen if the process is destroyed or starts another child meanwhile.
        m_scheduler->scheduleAfter(m_terminateGrace, [target] {
            if (!target->hasExited()) {
                target->signalChild(SIGHUP);
            }
            target->closeMaster();
        });
    } else if (channel) {
        channel->closeMaster();
    }
    m_running = false;
}

void LocalProcess::setHostLogging(std::optional<std::string> directory)
{
    // The diagnostics are shared with the channel, whose I/O runs on another thread, so the string
    // is replaced under the lock.
    std::lock_guard guard(m_diag->loggingLock);
    m_diag->loggingDir = std::move(directory);
}

bool LocalProcess::setWindowSize(const winsize &size)
{
    // Without an open terminal m_childfd is -1 and the result is false without a system call.
    return m_childfd >= 0 && PseudoTerminalHelpers::setWinSize(m_childfd, size) == 0;
}

void LocalProcess::setDebugIO(bool on)
{
    m_diag->debugIO = on;
}

bool LocalProcess::debugIO() const
{
    return m_diag->debugIO;
}

// The diagnostics are made once per LocalProcess and handed to each channel, so a new start does
// not reset them here.
int64_t LocalProcess::total() const
{
    return m_diag->total;
}

int64_t LocalProcess::totalRead() const
{
    return m_diag->totalRead;
}

std::optional<std::string> LocalProcess::launcherNextToProgram(std::optional<std::string> folder)
{
    if (!folder) {
        char self[4096];
        // readlink adds no terminating zero, so the string below is built from the returned
        // length.
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) {
            return std::nullopt;
        }
        std::string path(self, static_cast<size_t>(n));
        // "/opt/app/bin/term" has its last slash at index 12, which leaves "/opt/app/bin".
        folder = path.substr(0, path.find_last_of('/'));
    }
    std::string launcher = *folder + "/bramblet-pty-launcher";
    struct stat info {};
    // The file type is tested too, because a directory with search permission would pass the X_OK
    // test.
    if (::stat(launcher.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || ::access(launcher.c_str(), X_OK) != 0) {
        return std::nullopt;
    }
    return launcher;
}

} // namespace Gossamvex
