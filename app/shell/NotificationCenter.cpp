/*
 * Posts and closes desktop notifications by asynchronous D-Bus calls and turns the server's
 * signals back into our identifiers. add() files the server's number under the identifier when the
 * reply comes; until then the identifier sits in m_pending, and a removal is noted for the reply
 * to carry out. Entries leave the three lookup tables together through forget(). Both signal
 * handlers first ask fromOwner(), which rests on the owner name that the constructor's watcher and
 * askOwner() supply.
 */
#include "shell/NotificationCenter.h"

#include "ui/ElidedName.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

#include <cstdio>

namespace bramblet {

namespace {

constexpr const char *interfaceName = "org.freedesktop.Notifications";

QDBusMessage call(const char *method)
{
    return QDBusMessage::createMethodCall(QString::fromLatin1(DBusNotificationCenter::serviceName),
                                          QString::fromLatin1(DBusNotificationCenter::objectPath),
                                          QString::fromLatin1(interfaceName), QString::fromLatin1(method));
}

} // namespace

DBusNotificationCenter::DBusNotificationCenter(QDBusConnection connection, QObject *parent)
    : NotificationCenter(parent)
    , m_connection(std::move(connection))
{
    qRegisterMetaType<NotificationResponse>();
    const QString name = QString::fromLatin1(serviceName);
    // The watcher is connected before askOwner() goes out, so a server that changes between the
    // two is not missed. When the server quits, newOwner is empty and fromOwner() then refuses its
    // signals.
    auto *watcher = new QDBusServiceWatcher(name, m_connection, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) {
                m_owner = newOwner;
                // A new server knows none of our numbers.
                m_idByIdentifier.clear();
                m_identifierById.clear();
                m_userInfoById.clear();
            });
    const QString path = QString::fromLatin1(objectPath);
    const QString iface = QString::fromLatin1(interfaceName);
    // The slots take the raw QDBusMessage because fromOwner() needs the sender's name, which the
    // unpacked arguments do not carry.
    m_connection.connect(name, path, iface, QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(QDBusMessage)));
    m_connection.connect(name, path, iface, QStringLiteral("NotificationClosed"), this,
                         SLOT(onNotificationClosed(QDBusMessage)));
    askOwner();
}

void DBusNotificationCenter::askOwner()
{
    QDBusMessage ask =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    ask << QString::fromLatin1(serviceName);
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<QString> reply = *w;
        // If the watcher has reported an owner while this question was under way, that one stays.
        // An error, such as no server running yet, leaves the owner empty until the watcher
        // reports one.
        if (!reply.isError() && m_owner.isEmpty())
            m_owner = reply.value();
        w->deleteLater();
    });
}

void DBusNotificationCenter::setCategories(const QHash<QString, QList<NotificationAction>> &categories)
{
    m_categories = categories;
}

void DBusNotificationCenter::add(const NotificationRequest &request, Completion completion)
{
    // The list is flat, identifier and title by turns: with the one action job-review it reads
    // default, empty title, job-review, Review. A category without registered actions leaves just
    // the default pair.
    QStringList actions{QString::fromLatin1(NotificationResponse::defaultAction), QString()};
    for (const NotificationAction &action : m_categories.value(request.category))
        actions << action.identifier << action.title;
    QVariantMap hints;
    if (request.sound.isEmpty())
        hints.insert(QStringLiteral("suppress-sound"), true);
    else
        hints.insert(QStringLiteral("sound-name"), request.sound);
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("bramblet"));
    QString body = request.body;
    if (!request.subtitle.isEmpty())
        body = body.isEmpty() ? request.subtitle : request.subtitle + u'\n' + body;

    // The same identifier again replaces the notification shown under it.
    const uint replaces = m_idByIdentifier.value(request.identifier, 0);
    QDBusMessage notify = call("Notify");
    // Titles carry workspace, service and agent names of any length; the bubble shows a few lines.
    notify << QStringLiteral("Bramblet") << replaces << QString() << measurableName(request.title)
           << measurableName(body) << actions << hints << qint32(-1);
    m_pending.insert(request.identifier);
    // A new post overrides an earlier removal of the same identifier; otherwise the reply below
    // would close what was just asked for.
    m_removedWhilePending.remove(request.identifier);
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(notify), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, request, completion = std::move(completion)](QDBusPendingCallWatcher *w) {
                const QDBusPendingReply<uint> reply = *w;
                w->deleteLater();
                m_pending.remove(request.identifier);
                if (reply.isError()) {
                    if (completion)
                        completion(reply.error().message());
                    return;
                }
                const uint id = reply.value();
                // The server may answer with another number than the one to be replaced. If 7 was
                // filed and 9 comes back, 7 is forgotten first, so no stale entry stays behind.
                if (const auto old = m_idByIdentifier.constFind(request.identifier);
                    old != m_idByIdentifier.constEnd() && *old != id)
                    forget(*old);
                m_idByIdentifier.insert(request.identifier, id);
                m_identifierById.insert(id, request.identifier);
                m_userInfoById.insert(id, request.userInfo);
                // True when a removal came during the wait. The tables are filled by now, so
                // close() finds the entry to forget.
                if (m_removedWhilePending.remove(request.identifier))
                    close(id);
                if (completion)
                    completion(std::nullopt);
            });
}

void DBusNotificationCenter::close(uint id)
{
    QDBusMessage message = call("CloseNotification");
    message << id;
    m_connection.asyncCall(message);
    // Forgotten without waiting for the reply: the NotificationClosed signal that follows then
    // finds no identifier and is not taken for the user's doing.
    forget(id);
}

void DBusNotificationCenter::forget(uint id)
{
    const QString identifier = m_identifierById.take(id);
    // If the identifier already leads to a newer number, that entry has to stay.
    if (m_idByIdentifier.value(identifier) == id)
        m_idByIdentifier.remove(identifier);
    m_userInfoById.remove(id);
}

void DBusNotificationCenter::removeDelivered(const QStringList &identifiers)
{
    for (const QString &identifier : identifiers) {
        // Both tests can hold for one identifier while a replacement is under way: the number
        // shown now is closed here, the coming one on its reply.
        if (m_pending.contains(identifier))
            m_removedWhilePending.insert(identifier);
        if (const auto id = m_idByIdentifier.constFind(identifier); id != m_idByIdentifier.constEnd())
            close(*id);
    }
}

void DBusNotificationCenter::removeAllDelivered()
{
    // The keys are copied because close() removes entries from the table being walked.
    const QList<uint> ids = m_identifierById.keys();
    for (uint id : ids)
        close(id);
    m_removedWhilePending.unite(m_pending);
}

bool DBusNotificationCenter::fromOwner(const QDBusMessage &message) const
{
    // Signals that come before the owner is known are dropped, not kept for later.
    return !m_owner.isEmpty() && message.service() == m_owner;
}

void DBusNotificationCenter::onActionInvoked(const QDBusMessage &message)
{
    const QList<QVariant> args = message.arguments();
    if (!fromOwner(message) || args.size() < 2)
        return;
    const uint id = args.at(0).toUInt();
    const auto identifier = m_identifierById.constFind(id);
    if (identifier == m_identifierById.constEnd())
        return; // not ours, or from an earlier run
    emit responded(NotificationResponse{*identifier, args.at(1).toString(), m_userInfoById.value(id)});
}

void DBusNotificationCenter::onNotificationClosed(const QDBusMessage &message)
{
    const QList<QVariant> args = message.arguments();
    if (!fromOwner(message) || args.isEmpty())
        return;
    const uint id = args.at(0).toUInt();
    // Reason 2: dismissed by the user (1 expired, 3 closed by a call, 4 undefined).
    constexpr uint dismissedByUser = 2;
    // Read first because forget() removes it; it is empty when the number was not ours or we
    // closed it ourselves.
    const QString identifier = m_identifierById.value(id);
    forget(id);
    if (args.size() >= 2 && args.at(1).toUInt() == dismissedByUser && !identifier.isEmpty())
        emit closedByUser(identifier);
}

} // namespace bramblet
