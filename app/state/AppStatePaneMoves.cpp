// Rearranging a view through the pane actions: dropping a pane (or the selection it belongs to)
// beside another. Exchanging two panes, dragging a divider, collapsing and expanding and a device
// unit's arrangement are the view store's (LayoutStorePanes.cpp); these forward to it.

#include "state/AppState.h"
#include "state/LayoutStore.h"

#include <algorithm>

namespace bramblet {

void AppState::movePanel(const QUuid &layoutId, const QUuid &movedPanelId, const QUuid &targetPanelId, DropZone edge)
{
    std::optional<Layout> layout = layoutWithId(layoutId);
    if (!layout || movedPanelId == targetPanelId) {
        return;
    }
    if (edge == DropZone::center) {
        swapPanels(layoutId, movedPanelId, targetPanelId);
        return;
    }
    const QSet<QUuid> carried = panelActionTargets(movedPanelId, *layout, true);
    if (!carried.contains(movedPanelId)) {
        return; // shown in a floating window
    }
    if (carried.size() > 1) {
        movePanelGroup(carried, *layout, targetPanelId, edge);
        return;
    }
    const std::optional<LayoutNode::PanelNode> moved = layout->root.findPanel(movedPanelId);
    if (!moved) {
        return;
    }
    const std::optional<LayoutNode> rest = layout->root.removingPanel(movedPanelId);
    if (!rest) {
        return;
    }
    const std::optional<LayoutNode> tree = rest->insertingPanel(targetPanelId, *moved, edge, 0.5);
    if (!tree) {
        return;
    }
    layout->root = tree->normalizingMinimized(false);
    persistLayout(*layout);
    if (!layout->root.stackChain(movedPanelId).isEmpty()) {
        completeGuideTask(GuideTask::stackPanes);
    }
}

void AppState::swapPanels(const QUuid &layoutId, const QUuid &panelId, const QUuid &otherPanelId)
{
    m_layoutStore->swapPanels(layoutId, panelId, otherPanelId);
}

void AppState::updateLayoutRatio(const QUuid &layoutId, const QUuid &splitId, double ratio)
{
    m_layoutStore->updateLayoutRatio(layoutId, splitId, ratio);
}

void AppState::collapseGroup(const QUuid &layoutId, const QUuid &splitId, CollapseTarget side)
{
    m_layoutStore->collapseGroup(layoutId, splitId, side);
}

void AppState::expandPanel(const QUuid &layoutId, const QUuid &panelId)
{
    m_layoutStore->expandPanel(layoutId, panelId);
}

std::optional<SplitAxis> AppState::deviceUnitAxis(const QUuid &layoutId, const QUuid &panelId) const
{
    return m_layoutStore->deviceUnitAxis(layoutId, panelId);
}

void AppState::setDeviceUnitAxis(const QUuid &layoutId, const QUuid &panelId, SplitAxis axis)
{
    m_layoutStore->setDeviceUnitAxis(layoutId, panelId, axis);
}

} // namespace bramblet
