/*
 * Keeps one flag, whether to reduce motion, in step with the desktop portal. The first Read reply
 * and later SettingChanged signals both end in take(), which unwraps the value and stores its
 * opposite. Nothing is emitted on a change, so callers see it the next time they ask
 * reducesMotion().
 */
#include "shell/DesktopMotionPreference.h"

#include "shell/DesktopPortalSettings.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace bramblet {

namespace {

const QString interfaceGroup = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");

} // namespace

DesktopMotionPreference::DesktopMotionPreference(std::optional<QDBusConnection> connection, QObject *parent)
    : QObject(parent)
{
    QDBusConnection bus = connection ? *connection : QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // The slot takes the whole message: one typed by its arguments is not matched to a signal that
    // comes before QtDBus knows its variant type.
    bus.connect(portalsettings::service, portalsettings::path, portalsettings::interface,
                QStringLiteral("SettingChanged"), this, SLOT(settingChanged(QDBusMessage)));
    // Sent after the signal is connected, so a change made while the answer is on its way is not
    // missed.
    QDBusMessage call = QDBusMessage::createMethodCall(portalsettings::service, portalsettings::path,
                                                       portalsettings::interface, QStringLiteral("Read"));
    call << interfaceGroup << animationsKey;
    // An error or no answer within two seconds leaves the flag as it was.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<QDBusVariant> reply = *w;
        if (!reply.isError())
            take(reply.value().variant());
        w->deleteLater();
    });
}

void DesktopMotionPreference::settingChanged(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    // SettingChanged covers every portal setting; only this group and key, with its value as third
    // argument, count.
    if (arguments.size() == 3 && arguments[0].toString() == interfaceGroup && arguments[1].toString() == animationsKey)
        take(arguments[2]);
}

void DesktopMotionPreference::take(const QVariant &value)
{
    const QVariant inner = portalsettings::plainValue(value);
    // Animations off (false) gives m_reduce true. A value of another type is ignored and the last
    // known state stays.
    if (inner.typeId() == QMetaType::Bool)
        m_reduce = !inner.toBool();
}

} // namespace bramblet
