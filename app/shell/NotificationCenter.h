#pragma once

// The desktop's notification centre as the application uses it: post a request under our own
// identifier, take delivered ones away by identifier, and hear the user's clicks and action choices
// with the request's details. DBusNotificationCenter speaks org.freedesktop.Notifications and keeps
// our identifiers mapped to the server's numbers; it believes signals only from the process that
// owns the service name, so another program on the bus cannot fake a click. GUI thread.

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

class QDBusMessage;

namespace bramblet {

struct NotificationAction {
    QString identifier;
    QString title;
    bool operator==(const NotificationAction &) const = default;
};

struct NotificationRequest {
    QString identifier;
    QString title;
    QString subtitle;
    QString body;
    // Every value is text.
    QVariantMap userInfo;
    QString category;
    // A sound-theme name ("dialog-error"); empty: silent.
    QString sound;
    bool operator==(const NotificationRequest &) const = default;
};

struct NotificationResponse {
    // A click on the notification itself.
    static constexpr const char *defaultAction = "default";

    QString identifier;
    QString actionIdentifier;
    QVariantMap userInfo;
};

class NotificationCenter : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(std::optional<QString> error)>;

    using QObject::QObject;

    // The actions each category offers, registered once at start.
    virtual void setCategories(const QHash<QString, QList<NotificationAction>> &categories) = 0;
    virtual void add(const NotificationRequest &request, Completion completion) = 0;
    virtual void removeDelivered(const QStringList &identifiers) = 0;
    virtual void removeAllDelivered() = 0;

signals:
    void responded(const bramblet::NotificationResponse &response);
    // The user closed one of ours without choosing anything (or after a click).
    void closedByUser(const QString &identifier);
};

class DBusNotificationCenter : public NotificationCenter {
    Q_OBJECT
public:
    static constexpr const char *serviceName = "org.freedesktop.Notifications";
    static constexpr const char *objectPath = "/org/freedesktop/Notifications";

    explicit DBusNotificationCenter(QDBusConnection connection = QDBusConnection::sessionBus(),
                                    QObject *parent = nullptr);

    void setCategories(const QHash<QString, QList<NotificationAction>> &categories) override;
    void add(const NotificationRequest &request, Completion completion) override;
    void removeDelivered(const QStringList &identifiers) override;
    void removeAllDelivered() override;

    // Known once the bus has answered who owns the service name; signals wait for it.
    bool knowsOwner() const { return !m_owner.isEmpty(); }
    // Our identifiers of the notifications shown now.
    QStringList deliveredIdentifiers() const { return m_idByIdentifier.keys(); }

private slots:
    void onActionInvoked(const QDBusMessage &message);
    void onNotificationClosed(const QDBusMessage &message);

private:
    void askOwner();
    bool fromOwner(const QDBusMessage &message) const;
    void forget(uint id);
    void close(uint id);

    QDBusConnection m_connection;
    QString m_owner;
    QHash<QString, QList<NotificationAction>> m_categories;
    QHash<QString, uint> m_idByIdentifier;
    QHash<uint, QString> m_identifierById;
    QHash<uint, QVariantMap> m_userInfoById;
    // Removed while the server had not yet said its number: closed as soon as it does.
    QSet<QString> m_removedWhilePending;
    QSet<QString> m_pending;
};

} // namespace bramblet

Q_DECLARE_METATYPE(bramblet::NotificationResponse)
