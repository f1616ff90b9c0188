/*
 * Holds the data of one card, tied to its project, column and labels by id only, with conversion
 * to and from JSON.
 */
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace bramblet {

// One task on a board (or in its archive).
struct KanbanCard {
    QUuid id;
    QString title;
    QString description;
    QUuid projectId;
    QUuid columnId;
    QList<QUuid> labelIds;
    // Empty when the card has no due date.
    std::optional<QDateTime> dueDate;
    bool hasScreenshot = false;
    bool isArchived = false;
    QDateTime createdAt;
    QDateTime updatedAt;

    static KanbanCard fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    // Compares the timestamps too.
    bool operator==(const KanbanCard &) const = default;
};

} // namespace bramblet
