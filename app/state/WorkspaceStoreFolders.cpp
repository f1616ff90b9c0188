// The workspaces' folder projects: which one a path, a service, an agent session or a view belongs
// to; adding, changing, relocating and removing them; and moving services and folder projects
// between workspaces. Folders are always compared in their standardised form.

#include "state/WorkspaceStore.h"

#include "config/ConfigurationManager.h"
#include "config/StorageMigrationManager.h"
#include "model/GuideTask.h"
#include "model/Paths.h"
#include "processes/ServiceViewModel.h"
#include "state/AppState.h"
#include "state/InterfaceFlagStore.h"
#include "state/LayoutStore.h"
#include "state/SelectionStore.h"
#include "state/SettingsStore.h"
#include "state/StateNeighbours.h"

#include <QCollator>

#include <algorithm>

namespace bramblet {

namespace {

bool holdsService(const Workspace &workspace, const QUuid &serviceId)
{
    return std::any_of(workspace.projects.cbegin(), workspace.projects.cend(),
                       [&](const Service &s) { return s.id == serviceId; });
}

// The new folder of a path that lay in `oldRoot` once the root moved to `newRoot`; none for paths
// outside it.
std::optional<QString> movedPath(const QString &path, const QString &oldRoot, const QString &newRoot)
{
    // Only the path is normalised here; both roots must come in normalised, or the comparisons
    // below miss.
    const QString standard = paths::normalize(path);
    if (standard == oldRoot) {
        return newRoot;
    }
    // The slash keeps a sibling such as /src/app2 from counting as part of /src/app. For a move
    // from /src/app to /work/app, /src/app/web keeps its tail "/web" and becomes /work/app/web.
    if (standard.startsWith(oldRoot + u'/')) {
        return newRoot + standard.mid(oldRoot.size());
    }
    return std::nullopt;
}

} // namespace

std::optional<Project> WorkspaceStore::projectWithId(const QUuid &projectId) const
{
    for (const Workspace &workspace : m_workspaces) {
        if (std::optional<Project> project = workspace.projectWithId(projectId)) {
            return project;
        }
    }
    return std::nullopt;
}

// Gives a copy of the workspace as it is now; a change to it takes effect only when it is passed
// to touchWorkspace.
std::optional<Workspace> WorkspaceStore::workspaceOfProject(const QUuid &projectId) const
{
    for (const Workspace &workspace : m_workspaces) {
        if (workspace.projectWithId(projectId)) {
            return workspace;
        }
    }
    return std::nullopt;
}

// Tries the workspace's folders directly, then other worktrees. Take a project at /src/app/web in
// the checkout /src/app, and a worktree at /src/app-fix: the path /src/app-fix/web/ui lies in that
// worktree, is translated to /src/app/web/ui and so belongs to the project.
std::optional<Project> WorkspaceStore::projectForPath(const QString &path, const Workspace &workspace) const
{
    if (std::optional<Project> inside = workspace.projectContainingPath(path)) {
        return inside;
    }
    // A path in another worktree of a project's repository belongs to the project as if it lay in
    // the project's own checkout.
    const QString standard = paths::normalize(path);
    std::optional<Project> best;
    qsizetype bestLength = -1;
    for (const Project &project : workspace.folders) {
        const QString root = paths::normalize(project.rootPath);
        const std::optional<GitCheckoutLocation> location = m_state.neighbours().worktrees->location(root);
        // Without a known checkout there is nothing to translate the path into, so the folder is
        // passed over.
        if (!location) {
            continue;
        }
        std::optional<GitWorktree> holder;
        for (const GitWorktree &worktree : m_state.neighbours().worktrees->worktreesOfProject(project)) {
            const bool inside = worktree.path == standard || standard.startsWith(worktree.path + u'/');
            // Worktrees can lie inside one another, so the longest path that holds the folder
            // wins: for a path in /src/app/wt/fix, that worktree is chosen over /src/app.
            if (inside && (!holder || worktree.path.size() > holder->path.size())) {
                holder = worktree;
            }
        }
        if (!holder) {
            continue;
        }
        // The part after the worktree's path is put behind the project's checkout. It is empty
        // when the path is the worktree itself, which then stands for the checkout.
        const QString translated = location->checkout + standard.mid(holder->path.size());
        // Among the projects that contain the translated path, the one with the longest root is
        // the most specific. On equal length the earlier folder stays, because the comparison is
        // strict.
        if (project.containsPath(translated) && root.size() > bestLength) {
            best = project;
            bestLength = root.size();
        }
    }
    return best;
}

std::optional<Project> WorkspaceStore::projectForAgentSession(const AgentSession &session,
                                                              const Workspace &workspace) const
{
    // A session's projectId names a service, not a folder project. Only a session without one is
    // placed by its working directory; if its service is not in this workspace, the answer is none
    // and the directory is not tried.
    if (!session.projectId) {
        return projectForPath(session.workingDirectory, workspace);
    }
    for (const Service &service : workspace.projects) {
        if (service.id == *session.projectId) {
            return workspace.projectForService(service);
        }
    }
    return std::nullopt;
}

std::optional<Project> WorkspaceStore::projectForPathInAnyWorkspace(const QString &path) const
{
    QList<Workspace> ordered;
    for (const Workspace &workspace : m_workspaces) {
        // The selected workspace goes to the front and the others keep their order, so a folder
        // listed in several workspaces resolves to the selected one.
        if (workspace.id == m_state.selectionStore().selectedWorkspaceId()) {
            ordered.prepend(workspace);
        } else {
            ordered.append(workspace);
        }
    }
    for (const Workspace &workspace : std::as_const(ordered)) {
        if (std::optional<Project> project = projectForPath(path, workspace)) {
            return project;
        }
    }
    return std::nullopt;
}

std::optional<Project> WorkspaceStore::projectOfService(const Service &service) const
{
    for (const Workspace &workspace : m_workspaces) {
        if (holdsService(workspace, service.id)) {
            // The workspace is found by the service's id, but the folder project is worked out
            // from the caller's record, so unsaved changes in that record count.
            return workspace.projectForService(service);
        }
    }
    return std::nullopt;
}

// Sessions that belong to no folder project of this workspace are left out, and a project without
// sessions has no entry in the result.
QHash<QUuid, QList<AgentSession>> WorkspaceStore::agentSessionsByProject(const Workspace &workspace) const
{
    QHash<QUuid, QList<AgentSession>> result;
    for (const AgentSession &session : std::as_const(m_state.neighbours().sessions->agentSessions)) {
        if (const std::optional<Project> project = projectForAgentSession(session, workspace)) {
            result[project->id].append(session);
        }
    }
    // The groups are filled in the order of the session container, so each is sorted afterwards,
    // oldest session first.
    for (QList<AgentSession> &sessions : result) {
        std::stable_sort(sessions.begin(), sessions.end(),
                         [](const AgentSession &a, const AgentSession &b) { return a.createdAt < b.createdAt; });
    }
    return result;
}

// Collects the folder projects behind a view's services and agent sessions, from whichever
// workspace holds them. projectsOfLayout differs: it looks only in the view's own workspace and
// keeps the order in which the projects turn up.
QList<Project> WorkspaceStore::sortedProjectsOfLayout(const Layout &layout) const
{
    QList<Workspace> ordered;
    for (const Workspace &workspace : m_workspaces) {
        if (workspace.id == layout.workspaceId) {
            ordered.prepend(workspace);
        } else {
            ordered.append(workspace);
        }
    }
    QList<Project> found;
    // Keeps one entry per project id; a later find replaces the record but leaves its place.
    const auto keep = [&found](const Project &project) {
        const auto it = std::find_if(found.begin(), found.end(), [&](const Project &p) { return p.id == project.id; });
        if (it == found.end()) {
            found.append(project);
        } else {
            *it = project;
        }
    };
    // Despite its name, projectIds() gives the ids of services here, as they are matched against
    // service ids.
    for (const QUuid &serviceId : layout.root.projectIds()) {
        for (const Workspace &workspace : std::as_const(ordered)) {
            const auto it = std::find_if(workspace.projects.cbegin(), workspace.projects.cend(),
                                         [&](const Service &s) { return s.id == serviceId; });
            if (it == workspace.projects.cend()) {
                continue;
            }
            // Only a project id set on the service itself counts here; the service's folder is not
            // looked at.
            if (it->projectId) {
                if (const std::optional<Project> project = workspace.projectWithId(*it->projectId)) {
                    keep(*project);
                }
            }
            // The first workspace that holds the service settles the matter, even when the service
            // has no project there.
            break;
        }
    }
    for (const QUuid &sessionId : layout.root.agentSessionIds()) {
        const auto session = m_state.neighbours().sessions->agentSessions.constFind(sessionId);
        if (session == m_state.neighbours().sessions->agentSessions.cend()) {
            continue;
        }
        // For a session, the search goes on until a workspace yields a project, since a workspace
        // may have no folder for it.
        for (const Workspace &workspace : std::as_const(ordered)) {
            if (const std::optional<Project> project = projectForAgentSession(*session, workspace)) {
                keep(*project);
                break;
            }
        }
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names are compared without regard to case and by the locale's rules; the stable sort leaves
    // projects whose names compare equal in the order they were found.
    std::stable_sort(found.begin(), found.end(),
                     [&](const Project &a, const Project &b) { return collator.compare(a.name, b.name) < 0; });
    return found;
}

QList<Project> WorkspaceStore::projectAncestry(const Project &project) const
{
    const std::optional<Workspace> workspace = workspaceOfProject(project.id);
    if (!workspace) {
        // A project that no workspace holds, such as one just removed, stands alone in its
        // ancestry.
        return {project};
    }
    QList<Project> nearestFirst = workspace->projectAncestry(project);
    std::reverse(nearestFirst.begin(), nearestFirst.end());
    return nearestFirst;
}

int WorkspaceStore::layoutsContainingService(const QUuid &serviceId) const
{
    // Counts views, not panels: a view that shows the service twice counts once.
    return int(std::count_if(m_state.layoutStore().layouts().cbegin(), m_state.layoutStore().layouts().cend(),
                             [&](const Layout &layout) { return layout.root.projectIds().contains(serviceId); }));
}

QList<ProjectLinkItem> WorkspaceStore::projectLinkItems(const Project &project, const Workspace &workspace) const
{
    QList<ProjectLinkItem> items;
    // The folder's own links come first and carry no service. Links of its services follow, each
    // with its service, so that a reader can tell who owns a link.
    for (const ProjectLink &link : project.links) {
        items.append(ProjectLinkItem{link, std::nullopt});
    }
    for (const Service &service : workspace.servicesInProject(project.id)) {
        for (const ProjectLink &link : service.links) {
            items.append(ProjectLinkItem{link, service});
        }
    }
    return items;
}

// Works on a copy of the workspace that gets the new folder and the services that join it, so one
// touchWorkspace call stores both together. An unknown workspace gives none.
std::optional<Project> WorkspaceStore::addProject(const QString &folderPath, const QUuid &workspaceId)
{
    const auto found = std::find_if(m_workspaces.cbegin(), m_workspaces.cend(),
                                    [&](const Workspace &w) { return w.id == workspaceId; });
    if (found == m_workspaces.cend()) {
        return std::nullopt;
    }
    const QString folder = paths::normalize(folderPath);
    for (const Project &existing : found->folders) {
        if (paths::normalize(existing.rootPath) == folder) {
            // Choosing a folder that is already listed also completes the guide task, though
            // nothing is stored.
            m_state.settingsStore().completeGuideTask(GuideTask::addProject);
            return existing;
        }
    }
    Workspace workspace = *found;
    const Project added = projectForFolder(folder, workspace);
    workspace.folders.append(added);
    workspace.updatedAt = QDateTime::currentDateTimeUtc();
    // Services without a project that work in the new folder join it.
    for (Service &service : workspace.projects) {
        // A service that already has a project keeps it, even when the new folder lies closer:
        // adding /src/app/web does not take a service away from /src/app.
        if (service.projectId || !added.containsPath(service.workingDirectory)) {
            continue;
        }
        service.projectId = added.id;
        if (ServiceViewModel *model = m_state.viewModel(service.id)) {
            // The view model's record is copied and only its project id changed, so the other live
            // values stay as they are.
            Service live = model->project();
            live.projectId = added.id;
            model->setProject(live);
        }
    }
    touchWorkspace(workspace);
    m_state.settingsStore().completeGuideTask(GuideTask::addProject);
    if (m_state.interfaceFlagStore().sidebarVisible()) {
        m_state.settingsStore().completeGuideTask(GuideTask::openProjectMenu);
    }
    return added;
}

// Replaces the stored folder record with the caller's and stamps it, then stores the workspace
// through touchWorkspace. A project that no workspace holds changes nothing.
void WorkspaceStore::updateProject(const Project &project)
{
    std::optional<Workspace> workspace = workspaceOfProject(project.id);
    if (!workspace) {
        return;
    }
    Project changed = project;
    changed.updatedAt = QDateTime::currentDateTimeUtc();
    workspace->replaceProject(changed);
    touchWorkspace(*workspace);
}

// There are two cases. If the new folder is free, the project itself moves there. If another
// project of the workspace has it, the services go over to that one and this project is removed.
// Either way, services that work below the old root follow to the new one.
void WorkspaceStore::relocateProject(const QUuid &projectId, const QString &newFolderPath)
{
    // A snapshot from before the move: the steps below change the stored list, while the services
    // to move must be those the project had at the start.
    const std::optional<Workspace> before = workspaceOfProject(projectId);
    const std::optional<Project> project = before ? before->projectWithId(projectId) : std::nullopt;
    if (!project) {
        return;
    }
    const QString oldRoot = paths::normalize(project->rootPath);
    const QString newRoot = paths::normalize(newFolderPath);
    std::optional<Project> other;
    for (const Project &candidate : before->folders) {
        if (candidate.id != projectId && paths::normalize(candidate.rootPath) == newRoot) {
            other = candidate;
            break;
        }
    }
    if (!other) {
        // The root changes before the services do. updateService takes the project id off a
        // service whose folder lies outside its project, so moving the services first would cut
        // them loose.
        Project moved = *project;
        moved.rootPath = paths::abbreviateTilde(newRoot);
        updateProject(moved);
    }
    // The services as they belonged before the move.
    for (const Service &listed : before->servicesInProject(projectId)) {
        // The stored record now: an earlier step of this loop may have saved the workspace.
        Service service = serviceWithId(listed.id).value_or(listed);
        // A service that works outside the old root keeps its working directory.
        if (const std::optional<QString> moved = movedPath(service.workingDirectory, oldRoot, newRoot)) {
            service.workingDirectory = paths::abbreviateTilde(*moved);
        }
        if (other) {
            service.projectId = other->id;
        }
        updateService(service);
    }
    if (other) {
        // This comes last, when the services have been handed to the other project. The old
        // folder's quick commands and links go to the workspace, not to the other project.
        removeProject(projectId);
    }
}

// Edits a copy of the workspace: first what the folder held is carried over, then the folder is
// taken out, then the view models follow, and only at the end is the workspace stored and the
// folder's own storage deleted.
void WorkspaceStore::removeProject(const QUuid &projectId)
{
    std::optional<Workspace> workspace = workspaceOfProject(projectId);
    if (!workspace) {
        return;
    }
    // The folder's own quick commands and links stay with the workspace (the commands still run in
    // the folder they ran in); the removal promises that what it held is kept under "No Project".
    if (const std::optional<Project> removed = workspace->projectWithId(projectId)) {
        for (QuickCommand command : removed->quickCommands) {
            // The folder's root is at hand only until the removal, so the directory is resolved
            // against it now and kept as a path that no longer needs the folder.
            command.workingDirectory =
                paths::abbreviateTilde(paths::normalize(command.resolvedWorkingDirectory(removed->rootPath)));
            workspace->quickCommands.append(command);
        }
        for (const ProjectLink &link : removed->links) {
            // A link whose id the workspace already has is not added a second time.
            const bool kept = std::any_of(workspace->links.cbegin(), workspace->links.cend(),
                                          [&](const ProjectLink &l) { return l.id == link.id; });
            if (!kept) {
                workspace->links.append(link);
            }
        }
    }
    workspace->removeProject(projectId);
    for (const Service &service : std::as_const(workspace->projects)) {
        ServiceViewModel *model = m_state.viewModel(service.id);
        // Only view models that still name a project, while the service's record has none after
        // the removal, need a change.
        if (service.projectId || !model || !model->project().projectId) {
            continue;
        }
        Service live = model->project();
        live.projectId.reset();
        model->setProject(live);
    }
    // The workspace is stored without the folder before the folder's own storage is deleted, so
    // the stored workspace no longer lists it by then.
    touchWorkspace(*workspace);
    m_state.configManager().deleteProjectFolder(projectId, workspace->id);
}

QList<Project> WorkspaceStore::projectsOfLayout(const Layout &layout) const
{
    const auto found = std::find_if(m_workspaces.cbegin(), m_workspaces.cend(),
                                    [&](const Workspace &w) { return w.id == layout.workspaceId; });
    if (found == m_workspaces.cend()) {
        return {};
    }
    const Workspace &workspace = *found;
    QList<Project> result;
    // Keeps the first find of each project and drops later ones, so the order follows the view:
    // services first, then agent sessions.
    const auto take = [&result](const std::optional<Project> &project) {
        if (project &&
            std::none_of(result.cbegin(), result.cend(), [&](const Project &p) { return p.id == project->id; })) {
            result.append(*project);
        }
    };
    // Looks only at the view's own workspace; a service held elsewhere adds no project.
    const auto serviceProject = [&workspace](const QUuid &serviceId) -> std::optional<Project> {
        for (const Service &service : workspace.projects) {
            if (service.id == serviceId) {
                return workspace.projectForService(service);
            }
        }
        return std::nullopt;
    };
    for (const QUuid &serviceId : layout.root.projectIds()) {
        take(serviceProject(serviceId));
    }
    for (const QUuid &sessionId : layout.root.agentSessionIds()) {
        const auto session = m_state.neighbours().sessions->agentSessions.constFind(sessionId);
        if (session == m_state.neighbours().sessions->agentSessions.cend()) {
            continue;
        }
        // A session started for a service takes that service's project; one without a service is
        // placed by its working directory.
        take(session->projectId ? serviceProject(*session->projectId)
                                : projectForPath(session->workingDirectory, workspace));
    }
    return result;
}

// Takes the service out of one workspace and puts it into another in memory, then brings the view
// model, the stored files and the selection into line. False means that the service or the target
// is unknown.
bool WorkspaceStore::moveServiceToWorkspace(const QUuid &serviceId, const QUuid &targetWorkspaceId)
{
    const auto source = std::find_if(m_workspaces.begin(), m_workspaces.end(),
                                     [&](const Workspace &w) { return holdsService(w, serviceId); });
    const auto target = std::find_if(m_workspaces.begin(), m_workspaces.end(),
                                     [&](const Workspace &w) { return w.id == targetWorkspaceId; });
    if (source == m_workspaces.end() || target == m_workspaces.end()) {
        return false;
    }
    // A service that is already in the target counts as moved: the answer is true, with nothing
    // stored or signalled.
    if (source == target) {
        return true;
    }
    // The id and the service are copied first: the erase invalidates `at`, and the source's id is
    // still needed after the signal.
    const QUuid sourceId = source->id;
    const auto at = std::find_if(source->projects.begin(), source->projects.end(),
                                 [&](const Service &s) { return s.id == serviceId; });
    Service service = *at;
    source->projects.erase(at);
    source->updatedAt = QDateTime::currentDateTimeUtc();
    // The folder projects of the source mean nothing in the target, so the service is attached
    // anew among the target's own folders.
    attachServiceToProject(service, *target);
    target->projects.append(service);
    target->updatedAt = QDateTime::currentDateTimeUtc();
    // Copied before the signal, because a receiver may change the list and leave `target`
    // dangling.
    const Workspace targetNow = *target;
    // One signal for both changes, sent when the service is in its new place, so receivers do not
    // find it in neither workspace or in both.
    Q_EMIT workspacesChanged();

    if (ServiceViewModel *model = m_state.viewModel(serviceId)) {
        Service live = model->project();
        // Only the folder project changes in the live record, so the move does not disturb what
        // the view model knows of a running service.
        live.projectId = service.projectId;
        model->setProject(live);
    }
    m_state.configManager().moveService(service, sourceId, targetWorkspaceId);
    m_state.configManager().updateWorkspace(targetNow);

    // The tabs' files live with the workspace that holds the service.
    if (m_state.configManager().folderStorage()) {
        // A browser session's projectId is the id of its service. Only the sessions of the moved
        // service are cleared from the old workspace's storage.
        for (const BrowserSession &session : std::as_const(m_state.neighbours().sessions->browserSessions)) {
            if (session.projectId == serviceId) {
                m_state.configManager().deleteMovedBrowserSession(session, sourceId);
            }
        }
    }
    // The selection follows a selected service; otherwise the selected workspace would not be the
    // one that holds it.
    if (m_state.selectionStore().selectedProjectId() == serviceId &&
        m_state.selectionStore().selectedWorkspaceId() != targetWorkspaceId) {
        m_state.selectionStore().setSelectedWorkspaceId(targetWorkspaceId);
    }
    m_state.neighbours().telemetry->track(QStringLiteral("project_moved"));
    return true;
}

// The order matters: the target gets the folder first, so that it is there when
// moveServiceToWorkspace attaches each service, then the services move, and only then does the
// source lose the folder. An unknown project or target, or a move to the same workspace, changes
// nothing.
void WorkspaceStore::moveProjectToWorkspace(const QUuid &projectId, const QUuid &targetWorkspaceId)
{
    const std::optional<Workspace> source = workspaceOfProject(projectId);
    if (!source || source->id == targetWorkspaceId) {
        return;
    }
    const std::optional<Project> project = source->projectWithId(projectId);
    const auto target = std::find_if(m_workspaces.cbegin(), m_workspaces.cend(),
                                     [&](const Workspace &w) { return w.id == targetWorkspaceId; });
    if (!project || target == m_workspaces.cend()) {
        return;
    }
    // Taken from the snapshot before the first move, since each move takes a service out of the
    // stored source.
    const QList<Service> services = source->servicesInProject(projectId);
    const QString root = paths::normalize(project->rootPath);
    // Roots are compared in normalised form. A target that already lists the folder keeps its own
    // record and does not get a second one for the same path.
    const bool targetHasFolder = std::any_of(target->folders.cbegin(), target->folders.cend(),
                                             [&](const Project &p) { return paths::normalize(p.rootPath) == root; });
    if (!targetHasFolder) {
        Workspace changed = *target;
        changed.folders.append(*project);
        changed.updatedAt = QDateTime::currentDateTimeUtc();
        touchWorkspace(changed);
    }
    for (const Service &service : services) {
        moveServiceToWorkspace(service.id, targetWorkspaceId);
    }
    // The source is read again by id. The snapshot still lists the services that have just moved,
    // and storing it would bring them back. Searching by project id would not do either, because
    // the target may hold the same project by now.
    for (const Workspace &now : std::as_const(m_workspaces)) {
        if (now.id == source->id) {
            Workspace changed = now;
            changed.removeProject(projectId);
            touchWorkspace(changed);
            m_state.configManager().deleteProjectFolder(projectId, changed.id);
            break;
        }
    }
}

} // namespace bramblet
