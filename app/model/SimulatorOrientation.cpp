#include "model/SimulatorOrientation.h"

namespace bramblet {

std::optional<SimulatorOrientation> simulatorOrientationFromRawValue(long long value)
{
    if (value >= 1 && value <= 4) {
        return static_cast<SimulatorOrientation>(value);
    }
    return std::nullopt;
}

} // namespace bramblet
