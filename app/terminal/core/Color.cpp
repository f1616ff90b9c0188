/*
 * Converts colours between text and 16-bit components and builds the extended palette. Both text
 * forms go through readDigits(), which moves a shared position along the bytes, and then scale(),
 * which widens each value by a digit count the caller chooses. Text that fits neither form yields
 * nullopt.
 */
#include "terminal/core/Color.h"

#include <algorithm>
#include <cstdio>

namespace Gossamvex {

namespace {

int hexValue(uint8_t b)
{
    if (b >= '0' && b <= '9')
        return b - '0';
    if (b >= 'a' && b <= 'f')
        return b - 'a' + 10;
    if (b >= 'A' && b <= 'F')
        return b - 'A' + 10;
    return -1;
}

struct Digits {
    unsigned value = 0;
    int count = 0;
};

// Up to four hex digits from pos within [pos, end); the stopping non-digit and a following "/" are consumed.
Digits readDigits(std::span<const uint8_t> bytes, size_t &pos, size_t end)
{
    Digits d;
    while (pos < end && d.count < 4) {
        const int v = hexValue(bytes[pos]);
        pos++;
        if (v < 0)
            break;
        d.value = d.value * 16 + unsigned(v);
        d.count++;
    }
    // After four digits the loop ends with the separator still unread, so it is skipped here for
    // the next component.
    if (pos < end && bytes[pos] == '/')
        pos++;
    return d;
}

uint16_t scale(unsigned v, int digits)
{
    switch (digits) {
    case 1:
        return uint16_t(v * 0x1010);
    case 2:
        // Repeats the byte, as fromRgb8 does: 0x80 becomes 0x8080.
        return uint16_t(v * 0x0101);
    case 3:
        return uint16_t((v << 4) | (v >> 4));
    default:
        return uint16_t(v);
    }
}

} // namespace

std::string Color::formatAsRgbSpecification() const
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "rgb:%04x/%04x/%04x", red, green, blue);
    return buf;
}

std::optional<Color> Color::parseColor(std::string_view text)
{
    return parseColor(std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
}

std::optional<Color> Color::parseColor(std::span<const uint8_t> bytes)
{
    if (!bytes.empty() && bytes[0] == '#') {
        const size_t k = bytes.size() - 1;
        if (k != 3 && k != 6 && k != 9 && k != 12)
            return std::nullopt;
        // Digits per component: "#80ff00" has k = 6, so span is 2 and the components start at
        // positions 1, 3 and 5.
        const size_t span = k / 3;
        uint16_t comp[3];
        for (size_t i = 0; i < 3; i++) {
            size_t pos = 1 + i * span;
            const Digits d = readDigits(bytes, pos, 1 + (i + 1) * span);
            comp[i] = scale(d.value, int(span));
        }
        return Color(comp[0], comp[1], comp[2]);
    }
    if (bytes.size() < 4 || bytes[0] != 'r' || bytes[1] != 'g' || bytes[2] != 'b' || bytes[3] != ':')
        return std::nullopt;
    size_t pos = 4;
    Digits d[3];
    int maxDigits = 0;
    for (auto &c : d) {
        c = readDigits(bytes, pos, bytes.size());
        maxDigits = std::max(maxDigits, c.count);
    }
    if (maxDigits == 0)
        return std::nullopt;
    // All three use the width of the longest component, so in "rgb:ff/8/0" the 8 counts as 08 and
    // becomes 0x0808. A component that is absent stays 0.
    return Color(scale(d[0].value, maxDigits), scale(d[1].value, maxDigits), scale(d[2].value, maxDigits));
}

std::vector<Color> Color::setupDefaultAnsiColors(std::span<const Color> initialColors)
{
    std::vector<Color> out(initialColors.begin(), initialColors.end());
    out.reserve(out.size() + 240);
    static constexpr unsigned levels[6] = {0, 95, 135, 175, 215, 255};
    // Blue changes fastest: i = 123 gives levels 3, 2 and 3, which is 175, 135, 175, at index 139
    // when 16 colours were given.
    for (unsigned i = 0; i < 216; i++)
        out.push_back(fromRgb8(levels[(i / 36) % 6], levels[(i / 6) % 6], levels[i % 6]));
    for (unsigned k = 0; k < 24; k++) {
        // The greys run from 8 to 238, and 238 * 257 = 61166 still fits 16 bits.
        const auto v = uint16_t((8 + 10 * k) * 257);
        out.emplace_back(v, v, v);
    }
    return out;
}

} // namespace Gossamvex
