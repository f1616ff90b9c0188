// Character attributes (SGR), with both the semicolon and the colon forms of extended colours.
#include "terminal/core/Terminal.h"

#include <algorithm>

namespace Gossamvex {

// Entry k holds the separator that follows parameter k, and the last parameter normally has none.
// For the text 38:2:1;4 with four parameters the result is colon, colon, semicolon, empty.
std::vector<std::optional<uint8_t>> Terminal::parameterSeparators(const Bytes &parsTxt, size_t count)
{
    std::vector<std::optional<uint8_t>> result(count);
    size_t k = 0;
    for (uint8_t b : parsTxt) {
        if (b == ':' || b == ';') {
            // Separators past the last parameter are still counted but not stored, so a text with
            // more separators than parameters cannot write beyond the list.
            if (k < count)
                result[k] = b;
            ++k;
        }
    }
    return result;
}

// Counts the colons in a row that follow parameter index, which is the number of subparameters
// joined to it. In 38:2:10:20:30 the run from index 1 is 3. A semicolon, an empty entry or the end
// of the list stops the count, so an empty list gives 0.
int Terminal::colonRunLength(size_t index, const std::vector<std::optional<uint8_t>> &separators)
{
    int n = 0;
    while (index + size_t(n) < separators.size() && separators[index + size_t(n)] == uint8_t(':'))
        ++n;
    return n;
}

// The colour is written through a reference rather than returned as an optional: the compiler stores a
// returned optional colour byte by byte and reads it back whole, which stalls on every colour change.
bool Terminal::parseExtendedColor(size_t &i, const std::vector<std::optional<uint8_t>> &separators,
                                  const std::vector<int> &pars, size_t count, Attribute::Color &color)
{
    // Clamped before narrowing: 300 becomes 255, where a plain conversion to a byte would wrap it
    // to 44.
    auto component = [&](size_t k) { return uint8_t(std::clamp(pars[k], 0, 255)); };
    // The caller has already stepped past the 38, 48 or 58, so i is at the mode and separators[i -
    // 1] is what stood between the two. A colon there selects the colon form. The empty list used
    // for sequences without colons fails this test and falls through to the semicolon form.
    if (i >= 1 && i - 1 < separators.size() && separators[i - 1] == uint8_t(':')) {
        int k = colonRunLength(i, separators);
        int s = i < count ? pars[i] : -1;
        // Three colons after the mode mean red, green and blue follow directly: 38:2:10:20:30
        // enters with i = 1, reads indexes 2 to 4 and leaves with i = 5.
        if (s == 2 && k == 3 && i + 3 < count) {
            color = Attribute::Color::trueColor(component(i + 1), component(i + 2), component(i + 3));
            i += 4;
            return true;
        }
        // A fourth colon means there is an extra field between the mode and red. It is skipped:
        // 38:2:0:10:20:30 takes its components from indexes 3 to 5.
        if (s == 2 && k == 4 && i + 4 < count) {
            color = Attribute::Color::trueColor(component(i + 2), component(i + 3), component(i + 4));
            i += 5;
            return true;
        }
        if (s == 5 && k == 1 && i + 1 < count) {
            color = Attribute::Color::ansi256(component(i + 1));
            i += 2;
            return true;
        }
        return false;
    }
    if (i >= count)
        return false;
    int s = pars[i];
    if (s == 5) {
        if (i + 1 < count) {
            color = Attribute::Color::ansi256(component(i + 1));
            i += 2;
            return true;
        }
        // The palette index is missing. Stepping over the mode keeps the caller from reading the 5
        // as the blink attribute.
        i += 1;
        return false;
    }
    if (s == 2) {
        if (i + 3 < count) {
            color = Attribute::Color::trueColor(component(i + 1), component(i + 2), component(i + 3));
            i += 4;
            return true;
        }
        // As above, the 2 must not be read as dim when components are missing.
        i += 1;
        return false;
    }
    return false;
}

// Applies the parameters from left to right to curAttr, so later ones win: 1;0;3 ends as italic
// only. The index is shared with parseExtendedColor, which moves it past the values that belong to
// a colour.
void Terminal::cmdCharAttributes(const std::vector<int> &pars, const Bytes &collect)
{
    if (!collect.empty())
        return;
    // Shortcut for a lone reset. It does the same as case 0 below without looking at the parameter
    // text.
    if (pars.size() == 1 && pars[0] == 0) {
        curAttr = Attribute::plain;
        return;
    }
    const size_t count = pars.size();
    // Separators only matter where one is a colon; most sequences have none, and then the list (and
    // its allocation) is not needed.
    static const std::vector<std::optional<uint8_t>> noColons;
    const Bytes &text = parser.parameterText();
    const bool hasColon = std::find(text.begin(), text.end(), uint8_t(':')) != text.end();
    std::vector<std::optional<uint8_t>> withColons;
    if (hasColon)
        withColons = parameterSeparators(text, count);
    // Refers to one of two lists that both outlive the loop. The shared empty one makes every
    // separator lookup fail its bounds check, which reads as "no colon".
    const auto &separators = hasColon ? withColons : noColons;
    // Changed in place: a copy written back as a whole would be read back right away in wider pieces
    // than it was written, which stalls. Nothing below reads the current attribute.
    Attribute &a = curAttr;
    size_t i = 0;
    while (i < count) {
        int p = pars[i];
        // Advanced before the switch because parseExtendedColor expects i to be at the parameter
        // after the 38, 48 or 58.
        ++i;
        switch (p) {
        case 0:
            a = Attribute::plain;
            break;
        case 1:
            a.style.insert(CharacterStyle::bold);
            break;
        case 2:
            a.style.insert(CharacterStyle::dim);
            break;
        case 3:
            a.style.insert(CharacterStyle::italic);
            break;
        case 4:
            a.style.insert(CharacterStyle::underline);
            break;
        case 5:
            a.style.insert(CharacterStyle::blink);
            break;
        case 7:
            a.style.insert(CharacterStyle::inverse);
            break;
        case 8:
            a.style.insert(CharacterStyle::invisible);
            break;
        case 9:
            a.style.insert(CharacterStyle::crossedOut);
            break;
        // Accepted without effect; the case keeps it from being reported as unknown.
        case 21:
            break;
        // Bold and dim share this one off code, so both are removed.
        case 22:
            a.style.remove(CharacterStyle::bold);
            a.style.remove(CharacterStyle::dim);
            break;
        case 23:
            a.style.remove(CharacterStyle::italic);
            break;
        case 24:
            a.style.remove(CharacterStyle::underline);
            break;
        case 25:
            a.style.remove(CharacterStyle::blink);
            break;
        case 27:
            a.style.remove(CharacterStyle::inverse);
            break;
        case 28:
            a.style.remove(CharacterStyle::invisible);
            break;
        case 29:
            a.style.remove(CharacterStyle::crossedOut);
            break;
        // The result can be ignored because the colour is written only on success; a failed parse
        // leaves the foreground as it was.
        case 38:
            parseExtendedColor(i, separators, pars, count, a.fg);
            break;
        case 39:
            a.fg = Attribute::Color::defaultColor;
            break;
        case 48:
            parseExtendedColor(i, separators, pars, count, a.bg);
            break;
        case 49:
            a.bg = Attribute::Color::defaultColor;
            break;
        // Parsed into a temporary so that the underline colour is set only when a whole colour was
        // read.
        case 58: {
            Attribute::Color c;
            if (parseExtendedColor(i, separators, pars, count, c))
                a.underlineColor = c;
            break;
        }
        case 59:
            a.underlineColor.reset();
            break;
        // The 30s and 40s map to palette entries 0 to 7, the 90s and 100s to the bright entries 8
        // to 15: 31 gives 1, 91 gives 9. The codes 38, 39, 48 and 49 never get here, as they have
        // cases of their own.
        default:
            if (p >= 30 && p <= 37)
                a.fg = Attribute::Color::ansi256(uint8_t(p - 30));
            else if (p >= 40 && p <= 47)
                a.bg = Attribute::Color::ansi256(uint8_t(p - 40));
            else if (p >= 90 && p <= 97)
                a.fg = Attribute::Color::ansi256(uint8_t(p - 90 + 8));
            else if (p >= 100 && p <= 107)
                a.bg = Attribute::Color::ansi256(uint8_t(p - 100 + 8));
            else
                m_diagnostics->report("Unknown SGR attribute: " + std::to_string(p) + " " + describeList(pars));
            break;
        }
    }
}

} // namespace Gossamvex
