// The gallery tab's view over real image files: thumbnails drawn into their cells, the header's
// count and controls following the selection, the pointer gestures (Ctrl-click, Shift-click, a
// click on empty space, a click on an image or a video), and snapshots in two themes.

#include "KitEnvironment.h"
#include "Snapshot.h"

#include "drawer/FileDrawerStore.h"
#include "drawer/MediaGallery.h"
#include "drawer/OpenFile.h"
#include "file_views/FileDrawerView.h"
#include "file_views/MediaGalleryView.h"
#include "file_views/MediaViewer.h"
#include "model/BuiltInTheme.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"
#include "ui/ThemedLabel.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

struct GalleryViewFixture {
    TempDir dir;
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    FileDrawerStore store;
    std::unique_ptr<FileDrawerView> view;

    GalleryViewFixture()
    {
        store.restore({}, [](const FileDrawerState &) {});
        view = std::make_unique<FileDrawerView>(theme, store);
        view->resize(420, 560);
    }
    QString image(const QString &name, QColor colour, QSize size = {64, 48})
    {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(colour);
        QPainter p(&picture);
        p.fillRect(QRect(0, 0, size.width() / 3, size.height()), colour.darker(160));
        p.end();
        const QString path = dir.filePath(name);
        EXPECT_TRUE(picture.save(path));
        return path;
    }
    MediaGalleryView *gallery() const { return qobject_cast<MediaGalleryView *>(view->content()); }
    QImage grid() const { return gallery()->gridWidget()->grab().toImage(); }
    void click(const QString &path, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(gallery()->gridWidget(), Qt::LeftButton, modifiers, gallery()->cellRect(path).center());
    }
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
    const QString blue = f.image("blue.png", QColor(30, 60, 220), {48, 160});
    const QString clip = f.dir.write("clip.mp4", "not really a video");
    f.store.addToGallery("Shots", {red, blue, clip}, std::nullopt, MediaSection::Source::agent);
    f.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
    ASSERT_NE(f.gallery(), nullptr);
    MediaGallery *gallery = f.store.galleryTab("Shots");

    // The thumbnail fills its square, cropped: the cell's centre shows the picture's colour.
    const QRect redCell = f.gallery()->cellRect(red);
    ASSERT_FALSE(redCell.isEmpty());
    EXPECT_TRUE(waitUntil([&] {
        const QColor centre =
            f.grid().pixelColor(redCell.left() + redCell.width() * 3 / 4, redCell.top() + redCell.width() / 2);
        return centre.red() > 200 && centre.green() < 60;
    }));
    EXPECT_EQ(f.count(), "3 files");
    EXPECT_FALSE(f.gallery()->compareButton()->isVisible());

    f.click(red, Qt::ControlModifier);
    f.click(clip, Qt::ShiftModifier);
    EXPECT_EQ(gallery->selectedPaths(), (QStringList{red, blue, clip}));
    EXPECT_EQ(f.count(), "3 of 3 selected");
    EXPECT_TRUE(f.gallery()->compareButton()->isVisible());
    f.click(clip, Qt::ControlModifier);
    EXPECT_EQ(f.count(), "2 of 3 selected");

    // A plain click on an image opens the viewer over the window and keeps the selection; the
    // arrows move in it and Escape closes it.
    f.click(blue);
    EXPECT_EQ(f.store.viewedGallery(), gallery);
    EXPECT_EQ(gallery->paths().at(gallery->shownIndex()), blue);
    EXPECT_EQ(gallery->selectedPaths().size(), 2);
    auto *viewer = f.view->findChild<MediaViewer *>();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->geometry(), f.view->rect());
    EXPECT_EQ(MediaViewer::positionText(*gallery), "2 of 3");
    const QImage shownBlue = viewer->grab().toImage();
    // The 48 x 160 picture at its own size in the middle of the stage, its right two thirds blue.
    const QColor centre = shownBlue.pixelColor(shownBlue.width() / 2 + 8, shownBlue.height() / 2 + 20);
    EXPECT_GT(centre.blue(), 150) << centre.name().toStdString();
    QTest::keyClick(viewer, Qt::Key_Left);
    EXPECT_EQ(gallery->shownIndex(), 0);
    QTest::keyClick(viewer, Qt::Key_Left); // the first: stays
    EXPECT_EQ(gallery->shownIndex(), 0);
    QTest::keyClick(viewer, Qt::Key_Escape);
    EXPECT_EQ(f.store.viewedGallery(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return f.view->findChild<MediaViewer *>() == nullptr; }));
    f.click(clip);
    ASSERT_NE(gallery->playing(), nullptr);
    EXPECT_EQ(gallery->playing()->path(), clip);

    // Empty space clears the selection.
    QTest::mouseClick(f.gallery()->gridWidget(), Qt::LeftButton, {},
                      QPoint(f.gallery()->gridWidget()->width() / 2, f.gallery()->gridWidget()->height() - 4));
    EXPECT_TRUE(gallery->selectedPaths().isEmpty());
    EXPECT_EQ(f.count(), "3 files");
}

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
        f.theme.setColors(builtInThemeColors(which));
        const QString a = f.image("sunset.png", QColor(240, 140, 60), {160, 90});
        const QString b = f.image("forest.png", QColor(40, 140, 80), {90, 160});
        const QString c = f.image("sea-with-a-long-name.png", QColor(40, 110, 200));
        const QString d = f.dir.write("walkthrough.mp4", "x");
        const QString e = f.dir.write("voice note.mp3", "x");
        f.store.addToGallery("Screenshots", {a, b}, std::nullopt, MediaSection::Source::agent);
        f.image("sunset.png", QColor(250, 200, 80), {160, 90});
        f.store.addToGallery("Screenshots", {a, c, d, e}, QString("Checkout flow"), MediaSection::Source::agent);
        f.view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
        MediaGallery *gallery = f.store.galleryTab("Screenshots");
        gallery->toggleSelection(c);
        gallery->toggleSelection(b);
        ASSERT_TRUE(waitUntil([&] {
            const QRect cell = f.gallery()->cellRect(b);
            const QColor shown = f.grid().pixelColor(cell.left() + cell.width() * 3 / 4, cell.center().y());
            return shown.green() > 120 && shown.red() < 80;
        }));
        saveSnapshot(f.view.get(), QStringLiteral("MediaGallery-") + name);
        f.store.openViewer(gallery, 1);
        ASSERT_NE(f.view->findChild<MediaViewer *>(), nullptr);
        saveSnapshot(f.view.get(), QStringLiteral("MediaViewer-") + name);
    }
}

} // namespace
