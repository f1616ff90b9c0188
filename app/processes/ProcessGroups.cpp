/*
 * Signals process groups and reads process facts through kill(2) and /proc. A liveness question
 * takes two steps: a null signal rules out groups that no longer exist, then a scan of /proc looks
 * for a member that is neither a zombie nor dead. Start times are parsed by a free function that
 * touches no files, so other readers of a stat line can share it. No state is kept between calls.
 */
#include "processes/ProcessGroups.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <cerrno>
#include <csignal>
#include <sys/types.h>

namespace bramblet {

ProcessGroups::~ProcessGroups() = default;

int ProcessGroups::signalGroup(std::int32_t groupId, int signal)
{
    // A negative id is refused too, since negating it below would turn a group signal into one for
    // a single process.
    if (groupId <= 1) {
        return EINVAL;
    }
    return ::kill(-pid_t(groupId), signal) == 0 ? 0 : errno;
}

bool ProcessGroups::hasLiveMember(std::int32_t groupId) const
{
    if (groupId <= 1 || ::kill(-pid_t(groupId), 0) != 0) {
        return false;
    }
    // kill(2) still finds a group whose members are all zombies waiting to be reaped; those are gone
    // for our purpose. Fields of /proc/<pid>/stat after the command: state, ppid, pgrp.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        entry.toInt(&numeric);
        if (!numeric) {
            continue;
        }
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        // A process may exit between the listing and this open, so an unreadable entry is skipped
        // and does not end the scan.
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray line = stat.readAll();
        // The last parenthesis ends the command, whatever the name holds: "42 (a) b) S 1 40"
        // leaves "S 1 40", so the state is at index 0 and the group, 40, at index 2.
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0) {
            continue;
        }
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 3) {
            continue;
        }
        if (fields[2].toInt() == groupId && fields[0] != "Z" && fields[0] != "X") {
            return true;
        }
    }
    return false;
}

QString ProcessGroups::bootId()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromLatin1(file.readAll()).trimmed();
}

std::optional<std::uint64_t> ProcessGroups::startTicks(std::int32_t pid)
{
    if (pid <= 0) {
        return std::nullopt;
    }
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return statStartTicks(file.readAll());
}

std::shared_ptr<ProcessGroups> ProcessGroups::machine()
{
    static const auto shared = std::make_shared<ProcessGroups>();
    return shared;
}

std::optional<std::uint64_t> statStartTicks(const QByteArray &statLine)
{
    const qsizetype close = statLine.lastIndexOf(')');
    if (close < 0) {
        return std::nullopt;
    }
    // After the command come field 3 (state) onwards; the start time is field 22.
    const QList<QByteArray> fields = statLine.mid(close + 1).simplified().split(' ');
    // The state, field 3, is at index 0 after the split, so field 22 is at index 19 and at least
    // 20 fields are needed.
    constexpr int kIndex = 22 - 3;
    if (fields.size() <= kIndex) {
        return std::nullopt;
    }
    bool ok = false;
    const qulonglong ticks = fields.at(kIndex).toULongLong(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return ticks;
}

} // namespace bramblet
