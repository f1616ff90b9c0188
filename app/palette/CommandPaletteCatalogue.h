#pragma once

// The palette's complete list of items for the model as it is now: quick commands of the
// workspaces in scope, the selected view's actions and its services', new agents for the view, the
// worktree and job entries, links, and the places to go to (Focus, the other workspaces, the other
// views). It reads a snapshot of the model (CommandPaletteContext) and changes nothing; matching,
// grouping and ranking are the visible list's (CommandPaletteMatching.h).

#include "palette/CommandPaletteItem.h"

#include "jobs/JobRun.h"
#include "model/AgentSession.h"
#include "model/GitCheckoutLocation.h"

#include <QHash>
#include <QSet>

#include <functional>
#include <optional>

namespace bramblet {

// The git side of the palette: checkouts and their other worktrees. Null: no worktree items.
class PaletteWorktrees {
public:
    virtual ~PaletteWorktrees() = default;
    virtual bool isEnabled() const = 0;
    // Whether the standardised folder lies in a known checkout.
    virtual bool isKnownCheckout(const QString &folder) const = 0;
    virtual QList<GitWorktree> worktreesOfProject(const Project &project) const = 0;
    virtual bool isBeingRemoved(const QString &worktreePath) const = 0;
    // The folder carried over into the worktree when it exists there, else the worktree's path.
    virtual QString folderInWorktree(const GitWorktree &worktree, const Project &project) const = 0;
    // Whether any service of the folder can run from the worktree.
    virtual bool hasServicesForWorktree(const GitWorktree &worktree, const Project &project) const = 0;
};

// The jobs' run side. Null: the jobs group is hidden.
class PaletteJobs {
public:
    virtual ~PaletteJobs() = default;
    virtual bool isPaused() const = 0;
    // A job's runs, newest first.
    virtual QList<JobRun> runsForJob(const QUuid &jobId) const = 0;
    virtual bool canOpenRunConversation(const JobRun &run) const = 0;
};

struct CommandPaletteAgentEntry {
    AgentType type;
    QString displayName;
};

// What the catalogue reads of the model, taken once per build.
struct CommandPaletteContext {
    QList<Workspace> workspaces;
    std::optional<QUuid> selectedWorkspaceId;
    bool isFocusWorkspaceSelected = false;
    std::optional<Layout> selectedLayout;
    QList<Layout> layouts;                   // every view, ordered as the tab bars order them
    QList<Layout> focusLayouts;              // the Focus list as it stands
    QHash<QUuid, QString> layoutColors;      // view id -> colour text
    QHash<QUuid, Service> viewModelServices; // service id -> its live record (services with a view model)
    std::optional<QUuid> activeProjectId;
    std::optional<QUuid> activeAgentSessionId;
    QHash<QUuid, AgentSession> agentSessions;
    QList<Project> viewProjects; // the project folders of the selected view
    std::optional<QUuid> focusedProjectId;
    QList<CommandPaletteAgentEntry> agents; // installed agent types, "shell" last
    std::function<QString(const Service &)> workingDirectory;
    std::function<QList<ProjectLinkItem>(const Project &, const Workspace &)> linkItems;
    const PaletteWorktrees *worktrees = nullptr;
    const PaletteJobs *jobs = nullptr;

    std::optional<Workspace> workspaceOfProject(const QUuid &projectId) const;
    QList<Layout> layoutsInWorkspace(const QUuid &workspaceId) const;
};

namespace palette {

inline constexpr const char *kFocusWorkspaceId = "{00000000-0000-0000-0000-000000000001}";
QUuid focusWorkspaceId();

QString uuidText(const QUuid &id); // upper-case 8-4-4-4-12
// The prefix followed by the id's upper-case text ("command:" and the command's id).
QString prefixedId(QLatin1String prefix, const QUuid &id);
QString compactAddress(const QString &address);
QList<Workspace> workspacesInScope(const CommandPaletteContext &context);
std::optional<CommandPaletteAgentTarget> agentTargetForView(const CommandPaletteContext &context, const Layout &view);
QList<CommandPaletteItem> worktreeItems(const CommandPaletteContext &context, const QList<Workspace> &inScope);
QString jobItemTitle(const std::optional<Job> &job, JobPaletteAction action);
// By name as a file manager orders names (case-free, digits by value); stable.
void sortJobsByName(QList<Job> &jobs);
QList<CommandPaletteItem> jobItems(const CommandPaletteContext &context);
QList<CommandPaletteItem> catalogueItems(const CommandPaletteContext &context);

} // namespace palette

} // namespace bramblet
