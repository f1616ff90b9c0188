#include "processes/ProcessTable.h"

#include <QByteArray>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <pwd.h>
#include <unistd.h>

namespace bramblet {

namespace {

QByteArray readSmallFile(const QByteArray &path, bool *ok = nullptr)
{
    QFile file(QString::fromLocal8Bit(path));
    const bool opened = file.open(QIODevice::ReadOnly);
    if (ok != nullptr) {
        *ok = opened;
    }
    return opened ? file.readAll() : QByteArray();
}

bool isNumber(const char *name)
{
    if (*name == '\0') {
        return false;
    }
    for (; *name != '\0'; ++name) {
        if (*name < '0' || *name > '9') {
            return false;
        }
    }
    return true;
}

// Inodes of the sockets in LISTEN state (0A) on the port, from one /proc/net/tcp* table.
void collectListeningInodes(const QByteArray &table, std::uint16_t port, QSet<quint64> &inodes)
{
    const QList<QByteArray> lines = table.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 10 || fields[3] != "0A") {
            continue;
        }
        const QByteArray &local = fields[1];
        const qsizetype colon = local.lastIndexOf(':');
        bool ok = false;
        if (colon < 0 || local.mid(colon + 1).toUInt(&ok, 16) != port || !ok) {
            continue;
        }
        const quint64 inode = fields[9].toULongLong(&ok);
        if (ok && inode != 0) {
            inodes.insert(inode);
        }
    }
}

QString userName(uid_t uid)
{
    passwd entry{};
    passwd *found = nullptr;
    char buffer[1024];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
        return QString::fromLocal8Bit(found->pw_name);
    }
    return QString::number(uid);
}

std::optional<qint64> bootTime()
{
    const QByteArray stat = readSmallFile("/proc/stat");
    for (const QByteArray &line : stat.split('\n')) {
        if (line.startsWith("btime ")) {
            bool ok = false;
            const qint64 value = line.mid(6).trimmed().toLongLong(&ok);
            if (ok) {
                return value;
            }
        }
    }
    return std::nullopt;
}

class SystemProcessTable final : public ProcessTable {
public:
    Listeners listeners(std::uint16_t port) override
    {
        Listeners result;
        QSet<quint64> inodes;
        bool readV4 = false;
        bool readV6 = false;
        collectListeningInodes(readSmallFile("/proc/net/tcp", &readV4), port, inodes);
        collectListeningInodes(readSmallFile("/proc/net/tcp6", &readV6), port, inodes);
        if (!readV4 && !readV6) {
            result.error = QStringLiteral("Could not read the socket tables while checking port %1").arg(port);
            return result;
        }
        if (inodes.isEmpty()) {
            return result;
        }
        QSet<quint64> owned;
        DIR *proc = opendir("/proc");
        if (proc == nullptr) {
            result.error = QStringLiteral("Could not list processes while checking port %1").arg(port);
            return result;
        }
        while (dirent *entry = readdir(proc)) {
            if (!isNumber(entry->d_name)) {
                continue;
            }
            const QByteArray fdFolder = QByteArray("/proc/") + entry->d_name + "/fd";
            DIR *fds = opendir(fdFolder.constData());
            if (fds == nullptr) {
                continue; // gone meanwhile, or not ours to look at
            }
            bool holds = false;
            while (dirent *fd = readdir(fds)) {
                if (!isNumber(fd->d_name)) {
                    continue;
                }
                char target[64];
                const QByteArray link = fdFolder + '/' + fd->d_name;
                const ssize_t length = readlink(link.constData(), target, sizeof target - 1);
                if (length <= 8 || std::strncmp(target, "socket:[", 8) != 0) {
                    continue;
                }
                bool ok = false;
                const quint64 inode = QByteArray(target + 8, length - 9).toULongLong(&ok);
                if (ok && inodes.contains(inode)) {
                    owned.insert(inode);
                    holds = true;
                }
            }
            closedir(fds);
            if (holds) {
                result.pids.append(std::int32_t(std::atoi(entry->d_name)));
            }
        }
        closedir(proc);
        std::sort(result.pids.begin(), result.pids.end());
        result.hasHiddenOwner = owned.size() < inodes.size();
        return result;
    }

    std::optional<Process> process(std::int32_t pid) override
    {
        if (pid <= 0) {
            return std::nullopt;
        }
        const QByteArray base = "/proc/" + QByteArray::number(pid);
        bool ok = false;
        const QByteArray stat = readSmallFile(base + "/stat", &ok);
        const qsizetype open = stat.indexOf('(');
        const qsizetype close = stat.lastIndexOf(')');
        if (!ok || open < 0 || close < open) {
            return std::nullopt;
        }
        // Fields after the command name, starting with field 3 (state).
        const QList<QByteArray> fields = stat.mid(close + 2).trimmed().split(' ');
        if (fields.size() < 20) {
            return std::nullopt;
        }
        Process p;
        p.pid = pid;
        p.isZombie = fields[0] == "Z" || fields[0] == "X";
        p.parentPid = fields[1].toInt();
        p.processGroup = fields[2].toInt();
        p.startTicks = fields[19].toULongLong();
        static const std::optional<qint64> boot = bootTime();
        static const long ticksPerSecond = sysconf(_SC_CLK_TCK);
        if (boot && ticksPerSecond > 0) {
            const qint64 ms = *boot * 1000 + qint64(p.startTicks) * 1000 / ticksPerSecond;
            p.startedAt = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        }

        const QByteArray status = readSmallFile(base + "/status");
        for (const QByteArray &line : status.split('\n')) {
            if (line.startsWith("Uid:")) {
                p.user = userName(uid_t(line.mid(4).simplified().split(' ').value(0).toUInt()));
                break;
            }
        }

        QByteArray cmdline = readSmallFile(base + "/cmdline");
        while (cmdline.endsWith('\0')) {
            cmdline.chop(1);
        }
        cmdline.replace('\0', ' ');
        p.command = cmdline.isEmpty() ? u'[' + QString::fromLocal8Bit(stat.mid(open + 1, close - open - 1)) + u']'
                                      : QString::fromLocal8Bit(cmdline);

        char cwd[4096];
        const ssize_t length = readlink((base + "/cwd").constData(), cwd, sizeof cwd - 1);
        if (length > 0) {
            p.workingDirectory = QString::fromLocal8Bit(cwd, length);
        }
        return p;
    }

    int sendSignal(std::int32_t pid, int signal) override { return ::kill(pid, signal) == 0 ? 0 : errno; }
};

} // namespace

std::shared_ptr<ProcessTable> ProcessTable::system()
{
    static const auto table = std::make_shared<SystemProcessTable>();
    return table;
}

} // namespace bramblet
