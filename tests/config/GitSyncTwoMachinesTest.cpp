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

// Fixed rather than random, so that each machine, and paths built straight from the id, refer to
// the same workspace and the same folder under workspaces/.
const QUuid kShared(QStringLiteral("5A5A5A5A-0000-4000-8000-000000000001"));

// One simulated computer. Its root folder, defaults file, clock and manager are its own, so two
// machines in this process meet only through the bare repository. `manager` is null until start()
// has run, and nearly everything below goes through it. The manager holds a pointer to `defaults`
// and a callback that captures `this`, so a Machine must stay where it was constructed.
struct Machine {
    QString root;
    QSettings defaults;
    // Starts at a fixed time and moves only when a test moves it. The pointer is shared with the
    // manager's options, which is how a test can shift a running manager's idea of now.
    std::shared_ptr<test::ManualClock> clock =
        std::make_shared<test::ManualClock>(QDateTime(QDate(2026, 3, 10), QTime(11, 0)));
    std::unique_ptr<ConfigurationManager> manager;
    // Runs once at the next sync step it names.
    std::optional<GitSyncStep> editAt;
    // Armed by setting editAt as well. After it has run, editAt is empty, so the same function
    // stays quiet until a test names a step again.
    std::function<void()> edit;

    Machine(const QString &folder)
        : root(folder + QStringLiteral("/root"))
        , defaults(folder + QStringLiteral("/defaults.ini"), QSettings::IniFormat)
    {}
    // A sync still running would use the folder and the step callback, and `edit` and `editAt` are
    // destroyed before `manager` because they are declared after it. So the body waits for the
    // engine to go idle while all members still exist.
    ~Machine()
    {
        if (manager) {
            // Taken before prepareForTermination(), so the engine stays alive for the wait even if
            // the manager lets go of it.
            std::shared_ptr<GitSyncManager> engine = manager->gitSyncManager();
            manager->prepareForTermination();
            if (engine) {
                test::waitUntil([&] { return !engine->isSyncing(); }, test::kProgramDeadlineMs);
            }
        }
    }
    QString profile() const { return root + QStringLiteral("/profiles/default"); }
    ConfigurationManager &m() { return *manager; }

    // Can be called again once the earlier manager is gone: the new one is built over the same
    // root, defaults and clock, and so picks up what the last run left on disk. It returns only
    // after loading and any first sync have ended, so a test starts from a settled state.
    void start()
    {
        ConfigurationManager::Options options;
        options.profileRoot = root;
        options.userDefaults = &defaults;
        options.gitSync.clock = clock;
        options.gitSync.commitDebounce = 10ms;
        options.gitSync.onStep = [this](GitSyncStep step) {
            if (editAt == step && edit) {
                // Cleared before the call, so an edit that makes the sync reach the same step
                // again does not run a second time.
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
        // Not syncing is not enough: an engine that has yet to begin its first sync looks idle
        // too. A date or an error shows that some sync has ended. Without an engine, sync is off
        // and there is nothing to wait for.
        ASSERT_TRUE(test::waitUntil([&] {
            const auto engine = manager->gitSyncManager();
            return !engine || (!engine->isSyncing() && (engine->lastSyncDate() || engine->lastError()));
        }));
    }
    // Quits and starts again, as the user does between two days of work.
    void restart()
    {
        {
            // Follows the destructor's order: keep the engine, announce the end, wait until it is
            // idle. The inner braces drop this reference before the manager is reset, so the
            // helper does not carry the old engine into the new start.
            std::shared_ptr<GitSyncManager> engine = manager->gitSyncManager();
            manager->prepareForTermination();
            if (engine) {
                test::waitUntil([&] { return !engine->isSyncing(); }, test::kProgramDeadlineMs);
            }
        }
        manager.reset();
        start();
    }
    // A failing sync throws out of runTask, so a test that calls this also asserts that the sync
    // succeeded.
    void sync() { test::runTask(manager->syncNow()); }
    // Reads the manager's memory, not the file, and returns a copy. A test can therefore hold a
    // workspace across a pull and later hand back that older state. Empty when this machine has no
    // shared workspace, for instance after a deletion.
    std::optional<Workspace> shared() const
    {
        for (const Workspace &w : manager->configuration().workspaces) {
            if (w.id == kShared) {
                return w;
            }
        }
        return std::nullopt;
    }
    QList<Layout> sharedViews() const { return manager->configuration().layoutsForWorkspace(kShared); }
    // The inverse of sync(): gives the text of the GitSyncError the sync ended with. A sync that
    // succeeds is recorded as a test failure and yields an empty string; an exception of another
    // type passes through to the test.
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
    // Changes a copy and hands the whole workspace to updateWorkspace, the way an edit in the
    // running program arrives. It does nothing when the shared workspace is gone.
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
    // Goes to the disk on purpose, since a pull changes files first and the manager's memory may
    // lag behind or differ. Compare with shared(), which shows the memory.
    QString storedName() const
    {
        return json::parseObject(fileops::read(workspaceFile())).value(QStringLiteral("name")).toString();
    }
    // The names kept in the sync-conflict backups.
    QStringList backedUpNames() const
    {
        // Goes by path: a workspace.json counts only when some part of its path holds
        // "-sync-conflict", so backups made for other reasons are left out. There is one entry per
        // file, so comparing with a list of one name also proves that just one such copy was made.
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
        // Hidden files are included so that a dot file at the profile's top is checked as well.
        // Looking for the opening marker is enough, because git starts each conflict block with
        // it.
        QDirIterator it(profile(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (!file.contains(QStringLiteral("/.git/")) && fileops::read(file).contains("<<<<<<<")) {
                return false;
            }
        }
        return true;
    }
    // Tells a missing key (empty optional) from a stored text, so a test can check that a
    // successful sync removes the error. It reads state.json, a different file from the
    // settings.json that the tests compare between machines.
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
// (and, when asked, C) that cloned it, each at a path of its own.
struct TwoMachines {
    // Declared first and so destroyed last: the machines' destructors still wait for syncs that
    // work inside this folder.
    test::TempDir dir;
    Machine a{dir.filePath(QStringLiteral("a"))};
    Machine b{dir.filePath(QStringLiteral("b"))};
    std::unique_ptr<Machine> c;
    QString bare() const { return dir.filePath(QStringLiteral("remote.git")); }

    // `seed` fills the shared workspace on A before the first sync.
    explicit TwoMachines(bool third = false, const std::function<void(ConfigurationManager &)> &seed = {})
    {
        // Bare, because git by default refuses a push to the branch checked out in a repository
        // with a work tree.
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
        // Seeding comes before the first push, so the clones receive this content as their
        // starting state and not through a later sync.
        if (seed) {
            seed(a.m());
        }
        // A clone holds only what has been pushed. The set-up and one explicit sync must therefore
        // be over on A before clone() runs, or B would start without the shared workspace.
        test::runTask(a.m().setUpGitSync());
        a.waitForQuiet();
        a.sync();
        clone(b);
        if (third) {
            // One folder deeper than A and B, so the profile paths differ in more than one letter.
            // A path that leaked into a synced file would show up as a difference.
            c = std::make_unique<Machine>(dir.filePath(QStringLiteral("c/elsewhere")));
            clone(*c);
        }
    }
    // The repository has to be in place before start(), so that the manager loads an existing
    // profile that already has a remote instead of beginning with an empty folder.
    void clone(Machine &machine)
    {
        fileops::makeFolder(machine.root + QStringLiteral("/profiles"));
        test::git(dir.path(), {QStringLiteral("clone"), QStringLiteral("-q"), bare(), machine.profile()});
        machine.start();
    }
};

} // namespace

// Each side adds workspaces with ids of their own, so the changes lie in different files and git
// can merge them. Within a round A syncs first and B second, which makes B pull A's commit and
// then push its own on top.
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
    // B synced last, so A still lacks "B1". After this sync both sides hold the same set: the
    // shared workspace, A0, A1, B0 and B1.
    t.a.sync();
    // Both machines hold every workspace file with the same bytes, and the synced settings carry
    // no sync status of either machine.
    for (const QString &relative :
         QDir(t.b.profile() + QStringLiteral("/workspaces")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString file = QStringLiteral("/workspaces/") + relative + QStringLiteral("/workspace.json");
        EXPECT_EQ(fileops::read(t.a.profile() + file), fileops::read(t.b.profile() + file)) << relative.toStdString();
    }
    // The loop above walks B's folders only and would miss an extra one on A. The count on A
    // closes that gap.
    EXPECT_EQ(QDir(t.a.profile() + QStringLiteral("/workspaces")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(),
              5); // the shared one and two from each machine
    const QJsonObject settings = json::parseObject(fileops::read(t.a.profile() + QStringLiteral("/settings.json")));
    // A sync date differs on each machine. In a synced file it would change with each sync and
    // make the machines conflict without any edit.
    EXPECT_FALSE(settings.value(QStringLiteral("gitSync")).toObject().contains(QStringLiteral("lastSyncDate")));
    EXPECT_EQ(fileops::read(t.a.profile() + QStringLiteral("/settings.json")),
              fileops::read(t.b.profile() + QStringLiteral("/settings.json")));
}

// Both machines change the same field of the same file, but B's save happens inside the sync, when
// it is too late to be committed before the pull. The test expects the user's newest save to stay
// in the file, the pulled version to go to the backups and the sync to report the file.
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
    // An empty stash list shows that the edit was not left behind in git's stash, where the user
    // would not see it.
    EXPECT_TRUE(test::git(t.b.profile(), {QStringLiteral("stash"), QStringLiteral("list")}).trimmed().isEmpty());
    // The same text must reach three places: the exception, the settings in memory and state.json,
    // which is what a restart can still read.
    EXPECT_EQ(t.b.m().configuration().settings.gitSync.lastSyncError, error);
    EXPECT_EQ(t.b.storedSyncError(), error);

    // The next sync carries the kept edit over.
    t.b.sync();
    t.a.sync();
    EXPECT_EQ(t.a.storedName(), QStringLiteral("Renamed on B"));
    EXPECT_FALSE(t.b.storedSyncError().has_value());
}

// The save comes one step earlier than in the race above, at `fetched` instead of `pulling`. Here
// the sync can still commit it, and since A changed a different workspace, the merge has no
// conflict.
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
    // Porcelain status prints one line per changed or untracked file, so an empty output means
    // that B's edit was committed and nothing was left over in the work tree.
    EXPECT_TRUE(test::git(t.b.profile(), {QStringLiteral("status"), QStringLiteral("--porcelain")}).isEmpty());
}

namespace {

// One row of the table: the choice made on B, the name that must then be in the file, and the name
// that must be in the backups. The two names swap between the rows.
struct Resolution {
    const char *name;
    GitSyncManager::ConflictResolution choice;
    QString kept;
    QString backedUp;
};

// googletest finds PrintTo through the parameter's namespace, so it has to stand beside the type.
// Failures then show the row's name instead of raw bytes.
void PrintTo(const Resolution &r, std::ostream *os)
{
    *os << r.name;
}

class GitSyncConflictWayOut : public testing::TestWithParam<Resolution> {};

} // namespace

// Both sides commit a new name for the same workspace, which git cannot merge. The sync has to
// stop, name the file and leave B's version in place until a resolution is chosen.
TEST_P(GitSyncConflictWayOut, NamesTheFileAndKeepsTheVersionNotChosenInTheBackups)
{
    const Resolution &r = GetParam();
    TwoMachines t;
    t.a.rename(QStringLiteral("Renamed on A"));
    t.a.sync();
    t.b.rename(QStringLiteral("Renamed on B"));
    const QString relative =
        QStringLiteral("workspaces/") + json::uuidText(kShared) + QStringLiteral("/workspace.json");
    // The second attempt starts from what the first one left. It must fail in the same way, which
    // shows that a failed sync neither stays stuck in a half-done merge nor drops B's commit.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QString error = t.b.failedSync();
        EXPECT_TRUE(error.contains(relative)) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("Keep this computer's version"))) << error.toStdString();
        // The path is relative to the profile folder and has no leading slash. The error text must
        // contain it in the same form.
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
    // One entry even after two failed syncs: the copy comes from the resolution, and the failed
    // attempts add none.
    EXPECT_EQ(t.b.backedUpNames(), QStringList{r.backedUp});
    EXPECT_TRUE(t.b.m().gitSyncManager()->conflictedFiles().isEmpty());
    EXPECT_FALSE(t.b.m().configuration().settings.gitSync.lastSyncError.has_value());
    EXPECT_TRUE(t.b.clean());

    // Both machines agree and keep syncing.
    t.a.sync();
    // With keepThisMachine A now changes to "Renamed on B"; with takeOther A already had the kept
    // name and must not lose it. The extra round after this shows that the two histories are
    // joined again and the old conflict does not return.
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

// With no edits at all, ten rounds of three restarts and syncs must leave settings.json alone. A
// start that wrote anything of its own machine into that file, such as its path, would produce a
// commit and soon a conflict.
TEST(GitSyncTwoMachines, ThreeClonesAtDifferentPathsWithoutEditsNeverConflictNorTouchTheSettings)
{
    TwoMachines t(true);
    std::vector<Machine *> machines{&t.a, &t.b, t.c.get()};
    // One sync each first, so that the bytes and commits taken as the baseline come from machines
    // that have all caught up.
    for (Machine *machine : machines) {
        machine->sync();
    }
    const QByteArray settings = fileops::read(t.a.profile() + QStringLiteral("/settings.json"));
    // Lists the hashes of the commits that touch settings.json. This catches more than comparing
    // bytes, since a value changed and later changed back leaves equal bytes but two more commits.
    // The "--" makes git read the name as a path.
    const auto settingsCommits = [&] {
        return test::git(t.a.profile(),
                         {QStringLiteral("log"), QStringLiteral("--format=%H"), QStringLiteral("--"),
                          QStringLiteral("settings.json")});
    };
    const QString commitsBefore = settingsCommits();
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        for (Machine *machine : machines) {
            machine->restart();
            machine->sync();
            EXPECT_FALSE(machine->m().configuration().settings.gitSync.lastSyncError.has_value());
            // Each machine works in its own folder, whatever the synced file says.
            EXPECT_EQ(machine->m().configuration().settings.configFolderPath, machine->profile());
        }
    }
    // A's log knows only what A has pulled. This last sync brings in anything B or C pushed after
    // A's turn in the final round, so the comparison below counts it too.
    t.a.sync();
    for (Machine *machine : machines) {
        EXPECT_EQ(fileops::read(machine->profile() + QStringLiteral("/settings.json")), settings);
    }
    EXPECT_EQ(settingsCommits(), commitsBefore);
}

namespace {

// The two ways a pull reaches B in this test: the user asks for a sync, or the start finds the
// last one overdue.
enum class PullBy { manualSync, startUpCatchUp };

struct EditAfterPull {
    const char *name;
    PullBy pull;
};

void PrintTo(const EditAfterPull &e, std::ostream *os)
{
    *os << e.name;
}

class GitSyncEditAfterAPull : public testing::TestWithParam<EditAfterPull> {};

} // namespace

// Guards against an edit that undoes a pull. B's user may still hold a workspace read before the
// pull, and saving it must carry over only what the user changed.
TEST_P(GitSyncEditAfterAPull, KeepsThePulledChangeAndTheEdit)
{
    TwoMachines t;
    Workspace onA = *t.a.shared();
    onA.name = QStringLiteral("Shared-A");
    onA.links.append(
        ProjectLink{QUuid::createUuid(), QStringLiteral("Docs"), QStringLiteral("https://example.invalid")});
    t.a.m().updateWorkspace(onA);
    t.a.sync();

    // What B's user holds on screen was read before the pull.
    const Workspace heldOnB = *t.b.shared();
    if (GetParam().pull == PullBy::manualSync) {
        t.b.sync();
    } else {
        // A day later the last sync is overdue, so the restart itself syncs and the test calls no
        // sync on this branch.
        t.b.clock->setWallClock(t.b.clock->now().addDays(1));
        t.b.restart();
    }
    // Polls for the pulled name instead of assuming when the start-up sync ends. ASSERT, because
    // the code below dereferences shared().
    ASSERT_TRUE(test::waitUntil([&] { return t.b.shared() && t.b.shared()->name == QStringLiteral("Shared-A"); },
                                test::kProgramDeadlineMs));
    EXPECT_EQ(t.b.shared()->links.size(), 1);

    // An edit of the fresh copy and one of the copy held from before the pull both keep A's change.
    Workspace fresh = *t.b.shared();
    fresh.color = QStringLiteral("00FF00");
    t.b.m().updateWorkspace(fresh);
    // This copy still has the name "Shared" and no links. Stored as it is, it would turn
    // "Shared-A" back and remove A's link. The test expects the fields that the user did not touch
    // to keep their pulled values.
    Workspace stale = heldOnB;
    stale.color = QStringLiteral("00FF00");
    // Set only in the stale copy, so finding 5 in the file proves that the second edit arrived and
    // was not simply discarded as outdated.
    stale.sortOrder = 5;
    t.b.m().updateWorkspace(stale);
    t.b.sync();
    t.a.sync();
    for (Machine *machine : {&t.a, &t.b}) {
        const QJsonObject stored = json::parseObject(fileops::read(machine->workspaceFile()));
        EXPECT_EQ(stored.value(QStringLiteral("name")).toString(), QStringLiteral("Shared-A"));
        EXPECT_EQ(stored.value(QStringLiteral("color")).toString(), QStringLiteral("00FF00"));
        EXPECT_EQ(stored.value(QStringLiteral("sortOrder")).toInt(), 5);
        EXPECT_EQ(stored.value(QStringLiteral("links")).toArray().size(), 1);
        EXPECT_EQ(machine->shared()->name, QStringLiteral("Shared-A"));
        EXPECT_EQ(machine->shared()->color, QStringLiteral("00FF00"));
    }
}

INSTANTIATE_TEST_SUITE_P(GitSyncTwoMachines, GitSyncEditAfterAPull,
                         testing::Values(EditAfterPull{"manualSync", PullBy::manualSync},
                                         EditAfterPull{"startUpCatchUp", PullBy::startUpCatchUp}),
                         [](const testing::TestParamInfo<EditAfterPull> &info) {
                             return std::string(info.param.name);
                         });

namespace {

// Two services, two folder projects, a job and two views in the shared workspace.
void fillShared(ConfigurationManager &m)
{
    // Begins with the workspace the manager holds, so that its id, name and dates survive when the
    // whole object is handed to updateWorkspace.
    Workspace w;
    for (const Workspace &held : m.configuration().workspaces) {
        if (held.id == kShared) {
            w = held;
        }
    }
    // Mind the member names: `projects` holds Service objects, while the Project objects below go
    // into `folders`.
    for (const char *name : {"web", "api"}) {
        Service s;
        s.id = QUuid::createUuid();
        s.name = QString::fromLatin1(name);
        s.command = QStringLiteral("make run");
        s.workingDirectory = QStringLiteral("/tmp");
        w.projects.append(s);
    }
    for (const char *name : {"front", "back"}) {
        Project p;
        p.id = QUuid::createUuid();
        p.name = QString::fromLatin1(name);
        p.rootPath = QStringLiteral("/tmp/") + p.name;
        w.folders.append(p);
    }
    Job job;
    job.id = QUuid::createUuid();
    job.name = QStringLiteral("Nightly");
    job.workspaceId = kShared;
    job.prompt = QStringLiteral("Review.");
    w.jobs.append(job);
    m.updateWorkspace(w);
    // Views are not members of Workspace. They are added one by one and tied to it by the id given
    // to makeNew, which is why sharedViews() asks the configuration for them separately.
    for (const char *name : {"Front", "Back"}) {
        Layout l = Layout::makeNew(kShared);
        l.name = QString::fromLatin1(name);
        m.addLayout(l);
    }
}

// workspaceKept tells the outcome for both machines. B made the edit and A the deletion, so
// keeping B's side keeps the workspace, and taking the other side removes it.
struct DeleteVersusEdit {
    const char *name;
    GitSyncManager::ConflictResolution choice;
    bool workspaceKept;
};

void PrintTo(const DeleteVersusEdit &d, std::ostream *os)
{
    *os << d.name;
}

class GitSyncDeleteVersusEdit : public testing::TestWithParam<DeleteVersusEdit> {};

// Files under the shared workspace's folder in `root` (relative to that folder).
QStringList filesOfShared(const QString &root)
{
    // Relative and sorted, because the iterator promises no order and lists from different roots
    // are compared with ==. A folder that does not exist gives an empty list.
    QStringList files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files.append(QDir(root).relativeFilePath(it.next()));
    }
    files.sort();
    return files;
}

} // namespace

// B edits only workspace.json, so that is the one file git reports. The project and view files
// were deleted on A and unchanged on B, which git merges as plain deletions. Keeping B's side must
// therefore bring those back as well, or the workspace would return without its contents.
TEST_P(GitSyncDeleteVersusEdit, TheChosenSideKeepsItsWholeWorkspaceAndTheOtherGoesToBackups)
{
    const DeleteVersusEdit &d = GetParam();
    TwoMachines t(false, fillShared);
    const QString folder = QStringLiteral("/workspaces/") + json::uuidText(kShared);
    const QStringList everyFile = filesOfShared(t.b.profile() + folder);
    // Makes sure that the seed reached B's disk. Otherwise the later comparisons with everyFile
    // could pass on nearly empty lists.
    ASSERT_EQ(everyFile.filter(QStringLiteral("projects/")).size(), 2);
    ASSERT_EQ(everyFile.filter(QStringLiteral("views/")).size(), 2);

    t.a.m().deleteWorkspace(*t.a.shared());
    t.a.sync();
    t.b.rename(QStringLiteral("Renamed on B"));
    const QString error = t.b.failedSync();
    EXPECT_TRUE(error.contains(QStringLiteral("workspace.json"))) << error.toStdString();
    test::runTask(t.b.m().resolveSyncConflict(d.choice));
    t.a.sync();
    EXPECT_TRUE(t.b.clean());

    for (Machine *machine : {&t.a, &t.b}) {
        SCOPED_TRACE(machine == &t.a ? "A" : "B");
        if (d.workspaceKept) {
            ASSERT_TRUE(machine->shared().has_value());
            EXPECT_EQ(machine->shared()->name, QStringLiteral("Renamed on B"));
            EXPECT_EQ(machine->shared()->projects.size(), 2);
            EXPECT_EQ(machine->shared()->folders.size(), 2);
            EXPECT_EQ(machine->shared()->jobs.size(), 1);
            EXPECT_EQ(machine->sharedViews().size(), 2);
            // Holds for A too, although A deleted these files: B's resolution has to push them
            // back as a whole.
            EXPECT_EQ(filesOfShared(machine->profile() + folder), everyFile);
        } else {
            EXPECT_FALSE(machine->shared().has_value());
            EXPECT_TRUE(machine->sharedViews().isEmpty());
            EXPECT_FALSE(fileops::exists(machine->profile() + folder + QStringLiteral("/workspace.json")));
        }
    }
    // What the resolution dropped on B is in B's backups, whole.
    QStringList backedUp;
    // Only the top level is listed. Each entry there is one backup, which repeats the profile's
    // layout, so adding `folder` leads to the shared workspace inside it.
    QDirIterator it(t.b.profile() + QStringLiteral("/backups"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString backup = it.next();
        if (backup.contains(QStringLiteral("-sync-conflict"))) {
            backedUp += filesOfShared(backup + folder);
        }
    }
    // When B's side is kept, B loses nothing and the list is empty. When the deletion is taken,
    // each file must appear exactly once, so a partial or a doubled backup fails here.
    EXPECT_EQ(backedUp, d.workspaceKept ? QStringList() : everyFile);
    // The saved name is B's latest one, so the backup holds the edited version and not the state
    // from before the edit.
    EXPECT_EQ(t.b.backedUpNames(), d.workspaceKept ? QStringList() : QStringList{QStringLiteral("Renamed on B")});

    // Both keep syncing without a conflict.
    t.b.sync();
    t.a.sync();
    EXPECT_FALSE(t.a.m().configuration().settings.gitSync.lastSyncError.has_value());
    EXPECT_FALSE(t.b.m().configuration().settings.gitSync.lastSyncError.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    GitSyncTwoMachines, GitSyncDeleteVersusEdit,
    testing::Values(DeleteVersusEdit{"keepThisMachine", GitSyncManager::ConflictResolution::keepThisMachine, true},
                    DeleteVersusEdit{"takeOther", GitSyncManager::ConflictResolution::takeOther, false}),
    [](const testing::TestParamInfo<DeleteVersusEdit> &info) { return std::string(info.param.name); });

// A value that this version cannot take must neither cost the other settings nor be lost from the
// file when B writes it again.
TEST(GitSyncTwoMachines, APulledSettingsFileOfANewerVersionKeepsEverySettingAndTheSync)
{
    TwoMachines t;
    // A newer version on A wrote values this one cannot take as they are.
    const QString onA = t.a.profile() + QStringLiteral("/settings.json");
    // Edits the file behind A's manager, as another program version would. A's sync then picks it
    // up from the disk.
    QJsonObject newer = json::parseObject(fileops::read(onA));
    newer.insert(QStringLiteral("shellPath"), QStringLiteral("/bin/custom-shell"));
    newer.insert(QStringLiteral("sessionResumePreference"), QStringLiteral("resumeOnDemand"));
    // A JSON string instead of a number. The check at the end reads it with toString(), so a
    // silent conversion to 500 would fail.
    newer.insert(QStringLiteral("maxLogsPerProject"), QStringLiteral("500"));
    newer.insert(QStringLiteral("menuBarIconMode"), QStringLiteral("futureMode"));
    fileops::writeAtomically(onA, json::profileBytes(newer));
    t.a.sync();

    t.b.sync();
    // An ordinary value beside the odd ones must still be applied, and sync must stay on. The odd
    // ones are reported by name through lastError().
    EXPECT_EQ(t.b.m().configuration().settings.shellPath, QStringLiteral("/bin/custom-shell"));
    EXPECT_TRUE(t.b.m().configuration().settings.gitSync.enabled);
    const QString reported = t.b.m().lastError().value_or(QString());
    EXPECT_TRUE(reported.contains(QStringLiteral("sessionResumePreference"))) << reported.toStdString();
    EXPECT_TRUE(reported.contains(QStringLiteral("maxLogsPerProject"))) << reported.toStdString();

    // B's user changes a setting; B starts again and still syncs.
    t.b.m().modifySettings([](Configuration::Settings &s) { s.confirmBeforeClosingPane = false; });
    t.b.restart();
    // No engine would mean that the file B wrote turned sync off or could not be read back.
    ASSERT_NE(t.b.m().gitSyncManager(), nullptr);
    t.b.sync();
    t.a.sync();
    for (Machine *machine : {&t.a, &t.b}) {
        const QJsonObject stored =
            json::parseObject(fileops::read(machine->profile() + QStringLiteral("/settings.json")));
        EXPECT_EQ(stored.value(QStringLiteral("shellPath")).toString(), QStringLiteral("/bin/custom-shell"));
        EXPECT_EQ(stored.value(QStringLiteral("sessionResumePreference")).toString(), QStringLiteral("resumeOnDemand"));
        EXPECT_EQ(stored.value(QStringLiteral("maxLogsPerProject")).toString(), QStringLiteral("500"));
        EXPECT_EQ(stored.value(QStringLiteral("menuBarIconMode")).toString(), QStringLiteral("futureMode"));
        // The fallback is true, so a missing key fails the check as well as a wrong value.
        EXPECT_FALSE(stored.value(QStringLiteral("confirmBeforeClosingPane")).toBool(true));
        EXPECT_TRUE(stored.value(QStringLiteral("gitSync")).toObject().value(QStringLiteral("enabled")).toBool());
    }
}
