#pragma once

// When an unused tab is put to sleep: its own choice, or the unused-tab setting for the default;
// under memory pressure nothing waits longer than a minute.

#include "model/BrowserSession.h"
#include "model/UnusedTabUnloadSettings.h"

#include <optional>

namespace bramblet {

inline constexpr qint64 pressureSleepDelay = 60;

// Seconds; none: the tab never sleeps.
std::optional<qint64> tabSleepDelay(BrowserSession::TabSleep sleep, const UnusedTabUnloadSettings &settings,
                                    bool underPressure);

} // namespace bramblet
