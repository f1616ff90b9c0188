#pragma once

#include "terminal/core/Attribute.h"
#include "terminal/core/TinyAtom.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
    constexpr CharData(const Attribute &attribute, int32_t code, int size = 1)
        : code(code)
        , attribute(attribute)
        , width(int8_t(size))
    {}

    // The bytes of CharData(attribute, code, width) as three words, on a little-endian machine, made
    // from two loads of the attribute. Hot paths store cells as these words: a cell built on the stack
    // and copied is read back in wider pieces than it was written (the attribute alone is copied as
    // overlapping words), and each such read waits for the writes to finish.
    static std::array<uint64_t, 3> wordsOf(const Attribute &attribute, int32_t code, int width)
    {
        static_assert(std::endian::native == std::endian::little);
        static_assert(sizeof(CharData) == 24 && offsetof(CharData, code) == 0 && offsetof(CharData, attribute) == 4 &&
                      sizeof(Attribute) == 14 && offsetof(CharData, width) == 18 && offsetof(CharData, unused) == 19 &&
                      offsetof(CharData, payload) == 20 && sizeof(TinyAtom) == 2);
        uint64_t low;  // attribute bytes 0-7
        uint64_t high; // attribute bytes 6-13
        std::memcpy(&low, &attribute, 8);
        std::memcpy(&high, reinterpret_cast<const char *>(&attribute) + 6, 8);
        // Cell bytes 0-3 code, 4-17 attribute, 18 width, 19 unused, 20-21 payload, 22-23 padding.
        return {uint64_t(uint32_t(code)) | low << 32, (low >> 32) | (high >> 16) << 32,
                (high >> 48) | uint64_t(uint8_t(int8_t(width))) << 16};
    }
    // Writes CharData(attribute, code, width) at dst.
    static void write(CharData *dst, const Attribute &attribute, int32_t code, int width)
    {
        if constexpr (std::endian::native == std::endian::little) {
            // Word by word: one copy of all 24 bytes would go through the stack in wider pieces.
            const auto w = wordsOf(attribute, code, width);
            char *out = reinterpret_cast<char *>(dst);
            std::memcpy(out, &w[0], 8);
            std::memcpy(out + 8, &w[1], 8);
            std::memcpy(out + 16, &w[2], 8);
        } else {
            *dst = CharData(attribute, code, width);
        }
    }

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
        return code != 0 || !attribute.style.isEmpty() || !attribute.fg.isDefault() || !attribute.bg.isDefault() ||
            attribute.underlineColor.has_value();
    }

    constexpr bool operator==(const CharData &) const = default;

    static bool isValidScalar(int64_t c) { return c >= 0 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }
};

// Appends the UTF-8 form of a scalar.
void appendUtf8(std::string &out, char32_t scalar);

} // namespace Gossamvex
