/*
 * Looks up processes in /proc, singly or as a whole table, and shares whole-table readings among
 * callers. Under a lock, plan() picks a cached reading, one in progress or a new one; readRows()
 * does the walk and finish() keeps the result for later callers. A walk lists the numeric folders,
 * splits them among threads that each fill a chunk of their own, then merges and sorts the chunks.
 * CPU ticks kept from one walk give the next one its CPU shares, so the walks of one table run one
 * after another.
 */
#include "processes/ProcessTable.h"

#include <QByteArray>
#include <QFile>
#include <QFuture>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <pwd.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bramblet {

namespace {

// The flag tells a file that could not be opened from one that is empty, since both come back as
// an empty array.
QByteArray readSmallFile(const QByteArray &path, bool *ok = nullptr)
{
    QFile file(QString::fromLocal8Bit(path));
    const bool opened = file.open(QIODevice::ReadOnly);
    if (ok != nullptr) {
        *ok = opened;
    }
    return opened ? file.readAll() : QByteArray();
}

// A whole /proc file relative to an open folder, with plain system calls: a reading of the table
// opens three files per process, and QFile's overhead was most of its cost.
bool readProcFile(int folder, const char *name, QByteArray &into)
{
    // Emptied before the open, so that a failure leaves nothing of the process read before.
    into.resize(0);
    const int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // Straight into the buffer, which keeps its room from one process to the next. A read that
    // leaves room unfilled has reached the end: /proc's files hand over everything they have up
    // to the size asked for, so the usual extra read that returns nothing is spared.
    qsizetype size = 0;
    for (;;) {
        // With a capacity of 4096 the first pass asks for 4096 bytes. If they all arrive, no room
        // is left, so the buffer doubles to 8192 and the next read asks for the other 4096. Having
        // at least 1024 bytes free also means that read() is not asked for zero bytes, a result
        // the end test below could not recognize.
        const qsizetype room = std::max<qsizetype>(4096, into.capacity());
        if (room - size < 1024) {
            into.resize(room * 2);
        } else {
            into.resize(room);
        }
        const qsizetype ask = into.size() - size;
        const ssize_t n = ::read(fd, into.data() + size, std::size_t(ask));
        // A signal interrupted the read before it delivered anything; size is unchanged, so the
        // next pass asks again for the same place.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            into.resize(0);
            return false;
        }
        size += n;
        if (n < ask) {
            ::close(fd);
            into.resize(size);
            return true;
        }
    }
}

// Digits only, which keeps the walks over /proc and its fd folders away from ".", ".." and names
// such as "self".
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
    // Starts at 1 because the table's first line holds the column headings.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 10 || fields[3] != "0A") {
            continue;
        }
        const QByteArray &local = fields[1];
        const qsizetype colon = local.lastIndexOf(':');
        bool ok = false;
        // The port is the hexadecimal number after the last colon: "0100007F:1F90" is port 8080. A
        // failed conversion yields 0, which would match a port of 0, hence the separate check of
        // ok.
        if (colon < 0 || local.mid(colon + 1).toUInt(&ok, 16) != port || !ok) {
            continue;
        }
        const quint64 inode = fields[9].toULongLong(&ok);
        if (ok && inode != 0) {
            inodes.insert(inode);
        }
    }
}

// The looked-up name points into the local buffer, so it is copied into a QString before
// returning. A user without an entry, or with one too long for the buffer, is shown by number.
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

// Seconds since the epoch at which the machine booted, from the "btime" line; the base for turning
// start ticks into a date.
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
    // Works in two steps: the socket tables give the inodes listening on the port, then the
    // descriptors of each visible process are searched for links to those inodes.
    Listeners listeners(std::uint16_t port) override
    {
        Listeners result;
        QSet<quint64> inodes;
        bool readV4 = false;
        bool readV6 = false;
        collectListeningInodes(readSmallFile("/proc/net/tcp", &readV4), port, inodes);
        collectListeningInodes(readSmallFile("/proc/net/tcp6", &readV6), port, inodes);
        // One readable table is enough, as a system without IPv6 has no tcp6. Only when both fail
        // is the answer unknown, and then it must be an error rather than a free port.
        if (!readV4 && !readV6) {
            result.error = QStringLiteral("Could not read the socket tables while checking port %1").arg(port);
            return result;
        }
        // Nobody listens, so the costly walk over the descriptors is spared and the empty result
        // means a free port.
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
                // A socket link reads "socket:[12345]": 8 characters before the inode and one
                // bracket after it, so a length of 14 leaves 14 - 9 = 5 digits. The length test
                // also catches the -1 of a failed readlink.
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
            // Appended after the descriptor loop, so a process holding several matching sockets is
            // listed once.
            if (holds) {
                result.pids.append(std::int32_t(std::atoi(entry->d_name)));
            }
        }
        closedir(proc);
        std::sort(result.pids.begin(), result.pids.end());
        // owned holds only members of inodes, so a smaller size means that some listening socket
        // was found in no process. With two inodes and one found, the port has a hidden owner even
        // though pids is not empty.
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
        // The command name may itself contain blanks and parentheses, so it reaches from the first
        // "(" to the last ")"; splitting the whole line at blanks would shift the fields behind
        // it.
        const qsizetype close = stat.lastIndexOf(')');
        if (!ok || open < 0 || close < open) {
            return std::nullopt;
        }
        // Fields after the command name, starting with field 3 (state).
        const QList<QByteArray> fields = stat.mid(close + 2).trimmed().split(' ');
        // The highest index used below is 19, the start time, which is field 22 of the line: index
        // plus 3 gives the field number.
        if (fields.size() < 20) {
            return std::nullopt;
        }
        Process p;
        p.pid = pid;
        p.isZombie = fields[0] == "Z" || fields[0] == "X";
        p.parentPid = fields[1].toInt();
        p.processGroup = fields[2].toInt();
        p.startTicks = fields[19].toULongLong();
        // Neither value is expected to change while the program runs, so both are looked up on the
        // first call and kept, including a boot time that could not be found.
        static const std::optional<qint64> boot = bootTime();
        static const long ticksPerSecond = sysconf(_SC_CLK_TCK);
        if (boot && ticksPerSecond > 0) {
            // Multiplying before dividing keeps the fraction of a second: booted at 1000 s, 250
            // ticks at 100 per second give 1000000 + 2500 = 1002500 ms.
            const qint64 ms = *boot * 1000 + qint64(p.startTicks) * 1000 / ticksPerSecond;
            p.startedAt = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        }

        const QByteArray status = readSmallFile(base + "/status");
        for (const QByteArray &line : status.split('\n')) {
            if (line.startsWith("Uid:")) {
                // The line lists several ids; the first is the real user id.
                p.user = userName(uid_t(line.mid(4).simplified().split(' ').value(0).toUInt()));
                break;
            }
        }

        const QByteArray cmdline = readSmallFile(base + "/cmdline");
        // Kernel threads and zombies have no arguments, so the name from the stat line stands in,
        // in brackets to tell it from a real command line.
        p.command = cmdline.isEmpty() ? u'[' + decodeCommandLine(stat.mid(open + 1, close - open - 1)) + u']'
                                      : decodeCommandLine(cmdline);
        p.workingDirectory = workingDirectory(pid);
        return p;
    }

    // errno is read only after a failure, because a successful call does not reset it.
    int sendSignal(std::int32_t pid, int signal) override { return ::kill(pid, signal) == 0 ? 0 : errno; }
};

// A steady clock, so that changes to the system time disturb neither the ages of readings nor the
// intervals behind the CPU shares.
double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

QString decodeCommandLine(const QByteArray &cmdline)
{
    // The arguments end in NUL, so the last ones are cut off before NULs become blanks: "ls\0-l\0"
    // gives "ls -l" without a trailing blank.
    qsizetype length = cmdline.size();
    while (length > 0 && cmdline[length - 1] == '\0') {
        --length;
    }
    // NUL is ASCII, so no UTF-8 sequence spans two arguments: decoding the joined bytes replaces
    // the same invalid bytes as decoding each argument.
    QString text = QString::fromUtf8(cmdline.constData(), length);
    for (QChar &c : text) {
        if (c.unicode() == 0) {
            c = u' ';
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7f || (c.unicode() >= 0x80 && c.unicode() < 0xa0)) {
            c = u'?';
        }
    }
    return text;
}

namespace {

bool isProcSpace(char c)
{
    // QByteArray's white space: blank, tab, line feed, vertical tab, form feed, carriage return.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A whole number spelled by [from, to): optional sign, then digits only; 0 otherwise.
std::int64_t wholeNumber(const char *from, const char *to, bool *ok = nullptr)
{
    bool negative = false;
    if (from < to && (*from == '-' || *from == '+')) {
        negative = *from == '-';
        ++from;
    }
    // Nothing left, either an empty range or a sign alone, is not a number. A caller that passes
    // no flag sees the same 0 as for a real zero.
    if (from == to) {
        if (ok != nullptr)
            *ok = false;
        return 0;
    }
    std::uint64_t value = 0;
    for (const char *c = from; c < to; ++c) {
        if (*c < '0' || *c > '9') {
            if (ok != nullptr)
                *ok = false;
            return 0;
        }
        value = value * 10 + std::uint64_t(*c - '0');
    }
    if (ok != nullptr)
        *ok = true;
    return negative ? -std::int64_t(value) : std::int64_t(value);
}

// The fields of a stat line after the command's closing parenthesis, split at single blanks.
struct StatFields {
    // Enough to reach index 19, the start time. Later fields are counted but not stored.
    static constexpr int kNeeded = 20;
    // These point into the caller's buffer, which must stay unchanged while the fields are in use.
    // Entries from count on are not set, so count has to be checked against kNeeded before any
    // index is read.
    const char *begin[kNeeded];
    const char *end[kNeeded];
    int count = 0;

    StatFields(const char *from, const char *to)
    {
        while (from < to && isProcSpace(*from))
            ++from;
        while (to > from && isProcSpace(to[-1]))
            --to;
        if (from == to)
            return;
        const char *field = from;
        for (const char *c = from;; ++c) {
            if (c == to || *c == ' ') {
                if (count < kNeeded) {
                    begin[count] = field;
                    end[count] = c;
                }
                ++count;
                if (c == to)
                    break;
                field = c + 1;
            }
        }
    }
    bool is(int i, const char *text) const
    {
        return std::size_t(end[i] - begin[i]) == std::strlen(text) &&
            std::memcmp(begin[i], text, end[i] - begin[i]) == 0;
    }
    std::int64_t number(int i) const { return wholeNumber(begin[i], end[i]); }
    std::uint64_t unsignedNumber(int i) const
    {
        // A negative number becomes 0 instead of wrapping round to a huge unsigned value.
        return begin[i] < end[i] && *begin[i] == '-' ? 0 : std::uint64_t(wholeNumber(begin[i], end[i]));
    }
};

// Whole KiB of one "Name:   123 kB" line of /proc/<pid>/status: the first occurrence of the key,
// only at the start of a line; the first blank-separated word of the rest of the line.
std::int64_t statusValueKB(const QByteArray &status, const char *key)
{
    // "VmRSS:   5120 kB" gives 5120. A key that is absent, as the memory lines are for kernel
    // threads, gives 0.
    const qsizetype at = status.indexOf(key);
    if (at < 0 || (at > 0 && status[at - 1] != '\n'))
        return 0;
    const char *from = status.constData() + at + std::strlen(key);
    const char *lineEnd = status.constData() + status.size();
    // Bounding the search to this line keeps a missing value from being taken from the next one.
    if (const void *lf = std::memchr(from, '\n', lineEnd - from))
        lineEnd = static_cast<const char *>(lf);
    while (from < lineEnd && isProcSpace(*from))
        ++from;
    while (lineEnd > from && isProcSpace(lineEnd[-1]))
        --lineEnd;
    const char *word = from;
    while (word < lineEnd && *word != ' ')
        ++word;
    return wholeNumber(from, word);
}

// The real user id: the first number after "Uid:", looked for within 24 bytes.
std::optional<std::uint32_t> statusUid(const QByteArray &status)
{
    const qsizetype at = status.indexOf("\nUid:");
    if (at < 0)
        return std::nullopt;
    // Skips the 5 characters of the line feed and "Uid:". The line feed in the search key is what
    // ties the match to the start of a line.
    const char *from = status.constData() + at + 5;
    const char *to = std::min(from + 24, status.constData() + status.size());
    while (from < to && isProcSpace(*from))
        ++from;
    const char *word = from;
    while (word < to && !isProcSpace(*word))
        ++word;
    bool ok = false;
    const std::int64_t uid = wholeNumber(from, word, &ok);
    // Checked in 64 bits before narrowing, so that an oversized number is refused rather than cut
    // down to some other user's id.
    if (!ok || uid < 0 || uid > std::int64_t(std::numeric_limits<std::uint32_t>::max()))
        return std::nullopt;
    return std::uint32_t(uid);
}

// What every process of one reading shares.
struct ProcReadingContext {
    // Borrowed from the open directory stream, which must stay open until the last thread is done.
    int procFolder = -1;
    long ticksPerSecond = 100;
    double uptime = 0;
    // One time for the whole reading, so each process's CPU interval is measured to the same
    // moment.
    double now = 0;
    // Several threads look things up here at once, so it must not change before they have been
    // joined.
    const ProcReadingState *previous = nullptr;
};

// One process's files, read through the folder's descriptor so that the three files belong to one
// process even when its pid is reused meanwhile; none when it ended while we looked.
struct ProcProcessReader {
    const ProcReadingContext &context;
    // The three buffers are reused from process to process to spare allocations, so a reader
    // belongs to one thread.
    QByteArray stat;
    QByteArray cmdline;
    QByteArray status;

    // Opens and closes the folder around readIn(), which can therefore return early at any point
    // without leaving the descriptor open.
    std::optional<ProcessTableRow> read(const char *name, ProcReadingState::Times &times)
    {
        const int folder = ::openat(context.procFolder, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            return std::nullopt; // ended while we looked
        std::optional<ProcessTableRow> row = readIn(folder, name, times);
        ::close(folder);
        return row;
    }

private:
    std::optional<ProcessTableRow> readIn(int folder, const char *name, ProcReadingState::Times &times)
    {
        const bool ok = readProcFile(folder, "stat", stat);
        const qsizetype open = stat.indexOf('(');
        const qsizetype close = stat.lastIndexOf(')');
        if (!ok || open < 0 || close < open)
            return std::nullopt;
        // Skips the parenthesis and the blank after it; the minimum keeps the pointer inside the
        // buffer when the line ends right there.
        const char *afterName = stat.constData() + std::min(close + 2, stat.size());
        const StatFields fields(afterName, stat.constData() + stat.size());
        if (fields.count < StatFields::kNeeded)
            return std::nullopt;
        ProcessTableRow row;
        row.pid = std::int32_t(std::atoi(name));
        row.isDefunct = fields.is(0, "Z") || fields.is(0, "X");
        row.ppid = std::int32_t(fields.number(1));
        row.processGroup = std::int32_t(fields.number(2));
        // Time spent in user mode plus time spent in the kernel, both in clock ticks.
        row.cpuTicks = fields.unsignedNumber(11) + fields.unsignedNumber(12);
        row.startTicks = fields.unsignedNumber(19);
        // Seconds after boot, the same scale as uptime. With an uptime of 5000.7 and 440000 ticks
        // at 100 per second the process started at 4400 and has run for 600 whole seconds. One
        // that started after uptime was read would come out negative, hence the lower bound of 0.
        const double started = double(row.startTicks) / double(context.ticksPerSecond);
        row.elapsedSeconds = std::max<std::int64_t>(0, std::int64_t(context.uptime - started));
        row.elapsed = ProcessTableRow::formatElapsed(row.elapsedSeconds);

        // A defunct process skips the read, so the buffer would still hold the arguments of the
        // process before it; clearing it leads to the bracketed name.
        if (row.isDefunct || !readProcFile(folder, "cmdline", cmdline))
            cmdline.resize(0);
        if (cmdline.isEmpty()) {
            row.command = u'[' + decodeCommandLine(stat.mid(open + 1, close - open - 1)) + u']';
            if (row.isDefunct)
                row.command += QStringLiteral(" <defunct>");
        } else {
            row.command = decodeCommandLine(cmdline);
        }

        // Without a status file the row is kept, with memory figures of 0 and no user id.
        if (!readProcFile(folder, "status", status))
            status.resize(0);
        row.rssKB = statusValueKB(status, "VmRSS:");
        // Private memory in RAM plus what was swapped out, leaving out file-backed pages that
        // rssKB includes.
        row.footprintKB = statusValueKB(status, "RssAnon:") + statusValueKB(status, "VmSwap:");
        row.uid = statusUid(status);

        // The start ticks keep a reused pid from being compared with the process that had the
        // number before.
        const std::pair key{row.pid, row.startTicks};
        const double cpuSeconds = double(row.cpuTicks) / double(context.ticksPerSecond);
        const auto before = context.previous->byProcess.constFind(key);
        // The clock must have moved on, or the division below would be by zero, and the ticks must
        // not have dropped, or the unsigned difference would wrap.
        if (before != context.previous->byProcess.cend() && context.now > before->atSeconds &&
            row.cpuTicks >= before->cpuTicks) {
            // From 350 to 450 ticks at 100 per second is 1 s of CPU; over 2 s that is 50 percent.
            // A process busy on several cores can exceed 100.
            const double used = double(row.cpuTicks - before->cpuTicks) / double(context.ticksPerSecond);
            row.cpuPercent = used / (context.now - before->atSeconds) * 100.0;
        } else {
            // Seen for the first time, so the average over its life stands in: 30 s of CPU in 600
            // s gives 5 percent.
            const double lifetime = context.uptime - started;
            row.cpuPercent = lifetime > 0 ? cpuSeconds / lifetime * 100.0 : 0.0;
        }
        times = {row.cpuTicks, context.now};
        return row;
    }
};

// What one thread has read. Each thread writes to its own chunk, so no lock is needed, and the
// times wait in a list because a shared hash could not be filled by several threads at once.
struct ProcChunk {
    QList<ProcessTableRow> rows;
    QList<std::pair<std::pair<std::int32_t, std::uint64_t>, ProcReadingState::Times>> times;
};

void readProcChunk(const ProcReadingContext &context, const std::vector<std::string> &names, std::size_t from,
                   std::size_t to, ProcChunk &chunk)
{
    ProcProcessReader reader{context, {}, {}, {}};
    chunk.rows.reserve(qsizetype(to - from));
    chunk.times.reserve(qsizetype(to - from));
    for (std::size_t i = from; i < to; ++i) {
        ProcReadingState::Times times;
        if (std::optional<ProcessTableRow> row = reader.read(names[i].c_str(), times)) {
            chunk.times.append({{row->pid, row->startTicks}, times});
            chunk.rows.append(std::move(*row));
        }
    }
}

// Below this many processes one thread reads them all; above it the folders are shared among a
// few threads, since the reading is system calls more than anything else.
constexpr std::size_t kProcessesPerThread = 600;
constexpr std::size_t kMaxReadingThreads = 4;

} // namespace

// A failure to open the folder returns before `previous` is touched, so the next successful
// reading still measures from the last good one.
ProcessTable::Reading readProcTable(const QByteArray &procRoot, ProcReadingState &previous)
{
    ProcessTable::Reading reading;
    DIR *proc = opendir(procRoot.constData());
    if (proc == nullptr) {
        reading.error =
            QStringLiteral("Could not read the process table: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return reading;
    }
    ProcReadingContext context;
    // sysconf reports failure as -1; at least 1 keeps it usable as a divisor.
    static const long ticksPerSecond = std::max(1L, sysconf(_SC_CLK_TCK));
    context.procFolder = ::dirfd(proc);
    context.ticksPerSecond = ticksPerSecond;
    // The file's first number is the seconds since boot. It comes from procRoot as well, so a
    // copied tree is measured against its own uptime.
    context.uptime = readSmallFile(procRoot + "/uptime").split(' ').value(0).toDouble();
    context.now = monotonicSeconds();
    context.previous = &previous;
    std::vector<std::string> names;
    names.reserve(std::size_t(previous.byProcess.size()) + 64);
    while (dirent *entry = readdir(proc)) {
        if (isNumber(entry->d_name))
            names.emplace_back(entry->d_name);
    }

    // 100 processes give 0, raised to 1 thread; 1500 give 2; 5000 give 8, lowered to 4.
    const std::size_t threads = std::clamp<std::size_t>(names.size() / kProcessesPerThread, 1, kMaxReadingThreads);
    // Sized in full before a thread starts, so the references handed to the threads stay valid.
    std::vector<ProcChunk> chunks(threads);
    std::vector<std::thread> helpers;
    // Rounded up so that no name is left over: 1501 names on 2 threads make a share of 751, giving
    // the ranges 0 to 751 and 751 to 1501.
    const std::size_t share = (names.size() + threads - 1) / threads;
    for (std::size_t t = 1; t < threads; ++t) {
        // t is captured by value, since the loop goes on changing it while the thread runs.
        helpers.emplace_back([&, t] {
            readProcChunk(context, names, std::min(names.size(), t * share), std::min(names.size(), (t + 1) * share),
                          chunks[t]);
        });
    }
    // The calling thread reads the first share itself, so a small table starts no thread at all.
    readProcChunk(context, names, 0, std::min(names.size(), share), chunks[0]);
    // The threads use the folder's descriptor, the names and the chunks, so they must have ended
    // before the folder is closed and the chunks are merged.
    for (std::thread &helper : helpers)
        helper.join();
    closedir(proc);

    // Built anew rather than added to the old state, so processes that have ended drop out.
    ProcReadingState next;
    qsizetype total = 0;
    for (const ProcChunk &chunk : chunks)
        total += chunk.rows.size();
    next.byProcess.reserve(total);
    reading.rows.reserve(total);
    for (ProcChunk &chunk : chunks) {
        for (const auto &[key, times] : std::as_const(chunk.times))
            next.byProcess.insert(key, times);
        for (ProcessTableRow &row : chunk.rows)
            reading.rows.append(std::move(row));
    }
    // Folder order is not guaranteed to be pid order, which callers are promised.
    std::sort(reading.rows.begin(), reading.rows.end(),
              [](const ProcessTableRow &a, const ProcessTableRow &b) { return a.pid < b.pid; });
    previous = std::move(next);
    return reading;
}

// Two locks, because they are held for very different times: `lock` briefly, to look at or change
// the sharing state, and `cpuLock` for a whole walk. Asking for a cached reading thus does not
// wait for a walk to end.
struct ProcessTable::Shared {
    std::mutex lock;
    ProcReadingState cpu; // guarded by its own lock: readings may overlap
    std::mutex cpuLock;
    struct Latest {
        Reading reading;
        double startedAt = 0;
    };
    // The valid reading with the latest start, not the one that ended last.
    std::optional<Latest> latest;
    struct InProgress {
        QFuture<Reading> future;
        double startedAt = 0;
    };
    // Only readings on the pool are entered here, since only they have a future that others can
    // wait for.
    std::optional<InProgress> reading;
    int started = 0;

    static QThreadPool &pool()
    {
        // Created on first use and never deleted, so no destructor waits for its threads when the
        // program exits.
        static QThreadPool *pool = [] {
            auto *p = new QThreadPool;
            p->setMaxThreadCount(2);
            return p;
        }();
        return *pool;
    }
};

ProcessTable::ProcessTable()
    : m_shared(std::make_unique<Shared>())
{}

// Defined here because destroying the unique_ptr needs the complete Shared, which the header only
// declares.
ProcessTable::~ProcessTable() = default;

ProcessTable::Reading ProcessTable::readRows()
{
    // Held for the whole walk, which both reads and replaces the CPU state; a second reading waits
    // and then measures from the first.
    std::lock_guard guard(m_shared->cpuLock);
    return readProcTable("/proc", m_shared->cpu);
}

std::optional<QString> ProcessTable::workingDirectory(std::int32_t pid)
{
    if (pid <= 0) {
        return std::nullopt;
    }
    char target[4096];
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/cwd";
    const ssize_t length = readlink(link.constData(), target, sizeof target);
    // readlink adds no terminator and cuts a long path silently, so a result that fills the buffer
    // may be incomplete and counts as unknown.
    if (length <= 0 || length >= ssize_t(sizeof target)) {
        return std::nullopt;
    }
    QString path = QString::fromUtf8(target, length);
    // The kernel marks a folder removed under the process; the path it had is still the answer.
    if (path.endsWith(QLatin1String(" (deleted)"))) {
        // The marker is 10 characters long: "/tmp/build (deleted)" becomes "/tmp/build".
        path.chop(10);
    }
    return path;
}

int ProcessTable::readingsStarted() const
{
    std::lock_guard guard(m_shared->lock);
    return m_shared->started;
}

// Deciding and registering happen under one lock, so two callers cannot both find nothing and each
// start a pool reading. When the result has neither a cached reading nor a joined future and
// startOnPool is false, the caller has to read for itself.
ProcessTable::Plan ProcessTable::plan(double maxAgeSeconds, double now, bool startOnPool)
{
    std::lock_guard guard(m_shared->lock);
    Plan plan;
    plan.startedAt = now;
    // Age counts from the start of a reading, as its oldest data may date from then: started at
    // 98.5, it is 1.5 s old at 100 and serves a limit of 2.
    if (m_shared->latest && now - m_shared->latest->startedAt <= maxAgeSeconds) {
        plan.cached = m_shared->latest->reading;
    } else if (m_shared->reading && now - m_shared->reading->startedAt <= maxAgeSeconds) {
        plan.future = m_shared->reading->future;
        plan.joined = true;
    } else if (startOnPool) {
        // The task uses this table, which must outlive it.
        plan.future = QtConcurrent::run(&Shared::pool(), [this] { return readRows(); });
        // May replace an older entry that is still running; callers who joined that one hold their
        // own copy of its future.
        m_shared->reading = Shared::InProgress{plan.future, now};
        ++m_shared->started;
    } else {
        // Counted here although the caller does the reading.
        ++m_shared->started;
    }
    return plan;
}

// For the caller that started the reading. A failed one is removed from the readings in progress
// but not cached, so the next caller tries again.
void ProcessTable::finish(const Reading &result, double startedAt)
{
    std::lock_guard guard(m_shared->lock);
    // An exact comparison works because both values are copies of the same number; a newer reading
    // registered meanwhile does not match and stays.
    if (m_shared->reading && m_shared->reading->startedAt == startedAt) {
        m_shared->reading.reset();
    }
    // A reading that ends after a newer one was cached leaves the newer one in place.
    if (result.isValid() && (!m_shared->latest || m_shared->latest->startedAt < startedAt)) {
        m_shared->latest = Shared::Latest{result, startedAt};
    }
}

QCoro::Task<ProcessTable::Reading> ProcessTable::rows(double maxAgeSeconds)
{
    Plan plan = this->plan(maxAgeSeconds, monotonicSeconds(), true);
    if (plan.cached) {
        co_return *plan.cached;
    }
    Reading result = co_await plan.future;
    // A joined plan carries the time of its own request, not the start of the reading, so
    // finishing it here would make the data look younger than it is.
    if (!plan.joined) {
        finish(result, plan.startedAt);
    }
    co_return result;
}

// Can wait for a pool reading, but its own reading is not registered as in progress: others profit
// from it only once finish() has cached it.
ProcessTable::Reading ProcessTable::rowsBlocking(double maxAgeSeconds)
{
    // A worker thread reads on its own thread rather than wait for a pool thread.
    Plan plan = this->plan(maxAgeSeconds, monotonicSeconds(), false);
    if (plan.cached) {
        return *plan.cached;
    }
    if (plan.joined) {
        return plan.future.result();
    }
    Reading result = readRows();
    finish(result, plan.startedAt);
    return result;
}

// One instance for the whole program, so that its users share the cached reading and the CPU
// history.
std::shared_ptr<ProcessTable> ProcessTable::system()
{
    static const auto table = std::make_shared<SystemProcessTable>();
    return table;
}

} // namespace bramblet
