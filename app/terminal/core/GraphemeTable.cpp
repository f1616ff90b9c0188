#include "terminal/core/GraphemeTable.h"

namespace Gossamvex {

int32_t GraphemeTable::code(std::string_view cluster)
{
    std::string key(cluster);
    if (auto it = m_codes.find(key); it != m_codes.end())
        return it->second;
    if (isFull())
        return replacementCode;
    const int32_t c = firstCode + int32_t(m_texts.size());
    m_texts.push_back(key);
    m_codes.emplace(std::move(key), c);
    return c;
}

const std::string *GraphemeTable::text(int32_t code) const
{
    if (code < firstCode)
        return nullptr;
    const size_t i = size_t(code - firstCode);
    return i < m_texts.size() ? &m_texts[i] : nullptr;
}

} // namespace Gossamvex
