// Damaged and unusual profile folders: what loads, what is reported, and that no file's content is
// ever lost through a load and the saves after it.

#include "config/ConfigurationManager.h"
#include "config/FileOps.h"
#include "config/FolderStorageManager.h"
#include "model/Json.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QSettings>

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace bramblet;

namespace {

const QUuid kShop(QStringLiteral("11111111-1111-4111-8111-111111111111"));
const QUuid kNotes(QStringLiteral("2222AAAA-2222-4222-8222-22222222AAAA"));

// Relative path -> SHA-256 of every file under `folder`.
QMap<QString, QByteArray> hashes(const QString &folder)
{
    QMap<QString, QByteArray> result;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        result.insert(QDir(folder).relativeFilePath(file),
                      QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
    }
    return result;
}

// Every file of `before` whose path starts with one of `prefixes` is there with the same bytes.
void expectUnchanged(const QMap<QString, QByteArray> &before, const QMap<QString, QByteArray> &after,
                     const QStringList &prefixes)
{
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (std::any_of(prefixes.cbegin(), prefixes.cend(), [&](const QString &p) { return it.key().startsWith(p); })) {
            EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
        }
    }
}

QJsonObject readObject(const QString &file)
{
    return json::parseObject(fileops::read(file));
}

void writeObject(const QString &file, const QJsonObject &object)
{
    fileops::writeAtomically(file, FolderStorageManager::encode(object));
}

Layout view(const QString &name, const QUuid &workspaceId)
{
    Layout l = Layout::makeNew(workspaceId);
    l.name = name;
    return l;
}

// A profile copied from the fixture, loaded quietly.
struct Profile {
    test::TempDir dir;
    QString root = dir.filePath(QStringLiteral("profile"));
    FolderStorageManager storage{root};

    Profile() { fileops::copy(QStringLiteral(BRAMBLET_FIXTURES_DIR "/config/profile"), root); }
    Configuration load()
    {
        testing::internal::CaptureStdout();
        Configuration c = storage.loadConfiguration();
        testing::internal::GetCapturedStdout();
        return c;
    }
    QString workspaceDir(const QString &name) const { return root + QStringLiteral("/workspaces/") + name; }
};

const Workspace *find(const Configuration &c, const QUuid &id)
{
    for (const Workspace &w : c.workspaces) {
        if (w.id == id) {
            return &w;
        }
    }
    return nullptr;
}

} // namespace

TEST(ProfileStorageRecovery, LowerCaseWorkspaceFolderLoadsWholeAndStaysTheOnlyFolder)
{
    Profile p;
    const QString lower = QStringLiteral("2222aaaa-2222-4222-8222-22222222aaaa");
    // Records written by hand into the lower-case folder.
    Service s;
    s.id = QUuid::createUuid();
    s.name = QStringLiteral("notes-svc");
    s.command = QStringLiteral("make");
    s.workingDirectory = QStringLiteral("/tmp");
    fileops::makeFolder(p.workspaceDir(lower) + QStringLiteral("/projects"));
    writeObject(p.workspaceDir(lower) + QStringLiteral("/projects/") + json::uuidText(s.id) + QStringLiteral(".json"),
                s.toJson());
    const Layout v = view(QStringLiteral("Notes view"), kNotes);
    fileops::makeFolder(p.workspaceDir(lower) + QStringLiteral("/views"));
    writeObject(p.workspaceDir(lower) + QStringLiteral("/views/") + json::uuidText(v.id) + QStringLiteral(".json"),
                v.toJson());

    Configuration c = p.load();
    const Workspace *notes = find(c, kNotes);
    ASSERT_NE(notes, nullptr);
    ASSERT_EQ(notes->projects.size(), 1);
    EXPECT_EQ(notes->projects[0].id, s.id);
    EXPECT_EQ(std::count_if(c.layouts.cbegin(), c.layouts.cend(), [&](const Layout &l) { return l.id == v.id; }), 1);

    Workspace edited = *notes;
    edited.name = QStringLiteral("Notes renamed");
    p.storage.saveWorkspace(edited);
    Layout renamed = v;
    renamed.name = QStringLiteral("Renamed view");
    p.storage.saveLayout(renamed);

    const QStringList folders =
        QDir(p.root + QStringLiteral("/workspaces")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_EQ(folders.filter(lower, Qt::CaseInsensitive), QStringList{lower});
    c = p.load();
    ASSERT_NE(find(c, kNotes), nullptr);
    EXPECT_EQ(find(c, kNotes)->name, QStringLiteral("Notes renamed"));
    EXPECT_EQ(find(c, kNotes)->projects.size(), 1);
    EXPECT_EQ(std::count_if(c.layouts.cbegin(), c.layouts.cend(), [&](const Layout &l) { return l.id == v.id; }), 1);
}

TEST(ProfileStorageRecovery, SecondFolderWithTheSameWorkspaceIsLeftOutUntouchedAndReported)
{
    Profile p;
    // A copy of the shop folder under another name, sorted after the original.
    const QString copyName = QStringLiteral("FFFFFFFF-0000-4000-8000-000000000000");
    fileops::copy(p.workspaceDir(json::uuidText(kShop)), p.workspaceDir(copyName));
    QJsonObject meta = readObject(p.workspaceDir(copyName) + QStringLiteral("/workspace.json"));
    meta.insert(QStringLiteral("name"), QStringLiteral("Shop copy"));
    writeObject(p.workspaceDir(copyName) + QStringLiteral("/workspace.json"), meta);
    const auto before = hashes(p.root);

    const Configuration c = p.load();
    EXPECT_EQ(
        std::count_if(c.workspaces.cbegin(), c.workspaces.cend(), [](const Workspace &w) { return w.id == kShop; }), 1);
    EXPECT_EQ(find(c, kShop)->name, QStringLiteral("Shop"));
    const QStringList problems = p.storage.lastLoadProblems().filter(copyName);
    ASSERT_EQ(problems.size(), 1) << p.storage.lastLoadProblems().join(u'\n').toStdString();
    EXPECT_TRUE(problems[0].contains(QStringLiteral("same workspace")));

    Workspace edited = *find(c, kShop);
    edited.name = QStringLiteral("Shop renamed");
    edited.projects[0].name = QStringLiteral("web renamed");
    p.storage.saveWorkspace(edited);
    expectUnchanged(before, hashes(p.root), {QStringLiteral("workspaces/") + copyName});
    EXPECT_EQ(readObject(p.workspaceDir(json::uuidText(kShop)) + QStringLiteral("/workspace.json"))
                  .value(QStringLiteral("name"))
                  .toString(),
              QStringLiteral("Shop renamed"));
}

TEST(ProfileStorageRecovery, ViewInAnotherWorkspacesFolderStaysWhereItIsUntilMoved)
{
    Profile p;
    const QString shopViews = p.workspaceDir(json::uuidText(kShop)) + QStringLiteral("/views/");
    Layout stray = view(QStringLiteral("Stray"), kNotes);
    writeObject(shopViews + json::uuidText(stray.id) + QStringLiteral(".json"), stray.toJson());

    Configuration c = p.load();
    const auto count = [&](const Configuration &config) {
        return std::count_if(config.layouts.cbegin(), config.layouts.cend(),
                             [&](const Layout &l) { return l.id == stray.id; });
    };
    ASSERT_EQ(count(c), 1);

    // Saved where it was found, not again under its own workspace.
    stray.name = QStringLiteral("Stray edited");
    p.storage.saveLayout(stray);
    EXPECT_FALSE(fileops::exists(p.storage.entityFilePath(stray.id, kNotes, QStringLiteral("views"))));
    EXPECT_EQ(readObject(shopViews + json::uuidText(stray.id) + QStringLiteral(".json"))
                  .value(QStringLiteral("name"))
                  .toString(),
              QStringLiteral("Stray edited"));
    c = p.load();
    ASSERT_EQ(count(c), 1);

    // Moved by the user: it now lives with its new workspace only.
    stray.workspaceId = kShop;
    p.storage.saveLayout(stray);
    p.storage.deleteLayout(stray.id, kNotes);
    c = p.load();
    ASSERT_EQ(count(c), 1);
    EXPECT_TRUE(fileops::exists(p.storage.entityFilePath(stray.id, kShop, QStringLiteral("views"))));
    EXPECT_FALSE(fileops::exists(p.storage.entityFilePath(stray.id, kNotes, QStringLiteral("views"))));
}

TEST(ProfileStorageRecovery, UnknownKeysSurviveEveryRewrite)
{
    struct Case {
        const char *name;
        QString file; // relative to the profile
        std::function<void(FolderStorageManager &, const Configuration &)> save;
    };
    const QString shop = QStringLiteral("workspaces/") + json::uuidText(kShop);
    const Case cases[] = {
        {"settings", QStringLiteral("settings.json"),
         [](FolderStorageManager &s, const Configuration &c) { s.saveSettings(c.settings); }},
        {"workspace", shop + QStringLiteral("/workspace.json"),
         [](FolderStorageManager &s, const Configuration &c) { s.saveWorkspace(*find(c, kShop)); }},
        {"service", shop + QStringLiteral("/projects/A1000000-0000-4000-8000-000000000001.json"),
         [](FolderStorageManager &s, const Configuration &c) { s.saveService(find(c, kShop)->projects[0], kShop); }},
        {"group", shop + QStringLiteral("/folders/B1000000-0000-4000-8000-000000000001.json"),
         [](FolderStorageManager &s, const Configuration &c) { s.saveWorkspace(*find(c, kShop)); }},
        {"view", shop + QStringLiteral("/views/D1000000-0000-4000-8000-000000000001.json"),
         [](FolderStorageManager &s, const Configuration &c) {
             for (const Layout &l : c.layouts) {
                 s.saveLayout(l);
             }
         }},
        {"state", QStringLiteral("state.json"),
         [](FolderStorageManager &s, const Configuration &) { s.saveTransientState(s.loadTransientState()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Profile p;
        const QString file = p.root + QLatin1Char('/') + c.file;
        QJsonObject object = fileops::exists(file) ? readObject(file) : TransientState::empty().toJson();
        object.insert(QStringLiteral("keyFromANewerVersion"), QJsonObject{{QStringLiteral("kept"), true}});
        // Unknown keys inside a known nested object too (settings' gitSync).
        if (object.contains(QStringLiteral("gitSync"))) {
            QJsonObject gitSync = object.value(QStringLiteral("gitSync")).toObject();
            gitSync.insert(QStringLiteral("nestedNewKey"), 7);
            object.insert(QStringLiteral("gitSync"), gitSync);
        }
        writeObject(file, object);

        const Configuration loaded = p.load();
        c.save(p.storage, loaded);
        const QJsonObject after = readObject(file);
        EXPECT_TRUE(
            after.value(QStringLiteral("keyFromANewerVersion")).toObject().value(QStringLiteral("kept")).toBool());
        if (object.contains(QStringLiteral("gitSync"))) {
            EXPECT_EQ(after.value(QStringLiteral("gitSync")).toObject().value(QStringLiteral("nestedNewKey")).toInt(),
                      7);
        }
    }
}

TEST(ProfileStorageRecovery, SettingsFileCarriesNoMachineLocalSyncStatus)
{
    Profile p;
    Configuration c = p.load();
    c.settings.gitSync.lastSyncDate = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    c.settings.gitSync.lastSyncError = QStringLiteral("remote refused");
    p.storage.saveSettings(c.settings);
    const QJsonObject gitSync =
        readObject(p.root + QStringLiteral("/settings.json")).value(QStringLiteral("gitSync")).toObject();
    EXPECT_FALSE(gitSync.contains(QStringLiteral("lastSyncDate")));
    EXPECT_FALSE(gitSync.contains(QStringLiteral("lastSyncError")));
}

TEST(ProfileStorageRecovery, FolderIsSyncedAfterTheFileIsReplaced)
{
    test::TempDir dir;
    const QString file = dir.filePath(QStringLiteral("a/settings.json"));
    fileops::makeFolder(dir.filePath(QStringLiteral("a")));
    fileops::writeAtomically(file, "old");
    QStringList synced;
    fileops::setFolderSyncHookForTesting([&](const QString &folder) {
        // Each sync comes after its rename: the new name holds the new bytes by then.
        const QString moved = dir.filePath(QStringLiteral("a/moved.json"));
        synced.append(folder + QLatin1Char('=') +
                      QString::fromUtf8(fileops::read(fileops::exists(moved) ? moved : file)));
    });
    fileops::writeAtomically(file, "new");
    fileops::rename(file, dir.filePath(QStringLiteral("a/moved.json")));
    fileops::setFolderSyncHookForTesting({});
    const QString folder = dir.filePath(QStringLiteral("a"));
    EXPECT_EQ(synced, (QStringList{folder + QStringLiteral("=new"), folder + QStringLiteral("=new")}));
    EXPECT_FALSE(fileops::exists(file));
}

// ---- damaged folders, loaded by an unprivileged user ---------------------------------------

namespace {

struct Damage {
    const char *name;
    QString target;        // relative to the profile; made unreadable
    QString reported;      // must appear in the load's error
    int workspacesLoaded;  // of the two in the profile
    bool settingsReadable; // the custom settings survive
    bool stateReadable;    // the saved selection survives
};

void PrintTo(const Damage &d, std::ostream *os)
{
    *os << d.name;
}

class DamagedProfile : public testing::TestWithParam<Damage> {};

// Runs `body` in a child process as the user "nobody" (when this test runs as root) and answers
// its exit status; the child's own checks travel back through files.
int runUnprivileged(const std::function<void()> &body)
{
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0) {
            const passwd *nobody = getpwnam("nobody");
            if (nobody == nullptr || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
                setuid(nobody->pw_uid) != 0) {
                _exit(3);
            }
        }
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void chownTree(const QString &path, uid_t uid, gid_t gid)
{
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    [[maybe_unused]] int ignored = ::chown(QFile::encodeName(path).constData(), uid, gid);
    while (it.hasNext()) {
        ignored = ::chown(QFile::encodeName(it.next()).constData(), uid, gid);
    }
}

} // namespace

TEST_P(DamagedProfile, LoadsTheRestReportsTheDamageAndOverwritesNothingThatFailed)
{
    const Damage &d = GetParam();
    test::TempDir dir;
    const QString root = dir.filePath(QStringLiteral("root"));
    const QString profile = root + QStringLiteral("/profiles/default");
    fileops::makeFolder(profile);
    FolderStorageManager storage(profile);
    Configuration::Settings settings = Configuration::Settings::makeDefault();
    settings.shellPath = QStringLiteral("/bin/custom-shell");
    storage.saveSettings(settings);
    Workspace shop;
    shop.id = kShop;
    shop.name = QStringLiteral("Shop");
    Service web;
    web.id = QUuid(QStringLiteral("A1000000-0000-4000-8000-000000000001"));
    web.name = QStringLiteral("web");
    web.command = QStringLiteral("make");
    web.workingDirectory = QStringLiteral("/tmp");
    shop.projects.append(web);
    Workspace notes;
    notes.id = kNotes;
    notes.name = QStringLiteral("Notes");
    storage.saveWorkspace(shop);
    storage.saveWorkspace(notes);
    Layout shopView = view(QStringLiteral("Shop view"), kShop);
    shopView.id = QUuid(QStringLiteral("D1000000-0000-4000-8000-000000000001"));
    storage.saveLayout(shopView);
    storage.saveLayout(view(QStringLiteral("Notes view"), kNotes));
    TransientState state = TransientState::empty();
    state.hasLaunchedBefore = true;
    state.hasMovedPreferences = true;
    state.lastSelectedWorkspaceId = kNotes;
    storage.saveTransientState(state);
    QSettings(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat).setValue(QStringLiteral("x"), 1);

    const passwd *nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    if (geteuid() == 0) {
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        chownTree(dir.path(), nobody->pw_uid, nobody->pw_gid);
    }
    const QString target = profile + QLatin1Char('/') + d.target;
    ASSERT_TRUE(fileops::exists(target));
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0), 0);
    const auto before = hashes(profile);

    const QString report = dir.filePath(QStringLiteral("report.json"));
    const int status = runUnprivileged([&] {
        ConfigurationManager::Options options;
        options.profileRoot = root;
        QSettings defaults(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
        options.userDefaults = &defaults;
        options.commitSink = [](const QString &) {};
        ConfigurationManager manager(options);
        QCoro::waitFor(manager.load());
        QJsonObject out;
        out.insert(QStringLiteral("error"), manager.lastError().value_or(QString()));
        out.insert(QStringLiteral("workspaces"), manager.configuration().workspaces.size());
        // What a user does next: change a setting, touch the selection, quit.
        manager.modifySettings([](Configuration::Settings &s) { s.confirmBeforeClosingPane = false; });
        manager.saveSelectedIds(kShop, std::nullopt, std::nullopt);
        manager.prepareForTermination();
        QFile file(report);
        file.open(QIODevice::WriteOnly);
        file.write(QJsonDocument(out).toJson());
    });
    ::chmod(QFile::encodeName(target).constData(), 0755);
    ASSERT_EQ(status, 0);
    const QJsonObject out = json::parseObject(fileops::read(report));

    EXPECT_TRUE(out.value(QStringLiteral("error")).toString().contains(d.reported))
        << out.value(QStringLiteral("error")).toString().toStdString();
    EXPECT_EQ(out.value(QStringLiteral("workspaces")).toInt(), d.workspacesLoaded);
    // The damaged part keeps every byte; nothing was removed.
    const auto after = hashes(profile);
    expectUnchanged(before, after, {d.target});
    for (const QString &file : before.keys()) {
        EXPECT_TRUE(after.contains(file)) << file.toStdString();
    }
    // What did load was not replaced by defaults or emptied.
    if (d.settingsReadable) {
        EXPECT_EQ(readObject(profile + QStringLiteral("/settings.json")).value(QStringLiteral("shellPath")).toString(),
                  QStringLiteral("/bin/custom-shell"));
    }
    if (d.stateReadable) {
        EXPECT_TRUE(
            readObject(profile + QStringLiteral("/state.json")).value(QStringLiteral("hasLaunchedBefore")).toBool());
    }
}

INSTANTIATE_TEST_SUITE_P(
    ProfileStorageRecovery, DamagedProfile,
    testing::Values(
        Damage{"views_folder", QStringLiteral("workspaces/11111111-1111-4111-8111-111111111111/views"),
               QStringLiteral("workspaces/11111111-1111-4111-8111-111111111111/views"), 2, true, true},
        Damage{"workspaces_folder", QStringLiteral("workspaces"), QStringLiteral("workspaces"), 0, true, true},
        Damage{"settings_file", QStringLiteral("settings.json"), QStringLiteral("settings.json"), 2, false, true},
        Damage{"state_file", QStringLiteral("state.json"), QStringLiteral("state.json"), 2, true, false},
        Damage{"service_file",
               QStringLiteral("workspaces/11111111-1111-4111-8111-111111111111/projects/"
                              "A1000000-0000-4000-8000-000000000001.json"),
               QStringLiteral("projects/A1000000-0000-4000-8000-000000000001.json"), 2, true, true},
        Damage{"workspace_folder", QStringLiteral("workspaces/11111111-1111-4111-8111-111111111111"),
               QStringLiteral("workspaces/11111111-1111-4111-8111-111111111111"), 1, true, true}),
    [](const testing::TestParamInfo<Damage> &info) { return std::string(info.param.name); });
