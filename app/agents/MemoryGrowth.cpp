/*
 * Decides which processes have grown enough to report, words the report, and remembers what was
 * notified or dismissed. A reading enters the tracker, is compared with the size first stored
 * under its key, and may come out as a notice; the notices class then filters those for
 * notification and for the banner. Subject and pid together form the key that joins these steps,
 * so a process restarted under a new pid starts afresh. The rest limits how often repeated
 * pressure events lead to a sample and measures processes from /proc.
 */
#include "agents/MemoryGrowth.h"

#include "model/Json.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace bramblet {

QString MemoryGrowth::key() const
{
    QString text;
    switch (subject.kind) {
    case Subject::Kind::agent:
        text = QStringLiteral("agent(%1)").arg(json::uuidText(subject.id));
        break;
    case Subject::Kind::service:
        text = QStringLiteral("service(%1)").arg(json::uuidText(subject.id));
        break;
    case Subject::Kind::bramblet:
        text = QStringLiteral("bramblet");
        break;
    }
    return text + u'-' + QString::number(pid);
}

QString formatMemoryMB(qint64 megabytes)
{
    if (megabytes < 1024)
        return QString::number(megabytes) + QStringLiteral(" MB");
    // One decimal, so 1024 gives "1.0 GB" and 1536 gives "1.5 GB".
    return QString::asprintf("%.1f GB", double(megabytes) / 1024.0);
}

QString MemoryGrowth::summaryText() const
{
    const QString size = formatMemoryMB(toMB);
    switch (subject.kind) {
    case Subject::Kind::agent:
        return QStringLiteral("This agent uses ") + size;
    case Subject::Kind::service:
        return name + QStringLiteral(" uses ") + size;
    case Subject::Kind::bramblet:
        break;
    }
    return QStringLiteral("Bramblet uses ") + size;
}

QString MemoryGrowth::detailText(const QDateTime &now) const
{
    // One whole unit, largest first, never less than a minute.
    const qint64 seconds = std::max<qint64>(60, since.isValid() ? since.secsTo(now) : 0);
    const auto unit = [](qint64 count, const char *one, const char *many) {
        return QString::number(count) + u' ' + QLatin1StringView(count == 1 ? one : many);
    };
    // Integer division drops the remainder: 5400 seconds read "1 hour" and 172800 read "2 days".
    const QString elapsed = seconds >= 86400 ? unit(seconds / 86400, "day", "days")
        : seconds >= 3600                    ? unit(seconds / 3600, "hour", "hours")
                                             : unit(seconds / 60, "minute", "minutes");
    QString remedy;
    switch (subject.kind) {
    case Subject::Kind::agent:
        remedy = QStringLiteral("Restarting the agent frees the memory and resumes the conversation.");
        break;
    case Subject::Kind::service:
        remedy = QStringLiteral("Restarting the service frees the memory.");
        break;
    case Subject::Kind::bramblet:
        remedy = QStringLiteral("Quitting and reopening Bramblet frees the memory, and agents resume their "
                                "conversations.");
        break;
    }
    return QStringLiteral("Up from ") + formatMemoryMB(fromMB) + u' ' + elapsed + QStringLiteral(" ago. ") + remedy;
}

QString memoryPressureText(MemoryPressure level)
{
    switch (level) {
    case MemoryPressure::normal:
        return QStringLiteral("normal");
    case MemoryPressure::warning:
        return QStringLiteral("warning");
    case MemoryPressure::critical:
        break;
    }
    return QStringLiteral("critical");
}

QList<MemoryGrowth> MemoryGrowthTracker::sample(const QList<Reading> &readings, MemoryPressure pressure,
                                                const QDateTime &now)
{
    QHash<QString, Baseline> seen;
    QList<MemoryGrowth> notices;
    for (const Reading &reading : readings) {
        MemoryGrowth growth{reading.subject, reading.name, reading.pid, reading.mb, reading.mb, now};
        const QString key = growth.key();
        // The baseline is the first size seen, and it is carried over unchanged while the key
        // keeps appearing. A process that creeps up over many samples is therefore still measured
        // from its start.
        const Baseline baseline = m_baselines.value(key, Baseline{reading.mb, now});
        seen.insert(key, baseline);
        const bool isService = reading.subject.kind == MemoryGrowth::Subject::Kind::service;
        // Services get twice the floor of the others, and raised pressure halves both. An agent
        // that went from 1000 to 2500 MB gives no notice at normal pressure (floor 3072) but does
        // at warning (floor 1536).
        const qint64 floor = pressure == MemoryPressure::normal ? (isService ? 6144 : 3072) : (isService ? 3072 : 1536);
        if (reading.mb >= baseline.mb * 2 && reading.mb >= floor) {
            growth.fromMB = baseline.mb;
            growth.since = baseline.since;
            notices.append(growth);
        }
    }
    // A key absent from this sample loses its baseline.
    m_baselines = std::move(seen);
    return notices;
}

QList<MemoryGrowth> MemoryGrowthNotices::takeSample(const QList<MemoryGrowth> &notices)
{
    m_notices = notices;
    QList<MemoryGrowth> toNotify;
    for (const MemoryGrowth &notice : notices) {
        const QString key = notice.key();
        const auto notified = m_notifiedMB.constFind(key);
        // Measured from the size last notified, not from the previous sample, so slow growth adds
        // up: after a notification at 3200 MB the next comes at 4800 MB.
        if (notified != m_notifiedMB.cend() && notice.toMB < *notified * 3 / 2)
            continue;
        m_notifiedMB.insert(key, notice.toMB);
        toNotify.append(notice);
    }
    return toNotify;
}

std::optional<MemoryGrowth> MemoryGrowthNotices::notice(const MemoryGrowth::Subject &subject) const
{
    for (const MemoryGrowth &notice : m_notices) {
        if (notice.subject != subject)
            continue;
        // Dismissal hides the banner without removing the notice from the list. Because the key
        // holds the pid, a dismissal does not carry over to a successor process with another pid.
        const auto dismissed = m_dismissedMB.constFind(notice.key());
        if (dismissed != m_dismissedMB.cend() && notice.toMB < *dismissed * 3 / 2)
            return std::nullopt;
        return notice;
    }
    return std::nullopt;
}

void MemoryGrowthNotices::dismiss(const MemoryGrowth &notice)
{
    m_dismissedMB.insert(notice.key(), notice.toMB);
}

void MemoryGrowthNotices::removeAgent(const QUuid &agentSessionId)
{
    // The notified and dismissed sizes stay, since they are stored under the old pid's key.
    m_notices.removeIf([&](const MemoryGrowth &notice) {
        return notice.subject.kind == MemoryGrowth::Subject::Kind::agent && notice.subject.id == agentSessionId;
    });
}

bool MemoryPressureGate::shouldSample(MemoryPressure level, const QDateTime &now)
{
    if (m_last && m_last->first == level && m_last->second.msecsTo(now) < 60000)
        return false;
    // Recorded only when a sample is granted. Refused repeats do not push the minute back, so a
    // steady stream of one level still gets a sample every 60 seconds.
    m_last = std::pair{level, now};
    return true;
}

namespace ProcessMemory {

std::optional<qint64> residentKB(qint32 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // The state line precedes VmRSS in this file. A zombie has no VmRSS line, so without this
        // check it would be taken for a live process of size 0.
        if (line.startsWith("State:") && line.contains("Z (zombie)"))
            return std::nullopt;
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0; // a kernel thread or a process that has let go of its memory
}

std::optional<qint64> treeMB(qint32 pid)
{
    // Parent of every process, read once.
    QHash<qint32, QList<qint32>> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const qint32 child = entry.toInt(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The command name may hold spaces and parentheses: the fields follow its last ')'.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // After the name come the state and then the parent: "4711 (a b) S 533 ..." leaves "S 533
        // ...", so index 1 is 533.
        if (fields.size() > 1)
            children[fields[1].toInt()].append(child);
    }
    const auto own = residentKB(pid);
    if (!own)
        return std::nullopt;
    qint64 totalKB = *own;
    QList<qint32> pending = children.value(pid);
    QSet<qint32> visited{pid};
    while (!pending.isEmpty()) {
        const qint32 next = pending.takeFirst();
        if (visited.contains(next))
            continue;
        visited.insert(next);
        // A descendant may exit between the scan and this read; it then counts as 0 instead of
        // failing the whole sum.
        totalKB += residentKB(next).value_or(0);
        pending.append(children.value(next));
    }
    // Divided once at the end, so that rounding does not add up: two processes of 1536 KB give 3
    // MB, not 2.
    return totalKB / 1024;
}

} // namespace ProcessMemory

} // namespace bramblet
