/*
 * Declares the three links between the palette and the application: free functions that read a
 * context out of AppState, StoreWorktrees for the catalogue's worktree questions, and
 * StatePaletteActions for what happens when an item runs. The reading side takes the state as
 * const, while the actions need it mutable. Both classes keep references to objects they do not
 * own, so the state and the worktree store must outlive them.
 */
#pragma once

// The palette over the live application: the model snapshot the catalogue reads, the worktree
// store's side of the catalogue, and the actions items run, all taken from AppState.

#include "palette/CommandPaletteCatalogue.h"
#include "palette/CommandPaletteExecutor.h"

#include "layout/LinkOpener.h"

#include <QPointer>

class QWidget;

namespace bramblet {

class AppState;
class WorktreeStore;

namespace palette {

// The project folder the user is working in: the focused service pane's folder, else the focused
// agent session's in the selected workspace.
std::optional<QUuid> resolveFocusedProjectId(const AppState &state);
// The project folders of the selected view, by name.
QList<Project> viewProjects(const AppState &state);
// Folders of viewProjects in the same order, in the form standardisedRoot gives.
QStringList viewRoots(const AppState &state);
// Installed agent types, then "shell".
QList<CommandPaletteAgentEntry> agentList();
// The returned context keeps references into the state and the two pointers as passed, so these
// must stay alive as long as it is used.
CommandPaletteContext contextFromState(const AppState &state, const std::optional<QUuid> &focusedProjectId,
                                       const PaletteWorktrees *worktrees, const PaletteJobs *jobs);

} // namespace palette

// Read-only adapter that forwards to the worktree store, so its answers change whenever the store
// does. Two calls in a row may therefore differ.
class StoreWorktrees : public PaletteWorktrees {
public:
    StoreWorktrees(const AppState &state, const WorktreeStore &store);
    bool isEnabled() const override;
    bool isKnownCheckout(const QString &folder) const override;
    QList<GitWorktree> worktreesOfProject(const Project &project) const override;
    bool isBeingRemoved(const QString &worktreePath) const override;
    QString folderInWorktree(const GitWorktree &worktree, const Project &project) const override;
    bool hasServicesForWorktree(const GitWorktree &worktree, const Project &project) const override;

private:
    // Needed for hasServicesForWorktree; the other methods read the store.
    const AppState &m_state;
    const WorktreeStore &m_store;
};

// Turns palette actions into calls on the state. Where a hook takes part, the method tests it
// before calling, so a default-constructed Hooks is valid.
class StatePaletteActions : public CommandPaletteActions {
public:
    // What the state cannot do by itself yet; an empty hook tells the user so.
    struct Hooks {
        // When empty, beginWorktreeRemoval shows a notice that points to the sidebar.
        std::function<void(const GitWorktree &, const Project &)> removeWorktree;
        std::function<void()> pauseJobs;
        std::function<void()> resumeJobs;
        // When empty, isApproved answers false.
        std::function<bool(const Job &)> isApproved;
        // Returns the id of the started run, or nothing; an empty hook gives nothing too.
        std::function<std::optional<QUuid>(const Job &)> startJobRun;
        // When empty, the job is selected in the panel store and the dashboard is opened without
        // the run.
        std::function<void(const QUuid &, const std::optional<QUuid> &)> showJobInDashboard;
        std::function<void(const Job &)> openLastConversation;
        // When empty, notices go through the desktop neighbour of the state.
        std::function<void(const QString &)> notice;
    };

    // links and hooks are taken by value and moved into members; whatever the hooks capture must
    // live as long as this object may call them.
    StatePaletteActions(AppState &state, LinkOpener links, QWidget *window, Hooks hooks = {});

    void recordUse(const QString &key) override;
    void closePalette() override;
    void completeGuideTask(GuideTask task) override;
    void runQuickCommand(const ProjectAction &action) override;
    void startAllInLayout(const Layout &layout) override;
    void stopAllInLayout(const Layout &layout) override;
    void restartLayout(const Layout &layout) override;
    void startService(const QUuid &serviceId) override;
    void stopService(const QUuid &serviceId) override;
    void restartService(const QUuid &serviceId) override;
    void startAgentInWorktree(const AgentType &type, const GitWorktree &worktree, const Project &project) override;
    void startAgentSession(const std::optional<QUuid> &serviceId, const AgentType &type,
                           const QString &directory) override;
    void openLinkInPane(const ProjectLink &link, const QUuid &serviceId) override;
    void openOutside(const QUrl &url) override;
    void openFileInDrawer(const QString &path) override;
    void openFileOutside(const QString &path) override;
    void selectWorkspace(const QUuid &workspaceId) override;
    void revealLayout(const Layout &layout) override;
    void showWorktreeSheet(const WorktreeSheet &sheet) override;
    void beginWorktreeRemoval(const GitWorktree &worktree, const Project &project) override;
    std::optional<QString> openChangesReview(const QString &folder, const QString &title) override;
    void openNewBrowserTab() override;
    void showNotice(const QString &text) override;
    void showJobs() override;
    void newJob() override;
    void pauseJobs() override;
    void resumeJobs() override;
    std::optional<Job> currentJob(const QUuid &jobId) const override;
    bool isApproved(const Job &job) const override;
    std::optional<QUuid> startJobRun(const Job &job) override;
    void showJobInDashboard(const QUuid &jobId, const std::optional<QUuid> &runId) override;
    void requestJobReview(const QUuid &jobId, std::function<void()> afterConfirm) override;
    void openLastConversation(const Job &job) override;

private:
    AppState &m_state;
    LinkOpener m_links;
    // Not owned. QPointer clears itself when the window is destroyed.
    QPointer<QWidget> m_window;
    Hooks m_hooks;
};

} // namespace bramblet
