/*
 * Each setter stores the id before its signal goes out, so a slot that reads the getter sees the
 * new value.
 */
#include "shell/NavigationStore.h"

namespace bramblet {

NavigationStore::NavigationStore(QObject *parent)
    : QObject(parent)
{}

void NavigationStore::setActiveProjectId(std::optional<QUuid> id)
{
    m_activeProjectId = id;
    emit activeProjectIdChanged();
}

void NavigationStore::setActiveBrowserSessionId(std::optional<QUuid> id)
{
    m_activeBrowserSessionId = id;
    emit activeBrowserSessionIdChanged();
}

void NavigationStore::setActiveAgentSessionId(std::optional<QUuid> id)
{
    m_activeAgentSessionId = id;
    emit activeAgentSessionIdChanged();
}

bool NavigationStore::consumeFocusRequest(const QUuid &panelId)
{
    // With no request pending the empty optional differs from any id, even a null one, so the
    // answer is false.
    if (m_panelAwaitingFocus != panelId)
        return false;
    m_panelAwaitingFocus.reset();
    return true;
}

bool NavigationStore::consumeBrowserRequest(const QUuid &panelId)
{
    if (m_panelOpeningBrowser != panelId)
        return false;
    m_panelOpeningBrowser.reset();
    return true;
}

} // namespace bramblet
