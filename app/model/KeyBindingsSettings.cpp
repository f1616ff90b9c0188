#include "model/KeyBindingsSettings.h"

#include "model/Json.h"

namespace bramblet {

KeyBinding KeyBindingsSettings::binding(ShortcutAction action) const
{
    const auto it = overrides.constFind(enumText(action));
    return it != overrides.constEnd() ? *it : defaultBinding(action);
}

namespace {

// The physical key a binding stands for: its own code, else the code of its characters through
// the key table. Bindings written by hand or built in may carry either form.
std::optional<quint16> keyCodeOf(const KeyBinding &binding)
{
    if (binding.keyCode)
        return binding.keyCode;
    if (const std::optional<Qt::Key> key = keycodes::qtKeyForText(binding.key))
        return keycodes::keyCodeForQtKey(*key);
    return std::nullopt;
}

// Whether two bindings are pressed the same way: the same modifiers and the same key, whether a
// binding names the key by its code or by its characters.
bool isSameShortcut(const KeyBinding &a, const KeyBinding &b)
{
    if (a.modifiers() != b.modifiers())
        return false;
    const std::optional<quint16> codeA = keyCodeOf(a);
    const std::optional<quint16> codeB = keyCodeOf(b);
    if (codeA && codeB)
        return *codeA == *codeB;
    return a.key.compare(b.key, Qt::CaseInsensitive) == 0;
}

} // namespace

std::optional<ShortcutAction> KeyBindingsSettings::conflictingAction(const KeyBinding &proposed,
                                                                     ShortcutAction editing) const
{
    for (ShortcutAction action : allShortcutActions()) {
        if (action != editing && isSameShortcut(binding(action), proposed))
            return action;
    }
    return std::nullopt;
}

KeyBindingsSettings KeyBindingsSettings::fromJson(const QJsonObject &object)
{
    return {json::Reader(object).stringMap("overrides", &KeyBinding::fromJson)};
}

QJsonObject KeyBindingsSettings::toJson() const
{
    return json::Writer().stringMap("overrides", overrides, &KeyBinding::toJson);
}

} // namespace bramblet
