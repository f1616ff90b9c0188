// The idle sweep over the live state: which agents are on screen, which process each terminal runs,
// which service an agent belongs to and the user's stop setting come from here; what the process
// table and the transcript say comes from the probe the agent terminals hand in, which the sweep
// runs on a worker thread.

#include "state/AppState.h"

#include "state/LiveSessionStore.h"

#include <limits>

namespace bramblet {

// Lets IdleAgentSweep work on the live AppState: the host class answers the sweep's questions, and
// startIdleAgentSweep builds host and sweep, joins their signal to AppState and starts the sweep.
// The host keeps a plain reference to the AppState, so it must not outlive it. The remaining sweep
// methods of AppState forward to the running sweep, and until a start has succeeded they do
// nothing or give an empty list. visibleAgentSessionIds and agentProjectName sit on AppState and
// are what the host passes on.
class IdleAgentStateHost : public IdleAgentHost {
public:
    IdleAgentStateHost(AppState &state, AppState::IdleAgentProbe probe)
        : m_state(state)
        , m_probe(probe ? std::make_shared<AppState::IdleAgentProbe>(std::move(probe)) : nullptr)
    {}

    QSet<QUuid> visibleAgentSessionIds() const override { return m_state.visibleAgentSessionIds(); }

    std::optional<qint32> agentProcessId(const QUuid &id) const override
    {
        const std::optional<qint64> pid = m_state.neighbours().terminals->processId(id);
        // The range is checked before narrowing to 32 bits: 4321 passes, while 0, -1 and
        // 2147483648 give no process.
        if (!pid || *pid <= 0 || *pid > std::numeric_limits<qint32>::max()) {
            return std::nullopt;
        }
        return qint32(*pid);
    }

    QString projectName(const AgentSession &session) const override { return m_state.agentProjectName(session); }

    // The probe outlives the host while a worker still runs it.
    Prober prober() const override
    {
        // An unset probe became a null pointer in the constructor, so an empty prober is returned
        // instead of a lambda that would dereference it.
        if (!m_probe) {
            return nullptr;
        }
        // Captures the shared pointer by value rather than this, so a call under way does not
        // touch the host.
        return [probe = m_probe](const Candidate &candidate) { return (*probe)(candidate); };
    }

    UnusedAgentStopSettings unusedAgentStop() const override { return m_state.settings().unusedAgentStop; }

private:
    AppState &m_state;
    std::shared_ptr<AppState::IdleAgentProbe> m_probe;
};

bool AppState::startIdleAgentSweep(IdleAgentProbe probe, IdleAgentSweepOptions options)
{
    auto *live = dynamic_cast<LiveSessionStore *>(m_neighbours.sessions.get());
    // Refused before anything is reset, so a sweep that already runs stays in place when this
    // returns false.
    if (live == nullptr || live->store() == nullptr) {
        return false;
    }
    // The old sweep was built on the old host, so it must go before the next line replaces that
    // host.
    m_idleAgentSweep.reset();
    m_idleAgentHost = std::make_unique<IdleAgentStateHost>(*this, std::move(probe));
    m_idleAgentSweep = std::make_unique<IdleAgentSweep>(
        *live->store(), *m_idleAgentHost, options.timers ? options.timers : m_timers, std::move(options.now));
    // Connected before start, so that a change reported during the start already reaches the
    // listeners of AppState.
    connect(m_idleAgentSweep.get(), &IdleAgentSweep::unusedAgentsChanged, this, &AppState::unusedAgentsChanged);
    m_idleAgentSweep->start();
    return true;
}

const QList<UnusedAgent> &AppState::unusedAgents() const
{
    // Static because a reference is returned; a local list would be gone when the caller reads it.
    static const QList<UnusedAgent> none;
    return m_idleAgentSweep ? m_idleAgentSweep->unusedAgents() : none;
}

QList<UnusedAgent> AppState::currentUnusedAgents() const
{
    return m_idleAgentSweep ? m_idleAgentSweep->currentUnusedAgents() : QList<UnusedAgent>();
}

QCoro::Task<> AppState::refreshUnusedAgents()
{
    if (m_idleAgentSweep) {
        co_await m_idleAgentSweep->refreshUnusedAgents();
    }
}

QCoro::Task<> AppState::sweepIdleAgents()
{
    if (m_idleAgentSweep) {
        co_await m_idleAgentSweep->sweep();
    }
}

void AppState::stopUnusedAgent(const UnusedAgent &agent)
{
    if (m_idleAgentSweep) {
        m_idleAgentSweep->stopUnusedAgent(agent);
    }
}

void AppState::stopAllUnusedAgents()
{
    if (m_idleAgentSweep) {
        m_idleAgentSweep->stopAllUnusedAgents();
    }
}

QSet<QUuid> AppState::visibleAgentSessionIds() const
{
    // A copy of the selected view's agents, to which those in floating windows are added; an agent
    // found in both counts once.
    QSet<QUuid> visible = m_selectedLayoutAgentSessionIds;
    for (const FloatingPanelManager::FloatingPanelInfo &panel : m_floatingPanelManager->detachedPanels()) {
        if (const PanelContent::Agent *agent = panel.content.asAgent()) {
            visible.insert(agent->id);
        }
    }
    return visible;
}

QString AppState::agentProjectName(const AgentSession &session) const
{
    if (session.projectId) {
        for (const Workspace &workspace : m_workspaces) {
            for (const Service &service : workspace.projects) {
                if (service.id == *session.projectId) {
                    return service.name;
                }
            }
        }
    }
    // Reached without a project id, or when no workspace holds that service any more. Empty parts
    // are skipped, so "/srv/shop/" gives "shop" and "/" gives an empty name.
    return session.workingDirectory.section(u'/', -1, -1, QString::SectionSkipEmpty);
}

} // namespace bramblet
