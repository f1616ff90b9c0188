/*
 * Derives a copy of a theme with another accent, chosen for its light or dark kind, and supplies
 * the graphite fallback.
 */
#include "model/ThemeColors.h"

#include "model/BuiltInTheme.h"

namespace bramblet {

ThemeColors ThemeColors::withAccent(AccentID accent) const
{
    ThemeColors result = *this;
    if (const auto color = accentColor(accent, isLight))
        result.setColor(ThemeColorSlot::accent, *color);
    return result;
}

const ThemeColors &ThemeColors::graphite()
{
    return builtInThemeColors(BuiltInTheme::graphite);
}

} // namespace bramblet
