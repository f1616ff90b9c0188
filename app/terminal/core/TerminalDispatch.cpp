// The dispatch tables: which terminal command each control character and sequence runs.
#include <string>

#include "terminal/core/Terminal.h"
#include "terminal/core/UnicodeUtil.h"

namespace Gossamvex {

namespace {

// Checks the whole input as UTF-8 and copies it out only if valid; one bad byte gives an empty
// string and sets ok to false, never a partial text.
std::string toText(ByteSpan data, bool *ok)
{
    std::string_view view(reinterpret_cast<const char *>(data.data()), data.size());
    bool valid = true;
    UnicodeUtil::fromUtf8(view, &valid);
    *ok = valid;
    return valid ? std::string(view) : std::string();
}

} // namespace

// Runs a single control byte, from the C0 range or the C1 range above 0x80. Codes without a case
// do nothing.
void Terminal::execute(uint8_t code)
{
    // Ends any chance of a repeat: after this byte cmdRepeatPrecedingCharacter finds no character.
    const ForgetLastPrinted forget{m_lastPrinted};
    Terminal *t = this;
    switch (code) {
    case 0x07:
        if (t->delegate())
            t->delegate()->bell(*t);
        break;
    case 0x08:
        t->cmdBackspace();
        break;
    case 0x09:
        t->cmdTab();
        break;
    case 0x0A:
    case 0x0B:
    case 0x0C:
        t->cmdLineFeed();
        break;
    case 0x0D:
        t->cmdCarriageReturn();
        break;
    case 0x0E:
        t->setGLevel(1);
        break;
    case 0x0F:
        t->setGLevel(0);
        break;
    // An eight-bit control equals ESC plus the byte 0x40 lower: 0x84 - 0x40 = 0x44, which is 'D',
    // so this case and ESC D in escDispatch both run cmdIndex.
    case 0x84:
        t->cmdIndex();
        break;
    case 0x85:
        t->cmdNextLine();
        break;
    case 0x88:
        t->cmdTabSet();
        break;
    default:
        break;
    }
}

// A sequence without intermediates is settled in the first switch; with one intermediate, that
// byte chooses the group and the final byte the command. Each match returns at once, so whatever
// reaches the end goes to unknownEsc, as does a sequence with two or more intermediates.
void Terminal::escDispatch(const Bytes &collect, uint8_t finalByte)
{
    const ForgetLastPrinted forget{m_lastPrinted};
    Terminal *t = this;
    if (collect.empty()) {
        switch (finalByte) {
        case '6':
            t->cmdColumnIndex(false);
            return;
        case '7':
            t->cmdSaveCursor();
            return;
        case '8':
            t->cmdRestoreCursor();
            return;
        case '9':
            t->cmdColumnIndex(true);
            return;
        case '=':
            t->applicationKeypad = true;
            return;
        case '>':
            t->applicationKeypad = false;
            return;
        case 'D':
            t->cmdIndex();
            return;
        case 'E':
            t->cmdNextLine();
            return;
        case 'H':
            t->cmdTabSet();
            return;
        case 'M':
            t->reverseIndex();
            return;
        // The string terminator has no action of its own; the case keeps it from unknownEsc.
        case '\\':
            return;
        case 'c':
            t->resetToInitialState();
            return;
        // ISO 2022 has separate shifts for the left and right half of the code table; here both
        // forms set the one level, so ESC n and ESC } act alike.
        case 'n':
        case '}':
            t->setGLevel(2);
            return;
        case 'o':
        case '|':
            t->setGLevel(3);
            return;
        case '~':
            t->setGLevel(1);
            return;
        default:
            unknownEsc(collect, finalByte);
            return;
        }
    }
    if (collect.size() == 1) {
        uint8_t i = collect[0];
        if (i == ' ' && finalByte == 'F') {
            t->cc.send8bit = false;
            return;
        }
        if (i == ' ' && finalByte == 'G') {
            t->cc.send8bit = true;
            return;
        }
        // An unlisted final byte leaves the inner switch, matches none of the tests below and ends
        // in unknownEsc.
        if (i == '#') {
            switch (finalByte) {
            case '3':
                t->cmdSetLineRenderMode(BufferLine::RenderLineMode::doubledTop);
                return;
            case '4':
                t->cmdSetLineRenderMode(BufferLine::RenderLineMode::doubledDown);
                return;
            case '5':
                t->cmdSetLineRenderMode(BufferLine::RenderLineMode::single);
                return;
            case '6':
                t->cmdSetLineRenderMode(BufferLine::RenderLineMode::doubleWidth);
                return;
            case '8':
                t->cmdScreenAlignmentTest();
                return;
            default:
                break;
            }
        }
        // ESC % @ and ESC % G choose between character encodings; here either one just goes back
        // to level 0 with no set in slot 0.
        if (i == '%' && (finalByte == 0x40 || finalByte == 'G')) {
            t->setGLevel(0);
            t->setGCharset(0, nullptr);
            return;
        }
        if (i == '(' || i == ')' || i == '*' || i == '+' || i == '-' || i == '.' || i == '/') {
            // Looked up before the command runs, because cmdDesignateCharset would pass a null
            // result on to the slot without a check.
            if (CharSets::lookup(finalByte)) {
                t->cmdDesignateCharset(Bytes{i, finalByte});
                return;
            }
        }
    }
    unknownEsc(collect, finalByte);
}

// collect holds the intermediates and private markers, finalByte names the command. Sequences with
// a non-empty collect are filtered first; the switch below then runs the command and hands collect
// to the handlers that take it.
void Terminal::csiDispatch(const std::vector<int> &pars, const Bytes &collect, uint8_t finalByte)
{
    // Clearing has to wait until the function returns: cmdRepeatPrecedingCharacter, called from
    // the switch below, still reads m_lastPrinted.
    const ForgetLastPrinted forget{m_lastPrinted};
    Terminal *t = this;
    const int p1 = pars.empty() ? 0 : pars[0];
    if (!collect.empty()) {
        // An intermediate or a private marker makes another command of the same final byte:
        // "CSI Ps SP @" scrolls left, it does not insert characters.
        if (collect.size() == 1 && collect[0] == ' ' && (finalByte == 0x40 || finalByte == 'A')) {
            t->cmdScrollColumns(pars, finalByte == 0x40);
            return;
        }
        // The handlers of these final bytes never see collect, so a marked form would run as the
        // plain command if it got through. J and K are not listed: CSI ? J erases just as CSI J
        // does.
        switch (finalByte) {
        case 0x40:
        case 'A':
        case 'B':
        case 'C':
        case 'D':
        case 'E':
        case 'F':
        case 'G':
        case 'H':
        case 'I':
        case 'L':
        case 'M':
        case 'P':
        case 'S':
        case 'X':
        case 'Z':
        case 0x60:
        case 'a':
        case 'b':
        case 'd':
        case 'e':
        case 'f':
            unknownCsi(pars, collect, finalByte);
            return;
        default:
            break;
        }
    }
    switch (finalByte) {
    case 0x40:
        t->cmdInsertChars(pars);
        break;
    case 'A':
        t->cmdCursorUp(pars);
        break;
    case 'B':
        t->cmdCursorDown(pars);
        break;
    case 'C':
        // With no parameter the count is 1; an explicit 0 is passed on and raised to 1 by
        // cmdCursorForward.
        t->cmdCursorForward(pars.empty() ? 1 : p1);
        break;
    case 'D':
        t->cmdCursorBackward(pars.empty() ? 1 : p1);
        break;
    case 'E':
        t->cmdCursorDown(pars);
        t->buffer->setX(t->buffer->marginLeft());
        break;
    case 'F':
        t->cmdCursorUp(pars);
        t->buffer->setX(t->buffer->marginLeft());
        break;
    case 'G':
        t->cmdCursorCharAbsolute(pars);
        break;
    case 'H':
        t->cmdCursorPosition(pars);
        break;
    case 'I':
        t->cmdCursorForwardTab(pars);
        break;
    case 'J':
        t->cmdEraseInDisplay(pars);
        break;
    case 'K':
        t->cmdEraseInLine(pars);
        break;
    case 'L':
        t->cmdInsertLines(pars);
        break;
    case 'M':
        t->cmdDeleteLines(pars);
        break;
    case 'P':
        t->cmdDeleteChars(pars);
        break;
    case 'S':
        t->cmdScrollUp(pars);
        break;
    case 'T':
        if (collect.empty()) {
            t->cmdScrollDown(pars);
        } else if (collect.size() == 1 && collect[0] == '>') {
            // Each listed number switches one title flag off and unknown numbers are skipped, so
            // CSI > 0 ; 2 T clears xtermTitleSetHex and xtermTitleSetUtf. An empty list changes
            // nothing.
            for (int p : pars) {
                switch (p) {
                case 0:
                    t->xtermTitleSetHex = false;
                    break;
                case 1:
                    t->xtermTitleQueryHex = false;
                    break;
                case 2:
                    t->xtermTitleSetUtf = false;
                    break;
                case 3:
                    t->xtermTitleQueryUtf = false;
                    break;
                default:
                    break;
                }
            }
        }
        break;
    case 'X':
        t->cmdEraseChars(pars);
        break;
    case 'Z':
        t->cmdCursorBackwardTab(pars);
        break;
    case 0x60:
        t->cmdCharPosAbsolute(pars);
        break;
    case 'a':
        t->cmdHPositionRelative(pars);
        break;
    case 'b':
        t->cmdRepeatPrecedingCharacter(pars);
        break;
    case 'c':
        t->cmdSendDeviceAttributes(pars, collect);
        break;
    case 'd':
        t->cmdLinePosAbsolute(pars);
        break;
    case 'e':
        t->cmdVPositionRelative(pars);
        break;
    case 'f':
        t->cmdHVPosition(pars);
        break;
    case 'g':
        t->cmdTabClear(pars);
        break;
    case 'h':
        t->cmdSetMode(pars, collect);
        break;
    case 'l':
        t->cmdResetMode(pars, collect);
        break;
    case 'm':
        t->cmdCharAttributes(pars, collect);
        break;
    case 'n':
        t->cmdDeviceStatus(pars, collect);
        break;
    case 'p':
        t->dispatchCsiP(pars, collect);
        break;
    case 'q':
        t->cmdSetCursorStyle(pars, collect);
        break;
    case 'r':
        t->cmdSetScrollRegion(pars, collect);
        break;
    case 's':
        if (collect.empty()) {
            // The same sequence has two meanings, and margin mode decides: on, it sets the
            // margins; off, it saves the cursor. While margin mode is on, a program can still save
            // the cursor with ESC 7.
            if (t->marginMode)
                t->cmdSetMargins(pars);
            else
                t->cmdSaveCursor();
        }
        break;
    case 't':
        if (collect.empty()) {
            t->cmdWindowOptions(pars);
        } else if (collect.size() == 1 && collect[0] == '>') {
            // The counterpart of CSI > T: the same numbers switch the same four flags on.
            for (int p : pars) {
                switch (p) {
                case 0:
                    t->xtermTitleSetHex = true;
                    break;
                case 1:
                    t->xtermTitleQueryHex = true;
                    break;
                case 2:
                    t->xtermTitleSetUtf = true;
                    break;
                case 3:
                    t->xtermTitleQueryUtf = true;
                    break;
                default:
                    break;
                }
            }
        } else {
            t->report("Unhandled csiT " + describeBytes(collect));
        }
        break;
    // CSI u with a marker or intermediate is dropped without a report.
    case 'u':
        if (collect.empty())
            t->cmdRestoreCursor();
        break;
    case 'v':
        t->cmdCopyRectangularArea(pars, collect);
        break;
    case 'x':
        t->cmdFillRectangularArea(pars, collect);
        break;
    case 'y':
        t->cmdRequestChecksumRectangularArea(pars);
        break;
    case 'z':
        t->dispatchCsiZ(pars, collect);
        break;
    case '{':
        t->dispatchCsiLeftBrace(pars, collect);
        break;
    case '}':
        t->cmdInsertColumns(pars, collect);
        break;
    case '~':
        t->cmdDeleteColumns(pars);
        break;
    default:
        unknownCsi(pars, collect, finalByte);
        break;
    }
}

// Registered handlers come first and replace the built-in command of the same number, since a
// found handler ends the call.
void Terminal::oscDispatch(int64_t number, ByteSpan data)
{
    const ForgetLastPrinted forget{m_lastPrinted};
    // Keeps the cast below from folding a large number onto a small one: 4294967304 is 2^32 + 8
    // and would become 8, the number of the hyperlink command. Out of range, it goes on to the
    // switch, which compares all 64 bits, and ends in unknownOsc.
    if (number >= INT32_MIN && number <= INT32_MAX) {
        auto handler = m_oscHandlers.find(int(number));
        if (handler != m_oscHandlers.end()) {
            handler->second(data);
            return;
        }
    }
    Terminal *t = this;
    switch (number) {
    case 0:
    case 2: {
        bool ok = false;
        t->setTitle(toText(data, &ok));
        break;
    }
    case 1: {
        bool ok = false;
        t->setIconTitle(toText(data, &ok));
        break;
    }
    case 4:
        t->oscSetColors(data);
        break;
    case 6:
        t->oscSetCurrentDocument(data);
        break;
    case 7:
        t->oscSetCurrentDirectory(data);
        break;
    case 8:
        t->oscHyperlink(data);
        break;
    case 9:
        // Only progress reports are understood under this number; other data counts as unknown. A
        // valid report with no delegate set is dropped quietly.
        if (auto progress = Terminal::parseProgressReport(data)) {
            if (t->delegate())
                t->delegate()->progressReport(*t, *progress);
        } else {
            unknownOsc(9);
        }
        break;
    case 10:
        // The first argument is the command number less 10, so 10, 11 and 12 give 0, 1 and 2:
        // foreground, background and cursor in xterm's numbering.
        t->oscSetDynamicColors(0, data);
        break;
    case 11:
        t->oscSetDynamicColors(1, data);
        break;
    case 12:
        t->oscSetDynamicColors(2, data);
        break;
    case 52:
        t->oscClipboard(data);
        break;
    case 104:
        t->oscResetColors(data);
        break;
    case 112:
        if (t->delegate())
            t->delegate()->cursorColorChanged(*t, std::nullopt);
        break;
    case 777:
        t->oscNotification(data);
        break;
    case 1337:
        t->oscInlineContent(data);
        break;
    default:
        unknownOsc(number);
        break;
    }
}

// Chooses who will consume a device control string. The caller owns the returned handler, and null
// means that nothing here takes the string. The sixel form, with no intermediates, also gives null
// when graphics is not set.
std::unique_ptr<DcsHandler> Terminal::dcsHandler(const Bytes &collect, uint8_t finalByte)
{
    const ForgetLastPrinted forget{m_lastPrinted};
    if (finalByte != 'q')
        return nullptr;
    if (collect.empty())
        return graphics ? graphics->makeSixelHandler(*this) : nullptr;
    if (collect.size() == 1 && collect[0] == '$')
        return std::make_unique<DECRQSS>(*this);
    return nullptr;
}

void Terminal::apcDispatch(uint8_t identifier, ByteSpan data)
{
    const ForgetLastPrinted forget{m_lastPrinted};
    // Only identifier G has a command; another one goes to unknownApc, while G without graphics is
    // dropped silently.
    if (identifier != 'G') {
        unknownApc(identifier);
        return;
    }
    if (graphics)
        graphics->handleKittyGraphics(*this, data);
}

} // namespace Gossamvex
