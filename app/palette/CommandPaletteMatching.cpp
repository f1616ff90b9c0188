#include "palette/CommandPaletteMatching.h"

#include "state/CommandPaletteRecency.h"

#include <QHash>
#include <QStringView>

#include <algorithm>
#include <limits>
#include <numeric>

namespace bramblet::palette {

namespace {

// Spaces and tabs, not line breaks.
bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

QString normalisedQuery(const QString &query)
{
    qsizetype start = 0;
    qsizetype end = query.size();
    while (start < end && isBlank(query[start])) {
        ++start;
    }
    while (end > start && isBlank(query[end - 1])) {
        --end;
    }
    return query.mid(start, end - start).toLower();
}

QStringList queryWords(const QString &query)
{
    QStringList words;
    QString word;
    for (const QChar c : normalisedQuery(query)) {
        if (c.isSpace()) {
            if (!word.isEmpty()) {
                words.append(word);
                word.clear();
            }
        } else {
            word.append(c);
        }
    }
    if (!word.isEmpty()) {
        words.append(word);
    }
    return words;
}

QString searchText(const CommandPaletteItem &item)
{
    QStringList parts{item.title};
    for (const CommandPaletteViewName &view : item.views) {
        parts.append(view.name);
    }
    parts.append(item.subtitle);
    return parts.join(u' ').toLower();
}

bool matchesWords(const CommandPaletteItem &item, const QStringList &words)
{
    // A word holds no blank, so it cannot run across two parts of the search text: each part is
    // searched on its own, without building the joined text for every item at every keystroke.
    for (const QString &word : words) {
        bool found =
            item.title.contains(word, Qt::CaseInsensitive) || item.subtitle.contains(word, Qt::CaseInsensitive);
        for (qsizetype i = 0; !found && i < item.views.size(); ++i) {
            found = item.views[i].name.contains(word, Qt::CaseInsensitive);
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

int groupLimit(CommandPaletteGroup group)
{
    switch (group) {
    case CommandPaletteGroup::viewCommands:
        return 8;
    case CommandPaletteGroup::quickCommands:
        return 5;
    case CommandPaletteGroup::agents:
        return 0;
    case CommandPaletteGroup::worktrees:
        return 3;
    case CommandPaletteGroup::files:
        return 5;
    case CommandPaletteGroup::layout:
        return 3;
    case CommandPaletteGroup::links:
        return 4;
    case CommandPaletteGroup::jobs:
        return 2;
    case CommandPaletteGroup::goTo:
        return 5;
    }
    return 5;
}

namespace {

constexpr qint64 neverUsed = std::numeric_limits<qint64>::min();

qint64 useStamp(const QDateTime &date)
{
    return date.isValid() ? date.toMSecsSinceEpoch() : neverUsed;
}

// The store's stamps as milliseconds in a hash, made once for each version of the store: the
// palette ranks at every keystroke over the same store, which changes only when an item is used.
// The cache holds a shared copy of the store its keys point into; a change of the store detaches
// it from that copy, and the next ranking reads it afresh. One per thread.
const QHash<QStringView, qint64> &stampsOf(const QMap<QString, QDateTime> &lastUsed)
{
    struct Cache {
        QMap<QString, QDateTime> store;
        QHash<QStringView, qint64> stamps;
        bool made = false;
    };
    thread_local Cache cache;
    if (!cache.made || !cache.store.isSharedWith(lastUsed)) {
        cache.stamps.clear();
        cache.store = lastUsed;
        cache.stamps.reserve(cache.store.size());
        for (auto it = cache.store.cbegin(); it != cache.store.cend(); ++it)
            cache.stamps.insert(QStringView(it.key()), useStamp(it.value()));
        cache.made = true;
    }
    return cache.stamps;
}

// The positions of a group's items in ranked order: focused project first, then the later last
// use, then the incoming order. Each stamp is read once, as milliseconds: comparing QDateTime
// values in the sort costs a time-zone conversion per comparison.
QList<qsizetype> rankedPositions(const QList<CommandPaletteItem> &items, const QList<qsizetype> &positions,
                                 const QMap<QString, QDateTime> &lastUsed)
{
    struct Ranked {
        bool focused;
        qint64 used; // never used: before every stamp
        qsizetype position;
    };
    QList<Ranked> keys;
    keys.reserve(positions.size());
    const QHash<QStringView, qint64> &stamps = stampsOf(lastUsed);
    for (qsizetype position : positions) {
        const CommandPaletteItem &item = items[position];
        keys.append({item.isInFocusedProject, stamps.value(QStringView(item.recencyKey()), neverUsed), position});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Ranked &a, const Ranked &b) {
        if (a.focused != b.focused) {
            return a.focused;
        }
        return a.used > b.used;
    });
    QList<qsizetype> ranked;
    ranked.reserve(keys.size());
    for (const Ranked &key : std::as_const(keys)) {
        ranked.append(key.position);
    }
    return ranked;
}

} // namespace

QList<CommandPaletteItem> rankedByRecentUse(QList<CommandPaletteItem> items, const QMap<QString, QDateTime> &lastUsed)
{
    QList<qsizetype> all(items.size());
    std::iota(all.begin(), all.end(), 0);
    QList<CommandPaletteItem> ranked;
    ranked.reserve(items.size());
    // Moved out of a list of our own; copied from one still shared with the caller, which a move
    // would first copy whole.
    const bool own = items.isDetached();
    for (qsizetype position : rankedPositions(items, all, lastUsed)) {
        if (own)
            ranked.append(std::move(items[position]));
        else
            ranked.append(std::as_const(items)[position]);
    }
    return ranked;
}

QList<CommandPaletteItem> visibleItems(const VisibleListInput &input, const QMap<QString, QDateTime> &lastUsed)
{
    const QStringList words = queryWords(input.query);
    const bool limited = words.isEmpty() && !input.groupFilter;
    const QList<CommandPaletteGroup> groups = allCommandPaletteGroups();
    // One pass over the catalogue: the matching items' positions, by group.
    QList<QList<qsizetype>> members(groups.size());
    for (qsizetype i = 0; i < input.catalogue.size(); ++i) {
        const CommandPaletteItem &item = input.catalogue[i];
        const CommandPaletteGroup group = item.group();
        if ((input.groupFilter && *input.groupFilter != group) || group == CommandPaletteGroup::files) {
            continue;
        }
        if (matchesWords(item, words)) {
            members[groups.indexOf(group)].append(i);
        }
    }
    QList<CommandPaletteItem> visible;
    qsizetype count = input.files.size();
    for (const QList<qsizetype> &group : std::as_const(members)) {
        count += group.size();
    }
    visible.reserve(count);
    for (qsizetype g = 0; g < groups.size(); ++g) {
        const CommandPaletteGroup group = groups[g];
        if (input.groupFilter && *input.groupFilter != group) {
            continue;
        }
        if (group == CommandPaletteGroup::files) {
            visible.append(limited ? input.files.mid(0, groupLimit(group)) : input.files);
            continue;
        }
        QList<qsizetype> ranked = rankedPositions(input.catalogue, members[g], lastUsed);
        if (limited) {
            ranked.resize(std::min<qsizetype>(ranked.size(), groupLimit(group)));
        }
        for (qsizetype position : std::as_const(ranked)) {
            visible.append(input.catalogue[position]);
        }
    }
    return visible;
}

QMap<QString, QString> lastRunTexts(const QList<CommandPaletteItem> &items, const QMap<QString, QDateTime> &lastUsed,
                                    const QDateTime &now)
{
    QMap<QString, QString> texts;
    for (const CommandPaletteItem &item : items) {
        if (item.kind != CommandPaletteItem::Kind::command) {
            continue;
        }
        const auto used = lastUsed.constFind(item.recencyKey());
        if (used != lastUsed.cend()) {
            texts.insert(item.id, QStringLiteral("last run ") + paletteRecency::relativeTimeText(*used, now));
        }
    }
    return texts;
}

} // namespace bramblet::palette
