// The settings fan-out and the setters built on it: each change reaches its listeners once, is
// persisted once, and a failed write keeps the old file.

#include "StateHarness.h"
#include "state/InterfaceFlagStore.h"
#include "state/SelectionStore.h"
#include "state/SettingsStore.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// A profile with a loaded state, used by all tests here. They change settings through apply() and
// compare three places: the state, the harness doubles and the file on disk.
struct FanOutProfile {
    StateHarness h;
    AppState *state = nullptr;
    // Settles after the load so that work queued by the start-up is done before a test begins to
    // count.
    FanOutProfile()
    {
        state = &h.make();
        h.load();
        StateHarness::settle();
    }
    // Reads the file anew on each call, so it shows what is really on disk. A missing or
    // unreadable file gives an empty object; a number looked up in it reads as 0, so the check
    // fails instead of crashing.
    QJsonObject storedSettings() const
    {
        QFile file(h.profile() + "/settings.json");
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }
    // Changes a copy and hands the whole of it back, as updateSettings() takes complete settings.
    // Fields the change does not touch keep their current values.
    void apply(const std::function<void(Configuration::Settings &)> &change)
    {
        Configuration::Settings settings = state->settings();
        change(settings);
        state->updateSettings(settings);
    }
};

// Files larger than the limit cannot be written while it holds, whoever runs the test.
class FileSizeLimit {
public:
    // Ignores SIGXFSZ before lowering the limit, because by default that signal ends the process;
    // ignored, the write just fails with an error. Only the soft limit is lowered, since a lowered
    // hard limit could not be raised again without privileges. The limit holds for the whole
    // process, so keep the object's scope as small as possible.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undoes the steps in reverse: the limit goes back first, so no write can exceed it once the
    // signal has its old handler again.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    // What was in force before, kept so that the destructor restores exactly that and not some
    // assumed default.
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace

TEST(SettingsFanOut, AChangeReachesItsListenersOnceAndIsPersistedOnce)
{
    FanOutProfile f;
    // One counter for each layer a change passes: the state, the settings store and the
    // configuration manager. A change sent round twice would show as 2 in one of them.
    int published = 0;
    int publishedByStore = 0;
    int stored = 0;
    SettingsStore &store = f.state->settingsStore();
    QObject::connect(f.state, &AppState::settingsChanged, [&] { ++published; });
    QObject::connect(&store, &SettingsStore::settingsChanged, [&] { ++publishedByStore; });
    QObject::connect(&f.state->configManager(), &ConfigurationManager::configurationChanged, [&] { ++stored; });
    f.apply([](auto &s) { s.maxLogsPerProject = 321; });
    EXPECT_EQ(published, 1);
    EXPECT_EQ(publishedByStore, 1);
    EXPECT_EQ(stored, 1);
    // Read straight after the change with no settling in between, so the write must be finished
    // when updateSettings() returns.
    EXPECT_EQ(f.storedSettings().value("maxLogsPerProject").toInteger(), 321);
    EXPECT_EQ(f.state->configManager().configuration().settings.maxLogsPerProject, 321);

    // A change made at the store itself is the same change: the state's listeners hear it once.
    Configuration::Settings settings = store.settings();
    settings.maxLogsPerProject = 654;
    store.updateSettings(settings);
    // Each counter goes up by exactly one, from 1 to 2. Entering at the store must neither skip
    // the state's signal nor send the change back through the store a second time.
    EXPECT_EQ(published, 2);
    EXPECT_EQ(publishedByStore, 2);
    EXPECT_EQ(stored, 2);
    EXPECT_EQ(f.state->settings().maxLogsPerProject, 654);
    EXPECT_EQ(f.storedSettings().value("maxLogsPerProject").toInteger(), 654);
}

TEST(SettingsFanOut, ResumeConcurrencyIsClampedBeforeAnythingSeesIt)
{
    // Pairs of the value given and the value kept: 0 is raised to 1, 12 is cut to 8, and 5 lies
    // within the range and stays. The first pair is spelled out because it gives the list its
    // element type.
    for (const auto &[given, kept] : {std::pair{0, 1}, {12, 8}, {5, 5}}) {
        FanOutProfile f;
        // The binding is copied into a named capture, since C++ before C++20 does not let a lambda
        // capture a structured binding directly.
        f.apply([given = given](auto &s) { s.resumeStartupConcurrency = given; });
        // State and file must agree on the clamped value; clamping on reading alone would leave
        // the raw number on disk.
        EXPECT_EQ(f.state->settings().resumeStartupConcurrency, kept) << given;
        EXPECT_EQ(f.storedSettings().value("resumeStartupConcurrency").toInteger(), kept) << given;
    }
}

TEST(SettingsFanOut, AFailedWriteKeepsTheOldFileAndTheNewValueInMemory)
{
    FanOutProfile f;
    // A first change that succeeds, so there is a file with known content for the failed write to
    // leave alone.
    f.apply([](auto &s) { s.maxLogsPerProject = 700; });
    QFile file(f.h.profile() + "/settings.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    {
        // 64 bytes are too few for the settings file, so the write of 900 fails. The block ends
        // the limit before the file is read again and before later tests write.
        FileSizeLimit limit(64);
        f.apply([](auto &s) { s.maxLogsPerProject = 900; });
    }
    // Opened again by name, so this reads whatever file now stands there, even if the old one had
    // been replaced.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray after = file.readAll();
    EXPECT_EQ(after, before) << after.toStdString() << "\n----\n" << before.toStdString();
    // After the failure the two differ: memory has 900 while the file still says 700. The setting
    // is not rolled back, and lastError() is the sign that it was not saved.
    EXPECT_EQ(f.state->settings().maxLogsPerProject, 900);
    EXPECT_TRUE(f.state->configManager().lastError().has_value());
    // No half-written file is left beside it.
    EXPECT_EQ(QDir(f.h.profile()).entryList({"settings.json*"}, QDir::Files), QStringList{"settings.json"});
}

// The settings before and after one change, with the number of server starts and stops that this
// change alone should cause.
struct ServerCase {
    const char *name;
    bool wasOn;
    quint16 oldPort;
    bool nowOn;
    quint16 newPort;
    int starts;
    int stops;
};

class ApiServerFollowsSettings : public testing::TestWithParam<ServerCase> {};

TEST_P(ApiServerFollowsSettings, StartsRestartsOrStops)
{
    const ServerCase &c = GetParam();
    FanOutProfile f;
    // Brings the server into its earlier state. This may itself start it, so the test settles and
    // then zeroes the counters.
    f.apply([&](auto &s) {
        s.mcp.enabled = c.wasOn;
        s.mcp.port = c.oldPort;
    });
    StateHarness::settle();
    f.h.pieces->apiStarts = 0;
    f.h.pieces->apiStops = 0;
    // In the cases that begin switched on, the first change has already recorded the guide event;
    // clearing it makes the count below belong to the second change.
    f.h.telemetry->events.clear();
    f.apply([&](auto &s) {
        s.mcp.enabled = c.nowOn;
        s.mcp.port = c.newPort;
    });
    // A stop happens inside the call, while a start is put off to the event loop. Code that needs
    // the server up cannot count on it right after updateSettings().
    EXPECT_EQ(f.h.pieces->apiStops, c.stops); // at once
    EXPECT_EQ(f.h.pieces->apiStarts, 0);      // a start runs after the call returned
    StateHarness::settle();
    EXPECT_EQ(f.h.pieces->apiStarts, c.starts);
    // Connecting agents counts as a guide step once.
    const bool firstEnable = !c.wasOn && c.nowOn;
    // Counts exact texts. Only going from off to on gives the event; a new port or the same
    // settings again do not.
    EXPECT_EQ(f.h.telemetry->events.count("guide_task_completed task=connectAgents"), firstEnable ? 1 : 0);
    // The finished step stays finished: in OnToOff the server is off at the end, yet the task is
    // still in the list. Only PortChangedWhileOff, which was never on, lacks it.
    EXPECT_EQ(f.state->settings().guide.completedTasks.contains(GuideTask::connectAgents), c.nowOn || c.wasOn);
}

// A new port while on counts as one start and no separate stop. The same port again does nothing,
// and neither does a new port while the server is off.
INSTANTIATE_TEST_SUITE_P(Cases, ApiServerFollowsSettings,
                         testing::Values(ServerCase{"OffToOn", false, 9847, true, 9847, 1, 0},
                                         ServerCase{"PortChangedWhileOn", true, 9847, true, 9850, 1, 0},
                                         ServerCase{"SamePortWhileOn", true, 9847, true, 9847, 0, 0},
                                         ServerCase{"OnToOff", true, 9847, false, 9847, 0, 1},
                                         ServerCase{"PortChangedWhileOff", false, 9847, false, 9850, 0, 0}),
                         caseName);

// Goes off, on, and on again. The repeated value must have no effect, so each counter ends at 1,
// and the stored default follows the switch both ways.
TEST(SettingsFanOut, AnalyticsSwitchInstallsOrDisablesOnceAndMirrorsTheDefaults)
{
    FanOutProfile f;
    f.apply([](auto &s) { s.analyticsEnabled = false; });
    EXPECT_EQ(f.h.telemetry->disables, 1);
    EXPECT_FALSE(f.h.defaults.value("dev.bramblet.analytics.enabled").toBool());
    f.apply([](auto &s) { s.analyticsEnabled = true; });
    f.apply([](auto &s) { s.analyticsEnabled = true; });
    EXPECT_EQ(f.h.telemetry->installs, 1);
    EXPECT_EQ(f.h.telemetry->disables, 1);
    EXPECT_TRUE(f.h.defaults.value("dev.bramblet.analytics.enabled").toBool());
}

// Setting 4 starts queued runs once. Going down to 1 passes the new limit on but starts nothing,
// so the count stays at 1 while maxRuns follows.
TEST(SettingsFanOut, RaisingTheJobLimitStartsQueuedRuns)
{
    FanOutProfile f;
    // Zeroed so that a start counted while the profile loaded does not mix with those of the test.
    f.h.jobs->queuedStarts = 0;
    f.apply([](auto &s) { s.jobs.maxConcurrentRuns = 4; });
    EXPECT_EQ(f.h.jobs->queuedStarts, 1);
    f.apply([](auto &s) { s.jobs.maxConcurrentRuns = 1; });
    EXPECT_EQ(f.h.jobs->queuedStarts, 1);
    EXPECT_EQ(f.h.jobs->maxRuns, 1);
}

TEST(SettingsFanOut, LoweringTheLogLimitTrimsEveryBufferToItsNewestEntries)
{
    FanOutProfile f;
    const Service service = makeService("logs");
    f.state->addWorkspace(makeWorkspace("W", {service}));
    LogBuffer *buffer = f.state->logBuffer(service.id);
    ASSERT_NE(buffer, nullptr);
    // Ten entries named 0 to 9. With a limit of 4 the six oldest go, leaving 6, 7, 8 and 9.
    for (int i = 0; i < 10; ++i) {
        LogEntry entry;
        entry.content = QString::number(i);
        buffer->append(entry);
    }
    // Appended entries are pending at first; the flush moves them into entries(), which the checks
    // below read.
    buffer->flush();
    const auto version = buffer->version();
    f.apply([](auto &s) { s.maxLogsPerProject = 4; });
    ASSERT_EQ(buffer->entries().size(), 4);
    EXPECT_EQ(buffer->entries().first().content, "6");
    EXPECT_EQ(buffer->entries().last().content, "9");
    // The trim has to raise the version so that anyone comparing versions notices the lost lines.
    // The theme change further down must not, because the limit stays the same and there is
    // nothing to trim.
    EXPECT_GT(buffer->version(), version);
    const auto trimmed = buffer->version();
    f.apply([](auto &s) { s.theme = "graphite"; });
    EXPECT_EQ(buffer->version(), trimmed);
}

// A running service that ran from another folder restarts in its own one; records of services
// that are gone are dropped at once.
TEST(SettingsFanOut, SwitchingWorktreesOffSendsServicesHomeAndDropsOtherRecords)
{
    FanOutProfile f;
    TempDir folders;
    // Writing a file into it creates the folder; absolutePath() then gives the folder that holds
    // the file.
    const QString home = QFileInfo(folders.write(QStringLiteral("home/.keep"), "")).absolutePath();
    const QString tree = QFileInfo(folders.write(QStringLiteral("tree/.keep"), "")).absolutePath();
    // Prints its folder at each start and then stays alive, so the log shows where every run took
    // place.
    Service a = makeService("a", QStringLiteral("pwd; sleep 30"));
    a.workingDirectory = home;
    const Service b = makeService("b");
    f.state->addWorkspace(makeWorkspace("W", {a, b}));
    // An id that no service has, standing for a record left behind by a deleted one.
    const QUuid stale = QUuid::createUuid();
    f.apply([](auto &s) { s.experimental.worktrees = true; });
    TransientState t = f.state->configManager().transientState();
    // Makes the service run from the other folder without a real worktree: the record alone
    // decides where the start below takes place.
    t.serviceRunFolders.insert(a.id, tree);
    t.serviceRunFolders.insert(stale, "/gone");
    f.state->configManager().setTransientState(t);
    ASSERT_TRUE(QCoro::waitFor(f.state->startService(a.id, {}, AppState::ServiceStartOrigin::user)));
    ServiceViewModel *model = f.state->viewModel(a.id);
    ASSERT_TRUE(waitUntil([&] { return model->project().state == ProcessState::running; }));
    // Looks at flushed entries only, so it has to be polled with waitUntil; a line still pending
    // is not found yet.
    const auto printed = [&](const QString &folder) {
        const QList<LogEntry> entries = f.state->logBuffer(a.id)->entries();
        return std::any_of(entries.cbegin(), entries.cend(),
                           [&](const LogEntry &e) { return e.content.trimmed() == folder; });
    };
    // Must hold before the switch goes off. It shows that the record was followed, so that the
    // later home line can only come from a restart.
    ASSERT_TRUE(waitUntil([&] { return printed(tree); }));

    f.apply([](auto &s) { s.experimental.worktrees = false; });
    // Checked without waiting, as a record without a service needs no restart. The running
    // service's record is looked at only after it has come back in its own folder.
    EXPECT_FALSE(f.state->configManager().transientState().serviceRunFolders.contains(stale));
    EXPECT_TRUE(waitUntil([&] { return printed(home); })) << "the service restarts in its own folder";
    EXPECT_TRUE(f.state->configManager().transientState().serviceRunFolders.isEmpty());
    // The first entry was recorded before the test's own changes and is skipped; what remains is
    // the switch going on and then off, each passed on once.
    EXPECT_EQ(f.h.worktrees->enabled.mid(1), (QList<bool>{true, false}));
    // Ends the restarted process, which would otherwise sleep on past the test.
    QCoro::waitFor(f.state->stopService(a.id));
}

TEST(SettingsSetters, CustomThemesAreReplacedInPlaceAppendedAndDeletedWithTheirAssignments)
{
    FanOutProfile f;
    ThemeDefinition mine = ThemeDefinition::graphite();
    mine.id = "mine";
    mine.name = "Mine";
    // The copy keeps the name "Mine" and differs only in its id, so the two entries below show
    // that themes are told apart by id, not by name.
    ThemeDefinition other = mine;
    other.id = "other";
    f.state->saveCustomTheme(mine);
    f.state->saveCustomTheme(other);
    mine.name = "Mine again";
    f.state->saveCustomTheme(mine);
    // Three saves, two themes: the third save has a known id and replaces the entry at index 0,
    // where a removal followed by an append would have moved it to the end.
    ASSERT_EQ(f.state->settings().customThemes.size(), 2);
    EXPECT_EQ(f.state->settings().customThemes[0].name, "Mine again");
    f.apply([](auto &s) {
        s.theme = "mine";
        s.themeAssignments.workspaces.insert("W", "mine");
        s.themeAssignments.views.insert("V", "other");
    });
    // Deleting a theme must leave no reference to it: the active theme falls back to graphite and
    // the workspace's assignment goes. The view's assignment names the other theme and stays.
    f.state->deleteCustomTheme("mine");
    EXPECT_EQ(f.state->settings().theme, "graphite");
    EXPECT_TRUE(f.state->settings().themeAssignments.workspaces.isEmpty());
    EXPECT_EQ(f.state->settings().themeAssignments.views.value("V"), "other");
    EXPECT_EQ(f.state->settings().customThemes.size(), 1);
}

TEST(SettingsSetters, MetricsDisplayModeIsStoredWithoutTheFanOut)
{
    FanOutProfile f;
    f.h.jobs->maxRuns = 99; // the fan-out would set the job limit back from the settings
    int published = 0;
    QObject::connect(f.state, &AppState::settingsChanged, [&] { ++published; });
    f.state->setSystemMetricsDisplayMode(Configuration::SystemMetricsDisplayMode::gauges);
    f.state->setSystemMetricsDisplayMode(Configuration::SystemMetricsDisplayMode::gauges);
    // Listeners hear of the new mode once; setting the same mode again is silent.
    EXPECT_EQ(published, 1);
    // Still 99, so the other settings were not applied again. The mode nevertheless reaches the
    // file, as the next line shows.
    EXPECT_EQ(f.h.jobs->maxRuns, 99);
    EXPECT_EQ(f.storedSettings().value("systemMetricsDisplayMode").toString(), "gauges");
}

TEST(SettingsSetters, MailingListBannerFollowsGuideThanksAndFlags)
{
    FanOutProfile f;
    EXPECT_FALSE(f.state->shouldShowMailingListBanner()); // the guide was never closed
    f.apply([](auto &s) { s.guide.didCloseGuide = true; });
    EXPECT_TRUE(f.state->shouldShowMailingListBanner());
    f.state->recordMailingListSubscription("me@example.org");
    EXPECT_TRUE(f.state->interfaceFlagStore().showsMailingListThanks());
    EXPECT_TRUE(f.state->shouldShowMailingListBanner()); // the thanks show although subscribed
    // Ends the thanks as well. With the subscription stored there is no reason left to show the
    // banner, and the address itself is kept.
    f.state->dismissMailingListBanner();
    EXPECT_FALSE(f.state->shouldShowMailingListBanner());
    EXPECT_EQ(f.state->settings().mailingList.subscribedEmail, "me@example.org");
}

TEST(SettingsSetters, FocusTimerStateIsStoredOnlyWhenItChanged)
{
    FanOutProfile f;
    PomodoroSettings::PersistedState running;
    running.isRunning = true;
    running.remainingSeconds = 600;
    int published = 0;
    QObject::connect(f.state, &AppState::settingsChanged, [&] { ++published; });
    // The same state twice gives one signal. Without the comparison each repeated report would
    // write the settings again.
    f.state->handlePomodoroStateChange(running);
    f.state->handlePomodoroStateChange(running);
    EXPECT_EQ(published, 1);
    EXPECT_EQ(f.state->settings().pomodoro.state, running);
    // The last argument says whether the break was skipped. A skipped one is recorded without
    // details, a completed one with its type and minutes.
    f.state->handlePomodoroPhaseCompleted(PomodoroPhase::longBreak, 15, true);
    f.state->handlePomodoroPhaseCompleted(PomodoroPhase::longBreak, 15, false);
    EXPECT_EQ(f.h.telemetry->events.filter("pomodoro").join(" | "),
              "pomodoro_break_skipped | pomodoro_break_completed break_type=long minutes=15");
}

TEST(LogClearing, ClearAllLogsInViewClearsTheViewsServicesOrTheSelectedOne)
{
    FanOutProfile f;
    const Service a = makeService("a");
    const Service b = makeService("b");
    const Workspace w = makeWorkspace("W", {a, b});
    f.state->addWorkspace(w);
    // Gives each service one flushed entry, so a size of 1 later means untouched and an empty list
    // means cleared.
    auto fill = [&] {
        for (const Service &s : {a, b}) {
            LogEntry entry;
            entry.content = "line";
            f.state->logBuffer(s.id)->append(entry);
            f.state->logBuffer(s.id)->flush();
        }
    };
    fill();
    f.h.telemetry->events.clear();
    // Both selections have to be empty; either one left set would give the call something to
    // clear.
    f.state->selectionStore().setSelectedLayoutId(std::nullopt);
    f.state->selectionStore().setSelectedProjectId(std::nullopt);
    f.state->clearAllLogsInView();
    EXPECT_TRUE(f.h.telemetry->events.isEmpty()); // nothing selected: nothing cleared, nothing recorded
    EXPECT_EQ(f.state->logBuffer(a.id)->entries().size(), 1);
    // The view shows only b, so clearing it must leave a's entry alone although both services are
    // in the same workspace.
    f.state->addLayout(makeLayout("V", w.id, {b.id}));
    f.state->selectionStore().setSelectedLayoutId(f.state->layouts().last().id);
    f.h.telemetry->events.clear(); // the view switch records its own events
    f.state->clearAllLogsInView();
    EXPECT_EQ(f.state->logBuffer(a.id)->entries().size(), 1);
    EXPECT_TRUE(f.state->logBuffer(b.id)->entries().isEmpty());
    EXPECT_EQ(f.h.telemetry->events, QStringList{"all_logs_cleared"});
    // The shortcut on an exited agent pane sends nothing.
    const QUuid agent = QUuid::createUuid();
    f.h.sessions->exitedAgentSessions.insert(agent);
    EXPECT_FALSE(f.state->clearActivePaneLogs(std::nullopt, agent));
    // Names the service directly, so a is cleared although the selected view does not contain it.
    // The return value tells whether there was anything to act on.
    EXPECT_TRUE(f.state->clearActivePaneLogs(a.id, std::nullopt));
    EXPECT_TRUE(f.state->logBuffer(a.id)->entries().isEmpty());
}
