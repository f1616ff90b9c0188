#pragma once

// The application object: the one AppState of the process, its windows (the main window, "Process
// Manager" and settings), the delegate that runs launch and quit, and the software updater. It makes
// sure this is the only Bramblet of the user's session first: a second launch asks the running one
// to raise its window and goes no further.

#include "layout/PaneContext.h"
#include "shell/AppDelegate.h"
#include "shell/MainMenus.h"
#include "shell/window/MainWindowView.h"
#include "state/AppStateOptions.h"
#include "state/StateFactory.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <memory>

namespace bramblet {

class AppState;
class BrowserManager;
class BrowserAgentHost;
class BrowserManagerHost;
class ApplicationEventWatch;
class PaletteJobs;
class PaletteFiles;
class PaletteWorktrees;
class WorktreeRemovalPresenter;
class AuxiliaryWindowsHolder;
class DesktopIdleMonitor;
class MainWindowView;
class PomodoroStore;
class ProcessInspector;
class WindowVisibility;
class LiveDrawer;
class LiveJobs;
class ShellAnalyticsReports;
class LiveMetrics;
class LiveVoice;
class VoiceInputManager;
class VoiceSetupPresenter;
struct VoiceViewContext;
class DesktopMotionPreference;
class DesktopTitleBarPreference;
class PomodoroBreakOverlayHost;
struct AgentPaneServices;
class LiveAgentTerminals;
class AgentTerminalManager;
class QuickCommandTerminals;
class MainWindow;
class ProcessManagerWindow;
class SettingsWindow;
class ShellDesktop;
class ShellDevices;
class LiveBrowserCapture;
class ShellServices;
class SingleInstanceLock;
class SoftwareUpdater;
class Theme;
class UpdaterCallbacks;

// What every agent terminal is given to reach the HTTP API: the token file (when not the default
// one) and, only while the server runs, the port it listens on.
QMap<QString, QString> agentApiEnvironment(const AppState &state);

class BrambletApp : public QObject {
    Q_OBJECT

public:
    struct Options {
        AppStateOptions state;
        AppDelegate::Options delegate;
        // The single-instance lock's folder; empty: the runtime folder's default.
        QString instanceFolder;
        bool singleInstance = true;
    };

    explicit BrambletApp(QObject *parent = nullptr);
    explicit BrambletApp(Options options, QObject *parent = nullptr);
    ~BrambletApp() override;

    // Takes the single-instance lock, builds the state and the windows, shows the main window and
    // schedules the launch. False when another instance runs: it was asked to raise its window,
    // and this process should leave.
    bool start();

    AppState &state() const { return *m_state; }
    AppDelegate &delegate() const { return *m_delegate; }
    MainWindow &mainWindow() const { return *m_mainWindow; }
    SoftwareUpdater &updater() const { return *m_updater; }
    MainMenus *menus() const { return m_menus; }
    ShellServices &services() const { return *m_services; }
    // The agent and shell terminals; null without the live session store.
    AgentTerminalManager *agentTerminalManager() const;
    Theme &theme() const;
    // Opens each window, or brings it forward when open.
    ProcessManagerWindow &openProcessManager();
    ProcessInspector *processInspector() const { return m_processInspector.get(); }
    SettingsWindow &openSettings();
    // The feedback sheet over the main window; presenting it again while it shows does nothing.
    void showFeedback();
    // Help > Join Mailing List: the sign-up sheet over the main window.
    void showMailingList();
    // A small window with the program's name, version and build; one at a time.
    void showAbout();

signals:
    void mainWindowShown();
    void initialLoadCompleted();

private:
    void configureStartup();
    void connectPomodoro();
    ApplicationEventWatch &applicationEvents();
    void startIdleMonitor();
    void startProcessInspector();
    void installStatusBarMetrics(MainWindowView *view);
    void installWindowOverlays();
    // The microphone, the set-up sheets and the voice history, once voice input exists.
    void installVoiceViews(MainWindowView *view);
    VoiceViewContext voiceViewContext() const;
    QWidget *makeVoiceToolbarWidget(VoiceInputManager &manager);
    void installJobPages(MainWindowView::Options &view);
    void installShell();
    // The builder of agent pane contents over the running agent terminals; empty without them.
    // Null without running agent terminals or a live session store.
    std::shared_ptr<AgentPaneServices> agentPaneServices();
    PaneContentFactory agentPaneContents(std::shared_ptr<AgentPaneServices> services);
    // The tabs' pages over the state's session store, reached through `holder` once it exists.
    static std::unique_ptr<BrowserManager> makeBrowserManager(std::shared_ptr<AppState *> holder);

    Options m_options;
    std::unique_ptr<SingleInstanceLock> m_lock;
    // Outlives the state, whose quick-command runs it makes terminals for.
    std::unique_ptr<QuickCommandTerminals> m_quickCommandTerminals;
    // The usage tracker's port; the state holds it too.
    std::shared_ptr<LiveMetrics> m_metrics;
    std::shared_ptr<LiveVoice> m_voice;
    QPointer<VoiceSetupPresenter> m_voicePresenter;
    std::shared_ptr<LiveDrawer> m_drawer;
    // The tabs' live pages; the state reaches them through its browser port. Goes after the
    // windows and before the state (see the destructor).
    std::unique_ptr<BrowserManager> m_browsers;
    std::unique_ptr<BrowserAgentHost> m_browserAgent;     // the agents' browser tools, over m_browsers
    std::unique_ptr<LiveBrowserCapture> m_browserCapture; // quick add's screenshots, over m_browsers
    // The session store's window on them; outlives the state, whose session store holds it.
    std::unique_ptr<BrowserManagerHost> m_browserHost;
    AppStateHandle m_state;
    std::shared_ptr<LiveJobs> m_jobs;
    // Ends its terminals before the state goes.
    std::unique_ptr<LiveAgentTerminals> m_agentTerminals;
    // The once-a-day analytics reports; the delegate's usage port calls them.
    std::unique_ptr<ShellAnalyticsReports> m_analyticsReports;
    std::unique_ptr<AppDelegate> m_delegate;
    // The program's one application-wide event filter (input, window changes); outlives its followers.
    std::unique_ptr<ApplicationEventWatch> m_applicationEvents;
    // The usage tracker's idle source.
    std::unique_ptr<DesktopIdleMonitor> m_idleMonitor;
    // The processes of the program, sampled while a window is on screen; the Process Manager's source.
    std::unique_ptr<ProcessInspector> m_processInspector;
    std::unique_ptr<WindowVisibility> m_windowVisibility;
    std::shared_ptr<UpdaterCallbacks> m_updaterCallbacks;
    std::unique_ptr<SoftwareUpdater> m_updater;
    std::shared_ptr<ShellDesktop> m_desktop;
    // The focus timer; the state holds it as its timer port.
    std::shared_ptr<PomodoroStore> m_pomodoro;
    std::unique_ptr<DesktopMotionPreference> m_motionPreference;
    // What a double click on the title row does, as the desktop says.
    std::unique_ptr<DesktopTitleBarPreference> m_titleBarPreference;
    std::unique_ptr<PomodoroBreakOverlayHost> m_breakOverlay;
    std::unique_ptr<ShellServices> m_services;
    std::unique_ptr<ShellDevices> m_devices;
    // The announcements feed behind the title row's button and the menus' update check.
    std::unique_ptr<ServerMessages> m_serverMessages;
    std::unique_ptr<PaletteWorktrees> m_paletteWorktrees;
    std::unique_ptr<PaletteJobs> m_paletteJobs;
    std::unique_ptr<PaletteFiles> m_paletteFiles;
    QPointer<WorktreeRemovalPresenter> m_paletteRemoval;
    std::unique_ptr<MainWindow> m_mainWindow;
    QPointer<MainMenus> m_menus;
    std::unique_ptr<ProcessManagerWindow> m_processManagerWindow;
    std::unique_ptr<SettingsWindow> m_settingsWindow;
    QPointer<QWidget> m_feedbackDialog;
    QPointer<QWidget> m_mailingListDialog;
    QPointer<QWidget> m_aboutBox;
};

} // namespace bramblet
