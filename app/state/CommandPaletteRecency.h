#pragma once

// When each command palette item was last used: the transient state's "commandPaletteLastUsed",
// from a recency key ("command:<quick command id>", "file:<path>", or an item's id) to the time of
// its last use. The palette stamps the item it runs; the quick-command runner stamps every quick
// command it starts, wherever it was started from, so the palette ranks those runs too. Entries
// are added and replaced, never removed.

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

namespace bramblet {

class ConfigurationManager;

namespace paletteRecency {

// Stamps the key with `now` and schedules the transient state's save.
void recordUse(ConfigurationManager &config, const QString &key,
               const QDateTime &now = QDateTime::currentDateTimeUtc());
// "just now", or the whole minutes, hours or days since `date` ("5m ago", "2h ago", "3d ago").
QString relativeTimeText(const QDateTime &date, const QDateTime &now);
// The files used from the palette, most recent first: (full path, time of last use).
QList<QPair<QString, QDateTime>> recentFileEntries(const QMap<QString, QDateTime> &lastUsed);

} // namespace paletteRecency

} // namespace bramblet
