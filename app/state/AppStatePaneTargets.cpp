// What an action on one pane applies to (the pane selection it belongs to, and the other pane of
// a device unit), moving such a block beside another pane, and moving panes into another view or
// a new one. Panes shown in floating windows never travel.

#include "state/AppState.h"
#include "state/LayoutStore.h"
#include "state/SelectionStore.h"

#include "agents/HarnessRegistry.h"

#include <QUrl>

namespace bramblet {

namespace {

// Works out which panes an action covers and moves them as one block, within a view, into an
// existing view or into a new one. panelActionTargets yields the set and layoutAndTargetsForPanel
// adds the view it comes from. For a move between views, takePanelsOutOfLayout cuts the block and
// removes its panes from the stored source; the block is then saved in its new place, and only
// after that may deleteLayoutIfEmptied drop the source. Layouts travel as copies, so a stored one
// must be looked up again after removals.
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
    // A node that is no split comes back unchanged, so panes keep their ids and whatever refers to
    // a pane by id still finds it.
    const LayoutNode::SplitNode *s = node.asSplit();
    if (s == nullptr) {
        return node;
    }
    // Everything but a clashing id is carried over, at every depth. If the rest still uses split
    // A, a block A(B(x, y), z) gets a new id in place of A and keeps B.
    return LayoutNode::split(taken.contains(s->id) ? QUuid::createUuid() : s->id, s->axis, s->ratio,
                             renewingSplitIds(s->first.node(), taken), renewingSplitIds(s->second.node(), taken),
                             s->isCollapsed, s->isUnit, s->previousRatio);
}

} // namespace

void AppState::setPanelSelection(const QUuid &layoutId, const QSet<QUuid> &panelIds)
{
    m_neighbours.panels->setPanelSelection(layoutId, panelIds);
}

void AppState::clearPanelSelection()
{
    m_neighbours.panels->clearPanelSelection();
}

// The selection counts only if it belongs to this view and holds the pane; otherwise the action
// covers the pane alone. With includeUnitPartners the other panes of a device unit join in. The
// result may be empty, or lack panelId itself, because detached panes are taken out at the end.
QSet<QUuid> AppState::panelActionTargets(const QUuid &panelId, const Layout &layout, bool includeUnitPartners) const
{
    QSet<QUuid> base;
    const QSet<QUuid> selected = selectedPanelIds();
    if (panelSelectionLayoutId() == layout.id && selected.contains(panelId)) {
        for (const QUuid &id : selected) {
            // Ids in the selection that this tree does not hold are passed over.
            if (layout.root.findPanel(id)) {
                base.insert(id);
            }
        }
    } else {
        base.insert(panelId);
    }
    QSet<QUuid> targets;
    for (const QUuid &id : base) {
        targets.insert(id);
        if (!includeUnitPartners) {
            continue;
        }
        const auto path = layout.root.pathTo(id);
        // The parent is the last step but one of the path, so a path of fewer than two nodes means
        // the pane has no parent to look at.
        if (!path || path->size() < 2) {
            continue;
        }
        const auto *parent = path->at(path->size() - 2).asSplit();
        if (parent != nullptr && parent->isUnit) {
            for (const LayoutNode::PanelNode &member : LayoutNode(*parent).allPanels()) {
                targets.insert(member.id);
            }
        }
    }
    // Done after the partners were added, so a detached partner drops out as well. movePanel
    // relies on this to recognise a pane that is in a floating window.
    targets.removeIf([this](const QUuid &id) { return isPanelDetached(id); });
    return targets;
}

// Edits a copy of the given view and saves once at the end, so a step that fails on the way leaves
// the stored view as it was. The selection is cleared only after the save.
void AppState::movePanelGroup(const QSet<QUuid> &panelIds, const Layout &layout, const QUuid &targetPanelId,
                              DropZone edge)
{
    const std::optional<LayoutNode> block = layout.root.keepingPanels(panelIds);
    if (!block) {
        return;
    }
    std::optional<LayoutNode> rest = layout.root;
    for (const QUuid &id : panelIds) {
        // Once a removal gives no tree, the remaining rounds are skipped and the move ends below.
        if (rest) {
            rest = rest->removingPanel(id);
        }
    }
    if (!rest) {
        return;
    }
    // Collected after the removals, so the block renews only the split ids that the remaining tree
    // still uses.
    QSet<QUuid> taken;
    collectNodeIds(*rest, taken);
    // The ratio 0.5 divides the space at the target evenly between the block and what was there.
    const std::optional<LayoutNode> placed =
        rest->insertingNode(renewingSplitIds(block->normalizingMinimized(false), taken), targetPanelId, edge, 0.5);
    if (!placed) {
        return;
    }
    Layout changed = layout;
    changed.root = placed->normalizingMinimized(false);
    persistLayout(changed);
    clearPanelSelection();
    // The stacks are checked in the view as it was stored, or in the local tree if the view is no
    // longer found.
    const std::optional<Layout> saved = layoutWithId(layout.id);
    const LayoutNode &tree = saved ? saved->root : changed.root;
    for (const QUuid &id : panelIds) {
        if (!tree.stackChain(id).isEmpty()) {
            completeGuideTask(GuideTask::stackPanes);
            // One stacked pane is enough to complete the guide task.
            break;
        }
    }
}

std::optional<std::pair<Layout, QSet<QUuid>>> AppState::layoutAndTargetsForPanel(const QUuid &panelId) const
{
    std::optional<Layout> source;
    // The view on screen wins if it holds the pane; otherwise the first stored view that does is
    // taken.
    if (const auto selected = selectedLayout(); selected && selected->root.findPanel(panelId)) {
        source = selected;
    } else {
        for (const Layout &layout : m_layoutStore->layouts()) {
            if (layout.root.findPanel(panelId)) {
                source = layout;
                break;
            }
        }
    }
    if (!source) {
        return std::nullopt;
    }
    const QSet<QUuid> targets = panelActionTargets(panelId, *source, true);
    // Happens when every target is detached, and callers then leave the views alone.
    if (targets.isEmpty()) {
        return std::nullopt;
    }
    return std::pair{*source, targets};
}

// Cuts the block from the caller's copy before touching the store, so the removals cannot change
// what is returned. If nothing can be kept, it returns before the first pane is removed. After a
// success the caller has to store the block, since its panes are no longer in the source view.
std::optional<LayoutNode> AppState::takePanelsOutOfLayout(const QSet<QUuid> &panelIds, const Layout &layout)
{
    const std::optional<LayoutNode> taken = layout.root.keepingPanels(panelIds);
    if (!taken) {
        return std::nullopt;
    }
    for (const QUuid &id : panelIds) {
        removePanel(layout.id, id);
    }
    clearPanelSelection();
    return taken->normalizingMinimized(false);
}

void AppState::deleteLayoutIfEmptied(const QUuid &layoutId, const QUuid &fallbackLayoutId)
{
    const auto it = m_layoutStore->index().constFind(layoutId);
    if (it == m_layoutStore->index().cend() || !isOrphanedServicePanel(it->root)) {
        return;
    }
    // Copied because the deletion may take the entry in the index away, while the workspace id is
    // still needed for the list below.
    const Layout emptied = *it;
    const bool wasSelected = m_selectionStore->selectedLayoutId() == layoutId;
    // Both the selection and the tab bar's views are read before the deletion, since deleting the
    // view may change them.
    const QList<Layout> shown = layoutsForTabBar(isFocusWorkspaceSelected() ? focusWorkspaceId : emptied.workspaceId);
    deleteLayout(emptied);
    if (!wasSelected) {
        return;
    }
    // The fallback may be a Focus view while a workspace is shown: show it where it is, so the
    // tab bar never holds a view of somewhere else.
    const auto fallback = layoutWithId(fallbackLayoutId);
    // The workspace changes only if the fallback exists, was not in the tab bar and lies
    // elsewhere. For example, moving the last pane of a workspace view into a Focus view meets all
    // three; another view of the same workspace does not.
    if (fallback &&
        std::none_of(shown.cbegin(), shown.cend(), [&](const Layout &l) { return l.id == fallbackLayoutId; }) &&
        m_selectionStore->selectedWorkspaceId() != fallback->workspaceId) {
        m_configManager->saveLastSelection(fallback->workspaceId, fallbackLayoutId, std::nullopt);
        m_selectionStore->setSelectedWorkspaceId(fallback->workspaceId);
    }
    selectLayout(fallbackLayoutId, LayoutSwitchSource::system);
}

// Moves the pane and its companions into a view that already exists. All checks come before
// takePanelsOutOfLayout, because from then on the source view has lost the panes.
void AppState::movePanelsToLayout(const QUuid &panelId, const QUuid &targetLayoutId)
{
    const auto found = layoutAndTargetsForPanel(panelId);
    if (!found) {
        return;
    }
    const auto &[source, carried] = *found;
    std::optional<Layout> target = layoutWithId(targetLayoutId);
    if (!target || target->id == source.id) {
        return;
    }
    // A Focus view takes panes from any workspace; other views take only those of their own
    // workspace.
    if (target->workspaceId != focusWorkspaceId && target->workspaceId != source.workspaceId) {
        return;
    }
    const QList<QUuid> shownThere = target->root.projectIds();
    QSet<QUuid> moving;
    for (const QUuid &id : carried) {
        const auto panel = source.root.findPanel(id);
        const auto *service = panel ? panel->content.asProject() : nullptr;
        // A service pane stays when the target already shows that service.
        if (service == nullptr || !shownThere.contains(service->id)) {
            moving.insert(id);
        }
    }
    // Reached when each pane is a service the target already shows; the source then stays as it
    // is.
    if (moving.isEmpty()) {
        return;
    }
    const std::optional<LayoutNode> taken = takePanelsOutOfLayout(moving, source);
    if (!taken) {
        return;
    }
    // Looked up again: the removals may have changed it if it shares panes' services.
    target = layoutWithId(targetLayoutId);
    if (!target) {
        return;
    }
    // Here the block replaces the target's tree; splitting would keep the orphaned pane beside it.
    if (isOrphanedServicePanel(target->root)) {
        target->root = *taken;
    } else {
        // Space is shared by number of panes: 3 in the target and 1 arriving give 3 / 4, so the
        // target keeps 0.75 of the width.
        const int n = target->root.panelCount();
        const int m = taken->panelCount();
        target->root = LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal, double(n) / double(n + m),
                                         target->root, *taken);
    }
    // The target is saved before the source may be deleted, so the view that selection falls back
    // to already holds the panes.
    persistLayout(*target);
    deleteLayoutIfEmptied(source.id, targetLayoutId);
}

void AppState::createLayoutFromPanel(const QUuid &panelId, const QUuid &workspaceId)
{
    const auto found = layoutAndTargetsForPanel(panelId);
    if (!found) {
        return;
    }
    const auto &[source, carried] = *found;
    // Checked before any pane is taken out: a new view belongs to the source's workspace or to
    // Focus.
    if (workspaceId != focusWorkspaceId && workspaceId != source.workspaceId) {
        return;
    }
    const std::optional<LayoutNode> taken = takePanelsOutOfLayout(carried, source);
    if (!taken) {
        return;
    }
    const QList<LayoutNode::PanelNode> panels = taken->allPanels();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const Layout made{QUuid::createUuid(),
                      panels.isEmpty() ? QStringLiteral("New View") : panelTitle(panels.first()),
                      workspaceId,
                      *taken,
                      0,
                      QStringLiteral("square.grid.2x2"),
                      std::nullopt,
                      std::nullopt,
                      now,
                      now};
    // Added first, so that deleteLayoutIfEmptied can find the new view by its id and select it if
    // the source was showing.
    addLayout(made);
    deleteLayoutIfEmptied(source.id, made.id);
}

QSet<QUuid> AppState::draggedPanelGroup(const QUuid &layoutId) const
{
    const std::optional<Layout> layout = layoutWithId(layoutId);
    const std::optional<QUuid> dragged = draggedPanelId();
    if (!dragged || !layout) {
        return {};
    }
    // Unit partners are left out, so the count reflects the selection: dragging one pane of a
    // device unit gives an empty set, not a group of two.
    const QSet<QUuid> targets = panelActionTargets(*dragged, *layout, false);
    return targets.size() > 1 ? targets : QSet<QUuid>{};
}

QString AppState::panelTitle(const LayoutNode::PanelNode &panel) const
{
    const SessionStorePort &sessions = *m_neighbours.sessions;
    if (const auto *service = panel.content.asProject()) {
        const std::optional<Service> found = serviceWithId(service->id);
        return found ? found->name : QStringLiteral("New View");
    }
    if (const auto *agent = panel.content.asAgent()) {
        // The type kept in the pane serves until a session is found, whose own type then takes
        // over for the name.
        AgentType type = agent->agentType;
        if (const auto it = sessions.agentSessions.constFind(agent->id); it != sessions.agentSessions.cend()) {
            if (const auto title = it->resolvedTitle()) {
                return *title;
            }
            type = it->agentType;
        }
        if (const auto definition = HarnessRegistry::shared().definition(type.id())) {
            return definition->name;
        }
        return type.id();
    }
    if (const auto *tabs = panel.content.asBrowser()) {
        const auto it = sessions.browserSessions.constFind(tabs->activeTabId);
        if (it == sessions.browserSessions.cend()) {
            return QStringLiteral("Browser");
        }
        if (!it->title.isEmpty()) {
            return it->title;
        }
        const QUrl url(it->url);
        const QString host = url.host();
        return QStringLiteral("Browser · ") + (host.isEmpty() ? it->url : host);
    }
    if (const auto *device = panel.content.asDevice()) {
        return device->platform == DevicePlatform::android ? QStringLiteral("Android device")
                                                           : QStringLiteral("Simulator");
    }
    return QStringLiteral("New View");
}

} // namespace bramblet
