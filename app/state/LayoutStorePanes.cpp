// The views' pane trees edited in place: taking one pane out (what takes the freed space, which
// member of its group shows again, the least share a browser pane keeps), exchanging two panes,
// dragging a divider, collapsing one side of a split and showing a collapsed group again, and the
// side-by-side or stacked arrangement of a device unit. Each edit is saved at once through
// persistLayout.

#include "state/AppState.h"
#include "state/LayoutStore.h"
#include "state/SettingsStore.h"
#include "state/StateNeighbours.h"

#include <algorithm>

namespace bramblet {

namespace {

// A browser pane keeps at least this share of any split it shares with other panes.
constexpr double kMinimumBrowserShare = 0.3;

} // namespace

void LayoutStore::removePanel(const QUuid &layoutId, const QUuid &panelId)
{
    if (m_state.fullscreenPanelId() == panelId) {
        m_state.setFullscreenPanelId(std::nullopt);
    }
    std::optional<Layout> layout = layoutWithId(layoutId);
    if (!layout || !layout->root.findPanel(panelId)) {
        return;
    }
    const LayoutNode before = layout->root;
    const std::optional<QList<QUuid>> group = before.stackMemberIds(panelId);
    std::optional<LayoutNode> removed = before.removingPanel(panelId);
    if (!removed) {
        // The view keeps existing with one empty pane.
        layout->root = LayoutNode::panel(QUuid::createUuid(), PanelContent::project(QUuid::createUuid()), false);
        persistLayout(*layout);
        return;
    }
    LayoutNode tree = *removed;
    if (group && group->contains(panelId)) {
        const qsizetype position = group->indexOf(panelId);
        QList<QUuid> rest;
        for (const QUuid &member : *group) {
            if (member != panelId && tree.pathTo(member)) {
                rest.append(member);
            }
        }
        if (!rest.isEmpty()) {
            const bool allHidden = std::all_of(rest.cbegin(), rest.cend(), [&](const QUuid &id) {
                const auto path = tree.pathTo(id);
                return path && path->last().isHidden();
            });
            if (allHidden) {
                // The nearest member before the removed one, else the nearest after it.
                std::optional<QUuid> shown;
                for (qsizetype i = position - 1; i >= 0 && !shown; --i) {
                    if (rest.contains(group->at(i))) {
                        shown = group->at(i);
                    }
                }
                for (qsizetype i = position + 1; i < group->size() && !shown; ++i) {
                    if (rest.contains(group->at(i))) {
                        shown = group->at(i);
                    }
                }
                const std::optional<QUuid> container = tree.parentSplitId(*shown);
                tree = tree.expandingAllAt(*shown);
                if (container) {
                    tree = tree.restoringPreviousRatios(*container);
                }
            }
            for (const QUuid &member : rest) {
                const auto path = tree.pathTo(member);
                if (!path || path->size() < 2) {
                    continue;
                }
                bool underCollapsed = false;
                for (qsizetype i = 0; i + 1 < path->size(); ++i) {
                    const auto *s = path->at(i).asSplit();
                    underCollapsed = underCollapsed || (s != nullptr && s->isCollapsed);
                }
                if (underCollapsed || !LayoutNode::stackIdAlongPath(path->size() - 1, *path)) {
                    continue;
                }
                if (const auto container = tree.parentSplitId(member)) {
                    tree = tree.restoringNode(*container);
                }
                break;
            }
        }
    }
    layout->root = tree.normalizingMinimized(false).ensuringBrowserShare(kMinimumBrowserShare);
    persistLayout(*layout);
}

void LayoutStore::swapPanels(const QUuid &layoutId, const QUuid &panelId, const QUuid &otherPanelId)
{
    std::optional<Layout> layout = layoutWithId(layoutId);
    if (!layout) {
        return;
    }
    layout->root = layout->root.swappingPanels(panelId, otherPanelId);
    persistLayout(*layout);
    m_state.neighbours().telemetry->track(QStringLiteral("panel_swapped"));
}

void LayoutStore::updateLayoutRatio(const QUuid &layoutId, const QUuid &splitId, double ratio)
{
    std::optional<Layout> layout = layoutWithId(layoutId);
    if (!layout) {
        return;
    }
    // Limits are the split view's business: the ratio is stored as handed over.
    layout->root = layout->root.settingRatio(splitId, ratio);
    persistLayout(*layout);
}

void LayoutStore::collapseGroup(const QUuid &layoutId, const QUuid &splitId, CollapseTarget side)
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

void LayoutStore::expandPanel(const QUuid &layoutId, const QUuid &panelId)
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

std::optional<SplitAxis> LayoutStore::deviceUnitAxis(const QUuid &layoutId, const QUuid &panelId) const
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

void LayoutStore::setDeviceUnitAxis(const QUuid &layoutId, const QUuid &panelId, SplitAxis axis)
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
