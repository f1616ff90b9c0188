/*
 * Keeps the run's list of workspaces and carries out edits to whole workspaces, their services,
 * links and quick commands. The usual edit copies a record, changes the copy and hands it to
 * touchWorkspace or updateService, which put it into m_workspaces, stamp the time, send
 * workspacesChanged and pass it to the config manager. A service is held twice, in its workspace's
 * record and in its view model, so a service edit has to bring both up to date. Quick-command
 * edits load the owner into an OwnerEdit, change the list there and store it through AppState.
 */
#include "state/WorkspaceStore.h"

#include "config/StorageMigrationManager.h"
#include "model/Log.h"
#include "model/Paths.h"
#include "state/AppState.h"
#include "state/InterfaceFlagStore.h"
#include "state/SelectionStore.h"

#include <algorithm>
#include <utility>

namespace bramblet {

WorkspaceStore::WorkspaceStore(AppState &state, QObject *parent)
    : QObject(parent)
    , m_state(state)
{}

WorkspaceStore::~WorkspaceStore() = default;

void WorkspaceStore::setWorkspaces(QList<Workspace> workspaces)
{
    // One record per id: a later record under an id already seen is dropped.
    QSet<QUuid> seen;
    // The predicate notes ids while it runs from front to back, so the ids A, B, A leave the first
    // A and B.
    workspaces.removeIf([&seen](const Workspace &workspace) {
        if (seen.contains(workspace.id))
            return true;
        seen.insert(workspace.id);
        return false;
    });
    m_workspaces = std::move(workspaces);
    // Only the list in memory is replaced here: nothing goes to the config manager, and the signal
    // is sent even when the new list equals the old one.
    Q_EMIT workspacesChanged();
}

// The header's three setters pass their own member by reference. The signal does not say which
// flag changed, so a receiver has to read the flags again.
void WorkspaceStore::setLoadFlag(bool &flag, bool value)
{
    if (flag != value) {
        flag = value;
        Q_EMIT loadFlagsChanged();
    }
}

// addService refuses a workspace for as long as its id is in this set, so a deletion that is given
// up must call this again with false. No signal is sent.
void WorkspaceStore::setWorkspaceBeingDeleted(const QUuid &id, bool deleting)
{
    if (deleting) {
        m_deletingWorkspaceIds.insert(id);
    } else {
        m_deletingWorkspaceIds.remove(id);
    }
}

void WorkspaceStore::addWorkspace(Workspace workspace)
{
    // An id names one workspace: a second record under it would be shown, stored and deleted as one,
    // so a workspace whose id is taken is not added.
    if (std::any_of(m_workspaces.cbegin(), m_workspaces.cend(),
                    [&](const Workspace &stored) { return stored.id == workspace.id; }))
        return;
    // The size before the append is the new record's index: with three workspaces stored, the new
    // one gets 3. This matches the numbering that reorderWorkspaces writes.
    workspace.sortOrder = m_workspaces.size();
    workspace.updatedAt = QDateTime::currentDateTimeUtc();
    m_workspaces.append(workspace);
    Q_EMIT workspacesChanged();
    m_state.configManager().addWorkspace(workspace);
    // This must follow the append, because expandWorkspace ignores an id that is not in
    // m_workspaces.
    expandWorkspace(workspace.id);
    for (const Service &service : workspace.projects) {
        m_state.makeServiceViewModel(service);
    }
    m_state.neighbours().telemetry->track(QStringLiteral("workspace_created"));
}

void WorkspaceStore::expandWorkspace(const QUuid &id)
{
    const bool known =
        std::any_of(m_workspaces.begin(), m_workspaces.end(), [&](const Workspace &w) { return w.id == id; });
    // The flag store is asked only for a known id, and when it answers false the transient state
    // is left alone.
    if (!known || !m_state.interfaceFlagStore().expandWorkspace(id)) {
        return;
    }
    // The whole set is read back from the flag store and replaces the one in the transient state,
    // so the two cannot drift apart one id at a time.
    const QSet<QUuid> expanded = m_state.interfaceFlagStore().expandedWorkspaceIds();
    m_state.modifyTransientState([&](TransientState &state) { state.expandedWorkspaceIds = expanded; });
}

// Splits the list into moved and remaining workspaces, then puts the moved ones back as one block.
// With A, B, C, D, indices 0 and 2 and destination 3, the rest is B, D; only B stood before index
// 3, so the block goes in at 1 and gives B, A, C, D.
void WorkspaceStore::reorderWorkspaces(const QList<int> &sourceIndices, int destination)
{
    QList<int> sources = sourceIndices;
    std::sort(sources.begin(), sources.end());
    sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
    QList<Workspace> moved;
    QList<Workspace> rest;
    int insertAt = 0;
    // Walking the list rather than the indices keeps the moved workspaces in their present order,
    // whatever order the indices came in. An index outside the list matches nothing and is
    // ignored.
    for (int i = 0; i < m_workspaces.size(); ++i) {
        if (sources.contains(i)) {
            moved.append(m_workspaces[i]);
        } else {
            // The destination counts positions before the move, so only workspaces that stay count
            // towards the place of insertion.
            if (i < destination) {
                ++insertAt;
            }
            rest.append(m_workspaces[i]);
        }
    }
    for (int i = 0; i < moved.size(); ++i) {
        rest.insert(insertAt + i, moved[i]);
    }
    m_workspaces = rest;
    Q_EMIT workspacesChanged();
    // Sort numbers are rewritten from the positions, so they run from 0 without gaps. A move can
    // shift neighbours too, so each record is stored, not only the moved ones.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < m_workspaces.size(); ++i) {
        m_workspaces[i].sortOrder = i;
        m_workspaces[i].updatedAt = now;
        m_state.configManager().updateWorkspace(m_workspaces[i]);
    }
}

std::optional<QUuid> WorkspaceStore::workspaceContainingService(const QUuid &serviceId) const
{
    // In a Workspace, `projects` holds the services and `folders` the folder projects; a service's
    // own projectId names its folder project.
    for (const Workspace &workspace : m_workspaces) {
        for (const Service &service : workspace.projects) {
            if (service.id == serviceId) {
                return workspace.id;
            }
        }
    }
    return std::nullopt;
}

// The whole stored record is replaced, with services, folders and links. A caller must therefore
// start from a fresh copy, or it overwrites what was stored since its copy was taken.
void WorkspaceStore::touchWorkspace(const Workspace &workspace)
{
    // The caller's record carries its edits; only the time stamp is ours.
    for (Workspace &stored : m_workspaces) {
        if (stored.id == workspace.id) {
            stored = workspace;
            stored.updatedAt = QDateTime::currentDateTimeUtc();
            Q_EMIT workspacesChanged();
            m_state.configManager().updateWorkspace(stored);
            return;
        }
    }
}

std::optional<Service> WorkspaceStore::serviceWithId(const QUuid &id) const
{
    if (ServiceViewModel *model = m_state.viewModel(id)) {
        return model->project();
    }
    for (const Workspace &workspace : m_workspaces) {
        for (const Service &service : workspace.projects) {
            if (service.id == id) {
                return service;
            }
        }
    }
    return std::nullopt;
}

// Works on copies of the service and the workspace; touchWorkspace puts the finished workspace
// into the list. With `select`, the service is also shown: in the selected view if that takes it,
// otherwise by itself or, as the workspace's first service, in a new view.
bool WorkspaceStore::addService(const Service &service, const QUuid &workspaceId, bool select)
{
    if (m_deletingWorkspaceIds.contains(workspaceId)) {
        log(u"AppState", QStringLiteral("Refused to add '%1': its workspace is being deleted").arg(service.name));
        return false;
    }
    const auto found = std::find_if(m_workspaces.cbegin(), m_workspaces.cend(),
                                    [&](const Workspace &w) { return w.id == workspaceId; });
    if (found == m_workspaces.cend()) {
        return false;
    }
    Service added = service;
    added.createdAt = QDateTime::currentDateTimeUtc();
    added.updatedAt = added.createdAt;
    Workspace workspace = *found;
    // Read before the append below, since afterwards the list is never empty and a first service
    // could not be told from a later one.
    const bool hadServices = !workspace.projects.isEmpty();
    // The service is attached before the view model and the stored record are made from it, so
    // both start from the same record. The view model in turn exists before touchWorkspace sends
    // workspacesChanged.
    attachServiceToProject(added, workspace);
    m_state.createServiceViewModel(added);
    workspace.projects.append(added);
    workspace.updatedAt = QDateTime::currentDateTimeUtc();
    m_state.configManager().updateService(added, workspaceId);
    touchWorkspace(workspace);
    m_state.completeGuideTask(GuideTask::addService);

    if (select) {
        const bool placed = m_state.placeServiceInSelectedView(added, workspaceId);
        if (hadServices) {
            // A service placed in the view is shown there, so the single-service selection is
            // cleared; otherwise the service itself becomes the selection.
            m_state.selectionStore().setSelectedProjectId(placed ? std::nullopt : std::optional<QUuid>(added.id));
        } else {
            if (placed) {
                m_state.selectionStore().setSelectedProjectId(std::nullopt);
            } else {
                // No view took the workspace's first service, so it gets a view of its own with
                // one panel, under the service's name. The view is added before it is selected,
                // and the service selection is cleared in favour of it.
                Layout view = Layout::makeNew(workspaceId);
                view.name = added.name;
                view.root = LayoutNode::panel(QUuid::createUuid(), PanelContent::project(added.id));
                view.icon = QString::fromLatin1(Layout::kDefaultIcon);
                m_state.addLayout(view);
                m_state.selectionStore().setSelectedLayoutId(view.id);
                m_state.selectionStore().setSelectedProjectId(std::nullopt);
            }
            if (!m_state.interfaceFlagStore().sidebarVisible()) {
                m_state.interfaceFlagStore().setSidebarVisible(true);
            }
            m_state.completeGuideTask(GuideTask::openProjectMenu);
            m_state.expandWorkspace(workspaceId);
        }
    } else {
        m_state.expandWorkspace(workspaceId);
    }
    m_state.neighbours().telemetry->track(QStringLiteral("project_created"));
    return true;
}

// Writes the service to its workspace's record, the config manager and its view model. The old
// command and folder are compared first, while the view model still has them. A service that no
// workspace holds only updates its view model.
void WorkspaceStore::updateService(const Service &service)
{
    Service changed = service;
    changed.updatedAt = QDateTime::currentDateTimeUtc();
    ServiceViewModel *model = m_state.viewModel(service.id);
    bool commandChanged = false;
    if (model) {
        commandChanged = model->project().command != service.command;
        if (model->project().workingDirectory != service.workingDirectory) {
            // A run folder chosen for the old folder means nothing for the new one.
            m_state.modifyTransientState([&](TransientState &state) { state.serviceRunFolders.remove(service.id); });
        }
    }
    for (Workspace &workspace : m_workspaces) {
        const auto at = std::find_if(workspace.projects.begin(), workspace.projects.end(),
                                     [&](const Service &s) { return s.id == service.id; });
        if (at == workspace.projects.end()) {
            continue;
        }
        // A service may not stay in a folder project that no longer contains its working
        // directory. With a project at /src/app, a service that now works in /src/lib loses the
        // project id before attachServiceToProject runs. An id the workspace does not know is left
        // as it is.
        if (changed.projectId) {
            const std::optional<Project> project = workspace.projectWithId(*changed.projectId);
            if (project && !project->containsPath(changed.workingDirectory)) {
                changed.projectId.reset();
            }
        }
        attachServiceToProject(changed, workspace);
        // The stored record keeps the run-time fields the view model gave it.
        changed.state = at->state;
        // State and pid come from the stored record, so a caller with an older copy of the service
        // cannot overwrite them here.
        changed.pid = at->pid;
        *at = changed;
        workspace.updatedAt = QDateTime::currentDateTimeUtc();
        Q_EMIT workspacesChanged();
        m_state.configManager().updateService(changed, workspace.id);
        m_state.configManager().updateWorkspace(workspace);
        break;
    }
    // The model is looked up again because receivers of workspacesChanged may have run since the
    // pointer was first taken.
    if ((model = m_state.viewModel(service.id))) {
        // setProject keeps the live state and pid: a running service stays shown as running.
        model->setProject(changed);
    }
    // Told last, when the list and the view model already hold the new command.
    if (commandChanged) {
        m_state.neighbours().layoutOps->serviceCommandDidChange(changed);
    }
}

void WorkspaceStore::setServiceWorkingDirectory(const Service &service, const QString &path)
{
    Service changed = service;
    // The path is normalised first and then abbreviated for storage, so code that compares folders
    // has to normalise the stored value again. updateService then checks the run folder and the
    // folder project against the new directory.
    changed.workingDirectory = paths::abbreviateTilde(paths::normalize(path));
    updateService(changed);
}

void WorkspaceStore::addServiceLink(const ProjectLink &link, const Service &service)
{
    // The edit starts from the caller's record, not the stored one, so the other fields of that
    // record are stored along with the new link. The caller should pass the current service.
    Service changed = service;
    changed.links.append(link);
    updateService(changed);
    m_state.neighbours().telemetry->track(QStringLiteral("link_created"));
    m_state.completeGuideTask(GuideTask::addLink);
}

void WorkspaceStore::updateServiceLink(const ProjectLink &link, const Service &service)
{
    Service changed = service;
    auto it =
        std::find_if(changed.links.begin(), changed.links.end(), [&](const ProjectLink &l) { return l.id == link.id; });
    // A link that is not in the caller's record ends the edit before anything is stored or
    // tracked.
    if (it == changed.links.end()) {
        return;
    }
    *it = link;
    updateService(changed);
    m_state.neighbours().telemetry->track(QStringLiteral("link_updated"));
}

void WorkspaceStore::removeServiceLink(const QUuid &linkId, const Service &service)
{
    Service changed = service;
    changed.links.removeIf([&](const ProjectLink &l) { return l.id == linkId; });
    updateService(changed);
    m_state.neighbours().telemetry->track(QStringLiteral("link_deleted"));
}

namespace {

// The stored workspace with that id; null when none.
Workspace *storedWorkspace(QList<Workspace> &workspaces, const QUuid &id)
{
    // The pointer aims into the list and holds only until the list changes, so the callers copy
    // the record before they call touchWorkspace.
    const auto it = std::find_if(workspaces.begin(), workspaces.end(), [&](const Workspace &w) { return w.id == id; });
    return it == workspaces.end() ? nullptr : &*it;
}

} // namespace

void WorkspaceStore::addWorkspaceLink(const ProjectLink &link, const QUuid &workspaceId)
{
    const Workspace *stored = storedWorkspace(m_workspaces, workspaceId);
    if (!stored) {
        return;
    }
    Workspace changed = *stored;
    changed.links.append(link);
    touchWorkspace(changed);
    m_state.neighbours().telemetry->track(QStringLiteral("link_created"));
    m_state.completeGuideTask(GuideTask::addLink);
}

void WorkspaceStore::updateWorkspaceLink(const ProjectLink &link, const QUuid &workspaceId)
{
    const Workspace *stored = storedWorkspace(m_workspaces, workspaceId);
    if (!stored) {
        return;
    }
    Workspace changed = *stored;
    const auto it =
        std::find_if(changed.links.begin(), changed.links.end(), [&](const ProjectLink &l) { return l.id == link.id; });
    if (it == changed.links.end()) {
        return;
    }
    *it = link;
    touchWorkspace(changed);
    m_state.neighbours().telemetry->track(QStringLiteral("link_updated"));
}

void WorkspaceStore::removeWorkspaceLink(const QUuid &linkId, const QUuid &workspaceId)
{
    const Workspace *stored = storedWorkspace(m_workspaces, workspaceId);
    if (!stored) {
        return;
    }
    Workspace changed = *stored;
    // When no link had the id, nothing is stored and no signal is sent.
    if (changed.links.removeIf([&](const ProjectLink &l) { return l.id == linkId; }) == 0) {
        return;
    }
    touchWorkspace(changed);
    m_state.neighbours().telemetry->track(QStringLiteral("link_deleted"));
}

bool WorkspaceStore::moveWorkspaceLink(const QUuid &linkId, const QUuid &targetId, const QUuid &workspaceId)
{
    const Workspace *stored = storedWorkspace(m_workspaces, workspaceId);
    if (!stored) {
        return false;
    }
    Workspace changed = *stored;
    const auto indexOf = [&](const QUuid &id) -> qsizetype {
        for (qsizetype i = 0; i < changed.links.size(); ++i) {
            if (changed.links[i].id == id) {
                return i;
            }
        }
        return -1;
    };
    // Both places are found before anything moves, so an unknown id leaves the links untouched.
    const qsizetype from = indexOf(linkId);
    const qsizetype to = indexOf(targetId);
    if (from < 0 || to < 0) {
        return false;
    }
    if (from != to) {
        // The link ends up at the target's old index. In A, B, C, moving A to C gives B, C, A, and
        // moving C to A gives C, A, B. A link moved onto itself counts as done and stores nothing.
        changed.links.move(from, to);
        touchWorkspace(changed);
    }
    return true;
}

namespace {

// The owner's list as the edit sees it: the service value passed in, the stored folder project, or
// the stored workspace for the commands it keeps itself (an owner standing for a workspace carries
// the workspace's id, which no folder carries).
struct OwnerEdit {
    // beginOwnerEdit fills exactly one of the three; commands() and store() test them in the same
    // order and take the workspace when the other two are empty.
    std::optional<Service> service;
    std::optional<Project> project;
    std::optional<Workspace> workspace;
    // The pointer leads into this struct's own copy, so a change reaches the stored state only
    // through store(), and the pointer must not outlive the struct.
    QList<QuickCommand> *commands()
    {
        if (service) {
            return &service->quickCommands;
        }
        return project ? &project->quickCommands : &workspace->quickCommands;
    }
    void store(AppState &state) const
    {
        if (service) {
            state.updateService(*service);
        } else if (project) {
            state.updateProject(*project);
        } else {
            state.touchWorkspace(*workspace);
        }
    }
};

} // namespace

// Finds the record an edit applies to. A service is taken as the caller passed it, while a folder
// project or workspace is read from the stored state by id, so that changes made since the
// caller's copy are kept.
static std::optional<OwnerEdit> beginOwnerEdit(const AppState &state, const QuickCommandOwner &owner)
{
    if (const Service *service = owner.service()) {
        return OwnerEdit{*service, std::nullopt, std::nullopt};
    }
    // An owner without a service must have a project here, as it is dereferenced unchecked.
    const QUuid id = owner.project()->id;
    if (const std::optional<Workspace> workspace = state.workspaceOfProject(id)) {
        if (const std::optional<Project> stored = workspace->projectWithId(id)) {
            return OwnerEdit{std::nullopt, *stored, std::nullopt};
        }
    }
    // The id belongs to no folder project, so the owner may stand for a workspace itself.
    for (const Workspace &workspace : state.workspaces()) {
        if (workspace.id == id) {
            return OwnerEdit{std::nullopt, std::nullopt, workspace};
        }
    }
    return std::nullopt;
}

void WorkspaceStore::addQuickCommand(const QuickCommand &command, const QuickCommandOwner &owner)
{
    if (std::optional<OwnerEdit> edit = beginOwnerEdit(m_state, owner)) {
        edit->commands()->append(command);
        edit->store(m_state);
    }
    m_state.neighbours().telemetry->track(QStringLiteral("quick_command_created"));
    m_state.completeGuideTask(GuideTask::addQuickCommand);
}

void WorkspaceStore::updateQuickCommand(const QuickCommand &command, const QuickCommandOwner &owner)
{
    const QList<QuickCommand> &given = owner.commands();
    // The command must be in the list the caller passed; otherwise nothing is stored or tracked.
    if (std::none_of(given.cbegin(), given.cend(), [&](const QuickCommand &c) { return c.id == command.id; })) {
        return;
    }
    if (std::optional<OwnerEdit> edit = beginOwnerEdit(m_state, owner)) {
        QList<QuickCommand> &commands = *edit->commands();
        const auto it =
            std::find_if(commands.begin(), commands.end(), [&](const QuickCommand &c) { return c.id == command.id; });
        // For a folder project or workspace, the stored list may have lost a command the caller's
        // list still shows; then nothing is replaced.
        if (it != commands.end()) {
            *it = command;
        }
        edit->store(m_state);
    }
    m_state.neighbours().telemetry->track(QStringLiteral("quick_command_updated"));
}

void WorkspaceStore::deleteQuickCommand(const QUuid &commandId, const QuickCommandOwner &owner)
{
    if (std::optional<OwnerEdit> edit = beginOwnerEdit(m_state, owner)) {
        edit->commands()->removeIf([&](const QuickCommand &c) { return c.id == commandId; });
        edit->store(m_state);
    }
    m_state.neighbours().telemetry->track(QStringLiteral("quick_command_deleted"));
}

// Uses the same counting as reorderWorkspaces: with A, B, C, D, position 3 and destination 1, only
// A stays in front, so D goes in at 1 and the result is A, D, B, C.
void WorkspaceStore::moveQuickCommands(const QuickCommandOwner &owner, const QSet<int> &positions, int destination)
{
    std::optional<OwnerEdit> edit = beginOwnerEdit(m_state, owner);
    if (!edit) {
        return;
    }
    QList<QuickCommand> &commands = *edit->commands();
    QList<QuickCommand> moved;
    QList<QuickCommand> rest;
    int before = 0; // of the commands left in place, how many stood before the destination
    for (int i = 0; i < commands.size(); ++i) {
        if (positions.contains(i)) {
            moved.append(commands[i]);
        } else {
            rest.append(commands[i]);
            before += i < destination ? 1 : 0;
        }
    }
    for (int i = 0; i < moved.size(); ++i) {
        rest.insert(before + i, moved[i]);
    }
    // `commands` refers to the list inside the edit, so this assignment is what store() then
    // saves.
    commands = rest;
    edit->store(m_state);
}

} // namespace bramblet
