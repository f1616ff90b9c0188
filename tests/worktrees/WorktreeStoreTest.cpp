// The worktree store on real repositories: which worktrees it lists (locked, detached, prunable,
// bare, agent-made, reached through a link), how it follows git's administration folder, and its
// path lookups; plus git's failure text.

#include "worktrees/WorktreeStore.h"
#include "worktrees/WorktreeGit.h"

#include "GitFixture.h"

#include <QSignalSpy>

#include <qcoro/qcorotask.h>

namespace bramblet::test {
namespace {

// Runs the store against real repositories in temporary folders. The first two tests call the
// static listing directly, giving it a checkout and a git directory. The others go through
// track(), which enables the store, hands it folders and waits until it has settled, because the
// queries only read what the store holds by then. The parametrised suite at the end touches no
// repository: it passes hand-built command results to WorktreeGit::failureMessage.
class WorktreeStoreTest : public GitFixture {
protected:
    WorktreeStore store;

    // A failed wait returns only from this helper, so the calling test carries on with whatever
    // the store holds at that moment.
    void track(const QStringList &folders)
    {
        store.setEnabled(true);
        store.startTracking(folders);
        ASSERT_TRUE(waitUntil([this] { return store.isSettled(); }));
    }

    // Keeps the store's order. A checkout the store does not know gives an empty list too, so an
    // empty result alone does not prove that the repository was read.
    QStringList listedPaths(const QString &checkout) const
    {
        QStringList paths;
        for (const GitWorktree &worktree : store.otherWorktrees().value(checkout)) {
            paths.append(worktree.path);
        }
        return paths;
    }
};

TEST_F(WorktreeStoreTest, ListsLockedAndDetachedWorktreesAndLeavesOutPrunableAgentAndOwnEntries)
{
    const QString repo = makeRepository();
    git(repo, {"worktree", "add", "-q", "-b", "login", at("shop-login")});
    git(repo, {"worktree", "add", "-q", "--detach", at("shop-detached")});
    git(repo, {"worktree", "add", "-q", "-b", "locked", at("shop-locked")});
    git(repo, {"worktree", "lock", "--reason", "on a stick", at("shop-locked")});
    git(repo, {"worktree", "add", "-q", "-b", "gone", at("shop-gone")});
    // Deleted behind git's back rather than with "git worktree remove", so git's entry stays and
    // points at a missing folder.
    QDir(at("shop-gone")).removeRecursively(); // prunable now
    // Of the three worktrees under .claude/worktrees, only this one must be left out. "login-page"
    // lacks the agent name, and "inner" merely has an agent-like folder as its parent, so the last
    // part of the path decides.
    git(repo, {"worktree", "add", "-q", "-b", "agent1", repo + "/.claude/worktrees/agent-a0123456789abcdef"});
    git(repo, {"worktree", "add", "-q", "-b", "page", repo + "/.claude/worktrees/login-page"});
    git(repo, {"worktree", "add", "-q", "-b", "deep", repo + "/.claude/worktrees/agent-a0123456/inner"});

    const auto listed = QCoro::waitFor(WorktreeStore::listOtherWorktrees(repo, repo + "/.git"));
    ASSERT_TRUE(listed);
    // The map sorts by path, which makes the comparison independent of the order in which git
    // prints its entries; the expected list is sorted to match.
    QMap<QString, GitWorktree> byPath;
    for (const GitWorktree &worktree : *listed)
        byPath.insert(worktree.path, worktree);
    QStringList expected{repo + "/.claude/worktrees/agent-a0123456/inner", repo + "/.claude/worktrees/login-page",
                         at("shop-detached"), at("shop-locked"), at("shop-login")};
    expected.sort();
    EXPECT_EQ(byPath.keys(), expected);
    EXPECT_TRUE(byPath[at("shop-locked")].isLocked);
    EXPECT_EQ(byPath[at("shop-locked")].lockReason, QStringLiteral("on a stick"));
    EXPECT_FALSE(byPath[at("shop-login")].isLocked);
    const GitWorktree detached = byPath[at("shop-detached")];
    EXPECT_EQ(detached.branch, std::nullopt);
    // Without a branch, the label is the first seven characters of the commit.
    EXPECT_EQ(WorktreeGit::label(detached), detached.head.left(7));
    EXPECT_EQ(byPath[at("shop-login")].branch, QStringLiteral("login"));
}

TEST_F(WorktreeStoreTest, WithoutLinkedWorktreesTheListIsEmptyAndABareMainEntryIsNotListed)
{
    const QString repo = makeRepository();
    const auto none = QCoro::waitFor(WorktreeStore::listOtherWorktrees(repo, repo + "/.git"));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isEmpty());

    const QString bare = at("bare.git");
    git(root(), {"clone", "-q", "--bare", repo, bare});
    // Git now knows three entries: the bare repository, bare-main and bare-x. The bare one has no
    // checkout and bare-main is the one asking, which leaves bare-x.
    git(bare, {"worktree", "add", "-q", at("bare-main"), "main"});
    git(bare, {"worktree", "add", "-q", "-b", "x", at("bare-x")});
    const auto listed = QCoro::waitFor(WorktreeStore::listOtherWorktrees(at("bare-main"), bare));
    ASSERT_TRUE(listed);
    // Fatal, because first() below needs a non-empty list.
    ASSERT_EQ(listed->size(), 1);
    EXPECT_EQ(listed->first().path, at("bare-x"));
}

TEST_F(WorktreeStoreTest, AProjectInALinkedWorktreeListsTheMainCheckoutAndALinkedRepositoryLeavesItselfOut)
{
    const QString repo = makeRepository();
    git(repo, {"worktree", "add", "-q", "-b", "login", at("shop-login")});
    QFile::link(repo, at("shop-link"));
    track({at("shop-login"), at("shop-link")});
    // Seen from the linked worktree, the main checkout is the other one.
    EXPECT_EQ(listedPaths(at("shop-login")), QStringList{repo});
    // Reached through a link, the checkout is still recognised as itself.
    EXPECT_EQ(store.worktreesOfProject(project(at("shop-link"))).size(), 1);
    EXPECT_EQ(store.worktreesOfProject(project(at("shop-link"))).first().path, at("shop-login"));
}

TEST_F(WorktreeStoreTest, FoldersOfOneRepositoryShareOneListAndTheSettingHidesIt)
{
    const QString repo = makeRepository();
    QDir().mkpath(repo + "/web");
    QDir().mkpath(repo + "/api");
    git(repo, {"worktree", "add", "-q", "-b", "login", at("shop-login")});
    track({repo + "/web", repo + "/api", at("elsewhere")});
    // Three tracked folders give a single key, the top of the checkout: web and api share it, and
    // "elsewhere" is not in a repository.
    EXPECT_EQ(store.otherWorktrees().keys(), QStringList{repo});
    EXPECT_EQ(store.worktreesOfProject(project(repo + "/web")).size(), 1);
    EXPECT_TRUE(store.isRepositoryProject(project(repo + "/api")));
    EXPECT_FALSE(store.isRepositoryProject(project(at("elsewhere"))));

    // Switching off hides the worktrees from project queries and from refresh(), but the list
    // itself is kept. That is why the last check can expect the entry straight after switching on
    // again, with no wait.
    store.setEnabled(false);
    EXPECT_TRUE(store.worktreesOfProject(project(repo + "/web")).isEmpty());
    EXPECT_EQ(store.otherWorktrees().size(), 1);
    EXPECT_TRUE(QCoro::waitFor(store.refresh(project(repo + "/web"))).isEmpty());
    store.setEnabled(true);
    EXPECT_EQ(store.worktreesOfProject(project(repo + "/web")).size(), 1);
}

TEST_F(WorktreeStoreTest, AWorktreeAddedOrLockedByAnotherGitClientIsSeenWithoutAsking)
{
    const QString repo = makeRepository();
    // Git creates its worktrees administration folder with the first linked worktree, so tracking
    // starts here before that folder exists.
    track({repo});
    EXPECT_TRUE(listedPaths(repo).isEmpty());
    git(repo, {"worktree", "add", "-q", "-b", "login", at("shop-login")});
    ASSERT_TRUE(waitUntil([&] { return listedPaths(repo) == QStringList{at("shop-login")}; }));
    git(repo, {"worktree", "lock", at("shop-login")});
    // Locking leaves the paths unchanged, so the flag is what has to be polled. value(0) gives a
    // default entry if the list is empty during a poll.
    ASSERT_TRUE(waitUntil([&] { return store.otherWorktrees().value(repo).value(0).isLocked; }));
    // Git refuses a plain remove while the worktree is locked.
    git(repo, {"worktree", "unlock", at("shop-login")});
    git(repo, {"worktree", "remove", at("shop-login")});
    EXPECT_TRUE(waitUntil([&] { return listedPaths(repo).isEmpty(); }));
}

TEST_F(WorktreeStoreTest, PathLookupsCompareWholeFolderNames)
{
    const QString repo = makeRepository();
    git(repo, {"worktree", "add", "-q", "-b", "a", at("w/a")});
    // Nested on purpose: a path below w/a/b lies in both worktrees, and the lookup must pick the
    // deeper one.
    git(repo, {"worktree", "add", "-q", "-b", "b", at("w/a/b")});
    track({repo});
    const Project shop = project(repo);
    const GitWorktree a = store.worktreesOfProject(shop).value(0);
    ASSERT_EQ(a.path, at("w/a"));

    EXPECT_EQ(store.worktreeContaining(at("w/a/b/c"), shop)->path, at("w/a/b"));
    EXPECT_EQ(store.worktreeContaining(at("w/a/x"), shop)->path, at("w/a"));
    // "w/ab" begins with the text "w/a" but is a different folder, so a bare prefix comparison
    // would wrongly match.
    EXPECT_FALSE(store.worktreeContaining(at("w/ab"), shop));

    // The project's folder is swapped for the worktree's: repo + "/web" becomes w/a/web, although
    // neither exists yet. A sibling such as repo + "2" is outside the project and gives no path.
    EXPECT_EQ(store.translatePath(repo, a, shop), a.path);
    EXPECT_EQ(store.translatePath(repo + "/web", a, shop), a.path + "/web");
    EXPECT_EQ(store.translatePath(repo + "2/web", a, shop), std::nullopt);

    // The folder inside the worktree when it exists there, else the worktree's top.
    QDir().mkpath(repo + "/web");
    // web was made in the main checkout only, and worktrees do not share folders.
    EXPECT_EQ(store.folderInWorktree(a, project(repo + "/web")), a.path);
    QDir().mkpath(a.path + "/web");
    track({repo, repo + "/web"});
    EXPECT_EQ(store.folderInWorktree(a, project(repo + "/web")), a.path + "/web");
}

TEST_F(WorktreeStoreTest, MissingDependenciesAreTheFoldersOfThePathAndAboveInFirstFoundOrder)
{
    const QString repo = makeRepository();
    git(repo, {"worktree", "add", "-q", "-b", "login", at("shop-login")});
    QDir().mkpath(repo + "/web/node_modules");
    QDir().mkpath(repo + "/.venv");
    QDir().mkpath(at("shop-login/web"));
    track({repo});
    const Project shop = project(repo);
    const GitWorktree login = store.worktreesOfProject(shop).value(0);
    // The search climbs from web to the top of the project, so node_modules in web comes before
    // .venv in the repository root.
    EXPECT_EQ(store.missingDependencies(repo + "/web", login, shop), (QStringList{"node_modules", ".venv"}));
    QDir().mkpath(at("shop-login/web/node_modules"));
    QDir().mkpath(at("shop-login/.venv"));
    EXPECT_TRUE(store.missingDependencies(repo + "/web", login, shop).isEmpty());
    // A path outside the project has nothing to compare.
    EXPECT_TRUE(store.missingDependencies(at("other/web"), login, shop).isEmpty());
}

// Filled by position in the cases below, so the order of the fields matters.
struct FailureCase {
    const char *name;
    DeviceCommand::Result result;
    QString expected;
};

class GitFailureMessageTest : public ::testing::TestWithParam<FailureCase> {};

// Both statuses are non-zero, so each case is a failed command; a timed-out one can still carry
// text.
DeviceCommand::Result failed(const QString &error, const QByteArray &output = {}, bool timedOut = false)
{
    DeviceCommand::Result result;
    result.status = timedOut ? -1 : 128;
    result.error = error;
    result.output = output;
    result.timedOut = timedOut;
    return result;
}

// Lines starting with "fatal:" or "error:" win, lose their prefix and keep their order, while
// warnings and hints are dropped. A time-out outranks any text: "fatal: late" is ignored for the
// fallback sentence with "(timed out)" added. Text without such lines is only trimmed at its ends,
// and standard output counts when the error text is empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, GitFailureMessageTest,
    ::testing::Values(
        FailureCase{"FatalLineAfterAWarning", failed("warning: something\nfatal: 'x' is already checked out\n"),
                    "'x' is already checked out"},
        FailureCase{"ErrorAndFatalLinesKeptInOrder", failed("error: one\nhint: two\nfatal: three"), "one\nthree"},
        FailureCase{"TimedOut", failed("fatal: late", {}, true), "Git could not do it. (timed out)"},
        FailureCase{"EmptyOutput", failed(""), "Git could not do it."},
        FailureCase{"OtherTextUnchanged", failed("  something odd\nhappened  "), "something odd\nhappened"},
        FailureCase{"StandardOutputWhenNoError", failed("", "fatal: from stdout\n"), "from stdout"}),
    caseName);

TEST_P(GitFailureMessageTest, KeepsGitsOwnLinesWithoutThePrefix)
{
    // The sentence passed here is the fallback that the TimedOut and EmptyOutput cases spell out,
    // so they must change together.
    EXPECT_EQ(WorktreeGit::failureMessage(GetParam().result, QStringLiteral("Git could not do it.")),
              GetParam().expected);
}

} // namespace
} // namespace bramblet::test
