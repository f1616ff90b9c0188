// Minimizing and soloing panes. A pane in a stack (or a side of a device unit) folds to its header
// and gives its height to the others, as long as another member stays shown; soloing shows one
// member and folds the rest. The tree does the grouping; these decide which node and save.

#include "state/AppState.h"

namespace bramblet {

namespace {

// Folds and unfolds panes by taking a copy of the view, asking its tree for a changed tree, and
// saving that once it is normalized. toggleMinimizePanel picks the way: expand a collapsed split,
// toggle the pane itself, or fold the group around it. The tree answers with an empty optional
// when a fold is not possible, and the operation then ends without saving. Full screen is left
// when the fold would hide the pane shown that way.
bool isHiddenIn(const LayoutNode &tree, const QUuid &panelId)
{
    // Comparing the optional with true makes an empty answer count as not minimized; testing the
    // optional alone would also accept a stored false.
    return tree.isPanelMinimized(panelId) == true || tree.collapsedSplitContaining(panelId).has_value();
}

} // namespace

bool AppState::isPanelMinimizable(const QUuid &layoutId, const QUuid &panelId) const
{
    const std::optional<Layout> layout = layoutWithId(layoutId);
    if (!layout || !layout->root.findPanel(panelId)) {
        return false;
    }
    const LayoutNode &tree = layout->root;
    // True for a pane that is already folded too, since the same action unfolds it. The four
    // conditions match the branches of toggleMinimizePanel and have to change together with them.
    return tree.isPanelMinimized(panelId) == true || tree.collapsedSplitContaining(panelId) ||
        tree.canMinimize(panelId) || tree.collapsibleAncestorSplitId(panelId);
}

void AppState::toggleMinimizePanel(const QUuid &layoutId, const QUuid &panelId)
{
    const std::optional<Layout> layout = layoutWithId(layoutId);
    if (!layout || !layout->root.findPanel(panelId)) {
        return;
    }
    const LayoutNode &tree = layout->root;
    // Asked first: a pane inside a collapsed split is brought back by expanding, whatever its own
    // minimized flag says.
    if (tree.collapsedSplitContaining(panelId)) {
        expandPanel(layoutId, panelId);
    } else if (tree.isPanelMinimized(panelId) == true || tree.canMinimize(panelId)) {
        togglePanelMinimized(layoutId, panelId);
    } else if (tree.collapsibleAncestorSplitId(panelId)) {
        // The last choice, for a pane that cannot fold alone while a split around it can.
        minimizePanelGroup(layoutId, panelId);
    }
}

void AppState::togglePanelMinimized(const QUuid &layoutId, const QUuid &panelId)
{
    const std::optional<Layout> layout = layoutWithId(layoutId);
    if (!layout) {
        return;
    }
    const std::optional<bool> minimized = layout->root.isPanelMinimized(panelId);
    // canMinimize is asked only when folding, so a minimized pane can be unfolded whatever it
    // would answer.
    if (!minimized || (!*minimized && !layout->root.canMinimize(panelId))) {
        return;
    }
    setPanelMinimized(layoutId, panelId, !*minimized);
    // minimized still holds the state read before the change, so its negation is the new one: a
    // shown pane that was just folded reports "true".
    m_neighbours.telemetry->track(
        QStringLiteral("panel_minimize_toggled"),
        {{QStringLiteral("minimized"), !*minimized ? QStringLiteral("true") : QStringLiteral("false")}});
    if (!*minimized) {
        completeGuideTask(GuideTask::collapsePane);
    }
}

void AppState::setPanelMinimized(const QUuid &layoutId, const QUuid &panelId, bool minimized)
{
    if (minimized && fullscreenPanelId() == panelId) {
        setFullscreenPanelId(std::nullopt);
    }
    std::optional<Layout> layout = layoutWithId(layoutId);
    if (!layout) {
        return;
    }
    const LayoutNode &tree = layout->root;
    const std::optional<bool> current = tree.isPanelMinimized(panelId);
    // A pane without a state in this tree, or already in the wanted one, causes no save.
    if (!current || *current == minimized) {
        return;
    }
    LayoutNode changed = tree;
    if (minimized) {
        const std::optional<LayoutNode> folded = tree.minimizingNode(panelId);
        if (!folded) {
            return;
        }
        changed = *folded;
    } else {
        // When a collapsed split hides the pane, unfolding starts at that split; otherwise it
        // starts at the pane.
        const QUuid target = tree.collapsedSplitContaining(panelId).value_or(panelId);
        changed = tree.expandingAllAt(target);
        // The parent is looked up in the unchanged tree. A target at the root has none, and then
        // there are no earlier ratios to restore.
        if (const auto parent = tree.parentSplitId(target)) {
            changed = changed.restoringPreviousRatios(*parent);
        }
    }
    layout->root = changed.normalizingMinimized(false);
    persistLayout(*layout);
}

void AppState::minimizePanelGroup(const QUuid &layoutId, const QUuid &panelId)
{
    std::optional<Layout> layout = layoutWithId(layoutId);
    if (!layout) {
        return;
    }
    const std::optional<QUuid> group = layout->root.collapsibleAncestorSplitId(panelId);
    if (!group) {
        return;
    }
    // Takes the id of a split here, where setPanelMinimized passes that of a pane.
    const std::optional<LayoutNode> folded = layout->root.minimizingNode(*group);
    if (!folded) {
        return;
    }
    // Tests the folded tree, because the pane in full screen may be another member of the group
    // than panelId.
    if (fullscreenPanelId() && isHiddenIn(*folded, *fullscreenPanelId())) {
        setFullscreenPanelId(std::nullopt);
    }
    layout->root = folded->normalizingMinimized(false);
    persistLayout(*layout);
    completeGuideTask(GuideTask::collapsePane);
}

void AppState::toggleCollapsePanel(const QUuid &layoutId, const QUuid &panelId)
{
    std::optional<Layout> layout = layoutWithId(layoutId);
    if (!layout) {
        return;
    }
    const QList<std::pair<LayoutNode, QUuid>> candidates = layout->root.stackChain(panelId);
    if (candidates.isEmpty()) {
        return;
    }
    // Only the first entry of the chain is used: that node stays open and the others fold. An
    // empty chain has already ended the call.
    const std::optional<LayoutNode> soloed = layout->root.collapsingOthers(candidates.first().first.id());
    if (!soloed) {
        return;
    }
    // Full screen survives when its pane is the one left open, and ends when it is among those
    // folded.
    if (fullscreenPanelId() && isHiddenIn(*soloed, *fullscreenPanelId())) {
        setFullscreenPanelId(std::nullopt);
    }
    layout->root = soloed->normalizingMinimized(false);
    persistLayout(*layout);
    m_neighbours.telemetry->track(QStringLiteral("panel_soloed"));
    completeGuideTask(GuideTask::collapsePane);
}

} // namespace bramblet
