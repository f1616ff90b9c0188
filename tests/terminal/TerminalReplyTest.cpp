// Queries and the exact bytes the terminal answers with.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include "TerminalHarness.h"

using namespace Gossamvex;
using namespace Gossamvex::test;

namespace {

// One query and its exact answer. The setup bytes bring the terminal into the state the query is
// asked in; an empty reply means the terminal must stay silent.
struct ReplyCase {
    const char *name;
    std::string setup;
    std::string query;
    std::string reply;
};

class ReplyTable : public ::testing::TestWithParam<ReplyCase> {};

// The size is fixed at 80 by 24, and the expected size reports, default region and whole-page
// checksums all depend on it.
TEST_P(ReplyTable, Answers)
{
    const auto &c = GetParam();
    Harness h(80, 24);
    h.feed(c.setup);
    // Drops whatever the setup itself provoked, so that only the answer to the query is compared.
    h.takeSent();
    h.feed(c.query);
    EXPECT_EQ(h.takeSent(), c.reply);
}

const std::string ST = "\x1b\\";

// Replies in 8-bit form are split into two literals because a hex escape takes in every hex digit
// after it: "\x90" followed directly by "7" would be read as one escape. A checksum adds up the
// character codes, with blanks counting as 0x20: "AB" gives 0x41 + 0x42 = 0x83, two blanks give
// 0x40, and a page from row 2 down has 23 * 80 blanks, 0xe600. After 80 characters the cursor
// rests past the last column, hence column 81. Colours repeat each byte, so ff becomes ffff.
INSTANTIATE_TEST_SUITE_P(
    Queries, ReplyTable,
    ::testing::Values(
        // device status
        ReplyCase{"status", "", csi("5n"), csi("0n")}, ReplyCase{"cursorHome", "", csi("6n"), csi("1;1R")},
        ReplyCase{"cursorOrigin", csi("6;20r") + csi("?6h") + csi("3H"), csi("6n"), csi("3;1R")},
        ReplyCase{"cursorPendingWrap", std::string(80, 'x'), csi("6n"), csi("1;81R")},
        ReplyCase{"decxcpr", "", csi("?6n"), csi("?1;1;1R")}, ReplyCase{"printer", "", csi("?15n"), csi("?10n")},
        ReplyCase{"memoryChecksum", "", csi("?63;7n"), "\x1bP7!~0000" + ST},
        ReplyCase{"memoryChecksum8bit", esc(" G"), csi("?63;7n"),
                  "\x90"
                  "7!~0000\x9c"},
        // device attributes
        ReplyCase{"primary", "", csi("c"), csi("?65;4;1;2;6;21;22;17;28c")},
        ReplyCase{"primaryZero", "", csi("0c"), csi("?65;4;1;2;6;21;22;17;28c")},
        ReplyCase{"secondary", "", csi(">c"), csi(">65;20;1c")}, ReplyCase{"secondaryOne", "", csi(">1c"), ""},
        ReplyCase{"tertiaryIgnored", "", csi("=c"), ""},
        // mode reports
        ReplyCase{"ansiInsert", csi("4h"), csi("4$p"), csi("4;1$y")},
        ReplyCase{"decUnknown", "", csi("?1049$p"), csi("?1049;0$y")},
        ReplyCase{"decSync", csi("?2026h"), csi("?2026$p"), csi("?2026;1$y")},
        ReplyCase{"decCursorVisible", "", csi("?25$p"), csi("?25;1$y")},
        ReplyCase{"decPermanentlyReset", "", csi("?10$p"), csi("?10;4$y")},
        ReplyCase{"decMouse", csi("?1002h"), csi("?1002$p"), csi("?1002;1$y")},
        // DECRQSS
        ReplyCase{"decrqssSgr", "", esc("P$qm") + ST, "\x1bP1$r0m" + ST},
        ReplyCase{"decrqssSgrBold", csi("1;31m"), esc("P$qm") + ST, "\x1bP1$r0;1;31m" + ST},
        ReplyCase{"decrqssRegion", csi("r"), esc("P$qr") + ST, "\x1bP1$r1;24r" + ST},
        ReplyCase{"decrqssCursorStyle", csi("5 q"), esc("P$q q") + ST, "\x1bP1$r2 q" + ST},
        ReplyCase{"decrqssTooLong", "", esc("P$qxyz") + ST, "\x1bP0$r" + ST},
        ReplyCase{"decrqssUnknown", "", esc("P$qx") + ST, "\x1bP0$r" + ST},
        ReplyCase{"decrqss8bit", esc(" G"), esc("P$qm") + ST,
                  "\x90"
                  "1$r0m\x9c"},
        ReplyCase{"otherDcsDropped", "", esc("P1$r") + ST, ""},
        // window reports without host answers
        ReplyCase{"textAreaPixels", "", csi("14t"), csi("4;384;800t")},
        ReplyCase{"cellPixels", "", csi("16t"), csi("6;16;10t")},
        ReplyCase{"textAreaChars", "", csi("18t"), csi("8;24;80t")},
        ReplyCase{"screenChars", "", csi("19t"), csi("9;24;80t")},
        ReplyCase{"iconLabel", "", csi("20t"), "\x1b]L" + ST},
        ReplyCase{"windowTitle", esc("]2;secret\x07"), csi("21t"), "\x1b]l" + ST},
        // colours
        ReplyCase{"paletteQuery", esc("]4;1;#ff0000") + ST, esc("]4;1;?\x07"), "\x1b]4;1;rgb:ffff/0000/0000" + ST},
        ReplyCase{"foregroundQuery", "", esc("]10;?") + ST, "\x1b]10;rgb:8a3d/8a3d/8a3d" + ST},
        ReplyCase{"cursorQueryFallsBackToForeground", "", esc("]12;?") + ST, "\x1b]12;rgb:8a3d/8a3d/8a3d" + ST},
        ReplyCase{"foregroundQuery8bit", esc(" G"), esc("]10;?") + ST,
                  "\x9d"
                  "10;rgb:8a3d/8a3d/8a3d\x9c"},
        ReplyCase{"cursorColourSurvivesOsc112", esc("]12;#00ff00") + ST + esc("]112") + ST, esc("]12;?") + ST,
                  "\x1b]12;rgb:0000/ffff/0000" + ST},
        // checksum
        ReplyCase{"checksumAB", "AB", csi("7;1;1;1;1;2*y"), "\x1bP7!~0083" + ST},
        ReplyCase{"checksumEmpty", "", csi("7;1;1;1;1;2*y"), "\x1bP7!~0040" + ST},
        // Omitted rectangle parameters mean the whole page: "AB" and 1,918 blanks.
        ReplyCase{"checksumOneParam", "AB", csi("7*y"), "\x1bP7!~f043" + ST},
        ReplyCase{"checksumNoParams", "AB", csi("*y"), "\x1bP0!~f043" + ST},
        ReplyCase{"checksumTopOnly", "AB", csi("7;1;2*y"), "\x1bP7!~e600" + ST},
        // The sum is kept to four hexadecimal digits: 1,920 cells of "z" add up to 0x39300.
        ReplyCase{"checksumModulo65536", std::string(80 * 24, 'z'), csi("3;1;1;1;24;80*y"), "\x1bP3!~9300" + ST},
        // focus and conformance
        ReplyCase{"conformance8bit", csi("62;0\"p"), csi("5n"),
                  "\x9b"
                  "0n"},
        ReplyCase{"conformanceVt100Is7bit", csi("62;0\"p") + csi("61\"p"), csi("5n"), csi("0n")},
        ReplyCase{"s7c1t", esc(" G") + esc(" F"), csi("5n"), csi("0n")}),
    bramblet::test::caseName);

// Pixel reports give height before width: 24 rows of 18 make 432 and 80 columns of 9 make 720. The
// last step shows that a host answer replaces the whole reply, not just its numbers.
TEST(TerminalReplies, WindowReportsUseHostAnswersAndCellSize)
{
    Harness h(80, 24);
    h.host.cellSize = std::make_pair(9, 18);
    h.feed(csi("14t"));
    EXPECT_EQ(h.takeSent(), csi("4;432;720t"));
    h.feed(csi("16t"));
    EXPECT_EQ(h.takeSent(), csi("6;18;9t"));
    h.host.windowReply = std::vector<uint8_t>{'o', 'k'};
    h.feed(csi("18t"));
    EXPECT_EQ(h.takeSent(), "ok");
}

// The sequences carry height before width, while the command holds width first, so 8;30;100
// arrives as 100, 30. The size request without a width and the bare 9t must not reach the host,
// which leaves two commands out of four.
TEST(TerminalReplies, WindowCommandsReachHost)
{
    Harness h(80, 24);
    h.feed(csi("8;30;100t") + csi("4;600;800t") + csi("8;30t") + csi("9t"));
    // Has to be an ASSERT: the lines below index the vector and would read past its end if a
    // command were missing.
    ASSERT_EQ(h.host.windowCommands.size(), 2u);
    EXPECT_EQ(h.host.windowCommands[0],
              (WindowManipulationCommand{WindowManipulationCommand::Kind::resizeTo, 100, 30}));
    EXPECT_EQ(h.host.windowCommands[1],
              (WindowManipulationCommand{WindowManipulationCommand::Kind::resizeWindowTo, 800, 600}));
}

// Builds its terminals directly because Harness::makeOptions sets only the size and the
// scroll-back. In each scope the host is declared before the terminal that points to it, so it
// also outlives it.
TEST(TerminalReplies, TermNameSelectsPrimaryAttributes)
{
    for (auto [name, reply] : std::vector<std::pair<std::string, std::string>>{
             {"vt100", ""}, {"screen-256color", csi("?1;2c")}, {"linux", csi("?6c")}}) {
        RecordingDelegate host;
        TerminalOptions o;
        o.termName = name;
        Terminal t(&host, o);
        t.feed(csi("c"));
        EXPECT_EQ(host.sent, reply) << name;
    }
    RecordingDelegate host;
    TerminalOptions o;
    // Takes the 4 out of the default attribute list and leaves the rest in the same order.
    o.enableSixelReported = false;
    Terminal t(&host, o);
    t.feed(csi("c"));
    EXPECT_EQ(host.sent, csi("?65;1;2;6;21;22;17;28c"));
}

// Both queries arrive in a single feed, yet the host must see two separate send calls. The joined
// text in sent could not show the difference.
TEST(TerminalReplies, EachReplyIsOneWrite)
{
    Harness h;
    h.feed(csi("6n") + csi("5n"));
    EXPECT_EQ(h.host.replies.size(), 2u);
}

// Positions are cells counted from zero; the encoded reports count from one, so 9, 4 appears as
// 10;5. The motion flag selects sendMotion instead of sendEvent.
struct MouseCase {
    const char *name;
    std::string modes;
    int flags, x, y;
    bool motion;
    std::string bytes;
};

class MouseTable : public ::testing::TestWithParam<MouseCase> {};

TEST_P(MouseTable, Encodes)
{
    const auto &c = GetParam();
    // Wide enough that column 250 lies on the screen, so the dropped x10 report is due to the
    // encoding and not to the screen edge.
    Harness h(300, 24);
    h.feed(c.modes);
    if (c.motion)
        h.in().sendMotion(c.flags, c.x, c.y, 0, 0);
    else
        h.in().sendEvent(c.flags, c.x, c.y);
    EXPECT_EQ(h.takeSent(), c.bytes);
}

// The x10 form sends each coordinate as one byte, position + 33: cell 0 is "!", and 250 would need
// 283, which does not fit. The UTF-8 form switches to two bytes at 127, reached at column 94;
// column 2014 gives 2047 and is sent as a NUL, so that string needs its explicit length of 6. In
// SGR, button bits 3 on an event mean release and end in "m", reported as button 0 with shift (4)
// kept. On motion they mean no button: 3 + 32 = 35, ending in "M". The urxvt form adds another 32,
// giving 64.
INSTANTIATE_TEST_SUITE_P(
    Encodings, MouseTable,
    ::testing::Values(MouseCase{"x10", "", 0, 0, 0, false, std::string("\x1b[M !!")},
                      MouseCase{"x10Eightbit", esc(" G"), 0, 0, 0, false, std::string("\x9bM !!")},
                      MouseCase{"x10OutOfRangeDropped", "", 0, 250, 0, false, ""},
                      MouseCase{"sgrPress", csi("?1006h"), 0, 9, 4, false, csi("<0;10;5M")},
                      MouseCase{"sgrReleaseShift", csi("?1006h"), 7, 9, 4, false, csi("<4;10;5m")},
                      MouseCase{"utf8Col94", csi("?1005h"), 0, 94, 0, false, std::string("\x1b[M \xc1\xbf!")},
                      MouseCase{"utf8Col95", csi("?1005h"), 0, 95, 0, false, std::string("\x1b[M \xc2\x80!")},
                      MouseCase{"utf8Col2014", csi("?1005h"), 0, 2014, 0, false, std::string("\x1b[M \0!", 6)},
                      MouseCase{"urxvtMotion", csi("?1015h"), 0, 0, 0, true, csi("64;1;1M")},
                      MouseCase{"sgrPixel", csi("?1016h"), 0, 5, 5, true, csi("<32;0;0M")},
                      MouseCase{"sgrMotionNoButton", csi("?1006h"), 3, 9, 4, true, csi("<35;10;5M")},
                      MouseCase{"sgrMotionNoButtonShift", csi("?1006h"), 7, 9, 4, true, csi("<39;10;5M")},
                      MouseCase{"sgrPixelMotionNoButton", csi("?1016h"), 3, 5, 5, true, csi("<35;0;0M")},
                      MouseCase{"sgrReleaseStillRelease", csi("?1006h"), 3, 0, 0, false, csi("<0;1;1m")}),
    bramblet::test::caseName);

// The same call gives the bare button under mode 9 and adds 4, 8 and 16 under mode 1003. The last
// two lines cover the special codes: button 4 becomes 64, and a release becomes 3 whichever button
// it was called with, here 2.
TEST(TerminalMouse, ModifiersOnlyInTrackingModes)
{
    Harness h;
    h.feed(csi("?9h"));
    EXPECT_EQ(h.t.encodeButton(1, false, true, true, true), 1);
    h.feed(csi("?1003h"));
    EXPECT_EQ(h.t.encodeButton(1, false, true, true, true), 1 | 4 | 8 | 16);
    EXPECT_EQ(h.t.encodeButton(4, false, false, false, false), 64);
    EXPECT_EQ(h.t.encodeButton(2, true, false, false, false), 3);
}

} // namespace

#include "terminal/core/EscapeSequences.h"

namespace {

// Entries of cmdF count from zero, so index 4 is the fifth key. The codes are not consecutive: 16
// is skipped between index 4 and 5, so they can't be computed from the index.
TEST(EscapeSequences, KeysSendTheirSequences)
{
    auto text = [](const EscapeSequences::Sequence &s) { return std::string(s.begin(), s.end()); };
    EXPECT_EQ(text(EscapeSequences::cmdF[4]), csi("15~"));
    EXPECT_EQ(text(EscapeSequences::cmdF[5]), csi("17~"));
    EXPECT_EQ(text(EscapeSequences::cmdF[10]), csi("23~"));
    EXPECT_EQ(text(EscapeSequences::moveHomeApp), esc("OH"));
    EXPECT_EQ(text(EscapeSequences::moveEndNormal), csi("F"));
    EXPECT_EQ(text(EscapeSequences::bracketedPasteStart) + "x" + text(EscapeSequences::bracketedPasteEnd),
              csi("200~") + "x" + csi("201~"));
}

} // namespace
