#include "model/KeyBindingsSettings.h"

#include "model/Json.h"

namespace bramblet {

KeyBinding KeyBindingsSettings::binding(ShortcutAction action) const
{
    const auto it = overrides.constFind(enumText(action));
    return it != overrides.constEnd() ? *it : defaultBinding(action);
}

std::optional<ShortcutAction> KeyBindingsSettings::conflictingAction(const KeyBinding &proposed,
                                                                     ShortcutAction editing) const
{
    for (ShortcutAction action : allShortcutActions()) {
        if (action != editing && binding(action) == proposed)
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
