#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Gossamvex::ByteScan {

// Eight bytes at a time: text arrives in long runs, and testing a whole word per step makes finding
// the end of a run several times cheaper than testing each byte. A word test may also flag bytes after
// the first real match (a borrow or carry runs upwards), never one before it, so on a little-endian
// machine the lowest flagged byte is the exact position; elsewhere it is found byte by byte.
namespace detail {
constexpr uint64_t ones = 0x0101010101010101ULL;
constexpr uint64_t highs = 0x8080808080808080ULL;
constexpr bool exactFromMask = std::endian::native == std::endian::little;

inline uint64_t load(const uint8_t *p)
{
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}
// High bit set in each byte below n (n <= 128), exact up to the lowest one.
constexpr uint64_t below(uint64_t w, uint8_t n)
{
    return (w - ones * n) & ~w & highs;
}
// High bit set in each byte above n (n <= 127), exact up to the lowest one.
constexpr uint64_t above(uint64_t w, uint8_t n)
{
    return ((w + ones * (127 - n)) | w) & highs;
}
// Whether any byte is below n (n <= 128).
constexpr bool anyBelow(uint64_t w, uint8_t n)
{
    return below(w, n) != 0;
}
// Whether any byte is above n (n <= 127).
constexpr bool anyAbove(uint64_t w, uint8_t n)
{
    return above(w, n) != 0;
}
// Index of the lowest flagged byte of a non-zero mask.
inline size_t firstFlagged(uint64_t mask)
{
    return size_t(std::countr_zero(mask)) >> 3;
}
} // namespace detail

// First index from `i` on whose byte is below 0x20 (a control), or n.
inline size_t skipNonControl(const uint8_t *p, size_t i, size_t n)
{
    while (i + 8 <= n) {
        const uint64_t m = detail::below(detail::load(p + i), 0x20);
        if (m) {
            if constexpr (detail::exactFromMask)
                return i + detail::firstFlagged(m);
            break;
        }
        i += 8;
    }
    while (i < n && p[i] > 0x1F)
        ++i;
    return i;
}

// First index from `i` on whose byte is not printable ASCII (0x20-0x7E), or n.
inline size_t skipPrintableAscii(const uint8_t *p, size_t i, size_t n)
{
    while (i + 8 <= n) {
        const uint64_t w = detail::load(p + i);
        const uint64_t m = detail::below(w, 0x20) | detail::above(w, 0x7E);
        if (m) {
            if constexpr (detail::exactFromMask)
                return i + detail::firstFlagged(m);
            break;
        }
        i += 8;
    }
    while (i < n && p[i] >= 0x20 && p[i] < 0x7F)
        ++i;
    return i;
}

} // namespace Gossamvex::ByteScan
