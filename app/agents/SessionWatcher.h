#pragma once

// The shape the three session watchers share: a watcher serves one agent session, runs on its
// kind's serial thread, follows a folder through the shared file watcher, reports the conversation
// id it finds to the session store, and lets go of the folder once the store no longer waits for
// an id (until a rescan). Every piece of work holds the watcher weakly, so a released watcher's
// queued work does nothing. Make watchers with std::make_shared and call start().

#include "agents/SessionWatcherSupport.h"

#include <QString>
#include <QUuid>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace bramblet {

class SessionWatcher : public std::enable_shared_from_this<SessionWatcher> {
public:
    virtual ~SessionWatcher();
    SessionWatcher(const SessionWatcher &) = delete;
    SessionWatcher &operator=(const SessionWatcher &) = delete;

    void start();
    // After the user asked the agent to switch conversations: watch again, one fresh pass, and
    // let go again 11 s later when the store is no longer waiting.
    void rescan();
    void stop();

    // Read on the watcher's queue.
    std::optional<QString> lastSessionId() const { return m_lastSessionId; }
    bool isSubscribed() const { return m_subscription != nullptr; }
    bool isStopped() const { return m_isStopped; }
    const QUuid &agentSessionId() const { return m_agentSessionId; }
    QObject *queue() const { return m_queue; }

    static constexpr std::chrono::milliseconds kRecheckDelay{3000};
    static constexpr std::chrono::milliseconds kSettleDelay{11000};

protected:
    SessionWatcher(QString programName, QString watchedFolder, QUuid agentSessionId,
                   std::optional<QString> preferredSessionId, std::optional<QString> excludeSessionId,
                   SessionWatcherContext context, QObject *defaultQueue);

    // Work on the queue, skipped once the watcher is gone.
    void post(std::function<void(SessionWatcher &)> work);
    void after(std::chrono::milliseconds delay, std::function<void(SessionWatcher &)> work);

    void subscribe();
    void cancelSubscription();
    void reportDetectedSessionId(const QString &id, SessionIdSource source);
    void stopWatchingIfSettled();
    bool isClaimedElsewhere(const QString &id) const;
    void logLine(const QString &message) const; // "[SessionID][<program>] " + message

    virtual void onStart() = 0;            // on the queue, subscribed
    virtual void onRecheck() = 0;          // 3 s after start
    virtual void onRescanSubscribed() = 0; // rescan made a new subscription
    virtual void handleChanges(const SessionFileWatcher::Changes &changes) = 0;
    virtual void resetIndex() = 0;

    const QString m_programName;
    const QString m_watchedFolder;
    const QUuid m_agentSessionId;
    const std::optional<QString> m_preferredSessionId;
    const std::optional<QString> m_excludeSessionId;
    const SessionWatcherContext m_context;
    QObject *const m_queue;
    const QDateTime m_startedAt;
    std::optional<QString> m_lastSessionId;
    std::unique_ptr<SessionFileWatcher::Subscription> m_subscription;
    bool m_isStopped = false;
    bool m_detectedLineNamesTheCall = true; // ", calling updateAgentSessionId" ends the Detected line

private:
    std::vector<std::unique_ptr<PendingTimer>> m_timers;
};

} // namespace bramblet
