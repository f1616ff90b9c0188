// Leftover job worktrees with real git: what items and runs hold, one question of git per
// repository however many records point at it, a recorded run's record in place of git's, the user's
// own worktrees never listed, and refreshes over repeated rounds that run one after another.

#include "job_runner/JobLeftoverWorktrees.h"
#include "job_runner/JobWorktreeChecks.h"
#include "job_runner/JobWorktreeCreation.h"

#include "JobGitFixture.h"

#include <QDir>
#include <QTimer>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Creates real repositories and job worktrees and checks what the leftover search reports for
// them. The search cases fill a JobLeftover::Sources with items, runs or folders and hand it to
// the fixture's find(), which blocks until the search coroutine is done; changing the sources and
// calling find() again plays the next round. The first case asks worktreePathsInUse directly. The
// last one queues timer steps on SerialTasks and waits for their futures through leftoverAwait,
// which wraps a future in a task that QCoro::waitFor can run.
QCoro::Task<> leftoverAwait(QFuture<void> future)
{
    co_await future;
}

class JobLeftoverFixture : public JobGitFixture {
protected:
    QString repo;

    void SetUp() override
    {
        // The known worktrees live outside the fixture, so they are cleared before each case;
        // otherwise a lookup could find what an earlier case left behind.
        JobWorktree::resetKnownWorktrees();
        repo = makeRepository();
    }

    JobItemWorktree makeWorktree(const QString &branch)
    {
        // The worktree goes where plannedPath puts it and not into a folder picked by the test;
        // at(branch) is its run folder.
        const JobItemWorktree planned = plan(repo, branch, JobWorktree::plannedPath(repo, branch), at(branch));
        return QCoro::waitFor(JobWorktree::create(planned, JobWorktreeBase::defaultBranch()));
    }

    static JobItem holder(const JobItemWorktree &worktree, JobItemStatus status, JobItemType type = JobItemType::diff)
    {
        JobItem item;
        item.id = QUuid::createUuid();
        item.type = type;
        item.status = status;
        item.worktree = worktree;
        return item;
    }

    static JobRun runWith(const JobItemWorktree &worktree, JobRunState state)
    {
        JobRun run;
        run.id = QUuid::createUuid();
        run.state = state;
        run.worktree = worktree;
        return run;
    }

    QList<JobItemWorktree> find(const JobLeftover::Sources &sources, int *asked = nullptr)
    {
        // The lister stays empty unless the caller wants a count. With a counter it still does the
        // real listing and adds one per question, so results are the same either way.
        JobLeftover::WorktreeLister lister;
        if (asked) {
            lister = [asked](QString checkout) {
                ++*asked;
                return JobWorktree::jobWorktrees(std::move(checkout));
            };
        }
        // The callback captures sources by reference. That holds because waitFor keeps this frame
        // alive until the coroutine has ended.
        return QCoro::waitFor(JobLeftover::findLeftoverWorktrees(
            sources, [&] { return JobLeftover::worktreePathsInUse(sources.items, sources.runs); }, lister));
    }
};

TEST_F(JobLeftoverFixture, WhatItemsAndRunsHold)
{
    JobItemWorktree a;
    a.path = at(QStringLiteral("a"));
    JobItemWorktree b;
    b.path = at(QStringLiteral("b"));
    const QList<JobItem> items{holder(a, JobItemStatus::done), holder(b, JobItemStatus::dismissed),
                               holder(b, JobItemStatus::done, JobItemType::question)};
    // Of the three items just the done diff holds its worktree. A dismissed diff and a done
    // question both let go of b.
    EXPECT_EQ(JobLeftover::worktreePathsInUse(items, {}), QSet<QString>{a.path});
    // The same type of item holds b while it is still waiting, so the status decides for a
    // question.
    EXPECT_EQ(JobLeftover::worktreePathsInUse({holder(b, JobItemStatus::waiting, JobItemType::question)}, {}),
              QSet<QString>{b.path});
    EXPECT_EQ(JobLeftover::worktreePathsInUse({}, {runWith(a, JobRunState::queued), runWith(b, JobRunState::failed)}),
              QSet<QString>{a.path});
}

TEST_F(JobLeftoverFixture, AWorktreeBecomesLeftoverOnceNothingHoldsIt)
{
    const JobItemWorktree made = makeWorktree(QStringLiteral("job/deps/lodash-aaaaaa"));
    JobItemWorktree recorded = made;
    // The run's copy now differs from the made worktree in head and tests, so the comparison below
    // can tell whose record came back.
    recorded.headCommit = QStringLiteral("1234");
    recorded.tests = JobWorktreeTests::passed;

    JobLeftover::Sources sources;
    // A finished run holds nothing, which leaves the waiting item as the one holder of the path.
    sources.runs = {runWith(recorded, JobRunState::finished)};
    JobItem open = holder(made, JobItemStatus::waiting);
    sources.items = {open};
    EXPECT_TRUE(find(sources).isEmpty());

    // Round after round: dismissed, then taken up again, then dismissed.
    for (int round = 0; round < 3; ++round) {
        sources.items[0].status = JobItemStatus::dismissed;
        const QList<JobItemWorktree> left = find(sources);
        ASSERT_EQ(left.size(), 1) << "round " << round;
        EXPECT_EQ(left[0], recorded); // the run's record, with its tests and head
        EXPECT_EQ(JobWorktree::lookupKnown(made.path).kind, JobWorktree::Known::Kind::worktree);
        // Taking the item up again must hide the worktree at once, so nothing from the previous
        // search may be carried over as a result.
        sources.items[0].status = JobItemStatus::new_;
        EXPECT_TRUE(find(sources).isEmpty()) << "round " << round;
    }
}

TEST_F(JobLeftoverFixture, OnlyGitKnowsSomeLeftoversAndUserWorktreesNeverShow)
{
    const JobItemWorktree made = makeWorktree(QStringLiteral("job/deps/left-bbbbbb"));
    // The user's own worktree beside it, on a job-looking branch but without the marker, and one on
    // an ordinary branch.
    git(repo,
        {QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("-b"),
         QStringLiteral("job/mine/x"), at(QStringLiteral("mine"))});
    git(repo,
        {QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("-b"),
         QStringLiteral("feature"), at(QStringLiteral("feature"))});

    JobLeftover::Sources sources;
    // No item or run is given, so the record that comes back is put together from git alone. Its
    // base commit is then the empty tree id, and its files and run folder are empty.
    sources.folders = {repo};
    const QList<JobItemWorktree> left = find(sources);
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].path, made.path);
    EXPECT_EQ(left[0].branch, made.branch);
    EXPECT_EQ(left[0].baseCommit, QString::fromUtf16(JobWorktree::emptyTreeId));
    EXPECT_TRUE(left[0].files.isEmpty());
    EXPECT_TRUE(left[0].runFolder.isEmpty());
}

TEST_F(JobLeftoverFixture, EachRepositoryIsAskedOnceAndResultsAreSortedAndUnique)
{
    const JobItemWorktree second = makeWorktree(QStringLiteral("job/deps/zzz-cccccc"));
    const JobItemWorktree first = makeWorktree(QStringLiteral("job/deps/aaa-dddddd"));
    // A link to the repository: another path to the same folder.
    ASSERT_TRUE(QFile::link(repo, at(QStringLiteral("shop-link"))));

    JobLeftover::Sources sources;
    sources.folders = {repo, at(QStringLiteral("shop-link")), QString(), at(QStringLiteral("missing"))};
    JobItem closed = holder(first, JobItemStatus::dismissed);
    // The worktree named first reaches the search three times, twice through these items and once
    // through git's list, yet it must come back once.
    sources.items = {closed, closed};
    sources.actionFolders = {repo, repo + QStringLiteral("/")};
    int asked = 0;
    const QList<JobItemWorktree> left = find(sources, &asked);
    // Six folder entries make two questions: the link and the spelling with a trailing slash
    // resolve to the repository itself, and the empty entry is skipped.
    EXPECT_EQ(asked, 2); // the repository and the missing folder
    ASSERT_EQ(left.size(), 2);
    EXPECT_LT(left[0].path, left[1].path);
    EXPECT_EQ(QSet<QString>({left[0].branch, left[1].branch}), QSet<QString>({first.branch, second.branch}));
}

TEST_F(JobLeftoverFixture, RefreshesRunOneAfterAnotherInTheOrderAsked)
{
    JobLeftover::SerialTasks tasks;
    QStringList log;
    // The outer call fixes the name and the wait; the inner lambda creates the coroutine when its
    // turn comes. The coroutine reads its captures through the closure, so the queue must keep the
    // callable alive until the task has ended.
    auto step = [&log](QString name, int waitMs) {
        return [&log, name, waitMs]() -> QCoro::Task<> {
            log << name + QStringLiteral(" begins");
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(waitMs);
            co_await timer;
            log << name + QStringLiteral(" ends");
        };
    };
    // The first step waits 60 ms and the next two 1 ms, so steps that overlapped would log "b
    // ends" before "a ends".
    const QFuture<void> a = tasks.enqueue(step(QStringLiteral("a"), 60));
    const QFuture<void> b = tasks.enqueue(step(QStringLiteral("b"), 1));
    const QFuture<void> c = tasks.enqueue(step(QStringLiteral("c"), 1));
    // Waiting for the last future is enough: in a serial queue a and b must have finished before
    // c.
    QCoro::waitFor(leftoverAwait(c));
    EXPECT_TRUE(a.isFinished());
    EXPECT_TRUE(b.isFinished());
    EXPECT_EQ(log,
              QStringList({QStringLiteral("a begins"), QStringLiteral("a ends"), QStringLiteral("b begins"),
                           QStringLiteral("b ends"), QStringLiteral("c begins"), QStringLiteral("c ends")}));
    // A later piece after the chain went idle starts at once.
    QCoro::waitFor(leftoverAwait(tasks.enqueue(step(QStringLiteral("d"), 1))));
    EXPECT_EQ(log.last(), QStringLiteral("d ends"));
}

} // namespace
