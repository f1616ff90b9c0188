#pragma once

// What the Appearance page shows and writes, without widgets: the theme list split into dark and
// light themes, the row texts, the pickers' options, titles and selections for Focus, workspaces
// and views, the views that have a theme of their own, the accent names and the deletion of a
// saved theme. Assignments are keyed by the upper-case text of the workspace's or view's id.

#include "model/Configuration.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace bramblet {

// The built-in themes in their fixed order, then the saved ones in stored order.
QList<ThemeDefinition> appearanceThemeList(const Configuration::Settings &settings);
// A theme whose id is not one of the built-in ids.
bool isSavedTheme(const ThemeDefinition &definition);
// The definition the app theme names; graphite when it names none.
ThemeDefinition currentThemeDefinition(const Configuration::Settings &settings);
// Light: both "text" and "pane" present and the pane brighter (a colour that does not normalise
// counts as black).
bool isLightThemeDefinition(const ThemeDefinition &definition);

struct AppearanceThemeGroups {
    QList<ThemeDefinition> dark;
    QList<ThemeDefinition> light;
};
AppearanceThemeGroups appearanceThemeGroups(const Configuration::Settings &settings);

// A built-in theme's own detail; "Saved theme" or "Saved theme · <detail>" for a saved one.
QString themeRowDetail(const ThemeDefinition &definition);

// The key of an assignment.
QString themeAssignmentKey(const QUuid &id);

// The pickers. None stands for "App theme" (workspaces) or "Workspace theme" (views).
QList<std::optional<QString>> themePickerOptions(const Configuration::Settings &settings);
QString themePickerTitle(const Configuration::Settings &settings, const std::optional<QString> &themeId,
                         bool viewPicker);
// A workspace's stored id when it names a theme; none otherwise.
std::optional<QString> workspaceThemeSelection(const Configuration::Settings &settings, const QUuid &workspaceId);
// A view's stored id, unchanged.
std::optional<QString> viewThemeSelection(const Configuration::Settings &settings, const QUuid &viewId);
void setWorkspaceTheme(Configuration::Settings &settings, const QUuid &workspaceId,
                       const std::optional<QString> &themeId);
void setViewTheme(Configuration::Settings &settings, const QUuid &viewId, const std::optional<QString> &themeId);

// The views, in the given order, whose assignment names a theme that exists.
QList<Layout> viewsWithTheme(const Configuration::Settings &settings, const QList<Layout> &views);
// Workspaces by ascending sort order; equal orders keep their order.
QList<Workspace> workspacesBySortOrder(const QList<Workspace> &workspaces);
// The detail of a view's row: "Focus", its workspace's name, or none.
std::optional<QString> viewWorkspaceName(const Layout &view, const QList<Workspace> &workspaces,
                                         const QUuid &focusWorkspaceId);

// Removes the saved theme, its assignments, and makes graphite the app theme when it was that.
void deleteSavedTheme(Configuration::Settings &settings, const QString &themeId);

QString accentName(AccentID accent);

// The font size stepper shows the size truncated to a whole number.
qint64 terminalFontStepperValue(const Configuration::Settings &settings);
// "<family> (System)" of the system's fixed font for none; a family name itself.
QString terminalFontOptionTitle(const std::optional<QString> &family, const QString &systemFixedFamily);

} // namespace bramblet
