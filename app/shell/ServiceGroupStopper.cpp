/*
 * Signals process groups in two rounds around a polled wait. stop passes its input through
 * signallable, then sleeps as a coroutine between polls, so the event loop keeps running while the
 * groups wind down. The object must outlive the task, because the loop reads its members again
 * after each sleep.
 */
#include "shell/ServiceGroupStopper.h"

#include <QElapsedTimer>

#include <qcoro/qcorotimer.h>

#include <csignal>
#include <unistd.h>

namespace bramblet {

ServiceGroupStopper::ServiceGroupStopper(std::shared_ptr<ProcessGroups> groups, std::chrono::milliseconds grace,
                                         std::chrono::milliseconds pollInterval)
    : m_groups(groups ? std::move(groups) : ProcessGroups::machine())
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
        m_groups->signalGroup(group, SIGTERM);
        outcome.terminated.append(group);
    }
    QList<qint32> alive = targets;
    QElapsedTimer clock;
    clock.start();
    while (true) {
        // Checked before the clock, so a group that ended during the last sleep is dropped rather
        // than killed. Even a grace of zero gets one check.
        alive.removeIf([this](qint32 group) { return !m_groups->hasLiveMember(group); });
        if (alive.isEmpty() || clock.elapsed() >= m_grace.count()) {
            break;
        }
        co_await QCoro::sleepFor(m_poll);
    }
    for (qint32 group : std::as_const(alive)) {
        m_groups->signalGroup(group, SIGKILL);
        outcome.killed.append(group);
    }
    co_return outcome;
}

} // namespace bramblet
