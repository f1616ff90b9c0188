// New panes and what a pane shows: splitting the active or a given pane, replacing a pane's
// content, and telling empty panes apart.

#include "state/AppState.h"

namespace bramblet {

namespace {

LayoutNode::PanelNode newPanel(const QUuid &serviceId)
{
    return LayoutNode::PanelNode{QUuid::createUuid(), PanelContent::project(serviceId), false};
}

} // namespace

std::optional<QUuid> AppState::activePanelId(const LayoutNode &tree) const
{
    if (m_activeAgentSessionId) {
        if (const auto id = tree.panelIdForAgentSession(*m_activeAgentSessionId)) {
            return id;
        }
    }
    if (m_activeProjectId) {
        if (const auto id = tree.panelIdForService(*m_activeProjectId)) {
            return id;
        }
    }
    if (m_activeBrowserSessionId) {
        if (const auto id = tree.panelIdForBrowserSession(*m_activeBrowserSessionId)) {
            return id;
        }
    }
    return tree.lastPanelId();
}

void AppState::splitActivePanel(DropZone edge)
{
    std::optional<Layout> layout = selectedLayout();
    if (!layout) {
        return;
    }
    const std::optional<QUuid> target = activePanelId(layout->root);
    if (!target) {
        return;
    }
    // A fresh service id names no service, so the new pane opens empty.
    const LayoutNode::PanelNode panel = newPanel(QUuid::createUuid());
    m_panelAwaitingFocus = panel.id;
    const std::optional<LayoutNode> tree = layout->root.insertingPanel(*target, panel, edge, 0.5);
    if (!tree) {
        m_panelAwaitingFocus = std::nullopt;
        return;
    }
    layout->root = tree->normalizingMinimized(false);
    setFullscreenPanelId(std::nullopt);
    persistLayout(*layout);
    m_neighbours.telemetry->track(QStringLiteral("panel_split"));
    completeGuideTask(GuideTask::splitPane);
}

void AppState::splitPanel(const QUuid &layoutId, const QUuid &panelId, const QUuid &serviceId, DropZone edge)
{
    std::optional<Layout> layout = layoutWithId(layoutId);
    if (!layout) {
        return;
    }
    const std::optional<LayoutNode> tree = layout->root.insertingPanel(panelId, newPanel(serviceId), edge, 0.5);
    if (!tree) {
        return;
    }
    layout->root = tree->normalizingMinimized(false);
    persistLayout(*layout);
    m_neighbours.telemetry->track(QStringLiteral("panel_split"));
    completeGuideTask(GuideTask::splitPane);
}

void AppState::setPanelContent(const QUuid &layoutId, const QUuid &panelId, const PanelContent &content)
{
    std::optional<Layout> layout = layoutWithId(layoutId);
    if (!layout) {
        return;
    }
    layout->root = layout->root.replacingPanelContent(panelId, content);
    persistLayout(*layout);
}

bool AppState::isOrphanedServicePanel(const LayoutNode &node) const
{
    const LayoutNode::PanelNode *panel = node.asPanel();
    if (panel == nullptr) {
        return false;
    }
    const PanelContent::Project *service = panel->content.asProject();
    if (service == nullptr) {
        return false;
    }
    for (const Workspace &workspace : m_workspaces) {
        for (const Service &s : workspace.projects) {
            if (s.id == service->id) {
                return false;
            }
        }
    }
    return true;
}

} // namespace bramblet
