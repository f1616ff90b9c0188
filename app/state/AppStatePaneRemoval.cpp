// Taking one pane out of a view: what takes the freed space, which member of its group shows
// again, and the least share a browser pane keeps. The full-screen toggle of the browser pane.

#include "state/AppState.h"
#include "state/LayoutStore.h"

namespace bramblet {

namespace {

// A browser pane keeps at least this share of any split it shares with other panes.
constexpr double kMinimumBrowserShare = 0.3;

} // namespace

void AppState::removePanel(const QUuid &layoutId, const QUuid &panelId)
{
    if (fullscreenPanelId() == panelId) {
        setFullscreenPanelId(std::nullopt);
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

void AppState::setFullscreenPanelId(std::optional<QUuid> id)
{
    if (m_panelUIStore->fullscreenPanelId() != id) {
        m_panelUIStore->setFullscreenPanelId(id);
    }
}

bool AppState::toggleActiveBrowserFullscreen()
{
    if (fullscreenPanelId()) {
        // Any pane shown full screen, of whichever view: back to the normal arrangement.
        setFullscreenPanelId(std::nullopt);
        return true;
    }
    const std::optional<Layout> layout = selectedLayout();
    if (!layout) {
        return false;
    }
    QList<QUuid> candidates;
    if (const std::optional<QUuid> active = m_layoutStore->activeBrowserSessionId()) {
        candidates.append(*active);
    }
    candidates.append(layout->root.activeBrowserSessionIds());
    for (const QUuid &session : candidates) {
        if (const auto panel = layout->root.panelIdForBrowserSession(session)) {
            setFullscreenPanelId(*panel);
            return true;
        }
    }
    return false;
}

} // namespace bramblet
