// Cursor, wrap and editing rules as xterm applies them, fed byte stream by byte stream into a
// 10x5 screen. Each case holds the whole stream a program writes and the screen it must leave
// (rows separated by '|', trailing blanks dropped). Most cases come in pairs: the rule where it
// bites and the neighbouring case that must stay as it was.

#include "TerminalHarness.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace Gossamvex::test {
namespace {

struct StreamCase {
    const char *name;
    std::string stream;
    std::string screen;
};

void PrintTo(const StreamCase &c, std::ostream *os)
{
    *os << c.name;
}

class CursorRules : public ::testing::TestWithParam<StreamCase> {};

TEST_P(CursorRules, LeaveTheScreenXtermLeaves)
{
    const StreamCase &c = GetParam();
    Harness whole(10, 5);
    whole.feed(c.stream);
    EXPECT_EQ(whole.screen(), c.screen);
    // The same stream a byte at a time: a sequence cut between reads ends the same way.
    Harness bytewise(10, 5);
    for (char byte : c.stream)
        bytewise.feed(std::string_view(&byte, 1));
    EXPECT_EQ(bytewise.screen(), c.screen);
    EXPECT_EQ(bytewise.x(), whole.x());
    EXPECT_EQ(bytewise.y(), whole.y());
}

INSTANTIATE_TEST_SUITE_P(
    Streams, CursorRules,
    ::testing::Values(
        // A wrap scrolls the region only from the region's last row.
        StreamCase{"wrapBelowRegionMovesDown", "\x1b[2;3r\x1b[1;1HA\x1b[2;1HB\x1b[3;1HC\x1b[4;1H0123456789X",
                   "A|B|C|0123456789|X|"},
        StreamCase{"wrapOnRegionBottomScrollsRegion", "\x1b[2;3r\x1b[1;1HA\x1b[2;1HB\x1b[3;1H0123456789X",
                   "A|0123456789|X|||"},
        StreamCase{"wrapAboveRegionMovesDown", "\x1b[3;4r\x1b[1;1H0123456789X", "0123456789|X||||"},
        StreamCase{"wrapOnLastRowBelowRegionStays", "\x1b[2;3r\x1b[5;1H0123456789X", "||||X123456789|"},
        StreamCase{"wrapOnLastRowWithoutRegionScrolls", "\x1b[5;1H0123456789X", "|||0123456789|X|"},
        // Any cursor movement ends the pending wrap.
        StreamCase{"cuuFromPendingWrap", "\r\n0123456789\x1b[AX", "         X|0123456789||||"},
        StreamCase{"cudFromPendingWrap", "0123456789\x1b[BX", "0123456789|         X||||"},
        StreamCase{"vpaFromPendingWrap", "0123456789\x1b[3dX", "0123456789||         X|||"},
        StreamCase{"cufFromPendingWrap", "0123456789\x1b[CX", "012345678X|||||"},
        StreamCase{"printingAtPendingWrapWraps", "0123456789X", "0123456789|X||||"},
        // A tab in the pending-wrap column has no stop to go to: the next character still wraps.
        StreamCase{"htAtPendingWrap", "0123456789\tX", "0123456789|X||||"},
        StreamCase{"chtAtPendingWrap", "0123456789\x1b[IX", "0123456789|X||||"},
        StreamCase{"htIntoLastColumn", "012345678\tX", "012345678X|||||"},
        StreamCase{"htToNextStop", "ab\tX", "ab      X|||||"},
        // Backwards from the pending-wrap column starts on the last column.
        StreamCase{"cubFromPendingWrap", "0123456789\x1b[DX", "01234567X9|||||"},
        StreamCase{"cubTwoFromPendingWrap", "0123456789\x1b[2DX", "0123456X89|||||"},
        StreamCase{"backspaceFromPendingWrap", "0123456789\bX", "01234567X9|||||"},
        StreamCase{"cubInsideTheLine", "abcdef\x1b[2DX", "abcdXf|||||"},
        // SL and SR are told from ICH and CUU by their intermediate space.
        StreamCase{"slScrollsLeft", "abcdef\r\x1b[2 @", "cdef|||||"},
        StreamCase{"srScrollsRight", "abcdef\r\x1b[2 A", "  abcdef|||||"},
        StreamCase{"slMovesEveryRowOfTheRegion", "ab\r\ncd\r\nef\x1b[1;2r\x1b[1 @", "b|d|ef|||"},
        StreamCase{"ichInsertsBlanks", "abcdef\r\x1b[2@", "  abcdef|||||"},
        StreamCase{"cuuMovesUp", "\r\nab\x1b[AX", "  X|ab||||"},
        StreamCase{"privateMarkerOnIchIsIgnored", "abc\r\x1b[?2@X", "Xbc|||||"},
        // REP repeats the last character printed, not the cell left of the cursor.
        StreamCase{"repAfterLineFeed", "x\r\n\x1b[3b<", "x|xxx<||||"},
        StreamCase{"repAfterPrinting", "ab\x1b[2b", "abbb|||||"},
        StreamCase{"repAfterCarriageReturn", "ab\r\x1b[2b", "bb|||||"},
        StreamCase{"repOfAWideCharacter", "\xe3\x81\x82\x1b[1b", "\xe3\x81\x82\xe3\x81\x82|||||"},
        // IL and DL leave the cursor in column 1.
        StreamCase{"ilMovesToColumnOne", "abcdef\x1b[LX", "X|abcdef||||"},
        StreamCase{"dlMovesToColumnOne", "abc\r\ndef\x1b[A\x1b[MX", "Xef|||||"},
        StreamCase{"ilOutsideRegionIsIgnored", "\x1b[2;3r\x1b[5;4H\x1b[LX", "||||   X|"},
        StreamCase{"dlOutsideRegionIsIgnored", "abc\x1b[2;3r\x1b[1;3H\x1b[MX", "abX|||||"},
        // DECIC and DECDC act only with the cursor inside the scroll region.
        StreamCase{"decicOutsideRegion", "abc\r\ndef\r\nghi\x1b[1;2r\x1b[3;1H\x1b['}", "abc|def|ghi|||"},
        StreamCase{"decicInsideRegion", "abc\r\ndef\r\nghi\x1b[1;2r\x1b[1;2H\x1b['}", "a bc|d ef|ghi|||"},
        StreamCase{"decdcOutsideRegion", "abc\r\ndef\r\nghi\x1b[1;2r\x1b[3;1H\x1b['~", "abc|def|ghi|||"},
        StreamCase{"decdcInsideRegion", "abc\r\ndef\r\nghi\x1b[1;2r\x1b[1;2H\x1b['~", "ac        |df        |ghi|||"}),
    bramblet::test::caseName);

} // namespace
} // namespace Gossamvex::test
