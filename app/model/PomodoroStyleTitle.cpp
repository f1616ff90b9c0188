/*
 * Gives each look its display title, kept apart from the stored names so that rewording a title
 * leaves saved settings readable.
 */
#include "model/PomodoroStyleTitle.h"

namespace bramblet {

QString pomodoroVisualStyleTitle(PomodoroVisualStyle style)
{
    switch (style) {
    case PomodoroVisualStyle::floatingBubbles:
        return QStringLiteral("Floating Bubbles");
    case PomodoroVisualStyle::softPulsate:
        return QStringLiteral("Soft Pulsate");
    case PomodoroVisualStyle::etherealDrift:
        return QStringLiteral("Ethereal Drift");
    case PomodoroVisualStyle::gentleGlow:
        return QStringLiteral("Gentle Glow");
    }
    // Reached just for a value outside the enumerators.
    return {};
}

} // namespace bramblet
