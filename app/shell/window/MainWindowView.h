#pragma once

// The root view of the main window once the profile has loaded. From top to bottom: the
// workspace header row (or, while it is hidden, the title strip with the sidebar and zen buttons),
// the view tab bar, the main area (sidebar, content column, file drawer, with the dashboard
// drawer rising over it from the bottom), and the status bar. It owns no model: it reads the
// application state and the pane UI store, keeps a dragged size only while the drag lasts, and
// attaches the window's sheets and keyboard commands.
//
// The view puts the window's own rows in place (MainWindowChrome): the title row, the view tab
// bar, the status bar and the sidebar; the set... seams replace one of them (null leaves the row
// empty). The file drawer and the content column's own views are handed in by their parts
// (setFileDrawer, contentArea()->setContentViews).

#include "layout/FloatingPaneHeader.h"
#include "layout/PaneContext.h"
#include "shell/window/MainWindowOverlays.h"
#include "state/ClosedLayout.h"
#include "state/FloatingPaneManager.h"
#include "state/PanelUIStore.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QTimer;

namespace bramblet {

class AppState;
class AppStatePaneOperations;
class ConfirmationPanel;
class DashboardPanel;
class FileDrawerResizeHandle;
class FloatingPanelWindows;
class LayoutEnvironment;
class MainWindowContentArea;
class MainWindowKeyboardCommands;
class MainWindowSheets;
class ProjectDialogPresenter;
class MainWindowTitleStrip;
class KeyboardMonitor;
class NavigationManager;
class NavigationStore;
class SidebarResizeHandle;
class TasksToolbarBadge;
class Theme;

namespace windowsizes {

constexpr double kDefaultSidebarWidth = 280;
constexpr double kMinimumSidebarWidth = 220;
constexpr double kMaximumSidebarWidth = 400;
constexpr double kWideContent = 1600;

double sidebarWidth(std::optional<double> dragged, std::optional<double> stored);
// The drawer's width: a quarter of a wide main area, a third otherwise, kept between 320 (480
// while a video plays) and the larger of that and 0.6 of the area.
double fileDrawerWidth(double contentWidth, std::optional<double> dragged, std::optional<double> stored,
                       bool videoPlaying);

} // namespace windowsizes

class MainWindowView : public QWidget {
    Q_OBJECT

public:
    struct Options {
        // The window's focus record (focused service, browser and agent); null: none known.
        NavigationStore *navigation = nullptr;
        // Builds agent, browser and device pane contents once those parts exist.
        PaneContentFactory paneContents;
        // The chooser of empty panes and of workspaces without a view; null: a plain hint.
        PaneChooserFactory paneChooser;
        // The live view a floating window shows for a pane taken out of the window; empty (or
        // null for a pane): the window says what it holds.
        std::function<QWidget *(const FloatingPaneManager::FloatingPanelInfo &)> floatingContents;
        // What the floating windows' header buttons call; empty: a header offers only its reattach.
        FloatingPaneHeader::Actions floatingHeaderActions;
        LinkOpener links;
        // Where the sidebar reveals a service or an agent; null: nowhere.
        NavigationManager *navigator = nullptr;
        // Null: the process's own monitor.
        KeyboardMonitor *keyboard = nullptr;
        // The announcement and update buttons, placed at the title row's trailing end in order.
        QList<QWidget *> titleButtons;
        // The job editor and the job review; jobs fill these in once they exist (empty: a request
        // for one is dropped at once).
        std::function<QWidget *(const JobSheetTarget &, std::function<void()> done)> jobEditor;
        std::function<QWidget *(const JobReviewRequest &, std::function<void()> done)> jobReview;
        // The dashboard's Jobs page and its waiting count, and a job run in the file drawer; empty:
        // the dashboard's note, no count, the drawer's stand-in.
        std::function<QWidget *()> jobsPage;
        std::function<int()> jobsWaiting;
        std::function<QWidget *(const QUuid &jobId, const QUuid &runId)> jobRunView;
        // A job's name for the drawer's run tabs; none when the job is gone.
        std::function<std::optional<QString>(const QUuid &jobId)> jobName;
        // The new-worktree sheet; the worktree part fills it in (empty: a request for it shows
        // nothing, says so in one line and is dropped).
        std::function<QWidget *(const WorktreeSheet::NewWorktree &, std::function<void()> done)> newWorktree;
        // The quick task entry, the command palette and voice input, from their parts.
        MainWindowOverlays::Hooks overlays;
        // The dashboard's Voice page and the guide's "Set Up Voice Input"; empty: the dashboard's
        // note, and the guide's step does nothing.
        std::function<QWidget *()> voicePage;
        std::function<void()> showVoiceSetup;
    };

    MainWindowView(AppState &state, Theme &theme, Options options, QWidget *parent = nullptr);
    ~MainWindowView() override;

    // Seams that replace a row; the view takes ownership. Null leaves the row empty.
    void setTitleRow(QWidget *row);
    void setLayoutTabBar(QWidget *bar);
    void setStatusBar(QWidget *bar);
    void setSidebar(QWidget *sidebar);
    void setFileDrawer(QWidget *drawer);
    // The drawer shows or hides (its store tells the window).
    void refreshFileDrawer();

    MainWindowContentArea *contentArea() const { return m_contentArea; }
    // The stops Tab moves through, in order: the sidebar, the workspace and view tab rows, the
    // panes (and the file drawer), then the status bar; within each part in the order its
    // controls were made. Hidden and disabled controls are no stops.
    QList<QWidget *> tabStops() const;
    MainWindowTitleStrip *titleStrip() const { return m_titleStrip; }
    MainWindowSheets *sheets() const { return m_sheets; }
    MainWindowKeyboardCommands *keyboardCommands() const { return m_keys; }
    // What the window's panes act through (their pane actions).
    LayoutEnvironment *environment() const { return m_environment; }
    MainWindowOverlays *overlays() const { return m_overlays; }
    DashboardPanel *dashboard() const { return m_dashboard; }
    TasksToolbarBadge *tasksBadge() const { return m_badge; }
    FloatingPanelWindows *floatingWindows() const { return m_floating.get(); }
    PaneContext &paneContext() { return *m_context; }
    // A brief line over the bottom of the window ("Opening ... in your web browser"), gone after a
    // few seconds; a newer one replaces it.
    void showNotice(const QString &text);
    QLabel *notice() const { return m_notice; }
    static constexpr int noticeMilliseconds = 4000;

    // The rows as shown now (tests and the chrome's owners).
    // Hidden rows are null.
    QWidget *titleRow() const;
    QWidget *layoutTabBar() const;
    QWidget *statusBar() const;
    QWidget *sidebar() const;
    QWidget *fileDrawer() const;
    QWidget *mainArea() const { return m_mainArea; }

    // The menus' Close Pane (through the state's close command, which may ask here first) and
    // Reopen Closed Pane.
    void closeActivePane();
    void reopenClosedPane();
    ConfirmationPanel *closeQuestion() const;

    double dashboardHeight() const;
    double sidebarWidth() const;
    // Dragging the sidebar's edge: each step, then the end that stores the width.
    void dragSidebar(double width);
    void endSidebarDrag();
    // Dragging the drawer's leading edge: each step, then the end that stores the width.
    void dragFileDrawer(double width);
    void endFileDrawerDrag();

protected:
    void showEvent(QShowEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Slot {
        QWidget *host = nullptr;
        QPointer<QWidget> given;
        QWidget *shown() const { return given.data(); }
    };
    void fill(Slot &slot, QWidget *widget);
    void updateRows();
    void layoutMainArea();

    AppState &m_state;
    Theme &m_theme;
    std::unique_ptr<AppStatePaneOperations> m_operations;
    std::unique_ptr<PaneContext> m_context;
    // The panes' project dialogs (add a quick command, ...) as sheets over this window.
    ProjectDialogPresenter *m_dialogs = nullptr;
    LayoutEnvironment *m_environment;
    MainWindowTitleStrip *m_titleStrip;
    Slot m_titleRowSlot, m_tabBarSlot, m_statusBarSlot, m_sidebarSlot, m_drawerSlot;
    QWidget *m_mainArea;
    SidebarResizeHandle *m_sidebarHandle;
    FileDrawerResizeHandle *m_drawerHandle;
    MainWindowContentArea *m_contentArea;
    QWidget *m_dashboardBackdrop;
    DashboardPanel *m_dashboard;
    TasksToolbarBadge *m_badge;
    MainWindowSheets *m_sheets;
    MainWindowKeyboardCommands *m_keys;
    MainWindowOverlays *m_overlays;
    std::unique_ptr<FloatingPanelWindows> m_floating;
    std::unique_ptr<PaneCloseHost> m_closeHost;
    std::optional<double> m_draggedSidebarWidth;
    std::optional<double> m_draggedDrawerWidth;
    std::optional<double> m_draggedDashboardHeight;
    QLabel *m_notice = nullptr;
    QTimer *m_noticeTimer = nullptr;
};

} // namespace bramblet
