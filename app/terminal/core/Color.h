#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Gossamvex {

// A palette colour with 16-bit components (an 8-bit value v is stored as v * 257). Kept as a value:
// a terminal replaces entries of its own tables instead of changing shared colours.
struct Color {
    uint16_t red = 0;
    uint16_t green = 0;
    uint16_t blue = 0;

    constexpr Color() = default;
    constexpr Color(uint16_t red, uint16_t green, uint16_t blue)
        : red(red)
        , green(green)
        , blue(blue)
    {}
    // 8-bit components; each must be at most 255.
    static constexpr Color fromRgb8(unsigned red8, unsigned green8, unsigned blue8)
    {
        return Color(uint16_t(red8 * 257), uint16_t(green8 * 257), uint16_t(blue8 * 257));
    }

    static const Color defaultForeground;
    static const Color defaultBackground;
    static const std::array<Color, 16> defaultInstalledColors;

    // "rgb:rrrr/gggg/bbbb" with four lower-case hex digits per component.
    std::string formatAsRgbSpecification() const;

    // "#" with 3, 6, 9 or 12 hex digits, or "rgb:" with up to three components of 1-4 digits.
    static std::optional<Color> parseColor(std::span<const uint8_t> bytes);
    static std::optional<Color> parseColor(std::string_view text);

    // The given colours followed by the 6x6x6 cube and the 24-step grey ramp (256 for 16 given).
    static std::vector<Color> setupDefaultAnsiColors(std::span<const Color> initialColors);

    constexpr bool operator==(const Color &) const = default;
    size_t hash() const { return size_t(red) << 32 | size_t(green) << 16 | blue; }
};

inline constexpr Color Color::defaultForeground{0x8a3d, 0x8a3d, 0x8a3d};
inline constexpr Color Color::defaultBackground{0, 0, 0};
inline constexpr std::array<Color, 16> Color::defaultInstalledColors{
    Color::fromRgb8(0, 0, 0),      Color::fromRgb8(194, 54, 33),   Color::fromRgb8(37, 188, 36),
    Color::fromRgb8(173, 173, 39), Color::fromRgb8(73, 46, 225),   Color::fromRgb8(211, 56, 211),
    Color::fromRgb8(51, 187, 200), Color::fromRgb8(203, 204, 205), Color::fromRgb8(129, 131, 131),
    Color::fromRgb8(252, 57, 31),  Color::fromRgb8(49, 231, 34),   Color::fromRgb8(234, 236, 35),
    Color::fromRgb8(88, 51, 255),  Color::fromRgb8(249, 53, 248),  Color::fromRgb8(20, 240, 240),
    Color::fromRgb8(233, 235, 235)};

} // namespace Gossamvex

template<>
struct std::hash<Gossamvex::Color> {
    size_t operator()(const Gossamvex::Color &c) const noexcept { return c.hash(); }
};
