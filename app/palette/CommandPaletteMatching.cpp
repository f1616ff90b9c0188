#include "palette/CommandPaletteMatching.h"

#include "state/CommandPaletteRecency.h"

#include <algorithm>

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
    if (words.isEmpty()) {
        return true;
    }
    const QString text = searchText(item);
    return std::all_of(words.cbegin(), words.cend(), [&](const QString &word) { return text.contains(word); });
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

QList<CommandPaletteItem> rankedByRecentUse(QList<CommandPaletteItem> items, const QMap<QString, QDateTime> &lastUsed)
{
    struct Ranked {
        bool focused;
        QDateTime used; // invalid: never used, before every stamp
        qsizetype position;
    };
    QList<Ranked> keys;
    keys.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        keys.append({items[i].isInFocusedProject, lastUsed.value(items[i].recencyKey()), i});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Ranked &a, const Ranked &b) {
        if (a.focused != b.focused) {
            return a.focused;
        }
        if (a.used.isValid() != b.used.isValid()) {
            return a.used.isValid();
        }
        if (a.used != b.used) {
            return a.used > b.used;
        }
        return a.position < b.position;
    });
    QList<CommandPaletteItem> ranked;
    ranked.reserve(items.size());
    for (const Ranked &key : std::as_const(keys)) {
        ranked.append(std::move(items[key.position]));
    }
    return ranked;
}

QList<CommandPaletteItem> visibleItems(const VisibleListInput &input, const QMap<QString, QDateTime> &lastUsed)
{
    const QStringList words = queryWords(input.query);
    const bool limited = words.isEmpty() && !input.groupFilter;
    QList<CommandPaletteItem> visible;
    for (CommandPaletteGroup group : allCommandPaletteGroups()) {
        if (input.groupFilter && *input.groupFilter != group) {
            continue;
        }
        if (group == CommandPaletteGroup::files) {
            visible.append(limited ? input.files.mid(0, groupLimit(group)) : input.files);
            continue;
        }
        QList<CommandPaletteItem> members;
        for (const CommandPaletteItem &item : input.catalogue) {
            if (item.group() == group && matchesWords(item, words)) {
                members.append(item);
            }
        }
        members = rankedByRecentUse(std::move(members), lastUsed);
        visible.append(limited ? members.mid(0, groupLimit(group)) : members);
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
