/*
 * Splits a command at its first ";" into key=value pairs and a payload, and fills a control struct
 * that starts out with its defaults. Pairs are read from left to right, so a repeated key
 * overwrites the earlier one, and two strict number parsers decide which values count. The payload
 * is a view into the caller's bytes and not a copy, so those bytes must outlive the result.
 */
#include "terminal/core/KittyGraphicsControl.h"

#include <charconv>
#include <string_view>

namespace Gossamvex {

namespace {

bool isAscii(std::string_view s)
{
    // The cast matters where char is signed: bytes from 0x80 up would be negative and pass the
    // test.
    for (char c : s)
        if (uint8_t(c) >= 0x80)
            return false;
    return true;
}

// Takes the whole value or nothing: "12x", an empty value and a number beyond 64 bits all fail.
// std::from_chars does not accept a plus sign, so one is stripped first: "+5" gives 5 and "++5"
// fails.
std::optional<int64_t> parseInt(std::string_view v)
{
    if (!v.empty() && v[0] == '+')
        v.remove_prefix(1);
    if (v.empty() || v[0] == '+')
        return std::nullopt;
    int64_t out = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (ec != std::errc() || p != v.data() + v.size())
        return std::nullopt;
    return out;
}

// Ids are 1 to 4294967295. Zero, a minus sign and overflow all give no id, so callers see them
// just like an absent key.
std::optional<uint32_t> parseId(std::string_view v)
{
    if (!v.empty() && v[0] == '+')
        v.remove_prefix(1);
    if (v.empty() || v[0] == '-' || v[0] == '+')
        return std::nullopt;
    uint32_t out = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (ec != std::errc() || p != v.data() + v.size() || out == 0)
        return std::nullopt;
    return out;
}

} // namespace

KittyGraphicsControl::Parsed KittyGraphicsControl::parse(std::span<const uint8_t> data)
{
    Parsed result;
    size_t semi = 0;
    while (semi < data.size() && data[semi] != ';')
        ++semi;
    std::string_view controlText(reinterpret_cast<const char *>(data.data()), semi);
    // Without a ";" the whole input is control text and the payload stays empty.
    if (semi < data.size())
        result.payload = data.subspan(semi + 1);
    KittyGraphicsControl &c = result.control;
    int64_t more = 0;
    size_t start = 0;
    // With <=, the text after a trailing comma, or an empty text, still gets one pass as an empty
    // piece, which is skipped for lack of "=". The last piece sets start to size + 1 and ends the
    // loop.
    while (start <= controlText.size()) {
        size_t comma = controlText.find(',', start);
        if (comma == std::string_view::npos)
            comma = controlText.size();
        std::string_view piece = controlText.substr(start, comma - start);
        start = comma + 1;
        size_t eq = piece.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string_view key = piece.substr(0, eq), value = piece.substr(eq + 1);
        // Keys are exactly one character and case matters: 'x' and 'X' fill different fields.
        if (!isAscii(key) || !isAscii(value) || key.size() != 1)
            continue;
        // A bad value writes the default instead of leaving the field alone, so "s=5,s=x" ends
        // with width 0. The defaults given below must match the member initialisers in the header.
        auto integer = [&](int64_t &field, int64_t def) { field = parseInt(value).value_or(def); };
        auto character = [&](char &field, char def) { field = value.empty() ? def : value[0]; };
        auto optChar = [&](std::optional<char> &field) {
            field = value.empty() ? std::nullopt : std::optional<char>(value[0]);
        };
        switch (key[0]) {
        case 'a':
            character(c.action, 't');
            break;
        case 'q':
            integer(c.suppressResponses, 0);
            break;
        case 'f':
            integer(c.format, 32);
            break;
        case 't':
            character(c.transmission, 'd');
            break;
        case 's':
            integer(c.width, 0);
            break;
        case 'v':
            integer(c.height, 0);
            break;
        case 'x':
            integer(c.cropX, 0);
            break;
        case 'y':
            integer(c.cropY, 0);
            break;
        case 'w':
            integer(c.cropWidth, 0);
            break;
        case 'h':
            integer(c.cropHeight, 0);
            break;
        case 'S':
            integer(c.dataSize, 0);
            break;
        case 'O':
            integer(c.dataOffset, 0);
            break;
        case 'i':
            // An invalid id clears the field, even after a valid one: "i=5,i=0" leaves no image
            // id.
            c.imageId = parseId(value);
            break;
        case 'I':
            c.imageNumber = parseId(value);
            break;
        case 'p':
            c.placementId = parseId(value);
            break;
        case 'P':
            c.parentImageId = parseId(value);
            break;
        case 'Q':
            c.parentPlacementId = parseId(value);
            break;
        case 'H':
            integer(c.offsetH, 0);
            break;
        case 'V':
            integer(c.offsetV, 0);
            break;
        case 'X':
            integer(c.pixelOffsetX, 0);
            break;
        case 'Y':
            integer(c.pixelOffsetY, 0);
            break;
        case 'U':
            integer(c.unicodePlaceholder, 0);
            break;
        case 'z':
            integer(c.zIndex, 0);
            break;
        case 'm':
            // Held back in a local, since 't' may come later in the text and decides whether this
            // value counts.
            integer(more, 0);
            break;
        case 'o':
            optChar(c.compression);
            break;
        case 'c':
            integer(c.columns, 0);
            break;
        case 'r':
            integer(c.rows, 0);
            break;
        case 'C':
            integer(c.cursorPolicy, 0);
            break;
        case 'd':
            optChar(c.deleteMode);
            break;
        default:
            break;
        }
    }
    // Only direct transmission can continue in further chunks, so "t=f,m=1" ends with more at 0.
    c.more = c.transmission == 'd' ? more : 0;
    return result;
}

} // namespace Gossamvex
