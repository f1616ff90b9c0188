/*
 * Tests the older storage that keeps the whole configuration as one JSON document in user
 * defaults, with each board under a key of its own. The fixture puts the user defaults into an INI
 * file in a temporary folder, so tests can also plant broken bytes and look at them afterwards.
 * Loading an unreadable configuration gives the empty document, while saving a change to it throws
 * and leaves the bytes alone. An unreadable board throws on loading and can be copied to another
 * key first.
 */
#include "config/FolderStorageManager.h"
#include "config/UserDefaultsStorageManager.h"
#include "model/Error.h"
#include "model/Json.h"
#include "support/TestSupport.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

struct Legacy : testing::Test {
    // The order of these members matters: the settings need the folder and the store needs the
    // settings. They are destroyed in reverse, so QSettings writes its file while the folder still
    // exists.
    test::TempDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    UserDefaultsStorageManager store{defaults};

    static Workspace workspace(const QString &name)
    {
        Workspace w;
        w.id = QUuid::createUuid();
        w.name = name;
        w.color = QStringLiteral("667EEA");
        return w;
    }
};

} // namespace

TEST_F(Legacy, NothingStoredReadsAsTheEmptyDocument)
{
    const Configuration c = store.loadConfiguration();
    EXPECT_EQ(c, UserDefaultsStorageManager::emptyDocument());
    // Compared as parsed JSON, so the spacing of the exported bytes does not matter.
    EXPECT_EQ(json::parseObject(store.exportConfiguration()), UserDefaultsStorageManager::emptyDocument().toJson());
    EXPECT_EQ(store.storageDescription(), QStringLiteral("App Storage (UserDefaults)"));
}

TEST_F(Legacy, WritesChangeTheirPartOfTheOneDocument)
{
    Workspace a = workspace(QStringLiteral("A"));
    Workspace b = workspace(QStringLiteral("B"));
    store.saveWorkspace(a);
    store.saveWorkspace(b);
    a.name = QStringLiteral("A2");
    store.saveWorkspace(a); // replaced in place
    Layout la = Layout::makeNew(a.id);
    Layout lb = Layout::makeNew(b.id);
    store.saveLayout(la);
    store.saveLayout(lb);
    Service s;
    s.id = QUuid::createUuid();
    s.name = QStringLiteral("svc");
    store.saveService(s, b.id);
    store.saveService(s, QUuid::createUuid()); // no such workspace: nothing stored

    Configuration c = store.loadConfiguration();
    ASSERT_EQ(c.workspaces.size(), 2);
    // Three saves leave two workspaces, because A2 has the id of A and keeps its place at index 0.
    EXPECT_EQ(c.workspaces[0].name, QStringLiteral("A2"));
    EXPECT_EQ(c.workspaces[1].projects.size(), 1);

    store.deleteLayout(lb.id, QUuid::createUuid()); // the workspace argument is not used
    store.deleteWorkspace(a.id);                    // takes its layouts along
    c = store.loadConfiguration();
    ASSERT_EQ(c.workspaces.size(), 1);
    EXPECT_EQ(c.workspaces[0].id, b.id);
    // lb was removed by its own id, and la went with its workspace.
    EXPECT_TRUE(c.layouts.isEmpty());
}

TEST_F(Legacy, UndecodableDocumentIsNeverReplacedByAChange)
{
    defaults.setValue(QString::fromLatin1(UserDefaultsStorageManager::configurationKey), QByteArray("{ broken"));
    // Capturing has to start before the load, which prints its failure to standard output.
    testing::internal::CaptureStdout();
    EXPECT_EQ(store.loadConfiguration(), UserDefaultsStorageManager::emptyDocument());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[UserDefaultsStorage] Failed to decode configuration: "),
              std::string::npos);
    // A change based on the empty document would overwrite the stored bytes, so saving throws
    // where loading only reports.
    EXPECT_THROW(store.saveWorkspace(workspace(QStringLiteral("X"))), bramblet::Error);
    EXPECT_EQ(defaults.value(QString::fromLatin1(UserDefaultsStorageManager::configurationKey)).toByteArray(),
              QByteArray("{ broken"));
    // An array is valid JSON, but a configuration has to be an object.
    EXPECT_THROW(store.importConfiguration("[]"), bramblet::Error);
}

TEST_F(Legacy, BoardsAndTheirUnreadableCopies)
{
    const QUuid w = QUuid::createUuid();
    EXPECT_FALSE(store.loadKanbanBoard(w).has_value());
    // With nothing stored there is nothing to copy, so no key comes back.
    EXPECT_FALSE(store.preserveUnreadableKanbanBoard(w, QDateTime::currentDateTime()).has_value());
    defaults.setValue(UserDefaultsStorageManager::boardKey(w), QByteArray("garbage"));
    EXPECT_THROW(store.loadKanbanBoard(w), bramblet::Error);
    const QDateTime when = QDateTime::currentDateTime();
    const QString stamp = QLocale::c().toString(when, QStringLiteral("yyyyMMdd-HHmmss"));
    const QString key = UserDefaultsStorageManager::boardKey(w);
    // The stamp goes down to whole seconds. Two copies made for the same time would share a key,
    // so the second gets -2 and the first is not overwritten.
    EXPECT_EQ(store.preserveUnreadableKanbanBoard(w, when), key + QStringLiteral(".unreadable-") + stamp);
    EXPECT_EQ(store.preserveUnreadableKanbanBoard(w, when),
              key + QStringLiteral(".unreadable-") + stamp + QStringLiteral("-2"));
    EXPECT_EQ(defaults.value(key + QStringLiteral(".unreadable-") + stamp + QStringLiteral("-2")).toByteArray(),
              QByteArray("garbage"));
    const KanbanBoard board = KanbanBoard::makeDefault();
    // Unlike the configuration, a board may be saved over unreadable bytes, after which it loads
    // again.
    store.saveKanbanBoard(board, w);
    EXPECT_EQ(store.loadKanbanBoard(w)->columns.size(), board.columns.size());
}
