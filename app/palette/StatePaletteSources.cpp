/*
 * Connects the command palette to the application's stores. contextFromState gathers workspaces,
 * layouts, sessions, live services and agents into one context, partly by value and partly through
 * callbacks that read the state when called. StoreWorktrees answers worktree questions straight
 * from the store, without a cache of its own. StatePaletteActions forwards a chosen item's action
 * to a store, an operation function or a hook given by its creator. Service and quick command runs
 * are started without waiting for their end, so their outcome does not come back through these
 * methods.
 */
#include "palette/StatePaletteSources.h"

#include "agents/AgentTypeInfo.h"
#include "jobs/JobApproval.h"
#include "palette/PaletteFileSearch.h"
#include "state/AgentOperations.h"
#include "state/BrowserPaneStore.h"
#include "state/CommandPaletteRecency.h"
#include "state/LayoutStore.h"
#include "state/PanelUIStore.h"
#include "state/QuickCommandRunStore.h"
#include "state/SelectionStore.h"
#include "state/ServiceRunStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/ViewOperations.h"
#include "state/WorkspaceOperations.h"
#include "state/WorkspaceStore.h"
#include "worktrees/WorktreeStore.h"

#include <QCoroTask>
#include <QUrl>
#include <QWidget>

namespace bramblet {

namespace palette {

// The focused service pane is tried first, then the focused agent session. Despite its name,
// activeProjectId holds a service's id, so it is looked up among the services of the workspaces
// and translated into that service's projectId. If no service has the id, the search goes on with
// the session.
std::optional<QUuid> resolveFocusedProjectId(const AppState &state)
{
    if (const auto serviceId = layoutStoreOf(state).activeProjectId()) {
        for (const Workspace &workspace : workspaceStoreOf(state).workspaces()) {
            for (const Service &service : workspace.projects) {
                if (service.id == *serviceId) {
                    return service.projectId;
                }
            }
        }
    }
    if (const auto sessionId = layoutStoreOf(state).activeAgentSessionId()) {
        const auto &sessions = neighboursOf(state).sessions->agentSessions;
        const auto session = sessions.constFind(*sessionId);
        const auto workspace = selectionStoreOf(state).selectedWorkspace();
        // The session's project is resolved within the selected workspace, so without a selection
        // there is no answer, even for a known session.
        if (session != sessions.cend() && workspace) {
            if (const auto project = workspaceStoreOf(state).projectForAgentSession(*session, *workspace)) {
                return project->id;
            }
        }
    }
    return std::nullopt;
}

QList<Project> viewProjects(const AppState &state)
{
    const auto layoutId = selectionStoreOf(state).selectedLayoutId();
    if (!layoutId) {
        return {};
    }
    const auto layout = layoutStoreOf(state).layoutWithId(*layoutId);
    // A selected id whose layout cannot be found gives an empty list, the same as no selection.
    return layout ? workspaceStoreOf(state).sortedProjectsOfLayout(*layout) : QList<Project>();
}

QStringList viewRoots(const AppState &state)
{
    QStringList roots;
    for (const Project &project : viewProjects(state)) {
        // Standardised in the same way as in makeFileItem, which compares a file's root with this
        // form by plain equality.
        roots.append(standardisedRoot(project.rootPath));
    }
    return roots;
}

QList<CommandPaletteAgentEntry> agentList()
{
    QList<CommandPaletteAgentEntry> agents;
    for (const AgentType &type : AgentTypeInfo::allRegistered()) {
        // The shell is held back here and added after the loop, so it appears once, comes last and
        // does not depend on the installed check.
        if (type.id() != u"shell" && AgentTypeInfo::isInstalled(type)) {
            agents.append({type, AgentTypeInfo::displayName(type)});
        }
    }
    const AgentType shell(QStringLiteral("shell"));
    agents.append({shell, AgentTypeInfo::displayName(shell)});
    return agents;
}

// Builds the context from the state at the time of the call. The copied parts do not follow later
// changes, so a fresh view needs a new context. The focused project is passed in, not worked out
// here.
CommandPaletteContext contextFromState(const AppState &state, const std::optional<QUuid> &focusedProjectId,
                                       const PaletteWorktrees *worktrees, const PaletteJobs *jobs)
{
    CommandPaletteContext context;
    context.workspaces = workspaceStoreOf(state).workspaces();
    context.selectedWorkspaceId = selectionStoreOf(state).selectedWorkspaceId();
    context.isFocusWorkspaceSelected = selectionStoreOf(state).isFocusWorkspaceSelected();
    if (const auto layoutId = selectionStoreOf(state).selectedLayoutId()) {
        context.selectedLayout = layoutStoreOf(state).layoutWithId(*layoutId);
    }
    context.layouts = layoutStoreOf(state).layouts();
    // Sorts the context's own list; focusLayouts below keeps the order the store gives.
    sortLayouts(context.layouts);
    context.focusLayouts = selectionStoreOf(state).focusLayouts();
    // as_const keeps the loop from detaching the shared Qt container. Both layout lists fill the
    // same colour map, keyed by layout id.
    for (const Layout &layout : std::as_const(context.layouts)) {
        context.layoutColors.insert(layout.id, layoutStoreOf(state).colorOfLayout(layout));
    }
    for (const Layout &layout : std::as_const(context.focusLayouts)) {
        context.layoutColors.insert(layout.id, layoutStoreOf(state).colorOfLayout(layout));
    }
    context.activeProjectId = layoutStoreOf(state).activeProjectId();
    context.activeAgentSessionId = layoutStoreOf(state).activeAgentSessionId();
    const auto &sessions = neighboursOf(state).sessions->agentSessions;
    for (auto it = sessions.cbegin(); it != sessions.cend(); ++it) {
        context.agentSessions.insert(it.key(), it.value());
    }
    // The live records of the services the view shows and of the focused session's service.
    QList<QUuid> wanted;
    if (context.selectedLayout) {
        // These ids are service ids, although they are called project ids: they are used below to
        // look up service view models.
        wanted = context.selectedLayout->root.projectIds();
    }
    if (context.activeAgentSessionId) {
        const auto session = sessions.constFind(*context.activeAgentSessionId);
        // The focused session may be gone from the map or belong to no service; neither case adds
        // an id.
        if (session != sessions.cend() && session->projectId) {
            wanted.append(*session->projectId);
        }
    }
    for (const QUuid &id : std::as_const(wanted)) {
        // A service without a view model is left out of the map. An id wanted twice, by the layout
        // and by the session, ends up as one entry.
        if (const ServiceViewModel *model = serviceRunStoreOf(state).viewModel(id)) {
            context.viewModelServices.insert(id, model->project());
        }
    }
    context.viewProjects = viewProjects(state);
    context.focusedProjectId = focusedProjectId;
    context.agents = agentList();
    // This callback and the next hold a reference to the state and read it when called, so the
    // state must outlive the context and its copies.
    context.workingDirectory = [&state](const Service &service) {
        return workspaceops::effectiveWorkingDirectory(state, service);
    };
    context.linkItems = [&state](const Project &project, const Workspace &workspace) {
        return workspaceStoreOf(state).projectLinkItems(project, workspace);
    };
    // Both pointers are passed on without a null check or a transfer of ownership; the caller
    // keeps the objects alive while the context is in use.
    context.worktrees = worktrees;
    context.jobs = jobs;
    return context;
}

} // namespace palette

StoreWorktrees::StoreWorktrees(const AppState &state, const WorktreeStore &store)
    : m_state(state)
    , m_store(store)
{}

bool StoreWorktrees::isEnabled() const
{
    return m_store.isEnabled();
}

bool StoreWorktrees::isKnownCheckout(const QString &folder) const
{
    return m_store.locations().contains(folder);
}

QList<GitWorktree> StoreWorktrees::worktreesOfProject(const Project &project) const
{
    return m_store.worktreesOfProject(project);
}

bool StoreWorktrees::isBeingRemoved(const QString &worktreePath) const
{
    return m_store.removingPaths().contains(worktreePath);
}

QString StoreWorktrees::folderInWorktree(const GitWorktree &worktree, const Project &project) const
{
    return m_store.folderInWorktree(worktree, project);
}

bool StoreWorktrees::hasServicesForWorktree(const GitWorktree &worktree, const Project &project) const
{
    // The one answer here that needs the application state: services belong to the workspaces, not
    // to the worktree store.
    return !workspaceops::servicesForWorktree(m_state, worktree, project).isEmpty();
}

StatePaletteActions::StatePaletteActions(AppState &state, LinkOpener links, QWidget *window, Hooks hooks)
    : m_state(state)
    , m_links(std::move(links))
    , m_window(window)
    , m_hooks(std::move(hooks))
{}

void StatePaletteActions::recordUse(const QString &key)
{
    paletteRecency::recordUse(configManagerOf(m_state), key);
}

void StatePaletteActions::closePalette()
{
    panelUIStoreOf(m_state).hideCommandPalette();
}

void StatePaletteActions::completeGuideTask(GuideTask task)
{
    settingsStoreOf(m_state).completeGuideTask(task);
}

void StatePaletteActions::runQuickCommand(const ProjectAction &action)
{
    // The call returns while the command may still be running. The empty callback drops the
    // result, and the store is the context object, so the callback is not called once the store
    // has been destroyed.
    QCoro::connect(
        quickCommandRunStoreOf(m_state).run(action.command, action.owner, QStringLiteral("command_palette"), true),
        &quickCommandRunStoreOf(m_state), [](const QuickCommandRunStore::RunResult &) {});
}

void StatePaletteActions::startAllInLayout(const Layout &layout)
{
    // Not awaited, as in runQuickCommand; the same pattern serves the stop, start and restart
    // calls below that return a task.
    QCoro::connect(serviceRunStoreOf(m_state).startAllInLayout(layout), &serviceRunStoreOf(m_state), [] {});
}

void StatePaletteActions::stopAllInLayout(const Layout &layout)
{
    QCoro::connect(serviceRunStoreOf(m_state).stopAllInLayout(layout), &serviceRunStoreOf(m_state), [] {});
}

void StatePaletteActions::restartLayout(const Layout &layout)
{
    serviceRunStoreOf(m_state).restartLayout(layout);
}

void StatePaletteActions::startService(const QUuid &serviceId)
{
    // The callback takes the bool result just to discard it; a start that fails is not reported
    // from here.
    QCoro::connect(serviceRunStoreOf(m_state).startService(serviceId, {}, ServiceStartOrigin::user),
                   &serviceRunStoreOf(m_state), [](bool) {});
}

void StatePaletteActions::stopService(const QUuid &serviceId)
{
    QCoro::connect(serviceRunStoreOf(m_state).stopService(serviceId), &serviceRunStoreOf(m_state), [] {});
}

void StatePaletteActions::restartService(const QUuid &serviceId)
{
    QCoro::connect(serviceRunStoreOf(m_state).restartService(serviceId), &serviceRunStoreOf(m_state), [] {});
}

void StatePaletteActions::startAgentInWorktree(const AgentType &type, const GitWorktree &worktree,
                                               const Project &project)
{
    workspaceops::startAgentInWorktree(m_state, type, worktree, project, false);
}

void StatePaletteActions::startAgentSession(const std::optional<QUuid> &serviceId, const AgentType &type,
                                            const QString &directory)
{
    // The panel opens only when a session was really created, and with the same service id, which
    // may be empty.
    if (const auto session = agentops::startAgentSession(m_state, serviceId, type, directory)) {
        viewops::openAgentSessionPanel(m_state, *session, serviceId);
    }
}

void StatePaletteActions::openLinkInPane(const ProjectLink &link, const QUuid &serviceId)
{
    workspaceops::openProjectLink(m_state, link, serviceId, LinkOpenPreference::panel, LinkOpenPreference::panel,
                                  QStringLiteral("command_palette"));
}

void StatePaletteActions::openOutside(const QUrl &url)
{
    // m_window is a QPointer, so after the window's destruction this passes null instead of a
    // dangling pointer.
    m_links.open(url, m_window);
}

void StatePaletteActions::openFileInDrawer(const QString &path)
{
    neighboursOf(m_state).drawer->openFile(path);
    neighboursOf(m_state).telemetry->trackFeatureUse(QStringLiteral("fileDrawer"), QStringLiteral("ui"));
}

void StatePaletteActions::openFileOutside(const QString &path)
{
    // fromLocalFile treats the whole string as a path, so a "#" or "?" in a file name is not read
    // as the start of a fragment or query.
    neighboursOf(m_state).desktop->openUrl(QUrl::fromLocalFile(path));
}

void StatePaletteActions::selectWorkspace(const QUuid &workspaceId)
{
    workspaceops::selectWorkspace(m_state, workspaceId);
}

void StatePaletteActions::revealLayout(const Layout &layout)
{
    viewops::revealLayout(m_state, layout);
}

void StatePaletteActions::showWorktreeSheet(const WorktreeSheet &sheet)
{
    panelUIStoreOf(m_state).setWorktreeSheet(sheet);
}

void StatePaletteActions::beginWorktreeRemoval(const GitWorktree &worktree, const Project &project)
{
    // Without a hook nothing is removed; the user gets a notice instead.
    if (m_hooks.removeWorktree) {
        m_hooks.removeWorktree(worktree, project);
    } else {
        showNotice(QStringLiteral("Worktrees can be removed from the sidebar."));
    }
}

std::optional<QString> StatePaletteActions::openChangesReview(const QString &folder, const QString &title)
{
    return workspaceops::openChangesReview(m_state, folder, title, QStringLiteral("ui"));
}

void StatePaletteActions::openNewBrowserTab()
{
    browserPaneStoreOf(m_state).openNewBrowserTab();
}

void StatePaletteActions::showNotice(const QString &text)
{
    // The creator's hook replaces the desktop notice; the text is not shown through both.
    if (m_hooks.notice) {
        m_hooks.notice(text);
    } else {
        neighboursOf(m_state).desktop->showNotice(text);
    }
}

void StatePaletteActions::showJobs()
{
    // The pane is chosen before the dashboard opens, so the jobs tab comes up on the job pane.
    panelUIStoreOf(m_state).setJobsPane(JobsPane::job);
    panelUIStoreOf(m_state).openDashboard(DashboardTab::jobs);
}

void StatePaletteActions::newJob()
{
    panelUIStoreOf(m_state).setJobSheet(JobSheetTarget{JobSheetTarget::New{std::nullopt, std::nullopt}});
}

void StatePaletteActions::pauseJobs()
{
    // Without a hook this does nothing and shows no notice; resumeJobs and openLastConversation
    // behave alike.
    if (m_hooks.pauseJobs) {
        m_hooks.pauseJobs();
    }
}

void StatePaletteActions::resumeJobs()
{
    if (m_hooks.resumeJobs) {
        m_hooks.resumeJobs();
    }
}

// Searches the workspaces as they are now, so a caller with an older job can fetch its present
// record. The result is a copy, and it is empty when the job no longer exists.
std::optional<Job> StatePaletteActions::currentJob(const QUuid &jobId) const
{
    for (const Workspace &workspace : workspaceStoreOf(m_state).workspaces()) {
        for (const Job &job : workspace.jobs) {
            if (job.id == jobId) {
                return job;
            }
        }
    }
    return std::nullopt;
}

bool StatePaletteActions::isApproved(const Job &job) const
{
    // A missing hook counts as not approved, so a job is never reported as approved by default.
    return m_hooks.isApproved && m_hooks.isApproved(job);
}

std::optional<QUuid> StatePaletteActions::startJobRun(const Job &job)
{
    // An empty result can mean either that there is no hook or that the hook itself returned no
    // run.
    return m_hooks.startJobRun ? m_hooks.startJobRun(job) : std::nullopt;
}

void StatePaletteActions::showJobInDashboard(const QUuid &jobId, const std::optional<QUuid> &runId)
{
    if (m_hooks.showJobInDashboard) {
        m_hooks.showJobInDashboard(jobId, runId);
        return;
    }
    // The fallback selects the job first and then opens the dashboard; runId is not used on this
    // path.
    panelUIStoreOf(m_state).setSelectedJobId(jobId);
    showJobs();
}

// Places a review request in the panel store and returns. The job is not started here:
// afterConfirm travels with the request and is not called in this method.
void StatePaletteActions::requestJobReview(const QUuid &jobId, std::function<void()> afterConfirm)
{
    JobReviewRequest request;
    request.jobId = jobId;
    request.afterConfirm = std::move(afterConfirm);
    // The palette's only start that asks first is its run of the job.
    request.followUp = JobReviewFollowUp(JobReviewFollowUp::Kind::runNow).explanation();
    panelUIStoreOf(m_state).setJobReview(std::move(request));
}

void StatePaletteActions::openLastConversation(const Job &job)
{
    if (m_hooks.openLastConversation) {
        m_hooks.openLastConversation(job);
    }
}

} // namespace bramblet
