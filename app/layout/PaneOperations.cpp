#include "layout/PaneOperations.h"

#include "layout/PaneInterfaceState.h"
#include "state/AppState.h"

namespace bramblet {

AppStatePaneOperations::AppStatePaneOperations(AppState &state, PaneInterfaceState &ui)
    : m_state(state)
    , m_ui(ui)
{}

void AppStatePaneOperations::updateLayoutRatio(const QUuid &layoutId, const QUuid &splitId, double ratio)
{
    std::optional<Layout> layout = m_state.layoutWithId(layoutId);
    if (!layout)
        return;
    layout->root = layout->root.settingRatio(splitId, ratio);
    m_state.persistLayout(*layout);
}

void AppStatePaneOperations::collapseGroup(const QUuid &layoutId, const QUuid &splitId, CollapseTarget target)
{
    std::optional<Layout> layout = m_state.layoutWithId(layoutId);
    if (!layout)
        return;
    const auto path = layout->root.pathTo(splitId);
    if (!path || path->last().asSplit() == nullptr)
        return;
    const auto *split = path->last().asSplit();
    const LayoutNode &child = target == CollapseTarget::first ? split->first.node() : split->second.node();
    const auto *childSplit = child.asSplit();
    // Only side-by-side groups and units fold into a row; a stack member is minimized instead.
    if (childSplit == nullptr || !(childSplit->axis == SplitAxis::horizontal || childSplit->isUnit))
        return;
    const std::optional<LayoutNode> tree = layout->root.minimizingNode(child.id());
    if (!tree)
        return;
    layout->root = tree->normalizingMinimized(true);
    m_state.persistLayout(*layout);
}

void AppStatePaneOperations::removePanel(const QUuid &layoutId, const QUuid &panelId)
{
    std::optional<Layout> layout = m_state.layoutWithId(layoutId);
    if (!layout || !layout->root.findPanel(panelId))
        return;
    // The last pane leaves an empty pane behind: a view always has one.
    layout->root =
        layout->root.removingPanel(panelId).value_or(LayoutNode::panel(QUuid::createUuid(), PanelContent::emptyPane()));
    m_state.persistLayout(*layout);
}

void AppStatePaneOperations::movePanel(const QUuid &layoutId, const QUuid &movedId, const QUuid &targetId,
                                       DropZone zone)
{
    if (movedId == targetId)
        return;
    std::optional<Layout> layout = m_state.layoutWithId(layoutId);
    if (!layout)
        return;
    const std::optional<LayoutNode::PanelNode> moved = layout->root.findPanel(movedId);
    if (!moved || !layout->root.findPanel(targetId))
        return;
    // A pane of a selection moves with the rest of it; the drag itself may have ended by now.
    const QSet<QUuid> group = m_ui.selectionLayoutId() == layoutId ? m_ui.selectedPanelIds() : QSet<QUuid>{};
    std::optional<LayoutNode> tree;
    if (group.size() > 1 && group.contains(movedId)) {
        if (group.contains(targetId) || zone == DropZone::center)
            return;
        const std::optional<LayoutNode> block = layout->root.keepingPanels(group);
        std::optional<LayoutNode> rest = layout->root;
        for (const QUuid &id : group)
            rest = rest ? rest->removingPanel(id) : std::nullopt;
        if (!block || !rest)
            return;
        tree = rest->insertingNode(*block, targetId, zone, 0.5);
        m_ui.clearPanelSelection();
    } else {
        const std::optional<LayoutNode> rest = layout->root.removingPanel(movedId);
        if (!rest)
            return;
        tree = rest->insertingPanel(targetId, *moved, zone, 0.5);
    }
    if (!tree)
        return;
    layout->root = tree->normalizingMinimized(true);
    m_state.persistLayout(*layout);
}

void AppStatePaneOperations::swapPanels(const QUuid &layoutId, const QUuid &a, const QUuid &b)
{
    std::optional<Layout> layout = m_state.layoutWithId(layoutId);
    if (!layout || a == b || !layout->root.findPanel(a) || !layout->root.findPanel(b))
        return;
    layout->root = layout->root.swappingPanels(a, b);
    m_state.persistLayout(*layout);
}

bool AppStatePaneOperations::isPanelMinimizable(const QUuid &layoutId, const QUuid &panelId) const
{
    const std::optional<Layout> layout = m_state.layoutWithId(layoutId);
    if (!layout)
        return false;
    const auto panel = layout->root.findPanel(panelId);
    if (!panel)
        return false;
    return panel->isMinimized || layout->root.canMinimize(panelId);
}

void AppStatePaneOperations::toggleMinimizePanel(const QUuid &layoutId, const QUuid &panelId)
{
    std::optional<Layout> layout = m_state.layoutWithId(layoutId);
    if (!layout)
        return;
    const auto panel = layout->root.findPanel(panelId);
    if (!panel)
        return;
    if (panel->isMinimized) {
        const LayoutNode tree = layout->root.expandingIfHidden(panelId);
        const auto stackId = tree.parentSplitId(panelId);
        layout->root = stackId ? tree.restoringPreviousRatios(*stackId) : tree;
    } else {
        const std::optional<LayoutNode> tree = layout->root.minimizingNode(panelId);
        if (!tree)
            return;
        layout->root = tree->normalizingMinimized(true);
    }
    m_state.persistLayout(*layout);
}

void AppStatePaneOperations::toggleCollapsePanel(const QUuid &layoutId, const QUuid &panelId)
{
    std::optional<Layout> layout = m_state.layoutWithId(layoutId);
    if (!layout || !layout->root.findPanel(panelId))
        return;
    if (const auto collapsed = layout->root.collapsedSplitContaining(panelId)) {
        const LayoutNode tree = layout->root.expandingAllAt(*collapsed);
        const auto stackId = tree.parentSplitId(*collapsed);
        layout->root = stackId ? tree.restoringPreviousRatios(*stackId) : tree;
        m_state.persistLayout(*layout);
        return;
    }
    const auto splitId = layout->root.collapsibleAncestorSplitId(panelId);
    if (!splitId)
        return;
    const std::optional<LayoutNode> tree = layout->root.minimizingNode(*splitId);
    if (!tree)
        return;
    layout->root = tree->normalizingMinimized(true);
    m_state.persistLayout(*layout);
}

QList<Layout> AppStatePaneOperations::layoutsContainingService(const QUuid &serviceId) const
{
    QList<Layout> found;
    for (const Layout &layout : m_state.layouts()) {
        if (layout.root.projectIds().contains(serviceId))
            found.append(layout);
    }
    return found;
}

QSet<QUuid> AppStatePaneOperations::draggedPaneGroup(const QUuid &layoutId) const
{
    const auto dragged = m_ui.draggedPanelId();
    if (!dragged || m_ui.selectionLayoutId() != layoutId)
        return {};
    const QSet<QUuid> &selected = m_ui.selectedPanelIds();
    if (selected.size() < 2 || !selected.contains(*dragged))
        return {};
    return selected;
}

} // namespace bramblet
