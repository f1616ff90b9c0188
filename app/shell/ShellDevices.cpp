#include "shell/ShellDevices.h"

#include "device_panes/DevicePaneContent.h"
#include "devices/AndroidDeviceInput.h"
#include "devices/AndroidScreenStream.h"
#include "devices/DeviceChoices.h"
#include "devices/DeviceCrashWatcher.h"
#include "model/Json.h"
#include "shell/NotificationManager.h"
#include "state/StateAccess.h"

#include <QCoreApplication>
#include <QPointer>

namespace bramblet {

ShellDevices::ShellDevices()
    : m_port(std::make_shared<LiveDevicePort>())
{
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &ShellDevices::stopAll);
}

ShellDevices::~ShellDevices()
{
    DeviceCrashWatcher::shared().setNotifier({});
    stopAll();
}

void ShellDevices::attach(AppState &state)
{
    m_port->setState(&state);
    // The device pickers remember the devices chosen last in the user defaults.
    DeviceChoices::setSharedDefaults(&userDefaultsOf(state));
}

std::shared_ptr<DevicePort> ShellDevices::port() const
{
    return m_port;
}

void ShellDevices::detach()
{
    m_port->setState(nullptr);
    DeviceChoices::setSharedDefaults(nullptr);
}

void ShellDevices::setNotifications(NotificationManager *notifications)
{
    if (notifications == nullptr) {
        DeviceCrashWatcher::shared().setNotifier({});
        return;
    }
    QPointer<NotificationManager> guarded(notifications);
    DeviceCrashWatcher::shared().setNotifier([guarded](const QString &title, const QString &body) {
        if (!guarded) {
            return;
        }
        const NotificationSettings settings = guarded->effectiveSettings(std::nullopt);
        if (!settings.enabled) {
            return;
        }
        NotificationRequest request;
        request.identifier = json::uuidText(QUuid::createUuid());
        request.title = title;
        request.body = body;
        if (settings.playSounds) {
            request.sound = QStringLiteral("dialog-warning");
        }
        guarded->deliver(request, {}, true);
    });
}

PaneContentFactory ShellDevices::paneContents(PaneContentFactory next) const
{
    return makeDevicePaneContentFactory(std::move(next));
}

void ShellDevices::stopAll()
{
    if (m_stopped) {
        return;
    }
    m_stopped = true;
    AndroidScreenStream::stopAll();
    AndroidDeviceInput::stopAll();
    DeviceCrashWatcher::shared().stopAll();
}

} // namespace bramblet
