/*
 * Starts a small shell that polls until a process is gone and then becomes the reopen command.
 * start() builds the script, spawns the shell and leaves a detached thread to collect its exit
 * status. The other instance methods work on one mutex-guarded record shared with that thread, so
 * the record outlives the object if need be. Before a successful start(), abandon() does nothing
 * and waitForFinished() answers none.
 */
#include "agents/ApplicationRelauncher.h"

#include "model/Log.h"
#include "processes/ProcessGroups.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace bramblet {

struct ApplicationRelauncher::State {
    std::mutex lock;
    std::condition_variable finished;
    // 0 until a start succeeds. It is kept after the shell ends, so running must be checked before
    // signalling it.
    pid_t pid = 0;
    bool running = false;
    std::optional<int> status;
};

ApplicationRelauncher::ApplicationRelauncher(Options options)
    : m_options(std::move(options))
    , m_state(std::make_shared<State>())
{}

ApplicationRelauncher::ApplicationRelauncher()
    : ApplicationRelauncher(Options())
{}

// Leaves the shell alone, since it has to outlive the application.
ApplicationRelauncher::~ApplicationRelauncher() = default;

// `kill -0` sends no signal and only tests that the pid exists. With 300 polls of 200 ms the
// script sleeps "0.200" up to 300 times and exits 1 on the next check. `exec` keeps the shell's
// pid and group for the reopened program.
QString ApplicationRelauncher::script(qint64 applicationPid, int polls, std::chrono::milliseconds pollInterval)
{
    const QString seconds = QString::number(double(pollInterval.count()) / 1000.0, 'f', 3);
    return QStringLiteral("i=0; while kill -0 %1 2>/dev/null; do i=$((i+1)); "
                          "if [ \"$i\" -gt %2 ]; then exit 1; fi; sleep %3; done; exec \"$0\" \"$@\"")
        .arg(applicationPid)
        .arg(polls)
        .arg(seconds);
}

bool ApplicationRelauncher::start()
{
    const qint64 pid = m_options.applicationPid > 0 ? m_options.applicationPid : qint64(::getpid());
    QStringList reopen = m_options.reopenCommand;
    if (reopen.isEmpty())
        reopen << QCoreApplication::applicationFilePath();
    // The defaults give 60000 / 200 = 300 polls. The inner minimum prevents a division by zero,
    // the outer one keeps at least one poll.
    const int polls =
        int(std::max<qint64>(1, m_options.waitLimit.count() / std::max<qint64>(1, m_options.pollInterval.count())));

    std::vector<QByteArray> storage{QByteArrayLiteral("/bin/sh"), QByteArrayLiteral("-c"),
                                    script(pid, polls, m_options.pollInterval).toUtf8()};
    // The first part becomes `$0` and the rest `$@` in the script, so paths with spaces need no
    // quoting.
    for (const QString &part : reopen)
        storage.push_back(QFile::encodeName(part));
    std::vector<char *> argv;
    for (QByteArray &part : storage)
        argv.push_back(part.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own: not ended with the application, and ended as a whole when abandoned.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // 0 makes the child's pid its group id, which is why abandon() can signal the group by pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t child = 0;
    const int error = posix_spawn(&child, "/bin/sh", nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        log(u"MemoryLog",
            QStringLiteral("Could not start the relaunch: ") + QString::fromLocal8Bit(std::strerror(error)));
        return false;
    }
    {
        // Recorded before the thread starts, so a shell that ends at once cannot have its result
        // overwritten here.
        std::lock_guard guard(m_state->lock);
        m_state->pid = child;
        m_state->running = true;
        m_state->status.reset();
    }
    // Reaps the shell when it ends while the application still runs (a refused or late quit).
    std::thread([state = m_state, child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
        std::lock_guard guard(state->lock);
        state->running = false;
        // A shell ended by SIGTERM (15) reports 143.
        state->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        state->finished.notify_all();
    }).detach();
    return true;
}

void ApplicationRelauncher::abandon()
{
    std::lock_guard guard(m_state->lock);
    if (m_state->running && m_state->pid > 0)
        ProcessGroups::machine()->signalGroup(std::int32_t(m_state->pid), SIGTERM);
}

qint64 ApplicationRelauncher::shellPid() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->pid;
}

bool ApplicationRelauncher::isRunning() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->running;
}

std::optional<int> ApplicationRelauncher::waitForFinished(std::chrono::milliseconds timeout) const
{
    std::unique_lock guard(m_state->lock);
    if (m_state->pid == 0)
        return std::nullopt;
    m_state->finished.wait_for(guard, timeout, [this] { return !m_state->running; });
    return m_state->running ? std::nullopt : m_state->status;
}

} // namespace bramblet
