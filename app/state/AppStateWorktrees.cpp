// The state's worktree operations beyond Run From: which services can run on a worktree, run
// folders that vanished, agents started in a worktree with the view bound to it, and opening the
// change review of a checkout in the drawer.

#include "state/AppState.h"
#include "state/LayoutStore.h"
#include "state/SelectionStore.h"

#include "model/GitCheckoutLocation.h"
#include "model/Paths.h"
#include "worktrees/WorktreeGit.h"
#include "worktrees/WorktreeStore.h"

#include <QFileInfo>
#include <QPointer>

namespace bramblet {

namespace {

// Ties services, agents and views to git worktrees: it finds which services can run in a worktree
// and from which folder, drops remembered run folders that have vanished, starts agents in a view
// bound to the worktree, and opens a checkout's changes in the drawer. Path questions go to the
// worktree store, which can be null, so each method that asks for it has an answer for that case.
// servicesForWorktree feeds runFromChoices, while viewsInFolder serves both the search for a view
// to reuse and the clearing of view folders.
const Workspace *workspaceHolding(const QList<Workspace> &workspaces, const Project &project)
{
    for (const Workspace &workspace : workspaces) {
        for (const Project &folder : workspace.folders) {
            if (folder.id == project.id) {
                // Points into the list passed in, so it is valid only while that list lives and is
                // not changed.
                return &workspace;
            }
        }
    }
    return nullptr;
}

// A stored folder compared as stored: `folder` is `root` or lies below it.
bool storedFolderLiesIn(const QString &folder, const QString &root)
{
    // The added slash keeps siblings apart: root "/w/feat" accepts "/w/feat/api" but not
    // "/w/feat-2".
    return folder == root || folder.startsWith(root + u'/');
}

} // namespace

// Leaves out services with no command, no view model or no counterpart for their working directory
// in the worktree. Whether the translated folder exists on disk is not checked here;
// runFromChoices does that.
QList<Service> AppState::servicesForWorktree(const GitWorktree &worktree, const Project &project) const
{
    const WorktreeStore *store = m_neighbours.worktrees->store();
    const Workspace *workspace = workspaceHolding(storedWorkspaces(), project);
    if (store == nullptr || workspace == nullptr) {
        return {};
    }
    QList<Service> result;
    for (const Service &service : workspace->projects) {
        ServiceViewModel *model = viewModel(service.id);
        if (service.command.isEmpty() || model == nullptr ||
            !store->translatePath(service.workingDirectory, worktree, project)) {
            continue;
        }
        // The view model's service is returned, not the stored record that the tests above read.
        result.append(model->project());
    }
    return result;
}

// Walks from the service through everything it requires, directly or not, and maps each one that
// can run in the worktree to its folder there. If web requires api and api requires db, and db has
// no folder in the worktree, the result holds web and api only.
AppState::RunFolders AppState::runFromChoices(const QUuid &serviceId, const GitWorktree &worktree,
                                              const Project &project) const
{
    const WorktreeStore *store = m_neighbours.worktrees->store();
    if (store == nullptr) {
        return {};
    }
    QSet<QUuid> eligible;
    for (const Service &service : servicesForWorktree(worktree, project)) {
        eligible.insert(service.id);
    }
    RunFolders result;
    QList<QUuid> stack{serviceId};
    QSet<QUuid> visited;
    while (!stack.isEmpty()) {
        const QUuid id = stack.takeLast();
        // Ends the walk when services require each other in a circle, and handles a shared
        // requirement once.
        if (visited.contains(id)) {
            continue;
        }
        visited.insert(id);
        ServiceViewModel *model = viewModel(id);
        if (model == nullptr) {
            continue;
        }
        const Service service = model->project();
        if (eligible.contains(id)) {
            const std::optional<QString> folder = store->translatePath(service.workingDirectory, worktree, project);
            // A path can translate and still be absent from this worktree, so the disk decides.
            if (folder && QFileInfo::exists(*folder)) {
                result.insert(id, *folder);
            }
        }
        // Requirements are followed even when the service itself is not eligible, so an eligible
        // one behind it is still found.
        for (const QUuid &required : service.requires_) {
            stack.append(required);
        }
    }
    return result;
}

void AppState::forgetMissingRunFolders()
{
    const WorktreeStore *store = m_neighbours.worktrees->store();
    const QSet<QString> removing = store != nullptr ? store->removingPaths() : QSet<QString>{};
    const QMap<QUuid, QString> runFolders = m_configManager->transientState().serviceRunFolders;
    QList<QUuid> gone;
    for (auto it = runFolders.cbegin(); it != runFolders.cend(); ++it) {
        // A folder inside a worktree that is being removed may already be gone from disk; its
        // entry is left alone while the removal runs.
        const bool beingRemoved = std::any_of(removing.cbegin(), removing.cend(), [&it](const QString &path) {
            return storedFolderLiesIn(it.value(), path);
        });
        if (!beingRemoved && !QFileInfo::exists(it.value())) {
            gone.append(it.key());
        }
    }
    if (gone.isEmpty()) {
        return;
    }
    modifyTransientState([&gone](TransientState &state) {
        for (const QUuid &id : std::as_const(gone)) {
            state.serviceRunFolders.remove(id);
        }
    });
    // The entries above are dropped whatever this setting says; only passing the services on to
    // runServicesFromFolders depends on it.
    if (settings().experimental.worktrees) {
        RunFolders home;
        for (const QUuid &id : std::as_const(gone)) {
            home.insert(id, QString());
        }
        runServicesFromFolders(home);
    }
}

QList<Layout> AppState::viewsInFolder(const QString &folder) const
{
    QList<Layout> views;
    for (const Layout &layout : m_layoutStore->layouts()) {
        if (layout.workingDirectory && paths::folderContains(folder, *layout.workingDirectory)) {
            views.append(layout);
        }
    }
    return views;
}

void AppState::clearViewFoldersUnder(const QString &folder)
{
    // viewsInFolder returns copies, so the loop is not disturbed by changes to the store, and the
    // cleared folder takes effect only through persistLayout.
    for (Layout layout : viewsInFolder(folder)) {
        layout.workingDirectory.reset();
        persistLayout(layout);
    }
}

void AppState::startAgentInWorktree(const AgentType &agentType, const GitWorktree &worktree, const Project &project,
                                    bool opensNewView)
{
    const WorktreeStore *store = m_neighbours.worktrees->store();
    const QString folder = store != nullptr ? store->folderInWorktree(worktree, project) : worktree.path;
    // Started before any view is chosen or created, so a failed start leaves the views untouched.
    const std::optional<AgentSession> session = startAgentSession(std::nullopt, agentType, folder);
    if (!session) {
        return;
    }
    // Searched by the whole worktree, not by `folder`, so views bound to a subfolder of it are
    // found too.
    const QList<Layout> bound = viewsInFolder(worktree.path);
    QSet<QUuid> focus;
    if (isFocusWorkspaceSelected()) {
        for (const Layout &layout : focusLayouts()) {
            focus.insert(layout.id);
        }
    }
    std::optional<Layout> target;
    for (const Layout &layout : bound) {
        if (layout.id == m_selectionStore->selectedLayoutId()) {
            target = layout;
        }
    }
    // Testing target keeps an earlier choice and stops at the first match. With A, B and C bound
    // and none selected, B is taken if only B is in Focus; if none is, A is taken below as the
    // first.
    for (const Layout &layout : bound) {
        if (!target && focus.contains(layout.id)) {
            target = layout;
        }
    }
    if (!target && !bound.isEmpty()) {
        target = bound.first();
    }
    if (target) {
        revealLayout(*target);
        openAgentSessionPanel(*session, std::nullopt, target->id);
        return;
    }
    const std::optional<QUuid> currentViewId = m_selectionStore->selectedLayoutId();
    // The selected id is looked up as well, since it only counts if its view is still stored.
    const bool hasCurrentView = currentViewId && layoutWithId(*currentViewId);
    const Workspace *workspace = workspaceHolding(storedWorkspaces(), project);
    // Without a workspace holding the project there is nowhere to file a new view, so the session
    // opens without a target view even if a new one was asked for.
    if ((!opensNewView && hasCurrentView) || workspace == nullptr) {
        openAgentSessionPanel(*session, std::nullopt);
        return;
    }
    // Created in Focus when Focus is selected, so revealing it need not leave Focus.
    Layout layout = Layout::makeNew(isFocusWorkspaceSelected() ? focusWorkspaceId : workspace->id);
    layout.name = WorktreeGit::label(worktree);
    layout.root =
        LayoutNode::panel(QUuid::createUuid(), PanelContent::Agent{session->id, std::nullopt, session->agentType});
    layout.order = 0;
    layout.icon = QStringLiteral("arrow.triangle.branch");
    layout.color.reset();
    layout.workingDirectory = folder;
    // Stored before it is revealed, because the focus step looks the view up by its id.
    addLayout(layout);
    revealLayout(layout);
    // Set directly, because the timed focus after a reveal depends on a setting and may not
    // succeed.
    setActiveAgentSessionId(session->id);
}

// Returns the store's objection if it has one, otherwise whatever the drawer answers. A path that
// lies in no checkout opens nothing and gives an empty result.
std::optional<QString> AppState::openChangesReview(const QString &path, const QString &title, const QString &source)
{
    if (const WorktreeStore *store = m_neighbours.worktrees->store()) {
        if (std::optional<QString> problem = store->jobFolderOpenProblem(path)) {
            return problem;
        }
    }
    const std::optional<GitCheckoutLocation> location = GitCheckoutLocation::locate(paths::normalize(path));
    if (!location) {
        return std::nullopt;
    }
    return m_neighbours.drawer->openChanges(title, location->checkout, source);
}

// The first match wins, in the stored order of workspaces and their folders.
std::optional<GitWorktree> AppState::worktreeContainingPath(const QString &path) const
{
    const WorktreeStore *store = m_neighbours.worktrees->store();
    if (store == nullptr) {
        return std::nullopt;
    }
    for (const Workspace &workspace : storedWorkspaces()) {
        for (const Project &project : workspace.folders) {
            if (std::optional<GitWorktree> found = store->worktreeContaining(path, project)) {
                return found;
            }
        }
    }
    return std::nullopt;
}

QString AppState::changesReviewTitle(const QString &checkout) const
{
    if (const std::optional<GitWorktree> worktree = worktreeContainingPath(checkout)) {
        return WorktreeGit::label(*worktree);
    }
    for (const Workspace &workspace : storedWorkspaces()) {
        for (const Project &project : workspace.folders) {
            // Tests whether the project lies in the checkout, not the reverse: checkout
            // "/src/shop" with a project rooted at "/src/shop/web" takes that project's name. If
            // several match, the first stored one gives the title.
            if (paths::folderContains(checkout, project.rootPath)) {
                return project.name;
            }
        }
    }
    return paths::lastComponent(checkout);
}

} // namespace bramblet
