/*
 * Brings the restored layouts and the restored sessions into agreement during the load, working on
 * the stores reached through AppState. The steps in run() build on each other: panes without a
 * session get one first, then panes that still lack one are removed, and only then is it decided
 * from the remaining panes which sessions are dropped, deferred or marked. Creating the selected
 * layout's browser pages comes last because it lifts the asleep marks set just before.
 */
#include "state/LayoutReconciliation.h"

#include "model/Json.h"
#include "model/Log.h"
#include "state/AppState.h"
#include "state/DeferredAgentResume.h"
#include "state/LayoutStore.h"
#include "state/SelectionStore.h"

namespace bramblet {

namespace {

// Empty when no pane is left. The browser pass runs only on what the agent pass leaves, so a tree
// emptied by the first pass isn't dereferenced.
std::optional<LayoutNode> cleanedTree(const LayoutNode &root, const QSet<QUuid> &agents, const QSet<QUuid> &browsers)
{
    std::optional<LayoutNode> cleaned = root.removingAgentPanelsNotIn(agents);
    if (cleaned) {
        cleaned = cleaned->removingBrowserTabsNotIn(browsers);
    }
    return cleaned;
}

QSet<QUuid> setOf(const QList<QUuid> &ids)
{
    return QSet<QUuid>(ids.begin(), ids.end());
}

} // namespace

LayoutReconciliation::LayoutReconciliation(AppState &state, qsizetype restoredAgentCount,
                                           qsizetype restoredBrowserCount)
    : m_state(state)
    , m_restoredAgentCount(restoredAgentCount)
    , m_restoredBrowserCount(restoredBrowserCount)
{}

// Creating sessions must precede the cleanup, or panes that could have been given a session would
// be removed. Dropping orphans must follow it, since a session counts as referenced only through
// panes that survived.
void LayoutReconciliation::run()
{
    createSessionsFromLayouts();
    cleanPaneTrees();
    dropOrphanedRunningSessions();
    reportDeferredAgents();
    markExitedAndStopped();
    createSelectedLayoutBrowsers();
}

// An agent pane whose id has no session gets a new one under that same id, so the pane tree needs
// no change and the pane passes the later cleanup.
void LayoutReconciliation::createSessionsFromLayouts()
{
    QHash<QUuid, Service> servicesById;
    for (const Workspace &workspace : m_state.storedWorkspaces()) {
        for (const Service &service : workspace.projects) {
            if (!servicesById.contains(service.id)) { // a damaged profile's duplicate keeps the first
                servicesById.insert(service.id, service);
            }
        }
    }
    SessionStorePort &sessions = *m_state.m_neighbours.sessions;
    for (const Layout &layout : m_state.m_layoutStore->layouts()) {
        for (const PanelContent &content : layout.root.allContents()) {
            const PanelContent::Agent *agent = content.asAgent();
            if (!agent || sessions.agentSessions.contains(agent->id)) {
                continue;
            }
            // Both a pane without a service and a pane whose service no longer exists end at
            // cend(), and from there on they're treated alike.
            const auto service = agent->projectId ? servicesById.constFind(*agent->projectId) : servicesById.cend();
            std::optional<QString> folder;
            if (service != servicesById.cend()) {
                folder = m_state.effectiveWorkingDirectory(*service);
            } else {
                // The layout's own folder is the fallback. If that is missing too, no session is
                // made, and the cleanup that follows removes the pane unless it is skipped.
                folder = layout.workingDirectory;
            }
            if (!folder) {
                continue;
            }
            AgentSession session;
            session.id = agent->id;
            session.projectId = agent->projectId;
            session.agentType = agent->agentType;
            session.workingDirectory = *folder;
            session.createdAt = QDateTime::currentDateTimeUtc();
            sessions.insertAgentSession(session);
            m_state.m_configManager->saveAgentSession(session);
            const QString label = service != servicesById.cend() ? service->name : QStringLiteral("standalone");
            log(u"AppState",
                QStringLiteral("Created agent session %1 from layout data (project: %2, type: %3)")
                    .arg(json::uuidText(session.id), label, agentDisplayName(session.agentType.id())));
        }
    }
}

// Removes panes whose session doesn't exist, then the layouts this leaves without panes. It works
// in two passes: the loop trims the layouts that keep something and clears a selection about to
// vanish, and removeEmptiedLayouts then takes out the rest.
void LayoutReconciliation::cleanPaneTrees()
{
    SessionStorePort &sessions = *m_state.m_neighbours.sessions;
    bool anyAgentPanel = false;
    bool anyBrowserTab = false;
    for (const Layout &layout : m_state.m_layoutStore->layouts()) {
        anyAgentPanel = anyAgentPanel || !layout.root.agentSessionIds().isEmpty();
        anyBrowserTab = anyBrowserTab || !layout.root.browserSessionIds().isEmpty();
    }
    // Counted before sessions were made from the views: those alone must not let a failed restore
    // clear every other pane.
    if (!((m_restoredAgentCount > 0 || !anyAgentPanel) && (m_restoredBrowserCount > 0 || !anyBrowserTab))) {
        log(u"AppState",
            QStringLiteral("WARNING: Skipping layout panel cleanup — session restore appears to have "
                           "failed (0 sessions restored but layouts reference agent/browser panels). "
                           "Layout panel trees preserved."));
        return;
    }
    const QList<QUuid> agentKeys = sessions.agentSessions.keys();
    const QList<QUuid> browserKeys = sessions.browserSessions.keys();
    const QSet<QUuid> validAgents = setOf(agentKeys);
    const QSet<QUuid> validBrowsers = setOf(browserKeys);
    for (qsizetype i = 0; i < m_state.m_layoutStore->layouts().size(); ++i) {
        // A copy, because the store's list is edited in the loop while the old root is still being
        // compared.
        const Layout layout = m_state.m_layoutStore->layouts()[i];
        const std::optional<LayoutNode> cleaned = cleanedTree(layout.root, validAgents, validBrowsers);
        if (cleaned && !(*cleaned == layout.root)) {
            m_state.m_layoutStore->editableLayouts()[i].root = *cleaned;
            Q_EMIT m_state.m_layoutStore->layoutsChanged();
            // The index is derived from the pane trees, so it's rebuilt after each change to them.
            m_state.rebuildLayoutIndex();
        } else if (!cleaned && m_state.m_selectionStore->selectedLayoutId() == layout.id) {
            // The emptied layout is still in the store at this point; clearing the selection now
            // means that the selected id doesn't name a missing layout when the shortened list is
            // published.
            m_state.selectionStore().setSelectedLayoutId(std::nullopt);
        }
    }
    QList<Layout> layouts = m_state.m_layoutStore->layouts();
    const qsizetype cut = removeEmptiedLayouts(layouts, validAgents, validBrowsers);
    layouts.erase(layouts.begin() + cut, layouts.end());
    m_state.m_layoutStore->editableLayouts() = layouts;
    Q_EMIT m_state.m_layoutStore->layoutsChanged();
    m_state.rebuildLayoutIndex();
}

// Moves the layouts to be removed to the end and returns how many are kept, which is also the
// index where the caller's erase starts. The kept ones stay in order: for A, an emptied B and C
// the list becomes A, C, B and the result is 2.
qsizetype LayoutReconciliation::removeEmptiedLayouts(QList<Layout> &layouts, const QSet<QUuid> &validAgentIds,
                                                     const QSet<QUuid> &validBrowserIds)
{
    // The loop in cleanPaneTrees leaves an emptied layout's old tree in the store, so emptiness
    // has to be worked out again here, with the same function and sets.
    auto removed = [&](const Layout &layout) { return !cleanedTree(layout.root, validAgentIds, validBrowserIds); };
    return std::stable_partition(layouts.begin(), layouts.end(), [&](const Layout &l) { return !removed(l); }) -
        layouts.begin();
}

// Collected anew on each call, so the answer reflects the layouts as the preceding steps left
// them.
QSet<QUuid> LayoutReconciliation::referencedAgentIds() const
{
    QSet<QUuid> ids;
    for (const Layout &layout : m_state.m_layoutStore->layouts()) {
        for (const QUuid &id : layout.root.agentSessionIds()) {
            ids.insert(id);
        }
    }
    return ids;
}

// Only sessions with wasRunning set that no pane refers to are dropped. An unreferenced session
// that wasn't running is kept.
void LayoutReconciliation::dropOrphanedRunningSessions()
{
    SessionStorePort &sessions = *m_state.m_neighbours.sessions;
    const QSet<QUuid> referenced = referencedAgentIds();
    // A separate list of keys, because sessions are removed during the loop.
    const QList<QUuid> keys = sessions.agentSessions.keys();
    for (const QUuid &id : keys) {
        if (!sessions.agentSessions.value(id).wasRunning || referenced.contains(id)) {
            continue;
        }
        sessions.removeAgentSession(id);
        // The transient state keeps its own entries under the session's id; without this the zoom
        // level, last-worked time and unread mark would outlast the session.
        m_state.modifyTransientState([&](TransientState &state) {
            state.agentSessions.remove(id);
            state.panelZoomLevels.remove(id);
            state.agentLastWorkedAt.remove(id);
            state.unreadAgentSessionIds.remove(id);
        });
    }
}

// Hands over the sessions that were running and still have a pane, then logs how many there are
// and how many of them the selected layout shows. The visible count serves the log and the
// breadcrumb only; it doesn't affect what is deferred.
void LayoutReconciliation::reportDeferredAgents()
{
    const SessionStorePort &sessions = *m_state.m_neighbours.sessions;
    const QSet<QUuid> referenced = referencedAgentIds();
    QSet<QUuid> resumable;
    for (auto it = sessions.agentSessions.cbegin(); it != sessions.agentSessions.cend(); ++it) {
        if (it->wasRunning && referenced.contains(it.key())) {
            resumable.insert(it.key());
        }
    }
    // They start when a pane shows them, once the load is done.
    DeferredAgentResume::of(m_state).defer(resumable);
    int visible = 0;
    QString name = QStringLiteral("none");
    if (const auto layout = m_state.m_selectionStore->selectedLayoutId()
            ? m_state.layoutWithId(*m_state.m_selectionStore->selectedLayoutId())
            : std::nullopt) {
        name = layout->name;
        for (const QUuid &id : layout->root.agentSessionIds()) {
            const auto session = sessions.agentSessions.constFind(id);
            // A running session in a pane that isn't currently visible, for example behind another
            // tab, isn't counted.
            if (session != sessions.agentSessions.cend() && session->wasRunning &&
                layout->root.isAgentPanelVisible(id)) {
                ++visible;
            }
        }
    }
    if (resumable.isEmpty() && visible == 0) {
        return;
    }
    log(u"AppState",
        QStringLiteral("Deferred agent resume on startup: resumable=%1 visibleSelectedLayout=%2 "
                       "selectedLayout=%3")
            .arg(resumable.size())
            .arg(visible)
            .arg(name));
    m_state.m_neighbours.telemetry->breadcrumb(
        CrashBreadcrumbCategory::agent, QStringLiteral("info"), QStringLiteral("Deferred agent resume on startup"),
        {{QStringLiteral("resumable_agent_count"), QString::number(resumable.size())},
         {QStringLiteral("visible_selected_layout_agent_count"), QString::number(visible)}});
}

// The counterpart of reportDeferredAgents: referenced agents that weren't running are marked
// exited, so a referenced agent goes to one step or the other. Referenced browser sessions without
// a web view are marked asleep, including those of the selected layout, which the next step wakes.
void LayoutReconciliation::markExitedAndStopped()
{
    SessionStorePort &sessions = *m_state.m_neighbours.sessions;
    const QSet<QUuid> referencedAgents = referencedAgentIds();
    for (auto it = sessions.agentSessions.cbegin(); it != sessions.agentSessions.cend(); ++it) {
        if (!it->wasRunning && referencedAgents.contains(it.key())) {
            sessions.markAgentExited(it.key());
        }
    }
    QSet<QUuid> referencedBrowsers;
    for (const Layout &layout : m_state.m_layoutStore->layouts()) {
        for (const QUuid &id : layout.root.browserSessionIds()) {
            referencedBrowsers.insert(id);
        }
    }
    for (auto it = sessions.browserSessions.cbegin(); it != sessions.browserSessions.cend(); ++it) {
        if (referencedBrowsers.contains(it.key()) && !m_state.m_neighbours.browsers->hasWebView(it.key())) {
            sessions.markBrowserAsleep(it.key());
        }
    }
}

// Only the selected layout gets its pages at load; browser tabs in other layouts keep the asleep
// mark. Without a selection, or when its id matches no layout, nothing is created.
void LayoutReconciliation::createSelectedLayoutBrowsers()
{
    const auto layout = m_state.m_selectionStore->selectedLayoutId()
        ? m_state.layoutWithId(*m_state.m_selectionStore->selectedLayoutId())
        : std::nullopt;
    if (!layout) {
        return;
    }
    BrowserPort &browsers = *m_state.m_neighbours.browsers;
    SessionStorePort &sessions = *m_state.m_neighbours.sessions;
    for (const QUuid &id : layout->root.browserSessionIds()) {
        // A tab whose session isn't in the store gets no page; such tabs can remain when the
        // cleanup was skipped.
        if (!browsers.canSleepSession(id) && sessions.browserSessions.contains(id)) {
            browsers.createBrowser(id);
            // The mark of the step before meant "no page"; a tab whose page is now made and loading
            // is not stopped, or its pane would cover the page with the Start card.
            if (browsers.hasWebView(id)) {
                sessions.markBrowserAwake(id);
            }
        }
    }
}

} // namespace bramblet
