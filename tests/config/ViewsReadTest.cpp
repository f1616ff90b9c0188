// Whether a load read every stored view: what the start-up relies on before it deletes browser
// sessions that no view seems to show.

#include "config/FileOps.h"
#include "config/FolderStorageManager.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

// Each case copies the fixture profile into a temporary folder, damages the copy, loads it with a
// fresh storage manager and compares lastLoadReadAllViews with the expected answer. The damage has
// to be done before loadConfiguration, since the flag describes that load. The cases differ only
// in the damage and the flag.
const QString kShopViews = QStringLiteral("workspaces/11111111-1111-4111-8111-111111111111/views");

struct ReadCase {
    const char *name;
    std::function<void(const QString &profile)> damage;
    bool readAll;
};

class ViewsRead : public testing::TestWithParam<ReadCase> {};

// Creates missing parent folders and replaces what the file held. It returns void because
// ASSERT_TRUE needs that; a failed open leaves only this helper, and the test body carries on.
void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

TEST_P(ViewsRead, ReportsEveryViewThatWasLeftOut)
{
    test::TempDir dir;
    const QString profile = dir.filePath(QStringLiteral("profile"));
    fileops::copy(QStringLiteral(BRAMBLET_FIXTURES_DIR "/config/profile"), profile);
    GetParam().damage(profile);
    FolderStorageManager storage(profile);
    storage.loadConfiguration();
    EXPECT_EQ(storage.lastLoadReadAllViews(), GetParam().readAll);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, ViewsRead,
    testing::Values(ReadCase{"Intact", [](const QString &) {}, true},
                    ReadCase{"UnreadableViewFile",
                             [](const QString &p) {
                                 write(p + u'/' + kShopViews + "/D1000000-0000-4000-8000-000000000002.json", "{");
                             },
                             false},
                    ReadCase{"ViewsFolderIsAFile",
                             [](const QString &p) {
                                 // The folder has to go first, because a file cannot be opened for
                                 // writing at a path that is a directory.
                                 QDir(p + u'/' + kShopViews).removeRecursively();
                                 write(p + u'/' + kShopViews, "not a folder");
                             },
                             false},
                    ReadCase{"OtherFilesUnreadable",
                             [](const QString &p) {
                                 // Broken JSON here must not clear the flag: a bad project file
                                 // leaves no view out.
                                 write(p +
                                           "/workspaces/11111111-1111-4111-8111-111111111111/projects/"
                                           "AAAAAAAA-0000-4000-8000-000000000009.json",
                                       "{");
                             },
                             true}),
    [](const testing::TestParamInfo<ReadCase> &info) { return std::string(info.param.name); });
