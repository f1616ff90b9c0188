#pragma once

// The window's builder of device panes: a pane whose content is a device gets a SimulatorPaneView
// whose reach into the application (its view, services, settings, the device list and the
// device-wide watchers) is filled here from the pane context; anything else goes to the next
// builder. Also the application's side of the service pane's Device menu and of pointing a
// service's command at a device.

#include "layout/PaneContext.h"
#include "state/StateNeighbours.h"

#include <memory>
#include <optional>

namespace bramblet {

class AppState;
struct DeviceChoice;
struct Layout;
struct Service;

PaneContentFactory makeDevicePaneContentFactory(PaneContentFactory next = {});

// Rewrites the service's command to run its app on the device, saves it, moves the panes bound
// to the service along and restarts a running service. False when the command names no device
// it can rewrite.
bool pointServiceAtDevice(AppState &state, const Service &service, const DeviceChoice &device);

// Adds a copy of the service whose command runs the app on the device, and a unit of that
// device's pane over the copy's pane beside what the view shows. None when the command names no
// device it can rewrite.
std::optional<Service> runServiceCopy(AppState &state, const Service &service, const DeviceChoice &device,
                                      const Layout &layout);

// The devices a service's command may run its app on, for the service pane's Device menu.
class LiveDevicePort : public DevicePort {
public:
    explicit LiveDevicePort(AppState *state = nullptr);
    void setState(AppState *state) { m_state = state; }

    std::optional<QString> deviceSlot(const QString &command, const QString &folder) const override;
    QList<Device> deviceChoices() const override;
    std::optional<QString> chosenDevice(const QUuid &serviceId, const QString &slot) const override;
    void chooseDevice(const QUuid &serviceId, const QString &slot, const QString &deviceId) override;

private:
    AppState *m_state;
};

} // namespace bramblet
