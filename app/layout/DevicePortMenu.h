#pragma once

// Draws a device menu the device port hands over into a menu: its status line, then each section
// under its heading (a separator between sections), each device with its check mark and disabled
// when the command cannot name it. A pick hands back the device's key. The service pane's Device
// button and submenu and the edit sheet's device field share it.

#include "state/StateNeighbours.h"

#include <functional>

class QMenu;

namespace bramblet {

class Theme;

void fillDevicePortMenu(QMenu *menu, const DevicePort::Menu &content, const Theme &theme,
                        std::function<void(const QString &key)> pick);

} // namespace bramblet
