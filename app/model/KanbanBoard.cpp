/*
 * Makes default boards, reads boards from JSON and writes them either as a tree or as text. Both
 * outputs go through writeBoardMembers, which hands the members in key order to BoardTreeOut,
 * filling a QJsonObject, or to BoardTextOut, driving a ProfileTextWriter. The text output first
 * offers each member to the merges, building a small tree for it only when they name its key.
 * Reading does not fill in missing column colours or icons; migrateDefaultColumnAppearance does
 * that as a separate call.
 */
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

// The position in this table becomes the column's order, 0 to 3. The names also serve as keys for
// the colour fill-in, while the icon fill-in uses KanbanColumn::defaultIcon, which repeats these
// icons: a change to a name or icon belongs in both places.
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
    // Values go by field position: the two empty lists are cards and archivedCards. With both
    // flags true, migrateDefaultColumnAppearance returns false at once.
    return KanbanBoard{defaultColumns(), {}, defaultLabels(), {}, QDateTime::currentDateTimeUtc(), true, true};
}

bool KanbanBoard::migrateDefaultColumnAppearance()
{
    // Remembered because the flag is set below, and the result must still report that this call
    // changed it. The result is true even when no column matched, since a newly set flag also
    // needs saving.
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
            // Case and outer spaces are ignored, so " done " gets the colour of "Done".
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
            // Other names get no icon. As the flag is set afterwards, renaming such a column to a
            // default name later does not bring one.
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
    // Defaults stand in only for a missing key; a stored empty list stays empty. The same goes for
    // labels.
    b.columns = r.has("columns") ? r.list("columns", &KanbanColumn::fromJson) : defaultColumns();
    b.cards = r.list("cards", &KanbanCard::fromJson);
    b.labels = r.has("labels") ? r.list("labels", &KanbanLabel::fromJson) : defaultLabels();
    b.archivedCards = r.list("archivedCards", &KanbanCard::fromJson);
    // Without a stored date this is the time of reading, so two reads of the same data can differ.
    b.updatedAt = r.date("updatedAt", QDateTime::currentDateTimeUtc());
    // Missing flags read as false, so such a board still goes through the fill-in.
    b.didMigrateDefaultColumnColors = r.boolean("didMigrateDefaultColumnColors", false);
    b.didMigrateDefaultColumnIcons = r.boolean("didMigrateDefaultColumnIcons", false);
    return b;
}

namespace {

// The stored members in the order QJsonObject keeps its keys, for both the tree and the text.
template<class Out>
void writeBoardMembers(const KanbanBoard &b, Out &out)
{
    // A new member must go at its sorted place. The tree sorts its own keys, but the text comes
    // out in call order, and kept members are placed by comparing with each key as it arrives.
    out.records(QStringLiteral("archivedCards"), b.archivedCards);
    out.records(QStringLiteral("cards"), b.cards);
    out.records(QStringLiteral("columns"), b.columns);
    out.flag(QStringLiteral("didMigrateDefaultColumnColors"), b.didMigrateDefaultColumnColors);
    out.flag(QStringLiteral("didMigrateDefaultColumnIcons"), b.didMigrateDefaultColumnIcons);
    out.records(QStringLiteral("labels"), b.labels);
    out.date(QStringLiteral("updatedAt"), b.updatedAt);
}

// Offers the same calls as BoardTextOut, so writeBoardMembers can take either. It also builds the
// one-member trees that BoardTextOut needs for merges.
class BoardTreeOut {
public:
    template<class R>
    void records(const QString &key, const QList<R> &list)
    {
        m_writer.list(key, list, &R::toJson);
    }
    void flag(const QString &key, bool value) { m_writer.set(key, value); }
    void date(const QString &key, const QDateTime &value) { m_writer.set(key, value); }
    QJsonObject object() const { return m_writer.object(); }

private:
    json::Writer m_writer;
};

// Each record through its own toJson, so the two forms agree; a member that `merges` names is
// written through them from its tree.
class BoardTextOut {
public:
    BoardTextOut(json::ProfileTextWriter &w, const json::ProfileMemberMerges *merges)
        : m_w(w)
        , m_merges(merges)
    {}

    template<class R>
    void records(const QString &key, const QList<R> &list)
    {
        // True means the member is finished, even if the merge function chose to leave it out, so
        // nothing more may be written for this key.
        if (merged(key, [&](BoardTreeOut &tree) { tree.records(key, list); }))
            return;
        m_w.key(key);
        m_w.beginArray();
        // Only one record's tree is built at a time, which spares the tree of the whole list.
        for (const R &record : list)
            m_w.value(record.toJson());
        m_w.endArray();
    }
    void flag(const QString &key, bool value)
    {
        if (merged(key, [&](BoardTreeOut &tree) { tree.flag(key, value); }))
            return;
        m_w.key(key);
        m_w.boolean(value);
    }
    void date(const QString &key, const QDateTime &value)
    {
        if (merged(key, [&](BoardTreeOut &tree) { tree.date(key, value); }))
            return;
        m_w.key(key);
        m_w.number(json::secondsSinceReferenceDate(value));
    }

private:
    // Runs the member through BoardTreeOut, so the merge function sees the value that toJson would
    // hold.
    template<class Write>
    bool merged(const QString &key, Write &&write)
    {
        return json::writeMergedMember(m_w, m_merges, key, [&]() -> std::optional<QJsonValue> {
            BoardTreeOut tree;
            write(tree);
            const QJsonObject one = tree.object();
            const auto it = one.constFind(key);
            // An absent key is passed as nullopt, telling the merge function that the board itself
            // leaves the member out.
            return it == one.constEnd() ? std::nullopt : std::optional<QJsonValue>(*it);
        });
    }

    json::ProfileTextWriter &m_w;
    const json::ProfileMemberMerges *m_merges;
};

} // namespace

QJsonObject KanbanBoard::toJson() const
{
    BoardTreeOut out;
    writeBoardMembers(*this, out);
    return out.object();
}

QByteArray KanbanBoard::profileText(const json::ProfileMembers *kept, const json::ProfileMemberMerges *merges) const
{
    QByteArray out;
    // A rough guess to save regrowth: 10 cards reserve 9216 bytes. The size stays zero, so the
    // writer starts at the beginning.
    out.reserve(4096 + (cards.size() + archivedCards.size()) * 512);
    json::ProfileTextWriter w(out, kept);
    BoardTextOut members(w, merges);
    // Opens the outermost object, the only depth at which kept members are merged in; endObject()
    // writes those whose keys sort after the last member.
    w.beginObject();
    writeBoardMembers(*this, members);
    w.endObject();
    return out;
}

} // namespace bramblet
