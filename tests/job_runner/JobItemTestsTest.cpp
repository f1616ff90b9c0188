// An item's tests without the runner: the run they get, the outcome written only into records
// that still hold the same worktree (a failing one makes the item unseen), the stop through the
// keeper, and the release of an unchanged worktree.

#include "job_runner/JobItemTests.h"
#include "job_runner/JobProcess.h"
#include "job_runner/JobWorktreeCommit.h"
#include "job_runner/JobWorktreeCreation.h"

#include "JobGitFixture.h"

#include <QDateTime>

#include <qcoro/qcorotask.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Checks JobItemTests piece by piece: hand-made records for the outcome and the run, a real keeper
// process for the stop, real git for the removal. The outcome test passes one item through several
// calls, so each expectation rests on the state the call before it left. The run test inspects the
// struct that testRun returns and starts nothing. The last two cases act on the system: one polls
// a keeper it started itself, the other takes one committed worktree through two calls that leave
// it in place before the one that removes it.
TEST(JobItemTestsOutcome, OnlyTheSameWorktreeTakesItAndFailuresAreUnseen)
{
    JobItem item;
    item.seenAt = QDateTime::currentDateTimeUtc();
    JobItemWorktree worktree;
    worktree.path = QStringLiteral("/w");
    worktree.tests = JobWorktreeTests::running;
    item.worktree = worktree;
    JobRun run;
    run.worktree = worktree;

    const JobWorktree::TestOutcome passed{JobWorktreeTests::passed, 0, QStringLiteral("/r/tests.txt"), {}, {}};
    // The paths differ (/other against /w), so the call reports false and the item stays at
    // running.
    EXPECT_FALSE(JobItemTests::applyOutcome(item, QStringLiteral("/other"), passed));
    EXPECT_EQ(item.worktree->tests, JobWorktreeTests::running);
    EXPECT_TRUE(JobItemTests::applyOutcome(item, QStringLiteral("/w"), passed));
    EXPECT_EQ(item.worktree->tests, JobWorktreeTests::passed);
    EXPECT_TRUE(item.seenAt);

    const JobWorktree::TestOutcome timedOut{
        JobWorktreeTests::timedOut, 137, QStringLiteral("/r/tests.txt"), {QStringLiteral("9 (/bin/sleep)")}, {}};
    // The time-out replaces the passed result. seenAt, which the passing outcome left set, is
    // cleared, 137 is 128 + 9 (SIGKILL), and the one surviving process ends up in the problem
    // text.
    EXPECT_TRUE(JobItemTests::applyOutcome(item, QStringLiteral("/w"), timedOut));
    EXPECT_FALSE(item.seenAt);
    EXPECT_EQ(item.worktree->testExitCode, 137);
    EXPECT_EQ(item.worktree->problem,
              QStringLiteral("Bramblet couldn't stop processes in the worktree: 9 (/bin/sleep)"));
    // applyOutcome takes runs as well. This run got its own copy of the worktree while the tests
    // were still running, so the state seen next was written by this call and not by the ones on
    // the item.
    EXPECT_TRUE(JobItemTests::applyOutcome(run, QStringLiteral("/w"), timedOut));
    EXPECT_EQ(run.worktree->tests, JobWorktreeTests::timedOut);
    item.worktree.reset();
    EXPECT_FALSE(JobItemTests::applyOutcome(item, QStringLiteral("/w"), passed));
}

TEST(JobItemTestsOutcome, TheRunHasTheJobsEnvironmentAndLimit)
{
    JobItemWorktree worktree;
    worktree.path = QStringLiteral("/w");
    JobTestProcess process;
    const QUuid job = QUuid::createUuid();
    const JobWorktree::SandboxedTestRun run =
        JobItemTests::testRun(QStringLiteral("make test"), worktree, 3, QStringLiteral("/t"), QStringLiteral("/p"), job,
                              QUuid::createUuid(), &process);
    // The limit goes in as minutes and comes out as seconds: 3 * 60 = 180.
    EXPECT_EQ(run.timeLimitSeconds, 180);
    EXPECT_EQ(run.environment.value(QStringLiteral("BRAMBLET_JOB_ID")), job.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_FALSE(run.environment.contains(QStringLiteral("GIT_CONFIG_GLOBAL")));
    EXPECT_EQ(run.home, testHome());
    // The run holds the caller's pointer, so the JobTestProcess must outlive the use of the run.
    EXPECT_EQ(run.process, &process);
}

TEST(JobItemTestsStop, AStoredKeeperIsKilledWithItsTree)
{
    TempDir dir;
    JobProcessSpec spec;
    spec.program = QStringLiteral("/bin/sh");
    spec.arguments = {QStringLiteral("-c"), QStringLiteral("sleep 300")};
    spec.workingFolder = dir.path();
    spec.statusFile = dir.filePath(QStringLiteral("status"));
    spec.outputFile = dir.filePath(QStringLiteral("out"));
    // A held keeper stays after its program has ended, so keeperEnded below shows that the kill
    // reached the keeper and not just the sleep.
    spec.hold = true;
    auto keeper = JobProcess::start(spec);
    ASSERT_TRUE(keeper);
    JobTestProcess process;
    JobItemTests::kill(process); // nothing stored yet: nothing happens
    EXPECT_EQ(keeper->poll(), JobProcess::State::running);
    {
        // The inner braces end the guard before kill is called, which leaves the lock free for it.
        const std::lock_guard guard(process.lock);
        process.storedPid = keeper->pid();
    }
    JobItemTests::kill(process);
    EXPECT_TRUE(waitUntil([&] { return keeper->poll() == JobProcess::State::keeperEnded; }));
    EXPECT_EQ(keeper->programStatus(), 137);
}

class JobWorktreeRelease : public JobGitFixture {};

TEST_F(JobWorktreeRelease, OnlyAnUnchangedCommittedWorktreeGoes)
{
    const QString repo = makeRepository();
    QDir().mkpath(at(QStringLiteral("run")));
    const auto made = QCoro::waitFor(jobCatching(JobWorktree::create(
        plan(repo, QStringLiteral("job/r/one"), at(QStringLiteral("wt")), at(QStringLiteral("run"))),
        JobWorktreeBase::defaultBranch())));
    ASSERT_TRUE(made.value);
    write(made.value->path + QStringLiteral("/README"), "changed\n");
    const auto inspection = QCoro::waitFor(JobWorktree::commitChanges(*made.value, QStringLiteral("c"), {}));
    ASSERT_TRUE(inspection && inspection->worktree.headCommit);
    const JobItemWorktree committed = inspection->worktree;

    // With false as the second argument even a worktree that matches its record stays.
    QCoro::waitFor(JobWorktree::removeWorktreeIfUnchanged(committed, false));
    EXPECT_TRUE(QFileInfo::exists(committed.path));
    write(committed.path + QStringLiteral("/extra.txt"), "user's\n");
    QCoro::waitFor(JobWorktree::removeWorktreeIfUnchanged(committed, true));
    EXPECT_TRUE(QFileInfo::exists(committed.path + QStringLiteral("/extra.txt")));
    QFile::remove(committed.path + QStringLiteral("/extra.txt"));
    // The untracked file was the sole difference from the commit; once it is gone the folder goes,
    // and the branch with it.
    QCoro::waitFor(JobWorktree::removeWorktreeIfUnchanged(committed, true));
    EXPECT_FALSE(QFileInfo::exists(committed.path));
    EXPECT_EQ(git(repo, {QStringLiteral("branch"), QStringLiteral("--list"), QStringLiteral("job/r/one")}), QString());
}

} // namespace
