#pragma once

// One Android target the user can pick: a phone or tablet on adb, a running emulator, or a virtual
// device of the local SDK that is not running. Device pickers, panes and the agents' device list
// all receive these.

#include "model/EnumText.h"

#include <QString>

#include <optional>

namespace bramblet {

struct AndroidDevice {
    // In display order of importance: a stopped virtual device, one on adb still booting, booted,
    // not yet allowed on the phone, any other adb state.
    enum class State { stopped, booting, running, unauthorized, offline };

    QString id;   // the AVD name when known, else the adb serial
    QString name; // the AVD's display name, a phone's model, or the serial
    std::optional<QString> serial;
    bool isEmulator = false;
    State state = State::stopped;
    std::optional<QString> version; // "Android 14" from a device, "API 34" from a stopped AVD

    bool operator==(const AndroidDevice &) const = default;
};

EnumNames<AndroidDevice::State> enumNames(AndroidDevice::State);

} // namespace bramblet
