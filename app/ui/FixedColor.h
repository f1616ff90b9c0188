#pragma once

#include <QColor>

namespace bramblet {

// Colours that stay the same under every theme. The first eight come as a light/dark pair and are
// chosen by the appearance the view is drawn in (which follows the theme's isLight); the rest are
// single colours.
enum class FixedColor {
    successGreen,    // start/play controls, running states, success marks
    neutralGrey,     // stopped and shut-down states
    warningAmber,    // restart controls, starting states, resource warnings
    errorRed,        // stop controls, failed states, error triangles
    cautionOrange,   // booting or shutting-down simulators
    inkContrast,     // the corner mark of a marked block tab
    additionGreen,   // added files and lines, "on" confirmations
    removalRed,      // removed files and lines, destructive buttons, sheet errors
    infoIndigo,      // info-level log patterns, view tabs, gauges
    warningOrange,   // warning-level log patterns
    dangerRed,       // errors on job pages, validation errors
    highlightPurple, // marks on quick command buttons, gauges
    logLinkBlue,     // links in log views under dark themes
};

QColor fixedColor(FixedColor color, bool lightAppearance);

} // namespace bramblet
