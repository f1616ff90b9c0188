/*
 * Estimates how long the user has been idle from the last desktop reading and the last input seen
 * in the program's own windows. refresh() sends one asynchronous question at a time; its reply
 * ends in accept(), which keeps the reading and its time, or in fail(), which moves to the next
 * source. m_nextSource is the source to ask, m_readingSource the one behind the current figure,
 * and the two can differ while a question is open. All times are compared on the steady clock; the
 * wall clock serves only the login session's timestamp.
 */
#include "shell/DesktopIdleMonitor.h"

#include "shell/ApplicationEventWatch.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDateTime>
#include <QElapsedTimer>
#include <QVariantMap>

#include <algorithm>

namespace bramblet {

namespace {

// A call unanswered for this long finishes with an error reply, which clears m_asking and lets the
// next source have its turn.
constexpr int kIdleCallTimeoutMs = 5000;

QDBusMessage idleQuestion(DesktopIdleMonitor::Source source, const QString &sessionPath)
{
    switch (source) {
    case DesktopIdleMonitor::Source::idleMonitor:
        return QDBusMessage::createMethodCall(
            QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
            QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("GetIdletime"));
    case DesktopIdleMonitor::Source::screenSaver:
        return QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("GetSessionIdleTime"));
    // GetAll brings IdleHint and IdleSinceHint in one reply, so the two belong to the same moment.
    case DesktopIdleMonitor::Source::loginSession: {
        QDBusMessage call =
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"), sessionPath,
                                           QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
        call << QStringLiteral("org.freedesktop.login1.Session");
        return call;
    }
    case DesktopIdleMonitor::Source::ownInput:
        break;
    }
    return {};
}

} // namespace

DesktopIdleMonitor::DesktopIdleMonitor(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    if (!m_options.steadyMs) {
        // The lambda shares ownership of the timer, so the timer lives as long as any copy of the
        // function does.
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        m_options.steadyMs = [clock] { return clock->elapsed(); };
    }
    if (!m_options.realtimeUs) {
        m_options.realtimeUs = [] { return QDateTime::currentMSecsSinceEpoch() * 1000; };
    }
    // Idle time starts at zero when the monitor is made, not at some earlier input nobody saw.
    m_lastInputMs = steadyMs();
}

DesktopIdleMonitor::~DesktopIdleMonitor() = default;

qint64 DesktopIdleMonitor::steadyMs() const
{
    return m_options.steadyMs();
}

void DesktopIdleMonitor::start(ApplicationEventWatch *events)
{
    if (events)
        connect(events, &ApplicationEventWatch::userInput, this, &DesktopIdleMonitor::noteInput);
    refresh();
}

void DesktopIdleMonitor::noteInput()
{
    m_lastInputMs = steadyMs();
}

double DesktopIdleMonitor::secondsSinceLastInput()
{
    const qint64 now = steadyMs();
    // Worked example: last own input at 4000 ms and now 10000 ms give 6.0 s; a desktop reading of
    // 2.0 s taken at 9000 ms has grown to 3.0 s; the result is 3.0.
    double idle = double(std::max<qint64>(0, now - m_lastInputMs)) / 1000.0;
    if (m_readingSeconds) {
        const double desktop = *m_readingSeconds + double(std::max<qint64>(0, now - m_readingAtMs)) / 1000.0;
        idle = std::min(idle, desktop);
    }
    // Asked after the estimate is made, since refresh() may drop the reading at once; a reply
    // serves later calls.
    refresh();
    return idle;
}

void DesktopIdleMonitor::refresh()
{
    // A second question never overlaps an open one, and ownInput ends the chain: there is nothing
    // left to ask.
    if (m_asking || m_nextSource == Source::ownInput)
        return;
    ask(m_nextSource);
}

void DesktopIdleMonitor::ask(Source source)
{
    // End of the chain: the old desktop reading is dropped, so from here the estimate rests on
    // noteInput() alone.
    if (source == Source::ownInput) {
        m_readingSeconds.reset();
        m_readingSource = Source::ownInput;
        emit readingArrived();
        return;
    }
    QDBusConnection bus = source == Source::loginSession ? m_options.loginBus.value_or(QDBusConnection::systemBus())
                                                         : m_options.sessionBus.value_or(QDBusConnection::sessionBus());
    QString sessionPath;
    if (source == Source::loginSession) {
        sessionPath = m_options.sessionPath ? m_options.sessionPath().value_or(QString()) : QString();
        if (sessionPath.isEmpty()) {
            // Not known yet: our own windows answer until it is, and the session is asked next time.
            m_readingSeconds.reset();
            m_readingSource = Source::ownInput;
            emit readingArrived();
            return;
        }
    }
    if (!bus.isConnected()) {
        fail(source);
        return;
    }
    m_asking = true;
    // The watcher is a child of this monitor and the connection has it as context, so a reply that
    // comes after the monitor is gone calls nothing.
    auto *watcher =
        new QDBusPendingCallWatcher(bus.asyncCall(idleQuestion(source, sessionPath), kIdleCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, source](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        // Cleared before the reply is handled, because fail() may ask the next source right away
        // and set it again; clearing it later would wipe that out.
        m_asking = false;
        const QDBusMessage reply = w->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            fail(source);
            return;
        }
        const QVariant value = reply.arguments().constFirst();
        switch (source) {
        case Source::idleMonitor:
            accept(source, double(value.toULongLong()) / 1000.0);
            return;
        case Source::screenSaver:
            accept(source, double(value.toUInt()));
            return;
        case Source::loginSession: {
            const QVariantMap properties = qdbus_cast<QVariantMap>(value);
            const qint64 since = properties.value(QStringLiteral("IdleSinceHint")).toLongLong();
            if (since <= 0) {
                fail(source); // no program of this session sets the hint
                return;
            }
            const bool idle = properties.value(QStringLiteral("IdleHint")).toBool();
            // Microseconds to seconds: a hint set at 1000000000 and read at 1090000000 gives 90.0.
            // A session in use counts as 0.0, and a wall clock set back behind the hint is held at
            // 0 as well.
            accept(source, idle ? double(std::max<qint64>(0, m_options.realtimeUs() - since)) / 1e6 : 0.0);
            return;
        }
        case Source::ownInput:
            break;
        }
    });
}

void DesktopIdleMonitor::accept(Source source, double idleSeconds)
{
    m_nextSource = source;
    m_readingSource = source;
    m_readingSeconds = std::max(0.0, idleSeconds);
    // Stamped when the answer comes, as secondsSinceLastInput() adds the time passed since this
    // moment.
    m_readingAtMs = steadyMs();
    emit readingArrived();
}

void DesktopIdleMonitor::fail(Source source)
{
    // The next source in order, asked at once; a failed one is never asked again.
    const Source next = source == Source::idleMonitor ? Source::screenSaver
        : source == Source::screenSaver               ? Source::loginSession
                                                      : Source::ownInput;
    // Set before asking: ask() can return early while the session path is unknown, and refresh()
    // must then retry this source, not the failed one.
    m_nextSource = next;
    ask(next);
}

} // namespace bramblet
