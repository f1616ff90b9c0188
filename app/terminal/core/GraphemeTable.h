#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Gossamvex {

// A terminal's table of grapheme clusters that do not fit one cell code (clusters of several scalars and
// scalars outside the Basic Multilingual Plane): each distinct cluster gets the next handle above
// 0x400000, the same cluster always the same handle. The table is bounded: once `capacity` clusters are
// held, a new cluster gets U+FFFD instead, so a program cannot grow it without limit.
class GraphemeTable {
public:
    static constexpr int32_t firstCode = 0x400001;
    static constexpr int32_t replacementCode = 0xFFFD;
    static constexpr size_t defaultCapacity = 65536;

    explicit GraphemeTable(size_t capacity = defaultCapacity)
        : m_capacity(capacity)
    {}

    // Handle of a cluster (UTF-8), entering it when new; replacementCode when the table is full.
    int32_t code(std::string_view cluster);
    // The cluster of a handle, or none.
    const std::string *text(int32_t code) const;
    bool contains(std::string_view cluster) const { return m_codes.count(std::string(cluster)) != 0; }

    // Next handle to be given out.
    int32_t lastCharIndex() const { return firstCode + int32_t(m_texts.size()); }
    size_t size() const { return m_texts.size(); }
    size_t capacity() const { return m_capacity; }
    bool isFull() const { return m_texts.size() >= m_capacity; }

private:
    size_t m_capacity;
    std::unordered_map<std::string, int32_t> m_codes;
    std::vector<std::string> m_texts; // index = code - firstCode
};

} // namespace Gossamvex
