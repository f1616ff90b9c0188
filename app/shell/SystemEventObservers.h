#pragma once

// The machine's state as the desktop reports it over D-Bus: sleep and wake (the login manager's
// PrepareForSleep), this user session's lock, unlock and switch away or back (its Lock and Unlock
// signals and its Active property), the screen saver (ActiveChanged), and the calendar day changing
// (a timer to the next local midnight). Signals are accepted only from the owner of the service's
// well-known name, and session signals only for this process's own session. Without a bus the
// matching notices simply never come.

#include <QDBusConnection>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class QDBusMessage;
class QTimer;

namespace bramblet {

class SystemEventObservers : public QObject {
    Q_OBJECT

public:
    struct Options {
        // The login manager's bus (the system bus) and the screen saver's (the session bus).
        std::optional<QDBusConnection> loginBus;
        std::optional<QDBusConnection> sessionBus;
        // Local time; the day-change timer aims at the next midnight of this clock.
        std::function<QDateTime()> now;
    };

    static constexpr const char *kLoginService = "org.freedesktop.login1";
    static constexpr const char *kLoginPath = "/org/freedesktop/login1";
    static constexpr const char *kLoginManager = "org.freedesktop.login1.Manager";
    static constexpr const char *kLoginSession = "org.freedesktop.login1.Session";
    static constexpr const char *kScreenSaverService = "org.freedesktop.ScreenSaver";
    static constexpr const char *kScreenSaverPath = "/org/freedesktop/ScreenSaver";

    explicit SystemEventObservers(Options options = {}, QObject *parent = nullptr);
    ~SystemEventObservers() override;

    // Subscribes everything; the session's object path is looked up asynchronously.
    void start();
    // Drops every subscription and the day timer.
    void stop();
    bool isStarted() const { return m_started; }
    // This process's login session, once known.
    std::optional<QString> sessionPath() const { return m_sessionPath; }
    // When the day timer fires next, local time.
    std::optional<QDateTime> nextDayChange() const { return m_nextDayChange; }

signals:
    void willSleep();
    void didWake();
    void sessionResignedActive();
    void sessionBecameActive();
    void screenLocked();
    void screenUnlocked();
    void dayChanged();
    // The session path was found (or looked up in vain: empty).
    void sessionResolved();

private slots:
    void handlePrepareForSleep(bool start);
    void handleSessionLock(const QDBusMessage &message);
    void handleSessionUnlock(const QDBusMessage &message);
    void handleSessionProperties(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);
    void handleScreenSaver(bool active);

private:
    void resolveSession();
    void subscribeSession(const QString &path);
    void armDayTimer();

    Options m_options;
    bool m_started = false;
    std::optional<QString> m_sessionPath;
    std::optional<QDateTime> m_nextDayChange;
    QTimer *m_dayTimer;
};

} // namespace bramblet
