#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace Gossamvex {

// Graphic character sets a program can designate into G0-G3: DEC line drawing and the national
// replacement sets. Each table maps a byte to one replacement character.
class CharSets {
public:
    class Table {
    public:
        Table() = default;
        Table(std::initializer_list<std::pair<uint8_t, char32_t>> entries);

        // The replacement character, or 0 when the byte is not in the table (fast path for printing).
        char32_t map(uint8_t byte) const { return byte < 128 ? m_map[byte] : 0; }
        // The replacement as UTF-8 text, or none.
        std::optional<std::string> find(uint8_t byte) const;
        bool contains(uint8_t byte) const { return map(byte) != 0; }
        std::optional<std::string> operator[](uint8_t byte) const { return find(byte); }
        size_t size() const;
        bool empty() const { return size() == 0; }
        bool operator==(const Table &) const = default;

    private:
        std::array<char32_t, 128> m_map{};
    };

    // Designator byte -> table; built once, never changed. Pointers to its tables stay valid for the
    // life of the process, so terminals keep `const Table*` (nullptr: no mapping).
    static const std::map<uint8_t, Table> &all();
    // The table of a designator, or nullptr when the designator has none.
    static const Table *lookup(uint8_t designator);
};

using CharSetTable = CharSets::Table;

} // namespace Gossamvex
