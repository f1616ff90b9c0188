/*
 * Turns a request to remove a worktree into a question for the user and, once that is answered,
 * into the removal itself. The two halves meet in a WorktreeRemoval record: gather fills it and
 * gives it to the host to show, and removeWorktree later works from such a record.
 * performWorktreeRemoval does the steps and reports trouble by throwing WorktreeFailure, which
 * removeWorktree turns into an alert. The coroutines take their arguments by value and test a
 * QPointer after a co_await, because the flow can be destroyed while they are suspended.
 */
#include "worktrees/WorktreeRemovalFlow.h"

#include "worktrees/WorktreeFailure.h"
#include "worktrees/WorktreeGit.h"
#include "worktrees/WorktreeStore.h"

#include <algorithm>

namespace bramblet {

namespace {

QString unreadableProcessesMessage(const GitWorktree &worktree, const QString &error)
{
    return QStringLiteral("Bramblet kept ") + WorktreeGit::label(worktree) +
        QStringLiteral(", because it could not tell which programs run from that folder: ") + error;
}

} // namespace

WorktreeRemovalFlow::WorktreeRemovalFlow(WorktreeStore &store, WorktreeRemovalHost &host,
                                         FolderProcess::Context processes, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_host(host)
    , m_processes(std::move(processes))
{
    // What runs in the folder is read fresh each time: the user confirms what they saw, and the
    // check before the removal must see a program started a moment ago.
    m_processes.maxAgeSeconds = 0;
}

void WorktreeRemovalFlow::begin(const GitWorktree &worktree, const Project &project)
{
    // This only spares a pointless question. Two confirmations for one folder can still be open
    // together, and insertRemovingPath in performWorktreeRemoval decides between them.
    if (m_store.removingPaths().contains(worktree.path)) {
        return;
    }
    // The task is not awaited: a QCoro task starts at once and goes on by itself after begin has
    // returned.
    gather(worktree, project);
}

QCoro::Task<> WorktreeRemovalFlow::gather(GitWorktree worktree, Project project)
{
    QPointer<WorktreeRemovalFlow> self(this);
    const std::optional<WorktreeRemovalCheck> check = co_await m_store.removalCheck(worktree, project);
    if (!self) {
        co_return;
    }
    if (!check) {
        m_host.presentAlert(QStringLiteral("Could Not Read Worktree"),
                            QStringLiteral("Git could not read ") + WorktreeGit::label(worktree) +
                                QStringLiteral(" to check what removing it would discard, so Bramblet kept it."));
        co_return;
    }
    WorktreeRemoval removal;
    removal.worktree = worktree;
    removal.project = project;
    removal.check = *check;
    // Without a status the field stays empty: canDeleteBranch is then false and removeWorktree
    // skips the branch.
    removal.branchStatus = co_await m_store.branchStatus(worktree, project);
    if (!self) {
        co_return;
    }
    const FolderProcess::Search search = co_await processesInWorktree(worktree.path);
    if (!self) {
        co_return;
    }
    if (search.error) {
        m_host.presentAlert(QStringLiteral("Could Not Remove Worktree"),
                            unreadableProcessesMessage(worktree, *search.error));
        co_return;
    }
    removal.processes = search.processes;
    // Programs named node, node and python give the names node and python, while processes keeps
    // all three.
    for (const FolderProcess &process : std::as_const(removal.processes)) {
        if (!removal.processNames.contains(process.name)) {
            removal.processNames.append(process.name);
        }
    }
    // Asked after the last co_await, so that the counts belong to the moment of the question.
    const WorktreeRemovalHost::FolderUse use = m_host.folderUse(worktree.path);
    removal.agentCount = use.agentCount;
    removal.terminalCount = use.terminalCount;
    removal.serviceNames = use.serviceNames;
    removal.viewNames = use.viewNames;
    m_host.presentConfirmation(removal);
}

QCoro::Task<FolderProcess::Search> WorktreeRemovalFlow::processesInWorktree(QString folder)
{
    QPointer<WorktreeRemovalFlow> self(this);
    FolderProcess::Search search =
        co_await FolderProcess::processesWorkingInFolder(folder, m_host.servicePids(), m_processes);
    // The list is still unfiltered here; callers test their own pointer before they use its
    // processes.
    if (!self) {
        co_return search;
    }
    search.processes.removeIf(
        [this](const FolderProcess &process) { return m_host.isAgentTerminalProcess(process.pid); });
    co_return search;
}

// The branch comes second because git refuses to delete a branch that is checked out in a
// worktree. A failed removal therefore leaves the branch alone too.
QCoro::Task<> WorktreeRemovalFlow::removeWorktree(WorktreeRemoval removal, bool deleteBranch)
{
    QPointer<WorktreeRemovalFlow> self(this);
    std::optional<QString> failure;
    try {
        co_await performWorktreeRemoval(removal);
    } catch (const WorktreeFailure &thrown) {
        failure = thrown.message();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        m_host.presentAlert(QStringLiteral("Could Not Remove Worktree"), *failure);
        co_return;
    }
    if (!deleteBranch || !removal.branchStatus) {
        co_return;
    }
    try {
        co_await m_store.deleteBranch(*removal.branchStatus, removal.project);
    } catch (const WorktreeFailure &thrown) {
        failure = thrown.message();
    }
    if (self && failure) {
        m_host.presentAlert(QStringLiteral("Could Not Delete Branch"),
                            QStringLiteral("Bramblet removed the worktree and kept the branch ") +
                                removal.branchStatus->branch + QStringLiteral(". ") + *failure);
    }
}

QCoro::Task<> WorktreeRemovalFlow::performWorktreeRemoval(WorktreeRemoval removal)
{
    const GitWorktree &worktree = removal.worktree;
    const QString path = worktree.path;
    const QString label = WorktreeGit::label(worktree);
    // Test and insertion are one call before the first co_await, so of two removals of a folder
    // only one gets past. The other throws without releasing the path, which it does not hold.
    if (!m_store.insertRemovingPath(path)) {
        throw WorktreeFailure(QStringLiteral("Bramblet is already removing ") + label + QStringLiteral("."));
    }
    QPointer<WorktreeRemovalFlow> self(this);
    // Guarded apart from the flow: if only the flow is gone at the check below, the path must
    // still be released.
    QPointer<WorktreeStore> store(&m_store);
    std::optional<QString> failure;
    try {
        co_await m_store.recheckRemoval(worktree, removal.project, removal.check);
    } catch (const WorktreeFailure &thrown) {
        failure = thrown.message();
    }
    if (!failure && self) {
        // A process table that cannot be read now keeps the worktree before anything is stopped.
        const FolderProcess::Search now = co_await processesInWorktree(path);
        if (now.error) {
            failure = unreadableProcessesMessage(worktree, *now.error);
        }
    }
    // Nothing has been stopped up to here, so releasing the path is all there is to undo.
    if (failure || !self) {
        if (store) {
            store->removeRemovingPath(path);
        }
        if (failure) {
            throw WorktreeFailure(*failure);
        }
        co_return;
    }

    // Only the ids given back are started again later, so a service that was idle stays idle.
    const QList<QUuid> stopped = co_await m_host.stopServicesRunningFrom(path);
    if (!self) {
        co_return;
    }
    // Read after the services are down, so that their programs are not counted. Each is stopped
    // only while it is still the program found here: a pid taken since by another is left alone.
    const FolderProcess::Search running = co_await processesInWorktree(path);
    if (!self) {
        co_return;
    }
    m_host.closeAgentSessions(path);
    co_await FolderProcess::terminate(running.processes, path, graceSeconds, m_processes);
    if (!self || !store) {
        co_return;
    }
    try {
        co_await m_store.removeWorktree(worktree, removal.project, removal.check);
    } catch (const WorktreeFailure &thrown) {
        failure = thrown.message();
    }
    if (!self) {
        co_return;
    }
    // Handled outside the catch block because C++ forbids co_await inside a handler.
    if (failure) {
        co_await m_host.startServices(stopped);
        if (store) {
            store->removeRemovingPath(path);
        }
        throw WorktreeFailure(*failure);
    }
    m_host.closeChangesReview(path);
    m_host.closeViews(path);
    // Comes before the services start, so that none is sent back to a run folder that git has just
    // deleted.
    m_host.forgetRunFolders(path);
    co_await m_host.startServices(stopped);
    if (store) {
        store->removeRemovingPath(path);
    }
}

} // namespace bramblet
