/*
 * Passes operations on workspaces, folder projects, services and worktrees on to the object that
 * carries them out. Project queries and edits go mostly to the workspace store, selecting a
 * workspace goes to the selection store, and the rest goes to AppState. No data is held and no
 * argument is checked here, so empty optionals and unknown ids reach the callee as given.
 * Functions that return a task are not coroutines themselves: they hand over the callee's task,
 * and the caller awaits that.
 */
#include "state/WorkspaceOperations.h"

#include "state/AppState.h"
#include "state/ResumeStore.h"
#include "state/WorkspaceStore.h"

namespace bramblet::workspaceops {

// Taken by value and moved on, so a caller that is done with its workspace can move it in and
// avoid a copy.
void addWorkspace(AppState &state, Workspace workspace)
{
    state.workspaceStore().addWorkspace(std::move(workspace));
}

void selectWorkspace(AppState &state, const QUuid &id)
{
    state.selectionStore().selectWorkspace(id);
}

void expandWorkspace(AppState &state, const QUuid &id)
{
    state.workspaceStore().expandWorkspace(id);
}

void reorderWorkspaces(AppState &state, const QList<int> &sourceIndices, int destination)
{
    state.workspaceStore().reorderWorkspaces(sourceIndices, destination);
}

// With no coroutine frame here, this function's parameter does not live as long as the task. The
// AppState member must therefore take the workspace by value; a reference would dangle once the
// task suspends.
QCoro::Task<> deleteWorkspace(AppState &state, Workspace workspace)
{
    return state.deleteWorkspace(std::move(workspace));
}

// The project comes back by value, so editing it leaves the stored one as it was until the caller
// passes the edit on, for example to updateProject.
std::optional<Project> projectWithId(const AppState &state, const QUuid &projectId)
{
    return state.workspaceStore().projectWithId(projectId);
}

std::optional<Project> projectOfService(const AppState &state, const Service &service)
{
    return state.workspaceStore().projectOfService(service);
}

std::optional<Project> projectForAgentSession(const AppState &state, const AgentSession &session,
                                              const Workspace &workspace)
{
    return state.workspaceStore().projectForAgentSession(session, workspace);
}

QHash<QUuid, QList<AgentSession>> agentSessionsByProject(const AppState &state, const Workspace &workspace)
{
    return state.workspaceStore().agentSessionsByProject(workspace);
}

QList<Project> projectsOfLayout(const AppState &state, const Layout &layout)
{
    return state.workspaceStore().projectsOfLayout(layout);
}

// The folder may yield no project, so callers must test the optional before they use it.
std::optional<Project> addProject(AppState &state, const QString &folderPath, const QUuid &workspaceId)
{
    return state.workspaceStore().addProject(folderPath, workspaceId);
}

void updateProject(AppState &state, const Project &project)
{
    state.workspaceStore().updateProject(project);
}

void relocateProject(AppState &state, const QUuid &projectId, const QString &newFolderPath)
{
    state.workspaceStore().relocateProject(projectId, newFolderPath);
}

void removeProject(AppState &state, const QUuid &projectId)
{
    state.workspaceStore().removeProject(projectId);
}

// The id is taken by value, unlike in removeProject, because the work can still be running after
// the caller's variable is gone. The AppState member needs its own copy for the same reason.
QCoro::Task<> removeProjectAndServices(AppState &state, QUuid projectId)
{
    return state.removeProjectAndServices(projectId);
}

void moveProjectToWorkspace(AppState &state, const QUuid &projectId, const QUuid &targetWorkspaceId)
{
    state.workspaceStore().moveProjectToWorkspace(projectId, targetWorkspaceId);
}

std::optional<Workspace> workspaceOfProject(const AppState &state, const QUuid &projectId)
{
    return state.workspaceStore().workspaceOfProject(projectId);
}

QCoro::Task<> removeService(AppState &state, QUuid serviceId, QUuid workspaceId)
{
    return state.removeService(serviceId, workspaceId);
}

int layoutsContainingService(const AppState &state, const QUuid &serviceId)
{
    return state.workspaceStore().layoutsContainingService(serviceId);
}

QString effectiveWorkingDirectory(const AppState &state, const Service &service)
{
    return state.effectiveWorkingDirectory(service);
}

QList<Service> allServices(const AppState &state)
{
    return state.allServices();
}

int runningServiceCount(const AppState &state)
{
    return state.runningServiceCount();
}

QList<Service> requirementCandidates(const AppState &state, const QUuid &serviceId)
{
    return state.requirementCandidates(serviceId);
}

// preference and askChoice have the same type and stand side by side, so swapping them compiles
// without a warning. openWorkspaceLink takes no askChoice.
LinkOpenOutcome openProjectLink(AppState &state, const ProjectLink &link, const QUuid &serviceId,
                                std::optional<LinkOpenPreference> preference,
                                std::optional<LinkOpenPreference> askChoice, std::optional<QString> source)
{
    return state.openProjectLink(link, serviceId, preference, askChoice, std::move(source));
}

LinkOpenOutcome openWorkspaceLink(AppState &state, const ProjectLink &link, const QUuid &workspaceId,
                                  std::optional<LinkOpenPreference> preference, std::optional<QString> source)
{
    return state.openWorkspaceLink(link, workspaceId, preference, std::move(source));
}

bool placeServiceInSelectedView(AppState &state, const Service &service, const QUuid &workspaceId)
{
    return state.placeServiceInSelectedView(service, workspaceId);
}

QList<Service> servicesForWorktree(const AppState &state, const GitWorktree &worktree, const Project &project)
{
    return state.servicesForWorktree(worktree, project);
}

// This overload gets only the service's id and no list of worktrees; the one below gets the
// service itself and the list. They differ in the number of arguments, four here and five there,
// so a call cannot be ambiguous.
RunFolders runFromChoices(const AppState &state, const QUuid &serviceId, const GitWorktree &worktree,
                          const Project &project)
{
    return state.runFromChoices(serviceId, worktree, project);
}

RunFolders runFromChoices(const AppState &state, const Service &service, const GitWorktree &worktree,
                          const Project &project, const QList<GitWorktree> &worktrees)
{
    return state.runFromChoices(service, worktree, project, worktrees);
}

RunFromOptions runFromOptions(const AppState &state, const Service &service, const QList<GitWorktree> &worktrees)
{
    return state.runFromOptions(service, worktrees);
}

// Accepts the same map type that runFromChoices returns, so a choice can be passed straight in.
// The map is moved along, and the AppState member must own it for as long as the task runs.
QCoro::Task<> runServicesFromFolders(AppState &state, RunFolders folders)
{
    return state.runServicesFromFolders(std::move(folders));
}

std::optional<GitWorktree> worktreeContainingPath(const AppState &state, const QString &path)
{
    return state.worktreeContainingPath(path);
}

void startAgentInWorktree(AppState &state, const AgentType &agentType, const GitWorktree &worktree,
                          const Project &project, bool opensNewView)
{
    state.startAgentInWorktree(agentType, worktree, project, opensNewView);
}

void clearViewFoldersUnder(AppState &state, const QString &folder)
{
    state.clearViewFoldersUnder(folder);
}

// Path, title and source are all strings, so their order is the only thing that tells them apart.
// The optional result goes back as AppState gives it.
std::optional<QString> openChangesReview(AppState &state, const QString &path, const QString &title,
                                         const QString &source)
{
    return state.openChangesReview(path, title, source);
}

QString changesReviewTitle(const AppState &state, const QString &checkout)
{
    return state.changesReviewTitle(checkout);
}

// A QCoro::Task starts running when it is created, not when it is awaited, so the load is already
// under way when this returns. Awaiting the task is how a caller learns that it has ended.
QCoro::Task<> loadInitialState(AppState &state)
{
    return state.loadInitialState();
}

// The header only declares ResumeGroup, and returning a list of them by value needs the full type,
// so the includes above must supply it.
QList<ResumeGroup> servicesToResume(const AppState &state)
{
    return state.servicesToResume();
}

void skipResume(AppState &state, bool rememberChoice)
{
    state.skipResume(rememberChoice);
}

QCoro::Task<> resumePreviousSession(AppState &state)
{
    return state.resumePreviousSession();
}

} // namespace bramblet::workspaceops
