/*
 * Copies a built device menu into the device port's own types, keeping the order of sections and
 * entries and reducing each entry's device to its id.
 */
#include "device_panes/PortDeviceMenu.h"

namespace bramblet {

DevicePort::Menu portDeviceMenu(const DeviceMenuItems &menu)
{
    DevicePort::Menu drawn;
    drawn.status = menu.status;
    for (const DeviceMenuSection &section : menu.sections) {
        DevicePort::MenuSection copy{section.title, {}};
        for (const DeviceMenuItem &item : section.items) {
            copy.items.append(DevicePort::MenuItem{item.device.id(), item.title, item.checked, item.enabled});
        }
        drawn.sections.append(copy);
    }
    return drawn;
}

} // namespace bramblet
