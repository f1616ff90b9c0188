#pragma once

// Removing a worktree from the user's request to the end: gather what the removal touches and ask
// (`begin`), then, once confirmed, check again that the worktree holds nothing new (files, commits,
// a lock), stop the services running from it, close its agents and terminals, stop the other
// programs Bramblet started that run from it (a pid that now belongs to another program is left
// alone), have git remove the folder, close what showed it, and start the services again in their
// own folders. When git refuses, the stopped services start again in the worktree. A process table
// that cannot be read keeps the worktree: Bramblet would not know what it deletes the folder under.
// The application state plugs in through the host; GUI thread only.

#include "processes/FolderProcess.h"
#include "worktrees/WorktreeRemoval.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <qcoro/qcorotask.h>

namespace bramblet {

class WorktreeStore;

class WorktreeRemovalHost {
public:
    // What works in a folder besides other programs.
    struct FolderUse {
        int agentCount = 0;
        int terminalCount = 0;
        QStringList serviceNames; // services running from the folder, in any state
        QStringList viewNames;    // views bound to the folder
    };

    virtual ~WorktreeRemovalHost() = default;
    virtual FolderUse folderUse(const QString &folder) const = 0;
    // The processes of services, left out of the folder's programs with their descendants.
    virtual QSet<std::int32_t> servicePids() const = 0;
    // An agent's terminal process, or a direct child of a terminal's login shell: they end with
    // their sessions.
    virtual bool isAgentTerminalProcess(std::int32_t pid) const = 0;
    // Stops the services running from the folder that start or run; gives the stopped ones.
    virtual QCoro::Task<QList<QUuid>> stopServicesRunningFrom(QString folder) = 0;
    virtual void closeAgentSessions(const QString &folder) = 0;
    virtual QCoro::Task<> startServices(QList<QUuid> serviceIds) = 0;
    // After git removed the folder: its change review, its views, and the run folders below it.
    virtual void closeChangesReview(const QString &folder) = 0;
    virtual void closeViews(const QString &folder) = 0;
    virtual void forgetRunFolders(const QString &folder) = 0;
    // The confirmation ("Remove Worktree") and the alerts.
    virtual void presentConfirmation(const WorktreeRemoval &removal) = 0;
    virtual void presentAlert(const QString &title, const QString &message) = 0;
};

class WorktreeRemovalFlow : public QObject {
    Q_OBJECT

public:
    WorktreeRemovalFlow(WorktreeStore &store, WorktreeRemovalHost &host, FolderProcess::Context processes = {},
                        QObject *parent = nullptr);

    // Gathers the removal and asks; does nothing while that folder is being removed.
    void begin(const GitWorktree &worktree, const Project &project);
    QCoro::Task<> gather(GitWorktree worktree, Project project);
    // After the user confirmed; alerts on failure.
    QCoro::Task<> removeWorktree(WorktreeRemoval removal, bool deleteBranch);
    // Throws WorktreeFailure.
    QCoro::Task<> performWorktreeRemoval(WorktreeRemoval removal);
    // The other programs running from the folder: not services (nor what they started), not agents.
    // The search's error when the process table could not be read.
    QCoro::Task<FolderProcess::Search> processesInWorktree(QString folder);

    double graceSeconds = 3;

private:
    WorktreeStore &m_store;
    WorktreeRemovalHost &m_host;
    FolderProcess::Context m_processes;
};

} // namespace bramblet
