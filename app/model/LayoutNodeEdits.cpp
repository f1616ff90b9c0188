// Edits of a pane tree: placing, changing, removing, swapping and resizing panes. Each edit is a
// pure function; a split on the way to a change is rebuilt around new boxes and every subtree the
// edit does not touch is shared with the input.

#include "model/LayoutNode.h"

#include <algorithm>

namespace bramblet {

namespace {

// Weight of a new browser or device pane in stackingOnFirstColumn, where other kinds count as 1.0.
constexpr double kWideWeight = 19.0 / 12.0;

// The split's own fields around two new boxes.
LayoutNode rebuilt(const LayoutNode::SplitNode &split, LayoutNode first, LayoutNode second)
{
    // The copy keeps the split's id, axis, ratio and flags, so an id held elsewhere still finds
    // this split after an edit below it.
    LayoutNode::SplitNode copy = split;
    copy.first = LayoutNodeBox(std::move(first));
    copy.second = LayoutNodeBox(std::move(second));
    return copy;
}

LayoutNode newSplit(SplitAxis axis, double ratio, LayoutNode first, LayoutNode second)
{
    return LayoutNode::split(QUuid::createUuid(), axis, ratio, std::move(first), std::move(second));
}

// The split a non-centre drop makes: the new node before the target for top and left.
LayoutNode splitForZone(DropZone zone, double ratio, LayoutNode newNode, LayoutNode target)
{
    const bool vertical = zone == DropZone::top || zone == DropZone::bottom;
    const bool newFirst = zone == DropZone::top || zone == DropZone::left;
    const SplitAxis axis = vertical ? SplitAxis::vertical : SplitAxis::horizontal;
    // The ratio goes on unchanged and belongs to whichever node is first: 0.3 gives the new node
    // 0.3 for left or top, but gives the target 0.3 for right or bottom.
    if (newFirst) {
        return newSplit(axis, ratio, std::move(newNode), std::move(target));
    }
    return newSplit(axis, ratio, std::move(target), std::move(newNode));
}

bool isPanelWithId(const LayoutNode &node, const QUuid &id)
{
    return node.isPanel() && node.id() == id;
}

// The insertion walk. `centre` makes the content replacement for a centre drop; it is only
// reached for panels.
std::optional<LayoutNode> insertWalk(const LayoutNode &node, const QUuid &target, DropZone zone, double ratio,
                                     const LayoutNode &newNode,
                                     const std::function<LayoutNode(const LayoutNode::PanelNode &)> &centre)
{
    if (const auto *panel = node.asPanel()) {
        if (panel->id != target) {
            return std::nullopt;
        }
        if (zone == DropZone::center) {
            return centre(*panel);
        }
        return splitForZone(zone, ratio, newNode, node);
    }
    const auto *split = node.asSplit();
    // Checked before descending, since the walk would otherwise reach the panel and split the unit
    // from inside. A centre drop passes on to the panel and replaces its content without changing
    // the unit's shape.
    if (split->isUnit && zone != DropZone::center &&
        (isPanelWithId(split->first.node(), target) || isPanelWithId(split->second.node(), target))) {
        // A unit moves and stays as one block: the new pane goes beside it.
        return splitForZone(zone, ratio, newNode, node);
    }
    // The first side is searched before the second and the search ends at the first hit, so
    // newNode is placed at most once even if an id occurs twice.
    if (auto first = insertWalk(split->first.node(), target, zone, ratio, newNode, centre)) {
        return rebuilt(*split, std::move(*first), split->second.node());
    }
    if (auto second = insertWalk(split->second.node(), target, zone, ratio, newNode, centre)) {
        return rebuilt(*split, split->first.node(), std::move(*second));
    }
    return std::nullopt;
}

// Result of a removal walk over one subtree: nullopt when the whole subtree is dropped.
struct Removal {
    std::optional<LayoutNode> node;
    // Set when the subtree differs from its input, including when it is dropped; removeOne also
    // reads it as the sign that the panel was found.
    bool changed = false;
};

// Decides one panel: nullopt drops it, a node keeps it (possibly changed).
using PanelRule = std::function<std::optional<LayoutNode>(const LayoutNode::PanelNode &)>;

// Applies the rule to every panel, bottom-up. When one side of a split is dropped, the other takes
// the split's place, so the split's id and ratio vanish with it; with both gone, the drop passes
// up to the parent.
Removal removeWalk(const LayoutNode &node, const PanelRule &rule, bool rebalance)
{
    if (const auto *panel = node.asPanel()) {
        auto kept = rule(*panel);
        // A kept panel is compared by value, so a rule may return a plain copy and still count as
        // unchanged.
        const bool changed = !kept || !(*kept == node);
        return {std::move(kept), changed};
    }
    const auto *split = node.asSplit();
    Removal first = removeWalk(split->first.node(), rule, rebalance);
    Removal second = removeWalk(split->second.node(), rule, rebalance);
    if (!first.node && !second.node) {
        return {std::nullopt, true};
    }
    if (!first.node) {
        return {std::move(second.node), true};
    }
    if (!second.node) {
        return {std::move(first.node), true};
    }
    if (!first.changed && !second.changed) {
        return {node, false};
    }
    LayoutNode result = rebuilt(*split, *first.node, *second.node);
    if (rebalance) {
        const int before = split->first->panelCount() + split->second->panelCount();
        const int a = first.node->panelCount();
        const int b = second.node->panelCount();
        // A panel altered in place leaves the ratio alone; a changed count moves it. With 2 and 2
        // panels before and 1 and 2 after, it becomes 1 / 3. Splits higher up see the lower count
        // and are adjusted in turn as the walk returns.
        if (a + b != before) {
            LayoutNode::SplitNode s = *result.asSplit();
            s.ratio = double(a) / double(a + b);
            result = s;
        }
    }
    return {std::move(result), true};
}

std::optional<LayoutNode> removeWhere(const LayoutNode &tree, const PanelRule &rule, bool rebalance = false)
{
    return removeWalk(tree, rule, rebalance).node;
}

// Removes the first panel with that id; once found, the rest of the tree is not searched.
Removal removeOne(const LayoutNode &node, const QUuid &panelId)
{
    if (const auto *panel = node.asPanel()) {
        if (panel->id == panelId) {
            return {std::nullopt, true};
        }
        return {node, false};
    }
    const auto *split = node.asSplit();
    Removal first = removeOne(split->first.node(), panelId);
    // `changed` with no node means this side was the panel itself, so its sibling replaces the
    // split; `changed` with a node means the panel was deeper down and this split is rebuilt
    // around the reduced side.
    if (first.changed) {
        if (!first.node) {
            return {split->second.node(), true};
        }
        return {rebuilt(*split, std::move(*first.node), split->second.node()), true};
    }
    Removal second = removeOne(split->second.node(), panelId);
    if (second.changed) {
        if (!second.node) {
            return {split->first.node(), true};
        }
        return {rebuilt(*split, split->first.node(), std::move(*second.node)), true};
    }
    // Not found below: the input comes back unchanged, so removing an unknown id has no effect on
    // the tree.
    return {node, false};
}

// Replaces the first node with that id; reports whether it was found.
std::optional<LayoutNode> replaceFirst(const LayoutNode &node, const QUuid &nodeId,
                                       const LayoutNode::NodeTransform &transform)
{
    // Splits match as well as panels, and a parent is tested before its sides. The transform's
    // result is not searched again, so it may contain the old node under the same id, as when a
    // column is wrapped in a new split.
    if (node.id() == nodeId) {
        return transform(node);
    }
    const auto *split = node.asSplit();
    if (split == nullptr) {
        return std::nullopt;
    }
    if (auto first = replaceFirst(split->first.node(), nodeId, transform)) {
        return rebuilt(*split, std::move(*first), split->second.node());
    }
    if (auto second = replaceFirst(split->second.node(), nodeId, transform)) {
        return rebuilt(*split, split->first.node(), std::move(*second));
    }
    return std::nullopt;
}

} // namespace

// ---- shared walks ---------------------------------------------------------------------------

namespace {

// nullopt when nothing below changed, so the caller keeps (shares) the node it has.
std::optional<LayoutNode> mapPanels(
    const LayoutNode &node,
    const std::function<std::optional<LayoutNode::PanelNode>(const LayoutNode::PanelNode &)> &change)
{
    if (const auto *panel = node.asPanel()) {
        if (auto changed = change(*panel)) {
            return LayoutNode(std::move(*changed));
        }
        return std::nullopt;
    }
    const auto *split = node.asSplit();
    // Both sides are walked, with no stop at the first hit, so `change` sees every panel once,
    // from first to second.
    auto first = mapPanels(split->first.node(), change);
    auto second = mapPanels(split->second.node(), change);
    if (!first && !second) {
        return std::nullopt;
    }
    return rebuilt(*split, first ? std::move(*first) : split->first.node(),
                   second ? std::move(*second) : split->second.node());
}

// Rewrites splits from the bottom up: `change` gets a split whose sides are already mapped, so
// what it computes from them, such as panel counts, is up to date. nullopt means nothing changed
// here or below.
std::optional<LayoutNode> mapSplits(
    const LayoutNode &node,
    const std::function<std::optional<LayoutNode::SplitNode>(const LayoutNode::SplitNode &)> &change)
{
    const auto *split = node.asSplit();
    if (split == nullptr) {
        return std::nullopt;
    }
    auto first = mapSplits(split->first.node(), change);
    auto second = mapSplits(split->second.node(), change);
    LayoutNode::SplitNode current = *split;
    if (first || second) {
        // asSplit() points into the temporary node, so the split is copied out within the same
        // expression.
        current = *rebuilt(*split, first ? std::move(*first) : split->first.node(),
                           second ? std::move(*second) : split->second.node())
                       .asSplit();
    }
    if (auto changed = change(current)) {
        return rebuilt(*changed, changed->first.node(), changed->second.node());
    }
    if (first || second) {
        return LayoutNode(std::move(current));
    }
    return std::nullopt;
}

} // namespace

LayoutNode LayoutNode::mappingPanels(const std::function<std::optional<PanelNode>(const PanelNode &)> &change) const
{
    return mapPanels(*this, change).value_or(*this);
}

LayoutNode LayoutNode::mappingSplits(const std::function<std::optional<SplitNode>(const SplitNode &)> &change) const
{
    return mapSplits(*this, change).value_or(*this);
}

// ---- placing panes --------------------------------------------------------------------------

std::optional<LayoutNode> LayoutNode::insertingPanel(const QUuid &targetPanelId, const PanelNode &newPanel,
                                                     DropZone zone, double ratio) const
{
    // A centre drop keeps the target's place and id and takes the new panel's content and
    // minimized flag; the new panel's own id is not used then. An unknown target gives nullopt.
    return insertWalk(*this, targetPanelId, zone, ratio, newPanel, [&](const PanelNode &target) {
        return LayoutNode(PanelNode{target.id, newPanel.content, newPanel.isMinimized});
    });
}

std::optional<LayoutNode> LayoutNode::insertingNode(const LayoutNode &node, const QUuid &targetPanelId, DropZone zone,
                                                    double ratio) const
{
    // A centre drop replaces panel content, and a whole node, which may be a split, has no single
    // content to give. The callback below is thus never called; it just fills the parameter.
    if (zone == DropZone::center) {
        return std::nullopt;
    }
    return insertWalk(*this, targetPanelId, zone, ratio, node,
                      [](const PanelNode &target) { return LayoutNode(target); });
}

LayoutNode LayoutNode::prependingColumn(const PanelNode &newPanel) const
{
    // The new column gets an equal part by count: with 3 columns it gets 1 / 4, and the old tree
    // keeps 3 / 4 as the second side with its inner proportions unchanged.
    const auto c = columns().size();
    return newSplit(SplitAxis::horizontal, 1.0 / double(c + 1), newPanel, *this);
}

LayoutNode LayoutNode::stackingOnFirstColumn(const PanelNode &newPanel) const
{
    const LayoutNode column = columns().first();
    const double w = column.weight();
    const auto kind = newPanel.content.kind();
    const double n = kind == PanelContent::Kind::browser || kind == PanelContent::Kind::device ? kWideWeight : 1.0;
    // The new pane's share is its weight over the total. A browser on a column of weight 1 gets
    // (19 / 12) / (31 / 12), about 0.61; an agent pane gets 0.5. A column of weight 0 would give a
    // ratio of 1 and leave itself no room, so 0.5 is used instead.
    const double ratio = w > 0 ? n / (w + n) : 0.5;
    return replacingNode(column.id(),
                         [&](const LayoutNode &col) { return newSplit(SplitAxis::vertical, ratio, newPanel, col); });
}

std::optional<LayoutNode> LayoutNode::splittingOffBrowserTab(const QUuid &sessionId, const QUuid &panelId,
                                                             DropZone zone) const
{
    // A tab dropped on the middle of its own panel stays where it is; replacing the panel's
    // content with that one tab would lose every other tab of the panel.
    if (zone == DropZone::center) {
        return std::nullopt;
    }
    const auto panel = findPanel(panelId);
    if (!panel) {
        return std::nullopt;
    }
    const auto *tabs = panel->content.asBrowser();
    // With fewer than two tabs, taking one out would remove the panel, and the insertion below
    // would have no target.
    if (tabs == nullptr || !tabs->tabs.contains(sessionId) || tabs->tabs.size() < 2) {
        return std::nullopt;
    }
    const auto t = removingBrowserTab(sessionId, panelId);
    if (!t) {
        return std::nullopt;
    }
    const PanelNode split{QUuid::createUuid(), BrowserTabsState{{sessionId}, sessionId}, false};
    // Insertion works on `t`, where the tab has already left the old panel; starting from this
    // tree would show it twice.
    return t->insertingPanel(panelId, split, zone, 0.5);
}

// ---- changing panes in place ----------------------------------------------------------------

LayoutNode LayoutNode::replacingPanelContent(const QUuid &panelId, const PanelContent &content) const
{
    return mappingPanels([&](const PanelNode &p) -> std::optional<PanelNode> {
        // Equal content counts as no change, so the tree stays shared. Id and minimized flag
        // survive a replacement.
        if (p.id != panelId || p.content == content) {
            return std::nullopt;
        }
        return PanelNode{p.id, content, p.isMinimized};
    });
}

LayoutNode LayoutNode::updatingBrowserTabs(const QUuid &panelId, const TabsTransform &transform) const
{
    return mappingPanels([&](const PanelNode &p) -> std::optional<PanelNode> {
        const auto *tabs = p.content.asBrowser();
        if (p.id != panelId || tabs == nullptr) {
            return std::nullopt;
        }
        return PanelNode{p.id, transform(*tabs), p.isMinimized};
    });
}

LayoutNode LayoutNode::backfillAgentPanels(const AgentSessionMap &sessions) const
{
    return mappingPanels([&](const PanelNode &p) -> std::optional<PanelNode> {
        const auto *agent = p.content.asAgent();
        if (agent == nullptr) {
            return std::nullopt;
        }
        // A session missing from the map leaves its panel unchanged; for a known one the map's
        // pair supplies project and agent type, in that order, over what the panel held.
        const auto it = sessions.constFind(agent->id);
        if (it == sessions.constEnd()) {
            return std::nullopt;
        }
        return PanelNode{p.id, PanelContent::Agent{agent->id, it->first, it->second}, p.isMinimized};
    });
}

LayoutNode LayoutNode::replacingAgentSession(const QUuid &oldSessionId, const QUuid &newSessionId,
                                             const std::optional<QUuid> &projectId, const AgentType &agentType) const
{
    return mappingPanels([&](const PanelNode &p) -> std::optional<PanelNode> {
        const auto *agent = p.content.asAgent();
        if (agent == nullptr || agent->id != oldSessionId) {
            return std::nullopt;
        }
        return PanelNode{p.id, PanelContent::Agent{newSessionId, projectId, agentType}, p.isMinimized};
    });
}

LayoutNode LayoutNode::clearingAgentProject(const QUuid &projectId) const
{
    return mappingPanels([&](const PanelNode &p) -> std::optional<PanelNode> {
        const auto *agent = p.content.asAgent();
        // An agent without a project is skipped too, since an empty optional never equals a plain
        // id.
        if (agent == nullptr || agent->projectId != projectId) {
            return std::nullopt;
        }
        return PanelNode{p.id, PanelContent::Agent{agent->id, std::nullopt, agent->agentType}, p.isMinimized};
    });
}

// ---- removing panes -------------------------------------------------------------------------

std::optional<LayoutNode> LayoutNode::removingPanel(const QUuid &panelId) const
{
    // nullopt comes back just when the tree consists of that one panel.
    return removeOne(*this, panelId).node;
}

std::optional<LayoutNode> LayoutNode::keepingPanels(const QSet<QUuid> &panelIds) const
{
    // The trailing `true` turns on rebalancing: splits that lose panels but keep both sides get a
    // ratio by panel count. The other removals leave remaining ratios as stored.
    return removeWhere(
        *this,
        [&](const PanelNode &p) -> std::optional<LayoutNode> {
            if (!panelIds.contains(p.id)) {
                return std::nullopt;
            }
            return LayoutNode(p);
        },
        true);
}

std::optional<LayoutNode> LayoutNode::removingServicePanelsNotIn(const QSet<QUuid> &serviceIds) const
{
    return removeWhere(*this, [&](const PanelNode &p) -> std::optional<LayoutNode> {
        const auto *project = p.content.asProject();
        if (project != nullptr && !serviceIds.contains(project->id)) {
            return std::nullopt;
        }
        return LayoutNode(p);
    });
}

std::optional<LayoutNode> LayoutNode::removingAgentPanelsNotIn(const QSet<QUuid> &sessionIds) const
{
    return removeWhere(*this, [&](const PanelNode &p) -> std::optional<LayoutNode> {
        const auto *agent = p.content.asAgent();
        if (agent != nullptr && !sessionIds.contains(agent->id)) {
            return std::nullopt;
        }
        return LayoutNode(p);
    });
}

std::optional<LayoutNode> LayoutNode::removingBrowserTabsNotIn(const QSet<QUuid> &sessionIds) const
{
    return removeWhere(*this, [&](const PanelNode &p) -> std::optional<LayoutNode> {
        const auto *tabs = p.content.asBrowser();
        if (tabs == nullptr) {
            return LayoutNode(p);
        }
        QList<QUuid> kept;
        for (const QUuid &tab : tabs->tabs) {
            if (sessionIds.contains(tab)) {
                kept.append(tab);
            }
        }
        // A browser panel with no tab left is dropped, also when it had none to begin with.
        if (kept.isEmpty()) {
            return std::nullopt;
        }
        if (kept.size() == tabs->tabs.size()) {
            return LayoutNode(p);
        }
        // The active tab must be one of those kept. With tabs A, B, C and B active, losing B makes
        // A active; losing C keeps B.
        const QUuid active = kept.contains(tabs->activeTabId) ? tabs->activeTabId : kept.first();
        return LayoutNode(PanelNode{p.id, BrowserTabsState{kept, active}, p.isMinimized});
    });
}

std::optional<LayoutNode> LayoutNode::removingBrowserTab(const QUuid &sessionId, const QUuid &panelId) const
{
    const auto panel = findPanel(panelId);
    const auto *tabs = panel ? panel->content.asBrowser() : nullptr;
    // An unknown panel or one without browser tabs gives the tree back, so nullopt can only mean
    // that the last pane was removed.
    if (tabs == nullptr) {
        return *this;
    }
    // Tests for a tab with a different id rather than a count, so a list holding the same id twice
    // still counts as having no others.
    const bool othersLeft =
        std::any_of(tabs->tabs.cbegin(), tabs->tabs.cend(), [&](const QUuid &tab) { return tab != sessionId; });
    if (!othersLeft) {
        return removingPanel(panelId);
    }
    return updatingBrowserTabs(panelId, [&](const BrowserTabsState &state) { return state.removingTab(sessionId); });
}

// ---- rearranging and resizing ---------------------------------------------------------------

LayoutNode LayoutNode::replacingNode(const QUuid &nodeId, const NodeTransform &transform) const
{
    if (auto replaced = replaceFirst(*this, nodeId, transform)) {
        return std::move(*replaced);
    }
    return *this;
}

LayoutNode LayoutNode::swappingNodes(const QUuid &a, const QUuid &b) const
{
    const auto pathA = pathTo(a);
    const auto pathB = pathTo(b);
    if (!pathA || !pathB || a == b) {
        return *this;
    }
    // Neither may lie inside the other.
    const auto passesThrough = [](const QList<LayoutNode> &path, const QUuid &id) {
        return std::any_of(path.cbegin(), path.cend(), [&](const LayoutNode &n) { return n.id() == id; });
    };
    // a and b differ here, so finding one on the other's path means it is an ancestor. Swapping
    // those would place a node inside itself.
    if (passesThrough(*pathB, a) || passesThrough(*pathA, b)) {
        return *this;
    }
    const LayoutNode nodeA = pathA->last();
    const LayoutNode nodeB = pathB->last();
    // Putting A directly at b's place would leave two nodes with id a, and a search by id takes
    // the first. The placeholder avoids that: split(A, B) becomes (P, B), then (P, A), then (B,
    // A).
    const LayoutNode placeholder = panel(QUuid::createUuid(), PanelContent::emptyPane());
    return replacingNode(a, [&](const LayoutNode &) { return placeholder; })
        .replacingNode(b, [&](const LayoutNode &) { return nodeA; })
        .replacingNode(placeholder.id(), [&](const LayoutNode &) { return nodeB; });
}

LayoutNode LayoutNode::swappingPanels(const QUuid &a, const QUuid &b) const
{
    const QUuid ua = unitSplitId(a).value_or(a);
    const QUuid ub = unitSplitId(b).value_or(b);
    // Two plain panels, or two in the same unit, trade contents while ids and minimized flags stay
    // in place. Otherwise at least one lies in a unit of its own, and that unit moves as a whole
    // so that it is not torn apart.
    if (ua == ub || (ua == a && ub == b)) {
        const auto contentA = contentOfPanel(a);
        const auto contentB = contentOfPanel(b);
        if (!contentA || !contentB) {
            return *this;
        }
        return replacingPanelContent(a, *contentB).replacingPanelContent(b, *contentA);
    }
    return swappingNodes(ua, ub);
}

LayoutNode LayoutNode::settingRatio(const QUuid &splitId, double ratio) const
{
    const auto path = pathTo(splitId);
    // The transform dereferences asSplit(), so a panel id or an unknown id has to be turned away
    // first.
    if (!path || path->last().asSplit() == nullptr) {
        return *this;
    }
    return replacingNode(splitId, [&](const LayoutNode &node) {
        SplitNode s = *node.asSplit();
        s.ratio = ratio;
        return rebuilt(s, s.first.node(), s.second.node());
    });
}

LayoutNode LayoutNode::settingUnitAxis(const QUuid &nodeId, SplitAxis axis) const
{
    const auto path = pathTo(nodeId);
    const auto *unit = path ? path->last().asSplit() : nullptr;
    if (unit == nullptr || !unit->isUnit || unit->axis == axis) {
        return *this;
    }
    return replacingNode(nodeId, [&](const LayoutNode &node) {
        SplitNode s = *node.asSplit();
        s.axis = axis;
        // The remembered ratio belongs to the old axis and must not be restored on the new one.
        // unitRatio() is asked after the axis is set, and just when both sides show; otherwise the
        // ratio stays as it is.
        s.previousRatio.reset();
        if (!s.first->isHidden() && !s.second->isHidden()) {
            s.ratio = s.unitRatio();
        }
        return rebuilt(s, s.first.node(), s.second.node());
    });
}

LayoutNode LayoutNode::rebalancedByPanelCount() const
{
    return mappingSplits([](const SplitNode &s) -> std::optional<SplitNode> {
        // Sides with 1 and 3 panels get 1 / 4. Equal counts repeat the same division, so a tree
        // already balanced compares equal and is returned as it is.
        const int a = s.first->panelCount();
        const double ratio = double(a) / double(a + s.second->panelCount());
        if (s.ratio == ratio) {
            return std::nullopt;
        }
        SplitNode copy = s;
        copy.ratio = ratio;
        return copy;
    });
}

LayoutNode LayoutNode::ensuringBrowserShare(double minimumShare) const
{
    return mappingSplits([&](const SplitNode &s) -> std::optional<SplitNode> {
        const bool inFirst = s.first->containsBrowserPanel();
        const bool inSecond = s.second->containsBrowserPanel();
        double ratio = s.ratio;
        // The ratio is the first side's share, so a browser on the second side needs it capped at
        // 1 - minimumShare: with 0.4, a ratio of 0.75 drops to 0.6. With browsers on both sides or
        // neither, the split is left alone.
        if (inFirst && !inSecond && ratio < minimumShare) {
            ratio = minimumShare;
        } else if (inSecond && !inFirst && ratio > 1.0 - minimumShare) {
            ratio = 1.0 - minimumShare;
        } else {
            return std::nullopt;
        }
        SplitNode copy = s;
        copy.ratio = ratio;
        return copy;
    });
}

} // namespace bramblet
