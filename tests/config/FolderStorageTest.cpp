/*
 * Runs the folder storage on temporary profile folders and judges it by what is on disk: which
 * paths a call touches, which bytes they hold and what a later load gives back. Several tests
 * start from a copied fixture profile and compare snapshots of the tree taken before and after a
 * call. Another program version, or a sync, is imitated by writing JSON into the files directly,
 * after which a save must keep the foreign keys. Background saves run on a worker, so a test reads
 * the file itself only after a finishing call, a load, a synchronous save or the end of the
 * storage has waited for them.
 */
#include "config/FileOps.h"
#include "config/FolderStorageManager.h"
#include "config/StorageError.h"
#include "model/Json.h"
#include "model/KanbanBoard.h"
#include "model/TransientState.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

const QUuid kShop(QStringLiteral("11111111-1111-4111-8111-111111111111"));
// Has letters in it, unlike the shop's id, so upper and lower case give different folder names for
// the same id. The fixture uses the lower-case form for this workspace.
const QUuid kNotes(QStringLiteral("2222AAAA-2222-4222-8222-22222222AAAA"));
const QUuid kOrphanFolder(QStringLiteral("33333333-3333-4333-8333-333333333333"));

// Every file below a folder with its bytes, by relative path.
QMap<QString, QByteArray> snapshot(const QString &root)
{
    QMap<QString, QByteArray> files;
    // Hidden files are listed too, so a dot file written by mistake would show up. Folders are not
    // recorded, so an empty one leaves no trace in a snapshot.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        // Relative paths let snapshots of two different folders be compared, such as a profile and
        // its backup.
        files.insert(QDir(root).relativeFilePath(path), file.readAll());
    }
    return files;
}

// Paths added, removed or changed between two snapshots.
QStringList changes(const QMap<QString, QByteArray> &before, const QMap<QString, QByteArray> &after)
{
    // An added path and a changed one are listed alike, by the plain path; a removed one gets a
    // "-" in front. A file rewritten with the same bytes does not appear at all.
    QStringList changed;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!before.contains(it.key()) || before.value(it.key()) != it.value()) {
            changed.append(it.key());
        }
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key())) {
            changed.append(QStringLiteral("-") + it.key());
        }
    }
    // Sorted, so a test that expects several paths has to sort its own list as well.
    changed.sort();
    return changed;
}

// Tests change the profile they work on, so each gets its own copy and the fixture stays as it is.
void copyFixture(const QString &to)
{
    fileops::copy(QStringLiteral(BRAMBLET_FIXTURES_DIR "/config/profile"), to);
}

// The id is random, so the order of the files by name differs from run to run, and no test may
// rely on it.
Service storedService(const QString &name, const QString &folder = QStringLiteral("~/code/app"))
{
    Service s;
    s.id = QUuid::createUuid();
    s.name = name;
    s.command = QStringLiteral("make run");
    s.workingDirectory = folder;
    // A fixed whole second in UTC: there is no fraction to lose in a round trip and no dependence
    // on the local time zone.
    s.createdAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    s.updatedAt = s.createdAt;
    return s;
}

Workspace storedWorkspace(const QString &name, qint64 sortOrder = 0)
{
    Workspace w;
    w.id = QUuid::createUuid();
    w.name = name;
    w.color = QStringLiteral("667EEA");
    w.sortOrder = sortOrder;
    w.createdAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    w.updatedAt = w.createdAt;
    return w;
}

QString id(const QUuid &uuid)
{
    return json::uuidText(uuid);
}

} // namespace

TEST(FolderStorage, LoadsAWholeProfile)
{
    test::TempDir dir;
    const QString profile = dir.filePath(QStringLiteral("profile"));
    copyFixture(profile);
    FolderStorageManager storage(profile);

    // The problems of a load are printed as well as kept, and both are checked. The capture ends
    // before the first assertion, so a failing ASSERT cannot leave stdout captured for the tests
    // that follow.
    testing::internal::CaptureStdout();
    const Configuration c = storage.loadConfiguration();
    const std::string log = testing::internal::GetCapturedStdout();

    EXPECT_EQ(c.version, QStringLiteral("1.0"));
    EXPECT_EQ(c.settings.shellPath, QStringLiteral("/bin/bash"));
    EXPECT_EQ(c.settings.maxLogsPerProject, 500);
    ASSERT_EQ(c.workspaces.size(), 2);
    // Sorted by sortOrder; the lower-case folder name is accepted.
    EXPECT_EQ(c.workspaces[0].id, kNotes);
    EXPECT_EQ(c.workspaces[1].id, kShop);
    const Workspace &shop = c.workspaces[1];
    EXPECT_EQ(shop.name, QStringLiteral("Shop"));
    ASSERT_EQ(shop.projects.size(), 2); // the corrupt service is left out
    EXPECT_EQ(shop.projects[0].name, QStringLiteral("web"));
    EXPECT_EQ(shop.projects[1].name, QStringLiteral("api"));
    ASSERT_EQ(shop.folders.size(), 2); // sorted by name, ignoring case
    EXPECT_EQ(shop.folders[0].name, QStringLiteral("Assets"));
    EXPECT_EQ(shop.folders[1].name, QStringLiteral("shop"));
    ASSERT_EQ(shop.jobs.size(), 1);
    EXPECT_EQ(shop.jobs[0].name, QStringLiteral("Nightly review"));
    // Views: by folder, each group by order; a folder without workspace.json still gives its views;
    // a folder whose name is no UUID gives nothing.
    ASSERT_EQ(c.layouts.size(), 3);
    EXPECT_EQ(c.layouts[0].name, QStringLiteral("Backend"));
    EXPECT_EQ(c.layouts[1].name, QStringLiteral("Frontend"));
    EXPECT_EQ(c.layouts[2].name, QStringLiteral("Orphan view"));

    // The log names only the file, while lastLoadProblems() gives its path within the profile. In
    // both, the text after the colon is left open, as it is the reason and not the place.
    EXPECT_NE(log.find("[FolderStorage] Failed to load project A1000000-0000-4000-8000-000000000003.json: "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[FolderStorage] Skipped workspace folder workspaces/not-a-workspace: "), std::string::npos)
        << log;
    // One line for each item left out, and no other output.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
    // Each file left out is named in the load's problems.
    ASSERT_EQ(storage.lastLoadProblems().size(), 2);
    EXPECT_TRUE(storage.lastLoadProblems()[0].startsWith(QStringLiteral(
        "workspaces/11111111-1111-4111-8111-111111111111/projects/A1000000-0000-4000-8000-000000000003.json: ")))
        << storage.lastLoadProblems()[0].toStdString();
    EXPECT_TRUE(storage.lastLoadProblems()[1].startsWith(QStringLiteral("workspaces/not-a-workspace: ")))
        << storage.lastLoadProblems()[1].toStdString();
}

TEST(FolderStorage, MissingSettingsGiveTheDefaultsAndWriteNothing)
{
    test::TempDir dir;
    FolderStorageManager storage(dir.filePath(QStringLiteral("p")));
    const Configuration c = storage.loadConfiguration();
    EXPECT_EQ(c.settings, Configuration::Settings::makeDefault());
    EXPECT_TRUE(c.workspaces.isEmpty());
    // Reading a profile that does not exist must create no file, not even a settings.json holding
    // the defaults.
    EXPECT_TRUE(snapshot(dir.path()).isEmpty());
}

TEST(FolderStorage, EverySavePathWritesExactlyItsFile)
{
    test::TempDir dir;
    const QString root = dir.filePath(QStringLiteral("profile"));
    copyFixture(root);
    FolderStorageManager storage(root);
    Configuration c = storage.loadConfiguration();
    // Index 1 is the shop, because the workspaces are sorted by sortOrder and not by id.
    Workspace shop = c.workspaces[1];
    const QString w = QStringLiteral("workspaces/") + id(kShop) + QLatin1Char('/');

    // The records are changed in memory first. Saving them as loaded could write the bytes already
    // there, and changes() would then report nothing.
    Layout layout = c.layouts[0];
    layout.name = QStringLiteral("Renamed");
    Service web = shop.projects[0];
    web.command = QStringLiteral("npm start");
    Job job = shop.jobs[0];
    job.prompt = QStringLiteral("Changed");
    KanbanBoard board = KanbanBoard::makeDefault();
    BrowserSession session = BrowserSession::makeNew(QStringLiteral("http://localhost:3000"));
    const QString sessionFile = w + QStringLiteral("browsers/") + id(session.id) + QStringLiteral(".json");

    // `expected` uses the notation of changes(): "-" marks a removed file, and an empty list says
    // that the call must touch nothing.
    struct Case {
        const char *name;
        std::function<void()> act;
        QStringList expected;
    };
    // The cases run in this order on one tree, and each begins with what the one before it left.
    // The lambdas refer to the records above, so those must stay alive until the loop is done.
    const QList<Case> cases = {
        {"settings", [&] { storage.saveSettings(c.settings); }, {QStringLiteral("settings.json")}},
        {"service",
         [&] { storage.saveService(web, kShop); },
         {w + QStringLiteral("projects/") + id(web.id) + QStringLiteral(".json")}},
        {"layout",
         [&] { storage.saveLayout(layout); },
         {w + QStringLiteral("views/") + id(layout.id) + QStringLiteral(".json")}},
        {"job",
         [&] { storage.saveJob(job, kShop); },
         {w + QStringLiteral("jobs/") + id(job.id) + QStringLiteral(".json")}},
        {"board", [&] { storage.saveKanbanBoard(board, kShop); }, {w + QStringLiteral("kanban.json")}},
        {"browser session", [&] { storage.saveBrowserSession(session, kShop); }, {sessionFile}},
        {"state", [&] { storage.saveTransientState(TransientState::empty()); }, {QStringLiteral("state.json")}},
        {"delete service",
         [&] { storage.deleteService(web.id, kShop); },
         {QStringLiteral("-") + w + QStringLiteral("projects/") + id(web.id) + QStringLiteral(".json")}},
        {"delete layout",
         [&] { storage.deleteLayout(layout.id, kShop); },
         {QStringLiteral("-") + w + QStringLiteral("views/") + id(layout.id) + QStringLiteral(".json")}},
        {"delete missing file", [&] { storage.deleteJob(QUuid::createUuid(), kShop); }, {}},
    };
    for (const Case &c : cases) {
        // Taken anew for each case, so that the difference holds only what this call did.
        const auto before = snapshot(root);
        c.act();
        EXPECT_EQ(changes(before, snapshot(root)), c.expected) << c.name;
    }

    // A whole workspace: metadata and every record file of it, nothing else.
    const auto before = snapshot(root);
    // `shop` is still the copy loaded at the start and so holds the service that a case above
    // deleted. Saving the whole workspace writes that file again, and it shows up as added.
    shop.name = QStringLiteral("Shop 2");
    // Every service and folder is altered, so a record that saveWorkspace skipped would be missing
    // from the list of changes.
    for (Service &s : shop.projects) {
        s.command += QStringLiteral(" --verbose");
    }
    for (Project &p : shop.folders) {
        p.name += QStringLiteral("!");
    }
    shop.jobs[0].prompt = QStringLiteral("Again");
    storage.saveWorkspace(shop);
    // Views, the board and browser sessions are not named here: saving a workspace must leave
    // their files alone.
    QStringList expected = {w + QStringLiteral("workspace.json"),
                            w + QStringLiteral("jobs/") + id(shop.jobs[0].id) + QStringLiteral(".json")};
    for (const Service &s : shop.projects) {
        expected.append(w + QStringLiteral("projects/") + id(s.id) + QStringLiteral(".json"));
    }
    for (const Project &p : shop.folders) {
        expected.append(w + QStringLiteral("folders/") + id(p.id) + QStringLiteral(".json"));
    }
    // changes() returns its paths sorted, so the expected list must be sorted too.
    expected.sort();
    EXPECT_EQ(changes(before, snapshot(root)), expected);
}

TEST(FolderStorage, WorkspaceKeepsQuickCommandsLogPatternsAndServiceOrder)
{
    test::TempDir dir;
    FolderStorageManager storage(dir.filePath(QStringLiteral("p")));
    Workspace w = storedWorkspace(QStringLiteral("Ordered"));
    // Names and ids chosen so that neither sorting by name nor by file name gives this order.
    for (const char *name : {"zeta", "alpha", "mid"}) {
        // The list order is zeta, alpha, mid. The service files carry no meaningful order, their
        // ids being random, so it can only come back if it is stored with the workspace.
        w.projects.append(storedService(QString::fromLatin1(name)));
    }
    QuickCommand command;
    command.id = QUuid::createUuid();
    command.name = QStringLiteral("Deploy");
    command.command = QStringLiteral("make deploy");
    w.quickCommands.append(command);
    LogPattern pattern;
    pattern.id = QUuid::createUuid();
    pattern.name = QStringLiteral("Errors");
    pattern.pattern = QStringLiteral("ERROR");
    w.logPatterns.append(pattern);
    // A single call has to store the services, quick commands and log patterns, as nothing else is
    // saved before the load.
    storage.saveWorkspace(w);

    const auto loaded = storage.loadWorkspace(w.id);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->projects.size(), 3);
    EXPECT_EQ(loaded->projects[0].name, QStringLiteral("zeta"));
    EXPECT_EQ(loaded->projects[1].name, QStringLiteral("alpha"));
    EXPECT_EQ(loaded->projects[2].name, QStringLiteral("mid"));
    EXPECT_EQ(loaded->quickCommands, w.quickCommands);
    EXPECT_EQ(loaded->logPatterns, w.logPatterns);

    // An older file without these keys still reads, with empty lists.
    const QString meta = storage.workspaceFolder(w.id) + QStringLiteral("/workspace.json");
    QJsonObject object = json::parseObject(fileops::read(meta));
    object.remove(QStringLiteral("quickCommands"));
    object.remove(QStringLiteral("logPatterns"));
    object.remove(QStringLiteral("projectOrder"));
    // Written past the storage, so the file really lacks the three keys when it is read next.
    fileops::writeAtomically(meta, FolderStorageManager::encode(object));
    const auto old = storage.loadWorkspace(w.id);
    ASSERT_TRUE(old);
    EXPECT_TRUE(old->quickCommands.isEmpty());
    EXPECT_TRUE(old->logPatterns.isEmpty());
    // Only the number is checked: without projectOrder this test fixes no order for the services.
    EXPECT_EQ(old->projects.size(), 3);
}

TEST(FolderStorage, UnreadableSettingsAreCopiedAsideAndNeverLost)
{
    test::TempDir dir;
    const QString root = dir.filePath(QStringLiteral("profile"));
    copyFixture(root);
    // Cut off after the colon, so it cannot be parsed as JSON at all.
    const QByteArray bad = "{ \"shellPath\": ";
    fileops::writeAtomically(root + QStringLiteral("/settings.json"), bad);
    FolderStorageManager storage(root);

    testing::internal::CaptureStdout();
    const Configuration c = storage.loadConfiguration();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.workspaces.size(), 2); // everything else loads
    // The defaults take the place of the unreadable settings in memory, so the caller gets a
    // usable configuration and might save it over the damaged file.
    EXPECT_EQ(c.settings, Configuration::Settings::makeDefault());
    // Settings, and the fixture's corrupt service and folder not named by an id.
    ASSERT_EQ(storage.lastLoadProblems().size(), 3);
    EXPECT_TRUE(storage.lastLoadProblems()[0].startsWith(QStringLiteral("settings.json: ")));
    EXPECT_NE(log.find("[FolderStorage] Failed to load settings: "), std::string::npos) << log;

    // A later save of the settings leaves the user's bytes in the copy.
    storage.saveSettings(c.settings);
    storage.loadConfiguration(); // no second copy of the same bytes
    // The "*" covers the part of the name that this test does not fix. There must be exactly one
    // copy after two loads and a save.
    const QStringList copies = QDir(root).entryList({QStringLiteral("settings.unreadable-*.json")}, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    // By now settings.json holds the defaults, so the damaged bytes survive only in this copy.
    // They are compared whole, not merely looked for.
    EXPECT_EQ(fileops::read(root + QLatin1Char('/') + copies[0]), bad);
}

TEST(FolderStorage, UnreadableWorkspaceLeavesOutOnlyThatWorkspace)
{
    test::TempDir dir;
    const QString root = dir.filePath(QStringLiteral("profile"));
    copyFixture(root);
    const QString meta = root + QStringLiteral("/workspaces/") + id(kShop) + QStringLiteral("/workspace.json");
    // Breaks only the workspace's metadata; its service, view and job files stay as the fixture
    // has them.
    const QByteArray bad = "{ \"id\": \"";
    fileops::writeAtomically(meta, bad);
    FolderStorageManager storage(root);
    testing::internal::CaptureStdout();
    const Configuration c = storage.loadConfiguration();
    // Ends the capture and drops the text, which this test does not check.
    testing::internal::GetCapturedStdout();
    // The shop's records are not loaded without its metadata. Its corrupt service file therefore
    // adds no problem of its own, and the count below is two where a load with the shop would name
    // three.
    ASSERT_EQ(c.workspaces.size(), 1);
    EXPECT_EQ(c.workspaces[0].id, kNotes);
    EXPECT_EQ(c.settings.shellPath, QStringLiteral("/bin/bash"));
    // The workspace, and the fixture's folder not named by an id.
    EXPECT_EQ(storage.lastLoadProblems().size(), 2);
    // The copy lies beside the damaged file, in the folder of that workspace, and not at the top
    // of the profile as the one for the settings does.
    const QStringList copies =
        QDir(QFileInfo(meta).absolutePath()).entryList({QStringLiteral("workspace.unreadable-*.json")}, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(fileops::read(meta), bad); // left as it was
}

TEST(FolderStorage, ImportReplacesTheStoredConfigurationAfterABackup)
{
    test::TempDir dir;
    const QString root = dir.filePath(QStringLiteral("profile"));
    copyFixture(root);
    FolderStorageManager storage(root);
    const Configuration before = storage.loadConfiguration();
    // Puts a board on disk before the import, so that there is a file an overeager cleanup could
    // delete.
    storage.saveKanbanBoard(KanbanBoard::makeDefault(), kShop);

    Configuration imported = before;
    // With the notes workspace gone, the shop moves from index 1 to index 0, which the next line
    // relies on.
    imported.workspaces.removeIf([](const Workspace &w) { return w.id == kNotes; });
    imported.workspaces[0].projects.removeLast(); // drop "api"
    // So the document lacks a workspace, a service and a view that are on disk. The import has to
    // remove all three and not merely write what it was given.
    imported.layouts.removeIf([](const Layout &l) { return l.name == QStringLiteral("Backend"); });
    // The import takes bytes, so the changed configuration goes through the same encoding as a
    // stored document.
    storage.importConfiguration(FolderStorageManager::encode(imported.toJson()));

    const Configuration after = storage.loadConfiguration();
    ASSERT_EQ(after.workspaces.size(), 1);
    EXPECT_EQ(after.workspaces[0].id, kShop);
    EXPECT_EQ(after.workspaces[0].projects.size(), 1);
    QStringList names;
    for (const Layout &l : after.layouts) {
        names.append(l.name);
    }
    // "Orphan view" stays because the document still lists it, although its folder belongs to no
    // workspace in the document.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Frontend"), QStringLiteral("Orphan view")}));
    // The board is not part of the document and stays; the old files are in the backup.
    EXPECT_TRUE(fileops::exists(storage.kanbanBoardPath(kShop)));
    const QStringList backups = QDir(root + QStringLiteral("/backups")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(backups.size(), 1);
    EXPECT_TRUE(backups[0].endsWith(QStringLiteral("-before-import")));
    // The backup still holds the workspace that the import removed, under the lower-case folder
    // name it had on disk and not the form that id() gives.
    EXPECT_TRUE(fileops::exists(root + QStringLiteral("/backups/") + backups[0] + QStringLiteral("/workspaces/") +
                                QStringLiteral("2222aaaa-2222-4222-8222-22222222aaaa/workspace.json")));

    // A document that does not decode touches nothing.
    const auto untouched = snapshot(root);
    // This is valid JSON, but an array where an object is needed, so it fails in decoding and not
    // in parsing.
    EXPECT_THROW(storage.importConfiguration("[1, 2]"), Error);
    // The comparison covers the backups folder as well, so the document must be decoded before a
    // backup is begun; otherwise each failed import would leave one behind.
    EXPECT_EQ(snapshot(root), untouched);
}

TEST(FolderStorage, BackupCopiesSettingsStateAndWorkspacesByteForByte)
{
    test::TempDir dir;
    const QString root = dir.filePath(QStringLiteral("profile"));
    copyFixture(root);
    FolderStorageManager storage(root);
    // Ensures there is a state.json to copy, since the backup is meant to include it.
    storage.saveTransientState(TransientState::empty());
    // Must be taken before the backup: that is written inside the profile, and a later snapshot
    // would contain its files too.
    const auto original = snapshot(root);

    const QString backup = storage.makeBackup(QStringLiteral("before-projects"));
    EXPECT_TRUE(QFileInfo(backup).fileName().endsWith(QStringLiteral("-before-projects")));
    // The name is date, time and label, as in 2026-03-14-090000-before-projects. The anchors allow
    // nothing before or after them.
    EXPECT_TRUE(QFileInfo(backup).fileName().contains(
        QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}-\\d{6}-before-projects$"))));
    // Both sides are keyed by relative path, so this holds only if the same files lie in the same
    // places with the same bytes.
    EXPECT_EQ(snapshot(backup), original);

    // The same label within the same second fails on its first copy.
    if (QFileInfo(storage.makeBackup(QStringLiteral("x"))).exists()) {
        EXPECT_THROW(
            {
                storage.makeBackup(QStringLiteral("x"));
                storage.makeBackup(QStringLiteral("x"));
            },
            StorageError);
    }
}

TEST(FolderStorage, StateSavesKeepKeysAnotherWriterAddedMeanwhile)
{
    test::TempDir dir;
    const QString root = dir.filePath(QStringLiteral("profile"));
    FolderStorageManager storage(root);
    const QString file = root + QStringLiteral("/state.json");
    // There is no file yet, so this gives a starting state without any foreign keys.
    TransientState state = storage.loadTransientState();
    state.hasLaunchedBefore = true;
    // The key has a slash, a space and a non-ASCII letter, so the byte comparison also covers how
    // these are written in JSON.
    state.commandPaletteLastUsed.insert(QStringLiteral("file:/a é.ts"), QDateTime::currentDateTimeUtc());
    storage.saveTransientState(state);
    // Compares whole files, so the order of keys, spacing and escaping count, and not just the
    // values.
    EXPECT_EQ(fileops::read(file), json::profileBytes(state.toJson()));
    state.sidebarVisible = false;
    storage.saveTransientState(state);
    EXPECT_EQ(fileops::read(file), json::profileBytes(state.toJson())) << "a second save, same form";

    // Another version writes a key of its own (the file grows): the next save keeps it, and every
    // save after it, while the state's own values are written.
    QJsonObject onDisk = json::parseObject(fileops::read(file));
    onDisk.insert(QStringLiteral("keyFromANewerVersion"), QJsonArray{1, 2});
    // Written past the storage, which is not told of it. The next save has to notice that the file
    // is no longer the one it wrote.
    fileops::writeAtomically(file, json::profileBytes(onDisk));
    // Two rounds: the first save meets the changed file, the second finds a file the storage wrote
    // itself. The foreign key must not get lost in either.
    for (const bool visible : {true, false}) {
        state.sidebarVisible = visible;
        storage.saveTransientState(state);
        const QJsonObject after = json::parseObject(fileops::read(file));
        EXPECT_EQ(after.value(QStringLiteral("keyFromANewerVersion")), QJsonArray({1, 2}));
        EXPECT_EQ(after.value(QStringLiteral("sidebarVisible")).toBool(), visible);
    }

    // A profile loaded with such a key keeps it from the first save.
    FolderStorageManager reopened(root);
    TransientState loaded = reopened.loadTransientState();
    // Something of our own changes too, so the save has a reason to write.
    loaded.hasMovedPreferences = true;
    reopened.saveTransientState(loaded);
    EXPECT_TRUE(json::parseObject(fileops::read(file)).contains(QStringLiteral("keyFromANewerVersion")));

    // Keys of another version all through the outermost object, before, between and after ours:
    // every save, the first and the later ones, gives the bytes of the merged tree, to the byte.
    onDisk = json::parseObject(fileops::read(file));
    // "Zeta" sorts before lower-case names by character code and "ключ" after all the ASCII ones,
    // while commandPaletteLastUsedToo extends the name of a field of ours, so matching by prefix
    // would confuse the two. The values cover a number, an object, a string, a fraction and null.
    const QJsonObject foreign{{QStringLiteral("Zeta"), 1},
                              {QStringLiteral("aaFirst"), QJsonObject{{QStringLiteral("nested"), QJsonArray{true}}}},
                              {QStringLiteral("commandPaletteLastUsedToo"), QStringLiteral("a/b é")},
                              {QStringLiteral("zzLast"), 2.5},
                              {QStringLiteral("ключ"), QJsonValue::Null}};
    for (auto it = foreign.begin(); it != foreign.end(); ++it)
        onDisk.insert(it.key(), it.value());
    fileops::writeAtomically(file, json::profileBytes(onDisk));
    FolderStorageManager another(root);
    TransientState again = another.loadTransientState();
    for (const bool visible : {true, false}) {
        again.sidebarVisible = visible;
        // Adds an entry in each round, so a value of ours that has foreign keys around it changes
        // its length as well.
        again.commandPaletteLastUsed.insert(QStringLiteral("command:%1").arg(visible), QDateTime::currentDateTimeUtc());
        another.saveTransientState(again);
        // Builds the expected tree from the state's own JSON plus the foreign keys. The state does
        // not supply those keys here, so they must come from the file.
        QJsonObject expected = again.toJson();
        expected.insert(QStringLiteral("keyFromANewerVersion"), QJsonArray{1, 2});
        for (auto it = foreign.begin(); it != foreign.end(); ++it)
            expected.insert(it.key(), it.value());
        EXPECT_EQ(fileops::read(file), json::profileBytes(expected)) << "visible " << visible;
    }
}

TEST(FolderStorage, BackgroundStateSavesLandInOrderAndKeepOtherWritersKeys)
{
    test::TempDir dir;
    const QString root = dir.filePath(QStringLiteral("profile"));
    const QString file = root + QStringLiteral("/state.json");
    // Declared outside the block, because the state is compared and saved again after the first
    // storage has ended.
    TransientState state = TransientState::empty();
    {
        FolderStorageManager storage(root);
        state = storage.loadTransientState();
        // A background save, then a synchronous one at once: the later one is what stays.
        state.sidebarVisible = false;
        storage.saveTransientStateInBackground(state);
        // The opposite of the value just sent to the worker, so an older write that landed last
        // would be seen in the bytes.
        state.sidebarVisible = true;
        state.hasLaunchedBefore = true;
        storage.saveTransientState(state);
        EXPECT_EQ(fileops::read(file), json::profileBytes(state.toJson()));
        // A background save read back through the same storage: the read waits for the write.
        state.commandPaletteLastUsed.insert(QStringLiteral("file:/a é.ts"), QDateTime::currentDateTimeUtc());
        storage.saveTransientStateInBackground(state);
        // No finishing call here: the load has to wait by itself, or it could return the state
        // from before the write.
        EXPECT_EQ(storage.loadTransientState().commandPaletteLastUsed, state.commandPaletteLastUsed);

        // Another version's key written meanwhile is kept by the next background save.
        QJsonObject onDisk = json::parseObject(fileops::read(file));
        onDisk.insert(QStringLiteral("keyFromANewerVersion"), QJsonArray{1, 2});
        // No save is under way at this point, because the load above has waited for the last one.
        // The file can thus be changed without racing the worker.
        fileops::writeAtomically(file, json::profileBytes(onDisk));
        state.sidebarVisible = false;
        storage.saveTransientStateInBackground(state);
        // Needed because the check below reads the file directly, and fileops knows nothing of the
        // worker.
        storage.finishBackgroundSave();
        QJsonObject expected = state.toJson();
        expected.insert(QStringLiteral("keyFromANewerVersion"), QJsonArray{1, 2});
        EXPECT_EQ(fileops::read(file), json::profileBytes(expected));

        // The storage goes away with a save still on the worker: the save is finished first.
        state.hasMovedPreferences = true;
        storage.saveTransientStateInBackground(state);
    }
    // A new storage has nothing in memory, so the value can only come from the disk. Had the save
    // been dropped at the end of the block, the flag would be missing.
    EXPECT_TRUE(FolderStorageManager(root).loadTransientState().hasMovedPreferences);

    // A write that fails on the worker (a folder stands where state.json goes) is dropped as a
    // failed save is, throwing nowhere, and the storage saves again once the way is clear.
    FolderStorageManager storage(root);
    state = storage.loadTransientState();
    // Keeps the bytes, so the file can be put back exactly once the folder is out of the way.
    const QByteArray before = fileops::read(file);
    QFile::remove(file);
    fileops::makeFolder(file);
    // Makes the state differ from the kept file. The same state is saved again at the end, so if
    // the failed save were remembered as written and the repeat skipped, the old value would
    // remain and the last check would fail.
    state.sidebarVisible = !state.sidebarVisible;
    storage.saveTransientStateInBackground(state);
    storage.finishBackgroundSave();
    // The failed write must not have replaced or removed the folder standing in its place.
    EXPECT_TRUE(QFileInfo(file).isDir());
    QDir(file).removeRecursively();
    fileops::writeAtomically(file, before);
    storage.saveTransientStateInBackground(state);
    storage.finishBackgroundSave();
    EXPECT_EQ(json::parseObject(fileops::read(file)).value(QStringLiteral("sidebarVisible")).toBool(),
              state.sidebarVisible);
}

TEST(FolderStorage, BackgroundBoardSavesLandInOrderAndAFailedOneLosesNothing)
{
    test::TempDir dir;
    const QString root = dir.filePath(QStringLiteral("profile"));
    const QUuid workspaceId = QUuid::createUuid();
    KanbanBoard board = KanbanBoard::makeDefault();
    // Changes the captured board itself and returns the result: its cards are replaced by one new
    // card with this title. Each call therefore gives a board that the title alone identifies.
    const auto titled = [&](const QString &title) {
        KanbanCard card;
        card.id = QUuid::createUuid();
        card.title = title;
        card.columnId = board.columns.first().id;
        board.cards = {card};
        return board;
    };
    // Reads through the storage, so it waits for a write under way. A missing board, or one
    // without exactly one card, gives an empty string, which matches none of the titles used here.
    const auto storedTitle = [&](FolderStorageManager &storage) {
        const std::optional<KanbanBoard> stored = storage.loadKanbanBoard(workspaceId);
        return stored && stored->cards.size() == 1 ? stored->cards.first().title : QString();
    };
    QString file;
    {
        FolderStorageManager storage(root);
        // Asked of the storage and kept outside the block, as the file is needed again after this
        // storage has ended.
        file = storage.kanbanBoardPath(workspaceId);
        // Background then synchronous at once, and two background saves in a row: the later stays.
        storage.saveKanbanBoardInBackground(titled(QStringLiteral("first")), workspaceId);
        // Follows the background save at once. It must come after that write on disk, or "first"
        // would overwrite "second".
        storage.saveKanbanBoard(titled(QStringLiteral("second")), workspaceId);
        EXPECT_EQ(storedTitle(storage), QStringLiteral("second"));
        storage.saveKanbanBoardInBackground(titled(QStringLiteral("third")), workspaceId);
        storage.saveKanbanBoardInBackground(titled(QStringLiteral("fourth é")), workspaceId);
        // The read waits for the write under way.
        EXPECT_EQ(storedTitle(storage), QStringLiteral("fourth é"));

        // Another version's key written meanwhile is kept by the next background save.
        QJsonObject onDisk = json::parseObject(fileops::read(file));
        onDisk.insert(QStringLiteral("keyFromANewerVersion"), true);
        fileops::writeAtomically(file, json::profileBytes(onDisk));
        const KanbanBoard fifth = titled(QStringLiteral("fifth"));
        storage.saveKanbanBoardInBackground(fifth, workspaceId);
        // Background board saves are finished per workspace, hence the id. Without the wait, the
        // read below could still see the old file.
        storage.finishBackgroundBoardSave(workspaceId);
        QJsonObject expected = fifth.toJson();
        expected.insert(QStringLiteral("keyFromANewerVersion"), true);
        EXPECT_EQ(fileops::read(file), json::profileBytes(expected));

        // The storage goes away with a write still on the worker: the write is finished first.
        storage.saveKanbanBoardInBackground(titled(QStringLiteral("at teardown")), workspaceId);
    }
    FolderStorageManager storage(root);
    // Read by a new storage, so the title comes from the disk and not from what the first one
    // held.
    EXPECT_EQ(storedTitle(storage), QStringLiteral("at teardown"));

    // A write that fails on the worker (a folder stands where the file goes) is reported when it is
    // finished, leaves what stood there, and the next save goes through once the way is clear.
    const QByteArray before = fileops::read(file);
    QFile::remove(file);
    fileops::makeFolder(file);
    storage.saveKanbanBoardInBackground(titled(QStringLiteral("failed")), workspaceId);
    // Unlike a failed background save of the state, which passes silently, a failed board save
    // reaches the caller here.
    EXPECT_THROW(storage.finishBackgroundBoardSave(workspaceId), StorageError);
    EXPECT_TRUE(QFileInfo(file).isDir());
    // Must not throw again. An exception here would be uncaught and fail the test.
    storage.finishBackgroundBoardSave(workspaceId); // reported once; nothing is left under way
    QDir(file).removeRecursively();
    fileops::writeAtomically(file, before);
    // The load gives what is on disk. The board whose write failed must not be handed out as if it
    // had been stored.
    EXPECT_EQ(storedTitle(storage), QStringLiteral("at teardown"));
    storage.saveKanbanBoardInBackground(titled(QStringLiteral("after")), workspaceId);
    storage.finishBackgroundBoardSave(workspaceId);
    EXPECT_EQ(storedTitle(storage), QStringLiteral("after"));
}

TEST(FolderStorage, BoardSavesKeepKeysOfTheFileAsItIsNow)
{
    test::TempDir dir;
    const QString root = dir.filePath(QStringLiteral("profile"));
    FolderStorageManager storage(root);
    const QUuid workspaceId = QUuid::createUuid();
    const QString file = storage.kanbanBoardPath(workspaceId);
    // Has columns but no cards, and no foreign keys, so the first save must give exactly the
    // board's own JSON.
    KanbanBoard board;
    board.columns = KanbanBoard::defaultColumns();
    storage.saveKanbanBoard(board, workspaceId);
    EXPECT_EQ(fileops::read(file), json::profileBytes(board.toJson()));

    // A board read with a key of another version inside a column keeps it at every save.
    QJsonObject onDisk = json::parseObject(fileops::read(file));
    // Qt's JSON containers are values: toArray() and toObject() return copies. Each changed level
    // therefore has to be put back into the one above it, from the column up to the outermost
    // object.
    QJsonArray columns = onDisk.value(QStringLiteral("columns")).toArray();
    QJsonObject first = columns.first().toObject();
    first.insert(QStringLiteral("wipLimit"), 3);
    columns.replace(0, first);
    onDisk.insert(QStringLiteral("columns"), columns);
    fileops::writeAtomically(file, json::profileBytes(onDisk));
    // Parses the file anew on each call, so it shows what the last save wrote. Any missing step on
    // the way yields an undefined value, which is not equal to 3.
    const auto firstColumnLimit = [&] {
        return json::parseObject(fileops::read(file))
            .value(QStringLiteral("columns"))
            .toArray()
            .first()
            .toObject()
            .value(QStringLiteral("wipLimit"));
    };
    std::optional<KanbanBoard> loaded = storage.loadKanbanBoard(workspaceId);
    ASSERT_TRUE(loaded);
    for (int round = 0; round < 2; ++round) {
        // True in round 0 and false in round 1, so the board's own content changes between the two
        // saves while the foreign key must stay.
        loaded->didMigrateDefaultColumnIcons = round == 0;
        storage.saveKanbanBoard(*loaded, workspaceId);
        EXPECT_EQ(firstColumnLimit(), QJsonValue(3)) << round;
    }

    // A clean board changed on disk after it was read (a sync brought another machine's key):
    // the save keeps the key.
    KanbanBoard clean;
    clean.columns = KanbanBoard::defaultColumns();
    fileops::writeAtomically(file, json::profileBytes(clean.toJson()));
    // The loaded board is dropped on purpose. It lets the storage see the file without foreign
    // keys before the other machine's key arrives.
    ASSERT_TRUE(storage.loadKanbanBoard(workspaceId));
    storage.saveKanbanBoard(clean, workspaceId);
    EXPECT_EQ(fileops::read(file), json::profileBytes(clean.toJson()));
    QJsonObject synced = json::parseObject(fileops::read(file));
    synced.insert(QStringLiteral("fromAnotherMachine"), true);
    fileops::writeAtomically(file, json::profileBytes(synced));
    // `clean` was built in this test and never held the new key, so the key can only survive if
    // the save looks at the file as it is now.
    storage.saveKanbanBoard(clean, workspaceId);
    EXPECT_TRUE(json::parseObject(fileops::read(file)).value(QStringLiteral("fromAnotherMachine")).toBool());
}

namespace {

// A stored state or board edited below its outermost object, as another version or a hand edits it.
struct DeeperKeyCase {
    const char *name;
    bool board; // kanban.json, else state.json
    // Changes the parsed file in place; the caller writes it back.
    std::function<void(QJsonObject &)> edit;
};

// Edits the first object of the list `key` (a list of records, or a map stored as id, record, ...).
void editFirstRecordOf(QJsonObject &object, const QString &key, const std::function<void(QJsonObject &)> &edit)
{
    // Works on a copy of the list, which has to be inserted again at the end. A missing key or an
    // empty list gives an empty list there, and `edit` is never called.
    QJsonArray list = object.value(key).toArray();
    // Entries that are not objects are passed over. In a map stored as id, record, id, record the
    // first object is at index 1, and in a plain list of records at index 0.
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).isObject()) {
            QJsonObject record = list.at(i).toObject();
            edit(record);
            list.replace(i, record);
            break;
        }
    }
    object.insert(key, list);
}

// Works on a copy of the inner object and puts it back. If the key is absent or holds no object, a
// new one with only this entry takes its place.
void addDeeperKey(QJsonObject &object, const QString &key, const QString &inner, const QJsonValue &value)
{
    QJsonObject nested = object.value(key).toObject();
    nested.insert(inner, value);
    object.insert(key, nested);
}

// The text holds a non-ASCII letter, a slash and a quotation mark, so a foreign value must also
// come back with the same escaping.
const QJsonObject kNewerRecord{{QStringLiteral("nested"), QJsonArray{1, QStringLiteral("é/\"")}}};

// The rows place foreign keys in an inner object, in a record of a list and beside outermost ones,
// and also take away keys this version writes. In the latter rows the save has to put the missing
// key back at its place among the others.
std::vector<DeeperKeyCase> deeperKeyCases()
{
    return {
        {"stateInterface", false,
         [](QJsonObject &o) {
             addDeeperKey(o, QStringLiteral("interface"), QStringLiteral("panelOfANewerVersion"), kNewerRecord);
         }},
        {"stateAgentSession", false,
         [](QJsonObject &o) {
             editFirstRecordOf(o, QStringLiteral("agentSessions"), [](QJsonObject &r) {
                 r.insert(QStringLiteral("modelOfANewerVersion"), QStringLiteral("large"));
             });
         }},
        {"stateDrawerAndOutermost", false,
         [](QJsonObject &o) {
             addDeeperKey(o, QStringLiteral("fileDrawer"), QStringLiteral("aaPinned"), true);
             o.insert(QStringLiteral("zzOfANewerVersion"), QJsonValue::Null);
             o.insert(QStringLiteral("aaOfANewerVersion"), 2.5);
         }},
        {"stateKnownKeyLeftOut", false, [](QJsonObject &o) { o.remove(QStringLiteral("sidebarVisible")); }},
        {"stateNestedKnownKeyLeftOut", false,
         [](QJsonObject &o) {
             QJsonObject drawer = o.value(QStringLiteral("fileDrawer")).toObject();
             // Takes whichever key comes first, so no particular name is needed, but begin()
             // requires the drawer to hold at least one.
             drawer.remove(drawer.begin().key());
             drawer.insert(QStringLiteral("keyOfANewerVersion"), 1);
             o.insert(QStringLiteral("fileDrawer"), drawer);
         }},
        {"boardColumn", true,
         [](QJsonObject &o) {
             editFirstRecordOf(o, QStringLiteral("columns"),
                               [](QJsonObject &r) { r.insert(QStringLiteral("wipLimit"), 3); });
         }},
        {"boardCardAndOutermost", true,
         [](QJsonObject &o) {
             editFirstRecordOf(o, QStringLiteral("cards"),
                               [](QJsonObject &r) { r.insert(QStringLiteral("estimate"), kNewerRecord); });
             o.insert(QStringLiteral("aaOfANewerVersion"), QJsonArray{});
         }},
        {"boardKnownKeyLeftOut", true,
         [](QJsonObject &o) { o.remove(QStringLiteral("didMigrateDefaultColumnIcons")); }},
    };
}

// Each row runs as a test of its own, so a failure names the edit that caused it.
class DeeperUnknownKeys : public testing::TestWithParam<DeeperKeyCase> {};

// What a save gives when nothing of the file is known beforehand: the merge through the tree.
QByteArray saveThroughTheTree(const QByteArray &stored,
                              const std::function<QString(FolderStorageManager &, const QString &)> &fileOf,
                              const std::function<void(FolderStorageManager &)> &save)
{
    // Uses a profile of its own, so working out the expected bytes does not touch the file or the
    // storage under test.
    test::TempDir other;
    const QString root = other.filePath(QStringLiteral("profile"));
    FolderStorageManager fresh(root);
    const QString file = fileOf(fresh, root);
    QDir().mkpath(QFileInfo(file).path());
    fileops::writeAtomically(file, stored);
    // `fresh` has neither loaded nor saved anything, so it has to get every foreign key from the
    // file itself. That makes its result the measure for a storage that already knows the file.
    save(fresh);
    return fileops::read(file);
}

} // namespace

TEST_P(DeeperUnknownKeys, EverySaveWritesTheBytesOfTheMergedTree)
{
    const DeeperKeyCase &c = GetParam();
    test::TempDir dir;
    const QString root = dir.filePath(QStringLiteral("profile"));
    FolderStorageManager storage(root);
    const QUuid workspaceId = QUuid::createUuid();
    // The board's path comes from the storage and the state's from the profile folder, so both are
    // passed in. The same workspace id serves both profiles.
    const auto fileOf = [&](FolderStorageManager &s, const QString &profile) {
        return c.board ? s.kanbanBoardPath(workspaceId) : profile + QStringLiteral("/state.json");
    };
    const QString file = fileOf(storage, root);

    TransientState state;
    {
        QFile fixture(QStringLiteral(BRAMBLET_FIXTURES_DIR "/model/profile/state.json"));
        ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
        // Taken from a fixture rather than TransientState::empty(), because the edits reach into
        // agent sessions and the file drawer and need something there to change.
        state = TransientState::fromJson(json::parseObject(fixture.readAll()));
    }
    KanbanBoard board = KanbanBoard::makeDefault();
    // Gives the edit of `cards` a record to work on, and the rounds below a title to change.
    KanbanCard card;
    card.id = QUuid::createUuid();
    card.title = QStringLiteral("First");
    card.columnId = board.columns.first().id;
    board.cards.append(card);
    const auto save = [&](FolderStorageManager &s) {
        if (c.board)
            s.saveKanbanBoard(board, workspaceId);
        else
            s.saveTransientState(state);
    };
    const auto editFile = [&](const std::function<void(QJsonObject &)> &edit) {
        QJsonObject object = json::parseObject(fileops::read(file));
        edit(object);
        fileops::writeAtomically(file, json::profileBytes(object));
    };
    // The order matters: the storage first writes the file, then it is edited past it, then it is
    // read. The loaded result is dropped, so the board and state saved later do not carry the
    // foreign keys.
    save(storage);
    editFile(c.edit);
    if (c.board)
        ASSERT_TRUE(storage.loadKanbanBoard(workspaceId));
    else
        storage.loadTransientState();

    // Values this version writes change between saves, to and from what reading an absence gives;
    // in round 2 another writer changes the file first.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // False in rounds 0 and 2, true in 1 and 3. sidebarVisible follows the same pattern, so
        // both flags change before every save after the first.
        board.didMigrateDefaultColumnIcons = round % 2 == 1;
        board.cards.first().title = QStringLiteral("Card %1").arg(round);
        state.sidebarVisible = round % 2 == 1;
        state.commandPaletteLastUsed.insert(QStringLiteral("command:%1").arg(round),
                                            QDateTime::fromSecsSinceEpoch(1'766'000'000 + round, Qt::UTC));
        if (round == 2)
            editFile([](QJsonObject &o) { o.insert(QStringLiteral("writtenMeanwhile"), true); });
        // Has to come before the save under test, because it starts from the file as that save
        // will find it.
        const QByteArray expected = saveThroughTheTree(fileops::read(file), fileOf, save);
        save(storage);
        // Also checks the rounds against each other, since each one starts from the file that the
        // last one wrote.
        EXPECT_EQ(fileops::read(file), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DeeperUnknownKeys, testing::ValuesIn(deeperKeyCases()), test::caseName);

TEST(FolderStorage, IgnoreFileIsWrittenOrCompletedByteForByte)
{
    test::TempDir dir;
    FolderStorageManager storage(dir.filePath(QStringLiteral("p")));
    const QString file = dir.filePath(QStringLiteral("p/.gitignore"));

    storage.writeGitignore();
    // Fixes the length as a number. The comparison with defaultGitignore() alone would follow any
    // change of the text without failing.
    EXPECT_EQ(fileops::read(file).size(), 707);
    EXPECT_EQ(fileops::read(file), FolderStorageManager::defaultGitignore());
    EXPECT_TRUE(fileops::read(file).startsWith("# Transient state (not synced)\nstate.json\n"));

// A macro and not a constant, because it is joined to the string literals beside it, which works
// only between literals. It holds the blocks added when /metrics/ and /api-port are both missing.
#define kLocalBlocks                                                                                                   \
    "\n\n# Usage metrics, the memory log and the session log (local only)\n"                                           \
    "/metrics/\n/session-log.jsonl\n/agent-metrics/\n"                                                                 \
    "\n\n# The API's port and the process groups services started (local only)\n"                                      \
    "/api-port\n/.api-port-*\n/process-groups.json\n/process-groups.json.*\n"
    struct Case {
        QByteArray existing;
        QByteArray expected;
    };
    // The first row shows the six markers looked for. Each one that is missing adds its own block
    // at the end, in a fixed order: "state.json" alone has none of them and gets all six, while
    // the last row has three and gets the token block and the two local ones. What was there
    // before stays as it is, even without a final newline.
    const QList<Case> cases = {
        // Complete already: not rewritten.
        {"screenshots/\nbackups/\n/jobs/\n/api-token\n/metrics/\n/api-port\n",
         "screenshots/\nbackups/\n/jobs/\n/api-token\n/metrics/\n/api-port\n"},
        // A marker inside a comment counts.
        {"# no backups/ here\nscreenshots/\n/jobs/\n/api-token\n/metrics/\n/api-port",
         "# no backups/ here\nscreenshots/\n/jobs/\n/api-token\n/metrics/\n/api-port"},
        // Written before the machine-local files were named: they are added.
        {"screenshots/\nbackups/\n/jobs/\n/api-token\n", "screenshots/\nbackups/\n/jobs/\n/api-token\n" kLocalBlocks},
        {"state.json\n",
         "state.json\n\n\n# Task screenshots (local only)\nscreenshots/\n"
         "\n\n# Backups made before migrations (local only)\nbackups/\n"
         "\n\n# Scheduled job runs, items, approvals, the jobs log and Pause Jobs (local only)\n/jobs/\n"
         "\n\n# The local API token, and the temporary file it is written through (local only)\n"
         "/api-token\n/.api-token-*\n" kLocalBlocks},
        // Bytes that are not UTF-8 are kept as they are.
        {"\xff\xfe junk\nscreenshots/\nbackups/\n/jobs/\n",
         "\xff\xfe junk\nscreenshots/\nbackups/\n/jobs/\n\n\n# The local API token, and the temporary "
         "file it is written through (local only)\n/api-token\n/.api-token-*\n" kLocalBlocks},
    };
    for (const Case &c : cases) {
        // Replaces the whole file, so no row sees what the one before it left.
        fileops::writeAtomically(file, c.existing);
        storage.writeGitignore();
        EXPECT_EQ(fileops::read(file), c.expected);
    }
}
#undef kLocalBlocks

TEST(FolderStorage, UnreadableBoardCopiesTakeTheFirstFreeName)
{
    test::TempDir dir;
    FolderStorageManager storage(dir.filePath(QStringLiteral("p")));
    const QUuid w = QUuid::createUuid();
    // One time for all three calls, so they want the same name and only the numbering can keep
    // them apart.
    const QDateTime when = QDateTime::currentDateTime();
    // There is no board file yet, so there is nothing to copy and no path is returned.
    EXPECT_FALSE(storage.preserveUnreadableKanbanBoard(w, when).has_value());
    // The board is written directly in the next step, which needs its folder to exist.
    storage.ensureWorkspaceFolders(w);
    fileops::writeAtomically(storage.kanbanBoardPath(w), "not json");
    // The C locale keeps digits and format independent of the user's settings. Nine in the morning
    // on 14 March 2026 gives 20260314-090000.
    const QString stamp = QLocale::c().toString(when, QStringLiteral("yyyyMMdd-HHmmss"));
    const auto first = storage.preserveUnreadableKanbanBoard(w, when);
    const auto second = storage.preserveUnreadableKanbanBoard(w, when);
    const auto third = storage.preserveUnreadableKanbanBoard(w, when);
    // All three must hold a path before the lines below dereference them.
    ASSERT_TRUE(first && second && third);
    // The first copy has no number and the second gets -2, so the number counts the copies and not
    // the repeats.
    EXPECT_TRUE(first->endsWith(QStringLiteral("kanban.unreadable-") + stamp + QStringLiteral(".json")));
    EXPECT_TRUE(second->endsWith(QStringLiteral("kanban.unreadable-") + stamp + QStringLiteral("-2.json")));
    EXPECT_TRUE(third->endsWith(QStringLiteral("kanban.unreadable-") + stamp + QStringLiteral("-3.json")));
    // The copy and the original both hold the bytes: the file is copied, not moved, and stays in
    // place for later calls.
    EXPECT_EQ(fileops::read(*third), QByteArray("not json"));
    EXPECT_EQ(fileops::read(storage.kanbanBoardPath(w)), QByteArray("not json"));
}

TEST(FolderStorage, LegacyMigrationMarksItselfDoneOnlyAtTheEnd)
{
    test::TempDir dir;
    // This path is fixed by the class and lies outside the temporary folder, so the folder's
    // cleanup does not cover what is written there.
    const QString legacy = FolderStorageManager::legacyConfigurationPath();
    QDir().mkpath(QFileInfo(legacy).absolutePath());
    Configuration c;
    c.version = QStringLiteral("1.0");
    c.settings = Configuration::Settings::makeDefault();
    c.settings.shellPath = QStringLiteral("/bin/fish");
    Workspace w = storedWorkspace(QStringLiteral("Legacy"));
    w.projects.append(storedService(QStringLiteral("svc")));
    c.workspaces.append(w);
    // Gives the workspace a view, so the migration has to write into the views folder and meets
    // the obstacle set up below.
    Layout l = Layout::makeNew(w.id);
    c.layouts.append(l);
    fileops::writeAtomically(legacy, FolderStorageManager::encode(c.toJson()));
    // A backup from an earlier time already stands there. The migration has to replace it and not
    // fail on it.
    fileops::writeAtomically(QFileInfo(legacy).absolutePath() + QStringLiteral("/workspaces.backup.json"), "old");

    const QString root = dir.filePath(QStringLiteral("p"));
    FolderStorageManager storage(root);
    // The views folder is blocked by a file: the migration fails half-way...
    fileops::makeFolder(storage.workspaceFolder(w.id));
    fileops::writeAtomically(storage.workspaceFolder(w.id) + QStringLiteral("/views"), "in the way");
    // One capture spans the failed attempt and the repeat, and ends before the log is checked.
    testing::internal::CaptureStdout();
    EXPECT_THROW(storage.migrateLegacyConfiguration(), StorageError);
    // ...and is not taken as done: no settings.json, the legacy file in place.
    EXPECT_FALSE(fileops::exists(root + QStringLiteral("/settings.json")));
    // The legacy file has to outlast the failure, since the repeat reads everything from it again.
    EXPECT_TRUE(fileops::exists(legacy));

    fileops::removeFile(storage.workspaceFolder(w.id) + QStringLiteral("/views"));
    // Runs on a profile that the first attempt left half written, so files already there must not
    // stop it.
    EXPECT_TRUE(storage.migrateLegacyConfiguration());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[FolderStorage] Migration complete. Legacy config backed up to workspaces.backup.json"),
              std::string::npos);
    EXPECT_FALSE(fileops::exists(legacy));
    // Compares parsed objects, so only the content counts. It also shows that the stale "old" was
    // replaced, as that text would not parse.
    EXPECT_EQ(
        json::parseObject(fileops::read(QFileInfo(legacy).absolutePath() + QStringLiteral("/workspaces.backup.json"))),
        c.toJson());
    const Configuration loaded = storage.loadConfiguration();
    EXPECT_EQ(loaded.settings.shellPath, QStringLiteral("/bin/fish"));
    ASSERT_EQ(loaded.workspaces.size(), 1);
    EXPECT_EQ(loaded.layouts.size(), 1);
    // Done now: a second call changes nothing.
    EXPECT_FALSE(storage.migrateLegacyConfiguration());
    // Removed by hand because it lies beside the legacy file, outside the temporary folder, and
    // would otherwise remain for later runs.
    fileops::removeFile(QFileInfo(legacy).absolutePath() + QStringLiteral("/workspaces.backup.json"));
}
