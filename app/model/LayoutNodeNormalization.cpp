// Hiding and showing panes, the ratios a stack keeps while one of its members is hidden, and the
// clean-up every stored tree goes through: hidden panes only inside stacks and units, at least one
// visible member per top-level stack, and device panes paired with their service panes.

#include "model/LayoutNode.h"

#include <algorithm>

namespace bramblet {

namespace {

bool isExpandedUnit(const LayoutNode &node)
{
    const auto *split = node.asSplit();
    return split != nullptr && split->isUnit && !split->isCollapsed;
}

LayoutNode withSides(const LayoutNode::SplitNode &split, LayoutNode first, LayoutNode second)
{
    LayoutNode::SplitNode copy = split;
    copy.first = LayoutNodeBox(std::move(first));
    copy.second = LayoutNodeBox(std::move(second));
    return copy;
}

// Members of a stack node: both sides of an expanded unit, else the stack's members.
QList<LayoutNode> membersOf(const LayoutNode &stack)
{
    if (isExpandedUnit(stack)) {
        return {stack.asSplit()->first.node(), stack.asSplit()->second.node()};
    }
    return stack.stackMembers();
}

bool anyVisible(const QList<LayoutNode> &members)
{
    return std::any_of(members.cbegin(), members.cend(), [](const LayoutNode &m) { return !m.isHidden(); });
}

// Applies `step` to the node's stack: an expanded unit by itself, a plain vertical split with
// every plain vertical split of its stack, children first. Other nodes are returned as they are.
LayoutNode overStack(const LayoutNode &node, const std::function<void(LayoutNode::SplitNode &)> &step)
{
    if (isExpandedUnit(node)) {
        LayoutNode::SplitNode s = *node.asSplit();
        step(s);
        return withSides(s, s.first.node(), s.second.node());
    }
    if (!node.isPlainVerticalSplit()) {
        return node;
    }
    const auto *split = node.asSplit();
    // A side that is not a plain vertical split is a member of the stack, not part of its frame,
    // so the walk stops there. Running the children first lets `step` see their updated state.
    const auto inner = [&](const LayoutNode &side) {
        return side.isPlainVerticalSplit() ? overStack(side, step) : side;
    };
    LayoutNode rebuilt = withSides(*split, inner(split->first.node()), inner(split->second.node()));
    LayoutNode::SplitNode s = *rebuilt.asSplit();
    step(s);
    return s;
}

// Share of the first side by weight; a unit keeps its own ratio while both sides show.
void proportionByWeight(LayoutNode::SplitNode &s)
{
    const double a = s.first->weight();
    const double t = a + s.second->weight();
    // Both sides have weight when a > 0 and a < t. In other cases the share is a / t: weights 1
    // and 2 give 1 / 3, and a side of weight 0 gives 0 or 1. If both weigh 0 the ratio is left
    // alone, which avoids dividing by zero.
    if (s.isUnit && a > 0 && a < t) {
        s.ratio = s.unitRatio();
    } else if (t > 0) {
        s.ratio = a / t;
    }
}

} // namespace

// ---- whole-tree flags -------------------------------------------------------------------------

LayoutNode LayoutNode::expandingAll() const
{
    // Two passes, since minimized flags sit on panels and collapsed marks on splits. Ratios are
    // not touched, which is why normalizingMinimized and collapsingOthers call restoringNode after
    // opening a single node.
    return mappingPanels([](const PanelNode &p) -> std::optional<PanelNode> {
               if (!p.isMinimized) {
                   return std::nullopt;
               }
               return PanelNode{p.id, p.content, false};
           })
        .mappingSplits([](const SplitNode &s) -> std::optional<SplitNode> {
            if (!s.isCollapsed) {
                return std::nullopt;
            }
            SplitNode copy = s;
            copy.isCollapsed = false;
            return copy;
        });
}

LayoutNode LayoutNode::settingAllMinimized(bool minimized) const
{
    return mappingPanels([&](const PanelNode &p) -> std::optional<PanelNode> {
        if (p.isMinimized == minimized) {
            return std::nullopt;
        }
        return PanelNode{p.id, p.content, minimized};
    });
}

LayoutNode LayoutNode::minimizingPanelsWithContents(const QList<PanelContent> &contents) const
{
    return mappingPanels([&](const PanelNode &p) -> std::optional<PanelNode> {
        if (p.isMinimized || !contents.contains(p.content)) {
            return std::nullopt;
        }
        return PanelNode{p.id, p.content, true};
    });
}

LayoutNode LayoutNode::clearingStaleUnits() const
{
    return mappingSplits([](const SplitNode &s) -> std::optional<SplitNode> {
        // The pair is tried in both orders, so it does not matter which side holds which pane. A
        // split failing both loses its unit mark but keeps its id, axis and ratio.
        if (!s.isUnit || isDeviceUnitPair(s.first.node(), s.second.node()) ||
            isDeviceUnitPair(s.second.node(), s.first.node())) {
            return std::nullopt;
        }
        SplitNode copy = s;
        copy.isUnit = false;
        return copy;
    });
}

// ---- one node ---------------------------------------------------------------------------------

LayoutNode LayoutNode::expandingAllAt(const QUuid &nodeId) const
{
    return replacingNode(nodeId, [](const LayoutNode &node) { return node.expandingAll(); });
}

LayoutNode LayoutNode::expandingIfHidden(const QUuid &nodeId) const
{
    // A node that is visible but has hidden parts inside is left alone; expandingAllAt would open
    // those too.
    return replacingNode(nodeId, [](const LayoutNode &node) { return node.isHidden() ? node.expandingAll() : node; });
}

namespace {

LayoutNode hidden(const LayoutNode &node)
{
    if (const auto *panel = node.asPanel()) {
        return LayoutNode::PanelNode{panel->id, panel->content, true};
    }
    // Panels below are minimized too; splits below keep their own collapsed mark.
    LayoutNode::SplitNode s = *node.settingAllMinimized(true).asSplit();
    s.isCollapsed = true;
    return withSides(s, s.first.node(), s.second.node());
}

} // namespace

LayoutNode LayoutNode::hidingNode(const QUuid &nodeId) const
{
    return replacingNode(nodeId, &hidden);
}

LayoutNode LayoutNode::hidingNodeIfVisible(const QUuid &nodeId) const
{
    return replacingNode(nodeId, [](const LayoutNode &node) { return node.isHidden() ? node : hidden(node); });
}

// ---- stacks -----------------------------------------------------------------------------------

bool LayoutNode::canMinimize(const QUuid &nodeId) const
{
    const auto stackId = parentSplitId(nodeId);
    if (!stackId) {
        return false;
    }
    const auto path = pathTo(*stackId);
    if (!path) {
        return false;
    }
    const QList<LayoutNode> members = membersOf(path->last());
    bool selfVisible = false;
    bool otherVisible = false;
    for (const LayoutNode &member : members) {
        if (member.id() == nodeId) {
            selfVisible = !member.isHidden();
        } else if (!member.isHidden()) {
            otherVisible = true;
        }
    }
    // Minimizing needs a second visible member, so that it cannot leave a stack with nothing
    // showing. A node already hidden also gives false.
    return selfVisible && otherVisible;
}

QList<std::pair<LayoutNode, QUuid>> LayoutNode::stackChain(const QUuid &nodeId) const
{
    QList<std::pair<LayoutNode, QUuid>> chain;
    const auto path = pathTo(nodeId);
    if (!path) {
        return chain;
    }
    qsizetype k = path->size() - 1;
    // Looks for the outermost collapsed split, since that one hides whatever lies below it.
    // Without one, k stays at the node itself. On a path root, S1, S2, panel with S1 collapsed, k
    // is 1 and the chain starts at S1.
    for (qsizetype i = 0; i < path->size(); ++i) {
        const auto *s = path->at(i).asSplit();
        if (s != nullptr && s->isCollapsed) {
            k = i;
            break;
        }
    }
    // Goes from the inside out and stops before index 0, because the root has no parent. Levels
    // without a stack are skipped, so neighbours in the chain need not be parent and child.
    for (qsizetype i = k; i >= 1; --i) {
        if (const auto stackId = stackIdAlongPath(i, *path)) {
            chain.append({path->at(i), *stackId});
        }
    }
    return chain;
}

std::optional<QUuid> LayoutNode::collapsibleAncestorSplitId(const QUuid &panelId) const
{
    for (const auto &[node, stackId] : stackChain(panelId)) {
        Q_UNUSED(stackId);
        const auto *s = node.asSplit();
        // The chain runs from the inside out, so the innermost fitting split wins. Plain vertical
        // splits are passed over: they are the frame of a stack, and its members are minimized one
        // by one.
        if (s != nullptr && (s->axis == SplitAxis::horizontal || s->isUnit) && canMinimize(s->id)) {
            return s->id;
        }
    }
    return std::nullopt;
}

LayoutNode LayoutNode::restoringNode(const QUuid &nodeId) const
{
    return replacingNode(nodeId, [](const LayoutNode &node) { return overStack(node, &proportionByWeight); });
}

LayoutNode LayoutNode::rememberingRatios(const QUuid &stackId) const
{
    return replacingNode(stackId, [](const LayoutNode &node) {
        return overStack(node, [](SplitNode &s) {
            // A ratio remembered earlier is kept until it is restored.
            if (!s.previousRatio && s.first->weight() > 0 && s.second->weight() > 0) {
                // Recorded while both sides still have weight, so this has to run before a member
                // is hidden and the ratio is recomputed without it.
                s.previousRatio = s.ratio;
            }
        });
    });
}

LayoutNode LayoutNode::restoringPreviousRatios(const QUuid &nodeId) const
{
    if (!pathTo(nodeId)) {
        return *this;
    }
    bool restored = false;
    bool usable = true;
    const LayoutNode tree = replacingNode(nodeId, [&](const LayoutNode &node) {
        return overStack(node, [&](SplitNode &s) {
            if (s.previousRatio) {
                s.ratio = *s.previousRatio;
                s.previousRatio.reset();
                restored = true;
            }
            // Two showing sides need a ratio strictly between 0 and 1. A split with nothing
            // remembered may still hold 0 or 1 from the time a side was hidden, and then the
            // restored ratios cannot be used.
            if (s.first->weight() > 0 && s.second->weight() > 0 && !(s.ratio > 0 && s.ratio < 1)) {
                usable = false;
            }
        });
    });
    // One unusable split sends the whole node back to ratios by weight, as does a stack with
    // nothing remembered. The remembered values are already cleared in `tree`, so they are not
    // tried again later.
    if (restored && usable) {
        return tree;
    }
    return tree.restoringNode(nodeId);
}

std::optional<LayoutNode> LayoutNode::minimizingNode(const QUuid &nodeId) const
{
    const auto stackId = parentSplitId(nodeId);
    if (!stackId || !canMinimize(nodeId)) {
        return std::nullopt;
    }
    // The order matters: ratios are remembered while the node still shows, then it is hidden, then
    // the space is shared out by the new weights. Remembering after hiding would record nothing
    // for a split that lost a side.
    return rememberingRatios(*stackId).hidingNode(nodeId).restoringNode(*stackId);
}

std::optional<LayoutNode> LayoutNode::collapsingOthers(const QUuid &nodeId) const
{
    const auto stackId = parentSplitId(nodeId);
    if (!stackId) {
        return std::nullopt;
    }
    auto others = stackMemberIds(nodeId).value_or(QList<QUuid>{});
    others.removeAll(nodeId);
    if (others.isEmpty()) {
        return std::nullopt;
    }
    // Ratios are remembered before any visibility changes, and the node is shown before the others
    // are hidden, so the stack has a visible member at each step.
    LayoutNode t = rememberingRatios(*stackId).expandingIfHidden(nodeId);
    for (const QUuid &other : others) {
        t = t.hidingNodeIfVisible(other);
    }
    return t.restoringNode(*stackId);
}

// ---- normalisation ------------------------------------------------------------------------------

LayoutNode LayoutNode::normalizingMinimized(bool allowed) const
{
    // `allowed` says whether the parent is a vertical split or a unit, the places where a pane may
    // be hidden. Elsewhere a minimized panel is shown again.
    if (const auto *panel = asPanel()) {
        if (allowed || !panel->isMinimized) {
            return *this;
        }
        return PanelNode{panel->id, panel->content, false};
    }
    const SplitNode &split = *asSplit();
    // A collapsed split in a permitted place is kept whole and its inside is not examined;
    // elsewhere everything below it is opened.
    if (split.isCollapsed) {
        return allowed ? *this : expandingAll();
    }
    const bool sidesAllowed = split.axis == SplitAxis::vertical || split.isUnit;
    LayoutNode first = split.first->normalizingMinimized(sidesAllowed);
    LayoutNode second = split.second->normalizingMinimized(sidesAllowed);
    LayoutNode result = first == split.first.node() && second == split.second.node()
        ? *this
        : withSides(split, std::move(first), std::move(second));
    // A plain vertical split reached with `allowed` set is an inner part of a larger block, and
    // the check for a visible member is made further up.
    if (!split.isUnit && (split.axis == SplitAxis::horizontal || allowed)) {
        return result;
    }
    // A unit, or the topmost split of a stack: one member must stay visible.
    const QList<LayoutNode> members = membersOf(result);
    if (anyVisible(members)) {
        return result;
    }
    // With every member hidden the first one is opened, and the ratios are then recomputed so that
    // it gets room.
    return result.expandingAllAt(members.first().id()).restoringNode(split.id);
}

LayoutNode LayoutNode::normalized() const
{
    // Stale marks go first, because the pairing below skips panes whose parent is marked as a
    // unit.
    LayoutNode tree = clearingStaleUnits();
    const QList<PanelNode> panels = tree.allPanels();

    const auto parentIsUnit = [](const QList<LayoutNode> &path) {
        if (path.size() < 2) {
            return false;
        }
        const auto *parent = path.at(path.size() - 2).asSplit();
        return parent != nullptr && parent->isUnit;
    };

    // The list is a snapshot taken before any move, so each device's path is looked up again in
    // the current tree.
    for (const PanelNode &device : panels) {
        const auto *pane = device.content.asDevice();
        if (pane == nullptr || !pane->serviceId) {
            continue;
        }
        const auto devicePath = tree.pathTo(device.id);
        if (!devicePath || parentIsUnit(*devicePath)) {
            continue;
        }
        // The first free pane of the device's service.
        std::optional<QList<LayoutNode>> servicePath;
        for (const PanelNode &candidate : tree.allPanels()) {
            const auto *project = candidate.content.asProject();
            if (project == nullptr || project->id != *pane->serviceId) {
                continue;
            }
            auto path = tree.pathTo(candidate.id);
            if (path && !parentIsUnit(*path)) {
                servicePath = std::move(path);
                break;
            }
        }
        if (!servicePath || servicePath->size() < 2) {
            continue;
        }
        const LayoutNode service = servicePath->last();
        const SplitNode &parent = *servicePath->at(servicePath->size() - 2).asSplit();
        const auto removed = tree.removingPanel(service.id());
        if (!removed) {
            continue;
        }
        const LayoutNode &sibling = parent.first->id() == service.id() ? parent.second.node() : parent.first.node();
        // The anchor finds the stack again after the removal, when the parent split is gone and
        // the sibling has its place. A plain vertical split is not a member itself, so its first
        // member stands in.
        const QUuid anchor = sibling.isPlainVerticalSplit() ? sibling.stackMembers().first().id() : sibling.id();

        SplitNode unit{QUuid::createUuid(),   SplitAxis::vertical,   0.5, std::nullopt, false, true,
                       LayoutNodeBox(device), LayoutNodeBox(service)};
        unit.ratio = unit.unitRatio();
        const QUuid unitId = unit.id;

        LayoutNode t = *removed;
        if (const auto s1 = t.parentSplitId(anchor)) {
            t = t.restoringNode(*s1); // the stack that lost the service pane
        }
        // The unit contains the device and the service pane, so it goes into a tree from which the
        // service pane is already gone and takes the device's own place; that way neither pane
        // occurs twice.
        t = t.replacingNode(device.id, [&](const LayoutNode &) { return LayoutNode(unit); });
        if (const auto s2 = t.parentSplitId(unitId)) {
            t = t.restoringNode(*s2); // the stack that gained the unit
        }
        tree = std::move(t);
    }
    // Comes last, since the moves above change which panes sit in a stack. The root has no stack
    // around it, hence `false`.
    return tree.normalizingMinimized(false);
}

LayoutNode LayoutNode::carryingMinimizedPanes(const LayoutNode &oldTree) const
{
    const QList<PanelContent> minimized = oldTree.minimizedContents();
    if (minimized.isEmpty()) {
        return *this;
    }
    // Panes are matched by content, so their ids may differ between the two trees. Normalizing
    // right after shows a pane again where this tree has no stack to hide it in.
    LayoutNode t = minimizingPanelsWithContents(minimized).normalizingMinimized(false);
    QList<QUuid> stacks;
    for (const PanelContent &content : minimized) {
        const auto panelId = t.panelIdWithContent(content);
        if (!panelId) {
            continue;
        }
        // No stack for the root or below a collapsed split.
        if (const auto stackId = t.parentSplitId(*panelId); stackId && !stacks.contains(*stackId)) {
            stacks.append(*stackId);
        }
    }
    // Each stack is listed once and restored after the normalizing, when it is settled which panes
    // are hidden. restoringNode keeps ids, so the list stays valid through the loop.
    for (const QUuid &stackId : stacks) {
        t = t.restoringNode(stackId);
    }
    return t;
}

} // namespace bramblet
