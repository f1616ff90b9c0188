/*
 * Builds the sidebar's flat row list from a set of inputs and gives rows their text identity.
 * `inputsFrom` copies plain values out of the stores and wraps the rest in callbacks; `rows` then
 * walks the visible workspaces, adds a row for each folder and calls `childRows` for the expanded
 * ones, and closes a workspace with its "No Project" group. Marks are worked out beforehand by
 * `markedIds` and only looked up while rows are built. Apart from `worktreesOf`, a callback left
 * unset has a fallback here too, so the rules run without any application state.
 */
#include "shell/sidebar/SidebarRowModel.h"

#include "agents/AgentTypeInfo.h"
#include "model/Json.h"
#include "processes/ServiceViewModel.h"
#include "state/LayoutStore.h"
#include "state/PanelUIStore.h"
#include "state/SelectionStore.h"
#include "state/ServiceRunStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/WorkspaceOperations.h"
#include "state/WorkspaceStore.h"

#include <QCollator>

#include <algorithm>

namespace bramblet {

namespace {

template<class T>
void stableSortByName(QList<T> &items)
{
    // Compares by the locale's collation rules, not by raw character codes. The comparison below
    // must stay strictly "less than", as the sort requires.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(items.begin(), items.end(),
                     [&](const T &a, const T &b) { return collator.compare(a.name, b.name) < 0; });
}

// A label's identity is `id` alone, without the workspace being added, so callers must put the
// workspace (and folder) into it to keep labels distinct.
SidebarRow label(const Workspace &workspace, const QString &text, const QString &id, int extraTopPadding = 0)
{
    SidebarRow row;
    row.kind = SidebarRow::Kind::groupLabel;
    row.workspace = workspace;
    row.labelText = text;
    row.labelId = id;
    row.extraTopPadding = extraTopPadding;
    return row;
}

// Expects an owner that holds a service or, failing that, a folder; the folder is dereferenced
// without a check. The text serves to count distinct owners.
QString ownerKey(const QuickCommandOwner &owner)
{
    return json::uuidText(owner.service() ? owner.service()->id : owner.project()->id);
}

} // namespace

QString SidebarRow::id() const
{
    const QString ws = json::uuidText(workspace.id);
    // Empty for rows without a folder, so kinds that may lack one must not depend on it being
    // there.
    const QString folder = project ? json::uuidText(project->id) : QString();
    switch (kind) {
    case Kind::workspace:
        return QStringLiteral("workspace-") + ws;
    case Kind::project:
        return QStringLiteral("project-%1-%2").arg(ws, folder);
    case Kind::groupLabel:
        return QStringLiteral("label-") + labelId;
    case Kind::addService:
        return QStringLiteral("add-service-%1-%2").arg(ws, folder);
    case Kind::service:
        return QStringLiteral("service-%1-%2").arg(ws, json::uuidText(service.id));
    case Kind::agent:
        // A session without a folder (listed under "No Project") has no folder part.
        return project ? QStringLiteral("agent-%1-%2-%3").arg(ws, folder, json::uuidText(agent.id))
                       : QStringLiteral("agent-%1-%2").arg(ws, json::uuidText(agent.id));
    case Kind::worktree:
        // The path stands in for an id here, so a worktree that moves counts as a different row.
        return QStringLiteral("worktree-%1-%2-%3").arg(ws, folder, worktree.path);
    case Kind::action:
        return QStringLiteral("action-%1-%2").arg(ws, action ? json::uuidText(action->command.id) : QString());
    case Kind::links:
        return QStringLiteral("links-") + ws;
    }
    return {};
}

// Folder and action rows must carry their optional record, since it is dereferenced here. An
// expanded, marked folder named "api" reads "project api open marked".
QString SidebarRow::debugText() const
{
    switch (kind) {
    case Kind::workspace:
        return QStringLiteral("workspace ") + workspace.name;
    case Kind::project:
        return QStringLiteral("project %1%2%3%4")
            .arg(project->name, isExpanded ? QStringLiteral(" open") : QString(),
                 isMarked ? QStringLiteral(" marked") : QString(), addsTopGap ? QStringLiteral(" gap") : QString());
    case Kind::groupLabel:
        return QStringLiteral("label ") + labelText;
    case Kind::addService:
        return QStringLiteral("add service");
    case Kind::service:
        return QStringLiteral("service ") + service.name + (isMarked ? QStringLiteral(" marked") : QString());
    case Kind::agent:
        return QStringLiteral("agent ") + agent.name.value_or(agent.workingDirectory) +
            (isMarked ? QStringLiteral(" marked") : QString());
    case Kind::worktree:
        // Without a branch, the first seven characters of the head commit name the worktree.
        return QStringLiteral("worktree ") + worktree.branch.value_or(worktree.head.left(7));
    case Kind::action:
        return QStringLiteral("action ") + action->command.name +
            (showsOwnerName ? QStringLiteral(" owner") : QString());
    case Kind::links: {
        QStringList labels;
        for (const ProjectLink &link : workspace.links) {
            labels.append(link.label);
        }
        return QStringLiteral("links ") + labels.join(u',');
    }
    }
    return {};
}

namespace SidebarRowModel {

void sortByName(QList<Project> &projects)
{
    stableSortByName(projects);
}

void sortByName(QList<Service> &services)
{
    stableSortByName(services);
}

QuickCommandOwner workspaceCommandOwner(const Workspace &workspace)
{
    return QuickCommandOwner::ofWorkspace(workspace);
}

// Lists every workspace in focus mode or when all are to be shown, otherwise just the selected
// one. The result is empty when nothing is selected or the selected id is not among the
// workspaces.
QList<Workspace> visibleWorkspaces(const Inputs &inputs)
{
    if (inputs.focusSelected || inputs.showsAllWorkspaces) {
        return inputs.workspaces;
    }
    for (const Workspace &workspace : inputs.workspaces) {
        if (inputs.selectedWorkspaceId && workspace.id == *inputs.selectedWorkspaceId) {
            return {workspace};
        }
    }
    return {};
}

// Builds the rows under one expanded folder in a fixed order: services, sessions, worktrees,
// actions. The folder's own row is added by `rows`, which also passes in the services and sessions
// it has already grouped.
QList<SidebarRow> childRows(const Inputs &inputs, const Project &project, const Workspace &workspace,
                            const QList<Service> &services, const QList<AgentSession> &agents)
{
    const QList<ProjectAction> actions = ProjectAction::allActions({project}, services);
    const QList<GitWorktree> worktrees = inputs.worktreesOf ? inputs.worktreesOf(project) : QList<GitWorktree>{};
    // Headings appear from three items on, counted across all groups: one service, one session and
    // one action get them, two services alone do not. The add-service row is not part of the
    // count.
    const qsizetype total = services.size() + agents.size() + worktrees.size() + actions.size();
    const bool labelled = total >= 3;
    // Workspace and folder together keep the headings of different folders apart, as each folder
    // can have its own "Services" label.
    const QString suffix = json::uuidText(workspace.id) + u'-' + json::uuidText(project.id);

    QList<SidebarRow> rows;
    // Fills in what the child rows share. The folder set here is also what gives session and
    // worktree rows the folder part of their id.
    const auto base = [&](SidebarRow::Kind kind) {
        SidebarRow row;
        row.kind = kind;
        row.workspace = workspace;
        row.project = project;
        return row;
    };
    // A folder without services offers the add-service row in their place, with no heading even
    // when the other groups have one.
    if (services.isEmpty()) {
        rows.append(base(SidebarRow::Kind::addService));
    } else {
        if (labelled) {
            rows.append(label(workspace, QStringLiteral("Services"), QStringLiteral("services-") + suffix));
        }
        for (const Service &service : services) {
            // With no callback the given record is used as it is. With one, the live record
            // replaces it, and a service the callback has no record for gets no row.
            const std::optional<Service> live = inputs.liveService ? inputs.liveService(service.id) : service;
            if (!live) {
                continue;
            }
            SidebarRow row = base(SidebarRow::Kind::service);
            row.service = *live;
            row.isMarked = inputs.markedIds.contains(service.id);
            rows.append(row);
        }
    }
    if (!agents.isEmpty()) {
        if (labelled) {
            // Plain terminals alone are not agents.
            const bool anyAgent = std::any_of(agents.cbegin(), agents.cend(), [](const AgentSession &session) {
                return AgentTypeInfo::runsProgram(session.agentType);
            });
            rows.append(label(workspace, anyAgent ? QStringLiteral("Agents") : QStringLiteral("Terminals"),
                              QStringLiteral("agents-") + suffix));
        }
        for (const AgentSession &session : agents) {
            SidebarRow row = base(SidebarRow::Kind::agent);
            row.agent = session;
            row.isMarked = inputs.markedIds.contains(session.id);
            rows.append(row);
        }
    }
    if (!worktrees.isEmpty()) {
        if (labelled) {
            rows.append(label(workspace, QStringLiteral("Worktrees"), QStringLiteral("worktrees-") + suffix));
        }
        for (const GitWorktree &worktree : worktrees) {
            SidebarRow row = base(SidebarRow::Kind::worktree);
            row.worktree = worktree;
            rows.append(row);
        }
    }
    if (!actions.isEmpty()) {
        if (labelled) {
            rows.append(label(workspace, QStringLiteral("Actions"), QStringLiteral("actions-") + suffix));
        }
        // Owner names are shown on all action rows or on none. If the folder and one of its
        // services both have commands there are two owners, so each row names its own.
        QSet<QString> owners;
        for (const ProjectAction &action : actions) {
            owners.insert(ownerKey(action.owner));
        }
        for (const ProjectAction &action : actions) {
            SidebarRow row = base(SidebarRow::Kind::action);
            row.action = action;
            row.showsOwnerName = owners.size() >= 2;
            rows.append(row);
        }
    }
    return rows;
}

// Walks the workspaces in the given order, and inside each one the folders by name, then whatever
// belongs to no folder. The order of appending is the order on screen.
QList<SidebarRow> rows(const Inputs &inputs)
{
    const QList<Workspace> visible = visibleWorkspaces(inputs);
    QList<SidebarRow> rows;
    for (const Workspace &workspace : visible) {
        // A lone workspace needs no heading row to tell it from others.
        if (visible.size() >= 2) {
            SidebarRow row;
            row.kind = SidebarRow::Kind::workspace;
            row.workspace = workspace;
            rows.append(row);
        }
        // Services are grouped by folder id; those without a folder sit under the empty key, which
        // is looked up further down.
        const std::map<std::optional<QUuid>, QList<Service>> byFolder = workspace.servicesByProject();
        const QHash<QUuid, QList<AgentSession>> agentsByFolder = inputs.agentSessionsByProject
            ? inputs.agentSessionsByProject(workspace)
            : QHash<QUuid, QList<AgentSession>>{};
        // Sorts a copy, so the workspace record carried by the rows keeps its stored folder order.
        QList<Project> folders = workspace.folders;
        sortByName(folders);
        bool previousExpanded = false;
        for (qsizetype i = 0; i < folders.size(); ++i) {
            const Project &folder = folders[i];
            const auto found = byFolder.find(folder.id);
            const QList<Service> services = found == byFolder.end() ? QList<Service>{} : found->second;
            const QList<AgentSession> agents = agentsByFolder.value(folder.id);
            SidebarRow row;
            row.kind = SidebarRow::Kind::project;
            row.workspace = workspace;
            row.project = folder;
            row.services = services;
            row.isExpanded = inputs.expandedProjectIds.contains(folder.id);
            // Taken from the folder's services and sessions whether or not it is expanded, so a
            // collapsed folder still shows that something inside it is marked.
            row.isMarked = std::any_of(services.cbegin(), services.cend(),
                                       [&](const Service &s) { return inputs.markedIds.contains(s.id); }) ||
                std::any_of(agents.cbegin(), agents.cend(),
                            [&](const AgentSession &a) { return inputs.markedIds.contains(a.id); });
            // The gap separates a folder from the open one above it. With A open and B and C
            // closed, only B gets it; the first folder never does.
            row.addsTopGap = i >= 1 && previousExpanded;
            previousExpanded = row.isExpanded;
            rows.append(row);
            if (row.isExpanded) {
                rows.append(childRows(inputs, folder, workspace, services, agents));
            }
        }

        // What belongs to no folder: services, the sessions that no folder holds, and the
        // workspace's own links and quick commands (a removed folder leaves them there).
        const auto loose = byFolder.find(std::nullopt);
        // Copied because it is sorted here. Services inside a folder are not sorted by this
        // function and keep the order of `servicesByProject`.
        QList<Service> services = loose == byFolder.end() ? QList<Service>{} : loose->second;
        sortByName(services);
        const QList<AgentSession> agents =
            inputs.folderlessAgentSessions ? inputs.folderlessAgentSessions(workspace) : QList<AgentSession>{};
        // With nothing to list, even the "No Project" label is left out. A new kind of folderless
        // row has to be added to this test, or it would be missing whenever it is the only
        // content.
        if (services.isEmpty() && agents.isEmpty() && workspace.links.isEmpty() && workspace.quickCommands.isEmpty()) {
            continue;
        }
        rows.append(label(workspace, QStringLiteral("No Project"),
                          QStringLiteral("ungrouped-") + json::uuidText(workspace.id), 6));
        for (const Service &service : std::as_const(services)) {
            const std::optional<Service> live = inputs.liveService ? inputs.liveService(service.id) : service;
            if (!live) {
                continue;
            }
            // No folder is set on the rows of this group, which gives sessions the shorter form of
            // their id.
            SidebarRow row;
            row.kind = SidebarRow::Kind::service;
            row.workspace = workspace;
            row.service = *live;
            row.isMarked = inputs.markedIds.contains(service.id);
            rows.append(row);
        }
        for (const AgentSession &session : agents) {
            SidebarRow row;
            row.kind = SidebarRow::Kind::agent;
            row.workspace = workspace;
            row.agent = session;
            row.isMarked = inputs.markedIds.contains(session.id);
            rows.append(row);
        }
        // All links share a single row, which reads them from its workspace copy.
        if (!workspace.links.isEmpty()) {
            SidebarRow row;
            row.kind = SidebarRow::Kind::links;
            row.workspace = workspace;
            rows.append(row);
        }
        // All these commands have the same owner, so `showsOwnerName` keeps its default of false.
        const QuickCommandOwner owner = workspaceCommandOwner(workspace);
        for (const QuickCommand &command : workspace.quickCommands) {
            SidebarRow row;
            row.kind = SidebarRow::Kind::action;
            row.workspace = workspace;
            row.action = ProjectAction{command, owner};
            rows.append(row);
        }
    }
    return rows;
}

// Collects service and session ids into one set, which row building tests against both kinds. A
// selected layout id that no longer resolves adds nothing, and the selected service is added
// either way.
QSet<QUuid> markedIds(const AppState &state)
{
    QSet<QUuid> marked;
    if (const std::optional<QUuid> layoutId = selectionStoreOf(state).selectedLayoutId()) {
        if (const std::optional<Layout> layout = layoutStoreOf(state).layoutWithId(*layoutId)) {
            for (const QUuid &id : layout->root.projectIds()) {
                marked.insert(id);
            }
            for (const QUuid &id : layout->root.agentSessionIds()) {
                marked.insert(id);
            }
        }
    }
    if (const std::optional<QUuid> service = selectionStoreOf(state).selectedProjectId()) {
        marked.insert(*service);
    }
    return marked;
}

QList<AgentSession> folderlessAgentSessions(const AppState &state, const Workspace &workspace)
{
    // Gathers the sessions shown in any layout of the workspace first, so the loop below can test
    // each session with one lookup.
    QSet<QUuid> shown;
    for (const Layout &layout : layoutStoreOf(state).layoutsInWorkspace(workspace.id)) {
        for (const QUuid &id : layout.root.agentSessionIds()) {
            shown.insert(id);
        }
    }
    QList<AgentSession> result;
    for (const AgentSession &session : std::as_const(neighboursOf(state).sessions->agentSessions)) {
        // Having a folder rules a session out even if a view shows it, since its place is then
        // under that folder.
        if (workspaceops::projectForAgentSession(state, session, workspace)) {
            continue;
        }
        // The session's `projectId` is matched against the ids of services here, because
        // `workspace.projects` holds service records while folders are in `workspace.folders`.
        const bool ofService = session.projectId &&
            std::any_of(workspace.projects.cbegin(), workspace.projects.cend(),
                        [&](const Service &s) { return s.id == *session.projectId; });
        if (ofService || shown.contains(session.id)) {
            result.append(session);
        }
    }
    // Oldest first; sessions created at the same moment keep their order in the store.
    std::stable_sort(result.begin(), result.end(),
                     [](const AgentSession &a, const AgentSession &b) { return a.createdAt < b.createdAt; });
    return result;
}

// The plain fields are copies taken now, but the callbacks read the state when they are called.
// They hold a bare pointer to it, so the result must not be used after the state is gone.
Inputs inputsFrom(AppState &state, std::function<QList<GitWorktree>(const Project &)> worktreesOf)
{
    Inputs inputs;
    inputs.workspaces = workspaceStoreOf(state).workspaces();
    inputs.selectedWorkspaceId = selectionStoreOf(state).selectedWorkspaceId();
    inputs.focusSelected = selectionStoreOf(state).isFocusWorkspaceSelected();
    inputs.showsAllWorkspaces = panelUIStoreOf(state).interface().sidebarShowsAllWorkspaces;
    inputs.expandedProjectIds = panelUIStoreOf(state).interface().expandedProjectIds;
    inputs.markedIds = markedIds(state);
    AppState *s = &state;
    inputs.agentSessionsByProject = [s](const Workspace &w) { return workspaceops::agentSessionsByProject(*s, w); };
    inputs.folderlessAgentSessions = [s](const Workspace &w) { return folderlessAgentSessions(*s, w); };
    // A service without a view model yields no record, which makes the row builders skip it.
    inputs.liveService = [s](const QUuid &id) -> std::optional<Service> {
        if (ServiceViewModel *model = serviceRunStoreOf(*s).viewModel(id)) {
            return model->project();
        }
        return std::nullopt;
    };
    inputs.worktreesOf = std::move(worktreesOf);
    return inputs;
}

} // namespace SidebarRowModel

} // namespace bramblet
