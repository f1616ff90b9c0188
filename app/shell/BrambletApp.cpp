/*
 * Puts the running program together and takes it down again. start() takes the single-instance
 * lock, fills the gaps in the state's options with live parts, makes the state, and then builds
 * the delegate, the main window, the shell services and the window's views over it. Parts made
 * before the state reach it through a shared holder filled right after makeAppState(); many later
 * callbacks hold guards or weak pointers and do nothing once their target is gone. Sheets, pages
 * and secondary windows are made on request, and the destructor releases parts in a fixed order,
 * users before what they use.
 */
#include "shell/BrambletApp.h"

#include "agent_panes/AgentPaneContent.h"
#include "agent_panes/AgentPaneParts.h"
#include "agent_panes/AgentToggleButton.h"
#include "agent_panes/FloatingAgentTerminal.h"
#include "agent_panes/MCPInfoSheet.h"
#include "agent_terminals/AgentTerminalManager.h"
#include "agent_terminals/LiveAgentTerminals.h"
#include "agent_terminals/QuickCommandManagedTerminalView.h"
#include "api/APIToken.h"
#include "browser/BrowserAgentApprovals.h"
#include "browser/BrowserManager.h"
#include "browser/BrowserManagerPort.h"
#include "browser/TabSleepRules.h"
#include "browser_agent/BrowserAgentHost.h"
#include "browser_agent/WebEngineAgentPage.h"
#include "browser_panes/BrowserAgentApprovalCards.h"
#include "browser_panes/BrowserPaneContent.h"
#include "browser_panes/BrowserWindowTheme.h"
#include "browser_panes/FloatingBrowserPage.h"
#include "config/ApplicationUserDefaults.h"
#include "devices/DeviceLifetime.h"
#include "drawer/FileDrawerStore.h"
#include "file_views/NewWorktreeSheet.h"
#include "focus_timer/PomodoroBreakOverlayHost.h"
#include "focus_timer/PomodoroStore.h"
#include "focus_timer/PomodoroToolbarWidget.h"
#include "job_runner/JobOperations.h"
#include "job_runner/JobRunner.h"
#include "job_runner/LiveJobWorktreeLookup.h"
#include "job_runner/LiveJobs.h"
#include "job_views/JobOutputView.h"
#include "job_views/JobReviewSheet.h"
#include "job_views/JobRunCommands.h"
#include "job_views/JobRunDrawerView.h"
#include "job_views/JobRunPageContext.h"
#include "job_views/JobRunPageStore.h"
#include "job_views/JobRunView.h"
#include "job_views/JobSheet.h"
#include "job_views/JobsStatusBarItem.h"
#include "job_views/JobsView.h"
#include "metrics/PerformanceProfiler.h"
#include "metrics_views/ProcessManagerView.h"
#include "metrics_views/SystemMetricsWidget.h"
#include "metrics_views/UnusedAgentsWidget.h"
#include "model/Error.h"
#include "model/Json.h"
#include "model/Log.h"
#include "onboarding/PaneChooserFactory.h"
#include "onboarding/TourFirstProjectView.h"
#include "onboarding/WelcomeView.h"
#include "palette/CommandPaletteView.h"
#include "palette/StatePaletteSources.h"
#include "processes/ProcessInspector.h"
#include "settings/LiveJobsSettings.h"
#include "settings/SettingsPorts.h"
#include "settings/XdgAutostart.h"
#include "shell/AboutView.h"
#include "shell/AppLinks.h"
#include "shell/AppUpdate.h"
#include "shell/ApplicationEventWatch.h"
#include "shell/AuxiliaryWindows.h"
#include "shell/DesktopIdleMonitor.h"
#include "shell/DesktopMotionPreference.h"
#include "shell/FeedbackSheet.h"
#include "shell/IndexPaletteFiles.h"
#include "shell/LiveBrowserCapture.h"
#include "shell/LiveUsageActivity.h"
#include "shell/LiveVoice.h"
#include "shell/LiveVoiceSetup.h"
#include "shell/MailingListBanner.h"
#include "shell/MailingListSheet.h"
#include "shell/MainMenus.h"
#include "shell/MainWindow.h"
#include "shell/ServerMessageButton.h"
#include "shell/ServerMessages.h"
#include "shell/ShellAnalyticsReports.h"
#include "shell/ShellDesktop.h"
#include "shell/ShellDevices.h"
#include "shell/ShellRequests.h"
#include "shell/ShellServices.h"
#include "shell/ShellTelemetry.h"
#include "shell/UpdateReadyButton.h"
#include "shell/WindowVisibility.h"
#include "shell/WorkspaceContentView.h"
#include "shell/chrome/DesktopTitleBarPreference.h"
#include "shell/chrome/WindowStatusBar.h"
#include "shell/window/MainWindowChrome.h"
#include "shell/window/MainWindowContentArea.h"
#include "shell/window/MainWindowKeyboardCommands.h"
#include "shell/window/MainWindowView.h"
#include "shell/window/WindowShortcutContext.h"
#include "shell/window/WorktreeRemovalPresenter.h"
#include "state/BrowserPaneStore.h"
#include "state/FloatingPaneManager.h"
#include "state/GuideProgress.h"
#include "state/LayoutStore.h"
#include "state/LiveDrawer.h"
#include "state/LiveMetrics.h"
#include "state/LiveSessionStore.h"
#include "state/LiveWorktrees.h"
#include "state/MemoryNoticeStore.h"
#include "state/PanelUIStore.h"
#include "state/QuickCommandRunStore.h"
#include "state/SettingsStore.h"
#include "state/SingleInstanceLock.h"
#include "state/StartupValues.h"
#include "state/StateAccess.h"
#include "state/StateFactory.h"
#include "state/StateNeighbours.h"
#include "state/StatePieces.h"
#include "state/StateProcessInspector.h"
#include "state/ViewOperations.h"
#include "state/WorkspaceOperations.h"
#include "state/WorkspaceStore.h"
#include "tasks/QuickAddTaskView.h"
#include "telemetry/Analytics.h"
#include "telemetry/AnalyticsProvider.h"
#include "telemetry/CrashReporter.h"
#include "telemetry/TelemetryConsent.h"
#include "terminal/view/TerminalLinkNotice.h"
#include "ui/FindBar.h"
#include "ui/KitStyle.h"
#include "ui/Theme.h"
#include "voice/VoiceInputManager.h"
#include "voice_views/TranscriptionHistoryView.h"
#include "voice_views/VoiceSetupPresenter.h"
#include "voice_views/VoiceToolbarWidget.h"
#include "worktrees/WorktreeStore.h"

#include <QApplication>
#include <QDialog>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#if __has_include("api/AppStateAPI.h")
#include "api/AppStateAPI.h"
#include "api/BrowserToolRoute.h"
// Set only when the server's header is there, so the program also builds without it. Code that
// names the API server or its routes must stand under this macro.
#define BRAMBLET_HAS_APP_STATE_API 1
#endif

#include <QCoreApplication>
#include <QTimer>

namespace bramblet {

namespace {

// The settings' Browser Agents page over the agents' approval gate: the grants given for this
// session, and clearing them.
class ApprovalGrants : public BrowserGrantsPort {
public:
    // The gate is watched, not owned: once it is gone the count is 0 and clearing does nothing.
    explicit ApprovalGrants(BrowserAgentApprovals &approvals)
        : m_approvals(&approvals)
    {
        // m_context is the receiver, so the connection ends with this object and the lambda cannot
        // run on a destroyed one. onChange is tested because the settings page may not have set
        // it.
        QObject::connect(&approvals, &BrowserAgentApprovals::sessionGrantsChanged, &m_context, [this] {
            if (onChange)
                onChange();
        });
    }
    qsizetype sessionGrantCount() const override { return m_approvals ? m_approvals->sessionGrants().size() : 0; }
    void clearSessionGrants() override
    {
        if (m_approvals)
            m_approvals->clearSessionGrants();
    }

private:
    QPointer<BrowserAgentApprovals> m_approvals;
    QObject m_context;
};

// A tab may stay without a page until it is shown: it has a sleep delay, some pane of the views
// holds it and none shows it.
bool tabSleepsInBackground(const AppState &state, const QUuid &id)
{
    const auto &sessions = neighboursOf(state).sessions->browserSessions;
    const auto found = sessions.constFind(id);
    // An unknown tab and a tab without a sleep delay both answer false. The last argument asks for
    // the delay as it is without memory pressure.
    if (found == sessions.cend() ||
        !tabSleepDelay(found->sleep, settingsStoreOf(state).settings().unusedTabUnload, false).has_value()) {
        return false;
    }
    bool held = false;
    for (const Layout &layout : layoutStoreOf(state).layouts()) {
        // One layout that shows the tab settles the answer: a tab in the background of one layout
        // and active in another gives false, whichever comes first.
        if (layout.root.activeBrowserSessionIds().contains(id)) {
            return false;
        }
        held = held || layout.root.browserSessionIds().contains(id);
    }
    // Still false when no layout holds the tab, so it is not enough that nothing shows it.
    return held;
}

} // namespace

QMap<QString, QString> agentApiEnvironment(const AppState &state)
{
    // Starts from what the token file's path yields. The port is added only when the state has
    // pieces, an API server and a running instance, so a state without them still gets the first
    // part.
    QMap<QString, QString> environment = APIToken::environmentOverride(apiTokenPathOf(state));
    // The port only while a server listens on it: a token sent to a port nobody of ours holds is
    // handed to whoever does.
    if (const StatePieces *pieces = piecesOf(state); pieces && pieces->apiServer()) {
        const ApiServerInstance *server = pieces->apiServer()->server();
        if (server && server->isRunning())
            environment.insert(APIToken::portEnvironment(server->port()));
    }
    return environment;
}

namespace {

// The jobs as the palette reads them: the runner's runs, the pause and whether a conversation opens.
class LivePaletteJobs : public PaletteJobs {
public:
    explicit LivePaletteJobs(std::weak_ptr<LiveJobs> jobs)
        : m_jobs(std::move(jobs))
    {}
    bool isPaused() const override
    {
        // Without operations these three methods give the quiet answers: not paused, no runs,
        // nothing to open.
        const JobOperations *operations = live();
        return operations != nullptr && operations->isPaused();
    }
    QList<JobRun> runsForJob(const QUuid &jobId) const override
    {
        const JobOperations *operations = live();
        return operations != nullptr ? operations->runner().runsForJob(jobId) : QList<JobRun>{};
    }
    bool canOpenRunConversation(const JobRun &run) const override
    {
        const JobOperations *operations = live();
        return operations != nullptr && operations->canOpenRunConversation(run);
    }

private:
    JobOperations *live() const
    {
        // The weak pointer is locked on each call, so the palette does not keep the jobs alive and
        // holds no stale pointer between calls. Null when the jobs are gone or have no operations.
        const std::shared_ptr<LiveJobs> jobs = m_jobs.lock();
        return jobs ? jobs->operations() : nullptr;
    }
    std::weak_ptr<LiveJobs> m_jobs;
};

} // namespace

BrambletApp::BrambletApp(QObject *parent)
    : BrambletApp(Options(), parent)
{}

// Only stores the options; the parts are made in start(), so an instance that loses the lock has
// little to undo.
BrambletApp::BrambletApp(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{}

// Also runs after a start() that returned false, so a part made there is tested before it is used
// here. The order goes from users to what they use; moving a line can leave a plain pointer or
// reference behind.
BrambletApp::~BrambletApp()
{
    AgentLauncher::setMCPSetupPresenter(nullptr);
    // Analytics reads the state's defaults and counts; it outlives them. Quitting is no opt-out:
    // nothing it keeps is deleted.
    Analytics::shared().releaseProviders();
    // The context source and the defaults lead into the state, so the process-wide analytics
    // object must let go of both before the state is destroyed.
    Analytics::shared().setContextSource(nullptr);
    Analytics::shared().setDefaults(nullptr);
    // Switched off before its client is taken away, so that no report is started between the two
    // steps.
    CrashReporter::shared().setEnabled(false);
    CrashReporter::shared().setClient(nullptr);
    // Windows first: they hold the state's theme and read the state while they go.
    m_settingsWindow.reset();
    m_processManagerWindow.reset();
    // Only stopped, not destroyed: the status bar's metrics widget was built over the inspector
    // and goes with the main window a few lines below.
    if (m_processInspector) {
        m_processInspector->stopObservingAppActivity();
    }
    m_windowVisibility.reset();
    // The break overlay was given the main window, so it goes before that window does.
    m_breakOverlay.reset();
    m_mainWindow.reset();
#ifdef BRAMBLET_HAS_APP_STATE_API
    // An empty runner replaces the one that leads to the browser agent's controller before the
    // host of that controller is destroyed.
    setBrowserToolRunnerForAPI({});
#endif
    // The agent host and the capture were built over *m_browsers by reference, so the manager is
    // the last of the three to go.
    m_browserAgent.reset();
    m_browserCapture.reset();
    m_browsers.reset();
    // The desktop port is shared with the state and may live on, so it has to forget the shell
    // services before they are destroyed.
    if (m_desktop) {
        m_desktop->attach(nullptr);
    }
    if (m_jobs && m_jobs->operations()) {
        // The hooks set in installShell() lead into m_services by plain pointer; they are emptied
        // while the services still stand.
        m_jobs->operations()->setWindowHooks({});
    }
#ifdef BRAMBLET_HAS_APP_STATE_API
    setJobOperationsForAPI({});
#endif
    if (m_devices) {
        // The devices were handed the services' notifications, so that link is cut first.
        // stopAll() runs while the state is still attached, and detach() ends the tie to the state
        // afterwards.
        m_devices->setNotifications(nullptr);
        m_devices->stopAll();
        m_devices->detach();
    }
    m_services.reset();
    if (m_metrics) {
        // An empty function takes the idle reader out of the metrics before the monitor behind it
        // is destroyed.
        m_metrics->setSecondsSinceLastInput({});
    }
    m_idleMonitor.reset();
    // After the idle monitor, whose session path callback asks the delegate's observers.
    m_delegate.reset();
    if (Gossamvex::TerminalLinkNotice::theme() != nullptr) {
        // The slot is static and outlives this object, so the theme's address must not stay in it.
        Gossamvex::TerminalLinkNotice::theme() = nullptr;
    }
}

// Answers false only when another instance holds the lock; other trouble is logged and the launch
// goes on. The order of the steps carries meaning: neighbours before the state, the state before
// what attaches to it, the delegate and the main window before the shell services, and those
// before the window's view.
bool BrambletApp::start()
{
    if (m_options.singleInstance) {
        m_lock = std::make_unique<SingleInstanceLock>(
            m_options.instanceFolder.isEmpty() ? SingleInstanceLock::defaultFolder() : m_options.instanceFolder);
        const SingleInstanceLock::Outcome outcome = m_lock->acquire();
        if (outcome == SingleInstanceLock::Outcome::heldByAnother) {
            // This launch ends whether or not the holder answers; the result only chooses the log
            // line.
            const bool raised = m_lock->requestRaise();
            log(u"Bramblet",
                raised ? u"Another Bramblet is running; asked it to show its window"
                       : u"Another Bramblet is running; it did not answer");
            m_lock.reset();
            return false;
        }
        // A lock that fails for another reason does not keep the person out: the program runs
        // without that protection. m_lock is kept, so raiseRequested is still connected further
        // down.
        if (outcome == SingleInstanceLock::Outcome::failed) {
            log(u"Bramblet", QStringLiteral("Single-instance lock unavailable: ") + m_lock->errorString());
        }
    }

    // The API server's factory needs the state it serves, made just below.
    auto holder = std::make_shared<AppState *>(nullptr);
    // A copy, so m_options keeps what the caller gave. Each part below is made only where the
    // caller left a gap, which lets a caller put in parts of its own.
    AppStateOptions stateOptions = m_options.state;
    if (!stateOptions.pieces.makeApiServer) {
#ifdef BRAMBLET_HAS_APP_STATE_API
        stateOptions.pieces.makeApiServer = [holder](std::uint16_t port,
                                                     const QString &token) -> std::unique_ptr<ApiServerInstance> {
            // Null until makeAppState() has returned and the holder is filled; a server asked for
            // before that is not made.
            if (*holder == nullptr) {
                return nullptr;
            }
            return makeAppStateApiServer(**holder, displayVersionString(), port, token);
        };
#endif
    }
    if (!stateOptions.pieces.loadApiToken) {
        stateOptions.pieces.loadApiToken = [](const QString &path) { return APIToken::loadOrCreateAPIToken(path); };
    }
    // The tabs' live pages, for the state and for its session store.
    if (!stateOptions.neighbours.browsers && !stateOptions.neighbours.sessions) {
        // Made only when the caller left both ports empty, because the state's browser port and
        // the session store have to work over one and the same manager.
        m_browsers = makeBrowserManager(holder);
        // As the profile is made, before any tab's page is, so the agents' console, network and
        // dialog records cover the first page of every tab. The profile (and with it the web
        // engine) is made when a page is first needed, not at launch.
        connect(m_browsers.get(), &BrowserManager::profileCreated, m_browsers.get(),
                [](QWebEngineProfile *profile) { WebEngineAgentPage::installPageMonitor(*profile); });
        // The window's address and find keys name a tab; the pane showing it listens to the manager,
        // as it does for the same keys pressed inside the page.
        connect(&ShellRequests::shared(), &ShellRequests::requested, m_browsers.get(),
                [browsers = m_browsers.get()](const QString &name, const QVariantMap &details) {
                    // A request without a session id, or with text that is no UUID, gives a null
                    // id and is dropped.
                    const QUuid id = details.value(QStringLiteral("sessionId")).toUuid();
                    if (id.isNull())
                        return;
                    if (name == u"dev.bramblet.focusURLBarRequested")
                        emit browsers->focusURLBarRequested(id);
                    else if (name == u"dev.bramblet.findInPageToggleRequested")
                        emit browsers->findInPageToggleRequested(id);
                });
        // The rule shared by both adapters below. While the state is still being made no tab can
        // be looked up and the answer is true, so a page may wait; the manager's own
        // sleepsInBackground hook answers false at that point.
        const auto canSleep = [holder](const QUuid &id) {
            const AppState *state = *holder;
            return state == nullptr || tabSleepsInBackground(*state, id);
        };
        // Two adapters over one manager: BrowserManagerHost for the session store and
        // BrowserManagerPort for the state. The store gets the host as a plain pointer, so
        // m_browserHost keeps it alive.
        m_browserHost = std::make_unique<BrowserManagerHost>(*m_browsers, canSleep);
        stateOptions.neighbours.browsers = std::make_shared<BrowserManagerPort>(*m_browsers, canSleep);
        LiveSessionStore::Options sessionOptions;
        sessionOptions.browsers = m_browserHost.get();
        stateOptions.neighbours.sessions = std::make_shared<LiveSessionStore>(std::move(sessionOptions));
    }
    // Reached when the caller gave a browser port but no session store; this store then has no
    // browser host.
    if (!stateOptions.neighbours.sessions) {
        stateOptions.neighbours.sessions = std::make_shared<LiveSessionStore>();
    }
    // The drawer and the worktree store ask the job runner about its job worktrees, so a job item's
    // folder is read with the runner's git and its refusals, never as a plain checkout.
    const auto jobWorktrees = std::make_shared<LiveJobWorktreeLookup>();
    if (!stateOptions.neighbours.worktrees) {
        stateOptions.neighbours.worktrees = std::make_shared<LiveWorktrees>(jobWorktrees);
    }
    if (!stateOptions.neighbours.drawer) {
        m_drawer = std::make_shared<LiveDrawer>(jobWorktrees);
        stateOptions.neighbours.drawer = m_drawer;
    }
    if (!stateOptions.neighbours.metrics) {
        // The member is set only for metrics made here. With the caller's own port it stays null,
        // and the profiler, the usage port and the idle monitor are left out further down.
        m_metrics = std::make_shared<LiveMetrics>();
        stateOptions.neighbours.metrics = m_metrics;
    }
    // The agents' terminals: the port now, the manager over the state's session store once it is built.
    if (!stateOptions.neighbours.terminals) {
        LiveAgentTerminals::Options agents;
        // A callback and not a value, since token path and port belong to a state that does not
        // exist yet. Until then the environment is empty.
        agents.apiEnvironment = [holder] {
            const AppState *state = *holder;
            if (state == nullptr) {
                return QMap<QString, QString>();
            }
            return agentApiEnvironment(*state);
        };
        // The shell services are made long after the terminals, so they are looked up on each
        // call. With an agent terminal in focus, neither a project nor a browser tab remains the
        // active one.
        agents.terminalBecameFocused = [this](const QUuid &) {
            if (m_services) {
                m_services->navigationStore().setActiveProjectId(std::nullopt);
                m_services->navigationStore().setActiveBrowserSessionId(std::nullopt);
            }
        };
        m_agentTerminals = std::make_unique<LiveAgentTerminals>(std::move(agents));
        stateOptions.neighbours.terminals = m_agentTerminals->port();
    }
    if (!stateOptions.neighbours.desktop) {
        m_desktop = std::make_shared<ShellDesktop>();
        stateOptions.neighbours.desktop = m_desktop;
    }
    if (!stateOptions.neighbours.pomodoro) {
        m_pomodoro = std::make_shared<PomodoroStore>();
        stateOptions.neighbours.pomodoro = m_pomodoro;
    }
    // Kept in a local of its own, because attach() needs the concrete type and the options are
    // moved away into makeAppState().
    std::shared_ptr<ShellTelemetry> telemetry;
    if (!stateOptions.neighbours.telemetry) {
        telemetry = std::make_shared<ShellTelemetry>();
        stateOptions.neighbours.telemetry = telemetry;
    }
    if (!stateOptions.neighbours.jobs) {
        m_jobs = std::make_shared<LiveJobs>();
        stateOptions.neighbours.jobs = m_jobs;
    }
    // Made even when the caller brings its own devices port: the pane contents and installShell()
    // use m_devices without testing it.
    m_devices = std::make_unique<ShellDevices>();
    if (!stateOptions.neighbours.devices) {
        stateOptions.neighbours.devices = m_devices->port();
    }
    if (!stateOptions.neighbours.layoutOps) {
        stateOptions.neighbours.layoutOps = m_devices->layoutOps();
    }
    if (!stateOptions.neighbours.voice) {
        m_voice = std::make_shared<LiveVoice>([holder] { return *holder; });
        // Null when the caller brought a browser port or a session store, as no manager is made
        // then.
        m_voice->setBrowsers(m_browsers.get());
        stateOptions.neighbours.voice = m_voice;
    }
    // The options are spent after this line, and the parts made above are reached through the
    // members. What attaches or connects below needs the finished state and cannot move up.
    m_state = makeAppState(std::move(stateOptions));
    m_devices->attach(*m_state);
    *holder = m_state.get();
    if (telemetry) {
        telemetry->attach(*m_state);
    }
    if (m_pomodoro) {
        connectPomodoro();
    }
    // Needs metrics made here, and even then the profiler may be absent. The provider holds a
    // StateGuard and answers with an empty map once the state is gone.
    if (PerformanceProfiler *profiler = m_metrics ? m_metrics->profiler() : nullptr) {
        // Counts of the state in every profiling sample.
        profiler->setSnapshotProvider([state = StateGuard(m_state.get())] {
            QMap<QString, QString> counts;
            if (!state) {
                return counts;
            }
            qsizetype services = 0;
            qsizetype running = 0;
            for (const Workspace &workspace : workspaceStoreOf(*state).workspaces()) {
                // Workspace::projects holds services, so projectCount below is a number of
                // services. Two workspaces with 3 and 2 of them, 1 and 2 running, give
                // projectCount 5 and runningProjectCount 3.
                services += workspace.projects.size();
                running += workspace.runningServiceCount();
            }
            // The session and browser ports may be missing; their counts are then 0 and not left
            // out, so samples taken with a live state have the same keys.
            const auto &sessions = neighboursOf(*state).sessions;
            counts.insert(QStringLiteral("workspaceCount"),
                          QString::number(workspaceStoreOf(*state).workspaces().size()));
            counts.insert(QStringLiteral("layoutCount"), QString::number(layoutStoreOf(*state).layouts().size()));
            counts.insert(QStringLiteral("projectCount"), QString::number(services));
            counts.insert(QStringLiteral("runningProjectCount"), QString::number(running));
            counts.insert(QStringLiteral("agentSessionCount"),
                          QString::number(sessions ? sessions->agentSessions.size() : 0));
            counts.insert(QStringLiteral("browserSessionCount"),
                          QString::number(sessions ? sessions->browserSessions.size() : 0));
            const auto &browsers = neighboursOf(*state).browsers;
            counts.insert(QStringLiteral("webKitViewCount"),
                          QString::number(browsers ? browsers->liveBrowserCount() : 0));
            return counts;
        });
    }
    if (m_jobs) {
        // Before anything asks for operations(): the API routes, the palette, the job pages and
        // the settings are all built on what this call connects.
        m_jobs->connect(*m_state);
#ifdef BRAMBLET_HAS_APP_STATE_API
        // The job routes act through the operations for as long as they live.
        QPointer<JobOperations> operations(m_jobs->operations());
        setJobOperationsForAPI([operations] { return operations.data(); });
#endif
    }
    if (m_browsers) {
        m_browserAgent = std::make_unique<BrowserAgentHost>(*m_state, *m_browsers);
#ifdef BRAMBLET_HAS_APP_STATE_API
        QPointer<BrowserAgentController> controller(&m_browserAgent->controller());
        // The runner keeps a watched pointer to the controller and hands it to a static function,
        // so the call itself does not go through a host that may be gone.
        setBrowserToolRunnerForAPI([controller](QString tool, QJsonObject arguments, ToolCaller caller) {
            return BrowserAgentHost::run(controller, std::move(tool), std::move(arguments), std::move(caller));
        });
#endif
    }
    // The launch goes on without agent terminals in this case, so later code has to test manager()
    // and not only m_agentTerminals.
    if (m_agentTerminals && !m_agentTerminals->connect(*m_state)) {
        log(u"Bramblet", u"Agent terminals unavailable: the session store is not the live one");
    }
    if (m_agentTerminals && m_agentTerminals->manager()) {
        LiveAgentTerminals::startIdleAgentSweep(*m_state);
    }
    memoryNoticeStoreOf(*m_state).startMemoryLog();
    startProcessInspector();
    ShellAnalyticsReports::Sources reportSources;
    reportSources.usage = [metrics = m_metrics]() -> UsageMetricsTracker * {
        return metrics ? metrics->tracker() : nullptr;
    };
    // Adds up the open items of each job the runner knows, and gives 0 while the jobs or their
    // runner are missing. One job with 3 items, 2 of them open, and another with 1 open item give
    // 3. The weak pointer keeps the reports from holding the jobs alive.
    reportSources.openJobItems = [jobs = std::weak_ptr<LiveJobs>(m_jobs)]() -> qint64 {
        const std::shared_ptr<LiveJobs> live = jobs.lock();
        if (!live || !live->runner()) {
            return 0;
        }
        qint64 open = 0;
        for (const JobItemFiling::ItemsByKey &items : live->runner()->itemsByJob()) {
            open +=
                std::count_if(items.cbegin(), items.cend(), [](const JobItem &item) { return isOpen(item.status); });
        }
        return open;
    };
    reportSources.launchAtLogin = [] { return XdgAutostart().isEnabled(); };
    m_analyticsReports = std::make_unique<ShellAnalyticsReports>(*m_state, std::move(reportSources));
    m_analyticsReports->followLoad();
    // Copied, because startIdleMonitor() and configureStartup() still read the buses and testRun
    // from m_options.delegate after this copy has been moved away.
    AppDelegate::Options delegateOptions = m_options.delegate;
    if (!delegateOptions.usage && m_metrics) {
        // Both callbacks hold the metrics by shared pointer, so the metrics live at least as long
        // as this port. The analytics reports are passed as a plain pointer and must already
        // exist.
        delegateOptions.usage = std::make_shared<LiveUsageActivity>(
            [metrics = m_metrics] { return metrics->tracker(); },
            [metrics = m_metrics] { metrics->stopProfilerRun(QStringLiteral("app_terminate")); },
            m_analyticsReports.get());
    }
    if (!delegateOptions.refreshCrashContext) {
        // The guard is tested on each call, because the delegate calls this from a timer and does
        // not own the state.
        delegateOptions.refreshCrashContext = [state = StateGuard(m_state.get())] {
            if (state) {
                viewops::recordMemoryFootprintContext(*state);
            }
        };
    }
    m_delegate = std::make_unique<AppDelegate>(*m_state, std::move(delegateOptions));
    if (m_agentTerminals && m_agentTerminals->manager()) {
        // Terminals are made in the font of now; the delegate hands them each later change.
        const TerminalFontSettings font = settingsStoreOf(*m_state).settings().terminalFont;
        m_agentTerminals->manager()->setTerminalFont(font.family, font.size);
        m_delegate->setAgentTerminals(m_agentTerminals->manager());
    }
    // After the delegate, whose observers tell the monitor the path of the login session.
    if (m_metrics) {
        startIdleMonitor();
    }
    configureStartup();

    // First of the visible parts, since the theme that the views below take by reference is read
    // from it.
    m_mainWindow = std::make_unique<MainWindow>(*m_state);
    // Stock widgets everywhere take the kit's look and the theme's palette.
    applyKitToApplication(m_mainWindow->theme());
    // Quick-command runs get terminals the window can show, in the agent terminals' look.
    m_quickCommandTerminals = std::make_unique<QuickCommandTerminals>(
        m_mainWindow->theme(), m_agentTerminals ? m_agentTerminals->manager() : nullptr);
    // The store gets a plain pointer; ownership stays with m_quickCommandTerminals.
    quickCommandRunStoreOf(*m_state).setTerminalFactory(m_quickCommandTerminals.get());
    Gossamvex::TerminalLinkNotice::theme() = &m_mainWindow->theme();
    m_delegate->setMainWindow(m_mainWindow.get());
    // The first agent that wants the MCP server waits behind its set-up sheet over the window.
    AgentLauncher::setMCPSetupPresenter(
        makeMCPSetupPresenter(*m_state, m_mainWindow->theme(), [this] { return m_mainWindow.get(); }));
    // Has to come before the view's options are filled: the navigation objects are taken from
    // m_services by address just below, and the announcement button needs the message feed made in
    // there.
    installShell();
    MainWindowView::Options view;
    view.navigation = &m_services->navigationStore();
    view.navigator = &m_services->navigation();
    // Without agent services both factories stay empty, and the browser step below receives them
    // as they are.
    if (const std::shared_ptr<AgentPaneServices> services = agentPaneServices()) {
        view.paneContents = agentPaneContents(services);
        view.floatingContents = makeFloatingAgentContentProvider(services, m_mainWindow->theme());
    }
    if (m_browsers) {
        // One preference object serves the browser panes, the overlays and the break screen.
        // Without a browser, installWindowOverlays() makes it if the focus timer needs it.
        if (!m_motionPreference)
            m_motionPreference = std::make_unique<DesktopMotionPreference>();
        // Each maker takes the factory built so far and returns a new one around it: agents
        // innermost, then browsers, then devices. Swapping the calls changes which layer sees a
        // pane first.
        view.paneContents = makeBrowserPaneContentFactory(
            *m_browsers, std::move(view.paneContents),
            [this] { return m_services ? m_services->navigation().suppressWakeObserversUntil() : QDateTime(); },
            [preference = m_motionPreference.get()] { return preference->reducesMotion(); });
        AppState *state = m_state.get();
        view.floatingContents = makeFloatingBrowserContentProvider(
            *m_browsers, floatingPanelManagerOf(*m_state), std::move(view.floatingContents),
            FloatingBrowserInspector{&m_mainWindow->theme(),
                                     [state](const QUuid &tab) { return browserInspectorServices(*state, tab); }});
        view.floatingHeaderActions = floatingBrowserHeaderActions(*m_browsers);
        themeBrowserWindows(*m_browsers, m_mainWindow->theme());
    }
    view.paneContents = m_devices->paneContents(std::move(view.paneContents));
    view.paneChooser = MainWindowChrome::paneChooser();
    auto *announcement = new ServerMessageButton(*m_serverMessages, m_mainWindow->theme());
    announcement->setOpenUrl([this](const QUrl &url) { neighboursOf(*m_state).desktop->openUrl(url); });
    view.titleButtons = {announcement, new UpdateReadyButton(AppUpdate::shared(), m_mainWindow->theme())};
    // The operations are looked up at each opening, and null is returned when there are none.
    view.jobEditor = [this](const JobSheetTarget &target, std::function<void()> done) -> QWidget * {
        JobOperations *operations = m_jobs ? m_jobs->operations() : nullptr;
        if (!operations)
            return nullptr;
        return new JobSheet(*operations, m_mainWindow->theme(), target, std::move(done));
    };
    installJobPages(view);
    // Quick add, with a screenshot of a browser tab while the program has its browser.
    view.overlays.quickAddTask = [this](std::function<void()> dismiss) -> QWidget * {
        // Made at the first use and kept for later sheets. Without a browser manager the pointer
        // stays null, and the view is made without a screenshot source.
        if (m_browsers && !m_browserCapture) {
            m_browserCapture =
                std::make_unique<LiveBrowserCapture>(*m_state, m_services->navigationStore(), *m_browsers);
        }
        auto *quickAdd =
            new QuickAddTaskView(*m_state, m_mainWindow->theme(), m_browserCapture.get(), std::move(dismiss));
        // Ctrl+Return comes from the window's key monitor, the one place that submits on it.
        connect(&ShellRequests::shared(), &ShellRequests::requested, quickAdd, [quickAdd](const QString &name) {
            // The signal carries requests of other names too. quickAdd is the receiver, so the
            // connection ends with the view and a later key press finds nothing to submit.
            if (name == u"dev.bramblet.quickAddTaskSubmitRequested") {
                quickAdd->submit();
            }
        });
        return quickAdd;
    };
    view.newWorktree = [this](const WorktreeSheet::NewWorktree &request, std::function<void()> done) -> QWidget * {
        WorktreeStore *store = neighboursOf(*m_state).worktrees->store();
        if (store == nullptr) {
            return nullptr;
        }
        return new NewWorktreeSheet(*m_state, *store, m_mainWindow->theme(), request.project, request.startingAgent,
                                    std::move(done));
    };
    // Left out when the caller brought its own voice port, so the window then gets no voice page,
    // no corner widget and no set-up sheet.
    if (m_voice) {
        view.overlays.voice.toggleRecording = [voice = m_voice](const VoiceContext &context) {
            voice->toggleRecording(context);
        };
        view.overlays.voice.pasteLastTranscription = [voice = m_voice] { voice->pasteLastTranscription(); };
        // While the status bar is hidden the window's corner shows the microphone during dictation.
        view.overlays.voice.widget = [this]() -> QWidget * {
            // The manager is made by the state's load, so it can still be missing when the window
            // asks; null then means that there is no widget yet.
            VoiceInputManager *manager = m_voice->manager();
            if (!manager)
                return nullptr;
            return makeVoiceToolbarWidget(*manager);
        };
        view.voicePage = [this]() -> QWidget * {
            VoiceInputManager *manager = m_voice->manager();
            if (!manager)
                return nullptr;
            StateGuard state(m_state.get());
            return new TranscriptionHistoryView(
                theme(), *manager, [state](const QString &key) -> std::optional<QString> {
                    if (!state)
                        return std::nullopt;
                    for (const Workspace &workspace : workspaceStoreOf(*state).workspaces()) {
                        for (const Service &service : workspace.projects) {
                            // The key is an id in the text form json::uuidText() gives, so the
                            // comparison is made in that form. A key that fits no service gives no
                            // name.
                            if (json::uuidText(service.id) == key)
                                return service.name;
                        }
                    }
                    return std::nullopt;
                });
        };
        // The presenter is made in installVoiceViews() once the manager is attached; a request
        // before that does nothing.
        view.showVoiceSetup = [this] {
            if (m_voicePresenter)
                m_voicePresenter->showMethodSheet();
        };
    }
    // Looked up on each call, because the preference may be made after this line. Without one,
    // motion is not reduced.
    view.overlays.reduceMotion = [this] { return m_motionPreference && m_motionPreference->reducesMotion(); };
    // Makes a new palette view for each opening. The adapters over worktrees, jobs and files are
    // made once and kept in members, because the sources hold plain pointers to them.
    view.overlays.commandPalette = [this](std::function<void()>) -> QWidget * {
        Theme &theme = m_mainWindow->theme();
        CommandPaletteView::Sources sources;
        StatePaletteActions::Hooks hooks;
        if (WorktreeStore *store = neighboursOf(*m_state).worktrees->store()) {
            if (!m_paletteWorktrees) {
                m_paletteWorktrees = std::make_unique<StoreWorktrees>(*m_state, *store);
                // The sidebar's removal flow: the same confirmation and checks.
                m_paletteRemoval = new WorktreeRemovalPresenter(m_mainWindow.get(), *m_state, theme, *store);
            }
            // Watched, so a removal chosen after the presenter is gone does nothing.
            QPointer<WorktreeRemovalPresenter> removal = m_paletteRemoval;
            hooks.removeWorktree = [removal](const GitWorktree &worktree, const Project &project) {
                if (removal) {
                    removal->begin(worktree, project);
                }
            };
            sources.worktrees = m_paletteWorktrees.get();
            // The signals are named as text and matched at run time: renaming one in the store
            // still compiles but breaks this tie.
            sources.changeSignals = {{store, SIGNAL(otherWorktreesChanged())},
                                     {store, SIGNAL(removingPathsChanged())},
                                     {store, SIGNAL(locationsChanged())}};
        }
        if (m_jobs && m_jobs->operations()) {
            if (!m_paletteJobs) {
                m_paletteJobs = std::make_unique<LivePaletteJobs>(m_jobs);
            }
            sources.jobs = m_paletteJobs.get();
            // Finds the operations again at each use and holds the jobs only weakly, so a hook
            // called after they are gone does nothing or answers no.
            const auto operations = [jobs = std::weak_ptr<LiveJobs>(m_jobs)]() -> JobOperations * {
                const std::shared_ptr<LiveJobs> live = jobs.lock();
                return live ? live->operations() : nullptr;
            };
            hooks.pauseJobs = [operations] {
                if (JobOperations *jobs = operations()) {
                    jobs->pauseJobs();
                }
            };
            hooks.resumeJobs = [operations] {
                if (JobOperations *jobs = operations()) {
                    jobs->resumeJobs(jobs->now());
                }
            };
            // Missing operations count as not approved.
            hooks.isApproved = [operations](const Job &job) {
                const JobOperations *jobs = operations();
                return jobs != nullptr && jobs->approvalStatus(job).isApproved();
            };
            // The runner reads the job again and refuses one whose definition is not confirmed.
            hooks.startJobRun = [operations](const Job &job) -> std::optional<QUuid> {
                JobOperations *jobs = operations();
                if (jobs == nullptr) {
                    return std::nullopt;
                }
                // Two failures end in the same empty answer: startRun() giving no run, and a
                // thrown Error, which is logged first so that it does not leave the palette's
                // callback.
                try {
                    if (const std::optional<JobRun> run = jobs->runner().startRun(job, JobRunTrigger::manual)) {
                        return run->id;
                    }
                } catch (const Error &error) {
                    log(u"Bramblet",
                        QStringLiteral("The palette's run of a job did not start: ") + error.description());
                }
                return std::nullopt;
            };
            hooks.showJobInDashboard = [operations](const QUuid &jobId, const std::optional<QUuid> &runId) {
                if (JobOperations *jobs = operations()) {
                    jobs->showJobInDashboard(jobId, runId);
                }
            };
            hooks.openLastConversation = [operations](const Job &job) {
                JobOperations *jobs = operations();
                if (jobs == nullptr) {
                    return;
                }
                // Takes the runs in the order the runner gives them and stops at the first whose
                // conversation can be opened. With runs A, B and C, of which B and C can be
                // opened, B is opened; when none can, nothing happens.
                for (const JobRun &run : jobs->runner().runsForJob(job.id)) {
                    if (jobs->canOpenRunConversation(run)) {
                        jobs->openRunConversation(run, false);
                        return;
                    }
                }
            };
        }
        if (!m_paletteFiles) {
            m_paletteFiles = std::make_unique<IndexPaletteFiles>();
        }
        sources.files = m_paletteFiles.get();
        // Starts from the desktop's link opener and replaces only its notice, so the palette's
        // messages go through the state's desktop port.
        LinkOpener links = LinkOpener::desktop(theme);
        links.notice = [state = m_state.get()](const QString &text) { neighboursOf(*state).desktop->showNotice(text); };
        sources.actions = std::make_shared<StatePaletteActions>(*m_state, std::move(links), m_mainWindow.get(), hooks);
        return new CommandPaletteView(*m_state, theme, std::move(sources));
    };
    // The options have to be complete by now, since the window's view is built from them.
    auto *windowView = new MainWindowView(*m_state, m_mainWindow->theme(), view);
    m_mainWindow->setContent(windowView);
    // The desktop's title bar preference is applied only to a WindowTitleRow; for another kind of
    // row the cast gives null and the step is left out.
    if (auto *titleRow = qobject_cast<WindowTitleRow *>(windowView->titleRow())) {
        m_titleBarPreference = std::make_unique<DesktopTitleBarPreference>();
        m_titleBarPreference->apply(*titleRow->dragArea());
    }
    if (m_browsers) {
        // The window's inspector, reload and zoom keys act on the focused tab; the inspector and the
        // reload go where the shortcut monitor's do.
        MainWindowKeyboardCommands::Hooks keys;
        QPointer<BrowserManager> browsers(m_browsers.get());
        QPointer<ShellServices> services(m_services.get());
        // The hooks watch the services and the manager and do not own them, so a key that arrives
        // after either is gone has no effect.
        keys.toggleInspector = [services](const QUuid &id) {
            if (services)
                services->shortcutContext().toggleInspector(id);
        };
        keys.reloadBrowser = [services](const QUuid &id) {
            if (services)
                services->shortcutContext().reload(id);
        };
        keys.setPageZoom = [browsers](const QUuid &id, double factor) {
            if (browsers)
                browsers->setPageZoom(id, factor);
        };
        windowView->keyboardCommands()->setHooks(keys);
    }
    {
        // The first run's pages take the central area while the profile's first launch asks for them.
        MainWindowContentArea::ContentViews firstRun;
        StateGuard state(m_state.get());
        Theme *windowTheme = &m_mainWindow->theme();
        // These three are makers, called when the central area wants the page. Each tests the
        // guard first and gives null when the state is gone.
        firstRun.welcome = [state, windowTheme]() -> QWidget * {
            return state ? new WelcomeView(*state, *windowTheme) : nullptr;
        };
        firstRun.tour = [state, windowTheme]() -> QWidget * {
            return state ? new TourFirstProjectView(*state, *windowTheme) : nullptr;
        };
        firstRun.banner = [this, state, windowTheme]() -> QWidget * {
            if (!state) {
                return nullptr;
            }
            auto *banner = new MailingListBanner(*state, *windowTheme, std::make_shared<HttpMailingListService>(),
                                                 [state](const QUrl &url) {
                                                     if (state) {
                                                         neighboursOf(*state).desktop->openUrl(url);
                                                     }
                                                 });
            // The guide's drawer tab hides the strip while it is open.
            if (m_drawer) {
                // Ties the strip to the drawer made here; with the caller's own drawer port
                // m_drawer is null and there is nothing to follow. The connection ends with the
                // banner.
                connect(&m_drawer->store(), &FileDrawerStore::changed, banner, &MailingListBanner::refresh);
            }
            return banner;
        };
        windowView->contentArea()->setContentViews(std::move(firstRun));
    }
    // These steps follow setContent(): the first two fill slots in the status bar of the finished
    // view, and the third lays its overlays over the window.
    installStatusBarMetrics(windowView);
    installVoiceViews(windowView);
    installWindowOverlays();
    connect(m_mainWindow.get(), &MainWindow::firstShown, this, [this] {
        // Recorded before the signal, so that whatever a slot of mainWindowShown does is not
        // counted into the launch phase.
        neighboursOf(*m_state).telemetry->recordLaunchPhase(QStringLiteral("main_window_visible"));
        emit mainWindowShown();
    });
    connect(m_mainWindow.get(), &MainWindow::contentShown, this, &BrambletApp::initialLoadCompleted);
    // Closing the main window goes through the delegate's quit, with its question about active job
    // runs, and so can be refused.
    connect(m_mainWindow.get(), &MainWindow::closeRequested, m_delegate.get(), [this] { m_delegate->requestQuit(); });
    if (m_lock) {
        // Comes when a second launch over the same lock folder calls requestRaise() and then ends.
        connect(m_lock.get(), &SingleInstanceLock::raiseRequested, m_delegate.get(), [this] {
            log(u"Bramblet", u"Another launch asked for the main window");
            m_delegate->showMainWindow();
        });
    }
    m_mainWindow->show();
    // Launch work once the event loop runs, as the platform's did-finish-launching.
    QTimer::singleShot(0, m_delegate.get(), &AppDelegate::finishLaunching);
    return true;
}

AgentTerminalManager *BrambletApp::agentTerminalManager() const
{
    return m_agentTerminals ? m_agentTerminals->manager() : nullptr;
}

std::shared_ptr<AgentPaneServices> BrambletApp::agentPaneServices()
{
    // Agent panes need the running terminals and the live session store; without them the panes
    // keep their stand-in.
    auto *live = dynamic_cast<LiveSessionStore *>(neighboursOf(*m_state).sessions.get());
    // Each part can be missing by itself: no terminals made here, a connect() that failed, a
    // session store of another kind, for which the cast gives null, or a live one without its
    // store.
    if (!m_agentTerminals || m_agentTerminals->manager() == nullptr || live == nullptr || live->store() == nullptr) {
        return {};
    }
    auto services = std::make_shared<AgentPaneServices>(*live->store(), m_agentTerminals->manager());
    services->memory = stateMemoryNotices(*m_state);
    // The pane's worktree badge, "New Worktree…" and Review Changes.
    StateGuard state(m_state.get());
    // Without a worktree store these two callbacks stay empty, while isEnabled and
    // openChangesReview below are set in either case.
    if (WorktreeStore *store = neighboursOf(*m_state).worktrees->store()) {
        QPointer<WorktreeStore> worktrees(store);
        services->worktrees.isRepositoryProject = [worktrees](const Project &project) {
            return worktrees && worktrees->isRepositoryProject(project);
        };
        services->worktrees.worktreeContaining = [worktrees](const QString &folder,
                                                             const Project &project) -> std::optional<GitWorktree> {
            return worktrees ? worktrees->worktreeContaining(folder, project) : std::nullopt;
        };
    }
    // The setting is read on each call, so switching worktrees on or off needs no new services
    // object.
    services->worktrees.isEnabled = [state] {
        return state && settingsStoreOf(*state).settings().experimental.worktrees;
    };
    services->worktrees.openChangesReview = [state](const QString &folder, const QString &title) {
        if (state) {
            workspaceops::openChangesReview(*state, folder, title, QStringLiteral("ui"));
        }
    };
    return services;
}

// Builds the hooks through which the browser manager reads and changes the state. The manager is
// made before the state, so each hook reads the holder when it is called; while the holder is
// empty a hook answers with no, with nothing found or by doing nothing.
std::unique_ptr<BrowserManager> BrambletApp::makeBrowserManager(std::shared_ptr<AppState *> holder)
{
    BrowserManager::Hooks hooks;
    hooks.session = [holder](const QUuid &id) -> std::optional<BrowserSession> {
        const AppState *state = *holder;
        if (state == nullptr) {
            return std::nullopt;
        }
        const auto &sessions = neighboursOf(*state).sessions->browserSessions;
        const auto found = sessions.constFind(id);
        // Gives a copy, so the manager holds no reference into a map that the next update may
        // replace.
        return found == sessions.cend() ? std::nullopt : std::optional<BrowserSession>(*found);
    };
    // One change of the published tabs per update, so observers see it once.
    hooks.updateSession = [holder](const QUuid &id, const std::function<void(BrowserSession &)> &change) {
        AppState *state = *holder;
        if (state == nullptr) {
            return;
        }
        SessionStorePort &port = *neighboursOf(*state).sessions;
        auto *live = dynamic_cast<LiveSessionStore *>(&port);
        if (live != nullptr && live->store() != nullptr) {
            // A copy of the whole map: the non-const find() detaches it from the store's, so the
            // change reaches the store only through setBrowserSessions(). An unknown id returns
            // before anything is published.
            QMap<QUuid, BrowserSession> sessions = live->store()->browserSessions();
            const auto found = sessions.find(id);
            if (found == sessions.end()) {
                return;
            }
            change(*found);
            live->store()->setBrowserSessions(std::move(sessions));
            return;
        }
        // A store of another kind has no publishing step here; its map is changed in place, and an
        // unknown id is ignored.
        if (const auto found = port.browserSessions.find(id); found != port.browserSessions.end()) {
            change(*found);
        }
    };
    hooks.serviceRunning = [holder](const QUuid &serviceId) {
        const AppState *state = *holder;
        const std::optional<Service> service =
            state != nullptr ? workspaceStoreOf(*state).serviceWithId(serviceId) : std::nullopt;
        return service && service->state == ProcessState::running;
    };
    hooks.serviceChanging = [holder](const QUuid &serviceId) {
        const AppState *state = *holder;
        const std::optional<Service> service =
            state != nullptr ? workspaceStoreOf(*state).serviceWithId(serviceId) : std::nullopt;
        // Covers the states between stopped and running, for which serviceRunning answers false.
        // An unknown service answers false to both.
        return service && service->state.isStartingOrStopping();
    };
    hooks.openLinkInNewTab = [holder](const QUrl &url, const QUuid &beside, bool inheritProject) {
        AppState *state = *holder;
        return state != nullptr && browserPaneStoreOf(*state).openLinkBesideTab(url, beside, inheritProject);
    };
    hooks.returnDownloadTabToOpener = [holder](const QUuid &tab, const QUuid &opener,
                                               const std::function<void()> &moveDownloads) {
        if (AppState *state = *holder) {
            browserPaneStoreOf(*state).returnDownloadTabToOpener(tab, opener, moveDownloads);
        }
    };
    hooks.openExternally = [holder](const QUrl &url) {
        if (AppState *state = *holder) {
            neighboursOf(*state).desktop->openUrl(url);
        }
    };
    // An unknown tab gets no delay. The pressure flag comes from the manager here, while
    // tabSleepsInBackground() asks for the delay without pressure, so the two can differ for one
    // tab.
    hooks.sleepDelay = [holder](const QUuid &id, bool underPressure) -> std::optional<qint64> {
        const AppState *state = *holder;
        if (state == nullptr) {
            return std::nullopt;
        }
        const auto &sessions = neighboursOf(*state).sessions->browserSessions;
        const auto found = sessions.constFind(id);
        if (found == sessions.cend()) {
            return std::nullopt;
        }
        return tabSleepDelay(found->sleep, settingsStoreOf(*state).settings().unusedTabUnload, underPressure);
    };
    hooks.screenshotFlashEnabled = [holder] {
        const AppState *state = *holder;
        return state != nullptr && settingsStoreOf(*state).settings().screenshotFlashEnabled;
    };
    hooks.sessionIdsOfService = [holder](const QUuid &serviceId) {
        QList<QUuid> ids;
        if (const AppState *state = *holder) {
            // std::as_const keeps the loop from detaching a shared map, which would copy it just
            // for reading.
            for (const BrowserSession &session : std::as_const(neighboursOf(*state).sessions->browserSessions)) {
                if (session.projectId == serviceId) {
                    ids.append(session.id);
                }
            }
        }
        return ids;
    };
    hooks.sleepsInBackground = [holder](const QUuid &id) {
        const AppState *state = *holder;
        return state != nullptr && tabSleepsInBackground(*state, id);
    };
    hooks.rehostFloating = [holder](const QUuid &id) {
        AppState *state = *holder;
        // False without a state as well as when the floating panels do not take the tab's view, so
        // the caller learns whether it was rehosted.
        return state != nullptr && floatingPanelManagerOf(*state).rehostWebView(id);
    };
    addInspectorHooks(hooks, [holder] { return *holder; });
    return std::make_unique<BrowserManager>(std::move(hooks));
}

PaneContentFactory BrambletApp::agentPaneContents(std::shared_ptr<AgentPaneServices> services)
{
    auto parts = makeAgentPaneParts();
    // Looked up on each call, as the services may be gone before the panes are; a null time is
    // given then.
    parts->wakeSuppressedUntil = [this] {
        return m_services ? m_services->navigation().suppressWakeObserversUntil() : QDateTime();
    };
    return makeAgentPaneContentFactory(std::move(services), std::move(parts));
}

void BrambletApp::startIdleMonitor()
{
    DesktopIdleMonitor::Options idle;
    // The same two buses as the delegate's observers, so that both follow one session and a caller
    // who replaces a bus replaces it for both.
    idle.sessionBus = m_options.delegate.observers.sessionBus;
    idle.loginBus = m_options.delegate.observers.loginBus;
    idle.sessionPath = [this] { return m_delegate ? m_delegate->observers().sessionPath() : std::nullopt; };
    m_idleMonitor = std::make_unique<DesktopIdleMonitor>(std::move(idle));
    // 0.0 reads as input at this very moment, so without a monitor the person counts as present
    // and not as away.
    m_metrics->setSecondsSinceLastInput([monitor = QPointer<DesktopIdleMonitor>(m_idleMonitor.get())] {
        return monitor ? monitor->secondsSinceLastInput() : 0.0;
    });
    // Started last, once the metrics have their reader. The shared event watch supplies the input
    // to the program's own windows.
    m_idleMonitor->start(&applicationEvents());
}

ApplicationEventWatch &BrambletApp::applicationEvents()
{
    // Made at the first call and then shared, so the application has one such filter. The watch
    // installs itself in its constructor, and the application object must exist by then.
    if (!m_applicationEvents) {
        m_applicationEvents = std::make_unique<ApplicationEventWatch>();
    }
    return *m_applicationEvents;
}

void BrambletApp::connectPomodoro()
{
    // What must survive a restart goes into the settings' timer group, saved with them.
    StateGuard state(m_state.get());
    m_pomodoro->onPersistedStateChange = [state](const PomodoroSettings::PersistedState &record) {
        // An equal record is dropped, so a report that changes nothing does not write the settings
        // again.
        if (!state || settingsStoreOf(*state).settings().pomodoro.state == record) {
            return;
        }
        // Settings are replaced as a whole, so the change starts from a fresh copy of the current
        // ones. A copy kept from earlier would undo what was changed in between.
        Configuration::Settings next = settingsStoreOf(*state).settings();
        next.pomodoro.state = record;
        settingsStoreOf(*state).updateSettings(next, QStringLiteral("automatic"));
    };
    // The state's object is the receiver, so the connection ends with it and not only with the
    // timer's store.
    connect(m_pomodoro.get(), &PomodoroStore::analyticsEvent, state.object(), [state](const QString &name) {
        if (state) {
            neighboursOf(*state).telemetry->track(name);
        }
    });
}

// Called after the delegate is made and before the main window, so the launch phases recorded here
// come before the one for the visible window.
void BrambletApp::configureStartup()
{
    // The updater exists in every run; it starts only outside test runs.
    m_updaterCallbacks = std::make_shared<UpdaterCallbacks>(AppUpdate::shared());
    auto updater = std::make_unique<SystemPackageUpdater>(m_updaterCallbacks);
    const bool testRun = m_options.delegate.testRun;
    if (!testRun) {
        updater->start();
    }
    m_updater = std::move(updater);
    // A test run leaves here with an updater that exists but was not started: no launch phase is
    // recorded and no stored data is deleted.
    if (testRun) {
        return;
    }
    m_updater->setAutomaticallyDownloadsUpdates(true);
    TelemetryPort &telemetry = *neighboursOf(*m_state).telemetry;
    telemetry.recordLaunchPhase(QStringLiteral("crash_reporter_configured"));
    telemetry.recordLaunchPhase(QStringLiteral("app_init_started"));
    // Nothing is installed before the profile's settings are read (the load decides, from the
    // person's choice on this computer). Without that choice here, what an earlier run left unsent
    // is deleted now.
    if (!consent::analyticsAllowed(userDefaultsOf(*m_state), true)) {
        clearStoredAnalyticsData();
    }
}

// Makes the shell services, ties the devices, the desktop, the delegate and the job operations to
// them, and builds the menus. It needs the state, the delegate and the main window. The window's
// content does not exist yet, so callbacks that use it look it up when they run.
void BrambletApp::installShell()
{
    // Before the load: the load installs the keyboard monitor through the desktop.
    ShellServices::Options shellOptions;
    // The monitor's window answers: the window's view is made later, so it is looked up on use.
    auto context = std::make_unique<WindowShortcutContext>(*m_state, [this]() -> MainWindowView * {
        // Null while there is no window or its content is not yet a MainWindowView; the context
        // has to cope with that answer during launch.
        return m_mainWindow ? qobject_cast<MainWindowView *>(m_mainWindow->content()) : nullptr;
    });
    context->setBrowsers(m_browsers.get());
    if (m_drawer)
        context->setDrawer(&m_drawer->store());
    shellOptions.shortcutContext = std::move(context);
    m_services = std::make_unique<ShellServices>(*m_state, std::move(shellOptions));
    m_devices->setNotifications(&m_services->notifications());
    if (m_desktop) {
        // Undone in the destructor with attach(nullptr), since the desktop keeps pointing at the
        // services.
        m_desktop->attach(m_services.get());
        // The state's brief notices go to the main window's view, made later and looked up on use.
        m_desktop->setNoticeSink([this](const QString &text) {
            if (auto *view = m_mainWindow ? qobject_cast<MainWindowView *>(m_mainWindow->content()) : nullptr)
                view->showNotice(text);
        });
    }
    connect(m_delegate.get(), &AppDelegate::terminated, m_services.get(), &ShellServices::stop);
    // What the job operations ask of the window: a tab of a link's server, the pane of an agent
    // session, the review notification to post or withdraw. The window has no picture gallery, so
    // `showInGallery` stays empty.
    if (JobOperations *operations = m_jobs ? m_jobs->operations() : nullptr) {
        // Plain pointers into m_services are enough, because the destructor replaces the hooks
        // with empty ones while the services still stand.
        NavigationManager *navigation = &m_services->navigation();
        AgentNotificationManager *notices = &m_services->agentNotifications();
        JobOperations::WindowHooks hooks;
        hooks.openInSameServerTab = [navigation](const QUrl &url) { return navigation->openInSameServerTab(url); };
        hooks.revealAgentSession = [navigation](const QUuid &id) { navigation->revealAgentSession(id); };
        hooks.removeReviewNotification = [notices](const QUuid &jobId) { notices->removeReviewNotification(jobId); };
        hooks.notifyNeedsConfirmation = [notices](const Job &job, const QStringList &changeLines,
                                                  JobApprovalStatus::Kind status) {
            notices->notifyJobNeedsConfirmation(job, changeLines, status);
        };
        operations->setWindowHooks(std::move(hooks));
    }
    // Memory growth: the system notification, and the banners' "Quit and Reopen" through the
    // normal quit; a refused quit ends the waiting relaunch.
    connect(&memoryNoticeStoreOf(*m_state), &MemoryNoticeStore::memoryGrowthNotified, m_services.get(),
            [this](const MemoryGrowth &notice) {
                m_services->agentNotifications().notifyMemoryGrowth(notice, notice.summaryText(),
                                                                    notice.detailText(QDateTime::currentDateTimeUtc()),
                                                                    formatMemoryMB(notice.toMB));
            });
    connect(&memoryNoticeStoreOf(*m_state), &MemoryNoticeStore::quitForRelaunchRequested, m_delegate.get(), [this] {
        // requestQuit() is false both for a refused quit and for one already under way.
        // isTerminating() tells them apart, so only a real refusal ends the waiting relaunch.
        if (!m_delegate->requestQuit() && !m_delegate->isTerminating()) {
            memoryNoticeStoreOf(*m_state).relaunchRefused();
        }
    });

    // A function that returns a function: the address is fixed when the menus are built and opened
    // when the item is chosen.
    auto openLink = [this](const QUrl &url) {
        return [this, url] {
            // openOutside() belongs to the desktop made here; a desktop port from the caller is
            // asked through the general openUrl().
            if (m_desktop) {
                m_desktop->openOutside(url);
            } else {
                neighboursOf(*m_state).desktop->openUrl(url);
            }
        };
    };
    MainMenus::Actions actions;
    actions.checkForUpdates = [this] {
        // The check comes first and its notice is read after it. An empty notice shows nothing, as
        // the updater then speaks for itself.
        m_updater->checkForUpdates();
        const QString notice = m_updater->checkNotice();
        auto *view = m_mainWindow ? qobject_cast<MainWindowView *>(m_mainWindow->content()) : nullptr;
        if (!notice.isEmpty() && view)
            view->showNotice(notice);
    };
    actions.relaunch = [this] { m_delegate->relaunch(); };
    actions.openProcessManager = [this] { openProcessManager(); };
    actions.openSettings = [this] { openSettings(); };
    actions.showFeedback = [this] { showFeedback(); };
    actions.openGuide = [this] {
        if (StatePieces *pieces = piecesOf(*m_state))
            pieces->guideProgress().openGuide();
    };
    actions.showMailingList = [this] { showMailingList(); };
    actions.about = [this] { showAbout(); };
    // The two addresses are read here and not when the item is chosen, so an invalid one stops the
    // program during launch.
    actions.openDocs = openLink(AppLinks::docs());
    actions.openCommunity = openLink(AppLinks::communityInvite());
    actions.quit = [this] { m_delegate->requestQuit(); };
    // The window's view is made after the menus; they find it when used.
    actions.closeActivePane = [this](QWidget *) {
        if (auto *view = qobject_cast<MainWindowView *>(m_mainWindow->content())) {
            view->closeActivePane();
        }
    };
    actions.reopenClosedPane = [this] {
        if (auto *view = qobject_cast<MainWindowView *>(m_mainWindow->content())) {
            view->reopenClosedPane();
        }
    };
    // Find goes to the log or terminal that has the keyboard, else to the view's page.
    const auto findStep = [this](void (FindHost::*step)(), bool orPage) {
        // `step` points to one of FindHost's methods and is called on the host found around the
        // focused widget. `orPage` is true for Find alone, so Find Next and Find Previous do
        // nothing when no log or terminal has the keyboard.
        return [this, step, orPage] {
            if (FindHost *host = FindHost::around(QApplication::focusWidget())) {
                (host->*step)();
                return;
            }
            if (!orPage)
                return;
            // Posted by name; start() connects this request to the browser manager, which signals
            // the pane that shows the tab. Without a target tab nothing is sent.
            if (const std::optional<QUuid> tab = m_services->keyboardShortcutMonitor().browserTarget())
                ShellRequests::shared().post(QStringLiteral("dev.bramblet.findInPageToggleRequested"),
                                             {{QStringLiteral("sessionId"), *tab}});
        };
    };
    actions.find = findStep(&FindHost::showFind, true);
    actions.findNext = findStep(&FindHost::findNext, false);
    actions.findPrevious = findStep(&FindHost::findPrevious, false);
    // The panel store is looked up when the item is chosen, as with the dashboard items below; the
    // menus keep no reference to it.
    actions.toggleZenMode = [this] { panelUIStoreOf(*m_state).toggleTabRows(); };
    actions.toggleDashboard = [this] { panelUIStoreOf(*m_state).toggleDashboard(); };
    actions.toggleDashboardExpanded = [this] { panelUIStoreOf(*m_state).toggleDashboardExpanded(); };
    ServerMessages::Options feed;
    feed.userDefaults = &userDefaultsOf(*m_state);
    feed.buildNumber = bundleBuildNumber();
    // Has to exist before the menus, which get a plain pointer to it, and before start() builds
    // the announcement button over it.
    m_serverMessages = std::make_unique<ServerMessages>(feed);
    m_serverMessages->start(); // fetches nothing in a test run
    actions.announcements = m_serverMessages.get();
    // The actions are moved into the menus here, so one filled in later would not reach them.
    m_menus = MainMenus::install(m_mainWindow.get(), *m_state, std::move(actions));
    // A key no shortcut rule takes still reaches the menu item with that key equivalent.
    QPointer<MainMenus> menus(m_menus);
    // Set only now, because the fallback needs the menus. It answers false once they are gone, and
    // the key then counts as not taken.
    m_services->keyboardShortcutMonitor().setMenuFallback(
        [menus](const KeyPress &press) { return menus && menus->triggerKeyEquivalent(press); });
}

Theme &BrambletApp::theme() const
{
    return m_mainWindow->theme();
}

// Makes the window once and a view for each opening, then brings the window forward over the main
// window. Calling it while the window is open only raises it.
ProcessManagerWindow &BrambletApp::openProcessManager()
{
    if (!m_processManagerWindow) {
        m_processManagerWindow = std::make_unique<ProcessManagerWindow>(theme());
        // Closing drops the view: the next opening starts from the initial filters and selection.
        connect(m_processManagerWindow.get(), &ProcessManagerWindow::closed, this, [this] {
            // Put off to the event loop because closed is emitted inside hideEvent(), possibly
            // under the view's own closeRequested; deleting the view there would destroy an object
            // whose code is still running. Visibility is asked again at that time, so a window
            // that was reopened meanwhile, or only minimised, keeps its view.
            QTimer::singleShot(0, m_processManagerWindow.get(), [window = m_processManagerWindow.get()] {
                if (!window->isVisible()) {
                    window->setContent(nullptr);
                }
            });
        });
    }
    // Skipped while the old view is still there, so a window that is already open keeps its
    // filters and selection. Without an inspector the window opens empty.
    if (!m_processManagerWindow->content() && m_processInspector) {
        ProcessManagerView::Services services;
        // Asked again for each list, so services added after the view was made appear in it.
        services.services = [this] { return processListServices(*m_state); };
        services.keepDeviceRunning = [](const ProcessInspectorEntry &entry) {
            if (entry.device) {
                ShellDevices::keepRunning(entry.device->platform, entry.device->id);
            }
        };
        services.featureUsed = [this] {
            neighboursOf(*m_state).telemetry->trackFeatureUse(QStringLiteral("processManager"), QStringLiteral("ui"));
        };
        auto *view = new ProcessManagerView(*m_processInspector, theme(), std::move(services));
        connect(view, &ProcessManagerView::closeRequested, m_processManagerWindow.get(), &QWidget::close);
        m_processManagerWindow->setContent(view);
    }
    m_processManagerWindow->present(m_mainWindow.get());
    return *m_processManagerWindow;
}

// The jobs pages over the live job operations: the review sheet, the dashboard's Jobs page and its
// count, and a job run in the file drawer. Each holds the operations weakly.
void BrambletApp::installJobPages(MainWindowView::Options &view)
{
    // Without operations the job entries of the options stay empty, and the window is built
    // without these pages.
    JobOperations *operations = m_jobs ? m_jobs->operations() : nullptr;
    if (operations == nullptr) {
        return;
    }
    // The context also carries a plain pointer to the operations, so each callback below tests
    // `weak` before it touches the context.
    QPointer<JobOperations> weak(operations);
    Theme &theme = m_mainWindow->theme();
    JobPagesContext context;
    context.operations = operations;
    context.theme = &theme;
    // One view state for every run page, so that a page rebuilt for the same run (the pages rebuild
    // theirs on each selection) finds its open rows, its output and its folder's repository answer.
    auto store = std::make_shared<JobRunPageStore>();
    // Dereferences `weak` without a test. Its callers below test it first, and a new caller must
    // do the same.
    const auto pageContext = [weak, &theme, store] {
        JobRunPageContext page = JobRunPageContext::fromOperations(*weak, theme);
        page.store = store;
        return page;
    };
    // A run's page, its output page and its menu entries come from the run page's own views.
    context.runPage = [weak, pageContext](const Job &job, const JobRun &run,
                                          const JobPagesContext::RunPageOptions &given, QWidget *parent) -> QWidget * {
        if (!weak)
            return nullptr;
        return JobRunView::forJobPage(pageContext(), job, run, given, parent);
    };
    context.runCommands = [weak, pageContext](QMenu *menu, const Job &job, const JobRun &run,
                                              std::function<void()> showOutput) {
        if (!weak || !menu)
            return;
        // Built for this one call, as addJobRunCommands() takes it by name; the shared store
        // inside is the same as that of the run pages.
        JobRunPageContext page = pageContext();
        addJobRunCommands(*menu, page, job, run, std::move(showOutput));
    };
    context.outputPage = [weak, pageContext](const Job &, const JobRun &run, std::function<void()> onBack,
                                             QWidget *parent) -> QWidget * {
        if (!weak)
            return nullptr;
        auto *output = new JobOutputView(pageContext(), run, parent);
        // onBack moves into a connection whose receiver is the page itself, so it is released
        // together with the page. It may be empty.
        QObject::connect(output, &JobOutputView::back, output, [onBack = std::move(onBack)] {
            if (onBack)
                onBack();
        });
        return output;
    };
    view.jobReview = [weak, &theme](const JobReviewRequest &request, std::function<void()> done) -> QWidget * {
        return weak ? makeJobReviewSheet(*weak, theme, request, std::move(done)) : nullptr;
    };
    // The lambda copies the context at this point, so its page and command callbacks have to be
    // set above this line.
    view.jobsPage = [weak, context]() -> QWidget * { return weak ? makeJobsPage(context) : nullptr; };
    view.jobsWaiting = [weak] { return weak ? weak->jobsAttentionCount() : 0; };
    view.jobRunView = [weak, context](const QUuid &jobId, const QUuid &runId) -> QWidget * {
        return weak ? makeJobRunDrawerView(context, jobId, runId) : nullptr;
    };
    view.jobName = [weak](const QUuid &jobId) -> std::optional<QString> {
        if (!weak)
            return std::nullopt;
        // Read again on each call, so a renamed job shows its new name; a job that no longer
        // exists gives none.
        const std::optional<Job> job = weak->jobWithId(jobId);
        return job ? std::optional<QString>(job->name) : std::nullopt;
    };
}

// What lies over the main window's content while its part asks: the focus timer's break screen and
// the agents' browser requests.
void BrambletApp::installWindowOverlays()
{
    if (!m_mainWindow) {
        return;
    }
    if (m_pomodoro) {
        // The break screen covers the window while the timer asks for it.
        if (!m_motionPreference)
            m_motionPreference = std::make_unique<DesktopMotionPreference>();
        StateGuard state(m_state.get());
        PomodoroBreakOverlayHost::Options overlay;
        overlay.setVisualStyle = [state](PomodoroVisualStyle style) {
            if (state)
                settingsStoreOf(*state).setPomodoroVisualStyle(style);
        };
        // Holds the preference by plain pointer, which is why the object is made only when missing
        // and not replaced.
        overlay.reduceMotion = [preference = m_motionPreference.get()] { return preference->reducesMotion(); };
        m_breakOverlay = std::make_unique<PomodoroBreakOverlayHost>(*m_pomodoro, m_mainWindow.get(), overlay);
    }
    if (m_browserAgent) {
        // Agents' browser requests wait on cards at the window's top until the person answers.
        StateGuard state(m_state.get());
        new BrowserAgentApprovalOverlay(
            theme(), m_browserAgent->approvals(),
            [state](const QUuid &sessionId, const std::optional<QUuid> &projectId) {
                if (!state)
                    return;
                const auto &sessions = neighboursOf(*state).sessions->agentSessions;
                // The request may come from a session that has ended by the time its card is used;
                // nothing is opened then.
                const auto found = sessions.constFind(sessionId);
                if (found != sessions.cend())
                    viewops::openAgentSessionPanel(*state, *found, projectId);
            },
            m_mainWindow.get());
    }
}

void BrambletApp::installStatusBarMetrics(MainWindowView *view)
{
    // Another kind of status bar, or none, gives null, and the items are left out. A part that is
    // missing below leaves its own slot unfilled.
    auto *bar = qobject_cast<WindowStatusBar *>(view->statusBar());
    if (bar == nullptr) {
        return;
    }
    if (JobOperations *operations = m_jobs ? m_jobs->operations() : nullptr) {
        bar->setWidget(WindowStatusBar::Slot::jobs, new JobsStatusBarItem(*operations, theme()));
    }
    if (m_pomodoro) {
        bar->setWidget(WindowStatusBar::Slot::pomodoro, new PomodoroToolbarWidget(*m_pomodoro, theme()));
        StateGuard state(m_state.get());
        // The bar gets a question and not a value. settingsChanged is tied to the bar's refresh(),
        // so switching the timer on or off shows while the program runs.
        bar->setPomodoroEnabled([state] { return state && settingsStoreOf(*state).settings().pomodoro.enabled; });
        connect(&settingsStoreOf(*m_state), &SettingsStore::settingsChanged, bar, &WindowStatusBar::refresh);
    }
    // Set before the inspector is tested, as this item needs only the state.
    auto *unused = new UnusedAgentsWidget(*m_state, theme());
    connect(unused, &UnusedAgentsWidget::presenceChanged, bar, &WindowStatusBar::refresh);
    bar->setWidget(WindowStatusBar::Slot::unusedAgents, unused);
    if (!m_processInspector) {
        return;
    }
    SystemMetricsWidget::Actions actions;
    actions.openProcessManager = [this] { openProcessManager(); };
    // The choice goes into the settings, and the connection below brings the stored mode back to
    // the widget. A mode changed elsewhere reaches it by the same way.
    actions.changeDisplayMode = [this](SystemMetricsWidget::DisplayMode mode) {
        settingsStoreOf(*m_state).setSystemMetricsDisplayMode(mode);
    };
    auto *metrics =
        new SystemMetricsWidget(*m_processInspector, theme(),
                                settingsStoreOf(*m_state).settings().systemMetricsDisplayMode, std::move(actions));
    connect(&settingsStoreOf(*m_state), &SettingsStore::settingsChanged, metrics, [this, metrics] {
        metrics->setDisplayMode(settingsStoreOf(*m_state).settings().systemMetricsDisplayMode);
    });
    bar->setWidget(WindowStatusBar::Slot::systemMetrics, metrics);
}

VoiceViewContext BrambletApp::voiceViewContext() const
{
    // Both callbacks read the state when called: key bindings changed later are seen, and without
    // a state the default bindings are given and no link opens.
    VoiceViewContext context;
    StateGuard state(m_state.get());
    context.keyBindings = [state] {
        return state ? settingsStoreOf(*state).settings().keyBindings : KeyBindingsSettings();
    };
    context.openUrl = [state](const QUrl &url) {
        if (state)
            neighboursOf(*state).desktop->openUrl(url);
    };
    return context;
}

void BrambletApp::installVoiceViews(MainWindowView *view)
{
    if (!m_voice)
        return;
    // The bar is taken now, beside the other status bar items: by the time the state's load makes
    // the manager, the first start's welcome pages may hide it, and a hidden bar is not handed out.
    QPointer<WindowStatusBar> bar(qobject_cast<WindowStatusBar *>(view->statusBar()));
    m_voice->whenAttached([this, bar](VoiceInputManager &manager) {
        // Made once and kept, so if this callback runs again the set-up sheet keeps its presenter.
        if (!m_voicePresenter) {
            m_voicePresenter = new VoiceSetupPresenter(
                theme(), manager, voiceViewContext(), [this]() -> QWidget * { return m_mainWindow.get(); }, this);
        }
        if (!bar)
            return;
        // The bar may have gone between the start and the arrival of the manager, hence the test
        // above. The answer below is a constant true, since this line is reached only with a
        // manager.
        bar->setWidget(WindowStatusBar::Slot::voice, makeVoiceToolbarWidget(manager));
        bar->setVoiceAvailable([] { return true; });
    });
}

// Serves two places, the status bar's slot and the window's corner while the bar is hidden. The
// widget can ask whether the bar is visible, and a change of the panel store refreshes it.
QWidget *BrambletApp::makeVoiceToolbarWidget(VoiceInputManager &manager)
{
    VoiceToolbarWidget::Hooks hooks;
    // The context is read when the button is pressed and not when the widget is made, so it fits
    // what the person is working in then.
    hooks.toggle = [this] { m_voice->toggleRecording(m_services->keyboardShortcutMonitor().voiceContext()); };
    StateGuard state(m_state.get());
    // Without a state the bar counts as visible.
    hooks.statusBarVisible = [state] { return !state || panelUIStoreOf(*state).isStatusBarVisible(); };
    auto *widget = new VoiceToolbarWidget(theme(), manager, manager.recorder(), voiceViewContext(), std::move(hooks));
    connect(&panelUIStoreOf(*m_state), &PanelUIStore::changed, widget, &VoiceToolbarWidget::refresh);
    return widget;
}

void BrambletApp::startProcessInspector()
{
    m_processInspector = std::make_unique<ProcessInspector>(ProcessInspector::Options());
    // The state and the devices both add to the environment before it is moved into the inspector;
    // a hook added to the local copy afterwards would have no effect.
    ProcessInspector::Environment environment = processInspectorEnvironment(*m_state);
    ShellDevices::addInspectorHooks(environment);
    m_processInspector->setEnvironment(std::move(environment));
    m_processInspector->observeAppActivity();
    // It samples while a window of ours is on screen: some window exposed and not minimised.
    m_windowVisibility = std::make_unique<WindowVisibility>(applicationEvents());
    connect(m_windowVisibility.get(), &WindowVisibility::visibleChanged, m_processInspector.get(),
            &ProcessInspector::setWindowsVisible);
    // The connection reports only later changes, so the present value is handed over once by hand.
    m_processInspector->setWindowsVisible(m_windowVisibility->isVisible());
}

SettingsWindow &BrambletApp::openSettings()
{
    // The ports are chosen once, at the first opening, and stay with the kept window. Parts that
    // may appear later are therefore passed as callbacks.
    if (!m_settingsWindow) {
        auto ports = std::make_unique<SettingsPorts>();
        if (m_browserAgent) {
            ports->browserGrants = std::make_shared<ApprovalGrants>(m_browserAgent->approvals());
        }
        StateGuard state(m_state.get());
        ports->aboutContent = [state](Theme &theme, QWidget *parent) -> QWidget * {
            return new AboutView(
                theme, displayVersionString(),
                [state](const QUrl &url, const QString &name) {
                    if (!state) {
                        return;
                    }
                    // The page is opened through the state's desktop port, and the event carries
                    // the link's name, not its address.
                    neighboursOf(*state).desktop->openUrl(url);
                    neighboursOf(*state).telemetry->track(QStringLiteral("external_link_opened"),
                                                          {{QStringLiteral("destination"), name}});
                },
                parent);
        };
        // The Jobs page reaches the program's job operations; a state made with its own jobs has none.
        if (m_jobs && m_jobs->operations()) {
            ports->jobs = makeLiveJobsSettings(m_jobs->operations());
        }
        if (m_voice) {
            // Both callbacks look their object up on use: the manager comes with the state's load,
            // and the presenter is made after that.
            ports->voice = std::make_shared<LiveVoiceSetup>([voice = m_voice] { return voice->manager(); },
                                                            [this] { return m_voicePresenter.data(); });
        }
        m_settingsWindow = std::make_unique<SettingsWindow>(theme(), *m_state, std::move(ports));
    }
    m_settingsWindow->present(m_mainWindow.get());
    return *m_settingsWindow;
}

void BrambletApp::showAbout()
{
    // A second request brings the open box forward and does not make another.
    if (m_aboutBox) {
        m_aboutBox->raise();
        m_aboutBox->activateWindow();
        return;
    }
    StateGuard state(m_state.get());
    m_aboutBox = AboutView::showWindow(
        m_mainWindow->theme(), displayVersionString(),
        [state](const QUrl &url, const QString &name) {
            if (!state) {
                return;
            }
            neighboursOf(*state).desktop->openUrl(url);
            neighboursOf(*state).telemetry->track(QStringLiteral("external_link_opened"),
                                                  {{QStringLiteral("destination"), name}});
        },
        m_mainWindow.get());
}

void BrambletApp::showFeedback()
{
    // An open sheet is left as it is, so a half-written message is not lost to a second request.
    if (m_feedbackDialog) {
        return;
    }
    // Made before the dialog it closes: m_feedbackDialog is read when the callback runs, by which
    // time presentAsSheet() has returned the dialog. It is tested because the dialog may already
    // be gone.
    auto close = [this] {
        if (m_feedbackDialog) {
            m_feedbackDialog->close();
        }
    };
    auto *sheet = new FeedbackSheet(theme(), std::make_shared<HttpFeedbackService>(), close);
    m_feedbackDialog = sheet->presentAsSheet(m_mainWindow.get());
    sheet->setFocus();
}

void BrambletApp::showMailingList()
{
    // One sheet at a time, so a second request cannot start another sign-up beside an open one.
    if (m_mailingListDialog) {
        return;
    }
    auto close = [this] {
        if (m_mailingListDialog) {
            m_mailingListDialog->close();
        }
    };
    MailingListSheet::Actions actions;
    // The sign-up is recorded even when its answer comes after the sheet was closed.
    actions.recordSubscription = [state = StateGuard(m_state.get())](const QString &email) {
        // Uses only its guard and neither the dialog nor this object, so a late answer is still
        // recorded while the state lives and dropped afterwards.
        if (state) {
            settingsStoreOf(*state).recordMailingListSubscription(email);
        }
    };
    // Signing up and dismissing end the same way. The callback is copied into both actions, and
    // each copy reads m_mailingListDialog when it runs.
    actions.onSubscribed = close;
    actions.onDismiss = close;
    actions.openUrl = [state = StateGuard(m_state.get())](const QUrl &url) {
        if (state) {
            neighboursOf(*state).desktop->openUrl(url);
        }
    };
    auto *sheet = new MailingListSheet(theme(), std::make_shared<HttpMailingListService>(), std::move(actions));
    m_mailingListDialog = sheet->presentAsSheet(m_mainWindow.get());
    // The focus is given after the sheet is on the screen, so typing goes into it at once.
    sheet->setFocus();
}

} // namespace bramblet
