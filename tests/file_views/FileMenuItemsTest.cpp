// The drawer's file actions: the entries for one image, several files and none, and what Copy,
// Copy Image and Copy Path put on the clipboard with files that exist and files that are gone.

#include "file_views/FileMenuItems.h"

#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

QStringList titles(const QStringList &paths, bool selectAll)
{
    QMenu menu;
    FileMenuItems::add(menu, paths, selectAll ? std::function<void()>([] {}) : std::function<void()>());
    QStringList result;
    for (QAction *action : menu.actions())
        result.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return result;
}

TEST(FileMenuItems, EntriesFollowTheFiles)
{
    EXPECT_EQ(titles({"/a/shot.png"}, false),
              (QStringList{"Copy", "Copy Image", "Copy Path", "-", "Show in File Manager", "Open in Default App"}));
    EXPECT_EQ(titles({"/a/notes.md"}, false),
              (QStringList{"Copy", "Copy Path", "-", "Show in File Manager", "Open in Default App"}));
    EXPECT_EQ(titles({"/a/1.png", "/a/2.png", "/a/3.png"}, true),
              (QStringList{"Copy 3 Files", "Copy Paths", "-", "Show in File Manager", "-", "Select All"}));
    EXPECT_EQ(titles({}, false), (QStringList{"Copy", "Copy Path", "-", "Show in File Manager"}));
}

TEST(FileMenuItems, CopiesExistingFilesAndEveryPath)
{
    TempDir dir;
    const QString a = dir.write("a.txt", "a"), b = dir.write("b.txt", "b"), gone = dir.filePath("gone.txt");
    QClipboard &clipboard = *QApplication::clipboard();
    FileMenuItems::copyFiles({a, gone, b}, clipboard);
    const QMimeData *copied = clipboard.mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->urls(), (QList<QUrl>{QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)}));
    EXPECT_EQ(copied->text(), a + "\n" + b);

    // Nothing that exists, or an image that is gone: the clipboard stays as it was.
    clipboard.setText("kept");
    FileMenuItems::copyFiles({gone}, clipboard);
    FileMenuItems::copyImage(dir.filePath("gone.png"), clipboard);
    EXPECT_EQ(clipboard.text(), "kept");

    FileMenuItems::copyPaths({a, gone}, clipboard);
    EXPECT_EQ(clipboard.text(), a + "\n" + gone);

    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(dir.filePath("red.png")));
    FileMenuItems::copyImage(dir.filePath("red.png"), clipboard);
    EXPECT_EQ(clipboard.image().size(), QSize(8, 6));
}

} // namespace
