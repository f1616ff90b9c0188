#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>

namespace bramblet {

// A coloured label that cards carry.
struct KanbanLabel {
    QUuid id;
    QString name;
    QString color; // six hex digits, no "#"

    // All three keys required.
    static KanbanLabel fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const KanbanLabel &) const = default;
};

} // namespace bramblet
