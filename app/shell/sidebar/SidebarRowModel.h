#pragma once

// The rules that turn workspaces into the sidebar's flat list of rows: which workspaces are
// listed, which rows are marked, how a folder's services, agent sessions, worktrees and actions are
// grouped and ordered, and what stands under "No Project". Pure functions of their inputs, so the
// list is tested as tables; `inputsFrom` gathers the inputs from the application state.

#include "shell/sidebar/SidebarRow.h"

#include <QHash>
#include <QSet>

#include <functional>

namespace bramblet {

class AppState;

namespace SidebarRowModel {

struct Inputs {
    QList<Workspace> workspaces;
    std::optional<QUuid> selectedWorkspaceId;
    bool focusSelected = false;
    bool showsAllWorkspaces = false;
    QSet<QUuid> expandedProjectIds;
    QSet<QUuid> markedIds;
    // Sessions by folder, oldest first; and the workspace's sessions that no folder holds.
    std::function<QHash<QUuid, QList<AgentSession>>(const Workspace &)> agentSessionsByProject;
    std::function<QList<AgentSession>(const Workspace &)> folderlessAgentSessions;
    // The record of the service's view model; none when it has no view model (no row then).
    std::function<std::optional<Service>(const QUuid &)> liveService;
    // A folder's other git worktrees; empty when worktrees are off or it is no repository.
    std::function<QList<GitWorktree>(const Project &)> worktreesOf;
};

QList<Workspace> visibleWorkspaces(const Inputs &inputs);
QList<SidebarRow> rows(const Inputs &inputs);
QList<SidebarRow> childRows(const Inputs &inputs, const Project &project, const Workspace &workspace,
                            const QList<Service> &services, const QList<AgentSession> &agents);

// Names in ascending order, ignoring case; equal names keep their order.
void sortByName(QList<Project> &projects);
void sortByName(QList<Service> &services);

// The owner that stands for a workspace's own quick commands (those a removed folder left behind):
// a folder record carrying the workspace's id, name and commands, rooted at the home folder.
QuickCommandOwner workspaceCommandOwner(const Workspace &workspace);

// Services and agent sessions in panes of the selected view, and the selected service.
QSet<QUuid> markedIds(const AppState &state);
// Sessions of the workspace that no folder of it holds: those of its folderless services and
// those its views show.
QList<AgentSession> folderlessAgentSessions(const AppState &state, const Workspace &workspace);
Inputs inputsFrom(AppState &state, std::function<QList<GitWorktree>(const Project &)> worktreesOf);

} // namespace SidebarRowModel

} // namespace bramblet
