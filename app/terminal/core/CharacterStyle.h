/*
 * Holds a set of text styles in one byte, one bit per style, with the usual set operations on top.
 * Methods and operators work on the raw bits, so combined styles are just sums of different bits:
 * bold with italic is 1 + 64 = 65. The named constants use up all eight bits, so another style
 * would need a wider rawValue.
 */
#pragma once

#include <cstdint>
#include <initializer_list>

namespace Gossamvex {

// Text style bits of a cell; plain bit operations on one byte.
struct CharacterStyle {
    uint8_t rawValue = 0;

    constexpr CharacterStyle() = default;
    constexpr explicit CharacterStyle(uint8_t raw)
        : rawValue(raw)
    {}
    // Lets callers write a list such as {bold, underline}, giving 3. Repeated members change
    // nothing, and an empty list gives no style.
    constexpr CharacterStyle(std::initializer_list<CharacterStyle> members)
    {
        for (auto m : members)
            rawValue |= m.rawValue;
    }

    // Only declared here, because the type is still incomplete inside its own body; the values
    // follow below the struct.
    static const CharacterStyle none;
    static const CharacterStyle bold;
    static const CharacterStyle underline;
    static const CharacterStyle blink;
    static const CharacterStyle inverse;
    static const CharacterStyle invisible;
    static const CharacterStyle dim;
    static const CharacterStyle italic;
    static const CharacterStyle crossedOut;

    constexpr bool isEmpty() const { return rawValue == 0; }
    // Needs all bits of o, not just one: 3 contains 1, but 1 doesn't contain 3. An empty o is
    // contained in any style.
    constexpr bool contains(CharacterStyle o) const { return (rawValue & o.rawValue) == o.rawValue; }
    constexpr void insert(CharacterStyle o) { rawValue |= o.rawValue; }
    // Bits that aren't set are ignored: removing 2 from 7 leaves 5, and removing it again still
    // leaves 5.
    constexpr void remove(CharacterStyle o) { rawValue &= uint8_t(~o.rawValue); }
    constexpr CharacterStyle unionWith(CharacterStyle o) const { return CharacterStyle(rawValue | o.rawValue); }
    constexpr CharacterStyle intersection(CharacterStyle o) const { return CharacterStyle(rawValue & o.rawValue); }
    constexpr CharacterStyle symmetricDifference(CharacterStyle o) const
    {
        return CharacterStyle(rawValue ^ o.rawValue);
    }
    constexpr bool isSubset(CharacterStyle of) const { return (rawValue & ~of.rawValue) == 0; }
    constexpr bool isDisjoint(CharacterStyle with) const { return (rawValue & with.rawValue) == 0; }

    constexpr CharacterStyle operator|(CharacterStyle o) const { return unionWith(o); }
    constexpr CharacterStyle operator&(CharacterStyle o) const { return intersection(o); }
    constexpr CharacterStyle operator^(CharacterStyle o) const { return symmetricDifference(o); }
    constexpr CharacterStyle &operator|=(CharacterStyle o)
    {
        rawValue |= o.rawValue;
        return *this;
    }
    constexpr CharacterStyle &operator&=(CharacterStyle o)
    {
        rawValue &= o.rawValue;
        return *this;
    }
    constexpr bool operator==(const CharacterStyle &) const = default;
};

inline constexpr CharacterStyle CharacterStyle::none{uint8_t(0)};
inline constexpr CharacterStyle CharacterStyle::bold{uint8_t(1)};
inline constexpr CharacterStyle CharacterStyle::underline{uint8_t(2)};
inline constexpr CharacterStyle CharacterStyle::blink{uint8_t(4)};
inline constexpr CharacterStyle CharacterStyle::inverse{uint8_t(8)};
inline constexpr CharacterStyle CharacterStyle::invisible{uint8_t(16)};
inline constexpr CharacterStyle CharacterStyle::dim{uint8_t(32)};
inline constexpr CharacterStyle CharacterStyle::italic{uint8_t(64)};
inline constexpr CharacterStyle CharacterStyle::crossedOut{uint8_t(128)};

} // namespace Gossamvex
