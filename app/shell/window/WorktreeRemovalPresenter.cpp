/*
 * Carries out a worktree's removal against the live stores. begin() hands control to the flow,
 * which comes back through the host methods here to ask what uses the folder, to stop and restart
 * services, and to close sessions and views. Between question and answer the removal waits in
 * m_pending, which presentConfirmation() fills and confirm() takes out again. The methods choose
 * what they act on by asking whether a path lies in the worktree folder, and those that close or
 * stop things collect their targets before changing a store. The two coroutines guard against this
 * object being destroyed while they wait.
 */
#include "shell/window/WorktreeRemovalPresenter.h"

#include "config/ConfigurationManager.h"
#include "model/Paths.h"
#include "processes/ServiceViewModel.h"
#include "state/LayoutStore.h"
#include "state/PanelUIStore.h"
#include "state/ResumeStore.h"
#include "state/ServiceRunStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/ViewOperations.h"
#include "state/WorkspaceOperations.h"
#include "state/WorkspaceStore.h"
#include "ui/ConfirmationPanel.h"
#include "ui/ConfirmationSheetPresenter.h"

#include <algorithm>

namespace bramblet {

namespace {

// Only the path is normalised, so the folder must arrive normalised already. The slash keeps
// siblings apart: with folder /w/feat, /w/feat and /w/feat/src match, while /w/feat-2 does not.
bool liesIn(const QString &path, const QString &folder)
{
    const QString standard = paths::normalize(path);
    return standard == folder || standard.startsWith(folder + u'/');
}

// A session that has moved counts where it is now, not where it was started.
QString sessionFolder(const AgentSession &session)
{
    return session.movedDirectory.value_or(session.workingDirectory);
}

} // namespace

// The flow keeps a reference to this object as its host and must not call it from its own
// constructor: the confirmation and the pending removal are initialised after it.
WorktreeRemovalPresenter::WorktreeRemovalPresenter(QWidget *window, AppState &state, Theme &theme, WorktreeStore &store)
    : QObject(window)
    , m_window(window)
    , m_state(state)
    , m_theme(theme)
    , m_flow(std::make_unique<WorktreeRemovalFlow>(store, *this))
    , m_confirmation(new ConfirmationSheetPresenter(window, theme, [this] { m_pending.reset(); }))
{}

WorktreeRemovalPresenter::~WorktreeRemovalPresenter() = default;

void WorktreeRemovalPresenter::begin(const GitWorktree &worktree, const Project &project)
{
    m_flow->begin(worktree, project);
}

void WorktreeRemovalPresenter::confirm(bool deleteBranch)
{
    if (!m_pending) {
        return;
    }
    // Emptying the pending removal before the flow runs makes an answer count once; a second
    // confirm() returns at the check above.
    const WorktreeRemoval removal = *std::exchange(m_pending, std::nullopt);
    m_flow->removeWorktree(removal, deleteBranch);
}

// A service is listed when it has a recorded run folder, has a view model, and its effective
// working directory lies in the folder. Callers may therefore look up the view model of a returned
// id, as folderUse() does without a null check, as long as nothing ran in between.
QList<QUuid> WorktreeRemovalPresenter::servicesRunningFrom(const QString &folder) const
{
    // Only services moved onto a worktree run from it; one whose own folder lies there does not.
    const QMap<QUuid, QString> runFolders = configManagerOf(m_state).transientState().serviceRunFolders;
    QList<QUuid> ids;
    for (const Workspace &workspace : workspaceStoreOf(m_state).workspaces()) {
        for (const Service &service : workspace.projects) {
            ServiceViewModel *model = serviceRunStoreOf(m_state).viewModel(service.id);
            if (!runFolders.contains(service.id) || model == nullptr) {
                continue;
            }
            if (liesIn(workspaceops::effectiveWorkingDirectory(m_state, model->project()), folder)) {
                ids.append(service.id);
            }
        }
    }
    return ids;
}

WorktreeRemovalHost::FolderUse WorktreeRemovalPresenter::folderUse(const QString &folder) const
{
    FolderUse use;
    for (const AgentSession &session : std::as_const(neighboursOf(m_state).sessions->agentSessions)) {
        if (!liesIn(sessionFolder(session), folder)) {
            continue;
        }
        // Plain shells are counted apart from agents, so two shells and one agent in the folder
        // give a terminalCount of 2 and an agentCount of 1.
        if (session.agentType.id() == QLatin1String("shell")) {
            ++use.terminalCount;
        } else {
            ++use.agentCount;
        }
    }
    for (const QUuid &id : servicesRunningFrom(folder)) {
        use.serviceNames.append(serviceRunStoreOf(m_state).viewModel(id)->project().name);
    }
    for (const Layout &layout : layoutStoreOf(m_state).layouts()) {
        if (layout.workingDirectory && liesIn(*layout.workingDirectory, folder)) {
            use.viewNames.append(layout.name);
        }
    }
    return use;
}

// Covers all services with a view model, not just those of one folder. A missing, zero or negative
// pid is left out, so the set holds only real process ids.
QSet<std::int32_t> WorktreeRemovalPresenter::servicePids() const
{
    QSet<std::int32_t> pids;
    for (const QUuid &id : serviceRunStoreOf(m_state).viewModelIds()) {
        if (ServiceViewModel *model = serviceRunStoreOf(m_state).viewModel(id)) {
            if (model->project().pid && *model->project().pid > 0) {
                pids.insert(std::int32_t(*model->project().pid));
            }
        }
    }
    return pids;
}

// Asks the terminals about each session in turn and stops at the first that owns the process.
// Shell sessions are included, since the type is not looked at.
bool WorktreeRemovalPresenter::isAgentTerminalProcess(std::int32_t pid) const
{
    const AgentTerminalPort &terminals = *neighboursOf(m_state).terminals;
    for (auto it = neighboursOf(m_state).sessions->agentSessions.cbegin();
         it != neighboursOf(m_state).sessions->agentSessions.cend(); ++it) {
        if (terminals.isSessionProcess(it.key(), pid)) {
            return true;
        }
    }
    return false;
}

// The folder is taken by value because the coroutine outlives the caller's expression. The result
// names only services that were running or starting and whose stop was awaited, so a service that
// was already idle is not in a list later given to startServices().
QCoro::Task<QList<QUuid>> WorktreeRemovalPresenter::stopServicesRunningFrom(QString folder)
{
    QPointer<WorktreeRemovalPresenter> self(this);
    QList<QUuid> stopped;
    const QList<QUuid> ids = servicesRunningFrom(folder);
    for (const QUuid &id : ids) {
        // Each wait can let the service, or this object, go away. The view model is therefore
        // looked up anew for every id, and m_state is not touched once self is null; the remaining
        // ids are then skipped.
        ServiceViewModel *model = self ? serviceRunStoreOf(m_state).viewModel(id) : nullptr;
        if (model == nullptr || !model->project().state.isRunningOrStarting()) {
            continue;
        }
        co_await serviceRunStoreOf(m_state).stopService(id);
        stopped.append(id);
    }
    co_return stopped;
}

void WorktreeRemovalPresenter::closeAgentSessions(const QString &folder)
{
    // The ids are gathered first because closing a session changes the container this loop walks.
    QList<QUuid> closing;
    for (const AgentSession &session : std::as_const(neighboursOf(m_state).sessions->agentSessions)) {
        if (liesIn(sessionFolder(session), folder)) {
            closing.append(session.id);
        }
    }
    for (const QUuid &id : closing) {
        // The pane goes before its session. The search ends at the first layout holding the
        // session, so the loop does not go on over layouts that removePanel() has just changed. A
        // session shown in no layout is still closed below.
        for (const Layout &layout : layoutStoreOf(m_state).layouts()) {
            if (const std::optional<QUuid> panel = layout.root.panelIdForAgentSession(id)) {
                viewops::removePanel(m_state, layout.id, *panel);
                trackOf(m_state, QStringLiteral("panel_removed"));
                break;
            }
        }
        neighboursOf(m_state).sessions->closeAgentSession(id);
        panelUIStoreOf(m_state).removeZoomLevel(id);
    }
}

// Starts the services one after another, each awaited before the next. If this object is destroyed
// during a wait, the rest are not started.
QCoro::Task<> WorktreeRemovalPresenter::startServices(QList<QUuid> serviceIds)
{
    QPointer<WorktreeRemovalPresenter> self(this);
    for (const QUuid &id : serviceIds) {
        if (!self) {
            co_return;
        }
        co_await serviceRunStoreOf(m_state).startService(id, {}, ServiceStartOrigin::worktree);
    }
}

void WorktreeRemovalPresenter::closeChangesReview(const QString &folder)
{
    neighboursOf(m_state).drawer->closeChangesTab(folder);
}

// Copies the matching layouts before closing any, since closing alters the store's list.
void WorktreeRemovalPresenter::closeViews(const QString &folder)
{
    QList<Layout> closing;
    for (const Layout &layout : layoutStoreOf(m_state).layouts()) {
        if (layout.workingDirectory && liesIn(*layout.workingDirectory, folder)) {
            closing.append(layout);
        }
    }
    for (Layout layout : closing) {
        // Clears the folder on the copy only, before it is handed over for closing; otherwise the
        // filter below would match this view's own closed record and drop it.
        layout.workingDirectory.reset();
        viewops::closeLayout(m_state, layout, !viewops::isOrphanedServicePanel(m_state, layout.root));
    }
    // What was closed earlier in this run and showed only the folder cannot come back: a view
    // bound to it, or a pane whose agents all worked there. The views just closed carry no folder.
    resumeStoreOf(m_state).forgetClosedLayouts([&folder](const ClosedLayout &closed) {
        if (closed.isView()) {
            return closed.layout.workingDirectory && liesIn(*closed.layout.workingDirectory, folder);
        }
        // The empty check is needed because all_of is true for an empty list, which would forget
        // every closed pane without agents. A pane with one agent in the folder and one elsewhere
        // is kept.
        return !closed.agentSessions.isEmpty() &&
            std::all_of(closed.agentSessions.cbegin(), closed.agentSessions.cend(),
                        [&folder](const AgentSession &session) { return liesIn(sessionFolder(session), folder); });
    });
}

// Goes by the recorded run folder alone, so unlike servicesRunningFrom() it also reaches services
// without a view model. All matches are changed in one call, and none is made when nothing
// matched.
void WorktreeRemovalPresenter::forgetRunFolders(const QString &folder)
{
    const QMap<QUuid, QString> runFolders = configManagerOf(m_state).transientState().serviceRunFolders;
    workspaceops::RunFolders back;
    for (auto it = runFolders.cbegin(); it != runFolders.cend(); ++it) {
        if (liesIn(it.value(), folder)) {
            back.insert(it.key(), QString());
        }
    }
    if (!back.isEmpty()) {
        workspaceops::runServicesFromFolders(m_state, back);
    }
}

void WorktreeRemovalPresenter::presentConfirmation(const WorktreeRemoval &removal)
{
    // Stored before the sheet is shown, so that a button finds it. A new request replaces one
    // still waiting.
    m_pending = removal;
    ConfirmationRequest request;
    request.title = QStringLiteral("Remove Worktree");
    request.message = removal.confirmationMessage();
    // The buttons hold a guarded pointer, as a click may come after this object is gone. The
    // branch button appears only when the removal allows deleting the branch; Cancel has no action
    // of its own.
    QPointer<WorktreeRemovalPresenter> self(this);
    if (removal.canDeleteBranch()) {
        request.buttons.append(
            {QStringLiteral("Remove and Delete Branch"), ConfirmationButton::Role::destructive, [self] {
                 if (self)
                     self->confirm(true);
             }});
    }
    request.buttons.append({QStringLiteral("Remove"), ConfirmationButton::Role::destructive, [self] {
                                if (self)
                                    self->confirm(false);
                            }});
    request.buttons.append({QStringLiteral("Cancel"), ConfirmationButton::Role::cancel, {}});
    m_confirmation->present(request);
}

void WorktreeRemovalPresenter::presentAlert(const QString &title, const QString &message)
{
    panelUIStoreOf(m_state).setWorktreeAlert(WorktreeAlert{title, message});
}

} // namespace bramblet
