// Committing an agent's changes with real git: no changes, binary files, links, nested
// repositories that are never committed, the diff cap, a worktree with its own configuration, and
// the staged-changes check whose failure is a problem rather than a silent skip.

#include "job_runner/JobWorktreeCommit.h"
#include "job_runner/JobWorktreeCreation.h"

#include "JobGitFixture.h"

#include <QDir>

#include <qcoro/qcorotask.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Both helpers wait for the coroutine to end, so a test reads as plain steps: make a worktree,
// edit files under its path, commit, then look at the returned record. The record passed in stays
// as it was. What the commit found is in the record that comes back.
class JobWorktreeCommitting : public JobGitFixture {
protected:
    // The folder is named after the last part of the branch, so job/c/none becomes wt-none. Two
    // worktrees in one test therefore need branches with different last parts. If creation fails,
    // the expectation reports it and an empty record comes back, so the test body still runs on.
    JobItemWorktree madeWorktree(const QString &repo, const QString &branch)
    {
        // The run folder is made first because the tests expect the saved diff in it, as
        // run/changes.diff.
        QDir().mkpath(at(QStringLiteral("run")));
        const auto made = QCoro::waitFor(jobCatching(JobWorktree::create(
            plan(repo, branch, at(QStringLiteral("wt-")) + branch.section(u'/', -1), at(QStringLiteral("run"))),
            JobWorktreeBase::defaultBranch())));
        EXPECT_TRUE(made.value) << made.failure.value_or(QString()).toStdString();
        return made.value.value_or(JobItemWorktree());
    }

    // An empty optional from commitChanges fails the test here. A refusal is different: it still
    // returns a record, with its reason in problem. The patterns name files to be flagged as
    // running code.
    JobItemWorktree committed(const JobItemWorktree &worktree, const QStringList &patterns = {})
    {
        const auto inspection =
            QCoro::waitFor(JobWorktree::commitChanges(worktree, QStringLiteral("Job change"), patterns));
        EXPECT_TRUE(inspection);
        return inspection ? inspection->worktree : JobItemWorktree();
    }

    QString headOf(const QString &folder) { return git(folder, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}); }
};

// A commit with nothing to do still succeeds. It leaves the commit, the diff path and the problem
// unset rather than giving empty strings.
TEST_F(JobWorktreeCommitting, NoChangesCommitNothing)
{
    const QString repo = makeRepository();
    const JobItemWorktree w = madeWorktree(repo, QStringLiteral("job/c/none"));
    const JobItemWorktree after = committed(w);
    EXPECT_TRUE(after.files.isEmpty());
    EXPECT_EQ(after.addedLines, 0);
    EXPECT_FALSE(after.headCommit);
    EXPECT_FALSE(after.diffPath);
    EXPECT_FALSE(after.problem);
    // The disk is checked as well as the record, since a stray empty diff file wouldn't show in
    // diffPath.
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("run/changes.diff"))));
}

// One commit covers five changes: an edited README, a new binary, a new package.json, a file
// turned into a link, and a new link.
TEST_F(JobWorktreeCommitting, FilesCountsLinksAndCodeFiles)
{
    const QString repo = makeRepository();
    // old.txt has to be in the base commit before the worktree is made. Otherwise git would report
    // the link put in its place as an added path (A), not a changed type (T).
    write(repo + QStringLiteral("/old.txt"), "a\nb\n");
    commitAll(repo, QStringLiteral("old"));
    const JobItemWorktree w = madeWorktree(repo, QStringLiteral("job/c/files"));
    write(w.path + QStringLiteral("/README"), "hello\nmore\n");
    // The length is given because the data starts with a zero byte and would otherwise be read as
    // an empty string. That zero byte also makes git treat the file as binary, so it has no line
    // counts.
    write(w.path + QStringLiteral("/image.bin"), QByteArray("\x00\x01\x02", 3));
    write(w.path + QStringLiteral("/package.json"), "{}\n");
    // QFile::link doesn't replace an existing file, so the old one has to go first.
    QFile::remove(w.path + QStringLiteral("/old.txt"));
    QFile::link(QStringLiteral("/etc/passwd"), w.path + QStringLiteral("/old.txt"));
    QFile::link(QStringLiteral("README"), w.path + QStringLiteral("/new-link"));
    const JobItemWorktree after = committed(w, {QStringLiteral("package.json")});
    EXPECT_FALSE(after.problem) << after.problem.value_or(QString()).toStdString();
    ASSERT_TRUE(after.headCommit);
    EXPECT_EQ(*after.headCommit, headOf(w.path));
    EXPECT_EQ(after.diffPath, at(QStringLiteral("run/changes.diff")));
    // The diff holds the repository's content, so neither the group nor other users may read it.
    EXPECT_EQ(QFile::permissions(*after.diffPath) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    // Looking files up by path keeps the checks below independent of the order in which they are
    // listed.
    QHash<QString, JobWorktreeFile> byPath;
    for (const JobWorktreeFile &file : after.files)
        byPath.insert(file.path, file);
    ASSERT_EQ(byPath.size(), 5);
    // The numbers are lines added and removed. The flags after them are isNewSymlink and runsCode.
    EXPECT_EQ(byPath.value(QStringLiteral("README")),
              (JobWorktreeFile{QStringLiteral("README"), QStringLiteral("M"), 1, 0, false, false}));
    EXPECT_EQ(byPath.value(QStringLiteral("image.bin")).addedLines, std::nullopt);
    EXPECT_TRUE(byPath.value(QStringLiteral("package.json")).runsCode);
    EXPECT_EQ(byPath.value(QStringLiteral("old.txt")).status, QStringLiteral("T"));
    EXPECT_TRUE(byPath.value(QStringLiteral("old.txt")).isNewSymlink);
    // The one pattern passed in was package.json, so the flag on old.txt doesn't come from the
    // caller's patterns.
    EXPECT_TRUE(byPath.value(QStringLiteral("old.txt")).runsCode);
    EXPECT_TRUE(byPath.value(QStringLiteral("new-link")).isNewSymlink);
    // The binary has no count and adds zero. README and package.json give one line each, and the
    // links add theirs because git stores a link's target as its content.
    qint64 added = 0;
    for (const JobWorktreeFile &file : after.files)
        added += file.addedLines.value_or(0);
    EXPECT_EQ(after.addedLines, added);
    EXPECT_GE(after.addedLines, 3);
    EXPECT_TRUE(after.needsAttention());
}

// One nested repository holds back the whole commit, including the ordinary README edit beside it.
// The files are still listed, so the user can see what was found.
TEST_F(JobWorktreeCommitting, ANestedRepositoryIsNeverCommitted)
{
    const QString repo = makeRepository();
    const JobItemWorktree w = madeWorktree(repo, QStringLiteral("job/c/nested"));
    const QString nested = w.path + QStringLiteral("/vendor/lib");
    QDir().mkpath(nested);
    git(nested, {QStringLiteral("init"), QStringLiteral("-q")});
    write(nested + QStringLiteral("/x.c"), "int x;\n");
    write(w.path + QStringLiteral("/README"), "changed\n");
    // HEAD is read before the attempt, so the test can show that it didn't move.
    const QString before = headOf(w.path);
    const JobItemWorktree after = committed(w);
    EXPECT_EQ(after.problem,
              QStringLiteral("The worktree has a git repository inside it, at vendor/lib. Bramblet didn't commit the "
                             "changes, because git would record it as a link to another repository and runs that "
                             "repository's own configuration when it reads it."));
    EXPECT_EQ(headOf(w.path), before);
    EXPECT_FALSE(after.headCommit);
    bool listed = false;
    for (const JobWorktreeFile &file : after.files)
        if (file.path == QStringLiteral("vendor/lib")) {
            listed = true;
            EXPECT_EQ(file.status, QStringLiteral("A"));
            // No patterns were passed in this test, so a nested repository gets the flag by
            // itself.
            EXPECT_TRUE(file.runsCode);
        }
    EXPECT_TRUE(listed);
    // The index is back at HEAD: nothing stays staged.
    EXPECT_EQ(git(w.path, {QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--name-only")}),
              QString());
}

// Git can read settings from config.worktree in the worktree's git folder, and settings can start
// programs. The check therefore has to come before git runs there. The README edit would be listed
// if git had run, which is why the empty file list matters.
TEST_F(JobWorktreeCommitting, AWorktreeWithItsOwnConfigurationIsNotTouched)
{
    const QString repo = makeRepository();
    const JobItemWorktree w = madeWorktree(repo, QStringLiteral("job/c/config"));
    write(w.gitDirectory + QStringLiteral("/config.worktree"), "[core]\n");
    write(w.path + QStringLiteral("/README"), "changed\n");
    const JobItemWorktree after = committed(w);
    EXPECT_EQ(after.problem,
              QStringLiteral("The worktree has its own git configuration, so Bramblet didn't run git in it"));
    EXPECT_TRUE(after.files.isEmpty());
    // An empty record gives no result at all, unlike the refusal above, which gives a record with
    // a problem.
    EXPECT_EQ(QCoro::waitFor(JobWorktree::commitChanges(JobItemWorktree{}, QString(), {})), std::nullopt);
}

TEST_F(JobWorktreeCommitting, TheSavedDiffIsCutAtTwoMegabytes)
{
    const QString repo = makeRepository();
    const JobItemWorktree w = madeWorktree(repo, QStringLiteral("job/c/big"));
    // 3 * 1024 * 1024 / 64 is 49152, so this writes 64 lines of 49152 letters plus a newline,
    // 3145792 bytes in all. The diff is then well over the cap.
    write(w.path + QStringLiteral("/big.txt"),
          QByteArray(3 * 1024 * 1024 / 64, 'x').repeated(1).append('\n').repeated(64));
    const JobItemWorktree after = committed(w);
    ASSERT_TRUE(after.diffPath);
    const QByteArray saved = read(*after.diffPath);
    const QByteArray note = "\n[Bramblet cut the diff at 2 MB. Review Changes shows all of it.]\n";
    // The note comes on top of the cap: the cut keeps exactly maxDiffBytes of the diff and then
    // adds the note.
    EXPECT_EQ(saved.size(), JobWorktree::maxDiffBytes + note.size());
    EXPECT_TRUE(saved.endsWith(note));
    // The limit is inclusive, so a diff of exactly maxDiffBytes comes back unchanged and without
    // the note.
    const QByteArray exact(JobWorktree::maxDiffBytes, 'y');
    EXPECT_EQ(JobWorktree::cappedDiff(exact), exact);
}

// A failed check must not pass for "nothing staged", or changes would be skipped without a word.
// Git exits with 128 on a fatal error, and that counts as unknown, as does -1.
TEST(JobWorktreeStagedCheck, OnlyZeroAndOneAreAnswers)
{
    const auto check = [](int status, bool timedOut) {
        DeviceCommand::Result result;
        result.status = status;
        result.timedOut = timedOut;
        return JobWorktree::stagedCheckOf(result);
    };
    EXPECT_EQ(check(0, false), JobWorktree::StagedCheck::nothingStaged);
    EXPECT_EQ(check(1, false), JobWorktree::StagedCheck::changesStaged);
    EXPECT_EQ(check(128, false), JobWorktree::StagedCheck::unknown);
    EXPECT_EQ(check(-1, false), JobWorktree::StagedCheck::unknown);
    // A timeout outweighs the status, even one that would otherwise be an answer.
    EXPECT_EQ(check(1, true), JobWorktree::StagedCheck::unknown);
}

TEST(JobWorktreeParsing, RawAndNumstatListings)
{
    const QChar nul(u'\0');
    // Each entry is a description, a zero character, then the path and another zero character. The
    // last entry has only one mode in its description, so it is dropped together with its path,
    // short.
    const QString raw = QStringLiteral(":100644 100644 aaa bbb M") + nul + QStringLiteral("a\tb.txt") + nul +
        QStringLiteral(":000000 160000 000 ccc A") + nul + QStringLiteral("sub") + nul + QStringLiteral(":100644") +
        nul + QStringLiteral("short") + nul;
    // The path starts after the second tab, and later tabs belong to it, so the first entry is 3
    // added, 1 removed, path a, tab, b.txt. A dash means there is no count. The entry 5, tab, 5
    // has no path and is dropped.
    const QString numstat =
        QStringLiteral("3\t1\ta\tb.txt") + nul + QStringLiteral("-\t-\tsub") + nul + QStringLiteral("5\t5") + nul;
    const QList<JobWorktreeFile> files = JobWorktree::parseChangedFiles(raw, numstat, {QStringLiteral("sub")});
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files.at(0), (JobWorktreeFile{QStringLiteral("a\tb.txt"), QStringLiteral("M"), 3, 1, false, false}));
    EXPECT_EQ(files.at(1),
              (JobWorktreeFile{QStringLiteral("sub"), QStringLiteral("A"), std::nullopt, std::nullopt, false, true}));
    // Mode 160000 is how git marks a link to another repository. Both the raw listing and the tree
    // listing are searched for it, each with its own layout.
    EXPECT_EQ(JobWorktree::gitlinkPaths(raw), QStringList{QStringLiteral("sub")});
    EXPECT_EQ(JobWorktree::gitlinkPathsInTree(QStringLiteral("160000 commit abc\tvendor/x") + nul +
                                              QStringLiteral("100644 blob def\tREADME") + nul),
              QStringList{QStringLiteral("vendor/x")});
}

} // namespace
