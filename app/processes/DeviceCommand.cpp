#include "processes/DeviceCommand.h"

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

// The whole life of one run, on its own thread: start, collect, time out, deliver, reap.
void execute(Request request)
{
    // A reader that went away must show up as EPIPE on our write, not kill the application. The
    // mask is this thread's own and the child starts with an empty one.
    sigset_t blockPipe;
    sigemptyset(&blockPipe);
    sigaddset(&blockPipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &blockPipe, nullptr);

    Fd outRead, outWrite, errRead, errWrite, inRead, inWrite;
    if (!makePipe(outRead, outWrite) || !makePipe(errRead, errWrite) || (request.input && !makePipe(inRead, inWrite))) {
        const int error = errno;
        request.completion(Result{-1, {}, startFailure(request.executable, error), false});
        return;
    }

    const std::string path = request.executable.toStdString();
    std::vector<std::string> argStorage;
    argStorage.push_back(path);
    for (const QString &argument : std::as_const(request.arguments)) {
        argStorage.push_back(argument.toStdString());
    }
    std::vector<char *> argv;
    for (std::string &argument : argStorage) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    std::vector<std::string> envStorage;
    std::vector<char *> envp;
    char **envPointer = environ;
    if (request.environment) {
        for (auto it = request.environment->cbegin(); it != request.environment->cend(); ++it) {
            envStorage.push_back((it.key() + u'=' + it.value()).toStdString());
        }
        for (std::string &entry : envStorage) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        envPointer = envp.data();
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (request.input) {
        posix_spawn_file_actions_adddup2(&actions, inRead.get(), STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite.get(), STDERR_FILENO);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so a time-out reaches everything the program started.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM}) {
        sigaddset(&defaults, signal);
    }
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int spawnError = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), envPointer);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    outWrite.reset();
    errWrite.reset();
    inRead.reset();
    if (spawnError != 0) {
        request.completion(Result{-1, {}, startFailure(request.executable, spawnError), false});
        return;
    }

    const Clock::time_point started = Clock::now();
    const Clock::time_point termAt = started + seconds(request.timeoutSeconds);
    const Clock::time_point killAt = termAt + seconds(request.timing.killAfterSeconds);
    const Clock::time_point giveUpAt = termAt + seconds(request.timing.giveUpAfterSeconds);
    std::optional<Clock::time_point> drainUntil;

    Fd pidfd(openPidfd(pid));
    for (const Fd *fd : {&outRead, &errRead}) {
        ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) | O_NONBLOCK);
    }
    QByteArray outputData;
    QByteArray errorData;
    bool timedOut = false;
    bool termSent = false;
    bool killSent = false;
    bool exited = false;
    bool lostChild = false; // reaped by someone else: its id may be reused, so no more signals
    std::int32_t status = -1;
    qsizetype inputOffset = 0;

    if (inWrite.valid()) {
        ::fcntl(inWrite.get(), F_SETFL, ::fcntl(inWrite.get(), F_GETFL) | O_NONBLOCK);
        if (request.input->isEmpty()) {
            inWrite.reset();
        }
    }

    // Looks at the program's end without reaping it: while it is an unreaped zombie its process
    // id (and so its group id) cannot be reused, which keeps signalling the group safe.
    const auto checkExit = [&] {
        siginfo_t info;
        std::memset(&info, 0, sizeof info);
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno == ECHILD) {
                // Someone else reaped it; its status is lost.
                exited = true;
                lostChild = true;
                drainUntil = Clock::now() + seconds(request.timing.drainAfterExitSeconds);
            }
            return;
        }
        if (info.si_pid != pid) {
            return;
        }
        exited = true;
        status = info.si_status;
        drainUntil = Clock::now() + seconds(request.timing.drainAfterExitSeconds);
    };

    const auto readInto = [](Fd &fd, QByteArray &data) {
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
    };

    for (;;) {
        const Clock::time_point now = Clock::now();
        if (exited && !outRead.valid() && !errRead.valid()) {
            break;
        }
        if (drainUntil && now >= *drainUntil) {
            break;
        }
        if (now >= giveUpAt) {
            break;
        }
        if (!termSent && now >= termAt) {
            termSent = true;
            timedOut = true;
            if (!lostChild) {
                ::kill(-pid, SIGTERM);
                // A member stopped by job control would otherwise never see the SIGTERM.
                ::kill(-pid, SIGCONT);
            }
        }
        if (termSent && !killSent && now >= killAt) {
            killSent = true;
            // The whole group: a child that already ended may have left others behind.
            if (!lostChild) {
                ::kill(-pid, SIGKILL);
            }
        }

        Clock::time_point next = giveUpAt;
        if (!termSent) {
            next = std::min(next, termAt);
        } else if (!killSent) {
            next = std::min(next, killAt);
        }
        if (drainUntil) {
            next = std::min(next, *drainUntil);
        }
        if (!exited && !pidfd.valid()) {
            next = std::min(next, now + std::chrono::milliseconds(20));
        }

        pollfd fds[4];
        nfds_t count = 0;
        int outIndex = -1, errIndex = -1, inIndex = -1, pidIndex = -1;
        if (outRead.valid()) {
            outIndex = static_cast<int>(count);
            fds[count++] = pollfd{outRead.get(), POLLIN, 0};
        }
        if (errRead.valid()) {
            errIndex = static_cast<int>(count);
            fds[count++] = pollfd{errRead.get(), POLLIN, 0};
        }
        if (inWrite.valid()) {
            inIndex = static_cast<int>(count);
            fds[count++] = pollfd{inWrite.get(), POLLOUT, 0};
        }
        if (!exited && pidfd.valid()) {
            pidIndex = static_cast<int>(count);
            fds[count++] = pollfd{pidfd.get(), POLLIN, 0};
        }
        const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
        const int ready = ::poll(fds, count, static_cast<int>(std::clamp<long long>(waitMs, 0, 60000)));
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready > 0) {
            if (outIndex >= 0 && fds[outIndex].revents != 0) {
                readInto(outRead, outputData);
            }
            if (errIndex >= 0 && fds[errIndex].revents != 0) {
                readInto(errRead, errorData);
            }
            if (inIndex >= 0 && fds[inIndex].revents != 0) {
                if ((fds[inIndex].revents & (POLLERR | POLLHUP)) != 0) {
                    inWrite.reset();
                } else {
                    const QByteArray &input = *request.input;
                    const ssize_t written = ::write(inWrite.get(), input.constData() + inputOffset,
                                                    static_cast<size_t>(input.size() - inputOffset));
                    if (written > 0) {
                        inputOffset += written;
                        if (inputOffset >= input.size()) {
                            inWrite.reset();
                        }
                    } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
                        inWrite.reset(); // the program stopped reading; that is its business
                    }
                }
            }
        }
        if (!exited && (pidIndex < 0 || (ready > 0 && fds[pidIndex].revents != 0))) {
            checkExit();
        }
    }

    outRead.reset();
    errRead.reset();
    inWrite.reset();
    if (!exited) {
        checkExit();
    }
    Result result{exited ? status : -1, outputData, decodeUtf8(errorData), timedOut};
    if (exited) {
        if (!lostChild) {
            ::waitpid(pid, nullptr, WNOHANG);
        }
        request.completion(std::move(result));
        return;
    }
    // Deliver first, then keep reaping so no zombie is left behind.
    request.completion(std::move(result));
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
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
