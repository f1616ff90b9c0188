// Folder projects and moving services and folders between workspaces: the workspace store's
// (WorkspaceStoreFolders.cpp), which these forward to; removing a folder with its services, which
// stops them, is the state's own.

#include "state/AppState.h"
#include "state/WorkspaceStore.h"

#include <QPointer>

namespace bramblet {

// Apart from removeProjectAndServices, the methods hand their arguments to m_workspaceStore and
// return its answer unchanged, with no checks of their own, so the store decides what happens for
// an unknown id. removeProjectAndServices is a coroutine that combines these lookups with
// removeService, waiting for each service to go before the folder itself is removed.
std::optional<Project> AppState::projectWithId(const QUuid &projectId) const
{
    return m_workspaceStore->projectWithId(projectId);
}

std::optional<Workspace> AppState::workspaceOfProject(const QUuid &projectId) const
{
    return m_workspaceStore->workspaceOfProject(projectId);
}

std::optional<Project> AppState::projectForPath(const QString &path, const Workspace &workspace) const
{
    return m_workspaceStore->projectForPath(path, workspace);
}

std::optional<Project> AppState::projectForAgentSession(const AgentSession &session, const Workspace &workspace) const
{
    return m_workspaceStore->projectForAgentSession(session, workspace);
}

std::optional<Project> AppState::projectForPathInAnyWorkspace(const QString &path) const
{
    return m_workspaceStore->projectForPathInAnyWorkspace(path);
}

std::optional<Project> AppState::projectOfService(const Service &service) const
{
    return m_workspaceStore->projectOfService(service);
}

QHash<QUuid, QList<AgentSession>> AppState::agentSessionsByProject(const Workspace &workspace) const
{
    return m_workspaceStore->agentSessionsByProject(workspace);
}

QList<Project> AppState::sortedProjectsOfLayout(const Layout &layout) const
{
    return m_workspaceStore->sortedProjectsOfLayout(layout);
}

QList<Project> AppState::projectAncestry(const Project &project) const
{
    return m_workspaceStore->projectAncestry(project);
}

int AppState::layoutsContainingService(const QUuid &serviceId) const
{
    return m_workspaceStore->layoutsContainingService(serviceId);
}

QList<ProjectLinkItem> AppState::projectLinkItems(const Project &project, const Workspace &workspace) const
{
    return m_workspaceStore->projectLinkItems(project, workspace);
}

QList<Project> AppState::projectsOfLayout(const Layout &layout) const
{
    return m_workspaceStore->projectsOfLayout(layout);
}

std::optional<Project> AppState::addProject(const QString &folderPath, const QUuid &workspaceId)
{
    return m_workspaceStore->addProject(folderPath, workspaceId);
}

void AppState::updateProject(const Project &project)
{
    m_workspaceStore->updateProject(project);
}

void AppState::relocateProject(const QUuid &projectId, const QString &newFolderPath)
{
    m_workspaceStore->relocateProject(projectId, newFolderPath);
}

void AppState::removeProject(const QUuid &projectId)
{
    m_workspaceStore->removeProject(projectId);
}

bool AppState::moveServiceToWorkspace(const QUuid &serviceId, const QUuid &targetWorkspaceId)
{
    return m_workspaceStore->moveServiceToWorkspace(serviceId, targetWorkspaceId);
}

void AppState::moveProjectToWorkspace(const QUuid &projectId, const QUuid &targetWorkspaceId)
{
    m_workspaceStore->moveProjectToWorkspace(projectId, targetWorkspaceId);
}

// The id is taken by value because the coroutine uses it again after suspending, when a caller's
// reference could be gone.
QCoro::Task<> AppState::removeProjectAndServices(QUuid projectId)
{
    const std::optional<Workspace> workspace = workspaceOfProject(projectId);
    // An unknown folder ends the coroutine before anything is removed.
    if (!workspace || !workspace->projectWithId(projectId)) {
        co_return;
    }
    QPointer<AppState> self(this);
    // This walks a copy of the workspace taken before the first removal, so changes removeService
    // makes to the stored one do not disturb the loop. A service added to the folder meanwhile is
    // not visited.
    for (const Service &service : workspace->servicesInProject(projectId)) {
        co_await removeService(service.id, workspace->id);
        // The state may be destroyed while the coroutine is suspended. The check follows each
        // await, the last one included, so neither the next round nor removeProject touches a dead
        // object.
        if (!self) {
            co_return;
        }
    }
    // The folder goes last, so it still exists while its services are being removed. For a folder
    // without services the loop is skipped and this happens at once.
    removeProject(projectId);
}

} // namespace bramblet
