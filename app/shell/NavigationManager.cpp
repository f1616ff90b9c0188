/*
 * Turns a request to show a service, log line, agent session, job or link into changes of
 * selection and focus in the shared stores. A typical route raises the window, looks for a layout
 * that already shows the target, selects its workspace and layout, then expands the pane and moves
 * focus to it. Where the workspace has to change first, the rest is queued for a later event-loop
 * turn or timer, and the queued agent and link steps stop if the user has moved elsewhere. Focus
 * is mirrored in the navigation store and the layout store, so both are written together. The
 * route class at the end forwards notification clicks to the manager or to hooks of its own.
 */
#include "shell/NavigationManager.h"

#include "config/ConfigurationManager.h"
#include "model/AddressText.h"
#include "state/LayoutStore.h"
#include "state/PanelUIStore.h"
#include "state/SelectionStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/ViewOperations.h"
#include "state/WorkspaceStore.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <limits>

namespace bramblet {

// The suppression deadline starts at the epoch, which lies in the past, so wake events count as
// normal until suppressWakeObservers sets a real deadline.
NavigationManager::NavigationManager(AppState &state, NavigationStore &navigation, Options options, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_navigation(navigation)
    , m_options(std::move(options))
    , m_suppressWakeObserversUntil(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC))
{
    // startTimer calls through this pointer without a check, so it must be filled here.
    if (!m_options.timers)
        m_options.timers = TimerSource::system();
}

NavigationManager::~NavigationManager() = default;

// Goes through the injected clock when there is one, so deadlines and creation times can be driven
// without the wall clock.
QDateTime NavigationManager::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc();
}

// Runs the work once control is back in the event loop, never inside the current call. Passing
// this as the context object drops the work if the manager is destroyed first.
void NavigationManager::later(std::function<void()> work)
{
    QTimer::singleShot(0, this, std::move(work));
}

void NavigationManager::startTimer(std::chrono::milliseconds delay, std::function<void()> fired)
{
    // Each timer gets a key of its own, so several can wait at once and a finished one removes
    // just its own entry.
    const quint64 key = m_nextTimer++;
    m_timers[key] = m_options.timers->start(delay, Qt::PreciseTimer, [this, key, fired = std::move(fired)] {
        // Taken out first: the call may start the next timer.
        auto self = std::move(m_timers[key]);
        // The entry leaves the map here, but the local pointer keeps the timer object alive until
        // the callback has returned.
        m_timers.erase(key);
        fired();
    });
}

// Files each entry under the notification category; a caller that needs another category has to go
// to the telemetry object itself.
void NavigationManager::breadcrumb(const QString &level, const QString &message, const QMap<QString, QString> &data)
{
    neighboursOf(m_state).telemetry->breadcrumb(CrashBreadcrumbCategory::notification, level, message, data);
}

// The hook replaces the built-in way of raising the window; the two are never combined.
void NavigationManager::bringForward()
{
    if (m_options.hooks.bringApplicationForward)
        m_options.hooks.bringApplicationForward();
    else
        bringMainWindowToFront();
}

void NavigationManager::bringMainWindowToFront()
{
    // The list includes hidden windows, which is why show() comes before raise() and
    // activateWindow(). The first match ends the search, so at most one window is raised.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        // A normal window with a title: not a tool window, popup or tooltip.
        if (window->windowType() != Qt::Window || window->windowTitle().isEmpty())
            continue;
        window->show();
        window->raise();
        window->activateWindow();
        return;
    }
}

// Gives the first workspace that lists the service, or nothing. Callers take the empty result to
// mean the service no longer exists and leave the selection alone.
std::optional<QUuid> NavigationManager::workspaceHoldingService(const QUuid &serviceId) const
{
    for (const Workspace &workspace : workspaceStoreOf(m_state).workspaces()) {
        for (const Service &service : workspace.projects) {
            if (service.id == serviceId)
                return workspace.id;
        }
    }
    return std::nullopt;
}

// Ranks layouts by last use. The selected layout gets the highest possible time and so beats every
// recorded one; a layout with no record gets the lowest. With times 5000, 9000 and none, 9000
// wins. Two layouts without a record tie, and then the lower order wins: order 1 before order 3.
// If the order is equal too, the earlier one in the list stays. An empty list gives nothing.
std::optional<Layout> NavigationManager::mostRecentLayout(const QList<Layout> &layouts) const
{
    if (layouts.isEmpty())
        return std::nullopt;
    const auto &usedAt = configManagerOf(m_state).transientState().layoutLastUsedAt;
    const auto timeOf = [&](const Layout &layout) -> qint64 {
        if (layout.id == selectionStoreOf(m_state).selectedLayoutId())
            return std::numeric_limits<qint64>::max();
        const auto found = usedAt.constFind(layout.id);
        return found == usedAt.constEnd() ? std::numeric_limits<qint64>::min() : found->toMSecsSinceEpoch();
    };
    const Layout *best = &layouts.first();
    qint64 bestTime = timeOf(*best);
    for (qsizetype i = 1; i < layouts.size(); ++i) {
        const Layout &candidate = layouts.at(i);
        const qint64 time = timeOf(candidate);
        if (time > bestTime || (time == bestTime && candidate.order < best->order)) {
            best = &candidate;
            bestTime = time;
        }
    }
    return *best;
}

// Wider than a test for a service pane: a layout also counts when it holds an agent session that
// belongs to the service. Code that needs the service's own pane must test projectIds() instead,
// as revealService and navigateToLogEntry do.
bool NavigationManager::layoutShowingService(const Layout &layout, const QUuid &serviceId) const
{
    if (layout.root.projectIds().contains(serviceId))
        return true;
    const auto &sessions = neighboursOf(m_state).sessions->agentSessions;
    for (const QUuid &id : layout.root.agentSessionIds()) {
        const auto session = sessions.constFind(id);
        if (session != sessions.constEnd() && session->projectId == serviceId)
            return true;
    }
    return false;
}

void NavigationManager::expandAndRestore(const QUuid &layoutId, const QUuid &panelId)
{
    if (m_options.hooks.expandPanel)
        m_options.hooks.expandPanel(layoutId, panelId);
    // The layout is read after the expand hook has run, so the minimized test sees what that hook
    // changed. A panel with no known minimized state counts as not minimized.
    const auto layout = layoutStoreOf(m_state).layoutWithId(layoutId);
    if (layout && layout->root.isPanelMinimized(panelId).value_or(false) && m_options.hooks.setPanelMinimized)
        m_options.hooks.setPanelMinimized(layoutId, panelId, false);
}

// Gives a service pane the focus in a layout. It returns before changing anything if the layout is
// gone or has no pane for the service, so the old focus survives a failed call.
void NavigationManager::focusServicePane(const QUuid &serviceId, const QUuid &layoutId)
{
    const auto layout = layoutStoreOf(m_state).layoutWithId(layoutId);
    if (!layout)
        return;
    const auto panel = layout->root.panelIdForService(serviceId);
    if (!panel)
        return;
    // Another panel in fullscreen gives it up so that the target can be seen; if the target itself
    // is the fullscreen panel, it stays so.
    if (const auto fullscreen = panelUIStoreOf(m_state).fullscreenPanelId(); fullscreen && *fullscreen != *panel)
        viewops::setFullscreenPanelId(m_state, std::nullopt);
    expandAndRestore(layoutId, *panel);
    // One kind of pane holds the focus at a time: setting the service goes with clearing the agent
    // session and browser session, in each store that keeps them.
    m_navigation.setActiveProjectId(serviceId);
    layoutStoreOf(m_state).setActiveProjectId(serviceId);
    viewops::setActiveAgentSessionId(m_state, std::nullopt);
    m_navigation.setActiveAgentSessionId(std::nullopt);
    m_navigation.setActiveBrowserSessionId(std::nullopt);
    layoutStoreOf(m_state).setActiveBrowserSessionId(std::nullopt);
}

// Shows the service and focuses its pane, without raising the window. The selected layout is
// preferred, then the most recently used layout with a pane for the service, and last the
// service's own page in its workspace.
void NavigationManager::revealService(const QUuid &serviceId)
{
    if (const auto selected = selectionStoreOf(m_state).selectedLayout();
        selected && selected->root.projectIds().contains(serviceId)) {
        focusServicePane(serviceId, selected->id);
        return;
    }
    const auto workspaceId = workspaceHoldingService(serviceId);
    if (!workspaceId)
        return;
    QList<Layout> candidates;
    // While the focus workspace is selected, its own layouts are the pool and the workspace filter
    // below is skipped, since they are taken whichever workspace they belong to.
    const QList<Layout> pool = selectionStoreOf(m_state).isFocusWorkspaceSelected()
        ? selectionStoreOf(m_state).focusLayouts()
        : layoutStoreOf(m_state).layouts();
    for (const Layout &layout : pool) {
        if (!selectionStoreOf(m_state).isFocusWorkspaceSelected() && layout.workspaceId != *workspaceId)
            continue;
        if (layout.root.projectIds().contains(serviceId))
            candidates.append(layout);
    }
    if (const auto chosen = mostRecentLayout(candidates)) {
        selectionStoreOf(m_state).setSelectedLayoutId(chosen->id);
        focusServicePane(serviceId, chosen->id);
        return;
    }
    // The workspace is set only when it differs, so a service in the current workspace causes no
    // needless workspace change.
    if (selectionStoreOf(m_state).selectedWorkspaceId() != *workspaceId)
        selectionStoreOf(m_state).setSelectedWorkspaceId(*workspaceId);
    selectionStoreOf(m_state).setSelectedProjectId(serviceId);
}

// Unlike revealService, this raises the window, accepts layouts that show the service just through
// an agent session, and leaves pane focus alone. If the selected layout already qualifies, the
// selection is not touched either.
void NavigationManager::navigateToService(const QUuid &serviceId)
{
    bringForward();
    if (const auto selected = selectionStoreOf(m_state).selectedLayout();
        selected && layoutShowingService(*selected, serviceId))
        return;
    // The focus workspace is searched first, so a match there keeps the user in it instead of
    // switching to the service's own workspace.
    if (selectionStoreOf(m_state).isFocusWorkspaceSelected()) {
        for (const Layout &layout : selectionStoreOf(m_state).focusLayouts()) {
            if (layoutShowingService(layout, serviceId)) {
                selectionStoreOf(m_state).setSelectedLayoutId(layout.id);
                return;
            }
        }
    }
    const auto workspaceId = workspaceHoldingService(serviceId);
    if (!workspaceId)
        return;
    // Takes the first match in store order, not the most recently used one.
    for (const Layout &layout : layoutStoreOf(m_state).layouts()) {
        if (layout.workspaceId == *workspaceId && layoutShowingService(layout, serviceId)) {
            selectionStoreOf(m_state).setSelectedWorkspaceId(*workspaceId);
            selectionStoreOf(m_state).setSelectedLayoutId(layout.id);
            return;
        }
    }
    selectionStoreOf(m_state).setSelectedWorkspaceId(*workspaceId);
    selectionStoreOf(m_state).setSelectedProjectId(serviceId);
}

// Both ids are stored before the signal goes out, so a slot that reads them gets a matching pair.
void NavigationManager::setPending(const QUuid &serviceId, const QUuid &entryId)
{
    m_pendingProjectId = serviceId;
    m_pendingLogEntryId = entryId;
    emit pendingNavigationChanged();
}

// Requests made during the wait do not replace each other: each fires after its own 300 ms, and
// the last to fire leaves its ids in place.
void NavigationManager::setPendingLater(const QUuid &serviceId, const QUuid &entryId)
{
    // The switched view shows first; only then is the line asked for.
    startTimer(pendingLogEntryDelay, [this, serviceId, entryId] { setPending(serviceId, entryId); });
}

// Switches to a view with the service's log and then publishes the wanted line as pending. If the
// service is on screen already, the line is published at once; after a switch it goes through the
// delayed path. A service that is in no workspace only gets the window raised.
void NavigationManager::navigateToLogEntry(const QUuid &serviceId, const QUuid &entryId)
{
    bringForward();
    const auto workspaceId = workspaceHoldingService(serviceId);
    if (!workspaceId)
        return;
    if (const auto selected = selectionStoreOf(m_state).selectedLayout();
        selected && selected->root.projectIds().contains(serviceId)) {
        setPending(serviceId, entryId);
        return;
    }
    // Covers the service's own page, where no layout pane is involved.
    if (selectionStoreOf(m_state).selectedProjectId() == serviceId) {
        setPending(serviceId, entryId);
        return;
    }
    // Only service panes count here, and the first such view is taken.
    for (const Layout &layout : layoutStoreOf(m_state).layouts()) {
        if (layout.workspaceId == *workspaceId && layout.root.projectIds().contains(serviceId)) {
            selectionStoreOf(m_state).setSelectedWorkspaceId(*workspaceId);
            selectionStoreOf(m_state).setSelectedLayoutId(layout.id);
            setPendingLater(serviceId, entryId);
            return;
        }
    }
    selectionStoreOf(m_state).setSelectedWorkspaceId(*workspaceId);
    selectionStoreOf(m_state).setSelectedProjectId(serviceId);
    setPendingLater(serviceId, entryId);
}

// The signal is sent even if nothing was pending, so slots must cope with a repeated clear.
void NavigationManager::clearPendingNavigation()
{
    m_pendingLogEntryId.reset();
    m_pendingProjectId.reset();
    emit pendingNavigationChanged();
}

// The dashboard moves to the job before the review is presented. No run id is passed, so no
// particular run is asked for.
void NavigationManager::openJobReview(const QUuid &jobId)
{
    bringForward();
    if (m_options.hooks.showJobInDashboard)
        m_options.hooks.showJobInDashboard(jobId, std::nullopt);
    if (m_options.hooks.presentJobReview)
        m_options.hooks.presentJobReview(jobId);
}

void NavigationManager::showQuickCommandRun(const QUuid &serviceId)
{
    // Nothing at all happens, not even activation, when the run is gone.
    if (m_options.hooks.showQuickCommandRun && m_options.hooks.showQuickCommandRun(serviceId))
        bringForward();
}

// Each call replaces the deadline with a new one counted from now. A call at 10:00:00.000 gives
// 10:00:00.750, while the breadcrumb reads 10:00:00Z because its format stops at whole seconds.
void NavigationManager::suppressWakeObservers(const QString &reason)
{
    m_suppressWakeObserversUntil = now().addMSecs(notificationWakeSuppressionInterval.count());
    breadcrumb(QStringLiteral("info"), QStringLiteral("Suppressing wake observers during notification navigation"),
               {{QStringLiteral("reason"), reason},
                {QStringLiteral("suppressed_until"),
                 m_suppressWakeObserversUntil.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"))}});
}

// Finds the best layout holding the session, switches to it and hands over to the focus retries.
// If the session or a usable layout is missing, it falls back to showing the service.
void NavigationManager::navigateToAgentSession(const QUuid &sessionId, std::optional<QUuid> serviceId)
{
    // Must come before bringForward(): raising the window causes the very activation events that
    // the pane portals are to ignore.
    suppressWakeObservers(QStringLiteral("agentIdle"));
    breadcrumb(QStringLiteral("info"), QStringLiteral("Agent idle notification clicked"));
    bringForward();

    const auto &sessions = neighboursOf(m_state).sessions->agentSessions;
    const auto session = sessions.constFind(sessionId);
    if (session == sessions.constEnd()) {
        breadcrumb(QStringLiteral("warning"), QStringLiteral("Agent session missing during notification navigation"));
        if (serviceId)
            navigateToService(*serviceId);
        return;
    }
    // Copied now, so the fallback further down does not depend on the iterator.
    const std::optional<QUuid> sessionProject = session->projectId;

    // Shortest route: the session's layout is already selected, so no switch and no waiting for
    // one are needed.
    if (const auto selected = selectionStoreOf(m_state).selectedLayout();
        selected && selected->root.agentSessionIds().contains(sessionId)) {
        revealAgentPanel(sessionId, selected->id);
        focusAgentSessionFromNotification(sessionId, selected->id);
        return;
    }

    QList<Layout> candidates, focusCandidates, sameWorkspace;
    for (const Layout &layout : layoutStoreOf(m_state).layouts()) {
        if (layout.root.agentSessionIds().contains(sessionId))
            candidates.append(layout);
    }
    if (selectionStoreOf(m_state).isFocusWorkspaceSelected()) {
        QSet<QUuid> focusIds;
        for (const Layout &layout : selectionStoreOf(m_state).focusLayouts())
            focusIds.insert(layout.id);
        for (const Layout &layout : candidates) {
            if (focusIds.contains(layout.id))
                focusCandidates.append(layout);
        }
    }
    for (const Layout &layout : candidates) {
        if (layout.workspaceId == selectionStoreOf(m_state).selectedWorkspaceId())
            sameWorkspace.append(layout);
    }
    // The narrowest non-empty group wins, and recent use counts only inside it. Say the session is
    // in layout A of another workspace and in layout B of the selected one: B is chosen even if A
    // was used later.
    const QList<Layout> &pool =
        !focusCandidates.isEmpty() ? focusCandidates : (!sameWorkspace.isEmpty() ? sameWorkspace : candidates);
    const auto chosen = mostRecentLayout(pool);
    // A layout picked from the focus workspace is opened there, so the target is that workspace's
    // id and not the one stored in the layout.
    std::optional<QUuid> target;
    if (chosen)
        target = !focusCandidates.isEmpty() ? SelectionStore::focusWorkspaceId : chosen->workspaceId;

    // The focus workspace is accepted without a lookup; any other target must still be in the
    // workspace store, as a layout may name a workspace that is not there.
    bool targetExists = target && *target == SelectionStore::focusWorkspaceId;
    if (target && !targetExists) {
        for (const Workspace &workspace : workspaceStoreOf(m_state).workspaces())
            targetExists = targetExists || workspace.id == *target;
    }
    if (!chosen || !targetExists) {
        breadcrumb(QStringLiteral("warning"),
                   QStringLiteral("Falling back to project navigation for missing agent layout"));
        // The session's own project is preferred to the service id that came with the request.
        // With neither, the window has been raised and nothing more happens.
        if (const auto fallback = sessionProject ? sessionProject : serviceId)
            navigateToService(*fallback);
        return;
    }

    breadcrumb(QStringLiteral("info"), QStringLiteral("Navigating to agent session layout"));
    const QUuid layoutId = chosen->id;
    // No workspace change is needed, so the layout can be selected and the panel revealed in this
    // same turn.
    if (selectionStoreOf(m_state).selectedWorkspaceId() == *target) {
        selectionStoreOf(m_state).setSelectedLayoutId(layoutId);
        revealAgentPanel(sessionId, layoutId);
        focusAgentSessionFromNotification(sessionId, layoutId);
        return;
    }
    // The workspace's remembered view becomes the target, so its switch shows it.
    if (*target != SelectionStore::focusWorkspaceId)
        configManagerOf(m_state).saveLastSelection(*target, layoutId, std::nullopt);
    selectionStoreOf(m_state).setSelectedWorkspaceId(*target);
    const QUuid workspaceId = *target;
    // Runs after the workspace switch has had its turn. The ids are captured by value because the
    // chosen layout is local to this call. If the user has picked another workspace by then, the
    // step is dropped and their choice stands.
    later([this, workspaceId, sessionId, layoutId] {
        if (selectionStoreOf(m_state).selectedWorkspaceId() != workspaceId)
            return;
        selectionStoreOf(m_state).setSelectedLayoutId(layoutId);
        revealAgentPanel(sessionId, layoutId);
        focusAgentSessionFromNotification(sessionId, layoutId);
    });
}

// Acts only if some layout holds the session, then takes the full notification route, including
// wake suppression and raising the window. With no service id passed, the fallback there can rely
// only on the session's own project.
void NavigationManager::revealAgentSession(const QUuid &sessionId)
{
    for (const Layout &layout : layoutStoreOf(m_state).layouts()) {
        if (layout.root.agentSessionIds().contains(sessionId)) {
            navigateToAgentSession(sessionId, std::nullopt);
            return;
        }
    }
}

// Makes the panel visible but does not focus it; that is left to
// focusAgentSessionFromNotification, which callers run next.
void NavigationManager::revealAgentPanel(const QUuid &sessionId, const QUuid &layoutId)
{
    const auto layout = layoutStoreOf(m_state).layoutWithId(layoutId);
    if (!layout)
        return;
    if (const auto panel = layout->root.panelIdForAgentSession(sessionId))
        expandAndRestore(layoutId, *panel);
}

// Starts the retry chain. Even the first try waits for an event-loop turn, which gives a layout
// selected just before it time to appear. A count of zero or less is logged as a failure with no
// try made.
void NavigationManager::focusAgentSessionFromNotification(const QUuid &sessionId, const QUuid &layoutId, int attempts,
                                                          std::chrono::milliseconds delay)
{
    if (attempts <= 0) {
        breadcrumb(QStringLiteral("warning"), QStringLiteral("Failed to focus agent session from notification"));
        return;
    }
    later([this, sessionId, layoutId, attempts, delay] { focusAttempt(sessionId, layoutId, 1, attempts, delay); });
}

// One try in the chain; attempt counts from 1. With the defaults of 10 tries and 50 ms, a terminal
// that never takes the focus is tried at about 0, 50, 100 and so on up to 450 ms, after which the
// failure is logged.
void NavigationManager::focusAttempt(const QUuid &sessionId, const QUuid &layoutId, int attempt, int attempts,
                                     std::chrono::milliseconds delay)
{
    // Another view chosen meanwhile ends the retries quietly.
    if (selectionStoreOf(m_state).selectedLayoutId() != layoutId)
        return;
    // The stores change only after the terminal has accepted the focus, so a failed try leaves the
    // recorded focus as it was.
    if (neighboursOf(m_state).terminals->focusTerminal(sessionId)) {
        viewops::setActiveAgentSessionId(m_state, sessionId);
        m_navigation.setActiveAgentSessionId(sessionId);
        m_navigation.setActiveProjectId(std::nullopt);
        layoutStoreOf(m_state).setActiveProjectId(std::nullopt);
        m_navigation.setActiveBrowserSessionId(std::nullopt);
        layoutStoreOf(m_state).setActiveBrowserSessionId(std::nullopt);
        breadcrumb(QStringLiteral("info"), QStringLiteral("Focused agent session from notification"),
                   {{QStringLiteral("attempt"), QString::number(attempt)}});
        return;
    }
    if (attempt >= attempts) {
        breadcrumb(QStringLiteral("warning"), QStringLiteral("Failed to focus agent session from notification"));
        return;
    }
    startTimer(delay, [this, sessionId, layoutId, attempt, attempts, delay] {
        focusAttempt(sessionId, layoutId, attempt + 1, attempts, delay);
    });
}

// True when at least one tab of a browser panel, active or not, has the given host and port key.
// Tabs without a session are skipped, and an address that yields no key cannot match, since an
// empty optional never equals a string.
bool NavigationManager::panelShowsServerOrigin(const LayoutNode::PanelNode &panel, const QString &key) const
{
    const BrowserTabsState *tabs = panel.content.asBrowser();
    if (tabs == nullptr)
        return false;
    const auto &sessions = neighboursOf(m_state).sessions->browserSessions;
    for (const QUuid &tab : tabs->tabs) {
        const auto session = sessions.constFind(tab);
        if (session == sessions.constEnd())
            continue;
        if (hostPortKey(QUrl(session->url)) == key)
            return true;
    }
    return false;
}

std::optional<QUuid> NavigationManager::browserPanelOnServer(const Layout &layout, const QString &key) const
{
    // The browser pane in use wins if it is on the same server; otherwise the first matching panel
    // of the layout is taken.
    if (const auto active = m_navigation.activeBrowserSessionId()) {
        if (const auto panelId = layout.root.panelIdForBrowserSession(*active)) {
            if (const auto panel = layout.root.findPanel(*panelId); panel && panelShowsServerOrigin(*panel, key))
                return panelId;
        }
    }
    return layout.root.firstBrowserPanelIdMatching(
        [&](const LayoutNode::PanelNode &panel) { return panelShowsServerOrigin(panel, key); });
}

// Returns false when no existing pane suits the link, before any selection has changed, so the
// caller can open it another way. True means the link was handed on, which may still be waiting
// for a workspace switch.
bool NavigationManager::openInSameServerTab(const QUrl &link)
{
    const auto key = hostPortKey(link);
    if (!key)
        return false;
    QList<Layout> matching;
    for (const Layout &layout : layoutStoreOf(m_state).layouts()) {
        if (browserPanelOnServer(layout, *key))
            matching.append(layout);
    }
    QList<Layout> focusMatches;
    if (selectionStoreOf(m_state).isFocusWorkspaceSelected()) {
        QSet<QUuid> focusIds;
        for (const Layout &layout : selectionStoreOf(m_state).focusLayouts())
            focusIds.insert(layout.id);
        for (const Layout &layout : matching) {
            if (focusIds.contains(layout.id))
                focusMatches.append(layout);
        }
    }
    // Order of preference: the selected layout, then the most recent match in the focus workspace,
    // then the most recent match anywhere. mostRecentLayout gives nothing for an empty list, which
    // lets each step fall through to the next.
    std::optional<Layout> chosen;
    for (const Layout &layout : matching) {
        if (layout.id == selectionStoreOf(m_state).selectedLayoutId())
            chosen = layout;
    }
    if (!chosen)
        chosen = mostRecentLayout(focusMatches);
    if (!chosen)
        chosen = mostRecentLayout(matching);
    if (!chosen)
        return false;
    const auto panel = browserPanelOnServer(*chosen, *key);
    if (!panel)
        return false;
    // Sent to telemetry directly because breadcrumb() would file it under notifications instead of
    // browser.
    neighboursOf(m_state).telemetry->breadcrumb(CrashBreadcrumbCategory::browser, QStringLiteral("info"),
                                                QStringLiteral("Opened a link in a browser tab on the same server"));
    const QUuid layoutId = chosen->id;
    const QUuid panelId = *panel;
    if (selectionStoreOf(m_state).selectedLayoutId() == layoutId) {
        openURLInBrowserPanel(link, panelId, layoutId);
        return true;
    }
    bool inFocus = false;
    if (selectionStoreOf(m_state).isFocusWorkspaceSelected()) {
        for (const Layout &layout : focusMatches)
            inFocus = inFocus || layout.id == layoutId;
    }
    // A focus layout may belong to a workspace other than the selected one, so comparing workspace
    // ids alone would leave the focus workspace for no reason.
    if (inFocus || selectionStoreOf(m_state).selectedWorkspaceId() == chosen->workspaceId) {
        selectionStoreOf(m_state).setSelectedLayoutId(layoutId);
        openURLInBrowserPanel(link, panelId, layoutId);
        return true;
    }
    const QUuid workspaceId = chosen->workspaceId;
    selectionStoreOf(m_state).setSelectedWorkspaceId(workspaceId);
    // Same pattern as for agent sessions: wait for the switch, then go on only if that workspace
    // is still selected.
    later([this, workspaceId, layoutId, panelId, link] {
        if (selectionStoreOf(m_state).selectedWorkspaceId() != workspaceId)
            return;
        selectionStoreOf(m_state).setSelectedLayoutId(layoutId);
        openURLInBrowserPanel(link, panelId, layoutId);
    });
    return true;
}

// Shows the link in the given panel, in a tab that already has it or in a new one. Layout and
// panel are looked up by id because the call may come a turn after they were chosen; if either is
// gone, or the panel holds no browser, nothing changes.
void NavigationManager::openURLInBrowserPanel(const QUrl &link, const QUuid &panelId, const QUuid &layoutId)
{
    const auto layout = layoutStoreOf(m_state).layoutWithId(layoutId);
    if (!layout)
        return;
    const auto panel = layout->root.findPanel(panelId);
    if (!panel || panel->content.asBrowser() == nullptr)
        return;
    // A copy, so the loops below go through the tabs as they were before the expand hook ran.
    const BrowserTabsState tabs = *panel->content.asBrowser();
    if (const auto fullscreen = panelUIStoreOf(m_state).fullscreenPanelId(); fullscreen && *fullscreen != panelId)
        viewops::setFullscreenPanelId(m_state, std::nullopt);
    expandAndRestore(layoutId, panelId);

    const auto &sessions = neighboursOf(m_state).sessions->browserSessions;
    const QString text = link.toString();
    // Shared ending for the existing-tab and new-tab paths. It clears agent and service focus but
    // not the browser session, which those paths set themselves.
    const auto finish = [this] {
        viewops::setActiveAgentSessionId(m_state, std::nullopt);
        m_navigation.setActiveAgentSessionId(std::nullopt);
        m_navigation.setActiveProjectId(std::nullopt);
        layoutStoreOf(m_state).setActiveProjectId(std::nullopt);
        if (m_options.hooks.deactivateFileDrawer)
            m_options.hooks.deactivateFileDrawer();
    };
    // A tab already at exactly this address is shown instead of a new one.
    for (const QUuid &tab : tabs.tabs) {
        const auto session = sessions.constFind(tab);
        // The whole address is compared as text, so two pages of one server count as different and
        // the second gets a tab of its own.
        if (session != sessions.constEnd() && session->url == text) {
            if (m_options.hooks.activateBrowserTab)
                m_options.hooks.activateBrowserTab(layoutId, panelId, tab);
            m_navigation.setActiveBrowserSessionId(tab);
            layoutStoreOf(m_state).setActiveBrowserSessionId(tab);
            finish();
            return;
        }
    }
    // The new tab takes the project of the first tab on the same server, so it stays tied to the
    // same service. Without such a tab it has no project.
    std::optional<QUuid> projectId;
    const auto key = hostPortKey(link);
    for (const QUuid &tab : tabs.tabs) {
        const auto session = sessions.constFind(tab);
        if (session != sessions.constEnd() && hostPortKey(QUrl(session->url)) == key) {
            projectId = session->projectId;
            break;
        }
    }
    // Read again because the hooks called above may have changed the layout. The whole layout is
    // written back below, and starting from the older copy would undo those changes.
    const auto current = layoutStoreOf(m_state).layoutWithId(layoutId);
    const auto currentPanel = current ? current->root.findPanel(panelId) : std::nullopt;
    if (currentPanel && currentPanel->content.asBrowser() != nullptr) {
        BrowserSession session;
        session.id = QUuid::createUuid();
        session.projectId = projectId;
        session.url = text;
        session.createdAt = now();
        // The session has to be in the store first, since the next two calls receive nothing but
        // its id.
        neighboursOf(m_state).sessions->insertBrowserSession(session);
        neighboursOf(m_state).browsers->createBrowser(session.id);
        neighboursOf(m_state).sessions->startServerCheck(session.id, false);
        // Gets the tab that was active until now, so this must run before the new tab becomes the
        // active one.
        if (m_options.hooks.parkWebView)
            m_options.hooks.parkWebView(currentPanel->content.asBrowser()->activeTabId);
        Layout updated = *current;
        const QUuid newTab = session.id;
        // Builds a changed copy of the tab state. The id is appended only if absent, so no tab is
        // listed twice, and it becomes the active tab either way.
        updated.root = updated.root.updatingBrowserTabs(panelId, [newTab](const BrowserTabsState &state) {
            BrowserTabsState next = state;
            if (!next.tabs.contains(newTab))
                next.tabs.append(newTab);
            next.activeTabId = newTab;
            return next;
        });
        viewops::persistLayout(m_state, updated);
        configManagerOf(m_state).saveBrowserSession(session);
        // The tab is added even if another layout has been selected meanwhile, but then the
        // recorded browser focus is left alone.
        if (selectionStoreOf(m_state).selectedLayoutId() == layoutId) {
            m_navigation.setActiveBrowserSessionId(newTab);
            layoutStoreOf(m_state).setActiveBrowserSessionId(newTab);
        }
        neighboursOf(m_state).telemetry->track(QStringLiteral("browser_panel_opened"));
        settingsStoreOf(m_state).completeGuideTask(GuideTask::openBrowser);
    }
    finish();
}

void NavigationRoutes::navigateToLogEntry(const QUuid &s, const QUuid &e)
{
    // The guarded pointer turns null when the manager is destroyed, so a click that arrives after
    // that does nothing. The other forwarding routes rely on the same test.
    if (m_navigation)
        m_navigation->navigateToLogEntry(s, e);
}

void NavigationRoutes::navigateToService(const QUuid &s)
{
    if (m_navigation)
        m_navigation->navigateToService(s);
}

void NavigationRoutes::navigateToAgentSession(const QUuid &s, std::optional<QUuid> p)
{
    if (m_navigation)
        m_navigation->navigateToAgentSession(s, p);
}

void NavigationRoutes::showQuickCommandRun(const QUuid &s)
{
    if (m_navigation)
        m_navigation->showQuickCommandRun(s);
}

void NavigationRoutes::openJobReview(const QUuid &j)
{
    if (m_navigation)
        m_navigation->openJobReview(j);
}

void NavigationRoutes::bringApplicationForward()
{
    // Uses the hooks given to this object, which are separate from the manager's. The fallback
    // needs a live manager; the hook does not.
    if (m_hooks.bringApplicationForward)
        m_hooks.bringApplicationForward();
    else if (m_navigation)
        m_navigation->bringMainWindowToFront();
}

void NavigationRoutes::showJobInDashboard(const QUuid &j, std::optional<QUuid> r)
{
    // Goes straight to the hook without the manager, so unlike openJobReview it neither raises the
    // window nor presents a review.
    if (m_hooks.showJobInDashboard)
        m_hooks.showJobInDashboard(j, r);
}

void NavigationRoutes::setJobsFocusId(const QUuid &i)
{
    // An empty std::function throws when called, so an unset callback is skipped here and in
    // snoozeItem.
    if (m_setJobsFocusId)
        m_setJobsFocusId(i);
}

void NavigationRoutes::snoozeItem(const QUuid &j, const QUuid &i, const QDateTime &until)
{
    if (m_snoozeItem)
        m_snoozeItem(j, i, until);
}

} // namespace bramblet
