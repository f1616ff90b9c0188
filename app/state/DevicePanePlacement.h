#pragma once

// Where a service's device pane goes in the views, and how it follows the device the service
// uses. A device pane bound to a service (its `serviceId`) shows the device the service's app runs
// on; when the service is pointed at another device, every pane bound to it follows. A new pane
// joins the service's own pane as a "device unit": a stacked split, device above service, that the
// view's edits treat as one block. All of it runs on the GUI thread and edits views only through
// the state's view operations, so every change is normalised, stamped and saved like any other.

#include "model/DevicePane.h"
#include "model/Layout.h"
#include "model/Service.h"

#include <QUuid>

#include <functional>
#include <optional>

namespace bramblet {

class AppState;

class DevicePanePlacement {
public:
    explicit DevicePanePlacement(AppState &state);

    // Puts a pane for the service into a view: an unbound pane of the same device there is bound,
    // otherwise a device unit takes the place of the service's pane. The selected view wins when
    // it shows the service; a service that no view shows gets a view of its own while it is the
    // selected service. Nothing happens when no view fits.
    void placeDevicePane(DevicePane pane, const QUuid &serviceId);
    // Every pane bound to the service, in every view, shows this device (back in portrait).
    void repointDevicePanes(const QUuid &serviceId, DevicePlatform platform, const QString &deviceId);
    // Every pane of the device, in every view, shows it turned this way (the device was turned).
    void orientDevicePanes(DevicePlatform platform, const QString &deviceId, SimulatorOrientation orientation);
    // Turns the device pane into a unit with a new pane of the service, unless the view already
    // shows the service somewhere.
    void showServiceBesideDevice(const Service &service, const QUuid &devicePanelId, const QUuid &layoutId);

    std::optional<Layout> layoutForServicePane(const QUuid &serviceId) const;
    std::optional<Layout> makeLayoutForService(const QUuid &serviceId);
    static bool layoutHasServicePanel(const Layout &layout, const QUuid &serviceId);

    // A unit of the device panel over the service's panel, at the weight ratio of the two.
    static LayoutNode deviceUnit(const LayoutNode &devicePanel, const LayoutNode &servicePanel);

private:
    // Stores each device pane, in every view, that `edit` changes (none: left alone).
    void editDevicePanes(const std::function<std::optional<DevicePane>(const DevicePane &)> &edit);
    // Replaces the node by the unit and opens the split around it when that was collapsed.
    void insertUnit(Layout layout, const QUuid &nodeId, const LayoutNode &unit);

    AppState &m_state;
};

} // namespace bramblet
