#pragma once

// The one object at the centre of the running application. It holds the working copies of the
// model (workspaces, views and their index, the settings, the active theme), and it owns the
// long-lived managers and stores. Windows, the HTTP API and the agent tools all go through it.
//
// Its work is spread over files by concern: AppState.cpp (construction, index, queries),
// AppStateSubscriptions.cpp (what follows its own changes), AppStateSelection.cpp (the selection's
// observers and the theme), AppStateSettings.cpp (the settings' operations, kept here as forwarding to the stores),
// AppStateWorkspaces.cpp (deleting workspaces, the first workspace), AppStateLinks.cpp (links); the load, the
// reconciliation of panes and sessions, and the resume are small classes of their own. Concerns with state and signals
// of their own are owned stores (SelectionStore, InterfaceFlagStore, ServiceRunStore, MemoryNoticeStore,
// UnusedAgentStore, QuickCommandRunStore, BrowserPaneStore, ResumeStore, LayoutStore, WorkspaceStore, SettingsStore),
// forward-declared here but for SettingsStore, whose settings() this header forwards to, and SelectionStore, which
// holds the Focus workspace's id: include the store's header where you use it. What a state is built with is
// AppStateOptions.
//
// Neighbours that are not part of this area are reached through StateNeighbours. GUI thread only.

#include "config/ConfigurationManager.h"
#include "config/TimerSource.h"
#include "model/CollapseTarget.h"
#include "model/Configuration.h"
#include "model/GuideTask.h"
#include "model/LinkOpenPreference.h"
#include "model/PomodoroPhase.h"
#include "model/ProjectAction.h"
#include "model/ThemeColors.h"
#include "processes/LogBuffer.h"
#include "processes/ProcessManager.h"
#include "processes/ServiceHost.h"
#include "processes/ServiceViewModel.h"
#include "state/AppStateOptions.h"
#include "state/AsyncGate.h"
#include "state/ClosedLayout.h"
#include "state/FloatingPaneManager.h"
#include "state/PanelUIStore.h"
#include "state/RunFromOptions.h"
#include "state/SelectionStore.h"
#include "state/ServiceNotificationHooks.h"
#include "state/ServiceStartOrigin.h"
#include "state/SettingsStore.h"
#include "state/StateNeighbours.h"
#include "state/StatePieces.h"
#include "state/StateRecords.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSettings>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace bramblet {

class BrowserPaneStore;
class InterfaceFlagStore;
class LayoutStore;
class MemoryNoticeStore;
class QuickCommandRunStore;
class ServiceRunStore;
class StartupLoad;
class UnusedAgentStore;
class AgentBudgetStore;
class WorkspaceStore;
class LayoutReconciliation;
class ResumeScheduler;
class ResumeStore;
struct ResumeGroup;

class AppState : public QObject, public ServiceHost {
    Q_OBJECT

public:
    // The Focus pseudo-workspace: the views collected from all workspaces (SelectionStore.h).
    static constexpr QUuid focusWorkspaceId = SelectionStore::focusWorkspaceId;

    using Options = AppStateOptions;

    // A workspace switch's view and service to restore (SelectionStore.h).
    using WorkspaceSelection = bramblet::WorkspaceSelection;

    // Services offered for resume, grouped by workspace (ResumeStore.h).
    using ResumeGroup = bramblet::ResumeGroup;

    explicit AppState(QObject *parent = nullptr);
    explicit AppState(Options options, QObject *parent = nullptr);
    ~AppState() override;

    // The managers as construction built them, in order: a record for diagnostics and tests.
    const QStringList &constructionSteps() const { return m_constructionSteps; }

    // Owned managers and neighbours.
    ConfigurationManager &configManager() { return *m_configManager; }
    ProcessManager &processManager() { return *m_processManager; }
    const StateNeighbours &neighbours() const { return m_neighbours; }
    // The state core's own start-up pieces; null when the options named others.
    StatePieces *pieces() const { return m_pieces; }
    QSettings &userDefaults() { return *m_userDefaults; }
    // Paces the saves, the refreshes and the owned stores' timers.
    const std::shared_ptr<TimerSource> &timers() const { return m_timers; }
    QString configFolderPath() const;
    QString apiTokenPath() const { return m_apiTokenPath; }
    QString jobsFolderPath() const { return m_jobsFolderPath; }
    static QString defaultConfigFolderPath();

    // The workspaces, the load flags and the service edits (WorkspaceStore); these forward to it.
    WorkspaceStore &workspaceStore() const { return *m_workspaceStore; }
    QList<Workspace> workspaces() const override;
    void setWorkspaces(QList<Workspace> workspaces);
    // The views, their index and the panes' short-lived state (LayoutStore); these forward to it.
    LayoutStore &layoutStore() const { return *m_layoutStore; }
    const QList<Layout> &layouts() const;
    void setLayouts(QList<Layout> layouts);
    // The settings and their one door for changes (SettingsStore); these forward to it.
    SettingsStore &settingsStore() const { return *m_settingsStore; }
    const Configuration::Settings &settings() const { return m_settingsStore->settings(); }
    const ThemeColors &theme() const { return m_settingsStore->theme(); }

    // The selected workspace, view and service; each setter runs the state's observer with the old value.
    SelectionStore &selectionStore() const { return *m_selectionStore; }

    // Flags of the start-up.
    bool isLoading() const;
    bool hasStartedInitialLoad() const;
    bool hasCompletedInitialLoad() const;
    // The services being restarted (ServiceRunStore).
    const QSet<QUuid> &restartingProjectIds() const;

    // The resume of the services that ran at the last quit, and the views closed in this run.
    ResumeStore &resumeStore() const { return *m_resumeStore; }
    bool isResumingProjects() const override;
    bool isPendingResume(const QUuid &id) const override;

    // Interface state several windows share: the sidebar, the expansion, the guide's target, ...
    InterfaceFlagStore &interfaceFlagStore() const { return *m_interfaceFlagStore; }

    // View index and queries.
    void rebuildLayoutIndex();
    void refreshSelectedLayoutSessionIds();
    std::optional<Layout> layoutWithId(const QUuid &id) const;
    const QSet<QUuid> &selectedLayoutBrowserSessionIds() const { return m_selectedLayoutBrowserSessionIds; }
    const QSet<QUuid> &selectedLayoutAgentSessionIds() const { return m_selectedLayoutAgentSessionIds; }
    std::optional<Workspace> selectedWorkspace() const;
    bool hasFailedServices() const;
    QList<Service> allServices() const;
    int runningServiceCount() const;
    QMap<QString, QString> performanceSnapshot() const;

    // Service view models and log buffers, one per service, and the starts, stops, group starts and
    // view restarts (ServiceRunStore); the single-service operations forward to it.
    ServiceRunStore &serviceRunStore() const { return *m_serviceRunStore; }
    ServiceViewModel *viewModel(const QUuid &serviceId) const;
    LogBuffer *logBuffer(const QUuid &serviceId) const;
    ServiceViewModel *makeServiceViewModel(const Service &service);
    bool isWorkspaceBeingDeleted(const QUuid &id) const;
    using ServiceStartOrigin = bramblet::ServiceStartOrigin;
    // False when the service has no view model or did not end up running.
    QCoro::Task<bool> startService(QUuid serviceId, QList<QUuid> chain = {},
                                   ServiceStartOrigin origin = ServiceStartOrigin::user);
    QCoro::Task<> stopService(QUuid serviceId);
    QCoro::Task<> restartService(QUuid serviceId);
    std::optional<Service> serviceWithId(const QUuid &id) const;

    // Theme of the selection.
    void applyTheme(std::optional<ThemeSource> source = std::nullopt);

    // Start-up load, completion and resume.
    QCoro::Task<> loadInitialState();
    void didCompleteInitialLoad(bool isInitialLoad);
    // Where the job runner's events go once the load has completed (the shell sets them).
    void setJobNotificationHooks(JobNotificationHooks hooks) { m_jobNotificationHooks = std::move(hooks); }
    // Where the services' notifications go (the shell sets them, and clears them before it goes).
    void setServiceNotificationHooks(ServiceNotificationHooks hooks) { m_serviceNotificationHooks = std::move(hooks); }
    // The runner switched off an action's automatic running: the notice, when notifications are wanted.
    void notifyRunAutomaticallyTurnedOff(const Job &job, const JobAction &action, JobRunAutomaticallyTurnOff reason,
                                         const std::optional<QUuid> &runId) const;
    QList<ResumeGroup> servicesToResume() const;
    QCoro::Task<> resumeServices(QList<ResumeGroup> groups);
    QCoro::Task<> resumePreviousSession();
    void skipResume(bool rememberChoice);
    void clearRememberedRunningState();

    // Settings; updateSettings forwards to the store.
    void updateSettings(Configuration::Settings settings, const QString &featureSource = QStringLiteral("ui"));
    void saveCustomTheme(const ThemeDefinition &theme);
    void deleteCustomTheme(const QString &themeId);
    void setPomodoroVisualStyle(PomodoroVisualStyle style);
    void setSystemMetricsDisplayMode(Configuration::SystemMetricsDisplayMode mode);
    void enableLiveAgentMetrics(const QList<QUuid> &sessionIds);
    // Fails every time with AgentMetricsError and changes nothing.
    QCoro::Task<> connectLiveAgentMetrics();
    void recordMailingListSubscription(const QString &email);
    void dismissMailingListBanner();
    bool shouldShowMailingListBanner() const;
    void clearAllLogsInView();
    void clearServiceLogs(const QUuid &serviceId);
    bool clearActivePaneLogs(std::optional<QUuid> activeProjectId, std::optional<QUuid> activeAgentSessionId);
    void handlePomodoroStateChange(const PomodoroSettings::PersistedState &state);
    void handlePomodoroPhaseCompleted(PomodoroPhase phase, int minutes, bool skipped);
    void completeGuideTask(GuideTask task);

    // Workspaces.
    void addWorkspace(Workspace workspace);
    void touchWorkspace(const Workspace &workspace);
    void expandWorkspace(const QUuid &id);
    void selectWorkspace(const QUuid &id);
    QCoro::Task<> deleteWorkspace(Workspace workspace);
    void reorderWorkspaces(const QList<int> &sourceIndices, int destination);
    std::optional<QUuid> workspaceContainingService(const QUuid &serviceId) const;
    void createStartViewIfNeeded();

    // Views (the part of the view operations the state core needs itself).
    void removeLayout(const Layout &layout);
    QList<Layout> layoutsInWorkspace(const QUuid &workspaceId) const;
    WorkspaceSelection selectionForWorkspace(const QUuid &workspaceId) const;
    void restoreSelectionForWorkspace(const QUuid &workspaceId);
    void persistSelection();

    // Links and small helpers.
    void addServiceLink(const ProjectLink &link, const Service &service);
    void updateServiceLink(const ProjectLink &link, const Service &service);
    void removeServiceLink(const QUuid &linkId, const Service &service);
    LinkOpenOutcome openProjectLink(const ProjectLink &link, const QUuid &serviceId,
                                    std::optional<LinkOpenPreference> preference,
                                    std::optional<LinkOpenPreference> askChoice, std::optional<QString> source);
    // The workspace's own links (under "No Project"); each edit applies to the stored workspace, so
    // other changes made meanwhile survive. An unknown workspace or link changes nothing.
    void addWorkspaceLink(const ProjectLink &link, const QUuid &workspaceId);
    void updateWorkspaceLink(const ProjectLink &link, const QUuid &workspaceId);
    void removeWorkspaceLink(const QUuid &linkId, const QUuid &workspaceId);
    // Moves the link with `linkId` to the place of `targetId` (after it when moving rightwards);
    // false when either is not among the workspace's links.
    bool moveWorkspaceLink(const QUuid &linkId, const QUuid &targetId, const QUuid &workspaceId);
    // A workspace link belongs to no service: it opens like a service's link with no service.
    LinkOpenOutcome openWorkspaceLink(const ProjectLink &link, const QUuid &workspaceId,
                                      std::optional<LinkOpenPreference> preference, std::optional<QString> source);
    void setActiveAgentSessionId(std::optional<QUuid> id);
    std::optional<QUuid> activeAgentSessionId() const;

    // ServiceHost.
    QString shellPath() const override;
    bool showNotificationsOnCrash() const override { return settings().showNotificationsOnCrash; }
    QString effectiveWorkingDirectory(const Service &service) const override;
    // A copy of the settings' list, so a view model never points into settings that change.
    QList<LogPattern> globalLogPatterns() const override { return settings().notifications.logPatterns; }
    QStringList layoutNames(const QUuid &serviceId) const override;
    void setProjectRunningState(const QUuid &serviceId, bool running) override;
    void setRestarting(const QUuid &serviceId, bool restarting) override;
    void track(const QString &event, const QVariantMap &properties = {}) override;
    void quickCommandTerminalFocused() override;
    void sendNotification(const QString &title, const QString &body, NotificationKind kind,
                          const std::optional<QUuid> &serviceId) override;
    void notifyProcessFailure(const QString &serviceName, const QString &workspaceName, const QString &viewNames,
                              ProcessState state, const QUuid &serviceId,
                              const std::optional<ProcessTermination> &termination) override;
    void bufferLogPatternMatch(const LogPattern &pattern, const LogEntry &entry, const QString &serviceName,
                               const QUuid &serviceId) override;
    void captureError(CrashFailureOperation operation, std::exception_ptr error) override;
    void captureFailure(CrashFailureOperation operation, const QString &error,
                        const QMap<QString, QString> &context) override;
    void breadcrumb(const QString &level, const QString &message) override;
    // When a browser session belongs to the service: its browsers' retries are reset, 50 ms pass,
    // true. Otherwise false at once.
    QCoro::Task<bool> resetServiceBrowserRetries(QUuid serviceId) override;
    // With `prepared`: the service's browsers go back into their panes and run their deferred reloads.
    void reattachServiceBrowsers(const QUuid &serviceId, bool prepared) override;
    void noteResumedAppStarted(const Service &service, const QString &line) override;

Q_SIGNALS:
    // Sent by the settings store.
    void settingsChanged();
    void themeChanged();
    // Sent by the service run store.
    void restartingProjectIdsChanged();
    // Agents exited or started, browser tabs slept or woke (sent by the view store through
    // sessionRunStatesChanged).
    void runStatesChanged();

private:
    friend class StartupLoad;
    friend class LayoutReconciliation;
    friend class ResumeScheduler;
    friend class StatePieces;
    friend class SelectionStore;
    friend class SettingsStore;
    friend class ServiceRunStore;
    friend class WorkspaceStore;

    void construct();
    void installSubscriptions();
    void setSettings(Configuration::Settings settings);
    // The store's list, for the state's own edits and reads.
    QList<Workspace> &storedWorkspaces();
    const QList<Workspace> &storedWorkspaces() const;
    void postLayoutActivationRefresh();
    void trackWorkspaceFolders();

    void selectedWorkspaceIdDidSet(std::optional<QUuid> old);
    void selectedLayoutIdDidSet(std::optional<QUuid> old);
    void selectedProjectIdDidSet(std::optional<QUuid> old);
    void finishWorkspaceSwitch(std::optional<QUuid> now, std::optional<QUuid> carriedLayoutId, QDateTime startedAt,
                               std::optional<QUuid> old, QString signature);
    bool selectionBelongsTo(const QUuid &workspaceId) const;
    void recordWorkspaceSwitchTiming(qint64 elapsedMs, std::optional<QUuid> old, std::optional<QUuid> now);
    void modifyTransientState(const std::function<void(TransientState &)> &change);

    // Construction-time values.
    Options m_options;
    StateNeighbours m_neighbours;
    JobNotificationHooks m_jobNotificationHooks;
    ServiceNotificationHooks m_serviceNotificationHooks;
    QSettings *m_userDefaults = nullptr;
    std::shared_ptr<TimerSource> m_timers;
    QStringList m_constructionSteps;
    StatePieces *m_pieces = nullptr;

    // Model and selection.
    std::unique_ptr<SettingsStore> m_settingsStore;
    QSet<QUuid> m_selectedLayoutBrowserSessionIds;
    QSet<QUuid> m_selectedLayoutAgentSessionIds;

    // Owned managers, in construction order.
    std::unique_ptr<InterfaceFlagStore> m_interfaceFlagStore;
    std::unique_ptr<WorkspaceStore> m_workspaceStore;
    std::unique_ptr<SelectionStore> m_selectionStore;
    std::unique_ptr<ResumeStore> m_resumeStore;
    std::unique_ptr<LayoutStore> m_layoutStore;
    std::unique_ptr<ConfigurationManager> m_configManager;
    std::unique_ptr<ProcessManager> m_processManager;
    std::unique_ptr<ServiceRunStore> m_serviceRunStore;
    QString m_apiTokenPath;
    QString m_jobsFolderPath;

    // Subscriptions.
    std::unique_ptr<OneShotTimer> m_workspaceSaveTimer;
    std::unique_ptr<OneShotTimer> m_layoutSaveTimer;
    std::unique_ptr<OneShotTimer> m_projectSaveTimer;
    std::unique_ptr<OneShotTimer> m_sidebarSaveTimer;
    std::unique_ptr<OneShotTimer> m_refreshEpochTimer;
    std::optional<QSet<QString>> m_trackedFolders;

    // One load and one resume at a time.
    AsyncGate m_loadGate;
    AsyncGate m_resumeGate;
    // ---- View and pane operations (AppStateViews.cpp, AppStatePanes.cpp).
public:
    // Stores a new view at the end, one past the highest order of its workspace; a view of Focus
    // itself joins the Focus list. Always true.
    bool addLayout(const Layout &layout);
    // Writes an edited view back in place (normalised, updatedAt now); an unknown id is dropped.
    void persistLayout(const Layout &layout);
    std::optional<Layout> selectedLayout() const;
    // Changes whenever what the selection shows changes: the view's panes and sessions, or the service.
    QString selectionContentKey(std::optional<QUuid> layoutId, std::optional<QUuid> projectId) const;
    // The pane of the focused agent, else service, else browser tab, else the last pane.
    std::optional<QUuid> activePanelId(const LayoutNode &tree) const;

    bool newViewInSelectedWorkspace();
    void createNewView(const QUuid &workspaceId);
    void splitActivePanel(DropZone edge);
    void splitPanel(const QUuid &layoutId, const QUuid &panelId, const QUuid &serviceId, DropZone edge);
    void setPanelContent(const QUuid &layoutId, const QUuid &panelId, const PanelContent &content);
    // An empty pane: a service pane whose service no workspace has.
    bool isOrphanedServicePanel(const LayoutNode &node) const;

    // The Focus list as shown: the listed views that exist, then Focus's own views not listed.
    QList<Layout> focusLayouts() const;
    bool isFocusWorkspaceSelected() const;
    // Selects a view of the shown workspace or Focus list; the selected one again does nothing.
    void selectLayout(const QUuid &layoutId, LayoutSwitchSource source);
    // Shows a view anywhere, switching the workspace when the view is not on screen.
    void revealLayout(const Layout &layout);
    // The agent each view had focused when it was left; never saved.
    const QHash<QUuid, QUuid> &lastFocusedAgentPerLayout() const;
    // After a shortcut switch: gives the input focus to an agent of the view, trying a few times.
    void focusAgentAfterLayoutSwitch(const QUuid &layoutId, std::function<void(bool)> completion = {});
    std::optional<QUuid> agentToFocus(std::optional<QUuid> remembered, const Layout &layout) const;

    // What the pane host focuses and shows full screen.
    std::optional<QUuid> panelAwaitingFocus() const;
    void setPanelAwaitingFocus(std::optional<QUuid> id);
    // The pane UI store keeps which pane is full screen; these forward to it.
    std::optional<QUuid> fullscreenPanelId() const { return m_panelUIStore->fullscreenPanelId(); }
    void setFullscreenPanelId(std::optional<QUuid> id);
    std::optional<QUuid> activeProjectId() const;
    void setActiveProjectId(std::optional<QUuid> id);
    std::optional<QUuid> activeBrowserSessionId() const;
    void setActiveBrowserSessionId(std::optional<QUuid> id);

    // Everything a change of the shown view does, run by the selected view's observer: dates the
    // view left, clears the selected service and full screen, starts the shown view's suspended
    // agents, moves the browser target, warms its browsers, serves it first during the resume,
    // marks its agents seen and ends the switch's trace.
    void handleLayoutSwitch(std::optional<QUuid> previous, std::optional<QUuid> now);
    // Replaces the running warm-up by one that makes the live browsers the view's shown tabs lack,
    // one per turn of the event loop, stopping as soon as another view is shown.
    void warmVisibleBrowsers(const QUuid &layoutId);
    std::optional<QUuid> visibleBrowserWarmupTaskId() const { return m_visibleBrowserWarmupTaskId; }
    bool isVisibleBrowserWarmupRunning() const { return m_visibleBrowserWarmup != nullptr; }
    // The selected view's agents stop counting as unread or unseen-idle.
    void markLayoutAgentsSeen();

    // The trace of a view switch: from the request to the view shown, or to the end of the agent
    // focus that follows a shortcut switch. Timed into analytics, the profiler and crash reports.
    QUuid beginLayoutSwitchTrace(const QUuid &layoutId, LayoutSwitchSource source, bool awaitingFocusResult);
    void completeLayoutSwitchTrace(std::optional<QUuid> previous, std::optional<QUuid> now);
    static void finishLayoutSwitchAfterFocus(bool focused, const QPointer<AppState> &state, const QUuid &traceId,
                                             const QUuid &layoutId);
    // Records and ends the active trace when it has that id; any other id changes nothing.
    void finishLayoutSwitchTrace(const QUuid &traceId, bool success, bool focusedAgent);
    bool isActiveAgentInLayout(const QUuid &layoutId) const;
    void recordMemoryFootprintContext();
    const std::optional<LayoutSwitchTrace> &activeLayoutSwitchTrace() const { return m_activeLayoutSwitchTrace; }
    // The clock the traces read; tests move it by hand.
    void setTraceClock(std::function<QDateTime()> clock) { m_traceClock = std::move(clock); }

private:
    void runVisibleBrowserWarmup(const QUuid &taskId, QList<QUuid> sessionIds, const QUuid &layoutId);
    void endVisibleBrowserWarmup(const QUuid &taskId);
    void cancelVisibleBrowserWarmup();

    // The running warm-up's cancellation flag; null when none runs.
    std::shared_ptr<bool> m_visibleBrowserWarmup;
    std::optional<QUuid> m_visibleBrowserWarmupTaskId;
    std::optional<LayoutSwitchTrace> m_activeLayoutSwitchTrace;
    std::function<QDateTime()> m_traceClock = [] { return QDateTime::currentDateTimeUtc(); };
    // ---- End of the view and pane operations.

    // ---- Quick commands, folder projects and service edits (AppStateQuickCommands.cpp,
    // AppStateProjects.cpp, AppStateServiceEdits.cpp); all but the removals forward to WorkspaceStore.
public:
    // The runs of quick commands (QuickCommandRunStore).
    QuickCommandRunStore &quickCommandRunStore() const { return *m_quickCommandRunStore; }

    // Quick-command edits store the owner through updateService or updateProject.
    void addQuickCommand(const QuickCommand &command, const QuickCommandOwner &owner);
    void updateQuickCommand(const QuickCommand &command, const QuickCommandOwner &owner);
    void deleteQuickCommand(const QUuid &commandId, const QuickCommandOwner &owner);
    void moveQuickCommands(const QuickCommandOwner &owner, const QSet<int> &positions, int destination);

    // Folder projects for paths, services, agent sessions and views; read only.
    std::optional<Project> projectWithId(const QUuid &projectId) const;
    std::optional<Workspace> workspaceOfProject(const QUuid &projectId) const;
    // Also finds paths inside other worktrees of a project's repository.
    std::optional<Project> projectForPath(const QString &path, const Workspace &workspace) const;
    std::optional<Project> projectForAgentSession(const AgentSession &session, const Workspace &workspace) const;
    std::optional<Project> projectForPathInAnyWorkspace(const QString &path) const;
    std::optional<Project> projectOfService(const Service &service) const;
    QHash<QUuid, QList<AgentSession>> agentSessionsByProject(const Workspace &workspace) const;
    QList<Project> sortedProjectsOfLayout(const Layout &layout) const;
    // The enclosing projects, outermost first, then the project.
    QList<Project> projectAncestry(const Project &project) const;
    int layoutsContainingService(const QUuid &serviceId) const;
    QList<ProjectLinkItem> projectLinkItems(const Project &project, const Workspace &workspace) const;

    // Keeps the stored record's state with its view model's.
    void serviceStateDidChange(const Service &service, ProcessState state);

    // Adding and changing services. addService refuses (false) a workspace that is unknown or
    // being deleted.
    bool addService(const Service &service, const QUuid &workspaceId, bool select = false);
    void updateService(const Service &service);
    void setServiceWorkingDirectory(const Service &service, const QString &path);
    ServiceViewModel *createServiceViewModel(const Service &service) { return makeServiceViewModel(service); }
    bool placeServiceInSelectedView(const Service &service, const QUuid &workspaceId);
    // Stops the service and removes it everywhere; only the panes that showed it are pruned.
    QCoro::Task<> removeService(QUuid serviceId, QUuid workspaceId);

    // Folder projects.
    std::optional<Project> addProject(const QString &folderPath, const QUuid &workspaceId);
    void updateProject(const Project &project);
    void relocateProject(const QUuid &projectId, const QString &newFolderPath);
    void removeProject(const QUuid &projectId);
    QCoro::Task<> removeProjectAndServices(QUuid projectId);
    QList<Project> projectsOfLayout(const Layout &layout) const;

    // Moving between workspaces.
    bool moveServiceToWorkspace(const QUuid &serviceId, const QUuid &targetWorkspaceId);
    void moveProjectToWorkspace(const QUuid &projectId, const QUuid &targetWorkspaceId);

private:
    std::unique_ptr<QuickCommandRunStore> m_quickCommandRunStore;
    // ---- End of quick commands, folder projects and service edits.

    // ---- Run From: services on git worktrees of their project folder, and what a service may
    // require (AppStateRunFrom.cpp).
public:
    // Service id to the folder it runs from; an empty folder means its own.
    using RunFolders = QMap<QUuid, QString>;
    // The other services of the service's workspace it may require: none that already needs it,
    // directly or through others, and never itself.
    QList<Service> requirementCandidates(const QUuid &serviceId) const;
    // The folders the service and the services it requires (directly or through others) of the
    // same project folder run from on `worktree`: each at the same place below the worktree as
    // below the project's own checkout, when that folder exists there. `worktrees` is git's list
    // of the repository (the project's own checkout among them).
    RunFolders runFromChoices(const Service &service, const GitWorktree &worktree, const Project &project,
                              const QList<GitWorktree> &worktrees) const;
    // What the service's Run From menu offers (RunFromOptions.h).
    RunFromOptions runFromOptions(const Service &service, const QList<GitWorktree> &worktrees) const;
    // Records each folder as the service's run folder (empty clears it) and restarts the services
    // that run, so they run there; stopped ones start there next time.
    QCoro::Task<> runServicesFromFolders(RunFolders folders);
    // The services of the project's workspace that can run on the worktree: each with a command, a
    // folder that lies in the project's repository and a view model; their live records.
    QList<Service> servicesForWorktree(const GitWorktree &worktree, const Project &project) const;
    // The folders on the worktree of the service and, through its requirements, the services it
    // needs: only those that can run there and whose folder exists on it.
    RunFolders runFromChoices(const QUuid &serviceId, const GitWorktree &worktree, const Project &project) const;
    // Drops the run folders that no longer exist (not those under a worktree being removed: its
    // removal looks after them) and saves; with worktrees on, the services still running start
    // again in their own folders.
    void forgetMissingRunFolders();
    // A new agent session (agent type "shell" for a terminal) in the project's folder inside the
    // worktree, shown in a view bound to the worktree, else in the current view, else in a new view
    // named after the worktree.
    void startAgentInWorktree(const AgentType &agentType, const GitWorktree &worktree, const Project &project,
                              bool opensNewView);
    // Views whose folder lies in `folder`, in order; clearing unbinds them.
    QList<Layout> viewsInFolder(const QString &folder) const;
    void clearViewFoldersUnder(const QString &folder);
    // The change review of the checkout that holds `path`, in the drawer: a refusal text, or none
    // when it opened (or `path` lies in no checkout, where nothing opens). `source` is "ui" or "agent".
    std::optional<QString> openChangesReview(const QString &path, const QString &title, const QString &source);
    // The title the API gives a review of a checkout: the worktree's label, else the name of the
    // project at or below it, else the folder's name.
    QString changesReviewTitle(const QString &checkout) const;
    // The other worktree holding the path, searched through every workspace's folders.
    std::optional<GitWorktree> worktreeContainingPath(const QString &path) const;

    // ---- Focus list, detached panes, unread markers, pane moves and view colours (AppStateFocus.cpp,
    // AppStatePaneMoves.cpp; the Focus list's edits are SelectionStore's, the tab bars' questions
    // LayoutStore's, and these forward to them).
public:
    // The Focus list's edits (SelectionStore); these forward to it.
    void addLayoutToFocus(const QUuid &layoutId) { m_selectionStore->addLayoutToFocus(layoutId); }
    void removeLayoutFromFocus(const QUuid &layoutId) { m_selectionStore->removeLayoutFromFocus(layoutId); }
    bool moveFocusLayouts(const QSet<int> &offsets, int target)
    {
        return m_selectionStore->moveFocusLayouts(offsets, target);
    }

    // Shows an agent or browser pane in a floating window; the pane stays in the view's tree.
    void detachPanel(const QUuid &layoutId, const QUuid &panelId);

    // The questions the tab bars ask for their unread marks.
    QSet<QUuid> attentionAgentSessionIds() const;
    QSet<QUuid> agentSessionIdsOfWorkspace(const QUuid &workspaceId) const;
    bool layoutHasUnread(const Layout &layout) const;
    bool workspaceHasUnread(const QUuid &workspaceId) const;
    bool focusHasUnread() const;

    // The pane actions that rearrange a view.
    void movePanel(const QUuid &layoutId, const QUuid &movedPanelId, const QUuid &targetPanelId, DropZone edge);
    void swapPanels(const QUuid &layoutId, const QUuid &panelId, const QUuid &otherPanelId);
    void updateLayoutRatio(const QUuid &layoutId, const QUuid &splitId, double ratio);
    void collapseGroup(const QUuid &layoutId, const QUuid &splitId, CollapseTarget side);
    // Shows the outermost collapsed split around the pane again; nothing is saved without one.
    void expandPanel(const QUuid &layoutId, const QUuid &panelId);

    // The axis of the unit split pairing a device pane with its service pane.
    std::optional<SplitAxis> deviceUnitAxis(const QUuid &layoutId, const QUuid &panelId) const;
    void setDeviceUnitAxis(const QUuid &layoutId, const QUuid &panelId, SplitAxis axis);

    // Views with something running, oldest activation first; kept by updateLayoutActivationOrder.
    const QList<QUuid> &layoutActivationOrder() const;
    void updateLayoutActivationOrder();
    bool isLayoutActive(const Layout &layout) const;
    // The session store calls this when agents exit or start and browser tabs sleep or wake.
    void sessionRunStatesChanged();
    // The view tabs of a workspace (or Focus): with collapseInactiveViews, active views first.
    QList<Layout> layoutsForTabBar(const QUuid &workspaceId) const;

    // The colour a view is drawn with, and the one-time clean-up of colours once chosen for views.
    QString colorOfLayout(const Layout &layout) const;
    void clearAutoPickedLayoutColors();

    // ---- End of Focus list, unread markers and pane moves.

    // ---- Closing, deleting and reopening, minimizing, reordering, action targets and removing panes
    // (AppStateClosing.cpp, AppStatePaneRemoval.cpp, AppStateMinimizing.cpp, AppStateViewOrder.cpp,
    // AppStatePaneTargets.cpp).
public:
    // The Close Pane command of the main window: the drawer's run or video when the focus is in a
    // drawer run's terminal, else the panes unless the drawer is the active area, else what the
    // drawer shows in front.
    void performCloseCommand(PaneCloseHost *window = nullptr);
    // Close Pane: the active pane of the selected view, or the view when it has one pane. With a
    // host and the confirmation on, asks there first; a host already showing a sheet drops it.
    void requestClosePane(PaneCloseHost *host = nullptr);
    ConfirmationRequest closeConfirmation(const Layout &layout,
                                          const std::optional<LayoutNode::PanelNode> &panel) const;
    void closePanelOrLayout(std::optional<QUuid> panelId, const QUuid &layoutId);
    void closePanel(const LayoutNode::PanelNode &panel, const Layout &layout);
    void closeLayout(const Layout &layout, bool remember);
    void deleteLayout(const Layout &layout);
    // Brings back the newest closed view or pane (ResumeStore keeps them) whose workspace still exists.
    void reopenClosedLayout();
    void restoreClosedLayoutSessions(const ClosedLayout &record);
    // After services went away: drops the panes of those services and the panes whose agent
    // session or browser tab is gone, in every view (or one workspace's). Empty panes name no
    // service either, so only the ids given count; a view left with nothing is deleted.
    void pruneLayouts(const QSet<QUuid> &removedServiceIds, std::optional<QUuid> workspaceId = std::nullopt);

    // Minimizing and soloing panes within their group.
    bool isPanelMinimizable(const QUuid &layoutId, const QUuid &panelId) const;
    void toggleMinimizePanel(const QUuid &layoutId, const QUuid &panelId);
    void togglePanelMinimized(const QUuid &layoutId, const QUuid &panelId);
    void setPanelMinimized(const QUuid &layoutId, const QUuid &panelId, bool minimized);
    void minimizePanelGroup(const QUuid &layoutId, const QUuid &panelId);
    void toggleCollapsePanel(const QUuid &layoutId, const QUuid &panelId);

    // Tab order within a workspace (offsets count the workspace's own views) and moving a view,
    // with the services it shows, to another workspace.
    void reorderLayouts(const QList<int> &sourceOffsets, int destination, const QUuid &workspaceId);
    void moveLayoutToWorkspace(const QUuid &layoutId, const QUuid &targetWorkspaceId);

    // The pane selection, the pane being dragged, and what an action on one pane applies to.
    // The selection is the pane UI's; these forward to it.
    QSet<QUuid> selectedPanelIds() const { return m_neighbours.panels->selectedPanelIds(); }
    std::optional<QUuid> panelSelectionLayoutId() const { return m_neighbours.panels->selectionLayoutId(); }
    void setPanelSelection(const QUuid &layoutId, const QSet<QUuid> &panelIds);
    void clearPanelSelection();
    std::optional<QUuid> draggedPanelId() const { return m_neighbours.panels->draggedPanelId(); }
    // Whether the pane is shown in a floating window.
    bool isPanelDetached(const QUuid &panelId) const { return m_neighbours.panels->isPanelDetached(panelId); }
    QSet<QUuid> panelActionTargets(const QUuid &panelId, const Layout &layout, bool includeUnitPartners) const;
    void movePanelGroup(const QSet<QUuid> &panelIds, const Layout &layout, const QUuid &targetPanelId, DropZone edge);

    // Taking a pane out of a view; the last one leaves an empty pane behind.
    void removePanel(const QUuid &layoutId, const QUuid &panelId);
    bool toggleActiveBrowserFullscreen();

    // Moving panes into another view or a new one.
    void movePanelsToLayout(const QUuid &panelId, const QUuid &targetLayoutId);
    void createLayoutFromPanel(const QUuid &panelId, const QUuid &workspaceId);
    // The panes a drag moves: the selection holding the dragged pane when it has more than one.
    QSet<QUuid> draggedPanelGroup(const QUuid &layoutId) const;
    std::optional<std::pair<Layout, QSet<QUuid>>> layoutAndTargetsForPanel(const QUuid &panelId) const;
    std::optional<LayoutNode> takePanelsOutOfLayout(const QSet<QUuid> &panelIds, const Layout &layout);
    void deleteLayoutIfEmptied(const QUuid &layoutId, const QUuid &fallbackLayoutId);
    QString panelTitle(const LayoutNode::PanelNode &panel) const;

private:
    ClosedLayout snapshotClosedPart(const Layout &layout, const LayoutNode &part) const;
    void forgetLayoutInMemory(const Layout &layout);
    // A deleted workspace's views keep their files, which move to the backups with its folder.
    void discardLayout(const Layout &layout, bool keepFile);
    // ---- End of closing and removing.

    // ---- The pane UI store, floating panels and browser panes (AppStatePanes.cpp, BrowserPaneStore).
public:
    // The one pane UI store and floating panel manager of the process.
    PanelUIStore &panelUIStore() { return *m_panelUIStore; }
    FloatingPaneManager &floatingPanelManager() { return *m_floatingPanelManager; }
    // Browser panes, their tabs and the saved browser sessions.
    BrowserPaneStore &browserPaneStore() const { return *m_browserPaneStore; }

private:
    void constructPanelStores();
    void bindFloatingPanels();

    std::shared_ptr<PanelUIStore> m_panelUIStore;
    std::unique_ptr<FloatingPaneManager> m_floatingPanelManager;
    std::unique_ptr<BrowserPaneStore> m_browserPaneStore;
    // ---- End of panel stores and browser panes.

    // ---- Agent sessions: starting, restarting, forking, restoring at load, exits and unread marks
    // (AppStateAgents.cpp).
public:
    // A new session for the agent kind, stored, saved and its terminal started; in "~" when neither
    // a folder nor a loaded service gives one. Always gives a session.
    std::optional<AgentSession> startAgentSession(const std::optional<QUuid> &projectId, const AgentType &agentType,
                                                  const std::optional<QString> &workingDirectory = std::nullopt);
    // Makes the session active and shows it in the view (the selected one when none is given): beside
    // a lone pane, below the agent last focused, or as a new column; without a view, in a new view of
    // the selected service.
    void openAgentSessionPanel(const AgentSession &session, const std::optional<QUuid> &projectId,
                               const std::optional<QUuid> &layoutId = std::nullopt);
    void completeAgentGuideTask(const QUuid &sessionId);
    // Restart keeps the conversation, a new conversation drops it; both replace the record by one
    // with a new id in every pane that showed the old one.
    void restartAgentSession(const QUuid &sessionId);
    void newAgentSession(const QUuid &sessionId);
    // A second session branching off the conversation, in a pane below the source's pane.
    void forkAgentSession(const QUuid &layoutId, const QUuid &panelId, const QUuid &sessionId);
    void replaceAgentSessionInLayouts(const QUuid &oldSessionId, const AgentSession &replacement);
    // Once at load: the saved sessions of known services, one owner per conversation id, default
    // names dropped, unread marks and last-worked times; the first becomes the active agent.
    void restoreAgentSessions(const TransientState &state);
    static bool isDefaultAgentSessionName(const QString &name, const AgentType &agentType);
    // The agent's process ended, or its launch failed before a process ran.
    void agentProcessExited(const QUuid &sessionId, const ProcessTermination &termination,
                            const std::optional<AgentLaunchDiagnostic> &diagnostic = std::nullopt);
    // The agent's terminal took the keyboard: it becomes the active agent and, when the selected
    // view shows it, that view's last focused agent.
    void agentTerminalFocused(const QUuid &sessionId);
    // Claude sessions' last-worked times from their transcripts, in the background.
    void refreshClaudeLastWorkedAt(const QList<QUuid> &sessionIds);
    // Where agent exits are recorded (the memory log); empty: nowhere.
    void setAgentExitRecorder(
        std::function<void(const QUuid &, const QString &title, const ProcessTermination &)> recorder)
    {
        m_agentExitRecorder = std::move(recorder);
    }

private:
    void replaceAgentSession(const QUuid &sessionId, bool keepsConversation);
    std::function<void(const QUuid &, const QString &, const ProcessTermination &)> m_agentExitRecorder;
    // ---- End of agent sessions.

    // ---- Idle agents: the unused agents and their sweep (UnusedAgentStore); what the sweep asks of
    // the state.
public:
    UnusedAgentStore &unusedAgentStore() const { return *m_unusedAgentStore; }
    // Agents on screen: the selected view's and the floating panels'.
    QSet<QUuid> visibleAgentSessionIds() const;
    // The session's service name, else the last folder of its working directory.
    QString agentProjectName(const AgentSession &session) const;

    // The agents' context and token budgets; built switched off (agents/AgentBudgetStore.h).
    AgentBudgetStore &agentBudgetStore() const { return *m_agentBudgetStore; }

private:
    std::unique_ptr<UnusedAgentStore> m_unusedAgentStore;
    std::unique_ptr<AgentBudgetStore> m_agentBudgetStore;

    // ---- The memory log, its growth notices and the relaunch (MemoryNoticeStore).
public:
    MemoryNoticeStore &memoryNoticeStore() const { return *m_memoryNoticeStore; }

private:
    friend class MemorySampleStateHost;
    std::unique_ptr<MemoryNoticeStore> m_memoryNoticeStore;
};

} // namespace bramblet
