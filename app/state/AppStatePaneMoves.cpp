// Rearranging a view through the pane actions: dropping a pane (or the selection it belongs to)
// beside another, exchanging two panes, dragging a divider, collapsing one side of a split and
// showing a collapsed group again; and the side-by-side or stacked arrangement of a device unit.

#include "state/AppState.h"

#include <algorithm>

namespace bramblet {

namespace {

// The panes a drag of this pane carries: the multi-selection of this view when the pane is part of
// it, each with its unit partner, without panes shown in floating windows.
QSet<QUuid> draggedPanelIds(const PanelPort &panels, const Layout &layout, const QUuid &panelId)
{
    QSet<QUuid> base;
    const QSet<QUuid> selected = panels.selectedPanelIds();
    if (panels.selectionLayoutId() == layout.id && selected.contains(panelId)) {
        for (const QUuid &id : selected) {
            if (layout.root.findPanel(id)) {
                base.insert(id);
            }
        }
    } else {
        base.insert(panelId);
    }
    QSet<QUuid> result;
    for (const QUuid &id : base) {
        const auto path = layout.root.pathTo(id);
        const LayoutNode::SplitNode *parent =
            path && path->size() >= 2 ? path->at(path->size() - 2).asSplit() : nullptr;
        if (parent != nullptr && parent->isUnit) {
            for (const LayoutNode::PanelNode &p : LayoutNode(*parent).allPanels()) {
                result.insert(p.id);
            }
        } else {
            result.insert(id);
        }
    }
    for (auto it = result.begin(); it != result.end();) {
        it = panels.isPanelDetached(*it) ? result.erase(it) : std::next(it);
    }
    return result;
}

void collectNodeIds(const LayoutNode &node, QSet<QUuid> &ids)
{
    ids.insert(node.id());
    if (const LayoutNode::SplitNode *s = node.asSplit()) {
        collectNodeIds(s->first.node(), ids);
        collectNodeIds(s->second.node(), ids);
    }
}

// A block cut out of a tree keeps its splits, and so may the rest of that tree: a split id the rest
// still uses is renewed in the block, so the joined tree never holds one id twice.
LayoutNode renewingSplitIds(const LayoutNode &node, const QSet<QUuid> &taken)
{
    const LayoutNode::SplitNode *s = node.asSplit();
    if (s == nullptr) {
        return node;
    }
    return LayoutNode::split(taken.contains(s->id) ? QUuid::createUuid() : s->id, s->axis, s->ratio,
                             renewingSplitIds(s->first.node(), taken), renewingSplitIds(s->second.node(), taken),
                             s->isCollapsed, s->isUnit, s->previousRatio);
}

bool anyGrouped(const LayoutNode &tree, const QSet<QUuid> &panelIds)
{
    return std::any_of(panelIds.cbegin(), panelIds.cend(),
                       [&](const QUuid &id) { return !tree.stackChain(id).isEmpty(); });
}

} // namespace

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
    const QSet<QUuid> carried = draggedPanelIds(*m_neighbours.panels, *layout, movedPanelId);
    if (carried.size() > 1) {
        if (carried.contains(targetPanelId)) {
            return;
        }
        // The carried panes keep their arrangement and arrive as one block.
        const std::optional<LayoutNode> block = layout->root.keepingPanels(carried);
        if (!block) {
            return;
        }
        std::optional<LayoutNode> rest = layout->root;
        for (const QUuid &id : carried) {
            rest = rest ? rest->removingPanel(id) : std::nullopt;
        }
        if (!rest) {
            return;
        }
        QSet<QUuid> taken;
        collectNodeIds(*rest, taken);
        const std::optional<LayoutNode> tree =
            rest->insertingNode(renewingSplitIds(block->normalizingMinimized(false), taken), targetPanelId, edge, 0.5);
        if (!tree) {
            return;
        }
        layout->root = tree->normalizingMinimized(false);
        persistLayout(*layout);
        m_neighbours.panels->clearPanelSelection();
        if (anyGrouped(layout->root, carried)) {
            completeGuideTask(GuideTask::stackPanes);
        }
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
