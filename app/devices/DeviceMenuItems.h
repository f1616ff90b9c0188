#pragma once

// What a device menu holds: a status line while the list loads or when nothing fits, the recent
// devices, then one section per group; each item titled with its name (its group in the recent
// section, its state when it runs, "Boot it first" when the command cannot name it yet), checked
// when it is the device the command uses now, and disabled when the command cannot name it. The
// service pane's device button and context submenu (ServiceDeviceItems, ServiceDeviceButton), the
// edit sheet's device field (ServiceDeviceField) and the device pane's own menu are drawn from this.

#include "devices/DeviceChoices.h"
#include "devices/MobileRunCommand.h"

#include <QList>
#include <QString>

#include <optional>

namespace bramblet {

struct DeviceMenuItem {
    DeviceChoice device;
    QString title;
    bool checked = false;
    bool enabled = true;
    bool operator==(const DeviceMenuItem &) const = default;
};

struct DeviceMenuSection {
    QString title;
    QList<DeviceMenuItem> items;
    bool operator==(const DeviceMenuSection &) const = default;
};

struct DeviceMenuItems {
    std::optional<QString> status; // "Loading devices…" or "No devices"
    QList<DeviceMenuSection> sections;
    bool operator==(const DeviceMenuItems &) const = default;

    // `current` is the device key of the device the command uses now.
    static DeviceMenuItems build(const DeviceChoices &choices, const std::optional<QString> &current,
                                 const std::optional<DeviceSlot> &slot, bool omitsCurrent);
    // The same from a list as last read: its recent devices and whether it was read at all.
    static DeviceMenuItems build(const QList<DeviceChoice> &devices, const QList<DeviceChoice> &recent, bool loaded,
                                 const std::optional<QString> &current, const std::optional<DeviceSlot> &slot,
                                 bool omitsCurrent);
    static bool fits(const DeviceChoice &device, const std::optional<DeviceSlot> &slot);
    static QString itemTitle(const DeviceChoice &device, const std::optional<DeviceSlot> &slot, bool inRecent);
};

// A service's device menu: the menu items with the device its command names checked; a pick
// switches the service to the chosen device.
struct ServiceDeviceItems {
    // The key of the listed device the service's command names, if any.
    static std::optional<QString> current(const DeviceChoices &choices, const QString &command, const QString &folder);
};

// The pane header's button that opens a service's device menu.
struct ServiceDeviceButton {
    // "Device: <name>, <group>" for the named device, else "Device".
    static QString helpText(const DeviceChoices &choices, const QString &command, const QString &folder);
};

// The edit sheet's device field: a menu that rewrites the command being edited.
struct ServiceDeviceField {
    // "<name> · <group>", the raw device text, or "Not set".
    static QString label(const DeviceChoices &choices, const std::optional<QString> &reference);
};

} // namespace bramblet
