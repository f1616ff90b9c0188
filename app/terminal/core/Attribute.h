#pragma once

#include "terminal/core/CharacterStyle.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Gossamvex {

// How a cell is drawn. A small value without references so that a line of cells is one flat array.
struct Attribute {
    // One colour choice of a cell. Payload-free cases are constants, the others are made by functions:
    // Color::defaultColor, Color::defaultInvertedColor, Color::ansi256(n), Color::trueColor(r, g, b).
    struct Color {
        enum class Kind : uint8_t { ansi256, trueColor, defaultColor, defaultInvertedColor };

        Kind kind = Kind::defaultColor;
        uint8_t v0 = 0; // ansi256: the code; trueColor: red
        uint8_t v1 = 0; // trueColor: green
        uint8_t v2 = 0; // trueColor: blue

        static constexpr Color ansi256(uint8_t code) { return Color{Kind::ansi256, code, 0, 0}; }
        static constexpr Color trueColor(uint8_t red, uint8_t green, uint8_t blue)
        {
            return Color{Kind::trueColor, red, green, blue};
        }
        static const Color defaultColor;
        static const Color defaultInvertedColor;

        constexpr uint8_t code() const { return v0; }
        constexpr uint8_t red() const { return v0; }
        constexpr uint8_t green() const { return v1; }
        constexpr uint8_t blue() const { return v2; }
        constexpr bool isDefault() const { return kind == Kind::defaultColor; }

        constexpr bool operator==(const Color &) const = default;
        size_t hash() const { return size_t(kind) << 24 | size_t(v0) << 16 | size_t(v1) << 8 | v2; }
    };

    Color fg = Color{};
    Color bg = Color{};
    CharacterStyle style = CharacterStyle::none;
    std::optional<Color> underlineColor;

    // Default construction gives the plain attribute (both colours default, no style).
    constexpr Attribute() = default;
    constexpr Attribute(Color fg, Color bg, CharacterStyle style = CharacterStyle::none,
                        std::optional<Color> underlineColor = std::nullopt)
        : fg(fg)
        , bg(bg)
        , style(style)
        , underlineColor(underlineColor)
    {}

    // fg and bg default, no style, no underline colour: what SGR 0 restores and recycled lines use.
    static const Attribute plain;
    // Default foreground on the inverted default background: the buffer's own blank-cell attribute.
    static const Attribute empty;

    // SGR parameter text that reproduces this attribute, ending in "m" (for the status-string report).
    std::string toSgr() const;

    constexpr bool operator==(const Attribute &) const = default;
    size_t hash() const;
};

inline constexpr Attribute::Color Attribute::Color::defaultColor{Attribute::Color::Kind::defaultColor, 0, 0, 0};
inline constexpr Attribute::Color Attribute::Color::defaultInvertedColor{Attribute::Color::Kind::defaultInvertedColor,
                                                                         0, 0, 0};
inline constexpr Attribute Attribute::plain{};
inline constexpr Attribute Attribute::empty{Attribute::Color::defaultColor, Attribute::Color::defaultInvertedColor};

} // namespace Gossamvex

template<>
struct std::hash<Gossamvex::Attribute::Color> {
    size_t operator()(const Gossamvex::Attribute::Color &c) const noexcept { return c.hash(); }
};
template<>
struct std::hash<Gossamvex::Attribute> {
    size_t operator()(const Gossamvex::Attribute &a) const noexcept { return a.hash(); }
};
