/*
 * Builds the font for the terminal grid from the settings, using the system's fixed-width font
 * when the family is unset or not installed.
 */
#include "terminal/view/TerminalFont.h"

#include <QFontDatabase>

namespace Gossamvex {

namespace {

QFont prepared(QFont font, double pointSize)
{
    font.setPointSizeF(pointSize);
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    font.setFixedPitch(true);
    // Cells are a fixed grid: no kerning between neighbours.
    font.setKerning(false);
    return font;
}

} // namespace

QFont terminalFont(const bramblet::TerminalFontSettings &settings)
{
    // Sizes outside 9 to 24 points are pulled to the nearest limit: 6 becomes 9, 40 becomes 24.
    const double size = std::clamp(settings.size, 9.0, 24.0);
    if (settings.family && QFontDatabase::hasFamily(*settings.family))
        return prepared(QFont(*settings.family), size);
    return prepared(QFontDatabase::systemFont(QFontDatabase::FixedFont), size);
}

QFont defaultTerminalFont()
{
    return terminalFont(bramblet::TerminalFontSettings{});
}

} // namespace Gossamvex
