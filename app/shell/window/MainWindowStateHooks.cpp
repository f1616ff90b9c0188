/*
 * Brings the stores into line with a window that has just been shown, passes zoom factors on to
 * the configuration and finds the layout to display for a workspace. The functions do not call
 * each other: the first two write to the state they are given, the last one just reads it.
 */
#include "shell/window/MainWindowStateHooks.h"

#include "config/ConfigurationManager.h"
#include "state/InterfaceFlagStore.h"
#include "state/LayoutStore.h"
#include "state/PanelUIStore.h"
#include "state/SelectionStore.h"
#include "state/StateAccess.h"
#include "state/WorkspaceStore.h"

namespace bramblet::windowhooks {

// Runs at every showing, so each step must be harmless when repeated: an existing selection is
// kept, and the sidebar may be opened here but is not closed.
void onAppear(AppState &state)
{
    // Installed once per store; a second appearance does not add observers.
    panelUIStoreOf(state).installFullscreenObservers();
    SelectionStore &selection = selectionStoreOf(state);
    const QList<Workspace> &workspaces = workspaceStoreOf(state).workspaces();
    if (!selection.selectedWorkspaceId() && !workspaces.isEmpty()) {
        selection.setSelectedWorkspaceId(workspaces.first().id);
    }
    // Read afresh, because the step above may just have selected a workspace.
    const std::optional<QUuid> selected = selection.selectedWorkspaceId();
    if (!selected) {
        return;
    }
    const std::optional<Workspace> workspace = selection.selectedWorkspace();
    if (!workspace || workspace->id != *selected || workspace->projects.isEmpty()) {
        return;
    }
    if (!selection.selectedLayoutId() && !selection.selectedProjectId()) {
        interfaceFlagStoreOf(state).setSidebarVisible(true);
    }
}

void persistZoomLevels(AppState &state, const QMap<QUuid, double> &levels)
{
    ConfigurationManager &config = configManagerOf(state);
    TransientState transient = config.transientState();
    // Equal factors cause neither a write nor a save.
    if (transient.panelZoomLevels == levels) {
        return;
    }
    // The whole transient state is copied, changed in this one field and put back, so its other
    // fields survive.
    transient.panelZoomLevels = levels;
    config.setTransientState(std::move(transient));
    config.scheduleTransientSave();
}

std::optional<Layout> layoutForWorkspace(AppState &state, const QUuid &workspaceId)
{
    const SelectionStore &selection = selectionStoreOf(state);
    std::optional<QUuid> candidate = selection.selectedLayoutId();
    if (const auto pending = selection.pendingWorkspaceSelection()) {
        // A pending switch counts even when it names no layout: the result is then empty, not the
        // view being left.
        candidate = pending->layoutId;
    }
    if (!candidate) {
        return std::nullopt;
    }
    // For the Focus list, membership decides; the workspace named in the layout itself is not
    // compared.
    if (workspaceId == SelectionStore::focusWorkspaceId) {
        for (const Layout &layout : selection.focusLayouts()) {
            if (layout.id == *candidate) {
                return layout;
            }
        }
        return std::nullopt;
    }
    std::optional<Layout> layout = layoutStoreOf(state).layoutWithId(*candidate);
    // With a layout of workspace A selected, asking for workspace B gives nothing, so one
    // workspace's view does not appear under another.
    if (!layout || layout->workspaceId != workspaceId) {
        return std::nullopt;
    }
    return layout;
}

} // namespace bramblet::windowhooks
