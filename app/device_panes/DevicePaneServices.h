#pragma once

// What a device pane reaches outside itself: its view's pane operations, the devices it may switch
// to, the workspace's services it may be linked to, the device pane settings, and the device-wide
// bookkeeping (crash watching, how many panes show a device). The window's content factory fills
// it from the application state; tests fill what they drive. Unset members stand for "not there".

#include "device_panes/SimulatorPaneModel.h"
#include "devices/AndroidDevice.h"
#include "devices/MobileRunCommand.h"
#include "model/DevicePane.h"
#include "model/DevicePaneSettings.h"
#include "model/LayoutNode.h"
#include "model/ProcessState.h"
#include "model/Service.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QObject;
class QWidget;

namespace bramblet {

class AndroidScreenView;
struct PaneContext;

struct DevicePaneServices {
    // The linked service as its controls see it.
    struct LinkedService {
        Service service;
        ProcessState effectiveState = ProcessState::stopped;
        bool canStart = false;
        bool operator==(const LinkedService &) const = default;
    };

    // --- The pane in its view ---
    std::function<bool()> isMinimizable;
    // A click on the header (not on a control), with the keys held.
    std::function<void(Qt::KeyboardModifiers)> headerTap;
    std::function<void()> closePane;
    // Stores the pane's record (a turn, a link) in its view.
    std::function<void(const DevicePane &)> updatePane;
    std::function<bool()> isSelected;
    // In a view: the window's pane context makes the header the pane's drag handle.
    PaneContext *paneContext = nullptr;
    std::optional<LayoutNode::PanelNode> panel;

    // --- Settings ---
    std::function<DevicePaneSettings()> paneSettings;
    // Calls `changed` while `receiver` lives whenever what the pane reads changes: settings,
    // services and their states, the device list.
    std::function<void(QObject *receiver, std::function<void()> changed)> onChanged;

    // --- Devices ---
    // The devices the pickers list, as last read; `refreshDevices` reads again when the list is old.
    std::function<QList<DeviceChoice>()> devices;
    // The recently chosen devices among them, most recent first (unset: none).
    std::function<QList<DeviceChoice>()> recentDevices;
    std::function<bool()> devicesLoaded;
    std::function<void()> refreshDevices;
    // Switches the pane (or its linked service, when its command names its device) to the device.
    std::function<void(const DeviceChoice &)> switchDevice;
    // Starts a copy of the linked service on another device, beside this pane.
    std::function<void(const DeviceChoice &)> runCopy;

    // --- Services ---
    std::function<QList<Service>()> workspaceServices;
    std::function<std::optional<LinkedService>()> linkedService;
    // Links the pane to a service (none: unlinks).
    std::function<void(std::optional<QUuid>)> linkService;
    std::function<void()> startLinkedService;
    // Links, points the service at the pane's device, shows it beside the pane and starts it.
    std::function<void(const Service &)> runService;
    std::function<void(const QUuid &)> stopService;
    // Types the text (and a line feed) into the service's process.
    std::function<void(const QUuid &, const QString &)> answerPrompt;
    // The axis of the unit the pane forms with its service's pane; none outside one.
    std::function<std::optional<SplitAxis>()> serviceLogAxis;
    std::function<void(SplitAxis)> setServiceLogAxis;
    // The linked service is starting the app it ran before the last quit.
    std::function<bool()> isStartingResumedApp;

    // --- Device-wide bookkeeping ---
    // Starts (true) or stops watching a running device (serial, name) for app crashes.
    std::function<void(const QString &serial, const QString &name, bool watch)> watchCrashes;
    std::function<void(DevicePlatform, const QString &deviceId)> paneOpened;
    std::function<void(DevicePlatform, const QString &deviceId)> paneClosed;
    // The options every device pane shares (frame, margin), stored in the settings.
    std::function<void(const DevicePaneSettings &)> setPaneSettings;

    // --- Parts the pane is made of (tests hand in their own) ---
    std::function<SimulatorPaneModel *(const DevicePane &, QObject *parent)> makeModel;
    std::function<AndroidScreenView *(const QString &serial, QWidget *parent)> makeScreen;
    // Turns a running device (rotation 0 to 3) and presses a key on it; failures are not shown.
    std::function<void(const QString &serial, int rotation)> rotateDevice;
    std::function<void(const QString &serial, int keyCode)> pressDeviceKey;
};

} // namespace bramblet
