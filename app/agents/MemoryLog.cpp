/*
 * Turns one snapshot of the process table into a JSON line about the application, agents,
 * services, tabs and the largest processes, then passes the sizes to the growth tracker and
 * returns its notices. Each sample also leaves behind the last known size and start time of every
 * agent, which a later exit record picks up. Both kinds of record end in the same append step,
 * which repairs an unfinished last line and trims the file when it has grown too large. The public
 * recording calls take the lock; the private helpers rely on it being held.
 */
#include "agents/MemoryLog.h"

#include "agents/MemoryPressureSource.h"
#include "model/Json.h"
#include "model/Log.h"
#include "processes/ProcessTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSet>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bramblet {

namespace {

QString isoTime(const QDateTime &time)
{
    // UTC keeps the lines comparable when the machine's time zone changes; this format has whole
    // seconds.
    return time.toUTC().toString(Qt::ISODate);
}

qint64 toMB(qint64 kilobytes)
{
    // Rounds down: 2047 KB is 1 MB. Sums are therefore made in kilobytes and converted last.
    return kilobytes / 1024;
}

// Whole kilobytes of one field of /proc/meminfo.
qint64 meminfo(const QByteArray &text, const char *field)
{
    // The colon makes the match exact: without it "Zswap" would also match a "Zswapped" line.
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    // A field the kernel does not list reads as 0, the same as a field whose value is 0.
    return 0;
}

QString lastPathComponent(const QString &path)
{
    // "/usr/bin/node" gives "node", and a name without a slash comes back unchanged.
    return path.section(u'/', -1);
}

QString programName(const QString &command)
{
    const QStringList pieces = command.split(u' ', Qt::SkipEmptyParts);
    return lastPathComponent(pieces.isEmpty() ? command : pieces.first());
}

// Whole writes with O_APPEND: concurrent appenders never interleave inside a record.
bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            // A signal that arrives before anything was written is no failure, so the same bytes
            // are tried again. After any other error part of the record may already be in the
            // file; the next append ends that line.
            if (errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

MemoryLog::MemoryLog()
    : MemoryLog(Options{})
{}

MemoryLog::MemoryLog(Options options)
    : m_options(std::move(options))
{}

MemoryLog &MemoryLog::shared()
{
    // Created on first use, once even if several threads arrive together, and not destroyed at
    // exit, so late callers still find a live object.
    static auto *log = new MemoryLog;
    return *log;
}

void MemoryLog::setFilePath(const QString &path)
{
    std::lock_guard guard(m_lock);
    m_filePath = path;
}

QString MemoryLog::filePath() const
{
    std::lock_guard guard(m_lock);
    return m_filePath;
}

QDateTime MemoryLog::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc();
}

QList<MemoryLog::ProcessRow> MemoryLog::readProcessTable(double maxAgeSeconds)
{
    return ProcessTable::system()->rowsBlocking(maxAgeSeconds).rows;
}

MemoryLog::SystemState MemoryLog::readSystemState()
{
    SystemState state;
    QFile file(QStringLiteral("/proc/meminfo"));
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray text = file.readAll();
        const qint64 total = meminfo(text, "MemTotal");
        // Guards the division; without a total the percentage stays 0. With 8000000 kB available
        // of 32000000 it is 25.
        if (total > 0)
            state.freePercent = meminfo(text, "MemAvailable") * 100 / total;
        state.swapUsedMB = toMB(meminfo(text, "SwapTotal") - meminfo(text, "SwapFree"));
        state.compressedMB = toMB(meminfo(text, "Zswap"));
    }
    // The same rule as the pressure source's, so a line's level and its reason agree.
    state.pressure = memorypressure::read();
    return state;
}

std::optional<MemoryLog::ProcessRow> MemoryLog::findAgentProcessRow(qint32 pid, const QString &binary,
                                                                    const QList<ProcessRow> &rows)
{
    const QString name = lastPathComponent(binary);
    // An empty name would match any row whose command is empty.
    if (name.isEmpty())
        return std::nullopt;
    // The terminal's process and its descendants, nearest first.
    QList<qint32> pending{pid};
    QList<ProcessRow> tree;
    QSet<qint32> seen;
    while (!pending.isEmpty()) {
        const qint32 next = pending.takeFirst();
        // Each process is expanded once, which also ends the walk if the parent links form a loop.
        if (seen.contains(next))
            continue;
        seen.insert(next);
        for (const ProcessRow &row : rows) {
            if (row.pid == next)
                tree.append(row);
            else if (row.ppid == next)
                pending.append(row.pid);
        }
    }
    // A direct match anywhere in the tree wins over an interpreter match, even one nearer to the
    // root. As the tree is in breadth-first order, the nearest direct match is returned.
    for (const ProcessRow &row : tree)
        if (programName(row.command) == name)
            return row;
    // A script started through its interpreter ("node /usr/bin/claude"). Only a path counts: a
    // shell whose command text merely mentions the name is not the program.
    for (const ProcessRow &row : tree) {
        const QStringList pieces = row.command.split(u' ', Qt::SkipEmptyParts);
        // Skips the first word, which the loop above has already compared; the minimum keeps the
        // iterator in range for an empty command. With the name "claude", "sh -c claude" does not
        // match because that word has no slash.
        if (std::any_of(pieces.begin() + std::min<qsizetype>(1, pieces.size()), pieces.end(),
                        [&](const QString &piece) { return piece.contains(u'/') && lastPathComponent(piece) == name; }))
            return row;
    }
    return std::nullopt;
}

QList<MemoryGrowth> MemoryLog::recordSample(const QString &reason, const QList<AgentInput> &agents,
                                            const QList<ServiceInput> &services, const QList<TabInput> &tabs)
{
    std::lock_guard guard(m_lock);
    // The lock is not recursive and is held until the return, so the functions supplied in the
    // options must not call back into this object's locking methods.
    const QList<ProcessRow> rows = m_options.readTable ? m_options.readTable() : readProcessTable();
    // Leaves before any state changes. Passing an empty table on would make the tracker drop its
    // baselines and the agents lose their last known sizes.
    if (rows.isEmpty())
        return {};
    // One time serves the record, the agents' start times and the baselines.
    const QDateTime time = now();
    QHash<qint32, ProcessRow> byPid;
    QHash<qint32, QList<qint32>> children;
    for (const ProcessRow &row : rows) {
        byPid.insert(row.pid, row);
        children[row.ppid].append(row.pid);
    }
    // One process without its children. None for a pid that is not in the table or is defunct, so
    // callers can tell that from a size of 0.
    const auto footprintMB = [&](qint32 pid) -> std::optional<qint64> {
        const auto row = byPid.constFind(pid);
        if (row == byPid.cend() || row->isDefunct)
            return std::nullopt;
        return toMB(row->rssKB);
    };
    // Sums the process and its descendants from the same snapshot, so the figures in one record
    // belong together. An unknown root gives 0.
    const auto treeMB = [&](qint32 pid) {
        qint64 kilobytes = 0;
        QList<qint32> pending{pid};
        QSet<qint32> seen;
        while (!pending.isEmpty()) {
            const qint32 next = pending.takeFirst();
            if (seen.contains(next) || !byPid.contains(next))
                continue;
            seen.insert(next);
            kilobytes += byPid.value(next).rssKB;
            pending += children.value(next);
        }
        return toMB(kilobytes);
    };

    QList<MemoryGrowthTracker::Reading> readings;
    const qint32 ownPid = m_options.ownPid > 0 ? m_options.ownPid : qint32(::getpid());
    // The application's own process alone: a tree sum would count again any agents and services
    // running as its children.
    const qint64 brambletMB = footprintMB(ownPid).value_or(0);
    readings.append({{MemoryGrowth::Subject::Kind::bramblet, {}}, QStringLiteral("Bramblet"), ownPid, brambletMB});

    QHash<QUuid, LastAgent> lastAgents;
    QList<std::pair<qint64, QJsonObject>> agentLines;
    for (const AgentInput &agent : agents) {
        const auto own = byPid.constFind(agent.pid);
        // The agent's pid is that of its terminal, which may be a shell, so the program itself has
        // to be looked up below it.
        const auto program = findAgentProcessRow(agent.pid, agent.binary, rows);
        const qint64 total = treeMB(agent.pid);
        QJsonObject line{{QStringLiteral("id"), json::uuidText(agent.id)},
                         {QStringLiteral("title"), agent.title},
                         {QStringLiteral("type"), agent.type},
                         {QStringLiteral("pid"), agent.pid},
                         {QStringLiteral("totalMB"), total}};
        LastAgent last{total, std::nullopt};
        if (own != byPid.cend()) {
            line.insert(QStringLiteral("uptimeMinutes"), qint64(own->elapsedSeconds / 60));
            // Stored as a point in time so that the exit record can work out the uptime at exit,
            // not at this sample.
            last.startedAt = time.addSecs(-own->elapsedSeconds);
        }
        if (program && !program->isDefunct) {
            const qint64 agentMB = toMB(program->rssKB);
            line.insert(QStringLiteral("agentMB"), agentMB);
            // Growth is judged on the agent program alone, so a large build it runs raises totalMB
            // but no notice. The reading carries the terminal's pid, which is what the baseline
            // key uses. Without a live program there is no reading, and the tracker forgets the
            // agent's baseline.
            readings.append({{MemoryGrowth::Subject::Kind::agent, agent.id}, agent.title, agent.pid, agentMB});
        }
        lastAgents.insert(agent.id, last);
        agentLines.append({total, line});
    }
    // Replaced as a whole: an agent missing from this sample loses its entry.
    m_lastAgents = lastAgents;

    QList<std::pair<qint64, QJsonObject>> serviceLines;
    QList<MemoryGrowthTracker::Reading> serviceReadings;
    for (const ServiceInput &service : services) {
        const qint64 total = treeMB(service.pid);
        serviceLines.append({total,
                             QJsonObject{{QStringLiteral("id"), json::uuidText(service.id)},
                                         {QStringLiteral("name"), service.name},
                                         {QStringLiteral("pid"), service.pid},
                                         {QStringLiteral("totalMB"), total}}});
        // A service is judged on its whole tree, unlike an agent.
        readings.append({{MemoryGrowth::Subject::Kind::service, service.id}, service.name, service.pid, total});
    }

    QList<std::pair<qint64, QJsonObject>> tabLines;
    for (const TabInput &tab : tabs) {
        // A tab whose process is gone is left out of the record. Tabs are logged but not passed to
        // the tracker, so they cause no growth notices.
        const auto mb = footprintMB(tab.pid);
        if (!mb)
            continue;
        tabLines.append({*mb,
                         QJsonObject{{QStringLiteral("id"), json::uuidText(tab.id)},
                                     {QStringLiteral("title"), tab.title},
                                     {QStringLiteral("pid"), tab.pid},
                                     {QStringLiteral("mb"), *mb}}});
    }

    QList<std::pair<qint64, QJsonObject>> largest;
    for (const ProcessRow &row : rows) {
        if (row.isDefunct)
            continue;
        largest.append({toMB(row.rssKB),
                        QJsonObject{{QStringLiteral("pid"), row.pid},
                                    {QStringLiteral("name"), programName(row.command)},
                                    {QStringLiteral("mb"), toMB(row.rssKB)}}});
    }
    const auto bySize = [](const auto &a, const auto &b) { return a.first > b.first; };
    // Works on its own copy of the list. The sort is stable, so entries of equal size keep the
    // order in which they were given.
    const auto sortedArray = [&](QList<std::pair<qint64, QJsonObject>> items, qsizetype limit) {
        std::stable_sort(items.begin(), items.end(), bySize);
        QJsonArray array;
        for (qsizetype i = 0; i < items.size() && i < limit; ++i)
            array.append(items.at(i).second);
        return array;
    };

    // Read once, so the pressure in the record is the one that sets the floors below.
    const SystemState system = m_options.readSystem ? m_options.readSystem() : readSystemState();
    appendRecord(QJsonObject{
        {QStringLiteral("event"), QStringLiteral("sample")},
        {QStringLiteral("time"), isoTime(time)},
        {QStringLiteral("reason"), reason},
        {QStringLiteral("system"),
         QJsonObject{{QStringLiteral("pressure"), memoryPressureText(system.pressure)},
                     {QStringLiteral("freePercent"), system.freePercent},
                     {QStringLiteral("swapUsedMB"), system.swapUsedMB},
                     {QStringLiteral("compressedMB"), system.compressedMB}}},
        {QStringLiteral("brambletMB"), brambletMB},
        {QStringLiteral("agents"), sortedArray(agentLines, agentLines.size())},
        {QStringLiteral("services"), sortedArray(serviceLines, serviceLines.size())},
        {QStringLiteral("tabs"), sortedArray(tabLines, tabLines.size())},
        {QStringLiteral("largest"), sortedArray(largest, 5)},
    });

    // Independent of the file: notices come back even when no path is set or the append fails.
    QList<MemoryGrowth> notices = m_growth.sample(readings, system.pressure, time);
    std::stable_sort(notices.begin(), notices.end(),
                     [](const MemoryGrowth &a, const MemoryGrowth &b) { return a.toMB > b.toMB; });
    return notices;
}

void MemoryLog::recordAgentExit(const QUuid &id, const QString &title, const ProcessTermination &termination)
{
    std::lock_guard guard(m_lock);
    const QDateTime time = now();
    const SystemState system = m_options.readSystem ? m_options.readSystem() : readSystemState();
    QJsonObject record{
        {QStringLiteral("event"), QStringLiteral("agentExit")},
        {QStringLiteral("time"), isoTime(time)},
        {QStringLiteral("id"), json::uuidText(id)},
        {QStringLiteral("title"), title},
        {QStringLiteral("kind"),
         termination.kind == ProcessTerminationKind::exited         ? QStringLiteral("exited")
             : termination.kind == ProcessTerminationKind::signaled ? QStringLiteral("signaled")
                                                                    : QStringLiteral("unknown")},
        {QStringLiteral("system"),
         QJsonObject{{QStringLiteral("pressure"), memoryPressureText(system.pressure)},
                     {QStringLiteral("freePercent"), system.freePercent},
                     {QStringLiteral("swapUsedMB"), system.swapUsedMB},
                     {QStringLiteral("compressedMB"), system.compressedMB}}},
    };
    if (termination.normalizedExitCode)
        record.insert(QStringLiteral("exitCode"), *termination.normalizedExitCode);
    if (termination.signal)
        record.insert(QStringLiteral("signal"), *termination.signal);
    // The last sample's view of the agent. An agent that started after it, or was not in it, gets
    // a record without these fields. If that sample found 7250 seconds elapsed and the exit comes
    // 600 seconds later, the uptime is 130 minutes.
    if (const auto last = m_lastAgents.constFind(id); last != m_lastAgents.cend()) {
        record.insert(QStringLiteral("lastTotalMB"), last->totalMB);
        if (last->startedAt)
            record.insert(QStringLiteral("uptimeMinutes"), last->startedAt->secsTo(time) / 60);
    }
    appendRecord(record);
}

void MemoryLog::appendRecord(const QJsonObject &record)
{
    // Called with the lock held, like trimFile; taking it again here would deadlock.
    if (m_filePath.isEmpty())
        return;
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    // Opened for reading too, because the last byte is checked below. Close-on-exec keeps the
    // descriptor out of programs started meanwhile.
    const int fd = ::open(QFile::encodeName(m_filePath).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        log(u"MemoryLog", QStringLiteral("Could not open ") + m_filePath);
        return;
    }
    // Compact JSON holds no raw line breaks, so one record is exactly one line.
    QByteArray line = QJsonDocument(record).toJson(QJsonDocument::Compact);
    line.append('\n');
    // A record a crash cut short gets its line ended, so this one stands alone.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        // Starts as a line break, so a failed read adds nothing. A needed break goes into the same
        // buffer as the record.
        char last = '\n';
        if (::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n')
            line.prepend('\n');
    }
    const bool written = writeAll(fd, line);
    ::close(fd);
    if (!written) {
        log(u"MemoryLog", QStringLiteral("Could not write ") + m_filePath);
        return;
    }
    // The size kept must stay below this limit, or the file would be over it again after a trim
    // and be rewritten on every append.
    if (QFileInfo(m_filePath).size() > m_options.trimAboveBytes)
        trimFile();
}

void MemoryLog::trimFile()
{
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const qint64 size = file.size();
    file.seek(std::max<qint64>(0, size - m_options.keepBytes));
    const QByteArray tail = file.readAll();
    file.close();
    // The tail usually starts inside a record, so everything up to its first line break is
    // dropped. Just above the default 20 MiB this leaves slightly under 10 MiB. A tail without a
    // line break holds no whole record, and the file becomes empty.
    const qsizetype lineEnd = tail.indexOf('\n');
    // Replaced atomically: a crash leaves either the old file or the cut one.
    QSaveFile cut(m_filePath);
    if (!cut.open(QIODevice::WriteOnly))
        return;
    cut.write(lineEnd < 0 ? QByteArray() : tail.mid(lineEnd + 1));
    // A failed write also makes the commit fail, so the old file then stays in place.
    if (!cut.commit())
        log(u"MemoryLog", QStringLiteral("Could not trim ") + m_filePath);
}

QList<QJsonObject> MemoryLog::readRecords(const QString &path)
{
    QFile file(path);
    QList<QJsonObject> records;
    if (!file.open(QIODevice::ReadOnly))
        return records;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The break that ends the last record leaves an empty piece after it.
        if (line.isEmpty())
            continue;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        // Records come back in file order, oldest first. Valid JSON that is not an object is
        // skipped as well.
        if (error.error == QJsonParseError::NoError && document.isObject())
            records.append(document.object());
    }
    return records;
}

} // namespace bramblet
