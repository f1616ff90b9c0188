/*
 * Waits for a job's child process without blocking the event loop, and holds the file, shell and
 * environment helpers used around such a process. The wait watches a pidfd where the system offers
 * one and polls otherwise; both ways reap with the same function and pass the exit code through
 * the current starter before returning. A timeout kills the process tree but doesn't end the wait,
 * so the child is still reaped. The starter is looked up through a global pointer, with a
 * keeper-based one as the default.
 */
#include "job_runner/JobChildProcess.h"

#include "job_runner/JobProcess.h"
#include "jobs/JobFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bramblet {

namespace {

JobChildStarter *g_starter = nullptr;

int openPidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    Q_UNUSED(pid);
    errno = ENOSYS;
    return -1;
#endif
}

// Reaps the child when it has ended: its code, nothing while it runs, or a failure.
enum class Reap { running, exited, failed };
// WNOHANG makes waitpid return 0 while the child runs, and an interrupted call is repeated. A
// child ended by a signal gets the shell's convention of 128 plus the signal number, so SIGKILL
// (9) gives 137. On failure the code is left untouched.
Reap tryReap(pid_t pid, std::optional<int> &code)
{
    int status = 0;
    for (;;) {
        const pid_t result = ::waitpid(pid, &status, WNOHANG);
        if (result == pid) {
            code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
            return Reap::exited;
        }
        if (result == 0)
            return Reap::running;
        if (errno != EINTR)
            return Reap::failed;
    }
}

} // namespace

JobSpawnError::JobSpawnError(int errorNumber)
    : Error(QString::fromLocal8Bit(std::strerror(errorNumber)))
    , m_errorNumber(errorNumber)
{}

// The default is built on the first call and lives until the program ends, so the returned
// reference to it stays valid.
JobChildStarter &JobChildStarter::current()
{
    static JobKeeperChildStarter keeper;
    return g_starter ? *g_starter : keeper;
}

QCoro::Task<JobChildExit> waitForJobChild(pid_t pid, std::chrono::milliseconds timeout)
{
    JobChildExit exit;
    const int pidfd = openPidfd(pid);
    if (pidfd < 0) {
        // Without a pidfd (an old kernel) the end is looked for every 50 ms.
        QTimer poll;
        poll.setInterval(50);
        const auto started = std::chrono::steady_clock::now();
        for (;;) {
            const Reap reap = tryReap(pid, exit.exitCode);
            if (reap != Reap::running) {
                exit.exitCode = JobChildStarter::current().finished(pid, exit.exitCode);
                co_return exit;
            }
            // The timedOut flag also makes sure the tree is killed only once, while the polling
            // goes on until the child can be reaped.
            if (!exit.timedOut && std::chrono::steady_clock::now() - started > timeout) {
                JobChildStarter::current().killTree(pid);
                exit.timedOut = true;
            }
            poll.start();
            co_await qCoro(&poll, &QTimer::timeout);
        }
    }
    auto notifier = std::make_unique<QSocketNotifier>(pidfd, QSocketNotifier::Read);
    QTimer limit;
    limit.setSingleShot(true);
    limit.setInterval(timeout);
    // The lambda may refer to exit because both it and the timer live in the coroutine's frame,
    // and the timer is stopped before the function returns.
    QObject::connect(&limit, &QTimer::timeout, &limit, [&exit, pid] {
        JobChildStarter::current().killTree(pid);
        exit.timedOut = true;
    });
    limit.start();
    for (;;) {
        // Reaping is tried before each wait, so a child that ended early is noticed at once, and a
        // wake-up without an end simply waits again.
        const Reap reap = tryReap(pid, exit.exitCode);
        if (reap != Reap::running)
            break;
        co_await qCoro(notifier.get(), &QSocketNotifier::activated);
    }
    limit.stop();
    // The notifier goes before its descriptor is closed, as it would otherwise watch a number the
    // system may hand out again.
    notifier.reset();
    ::close(pidfd);
    exit.exitCode = JobChildStarter::current().finished(pid, exit.exitCode);
    co_return exit;
}

// Opened for writing as well because a file over the limit is cut on disk, not just in the
// returned text.
QString readCappedFile(const QString &path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return QString();
    if (file.size() > limit)
        file.resize(limit);
    const QByteArray bytes = file.read(limit);
    return QString::fromUtf8(bytes);
}

FileHead readFileHead(const QString &path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // One byte beyond the limit is read to learn whether more follows: with a limit of 100,
    // getting 101 bytes means the text was cut.
    const QByteArray bytes = file.read(limit + 1);
    return {QString::fromUtf8(bytes.left(limit)), bytes.size() > limit};
}

qint64 jobFileSize(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

void removeQuietly(const QString &path)
{
    const QFileInfo info(path);
    // isDir follows symbolic links, so the second test is needed: a link to a folder is removed
    // itself and the folder's contents stay.
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// The mode is set again afterwards, so a folder that already existed with wider permissions also
// ends up open to its owner only.
void createPrivateFolder(const QString &path)
{
    jobfiles::createPrivateDirectory(path);
    ::chmod(QFile::encodeName(path).constData(), 0700);
}

// SHELL counts only when it is an absolute path; next comes the user's passwd entry, then /bin/sh.
// getpwuid_r can return 0 without finding an entry, hence the separate test of found.
QString loginShellPath(const QMap<QString, QString> &environment)
{
    const QString shell = environment.value(QStringLiteral("SHELL"));
    if (shell.startsWith(u'/'))
        return shell;
    struct passwd entry;
    struct passwd *found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_shell &&
        *found->pw_shell)
        return QString::fromLocal8Bit(found->pw_shell);
    return QStringLiteral("/bin/sh");
}

QMap<QString, QString> processEnvironment()
{
    QMap<QString, QString> map;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &key : environment.keys())
        map.insert(key, environment.value(key));
    return map;
}

} // namespace bramblet
