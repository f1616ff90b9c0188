// The palette's file group over the file index, on real folders: nested roots offer a file once,
// under the root named first, and a new listing replaces the offered entries.

#include "shell/IndexPaletteFiles.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

TEST(IndexPaletteFiles, NestedRootsOfferAFileOnceAndANewListingReplacesTheEntries)
{
    TempDir temp;
    const QString root = QFileInfo(temp.path()).canonicalFilePath();
    QDir().mkpath(root + "/sub");
    temp.write("top.txt", "x");
    temp.write("sub/Inner.TS", "x");
    const QString sub = root + "/sub";

    IndexPaletteFiles files;
    QDateTime now = QDateTime::currentDateTimeUtc();
    files.index().clock = [&now] { return now; };
    files.request({root, sub});
    ASSERT_TRUE(waitUntil([&] { return files.index().inFlight().isEmpty(); }));
    const QList<IndexedFile> offered = files.files({root, sub});
    QStringList shown;
    for (const IndexedFile &file : offered)
        shown.append(file.root == root ? "root:" + file.relativePath : "sub:" + file.relativePath);
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"root:sub/Inner.TS", "root:top.txt"}));
    ASSERT_EQ(files.files({sub}).size(), 1);
    EXPECT_EQ(files.files({sub}).first().searchName, "inner.ts");

    temp.write("sub/second.md", "x");
    now = now.addSecs(11);
    files.request({sub});
    ASSERT_TRUE(waitUntil([&] { return files.files({sub}).size() == 2; }));
    EXPECT_TRUE(files.files({root}).isEmpty());
}

} // namespace
} // namespace bramblet::test
