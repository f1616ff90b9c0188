#pragma once

// The workspaces with their services and folder projects as this run holds them, the flags of the
// profile's load, and the edits of services that sheets make: adding and changing a service, its
// links and the workspace's own links, and the quick commands of a service, folder project or
// workspace; the folder projects' queries and edits, and moving services and folders between
// workspaces (WorkspaceStoreFolders.cpp). AppState owns the one store (workspaceStore()) and changes the list through
// it; every change sends `workspacesChanged`. A store edit reads the rest of the state (view models, views, the stored
// files) through its AppState, so a sheet that edits services includes this header and not AppState.h.

#include "model/ProjectAction.h"
#include "model/ProjectLink.h"
#include "model/Service.h"
#include "model/Workspace.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <optional>

namespace bramblet {

class AppState;
struct AgentSession;
struct Layout;

class WorkspaceStore : public QObject {
    Q_OBJECT

public:
    explicit WorkspaceStore(AppState &state, QObject *parent = nullptr);
    ~WorkspaceStore() override;

    // The workspaces in their stored order.
    const QList<Workspace> &workspaces() const { return m_workspaces; }
    // Replaces the list, one record per id (a later record under an id already seen is dropped),
    // and sends workspacesChanged.
    void setWorkspaces(QList<Workspace> workspaces);
    // For edits in place; the editor sends workspacesChanged.
    QList<Workspace> &editableWorkspaces() { return m_workspaces; }

    // Adds a workspace at the end, expanded in the sidebar, with view models for its services; a
    // workspace whose id is taken is not added.
    void addWorkspace(Workspace workspace);
    // Expands the workspace in the sidebar and remembers it; an unknown workspace changes nothing.
    void expandWorkspace(const QUuid &id);
    // Moves the workspaces at the indices before `destination` (counted before the move).
    void reorderWorkspaces(const QList<int> &sourceIndices, int destination);
    std::optional<QUuid> workspaceContainingService(const QUuid &serviceId) const;

    // Stores the caller's record of the workspace (it carries the caller's edits) with a new time
    // stamp; an unknown workspace changes nothing.
    void touchWorkspace(const Workspace &workspace);

    // The live record of the service: its view model's, else the stored one.
    std::optional<Service> serviceWithId(const QUuid &id) const;

    // Flags of the start-up load; each setter sends loadFlagsChanged when the value changed. The
    // resume's own flag (ResumeStore::resumingChanged) is passed on as loadFlagsChanged too.
    bool isLoading() const { return m_isLoading; }
    bool hasStartedInitialLoad() const { return m_hasStartedInitialLoad; }
    bool hasCompletedInitialLoad() const { return m_hasCompletedInitialLoad; }
    void setLoading(bool value) { setLoadFlag(m_isLoading, value); }
    void setStartedInitialLoad(bool value) { setLoadFlag(m_hasStartedInitialLoad, value); }
    void setCompletedInitialLoad(bool value) { setLoadFlag(m_hasCompletedInitialLoad, value); }

    // A workspace being deleted: its services are stopping and none may be added to it.
    bool isWorkspaceBeingDeleted(const QUuid &id) const { return m_deletingWorkspaceIds.contains(id); }
    void setWorkspaceBeingDeleted(const QUuid &id, bool deleting);

    // Adding and changing services. addService refuses (false) a workspace that is unknown or
    // being deleted.
    bool addService(const Service &service, const QUuid &workspaceId, bool select = false);
    void updateService(const Service &service);
    void setServiceWorkingDirectory(const Service &service, const QString &path);

    // A service's links; each edit stores the service through updateService.
    void addServiceLink(const ProjectLink &link, const Service &service);
    void updateServiceLink(const ProjectLink &link, const Service &service);
    void removeServiceLink(const QUuid &linkId, const Service &service);
    // The workspace's own links (under "No Project"); each edit applies to the stored workspace, so
    // other changes made meanwhile survive. An unknown workspace or link changes nothing.
    void addWorkspaceLink(const ProjectLink &link, const QUuid &workspaceId);
    void updateWorkspaceLink(const ProjectLink &link, const QUuid &workspaceId);
    void removeWorkspaceLink(const QUuid &linkId, const QUuid &workspaceId);
    // Moves the link with `linkId` to the place of `targetId` (after it when moving rightwards);
    // false when either is not among the workspace's links.
    bool moveWorkspaceLink(const QUuid &linkId, const QUuid &targetId, const QUuid &workspaceId);

    // Quick-command edits store the owner through updateService or updateProject.
    void addQuickCommand(const QuickCommand &command, const QuickCommandOwner &owner);
    void updateQuickCommand(const QuickCommand &command, const QuickCommandOwner &owner);
    void deleteQuickCommand(const QUuid &commandId, const QuickCommandOwner &owner);
    void moveQuickCommands(const QuickCommandOwner &owner, const QSet<int> &positions, int destination);

    // Folder projects for paths, services, agent sessions and views; read only.
    std::optional<Project> projectWithId(const QUuid &projectId) const;
    std::optional<Workspace> workspaceOfProject(const QUuid &projectId) const;
    // Also finds paths inside other worktrees of a project's repository.
    std::optional<Project> projectForPath(const QString &path, const Workspace &workspace) const;
    std::optional<Project> projectForAgentSession(const AgentSession &session, const Workspace &workspace) const;
    // The selected workspace is searched first.
    std::optional<Project> projectForPathInAnyWorkspace(const QString &path) const;
    std::optional<Project> projectOfService(const Service &service) const;
    QHash<QUuid, QList<AgentSession>> agentSessionsByProject(const Workspace &workspace) const;
    // The view's workspace is searched first; sorted by name.
    QList<Project> sortedProjectsOfLayout(const Layout &layout) const;
    // The enclosing projects, outermost first, then the project.
    QList<Project> projectAncestry(const Project &project) const;
    int layoutsContainingService(const QUuid &serviceId) const;
    QList<ProjectLinkItem> projectLinkItems(const Project &project, const Workspace &workspace) const;
    QList<Project> projectsOfLayout(const Layout &layout) const;

    // Folder projects' edits. Adding a folder already listed gives the listed project; services
    // without a project that work in a new folder join it.
    std::optional<Project> addProject(const QString &folderPath, const QUuid &workspaceId);
    void updateProject(const Project &project);
    // A new folder that another project of the workspace has merges the two.
    void relocateProject(const QUuid &projectId, const QString &newFolderPath);
    // What the folder held (quick commands, links) stays with the workspace.
    void removeProject(const QUuid &projectId);

    // Moving between workspaces.
    bool moveServiceToWorkspace(const QUuid &serviceId, const QUuid &targetWorkspaceId);
    void moveProjectToWorkspace(const QUuid &projectId, const QUuid &targetWorkspaceId);

Q_SIGNALS:
    void workspacesChanged();
    void loadFlagsChanged();

private:
    void setLoadFlag(bool &flag, bool value);

    AppState &m_state;
    QList<Workspace> m_workspaces;
    bool m_isLoading = false;
    bool m_hasStartedInitialLoad = false;
    bool m_hasCompletedInitialLoad = false;
    QSet<QUuid> m_deletingWorkspaceIds;
};

} // namespace bramblet
