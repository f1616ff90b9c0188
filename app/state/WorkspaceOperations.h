#pragma once

// The state's operations on workspaces, their folders and services that windows, the sidebar and
// menus call: adding, selecting, reordering and deleting workspaces; the folders' queries and
// edits; removing a service and where services run; running services and agents on worktrees;
// and the start-up load and resume. Each is done by the store that owns its data (workspaces and
// folder projects by WorkspaceStore, the selection by SelectionStore) or, where it reaches across
// the stores (deleting a workspace, removing services, the load), by AppState; this header is the
// one entry point for callers that hold only the state, so that they need neither AppState.h nor
// what it includes. Each function does exactly what AppState's member of the same name does. GUI
// thread only.

#include "model/AgentSession.h"
#include "model/GitWorktree.h"
#include "model/Layout.h"
#include "model/LinkOpenPreference.h"
#include "model/Project.h"
#include "model/ProjectLink.h"
#include "model/Service.h"
#include "model/Workspace.h"
#include "state/RunFromOptions.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

namespace bramblet {

class AgentType;
class AppState;
enum class LinkOpenOutcome;
struct ResumeGroup;

namespace workspaceops {

// Service id to the folder it runs from; an empty folder means its own.
using RunFolders = QMap<QUuid, QString>;

// Workspaces.
void addWorkspace(AppState &state, Workspace workspace);
void selectWorkspace(AppState &state, const QUuid &id);
void expandWorkspace(AppState &state, const QUuid &id);
void reorderWorkspaces(AppState &state, const QList<int> &sourceIndices, int destination);
QCoro::Task<> deleteWorkspace(AppState &state, Workspace workspace);

// Folder projects.
std::optional<Project> projectWithId(const AppState &state, const QUuid &projectId);
std::optional<Project> projectOfService(const AppState &state, const Service &service);
std::optional<Project> projectForAgentSession(const AppState &state, const AgentSession &session,
                                              const Workspace &workspace);
QHash<QUuid, QList<AgentSession>> agentSessionsByProject(const AppState &state, const Workspace &workspace);
QList<Project> projectsOfLayout(const AppState &state, const Layout &layout);
std::optional<Project> addProject(AppState &state, const QString &folderPath, const QUuid &workspaceId);
void updateProject(AppState &state, const Project &project);
void relocateProject(AppState &state, const QUuid &projectId, const QString &newFolderPath);
void removeProject(AppState &state, const QUuid &projectId);
QCoro::Task<> removeProjectAndServices(AppState &state, QUuid projectId);
void moveProjectToWorkspace(AppState &state, const QUuid &projectId, const QUuid &targetWorkspaceId);
std::optional<Workspace> workspaceOfProject(const AppState &state, const QUuid &projectId);

// Services.
QCoro::Task<> removeService(AppState &state, QUuid serviceId, QUuid workspaceId);
int layoutsContainingService(const AppState &state, const QUuid &serviceId);
QString effectiveWorkingDirectory(const AppState &state, const Service &service);
QList<Service> allServices(const AppState &state);
int runningServiceCount(const AppState &state);
QList<Service> requirementCandidates(const AppState &state, const QUuid &serviceId);
LinkOpenOutcome openProjectLink(AppState &state, const ProjectLink &link, const QUuid &serviceId,
                                std::optional<LinkOpenPreference> preference,
                                std::optional<LinkOpenPreference> askChoice, std::optional<QString> source);
// A link of the workspace itself (under "No Project"), opened like a service's link with no service.
LinkOpenOutcome openWorkspaceLink(AppState &state, const ProjectLink &link, const QUuid &workspaceId,
                                  std::optional<LinkOpenPreference> preference, std::optional<QString> source);
// A service just added takes the place of the selected view's one pane when that pane shows a
// service no workspace has any more (the view is renamed after it); false otherwise.
bool placeServiceInSelectedView(AppState &state, const Service &service, const QUuid &workspaceId);

// Worktrees: running services from them, agents in them, and the review of a checkout's changes.
QList<Service> servicesForWorktree(const AppState &state, const GitWorktree &worktree, const Project &project);
RunFolders runFromChoices(const AppState &state, const QUuid &serviceId, const GitWorktree &worktree,
                          const Project &project);
RunFolders runFromChoices(const AppState &state, const Service &service, const GitWorktree &worktree,
                          const Project &project, const QList<GitWorktree> &worktrees);
// What the service's Run From menu offers.
RunFromOptions runFromOptions(const AppState &state, const Service &service, const QList<GitWorktree> &worktrees);
QCoro::Task<> runServicesFromFolders(AppState &state, RunFolders folders);
// The other worktree holding the path, searched through every workspace's folders.
std::optional<GitWorktree> worktreeContainingPath(const AppState &state, const QString &path);
void startAgentInWorktree(AppState &state, const AgentType &agentType, const GitWorktree &worktree,
                          const Project &project, bool opensNewView);
// Unbinds the views whose folder lies in `folder`.
void clearViewFoldersUnder(AppState &state, const QString &folder);
std::optional<QString> openChangesReview(AppState &state, const QString &path, const QString &title,
                                         const QString &source);
QString changesReviewTitle(const AppState &state, const QString &checkout);

// The start-up load and the resume of the last session's services.
QCoro::Task<> loadInitialState(AppState &state);
// The services that ran at the last quit and are offered for the resume, by workspace (ResumeStore.h).
QList<ResumeGroup> servicesToResume(const AppState &state);
void skipResume(AppState &state, bool rememberChoice);
QCoro::Task<> resumePreviousSession(AppState &state);

} // namespace workspaceops

} // namespace bramblet
