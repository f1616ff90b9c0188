/*
 * Builds the one notices object on first call, so that senders and listeners share it.
 */
#include "devices/EmulatorLaunchNotices.h"

namespace bramblet {

EmulatorLaunchNotices &EmulatorLaunchNotices::shared()
{
    static EmulatorLaunchNotices notices;
    return notices;
}

} // namespace bramblet
