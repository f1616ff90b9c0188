/*
 * Builds the replacement tables for the designator bytes and finds them again. The first call of
 * all() runs build(), and later calls return the same map; lookup() goes through all(), so no
 * separate setup is needed. Inside a table, a character of 0 means that the byte has no
 * replacement, and find() and size() both rest on that rule. find() gets its text from appendUtf8,
 * while map() gives the bare character.
 */
#include "terminal/core/CharSets.h"

#include "terminal/core/CharData.h"

namespace Gossamvex {

// Bytes of 128 and above are dropped, as the array has no slot for them. If a byte is listed twice
// the later entry wins, and an entry with character 0 is the same as none.
CharSets::Table::Table(std::initializer_list<std::pair<uint8_t, char32_t>> entries)
{
    for (auto [byte, ch] : entries)
        if (byte < 128)
            m_map[byte] = ch;
}

// No replacement gives nullopt, not the byte itself, so the caller has to fall back to the
// original byte.
std::optional<std::string> CharSets::Table::find(uint8_t byte) const
{
    const char32_t c = map(byte);
    if (c == 0)
        return std::nullopt;
    std::string out;
    appendUtf8(out, c);
    return out;
}

// Scans all 128 slots on every call, and empty() does the same through it; to test a single byte,
// map() is the cheap way.
size_t CharSets::Table::size() const
{
    size_t n = 0;
    for (auto c : m_map)
        n += c != 0;
    return n;
}

namespace {

// The tables list only the bytes that differ from ASCII. In the German set 0x5B shows as U+00C4,
// while a letter such as 0x41 isn't listed and so maps to 0.
std::map<uint8_t, CharSets::Table> build()
{
    const CharSets::Table decSpecial{{0x60, U'\u25C6'}, {0x61, U'\u2592'}, {0x62, U'\u2409'}, {0x63, U'\u240C'},
                                     {0x64, U'\u240D'}, {0x65, U'\u240A'}, {0x66, U'\u00B0'}, {0x67, U'\u00B1'},
                                     {0x68, U'\u2424'}, {0x69, U'\u240B'}, {0x6A, U'\u2518'}, {0x6B, U'\u2510'},
                                     {0x6C, U'\u250C'}, {0x6D, U'\u2514'}, {0x6E, U'\u253C'}, {0x6F, U'\u23BA'},
                                     {0x70, U'\u23BB'}, {0x71, U'\u2500'}, {0x72, U'\u23BC'}, {0x73, U'\u23BD'},
                                     {0x74, U'\u251C'}, {0x75, U'\u2524'}, {0x76, U'\u2534'}, {0x77, U'\u252C'},
                                     {0x78, U'\u2502'}, {0x79, U'\u2264'}, {0x7A, U'\u2265'}, {0x7B, U'\u03C0'},
                                     {0x7C, U'\u2260'}, {0x7D, U'\u00A3'}, {0x7E, U'\u00B7'}};
    const CharSets::Table dutch{{0x23, U'\u00A3'}, {0x40, U'\u00BE'}, {0x5B, U'\u0133'},
                                {0x5C, U'\u00BD'}, {0x5D, U'|'},      {0x7B, U'\u00A8'},
                                {0x7C, U'f'},      {0x7D, U'\u00BC'}, {0x7E, U'\u00B4'}};
    const CharSets::Table finnish{{0x5B, U'\u00C4'}, {0x5C, U'\u00D6'}, {0x5D, U'\u00C5'},
                                  {0x5E, U'\u00DC'}, {0x60, U'\u00E9'}, {0x7B, U'\u00E4'},
                                  {0x7C, U'\u00F6'}, {0x7D, U'\u00E5'}, {0x7E, U'\u00FC'}};
    const CharSets::Table french{{0x23, U'\u00A3'}, {0x40, U'\u00E0'}, {0x5B, U'\u00B0'},
                                 {0x5C, U'\u00E7'}, {0x5D, U'\u00A7'}, {0x7B, U'\u00E9'},
                                 {0x7C, U'\u00F9'}, {0x7D, U'\u00E8'}, {0x7E, U'\u00A8'}};
    const CharSets::Table frenchCanadian{{0x40, U'\u00E0'}, {0x5B, U'\u00E2'}, {0x5C, U'\u00E7'}, {0x5D, U'\u00EA'},
                                         {0x5E, U'\u00EE'}, {0x60, U'\u00F4'}, {0x7B, U'\u00E9'}, {0x7C, U'\u00F9'},
                                         {0x7D, U'\u00E8'}, {0x7E, U'\u00FB'}};
    const CharSets::Table german{{0x40, U'\u00A7'}, {0x5B, U'\u00C4'}, {0x5C, U'\u00D6'}, {0x5D, U'\u00DC'},
                                 {0x7B, U'\u00E4'}, {0x7C, U'\u00F6'}, {0x7D, U'\u00FC'}, {0x7E, U'\u00DF'}};
    const CharSets::Table italian{{0x23, U'\u00A3'}, {0x40, U'\u00A7'}, {0x5B, U'\u00B0'}, {0x5C, U'\u00E7'},
                                  {0x5D, U'\u00E9'}, {0x60, U'\u00F9'}, {0x7B, U'\u00E0'}, {0x7C, U'\u00F2'},
                                  {0x7D, U'\u00E8'}, {0x7E, U'\u00EC'}};
    const CharSets::Table norwegianDanish{{0x40, U'\u00C4'}, {0x5B, U'\u00C6'}, {0x5C, U'\u00D8'}, {0x5D, U'\u00C5'},
                                          {0x5E, U'\u00DC'}, {0x60, U'\u00E4'}, {0x7B, U'\u00E6'}, {0x7C, U'\u00F8'},
                                          {0x7D, U'\u00E5'}, {0x7E, U'\u00FC'}};
    const CharSets::Table spanish{{0x23, U'\u00A3'}, {0x40, U'\u00A7'}, {0x5B, U'\u00A1'}, {0x5C, U'\u00D1'},
                                  {0x5D, U'\u00BF'}, {0x7B, U'\u00B0'}, {0x7C, U'\u00F1'}, {0x7D, U'\u00E7'}};
    const CharSets::Table swedish{{0x40, U'\u00C9'}, {0x5B, U'\u00C4'}, {0x5C, U'\u00D6'}, {0x5D, U'\u00C5'},
                                  {0x5E, U'\u00DC'}, {0x60, U'\u00E9'}, {0x7B, U'\u00E4'}, {0x7C, U'\u00F6'},
                                  {0x7D, U'\u00E5'}, {0x7E, U'\u00FC'}};
    const CharSets::Table swiss{{0x23, U'\u00F9'}, {0x40, U'\u00E0'}, {0x5B, U'\u00E9'}, {0x5C, U'\u00E7'},
                                {0x5D, U'\u00EA'}, {0x5E, U'\u00EE'}, {0x5F, U'\u00E8'}, {0x60, U'\u00F4'},
                                {0x7B, U'\u00E4'}, {0x7C, U'\u00F6'}, {0x7D, U'\u00FC'}, {0x7E, U'\u00FB'}};

    std::map<uint8_t, CharSets::Table> all;
    // Designators that share a set get their own copies: '0' and '2' compare equal by value, but
    // lookup() returns different pointers for them.
    all['0'] = decSpecial;
    all['2'] = decSpecial;
    all['A'] = CharSets::Table{{0x23, U'\u00A3'}};
    // An empty table is not the same as no table: lookup('B') returns a valid pointer whose map()
    // gives 0 for each byte, while an unknown designator returns nullptr.
    all['B'] = CharSets::Table{};
    all['4'] = dutch;
    all['5'] = finnish;
    all['C'] = finnish;
    all['R'] = french;
    all['Q'] = frenchCanadian;
    all['K'] = german;
    all['Y'] = italian;
    all['6'] = norwegianDanish;
    all['E'] = norwegianDanish;
    all['Z'] = spanish;
    all['7'] = swedish;
    all['H'] = swedish;
    all['='] = swiss;
    return all;
}

} // namespace

const std::map<uint8_t, CharSets::Table> &CharSets::all()
{
    // A local static is built on first use, and the language guarantees that this happens once
    // even when several threads call at the same time.
    static const std::map<uint8_t, Table> tables = build();
    return tables;
}

// Uses find() and not operator[], which would add an empty table for an unknown designator and
// can't be called on a const map.
const CharSets::Table *CharSets::lookup(uint8_t designator)
{
    const auto &tables = all();
    auto it = tables.find(designator);
    return it == tables.end() ? nullptr : &it->second;
}

} // namespace Gossamvex
