/*
 * Builds the rows around the main window's content and wires them to the application state.
 * `install` makes the title row, view tab bar, status bar, sidebar and, with a live drawer, the
 * file drawer, and hands each to the view along with callbacks that open sheets, show runs or go
 * through the navigation manager. Those callbacks hold the state and theme by reference, so both
 * must outlive the widgets, while widgets and navigators are mostly held by QPointer and tested on
 * use. `describe` and `liveAgents` run the other way: they read the finished widget tree back into
 * text and change nothing.
 */
#include "shell/window/MainWindowChrome.h"

#include "agent_panes/AgentPaneView.h"
#include "agent_panes/AgentRunStateDot.h"
#include "agent_panes/AgentTerminalPortal.h"
#include "agent_panes/FloatingAgentTerminal.h"
#include "agent_terminals/AgentTerminalManager.h"
#include "drawer/FileDrawerStore.h"
#include "file_views/DrawerAgentsSection.h"
#include "file_views/FileDrawerTabRow.h"
#include "file_views/FileDrawerView.h"
#include "file_views/VideoPlayerButton.h"
#include "focus_timer/PomodoroToolbarWidget.h"
#include "layout/FloatingPaneWindow.h"
#include "layout/LayoutPresetPicker.h"
#include "layout/PaneView.h"
#include "layout/sheets/AddProjectSheet.h"
#include "layout/sheets/EditQuickCommandSheet.h"
#include "layout/sheets/QuickCommandRunnerView.h"
#include "layout/sheets/ServiceEditSheet.h"
#include "layout/sheets/SheetPresentation.h"
#include "layout/sheets/WorkspaceEditSheet.h"
#include "metrics_views/DashboardWindowView.h"
#include "metrics_views/StatisticsView.h"
#include "model/Json.h"
#include "onboarding/GuideView.h"
#include "onboarding/PaneChooserFactory.h"
#include "palette/CommandPaletteView.h"
#include "shell/NavigationManager.h"
#include "shell/NavigationStore.h"
#include "shell/chrome/LayoutTab.h"
#include "shell/chrome/LayoutTabBar.h"
#include "shell/chrome/WindowStatusBar.h"
#include "shell/chrome/WindowTitleRow.h"
#include "shell/chrome/WorkspaceTab.h"
#include "shell/chrome/WorkspaceTabBar.h"
#include "shell/sidebar/ProjectFolderPicker.h"
#include "shell/sidebar/ServiceSidebarRow.h"
#include "shell/sidebar/WorkspaceListView.h"
#include "shell/sidebar/WorktreeSidebarRow.h"
#include "shell/window/DashboardPanel.h"
#include "shell/window/MainWindowContentArea.h"
#include "shell/window/MainWindowView.h"
#include "shell/window/TasksToolbarBadge.h"
#include "shell/window/WorktreeRemovalPresenter.h"
#include "state/GuideProgress.h"
#include "state/LiveDrawer.h"
#include "state/LiveSessionStore.h"
#include "state/PanelUIStore.h"
#include "state/QuickCommandRunStore.h"
#include "state/SelectionStore.h"
#include "state/ServiceRunStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/StatePieces.h"
#include "state/WorkspaceOperations.h"
#include "state/WorkspaceStore.h"
#include "ui/KeyboardMonitor.h"
#include "ui/PopoverPlacement.h"
#include "worktrees/WorktreeStore.h"

#include <QPointer>
#include <QStringList>
#include <QVBoxLayout>

#include <memory>

namespace bramblet {

namespace {

// The add and edit sheet of a quick command goes up over the window; it saves through the state.
void presentQuickCommandSheet(QWidget *window, AppState &state, Theme &theme, const QuickCommandOwner &owner,
                              std::optional<QuickCommand> command)
{
    // The close callback has to name the sheet, yet it is passed to the constructor before the
    // sheet exists. The shared holder is filled in right after construction, and because it holds
    // a QPointer it reads null once the sheet is deleted.
    auto sheetRef = std::make_shared<QPointer<QWidget>>();
    auto *sheet = new EditQuickCommandSheet(workspaceStoreOf(state), theme, owner, std::move(command),
                                            [sheetRef] { dismissSheet(*sheetRef); });
    *sheetRef = sheet;
    // Presented only after the holder is filled, so a close from the visible sheet finds its
    // target.
    presentSheet(sheet, window);
}

// Without a drawer, a quick command's run shows in a window of its own over the main window, one
// run at a time: its output, run again and stop. Closing the run there closes it in the state too,
// as the drawer's Run tab does, so that the next click on its row runs the command afresh.
void showRunInWindow(QWidget *over, AppState &state, Theme &theme, const QUuid &commandId)
{
    // A command that has no runner in the store has no output to show, so no window is opened for
    // it.
    ServiceViewModel *runner = quickCommandRunStoreOf(state).runner(commandId);
    if (!runner || !over)
        return;
    // The object name is the only record of the open run window; the next call finds it again by
    // this name among the direct children of `over`.
    const QString name = QStringLiteral("quickCommandRunWindow");
    if (QWidget *shown = over->findChild<QWidget *>(name, Qt::FindDirectChildrenOnly)) {
        auto *view = shown->findChild<QuickCommandRunnerView *>();
        // The runner itself is compared, not the command, so a window still bound to another
        // runner is replaced instead of raised.
        if (view && view->runner() == runner) {
            shown->show();
            shown->raise();
            shown->activateWindow();
            return;
        }
        // The window deletes itself on close, but Qt defers that deletion, so it stays a child of
        // `over` for a while. Without clearing the name, a search made before then could find the
        // closing window.
        shown->setObjectName(QString());
        shown->close();
    }
    // As a child of `over`, the tool window is destroyed along with it, and WA_DeleteOnClose frees
    // it earlier when it is closed.
    auto *window = new QWidget(over, Qt::Tool);
    window->setObjectName(name);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(runner->project().name);
    auto *column = new QVBoxLayout(window);
    column->setContentsMargins(0, 0, 0, 0);
    auto *view = new QuickCommandRunnerView(theme, runner, window);
    QPointer<QWidget> closing(window);
    // The window is the connection's context, so the handler goes away with it. Closing only
    // schedules the deletion, so the captures are still valid when closeRun is called afterwards.
    // The command's id is copied, so nothing here reads the runner.
    QObject::connect(view, &QuickCommandRunnerView::closeRequested, window, [closing, &state, commandId] {
        if (closing)
            closing->close();
        quickCommandRunStoreOf(state).closeRun(commandId);
    });
    column->addWidget(view);
    window->resize(560, 320);
    // Centring comes after the resize, since the position depends on the final size, and before
    // show, so the window doesn't jump once visible.
    centreWindowOn(window, over);
    window->show();
}

// With nothing selected this gives the null id, so callers can compare and pass on one plain value
// instead of an optional.
QUuid shownWorkspace(const AppState &state)
{
    return selectionStoreOf(state).selectedWorkspaceId().value_or(QUuid());
}

} // namespace

PaneChooserFactory MainWindowChrome::paneChooser()
{
    return makePaneChooserFactory(&ProjectFolderPicker::addProject);
}

// Fills in one callback per sidebar action. The state and theme are captured by reference and must
// outlive the returned actions; the window and the navigation manager are captured by QPointer.
// Three callbacks are left unassigned when what they need is missing: removeWorktree without a
// worktree store or window, and the two reveal actions without a navigation manager.
SidebarActions MainWindowChrome::sidebarActions(QWidget *window, AppState &state, Theme &theme,
                                                NavigationManager *navigation)
{
    SidebarActions actions;
    QPointer<QWidget> over(window);
    actions.addService = [over, &state, &theme](const QUuid &workspaceId, const QString &initialDirectory) {
        // An empty directory becomes "no folder" here, so the sheet never receives an empty path
        // as if it were a choice.
        const std::optional<QString> folder =
            initialDirectory.isEmpty() ? std::nullopt : std::optional<QString>(initialDirectory);
        presentSheet(new AddProjectSheet(AddProjectSheet::Stores::of(state), theme, workspaceId, folder), over);
    };
    actions.editService = [over, &state, &theme](const Service &service, std::function<void(const Service &)>) {
        // The presenters' sheet stores the edit itself.
        presentSheet(new ServiceEditSheet(state, theme, service.id), over);
    };
    // Adding and editing share one sheet: nullopt asks for a new command, while the edit action
    // below passes the existing one.
    actions.addQuickCommand = [over, &state, &theme](const QuickCommandOwner &owner) {
        presentQuickCommandSheet(over, state, theme, owner, std::nullopt);
    };
    actions.editQuickCommand = [over, &state, &theme](const QuickCommand &command, const QuickCommandOwner &owner) {
        presentQuickCommandSheet(over, state, theme, owner, command);
    };
    // The worktree sheets go up over the window through the pane UI store's request, as the panes'.
    actions.newWorktree = [&state](const Project &project) {
        panelUIStoreOf(state).setWorktreeSheet(WorktreeSheet{WorktreeSheet::NewWorktree{project, std::nullopt}});
    };
    actions.runFrom = [&state](const GitWorktree &worktree, const Project &project, std::optional<Service> service) {
        panelUIStoreOf(state).setWorktreeSheet(WorktreeSheet{WorktreeSheet::RunFrom{worktree, project, service}});
    };
    actions.startAgentInWorktree = [&state](const QString &agentType, const GitWorktree &worktree,
                                            const Project &project) {
        workspaceops::startAgentInWorktree(state, AgentType(agentType), worktree, project, false);
    };
    // A refused review says why rather than doing nothing.
    actions.reviewChanges = [&state](const QString &folder, const QString &title) {
        // The returned optional is the failure text: a value means the review was refused and goes
        // to the desktop as a notice, while nullopt needs no further step.
        if (const std::optional<QString> refusal =
                workspaceops::openChangesReview(state, folder, title, QStringLiteral("ui")))
            neighboursOf(state).desktop->showNotice(*refusal);
    };
    // The removal flow runs over the state's worktree store, when the program has one.
    if (WorktreeStore *store = neighboursOf(state).worktrees->store(); store != nullptr && window != nullptr) {
        // One presenter is made here and serves each later removal from this sidebar. The callback
        // holds it weakly, so a click after the presenter is gone does nothing.
        QPointer<WorktreeRemovalPresenter> removal(new WorktreeRemovalPresenter(window, state, theme, *store));
        actions.removeWorktree = [removal](const GitWorktree &worktree, const Project &project) {
            if (removal)
                removal->begin(worktree, project);
        };
    }
    if (navigation != nullptr) {
        QPointer<NavigationManager> nav(navigation);
        actions.revealService = [nav](const QUuid &serviceId) {
            if (nav)
                nav->revealService(serviceId);
        };
        actions.revealAgentSession = [nav](const QUuid &sessionId) {
            if (nav)
                nav->revealAgentSession(sessionId);
        };
    }
    // A run is shown in the drawer where there is one; otherwise in a window of its own, so a click
    // on the row of a finished run never does nothing.
    actions.showRun = [over, &state, &theme, nav = QPointer<NavigationManager>(navigation)](const QUuid &commandId) {
        // Availability is asked on each click, not once while wiring, so the choice between drawer
        // and window follows the drawer's present state.
        if (neighboursOf(state).drawer->isAvailable()) {
            if (nav)
                nav->showQuickCommandRun(commandId);
            return;
        }
        showRunInWindow(over, state, theme, commandId);
    };
    return actions;
}

// Collects ids from two places: agent panes anywhere below the view, then the terminals inside the
// floating windows. Ids are not merged, so a session that qualifies in both places is listed
// twice.
QStringList MainWindowChrome::liveAgents(const MainWindowView &view)
{
    QStringList live;
    for (auto *pane : view.findChildren<AgentPaneView *>()) {
        // The tests run from left to right: the terminals pointer is checked before `terminals()`
        // is called, so a pane without that service is passed over. An attached pane whose process
        // id is empty has no running program and is left out as well.
        if (pane->portal()->isAttached() && pane->services().terminals != nullptr &&
            pane->terminals().processId(pane->sessionId()).has_value())
            live << json::uuidText(pane->sessionId()).left(8);
    }
    if (const FloatingPanelWindows *floating = view.floatingWindows()) {
        for (FloatingPaneWindow *window : floating->windows()) {
            for (auto *terminal : window->findChildren<FloatingAgentTerminal *>()) {
                if (terminal->isLive())
                    live << json::uuidText(terminal->sessionId()).left(8);
            }
        }
    }
    // The order of findChildren follows the widget tree; sorting makes the result independent of
    // how the panes are nested.
    live.sort();
    return live;
}

// Gathers each part separately and joins them at the end. Rows are tested with isVisibleTo against
// their own container, which ignores whether the window itself is on screen, so a hidden window
// still reports its rows. The palette, dashboard and statistics are tested with isVisible and
// appear only while really shown.
QString MainWindowChrome::describe(const MainWindowView &view)
{
    QStringList workspaces, views, sidebar;
    // A failed cast, from a missing row or one of another class, leaves its list empty, and the
    // label in the result then stands with nothing after it.
    if (auto *row = qobject_cast<WindowTitleRow *>(view.titleRow())) {
        for (WorkspaceTab *tab : row->workspaceTabBar()->workspaceTabs())
            if (tab->isVisibleTo(row))
                workspaces.append(tab->workspace().name);
    }
    if (auto *bar = qobject_cast<LayoutTabBar *>(view.layoutTabBar())) {
        for (LayoutTab *tab : bar->tabs())
            if (tab->isVisibleTo(bar))
                views.append(tab->layout().name);
    }
    if (QWidget *list = view.sidebar()) {
        for (ServiceSidebarRow *row : list->findChildren<ServiceSidebarRow *>())
            if (row->isVisibleTo(list))
                sidebar.append(row->service().name);
    }
    // A pane counts only if neither it nor a parent below the content area is hidden, so panes in
    // a view that is mounted but hidden add nothing.
    int panes = 0;
    for (PaneView *pane : view.contentArea()->findChildren<PaneView *>())
        panes += pane->isVisibleTo(view.contentArea()) ? 1 : 0;
    // The other git worktrees the sidebar lists, only while it lists some.
    QStringList worktrees;
    if (QWidget *list = view.sidebar()) {
        for (WorktreeSidebarRow *row : list->findChildren<WorktreeSidebarRow *>())
            if (row->isVisibleTo(list))
                worktrees.append(row->worktreeName());
    }
    // The separator is part of the text, so an empty list leaves no stray bar in the result. The
    // palette, dashboard and timer parts are built the same way.
    const QString worktreeText =
        worktrees.isEmpty() ? QString() : QStringLiteral(" | worktrees: ") + worktrees.join(QLatin1String(", "));
    // The command palette while it is up: what is typed, the chosen group and the rows listed.
    QString paletteText;
    if (QWidget *window = view.window()) {
        for (auto *palette : window->findChildren<CommandPaletteView *>()) {
            if (!palette->isVisible())
                continue;
            QStringList rows;
            for (const CommandPaletteItem &item : palette->items())
                rows.append(item.title);
            // All three values go into one arg call, which replaces the markers in a single pass,
            // so a typed "%2" is not taken for a marker. A query of "to" with no group and rows A
            // and B gives: | palette: "to" -> A, B. With no rows, the palette's own empty text
            // takes their place.
            paletteText =
                QStringLiteral(" | palette: \"%1\"%2 -> %3")
                    .arg(palette->query(),
                         palette->groupFilter() ? u' ' + commandPaletteGroupTitle(*palette->groupFilter()) : QString(),
                         rows.isEmpty() ? palette->emptyText() : rows.join(QLatin1String(", ")));
        }
    }
    // The dashboard's tabs while it is open, the selected one in brackets, and what its statistics say.
    QString dashboardText;
    // The panel's content is handed in from outside and may be null or another widget; the cast
    // then gives null and the dashboard is left out.
    auto *dashboard = view.dashboard() ? qobject_cast<DashboardWindowView *>(view.dashboard()->content()) : nullptr;
    if (dashboard && view.dashboard()->isVisible()) {
        QStringList tabs;
        for (DashboardTabButton *tab : dashboard->tabButtons()) {
            const QString title = dashboardTabTitle(tab->tab());
            tabs.append(tab->isSelected() ? u'[' + title + u']' : title);
        }
        dashboardText = QStringLiteral(" | dashboard: ") + tabs.join(QLatin1String(", "));
        if (StatisticsView *statistics = dashboard->statisticsView(); statistics && statistics->isVisible()) {
            const UsageStatistics &stats = statistics->statistics();
            // With 3 days used, 30 entries in `days` and 120 events in total, this adds "(3 of 30
            // days used, 120 events)". The second number is the length of the list, not a count of
            // used days.
            dashboardText += QStringLiteral(" (%1 of %2 days used, %3 events)")
                                 .arg(stats.daysUsed)
                                 .arg(stats.days.size())
                                 .arg(stats.totals.totalEvents);
        }
    }
    // The focus timer while the status bar shows it: what it reads.
    QString timerText;
    if (auto *bar = qobject_cast<WindowStatusBar *>(view.statusBar());
        bar && bar->isShown(WindowStatusBar::Slot::pomodoro)) {
        if (auto *timer = qobject_cast<PomodoroToolbarWidget *>(bar->widget(WindowStatusBar::Slot::pomodoro)))
            timerText = QStringLiteral(" | timer: ") + timer->texts().join(u' ');
    }
    // Each arg call fills the lowest markers still open: the four texts take %1 to %4, the pane
    // count %5, and the last call %6 to %8. Adding a part means renumbering the markers and
    // keeping this order.
    return QStringLiteral("workspaces: %1 | views: %2 | sidebar: %3%4 | panes: %5%6%7%8")
        .arg(workspaces.join(QLatin1String(", ")), views.join(QLatin1String(", ")), sidebar.join(QLatin1String(", ")),
             worktreeText)
        .arg(panes)
        .arg(dashboardText, timerText, paletteText);
}

// Builds each row, wires it, then hands it to the view. The drawer comes last because its video
// button goes into the title row made at the start. Options that later callbacks need are copied
// into them, since `options` itself ends with this call.
MainWindowChrome MainWindowChrome::install(MainWindowView &view, AppState &state, Theme &theme, Options options)
{
    MainWindowChrome chrome;
    QPointer<QWidget> over(&view);

    chrome.titleRow = new WindowTitleRow(state, theme);
    // The caller's buttons go in first and in list order; the drawer's video button is added after
    // them.
    for (QWidget *button : options.trailingButtons)
        chrome.titleRow->addTrailingButton(button);
    WorkspaceTabBar::Sheets tabSheets;
    tabSheets.addProject = [&state, &theme](QWidget *parent, const QUuid &workspaceId,
                                            std::function<void()> onDismiss) {
        presentSheet(new AddProjectSheet(AddProjectSheet::Stores::of(state), theme, workspaceId, std::nullopt, nullptr,
                                         std::move(onDismiss)),
                     parent);
    };
    // Two outcomes share one flag. Create sets `answered`, hands the record to onSave and takes
    // the sheet down; the destroyed handler then sees the flag and stays silent. Cancel only takes
    // the sheet down, so the flag is still false at destruction and onDismiss runs.
    tabSheets.editWorkspace = [&theme](QWidget *parent, const Workspace &workspace, bool isNew,
                                       std::function<void(const Workspace &)> onSave, std::function<void()> onDismiss) {
        // The sheet takes itself down on every answer; the record is handed over once however
        // often Create is pressed, and `onDismiss` runs only when the sheet went without one.
        auto sheet = std::make_shared<QPointer<QWidget>>();
        auto answered = std::make_shared<bool>(false);
        auto *made = new WorkspaceEditSheet(
            theme, workspace, isNew,
            [sheet, answered, onSave = std::move(onSave)](const Workspace &saved) {
                // A second press finds the flag set and returns. The flag is set before onSave is
                // called, so a press that arrives while the save is still running is dropped too.
                if (*answered)
                    return;
                *answered = true;
                if (onSave)
                    onSave(saved);
                dismissSheet(*sheet);
            },
            [sheet] { dismissSheet(*sheet); });
        *sheet = made;
        // Tied to destruction rather than to the cancel button, so a sheet that goes down with its
        // parent also reports its dismissal. The sheet is half torn down at this point, so the
        // handler must use its captures only and never the sheet.
        QObject::connect(made, &QObject::destroyed, [answered, onDismiss = std::move(onDismiss)] {
            if (!*answered && onDismiss)
                onDismiss();
        });
        presentSheet(made, parent);
    };
    chrome.titleRow->workspaceTabBar()->setSheets(std::move(tabSheets));
    view.setTitleRow(chrome.titleRow);

    KeyboardMonitor *keyboard = options.keyboard != nullptr ? options.keyboard : &KeyboardMonitor::shared();
    // The bar starts on the workspace selected now, or on the null id when there is none; the
    // connection below keeps it in step afterwards.
    chrome.tabBar = new LayoutTabBar(state, theme, shownWorkspace(state), keyboard);
    chrome.tabBar->setPresetPicker([&state, &theme](const Layout &layout, QWidget *parent) -> QWidget * {
        // The picker's callback runs later, when `layout` may no longer be valid, so only the id
        // is kept and the chosen tree is applied through the state by that id.
        const QUuid id = layout.id;
        return new LayoutPresetPicker(
            theme, layout, [&state, id](const LayoutNode &tree) { LayoutPresetPicker::applyToState(state, id, tree); },
            parent);
    });
    // The view tabs follow the selected workspace (or the Focus list).
    QPointer<LayoutTabBar> tabBar(chrome.tabBar);
    // The comparison skips the update when the bar already shows the workspace, so a repeated
    // signal does not set the same id again.
    QObject::connect(&selectionStoreOf(state), &SelectionStore::selectedWorkspaceIdChanged, chrome.tabBar,
                     [tabBar, &state] {
                         if (tabBar && tabBar->workspaceId() != shownWorkspace(state))
                             tabBar->setWorkspaceId(shownWorkspace(state));
                     });
    // The quick-command runs button: the state's runs, shown and hidden with the file drawer.
    QuickCommandRunsButton::Source runs;
    // The source's functions ask the state each time they are called, so the button holds no list
    // of its own that could fall behind.
    runs.runs = [&state] {
        QList<ServiceViewModel *> runners;
        for (const QUuid &id : quickCommandRunStoreOf(state).activeCommandIds())
            runners.append(quickCommandRunStoreOf(state).runner(id));
        return runners;
    };
    runs.isVisible = [&state] { return neighboursOf(state).drawer->isVisible(); };
    runs.hasCurrentRun = [&state] {
        return neighboursOf(state).drawer->currentBottomTab() == DrawerPort::BottomTab::run;
    };
    // An available drawer decides for itself how to toggle the runs; otherwise only the drawer's
    // visible state is flipped.
    runs.toggleRunOutput = [&state] {
        DrawerPort &drawer = *neighboursOf(state).drawer;
        if (drawer.isAvailable())
            drawer.toggleRuns();
        else
            drawer.setVisible(!drawer.isVisible());
    };
    chrome.tabBar->setRunsSource(runs);
    // Handing in the same source again tells the bar to read the runs anew. The lambda copies
    // `runs`, so its callbacks must all be assigned before this connection is made.
    QObject::connect(&quickCommandRunStoreOf(state), &QuickCommandRunStore::runsChanged, chrome.tabBar, [tabBar, runs] {
        if (tabBar)
            tabBar->setRunsSource(runs);
    });
    view.setLayoutTabBar(chrome.tabBar);

    chrome.statusBar = new WindowStatusBar(state, theme);
    // The badge is taken from the view, not made here; the status bar only gives it a place.
    chrome.statusBar->setWidget(WindowStatusBar::Slot::tasks, view.tasksBadge());
    view.setStatusBar(chrome.statusBar);

    chrome.sidebar = new WorkspaceListView(state, theme);
    chrome.sidebar->setActions(sidebarActions(&view, state, theme, options.navigation));
    view.setSidebar(chrome.sidebar);

    // The drawer on the right, where the program has one.
    if (auto *live = dynamic_cast<LiveDrawer *>(neighboursOf(state).drawer.get())) {
        // Reached only when the drawer port is really a LiveDrawer. With another port, neither the
        // drawer view nor the video button is made.
        FileDrawerStore &store = live->store();
        // Dismissing a run in the drawer must also close it in the run store, just as closing the
        // separate run window does.
        store.dismissRun = [&state](const QUuid &commandId) { quickCommandRunStoreOf(state).closeRun(commandId); };
        FileDrawerView::Options drawerOptions;
        // The binding is read on each call, so a shortcut changed in the settings is shown without
        // rebuilding the drawer.
        drawerOptions.paletteKey = [&state] {
            return settingsStoreOf(state)
                .settings()
                .keyBindings.binding(ShortcutAction::commandPalette)
                .displayString();
        };
        drawerOptions.jobRunView = options.jobRunView;
        drawerOptions.jobName = options.jobName;
        drawerOptions.reduceMotion = options.reduceMotion;
        drawerOptions.guideProgress = [&state] {
            StatePieces *pieces = piecesOf(state);
            if (pieces == nullptr)
                return QString();
            const QList<GuideTask> basics = GuideTask::tasksInSection(GuideTask::Section::basics);
            int doneBasics = 0;
            for (const GuideTask task : basics)
                doneBasics += pieces->guideProgress().isGuideTaskDone(task) ? 1 : 0;
            return FileDrawerTabRow::guideProgressText(pieces->guideProgress().doneGuideTaskCount(),
                                                       GuideProgress::kFirstStepsCount, doneBasics, int(basics.size()));
        };
        drawerOptions.guideView = [&state, &theme, &store, showVoiceSetup = options.showVoiceSetup] {
            GuideView::Options guide;
            guide.showVoiceSetup = showVoiceSetup;
            return new GuideView(state, theme, store, std::move(guide));
        };
        drawerOptions.panelUI = [&state] { return &panelUIStoreOf(state); };
        // The folder label names the workspace folder holding a file, the selected workspace's first.
        drawerOptions.projectForPath = [&state](const QString &path) -> std::optional<Project> {
            const QList<Workspace> &workspaces = workspaceStoreOf(state).workspaces();
            const std::optional<QUuid> selected = selectionStoreOf(state).selectedWorkspaceId();
            for (const Workspace &workspace : workspaces) {
                if (selected && workspace.id == *selected) {
                    if (std::optional<Project> project = workspace.projectContainingPath(path))
                        return project;
                }
            }
            for (const Workspace &workspace : workspaces) {
                if (std::optional<Project> project = workspace.projectContainingPath(path))
                    return project;
            }
            return std::nullopt;
        };
        if (options.navigation != nullptr) {
            QPointer<NavigationManager> nav(options.navigation);
            // False tells the caller that the link was not taken, which is also the answer once
            // the navigation manager is gone.
            drawerOptions.openInSameServerTab = [nav](const QUrl &link) {
                return nav != nullptr && nav->openInSameServerTab(link);
            };
        }
        // The agents shown in views; a row takes the user to its agent.
        auto *liveSessions = dynamic_cast<LiveSessionStore *>(neighboursOf(state).sessions.get());
        // Stays null when the sessions port is not a LiveSessionStore; the section is then built
        // without a session store.
        QPointer<SessionStore> sessions(liveSessions ? liveSessions->store() : nullptr);
        QPointer<NavigationManager> navigation(options.navigation);
        QPointer<NavigationStore> focus(options.navigationStore);
        // The drawer calls this later, perhaps after a navigator has gone, so the three objects
        // are captured as QPointers and not as plain pointers.
        drawerOptions.agentsSection = [&state, &theme, sessions, navigation, focus] {
            DrawerAgentsSection::Hooks hooks;
            hooks.open = [navigation](const QUuid &id) {
                if (navigation)
                    navigation->navigateToAgentSession(id, std::nullopt);
            };
            hooks.stateDot = [&theme](AgentRunState runState, QWidget *parent) {
                return new AgentRunStateDot(theme, runState, parent);
            };
            // The active agent is the window's focus record's; the section marks its row on each change.
            hooks.activeAgentSessionId = [focus]() -> std::optional<QUuid> {
                return focus ? focus->activeAgentSessionId() : std::nullopt;
            };
            auto *section =
                new DrawerAgentsSection(theme, state, sessions.data(), panelUIStoreOf(state), std::move(hooks));
            // With the section as context, the connection ends when the drawer deletes it, which
            // is why the raw pointer in the lambda is enough.
            if (focus)
                QObject::connect(focus, &NavigationStore::activeAgentSessionIdChanged, section,
                                 [section] { section->refreshActive(); });
            return section;
        };
        // The options are passed in here, so each callback above has to be assigned before this
        // line.
        auto *drawerView = new FileDrawerView(theme, store, drawerOptions);
        // A guide task done elsewhere moves the guide tab's progress on.
        QObject::connect(&settingsStoreOf(state), &SettingsStore::settingsChanged, drawerView,
                         [drawerView] { drawerView->refreshTabs(); });
        chrome.titleRow->addTrailingButton(new VideoPlayerButton(theme, store));
        view.setFileDrawer(drawerView);
        QPointer<MainWindowView> shown(&view);
        // Connected once the view holds the drawer, so each later change of the store has the view
        // refresh what it was just given.
        QObject::connect(&store, &FileDrawerStore::changed, drawerView, [shown] {
            if (shown)
                shown->refreshFileDrawer();
        });
    }
    // The caller gets plain pointers to the four rows for later access; the view has already been
    // given the widgets, so the caller must not delete them.
    return chrome;
}

} // namespace bramblet
