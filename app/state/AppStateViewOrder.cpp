// The sort of views by their order, and the state's entries for the tab bars' questions, which the
// view store answers (LayoutStoreViews.cpp).

#include "state/AppState.h"
#include "state/LayoutStore.h"

#include <algorithm>

namespace bramblet {

// Sorts views by their stored order and passes the tab bars' questions on to the view store.
// Changes of run states enter here too and lead to a fresh activation order, which is computed on
// a later turn of the event loop.
void sortLayouts(QList<Layout> &layouts)
{
    // The sort is stable, so views with equal orders keep their relative places and tabs do not
    // swap between two sorts.
    std::stable_sort(layouts.begin(), layouts.end(),
                     [](const Layout &a, const Layout &b) { return a.order < b.order; });
}

// The first call only posts its work, so the view store has already noted the change when the
// order is updated.
void AppState::sessionRunStatesChanged()
{
    postLayoutActivationRefresh();
    m_layoutStore->noteRunStatesChanged();
}

bool AppState::isLayoutActive(const Layout &layout) const
{
    return m_layoutStore->isLayoutActive(layout);
}

// Reached through postLayoutActivationRefresh, which queues it after changes of workspaces, views,
// pending resumes and restarts.
void AppState::updateLayoutActivationOrder()
{
    m_layoutStore->updateLayoutActivationOrder();
}

QList<Layout> AppState::layoutsForTabBar(const QUuid &workspaceId) const
{
    return m_layoutStore->layoutsForTabBar(workspaceId);
}

QString AppState::colorOfLayout(const Layout &layout) const
{
    return m_layoutStore->colorOfLayout(layout);
}

void AppState::clearAutoPickedLayoutColors()
{
    m_layoutStore->clearAutoPickedLayoutColors();
}

QSet<QUuid> AppState::attentionAgentSessionIds() const
{
    return m_layoutStore->attentionAgentSessionIds();
}

QSet<QUuid> AppState::agentSessionIdsOfWorkspace(const QUuid &workspaceId) const
{
    return m_layoutStore->agentSessionIdsOfWorkspace(workspaceId);
}

bool AppState::layoutHasUnread(const Layout &layout) const
{
    return m_layoutStore->layoutHasUnread(layout);
}

bool AppState::workspaceHasUnread(const QUuid &workspaceId) const
{
    return m_layoutStore->workspaceHasUnread(workspaceId);
}

bool AppState::focusHasUnread() const
{
    return m_layoutStore->focusHasUnread();
}

} // namespace bramblet
