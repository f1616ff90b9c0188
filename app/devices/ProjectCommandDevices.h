#pragma once

// The devices that a mobile project's run command targets, gathered once when a folder picker,
// the add-service sheet or the API's create-service call needs them. Only Android devices exist
// on this computer (no iOS simulators), so the simulator fields always stay empty. Never fails: a
// list that cannot be read is an empty list.

#include "devices/AndroidDevice.h"
#include "processes/ProjectCommandDetector.h"

#include <QList>

#include <qcoro/qcorotask.h>

namespace bramblet::ProjectCommandDetector {

// The detector's entry of an Android device of the shared list.
Devices::Android androidEntry(const AndroidDevice &device);

// The choice from the devices present now (adb's list and the stopped virtual devices).
QCoro::Task<Devices> currentDevices();

} // namespace bramblet::ProjectCommandDetector
