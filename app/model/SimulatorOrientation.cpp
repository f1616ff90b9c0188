/*
 * Casts a stored number straight to its orientation, which relies on the enum's values running
 * without gaps from 1 to 4.
 */
#include "model/SimulatorOrientation.h"

namespace bramblet {

SimulatorOrientation storedOrientation(long long number)
{
    if (number >= 1 && number <= 4) {
        return static_cast<SimulatorOrientation>(number);
    }
    return SimulatorOrientation::portrait;
}

} // namespace bramblet
