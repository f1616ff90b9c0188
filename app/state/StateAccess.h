#pragma once

// The state's owned stores and parts, reached from a reference to the state without its header.
// A view that is handed the AppState (to pass on, or because its owner has nothing narrower) but
// uses only stores includes this header and the stores' own headers, not AppState.h: a change of
// AppState.h then leaves the view's batch alone. Where a view can take the store itself, it does.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class QSettings;

namespace bramblet {

class AppState;
class BrowserPaneStore;
class ConfigurationManager;
class FloatingPaneManager;
class InterfaceFlagStore;
class LayoutStore;
class MemoryNoticeStore;
class PanelUIStore;
class ProcessManager;
class QuickCommandRunStore;
class ResumeStore;
class SelectionStore;
class ServiceRunStore;
class SettingsStore;
class StatePieces;
class UnusedAgentStore;
class WorkspaceStore;
struct JobNotificationHooks;
struct ServiceNotificationHooks;
struct StateNeighbours;

// The state for a callback that may outlive it (a menu's entry, a pane's closure, a request
// handler): null once the state has gone, like a QPointer, without the state's header.
class StateGuard {
public:
    StateGuard() = default;
    StateGuard(AppState *state);
    AppState *get() const { return m_object ? m_state : nullptr; }
    explicit operator bool() const { return m_object != nullptr; }
    AppState &operator*() const { return *get(); }
    AppState *operator->() const { return get(); }
    // The state as a QObject, for an owner or a context object; null once the state has gone.
    QObject *object() const { return m_object.data(); }

private:
    AppState *m_state = nullptr;
    QPointer<QObject> m_object;
};

SettingsStore &settingsStoreOf(const AppState &state);
SelectionStore &selectionStoreOf(const AppState &state);
WorkspaceStore &workspaceStoreOf(const AppState &state);
LayoutStore &layoutStoreOf(const AppState &state);
ServiceRunStore &serviceRunStoreOf(const AppState &state);
QuickCommandRunStore &quickCommandRunStoreOf(const AppState &state);
InterfaceFlagStore &interfaceFlagStoreOf(const AppState &state);
PanelUIStore &panelUIStoreOf(AppState &state);
FloatingPaneManager &floatingPanelManagerOf(AppState &state);
BrowserPaneStore &browserPaneStoreOf(const AppState &state);
ResumeStore &resumeStoreOf(const AppState &state);
MemoryNoticeStore &memoryNoticeStoreOf(const AppState &state);
UnusedAgentStore &unusedAgentStoreOf(const AppState &state);
ConfigurationManager &configManagerOf(AppState &state);
ProcessManager &processManagerOf(AppState &state);
QSettings &userDefaultsOf(AppState &state);
const StateNeighbours &neighboursOf(const AppState &state);
// The file the HTTP API's token is kept in, and the jobs' folder of the profile.
QString apiTokenPathOf(const AppState &state);
QString jobsFolderPathOf(const AppState &state);
// The profile's configuration folder.
QString configFolderPathOf(const AppState &state);
// Sends a usage event with its properties to the telemetry.
void trackOf(AppState &state, const QString &event, const QVariantMap &properties = {});
// Where the job runner's and the services' notifications go; the shell sets them, and clears them
// (with empty hooks) before it goes.
void setJobNotificationHooksOf(AppState &state, const JobNotificationHooks &hooks);
void setServiceNotificationHooksOf(AppState &state, const ServiceNotificationHooks &hooks);
// The state core's own start-up pieces; null when the state was built with others.
StatePieces *piecesOf(const AppState &state);

} // namespace bramblet
