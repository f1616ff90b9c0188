#include "model/KanbanBoard.h"

#include "model/Json.h"
#include "model/JsonProfileText.h"

#include <QHash>

namespace bramblet {

namespace {

struct DefaultColumn {
    const char *name;
    const char *color;
    const char *icon;
};

constexpr DefaultColumn kDefaultColumns[] = {
    {"Backlog", "6B7280", "tray.fill"},
    {"To-Do", "3B82F6", "checklist"},
    {"In Progress", "F59E0B", "flame.fill"},
    {"Done", "10B981", "checkmark.circle.fill"},
};

} // namespace

QList<KanbanColumn> KanbanBoard::defaultColumns()
{
    QList<KanbanColumn> columns;
    qint64 order = 0;
    for (const auto &d : kDefaultColumns) {
        columns.append(KanbanColumn{QUuid::createUuid(),
                                    QString::fromLatin1(d.name),
                                    order++,
                                    {},
                                    QString::fromLatin1(d.color),
                                    QString::fromLatin1(d.icon)});
    }
    return columns;
}

QList<KanbanLabel> KanbanBoard::defaultLabels()
{
    const std::pair<const char *, const char *> labels[] = {
        {"Bug", "EF4444"}, {"Feature", "10B981"}, {"Improvement", "3B82F6"}, {"Urgent", "F59E0B"}};
    QList<KanbanLabel> result;
    for (const auto &[name, color] : labels) {
        result.append(KanbanLabel{QUuid::createUuid(), QString::fromLatin1(name), QString::fromLatin1(color)});
    }
    return result;
}

KanbanBoard KanbanBoard::makeDefault()
{
    return KanbanBoard{defaultColumns(), {}, defaultLabels(), {}, QDateTime::currentDateTimeUtc(), true, true};
}

bool KanbanBoard::migrateDefaultColumnAppearance()
{
    const bool colorsWereDone = didMigrateDefaultColumnColors;
    if (!didMigrateDefaultColumnColors) {
        QHash<QString, QString> colors;
        for (const auto &d : kDefaultColumns) {
            colors.insert(QString::fromLatin1(d.name).toLower(), QString::fromLatin1(d.color));
        }
        for (KanbanColumn &column : columns) {
            if (column.color) {
                continue;
            }
            const auto it = colors.constFind(column.name.trimmed().toLower());
            if (it != colors.constEnd()) {
                column.color = *it;
            }
        }
        didMigrateDefaultColumnColors = true;
    }
    if (didMigrateDefaultColumnIcons) {
        return !colorsWereDone;
    }
    for (KanbanColumn &column : columns) {
        if (!column.icon) {
            column.icon = KanbanColumn::defaultIcon(column.name.trimmed());
        }
    }
    didMigrateDefaultColumnIcons = true;
    return true;
}

KanbanBoard KanbanBoard::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    KanbanBoard b;
    b.columns = r.has("columns") ? r.list("columns", &KanbanColumn::fromJson) : defaultColumns();
    b.cards = r.list("cards", &KanbanCard::fromJson);
    b.labels = r.has("labels") ? r.list("labels", &KanbanLabel::fromJson) : defaultLabels();
    b.archivedCards = r.list("archivedCards", &KanbanCard::fromJson);
    b.updatedAt = r.date("updatedAt", QDateTime::currentDateTimeUtc());
    b.didMigrateDefaultColumnColors = r.boolean("didMigrateDefaultColumnColors", false);
    b.didMigrateDefaultColumnIcons = r.boolean("didMigrateDefaultColumnIcons", false);
    return b;
}

QJsonObject KanbanBoard::toJson() const
{
    return json::Writer()
        .list("columns", columns, &KanbanColumn::toJson)
        .list("cards", cards, &KanbanCard::toJson)
        .list("labels", labels, &KanbanLabel::toJson)
        .list("archivedCards", archivedCards, &KanbanCard::toJson)
        .set("updatedAt", updatedAt)
        .set("didMigrateDefaultColumnColors", didMigrateDefaultColumnColors)
        .set("didMigrateDefaultColumnIcons", didMigrateDefaultColumnIcons);
}

QByteArray KanbanBoard::profileText(const json::ProfileMembers *kept) const
{
    QByteArray out;
    out.reserve(4096 + (cards.size() + archivedCards.size()) * 512);
    json::ProfileTextWriter w(out, kept);
    const auto records = [&w](const QString &key, const auto &list) {
        w.key(key);
        w.beginArray();
        for (const auto &record : list)
            w.value(record.toJson());
        w.endArray();
    };
    // Keys in QJsonObject's order; each record through its own toJson, so the two forms agree.
    w.beginObject();
    records(QStringLiteral("archivedCards"), archivedCards);
    records(QStringLiteral("cards"), cards);
    records(QStringLiteral("columns"), columns);
    w.key(QStringLiteral("didMigrateDefaultColumnColors"));
    w.boolean(didMigrateDefaultColumnColors);
    w.key(QStringLiteral("didMigrateDefaultColumnIcons"));
    w.boolean(didMigrateDefaultColumnIcons);
    records(QStringLiteral("labels"), labels);
    w.key(QStringLiteral("updatedAt"));
    w.number(json::secondsSinceReferenceDate(updatedAt));
    w.endObject();
    return out;
}

} // namespace bramblet
