/*
 * Stamps keys with a time in the transient state, and turns such stamps into short age texts and a
 * newest-first list of files.
 */
#include "state/CommandPaletteRecency.h"

#include "config/ConfigurationManager.h"
#include "model/TransientState.h"

#include <algorithm>

namespace bramblet::paletteRecency {

void recordUse(ConfigurationManager &config, const QString &key, const QDateTime &now)
{
    TransientState state = config.transientState();
    state.commandPaletteLastUsed.insert(key, now);
    config.setTransientState(std::move(state));
    config.scheduleTransientSave();
}

QString relativeTimeText(const QDateTime &date, const QDateTime &now)
{
    // Integer division drops the rest: 3599 seconds read "59m ago", 7200 read "2h ago". A date
    // later than now gives negative seconds and so reads "just now".
    const qint64 seconds = date.secsTo(now);
    if (seconds < 60) {
        return QStringLiteral("just now");
    }
    if (seconds < 3600) {
        return QString::number(seconds / 60) + QStringLiteral("m ago");
    }
    if (seconds < 86400) {
        return QString::number(seconds / 3600) + QStringLiteral("h ago");
    }
    return QString::number(seconds / 86400) + QStringLiteral("d ago");
}

QList<QPair<QString, QDateTime>> recentFileEntries(const QMap<QString, QDateTime> &lastUsed)
{
    QList<QPair<QString, QDateTime>> files;
    for (auto it = lastUsed.cbegin(); it != lastUsed.cend(); ++it) {
        if (it.key().startsWith(QLatin1String("file:"))) {
            files.append({it.key().mid(5), it.value()});
        }
    }
    // The map is walked in key order and the sort is stable, so files with equal times stay in
    // path order.
    std::stable_sort(files.begin(), files.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    return files;
}

} // namespace bramblet::paletteRecency
