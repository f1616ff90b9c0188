/*
 * Converts a label to and from a JSON object with the keys id, name and color, which both
 * directions must spell alike.
 */
#include "model/KanbanLabel.h"

#include "model/Json.h"

namespace bramblet {

KanbanLabel KanbanLabel::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    return KanbanLabel{r.uuid("id"), r.string("name"), r.string("color")};
}

QJsonObject KanbanLabel::toJson() const
{
    return json::Writer().set("id", id).set("name", name).set("color", color);
}

} // namespace bramblet
