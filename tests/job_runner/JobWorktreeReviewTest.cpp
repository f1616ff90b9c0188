// Review Changes on a job item's worktree, with real git and the job runner's own lookup: the run's
// commit against its base (not the folder's later changes), a file's diff read without the
// repository's text conversion, the refusals of a run without a commit and of a folder inside a
// job worktree, and the drawer and the worktree store refusing to open a folder inside one or a
// worktree whose tests run.

#include "drawer/FileDrawerStore.h"
#include "job_runner/JobWorktreeChecks.h"
#include "job_runner/JobWorktreeCommit.h"
#include "job_runner/JobWorktreeCreation.h"
#include "job_runner/LiveJobWorktreeLookup.h"
#include "worktrees/ChangesReview.h"
#include "worktrees/WorktreeStore.h"

#include "JobGitFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <qcoro/qcorotask.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

class JobWorktreeReviewing : public JobGitFixture {
protected:
    std::shared_ptr<LiveJobWorktreeLookup> lookup = std::make_shared<LiveJobWorktreeLookup>();

    void TearDown() override
    {
        JobWorktree::resetKnownWorktrees();
        JobGitFixture::TearDown();
    }

    // A job worktree on a repository whose .txt files have a text conversion that leaves a mark when
    // it runs, with the agent's changes committed by Bramblet when `commit` is set.
    JobItemWorktree reviewedWorktree(bool commit)
    {
        const QString repo = makeRepository();
        write(repo + QStringLiteral("/.gitattributes"), "*.txt diff=marking\n");
        write(repo + QStringLiteral("/notes.txt"), "one\ntwo\n");
        commitAll(repo, QStringLiteral("notes"));
        git(repo,
            {QStringLiteral("config"), QStringLiteral("diff.marking.textconv"),
             QStringLiteral("sh -c 'touch ") + at(QStringLiteral("converted")) + QStringLiteral("; cat \"$0\"'")});
        QDir().mkpath(at(QStringLiteral("run")));
        const auto made = QCoro::waitFor(jobCatching(JobWorktree::create(
            plan(repo, QStringLiteral("job/r/one"), at(QStringLiteral("wt-one")), at(QStringLiteral("run"))),
            JobWorktreeBase::defaultBranch())));
        EXPECT_TRUE(made.value) << made.failure.value_or(QString()).toStdString();
        JobItemWorktree worktree = made.value.value_or(JobItemWorktree());
        if (commit) {
            write(worktree.path + QStringLiteral("/notes.txt"), "one\nTWO\nthree\n");
            write(worktree.path + QStringLiteral("/added.txt"), "new\n");
            const auto inspection =
                QCoro::waitFor(JobWorktree::commitChanges(worktree, QStringLiteral("Job change"), {}));
            EXPECT_TRUE(inspection);
            if (inspection)
                worktree = inspection->worktree;
        }
        JobWorktree::registerKnownWorktrees({worktree}, true);
        return worktree;
    }
};

TEST_F(JobWorktreeReviewing, ShowsTheRunsCommitAgainstItsBase)
{
    const JobItemWorktree worktree = reviewedWorktree(true);
    ASSERT_TRUE(worktree.headCommit);
    // Changed in the folder after Bramblet's commit: not part of the run's review.
    write(worktree.path + QStringLiteral("/later.txt"), "later\n");

    const JobWorktreeLookup::Known known = lookup->lookupKnown(worktree.path);
    EXPECT_EQ(known.kind, JobWorktreeLookup::Kind::worktree);
    EXPECT_EQ(known.headCommit, worktree.headCommit);
    EXPECT_FALSE(known.gitDirectory.isEmpty());

    const ChangesReview::Snapshot snapshot = QCoro::waitFor(ChangesReview::readSnapshot(worktree.path, lookup));
    EXPECT_EQ(snapshot.failure, std::nullopt) << snapshot.failure.value_or(QString()).toStdString();
    ASSERT_TRUE(snapshot.jobWorktree);
    EXPECT_TRUE(snapshot.uncommitted.isEmpty());
    QStringList paths;
    for (const GitFileChange &change : snapshot.sinceBase)
        paths.append(change.path);
    EXPECT_EQ(paths, (QStringList{QStringLiteral("added.txt"), QStringLiteral("notes.txt")}));
    EXPECT_EQ(snapshot.baseName, QStringLiteral("the base commit"));
    EXPECT_EQ(snapshot.baseCommit, worktree.baseCommit);
    EXPECT_EQ(snapshot.headCommit, *worktree.headCommit);

    // A file's diff: the committed lines, read without the repository's text conversion.
    const GitFileChange notes = snapshot.sinceBase.at(1);
    const std::variant<LineDiff, QString> diff =
        QCoro::waitFor(ChangesReview::readJobWorktreeFileDiff(notes, *snapshot.jobWorktree, lookup));
    ASSERT_TRUE(std::holds_alternative<LineDiff>(diff)) << std::get<QString>(diff).toStdString();
    EXPECT_EQ(std::get<LineDiff>(diff).addedCount, 2);
    EXPECT_EQ(std::get<LineDiff>(diff).removedCount, 1);
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("converted")))) << "the text conversion ran";

    // The review itself, as the drawer's tab holds it, ends on the commit and loads the same diff.
    ChangesReview review(QStringLiteral("one"), worktree.path, lookup);
    review.refreshDelayMs = 50;
    review.load();
    ASSERT_TRUE(waitUntil([&] { return review.hasLoaded(); }, kProgramDeadlineMs));
    EXPECT_EQ(review.comparison(), ChangesReview::Comparison::sinceBase);
    QCoro::waitFor(review.loadDiff(notes));
    ASSERT_TRUE(review.fileState(notes)->diff());
    EXPECT_EQ(review.fileState(notes)->diff()->addedCount, 2);
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("converted"))));
}

TEST_F(JobWorktreeReviewing, ARunWithoutACommitAndAFolderInsideAreRefused)
{
    const JobItemWorktree worktree = reviewedWorktree(false);
    ASSERT_FALSE(worktree.headCommit);
    const ChangesReview::Snapshot snapshot = QCoro::waitFor(ChangesReview::readSnapshot(worktree.path, lookup));
    EXPECT_EQ(snapshot.failure,
              QStringLiteral("Bramblet didn't commit this run's changes, so there is nothing to review."));
    EXPECT_TRUE(snapshot.jobWorktree);
    GitFileChange file;
    file.path = QStringLiteral("notes.txt");
    const std::variant<LineDiff, QString> diff =
        QCoro::waitFor(ChangesReview::readJobWorktreeFileDiff(file, lookup->lookupKnown(worktree.path), lookup));
    EXPECT_EQ(std::get_if<QString>(&diff) ? *std::get_if<QString>(&diff) : QString(),
              QStringLiteral("Bramblet didn't commit this run's changes."));

    const QString inside = worktree.path + QStringLiteral("/sub");
    QDir().mkpath(inside);
    EXPECT_EQ(lookup->lookupKnown(inside).kind, JobWorktreeLookup::Kind::inside);
    EXPECT_EQ(QCoro::waitFor(ChangesReview::readSnapshot(inside, lookup)).failure,
              QStringLiteral("This folder is inside a job worktree. Open the worktree with Review Changes on its "
                             "item."));
    FileDrawerStore drawer(lookup);
    drawer.restore({}, [](const FileDrawerState &) {});
    EXPECT_TRUE(drawer.openChanges(QStringLiteral("sub"), inside, QStringLiteral("test")).has_value());

    // While its tests run, the worktree itself is neither opened nor read.
    JobWorktree::addTestProcess(worktree.path, 1);
    const auto endTests = qScopeGuard([&] { JobWorktree::removeTestProcess(worktree.path, 1); });
    const QString running =
        QStringLiteral("The tests are running in the worktree. Review Changes waits until they end.");
    EXPECT_EQ(drawer.openChanges(QStringLiteral("one"), worktree.path, QStringLiteral("test")), running);
    EXPECT_EQ(QCoro::waitFor(ChangesReview::readSnapshot(worktree.path, lookup)).failure, running);
    EXPECT_EQ(WorktreeStore(lookup).jobFolderOpenProblem(worktree.path), running);
    EXPECT_EQ(WorktreeStore(lookup).jobFolderOpenProblem(inside),
              QStringLiteral("This folder is inside a job worktree. Open the worktree with Review Changes on its "
                             "item."));
}

} // namespace
