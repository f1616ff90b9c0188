/*
 * Turns a key press into bytes for the program in the terminal or into a command for the
 * application. Nothing is remembered between calls; the result depends on the key, the modes and
 * the options passed in. encode tries its rules in a fixed order and the first that fits wins:
 * lone modifiers, application commands, Alt as Meta, Ctrl, application keypad, then plain keys.
 * Moving a rule changes which keys it sees. claimsKey is a separate question, whether the terminal
 * or a shortcut gets the key.
 */
#include "terminal/view/TerminalKeyEncoder.h"

#include <optional>

namespace Gossamvex {

namespace {

constexpr char esc = '\x1b';

// Keys a terminal encodes as CSI or SS3 sequences, with the xterm modifier parameter when a modifier
// is held: Shift 1, Alt 2, Ctrl 4, plus 1.
struct SpecialKey {
    // Without modifiers, cursor keys switch between CSI and SS3 with the application cursor mode,
    // while the ss3 keys keep SS3 in both modes. Each form reads only its own field, and the other
    // is 0.
    enum class Form { cursor, ss3, tilde };
    Form form;
    char final; // cursor and SS3 forms
    int number; // tilde form
};

std::optional<SpecialKey> specialKey(int key)
{
    switch (key) {
    case Qt::Key_Up:
        return SpecialKey{SpecialKey::Form::cursor, 'A', 0};
    case Qt::Key_Down:
        return SpecialKey{SpecialKey::Form::cursor, 'B', 0};
    case Qt::Key_Right:
        return SpecialKey{SpecialKey::Form::cursor, 'C', 0};
    case Qt::Key_Left:
        return SpecialKey{SpecialKey::Form::cursor, 'D', 0};
    case Qt::Key_Home:
        return SpecialKey{SpecialKey::Form::cursor, 'H', 0};
    case Qt::Key_End:
        return SpecialKey{SpecialKey::Form::cursor, 'F', 0};
    case Qt::Key_F1:
        return SpecialKey{SpecialKey::Form::ss3, 'P', 0};
    case Qt::Key_F2:
        return SpecialKey{SpecialKey::Form::ss3, 'Q', 0};
    case Qt::Key_F3:
        return SpecialKey{SpecialKey::Form::ss3, 'R', 0};
    case Qt::Key_F4:
        return SpecialKey{SpecialKey::Form::ss3, 'S', 0};
    case Qt::Key_F5:
        // The numbers skip some values (15, then 17; 21, then 23), so they cannot be computed from
        // the key code.
        return SpecialKey{SpecialKey::Form::tilde, 0, 15};
    case Qt::Key_F6:
        return SpecialKey{SpecialKey::Form::tilde, 0, 17};
    case Qt::Key_F7:
        return SpecialKey{SpecialKey::Form::tilde, 0, 18};
    case Qt::Key_F8:
        return SpecialKey{SpecialKey::Form::tilde, 0, 19};
    case Qt::Key_F9:
        return SpecialKey{SpecialKey::Form::tilde, 0, 20};
    case Qt::Key_F10:
        return SpecialKey{SpecialKey::Form::tilde, 0, 21};
    case Qt::Key_F11:
        return SpecialKey{SpecialKey::Form::tilde, 0, 23};
    case Qt::Key_F12:
        return SpecialKey{SpecialKey::Form::tilde, 0, 24};
    case Qt::Key_Insert:
        return SpecialKey{SpecialKey::Form::tilde, 0, 2};
    case Qt::Key_Delete:
        return SpecialKey{SpecialKey::Form::tilde, 0, 3};
    case Qt::Key_PageUp:
        return SpecialKey{SpecialKey::Form::tilde, 0, 5};
    case Qt::Key_PageDown:
        return SpecialKey{SpecialKey::Form::tilde, 0, 6};
    default:
        return std::nullopt;
    }
}

// Plain Up gives ESC [ A, or ESC O A in application cursor mode. Shift+Up gives ESC [ 1 ; 2 A in
// either mode, because a modifier parameter needs the CSI form. Ctrl+Shift+Delete gives ESC [ 3 ;
// 6 ~.
QByteArray encodeSpecial(const SpecialKey &k, int modifierParameter, bool applicationCursor)
{
    QByteArray out(1, esc);
    if (k.form == SpecialKey::Form::tilde) {
        out += '[' + QByteArray::number(k.number);
        if (modifierParameter > 1)
            out += ';' + QByteArray::number(modifierParameter);
        return out + '~';
    }
    if (modifierParameter > 1)
        return out + "[1;" + QByteArray::number(modifierParameter) + k.final;
    const bool ss3 = k.form == SpecialKey::Form::ss3 || applicationCursor;
    return out + (ss3 ? 'O' : '[') + k.final;
}

// DEC keypad application mode: the keypad sends SS3 sequences instead of its characters.
std::optional<QByteArray> applicationKeypad(int key)
{
    char final = 0;
    // Digits map to the letters from p on, so keypad 5 sends ESC O u.
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        final = char('p' + (key - Qt::Key_0));
    else if (key == Qt::Key_Period || key == Qt::Key_Comma)
        final = key == Qt::Key_Period ? 'n' : 'l';
    else if (key == Qt::Key_Plus)
        final = 'k';
    else if (key == Qt::Key_Minus)
        final = 'm';
    else if (key == Qt::Key_Asterisk)
        final = 'j';
    else if (key == Qt::Key_Slash)
        final = 'o';
    else if (key == Qt::Key_Enter)
        final = 'M';
    // Other keypad keys, such as the arrows, have no sequence here and go on to the ordinary
    // rules.
    if (!final)
        return std::nullopt;
    return QByteArray("\x1bO") + final;
}

} // namespace

bool TerminalKeyEncoder::claimsKey(int key, Qt::KeyboardModifiers modifiers)
{
    Q_UNUSED(key);
    // Only Ctrl and Shift held together leave a key to shortcuts, whatever else is held, so Alt
    // combinations and function keys go to the terminal as well.
    return !(modifiers.testFlag(Qt::ControlModifier) && modifiers.testFlag(Qt::ShiftModifier));
}

// Letters become 1 to 26, so Ctrl+C is 3. An empty result means the key has no control byte.
QByteArray TerminalKeyEncoder::controlByte(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return QByteArray(1, char(key - Qt::Key_A + 1));
    switch (key) {
    case Qt::Key_Backslash:
        return QByteArray(1, '\x1c');
    case Qt::Key_Underscore:
        return QByteArray(1, '\x1f');
    case Qt::Key_BracketRight:
        return QByteArray(1, '\x1d');
    case Qt::Key_BracketLeft:
        return QByteArray(1, '\x1b');
    case Qt::Key_AsciiCircum:
    // On US keyboards the caret is Shift+6, so Ctrl+6 gives the same byte without Shift.
    case Qt::Key_6:
        return QByteArray(1, '\x1e');
    case Qt::Key_Space:
        // One NUL byte, which is not the same as the empty array returned for unknown keys.
        return QByteArray(1, '\0');
    default:
        return {};
    }
}

KeyAction TerminalKeyEncoder::encode(const KeyInput &input, const TerminalKeyModes &modes,
                                     const TerminalKeyOptions &options)
{
    const Qt::KeyboardModifiers m = input.modifiers;
    const bool shift = m.testFlag(Qt::ShiftModifier);
    const bool ctrl = m.testFlag(Qt::ControlModifier);
    const bool alt = m.testFlag(Qt::AltModifier);
    const bool keypad = m.testFlag(Qt::KeypadModifier);
    const int key = input.key;
    using Kind = KeyAction::Kind;

    // Modifier keys alone type nothing.
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return {};
    default:
        break;
    }

    // The application's own commands, in their Ctrl+Shift form (reached when no shortcut took them).
    if (ctrl && shift) {
        if (alt && key == Qt::Key_O)
            return KeyAction::of(Kind::toggleOptionAsMeta);
        // Other Ctrl+Shift keys fall through to the Ctrl rule, where Shift does not alter a
        // control byte: Ctrl+Shift+B sends byte 2.
        if (!alt) {
            if (key == Qt::Key_C)
                return KeyAction::of(Kind::copy);
            if (key == Qt::Key_V)
                return KeyAction::of(Kind::paste);
            if (key == Qt::Key_A)
                return KeyAction::of(Kind::selectAll);
        }
    }
    // Has to come before the special keys, which would send Insert to the program as a sequence.
    if (shift && !ctrl && !alt && key == Qt::Key_Insert)
        return KeyAction::of(Kind::pasteSelection);

    const int modifierParameter = 1 + (shift ? 1 : 0) + (alt ? 2 : 0) + (ctrl ? 4 : 0);
    const auto special = specialKey(key);

    // Alt as Meta: ESC before what the key types; Alt+Left and Alt+Right move by words.
    if (alt && options.optionAsMetaKey) {
        // These two precede the special keys, which would give the CSI form; Alt+Shift+Right still
        // gets that, as ESC [ 1 ; 4 C. The literals are split because f and b are hex digits and
        // would be read as part of the \x1b escape.
        if (key == Qt::Key_Right && !ctrl && !shift)
            return KeyAction::send("\x1b"
                                   "f");
        if (key == Qt::Key_Left && !ctrl && !shift)
            return KeyAction::send("\x1b"
                                   "b");
        if (special)
            return KeyAction::send(encodeSpecial(*special, modifierParameter, modes.applicationCursor));
        // Handled before the text rule so that the backspace option decides the byte, not the text
        // Qt attaches to the key.
        if (key == Qt::Key_Backspace)
            return KeyAction::send(QByteArray(1, esc) + (options.backspaceSendsControlH ? '\x08' : '\x7f'));
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return KeyAction::send("\x1b\r");
        // Ctrl+Alt+C may arrive without text; it then becomes ESC followed by byte 3.
        if (input.text.isEmpty()) {
            if (ctrl) {
                const QByteArray c = controlByte(key);
                if (!c.isEmpty())
                    return KeyAction::send(QByteArray(1, esc) + c);
            }
            return {};
        }
        return KeyAction::send(QByteArray(1, esc) + input.text.toUtf8());
    }

    if (ctrl) {
        if (key == Qt::Key_Right && modifierParameter == 5)
            return KeyAction::send("\x1b[1;5C");
        if (key == Qt::Key_Left && modifierParameter == 5)
            return KeyAction::send("\x1b[1;5D");
        if (special)
            return KeyAction::send(encodeSpecial(*special, modifierParameter, modes.applicationCursor));
        // Ctrl with a key that has no control byte (Ctrl+1, Ctrl+Return) sends nothing.
        return KeyAction::send(controlByte(key));
    }

    // Tested before the plain keys, since keypad Enter would otherwise send a carriage return
    // instead of ESC O M.
    if (keypad && modes.applicationKeypad && !alt)
        if (auto seq = applicationKeypad(key))
            return KeyAction::send(*seq);

    // Alt combinations also arrive here when Alt is not Meta: special keys then carry it in the
    // modifier parameter, and text goes out without a leading ESC.
    switch (key) {
    case Qt::Key_PageUp:
        // Full-screen programs on the alternate buffer get the page keys themselves; with Shift,
        // or on the normal buffer, they scroll the view.
        if (modes.alternateBuffer && !shift)
            return KeyAction::send("\x1b[5~");
        return KeyAction::of(Kind::scrollPageUp);
    case Qt::Key_PageDown:
        if (modes.alternateBuffer && !shift)
            return KeyAction::send("\x1b[6~");
        return KeyAction::of(Kind::scrollPageDown);
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return KeyAction::send("\r");
    case Qt::Key_Escape:
        return KeyAction::send("\x1b");
    case Qt::Key_Backspace:
        return KeyAction::send(options.backspaceSendsControlH ? "\x08" : "\x7f");
    case Qt::Key_Tab:
        return KeyAction::send("\t");
    // Qt reports Shift+Tab as this key of its own.
    case Qt::Key_Backtab:
        return KeyAction::send("\x1b[Z");
    default:
        break;
    }
    if (special)
        return KeyAction::send(encodeSpecial(*special, modifierParameter, modes.applicationCursor));
    if (input.text.isEmpty())
        return {};
    return KeyAction::send(input.text.toUtf8());
}

} // namespace Gossamvex
