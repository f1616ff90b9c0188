// The selected view and the content key of the selection; choosing what a workspace shows,
// selecting and revealing views, and the agent focus after a shortcut switch. Adding, saving,
// creating, reordering and moving views are the view store's (LayoutStoreViews.cpp).

#include "model/Json.h"
#include "state/AppState.h"
#include "state/LayoutStore.h"
#include "state/SelectionStore.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace bramblet {

namespace {

// Decides which view or service a workspace shows, switches between views, and moves the input
// focus to an agent after a switch by shortcut. The selected ids live in the selection store, the
// active panels and last focused agents in the layout store, and the last choice per workspace in
// the transient state; the one-line methods forward to those stores. A reveal first changes the
// workspace if it must, then goes through selectLayout, which notes the agent being left, changes
// the selection and may start timed focus attempts. Those attempts check the selection again on
// every try, so a later switch ends them.
QString sortedIdList(const QList<QUuid> &ids)
{
    QStringList texts;
    texts.reserve(ids.size());
    for (const QUuid &id : ids) {
        texts.append(json::uuidText(id));
    }
    // Sorted as text, so the same ids in another panel order give the same key; otherwise
    // rearranging panes would look like new content.
    std::sort(texts.begin(), texts.end());
    return texts.join(u',');
}

} // namespace

bool AppState::addLayout(const Layout &layout)
{
    return m_layoutStore->addLayout(layout);
}

void AppState::persistLayout(const Layout &layout)
{
    m_layoutStore->persistLayout(layout);
}

bool AppState::newViewInSelectedWorkspace()
{
    return m_layoutStore->newViewInSelectedWorkspace();
}

void AppState::createNewView(const QUuid &workspaceId)
{
    m_layoutStore->createNewView(workspaceId);
}

void AppState::reorderLayouts(const QList<int> &sourceOffsets, int destination, const QUuid &workspaceId)
{
    m_layoutStore->reorderLayouts(sourceOffsets, destination, workspaceId);
}

void AppState::moveLayoutToWorkspace(const QUuid &layoutId, const QUuid &targetWorkspaceId)
{
    m_layoutStore->moveLayoutToWorkspace(layoutId, targetWorkspaceId);
}

std::optional<Layout> AppState::selectedLayout() const
{
    return m_selectionStore->selectedLayout();
}

// The view takes precedence over the project. A view A holding only services p2 and p1 gives
// "layout:A|projects:p1,p2|browsers:|agents:", so the key changes when a pane's content comes or
// goes, but not when the view is renamed or recoloured.
QString AppState::selectionContentKey(std::optional<QUuid> layoutId, std::optional<QUuid> projectId) const
{
    if (layoutId) {
        if (const auto layout = layoutWithId(*layoutId)) {
            return QStringLiteral("layout:") + json::uuidText(*layoutId) + QStringLiteral("|projects:") +
                sortedIdList(layout->root.projectIds()) + QStringLiteral("|browsers:") +
                sortedIdList(layout->root.browserSessionIds()) + QStringLiteral("|agents:") +
                sortedIdList(layout->root.agentSessionIds());
        }
    }
    // Also reached when layoutId names a view that is no longer stored; with no project either,
    // the key is "project:none".
    return QStringLiteral("project:") + (projectId ? json::uuidText(*projectId) : QStringLiteral("none"));
}

QList<Layout> AppState::focusLayouts() const
{
    return m_selectionStore->focusLayouts();
}

// Only works out the answer and changes no selection. At most one of the two ids is set, and both
// are empty when the workspace has nothing to show. The order is remembered view, remembered
// service, first view.
AppState::WorkspaceSelection AppState::selectionForWorkspace(const QUuid &workspaceId) const
{
    const TransientState &transient = m_configManager->transientState();
    // A workspace without an entry yields a null id, which is why the tests below use isNull().
    const QUuid rememberedLayout = transient.lastLayoutPerWorkspace.value(workspaceId);
    // For Focus, membership in focusLayouts() decides, not the view's own workspaceId, and a
    // remembered service is not considered.
    if (workspaceId == focusWorkspaceId) {
        const QList<Layout> focus = focusLayouts();
        if (!rememberedLayout.isNull() &&
            std::any_of(focus.cbegin(), focus.cend(), [&](const Layout &l) { return l.id == rememberedLayout; })) {
            return {rememberedLayout, std::nullopt};
        }
        if (!focus.isEmpty()) {
            return {focus.first().id, std::nullopt};
        }
        return {};
    }
    // A remembered view that was deleted or moved to another workspace is passed over.
    if (!rememberedLayout.isNull()) {
        if (const auto layout = layoutWithId(rememberedLayout); layout && layout->workspaceId == workspaceId) {
            return {rememberedLayout, std::nullopt};
        }
    }
    if (const auto serviceId = transient.lastProjectPerWorkspace.value(workspaceId); !serviceId.isNull()) {
        // A service that is gone or now belongs to another workspace fails this test, since an
        // empty optional never equals an id.
        if (workspaceContainingService(serviceId) == workspaceId) {
            return {std::nullopt, serviceId};
        }
    }
    const QList<Layout> layouts = layoutsInWorkspace(workspaceId);
    if (!layouts.isEmpty()) {
        return {layouts.first().id, std::nullopt};
    }
    return {};
}

void AppState::restoreSelectionForWorkspace(const QUuid &workspaceId)
{
    // A pending selection wins over the one remembered for the workspace.
    const WorkspaceSelection selection = m_selectionStore->pendingWorkspaceSelection()
        ? *m_selectionStore->pendingWorkspaceSelection()
        : selectionForWorkspace(workspaceId);
    if (selection.layoutId) {
        if (m_selectionStore->selectedLayoutId() == selection.layoutId) {
            return;
        }
        m_selectionStore->setSelectedProjectId(std::nullopt);
        m_selectionStore->setSelectedLayoutId(selection.layoutId);
    } else if (selection.projectId) {
        m_selectionStore->setSelectedProjectId(selection.projectId);
    } else {
        if (m_selectionStore->selectedLayoutId()) {
            m_selectionStore->setSelectedLayoutId(std::nullopt);
        }
        m_selectionStore->setSelectedProjectId(std::nullopt);
    }
}

void AppState::selectLayout(const QUuid &layoutId, LayoutSwitchSource source)
{
    // Selecting the view already shown does nothing: no trace begins and no focus is tried, even
    // for a shortcut.
    if (m_selectionStore->selectedLayoutId() == layoutId) {
        return;
    }
    // Must run before the selection changes, because the agent is filed under the view being left.
    // Leaving view A while agent x is active stores A to x, and agentToFocus is offered x on the
    // next switch to A by shortcut.
    if (m_selectionStore->selectedLayoutId() && m_layoutStore->activeAgentSessionId()) {
        m_layoutStore->setLastFocusedAgent(*m_selectionStore->selectedLayoutId(),
                                           *m_layoutStore->activeAgentSessionId());
    }
    const bool awaitingFocus =
        source == LayoutSwitchSource::shortcut && settings().autoFocusAgentInputOnLayoutShortcutSwitch;
    // Begun before the selection is set, so the change itself falls inside the trace. The trace is
    // told here whether a focus result will follow.
    const QUuid traceId = beginLayoutSwitchTrace(layoutId, source, awaitingFocus);
    m_selectionStore->setSelectedLayoutId(layoutId);
    if (awaitingFocus) {
        // The completion can run from a later timer, so it holds a guarded pointer that turns null
        // if this object is destroyed.
        QPointer<AppState> self(this);
        focusAgentAfterLayoutSwitch(layoutId, [self, traceId, layoutId](bool focused) {
            finishLayoutSwitchAfterFocus(focused, self, traceId, layoutId);
        });
    }
}

void AppState::revealLayout(const Layout &layout)
{
    // The list stays empty unless Focus is selected. A view that Focus shows is therefore revealed
    // there, without moving the user to the view's own workspace.
    const QList<Layout> focus = isFocusWorkspaceSelected() ? focusLayouts() : QList<Layout>();
    const bool inFocus = std::any_of(focus.cbegin(), focus.cend(), [&](const Layout &l) { return l.id == layout.id; });
    if (!inFocus && m_selectionStore->selectedWorkspaceId() != layout.workspaceId) {
        // Remembered first, so the switch lands on this view rather than the one shown there last.
        m_configManager->saveLastSelection(layout.workspaceId, layout.id, std::nullopt);
        m_selectionStore->setSelectedWorkspaceId(layout.workspaceId);
    }
    // Passed as a shortcut switch so that the automatic agent focus applies to reveals too.
    selectLayout(layout.id, LayoutSwitchSource::shortcut);
}

// An agent qualifies if its session is known, has not exited and its panel is visible in this
// view. With agents a, b and c, where a has exited and the remembered c is hidden, the result is
// b.
std::optional<QUuid> AppState::agentToFocus(std::optional<QUuid> remembered, const Layout &layout) const
{
    const SessionStorePort &sessions = *m_neighbours.sessions;
    const auto qualifies = [&](const QUuid &id) {
        return sessions.agentSessions.contains(id) && !sessions.exitedAgentSessions.contains(id) &&
            layout.root.isAgentPanelVisible(id);
    };
    if (remembered && qualifies(*remembered)) {
        return remembered;
    }
    for (const QUuid &id : layout.root.agentSessionIds()) {
        if (qualifies(id)) {
            return id;
        }
    }
    return std::nullopt;
}

// The completion may be empty. It runs before this method returns when the setting is off, the
// view is not found or no agent qualifies; otherwise it runs later from the event loop, with true
// only once the terminal has taken the focus.
void AppState::focusAgentAfterLayoutSwitch(const QUuid &layoutId, std::function<void(bool)> completion)
{
    const auto finish = [completion](bool focused) {
        if (completion) {
            completion(focused);
        }
    };
    const auto layout = layoutWithId(layoutId);
    if (!settings().autoFocusAgentInputOnLayoutShortcutSwitch || !layout) {
        finish(false);
        return;
    }
    // Compared with cend() from a second call below, so this relies on the store returning a
    // reference to one and the same hash, not a copy.
    const auto remembered = m_layoutStore->lastFocusedAgentPerLayout().constFind(layoutId);
    const std::optional<QUuid> target = agentToFocus(
        remembered != m_layoutStore->lastFocusedAgentPerLayout().cend() ? std::optional(*remembered) : std::nullopt,
        *layout);
    if (!target) {
        finish(false);
        return;
    }
    // The terminal may not be attached yet right after the switch: six tries, 50 ms apart.
    constexpr int kAttempts = 6;
    constexpr int kDelayMs = 50;
    // The function has to schedule itself again, so it is shared. It holds only a weak pointer to
    // itself, as a strong one would form a cycle and never be freed; the strong copy in each
    // queued timer keeps it alive until the last try.
    auto attempt = std::make_shared<std::function<void(int)>>();
    QPointer<AppState> self(this);
    const QUuid agent = *target;
    *attempt = [self, layoutId, agent, finish, weak = std::weak_ptr(attempt)](int i) {
        // If another view was selected in the meantime, the focus must not be pulled back to this
        // one's agent.
        if (!self || self->m_selectionStore->selectedLayoutId() != layoutId) {
            finish(false);
            return;
        }
        if (self->m_neighbours.terminals->focusTerminal(agent)) {
            // Goes through AppState rather than straight to the store, so the agent's idle
            // notification is removed as well. The active project and browser are then cleared,
            // leaving the agent as the active panel.
            self->setActiveAgentSessionId(agent);
            self->m_layoutStore->setActiveProjectId(std::nullopt);
            self->m_layoutStore->setActiveBrowserSessionId(std::nullopt);
            finish(true);
            return;
        }
        // Tries count from 0, so i = 5 is the last. With five waits of 50 ms, it comes about 250
        // ms after the first.
        if (i >= kAttempts - 1) {
            finish(false);
            return;
        }
        if (const auto next = weak.lock()) {
            QTimer::singleShot(kDelayMs, self.data(), [next, i] { (*next)(i + 1); });
        }
    };
    // The first try waits for the event loop too, like every later one.
    QTimer::singleShot(0, this, [attempt] { (*attempt)(0); });
}

const QHash<QUuid, QUuid> &AppState::lastFocusedAgentPerLayout() const
{
    return m_layoutStore->lastFocusedAgentPerLayout();
}

std::optional<QUuid> AppState::panelAwaitingFocus() const
{
    return m_layoutStore->panelAwaitingFocus();
}

void AppState::setPanelAwaitingFocus(std::optional<QUuid> id)
{
    m_layoutStore->setPanelAwaitingFocus(id);
}

std::optional<QUuid> AppState::activeProjectId() const
{
    return m_layoutStore->activeProjectId();
}

void AppState::setActiveProjectId(std::optional<QUuid> id)
{
    m_layoutStore->setActiveProjectId(id);
}

std::optional<QUuid> AppState::activeBrowserSessionId() const
{
    return m_layoutStore->activeBrowserSessionId();
}

void AppState::setActiveBrowserSessionId(std::optional<QUuid> id)
{
    m_layoutStore->setActiveBrowserSessionId(id);
}

const QList<QUuid> &AppState::layoutActivationOrder() const
{
    return m_layoutStore->layoutActivationOrder();
}

} // namespace bramblet
