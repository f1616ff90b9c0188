#pragma once

#include "model/AccentID.h"
#include "model/HexColor.h"
#include "model/ThemeColorSlot.h"
#include "model/ThemeTerminalColors.h"

#include <array>

namespace bramblet {

// The resolved colours of one theme: every colour slot, the terminal colours (kept as text; the
// terminal converts them itself) and whether it is a light theme. Views read these through the
// theme object of the UI kit.
struct ThemeColors {
    std::array<HexColor, themeColorSlotCount> values{};
    ThemeTerminalColors terminal;
    bool isLight = false;

    HexColor color(ThemeColorSlot slot) const { return values[size_t(slot)]; }
    void setColor(ThemeColorSlot slot, HexColor color) { values[size_t(slot)] = color; }

    // The accent replaces the `accent` slot only (onAccent stays as the theme gave it); the theme
    // default accent leaves the colours unchanged.
    ThemeColors withAccent(AccentID accent) const;

    // The built-in graphite colours: what a view draws with when nothing else has been chosen.
    static const ThemeColors &graphite();

    friend bool operator==(const ThemeColors &, const ThemeColors &) = default;
};

} // namespace bramblet
