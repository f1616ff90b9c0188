#pragma once

namespace bramblet {

// Screen orientation of a device pane, stored as its integer.
enum class SimulatorOrientation { portrait = 1, upsideDown = 2, topLeft = 3, topRight = 4 };

// The orientation stored as `number`; portrait for a number that names none.
SimulatorOrientation storedOrientation(long long number);

} // namespace bramblet
