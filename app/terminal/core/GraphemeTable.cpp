/*
 * Maps clusters to integer handles and back, through a map for lookup by text and a vector indexed
 * by handle. Releasing a handle empties its text and queues the number, which code() reuses before
 * it grows the vector.
 */
#include "terminal/core/GraphemeTable.h"

namespace Gossamvex {

int32_t GraphemeTable::code(std::string_view cluster)
{
    std::string key(cluster);
    if (auto it = m_codes.find(key); it != m_codes.end())
        return it->second;
    // Checked after the lookup, so a full table still resolves clusters it holds. An empty key is
    // refused because empty text marks a free slot.
    if (isFull() || key.empty())
        return replacementCode;
    int32_t c;
    if (!m_free.empty()) {
        c = m_free.back();
        m_free.pop_back();
        m_texts[size_t(c - firstCode)] = key;
    } else {
        c = firstCode + int32_t(m_texts.size());
        m_texts.push_back(key);
    }
    m_codes.emplace(std::move(key), c);
    return c;
}

const std::string *GraphemeTable::text(int32_t code) const
{
    if (code < firstCode)
        return nullptr;
    const size_t i = size_t(code - firstCode);
    if (i >= m_texts.size() || m_texts[i].empty())
        return nullptr;
    return &m_texts[i];
}

size_t GraphemeTable::releaseUnused(const std::vector<bool> &inUse)
{
    size_t freed = 0;
    for (size_t i = 0; i < m_texts.size(); ++i) {
        // Skipping free slots keeps a handle from being queued twice and then given to two
        // clusters.
        if (m_texts[i].empty() || (i < inUse.size() && inUse[i]))
            continue;
        m_codes.erase(m_texts[i]);
        // An empty text marks the slot free; the memory goes too, a long cluster may never come back.
        std::string().swap(m_texts[i]);
        m_free.push_back(firstCode + int32_t(i));
        ++freed;
    }
    return freed;
}

void GraphemeTable::clear()
{
    m_codes.clear();
    m_texts.clear();
    m_free.clear();
}

} // namespace Gossamvex
