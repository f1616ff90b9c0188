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

DesktopMotionPreference::DesktopMotionPreference(QObject *parent)
    : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.connect(portalsettings::service, portalsettings::path, portalsettings::interface,
                QStringLiteral("SettingChanged"), this, SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage call = QDBusMessage::createMethodCall(portalsettings::service, portalsettings::path,
                                                       portalsettings::interface, QStringLiteral("Read"));
    call << interfaceGroup << animationsKey;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<QDBusVariant> reply = *w;
        if (!reply.isError())
            take(reply.value().variant());
        w->deleteLater();
    });
}

void DesktopMotionPreference::settingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    if (group == interfaceGroup && key == animationsKey)
        take(value.variant());
}

void DesktopMotionPreference::take(const QVariant &value)
{
    const QVariant inner = portalsettings::plainValue(value);
    if (inner.typeId() == QMetaType::Bool)
        m_reduce = !inner.toBool();
}

} // namespace bramblet
