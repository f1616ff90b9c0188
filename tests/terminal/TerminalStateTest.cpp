// Printing, attributes, modes, screens, synchronized output, host commands and the child's environment.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include "TerminalHarness.h"
#include "terminal/core/TinyAtom.h"
#include "terminal/core/UnicodeUtil.h"

using namespace Gossamvex;
using namespace Gossamvex::test;

namespace {

using C = Attribute::Color;

// --- printing

struct PrintCase {
    const char *name;
    // Each chunk goes to the parser in its own feed, so a sequence cut between two chunks tests
    // the state the parser carries over.
    std::vector<std::string> chunks;
    // Expected text of row 0 once every chunk is in; x is the cursor column at that point, which
    // shows the width the terminal gave the text.
    std::string row;
    int x;
};

class PrintTable : public ::testing::TestWithParam<PrintCase> {};

// The screen is 10 columns wide, so no case reaches the right edge and x is simply the sum of the
// cell widths. A wide character followed by a letter gives 2 + 1 = 3.
TEST_P(PrintTable, Prints)
{
    const auto &c = GetParam();
    Harness h(10, 2);
    for (auto &chunk : c.chunks)
        h.feed(chunk);
    EXPECT_EQ(h.row(0), c.row);
    EXPECT_EQ(h.x(), c.x);
}

// The expected rows follow from how stray bytes are read. In surrogateRejected, ED followed by A0
// can't start a valid character and gives one U+FFFD; A0 is then read alone as Latin-1 U+00A0, 80
// is a C1 control and is dropped, and z prints, so x is 3. In the two leadDropped cases a control
// arrives after the lead byte C3, which vanishes without a replacement, and the later A9 stands
// alone as ©.
INSTANTIATE_TEST_SUITE_P(
    Text, PrintTable,
    ::testing::Values(
        PrintCase{"splitUtf8", {"\xc3", "\xa9"}, "é", 1},
        PrintCase{"leadDroppedAtEscape", {"\xc3" + csi("m") + "\xa9"}, "©", 1},
        PrintCase{"leadDroppedAtControl", {"\xc3\r\xa9"}, "©", 1},
        // A broken sequence shows one replacement and the byte that broke it is kept.
        PrintCase{"badContinuationKeepsNextByte", {"\xc3(x"}, "\xef\xbf\xbd(x", 3},
        PrintCase{"truncatedThreeByte",
                  {"\xe2\x82"
                   "A"},
                  "\xef\xbf\xbd"
                  "A",
                  2},
        PrintCase{"truncatedAcrossChunks",
                  {"\xe2\x82", "A"},
                  "\xef\xbf\xbd"
                  "A",
                  2},
        PrintCase{"surrogateRejected", {"\xed\xa0\x80z"}, "\xef\xbf\xbd\xc2\xa0z", 3},
        PrintCase{"loneLatin1", {"\xa9"}, "©", 1},
        PrintCase{"loneC1AndDelDropped",
                  {"a\x85\x7f"
                   "b"},
                  "ab",
                  2},
        PrintCase{"combining", {"e\xcc\x81"}, "e\xcc\x81", 1},
        PrintCase{"cjkWide",
                  {"\xe4\xb8\xad"
                   "a"},
                  "\xe4\xb8\xad"
                  "a",
                  3},
        PrintCase{"emojiWide", {"\xf0\x9f\x98\x80"}, "\xf0\x9f\x98\x80", 2},
        PrintCase{"skinTone", {"\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbb"}, "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbb", 2},
        PrintCase{"zwjFamily",
                  {"\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"},
                  "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7",
                  2},
        PrintCase{"vs16Widens", {"\xe2\x98\xba\xef\xb8\x8f"}, "\xe2\x98\xba\xef\xb8\x8f", 2},
        PrintCase{"vs16OnLetterDropped", {"A\xef\xb8\x8f"}, "A", 1},
        // Text presentation makes a wide emoji one column; what follows comes right after it.
        PrintCase{"vs15Narrows",
                  {"\xe2\x8c\x9a\xef\xb8\x8e"
                   "a"},
                  "\xe2\x8c\x9a\xef\xb8\x8e"
                  "a",
                  2},
        PrintCase{
            "regionalIndicatorsNarrow", {"\xf0\x9f\x87\xa6\xf0\x9f\x87\xa7"}, "\xf0\x9f\x87\xa6\xf0\x9f\x87\xa7", 2},
        PrintCase{"combiningFirstDropped",
                  {"\xcc\x81"
                   "a"},
                  "a",
                  1}),
    bramblet::test::caseName);

// The symbol lands in column 2, the last of three. Widening it would need a column 3, so the
// selector leaves the width at 1.
TEST(TerminalPrint, Vs16AtLastColumnKeepsWidth)
{
    Harness h(3, 2);
    h.feed("ab\xe2\x98\xba\xef\xb8\x8f");
    EXPECT_EQ(h.cell(2, 0).width, 1);
}

// The variation selector arrives after the colour has changed to green, yet the second half it
// creates belongs to a symbol printed in red. The tail cell must copy red (index 1) from its base
// cell and not take the current attribute, or one glyph would show two colours. The tail is stored
// as width 0 and code 0, and x follows in column 2.
TEST(TerminalPrint, Vs16TailTakesTheCellsAttribute)
{
    Harness h(10, 2);
    h.feed(csi("31m") + "\xe2\x98\xba" + csi("32m") + "\xef\xb8\x8f" + "x");
    EXPECT_EQ(h.cell(0, 0).width, 2);
    EXPECT_EQ(h.cell(1, 0).width, 0);
    EXPECT_EQ(h.cell(1, 0).code, 0);
    EXPECT_EQ(h.cell(1, 0).attribute.fg, Attribute::Color::ansi256(1));
    EXPECT_EQ(h.cell(2, 0).code, 'x');
}

// A cluster of several scalars has no code point of its own, so its cell holds a handle above
// maxRune that stringForCellCode turns back into text. The same cluster printed again, here in
// column 2 after the space, must get the same handle. Values that are neither a handle nor a
// character, such as the surrogate 0xD800 and 0x110000, read as a space.
TEST(TerminalPrint, CombinedGraphemeGetsStableCode)
{
    Harness h(10, 2);
    h.feed("e\xcc\x81 e\xcc\x81");
    int32_t code = h.cell(0, 0).code;
    EXPECT_GT(code, CharData::maxRune);
    EXPECT_EQ(h.cell(2, 0).code, code);
    EXPECT_EQ(h.t.stringForCellCode(code), "e\xcc\x81");
    EXPECT_EQ(h.t.stringForCellCode(0xD800), " ");
    EXPECT_EQ(h.t.stringForCellCode(0x110000), " ");
}

// A resize between a letter and its mark breaks the link to the last printed cell. The mark is
// discarded and not joined to whatever cell now sits there.
TEST(TerminalPrint, CombiningAfterResizeIsDropped)
{
    Harness h(10, 2);
    h.feed("a");
    h.t.resize(12, 2);
    h.feed("\xcc\x81");
    EXPECT_EQ(h.row(0), "a");
}

// --- attributes

struct SgrCase {
    const char *name;
    std::string input;
    // The whole attribute is compared, so a sequence that also touched the background, style or
    // underline colour by accident would fail.
    Attribute expected;
};

class SgrTable : public ::testing::TestWithParam<SgrCase> {};

TEST_P(SgrTable, SetsAttribute)
{
    Harness h;
    h.feed(GetParam().input);
    EXPECT_EQ(h.in().curAttr(), GetParam().expected);
}

// Builds an attribute with the default background. Passing the default colour as fg leaves the
// style as the sole difference from plain.
Attribute fgOnly(C fg, CharacterStyle style = CharacterStyle::none)
{
    return Attribute(fg, C::defaultColor, style);
}

// Malformed colours show how parsing goes on. In 38;2;1;2 one component is missing, so no colour
// is set and the remaining numbers act as ordinary attributes: 2 gives dim and 1 gives bold. By
// contrast 38;5 without an index changes nothing at all. The colon form may carry an empty
// colour-space slot (38:2::10:20:30) and must give the same colour as the form without it.
// Component 300 is clamped to 255, and bright codes map to palette 8 to 15, so 91 is index 9 and
// 102 is index 10.
INSTANTIATE_TEST_SUITE_P(
    Attributes, SgrTable,
    ::testing::Values(
        SgrCase{"boldClearedKeepsRed", csi("1;31m") + csi("22m"), fgOnly(C::ansi256(1))},
        SgrCase{"index256", csi("38;5;196m"), fgOnly(C::ansi256(196))},
        SgrCase{"index256Colon", csi("38:5:196m"), fgOnly(C::ansi256(196))},
        SgrCase{"trueColor", csi("38;2;10;20;30m"), fgOnly(C::trueColor(10, 20, 30))},
        SgrCase{"trueColorColon", csi("38:2:10:20:30m"), fgOnly(C::trueColor(10, 20, 30))},
        SgrCase{"trueColorColonSpace", csi("38:2::10:20:30m"), fgOnly(C::trueColor(10, 20, 30))},
        SgrCase{"componentClamped", csi("38;2;300;0;0m"), fgOnly(C::trueColor(255, 0, 0))},
        SgrCase{"missingIndex", csi("38;5m"), Attribute::plain},
        SgrCase{"shortTrueColor", csi("38;2;1;2m"),
                fgOnly(C::defaultColor, CharacterStyle{CharacterStyle::bold, CharacterStyle::dim})},
        SgrCase{"bgThenUnderline", csi("48;5;1;4m"),
                Attribute(C::defaultColor, C::ansi256(1), CharacterStyle::underline)},
        SgrCase{"underlineColour", csi("58;2;0;255;0m"),
                Attribute(C::defaultColor, C::defaultColor, CharacterStyle::none, C::trueColor(0, 255, 0))},
        SgrCase{"underlineColourRemoved", csi("58;2;0;255;0m") + csi("59m"), Attribute::plain},
        SgrCase{"underlineStyleSubparam", csi("4:3m"),
                fgOnly(C::defaultColor, CharacterStyle{CharacterStyle::underline, CharacterStyle::italic})},
        SgrCase{"bright", csi("91;102m"), Attribute(C::ansi256(9), C::ansi256(10))},
        SgrCase{"reset", csi("1;4;31m") + csi("m"), Attribute::plain},
        SgrCase{"intermediateIgnored", csi(">4;2m"), Attribute::plain},
        SgrCase{"reverseVideoMode", csi("?5h"), Attribute(C::defaultInvertedColor, C::defaultInvertedColor)}),
    bramblet::test::caseName);

// The harness starts in silent mode, which holds back the reports for unknown modes, but an
// unknown SGR number still gets through.
TEST(TerminalSgr, UnknownAttributeIsReportedEvenWhenSilent)
{
    Harness h;
    h.feed(csi("6m"));
    ASSERT_EQ(h.diagnostics.reports.size(), 1u);
    EXPECT_EQ(h.diagnostics.reports[0], "Unknown SGR attribute: 6 [6]");
}

// --- modes and screens

TEST(TerminalModes, AlternateScreen1049RestoresCursorAndContents)
{
    Harness h(10, 3);
    // Cursor addresses in sequences are one-based, so 2;3H is x 2, y 1. That is the position
    // expected back after leaving the alternate screen.
    h.feed("main" + csi("2;3H") + csi("?1049h"));
    EXPECT_TRUE(h.t.isCurrentBufferAlternate());
    h.feed(csi("H") + "alt");
    h.feed(csi("?1049l"));
    EXPECT_FALSE(h.t.isCurrentBufferAlternate());
    EXPECT_EQ(h.row(0), "main");
    EXPECT_EQ(h.x(), 2);
    EXPECT_EQ(h.y(), 1);
    // Entering through 1049 again must show an empty alternate screen, with no trace of the "alt"
    // written on the first visit.
    h.feed(csi("?1049h"));
    EXPECT_EQ(h.row(0), "");
}

// Unlike 1049, mode 47 just switches buffers, so text left on the alternate screen is there again
// on the next switch.
TEST(TerminalModes, Mode47KeepsAlternateContents)
{
    Harness h(10, 3);
    h.feed(csi("?47h") + "kept" + csi("?47l") + csi("?47h"));
    EXPECT_EQ(h.row(0), "kept");
}

// Hiding an already hidden cursor must not reach the host again, hence one hide for two sequences.
TEST(TerminalModes, CursorVisibilityNotifiesOnChangeOnly)
{
    Harness h;
    h.feed(csi("?25l") + csi("?25l"));
    EXPECT_EQ(h.host.hides, 1);
    h.feed(csi("?25h"));
    EXPECT_EQ(h.host.shows, 1);
}

// Resetting a mouse mode turns reporting off even when another one was set: 1003 is switched off
// by resetting 1000, and resetting the protocol mode 1006 ends 1000 as well. The last feed shows
// that one sequence can set several private modes, here 1 and 2004.
TEST(TerminalModes, MouseModesAndProtocol)
{
    Harness h;
    h.feed(csi("?1000h") + csi("?1006l"));
    EXPECT_EQ(h.t.mouseMode(), Terminal::MouseMode::off);
    h.feed(csi("?1003h") + csi("?1000l"));
    EXPECT_EQ(h.t.mouseMode(), Terminal::MouseMode::off);
    h.feed(csi("?1;2004h"));
    EXPECT_TRUE(h.t.modes().applicationCursor);
    EXPECT_TRUE(h.t.modes().bracketedPaste);
}

// Mode 45 is refused while wraparound (mode 7) is off, so the order of the two sequences matters.
TEST(TerminalModes, ReverseWraparoundNeedsWraparound)
{
    Harness h;
    h.feed(csi("?7l") + csi("?45h"));
    EXPECT_FALSE(h.t.modes().reverseWraparound);
}

// Column switching, from a 100-column pane with scroll-back and modes a shell and an editor set.
struct ColumnCase {
    const char *name;
    std::string input;
    // Expected width after the input; 100 means that the request was ignored.
    int cols;
    // When false, the test makes no statement about the screen; it does not demand that the
    // contents stayed.
    bool screenCleared;
};

class ColumnModeTable : public ::testing::TestWithParam<ColumnCase> {};

// Fills the scroll-back, sets three modes, then feeds the case's input and checks the width, the
// history and the modes. Cases with a full reset take the other branch, since losing the history
// and the modes is then the right outcome.
TEST_P(ColumnModeTable, HonouredOnlyWhenAllowedAndKeepsScrollbackAndModes)
{
    const auto &c = GetParam();
    // The 500 lines of scroll-back leave ample room for the 20 lines fed below, so a lost line
    // can't be blamed on trimming.
    Harness h(100, 5, 500);
    for (int i = 0; i < 20; ++i)
        h.feed("line " + std::to_string(i) + "\r\n");
    h.feed("prompt");
    const int linesBefore = h.b().lines().count();
    h.feed(csi("?2004h") + csi("?1h") + csi("?1000h"));
    h.feed(c.input);
    EXPECT_EQ(h.t.getDims().first, c.cols);
    // The host hears of a size change just once, and not at all when the width stays at 100.
    EXPECT_EQ(h.host.sizeChanges, c.cols == 100 ? 0 : 1);
    // A full reset drops the scroll-back by itself; column switching never does.
    const bool reset = c.input.find(esc("c")) != std::string::npos;
    if (!reset) {
        EXPECT_EQ(h.b().lines().count(), linesBefore) << "scroll-back kept";
        const Bytes all = h.t.getBufferAsData(Terminal::BufferKind::normal);
        EXPECT_EQ(std::string(all.begin(), all.end()).rfind("line 0\n", 0), 0u);
    }
    if (c.screenCleared) {
        EXPECT_EQ(h.row(0), "");
        EXPECT_EQ(h.x(), 0);
        EXPECT_EQ(h.y(), 0);
    }
    // The three modes set before the input must survive a change of columns and must be gone after
    // a full reset.
    EXPECT_EQ(h.t.modes().bracketedPaste, !reset);
    EXPECT_EQ(h.t.modes().applicationCursor, !reset);
    EXPECT_EQ(h.t.mouseMode() != Terminal::MouseMode::off, !reset);
}

// Mode 3 changes the width only while mode 40 allows it: set gives 132 columns, reset gives 80. In
// resetSequence the full reset comes after ?40h and withdraws that permission, so the ?3;4l that
// follows leaves the pane at 100. In fromAlternateScreen the width changes on the alternate screen
// and stays at 80 after the return to the main one.
INSTANTIATE_TEST_SUITE_P(
    Deccolm, ColumnModeTable,
    ::testing::Values(
        ColumnCase{"narrowOffAtStart", csi("?3l"), 100, false}, ColumnCase{"wideOffAtStart", csi("?3h"), 100, false},
        ColumnCase{"narrowAllowed", csi("?40h") + csi("?3l"), 80, true},
        ColumnCase{"wideAllowed", csi("?40h") + csi("?3h"), 132, true},
        ColumnCase{"allowedThenForbidden", csi("?40h") + csi("?40l") + csi("?3l"), 100, false},
        ColumnCase{"fromAlternateScreen", csi("?40h") + csi("?1049h") + csi("?3l") + csi("?1049l"), 80, false},
        // What reset writes for xterm-256color, after a program had allowed switching.
        ColumnCase{"resetSequence",
                   csi("?40h") + esc("c") + esc("]104\x07") + csi("!p") + csi("?3;4l") + csi("4l") + esc(">"), 100,
                   false}),
    [](const ::testing::TestParamInfo<ColumnCase> &info) { return std::string(info.param.name); });

// A mode query answers 2 for a mode that is known but off, which is the starting state of mode 40.
// The switch to 132 columns then drops the margins set by 3;10r back to the full height, 0 to 23,
// and erases the text written on row 4.
TEST(TerminalModes, ColumnModeClearsMarginsAndReportsPermission)
{
    Harness h(80, 24);
    h.feed(csi("?40$p"));
    EXPECT_EQ(h.takeSent(), csi("?40;2$y"));
    h.feed(csi("?40h") + csi("3;10r") + csi("5;6H") + "text" + csi("?3h"));
    EXPECT_EQ(h.t.getDims().first, 132);
    EXPECT_EQ(h.b().scrollTop(), 0);
    EXPECT_EQ(h.b().scrollBottom(), 23);
    EXPECT_EQ(h.row(4), "");
    EXPECT_EQ(h.host.sizeChanges, 1);
}

// The same unknown mode is fed before and after silence is lifted, so the count of three also
// proves that the first one was not kept and delivered later. In the last report 35 is the
// character code of '#'.
TEST(TerminalModes, UnknownModesAreReportedOnlyWhenNotSilent)
{
    Harness h;
    h.feed(csi("3h"));
    EXPECT_TRUE(h.diagnostics.reports.empty());
    h.t.setSilentLog(false);
    h.feed(csi("3h") + csi("1;2W") + csi("#p"));
    ASSERT_EQ(h.diagnostics.reports.size(), 3u);
    EXPECT_EQ(h.diagnostics.reports[0], "Info: Unhandled verbatim setMode with 3 and []");
    EXPECT_EQ(h.diagnostics.reports[1], "Info: Gossamvex: Unknown CSI Code (collect=[] code=W pars=[1, 2])");
    EXPECT_EQ(h.diagnostics.reports[2], "Info: Unhandled CSI 35 with pars=[0]");
}

// Each screen has its own saved cursor. The main screen saves x 1, y 1 and the alternate one x 3,
// y 3; restoring on the alternate screen must return the latter.
TEST(TerminalModes, SaveRestoreIsPerScreen)
{
    Harness h(10, 5);
    h.feed(csi("2;2H") + esc("7") + csi("?47h") + csi("4;4H") + esc("7") + csi("H") + esc("8"));
    EXPECT_EQ(h.x(), 3);
    EXPECT_EQ(h.y(), 3);
}

// The saved column 100 no longer exists once the width is 80, so the restore stops at the last
// column, 79.
TEST(TerminalModes, RestoreClampsColumnAfterResize)
{
    Harness h(120, 5);
    h.feed(csi("1;101H") + esc("7"));
    h.t.resize(80, 5);
    h.feed(esc("8"));
    EXPECT_EQ(h.x(), 79);
}

// With mode 69 on, CSI s sets the left and right margins. An empty right value means the last
// column, so 5;s gives 4 and 79 zero-based. When left exceeds right, left is pulled down: 30;10
// ends with both at 9.
TEST(TerminalModes, MarginModeMakesCsiSSetMargins)
{
    Harness h(80, 5);
    h.feed(csi("?69h") + csi("5;s"));
    EXPECT_EQ(h.b().marginLeft(), 4);
    EXPECT_EQ(h.b().marginRight(), 79);
    h.feed(csi("30;10s"));
    EXPECT_EQ(h.b().marginLeft(), 9);
    EXPECT_EQ(h.b().marginRight(), 9);
}

// Of the four sequences just the first changes the style. The second repeats it, 7 is not a known
// style, and the quote in the last makes it a different command.
TEST(TerminalModes, CursorStyleNotifiesRealChanges)
{
    Harness h;
    h.feed(csi("2 q") + csi("2 q") + csi("7 q") + csi("2\"q"));
    EXPECT_EQ(h.host.cursorStyles.size(), 1u);
}

// A soft reset restores modes and the scroll region (bottom row back to 4) but leaves the text
// alone. Showing the cursor again goes through the host, hence the one show call.
TEST(TerminalModes, SoftResetShowsCursorAndKeepsScreen)
{
    Harness h(10, 5);
    h.feed("x" + csi("?25l") + csi("2;4r") + csi("!p"));
    EXPECT_FALSE(h.t.modes().cursorHidden);
    EXPECT_EQ(h.host.shows, 1);
    EXPECT_EQ(h.b().scrollBottom(), 4);
    EXPECT_EQ(h.row(0), "x");
}

// --- resize, reset, synchronized output

TEST(TerminalLifecycle, ResizeClampsAndIsIdempotent)
{
    // The update range is cleared first because a new terminal may already have rows marked.
    // Resizing to the current size must mark nothing, or needless repaints would follow. A request
    // for 1 by 0 is raised to the minimum of 2 by 1.
    Harness h(10, 5);
    h.t.clearUpdateRange();
    h.t.resize(10, 5);
    EXPECT_FALSE(h.t.getUpdateRange().has_value());
    h.t.resize(1, 0);
    EXPECT_EQ(h.t.getDims().first, 2);
    EXPECT_EQ(h.t.getDims().second, 1);
}

// A full reset clears the screen and insert mode but keeps the size, and it also leaves a hidden
// cursor hidden, in contrast to the soft reset.
TEST(TerminalLifecycle, ResetKeepsSizeAndHiddenCursor)
{
    Harness h(30, 7);
    h.feed("junk" + csi("?25l") + csi("4h") + esc("c"));
    EXPECT_EQ(h.t.getDims().first, 30);
    EXPECT_EQ(h.t.getDims().second, 7);
    EXPECT_TRUE(h.t.modes().cursorHidden);
    EXPECT_FALSE(h.t.modes().insert);
    EXPECT_EQ(h.row(0), "");
}

TEST(TerminalLifecycle, SynchronizedOutputFreezesDisplayUntilEndOrTimeout)
{
    Harness h(10, 3);
    h.feed("before" + csi("?2026h") + csi("?2026h") + "\rafter!");
    EXPECT_EQ(h.host.syncChanges, std::vector<bool>({true}));
    // textBetween reads the frozen display while getText reads the live buffer, so during an
    // update the two differ for the same positions.
    EXPECT_EQ(h.t.textBetween({0, 0}, {6, 0}), "before");
    EXPECT_EQ(h.t.getText({0, 0}, {6, 0}), "after!");
    // The second begin mark must not add a second timeout; one timer stands for the whole update,
    // and the end mark cancels it.
    EXPECT_EQ(h.scheduler.pending.size(), 1u);
    h.feed(csi("?2026l"));
    EXPECT_EQ(h.host.syncChanges, std::vector<bool>({true, false}));
    EXPECT_TRUE(h.scheduler.pending.empty());

    // A program that never sends the end mark must not freeze the display for good. Firing the
    // timer ends the update, tells the host, and marks all three rows for repainting because any
    // of them may have changed meanwhile.
    h.feed(csi("?2026h"));
    h.scheduler.fireAll();
    EXPECT_FALSE(h.t.modes().synchronizedOutput);
    EXPECT_EQ(h.host.syncChanges.back(), false);
    EXPECT_EQ(h.t.getUpdateRange(), std::make_pair(0, 3));
}

// Every line of a buffer, oldest first, as ASCII text with trailing blanks dropped.
std::string everyLine(const Buffer &buffer)
{
    // The cast drops const so that the lines can be indexed as mutable references; the loop reads
    // them and changes nothing.
    auto &lines = const_cast<Buffer &>(buffer).lines();
    std::string out;
    for (int i = 0; i < lines.count(); ++i) {
        BufferLine &line = lines[i];
        const int n = line.getTrimmedLength();
        for (int c = 0; c < n; ++c)
            out += line[c].code ? char(line[c].code) : ' ';
        // The separator keeps blank lines visible, so two buffers with the same text but a
        // different number of lines compare as different.
        out += '|';
    }
    return out;
}

std::string numberedLines(int from, int to)
{
    std::string out;
    for (int i = from; i < to; ++i)
        out += "\r\nline " + std::to_string(i);
    return out;
}

struct FrozenCase {
    const char *name;
    std::string during; // what the program writes inside the synchronized update
};

class SynchronizedSnapshot : public ::testing::TestWithParam<FrozenCase> {};

// While an update is synchronized the display keeps every line it had at the begin mark, scroll-back
// included, however the program scrolls, erases or fills the scroll-back meanwhile; at the end mark the
// display is the live buffer again.
TEST_P(SynchronizedSnapshot, TheDisplayKeepsEveryLineUntilTheEndMark)
{
    // Four rows and 20 lines of scroll-back hold 24 lines. The first 40 numbered lines overfill
    // that, leaving 16 to 39, so further output pushes old lines out of the live buffer at once.
    Harness h(12, 4, 20);
    h.feed(numberedLines(0, 40)); // a full scroll-back
    h.feed(csi("?2026h"));
    const std::string frozen = everyLine(h.t.displayBuffer());
    const std::string before = everyLine(h.b());
    // The snapshot has to match the live buffer before the program writes anything; otherwise the
    // later comparisons would prove nothing.
    ASSERT_EQ(frozen, before);
    h.feed(GetParam().during);
    EXPECT_EQ(everyLine(h.t.displayBuffer()), frozen);
    // Scrolled back into the older lines, the display still reads them as they were.
    h.t.scrollTo(2);
    // Scrolling during the update must move the view of the frozen display and still leave its
    // lines untouched.
    EXPECT_EQ(h.t.displayBuffer().yDisp(), 2);
    EXPECT_EQ(everyLine(h.t.displayBuffer()), frozen);
    h.feed(csi("?2026l"));
    EXPECT_EQ(everyLine(h.t.displayBuffer()), everyLine(h.b()));
    EXPECT_FALSE(h.t.modes().synchronizedOutput);
}

INSTANTIATE_TEST_SUITE_P(Frozen, SynchronizedSnapshot,
                         ::testing::Values(FrozenCase{"nothing", ""}, FrozenCase{"aFewLines", numberedLines(40, 43)},
                                           FrozenCase{"moreThanTheScrollback", numberedLines(40, 90)},
                                           FrozenCase{"rewritingTheScreen", csi("H") + csi("2J") + "new screen"},
                                           FrozenCase{"eraseScrollback", csi("3J") + numberedLines(40, 45)},
                                           FrozenCase{"scrollUpCommand", csi("9S") + "x"},
                                           FrozenCase{"regionScrolls", csi("2;3r") + csi("3H") + "\n\n\n\n" + csi("r")},
                                           FrozenCase{"beginAgainMidway",
                                                      numberedLines(40, 50) + csi("?2026h") + numberedLines(50, 60)}),
                         bramblet::test::caseName);

// The scroll-back shrinks while the display is frozen. The snapshot must keep its full history,
// before and after more output, while the live buffer obeys the new limit: 5 lines of scroll-back
// plus 4 rows make 9.
TEST(TerminalLifecycle, SynchronizedOutputAroundAScrollbackChange)
{
    Harness h(12, 4, 20);
    h.feed(numberedLines(0, 40) + csi("?2026h"));
    const std::string frozen = everyLine(h.t.displayBuffer());
    h.t.changeScrollback(5);
    EXPECT_EQ(everyLine(h.t.displayBuffer()), frozen);
    h.feed(numberedLines(40, 50));
    EXPECT_EQ(everyLine(h.t.displayBuffer()), frozen);
    h.feed(csi("?2026l"));
    EXPECT_EQ(everyLine(h.t.displayBuffer()), everyLine(h.b()));
    EXPECT_EQ(h.b().lines().count(), 9);
}

// Selecting a level that was never given a character set must yield null, not a leftover set from
// another level.
TEST(TerminalLifecycle, GLevelWithoutDesignationHasNoCharset)
{
    Harness h;
    h.in().setGLevel(2);
    EXPECT_EQ(h.in().charset(), nullptr);
}

// --- titles and host commands

TEST(TerminalOsc, TitlesAndBoundedStack)
{
    Harness h;
    h.feed(esc("]2;first\x07") + csi("22;0t") + esc("]2;second\x07") + csi("23;0t"));
    EXPECT_EQ(h.t.windowTitle(), "first");
    EXPECT_EQ(h.host.titles.back(), "first");
    // From here the stack is empty. Popping it must leave the title alone and not call the host,
    // so the number of calls has to stay the same.
    size_t calls = h.host.titles.size();
    h.feed(csi("23;0t") + csi("22t"));
    EXPECT_EQ(h.host.titles.size(), calls);
    // A program may push titles without ever popping them. A hundred pushes end at the depth
    // limit, which keeps memory bounded.
    for (int i = 0; i < 100; ++i)
        h.feed(csi("22;2t"));
    EXPECT_EQ(h.in().titleStack().size(), Terminal::maxTitleStackDepth);
}

// C3 followed by a parenthesis is not valid UTF-8. The title as a whole becomes empty; it does not
// get the replacement character used for printed text.
TEST(TerminalOsc, InvalidUtf8TitleIsEmpty)
{
    Harness h;
    h.feed(esc("]0;\xc3(\x07"));
    EXPECT_EQ(h.t.windowTitle(), "");
}

// Index and colour come in pairs, handled from left to right. Pair 300 is out of range and ends
// the sequence, so colour 1 is set but colour 2 keeps its default. Index 256 and an index without
// a colour change nothing. In the reset, 1 takes effect although the x after it is not a number.
// Eight-bit parts widen to sixteen bits, so ff becomes ffff.
TEST(TerminalOsc, PaletteSetResetAndLimits)
{
    Harness h;
    h.feed(esc("]4;1;#ff0000;300;#00ff00;2;#0000ff\x07"));
    EXPECT_EQ(h.t.palette()[1], Color(0xffff, 0, 0));
    EXPECT_EQ(h.t.palette()[2], h.in().defaultAnsiColors()[2]);
    h.feed(esc("]4;256;#000000\x07") + esc("]4;1\x07"));
    EXPECT_EQ(h.t.palette()[1], Color(0xffff, 0, 0));
    h.feed(esc("]104;1;x\x07"));
    EXPECT_EQ(h.t.palette()[1], h.in().defaultAnsiColors()[1]);
}

// The first value goes to the foreground and the next to the background. An empty part does not
// use up a place, so with 10;;#ffffff the white goes to the foreground. The malformed #12 leaves
// the background as it was.
TEST(TerminalOsc, DynamicColoursSkipEmptyParts)
{
    Harness h;
    h.feed(esc("]10;;#ffffff\x07"));
    EXPECT_EQ(h.t.foregroundColor(), Color(0xffff, 0xffff, 0xffff));
    h.feed(esc("]10;#000000;#ffffff\x07"));
    EXPECT_EQ(h.t.foregroundColor(), Color(0, 0, 0));
    EXPECT_EQ(h.t.backgroundColor(), Color(0xffff, 0xffff, 0xffff));
    h.feed(esc("]11;#12\x07"));
    EXPECT_EQ(h.t.backgroundColor(), Color(0xffff, 0xffff, 0xffff));
}

// The stored target keeps the empty parameter field, which is why it begins with a semicolon. All
// the cells printed inside one link share its payload, and the cell after the closing sequence has
// none.
TEST(TerminalOsc, HyperlinkMarksPrintedCells)
{
    Harness h(80, 3);
    h.feed(esc("]8;;file:///tmp/a\x07") + "link" + esc("]8;;\x07") + "x");
    ASSERT_NE(h.cell(0, 0).payload.code, 0);
    EXPECT_EQ(h.cell(0, 0).payload.target(), std::optional<std::string>(";file:///tmp/a"));
    EXPECT_EQ(h.cell(3, 0).payload, h.cell(0, 0).payload);
    EXPECT_EQ(h.cell(4, 0).payload.code, 0);
}

// The text starts in column 78 of 80, so a and b fill the row and c and d continue on the next
// one. The link has to follow the text through the wrap and stop after column 1.
TEST(TerminalOsc, HyperlinkAcrossWrap)
{
    Harness h(80, 3);
    h.feed(csi("79G") + esc("]8;;u\x07") + "abcd" + esc("]8;;\x07"));
    EXPECT_NE(h.cell(78, 0).payload.code, 0);
    EXPECT_NE(h.cell(79, 0).payload.code, 0);
    EXPECT_NE(h.cell(1, 1).payload.code, 0);
    EXPECT_EQ(h.cell(2, 1).payload.code, 0);
}

// There are more links than a 16-bit number could tell apart, while the carriage return puts each
// over the one before. Links that no cell uses any longer must make room, or the last one could
// not be stored.
TEST(TerminalOsc, ManyDistinctLinksDoNotExhaustAtoms)
{
    Harness h(20, 2);
    for (int i = 0; i < 70000; ++i)
        h.feed(esc("]8;;u" + std::to_string(i) + "\x07") + "x" + esc("]8;;\x07") + "\r");
    EXPECT_EQ(h.cell(0, 0).payload.target(), std::optional<std::string>(";u69999"));
}

// The atom table is shared by the whole process. Clearing it before each test makes the byte and
// entry counts start from zero, and clearing it afterwards keeps these links out of other tests.
class TerminalHyperlinkMemory : public ::testing::Test {
protected:
    void SetUp() override { TinyAtom::resetForTesting(); }
    void TearDown() override { TinyAtom::resetForTesting(); }
};

TEST_F(TerminalHyperlinkMemory, ManyLongDistinctLinksStayBounded)
{
    // Each link covers a cell that soon scrolls away; unbounded, the table would keep all 32 MiB.
    Harness h(20, 6, 50);
    const std::string padding(16 * 1024, 'p');
    size_t most = 0;
    for (int i = 0; i < 2000; ++i) {
        h.feed(esc("]8;;https://example.com/" + std::to_string(i) + "/" + padding + "\x07") + "x" + esc("]8;;\x07") +
               "\r\n");
        // The peak is sampled after every link because the final value alone would miss a table
        // that grew large and was swept at the end.
        most = std::max(most, TinyAtom::storedBytes());
    }
    // The 56 lines of the buffer need less than 1 MiB of links, so the 4 MiB limit leaves room for
    // entries waiting to be swept while still far below the total fed.
    EXPECT_LT(most, size_t(4) << 20);
    // After the last line break the cursor is on empty row 5, so link 1999 is on row 4. With 6
    // rows and 50 lines of scroll-back that is index 54, and index 0 holds 1999 - 54 = 1945. Both
    // must still resolve: a sweep may not take links that scroll-back cells use.
    EXPECT_EQ(h.line(4)[0].payload.target(), ";https://example.com/1999/" + padding);
    EXPECT_EQ(h.b().lines()[0][0].payload.target(), ";https://example.com/1945/" + padding);
}

// A link opened and closed with no text between them never reaches a cell, so neither an entry nor
// its bytes may remain.
TEST_F(TerminalHyperlinkMemory, LinkAroundNoCellKeepsNothing)
{
    Harness h(20, 6, 50);
    for (int i = 0; i < 100; ++i)
        h.feed(esc("]8;;https://example.com/" + std::to_string(i) + "\x07") + esc("]8;;\x07"));
    EXPECT_EQ(TinyAtom::liveCount(), 0u);
    EXPECT_EQ(TinyAtom::storedBytes(), 0u);
}

// A handler registered for code 7 replaces the built-in treatment: it gets the payload without the
// number, and the delegate's directory callback stays unused.
TEST(TerminalOsc, HostOscHandlerTakesPrecedence)
{
    Harness h;
    std::string seen;
    h.t.registerOscHandler(7, [&](ByteSpan d) { seen.assign(d.begin(), d.end()); });
    h.feed(esc("]7;file:///tmp\x07"));
    EXPECT_EQ(seen, "file:///tmp");
    EXPECT_EQ(h.host.directoryUpdates, 0);
}

TEST(TerminalOsc, ClipboardNotificationProgressDirectory)
{
    Harness h;
    h.feed(esc("]52;c;aGVsbG8=\x07"));
    EXPECT_EQ(h.host.clipboard, "hello");
    // A query (?) and the selection p must not touch the clipboard, so the count stays at the one
    // call made for c.
    h.feed(esc("]52;c;?\x07") + esc("]52;p;aGVsbG8=\x07"));
    EXPECT_EQ(h.host.clipboardCalls, 1);

    // Everything after the title belongs to the body, semicolons included. The second notification
    // has no body and is dropped.
    h.feed(esc("]777;notify;Build;done; 3 of 4\x07") + esc("]777;notify;Build\x07"));
    ASSERT_EQ(h.host.notifications.size(), 1u);
    EXPECT_EQ(h.host.notifications[0].second, "done; 3 of 4");

    h.feed(esc("]9;4;1;50\x07"));
    ASSERT_EQ(h.host.progress.size(), 1u);
    EXPECT_EQ(h.host.progress[0].progress, std::optional<uint8_t>(50));

    h.feed(esc("]7;file:///Users/x\x07"));
    EXPECT_EQ(h.t.currentDirectory(), std::optional<std::string>("file:///Users/x"));
    // With the host no longer trusting the source, the second directory must not be announced; the
    // count still shows the first one.
    h.host.trusted = false;
    h.feed(esc("]7;file:///elsewhere\x07"));
    EXPECT_EQ(h.host.directoryUpdates, 1);
}

// The units decide the kind of size: 50% is a share, 20px is pixels and a bare number counts
// cells. Preserving the aspect ratio is the default when the sequence doesn't mention it. A 1337
// payload other than File reaches the host unparsed. Both 200 and 0 lie outside the accepted cell
// counts and fall back to automatic.
TEST(TerminalOsc, InlineImages)
{
    Harness h;
    h.feed(esc("]1337;File=inline=1;width=50%;height=20px:aGVsbG8=\x07"));
    EXPECT_EQ(h.host.createImageCalls, 1);
    EXPECT_EQ(h.host.imageWidth, ImageSizeRequest::percent(50));
    EXPECT_EQ(h.host.imageHeight, ImageSizeRequest::pixels(20));
    EXPECT_TRUE(h.host.imagePreserve);
    h.feed(esc("]1337;CurrentDir=/tmp\x07"));
    EXPECT_EQ(h.host.inlineContentPayload, "CurrentDir=/tmp");
    EXPECT_EQ(Terminal::parseImageSizeRequest("200"), ImageSizeRequest::automatic());
    EXPECT_EQ(Terminal::parseImageSizeRequest("0"), ImageSizeRequest::automatic());
    EXPECT_EQ(Terminal::parseImageSizeRequest("12"), ImageSizeRequest::cells(12));
}

TEST(TerminalOsc, ProgressPayloads)
{
    // The string is taken by value, so the bytes behind the span stay alive until the parser
    // returns.
    auto parse = [](std::string s) {
        return Terminal::parseProgressReport(ByteSpan(reinterpret_cast<const uint8_t *>(s.data()), s.size()));
    };
    using S = ProgressReportState;
    EXPECT_EQ(parse("4;1;50"), (ProgressReport{S::set, 50}));
    // Values above 100 are clamped and a missing one counts as 0 for the set state. For remove, a
    // value is accepted but discarded.
    EXPECT_EQ(parse("4;1;150"), (ProgressReport{S::set, 100}));
    EXPECT_EQ(parse("4;1"), (ProgressReport{S::set, 0}));
    EXPECT_EQ(parse("4;0;30"), (ProgressReport{S::remove, std::nullopt}));
    EXPECT_EQ(parse("4;3"), (ProgressReport{S::indeterminate, std::nullopt}));
    // These are an unknown state, a two-digit state, a value that isn't a number, a wrong leading
    // number and a missing state. Each must yield no report, not a default one.
    for (const char *bad : {"4;5", "4;10;5", "4;1;x", "3;1", "4"})
        EXPECT_FALSE(parse(bad).has_value()) << bad;
}

// --- text extraction

TEST(TerminalText, ExtractionJoinsWrappedRowsAndDropsTrailingBlanks)
{
    // Seven letters on five columns wrap onto a second row, which getText joins again without a
    // line break, while real line ends become newlines. The empty rows at the bottom are dropped.
    Harness h(5, 6);
    h.feed("abcdefg\r\n\r\nx y\r\n");
    EXPECT_EQ(h.t.getText({0, 0}, {5, 5}), "abcdefg\n\nx y");
    EXPECT_EQ(h.t.getText({0, 0}, {0, 0}), "");
    // Start and end may come in either order, as when a selection is dragged upwards.
    EXPECT_EQ(h.t.getText({5, 5}, {0, 0}), "abcdefg\n\nx y");
    // Valid rows are 0 to 5, so a range on row 6 gives empty text.
    EXPECT_EQ(h.t.getText({0, 6}, {1, 6}), "");
}

// The wide character fills two cells, and the second one must add neither a repeat nor a space to
// the text.
TEST(TerminalText, WideCharacterOnce)
{
    Harness h(10, 2);
    h.feed("ab\xe4\xb8\xad"
           "c");
    EXPECT_EQ(h.t.getText({0, 0}, {10, 0}),
              "ab\xe4\xb8\xad"
              "c");
}

// Unlike getText, the export keeps blank rows: each of the three rows ends in a newline.
TEST(TerminalText, BufferAsData)
{
    Harness h(5, 3);
    h.feed("hi");
    auto data = h.t.getBufferAsData();
    EXPECT_EQ(std::string(data.begin(), data.end()), "hi\n\n\n");
}

// --- cell codes and refresh range

TEST(TerminalState, UpdateRange)
{
    Harness h(10, 24);
    h.t.clearUpdateRange();
    EXPECT_FALSE(h.t.getUpdateRange());
    // Marking row 5 and then row 2 must widen the range to cover both, whatever the order. A
    // full-screen update ends at the row count, 24, and not at the last index.
    h.in().updateRange(5);
    h.in().updateRange(2);
    EXPECT_EQ(h.t.getUpdateRange(), std::make_pair(2, 5));
    h.in().updateFullScreen();
    EXPECT_EQ(h.t.getUpdateRange(), std::make_pair(0, 24));
}

TEST(TerminalState, ConstructionDefaults)
{
    // The delegate is declared ahead of the terminals that are given its address, so it is
    // destroyed after them.
    RecordingDelegate host;
    TerminalOptions o;
    o.cols = 1;
    o.rows = 0;
    Terminal small(&host, o);
    EXPECT_EQ(small.getDims().first, 2);
    EXPECT_EQ(small.getDims().second, 1);
    Terminal t(&host);
    EXPECT_EQ(t.getDims().first, 80);
    EXPECT_EQ(t.getDims().second, 25);
    EXPECT_EQ(TerminalTestSeam{t}.installedColors().size(), 16u);
    // A palette needs exactly 16 colours. A list of 15 is ignored as a whole and the defaults
    // stay, whereas the list of 16 below is taken over.
    t.installPalette(std::vector<Color>(15));
    EXPECT_EQ(TerminalTestSeam{t}.installedColors()[0], Color::defaultInstalledColors[0]);
    t.installPalette(std::vector<Color>(16, Color(1, 2, 3)));
    EXPECT_EQ(t.palette()[5], Color(1, 2, 3));
}

// The override counts and then calls the base version, so the default reaction still runs. A
// setter and delegate that kept notifying each other would show up as more than one call.
TEST(TerminalState, ColourSetterCallsDelegateOnce)
{
    struct Counting : RecordingDelegate {
        int calls = 0;
        void foregroundColorChanged(Terminal &t, Color c) override
        {
            ++calls;
            TerminalDelegate::foregroundColorChanged(t, c);
        }
    } host;
    Terminal t(&host);
    t.setForegroundColor(Color(1, 2, 3));
    EXPECT_EQ(host.calls, 1);
    EXPECT_EQ(t.foregroundColor(), Color(1, 2, 3));
}

// Hue is counted from blue, so 0 is blue and 120 is red. The arguments are hue, lightness and
// saturation; at lightness 100 the result is white whatever the hue.
TEST(TerminalState, HlsColours)
{
    EXPECT_EQ(Terminal::hlsToRgb(0, 50, 100), 0x0000FFu);
    EXPECT_EQ(Terminal::hlsToRgb(120, 50, 100), 0xFF0000u);
    EXPECT_EQ(Terminal::hlsToRgb(77, 100, 0), 0xFFFFFFu);
}

// Nothing is sent until the program asks for focus reports with mode 1004. ESC space G selects
// 8-bit controls, so the reply starts with the single byte 9B where it would otherwise start with
// ESC [.
TEST(TerminalState, FocusReports)
{
    Harness h;
    h.t.reportFocus(true);
    EXPECT_EQ(h.takeSent(), "");
    h.feed(csi("?1004h") + esc(" G"));
    h.t.reportFocus(false);
    EXPECT_EQ(h.takeSent(), "\x9bO");
}

// --- environment

TEST(TerminalEnvironment, KeepsInstalledLocaleAndSessionVariables)
{
    std::map<std::string, std::string> env = {{"LANG", "de_DE.UTF-8"},
                                              {"LC_CTYPE", "xx_YY.UTF-8"},
                                              {"PATH", "/usr/bin"},
                                              {"WAYLAND_DISPLAY", "wayland-0"},
                                              {"HOME", "/home/u"}};
    // The returned pointer refers to the string inside the map, so the map must stay unchanged
    // while the variables are being built.
    auto get = [&](const char *n) -> const char * {
        auto it = env.find(n);
        return it == env.end() ? nullptr : it->second.c_str();
    };
    // Just two locales count as installed. LANG is one of them and is passed on; LC_CTYPE names
    // another and is replaced by C.UTF-8.
    auto installed = [](const std::string &l) { return l == "de_DE.UTF-8" || l == "C.UTF-8"; };
    auto vars = Terminal::environmentVariables(std::nullopt, true, get, installed);
    std::vector<std::string> expected = {"TERM=xterm-256color",      "COLORTERM=truecolor", "LANG=de_DE.UTF-8",
                                         "LC_CTYPE=C.UTF-8",         "HOME=/home/u",        "PATH=/usr/bin",
                                         "WAYLAND_DISPLAY=wayland-0"};
    // The vectors are compared element by element, so the order of the variables is part of the
    // expectation.
    EXPECT_EQ(vars, expected);
}

// With no LANG to inherit, en_US.UTF-8 is preferred if installed and C.UTF-8 is used otherwise.
// The second call also shows that a given terminal name replaces the default TERM, and neither
// call asks for true colour, so COLORTERM is absent.
TEST(TerminalEnvironment, FallsBackToCUtf8WithoutEnglishLocale)
{
    auto none = [](const char *) -> const char * { return nullptr; };
    auto vars =
        Terminal::environmentVariables(std::nullopt, false, none, [](const std::string &l) { return l == "C.UTF-8"; });
    EXPECT_EQ(vars, (std::vector<std::string>{"TERM=xterm-256color", "LANG=C.UTF-8"}));
    vars = Terminal::environmentVariables("vt100", false, none, [](const std::string &) { return true; });
    EXPECT_EQ(vars, (std::vector<std::string>{"TERM=vt100", "LANG=en_US.UTF-8"}));
}

} // namespace

namespace {

// Clusters of a base letter and two combining marks: width 1, each a grapheme-table entry.
std::string markedCluster(size_t i)
{
    // The index is split like a number with mixed digits: 26 letters, then 112 first marks, then
    // 112 second marks. Index 27 gives b, U+0301, U+0300. Clusters are distinct for the first 26 *
    // 112 * 112 = 326144 indexes and repeat after that.
    std::string out(1, char('a' + i % 26));
    UnicodeUtil::appendUtf8(out, char32_t(0x300 + (i / 26) % 112));
    UnicodeUtil::appendUtf8(out, char32_t(0x300 + (i / 26 / 112) % 112));
    return out;
}

TEST(TerminalLimits, GraphemeTableReusesHandlesNoCellShows)
{
    // Twice the table's capacity of distinct clusters, each line overwritten by the next.
    Harness h(40, 2, 0);
    std::string out;
    size_t i = 0;
    // Each pass returns to column 0 and writes 20 clusters, so no more than 20 are on screen at
    // once and there is no scroll-back to hold others. Output is fed in blocks of about 8 KiB to
    // save calls. After the loop i is one past the last cluster written, so i - 1 belongs in
    // column 19.
    for (; i < 2 * GraphemeTable::defaultCapacity; i += 20) {
        out += "\r";
        for (size_t k = 0; k < 20; ++k)
            out += markedCluster(i + k);
        if (out.size() > 8192) {
            h.feed(out);
            out.clear();
        }
    }
    h.feed(out);
    EXPECT_LE(h.in().graphemes().size(), GraphemeTable::defaultCapacity);
    // These two emoji cover columns 0 to 3 and leave column 19 as it was. They also prove that a
    // table which has been swept still accepts new clusters.
    h.feed("\r\xf0\x9f\x98\x80\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd");
    EXPECT_EQ(h.t.stringForCellCode(h.cell(0, 0).code), "\xf0\x9f\x98\x80");
    EXPECT_EQ(h.t.stringForCellCode(h.cell(2, 0).code), "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd");
    // What is still on screen kept its text through the sweeps.
    EXPECT_EQ(h.t.stringForCellCode(h.cell(19, 0).code), markedCluster(i - 1));
}

// Here the clusters scroll into a long history instead of being overwritten, so their handles stay
// in use and a sweep finds nothing to free. The 200 beyond the capacity have to show the
// replacement code, and handles already given out must keep their text, as the very first cell
// proves.
TEST(TerminalLimits, GraphemeTableFullOfShownClustersFallsBackUntilTheyGo)
{
    Harness h(80, 2, 1000);
    std::string out;
    size_t i = 0;
    for (; i < GraphemeTable::defaultCapacity + 200; ++i) {
        out += markedCluster(i);
        if (i % 80 == 79)
            out += "\r\n";
        if (out.size() > 8192) {
            h.feed(out);
            out.clear();
        }
    }
    h.feed(out + "\r\n");
    EXPECT_EQ(h.in().graphemes().size(), GraphemeTable::defaultCapacity);
    h.feed(markedCluster(i));
    EXPECT_EQ(h.cell(0, 0).code, GraphemeTable::replacementCode) << "every held cluster is still shown";
    EXPECT_EQ(h.t.stringForCellCode(h.b().lines()[0][0].code), markedCluster(0));
    // Erasing the screen and the scroll-back frees them for new output.
    h.feed(csi("2J") + csi("3J") + csi("H") + "\xf0\x9f\x98\x80");
    EXPECT_EQ(h.t.stringForCellCode(h.cell(0, 0).code), "\xf0\x9f\x98\x80");
}

// Two emoji and one marked letter give at least three entries. The reset removes the cells that
// use them, so the table has to end up empty.
TEST(TerminalLimits, FullResetReleasesTheGraphemeTable)
{
    Harness h(80, 5, 100);
    h.feed("\xf0\x9f\x98\x80"
           "e\xcc\x81\r\n\xf0\x9f\x98\x81");
    EXPECT_GE(h.in().graphemes().size(), 3u);
    h.feed(esc("c"));
    EXPECT_EQ(h.in().graphemes().size(), 0u);
}

TEST(TerminalLimits, OversizedApcIsDropped)
{
    struct Graphics : TerminalGraphics {
        size_t kittyCalls = 0;
        std::unique_ptr<DcsHandler> makeSixelHandler(Terminal &) override { return nullptr; }
        void handleKittyGraphics(Terminal &, std::span<const uint8_t>) override { ++kittyCalls; }
        void removePlacements(Terminal &, Buffer &) override {}
        void removeAll(Terminal &) override {}
    };
    Harness h;
    auto graphics = std::make_unique<Graphics>();
    // The terminal takes ownership through the move, so this plain pointer is kept to read the
    // counter and is valid only while the terminal holds the object.
    Graphics *g = graphics.get();
    h.t.setGraphics(std::move(graphics));
    h.feed(esc("_Ga=T;AAAA") + "\x1b\\");
    EXPECT_EQ(g->kittyCalls, 1u);
    // One byte over the limit is enough to discard the whole command instead of passing on a
    // shortened one. The parser still has to find the terminator, so that "ok" prints as normal
    // text.
    h.feed(esc("_G") + std::string(EscapeSequenceParser::maxApcLength + 1, 'A') + "\x1b\\" + "ok");
    EXPECT_EQ(g->kittyCalls, 1u);
    EXPECT_EQ(h.row(0), "ok");
}

TEST(TerminalGraphicsHandOff, SixelPayloadReachesItsHandler)
{
    struct Sixel : DcsHandler {
        // Points at the log inside Graphics, so that object has to outlive the handler writing to
        // it.
        std::string *log;
        explicit Sixel(std::string *log)
            : log(log)
        {}
        void hook(const Bytes &, const std::vector<int> &pars, uint8_t f) override
        {
            *log += "hook" + std::to_string(pars.size()) + char(f) + ";";
        }
        void put(std::span<const uint8_t> d) override { log->append(d.begin(), d.end()); }
        void unhook() override { *log += ";unhook"; }
    };
    struct Graphics : TerminalGraphics {
        std::string log;
        std::unique_ptr<DcsHandler> makeSixelHandler(Terminal &) override { return std::make_unique<Sixel>(&log); }
        void handleKittyGraphics(Terminal &, std::span<const uint8_t>) override {}
        void removePlacements(Terminal &, Buffer &) override {}
        void removeAll(Terminal &) override {}
    };
    Harness h;
    auto graphics = std::make_unique<Graphics>();
    Graphics *g = graphics.get();
    h.t.setGraphics(std::move(graphics));
    // The payload is split over two feeds and must arrive complete and in order. The two numbers
    // before q are the parameters passed to hook; what follows q, numbers included, is data for
    // put, and the terminator triggers unhook.
    h.feed(esc("P0;1q\"1;1;2;2#0~"));
    h.feed("-~" + esc("\\"));
    EXPECT_EQ(g->log, "hook2q;\"1;1;2;2#0~-~;unhook");
}

} // namespace

namespace {

TEST(TerminalTrace, StateTraceLinesReachTheSink)
{
    Harness h(10, 3);
    h.feed(esc("7") + csi("?1049h") + csi("?2026h"));
    ASSERT_GE(h.diagnostics.traces.size(), 3u);
    // rfind at position 0 makes this a prefix test, so fields added at the end of the trace line
    // don't break it.
    EXPECT_EQ(h.diagnostics.traces[0].rfind("cmdSaveCursor snapshot=alt=false cols=10 rows=3 x=0 y=0", 0), 0u);
    // The mode trace is searched for because other lines may come between it and the first one,
    // while the first and last lines have fixed places.
    EXPECT_NE(std::find_if(h.diagnostics.traces.begin(), h.diagnostics.traces.end(),
                           [](const std::string &l) { return l.rfind("decSet mode=1049 before={alt=false", 0) == 0; }),
              h.diagnostics.traces.end());
    EXPECT_EQ(h.diagnostics.traces.back(), "beginSynchronizedOutput wasActive=false y=0 savedY=0");
}

} // namespace

namespace {

// A cluster stops growing at maxClusterScalars and the remaining marks are discarded, so the x
// still prints after it. The table limit allows one entry for each length the cluster passed
// through while growing.
TEST(TerminalLimits, EndlessCombiningMarksStayInOneBoundedCell)
{
    Harness h(10, 2);
    std::string zalgo = "e";
    for (int i = 0; i < 5000; ++i)
        zalgo += "\xcc\x81";
    h.feed(zalgo + "x");
    EXPECT_EQ(h.t.scalarsForCellCode(h.cell(0, 0).code).size(), Terminal::maxClusterScalars);
    EXPECT_EQ(h.row(0).substr(h.row(0).size() - 1), "x");
    EXPECT_LE(h.in().graphemes().size(), Terminal::maxClusterScalars);
}

} // namespace
