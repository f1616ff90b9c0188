#pragma once

// A D-Bus session bus of the test's own (a dbus-daemon child with the session configuration), the
// environment a real program gets to run in a private home on it, a small notification server
// on the bus that records what it is asked and clicks on request, and the desktop portal's settings.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>

#include <utility>

#include <gtest/gtest.h>

namespace bramblet::test {

class PrivateBus {
public:
    PrivateBus()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=/usr/share/dbus-1/session.conf"), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        if (m_daemon.waitForStarted(60000)) {
            while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(60000)) {}
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        }
    }
    ~PrivateBus()
    {
        for (const QString &name : m_names)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    bool isUp() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }
    // A connection of its own: each one is another client on the bus.
    QDBusConnection connect(const QString &role = QStringLiteral("test-bus-"))
    {
        const QString name = role + QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_names << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

// The environment of a program started as a user would start it (no test-run marker), in the home
// folder `home` with its own XDG folders and a private runtime folder, on `bus`, offscreen.
inline QProcessEnvironment programEnvironment(const QString &home, const PrivateBus &bus)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("BRAMBLET_TEST_RUN"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    const QString runtime = home + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown {
        uint id = 0;
        uint replaces = 0;
        QString summary, body;
        QStringList actions;
        QVariantMap hints;
    };

    explicit FakeNotificationServer(QDBusConnection connection)
        : m_connection(std::move(connection))
    {
        m_connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                    QDBusConnection::ExportAllSlots);
        m_registered = m_connection.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

    bool isRegistered() const { return m_registered; }
    QList<Shown> shown;
    QList<uint> closed;
    // The ids on screen now.
    QList<uint> open;

    const Shown *last() const { return shown.isEmpty() ? nullptr : &shown.last(); }
    QStringList summaries() const
    {
        QStringList list;
        for (const Shown &s : shown)
            list << s.summary;
        return list;
    }

    // The user clicks: the server says which action, then that the notification closed.
    void click(uint id, const QString &action = QStringLiteral("default"))
    {
        emitSignal(m_connection, QStringLiteral("ActionInvoked"), {id, action});
        closeShown(id, 2);
    }
    // The user closes it without choosing anything.
    void dismiss(uint id) { closeShown(id, 2); }
    static void emitSignal(QDBusConnection connection, const QString &name, const QList<QVariant> &args)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"), name);
        signal.setArguments(args);
        connection.send(signal);
    }

public slots:
    uint Notify(const QString &, uint replaces, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int)
    {
        const uint id = replaces != 0 && open.contains(replaces) ? replaces : ++m_lastId;
        shown.append(Shown{id, replaces, summary, body, actions, hints});
        if (!open.contains(id))
            open.append(id);
        return id;
    }
    void CloseNotification(uint id)
    {
        closed.append(id);
        closeShown(id, 3);
    }
    QStringList GetCapabilities()
    {
        return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("sound")};
    }

private:
    void closeShown(uint id, uint reason)
    {
        if (open.removeAll(id) > 0)
            emitSignal(m_connection, QStringLiteral("NotificationClosed"), {id, reason});
    }

    QDBusConnection m_connection;
    bool m_registered = false;
    uint m_lastId = 0;
};

// The desktop portal's settings interface on the test's bus: `values` holds the settings by group
// and key; `reads` counts the Read calls; `change` says a setting changed as the portal does.
class FakePortalSettings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    explicit FakePortalSettings(QDBusConnection connection)
        : m_connection(std::move(connection))
    {}

    QMap<QPair<QString, QString>, QVariant> values;
    int reads = 0;

    // Takes the portal's name on the bus: until then nobody answers a Read.
    void offer()
    {
        m_connection.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                                    QDBusConnection::ExportScriptableSlots);
        m_connection.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    void change(const QString &group, const QString &key, const QVariant &value)
    {
        values.insert({group, key}, value);
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal.setArguments({group, key, QVariant::fromValue(QDBusVariant(value))});
        m_connection.send(signal);
    }

public slots:
    Q_SCRIPTABLE QDBusVariant Read(const QString &group, const QString &key)
    {
        ++reads;
        // The portal answers a variant inside a variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(values.value({group, key}, QString()))));
    }

private:
    QDBusConnection m_connection;
};

} // namespace bramblet::test
