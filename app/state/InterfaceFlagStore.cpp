/*
 * Holds interface flags shared between windows and announces their changes. Where a method
 * signals, it stores the new value first, so a directly connected slot already reads the new
 * state.
 */
#include "state/InterfaceFlagStore.h"

#include "model/TransientState.h"

namespace bramblet {

InterfaceFlagStore::InterfaceFlagStore(QObject *parent)
    : QObject(parent)
{}

InterfaceFlagStore::~InterfaceFlagStore() = default;

void InterfaceFlagStore::setSidebarVisible(bool visible)
{
    if (m_sidebarVisible == visible) {
        return;
    }
    m_sidebarVisible = visible;
    Q_EMIT sidebarVisibleChanged();
}

bool InterfaceFlagStore::expandWorkspace(const QUuid &id)
{
    // The early return keeps an already open workspace from causing another expansionChanged, and
    // tells the caller that nothing changed.
    if (m_expandedWorkspaceIds.contains(id)) {
        return false;
    }
    m_expandedWorkspaceIds.insert(id);
    Q_EMIT expansionChanged();
    return true;
}

// Replaces the four sets outright, dropping whatever was expanded before, and signals once after
// the last of them so that listeners don't see a half-restored mix.
void InterfaceFlagStore::restoreExpansion(const TransientState &transient)
{
    m_expandedWorkspaceIds = transient.expandedWorkspaceIds;
    m_popoverExpandedWorkspaceIds = transient.popoverExpandedWorkspaceIds;
    m_popoverExpandedProjectIds = transient.popoverExpandedProjectIds;
    m_popoverLayoutsSectionExpanded = transient.popoverLayoutsSectionExpanded;
    Q_EMIT expansionChanged();
}

void InterfaceFlagStore::forgetWorkspace(const QUuid &workspaceId, const QSet<QUuid> &serviceIds)
{
    m_expandedWorkspaceIds.remove(workspaceId);
    m_popoverExpandedWorkspaceIds.remove(workspaceId);
    m_popoverLayoutsSectionExpanded.remove(workspaceId);
    // The store doesn't know which services belong to a workspace, so an id the caller leaves out
    // of serviceIds stays in the popovers' set.
    for (const QUuid &id : serviceIds) {
        m_popoverExpandedProjectIds.remove(id);
    }
    Q_EMIT expansionChanged();
}

void InterfaceFlagStore::forgetService(const QUuid &serviceId)
{
    m_popoverExpandedProjectIds.remove(serviceId);
}

void InterfaceFlagStore::setShowsMailingListThanks(bool shows)
{
    m_showsMailingListThanks = shows;
    Q_EMIT interfaceFlagsChanged();
}

void InterfaceFlagStore::setGuideTarget(std::optional<GuideTask> task)
{
    // Setting the same target again, or clearing an empty one, stays silent.
    if (m_guideTarget == task) {
        return;
    }
    m_guideTarget = task;
    Q_EMIT interfaceFlagsChanged();
}

void InterfaceFlagStore::setApiServerError(std::optional<QString> error)
{
    m_apiServerError = std::move(error);
    Q_EMIT interfaceFlagsChanged();
}

} // namespace bramblet
