/*
 * Writes an attribute as SGR text and hashes it. The text starts from a reset and then adds the
 * styles and colours that are set, so its effect does not depend on what was active before.
 */
#include "terminal/core/Attribute.h"

namespace Gossamvex {

namespace {

void appendColor(std::string &out, const Attribute::Color &c, int base, int brightBase, int extended)
{
    // With the foreground's bases 30, 90 and 38, code 1 gives ;31, code 9 gives ;91 and code 200
    // gives ;38;5;200.
    switch (c.kind) {
    case Attribute::Color::Kind::ansi256: {
        const int n = c.code();
        if (n < 8) {
            out += ';';
            out += std::to_string(base + n);
        } else if (n < 16) {
            out += ';';
            out += std::to_string(brightBase + n - 8);
        } else {
            out += ';';
            out += std::to_string(extended);
            out += ";5;";
            out += std::to_string(n);
        }
        break;
    }
    case Attribute::Color::Kind::trueColor:
        // Direct colour in the semicolon form that SGR reads back as the same colour.
        out += ';';
        out += std::to_string(extended);
        out += ";2;";
        out += std::to_string(c.red());
        out += ';';
        out += std::to_string(c.green());
        out += ';';
        out += std::to_string(c.blue());
        break;
    // Neither default kind adds a parameter, because the leading 0 has already reset the colours.
    case Attribute::Color::Kind::defaultColor:
    case Attribute::Color::Kind::defaultInvertedColor:
        break;
    }
}

} // namespace

std::string Attribute::toSgr() const
{
    // Bold with ANSI foreground 1 and a default background becomes 0;1;31m.
    std::string out = "0";
    if (style.contains(CharacterStyle::bold))
        out += ";1";
    if (style.contains(CharacterStyle::underline))
        out += ";4";
    if (style.contains(CharacterStyle::blink))
        out += ";5";
    if (style.contains(CharacterStyle::inverse))
        out += ";7";
    if (style.contains(CharacterStyle::invisible))
        out += ";8";
    appendColor(out, fg, 30, 90, 38);
    appendColor(out, bg, 40, 100, 48);
    out += 'm';
    return out;
}

size_t Attribute::hash() const
{
    size_t h = fg.hash();
    // Multiplying before each XOR makes the order count, so swapping two different colours
    // normally changes the hash.
    h = h * 1000003u ^ bg.hash();
    h = h * 1000003u ^ style.rawValue;
    // The added 1 keeps ansi256(0), whose own hash is 0, apart from having no underline colour.
    h = h * 1000003u ^ (underlineColor ? underlineColor->hash() + 1 : 0);
    return h;
}

} // namespace Gossamvex
