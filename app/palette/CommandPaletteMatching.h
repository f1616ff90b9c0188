#pragma once

// Which palette items are shown for a query and a group filter, and in what order. An item is
// shown when every typed word occurs in its search text (title, the views that show it, subtitle),
// case folded; it is not scored. Each group lists the items of the focused project first, then the
// most recently used, then the catalogue's order; with nothing typed and no group chosen each
// group is cut to its limit. Files come already matched and ordered by the file search.

#include "palette/CommandPaletteItem.h"

#include <QDateTime>
#include <QMap>
#include <QStringList>

#include <optional>

namespace bramblet {

namespace palette {

// The query with spaces and tabs gone from both ends, lower-cased.
QString normalisedQuery(const QString &query);
// The normalised query cut at whitespace, empty pieces dropped.
QStringList queryWords(const QString &query);
QString searchText(const CommandPaletteItem &item);
bool matchesWords(const CommandPaletteItem &item, const QStringList &words);
// How many items a group shows with nothing typed and no group chosen.
int groupLimit(CommandPaletteGroup group);

// The items of one group in ranked order: focused project first, then the later last use, then
// the incoming order. `lastUsed` is the recency store (key to the time of the last use).
QList<CommandPaletteItem> rankedByRecentUse(QList<CommandPaletteItem> items, const QMap<QString, QDateTime> &lastUsed);

struct VisibleListInput {
    QList<CommandPaletteItem> catalogue; // in catalogue order
    QList<CommandPaletteItem> files;     // matched and ordered by the file search
    QString query;
    std::optional<CommandPaletteGroup> groupFilter;
};
QList<CommandPaletteItem> visibleItems(const VisibleListInput &input, const QMap<QString, QDateTime> &lastUsed);

// "last run <relative time>" for quick commands that have a stamp, by item id.
QMap<QString, QString> lastRunTexts(const QList<CommandPaletteItem> &items, const QMap<QString, QDateTime> &lastUsed,
                                    const QDateTime &now);

} // namespace palette

} // namespace bramblet
