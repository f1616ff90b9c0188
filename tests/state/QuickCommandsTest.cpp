// Running quick commands on real processes (the parallel limit per owner, re-runs, where they run)
// and editing the quick commands of services and folder projects.

#include "StateHarness.h"

#include "model/Json.h"
#include "model/Paths.h"
#include "state/QuickCommandRunStore.h"
#include "state/SelectionStore.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

using Kind = QuickCommandRunStore::RunResult::Kind;

// Each notification becomes one string, title|body|kind|service, so a test can compare the whole
// list at once. The kind is kept as its integer value, and the service id only as present or
// absent because ids are random in each run.
struct QuickDesktop : RecordingDesktop {
    QStringList notifications;
    void sendNotification(const QString &title, const QString &body, ServiceHost::NotificationKind kind,
                          const std::optional<QUuid> &serviceId) override
    {
        // Title and body are filled in by one call, so a place marker inside the title is not
        // replaced by the body.
        notifications.append(QStringLiteral("%1|%2|%3|%4")
                                 .arg(title, body)
                                 .arg(int(kind))
                                 .arg(serviceId ? QStringLiteral("service") : QStringLiteral("none")));
    }
};

// Keeps the owner's name and the reveal flag of each run the drawer is given. The flag prints as a
// number, so an entry reads "api reveal=1" or "api reveal=0".
struct QuickDrawer : DrawerPort {
    QStringList runs;
    void addRun(const QUuid &, const QString &serviceName, ServiceViewModel *, bool reveal) override
    {
        runs.append(QStringLiteral("%1 reveal=%2").arg(serviceName).arg(reveal));
    }
};

// Keeps the source of each recorded action and marks only a missing workspace: "sidebar" with one,
// "sidebar ws=none" without.
struct QuickMetrics : RecordingMetrics {
    QStringList actions;
    void recordQuickActionExecuted(const QUuid &, const std::optional<QUuid> &workspaceId,
                                   const QString &source) override
    {
        actions.append(source + (workspaceId ? QString() : QStringLiteral(" ws=none")));
    }
};

// An application state on a freshly seeded profile, with recorders for the desktop, the drawer and
// the metrics. The constructor returns only after loading and settling, so a test can add
// workspaces and run commands at once.
struct Quick {
    // Declared first and so destroyed last; the destructor body can still use the state that the
    // harness owns.
    StateHarness h;
    std::shared_ptr<QuickDesktop> desktop = std::make_shared<QuickDesktop>();
    std::shared_ptr<QuickDrawer> drawer = std::make_shared<QuickDrawer>();
    std::shared_ptr<QuickMetrics> metrics = std::make_shared<QuickMetrics>();
    AppState *state = nullptr;
    Quick()
    {
        {
            // The seed lives in a block of its own, so its handle is dropped before the state is
            // made on the same profile. The settings are copied, changed in one flag and written
            // back, which leaves the others as they were.
            auto seed = h.seed();
            Configuration::Settings settings = seed->manager->configuration().settings;
            settings.guide.didCreateStartView = true;
            seed->manager->updateSettings(settings);
        }
        // The recorders go into the harness before make() builds the state. Both sides share the
        // objects, so the test reads what the state wrote.
        h.desktop = desktop;
        h.metrics = metrics;
        h.drawer = drawer;
        state = &h.make();
        h.load();
        StateHarness::settle();
    }
    // A run's start goes on after runQuickCommand returned; it must land before the state goes.
    ~Quick()
    {
        // A test that destroys the state itself must also clear this pointer, or the wait below
        // would reach into an object that is gone.
        if (state == nullptr) {
            return;
        }
        // Turns false as long as one active run is still starting. Runs that already reached
        // running do not hold up the end of the test, and the result of the wait is not checked.
        waitUntil([this] {
            for (const QUuid &id : state->quickCommandRunStore().activeCommandIds()) {
                if (state->quickCommandRunStore().runner(id)->project().state == ProcessState::starting) {
                    return false;
                }
            }
            return true;
        });
    }
    // Blocks until the store has answered the request. The answer "started" means the run was
    // accepted; its process can still be in the starting state then.
    QuickCommandRunStore::RunResult run(const QuickCommand &command, const QuickCommandOwner &owner,
                                        const QString &source = QStringLiteral("sidebar"), bool reveal = true)
    {
        return QCoro::waitFor(state->quickCommandRunStore().run(command, owner, source, reveal));
    }
    // Only for a command that has a runner, since the pointer is used unchecked.
    ProcessState runState(const QUuid &commandId) const
    {
        return state->quickCommandRunStore().runner(commandId)->project().state;
    }
    // False without a runner as well as while the run is starting or running, so waiting on it
    // cannot succeed before a run exists.
    bool finished(const QUuid &commandId) const
    {
        ServiceViewModel *runner = state->quickCommandRunStore().runner(commandId);
        return runner && !runner->project().state.isRunningOrStarting();
    }
    // Matches by substring and keeps the order of recording, so created, updated and deleted
    // events can be compared as one list.
    QStringList quickEvents() const { return h.telemetry->events.filter(QStringLiteral("quick_command")); }
};

// Each call draws a new id, so two commands with equal text still count as different commands. The
// default sleeps for 30 seconds, long enough to hold its place in the parallel limit while a test
// goes on.
QuickCommand makeCommand(const QString &name, const QString &command = QStringLiteral("sleep 30"),
                         const QString &folder = QString())
{
    QuickCommand c;
    c.id = QUuid::createUuid();
    c.name = name;
    c.command = command;
    c.workingDirectory = folder;
    c.icon = QStringLiteral("terminal");
    return c;
}

// The project belongs to no workspace until the caller puts it into a workspace's folders, and it
// starts without quick commands.
Project commandsProject(const QString &name, const QString &root)
{
    Project p;
    p.id = QUuid::createUuid();
    p.name = name;
    p.rootPath = root;
    p.createdAt = QDateTime::currentDateTimeUtc();
    p.updatedAt = p.createdAt;
    return p;
}

// Two long commands of one service fill its limit, the third is refused, and a command of another
// service still starts because the count is kept per owner.
TEST(QuickCommandRuns, AThirdCommandOfOneOwnerIsRefusedWhileOthersRunFreely)
{
    Quick f;
    Service s = makeService("api");
    s.quickCommands = {makeCommand("one"), makeCommand("two"), makeCommand("three")};
    Service other = makeService("other");
    other.quickCommands = {makeCommand("elsewhere")};
    const Workspace w = makeWorkspace("W", {s, other});
    f.state->addWorkspace(w);
    const QuickCommandOwner owner{s};

    EXPECT_EQ(f.run(s.quickCommands[0], owner).kind, Kind::started);
    EXPECT_TRUE(f.runState(s.quickCommands[0].id).isRunningOrStarting());
    EXPECT_EQ(f.run(s.quickCommands[1], owner).kind, Kind::started);
    EXPECT_EQ(f.state->quickCommandRunStore().runningCount(owner), 2);
    const QuickCommandRunStore::RunResult refused = f.run(s.quickCommands[2], owner);
    // The refusal carries two numbers besides its kind, both 2 here: two commands are running and
    // two are allowed.
    EXPECT_EQ(refused, (QuickCommandRunStore::RunResult{Kind::limitReached, 2, 2}));
    // A refused command gets no runner, so nothing has to be cleaned up after it.
    EXPECT_FALSE(f.state->quickCommandRunStore().runner(s.quickCommands[2].id));
    // The user is told once, under the owner's name and tied to the service.
    EXPECT_EQ(f.desktop->notifications,
              (QStringList{"⚠️ Action Limit Reached: api|Only 2 quick actions can run in parallel for one "
                           "project.|4|service"}));
    EXPECT_EQ(f.run(other.quickCommands[0], QuickCommandOwner{other}).kind, Kind::started);
    // Three starts give three events: two for "api" and one for "other". The refusal adds none,
    // nor does it reach the drawer.
    EXPECT_EQ(f.quickEvents().size(), 3);
    EXPECT_EQ(f.drawer->runs, (QStringList{"api reveal=1", "api reveal=1", "other reveal=1"}));
    // The palette ranks the run: its key lands in state.json once the transient save runs.
    const QString key = "command:" + json::uuidText(s.quickCommands[0].id);
    EXPECT_TRUE(f.state->configManager().transientState().commandPaletteLastUsed.contains(key));
    // The save is timed by the harness's clock, so moving that clock by 400 ms replaces a real
    // delay.
    f.h.clock->advance(std::chrono::milliseconds(400));
    // The save's write runs on a worker; the file is replaced whole when it lands.
    EXPECT_TRUE(waitUntil([&] {
        // A file that is missing or does not parse yields an empty object and so false, and the
        // wait simply tries again.
        QFile stored(f.h.profile() + "/state.json");
        return stored.open(QIODevice::ReadOnly) &&
            QJsonDocument::fromJson(stored.readAll()).object().value("commandPaletteLastUsed").toObject().contains(key);
    }));
    // Runners are nowhere among the services.
    EXPECT_FALSE(f.state->viewModel(f.state->quickCommandRunStore().runner(s.quickCommands[0].id)->id()));
}

// The second request must return without a new runner, event, metric, drawer entry or
// notification.
TEST(QuickCommandRuns, ASecondRequestWhileRunningLeavesNoTrace)
{
    Quick f;
    Service s = makeService("api");
    s.quickCommands = {makeCommand("one")};
    f.state->addWorkspace(makeWorkspace("W", {s}));
    ASSERT_EQ(f.run(s.quickCommands[0], QuickCommandOwner{s}).kind, Kind::started);
    ServiceViewModel *runner = f.state->quickCommandRunStore().runner(s.quickCommands[0].id);
    // A copy from before the second request, so any event it added would make the lists differ.
    const QStringList events = f.h.telemetry->events;
    EXPECT_EQ(f.run(s.quickCommands[0], QuickCommandOwner{s}).kind, Kind::alreadyRunning);
    // The same address shows that the running process kept its runner.
    EXPECT_EQ(f.state->quickCommandRunStore().runner(s.quickCommands[0].id), runner);
    EXPECT_EQ(f.h.telemetry->events, events);
    EXPECT_EQ(f.metrics->actions.size(), 1);
    EXPECT_EQ(f.drawer->runs.size(), 1);
    EXPECT_TRUE(f.desktop->notifications.isEmpty());
}

// A command whose run is over can be run again: it gets a new runner, while the old one loses its
// output at once and is deleted later.
TEST(QuickCommandRuns, ARunThatEndedIsReplacedAndItsOutputEmptied)
{
    Quick f;
    Service s = makeService("api");
    s.quickCommands = {makeCommand("hello", QStringLiteral("echo hello"))};
    f.state->addWorkspace(makeWorkspace("W", {s}));
    const QUuid id = s.quickCommands[0].id;
    ASSERT_EQ(f.run(s.quickCommands[0], QuickCommandOwner{s}).kind, Kind::started);
    ASSERT_TRUE(waitUntil([&] { return f.finished(id); }));
    // The guarded pointer turns null when the runner is deleted, which the last check relies on.
    // The log below is a plain pointer and must not be read after that.
    QPointer<ServiceViewModel> old = f.state->quickCommandRunStore().runner(id);
    LogBuffer *oldLog = old->logBuffer();
    // Output may still sit in the pending list and not yet among the entries, so both are joined
    // before the check for emptiness.
    ASSERT_FALSE((oldLog->entries() + oldLog->pendingEntries()).isEmpty());

    ASSERT_EQ(f.run(s.quickCommands[0], QuickCommandOwner{s}).kind, Kind::started);
    // The old runner still exists here, so its address cannot have been reused and the comparison
    // is meaningful.
    EXPECT_NE(f.state->quickCommandRunStore().runner(id), old.data());
    EXPECT_EQ(f.drawer->runs.size(), 2);
    // Emptied at once; the old runner and its log go on the next turn.
    EXPECT_TRUE((oldLog->entries() + oldLog->pendingEntries()).isEmpty());
    // Delivers the deferred deletes by hand, without returning to an event loop; the old runner
    // would otherwise still exist at the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
}

// The program quits (or a test ends) right after a run was closed, before the event loop turned: the
// closed runner's start may still land, and it reports to the state. The runner goes with the
// state, so nothing is left to take that report.
TEST(QuickCommandRuns, ARunClosedWhileStartingGoesWithTheState)
{
    Quick f;
    Service s = makeService("api");
    s.quickCommands = {makeCommand("wait")};
    f.state->addWorkspace(makeWorkspace("W", {s}));
    const QUuid id = s.quickCommands[0].id;
    ASSERT_EQ(f.run(s.quickCommands[0], QuickCommandOwner{s}).kind, Kind::started);
    // Guarded, because the runner is to be deleted during the test and its end is observed through
    // this pointer.
    QPointer<ServiceViewModel> closed = f.state->quickCommandRunStore().runner(id);
    ASSERT_FALSE(closed.isNull());
    // The test depends on closing the run before its process is up; with a run already in the
    // running state it would cover another path.
    EXPECT_EQ(closed->project().state, ProcessState::starting);
    f.state->quickCommandRunStore().closeRun(id);
    EXPECT_FALSE(closed.isNull()) << "the closed runner goes on a later turn";

    // Processes are stopped while their manager still exists; the state that owns it is destroyed
    // next.
    f.h.state->processManager().stopAll();
    f.h.state.reset();
    // Tells the fixture's destructor that there is no state left to wait for.
    f.state = nullptr;
    // No event loop turn is asked for between the reset and this check, so the runner has to go
    // with the state and not through a later deferred delete.
    EXPECT_TRUE(closed.isNull());
    // What the start posted meanwhile finds no runner and no state.
    runPostedEvents();
}

// A refused re-run must not throw away the previous run's output.
TEST(QuickCommandRuns, ARerunRefusedByTheLimitKeepsThePreviousRun)
{
    Quick f;
    Service s = makeService("api");
    s.quickCommands = {makeCommand("quick", QStringLiteral("echo done")), makeCommand("a"), makeCommand("b")};
    f.state->addWorkspace(makeWorkspace("W", {s}));
    const QuickCommandOwner owner{s};
    const QUuid quick = s.quickCommands[0].id;
    ASSERT_EQ(f.run(s.quickCommands[0], owner).kind, Kind::started);
    ASSERT_TRUE(waitUntil([&] { return f.finished(quick); }));
    ServiceViewModel *previous = f.state->quickCommandRunStore().runner(quick);
    // Joins both lists on each call, because lines can move from pending to the entries between
    // two calls while their total stays the same.
    const auto output = [&] { return previous->logBuffer()->entries() + previous->logBuffer()->pendingEntries(); };
    const qsizetype lines = output().size();
    ASSERT_GT(lines, 0);
    // The finished "quick" takes no place in the limit, so these two sleeping commands both start
    // and fill it.
    ASSERT_EQ(f.run(s.quickCommands[1], owner).kind, Kind::started);
    ASSERT_EQ(f.run(s.quickCommands[2], owner).kind, Kind::started);

    // Running "quick" again would make a third parallel command. The limit has to be checked
    // before the old run is replaced, or its runner and output would be lost for nothing.
    EXPECT_EQ(f.run(s.quickCommands[0], owner).kind, Kind::limitReached);
    EXPECT_EQ(f.state->quickCommandRunStore().runner(quick), previous);
    EXPECT_EQ(output().size(), lines);
}

// Checks the names a runner is given for display: the workspace that holds its owner, and the
// selected view or, without one, "Dashboard".
TEST(QuickCommandRuns, RunnersNameTheWorkspaceAndTheSelectedViewOrDashboard)
{
    Quick f;
    Service s = makeService("api");
    s.quickCommands = {makeCommand("one", QStringLiteral("true")), makeCommand("two", QStringLiteral("true"))};
    const Workspace w = makeWorkspace("Shop", {s});
    f.state->addWorkspace(w);
    // Clears the selection explicitly, so the first run takes the name used when no view is
    // selected.
    f.state->selectionStore().setSelectedLayoutId(std::nullopt);
    ASSERT_EQ(f.run(s.quickCommands[0], QuickCommandOwner{s}, "api_route", false).kind, Kind::started);
    ServiceViewModel *runner = f.state->quickCommandRunStore().runner(s.quickCommands[0].id);
    EXPECT_EQ(runner->layoutNameOverride, QStringLiteral("Dashboard"));
    EXPECT_EQ(runner->workspaceNameOverride, QStringLiteral("Shop"));
    EXPECT_EQ(f.drawer->runs.last(), "api reveal=0");
    EXPECT_EQ(f.metrics->actions.last(), "api_route");

    const Layout view = makeLayout("Front", w.id, {s.id});
    f.state->addLayout(view);
    f.state->selectionStore().setSelectedLayoutId(view.id);
    ASSERT_EQ(f.run(s.quickCommands[1], QuickCommandOwner{s}).kind, Kind::started);
    // The second run starts after the selection changed and so takes the name of the view.
    EXPECT_EQ(f.state->quickCommandRunStore().runner(s.quickCommands[1].id)->layoutNameOverride,
              QStringLiteral("Front"));

    // An owner no workspace holds still runs, without a workspace.
    Service loose = makeService("loose");
    // This service is never added to a workspace, so its run gets no workspace name and its metric
    // no workspace id.
    loose.quickCommands = {makeCommand("free", QStringLiteral("true"))};
    ASSERT_EQ(f.run(loose.quickCommands[0], QuickCommandOwner{loose}).kind, Kind::started);
    EXPECT_FALSE(f.state->quickCommandRunStore().runner(loose.quickCommands[0].id)->workspaceNameOverride);
    EXPECT_EQ(f.metrics->actions.last(), "sidebar ws=none");
}

// Where a command runs, by its folder text, for a service owner in `base`.
struct FolderCase {
    // Becomes the last part of the test's name, where GoogleTest does not accept blanks or
    // punctuation.
    const char *name;
    QString folder; // "<base>" stands for the owner's folder
    // The folder as the runner's project stores it, so "~/bin" is expected unexpanded.
    QString expected;
};

class QuickCommandFolders : public ::testing::TestWithParam<FolderCase> {};

// Reads the folder from the runner's project and not from a process, so the paths in the table
// serve only as text to compare.
TEST_P(QuickCommandFolders, ResolveAgainstTheOwnersFolder)
{
    Quick f;
    const FolderCase &c = GetParam();
    Service s = makeService("api");
    s.workingDirectory = QStringLiteral("/srv/api");
    s.quickCommands = {makeCommand("c", QStringLiteral("true"), c.folder)};
    f.state->addWorkspace(makeWorkspace("W", {s}));
    ASSERT_EQ(f.run(s.quickCommands[0], QuickCommandOwner{s}).kind, Kind::started);
    EXPECT_EQ(f.state->quickCommandRunStore().runner(s.quickCommands[0].id)->project().workingDirectory, c.expected);
}

// Empty text, blanks and a lone tilde all fall back to the owner's /srv/api. An absolute path and
// one below the home folder are kept as written, and "web/app" is joined to the owner's folder as
// /srv/api/web/app.
INSTANTIATE_TEST_SUITE_P(QuickCommandRuns, QuickCommandFolders,
                         ::testing::Values(FolderCase{"Empty", "", "/srv/api"}, FolderCase{"Blanks", "   ", "/srv/api"},
                                           FolderCase{"Tilde", "~", "/srv/api"},
                                           FolderCase{"Absolute", "/opt/tools", "/opt/tools"},
                                           FolderCase{"HomeRelative", "~/bin", "~/bin"},
                                           FolderCase{"Relative", "web/app", "/srv/api/web/app"}),
                         [](const ::testing::TestParamInfo<FolderCase> &info) { return std::string(info.param.name); });

// The command itself writes its folder and the value of SECRET to a file, which shows what the
// real process saw. A service with the same root sets that variable, so a leak of its environment
// would appear in the second line.
TEST(QuickCommandRuns, AFolderProjectsCommandRunsInItsRootWithoutServiceEnvironments)
{
    Quick f;
    const QString root = f.h.dir.filePath(QStringLiteral("repo"));
    // Creates the root along with its subfolder; the command needs both to exist before it starts.
    QDir().mkpath(root + QStringLiteral("/sub"));
    Project project = commandsProject("repo", root);
    project.quickCommands = {
        makeCommand("where", QStringLiteral("pwd > where.txt; echo \"$SECRET\" >> where.txt"), QStringLiteral("sub"))};
    Service s = makeService("api");
    s.workingDirectory = root;
    s.environment = {{QStringLiteral("SECRET"), QStringLiteral("service-only")}};
    Workspace w = makeWorkspace("W", {s});
    w.folders = {project};
    f.state->addWorkspace(w);
    ASSERT_EQ(f.run(project.quickCommands[0], QuickCommandOwner{project}).kind, Kind::started);
    const QString out = root + QStringLiteral("/sub/where.txt");
    // The file exists as soon as the first redirection opens it, so the run must also have ended
    // before both lines are sure to be there.
    ASSERT_TRUE(waitUntil([&] { return f.finished(project.quickCommands[0].id) && QFile::exists(out); }));
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // Both sides are normalized, so two spellings of one path do not fail the test.
    EXPECT_EQ(paths::normalize(lines.value(0)), paths::normalize(root + QStringLiteral("/sub")));
    // An unset variable makes echo write an empty line.
    EXPECT_EQ(lines.value(1), QString());
    EXPECT_EQ(f.state->quickCommandRunStore().runner(project.quickCommands[0].id)->workspaceNameOverride,
              QStringLiteral("W"));
}

// Edits of one owner's list; names are the commands' names in list order.
struct EditFixture : Quick {
    Service service = makeService("api");
    Workspace workspace;
    // The base has already loaded the state when this body runs. Commands and folders are put in
    // place before addWorkspace, so the state receives them with the workspace.
    EditFixture()
    {
        service.quickCommands = {makeCommand("first"), makeCommand("second"), makeCommand("third")};
        workspace = makeWorkspace("W", {service});
        Project project = commandsProject("repo", QStringLiteral("/srv/repo"));
        project.quickCommands = {makeCommand("build")};
        workspace.folders = {project};
        state->addWorkspace(workspace);
    }
    // Looks the service up again on each call, since the fixture's own copy does not follow later
    // edits. The service must still exist.
    Service stored() const { return *state->serviceWithId(service.id); }
    Project storedProject() const { return *state->projectWithId(workspace.folders[0].id); }
    static QStringList names(const QList<QuickCommand> &commands)
    {
        QStringList result;
        for (const QuickCommand &c : commands) {
            result.append(c.name);
        }
        return result;
    }
};

// One move within the list first, second, third.
struct CommandMoveCase {
    const char *name;
    // Zero-based positions in the list before the move. A set has no order, so the moved commands
    // keep the order they had in the list.
    QSet<int> positions;
    // Also counted in the list before the move, so 3 stands for the end of three commands.
    int destination;
    QStringList expected;
};

class QuickCommandMoves : public ::testing::TestWithParam<CommandMoveCase> {};

TEST_P(QuickCommandMoves, InsertBeforeTheDestinationKeepingTheirOrder)
{
    EditFixture f;
    const CommandMoveCase &c = GetParam();
    f.state->moveQuickCommands(QuickCommandOwner{f.service}, c.positions, c.destination);
    EXPECT_EQ(EditFixture::names(f.stored().quickCommands), c.expected);
    // Reordering is not recorded as an edit.
    EXPECT_TRUE(f.quickEvents().isEmpty());
}

// In the last case position 0 goes to destination 2, which is before "third" in the old list, so
// the result is second, first, third. Counting after the removal would have put "first" at the
// end.
INSTANTIATE_TEST_SUITE_P(QuickCommandEdits, QuickCommandMoves,
                         ::testing::Values(CommandMoveCase{"FirstToEnd", {0}, 3, {"second", "third", "first"}},
                                           CommandMoveCase{"LastToFront", {2}, 0, {"third", "first", "second"}},
                                           CommandMoveCase{"TwoToFront", {1, 2}, 0, {"second", "third", "first"}},
                                           CommandMoveCase{"FirstBeforeThird", {0}, 2, {"second", "first", "third"}}),
                         [](const ::testing::TestParamInfo<CommandMoveCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(QuickCommandEdits, AddUpdateAndDeleteStoreTheServiceAndSaveIt)
{
    EditFixture f;
    const QuickCommand added = makeCommand("fourth");
    f.state->addQuickCommand(added, QuickCommandOwner{f.service});
    EXPECT_EQ(EditFixture::names(f.stored().quickCommands), (QStringList{"first", "second", "third", "fourth"}));
    // Adding a command also completes the matching task of the guide.
    EXPECT_TRUE(
        f.state->configManager().configuration().settings.guide.completedTasks.contains(GuideTask::addQuickCommand));

    QuickCommand renamed = f.service.quickCommands[1];
    renamed.name = QStringLiteral("middle");
    // The owner comes from the stored service from here on, because the fixture's copy still lacks
    // "fourth".
    f.state->updateQuickCommand(renamed, QuickCommandOwner{f.stored()});
    EXPECT_EQ(EditFixture::names(f.stored().quickCommands), (QStringList{"first", "middle", "third", "fourth"}));

    // An id the owner does not hold changes and records nothing.
    f.state->updateQuickCommand(makeCommand("stranger"), QuickCommandOwner{f.stored()});

    // Stores a list in which "first" appears twice under one id. The delete goes by id and has to
    // remove both entries, leaving middle, third, fourth.
    Service twice = f.stored();
    twice.quickCommands.append(twice.quickCommands[0]);
    f.state->updateService(twice);
    f.state->deleteQuickCommand(twice.quickCommands[0].id, QuickCommandOwner{f.stored()});
    EXPECT_EQ(EditFixture::names(f.stored().quickCommands), (QStringList{"middle", "third", "fourth"}));
    // One event for each successful edit: the unknown id adds none, and deleting two entries with
    // one id counts once.
    EXPECT_EQ(f.quickEvents(),
              (QStringList{"quick_command_created", "quick_command_updated", "quick_command_deleted"}));

    // What was saved is what a fresh load reads.
    StateHarness::settle();
    // A second manager reads the profile from disk, so the check does not depend on what the state
    // holds in memory. The settling before it lets the saves finish.
    auto seed = f.h.seed();
    const Configuration &saved = seed->manager->configuration();
    ASSERT_EQ(saved.workspaces.size(), 1);
    EXPECT_EQ(EditFixture::names(saved.workspaces[0].projects[0].quickCommands),
              (QStringList{"middle", "third", "fourth"}));
}

// The project passed in only names the owner; the edit applies to the copy in the workspace, so an
// outdated caller cannot bring back old commands.
TEST(QuickCommandEdits, FolderProjectsAreEditedInTheirStoredCopy)
{
    EditFixture f;
    Project callers = f.workspace.folders[0];
    f.state->addQuickCommand(makeCommand("test"), QuickCommandOwner{callers});
    EXPECT_EQ(EditFixture::names(f.storedProject().quickCommands), (QStringList{"build", "test"}));

    // The caller's copy still holds "build"; the stored one lost it meanwhile.
    f.state->deleteQuickCommand(callers.quickCommands[0].id, QuickCommandOwner{f.storedProject()});
    // The stored list is down to "test" when this update for "build" arrives. Nothing is put back,
    // yet the update is recorded, because the caller's copy still holds the command.
    QuickCommand changed = callers.quickCommands[0];
    changed.name = QStringLiteral("rebuild");
    f.state->updateQuickCommand(changed, QuickCommandOwner{callers});
    EXPECT_EQ(EditFixture::names(f.storedProject().quickCommands), (QStringList{"test"}));
    EXPECT_EQ(f.quickEvents().last(), "quick_command_updated");

    // A project no workspace holds stores nothing.
    const Project stray = commandsProject("stray", QStringLiteral("/nowhere"));
    // The add must not create the project as a side effect.
    f.state->addQuickCommand(makeCommand("lost"), QuickCommandOwner{stray});
    EXPECT_FALSE(f.state->projectWithId(stray.id));
}

} // namespace
