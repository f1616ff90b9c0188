/*
 * Runs a configuration manager against real git repositories in a temporary folder and checks when
 * it creates, keeps, replaces and drops its sync engine. Each test builds a harness, makes the
 * manager first and then configures sync, which writes the settings and waits for the set-up to
 * end. Debounces, schedules and the health check share one manual clock, so tests move time
 * themselves, while git runs as a real program and is waited for with a deadline. Results are read
 * from the manager's configuration and from the files on disk, because the outcome of a sync
 * belongs to one file and its settings to another.
 */
#include "config/ConfigurationManager.h"
#include "config/GitSyncError.h"
#include "config/SystemWakeMonitor.h"
#include "model/Json.h"
#include "model/Log.h"
#include "support/TestSupport.h"

#include "GitSyncTestSupport.h"

#include <QDir>
#include <QSettings>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace std::chrono_literals;

namespace {

// A manager on a fresh profile root whose engines, debounces and health check run on a hand-moved
// clock.
struct GitHarness {
    // The order of these members matters: the manager comes last and is destroyed first, while the
    // folder, the settings and the clock it uses still exist.
    test::TempDir dir;
    // An ini file in the temporary folder keeps the tests away from the user's real settings.
    QSettings defaults{dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    std::shared_ptr<test::ManualClock> clock =
        std::make_shared<test::ManualClock>(QDateTime(QDate(2026, 3, 10), QTime(11, 0)));
    std::unique_ptr<ConfigurationManager> manager;

    QString root() const { return dir.filePath(QStringLiteral("root")); }
    QString profile() const { return root() + QStringLiteral("/profiles/default"); }
    QString bare() const { return dir.filePath(QStringLiteral("remote.git")); }

    ~GitHarness()
    {
        // Engines outlive the manager while a sync runs; let it end before the folder goes.
        if (manager) {
            // The engine is fetched before termination, so the destructor holds its own share and
            // can watch it whatever the manager does with it. Removing the folder under a running
            // git would pull its files away.
            std::shared_ptr<GitSyncManager> engine = manager->gitSyncManager();
            manager->prepareForTermination();
            if (engine) {
                test::waitUntil([&] { return !engine->isSyncing(); }, test::kProgramDeadlineMs);
            }
        }
    }

    // The health check defaults to an hour, so it stays out of tests that do not move the clock
    // that far. Tests about it pass 100 ms.
    ConfigurationManager &make(const QString &gitProgram = {},
                               std::chrono::milliseconds healthCheck = std::chrono::hours(1))
    {
        ConfigurationManager::Options options;
        options.profileRoot = root();
        options.userDefaults = &defaults;
        options.gitSync.clock = clock;
        options.gitSync.gitProgram = gitProgram;
        options.gitSync.commitDebounce = 10ms;
        options.gitSyncHealthCheckInterval = healthCheck;
        // The manager's timers and the engine use the same clock, so one advance moves both.
        options.timers = clock;
        manager = std::make_unique<ConfigurationManager>(options);
        // Loading is finished before the manager is handed out, so a test can change settings
        // straight away.
        QCoro::waitFor(manager->load());
        return *manager;
    }
    void makeBare() { test::git(dir.path(), {QStringLiteral("init"), QStringLiteral("--bare"), bare()}); }
    // Needs a manager from make(). The set-up is run to its end here, so when this returns the
    // engine is there or has been refused.
    void configure(bool enabled, std::optional<QString> remote)
    {
        manager->modifySettings([&](Configuration::Settings &s) {
            s.gitSync.enabled = enabled;
            s.gitSync.remoteUrl = remote;
        });
        test::runTask(manager->setUpGitSync());
    }
    // Reads the file and not the manager's memory, so a test sees what would really be synced to
    // other machines.
    QJsonObject storedGitSync() const
    {
        QFile file(profile() + QStringLiteral("/settings.json"));
        file.open(QIODevice::ReadOnly);
        return json::parseObject(file.readAll()).value(QStringLiteral("gitSync")).toObject();
    }
    QJsonObject storedState() const
    {
        QFile file(profile() + QStringLiteral("/state.json"));
        file.open(QIODevice::ReadOnly);
        return json::parseObject(file.readAll());
    }
};

} // namespace

TEST(ConfigurationManagerGitSyncTest, SetUpFollowsTheSettings)
{
    struct Case {
        const char *name;
        bool enabled;
        std::optional<QString> remote;
        bool missingGit;
        bool engine;
        bool scheduled;
    };
    // There are three outcomes. Sync that is off or has no git program gives no engine; sync
    // without a usable remote gives an engine that commits locally but has no schedule; a remote
    // gives both. A remote of nothing but white space counts as none.
    const Case cases[] = {
        {"disabled", false, QStringLiteral("/r.git"), false, false, false},
        {"no remote", true, std::nullopt, false, true, false},
        {"blank remote", true, QStringLiteral("  \n\t "), false, true, false},
        {"remote", true, QStringLiteral("remote"), false, true, true},
        {"git missing", true, QStringLiteral("remote"), true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GitHarness h;
        ConfigurationManager &m = h.make(c.missingGit ? h.dir.filePath(QStringLiteral("no-git")) : QString());
        h.makeBare();
        std::optional<QString> remote = c.remote;
        // The word "remote" in a case is swapped for the path of the bare repository with spaces
        // before it and a line end after it, so the case also shows that the address is trimmed.
        if (remote == QStringLiteral("remote")) {
            remote = QStringLiteral("  ") + h.bare() + QStringLiteral("\n");
        }
        h.configure(c.enabled, remote);
        ASSERT_EQ(m.gitSyncManager() != nullptr, c.engine);
        // The repository in the profile folder appears exactly when an engine does: refused sync
        // must leave no .git behind.
        EXPECT_EQ(QDir(h.profile() + QStringLiteral("/.git")).exists(), c.engine);
        if (c.engine) {
            EXPECT_EQ(m.gitSyncManager()->isPeriodicSyncActive(), c.scheduled);
        }
    }
}

TEST(ConfigurationManagerGitSyncTest, TurningSyncOffDropsTheEngineAndStopsItsSchedule)
{
    GitHarness h;
    ConfigurationManager &m = h.make();
    h.makeBare();
    h.configure(true, h.bare());
    // The test keeps its own share of the engine, so it can still be asked about its schedule
    // after the manager has let go of it.
    std::shared_ptr<GitSyncManager> engine = m.gitSyncManager();
    ASSERT_TRUE(engine);
    ASSERT_TRUE(engine->isPeriodicSyncActive());

    Configuration::Settings settings = m.configuration().settings;
    settings.gitSync.enabled = false;
    m.updateSettings(settings);
    // updateSettings returns before the engine is dropped, hence the wait.
    ASSERT_TRUE(test::waitUntil([&] { return m.gitSyncManager() == nullptr; }));
    // Dropping the pointer would not be enough, since the engine is still alive through the test's
    // share. The manager has to stop the schedule itself.
    EXPECT_FALSE(engine->isPeriodicSyncActive());
}

TEST(ConfigurationManagerGitSyncTest, SyncNowPushesAndStoresTheOutcome)
{
    GitHarness h;
    ConfigurationManager &m = h.make();
    h.makeBare();
    h.configure(true, h.bare());
    test::runTask(m.syncNow());

    // Looks for commits on any branch of the remote, so the test does not depend on a branch name.
    EXPECT_FALSE(
        test::git(h.bare(), {QStringLiteral("log"), QStringLiteral("--all"), QStringLiteral("--oneline")}).isEmpty());
    ASSERT_TRUE(m.configuration().settings.gitSync.lastSyncDate.has_value());
    EXPECT_FALSE(m.configuration().settings.gitSync.lastSyncError.has_value());
    // The outcome is this machine's: in state.json, never in the synced settings.json.
    const QJsonObject state = h.storedState();
    EXPECT_TRUE(state.contains(QStringLiteral("gitSyncLastSyncDate")));
    EXPECT_FALSE(state.contains(QStringLiteral("gitSyncLastSyncError")));
    EXPECT_FALSE(h.storedGitSync().contains(QStringLiteral("lastSyncDate")));
    EXPECT_FALSE(h.storedGitSync().contains(QStringLiteral("lastSyncError")));
    // The harness calls this again when it is destroyed, so a second call has to do no harm.
    m.prepareForTermination();
}

TEST(ConfigurationManagerGitSyncTest, AFailedSyncKeepsTheDateAndStoresTheError)
{
    GitHarness h;
    ConfigurationManager &m = h.make();
    h.configure(true, h.dir.filePath(QStringLiteral("missing.git")));
    // The overdue sync of the set-up fails first.
    ASSERT_TRUE(test::waitUntil([&] { return m.configuration().settings.gitSync.lastSyncError.has_value(); },
                                test::kProgramDeadlineMs));
    const QDateTime earlier(QDate(2026, 3, 1), QTime(12, 0));
    // Sets a known date and clears the error. The error found below can then only come from the
    // sync started next, and the earlier failure had to be over first or it might write over these
    // values.
    m.persistGitSyncStatus(earlier, std::nullopt);

    // The failure reaches the caller as an exception and is stored as well; the lines below check
    // the stored side.
    EXPECT_THROW(test::runTask(m.syncNow()), GitSyncError);
    ASSERT_TRUE(m.configuration().settings.gitSync.lastSyncError.has_value());
    EXPECT_TRUE(m.configuration().settings.gitSync.lastSyncError->contains(QStringLiteral("git fetch")));
    // The date means the last sync that worked, so a failure must leave it alone.
    EXPECT_EQ(m.configuration().settings.gitSync.lastSyncDate, earlier);
    EXPECT_TRUE(h.storedState().value(QStringLiteral("gitSyncLastSyncError")).isString());
    EXPECT_FALSE(h.storedGitSync().contains(QStringLiteral("lastSyncError")));
    m.prepareForTermination();
}

TEST(ConfigurationManagerGitSyncTest, SyncNowWithoutAnEngineFails)
{
    GitHarness h;
    // Sync is never configured here, so there is no engine for syncNow to use.
    ConfigurationManager &m = h.make();
    // The error is caught by hand because its kind and its text are both checked, which
    // EXPECT_THROW cannot do.
    try {
        test::runTask(m.syncNow());
        FAIL() << "no error";
    } catch (const GitSyncError &e) {
        EXPECT_EQ(e.kind(), GitSyncError::Kind::notInitialized);
        EXPECT_EQ(e.description(), QStringLiteral("Git repository not initialized"));
    }
}

TEST(ConfigurationManagerGitSyncTest, HealthCheckRecreatesAStaleOrMissingEngineOnly)
{
    constexpr std::chrono::milliseconds interval = 100ms;
    GitHarness h;
    ConfigurationManager &m = h.make({}, interval);
    h.makeBare();
    h.configure(true, h.bare());
    ASSERT_TRUE(m.gitSyncManager() && m.gitSyncManager()->isPeriodicSyncActive());
    std::shared_ptr<GitSyncManager> first = m.gitSyncManager();
    ASSERT_TRUE(first->nextScheduledSyncDate());
    // The wall clock at the next check: the set time plus one interval.
    const auto checkAt = [&](int secondsOverdue) {
        // Sets the clock one interval short and lets the advance make up the rest. For 299 that is
        // the due time plus 299 s less 100 ms, and the check then runs at exactly 299 s overdue.
        h.clock->setWallClock(first->nextScheduledSyncDate()->addSecs(secondsOverdue).addMSecs(-interval.count()));
        h.clock->advance(interval);
    };

    // 299 seconds overdue with the scheduler active: left alone.
    checkAt(299);
    EXPECT_EQ(m.gitSyncManager(), first);
    EXPECT_TRUE(first->isPeriodicSyncActive());

    // 301 seconds overdue: stale, set up again.
    checkAt(301);
    // The replacement is set up in the background and the manager may have no engine for a moment,
    // so the wait asks for one that exists and is different.
    ASSERT_TRUE(test::waitUntil([&] { return m.gitSyncManager() && m.gitSyncManager() != first; }));
    EXPECT_FALSE(first->isPeriodicSyncActive());

    // A stopped scheduler is noticed too.
    std::shared_ptr<GitSyncManager> second = m.gitSyncManager();
    second->stopPeriodicSync();
    // Only one interval passes here. The stopped scheduler is what has to be noticed.
    h.clock->advance(interval);
    ASSERT_TRUE(test::waitUntil([&] { return m.gitSyncManager() && m.gitSyncManager() != second; }));
    EXPECT_TRUE(m.gitSyncManager()->isPeriodicSyncActive());

    // After termination the check no longer runs: nothing is left on the clock.
    m.prepareForTermination();
    std::shared_ptr<GitSyncManager> last = m.gitSyncManager();
    // With the engine's own schedule stopped too, a wait left on the clock could only come from
    // something termination failed to end. The hour that follows would hold 36000 checks at this
    // interval.
    last->stopPeriodicSync();
    EXPECT_EQ(h.clock->pendingWaits(), 0);
    h.clock->advance(std::chrono::hours(1));
    EXPECT_EQ(m.gitSyncManager(), last);
}

// An inactive scheduler is normal without a remote. A check that took it for a dead one would
// build a new engine at every interval.
TEST(ConfigurationManagerGitSyncTest, HealthCheckIgnoresLocalOnlySync)
{
    constexpr std::chrono::milliseconds interval = 100ms;
    GitHarness h;
    ConfigurationManager &m = h.make({}, interval);
    h.configure(true, QStringLiteral("   "));
    std::shared_ptr<GitSyncManager> engine = m.gitSyncManager();
    ASSERT_TRUE(engine);
    ASSERT_FALSE(engine->isPeriodicSyncActive());
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        h.clock->advance(interval);
        // The same pointer means the engine was kept, since a fresh set-up would have made another
        // one.
        EXPECT_EQ(m.gitSyncManager(), engine);
        EXPECT_FALSE(engine->isPeriodicSyncActive());
    }
    m.prepareForTermination();
}

TEST(ConfigurationManagerGitSyncTest, WakeChecksForAnOverdueSyncOnlyWithARemote)
{
    for (const bool withRemote : {false, true}) {
        SCOPED_TRACE(withRemote);
        GitHarness h;
        ConfigurationManager &m = h.make();
        h.makeBare();
        h.configure(true, withRemote ? std::optional<QString>(h.bare()) : std::nullopt);
        ASSERT_TRUE(m.gitSyncManager() && m.wakeMonitor());
        if (withRemote) {
            // Let the overdue check of the set-up finish first.
            ASSERT_TRUE(test::waitUntil([&] { return m.configuration().settings.gitSync.lastSyncDate.has_value(); },
                                        test::kProgramDeadlineMs));
        }
        // The marker shows whether a sync ran: one that succeeds clears the error, and without one
        // the text stays.
        m.persistGitSyncStatus(std::nullopt, QStringLiteral("marker"));

        {
            LogCapture capture;
            // False is what logind's PrepareForSleep signal carries when the system has woken up;
            // true comes before it sleeps.
            m.wakeMonitor()->handlePrepareForSleep(false);
            EXPECT_EQ(capture.lines().contains(
                          QStringLiteral("[ConfigurationManager] System wake detected, checking for overdue git sync")),
                      withRemote)
                << capture.lines().join(u'\n').toStdString();
        }
        if (withRemote) {
            // The last sync lies before the latest slot once the clock passes 12:00.
            h.clock->setWallClock(QDateTime(QDate(2026, 3, 10), QTime(12, 30)));
            m.wakeMonitor()->handlePrepareForSleep(false);
            EXPECT_TRUE(test::waitUntil([&] { return !m.configuration().settings.gitSync.lastSyncError.has_value(); },
                                        test::kProgramDeadlineMs));
        } else {
            // Without a remote the wake starts nothing, and the marker is still there to prove it.
            EXPECT_FALSE(m.gitSyncManager()->isSyncing());
            EXPECT_EQ(m.configuration().settings.gitSync.lastSyncError, QStringLiteral("marker"));
        }
    }
}
