// The drawer's player over real media files decoded by FFmpeg: views of one file share its
// player and the last to go pauses it, a click on the picture plays or pauses (a double click at
// most once), a video at its end starts again, zoom stays within 1 to 16, and audio shows the
// waveform over a 60-pixel player with no zoom.

#include "KitEnvironment.h"
#include "Snapshot.h"

#include "drawer/FileDrawerStore.h"
#include "drawer/OpenFile.h"
#include "file_views/FileContentView.h"
#include "file_views/FileDrawerView.h"
#include "file_views/FileEditor.h"
#include "file_views/FileImageView.h"
#include "file_views/FilePlayerView.h"
#include "file_views/MediaGalleryView.h"
#include "file_views/MediaViewer.h"
#include "file_views/VideoStill.h"
#include "model/BuiltInTheme.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"

#include <QGraphicsView>
#include <QMediaPlayer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// As the program's main chooses it, before any player exists.
[[maybe_unused]] const bool playerBackendChosen = [] {
    // Because a namespace-scope constant is initialised by this lambda, the variable is set before
    // the test bodies run. Qt Multimedia picks its backend when it is first needed, so setting it
    // inside a test could come too late.
    qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    return true;
}();

// Has ffmpeg encode a generated picture or tone into the test's own folder, so no media file needs
// to be kept with the tests. A failed run is recorded with EXPECT, since ASSERT cannot be used in
// a function that returns a value; the path comes back either way and the caller goes on.
QString playerMedia(const TempDir &dir, const QString &name, const QStringList &source)
{
    const QString path = dir.filePath(name);
    QStringList arguments{QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
                          QStringLiteral("lavfi"), QStringLiteral("-i")};
    // The first entry of source must be the lavfi graph, because it lands right behind -i; the
    // entries after it become output options. With -y ffmpeg overwrites without asking, so it
    // cannot stall on a question.
    arguments << source << QStringLiteral("-y") << path;
    const ProgramResult result = runProgram(QStringLiteral("ffmpeg"), arguments, {}, kProgramDeadlineMs);
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    return path;
}

// Two seconds at 10 frames a second, 20 frames of 160 x 120. The length matters beyond this
// function: the click test looks for "0:02" in the time text, and the end-of-video test plays the
// clip through.
QString playerVideo(const TempDir &dir)
{
    return playerMedia(dir, QStringLiteral("clip.mp4"),
                       {QStringLiteral("testsrc=size=160x120:rate=10"), QStringLiteral("-t"), QStringLiteral("2"),
                        QStringLiteral("-c:v"), QStringLiteral("mpeg4")});
}

// Declared first in each test that uses it, so it is destroyed last: the theme, the store and the
// folder with the media outlive the files and views made from them.
struct PlayerRig {
    TempDir dir;
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    FileDrawerStore store;
};

// A file without a player counts as not playing, so the tests can ask this at any point in a
// file's life.
bool playerIsPlaying(OpenFile &file)
{
    return file.player() != nullptr && file.player()->playbackState() == QMediaPlayer::PlayingState;
}

TEST(FilePlayerViewTest, ViewsShareTheFilesPlayerAndTheLastOnePauses)
{
    PlayerRig rig;
    OpenFile file(playerVideo(rig.dir));
    // Held by unique_ptr so that each view can be destroyed at a chosen moment while the file
    // lives on. The true makes this view start playback by itself; nothing else in the test calls
    // play.
    auto first = std::make_unique<FilePlayerView>(rig.theme, &file, true);
    auto second = std::make_unique<FilePlayerView>(rig.theme, &file, false);
    EXPECT_EQ(file.playerViewCount(), 2);
    // Playback starts only once the media has loaded, so the test waits here. Without it, the
    // check after the first view goes could fail for a player that had not begun yet.
    ASSERT_TRUE(waitUntil([&] { return playerIsPlaying(file); }));
    first.reset();
    EXPECT_EQ(file.playerViewCount(), 1);
    EXPECT_TRUE(playerIsPlaying(file));
    // There is no wait after this: the last view must have paused the player by the time its
    // destructor returns.
    second.reset();
    EXPECT_EQ(file.playerViewCount(), 0);
    EXPECT_FALSE(playerIsPlaying(file));
    // One removal more than there were views: the count must stop at 0 and not reach -1, or the
    // next view to arrive would be counted wrongly.
    file.removePlayerView();
    EXPECT_EQ(file.playerViewCount(), 0);
}

TEST(FilePlayerViewTest, AClickOnThePicturePlaysOrPausesAndADoubleClickToggleOnce)
{
    PlayerRig rig;
    OpenFile file(playerVideo(rig.dir));
    FilePlayerView view(rig.theme, &file, false);
    view.resize(320, 260);
    view.show();
    ASSERT_TRUE(view.isVideo());
    // A known duration shows that the file has loaded, so the clicks below meet a player that is
    // ready.
    ASSERT_TRUE(waitUntil([&] { return file.player()->duration() > 0; }));
    // A QGraphicsView receives its mouse events through its viewport, so the clicks go there and
    // not to the view itself.
    QWidget *picture = view.picture()->viewport();
    QTest::mouseClick(picture, Qt::LeftButton, {}, picture->rect().center());
    ASSERT_TRUE(waitUntil([&] { return playerIsPlaying(file); }));
    QTest::mouseClick(picture, Qt::LeftButton, {}, picture->rect().center());
    EXPECT_FALSE(playerIsPlaying(file));
    // A double click as the window system sends it: press, release, double click, release; one
    // toggle.
    QTest::mouseClick(picture, Qt::LeftButton, {}, picture->rect().center());
    // The file was paused before this sequence, so exactly one toggle leaves it playing. If the
    // double click toggled as well, it would end paused and the check below would fail.
    QTest::mouseDClick(picture, Qt::LeftButton, {}, picture->rect().center());
    QTest::mouseRelease(picture, Qt::LeftButton, {}, picture->rect().center());
    EXPECT_TRUE(playerIsPlaying(file));
    ASSERT_TRUE(waitUntil([&] { return file.player()->position() > 0; }));
    // Only the total is looked for, since the elapsed part in front of it depends on how far
    // playback has come.
    EXPECT_NE(view.timeText().indexOf(QStringLiteral(" / 0:02")), -1) << view.timeText().toStdString();
    saveSnapshot(render(&view), QStringLiteral("FilePlayer-video-graphite"));
}

TEST(FilePlayerViewTest, AVideoAtItsEndStartsAgainFromTheBeginning)
{
    PlayerRig rig;
    OpenFile file(playerVideo(rig.dir));
    FilePlayerView view(rig.theme, &file, true);
    // The view plays by itself, so this waits for the whole two-second clip to run out.
    ASSERT_TRUE(waitUntil([&] { return file.player()->mediaStatus() == QMediaPlayer::EndOfMedia; }));
    EXPECT_FALSE(playerIsPlaying(file));
    file.togglePlayback();
    ASSERT_TRUE(waitUntil([&] { return playerIsPlaying(file); }));
    // Being in the playing state is not enough, as a player could report it while still standing
    // at the end. A position below the duration shows that it went back.
    EXPECT_LT(file.player()->position(), file.player()->duration());
}

TEST(FilePlayerViewTest, AVideoShowsItsFirstFrameUntilItIsPlayed)
{
    PlayerRig rig;
    OpenFile file(playerVideo(rig.dir));
    // An earlier view went: the player was paused at its start without ever playing.
    std::make_unique<FilePlayerView>(rig.theme, &file, false).reset();
    // The second view finds a player that already exists and is paused, so it cannot count on a
    // fresh load to bring it the first frame.
    FilePlayerView view(rig.theme, &file, false);
    view.resize(320, 280);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(waitUntil([&] { return view.showsFirstFrame(); }, kProgramDeadlineMs));
    // The test picture's colour bars, not the black behind a video that has not started.
    const QImage picture = view.picture()->viewport()->grab().toImage();
    const QColor middle = picture.pixelColor(picture.width() / 2, picture.height() / 2);
    // The three channels add up to 0 for black and 765 for white. A limit of 90 leaves room for a
    // slightly lifted black while any clear colour passes.
    EXPECT_GT(middle.red() + middle.green() + middle.blue(), 90) << middle.name().toStdString();
    // Playback is started on the player and not through the view, so the view has to notice the
    // change itself to drop the first frame.
    file.player()->play();
    ASSERT_TRUE(waitUntil([&] { return !view.showsFirstFrame(); }, kProgramDeadlineMs));
}

struct VideoStillCase {
    const char *name;
    QStringList encode; // the source and its encoding, for ffmpeg
    // 0 keeps the frame's own size. Otherwise the shorter side is brought down to this and never
    // up: 160 x 120 with 48 gives 64 x 48, while with 480 it stays 160 x 120.
    int side;
    double seconds;
    QSize size;           // of the still; 0 x 0: none can be read
    bool rotated = false; // the file then says to show it a quarter turn round
};

class VideoStillTest : public testing::TestWithParam<VideoStillCase> {};

TEST_P(VideoStillTest, ReadsOneFrameInItsShapeOnScreen)
{
    const VideoStillCase &c = GetParam();
    TempDir dir;
    // An empty encode list stands for a file that only has a video's name: plain text in clip.mp4,
    // which must give no still.
    const QString path = c.encode.isEmpty() ? dir.write("clip.mp4", "not really a video")
                                            : playerMedia(dir, QStringLiteral("clip.mp4"), c.encode);
    QString read = path;
    if (c.rotated) {
        // Stream copied, so the rotation lands in the file's display matrix.
        read = dir.filePath(QStringLiteral("turned.mp4"));
        const ProgramResult remuxed =
            runProgram(QStringLiteral("ffmpeg"),
                       {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-i"), path,
                        QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-metadata:s:v:0"),
                        QStringLiteral("rotate=90"), QStringLiteral("-y"), read},
                       {}, kProgramDeadlineMs);
        ASSERT_EQ(remuxed.exitCode, 0) << remuxed.err.toStdString();
    }
    // A null QImage has the size 0 x 0, so the cases where nothing can be read go through the same
    // comparison as the others.
    const QImage still = VideoStill::read(read, c.side, c.seconds);
    EXPECT_EQ(still.size(), c.size) << still.width() << "x" << still.height();
}

// Three seconds long, so the case that asks for second 60 lies far beyond the end while those at 0
// and 1 lie within it.
const QStringList kStillSource{QStringLiteral("testsrc=size=160x120:rate=10"), QStringLiteral("-t"),
                               QStringLiteral("3"), QStringLiteral("-c:v"), QStringLiteral("mpeg4")};

// The sizes follow from the 160 x 120 source. Covering a side of 48 scales by 48 / 120, which
// makes the width 64. Samples twice as wide as high stretch 160 to 320 and leave the height at
// 120. A quarter turn swaps the two sides to 120 x 160. The audio case has no picture to read at
// all.
INSTANTIATE_TEST_SUITE_P(
    FilePlayerViewTest, VideoStillTest,
    testing::Values(VideoStillCase{"firstFrame", kStillSource, 0, 0, QSize(160, 120)},
                    VideoStillCase{"aSecondIn", kStillSource, 0, 1, QSize(160, 120)},
                    VideoStillCase{"pastTheEndHeldToTheMiddle", kStillSource, 0, 60, QSize(160, 120)},
                    VideoStillCase{"coversTheSide", kStillSource, 48, 1, QSize(64, 48)},
                    VideoStillCase{"smallerThanTheSideStaysAsItIs", kStillSource, 480, 0, QSize(160, 120)},
                    VideoStillCase{"wideSamples",
                                   kStillSource + QStringList{QStringLiteral("-vf"), QStringLiteral("setsar=2/1")}, 0,
                                   0, QSize(320, 120)},
                    VideoStillCase{"rotated", kStillSource, 0, 0, QSize(120, 160), true},
                    VideoStillCase{"audioOnly", {QStringLiteral("sine=frequency=440:duration=1")}, 0, 0, QSize(0, 0)},
                    VideoStillCase{"notAVideo", {}, 0, 0, QSize(0, 0)}),
    caseName);

TEST(FilePlayerViewTest, AStillASecondInDiffersFromTheFirstFrame)
{
    TempDir dir;
    const QString path = playerMedia(dir, QStringLiteral("clip.mp4"), kStillSource);
    const QImage first = VideoStill::read(path, 0, 0);
    const QImage later = VideoStill::read(path, 0, 1.5);
    // Both stills must exist before they are compared, because a null image also differs from a
    // real one and a failed read would pass for a changed picture.
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(later.isNull());
    EXPECT_NE(first, later) << "the test picture's counter moves on";
    // The gallery's thumbnail of a video is its still, kept for the next gallery.
    EXPECT_FALSE(MediaThumbnails::make(path, 96).isNull());
}

TEST(FilePlayerViewTest, ZoomStaysWithinOneAndSixteen)
{
    PlayerRig rig;
    OpenFile file(playerVideo(rig.dir));
    FilePlayerView view(rig.theme, &file, false);
    view.setZoom(0.5);
    EXPECT_DOUBLE_EQ(view.magnification(), 1.0);
    view.setZoom(30);
    EXPECT_DOUBLE_EQ(view.magnification(), 16.0);
    // The clamped value must also reach the graphics view: m11 is the horizontal scale of its
    // transform.
    EXPECT_DOUBLE_EQ(view.picture()->transform().m11(), 16.0);
}

TEST(FilePlayerViewTest, FileTabsShowVideoWithZoomAndAudioUnderItsWaveform)
{
    PlayerRig rig;
    rig.store.restore({}, [](const FileDrawerState &) {});
    const QString audio =
        playerMedia(rig.dir, QStringLiteral("tone.wav"), {QStringLiteral("sine=frequency=440:duration=1")});
    for (const QString &path : {playerVideo(rig.dir), audio}) {
        // Made afresh for each path and declared before the content view, so the view is gone
        // before the file it shows.
        OpenFile file(path);
        FileEditor *none = nullptr;
        FileContentView content(rig.theme, rig.store, &file, [&none](OpenFile *) { return none; });
        content.resize(420, 360);
        content.show();
        const bool video = path.endsWith(u".mp4");
        EXPECT_EQ(content.showsZoom(), video);
        EXPECT_EQ(content.showsFullScreen(), video);
        EXPECT_EQ(content.zoomTarget() != nullptr, video);
        if (video) {
            content.zoomIn();
            // One step in from the starting zoom of 1 gives 1.5.
            EXPECT_DOUBLE_EQ(content.zoomTarget()->magnification(), 1.5);
        } else {
            // For audio the player is only part of the shown content, so it is searched for among
            // the descendants.
            auto *player = content.shownContent()->findChild<FilePlayerView *>();
            ASSERT_NE(player, nullptr);
            EXPECT_FALSE(player->isVideo());
            EXPECT_EQ(player->height(), 60);
        }
        saveSnapshot(render(&content),
                     QStringLiteral("FileContent-") + (video ? QStringLiteral("video") : QStringLiteral("audio")));
        EXPECT_EQ(file.playerViewCount(), 1);
    }
}

// The full-window viewer plays a shown video in the file's own player, keeps the arrows clear of
// it, and lets it go (paused) when it moves on to an image.
TEST(FilePlayerViewTest, TheViewerPlaysTheShownVideoAndPausesItOnMoving)
{
    PlayerRig rig;
    const QString clip = playerVideo(rig.dir);
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    const QString still = rig.dir.filePath(QStringLiteral("still.png"));
    ASSERT_TRUE(picture.save(still));
    rig.store.restore({}, [](const FileDrawerState &) {});
    FileDrawerView drawer(rig.theme, rig.store);
    drawer.resize(900, 600);
    drawer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&drawer));
    rig.store.addToGallery("Run", {clip, still}, std::nullopt, MediaSection::Source::agent);
    MediaGallery *gallery = rig.store.galleryTab("Run");
    ASSERT_NE(gallery, nullptr);
    rig.store.openViewer(gallery, 0);
    MediaViewer *viewer = nullptr;
    // The viewer appears some time after openViewer returns. The condition assigns what it finds,
    // so the pointer is set once the wait succeeds.
    ASSERT_TRUE(waitUntil([&] { return (viewer = drawer.window()->findChild<MediaViewer *>()) != nullptr; }));
    ASSERT_NE(viewer->player(), nullptr);
    // The file is remembered now because the viewer has no player view after moving on, and the
    // last check still needs to ask whether this video is playing.
    OpenFile *video = viewer->player()->file();
    EXPECT_TRUE(viewer->player()->isVideo());
    EXPECT_TRUE(waitUntil([&] { return playerIsPlaying(*video); })) << "it plays as it appears";
    const QRect shown = viewer->player()->geometry();
    // The picture has to start beyond 16 + 40 = 56 pixels from the left and, by the next check,
    // end more than 56 before the viewer's width.
    EXPECT_GT(shown.left(), 16 + 40) << "the previous button stays clear";
    EXPECT_LT(shown.right(), viewer->width() - 16 - 40) << "and the next one";
    saveSnapshot(viewer, QStringLiteral("MediaViewerVideo"));

    // The views are swapped by the time show returns, so the next checks do not wait; only the
    // pause is given time.
    gallery->show(1);
    EXPECT_EQ(viewer->player(), nullptr) << "an image has no player";
    ASSERT_NE(viewer->imageView(), nullptr) << "but a view of its own";
    EXPECT_TRUE(viewer->imageView()->hasImage());
    EXPECT_TRUE(waitUntil([&] { return !playerIsPlaying(*video); }));
}

} // namespace
