#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Gossamvex::ByteScan {

// Eight bytes at a time: text arrives in long runs, and testing a whole word per step makes finding
// the end of a run several times cheaper than testing each byte. The word tests never report a byte
// that is not there; the exact position is then found byte by byte.
namespace detail {
constexpr uint64_t ones = 0x0101010101010101ULL;
constexpr uint64_t highs = 0x8080808080808080ULL;

inline uint64_t load(const uint8_t* p)
{
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}
// Whether any byte is below n (n <= 128).
constexpr bool anyBelow(uint64_t w, uint8_t n) { return ((w - ones * n) & ~w & highs) != 0; }
// Whether any byte is above n (n <= 127).
constexpr bool anyAbove(uint64_t w, uint8_t n) { return (((w + ones * (127 - n)) | w) & highs) != 0; }
} // namespace detail

// First index from `i` on whose byte is below 0x20 (a control), or n.
inline size_t skipNonControl(const uint8_t* p, size_t i, size_t n)
{
    while (i + 8 <= n && !detail::anyBelow(detail::load(p + i), 0x20))
        i += 8;
    while (i < n && p[i] > 0x1F)
        ++i;
    return i;
}

// First index from `i` on whose byte is not printable ASCII (0x20-0x7E), or n.
inline size_t skipPrintableAscii(const uint8_t* p, size_t i, size_t n)
{
    while (i + 8 <= n) {
        const uint64_t w = detail::load(p + i);
        if (detail::anyBelow(w, 0x20) || detail::anyAbove(w, 0x7E))
            break;
        i += 8;
    }
    while (i < n && p[i] >= 0x20 && p[i] < 0x7F)
        ++i;
    return i;
}

} // namespace Gossamvex::ByteScan
