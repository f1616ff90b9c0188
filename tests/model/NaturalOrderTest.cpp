// The file manager's order of names, which the device lists and the media listing share.

#include "model/NaturalOrder.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace bramblet {
namespace {

struct NaturalOrderCase {
    const char *name;
    const char *a;
    const char *b;
    Qt::CaseSensitivity caseSensitivity;
    int order; // the sign of compareNatural(a, b)
};

class NaturalOrderTest : public testing::TestWithParam<NaturalOrderCase> {};

TEST_P(NaturalOrderTest, ComparesRunsOfDigitsByValue)
{
    const NaturalOrderCase &c = GetParam();
    const int order = compareNatural(QString::fromUtf8(c.a), QString::fromUtf8(c.b), c.caseSensitivity);
    EXPECT_EQ((order > 0) - (order < 0), c.order);
    // The same pair the other way round gives the opposite answer.
    const int back = compareNatural(QString::fromUtf8(c.b), QString::fromUtf8(c.a), c.caseSensitivity);
    EXPECT_EQ((back > 0) - (back < 0), -c.order);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NaturalOrderTest,
    testing::Values(NaturalOrderCase{"nineBeforeTen", "Pixel 9", "Pixel 10", Qt::CaseSensitive, -1},
                    NaturalOrderCase{"runtimesByValue", "iOS 9.3", "iOS 18.2", Qt::CaseSensitive, -1},
                    NaturalOrderCase{"leadingZerosIgnored", "img007", "img7", Qt::CaseSensitive, 0},
                    NaturalOrderCase{"foldedCaseIsEqual", "Photo", "photo", Qt::CaseInsensitive, 0},
                    NaturalOrderCase{"caseCountsWhenAsked", "Photo", "photo", Qt::CaseSensitive, -1},
                    NaturalOrderCase{"shorterPrefixFirst", "Pixel", "Pixel 8", Qt::CaseSensitive, -1},
                    NaturalOrderCase{"longNumbersBeyondSixtyFourBits", "a123456789012345678901",
                                     "a123456789012345678902", Qt::CaseSensitive, -1}),
    test::caseName);

} // namespace
} // namespace bramblet
