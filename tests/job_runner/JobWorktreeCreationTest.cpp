// Making, checking and removing job worktrees with real git: branch names, base commits, the
// refusals, the marker, a failed marking that leaves nothing behind, the opening checks, the head
// checks, the registries and the leftover listing.

#include "job_runner/JobWorktreeCreation.h"
#include "job_runner/JobWorktreeChecks.h"
#include "job_runner/JobWorktreeGit.h"

#include "JobGitFixture.h"

#include <QDir>

#include <qcoro/qcorotask.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// One row of the table below: a label for the case, the input text and the slug expected from it.
// Googletest needs each label to be unique and made of letters, digits or underscores.
struct SlugCase {
    const char *name;
    const char *text;
    const char *slug;
};

class JobWorktreeSlugs : public ::testing::TestWithParam<SlugCase> {};

// The table holds UTF-8 bytes, so both sides are decoded before they are compared. Accented and
// Cyrillic input then reaches branchSlug as real characters.
TEST_P(JobWorktreeSlugs, BranchSlug)
{
    EXPECT_EQ(JobWorktree::branchSlug(QString::fromUtf8(GetParam().text)), QString::fromUtf8(GetParam().slug));
}

// Each run of characters outside a-z and 0-9 becomes one dash, after lowercasing, and dashes at
// the ends go. In "Café Menü" the é and the space share one dash and the final ü disappears, which
// leaves caf-men. Text with nothing usable becomes item, so a slug isn't empty. Exactly forty
// characters are kept whole.
INSTANTIATE_TEST_SUITE_P(Table, JobWorktreeSlugs,
                         ::testing::Values(SlugCase{"version", "lodash 4.17.21", "lodash-4-17-21"},
                                           SlugCase{"accents", "Café Menü", "caf-men"},
                                           SlugCase{"punctuation", "?!…", "item"},
                                           SlugCase{"nonLatin", "Привет", "item"},
                                           SlugCase{"forty", "abcdefghijabcdefghijabcdefghijabcdefghij",
                                                    "abcdefghijabcdefghijabcdefghijabcdefghij"},
                                           SlugCase{"leadingJunk", "--Fix: the (thing)--", "fix-the-thing"}),
                         caseName);

// Past forty characters a slug is shortened and ends in a hash, so two long titles that start
// alike still get different branches.
TEST(JobWorktreeNames, LongSlugsKeepAHashAndBranchesTheirPrefix)
{
    // This is 30 letters, a dash and 10 more letters, 41 in all. The slug keeps the 30 letters and
    // one dash, which leaves 8 characters of its 39 for the hash.
    const QString long41 = QStringLiteral("abcdefghijabcdefghijabcdefghij-bcdefghijk");
    const QString slug = JobWorktree::branchSlug(long41);
    EXPECT_EQ(slug.size(), 39);
    EXPECT_TRUE(slug.startsWith(QStringLiteral("abcdefghijabcdefghijabcdefghij-")));
    // The two texts differ in their last letter alone, which the shortening cuts off, so the
    // difference has to come from the hash.
    EXPECT_NE(slug, JobWorktree::branchSlug(QStringLiteral("abcdefghijabcdefghijabcdefghij-bcdefghijz")));
    // The name ends in a slash because it is a prefix, ready for an item's own part to follow.
    EXPECT_EQ(JobWorktree::branchName(QStringLiteral("Weekly Dependency Check")),
              QStringLiteral("job/weekly-dependency-check/"));
    EXPECT_EQ(JobWorktree::branchName(QStringLiteral("***")), QStringLiteral("job/item/"));
    // The argument counts bytes, and each byte gives two hex digits, so 3 becomes 6.
    const QString hex = JobWorktree::randomHex(3);
    EXPECT_EQ(hex.size(), 6);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{6}$")).match(hex).hasMatch());
}

// When the tests run first, the agent isn't told to run them itself. The expected text has the
// full stop right after "make test", which also shows that the spaces around the command are
// trimmed.
TEST(JobWorktreeNames, AgentInstructionsFollowTheAction)
{
    JobAction action;
    action.usesWorktree = true;
    action.testCommand = QStringLiteral("  make test ");
    action.testFirst = true;
    EXPECT_FALSE(JobWorktree::agentInstructions(action).contains(QStringLiteral("make test")));
    action.testFirst = false;
    EXPECT_TRUE(
        JobWorktree::agentInstructions(action).contains(QStringLiteral("Then run the test command: make test. ")));
}

// Creation runs with the folder that plannedPath picks for the branch, so these tests cover the
// path rule too. A test can pass its own marker function to make that one step fail, while the
// rest still runs against real git.
class JobWorktreeMaking : public JobGitFixture {
protected:
    JobOutcome<JobItemWorktree> make(const QString &repo, const QString &branch,
                                     JobWorktreeBase base = JobWorktreeBase::defaultBranch(),
                                     JobWorktree::MarkerWrite marker = JobWorktree::writeMarker)
    {
        // The folder sits beside the repository. Its name is the repository's folder name, a dash,
        // and the branch with its slashes turned into dashes.
        const QString folder = JobWorktree::plannedPath(repo, branch);
        return QCoro::waitFor(jobCatching(
            JobWorktree::create(plan(repo, branch, folder, at(QStringLiteral("run"))), std::move(base), marker)));
    }
};

// The marker is what later tells a job worktree from one the user made, so the test follows it
// from creation through to the listing.
TEST_F(JobWorktreeMaking, AMadeWorktreeIsMarkedInItsGitFolderOnly)
{
    const QString repo = makeRepository();
    const auto made = make(repo, QStringLiteral("job/shop/fix-1-abc123"));
    ASSERT_TRUE(made.value) << made.failure.value_or(QString()).toStdString();
    const JobItemWorktree &w = *made.value;
    EXPECT_EQ(w.path, at(QStringLiteral("shop-job-shop-fix-1-abc123")));
    EXPECT_EQ(w.baseBranch, QStringLiteral("main"));
    EXPECT_EQ(w.baseCommit, git(repo, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}));
    EXPECT_EQ(w.commonDirectory, repo + QStringLiteral("/.git"));
    EXPECT_TRUE(w.gitDirectory.startsWith(repo + QStringLiteral("/.git/worktrees/")));
    // The marker holds the branch name and a newline. It lives in the git folder because in the
    // worktree itself it would show up as an untracked file.
    EXPECT_EQ(read(w.gitDirectory + QStringLiteral("/bramblet-job")), "job/shop/fix-1-abc123\n");
    EXPECT_FALSE(QFileInfo::exists(w.path + QStringLiteral("/bramblet-job")));
    EXPECT_TRUE(JobWorktree::hasJobMarker(w.gitDirectory));
    EXPECT_EQ(w.tests, JobWorktreeTests::notRun);
    // A worktree nobody has touched passes both the opening check and the head check. Later tests
    // rely on this as their starting point.
    EXPECT_EQ(JobWorktree::openingProblem(w), std::nullopt);
    EXPECT_EQ(QCoro::waitFor(JobWorktree::checkHead(w)), QStringList());

    const auto listed = QCoro::waitFor(JobWorktree::jobWorktrees(repo));
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1);
    EXPECT_EQ(listed->first().branch, w.branch);
    // The listing finds worktrees without their item's record, so its base is the empty tree's id
    // and not the commit that creation recorded.
    EXPECT_EQ(listed->first().baseCommit, QString::fromUtf16(JobWorktree::emptyTreeId));
}

// Marking comes after git has made the folder and the branch, so a failure there has to undo both.
// Without that, an unmarked worktree would stay behind that the listing doesn't show.
TEST_F(JobWorktreeMaking, AFailedMarkingLeavesNoWorktreeAndNoBranch)
{
    const QString repo = makeRepository();
    const auto made =
        make(repo, QStringLiteral("job/shop/fix-2"), JobWorktreeBase::defaultBranch(),
             [](const QString &, const QByteArray &) { return std::optional(QStringLiteral("disk full")); });
    EXPECT_EQ(made.failure, QStringLiteral("Bramblet couldn't mark the new worktree as its own: disk full"));
    EXPECT_FALSE(QFileInfo::exists(JobWorktree::plannedPath(repo, QStringLiteral("job/shop/fix-2"))));
    EXPECT_EQ(git(repo, {QStringLiteral("branch"), QStringLiteral("--list"), QStringLiteral("job/*")}), QString());
    // Git counts the main checkout as a worktree too, so one entry means that no other is
    // registered.
    EXPECT_EQ(git(repo, {QStringLiteral("worktree"), QStringLiteral("list"), QStringLiteral("--porcelain")})
                  .count(QStringLiteral("worktree ")),
              1);
}

// Each refusal is compared by its whole text, because that text is what tells the causes apart.
TEST_F(JobWorktreeMaking, Refusals)
{
    const QString repo = makeRepository();
    QDir().mkpath(repo + QStringLiteral("/sub"));
    QDir().mkpath(at(QStringLiteral("plain")));
    QDir().mkpath(at(QStringLiteral("taken")));
    // The path is passed in here rather than planned, so each case can have its own folder and one
    // case can't get in the way of the next.
    const auto refused = [&](const QString &checkout, const QString &branch, const QString &path,
                             JobWorktreeBase base) {
        return QCoro::waitFor(
                   jobCatching(JobWorktree::create(plan(checkout, branch, path, at(QStringLiteral("run"))), base)))
            .failure.value_or(QString());
    };
    // The folder sub is inside the repository but not at its top, so it gets a different message
    // from plain, which is in no repository at all.
    EXPECT_EQ(refused(repo + QStringLiteral("/sub"), QStringLiteral("job/a/b"), at(QStringLiteral("x1")), {}),
              QStringLiteral("Run in a Worktree needs the folder at the top of its git repository"));
    EXPECT_EQ(refused(at(QStringLiteral("plain")), QStringLiteral("job/a/b"), at(QStringLiteral("x2")), {}),
              QStringLiteral("Run in a Worktree needs a folder in a git repository"));
    EXPECT_EQ(refused(repo, QStringLiteral("job/a/b"), at(QStringLiteral("taken")), {}),
              QStringLiteral("That branch already exists"));
    // A name that starts with a dash could be read by git as an option. It is refused as a name,
    // unlike nope, which is a valid name that the repository lacks.
    EXPECT_EQ(refused(repo, QStringLiteral("job/a/b"), at(QStringLiteral("x3")),
                      JobWorktreeBase::branch(QStringLiteral("-x"))),
              QStringLiteral("-x is not a branch name"));
    EXPECT_EQ(refused(repo, QStringLiteral("job/a/b"), at(QStringLiteral("x4")),
                      JobWorktreeBase::branch(QStringLiteral("nope"))),
              repo + QStringLiteral(" has no branch named nope"));
    // This comes last because it leaves the repository with no current branch, which the last case
    // needs.
    git(repo, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--detach")});
    EXPECT_EQ(
        refused(repo, QStringLiteral("job/a/b"), at(QStringLiteral("x5")), JobWorktreeBase::currentBranch()),
        repo +
            QStringLiteral(" has no branch checked out, so Bramblet can't start the worktree from the current branch"));
}

TEST_F(JobWorktreeMaking, ARemoteOnlyBranchIsABase)
{
    const QString upstream = makeRepository(QStringLiteral("upstream"));
    // The release branch gets a commit of its own, so its commit differs from main's and the test
    // can tell which one was used as the base.
    git(upstream, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("release")});
    write(upstream + QStringLiteral("/r.txt"), "r\n");
    commitAll(upstream, QStringLiteral("release"));
    const QString releaseCommit = git(upstream, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
    // Git runs in the fixture's root folder, so the relative name clone ends up there.
    git(root(), {QStringLiteral("clone"), QStringLiteral("-q"), upstream, QStringLiteral("clone")});
    const QString repo = at(QStringLiteral("clone"));
    const auto made = make(repo, QStringLiteral("job/shop/r"), JobWorktreeBase::branch(QStringLiteral("release")));
    ASSERT_TRUE(made.value) << made.failure.value_or(QString()).toStdString();
    EXPECT_EQ(made.value->baseCommit, releaseCommit);
    // The base is recorded by its plain name, with no remote's name in front.
    EXPECT_EQ(made.value->baseBranch, QStringLiteral("release"));
}

// Everything here happens after creation, and checkHead has to report all of it, not stop at the
// first finding. The order is fixed: the moved HEAD, the nested repository, then the changed
// files.
TEST_F(JobWorktreeMaking, ChangesAfterBramblet)
{
    const QString repo = makeRepository();
    const auto made = make(repo, QStringLiteral("job/shop/moved"));
    ASSERT_TRUE(made.value);
    const JobItemWorktree w = *made.value;
    // The numbers are padded to two digits, f00 to f11, so that sorting by name gives the same
    // order as counting.
    for (int i = 0; i < 12; ++i)
        write(w.path + QStringLiteral("/f%1.txt").arg(i, 2, 10, QLatin1Char('0')), "x\n");
    git(w.path, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--detach")});
    write(w.path + QStringLiteral("/README"), "moved\n");
    // The -a option takes tracked files alone, so README is committed and the twelve new files
    // stay uncommitted.
    git(w.path, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-am"), QStringLiteral("moved")});
    // An empty folder named .git is enough to be reported, so the search goes by the name and
    // doesn't need a working repository.
    QDir().mkpath(w.path + QStringLiteral("/vendor/lib/.git"));
    const QStringList problems = QCoro::waitFor(JobWorktree::checkHead(w));
    ASSERT_EQ(problems.size(), 3) << problems.join(u'|').toStdString();
    EXPECT_TRUE(problems.at(0).startsWith(QStringLiteral("HEAD is "))) << problems.at(0).toStdString();
    EXPECT_TRUE(problems.at(0).endsWith(QStringLiteral(", not at the base ") + w.baseCommit.left(7)));
    EXPECT_EQ(problems.at(1), QStringLiteral("The worktree has a git repository inside it, at vendor/lib/.git"));
    EXPECT_TRUE(problems.at(2).startsWith(QStringLiteral("Changed since the base: f00.txt, ")));
    // Twelve new files with 2 left over means that ten names are written out.
    EXPECT_TRUE(problems.at(2).endsWith(QStringLiteral(" and 2 more"))) << problems.at(2).toStdString();
}

// A worktree's .git is a small file that points to its git folder. If it is changed, git would
// work with some other repository and its configuration, so each difference from what creation
// left is refused.
TEST_F(JobWorktreeMaking, OpeningRefusesAChangedGitLink)
{
    const QString repo = makeRepository();
    const auto made = make(repo, QStringLiteral("job/shop/open"));
    ASSERT_TRUE(made.value);
    const JobItemWorktree w = *made.value;
    const QString link = w.path + QStringLiteral("/.git");
    const QByteArray original = read(link);
    const QString changed =
        QStringLiteral("The worktree's .git file or git configuration changed, so Bramblet won't open it");
    // The three contents are the original with a second line, the original without the space after
    // the colon, and a well-formed link to the main repository. "gitdir: " is 8 characters long,
    // which is why mid(8) leaves just the path and the newline.
    for (const QByteArray &content : {original + "gitdir: /elsewhere\n", QByteArray("gitdir:") + original.mid(8),
                                      QByteArray("gitdir: ") + repo.toUtf8() + "/.git\n"}) {
        write(link, content);
        EXPECT_EQ(JobWorktree::openingProblem(w), changed) << content.toStdString();
    }
    // The link is put back first, so the refusal below can come from config.worktree alone.
    write(link, original);
    write(w.gitDirectory + QStringLiteral("/config.worktree"), "[core]\n");
    EXPECT_EQ(JobWorktree::openingProblem(w), changed);
    QFile::remove(w.gitDirectory + QStringLiteral("/config.worktree"));

    // Processes are counted per worktree. With 1 and 2 added and 1 removed, one is still running,
    // so opening stays blocked until 2 is removed as well.
    JobWorktree::addTestProcess(w.path, 1);
    JobWorktree::addTestProcess(w.path, 2);
    JobWorktree::removeTestProcess(w.path, 1);
    EXPECT_EQ(JobWorktree::openingProblem(w),
              QStringLiteral("The tests are running in the worktree. Review Changes waits until they end."));
    JobWorktree::removeTestProcess(w.path, 2);
    EXPECT_EQ(JobWorktree::openingProblem(w), std::nullopt);

    // The file has to go before a folder can take its name. A folder here would be a repository of
    // its own instead of a link.
    QFile::remove(link);
    QDir().mkpath(link);
    EXPECT_EQ(JobWorktree::openingProblem(w), changed);
}

// Removal deletes a folder and a branch, so it has to match the record exactly. A job/ name alone
// doesn't make a worktree a job's.
TEST_F(JobWorktreeMaking, RemovalLeavesOtherBranchesAndUnmarkedWorktreesAlone)
{
    const QString repo = makeRepository();
    // This worktree has a job/ branch but no marker, so the listing leaves it out.
    git(repo,
        {QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("-b"),
         QStringLiteral("job/mine/x"), at(QStringLiteral("mine"))});
    const auto listed = QCoro::waitFor(JobWorktree::jobWorktrees(repo));
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->isEmpty());

    const auto made = make(repo, QStringLiteral("job/shop/gone"));
    ASSERT_TRUE(made.value);
    // The folder is real but the record now names main. If the branch weren't compared with what
    // is checked out there, main could be deleted. This comes before the real removal, while the
    // folder still exists.
    JobItemWorktree onMain = *made.value;
    onMain.branch = QStringLiteral("main");
    EXPECT_EQ(QCoro::waitFor(jobFailureOf(JobWorktree::remove(onMain, true))),
              QStringLiteral("The worktree isn't where this item left it"));
    EXPECT_EQ(QCoro::waitFor(jobFailureOf(JobWorktree::remove(*made.value, true))), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(made.value->path));
    EXPECT_EQ(git(repo, {QStringLiteral("branch"), QStringLiteral("--list"), QStringLiteral("job/shop/*")}), QString());
    // Listing main makes sure that the removal took the job's branch and left the main one.
    EXPECT_FALSE(git(repo, {QStringLiteral("branch"), QStringLiteral("--list"), QStringLiteral("main")}).isEmpty());
}

// The registry is shared by the whole process, so the test clears it at the start and again at the
// end. Otherwise records from one test could change the answers in another.
TEST(JobWorktreeRegistry, LookupsFollowLoadingAndCanonicalPaths)
{
    JobWorktree::resetKnownWorktrees();
    TempDir dir;
    // Canonical paths are used from the start because the temporary folder may itself be reached
    // through a link.
    const QString base = QFileInfo(dir.path()).canonicalFilePath();
    QDir().mkpath(base + QStringLiteral("/repo-job/src"));
    // This name starts with the same letters as repo-job, so comparing paths as plain text would
    // wrongly place it inside that worktree.
    QDir().mkpath(base + QStringLiteral("/repo-job2"));
    QFile::link(base + QStringLiteral("/repo-job"), base + QStringLiteral("/via-link"));
    JobItemWorktree record;
    record.path = base + QStringLiteral("/repo-job");
    record.gitDirectory = QStringLiteral("/g");

    // Before anything is registered, opening a folder isn't blocked, while lookupKnown says
    // notLoaded, so a caller can tell "not known yet" from "not a worktree".
    EXPECT_EQ(JobWorktree::folderOpenProblem(base + QStringLiteral("/repo-job/src")), std::nullopt);
    EXPECT_EQ(JobWorktree::lookupKnown(base + QStringLiteral("/repo-job")).kind, JobWorktree::Known::Kind::notLoaded);
    JobWorktree::registerKnownWorktrees({record}, false);
    // A subfolder is refused and the message points to the item, because the worktree is meant to
    // be opened as a whole from there.
    EXPECT_EQ(
        JobWorktree::folderOpenProblem(base + QStringLiteral("/repo-job/src")),
        QStringLiteral("This folder is inside a job worktree. Open the worktree with Review Changes on its item."));
    EXPECT_EQ(JobWorktree::lookupKnown(base + QStringLiteral("/via-link")).kind, JobWorktree::Known::Kind::worktree);
    // After this call with true, a folder without a record answers none instead of notLoaded.
    JobWorktree::registerKnownWorktrees({}, true);
    EXPECT_EQ(JobWorktree::lookupKnown(base + QStringLiteral("/repo-job2")).kind, JobWorktree::Known::Kind::none);

    JobItemWorktree committed = record;
    committed.headCommit = QStringLiteral("abc");
    JobWorktree::registerKnownWorktrees({committed}, false);
    // The same worktree is registered again from a record without a commit. The known commit abc
    // has to survive, so an older copy can't undo a newer one.
    JobWorktree::registerKnownWorktrees({record}, false);
    EXPECT_EQ(JobWorktree::lookupKnown(record.path).record->headCommit, QStringLiteral("abc"));
    // This record has a path but no git folder, and nothing exists at that path, so opening it
    // reports the worktree as gone.
    JobItemWorktree planned = record;
    planned.path = base + QStringLiteral("/never-made");
    planned.gitDirectory.clear();
    JobWorktree::registerKnownWorktrees({planned}, false);
    EXPECT_EQ(JobWorktree::folderOpenProblem(planned.path), QStringLiteral("The worktree is gone"));
    JobWorktree::resetKnownWorktrees();
}

// A rename is written as one entry with the new path, followed by the old path as a field without
// a status. The parser has to take that field whole: treated as an entry, old.txt would lose its
// first three characters. The space in "b c" is kept, and xx is too short to hold a path, so it is
// dropped.
TEST(JobWorktreeRegistry, StatusPathsListBothSidesOfARename)
{
    const QString output = QStringLiteral(" M a.txt") + QChar(u'\0') + QStringLiteral("R  new.txt") + QChar(u'\0') +
        QStringLiteral("old.txt") + QChar(u'\0') + QStringLiteral("?? b c") + QChar(u'\0') + QStringLiteral("xx") +
        QChar(u'\0');
    EXPECT_EQ(JobWorktree::statusPaths(output),
              (QStringList{QStringLiteral("a.txt"), QStringLiteral("new.txt"), QStringLiteral("old.txt"),
                           QStringLiteral("b c")}));
}

} // namespace
