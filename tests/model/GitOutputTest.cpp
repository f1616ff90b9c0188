/*
 * Checks the parsers of git's worktree, status and diff output, and the search for the checkout
 * that a path belongs to. The fixture tests build a temporary repository with the git program and
 * feed its real output to the parsers, so they need git on the machine. The plain tests use
 * hand-written text and pointer files for broken or cut-off input that a healthy repository does
 * not give. Git runs through one helper, which records a failure when a command does not exit with
 * 0.
 */
#include "model/GitCheckoutLocation.h"
#include "model/GitFileChange.h"
#include "model/GitWorktree.h"
#include "model/Project.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace bramblet;
using Status = GitFileChange::Status;
using namespace std::string_literals;

namespace {
// The length travels with the std::u16string, so NUL separators inside a literal with the s suffix
// survive. A plain char16_t pointer would end at the first one.
QString z(const std::u16string &text)
{
    return QString::fromStdU16String(text);
}
} // namespace

namespace {

// A real repository: a worktree on a branch, a locked worktree, a rename, a binary file and a
// path with a space and a line break.
class GitRepo : public ::testing::Test {
protected:
    void SetUp() override
    {
        repo = dir.filePath("repo");
        QDir().mkpath(repo);
        // Naming the branch keeps the tests independent of the machine's init.defaultBranch.
        git({"init", "-q", "-b", "main"});
        // The commit below needs an identity, and the machine may have none configured.
        git({"config", "user.email", "t@example.com"});
        git({"config", "user.name", "T"});
        git({"config", "core.quotepath", "true"});
        dir.write("repo/old.txt", "one\ntwo\nthree\nfour\nfive\n");
        // The length is given because the first byte is NUL, which also makes git treat the file
        // as binary. The 12 bytes are four control bytes, seven of text and the literal's own
        // final NUL.
        dir.write("repo/image.bin", QByteArray("\x00\x01\x02\x03 binary", 12));
        dir.write("repo/keep.txt", "keep\n");
        git({"add", "."});
        git({"commit", "-q", "-m", "first"});
        // Needs the commit above to branch from. Branch and directory have different names, so the
        // lookups by one and by the other are separate cases.
        git({"worktree", "add", "-q", "-b", "feature/x", dir.filePath("wt")});
        git({"worktree", "add", "-q", "--detach", dir.filePath("locked")});
        git({"worktree", "lock", "--reason", "on a stick", dir.filePath("locked")});
    }

    // Runs git in the main checkout unless another directory is given. A failing command does not
    // stop the test, since googletest's ASSERT macros need a function that returns void.
    QByteArray git(const QStringList &args, const QString &where = {})
    {
        const auto r = test::runProgram("git", QStringList{"-C", where.isEmpty() ? repo : where} + args);
        EXPECT_EQ(r.exitCode, 0) << args.join(' ').toStdString() << ": " << r.err.toStdString();
        return r.out;
    }

    test::TempDir dir;
    QString repo;
};

} // namespace

TEST_F(GitRepo, WorktreeListFromRealOutput)
{
    const QList<GitWorktree> list =
        GitWorktree::parsePorcelain(QString::fromUtf8(git({"worktree", "list", "--porcelain", "-z"})));
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list.at(0).path, QDir(repo).canonicalPath()); // the main worktree comes first
    EXPECT_EQ(list.at(0).branch, "main");
    EXPECT_EQ(list.at(0).head.size(), 40);
    const auto wt =
        std::find_if(list.begin(), list.end(), [&](const GitWorktree &w) { return w.path == dir.filePath("wt"); });
    const auto locked =
        std::find_if(list.begin(), list.end(), [&](const GitWorktree &w) { return w.path == dir.filePath("locked"); });
    // Both iterators are dereferenced below, so a miss has to end the test here.
    ASSERT_NE(wt, list.end());
    ASSERT_NE(locked, list.end());
    EXPECT_EQ(wt->branch, "feature/x");
    EXPECT_FALSE(wt->isLocked);
    EXPECT_FALSE(locked->branch.has_value());
    EXPECT_TRUE(locked->isLocked);
    EXPECT_EQ(locked->lockReason, "on a stick");

    EXPECT_EQ(GitWorktree::matching("feature/x", list)->path, wt->path);
    // All three worktrees are at the same commit, so this short hash fits each of them. The
    // detached one must win over those that have a branch.
    EXPECT_EQ(GitWorktree::matching(locked->head.left(7), list)->path, locked->path); // detached: short HEAD
    EXPECT_EQ(GitWorktree::matching("wt", list)->path, wt->path);
    // A path below the worktree matches even though nothing exists there.
    EXPECT_EQ(GitWorktree::matching(wt->path + "/src/a", list)->path, wt->path);
    // Shares the worktree's path as text but not as a directory, so a bare prefix comparison would
    // wrongly match.
    EXPECT_FALSE(GitWorktree::matching(wt->path + "-other", list).has_value());
}

TEST_F(GitRepo, StatusAndNumstatFromRealOutput)
{
    git({"mv", "old.txt", "renamed.txt"});
    // 24 of the 28 bytes are unchanged, well above git's default rename threshold of 50 percent.
    dir.write("repo/renamed.txt", "one\ntwo\nthree\nfour\nfive\nsix\n");
    dir.write("repo/image.bin", QByteArray("\x00\x09\x02\x03 binary!", 13));
    dir.write("repo/dir with space/new\nline.txt", "hello\n");
    // Its text has nothing in common with the new file's, so git does not pair the deletion with
    // that addition as a rename.
    QFile::remove(dir.filePath("repo/keep.txt"));
    git({"add", "-A"});
    // Written after the add, so it stays untracked.
    dir.write("repo/untracked file.txt", "u\n");

    const auto status = GitFileChange::parseStatusPorcelain(
        QString::fromUtf8(git({"status", "--porcelain=v1", "-z", "-uall", "--ignore-submodules=all"})));
    QHash<QString, GitFileChange> byPath;
    for (const auto &c : status)
        byPath.insert(c.path, c);
    ASSERT_TRUE(byPath.contains("renamed.txt"));
    EXPECT_EQ(byPath["renamed.txt"].status, Status::renamed);
    EXPECT_EQ(byPath["renamed.txt"].originalPath, "old.txt");
    EXPECT_EQ(byPath["dir with space/new\nline.txt"].status, Status::added);
    EXPECT_EQ(byPath["keep.txt"].status, Status::deleted);
    EXPECT_EQ(byPath["image.bin"].status, Status::modified);
    EXPECT_EQ(byPath["untracked file.txt"].status, Status::untracked);
    EXPECT_EQ(status.size(), 5);

    // Both diffs take the same options so that they describe the same changes. With --cached the
    // untracked file is left out, which makes four entries instead of five.
    const QString nameStatus = QString::fromUtf8(git({"diff", "--cached", "-M", "--name-status", "-z", "HEAD"}));
    const QString numstat = QString::fromUtf8(git({"diff", "--cached", "-M", "--numstat", "-z", "HEAD"}));
    const auto changes = GitFileChange::parseNumstat(nameStatus, numstat);
    byPath.clear();
    for (const auto &c : changes)
        byPath.insert(c.path, c);
    EXPECT_EQ(changes.size(), 4);
    EXPECT_EQ(byPath["renamed.txt"].status, Status::renamed);
    EXPECT_EQ(byPath["renamed.txt"].originalPath, "old.txt");
    EXPECT_EQ(byPath["renamed.txt"].addedLines, 1);
    EXPECT_EQ(byPath["renamed.txt"].removedLines, 0);
    // Git prints dashes instead of counts for a binary file; that must read as no value, not as 0.
    EXPECT_FALSE(byPath["image.bin"].addedLines.has_value());
    EXPECT_FALSE(byPath["image.bin"].removedLines.has_value());
    EXPECT_EQ(byPath["dir with space/new\nline.txt"].addedLines, 1);
    EXPECT_EQ(byPath["keep.txt"].status, Status::deleted);
    EXPECT_EQ(byPath["keep.txt"].removedLines, 1);
}

TEST_F(GitRepo, CheckoutLocationsOfRepositoryAndWorktree)
{
    QDir().mkpath(dir.filePath("wt/deep/er"));
    const auto main = GitCheckoutLocation::locate(repo + "/");
    ASSERT_TRUE(main.has_value());
    EXPECT_EQ(main->checkout, repo);
    EXPECT_EQ(main->commonDirectory, repo + "/.git");

    const auto wt = GitCheckoutLocation::locate(dir.filePath("wt/deep/er"));
    ASSERT_TRUE(wt.has_value());
    EXPECT_EQ(wt->checkout, dir.filePath("wt"));
    // Compared in canonical form because the path found through the worktree may be spelled
    // differently.
    EXPECT_EQ(QDir(wt->commonDirectory).canonicalPath(), QDir(repo + "/.git").canonicalPath());
    EXPECT_EQ(findGitRepositoryRoot(dir.filePath("wt/deep/er")), dir.filePath("wt"));
    EXPECT_FALSE(findGitRepositoryRoot(dir.filePath("elsewhere")).has_value());
}

TEST(GitCheckoutLocationTest, PointerFiles)
{
    test::TempDir dir;
    // A .git file that does not start with a gitdir entry gives no location at all.
    dir.write("plain/.git", "not a pointer\n");
    EXPECT_FALSE(GitCheckoutLocation::locate(dir.filePath("plain")).has_value());

    QDir().mkpath(dir.filePath("gitdirs/one"));
    // The target is relative to the directory that holds the .git file, and the result has its
    // dots resolved.
    dir.write("linked/.git", "gitdir: ../gitdirs/./one\n");
    const auto l = GitCheckoutLocation::locate(dir.filePath("linked"));
    ASSERT_TRUE(l.has_value());
    EXPECT_EQ(l->commonDirectory, dir.filePath("gitdirs/one")); // no commondir file
}

TEST(GitWorktreeTest, ParsingEdgeCases)
{
    // Five records go in and three come out: the one without a worktree line and the one without a
    // path are dropped. The last record counts although no separator ends it.
    const auto list = GitWorktree::parsePorcelain(
        z(u"worktree /repo\0HEAD abc\0branch refs/heads/feature/x\0\0HEAD def\0\0worktree\0\0"
          u"worktree /repo/o\0branch refs/remotes/o/x\0locked\0prunable gone\0\0worktree ~/wt/\0bare"s));
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list.at(0).branch, "feature/x");
    // Just refs/heads/ is cut off; another kind of ref stays whole.
    EXPECT_EQ(list.at(1).branch, "refs/remotes/o/x");
    EXPECT_TRUE(list.at(1).isLocked);
    EXPECT_FALSE(list.at(1).lockReason.has_value());
    EXPECT_TRUE(list.at(1).isPrunable);
    EXPECT_EQ(list.at(1).head, "");
    EXPECT_EQ(list.at(2).path, QDir::homePath() + "/wt");
    EXPECT_TRUE(list.at(2).isBare);
}

TEST(GitFileChangeTest, StatusAndNumstatEdgeCases)
{
    // Status output gives the new path of a rename first and the old one second. The last entry
    // has a code but an empty path and is dropped.
    const auto status = GitFileChange::parseStatusPorcelain(z(u"R  new\0old\0 M mod\0?? un\0AB \0"s));
    ASSERT_EQ(status.size(), 3);
    EXPECT_EQ(status.at(0).path, "new");
    EXPECT_EQ(status.at(0).originalPath, "old");
    EXPECT_EQ(status.at(1).status, Status::modified);
    EXPECT_EQ(status.at(2).status, Status::untracked);

    // A trailing rename without its new path keeps the one path it has.
    const auto changes = GitFileChange::parseNumstat(z(u"M\0a\0R090\0b"s), z(u"-\t-\ta\0"s));
    // The numstat text does not mention b, so an entry needs no line counts to be listed.
    ASSERT_EQ(changes.size(), 2);
    EXPECT_FALSE(changes.at(0).addedLines.has_value());
    EXPECT_EQ(changes.at(1).path, "b");
    EXPECT_EQ(changes.at(1).originalPath, "b");
    EXPECT_EQ(GitFileChange::statusFromCode(u'U'), Status::modified);
    EXPECT_EQ(GitFileChange::statusFromCode(u'T'), Status::typeChanged);
}
