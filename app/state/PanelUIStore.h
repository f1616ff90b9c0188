#pragma once

// The short-lived interface state of the main window's panes and the overlays around them: the
// pane shown alone, pane drags, multi-selection, header taps, zoom, log scroll-following, the
// dashboard drawer with its hand-over of keyboard focus, the command palette and quick-add field,
// the three tab rows, native full screen, sheet requests, the Jobs page selection, and each
// browser session's inspector and device emulation. The application state makes exactly one and
// every pane view reads it.
//
// Only `interface` outlives a launch: after restoreInterface every real change of it goes to the
// save function handed in. Drag, tap and full-screen changes arrive on the next turn of the event
// loop, as the views expect. GUI thread only.

#include "config/TimerSource.h"
#include "model/AgentType.h"
#include "model/BrowserDevicePreset.h"
#include "model/EnumText.h"
#include "model/GitWorktree.h"
#include "model/GuideTask.h"
#include "model/InterfaceState.h"
#include "model/Project.h"
#include "model/Service.h"
#include "state/StateNeighbours.h"
#include "state/StateRecords.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace bramblet {

class FloatingPaneManager;

// A request to present a worktree sheet.
struct WorktreeSheet {
    struct NewWorktree {
        Project project;
        std::optional<AgentType> startingAgent;
        bool operator==(const NewWorktree &) const = default;
    };
    struct RunFrom {
        GitWorktree worktree;
        Project project;
        std::optional<Service> service;
        bool operator==(const RunFrom &) const = default;
    };
    std::variant<NewWorktree, RunFrom> value;

    // "new:<project>" or "run:<path>:<service or nothing>".
    QString id() const;
    bool operator==(const WorktreeSheet &) const = default;
};

// A request to present the job editor.
struct JobSheetTarget {
    enum class Template { dependencyCheck, failingTests, changelogDraft, errorTriage };
    struct New {
        std::optional<QUuid> workspaceId;
        std::optional<Template> jobTemplate;
        bool operator==(const New &) const = default;
    };
    struct Edit {
        QUuid jobId;
        bool showsSandbox = false;
        bool operator==(const Edit &) const = default;
    };
    std::variant<New, Edit> value;

    // "edit:<job>" or "new:<workspace or nothing>:<template name or nothing>".
    QString id() const;
    bool operator==(const JobSheetTarget &) const = default;
};
EnumNames<JobSheetTarget::Template> enumNames(JobSheetTarget::Template);

// A request to present the job review; identified by the job. `afterConfirm` runs once the person
// confirmed; `followUp` is the sentence saying what it starts ("After you confirm, Bramblet runs the
// job once. ..."), empty when it starts nothing.
struct JobReviewRequest {
    QUuid jobId;
    std::function<void()> afterConfirm;
    QString followUp;
    QUuid id() const { return jobId; }
};

struct WorktreeAlert {
    QString title;
    QString message;
    bool operator==(const WorktreeAlert &) const = default;
};

// What the Jobs page shows beside its list: "job" or "log".
enum class JobsPane { job, log };
EnumNames<JobsPane> enumNames(JobsPane);

// A log pane (keyed by its service) or an agent terminal (keyed by its session).
struct ScrollFollowKey {
    enum class Kind { project, agent };
    Kind kind = Kind::project;
    QUuid id;
    static ScrollFollowKey project(const QUuid &serviceId) { return {Kind::project, serviceId}; }
    static ScrollFollowKey agent(const QUuid &sessionId) { return {Kind::agent, sessionId}; }
    bool operator==(const ScrollFollowKey &) const = default;
};
size_t qHash(const ScrollFollowKey &key, size_t seed = 0);

enum class ScrollFollowMode { following, detached };
std::optional<ScrollFollowMode> scrollFollowModeFromText(const QString &text);

class PanelUIStore : public QObject, public PanelPort {
    Q_OBJECT

public:
    // Published properties, named in change notifications.
    enum class Field {
        fullscreenPanelId,
        panelDrag,
        selectedPanelIds,
        panelHostRefreshEpoch,
        panelZoomLevels,
        browserInspectorStates,
        browserDeviceEmulations,
        scrollFollowModes,
        dashboard,
        processManager,
        overlays,
        requests,
        jobsPage,
        tabRows,
        nativeFullscreen,
        interface,
    };
    Q_ENUM(Field)

    // What the store asks of the rest of the application. Every hook may be left empty.
    struct Options {
        std::shared_ptr<TelemetryPort> telemetry;
        // The drag's safety period; null: real timers.
        std::shared_ptr<TimerSource> timers;
        std::function<QDateTime()> now;
        std::function<void(GuideTask)> completeGuideTask;
        // The first-launch welcome screen is up.
        std::function<bool()> isShowingWelcome;
        std::function<bool()> sidebarVisible;
        std::function<void(bool)> setSidebarVisible;
        // Keyboard focus of agent terminals: the session whose terminal holds the focus, whether
        // its terminal sits in the key main window, taking the focus away from it, and giving it
        // back when no other view took it meanwhile (false: nothing happened).
        std::function<std::optional<QUuid>()> focusedAgentSessionId;
        std::function<bool(const QUuid &)> terminalIsInKeyMainWindow;
        std::function<void(const QUuid &)> resignTerminalFocus;
        std::function<bool(const QUuid &)> refocusTerminalIfWindowIdle;
    };

    static constexpr std::chrono::milliseconds kDragSafetyPeriod{8000};
    static constexpr double kMinimumZoom = 0.5;
    static constexpr double kMaximumZoom = 2.0;

    explicit PanelUIStore(Options options = {}, QObject *parent = nullptr);
    ~PanelUIStore() override;

    // PanelPort: the application state's load and refreshes.
    void restore(const InterfaceState &state, std::function<void(const InterfaceState &)> save) override
    {
        restoreInterface(state, std::move(save));
    }
    void setPanelZoomLevels(const QMap<QUuid, double> &levels) override;
    void bumpRefreshEpoch() override;

    // Pane full screen.
    std::optional<QUuid> fullscreenPanelId() const { return m_fullscreenPanelId; }
    void setFullscreenPanelId(std::optional<QUuid> id);
    void toggleFullscreenPanel(const QUuid &panelId);

    // Pane drags: the flags change on the next turn; the end comes with the next left mouse
    // release anywhere, a drop on the view tab bar, or the safety period after the last start.
    bool isPanelDragActive() const { return m_isPanelDragActive; }
    std::optional<QUuid> draggedPanelId() const override { return m_draggedPanelId; }
    void beginPanelDrag(std::optional<QUuid> panelId);
    void endPanelDrag();
    bool hasDragEndMonitor() const { return m_dragMonitorInstalled; }

    // Header taps and multi-selection.
    void suppressHeaderTaps(const QUuid &panelId, double seconds);
    bool shouldHandleHeaderTap(const QUuid &panelId);
    QSet<QUuid> selectedPanelIds() const override { return m_selectedPanelIds; }
    std::optional<QUuid> selectionLayoutId() const override { return m_selectionLayoutId; }
    void togglePanelSelection(const QUuid &panelId, const QUuid &layoutId);
    void setPanelSelection(const QUuid &layoutId, const QSet<QUuid> &panelIds) override;
    void clearPanelSelection() override;

    // Floating windows are the floating panel manager's; the store answers for it once bound.
    void setFloatingPanels(FloatingPaneManager *manager) { m_floatingPanels = manager; }
    bool isPanelDetached(const QUuid &panelId) const override;
    void detachPanel(const QUuid &panelId, const QUuid &layoutId, const PanelContent &content, const QString &title,
                     double width, double height) override;

    quint64 panelHostRefreshEpoch() const { return m_panelHostRefreshEpoch; }
    double layoutAreaWidth() const { return m_layoutAreaWidth; }
    void setLayoutAreaWidth(double width) { m_layoutAreaWidth = width; }

    // Zoom, keyed by the service, browser session or agent session a pane shows.
    const QMap<QUuid, double> &panelZoomLevels() const { return m_panelZoomLevels; }
    double zoomLevel(const QUuid &contentId) const;
    void adjustZoom(const QUuid &contentId, double step);
    void removeZoomLevel(const QUuid &contentId);
    // A closed agent or browser session takes its zoom and device emulation with it.
    void forgetSessionPanelState(const QUuid &sessionId) override;

    // Scroll following.
    ScrollFollowMode scrollFollowMode(const ScrollFollowKey &key) const;
    void setScrollFollowMode(ScrollFollowMode mode, const ScrollFollowKey &key);

    // Browser inspector and device emulation, per browser session.
    const QHash<QUuid, BrowserInspectorPanelState> &browserInspectorStates() const { return m_browserInspectorStates; }
    const QHash<QUuid, BrowserDeviceEmulationState> &browserDeviceEmulations() const
    {
        return m_browserDeviceEmulations;
    }
    BrowserInspectorPanelState browserInspectorState(const QUuid &sessionId) const;
    BrowserInspectorPanelState toggleBrowserInspector(const QUuid &sessionId);
    BrowserInspectorPanelState setBrowserInspectorOpen(bool isOpen, const QUuid &sessionId);
    BrowserInspectorPanelState setBrowserInspectorWidth(const QUuid &sessionId, double width);
    // Other code writes the dictionary directly.
    void setBrowserInspectorState(const QUuid &sessionId, const BrowserInspectorPanelState &state);
    // A closed tab's state goes.
    void removeBrowserInspectorState(const QUuid &sessionId);
    std::optional<BrowserDeviceEmulationState> browserDeviceEmulation(const QUuid &sessionId) const;
    void setBrowserDeviceEmulation(const QUuid &sessionId, std::optional<BrowserDeviceEmulationState> state);

    // Dashboard drawer. Tab numbers are 1-based, as on the number keys.
    bool isDashboardDrawerVisible() const { return m_isDashboardDrawerVisible; }
    bool isDashboardExpanded() const { return m_isDashboardExpanded; }
    bool isDashboardPinned() const { return m_isDashboardPinned; }
    void setDashboardPinned(bool pinned);
    double dashboardHeightShare() const { return m_dashboardHeightShare; }
    void setDashboardHeightShare(double share);
    DashboardTab dashboardSelectedTab() const { return m_dashboardSelectedTab; }
    const QList<DashboardTab> &dashboardTabOrder() const { return m_dashboardTabOrder; }
    void setDashboardTabOrder(QList<DashboardTab> order);
    std::optional<QUuid> dashboardKeyboardReturnSessionId() const { return m_dashboardKeyboardReturnSessionId; }
    void openDashboard(DashboardTab tab);
    void toggleDashboard();
    void toggleDashboardExpanded();
    bool selectDashboardTab(int number);
    std::optional<DashboardTab> dashboardTab(int number) const;
    void moveDashboardTab(DashboardTab tab, int position);
    void dismissUnpinnedDashboard();
    void hideDashboard();
    void setDashboardExpanded(bool expanded);
    void rememberKeyboardFocusForDashboard();
    void restoreKeyboardFocusAfterDashboard();
    // The short and long ease-outs the views animate the drawer with.
    enum class Animation { none, shortEaseOut, longEaseOut, spring };
    Animation lastDashboardAnimation() const { return m_lastDashboardAnimation; }

    bool isProcessManagerVisible() const { return m_isProcessManagerVisible; }
    void setProcessManagerVisible(bool visible);

    // Overlays and tab rows.
    bool isCommandPaletteVisible() const { return m_isCommandPaletteVisible; }
    bool isQuickAddTaskVisible() const { return m_isQuickAddTaskVisible; }
    void toggleCommandPalette();
    void hideCommandPalette();
    void toggleQuickAddTask();
    void hideQuickAddTask();
    bool isKanbanDetailOpen() const { return m_isKanbanDetailOpen; }
    void setKanbanDetailOpen(bool open);
    bool isLayoutTabBarVisible() const { return m_isLayoutTabBarVisible; }
    bool isWorkspaceHeaderVisible() const { return m_isWorkspaceHeaderVisible; }
    bool isStatusBarVisible() const { return m_isStatusBarVisible; }
    void setTabRowsVisible(bool layoutTabBar, bool workspaceHeader, bool statusBar);
    void toggleTabRows();

    // Native full screen of any window: followed once the observers are installed.
    bool isNativeFullscreen() const { return m_isNativeFullscreen; }
    void installFullscreenObservers();
    bool hasFullscreenObservers() const { return m_fullscreenObserversInstalled; }
    void windowDidEnterFullScreen();
    void windowDidExitFullScreen();

    // Sheet and alert requests, and the Jobs page; the presentations set them back to none.
    const std::optional<WorktreeSheet> &worktreeSheet() const { return m_worktreeSheet; }
    void setWorktreeSheet(std::optional<WorktreeSheet> sheet);
    const std::optional<JobSheetTarget> &jobSheet() const { return m_jobSheet; }
    void setJobSheet(std::optional<JobSheetTarget> target);
    const std::optional<JobReviewRequest> &jobReview() const { return m_jobReview; }
    void setJobReview(std::optional<JobReviewRequest> request);
    const std::optional<WorktreeAlert> &worktreeAlert() const { return m_worktreeAlert; }
    void setWorktreeAlert(std::optional<WorktreeAlert> alert);
    JobsPane jobsPane() const { return m_jobsPane; }
    std::optional<QUuid> selectedJobId() const { return m_selectedJobId; }
    std::optional<QUuid> selectedJobRunId() const { return m_selectedJobRunId; }
    std::optional<QUuid> jobsFocusId() const { return m_jobsFocusId; }
    std::optional<QUuid> jobsWorkspaceFilter() const { return m_jobsWorkspaceFilter; }
    void setJobsPane(JobsPane pane);
    void setSelectedJobId(std::optional<QUuid> id);
    void setSelectedJobRunId(std::optional<QUuid> id);
    void setJobsFocusId(std::optional<QUuid> id);
    void setJobsWorkspaceFilter(std::optional<QUuid> id);

    // The persisted interface preferences.
    const InterfaceState &interface() const { return m_interface; }
    void setInterface(InterfaceState state);
    void restoreInterface(const InterfaceState &state, std::function<void(const InterfaceState &)> save);

Q_SIGNALS:
    void changed(bramblet::PanelUIStore::Field field);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void notify(Field field) { Q_EMIT changed(field); }
    void post(std::function<void()> work);
    void track(const QString &event, const QMap<QString, QString> &properties = {});
    void completeGuideTask(GuideTask task);
    QDateTime now() const;
    void showDrawer(bool expanded);
    void setDrawerVisible(bool visible, Animation animation);
    void selectTab(DashboardTab tab);
    void mirrorIntoInterface(const std::function<void(InterfaceState &)> &change);
    void updateEventFilter();

    Options m_options;

    double m_layoutAreaWidth = 0;
    std::optional<QUuid> m_fullscreenPanelId;
    bool m_isPanelDragActive = false;
    bool m_dragMonitorInstalled = false;
    std::unique_ptr<PendingTimer> m_dragSafetyTask;
    QHash<QUuid, QDateTime> m_panelHeaderTapSuppressionUntil;
    std::optional<QUuid> m_draggedPanelId;
    QSet<QUuid> m_selectedPanelIds;
    FloatingPaneManager *m_floatingPanels = nullptr;
    std::optional<QUuid> m_selectionLayoutId;
    quint64 m_panelHostRefreshEpoch = 0;
    QMap<QUuid, double> m_panelZoomLevels;
    QHash<QUuid, BrowserInspectorPanelState> m_browserInspectorStates;
    QHash<QUuid, BrowserDeviceEmulationState> m_browserDeviceEmulations;
    QHash<ScrollFollowKey, ScrollFollowMode> m_scrollFollowModes;
    bool m_isDashboardDrawerVisible = false;
    bool m_isDashboardExpanded = false;
    bool m_isDashboardPinned = false;
    double m_dashboardHeightShare = 0.7;
    bool m_isProcessManagerVisible = false;
    DashboardTab m_dashboardSelectedTab = DashboardTab::kanban;
    QList<DashboardTab> m_dashboardTabOrder{DashboardTab::kanban, DashboardTab::jobs, DashboardTab::voice,
                                            DashboardTab::statistics};
    Animation m_lastDashboardAnimation = Animation::none;
    bool m_isQuickAddTaskVisible = false;
    bool m_isCommandPaletteVisible = false;
    std::optional<WorktreeSheet> m_worktreeSheet;
    std::optional<JobSheetTarget> m_jobSheet;
    std::optional<JobReviewRequest> m_jobReview;
    JobsPane m_jobsPane = JobsPane::job;
    std::optional<QUuid> m_selectedJobId;
    std::optional<QUuid> m_selectedJobRunId;
    std::optional<QUuid> m_jobsFocusId;
    std::optional<QUuid> m_jobsWorkspaceFilter;
    std::optional<WorktreeAlert> m_worktreeAlert;
    bool m_isKanbanDetailOpen = false;
    bool m_isLayoutTabBarVisible = true;
    bool m_isWorkspaceHeaderVisible = true;
    bool m_isStatusBarVisible = true;
    bool m_isNativeFullscreen = false;
    bool m_fullscreenObserversInstalled = false;
    std::optional<bool> m_sidebarVisibleBeforeFullscreen;
    std::optional<QUuid> m_dashboardKeyboardReturnSessionId;
    InterfaceState m_interface;
    std::function<void(const InterfaceState &)> m_saveInterface;
    bool m_eventFilterInstalled = false;
};

} // namespace bramblet
