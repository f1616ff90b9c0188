// Leftover job worktrees over a real git repository and worktree, with a stand-in job runner that
// removes through git: a clean worktree goes at once; one with uncommitted files asks first and
// names how many would be lost; a refused removal shows why under its row.

#include "settings/LeftoverWorktrees.h"

#include "model/Error.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"

#include <QDir>
#include <QFile>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// A job runner whose list is the test's and whose removal runs git.
struct GitJobsPort : JobsSettingsPort {
    QList<LeftoverWorktree> list;
    QString repository;
    // Counts attempts, refused ones included, as it goes up before anything else happens.
    int removals = 0;
    std::optional<QString> refuseWith;
    QList<LeftoverWorktree> leftoverWorktrees() const override { return list; }
    QCoro::Task<> refreshLeftoverWorktrees() override { co_return; }
    // The worktree is taken by value, so the coroutine has its own copy and can still use it when
    // the entry leaves the list.
    QCoro::Task<> removeLeftoverWorktree(LeftoverWorktree worktree) override
    {
        ++removals;
        // Refusing before git runs leaves the folder on disk. The error is thrown inside a
        // coroutine, so it reaches whoever awaits the task.
        if (refuseWith) {
            throw Error(*refuseWith);
        }
        // Git refuses to remove a worktree with changed or untracked files unless forced. The
        // question has been answered by then, so force is right for both kinds.
        const ProgramResult result = runProgram(QStringLiteral("git"),
                                                {QStringLiteral("-C"), repository, QStringLiteral("worktree"),
                                                 QStringLiteral("remove"), QStringLiteral("--force"), worktree.path});
        if (result.exitCode != 0) {
            throw Error(QString::fromUtf8(result.err));
        }
        // The entry goes before the callback, so a listener that reads the list again no longer
        // finds it.
        list.removeAll(worktree);
        if (onChange) {
            onChange();
        }
        co_return;
    }
};

void gitIn(const QString &folder, const QStringList &arguments)
{
    QStringList full{QStringLiteral("-C"), folder};
    full += arguments;
    const ProgramResult result = runProgram(QStringLiteral("git"), full);
    // Git's error output is added to the failure, since the exit code alone wouldn't tell which
    // step went wrong or why.
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
}

struct WorktreeRepository {
    // Declared first because the two paths below are built from it, and members are set up in the
    // order of their declaration.
    TempDir dir;
    QString repository = dir.filePath(QStringLiteral("repo"));
    QString worktree = dir.filePath(QStringLiteral("job-item-1"));
    WorktreeRepository()
    {
        // The order matters: the folder must exist for git's -C, and the new worktree's branch
        // needs a commit to start from. The name and email given with -c let the commit work where
        // git has no user set up.
        QDir().mkpath(repository);
        gitIn(repository, {QStringLiteral("init"), QStringLiteral("-q")});
        gitIn(repository,
              {QStringLiteral("-c"), QStringLiteral("user.name=t"), QStringLiteral("-c"),
               QStringLiteral("user.email=t@e"), QStringLiteral("commit"), QStringLiteral("-q"),
               QStringLiteral("--allow-empty"), QStringLiteral("-m"), QStringLiteral("start")});
        // The worktree lies beside the repository, not inside it, on a new branch of its own.
        gitIn(repository,
              {QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("-b"),
               QStringLiteral("job/item-1"), worktree});
    }
    // The file is neither added nor committed, which is enough for it to count as lost. Its folder
    // must already exist, as opening a file doesn't create one.
    void writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile file(QDir(worktree).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

// An answer of 0 agrees to the removal and 1 declines it.
struct LeftoverCase {
    const char *name;
    int uncommittedFiles;
    std::optional<int> answer; // to the question, when one is asked
    bool removed;
};

const LeftoverCase leftoverCases[] = {
    {"cleanGoesWithoutAQuestion", 0, std::nullopt, true},
    {"uncommittedAsksAndRemoves", 2, 0, true},
    {"uncommittedDeclinedStays", 2, 1, false},
    {"oneFileIsNamedSingular", 1, 1, false},
};

class LeftoverRemovals : public ::testing::TestWithParam<LeftoverCase> {};

} // namespace

TEST_P(LeftoverRemovals, AskOnlyWhenFilesWouldBeLost)
{
    const LeftoverCase &c = GetParam();
    WorktreeRepository repo;
    // The counts build on each other: one file means notes.txt alone, two add a file in a
    // subfolder.
    if (c.uncommittedFiles >= 1) {
        repo.writeFile(QStringLiteral("notes.txt"), "draft");
    }
    if (c.uncommittedFiles >= 2) {
        QDir().mkpath(QDir(repo.worktree).filePath(QStringLiteral("sub")));
        repo.writeFile(QStringLiteral("sub/also.txt"), "more");
    }
    GitJobsPort jobs;
    jobs.repository = repo.repository;
    jobs.list = {{repo.worktree, QStringLiteral("job/item-1")}};
    Theme theme;
    QList<ConfirmationRequest> asked;
    // Stands in for the dialog: it keeps each request, so the test can check how many there were
    // and their wording, and answers at once.
    LeftoverWorktreesGroup group(theme, jobs, [&](const ConfirmationRequest &request, const Theme &) {
        asked.append(request);
        return c.answer;
    });
    bool settled = false;
    // Connected before the removal starts, so the signal can't be missed.
    QObject::connect(&group, &LeftoverWorktreesGroup::removalSettled, [&] { settled = true; });

    group.remove(jobs.list.first());
    // The row counts as busy as soon as remove returns, before the worktree has been checked or
    // removed. After the signal it must be free again, even when the user declined.
    EXPECT_TRUE(group.isRemoving(repo.worktree));
    ASSERT_TRUE(waitUntil([&] { return settled; }));

    EXPECT_EQ(asked.size(), c.uncommittedFiles > 0 ? 1 : 0);
    if (!asked.isEmpty()) {
        const QString expected = c.uncommittedFiles == 1
            ? QStringLiteral("1 file in it isn't committed and will be lost. The branch stays.")
            : QStringLiteral("%1 files in it aren't committed and will be lost. The branch stays.")
                  .arg(c.uncommittedFiles);
        EXPECT_EQ(asked.first().message, expected);
    }
    EXPECT_EQ(QDir(repo.worktree).exists(), !c.removed);
    // When the user declines, the job runner must not be asked at all.
    EXPECT_EQ(jobs.removals, c.removed ? 1 : 0);
    EXPECT_FALSE(group.isRemoving(repo.worktree));
}

INSTANTIATE_TEST_SUITE_P(LeftoverWorktrees, LeftoverRemovals, ::testing::ValuesIn(leftoverCases), caseName);

TEST(LeftoverWorktreesGroupRows, ARefusedRemovalShowsWhyAndNoListShowsNoGroup)
{
    WorktreeRepository repo;
    GitJobsPort jobs;
    jobs.repository = repo.repository;
    Theme theme;
    // Built while the list is still empty, so it has no buttons; the list is filled only
    // afterwards, for the second group.
    LeftoverWorktreesGroup empty(theme, jobs, [](const ConfirmationRequest &, const Theme &) { return 0; });
    EXPECT_TRUE(empty.findChildren<QPushButton *>().isEmpty());

    // The branch name ends in U+202E, a character that turns the direction of the text after it.
    // The row must still be built with its one button.
    jobs.list = {{repo.worktree, QStringLiteral("job/item-1\u202E")}};
    jobs.refuseWith = QStringLiteral("An item or a run uses this worktree now");
    LeftoverWorktreesGroup group(theme, jobs, [](const ConfirmationRequest &, const Theme &) { return 0; });
    ASSERT_EQ(group.findChildren<QPushButton *>(QStringLiteral("removeWorktree")).size(), 1);
    bool settled = false;
    QObject::connect(&group, &LeftoverWorktreesGroup::removalSettled, [&] { settled = true; });
    group.remove(jobs.list.first());
    ASSERT_TRUE(waitUntil([&] { return settled; }));
    // The reason is kept by the worktree's path and is the port's own text, unchanged.
    EXPECT_EQ(group.failure(repo.worktree), QStringLiteral("An item or a run uses this worktree now"));
    EXPECT_TRUE(QDir(repo.worktree).exists());
    // The button works again after a refusal, so the user can retry.
    EXPECT_TRUE(group.findChild<QPushButton *>(QStringLiteral("removeWorktree"))->isEnabled());
}
