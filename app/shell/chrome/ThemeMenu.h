#pragma once

// The "Theme" submenu of the view, workspace and Focus tabs: the inherited entry, a divider, then
// every built-in theme and the custom themes, with a checkmark on the one in force. It only
// reports the choice; the caller stores it. An assignment naming a theme that no longer exists
// counts as none, so the inherited entry carries the checkmark then.

#include "model/Configuration.h"

#include <functional>
#include <optional>

class QMenu;

namespace bramblet {

class ThemeMenu {
public:
    using OnSelect = std::function<void(std::optional<QString> themeId)>;

    // Adds the submenu to `parent` and returns it (owned by `parent`).
    static QMenu *add(QMenu &parent, const Configuration::Settings &settings, const std::optional<QString> &ownThemeId,
                      const QString &inheritedTitle, OnSelect onSelect);

    static std::optional<QString> resolvedThemeId(const Configuration::Settings &settings,
                                                  const std::optional<QString> &ownThemeId);
};

// The settings with `themeId` stored for the workspace (or Focus) or view key; none removes it.
Configuration::Settings withWorkspaceTheme(Configuration::Settings settings, const QUuid &workspaceId,
                                           const std::optional<QString> &themeId);
Configuration::Settings withViewTheme(Configuration::Settings settings, const QUuid &layoutId,
                                      const std::optional<QString> &themeId);

} // namespace bramblet
