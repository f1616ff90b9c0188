#pragma once

// One row of the workspace sidebar as a value: the sidebar turns the application state into an
// ordered list of these on every change and draws each with the view of its kind. A row holds
// copies of the records as they were when the list was built; its text identity lets the list keep
// each row view (hover, open menus) across rebuilds.

#include "model/AgentSession.h"
#include "model/GitWorktree.h"
#include "model/Project.h"
#include "model/ProjectAction.h"
#include "model/Service.h"
#include "model/Workspace.h"

#include <QString>

#include <optional>

namespace bramblet {

struct SidebarRow {
    enum class Kind { workspace, project, groupLabel, addService, service, agent, worktree, action, links };

    Kind kind = Kind::workspace;
    Workspace workspace;
    // The folder the row belongs to; none for a service, session or action without a folder.
    std::optional<Project> project;

    // project
    QList<Service> services;
    bool isExpanded = false;
    bool addsTopGap = false;
    // project, service, agent
    bool isMarked = false;

    // groupLabel
    QString labelText;
    QString labelId;
    int extraTopPadding = 0;

    // service: the record of the service's view model when the list was built
    Service service;
    // agent
    AgentSession agent;
    // worktree
    GitWorktree worktree;
    // action
    std::optional<ProjectAction> action;
    // links: the workspace's own links are read from `workspace`
    bool showsOwnerName = false;

    // "service-<workspace>-<service>", "project-<workspace>-<folder>", ... with upper-case UUIDs.
    QString id() const;
    QString debugText() const;
};

} // namespace bramblet
