#include "terminal/core/CharData.h"

namespace Gossamvex {

CharData CharData::Null{};

std::optional<std::string> CharData::getPayload() const
{
    return payload.target();
}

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

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

} // namespace Gossamvex
