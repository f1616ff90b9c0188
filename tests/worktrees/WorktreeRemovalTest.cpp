// Removing worktrees on real repositories: what the check finds, the re-check that stops a removal
// when the worktree gained something since the confirmation, locked worktrees, and deleting a
// branch only while its base holds every commit.

#include "worktrees/WorktreeStore.h"

#include "GitFixture.h"

#include <qcoro/qcorotask.h>

#include <QStandardPaths>

namespace bramblet::test {
namespace {

// Checks WorktreeStore's part of a removal on real repositories, without the flow around it. A
// test adds a worktree with git, takes a check of what removing it would lose, and passes that
// check back to the removal as what the user confirmed. The store looks again and refuses if
// something was gained in between. Deleting the branch is a separate, later step with its own
// confirmed status. The helpers turn failures into text, where no value means success.
class WorktreeRemovalTest : public GitFixture {
protected:
    WorktreeStore store;
    QString repo;
    Project shop;

    void SetUp() override
    {
        repo = makeRepository();
        shop = project(repo);
    }

    // `how` holds the rest of the git command and must include the path at(name), because the name
    // itself serves only to find the result. Tracking starts after the add, so the new worktree is
    // in the list once the store settles.
    GitWorktree add(const QString &name, const QStringList &how)
    {
        git(repo, QStringList{"worktree", "add", "-q"} + how);
        store.setEnabled(true);
        store.startTracking({repo});
        EXPECT_TRUE(waitUntil([this] { return store.isSettled(); }));
        for (const GitWorktree &worktree : store.worktreesOfProject(shop)) {
            if (worktree.path == at(name))
                return worktree;
        }
        ADD_FAILURE() << "no worktree at " << name.toStdString();
        return {};
    }

    // A check that cannot be read has no value. That is recorded as a failure, and the empty check
    // returned here would stand for a worktree with nothing to lose.
    WorktreeRemovalCheck check(const GitWorktree &worktree)
    {
        const std::optional<WorktreeRemovalCheck> found = QCoro::waitFor(store.removalCheck(worktree, shop));
        EXPECT_TRUE(found);
        return found.value_or(WorktreeRemovalCheck{});
    }

    std::optional<QString> remove(const GitWorktree &worktree, const WorktreeRemovalCheck &confirmed)
    {
        return QCoro::waitFor(failureOf(store.removeWorktree(worktree, shop, confirmed)));
    }
};

TEST_F(WorktreeRemovalTest, ACleanMergedWorktreeIsRemovedWithoutForceAndItsBranchCanGo)
{
    const GitWorktree login = add("shop-login", {"-b", "login", at("shop-login")});
    const WorktreeRemovalCheck clean = check(login);
    // A default check means nothing uncommitted, no commits without a branch, no submodule and no
    // lock.
    EXPECT_EQ(clean, WorktreeRemovalCheck{});
    const std::optional<WorktreeBranchStatus> status = QCoro::waitFor(store.branchStatus(login, shop));
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, (WorktreeBranchStatus{"login", "main", 0}));

    EXPECT_EQ(remove(login, clean), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(at("shop-login")));
    EXPECT_TRUE(store.worktreesOfProject(shop).isEmpty());
    // The branch goes after the worktree, because git does not delete a branch that a worktree
    // still has checked out.
    EXPECT_EQ(QCoro::waitFor(failureOf(store.deleteBranch(*status, shop))), std::nullopt);
    EXPECT_EQ(git(repo, {"branch", "--list", "login"}), QString());
}

TEST_F(WorktreeRemovalTest, UntrackedFilesAreListedOneByOneAndForceTheRemoval)
{
    const GitWorktree login = add("shop-login", {"-b", "login", at("shop-login")});
    write(at("shop-login/notes/a.txt"), "a");
    write(at("shop-login/notes/b.txt"), "b");
    // The space and the asterisk test that the name comes back exactly as it is, neither quoted
    // nor read as a pattern.
    write(at("shop-login/notes/c d*.txt"), "c");
    write(at("shop-login/README"), "changed\n");
    const WorktreeRemovalCheck dirty = check(login);
    // By default git's status shortens a new folder to "notes/". Each file must be listed, or a
    // file added to that folder after the confirmation would go unnoticed.
    EXPECT_EQ(dirty.uncommittedFiles, (QSet<QString>{"notes/a.txt", "notes/b.txt", "notes/c d*.txt", "README"}));
    // Git refuses to remove a worktree with changed or untracked files unless it is forced, so
    // success here means that the confirmed files led to a forced removal.
    EXPECT_EQ(remove(login, dirty), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(at("shop-login")));
}

TEST_F(WorktreeRemovalTest, ADetachedWorktreeCountsItsOwnCommitsAndHasNoBranchStatus)
{
    const GitWorktree detached = add("shop-detached", {"--detach", at("shop-detached")});
    write(at("shop-detached/one"), "1");
    commitAll(at("shop-detached"), "one");
    write(at("shop-detached/two"), "2");
    commitAll(at("shop-detached"), "two");
    const WorktreeRemovalCheck found = check(detached);
    // Only the two commits made on the detached HEAD count. The one it started from is also on a
    // branch and would survive the removal.
    EXPECT_EQ(found.commitsOnNoBranch, 2);
    EXPECT_EQ(QCoro::waitFor(store.branchStatus(detached, shop)), std::nullopt);
}

TEST_F(WorktreeRemovalTest, SomethingNewSinceTheConfirmationKeepsTheWorktree)
{
    const GitWorktree login = add("shop-login", {"-b", "login", at("shop-login")});
    write(at("shop-login/a"), "a");
    write(at("shop-login/b"), "b");
    const WorktreeRemovalCheck confirmed = check(login);
    ASSERT_EQ(confirmed.uncommittedFiles.size(), 2);

    // Committing a confirmed file changes nothing; a third file and a lock do.
    git(at("shop-login"), {"add", "a"});
    git(at("shop-login"), {"commit", "-q", "-m", "a"});
    write(at("shop-login/c"), "c");
    git(repo, {"worktree", "lock", at("shop-login")});
    // The confirmed files were a and b, and now they are b and c. The number is 2 both times, so
    // only comparing the names reveals c as the "1 more file".
    EXPECT_EQ(remove(login, confirmed),
              QStringLiteral("Bramblet kept login, because since you confirmed, 1 more file has uncommitted changes, "
                             "and the worktree was locked. Choose Remove Worktree again to see what it has now."));
    EXPECT_TRUE(QFileInfo::exists(at("shop-login/c")));

    // This worktree has no folder and no branch, so the message names it by the first seven
    // characters of its head: "abcdef0123" becomes abcdef0. An unreadable state refuses the
    // removal instead of counting as nothing to lose.
    const std::optional<QString> unreadable = QCoro::waitFor(failureOf(store.removeWorktree(
        GitWorktree{at("nothing"), "abcdef0123", std::nullopt, false, false, std::nullopt, false}, shop, confirmed)));
    EXPECT_EQ(unreadable, QStringLiteral("Git could not read abcdef0 to check what removing it would discard."));
}

TEST_F(WorktreeRemovalTest, ALockedWorktreeIsUnlockedForTheRemovalAndLockedAgainWhenItFails)
{
    const GitWorktree locked = add("shop-locked", {"-b", "locked", at("shop-locked")});
    git(repo, {"worktree", "lock", "--reason", "on a stick", at("shop-locked")});
    const WorktreeRemovalCheck confirmed = check(locked);
    EXPECT_TRUE(confirmed.isLocked);
    EXPECT_EQ(confirmed.lockReason, QStringLiteral("on a stick"));

    // A git that refuses every removal, in front of the real one on PATH.
    const QString realGit = QStandardPaths::findExecutable("git");
    // Passes everything on to the real git except commands with the separate word "remove".
    // Unlocking and locking therefore still work, and only the removal between them fails.
    write(at("bin/git"),
          "#!/bin/sh\ncase \" $* \" in *\" remove \"*) echo 'fatal: the disk said no' >&2; exit 128;; esac\n"
          "exec " +
              QFile::encodeName(realGit) + " \"$@\"\n");
    QFile::setPermissions(at("bin/git"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(at("bin")) + ':' + path);
    const std::optional<QString> failure = remove(locked, confirmed);
    qputenv("PATH", path);
    EXPECT_EQ(failure, QStringLiteral("the disk said no"));
    const auto listed = QCoro::waitFor(WorktreeStore::listOtherWorktrees(repo, repo + "/.git"));
    ASSERT_TRUE(listed && listed->size() == 1);
    EXPECT_TRUE(listed->first().isLocked);
    // Locking again must restore the reason as well as the lock, or the user's note would be lost
    // through a failed removal.
    EXPECT_EQ(listed->first().lockReason, QStringLiteral("on a stick"));

    // The earlier check is still valid, because the lock and its reason are the same as when it
    // was taken. With the real git back on PATH, the removal goes through.
    EXPECT_EQ(remove(locked, confirmed), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(at("shop-locked")));
}

TEST_F(WorktreeRemovalTest, ABranchThatGainedACommitIsKept)
{
    const GitWorktree login = add("shop-login", {"-b", "login", at("shop-login")});
    // Taken while login and main are at the same commit, so this status says that nothing would be
    // lost. The commit below makes it out of date.
    const WorktreeBranchStatus status = *QCoro::waitFor(store.branchStatus(login, shop));
    write(at("shop-login/new"), "n");
    commitAll(at("shop-login"), "new");
    // Uses a new check, since only the branch is under test here. The added commit is on login, so
    // removing the folder does not lose it.
    EXPECT_EQ(remove(login, check(login)), std::nullopt);
    // The commits are counted again at deletion, so the older status with 0 commits does not let
    // the branch go.
    EXPECT_EQ(QCoro::waitFor(failureOf(store.deleteBranch(status, shop))),
              QStringLiteral("login now has 1 commit that main doesn't have."));
    EXPECT_EQ(git(repo, {"branch", "--list", "login"}), QStringLiteral("login"));
    EXPECT_EQ(QCoro::waitFor(failureOf(store.deleteBranch(status, project(at("x"), "X")))),
              QStringLiteral("X is not in a git repository."));
}

TEST_F(WorktreeRemovalTest, ASubmoduleCountsOnlyOnceItIsCheckedOut)
{
    const QString library = makeRepository("library");
    git(repo, {"submodule", "add", "-q", library, "lib"});
    commitAll(repo, "submodule");
    const GitWorktree login = add("shop-login", {"-b", "login", at("shop-login")});
    // Adding a worktree leaves its submodules empty. There is nothing to lose in them yet, so
    // being listed in the repository is not enough to count.
    EXPECT_FALSE(check(login).hasSubmodules);
    // The setting lets the submodule be cloned from a local path and holds for this one command.
    git(at("shop-login"), {"-c", "protocol.file.allow=always", "submodule", "update", "-q", "--init"});
    EXPECT_TRUE(check(login).hasSubmodules);
}

TEST(WorktreeRemovalChangesTest, PhrasesNameOnlyWhatIsNew)
{
    WorktreeRemovalCheck confirmed;
    confirmed.uncommittedFiles = {"a", "b"};
    confirmed.commitsOnNoBranch = 1;
    WorktreeRemovalCheck current = confirmed;
    current.uncommittedFiles = {"b", "c", "d"};
    current.commitsOnNoBranch = 3;
    current.hasSubmodules = true;
    current.isLocked = true;
    current.lockReason = "moving";
    // The files went from a and b to b, c and d, so c and d are the 2 more. The commits are given
    // as the new total of 3, not as the 2 that were added.
    EXPECT_EQ(WorktreeStore::removalCheckChanges(confirmed, current),
              (QStringList{"2 more files have uncommitted changes", "3 commits are on no branch",
                           "a submodule is checked out in the worktree", "the worktree was locked: moving"}));
    // Having less to lose than was confirmed is no change, so a file that was dealt with or a
    // commit that found a branch does not stop the removal.
    current = confirmed;
    current.uncommittedFiles = {"a"};
    current.commitsOnNoBranch = 0;
    EXPECT_TRUE(WorktreeStore::removalCheckChanges(confirmed, current).isEmpty());
}

} // namespace
} // namespace bramblet::test
