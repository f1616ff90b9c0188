#include "agents/IdleAgentSweep.h"

#include "agents/AgentTypeInfo.h"

#include <algorithm>

namespace bramblet {

IdleAgentHost::~IdleAgentHost() = default;

QString formatMemoryKB(qint64 kilobytes)
{
    const double megabytes = double(kilobytes) / 1024.0;
    if (megabytes < 1024.0)
        return QString::asprintf("%.0fM", megabytes);
    return QString::asprintf("%.1fG", megabytes / 1024.0);
}

IdleAgentSweep::IdleAgentSweep(SessionStore &store, IdleAgentHost &host, std::shared_ptr<TimerSource> timers,
                               std::function<QDateTime()> now, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_host(host)
    , m_timers(timers ? std::move(timers) : TimerSource::system())
    , m_now(std::move(now))
{}

void IdleAgentSweep::start()
{
    m_tick.reset();
    scheduleTick();
}

void IdleAgentSweep::scheduleTick()
{
    m_tick = m_timers->start(kInterval, Qt::VeryCoarseTimer, [this] {
        sweep();
        scheduleTick();
    });
}

void IdleAgentSweep::sweep()
{
    refreshUnusedAgents();
    const UnusedAgentStopSettings settings = m_host.unusedAgentStop();
    if (!settings.enabled)
        return;
    const QDateTime at = now();
    const QList<UnusedAgent> listed = m_unusedAgents;
    for (const UnusedAgent &agent : listed) {
        if (agent.lastUsed.secsTo(at) >= qint64(settings.afterHours) * 3600)
            stopUnusedAgent(agent);
    }
}

QList<IdleAgentHost::Candidate> IdleAgentSweep::idleAgentCandidates(const QDateTime &at) const
{
    const QSet<QUuid> visible = m_host.visibleAgentSessionIds();
    QList<IdleAgentHost::Candidate> candidates;
    for (const QUuid &id : m_store.agentIdleSessionIds()) {
        if (visible.contains(id) || m_store.exitedAgentSessions().contains(id) ||
            m_store.suspendedAgentSessionIds().contains(id))
            continue;
        const auto session = m_store.session(id);
        if (!session || session->agentType.id() != QLatin1String("claude") || !session->sessionId)
            continue;
        const auto since = m_store.agentIdleSince().constFind(id);
        if (since == m_store.agentIdleSince().cend() || since->secsTo(at) < kIdleSeconds)
            continue;
        const auto pid = m_host.agentProcessId(id);
        if (!pid || *pid <= 0)
            continue;
        const HarnessDefinition harness = AgentTypeInfo::harness(session->agentType, m_store.registry());
        candidates.append({id, *pid, harness.binary, *session->sessionId,
                           session->resolvedTitle().value_or(harness.name), m_host.projectName(*session)});
    }
    return candidates;
}

void IdleAgentSweep::refreshUnusedAgents()
{
    const auto candidates = idleAgentCandidates(now());
    QList<UnusedAgent> built;
    for (const auto &candidate : candidates) {
        const auto probe = m_host.probe(candidate);
        if (!probe || probe->lastActivity.secsTo(now()) < kIdleSeconds)
            continue;
        built.append({candidate.id, candidate.title, candidate.projectName, probe->lastActivity, probe->memoryKB});
    }
    // What changed while the reads ran drops out.
    QSet<QUuid> still;
    for (const auto &candidate : idleAgentCandidates(now()))
        still.insert(candidate.id);
    built.removeIf([&](const UnusedAgent &agent) { return !still.contains(agent.id); });
    std::stable_sort(built.begin(), built.end(),
                     [](const UnusedAgent &a, const UnusedAgent &b) { return a.memoryKB > b.memoryKB; });
    m_unusedAgents = built;
    emit unusedAgentsChanged();
}

QList<UnusedAgent> IdleAgentSweep::currentUnusedAgents() const
{
    const QSet<QUuid> visible = m_host.visibleAgentSessionIds();
    QList<UnusedAgent> current;
    for (const UnusedAgent &agent : m_unusedAgents) {
        if (!visible.contains(agent.id) && m_store.agentIdleSessionIds().contains(agent.id) &&
            !m_store.exitedAgentSessions().contains(agent.id) && !m_store.suspendedAgentSessionIds().contains(agent.id))
            current.append(agent);
    }
    return current;
}

void IdleAgentSweep::stopUnusedAgent(const UnusedAgent &agent)
{
    m_store.suspendIdleAgentSession(agent.id);
    m_unusedAgents.removeIf([&](const UnusedAgent &listed) { return listed.id == agent.id; });
    emit unusedAgentsChanged();
}

void IdleAgentSweep::stopAllUnusedAgents()
{
    for (const UnusedAgent &agent : currentUnusedAgents())
        stopUnusedAgent(agent);
}

} // namespace bramblet
