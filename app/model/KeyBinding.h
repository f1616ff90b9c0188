#pragma once

#include "model/KeyCodes.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace bramblet {

// A key-down event in the stored vocabulary of bindings. Views build it from a Qt key event with
// KeyPress::fromQt (the translation goes through the one key-code table).
struct KeyPress {
    QString charactersIgnoringModifiers;
    std::optional<quint16> keyCode;
    keycodes::StoredModifiers modifiers;

    static KeyPress fromQt(Qt::Key key, Qt::KeyboardModifiers modifiers);
};

// A keyboard shortcut as stored: the key's characters (lower-cased when recorded), an optional
// virtual key code that wins over the characters, and four required modifiers.
struct KeyBinding {
    QString key;
    std::optional<quint16> keyCode;
    bool command = false;
    bool shift = false;
    bool option = false;
    bool control = false;

    keycodes::StoredModifiers modifiers() const { return {command, shift, option, control}; }

    // Modifiers must match exactly (other flags ignored); then the key code when the binding has
    // one, else the characters without regard to case.
    bool matches(const KeyPress &event) const;
    // None for an event without characters.
    static std::optional<KeyBinding> fromEvent(const KeyPress &event);

    // The menu form on this platform: "Ctrl+Shift+S", "Alt+Shift+.", "Ctrl+Space".
    QString displayString() const;
    // The Qt key combination the binding stands for; none when the key has no Qt key.
    std::optional<QKeyCombination> qtKeyCombination() const;

    static KeyBinding fromJson(const QJsonObject &object);
    QJsonObject toJson() const;

    bool operator==(const KeyBinding &) const = default;
};

size_t qHash(const KeyBinding &binding, size_t seed = 0);

} // namespace bramblet
