#pragma once

// A device menu as the state's device port hands it to the panes and the sheets: each entry by
// its device key, title, check mark and whether it may be chosen.

#include "devices/DeviceMenuItems.h"
#include "state/StateNeighbours.h"

namespace bramblet {

DevicePort::Menu portDeviceMenu(const DeviceMenuItems &menu);

} // namespace bramblet
