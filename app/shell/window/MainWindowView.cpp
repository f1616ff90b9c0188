/*
 * Assembles the main window and keeps its parts in step with the stores. Changes arrive as store
 * signals and lead to updateRows, which decides what is visible, and from there to layoutMainArea,
 * which places the sidebar, content, drawer and dashboard by hand. A drag keeps its size in this
 * object, where it overrides the stored one, and writes it to the store when it ends. Rows
 * supplied from outside go into fixed host widgets, so they can be swapped without disturbing the
 * order. Panes refer to a context owned here, which makes the order of construction and
 * destruction matter.
 */
#include "shell/window/MainWindowView.h"

#include "file_views/FileDrawerResizeHandle.h"

#include "agent_panes/AgentPaneActions.h"
#include "agent_panes/AgentSettingsEditorView.h"
#include "agent_panes/AgentToggleButton.h"
#include "config/ConfigurationManager.h"
#include "layout/FloatingPaneWindow.h"
#include "layout/PaneOperations.h"
#include "layout/PaneView.h"
#include "layout/sheets/ProjectDialogPresenter.h"
#include "layout/sheets/QuickCommandEditSheet.h"
#include "layout/sheets/ServiceEditSheet.h"
#include "layout/sheets/WorkspaceEditSheet.h"
#include "metrics_views/DashboardWindowView.h"
#include "model/Log.h"
#include "shell/NavigationStore.h"
#include "shell/chrome/WindowTitleRow.h"
#include "shell/window/DashboardPanel.h"
#include "shell/window/MainWindowChrome.h"
#include "shell/window/MainWindowContentArea.h"
#include "shell/window/MainWindowKeyboardCommands.h"
#include "shell/window/MainWindowSheets.h"
#include "shell/window/MainWindowStateHooks.h"
#include "shell/window/MainWindowTitleStrip.h"
#include "shell/window/RunFromSheet.h"
#include "shell/window/TasksToolbarBadge.h"
#include "state/FloatingPaneManager.h"
#include "state/InterfaceFlagStore.h"
#include "state/LiveMetrics.h"
#include "state/PanelUIStore.h"
#include "state/SelectionStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/ViewOperations.h"
#include "state/WorkspaceStore.h"
#include "tasks/TodoPage.h"
#include "ui/ConfirmationPanel.h"
#include "ui/LayoutEnvironment.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace bramblet {

namespace {

// Close Pane's questions, as sheets over the main window.
class WindowCloseHost : public PaneCloseHost {
public:
    WindowCloseHost(QWidget *window, Theme &theme)
        : m_window(window)
        , m_theme(theme)
    {}
    // Counts this host's own panel and any visible dialog directly under the top-level window.
    // Dialogs nested deeper, or hidden and waiting for deletion, do not count.
    bool isShowingSheet() const override
    {
        if (m_panel) {
            return true;
        }
        const auto dialogs = m_window->window()->findChildren<QDialog *>(Qt::FindDirectChildrenOnly);
        return std::any_of(dialogs.cbegin(), dialogs.cend(), [](QDialog *d) { return d->isVisible(); });
    }
    void showConfirmation(const ConfirmationRequest &request,
                          std::function<void(std::optional<int>, bool)> done) override
    {
        auto *panel = new ConfirmationPanel(request, m_theme);
        // Set before the sheet begins, so isShowingSheet is true from the start; the guarded
        // pointer turns null when the panel is deleted.
        m_panel = panel;
        panel->beginSheet(m_window, std::move(done));
    }
    ConfirmationPanel *panel() const { return m_panel; }

private:
    QPointer<QWidget> m_window;
    Theme &m_theme;
    QPointer<ConfirmationPanel> m_panel;
};

} // namespace

namespace windowsizes {

// A drag in progress wins over the stored width, and that over the default: dragged 260 with 220
// stored gives 260.
double sidebarWidth(std::optional<double> dragged, std::optional<double> stored)
{
    return dragged.value_or(stored.value_or(kDefaultSidebarWidth));
}

// Without a dragged or stored width, wide content gives the drawer a quarter and narrower content
// a third. The result is then held between a floor of 320, or 480 while a video plays, and 60
// percent of the content. A stored 800 in a content width of 1000 becomes 600.
double fileDrawerWidth(double contentWidth, std::optional<double> dragged, std::optional<double> stored,
                       bool videoPlaying)
{
    const bool wide = contentWidth >= kWideContent;
    const double wanted = dragged.value_or(stored.value_or(wide ? contentWidth / 4 : contentWidth / 3));
    const double lower = videoPlaying ? 480 : 320;
    // The upper limit must not fall below the lower one, which std::clamp requires. At a content
    // width of 400, 60 percent is 240, so both limits become 320.
    const double upper = std::max(0.6 * contentWidth, lower);
    return std::clamp(wanted, lower, upper);
}

} // namespace windowsizes

namespace {

// Dims the main area behind an unpinned dashboard; it never takes a click.
class Backdrop : public QWidget {
public:
    explicit Backdrop(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The alpha is cut to a whole number, 76 of 255.
        p.fillRect(rect(), QColor(0, 0, 0, int(0.3 * 255)));
    }
};

// A plain container without margins or spacing, which stays in place while the widget inside it is
// exchanged.
QWidget *makeHost(QWidget *parent)
{
    auto *host = new QWidget(parent);
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return host;
}

} // namespace

// The order follows the dependencies: the operations come before the context that refers to them,
// the context before the content area and the floating windows, and all hosts before the first
// updateRows.
MainWindowView::MainWindowView(AppState &state, Theme &theme, Options options, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_theme(theme)
    , m_operations(std::make_unique<AppStatePaneOperations>(state))
    , m_environment(new LayoutEnvironment(this))
{
    setObjectName(QStringLiteral("mainWindowView"));
    setMinimumSize(900, 600);
    // The given link opener is used if it can open links at all; otherwise the desktop's takes its
    // place.
    m_context = std::unique_ptr<PaneContext>(new PaneContext{
        state, theme, *m_operations, panelUIStoreOf(state),
        options.links.openExternally ? options.links : LinkOpener::desktop(theme), options.paneContents});
    m_context->chooserFactory = options.paneChooser;
    // Asks the manager at every call, so a pane's detached state is not cached here.
    m_context->isPanelDetached = [&state](const QUuid &id) {
        return floatingPanelManagerOf(state).isPanelDetached(id);
    };
    // A notice function that came with the options is kept; this window's own label is the
    // fallback.
    if (!m_context->links.notice)
        m_context->links.notice = [this](const QString &text) { showNotice(text); };
    m_dialogs = new ProjectDialogPresenter(this);
    new ProjectDialogHost(*m_dialogs, AddProjectSheet::Stores::of(state), theme, this, m_dialogs);
    m_context->dialogs = m_dialogs;
    m_context->makeAgentButton = [&state, &theme](const QUuid &serviceId, qreal size, QWidget *parent) -> QWidget * {
        return new AgentToggleButton(state, theme, serviceId, size, parent);
    };
    PaneActions actions = makePanelActions(state, *m_operations);
    addAgentRenameAndDetach(actions, state, *m_operations);
    if (NavigationStore *navigation = options.navigation) {
        // The window's keys act on the pane the person last pointed at or clicked: what the panes
        // name as the active target goes to the navigation store too, which the keys read.
        const auto mirror = [navigation](PaneActions::Action<std::optional<QUuid>> &action,
                                         void (NavigationStore::*set)(std::optional<QUuid>)) {
            // The old action moves into the wrapper that replaces it. A call runs the old one
            // first and then hands the same id to the navigation store, provided that still
            // exists.
            action = [base = std::move(action), guarded = QPointer<NavigationStore>(navigation),
                      set](std::optional<QUuid> id) {
                base(id);
                if (guarded)
                    (guarded->*set)(id);
            };
        };
        mirror(actions.setActiveProjectId, &NavigationStore::setActiveProjectId);
        mirror(actions.setActiveBrowserSessionId, &NavigationStore::setActiveBrowserSessionId);
        mirror(actions.setActiveAgentSessionId, &NavigationStore::setActiveAgentSessionId);
    }
    // Comes after the mirroring, so what the environment receives is the wrapped actions.
    m_environment->setPaneActions(std::move(actions));

    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    // Row 1: the workspace header, or the title strip while it is hidden.
    m_titleStrip = new MainWindowTitleStrip(state, theme);
    m_titleRowSlot.host = makeHost(this);
    rows->addWidget(m_titleStrip);
    rows->addWidget(m_titleRowSlot.host);

    // Row 2: the view tab bar.
    m_tabBarSlot.host = makeHost(this);
    rows->addWidget(m_tabBarSlot.host);

    // Row 3: sidebar, content column and file drawer, the dashboard over them.
    m_mainArea = new QWidget(this);
    m_mainArea->setObjectName(QStringLiteral("mainArea"));
    // No layout manages the main area, since its parts overlap; its resize events have to start
    // layoutMainArea instead.
    m_mainArea->installEventFilter(this);
    // The one row with a stretch factor, so it takes the height the other rows leave.
    rows->addWidget(m_mainArea, 1);
    m_sidebarSlot.host = makeHost(m_mainArea);
    m_contentArea = new MainWindowContentArea(state, theme, *m_context, m_environment, m_mainArea);
    m_drawerSlot.host = makeHost(m_mainArea);
    m_sidebarHandle = new SidebarResizeHandle(
        theme, sidebarWidth(), [this](double width) { dragSidebar(width); }, [this] { endSidebarDrag(); }, m_mainArea);
    m_sidebarHandle->setObjectName(QStringLiteral("sidebarResizeHandle"));
    m_drawerHandle = new FileDrawerResizeHandle(
        theme, [this](double width) { dragFileDrawer(width); }, [this] { endFileDrawerDrag(); }, m_mainArea);
    m_drawerHandle->hide();
    m_dashboardBackdrop = new Backdrop(m_mainArea);
    m_dashboard = new DashboardPanel(panelUIStoreOf(state), theme, m_mainArea);
    DashboardWindowView::Sources pages;
    // The lambda shares ownership of the metrics, so they live as long as the page may ask. If
    // they are of another type, the cast gives null and the page gets no tracker.
    pages.tracker = [metrics = std::dynamic_pointer_cast<LiveMetrics>(neighboursOf(state).metrics)] {
        return metrics ? metrics->tracker() : nullptr;
    };
    pages.kanbanPage = [&state, &theme, reduceMotion = options.overlays.reduceMotion] {
        return new TodoPage(state, theme, reduceMotion);
    };
    pages.jobsPage = options.jobsPage;
    pages.jobsWaiting = options.jobsWaiting;
    pages.voicePage = options.voicePage;
    m_dashboard->setContent(new DashboardWindowView(state, theme, std::move(pages)));
    m_dashboard->handle()->currentHeight = [this] { return dashboardHeight(); };
    // Measured at each call, so the limits fit the window's present height.
    m_dashboard->handle()->range = [this] {
        const double h = m_mainArea->height();
        return std::pair{dashboard::lowerBound(h), h};
    };
    m_dashboard->handle()->onChange = [this](double height) {
        m_draggedDashboardHeight = height;
        layoutMainArea();
    };
    // Stores a share of the height, not pixels, so the dashboard scales with the window: 300 of
    // 600 is kept as 0.5. The dragged height is dropped after the store is written, so layouts set
    // off by the two writes still use it and the panel does not jump. Without a drag, or with no
    // height to divide by, nothing is stored.
    m_dashboard->handle()->onEnd = [this] {
        const double h = m_mainArea->height();
        if (m_draggedDashboardHeight && h > 0) {
            panelUIStoreOf(m_state).setDashboardHeightShare(*m_draggedDashboardHeight / h);
            panelUIStoreOf(m_state).setDashboardExpanded(false);
        }
        m_draggedDashboardHeight.reset();
        layoutMainArea();
    };

    // Row 4: the status bar, which carries the tasks badge.
    m_statusBarSlot.host = makeHost(this);
    m_badge = new TasksToolbarBadge(state, theme);
    rows->addWidget(m_statusBarSlot.host);

    // The service edit sheets this window opens edit agent settings with the agent panes' editor.
    ServiceEditSheet::setAgentSettingsEditorFactory(
        [](Theme &sheetTheme, const AgentLaunchSettings &overrides, const AgentLaunchSettings &defaults,
           std::function<void(const AgentLaunchSettings &)> onChange) -> QWidget * {
            return makeProjectAgentSettingsEditor(sheetTheme, overrides, defaults, std::move(onChange));
        });

    m_sheets = new MainWindowSheets(state, theme, this, this);
    MainWindowSheets::Editors editors;
    editors.workspace = [&theme](const Workspace &fresh, std::function<void(const Workspace &)> save,
                                 std::function<void()> done) -> QWidget * {
        return WorkspaceEditSheet::forNewWorkspace(theme, fresh, std::move(save), std::move(done));
    };
    editors.worktree = [&state, &theme, newWorktree = options.newWorktree](const WorktreeSheet &sheet,
                                                                           std::function<void()> done) -> QWidget * {
        if (const auto *runFrom = std::get_if<WorktreeSheet::RunFrom>(&sheet.value)) {
            return new RunFromSheet(state, theme, runFrom->worktree, runFrom->project, runFrom->service,
                                    std::move(done));
        }
        // std::get throws if the value is not a NewWorktree, so a further kind of sheet needs its
        // own branch before this line.
        const auto &request = std::get<WorktreeSheet::NewWorktree>(sheet.value);
        if (!newWorktree) {
            log(u"Window", QStringLiteral("No new-worktree sheet is available for \"%1\"").arg(request.project.name));
            // Null tells the sheets host that nothing can show the request, and it clears it.
            return nullptr;
        }
        return newWorktree(request, std::move(done));
    };
    editors.job = options.jobEditor;
    editors.jobReview = options.jobReview;
    // Handed over once complete, because setEditors looks at waiting requests at once.
    m_sheets->setEditors(std::move(editors));
    m_closeHost = std::make_unique<WindowCloseHost>(this, theme);
    connect(m_contentArea, &MainWindowContentArea::createWorkspaceRequested, m_sheets,
            &MainWindowSheets::createFirstWorkspace);
    MainWindowKeyboardCommands::Hooks hooks;
    // The focused tab's address may come from an agent: only http and https open without asking.
    hooks.openExternally = [this](const QUrl &url) { m_context->links.open(url, this); };
    // An id without a session yields a default entry and so an empty address.
    hooks.browserUrl = [&state](const QUuid &id) {
        return neighboursOf(state).sessions->browserSessions.value(id).url;
    };
    hooks.hasLiveBrowser = [&state](const QUuid &id) { return neighboursOf(state).browsers->hasLiveBrowser(id); };
    m_keys = new MainWindowKeyboardCommands(state, this, options.navigation, std::move(hooks), this);
    m_overlays = new MainWindowOverlays(state, theme, this, std::move(options.overlays), this);
    // Holds a reference to the pane context, so it has to be released before the context is.
    m_floating = std::make_unique<FloatingPanelWindows>(*m_context, m_environment);
    m_floating->setContentProvider(std::move(options.floatingContents));
    m_floating->setHeaderActions(std::move(options.floatingHeaderActions));
    // A pane that floats shows its stand-in in the view, and its view again once it is back.
    connect(&floatingPanelManagerOf(state), &FloatingPaneManager::detachedPanelsChanged, this, [this] {
        for (PaneView *pane : m_contentArea->findChildren<PaneView *>()) {
            pane->refresh();
        }
    });

    connect(&interfaceFlagStoreOf(state), &InterfaceFlagStore::sidebarVisibleChanged, this,
            &MainWindowView::updateRows);
    connect(&settingsStoreOf(state), &SettingsStore::settingsChanged, this, &MainWindowView::updateRows);
    connect(&workspaceStoreOf(state), &WorkspaceStore::workspacesChanged, this, &MainWindowView::updateRows);
    connect(&selectionStoreOf(state), &SelectionStore::selectedWorkspaceIdChanged, this, &MainWindowView::updateRows);
    // Zoom changes go to the saved state and need no new layout. The listed row and interface
    // changes recompute visibility and geometry; other fields are ignored here.
    connect(&panelUIStoreOf(state), &PanelUIStore::changed, this, [this](PanelUIStore::Field field) {
        switch (field) {
        case PanelUIStore::Field::panelZoomLevels:
            windowhooks::persistZoomLevels(m_state, panelUIStoreOf(m_state).panelZoomLevels());
            break;
        case PanelUIStore::Field::tabRows:
        case PanelUIStore::Field::nativeFullscreen:
        case PanelUIStore::Field::dashboard:
        case PanelUIStore::Field::interface:
            updateRows();
            break;
        default:
            break;
        }
    });

    MainWindowChrome::Options chrome;
    chrome.navigation = options.navigator;
    chrome.navigationStore = options.navigation;
    chrome.keyboard = options.keyboard;
    chrome.trailingButtons = options.titleButtons;
    chrome.jobRunView = options.jobRunView;
    chrome.jobName = options.jobName;
    chrome.reduceMotion = options.overlays.reduceMotion;
    chrome.showVoiceSetup = options.showVoiceSetup;
    // Receives this window itself, so it comes after the hosts, sheets, keys and overlays have
    // been made.
    MainWindowChrome::install(*this, state, theme, std::move(chrome));
    // Sets the first visibility and geometry whether or not any slot has been filled by now.
    updateRows();
}

// Passes the close host along, so a question raised by the command appears as a sheet over this
// window.
void MainWindowView::closeActivePane()
{
    viewops::performCloseCommand(m_state, m_closeHost.get());
}

void MainWindowView::reopenClosedPane()
{
    viewops::reopenClosedLayout(m_state);
}

// The cast holds because the constructor is where the host is set, and it makes a WindowCloseHost.
// The result is null while no question exists.
ConfirmationPanel *MainWindowView::closeQuestion() const
{
    return static_cast<WindowCloseHost *>(m_closeHost.get())->panel();
}

// Members are destroyed after this body, and child widgets later still. Left to that order, the
// content area would outlive the context its panes refer to, so it is deleted by hand here.
MainWindowView::~MainWindowView()
{
    // Views that refer to the pane context go before it.
    m_floating.reset();
    delete m_contentArea;
}

// Like the four accessors below, gives null while the host is hidden. isHidden tells whether the
// host itself was hidden, so the answer is right even before the window is first shown, when
// isVisible would be false throughout.
QWidget *MainWindowView::titleRow() const
{
    return m_titleRowSlot.host->isHidden() ? nullptr : m_titleRowSlot.shown();
}

QWidget *MainWindowView::layoutTabBar() const
{
    return m_tabBarSlot.host->isHidden() ? nullptr : m_tabBarSlot.shown();
}

QWidget *MainWindowView::statusBar() const
{
    return m_statusBarSlot.host->isHidden() ? nullptr : m_statusBarSlot.shown();
}

QWidget *MainWindowView::sidebar() const
{
    return m_sidebarSlot.host->isHidden() ? nullptr : m_sidebarSlot.shown();
}

QWidget *MainWindowView::fileDrawer() const
{
    return m_drawerSlot.host->isHidden() ? nullptr : m_drawerSlot.shown();
}

// Replaces what a slot holds; null just empties it. The layout makes the new widget a child of the
// host, which then owns it. The caller must pass a widget other than the one in place, since the
// old one is given up for deletion.
void MainWindowView::fill(Slot &slot, QWidget *widget)
{
    QLayout *layout = slot.host->layout();
    if (slot.given) {
        layout->removeWidget(slot.given);
        // Deleted later, not now, because the call may come from one of the old widget's own
        // signal handlers.
        slot.given->deleteLater();
    }
    slot.given = widget;
    if (widget != nullptr) {
        layout->addWidget(widget);
    }
    // Needed even though no store changed: the drawer's host shows just while its slot is filled.
    updateRows();
}

void MainWindowView::setTitleRow(QWidget *row)
{
    fill(m_titleRowSlot, row);
}

void MainWindowView::setLayoutTabBar(QWidget *bar)
{
    fill(m_tabBarSlot, bar);
}

void MainWindowView::setStatusBar(QWidget *bar)
{
    fill(m_statusBarSlot, bar);
}

void MainWindowView::setSidebar(QWidget *sidebar)
{
    fill(m_sidebarSlot, sidebar);
}

void MainWindowView::setFileDrawer(QWidget *drawer)
{
    fill(m_drawerSlot, drawer);
}

void MainWindowView::refreshFileDrawer()
{
    updateRows();
    m_contentArea->refresh(); // the tour depends on the drawer
}

// Derives every row's visibility from the stores without regard to what was shown before, so it
// can be called at any time and any number of times.
void MainWindowView::updateRows()
{
    const PanelUIStore &ui = panelUIStoreOf(m_state);
    const bool header = ui.isWorkspaceHeaderVisible();
    m_titleRowSlot.host->setVisible(header);
    m_titleStrip->setVisible(!header);

    // The tab bar needs its flag and a selection that still exists: the Focus list or a workspace
    // in the store. An id left over from a removed workspace hides the bar.
    bool tabBar = false;
    if (ui.isLayoutTabBarVisible()) {
        if (const auto selected = selectionStoreOf(m_state).selectedWorkspaceId()) {
            const QList<Workspace> workspaces = workspaceStoreOf(m_state).workspaces();
            tabBar = *selected == ConfigurationManager::focusWorkspaceId ||
                std::any_of(workspaces.cbegin(), workspaces.cend(),
                            [&](const Workspace &w) { return w.id == *selected; });
        }
    }
    m_tabBarSlot.host->setVisible(tabBar);
    m_statusBarSlot.host->setVisible(ui.isStatusBarVisible());
    m_sidebarSlot.host->setVisible(interfaceFlagStoreOf(m_state).sidebarVisible());
    m_sidebarHandle->setVisible(interfaceFlagStoreOf(m_state).sidebarVisible());
    const auto &drawer = neighboursOf(m_state).drawer;
    // Three conditions: there is a drawer model, it says visible, and a widget was supplied to
    // show it.
    m_drawerSlot.host->setVisible(drawer && drawer->isVisible() && m_drawerSlot.given);
    // Comes last, because the geometry depends on which hosts were just hidden or shown.
    layoutMainArea();
}

double MainWindowView::sidebarWidth() const
{
    return windowsizes::sidebarWidth(m_draggedSidebarWidth, panelUIStoreOf(m_state).interface().sidebarWidth);
}

// Changes the temporary width alone; the store is left untouched until the drag ends.
void MainWindowView::dragSidebar(double width)
{
    m_draggedSidebarWidth = width;
    layoutMainArea();
}

void MainWindowView::dragFileDrawer(double width)
{
    m_draggedDrawerWidth = width;
    layoutMainArea();
}

// The handle's width is stored as reported; layoutMainArea limits it again each time, so it also
// fits a window that is narrower later. A press without movement leaves no dragged width and
// stores nothing.
void MainWindowView::endFileDrawerDrag()
{
    if (m_draggedDrawerWidth) {
        InterfaceState interface = panelUIStoreOf(m_state).interface();
        interface.fileDrawerWidth = *m_draggedDrawerWidth;
        // Dropped before the store is written: the signal that follows then lays out from the
        // stored width, which is the same number.
        m_draggedDrawerWidth.reset();
        panelUIStoreOf(m_state).setInterface(interface);
    }
    layoutMainArea();
}

// Works as endFileDrawerDrag does: the interface state is copied and one field changed, so the
// drawer's width and the rest are kept.
void MainWindowView::endSidebarDrag()
{
    if (m_draggedSidebarWidth) {
        InterfaceState interface = panelUIStoreOf(m_state).interface();
        interface.sidebarWidth = *m_draggedSidebarWidth;
        m_draggedSidebarWidth.reset();
        panelUIStoreOf(m_state).setInterface(interface);
    }
    layoutMainArea();
}

double MainWindowView::dashboardHeight() const
{
    const PanelUIStore &ui = panelUIStoreOf(m_state);
    return dashboard::height(m_mainArea->height(), m_draggedDashboardHeight, ui.isDashboardExpanded(),
                             ui.dashboardHeightShare());
}

// Works inwards from both sides and gives the content what is left. In a width of 1200 with a
// sidebar of 220 and a drawer of 320, the content runs from 220 to 880 and its width of 660 goes
// to the store.
void MainWindowView::layoutMainArea()
{
    const int w = m_mainArea->width();
    const int h = m_mainArea->height();
    int left = 0;
    if (!m_sidebarSlot.host->isHidden()) {
        left = int(sidebarWidth());
        m_sidebarSlot.host->setGeometry(0, 0, left, h);
        // The handle's hairline is the sidebar's trailing edge.
        m_sidebarHandle->setGeometry(left - SidebarResizeHandle::handleWidth / 2, 0, SidebarResizeHandle::handleWidth,
                                     h);
        m_sidebarHandle->setSidebarWidth(sidebarWidth());
    }
    int right = w;
    m_drawerHandle->setVisible(!m_drawerSlot.host->isHidden());
    if (!m_drawerSlot.host->isHidden()) {
        const int drawer = int(windowsizes::fileDrawerWidth(
            w, m_draggedDrawerWidth, panelUIStoreOf(m_state).interface().fileDrawerWidth, false));
        // The drawer stops at the sidebar's edge. At 900 wide with a sidebar of 400 and a drawer
        // of 540, it starts at 400, is 500 wide and leaves the content no width, but not a
        // negative one.
        right = std::max(left, w - drawer);
        m_drawerSlot.host->setGeometry(right, 0, w - right, h);
        // The handle's line is the drawer's first column; its hit area reaches either side.
        m_drawerHandle->setGeometry(right - FileDrawerResizeHandle::lineOffset, 0, FileDrawerResizeHandle::handleWidth,
                                    h);
        // Asking for widths of 0 and 1e9 brings out the two limits, so the handle follows the same
        // rule as the layout: 320 and 720 at a width of 1200.
        const double lower = windowsizes::fileDrawerWidth(w, 0, std::nullopt, false);
        const double upper = windowsizes::fileDrawerWidth(w, 1e9, std::nullopt, false);
        m_drawerHandle->setWidth(w - right, {lower, upper});
    }
    m_contentArea->setGeometry(left, 0, right - left, h);
    panelUIStoreOf(m_state).setLayoutAreaWidth(right - left);
    // The handles reach over the neighbouring parts, so they are raised above them; otherwise that
    // side of the hit area would get no mouse events.
    m_sidebarSlot.host->raise();
    m_sidebarHandle->raise();
    m_drawerHandle->raise();

    const PanelUIStore &ui = panelUIStoreOf(m_state);
    const bool dashboard = ui.isDashboardDrawerVisible();
    // A pinned dashboard counts as part of the window and does not dim what is behind it.
    m_dashboardBackdrop->setVisible(dashboard && !ui.isDashboardPinned());
    m_dashboardBackdrop->setGeometry(0, 0, w, h);
    // Raised after the handles and before the dashboard, which puts it between the two. It lets
    // the mouse through, so what it dims can still be clicked.
    m_dashboardBackdrop->raise();
    m_dashboard->setVisible(dashboard);
    if (dashboard) {
        const int height = int(dashboardHeight());
        m_dashboard->setGeometry(0, h - height, w, height);
        m_dashboard->raise();
    }
}

// Just listens: the event goes on to the main area as usual.
bool MainWindowView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_mainArea && event->type() == QEvent::Resize) {
        layoutMainArea();
    }
    return QWidget::eventFilter(watched, event);
}

// Shows one line of text near the bottom for a while. The label and its timer are made for the
// first notice and reused, so a new notice replaces the one on screen.
void MainWindowView::showNotice(const QString &text)
{
    if (!m_notice) {
        // The kit's popover look: a rounded card in the popover colour with a hairline edge.
        auto *notice = new ThemedLabel(
            m_theme, QString(), systemFont(12), [](const Theme &t) { return t.textStrong(); }, this);
        notice->setBackground([](const Theme &t) { return t.popover(); }, 6,
                              [](const Theme &t) { return t.hairline(); });
        notice->setContentsMargins(12, 6, 12, 6);
        m_notice = notice;
        m_notice->setObjectName(QStringLiteral("windowNotice"));
        // The text can come from elsewhere and contain angle brackets; as plain text it is shown
        // literally and not read as markup.
        m_notice->setTextFormat(Qt::PlainText);
        m_notice->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_noticeTimer = new QTimer(this);
        m_noticeTimer->setSingleShot(true);
        connect(m_noticeTimer, &QTimer::timeout, m_notice, &QWidget::hide);
    }
    // Leaves 24 pixels on either side but at least 120 for the label. The text gets 26 less, to
    // make room for the two side margins of 12: at a width of 900 that is 852 and 826. A long text
    // loses its middle, so both ends stay readable.
    const int room = std::max(120, width() - 48);
    m_notice->setText(m_notice->fontMetrics().elidedText(text, Qt::ElideMiddle, room - 26));
    m_notice->setToolTip(text);
    m_notice->adjustSize();
    // Sits 12 pixels above the status bar, or above the window's bottom edge while that bar is
    // hidden.
    const int bottom = m_statusBarSlot.host && !m_statusBarSlot.host->isHidden() ? m_statusBarSlot.host->y() : height();
    m_notice->move((width() - m_notice->width()) / 2, bottom - m_notice->height() - 12);
    m_notice->show();
    m_notice->raise();
    // Starting a running timer begins it anew, so a second notice gets its full time.
    m_noticeTimer->start(noticeMilliseconds);
    log(u"Window", QStringLiteral("Notice: ") + text);
}

// Also runs when the window is shown again after being hidden, which onAppear is made to bear.
void MainWindowView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    windowhooks::onAppear(m_state);
}

// Lists the controls Tab should visit, part by part in the order given here, because the window's
// focus chain need not match where things sit on screen.
QList<QWidget *> MainWindowView::tabStops() const
{
    const QList<QWidget *> parts = {m_sidebarSlot.host, m_titleStrip,      m_titleRowSlot.host, m_tabBarSlot.host,
                                    m_contentArea,      m_drawerSlot.host, m_statusBarSlot.host};
    QList<QWidget *> stops;
    for (QWidget *part : parts) {
        if (part == nullptr || !part->isVisible()) {
            continue;
        }
        // The part's own focus chain gives its order; a control that hands its focus to another
        // (a focus proxy) is reached through that one.
        for (QWidget *w = part->nextInFocusChain(); w != part && w != nullptr; w = w->nextInFocusChain()) {
            // The focus chain is one ring through the whole window, so widgets of other parts turn
            // up and are passed over. The walk ends when it is back at the part.
            if (!part->isAncestorOf(w)) {
                continue;
            }
            // Takes visible, enabled widgets that accept Tab; the last test keeps a widget from
            // being listed twice.
            if (w->focusProxy() == nullptr && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isVisible() &&
                w->isEnabled() && !stops.contains(w)) {
                stops.append(w);
            }
        }
    }
    return stops;
}

// Moves the focus along tabStops and wraps at both ends, so Tab stays within the window. With no
// stop at all, Qt's own order applies.
bool MainWindowView::focusNextPrevChild(bool next)
{
    const QList<QWidget *> stops = tabStops();
    if (stops.isEmpty()) {
        return QWidget::focusNextPrevChild(next);
    }
    QWidget *current = QApplication::focusWidget();
    qsizetype at = stops.indexOf(current);
    // The focus may be on a child inside a stop, such as an inner field; it then counts as being
    // at that stop.
    for (qsizetype i = 0; at < 0 && current != nullptr && i < stops.size(); ++i) {
        if (stops[i]->isAncestorOf(current)) {
            at = i;
        }
    }
    const qsizetype count = stops.size();
    // Adding count - 1 steps back without a negative remainder. With 5 stops, next from 4 gives 0
    // and back from 0 gives 4. When the focus is at none of them, Tab starts at the first and
    // Backtab at the last.
    const qsizetype to = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace bramblet
