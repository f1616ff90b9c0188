// The drawer's store: new tabs go in front and an open review or run is selected again, closing
// picks the neighbour and hides an empty drawer, the guide, job worktrees refused, a review closed
// through a linked parent folder, scroll positions written once after a burst, and what restore
// keeps and writes back.

#include "drawer/FileDrawerStore.h"

#include "support/EventLoop.h"
#include "support/TestSupport.h"
#include "worktrees/ChangesReview.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// Job worktrees the store is told about, by folder.
struct DrawerJobLookup : JobWorktreeLookup {
    QMap<QString, Known> known;
    // A folder without an entry yields a default Known, which the store treats as an ordinary
    // folder.
    Known lookupKnown(const QString &path) const override { return known.value(path); }
};

struct DrawerFixture {
    TempDir temp;
    // Shared with the store, so entries a test adds later count from the next call on. It must be
    // declared before the store that is built from it.
    std::shared_ptr<DrawerJobLookup> jobs = std::make_shared<DrawerJobLookup>();
    FileDrawerStore store{jobs};
    QList<FileDrawerState> writes;

    DrawerFixture()
    {
        store.restore({}, [this](const FileDrawerState &state) { writes.append(state); });
        // Leaves only writes caused by the test itself, which lets a test check that a refused
        // action writes nothing.
        writes.clear();
    }
    QString folder(const QString &name)
    {
        // The folder is really created, parents included, so a test about a refused or closed
        // review doesn't depend on a missing path.
        QDir().mkpath(temp.filePath(name));
        return temp.filePath(name);
    }
    QStringList titles() const
    {
        QStringList result;
        for (const DrawerTab &tab : store.tabs())
            result.append(tab.review() ? tab.review()->title() : QStringLiteral("run"));
        return result;
    }
    QString activeTitle() const
    {
        const std::optional<DrawerTab> tab = store.activeTab();
        return tab && tab->review() ? tab->review()->title() : QString();
    }
};

TEST(FileDrawerStore, NewTabsGoInFrontAndAnOpenReviewOrRunIsSelectedAgain)
{
    DrawerFixture f;
    const QString shop = f.folder("shop");
    EXPECT_EQ(f.store.openChanges("shop", shop, "ui"), std::nullopt);
    EXPECT_EQ(f.store.openChanges("lib", f.folder("lib"), "ui"), std::nullopt);
    EXPECT_EQ(f.titles(), (QStringList{"lib", "shop"}));
    EXPECT_TRUE(f.store.isVisible());

    // Same folder, so the tab opened earlier is selected and keeps its title and place; the new
    // title "again" is not used.
    EXPECT_EQ(f.store.openChanges("again", shop, "agent"), std::nullopt);
    EXPECT_EQ(f.titles(), (QStringList{"lib", "shop"}));
    EXPECT_EQ(f.activeTitle(), "shop");
    // The folder is compared as written: with a trailing "/" it is another tab.
    f.store.openChanges("slash", shop + "/", "ui");
    EXPECT_EQ(f.titles().size(), 3);

    const QUuid job = QUuid::createUuid(), run = QUuid::createUuid();
    f.store.openJobRun(job, run);
    // Runs are told apart by the run id alone: the other job id adds no tab, and the first job
    // stays on it.
    f.store.openJobRun(QUuid::createUuid(), run);
    EXPECT_EQ(f.titles(), (QStringList{"run", "slash", "lib", "shop"}));
    EXPECT_EQ(f.store.activeTab()->jobRun()->jobId, job);
    ASSERT_FALSE(f.writes.isEmpty());
    EXPECT_EQ(f.writes.last().activeTabIndex, 0);
}

struct DrawerCloseCase {
    const char *name;
    int active; // index of the active tab before closing
    int closed;
    const char *activeAfter;
};

class FileDrawerClosing : public ::testing::TestWithParam<DrawerCloseCase> {};

TEST_P(FileDrawerClosing, TheNeighbourTakesThePlaceOfTheClosedActiveTab)
{
    const DrawerCloseCase c = GetParam();
    DrawerFixture f;
    // New tabs go in front, so opening c, b, a gives the order a, b, c that the indices in the
    // cases refer to.
    for (const char *name : {"c", "b", "a"})
        f.store.openChanges(name, f.folder(name), "ui");
    ASSERT_EQ(f.titles(), (QStringList{"a", "b", "c"}));
    f.store.selectTab(f.store.tabs().at(c.active).id());
    f.store.closeTab(f.store.tabs().at(c.closed).id());
    EXPECT_EQ(f.activeTitle(), QString::fromLatin1(c.activeAfter));
}

// With tabs a, b, c: closing b at index 1 lets c move into its place; closing c at index 2 leaves
// nothing after it, so b before it is taken; closing c while a is active changes no selection.
INSTANTIATE_TEST_SUITE_P(Cases, FileDrawerClosing,
                         ::testing::Values(DrawerCloseCase{"activeInTheMiddle", 1, 1, "c"},
                                           DrawerCloseCase{"activeLast", 2, 2, "b"},
                                           DrawerCloseCase{"inactive", 0, 2, "a"}),
                         caseName);

TEST(FileDrawerStore, TheLastTabClosedHidesTheDrawerUnlessTheGuideIsOpen)
{
    DrawerFixture f;
    f.store.openChanges("shop", f.folder("shop"), "ui");
    f.store.closeTab(QUuid::createUuid()); // not there: nothing happens
    EXPECT_EQ(f.titles().size(), 1);
    f.store.closeTab(f.store.tabs().first().id());
    EXPECT_FALSE(f.store.isVisible());
    EXPECT_FALSE(f.writes.last().isVisible);

    f.store.openGuide();
    // Opening a review covers the guide without closing it, which is why the guide comes back once
    // the last tab is closed and keeps the drawer visible.
    f.store.openChanges("shop", f.folder("shop"), "ui");
    EXPECT_FALSE(f.store.isShowingGuide());
    f.store.closeTab(f.store.tabs().first().id());
    EXPECT_TRUE(f.store.isVisible());
    EXPECT_TRUE(f.store.isShowingGuide());
    int closed = 0;
    f.store.onGuideClosed = [&closed] { ++closed; };
    // With no tab left, closing the guide leaves the drawer empty, so it hides as well. The
    // callback must come once, not again from the hiding.
    f.store.closeGuide();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(f.store.isVisible());
}

TEST(FileDrawerStore, JobWorktreesAreRefusedAndChangeNothing)
{
    DrawerFixture f;
    const QString inside = f.folder("job/src"), gone = f.folder("gone");
    f.jobs->known.insert(inside, {JobWorktreeLookup::Kind::inside, f.temp.filePath("job"), "x", {}, {}});
    // The folder exists on disk; it is the entry in the look-up that gets it refused, with another
    // message than for a folder inside a worktree.
    f.jobs->known.insert(gone, {JobWorktreeLookup::Kind::worktree, gone, {}, {}, {}});
    EXPECT_EQ(
        f.store.openChanges("src", inside, "agent"),
        QStringLiteral("This folder is inside a job worktree. Open the worktree with Review Changes on its item."));
    EXPECT_EQ(f.store.openChanges("gone", gone, "agent"), QStringLiteral("The worktree is gone"));
    EXPECT_TRUE(f.store.tabs().isEmpty());
    // A refusal must not touch the drawer, so there is nothing to save.
    EXPECT_TRUE(f.writes.isEmpty());
}

TEST(FileDrawerStore, AReviewIsClosedThroughALinkedParentButNotForASubfolder)
{
    DrawerFixture f;
    const QString shop = f.folder("real/shop");
    f.folder("real/shop/sub");
    // link/shop and real/shop are now the same folder under two paths.
    ASSERT_TRUE(QFile::link(f.temp.filePath("real"), f.temp.filePath("link")));
    f.store.openChanges("sub", shop + "/sub", "ui");
    f.store.openChanges("shop", shop, "ui");
    // Closing resolves links, unlike opening, which compares paths as written. Only the tab for
    // that very folder goes; the one for real/shop/sub stays, although it lies inside.
    f.store.closeChangesTab(f.temp.filePath("link/shop"));
    EXPECT_EQ(f.titles(), (QStringList{"sub"}));
}

TEST(FileDrawerStore, ScrollPositionsAreWrittenOnceAfterABurstAndPrunedWithTheirTabs)
{
    DrawerFixture f;
    // Must be set before the first offset, since the delay is used when a write is scheduled.
    f.store.scrollSaveDelayMs = 50;
    const QString shop = f.folder("shop");
    f.store.openChanges("shop", shop, "ui");
    f.writes.clear();
    // All three offsets fall within one delay, so they share a single write that carries the last
    // value, 30.
    for (double offset : {10.0, 20.0, 30.0})
        f.store.setScrollOffset("changes:" + shop, offset);
    ASSERT_TRUE(waitUntil([&] { return !f.writes.isEmpty(); }));
    // Lets anything still queued run, so a second write would be counted below.
    runPostedEvents();
    ASSERT_EQ(f.writes.size(), 1);
    EXPECT_EQ(f.writes.last().scrollOffsets.value("changes:" + shop), 30.0);
    f.store.setScrollOffset("changes:" + shop, 30.0); // unchanged: no write is scheduled
    EXPECT_FALSE(f.store.isScrollSavePending());

    // The offset is stored under the review's folder and leaves with its tab; otherwise the state
    // would collect positions for folders nobody has open.
    f.store.closeTab(f.store.tabs().first().id());
    EXPECT_FALSE(f.writes.last().scrollOffsets.contains("changes:" + shop));
}

TEST(FileDrawerStore, RestoreKeepsWhatStillExistsSelectsByStoredPlaceAndWritesTheResultOnce)
{
    TempDir temp;
    QDir().mkpath(temp.filePath("shop"));
    temp.write("notes.md", "x");
    FileDrawerState stored;
    stored.isVisible = true;
    using Tab = FileDrawerState::Tab;
    // deleted.md and gone are never created, so the tabs at 0 and 1 are dropped. The job run is
    // kept although its ids are random, because restoring doesn't look for the run itself.
    stored.tabs = {Tab{Tab::File{temp.filePath("deleted.md")}}, Tab{Tab::Changes{"gone", temp.filePath("gone")}},
                   Tab{Tab::File{temp.filePath("notes.md")}}, Tab{Tab::Changes{"shop", temp.filePath("shop")}},
                   Tab{Tab::Job{QUuid::createUuid(), QUuid::createUuid()}}};
    stored.activeTabIndex = 3;
    stored.scrollOffsets = {{"changes:" + temp.filePath("shop"), 5}, {"changes:" + temp.filePath("gone"), 7}};

    FileDrawerStore store;
    QList<FileDrawerState> writes;
    store.restore(stored, [&writes](const FileDrawerState &state) { writes.append(state); });
    ASSERT_EQ(writes.size(), 1);
    const FileDrawerState &written = writes.first();
    EXPECT_EQ(written.tabs, (QList<Tab>{stored.tabs.at(2), stored.tabs.at(3), stored.tabs.at(4)}));
    // Stored index 3 is the shop tab. Once the two tabs before it are gone it sits at 1, so the
    // index is mapped to the tab and not copied.
    EXPECT_EQ(written.activeTabIndex, 1);
    // The offset for the dropped folder goes with its tab.
    EXPECT_EQ(written.scrollOffsets, (QMap<QString, double>{{"changes:" + temp.filePath("shop"), 5}}));
    EXPECT_TRUE(store.isVisible());

    // An active index that points at a dropped tab selects the first kept one.
    stored.activeTabIndex = 0;
    FileDrawerStore again;
    again.restore(stored, [](const FileDrawerState &) {});
    EXPECT_EQ(again.activeTabId(), again.tabs().first().id());
}

} // namespace
} // namespace bramblet::test
