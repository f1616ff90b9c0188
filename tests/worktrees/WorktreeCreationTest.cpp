// Creating worktrees on real repositories: branches and the default base, suggested folders, the
// ignored files ".worktreeinclude" names and their copies, including a file that appears at the
// target meanwhile (left alone) and a link committed on the branch (never followed).

#include "worktrees/IncludedFileCopy.h"
#include "worktrees/WorktreeFailure.h"
#include "worktrees/WorktreeStore.h"

#include "GitFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <sys/stat.h>

namespace bramblet::test {
namespace {

// Runs WorktreeStore against real git repositories and compares what it reports with what git and
// the file system then show. Tests that need the store's own list call track() first, which
// switches the store on and waits for it to settle. Creations go through attempt(), which hands
// back a refusal as a value, or through create(), which also expects success. Branch listing,
// folder suggestions and the list of included files are static and need no tracking, and
// IncludedFileCopy is also called on its own to reach the moments between a check and a copy.
class WorktreeCreationTest : public GitFixture {
protected:
    WorktreeStore store;

    // The store is enabled before it is given folders, and the wait makes its list complete before
    // a test reads it.
    void track(const QStringList &folders)
    {
        store.setEnabled(true);
        store.startTracking(folders);
        ASSERT_TRUE(waitUntil([this] { return store.isSettled(); }));
    }

    // Blocks until the coroutine ends. A WorktreeFailure comes back in the outcome's failure
    // instead of being thrown at the test, so refusals can be compared as text.
    Outcome<WorktreeCreation> attempt(const Project &p, const QString &branch, std::optional<QString> base,
                                      const QString &folder, bool copy = true)
    {
        return QCoro::waitFor(catching(store.createWorktree(p, branch, std::move(base), folder, copy)));
    }

    // For creations that must succeed. A failure is recorded without ending the test, and the
    // caller gets an empty WorktreeCreation, so its own expectations still run and show what is
    // absent.
    WorktreeCreation create(const Project &p, const QString &branch, std::optional<QString> base, const QString &folder,
                            bool copy = true)
    {
        const Outcome<WorktreeCreation> outcome = attempt(p, branch, std::move(base), folder, copy);
        EXPECT_EQ(outcome.failure, std::nullopt);
        return outcome.value.value_or(WorktreeCreation{});
    }
};

TEST_F(WorktreeCreationTest, DefaultBranchComesFromOriginHeadThenMainOrMasterThenTheCurrentBranch)
{
    const QString repo = makeRepository();
    // With main and master both present, the first answer shows that main is preferred.
    git(repo, {"branch", "master"});
    EXPECT_EQ(QCoro::waitFor(WorktreeStore::branches(repo)).defaultBranch, QStringLiteral("main"));
    // Git does not delete the branch that is checked out, so the test moves to work before main
    // goes. It also means the answer master cannot come from the current branch.
    git(repo, {"checkout", "-q", "-b", "work"});
    git(repo, {"branch", "-q", "-D", "main"});
    EXPECT_EQ(QCoro::waitFor(WorktreeStore::branches(repo)).defaultBranch, QStringLiteral("master"));
    git(repo, {"branch", "-q", "-D", "master"});
    EXPECT_EQ(QCoro::waitFor(WorktreeStore::branches(repo)).defaultBranch, QStringLiteral("work"));
    // A detached HEAD has no current branch, so with main and master gone the last source is empty
    // and there is no default.
    git(repo, {"checkout", "-q", "--detach"});
    EXPECT_EQ(QCoro::waitFor(WorktreeStore::branches(repo)).defaultBranch, std::nullopt);

    // A clone: origin's HEAD names trunk, which has no local branch here.
    const QString upstream = makeRepository("upstream");
    // Renamed before the clone, because cloning records the branch that the upstream's HEAD names
    // at that moment.
    git(upstream, {"branch", "-q", "-m", "main", "trunk"});
    git(upstream, {"branch", "feature/x"});
    git(root(), {"clone", "-q", upstream, at("clone")});
    // Moves off trunk so that it can be deleted, which leaves origin/trunk as the only trunk in
    // the clone.
    git(at("clone"), {"checkout", "-q", "-b", "mine"});
    git(at("clone"), {"branch", "-q", "-D", "trunk"});
    const WorktreeBranches cloned = QCoro::waitFor(WorktreeStore::branches(at("clone")));
    EXPECT_EQ(cloned.defaultBranch, QStringLiteral("origin/trunk"));
    EXPECT_EQ(cloned.local, QStringList{"mine"});
    // A clone also holds a symbolic origin/HEAD. It is not a branch of its own, so it must stay
    // out of this list.
    EXPECT_EQ(cloned.remote, (QStringList{"origin/feature/x", "origin/trunk"}));
}

struct FolderCase {
    const char *name;
    QString repository;
    QString branch;
    std::optional<QString> expected;
};

class SuggestedFolderTest : public ::testing::TestWithParam<FolderCase> {};

INSTANTIATE_TEST_SUITE_P(Cases, SuggestedFolderTest,
                         ::testing::Values(FolderCase{"SlashAndSpace", "/src/shop", "feature/login page",
                                                      "/src/shop-feature-login-page"},
                                           FolderCase{"DoubleSlash", "/src/shop", "fix//a", "/src/shop-fix-a"},
                                           FolderCase{"Kept", "/src/shop", "release_1.2", "/src/shop-release_1.2"},
                                           FolderCase{"Letters", "/src/shop", "ünïcode:é", "/src/shop-ünïcode-é"},
                                           FolderCase{"OnlySeparators", "/src/shop", " / ", std::nullopt}),
                         caseName);

// Each run of separators becomes one hyphen, so "fix//a" gives shop-fix-a and not shop-fix--a.
// Underscores, dots and letters outside ASCII stay, while the colon in "ünïcode:é" separates. A
// branch with no usable run gives no suggestion, rather than a folder name that ends in a hyphen.
TEST_P(SuggestedFolderTest, JoinsTheRunsBesideTheRepository)
{
    EXPECT_EQ(WorktreeStore::suggestedFolder(GetParam().repository, GetParam().branch), GetParam().expected);
}

TEST_F(WorktreeCreationTest, NewExistingAndRemoteBranchesAndRelativeOrHomeFolders)
{
    const QString upstream = makeRepository("upstream");
    git(upstream, {"branch", "feature/x"});
    git(root(), {"clone", "-q", upstream, at("shop")});
    const QString repo = at("shop");
    git(repo, {"branch", "existing"});
    QDir().mkpath(repo + "/web");
    // The project sits in a subfolder of the checkout, so the test can tell paths taken from the
    // checkout from paths taken from the project's folder.
    track({repo + "/web"});
    const Project web = project(repo + "/web");

    // A new branch from a base, in a folder relative to the checkout (not to the project's folder).
    const WorktreeCreation fresh = create(web, "login", "origin/main", "../shop-login");
    // From the checkout shop, "../shop-login" is a sibling of shop. Taken from shop/web it would
    // have landed inside the checkout, as shop/shop-login.
    EXPECT_EQ(fresh.worktree.path, at("shop-login"));
    EXPECT_EQ(fresh.worktree.branch, QStringLiteral("login"));
    EXPECT_EQ(git(at("shop-login"), {"rev-parse", "HEAD"}), git(repo, {"rev-parse", "origin/main"}));
    // Git by default makes a branch that starts from a remote one track it. The new branch must
    // not, or login would be tied to origin/main. The key is expected to be absent, so the output
    // is empty.
    EXPECT_EQ(git(repo, {"config", "--get", "branch.login.remote"}, false), QString());

    // An existing local branch ignores the base; a branch only on origin is checked out by name.
    const WorktreeCreation existing = create(web, "existing", "nonsense", at("shop-existing"));
    EXPECT_EQ(existing.worktree.branch, QStringLiteral("existing"));
    const WorktreeCreation remote = create(web, "feature/x", std::nullopt, at("shop-x"));
    EXPECT_EQ(git(at("shop-x"), {"rev-parse", "--abbrev-ref", "HEAD"}), QStringLiteral("feature/x"));
    EXPECT_EQ(remote.worktree.path, at("shop-x"));

    // "~" is the home folder. The home outlives this test (and repeated runs of it), so the folder
    // has a name of its own and goes at the end.
    const QString homed = QStringLiteral("work/shop-homed-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    // Set up before the folder is made, so the folder is removed however the test ends. The name
    // it refers to is declared earlier and so outlives the guard.
    const auto removeHomed = qScopeGuard([&] { QDir(testHome() + u'/' + homed).removeRecursively(); });
    const WorktreeCreation home = create(web, "homed", std::nullopt, "~/" + homed);
    EXPECT_EQ(home.worktree.path, QFileInfo(testHome() + u'/' + homed).canonicalFilePath());
    // The four are login, existing, feature/x and homed. The main checkout is not counted.
    EXPECT_EQ(store.worktreesOfProject(web).size(), 4);

    // Git's refusal is the message, without its prefix.
    const std::optional<QString> refused = attempt(web, "login", std::nullopt, at("shop-login-again")).failure;
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->contains("login")) << refused->toStdString();
    EXPECT_FALSE(refused->startsWith("fatal: "));
    EXPECT_EQ(attempt(project(at("nowhere"), "Elsewhere"), "x", std::nullopt, at("x")).failure,
              QStringLiteral("Elsewhere is not in a git repository."));
}

TEST_F(WorktreeCreationTest, IncludedFilesAreUntrackedIgnoredAndNamedAndAreCopiedWithTheirModes)
{
    const QString repo = makeRepository();
    track({repo});
    // No ".worktreeinclude" gives no value. Once the file exists but matches nothing, as a few
    // lines further down, the result is an empty list, so callers can tell the two apart.
    EXPECT_EQ(QCoro::waitFor(WorktreeStore::includedIgnoredFiles(repo)), std::nullopt);

    write(repo + "/.gitignore", ".env\nconfig/*.local\nbuild/\nspace name.txt\n");
    write(repo + "/.worktreeinclude", ".env\nconfig/*.local\nnot-ignored.txt\nspace name.txt\n");
    commitAll(repo, "ignore");
    EXPECT_EQ(QCoro::waitFor(WorktreeStore::includedIgnoredFiles(repo)), QStringList{});
    write(repo + "/.env", "SECRET=1\n");
    ::chmod(QFile::encodeName(repo + "/.env").constData(), 0600);
    write(repo + "/config/app.local", "local\n");
    write(repo + "/space name.txt", "spaced\n");
    write(repo + "/not-ignored.txt", "untracked but not ignored\n");
    write(repo + "/build/out.o", "object\n");
    EXPECT_EQ(QCoro::waitFor(WorktreeStore::includedIgnoredFiles(repo)),
              (QStringList{".env", "config/app.local", "space name.txt"}));

    const WorktreeCreation made = create(project(repo), "login", std::nullopt, at("shop-login"));
    EXPECT_TRUE(made.failedCopies.isEmpty()) << made.failedCopies.join("\n").toStdString();
    EXPECT_EQ(read(at("shop-login/.env")), "SECRET=1\n");
    // The mask drops the owner bits and compares those of the current user, the group and others.
    // For mode 0600 both sides come to 0x0600.
    EXPECT_EQ(QFileInfo(at("shop-login/.env")).permissions() & 0x0FFF,
              QFileInfo(repo + "/.env").permissions() & 0x0FFF);
    EXPECT_EQ(read(at("shop-login/config/app.local")), "local\n");
    EXPECT_EQ(read(at("shop-login/space name.txt")), "spaced\n");
    EXPECT_FALSE(QFileInfo::exists(at("shop-login/build/out.o")));
    EXPECT_FALSE(QFileInfo::exists(at("shop-login/not-ignored.txt")));

    // Without the copy flag nothing is copied.
    create(project(repo), "bare-login", std::nullopt, at("shop-plain"), false);
    EXPECT_FALSE(QFileInfo::exists(at("shop-plain/.env")));
}

TEST_F(WorktreeCreationTest, AFileAlreadyAtTheTargetIsSkippedOrLeftAloneAndNeverRemoved)
{
    const QString repo = makeRepository();
    write(repo + "/.gitignore", "*.local\n");
    write(repo + "/.worktreeinclude", "*.local\n");
    commitAll(repo, "ignore");
    write(repo + "/a.local", "from the checkout\n");
    // A plain folder is enough here, because the copy works on two folders and a relative path and
    // needs no worktree at the target.
    QDir().mkpath(at("w"));
    write(at("w/a.local"), "the user's own\n");

    // Found before the copy: skipped, not a failure.
    EXPECT_EQ(IncludedFileCopy::copy(repo, at("w"), "a.local").outcome, IncludedFileCopy::Outcome::skipped);
    // Made between the check and the copy: the exclusive create refuses and the file stays.
    const std::optional<QString> error = IncludedFileCopy::cloneOrCopyItem(repo + "/a.local", at("w/a.local"));
    ASSERT_TRUE(error);
    EXPECT_EQ(read(at("w/a.local")), "the user's own\n");
    // A link at the target is not followed either.
    write(at("elsewhere.txt"), "untouched\n");
    QFile::link(at("elsewhere.txt"), at("w/b.local"));
    write(repo + "/b.local", "from the checkout\n");
    // An exclusive create refuses a name that exists even when it is a link, so nothing is written
    // through b.local into elsewhere.txt.
    EXPECT_TRUE(IncludedFileCopy::cloneOrCopyItem(repo + "/b.local", at("w/b.local")));
    EXPECT_EQ(read(at("elsewhere.txt")), "untouched\n");

    // A link in the checkout is copied as a link.
    QFile::link("a.local", repo + "/c.local");
    EXPECT_EQ(IncludedFileCopy::copy(repo, at("w"), "c.local").outcome, IncludedFileCopy::Outcome::copied);
    // The link's text "a.local" is copied as it stands. It therefore resolves beside the copy, to
    // w/a.local, and not back into the checkout.
    EXPECT_EQ(QFileInfo(at("w/c.local")).symLinkTarget(), at("w/a.local"));
}

TEST_F(WorktreeCreationTest, ALinkedFolderCommittedOnTheBranchIsAFailedCopyAndNothingLandsOutside)
{
    const QString repo = makeRepository();
    write(repo + "/.gitignore", "config/.env\n");
    write(repo + "/.worktreeinclude", "config/.env\n");
    commitAll(repo, "ignore");
    // On the branch, "config" is a link to a folder outside the worktree.
    QDir().mkpath(at("outside"));
    git(repo, {"checkout", "-q", "-b", "linked"});
    QFile::link(at("outside"), repo + "/config");
    commitAll(repo, "link");
    // Going back to main takes the link out of the checkout, so the write below makes a real
    // config folder there. Otherwise the file would go through the link into outside.
    git(repo, {"checkout", "-q", "main"});
    write(repo + "/config/.env", "SECRET=1\n");
    track({repo});

    const WorktreeCreation made = create(project(repo), "linked", std::nullopt, at("shop-linked"));
    // The one included file fails, yet the creation as a whole succeeds: the worktree stays, and
    // the failure is reported as the file's path, a colon and the reason.
    ASSERT_EQ(made.failedCopies.size(), 1);
    EXPECT_TRUE(made.failedCopies.first().startsWith("config/.env: ")) << made.failedCopies.first().toStdString();
    EXPECT_FALSE(QFileInfo::exists(at("outside/.env")));
    EXPECT_TRUE(QFileInfo(at("shop-linked/config")).isSymLink());
    EXPECT_EQ(made.worktree.branch, QStringLiteral("linked"));
}

} // namespace
} // namespace bramblet::test
