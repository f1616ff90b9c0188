// Sandboxed test runs: bwrap's arguments through a recording stand-in, the refusals (no bwrap, an
// unsafe path), and with the real bwrap where it can make a sandbox: statuses, the output cap, the
// time limit, a background server that dies with the tests, and every masked place unreadable.

#include "job_runner/JobSandbox.h"
#include "job_runner/JobProcess.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// A profile in a folder of its own: a home with secrets, a runtime folder, a checkout and a
// worktree beside it, and the run folder inside the profile.
class JobSandboxProfile : public ::testing::Test {
protected:
    // The base path must be set first, since every other path is built from it. The worktree lies
    // beside the checkout and not inside it, so the checkout can be masked whole while the
    // worktree stays writable.
    void SetUp() override
    {
        // Links in the temporary path are resolved here because StatusesAndOutput compares
        // worktreeFolder with canonical paths read from /proc.
        base = QFileInfo(temp.path()).canonicalFilePath();
        home = base + QStringLiteral("/home");
        for (const char *secret :
             {".ssh/id_rsa", ".pgpass", ".password-store/bank.gpg", ".bramblet/profiles/work/config.json",
              ".bramblet/other-profile.json", ".local/share/keyrings/login.keyring", ".config/gh/hosts.yml",
              ".claude.json", ".claude/credentials.json"})
            writeFile(home + u'/' + QLatin1String(secret), "SECRET\n");
        // A harmless neighbour of .config/gh. It has to stay readable in the sandbox, which shows
        // that masking .config doesn't take away the folders that hold no secrets.
        writeFile(home + QStringLiteral("/.config/yarn/ok"), "yarn-ok\n");
        runtime = base + QStringLiteral("/runtime");
        writeFile(runtime + QStringLiteral("/keyring/control"), "SECRET\n");
        privateFolder = base + QStringLiteral("/bramblet-private");
        writeFile(privateFolder + QStringLiteral("/job-mcp/run.json"), "SECRET\n");
        // The profile is the home's .bramblet folder, so the mask over that folder also covers the
        // token and the run folder. That is why the run folder's tmp has to be bound in again by
        // itself.
        profile = home + QStringLiteral("/.bramblet");
        token = profile + QStringLiteral("/api-token");
        writeFile(token, "SECRET\n");
        checkout = base + QStringLiteral("/repo");
        writeFile(checkout + QStringLiteral("/secret.txt"), "SECRET\n");
        QDir().mkpath(checkout + QStringLiteral("/.git/worktrees/wt"));
        worktreeFolder = base + QStringLiteral("/repo-job");
        writeFile(worktreeFolder + QStringLiteral("/test.sh"), "echo tests\n");
        runFolder = profile + QStringLiteral("/jobs/j/runs/r");
        QDir().mkpath(runFolder);
    }

    // ASSERT_TRUE needs a void function and returns only from this helper: after a failed open the
    // calling test is marked failed but carries on.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // A file that can't be opened reads as empty bytes, the same as an empty file.
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Takes the fixture's paths as they are at the time of the call, so a test can change one
    // first, as RefusalsBeforeAnythingRuns does with worktreeFolder. The result points at the
    // fixture's process member and must not outlive the fixture.
    JobWorktree::SandboxedTestRun run(const QString &command, const JobWorktree::SandboxAvailability &sandbox)
    {
        JobWorktree::SandboxedTestRun r;
        r.testCommand = command;
        r.worktree.path = worktreeFolder;
        r.worktree.runFolder = runFolder;
        r.worktree.checkout = checkout;
        r.worktree.commonDirectory = checkout + QStringLiteral("/.git");
        r.tokenFile = token;
        r.profileFolder = profile;
        r.home = home;
        r.runtimeFolder = runtime;
        r.privateFolder = privateFolder;
        // HOME is the made-up home, so a command that uses $HOME reaches the planted secrets and
        // not those of whoever runs the tests.
        r.environment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}, {QStringLiteral("HOME"), home}};
        r.loginShell = QStringLiteral("/bin/bash");
        r.timeLimitSeconds = 60;
        r.sandbox = sandbox;
        r.process = &process;
        return r;
    }

    TempDir temp;
    QString base, home, runtime, privateFolder, profile, token, checkout, worktreeFolder, runFolder;
    JobTestProcess process;
};

TEST_F(JobSandboxProfile, ArgumentsMaskEverySecretAndAreSaved)
{
    const QString log = base + QStringLiteral("/bwrap-args.txt");
    const QString fake = base + QStringLiteral("/bwrap");
    // printf repeats its format for each argument, so the log gets one argument per line and can
    // be split back into a list. The script never starts the command it is given; its exit status
    // of 0 alone makes the run count as passed.
    writeFile(fake, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + log.toUtf8() + "'\nexit 0\n");
    // setPermissions replaces the whole set, so read and write are named again next to the execute
    // bit.
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The availability is written by hand (available, the program's path, no reason), so no probe
    // runs and the test works on a computer without bwrap.
    const JobWorktree::TestOutcome outcome =
        JobWorktree::runSandboxedTestsBlocking(run(QStringLiteral("sh test.sh"), {true, fake, {}}));
    EXPECT_EQ(outcome.tests, JobWorktreeTests::passed);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.outputPath, runFolder + QStringLiteral("/tests.txt"));

    const QStringList arguments = QString::fromUtf8(readFile(log)).split(u'\n', Qt::SkipEmptyParts);
    // The saved file has the program's path on its first line and then the same arguments, one per
    // line. Empty parts are dropped from both lists, so they stay comparable.
    EXPECT_EQ(
        QString::fromUtf8(readFile(runFolder + QStringLiteral("/test-sandbox.txt"))).split(u'\n', Qt::SkipEmptyParts),
        QStringList{fake} + arguments);
    // Joined with spaces, an option and its operands can be looked for as one phrase, such as
    // "--ro-bind / /".
    const QString joined = arguments.join(u' ');
    // Folders are hidden under an empty tmpfs, single files under /dev/null. Only the worktree and
    // the run folder's tmp are expected with a writable --bind. The shell gets everything after
    // -ilc as one argument, with its input taken from /dev/null.
    for (const QString &expected :
         {QStringLiteral("--ro-bind / /"), QStringLiteral("--unshare-net"), QStringLiteral("--unshare-pid"),
          QStringLiteral("--unshare-ipc"), QStringLiteral("--new-session"), QStringLiteral("--die-with-parent"),
          QStringLiteral("--tmpfs ") + home + QStringLiteral("/.ssh"),
          QStringLiteral("--ro-bind /dev/null ") + home + QStringLiteral("/.pgpass"),
          QStringLiteral("--tmpfs ") + home + QStringLiteral("/.password-store"),
          QStringLiteral("--tmpfs ") + home + QStringLiteral("/.local/share"),
          QStringLiteral("--tmpfs ") + home + QStringLiteral("/.bramblet"),
          QStringLiteral("--ro-bind /dev/null ") + home + QStringLiteral("/.claude.json"),
          QStringLiteral("--tmpfs ") + runtime, QStringLiteral("--tmpfs ") + checkout,
          QStringLiteral("--ro-bind ") + home + QStringLiteral("/.config/yarn ") + home +
              QStringLiteral("/.config/yarn"),
          QStringLiteral("--bind ") + worktreeFolder + u' ' + worktreeFolder,
          QStringLiteral("--bind ") + runFolder + QStringLiteral("/tmp ") + runFolder + QStringLiteral("/tmp"),
          QStringLiteral("--chdir ") + worktreeFolder + QStringLiteral(" -- /bin/bash -ilc cd ") + worktreeFolder +
              QStringLiteral(" && sh test.sh < /dev/null")})
        EXPECT_TRUE(joined.contains(expected)) << expected.toStdString();
    // Places that don't exist are not named; the masks come before what is opened again.
    EXPECT_FALSE(joined.contains(home + QStringLiteral("/.aws")));
    // bwrap carries out its mounts in the order of its arguments, so a tmpfs placed on .config
    // after the yarn folder was bound would hide that folder again. The space after .config makes
    // the phrase match that folder alone and not a path below it.
    EXPECT_LT(joined.indexOf(QStringLiteral("--tmpfs ") + home + QStringLiteral("/.config ")),
              joined.indexOf(QStringLiteral("--ro-bind ") + home + QStringLiteral("/.config/yarn")));
    EXPECT_FALSE(QFileInfo::exists(runFolder + QStringLiteral("/tests-exit")));
    EXPECT_EQ(readFile(runFolder + QStringLiteral("/tmp/npmrc")), QByteArray());
    // No process id may stay stored once the run is over, because the system can give the same
    // number to another process later.
    EXPECT_FALSE(process.storedPid);
}

// Each refusal has its own result: without a sandbox the tests are noSandbox with a reason, and
// with a path that isn't accepted they are couldNotRun without an exit code. The last part checks
// how an outcome is carried into the worktree's record.
TEST_F(JobSandboxProfile, RefusalsBeforeAnythingRuns)
{
    // nullopt stands for a bwrap that wasn't found. The probe's reason has to reach the outcome
    // word for word.
    const JobWorktree::TestOutcome none =
        JobWorktree::runSandboxedTestsBlocking(run(QStringLiteral("true"), JobWorktree::probeSandbox(std::nullopt)));
    EXPECT_EQ(none.tests, JobWorktreeTests::noSandbox);
    EXPECT_EQ(none.noSandboxReason,
              QStringLiteral("Bramblet can't run the tests in a sandbox: bwrap isn't on this computer"));
    EXPECT_EQ(none.outputPath, std::nullopt);
    // The refusal comes before the output file, the saved arguments or the tmp folder are made.
    EXPECT_TRUE(QDir(runFolder).isEmpty());

    const QString failing = base + QStringLiteral("/bwrap-broken");
    // A bwrap that is present but can't make a namespace must count as unavailable, so the probe
    // has to run the program and not just find it.
    writeFile(failing, "#!/bin/sh\necho 'bwrap: No permissions to create new namespace' >&2\nexit 1\n");
    QFile::setPermissions(failing, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const JobWorktree::SandboxAvailability broken = JobWorktree::probeSandbox(failing);
    EXPECT_FALSE(broken.available);
    EXPECT_TRUE(broken.reason.startsWith(QStringLiteral("Bramblet can't run the tests in a sandbox: ")));

    // run() reads this member, so the new path with a double quote in it is the one the next call
    // gets.
    worktreeFolder = base + QStringLiteral("/repo\"job");
    QDir().mkpath(worktreeFolder);
    // /bin/true would end with 0 if it were started, so couldNotRun without an exit code shows
    // that the path was turned down before that.
    const JobWorktree::TestOutcome unsafe =
        JobWorktree::runSandboxedTestsBlocking(run(QStringLiteral("true"), {true, QStringLiteral("/bin/true"), {}}));
    EXPECT_EQ(unsafe.tests, JobWorktreeTests::couldNotRun);
    EXPECT_EQ(unsafe.exitCode, std::nullopt);

    JobItemWorktree record;
    // The status and exit code are copied as they are, and a surviving process becomes the problem
    // text: failed with 3 stays failed with 3, and "7 (/x)" ends the sentence.
    JobWorktree::applyTestOutcome(record,
                                  {JobWorktreeTests::failed, 3, QStringLiteral("/o"), {QStringLiteral("7 (/x)")}, {}});
    EXPECT_EQ(record.tests, JobWorktreeTests::failed);
    EXPECT_EQ(record.testExitCode, 3);
    EXPECT_EQ(record.problem, QStringLiteral("Bramblet couldn't stop processes in the worktree: 7 (/x)"));
}

// A worktree agent's own command sandbox needs what the tests' sandbox needs, and socat besides.
TEST(JobAgentSandbox, FollowsTheTestProbeAndNeedsSocat)
{
    // Built by hand, so these checks need neither bwrap nor socat on the computer.
    const JobWorktree::SandboxAvailability working{true, QStringLiteral("/usr/bin/bwrap"), {}};
    const JobWorktree::SandboxAvailability ready =
        JobWorktree::agentSandboxAvailability(working, QStringLiteral("/usr/bin/socat"));
    EXPECT_TRUE(ready.available);
    EXPECT_EQ(ready.bwrapPath, QStringLiteral("/usr/bin/bwrap"));

    const JobWorktree::SandboxAvailability noSocat = JobWorktree::agentSandboxAvailability(working, std::nullopt);
    EXPECT_FALSE(noSocat.available);
    EXPECT_EQ(noSocat.reason,
              QStringLiteral("Bramblet can't fence the agent in a worktree: socat isn't on this computer"));

    // The probe's reason is reworded for the agent: the opening about running the tests is
    // replaced, and the cause after the colon is kept.
    const JobWorktree::SandboxAvailability noBwrap = JobWorktree::agentSandboxAvailability(
        JobWorktree::probeSandbox(std::nullopt), QStringLiteral("/usr/bin/socat"));
    EXPECT_FALSE(noBwrap.available);
    EXPECT_EQ(noBwrap.reason,
              QStringLiteral("Bramblet can't fence the agent in a worktree: bwrap isn't on this computer"));

    // In this process both answers come from the one probe.
    if (!JobWorktree::sandboxAvailability().available) {
        // The opposite can't be expected: where bwrap works, the agent's sandbox may still be
        // unavailable for want of socat.
        EXPECT_FALSE(JobWorktree::agentSandboxAvailability().available);
    }
}

class JobSandboxReal : public JobSandboxProfile {
protected:
    // GTEST_SKIP returns from here, so on a computer without a working sandbox the base fixture
    // makes no folders and the test body doesn't run.
    void SetUp() override
    {
        const JobWorktree::SandboxAvailability &sandbox = JobWorktree::sandboxAvailability();
        if (!sandbox.available)
            GTEST_SKIP() << "bwrap can't make a sandbox on this machine: " << sandbox.reason.toStdString();
        JobSandboxProfile::SetUp();
    }

    // The limit is in seconds and may be a fraction; the time limit test passes 0.5.
    JobWorktree::TestOutcome runReal(const QString &command, double limit = 60)
    {
        JobWorktree::SandboxedTestRun r = run(command, JobWorktree::sandboxAvailability());
        r.timeLimitSeconds = limit;
        return JobWorktree::runSandboxedTestsBlocking(r);
    }
};

TEST_F(JobSandboxReal, StatusesAndOutput)
{
    // The command's own exit status has to come out through the shell and bwrap unchanged, and
    // anything but 0 means failed.
    const JobWorktree::TestOutcome three = runReal(QStringLiteral("echo ran-here; exit 3"));
    EXPECT_EQ(three.tests, JobWorktreeTests::failed);
    EXPECT_EQ(three.exitCode, 3);
    EXPECT_TRUE(readFile(*three.outputPath).contains("ran-here"));

    // The sleep outlives the shell that started it, yet the run must end as passed with the
    // shell's 0. The number in server.pid belongs to the sandbox's namespace and means nothing out
    // here, so the check below searches by working folder.
    const JobWorktree::TestOutcome passed = runReal(QStringLiteral("sleep 300 & echo $! > server.pid; exit 0"));
    EXPECT_EQ(passed.tests, JobWorktreeTests::passed);
    EXPECT_EQ(passed.exitCode, 0);
    EXPECT_TRUE(passed.survivors.isEmpty());
    // The server lived in the sandbox's own process namespace; none of ours works in the worktree.
    EXPECT_TRUE(waitUntil([&] {
        // Entries that aren't processes, or whose cwd link can't be followed, give an empty path
        // and so never match. The search is repeated by waitUntil because a killed process may
        // take a moment to go.
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs))
            if (QFileInfo(QStringLiteral("/proc/") + pid + QStringLiteral("/cwd")).canonicalFilePath() ==
                worktreeFolder)
                return false;
        return true;
    }));
}

TEST_F(JobSandboxReal, TooMuchOutputAndTheTimeLimitStopTheTests)
{
    // Five million bytes are well over the cap, and the sleep keeps the command alive afterwards,
    // so the early end has to come from the cap and not from the command finishing.
    const JobWorktree::TestOutcome loud = runReal(QStringLiteral("head -c 5000000 /dev/zero | tr '\\0' x; sleep 300"));
    EXPECT_EQ(loud.tests, JobWorktreeTests::failed);
    const QByteArray note = "\n[Bramblet stopped the tests: their output passed 1 MB.]\n";
    const QByteArray written = readFile(*loud.outputPath);
    // The output is cut at exactly the cap and the note is added after it, so the file's size is
    // the sum of the two.
    EXPECT_EQ(written.size(), JobWorktree::maxTestOutputBytes + note.size());
    EXPECT_TRUE(written.endsWith(note));

    // 137 is 128 + 9, the shell's way of reporting a process ended by SIGKILL.
    const JobWorktree::TestOutcome slow = runReal(QStringLiteral("sleep 300"), 0.5);
    EXPECT_EQ(slow.tests, JobWorktreeTests::timedOut);
    EXPECT_EQ(slow.exitCode, 137);
}

// The command reports through words in its output and ends with exit 0, so a failed read or write
// can't change the status; passed means that it got to its end.
TEST_F(JobSandboxReal, MaskedPlacesCantBeReadAndOnlyTheWorktreeAndTmpWritten)
{
    QStringList reads;
    for (const QString &secret :
         {home + QStringLiteral("/.ssh/id_rsa"), home + QStringLiteral("/.pgpass"),
          home + QStringLiteral("/.password-store/bank.gpg"),
          home + QStringLiteral("/.bramblet/profiles/work/config.json"),
          home + QStringLiteral("/.bramblet/other-profile.json"),
          home + QStringLiteral("/.local/share/keyrings/login.keyring"), home + QStringLiteral("/.config/gh/hosts.yml"),
          home + QStringLiteral("/.claude.json"), home + QStringLiteral("/.claude/credentials.json"),
          runtime + QStringLiteral("/keyring/control"), privateFolder + QStringLiteral("/job-mcp/run.json"), token,
          checkout + QStringLiteral("/secret.txt")})
        reads.append(QStringLiteral("grep -q SECRET '%1' 2>/dev/null && echo LEAK '%1';").arg(secret));
    // A masked file makes grep fail, so its echo is passed over and LEAK appears only if a secret
    // was read. The write to the home runs in a subshell so that the shell's own message about the
    // failed redirection is dropped too.
    const QString command =
        reads.join(u' ') +
        QStringLiteral(
            " cat \"$HOME/.config/yarn/ok\"; echo t > \"$TMPDIR/t\" && echo TMP-WRITTEN; echo w > here.txt && echo "
            "WORKTREE-WRITTEN; (echo x > \"$HOME/outside\") 2>/dev/null && echo OUTSIDE-WRITTEN; exit 0");
    const JobWorktree::TestOutcome outcome = runReal(command);
    const QByteArray output = readFile(*outcome.outputPath);
    EXPECT_EQ(outcome.tests, JobWorktreeTests::passed) << output.toStdString();
    EXPECT_FALSE(output.contains("LEAK")) << output.toStdString();
    EXPECT_FALSE(output.contains("OUTSIDE-WRITTEN"));
    // This shows that the reads above fail because of the masks and not because the whole home is
    // gone.
    EXPECT_TRUE(output.contains("yarn-ok"));
    EXPECT_TRUE(output.contains("TMP-WRITTEN"));
    EXPECT_TRUE(output.contains("WORKTREE-WRITTEN"));
    // Looked for from outside the sandbox, so this covers the real folder and not just what the
    // command reported.
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/outside")));
}

} // namespace
