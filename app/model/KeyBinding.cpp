/*
 * Turns Qt key presses into the stored shortcut vocabulary and matches, prints and serializes
 * bindings kept in it. A press built by KeyPress::fromQt is either tested with matches or recorded
 * through fromEvent, so both see the same codes and characters. Codes and modifiers are translated
 * by the keycodes functions, while the table here adds characters and printed names for keys that
 * type no text.
 */
#include "model/KeyBinding.h"

#include "model/Json.h"

#include <QHashFunctions>

namespace bramblet {

namespace {

// Keys that type no text still have characters in the stored form: the private-use characters
// the keyboards bindings were first recorded on give them, so files read the same on both.
struct FunctionKeyText {
    Qt::Key key;
    char16_t character;
    const char *name;
};

// Read in both directions, by Qt key when a press is built and by character when a binding is
// printed, so keys and characters must each stay unique.
const FunctionKeyText kFunctionKeys[] = {
    {Qt::Key_Up, 0xF700, "Up"},
    {Qt::Key_Down, 0xF701, "Down"},
    {Qt::Key_Left, 0xF702, "Left"},
    {Qt::Key_Right, 0xF703, "Right"},
    {Qt::Key_F1, 0xF704, "F1"},
    {Qt::Key_F2, 0xF705, "F2"},
    {Qt::Key_F3, 0xF706, "F3"},
    {Qt::Key_F4, 0xF707, "F4"},
    {Qt::Key_F5, 0xF708, "F5"},
    {Qt::Key_F6, 0xF709, "F6"},
    {Qt::Key_F7, 0xF70A, "F7"},
    {Qt::Key_F8, 0xF70B, "F8"},
    {Qt::Key_F9, 0xF70C, "F9"},
    {Qt::Key_F10, 0xF70D, "F10"},
    {Qt::Key_F11, 0xF70E, "F11"},
    {Qt::Key_F12, 0xF70F, "F12"},
    {Qt::Key_F13, 0xF710, "F13"},
    {Qt::Key_F14, 0xF711, "F14"},
    {Qt::Key_F15, 0xF712, "F15"},
    {Qt::Key_F16, 0xF713, "F16"},
    {Qt::Key_F17, 0xF714, "F17"},
    {Qt::Key_F18, 0xF715, "F18"},
    {Qt::Key_F19, 0xF716, "F19"},
    {Qt::Key_F20, 0xF717, "F20"},
    {Qt::Key_Delete, 0xF728, "Del"},
    {Qt::Key_Home, 0xF729, "Home"},
    {Qt::Key_End, 0xF72B, "End"},
    {Qt::Key_PageUp, 0xF72C, "PgUp"},
    {Qt::Key_PageDown, 0xF72D, "PgDown"},
    {Qt::Key_Help, 0xF746, "Help"},
    {Qt::Key_Backspace, 0x7F, "Backspace"},
};

const FunctionKeyText *functionKeyOf(Qt::Key key)
{
    for (const FunctionKeyText &entry : kFunctionKeys) {
        if (entry.key == key) {
            return &entry;
        }
    }
    return nullptr;
}

// Only a single UTF-16 unit can name a function key; empty or longer text gives null.
const FunctionKeyText *functionKeyOf(const QString &text)
{
    if (text.size() != 1) {
        return nullptr;
    }
    for (const FunctionKeyText &entry : kFunctionKeys) {
        if (entry.character == text.at(0).unicode()) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace

// The code is taken from the unshifted key but the characters from the key as it arrived: Shift+1
// coming in as Key_Exclam gets code 18, that of the 1 key, with the character "!".
KeyPress KeyPress::fromQt(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    KeyPress press;
    press.modifiers = keycodes::storedModifiers(modifiers);
    // Keypad symbols have keys of their own, so they are not unshifted: Shift with keypad * must
    // stay code 67 and not become keypad 8, code 91.
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    // Ctrl+Shift+. arrives as Ctrl+Shift+>: the code is the key's.
    const Qt::Key typed = modifiers.testFlag(Qt::ShiftModifier) && !keypad ? keycodes::unshiftedKey(key) : key;
    press.keyCode = keycodes::keyCodeForQtKey(typed, keypad);
    // Letters come before the printable range below, which would give capitals. A key that no
    // branch covers, such as Escape, keeps empty characters although it may have a code.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        press.charactersIgnoringModifiers = QChar(u'a' + (key - Qt::Key_A));
    else if (key == Qt::Key_Return || key == Qt::Key_Enter)
        press.charactersIgnoringModifiers = QStringLiteral("\r");
    else if (key == Qt::Key_Tab)
        press.charactersIgnoringModifiers = QStringLiteral("\t");
    else if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde)
        press.charactersIgnoringModifiers = QChar(char16_t(key));
    else if (const FunctionKeyText *function = functionKeyOf(key))
        press.charactersIgnoringModifiers = QChar(function->character);
    return press;
}

bool KeyBinding::matches(const KeyPress &event) const
{
    if (event.modifiers != modifiers())
        return false;
    // A binding's code decides alone; when it differs or the press has none, the characters are
    // not tried.
    if (keyCode)
        return event.keyCode == keyCode;
    return event.charactersIgnoringModifiers.toLower() == key.toLower();
}

std::optional<KeyBinding> KeyBinding::fromEvent(const KeyPress &event)
{
    if (event.charactersIgnoringModifiers.isEmpty())
        return std::nullopt;
    KeyBinding b;
    // Lower-casing makes recordings of the same key equal, since comparison and hash use the text
    // as stored.
    b.key = event.charactersIgnoringModifiers.toLower();
    b.keyCode = event.keyCode;
    b.shift = event.modifiers.shift;
    b.control = event.modifiers.control;
    b.option = event.modifiers.option;
    b.command = event.modifiers.command;
    return b;
}

QString KeyBinding::displayString() const
{
    QString text;
    // Ctrl (the command modifier) leads, as in the menus of this platform.
    if (command)
        text += QStringLiteral("Ctrl+");
    if (option)
        text += QStringLiteral("Alt+");
    if (shift)
        text += QStringLiteral("Shift+");
    if (control)
        text += QStringLiteral("Meta+");
    const QString k = key.toLower();
    // Space is tested before the punctuation set, which also contains a space and would print it
    // as a blank.
    if (k == u" ")
        text += QStringLiteral("Space");
    else if (k == u"\r" || k == u"\n")
        text += QStringLiteral("\u21A9");
    else if (k == u"\t")
        text += QStringLiteral("\u21E5");
    else if (k.size() == 1 && QStringLiteral(".,/[]-='; \\`").contains(k.at(0)))
        text += k;
    else if (const FunctionKeyText *function = functionKeyOf(k))
        text += QString::fromLatin1(function->name);
    else
        text += key.toUpper();
    return text;
}

std::optional<QKeyCombination> KeyBinding::qtKeyCombination() const
{
    Qt::KeyboardModifiers mods = keycodes::qtModifiers(modifiers());
    std::optional<Qt::Key> qtKey;
    // The code is tried first and can also tell keypad keys apart: 65 gives Key_Period with the
    // keypad modifier added, 47 gives it without.
    if (keyCode) {
        if (const auto k = keycodes::qtKeyForKeyCode(*keyCode)) {
            qtKey = k->key;
            if (k->keypad)
                mods |= Qt::KeypadModifier;
        }
    }
    // Reached when there is no code or the table does not know it. The private-use characters have
    // no Qt key in that lookup, so an arrow binding needs its code.
    if (!qtKey)
        qtKey = keycodes::qtKeyForText(key);
    if (!qtKey)
        return std::nullopt;
    return QKeyCombination(mods, *qtKey);
}

KeyBinding KeyBinding::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    KeyBinding b;
    b.key = r.string("key");
    // The bounds are the range of quint16, so that the cast below loses nothing.
    if (const auto code = r.optionalInteger("keyCode", 0, 65535))
        b.keyCode = quint16(*code);
    b.command = r.boolean("command");
    b.shift = r.boolean("shift");
    b.option = r.boolean("option");
    b.control = r.boolean("control");
    return b;
}

// The keys must match those fromJson reads.
QJsonObject KeyBinding::toJson() const
{
    return json::Writer()
        .set("key", key)
        .set("keyCode", keyCode)
        .set("command", command)
        .set("shift", shift)
        .set("option", option)
        .set("control", control);
}

size_t qHash(const KeyBinding &b, size_t seed)
{
    // Code 0 is a real key, A, so the presence flag is hashed beside the value to tell it from a
    // binding without a code.
    return qHashMulti(seed, b.key, b.keyCode.value_or(0), b.keyCode.has_value(), b.command, b.shift, b.option,
                      b.control);
}

} // namespace bramblet
