#pragma once

// Keeps the agent programs' own conversation titles of the sessions up to date. It follows every
// session that has a conversation id and whose harness lists title files, watches those files'
// folders, and reads changed titles on its own thread at most once a second, one batch at a time,
// handing each title to the session store. The rename mode of a title decides whether a new title
// replaces the name the user gave the session; the first read of a run only sets a baseline.

#include "agents/HarnessSessionTitleReader.h"
#include "agents/SessionFileWatcher.h"
#include "agents/SessionStore.h"
#include "config/TimerSource.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>

#include <memory>

namespace bramblet {

class AgentSessionTitleMonitor : public QObject {
    Q_OBJECT
public:
    struct Target {
        QUuid agentSessionId;
        QString sessionId;
        QList<HarnessDefinition::Session::Title> specs;
        QStringList paths; // each spec's file with the id filled in and "~" expanded
        bool operator==(const Target &) const = default;
    };

    struct Options {
        SessionFileWatcher *files = nullptr; // null: the shared watcher
        QObject *readQueue = nullptr;        // where titles are read; null: "bramblet.agent-session-titles"
        std::shared_ptr<TimerSource> timers; // null: the event loop's timers
    };

    explicit AgentSessionTitleMonitor(SessionStore &store, QObject *parent = nullptr);
    AgentSessionTitleMonitor(SessionStore &store, Options options, QObject *parent = nullptr);
    ~AgentSessionTitleMonitor() override;

    // Follows the store's sessions from now on; a second call does nothing.
    void start();

    static constexpr std::chrono::milliseconds kReadDelay{1000};

    // For tests and diagnostics.
    const QMap<QUuid, Target> &targets() const { return m_targets; }
    QStringList watchedFolders() const { return m_subscriptions.keys(); }
    bool isReadScheduled() const { return m_isReadScheduled; }
    bool isReading() const { return m_isReading; }

    static bool pathMatches(const QString &path, const Target &target);

private:
    using Result = std::pair<Target, std::optional<HarnessSessionTitleReader::Name>>;

    void updateTargets(const QMap<QUuid, AgentSession> &sessions);
    void handleChanges(const SessionFileWatcher::Changes &changes, const QString &folder);
    void scheduleRead();
    void readDirty();
    void applyResults(const QList<Result> &results);

    SessionStore &m_store;
    Options m_options;
    QObject *m_readQueue;
    std::shared_ptr<HarnessSessionTitleReader> m_reader;
    bool m_started = false;
    QMap<QUuid, Target> m_targets;
    std::map<QString, std::unique_ptr<SessionFileWatcher::Subscription>> m_subscriptionHandles;
    QMap<QString, bool> m_subscriptions;
    QMap<QUuid, QStringList> m_dirty;
    bool m_needsSearchAgain = false;
    bool m_isReadScheduled = false;
    bool m_isReading = false;
    QHash<QString, QString> m_renames;
    std::unique_ptr<PendingTimer> m_readTimer;
};

} // namespace bramblet
