#include "layout/PaneContext.h"

#include "agents/SessionStore.h"
#include "layout/PaneOperations.h"
#include "state/AppState.h"
#include "state/FloatingPanelManager.h"
#include "state/LayoutStore.h"
#include "state/PanelUIStore.h"
#include "state/QuickCommandRunStore.h"
#include "state/ServiceRunStore.h"
#include "state/WorkspaceStore.h"

#include <QLayout>
#include <QWidget>

namespace bramblet {

LayoutStore &layoutStoreOf(AppState &state)
{
    return state.layoutStore();
}

QuickCommandRunStore &quickCommandRunStoreOf(AppState &state)
{
    return state.quickCommandRunStore();
}

FloatingPanelManager &floatingPanelManagerOf(AppState &state)
{
    return state.floatingPanelManager();
}

WorkspaceStore &workspaceStoreOf(AppState &state)
{
    return state.workspaceStore();
}

ServiceRunStore &serviceRunStoreOf(AppState &state)
{
    return state.serviceRunStore();
}

const StateNeighbours &neighboursOf(AppState &state)
{
    return state.neighbours();
}

PanelActions makePanelActions(AppState &state, PaneOperations &operations)
{
    PanelUIStore &ui = state.panelUIStore();
    PanelActions a;
    a.collapseGroup = [&operations](QUuid layout, QUuid split, CollapseTarget target) {
        operations.collapseGroup(layout, split, target);
    };
    a.updateLayoutRatio = [&operations](QUuid layout, QUuid split, double ratio) {
        operations.updateLayoutRatio(layout, split, ratio);
    };
    a.removePanel = [&operations](QUuid layout, QUuid panel) { operations.removePanel(layout, panel); };
    a.splitPanel = [&state](QUuid layout, QUuid target, QUuid service, DropZone zone) {
        state.splitPanel(layout, target, service, zone);
    };
    a.movePanel = [&operations](QUuid layout, QUuid moved, QUuid target, DropZone zone) {
        operations.movePanel(layout, moved, target, zone);
    };
    a.swapPanels = [&operations](QUuid layout, QUuid panel, QUuid other) {
        operations.swapPanels(layout, panel, other);
    };
    a.togglePanelMinimized = [&operations](QUuid layout, QUuid panel) {
        operations.toggleMinimizePanel(layout, panel);
    };
    a.startPanelDrag = [&ui](QUuid panel) { ui.beginPanelDrag(panel); };
    a.endPanelDrag = [&ui] { ui.endPanelDrag(); };
    a.toggleFullscreenPanel = [&state](QUuid panel) {
        state.setFullscreenPanelId(state.fullscreenPanelId() == panel ? std::nullopt : std::optional(panel));
        Q_EMIT state.layoutStore().layoutsChanged();
    };
    a.setActiveProjectId = [&state](std::optional<QUuid> id) { state.setActiveProjectId(id); };
    a.setActiveBrowserSessionId = [&state](std::optional<QUuid> id) { state.setActiveBrowserSessionId(id); };
    a.setActiveAgentSessionId = [&state](std::optional<QUuid> id) { state.setActiveAgentSessionId(id); };
    // Agent sessions: starting and stopping go to the session store, which runs their terminals;
    // restarting, a new conversation and forking replace or add sessions in the views.
    a.startAgentSession = [&state](QUuid id) {
        state.neighbours().sessions->startAgentSessionTerminal(id, AgentStartOrigin::user);
    };
    a.stopAgentSession = [&state](QUuid id) { state.neighbours().sessions->stopAgentSession(id); };
    a.restartAgentSession = [&state](QUuid id) { state.restartAgentSession(id); };
    a.newAgentSession = [&state](QUuid id) { state.newAgentSession(id); };
    a.forkAgentSession = [&state](QUuid layout, QUuid panel, QUuid id) { state.forkAgentSession(layout, panel, id); };
    a.closeAgentPanel = [&state](QUuid layoutId, QUuid panelId, QUuid) {
        const std::optional<Layout> layout = state.layoutWithId(layoutId);
        if (!layout)
            return;
        if (const auto panel = layout->root.findPanel(panelId))
            state.closePanel(*panel, *layout);
    };
    // The stand-in's "Reattach" of a pane that floats: the same as the floating window's own.
    a.reattachPanel = [&state](QUuid panel) { state.floatingPanelManager().reattachPanel(panel); };
    a.updatePanelContent = [&state](QUuid layout, QUuid panel, const PanelContent &content) {
        state.setPanelContent(layout, panel, content);
    };
    return a;
}

void clearLayoutLater(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
}

} // namespace bramblet
