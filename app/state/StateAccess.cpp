#include "state/StateAccess.h"

#include "state/AppState.h"

namespace bramblet {

SettingsStore &settingsStoreOf(AppState &state)
{
    return state.settingsStore();
}

SelectionStore &selectionStoreOf(AppState &state)
{
    return state.selectionStore();
}

WorkspaceStore &workspaceStoreOf(AppState &state)
{
    return state.workspaceStore();
}

LayoutStore &layoutStoreOf(AppState &state)
{
    return state.layoutStore();
}

ServiceRunStore &serviceRunStoreOf(AppState &state)
{
    return state.serviceRunStore();
}

QuickCommandRunStore &quickCommandRunStoreOf(AppState &state)
{
    return state.quickCommandRunStore();
}

InterfaceFlagStore &interfaceFlagStoreOf(AppState &state)
{
    return state.interfaceFlagStore();
}

PanelUIStore &panelUIStoreOf(AppState &state)
{
    return state.panelUIStore();
}

FloatingPaneManager &floatingPanelManagerOf(AppState &state)
{
    return state.floatingPanelManager();
}

BrowserPaneStore &browserPaneStoreOf(AppState &state)
{
    return state.browserPaneStore();
}

ResumeStore &resumeStoreOf(AppState &state)
{
    return state.resumeStore();
}

MemoryNoticeStore &memoryNoticeStoreOf(AppState &state)
{
    return state.memoryNoticeStore();
}

UnusedAgentStore &unusedAgentStoreOf(AppState &state)
{
    return state.unusedAgentStore();
}

ConfigurationManager &configManagerOf(AppState &state)
{
    return state.configManager();
}

ProcessManager &processManagerOf(AppState &state)
{
    return state.processManager();
}

QSettings &userDefaultsOf(AppState &state)
{
    return state.userDefaults();
}

const StateNeighbours &neighboursOf(AppState &state)
{
    return state.neighbours();
}

QString apiTokenPathOf(AppState &state)
{
    return state.apiTokenPath();
}

StatePieces *piecesOf(AppState &state)
{
    return state.pieces();
}

} // namespace bramblet
