/*
 * Builds a theme submenu and computes the settings that follow from a choice. add() resolves the
 * stored id against the known themes, sets the checkmarks once while building, and reports a
 * selection through the callback. The two free functions edit a copy of the settings and return
 * it, so nothing changes until the caller stores the result.
 */
#include "shell/chrome/ThemeMenu.h"

#include "model/Json.h"
#include "model/ThemeAssignments.h"
#include "model/ThemeDefinition.h"

#include <QAction>
#include <QMenu>

namespace bramblet {

std::optional<QString> ThemeMenu::resolvedThemeId(const Configuration::Settings &settings,
                                                  const std::optional<QString> &ownThemeId)
{
    if (!ThemeDefinition::lookup(ownThemeId, settings.customThemes))
        return std::nullopt;
    return ownThemeId;
}

// onSelect is called without a test for an empty function, so it must hold a callable.
QMenu *ThemeMenu::add(QMenu &parent, const Configuration::Settings &settings, const std::optional<QString> &ownThemeId,
                      const QString &inheritedTitle, OnSelect onSelect)
{
    QMenu *menu = parent.addMenu(QStringLiteral("Theme"));
    const std::optional<QString> resolved = resolvedThemeId(settings, ownThemeId);

    QAction *inherited = menu->addAction(inheritedTitle);
    inherited->setCheckable(true);
    inherited->setChecked(!resolved);
    // A checkable item toggles itself off when chosen again; the choice is reported either way.
    QObject::connect(inherited, &QAction::triggered, menu, [onSelect] { onSelect(std::nullopt); });
    menu->addSeparator();

    QList<ThemeDefinition> themes = ThemeDefinition::builtIns();
    themes.append(settings.customThemes);
    for (const ThemeDefinition &theme : themes) {
        QAction *item = menu->addAction(theme.name);
        item->setCheckable(true);
        // With no resolved id this comparison is false for each theme, which leaves the inherited
        // entry as the only one marked.
        item->setChecked(resolved == theme.id);
        item->setData(theme.id);
        // The id is captured by value because the theme list is gone once add() returns, before an
        // entry can be triggered.
        QObject::connect(item, &QAction::triggered, menu, [onSelect, id = theme.id] { onSelect(id); });
    }
    return menu;
}

Configuration::Settings withWorkspaceTheme(Configuration::Settings settings, const QUuid &workspaceId,
                                           const std::optional<QString> &themeId)
{
    const QString key = json::uuidText(workspaceId);
    if (themeId)
        settings.themeAssignments.workspaces.insert(key, *themeId);
    else
        settings.themeAssignments.workspaces.remove(key);
    return settings;
}

// Takes the same steps as withWorkspaceTheme(), but in the separate table for views.
Configuration::Settings withViewTheme(Configuration::Settings settings, const QUuid &layoutId,
                                      const std::optional<QString> &themeId)
{
    const QString key = json::uuidText(layoutId);
    if (themeId)
        settings.themeAssignments.views.insert(key, *themeId);
    else
        settings.themeAssignments.views.remove(key);
    return settings;
}

} // namespace bramblet
