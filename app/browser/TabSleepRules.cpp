/*
 * Takes the tab's delay from the session model and caps it under memory pressure: 300 becomes 60,
 * 30 stays 30, none stays none.
 */
#include "browser/TabSleepRules.h"

#include <algorithm>

namespace bramblet {

std::optional<qint64> tabSleepDelay(BrowserSession::TabSleep sleep, const UnusedTabUnloadSettings &settings,
                                    bool underPressure)
{
    std::optional<qint64> delay = BrowserSession::unloadAfterSeconds(sleep, settings.enabled, settings.afterMinutes);
    if (delay && underPressure) {
        delay = std::min(*delay, pressureSleepDelay);
    }
    return delay;
}

} // namespace bramblet
