#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace bramblet {

// An sRGB colour as four bytes. Colours are written down as hexadecimal text everywhere (themes,
// settings, workspace colours); this is the value that text stands for, free of any GUI type so
// that records can hold and compare it.
struct HexColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;

    // Lenient parsing used by every view: non-alphanumerics are trimmed from both ends, the rest is
    // read as a hexadecimal number (an optional "0x", then digits up to the first other
    // character), and the trimmed length picks the form: 8 = AARRGGBB, 6 = RRGGBB, 3 = RGB with
    // each digit doubled. Any other length is opaque black. Never fails.
    static HexColor fromHex(QStringView text);

    // Six upper-case digits, red, green, blue; no "#", no opacity. The components are whole bytes,
    // so truncating and rounding writers give the same text.
    QString hexString() const;

    friend bool operator==(const HexColor &, const HexColor &) = default;
};

// Six upper-case hexadecimal digits, or nothing when the text is not exactly six hex digits after
// trimming blanks and tabs at both ends and one leading "#" (line breaks are not trimmed).
std::optional<QString> normalizedHexColor(QStringView text);

struct RgbComponents {
    double red = 0;
    double green = 0;
    double blue = 0;
};

// Components in 0...1 of a six-digit colour text; text that does not normalise counts as black.
RgbComponents hexComponents(QStringView text);

// Relative luminance and contrast ratio as defined by WCAG 2.0.
double relativeLuminance(QStringView text);
double contrastRatio(QStringView first, QStringView second);

// The text colour ("14151F" or "FFFFFF") that reads better on the given accent; a tie goes to the
// dark one.
QString onAccentColor(QStringView accent);

} // namespace bramblet
