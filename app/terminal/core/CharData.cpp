/*
 * Turns a cell's code into a character or debug text and reads its payload, with appendUtf8 as the
 * encoder.
 */
#include "terminal/core/CharData.h"

namespace Gossamvex {

CharData CharData::Null{};

std::optional<std::string> CharData::getPayload() const
{
    return payload.target();
}

// Code 0 is a valid scalar, so an empty cell gives U+0000 and not a space.
char32_t CharData::getCharacter() const
{
    return isValidScalar(code) ? char32_t(code) : U' ';
}

std::string CharData::debugDescription() const
{
    std::string out = "CharData: " + std::to_string(code) + " ";
    if (isValidScalar(code))
        appendUtf8(out, char32_t(code));
    else
        out += '?';
    return out;
}

// The caller must pass a valid scalar, as surrogates and too large values are not rejected. U+20AC
// becomes E2 82 AC.
void appendUtf8(std::string &out, char32_t c)
{
    char buf[4];
    size_t n;
    if (c < 0x80) {
        out.push_back(char(c));
        return;
    }
    if (c < 0x800) {
        buf[0] = char(0xC0 | (c >> 6));
        buf[1] = char(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        buf[0] = char(0xE0 | (c >> 12));
        buf[1] = char(0x80 | ((c >> 6) & 0x3F));
        buf[2] = char(0x80 | (c & 0x3F));
        n = 3;
    } else {
        buf[0] = char(0xF0 | (c >> 18));
        buf[1] = char(0x80 | ((c >> 12) & 0x3F));
        buf[2] = char(0x80 | ((c >> 6) & 0x3F));
        buf[3] = char(0x80 | (c & 0x3F));
        n = 4;
    }
    out.append(buf, n);
}

} // namespace Gossamvex
