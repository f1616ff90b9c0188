/*
 * Bridges a D-Bus signal to a Qt one: the constructor subscribes the slot to PrepareForSleep, and
 * the slot passes on only the notice that follows waking.
 */
#include "config/SystemWakeMonitor.h"

#include "model/Log.h"

#include <atomic>

namespace bramblet {

SystemWakeMonitor::SystemWakeMonitor(QObject *parent)
    : SystemWakeMonitor(QDBusConnection::systemBus(), parent)
{}

SystemWakeMonitor::SystemWakeMonitor(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
{
    // connect() is not const, so it needs a copy; copies of a QDBusConnection share one underlying
    // connection.
    QDBusConnection connection(bus);
    if (connection.isConnected()) {
        m_listening =
            connection.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                               QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                               this, SLOT(handlePrepareForSleep(bool)));
    }
    if (!m_listening) {
        static std::atomic_bool logged{false};
        // exchange returns the previous value, so one caller at most sees false.
        if (!logged.exchange(true)) {
            log(u"GitSync", u"Wake notices unavailable (no system bus); missed syncs are caught up at launch only");
        }
    }
}

void SystemWakeMonitor::handlePrepareForSleep(bool goingToSleep)
{
    if (!goingToSleep) {
        emit didWake();
    }
}

} // namespace bramblet
