#pragma once

#include "model/Project.h"
#include "model/QuickCommand.h"
#include "model/Service.h"
#include "model/Workspace.h"

#include <QList>
#include <QUuid>

#include <optional>
#include <variant>

namespace bramblet {

// Who owns a quick command: a whole service or a whole project folder.
struct QuickCommandOwner {
    std::variant<Service, Project> value;

    const Service *service() const { return std::get_if<Service>(&value); }
    const Project *project() const { return std::get_if<Project>(&value); }
    // The owner's id, name and commands as this record holds them.
    QUuid id() const
    {
        return std::visit([](const auto &o) { return o.id; }, value);
    }
    QString name() const
    {
        return std::visit([](const auto &o) { return o.name; }, value);
    }
    const QList<QuickCommand> &commands() const
    {
        return std::visit([](const auto &o) -> const QList<QuickCommand> & { return o.quickCommands; }, value);
    }
    bool operator==(const QuickCommandOwner &) const = default;

    // The owner that stands for a workspace's own quick commands (those a removed folder left
    // behind): a folder record carrying the workspace's id, name and commands, rooted at the home
    // folder. No folder carries a workspace's id, so edits find their way to the workspace's list.
    static QuickCommandOwner ofWorkspace(const Workspace &workspace);
    bool isWorkspace(const QUuid &workspaceId) const { return project() && project()->id == workspaceId; }
};

// A quick command with its owner, as the quick-commands bar and the command palette list them.
struct ProjectAction {
    QuickCommand command;
    QuickCommandOwner owner;

    QUuid id() const { return command.id; }

    // Every project's commands (projects in order), then every service's; workspace-level
    // commands are not included.
    static QList<ProjectAction> allActions(const QList<Project> &projects, const QList<Service> &services);

    bool operator==(const ProjectAction &) const = default;
};

// A link with the service it belongs to (none for a project folder's own link).
struct ProjectLinkItem {
    ProjectLink link;
    std::optional<Service> service;

    QUuid id() const { return link.id; }
    bool operator==(const ProjectLinkItem &) const = default;
};

} // namespace bramblet
