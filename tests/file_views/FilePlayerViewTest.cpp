// The drawer's player over real media files decoded by FFmpeg: views of one file share its
// player and the last to go pauses it, a click on the picture plays or pauses (a double click at
// most once), a video at its end starts again, zoom stays within 1 to 16, and audio shows the
// waveform over a 60-pixel player with no zoom.

#include "KitEnvironment.h"
#include "Snapshot.h"

#include "drawer/FileDrawerStore.h"
#include "drawer/OpenFile.h"
#include "file_views/FileContentView.h"
#include "file_views/FileEditor.h"
#include "file_views/FilePlayerView.h"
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
    qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    return true;
}();

QString playerMedia(const TempDir &dir, const QString &name, const QStringList &source)
{
    const QString path = dir.filePath(name);
    QStringList arguments{QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
                          QStringLiteral("lavfi"), QStringLiteral("-i")};
    arguments << source << QStringLiteral("-y") << path;
    const ProgramResult result = runProgram(QStringLiteral("ffmpeg"), arguments, {}, kProgramDeadlineMs);
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    return path;
}

QString playerVideo(const TempDir &dir)
{
    return playerMedia(dir, QStringLiteral("clip.mp4"),
                       {QStringLiteral("testsrc=size=160x120:rate=10"), QStringLiteral("-t"), QStringLiteral("2"),
                        QStringLiteral("-c:v"), QStringLiteral("mpeg4")});
}

struct PlayerRig {
    TempDir dir;
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    FileDrawerStore store;
};

bool playerIsPlaying(OpenFile &file)
{
    return file.player() != nullptr && file.player()->playbackState() == QMediaPlayer::PlayingState;
}

TEST(FilePlayerViewTest, ViewsShareTheFilesPlayerAndTheLastOnePauses)
{
    PlayerRig rig;
    OpenFile file(playerVideo(rig.dir));
    auto first = std::make_unique<FilePlayerView>(rig.theme, &file, true);
    auto second = std::make_unique<FilePlayerView>(rig.theme, &file, false);
    EXPECT_EQ(file.playerViewCount(), 2);
    ASSERT_TRUE(waitUntil([&] { return playerIsPlaying(file); }));
    first.reset();
    EXPECT_EQ(file.playerViewCount(), 1);
    EXPECT_TRUE(playerIsPlaying(file));
    second.reset();
    EXPECT_EQ(file.playerViewCount(), 0);
    EXPECT_FALSE(playerIsPlaying(file));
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
    ASSERT_TRUE(waitUntil([&] { return file.player()->duration() > 0; }));
    QWidget *picture = view.picture()->viewport();
    QTest::mouseClick(picture, Qt::LeftButton, {}, picture->rect().center());
    ASSERT_TRUE(waitUntil([&] { return playerIsPlaying(file); }));
    QTest::mouseClick(picture, Qt::LeftButton, {}, picture->rect().center());
    EXPECT_FALSE(playerIsPlaying(file));
    // A double click as the window system sends it: press, release, double click, release; one
    // toggle.
    QTest::mouseClick(picture, Qt::LeftButton, {}, picture->rect().center());
    QTest::mouseDClick(picture, Qt::LeftButton, {}, picture->rect().center());
    QTest::mouseRelease(picture, Qt::LeftButton, {}, picture->rect().center());
    EXPECT_TRUE(playerIsPlaying(file));
    ASSERT_TRUE(waitUntil([&] { return file.player()->position() > 0; }));
    EXPECT_NE(view.timeText().indexOf(QStringLiteral(" / 0:02")), -1) << view.timeText().toStdString();
    saveSnapshot(render(&view), QStringLiteral("FilePlayer-video-graphite"));
}

TEST(FilePlayerViewTest, AVideoAtItsEndStartsAgainFromTheBeginning)
{
    PlayerRig rig;
    OpenFile file(playerVideo(rig.dir));
    FilePlayerView view(rig.theme, &file, true);
    ASSERT_TRUE(waitUntil([&] { return file.player()->mediaStatus() == QMediaPlayer::EndOfMedia; }));
    EXPECT_FALSE(playerIsPlaying(file));
    file.togglePlayback();
    ASSERT_TRUE(waitUntil([&] { return playerIsPlaying(file); }));
    EXPECT_LT(file.player()->position(), file.player()->duration());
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
    EXPECT_DOUBLE_EQ(view.picture()->transform().m11(), 16.0);
}

TEST(FilePlayerViewTest, FileTabsShowVideoWithZoomAndAudioUnderItsWaveform)
{
    PlayerRig rig;
    rig.store.restore({}, [](const FileDrawerState &) {});
    const QString audio =
        playerMedia(rig.dir, QStringLiteral("tone.wav"), {QStringLiteral("sine=frequency=440:duration=1")});
    for (const QString &path : {playerVideo(rig.dir), audio}) {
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
            EXPECT_DOUBLE_EQ(content.zoomTarget()->magnification(), 1.5);
        } else {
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

} // namespace
