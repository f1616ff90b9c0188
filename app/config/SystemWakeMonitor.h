#pragma once

#include <QDBusConnection>
#include <QObject>

namespace bramblet {

// Tells when the machine has woken from sleep, from the login manager's PrepareForSleep(false)
// signal on the system bus. Without a system bus it never fires, and the first monitor of the
// process logs once that wake notices are unavailable.
class SystemWakeMonitor : public QObject {
    Q_OBJECT
public:
    explicit SystemWakeMonitor(QObject *parent = nullptr);
    // Listens on the given bus instead of the system bus.
    SystemWakeMonitor(const QDBusConnection &bus, QObject *parent = nullptr);

    // True when the bus is connected and the signal is subscribed.
    bool isListening() const { return m_listening; }

public slots:
    // The login manager's notice: true before sleeping, false after waking.
    void handlePrepareForSleep(bool goingToSleep);

signals:
    void didWake();

private:
    bool m_listening = false;
};

} // namespace bramblet
