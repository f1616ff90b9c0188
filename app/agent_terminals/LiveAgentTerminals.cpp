#include "agent_terminals/LiveAgentTerminals.h"

#include "agent_terminals/IdleAgentProbe.h"
#include "state/AppState.h"
#include "state/LiveSessionStore.h"
#include "state/UnusedAgentStore.h"

#include <QPointer>

namespace bramblet {

LiveAgentTerminals::LiveAgentTerminals()
    : LiveAgentTerminals(Options{})
{}

LiveAgentTerminals::LiveAgentTerminals(Options options)
    : m_options(std::move(options))
    , m_port(std::make_shared<AgentTerminalPortAdapter>())
{}

LiveAgentTerminals::~LiveAgentTerminals()
{
    // The port outlives us in the state's neighbours; it falls back to its quiet defaults.
    m_port->setManager(nullptr);
    m_manager.reset();
}

bool LiveAgentTerminals::connect(AppState &state)
{
    if (m_manager) {
        return true;
    }
    auto *live = dynamic_cast<LiveSessionStore *>(state.neighbours().sessions.get());
    if (live == nullptr || live->store() == nullptr) {
        return false;
    }

    QPointer<AppState> self(&state);
    AgentTerminalManager::Options options;
    options.store = live->store();
    options.registry = m_options.registry;
    AgentTerminalManager::Host &host = options.host;
    host.globalLaunchSettings = [self] { return self ? self->settings().agentLaunchDefaults : AgentLaunchSettings{}; };
    host.serviceLaunchOverrides = [self](const AgentSession &session) -> std::optional<AgentLaunchSettings> {
        if (!self || !session.projectId) {
            return std::nullopt;
        }
        const std::optional<Service> service = self->serviceWithId(*session.projectId);
        return service ? std::optional(service->agentLaunchOverrides) : std::nullopt;
    };
    host.apiEnvironment = m_options.apiEnvironment;
    host.agentProcessExited = [self](const QUuid &id, const ProcessTermination &termination,
                                     const std::optional<AgentLaunchDiagnostic> &diagnostic) {
        if (self) {
            self->agentProcessExited(id, termination, diagnostic);
        }
    };
    host.terminalBecameFocused = [self, after = m_options.terminalBecameFocused](const QUuid &id) {
        if (self) {
            self->agentTerminalFocused(id);
        }
        if (after) {
            after(id);
        }
    };
    host.agentStartedRunning = [self](int running) {
        if (self && self->neighbours().metrics) {
            self->neighbours().metrics->recordPeakRunningAgents(running, QDateTime::currentDateTime());
        }
    };
    host.launcherPath = m_options.launcherPath;
    host.claudeProjectsFolder = m_options.claudeProjectsFolder;

    m_manager = std::make_unique<AgentTerminalManager>(std::move(options));
    m_port->setManager(m_manager.get());
    return true;
}

bool LiveAgentTerminals::startIdleAgentSweep(AppState &state, const QString &claudeProjectsFolder)
{
    IdleAgentProbe::Options probe;
    probe.claudeProjectsFolder = claudeProjectsFolder;
    return state.unusedAgentStore().startIdleAgentSweep(IdleAgentProbe(probe));
}

} // namespace bramblet
