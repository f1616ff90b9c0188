/*
 * Runs a real ConfigurationManager against a temporary folder and an INI-backed QSettings, then
 * checks the result both in memory and by reading the files back through a separate
 * FolderStorageManager or fileops. Construction picks the profile folder and fills it from older
 * storage where there is some, so tests of that step prepare their data before make(); load() then
 * reads the profile and runs the later migrations. Commit requests, board edits and selection
 * changes wait on the manual clock and go out when a test advances it, flushes, terminates or
 * destroys the manager. Stdout is captured around construction or loading because several outcomes
 * are checked by their log line.
 */
#include "config/ConfigurationManager.h"
#include "config/FileOps.h"
#include "config/FolderStorageManager.h"
#include "config/GitSyncSupervisor.h"
#include "config/ProfileStorageBootstrapper.h"
#include "config/UserDefaultsStorageManager.h"
#include "model/GuideTask.h"
#include "model/Json.h"
#include "model/Log.h"
#include "model/Paths.h"
#include "support/TestSupport.h"

#include "ManualClock.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace std::chrono_literals;

namespace {

// Gives each record a fresh id, so two services with the same name still count as different ones.
// The default folder is a fixed made-up path; the grouping tests pass folders under the temporary
// directory instead, because there the location decides the result.
Service service(const QString &name, const QString &folder = QStringLiteral("/nowhere/app"))
{
    Service s;
    s.id = QUuid::createUuid();
    s.name = name;
    s.command = QStringLiteral("make run");
    s.workingDirectory = folder;
    s.createdAt = QDateTime::currentDateTimeUtc();
    s.updatedAt = s.createdAt;
    return s;
}

// Starts without services, folders or views; callers append services before handing the workspace
// over. One clock reading serves both timestamps, so they start out equal.
Workspace workspace(const QString &name)
{
    Workspace w;
    w.id = QUuid::createUuid();
    w.name = name;
    w.color = QStringLiteral("667EEA");
    w.createdAt = QDateTime::currentDateTimeUtc();
    w.updatedAt = w.createdAt;
    return w;
}

// A manager on a fresh profile root with its own user defaults, commit requests recorded, its
// debounces on a hand-moved clock.
struct Harness {
    // Members are built in this order and destroyed in reverse: the settings file path needs dir,
    // and the manager goes before the defaults it points to and before the folder is removed.
    test::TempDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    std::unique_ptr<ConfigurationManager> manager;
    QStringList commits;

    // Nothing creates this folder in advance, so a plain harness looks like a machine without a
    // profile. defaults.ini lies beside it, outside the profile tree.
    QString root() const { return dir.filePath(QStringLiteral("root")); }
    QString profile() const { return root() + QStringLiteral("/profiles/default"); }

    // Calling it again stands for the next program start: root, defaults and clock stay, while the
    // manager is replaced. The new manager is constructed before the old one is destroyed, and
    // references returned by earlier calls dangle afterwards.
    ConfigurationManager &make()
    {
        ConfigurationManager::Options options;
        options.profileRoot = root();
        options.userDefaults = &defaults;
        // The sink captures the harness itself, so the harness must stay at one address while its
        // manager lives.
        options.commitSink = [this](const QString &message) { commits.append(message); };
        options.timers = clock;
        manager = std::make_unique<ConfigurationManager>(options);
        return *manager;
    }
    // Blocks until the load coroutine has finished, running the event loop meanwhile. make() must
    // have been called before, since the manager pointer is dereferenced here.
    void loadNow() { QCoro::waitFor(manager->load()); }
    // Lists files by path relative to the profile; empty folders do not show up. Sorting is needed
    // because QDirIterator promises no order, and the callers compare the whole list.
    QStringList files() const
    {
        QStringList list;
        // Without QDir::Hidden, dot files such as .gitignore would be left out on Unix.
        QDirIterator it(profile(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            list.append(QDir(profile()).relativeFilePath(it.next()));
        }
        list.sort();
        return list;
    }
};

} // namespace

TEST(ConfigurationManager, NewMachineStartsEmptyAndTerminationWritesTheState)
{
    Harness h;
    testing::internal::CaptureStdout();
    ConfigurationManager &m = h.make();
    const std::string log = testing::internal::GetCapturedStdout();
    // Compares the whole output, so any additional line printed during construction on an empty
    // machine makes this fail.
    EXPECT_EQ(log, "[ConfigurationManager] Using profile storage at " + h.profile().toStdString() + "\n");
    EXPECT_FALSE(m.didMigrate());
    EXPECT_TRUE(QFileInfo(h.root() + QStringLiteral("/profiles")).isDir());
    // Construction creates the parent "profiles" folder but not the profile itself.
    EXPECT_FALSE(fileops::exists(h.profile()));

    h.loadNow();
    EXPECT_FALSE(m.lastError().has_value());
    EXPECT_TRUE(m.configuration().workspaces.isEmpty());
    EXPECT_EQ(m.configuration().settings.configFolderPath, h.profile());
    // No setting or selection was changed before this call, so termination must write state.json
    // even without a pending save.
    m.prepareForTermination();
    EXPECT_TRUE(fileops::exists(h.profile() + QStringLiteral("/state.json")));
}

TEST(ConfigurationManager, BootstrapsFromUserDefaultsWithBoardsAndIgnoreFile)
{
    Harness h;
    // Writes through the same QSettings object that make() passes to the manager, so what is
    // stored here is what the bootstrap finds.
    UserDefaultsStorageManager legacy(h.defaults);
    Configuration c = UserDefaultsStorageManager::emptyDocument();
    Workspace w = workspace(QStringLiteral("Old"));
    w.projects.append(service(QStringLiteral("svc")));
    c.workspaces.append(w);
    c.layouts.append(Layout::makeNew(w.id));
    legacy.importConfiguration(FolderStorageManager::encode(c.toJson()));
    KanbanBoard board = KanbanBoard::makeDefault();
    // Boards are stored apart from the configuration document, under a key derived from the
    // workspace id, so the bootstrap has to copy them as a separate step.
    legacy.saveKanbanBoard(board, w.id);

    testing::internal::CaptureStdout();
    ConfigurationManager &m = h.make();
    const std::string log = testing::internal::GetCapturedStdout();
    // The last word names the source the bootstrap chose; here it is the user defaults, as the
    // root holds no flat layout.
    EXPECT_NE(log.find("Bootstrapped default profile from legacy storage: copiedUserDefaults"), std::string::npos);
    EXPECT_TRUE(m.didMigrate());
    EXPECT_EQ(fileops::read(h.profile() + QStringLiteral("/.gitignore")), FolderStorageManager::defaultGitignore());
    // The bootstrap copies configuration and boards but no transient state; that file appears
    // later, through state saves or termination.
    EXPECT_FALSE(fileops::exists(h.profile() + QStringLiteral("/state.json")));
    const QJsonObject settings = json::parseObject(fileops::read(h.profile() + QStringLiteral("/settings.json")));
    // The folder path in the copied settings is already the new profile before load() has run.
    EXPECT_EQ(settings.value(QStringLiteral("configFolderPath")).toString(), h.profile());
    FolderStorageManager storage(h.profile());
    EXPECT_EQ(storage.loadKanbanBoard(w.id), board);
    // The marker must be gone once the copy is complete.
    EXPECT_FALSE(fileops::exists(h.profile() + QStringLiteral("/.bootstrap-incomplete")));

    h.loadNow();
    ASSERT_EQ(m.configuration().workspaces.size(), 1);
    EXPECT_EQ(m.configuration().layouts.size(), 1);
}

// Here the older data lies directly in the root, next to the "profiles" folder that receives the
// copy. Copying "profiles" too would put the target inside itself, so the exact file list below
// must hold no path that begins with it.
TEST(ConfigurationManager, BootstrapCopiesTheFlatLayoutExceptProfiles)
{
    Harness h;
    const QByteArray settings = FolderStorageManager::encode(Configuration::Settings::makeDefault().toJson());
    fileops::makeFolder(h.root() + QStringLiteral("/profiles/default"));
    fileops::makeFolder(h.root() + QStringLiteral("/workspaces/X"));
    fileops::writeAtomically(h.root() + QStringLiteral("/settings.json"), settings);
    fileops::writeAtomically(h.root() + QStringLiteral("/.gitignore"), "mine\n");
    fileops::writeAtomically(h.root() + QStringLiteral("/workspaces/X/file"), "x");
    // A profile folder that holds just this file does not count as an existing profile: the
    // bootstrap still runs, and the root's file replaces this one.
    fileops::writeAtomically(h.profile() + QStringLiteral("/.gitignore"), "stale\n");
    testing::internal::CaptureStdout();
    ConfigurationManager &m = h.make();
    // The output is captured to keep it out of the test log and is not checked.
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(m.didMigrate());
    EXPECT_EQ(h.files(),
              (QStringList{QStringLiteral(".gitignore"), QStringLiteral("settings.json"),
                           QStringLiteral("workspaces/X/file")}));
    EXPECT_EQ(fileops::read(h.profile() + QStringLiteral("/.gitignore")), QByteArray("mine\n"));
    EXPECT_TRUE(fileops::exists(h.root() + QStringLiteral("/settings.json"))); // originals stay
}

// Two make() calls on one harness play two program starts. The first copy fails at the board, the
// second starts over with a readable one.
TEST(ConfigurationManager, InterruptedBootstrapIsRedoneAtTheNextStart)
{
    Harness h;
    UserDefaultsStorageManager legacy(h.defaults);
    Configuration c = UserDefaultsStorageManager::emptyDocument();
    Workspace w = workspace(QStringLiteral("Old"));
    c.workspaces.append(w);
    legacy.importConfiguration(FolderStorageManager::encode(c.toJson()));
    // Plants a board that cannot be decoded. The workspace document is fine, so the failure comes
    // after part of the profile is already on disk.
    h.defaults.setValue(UserDefaultsStorageManager::boardKey(w.id), QByteArray("not a board"));

    testing::internal::CaptureStdout();
    h.make();
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[ConfigurationManager] Failed to bootstrap default profile: "), std::string::npos) << log;
    // settings.json and the workspace were written, but the copy is not taken as done.
    EXPECT_TRUE(fileops::exists(h.profile() + QStringLiteral("/settings.json")));
    // Having settings.json is not enough to count as a profile. If it were, the next start would
    // accept the half-made copy and the board would be lost.
    EXPECT_FALSE(ProfileStorageBootstrapper::profileExists(h.profile()));

    h.defaults.setValue(UserDefaultsStorageManager::boardKey(w.id),
                        FolderStorageManager::encode(KanbanBoard::makeDefault().toJson()));
    testing::internal::CaptureStdout();
    // The first manager is replaced here. didMigrate() being true shows that the copy ran again
    // over the leftovers of the first attempt.
    ConfigurationManager &m = h.make();
    log = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(m.didMigrate());
    EXPECT_TRUE(fileops::exists(FolderStorageManager(h.profile()).kanbanBoardPath(w.id)));
    EXPECT_TRUE(ProfileStorageBootstrapper::profileExists(h.profile()));
}

// Update calls carry whole records, so a caller may still hold one that has since been deleted.
// The manager must check that the record is still held before it writes, or the file would come
// back and be loaded again.
TEST(ConfigurationManager, WritesNeverBringBackDeletedRecords)
{
    Harness h;
    ConfigurationManager &m = h.make();
    h.loadNow();
    Workspace w = workspace(QStringLiteral("W"));
    const Service kept = service(QStringLiteral("kept"));
    w.projects.append(kept);
    m.addWorkspace(w);
    Layout view = Layout::makeNew(w.id);
    m.addLayout(view);
    FolderStorageManager storage(h.profile());

    // A service the workspace does not hold (deleted meanwhile) is not written.
    const Service gone = service(QStringLiteral("gone"));
    m.updateService(gone, w.id);
    EXPECT_FALSE(fileops::exists(storage.entityFilePath(gone.id, w.id, QStringLiteral("projects"))));
    // A view that is no longer held is not written either.
    m.deleteLayout(view);
    view.name = QStringLiteral("edited after delete");
    m.updateLayout(view);
    EXPECT_FALSE(fileops::exists(storage.entityFilePath(view.id, w.id, QStringLiteral("views"))));

    // A board edited just before its workspace is deleted does not recreate the folder.
    KanbanBoardStore *store = m.kanbanBoardStore(w.id);
    // The board is loaded before it is edited, as in the other board tests, so the edit does not
    // race with a load.
    QCoro::waitFor(store->loadBoard());
    // The clock has not moved, so this edit is still waiting to be written when the workspace is
    // deleted in the next step.
    store->setBoard(KanbanBoard::makeDefault());
    m.deleteWorkspace(w);
    // One second is longer than the board debounce, so a write that survived the deletion would
    // have run by now.
    h.clock->advance(1s);
    EXPECT_FALSE(fileops::exists(storage.workspaceFolder(w.id)));
    // Loading again compares with the disk: the workspace must be gone there, not just from
    // memory.
    h.loadNow();
    EXPECT_TRUE(m.configuration().workspaces.isEmpty());
}

// The clock is never advanced, so the debounced write cannot fire by itself. The card can reach
// the disk only if prepareForTermination() writes the pending board before it returns.
TEST(ConfigurationManager, BoardEditsOfTheLastHalfSecondAreWrittenAtTermination)
{
    Harness h;
    ConfigurationManager &m = h.make();
    h.loadNow();
    Workspace w = workspace(QStringLiteral("W"));
    m.addWorkspace(w);
    KanbanBoardStore *store = m.kanbanBoardStore(w.id);
    QCoro::waitFor(store->loadBoard());
    KanbanBoard board = KanbanBoard::makeDefault();
    KanbanCard card;
    card.id = QUuid::createUuid();
    card.title = QStringLiteral("typed just before quitting");
    board.cards.append(card);
    store->setBoard(board);
    m.prepareForTermination();
    // Read through a new storage object, so the result comes from the file and not from the
    // store's memory.
    const auto stored = FolderStorageManager(h.profile()).loadKanbanBoard(w.id);
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->cards.size(), 1);
    EXPECT_EQ(stored->cards[0].title, card.title);
}

TEST(ConfigurationManager, BoardStoreWritesOffTheGuiThreadFailSafelyAndFinishAtTeardown)
{
    Harness h;
    ConfigurationManager &m = h.make();
    h.loadNow();
    Workspace w = workspace(QStringLiteral("W"));
    m.addWorkspace(w);
    KanbanBoardStore *store = m.kanbanBoardStore(w.id);
    QCoro::waitFor(store->loadBoard());
    const QString file = FolderStorageManager(h.profile()).kanbanBoardPath(w.id);
    KanbanBoard board = KanbanBoard::makeDefault();
    // Replaces the cards with a single new one and returns a copy of the board. The title alone
    // then tells which edit a stored file came from.
    const auto withCard = [&](const QString &title) {
        KanbanCard card;
        card.id = QUuid::createUuid();
        card.title = title;
        board.cards = {card};
        return board;
    };
    // Returns an empty string when there is no readable board or it does not hold exactly one
    // card, so such cases show up as a title mismatch and not as a crash.
    const auto storedTitle = [&] {
        const auto stored = FolderStorageManager(h.profile()).loadKanbanBoard(w.id);
        return stored && stored->cards.size() == 1 ? stored->cards.first().title : QString();
    };

    // A failed write leaves the revision unstored and what stood there; the next write succeeds.
    fileops::makeFolder(file);
    store->setBoard(withCard(QStringLiteral("kept in memory")));
    // The flush reports the failure through its result, and the difference between the two
    // revisions records that the edit is still owed to the disk.
    EXPECT_FALSE(QCoro::waitFor(store->flushPendingWrite()));
    EXPECT_NE(store->storedRevision(), store->revision());
    EXPECT_TRUE(QFileInfo(file).isDir());
    QDir(file).removeRecursively();
    // No new edit is made here: the flush writes again because the current revision is still
    // unstored. Marking it stored after the failure would lose the card.
    EXPECT_TRUE(QCoro::waitFor(store->flushPendingWrite()));
    EXPECT_EQ(store->storedRevision(), store->revision());
    EXPECT_EQ(storedTitle(), QStringLiteral("kept in memory"));

    // A change made while a write is on the worker gets its own write after it.
    store->setBoard(withCard(QStringLiteral("first")));
    // Lets the debounce expire, which starts the write of "first". The next edit then arrives
    // without waiting for that write, so the flush has to cover both and end with "second" on
    // disk.
    h.clock->advance(1s);
    store->setBoard(withCard(QStringLiteral("second")));
    EXPECT_TRUE(QCoro::waitFor(store->flushPendingWrite()));
    EXPECT_EQ(storedTitle(), QStringLiteral("second"));

    // The manager goes away while the debounced write is on the worker: the write still lands.
    store->setBoard(withCard(QStringLiteral("at teardown")));
    h.clock->advance(1s);
    // The store belongs to the manager, so its pointer must not be used after this. The file is
    // read right away without waiting, so destruction itself has to see the running write through.
    h.manager.reset();
    EXPECT_EQ(storedTitle(), QStringLiteral("at teardown"));
}

// Times from addWorkspace: its request would be due at 500 ms, but addLayout at 499 ms replaces
// the message and restarts the wait. Nothing has been sent at 998 ms, and at 999 ms, 500 ms after
// the second request, the layout message goes out alone.
TEST(ConfigurationManager, CommitRequestsAreDebouncedToTheLastMessage)
{
    Harness h;
    ConfigurationManager &m = h.make();
    h.loadNow();
    // Drops whatever the load itself requested, so that the list holds just what follows.
    h.commits.clear();
    Workspace w = workspace(QStringLiteral("First"));
    m.addWorkspace(w);
    h.clock->advance(499ms);
    Layout view = Layout::makeNew(w.id);
    view.name = QStringLiteral("Second");
    m.addLayout(view);
    h.clock->advance(499ms);
    EXPECT_TRUE(h.commits.isEmpty());
    h.clock->advance(1ms);
    EXPECT_EQ(h.commits, QStringList{QStringLiteral("Add layout: Second")});
    // A long further wait shows that the timer fires once and does not repeat.
    h.clock->advance(10s);
    EXPECT_EQ(h.commits, QStringList{QStringLiteral("Add layout: Second")});

    // A pending request is dropped at termination.
    m.updateWorkspace(w);
    m.prepareForTermination();
    h.clock->advance(10s);
    EXPECT_EQ(h.commits.size(), 1);
}

// Each save restarts a wait of 300 ms. Five saves with 299 ms after each span 1495 ms without a
// write; one more millisecond completes the wait of the last save.
TEST(ConfigurationManager, TransientSavesAreDebounced)
{
    Harness h;
    ConfigurationManager &m = h.make();
    h.loadNow();
    const QString state = h.profile() + QStringLiteral("/state.json");
    // Removes a file the load may have left, so that its reappearance can only mean the debounced
    // write.
    if (fileops::exists(state)) {
        fileops::removeFile(state);
    }
    const QUuid last = QUuid::createUuid();
    for (int i = 0; i < 5; ++i) {
        // The first four ids are throwaway ones. Finding the fifth in the file shows that the
        // latest value is written, not the one that started the wait.
        m.saveSelectedIds(i == 4 ? last : QUuid::createUuid(), std::nullopt, std::nullopt);
        h.clock->advance(299ms);
        EXPECT_FALSE(fileops::exists(state));
    }
    h.clock->advance(1ms);
    // The write itself runs on a worker; the file lands whole, by one rename.
    ASSERT_TRUE(test::waitUntil([&] { return fileops::exists(state); }));
    EXPECT_EQ(FolderStorageManager(h.profile()).loadTransientState().lastSelectedWorkspaceId, last);
}

// The broken file is put in place after construction, so load() is the first to read it. The
// user's text must survive as an identical copy, since the load goes on to write new settings in
// its place.
TEST(ConfigurationManager, UnreadableSettingsAreKeptAndReported)
{
    Harness h;
    h.make();
    fileops::makeFolder(h.profile());
    const QByteArray bad = "{ not json";
    fileops::writeAtomically(h.profile() + QStringLiteral("/settings.json"), bad);
    testing::internal::CaptureStdout();
    h.loadNow();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(h.manager->lastError().has_value());
    // The folder-path normalisation wrote fresh settings, but only after copying the old aside.
    const QStringList copies = QDir(h.profile()).entryList({QStringLiteral("settings.unreadable-*.json")}, QDir::Files);
    // Exactly one copy is expected, and the assertion also guards the index below.
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(fileops::read(h.profile() + QLatin1Char('/') + copies[0]), bad);
}

// Starts from a profile at schema version 1. Both services lie below code/repo, which holds the
// .git folder, so they share one project named "repo" and the version becomes 2.
TEST(ConfigurationManager, GroupsServicesIntoProjectsOnceAfterABackup)
{
    Harness h;
    fileops::makeFolder(h.profile());
    FolderStorageManager storage(h.profile());
    Configuration::Settings settings = Configuration::Settings::makeDefault();
    settings.schemaVersion = 1;
    storage.saveSettings(settings);
    Workspace w = workspace(QStringLiteral("W"));
    const QString repo = h.dir.filePath(QStringLiteral("code/repo"));
    fileops::makeFolder(repo + QStringLiteral("/.git"));
    fileops::makeFolder(repo + QStringLiteral("/web"));
    w.projects.append(service(QStringLiteral("web"), repo + QStringLiteral("/web")));
    // This folder is never created, unlike "web", yet the service is grouped as well: a missing
    // working directory must not keep it out of the project.
    w.projects.append(service(QStringLiteral("api"), repo + QStringLiteral("/api")));
    storage.saveWorkspace(w);

    ConfigurationManager &m = h.make();
    testing::internal::CaptureStdout();
    h.loadNow();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[ConfigurationManager] Backed up configuration to "), std::string::npos) << log;
    EXPECT_NE(log.find("[ConfigurationManager] Grouped services into 1 projects"), std::string::npos) << log;
    EXPECT_EQ(m.configuration().settings.schemaVersion, 2);
    const Workspace &grouped = m.configuration().workspaces[0];
    ASSERT_EQ(grouped.folders.size(), 1);
    EXPECT_EQ(grouped.folders[0].name, QStringLiteral("repo"));
    EXPECT_EQ(grouped.projects[0].projectId, grouped.folders[0].id);
    EXPECT_EQ(grouped.projects[1].projectId, grouped.folders[0].id);
    // Each backup is a subfolder of its own, so counting the folders counts the backups.
    EXPECT_EQ(QDir(h.profile() + QStringLiteral("/backups")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    // Completes the commit debounce. The check uses contains() because the load may have sent
    // other requests.
    h.clock->advance(500ms);
    EXPECT_TRUE(h.commits.contains(QStringLiteral("Group services into projects")));

    // Done: the next load makes no new backup.
    h.loadNow();
    EXPECT_EQ(QDir(h.profile() + QStringLiteral("/backups")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
}

// Without a backup nothing is grouped and nothing is changed; the next load tries again.
TEST(ConfigurationManager, ProjectGroupingWaitsForABackupThatCanBeWritten)
{
    Harness h;
    fileops::makeFolder(h.profile());
    FolderStorageManager storage(h.profile());
    Configuration::Settings settings = Configuration::Settings::makeDefault();
    settings.schemaVersion = 1;
    storage.saveSettings(settings);
    Workspace w = workspace(QStringLiteral("W"));
    const QString repo = h.dir.filePath(QStringLiteral("code/repo"));
    fileops::makeFolder(repo + QStringLiteral("/.git"));
    // The working directory is the repository folder itself, not one below it, and this too must
    // yield one project.
    w.projects.append(service(QStringLiteral("web"), repo));
    storage.saveWorkspace(w);
    // A file where the backups folder belongs: no backup can be made.
    const QString backups = h.profile() + QStringLiteral("/backups");
    fileops::writeAtomically(backups, "in the way");
    // Taken before the load, so that the comparison below can prove the workspace file unchanged
    // byte for byte.
    const QByteArray workspaceFile = fileops::read(h.profile() + QStringLiteral("/workspaces/") + json::uuidText(w.id) +
                                                   QStringLiteral("/workspace.json"));

    ConfigurationManager &m = h.make();
    testing::internal::CaptureStdout();
    h.loadNow();
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[ConfigurationManager] Skipping project migration, backup failed: "), std::string::npos) << log;
    EXPECT_EQ(log.find("Grouped services into"), std::string::npos) << log;
    // The version has to stay at 1. Raising it without the grouping would mark the step as done,
    // and the next load would not try again.
    EXPECT_EQ(m.configuration().settings.schemaVersion, 1);
    EXPECT_TRUE(m.configuration().workspaces[0].folders.isEmpty());
    EXPECT_EQ(fileops::read(h.profile() + QStringLiteral("/workspaces/") + json::uuidText(w.id) +
                            QStringLiteral("/workspace.json")),
              workspaceFile);
    // The fallback of 1 means that a settings file without the key also passes as version 1.
    EXPECT_EQ(json::parseObject(fileops::read(h.profile() + QStringLiteral("/settings.json")))
                  .value(QStringLiteral("schemaVersion"))
                  .toInt(1),
              1);

    // With the obstacle gone, the same manager loads again; no restart is needed for the second
    // attempt.
    QFile::remove(backups);
    testing::internal::CaptureStdout();
    h.loadNow();
    log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[ConfigurationManager] Grouped services into 1 projects"), std::string::npos) << log;
    EXPECT_EQ(m.configuration().settings.schemaVersion, 2);
    EXPECT_EQ(QDir(backups).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
}

// A browser session that moved workspace leaves its old file only once it is written in the new
// one; until then the old file is its only copy.
TEST(ConfigurationManager, AMovedBrowserSessionKeepsItsOldFileUntilItIsWrittenAnew)
{
    // One row per outcome of the move. movedAway is the expected end state: true means just the
    // new file exists, false means just the old one does.
    struct Case {
        const char *name;
        bool toOtherWorkspace; // false: the session has no service and is shown in no view
        bool blockNewFolder;
        bool movedAway;
    };
    const Case cases[] = {
        {"written in its new workspace", true, false, true},
        {"the new workspace's folder cannot be written", true, true, false},
        {"nowhere to write it", false, false, false},
    };
    // A new harness per row keeps files, clock and errors from carrying over. SCOPED_TRACE adds
    // the row's name to failure messages.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        ConfigurationManager &m = h.make();
        h.loadNow();
        Workspace a = workspace(QStringLiteral("A"));
        const Service inA = service(QStringLiteral("web"));
        a.projects.append(inA);
        Workspace b = workspace(QStringLiteral("B"));
        const Service inB = service(QStringLiteral("api"));
        b.projects.append(inB);
        m.addWorkspace(a);
        m.addWorkspace(b);
        // The session names a service of workspace A, and that is what decides the folder its file
        // goes to.
        BrowserSession session = BrowserSession::makeNew(QStringLiteral("http://localhost:3000"), inA.id);
        m.saveBrowserSession(session);
        FolderStorageManager &folder = *m.folderStorage();
        const QString oldFile = folder.browserSessionFilePath(session.id, a.id);
        const QString newFile = folder.browserSessionFilePath(session.id, b.id);
        ASSERT_TRUE(fileops::exists(oldFile));
        if (c.blockNewFolder) {
            // Puts a plain file where the folder for the new session file belongs, so writing
            // there must fail.
            ASSERT_TRUE(QDir(paths::parent(newFile)).removeRecursively());
            fileops::writeAtomically(paths::parent(newFile), "in the way");
        }

        session.projectId = c.toOtherWorkspace ? std::optional<QUuid>(inB.id) : std::nullopt;
        testing::internal::CaptureStdout();
        // The moved session is not saved beforehand: this call has to write the new file first and
        // may remove the old one only after that succeeded.
        m.deleteMovedBrowserSession(session, a.id);
        testing::internal::GetCapturedStdout();
        // In each row exactly one of the two files remains, so the session is neither lost nor
        // stored twice.
        EXPECT_EQ(fileops::exists(oldFile), !c.movedAway);
        EXPECT_EQ(fileops::exists(newFile), c.movedAway);
        EXPECT_EQ(m.loadBrowserSessions().keys(), QList<QUuid>{session.id});
        // A failed write is reported as an error; having no place to write the session is not.
        EXPECT_EQ(m.lastError().has_value(), c.blockNewFolder);
    }
}

// updateSettings() takes a whole settings object, which may be an outdated copy from an open
// dialog. The manager must put back the sync status, schema version and folder path it keeps
// itself, and accept the rest, here the shell path.
TEST(ConfigurationManager, SettingsChangesKeepWhatTheManagerOwns)
{
    Harness h;
    ConfigurationManager &m = h.make();
    h.loadNow();
    // modifySettings() edits the manager's settings in place, so unlike updateSettings() it can
    // change the fields the manager owns.
    m.modifySettings([](Configuration::Settings &s) {
        s.gitSync.lastSyncError = QStringLiteral("remote refused");
        s.schemaVersion = 2;
    });

    Configuration::Settings incoming = m.configuration().settings;
    // Plays an outdated copy: the error is cleared, the version goes back from 2 to 1 and the
    // folder points elsewhere. None of the three may take effect.
    incoming.gitSync.lastSyncError.reset();
    incoming.schemaVersion = 1;
    incoming.configFolderPath = QStringLiteral("/elsewhere");
    incoming.shellPath = QStringLiteral("/bin/bash");
    m.updateSettings(incoming);

    // Read without advancing the clock, so the settings file must have been written by the time
    // updateSettings() returns.
    const auto stored = Configuration::Settings::fromJson(
        json::parseObject(fileops::read(h.profile() + QStringLiteral("/settings.json"))));
    // The sync status is this machine's own: kept in memory, never written to the synced file.
    EXPECT_EQ(m.configuration().settings.gitSync.lastSyncError, QStringLiteral("remote refused"));
    EXPECT_FALSE(stored.gitSync.lastSyncError.has_value());
    for (const auto &s : {m.configuration().settings, stored}) {
        EXPECT_EQ(s.schemaVersion, 2);
        EXPECT_EQ(s.configFolderPath, h.profile());
        EXPECT_EQ(s.shellPath, QStringLiteral("/bin/bash"));
    }

    // Skipping first and completing afterwards must move the task from one set to the other and
    // not leave it in both.
    m.saveGuideTaskSkipped(GuideTask::showTabRows);
    m.saveGuideTaskCompleted(GuideTask::showTabRows);
    EXPECT_TRUE(m.configuration().settings.guide.completedTasks.contains(GuideTask::showTabRows));
    EXPECT_FALSE(m.configuration().settings.guide.skippedTasks.contains(GuideTask::showTabRows));
    m.startFirstLaunchTour();
    // Skipping the tour ends the first-launch state and also records the project menu task as
    // completed.
    m.saveTourSkipped();
    EXPECT_FALSE(m.configuration().settings.guide.firstLaunch.has_value());
    EXPECT_TRUE(m.configuration().settings.guide.completedTasks.contains(GuideTask::openProjectMenu));
    h.clock->advance(500ms);
    ASSERT_FALSE(h.commits.isEmpty());
    EXPECT_EQ(h.commits.last(), QStringLiteral("Update settings"));
}

// Older profiles kept browser sessions and the notification switch in state.json and the interface
// sizes in the user defaults. One load takes each to its new place and clears the old fields from
// state.json.
TEST(ConfigurationManager, LegacyTransientDataMovesOnce)
{
    Harness h;
    fileops::makeFolder(h.profile());
    FolderStorageManager storage(h.profile());
    Configuration::Settings settings = Configuration::Settings::makeDefault();
    // Already at version 2, so the project grouping does not take part in this load.
    settings.schemaVersion = 2;
    storage.saveSettings(settings);
    Workspace w = workspace(QStringLiteral("W"));
    const Service svc = service(QStringLiteral("web"));
    w.projects.append(svc);
    storage.saveWorkspace(w);
    TransientState state = TransientState::empty();
    state.hasLaunchedBefore = true;
    BrowserSession owned = BrowserSession::makeNew(QStringLiteral("http://localhost:3000"), svc.id);
    // Made without a service, so no workspace can be found to hold it. It is skipped with a log
    // line, and "none" stands there for the missing id.
    BrowserSession orphan = BrowserSession::makeNew(QStringLiteral("http://localhost:4000"));
    state.browserSessions.insert(owned.id, owned);
    state.browserSessions.insert(orphan.id, orphan);
    state.agentNotificationsEnabled = false;
    storage.saveTransientState(state);
    // Chosen to show which values are accepted: 312.5 is kept as it is, while a width of 0 is
    // taken as not set.
    h.defaults.setValue(QStringLiteral("sidebarWidth"), 312.5);
    h.defaults.setValue(QStringLiteral("fileDrawerWidth"), 0);
    // The list has three entries: a valid id, an empty one and text that is no id. The last two
    // are dropped, which leaves a set with the one service.
    h.defaults.setValue(QStringLiteral("sidebarExpandedProjectIds"),
                        json::uuidText(svc.id) + QStringLiteral(",,not-a-uuid"));

    ConfigurationManager &m = h.make();
    testing::internal::CaptureStdout();
    h.loadNow();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(fileops::exists(storage.browserSessionFilePath(owned.id, w.id)));
    EXPECT_NE(
        log.find("Skipping browser session " + json::uuidText(orphan.id).toStdString() + " — project none not found"),
        std::string::npos)
        << log;
    EXPECT_FALSE(m.configuration().settings.agentNotificationsEnabled);
    const TransientState after = storage.loadTransientState();
    EXPECT_TRUE(after.browserSessions.isEmpty());
    EXPECT_FALSE(after.agentNotificationsEnabled.has_value());
    // Records in the state file that the preferences have been taken over.
    EXPECT_TRUE(after.hasMovedPreferences);
    EXPECT_EQ(after.interface.sidebarWidth, 312.5);
    EXPECT_FALSE(after.interface.fileDrawerWidth.has_value());
    EXPECT_EQ(after.interface.expandedProjectIds, QSet<QUuid>{svc.id});
    // The skipped session is gone for good: state.json no longer lists it and no file was written
    // for it.
    EXPECT_EQ(m.loadBrowserSessions().keys(), QList<QUuid>{owned.id});
}

// A load that fails (an undecodable legacy document and no settings yet) leaves the program on an
// empty document but still starts the sync health check and the wake observer; once the legacy
// document is mended, a second load takes it in and clears the error.
TEST(ConfigurationManager, AFailedLoadStillStartsTheSyncWatchAndASecondLoadRecovers)
{
    Harness h;
    ConfigurationManager &m = h.make();
    const QString legacy = FolderStorageManager::legacyConfigurationPath();
    // This path does not depend on the harness folder, so a document left by something else would
    // be overwritten and then deleted below. The assertion stops before that.
    ASSERT_FALSE(fileops::exists(legacy)) << "the shared home holds a legacy document";
    fileops::makeFolder(paths::parent(legacy));
    // Removes the document and the backup beside it even when an assertion leaves the test early,
    // as the destructor runs on every way out. Left behind, they would reach other tests that
    // share the same home.
    struct RemoveLegacy {
        QString path;
        ~RemoveLegacy()
        {
            QFile::remove(path);
            QFile::remove(paths::join(paths::parent(path), QStringLiteral("workspaces.backup.json")));
        }
    } removeLegacy{legacy};
    const QByteArray bad = "{ not json";
    // Written after make(), so it is load() and not construction that first meets the broken
    // document.
    fileops::writeAtomically(legacy, bad);

    {
        // The capture lasts for this block, which keeps it to the lines of the failing load.
        LogCapture capture;
        h.loadNow();
        EXPECT_TRUE(std::any_of(capture.lines().cbegin(), capture.lines().cend(), [](const QString &line) {
            return line.startsWith(QStringLiteral("[ConfigurationManager] Failed to load configuration: "));
        })) << capture.lines().join(u'\n').toStdString();
    }
    EXPECT_TRUE(m.lastError().has_value());
    EXPECT_FALSE(m.isLoading());
    EXPECT_TRUE(m.configuration().workspaces.isEmpty());
    EXPECT_TRUE(m.gitSync().isHealthCheckRunning());
    EXPECT_NE(m.wakeMonitor(), nullptr);
    EXPECT_EQ(fileops::read(legacy), bad) << "the legacy document stays where it is";
    // A failed load must not write settings. With a settings file in place, the second load would
    // no longer turn to the legacy document.
    EXPECT_FALSE(fileops::exists(h.profile() + QStringLiteral("/settings.json")));

    Configuration mended = UserDefaultsStorageManager::emptyDocument();
    mended.workspaces.append(workspace(QStringLiteral("Recovered")));
    fileops::writeAtomically(legacy, FolderStorageManager::encode(mended.toJson()));
    h.loadNow();
    EXPECT_FALSE(m.lastError().has_value());
    ASSERT_EQ(m.configuration().workspaces.size(), 1);
    EXPECT_EQ(m.configuration().workspaces[0].name, QStringLiteral("Recovered"));
    // The watch and the observer must still be there after a second load in the same manager.
    EXPECT_TRUE(m.gitSync().isHealthCheckRunning());
    EXPECT_NE(m.wakeMonitor(), nullptr);
    m.prepareForTermination();
}
