/*
 * Asks the desktop portal over D-Bus for the double-click setting and passes the result to window
 * drag areas. The constructor subscribes to changes and sends one asynchronous read; both lead to
 * take(), which keeps the current action in m_action and emits changed() when it differs. apply()
 * hands that action to an area and does so again on each change. Without a bus connection,
 * m_action keeps its initial value.
 */
#include "shell/chrome/DesktopTitleBarPreference.h"

#include "shell/DesktopPortalSettings.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

namespace bramblet {

namespace {

const QString windowManagerGroup = QStringLiteral("org.gnome.desktop.wm.preferences");
const QString doubleClickKey = QStringLiteral("action-double-click-titlebar");

} // namespace

DesktopTitleBarPreference::DesktopTitleBarPreference(std::optional<QDBusConnection> bus, QObject *parent)
    : QObject(parent)
{
    QDBusConnection connection = bus ? *bus : QDBusConnection::sessionBus();
    if (!connection.isConnected())
        return;
    // The slot takes the whole message: one typed by its arguments is not matched to a signal that
    // comes before QtDBus knows its variant type.
    connection.connect(portalsettings::service, portalsettings::path, portalsettings::interface,
                       QStringLiteral("SettingChanged"), this, SLOT(settingChanged(QDBusMessage)));
    // The read goes out after the subscription, so a change made in between is not missed.
    QDBusMessage call = QDBusMessage::createMethodCall(portalsettings::service, portalsettings::path,
                                                       portalsettings::interface, QStringLiteral("Read"));
    call << windowManagerGroup << doubleClickKey;
    // The reply has 2000 ms to arrive and nothing blocks meanwhile; an error or timeout leaves
    // m_action as it is.
    auto *watcher = new QDBusPendingCallWatcher(connection.asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<QDBusVariant> reply = *w;
        if (!reply.isError())
            take(reply.value().variant());
        w->deleteLater();
    });
}

DesktopTitleBarPreference::Action DesktopTitleBarPreference::actionForSetting(const QString &value)
{
    if (value == u"minimize")
        return Action::minimize;
    if (value == u"none")
        return Action::none;
    return Action::maximize;
}

void DesktopTitleBarPreference::apply(WindowDragArea &area)
{
    // The signal fires only on a change, so the current action is set here first.
    area.setDoubleClickAction(m_action);
    const QPointer<WindowDragArea> target(&area);
    connect(this, &DesktopTitleBarPreference::changed, &area, [this, target] {
        if (target)
            target->setDoubleClickAction(m_action);
    });
}

void DesktopTitleBarPreference::settingChanged(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    // The signal also reports other settings; only this group and key are taken.
    if (arguments.size() == 3 && arguments[0].toString() == windowManagerGroup &&
        arguments[1].toString() == doubleClickKey)
        take(arguments[2]);
}

void DesktopTitleBarPreference::take(const QVariant &value)
{
    const QVariant inner = portalsettings::plainValue(value);
    // A value that is not text leaves the last action standing.
    if (inner.typeId() != QMetaType::QString)
        return;
    const Action action = actionForSetting(inner.toString());
    if (action == m_action)
        return;
    m_action = action;
    emit changed();
}

} // namespace bramblet
