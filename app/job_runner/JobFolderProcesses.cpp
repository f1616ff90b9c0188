/*
 * Finds this user's processes that work in or run from given folders, by reading /proc, and kills
 * them. processesInsideFolders resolves the folders, then repeats a SIGKILL to each hit, a short
 * sleep and a new pass of listFolderProcesses; the process table is read afresh each time, so a
 * process born after one pass can be caught by the next. The /proc readers report failure through
 * their return value, since a process can end between being listed and being read.
 * mergedJobSurvivors matches two survivor lists by the number that jobSurvivorText puts first, so
 * that form must not change on its own.
 */
#include "job_runner/JobFolderProcesses.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace bramblet {
namespace {

// The link's target, empty when it can't be read (a zombie, another user's process, gone).
QString procLinkTarget(const QByteArray &path)
{
    char buffer[4096];
    const ssize_t length = ::readlink(path.constData(), buffer, sizeof buffer);
    if (length < 1)
        return {};
    return QString::fromUtf8(buffer, length);
}

// The process's parent and start time in clock ticks after boot, from /proc/PID/stat.
bool procStatFields(std::int32_t pid, std::int32_t *parent, unsigned long long *startTicks)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = file.readAll();
    // The name stands in parentheses and may hold spaces and parentheses itself: the fields
    // follow the last closing one.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return false;
    // Skipping two characters passes the parenthesis and the space after it. For "7 (a) b) S 1
    // ..." the last parenthesis is the one before " S", so fields[0] is "S" and fields[1] is "1";
    // cutting at the first would shift the indexes.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // After the name: state(0) ppid(1) ... starttime(19).
    if (fields.size() < 20)
        return false;
    bool ok = false;
    *parent = fields[1].toInt(&ok);
    if (!ok)
        return false;
    *startTicks = fields[19].toULongLong(&ok);
    return ok;
}

// The one-letter state of the process ("R", "S", "Z", ...), 0 when it can't be read.
char procState(std::int32_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = file.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() ? line[close + 2] : 0;
}

// The effective user of the process, from /proc/PID/status.
bool procUser(std::int32_t pid, uid_t *user)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Files under /proc report a size of 0: read them whole rather than up to atEnd().
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        // The line gives the real, effective, saved and file system ids, separated by tabs, which
        // simplified() turns into single spaces: "1000 0 0 0" makes ids[1] the effective user 0.
        const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
        if (ids.size() < 2)
            return false;
        bool ok = false;
        *user = static_cast<uid_t>(ids[1].toUInt(&ok));
        return ok;
    }
    return false;
}

// When the machine booted, in milliseconds since 1970 (the "btime" line of /proc/stat).
std::optional<qint64> bootMilliseconds()
{
    QFile file(QStringLiteral("/proc/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("btime ")) {
            bool ok = false;
            const qint64 seconds = line.mid(6).trimmed().toLongLong(&ok);
            if (ok)
                return seconds * 1000;
        }
    }
    return std::nullopt;
}

QList<std::int32_t> listedProcessIds()
{
    QList<std::int32_t> ids;
    DIR *dir = ::opendir("/proc");
    if (!dir)
        return ids;
    while (const dirent *entry = ::readdir(dir)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Names such as "self" leave end at the start of the name, and "12ab" leaves it before the
        // "ab"; both are dropped, so only whole positive numbers remain.
        if (end != entry->d_name && *end == '\0' && pid > 0 && pid <= INT_MAX)
            ids.append(static_cast<std::int32_t>(pid));
    }
    ::closedir(dir);
    return ids;
}

} // namespace

bool isPathInsideFolders(const QString &path, const QStringList &folders)
{
    if (path.isEmpty())
        return false;
    for (const QString &folder : folders) {
        if (folder.isEmpty())
            continue;
        if (path == folder)
            return true;
        const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
        if (path.startsWith(prefix))
            return true;
    }
    return false;
}

QList<JobFolderProcess> listFolderProcesses(const QStringList &folders, const QDateTime &threshold)
{
    QList<JobFolderProcess> found;
    const std::optional<qint64> boot = bootMilliseconds();
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    // Without the boot time or the tick rate no start time can be worked out, so nothing is listed
    // rather than processes of unknown age.
    if (!boot || ticksPerSecond <= 0)
        return found;
    const std::int32_t own = ::getpid();
    const uid_t user = ::geteuid();
    const qint64 thresholdMs = threshold.toMSecsSinceEpoch();
    for (const std::int32_t pid : listedProcessIds()) {
        if (pid < 2 || pid == own)
            continue;
        std::int32_t parent = 0;
        unsigned long long startTicks = 0;
        if (!procStatFields(pid, &parent, &startTicks))
            continue;
        uid_t owner = 0;
        if (!procUser(pid, &owner) || owner != user)
            continue;
        // This program's direct children are its own business (terminals, services), never a job's.
        if (parent == own)
            continue;
        // Ticks are multiplied before the division to keep the fraction of a second: 250 ticks at
        // 100 per second are 2500 ms, where dividing first would leave 2 seconds.
        const qint64 startedMs = *boot + qint64(startTicks * 1000 / static_cast<unsigned long long>(ticksPerSecond));
        if (startedMs < thresholdMs)
            continue;
        const QByteArray base = "/proc/" + QByteArray::number(pid);
        const QString executable = procLinkTarget(base + "/exe");
        const QString workingFolder = procLinkTarget(base + "/cwd");
        if (isPathInsideFolders(workingFolder, folders) || isPathInsideFolders(executable, folders))
            found.append({pid, executable});
    }
    return found;
}

QString jobSurvivorText(const JobFolderProcess &process)
{
    return QString::number(process.pid) + QStringLiteral(" (") +
        (process.executable.isEmpty() ? QStringLiteral("unknown") : process.executable) + u')';
}

QStringList mergedJobSurvivors(const QStringList &keeper, const QStringList &sweep)
{
    const auto pidOf = [](const QString &text) { return text.section(u' ', 0, 0).toInt(); };
    QStringList merged;
    QSet<int> named;
    for (const QString &text : keeper) {
        const int pid = pidOf(text);
        // A zombie is gone for every purpose but its parent's wait.
        std::int32_t parent = 0;
        unsigned long long ticks = 0;
        // pidOf gives 0 for a text that doesn't begin with a number, which drops it here. A
        // dropped pid isn't put in named either, so a sweep entry with the same pid still comes
        // through.
        if (pid < 2 || !procStatFields(pid, &parent, &ticks) || procState(pid) == 'Z')
            continue;
        merged.append(text);
        named.insert(pid);
    }
    for (const QString &text : sweep) {
        if (!named.contains(pidOf(text)))
            merged.append(text);
    }
    return merged;
}

QStringList processesInsideFolders(const QStringList &folders, const QDateTime &start, double waitSeconds)
{
    QStringList canonical;
    for (const QString &folder : folders) {
        const QByteArray encoded = QFile::encodeName(folder);
        char resolved[PATH_MAX];
        // The links under /proc hold resolved paths, so a folder given through a symbolic link
        // would match nothing unless resolved too. A folder that can't be resolved, such as one
        // already removed, is used as given.
        const QString path = ::realpath(encoded.constData(), resolved) ? QFile::decodeName(resolved) : folder;
        // "/" and the empty text would take in everything.
        if (path.size() > 1)
            canonical.append(path);
    }
    if (canonical.isEmpty())
        return {};
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<qint64>(waitSeconds * 1000));
    // The boot time is known in whole seconds only, so a computed start can lie up to a second
    // before the real one; without this margin a process started right after `start` could be
    // passed over.
    const QDateTime threshold = start.addSecs(-1);
    QList<JobFolderProcess> found = listFolderProcesses(canonical, threshold);
    while (!found.isEmpty()) {
        for (const JobFolderProcess &process : found)
            ::kill(process.pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Listing before the deadline check means even a wait of 0 gives one round of signals and
        // one fresh look. A killed process that its parent hasn't waited for has no readable
        // links, so it drops out of the list instead of being named a survivor.
        found = listFolderProcesses(canonical, threshold);
        if (std::chrono::steady_clock::now() > deadline)
            break;
    }
    QStringList survivors;
    for (const JobFolderProcess &process : found)
        survivors.append(jobSurvivorText(process));
    return survivors;
}

} // namespace bramblet
