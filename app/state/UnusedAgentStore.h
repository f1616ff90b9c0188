#pragma once

// The agents nobody has used for an hour: listed with their memory for the status bar's unused
// agents, and suspended by the idle sweep when the user asked for it. AppState owns the one store
// (unusedAgentStore()); the agent terminals start its sweep with the probe they know how to run.

#include "agents/IdleAgentSweep.h"
#include "config/TimerSource.h"

#include <QDateTime>
#include <QList>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bramblet {

class AppState;

class UnusedAgentStore : public QObject {
    Q_OBJECT

public:
    // What the process table and the transcript say of one candidate (the agent terminals know).
    using IdleAgentProbe = std::function<std::optional<IdleAgentHost::Probe>(const IdleAgentHost::Candidate &)>;
    struct IdleAgentSweepOptions {
        std::shared_ptr<TimerSource> timers; // null: the state's timers
        std::function<QDateTime()> now;      // empty: the wall clock
    };

    explicit UnusedAgentStore(AppState &state, QObject *parent = nullptr);
    ~UnusedAgentStore() override;

    // Starts over: the first tick five minutes from now. False (nothing started) while the session
    // store is not the live one.
    bool startIdleAgentSweep(IdleAgentProbe probe, IdleAgentSweepOptions options);
    bool startIdleAgentSweep(IdleAgentProbe probe) { return startIdleAgentSweep(std::move(probe), {}); }
    const QList<UnusedAgent> &unusedAgents() const;
    QList<UnusedAgent> currentUnusedAgents() const;
    // Resume once the list is replaced; the reads run on a worker. A call while one runs joins it.
    QCoro::Task<> refreshUnusedAgents();
    QCoro::Task<> sweepIdleAgents();
    void stopUnusedAgent(const UnusedAgent &agent);
    void stopAllUnusedAgents();

Q_SIGNALS:
    void unusedAgentsChanged();

private:
    AppState &m_state;
    std::unique_ptr<IdleAgentHost> m_idleAgentHost;
    std::unique_ptr<IdleAgentSweep> m_idleAgentSweep;
};

} // namespace bramblet
