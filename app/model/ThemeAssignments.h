#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>

namespace bramblet {

// Themes chosen for single workspaces and views, keyed by the id's canonical upper-case text.
struct ThemeAssignments {
    QMap<QString, QString> workspaces; // workspace id -> theme id
    QMap<QString, QString> views;      // view (layout) id -> theme id

    // The theme id the map holds for the id, or nothing.
    static std::optional<QString> themeID(const QUuid &id, const QMap<QString, QString> &map);

    // Missing maps read as empty; both keys are always written.
    static ThemeAssignments fromJson(const QJsonObject &object);
    QJsonObject toJson() const;

    friend bool operator==(const ThemeAssignments &, const ThemeAssignments &) = default;
};

} // namespace bramblet
