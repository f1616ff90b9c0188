// The fixed-size memo behind the printing path's lookups: it may forget, but never answers wrongly.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "terminal/core/DirectMappedCache.h"

using namespace Gossamvex;

namespace {

TEST(DirectMappedCache, FindsWhatWasStored)
{
    DirectMappedCache<int32_t, 4> c;
    EXPECT_EQ(c.find(7), nullptr);
    c.insert(7, 70);
    ASSERT_NE(c.find(7), nullptr);
    EXPECT_EQ(*c.find(7), 70);
    c.insert(7, 71);
    EXPECT_EQ(*c.find(7), 71);
    EXPECT_EQ(c.find(8), nullptr);
    c.clear();
    EXPECT_EQ(c.find(7), nullptr);
}

TEST(DirectMappedCache, NeverAnswersWithAnotherKeysValue)
{
    // Far more keys than slots: an answer must be the latest value stored for that key, and a key just
    // stored is always found.
    DirectMappedCache<int32_t, 3> c;
    std::map<uint64_t, int32_t> truth;
    std::mt19937_64 rng(9);
    for (int i = 0; i < 20000; ++i) {
        const uint64_t key = rng() % 300 * 0x100000001ULL;
        if (rng() % 2) {
            const int32_t value = int32_t(rng() % 1000);
            c.insert(key, value);
            truth[key] = value;
            ASSERT_NE(c.find(key), nullptr);
            EXPECT_EQ(*c.find(key), value);
        } else if (const int32_t *found = c.find(key)) {
            ASSERT_TRUE(truth.count(key));
            EXPECT_EQ(*found, truth[key]) << key;
        }
    }
}

TEST(DirectMappedCache, KeepsTheTwoNewestKeysOfASet)
{
    using Cache = DirectMappedCache<int32_t, 4>;
    std::vector<uint64_t> k;
    for (uint64_t key = 1; k.size() < 4; ++key)
        if (Cache::setOf(key) == Cache::setOf(1))
            k.push_back(key);
    Cache c;
    c.insert(k[0], 0);
    c.insert(k[1], 1);
    c.insert(k[2], 2);
    EXPECT_EQ(c.find(k[0]), nullptr);
    ASSERT_NE(c.find(k[1]), nullptr);
    ASSERT_NE(c.find(k[2]), nullptr);
    // Storing the older key again makes it the newest without leaving a stale copy in the set.
    c.insert(k[1], 11);
    c.insert(k[3], 3);
    EXPECT_EQ(c.find(k[2]), nullptr);
    ASSERT_NE(c.find(k[1]), nullptr);
    EXPECT_EQ(*c.find(k[1]), 11);
    EXPECT_EQ(*c.find(k[3]), 3);
}

} // namespace
