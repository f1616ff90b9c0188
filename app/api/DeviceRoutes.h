#pragma once

// Rows 35 to 38: the devices agents see and drive. GET /devices lists them, GET /devices/logs
// reads one device's recent log, GET /devices/crashes the app crashes of one or every running
// device, and POST /device/{tool} runs one agent device tool on the device the call means. The
// /simulators forms answer the same. Every request lists the devices afresh; nothing is kept.

#include "api/APIRouter.h"

#include "model/SimulatorOrientation.h"

#include <QString>

#include <functional>

namespace bramblet {

struct DeviceRouteHooks {
    // A tap, swipe, type or key press an agent made that worked.
    std::function<void()> agentDrove;
    // Called with the device's id before each tool call; the device lifetime counts it as a use.
    std::function<void(const QString &deviceId)> agentUsed;
    // The device turned through device_rotate: its panes take the new orientation.
    std::function<void(const QString &deviceId, SimulatorOrientation)> orientPanes;
};

namespace devicetools {

// A decimal integer (an optional sign and digits only), else the fallback.
int queryInteger(const APIRouter::Query &query, const QString &key, int fallback);

void installDeviceRoutes(APIRouter &router, DeviceRouteHooks hooks = {});

} // namespace devicetools

} // namespace bramblet
