// The pointer over a terminal: reports to a program that asked for the mouse, in every tracking
// mode and encoding, and what the view itself does when no program does (selection, links,
// scrolling). A real core is switched into its modes by the escape sequences programs send.

#include "InputTestSupport.h"
#include "terminal/view/CursorMover.h"
#include "terminal/view/SelectionService.h"
#include "terminal/view/TerminalMouse.h"

#include <gtest/gtest.h>

namespace Gossamvex {
namespace {

constexpr auto ShiftKey = Qt::ShiftModifier;
constexpr auto CtrlKey = Qt::ControlModifier;
constexpr auto AltKey = Qt::AltModifier;

struct Pointer {
    test::Core core{80, 24, 1000};
    SelectionService selection{*core.terminal};
    TerminalLinks links{*core.terminal};
    std::vector<int> scrolled;
    std::vector<std::pair<std::string, std::string>> opened; // url, visible text
    std::vector<std::string> openedFiles;
    int primaryPastes = 0;
    int primaryCopies = 0;
    int repaints = 0;
    std::vector<Qt::CursorShape> shapes;
    TerminalMouse mouse{*core.terminal, selection, links, nullptr,
                        TerminalMouse::Host{
                            [this](int lines) { scrolled.push_back(lines); },
                            [this](const LinkInfo &l, const std::string &text) { opened.emplace_back(l.url, text); },
                            [this](const std::string &p) { openedFiles.push_back(p); },
                            [this] { ++primaryPastes; },
                            [this] { ++primaryCopies; },
                            [this] { ++repaints; },
                            [this](Qt::CursorShape shape) { shapes.push_back(shape); },
                        }};

    static MouseEvent at(int col, int row, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {},
                         int clicks = 1)
    {
        MouseEvent e;
        e.cell = Position{col, row};
        e.pixel = QPointF(col * 8 + 3, row * 16 + 5);
        e.button = button;
        e.buttons = button == Qt::NoButton ? Qt::MouseButtons() : Qt::MouseButtons(button);
        e.modifiers = mods;
        e.clickCount = clicks;
        return e;
    }
    void click(int col, int row, Qt::KeyboardModifiers mods = {}, int clicks = 1)
    {
        mouse.press(at(col, row, Qt::LeftButton, mods, clicks));
        mouse.release(at(col, row, Qt::LeftButton, mods, clicks));
    }
};

enum class Action { press, release, drag, move, wheelUp, wheelDown };

struct ReportCase {
    const char *name;
    const char *modes; // what the program sent to ask for reports
    Action action;
    Qt::MouseButton button;
    Qt::KeyboardModifiers modifiers;
    int col;
    int row;
    QByteArray expected;
};

const ReportCase reportCases[] = {
    // Normal tracking (1000) in the default encoding: ESC [ M, then code + 32, col + 33, row + 33.
    {"normalPress", "\x1b[?1000h", Action::press, Qt::LeftButton, {}, 4, 2, "\x1b[M %#"},
    {"normalRelease", "\x1b[?1000h", Action::release, Qt::LeftButton, {}, 4, 2, "\x1b[M#%#"},
    {"normalMiddlePress", "\x1b[?1000h", Action::press, Qt::MiddleButton, {}, 0, 0, "\x1b[M!!!"},
    {"normalRightPress", "\x1b[?1000h", Action::press, Qt::RightButton, {}, 0, 0, "\x1b[M\"!!"},
    {"normalDragSendsNothing", "\x1b[?1000h", Action::drag, Qt::LeftButton, {}, 4, 2, ""},
    {"normalMoveSendsNothing", "\x1b[?1000h", Action::move, Qt::NoButton, {}, 4, 2, ""},
    {"normalLastX10Column", "\x1b[?1000h", Action::press, Qt::LeftButton, {}, 222, 0, "\x1b[M \xff!"},
    {"normalBeyondX10RangeNotSent", "\x1b[?1000h", Action::press, Qt::LeftButton, {}, 223, 0, ""},
    // SGR encoding (1006): decimal fields, M for press, m for release keeping the button.
    {"sgrPress", "\x1b[?1000h\x1b[?1006h", Action::press, Qt::LeftButton, {}, 4, 2, "\x1b[<0;5;3M"},
    {"sgrRelease", "\x1b[?1000h\x1b[?1006h", Action::release, Qt::LeftButton, {}, 4, 2, "\x1b[<0;5;3m"},
    {"sgrShiftPress", "\x1b[?1000h\x1b[?1006h", Action::press, Qt::LeftButton, ShiftKey, 4, 2, "\x1b[<4;5;3M"},
    {"sgrAltPress", "\x1b[?1000h\x1b[?1006h", Action::press, Qt::LeftButton, AltKey, 4, 2, "\x1b[<8;5;3M"},
    {"sgrCtrlAltPress", "\x1b[?1000h\x1b[?1006h", Action::press, Qt::LeftButton, CtrlKey | AltKey, 4, 2,
     "\x1b[<24;5;3M"},
    {"sgrWideColumn", "\x1b[?1000h\x1b[?1006h", Action::press, Qt::LeftButton, {}, 79, 23, "\x1b[<0;80;24M"},
    {"sgrWheelUp", "\x1b[?1000h\x1b[?1006h", Action::wheelUp, Qt::NoButton, {}, 4, 2, "\x1b[<64;5;3M"},
    {"sgrWheelDown", "\x1b[?1000h\x1b[?1006h", Action::wheelDown, Qt::NoButton, {}, 4, 2, "\x1b[<65;5;3M"},
    {"sgrCtrlWheelUp", "\x1b[?1000h\x1b[?1006h", Action::wheelUp, Qt::NoButton, CtrlKey, 4, 2, "\x1b[<80;5;3M"},
    // Button-event tracking (1002) reports motion while a button is held, not without one.
    {"buttonEventDrag", "\x1b[?1002h\x1b[?1006h", Action::drag, Qt::LeftButton, {}, 6, 1, "\x1b[<32;7;2M"},
    {"buttonEventRightDrag", "\x1b[?1002h\x1b[?1006h", Action::drag, Qt::RightButton, {}, 6, 1, "\x1b[<34;7;2M"},
    {"buttonEventMoveSendsNothing", "\x1b[?1002h\x1b[?1006h", Action::move, Qt::NoButton, {}, 6, 1, ""},
    // Any-event tracking (1003) reports all motion.
    {"anyEventDrag", "\x1b[?1003h\x1b[?1006h", Action::drag, Qt::LeftButton, {}, 6, 1, "\x1b[<32;7;2M"},
    {"anyEventMove", "\x1b[?1003h\x1b[?1006h", Action::move, Qt::NoButton, {}, 6, 1, "\x1b[<35;7;2M"},
    {"anyEventShiftMove", "\x1b[?1003h\x1b[?1006h", Action::move, Qt::NoButton, ShiftKey, 6, 1, "\x1b[<39;7;2M"},
    // X10 compatibility (9): presses only, no modifiers, no wheel.
    {"x10Press", "\x1b[?9h", Action::press, Qt::LeftButton, {}, 4, 2, "\x1b[M %#"},
    {"x10ShiftPressWithoutModifier", "\x1b[?9h", Action::press, Qt::LeftButton, ShiftKey, 4, 2, "\x1b[M %#"},
    {"x10ReleaseSendsNothing", "\x1b[?9h", Action::release, Qt::LeftButton, {}, 4, 2, ""},
    {"x10WheelSendsNothing", "\x1b[?9h", Action::wheelUp, Qt::NoButton, {}, 4, 2, ""},
    // UTF-8 (1005) and urxvt (1015) encodings.
    {"utf8Press", "\x1b[?1000h\x1b[?1005h", Action::press, Qt::LeftButton, {}, 4, 2, "\x1b[M %#"},
    {"utf8WideColumn", "\x1b[?1000h\x1b[?1005h", Action::press, Qt::LeftButton, {}, 200, 0, "\x1b[M \xc3\xa9!"},
    {"urxvtPress", "\x1b[?1000h\x1b[?1015h", Action::press, Qt::LeftButton, {}, 4, 2, "\x1b[32;5;3M"},
    {"urxvtRelease", "\x1b[?1000h\x1b[?1015h", Action::release, Qt::LeftButton, {}, 4, 2, "\x1b[35;5;3M"},
    // SGR pixels (1016): the pointer's pixel position.
    {"sgrPixelsPress", "\x1b[?1000h\x1b[?1016h", Action::press, Qt::LeftButton, {}, 4, 2, "\x1b[<0;35;37M"},
    // Reporting switched off again.
    {"offAgainSendsNothing", "\x1b[?1000h\x1b[?1000l", Action::press, Qt::LeftButton, {}, 4, 2, ""},
};

class MouseReports : public ::testing::TestWithParam<ReportCase> {};

TEST_P(MouseReports, EncodeForTheProgram)
{
    const ReportCase &c = GetParam();
    Pointer p;
    p.core.feed(c.modes);
    p.core.takeSent();
    MouseEvent e = Pointer::at(c.col, c.row, c.button, c.modifiers);
    switch (c.action) {
    case Action::press:
        p.mouse.press(e);
        break;
    case Action::release:
        p.mouse.release(e);
        break;
    case Action::drag:
        p.mouse.press(Pointer::at(c.col, c.row, c.button));
        p.core.takeSent();
        p.mouse.drag(e, 24 * 16, 16);
        break;
    case Action::move:
        p.mouse.move(e);
        break;
    case Action::wheelUp:
        p.mouse.wheel(e, 3);
        break;
    case Action::wheelDown:
        p.mouse.wheel(e, -3);
        break;
    }
    EXPECT_EQ(test::visible(p.core.takeSent()), test::visible(c.expected));
    if (!c.expected.isEmpty()) {
        EXPECT_FALSE(p.selection.active()) << "a reported event must not select";
    }
}

INSTANTIATE_TEST_SUITE_P(Mouse, MouseReports, ::testing::ValuesIn(reportCases), bramblet::test::caseName);

// The row reported is counted from the top of the visible screen, however far the view is scrolled.
TEST(MouseReportRows, CountFromTheVisibleScreenWhenScrolledBack)
{
    Pointer p;
    for (int i = 0; i < 150; ++i)
        p.core.feed("line " + std::to_string(i) + "\r\n");
    p.core.terminal->scrollTo(p.core.yBase() - 100);
    const int yDisp = p.core.terminal->displayBuffer().yDisp();
    ASSERT_EQ(yDisp, p.core.yBase() - 100);
    p.core.feed("\x1b[?1003h\x1b[?1006h");
    p.core.takeSent();
    p.mouse.wheel(Pointer::at(3, yDisp + 5), 1);
    EXPECT_EQ(test::visible(p.core.takeSent()), test::visible("\x1b[<64;4;6M"));
}

TEST(MouseWithoutReporting, ReportingNotAllowedBehavesLikeOff)
{
    Pointer p;
    p.core.feed("hello world\r\n");
    p.core.feed("\x1b[?1000h\x1b[?1006h");
    p.core.takeSent();
    p.mouse.setAllowMouseReporting(false);
    EXPECT_FALSE(p.mouse.reporting());
    p.mouse.press(Pointer::at(1, 0, Qt::LeftButton, {}, 2));
    EXPECT_TRUE(p.selection.active());
    EXPECT_EQ(p.selection.selectedText(), "hello");
    p.mouse.wheel(Pointer::at(1, 0), 2);
    EXPECT_EQ(p.scrolled, std::vector<int>{-3});
    EXPECT_TRUE(p.core.takeSent().isEmpty());
}

TEST(MouseSelection, ClicksAndDragsSelect)
{
    Pointer p;
    p.core.feed("alpha beta.gamma_delta (x [y] z) end\r\nsecond row\r\n");
    // Double click: the word with dots and underscores.
    p.mouse.press(Pointer::at(8, 0, Qt::LeftButton, {}, 2));
    EXPECT_EQ(p.selection.selectedText(), "beta.gamma_delta");
    EXPECT_EQ(p.primaryCopies, 1);
    // Triple click: the row.
    p.mouse.press(Pointer::at(2, 1, Qt::LeftButton, {}, 3));
    EXPECT_EQ(p.selection.selectionMode(), SelectionService::SelectionMode::row);
    EXPECT_EQ(p.selection.selectedText(), "second row");
    // A single click without Shift ends it.
    p.click(0, 0);
    EXPECT_FALSE(p.selection.active());
    // A drag selects from the press to the pointer.
    p.mouse.press(Pointer::at(0, 0));
    p.mouse.drag(Pointer::at(3, 0), 24 * 16, 16);
    p.mouse.drag(Pointer::at(5, 0), 24 * 16, 16);
    p.mouse.release(Pointer::at(5, 0));
    EXPECT_EQ(p.selection.selectedText(), "alpha");
    EXPECT_EQ(p.primaryCopies, 3);
    // Shift-click beyond the end grows it.
    p.click(10, 0, ShiftKey);
    EXPECT_EQ(p.selection.selectedText(), "alpha beta");
    EXPECT_TRUE(p.core.takeSent().isEmpty());
}

TEST(MouseSelection, MiddleClickPastesThePrimarySelection)
{
    Pointer p;
    p.mouse.press(Pointer::at(0, 0, Qt::MiddleButton));
    EXPECT_EQ(p.primaryPastes, 1);
    p.core.feed("\x1b[?1000h");
    p.mouse.press(Pointer::at(0, 0, Qt::MiddleButton));
    EXPECT_EQ(p.primaryPastes, 1) << "a program reading the mouse gets the middle button";
}

TEST(MouseSelection, DragBeyondTheViewAutoScrolls)
{
    Pointer p;
    for (int i = 0; i < 100; ++i)
        p.core.feed("line " + std::to_string(i) + "\r\n");
    const int top = p.core.terminal->displayBuffer().yDisp();
    // Pixels count from the top of the view, rows from the top of the scroll-back.
    auto inside = [&](int col, int screenRow) {
        MouseEvent e = Pointer::at(col, top + screenRow);
        e.pixel = QPointF(col * 8 + 3, screenRow * 16 + 5);
        return e;
    };
    p.mouse.press(inside(0, 5));
    p.mouse.drag(inside(2, 5), 24 * 16, 16);
    EXPECT_EQ(p.mouse.autoScrollDelta(), 0);
    // Three rows above the top: three lines a tick, toward older lines.
    MouseEvent above = Pointer::at(2, top);
    above.pixel = QPointF(10, -3 * 16 - 2);
    p.mouse.drag(above, 24 * 16, 16);
    EXPECT_EQ(p.mouse.autoScrollDelta(), -3);
    p.mouse.autoScrollTick([&](QPointF) { return Position{0, top - 3}; });
    EXPECT_EQ(p.scrolled, std::vector<int>{-3});
    EXPECT_EQ(p.selection.end(), (Position{0, top - 3}));
    // Far below: a whole screen of at least 20 lines.
    MouseEvent below = Pointer::at(2, top + 23);
    below.pixel = QPointF(10, 24 * 16 + 12 * 16);
    p.mouse.drag(below, 24 * 16, 16);
    EXPECT_EQ(p.mouse.autoScrollDelta(), 24);
    // Back inside stops it.
    p.mouse.drag(inside(2, 4), 24 * 16, 16);
    EXPECT_EQ(p.mouse.autoScrollDelta(), 0);
}

struct VelocityCase {
    const char *name;
    int rows;
    double lines;
    int scrolled;
};

const VelocityCase velocityCases[] = {
    {"underOneLine", 24, 0.7, -1}, {"oneLine", 24, 1, -1},           {"fourLines", 24, 4, -3},
    {"sevenLines", 24, 7, -10},    {"twelveLinesOn50", 50, 12, -50}, {"twelveLinesOn15", 15, 12, -20},
    {"downward", 24, -4, 3},
};

class WheelScroll : public ::testing::TestWithParam<VelocityCase> {};

TEST_P(WheelScroll, SpeedsUpInSteps)
{
    Pointer p;
    p.core.terminal->resize(80, GetParam().rows);
    p.mouse.wheel(Pointer::at(0, 0), GetParam().lines);
    EXPECT_EQ(p.scrolled, std::vector<int>{GetParam().scrolled});
}

INSTANTIATE_TEST_SUITE_P(Mouse, WheelScroll, ::testing::ValuesIn(velocityCases), bramblet::test::caseName);

TEST(MouseWheel, AlternateScreenWithoutReportingDoesNothing)
{
    Pointer p;
    p.core.feed("\x1b[?1049h");
    p.mouse.wheel(Pointer::at(0, 0), 3);
    EXPECT_TRUE(p.scrolled.empty());
    EXPECT_TRUE(p.core.takeSent().isEmpty());
}

TEST(MouseLinks, ClickOpensLinksOnlyWhileNoProgramReadsTheMouse)
{
    Pointer p;
    p.core.feed("see \x1b]8;;https://example.org/docs\x1b\\the docs\x1b]8;;\x1b\\ now\r\n");
    p.click(6, 0);
    ASSERT_EQ(p.opened.size(), 1u);
    EXPECT_EQ(p.opened[0].first, "https://example.org/docs");
    EXPECT_EQ(p.opened[0].second, "the docs");
    // A double click selects instead; a click that ended a drag does not open.
    p.mouse.press(Pointer::at(6, 0, Qt::LeftButton, {}, 2));
    p.mouse.release(Pointer::at(6, 0, Qt::LeftButton, {}, 2));
    p.mouse.press(Pointer::at(4, 0));
    p.mouse.drag(Pointer::at(7, 0), 24 * 16, 16);
    p.mouse.release(Pointer::at(7, 0));
    EXPECT_EQ(p.opened.size(), 1u);
    // A program reading the mouse gets the click.
    p.core.feed("\x1b[?1000h\x1b[?1006h");
    p.core.takeSent();
    p.click(6, 0);
    EXPECT_EQ(p.opened.size(), 1u);
    EXPECT_EQ(test::visible(p.core.takeSent()), test::visible("\x1b[<0;7;1M\x1b[<0;7;1m"));
}

TEST(MouseLinks, CtrlClickOpensAFileLinkOnReleaseWithoutSelecting)
{
    Pointer p;
    p.links.fileLinkResolver = [](const std::string &c) -> std::optional<std::string> {
        if (c == "src/main.rs")
            return "/project/src/main.rs";
        return std::nullopt;
    };
    p.core.feed("error: --> src/main.rs:10:5\r\n");
    p.mouse.press(Pointer::at(14, 0, Qt::LeftButton, CtrlKey));
    EXPECT_TRUE(p.openedFiles.empty());
    p.mouse.drag(Pointer::at(20, 0, Qt::LeftButton, CtrlKey), 24 * 16, 16);
    EXPECT_FALSE(p.selection.active());
    p.mouse.release(Pointer::at(20, 0, Qt::LeftButton, CtrlKey));
    EXPECT_EQ(p.openedFiles, std::vector<std::string>{"/project/src/main.rs"});
    EXPECT_FALSE(p.selection.active());
}

TEST(MouseLinks, HoverMarksOnlyAutomaticLinks)
{
    Pointer p;
    p.core.feed("auto https://example.org/a and \x1b]8;;https://example.org/b\x1b\\set\x1b]8;;\x1b\\\r\n");
    p.links.detectURLsInRows(0, 0);
    p.mouse.move(Pointer::at(8, 0, Qt::NoButton));
    ASSERT_TRUE(p.mouse.hoveredLinkPayload().has_value());
    EXPECT_EQ(*p.mouse.hoveredLinkPayload(), "_gossamvex_auto=1;https://example.org/a");
    p.mouse.move(Pointer::at(32, 0, Qt::NoButton));
    EXPECT_FALSE(p.mouse.hoveredLinkPayload().has_value());
    p.mouse.move(Pointer::at(8, 0, Qt::NoButton));
    p.core.feed("\x1b[?1000h");
    p.mouse.move(Pointer::at(8, 0, Qt::NoButton));
    EXPECT_FALSE(p.mouse.hoveredLinkPayload().has_value());
}

// The line under the pointer is looked at on the spot: an address is hovered and opened even when
// no display update has marked it yet, and only while automatic links are on.
TEST(MouseLinks, AddressUnderThePointerIsFoundOnTheSpot)
{
    Pointer p;
    p.core.feed("server at http://localhost:5173/ ready\r\n");
    p.links.autoDetectURLs = false;
    p.click(14, 0);
    EXPECT_TRUE(p.opened.empty());
    p.links.autoDetectURLs = true;
    p.mouse.move(Pointer::at(14, 0, Qt::NoButton));
    EXPECT_EQ(p.mouse.hoveredLinkPayload(), "_gossamvex_auto=1;http://localhost:5173/");
    p.mouse.press(Pointer::at(14, 0, Qt::LeftButton, {}, 1));
    p.mouse.release(Pointer::at(14, 0, Qt::LeftButton, {}, 1));
    ASSERT_EQ(p.opened.size(), 1u);
    EXPECT_EQ(p.opened[0].first, "http://localhost:5173/");
    EXPECT_EQ(p.opened[0].second, "http://localhost:5173/");
}

// Hover is worked out once per cell: further moves inside the cell redraw nothing and set no shape,
// until the screen changes under the pointer.
TEST(MouseLinks, HoverIsWorkedOutOncePerCell)
{
    Pointer p;
    p.core.feed("see https://example.org/x now\r\n");
    p.links.detectURLsInRows(0, 0);
    MouseEvent e = Pointer::at(8, 0, Qt::NoButton);
    p.mouse.move(e);
    EXPECT_EQ(p.repaints, 1) << "the address becomes hovered";
    EXPECT_EQ(p.shapes, std::vector<Qt::CursorShape>{Qt::PointingHandCursor});
    for (int dx : {1, 2, 3}) {
        e.pixel += QPointF(dx, 0);
        p.mouse.move(e);
    }
    EXPECT_EQ(p.repaints, 1);
    EXPECT_EQ(p.shapes.size(), 1u);
    // Another cell of the same address: the shape again, no redraw.
    p.mouse.move(Pointer::at(9, 0, Qt::NoButton));
    EXPECT_EQ(p.repaints, 1);
    EXPECT_EQ(p.shapes.back(), Qt::PointingHandCursor);
    // Plain text: the I-beam and the address no longer hovered.
    p.mouse.move(Pointer::at(1, 0, Qt::NoButton));
    EXPECT_EQ(p.repaints, 2);
    EXPECT_EQ(p.shapes.back(), Qt::IBeamCursor);
    // The text under a resting pointer changes: after the update the same cell is looked at again.
    p.core.feed("\x1b[1;1Hhttps://example.org/y");
    p.links.detectURLsInRows(0, 0);
    const size_t before = p.shapes.size();
    p.mouse.move(Pointer::at(1, 0, Qt::NoButton));
    EXPECT_EQ(p.shapes.size(), before) << "same cell, nothing known to have changed";
    p.mouse.invalidateHover();
    p.mouse.move(Pointer::at(1, 0, Qt::NoButton));
    EXPECT_EQ(p.shapes.back(), Qt::PointingHandCursor);
    // Any-event motion is still reported on every move.
    p.core.feed("\x1b[?1003h\x1b[?1006h");
    p.core.takeSent();
    p.mouse.move(Pointer::at(1, 0, Qt::NoButton));
    p.mouse.move(Pointer::at(1, 0, Qt::NoButton));
    EXPECT_EQ(test::visible(p.core.takeSent()), test::visible("\x1b[<35;2;1M\x1b[<35;2;1M"));
}

} // namespace
} // namespace Gossamvex
