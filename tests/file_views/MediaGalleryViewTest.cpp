// The gallery tab's view over real image files: thumbnails drawn into their cells, the header's
// count and controls following the selection, the pointer gestures (Ctrl-click, Shift-click, a
// click on empty space, a click on an image or a video), and snapshots in two themes.

#include "KitEnvironment.h"
#include "Snapshot.h"

#include "drawer/FileDrawerStore.h"
#include "drawer/MediaGallery.h"
#include "drawer/OpenFile.h"
#include "file_views/FileDrawerView.h"
#include "file_views/FilePlayerView.h"
#include "file_views/MediaCompareView.h"
#include "file_views/MediaGalleryView.h"
#include "file_views/MediaViewer.h"
#include "model/BuiltInTheme.h"
#include "state/PanelUIStore.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"
#include "ui/ThemedLabel.h"

#include <QApplication>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QFile>
#include <QImage>
#include <QMediaPlayer>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Runs the whole drawer view over its store, with pictures and clips written to a temporary
// folder. A test adds paths through the store, shows the view, and sends mouse, wheel, pinch or
// drop events to the widgets. It then reads the outcome from the store's MediaGallery (selection,
// shown index, playing file) or from pixels of a fresh grab. Thumbnails and widget removal come
// some time after the call that causes them, so those checks poll with waitUntil. Cell rectangles
// are read once the view is shown, and pixel positions are worked out from them.
struct GalleryViewFixture {
    TempDir dir;
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    FileDrawerStore store;
    // Declared last so that it is destroyed first, while the theme and store it was built with
    // still exist.
    std::unique_ptr<FileDrawerView> view;

    GalleryViewFixture()
    {
        // Starts with no saved tabs, and the save callback drops whatever it is given, so no state
        // passes from one test to the next.
        store.restore({}, [](const FileDrawerState &) {});
        view = std::make_unique<FileDrawerView>(theme, store);
        view->resize(420, 560);
    }
    // Writes a picture whose left third is darker, and returns its path. For the default 64 x 48
    // the strip is 21 pixels wide, and darker(160) divides the brightness by 1.6, so a red of 220
    // becomes about 137. Tests sample to the right of the strip. Calling it again with the same
    // name replaces the file.
    QString image(const QString &name, QColor colour, QSize size = {64, 48})
    {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(colour);
        QPainter p(&picture);
        p.fillRect(QRect(0, 0, size.width() / 3, size.height()), colour.darker(160));
        // The painter has to let go of the image before it is saved.
        p.end();
        const QString path = dir.filePath(name);
        // An EXPECT because gtest's ASSERT macros return without a value, which a function
        // returning a QString cannot do.
        EXPECT_TRUE(picture.save(path));
        return path;
    }
    // Null when the active tab's content is not a gallery. It is looked up on each call because
    // the content changes with the active tab.
    MediaGalleryView *gallery() const { return qobject_cast<MediaGalleryView *>(view->content()); }
    // Each call paints the grid again, so it shows the thumbnails that are ready at that moment.
    // Cell rectangles index the image directly at a device pixel ratio of 1.
    QImage grid() const { return gallery()->gridWidget()->grab().toImage(); }
    void click(const QString &path, Qt::KeyboardModifiers modifiers = {})
    {
        // The event goes straight to the grid at the middle of the path's cell, so the path must
        // already be in the gallery on show.
        QTest::mouseClick(gallery()->gridWidget(), Qt::LeftButton, modifiers, gallery()->cellRect(path).center());
    }
    // Finds the header's count by its words, since both of its forms hold "file" or "selected".
    // The first match wins, so another themed label with either word could be returned instead.
    // Empty when none matches.
    QString count() const
    {
        for (ThemedLabel *label : gallery()->findChildren<ThemedLabel *>()) {
            if (label->text().contains("file") || label->text().contains("selected"))
                return label->text();
        }
        return {};
    }
};

TEST(MediaGalleryView, DrawsThumbnailsAndFollowsTheSelection)
{
    GalleryViewFixture f;
    const QString red = f.image("red.png", QColor(220, 30, 30));
    // Tall and narrow, so the cell has to crop it, while the viewer can show it whole at its own
    // size.
    const QString blue = f.image("blue.png", QColor(30, 60, 220), {48, 160});
    // The .mp4 name is enough here: the test checks which file is set to play, not that it plays.
    const QString clip = f.dir.write("clip.mp4", "not really a video");
    // The order matters below: red is index 0, blue 1 and the clip 2.
    f.store.addToGallery("Shots", {red, blue, clip}, std::nullopt, MediaSection::Source::agent);
    f.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
    ASSERT_NE(f.gallery(), nullptr);
    MediaGallery *gallery = f.store.galleryTab("Shots");

    // The thumbnail fills its square, cropped: the cell's centre shows the picture's colour.
    const QRect redCell = f.gallery()->cellRect(red);
    // An empty rectangle would make the pixel positions below meaningless, so the test stops here.
    ASSERT_FALSE(redCell.isEmpty());
    EXPECT_TRUE(waitUntil([&] {
        // Three quarters across is clear of the dark strip: the square crop keeps 48 of the 64
        // columns, and the strip's 21 are less than half of them. Half the cell's width down is
        // the middle of a square thumbnail at the cell's top.
        const QColor centre =
            f.grid().pixelColor(redCell.left() + redCell.width() * 3 / 4, redCell.top() + redCell.width() / 2);
        return centre.red() > 200 && centre.green() < 60;
    }));
    EXPECT_EQ(f.count(), "3 files");
    EXPECT_FALSE(f.gallery()->compareButton()->isVisible());

    f.click(red, Qt::ControlModifier);
    // The Shift-click takes the range from the Ctrl-clicked cell, so blue is selected without
    // being clicked.
    f.click(clip, Qt::ShiftModifier);
    EXPECT_EQ(gallery->selectedPaths(), (QStringList{red, blue, clip}));
    EXPECT_EQ(f.count(), "3 of 3 selected");
    // The button shows although the clip is selected too, as two of the three files are images.
    EXPECT_TRUE(f.gallery()->compareButton()->isVisible());
    // Ctrl-click on a selected cell takes out that cell alone, leaving red and blue.
    f.click(clip, Qt::ControlModifier);
    EXPECT_EQ(f.count(), "2 of 3 selected");

    // A plain click on an image opens the viewer over the window and keeps the selection.
    f.click(blue);
    EXPECT_EQ(f.store.viewedGallery(), gallery);
    // shownIndex() is an index into paths(), videos included, so blue is 1 and the position text
    // below counts from one: "2 of 3".
    EXPECT_EQ(gallery->paths().at(gallery->shownIndex()), blue);
    EXPECT_EQ(gallery->selectedPaths().size(), 2);
    auto *viewer = f.view->findChild<MediaViewer *>();
    ASSERT_NE(viewer, nullptr);
    // The viewer covers the whole drawer view, not only the gallery's part of it.
    EXPECT_EQ(viewer->geometry(), f.view->rect());
    EXPECT_EQ(MediaViewer::positionText(*gallery), "2 of 3");
    const QImage shownBlue = viewer->grab().toImage();
    // The 48 x 160 picture at its own size in the middle of the stage, its right two thirds blue.
    const QColor centre = shownBlue.pixelColor(shownBlue.width() / 2 + 8, shownBlue.height() / 2 + 20);
    EXPECT_GT(centre.blue(), 150) << centre.name().toStdString();
    // The viewer's keys are the window's shortcut monitor's (its own tests press them).
    gallery->show(gallery->shownIndex() - 1);
    EXPECT_EQ(gallery->shownIndex(), 0);
    f.store.closeViewer();
    EXPECT_EQ(f.store.viewedGallery(), nullptr);
    // The store forgets the viewed gallery at once, but the widget may go later, so its removal is
    // waited for.
    EXPECT_TRUE(waitUntil([&] { return f.view->findChild<MediaViewer *>() == nullptr; }));
    f.click(clip);
    // A plain click on a video makes it the playing file instead of opening the viewer.
    ASSERT_NE(gallery->playing(), nullptr);
    EXPECT_EQ(gallery->playing()->path(), clip);

    // Empty space clears the selection.
    QTest::mouseClick(f.gallery()->gridWidget(), Qt::LeftButton, {},
                      QPoint(f.gallery()->gridWidget()->width() / 2, f.gallery()->gridWidget()->height() - 4));
    // The two images were still selected up to here, since neither opening the viewer nor playing
    // the clip cleared them.
    EXPECT_TRUE(gallery->selectedPaths().isEmpty());
    EXPECT_EQ(f.count(), "3 files");
}

// The thumbnail has three states to tell apart by colour: the old red one, the same red one while
// the new one is being made, and the new green one.
TEST(MediaGalleryView, AChangedFileKeepsItsOldThumbnailUntilTheNewOneIsMade)
{
    GalleryViewFixture f;
    const QString shot = f.image("shot.png", QColor(220, 30, 30));
    f.store.addToGallery("Shots", {shot}, std::nullopt, MediaSection::Source::agent);
    f.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
    ASSERT_NE(f.gallery(), nullptr);
    const QRect cell = f.gallery()->cellRect(shot);
    ASSERT_FALSE(cell.isEmpty());
    // Grabs the grid on every call, so each reading is also a new drawing, which is what makes the
    // gallery notice a changed file.
    const auto centre = [&] {
        return f.grid().pixelColor(cell.left() + cell.width() * 3 / 4, cell.top() + cell.width() / 2);
    };
    // The first thumbnail must be there before the file changes, or there would be no old picture
    // to keep.
    ASSERT_TRUE(waitUntil([&] { return centre().red() > 200 && centre().green() < 60; }));

    // Another program writes a new picture over it: a new date, so a new thumbnail is asked for.
    f.image("shot.png", QColor(30, 200, 40));
    QFile file(shot);
    // ReadWrite keeps the picture just written; WriteOnly alone would empty the file. QFile sets a
    // time only on an open file.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // A minute ahead, so the date differs from the first file's even where both writes fall within
    // one step of the file system's clock.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    // The first drawing after the change still shows the old picture, not the kind's symbol.
    const QColor during = centre();
    EXPECT_TRUE(during.red() > 200 && during.green() < 60) << during.name().toStdString();
    // Green 200 and red 30 pass, while the old picture's red of 220 cannot, so this holds only
    // once the new thumbnail is drawn.
    EXPECT_TRUE(waitUntil([&] { return centre().green() > 150 && centre().red() < 60; }))
        << centre().name().toStdString();
}

TEST(MediaGalleryView, CompareShowsTheSelectedImagesWithOneZoom)
{
    GalleryViewFixture f;
    const QString red = f.image("red.png", QColor(220, 30, 30));
    const QString blue = f.image("blue.png", QColor(30, 60, 220));
    f.store.addToGallery("Shots", {red, blue}, QString("Run 1"), MediaSection::Source::agent);
    f.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
    // Ctrl-clicks build the selection; a plain click would open the viewer instead.
    f.click(red, Qt::ControlModifier);
    f.click(blue, Qt::ControlModifier);
    ASSERT_TRUE(f.gallery()->compareButton()->isVisible());
    QTest::mouseClick(f.gallery()->compareButton(), Qt::LeftButton);
    auto *compare = f.view->findChild<MediaCompareView *>();
    ASSERT_NE(compare, nullptr);
    // Stops the test unless there are exactly two panes, since both are indexed below.
    ASSERT_EQ(compare->paneRects().size(), 2);
    // Each pane draws its own image.
    const QImage drawn = compare->grab().toImage();
    const QRect left = compare->paneRects().at(0), right = compare->paneRects().at(1);
    // The offset steps right of the picture's dark left third but stays inside its 64 x 48 area,
    // so the colour read is the picture's own and not the pane's background.
    EXPECT_GT(drawn.pixelColor(left.center() + QPoint(8, 16)).red(), 180);
    EXPECT_GT(drawn.pixelColor(right.center() + QPoint(8, 16)).blue(), 180);
    saveSnapshot(f.view.get(), "MediaCompare-graphite");

    // One notch of an ordinary mouse wheel: an angle of 120 and no pixel distance, over the middle
    // of the left pane.
    QWheelEvent wheel(QPointF(left.center()), compare->mapToGlobal(QPointF(left.center())), {}, QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(compare, &wheel);
    // Only the direction is checked, so the amount of zoom per notch can change without breaking
    // this test.
    EXPECT_GT(compare->zoom().scale, 1.0);
    // The double-click puts the scale back to exactly 1, which the pinch figures below start from.
    QTest::mouseDClick(compare, Qt::LeftButton, {}, left.center());
    EXPECT_EQ(compare->zoom().scale, 1.0);
    // A pinch: magnification 0.5 multiplies the scale by 1.5, -0.5 halves it but never below 1.
    const auto pinch = [&](double value) {
        QNativeGestureEvent gesture(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2,
                                    QPointF(left.center()), QPointF(left.center()),
                                    compare->mapToGlobal(QPointF(left.center())), value, QPointF());
        QApplication::sendEvent(compare, &gesture);
    };
    pinch(0.5);
    EXPECT_DOUBLE_EQ(compare->zoom().scale, 1.5);
    // 1.5 x 0.5 is 0.75, which is raised to 1.
    pinch(-0.5);
    EXPECT_DOUBLE_EQ(compare->zoom().scale, 1.0);
    f.store.closeComparison(); // Escape, through the window's shortcut monitor
    // The store's comparison ends at once; the view's widget is waited for on the next line.
    EXPECT_FALSE(f.store.comparison());
    EXPECT_TRUE(waitUntil([&] { return f.view->findChild<MediaCompareView *>() == nullptr; }));
}

// Anchors and offsets are measured from the middle of the picture. A zoom moves the offset so that
// what lay under the anchor stays there, and the scale is held between 1 and 8.
TEST(MediaGalleryView, CompareZoomKeepsThePointUnderTheAnchor)
{
    struct Case {
        double factor;
        QPointF anchor;
        double scale;
        QPointF offset;
    };
    // In the first case the point 10 right of the middle would move to 20 at scale 2, so an offset
    // of -10 brings it back under the anchor.
    const Case cases[] = {{2, {10, 0}, 2, {-10, 0}},
                          {0.5, {10, 0}, 1, {0, 0}}, // not below 1, and back to the middle
                          {100, {0, 0}, 8, {0, 0}}}; // not above 8
    for (const Case &c : cases) {
        // A new value for each case, so every row starts from scale 1 with no offset.
        CompareZoom zoom;
        zoom.zoom(c.factor, c.anchor);
        EXPECT_DOUBLE_EQ(zoom.scale, c.scale);
        EXPECT_EQ(zoom.offset, c.offset);
    }
    CompareZoom zoom;
    zoom.zoom(2, {10, 0});
    zoom.pan({5, 5});
    // 2 x 0.25 is 0.5, raised to 1, and at scale 1 the picture returns to the middle whatever
    // offset the pan had left.
    zoom.zoom(0.25, {0, 0});
    EXPECT_EQ(zoom.offset, QPointF());
}

TEST(MediaGalleryView, FilesDroppedOnTheDrawerOpenAsTabsAndMediaInAGallery)
{
    GalleryViewFixture f;
    const QString notes = f.dir.write("notes.md", "# Notes\n");
    const QString shot = f.image("shot.png", QColor(220, 30, 30));
    f.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
    QMimeData mime;
    // Three kinds of path at once: a text file, an image and one that does not exist. The events
    // keep only a pointer to the mime data, so it has to outlive them.
    mime.setUrls({QUrl::fromLocalFile(notes), QUrl::fromLocalFile(shot), QUrl::fromLocalFile(f.dir.filePath("gone"))});
    const QPoint at = f.view->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.view.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.view.get(), &drop);
    // One tab for the notes and one for the gallery; the missing file adds none and does not stop
    // the others.
    ASSERT_EQ(f.store.tabs().size(), 2);
    MediaGallery *dropped = f.store.galleryTab("Dropped Files");
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(dropped->paths(), (QStringList{shot}));
    // A drop counts as the user's doing, unlike the files other tests add as the agent.
    EXPECT_EQ(dropped->sections().first().addedBy, MediaSection::Source::user);
    EXPECT_EQ(f.store.openFiles().first()->path(), notes);
    EXPECT_NE(f.gallery(), nullptr); // the gallery is the active tab

    // Nothing usable: the drop is refused and nothing changes.
    QMimeData nothing;
    // A web address names no local file, even though it ends like an image.
    nothing.setUrls({QUrl(QStringLiteral("https://example.com/a.png"))});
    QDragEnterEvent refused(at, Qt::CopyAction, &nothing, Qt::LeftButton, Qt::NoModifier);
    // Marked as ignored first, so the check below fails only if the view accepts it.
    refused.ignore();
    QApplication::sendEvent(f.view.get(), &refused);
    EXPECT_FALSE(refused.isAccepted());
}

// countText works on a MediaGallery alone, so no view is needed. Only a count of one takes the
// singular.
TEST(MediaGalleryView, CountTexts)
{
    TempDir dir;
    MediaGallery empty("Empty", {});
    EXPECT_EQ(MediaGalleryView::countText(empty), "0 files");
    MediaGallery one("One", {});
    one.add({dir.write("a.png", "x")}, std::nullopt, MediaSection::Source::agent);
    EXPECT_EQ(MediaGalleryView::countText(one), "1 file");
}

TEST(MediaGalleryView, Snapshots)
{
    for (BuiltInTheme which : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        const QString name = which == BuiltInTheme::graphite ? QStringLiteral("graphite") : QStringLiteral("paper");
        GalleryViewFixture f;
        // The colours change after the view is built, so the snapshot also relies on the view
        // following its theme.
        f.theme.setColors(builtInThemeColors(which));
        const QString a = f.image("sunset.png", QColor(240, 140, 60), {160, 90});
        const QString b = f.image("forest.png", QColor(40, 140, 80), {90, 160});
        const QString c = f.image("sea-with-a-long-name.png", QColor(40, 110, 200));
        const QString d = f.dir.filePath(QStringLiteral("walkthrough.mp4"));
        // Makes a real two-second clip with ffmpeg, because the cell must show a still taken from
        // it. ffmpeg has to be on the path; if it fails, the test stops with its error text.
        const ProgramResult made = runProgram(
            QStringLiteral("ffmpeg"),
            {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
             QStringLiteral("-i"), QStringLiteral("testsrc=size=320x180:rate=10"), QStringLiteral("-t"),
             QStringLiteral("2"), QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-y"), d},
            {}, kProgramDeadlineMs);
        ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
        const QString e = f.dir.write("voice note.mp3", "x");
        f.store.addToGallery("Screenshots", {a, b}, std::nullopt, MediaSection::Source::agent);
        // The same path gets a new picture and is added again with the next section, so the
        // gallery meets a path it already holds.
        f.image("sunset.png", QColor(250, 200, 80), {160, 90});
        f.store.addToGallery("Screenshots", {a, c, d, e}, QString("Checkout flow"), MediaSection::Source::agent);
        f.view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
        MediaGallery *gallery = f.store.galleryTab("Screenshots");
        // Selected through the gallery rather than by clicks, leaving only the drawing to depend
        // on the view.
        gallery->toggleSelection(c);
        gallery->toggleSelection(b);
        // Waits for both the forest's green and the video's still, so the snapshot does not catch
        // half-made thumbnails.
        ASSERT_TRUE(waitUntil([&] {
            const QRect cell = f.gallery()->cellRect(b);
            const QColor shown = f.grid().pixelColor(cell.left() + cell.width() * 3 / 4, cell.center().y());
            // The video's cell shows its still (the test picture), not the film symbol on grey.
            const QRect video = f.gallery()->cellRect(d);
            const QImage grid = f.grid();
            // Counts distinct colours along the middle row of the video's cell, every 4 pixels and
            // 4 in from the edges. The test picture gives more than 4, a plain symbol on grey does
            // not.
            QSet<QRgb> colours;
            for (int x = video.left() + 4; x < video.right() - 4; x += 4)
                colours.insert(grid.pixel(x, video.center().y()));
            return shown.green() > 120 && shown.red() < 80 && colours.size() > 4;
        }));
        saveSnapshot(f.view.get(), QStringLiteral("MediaGallery-") + name);
        f.store.openViewer(gallery, 1);
        ASSERT_NE(f.view->findChild<MediaViewer *>(), nullptr);
        saveSnapshot(f.view.get(), QStringLiteral("MediaViewer-") + name);
    }
}

} // namespace

namespace {

TEST(MediaGalleryPlayerBar, AClickedVideoPlaysInTheBarUntilItIsClosed)
{
    GalleryViewFixture f;
    const QString clip = f.dir.filePath(QStringLiteral("clip.mp4"));
    // Here the clip must be real, unlike the text file in the first test, since the player has to
    // reach its playing state.
    const ProgramResult made =
        runProgram(QStringLiteral("ffmpeg"),
                   {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                    QStringLiteral("-i"), QStringLiteral("testsrc=size=160x120:rate=10"), QStringLiteral("-t"),
                    QStringLiteral("2"), QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-y"), clip},
                   {}, kProgramDeadlineMs);
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    f.store.addToGallery(QStringLiteral("Screenshots"), {f.image(QStringLiteral("a.png"), Qt::red), clip}, std::nullopt,
                         MediaSection::Source::agent);
    f.view->show();
    ASSERT_NE(f.gallery(), nullptr);
    // isHidden() reads the bar's own state, so it does not depend on whether the window around it
    // is on screen.
    EXPECT_TRUE(f.gallery()->playerBar()->isHidden());
    f.click(clip);
    ASSERT_NE(f.gallery()->player(), nullptr);
    EXPECT_FALSE(f.gallery()->playerBar()->isHidden());
    OpenFile *playing = f.gallery()->player()->file();
    // The file's media player may not exist straight after the click, so the wait covers both its
    // creation and its start.
    ASSERT_TRUE(waitUntil([&] {
        return playing->player() != nullptr && playing->player()->playbackState() == QMediaPlayer::PlayingState;
    }));
    // A video gets the smaller of 0.6 of the view's height and 9/16 of its width.
    EXPECT_EQ(f.gallery()->player()->height(),
              std::min(int(0.6 * f.gallery()->height()), f.gallery()->width() * 9 / 16));
    saveSnapshot(render(f.view.get()), QStringLiteral("MediaGallery-player-graphite"));
    f.gallery()->closePlayer();
    EXPECT_TRUE(f.gallery()->playerBar()->isHidden());
    // Closing takes effect at once, with no waiting: the bar is hidden and no player is left.
    EXPECT_EQ(f.gallery()->player(), nullptr);
}

} // namespace

namespace {

TEST(MediaGalleryCompareTip, ShowsForTwoImagesUntilPutAwayForEveryGallery)
{
    GalleryViewFixture f;
    PanelUIStore panelUI;
    std::optional<InterfaceState> saved;
    // Keeps the last interface state the store hands over for saving, so the test can see that the
    // choice is stored.
    panelUI.restoreInterface({}, [&saved](const InterfaceState &state) { saved = state; });
    FileDrawerView::Options options;
    options.panelUI = [&panelUI] { return &panelUI; };
    // Replaces the fixture's view, which was built without a panel store. The new one is made
    // before the old one is destroyed, so both share the file store for a moment.
    f.view = std::make_unique<FileDrawerView>(f.theme, f.store, options);
    f.view->resize(420, 560);
    f.store.addToGallery(QStringLiteral("Shots"), {f.image(QStringLiteral("one.png"), Qt::red)}, std::nullopt,
                         MediaSection::Source::agent);
    f.view->show();
    ASSERT_NE(f.gallery(), nullptr);
    // One image, or an image and an SVG, is nothing to compare.
    EXPECT_FALSE(f.gallery()->showsCompareTip());
    f.store.addToGallery(QStringLiteral("Shots"), {f.dir.write(QStringLiteral("d.svg"), "<svg/>")}, std::nullopt,
                         MediaSection::Source::agent);
    EXPECT_FALSE(f.gallery()->showsCompareTip());
    f.store.addToGallery(QStringLiteral("Shots"), {f.image(QStringLiteral("two.png"), Qt::blue)}, std::nullopt,
                         MediaSection::Source::agent);
    // The second bitmap image is what brings the tip up; the SVG between the two counts for
    // nothing.
    EXPECT_TRUE(f.gallery()->showsCompareTip());
    EXPECT_FALSE(f.gallery()->compareTip()->isHidden());
    saveSnapshot(render(f.view.get()), QStringLiteral("MediaGallery-compareTip-graphite"));
    f.gallery()->hideCompareTip();
    EXPECT_TRUE(f.gallery()->compareTip()->isHidden());
    // The state was saved during hideCompareTip() itself, as nothing is waited for. An ASSERT,
    // because the next line reads through the optional.
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->hasHiddenCompareTip);
    // Another gallery does not show it either.
    f.store.addToGallery(QStringLiteral("Other"),
                         {f.image(QStringLiteral("x.png"), Qt::green), f.image(QStringLiteral("y.png"), Qt::gray)},
                         std::nullopt, MediaSection::Source::agent);
    // Makes the other gallery active, so gallery() below returns its view. It holds two images, so
    // only the stored choice can keep the tip away.
    f.store.selectTab(f.store.galleryTab(QStringLiteral("Other"))->id());
    ASSERT_NE(f.gallery(), nullptr);
    EXPECT_FALSE(f.gallery()->showsCompareTip());
}

} // namespace
