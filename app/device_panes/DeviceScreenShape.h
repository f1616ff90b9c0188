#pragma once

// How round a device screen's corners are (a share of its shorter side) and whether the device's
// outline is drawn around it. The pane hands one to its screen view, which lays out again when it
// changes. Compared as plain numbers: a share that is not a number equals nothing, not even itself.

namespace bramblet {

struct DeviceScreenShape {
    double cornerShare = 0;
    bool showsFrame = true;

    bool operator==(const DeviceScreenShape &) const = default;
};

} // namespace bramblet
