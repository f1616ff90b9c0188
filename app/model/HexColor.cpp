/*
 * Turns hexadecimal colour text into numbers by two separate routes. The lenient route trims and
 * scans whatever text it gets and ends in a HexColor. The strict route accepts six digits or
 * nothing, and the luminance and contrast functions build on it, with black standing in for
 * rejected text. The same text can therefore be a colour on one route and black on the other:
 * eight digits parse leniently but do not normalise. No state is kept between calls.
 */
#include "model/HexColor.h"

#include <QChar>
#include <QList>

#include <algorithm>
#include <cmath>

namespace bramblet {

namespace {

bool isAlphanumeric(char32_t c)
{
    return QChar::isLetterOrNumber(c) || QChar::isMark(c);
}

int hexDigitValue(char32_t c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    return -1;
}

// Reads like a hexadecimal scanner: optional 0x, then digits until the first non-digit.
std::uint64_t scanHex(const std::u32string &text)
{
    size_t i = 0;
    if (text.size() >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && hexDigitValue(text[2]) >= 0)
        i = 2;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = hexDigitValue(text[i]);
        if (digit < 0)
            break;
        if (value > (UINT64_MAX >> 4))
            return UINT64_MAX; // overflow saturates, like the scanner
        value = (value << 4) | std::uint64_t(digit);
    }
    return value;
}

bool isLineBlank(QChar c)
{
    // Spaces of every kind and tabs, but not line breaks.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

double linearised(double c)
{
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

HexColor HexColor::fromHex(QStringView text)
{
    // Working in code points makes a surrogate pair count as one character in the length check
    // below.
    std::u32string chars;
    for (char32_t c : text.toUcs4())
        chars.push_back(c);
    auto first = std::find_if(chars.begin(), chars.end(), isAlphanumeric);
    // The base of the reverse iterator points just past the last match. With no match, first is
    // the end and last the beginning, so the comparison below yields an empty string.
    auto last = std::find_if(chars.rbegin(), chars.rend(), isAlphanumeric).base();
    const std::u32string trimmed = first < last ? std::u32string(first, last) : std::u32string();

    const std::uint64_t value = scanHex(trimmed);
    auto byte = [value](int shift) { return std::uint8_t((value >> shift) & 0xFF); };
    // The length counts characters, not digits scanned. "0x1234" has six, so it reads as 001234,
    // and "12G" has three, stops at 0x12 and gives 0, 17, 34.
    switch (trimmed.size()) {
    case 8:
        return {byte(16), byte(8), byte(0), byte(24)};
    case 6:
        return {byte(16), byte(8), byte(0), 255};
    case 3: {
        // Multiplying by 17 doubles the digit: 0xA becomes 170, which is 0xAA.
        auto nibble = [value](int shift) { return std::uint8_t(((value >> shift) & 0xF) * 17); };
        return {nibble(8), nibble(4), nibble(0), 255};
    }
    default:
        return {0, 0, 0, 255};
    }
}

QString HexColor::hexString() const
{
    return QStringLiteral("%1%2%3")
        .arg(red, 2, 16, QLatin1Char('0'))
        .arg(green, 2, 16, QLatin1Char('0'))
        .arg(blue, 2, 16, QLatin1Char('0'))
        .toUpper();
}

std::optional<QString> normalizedHexColor(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isLineBlank(text[begin]))
        ++begin;
    while (end > begin && isLineBlank(text[end - 1]))
        --end;
    QStringView trimmed = text.mid(begin, end - begin);
    // Only one "#" goes, and blanks after it stay, so "# FF0000" fails the length check.
    if (trimmed.startsWith(u'#'))
        trimmed = trimmed.mid(1);
    if (trimmed.size() != 6)
        return std::nullopt;
    for (QChar c : trimmed) {
        if (hexDigitValue(c.unicode()) < 0)
            return std::nullopt;
    }
    return trimmed.toString().toUpper();
}

RgbComponents hexComponents(QStringView text)
{
    // Six checked digits always fit 24 bits, so the conversion needs no error flag. "FF8000" gives
    // 1.0, about 0.502 and 0.
    const QString hex = normalizedHexColor(text).value_or(QStringLiteral("000000"));
    const uint value = hex.toUInt(nullptr, 16);
    return {((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0};
}

double relativeLuminance(QStringView text)
{
    const RgbComponents c = hexComponents(text);
    return 0.2126 * linearised(c.red) + 0.7152 * linearised(c.green) + 0.0722 * linearised(c.blue);
}

double contrastRatio(QStringView first, QStringView second)
{
    // Taking the larger luminance as numerator makes argument order irrelevant. The 0.05 keeps the
    // divisor above zero; white on black gives 1.05 / 0.05 = 21.
    const double a = relativeLuminance(first);
    const double b = relativeLuminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QString onAccentColor(QStringView accent)
{
    const QString dark = QStringLiteral("14151F");
    const QString light = QStringLiteral("FFFFFF");
    // An accent that does not normalise counts as black, so it gets the light text.
    return contrastRatio(dark, accent) >= contrastRatio(light, accent) ? dark : light;
}

} // namespace bramblet
