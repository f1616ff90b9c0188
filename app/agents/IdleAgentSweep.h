#pragma once

// Agents nobody has used for an hour still hold their memory. The sweep lists them (only claude
// sessions, whose hooks report idleness and whose transcripts tell the last activity), with the
// memory of each agent's process tree, refreshes the list every five minutes, and, when the user
// switched it on, suspends the agents unused for longer than the set number of hours. Suspended
// agents stay in their panes and take up their conversations again when shown.
//
// What it needs of the application state and the agent terminals comes through IdleAgentHost. The
// candidates are gathered here on the GUI thread; the process table and the transcripts are read on
// a worker; the answer is applied back here only for the agents that still qualify as they did. One
// refresh runs at a time: whoever asks meanwhile waits for the running one.

#include "agents/SessionStore.h"
#include "config/TimerSource.h"
#include "model/UnusedAgentStopSettings.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bramblet {

struct UnusedAgent {
    QUuid id;
    QString title;
    QString projectName;
    QDateTime lastUsed;
    qint64 memoryKB = 0;
    bool operator==(const UnusedAgent &) const = default;
};

// "512M", "1.5G"
QString formatMemoryKB(qint64 kilobytes);

class IdleAgentHost {
public:
    struct Candidate {
        QUuid id;
        qint32 pid = 0;
        QString binary;
        QString resumeId;
        QString title;
        QString projectName;
    };
    // What the process table and the transcript say of one candidate; none when the agent has no
    // process row, is doing work, has no transcript or scheduled work of its own.
    struct Probe {
        QDateTime lastActivity;
        qint64 memoryKB = 0;
        // The process table could not be read: nothing is known of any agent, so the refresh
        // keeps the list it had.
        bool tableUnreadable = false;
    };
    // Answers one candidate. It runs on a worker thread, so it reads no application state and keeps
    // alive whatever it uses on its own: the host may be gone before it returns.
    using Prober = std::function<std::optional<Probe>(const Candidate &)>;

    virtual ~IdleAgentHost();
    // Sessions on screen: the selected view's panes and the floating panels.
    virtual QSet<QUuid> visibleAgentSessionIds() const = 0;
    // The process id of the session's terminal child; none without a terminal or process.
    virtual std::optional<qint32> agentProcessId(const QUuid &id) const = 0;
    virtual QString projectName(const AgentSession &session) const = 0;
    // Empty: no candidate qualifies.
    virtual Prober prober() const = 0;
    virtual UnusedAgentStopSettings unusedAgentStop() const = 0;
};

class IdleAgentSweep : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kInterval{300000};
    static constexpr qint64 kIdleSeconds = 3600;

    IdleAgentSweep(SessionStore &store, IdleAgentHost &host, std::shared_ptr<TimerSource> timers = nullptr,
                   std::function<QDateTime()> now = nullptr, QObject *parent = nullptr);

    // Ticks every five minutes from now; the first tick comes after five minutes, and each next one
    // five minutes after the last tick's sweep has ended.
    void start();
    // Refreshes, then suspends the agents unused longer than the setting allows.
    QCoro::Task<> sweep();
    // Resumes once the list is replaced. Asked while a refresh runs, it waits for that one.
    QCoro::Task<> refreshUnusedAgents();
    bool isRefreshing() const { return m_refreshing; }
    QList<IdleAgentHost::Candidate> idleAgentCandidates(const QDateTime &now) const;

    const QList<UnusedAgent> &unusedAgents() const { return m_unusedAgents; }
    // The listed agents that may still be stopped now.
    QList<UnusedAgent> currentUnusedAgents() const;
    void stopUnusedAgent(const UnusedAgent &agent);
    void stopAllUnusedAgents();

signals:
    void unusedAgentsChanged();

private:
    QDateTime now() const { return m_now ? m_now() : QDateTime::currentDateTimeUtc(); }
    void scheduleTick();
    QCoro::Task<> tick(quint64 generation);
    QCoro::Task<> rebuild();

    SessionStore &m_store;
    IdleAgentHost &m_host;
    std::shared_ptr<TimerSource> m_timers;
    std::function<QDateTime()> m_now;
    std::unique_ptr<PendingTimer> m_tick;
    // A second start() while a tick's sweep runs must not leave two chains of ticks.
    quint64 m_tickGeneration = 0;
    QList<UnusedAgent> m_unusedAgents;
    bool m_refreshing = false;
    // Finished when the running refresh has ended (or its sweep went away).
    QFuture<void> m_refreshDone;
};

} // namespace bramblet
