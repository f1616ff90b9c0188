/*
 * Converts one card between its fields and a JSON object. Both directions use the same key names,
 * so a new field has to be added to each or it is lost on the next save.
 */
#include "model/KanbanCard.h"

#include "model/Json.h"

namespace bramblet {

KanbanCard KanbanCard::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    KanbanCard c;
    c.id = r.uuid("id");
    // Read without a fallback, unlike the description.
    c.title = r.string("title");
    c.description = r.string("description", QString());
    c.projectId = r.uuid("projectId");
    c.columnId = r.uuid("columnId");
    c.labelIds = r.uuidList("labelIds");
    c.dueDate = r.optionalDate("dueDate");
    c.hasScreenshot = r.boolean("hasScreenshot", false);
    c.isArchived = r.boolean("isArchived", false);
    c.createdAt = r.date("createdAt", QDateTime::currentDateTimeUtc());
    // Needs createdAt to be read first, as that is the fallback; a card with neither date gets the
    // same current time in both.
    c.updatedAt = r.date("updatedAt", c.createdAt);
    return c;
}

QJsonObject KanbanCard::toJson() const
{
    return json::Writer()
        .set("id", id)
        .set("title", title)
        .set("description", description)
        .set("projectId", projectId)
        .set("columnId", columnId)
        .set("labelIds", labelIds)
        .set("dueDate", dueDate)
        .set("hasScreenshot", hasScreenshot)
        .set("isArchived", isArchived)
        .set("createdAt", createdAt)
        .set("updatedAt", updatedAt);
}

} // namespace bramblet
