// Status and attribute reports, soft reset, cursor style, vertical margins, window operations,
// the checksum reply, conformance level, progress payload and the child's environment.
#include "terminal/core/Terminal.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

#include "terminal/core/UnicodeUtil.h"

namespace Gossamvex {

namespace {

// Reads a parameter by position and gives 0 for one that was not sent, so an omitted value and an
// explicit zero look alike. Callers that must tell them apart check the size of the list, as
// cmdWindowOptions does.
int param(const std::vector<int> &pars, size_t i)
{
    return i < pars.size() ? pars[i] : 0;
}
// Takes 64 bits so that pixel sizes multiplied from cell size and row count reach the text without
// narrowing.
std::string num(int64_t v)
{
    return std::to_string(v);
}

} // namespace

// Chooses between two families by the collected prefix: none for the plain requests, a lone '?'
// for the private ones. Another prefix or an unknown number gets no reply at all.
void Terminal::cmdDeviceStatus(const std::vector<int> &pars, const Bytes &collect)
{
    Buffer &b = *buffer;
    int ps = param(pars, 0);
    if (collect.empty()) {
        if (ps == 5) {
            sendResponse({csi(), "0n"});
        } else if (ps == 6) {
            // In origin mode the position is counted from the region's corner: with scrollTop 4
            // and y 6 the reported row is 6 + 1 - 4 = 3. The lower bound of 1 covers a cursor that
            // stands above the region or left of the margin.
            int top = originMode ? b.scrollTop() : 0;
            int left = originMode ? b.marginLeft() : 0;
            int row = std::max(1, b.y() + 1 - top);
            int col = std::max(1, b.x() + 1 - left);
            sendResponse({csi(), num(row) + ";" + num(col) + "R"});
        }
        return;
    }
    if (!(collect.size() == 1 && collect[0] == '?'))
        return;
    switch (ps) {
    case 6: {
        int top = originMode ? b.scrollTop() : 0;
        // The private form takes the left margin into account only while margin mode is on as
        // well. The reply ends in a fixed page number of 1.
        int left = originMode && marginMode ? b.marginLeft() : 0;
        int row = b.y() + 1 - top;
        int col = std::max(1, b.x() + 1 - left);
        sendResponse({csi(), "?" + num(row) + ";" + num(col) + ";1R"});
        break;
    }
    case 15:
        sendResponse({csi(), "?10n"});
        break;
    case 25:
        sendResponse({csi(), "?21n"});
        break;
    case 26:
        sendResponse({csi(), "?27;1;0;0n"});
        break;
    case 55:
        sendResponse({csi(), "?53n"});
        break;
    case 56:
        sendResponse({csi(), "?57;1n"});
        break;
    case 62:
        sendResponse({csi(), "0*{"});
        break;
    case 63:
        // The second request parameter is echoed so that the program can match the answer to its
        // question; the checksum itself is constant.
        sendResponse({dcs(), num(param(pars, 1)) + "!~0000", st()});
        break;
    case 75:
        sendResponse({csi(), "?70n"});
        break;
    case 85:
        sendResponse({csi(), "?83n"});
        break;
    default:
        break;
    }
}

// A non-zero first parameter is logged and left unanswered. A '>' prefix gets one fixed reply,
// while the unprefixed request is answered according to the configured terminal name.
void Terminal::cmdSendDeviceAttributes(const std::vector<int> &pars, const Bytes &collect)
{
    if (param(pars, 0) > 0) {
        report("SendDeviceAttributes got " + describeList(pars) + " and " +
               std::string(collect.begin(), collect.end()));
        return;
    }
    if (collect.size() == 1 && collect[0] == '>') {
        sendResponse({csi(), ">65;20;1c"});
        return;
    }
    if (!collect.empty())
        return;
    const std::string &name = options.termName;
    // rfind with position 0 can match only at the start, so this is a prefix test and
    // "xterm-256color" passes. A name that fits none of the branches gets no reply.
    if (name.rfind("xterm", 0) == 0)
        sendResponse({csi(), std::string("?65") + (options.enableSixelReported ? ";4" : "") + ";1;2;6;21;22;17;28c"});
    else if (name.rfind("screen", 0) == 0 || name.rfind("rxvt-unicode", 0) == 0)
        sendResponse({csi(), "?1;2c"});
    else if (name.rfind("linux", 0) == 0)
        sendResponse({csi(), "?6c"});
}

// Routes by the whole string of collected bytes, so both content and order must match. The two
// mode requests share one handler and differ only in the flag that tells private modes from the
// others.
void Terminal::dispatchCsiP(const std::vector<int> &pars, const Bytes &collect)
{
    std::string c(collect.begin(), collect.end());
    if (c == "!")
        cmdSoftReset();
    else if (c == "\"")
        cmdSetConformanceLevel(pars);
    else if (c == "?$")
        cmdRequestMode(pars, true);
    else if (c == "$")
        cmdRequestMode(pars, false);
    else {
        std::string text = "Unhandled CSI ";
        // The bytes are logged as decimal numbers with nothing between them: a collected "?!"
        // appears as 6333, from 63 and 33.
        for (uint8_t b : collect)
            text += num(b);
        report(text + " with pars=" + describeList(pars));
    }
}

void Terminal::cmdSoftReset()
{
    cursorHidden = false;
    originMode = false;
    setInsertMode(false);
    setWraparound(true);
    reverseWraparound = false;
    applicationKeypad = false;
    applicationCursor = false;
    // Region bounds are zero-based and inclusive, so a screen of 24 rows gets 0 to 23, the whole
    // height.
    buffer->setScrollTop(0);
    buffer->setScrollBottom(rows - 1);
    curAttr = Attribute::plain;
    buffer->softReset();
    charset = nullptr;
    setGLevel(0);
    conformance = TerminalConformance::vt500;
    hyperLinkTracking.reset();
    // Goes back to the configured value rather than a fixed one, since the host decides whether
    // line feeds are converted.
    lineFeedMode = options.convertEol;
    resetAllColors();
    // The hidden flag was cleared directly above, so the delegate has to be told separately that
    // the cursor is visible again.
    if (tdel)
        tdel->showCursor(*this);
}

// Requires exactly one space as prefix. A missing parameter reads as 0 and so selects the blinking
// block, just as 1 does; values outside 0 to 6 leave the style alone.
void Terminal::cmdSetCursorStyle(const std::vector<int> &pars, const Bytes &collect)
{
    if (!(collect.size() == 1 && collect[0] == ' '))
        return;
    switch (param(pars, 0)) {
    case 0:
    case 1:
        setCursorStyle(CursorStyle::blinkBlock);
        break;
    case 2:
        setCursorStyle(CursorStyle::steadyBlock);
        break;
    case 3:
        setCursorStyle(CursorStyle::blinkUnderline);
        break;
    case 4:
        setCursorStyle(CursorStyle::steadyUnderline);
        break;
    case 5:
        setCursorStyle(CursorStyle::blinkBar);
        break;
    case 6:
        setCursorStyle(CursorStyle::steadyBar);
        break;
    default:
        break;
    }
}

void Terminal::setCursorStyle(CursorStyle style)
{
    if (options.cursorStyle == style)
        return;
    // The delegate is called before the option is stored, so during the callback
    // options.cursorStyle still holds the previous style and the new one is the argument.
    if (tdel)
        tdel->cursorStyleChanged(*this, style);
    options.cursorStyle = style;
}

// Turns one-based, inclusive parameters into zero-based rows: "5;10" gives top 4 and bottom 10,
// stored as rows 4 to 9. A bottom that is zero, omitted or larger than the screen means the last
// row.
void Terminal::cmdSetScrollRegion(const std::vector<int> &pars, const Bytes &collect)
{
    if (!collect.empty())
        return;
    int pt = param(pars, 0);
    int pb = param(pars, 1);
    int top = pt <= 1 ? 0 : pt - 1;
    int bottom = (pb != 0 && pb <= rows) ? pb : rows;
    // A region needs at least two rows. With "5;5" the test is 4 < 4, so the old region stays in
    // force.
    if (top < bottom - 1) {
        buffer->setScrollTop(top);
        buffer->setScrollBottom(bottom - 1);
    }
    // The cursor moves even when the requested region was refused above.
    setCursor(0, 0);
}

// Matches on the first parameter together with the exact parameter count, so a known number with
// the wrong count falls through to the log entry at the end. Without a delegate nothing happens,
// not even the title stack changes.
void Terminal::cmdWindowOptions(const std::vector<int> &pars)
{
    if (!tdel)
        return;
    using K = WindowManipulationCommand::Kind;
    auto command = [&](K kind, int a = 0, int b = 0) {
        tdel->windowCommand(*this, WindowManipulationCommand{kind, a, b});
    };
    // Gives width first, then height, and falls back to 10 by 16 pixels when the host cannot tell
    // its cell size.
    auto cellSize = [&] {
        auto size = tdel->cellSizeInPixels(*this);
        return size ? *size : std::make_pair(10, 16);
    };
    // Lets the host answer first and builds the standard reply only if it declines; compose is a
    // callback so that its work is skipped when the host did answer.
    auto reportWith = [&](K kind, const std::function<std::string()> &compose) {
        auto reply = tdel->windowCommand(*this, WindowManipulationCommand{kind, 0, 0});
        // The host's bytes go out exactly as given, without an added introducer, so they must form
        // a complete sequence. The composed text, by contrast, gets its CSI here.
        if (reply) {
            std::string_view bytes(reinterpret_cast<const char *>(reply->data()), reply->size());
            sendResponse({bytes});
        } else {
            sendResponse({csi(), compose()});
        }
    };
    const size_t n = pars.size();
    const int p0 = param(pars, 0);
    const int p1 = param(pars, 1);
    const int p2 = param(pars, 2);
    auto is = [&](size_t count) { return n == count; };

    if (is(1) && p0 == 1)
        return command(K::deiconifyWindow);
    if (is(1) && p0 == 2)
        return command(K::iconifyWindow);
    if (is(3) && p0 == 3)
        return command(K::moveWindowTo, p1, p2);
    // The sequence carries height before width, while the command takes width first: "4;600;800"
    // becomes a = 800 and b = 600. The resize in character cells below swaps its values the same
    // way.
    if (is(3) && p0 == 4)
        return command(K::resizeWindowTo, p2, p1);
    if (is(1) && p0 == 5)
        return command(K::bringToFront);
    if (is(1) && p0 == 6)
        return command(K::sendToBack);
    if (is(1) && p0 == 7)
        return command(K::refreshWindow);
    if (is(3) && p0 == 8)
        return command(K::resizeTo, p2, p1);
    // The range test on p1 also guards the table lookup, so a new entry in the table needs the
    // upper bound raised with it.
    if (is(2) && p0 == 9 && p1 >= 0 && p1 <= 3) {
        static const K kinds[] = {K::restoreMaximizedWindow, K::maximizeWindow, K::maximizeWindowVertically,
                                  K::maximizeWindowHorizontally};
        return command(kinds[p1]);
    }
    if (is(2) && p0 == 10 && p1 >= 0 && p1 <= 2) {
        static const K kinds[] = {K::undoFullScreen, K::switchToFullScreen, K::toggleFullScreen};
        return command(kinds[p1]);
    }
    // Height comes before width in the reply. With 24 rows, 80 columns and the fallback cell of 10
    // by 16, lead 4 gives "4;384;800t". Widening before the multiplication keeps large products
    // out of int range trouble.
    auto areaPixels = [&](int lead) {
        auto [cw, ch] = cellSize();
        return num(lead) + ";" + num(int64_t(ch) * rows) + ";" + num(int64_t(cw) * cols) + "t";
    };
    if (is(1) && p0 == 14)
        return reportWith(K::reportTextAreaPixelDimension, [&] { return areaPixels(4); });
    if (is(2) && p0 == 14 && p1 == 2)
        return reportWith(K::reportTerminalWindowPixelDimension, [&] { return areaPixels(4); });
    if (is(1) && p0 == 15)
        return reportWith(K::reportSizeOfScreenInPixels, [&] { return areaPixels(5); });
    if (is(1) && p0 == 16)
        return reportWith(K::reportCellSizeInPixels, [&] {
            auto [cw, ch] = cellSize();
            return "6;" + num(ch) + ";" + num(cw) + "t";
        });
    if (is(1) && p0 == 18)
        return reportWith(K::reportTextAreaCharacters, [&] { return "8;" + num(rows) + ";" + num(cols) + "t"; });
    if (is(1) && p0 == 19)
        return reportWith(K::reportScreenSizeCharacters, [&] { return "9;" + num(rows) + ";" + num(cols) + "t"; });
    // This reply and the next carry just their letter and an empty text; the stored icon name and
    // title are not sent.
    if (is(1) && p0 == 20)
        return sendResponse({osc(), "L", st()});
    if (is(1) && p0 == 21)
        return sendResponse({osc(), "l", st()});

    // Title stack; bounded so that a program cannot grow it without limit.
    auto push = [&](std::vector<std::string> &stack, const std::string &value) {
        // At the limit the entry at the front, the oldest, makes room. Pops take from the back, so
        // the most recent titles stay restorable.
        if (stack.size() >= maxTitleStackDepth)
            stack.erase(stack.begin());
        stack.push_back(value);
    };
    auto popTitle = [&] {
        if (terminalTitleStack.empty())
            return;
        // The text is moved out and its entry removed before the title is set, because pop_back
        // destroys the element and the stack should already be settled when setTitle runs.
        std::string t = std::move(terminalTitleStack.back());
        terminalTitleStack.pop_back();
        setTitle(t);
    };
    auto popIcon = [&] {
        if (terminalIconStack.empty())
            return;
        std::string t = std::move(terminalIconStack.back());
        terminalIconStack.pop_back();
        setIconTitle(t);
    };
    // Selector 0 saves both title and icon name, with or without a third parameter of 0. The
    // matching pop below restores both, each from its own stack.
    if (p0 == 22 && ((is(2) && p1 == 0) || (is(3) && p1 == 0 && p2 == 0))) {
        push(terminalTitleStack, terminalTitle);
        push(terminalIconStack, iconTitle);
        return;
    }
    if (is(2) && p0 == 22 && p1 == 1)
        return push(terminalIconStack, iconTitle);
    if (is(2) && p0 == 22 && p1 == 2)
        return push(terminalTitleStack, terminalTitle);
    if (p0 == 23 && ((is(2) && p1 == 0) || (is(3) && p1 == 0 && p2 == 0))) {
        popTitle();
        popIcon();
        return;
    }
    if (is(2) && p0 == 23 && p1 == 1)
        return popIcon();
    if (is(2) && p0 == 23 && p1 == 2)
        return popTitle();
    report("Unhandled Window command: " + describeList(pars));
}

// A reply is sent in every case, carrying the request's own id. It stays at "0000" when there is
// no delegate, the delegate refuses, or no rectangle results.
void Terminal::cmdRequestChecksumRectangularArea(const std::vector<int> &pars)
{
    int pi = pars.empty() ? 1 : pars[0];
    std::string checksum = "0000";
    // Omitted rectangle parameters take their defaults, so a request without any asks for the whole page.
    if (tdel && tdel->isProcessTrusted(*this)) {
        if (auto rect = getRectangle(pars, 2)) {
            // Unsigned addition may wrap at 32 bits without harm, since the low 16 bits that are
            // reported come out the same.
            uint32_t sum = 0;
            Buffer &b = *buffer;
            for (int row = rect->top; row <= rect->bottom; ++row) {
                BufferLine &line = b.lines()[b.yBase() + row];
                for (int col = rect->left; col <= rect->right; ++col) {
                    int32_t code = line[col].code;
                    // A cell that was never written counts as a space. An 'A' next to an empty
                    // cell adds up to 65 + 32 = 97, sent as "0061".
                    if (code == 0) {
                        sum += 32;
                        continue;
                    }
                    // One cell can hold several code points, such as a letter with combining
                    // marks, and each one adds to the sum.
                    for (char32_t c : scalarsForCellCode(code))
                        sum += uint32_t(c);
                }
            }
            char text[16];
            // The reply carries four hexadecimal digits: the sum is kept modulo 65536.
            std::snprintf(text, sizeof text, "%04x", sum & 0xffffu);
            checksum = text;
        }
    }
    sendResponse({dcs(), num(pi) + "!~" + checksum, st()});
}

void Terminal::cmdSetConformanceLevel(const std::vector<int> &pars)
{
    if (pars.empty())
        return;
    int pl = pars[0];
    // Level 61 implies 7-bit controls, so a second parameter is ignored here. Other levels leave
    // the setting alone unless that parameter is present.
    if (pl == 61) {
        conformance = TerminalConformance::vt100;
        cc.send8bit = false;
        return;
    }
    // Values other than 62, 63 and 64 all select vt500, including unknown ones.
    conformance = pl == 62 ? TerminalConformance::vt200
        : pl == 63         ? TerminalConformance::vt300
        : pl == 64         ? TerminalConformance::vt400
                           : TerminalConformance::vt500;
    if (pars.size() >= 2)
        cc.send8bit = pars[1] == 0 || pars[1] == 2;
}

// Expects "4;state" or "4;state;progress" and returns nothing if a part it reads is malformed.
// Fields after the third are ignored.
std::optional<ProgressReport> Terminal::parseProgressReport(ByteSpan payload)
{
    // Starting with one empty part gives the text before the first semicolon a place to go. "4;"
    // therefore yields two parts, and the length check on the state rejects it.
    std::vector<std::string> parts(1);
    for (uint8_t b : payload) {
        if (b > 0x7F)
            return std::nullopt;
        if (b == ';')
            parts.emplace_back();
        else
            parts.back().push_back(char(b));
    }
    if (parts.size() < 2 || parts[0] != "4")
        return std::nullopt;
    if (parts[1].size() != 1 || parts[1][0] < '0' || parts[1][0] > '4')
        return std::nullopt;
    ProgressReport report;
    report.state = ProgressReportState(parts[1][0] - '0');
    if (parts.size() == 2 || parts[2].empty()) {
        // A set report without a number counts as 0 percent; for the other states progress keeps
        // the default of ProgressReport.
        if (report.state == ProgressReportState::set)
            report.progress = 0;
        return report;
    }
    const std::string &p = parts[2];
    size_t start = (p[0] == '+' || p[0] == '-') ? 1 : 0;
    // A sign alone is no number. The limit of 12 characters, with the digit check below, keeps the
    // value well inside long long, so stoll cannot throw.
    if (start == p.size() || p.size() > 12)
        return std::nullopt;
    for (size_t k = start; k < p.size(); ++k)
        if (p[k] < '0' || p[k] > '9')
            return std::nullopt;
    long long value = std::stoll(p);
    // Out-of-range numbers are clamped, so 150 becomes 100 and -5 becomes 0. For remove the number
    // is checked but not stored.
    if (report.state != ProgressReportState::remove)
        report.progress = uint8_t(std::clamp<long long>(value, 0, 100));
    return report;
}

// Binds the real environment and the C library's locale lookup, then leaves the work to the
// overload below, which takes both as functions and so can run on made-up values.
std::vector<std::string> Terminal::environmentVariables(std::optional<std::string> termName, bool trueColor)
{
    return environmentVariables(
        std::move(termName), trueColor, [](const char *name) -> const char * { return std::getenv(name); },
        [](const std::string &name) {
            // Usable when the C library can load its character data.
            locale_t loc = newlocale(LC_CTYPE_MASK, name.c_str(), locale_t(0));
            if (!loc)
                return false;
            freelocale(loc);
            return true;
        });
}

// Builds the list from scratch: a variable of the parent reaches the child only if it is named
// here.
std::vector<std::string> Terminal::environmentVariables(std::optional<std::string> termName, bool trueColor,
                                                        const std::function<const char *(const char *)> &getEnv,
                                                        const std::function<bool(const std::string &)> &localeExists)
{
    std::vector<std::string> env;
    env.push_back("TERM=" + termName.value_or("xterm-256color"));
    if (trueColor)
        env.push_back("COLORTERM=truecolor");

    // The user's locale is kept when it is installed; a locale that is not falls back to C.UTF-8,
    // which every system has, so programs still get UTF-8.
    auto locale = [&](const char *value) { return std::string(localeExists(value) ? value : "C.UTF-8"); };
    // LANG is present in every result. If it is unset or empty, en_US.UTF-8 is tried, and that too
    // passes the locale check, so it may end as C.UTF-8.
    const char *lang = getEnv("LANG");
    env.push_back("LANG=" + locale(lang && *lang ? lang : "en_US.UTF-8"));
    for (const char *name : {"LC_ALL", "LC_CTYPE"}) {
        const char *value = getEnv(name);
        // These two stay out when unset or empty. LC_ALL overrides LANG, so a made-up default here
        // would hide the user's choice.
        if (value && *value)
            env.push_back(std::string(name) + "=" + locale(value));
    }
    for (const char *name : {"LOGNAME", "USER", "HOME", "PATH", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR",
                             "DBUS_SESSION_BUS_ADDRESS"}) {
        // Only an unset variable is skipped; one that is set but empty is passed on as "NAME=".
        if (const char *value = getEnv(name))
            env.push_back(std::string(name) + "=" + value);
    }
    return env;
}

} // namespace Gossamvex
