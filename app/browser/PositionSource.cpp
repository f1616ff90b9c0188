/*
 * Settles the program's location authorization by trying to get one position. requestAuthorization
 * creates the source and a deadline timer, asks the system bus about the service if the source is
 * GeoClue, and goes on to askForPosition; the bus replies arrive asynchronously. Each path ends in
 * settle, which keeps the first result, drops the source and emits authorizationChanged.
 * locationPermissionFor turns the result into the answer for a page.
 */
#include "browser/PositionSource.h"

#include "model/Log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QGeoPositionInfoSource>
#include <QTimer>

namespace bramblet {

EnumNames<LocationAuthorization> enumNames(LocationAuthorization)
{
    static constexpr EnumName<LocationAuthorization> names[] = {
        {LocationAuthorization::notDetermined, "notDetermined"},
        {LocationAuthorization::denied, "denied"},
        {LocationAuthorization::unavailable, "unavailable"},
        {LocationAuthorization::authorized, "authorized"},
    };
    return names;
}

EnumNames<LocationPermission> enumNames(LocationPermission)
{
    static constexpr EnumName<LocationPermission> names[] = {
        {LocationPermission::grant, "grant"},
        {LocationPermission::deny, "deny"},
        {LocationPermission::wait, "wait"},
    };
    return names;
}

// There is no default case, so a compiler that warns about switches can point out a newly added
// value; until it is handled, such a value is denied.
LocationPermission locationPermissionFor(LocationAuthorization authorization)
{
    switch (authorization) {
    case LocationAuthorization::notDetermined:
        return LocationPermission::wait;
    case LocationAuthorization::authorized:
        return LocationPermission::grant;
    case LocationAuthorization::denied:
    case LocationAuthorization::unavailable:
        break;
    }
    return LocationPermission::deny;
}

namespace {

const QString geoclueService = QStringLiteral("org.freedesktop.GeoClue2");

class LivePositionSource final : public PositionSource {
public:
    explicit LivePositionSource(int deadlineMs)
        : m_deadlineMs(deadlineMs)
    {}

    LocationAuthorization authorization() const override { return m_authorization; }

    // The result can be settled before this returns, when there is no source or no system bus, so
    // connect to authorizationChanged before calling it.
    void requestAuthorization() override
    {
        if (m_asked) {
            return;
        }
        // Never reset, so a second call does nothing, both while the answer is pending and after
        // it has come.
        m_asked = true;
        m_source = QGeoPositionInfoSource::createDefaultSource(this);
        if (!m_source) {
            settle(LocationAuthorization::unavailable, QStringLiteral("no position source"));
            return;
        }
        // Nothing may keep a page waiting longer than the deadline, whatever the service does.
        m_deadline = new QTimer(this);
        m_deadline->setSingleShot(true);
        connect(m_deadline, &QTimer::timeout, this,
                [this] { settle(LocationAuthorization::unavailable, QStringLiteral("no answer in time")); });
        m_deadline->start(m_deadlineMs);
        // Sources other than GeoClue do not depend on this bus service and are asked directly.
        if (m_source->sourceName() != u"geoclue2") {
            askForPosition();
            return;
        }
        // Without its service on the system bus the geoclue source only times out; find out first,
        // without waiting on the bus here: a service that runs already is asked, else the bus is
        // asked to start it (a service the bus cannot start is not installed).
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected() || !bus.interface()) {
            settle(LocationAuthorization::unavailable, QStringLiteral("no system bus"));
            return;
        }
        // An error reply, an empty one and "false" all lead to the start request: value(0) of an
        // empty list is an invalid variant, which reads as false.
        busCall(bus, QStringLiteral("NameHasOwner"), [this, bus](const QDBusMessage &reply) {
            if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool()) {
                askForPosition();
                return;
            }
            busCall(bus, QStringLiteral("StartServiceByName"), [this](const QDBusMessage &started) {
                // Any regular reply will do, whether the service was just started or was running
                // already; only an error means that there is none.
                if (started.type() != QDBusMessage::ReplyMessage) {
                    settle(LocationAuthorization::unavailable,
                           QStringLiteral("no location service (") + started.errorName() + QLatin1Char(')'));
                    return;
                }
                askForPosition();
            });
        });
    }

private:
    // One asynchronous call of the bus itself about the location service; `done` gets the reply
    // or the error.
    void busCall(QDBusConnection bus, const QString &method, std::function<void(const QDBusMessage &)> done)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                              QStringLiteral("/org/freedesktop/DBus"),
                                                              QStringLiteral("org.freedesktop.DBus"), method);
        message << geoclueService;
        // StartServiceByName takes a second argument, unsigned flags, so the literal must stay 0u:
        // a plain 0 would be sent as a signed integer and not match the signature. NameHasOwner
        // takes the name alone.
        if (method == u"StartServiceByName") {
            message << 0u;
        }
        // The watcher is a child of this object, so if the object goes first, the pending call
        // goes with it and `done` never runs on a dead `this`.
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [done = std::move(done)](QDBusPendingCallWatcher *finished) {
                    // The watcher is emitting this signal, so it may only be deleted later; its
                    // reply stays readable for the next line.
                    finished->deleteLater();
                    done(finished->reply());
                });
    }

    void askForPosition()
    {
        // A bus reply can arrive after the deadline has settled the matter and dropped the source.
        if (!m_source) {
            return;
        }
        // Both signals are connected before the request, so an error reported from within
        // requestUpdate is heard too.
        connect(m_source, &QGeoPositionInfoSource::positionUpdated, this,
                [this] { settle(LocationAuthorization::authorized, QStringLiteral("position received")); });
        connect(m_source, &QGeoPositionInfoSource::errorOccurred, this, [this](QGeoPositionInfoSource::Error error) {
            if (error == QGeoPositionInfoSource::AccessError) {
                settle(LocationAuthorization::denied, QStringLiteral("refused by the location service"));
            } else {
                settle(LocationAuthorization::unavailable,
                       QStringLiteral("location service error ") + QString::number(static_cast<int>(error)));
            }
        });
        // The source counts its time from here, but m_deadline started before the bus calls and
        // still bounds the whole wait.
        m_source->requestUpdate(m_deadlineMs);
    }

    // The first result wins: a position that arrives after the timeout changes nothing. Never pass
    // notDetermined, which would drop the source yet leave the question open. The signal comes
    // last, so listeners already read the final value.
    void settle(LocationAuthorization authorization, const QString &reason)
    {
        if (m_authorization != LocationAuthorization::notDetermined) {
            return;
        }
        m_authorization = authorization;
        log(u"Browser",
            QStringLiteral("location authorization ") + enumText(authorization) + QStringLiteral(": ") + reason);
        // Null when no source could be created, because the timer is made after that test.
        if (m_deadline) {
            m_deadline->stop();
        }
        // The engine keeps its own source for the pages' positions; ours has done its part.
        if (m_source) {
            // settle may be running inside one of the source's own signals, so the source is
            // disconnected at once but deleted only later.
            m_source->disconnect(this);
            m_source->deleteLater();
            m_source = nullptr;
        }
        emit authorizationChanged();
    }

    int m_deadlineMs;
    bool m_asked = false;
    LocationAuthorization m_authorization = LocationAuthorization::notDetermined;
    // Null before the request and again after settle; in between it is a child of this object.
    QGeoPositionInfoSource *m_source = nullptr;
    QTimer *m_deadline = nullptr;
};

} // namespace

std::unique_ptr<PositionSource> makeLivePositionSource(int deadlineMs)
{
    return std::make_unique<LivePositionSource>(deadlineMs);
}

} // namespace bramblet
