// Rearranging a view through the pane actions: dropping a pane (or the selection it belongs to)
// beside another, exchanging two panes, dragging a divider, collapsing one side of a split and
// showing a collapsed group again; and the side-by-side or stacked arrangement of a device unit.

#include "state/AppState.h"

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
    std::optional<Layout> layout = layoutWithId(layoutId);
    if (!layout) {
        return;
    }
    layout->root = layout->root.swappingPanels(panelId, otherPanelId);
    persistLayout(*layout);
    m_neighbours.telemetry->track(QStringLiteral("panel_swapped"));
}

void AppState::updateLayoutRatio(const QUuid &layoutId, const QUuid &splitId, double ratio)
{
    std::optional<Layout> layout = layoutWithId(layoutId);
    if (!layout) {
        return;
    }
    // Limits are the split view's business: the ratio is stored as handed over.
    layout->root = layout->root.settingRatio(splitId, ratio);
    persistLayout(*layout);
}

void AppState::collapseGroup(const QUuid &layoutId, const QUuid &splitId, CollapseTarget side)
{
    std::optional<Layout> layout = layoutWithId(layoutId);
    if (!layout) {
        return;
    }
    const auto path = layout->root.pathTo(splitId);
    const LayoutNode::SplitNode *split = path ? path->last().asSplit() : nullptr;
    if (split == nullptr) {
        return;
    }
    const LayoutNode &chosen = side == CollapseTarget::second ? split->second.node() : split->first.node();
    const LayoutNode::SplitNode *chosenSplit = chosen.asSplit();
    // A single pane, or a stack, is minimized by its own members, not as one side.
    if (chosenSplit == nullptr || (chosenSplit->axis == SplitAxis::vertical && !chosenSplit->isUnit)) {
        return;
    }
    const std::optional<LayoutNode> tree = layout->root.minimizingNode(chosenSplit->id);
    if (!tree) {
        return;
    }
    layout->root = tree->normalizingMinimized(false);
    persistLayout(*layout);
}

void AppState::expandPanel(const QUuid &layoutId, const QUuid &panelId)
{
    std::optional<Layout> layout = layoutWithId(layoutId);
    if (!layout) {
        return;
    }
    const std::optional<QUuid> collapsed = layout->root.collapsedSplitContaining(panelId);
    if (!collapsed) {
        return;
    }
    const std::optional<QUuid> parent = layout->root.parentSplitId(*collapsed);
    LayoutNode tree = layout->root.expandingAllAt(*collapsed);
    if (parent) {
        tree = tree.restoringPreviousRatios(*parent);
    }
    layout->root = tree.normalizingMinimized(false);
    persistLayout(*layout);
}

std::optional<SplitAxis> AppState::deviceUnitAxis(const QUuid &layoutId, const QUuid &panelId) const
{
    const std::optional<Layout> layout = layoutWithId(layoutId);
    if (!layout) {
        return std::nullopt;
    }
    const std::optional<QUuid> unit = layout->root.unitSplitId(panelId);
    if (!unit) {
        return std::nullopt;
    }
    const auto path = layout->root.pathTo(*unit);
    const LayoutNode::SplitNode *split = path ? path->last().asSplit() : nullptr;
    return split != nullptr ? std::optional(split->axis) : std::nullopt;
}

void AppState::setDeviceUnitAxis(const QUuid &layoutId, const QUuid &panelId, SplitAxis axis)
{
    std::optional<Layout> layout = layoutWithId(layoutId);
    if (!layout) {
        return;
    }
    const std::optional<QUuid> unit = layout->root.unitSplitId(panelId);
    if (!unit) {
        return;
    }
    layout->root = layout->root.settingUnitAxis(*unit, axis);
    persistLayout(*layout);
}

} // namespace bramblet
