// The drawer's bottom section: runs replaced in place, the selection after closing, unseen
// failures and the runs button, close requests for running runs, and the video queue with its
// resume point, finish, restore and title look-ups.

#include "drawer/FileDrawerStore.h"

#include "processes/ServiceViewModel.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace bramblet::test {
namespace {

// With nothing behind it, the runner starts no process; the tests move it from state to state with
// setState.
std::unique_ptr<ServiceViewModel> standaloneRunner()
{
    Service service;
    service.name = QStringLiteral("build");
    return std::make_unique<ServiceViewModel>(service, nullptr, nullptr, nullptr);
}

struct BottomFixture {
    FileDrawerStore store;
    QList<FileDrawerState> writes;
    QList<std::pair<QString, bool>> playerCalls;
    QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();

    BottomFixture()
    {
        store.loadVideo = [this](const YouTubeLink &link, bool autoplay) {
            playerCalls.append({link.videoId.value_or(QString()), autoplay});
        };
        // The store writes only after a restore, so an empty one is done up front; what it wrote
        // itself is cleared, and `writes` then holds only the test's own changes.
        store.restore({}, [this](const FileDrawerState &state) { writes.append(state); });
        writes.clear();
    }
    static YouTubeLink video(const QString &videoId)
    {
        // The result of parse is used unchecked, so callers must pass an id of the proper form,
        // eleven characters long.
        return *YouTubeLink::parse(QStringLiteral("https://www.youtube.com/watch?v=") + videoId);
    }
};

TEST(DrawerRuns, ARunStartedAgainKeepsItsPlaceAndApiRunsLeaveTheSelection)
{
    BottomFixture f;
    // The last argument asks for the run to be selected. It is false here, and the run becomes
    // current only because no other tab was.
    f.store.addRun(f.a, "shop", nullptr, false);
    EXPECT_EQ(f.store.currentBottomTab(), DrawerBottomTab::run(f.a)) << "nothing was current";
    f.store.addRun(f.b, "shop", nullptr, false);
    EXPECT_EQ(f.store.currentBottomTab(), DrawerBottomTab::run(f.a)) << "an API run leaves the selection";
    f.store.addRun(f.c, "blog", nullptr, true);
    EXPECT_EQ(f.store.currentBottomTab(), DrawerBottomTab::run(f.c));
    EXPECT_FALSE(f.store.isVisible()) << "adding a run never shows the drawer";
    // The same id replaces the entry where it stands: the order stays a, b, c and only the name
    // changes.
    f.store.addRun(f.a, "shop again", nullptr, false);
    ASSERT_EQ(f.store.runs().size(), 3);
    EXPECT_EQ(f.store.runs().first().serviceName, "shop again");
}

TEST(DrawerRuns, ClosingPicksTheFollowingTabThenTheNewLast)
{
    BottomFixture f;
    const QUuid d = QUuid::createUuid();
    // A playing video adds a tab that is not a run, so the steps below also show that closing the
    // last run goes to another run while one is left.
    f.store.playVideo(BottomFixture::video("dQw4w9WgXcQ"));
    for (const QUuid &id : {f.a, f.b, d})
        f.store.addRun(id, "svc", nullptr, false);
    f.store.selectBottomTab(DrawerBottomTab::run(f.b));
    // The runs are a, b, d with b current. Closing b selects d, which followed it; closing d, then
    // the last, selects a.
    f.store.closeRun(f.b);
    EXPECT_EQ(f.store.currentBottomTab(), DrawerBottomTab::run(d));
    f.store.closeRun(d);
    EXPECT_EQ(f.store.currentBottomTab(), DrawerBottomTab::run(f.a));
    // An unknown id leaves both the runs and the selection alone.
    f.store.closeRun(QUuid::createUuid());
    EXPECT_EQ(f.store.currentBottomTab(), DrawerBottomTab::run(f.a));
    f.store.stopVideo();
    f.store.closeRun(f.a);
    EXPECT_FALSE(f.store.currentBottomTab().has_value());
    EXPECT_FALSE(f.store.isVisible()) << "the last content went";
}

TEST(DrawerRuns, FailuresOffScreenWaitForTheRunsButton)
{
    BottomFixture f;
    const auto first = standaloneRunner();
    const auto second = standaloneRunner();
    f.store.addRun(f.a, "one", first.get(), false);
    f.store.addRun(f.b, "two", second.get(), false);
    // Run a is the current tab, but the drawer is hidden, so its failure counts as unseen just
    // like that of b.
    first->setState(ProcessState::failed);
    second->setState(ProcessState::failed);
    EXPECT_EQ(f.store.unseenFailures(), (QSet<QUuid>{f.a, f.b}));

    // Each press shows one unseen failure and takes it off the set: first a, then b. With none
    // left and a run on screen, the third press collapses the section.
    f.store.toggleRuns();
    EXPECT_TRUE(f.store.isShowingRun(f.a)) << "the earlier failure first";
    EXPECT_EQ(f.store.unseenFailures(), QSet<QUuid>{f.b});
    f.store.toggleRuns();
    EXPECT_TRUE(f.store.isShowingRun(f.b));
    f.store.toggleRuns();
    EXPECT_TRUE(f.store.isBottomCollapsed()) << "a press while a run is on screen collapses";

    // A failure on screen is seen at once; a run going again is no longer a failure.
    f.store.setBottomCollapsed(false);
    second->setState(ProcessState::failed);
    EXPECT_TRUE(f.store.unseenFailures().isEmpty());
    f.store.setBottomCollapsed(true);
    // While collapsed, even the run that was on screen goes unseen again. A crash counts as a
    // failure too.
    first->setState(ProcessState::crashed);
    EXPECT_EQ(f.store.unseenFailures(), QSet<QUuid>{f.a});
    first->setState(ProcessState::running);
    EXPECT_TRUE(f.store.unseenFailures().isEmpty());
}

TEST(DrawerRuns, ARunningRunAsksBeforeClosingAndAFinishedOneCloses)
{
    BottomFixture f;
    const auto runner = standaloneRunner();
    QList<QUuid> dismissed;
    f.store.dismissRun = [&](const QUuid &id) { dismissed.append(id); };
    f.store.addRun(f.a, "svc", runner.get(), true);
    runner->setState(ProcessState::running);
    // For a running run this only records the question; the run stays and dismissRun is not called
    // until it is really closed.
    f.store.closeRunAsking(f.a);
    ASSERT_TRUE(f.store.runAwaitingCloseConfirmation().has_value());
    EXPECT_EQ(f.store.runs().size(), 1);
    EXPECT_TRUE(dismissed.isEmpty());
    // Withdrawing the question closes nothing, so the run is still there for the second attempt.
    f.store.clearRunCloseConfirmation();
    runner->setState(ProcessState::stopped);
    f.store.closeRunAsking(f.a);
    EXPECT_TRUE(f.store.runs().isEmpty());
    EXPECT_EQ(dismissed, QList<QUuid>{f.a});
}

TEST(DrawerVideo, AnInterruptedVideoResumesWhereItWasAfterTheNextOneEnds)
{
    BottomFixture f;
    const YouTubeLink first = BottomFixture::video("aaaaaaaaaaa");
    const YouTubeLink second = BottomFixture::video("bbbbbbbbbbb");
    f.store.playVideo(first);
    EXPECT_TRUE(f.store.isVisible());
    // The player reports another video than the link names, as happens when a playlist moves on.
    // Both the position and this id are kept for resuming.
    f.store.videoProgressed(42.9, QStringLiteral("ccccccccccc"));
    // The interrupted video goes to the queue with its position cut to whole seconds, 42.9 to 42,
    // and with the id the player reported.
    f.store.playVideo(second);
    ASSERT_EQ(f.store.queue().size(), 1);
    EXPECT_EQ(f.store.queue().first().startSeconds, 42);
    EXPECT_EQ(f.store.queue().first().videoId, "ccccccccccc") << "the video the playlist page was on";
    f.store.videoFinished();
    ASSERT_TRUE(f.store.nowPlaying().has_value());
    // The parked entry is the same link with its old id, so anything stored under that id, such as
    // a title, still fits.
    EXPECT_EQ(f.store.nowPlaying()->id, first.id);
    EXPECT_EQ(f.store.nowPlaying()->startSeconds, 42);
    EXPECT_TRUE(f.store.queue().isEmpty());

    // The end with an empty queue keeps the video but saves it as not playing.
    f.store.videoFinished();
    EXPECT_TRUE(f.store.hasFinished());
    ASSERT_TRUE(f.writes.last().video.has_value());
    EXPECT_FALSE(f.writes.last().video->nowPlaying.has_value());
    // Progress means the video is playing again, so the finished mark goes. The malformed id is
    // not taken over, and the resume point keeps the last valid one.
    f.store.videoProgressed(1, QStringLiteral("not-an-id!"));
    EXPECT_FALSE(f.store.hasFinished());
    EXPECT_EQ(f.store.resumePoint()->videoId, "ccccccccccc");
    f.store.stopVideo();
    EXPECT_EQ(f.store.queue().size(), 1) << "stopping an unfinished video parks it";
}

TEST(DrawerVideo, NextDropsThePlayingVideoAndFinishedVideosAreNotParked)
{
    BottomFixture f;
    f.store.playVideo(BottomFixture::video("aaaaaaaaaaa"));
    f.store.queueVideo(BottomFixture::video("bbbbbbbbbbb"));
    // Unlike playVideo, this doesn't park the video it replaces: the first one is dropped and the
    // queue ends up empty.
    f.store.playNextVideo();
    EXPECT_EQ(f.store.nowPlaying()->videoId, "bbbbbbbbbbb");
    EXPECT_TRUE(f.store.queue().isEmpty());
    f.store.videoFinished();
    // The video had reached its end, so there is nothing to resume and it isn't put back in the
    // queue.
    f.store.stopVideo();
    EXPECT_TRUE(f.store.queue().isEmpty());
    EXPECT_FALSE(f.store.nowPlaying().has_value());
}

TEST(DrawerVideo, RestoreWaitsAtTheSavedPositionAndDropsInvalidLinks)
{
    FileDrawerState state;
    YouTubeLink playing = BottomFixture::video("aaaaaaaaaaa");
    playing.startSeconds = 90;
    YouTubeLink broken = BottomFixture::video("bbbbbbbbbbb");
    // Set after parsing, as a damaged state file could hold it. Restore checks the id itself and
    // drops the link before it reaches the player or the title look-up.
    broken.videoId = QStringLiteral("<script>");
    state.video = FileDrawerState::Video{playing, {broken, BottomFixture::video("ccccccccccc")}};
    FileDrawerStore store;
    QList<std::pair<qint64, bool>> loads;
    store.loadVideo = [&](const YouTubeLink &link, bool autoplay) { loads.append({link.startSeconds, autoplay}); };
    QList<std::function<void(std::optional<QString>)>> lookups;
    store.lookUpTitle = [&](const YouTubeLink &, std::function<void(std::optional<QString>)> reply) {
        // Replies are held back so the test can give them late and out of order.
        lookups.append(std::move(reply));
    };
    store.restore(state, [](const FileDrawerState &) {});
    // Loaded once at second 90 with autoplay off, so nothing starts to play at launch.
    EXPECT_EQ(loads, (QList<std::pair<qint64, bool>>{{90, false}}));
    ASSERT_EQ(store.queue().size(), 1);
    // One look-up for the playing video and one for the valid queued link, in that order; the
    // dropped link causes none.
    ASSERT_EQ(lookups.size(), 2);
    // A title for a link no longer queued is dropped; one for the playing link is kept.
    const QUuid queuedId = store.queue().first().id;
    // Removed while its look-up is still open, so the reply below arrives for an id the store no
    // longer has.
    store.removeQueuedVideo(queuedId);
    lookups.at(1)(QStringLiteral("Late"));
    lookups.at(0)(QStringLiteral("Playing"));
    EXPECT_EQ(store.titles(), (QMap<QUuid, QString>{{playing.id, "Playing"}}));
}

TEST(DrawerVideo, NothingIsWrittenBeforeTheLaunchRestore)
{
    FileDrawerStore store;
    int writes = 0;
    // The function that writes is handed over by restore, so this change has nowhere to go yet.
    store.queueVideo(BottomFixture::video("aaaaaaaaaaa"));
    store.restore({}, [&](const FileDrawerState &) { ++writes; });
    // Restore may write on its own, so the count is taken after it and the next change must add
    // exactly one.
    const int afterRestore = writes;
    store.queueVideo(BottomFixture::video("bbbbbbbbbbb"));
    EXPECT_EQ(writes, afterRestore + 1);
}

} // namespace
} // namespace bramblet::test
