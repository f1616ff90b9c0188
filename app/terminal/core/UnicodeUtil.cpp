/*
 * Answers width and property questions about scalars, splits text into grapheme clusters and
 * converts between UTF-8 and scalars. Most property questions come down to one packed table lookup
 * and a bit test. Cluster splitting feeds scalars one at a time, in order, to a GraphemeBreaker,
 * which keeps just enough state to decide on each boundary. Decoding and toUtf8 replace bad input
 * with U+FFFD instead of failing.
 */
#include "terminal/core/UnicodeUtil.h"

#include "terminal/core/CharData.h"
#include "terminal/core/UnicodeTables.h"

#include <algorithm>

namespace Gossamvex::UnicodeUtil {

// The table must be sorted, without overlaps, and its ranges include both ends. The search keeps
// the candidates in the half-open span from lo to hi.
bool isInRanges(uint32_t c, std::span<const LH> table)
{
    // Rejects values outside the whole table early; the empty test must come first because front
    // and back need an element.
    if (table.empty() || c < table.front().lo || c > table.back().hi)
        return false;
    size_t lo = 0;
    size_t hi = table.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (c > table[mid].hi)
            lo = mid + 1;
        else if (c < table[mid].lo)
            hi = mid;
        else
            return true;
    }
    return false;
}

// Takes the index of the last entry, not the count, so -1 stands for an empty table.
bool isInRanges(uint32_t c, const LH *table, int lastIndex)
{
    return lastIndex >= 0 && isInRanges(c, std::span<const LH>(table, size_t(lastIndex) + 1));
}

std::span<const LH> wideTable()
{
    return UnicodeTables::kWide;
}

int columnWidth(uint32_t c)
{
    // Answers ASCII without the table: printable characters are 1, NUL is 0 and the other controls
    // are -1. DEL, 0x7F, goes on to the lookup.
    if (c < 0x7F)
        return c >= 0x20 ? 1 : (c == 0 ? 0 : -1);
    static constexpr int widths[4] = {0, 1, 2, -1};
    return widths[UnicodeTables::properties(c) & 3];
}

bool isEmojiPresentationBase(uint32_t c)
{
    return UnicodeTables::properties(c) & (1 << 5);
}
bool isEmojiModifier(uint32_t c)
{
    return UnicodeTables::properties(c) & (1 << 3);
}
bool isVariationSelector(uint32_t c)
{
    return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x180B && c <= 0x180D) ||
        c == 0x180F;
}
bool hasCombiningClass(uint32_t c)
{
    return UnicodeTables::properties(c) & (1 << 2);
}

// Decides on the boundary from the state left by earlier scalars, then updates that state for the
// next call. Each scalar must therefore be passed exactly once and in order, even when the answer
// is not needed.
bool GraphemeBreaker::isBoundaryBefore(uint32_t c)
{
    using G = GraphemeBreak;
    const uint16_t props = UnicodeTables::properties(c);
    const G p = G((props >> 6) & 0xF);
    const bool pict = props & (1 << 4);
    bool boundary = true;
    // The first matching rule wins, so the order matters: CR LF has to be tested before the rule
    // that splits after every control. For regional indicators the count covers those before c:
    // the second sees 1 and joins, the third sees 2 and starts a new pair.
    if (m_started) {
        const G prev = m_prev;
        if (prev == G::CR && p == G::LF)
            boundary = false;
        else if (prev == G::Control || prev == G::CR || prev == G::LF)
            boundary = true;
        else if (p == G::Control || p == G::CR || p == G::LF)
            boundary = true;
        else if (prev == G::L && (p == G::L || p == G::V || p == G::LV || p == G::LVT))
            boundary = false;
        else if ((prev == G::LV || prev == G::V) && (p == G::V || p == G::T))
            boundary = false;
        else if ((prev == G::LVT || prev == G::T) && p == G::T)
            boundary = false;
        else if (p == G::Extend || p == G::ZWJ || p == G::SpacingMark)
            boundary = false;
        else if (prev == G::Prepend)
            boundary = false;
        else if (m_pictographicZwj && pict)
            boundary = false;
        else if (prev == G::RegionalIndicator && p == G::RegionalIndicator)
            boundary = m_regionalCount % 2 == 0;
    }

    // Tracks a pictograph, any Extend scalars, then one ZWJ; only then does a following pictograph
    // join. U+1F468, ZWJ, U+1F469 is thus one cluster, while a second ZWJ in a row clears the
    // state.
    if (pict) {
        m_inPictographic = true;
        m_pictographicZwj = false;
    } else if (m_inPictographic && p == G::Extend) {
        m_pictographicZwj = false;
    } else if (m_inPictographic && p == G::ZWJ) {
        m_pictographicZwj = true;
        m_inPictographic = false;
    } else {
        m_inPictographic = false;
        m_pictographicZwj = false;
    }
    // Reads the old m_prev, so this must run before it is overwritten below.
    if (p == G::RegionalIndicator)
        m_regionalCount = (m_started && m_prev == G::RegionalIndicator) ? m_regionalCount + 1 : 1;
    else
        m_regionalCount = 0;
    m_prev = p;
    m_started = true;
    return boundary;
}

size_t firstClusterLength(std::u32string_view s)
{
    GraphemeBreaker breaker;
    // The breaker is called before i is tested because it has to take in the first scalar too,
    // whose boundary is then ignored.
    for (size_t i = 0; i < s.size(); i++)
        if (breaker.isBoundaryBefore(s[i]) && i > 0)
            return i;
    return s.size();
}

bool isSingleGraphemeCluster(std::u32string_view s)
{
    return !s.empty() && firstClusterLength(s) == s.size();
}

std::u32string fromUtf8(std::string_view text, bool *ok)
{
    if (ok)
        *ok = true;
    std::u32string out;
    // Each byte yields at most one scalar, so this is enough room for any input.
    out.reserve(text.size());
    const auto *b = reinterpret_cast<const uint8_t *>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const uint8_t c = b[i];
        if (c < 0x80) {
            out += char32_t(c);
            i++;
            continue;
        }
        int len = 0;
        uint32_t v = 0;
        // Limits for the second byte, narrowed below for four lead bytes. After E0 and F0 they
        // shut out overlong forms, after ED the surrogates, and after F4 values above U+10FFFF.
        // Lead bytes that match no branch, such as C0 or F5, keep len at 0 and fail.
        uint8_t lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            v = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            v = c & 0x0F;
            if (c == 0xE0)
                lo = 0xA0;
            if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            v = c & 0x07;
            if (c == 0xF0)
                lo = 0x90;
            if (c == 0xF4)
                hi = 0x8F;
        }
        bool valid = len > 0 && i + size_t(len) <= n;
        // Each continuation byte adds six bits: E2 82 AC starts with 2, becomes 0x82 and ends as
        // 0x20AC.
        for (int k = 1; valid && k < len; k++) {
            const uint8_t cc = b[i + size_t(k)];
            const uint8_t l = k == 1 ? lo : 0x80;
            const uint8_t h = k == 1 ? hi : 0xBF;
            if (cc < l || cc > h)
                valid = false;
            else
                v = v << 6 | (cc & 0x3F);
        }
        if (!valid) {
            if (ok)
                *ok = false;
            out += U'\uFFFD';
            // Moves on by one byte only, so the next byte gets its own chance as a lead: E2 28
            // gives U+FFFD and then an opening parenthesis.
            i++;
            continue;
        }
        out += char32_t(v);
        i += size_t(len);
    }
    return out;
}

// The qualified name is needed, as the bare one would find this function and recurse. The scalar
// is passed on unchecked, unlike in toUtf8.
void appendUtf8(std::string &out, char32_t scalar)
{
    Gossamvex::appendUtf8(out, scalar);
}

std::string toUtf8(std::u32string_view scalars)
{
    std::string out;
    out.reserve(scalars.size());
    for (char32_t c : scalars)
        Gossamvex::appendUtf8(out, isValidScalar(c) ? c : U'\uFFFD');
    return out;
}

} // namespace Gossamvex::UnicodeUtil
