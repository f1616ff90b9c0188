// The unread marks of view tabs, workspace tabs and the Focus tab: the session store's unread and
// unseen-idle sets combined with the views that show the agents. Read on every render, so each
// question stops at the first hit.

#include "state/AppState.h"
#include "state/LayoutStore.h"

#include <algorithm>

namespace bramblet {

QSet<QUuid> AppState::attentionAgentSessionIds() const
{
    const SessionStorePort &sessions = *m_neighbours.sessions;
    QSet<QUuid> ids = sessions.unreadAgentSessionIds;
    // The stored setting, not the working copy: the badge follows what was saved.
    if (m_configManager->configuration().settings.agentIdleBadgesEnabled) {
        ids.unite(sessions.agentIdleUnseenSessionIds);
    }
    return ids;
}

QSet<QUuid> AppState::agentSessionIdsOfWorkspace(const QUuid &workspaceId) const
{
    QSet<QUuid> result;
    for (const Layout &layout : m_layoutStore->layouts()) {
        if (layout.workspaceId == workspaceId) {
            for (const QUuid &id : layout.root.agentSessionIds()) {
                result.insert(id);
            }
        }
    }
    QSet<QUuid> shownAnywhere;
    for (const Layout &layout : m_layoutStore->layouts()) {
        for (const QUuid &id : layout.root.agentSessionIds()) {
            shownAnywhere.insert(id);
        }
    }
    QSet<QUuid> services;
    for (const Workspace &workspace : storedWorkspaces()) {
        if (workspace.id == workspaceId) {
            for (const Service &service : workspace.projects) {
                services.insert(service.id);
            }
            break;
        }
    }
    // An agent shown nowhere counts for the workspace of the service it was started for.
    const auto &agents = m_neighbours.sessions->agentSessions;
    for (auto it = agents.cbegin(); it != agents.cend(); ++it) {
        if (!shownAnywhere.contains(it.key()) && it->projectId && services.contains(*it->projectId)) {
            result.insert(it.key());
        }
    }
    return result;
}

bool AppState::layoutHasUnread(const Layout &layout) const
{
    if (m_neighbours.sessions->unreadLayoutIds.contains(layout.id)) {
        return true;
    }
    const QSet<QUuid> attention = attentionAgentSessionIds();
    const QList<QUuid> agents = layout.root.agentSessionIds();
    return std::any_of(agents.cbegin(), agents.cend(), [&](const QUuid &id) { return attention.contains(id); });
}

bool AppState::workspaceHasUnread(const QUuid &workspaceId) const
{
    const QSet<QUuid> &unreadLayouts = m_neighbours.sessions->unreadLayoutIds;
    for (const Layout &layout : m_layoutStore->layouts()) {
        if (layout.workspaceId == workspaceId && unreadLayouts.contains(layout.id)) {
            return true;
        }
    }
    return agentSessionIdsOfWorkspace(workspaceId).intersects(attentionAgentSessionIds());
}

bool AppState::focusHasUnread() const
{
    const QList<Layout> focus = focusLayouts();
    const QSet<QUuid> &unreadLayouts = m_neighbours.sessions->unreadLayoutIds;
    for (const Layout &layout : focus) {
        if (unreadLayouts.contains(layout.id)) {
            return true;
        }
    }
    const QSet<QUuid> attention = attentionAgentSessionIds();
    if (attention.isEmpty()) {
        return false;
    }
    for (const Layout &layout : focus) {
        const QList<QUuid> agents = layout.root.agentSessionIds();
        if (std::any_of(agents.cbegin(), agents.cend(), [&](const QUuid &id) { return attention.contains(id); })) {
            return true;
        }
    }
    return false;
}

} // namespace bramblet
