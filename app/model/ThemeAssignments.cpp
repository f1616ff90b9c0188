/*
 * Finds a theme ID by UUID in whichever map the caller passes, and carries the workspace and view
 * maps to and from JSON.
 */
#include "model/ThemeAssignments.h"

#include "model/Json.h"

namespace bramblet {

std::optional<QString> ThemeAssignments::themeID(const QUuid &id, const QMap<QString, QString> &map)
{
    // Keys are compared as text, so entries must be written with the same json::uuidText form to
    // be found.
    const auto it = map.constFind(json::uuidText(id));
    if (it == map.constEnd())
        return std::nullopt;
    return *it;
}

ThemeAssignments ThemeAssignments::fromJson(const QJsonObject &object)
{
    json::Reader r(object);
    ThemeAssignments assignments;
    assignments.workspaces = r.stringMap(QStringLiteral("workspaces"), &json::toString);
    assignments.views = r.stringMap(QStringLiteral("views"), &json::toString);
    return assignments;
}

QJsonObject ThemeAssignments::toJson() const
{
    return json::Writer().stringMap(QStringLiteral("workspaces"), workspaces).stringMap(QStringLiteral("views"), views);
}

} // namespace bramblet
