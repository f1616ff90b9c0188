#include "model/KeyBinding.h"

#include "model/Json.h"

#include <QHashFunctions>

namespace bramblet {

KeyPress KeyPress::fromQt(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    KeyPress press;
    press.modifiers = keycodes::storedModifiers(modifiers);
    press.keyCode = keycodes::keyCodeForQtKey(key, modifiers.testFlag(Qt::KeypadModifier));
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        press.charactersIgnoringModifiers = QChar(u'a' + (key - Qt::Key_A));
    else if (key == Qt::Key_Return || key == Qt::Key_Enter)
        press.charactersIgnoringModifiers = QStringLiteral("\r");
    else if (key == Qt::Key_Tab)
        press.charactersIgnoringModifiers = QStringLiteral("\t");
    else if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde)
        press.charactersIgnoringModifiers = QChar(char16_t(key));
    return press;
}

bool KeyBinding::matches(const KeyPress &event) const
{
    if (event.modifiers != modifiers())
        return false;
    if (keyCode)
        return event.keyCode == keyCode;
    return event.charactersIgnoringModifiers.toLower() == key.toLower();
}

std::optional<KeyBinding> KeyBinding::fromEvent(const KeyPress &event)
{
    if (event.charactersIgnoringModifiers.isEmpty())
        return std::nullopt;
    KeyBinding b;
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
    if (k == u" ")
        text += QStringLiteral("Space");
    else if (k == u"\r" || k == u"\n")
        text += QStringLiteral("\u21A9");
    else if (k == u"\t")
        text += QStringLiteral("\u21E5");
    else if (k.size() == 1 && QStringLiteral(".,/[]-='; \\`").contains(k.at(0)))
        text += k;
    else
        text += key.toUpper();
    return text;
}

std::optional<QKeyCombination> KeyBinding::qtKeyCombination() const
{
    Qt::KeyboardModifiers mods = keycodes::qtModifiers(modifiers());
    std::optional<Qt::Key> qtKey;
    if (keyCode) {
        if (const auto k = keycodes::qtKeyForKeyCode(*keyCode)) {
            qtKey = k->key;
            if (k->keypad)
                mods |= Qt::KeypadModifier;
        }
    }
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
    if (const auto code = r.optionalInteger("keyCode", 0, 65535))
        b.keyCode = quint16(*code);
    b.command = r.boolean("command");
    b.shift = r.boolean("shift");
    b.option = r.boolean("option");
    b.control = r.boolean("control");
    return b;
}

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
    return qHashMulti(seed, b.key, b.keyCode.value_or(0), b.keyCode.has_value(), b.command, b.shift, b.option,
                      b.control);
}

} // namespace bramblet
