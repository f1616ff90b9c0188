// Two machines syncing one profile through a bare repository, with real git.

#include "config/ConfigurationManager.h"
#include "config/FileOps.h"
#include "config/GitSyncError.h"
#include "model/Json.h"
#include "support/TestSupport.h"

#include "GitSyncTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QSettings>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace std::chrono_literals;

namespace {

const QUuid kShared(QStringLiteral("5A5A5A5A-0000-4000-8000-000000000001"));

struct Machine {
    QString root;
    QSettings defaults;
    std::shared_ptr<test::ManualClock> clock =
        std::make_shared<test::ManualClock>(QDateTime(QDate(2026, 3, 10), QTime(11, 0)));
    std::unique_ptr<ConfigurationManager> manager;
    // Runs once at the next sync step it names.
    std::optional<GitSyncStep> editAt;
    std::function<void()> edit;

    Machine(const QString &folder)
        : root(folder + QStringLiteral("/root"))
        , defaults(folder + QStringLiteral("/defaults.ini"), QSettings::IniFormat)
    {}
    ~Machine()
    {
        if (manager) {
            std::shared_ptr<GitSyncManager> engine = manager->gitSyncManager();
            manager->prepareForTermination();
            if (engine) {
                test::waitUntil([&] { return !engine->isSyncing(); }, 10000);
            }
        }
    }
    QString profile() const { return root + QStringLiteral("/profiles/default"); }
    ConfigurationManager &m() { return *manager; }

    void start()
    {
        ConfigurationManager::Options options;
        options.profileRoot = root;
        options.userDefaults = &defaults;
        options.gitSync.clock = clock;
        options.gitSync.commitDebounce = 10ms;
        options.gitSync.onStep = [this](GitSyncStep step) {
            if (editAt == step && edit) {
                editAt.reset();
                edit();
            }
        };
        // Syncs commit everything themselves; no debounced commits run beside them.
        options.commitSink = [](const QString &) {};
        manager = std::make_unique<ConfigurationManager>(options);
        QCoro::waitFor(manager->load());
        waitForQuiet();
    }
    // The set-up's own overdue sync (if any) has ended.
    void waitForQuiet()
    {
        ASSERT_TRUE(test::waitUntil(
            [&] {
                const auto engine = manager->gitSyncManager();
                return !engine || (!engine->isSyncing() && (engine->lastSyncDate() || engine->lastError()));
            },
            20000));
    }
    void sync() { test::runTask(manager->syncNow()); }
    QString failedSync()
    {
        try {
            test::runTask(manager->syncNow());
        } catch (const GitSyncError &e) {
            return e.description();
        }
        ADD_FAILURE() << "the sync succeeded";
        return {};
    }
    void rename(const QString &name)
    {
        for (Workspace w : manager->configuration().workspaces) {
            if (w.id == kShared) {
                w.name = name;
                manager->updateWorkspace(w);
            }
        }
    }
    QString workspaceFile() const
    {
        return profile() + QStringLiteral("/workspaces/") + json::uuidText(kShared) + QStringLiteral("/workspace.json");
    }
    QString storedName() const
    {
        return json::parseObject(fileops::read(workspaceFile())).value(QStringLiteral("name")).toString();
    }
    // The names kept in the sync-conflict backups.
    QStringList backedUpNames() const
    {
        QStringList names;
        QDirIterator it(profile() + QStringLiteral("/backups"), {QStringLiteral("workspace.json")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (file.contains(QStringLiteral("-sync-conflict"))) {
                names.append(json::parseObject(fileops::read(file)).value(QStringLiteral("name")).toString());
            }
        }
        return names;
    }
    // No file outside .git holds conflict markers.
    bool clean() const
    {
        QDirIterator it(profile(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (!file.contains(QStringLiteral("/.git/")) && fileops::read(file).contains("<<<<<<<")) {
                return false;
            }
        }
        return true;
    }
    std::optional<QString> storedSyncError() const
    {
        const QJsonObject state = json::parseObject(fileops::read(profile() + QStringLiteral("/state.json")));
        if (!state.contains(QStringLiteral("gitSyncLastSyncError"))) {
            return std::nullopt;
        }
        return state.value(QStringLiteral("gitSyncLastSyncError")).toString();
    }
};

// A bare remote, machine A that created the profile with one shared workspace, and machine B
// that cloned it.
struct TwoMachines {
    test::TempDir dir;
    Machine a{dir.filePath(QStringLiteral("a"))};
    Machine b{dir.filePath(QStringLiteral("b"))};
    QString bare() const { return dir.filePath(QStringLiteral("remote.git")); }

    TwoMachines()
    {
        test::git(dir.path(), {QStringLiteral("init"), QStringLiteral("--bare"), bare()});
        a.start();
        a.m().modifySettings([&](Configuration::Settings &s) {
            s.gitSync.enabled = true;
            s.gitSync.remoteUrl = bare();
        });
        Workspace shared;
        shared.id = kShared;
        shared.name = QStringLiteral("Shared");
        shared.createdAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
        shared.updatedAt = shared.createdAt;
        a.m().addWorkspace(shared);
        test::runTask(a.m().setUpGitSync());
        a.waitForQuiet();
        a.sync();
        fileops::makeFolder(b.root + QStringLiteral("/profiles"));
        test::git(dir.path(), {QStringLiteral("clone"), QStringLiteral("-q"), bare(), b.profile()});
        b.start();
    }
};

} // namespace

TEST(GitSyncTwoMachines, SyncingBackAndForthWithoutConflictingEditsNeverConflicts)
{
    TwoMachines t;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Workspace fromA;
        fromA.id = QUuid::createUuid();
        fromA.name = QStringLiteral("A%1").arg(round);
        t.a.m().addWorkspace(fromA);
        t.a.sync();
        Workspace fromB;
        fromB.id = QUuid::createUuid();
        fromB.name = QStringLiteral("B%1").arg(round);
        t.b.m().addWorkspace(fromB);
        t.b.sync();
        for (Machine *machine : {&t.a, &t.b}) {
            EXPECT_FALSE(machine->m().configuration().settings.gitSync.lastSyncError.has_value());
            EXPECT_TRUE(machine->m().configuration().settings.gitSync.lastSyncDate.has_value());
        }
    }
    t.a.sync();
    // Both machines hold every workspace file with the same bytes, and the synced settings carry
    // no sync status of either machine.
    for (const QString &relative :
         QDir(t.b.profile() + QStringLiteral("/workspaces")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString file = QStringLiteral("/workspaces/") + relative + QStringLiteral("/workspace.json");
        EXPECT_EQ(fileops::read(t.a.profile() + file), fileops::read(t.b.profile() + file)) << relative.toStdString();
    }
    EXPECT_EQ(QDir(t.a.profile() + QStringLiteral("/workspaces")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(),
              5); // the shared one and two from each machine
    const QJsonObject settings = json::parseObject(fileops::read(t.a.profile() + QStringLiteral("/settings.json")));
    EXPECT_FALSE(settings.value(QStringLiteral("gitSync")).toObject().contains(QStringLiteral("lastSyncDate")));
    EXPECT_EQ(fileops::read(t.a.profile() + QStringLiteral("/settings.json")),
              fileops::read(t.b.profile() + QStringLiteral("/settings.json")));
}

TEST(GitSyncTwoMachines, ASaveThatRacesThePullIsKeptInItsFileAndTheSyncFails)
{
    TwoMachines t;
    t.a.rename(QStringLiteral("Renamed on A"));
    t.a.sync();
    // The save lands after the sync's last commit, just before the pull.
    t.b.editAt = GitSyncStep::pulling;
    t.b.edit = [&] { t.b.rename(QStringLiteral("Renamed on B")); };
    const QString error = t.b.failedSync();
    EXPECT_TRUE(error.contains(QStringLiteral("workspace.json"))) << error.toStdString();

    EXPECT_TRUE(t.b.clean());
    EXPECT_EQ(t.b.storedName(), QStringLiteral("Renamed on B"));
    EXPECT_EQ(t.b.backedUpNames(), QStringList{QStringLiteral("Renamed on A")});
    EXPECT_TRUE(test::git(t.b.profile(), {QStringLiteral("stash"), QStringLiteral("list")}).trimmed().isEmpty());
    EXPECT_EQ(t.b.m().configuration().settings.gitSync.lastSyncError, error);
    EXPECT_EQ(t.b.storedSyncError(), error);

    // The next sync carries the kept edit over.
    t.b.sync();
    t.a.sync();
    EXPECT_EQ(t.a.storedName(), QStringLiteral("Renamed on B"));
    EXPECT_FALSE(t.b.storedSyncError().has_value());
}

TEST(GitSyncTwoMachines, ASaveBetweenFetchAndPullIsCommittedBeforeThePull)
{
    TwoMachines t;
    Workspace other;
    other.id = QUuid::createUuid();
    other.name = QStringLiteral("From A");
    t.a.m().addWorkspace(other);
    t.a.sync();
    t.b.editAt = GitSyncStep::fetched;
    t.b.edit = [&] { t.b.rename(QStringLiteral("Renamed on B")); };
    t.b.sync();
    EXPECT_TRUE(t.b.clean());
    EXPECT_EQ(t.b.storedName(), QStringLiteral("Renamed on B"));
    t.a.sync();
    EXPECT_EQ(t.a.storedName(), QStringLiteral("Renamed on B"));
    EXPECT_TRUE(test::git(t.b.profile(), {QStringLiteral("status"), QStringLiteral("--porcelain")}).isEmpty());
}

namespace {

struct Resolution {
    const char *name;
    GitSyncManager::ConflictResolution choice;
    QString kept;
    QString backedUp;
};

void PrintTo(const Resolution &r, std::ostream *os)
{
    *os << r.name;
}

class GitSyncConflictWayOut : public testing::TestWithParam<Resolution> {};

} // namespace

TEST_P(GitSyncConflictWayOut, NamesTheFileAndKeepsTheVersionNotChosenInTheBackups)
{
    const Resolution &r = GetParam();
    TwoMachines t;
    t.a.rename(QStringLiteral("Renamed on A"));
    t.a.sync();
    t.b.rename(QStringLiteral("Renamed on B"));
    const QString relative =
        QStringLiteral("workspaces/") + json::uuidText(kShared) + QStringLiteral("/workspace.json");
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QString error = t.b.failedSync();
        EXPECT_TRUE(error.contains(relative)) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("Keep this computer's version"))) << error.toStdString();
        EXPECT_EQ(t.b.m().gitSyncManager()->conflictedFiles(), QStringList{relative});
        EXPECT_TRUE(t.b.clean());
        EXPECT_EQ(t.b.storedName(), QStringLiteral("Renamed on B"));
    }

    test::runTask(t.b.m().resolveSyncConflict(r.choice));
    EXPECT_EQ(t.b.storedName(), r.kept);
    for (const Workspace &w : t.b.m().configuration().workspaces) {
        if (w.id == kShared) {
            EXPECT_EQ(w.name, r.kept); // what the user sees next is what the folder holds
        }
    }
    EXPECT_EQ(t.b.backedUpNames(), QStringList{r.backedUp});
    EXPECT_TRUE(t.b.m().gitSyncManager()->conflictedFiles().isEmpty());
    EXPECT_FALSE(t.b.m().configuration().settings.gitSync.lastSyncError.has_value());
    EXPECT_TRUE(t.b.clean());

    // Both machines agree and keep syncing.
    t.a.sync();
    EXPECT_EQ(t.a.storedName(), r.kept);
    t.b.sync();
    t.a.sync();
    EXPECT_FALSE(t.a.m().configuration().settings.gitSync.lastSyncError.has_value());
    EXPECT_FALSE(t.b.m().configuration().settings.gitSync.lastSyncError.has_value());
}

INSTANTIATE_TEST_SUITE_P(GitSyncTwoMachines, GitSyncConflictWayOut,
                         testing::Values(Resolution{"keep_this_machine",
                                                    GitSyncManager::ConflictResolution::keepThisMachine,
                                                    QStringLiteral("Renamed on B"), QStringLiteral("Renamed on A")},
                                         Resolution{"take_other", GitSyncManager::ConflictResolution::takeOther,
                                                    QStringLiteral("Renamed on A"), QStringLiteral("Renamed on B")}),
                         [](const testing::TestParamInfo<Resolution> &info) { return std::string(info.param.name); });
