#pragma once

// What each look of the focus timer's break screen is called where a person chooses it: in the
// settings' focus timer group and on the break screen's dots.

#include "model/PomodoroSettings.h"

#include <QString>

namespace bramblet {

// "Floating Bubbles", "Soft Pulsate", "Ethereal Drift", "Gentle Glow".
QString pomodoroVisualStyleTitle(PomodoroVisualStyle style);

} // namespace bramblet
