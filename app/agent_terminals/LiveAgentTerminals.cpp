/*
 * Joins the agent terminal manager to the application state. Construction makes just the port, and
 * connect later builds the manager over the live session store, gives it callbacks into the state
 * and points the port at it. The callbacks hold a guard on the state and test it before they use
 * it. The destructor takes these links apart again, including the saver placed in the shared
 * quick-action store.
 */
#include "agent_terminals/LiveAgentTerminals.h"

#include "agent_terminals/IdleAgentProbe.h"
#include "agents/AgentQuickActionStore.h"
#include "config/ConfigurationManager.h"
#include "state/AgentOperations.h"
#include "state/LiveSessionStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/UnusedAgentStore.h"
#include "state/WorkspaceStore.h"

#include <QDateTime>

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
    // The port has let go of the manager by now, so a call through it cannot reach a manager that
    // is being destroyed.
    m_manager.reset();
    // The saver sits in a shared store, so an instance that did not install one must leave it
    // alone.
    if (m_savesQuickActions) {
        AgentQuickActionStore::shared().setSaver({});
    }
}

bool LiveAgentTerminals::connect(AppState &state)
{
    // A second call keeps the first manager and reports success, whatever state it is given.
    if (m_manager) {
        return true;
    }
    // The cast gives null for an empty pointer and for another kind of session store. Both checks
    // come before anything is built, so a false return leaves this object as it was.
    auto *live = dynamic_cast<LiveSessionStore *>(neighboursOf(state).sessions.get());
    if (live == nullptr || live->store() == nullptr) {
        return false;
    }

    const StateGuard self(&state);
    AgentTerminalManager::Options options;
    options.store = live->store();
    options.registry = m_options.registry;
    AgentTerminalManager::Host &host = options.host;
    host.globalLaunchSettings = [self] {
        return self ? settingsStoreOf(*self).settings().agentLaunchDefaults : AgentLaunchSettings{};
    };
    // A missing state, a session without a project and an unknown project id all give no
    // overrides.
    host.serviceLaunchOverrides = [self](const AgentSession &session) -> std::optional<AgentLaunchSettings> {
        if (!self || !session.projectId) {
            return std::nullopt;
        }
        const std::optional<Service> service = workspaceStoreOf(*self).serviceWithId(*session.projectId);
        return service ? std::optional(service->agentLaunchOverrides) : std::nullopt;
    };
    host.apiEnvironment = m_options.apiEnvironment;
    host.agentProcessExited = [self](const QUuid &id, const ProcessTermination &termination,
                                     const std::optional<AgentLaunchDiagnostic> &diagnostic) {
        if (self) {
            agentops::agentProcessExited(*self, id, termination, diagnostic);
        }
    };
    // The second hook is copied at connect time and runs even when the state is gone.
    host.terminalBecameFocused = [self, after = m_options.terminalBecameFocused](const QUuid &id) {
        if (self) {
            agentops::agentTerminalFocused(*self, id);
        }
        if (after) {
            after(id);
        }
    };
    host.agentStartedRunning = [self](int running) {
        if (self && neighboursOf(*self).metrics) {
            neighboursOf(*self).metrics->recordPeakRunningAgents(running, QDateTime::currentDateTime());
        }
    };
    host.openFile = [self](const QString &path) {
        if (!self) {
            return;
        }
        const StateNeighbours &neighbours = neighboursOf(*self);
        if (neighbours.drawer) {
            neighbours.drawer->openFile(path);
        }
        // The guide task counts as done even when there is no drawer to show the file.
        settingsStoreOf(*self).completeGuideTask(GuideTask::openFile);
        if (neighbours.telemetry) {
            neighbours.telemetry->trackFeatureUse(QStringLiteral("fileDrawer"), QStringLiteral("ui"));
        }
    };
    host.launcherPath = m_options.launcherPath;
    host.claudeProjectsFolder = m_options.claudeProjectsFolder;

    m_manager = std::make_unique<AgentTerminalManager>(std::move(options));
    // The port gets a plain pointer and no ownership, which is why the destructor has to clear it.
    m_port->setManager(m_manager.get());

    // The quick actions a user adds or removes in a pane are settings: published at once and
    // written to the settings document (which commits them when the profile syncs).
    std::weak_ptr<AgentTerminalPortAdapter> port = m_port;
    // The weak pointer keeps the shared store's saver from extending the port's life.
    AgentQuickActionStore::shared().setSaver([self, port](const AgentQuickActionStore::ActionMap &actions) {
        if (!self) {
            return;
        }
        // What the settings hand the store next is compared with what it holds now.
        if (const auto held = port.lock()) {
            held->userQuickActions = actions;
        }
        SettingsStore &settings = settingsStoreOf(*self);
        // Starting from a copy of the current settings keeps the other fields unchanged when the
        // whole set is published.
        Configuration::Settings next = settings.settings();
        next.agentQuickActions = actions;
        settings.setSettings(next);
        configManagerOf(*self).saveAgentQuickActions(actions);
    });
    m_savesQuickActions = true;
    return true;
}

bool LiveAgentTerminals::startIdleAgentSweep(AppState &state, const QString &claudeProjectsFolder)
{
    IdleAgentProbe::Options probe;
    probe.claudeProjectsFolder = claudeProjectsFolder;
    return unusedAgentStoreOf(state).startIdleAgentSweep(IdleAgentProbe(probe));
}

} // namespace bramblet
