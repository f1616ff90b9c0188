#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Gossamvex {

// A terminal's table of grapheme clusters that do not fit one cell code (clusters of several scalars and
// scalars outside the Basic Multilingual Plane): each distinct cluster gets a handle above 0x400000, the
// same cluster the same handle while it is held. The table is bounded: once `capacity` clusters are held,
// a new cluster gets U+FFFD. Handles no cell uses any more are given back by releaseUnused() (the
// terminal sweeps its cells when the table fills), and a released handle is handed out again, so a
// handle is only meaningful while some cell carries it.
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

    // Slots handed out so far (live or free): every live handle is below firstCode + slotCount().
    size_t slotCount() const { return m_texts.size(); }
    // Clusters held.
    size_t size() const { return m_codes.size(); }
    size_t capacity() const { return m_capacity; }
    bool isFull() const { return size() >= m_capacity; }

    // Frees every handle whose slot is false in inUse (indexed by handle - firstCode; slots past its
    // end count as unused); returns how many were freed.
    size_t releaseUnused(const std::vector<bool> &inUse);
    // Frees every handle.
    void clear();

private:
    size_t m_capacity;
    std::unordered_map<std::string, int32_t> m_codes;
    std::vector<std::string> m_texts; // index = code - firstCode; a freed slot holds an empty text
    std::vector<int32_t> m_free;      // freed handles, reused before new slots
};

} // namespace Gossamvex
