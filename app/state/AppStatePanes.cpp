// New panes and what a pane shows: splitting the active or a given pane, replacing a pane's
// content, and telling empty panes apart. Also where the pane UI store and the floating panel
// manager are made and wired.

#include "state/AppState.h"
#include "state/LayoutStore.h"

#include "state/InterfaceFlagStore.h"

#include <QPointer>

namespace bramblet {

namespace {

// A split works on a copy of the layout: inserting into the tree yields a new tree or nothing, and
// only a new tree is written into the copy and passed to persistLayout. splitActivePanel finds its
// target through activePanelId, while splitPanel and setPanelContent are told the layout and pane
// by id. constructPanelStores has to run before bindFloatingPanels, which dereferences both
// objects it makes.
LayoutNode::PanelNode newPanel(const QUuid &serviceId)
{
    return LayoutNode::PanelNode{QUuid::createUuid(), PanelContent::project(serviceId), false};
}

} // namespace

// The first match wins: the active agent session, then the active service, then the active browser
// session. An active id without a pane in this tree falls through to the next kind, and the tree's
// last pane is the final resort, so the result is empty only if the tree names no last pane
// either.
std::optional<QUuid> AppState::activePanelId(const LayoutNode &tree) const
{
    if (m_layoutStore->activeAgentSessionId()) {
        if (const auto id = tree.panelIdForAgentSession(*m_layoutStore->activeAgentSessionId())) {
            return id;
        }
    }
    if (const std::optional<QUuid> activeService = m_layoutStore->activeProjectId()) {
        if (const auto id = tree.panelIdForService(*activeService)) {
            return id;
        }
    }
    if (const std::optional<QUuid> activeTab = m_layoutStore->activeBrowserSessionId()) {
        if (const auto id = tree.panelIdForBrowserSession(*activeTab)) {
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
    // Set before persistLayout, so the id is already in the layout store when the changed layout
    // goes out.
    m_layoutStore->setPanelAwaitingFocus(panel.id);
    const std::optional<LayoutNode> tree = layout->root.insertingPanel(*target, panel, edge, 0.5);
    if (!tree) {
        // The pane was never inserted, so leaving its id here would keep the store waiting for a
        // pane that does not exist.
        m_layoutStore->setPanelAwaitingFocus(std::nullopt);
        return;
    }
    layout->root = tree->normalizingMinimized(false);
    // Done only once the insertion has succeeded, so a failed split leaves the fullscreen pane as
    // it was.
    setFullscreenPanelId(std::nullopt);
    persistLayout(*layout);
    m_neighbours.telemetry->track(QStringLiteral("panel_split"));
    completeGuideTask(GuideTask::splitPane);
}

// Works on any layout by id, selected or not. Unlike splitActivePanel it requests no focus for the
// new pane and leaves fullscreen alone.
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

// True only for a pane whose service id is in no stored workspace. That covers a pane just made by
// splitActivePanel: its random id matches nothing in the loop, so it counts as orphaned. Split
// nodes and panes with other content give false.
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
    for (const Workspace &workspace : storedWorkspaces()) {
        for (const Service &s : workspace.projects) {
            if (s.id == service->id) {
                return false;
            }
        }
    }
    return true;
}

// The pane UI store and floating panels.

void AppState::constructPanelStores()
{
    // The same quiet default fillDetached would give; the store needs it now.
    if (!m_neighbours.telemetry) {
        m_neighbours.telemetry = std::make_shared<TelemetryPort>();
    }
    // The store is shared and may outlive this object. The callbacks therefore hold a guarded
    // pointer: once the state is gone, actions do nothing and queries answer false.
    QPointer<AppState> self(this);
    PanelUIStore::Options options;
    options.telemetry = m_neighbours.telemetry;
    options.timers = m_timers;
    options.completeGuideTask = [self](GuideTask task) {
        if (self) {
            self->completeGuideTask(task);
        }
    };
    options.isShowingWelcome = [self] {
        return self && self->settings().guide.firstLaunch == GuideSettings::FirstLaunchStage::welcome;
    };
    options.sidebarVisible = [self] { return self && self->m_interfaceFlagStore->sidebarVisible(); };
    options.setSidebarVisible = [self](bool visible) {
        if (self) {
            self->m_interfaceFlagStore->setSidebarVisible(visible);
        }
    };
    m_panelUIStore = std::make_shared<PanelUIStore>(std::move(options));
    // A panels neighbour supplied earlier is kept. It may then be a different object from
    // m_panelUIStore, which is still created and is the one bindFloatingPanels wires up.
    if (!m_neighbours.panels) {
        m_neighbours.panels = m_panelUIStore;
    }
    m_floatingPanelManager = std::make_unique<FloatingPaneManager>();
}

void AppState::bindFloatingPanels()
{
    // Ownership stays with m_floatingPanelManager; the store gets a bare pointer that is valid
    // only while the manager lives.
    m_panelUIStore->setFloatingPanels(m_floatingPanelManager.get());
    m_floatingPanelManager->bind(FloatingPaneManager::Neighbours{
        m_neighbours.terminals, m_neighbours.browsers, m_neighbours.panels, m_neighbours.telemetry, m_timers});
    // The manager is the connection's context object, so Qt drops the connection when the manager
    // is destroyed and the lambda cannot run on a dead one.
    connect(m_layoutStore.get(), &LayoutStore::layoutsChanged, m_floatingPanelManager.get(),
            [this] { m_floatingPanelManager->layoutsDidChange(m_layoutStore->layouts()); });
    connect(this, &AppState::themeChanged, m_floatingPanelManager.get(), [this] {
        if (m_floatingPanelManager->theme() != theme()) {
            m_floatingPanelManager->applyTheme(theme());
        }
    });
}

} // namespace bramblet
