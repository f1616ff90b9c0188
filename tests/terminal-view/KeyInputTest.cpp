// Key presses to the bytes a program receives: plain typing, control chords, Alt as Meta, cursor
// and function keys with and without modifiers, the application cursor and keypad modes, and the
// Ctrl+Shift rule that leaves those chords to the window's shortcuts.

#include "InputTestSupport.h"
#include "terminal/view/TerminalKeyEncoder.h"

#include <gtest/gtest.h>

namespace Gossamvex {
namespace {

using Kind = KeyAction::Kind;
// Runs table rows through TerminalKeyEncoder::encode and compares the kind of action and the
// bytes, then checks through a second table which keys claimsKey keeps from the window's
// shortcuts. These calls get all their input as arguments, so no view is needed and the rows do
// not depend on one another. The last test takes the modes from a real core instead, to join the
// escape sequences a program sends to the bytes it later receives.
constexpr auto Shift = Qt::ShiftModifier;
constexpr auto Ctrl = Qt::ControlModifier;
constexpr auto Alt = Qt::AltModifier;
constexpr auto Keypad = Qt::KeypadModifier;

// One key press with the modes and options in force, and the action expected from it. The table
// fills the fields by position, so their order must match its rows.
struct KeyCase {
    const char *name;
    int key;
    // Modified cursor and function keys carry a number: 1, plus 1 for Shift, 2 for Alt and 4 for
    // Ctrl. Shift+Up therefore has 2, Alt+Up 3 and Ctrl+Up 5, as in ESC [1;5A.
    Qt::KeyboardModifiers modifiers;
    // What the key event carries as text. With Ctrl it may already be the control character, as
    // for Ctrl+A, or be empty, as for Ctrl+Space, and the encoder has to give the right byte in
    // both cases.
    const char *text;
    // Application cursor mode changes only unmodified cursor keys: Up turns into ESC O A, while
    // Shift+Up stays ESC [1;2A. Application keypad mode needs the keypad modifier too, so a 5 from
    // the main row is still sent as 5.
    TerminalKeyModes modes;
    TerminalKeyOptions options;
    // Kind::send with empty bytes is not Kind::none: Ctrl+1 is handled and sends nothing, while a
    // lone Shift is no action at all. A Ctrl+Shift letter without a command of its own falls back
    // to its control byte, so D gives 0x04.
    Kind kind;
    // A byte array rather than a C string, because Ctrl+Space expects one NUL byte, which a C
    // string would show as empty.
    QByteArray bytes;
};

const TerminalKeyModes normal{};
// The values stand for application cursor, application keypad and alternate screen, in that order.
const TerminalKeyModes appCursor{true, false, false};
const TerminalKeyModes appKeypad{false, true, false};
const TerminalKeyModes alternate{false, false, true};
// By default Alt acts as Meta and Backspace sends 0x7f.
const TerminalKeyOptions meta{};
// With Meta off, Alt+X types a plain x and Alt+Left becomes a modified arrow instead of the
// word-back ESC b.
const TerminalKeyOptions noMeta{false, false};
// The second value makes Backspace send 0x08.
const TerminalKeyOptions ctrlH{true, true};

// The ESC b and ESC f rows split their literals on purpose: a hex escape takes in every hex digit
// that follows, so "\x1bb" would be read as one oversized character. Control bytes are the low
// five bits of the character: backslash 0x5c gives 0x1c and ^ 0x5e gives 0x1e. The 6 key gives
// 0x1e as well, though its own code would not.
const KeyCase keyCases[] = {
    // Typing.
    {"letter", Qt::Key_A, {}, "a", normal, meta, Kind::send, "a"},
    {"shiftedLetter", Qt::Key_A, Shift, "A", normal, meta, Kind::send, "A"},
    {"nonAscii", Qt::Key_Eacute, {}, "\xc3\xa9", normal, meta, Kind::send, "\xc3\xa9"},
    {"returnKey", Qt::Key_Return, {}, "\r", normal, meta, Kind::send, "\r"},
    {"keypadEnter", Qt::Key_Enter, Keypad, "\r", normal, meta, Kind::send, "\r"},
    {"tab", Qt::Key_Tab, {}, "\t", normal, meta, Kind::send, "\t"},
    {"backtab", Qt::Key_Backtab, Shift, "", normal, meta, Kind::send, "\x1b[Z"},
    {"escape", Qt::Key_Escape, {}, "\x1b", normal, meta, Kind::send, "\x1b"},
    {"backspace", Qt::Key_Backspace, {}, "\b", normal, meta, Kind::send, "\x7f"},
    {"backspaceAsControlH", Qt::Key_Backspace, {}, "\b", normal, ctrlH, Kind::send, "\x08"},
    {"modifierAlone", Qt::Key_Shift, Shift, "", normal, meta, Kind::none, ""},
    {"unknownKeyWithoutText", Qt::Key_F35, {}, "", normal, meta, Kind::none, ""},
    // Control chords.
    {"ctrlA", Qt::Key_A, Ctrl, "\x01", normal, meta, Kind::send, "\x01"},
    {"ctrlC", Qt::Key_C, Ctrl, "\x03", normal, meta, Kind::send, "\x03"},
    {"ctrlW", Qt::Key_W, Ctrl, "\x17", normal, meta, Kind::send, "\x17"},
    {"ctrlZ", Qt::Key_Z, Ctrl, "\x1a", normal, meta, Kind::send, "\x1a"},
    {"ctrlSpace", Qt::Key_Space, Ctrl, "", normal, meta, Kind::send, QByteArray(1, '\0')},
    {"ctrlBackslash", Qt::Key_Backslash, Ctrl, "", normal, meta, Kind::send, "\x1c"},
    {"ctrlBracketLeft", Qt::Key_BracketLeft, Ctrl, "", normal, meta, Kind::send, "\x1b"},
    {"ctrlBracketRight", Qt::Key_BracketRight, Ctrl, "", normal, meta, Kind::send, "\x1d"},
    {"ctrl6", Qt::Key_6, Ctrl, "", normal, meta, Kind::send, "\x1e"},
    {"ctrlCircumflex", Qt::Key_AsciiCircum, Ctrl, "", normal, meta, Kind::send, "\x1e"},
    {"ctrl1SendsNothing", Qt::Key_1, Ctrl, "1", normal, meta, Kind::send, ""},
    {"ctrlReturnSendsNothing", Qt::Key_Return, Ctrl, "\r", normal, meta, Kind::send, ""},
    {"ctrlLeft", Qt::Key_Left, Ctrl, "", normal, meta, Kind::send, "\x1b[1;5D"},
    {"ctrlRight", Qt::Key_Right, Ctrl, "", normal, meta, Kind::send, "\x1b[1;5C"},
    {"ctrlLeftIgnoresAppCursor", Qt::Key_Left, Ctrl, "", appCursor, meta, Kind::send, "\x1b[1;5D"},
    {"ctrlUp", Qt::Key_Up, Ctrl, "", normal, meta, Kind::send, "\x1b[1;5A"},
    {"ctrlDelete", Qt::Key_Delete, Ctrl, "", normal, meta, Kind::send, "\x1b[3;5~"},
    // Alt as Meta.
    {"altX", Qt::Key_X, Alt, "x", normal, meta, Kind::send, "\x1bx"},
    {"altShiftX", Qt::Key_X, Alt | Shift, "X", normal, meta, Kind::send, "\x1bX"},
    {"altLeftWordBack", Qt::Key_Left, Alt, "", normal, meta, Kind::send,
     "\x1b"
     "b"},
    {"altRightWordForward", Qt::Key_Right, Alt, "", normal, meta, Kind::send,
     "\x1b"
     "f"},
    {"altBackspace", Qt::Key_Backspace, Alt, "\b", normal, meta, Kind::send, "\x1b\x7f"},
    {"altUp", Qt::Key_Up, Alt, "", normal, meta, Kind::send, "\x1b[1;3A"},
    {"ctrlAltX", Qt::Key_X, Ctrl | Alt, "\x18", normal, meta, Kind::send, "\x1b\x18"},
    {"altWithoutMetaTypesText", Qt::Key_X, Alt, "x", normal, noMeta, Kind::send, "x"},
    {"altLeftWithoutMeta", Qt::Key_Left, Alt, "", normal, noMeta, Kind::send, "\x1b[1;3D"},
    // Cursor keys and the application cursor mode.
    {"up", Qt::Key_Up, {}, "", normal, meta, Kind::send, "\x1b[A"},
    {"down", Qt::Key_Down, {}, "", normal, meta, Kind::send, "\x1b[B"},
    {"right", Qt::Key_Right, {}, "", normal, meta, Kind::send, "\x1b[C"},
    {"left", Qt::Key_Left, {}, "", normal, meta, Kind::send, "\x1b[D"},
    {"upApp", Qt::Key_Up, {}, "", appCursor, meta, Kind::send, "\x1bOA"},
    {"leftApp", Qt::Key_Left, {}, "", appCursor, meta, Kind::send, "\x1bOD"},
    {"home", Qt::Key_Home, {}, "", normal, meta, Kind::send, "\x1b[H"},
    {"endApp", Qt::Key_End, {}, "", appCursor, meta, Kind::send, "\x1bOF"},
    {"shiftUp", Qt::Key_Up, Shift, "", normal, meta, Kind::send, "\x1b[1;2A"},
    {"shiftUpApp", Qt::Key_Up, Shift, "", appCursor, meta, Kind::send, "\x1b[1;2A"},
    {"keypadArrow", Qt::Key_Up, Keypad, "", normal, meta, Kind::send, "\x1b[A"},
    // Function and editing keys.
    {"f1", Qt::Key_F1, {}, "", normal, meta, Kind::send, "\x1bOP"},
    {"f4", Qt::Key_F4, {}, "", normal, meta, Kind::send, "\x1bOS"},
    {"f5", Qt::Key_F5, {}, "", normal, meta, Kind::send, "\x1b[15~"},
    {"f10", Qt::Key_F10, {}, "", normal, meta, Kind::send, "\x1b[21~"},
    {"f12", Qt::Key_F12, {}, "", normal, meta, Kind::send, "\x1b[24~"},
    {"shiftF1", Qt::Key_F1, Shift, "", normal, meta, Kind::send, "\x1b[1;2P"},
    {"ctrlF5", Qt::Key_F5, Ctrl, "", normal, meta, Kind::send, "\x1b[15;5~"},
    {"forwardDelete", Qt::Key_Delete, {}, "\x7f", normal, meta, Kind::send, "\x1b[3~"},
    {"insert", Qt::Key_Insert, {}, "", normal, meta, Kind::send, "\x1b[2~"},
    // Page keys scroll the scroll-back; on the alternate screen they go to the program.
    {"pageUpScrolls", Qt::Key_PageUp, {}, "", normal, meta, Kind::scrollPageUp, ""},
    {"pageDownScrolls", Qt::Key_PageDown, {}, "", normal, meta, Kind::scrollPageDown, ""},
    {"pageUpAlternate", Qt::Key_PageUp, {}, "", alternate, meta, Kind::send, "\x1b[5~"},
    {"pageDownAlternate", Qt::Key_PageDown, {}, "", alternate, meta, Kind::send, "\x1b[6~"},
    {"shiftPageUpAlwaysScrolls", Qt::Key_PageUp, Shift, "", alternate, meta, Kind::scrollPageUp, ""},
    // Keypad application mode.
    {"keypadDigitNormal", Qt::Key_5, Keypad, "5", normal, meta, Kind::send, "5"},
    {"keypadDigitApp", Qt::Key_5, Keypad, "5", appKeypad, meta, Kind::send, "\x1bOu"},
    {"keypadZeroApp", Qt::Key_0, Keypad, "0", appKeypad, meta, Kind::send, "\x1bOp"},
    {"keypadEnterApp", Qt::Key_Enter, Keypad, "\r", appKeypad, meta, Kind::send, "\x1bOM"},
    {"keypadMinusApp", Qt::Key_Minus, Keypad, "-", appKeypad, meta, Kind::send, "\x1bOm"},
    {"mainRowDigitApp", Qt::Key_5, {}, "5", appKeypad, meta, Kind::send, "5"},
    // The application's commands in Ctrl+Shift form.
    {"ctrlShiftCCopies", Qt::Key_C, Ctrl | Shift, "\x03", normal, meta, Kind::copy, ""},
    {"ctrlShiftVPastes", Qt::Key_V, Ctrl | Shift, "\x16", normal, meta, Kind::paste, ""},
    {"ctrlShiftASelectsAll", Qt::Key_A, Ctrl | Shift, "\x01", normal, meta, Kind::selectAll, ""},
    {"shiftInsertPastesSelection", Qt::Key_Insert, Shift, "", normal, meta, Kind::pasteSelection, ""},
    {"ctrlShiftAltOTogglesMeta", Qt::Key_O, Ctrl | Shift | Alt, "", normal, meta, Kind::toggleOptionAsMeta, ""},
    {"ctrlShiftOtherLetter", Qt::Key_D, Ctrl | Shift, "\x04", normal, meta, Kind::send, "\x04"},
};

class KeyEncoding : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyEncoding, SendsTheProgramsBytes)
{
    const KeyCase &c = GetParam();
    const KeyAction action =
        TerminalKeyEncoder::encode({c.key, c.modifiers, QString::fromUtf8(c.text)}, c.modes, c.options);
    // Compared as integers, so a failure prints two plain numbers.
    EXPECT_EQ(int(action.kind), int(c.kind));
    EXPECT_EQ(test::visible(action.bytes), test::visible(c.bytes));
}

// The name generator labels each row's test. GoogleTest accepts only unique names made of letters,
// digits and underscores, which limits what a new row may be called.
INSTANTIATE_TEST_SUITE_P(Keys, KeyEncoding, ::testing::ValuesIn(keyCases), bramblet::test::caseName);

// claimed is true when the terminal keeps the key and false when it is left to the window's
// shortcuts.
struct ClaimCase {
    const char *name;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool claimed;
};

// A key is left to the shortcuts only when Ctrl and Shift are both held. Adding Alt or the keypad
// flag does not change that, while Ctrl+Alt without Shift still belongs to the terminal.
const ClaimCase claimCases[] = {
    {"ctrlW", Qt::Key_W, Ctrl, true},
    {"ctrlC", Qt::Key_C, Ctrl, true},
    {"ctrlTab", Qt::Key_Tab, Ctrl, true},
    {"altF", Qt::Key_F, Alt, true},
    {"plainTab", Qt::Key_Tab, {}, true},
    {"escape", Qt::Key_Escape, {}, true},
    {"ctrlAltT", Qt::Key_T, Ctrl | Alt, true},
    {"ctrlShiftT", Qt::Key_T, Ctrl | Shift, false},
    {"ctrlShiftC", Qt::Key_C, Ctrl | Shift, false},
    {"ctrlShiftAltO", Qt::Key_O, Ctrl | Shift | Alt, false},
    {"ctrlShiftKeypadPlus", Qt::Key_Plus, Ctrl | Shift | Keypad, false},
};

class ShortcutRule : public ::testing::TestWithParam<ClaimCase> {};

// The terminal takes every key a program can read; only Ctrl+Shift chords reach the shortcuts.
TEST_P(ShortcutRule, TerminalClaimsAllButCtrlShift)
{
    EXPECT_EQ(TerminalKeyEncoder::claimsKey(GetParam().key, GetParam().modifiers), GetParam().claimed);
}

INSTANTIATE_TEST_SUITE_P(Keys, ShortcutRule, ::testing::ValuesIn(claimCases), bramblet::test::caseName);

// A real core switches the modes the encoder reads: the bytes follow what the program asked for.
TEST(KeyModesFromCore, ApplicationCursorAndKeypadFollowTheProgram)
{
    test::Core core;
    // Reads the modes again on every call, so each check sees the effect of the bytes fed just
    // before it.
    auto up = [&] {
        const auto m = core.terminal->modes();
        return TerminalKeyEncoder::encode({Qt::Key_Up, {}, {}},
                                          {m.applicationCursor, m.applicationKeypad, m.alternateScreen}, {})
            .bytes;
    };
    EXPECT_EQ(up(), QByteArray("\x1b[A"));
    // Private mode 1 is set with a final h and reset with l, so the third check shows that Up
    // returns to its first form.
    core.feed("\x1b[?1h");
    EXPECT_EQ(up(), QByteArray("\x1bOA"));
    core.feed("\x1b[?1l");
    EXPECT_EQ(up(), QByteArray("\x1b[A"));
    // ESC = turns on the application keypad. The flag itself is checked, since Up is not a keypad
    // character key and would not show the change.
    core.feed("\x1b=");
    EXPECT_TRUE(core.terminal->modes().applicationKeypad);
}

} // namespace
} // namespace Gossamvex
