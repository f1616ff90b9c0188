/*
 * Passes the panes' tree operations on to AppState with their arguments unchanged, and returns its
 * answers to the queries. The adapter keeps nothing but the reference, so the rules on when an
 * operation is allowed, or what an unknown id does, belong to AppState and not here.
 */
#include "layout/PaneOperations.h"

#include "state/AppState.h"
#include "state/PanelUIStore.h"

namespace bramblet {

// The state is borrowed, not owned: it has to outlive this object, because the calls go through
// the reference.
AppStatePaneOperations::AppStatePaneOperations(AppState &state)
    : m_state(state)
{}

void AppStatePaneOperations::updateLayoutRatio(const QUuid &layoutId, const QUuid &splitId, double ratio)
{
    m_state.updateLayoutRatio(layoutId, splitId, ratio);
}

void AppStatePaneOperations::collapseGroup(const QUuid &layoutId, const QUuid &splitId, CollapseTarget target)
{
    m_state.collapseGroup(layoutId, splitId, target);
}

void AppStatePaneOperations::removePanel(const QUuid &layoutId, const QUuid &panelId)
{
    m_state.removePanel(layoutId, panelId);
}

void AppStatePaneOperations::movePanel(const QUuid &layoutId, const QUuid &movedId, const QUuid &targetId,
                                       DropZone zone)
{
    // The moved pane comes before its target. Both are QUuid, so exchanging them would still
    // compile.
    m_state.movePanel(layoutId, movedId, targetId, zone);
}

void AppStatePaneOperations::swapPanels(const QUuid &layoutId, const QUuid &a, const QUuid &b)
{
    m_state.swapPanels(layoutId, a, b);
}

bool AppStatePaneOperations::isPanelMinimizable(const QUuid &layoutId, const QUuid &panelId) const
{
    return m_state.isPanelMinimizable(layoutId, panelId);
}

void AppStatePaneOperations::toggleMinimizePanel(const QUuid &layoutId, const QUuid &panelId)
{
    m_state.toggleMinimizePanel(layoutId, panelId);
}

void AppStatePaneOperations::toggleCollapsePanel(const QUuid &layoutId, const QUuid &panelId)
{
    m_state.toggleCollapsePanel(layoutId, panelId);
}

int AppStatePaneOperations::layoutsContainingService(const QUuid &serviceId) const
{
    return m_state.layoutsContainingService(serviceId);
}

QSet<QUuid> AppStatePaneOperations::draggedPaneGroup(const QUuid &layoutId) const
{
    // PaneView::dropZone() asks for this through the interface on each drag move as well as at the
    // drop.
    return m_state.draggedPanelGroup(layoutId);
}

} // namespace bramblet
