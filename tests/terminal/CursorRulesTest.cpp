// Cursor, wrap and editing rules as xterm applies them, fed byte stream by byte stream into a
// 10x5 screen. Each case holds the whole stream a program writes, the screen it must leave (rows
// separated by '|', trailing blanks dropped) and the cursor position it reports afterwards; the
// screens and positions are the ones a real xterm (patch 379, 10x5, VT520 level) shows for the
// same streams. Most cases come in pairs: the rule where it bites and the neighbouring case that
// must stay as it was.

#include "TerminalHarness.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace Gossamvex::test {
namespace {

struct StreamCase {
    const char *name;
    std::string stream;
    std::string screen;
    // "row;column" as the cursor position report gives it. A cursor waiting to wrap after the
    // last column reports the column after it (11); xterm reports the last one (10) there.
    std::string cursor;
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
    // Where the next character goes, as a program asks for it.
    whole.takeSent();
    whole.feed("\x1b[6n");
    EXPECT_EQ(whole.takeSent(), "\x1b[" + c.cursor + "R");
}

INSTANTIATE_TEST_SUITE_P(
    Streams, CursorRules,
    ::testing::Values(
        // A wrap scrolls the region only from the region's last row.
        StreamCase{"wrapBelowRegionMovesDown", "\x1b[2;3r\x1b[1;1HA\x1b[2;1HB\x1b[3;1HC\x1b[4;1H0123456789X",
                   "A|B|C|0123456789|X|", "5;2"},
        StreamCase{"wrapOnRegionBottomScrollsRegion", "\x1b[2;3r\x1b[1;1HA\x1b[2;1HB\x1b[3;1H0123456789X",
                   "A|0123456789|X|||", "3;2"},
        StreamCase{"wrapAboveRegionMovesDown", "\x1b[3;4r\x1b[1;1H0123456789X", "0123456789|X||||", "2;2"},
        StreamCase{"wrapOnLastRowBelowRegionStays", "\x1b[2;3r\x1b[5;1H0123456789X", "||||X123456789|", "5;2"},
        StreamCase{"wrapOnLastRowWithoutRegionScrolls", "\x1b[5;1H0123456789X", "|||0123456789|X|", "5;2"},
        // Any cursor movement ends the pending wrap.
        StreamCase{"cuuFromPendingWrap", "\r\n0123456789\x1b[AX", "         X|0123456789||||", "1;11"},
        StreamCase{"cudFromPendingWrap", "0123456789\x1b[BX", "0123456789|         X||||", "2;11"},
        StreamCase{"vpaFromPendingWrap", "0123456789\x1b[3dX", "0123456789||         X|||", "3;11"},
        StreamCase{"cufFromPendingWrap", "0123456789\x1b[CX", "012345678X|||||", "1;11"},
        StreamCase{"printingAtPendingWrapWraps", "0123456789X", "0123456789|X||||", "2;2"},
        // A tab in the pending-wrap column has no stop to go to: the next character still wraps.
        StreamCase{"htAtPendingWrap", "0123456789\tX", "0123456789|X||||", "2;2"},
        StreamCase{"chtAtPendingWrap", "0123456789\x1b[IX", "0123456789|X||||", "2;2"},
        StreamCase{"htIntoLastColumn", "012345678\tX", "012345678X|||||", "1;11"},
        StreamCase{"htToNextStop", "ab\tX", "ab      X|||||", "1;10"},
        // Backwards from the pending-wrap column starts on the last column.
        StreamCase{"cubFromPendingWrap", "0123456789\x1b[DX", "01234567X9|||||", "1;10"},
        StreamCase{"cubTwoFromPendingWrap", "0123456789\x1b[2DX", "0123456X89|||||", "1;9"},
        StreamCase{"backspaceFromPendingWrap", "0123456789\bX", "01234567X9|||||", "1;10"},
        StreamCase{"cubInsideTheLine", "abcdef\x1b[2DX", "abcdXf|||||", "1;6"},
        // SL and SR are told from ICH and CUU by their intermediate space.
        StreamCase{"slScrollsLeft", "abcdef\r\x1b[2 @", "cdef|||||", "1;1"},
        StreamCase{"srScrollsRight", "abcdef\r\x1b[2 A", "  abcdef|||||", "1;1"},
        StreamCase{"slMovesEveryRowOfTheRegion", "ab\r\ncd\r\nef\x1b[1;2r\x1b[1 @", "b|d|ef|||", "1;1"},
        // With the cursor outside the top and bottom margins SL and SR do nothing.
        StreamCase{"slBelowTheRegion", "ab\r\ncd\r\nef\x1b[1;2r\x1b[3;1H\x1b[1 @", "ab|cd|ef|||", "3;1"},
        StreamCase{"srAboveTheRegion", "ab\r\ncd\r\nef\x1b[2;3r\x1b[1;1H\x1b[1 A", "ab|cd|ef|||", "1;1"},
        StreamCase{"srInsideTheRegion", "ab\r\ncd\r\nef\x1b[2;3r\x1b[2;1H\x1b[1 A", "ab| cd| ef|||", "2;1"},
        StreamCase{"slOutsideTheLeftAndRightMargins", "abcdef\r\nghijkl\x1b[?69h\x1b[3;5s\x1b[1;1H\x1b[1 @",
                   "abcdef|ghijkl||||", "1;1"},
        StreamCase{"slInsideTheLeftAndRightMargins", "abcdef\r\nghijkl\x1b[?69h\x1b[3;5s\x1b[1;4H\x1b[1 @",
                   "abde f|ghjk l||||", "1;4"},
        // ICH in the pending-wrap column works on the last column and ends the pending wrap, so the next
        // character lands in the blank it leaves.
        StreamCase{"ichAtPendingWrap", "0123456789\x1b[@X", "012345678X|||||", "1;11"},
        StreamCase{"ichTwoAtPendingWrap", "0123456789\x1b[2@X", "012345678X|||||", "1;11"},
        // CBT from the pending-wrap column counts from the last column, even with a tab stop there.
        StreamCase{"cbtAtPendingWrapWithAStopInTheLastColumn", "\x1b[10G\x1bH\r0123456789\x1b[ZX", "01234567X9|||||",
                   "1;10"},
        StreamCase{"cbtAtPendingWrap", "0123456789\x1b[ZX", "01234567X9|||||", "1;10"},
        StreamCase{"ichInsertsBlanks", "abcdef\r\x1b[2@", "  abcdef|||||", "1;1"},
        StreamCase{"cuuMovesUp", "\r\nab\x1b[AX", "  X|ab||||", "1;4"},
        StreamCase{"privateMarkerOnIchIsIgnored", "abc\r\x1b[?2@X", "Xbc|||||", "1;2"},
        // REP repeats the graphic character printed right before it, not the cell left of the
        // cursor; after any other control or sequence, REP included, it repeats nothing.
        StreamCase{"repAfterLineFeed", "x\r\n\x1b[3b<", "x|<||||", "2;2"},
        StreamCase{"repAfterPrinting", "ab\x1b[2b", "abbb|||||", "1;5"},
        StreamCase{"repAfterCarriageReturn", "ab\r\x1b[2b", "ab|||||", "1;1"},
        StreamCase{"repAfterCarriageReturnAndText", "ab\rc\x1b[2b", "ccc|||||", "1;4"},
        StreamCase{"repAfterRendition", "ab\x1b[1m\x1b[2b", "ab|||||", "1;3"},
        StreamCase{"repAfterRep", "ab\x1b[1b\x1b[1b", "abb|||||", "1;4"},
        StreamCase{"repAfterTitle", "ab\x1b]0;t\x07\x1b[2b", "ab|||||", "1;3"},
        StreamCase{"repZeroRepeatsOnce", "ab\x1b[0b", "abb|||||", "1;4"},
        StreamCase{"repAtPendingWrapWraps", "012345678Z\x1b[2b", "012345678Z|ZZ||||", "2;3"},
        StreamCase{"repOfAWideCharacter", "\xe3\x81\x82\x1b[1b", "\xe3\x81\x82\xe3\x81\x82|||||", "1;5"},
        // IL and DL leave the cursor in column 1.
        StreamCase{"ilMovesToColumnOne", "abcdef\x1b[LX", "X|abcdef||||", "1;2"},
        StreamCase{"dlMovesToColumnOne", "abc\r\ndef\x1b[A\x1b[MX", "Xef|||||", "1;2"},
        StreamCase{"ilOutsideRegionIsIgnored", "\x1b[2;3r\x1b[5;4H\x1b[LX", "||||   X|", "5;5"},
        StreamCase{"dlOutsideRegionIsIgnored", "abc\x1b[2;3r\x1b[1;3H\x1b[MX", "abX|||||", "1;4"},
        // DECIC and DECDC act only with the cursor inside the scroll region.
        StreamCase{"decicOutsideRegion", "abc\r\ndef\r\nghi\x1b[1;2r\x1b[3;1H\x1b['}", "abc|def|ghi|||", "3;1"},
        StreamCase{"decicInsideRegion", "abc\r\ndef\r\nghi\x1b[1;2r\x1b[1;2H\x1b['}", "a bc|d ef|ghi|||", "1;2"},
        StreamCase{"decdcOutsideRegion", "abc\r\ndef\r\nghi\x1b[1;2r\x1b[3;1H\x1b['~", "abc|def|ghi|||", "3;1"},
        StreamCase{"decdcInsideRegion", "abc\r\ndef\r\nghi\x1b[1;2r\x1b[1;2H\x1b['~", "ac        |df        |ghi|||",
                   "1;2"}),
    bramblet::test::caseName);

} // namespace
} // namespace Gossamvex::test
