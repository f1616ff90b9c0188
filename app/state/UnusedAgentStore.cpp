// The idle sweep over the live state: which agents are on screen, which process each terminal runs,
// which service an agent belongs to and the user's stop setting come from here; what the process
// table and the transcript say comes from the probe the agent terminals hand in, which the sweep
// runs on a worker thread.

#include "state/UnusedAgentStore.h"

#include "state/AppState.h"
#include "state/LiveSessionStore.h"

#include <limits>

namespace bramblet {

class IdleAgentStateHost : public IdleAgentHost {
public:
    IdleAgentStateHost(AppState &state, UnusedAgentStore::IdleAgentProbe probe)
        : m_state(state)
        , m_probe(probe ? std::make_shared<UnusedAgentStore::IdleAgentProbe>(std::move(probe)) : nullptr)
    {}

    QSet<QUuid> visibleAgentSessionIds() const override { return m_state.visibleAgentSessionIds(); }

    std::optional<qint32> agentProcessId(const QUuid &id) const override
    {
        const std::optional<qint64> pid = m_state.neighbours().terminals->processId(id);
        if (!pid || *pid <= 0 || *pid > std::numeric_limits<qint32>::max()) {
            return std::nullopt;
        }
        return qint32(*pid);
    }

    QString projectName(const AgentSession &session) const override { return m_state.agentProjectName(session); }

    // The probe outlives the host while a worker still runs it.
    Prober prober() const override
    {
        if (!m_probe) {
            return nullptr;
        }
        return [probe = m_probe](const Candidate &candidate) { return (*probe)(candidate); };
    }

    UnusedAgentStopSettings unusedAgentStop() const override { return m_state.settings().unusedAgentStop; }

private:
    AppState &m_state;
    std::shared_ptr<UnusedAgentStore::IdleAgentProbe> m_probe;
};

UnusedAgentStore::UnusedAgentStore(AppState &state, QObject *parent)
    : QObject(parent)
    , m_state(state)
{}

UnusedAgentStore::~UnusedAgentStore() = default;

bool UnusedAgentStore::startIdleAgentSweep(IdleAgentProbe probe, IdleAgentSweepOptions options)
{
    auto *live = dynamic_cast<LiveSessionStore *>(m_state.neighbours().sessions.get());
    if (live == nullptr || live->store() == nullptr) {
        return false;
    }
    m_idleAgentSweep.reset();
    m_idleAgentHost = std::make_unique<IdleAgentStateHost>(m_state, std::move(probe));
    m_idleAgentSweep = std::make_unique<IdleAgentSweep>(
        *live->store(), *m_idleAgentHost, options.timers ? options.timers : m_state.timers(), std::move(options.now));
    connect(m_idleAgentSweep.get(), &IdleAgentSweep::unusedAgentsChanged, this, &UnusedAgentStore::unusedAgentsChanged);
    m_idleAgentSweep->start();
    return true;
}

const QList<UnusedAgent> &UnusedAgentStore::unusedAgents() const
{
    static const QList<UnusedAgent> none;
    return m_idleAgentSweep ? m_idleAgentSweep->unusedAgents() : none;
}

QList<UnusedAgent> UnusedAgentStore::currentUnusedAgents() const
{
    return m_idleAgentSweep ? m_idleAgentSweep->currentUnusedAgents() : QList<UnusedAgent>();
}

QCoro::Task<> UnusedAgentStore::refreshUnusedAgents()
{
    if (m_idleAgentSweep) {
        co_await m_idleAgentSweep->refreshUnusedAgents();
    }
}

QCoro::Task<> UnusedAgentStore::sweepIdleAgents()
{
    if (m_idleAgentSweep) {
        co_await m_idleAgentSweep->sweep();
    }
}

void UnusedAgentStore::stopUnusedAgent(const UnusedAgent &agent)
{
    if (m_idleAgentSweep) {
        m_idleAgentSweep->stopUnusedAgent(agent);
    }
}

void UnusedAgentStore::stopAllUnusedAgents()
{
    if (m_idleAgentSweep) {
        m_idleAgentSweep->stopAllUnusedAgents();
    }
}

} // namespace bramblet
