#include "job_runner/JobChildProcess.h"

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
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bramblet {

namespace {

JobChildStarter *g_starter = nullptr;

// Owned C strings for posix_spawn: the list ends with a null entry.
class CStrings {
public:
    void add(const QString &text) { m_storage.push_back(text.toLocal8Bit()); }
    char **list()
    {
        m_pointers.clear();
        for (QByteArray &entry : m_storage)
            m_pointers.push_back(entry.data());
        m_pointers.push_back(nullptr);
        return m_pointers.data();
    }

private:
    std::vector<QByteArray> m_storage;
    std::vector<char *> m_pointers;
};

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

JobChildStarter &JobChildStarter::current()
{
    static DirectJobChildStarter direct;
    return g_starter ? *g_starter : direct;
}

void JobChildStarter::setCurrent(JobChildStarter *starter)
{
    g_starter = starter;
}

pid_t DirectJobChildStarter::start(const JobChildSpec &spec)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    const QByteArray input = QFile::encodeName(spec.inputPath);
    const QByteArray output = QFile::encodeName(spec.outputPath);
    const QByteArray error = QFile::encodeName(spec.errorPath);
    const QByteArray folder = QFile::encodeName(spec.workingDirectory);
    posix_spawn_file_actions_addopen(&actions, 0, input.constData(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (spec.errorPath == spec.outputPath)
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, error.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    sigset_t defaults;
    sigfillset(&defaults);
    sigset_t empty;
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &empty);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    CStrings argv;
    argv.add(spec.program);
    for (const QString &argument : spec.arguments)
        argv.add(argument);
    CStrings envp;
    for (auto it = spec.environment.begin(); it != spec.environment.end(); ++it)
        envp.add(it.key() + u'=' + it.value());
    const QByteArray program = QFile::encodeName(spec.program);
    pid_t pid = -1;
    const int result = ::posix_spawn(&pid, program.constData(), &actions, &attributes, argv.list(), envp.list());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result != 0)
        throw JobSpawnError(result);
    return pid;
}

void DirectJobChildStarter::killTree(pid_t pid)
{
    if (pid > 1)
        ::kill(-pid, SIGKILL);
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
            if (reap != Reap::running)
                co_return exit;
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
    QObject::connect(&limit, &QTimer::timeout, &limit, [&exit, pid] {
        JobChildStarter::current().killTree(pid);
        exit.timedOut = true;
    });
    limit.start();
    for (;;) {
        const Reap reap = tryReap(pid, exit.exitCode);
        if (reap != Reap::running)
            break;
        co_await qCoro(notifier.get(), &QSocketNotifier::activated);
    }
    limit.stop();
    notifier.reset();
    ::close(pidfd);
    co_return exit;
}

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
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

void createPrivateFolder(const QString &path)
{
    jobfiles::createPrivateDirectory(path);
    ::chmod(QFile::encodeName(path).constData(), 0700);
}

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
