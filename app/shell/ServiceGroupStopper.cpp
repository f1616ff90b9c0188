#include "shell/ServiceGroupStopper.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <qcoro/qcorotimer.h>

#include <csignal>
#include <unistd.h>

namespace bramblet {

ProcessGroupSignaller::~ProcessGroupSignaller() = default;

void ProcessGroupSignaller::signalGroup(qint32 groupId, int signal)
{
    ::kill(-groupId, signal);
}

bool ProcessGroupSignaller::hasLiveMember(qint32 groupId) const
{
    if (::kill(-groupId, 0) != 0) {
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
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray line = stat.readAll();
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

ServiceGroupStopper::ServiceGroupStopper(std::shared_ptr<ProcessGroupSignaller> signaller,
                                         std::chrono::milliseconds grace, std::chrono::milliseconds pollInterval)
    : m_signaller(signaller ? std::move(signaller) : std::make_shared<ProcessGroupSignaller>())
    , m_grace(grace)
    , m_poll(pollInterval)
{}

QList<qint32> ServiceGroupStopper::signallable(const QList<qint32> &groups)
{
    const qint32 own = qint32(::getpgrp());
    QList<qint32> out;
    for (qint32 group : groups) {
        if (group > 1 && group != own && !out.contains(group)) {
            out.append(group);
        }
    }
    return out;
}

QCoro::Task<ServiceGroupStopper::Outcome> ServiceGroupStopper::stop(QList<qint32> groups)
{
    Outcome outcome;
    const QList<qint32> targets = signallable(groups);
    for (qint32 group : targets) {
        m_signaller->signalGroup(group, SIGTERM);
        outcome.terminated.append(group);
    }
    QList<qint32> alive = targets;
    QElapsedTimer clock;
    clock.start();
    while (true) {
        alive.removeIf([this](qint32 group) { return !m_signaller->hasLiveMember(group); });
        if (alive.isEmpty() || clock.elapsed() >= m_grace.count()) {
            break;
        }
        co_await QCoro::sleepFor(m_poll);
    }
    for (qint32 group : std::as_const(alive)) {
        m_signaller->signalGroup(group, SIGKILL);
        outcome.killed.append(group);
    }
    co_return outcome;
}

} // namespace bramblet
