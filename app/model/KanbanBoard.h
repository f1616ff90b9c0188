#pragma once

#include "model/JsonProfileText.h"
#include "model/KanbanCard.h"
#include "model/KanbanColumn.h"
#include "model/KanbanLabel.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>

namespace bramblet {

// The task board of a workspace, stored as kanban.json in the workspace's folder.
struct KanbanBoard {
    QList<KanbanColumn> columns;
    QList<KanbanCard> cards;
    QList<KanbanLabel> labels;
    QList<KanbanCard> archivedCards;
    QDateTime updatedAt;
    bool didMigrateDefaultColumnColors = false;
    bool didMigrateDefaultColumnIcons = false;

    // Fresh lists with new ids each time, so two default boards never compare equal.
    static QList<KanbanColumn> defaultColumns();
    static QList<KanbanLabel> defaultLabels();
    // Default columns and labels, now, both fill-ins already done.
    static KanbanBoard makeDefault();

    // Fills in default colours and symbols of columns named like the defaults, once per flag.
    // True when the board changed.
    bool migrateDefaultColumnAppearance();

    // An empty object reads as a valid board; one bad column, card or label throws.
    static KanbanBoard fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    // The bytes json::profileBytes(toJson()) gives, written without building the whole tree.
    // `kept`: members of another version kept from the file this text replaces; `merges`: members
    // whose stored value holds keys of another version inside, written through them.
    QByteArray profileText(const json::ProfileMembers *kept = nullptr,
                           const json::ProfileMemberMerges *merges = nullptr) const;

    bool operator==(const KanbanBoard &) const = default;
};

} // namespace bramblet
