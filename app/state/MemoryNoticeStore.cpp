// The memory log over the live state: the running agents (their terminals' processes), the running
// services and, once the browsers report them, their tabs' processes go into each sample; the
// growth notices come back for the banners (memoryGrowth, memoryGrowthNotice) and the system
// notification (memoryGrowthNotified, posted by the shell).

#include "state/MemoryNoticeStore.h"

#include "agents/AgentTypeInfo.h"
#include "agents/MemorySampler.h"
#include "state/AppState.h"
#include "state/LiveSessionStore.h"
#include "state/ServiceRunStore.h"

#include <limits>

namespace bramblet {

// Collects the processes for each sample from the live state at the moment it is asked, so it
// caches nothing. It holds plain references, so the state and the notice store must outlive it.
class MemorySampleStateHost : public MemorySampleHost {
public:
    MemorySampleStateHost(AppState &state, MemoryNoticeStore &notices)
        : m_state(state)
        , m_notices(notices)
    {}

    QList<MemoryLog::AgentInput> sampledAgents() const override
    {
        const SessionStorePort &sessions = *m_state.neighbours().sessions;
        const auto *live = dynamic_cast<const LiveSessionStore *>(&sessions);
        // The session port may be another implementation, or a live one whose store is not
        // attached yet; both fall back to the shared registry so that agent names still resolve.
        const HarnessRegistry &registry = live && live->store() ? live->store()->registry() : HarnessRegistry::shared();
        QList<MemoryLog::AgentInput> agents;
        for (const AgentSession &session : sessions.agentSessions) {
            // Exited agents can stay in the session list, so they are left out here before their
            // terminal is asked for a process.
            if (sessions.exitedAgentSessions.contains(session.id)) {
                continue;
            }
            const std::optional<qint64> pid = m_state.neighbours().terminals->processId(session.id);
            // The terminal reports 64 bits but the log takes 32. A missing, zero, negative or
            // larger id is dropped before the narrowing below could turn it into another process's
            // number.
            if (!pid || *pid <= 0 || *pid > std::numeric_limits<qint32>::max()) {
                continue;
            }
            const QString type = AgentTypeInfo::displayName(session.agentType, registry);
            agents.append({session.id, session.resolvedTitle().value_or(type), type, qint32(*pid),
                           AgentTypeInfo::harness(session.agentType, registry).binary});
        }
        return agents;
    }

    QList<MemoryLog::ServiceInput> sampledServices() const override
    {
        QList<MemoryLog::ServiceInput> services;
        for (const auto &[id, model] : m_state.serviceRunStore().viewModels()) {
            const Service &service = model->project();
            if (service.pid && *service.pid > 0) {
                services.append({id, service.name, *service.pid});
            }
        }
        return services;
    }

    // Each tab's render process, named by the tab's title or, without one, its address; tabs the
    // session store no longer knows are left out.
    QList<MemoryLog::TabInput> sampledTabs() const override
    {
        const SessionStorePort &sessions = *m_state.neighbours().sessions;
        QList<MemoryLog::TabInput> tabs;
        for (const auto &[id, pid] : m_state.neighbours().browsers->webContentProcessIds()) {
            const auto session = sessions.browserSessions.constFind(id);
            if (session == sessions.browserSessions.constEnd()) {
                continue;
            }
            tabs.append({id, session->title.isEmpty() ? session->url : session->title, pid});
        }
        return tabs;
    }

    void notifyMemoryGrowth(const MemoryGrowth &notice) override { emit m_notices.memoryGrowthNotified(notice); }

private:
    AppState &m_state;
    MemoryNoticeStore &m_notices;
};

MemoryNoticeStore::MemoryNoticeStore(AppState &state, QObject *parent)
    : QObject(parent)
    , m_state(state)
{}

// Members are destroyed in reverse order of declaration, so the sampler goes before the host it
// was built on; keep that order in the header.
MemoryNoticeStore::~MemoryNoticeStore() = default;

void MemoryNoticeStore::startMemoryLog(MemoryLogOptions options)
{
    // On a restart the old sampler must go first: it was built on a reference to the host that the
    // next line replaces.
    m_memorySampler.reset();
    m_memorySampleHost = std::make_unique<MemorySampleStateHost>(m_state, *this);
    MemoryLog &log = options.log ? *options.log : MemoryLog::shared();
    m_memorySampler = std::make_unique<MemorySampler>(log, *m_memorySampleHost,
                                                      options.timers ? options.timers : m_state.timers(), options.now);
    MemorySampler *sampler = m_memorySampler.get();
    connect(sampler, &MemorySampler::memoryGrowthChanged, this, &MemoryNoticeStore::memoryGrowthChanged);
    // A moved configuration folder takes the log along.
    connect(&m_state.settingsStore(), &SettingsStore::settingsChanged, sampler,
            [this, sampler] { sampler->setConfigFolder(m_state.configFolderPath()); });
    sampler->setPressureSource(options.pressure ? options.pressure() : std::make_unique<MemoryPressureSource>());
    // Starting comes last, so the signal forwarding and the pressure source are in place before
    // sampling begins.
    sampler->start(m_state.configFolderPath());
}

QList<MemoryGrowth> MemoryNoticeStore::memoryGrowth() const
{
    return m_memorySampler ? m_memorySampler->memoryGrowth() : QList<MemoryGrowth>();
}

std::optional<MemoryGrowth> MemoryNoticeStore::memoryGrowthNotice(const MemoryGrowth::Subject &subject) const
{
    return m_memorySampler ? m_memorySampler->memoryGrowthNotice(subject) : std::nullopt;
}

void MemoryNoticeStore::dismissMemoryGrowth(const MemoryGrowth &notice)
{
    if (m_memorySampler) {
        m_memorySampler->dismissMemoryGrowth(notice);
    }
}

// The restart goes ahead even when no memory log was started; then there are just no notices to
// remove.
void MemoryNoticeStore::restartForMemoryGrowth(const QUuid &sessionId)
{
    if (m_memorySampler) {
        m_memorySampler->removeAgentNotices(sessionId);
    }
    m_state.restartAgentSession(sessionId);
}

bool MemoryNoticeStore::relaunchApplication()
{
    // A relauncher still running is reused, so asking twice never leaves two of them waiting. One
    // that is no longer running is replaced below.
    if (m_relauncher && m_relauncher->isRunning()) {
        // Already waiting for the quit: ask again.
        emit quitForRelaunchRequested();
        return true;
    }
    m_relauncher = std::make_unique<ApplicationRelauncher>(m_relauncherOptions);
    if (!m_relauncher->start()) {
        // Dropped at once, so pendingRelaunch() does not report a relaunch that never began, and
        // no quit is requested.
        m_relauncher.reset();
        return false;
    }
    emit quitForRelaunchRequested();
    return true;
}

// Does nothing when no relaunch is pending, so it can follow any refused quit. Afterwards
// relaunchApplication() starts afresh with a new relauncher.
void MemoryNoticeStore::relaunchRefused()
{
    if (m_relauncher) {
        m_relauncher->abandon();
        m_relauncher.reset();
    }
}

} // namespace bramblet
