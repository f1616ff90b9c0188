// Safe git on job worktrees: the environment and options, the filter drivers found in the
// configuration and in attributes files, failure wording, and a hostile repository whose own
// filters, hooks, file-system monitor, external diff and text conversion (and a global driver that
// an agent-written .gitattributes names) would each leave a marker file: none ever appears while a
// worktree is made, committed, checked and removed.

#include "job_runner/JobWorktreeGit.h"
#include "job_runner/JobWorktreeChecks.h"
#include "job_runner/JobWorktreeCommit.h"
#include "job_runner/JobWorktreeCreation.h"

#include "JobGitFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <qcoro/qcorotask.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Checks the JobWorktree git helpers first on plain values, then on real folders and repositories.
// The option tests feed fixed text and maps to the functions that build git's arguments and
// environment and compare the exact results. The folder test lays out a worktrees directory by
// hand, without running git. The last test takes one worktree through create, commitChanges,
// checkHead, commitLinkProblem and remove, each step using the record returned by an earlier one.
// Its programs all write into one marker folder, which is read once after the removal, so a single
// check covers the whole sequence.
TEST(JobWorktreeGitOptions, DriversComeFromRepositoryScopesOnce)
{
    // Each line is a scope, a tab and a configuration key. Only the local and worktree lines with
    // a driver name count: crypt, sys and the command line are dropped by scope, "filter..clean"
    // has an empty name, and the line without a tab can't be split.
    const QString listing = QStringLiteral("local\tfilter.lfs.clean\n"
                                           "global\tfilter.crypt.smudge\n"
                                           "system\tfilter.sys.clean\n"
                                           "local\tfilter.a.b.clean\n"
                                           "worktree\tfilter.a.b.smudge\n"
                                           "command\tfilter.x\n"
                                           "local\tfilter..clean\n"
                                           "no tab here\n"
                                           "local\tfilter.lfs.required\n");
    // The order is that of first appearance, and lfs is listed once although two local keys name
    // it. The name runs from the first dot to the last, so filter.a.b.clean gives "a.b", not "a".
    EXPECT_EQ(JobWorktree::filterDriverNames(listing), (QStringList{QStringLiteral("lfs"), QStringLiteral("a.b")}));
    // One driver becomes four -c pairs. Emptying the three commands isn't enough on its own,
    // because git fails when a required filter isn't applied, so required is turned off as well.
    EXPECT_EQ(
        JobWorktree::filterOverrideArguments({QStringLiteral("lfs")}),
        (QStringList{QStringLiteral("-c"), QStringLiteral("filter.lfs.clean="), QStringLiteral("-c"),
                     QStringLiteral("filter.lfs.smudge="), QStringLiteral("-c"), QStringLiteral("filter.lfs.process="),
                     QStringLiteral("-c"), QStringLiteral("filter.lfs.required=false")}));
}

TEST(JobWorktreeGitOptions, SafeOptionsAndEnvironment)
{
    // Without an attribute source the list ends at --no-pager. The exact count makes an added or
    // dropped option fail here, so a change to the list has to be made in both places.
    const QStringList options = JobWorktree::safeGitOptions(std::nullopt);
    EXPECT_EQ(options.size(), 17);
    EXPECT_EQ(options.first(), QStringLiteral("-c"));
    // Git looks for hooks as files inside this path, and /dev/null isn't a folder, so it finds
    // none.
    EXPECT_EQ(options.at(1), QStringLiteral("core.hooksPath=/dev/null"));
    EXPECT_EQ(options.last(), QStringLiteral("--no-pager"));
    // With a source given, git reads attributes from that tree rather than from the files in the
    // worktree, and the option goes after all the others.
    EXPECT_EQ(JobWorktree::safeGitOptions(QStringLiteral("abc")).last(), QStringLiteral("--attr-source=abc"));

    // The four inherited entries cover four outcomes: an empty LANG gets a default, GIT_DIR is
    // replaced by the folder passed in, GIT_CONFIG_GLOBAL is dropped, and USER passes through.
    const auto environment = JobWorktree::gitEnvironment(QStringLiteral("/g"), QStringLiteral("/w"),
                                                         {{QStringLiteral("LANG"), QString()},
                                                          {QStringLiteral("GIT_DIR"), QStringLiteral("/elsewhere")},
                                                          {QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("/x")},
                                                          {QStringLiteral("USER"), QStringLiteral("ann")}});
    // The full key list is compared so that an inherited variable slipping through would fail the
    // test. HOME and PATH are present although the input has neither.
    EXPECT_EQ(
        environment.keys(),
        (QStringList{QStringLiteral("GIT_DIR"), QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("GIT_PAGER"),
                     QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("GIT_WORK_TREE"), QStringLiteral("HOME"),
                     QStringLiteral("LANG"), QStringLiteral("PATH"), QStringLiteral("USER")}));
    EXPECT_EQ(environment.value(QStringLiteral("GIT_DIR")), QStringLiteral("/g"));
    EXPECT_EQ(environment.value(QStringLiteral("LANG")), QStringLiteral("en_US.UTF-8"));
    EXPECT_EQ(environment.value(QStringLiteral("USER")), QStringLiteral("ann"));
    // Only major and minor are kept, so 2.39.5 gives (2, 39). Text with another first word gives
    // no version rather than a guess.
    EXPECT_EQ(JobWorktree::parseGitVersion(QStringLiteral("git version 2.39.5\n")), std::pair(2, 39));
    EXPECT_EQ(JobWorktree::parseGitVersion(QStringLiteral("hub version 2.39")), std::nullopt);
}

TEST(JobWorktreeGitOptions, FailureMessageKeepsTheLastThreeLines)
{
    DeviceCommand::Result result;
    result.status = 128;
    // Five lines have text and one is blank. The blank one isn't counted, so the last three are
    // three, four and five, joined with spaces.
    result.error = QStringLiteral("one\ntwo\n\nthree\nfour\nfive\n");
    EXPECT_EQ(JobWorktree::gitFailureMessage(result, QStringLiteral("Git failed")),
              QStringLiteral("Git failed: three four five"));
    // With no error text and only white space as output, the message is the bare prefix, without a
    // colon left hanging.
    result.error.clear();
    result.output = "  \n";
    EXPECT_EQ(JobWorktree::gitFailureMessage(result, QStringLiteral("Git failed")), QStringLiteral("Git failed"));
    // A timeout replaces the detail: "printed" is there to be quoted but stays out of the message.
    result.output = "printed";
    result.timedOut = true;
    EXPECT_EQ(JobWorktree::gitFailureMessage(result, QStringLiteral("Git failed")),
              QStringLiteral("Git failed (timed out)"));
}

// A worktree's git folder is the entry of <common>/worktrees whose gitdir file names the worktree's
// ".git", both sides compared with links resolved.
TEST(JobWorktreeGitFolder, FoundThroughItsGitdirFile)
{
    const TempDir dir;
    const QString common = dir.filePath(QStringLiteral("repo/.git"));
    const QString worktree = QFileInfo(dir.filePath(QStringLiteral("wt"))).absoluteFilePath();
    // The folder has to exist before its canonical path is asked for, since Qt returns an empty
    // string for a missing path. No .git file is ever put in it, so a match rests on the path
    // alone.
    QDir().mkpath(worktree);
    QFile::link(worktree, dir.filePath(QStringLiteral("alias")));
    const QString realWorktree = QFileInfo(worktree).canonicalFilePath();
    EXPECT_EQ(JobWorktree::findWorktreeGitDirectory(worktree, common), std::nullopt) << "no worktrees folder";

    // Writes one entry's gitdir file and returns the entry's resolved path for use as the expected
    // result. The write comes first because the path resolves only once the folder exists.
    const auto entry = [&](const QString &name, const QByteArray &gitdir) {
        dir.write(QStringLiteral("repo/.git/worktrees/") + name + QStringLiteral("/gitdir"), gitdir);
        return QFileInfo(common + QStringLiteral("/worktrees/") + name).canonicalFilePath();
    };
    // The letters at the front of the entry names fix the listing order, which the first-match
    // check below relies on.
    entry(QStringLiteral("a-other"), dir.filePath(QStringLiteral("elsewhere/.git")).toUtf8() + "\n");
    // The right folder but the wrong file name: comparing only the beginning of the path would
    // accept ".gitfile" as ".git".
    entry(QStringLiteral("b-notgit"), (worktree + QStringLiteral("/.gitfile")).toUtf8() + "\n");
    EXPECT_EQ(JobWorktree::findWorktreeGitDirectory(worktree, common), std::nullopt)
        << "a gitdir that names another file than .git";
    // This gitdir reaches the worktree through the alias link and ends in a line feed. The next
    // entry uses the real path without one. Both name the same worktree, so c-link wins only by
    // coming first.
    const QString viaLink = entry(QStringLiteral("c-link"), dir.filePath(QStringLiteral("alias/.git")).toUtf8() + "\n");
    entry(QStringLiteral("d-plain"), (realWorktree + QStringLiteral("/.git")).toUtf8());
    EXPECT_EQ(JobWorktree::findWorktreeGitDirectory(worktree, common), viaLink) << "the first match in listing order";
    // Here the link is on the other side: the worktree itself is given by its alias and still
    // finds the same entry.
    EXPECT_EQ(JobWorktree::findWorktreeGitDirectory(dir.filePath(QStringLiteral("alias")), common), viaLink);
    EXPECT_EQ(JobWorktree::findWorktreeGitDirectory(dir.filePath(QStringLiteral("elsewhere-not")), common),
              std::nullopt);
}

// Gives the test a marker folder and puts the test home's .gitconfig back afterwards, because the
// test overwrites that file outside its own repository.
class JobWorktreeHostileRepository : public JobGitFixture {
protected:
    void SetUp() override
    {
        markers = at(QStringLiteral("markers"));
        QDir().mkpath(markers);
        m_globalConfig = testHome() + QStringLiteral("/.gitconfig");
        // Whether the file existed is kept apart from its bytes, so that TearDown can remove a
        // file that wasn't there instead of leaving an empty one.
        m_hadGlobal = QFile::exists(m_globalConfig);
        if (m_hadGlobal)
            m_savedGlobal = read(m_globalConfig);
    }
    void TearDown() override
    {
        if (m_hadGlobal)
            write(m_globalConfig, m_savedGlobal);
        else
            QFile::remove(m_globalConfig);
    }

    // A program that leaves a marker and passes its input through.
    QString markerProgram(const QString &name)
    {
        const QString path = at(QStringLiteral("bin/") + name);
        // The cat at the end keeps the content intact, so a filter that did run would change no
        // file and show up only by its marker.
        write(path, "#!/bin/sh\ntouch '" + markers.toUtf8() + "/" + name.toUtf8() + "'\ncat\n");
        // Without the execute permission the program couldn't start, and a missing marker would
        // prove nothing.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // Hidden files are listed too, so a marker whose name starts with a dot would still count.
    QStringList markersLeft() const { return QDir(markers).entryList(QDir::Files | QDir::Hidden); }

    QString markers;

private:
    QString m_globalConfig;
    bool m_hadGlobal = false;
    QByteArray m_savedGlobal;
};

TEST_F(JobWorktreeHostileRepository, NoFilterHookMonitorOrDiffProgramEverRuns)
{
    const QString repo = makeRepository();
    // At this point no driver named evil is configured, so git ignores the attribute and the
    // commit stores the files unchanged.
    write(repo + QStringLiteral("/.gitattributes"), "*.txt filter=evil diff=evil\n");
    write(repo + QStringLiteral("/a.txt"), "base\n");
    commitAll(repo, QStringLiteral("attributes"));

    // Only now the repository turns hostile, so the fixture's own commits run nothing.
    const auto config = [&](const QString &key, const QString &value) {
        git(repo, {QStringLiteral("config"), key, value});
    };
    config(QStringLiteral("filter.evil.clean"), markerProgram(QStringLiteral("clean")));
    config(QStringLiteral("filter.evil.smudge"), markerProgram(QStringLiteral("smudge")));
    config(QStringLiteral("filter.evil.process"), markerProgram(QStringLiteral("process")));
    // With this set, git stops with an error if the filter isn't applied, so creating the worktree
    // also depends on the required=false override.
    config(QStringLiteral("filter.evil.required"), QStringLiteral("true"));
    config(QStringLiteral("core.fsmonitor"), markerProgram(QStringLiteral("fsmonitor")));
    config(QStringLiteral("diff.external"), markerProgram(QStringLiteral("external-diff")));
    config(QStringLiteral("diff.evil.textconv"), markerProgram(QStringLiteral("textconv")));
    config(QStringLiteral("core.pager"), markerProgram(QStringLiteral("pager")));
    // The hooks cover checkout, commit, reference updates, index writes and automatic garbage
    // collection, so each later step has one that it could set off.
    for (const char *hook : {"post-checkout", "pre-commit", "commit-msg", "post-commit", "reference-transaction",
                             "post-index-change", "pre-auto-gc"}) {
        const QString path = repo + QStringLiteral("/.git/hooks/") + QLatin1String(hook);
        write(path, "#!/bin/sh\ntouch '" + markers.toUtf8() + "/hook-" + QByteArray(hook) + "'\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // A driver of the user's global configuration that only the agent's .gitattributes names.
    write(testHome() + QStringLiteral("/.gitconfig"),
          "[filter \"globalevil\"]\n\tclean = " + markerProgram(QStringLiteral("global-clean")).toUtf8() +
              "\n\tsmudge = " + markerProgram(QStringLiteral("global-smudge")).toUtf8() + "\n");

    const QString branch = QStringLiteral("job/hostile/item-1");
    const auto made = QCoro::waitFor(
        jobCatching(JobWorktree::create(plan(repo, branch, at(QStringLiteral("shop-job")), at(QStringLiteral("run"))),
                                        JobWorktreeBase::defaultBranch())));
    ASSERT_TRUE(made.value) << made.failure.value_or(QString()).toStdString();
    QDir().mkpath(at(QStringLiteral("run")));
    const JobItemWorktree worktree = *made.value;
    // A smudge run would leave the same text, so this shows only that the checkout completed; the
    // marker check at the end covers the filter.
    EXPECT_EQ(read(worktree.path + QStringLiteral("/a.txt")), "base\n");

    // The agent's work: a changed file under the hostile driver, and its own attributes naming the
    // global driver for a new file.
    write(worktree.path + QStringLiteral("/a.txt"), "changed\n");
    // The globalevil driver is in the global scope, which filterDriverNames leaves out, so
    // overrides built from that listing alone wouldn't cover it.
    write(worktree.path + QStringLiteral("/.gitattributes"), "*.txt filter=evil diff=evil\n*.dat filter=globalevil\n");
    write(worktree.path + QStringLiteral("/b.dat"), "data\n");

    const auto inspection = QCoro::waitFor(JobWorktree::commitChanges(worktree, QStringLiteral("Job change"), {}));
    ASSERT_TRUE(inspection);
    const JobItemWorktree committed = inspection->worktree;
    EXPECT_FALSE(committed.problem) << committed.problem.value_or(QString()).toStdString();
    ASSERT_TRUE(committed.headCommit);
    EXPECT_NE(*committed.headCommit, worktree.baseCommit);
    // The three are the changed a.txt, the changed .gitattributes and the new b.dat.
    EXPECT_EQ(committed.files.size(), 3);
    ASSERT_TRUE(committed.diffPath);
    // An external diff program would have put its own output in place of git's patch lines, so the
    // plus line shows that git wrote this diff itself.
    EXPECT_TRUE(read(*committed.diffPath).contains("+changed"));
    // The commit holds the file exactly as written: no clean filter touched it.
    EXPECT_EQ(git(worktree.path,
                  {QStringLiteral("-c"), QStringLiteral("filter.globalevil.clean="), QStringLiteral("show"),
                   QStringLiteral("HEAD:b.dat")}),
              QStringLiteral("data"));

    EXPECT_EQ(QCoro::waitFor(JobWorktree::checkHead(committed)), QStringList());
    EXPECT_EQ(QCoro::waitFor(JobWorktree::commitLinkProblem(committed)), std::nullopt);
    EXPECT_EQ(QCoro::waitFor(jobFailureOf(JobWorktree::remove(committed, true))), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(worktree.path));

    // This has to stay last, since removal runs with the hostile configuration too. On failure the
    // names tell which program ran, such as "smudge" or "hook-pre-commit".
    EXPECT_EQ(markersLeft(), QStringList());
}

} // namespace
