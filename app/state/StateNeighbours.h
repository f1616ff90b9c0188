#pragma once

// What the application state needs of the parts of the program built around it: agent and browser
// sessions, terminals, jobs, the file drawer, pane UI, voice, usage metrics, worktrees, the view
// operations, telemetry and the shell. Each is one narrow interface whose every answer has a quiet
// default, so a neighbour the program has not plugged in does nothing (and says so once), and a test
// overrides only what it looks at. GUI thread only.

#include "agents/AgentLaunchDiagnostic.h"
#include "agents/SessionStore.h"
#include "model/AgentSession.h"
#include "model/BrowserSession.h"
#include "model/Configuration.h"
#include "model/ConsoleLogEntry.h"
#include "model/CrashBreadcrumbCategory.h"
#include "model/CrashFailureOperation.h"
#include "model/FileDrawerState.h"
#include "model/GitCheckoutLocation.h"
#include "model/GitWorktree.h"
#include "model/GuideTask.h"
#include "model/HarnessDefinition.h"
#include "model/InterfaceState.h"
#include "model/ProcessTermination.h"
#include "model/Project.h"
#include "model/ProjectLink.h"
#include "model/Service.h"
#include "model/TransientState.h"
#include "processes/ProjectCommandDetector.h"
#include "processes/ServiceHost.h"
#include "state/JobRunEvents.h"

#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bramblet {

class AgentTerminalPort;
class ConfigurationManager;
class PanelContent;
// Why an agent terminal starts (agents/SessionStore.h).
enum class AgentStartOrigin;
class ServiceViewModel;
class WorktreeStore;

// Agent and browser sessions (the session store). The base keeps the records itself, so a test
// sets them directly. The live store (state/LiveSessionStore.h) owns them instead: it mirrors each of
// its published sets into these fields the moment it changes (the containers share their data, so a
// mirror costs nothing) and takes every change through the operations below. Callers read the
// fields and change sessions only through the operations.
class SessionStorePort {
public:
    virtual ~SessionStorePort() = default;

    QMap<QUuid, AgentSession> agentSessions;
    QMap<QUuid, BrowserSession> browserSessions;
    QSet<QUuid> exitedAgentSessions;
    QSet<QUuid> stoppedBrowserSessions;
    QSet<QUuid> serverReachedSessionIds;
    QMap<QUuid, QDateTime> agentLastWorkedAt;

    // The live store saves through the configuration and runs terminals through their port; bound
    // once while the state is built, before anything is loaded.
    virtual void attach(ConfigurationManager &, AgentTerminalPort &) {}

    virtual void setAgentSessions(const QMap<QUuid, AgentSession> &sessions) { agentSessions = sessions; }
    // Puts the record in place without saving it; the caller saves.
    virtual void insertAgentSession(const AgentSession &session) { agentSessions.insert(session.id, session); }
    virtual void removeAgentSession(const QUuid &id) { agentSessions.remove(id); }
    virtual void markAgentExited(const QUuid &id) { exitedAgentSessions.insert(id); }
    // A replaced session's id leaves the exited and suspended sets and the run-time record.
    virtual void forgetRunState(const QUuid &id)
    {
        exitedAgentSessions.remove(id);
        suspendedAgentSessionIds.remove(id);
    }
    // The agent's process ended or never launched; its terminal stays.
    virtual void handleAgentExit(const QUuid &id, const ProcessTermination &,
                                 const std::optional<AgentLaunchDiagnostic> &)
    {
        exitedAgentSessions.insert(id);
    }
    virtual void setUnreadAgentSessionIds(const QSet<QUuid> &ids) { unreadAgentSessionIds = ids; }
    virtual void setUnreadLayoutIds(const QSet<QUuid> &ids) { unreadLayoutIds = ids; }
    virtual void setAgentLastWorkedAt(const QMap<QUuid, QDateTime> &times) { agentLastWorkedAt = times; }
    virtual void insertBrowserSession(const BrowserSession &session) { browserSessions.insert(session.id, session); }
    // Only the mark: the caller starts or stops the page itself.
    virtual void markBrowserAwake(const QUuid &id) { stoppedBrowserSessions.remove(id); }
    virtual void markBrowserAsleep(const QUuid &id) { stoppedBrowserSessions.insert(id); }
    virtual void forgetServerReached(const QUuid &id) { serverReachedSessionIds.remove(id); }

    virtual void restoreBrowserSessions(const QMap<QUuid, BrowserSession> &sessions) { browserSessions = sessions; }
    virtual void closeAgentSession(const QUuid &id) { agentSessions.remove(id); }
    virtual void closeBrowserSession(const QUuid &id) { browserSessions.remove(id); }
    virtual void startTitleMonitor() {}
    // Browser tabs asleep and awake, and the check that a tab's local server answers.
    virtual void stopBrowserSession(const QUuid &id) { stoppedBrowserSessions.insert(id); }
    virtual void startBrowserSession(const QUuid &id, bool /*forceNewBrowser*/) { stoppedBrowserSessions.remove(id); }
    virtual void startServerCheck(const QUuid &, bool /*reloadWhenReached*/) {}
    virtual bool isServerCheckRunning(const QUuid &) const { return false; }
    virtual void cancelServerCheck(const QUuid &) {}
    virtual void stopAgentSession(const QUuid &id) { exitedAgentSessions.insert(id); }
    virtual void startAgentSessionTerminal(const QUuid &id) { exitedAgentSessions.remove(id); }

    // Agents stopped to save memory, which may start again; and what the user has not looked at.
    QSet<QUuid> suspendedAgentSessionIds;
    QSet<QUuid> unreadLayoutIds;
    QSet<QUuid> unreadAgentSessionIds;
    QSet<QUuid> agentIdleUnseenSessionIds;
    virtual void startAgentSessionTerminal(const QUuid &id, AgentStartOrigin)
    {
        suspendedAgentSessionIds.remove(id);
        startAgentSessionTerminal(id);
    }
    // Drops the agents from the unread and unseen-idle sets; the live store saves the unread sets.
    virtual void markAgentsSeen(const QSet<QUuid> &ids)
    {
        unreadAgentSessionIds.subtract(ids);
        agentIdleUnseenSessionIds.subtract(ids);
    }
    // Agents running a program: every agent that has not exited, by its harness identifier.
    virtual int runningAgentCount() const;
    virtual QSet<QString> runningAgentKinds() const;
    // Reports from the agent's hooks and from bramblet-mcp. The live store applies its own trust
    // rules to conversation ids; a folder report sets or clears the session's moved folder.
    virtual bool updateAgentSessionId(const QUuid &, const QString & /*conversationId*/, SessionIdSource)
    {
        return false;
    }
    virtual void markAgentIdle(const QUuid &) {}
    virtual void updateAgentFolder(const QUuid &, const QString & /*cwd*/) {}
    // Looks up the newest transcript times of the agents in the background; returns at once.
    virtual void refreshAgentLastWorkedAt(const QList<QUuid> &) {}
    // Agent sessions started for a removed service live on without it.
    virtual void detachAgentSessionsFromService(const QUuid &serviceId)
    {
        for (AgentSession &session : agentSessions) {
            if (session.projectId == serviceId) {
                session.projectId.reset();
            }
        }
    }
};

// Live web views of browser sessions.
class BrowserPort {
public:
    virtual ~BrowserPort() = default;
    virtual int liveBrowserCount() const { return 0; }
    virtual bool hasLiveBrowser(const QUuid &) const { return false; }
    virtual bool hasWebView(const QUuid &) const { return false; }
    virtual bool isWebViewHostVisible(const QUuid &) const { return false; }
    virtual bool canSleepSession(const QUuid &) const { return true; }
    virtual void createBrowser(const QUuid &) {}
    // The size of the pane area the tab's web view sits in; none while it has no host.
    virtual std::optional<QSizeF> webViewHostSize(const QUuid &) const { return std::nullopt; }
    // Around a service's start: its browsers drop pending reload retries, re-attach, reload.
    virtual void resetRetryState(const QUuid & /*serviceId*/) {}
    // Before its process stops or restarts: the service's local tabs stop loading and retrying and
    // wait for their server; with `park`, shown ones leave their panes. True when one was parked.
    virtual bool holdProjectPagesForRestart(const QUuid & /*serviceId*/, bool /*park*/) { return false; }
    virtual void forceReattachProject(const QUuid & /*serviceId*/) {}
    virtual void performDeferredReloads(const QUuid & /*serviceId*/) {}
    virtual bool showsLocalPage(const QUuid & /*sessionId*/) const { return false; }
    // Whether the program shows web pages in built-in browser panes. Without them a link meant
    // for a pane opens in the desktop's browser instead.
    virtual bool showsPagesInPanes() const { return false; }
    // Takes the session's web view out of its pane into hidden parking; the page keeps running.
    virtual void parkWebView(const QUuid &) {}
    // The sessions shown in floating windows, and a web view placed in one.
    virtual void setFloating(const QUuid & /*sessionId*/, bool /*floating*/) {}
    virtual void markAttached(const QUuid &) {}
    // The tab's console messages, oldest first.
    virtual QList<ConsoleLogEntry> consoleLogs(const QUuid &) const { return {}; }
    // The tab's page as a JPEG of at most `maxSide` pixels on its longer side; `done` gets the
    // bytes, or none and the reason.
    virtual void takeScreenshot(const QUuid &, int /*maxSide*/,
                                std::function<void(std::optional<QByteArray> jpeg, QString error)> done)
    {
        done(std::nullopt, QStringLiteral("No web view for session"));
    }
    // Scrolls the first occurrence of the text into the middle of the tab's page.
    virtual void scrollToText(const QUuid &, const QString &) {}
    // The render process of each live tab whose process id is known.
    virtual QList<QPair<QUuid, qint32>> webContentProcessIds() const { return {}; }
};

// Agent terminals.
class AgentTerminalPort {
public:
    virtual ~AgentTerminalPort() = default;
    virtual void setSettlingProvider(std::function<bool()>) {}
    virtual void finishInitialSettling() {}
    virtual void setPanelZoomLevels(const QMap<QUuid, double> &) {}
    virtual bool sendText(const QUuid & /*sessionId*/, const QString &) { return false; }
    // Makes the session's terminal and launches its agent (resuming its conversation id when set);
    // destroying ends the process and forgets the terminal, an unknown id is fine. The session store
    // makes and ends its terminals through these too.
    virtual void createTerminal(const AgentSession &) {}
    virtual void destroyTerminal(const QUuid &) {}
    // The session's terminal takes the keyboard when it is first shown within five seconds.
    virtual void requestFocusWhenShown(const QUuid & /*sessionId*/) {}
    // Pasted text (ESC and C1 controls taken out, bracketed when the program asked for it), and the
    // terminal focused; the second one presses Return shortly after, if the same terminal is still
    // there. False when the session has no terminal.
    virtual bool pasteText(const QUuid & /*sessionId*/, const QString &) { return false; }
    // The program in the session's terminal asked for bracketed paste (so a pasted line break is
    // text, not Return).
    virtual bool isBracketedPasteOn(const QUuid & /*sessionId*/) const { return false; }
    virtual bool pasteAndSubmit(const QUuid & /*sessionId*/, const QString &) { return false; }
    // The process id of the session's local child; none without a terminal or process.
    virtual std::optional<qint64> processId(const QUuid & /*sessionId*/) const { return std::nullopt; }
    // The process is the agent of the session's terminal, or a direct child of it while that is the
    // user's login shell. Never true while the terminal has no running process.
    virtual bool isSessionProcess(const QUuid & /*sessionId*/, qint64 /*pid*/) const { return false; }
    // Gives the input focus to the agent's terminal; fails while it is not attached and shown.
    virtual bool focusTerminal(const QUuid & /*sessionId*/) { return false; }
    // The agent session whose terminal has the keyboard.
    virtual std::optional<QUuid> focusedSessionId() const { return std::nullopt; }
    // The size of the pane area the agent's terminal view sits in; none while it has no host.
    virtual std::optional<QSizeF> terminalHostSize(const QUuid & /*sessionId*/) const { return std::nullopt; }
    // Floating windows: the terminal moved into hidden parking (its process runs on), whether the
    // session has a terminal view at all, and the sessions shown in floating windows.
    virtual void parkTerminal(const QUuid &) {}
    virtual bool hasTerminalView(const QUuid &) const { return false; }
    virtual void setFloating(const QUuid & /*sessionId*/, bool /*floating*/) {}
    // The harness icon and quick-action stores.
    virtual void setUsesBrandIcons(bool) {}
    QMap<QString, QList<HarnessDefinition::QuickAction>> userQuickActions;
    virtual void setUserQuickActions(const QMap<QString, QList<HarnessDefinition::QuickAction>> &actions)
    {
        userQuickActions = actions;
    }
};

// The job runner, its approvals and its scheduler.
class JobPort {
public:
    virtual ~JobPort() = default;
    virtual qint64 maxConcurrentRuns() const { return 0; }
    virtual void setMaxConcurrentRuns(qint64) {}
    virtual void startQueuedRuns() {}
    virtual void configure(bool /*worktreesEnabled*/, const QStringList & /*codeFilePatterns*/,
                           qint64 /*dailyAutomaticLimit*/)
    {}
    virtual void installHandlers(JobRunnerHandlers) {}
    virtual void loadRuns() {}
    virtual void reapproveAfterUpdate() {}
    virtual void logChangesSinceLastSeen() {}
    virtual bool hasJob(const QUuid &) const { return false; }
    virtual bool hasRun(const QUuid &) const { return false; }
    virtual void startScheduler() {}
    // The quit: every run stops; the processes of jobs end shortly after.
    virtual void stopAllRuns() {}
    // A job item is put off until `until` (a notification's "Snooze 1 Hour").
    virtual void snoozeItem(const QUuid & /*jobId*/, const QUuid & /*itemId*/, const QDateTime & /*until*/) {}
};

// The file drawer.
class DrawerPort {
public:
    struct JobTab {
        QUuid tabId, jobId, runId;
    };
    virtual ~DrawerPort() = default;
    // Whether there is a drawer the window can show; the quiet stand-in has none, and the controls
    // that would show it say so instead of doing nothing.
    virtual bool isAvailable() const { return false; }
    virtual void restore(const FileDrawerState &, std::function<void(const FileDrawerState &)>) {}
    virtual QList<JobTab> jobTabs() const { return {}; }
    virtual void closeTab(const QUuid &) {}
    virtual void closeUnopenableChangesTabs() {}
    virtual bool isGuideOpen() const { return false; }
    // The Getting Started tab is what the shown drawer shows.
    virtual bool isShowingGuide() const { return isGuideOpen() && isVisible(); }
    // Opens the Getting Started tab and selects it; the guide tab's attention mark.
    virtual void openGuide() {}
    virtual void setGuideWantsAttention(bool) {}
    virtual void persist() {}
    virtual bool isVisible() const { return false; }
    virtual void setVisible(bool) {}
    // Files open in the drawer's tabs (tab id, standardised path), in tab order.
    virtual QList<std::pair<QUuid, QString>> openFiles() const { return {}; }
    virtual void openFile(const QString &) {}
    // Lists a quick-command run in the Run tab, replacing an earlier run of that id in place.
    virtual void addRun(const QUuid & /*runId*/, const QString & /*serviceName*/, ServiceViewModel *, bool /*reveal*/)
    {}
    virtual void removeRun(const QUuid & /*runId*/) {}
    // Shows a listed run in the bottom section; false when it is not listed.
    virtual bool showRun(const QUuid & /*runId*/) { return false; }
    // The runs button: an unseen failure first, else the run shown or hidden.
    virtual void toggleRuns() {}
    // At quit: writes the edits of open files that can be written, and names the files whose
    // edits are still unsaved (in conflict with the disk, deleted, or failing to write).
    virtual QStringList saveEditsForQuit() { return {}; }
    // What Close Pane reaches in the drawer: its bottom section (a video or a quick-command run),
    // and the item it shows in front.
    enum class BottomTab { none, video, run };
    virtual bool isActive() const { return false; }
    virtual BottomTab currentBottomTab() const { return BottomTab::none; }
    virtual void stopVideo() {}
    virtual void closeRunTab() {}
    // A run's terminal took the keyboard: the drawer and its bottom section become the active area.
    virtual void activateRunTerminal() {}
    virtual void closeCurrentItem() {}
    // Opens (or selects) the change review of a checkout; a refusal text when it cannot.
    virtual std::optional<QString> openChanges(const QString & /*title*/, const QString & /*folder*/,
                                               const QString & /*source*/)
    {
        return QStringLiteral("This version of Bramblet has no sidebar for files and command output");
    }
    // Opens (or selects) a job run's tab.
    virtual void openJobRun(const QUuid & /*jobId*/, const QUuid & /*runId*/) {}
    // Closes the change review of a folder that is gone (a removed worktree).
    virtual void closeChangesTab(const QString & /*folder*/) {}
};

// Transient pane UI state.
class PanelPort {
public:
    virtual ~PanelPort() = default;
    virtual void restore(const InterfaceState &, std::function<void(const InterfaceState &)>) {}
    virtual void setPanelZoomLevels(const QMap<QUuid, double> &) {}
    virtual void bumpRefreshEpoch() {}
    // The multi-pane selection and the view it belongs to.
    virtual QSet<QUuid> selectedPanelIds() const { return {}; }
    virtual std::optional<QUuid> selectionLayoutId() const { return std::nullopt; }
    virtual void setPanelSelection(const QUuid & /*layoutId*/, const QSet<QUuid> & /*panelIds*/) {}
    virtual void clearPanelSelection() {}
    // The pane being dragged, while a pane drag is on.
    virtual std::optional<QUuid> draggedPanelId() const { return std::nullopt; }
    // Floating windows: a pane shown in one stays in its view's tree. Opening refuses a pane
    // already detached.
    virtual bool isPanelDetached(const QUuid &) const { return false; }
    virtual void detachPanel(const QUuid & /*panelId*/, const QUuid & /*layoutId*/, const PanelContent &,
                             const QString & /*title*/, double /*width*/, double /*height*/)
    {}
    // The zoom level and device emulation kept under an agent or browser session that closed.
    virtual void forgetSessionPanelState(const QUuid & /*sessionId*/) {}
};

// Voice input and its speech engine.
class VoicePort {
public:
    virtual ~VoicePort() = default;
    virtual void attach(const QString & /*configFolder*/) {}
    virtual bool isAttached() const { return false; }
    virtual void applyVoiceSettings(const VoiceSettings &) {}
    virtual void applyRetention(const VoiceSettings &) {}
};

// Usage metrics and the performance profiler.
class MetricsPort {
public:
    virtual ~MetricsPort() = default;
    virtual void setConfigFolder(const QString &) {}
    virtual bool recordAppLaunched(const QDateTime &) { return false; }
    // The first day the usage rollups hold ("yyyy-MM-dd" keys of the daily buckets), if any.
    virtual std::optional<QDate> earliestUsageDay() const { return std::nullopt; }
    virtual void setActiveWorkspace(const std::optional<QUuid> &, const QDateTime &) {}
    virtual void recordLinkOpened(bool /*external*/, const QUuid & /*serviceId*/,
                                  const std::optional<QUuid> & /*workspaceId*/, const std::optional<QString> &)
    {}
    virtual void setProfilerConfigFolder(const QString &) {}
    virtual void handleAppLaunch() {}
    virtual bool profilerEnabled() const { return false; }
    virtual std::optional<QString> activeRunId() const { return std::nullopt; }
    virtual void recordSample(const QString & /*trigger*/) {}
    virtual void recordPomodoro(const QString & /*event*/, int /*minutes*/) {}
    virtual void recordAgentSessionStarted(const QString & /*displayName*/, const std::optional<QUuid> & /*serviceId*/,
                                           const std::optional<QUuid> & /*workspaceId*/)
    {}
    // An agent conversation taken up again in a new pane (a job run's, reopened).
    virtual void recordAgentSessionResumed(const QString & /*displayName*/, const std::optional<QUuid> & /*serviceId*/,
                                           const std::optional<QUuid> & /*workspaceId*/)
    {}
    virtual void recordProjectStarted(const QUuid &, const std::optional<QUuid> & /*workspaceId*/) {}
    virtual void recordUserServiceStart(const QDateTime &) {}
    // The number of agents running now, as one starts: the day keeps the highest.
    virtual void recordPeakRunningAgents(int /*running*/, const QDateTime &) {}
    virtual void recordProjectStopped(const QUuid &, const std::optional<QUuid> & /*workspaceId*/) {}
    virtual void recordProjectRestarted(const QUuid &, const std::optional<QUuid> & /*workspaceId*/) {}
    virtual void recordWorkspaceStarted(const QUuid &) {}
    virtual void recordFocusLayoutAdded(const QUuid &, const std::optional<QUuid> & /*workspaceId*/) {}
    virtual void recordQuickActionExecuted(const QUuid & /*ownerId*/, const std::optional<QUuid> & /*workspaceId*/,
                                           const QString & /*source*/)
    {}
    // One HTTP API request of a counted family ("agent", "browser", "device", "job", "other").
    virtual void recordAPICall(const QString & /*family*/, const QDateTime &) {}
};

// Git worktrees of the project folders.
class WorktreePort {
public:
    virtual ~WorktreePort() = default;
    virtual void setEnabled(bool) {}
    virtual void startTracking(const QStringList &) {}
    virtual void refreshAll() {}
    // The git checkout a standardised project folder lies in, and the other worktrees of its
    // repository (none while the worktree features are off).
    virtual std::optional<GitCheckoutLocation> location(const QString & /*projectFolder*/) const
    {
        return std::nullopt;
    }
    virtual QList<GitWorktree> worktreesOfProject(const Project &) const { return {}; }
    // The store behind the port (state/LiveWorktrees.h); none in the quiet stand-in.
    virtual WorktreeStore *store() const { return nullptr; }
};

// Devices that run a service's mobile app: the slot its command names, the device menu of a
// service (its Device button, its pane's context submenu) and of the command being edited. Until
// devices are supported there are none, and no command names a slot.
class DevicePort {
public:
    struct MenuItem {
        QString key; // the device key, handed back when it is picked
        QString title;
        bool checked = false;
        bool enabled = true;
        bool operator==(const MenuItem &) const = default;
    };
    struct MenuSection {
        QString title;
        QList<MenuItem> items;
        bool operator==(const MenuSection &) const = default;
    };
    struct Menu {
        std::optional<QString> status; // a line shown while loading or when nothing fits
        QList<MenuSection> sections;
        bool operator==(const Menu &) const = default;
    };
    virtual ~DevicePort() = default;
    // The slot the command runs its app on; none when it runs no mobile app or names no slot.
    virtual std::optional<QString> deviceSlot(const QString & /*command*/, const QString & /*folder*/) const
    {
        return std::nullopt;
    }
    // Reads the device list again unless that was done a moment ago.
    virtual void refreshDevices() {}
    // The devices that detection names in a mobile project's run command, listed now.
    virtual QCoro::Task<ProjectCommandDetector::Devices> currentDevices()
    {
        co_return ProjectCommandDetector::Devices::none;
    }
    // The service's device menu: the device its command names is checked.
    virtual Menu serviceDeviceItems(const QUuid & /*serviceId*/) const { return {}; }
    // The Device button's help: the device the command names, or "Device".
    virtual QString serviceDeviceHelp(const QUuid & /*serviceId*/) const { return QStringLiteral("Device"); }
    // The user picked the device for the service: its command, its panes and a running service follow.
    virtual void pickServiceDevice(const QUuid & /*serviceId*/, const QString & /*key*/) {}
    // The same for a command being edited: the menu, the field's label (none: the command takes no
    // device here, so there is no field), and the rewritten command for a picked device (none: the
    // command cannot name it).
    virtual Menu deviceFieldItems(const QString & /*command*/, const QString & /*folder*/) const { return {}; }
    virtual std::optional<QString> deviceFieldLabel(const QString & /*command*/, const QString & /*folder*/) const
    {
        return std::nullopt;
    }
    virtual std::optional<QString> commandForDevice(const QString & /*command*/, const QString & /*folder*/,
                                                    const QString & /*key*/) const
    {
        return std::nullopt;
    }
};

// The running apps on devices.
class LayoutOpsPort {
public:
    virtual ~LayoutOpsPort() = default;
    virtual void markResumingMobileRuns() {}
    virtual void pruneServicesStartingResumedApp() {}
    // A log line of a service: a resumed app run's banner ends its starting state.
    virtual void noteResumedAppStarted(const Service &, const QString & /*line*/) {}
    // Prepares the device and its pane when the service runs an app on a device.
    virtual QCoro::Task<> prepareDeviceForServiceRun(Service) { co_return; }
    // A service's command changed: a device run it drives is set up again.
    virtual void serviceCommandDidChange(const Service &) {}
};

// Product analytics and crash-report breadcrumbs.
class TelemetryPort {
public:
    virtual ~TelemetryPort() = default;
    virtual void track(const QString & /*event*/, const QMap<QString, QString> & = {}) {}
    virtual void trackFeatureUse(const QString & /*feature*/, const QString & /*source*/) {}
    // Called once the profile's settings are read and the person opted in on this computer.
    virtual void installProviders() {}
    virtual void disable() {}
    virtual void setCrashReportsEnabled(bool) {}
    virtual void breadcrumb(CrashBreadcrumbCategory category, const QString &level, const QString &message,
                            const QMap<QString, QString> &data = {});
    // A failed operation for the crash reporter, at warning level; an empty error text: none given.
    virtual void captureFailure(CrashFailureOperation operation, const QString &error,
                                const QMap<QString, QString> &context = {});
    // The same with the error itself: its domain, code and underlying error go with the report, and
    // a cancellation leaves only a "stopped" breadcrumb. Null: none given.
    virtual void captureError(CrashFailureOperation operation, std::exception_ptr error,
                              const QMap<QString, QString> &context = {});
    virtual void recordLaunchPhase(const QString & /*phase*/) {}
    // Stored once, never later than now.
    virtual void recordInstallDate(const std::optional<QDate> & /*earlier*/, const QDateTime & /*now*/) {}
    virtual void trackBuildChange(qint64 /*build*/) {}
    virtual void reportFirstLaunch() {}
    // Counts for the crash-report context; the reporter buckets them and adds memory and uptime.
    struct MemoryFootprint {
        int workspaces = 0;
        int services = 0;
        int panes = 0;
        int runningAgents = 0;
        QStringList agentKinds;
        QString activePaneKind;
        bool operator==(const MemoryFootprint &) const = default;
    };
    virtual void recordMemoryFootprint(const MemoryFootprint &) {}
};

// The desktop: opening addresses and the shell's notifications.
class DesktopPort {
public:
    virtual ~DesktopPort() = default;
    virtual bool openUrl(const QUrl &url);
    // Asks the user before an address that is not a web page leaves the application; no one to
    // ask means no.
    virtual bool confirmOpenOutside(const QUrl &) { return false; }
    virtual void removeIdleNotification(const QUuid &) {}
    virtual void installKeyboardMonitor() {}
    // A user notification, shown as the user's notification settings allow.
    virtual void sendNotification(const QString & /*title*/, const QString & /*body*/, ServiceHost::NotificationKind,
                                  const std::optional<QUuid> & /*serviceId*/)
    {}
    // A brief line in the main window about something that happened outside it.
    virtual void showNotice(const QString & /*text*/) {}
};

// The focus timer.
class PomodoroPort {
public:
    virtual ~PomodoroPort() = default;
    virtual void restore(const PomodoroSettings &, const QDateTime &) {}
    virtual void updateSettings(const PomodoroSettings &) {}
};

class AppState;

// The start-up pieces built beside the state core: orphaned process groups, the HTTP API server,
// the agent-tool set-up, the guide and What's New.
class StatePiecesPort {
public:
    virtual ~StatePiecesPort() = default;
    virtual void reapOrphanedProcessGroups(AppState &) {}
    virtual QCoro::Task<> startAPIServer(AppState &);
    virtual void stopAPIServer(AppState &) {}
    virtual QCoro::Task<> awaitMCPBinaryInstall(AppState &);
    virtual void startBackgroundBinaryCopy(AppState &) {}
    virtual void installRunTool(AppState &) {}
    virtual void runBackgroundMCPSetup(AppState &) {}
    virtual void applyFirstLaunchStage(AppState &) {}
    virtual void refreshGuideProgress(AppState &) {}
    virtual void handleGuideClosed(AppState &) {}
    virtual void checkSessionRestoreGuideTask(AppState &) {}
    virtual void markWhatsNewSeen(AppState &) {}
    virtual void showWhatsNewIfNewRelease(AppState &) {}
    // False: the state core marks the task done itself.
    virtual bool completeGuideTask(AppState &, GuideTask) { return false; }
};

// Every neighbour the state core talks to.
struct StateNeighbours {
    std::shared_ptr<SessionStorePort> sessions;
    std::shared_ptr<BrowserPort> browsers;
    std::shared_ptr<AgentTerminalPort> terminals;
    std::shared_ptr<JobPort> jobs;
    std::shared_ptr<DrawerPort> drawer;
    std::shared_ptr<PanelPort> panels;
    std::shared_ptr<VoicePort> voice;
    std::shared_ptr<MetricsPort> metrics;
    std::shared_ptr<WorktreePort> worktrees;
    std::shared_ptr<LayoutOpsPort> layoutOps;
    std::shared_ptr<DevicePort> devices;
    std::shared_ptr<TelemetryPort> telemetry;
    std::shared_ptr<DesktopPort> desktop;
    std::shared_ptr<PomodoroPort> pomodoro;
    std::shared_ptr<StatePiecesPort> pieces;

    // Fills every empty slot with the quiet default and says, once per slot, that the part is not
    // there yet.
    void fillDetached();
};

} // namespace bramblet
