#include "processes/DeviceCommand.h"

#include "processes/ProcessGroups.h"

#include <QFuture>
#include <QPromise>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace bramblet::DeviceCommand {

namespace {

using Clock = std::chrono::steady_clock;

QString decodeUtf8(const QByteArray &bytes)
{
    // QString::fromUtf8 replaces invalid sequences with U+FFFD.
    return QString::fromUtf8(bytes);
}

// A descriptor that closes itself.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd)
        : m_fd(fd)
    {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    Fd(Fd &&other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {}
    Fd &operator=(Fd &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// A pipe whose ends are never 0, 1 or 2, so dup2 onto the standard descriptors in the child
// always makes a fresh descriptor without close-on-exec.
bool makePipe(Fd &readEnd, Fd &writeEnd)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    for (int &fd : fds) {
        if (fd <= 2) {
            const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
            ::close(fd);
            fd = moved;
        }
    }
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    return readEnd.valid() && writeEnd.valid();
}

int openPidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

QString startFailure(const QString &executable, int error)
{
    return QStringLiteral("Could not start %1: %2").arg(executable, QString::fromLocal8Bit(std::strerror(error)));
}

struct Request {
    QString executable;
    QStringList arguments;
    std::optional<QByteArray> input;
    double timeoutSeconds = 0;
    std::optional<Environment> environment;
    Completion completion;
    Timing timing;
};

Clock::duration seconds(double value)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(0.0, value)));
}

// A reader that went away must show up as EPIPE on our write, not kill the application. The mask is
// the calling thread's own and the child starts with an empty one.
void blockSigpipeOnThisThread()
{
    sigset_t blockPipe;
    sigemptyset(&blockPipe);
    sigaddset(&blockPipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &blockPipe, nullptr);
}

// The program's argument and environment vectors for posix_spawn, with the strings they point
// into. Pinned in place, since the vectors point into its own strings.
class SpawnVectors {
public:
    explicit SpawnVectors(const Request &request)
    {
        m_arguments.push_back(request.executable.toStdString());
        for (const QString &argument : std::as_const(request.arguments)) {
            m_arguments.push_back(argument.toStdString());
        }
        m_argv = pointersInto(m_arguments);
        if (request.environment) {
            for (auto it = request.environment->cbegin(); it != request.environment->cend(); ++it) {
                m_environment.push_back((it.key() + u'=' + it.value()).toStdString());
            }
            m_envp = pointersInto(m_environment);
        }
    }
    SpawnVectors(const SpawnVectors &) = delete;
    SpawnVectors &operator=(const SpawnVectors &) = delete;

    const char *path() const { return m_arguments.front().c_str(); }
    char *const *argv() { return m_argv.data(); }
    // The given environment, or ours when the request keeps it.
    char *const *envp() { return m_envp.empty() ? environ : m_envp.data(); }

private:
    static std::vector<char *> pointersInto(std::vector<std::string> &strings)
    {
        std::vector<char *> pointers;
        for (std::string &text : strings) {
            pointers.push_back(text.data());
        }
        pointers.push_back(nullptr);
        return pointers;
    }

    std::vector<std::string> m_arguments;
    std::vector<std::string> m_environment;
    std::vector<char *> m_argv;
    std::vector<char *> m_envp;
};

// The pipes of one run. The child's ends are closed as soon as it has started.
struct Pipes {
    Fd outRead, outWrite, errRead, errWrite, inRead, inWrite;

    bool open(bool withInput)
    {
        return makePipe(outRead, outWrite) && makePipe(errRead, errWrite) && (!withInput || makePipe(inRead, inWrite));
    }
    void closeChildEnds()
    {
        outWrite.reset();
        errWrite.reset();
        inRead.reset();
    }
};

// Standard input from our pipe or the null device; output and errors into our pipes.
class SpawnFileActions {
public:
    SpawnFileActions(const Pipes &pipes, bool withInput)
    {
        posix_spawn_file_actions_init(&m_actions);
        if (withInput) {
            posix_spawn_file_actions_adddup2(&m_actions, pipes.inRead.get(), STDIN_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        }
        posix_spawn_file_actions_adddup2(&m_actions, pipes.outWrite.get(), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&m_actions, pipes.errWrite.get(), STDERR_FILENO);
    }
    ~SpawnFileActions() { posix_spawn_file_actions_destroy(&m_actions); }
    SpawnFileActions(const SpawnFileActions &) = delete;
    SpawnFileActions &operator=(const SpawnFileActions &) = delete;

    const posix_spawn_file_actions_t *get() const { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

// A process group of its own, so a time-out reaches everything the program started; no blocked
// signals and default dispositions, whatever this thread has.
class SpawnAttributes {
public:
    SpawnAttributes()
    {
        posix_spawnattr_init(&m_attributes);
        posix_spawnattr_setpgroup(&m_attributes, 0);
        sigset_t noSignals;
        sigemptyset(&noSignals);
        posix_spawnattr_setsigmask(&m_attributes, &noSignals);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM}) {
            sigaddset(&defaults, signal);
        }
        posix_spawnattr_setsigdefault(&m_attributes, &defaults);
        posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&m_attributes); }
    SpawnAttributes(const SpawnAttributes &) = delete;
    SpawnAttributes &operator=(const SpawnAttributes &) = delete;

    const posix_spawnattr_t *get() const { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

// A started program: its id and our ends of its pipes.
struct Child {
    pid_t pid = -1;
    Fd output;
    Fd errors;
    Fd input; // invalid when the program reads the null device
};

// Starts the program; on failure answers nothing and says why in `failure`.
std::optional<Child> spawn(const Request &request, QString &failure)
{
    const bool withInput = request.input.has_value();
    Pipes pipes;
    if (!pipes.open(withInput)) {
        failure = startFailure(request.executable, errno);
        return std::nullopt;
    }
    SpawnVectors vectors(request);
    Child child;
    const int error = ::posix_spawn(&child.pid, vectors.path(), SpawnFileActions(pipes, withInput).get(),
                                    SpawnAttributes().get(), vectors.argv(), vectors.envp());
    pipes.closeChildEnds();
    if (error != 0) {
        failure = startFailure(request.executable, error);
        return std::nullopt;
    }
    child.output = std::move(pipes.outRead);
    child.errors = std::move(pipes.errRead);
    child.input = std::move(pipes.inWrite);
    return child;
}

// What the read loop learnt by the time it stopped.
struct Collected {
    QByteArray output;
    QByteArray errors;
    bool timedOut = false;
    bool exited = false;
    bool lostChild = false; // reaped by someone else: its id may be reused, so no more signals
    std::int32_t status = -1;
};

// Feeds the program its input, collects its output and errors, signals its group when the time
// is up, and stops once the program has exited and its pipes are drained, the drain time after its
// exit has passed, or the give-up time has come.
class ReadLoop {
public:
    ReadLoop(Child &child, const Request &request)
        : m_child(child)
        , m_request(request)
        , m_pidfd(openPidfd(child.pid))
    {
        const Clock::time_point started = Clock::now();
        m_termAt = started + seconds(request.timeoutSeconds);
        m_killAt = m_termAt + seconds(request.timing.killAfterSeconds);
        m_giveUpAt = m_termAt + seconds(request.timing.giveUpAfterSeconds);
        for (const Fd *fd : {&child.output, &child.errors, &child.input}) {
            if (fd->valid()) {
                ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) | O_NONBLOCK);
            }
        }
        if (child.input.valid() && request.input->isEmpty()) {
            child.input.reset();
        }
    }

    Collected run()
    {
        for (;;) {
            const Clock::time_point now = Clock::now();
            if (finished(now)) {
                break;
            }
            signalDue(now);
            if (!waitAndServe(now)) {
                break;
            }
        }
        m_child.output.reset();
        m_child.errors.reset();
        m_child.input.reset();
        if (!m_collected.exited) {
            checkExit();
        }
        return std::move(m_collected);
    }

private:
    bool finished(Clock::time_point now) const
    {
        if (m_collected.exited && !m_child.output.valid() && !m_child.errors.valid()) {
            return true;
        }
        return (m_drainUntil && now >= *m_drainUntil) || now >= m_giveUpAt;
    }

    // SIGTERM at the time-out, SIGKILL after the kill delay; never to a group whose leader someone
    // else reaped, since its id may belong to another program by now.
    void signalDue(Clock::time_point now)
    {
        if (!m_termSent && now >= m_termAt) {
            m_termSent = true;
            m_collected.timedOut = true;
            if (!m_collected.lostChild) {
                ProcessGroups::machine()->signalGroup(m_child.pid, SIGTERM);
                // A member stopped by job control would otherwise never see the SIGTERM.
                ProcessGroups::machine()->signalGroup(m_child.pid, SIGCONT);
            }
        }
        if (m_termSent && !m_killSent && now >= m_killAt) {
            m_killSent = true;
            // The whole group: a child that already ended may have left others behind.
            if (!m_collected.lostChild) {
                ProcessGroups::machine()->signalGroup(m_child.pid, SIGKILL);
            }
        }
    }

    Clock::time_point nextWake(Clock::time_point now) const
    {
        Clock::time_point next = m_giveUpAt;
        if (!m_termSent) {
            next = std::min(next, m_termAt);
        } else if (!m_killSent) {
            next = std::min(next, m_killAt);
        }
        if (m_drainUntil) {
            next = std::min(next, *m_drainUntil);
        }
        if (!m_collected.exited && !m_pidfd.valid()) {
            // Without a pidfd the exit is only seen by looking.
            next = std::min(next, now + std::chrono::milliseconds(20));
        }
        return next;
    }

    // Waits until a pipe or the program's end needs attention or the next deadline, and serves
    // what is ready; false when waiting itself failed.
    bool waitAndServe(Clock::time_point now)
    {
        pollfd fds[4];
        nfds_t count = 0;
        const auto watch = [&](const Fd &fd, short events) {
            if (!fd.valid()) {
                return -1;
            }
            fds[count] = pollfd{fd.get(), events, 0};
            return static_cast<int>(count++);
        };
        const int outIndex = watch(m_child.output, POLLIN);
        const int errIndex = watch(m_child.errors, POLLIN);
        const int inIndex = watch(m_child.input, POLLOUT);
        const int pidIndex = m_collected.exited ? -1 : watch(m_pidfd, POLLIN);

        const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(nextWake(now) - now).count();
        const int ready = ::poll(fds, count, static_cast<int>(std::clamp<long long>(waitMs, 0, 60000)));
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        const auto isReady = [&](int index) { return ready > 0 && index >= 0 && fds[index].revents != 0; };
        if (isReady(outIndex)) {
            readInto(m_child.output, m_collected.output);
        }
        if (isReady(errIndex)) {
            readInto(m_child.errors, m_collected.errors);
        }
        if (isReady(inIndex)) {
            writeInput(fds[inIndex].revents);
        }
        if (!m_collected.exited && (pidIndex < 0 || isReady(pidIndex))) {
            checkExit();
        }
        return true;
    }

    // Reads what the pipe holds now; closes it at end of file or on an error.
    static void readInto(Fd &fd, QByteArray &data)
    {
        char buffer[65536];
        for (;;) {
            const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
            if (count > 0) {
                data.append(buffer, count);
                if (static_cast<size_t>(count) < sizeof buffer) {
                    return;
                }
                continue;
            }
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0 && errno == EAGAIN) {
                return;
            }
            fd.reset(); // end of file or a read error
            return;
        }
    }

    // Writes as much of the input as the pipe takes; closes it once all is written or the program
    // stopped reading (that is its business).
    void writeInput(short revents)
    {
        if ((revents & (POLLERR | POLLHUP)) != 0) {
            m_child.input.reset();
            return;
        }
        const QByteArray &input = *m_request.input;
        const ssize_t written = ::write(m_child.input.get(), input.constData() + m_inputOffset,
                                        static_cast<size_t>(input.size() - m_inputOffset));
        if (written > 0) {
            m_inputOffset += written;
            if (m_inputOffset >= input.size()) {
                m_child.input.reset();
            }
        } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
            m_child.input.reset();
        }
    }

    // Looks at the program's end without reaping it: while it is an unreaped zombie its process
    // id (and so its group id) cannot be reused, which keeps signalling the group safe.
    void checkExit()
    {
        siginfo_t info;
        std::memset(&info, 0, sizeof info);
        if (::waitid(P_PID, static_cast<id_t>(m_child.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno == ECHILD) {
                // Someone else reaped it; its status is lost.
                m_collected.exited = true;
                m_collected.lostChild = true;
                m_drainUntil = Clock::now() + seconds(m_request.timing.drainAfterExitSeconds);
            }
            return;
        }
        if (info.si_pid != m_child.pid) {
            return;
        }
        m_collected.exited = true;
        m_collected.status = info.si_status;
        m_drainUntil = Clock::now() + seconds(m_request.timing.drainAfterExitSeconds);
    }

    Child &m_child;
    const Request &m_request;
    Fd m_pidfd;
    Clock::time_point m_termAt;
    Clock::time_point m_killAt;
    Clock::time_point m_giveUpAt;
    std::optional<Clock::time_point> m_drainUntil;
    bool m_termSent = false;
    bool m_killSent = false;
    qsizetype m_inputOffset = 0;
    Collected m_collected;
};

// Hands the result over and leaves no zombie behind: a program that ended is reaped at once; one
// still running when the loop gave up is waited for after its result was delivered.
void deliverAndReap(pid_t pid, Collected collected, const Completion &completion)
{
    Result result{collected.exited ? collected.status : -1, std::move(collected.output), decodeUtf8(collected.errors),
                  collected.timedOut};
    if (collected.exited) {
        // Reaped before the caller hears of it, so the program is gone by then.
        if (!collected.lostChild) {
            ::waitpid(pid, nullptr, WNOHANG);
        }
        completion(std::move(result));
        return;
    }
    completion(std::move(result));
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
}

// The whole life of one run, on its own thread.
void execute(Request request)
{
    blockSigpipeOnThisThread();
    QString failure;
    std::optional<Child> child = spawn(request, failure);
    if (!child) {
        request.completion(Result{-1, {}, failure, false});
        return;
    }
    Collected collected = ReadLoop(*child, request).run();
    deliverAndReap(child->pid, std::move(collected), request.completion);
}

} // namespace

QString Result::outputText() const
{
    return decodeUtf8(output);
}

QString Result::failureMessage(const QString &fallback) const
{
    if (timedOut) {
        return fallback + QStringLiteral(" (timed out)");
    }
    const QString trimmedError = error.trimmed();
    if (!trimmedError.isEmpty()) {
        return trimmedError;
    }
    const QString trimmedOutput = outputText().trimmed();
    if (!trimmedOutput.isEmpty()) {
        return trimmedOutput;
    }
    return fallback;
}

void launch(const QString &executable, const QStringList &arguments, const std::optional<QByteArray> &input,
            double timeoutSeconds, const std::optional<Environment> &environment, Completion completion,
            const Timing &timing)
{
    Request request{executable, arguments, input, timeoutSeconds, environment, std::move(completion), timing};
    // Each run waits on its own thread, so a slow program never holds up another run.
    auto shared = std::make_shared<Request>(std::move(request));
    try {
        std::thread([shared]() mutable { execute(std::move(*shared)); }).detach();
    } catch (const std::system_error &error) {
        shared->completion(Result{-1, {}, startFailure(shared->executable, error.code().value()), false});
    }
}

QCoro::Task<Result> run(QString executable, QStringList arguments, std::optional<QByteArray> input,
                        double timeoutSeconds, std::optional<Environment> environment, Timing timing)
{
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    launch(
        executable, arguments, input, timeoutSeconds, environment,
        [promise](Result result) {
            promise->addResult(std::move(result));
            promise->finish();
        },
        timing);
    co_return co_await future;
}

Result runBlocking(const QString &executable, const QStringList &arguments, const std::optional<QByteArray> &input,
                   double timeoutSeconds, const std::optional<Environment> &environment, const Timing &timing)
{
    struct Box {
        std::mutex mutex;
        std::condition_variable ready;
        std::optional<Result> result;
    };
    auto box = std::make_shared<Box>();
    launch(
        executable, arguments, input, timeoutSeconds, environment,
        [box](Result result) {
            std::lock_guard lock(box->mutex);
            box->result = std::move(result);
            box->ready.notify_all();
        },
        timing);
    std::unique_lock lock(box->mutex);
    box->ready.wait(lock, [&] { return box->result.has_value(); });
    return std::move(*box->result);
}

} // namespace bramblet::DeviceCommand
