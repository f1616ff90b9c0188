/*
 * Starts virtual devices without a window, follows the emulator processes and turns a failed start
 * into a sentence to show. launchEmulator picks arguments from the AVD's files, opens a log,
 * spawns the process and stores an EmulatorLaunch under the AVD name. A detached thread waits for
 * the process and writes its end into that same record, which isEmulatorLaunching and
 * emulatorLaunchFailure read later. The mutex covers the table only; the record's atomics carry
 * the state between threads.
 */
#include "devices/AndroidDevices.h"
#include "devices/DeviceText.h"
#include "devices/EmulatorLaunchNotices.h"

#include <QDateTime>
#include <QFile>
#include <QStandardPaths>

#include <qcoro/qcorotimer.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. spawnEmulator passes it on so that the emulator
// inherits the environment.
extern char **environ;

namespace bramblet::AndroidDevices {

namespace {

// One emulator the program started. Its waiter thread reaps it and records how it ended.
struct EmulatorLaunch {
    // Set, like logPath, before the waiter thread starts and only read afterwards, so neither
    // needs to be atomic.
    pid_t pid = 0;
    // Empty when no log could be opened; the failure message then falls back to the exit status.
    QString logPath;
    // Turns false only after exitStatus is stored, so whoever reads false here can rely on the
    // status.
    std::atomic<bool> running{true};
    // The exit code, 128 plus the signal number for a killed process, or -1 when waiting failed.
    std::atomic<int> exitStatus{0};
};

std::mutex &launchesLock()
{
    static std::mutex lock;
    return lock;
}

// Entries are never erased; a new launch of the same AVD replaces the old one. The shared pointer
// keeps a replaced record alive for its waiter thread.
std::map<QString, std::shared_ptr<EmulatorLaunch>> &launches()
{
    static std::map<QString, std::shared_ptr<EmulatorLaunch>> table;
    return table;
}

std::function<void(const QString &)> &launchRecorder()
{
    static std::function<void(const QString &)> recorder;
    return recorder;
}

// Opens the log for writing without following a link planted at its name; -1 when it cannot.
int openLogFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // O_TRUNC drops the previous launch's text, so a failure is explained from the latest log
    // only. O_CLOEXEC keeps this descriptor out of child processes; the copies that adddup2 makes
    // for the emulator don't carry the flag.
    int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat info {};
    // Checks the opened descriptor and not the name, so the answer holds for the very file that
    // will be written.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Starts the emulator in a session of its own, so it is in none of the groups a quit ends and
// keeps running when the terminal or the program goes. Returns the pid or the errno.
std::pair<pid_t, int> spawnEmulator(const QString &executable, const QStringList &arguments, int logFd)
{
    const QByteArray program = QFile::encodeName(executable);
    // argv only borrows these bytes: storage must stay alive and unchanged until posix_spawn
    // returns.
    std::vector<QByteArray> storage;
    storage.push_back(program);
    for (const QString &argument : arguments)
        storage.push_back(argument.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &bytes : storage)
        argv.push_back(bytes.data());
    // The argument array has to end with a null pointer.
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (logFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, logFd, 1);
        posix_spawn_file_actions_adddup2(&actions, logFd, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Ignored signals and the blocked mask survive an exec. Both are reset so that the emulator
    // doesn't inherit this program's signal setup.
    sigset_t defaults;
    sigfillset(&defaults);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // The two signal sets above take effect only with their flags given here.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, program.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number itself, and pid has no meaning after a failure, so 0 is
    // returned in its place.
    return {error == 0 ? pid : 0, error};
}

// Without a wait, an ended emulator would stay a zombie while this program runs. The lambda holds
// its own reference, so the record outlives its table entry.
void reapInBackground(const std::shared_ptr<EmulatorLaunch> &launch)
{
    std::thread([launch] {
        int status = 0;
        pid_t waited = 0;
        do {
            waited = ::waitpid(launch->pid, &status, 0);
        } while (waited < 0 && errno == EINTR);
        // A process killed by signal 9 is recorded as 128 + 9 = 137.
        if (waited == launch->pid)
            launch->exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        else
            launch->exitStatus = -1;
        // Must come last, since readers take false as the sign that exitStatus is final.
        launch->running = false;
    }).detach();
}

} // namespace

QString avdFolder(const QString &avdName)
{
    const QString home = avdHome();
    QFile ini(home + u'/' + avdName + QStringLiteral(".ini"));
    if (ini.open(QIODevice::ReadOnly)) {
        for (const QString &line : devicetext::lines(QString::fromUtf8(ini.readAll()))) {
            if (line.startsWith(u"path="))
                return line.mid(5);
        }
    }
    return home + u'/' + avdName + QStringLiteral(".avd");
}

std::optional<QString> gpuMode(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QString &line : devicetext::lines(QString::fromUtf8(file.readAll()))) {
        const qsizetype equals = line.indexOf(u'=');
        // Skips lines with no equals sign, nothing before it or nothing after it, so an empty
        // hw.gpu.mode= counts as not configured.
        if (equals <= 0 || equals == line.size() - 1)
            continue;
        if (devicetext::trimmed(line.left(equals)) == u"hw.gpu.mode")
            return devicetext::trimmed(line.mid(equals + 1));
    }
    return std::nullopt;
}

QStringList emulatorArguments(const QString &avdName, const std::optional<QString> &configuredGpu,
                              const std::optional<QString> &snapshotGpu)
{
    QStringList arguments{QStringLiteral("-avd"), avdName, QStringLiteral("-no-window"),
                          QStringLiteral("-no-boot-anim")};
    // Any other configured mode stays in force, and neither -gpu nor the snapshot option is added.
    if (configuredGpu && *configuredGpu != u"auto" && *configuredGpu != u"host")
        return arguments;
    arguments << QStringLiteral("-gpu") << QStringLiteral("auto-no-window");
    // With configured "auto" and a snapshot mode of "host", the snapshot may load; with another
    // recorded mode it is skipped. No recorded mode adds nothing.
    if (snapshotGpu && *snapshotGpu != u"host")
        arguments << QStringLiteral("-no-snapshot-load");
    return arguments;
}

// Prefers the last FATAL line, then the first ERROR line, then the last three non-empty lines
// joined by spaces. Text up to the first bar is cut, so "FATAL | No disk" yields "No disk". None
// when the log has only blank lines.
std::optional<QString> launchFailureDetail(const QString &logText)
{
    QStringList lines;
    for (const QString &line : devicetext::lines(logText))
        lines << devicetext::trimmed(line);
    const auto reasonOf = [](const QString &line) {
        const qsizetype bar = line.indexOf(u'|');
        return bar < 0 ? line : devicetext::trimmed(line.mid(bar + 1));
    };
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (it->startsWith(u"FATAL"))
            return reasonOf(*it);
    }
    for (const QString &line : std::as_const(lines)) {
        if (line.startsWith(u"ERROR"))
            return reasonOf(line);
    }
    QStringList kept;
    for (const QString &line : std::as_const(lines)) {
        if (!line.isEmpty())
            kept << line;
    }
    if (kept.isEmpty())
        return std::nullopt;
    // With two lines kept, 2 - 3 is negative and the maximum makes it 0, so both are used.
    QStringList last = kept.mid(std::max<qsizetype>(0, kept.size() - 3));
    for (QString &line : last) {
        if (line.contains(u'|'))
            line = reasonOf(line);
    }
    return last.join(u' ');
}

std::optional<QString> emulatorLogFolder()
{
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return std::nullopt;
    const QString folder = runtime + QStringLiteral("/bramblet-emulators");
    const QByteArray native = QFile::encodeName(folder);
    // EEXIST is the normal case after the first launch; the checks below then decide whether the
    // existing folder is acceptable.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    struct stat info {};
    // lstat: a link planted at the folder's name is refused, not followed.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return std::nullopt;
    // 0077 covers the group and other permission bits: 0755 leaves 0055, so the mode is tightened
    // to 0700, and a refused chmod gives up the folder.
    if ((info.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return std::nullopt;
    return folder;
}

QString emulatorLogPath(const QString &folder, const QString &avdName)
{
    return folder + QStringLiteral("/bramblet-emulator-") + avdName + QStringLiteral(".log");
}

void setLaunchRecorder(std::function<void(const QString &)> recorder)
{
    launchRecorder() = std::move(recorder);
}

QCoro::Task<std::optional<QString>> launchEmulator(QString avdName)
{
    const std::optional<QString> emulator = emulatorPath();
    if (!emulator)
        co_return QStringLiteral("The Android emulator isn't installed.");
    // The name becomes part of the .ini, AVD and log paths, where a slash would lead into another
    // folder.
    if (avdName.isEmpty() || avdName.contains(u'/'))
        co_return QStringLiteral("Not an AVD name.");
    const QString folder = avdFolder(avdName);
    const QStringList arguments =
        emulatorArguments(avdName, gpuMode(folder + QStringLiteral("/config.ini")),
                          gpuMode(folder + QStringLiteral("/snapshots/default_boot/hardware.ini")));
    QString logPath;
    int logFd = -1;
    // The log is optional: without a folder or file the launch goes on and the emulator's output
    // is discarded.
    if (const auto logFolder = emulatorLogFolder()) {
        logPath = emulatorLogPath(*logFolder, avdName);
        logFd = openLogFile(logPath);
        if (logFd < 0)
            logPath.clear();
    }
    const auto [pid, error] = spawnEmulator(*emulator, arguments, logFd);
    // The emulator has its own copies by now, so this one is closed whether or not the spawn
    // worked.
    if (logFd >= 0)
        ::close(logFd);
    if (error != 0)
        co_return QString::fromLocal8Bit(std::strerror(error));
    auto launch = std::make_shared<EmulatorLaunch>();
    launch->pid = pid;
    launch->logPath = logPath;
    reapInBackground(launch);
    {
        // Stored before the notice, so a listener already finds the launch. The lock ends with
        // this block because a listener that asks isEmulatorLaunching would otherwise block on the
        // same mutex.
        const std::lock_guard guard(launchesLock());
        launches()[avdName] = launch;
    }
    Q_EMIT EmulatorLaunchNotices::shared().launched(avdName);
    // Gives a bad start 1.5 seconds to exit. An emulator still running then, or ended with status
    // 0, counts as started; a later failure shows up through emulatorLaunchFailure.
    co_await QCoro::sleepFor(std::chrono::milliseconds(1500));
    if (auto failure = emulatorLaunchFailure(avdName))
        co_return failure;
    if (launchRecorder())
        launchRecorder()(avdName);
    co_return std::nullopt;
}

bool isEmulatorLaunching(const QString &avdName)
{
    const std::lock_guard guard(launchesLock());
    const auto found = launches().find(avdName);
    return found != launches().end() && found->second->running;
}

std::optional<QString> emulatorLaunchFailure(const QString &avdName)
{
    std::shared_ptr<EmulatorLaunch> launch;
    {
        const std::lock_guard guard(launchesLock());
        const auto found = launches().find(avdName);
        if (found == launches().end())
            return std::nullopt;
        // Copying the pointer lets the log be read without holding the lock.
        launch = found->second;
    }
    if (launch->running || launch->exitStatus == 0)
        return std::nullopt;
    QString log;
    if (!launch->logPath.isEmpty()) {
        QFile file(launch->logPath);
        if (file.open(QIODevice::ReadOnly))
            log = QString::fromUtf8(file.readAll());
    }
    // An empty or unreadable log gives a detail such as "exit 1".
    const QString detail = launchFailureDetail(log).value_or(QStringLiteral("exit %1").arg(launch->exitStatus.load()));
    return QStringLiteral("The emulator couldn't start ") + avdName + QStringLiteral(": ") + detail;
}

QCoro::Task<std::optional<AndroidDevice>> waitUntilRunning(QString id, double timeLimitSeconds)
{
    const QDateTime deadline = QDateTime::currentDateTimeUtc().addMSecs(qint64(timeLimitSeconds * 1000));
    while (QDateTime::currentDateTimeUtc() < deadline) {
        const std::optional<AndroidDevice> found = co_await device(id);
        if (found && found->state == AndroidDevice::State::running)
            co_return found;
        // The id doubles as the AVD name here, so an id without a launch record never ends the
        // wait early. A device seen booting is still waited for even if a failure is recorded.
        if ((!found || found->state != AndroidDevice::State::booting) && emulatorLaunchFailure(id))
            co_return std::nullopt;
        // The deadline is tested only between polls, so the call can end somewhat later than the
        // limit.
        co_await QCoro::sleepFor(std::chrono::seconds(2));
    }
    co_return std::nullopt;
}

} // namespace bramblet::AndroidDevices
