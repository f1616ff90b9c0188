#include "shell/window/MainWindowStateHooks.h"

#include "state/AppState.h"
#include "state/InterfaceFlagStore.h"
#include "state/SelectionStore.h"

namespace bramblet::windowhooks {

void onAppear(AppState &state)
{
    // Installed once per store; a second appearance does not add observers.
    state.panelUIStore().installFullscreenObservers();
    if (!state.selectionStore().selectedWorkspaceId() && !state.workspaces().isEmpty()) {
        state.selectionStore().setSelectedWorkspaceId(state.workspaces().first().id);
    }
    const std::optional<QUuid> selected = state.selectionStore().selectedWorkspaceId();
    if (!selected) {
        return;
    }
    const std::optional<Workspace> workspace = state.selectedWorkspace();
    if (!workspace || workspace->id != *selected || workspace->projects.isEmpty()) {
        return;
    }
    if (!state.selectionStore().selectedLayoutId() && !state.selectionStore().selectedProjectId()) {
        state.interfaceFlagStore().setSidebarVisible(true);
    }
}

void persistZoomLevels(AppState &state, const QMap<QUuid, double> &levels)
{
    ConfigurationManager &config = state.configManager();
    TransientState transient = config.transientState();
    if (transient.panelZoomLevels == levels) {
        return;
    }
    transient.panelZoomLevels = levels;
    config.setTransientState(std::move(transient));
    config.scheduleTransientSave();
}

std::optional<Layout> layoutForWorkspace(const AppState &state, const QUuid &workspaceId)
{
    std::optional<QUuid> candidate = state.selectionStore().selectedLayoutId();
    if (const auto pending = state.selectionStore().pendingWorkspaceSelection()) {
        candidate = pending->layoutId;
    }
    if (!candidate) {
        return std::nullopt;
    }
    if (workspaceId == AppState::focusWorkspaceId) {
        for (const Layout &layout : state.focusLayouts()) {
            if (layout.id == *candidate) {
                return layout;
            }
        }
        return std::nullopt;
    }
    std::optional<Layout> layout = state.layoutWithId(*candidate);
    if (!layout || layout->workspaceId != workspaceId) {
        return std::nullopt;
    }
    return layout;
}

} // namespace bramblet::windowhooks
