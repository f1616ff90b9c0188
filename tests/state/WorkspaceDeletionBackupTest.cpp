// Deleting a workspace keeps its folder: everything it held moves whole into the profile's
// backups, and views elsewhere lose only the panes of its services.

#include "PaneOpsFixture.h"
#include "config/FileOps.h"
#include "model/Json.h"

#include <QDirIterator>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;
using namespace bramblet::test::tree;

namespace {

// Relative paths of every file below a folder, sorted.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files.append(QDir(folder).relativeFilePath(it.next()));
    }
    files.sort();
    return files;
}

} // namespace

TEST(WorkspaceDeletion, MovesTheWholeFolderToTheBackups)
{
    PaneWorld f;
    const Workspace doomed = f.addWorkspace("Doomed", {90, 91});
    const Workspace kept = f.addWorkspace("Kept", {92});
    const Layout own = f.addView(doomed.id, h(10, project(1, 90), project(2, 91)), "own");
    const Layout fresh = f.addView(kept.id, project(3, 95), "New View"); // one empty pane
    const Layout mixed = f.addView(AppState::focusWorkspaceId, h(20, project(4, 90), project(5, 92)), "mixed");
    FolderStorageManager storage(f.state->configFolderPath());
    const QString folder = storage.workspaceFolder(doomed.id);
    const QStringList before = filesBelow(folder);
    ASSERT_TRUE(before.contains(QStringLiteral("views/") + json::uuidText(own.id) + QStringLiteral(".json")));
    ASSERT_TRUE(before.contains(QStringLiteral("projects/") + json::uuidText(uuid(90)) + QStringLiteral(".json")));

    QCoro::waitFor(f.state->deleteWorkspace(doomed));
    StateHarness::settle();

    EXPECT_FALSE(fileops::exists(folder));
    const QString backups = f.state->configFolderPath() + QStringLiteral("/backups");
    const QStringList stamps = QDir(backups).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(stamps.size(), 1);
    EXPECT_TRUE(stamps.first().endsWith(QStringLiteral("-deleted-workspace")));
    const QString moved = backups + u'/' + stamps.first() + u'/' + QFileInfo(folder).fileName();
    EXPECT_EQ(filesBelow(moved), before) << "every file arrives, views included";

    // In memory and on a fresh read, the workspace and its own view are gone.
    EXPECT_FALSE(f.state->layoutWithId(own.id));
    EXPECT_FALSE(f.storedLayout(own.id));
    EXPECT_EQ(f.onDisk().workspaces.size(), 1);
    // Elsewhere only the panes of its services go; an empty New View stays.
    EXPECT_EQ(f.shapeOf(mixed.id), "5");
    EXPECT_EQ(f.storedShape(mixed.id), "5");
    EXPECT_EQ(f.shapeOf(fresh.id), "3");
}

TEST(WorkspaceDeletion, MovingTheSameNameTwiceKeepsBoth)
{
    PaneWorld f;
    const Workspace a = f.addWorkspace("A", {90});
    const Workspace b = f.addWorkspace("B", {91});
    FolderStorageManager storage(f.state->configFolderPath());
    const QString first = storage.moveToBackups(storage.workspaceFolder(a.id), QStringLiteral("same"));
    // A second item of that name (in the same second: the same stamp folder) gets a suffix.
    QDir().mkpath(storage.workspaceFolder(a.id));
    const QString second = storage.moveToBackups(storage.workspaceFolder(a.id), QStringLiteral("same"));
    EXPECT_NE(first, second);
    EXPECT_TRUE(fileops::exists(first));
    EXPECT_TRUE(fileops::exists(second));
    EXPECT_TRUE(fileops::exists(storage.workspaceFolder(b.id)));
}
