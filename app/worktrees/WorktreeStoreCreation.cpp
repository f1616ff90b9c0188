// Creating a worktree: the repository's branches and default base, the suggested folder beside the
// repository, the ignored files ".worktreeinclude" names, git's worktree-add for a new or an
// existing branch, and the copies of those files into the new worktree.

#include "worktrees/WorktreeStore.h"

#include "model/Paths.h"
#include "worktrees/IncludedFileCopy.h"
#include "worktrees/WorktreeFailure.h"
#include "worktrees/WorktreeGit.h"

#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace bramblet {

// Lists local and remote branches by full ref name, then tries four sources for the default branch
// in order: the branch origin's HEAD points at, a local "main", a local "master", and the branch
// checked out in the repository. The first hit ends the search. If all four miss, defaultBranch
// stays unset, which branchStatus treats as having nothing to compare with.
QCoro::Task<WorktreeBranches> WorktreeStore::branches(QString repository)
{
    WorktreeBranches result;
    const QStringList refArguments{QStringLiteral("--no-optional-locks"),
                                   QStringLiteral("-C"),
                                   repository,
                                   QStringLiteral("for-each-ref"),
                                   QStringLiteral("--format=%(refname)"),
                                   QStringLiteral("refs/heads"),
                                   QStringLiteral("refs/remotes")};
    const DeviceCommand::Result refs = co_await WorktreeGit::run(refArguments, WorktreeGit::readTimeout);
    for (const QString &line : refs.outputText().split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("refs/heads/"))) {
            // The prefix "refs/heads/" is 11 characters and "refs/remotes/" is 13, so
            // "refs/remotes/origin/dev" is stored as "origin/dev" with its remote's name kept. A
            // remote's HEAD is skipped because it only points at another branch.
            result.local.append(line.mid(11));
        } else if (line.startsWith(QLatin1String("refs/remotes/")) && !line.endsWith(QLatin1String("/HEAD"))) {
            result.remote.append(line.mid(13));
        }
    }
    const QStringList originHeadArguments{QStringLiteral("-C"), repository, QStringLiteral("symbolic-ref"),
                                          QStringLiteral("--quiet"), QStringLiteral("refs/remotes/origin/HEAD")};
    const DeviceCommand::Result originHead = co_await WorktreeGit::run(originHeadArguments, WorktreeGit::readTimeout);
    if (WorktreeGit::succeeded(originHead)) {
        // Git prints for example "refs/remotes/origin/main". A local "main" is preferred; without
        // one the result is "origin/main", which git can still resolve as a base.
        const QString name = originHead.outputText().trimmed().remove(QStringLiteral("refs/remotes/origin/"));
        if (result.local.contains(name)) {
            result.defaultBranch = name;
        } else {
            result.defaultBranch = QStringLiteral("origin/") + name;
        }
        co_return result;
    }
    if (result.local.contains(QStringLiteral("main"))) {
        result.defaultBranch = QStringLiteral("main");
        co_return result;
    }
    if (result.local.contains(QStringLiteral("master"))) {
        result.defaultBranch = QStringLiteral("master");
        co_return result;
    }
    // With a detached HEAD symbolic-ref fails, and the default branch is then left unset.
    const QStringList currentArguments{QStringLiteral("-C"),           repository,
                                       QStringLiteral("symbolic-ref"), QStringLiteral("--quiet"),
                                       QStringLiteral("--short"),      QStringLiteral("HEAD")};
    const DeviceCommand::Result current = co_await WorktreeGit::run(currentArguments, WorktreeGit::readTimeout);
    if (WorktreeGit::succeeded(current)) {
        result.defaultBranch = current.outputText().trimmed();
    }
    co_return result;
}

// A project without a located repository gives empty lists and no default branch, not an error.
QCoro::Task<WorktreeBranches> WorktreeStore::branchesForProject(Project project)
{
    const std::optional<GitCheckoutLocation> found = location(project);
    if (!found) {
        co_return WorktreeBranches{};
    }
    co_return co_await branches(found->checkout);
}

// Cuts the branch name into runs of letters, digits, "-", "_" and ".", and joins them with "-"
// behind the repository's folder name. For "/src/app" and "feature/login page" the runs are
// "feature", "login" and "page", giving "/src/app-feature-login-page". Nothing is looked up on
// disk, so the folder may already exist.
std::optional<QString> WorktreeStore::suggestedFolder(const QString &repository, const QString &branch)
{
    QStringList runs;
    QString run;
    for (const QChar c : branch) {
        if (c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u'.') {
            // The test for an empty run lets several separators in a row, or one at the start,
            // count as a single cut: "/a//b" gives "a" and "b" without an empty run between them.
            run.append(c);
        } else if (!run.isEmpty()) {
            runs.append(run);
            run.clear();
        }
    }
    if (!run.isEmpty()) {
        runs.append(run);
    }
    // A name made up only of separators leaves nothing to tell the folder from the repository's
    // own, so there is no suggestion.
    if (runs.isEmpty()) {
        return std::nullopt;
    }
    return paths::join(paths::parent(repository), paths::lastComponent(repository) + u'-' + runs.join(u'-'));
}

std::optional<QString> WorktreeStore::suggestedFolderForProject(const Project &project, const QString &branch) const
{
    const std::optional<GitCheckoutLocation> found = location(project);
    if (!found) {
        return std::nullopt;
    }
    return suggestedFolder(found->checkout, branch);
}

// Works in two passes. The first lists untracked files matching the patterns in
// ".worktreeinclude"; the second keeps those that the repository's own ignore rules also cover. A
// file that is named there but not ignored is therefore left out.
QCoro::Task<std::optional<QStringList>> WorktreeStore::includedIgnoredFiles(QString repository)
{
    const QString includeFile = paths::join(repository, QStringLiteral(".worktreeinclude"));
    if (!QFileInfo::exists(includeFile)) {
        co_return std::nullopt;
    }
    const QStringList listArguments{QStringLiteral("--no-optional-locks"),
                                    QStringLiteral("-C"),
                                    repository,
                                    QStringLiteral("ls-files"),
                                    QStringLiteral("-z"),
                                    QStringLiteral("--others"),
                                    QStringLiteral("--ignored"),
                                    QStringLiteral("--exclude-from=") + includeFile};
    const DeviceCommand::Result listed = co_await WorktreeGit::run(listArguments, WorktreeGit::readTimeout);
    // A failed listing and an empty one both give an empty list, which callers can tell from the
    // none returned when there is no include file.
    if (!WorktreeGit::succeeded(listed) || listed.output.isEmpty()) {
        co_return QStringList{};
    }
    const QStringList checkArguments{
        QStringLiteral("--no-optional-locks"), QStringLiteral("-C"), repository,
        QStringLiteral("check-ignore"),        QStringLiteral("-z"), QStringLiteral("--stdin")};
    // The first listing is fed in unchanged: both commands use NUL-separated entries, so names
    // with spaces, quotes or line breaks survive. Success is not tested because check-ignore also
    // exits with an error code when no path is ignored; the output is then simply empty.
    const DeviceCommand::Result ignored =
        co_await WorktreeGit::run(checkArguments, WorktreeGit::readTimeout, listed.output);
    QStringList files;
    for (const QString &entry : ignored.outputText().split(u'\0', Qt::SkipEmptyParts)) {
        // An entry ending in a slash stands for a folder, and the copying works on single files.
        if (!entry.endsWith(u'/')) {
            files.append(entry);
        }
    }
    std::sort(files.begin(), files.end());
    co_return files;
}

// None can mean two things here: the project has no located repository, or its checkout has no
// ".worktreeinclude".
QCoro::Task<std::optional<QStringList>> WorktreeStore::includedFilesForProject(Project project)
{
    const std::optional<GitCheckoutLocation> found = location(project);
    if (!found) {
        co_return std::nullopt;
    }
    co_return co_await includedIgnoredFiles(found->checkout);
}

// Settles the target path, lets git add the worktree, copies the included files, then lists the
// worktrees again to return the entry git reports. Only a missing repository or a refused add
// throws. Once git has added the worktree, a failed copy or listing does not undo it.
QCoro::Task<WorktreeCreation> WorktreeStore::createWorktree(Project project, QString branch,
                                                            std::optional<QString> base, QString folder,
                                                            bool copyIncluded)
{
    const std::optional<GitCheckoutLocation> found = location(project);
    if (!found) {
        throw WorktreeFailure(project.name + QStringLiteral(" is not in a git repository."));
    }
    const GitCheckoutLocation repository = *found;
    QString target = paths::expandTilde(folder);
    // A relative folder is taken from the checkout, not from the process's current folder:
    // "trees/x" for "/src/app" becomes "/src/app/trees/x".
    if (!target.startsWith(u'/')) {
        target = paths::join(repository.checkout, target);
    }
    target = paths::normalize(target);

    // The store can be destroyed while a git process is awaited. The git steps use only local
    // copies and static methods and carry on without it; members are reached through this pointer,
    // tested after each wait.
    QPointer<WorktreeStore> self(this);
    const WorktreeBranches known = co_await branches(repository.checkout);
    QStringList arguments{QStringLiteral("-C"), repository.checkout, QStringLiteral("worktree"), QStringLiteral("add")};
    // An existing branch is checked out as it is and the base is ignored. If only origin has it,
    // git makes a local branch tracking it, provided no other remote has the same name. A branch
    // known only from another remote, such as "upstream/x", takes the other path and becomes a new
    // branch.
    if (known.local.contains(branch) || known.remote.contains(QStringLiteral("origin/") + branch)) {
        arguments += {target, branch};
    } else {
        // Without --no-track, a base such as "origin/main" would become the new branch's upstream.
        // With no base given, git starts the branch at the checkout's HEAD.
        arguments += {QStringLiteral("--no-track"), QStringLiteral("-b"), branch, target};
        if (base) {
            arguments.append(*base);
        }
    }
    const DeviceCommand::Result added = co_await WorktreeGit::run(arguments, WorktreeGit::addTimeout);
    if (!WorktreeGit::succeeded(added)) {
        if (self && self->breadcrumb) {
            self->breadcrumb(CrashBreadcrumbCategory::worktree, QStringLiteral("warning"),
                             QStringLiteral("Worktree creation failed"));
        }
        throw WorktreeFailure(WorktreeGit::failureMessage(added, QStringLiteral("Git could not add the worktree.")));
    }
    if (self && self->breadcrumb) {
        self->breadcrumb(CrashBreadcrumbCategory::worktree, QStringLiteral("info"), QStringLiteral("Worktree created"));
    }
    if (self && self->featureUsed) {
        self->featureUsed(QStringLiteral("worktreeCreated"));
    }
    WorktreeCreation creation;
    if (copyIncluded) {
        creation.failedCopies = co_await copyIncludedFiles(repository.checkout, target);
    }
    const std::optional<QList<GitWorktree>> list =
        co_await listOtherWorktrees(repository.checkout, repository.commonDirectory);
    // False for onlyWhenChanged stores the list without asking for the comparison. When git could
    // not list, the old list stays and the new worktree may be missing from it.
    if (self && list) {
        self->storeList(repository.checkout, *list, false);
    }
    const QString resolvedTarget = WorktreeGit::resolved(target);
    // No conditional expressions over objects in coroutines: GCC 12 mishandles their temporaries.
    QList<GitWorktree> stored;
    // Reads the store's list rather than the fresh one, so the search below also works after a
    // failed listing. With the store gone it stays empty and the fallback applies.
    if (self) {
        stored = self->m_otherWorktrees.value(repository.checkout);
    }
    std::optional<GitWorktree> made;
    for (const GitWorktree &worktree : std::as_const(stored)) {
        // Both paths go through the same resolving step, since git may report the folder in
        // another spelling than the one it was given. The first match wins.
        if (!made && WorktreeGit::resolved(worktree.path) == resolvedTarget) {
            made = worktree;
        }
    }
    if (made) {
        creation.worktree = *made;
    } else {
        // The worktree exists even though no entry was found, so the caller still gets its path
        // and branch; the other fields keep their defaults.
        creation.worktree.path = paths::normalize(resolvedTarget);
        creation.worktree.branch = branch;
    }
    co_return creation;
}

// Works out the file list afresh, then copies on a worker thread so that large files don't hold up
// the GUI. One failed file does not stop the rest.
QCoro::Task<QStringList> WorktreeStore::copyIncludedFiles(QString repository, QString worktree)
{
    const std::optional<QStringList> files = co_await includedIgnoredFiles(repository);
    if (!files || files->isEmpty()) {
        co_return QStringList{};
    }
    // Everything is captured by value, so the worker shares no strings with the coroutine.
    QFuture<QStringList> copying = QtConcurrent::run([repository, worktree, list = *files] {
        QStringList failed;
        for (const QString &relative : list) {
            const IncludedFileCopy::Result result = IncludedFileCopy::copy(repository, worktree, relative);
            // Only the failed outcome makes a line, in the form "config/local.env: reason"; other
            // outcomes are not reported.
            if (result.outcome == IncludedFileCopy::Outcome::failed) {
                failed.append(relative + QStringLiteral(": ") + result.error);
            }
        }
        return failed;
    });
    co_return co_await copying;
}

} // namespace bramblet
