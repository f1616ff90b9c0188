// What a drag out of the drawer carries, over real files: only the files that exist, as file
// addresses in order; the given text when none exists; nothing when there is neither.

#include "file_views/FileDragSource.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using namespace bramblet;
using namespace bramblet::test;

namespace {

struct DragCarryCase {
    const char *name;
    QStringList paths; // relative to the test's folder; "a" and "b" exist
    std::optional<QString> text;
    QStringList urls; // relative file addresses carried
    std::optional<QString> carriedText;
    bool carries = true;
};

class DragCarry : public ::testing::TestWithParam<DragCarryCase> {};

TEST_P(DragCarry, OnlyWhatExists)
{
    const DragCarryCase &c = GetParam();
    TempDir dir;
    dir.write(QStringLiteral("a"), "1");
    dir.write(QStringLiteral("b"), "2");
    QStringList paths;
    for (const QString &path : c.paths)
        paths.append(dir.filePath(path));
    std::unique_ptr<QMimeData> mime(FileDragSource::mimeData(paths, c.text));
    ASSERT_EQ(mime != nullptr, c.carries);
    if (!mime)
        return;
    QStringList urls;
    for (const QUrl &url : mime->urls())
        urls.append(QDir(dir.path()).relativeFilePath(url.toLocalFile()));
    EXPECT_EQ(urls, c.urls);
    // (File addresses come with their own text form.)
    if (c.carriedText) {
        EXPECT_EQ(mime->text(), *c.carriedText);
    }
}

INSTANTIATE_TEST_SUITE_P(
    FileDragSource, DragCarry,
    ::testing::Values(DragCarryCase{"bothExist", {"b", "a"}, std::nullopt, {"b", "a"}, std::nullopt},
                      DragCarryCase{"aDeletedOneIsLeftOut", {"gone", "a"}, QStringLiteral("id"), {"a"}, std::nullopt},
                      DragCarryCase{"noneExistsGivesTheText", {"gone"}, QStringLiteral("id"), {}, QStringLiteral("id")},
                      DragCarryCase{"noneExistsWithoutText", {"gone"}, std::nullopt, {}, std::nullopt, false},
                      DragCarryCase{"noPaths", {}, std::nullopt, {}, std::nullopt, false}),
    caseName);

} // namespace
