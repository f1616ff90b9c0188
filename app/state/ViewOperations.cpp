/*
 * Passes operations on views and panes on to the object that carries them out. Plain view edits
 * and the tab bars' questions go to the layout store, the Focus list goes to the selection store,
 * and the rest goes to AppState itself. The functions hold no data and check no argument: an
 * unknown id, an empty optional or a false result passes through as it is. The state is borrowed
 * for the length of the call, and what a function returns is the callee's own answer.
 */
#include "state/ViewOperations.h"

#include "state/AppState.h"
#include "state/LayoutStore.h"

namespace bramblet::viewops {

// Nothing is retried or reported here when the store answers false, so a caller that cares must
// look at the result.
bool addLayout(AppState &state, const Layout &layout)
{
    return state.layoutStore().addLayout(layout);
}

void persistLayout(AppState &state, const Layout &layout)
{
    state.layoutStore().persistLayout(layout);
}

void selectLayout(AppState &state, const QUuid &layoutId, LayoutSwitchSource source)
{
    state.selectLayout(layoutId, source);
}

void revealLayout(AppState &state, const Layout &layout)
{
    state.revealLayout(layout);
}

void closeLayout(AppState &state, const Layout &layout, bool remember)
{
    state.closeLayout(layout, remember);
}

bool isOrphanedServicePanel(const AppState &state, const LayoutNode &node)
{
    return state.isOrphanedServicePanel(node);
}

void createNewView(AppState &state, const QUuid &workspaceId)
{
    state.layoutStore().createNewView(workspaceId);
}

bool newViewInSelectedWorkspace(AppState &state)
{
    return state.layoutStore().newViewInSelectedWorkspace();
}

// The offsets form a list, so their order and any duplicates reach the store, unlike the set that
// moveFocusLayouts takes.
void reorderLayouts(AppState &state, const QList<int> &sourceOffsets, int destination, const QUuid &workspaceId)
{
    state.layoutStore().reorderLayouts(sourceOffsets, destination, workspaceId);
}

void moveLayoutToWorkspace(AppState &state, const QUuid &layoutId, const QUuid &targetWorkspaceId)
{
    state.layoutStore().moveLayoutToWorkspace(layoutId, targetWorkspaceId);
}

// No header for the selection store is included by name, so its full type has to arrive through
// AppState.h or LayoutStore.h.
void addLayoutToFocus(AppState &state, const QUuid &layoutId)
{
    state.selectionStore().addLayoutToFocus(layoutId);
}

void removeLayoutFromFocus(AppState &state, const QUuid &layoutId)
{
    state.selectionStore().removeLayoutFromFocus(layoutId);
}

// A set carries no order and no duplicates: offsets 2, 2 and 0 arrive as the two members 0 and 2.
bool moveFocusLayouts(AppState &state, const QSet<int> &offsets, int target)
{
    return state.selectionStore().moveFocusLayouts(offsets, target);
}

// The state is const here, as in the other questions, so layoutStore() must stay callable on a
// const AppState.
QList<Layout> layoutsForTabBar(const AppState &state, const QUuid &workspaceId)
{
    return state.layoutStore().layoutsForTabBar(workspaceId);
}

QString colorOfLayout(const AppState &state, const Layout &layout)
{
    return state.layoutStore().colorOfLayout(layout);
}

bool isLayoutActive(const AppState &state, const Layout &layout)
{
    return state.layoutStore().isLayoutActive(layout);
}

bool layoutHasUnread(const AppState &state, const Layout &layout)
{
    return state.layoutStore().layoutHasUnread(layout);
}

bool workspaceHasUnread(const AppState &state, const QUuid &workspaceId)
{
    return state.layoutStore().workspaceHasUnread(workspaceId);
}

bool focusHasUnread(const AppState &state)
{
    return state.layoutStore().focusHasUnread();
}

QSet<QUuid> agentSessionIdsOfWorkspace(const AppState &state, const QUuid &workspaceId)
{
    return state.layoutStore().agentSessionIdsOfWorkspace(workspaceId);
}

void splitActivePanel(AppState &state, DropZone edge)
{
    state.splitActivePanel(edge);
}

void removePanel(AppState &state, const QUuid &layoutId, const QUuid &panelId)
{
    state.layoutStore().removePanel(layoutId, panelId);
}

void detachPanel(AppState &state, const QUuid &layoutId, const QUuid &panelId)
{
    state.detachPanel(layoutId, panelId);
}

// The pane comes first and the view second, the reverse of removePanel and detachPanel. Both are
// QUuid, so swapped arguments still compile.
void movePanelsToLayout(AppState &state, const QUuid &panelId, const QUuid &targetLayoutId)
{
    state.movePanelsToLayout(panelId, targetLayoutId);
}

void createLayoutFromPanel(AppState &state, const QUuid &panelId, const QUuid &workspaceId)
{
    state.createLayoutFromPanel(panelId, workspaceId);
}

// The host pointer is handed on without a null check and is not kept here.
void performCloseCommand(AppState &state, PaneCloseHost *host)
{
    state.performCloseCommand(host);
}

void reopenClosedLayout(AppState &state)
{
    state.reopenClosedLayout();
}

bool toggleActiveBrowserFullscreen(AppState &state)
{
    return state.toggleActiveBrowserFullscreen();
}

// An empty optional stays empty on its way to AppState; it is not turned into a null QUuid.
void setFullscreenPanelId(AppState &state, std::optional<QUuid> id)
{
    state.setFullscreenPanelId(id);
}

void setActiveAgentSessionId(AppState &state, std::optional<QUuid> id)
{
    state.setActiveAgentSessionId(id);
}

// The default for layoutId stands in the header's declaration and must not be repeated here, since
// C++ allows a default argument only once in the same scope.
void openAgentSessionPanel(AppState &state, const AgentSession &session, const std::optional<QUuid> &projectId,
                           const std::optional<QUuid> &layoutId)
{
    state.openAgentSessionPanel(session, projectId, layoutId);
}

void recordMemoryFootprintContext(AppState &state)
{
    state.recordMemoryFootprintContext();
}

// The set is passed on by reference and not copied here, so a caller that needs it across later
// changes to the state should take its own copy.
const QSet<QUuid> &selectedLayoutAgentSessionIds(const AppState &state)
{
    return state.selectedLayoutAgentSessionIds();
}

void splitPanel(AppState &state, const QUuid &layoutId, const QUuid &panelId, const QUuid &serviceId, DropZone edge)
{
    state.splitPanel(layoutId, panelId, serviceId, edge);
}

void setPanelContent(AppState &state, const QUuid &layoutId, const QUuid &panelId, const PanelContent &content)
{
    state.setPanelContent(layoutId, panelId, content);
}

// The moved pane comes before the target pane, and swapping the two ids would compile.
void movePanel(AppState &state, const QUuid &layoutId, const QUuid &movedPanelId, const QUuid &targetPanelId,
               DropZone edge)
{
    state.movePanel(layoutId, movedPanelId, targetPanelId, edge);
}

// Takes the pane and its view as objects, where the neighbouring operations take ids, so both
// references must stay valid for the whole call.
void closePanel(AppState &state, const LayoutNode::PanelNode &panel, const Layout &layout)
{
    state.closePanel(panel, layout);
}

bool isPanelMinimizable(const AppState &state, const QUuid &layoutId, const QUuid &panelId)
{
    return state.isPanelMinimizable(layoutId, panelId);
}

void toggleMinimizePanel(AppState &state, const QUuid &layoutId, const QUuid &panelId)
{
    state.toggleMinimizePanel(layoutId, panelId);
}

void toggleCollapsePanel(AppState &state, const QUuid &layoutId, const QUuid &panelId)
{
    state.toggleCollapsePanel(layoutId, panelId);
}

QSet<QUuid> draggedPanelGroup(const AppState &state, const QUuid &layoutId)
{
    return state.draggedPanelGroup(layoutId);
}

void sessionRunStatesChanged(AppState &state)
{
    state.sessionRunStatesChanged();
}

} // namespace bramblet::viewops
