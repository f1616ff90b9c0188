/*
 * Turns D-Bus notices and a midnight timer into Qt signals. start() picks the buses, subscribes to
 * the sleep and screen saver notices, asks the login manager for this session's object path and
 * arms the timer; the session subscriptions follow when that reply arrives. The handlers keep no
 * state and just translate a message into a signal, while m_started decides whether a late reply
 * or a timer tick may still act. stop() undoes the subscriptions with the same arguments on the
 * same stored connections.
 */
#include "shell/SystemEventObservers.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QTimeZone>
#include <QTimer>

namespace bramblet {

namespace {

const QString loginService()
{
    return QString::fromLatin1(SystemEventObservers::kLoginService);
}

} // namespace

SystemEventObservers::SystemEventObservers(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_dayTimer(new QTimer(this))
{
    if (!m_options.now) {
        m_options.now = [] { return QDateTime::currentDateTime(); };
    }
    m_dayTimer->setSingleShot(true);
    m_dayTimer->setTimerType(Qt::PreciseTimer);
    // The signal goes out before re-arming, so nextDayChange() still gives the midnight just
    // reached while directly connected listeners run. A listener that calls stop() is honoured, as
    // armDayTimer() then returns at once.
    connect(m_dayTimer, &QTimer::timeout, this, [this] {
        emit dayChanged();
        armDayTimer();
    });
}

SystemEventObservers::~SystemEventObservers()
{
    stop();
}

void SystemEventObservers::start()
{
    if (m_started) {
        return;
    }
    m_started = true;
    // The buses are reached only now, so an observer that never starts never connects.
    if (!m_options.loginBus) {
        m_options.loginBus = QDBusConnection::systemBus();
    }
    if (!m_options.sessionBus) {
        m_options.sessionBus = QDBusConnection::sessionBus();
    }
    QDBusConnection login = *m_options.loginBus;
    if (login.isConnected()) {
        // The string-based SLOT form finds the handler by name and signature at run time, so
        // renaming it or changing its parameters breaks this without a compile error. stop()
        // repeats the same strings.
        login.connect(loginService(), QString::fromLatin1(kLoginPath), QString::fromLatin1(kLoginManager),
                      QStringLiteral("PrepareForSleep"), this, SLOT(handlePrepareForSleep(bool)));
        resolveSession();
    }
    QDBusConnection session = *m_options.sessionBus;
    if (session.isConnected()) {
        session.connect(QString::fromLatin1(kScreenSaverService), QString::fromLatin1(kScreenSaverPath),
                        QString::fromLatin1(kScreenSaverService), QStringLiteral("ActiveChanged"), this,
                        SLOT(handleScreenSaver(bool)));
    }
    armDayTimer();
}

void SystemEventObservers::stop()
{
    // This guard also protects the optionals below: start() fills both buses, and the destructor
    // may get here without start() ever having run.
    if (!m_started) {
        return;
    }
    m_started = false;
    m_dayTimer->stop();
    m_nextDayChange.reset();
    QDBusConnection login = *m_options.loginBus;
    if (login.isConnected()) {
        login.disconnect(loginService(), QString::fromLatin1(kLoginPath), QString::fromLatin1(kLoginManager),
                         QStringLiteral("PrepareForSleep"), this, SLOT(handlePrepareForSleep(bool)));
        // Unset means no answer yet and empty means the lookup failed; neither has session
        // subscriptions to drop.
        if (m_sessionPath && !m_sessionPath->isEmpty()) {
            login.disconnect(loginService(), *m_sessionPath, QString::fromLatin1(kLoginSession), QStringLiteral("Lock"),
                             this, SLOT(handleSessionLock(QDBusMessage)));
            login.disconnect(loginService(), *m_sessionPath, QString::fromLatin1(kLoginSession),
                             QStringLiteral("Unlock"), this, SLOT(handleSessionUnlock(QDBusMessage)));
            login.disconnect(loginService(), *m_sessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                             QStringLiteral("PropertiesChanged"), this,
                             SLOT(handleSessionProperties(QString, QVariantMap, QStringList)));
        }
    }
    QDBusConnection session = *m_options.sessionBus;
    if (session.isConnected()) {
        session.disconnect(QString::fromLatin1(kScreenSaverService), QString::fromLatin1(kScreenSaverPath),
                           QString::fromLatin1(kScreenSaverService), QStringLiteral("ActiveChanged"), this,
                           SLOT(handleScreenSaver(bool)));
    }
}

void SystemEventObservers::resolveSession()
{
    // Our own session: by the session id the login gave us, else by our process.
    QDBusMessage call;
    const QString sessionId = qEnvironmentVariable("XDG_SESSION_ID");
    if (!sessionId.isEmpty()) {
        call = QDBusMessage::createMethodCall(loginService(), QString::fromLatin1(kLoginPath),
                                              QString::fromLatin1(kLoginManager), QStringLiteral("GetSession"));
        call << sessionId;
    } else {
        call = QDBusMessage::createMethodCall(loginService(), QString::fromLatin1(kLoginPath),
                                              QString::fromLatin1(kLoginManager), QStringLiteral("GetSessionByPID"));
        // D-Bus matches argument types: the method takes an unsigned 32-bit number, while
        // applicationPid() returns a 64-bit one, which would be sent under another signature.
        call << quint32(QCoreApplication::applicationPid());
    }
    // The call does not block. After 5000 ms without a reply it ends as an error, which the
    // handler treats as a failed lookup.
    auto *watcher = new QDBusPendingCallWatcher(m_options.loginBus->asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        // A reply landing after stop() must not subscribe again or report a result; the watcher is
        // already queued for deletion by then.
        if (!m_started) {
            return;
        }
        if (reply.isError() || reply.value().path().isEmpty()) {
            m_sessionPath = QString();
        } else {
            subscribeSession(reply.value().path());
        }
        emit sessionResolved();
    });
}

void SystemEventObservers::subscribeSession(const QString &path)
{
    m_sessionPath = path;
    QDBusConnection login = *m_options.loginBus;
    login.connect(loginService(), path, QString::fromLatin1(kLoginSession), QStringLiteral("Lock"), this,
                  SLOT(handleSessionLock(QDBusMessage)));
    login.connect(loginService(), path, QString::fromLatin1(kLoginSession), QStringLiteral("Unlock"), this,
                  SLOT(handleSessionUnlock(QDBusMessage)));
    login.connect(loginService(), path, QStringLiteral("org.freedesktop.DBus.Properties"),
                  QStringLiteral("PropertiesChanged"), this,
                  SLOT(handleSessionProperties(QString, QVariantMap, QStringList)));
}

void SystemEventObservers::handlePrepareForSleep(bool start)
{
    if (start) {
        emit willSleep();
    } else {
        emit didWake();
    }
}

void SystemEventObservers::handleSessionLock(const QDBusMessage &)
{
    emit screenLocked();
}

void SystemEventObservers::handleSessionUnlock(const QDBusMessage &)
{
    emit screenUnlocked();
}

void SystemEventObservers::handleSessionProperties(const QString &interface, const QVariantMap &changed,
                                                   const QStringList &)
{
    // PropertiesChanged serves all interfaces of the object and carries only some properties, so
    // other interfaces and changes without Active are dropped. Absence must not read as false,
    // which is what toBool() gives for an invalid QVariant.
    if (interface != QLatin1String(kLoginSession) || !changed.contains(QStringLiteral("Active"))) {
        return;
    }
    QVariant value = changed.value(QStringLiteral("Active"));
    if (value.canConvert<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    if (value.toBool()) {
        emit sessionBecameActive();
    } else {
        emit sessionResignedActive();
    }
}

// Shares its signals with the session's Lock and Unlock handlers, so one lock is reported twice if
// the desktop sends both notices.
void SystemEventObservers::handleScreenSaver(bool active)
{
    if (active) {
        emit screenLocked();
    } else {
        emit screenUnlocked();
    }
}

void SystemEventObservers::armDayTimer()
{
    if (!m_started) {
        return;
    }
    const QDateTime now = m_options.now();
    // Tomorrow's date at 00:00 in the clock's own zone: at 23:59:30 the wait is 30,000 ms. The
    // upper bound below, 86,400,000 ms, still fits the int that the timer takes.
    const QDateTime midnight(now.date().addDays(1), QTime(0, 0), now.timeZone());
    m_nextDayChange = midnight;
    // Never less than a moment, so a clock standing at midnight does not spin.
    m_dayTimer->start(int(qBound<qint64>(1, now.msecsTo(midnight), 24LL * 3600 * 1000)));
}

} // namespace bramblet
