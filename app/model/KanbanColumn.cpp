/*
 * Converts a column to and from JSON and looks up the icon that belongs to a default column name.
 */
#include "model/KanbanColumn.h"

#include "model/Json.h"

namespace bramblet {

// Ignores case but not outer spaces, so the caller trims first: "DONE" matches, " Done" does not.
// Any other name gives nullopt.
std::optional<QString> KanbanColumn::defaultIcon(const QString &name)
{
    const QString key = name.toLower();
    if (key == QLatin1String("backlog")) {
        return QStringLiteral("tray.fill");
    }
    if (key == QLatin1String("to-do")) {
        return QStringLiteral("checklist");
    }
    if (key == QLatin1String("in progress")) {
        return QStringLiteral("flame.fill");
    }
    if (key == QLatin1String("done")) {
        return QStringLiteral("checkmark.circle.fill");
    }
    return std::nullopt;
}

KanbanColumn KanbanColumn::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    KanbanColumn c;
    c.id = r.uuid("id");
    c.name = r.string("name");
    c.order = r.int64("order", 0);
    c.cardIds = r.uuidList("cardIds");
    // Colour and icon may be missing; KanbanBoard::migrateDefaultColumnAppearance can fill them in
    // later.
    c.color = r.optionalString("color");
    c.icon = r.optionalString("icon");
    return c;
}

QJsonObject KanbanColumn::toJson() const
{
    return json::Writer()
        .set("id", id)
        .set("name", name)
        .set("order", order)
        .set("cardIds", cardIds)
        .set("color", color)
        .set("icon", icon);
}

} // namespace bramblet
