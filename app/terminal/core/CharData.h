#pragma once

#include "terminal/core/Attribute.h"
#include "terminal/core/TinyAtom.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Gossamvex {

// One cell of a line.
//  code 0: empty; 1...0x10FFFF (not a surrogate): a Unicode scalar; above 0x400000: a grapheme-cluster
//  handle of the owning terminal; anything else shows as a space.
//  width: 1 normally, 2 for the first cell of a wide character, 0 for the cell behind it.
// The attribute sits right after the code so that its colours are 4-byte aligned: copying and filling
// cells then compiles to plain aligned moves, which matters on the printing path.
struct CharData {
    int32_t code = 0;
    Attribute attribute{};
    int8_t width = 1;
    uint8_t unused = 0;
    TinyAtom payload{};

    // Fill cell of new lines: code 0, width 1, no payload, the plain attribute. Settable.
    static CharData Null;

    // First code of the terminal's grapheme-cluster handles is maxRune + 1.
    static constexpr int32_t maxRune = 0x400000;

    constexpr CharData() = default;
    constexpr CharData(const Attribute& attribute, int32_t code, int size = 1)
        : code(code), attribute(attribute), width(int8_t(size)) {}

    void setValue(int32_t newCode, int size)
    {
        code = newCode;
        width = int8_t(size);
    }
    void setPayload(TinyAtom atom) { payload = atom; }

    bool isSimpleRune() const { return code < maxRune; }
    bool hasPayload() const { return payload.code != 0; }
    std::optional<std::string> getPayload() const;

    // The scalar of a valid scalar code; a space for anything else (grapheme handles included).
    char32_t getCharacter() const;
    // "CharData: <code> <character or ?>"
    std::string debugDescription() const;

    // Whether the cell differs from a blank: a code, a style, a non-default colour or an underline colour.
    bool hasContent() const
    {
        return code != 0 || !attribute.style.isEmpty() || !attribute.fg.isDefault() || !attribute.bg.isDefault()
            || attribute.underlineColor.has_value();
    }

    constexpr bool operator==(const CharData&) const = default;

    static bool isValidScalar(int64_t c) { return c >= 0 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }
};

// Appends the UTF-8 form of a scalar.
void appendUtf8(std::string& out, char32_t scalar);

} // namespace Gossamvex
