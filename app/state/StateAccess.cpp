/*
 * Forwards each call to the AppState member of the same purpose, so that callers can reach stores
 * and parts with only a forward declaration of the state. This file includes the full header in
 * their place. Nothing is cached or checked here: references and pointers are passed on as the
 * state returns them.
 */
#include "state/StateAccess.h"

#include "state/AppState.h"

namespace bramblet {

// Defined here because turning an AppState pointer into a QObject pointer needs the complete
// class. Both members start from the same pointer, but only the QPointer notices destruction; get
// relies on it before handing out the plain one. A null state gives an empty guard.
StateGuard::StateGuard(AppState *state)
    : m_state(state)
    , m_object(state)
{}

// A const state still yields a store that can be changed; const here covers the state object, not
// its stores.
SettingsStore &settingsStoreOf(const AppState &state)
{
    return state.settingsStore();
}

SelectionStore &selectionStoreOf(const AppState &state)
{
    return state.selectionStore();
}

WorkspaceStore &workspaceStoreOf(const AppState &state)
{
    return state.workspaceStore();
}

LayoutStore &layoutStoreOf(const AppState &state)
{
    return state.layoutStore();
}

ServiceRunStore &serviceRunStoreOf(const AppState &state)
{
    return state.serviceRunStore();
}

QuickCommandRunStore &quickCommandRunStoreOf(const AppState &state)
{
    return state.quickCommandRunStore();
}

InterfaceFlagStore &interfaceFlagStoreOf(const AppState &state)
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

BrowserPaneStore &browserPaneStoreOf(const AppState &state)
{
    return state.browserPaneStore();
}

ResumeStore &resumeStoreOf(const AppState &state)
{
    return state.resumeStore();
}

MemoryNoticeStore &memoryNoticeStoreOf(const AppState &state)
{
    return state.memoryNoticeStore();
}

UnusedAgentStore &unusedAgentStoreOf(const AppState &state)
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

const StateNeighbours &neighboursOf(const AppState &state)
{
    return state.neighbours();
}

QString apiTokenPathOf(const AppState &state)
{
    return state.apiTokenPath();
}

QString jobsFolderPathOf(const AppState &state)
{
    return state.jobsFolderPath();
}

QString configFolderPathOf(const AppState &state)
{
    return state.configFolderPath();
}

void trackOf(AppState &state, const QString &event, const QVariantMap &properties)
{
    state.track(event, properties);
}

// Returned as a pointer because it can be null, so callers have to test it.
StatePieces *piecesOf(const AppState &state)
{
    return state.pieces();
}

void setJobNotificationHooksOf(AppState &state, const JobNotificationHooks &hooks)
{
    state.setJobNotificationHooks(hooks);
}

void setServiceNotificationHooksOf(AppState &state, const ServiceNotificationHooks &hooks)
{
    state.setServiceNotificationHooks(hooks);
}

} // namespace bramblet
