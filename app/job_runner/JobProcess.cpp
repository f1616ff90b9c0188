/*
 * Runs a job's program under a separate keeper process that leads its own session and looks after
 * the program's process tree. JobProcess::start spawns the keeper and follows it through a pidfd;
 * poll reads its state, where a stopped keeper means the program ended and the keeper still waits.
 * The program's exit status and any survivors come from files the keeper leaves. Killing asks the
 * keeper first and falls back to SIGKILL for the group. JobKeeperChildStarter wraps the same start
 * for callers that wait for children by process id, and holds the status file of each until
 * finished collects it.
 */
#include "job_runner/JobProcess.h"

#include "processes/ProcessGroups.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace bramblet {
namespace {

const char keeperName[] = "bramblet-job-keeper";

// Debian 12's C library declares these without C linkage; the system calls are used directly.
int jobPidfdOpen(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// A signal through the pidfd fails once the process is gone, where one sent by number could reach
// another process that took the id.
int jobPidfdSignal(int pidfd, int signal)
{
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}
// The keeper gives its kill two seconds; this leaves room for a busy machine.
constexpr int jobKeeperEndMilliseconds = 6000;

// The strings of a spawn, kept alive until it returns.
class KeeperSpawnStrings {
public:
    void add(const QString &text) { m_storage.push_back(text.toStdString()); }
    void add(const std::string &text) { m_storage.push_back(text); }
    // The pointers lead into the stored strings, so this is called after the last add; a later one
    // could move the storage. The closing null pointer is the end mark that argv and envp need.
    std::vector<char *> pointers()
    {
        std::vector<char *> out;
        out.reserve(m_storage.size() + 1);
        for (std::string &s : m_storage)
            out.push_back(s.data());
        out.push_back(nullptr);
        return out;
    }

private:
    std::vector<std::string> m_storage;
};

// A pidfd becomes readable when its process ends, even before it is reaped. The result is false on
// a timeout or a failed poll, and an interrupted wait starts again with the full time.
bool waitForKeeperEnd(int pidfd, int milliseconds)
{
    pollfd entry{pidfd, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&entry, 1, milliseconds);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0;
    }
}

// Follows the shell's convention: an exit with 3 gives 3, and an end by SIGKILL, signal 9, gives
// 137.
int keeperShellStatus(const siginfo_t &info)
{
    return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
}

bool isJobKeeper(std::int32_t pid)
{
    char path[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    // readlink adds no end mark, so the length it returns is what bounds the text below.
    const ssize_t n = readlink(link.c_str(), path, sizeof path - 1);
    if (n <= 0)
        return false;
    // A keeper whose file was replaced by a rebuild reads "... (deleted)".
    const QString name = QFileInfo(QString::fromLocal8Bit(path, n)).fileName();
    // The space in the second test admits the deleted form but not another program whose name
    // merely begins the same way.
    return name == QLatin1String(keeperName) || name.startsWith(QLatin1String(keeperName) + QLatin1String(" "));
}

} // namespace

JobProcess::JobProcess(std::int32_t pid, int pidfd, QString statusFile)
    : m_pid(pid)
    , m_pidfd(pidfd)
    , m_statusFile(std::move(statusFile))
{}

// Collects the keeper if it has already ended, without waiting, and gives up the pidfd. A keeper
// that is still running is not killed here; that takes terminate or killTree.
JobProcess::~JobProcess()
{
    reap(false);
    if (m_pidfd >= 0)
        ::close(m_pidfd);
}

// On failure the result is null, and the text and error number are filled in for callers that
// passed pointers for them.
std::unique_ptr<JobProcess> JobProcess::start(const JobProcessSpec &spec, QString *error, int *errorNumber)
{
    const auto fail = [error, errorNumber](const QString &text, int number) {
        if (error)
            *error = text;
        if (errorNumber)
            *errorNumber = number;
        return std::unique_ptr<JobProcess>();
    };
    const std::optional<QString> keeper = jobKeeperPath();
    if (!keeper)
        return fail(QStringLiteral("Bramblet couldn't find %1 next to its program").arg(QLatin1String(keeperName)),
                    ENOENT);

    KeeperSpawnStrings arguments;
    arguments.add(*keeper);
    arguments.add(std::string("--status-file"));
    arguments.add(spec.statusFile);
    if (spec.hold)
        arguments.add(std::string("--hold"));
    arguments.add(std::string("--grace"));
    arguments.add(QString::number(spec.graceSeconds));
    // Ends the keeper's own options, so that a program argument such as --hold is not taken for
    // one of them.
    arguments.add(std::string("--"));
    arguments.add(spec.program);
    for (const QString &argument : spec.arguments)
        arguments.add(argument);
    KeeperSpawnStrings environment;
    for (auto it = spec.environment.cbegin(); it != spec.environment.cend(); ++it)
        environment.add(it.key() + u'=' + it.value());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The new session makes the keeper the leader of its own process group, so its process id is
    // also the group id that terminate and killTree signal. Signals the application ignores are
    // set back to their defaults for the keeper.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // The keeper's requests stay blocked until its handlers are in place (it unblocks them); the
    // program it starts gets an empty mask.
    sigset_t requests;
    sigemptyset(&requests);
    for (int sig : {SIGUSR1, SIGTERM, SIGINT, SIGHUP, SIGCHLD})
        sigaddset(&requests, sig);
    posix_spawnattr_setsigmask(&attributes, &requests);

    const std::string output = spec.outputFile.toStdString();
    const std::string errorOutput = spec.errorFile ? spec.errorFile->toStdString() : std::string();
    const std::string folder = spec.workingFolder.toStdString();
    // Output left from an earlier run is emptied, and a symbolic link at the path is refused
    // instead of followed.
    const int outputFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string input = spec.inputFile.toStdString();
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), outputFlags, 0600);
    // Without an error file, both streams share one open file and its position, so their lines
    // follow each other instead of overwriting.
    if (spec.errorFile)
        posix_spawn_file_actions_addopen(&actions, 2, errorOutput.c_str(), outputFlags, 0600);
    else
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // File actions run in the order they are added. The opens above therefore resolve relative
    // paths against the application's folder, and only the keeper starts in the job's.
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // Keeps the application's other open files and sockets out of the job.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    std::vector<char *> argv = arguments.pointers();
    std::vector<char *> envp = environment.pointers();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv.front(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns its error number instead of setting errno.
    if (spawned != 0)
        return fail(QStringLiteral("Bramblet couldn't start the process: ") + QString::fromLocal8Bit(strerror(spawned)),
                    spawned);
    const int pidfd = jobPidfdOpen(pid);
    if (pidfd < 0) {
        // Saved at once, because the calls below can overwrite errno.
        const int openError = errno;
        // A keeper that can't be followed is not left running: its group is killed, and the wait
        // removes the ended child.
        ProcessGroups::machine()->signalGroup(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return fail(QStringLiteral("Bramblet couldn't follow the process: ") +
                        QString::fromLocal8Bit(strerror(openError)),
                    openError);
    }
    return std::unique_ptr<JobProcess>(new JobProcess(pid, pidfd, spec.statusFile));
}

// Takes in what the keeper has reported since the last call. Without block it returns at once;
// with block it waits for the keeper's end. Once the end status is set, later calls do nothing,
// since a child can be reaped only once.
void JobProcess::reap(bool block)
{
    if (m_keeperStatus || m_pidfd < 0)
        return;
    for (;;) {
        siginfo_t info{};
        const int options = WEXITED | WSTOPPED | (block ? 0 : WNOHANG);
        if (::waitid(P_PIDFD, static_cast<id_t>(m_pidfd), &info, options) != 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // With WNOHANG, waitid also succeeds when there is nothing to report, and then leaves the
        // process id at zero.
        if (info.si_pid == 0)
            return;
        if (info.si_code == CLD_STOPPED) {
            // A stop is reported only once, so it is remembered for later polls. A blocking call
            // goes on waiting, because a stopped keeper has not ended yet.
            m_stopped = true;
            if (!block)
                return;
            continue;
        }
        if (info.si_code == CLD_EXITED || info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) {
            m_keeperStatus = keeperShellStatus(info);
            return;
        }
    }
}

// An ended keeper takes precedence over an earlier stop.
JobProcess::State JobProcess::poll()
{
    reap(false);
    if (m_keeperStatus)
        return State::keeperEnded;
    return m_stopped ? State::programEnded : State::running;
}

// A missing, empty or unreadable number gives no status, which differs from a status of 0. Text
// such as "3" with a line break reads as 3.
std::optional<int> JobProcess::programStatus() const
{
    QFile file(m_statusFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const int status = QString::fromUtf8(file.read(64)).trimmed().toInt(&ok);
    return ok ? std::optional(status) : std::nullopt;
}

void JobProcess::terminate()
{
    // Reaping first shows whether the keeper has ended. Once it is reaped, its id may belong to
    // another process, so no signal is sent to it.
    reap(false);
    if (!m_keeperStatus)
        ProcessGroups::machine()->signalGroup(m_pid, SIGTERM);
}

// Blocks until the keeper has ended, normally for no more than the six seconds allowed, and
// returns the processes it could not stop.
QStringList JobProcess::killTree()
{
    reap(false);
    if (!m_keeperStatus) {
        jobPidfdSignal(m_pidfd, SIGUSR1);
        // The keeper may be stopped after its program ended, and a stopped process handles the
        // request only once it is continued.
        jobPidfdSignal(m_pidfd, SIGCONT);
        if (!waitForKeeperEnd(m_pidfd, jobKeeperEndMilliseconds)) {
            ProcessGroups::machine()->signalGroup(m_pid, SIGKILL);
            jobPidfdSignal(m_pidfd, SIGKILL);
        }
        reap(true);
    }
    return keeperSurvivors(m_statusFile);
}

pid_t JobKeeperChildStarter::start(const JobChildSpec &spec)
{
    // What a direct spawn would refuse is refused here too, before the keeper runs.
    const QByteArray program = QFile::encodeName(spec.program);
    if (::access(program.constData(), X_OK) != 0)
        throw JobSpawnError(errno);
    // Falls back to the temporary folder when the session has no runtime folder.
    QString statusFolder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (statusFolder.isEmpty())
        statusFolder = QDir::tempPath();
    statusFolder += QStringLiteral("/bramblet/keeper");
    try {
        createPrivateFolder(statusFolder);
    } catch (const Error &) {
        // JobSpawnError carries only an error number, so any failure to make the folder is
        // reported as denied access.
        throw JobSpawnError(EACCES);
    }
    JobProcessSpec keeperSpec;
    keeperSpec.program = spec.program;
    keeperSpec.arguments = spec.arguments;
    keeperSpec.environment = spec.environment;
    keeperSpec.workingFolder = spec.workingDirectory;
    keeperSpec.inputFile = spec.inputPath;
    keeperSpec.outputFile = spec.outputPath;
    // Equal paths leave the error file unset, so start joins both streams instead of opening and
    // emptying the same file twice.
    if (spec.errorPath != spec.outputPath)
        keeperSpec.errorFile = spec.errorPath;
    keeperSpec.statusFile = statusFolder + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces);
    int errorNumber = 0;
    std::unique_ptr<JobProcess> process = JobProcess::start(keeperSpec, nullptr, &errorNumber);
    if (!process)
        throw JobSpawnError(errorNumber != 0 ? errorNumber : EIO);
    const pid_t pid = process->pid();
    {
        QMutexLocker locker(&m_lock);
        // Kept by process id until finished takes it out; the lock guards the map between threads.
        m_statusFiles.insert(pid, keeperSpec.statusFile);
    }
    // The keeper stays this program's child: the caller's wait reaps it.
    return pid;
}

void JobKeeperChildStarter::killTree(pid_t pid)
{
    // For kill, zero and negative ids mean whole groups, and 1 is the system's first process.
    if (pid < 2)
        return;
    // Without waiting: the keeper kills its tree and ends, and the caller's wait reaps it. The id
    // can't have been reused meanwhile, since the keeper is not reaped yet.
    if (isJobKeeper(pid)) {
        // The keeper's own request, to the keeper alone: it signals its tree itself.
        ::kill(pid, SIGUSR1);
        ::kill(pid, SIGCONT);
        return;
    }
    // A group led by something else (an MCP server started by its client) is killed as a group.
    ProcessGroups::machine()->signalGroup(pid, SIGKILL);
}

// Called with the status the caller's wait reaped, which is the keeper's. The program's own status
// from the file is preferred: with 3 in the file and 0 reaped, the result is 3. The entry and both
// files are removed, so a second call for the same id just returns the reaped status.
std::optional<int> JobKeeperChildStarter::finished(pid_t pid, std::optional<int> reapedStatus)
{
    QString statusFile;
    {
        QMutexLocker locker(&m_lock);
        statusFile = m_statusFiles.take(pid);
    }
    // This id was not started here, or was already finished.
    if (statusFile.isEmpty())
        return reapedStatus;
    std::optional<int> status;
    QFile file(statusFile);
    if (file.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const int value = QString::fromUtf8(file.read(64)).trimmed().toInt(&ok);
        if (ok)
            status = value;
    }
    QFile::remove(statusFile);
    QFile::remove(statusFile + QStringLiteral(".survivors"));
    return status ? status : reapedStatus;
}

// Looks only beside the running program, not in PATH or the current folder. The result is empty
// unless an executable file is there.
std::optional<QString> jobKeeperPath()
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return std::nullopt;
    const QString keeper = QFileInfo(QString::fromLocal8Bit(self, n)).absolutePath() + u'/' + QLatin1String(keeperName);
    const QFileInfo info(keeper);
    if (!info.isFile() || !info.isExecutable())
        return std::nullopt;
    return keeper;
}

// Ends a job group known only by its id, with no JobProcess to hold it. If the leader is alive but
// is not a keeper, the id now belongs to something else and nothing is signalled.
void forceKillProcessGroup(std::int32_t groupId)
{
    if (groupId < 2)
        return;
    const int pidfd = jobPidfdOpen(groupId);
    if (pidfd < 0) {
        // The leader is gone; a group id stays taken while any member lives, so what this reaches
        // is what is left of the job.
        ProcessGroups::machine()->signalGroup(groupId, SIGKILL);
        return;
    }
    // Checked through /proc, then confirmed alive through the pidfd: a keeper that ended in between
    // makes the signal fail instead of reaching a process that took its id.
    if (isJobKeeper(groupId) && jobPidfdSignal(pidfd, SIGUSR1) == 0) {
        jobPidfdSignal(pidfd, SIGCONT);
        if (!waitForKeeperEnd(pidfd, jobKeeperEndMilliseconds))
            ProcessGroups::machine()->signalGroup(groupId, SIGKILL);
    }
    ::close(pidfd);
}

// One survivor per line. A missing file gives an empty list, the same as no survivors.
QStringList keeperSurvivors(const QString &statusFile)
{
    QFile file(statusFile + QStringLiteral(".survivors"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// Names five survivors at most, so the message stays short however many are left.
QString survivorProblemText(const QStringList &survivors)
{
    return QStringLiteral("Bramblet couldn't stop processes in the worktree: ") +
        survivors.mid(0, 5).join(QStringLiteral(", "));
}

} // namespace bramblet
