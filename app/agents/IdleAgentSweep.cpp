/*
 * Keeps a timer chain going that rebuilds the list of unused agents and then suspends those past
 * the configured age. Control passes from a tick to the sweep, through the refresh guard, to the
 * rebuild, which hands its candidates to a worker and filters them again once the answers are
 * back. The steps share the cached list, the refresh flag with its future, and the tick
 * generation. The object may be deleted while a coroutine waits, so members are touched after a
 * co_await only once a QPointer has shown that it still exists.
 */
#include "agents/IdleAgentSweep.h"

#include "agents/AgentTypeInfo.h"

#include <QPointer>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace bramblet {

IdleAgentHost::~IdleAgentHost() = default;

// The unit is chosen before rounding: 1572864 KB is 1536 MB and gives "1.5G", while 1048500 KB is
// just under 1024 MB and gives "1024M".
QString formatMemoryKB(qint64 kilobytes)
{
    const double megabytes = double(kilobytes) / 1024.0;
    if (megabytes < 1024.0)
        return QString::asprintf("%.0fM", megabytes);
    return QString::asprintf("%.1fG", megabytes / 1024.0);
}

// The store and the host are held by reference and must outlive the sweep. Null timers select the
// system source, and an empty clock makes now() read the current UTC time.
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
    // A tick still waiting in its sweep carries the old number, so when it resumes it finds a
    // mismatch and schedules nothing.
    ++m_tickGeneration;
    scheduleTick();
}

void IdleAgentSweep::scheduleTick()
{
    m_tick = m_timers->start(kInterval, Qt::VeryCoarseTimer, [this, generation = m_tickGeneration] {
        m_tick.reset();
        // A QCoro task starts at once and runs on when its Task object is dropped, so the callback
        // returns without waiting for the sweep.
        tick(generation);
    });
}

QCoro::Task<> IdleAgentSweep::tick(quint64 generation)
{
    QPointer<IdleAgentSweep> self(this);
    co_await sweep();
    if (self && m_tickGeneration == generation) {
        scheduleTick();
    }
}

QCoro::Task<> IdleAgentSweep::sweep()
{
    QPointer<IdleAgentSweep> self(this);
    co_await refreshUnusedAgents();
    if (!self) {
        co_return;
    }
    const UnusedAgentStopSettings settings = m_host.unusedAgentStop();
    if (!settings.enabled)
        co_return;
    const QDateTime at = now();
    // Iterates over a copy, because stopUnusedAgent removes entries from m_unusedAgents inside the
    // loop.
    const QList<UnusedAgent> listed = m_unusedAgents;
    for (const UnusedAgent &agent : listed) {
        // With afterHours at 2 the limit is 7200 seconds, and an agent last used exactly that long
        // ago is stopped.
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
        // The resume id is dereferenced below, so a session without one has to drop out here.
        if (!session || session->agentType.id() != QLatin1String("claude") || !session->sessionId)
            continue;
        const auto since = m_store.agentIdleSince().constFind(id);
        // An idle session with no recorded start is left out, as is one at 3599 seconds; 3600
        // qualifies.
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

QCoro::Task<> IdleAgentSweep::refreshUnusedAgents()
{
    if (m_refreshing) {
        // The future is copied into this frame, so the wait does not depend on the member if the
        // sweep is deleted meanwhile.
        QFuture<void> running = m_refreshDone;
        co_await running;
        co_return;
    }
    // Dropped with this frame, the promise finishes the future even when the sweep went away.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    m_refreshDone = done->future();
    m_refreshing = true;
    QPointer<IdleAgentSweep> self(this);
    co_await rebuild();
    if (self) {
        // Cleared before the promise finishes, so that a caller woken by it sees no refresh
        // running and can begin a new one.
        m_refreshing = false;
    }
    done->finish();
}

QCoro::Task<> IdleAgentSweep::rebuild()
{
    QPointer<IdleAgentSweep> self(this);
    const QList<IdleAgentHost::Candidate> candidates = idleAgentCandidates(now());
    // With no candidates or an empty prober the block below is skipped, and the old list is
    // replaced by an empty one.
    const IdleAgentHost::Prober prober = candidates.isEmpty() ? nullptr : m_host.prober();
    QList<UnusedAgent> built;
    if (prober) {
        // The process table and up to 512 KiB of each transcript: never on the GUI thread.
        QFuture<QList<std::optional<IdleAgentHost::Probe>>> reading = QtConcurrent::run([prober, candidates] {
            // One answer per candidate, in the same order, since the loop after the wait pairs the
            // two lists by index.
            QList<std::optional<IdleAgentHost::Probe>> answers;
            answers.reserve(candidates.size());
            for (const IdleAgentHost::Candidate &candidate : candidates)
                answers.append(prober(candidate));
            return answers;
        });
        const QList<std::optional<IdleAgentHost::Probe>> answers = co_await reading;
        if (!self) {
            co_return;
        }
        const bool unreadable = std::any_of(answers.cbegin(), answers.cend(),
                                            [](const auto &answer) { return answer && answer->tableUnreadable; });
        if (unreadable) {
            // Leaving before the assignment also means that no change signal is sent.
            co_return;
        }
        // Whatever changed while the reads ran (closed, shown, busy, suspended, restarted under a
        // new process) drops out: only an agent that is still the same candidate is listed.
        QHash<QUuid, IdleAgentHost::Candidate> still;
        for (const IdleAgentHost::Candidate &candidate : idleAgentCandidates(now()))
            still.insert(candidate.id, candidate);
        const QDateTime at = now();
        for (qsizetype i = 0; i < candidates.size() && i < answers.size(); ++i) {
            const IdleAgentHost::Candidate &candidate = candidates.at(i);
            const std::optional<IdleAgentHost::Probe> &probe = answers.at(i);
            const auto current = still.constFind(candidate.id);
            // Idleness has to hold by the probe as well: a session idle for two hours in the
            // store, but with activity 600 seconds ago in its transcript, is skipped.
            if (!probe || probe->lastActivity.secsTo(at) < kIdleSeconds || current == still.cend() ||
                current->pid != candidate.pid || current->resumeId != candidate.resumeId)
                continue;
            // Title and project come from the second gathering, so a rename during the read is
            // picked up.
            built.append({candidate.id, current->title, current->projectName, probe->lastActivity, probe->memoryKB});
        }
        std::stable_sort(built.begin(), built.end(),
                         [](const UnusedAgent &a, const UnusedAgent &b) { return a.memoryKB > b.memoryKB; });
    }
    m_unusedAgents = built;
    emit unusedAgentsChanged();
}

// Checks the cached entries against the host and store as they are at the call, because the list
// may be minutes old. Process ids and ages are not checked again.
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

// Drops the entry at once instead of waiting for the next refresh. The signal is sent even when
// the id was not listed.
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
