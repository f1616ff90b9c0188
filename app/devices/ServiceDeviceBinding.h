#pragma once

// Keeping device panes and services' commands in agreement: picking a device for a service
// rewrites its command (and restarts it when it runs) and repoints its panes; picking one in a
// pane whose service cannot name devices changes only that pane; binding a pane to a stopped
// service writes the pane's device into the command, to a running one makes the panes follow the
// command; editing a stopped service's command to name another device repoints its panes. The
// state's operations are reached through the host.

#include "devices/DeviceChoices.h"
#include "devices/MobileRunCommand.h"

#include "model/DevicePane.h"
#include "model/Service.h"

#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bramblet {

class ServiceDeviceBinding {
public:
    struct Host {
        // The service's current definition; none without a view model.
        std::function<std::optional<Service>(const QUuid &)> service;
        std::function<bool(const QUuid &)> isStartingOrRunning;
        std::function<void(const Service &)> updateService;
        std::function<QCoro::Task<>(QUuid)> restartService;
        std::function<void(const QUuid &serviceId, DevicePlatform, const QString &deviceId)> repointDevicePanes;
        std::function<void(const QUuid &layoutId, const QUuid &panelId, const DevicePane &)> setPaneContent;
        // The device the command targets (id), as a service start would choose it.
        std::function<QCoro::Task<std::optional<QString>>(std::optional<DevicePlatform>, std::optional<QString>)>
            chooseRunDevice;
    };

    ServiceDeviceBinding(Host host, DeviceChoices &choices);

    QCoro::Task<> setServiceDevice(DeviceChoice choice, QUuid serviceId);
    QCoro::Task<> changePaneDevice(DeviceChoice choice, DevicePane pane, QUuid panelId, QUuid layoutId);
    QCoro::Task<> linkDevicePane(DevicePane pane, QUuid panelId, QUuid layoutId, std::optional<QUuid> serviceId);
    QCoro::Task<> adoptPaneDevice(Service service, DevicePane pane);
    // After a stored command changed; the panes follow once the device list was read, unless the
    // command changed again or the service started meanwhile.
    QCoro::Task<> serviceCommandChanged(Service service);

private:
    std::shared_ptr<const Host> m_host;
    DeviceChoices &m_choices;
};

} // namespace bramblet
