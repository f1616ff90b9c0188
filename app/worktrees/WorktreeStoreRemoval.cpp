// Removing a linked worktree: what it would discard, how its branch stands against the default
// branch, the check again right before git runs (so nothing goes that the user did not see), the
// removal with a lock lifted and put back on failure, and deleting the branch only while the base
// holds all of its commits.

#include "worktrees/WorktreeStore.h"

#include "model/GitFileChange.h"
#include "model/Paths.h"
#include "worktrees/WorktreeFailure.h"
#include "worktrees/WorktreeGit.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPointer>

namespace bramblet {

namespace {

// Entries named ".git" below the top of a job worktree: checked-out submodules.
bool hasNestedGitEntry(const QString &top)
{
    // Hidden is needed for names starting with a dot to be listed at all, ".git" among them.
    QDirIterator it(top, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    QStringList folders;
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        // A linked worktree has a ".git" entry of its own at the top. It is passed over, and not
        // searched either, or every worktree would seem to hold a submodule.
        if (info.fileName() == QLatin1String(".git")) {
            continue;
        }
        // Links to folders are not followed, here and below, so the search can't leave the
        // worktree or run in circles.
        if (info.isDir() && !info.isSymLink()) {
            folders.append(info.filePath());
        }
    }
    // Goes through the tree with a list used as a stack instead of recursion, so deep nesting
    // costs no call stack. The first ".git" found, file or folder, ends it.
    while (!folders.isEmpty()) {
        const QString folder = folders.takeLast();
        QDirIterator inner(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        while (inner.hasNext()) {
            const QFileInfo info = inner.nextFileInfo();
            if (info.fileName() == QLatin1String(".git")) {
                return true;
            }
            if (info.isDir() && !info.isSymLink()) {
                folders.append(info.filePath());
            }
        }
    }
    return false;
}

// `one` is the whole phrase with its number, while `many` starts with a space and gets the number
// put in front: 3 with " commits" gives "3 commits". Zero takes the plural.
QString countPhrase(qint64 count, const QString &one, const QString &many)
{
    return count == 1 ? one : QString::number(count) + many;
}

} // namespace

// Collects what would be lost: uncommitted files, commits nothing else reaches, submodules and the
// lock. It is all or nothing: if the status, the commit count or the submodule question has no
// answer, the result is none, so a gap is never shown as "nothing to lose". Only the final listing
// may fail.
QCoro::Task<std::optional<WorktreeRemovalCheck>> WorktreeStore::removalCheck(GitWorktree worktree, Project project)
{
    const std::optional<GitCheckoutLocation> found = location(project);
    if (!found) {
        co_return std::nullopt;
    }
    const GitAccess access = gitAccess(worktree.path, worktree.branch, found->commonDirectory);
    if (access.kind == GitAccess::Kind::unreadable) {
        co_return std::nullopt;
    }
    QPointer<WorktreeStore> self(this);
    WorktreeRemovalCheck check;
    // -uall names each untracked file instead of just its folder. Otherwise "notes/" would stand
    // for one file as well as for ten, and removalCheckChanges could not notice a file added to it
    // after the user confirmed.
    QStringList statusArguments{QStringLiteral("status"), QStringLiteral("--porcelain=v1"), QStringLiteral("-z"),
                                QStringLiteral("-uall")};
    // With "none", changes inside a submodule make it count as changed. For a job's worktree
    // submodules are left out of the status; hasCheckedOutSubmodule searches the folders for them
    // instead.
    if (access.kind == GitAccess::Kind::job) {
        statusArguments.append(QStringLiteral("--ignore-submodules=all"));
    } else {
        statusArguments.append(QStringLiteral("--ignore-submodules=none"));
    }
    const DeviceCommand::Result status = co_await runGit(statusArguments, worktree.path, access);
    // The store may have gone during the wait, and the next steps call its methods, so this is
    // tested after each of them.
    if (!self || !WorktreeGit::succeeded(status)) {
        co_return std::nullopt;
    }
    for (const GitFileChange &change : GitFileChange::parseStatusPorcelain(status.outputText())) {
        check.uncommittedFiles.insert(change.path);
    }
    // Counts commits reachable from HEAD but from no branch, remote branch or tag. With a branch
    // checked out this is 0, since the branch itself holds them and outlives the worktree. A
    // detached HEAD two commits past every branch gives 2.
    const QStringList uniqueArguments{
        QStringLiteral("rev-list"),   QStringLiteral("--count"),   QStringLiteral("HEAD"),  QStringLiteral("--not"),
        QStringLiteral("--branches"), QStringLiteral("--remotes"), QStringLiteral("--tags")};
    const DeviceCommand::Result unique = co_await self->runGit(uniqueArguments, worktree.path, access);
    if (!self || !WorktreeGit::succeeded(unique)) {
        co_return std::nullopt;
    }
    const std::optional<qint64> count = WorktreeGit::parseCount(unique.outputText());
    if (!count) {
        co_return std::nullopt;
    }
    check.commitsOnNoBranch = *count;
    const std::optional<bool> submodules = co_await self->hasCheckedOutSubmodule(worktree.path, access);
    if (!self || !submodules) {
        co_return std::nullopt;
    }
    check.hasSubmodules = *submodules;
    // The caller's copy of the lock state is only the starting value, as it may be old. The fresh
    // listing below replaces it when it contains this path; if git can't list or leaves the path
    // out, the copy stands.
    check.isLocked = worktree.isLocked;
    check.lockReason = worktree.lockReason;
    const std::optional<QList<GitWorktree>> listed =
        co_await listOtherWorktrees(found->checkout, found->commonDirectory);
    if (listed) {
        for (const GitWorktree &entry : *listed) {
            if (entry.path == worktree.path) {
                check.isLocked = entry.isLocked;
                check.lockReason = entry.lockReason;
                break;
            }
        }
    }
    co_return check;
}

// Looks for three signs in turn and stops at the first: a nested ".git" entry (job worktrees
// only), a "modules" folder in the worktree's own git directory, and a submodule recorded in the
// index whose folder is checked out. None means git failed before the question was settled.
QCoro::Task<std::optional<bool>> WorktreeStore::hasCheckedOutSubmodule(QString path, GitAccess access)
{
    if (access.kind == GitAccess::Kind::job && hasNestedGitEntry(path)) {
        co_return true;
    }
    QPointer<WorktreeStore> self(this);
    const QStringList gitDirArguments{QStringLiteral("rev-parse"), QStringLiteral("--absolute-git-dir")};
    const DeviceCommand::Result gitDir = co_await runGit(gitDirArguments, path, access);
    if (!self || !WorktreeGit::succeeded(gitDir)) {
        co_return std::nullopt;
    }
    // For a linked worktree this is its private folder in the repository's administration, not the
    // shared one, so submodules set up only in the main checkout don't count.
    if (QFileInfo(gitDir.outputText().trimmed() + QStringLiteral("/modules")).isDir()) {
        co_return true;
    }
    const QStringList stagedArguments{QStringLiteral("ls-files"), QStringLiteral("--stage"), QStringLiteral("-z")};
    const DeviceCommand::Result staged = co_await self->runGit(stagedArguments, path, access);
    if (!WorktreeGit::succeeded(staged)) {
        co_return std::nullopt;
    }
    for (const QString &entry : staged.outputText().split(u'\0', Qt::SkipEmptyParts)) {
        // Git records a submodule in the index with mode 160000. An entry reads "160000 <hash> 0",
        // a tab, then the path, and -z keeps that path unquoted.
        if (!entry.startsWith(QLatin1String("160000 "))) {
            continue;
        }
        const qsizetype tab = entry.indexOf(u'\t');
        if (tab < 0) {
            continue;
        }
        const QString dotGit = paths::join(paths::join(path, entry.mid(tab + 1)), QStringLiteral(".git"));
        // A recorded submodule that was never checked out has no ".git" in its folder and holds
        // nothing that could be lost.
        if (QFileInfo::exists(dotGit)) {
            co_return true;
        }
    }
    co_return false;
}

// Counts the commits the branch has and the base lacks: 3 for a branch three commits ahead, 0 once
// the base contains them all. Commits are compared by identity, so a branch that was squashed into
// the base still counts its own.
QCoro::Task<std::optional<qint64>> WorktreeStore::countCommits(QString branch, QString base, QString checkout)
{
    const QStringList countArguments{QStringLiteral("--no-optional-locks"),
                                     QStringLiteral("-C"),
                                     checkout,
                                     QStringLiteral("rev-list"),
                                     QStringLiteral("--count"),
                                     base + QStringLiteral("..refs/heads/") + branch};
    const DeviceCommand::Result result = co_await WorktreeGit::run(countArguments, WorktreeGit::readTimeout);
    if (!WorktreeGit::succeeded(result)) {
        co_return std::nullopt;
    }
    co_return WorktreeGit::parseCount(result.outputText());
}

// None when there is nothing to compare: a detached worktree, a project without a repository, no
// default branch, or a worktree that has the default branch itself checked out. It is also none
// when git can't count.
QCoro::Task<std::optional<WorktreeBranchStatus>> WorktreeStore::branchStatus(GitWorktree worktree, Project project)
{
    const std::optional<GitCheckoutLocation> found = location(project);
    if (!worktree.branch || !found) {
        co_return std::nullopt;
    }
    const WorktreeBranches known = co_await branches(found->checkout);
    if (!known.defaultBranch || *known.defaultBranch == *worktree.branch) {
        co_return std::nullopt;
    }
    const std::optional<qint64> count = co_await countCommits(*worktree.branch, *known.defaultBranch, found->checkout);
    if (!count) {
        co_return std::nullopt;
    }
    co_return WorktreeBranchStatus{*worktree.branch, *known.defaultBranch, *count};
}

// Compares in one direction: only what was added since the user confirmed makes a phrase, and
// things that went away are fine. Confirmed files {a, b} and current files {b, c} give "1 more
// file has uncommitted changes", for c. Files are compared by path alone.
QStringList WorktreeStore::removalCheckChanges(const WorktreeRemovalCheck &confirmed,
                                               const WorktreeRemovalCheck &current)
{
    QStringList phrases;
    qint64 newFiles = 0;
    for (const QString &file : current.uncommittedFiles) {
        if (!confirmed.uncommittedFiles.contains(file)) {
            ++newFiles;
        }
    }
    if (newFiles > 0) {
        phrases.append(countPhrase(newFiles, QStringLiteral("1 more file has uncommitted changes"),
                                   QStringLiteral(" more files have uncommitted changes")));
    }
    // The phrase states the current total, not the increase: 1 confirmed and 3 now gives "3
    // commits are on no branch".
    if (current.commitsOnNoBranch > confirmed.commitsOnNoBranch) {
        phrases.append(countPhrase(current.commitsOnNoBranch, QStringLiteral("1 commit is on no branch"),
                                   QStringLiteral(" commits are on no branch")));
    }
    if (current.hasSubmodules && !confirmed.hasSubmodules) {
        phrases.append(QStringLiteral("a submodule is checked out in the worktree"));
    }
    // A lock the user already confirmed makes no phrase, and removeWorktree lifts it. Only one
    // that appeared since then stops the removal.
    if (current.isLocked && !confirmed.isLocked) {
        phrases.append(current.lockReason ? QStringLiteral("the worktree was locked: ") + *current.lockReason
                                          : QStringLiteral("the worktree was locked"));
    }
    return phrases;
}

// Runs removalCheck again and throws if it can't be read or holds more than was confirmed. The
// fresh check is returned, and removeWorktree takes its lock and force decisions from it rather
// than from the confirmed one.
QCoro::Task<WorktreeRemovalCheck> WorktreeStore::recheckRemoval(GitWorktree worktree, Project project,
                                                                WorktreeRemovalCheck confirmed)
{
    const QString name = WorktreeGit::label(worktree);
    const std::optional<WorktreeRemovalCheck> current = co_await removalCheck(worktree, project);
    if (!current) {
        throw WorktreeFailure(QStringLiteral("Git could not read ") + name +
                              QStringLiteral(" to check what removing it would discard."));
    }
    const QStringList changes = removalCheckChanges(confirmed, *current);
    if (!changes.isEmpty()) {
        throw WorktreeFailure(QStringLiteral("Bramblet kept ") + name +
                              QStringLiteral(", because since you confirmed, ") +
                              changes.join(QStringLiteral(", and ")) +
                              QStringLiteral(". Choose Remove Worktree again to see what it has now."));
    }
    co_return *current;
}

// The order matters: check again, lift the lock, remove, put the lock back if git refused, then
// list again. A failure at any step up to the removal throws; a failed listing at the end only
// leaves the old list in place.
QCoro::Task<> WorktreeStore::removeWorktree(GitWorktree worktree, Project project, WorktreeRemovalCheck confirmed)
{
    const std::optional<GitCheckoutLocation> found = location(project);
    if (!found) {
        throw WorktreeFailure(project.name + QStringLiteral(" is not in a git repository."));
    }
    QPointer<WorktreeStore> self(this);
    const WorktreeRemovalCheck current = co_await recheckRemoval(worktree, project, confirmed);
    const QString checkout = found->checkout;
    // Git refuses to remove a locked worktree with a plain remove or a single --force, so the lock
    // has to go first.
    if (current.isLocked) {
        const QStringList unlockArguments{QStringLiteral("-C"), checkout, QStringLiteral("worktree"),
                                          QStringLiteral("unlock"), worktree.path};
        const DeviceCommand::Result unlock = co_await WorktreeGit::run(unlockArguments, WorktreeGit::readTimeout);
        if (!WorktreeGit::succeeded(unlock)) {
            throw WorktreeFailure(
                WorktreeGit::failureMessage(unlock, QStringLiteral("Git could not unlock the worktree.")));
        }
    }
    if (!self) {
        co_return;
    }
    const GitAccess access = self->gitAccess(worktree.path, worktree.branch, found->commonDirectory);
    QStringList arguments{QStringLiteral("-C"), checkout};
    // A job's worktree is removed with --force whatever the check found, and with the git options
    // the job lookup supplies placed before the subcommand.
    if (access.kind == GitAccess::Kind::job) {
        arguments += self->m_jobs->safeGitOptions();
        arguments += {QStringLiteral("worktree"), QStringLiteral("remove"), QStringLiteral("--force")};
        if (current.hasSubmodules) {
            arguments.append(QStringLiteral("--force"));
        }
    } else {
        arguments += {QStringLiteral("worktree"), QStringLiteral("remove")};
        // Git refuses a worktree with changed or untracked files or with submodules unless forced.
        // Force is added only when the check found such things, so if a file turns up in a clean
        // worktree after the check, git itself still stops the removal. Commits on no branch need
        // no force, as git does not test for them.
        if (!current.uncommittedFiles.isEmpty() || current.hasSubmodules) {
            arguments.append(QStringLiteral("--force"));
        }
    }
    arguments.append(worktree.path);
    const DeviceCommand::Result removal = co_await WorktreeGit::run(arguments, WorktreeGit::removeTimeout);
    if (!WorktreeGit::succeeded(removal)) {
        // Puts back the lock lifted above, with its reason if it had one. The outcome of this run
        // is not looked at, so the message the user gets is about the failed removal.
        if (current.isLocked) {
            QStringList lock{QStringLiteral("-C"), checkout, QStringLiteral("worktree"), QStringLiteral("lock")};
            if (current.lockReason) {
                lock += {QStringLiteral("--reason"), *current.lockReason};
            }
            lock.append(worktree.path);
            co_await WorktreeGit::run(lock, WorktreeGit::readTimeout);
        }
        // The store is needed only for the breadcrumb; the failure is thrown even if it has gone.
        if (self && self->breadcrumb) {
            self->breadcrumb(CrashBreadcrumbCategory::worktree, QStringLiteral("warning"),
                             QStringLiteral("Worktree removal failed"));
        }
        throw WorktreeFailure(
            WorktreeGit::failureMessage(removal, QStringLiteral("Git could not remove the worktree.")));
    }
    if (!self) {
        co_return;
    }
    if (self->breadcrumb) {
        self->breadcrumb(CrashBreadcrumbCategory::worktree, QStringLiteral("info"), QStringLiteral("Worktree removed"));
    }
    // Updates the list at once instead of waiting for the folder watch. If git can't list, the old
    // list stays.
    const std::optional<QList<GitWorktree>> list = co_await listOtherWorktrees(checkout, found->commonDirectory);
    if (self && list) {
        self->storeList(checkout, *list, false);
    }
}

// Counts again instead of relying on the count in `status`, which may date from before the user
// decided. The branch goes only if the base holds all of its commits at this moment.
QCoro::Task<> WorktreeStore::deleteBranch(WorktreeBranchStatus status, Project project)
{
    const std::optional<GitCheckoutLocation> found = location(project);
    if (!found) {
        throw WorktreeFailure(project.name + QStringLiteral(" is not in a git repository."));
    }
    const std::optional<qint64> count = co_await countCommits(status.branch, status.base, found->checkout);
    if (!count) {
        throw WorktreeFailure(QStringLiteral("Git could not compare ") + status.branch + QStringLiteral(" with ") +
                              status.base + QStringLiteral("."));
    }
    if (*count > 0) {
        throw WorktreeFailure(status.branch + QStringLiteral(" now has ") +
                              countPhrase(*count, QStringLiteral("1 commit"), QStringLiteral(" commits")) +
                              QStringLiteral(" that ") + status.base + QStringLiteral(" doesn't have."));
    }
    // Without --force git would apply its own test, against the branch's upstream or HEAD, and
    // could refuse a branch that status.base fully contains; the count above takes that test's
    // place. Even with force git refuses a branch that is checked out in a worktree, so the
    // worktree has to be removed first.
    const QStringList deleteArguments{QStringLiteral("-C"),       found->checkout,           QStringLiteral("branch"),
                                      QStringLiteral("--delete"), QStringLiteral("--force"), status.branch};
    const DeviceCommand::Result deletion = co_await WorktreeGit::run(deleteArguments, WorktreeGit::readTimeout);
    if (!WorktreeGit::succeeded(deletion)) {
        throw WorktreeFailure(WorktreeGit::failureMessage(
            deletion, QStringLiteral("Git could not delete the branch ") + status.branch + QStringLiteral(".")));
    }
}

} // namespace bramblet
