#pragma once

// The one object that knows which git repository each project folder lies in and which other
// worktrees those repositories have, and that runs every git operation on worktrees: listing,
// the checks before a removal and the removal itself, branches, and creating a worktree with the
// ignored files its repository's ".worktreeinclude" names. The application state owns it, feeds it
// the project folders and the worktrees setting, and calls its operations; views read the lists.
//
// Lists are refreshed when the folders are located, on request, when the setting turns on, and
// about a second after git's worktree administration folder of a repository changes, whoever
// changed it. A refresh that fails keeps the old list; an unchanged list is not announced again.
// GUI thread only; git runs in child processes that never hold up the thread.

#include "model/CrashBreadcrumbCategory.h"
#include "model/GitCheckoutLocation.h"
#include "model/GitWorktree.h"
#include "model/Project.h"
#include "processes/DeviceCommand.h"
#include "worktrees/JobWorktreeLookup.h"
#include "worktrees/WorktreeRecords.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QFileSystemWatcher;

namespace bramblet {

class WorktreeStore : public QObject {
    Q_OBJECT

public:
    explicit WorktreeStore(std::shared_ptr<JobWorktreeLookup> jobs = nullptr, QObject *parent = nullptr);
    ~WorktreeStore() override;

    // Crash-report breadcrumbs (category, level, message) and feature use; empty: not reported.
    std::function<void(CrashBreadcrumbCategory, const QString &, const QString &)> breadcrumb;
    std::function<void(const QString &feature)> featureUsed;

    // ---- State
    // Key: a repository's checkout as located; value: its other worktrees in git's order.
    const QMap<QString, QList<GitWorktree>> &otherWorktrees() const { return m_otherWorktrees; }
    // Key: a project folder in standard form.
    const QMap<QString, GitCheckoutLocation> &locations() const { return m_locations; }
    bool isEnabled() const { return m_enabled; }
    // Turning it on refreshes every repository; turning it off keeps the lists but hides them.
    void setEnabled(bool enabled);
    // Folders of worktrees being removed. Adding gives false when the folder is already there.
    const QSet<QString> &removingPaths() const { return m_removingPaths; }
    bool insertRemovingPath(const QString &path);
    void removeRemovingPath(const QString &path);

    // ---- Tracking and refreshing
    // Locates the repository of every folder (standard form) in the background, then refreshes.
    void startTracking(const QStringList &folders);
    // One immediate refresh per repository (nothing while turned off).
    void refreshAll();
    // Reads the project's list now and gives what is stored afterwards.
    QCoro::Task<QList<GitWorktree>> refresh(Project project);
    // Done once the last tracking applied its locations and no refresh is pending (for tests).
    bool isSettled() const;

    // ---- Lookups
    std::optional<GitCheckoutLocation> location(const Project &project) const;
    QList<GitWorktree> worktreesOfProject(const Project &project) const;
    bool isRepositoryProject(const Project &project) const;
    // The other worktree holding the path; the innermost when they nest.
    std::optional<GitWorktree> worktreeContaining(const QString &path, const Project &project) const;
    // The same place as `path` (below the project's checkout) inside the worktree; nothing is
    // looked up on disk.
    std::optional<QString> translatePath(const QString &path, const GitWorktree &worktree,
                                         const Project &project) const;
    // The project's folder inside the worktree when it exists there, else the worktree's top.
    QString folderInWorktree(const GitWorktree &worktree, const Project &project) const;
    // Dependency folders the checkout has at the path or above it and the worktree lacks.
    QStringList missingDependencies(const QString &path, const GitWorktree &worktree, const Project &project) const;
    static const QStringList &dependencyFolders();
    // Why a change review of the path is refused because it is, or lies in, a job's worktree.
    std::optional<QString> jobFolderOpenProblem(const QString &path) const;

    // ---- Git
    // The other worktrees of a repository, without bare, prunable, vanished, agent-made ones and
    // the checkout itself; none when git failed. No git run when the repository has no linked
    // worktrees at all.
    static QCoro::Task<std::optional<QList<GitWorktree>>> listOtherWorktrees(QString checkout, QString commonDirectory);
    GitAccess gitAccess(const QString &path, const std::optional<QString> &branch,
                        const QString &commonDirectory) const;
    QCoro::Task<DeviceCommand::Result> runGit(QStringList arguments, QString path, GitAccess access);

    // ---- Removal
    QCoro::Task<std::optional<WorktreeRemovalCheck>> removalCheck(GitWorktree worktree, Project project);
    // Yes, no, or none when git could not tell.
    QCoro::Task<std::optional<bool>> hasCheckedOutSubmodule(QString path, GitAccess access);
    QCoro::Task<std::optional<WorktreeBranchStatus>> branchStatus(GitWorktree worktree, Project project);
    static QCoro::Task<std::optional<qint64>> countCommits(QString branch, QString base, QString checkout);
    // What the current check holds beyond the confirmed one, as phrases (empty: nothing new).
    static QStringList removalCheckChanges(const WorktreeRemovalCheck &confirmed, const WorktreeRemovalCheck &current);
    // Throw WorktreeFailure.
    QCoro::Task<WorktreeRemovalCheck> recheckRemoval(GitWorktree worktree, Project project,
                                                     WorktreeRemovalCheck confirmed);
    QCoro::Task<> removeWorktree(GitWorktree worktree, Project project, WorktreeRemovalCheck confirmed);
    QCoro::Task<> deleteBranch(WorktreeBranchStatus status, Project project);

    // ---- Creation
    static QCoro::Task<WorktreeBranches> branches(QString repository);
    QCoro::Task<WorktreeBranches> branchesForProject(Project project);
    static std::optional<QString> suggestedFolder(const QString &repository, const QString &branch);
    std::optional<QString> suggestedFolderForProject(const Project &project, const QString &branch) const;
    // None without a ".worktreeinclude"; else the untracked files it names that git ignores, sorted.
    static QCoro::Task<std::optional<QStringList>> includedIgnoredFiles(QString repository);
    QCoro::Task<std::optional<QStringList>> includedFilesForProject(Project project);
    // Throws WorktreeFailure when git refuses; copy problems come back as lines.
    QCoro::Task<WorktreeCreation> createWorktree(Project project, QString branch, std::optional<QString> base,
                                                 QString folder, bool copyIncludedFiles);
    static QCoro::Task<QStringList> copyIncludedFiles(QString repository, QString worktree);

signals:
    void otherWorktreesChanged();
    void enabledChanged(bool enabled);
    void removingPathsChanged();
    void locationsChanged();

private:
    static QString administrationFolder(const GitCheckoutLocation &location);
    QCoro::Task<> track(QStringList folders, quint64 generation);
    void applyLocations(const QMap<QString, GitCheckoutLocation> &locations);
    void scheduleRefresh(const GitCheckoutLocation &location, int delayMs);
    QCoro::Task<> runRefresh(GitCheckoutLocation location, int delayMs, quint64 generation);
    bool isLocated(const GitCheckoutLocation &location) const;
    void storeList(const QString &checkout, const QList<GitWorktree> &list, bool onlyWhenChanged);
    void watchedFolderChanged(const QString &folder);
    void updateWatches();

    std::shared_ptr<JobWorktreeLookup> m_jobs;
    QMap<QString, QList<GitWorktree>> m_otherWorktrees;
    bool m_enabled = false;
    QSet<QString> m_removingPaths;
    QMap<QString, GitCheckoutLocation> m_locations;
    QFileSystemWatcher *m_watcher = nullptr;
    QSet<QString> m_watchedAdministrationFolders;
    QHash<QString, quint64> m_refreshGenerations;
    QSet<QString> m_pendingRefreshes;
    quint64 m_trackingGeneration = 0;
    bool m_tracking = false;
};

} // namespace bramblet
