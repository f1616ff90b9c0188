#pragma once

// The window's builder of device panes: a pane whose content is a device gets a SimulatorPaneView
// whose reach into the application (its view, services, settings, the device list and the
// device-wide watchers) is filled here from the pane context; anything else goes to the next
// builder. Also the application's side of the service pane's Device menu and of running a copy
// of a service on another device.

#include "layout/PaneContext.h"
#include "state/StateNeighbours.h"

#include <memory>
#include <optional>

namespace bramblet {

class AppState;
class LiveDeviceRuns;
struct DeviceChoice;
struct Layout;
struct Service;

// `runs` (none: no services run on devices) binds the panes to services and lists resumed runs.
PaneContentFactory makeDevicePaneContentFactory(std::shared_ptr<LiveDeviceRuns> runs, PaneContentFactory next = {});

// Adds a copy of the service whose command runs the app on the device, and a unit of that
// device's pane over the copy's pane beside what the view shows. None when the command names no
// device it can rewrite.
std::optional<Service> runServiceCopy(AppState &state, const Service &service, const DeviceChoice &device,
                                      const Layout &layout);

// The devices a service's command may run its app on, for the service pane's Device menu and the
// edit sheet's device field, drawn from the shared device list.
class LiveDevicePort : public DevicePort {
public:
    explicit LiveDevicePort(AppState *state = nullptr, std::shared_ptr<LiveDeviceRuns> runs = {});
    void setState(AppState *state) { m_state = state; }

    std::optional<QString> deviceSlot(const QString &command, const QString &folder) const override;
    void refreshDevices() override;
    QCoro::Task<ProjectCommandDetector::Devices> currentDevices() override;
    Menu serviceDeviceItems(const QUuid &serviceId) const override;
    QString serviceDeviceHelp(const QUuid &serviceId) const override;
    void pickServiceDevice(const QUuid &serviceId, const QString &key) override;
    Menu deviceFieldItems(const QString &command, const QString &folder) const override;
    std::optional<QString> deviceFieldLabel(const QString &command, const QString &folder) const override;
    std::optional<QString> commandForDevice(const QString &command, const QString &folder,
                                            const QString &key) const override;

    // The listed device of that key.
    static std::optional<DeviceChoice> listedDevice(const QString &key);

private:
    std::optional<Service> service(const QUuid &serviceId) const;

    AppState *m_state;
    std::shared_ptr<LiveDeviceRuns> m_runs; // a picked device's command, panes and run follow
};

} // namespace bramblet
