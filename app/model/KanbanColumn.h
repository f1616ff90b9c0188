#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace bramblet {

// One column of a task board; cards are listed top first in `cardIds`.
struct KanbanColumn {
    QUuid id;
    QString name;
    qint64 order = 0;
    QList<QUuid> cardIds;
    std::optional<QString> color; // six hex digits, no "#"
    std::optional<QString> icon;  // a symbol name

    // The symbol of a default column by its lower-cased name (not trimmed), else none.
    static std::optional<QString> defaultIcon(const QString &name);

    static KanbanColumn fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const KanbanColumn &) const = default;
};

} // namespace bramblet
