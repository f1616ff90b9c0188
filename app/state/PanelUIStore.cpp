/*
 * Keeps the interface state around the panels: full screen, drags, selection, zoom, browser tools,
 * the dashboard, overlays and pending requests. Most setters store a value and then name its field
 * group to notify(), so listeners always read the new value. Drag changes and window events are
 * posted to a later turn of the event loop instead of being applied inside the event that caused
 * them. Surroundings such as telemetry, terminal focus and the sidebar are reached through
 * optional hooks in the options. Pinning, height share and tab order are also mirrored into the
 * interface state, which is saved once restoreInterface() has supplied the save function.
 */
#include "state/PanelUIStore.h"

#include "state/FloatingPaneManager.h"

#include "model/Json.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWindow>

#include <cmath>

namespace bramblet {

namespace {

// The tab's name in analytics; the to-do board goes by "todo" there.
QString analyticsName(DashboardTab tab)
{
    switch (tab) {
    case DashboardTab::statistics:
        return QStringLiteral("statistics");
    case DashboardTab::kanban:
        return QStringLiteral("todo");
    case DashboardTab::voice:
        return QStringLiteral("voice");
    case DashboardTab::jobs:
        return QStringLiteral("jobs");
    }
    return {};
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// Equal targets give equal ids, and the prefix keeps the two kinds apart. Without a service the
// last part is empty, so a worktree at /work/app gives "run:/work/app:".
QString WorktreeSheet::id() const
{
    if (const auto *n = std::get_if<NewWorktree>(&value)) {
        return QStringLiteral("new:") + json::uuidText(n->project.id);
    }
    const auto &r = std::get<RunFrom>(value);
    return QStringLiteral("run:") + r.worktree.path + u':' + (r.service ? json::uuidText(r.service->id) : QString());
}

EnumNames<JobSheetTarget::Template> enumNames(JobSheetTarget::Template)
{
    using T = JobSheetTarget::Template;
    static constexpr EnumName<T> names[] = {{T::dependencyCheck, "dependencyCheck"},
                                            {T::failingTests, "failingTests"},
                                            {T::changelogDraft, "changelogDraft"},
                                            {T::errorTriage, "errorTriage"}};
    return names;
}

// Both colons of a new job stay even when a part is missing, so a workspace cannot be mistaken for
// a template: with neither set the id is "new::".
QString JobSheetTarget::id() const
{
    if (const auto *e = std::get_if<Edit>(&value)) {
        return QStringLiteral("edit:") + json::uuidText(e->jobId);
    }
    const auto &n = std::get<New>(value);
    return QStringLiteral("new:") + (n.workspaceId ? json::uuidText(*n.workspaceId) : QString()) + u':' +
        (n.jobTemplate ? enumText(*n.jobTemplate) : QString());
}

// Kind and id both count, since the same id may be followed separately in panes of different
// kinds.
size_t qHash(const ScrollFollowKey &key, size_t seed)
{
    return qHashMulti(seed, static_cast<int>(key.kind), key.id);
}

// The match is exact and case-sensitive. Unknown text gives nullopt, which leaves the choice of a
// default to the caller.
std::optional<ScrollFollowMode> scrollFollowModeFromText(const QString &text)
{
    if (text == u"following") {
        return ScrollFollowMode::following;
    }
    if (text == u"detached") {
        return ScrollFollowMode::detached;
    }
    return std::nullopt;
}

PanelUIStore::PanelUIStore(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    // Filled in here so that beginPanelDrag() can use the timers without a check. The other hooks
    // stay optional and are tested where they are used.
    if (!m_options.timers) {
        m_options.timers = TimerSource::system();
    }
}

PanelUIStore::~PanelUIStore()
{
    // The application object may already be gone when the store is destroyed late in shutdown.
    if (m_eventFilterInstalled && QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

// Queued even when called on the store's own thread, so the work runs after the current event has
// been handled, and in the order it was posted.
void PanelUIStore::post(std::function<void()> work)
{
    // Bound to this object: nothing runs once the store is gone.
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void PanelUIStore::track(const QString &event, const QMap<QString, QString> &properties)
{
    if (m_options.telemetry) {
        m_options.telemetry->track(event, properties);
    }
}

void PanelUIStore::completeGuideTask(GuideTask task)
{
    if (m_options.completeGuideTask) {
        m_options.completeGuideTask(task);
    }
}

QDateTime PanelUIStore::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc();
}

void PanelUIStore::setPanelZoomLevels(const QMap<QUuid, double> &levels)
{
    // Replaces the whole map and takes the values as they come; rounding and limits are applied in
    // adjustZoom().
    m_panelZoomLevels = levels;
    notify(Field::panelZoomLevels);
}

void PanelUIStore::bumpRefreshEpoch()
{
    ++m_panelHostRefreshEpoch;
    notify(Field::panelHostRefreshEpoch);
}

// ---- full screen, drags, taps, selection ------------------------------------------------------

void PanelUIStore::setFullscreenPanelId(std::optional<QUuid> id)
{
    m_fullscreenPanelId = id;
    notify(Field::fullscreenPanelId);
}

// One panel at a time is full screen. Toggling B while A is full screen puts B in its place and
// counts as entering, not leaving.
void PanelUIStore::toggleFullscreenPanel(const QUuid &panelId)
{
    const bool wasFullscreen = m_fullscreenPanelId == panelId;
    setFullscreenPanelId(wasFullscreen ? std::nullopt : std::optional(panelId));
    track(QStringLiteral("panel_fullscreen_toggled"), {{QStringLiteral("entered"), boolText(!wasFullscreen)}});
    completeGuideTask(wasFullscreen ? GuideTask::exitBrowserFullscreen : GuideTask::browserFullscreen);
}

void PanelUIStore::beginPanelDrag(std::optional<QUuid> panelId)
{
    // Posted, so views are not rearranged while the event that began the drag is still being
    // delivered. The timer and the filter below are set at once, so a quick release is not missed.
    post([this, panelId] {
        m_isPanelDragActive = true;
        m_draggedPanelId = panelId;
        notify(Field::panelDrag);
    });
    // A new drag drops the timer of the one before it; otherwise the old deadline could end the
    // new drag early.
    m_dragSafetyTask.reset();
    if (!m_dragMonitorInstalled) {
        m_dragMonitorInstalled = true;
        updateEventFilter();
    }
    // A drag whose mouse-up never arrives (dropped outside every window) ends by itself.
    QPointer<PanelUIStore> self(this);
    m_dragSafetyTask = m_options.timers->start(kDragSafetyPeriod, Qt::CoarseTimer, [self] {
        if (self && self->m_isPanelDragActive) {
            self->endPanelDrag();
        }
    });
}

// Both the mouse release and the safety timer lead here, so repeated calls must do no harm: a
// second one sets the same values again and notifies once more. Its posted work runs after that of
// an earlier beginPanelDrag(), so the drag ends up inactive even when both fall in one turn.
void PanelUIStore::endPanelDrag()
{
    post([this] {
        m_isPanelDragActive = false;
        m_draggedPanelId.reset();
        notify(Field::panelDrag);
    });
    m_dragSafetyTask.reset();
    if (m_dragMonitorInstalled) {
        m_dragMonitorInstalled = false;
        updateEventFilter();
    }
}

// One application-wide filter serves both the drags and the full-screen observers. It stays while
// either needs it, so the end of a drag does not stop full-screen tracking. Without an application
// the flag is left as it was, and a later call tries again.
void PanelUIStore::updateEventFilter()
{
    QCoreApplication *app = QCoreApplication::instance();
    const bool wanted = m_dragMonitorInstalled || m_fullscreenObserversInstalled;
    if (app == nullptr || wanted == m_eventFilterInstalled) {
        return;
    }
    if (wanted) {
        app->installEventFilter(this);
    } else {
        app->removeEventFilter(this);
    }
    m_eventFilterInstalled = wanted;
}

bool PanelUIStore::eventFilter(QObject *watched, QEvent *event)
{
    // One release can pass here more than once, first for the window and then for the widget under
    // the pointer, because the flag is cleared only when the posted work runs.
    if (m_dragMonitorInstalled && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        // The release still reaches its target; the drag ends on the next turn.
        post([this] { endPanelDrag(); });
    }
    if (m_fullscreenObserversInstalled && event->type() == QEvent::WindowStateChange) {
        // Widgets receive this event type too. Taking it from the QWindow alone keeps one change
        // from being handled twice.
        if (auto *window = qobject_cast<QWindow *>(watched)) {
            const bool was = static_cast<QWindowStateChangeEvent *>(event)->oldState() & Qt::WindowFullScreen;
            const bool is = window->windowStates() & Qt::WindowFullScreen;
            // Only a real change of the full-screen bit counts; minimising or maximising leaves
            // both values equal and is ignored.
            if (is && !was) {
                post([this] { windowDidEnterFullScreen(); });
            } else if (was && !is) {
                post([this] { windowDidExitFullScreen(); });
            }
        }
    }
    // The filter only watches. Returning true would swallow the event for the whole application.
    return false;
}

void PanelUIStore::suppressHeaderTaps(const QUuid &panelId, double seconds)
{
    // The deadline is fixed before posting, so time spent in the queue does not lengthen it: 0.25
    // seconds gives 250 ms from this call. A negative duration counts as zero.
    const QDateTime until = now().addMSecs(qint64(std::max(seconds, 0.0) * 1000.0));
    // A later call replaces the panel's deadline, even with an earlier one.
    post([this, panelId, until] { m_panelHeaderTapSuppressionUntil.insert(panelId, until); });
}

// An expired entry is removed by the first tap that finds it, so this check changes state. A tap
// exactly at the deadline is handled.
bool PanelUIStore::shouldHandleHeaderTap(const QUuid &panelId)
{
    const auto it = m_panelHeaderTapSuppressionUntil.constFind(panelId);
    if (it == m_panelHeaderTapSuppressionUntil.cend()) {
        return true;
    }
    if (now() < *it) {
        return false;
    }
    m_panelHeaderTapSuppressionUntil.remove(panelId);
    return true;
}

void PanelUIStore::togglePanelSelection(const QUuid &panelId, const QUuid &layoutId)
{
    // A selection belongs to one layout. With A and B selected in one layout, toggling C in
    // another starts from an empty set and leaves only C selected.
    QSet<QUuid> selection = m_selectionLayoutId == layoutId ? m_selectedPanelIds : QSet<QUuid>();
    // remove() returns false when the panel was not selected, and then it is added instead.
    if (!selection.remove(panelId)) {
        selection.insert(panelId);
    }
    m_selectedPanelIds = selection;
    // An empty selection has no layout; setPanelSelection() and clearPanelSelection() keep the
    // same rule.
    m_selectionLayoutId = selection.isEmpty() ? std::nullopt : std::optional(layoutId);
    notify(Field::selectedPanelIds);
}

void PanelUIStore::setPanelSelection(const QUuid &layoutId, const QSet<QUuid> &panelIds)
{
    if (panelIds.isEmpty()) {
        clearPanelSelection();
        return;
    }
    // An unchanged selection is not announced, so a view may report its selection repeatedly
    // without causing redraws.
    if (m_selectionLayoutId == layoutId && m_selectedPanelIds == panelIds) {
        return;
    }
    m_selectedPanelIds = panelIds;
    m_selectionLayoutId = layoutId;
    notify(Field::selectedPanelIds);
}

void PanelUIStore::clearPanelSelection()
{
    if (m_selectedPanelIds.isEmpty()) {
        return;
    }
    m_selectedPanelIds.clear();
    m_selectionLayoutId.reset();
    notify(Field::selectedPanelIds);
}

// ---- zoom, scroll following, browser states ---------------------------------------------------

double PanelUIStore::zoomLevel(const QUuid &contentId) const
{
    // Content without an entry is shown at its normal size, 1.0.
    return m_panelZoomLevels.value(contentId, 1.0);
}

void PanelUIStore::adjustZoom(const QUuid &contentId, double step)
{
    // Rounding to tenths keeps floating-point error from piling up over many steps: 1.1 + 0.1
    // gives 1.2000000000000002, which is stored as 1.2. A step under 0.05 from a whole tenth is
    // therefore lost.
    double value = std::round((zoomLevel(contentId) + step) * 10.0) / 10.0; // halves away from zero
    // Limits come after the rounding, so the rounding cannot push a value past them. At a limit
    // the value is still stored, announced and tracked.
    value = std::max(std::min(value, kMaximumZoom), kMinimumZoom);
    m_panelZoomLevels.insert(contentId, value);
    notify(Field::panelZoomLevels);
    track(QStringLiteral("panel_zoom_changed"));
}

void PanelUIStore::removeZoomLevel(const QUuid &contentId)
{
    if (m_panelZoomLevels.remove(contentId) > 0) {
        notify(Field::panelZoomLevels);
    }
}

// Drops the zoom and the device emulation of a session. The inspector state is kept separately and
// goes through removeBrowserInspectorState().
void PanelUIStore::forgetSessionPanelState(const QUuid &sessionId)
{
    removeZoomLevel(sessionId);
    setBrowserDeviceEmulation(sessionId, std::nullopt);
}

ScrollFollowMode PanelUIStore::scrollFollowMode(const ScrollFollowKey &key) const
{
    return m_scrollFollowModes.value(key, ScrollFollowMode::following);
}

void PanelUIStore::setScrollFollowMode(ScrollFollowMode mode, const ScrollFollowKey &key)
{
    // Compared through the getter, so setting "following" on a key without an entry counts as no
    // change. The map therefore only gains entries for detached views.
    if (mode == scrollFollowMode(key)) {
        return;
    }
    if (mode == ScrollFollowMode::detached) {
        m_scrollFollowModes.insert(key, mode);
    } else {
        m_scrollFollowModes.remove(key); // absence means following
    }
    notify(Field::scrollFollowModes);
}

BrowserInspectorPanelState PanelUIStore::browserInspectorState(const QUuid &sessionId) const
{
    // A session without an entry gets the default state; reading it does not create one.
    return m_browserInspectorStates.value(sessionId, BrowserInspectorPanelState{});
}

void PanelUIStore::setBrowserInspectorState(const QUuid &sessionId, const BrowserInspectorPanelState &state)
{
    m_browserInspectorStates.insert(sessionId, state);
    notify(Field::browserInspectorStates);
}

void PanelUIStore::removeBrowserInspectorState(const QUuid &sessionId)
{
    if (m_browserInspectorStates.remove(sessionId) > 0) {
        notify(Field::browserInspectorStates);
    }
}

// Like the open and width setters below, this derives a new state from the current one, stores it
// through setBrowserInspectorState() and returns it, so the caller need not read it back.
BrowserInspectorPanelState PanelUIStore::toggleBrowserInspector(const QUuid &sessionId)
{
    const BrowserInspectorPanelState state = browserInspectorState(sessionId).toggled();
    setBrowserInspectorState(sessionId, state);
    return state;
}

BrowserInspectorPanelState PanelUIStore::setBrowserInspectorOpen(bool isOpen, const QUuid &sessionId)
{
    const BrowserInspectorPanelState state = browserInspectorState(sessionId).withOpen(isOpen);
    setBrowserInspectorState(sessionId, state);
    return state;
}

BrowserInspectorPanelState PanelUIStore::setBrowserInspectorWidth(const QUuid &sessionId, double width)
{
    const BrowserInspectorPanelState state = browserInspectorState(sessionId).withWidth(width);
    setBrowserInspectorState(sessionId, state);
    return state;
}

std::optional<BrowserDeviceEmulationState> PanelUIStore::browserDeviceEmulation(const QUuid &sessionId) const
{
    const auto it = m_browserDeviceEmulations.constFind(sessionId);
    if (it == m_browserDeviceEmulations.cend()) {
        return std::nullopt;
    }
    return *it;
}

void PanelUIStore::setBrowserDeviceEmulation(const QUuid &sessionId, std::optional<BrowserDeviceEmulationState> state)
{
    // A value is stored and announced every time, while nullopt removes the entry and is announced
    // only if there was one.
    if (state) {
        m_browserDeviceEmulations.insert(sessionId, *state);
    } else if (m_browserDeviceEmulations.remove(sessionId) == 0) {
        return;
    }
    notify(Field::browserDeviceEmulations);
}

// ---- dashboard --------------------------------------------------------------------------------

void PanelUIStore::setDrawerVisible(bool visible, Animation animation)
{
    // Stored before the notification, because a listener that moves the drawer then reads the
    // animation meant for this very change.
    m_lastDashboardAnimation = animation;
    m_isDashboardDrawerVisible = visible;
    notify(Field::dashboard);
}

void PanelUIStore::showDrawer(bool expanded)
{
    // Set without its own notification; the one in setDrawerVisible() covers both values, so the
    // drawer does not first appear in the old size.
    m_isDashboardExpanded = expanded;
    // Asked before the drawer is announced as visible, while the terminal can still be the one
    // with the keyboard.
    rememberKeyboardFocusForDashboard();
    setDrawerVisible(true, Animation::longEaseOut);
    completeGuideTask(GuideTask::openDashboard);
}

void PanelUIStore::selectTab(DashboardTab tab)
{
    m_dashboardSelectedTab = tab;
    notify(Field::dashboard);
    track(QStringLiteral("dashboard_tab_switched"), {{QStringLiteral("tab"), analyticsName(tab)}});
}

// The tab is chosen first, so a hidden drawer opens on the right page. A drawer already open keeps
// its size and the terminal it will hand the keyboard back to, and reselecting the current tab is
// not tracked.
void PanelUIStore::openDashboard(DashboardTab tab)
{
    if (tab != m_dashboardSelectedTab) {
        selectTab(tab);
    }
    if (!m_isDashboardDrawerVisible) {
        showDrawer(false);
    }
}

void PanelUIStore::toggleDashboard()
{
    if (m_isDashboardDrawerVisible) {
        setDrawerVisible(false, Animation::shortEaseOut);
        restoreKeyboardFocusAfterDashboard();
    } else {
        showDrawer(false);
    }
}

// From hidden the drawer opens expanded whatever its last size was; only a visible one switches
// between the two sizes.
void PanelUIStore::toggleDashboardExpanded()
{
    if (m_isDashboardDrawerVisible) {
        m_isDashboardExpanded = !m_isDashboardExpanded;
        m_lastDashboardAnimation = Animation::longEaseOut;
        notify(Field::dashboard);
    } else {
        showDrawer(true);
    }
}

std::optional<DashboardTab> PanelUIStore::dashboardTab(int number) const
{
    // Numbers start at 1 and follow the current order of the tabs, so with three tabs 1 to 3 are
    // valid, while 0 and 4 give nullopt.
    const int index = number - 1;
    if (index < 0 || index >= m_dashboardTabOrder.size()) {
        return std::nullopt;
    }
    return m_dashboardTabOrder.at(index);
}

// True means the number named a tab of the visible drawer, even if that tab was selected already.
// False tells the caller that nothing was done with the number.
bool PanelUIStore::selectDashboardTab(int number)
{
    if (!m_isDashboardDrawerVisible) {
        return false;
    }
    const auto tab = dashboardTab(number);
    if (!tab) {
        return false;
    }
    if (*tab != m_dashboardSelectedTab) {
        selectTab(*tab);
    }
    return true;
}

void PanelUIStore::moveDashboardTab(DashboardTab tab, int position)
{
    QList<DashboardTab> order = m_dashboardTabOrder;
    const qsizetype from = order.indexOf(tab);
    if (from < 0) {
        return;
    }
    order.removeAt(from);
    // The position counts in the list without the moved tab: moving the first of a, b, c to 1
    // gives b, a, c. Anything beyond the ends is clamped, so 9 puts it last.
    order.insert(std::clamp<qsizetype>(position, 0, order.size()), tab);
    setDashboardTabOrder(order);
}

void PanelUIStore::dismissUnpinnedDashboard()
{
    // The command palette and the quick-add field lie over the dashboard, so while one is open a
    // click elsewhere must not close what is beneath it.
    if (!m_isDashboardDrawerVisible || m_isDashboardPinned || m_isCommandPaletteVisible || m_isQuickAddTaskVisible) {
        return;
    }
    m_dashboardKeyboardReturnSessionId.reset(); // the click went elsewhere: focus is not handed back
    setDrawerVisible(false, Animation::shortEaseOut);
}

void PanelUIStore::hideDashboard()
{
    // Leaves the keyboard where it is: the remembered terminal is not refocused, and the next
    // showDrawer() starts by forgetting it.
    setDrawerVisible(false, Animation::none);
}

void PanelUIStore::setDashboardExpanded(bool expanded)
{
    m_isDashboardExpanded = expanded;
    notify(Field::dashboard);
}

void PanelUIStore::rememberKeyboardFocusForDashboard()
{
    // Cleared first, so that an early return below cannot leave a terminal from an earlier opening
    // to be refocused later.
    m_dashboardKeyboardReturnSessionId.reset();
    const std::optional<QUuid> session =
        m_options.focusedAgentSessionId ? m_options.focusedAgentSessionId() : std::nullopt;
    // A focused session is not enough: its terminal must really be in the main window that has the
    // keyboard. A missing hook counts as no.
    if (!session || !m_options.terminalIsInKeyMainWindow || !m_options.terminalIsInKeyMainWindow(*session)) {
        return;
    }
    m_dashboardKeyboardReturnSessionId = session;
    // Typing must not reach the terminal while the dashboard covers it.
    if (m_options.resignTerminalFocus) {
        m_options.resignTerminalFocus(*session);
    }
}

void PanelUIStore::restoreKeyboardFocusAfterDashboard()
{
    // Taken out as it is read, so the focus is handed back at most once per opening.
    const std::optional<QUuid> session = std::exchange(m_dashboardKeyboardReturnSessionId, std::nullopt);
    if (session && m_options.refocusTerminalIfWindowIdle) {
        m_options.refocusTerminalIfWindowIdle(*session);
    }
}

void PanelUIStore::setProcessManagerVisible(bool visible)
{
    m_isProcessManagerVisible = visible;
    notify(Field::processManager);
}

// ---- overlays and tab rows --------------------------------------------------------------------

void PanelUIStore::toggleCommandPalette()
{
    m_isCommandPaletteVisible = !m_isCommandPaletteVisible;
    notify(Field::overlays);
    // The flag has been flipped already, so only opening the palette is tracked, not closing it.
    if (m_isCommandPaletteVisible && m_options.telemetry) {
        m_options.telemetry->trackFeatureUse(QStringLiteral("commandPalette"), QStringLiteral("ui"));
    }
}

void PanelUIStore::hideCommandPalette()
{
    m_isCommandPaletteVisible = false;
    notify(Field::overlays);
}

void PanelUIStore::toggleQuickAddTask()
{
    m_isQuickAddTaskVisible = !m_isQuickAddTaskVisible;
    notify(Field::overlays);
}

void PanelUIStore::hideQuickAddTask()
{
    m_isQuickAddTaskVisible = false;
    notify(Field::overlays);
}

void PanelUIStore::setKanbanDetailOpen(bool open)
{
    m_isKanbanDetailOpen = open;
    notify(Field::overlays);
}

void PanelUIStore::setTabRowsVisible(bool layoutTabBar, bool workspaceHeader, bool statusBar)
{
    m_isLayoutTabBarVisible = layoutTabBar;
    m_isWorkspaceHeaderVisible = workspaceHeader;
    m_isStatusBarVisible = statusBar;
    notify(Field::tabRows);
}

void PanelUIStore::toggleTabRows()
{
    if (m_options.isShowingWelcome && m_options.isShowingWelcome()) {
        return;
    }
    // Any visible row means hide all. With only the status bar showing, the first call hides it
    // and the next shows all three, so a mixed arrangement is not brought back.
    const bool anyVisible = m_isLayoutTabBarVisible || m_isWorkspaceHeaderVisible || m_isStatusBarVisible;
    setTabRowsVisible(!anyVisible, !anyVisible, !anyVisible);
    // "entered" is true when the rows have just been hidden, which is why the old visibility is
    // passed on unchanged.
    track(QStringLiteral("zen_mode_toggled"), {{QStringLiteral("entered"), boolText(anyVisible)}});
    if (!anyVisible) {
        completeGuideTask(GuideTask::showTabRows);
    }
}

// ---- native full screen -----------------------------------------------------------------------

void PanelUIStore::installFullscreenObservers()
{
    if (m_fullscreenObserversInstalled) {
        return;
    }
    // Never cleared again, so from here on the event filter stays installed until the store is
    // destroyed.
    m_fullscreenObserversInstalled = true;
    updateEventFilter();
}

void PanelUIStore::windowDidEnterFullScreen()
{
    m_isNativeFullscreen = true;
    notify(Field::nativeFullscreen);
    // Must be read before the sidebar is hidden below, or leaving full screen would always restore
    // a hidden sidebar. Without the hook nothing is remembered.
    m_sidebarVisibleBeforeFullscreen =
        m_options.sidebarVisible ? std::optional(m_options.sidebarVisible()) : std::nullopt;
    if (m_options.setSidebarVisible) {
        m_options.setSidebarVisible(false);
    }
}

void PanelUIStore::windowDidExitFullScreen()
{
    m_isNativeFullscreen = false;
    notify(Field::nativeFullscreen);
    // Takes the remembered value out, so it is applied once. When nothing was remembered the
    // sidebar is left alone.
    if (const auto before = std::exchange(m_sidebarVisibleBeforeFullscreen, std::nullopt)) {
        if (m_options.setSidebarVisible) {
            m_options.setSidebarVisible(*before);
        }
    }
}

// ---- requests and the Jobs page ---------------------------------------------------------------

void PanelUIStore::setWorktreeSheet(std::optional<WorktreeSheet> sheet)
{
    // nullopt withdraws the request. The sheets, the review and the alert share one field, so a
    // listener has to check which of them changed.
    m_worktreeSheet = std::move(sheet);
    notify(Field::requests);
}

void PanelUIStore::setJobSheet(std::optional<JobSheetTarget> target)
{
    m_jobSheet = std::move(target);
    notify(Field::requests);
}

void PanelUIStore::setJobReview(std::optional<JobReviewRequest> request)
{
    m_jobReview = std::move(request);
    notify(Field::requests);
}

void PanelUIStore::setWorktreeAlert(std::optional<WorktreeAlert> alert)
{
    m_worktreeAlert = std::move(alert);
    notify(Field::requests);
}

EnumNames<JobsPane> enumNames(JobsPane)
{
    static constexpr EnumName<JobsPane> names[] = {{JobsPane::job, "job"}, {JobsPane::log, "log"}};
    return names;
}

void PanelUIStore::setJobsPane(JobsPane pane)
{
    // The Jobs page setters share one field as well and notify even when the value is the same.
    m_jobsPane = pane;
    notify(Field::jobsPage);
}

void PanelUIStore::setSelectedJobId(std::optional<QUuid> id)
{
    m_selectedJobId = id;
    notify(Field::jobsPage);
}

void PanelUIStore::setSelectedJobRunId(std::optional<QUuid> id)
{
    m_selectedJobRunId = id;
    notify(Field::jobsPage);
}

void PanelUIStore::setJobsFocusId(std::optional<QUuid> id)
{
    m_jobsFocusId = id;
    notify(Field::jobsPage);
}

void PanelUIStore::setJobsWorkspaceFilter(std::optional<QUuid> id)
{
    m_jobsWorkspaceFilter = id;
    notify(Field::jobsPage);
}

// ---- the persisted interface ------------------------------------------------------------------

void PanelUIStore::setInterface(InterfaceState state)
{
    // Listeners are told every time, but saving needs a real change and a save function, so
    // setting an equal state writes nothing.
    const InterfaceState previous = std::exchange(m_interface, std::move(state));
    notify(Field::interface);
    if (m_interface != previous && m_saveInterface) {
        m_saveInterface(m_interface);
    }
}

void PanelUIStore::mirrorIntoInterface(const std::function<void(InterfaceState &)> &change)
{
    // Works on a copy because setInterface() compares old with new; a change made in place would
    // look equal and never be saved.
    InterfaceState next = m_interface;
    change(next);
    setInterface(std::move(next));
}

// The value is kept twice: the member serves the dashboard, the interface state is what gets
// saved. Change it here, or the two drift apart.
void PanelUIStore::setDashboardPinned(bool pinned)
{
    m_isDashboardPinned = pinned;
    notify(Field::dashboard);
    mirrorIntoInterface([&](InterfaceState &s) { s.isDashboardPinned = pinned; });
}

void PanelUIStore::setDashboardHeightShare(double share)
{
    m_dashboardHeightShare = share;
    notify(Field::dashboard);
    mirrorIntoInterface([&](InterfaceState &s) { s.dashboardHeightShare = share; });
}

void PanelUIStore::setDashboardTabOrder(QList<DashboardTab> order)
{
    m_dashboardTabOrder = std::move(order);
    notify(Field::dashboard);
    // The saved state holds text identifiers rather than enum values, so reordering the enum does
    // not change what a saved order means.
    QStringList identifiers;
    for (DashboardTab tab : m_dashboardTabOrder) {
        identifiers.append(dashboardTabIdentifier(tab));
    }
    mirrorIntoInterface([&](InterfaceState &s) { s.dashboardTabOrder = identifiers; });
}

// On the first restore no save function is set yet, so the setters below can mirror their values
// without writing back what was just read.
void PanelUIStore::restoreInterface(const InterfaceState &state, std::function<void(const InterfaceState &)> save)
{
    setInterface(state);
    setDashboardPinned(state.isDashboardPinned);
    // A missing share becomes 0.7. That default is mirrored into the interface state too, so it is
    // written out with the next saved change.
    setDashboardHeightShare(state.dashboardHeightShare.value_or(0.7));
    setDashboardTabOrder(bramblet::dashboardTabOrder(state.dashboardTabOrder));
    // The selected tab itself is not restored; the first in the order is. It is set directly
    // rather than through selectTab(), so starting up is not tracked as a tab switch.
    m_dashboardSelectedTab = m_dashboardTabOrder.isEmpty() ? DashboardTab::kanban : m_dashboardTabOrder.first();
    notify(Field::dashboard);
    // Only what changes from here on is saved.
    m_saveInterface = std::move(save);
}

bool PanelUIStore::isPanelDetached(const QUuid &panelId) const
{
    // Without a floating pane manager no panel counts as detached, and detachPanel() below does
    // nothing.
    return m_floatingPanels && m_floatingPanels->isPanelDetached(panelId);
}

void PanelUIStore::detachPanel(const QUuid &panelId, const QUuid &layoutId, const PanelContent &content,
                               const QString &title, double width, double height)
{
    if (m_floatingPanels) {
        m_floatingPanels->detachPanel(panelId, layoutId, content, title, width, height);
    }
}

} // namespace bramblet
