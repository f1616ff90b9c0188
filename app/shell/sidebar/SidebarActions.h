#pragma once

// What the sidebar's rows ask of the rest of the window: the sheets they open (service edit, add
// service, quick-command edit, new worktree), the review of changes, revealing a service or an
// agent in its view, the drawer's run tab, and the platform's folder chooser, file manager and
// confirmation sheets. The window fills the slots it has; an empty slot leaves the item inert, and
// the folder chooser, file manager and confirmations fall back to the platform's own. Tests answer
// them directly.

#include "model/ConfirmationRequest.h"
#include "model/GitWorktree.h"
#include "model/Project.h"
#include "model/ProjectAction.h"
#include "model/Service.h"
#include "processes/ProjectCommandDetector.h"

#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace bramblet {

struct SidebarActions {
    // What the project folder picker returns: the folder and, when the user kept it, the run
    // command detected in it.
    struct FolderChoice {
        QString folder;
        std::optional<ProjectCommandDetector::Result> service;
    };

    // The add-service sheet for a workspace, starting in a folder (empty: none).
    std::function<void(const QUuid &workspaceId, const QString &initialDirectory)> addService;
    // The service edit sheet for an existing service; `save` stores what the user saved.
    std::function<void(const Service &service, std::function<void(const Service &)> save)> editService;
    // The quick-command sheets: a new command for an owner, or the edit of one.
    std::function<void(const QuickCommandOwner &owner)> addQuickCommand;
    std::function<void(const QuickCommand &command, const QuickCommandOwner &owner)> editQuickCommand;
    // The new-worktree sheet of a folder, and a worktree's removal flow.
    std::function<void(const Project &project)> newWorktree;
    std::function<void(const GitWorktree &worktree, const Project &project)> removeWorktree;
    // The run-from sheet: a service (none: the folder's services) run from another worktree.
    std::function<void(const GitWorktree &worktree, const Project &project, std::optional<Service> service)> runFrom;
    // An agent (or "shell") started in a worktree, in the current view.
    std::function<void(const QString &agentType, const GitWorktree &worktree, const Project &project)>
        startAgentInWorktree;
    // The change review of a folder, with its title.
    std::function<void(const QString &folder, const QString &title)> reviewChanges;
    // Navigation: the view that shows a service or an agent; the drawer's tab of a quick-command run.
    std::function<void(const QUuid &serviceId)> revealService;
    std::function<void(const QUuid &sessionId)> revealAgentSession;
    std::function<void(const QUuid &commandId)> showRun;

    // Platform pieces with defaults (QFileDialog, the file manager, the kit's confirmation sheet).
    std::function<std::optional<FolderChoice>(const QUuid &workspaceId)> pickProjectFolder;
    std::function<std::optional<QString>(const QString &message)> chooseFolder;
    std::function<void(const QString &folder)> showInFileManager;
    std::function<void(const QString &text)> copyText;
    std::function<void(const ConfirmationRequest &request)> confirm;
};

} // namespace bramblet
