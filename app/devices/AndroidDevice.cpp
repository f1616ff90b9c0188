/*
 * Maps each AndroidDevice::State to its text through a fixed table; the argument only selects the
 * overload, and a state added to the enum needs a row here.
 */
#include "devices/AndroidDevice.h"

namespace bramblet {

EnumNames<AndroidDevice::State> enumNames(AndroidDevice::State)
{
    using S = AndroidDevice::State;
    static constexpr EnumName<S> names[] = {{S::stopped, "stopped"},
                                            {S::booting, "booting"},
                                            {S::running, "running"},
                                            {S::unauthorized, "unauthorized"},
                                            {S::offline, "offline"}};
    return names;
}

} // namespace bramblet
