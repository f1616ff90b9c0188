#pragma once

// What the session watchers share: where they run (one thread per kind of watcher, shared by all
// its watchers, or a context object a test hands in), how they ask the session store (on the main
// thread, blocking their own thread until the answer is back), and their clock and timers.

#include "agents/SessionFileWatcher.h"
#include "agents/SessionStore.h"
#include "config/TimerSource.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>

namespace bramblet {

struct SessionWatcherContext {
    SessionFileWatcher *files = nullptr; // null: the shared watcher
    QObject *queue = nullptr;            // where the watcher's work runs; null: its kind's shared thread
    QObject *main = nullptr;             // lives on the main thread; the store is asked there
    std::function<bool(const QUuid &agent, const QString &id, SessionIdSource source)> updateAgentSessionId;
    std::function<bool(const QUuid &agent)> isAwaitingSessionId;
    std::function<bool(const QString &id, const QUuid &agent)> isSessionIdClaimedElsewhere;
    std::shared_ptr<TimerSource> timers; // null: the event loop's timers
    std::function<QDateTime()> now;      // empty: the wall clock
    QString home;                        // empty: the user's home folder

    // Asks the store; a conversation id held by another session or by a job run counts as taken.
    static SessionWatcherContext forStore(SessionStore &store,
                                          std::function<QSet<QString>()> jobRunSessionIds = nullptr);

    SessionFileWatcher &fileWatcher() const { return files ? *files : SessionFileWatcher::shared(); }
    QString homePath() const;
    QDateTime currentTime() const { return now ? now() : QDateTime::currentDateTimeUtc(); }
    // Runs `work` on the main thread, directly when already there.
    void onMain(const std::function<void()> &work) const;
};

// The serial thread of one kind of watcher ("bramblet.claude-session-watcher", ...), made on
// first use and kept for the life of the process.
QObject *sharedWatcherQueue(const QString &label);

// The lower-cased path with every run of other characters than letters and digits made one "-",
// trimmed of "-" at both ends.
QString slugifyPath(const QString &path);

// The path with "~" expanded, standardised and symbolic links resolved where it exists.
QString canonicalPath(const QString &path);

// "2026-01-05 09:00:00 +0000"
QString defaultDateText(const QDateTime &date);

} // namespace bramblet
