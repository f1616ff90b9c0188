// The word-at-a-time scans that find the ends of text runs, against plain byte loops.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "terminal/core/ByteScan.h"

using namespace Gossamvex;

namespace {

size_t naiveNonControl(const uint8_t *p, size_t i, size_t n)
{
    while (i < n && p[i] >= 0x20)
        ++i;
    return i;
}

size_t naivePrintableAscii(const uint8_t *p, size_t i, size_t n)
{
    while (i < n && p[i] >= 0x20 && p[i] <= 0x7E)
        ++i;
    return i;
}

TEST(ByteScan, FindsTheSameEndAsAByteLoop)
{
    // Bytes around every edge the word tests use (and ones whose borrows or carries reach the next
    // byte), mixed with ordinary text so that runs of every length end at every position of a word.
    const uint8_t edges[] = {0x00, 0x01, 0x1F, 0x20, 0x21, 0x7E, 0x7F, 0x80, 0x9B, 0xC3, 0xFE, 0xFF};
    std::mt19937 rng(3);
    std::vector<uint8_t> buf(48);
    for (int round = 0; round < 100000; ++round) {
        const size_t n = rng() % buf.size();
        for (size_t k = 0; k < n; ++k)
            buf[k] = rng() % 4 == 0 ? edges[rng() % std::size(edges)] : uint8_t('a' + rng() % 26);
        const size_t from = n ? rng() % (n + 1) : 0;
        ASSERT_EQ(ByteScan::skipNonControl(buf.data(), from, n), naiveNonControl(buf.data(), from, n)) << round;
        ASSERT_EQ(ByteScan::skipPrintableAscii(buf.data(), from, n), naivePrintableAscii(buf.data(), from, n)) << round;
    }
}

} // namespace
