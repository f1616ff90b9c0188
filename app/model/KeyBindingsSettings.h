#pragma once

#include "model/KeyBinding.h"
#include "model/ShortcutAction.h"

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

namespace bramblet {

// The user's shortcut overrides by action identifier (settings key "keyBindings"). Identifiers
// are not checked: an unknown one is kept and written back, never used.
struct KeyBindingsSettings {
    QMap<QString, KeyBinding> overrides;

    // The override stored under the action's identifier, else the built-in binding.
    KeyBinding binding(ShortcutAction action) const;
    // The first other action whose effective binding equals the proposed one.
    std::optional<ShortcutAction> conflictingAction(const KeyBinding &proposed, ShortcutAction editing) const;

    static KeyBindingsSettings fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const KeyBindingsSettings &) const = default;
};

} // namespace bramblet
