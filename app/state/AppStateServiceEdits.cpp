// Adding, changing and removing services, and the stored records following their view models'
// states. A service has two copies: the stored one in its workspace and the live one in its view
// model, which also carries the run-time state and pid; every change here keeps both.

#include "state/AppState.h"
#include "state/LayoutStore.h"
#include "state/SelectionStore.h"

#include "config/StorageMigrationManager.h"
#include "model/Log.h"
#include "model/Paths.h"
#include "state/InterfaceFlagStore.h"
#include "state/ServiceRunStore.h"
#include "state/WorkspaceStore.h"

#include <QPointer>

#include <algorithm>

namespace bramblet {

// Keeps the stored service records in step with what happens to services at run time. State
// reports end in the stored workspaces, plain edits pass on to the workspace store, and a removal
// works through agent sessions, views, browser tabs, run state and configuration. The removal is a
// coroutine because the service is stopped first; it carries ids across that wait and looks the
// records up afterwards.
void AppState::noteResumedAppStarted(const Service &service, const QString &line)
{
    m_neighbours.layoutOps->noteResumedAppStarted(service, line);
}

// Copies a reported state into the stored record with the same id, searching the workspaces until
// the first match. A service found in none of them changes nothing there, but the guide task below
// can still complete.
void AppState::serviceStateDidChange(const Service &service, ProcessState state)
{
    m_neighbours.layoutOps->pruneServicesStartingResumedApp();
    bool changed = false;
    for (Workspace &workspace : storedWorkspaces()) {
        const auto it = std::find_if(workspace.projects.begin(), workspace.projects.end(),
                                     [&](const Service &s) { return s.id == service.id; });
        if (it != workspace.projects.end()) {
            // Compared before it is overwritten, so a repeated report of the same state sends no
            // workspacesChanged; that signal also sets off the view order refresh and the folder
            // tracking.
            changed = it->state != state;
            it->state = state;
            break;
        }
    }
    if (changed) {
        Q_EMIT m_workspaceStore->workspacesChanged();
    }
    if (state == ProcessState::running) {
        completeGuideTask(GuideTask::startService);
    }
}

bool AppState::addService(const Service &service, const QUuid &workspaceId, bool select)
{
    return m_workspaceStore->addService(service, workspaceId, select);
}

// Reuses the pane of a service that no longer exists for a new one. It returns true only when the
// selected view belongs to the given workspace, consists of a single pane, and that pane shows a
// service id that allServices() does not contain; otherwise the view is left as it was.
bool AppState::placeServiceInSelectedView(const Service &service, const QUuid &workspaceId)
{
    if (!m_selectionStore->selectedLayoutId()) {
        return false;
    }
    std::optional<Layout> view = layoutWithId(*m_selectionStore->selectedLayoutId());
    if (!view || view->workspaceId != workspaceId || !view->root.isPanel()) {
        return false;
    }
    const LayoutNode::PanelNode pane = view->root.allPanels().first();
    if (!pane.content.asProject()) {
        return false;
    }
    const QUuid shown = pane.content.asProject()->id;
    const QList<Service> all = allServices();
    // A pane whose service still exists is in use, so it is not taken over.
    if (std::any_of(all.cbegin(), all.cend(), [&](const Service &s) { return s.id == shown; })) {
        return false;
    }
    // The pane keeps its id and gets new content, and the view takes the name of the new service.
    // Both are changes to a local copy until persistLayout runs.
    view->root = view->root.replacingPanelContent(pane.id, PanelContent::project(service.id));
    view->name = service.name;
    persistLayout(*view);
    return true;
}

void AppState::updateService(const Service &service)
{
    m_workspaceStore->updateService(service);
}

void AppState::setServiceWorkingDirectory(const Service &service, const QString &path)
{
    m_workspaceStore->setServiceWorkingDirectory(service, path);
}

QCoro::Task<> AppState::removeService(QUuid serviceId, QUuid workspaceId)
{
    // The application state can be destroyed while the stop is awaited, so the guard is tested
    // before any member is touched again. No later step suspends, so one test is enough.
    QPointer<AppState> self(this);
    co_await stopService(serviceId);
    if (!self) {
        co_return;
    }
    m_neighbours.sessions->detachAgentSessionsFromService(serviceId);
    // A copy of the list, so persistLayout can change the store's own list while this loop runs.
    // Views whose tree comes out equal are not saved.
    const QList<Layout> views = m_layoutStore->layouts();
    for (const Layout &view : views) {
        const LayoutNode detached = view.root.clearingAgentProject(serviceId);
        if (!(detached == view.root)) {
            Layout changed = view;
            changed.root = detached;
            persistLayout(changed);
        }
    }
    // The ids are gathered first because closing a session may change the map, which would
    // invalidate an iterator still walking it.
    QList<QUuid> tabs;
    for (auto it = m_neighbours.sessions->browserSessions.cbegin(); it != m_neighbours.sessions->browserSessions.cend();
         ++it) {
        if (it->projectId == serviceId) {
            tabs.append(it.key());
        }
    }
    for (const QUuid &id : std::as_const(tabs)) {
        m_neighbours.sessions->closeBrowserSession(id);
    }
    if (m_selectionStore->selectedProjectId() == serviceId) {
        m_selectionStore->setSelectedProjectId(std::nullopt);
    }
    m_interfaceFlagStore->forgetService(serviceId);
    m_serviceRunStore->removeServiceState(serviceId);
    Q_EMIT m_serviceRunStore->viewModelsChanged();

    const auto found = std::find_if(storedWorkspaces().begin(), storedWorkspaces().end(),
                                    [&](const Workspace &w) { return w.id == workspaceId; });
    // With an unknown workspace the removal ends here; the session, view and run state cleanup
    // above has already happened.
    if (found == storedWorkspaces().end()) {
        co_return;
    }
    Workspace workspace = *found;
    const auto stored = std::find_if(workspace.projects.cbegin(), workspace.projects.cend(),
                                     [&](const Service &s) { return s.id == serviceId; });
    // The record is copied out before removeService changes the list that the iterator points
    // into.
    const std::optional<Service> removed = stored == workspace.projects.cend() ? std::nullopt : std::optional(*stored);
    workspace.removeService(serviceId);
    *found = workspace;
    // The found iterator is not used after this signal, so handlers may change the workspace list.
    // The configuration calls below work on the local copy.
    Q_EMIT m_workspaceStore->workspacesChanged();
    // If the workspace had no such record, an empty service with just the id set stands in, so the
    // configuration is still asked to delete that id.
    Service gone = removed.value_or(Service{});
    gone.id = serviceId;
    m_configManager->deleteService(gone, workspaceId);
    m_configManager->updateWorkspace(workspace);
    // Only the panes of the service just removed go; empty panes and empty views stay.
    pruneLayouts({serviceId});
    // A new selection is looked for only if this workspace is still the selected one and neither a
    // view nor a service is selected, so a choice the user made meanwhile stays.
    if (m_selectionStore->selectedWorkspaceId() == workspaceId && !m_selectionStore->selectedLayoutId() &&
        !m_selectionStore->selectedProjectId()) {
        restoreSelectionForWorkspace(workspaceId);
    }
    m_neighbours.telemetry->track(QStringLiteral("project_deleted"));
}

} // namespace bramblet
