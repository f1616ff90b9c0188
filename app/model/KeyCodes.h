#pragma once

#include <QString>
#include <Qt>

#include <optional>

// The one translation between the stored form of key bindings (the virtual key codes and modifier
// names of the keyboards the bindings were first recorded on) and Qt's keys. The stored form is
// kept unchanged so that files read back as written; views translate through this table only.
//
// Modifiers: Command is Ctrl, Option is Alt, Control is Meta, Shift is Shift.
namespace bramblet::keycodes {

enum class StoredModifier { Command, Shift, Option, Control };

struct StoredModifiers {
    bool command = false;
    bool shift = false;
    bool option = false;
    bool control = false;
    bool operator==(const StoredModifiers &) const = default;
};

Qt::KeyboardModifier qtModifier(StoredModifier modifier);
Qt::KeyboardModifiers qtModifiers(const StoredModifiers &modifiers);
// The inverse; keypad, group-switch and other flags are ignored.
StoredModifiers storedModifiers(Qt::KeyboardModifiers modifiers);

// "command", "shift", "option", "control" (any case) and the symbols shown in menus.
std::optional<StoredModifier> modifierForName(const QString &name);

struct QtKey {
    Qt::Key key = Qt::Key_unknown;
    bool keypad = false; // the key sits on the numeric keypad (Qt::KeypadModifier)
    bool operator==(const QtKey &) const = default;
};

// A stored virtual key code as a Qt key; none for codes the table does not know (modifier keys
// themselves and unused codes).
std::optional<QtKey> qtKeyForKeyCode(quint16 keyCode);

// The stored key code of a Qt key (the main block wins over the keypad unless `keypad`).
std::optional<quint16> keyCodeForQtKey(Qt::Key key, bool keypad = false);
// The key a shifted symbol is typed with on the ANSI layout the codes stand for ('>' is the period
// key): with Shift held, Qt names a key press by the symbol, the stored codes by the key. Other
// keys come back as they are.
Qt::Key unshiftedKey(Qt::Key key);

// The Qt key of a stored key text (a binding's characters without modifiers, e.g. "s", "=",
// "`", " ", "\r"). Letters are matched without regard to case.
std::optional<Qt::Key> qtKeyForText(const QString &text);

} // namespace bramblet::keycodes
