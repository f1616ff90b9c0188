// The folder tree watcher on real folders: every folder of the tree is watched, git's object store
// and the ignored folders are not, a folder made later is watched with what it holds, a change deep
// in the tree is heard, and past the watch limit the watcher polls. The change review builds on it:
// a file written deep in a checkout, or in a linked worktree, is read again without asking, and
// ignored folders stay unwatched.

#include "worktrees/FolderTreeWatcher.h"
#include "worktrees/ChangesReview.h"

#include "GitFixture.h"

#include <QSignalSpy>

namespace bramblet::test {
namespace {

class FolderTreeWatcherTest : public GitFixture {
protected:
    QString tree;

    void SetUp() override
    {
        tree = makeRepository();
        write(tree + "/src/app/main.c", "int main;\n");
        write(tree + "/node_modules/left/index.js", "1\n");
        write(tree + "/.gitignore", "node_modules/\n");
    }

    static bool waitReady(FolderTreeWatcher &watcher)
    {
        return waitUntil([&] { return watcher.isReady(); });
    }
};

TEST_F(FolderTreeWatcherTest, WatchesEveryFolderButTheSkippedOnesAndFollowsNewFolders)
{
    FolderTreeWatcher watcher(tree, {}, {tree + "/node_modules"});
    watcher.start();
    ASSERT_TRUE(waitReady(watcher));
    const QStringList watched = watcher.watchedFolders();
    EXPECT_TRUE(watched.contains(tree + "/src/app"));
    EXPECT_TRUE(watched.contains(tree + "/.git/refs/heads"));
    for (const QString &folder : watched) {
        EXPECT_FALSE(folder.startsWith(tree + "/node_modules")) << folder.toStdString();
        EXPECT_FALSE(folder.startsWith(tree + "/.git/objects")) << folder.toStdString();
    }

    QSignalSpy changes(&watcher, &FolderTreeWatcher::changed);
    write(tree + "/src/app/main.c", "int main(void);\n");
    ASSERT_TRUE(waitUntil([&] { return !changes.isEmpty(); }));

    // A folder moved in with folders inside is watched all the way down.
    write(at("outside/deep/er/file.txt"), "x\n");
    ASSERT_TRUE(QDir().rename(at("outside"), tree + "/moved"));
    ASSERT_TRUE(waitUntil([&] { return watcher.watchedFolders().contains(tree + "/moved/deep/er"); }));
    changes.clear();
    write(tree + "/moved/deep/er/file.txt", "y\n");
    EXPECT_TRUE(waitUntil([&] { return !changes.isEmpty(); }));

    // A removed folder gives its watch back.
    ASSERT_TRUE(QDir(tree + "/moved").removeRecursively());
    EXPECT_TRUE(waitUntil([&] { return !watcher.watchedFolders().contains(tree + "/moved/deep/er"); }));
    EXPECT_FALSE(watcher.isPolling());
}

TEST_F(FolderTreeWatcherTest, PastTheWatchLimitItPollsInstead)
{
    FolderTreeWatcher watcher(tree, {}, {});
    watcher.watchLimit = 3;
    watcher.start();
    ASSERT_TRUE(waitReady(watcher));
    EXPECT_TRUE(watcher.isPolling());
    EXPECT_TRUE(watcher.watchedFolders().isEmpty());
    QSignalSpy changes(&watcher, &FolderTreeWatcher::changed);
    EXPECT_TRUE(waitUntil([&] { return !changes.isEmpty(); }, 3 * FolderTreeWatcher::pollIntervalMs));
}

TEST_F(FolderTreeWatcherTest, AReviewRereadsADeepChangeAndLeavesIgnoredFoldersUnwatched)
{
    commitAll(tree, "tree");
    git(tree, {"worktree", "add", "-q", "-b", "login", at("shop-login")});
    write(at("shop-login/node_modules/right/index.js"), "1\n");
    for (const QString &folder : {tree, at("shop-login")}) {
        SCOPED_TRACE(folder.toStdString());
        ChangesReview review("Shop", folder);
        review.refreshDelayMs = 50;
        review.refresh();
        ASSERT_TRUE(waitUntil([&] { return review.hasLoaded() && review.watcher() && review.watcher()->isReady(); }));
        for (const QString &watched : review.watcher()->watchedFolders())
            EXPECT_FALSE(watched.contains("/node_modules")) << watched.toStdString();
        write(folder + "/src/app/main.c", "changed\n");
        EXPECT_TRUE(waitUntil([&] { return review.snapshot().uncommitted.size() == 1; }));
    }
}

} // namespace
} // namespace bramblet::test
