// Designatable character sets.
#include "terminal/core/CharSets.h"

#include <gtest/gtest.h>

using namespace Gossamvex;

namespace {

// The pairs are compared by content through the dereferenced pointers, so two designators may
// share one table or have equal copies.
TEST(CharSets, SharedDesignatorsGiveEqualTables)
{
    for (auto [a, b] : {std::pair{'5', 'C'}, {'6', 'E'}, {'7', 'H'}, {'0', '2'}}) {
        ASSERT_NE(CharSets::lookup(uint8_t(a)), nullptr);
        EXPECT_EQ(*CharSets::lookup(uint8_t(a)), *CharSets::lookup(uint8_t(b))) << a << b;
    }
    EXPECT_EQ(CharSets::all().size(), 17u);
    EXPECT_EQ(CharSets::lookup('X'), nullptr) << "unknown designators have no table";
    ASSERT_NE(CharSets::lookup('B'), nullptr);
    EXPECT_TRUE(CharSets::lookup('B')->empty()) << "US ASCII maps nothing";
}

TEST(CharSets, TableEntries)
{
    struct {
        char designator;
        uint8_t byte;
        char32_t expected; // 0: not in the table
    } cases[] = {
        {'0', 0x5F, 0},         {'0', 0x71, U'\u2500'}, {'0', 0x78, U'\u2502'}, {'0', 0x60, U'\u25C6'},
        {'0', 0x7E, U'\u00B7'}, {'A', 0x23, U'\u00A3'}, {'A', 0x24, 0},         {'4', 0x7C, U'f'},
        {'4', 0x5D, U'|'},      {'K', 0x7E, U'\u00DF'}, {'=', 0x5F, U'\u00E8'}, {'Z', 0x7E, 0},
        {'Q', 0x23, 0},         {'R', 0x5B, U'\u00B0'},
    };
    // For a byte outside the table map gives 0, whereas find gives no value, as the check of 0x41
    // below shows.
    for (const auto &c : cases)
        EXPECT_EQ(CharSets::lookup(uint8_t(c.designator))->map(c.byte), c.expected) << c.designator << int(c.byte);
    // 31 is the number of bytes from 0x60 to 0x7E. The rows above test both ends of that range and
    // 0x5F just below it, which is not mapped.
    EXPECT_EQ(CharSets::lookup('0')->size(), 31u);
    // find gives the replacement as UTF-8 text, where map gives the code point.
    EXPECT_EQ(CharSets::lookup('0')->find(0x71), "\u2500");
    EXPECT_FALSE(CharSets::lookup('0')->find(0x41));
    // Only the Swiss table replaces the underscore.
    for (const auto &[designator, table] : CharSets::all())
        EXPECT_EQ(table.contains(0x5F), designator == '=') << designator;
}

} // namespace
