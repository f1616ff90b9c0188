/*
 * Builds the application's central state and answers questions about it. The constructor makes the
 * stores, passes some of their signals on as its own and then calls construct(), which completes
 * the neighbours, creates the managers and derives the folders from the configuration. Later calls
 * mostly go straight to the store that owns the data, while the service counts walk the stored
 * workspaces and the layout queries use the layout store's index. Changes to the transient state
 * made here go through modifyTransientState(), which also schedules the save.
 */
#include "state/AppState.h"

#include "agents/AgentBudgetStore.h"
#include "config/ApplicationUserDefaults.h"
#include "config/FolderStorageManager.h"
#include "model/Log.h"
#include "state/BrowserPaneStore.h"
#include "state/InterfaceFlagStore.h"
#include "state/LayoutStore.h"
#include "state/MemoryNoticeStore.h"
#include "state/QuickCommandRunStore.h"
#include "state/ResumeStore.h"
#include "state/SelectionStore.h"
#include "state/ServiceRunStore.h"
#include "state/UnusedAgentStore.h"
#include "state/WorkspaceStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QSet>

namespace bramblet {

AppState::AppState(QObject *parent)
    : AppState(Options{}, parent)
{}

// Members are initialised in the order the class declares them, whatever the order of this list.
// The stores receive this object while it is still incomplete: the configuration and process
// managers appear only in construct(), so a store's own constructor cannot use them.
AppState::AppState(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_settingsStore(std::make_unique<SettingsStore>(*this))
    , m_interfaceFlagStore(std::make_unique<InterfaceFlagStore>())
    , m_workspaceStore(std::make_unique<WorkspaceStore>(*this))
    , m_selectionStore(std::make_unique<SelectionStore>(*this))
    , m_resumeStore(std::make_unique<ResumeStore>())
    , m_layoutStore(std::make_unique<LayoutStore>(*this))
    , m_serviceRunStore(std::make_unique<ServiceRunStore>(*this))
    , m_quickCommandRunStore(std::make_unique<QuickCommandRunStore>(*this))
    , m_browserPaneStore(std::make_unique<BrowserPaneStore>(*this))
    , m_unusedAgentStore(std::make_unique<UnusedAgentStore>(*this))
    , m_memoryNoticeStore(std::make_unique<MemoryNoticeStore>(*this))
{
    // The state's own settingsChanged is the store's, sent before any follower of the store hears it.
    connect(m_settingsStore.get(), &SettingsStore::settingsChanged, this, &AppState::settingsChanged);
    connect(m_settingsStore.get(), &SettingsStore::themeChanged, this, &AppState::themeChanged);
    // Likewise the restarting services' and the sessions' run-state signals.
    connect(m_serviceRunStore.get(), &ServiceRunStore::restartingServiceIdsChanged, this,
            &AppState::restartingProjectIdsChanged);
    connect(m_layoutStore.get(), &LayoutStore::runStatesChanged, this, &AppState::runStatesChanged);
    // Whether the resume runs is one of the load flags.
    connect(m_resumeStore.get(), &ResumeStore::resumingChanged, m_workspaceStore.get(),
            &WorkspaceStore::loadFlagsChanged);
    // Runs after the connections above, so a signal that these stores send during construction is
    // already passed on.
    construct();
}

// Resetting the store in the body destroys it while all other members still exist. Left to the
// automatic order, members declared after it would be gone before it.
AppState::~AppState()
{
    // View models reach the process manager and their buffers while they go.
    m_serviceRunStore.reset();
}

// Needs no manager, so it also works before the configuration manager exists. cleanPath() removes
// doubled separators and dot segments: "/a/b/../c/" becomes "/a/c".
QString AppState::defaultConfigFolderPath()
{
    return QDir::cleanPath(expandTilde(Configuration::Settings::makeDefault().configFolderPath));
}

// The order of the steps is a dependency chain: timers and defaults first, then neighbours,
// managers, the session store that is attached to them, and last what reads the configuration
// folder or listens to the managers.
void AppState::construct()
{
    // 1. Plain fields: the theme comes from the definition used last, without the accent.
    m_userDefaults = m_options.userDefaults ? m_options.userDefaults : &applicationUserDefaults();
    m_timers = m_options.timers ? m_options.timers : TimerSource::system();
    m_settingsStore->setTheme(ThemeDefinition::loadLastUsed(*m_userDefaults).makeTheme());

    // 2. Managers, in the fixed order; neighbours without a part of their own yet get stand-ins.
    m_neighbours = m_options.neighbours;
    constructPanelStores();
    // Has to come before the code below, which uses telemetry, metrics, sessions and terminals
    // without a null test.
    m_neighbours.fillDetached();
    bindFloatingPanels();
    // This loop only records names in the step list; it creates no object.
    for (const char *step : {"AgentTerminalManager", "BrowserManager", "FloatingPaneManager", "PanelUIStore",
                             "NavigationStore", "PomodoroStore", "FileDrawerStore", "WorktreeStore", "FileIndex"}) {
        m_constructionSteps.append(QString::fromLatin1(step));
    }
    m_configManager = std::make_unique<ConfigurationManager>(m_options.configuration);
    m_constructionSteps.append(QStringLiteral("ConfigurationManager"));
    m_processManager = std::make_unique<ProcessManager>(m_options.processes);
    // The executors report from their own threads, possibly after this state has gone: the
    // breadcrumb is left on the GUI thread, through the telemetry port they keep alive.
    m_processManager->onBreadcrumb = [telemetry = m_neighbours.telemetry](const QString &message,
                                                                          const QMap<QString, QString> &data) {
        // With the default connection type the call runs at once when already on the application
        // object's thread, and is queued to that thread otherwise. The lambda copies what it needs
        // and does not capture this object.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [telemetry, message, data] {
            telemetry->breadcrumb(CrashBreadcrumbCategory::service, QStringLiteral("warning"), message, data);
        });
    };
    m_constructionSteps.append(QStringLiteral("ProcessManager"));
    for (const char *step : {"ProcessInspector", "UsageMetricsTracker", "PerformanceProfilerManager"}) {
        m_constructionSteps.append(QString::fromLatin1(step));
    }
    // Until the load points them at the active profile, metrics use the default profile's folder.
    m_neighbours.metrics->setConfigFolder(defaultConfigFolderPath());
    m_neighbours.metrics->setProfilerConfigFolder(defaultConfigFolderPath());

    // 3. The session store sees the terminals through their lifecycle interface.
    m_neighbours.sessions->attach(*m_configManager, *m_neighbours.terminals);
    m_constructionSteps.append(QStringLiteral("SessionStore"));
    m_constructionSteps.append(QStringLiteral("AgentSessionTitleMonitor"));

    // 4.-8. Folders below the configuration folder.
    const QString folder = configFolderPath();
    // The callback reads both session lists afresh whenever it is called, so the store needs no
    // copy of them. It may capture this object plainly because the state owns the store.
    m_agentBudgetStore = std::make_unique<AgentBudgetStore>(
        [this] {
            return AgentBudgetStore::sessionContexts(m_neighbours.sessions->agentSessions,
                                                     m_neighbours.sessions->exitedAgentSessions);
        },
        folder);
    connect(this, &AppState::runStatesChanged, m_agentBudgetStore.get(), &AgentBudgetStore::sessionsChanged);
    m_constructionSteps.append(QStringLiteral("AgentBudgetStore"));
    // This path and the token path below are worked out once from the folder known now:
    // "/home/me/cfg" gives "/home/me/cfg/jobs" and "/home/me/cfg/api-token".
    m_jobsFolderPath = folder + QStringLiteral("/jobs");
    m_constructionSteps.append(QStringLiteral("JobRunner"));
    m_apiTokenPath = folder + QStringLiteral("/api-token");
    m_constructionSteps.append(QStringLiteral("JobApprovalStore"));

    // 9. Back references and callbacks; each holds this object weakly.
    QPointer<AppState> self(this);
    // Answers true until the initial load has completed, and false afterwards or once this object
    // is gone.
    m_neighbours.terminals->setSettlingProvider([self] { return self && !self->hasCompletedInitialLoad(); });

    // The pieces run at fixed points of the load; they keep the ledger of this run's process
    // groups from the start, and the last known groups stay current in the transient state.
    if (!m_neighbours.pieces) {
        // m_neighbours shares ownership of the pieces and m_pieces is a plain pointer to the same
        // object, valid only while that share lasts. If the options brought their own pieces, this
        // block is skipped and m_pieces stays null.
        auto pieces = std::make_shared<StatePieces>(*this, m_options.pieces);
        m_pieces = pieces.get();
        m_neighbours.pieces = pieces;
    }
    connect(m_processManager.get(), &ProcessManager::pidStarted, this, [this](QUuid serviceId, qint32 pid) {
        // Inserting replaces an earlier pid of the same service, so one entry per service remains.
        modifyTransientState([&](TransientState &state) { state.lastKnownPids.insert(serviceId, pid); });
    });
    connect(m_processManager.get(), &ProcessManager::pidForgotten, this, [this](QUuid serviceId) {
        // Tested first so that forgetting an unrecorded service does not schedule a save for
        // nothing.
        if (m_configManager->transientState().lastKnownPids.contains(serviceId)) {
            modifyTransientState([&](TransientState &state) { state.lastKnownPids.remove(serviceId); });
        }
    });

    // 10. Subscriptions.
    installSubscriptions();
    m_constructionSteps.append(QStringLiteral("Subscriptions"));
}

// Falls back to the default folder in two cases: before construct() has made the configuration
// manager, and when that manager has no folder storage.
QString AppState::configFolderPath() const
{
    if (FolderStorageManager *folder = m_configManager ? m_configManager->folderStorage() : nullptr) {
        return folder->configFolderPath();
    }
    return defaultConfigFolderPath();
}

// Returns the list by value, so a caller's edits stay in its own copy until they are handed to
// setWorkspaces().
QList<Workspace> AppState::workspaces() const
{
    return m_workspaceStore->workspaces();
}

void AppState::setWorkspaces(QList<Workspace> workspaces)
{
    m_workspaceStore->setWorkspaces(std::move(workspaces));
}

// Gives direct access to the store's list, so edits take effect in place. Overloading picks this
// version on a non-const state; const methods such as hasFailedServices() get the read-only one
// below.
QList<Workspace> &AppState::storedWorkspaces()
{
    return m_workspaceStore->editableWorkspaces();
}

const QList<Workspace> &AppState::storedWorkspaces() const
{
    return m_workspaceStore->workspaces();
}

// The ids are those of services, despite the name. The reference is to the store's own set, so
// copy it before doing anything that may change it.
const QSet<QUuid> &AppState::restartingProjectIds() const
{
    return m_serviceRunStore->restartingServiceIds();
}

bool AppState::isLoading() const
{
    return m_workspaceStore->isLoading();
}

bool AppState::hasStartedInitialLoad() const
{
    return m_workspaceStore->hasStartedInitialLoad();
}

bool AppState::hasCompletedInitialLoad() const
{
    return m_workspaceStore->hasCompletedInitialLoad();
}

bool AppState::isWorkspaceBeingDeleted(const QUuid &id) const
{
    return m_workspaceStore->isWorkspaceBeingDeleted(id);
}

const QList<Layout> &AppState::layouts() const
{
    return m_layoutStore->layouts();
}

void AppState::setLayouts(QList<Layout> layouts)
{
    m_layoutStore->setLayouts(std::move(layouts));
}

bool AppState::isResumingProjects() const
{
    return m_resumeStore->isResumingProjects();
}

bool AppState::isPendingResume(const QUuid &id) const
{
    return m_resumeStore->isPendingResume(id);
}

// Works on a copy: read, change, write back, schedule the save. The callback must not call this
// method again, because the outer copy is written last and would overwrite the inner change.
void AppState::modifyTransientState(const std::function<void(TransientState &)> &change)
{
    TransientState state = m_configManager->transientState();
    change(state);
    m_configManager->setTransientState(std::move(state));
    m_configManager->scheduleTransientSave();
}

// View index and queries.

void AppState::rebuildLayoutIndex()
{
    // The index has to be rebuilt first, since the refresh looks the selected layout up in it.
    m_layoutStore->rebuildIndex();
    refreshSelectedLayoutSessionIds();
}

// The two sets are snapshots of the selected layout's tree. They do not follow later changes by
// themselves, so this has to run again after the selection, the tree or the index changes.
void AppState::refreshSelectedLayoutSessionIds()
{
    const QHash<QUuid, Layout> &index = m_layoutStore->index();
    // With no selection the iterator is set to the end, so the one test below covers both no
    // selection and an id missing from the index.
    const auto layout =
        m_selectionStore->selectedLayoutId() ? index.constFind(*m_selectionStore->selectedLayoutId()) : index.cend();
    if (layout == index.cend()) {
        m_selectedLayoutBrowserSessionIds.clear();
        m_selectedLayoutAgentSessionIds.clear();
        return;
    }
    const QList<QUuid> browsers = layout->root.activeBrowserSessionIds();
    const QList<QUuid> agents = layout->root.agentSessionIds();
    // Turning the lists into sets drops repeated ids and makes membership tests quick.
    m_selectedLayoutBrowserSessionIds = QSet<QUuid>(browsers.begin(), browsers.end());
    m_selectedLayoutAgentSessionIds = QSet<QUuid>(agents.begin(), agents.end());
}

std::optional<Layout> AppState::layoutWithId(const QUuid &id) const
{
    return m_layoutStore->layoutWithId(id);
}

std::optional<Workspace> AppState::selectedWorkspace() const
{
    return m_selectionStore->selectedWorkspace();
}

// Stops at the first service that failed or crashed; with no workspaces or no services the answer
// is false.
bool AppState::hasFailedServices() const
{
    for (const Workspace &workspace : storedWorkspaces()) {
        for (const Service &service : workspace.projects) {
            if (service.state == ProcessState::failed || service.state == ProcessState::crashed) {
                return true;
            }
        }
    }
    return false;
}

// Joins the services in workspace order: workspaces holding 2, 0 and 3 services give a list of 5.
// The records are copies, so changing them leaves the stored ones untouched.
QList<Service> AppState::allServices() const
{
    QList<Service> services;
    for (const Workspace &workspace : storedWorkspaces()) {
        services.append(workspace.projects);
    }
    return services;
}

// Counts only the state running; states of running, crashed and running give 2.
int AppState::runningServiceCount() const
{
    int count = 0;
    for (const Workspace &workspace : storedWorkspaces()) {
        for (const Service &service : workspace.projects) {
            count += service.state == ProcessState::running ? 1 : 0;
        }
    }
    return count;
}

// All values are text, numbers included. The two project counts are counts of services, because a
// workspace keeps its service records in its projects list.
QMap<QString, QString> AppState::performanceSnapshot() const
{
    return {
        {QStringLiteral("workspaceCount"), QString::number(storedWorkspaces().size())},
        {QStringLiteral("layoutCount"), QString::number(m_layoutStore->layouts().size())},
        {QStringLiteral("projectCount"), QString::number(allServices().size())},
        {QStringLiteral("runningProjectCount"), QString::number(runningServiceCount())},
        {QStringLiteral("agentSessionCount"), QString::number(m_neighbours.sessions->agentSessions.size())},
        {QStringLiteral("browserSessionCount"), QString::number(m_neighbours.sessions->browserSessions.size())},
        {QStringLiteral("webKitViewCount"), QString::number(m_neighbours.browsers->liveBrowserCount())},
    };
}

void AppState::track(const QString &event, const QVariantMap &properties)
{
    QMap<QString, QString> texts;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        // Values are flattened to text: true becomes "true" and 3 becomes "3". A value with no
        // text form, such as a map, becomes an empty string, but its key is still sent.
        texts.insert(it.key(), it.value().toString());
    }
    m_neighbours.telemetry->track(event, texts);
}

// Without a hook the notification is dropped silently. The test is needed because calling an empty
// std::function throws.
void AppState::sendNotification(const QString &title, const QString &body, NotificationKind kind,
                                const std::optional<QUuid> &serviceId)
{
    if (m_serviceNotificationHooks.notification) {
        m_serviceNotificationHooks.notification(title, body, kind, serviceId);
    }
}

void AppState::notifyProcessFailure(const QString &serviceName, const QString &workspaceName, const QString &viewNames,
                                    ProcessState state, const QUuid &serviceId,
                                    const std::optional<ProcessTermination> &termination)
{
    // Each hook is tested on its own, so setting one does not require setting the others.
    if (m_serviceNotificationHooks.processFailure) {
        m_serviceNotificationHooks.processFailure(serviceName, workspaceName, viewNames, state, serviceId, termination);
    }
}

void AppState::bufferLogPatternMatch(const LogPattern &pattern, const LogEntry &entry, const QString &serviceName,
                                     const QUuid &serviceId)
{
    // With no hook set the match is not kept for later, so matches found before the hook is
    // installed are lost.
    if (m_serviceNotificationHooks.logPatternMatch) {
        m_serviceNotificationHooks.logPatternMatch(pattern, entry, serviceName, serviceId);
    }
}

} // namespace bramblet
