#pragma once

#include "model/BuiltInTheme.h"
#include "model/ThemeAssignments.h"
#include "model/ThemeColors.h"
#include "model/ThemeTerminalColors.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace bramblet {

// The stored, exchangeable description of a theme. Built-in themes exist in this form too; the
// user's own themes live in the settings as a list of these.
struct ThemeDefinition {
    QString id;
    QString name;
    QString detail;
    // Slot name -> colour text. Any keys may appear; only slot names count, and values are checked
    // when the theme is made.
    QMap<QString, QString> colors;
    ThemeTerminalColors terminal = builtInThemeTerminalColors(BuiltInTheme::graphite);

    // "id" is required; a missing name is the id; a "terminal" object must have all its keys.
    static ThemeDefinition fromJson(const QJsonObject &object);
    // Always writes all five keys.
    QJsonObject toJson() const;

    // The colours to draw with: graphite, overridden by every valid six-digit slot entry.
    ThemeColors makeTheme() const;
    // Whether "text" is darker than "pane" (raw entries; false when either is missing).
    bool isLight() const;
    // Readable lines for every colour pair that falls under its minimum contrast.
    QStringList contrastProblems() const;

    static ThemeDefinition forBuiltIn(BuiltInTheme theme);
    // The fourteen built-in definitions, in order.
    static const QList<ThemeDefinition> &builtIns();
    static const ThemeDefinition &graphite();

    // Built-ins first, then the custom themes; ids compare exactly. No id gives nothing.
    static std::optional<ThemeDefinition> lookup(const std::optional<QString> &id,
                                                 const QList<ThemeDefinition> &customThemes);

    // The theme that applies on screen: the view's assignment, then the workspace's, then the
    // app-wide theme, then graphite. Assignments naming a theme that no longer exists fall through.
    static ThemeDefinition resolve(const ThemeAssignments &assignments, const QString &appTheme,
                                   const QList<ThemeDefinition> &customThemes, const std::optional<QUuid> &workspaceId,
                                   const std::optional<QUuid> &viewId);

    // The last used theme, remembered in the user defaults so that the first window can be drawn
    // before the settings are read.
    void saveAsLastUsed(QSettings &defaults) const;
    static ThemeDefinition loadLastUsed(QSettings &defaults);

    friend bool operator==(const ThemeDefinition &, const ThemeDefinition &) = default;
};

// The id a custom theme gets from its name: lower case, runs of anything but letters and digits
// become single "-", none at the ends. "My Theme!" -> "my-theme"; empty when nothing is left.
QString themeIDFromName(const QString &name);

} // namespace bramblet
