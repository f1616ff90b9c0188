/*
 * Provides the platform texts that JSON storage and the hash in the header both use.
 */
#include "model/DevicePlatform.h"

namespace bramblet {

EnumNames<DevicePlatform> enumNames(DevicePlatform)
{
    static constexpr EnumName<DevicePlatform> names[] = {{DevicePlatform::ios, "ios"},
                                                         {DevicePlatform::android, "android"}};
    return names;
}

} // namespace bramblet
