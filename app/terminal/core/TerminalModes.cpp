// ANSI and DEC private modes, screen switching and the mode report.
#include "terminal/core/Terminal.h"

namespace Gossamvex {

namespace {

// The whole prefix must be a single question mark; a question mark followed by another collected
// byte does not count.
bool isPrivate(const Bytes &collect)
{
    return collect.size() == 1 && collect[0] == '?';
}

} // namespace

// The flag is kept in three places, the terminal and both buffers. Change it only through this
// setter, or the buffers and the terminal will disagree after a screen switch. The next two
// setters follow the same rule.
void Terminal::setInsertMode(bool on)
{
    insertMode = on;
    normalBuffer->insertMode = on;
    altBuffer->insertMode = on;
}

void Terminal::setWraparound(bool on)
{
    wraparound = on;
    normalBuffer->wraparound = on;
    altBuffer->wraparound = on;
}

void Terminal::setMarginMode(bool on)
{
    marginMode = on;
    normalBuffer->marginMode = on;
    altBuffer->marginMode = on;
}

// Modes are applied left to right, and some depend on earlier ones. With parameters 40 and 3, the
// first permits the column change that the second then makes; in the reverse order, 3 is ignored
// if the permission was off.
void Terminal::cmdSetMode(const std::vector<int> &pars, const Bytes &collect)
{
    for (int mode : pars)
        decSet(mode, collect);
}

void Terminal::cmdResetMode(const std::vector<int> &pars, const Bytes &collect)
{
    for (int mode : pars)
        decReset(mode, collect);
}

// Shared by modes 47, 1047 and 1049. Saving the cursor is left to the caller, which must do it
// before this call, while the old buffer is still active.
void Terminal::switchToAltScreen(int mode)
{
    std::string before = tracing() ? debugStateSnapshot() : std::string();
    // The snapshot belongs to the screen being left, so the update ends before the buffers are
    // exchanged.
    endSynchronizedOutput();
    activateAltBuffer(std::nullopt);
    updateRange(0);
    updateRange(rows - 1);
    // A cursor hidden on the old screen becomes visible on the new one; a program that wants it
    // hidden must hide it after switching.
    showCursor();
    if (tdel)
        tdel->bufferActivated(*this);
    if (tracing())
        trace("decSet mode=" + std::to_string(mode) + " before={" + before + "} after={" + debugStateSnapshot() + "}");
}

// The three reset modes differ only in the two flags: 47 neither clears the alternate screen nor
// restores the cursor, 1047 clears, and 1049 does both.
void Terminal::switchToNormalScreen(int mode, bool clearAlt, bool restoreCursor)
{
    std::string before = tracing() ? debugStateSnapshot() : std::string();
    endSynchronizedOutput();
    activateNormalBuffer(clearAlt);
    // Must follow the activation, since the saved cursor is read from the active buffer. Done
    // earlier, it would restore the alternate screen's save.
    if (restoreCursor)
        cmdRestoreCursor();
    updateRange(0);
    updateRange(rows - 1);
    showCursor();
    if (tdel)
        tdel->bufferActivated(*this);
    if (tracing())
        trace("decReset mode=" + std::to_string(mode) + " before={" + before + "} after={" + debugStateSnapshot() +
              "}");
}

void Terminal::setColumnMode(bool wide)
{
    // A width change, a cleared screen, full margins and the cursor at home; modes, the other screen
    // and the scroll-back stay as they were.
    const int oldCols = cols;
    // When the width already matches, resize returns at once, yet the steps below still clear the
    // screen and home the cursor.
    resize(wide ? 132 : 80, rows);
    Buffer &b = *buffer;
    b.setScrollTop(0);
    b.setScrollBottom(rows - 1);
    b.setMarginLeft(0);
    // Uses cols as updated by resize, so switching to wide gives a right margin of 131.
    b.setMarginRight(cols - 1);
    cmdEraseInDisplay({2});
    setCursor(0, 0);
    updateFullScreen();
    // The delegate hears of a size change only if the width really changed.
    if (cols != oldCols && tdel)
        tdel->sizeChanged(*this);
}

// The collected prefix picks the table: none means an ANSI mode, a lone question mark a DEC
// private mode, and anything else is reported and ignored. The same number can mean different
// things in the two tables; 4 is insert mode in one and smooth scroll in the other.
void Terminal::decSet(int mode, const Bytes &collect)
{
    if (collect.empty()) {
        switch (mode) {
        case 2:
            break;
        case 4:
            setInsertMode(true);
            break;
        case 20:
            lineFeedMode = true;
            break;
        default:
            report("Unhandled verbatim setMode with " + std::to_string(mode) + " and " + describeBytes(collect));
            break;
        }
        return;
    }
    if (!isPrivate(collect)) {
        report("Unhandled setMode (SM) with " + std::to_string(mode) + " and " + describeBytes(collect));
        return;
    }
    switch (mode) {
    case 1:
        applicationCursor = true;
        break;
    case 2:
        // Clears all four slots, and through setGCharset also the active charset when the current
        // level is one of them.
        for (uint8_t slot = 0; slot < 4; ++slot)
            setGCharset(slot, nullptr);
        break;
    case 3:
        // Ignored without a report unless mode 40 has been set before.
        if (allow80To132)
            setColumnMode(true);
        break;
    case 4:
        smoothScroll = true;
        break;
    case 5:
        curAttr = reverseVideoAttribute();
        break;
    case 6:
        originMode = true;
        break;
    case 7:
        setWraparound(true);
        break;
    case 9:
        setMouseMode(MouseMode::x10);
        break;
    case 12:
        cursorBlink = true;
        break;
    case 25:
        showCursor();
        break;
    case 40:
        allow80To132 = true;
        break;
    case 45:
        // Reverse wraparound can be turned on only while wraparound is on; otherwise the request
        // is dropped silently.
        if (wraparound)
            reverseWraparound = true;
        break;
    case 47:
    case 1047:
        switchToAltScreen(mode);
        break;
    // Accepted with no effect; the empty case keeps it out of the unhandled report below. The same
    // goes for 95 and 1034.
    case 63:
        break;
    case 66:
        applicationKeypad = true;
        break;
    case 69:
        setMarginMode(true);
        break;
    case 95:
    case 1034:
        break;
    // The tracking modes share one variable, so the latest one set replaces the others. The
    // encodings from 1005 to 1016 likewise share mouseProtocol: setting 1006 and then 1015 leaves
    // urxvt.
    case 1000:
        setMouseMode(MouseMode::vt200);
        break;
    case 1002:
        setMouseMode(MouseMode::buttonEventTracking);
        break;
    case 1003:
        setMouseMode(MouseMode::anyEvent);
        break;
    case 1004:
        sendFocus = true;
        break;
    case 1005:
        mouseProtocol = MouseProtocolEncoding::utf8;
        break;
    case 1006:
        mouseProtocol = MouseProtocolEncoding::sgr;
        break;
    case 1015:
        mouseProtocol = MouseProtocolEncoding::urxvt;
        break;
    case 1016:
        mouseProtocol = MouseProtocolEncoding::sgrPixel;
        break;
    case 1048:
        if (tracing())
            trace("decSet mode=1048 before={" + debugStateSnapshot() + "}");
        cmdSaveCursor();
        break;
    case 1049:
        // The save must come before the switch so that it lands in the buffer being left. Starting
        // from the normal screen, that is where resetting 1049 looks for it.
        cmdSaveCursor();
        switchToAltScreen(mode);
        break;
    case 2004:
        bracketedPasteMode = true;
        break;
    case 2026:
        beginSynchronizedOutput();
        break;
    default:
        report("Unhandled DEC Private Mode Set (DECSET) with " + std::to_string(mode));
        break;
    }
}

// Uses the same prefix rules as decSet, but unknown ANSI modes and other prefixes are dropped
// without a report; only unknown private modes are reported.
void Terminal::decReset(int mode, const Bytes &collect)
{
    if (collect.empty()) {
        switch (mode) {
        case 4:
            setInsertMode(false);
            break;
        case 20:
            lineFeedMode = false;
            break;
        default:
            break;
        }
        return;
    }
    if (!isPrivate(collect))
        return;
    switch (mode) {
    case 1:
        applicationCursor = false;
        break;
    case 3:
        if (allow80To132)
            setColumnMode(false);
        break;
    case 4:
        smoothScroll = false;
        break;
    case 5:
        curAttr = Attribute::plain;
        break;
    case 6:
        originMode = false;
        break;
    case 7:
        setWraparound(false);
        break;
    // Resetting any one of these turns tracking off, whichever was set: after 1003 is set,
    // resetting 1000 also stops the reports.
    case 9:
    case 1000:
    case 1002:
    case 1003:
        setMouseMode(MouseMode::off);
        break;
    case 12:
        cursorBlink = false;
        break;
    case 25:
        hideCursor();
        break;
    case 40:
        allow80To132 = false;
        break;
    case 41:
        break;
    case 45:
        reverseWraparound = false;
        break;
    case 47:
        switchToNormalScreen(mode, false, false);
        break;
    case 1047:
        switchToNormalScreen(mode, true, false);
        break;
    case 1049:
        switchToNormalScreen(mode, true, true);
        break;
    case 66:
        applicationKeypad = false;
        break;
    case 69:
        setMarginMode(false);
        break;
    case 95:
    case 1034:
        break;
    case 1004:
        sendFocus = false;
        break;
    // Resetting any encoding returns to x10 and also stops tracking, so a program that wants
    // further reports has to set a tracking mode again.
    case 1005:
    case 1006:
    case 1015:
    case 1016:
        mouseProtocol = MouseProtocolEncoding::x10;
        setMouseMode(MouseMode::off);
        break;
    case 1048:
        if (tracing())
            trace("decReset mode=1048 before={" + debugStateSnapshot() + "}");
        cmdRestoreCursor();
        break;
    case 2004:
        bracketedPasteMode = false;
        break;
    case 2026:
        endSynchronizedOutput();
        break;
    default:
        report("Unhandled DEC Private Mode Reset (DECRST) with " + std::to_string(mode));
        break;
    }
}

// Answers a mode query with one number: 1 for set, 2 for reset, 4 for permanently reset and 0 for
// not recognized. Only the first parameter is looked at, and an empty list is treated as mode 0.
// With wraparound on, a private query for 7 is answered with ?7;1$y after the introducer.
void Terminal::cmdRequestMode(const std::vector<int> &pars, bool dec)
{
    int mode = pars.empty() ? 0 : pars[0];
    int value = 0;
    auto flag = [](bool on) { return on ? 1 : 2; };
    if (dec) {
        switch (mode) {
        case 1:
            value = flag(applicationCursor);
            break;
        case 4:
            value = flag(smoothScroll);
            break;
        case 6:
            value = flag(originMode);
            break;
        case 7:
            value = flag(wraparound);
            break;
        case 12:
            value = flag(cursorBlink);
            break;
        case 40:
            value = flag(allow80To132);
            break;
        case 45:
            value = flag(reverseWraparound);
            break;
        case 66:
            value = flag(applicationKeypad);
            break;
        case 69:
            value = flag(marginMode);
            break;
        case 1004:
            value = flag(sendFocus);
            break;
        case 2004:
            value = flag(bracketedPasteMode);
            break;
        case 2026:
            value = flag(synchronizedOutputActive);
            break;
        case 2:
        case 8:
        case 18:
        case 19:
        case 95:
            value = 1;
            break;
        case 3:
            // Derived from the actual width, not from a remembered mode, so a host resize to 132
            // columns also reads as set, and 100 columns reads as reset.
            value = flag(cols == 132);
            break;
        case 5:
            value = flag(curAttr == reverseVideoAttribute());
            break;
        // Since one variable holds the tracking mode, at most one of 9, 1000, 1002 and 1003 is
        // reported as set.
        case 9:
            value = flag(m_mouseMode == MouseMode::x10);
            break;
        case 1000:
            value = flag(m_mouseMode == MouseMode::vt200);
            break;
        case 1002:
            value = flag(m_mouseMode == MouseMode::buttonEventTracking);
            break;
        case 1003:
            value = flag(m_mouseMode == MouseMode::anyEvent);
            break;
        // With the default x10 encoding, all four encoding queries answer 2.
        case 1005:
            value = flag(mouseProtocol == MouseProtocolEncoding::utf8);
            break;
        case 1006:
            value = flag(mouseProtocol == MouseProtocolEncoding::sgr);
            break;
        case 1015:
            value = flag(mouseProtocol == MouseProtocolEncoding::urxvt);
            break;
        case 1016:
            value = flag(mouseProtocol == MouseProtocolEncoding::sgrPixel);
            break;
        case 13:
        case 14:
        case 30:
        case 41:
        case 1001:
            value = 2;
            break;
        case 25:
            // The stored flag has the opposite sense of the mode, hence the negation.
            value = flag(!cursorHidden);
            break;
        case 47:
            value = flag(isCurrentBufferAlternate());
            break;
        case 10:
        case 42:
        case 44:
        case 46:
        case 67:
        case 80:
        case 1034:
            value = 4;
            break;
        default:
            value = 0;
            break;
        }
        sendResponse({csi(), "?" + std::to_string(mode) + ";" + std::to_string(value) + "$y"});
        return;
    }
    switch (mode) {
    case 2:
    case 3:
        value = 2;
        break;
    case 4:
        value = flag(insertMode);
        break;
    case 12:
        value = 1;
        break;
    case 20:
        value = flag(lineFeedMode);
        break;
    case 6:
    case 8:
    case 9:
        value = 0;
        break;
    case 1:
    case 5:
    case 7:
    case 10:
    case 11:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
        value = 4;
        break;
    default:
        value = 0;
        break;
    }
    // The ANSI reply leaves out the question mark, which is how the program tells it from a
    // private one with the same number.
    sendResponse({csi(), std::to_string(mode) + ";" + std::to_string(value) + "$y"});
}

} // namespace Gossamvex
