// Browser panes, their tabs and the saved browser sessions: opening and placing a session, the
// five tab operations of a pane, and the sessions at load.

#include "state/BrowserPaneStore.h"

#include "model/AddressText.h"
#include "model/Log.h"
#include "state/AppState.h"
#include "state/InterfaceFlagStore.h"
#include "state/SelectionStore.h"

#include <QPointer>

namespace bramblet {

namespace {

// Wait between adding a tab and asking for focus in its address field; focusAddressSoon() looks
// the tab up again afterwards.
constexpr std::chrono::milliseconds kFocusURLBarDelay{150};

BrowserTabsState tabsOf(const QUuid &sessionId)
{
    return BrowserTabsState{{sessionId}, sessionId};
}

LayoutNode::PanelNode browserPane(const QUuid &sessionId)
{
    return LayoutNode::PanelNode{QUuid::createUuid(), tabsOf(sessionId), false};
}

// A copy: the pane is usually a temporary that findPanel returned.
std::optional<BrowserTabsState> tabsOfPanel(const std::optional<LayoutNode::PanelNode> &panel)
{
    // Null stands for a missing pane as well as for one with other content, so callers need a
    // single test for both.
    const BrowserTabsState *tabs = panel ? panel->content.asBrowser() : nullptr;
    return tabs ? std::optional<BrowserTabsState>(*tabs) : std::nullopt;
}

} // namespace

BrowserPaneStore::BrowserPaneStore(AppState &state, QObject *parent)
    : QObject(parent)
    , m_state(state)
{}

// Defined here because the header only forward-declares PendingTimer, and the unique_ptr member
// needs the complete type to delete it.
BrowserPaneStore::~BrowserPaneStore() = default;

// ---- opening and placing ----------------------------------------------------------------------

void BrowserPaneStore::registerBrowserSession(const BrowserSession &session)
{
    // createBrowser() gets nothing but the id, so the session has to be in the store first.
    // activateBrowserTab() keeps the same rule by looking for the session before it creates a
    // browser.
    m_state.neighbours().sessions->insertBrowserSession(session);
    m_state.neighbours().browsers->createBrowser(session.id);
}

// The methods that open a session of its own ask for the breadcrumb; those that add a tab to an
// existing pane pass false and are only counted.
void BrowserPaneStore::recordBrowserOpened(bool withBreadcrumb)
{
    if (withBreadcrumb) {
        m_state.neighbours().telemetry->breadcrumb(CrashBreadcrumbCategory::browser, QStringLiteral("info"),
                                                   QStringLiteral("Opened browser panel"));
    }
    m_state.neighbours().telemetry->track(QStringLiteral("browser_panel_opened"));
    m_state.completeGuideTask(GuideTask::openBrowser);
}

// The returned session is registered and saved in any case, but it is no proof of a visible pane:
// placeBrowserSession() gives up quietly when there is neither a view nor a selected service with
// a workspace.
BrowserSession BrowserPaneStore::openBrowserPanel(const QString &url, std::optional<QUuid> serviceId,
                                                  std::optional<QUuid> targetLayoutId)
{
    const BrowserSession session = BrowserSession::makeNew(url, serviceId);
    registerBrowserSession(session);
    recordBrowserOpened(true);
    m_state.neighbours().sessions->startServerCheck(session.id, false);
    placeBrowserSession(session, serviceId, targetLayoutId);
    m_state.configManager().saveBrowserSession(session);
    return session;
}

BrowserSession BrowserPaneStore::openProjectLinkInBrowserPanel(const ProjectLink &link, const QUuid &serviceId)
{
    // A workspace's own link belongs to no service: its tab is one without service.
    const std::optional<QUuid> owner = serviceId.isNull() ? std::nullopt : std::optional<QUuid>(serviceId);
    const BrowserSession session = BrowserSession::makeNew(link.url, owner, link.id, link.label);
    registerBrowserSession(session);
    m_state.configManager().saveBrowserSession(session);
    recordBrowserOpened(true);
    m_state.neighbours().sessions->startServerCheck(session.id, false);
    placeBrowserSession(session, owner, std::nullopt);
    return session;
}

BrowserSession BrowserPaneStore::createBrowserSession(const QString &url, const QString &title,
                                                      std::optional<std::pair<QUuid, std::optional<QUuid>>> link,
                                                      const QUuid &workspaceId)
{
    BrowserSession session = BrowserSession::makeNew(url);
    if (link) {
        session.projectId = link->first;
        session.linkId = link->second;
    }
    session.title = title;
    session.lastPageTitle = title;
    registerBrowserSession(session);
    // The workspace is handed over explicitly because no view holds the session yet; the caller
    // places it later.
    m_state.configManager().saveBrowserSession(session, workspaceId);
    m_state.neighbours().sessions->startServerCheck(session.id, false);
    recordBrowserOpened(true);
    return session;
}

// One matching tab is enough. A pane with a tab of service A and a tab without service therefore
// fits a session of A and a session without service, but not one of service B.
bool BrowserPaneStore::browserPanelMatchesProject(const LayoutNode::PanelNode &panel,
                                                  std::optional<QUuid> serviceId) const
{
    const BrowserTabsState *tabs = panel.content.asBrowser();
    if (!tabs) {
        return false;
    }
    const auto &sessions = m_state.neighbours().sessions->browserSessions;
    return std::any_of(tabs->tabs.cbegin(), tabs->tabs.cend(), [&](const QUuid &tab) {
        const auto it = sessions.constFind(tab);
        const std::optional<QUuid> owner = it == sessions.cend() ? std::nullopt : it->projectId;
        return owner == serviceId;
    });
}

// Works on its own copy of the layout, so the caller's layout, and references into its root, still
// show the tree from before. Whoever needs the result must fetch the view again with
// layoutWithId(), as closeBrowserTab() does.
void BrowserPaneStore::storeBrowserTree(Layout layout, const LayoutNode &tree)
{
    layout.root = tree.normalizingMinimized(false);
    m_state.persistLayout(layout);
}

void BrowserPaneStore::placeBrowserSession(const BrowserSession &session, std::optional<QUuid> serviceId,
                                           std::optional<QUuid> targetLayoutId)
{
    // Used only when no existing pane takes the session as a tab; in that case this pane and its
    // new id are dropped.
    const LayoutNode::PanelNode pane = browserPane(session.id);
    // A given target wins over the selected view. An id that no view has ends like no id at all,
    // in the new view at the bottom.
    const std::optional<QUuid> layoutId = targetLayoutId ? targetLayoutId : m_state.selectionStore().selectedLayoutId();
    if (std::optional<Layout> layout = layoutId ? m_state.layoutWithId(*layoutId) : std::nullopt) {
        const LayoutNode &root = layout->root;
        std::optional<QUuid> candidate;
        // The pane of the active session comes first, then the first browser pane. The active
        // session may sit in another view, in which case this search finds nothing here.
        if (m_state.activeBrowserSessionId()) {
            candidate = root.panelIdForBrowserSession(*m_state.activeBrowserSessionId());
        }
        if (!candidate) {
            candidate = root.firstBrowserPanelId();
        }
        const auto fits = [&](const LayoutNode::PanelNode &panel) {
            return browserPanelMatchesProject(panel, serviceId);
        };
        std::optional<QUuid> target;
        // The candidate is kept even when it does not fit. Say the active pane holds tabs of
        // service A and a second pane holds one of B: a session of B becomes a tab of the second
        // pane. Without that second pane there is no target, and the candidate becomes the
        // neighbour of a new pane.
        if (candidate) {
            const auto panel = root.findPanel(*candidate);
            target = panel && fits(*panel) ? candidate : root.firstBrowserPanelIdMatching(fits);
        }
        if (target) {
            if (const auto tabs = tabsOfPanel(root.findPanel(*target))) {
                // The new tab takes over as the shown one, so the page shown until now is parked
                // before the tree changes.
                m_state.neighbours().browsers->parkWebView(tabs->activeTabId);
            }
            storeBrowserTree(*layout, root.updatingBrowserTabs(*target, [&](const BrowserTabsState &tabs) {
                return tabs.addingTab(session.id, true);
            }));
            // Placing into a view that is not selected must not move the active session away from
            // the one the user works in.
            if (layout->id == m_state.selectionStore().selectedLayoutId()) {
                m_state.setActiveBrowserSessionId(session.id);
            }
            return;
        }
        if (candidate) {
            // Browsers of other services: the new pane goes beside the focused one.
            if (const auto tree = root.insertingPanel(*candidate, pane, DropZone::right, 0.5)) {
                storeBrowserTree(*layout, *tree);
                return;
            }
        }
        // A view made of a single service pane whose service has no view model has nothing to
        // keep, so the browser replaces the whole tree instead of joining it.
        const LayoutNode::PanelNode *only = root.asPanel();
        if (only != nullptr && only->content.asProject() != nullptr &&
            m_state.viewModel(only->content.asProject()->id) == nullptr) {
            storeBrowserTree(*layout, pane);
        } else if (root.columns().size() <= 2) {
            // Up to two columns, the pane becomes a column of its own, so two grow to three. From
            // three on it is stacked on the first column and the number of columns stays.
            storeBrowserTree(*layout, root.prependingColumn(pane));
        } else {
            storeBrowserTree(*layout, root.stackingOnFirstColumn(pane));
        }
        return;
    }

    // No view to show it in: a new view for the selected service, browser on the left.
    if (!m_state.selectionStore().selectedProjectId()) {
        return;
    }
    const std::optional<QUuid> workspaceId =
        m_state.workspaceContainingService(*m_state.selectionStore().selectedProjectId());
    if (!workspaceId) {
        return;
    }
    const ServiceViewModel *model = m_state.viewModel(*m_state.selectionStore().selectedProjectId());
    Layout layout = Layout::makeNew(*workspaceId);
    layout.name = model != nullptr ? model->project().name : QStringLiteral("Project");
    layout.order = 0;
    layout.root = LayoutNode::split(
        QUuid::createUuid(), SplitAxis::horizontal, 0.7, pane,
        LayoutNode::panel(QUuid::createUuid(), PanelContent::project(*m_state.selectionStore().selectedProjectId())));
    // The view is added before it is selected, so that the selected id names an existing view at
    // the moment it is set.
    m_state.addLayout(layout);
    m_state.selectionStore().setSelectedLayoutId(layout.id);
}

// Fullscreen on the given pane itself stays. Fullscreen on another pane ends, as it would cover
// the tab about to open.
void BrowserPaneStore::clearFullscreenUnless(const QUuid &panelId)
{
    if (const auto pane = m_state.fullscreenPanelId(); pane && *pane != panelId) {
        m_state.setFullscreenPanelId(std::nullopt);
    }
}

bool BrowserPaneStore::openLinkBesideTab(const QUrl &url, const QUuid &besideSessionId, bool inheritProject)
{
    const auto &sessions = m_state.neighbours().sessions->browserSessions;
    if (!url.isValid() || !sessions.contains(besideSessionId)) {
        return false;
    }
    // Only the selected view is searched: a tab in a view nobody sees opens nothing there.
    const std::optional<Layout> layout = m_state.selectedLayout();
    const std::optional<QUuid> pane = layout ? layout->root.panelIdForBrowserSession(besideSessionId) : std::nullopt;
    const std::optional<BrowserTabsState> tabs = pane ? tabsOfPanel(layout->root.findPanel(*pane)) : std::nullopt;
    if (!tabs) {
        return false;
    }
    // Taken by value, because registering the new tab inserts into the very map that `sessions`
    // refers to.
    const BrowserSession opener = sessions.value(besideSessionId);
    BrowserSession tab =
        BrowserSession::makeNew(url.toString(), inheritProject ? opener.projectId : std::optional<QUuid>());
    registerBrowserSession(tab);
    m_state.neighbours().sessions->startServerCheck(tab.id, false);
    m_state.neighbours().browsers->parkWebView(tabs->activeTabId);
    storeBrowserTree(*layout, layout->root.updatingBrowserTabs(*pane, [&](const BrowserTabsState &state) {
        return state.addingTab(tab.id, true);
    }));
    m_state.configManager().saveBrowserSession(tab);
    if (m_state.selectionStore().selectedLayoutId() == layout->id) {
        m_state.setActiveBrowserSessionId(tab.id);
    }
    recordBrowserOpened(false);
    return true;
}

void BrowserPaneStore::openNewBrowserTab()
{
    const std::optional<Layout> layout = m_state.selectedLayout();
    if (!layout) {
        return;
    }
    // Same preference as in placeBrowserSession(), but without a test for the service: the new tab
    // copies the service of the pane's shown tab, so it fits there anyway.
    std::optional<QUuid> pane;
    if (m_state.activeBrowserSessionId()) {
        pane = layout->root.panelIdForBrowserSession(*m_state.activeBrowserSessionId());
    }
    if (!pane) {
        pane = layout->root.firstBrowserPanelId();
    }
    const std::optional<BrowserTabsState> tabs = pane ? tabsOfPanel(layout->root.findPanel(*pane)) : std::nullopt;
    const auto &sessions = m_state.neighbours().sessions->browserSessions;
    // Also taken when a browser pane exists but its shown tab has no registered session, since
    // there is then no address or service to copy.
    if (!tabs || !sessions.contains(tabs->activeTabId)) {
        // No browser to copy: a new pane beside the active one opens a browser of its own.
        m_state.splitActivePanel(DropZone::right);
        // Read only after the split, which settles which pane awaits the focus. That pane is
        // marked to open a browser at once instead of offering the chooser.
        m_panelOpeningBrowser = m_state.panelAwaitingFocus();
        return;
    }
    // Only reached when a tab is really added to this pane; the split above leaves fullscreen to
    // AppState.
    clearFullscreenUnless(*pane);
    const BrowserSession current = sessions.value(tabs->activeTabId);
    BrowserSession tab = BrowserSession::makeNew(current.url, current.projectId);
    registerBrowserSession(tab);
    m_state.neighbours().sessions->startServerCheck(tab.id, false);
    m_state.neighbours().browsers->parkWebView(tabs->activeTabId);
    storeBrowserTree(*layout, layout->root.updatingBrowserTabs(*pane, [&](const BrowserTabsState &state) {
        return state.addingTab(tab.id, true);
    }));
    m_state.configManager().saveBrowserSession(tab);
    if (m_state.selectionStore().selectedLayoutId() == layout->id) {
        m_state.setActiveBrowserSessionId(tab.id);
    }
    recordBrowserOpened(false);
    focusAddressSoon(tab.id);
}

// Only one request is kept: a second call within the delay replaces the stored timer object of the
// first.
void BrowserPaneStore::focusAddressSoon(const QUuid &id)
{
    // The callback runs later from the timer, when the store may be gone; the guarded pointer is
    // null by then.
    QPointer<BrowserPaneStore> self(this);
    m_focusURLBarTimer = m_state.timers()->start(kFocusURLBarDelay, Qt::PreciseTimer, [self, id] {
        if (!self) {
            return;
        }
        // The tab may have been closed during the delay. It may also have moved to another pane or
        // view, so all views are searched by session id instead of remembering the pane.
        const bool shown =
            std::any_of(self->m_state.layouts().cbegin(), self->m_state.layouts().cend(),
                        [&](const Layout &l) { return l.root.panelIdForBrowserSession(id).has_value(); });
        if (shown) {
            Q_EMIT self->focusURLBarRequested(id);
        }
    });
}

// ---- tabs -------------------------------------------------------------------------------------

void BrowserPaneStore::forgetBrowserPageState(const QUuid &sessionId)
{
    // Ends the session and drops what the interface remembers under its id, but leaves the view's
    // tree alone. Callers take the tab or pane out of the view first. sendBrowserTab() must not
    // call this, because the session goes on in another view.
    m_state.neighbours().sessions->closeBrowserSession(sessionId);
    m_state.panelUIStore().removeZoomLevel(sessionId);
    m_state.panelUIStore().setBrowserDeviceEmulation(sessionId, std::nullopt);
}

void BrowserPaneStore::closeBrowserPanel(const QUuid &layoutId, const QUuid &panelId, const QUuid &sessionId)
{
    // The list is collected before removePanel(), after which the pane can no longer be asked for
    // its tabs. Closing a pane with tabs A, B and C through B ends all three sessions. `sessionId`
    // alone counts only when the view or pane is not found, and a pane with other content ends
    // none.
    QList<QUuid> closing{sessionId};
    if (const std::optional<Layout> layout = m_state.layoutWithId(layoutId)) {
        if (const auto panel = layout->root.findPanel(panelId)) {
            const BrowserTabsState *tabs = panel->content.asBrowser();
            closing = tabs != nullptr ? tabs->tabs : QList<QUuid>();
        }
    }
    m_state.removePanel(layoutId, panelId);
    m_state.neighbours().telemetry->track(QStringLiteral("panel_removed"));
    for (const QUuid &id : closing) {
        forgetBrowserPageState(id);
    }
}

void BrowserPaneStore::closeBrowserTab(const QUuid &layoutId, const QUuid &panelId, const QUuid &sessionId)
{
    const std::optional<Layout> layout = m_state.layoutWithId(layoutId);
    const std::optional<BrowserTabsState> tabs = layout ? tabsOfPanel(layout->root.findPanel(panelId)) : std::nullopt;
    if (!tabs || !tabs->tabs.contains(sessionId)) {
        return;
    }
    // A browser pane does not stay behind without tabs: closing its last one closes the pane.
    if (tabs->tabs.size() == 1) {
        closeBrowserPanel(layoutId, panelId, sessionId);
        return;
    }
    const auto tree = layout->root.removingBrowserTab(sessionId, panelId);
    if (!tree) {
        return;
    }
    storeBrowserTree(*layout, *tree);
    forgetBrowserPageState(sessionId);
    // The stored view is read again because `layout` and `tabs` still describe the state with the
    // closed tab. If the closed session was active, the tab the pane now shows takes its place.
    // With another session active, nothing changes here.
    if (m_state.activeBrowserSessionId() == sessionId) {
        const std::optional<Layout> now = m_state.layoutWithId(layoutId);
        const std::optional<BrowserTabsState> left = now ? tabsOfPanel(now->root.findPanel(panelId)) : std::nullopt;
        m_state.setActiveBrowserSessionId(left ? std::optional(left->activeTabId) : std::nullopt);
    }
}

void BrowserPaneStore::activateBrowserTab(const QUuid &layoutId, const QUuid &panelId, const QUuid &sessionId)
{
    const std::optional<Layout> layout = m_state.layoutWithId(layoutId);
    const std::optional<BrowserTabsState> tabs = layout ? tabsOfPanel(layout->root.findPanel(panelId)) : std::nullopt;
    // A tab that is already shown returns here too, so its page is not parked and the view is not
    // written again.
    if (!tabs || !tabs->tabs.contains(sessionId) || tabs->activeTabId == sessionId) {
        return;
    }
    m_state.neighbours().browsers->parkWebView(tabs->activeTabId);
    // An unloaded tab gets its page back before the pane shows it.
    if (!m_state.neighbours().browsers->hasWebView(sessionId) &&
        m_state.neighbours().sessions->browserSessions.contains(sessionId)) {
        m_state.neighbours().browsers->createBrowser(sessionId);
    }
    // By now the old page is parked and the new one exists, so the pane finds a page as soon as
    // the changed tree is stored.
    storeBrowserTree(*layout, layout->root.updatingBrowserTabs(panelId, [&](const BrowserTabsState &state) {
        return state.activatingTab(sessionId);
    }));
    m_state.setActiveBrowserSessionId(sessionId);
}

void BrowserPaneStore::breakOutBrowserTab(const QUuid &layoutId, const QUuid &panelId, const QUuid &sessionId)
{
    const std::optional<Layout> layout = m_state.layoutWithId(layoutId);
    if (!layout) {
        return;
    }
    // Asked before anything is changed: an unknown pane or tab, or a split the tree refuses, gives
    // no tree and leaves the page where it is.
    const auto tree = layout->root.splittingOffBrowserTab(sessionId, panelId, DropZone::right);
    if (!tree) {
        return;
    }
    // Here it is the moving tab that is parked, not the pane's shown one, since its page has to go
    // over to the new pane.
    m_state.neighbours().browsers->parkWebView(sessionId);
    storeBrowserTree(*layout, *tree);
    m_state.setActiveBrowserSessionId(sessionId);
}

std::optional<QUuid> BrowserPaneStore::addBrowserTab(const QUuid &layoutId, const QUuid &panelId, const QString &url,
                                                     std::optional<QUuid> serviceId, bool focusAddress)
{
    const std::optional<Layout> layout = m_state.layoutWithId(layoutId);
    const std::optional<BrowserTabsState> tabs = layout ? tabsOfPanel(layout->root.findPanel(panelId)) : std::nullopt;
    if (!tabs) {
        return std::nullopt;
    }
    // Made only after the pane is known to be a browser pane; otherwise a session would be
    // registered that no view holds.
    BrowserSession tab = BrowserSession::makeNew(url, serviceId);
    registerBrowserSession(tab);
    m_state.neighbours().sessions->startServerCheck(tab.id, false);
    m_state.neighbours().browsers->parkWebView(tabs->activeTabId);
    storeBrowserTree(*layout, layout->root.updatingBrowserTabs(panelId, [&](const BrowserTabsState &state) {
        return state.addingTab(tab.id, true);
    }));
    m_state.configManager().saveBrowserSession(tab);
    if (m_state.selectionStore().selectedLayoutId() == layoutId) {
        m_state.setActiveBrowserSessionId(tab.id);
    }
    if (focusAddress) {
        recordBrowserOpened(false);
        focusAddressSoon(tab.id);
    }
    return tab.id;
}

void BrowserPaneStore::returnDownloadTabToOpener(const QUuid &tabId, const QUuid &openerId,
                                                 const std::function<void()> &moveDownloads)
{
    for (const Layout &layout : m_state.layouts()) {
        const std::optional<QUuid> pane = layout.root.panelIdForBrowserSession(tabId);
        if (!pane) {
            continue;
        }
        // Comparing the optionals covers two cases at once: an opener in another pane, and an
        // opener this view does not hold, whose empty result differs from the pane found. In both,
        // the download tab stays open.
        if (layout.root.panelIdForBrowserSession(openerId) != pane) {
            return;
        }
        // Runs while both sessions still exist, because closing the tab ends its session.
        if (moveDownloads) {
            moveDownloads();
        }
        // The opener is shown first so that the download tab is no longer the shown one when it
        // closes. The other way round, the pane would pick the next shown tab by its own rule,
        // which need not be the opener.
        activateBrowserTab(layout.id, *pane, openerId);
        closeBrowserTab(layout.id, *pane, tabId);
        return;
    }
}

void BrowserPaneStore::reorderBrowserTab(const QUuid &layoutId, const QUuid &panelId, const QUuid &sessionId, int index)
{
    const std::optional<Layout> layout = m_state.layoutWithId(layoutId);
    const std::optional<BrowserTabsState> tabs = layout ? tabsOfPanel(layout->root.findPanel(panelId)) : std::nullopt;
    if (!tabs || !tabs->tabs.contains(sessionId)) {
        return;
    }
    const BrowserTabsState moved = tabs->movingTab(sessionId, index);
    // A drop that leaves the order as it was writes nothing. With tabs A, B, C, moving A to index
    // 2 gives B, C, A and is stored, while moving A to index 0 ends here.
    if (moved == *tabs) {
        return;
    }
    storeBrowserTree(*layout,
                     layout->root.updatingBrowserTabs(panelId, [&](const BrowserTabsState &) { return moved; }));
}

// Moves a living session: its page is parked, the tab leaves the source view, the active session
// is settled there, and the target view takes the tab through the usual placing rules.
void BrowserPaneStore::sendBrowserTab(const QUuid &sessionId, const QUuid &sourceLayoutId, const QUuid &sourcePanelId,
                                      const QUuid &targetLayoutId)
{
    const auto &sessions = m_state.neighbours().sessions->browserSessions;
    if (targetLayoutId == sourceLayoutId || !sessions.contains(sessionId)) {
        return;
    }
    // Kept by value for the placing and storing steps at the end, independent of what happens to
    // the store's map in between.
    const BrowserSession session = sessions.value(sessionId);
    const std::optional<Layout> source = m_state.layoutWithId(sourceLayoutId);
    const std::optional<Layout> target = m_state.layoutWithId(targetLayoutId);
    const std::optional<BrowserTabsState> tabs =
        source ? tabsOfPanel(source->root.findPanel(sourcePanelId)) : std::nullopt;
    if (!target || !tabs || !tabs->tabs.contains(sessionId)) {
        return;
    }
    m_state.neighbours().browsers->parkWebView(sessionId);
    if (tabs->tabs.size() == 1) {
        m_state.removePanel(sourceLayoutId, sourcePanelId); // the session itself stays open
        m_state.neighbours().telemetry->track(QStringLiteral("panel_removed"));
    } else {
        const auto tree = source->root.removingBrowserTab(sessionId, sourcePanelId);
        if (!tree) {
            return;
        }
        storeBrowserTree(*source, *tree);
    }
    // Has to come before the placing. When the target is the selected view, placing may make this
    // same session active again, and this step would then hand the focus back to the source pane.
    // If the pane went with its only tab, no session is active for now.
    if (m_state.activeBrowserSessionId() == sessionId) {
        const std::optional<Layout> now = m_state.layoutWithId(sourceLayoutId);
        const std::optional<BrowserTabsState> left =
            now ? tabsOfPanel(now->root.findPanel(sourcePanelId)) : std::nullopt;
        m_state.setActiveBrowserSessionId(left ? std::optional(left->activeTabId) : std::nullopt);
    }
    // The session's own service decides where it lands, so it joins a pane in the target view with
    // a tab of that service before a new pane is made.
    placeBrowserSession(session, session.projectId, targetLayoutId);
    if (!session.projectId) {
        // A tab without service is stored with the view's workspace; a service's tab stays with it.
        const std::optional<Layout> moved = m_state.layoutWithId(targetLayoutId);
        // `source` is the copy taken before the removal, so it still names the old workspace.
        // Between two views of one workspace the stored session is already in the right place and
        // nothing is deleted.
        if (moved && moved->workspaceId != source->workspaceId) {
            m_state.configManager().deleteMovedBrowserSession(session, source->workspaceId);
        }
    }
}

// ---- sessions at load and link matching -------------------------------------------------------

void BrowserPaneStore::restoreBrowserSessions()
{
    // A saved session counts as in use when the tree of at least one view names it. If the views
    // name A and B, and A, B and C are saved, then A and B are registered and C becomes an orphan
    // candidate.
    QSet<QUuid> referenced;
    for (const Layout &layout : m_state.layouts()) {
        for (const QUuid &id : layout.root.browserSessionIds()) {
            referenced.insert(id);
        }
    }
    const QMap<QUuid, BrowserSession> saved = m_state.configManager().loadBrowserSessions();
    QMap<QUuid, BrowserSession> registered;
    QList<BrowserSession> orphans;
    for (const BrowserSession &session : saved) {
        if (referenced.contains(session.id)) {
            registered.insert(session.id, session);
        } else {
            orphans.append(session);
        }
    }
    SessionStorePort &sessions = *m_state.neighbours().sessions;
    sessions.restoreBrowserSessions(registered);

    QSet<QUuid> knownServices;
    for (const Service &service : m_state.allServices()) {
        knownServices.insert(service.id);
    }
    // Changes the store's live sessions, not the saved copies. The orphans keep the service id
    // they were saved with, which the deletion below passes on.
    for (auto it = sessions.browserSessions.begin(); it != sessions.browserSessions.end(); ++it) {
        if (it->projectId && !knownServices.contains(*it->projectId)) {
            it->projectId = std::nullopt; // its service was deleted: the tab goes on without one
        }
    }

    // A view that could not be read still shows its tabs once it reads again: its sessions are
    // not orphans, and nothing tells them apart from real ones now.
    if (!orphans.isEmpty() && m_state.configManager().readAllViews()) {
        for (const BrowserSession &session : orphans) {
            m_state.configManager().deleteBrowserSession(session.id, session.projectId);
        }
        log(u"Browser", QStringLiteral("Cleaned up %1 orphaned browser session(s)").arg(orphans.size()));
    } else if (!orphans.isEmpty()) {
        log(u"Browser",
            QStringLiteral("Kept %1 browser session(s) no view shows, as some views could not be read")
                .arg(orphans.size()));
    }

    m_state.interfaceFlagStore().setLinkOpenPreference(m_state.settings().linkOpenPreference);

    // Sessions whose server has answered, or whose check is already running, are left out, so no
    // check is started twice.
    for (const BrowserSession &session : sessions.browserSessions) {
        if (!sessions.serverReachedSessionIds.contains(session.id) && !sessions.isServerCheckRunning(session.id)) {
            sessions.startServerCheck(session.id, false);
        }
    }
}

// Path and query play no part: a page at /login matches a link to /docs on the same host and port.
// When several links match, the order of the services and then of their links decides.
std::optional<std::pair<Service, ProjectLink>> BrowserPaneStore::projectLinkForURL(const QUrl &url,
                                                                                   const QUuid &workspaceId) const
{
    const std::optional<QString> key = hostPortKey(url);
    if (!key) {
        return std::nullopt;
    }
    for (const Workspace &workspace : m_state.workspaces()) {
        if (workspace.id != workspaceId) {
            continue;
        }
        for (const Service &service : workspace.projects) {
            for (const ProjectLink &link : service.links) {
                // Strict parsing makes a malformed link address invalid, so it is skipped instead
                // of being repaired into something that might match by chance.
                const QUrl address(link.url, QUrl::StrictMode);
                if (address.isValid() && hostPortKey(address) == key) {
                    return std::pair(service, link);
                }
            }
        }
        // The workspace was found and has no such link; the remaining workspaces are not searched.
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace bramblet
