// A file tab's header and content over real files: which controls the header shows for each kind
// and state, the folder label, the Preview/Source choice, the zoom buttons driving the image view
// and its limits, a drawn or undrawable SVG, and the panel of a file that cannot be shown.

#include "KitEnvironment.h"
#include "Snapshot.h"

#include "drawer/FileDrawerStore.h"
#include "drawer/OpenFile.h"
#include "file_views/FileContentView.h"
#include "file_views/FileEditor.h"
#include "file_views/FileImageView.h"
#include "file_views/MarkdownPreviewFiles.h"
#include "model/BuiltInTheme.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"

#include <QDir>
#include <QImage>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Markdown files show their preview by default, which needs the scheme known before the
// application object exists, as in the program's main.
[[maybe_unused]] const bool contentSchemeRegistered = [] {
    // This runs during static initialisation, before main starts, and the constant exists only to
    // trigger it.
    MarkdownPreviewFiles::registerScheme();
    return true;
}();

// Holds everything one FileContentView needs, all of it alive for as long as the view. The view
// keeps callbacks that capture the rig, so a rig must stay where it was built once open() has run.
struct ContentRig {
    TempDir dir;
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    FileDrawerStore store;
    std::unique_ptr<OpenFile> file;
    std::unique_ptr<FileEditor> editor;
    std::unique_ptr<FileContentView> view;
    QStringList openedInApp;

    void open(const QString &path, bool preview = true)
    {
        // The state callback discards what it is handed, so the store starts from an empty state
        // and the test records nothing of it.
        store.restore({}, [](const FileDrawerState &) {});
        file = std::make_unique<OpenFile>(path);
        // The choice is made before the view is built, so the first content the view shows already
        // follows it.
        file->setShowsPreview(preview);
        FileContentView::Options options;
        options.openInDefaultApp = [this](const QString &p) { openedInApp.append(p); };
        view = std::make_unique<FileContentView>(
            theme, store, file.get(),
            [this](OpenFile *f) {
                // The editor is made the first time the view asks for one, so a file shown only as
                // an image may never get one. Later calls return the same editor whatever file
                // they name, which is why a rig serves a single file.
                if (!editor)
                    editor = std::make_unique<FileEditor>(theme, f);
                return editor.get();
            },
            options);
        view->resize(600, 436);
        view->show();
    }
    // The view goes first, then the editor it was handed, while the file, store and theme they
    // were built on still exist. Left to member order, openedInApp would be destroyed before the
    // view whose callback appends to it.
    ~ContentRig()
    {
        view.reset();
        editor.reset();
    }
};

// Writes a single-colour image and returns its full path. QImage picks the format from the suffix
// of the name, so the name needs one it can write. Calling it again with the same name replaces
// the file, which the revision test relies on.
QString contentImage(const TempDir &dir, const QString &name, int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(40, 120, 200));
    const QString path = dir.filePath(name);
    image.save(path);
    return path;
}

// The declared 100 x 50 size matters: the vector test expects it to be enlarged to 576 x 288, the
// same 2:1 shape.
const QByteArray contentSvg = "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='50'>"
                              "<rect width='100' height='50' fill='#2080C0'/></svg>";

// One row of the header table: the file name picks the kind, exists says whether it is written to
// disk, and preview is the choice made before opening. The last three flags are the controls
// expected in the header.
struct HeaderCase {
    const char *name;
    const char *file;
    bool exists;
    bool preview;
    bool modes;
    bool zoom;
    bool fullScreen;
};

class FileContentHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(FileContentHeaderTest, ShowsTheControlsOfTheKindAndState)
{
    const HeaderCase &c = GetParam();
    ContentRig rig;
    const QString name = QString::fromLatin1(c.file);
    QString path = rig.dir.filePath(name);
    // A missing file still gets a path, so the view is opened on a name with nothing behind it.
    // The content written must match the suffix, because an image that could not be read would
    // test a different state.
    if (c.exists) {
        if (name.endsWith(u".png"))
            contentImage(rig.dir, name, 20, 10);
        else if (name.endsWith(u".svg"))
            rig.dir.write(name, contentSvg);
        else
            rig.dir.write(name, "# Text\n");
    }
    rig.open(path, c.preview);
    EXPECT_EQ(rig.view->showsModePicker(), c.modes);
    EXPECT_EQ(rig.view->showsZoom(), c.zoom);
    EXPECT_EQ(rig.view->showsFullScreen(), c.fullScreen);
}

// The rows work in pairs. A missing file loses the controls its kind would have, even with preview
// on. An SVG has the mode picker either way but zoom only while drawn, whereas a PNG has zoom with
// preview off and is the only kind here with full screen.
INSTANTIATE_TEST_SUITE_P(Cases, FileContentHeaderTest,
                         ::testing::Values(HeaderCase{"markdownSource", "a.md", true, false, true, false, false},
                                           HeaderCase{"markdownMissing", "a.md", false, true, false, false, false},
                                           HeaderCase{"code", "a.cpp", true, false, false, false, false},
                                           HeaderCase{"svgSource", "a.svg", true, false, true, false, false},
                                           HeaderCase{"svgDrawn", "a.svg", true, true, true, true, false},
                                           HeaderCase{"image", "a.png", true, false, false, true, true},
                                           HeaderCase{"imageMissing", "a.png", false, false, false, false, false}),
                         caseName);

// The label is worked out from the path text alone, so none of these files has to exist. Without a
// project it is the folder with a trailing slash, and the home folder is shortened to a tilde.
TEST(FileContentViewTest, FolderLabelNamesTheFolderOrTheWorkspaceFolder)
{
    const QString home = QDir::homePath();
    EXPECT_EQ(FileContentView::folderLabel(home + QStringLiteral("/notes/a.md"), std::nullopt),
              QStringLiteral("~/notes/"));
    EXPECT_EQ(FileContentView::folderLabel(QStringLiteral("/srv/x/a.md"), std::nullopt), QStringLiteral("/srv/x/"));
    Project project;
    project.name = QStringLiteral("app");
    project.rootPath = QStringLiteral("/srv/app");
    // A file directly in the project root has no folder part to add, so the project name stands
    // alone, without the separator dot.
    EXPECT_EQ(FileContentView::folderLabel(QStringLiteral("/srv/app/README.md"), project), QStringLiteral("app"));
    EXPECT_EQ(FileContentView::folderLabel(QStringLiteral("/srv/app/docs/api/a.md"), project),
              QStringLiteral("app \u00B7 docs/api/"));
    // A file outside the project root also gets just the project name; its real folder is not
    // shown.
    EXPECT_EQ(FileContentView::folderLabel(QStringLiteral("/srv/other/a.md"), project), QStringLiteral("app"));
}

TEST(FileContentViewTest, ModeChoiceSwitchesBetweenSourceAndPreviewAndLeavesTheDiff)
{
    ContentRig rig;
    // Preview is on by default in open(), so the SVG starts out drawn.
    rig.open(rig.dir.write(QStringLiteral("d.svg"), contentSvg));
    EXPECT_EQ(rig.view->shownContent()->objectName(), QStringLiteral("fileImage"));
    rig.view->choosePreview(false);
    EXPECT_NE(qobject_cast<FileEditor *>(rig.view->shownContent()), nullptr);
    EXPECT_FALSE(rig.view->showsZoom());
    // The diff is switched on while the source is showing, so the next choice has to do two
    // things: clear the diff flag on the file and bring the drawing back.
    rig.file->setShowsChanges(true);
    rig.view->choosePreview(true);
    EXPECT_FALSE(rig.file->showsChanges());
    EXPECT_EQ(rig.view->shownContent()->objectName(), QStringLiteral("fileImage"));

    // An edit that no longer draws shows why, and keeps the zoom buttons.
    rig.file->edit(QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg'><rect"));
    // The edited text stops inside a tag, so it is not well-formed XML. The check follows the edit
    // with no event processing between, so the view has to swap its content during the edit
    // itself.
    EXPECT_EQ(rig.view->shownContent()->objectName(), QStringLiteral("svgError"));
    EXPECT_TRUE(rig.view->showsZoom());
    saveSnapshot(render(rig.view.get()), QStringLiteral("FileContent-svgError-graphite"));
}

TEST(FileContentViewTest, ZoomButtonsDriveTheImageWithinItsLimits)
{
    ContentRig rig;
    rig.open(contentImage(rig.dir, QStringLiteral("big.png"), 2000, 1000));
    auto *image = qobject_cast<FileImageView *>(rig.view->shownContent());
    ASSERT_NE(image, nullptr);
    // The view and its viewport are both sized by hand so that the fit is measured against exactly
    // 600 x 400, not against what the header and layout leave over.
    image->resize(600, 400);
    image->viewport()->resize(600, 400);
    // The fit leaves 24 px of the width free: 600 - 24 = 576, a scale of 0.288 for a 2000 px
    // image, which makes the height 288.
    EXPECT_EQ(FileImageView::fittedRect(QSizeF(2000, 1000), QRectF(0, 0, 600, 400), false).size(), QSizeF(576, 288));
    // With the last argument false a small image keeps its own size and is centred: (600 - 100) /
    // 2 = 250 and (400 - 50) / 2 = 175. With true it is enlarged to the same 576 x 288 as the
    // large one.
    EXPECT_EQ(FileImageView::fittedRect(QSizeF(100, 50), QRectF(0, 0, 600, 400), false), QRectF(250, 175, 100, 50));
    EXPECT_EQ(FileImageView::fittedRect(QSizeF(100, 50), QRectF(0, 0, 600, 400), true).size(), QSizeF(576, 288));
    // Magnification is relative to the fitted size, and each step multiplies or divides by 1.5: 1,
    // 1.5, 2.25, then back to 1.5.
    rig.view->zoomIn();
    EXPECT_DOUBLE_EQ(image->magnification(), 1.5);
    rig.view->zoomIn();
    EXPECT_DOUBLE_EQ(image->magnification(), 2.25);
    rig.view->zoomOut();
    EXPECT_DOUBLE_EQ(image->magnification(), 1.5);
    rig.view->zoomToFit();
    EXPECT_DOUBLE_EQ(image->magnification(), 1.0);
    // Requests outside the range are clamped, not refused: 40 becomes 16, and 0.2 becomes 1, so
    // the image never gets smaller than its fit.
    image->setZoom(40);
    EXPECT_DOUBLE_EQ(image->magnification(), 16.0);
    image->setZoom(0.2);
    EXPECT_DOUBLE_EQ(image->magnification(), 1.0);
    saveSnapshot(render(rig.view.get()), QStringLiteral("FileContent-image-graphite"));
    rig.theme.setColors(builtInThemeColors(BuiltInTheme::paper));
    saveSnapshot(render(rig.view.get()), QStringLiteral("FileContent-image-paper"));
}

TEST(FileContentViewTest, AVectorImageStopsAt4096DevicePixels)
{
    FileImageView view;
    view.resize(600, 400);
    view.viewport()->resize(600, 400);
    view.setSource(FileImageView::Source::svgText(QString::fromLatin1(contentSvg)));
    ASSERT_TRUE(view.isVector());
    // Unlike a bitmap, a vector image is enlarged to fit. This width also sets the zoom limit:
    // 4096 / (576 * 2) is about 3.56.
    EXPECT_EQ(view.fittedRect().size(), QSizeF(576, 288));
    // No window yet: a screen of scale 2 is assumed.
    EXPECT_NEAR(view.maximumMagnification(), 4096.0 / (576 * 2), 1e-9);
    // The same request that gave the bitmap 16 stops at about 3.56 here, where the image is 2048
    // px wide, or 4096 device pixels at scale 2.
    view.setZoom(40);
    EXPECT_NEAR(view.magnification(), 4096.0 / (576 * 2), 1e-9);
    // The same source again reads nothing; a new revision of a file reads it again.
    FileImageView file;
    TempDir dir;
    const QString path = contentImage(dir, QStringLiteral("r.png"), 30, 20);
    file.setSource(FileImageView::Source::file(path, 0));
    EXPECT_EQ(file.imageSize(), QSize(30, 20));
    // The file on disk is now 40 x 20, but the path and revision are unchanged, so the view must
    // go on reporting 30 x 20 until the revision rises to 1.
    contentImage(dir, QStringLiteral("r.png"), 40, 20);
    file.setSource(FileImageView::Source::file(path, 0));
    EXPECT_EQ(file.imageSize(), QSize(30, 20));
    file.setSource(FileImageView::Source::file(path, 1));
    EXPECT_EQ(file.imageSize(), QSize(40, 20));
    EXPECT_EQ(file.dragPath(), path);
}

// A GIF of two 2 x 2 frames, red then green, 0.1 s each, looping. Every pixel follows a clear
// code, so the codes stay three bits wide and need no compression.
QByteArray twoFrameGif()
{
    // The lengths are passed explicitly because the data contains zero bytes, at which a plain C
    // string would end.
    QByteArray gif("GIF89a\x02\x00\x02\x00\x81\x00\x00", 13);
    gif.append(QByteArray("\xdc\x1e\x1e\x1e\xc8\x28\x00\x00\x00\x00\x00\x00", 12));
    gif.append(QByteArray("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19));
    for (const int index : {0, 1}) {
        gif.append(QByteArray("\x21\xf9\x04\x00\x0a\x00\x00\x00", 8));
        gif.append(QByteArray("\x2c\x00\x00\x00\x00\x02\x00\x02\x00\x00", 10));
        // Bits and count start afresh for each frame, so its codes begin on a byte boundary.
        quint32 bits = 0;
        int count = 0;
        QByteArray packed;
        for (const int code : {4, index, 4, index, 4, index, 4, index, 5}) {
            // Codes are packed from the lowest bit up. For index 0 the first three codes, 4, 0 and
            // 4, make 260 in nine bits: the byte 0x04 goes out and one bit, a 1, is carried over.
            bits |= quint32(code) << count;
            count += 3;
            for (; count >= 8; count -= 8, bits >>= 8)
                packed.append(char(bits & 0xff));
        }
        // Nine codes of three bits make 27 bits: three full bytes, and three bits left over that
        // need a fourth byte.
        if (count > 0)
            packed.append(char(bits & 0xff));
        // The data goes out as one block: the code size, a single length byte (4 here), the packed
        // bytes and a closing zero.
        gif.append(char(2)).append(char(packed.size())).append(packed).append(char(0));
    }
    return gif.append(char(0x3b));
}

TEST(FileContentViewTest, AnAnimatedImagePlaysItsFrames)
{
    ContentRig rig;
    rig.open(rig.dir.write("spinner.gif", twoFrameGif()));
    auto *image = qobject_cast<FileImageView *>(rig.view->shownContent());
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.view.get()));
    ASSERT_TRUE(image->hasImage());
    EXPECT_EQ(image->imageSize(), QSize(2, 2));
    // Grabs what is drawn at this moment and samples the middle, using the size of the grabbed
    // image so that the screen's scale does not matter.
    const auto centre = [&] {
        const QImage drawn = image->viewport()->grab().toImage();
        return drawn.pixelColor(drawn.width() / 2, drawn.height() / 2);
    };
    // The limits are loose enough for small colour shifts, yet no colour can pass both tests, as
    // red would have to be above 180 and below 80.
    const auto isRed = [](QColor c) { return c.red() > 180 && c.green() < 80; };
    const auto isGreen = [](QColor c) { return c.green() > 160 && c.red() < 80; };
    // Both frames come on screen, and the first again as it loops.
    ASSERT_TRUE(waitUntil([&] { return isRed(centre()); })) << centre().name().toStdString();
    ASSERT_TRUE(waitUntil([&] { return isGreen(centre()); })) << centre().name().toStdString();
    EXPECT_TRUE(waitUntil([&] { return isRed(centre()); })) << centre().name().toStdString();
}

struct LoadErrorCase {
    const char *name;
    QByteArray bytes; // empty: no file at all
    const char *message;
    bool offersDefaultApp;
};

class FileContentLoadErrorTest : public ::testing::TestWithParam<LoadErrorCase> {};

TEST_P(FileContentLoadErrorTest, ShowsWhyWithTheDefaultAppWhereItCanHelp)
{
    const LoadErrorCase &c = GetParam();
    ContentRig rig;
    const QString path = c.bytes.isEmpty() ? rig.dir.filePath(QStringLiteral("gone.txt"))
                                           : rig.dir.write(QStringLiteral("bad.txt"), c.bytes);
    rig.open(path, false);
    EXPECT_EQ(rig.view->placeholderText(), QString::fromUtf8(c.message));
    // findChild returns null when there is no such button, and that absence is what the case
    // without a default app expects.
    QPushButton *button = rig.view->shownContent()->findChild<QPushButton *>(QStringLiteral("fileMessageButton"));
    EXPECT_EQ(button != nullptr, c.offersDefaultApp);
    if (button != nullptr) {
        EXPECT_EQ(button->text(), QStringLiteral("Open in Default App"));
        // Comparing the whole list shows that the click asked for this path exactly once.
        button->click();
        EXPECT_EQ(rig.openedInApp, QStringList{path});
    }
    saveSnapshot(render(rig.view.get()), QStringLiteral("FileContent-loadError-") + QString::fromLatin1(c.name));
}

// A missing file offers no button, since another app could not open it either. The second case
// does exist, but the byte 0xff can never occur in UTF-8, so it cannot be shown as text.
INSTANTIATE_TEST_SUITE_P(Cases, FileContentLoadErrorTest,
                         ::testing::Values(LoadErrorCase{"missing", {}, "The file no longer exists.", false},
                                           LoadErrorCase{"notText", QByteArray("ok \xff\xfe bytes"),
                                                         "The file isn't UTF-8 text.", true}),
                         caseName);

} // namespace
