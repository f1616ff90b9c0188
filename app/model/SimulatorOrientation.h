#pragma once

#include <optional>

namespace bramblet {

// Screen orientation of a device pane, stored as its integer.
enum class SimulatorOrientation { portrait = 1, upsideDown = 2, topLeft = 3, topRight = 4 };

std::optional<SimulatorOrientation> simulatorOrientationFromRawValue(long long value);

} // namespace bramblet
