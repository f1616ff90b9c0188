/*
 * Builds the contents of device menus as plain values, and the short texts that name a service's
 * device. build runs each device of the recent list and then of each group through isHidden and
 * menuItem, and drops sections left empty. The slot describes what the command can take: its
 * platform hides devices, while a device it has no command for stays listed but disabled.
 */
#include "devices/DeviceMenuItems.h"

namespace bramblet {

namespace {

const QString kDot = QStringLiteral(" \u00B7 ");

bool isHidden(const DeviceChoice &device, const std::optional<QString> &current, const std::optional<DeviceSlot> &slot,
              bool omitsCurrent)
{
    // The current device is left out only on request; otherwise it stays and menuItem checks it.
    if (omitsCurrent && current && device.id() == *current)
        return true;
    // A slot without a platform hides nothing, and neither does a missing slot.
    return slot && slot->platform && *slot->platform != device.platform;
}

DeviceMenuItem menuItem(const DeviceChoice &device, const std::optional<QString> &current,
                        const std::optional<DeviceSlot> &slot, bool inRecent)
{
    return DeviceMenuItem{device, DeviceMenuItems::itemTitle(device, slot, inRecent),
                          current && *current == device.id(), !slot || DeviceMenuItems::fits(device, slot)};
}

} // namespace

bool DeviceMenuItems::fits(const DeviceChoice &device, const std::optional<DeviceSlot> &slot)
{
    // Whether a device fits is found by asking the slot for the rewritten command; no answer means
    // it can't be named.
    return !slot || slot->commandForDevice(device).has_value();
}

QString DeviceMenuItems::itemTitle(const DeviceChoice &device, const std::optional<DeviceSlot> &slot, bool inRecent)
{
    // A running device called Pixel in group Android reads "Pixel · Android · " plus its state
    // label among the recent ones, and loses the group part under its own heading. The state label
    // wins over "Boot it first", so that hint appears only on devices that aren't running.
    QStringList parts{device.name};
    if (inRecent)
        parts << device.group;
    if (device.isRunning)
        parts << device.stateLabel;
    else if (slot && !fits(device, slot))
        parts << QStringLiteral("Boot it first");
    return parts.join(kDot);
}

DeviceMenuItems DeviceMenuItems::build(const DeviceChoices &choices, const std::optional<QString> &current,
                                       const std::optional<DeviceSlot> &slot, bool omitsCurrent)
{
    return build(choices.devices(), choices.recentChoices(), choices.isLoaded(), current, slot, omitsCurrent);
}

DeviceMenuItems DeviceMenuItems::build(const QList<DeviceChoice> &devices, const QList<DeviceChoice> &recentDevices,
                                       bool loaded, const std::optional<QString> &current,
                                       const std::optional<DeviceSlot> &slot, bool omitsCurrent)
{
    DeviceMenuItems menu;
    DeviceMenuSection recent{QStringLiteral("Recent"), {}};
    // A recent device isn't taken out of its group below, so it can appear twice in one menu.
    for (const DeviceChoice &device : recentDevices) {
        if (!isHidden(device, current, slot, omitsCurrent))
            recent.items << menuItem(device, current, slot, true);
    }
    if (!recent.items.isEmpty())
        menu.sections << recent;
    for (const DeviceChoices::Group &group : DeviceChoices::groups(devices)) {
        DeviceMenuSection section{group.title, {}};
        for (const DeviceChoice &device : group.devices) {
            if (!isHidden(device, current, slot, omitsCurrent))
                section.items << menuItem(device, current, slot, false);
        }
        if (!section.items.isEmpty())
            menu.sections << section;
    }
    // Loading is tested first, so an unread list never claims there are no devices. Sections can
    // still be present beside this status.
    if (!loaded)
        menu.status = QStringLiteral("Loading devices\u2026");
    else if (menu.sections.isEmpty())
        menu.status = QStringLiteral("No devices");
    return menu;
}

std::optional<QString> ServiceDeviceItems::current(const DeviceChoices &choices, const QString &command,
                                                   const QString &folder)
{
    const auto parsed = MobileRunCommand::cachedParse(command, folder);
    if (!parsed || !parsed->run.device)
        return std::nullopt;
    // The reference in the command may match no listed device; then nothing is checked in the
    // menu.
    if (const auto match = choices.choiceMatching(*parsed->run.device))
        return match->id();
    return std::nullopt;
}

QString ServiceDeviceButton::helpText(const DeviceChoices &choices, const QString &command, const QString &folder)
{
    const auto parsed = MobileRunCommand::cachedParse(command, folder);
    if (parsed && parsed->run.device) {
        if (const auto match = choices.choiceMatching(*parsed->run.device))
            return QStringLiteral("Device: ") + match->name + QStringLiteral(", ") + match->group;
    }
    return QStringLiteral("Device");
}

QString ServiceDeviceField::label(const DeviceChoices &choices, const std::optional<QString> &reference)
{
    if (!reference)
        return QStringLiteral("Not set");
    if (const auto match = choices.choiceMatching(*reference))
        return match->name + kDot + match->group;
    // A device the list doesn't know still shows as the command spells it.
    return *reference;
}

} // namespace bramblet
