/*
 * Tests how data from older storage layouts reaches its present place: services are grouped into
 * projects by repository, legacy records leave state.json, and preferences are taken over from
 * user defaults. The grouping tests call functions on workspaces in memory, some of them with .git
 * folders on disk. The later tests run StorageMigrationManager against a real profile folder and
 * read the files back. The manager changes the configuration and state objects it is given, and
 * its hook saves that same state, so a second run continues from what the first one left in memory
 * and on disk.
 */
#include "config/FileOps.h"
#include "config/FolderStorageManager.h"
#include "config/StorageError.h"
#include "config/StorageMigrationManager.h"
#include "model/Json.h"
#include "model/Paths.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QSettings>

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

Service serviceIn(const QString &folder, std::optional<QUuid> projectId = std::nullopt)
{
    Service s;
    s.id = QUuid::createUuid();
    s.name = paths::lastComponent(folder);
    s.workingDirectory = folder;
    // Empty unless the caller gives an id; the attach and grouping tests need services that start
    // without a project.
    s.projectId = projectId;
    return s;
}

Workspace emptyWorkspace()
{
    Workspace w;
    // Each call makes a new id, because files on disk and the agent folders of the grouping test
    // are found by workspace id.
    w.id = QUuid::createUuid();
    w.name = QStringLiteral("W");
    return w;
}

// Keeps the temporary folder for as long as a test uses its paths. path only builds a name and
// creates nothing, while repo really makes the folder.
struct Repos {
    test::TempDir dir;
    QString path(const QString &relative) const { return dir.filePath(relative); }
    QString repo(const QString &relative) const
    {
        // An empty .git folder is all it takes here for the folder around it to count as a
        // repository root. The missing parent folders are made along with it.
        fileops::makeFolder(path(relative) + QStringLiteral("/.git"));
        return path(relative);
    }
};

} // namespace

TEST(StorageMigration, SecondFolderOfTheSameNameTakesItsParentsName)
{
    Workspace w = emptyWorkspace();
    w.folders.append(projectForFolder(QStringLiteral("/work/a/app"), w));
    // projectForFolder only builds the project and leaves appending to the caller. The name is
    // chosen against the folders already in w: app is taken by /work/a/app, so /work/b/app becomes
    // b/app.
    const Project second = projectForFolder(QStringLiteral("/work/b/app"), w);
    EXPECT_EQ(w.folders[0].name, QStringLiteral("app"));
    EXPECT_EQ(second.name, QStringLiteral("b/app"));
    EXPECT_EQ(second.rootPath, QStringLiteral("/work/b/app"));
    // A path below the home folder is stored with a tilde and without its trailing slash, so
    // <home>/code/x/ becomes ~/code/x.
    const Project home = projectForFolder(paths::homeFolder() + QStringLiteral("/code/x/"), w);
    EXPECT_EQ(home.rootPath, QStringLiteral("~/code/x"));
}

TEST(StorageMigration, AttachingAServiceFindsOrMakesItsProject)
{
    Repos r;
    const QString repo = r.repo(QStringLiteral("code/repo"));
    Workspace w = emptyWorkspace();

    // The web folder is never created on disk. The project is found by going up from the working
    // directory to the folder that holds .git, which is why it is called repo and not web.
    Service web = serviceIn(repo + QStringLiteral("/web"));
    EXPECT_TRUE(attachServiceToProject(web, w));
    ASSERT_EQ(w.folders.size(), 1);
    EXPECT_EQ(w.folders[0].name, QStringLiteral("repo"));
    EXPECT_EQ(web.projectId, w.folders[0].id);

    Service api = serviceIn(repo + QStringLiteral("/api"));
    // True also covers the case where no project is added: here the existing one is found by its
    // root, and only the service changes by getting its projectId.
    EXPECT_TRUE(attachServiceToProject(api, w));
    EXPECT_EQ(w.folders.size(), 1);
    EXPECT_EQ(api.projectId, w.folders[0].id);

    // Already in an existing project: unchanged.
    EXPECT_FALSE(attachServiceToProject(api, w));

    // Outside any repository: a project for the folder itself.
    Service loose = serviceIn(r.path(QStringLiteral("loose")));
    EXPECT_TRUE(attachServiceToProject(loose, w));
    EXPECT_EQ(w.folders.size(), 2);
    EXPECT_EQ(w.folders[1].name, QStringLiteral("loose"));
}

TEST(StorageMigration, GroupingPutsRepositoryServicesFirstAndKeepsPositions)
{
    Repos r;
    const QString outer = r.path(QStringLiteral("x"));
    const QString inner = r.repo(QStringLiteral("x/r"));
    Workspace w = emptyWorkspace();
    w.projects.append(serviceIn(outer)); // stored first, but not in a repository
    w.projects.append(serviceIn(inner));
    const QString agentRepo = r.repo(QStringLiteral("agents/tool"));
    // The folders are looked up by workspace id, so the key must be the id of the very workspace
    // passed in below.
    const QHash<QUuid, QStringList> agentFolders{
        {w.id, {agentRepo + QStringLiteral("/src"), r.path(QStringLiteral("no-repo"))}}};

    // The list holds a copy of w, and the grouped workspaces come back as the result, so the
    // checks must look at g and not at w.
    const QList<Workspace> result = StorageMigrationManager::groupServicesIntoProjects({w}, agentFolders);
    ASSERT_EQ(result.size(), 1);
    const Workspace &g = result[0];
    // Only the order of attaching differs from the stored order: projects still lists outer before
    // inner, while folders lists inner before outer.
    ASSERT_EQ(g.projects.size(), 2);
    EXPECT_EQ(g.projects[0].workingDirectory, outer);
    // One project each for inner, outer and agentRepo. The paths below are normalized on both
    // sides because a rootPath may be written with a tilde when the temporary folder lies under
    // the home folder.
    ASSERT_EQ(g.folders.size(), 3);
    // The repository service was attached first, so /x/r is not swallowed by /x.
    EXPECT_EQ(paths::normalize(g.folders[0].rootPath), paths::normalize(inner));
    EXPECT_EQ(paths::normalize(g.folders[1].rootPath), paths::normalize(outer));
    EXPECT_EQ(g.projects[1].projectId, g.folders[0].id);
    EXPECT_EQ(g.projects[0].projectId, g.folders[1].id);
    // The agent folder inside a repository adds that repository; the one outside adds nothing.
    EXPECT_EQ(paths::normalize(g.folders[2].rootPath), paths::normalize(agentRepo));
}

namespace {

// A real profile folder whose settings.json refuses writes while `refuseSettings` is on, as it
// does when the file could not be read and is kept as it is.
class RefusingSettingsStorage : public FolderStorageManager {
public:
    using FolderStorageManager::FolderStorageManager;
    // On from the start, so the first run meets the refusal; the test turns it off before the
    // second.
    bool refuseSettings = true;
    void saveSettings(const Configuration::Settings &settings) override
    {
        // Throwing before the base class is called means that nothing reaches the file.
        if (refuseSettings) {
            throw StorageError(QStringLiteral("settings.json is kept as it is"));
        }
        FolderStorageManager::saveSettings(settings);
    }
};

} // namespace

// Legacy records that could not be written where they now belong stay in state.json for the next
// load; once they can be written they move and leave the state.
TEST(StorageMigration, LegacyDataThatCouldNotBeWrittenWaitsForTheNextLoad)
{
    test::TempDir dir;
    const QString profile = dir.filePath(QStringLiteral("profile"));
    fileops::makeFolder(profile);
    RefusingSettingsStorage storage(profile);
    Configuration configuration = Configuration::empty();
    configuration.settings.schemaVersion = 2;
    Workspace w = emptyWorkspace();
    const Service web = serviceIn(dir.filePath(QStringLiteral("web")));
    w.projects.append(web);
    configuration.workspaces.append(w);
    // The workspace is saved by hand because the test starts from a profile that already exists on
    // disk, not from a first launch.
    storage.saveWorkspace(w);

    TransientState state = TransientState::empty();
    // Says that user defaults were already taken over, which leaves the records set below as the
    // data to move.
    state.hasMovedPreferences = true;
    // The session carries the id of web, and web is a service of w, so its file is expected in the
    // browsers folder of w.
    const BrowserSession session = BrowserSession::makeNew(QStringLiteral("http://localhost:3000"), web.id);
    state.browserSessions.insert(session.id, session);
    state.agentNotificationsEnabled = false;
    // This is the value the settings already hold. What the test follows is when the field leaves
    // the state, not a change of the setting.
    state.linkOpenPreference = configuration.settings.linkOpenPreference;
    storage.saveTransientState(state);
    // The workspace's browsers folder cannot be made while a file holds its name.
    const QString browsers = paths::parent(storage.browserSessionFilePath(session.id, w.id));
    // If the folder is already there it has to go first, or the file could not take its name.
    // Removing a folder that does not exist counts as success.
    ASSERT_TRUE(QDir(browsers).removeRecursively());
    fileops::writeAtomically(browsers, "in the way");

    QSettings defaults(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    QStringList failures;
    StorageMigrationManager::Hooks hooks;
    hooks.log = [](const QString &) {};
    // Failures are collected and not thrown, so the migration carries on after the first and both
    // can be counted.
    hooks.fail = [&](const QString &line, const std::exception &, CrashFailureOperation, const QString &entity, bool) {
        failures.append(entity + QStringLiteral(": ") + line);
    };
    // state is captured by reference, so each call writes what the migration has left in it at
    // that moment.
    hooks.saveTransientState = [&] { storage.saveTransientState(state); };
    hooks.requestCommit = [](const QString &) {};
    // Every run gets a new manager but works on the same configuration, state and storage.
    auto migrate = [&] {
        StorageMigrationManager(configuration, state, storage, &storage, defaults, hooks).migrateModel();
    };

    migrate();
    // Two things are blocked, the session's file and settings.json, and each is reported once.
    EXPECT_EQ(failures.size(), 2) << failures.join(u'\n').toStdString();
    // The legacy value already applies in memory although it could not be saved. The copy in
    // state.json is what lets a later load try again.
    EXPECT_FALSE(configuration.settings.agentNotificationsEnabled);
    // Read back from disk, since that is what the next load would find.
    const TransientState kept = storage.loadTransientState();
    EXPECT_EQ(kept.browserSessions.keys(), QList<QUuid>{session.id});
    EXPECT_EQ(kept.agentNotificationsEnabled, std::optional<bool>(false));
    EXPECT_TRUE(kept.linkOpenPreference.has_value());

    // Both mended: the next load moves them and the state holds no legacy data any more.
    QFile::remove(browsers);
    storage.refuseSettings = false;
    failures.clear();
    // Set back to true so that the false expected from settings.json below must come from the
    // legacy value still in the state, not from what the first run left in memory.
    configuration.settings.agentNotificationsEnabled = true;
    migrate();
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
    EXPECT_TRUE(fileops::exists(storage.browserSessionFilePath(session.id, w.id)));
    // Parsed straight from the file, so a value that changed only in memory would not pass.
    const auto stored =
        Configuration::Settings::fromJson(json::parseObject(fileops::read(profile + QStringLiteral("/settings.json"))));
    EXPECT_FALSE(stored.agentNotificationsEnabled);
    const TransientState cleared = storage.loadTransientState();
    EXPECT_TRUE(cleared.browserSessions.isEmpty());
    EXPECT_FALSE(cleared.agentNotificationsEnabled.has_value());
    EXPECT_FALSE(cleared.linkOpenPreference.has_value());
}

namespace {

QStringList filePaths(const FileDrawerState &drawer)
{
    QStringList list;
    for (const FileDrawerState::Tab &tab : drawer.tabs) {
        // get_if gives null for a tab of another kind. Such a tab adds a marker instead of being
        // skipped, so the length and positions of the list still match the tabs.
        const auto *file = std::get_if<FileDrawerState::Tab::File>(&tab.value);
        list.append(file != nullptr ? file->path : QStringLiteral("<not a file>"));
    }
    return list;
}

// One row of the table below. defaults is written to an INI file before the run, settingsKeys
// names the keys the settings already had of their own, and check sees the state and settings
// after the run.
struct PreferenceCase {
    const char *name;
    bool firstLaunch;
    QSet<QString> settingsKeys;
    QList<std::pair<QString, QVariant>> defaults;
    std::function<void(const TransientState &, const Configuration::Settings &)> check;
};

} // namespace

// Preferences older versions kept in user defaults move into the state and settings once; each
// key is taken only when it holds a value of its kind, and the move is marked done in state.json.
TEST(StorageMigration, PreferencesMoveFromUserDefaultsOnce)
{
    // Lives outside the table because one case needs the same id both in its stored text and in
    // its check.
    const QUuid expanded = QUuid::createUuid();
    const QList<PreferenceCase> cases = {
        {"a first launch reads nothing",
         true,
         {},
         {{QStringLiteral("sidebarWidth"), 400}, {QStringLiteral("fileDrawerVisible"), true}},
         [](const TransientState &s, const Configuration::Settings &) {
             // Compared with a fresh empty state and not with a number, so the check holds
             // whatever the starting width is, as long as it is not the stored 400.
             EXPECT_EQ(s.interface.sidebarWidth, TransientState::empty().interface.sidebarWidth);
             EXPECT_EQ(s.fileDrawer.isVisible, TransientState::empty().fileDrawer.isVisible);
         }},
        {"open paths stand in for tabs that do not decode",
         false,
         {},
         {{QStringLiteral("fileDrawerTabs"), QByteArray("[{\"nonsense\":1}]")},
          {QStringLiteral("fileDrawerActiveTab"), 0},
          {QStringLiteral("fileDrawerOpenPaths"), QStringList{QStringLiteral("/a.txt"), QStringLiteral("/b.txt")}},
          {QStringLiteral("fileDrawerActivePath"), QStringLiteral("/b.txt")}},
         [](const TransientState &s, const Configuration::Settings &) {
             EXPECT_EQ(filePaths(s.fileDrawer), (QStringList{QStringLiteral("/a.txt"), QStringLiteral("/b.txt")}));
             // The stored tabs are valid JSON but give no tab, so the list of paths is used and
             // the index 0 stored for the tabs is dropped with them. /b.txt is second in the list,
             // hence index 1.
             EXPECT_EQ(s.fileDrawer.activeTabIndex, std::optional<qint64>(1));
         }},
        {"an active path among none of the open paths selects no tab",
         false,
         {},
         {{QStringLiteral("fileDrawerOpenPaths"), QStringList{QStringLiteral("/a.txt"), QStringLiteral("/b.txt")}},
          {QStringLiteral("fileDrawerActivePath"), QStringLiteral("/c.txt")}},
         [](const TransientState &s, const Configuration::Settings &) {
             EXPECT_EQ(filePaths(s.fileDrawer).size(), 2);
             // /c.txt is not in the list, so both tabs are made but the index stays empty; it does
             // not fall back to the first tab.
             EXPECT_FALSE(s.fileDrawer.activeTabIndex.has_value());
         }},
        {"a single open path makes one tab",
         false,
         {},
         {{QStringLiteral("fileDrawerOpenPaths"), QStringList{QStringLiteral("/only.txt")}},
          {QStringLiteral("fileDrawerActivePath"), QStringLiteral("/only.txt")},
          {QStringLiteral("dashboardTabOrder"), QStringList{QStringLiteral("agents")}}},
         [](const TransientState &s, const Configuration::Settings &) {
             // A QStringList with one entry is a plain string once an INI file is parsed again, so
             // a single string has to count as a list of one. The same goes for dashboardTabOrder.
             EXPECT_EQ(filePaths(s.fileDrawer), QStringList{QStringLiteral("/only.txt")});
             EXPECT_EQ(s.fileDrawer.activeTabIndex, std::optional<qint64>(0));
             EXPECT_EQ(s.interface.dashboardTabOrder, QStringList{QStringLiteral("agents")});
         }},
        {"widths of zero or less are not taken",
         false,
         {},
         {{QStringLiteral("fileDrawerWidth"), 0},
          {QStringLiteral("fileDrawerBottomHeight"), -5},
          {QStringLiteral("sidebarWidth"), QStringLiteral("wide")}},
         [](const TransientState &s, const Configuration::Settings &) {
             // 0 and -5 are numbers outside the accepted range, and "wide" is no number at all.
             // All three fields must keep their starting values.
             const InterfaceState fresh = TransientState::empty().interface;
             EXPECT_EQ(s.interface.fileDrawerWidth, fresh.fileDrawerWidth);
             EXPECT_EQ(s.interface.fileDrawerBottomHeight, fresh.fileDrawerBottomHeight);
             EXPECT_EQ(s.interface.sidebarWidth, fresh.sidebarWidth);
         }},
        {"expanded ids keep only the pieces that are UUIDs",
         false,
         {},
         {{QStringLiteral("sidebarExpandedProjectIds"),
           json::uuidText(expanded) + QStringLiteral(",, ") + json::uuidText(QUuid::createUuid()) +
               QStringLiteral(",not-a-uuid")}},
         [&](const TransientState &s, const Configuration::Settings &) {
             // Split at the commas, the text gives the first id, an empty piece, a second UUID
             // with a blank in front, and plain text. Only the first id is kept: pieces are not
             // trimmed, so the blank disqualifies the second one.
             EXPECT_EQ(s.interface.expandedProjectIds, QSet<QUuid>{expanded});
         }},
        {"device pane preferences yield to settings that have their own",
         false,
         {QStringLiteral("devicePanes")},
         {{QStringLiteral("devicePaneShowsFrame"), false}, {QStringLiteral("devicePaneHasMargin"), false}},
         [](const TransientState &, const Configuration::Settings &settings) {
             // The key devicePanes is among settingsKeys, so the two false values are passed over
             // and both flags stay true.
             EXPECT_TRUE(settings.devicePanes.showsFrame);
             EXPECT_TRUE(settings.devicePanes.hasMargin);
         }},
        {"device pane preferences move when settings have none",
         false,
         {},
         {{QStringLiteral("devicePaneShowsFrame"), false}, {QStringLiteral("devicePaneHasMargin"), false}},
         [](const TransientState &, const Configuration::Settings &settings) {
             EXPECT_FALSE(settings.devicePanes.showsFrame);
             EXPECT_FALSE(settings.devicePanes.hasMargin);
         }},
    };
    for (const PreferenceCase &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const QString profile = dir.filePath(QStringLiteral("profile"));
        fileops::makeFolder(profile);
        FolderStorageManager storage(profile);
        Configuration configuration = Configuration::empty();
        // A configuration without workspaces stands for a first launch, and a single empty
        // workspace is enough to make it a later one.
        if (!c.firstLaunch) {
            configuration.workspaces.append(emptyWorkspace());
        }
        TransientState state = TransientState::empty();
        {
            // The writer has a block of its own because its destructor writes pending changes to
            // the file before the reader below is made.
            QSettings writer(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
            for (const auto &[key, value] : c.defaults) {
                writer.setValue(key, value);
            }
        }
        const QSettings defaults(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
        StorageMigrationManager::Hooks hooks;
        hooks.log = [](const QString &) {};
        // No case expects a failure, so any call of this hook fails the test.
        hooks.fail = [](const QString &line, const std::exception &, CrashFailureOperation, const QString &, bool) {
            ADD_FAILURE() << line.toStdString();
        };
        hooks.saveTransientState = [&] { storage.saveTransientState(state); };
        hooks.requestCommit = [](const QString &) {};
        StorageMigrationManager(configuration, state, storage, &storage, defaults, hooks)
            .migrateTransientPreferences(c.settingsKeys);
        c.check(state, configuration.settings);
        // Nothing in this loop saves the state itself, so the mark on disk shows that the
        // migration did. It is expected after a first launch too.
        EXPECT_TRUE(storage.loadTransientState().hasMovedPreferences);

        // Done once: a later change in user defaults is not read again.
        {
            QSettings writer(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
            // 123 is a usable width, so a second move would take it and be noticed.
            writer.setValue(QStringLiteral("sidebarWidth"), 123);
        }
        // A copy is needed because the second run works on state itself.
        const TransientState before = state;
        const QSettings later(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
        StorageMigrationManager(configuration, state, storage, &storage, later, hooks)
            .migrateTransientPreferences(c.settingsKeys);
        EXPECT_EQ(state.interface.sidebarWidth, before.interface.sidebarWidth);
    }
}
