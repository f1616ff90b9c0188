// The full-window viewer's keys as the program reads them: the window's shortcut context over a
// real drawer store and real media decoded by FFmpeg. On an image the arrows move through the
// gallery (never past either end); on a video they seek 5 seconds and space plays or pauses;
// Escape and the close-pane key close the comparison first, then the viewer; with a modifier held
// the keys are not the viewer's.

#include "ShellStateFixture.h"
#include "drawer/FileDrawerStore.h"
#include "drawer/MediaGallery.h"
#include "drawer/OpenFile.h"
#include "model/BuiltInTheme.h"
#include "shell/KeyboardShortcutMonitor.h"
#include "shell/NavigationStore.h"
#include "shell/window/WindowShortcutContext.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QMediaPlayer>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Runs during static initialization, before main, so the variable is set by the time Qt loads its
// multimedia backend for the first QMediaPlayer; setting it after that would change nothing. The
// bool only gives the lambda something to initialize.
[[maybe_unused]] const bool viewerBackendChosen = [] {
    qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    return true;
}();

// Fixes the three answers that would otherwise depend on real window focus, so key handling can be
// tested without showing or activating a window.
class MainKeyWindow : public WindowShortcutContext {
public:
    using WindowShortcutContext::WindowShortcutContext;
    bool isApplicationActive() const override { return true; }
    KeyWindow keyWindow() const override { return KeyWindow::main; }
    bool terminalHasFocus() const override { return false; }
};

// Declaration order matters: context and monitor are built from the state, and monitor also from
// navigation and context, so those come first. Destruction runs backwards, which keeps the store
// alive longer than the context that points to it and removes the directory last.
struct ViewerKeys {
    TempDir dir;
    LoadedState s;
    NavigationStore navigation;
    FileDrawerStore store;
    MainKeyWindow context{*s.state, [] { return nullptr; }};
    KeyboardShortcutMonitor monitor{*s.state, navigation, context};

    ViewerKeys()
    {
        // Starts from a default state; the callback drops whatever state the store hands it, so
        // the fixture keeps nothing between tests.
        store.restore({}, [](const FileDrawerState &) {});
        context.setDrawer(&store);
    }
    QString image(const QString &name)
    {
        // A real encoded file is needed because the viewer opens it from disk. QImage::save picks
        // the format from the suffix, so the name must end in one it knows, such as .png.
        QImage picture(32, 24, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(picture.save(path));
        return path;
    }
    QString video()
    {
        const QString path = dir.filePath(QStringLiteral("clip.mp4"));
        // Twelve seconds leave room for two 5-second seeks from the start (5, 10), while a third
        // would land at 15, past the end. The test relies on that to see the clamp.
        const ProgramResult made = runProgram(QStringLiteral("ffmpeg"),
                                              {"-loglevel", "error", "-f", "lavfi", "-i",
                                               "testsrc=size=160x120:rate=10", "-t", "12", "-c:v", "mpeg4", "-y", path},
                                              {}, kProgramDeadlineMs);
        EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
        return path;
    }
    // Hands the key straight to the monitor, without the event loop. In the result, consume means
    // the key was taken and pass means it is left for others.
    KeyboardShortcutMonitor::Result press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        return monitor.handleKeyDown(KeyPress::fromQt(key, modifiers));
    }
};

using Result = KeyboardShortcutMonitor::Result;

TEST(MediaViewerKeys, ArrowsMoveThroughImagesAndEscapeCloses)
{
    ViewerKeys k;
    const QString first = k.image("first.png");
    const QString second = k.image("second.png");
    k.store.addToGallery("Shots", {first, second}, std::nullopt, MediaSection::Source::agent);
    MediaGallery *gallery = k.store.galleryTab("Shots");
    ASSERT_NE(gallery, nullptr);

    EXPECT_EQ(k.press(Qt::Key_Right), Result::pass) << "no viewer: the arrows are not its";
    k.store.openViewer(gallery, 0);
    ASSERT_EQ(k.store.viewedGallery(), gallery);

    // A press that cannot move is still consumed, so an arrow at either end does not fall through
    // to whatever lies behind the viewer.
    EXPECT_EQ(k.press(Qt::Key_Left), Result::consume);
    EXPECT_EQ(gallery->shownIndex(), 0) << "the first file stays";
    EXPECT_EQ(k.press(Qt::Key_Right), Result::consume);
    EXPECT_EQ(gallery->shownIndex(), 1);
    EXPECT_EQ(k.press(Qt::Key_Right), Result::consume);
    EXPECT_EQ(gallery->shownIndex(), 1) << "the last file stays";
    // Starts from index 1, where a plain Left would go to 0; the unchanged index shows that the
    // key was not acted on as well as not consumed.
    EXPECT_EQ(k.press(Qt::Key_Left, Qt::ShiftModifier), Result::pass);
    EXPECT_EQ(gallery->shownIndex(), 1);

    EXPECT_EQ(k.press(Qt::Key_Escape, Qt::ControlModifier), Result::pass);
    EXPECT_EQ(k.store.viewedGallery(), gallery);
    EXPECT_EQ(k.press(Qt::Key_Escape), Result::consume);
    EXPECT_EQ(k.store.viewedGallery(), nullptr);
}

TEST(MediaViewerKeys, EscapeClosesTheComparisonBeforeTheViewer)
{
    ViewerKeys k;
    const QString first = k.image("first.png");
    const QString second = k.image("second.png");
    k.store.addToGallery("Shots", {first, second}, std::nullopt, MediaSection::Source::agent);
    MediaGallery *gallery = k.store.galleryTab("Shots");
    // The comparison is made from the gallery's selection, so both files are toggled on before
    // compare is called.
    gallery->toggleSelection(first);
    gallery->toggleSelection(second);
    k.store.compare(gallery);
    ASSERT_TRUE(k.store.comparison().has_value());
    EXPECT_EQ(k.press(Qt::Key_Escape), Result::consume);
    EXPECT_FALSE(k.store.comparison().has_value());

    k.store.openViewer(gallery, 1);
    // Unlike Control with Escape, this combination is taken although a modifier is held, because
    // it is a shortcut of its own.
    EXPECT_EQ(k.press(Qt::Key_W, Qt::ControlModifier), Result::consume) << "the close-pane key";
    EXPECT_EQ(k.store.viewedGallery(), nullptr);
}

TEST(MediaViewerKeys, OnAVideoTheArrowsSeekAndSpacePlays)
{
    ViewerKeys k;
    const QString picture = k.image("still.png");
    const QString clip = k.video();
    // The image comes first so that index 0 is free to move to: a Left that moved through the
    // gallery instead of seeking would show up as a changed index at the end.
    k.store.addToGallery("Run", {picture, clip}, std::nullopt, MediaSection::Source::agent);
    MediaGallery *gallery = k.store.galleryTab("Run");
    k.store.openViewer(gallery, 1);
    OpenFile *video = gallery->shownFile();
    ASSERT_NE(video, nullptr);
    QMediaPlayer *player = video->mediaPlayer();
    // Media loads asynchronously and the duration stays 0 until then, so the keys are pressed only
    // once there is a length to seek within.
    ASSERT_TRUE(waitUntil([&] { return player->duration() > 0; }, kProgramDeadlineMs));

    EXPECT_EQ(k.press(Qt::Key_Space), Result::consume);
    EXPECT_TRUE(waitUntil([&] { return player->playbackState() == QMediaPlayer::PlayingState; }));
    EXPECT_EQ(k.press(Qt::Key_Space), Result::consume);
    EXPECT_TRUE(waitUntil([&] { return player->playbackState() == QMediaPlayer::PausedState; }));

    // Read while paused, so playback cannot add to the distance measured next. The wait below
    // accepts 4900 ms instead of 5000, a tolerance of one frame at 10 frames per second.
    const qint64 before = player->position();
    EXPECT_EQ(k.press(Qt::Key_Right), Result::consume);
    EXPECT_EQ(gallery->shownIndex(), 1) << "a video's arrows seek instead of moving";
    EXPECT_TRUE(waitUntil([&] { return player->position() >= before + 4900; })) << player->position();
    EXPECT_EQ(k.press(Qt::Key_Right), Result::consume);
    EXPECT_EQ(k.press(Qt::Key_Right), Result::consume);
    EXPECT_TRUE(waitUntil([&] { return player->position() <= player->duration() && player->position() > 9000; }))
        << "kept inside the duration: " << player->position();
    // Four presses are more than enough: from 12 s they lead to 7, 2, 0 and again 0, so the last
    // ones also check that seeking stops at the start.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(k.press(Qt::Key_Left), Result::consume);
    EXPECT_TRUE(waitUntil([&] { return player->position() == 0; })) << player->position();
    EXPECT_EQ(gallery->shownIndex(), 1);
}

} // namespace
