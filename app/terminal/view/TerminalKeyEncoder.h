#pragma once

// Turns one key press into what the terminal view does with it: bytes for the program, a scroll of
// the view, or an editing command. Pure: the key, its modifiers and text, the terminal's modes and
// the view's two key options go in, a KeyAction comes out, so every row of the key table can be
// tested without a widget.
//
// Modifier names on this platform: Ctrl is the terminal's Control key, Alt acts as Meta while
// optionAsMetaKey is on. A focused terminal claims every key a program can read; application
// shortcuts reach it only in their Ctrl+Shift form (claimsKey answers the ShortcutOverride event).

#include <QByteArray>
#include <QString>
#include <Qt>

namespace Gossamvex {

struct TerminalKeyOptions {
    bool optionAsMetaKey = true;         // Alt+key sends ESC and the key
    bool backspaceSendsControlH = false; // Backspace sends 0x08 instead of 0x7F
};

// The terminal's modes that change what a key sends.
struct TerminalKeyModes {
    bool applicationCursor = false;
    bool applicationKeypad = false;
    bool alternateBuffer = false;
};

struct KeyAction {
    enum class Kind {
        none,               // the key is not the terminal's: let it propagate
        send,               // write `bytes` to the program
        scrollPageUp,       // scroll the view one screen toward older lines
        scrollPageDown,     // and back toward the newest line
        toggleOptionAsMeta, // Ctrl+Shift+Alt+O flips the Alt-as-Meta option
        copy,               // copy the selection to the clipboard
        paste,              // paste the clipboard
        pasteSelection,     // paste the primary selection
        selectAll,
    };
    Kind kind = Kind::none;
    QByteArray bytes;

    static KeyAction send(QByteArray b) { return {Kind::send, std::move(b)}; }
    static KeyAction of(Kind k) { return {k, {}}; }
    bool operator==(const KeyAction &) const = default;
};

struct KeyInput {
    int key = 0; // Qt::Key
    Qt::KeyboardModifiers modifiers;
    QString text; // what the platform says the key types
};

class TerminalKeyEncoder {
public:
    // Whether the terminal takes the key before the window's shortcuts: every key but Ctrl+Shift chords.
    static bool claimsKey(int key, Qt::KeyboardModifiers modifiers);
    static KeyAction encode(const KeyInput &input, const TerminalKeyModes &modes, const TerminalKeyOptions &options);
    // The byte Ctrl with this key sends, or none (Ctrl+1, Ctrl+/ ...).
    static QByteArray controlByte(int key);
};

} // namespace Gossamvex
