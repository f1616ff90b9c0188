// Copying ignored paths into a job worktree with real git: the path rules, the code-file patterns,
// and copies that are refused or cleaned (tracked paths, links out, nested repositories,
// environment files, paths already there).

#include "job_runner/JobWorktreeIgnored.h"
#include "job_runner/JobWorktreeCreation.h"

#include "JobGitFixture.h"

#include <QDir>

#include <qcoro/qcorotask.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Tests two layers of copying ignored paths into a worktree. The table and the name tests call the
// rules directly with strings, so they need no repository. The last test builds a checkout with
// one path for each outcome, creates a worktree from it and passes all the paths to
// copyIgnoredPaths in one call. It then compares the two lists in the result with what is really
// on disk, because a refused path must be reported and also leave nothing behind.
struct IgnoredPathCase {
    const char *name;
    const char *path;
    const char *problem; // nullptr: may be copied
};

class JobWorktreeIgnoredPaths : public ::testing::TestWithParam<IgnoredPathCase> {};

TEST_P(JobWorktreeIgnoredPaths, Rule)
{
    // The patterns differ in reach: "scripts/" matches a folder at any depth, while the two with a
    // leading slash match only from the top of the repository. The text is decoded as UTF-8
    // because some paths hold invisible characters.
    const auto problem = JobWorktree::copyableIgnoredPathProblem(
        QString::fromUtf8(GetParam().path),
        {QStringLiteral("scripts/"), QStringLiteral("/Makefile"), QStringLiteral("/tools/gen.sh")});
    if (GetParam().problem)
        EXPECT_EQ(problem, QString::fromUtf8(GetParam().problem));
    else
        EXPECT_EQ(problem, std::nullopt);
}

// Several rows break two rules at once to fix which message wins. "a/../../b\n" leaves the
// repository and has a line feed, and the control character is reported; "a/.git/.env" is reported
// as a git folder, not as a file with keys. Reordering the checks would fail these rows. A folder
// around a listed file may be copied, so "tools" passes although "tools/gen.sh" is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, JobWorktreeIgnoredPaths,
    ::testing::Values(
        IgnoredPathCase{"plain", "node_modules", nullptr}, IgnoredPathCase{"template", ".env.example", nullptr},
        IgnoredPathCase{"empty", "", "the path is empty"},
        IgnoredPathCase{"control", "a\tb", "the path has a control or text-direction character"},
        IgnoredPathCase{"absolute", "/tmp/x", "the path must be relative to the top of the repository"},
        IgnoredPathCase{"home", "~/x", "the path must be relative to the top of the repository"},
        IgnoredPathCase{"colon", ":x", "the path must be relative to the top of the repository"},
        IgnoredPathCase{"emptyPart", "a//b",
                        "the path must stay inside the repository, with no . or .. and no empty part"},
        IgnoredPathCase{"dot", "./a", "the path must stay inside the repository, with no . or .. and no empty part"},
        IgnoredPathCase{"dotDot", "a/../b",
                        "the path must stay inside the repository, with no . or .. and no empty part"},
        IgnoredPathCase{"gitFolder", "node_modules/.Git", "the path is inside a git folder"},
        IgnoredPathCase{"gitBeforeKeys", "a/.git/.env", "the path is inside a git folder"},
        IgnoredPathCase{"zeroWidthGit", "a/.g\u200Bit", "the path is inside a git folder"},
        IgnoredPathCase{"envLocal", ".env.local", "the path looks like a file with keys or passwords"},
        IgnoredPathCase{"credentials", "config/Credentials.JSON", "the path looks like a file with keys or passwords"},
        IgnoredPathCase{"pem", "keys/server.PEM", "the path looks like a file with keys or passwords"},
        IgnoredPathCase{"ssh", ".ssh", "the path looks like a file with keys or passwords"},
        IgnoredPathCase{"codeFolder", "scripts", "the path is on the list of files that run code"},
        IgnoredPathCase{"codeFolderDeep", "tools/scripts", "the path is on the list of files that run code"},
        IgnoredPathCase{"topFile", "Makefile", "the path is on the list of files that run code"},
        IgnoredPathCase{"deepMakefile", "sub/Makefile", nullptr},
        IgnoredPathCase{"escapeWithLineFeed", "a/../../b\n", "the path has a control or text-direction character"},
        IgnoredPathCase{"absoluteWithTab", "/tmp/\tx", "the path has a control or text-direction character"},
        IgnoredPathCase{"textDirectionBeforeDots", "\u202E../x", "the path has a control or text-direction character"},
        IgnoredPathCase{"lineFeed", "a/b\n", "the path has a control or text-direction character"},
        IgnoredPathCase{"npmrc", "web/.npmrc", "the path looks like a file with keys or passwords"},
        IgnoredPathCase{"keystore", "android/release.Keystore", "the path looks like a file with keys or passwords"},
        IgnoredPathCase{"secretsFile", "config/secrets.yml", "the path looks like a file with keys or passwords"},
        IgnoredPathCase{"folderAroundTopCodeFile", "tools", nullptr},
        IgnoredPathCase{"topCodeFileItself", "tools/gen.sh", "the path is on the list of files that run code"},
        IgnoredPathCase{"folderBesideTopCodeFile", "toolsets", nullptr}),
    caseName);

TEST(JobWorktreeIgnoredNames, ComparisonFormAndEnvironmentFiles)
{
    // The comparison form lowers the case and drops the zero-width space, so a name that only
    // looks different from .git is still recognised.
    EXPECT_EQ(JobWorktree::comparisonForm(QStringLiteral(".G\u200Bit")), QStringLiteral(".git"));
    EXPECT_TRUE(JobWorktree::isEnvironmentFileName(QStringLiteral(".Env")));
    EXPECT_TRUE(JobWorktree::isEnvironmentFileName(QStringLiteral(".env.local")));
    // Templates such as .env.sample aren't environment files. Nor is .envrc: after ".env" the name
    // must end or go on with a dot.
    EXPECT_FALSE(JobWorktree::isEnvironmentFileName(QStringLiteral(".env.sample")));
    EXPECT_FALSE(JobWorktree::isEnvironmentFileName(QStringLiteral(".envrc")));
    // The spaces around the pattern are ignored, and a folder pattern also covers what lies inside
    // the folder.
    EXPECT_TRUE(JobWorktree::matchesCodeFilePatterns(QStringLiteral("a/.claude/x"), {QStringLiteral(" .claude/ ")}));
    EXPECT_FALSE(JobWorktree::matchesCodeFilePatterns(QStringLiteral("a/Makefile"), {QStringLiteral("/Makefile")}));
    // Outer spaces are trimmed first and trailing slashes removed after that, with no second trim:
    // "a /" becomes "a " and keeps its space. A lone "/" stays as it is, and a blank entry is
    // dropped.
    EXPECT_EQ(JobAction::normalizedIgnoredPaths({QStringLiteral(" node_modules/ "), QStringLiteral("build//"),
                                                 QStringLiteral("/"), QStringLiteral("   "), QStringLiteral("a /")}),
              (QStringList{QStringLiteral("node_modules"), QStringLiteral("build"), QStringLiteral("/"),
                           QStringLiteral("a ")}));
}

class JobWorktreeIgnoredCopies : public JobGitFixture {};

TEST_F(JobWorktreeIgnoredCopies, CopiesWhatGitIgnoresAndRefusesTheRest)
{
    const QString repo = makeRepository();
    // "linked" has no trailing slash on purpose: git matches a pattern with one against folders
    // only, and a symbolic link isn't a folder. With the slash, the path would be refused as not
    // ignored and the link rule would go untested.
    write(repo + QStringLiteral("/.gitignore"), "deps/\nlinked\nescape/\nnested/\ncache/\ndangling/\n");
    write(repo + QStringLiteral("/tracked/file"), "t\n");
    commitAll(repo, QStringLiteral("ignores"));
    write(repo + QStringLiteral("/deps/lib/index.js"), "x\n");
    write(repo + QStringLiteral("/deps/.env"), "SECRET=1\n");
    write(repo + QStringLiteral("/deps/.env.sample"), "SECRET=\n");
    // A relative link whose target stays within deps, so it may be copied with the folder.
    QFile::link(QStringLiteral("lib/index.js"), repo + QStringLiteral("/deps/inside-link"));
    QFile::link(repo + QStringLiteral("/README"), repo + QStringLiteral("/linked"));
    write(repo + QStringLiteral("/escape/a"), "a\n");
    QFile::link(QStringLiteral("/etc/passwd"), repo + QStringLiteral("/escape/out"));
    write(repo + QStringLiteral("/dangling/a"), "a\n");
    // The first ".." reaches the top of the checkout and the others climb out of it. The target
    // doesn't exist, so the refusal has to come from the path itself and not from resolving a real
    // file.
    QFile::link(QStringLiteral("../../../../nowhere"), repo + QStringLiteral("/dangling/out"));
    // An empty .git folder is enough to count as a nested repository.
    QDir().mkpath(repo + QStringLiteral("/nested/.git"));
    write(repo + QStringLiteral("/untracked"), "u\n");

    QDir().mkpath(at(QStringLiteral("run")));
    const auto made = QCoro::waitFor(jobCatching(
        JobWorktree::create(plan(repo, QStringLiteral("job/i/x"), at(QStringLiteral("wt")), at(QStringLiteral("run"))),
                            JobWorktreeBase::defaultBranch())));
    ASSERT_TRUE(made.value) << made.failure.value_or(QString()).toStdString();
    const QString wt = made.value->path;
    // Both sides get this file, with different text. The checkout's copy makes the path a real
    // candidate, so the refusal comes from the worktree already having it.
    write(wt + QStringLiteral("/cache/keep"), "mine\n");
    write(repo + QStringLiteral("/cache/keep"), "theirs\n");

    // "missing" is neither on disk nor in .gitignore, and the message expected for it shows that
    // existence is looked at before git's ignore rules.
    const QStringList paths{QStringLiteral("deps"),   QStringLiteral("tracked"), QStringLiteral("untracked"),
                            QStringLiteral("linked"), QStringLiteral("escape"),  QStringLiteral("dangling"),
                            QStringLiteral("nested"), QStringLiteral("cache"),   QStringLiteral("missing")};
    // Refused paths don't fail the call; they come back as entries in the result beside what was
    // copied.
    const auto copied = QCoro::waitFor(jobCatching(JobWorktree::copyIgnoredPaths(paths, *made.value, {})));
    ASSERT_TRUE(copied.value) << copied.failure.value_or(QString()).toStdString();
    EXPECT_EQ(copied.value->copiedIgnoredPaths, QStringList{QStringLiteral("deps")});
    // The entries follow the order of the requested paths. deps is in both lists, because leaving
    // out its .env doesn't stop the rest of the folder.
    EXPECT_EQ(copied.value->skippedIgnoredPaths,
              (QStringList{QStringLiteral("deps/.env: Bramblet left this environment file out of the copy"),
                           QStringLiteral("tracked: git doesn't ignore this path"),
                           QStringLiteral("untracked: git doesn't ignore this path"),
                           QStringLiteral("linked: the path is a symbolic link"),
                           QStringLiteral("escape: the symbolic link out leads outside the worktree"),
                           QStringLiteral("dangling: the symbolic link out leads outside the worktree"),
                           QStringLiteral("nested: the path has a git repository inside it, at .git"),
                           QStringLiteral("cache: the worktree already has this path"),
                           QStringLiteral("missing: the path isn't in the checkout")}));
    EXPECT_EQ(read(wt + QStringLiteral("/deps/lib/index.js")), "x\n");
    EXPECT_EQ(read(wt + QStringLiteral("/deps/.env.sample")), "SECRET=\n");
    EXPECT_FALSE(QFileInfo::exists(wt + QStringLiteral("/deps/.env")));
    // The link is copied as a link, not replaced by the file it points to.
    EXPECT_TRUE(QFileInfo(wt + QStringLiteral("/deps/inside-link")).isSymLink());
    // exists() follows links and is false for a broken one, so isSymLink() is needed to catch a
    // leftover link. For escape and dangling this also shows that their ordinary file "a" didn't
    // stay behind.
    for (const char *gone : {"/escape", "/dangling", "/nested", "/linked", "/untracked"})
        EXPECT_FALSE(QFileInfo(wt + QLatin1String(gone)).exists() || QFileInfo(wt + QLatin1String(gone)).isSymLink())
            << gone;
    EXPECT_EQ(read(wt + QStringLiteral("/cache/keep")), "mine\n");
}

} // namespace
