// Starting, stopping and restarting services with their requirements and their browser tabs, and the
// group starts and stops of workspaces and views, on real processes.

#include "StateHarness.h"
#include "state/SelectionStore.h"
#include "state/ServiceRunStore.h"
#include "telemetry/AnalyticsVocabulary.h"

#include <QTcpServer>

#include <gtest/gtest.h>

#include <csignal>

using namespace bramblet;
using namespace bramblet::test;
using namespace std::chrono_literals;

namespace {

// Boils each metric call down to a short word in one list, so a test compares kind and order in a
// single check. The service ids are dropped, which means a list can't tell which of several
// services a line belongs to.
struct ServiceMetrics : RecordingMetrics {
    QStringList calls;
    void recordProjectStarted(const QUuid &, const std::optional<QUuid> &workspaceId) override
    {
        // The missing workspace is spelled out because it is the one argument the tests look at:
        // nullopt gives "started ws=none", any id gives plain "started".
        calls.append(workspaceId ? QStringLiteral("started") : QStringLiteral("started ws=none"));
    }
    void recordUserServiceStart(const QDateTime &) override { calls.append(QStringLiteral("userStart")); }
    void recordProjectStopped(const QUuid &, const std::optional<QUuid> &workspaceId) override
    {
        calls.append(workspaceId ? QStringLiteral("stopped") : QStringLiteral("stopped ws=none"));
    }
    void recordProjectRestarted(const QUuid &, const std::optional<QUuid> &) override
    {
        calls.append(QStringLiteral("restarted"));
    }
    void recordWorkspaceStarted(const QUuid &) override { calls.append(QStringLiteral("workspaceStarted")); }
};

// Logs the actions asked of the browsers, without their ids. The two queries, canSleepSession and
// showsLocalPage, answer from the sets a test fills and leave no entry, so expected lists hold
// actions alone.
struct ServiceBrowsers : RecordingBrowsers {
    QStringList calls;
    QSet<QUuid> mustStayAwake; // sessions that may not sleep
    QSet<QUuid> localPages;
    // The answer is inverted: with an empty set every session may sleep, and a test lists the
    // exceptions.
    bool canSleepSession(const QUuid &id) const override { return !mustStayAwake.contains(id); }
    void createBrowser(const QUuid &) override { calls.append(QStringLiteral("create")); }
    void resetRetryState(const QUuid &) override { calls.append(QStringLiteral("reset")); }
    bool holdProjectPagesForRestart(const QUuid &, bool park) override
    {
        // The bool goes through arg() as a number, so expected strings read park=1 or park=0, not
        // true or false. The same holds for force= and reload= below.
        calls.append(QStringLiteral("hold park=%1").arg(park));
        return true;
    }
    void forceReattachProject(const QUuid &) override { calls.append(QStringLiteral("reattach")); }
    void performDeferredReloads(const QUuid &) override { calls.append(QStringLiteral("deferredReloads")); }
    bool showsLocalPage(const QUuid &id) const override { return localPages.contains(id); }
};

// Logs session calls by name and forwards the starts and stops to the base. The forwarding matters
// because tests read stoppedBrowserSessions afterwards and no override here changes that set
// itself.
struct ServiceSessions : SessionStorePort {
    QStringList calls;
    QMap<QUuid, QString> names;
    // An id nobody registered shows up as "?". Tabs get their names in addBrowserSession, while
    // agents have to be put into names by the test before the call is made.
    QString name(const QUuid &id) const { return names.value(id, QStringLiteral("?")); }
    void stopBrowserSession(const QUuid &id) override
    {
        calls.append(QStringLiteral("stop ") + name(id));
        SessionStorePort::stopBrowserSession(id);
    }
    void startBrowserSession(const QUuid &id, bool force) override
    {
        calls.append(QStringLiteral("start %1 force=%2").arg(name(id)).arg(force));
        SessionStorePort::startBrowserSession(id, force);
    }
    void startServerCheck(const QUuid &id, bool reload) override
    {
        // Only logged, with no call to the base, so a test sees that a check was asked for without
        // one being run from here.
        calls.append(QStringLiteral("check %1 reload=%2").arg(name(id)).arg(reload));
    }
    void cancelServerCheck(const QUuid &id) override { calls.append(QStringLiteral("cancel ") + name(id)); }
    void stopAgentSession(const QUuid &id) override
    {
        calls.append(QStringLiteral("stopAgent ") + name(id));
        SessionStorePort::stopAgentSession(id);
    }
    void startAgentSessionTerminal(const QUuid &id) override
    {
        calls.append(QStringLiteral("startAgent ") + name(id));
        SessionStorePort::startAgentSessionTerminal(id);
    }
    void startAgentSessionTerminal(const QUuid &id, AgentStartOrigin origin) override
    {
        calls.append(QStringLiteral("startAgent %1 origin=%2").arg(name(id), enumText(origin)));
        // Calls the base's overload without an origin by its qualified name. An unqualified call
        // would land in the override above and add a second "startAgent" line for one start.
        SessionStorePort::startAgentSessionTerminal(id);
    }
};

struct Panels : PanelPort {
    int epochs = 0;
    void bumpRefreshEpoch() override { ++epochs; }
};

// The fixture for each test: it keeps its own shared pointers to the fakes that it also hands to
// the harness, so their logs stay readable while the state uses them. The state is reached through
// a plain pointer to what h.make() returned and is not deleted here.
struct Services {
    StateHarness h;
    std::shared_ptr<ServiceMetrics> metrics = std::make_shared<ServiceMetrics>();
    std::shared_ptr<ServiceBrowsers> browsers = std::make_shared<ServiceBrowsers>();
    std::shared_ptr<ServiceSessions> sessions = std::make_shared<ServiceSessions>();
    std::shared_ptr<Panels> panels = std::make_shared<Panels>();
    AppState *state = nullptr;
    Services()
    {
        {
            // The seed has a block of its own, so it is destroyed before h.make() builds the
            // state. The settings are copied, changed and written back whole, which leaves the
            // other settings as they were.
            auto seed = h.seed();
            Configuration::Settings settings = seed->manager->configuration().settings;
            settings.guide.didCreateStartView = true;
            seed->manager->updateSettings(settings);
        }
        // The fakes go into the harness before h.make() is called, so that the state is built with
        // them rather than with whatever the harness held before.
        h.metrics = metrics;
        h.browsers = browsers;
        h.sessions = sessions;
        h.panels = panels;
        state = &h.make();
        h.load();
        StateHarness::settle();
    }
    // Needs an id that has a view model, since the pointer is used unchecked. running() tests for
    // one first and answers false for an unknown id.
    ProcessState stateOf(const QUuid &id) const { return state->viewModel(id)->project().state; }
    bool running(const QUuid &id) const { return state->viewModel(id) && stateOf(id) == ProcessState::running; }
    bool settled(const QUuid &id) const { return state->viewModel(id) && !stateOf(id).isStartingOrStopping(); }
    // Joins the stored entries with the pending ones, in that order, so a line just written is
    // found even before it has moved over. Only standard error is kept, which is where the tests
    // look for the "Not started" message.
    QStringList logLines(const QUuid &id) const
    {
        QStringList lines;
        LogBuffer *buffer = state->logBuffer(id);
        for (const LogEntry &entry : buffer->entries() + buffer->pendingEntries()) {
            if (entry.stream == LogEntry::StreamType::standardError) {
                lines.append(entry.content);
            }
        }
        return lines;
    }
    // Registers a tab in the sessions, in the name table and, if asked, among the stopped ones.
    // The id is made by makeNew, so callers need the returned value. A random serviceId gives a
    // tab that belongs to none of the test's services.
    QUuid addBrowserSession(const QString &name, const QUuid &serviceId, bool stopped)
    {
        BrowserSession session = BrowserSession::makeNew(QStringLiteral("http://localhost:1/"), serviceId);
        sessions->browserSessions.insert(session.id, session);
        sessions->names.insert(session.id, name);
        if (stopped) {
            sessions->stoppedBrowserSessions.insert(session.id);
        }
        return session.id;
    }
    // filter() matches substrings, so the origin part stays in each entry and the order of the
    // starts is kept. "workspace_started" does not contain "project_started" and drops out.
    QStringList startedOrigins() const { return h.telemetry->events.filter(QStringLiteral("project_started")); }
};

// A port nothing listens on: bound once, then released.
quint16 closedPort()
{
    // With no port given, listen() lets the system pick a free one. The number is read before the
    // local server is destroyed on return, and that destruction closes the port.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

} // namespace

// Takes one service through a user's start, a repeated start, a stop and a restored start, and
// checks telemetry and metrics at each step.
TEST(ServiceStart, StartsOnceRecordsTheOriginAndStopsForgettingTheRunningMark)
{
    Services f;
    const Service s = makeService("web");
    f.state->addWorkspace(makeWorkspace("W", {s}));
    // waitFor runs the event loop until the coroutine is done, so the state can be checked right
    // on the next line. No origin is passed, and the event must then say user.
    EXPECT_TRUE(QCoro::waitFor(f.state->startService(s.id)));
    EXPECT_TRUE(f.running(s.id));
    EXPECT_EQ(f.startedOrigins(), (QStringList{"project_started origin=user"}));
    EXPECT_EQ(f.metrics->calls, (QStringList{"started", "userStart"}));

    // A second start of a running service is a quiet success.
    EXPECT_TRUE(QCoro::waitFor(f.state->startService(s.id, {}, AppState::ServiceStartOrigin::agent)));
    // Still one event and two metric entries: the repeated call adds nothing, not even for its
    // different origin, agent.
    EXPECT_EQ(f.startedOrigins().size(), 1);
    EXPECT_EQ(f.metrics->calls.size(), 2);

    // Sets the mark by hand, so that the stop has something to clear.
    f.state->setProjectRunningState(s.id, true);
    QCoro::waitFor(f.state->stopService(s.id));
    EXPECT_FALSE(f.stateOf(s.id).isRunningOrStarting());
    // The fallback is true on purpose. A missing entry would read as true and fail, so the stop
    // has to leave an explicit false behind.
    EXPECT_FALSE(f.state->configManager().transientState().projectRunningState.value(s.id, true));
    EXPECT_TRUE(f.h.telemetry->events.contains("project_stopped"));
    EXPECT_EQ(f.metrics->calls.last(), "stopped");

    // Origins other than the user's count no user start.
    f.metrics->calls.clear();
    EXPECT_TRUE(QCoro::waitFor(f.state->startService(s.id, {}, AppState::ServiceStartOrigin::restore)));
    EXPECT_EQ(f.metrics->calls, (QStringList{"started"}));
    EXPECT_EQ(f.startedOrigins().last(), "project_started origin=restore");
}

// Covers two ways of having nothing to start: an id no view model knows, and a known service whose
// command is empty.
TEST(ServiceStart, UnknownServicesAndEmptyCommandsStartNothingAndRecordNothing)
{
    Services f;
    Service empty = makeService("empty", QString());
    f.state->addWorkspace(makeWorkspace("W", {empty}));
    // Cleared after the workspace is added, so that events from the setup can't break the
    // isEmpty() check below.
    f.h.telemetry->events.clear();
    const QUuid stranger = QUuid::createUuid();
    EXPECT_FALSE(QCoro::waitFor(f.state->startService(stranger)));
    QCoro::waitFor(f.state->stopService(stranger));
    QCoro::waitFor(f.state->restartService(stranger));
    EXPECT_TRUE(f.h.telemetry->events.isEmpty());
    EXPECT_TRUE(f.metrics->calls.isEmpty());

    EXPECT_FALSE(QCoro::waitFor(f.state->startService(empty.id)));
    EXPECT_FALSE(f.stateOf(empty.id).isRunningOrStarting());
    EXPECT_TRUE(f.startedOrigins().isEmpty());
}

TEST(ServiceStart, StopOfAServiceWithoutWorkspaceRecordsTheMetricWithoutOne)
{
    Services f;
    const Service loose = makeService("loose");
    // Makes the view model directly, without addWorkspace, so the service can run although no
    // workspace holds it. The metrics then receive nullopt as the workspace.
    f.state->makeServiceViewModel(loose);
    EXPECT_TRUE(QCoro::waitFor(f.state->startService(loose.id)));
    EXPECT_EQ(f.metrics->calls.first(), "started ws=none");
    QCoro::waitFor(f.state->stopService(loose.id));
    EXPECT_EQ(f.metrics->calls.last(), "stopped ws=none");
}

// Requirement graphs: each case starts the first service and expects these services to run,
// with the requirement started (origin dependency) before the service itself.
struct RequirementCase {
    const char *name;
    // Requirements by index into the services a, b, c.
    QList<QList<int>> requires_;
    // The origins in the order the starts were recorded. The events don't name the service, so the
    // list shows that dependencies come before the user's start, but not which dependency was
    // first.
    QStringList expectedOrigins;
};

class Requirements : public ::testing::TestWithParam<RequirementCase> {};

TEST_P(Requirements, StartDepthFirstBeforeTheServiceAndBreakCycles)
{
    Services f;
    const RequirementCase &c = GetParam();
    QList<Service> services = {makeService("a"), makeService("b"), makeService("c")};
    for (qsizetype i = 0; i < services.size(); ++i) {
        // value(i) gives an empty list past the end of the outer list, so a case may leave out
        // rows: "None" has none, and "Itself" has one, for a.
        for (int r : c.requires_.value(i)) {
            services[i].requires_.append(services[r].id);
        }
    }
    f.state->addWorkspace(makeWorkspace("W", services));
    EXPECT_TRUE(QCoro::waitFor(f.state->startService(services[0].id)));
    // In "Chain" a requires b and b requires c, so two dependency starts come before the user's.
    // In "Cycle" b leads back to a, whose start is already under way, so a is not started again
    // and exactly two events appear.
    EXPECT_EQ(f.startedOrigins(), c.expectedOrigins);
    EXPECT_TRUE(f.running(services[0].id));
}

// The name of each case becomes the suffix of its test's name, so names have to be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    ServiceStart, Requirements,
    ::testing::Values(
        RequirementCase{"None", {}, {"project_started origin=user"}},
        RequirementCase{
            "Chain",
            {{1}, {2}, {}},
            {"project_started origin=dependency", "project_started origin=dependency", "project_started origin=user"}},
        RequirementCase{"Cycle", {{1}, {0}, {}}, {"project_started origin=dependency", "project_started origin=user"}},
        RequirementCase{"Itself", {{0}}, {"project_started origin=user"}}),
    [](const ::testing::TestParamInfo<RequirementCase> &info) { return std::string(info.param.name); });

// A requirement with a port counts as ready when its server accepts connections, not when its
// process runs. db gets there late and app starts; silent never does and broken fails.
TEST(ServiceStart, RequirementsWithPortsWaitForTheirServerOrFailTheStart)
{
    Services f;
    // Room for a slow python3 start on a busy machine; the silent requirement below gets a short one.
    f.state->serviceRunStore().setServiceReadyTimeout(30s);
    // A tiny server that starts listening a moment after it starts.
    const quint16 dbPort = closedPort();
    // The 0.3 second sleep leaves a time in which the process runs but the port is still closed,
    // so a start that skipped the wait would show. With exec, python takes over the shell's
    // process instead of running as its child.
    const Service db = makeService("db",
                                   QStringLiteral("sleep 0.3; exec python3 -c 'import socket,time;"
                                                  "s=socket.socket();s.bind((\"127.0.0.1\",%1));"
                                                  "s.listen();time.sleep(30)'")
                                       .arg(dbPort),
                                   dbPort);
    // Its process runs for 30 seconds but never opens the port, so it is running without ever
    // being ready.
    const Service silent = makeService("silent", QStringLiteral("sleep 30"), closedPort());
    Service app = makeService("app");
    app.requires_ = {db.id};
    Service broken = makeService("broken");
    broken.requires_ = {silent.id};
    f.state->addWorkspace(makeWorkspace("W", {db, silent, app, broken}));

    EXPECT_TRUE(QCoro::waitFor(f.state->startService(app.id))) << f.logLines(app.id).join(u'\n').toStdString();
    EXPECT_TRUE(f.running(db.id));

    // Lowered only after app has started, so db keeps its long limit and the failure below costs
    // about a second.
    f.state->serviceRunStore().setServiceReadyTimeout(1s);
    EXPECT_FALSE(QCoro::waitFor(f.state->startService(broken.id)));
    EXPECT_EQ(f.stateOf(broken.id), ProcessState::failed);
    // The reason is written to the log of the service that was asked for, and it names the
    // requirement that held it up.
    EXPECT_TRUE(f.logLines(broken.id).contains("Not started: silent did not start"));
    // The requirement started before the failure keeps running.
    EXPECT_TRUE(f.running(silent.id));
}

// Follows the tabs of one service through a start, a restart and a stop. Two tabs belong to the
// service, one asleep and one awake.
TEST(ServiceStart, BrowserTabsSleepWithTheServiceAndWakeWaitingForItsServer)
{
    Services f;
    const Service s = makeService("web");
    f.state->addWorkspace(makeWorkspace("W", {s}));
    auto &panels = f.panels;
    const QUuid asleep = f.addBrowserSession("asleep", s.id, true);
    const QUuid awake = f.addBrowserSession("awake", s.id, false);
    // This tab belongs to a service the workspace doesn't have. Its name must appear in no call,
    // and the exact lists below would fail if it did.
    f.addBrowserSession("other", QUuid::createUuid(), false);
    f.browsers->mustStayAwake = {asleep};
    f.browsers->localPages = {asleep, awake};

    ASSERT_TRUE(QCoro::waitFor(f.state->startService(s.id)));
    EXPECT_FALSE(f.sessions->stoppedBrowserSessions.contains(asleep));
    // One create for two tabs, because only the sleeping one needs its browser made again. The
    // reattach comes last.
    EXPECT_EQ(f.browsers->calls, (QStringList{"reset", "create", "reattach"}));
    EXPECT_EQ(panels->epochs, 1);
    // Waking the tab starts a first check without reload. The later round cancels the checks and
    // begins them again with reload=1, for the tab that was awake as well.
    EXPECT_EQ(f.sessions->calls.first(), "check asleep reload=0");
    QStringList rechecks = f.sessions->calls.mid(1);
    // The order between the two tabs is left open, so the list is sorted. That also gives up
    // checking that cancel comes before check for a tab; the restart below, with one tab, checks
    // it unsorted.
    rechecks.sort();
    EXPECT_EQ(rechecks,
              (QStringList{"cancel asleep", "cancel awake", "check asleep reload=1", "check awake reload=1"}));

    // A restart leaves sleeping tabs asleep and has only the awake ones wait again.
    f.sessions->stoppedBrowserSessions.insert(asleep);
    f.sessions->calls.clear();
    f.browsers->calls.clear();
    QCoro::waitFor(f.state->restartService(s.id));
    EXPECT_EQ(f.sessions->calls, (QStringList{"cancel awake", "check awake reload=1"}));
    // Its pages are held before the old process goes, and reattached once the new one runs.
    EXPECT_EQ(f.browsers->calls, (QStringList{"hold park=1", "reattach"}));
    EXPECT_TRUE(f.sessions->stoppedBrowserSessions.contains(asleep));
    EXPECT_TRUE(f.h.telemetry->events.contains("project_restarted"));
    // The stop below is meant to hit a running service, so the test first waits for the restarted
    // one to report that state.
    ASSERT_TRUE(waitUntil([&] { return f.running(s.id); }));

    f.sessions->calls.clear();
    f.browsers->calls.clear();
    QCoro::waitFor(f.state->stopService(s.id));
    // Only the awake tab is stopped, as the other is already in the stopped set. The pages are
    // held as in a restart, but no reattach follows.
    EXPECT_EQ(f.sessions->calls, (QStringList{"stop awake"}));
    EXPECT_EQ(f.browsers->calls, (QStringList{"hold park=1"}));
    EXPECT_TRUE(f.sessions->stoppedBrowserSessions.contains(awake));
}

TEST(ServiceStart, AFailedStartReattachesTheBrowsersAndRunsTheirDeferredReloads)
{
    Services f;
    Service s = makeService("web");
    f.state->addWorkspace(makeWorkspace("W", {s}));
    f.addBrowserSession("tab", s.id, true);
    // Held by a process of its own: the start refuses a service that is stopping.
    f.state->viewModel(s.id)->setState(ProcessState::stopping);
    EXPECT_FALSE(QCoro::waitFor(f.state->startService(s.id)));
    // Compared with a start that works, create is missing, and the deferred reloads run after the
    // reattach. The reset shows that the tabs were being prepared before the start was refused.
    EXPECT_EQ(f.browsers->calls, (QStringList{"reset", "reattach", "deferredReloads"}));
    EXPECT_TRUE(f.startedOrigins().isEmpty());
}

TEST(ServiceStart, RestartGivesARunningServiceANewProcess)
{
    Services f;
    const Service s = makeService("web");
    f.state->addWorkspace(makeWorkspace("W", {s}));
    ASSERT_TRUE(QCoro::waitFor(f.state->startService(s.id)));
    // A copy of the optional pid, taken before the restart, to compare the new one with.
    const auto firstPid = f.state->viewModel(s.id)->project().pid;
    ASSERT_TRUE(firstPid);
    QCoro::waitFor(f.state->restartService(s.id));
    // All three conditions are needed. An empty pid also differs from firstPid, so comparing alone
    // could pass between the two processes.
    ASSERT_TRUE(waitUntil([&] {
        const auto pid = f.state->viewModel(s.id)->project().pid;
        return f.running(s.id) && pid && pid != firstPid;
    }));
    EXPECT_EQ(f.metrics->calls.last(), "restarted");
}

// Requirement closures over a, b, c, d: which services each may still require.
struct ClosureCase {
    const char *name;
    QList<QList<int>> requires_;
    // Index of the service the question is asked for; 0 is a. In requires_, row i lists what
    // service i requires.
    int of;
    QList<int> closure;
    // Compared as a list, so it must follow the order of the services in the workspace. The
    // closure is compared as a set and may be in any order.
    QList<int> mayRequire;
};

class Closures : public ::testing::TestWithParam<ClosureCase> {};

TEST_P(Closures, FollowEveryRequirementOnceAndOfferOnlyWhatClosesNoCycle)
{
    Services f;
    const ClosureCase &c = GetParam();
    QList<Service> services = {makeService("a"), makeService("b"), makeService("c"), makeService("d")};
    for (qsizetype i = 0; i < services.size(); ++i) {
        for (int r : c.requires_.value(i)) {
            services[i].requires_.append(services[r].id);
        }
    }
    f.state->addWorkspace(makeWorkspace("W", services));
    QSet<QUuid> closure;
    for (int i : c.closure) {
        closure.insert(services[i].id);
    }
    EXPECT_EQ(f.state->serviceRunStore().requirementClosure(services[c.of]), closure);
    QStringList offered;
    // Despite its name, this gives the services that could be added as requirements without
    // closing a cycle, not those already required: c at the bottom of a chain requires nothing,
    // yet d is offered.
    for (const Service &s : f.state->serviceRunStore().transitiveRequirements(services[c.of].id)) {
        offered.append(s.name);
    }
    QStringList expected;
    for (int i : c.mayRequire) {
        expected.append(services[i].name);
    }
    EXPECT_EQ(offered, expected);
}

// In the chain a, b, c the top may require b, c and d, as none of them leads back to a; the bottom
// may require only d, since a and b both reach c. In the stored cycle a's closure is b without a
// itself. In the diamond d is reached by two paths and counted once.
INSTANTIATE_TEST_SUITE_P(ServiceGroups, Closures,
                         ::testing::Values(ClosureCase{"ChainFromTheTop", {{1}, {2}}, 0, {1, 2}, {1, 2, 3}},
                                           ClosureCase{"ChainFromTheBottom", {{1}, {2}}, 2, {}, {3}},
                                           ClosureCase{"StoredCycle", {{1}, {0}}, 0, {1}, {2, 3}},
                                           ClosureCase{"Diamond", {{1, 2}, {3}, {3}}, 0, {1, 2, 3}, {1, 2, 3}}),
                         [](const ::testing::TestParamInfo<ClosureCase> &info) {
                             return std::string(info.param.name);
                         });

// An id no workspace holds gives an empty list, although the workspace has a service that could
// otherwise be offered.
TEST(ServiceGroups, TransitiveRequirementsOfAServiceNoWorkspaceHoldsAreEmpty)
{
    Services f;
    f.state->addWorkspace(makeWorkspace("W", {makeService("a")}));
    EXPECT_TRUE(f.state->serviceRunStore().transitiveRequirements(QUuid::createUuid()).isEmpty());
}

TEST(ServiceGroups, WorkspaceStartsSkipEmptyCommandsAndStopsRecordOnlyTheirEvent)
{
    Services f;
    const Service a = makeService("a");
    const Service b = makeService("b");
    const Service empty = makeService("empty", QString());
    const Workspace w = makeWorkspace("W", {a, b, empty});
    const Workspace other = makeWorkspace("other", {makeService("o")});
    f.state->addWorkspace(w);
    f.state->addWorkspace(other);
    // b already runs when the group start comes, so only a is left to start. The lists are cleared
    // next, to keep b's own start out of the counts.
    ASSERT_TRUE(QCoro::waitFor(f.state->startService(b.id)));
    f.h.telemetry->events.clear();
    f.metrics->calls.clear();

    // Takes the workspace from the state, not the local w, which was built before b ran and
    // doesn't know that it does.
    QCoro::waitFor(f.state->serviceRunStore().startAllServicesInWorkspace(f.state->workspaces()[0]));
    EXPECT_TRUE(f.running(a.id));
    EXPECT_FALSE(f.stateOf(empty.id).isRunningOrStarting());
    // The origin goes out in the analytics vocabulary's own spelling, which the event accepts.
    EXPECT_EQ(f.startedOrigins(), (QStringList{"project_started origin=workspace_start"}));
    EXPECT_TRUE(f.h.telemetry->events.contains("workspace_started"));
    // One start, for a, and no userStart, because the origin is workspace_start. The workspace's
    // own metric follows the service's.
    EXPECT_EQ(f.metrics->calls, (QStringList{"started", "workspaceStarted"}));

    // The stored records follow the view models, so a second start finds everything running.
    f.h.telemetry->events.clear();
    QCoro::waitFor(f.state->serviceRunStore().startAllServicesInWorkspace(f.state->workspaces()[0]));
    EXPECT_EQ(f.h.telemetry->events, (QStringList{"workspace_started"}));

    f.metrics->calls.clear();
    QCoro::waitFor(f.state->serviceRunStore().stopAllServices());
    EXPECT_FALSE(f.stateOf(a.id).isRunningOrStarting());
    EXPECT_FALSE(f.stateOf(b.id).isRunningOrStarting());
    // One event for each workspace, including "other", whose service was never started.
    EXPECT_EQ(f.h.telemetry->events.count("workspace_stopped"), 2);
    EXPECT_FALSE(f.metrics->calls.contains("workspaceStarted"));
}

// View V shows a and b; who else uses b decides whether stopping V stops it.
struct SharedCase {
    const char *name;
    bool requiredByOutsider; // service c (outside V) runs and requires b
    bool otherViewShowsB;    // view W shows b
    // Has an effect only together with otherViewShowsB, because the second view isn't added
    // without it.
    bool otherViewRunsD;     // ... and d, which runs
    bool bKept;
};

class SharedServices : public ::testing::TestWithParam<SharedCase> {};

// Stops a view with two services, an agent and a tab, and checks that b alone may survive, and
// only when something outside the view still uses it.
TEST_P(SharedServices, StoppingAViewSparesWhatOthersStillUse)
{
    Services f;
    const SharedCase &c = GetParam();
    const Service a = makeService("a");
    const Service b = makeService("b");
    Service outsider = makeService("c");
    if (c.requiredByOutsider) {
        outsider.requires_ = {b.id};
    }
    const Service d = makeService("d");
    const Workspace w = makeWorkspace("W", {a, b, outsider, d});
    f.state->addWorkspace(w);
    const QUuid agent = QUuid::createUuid();
    // The random service id keeps the tab apart from a and b. If it belonged to one of them,
    // stopping that service could log "stop tab" too and hide a missing stop by the view.
    const QUuid tab = f.addBrowserSession("tab", QUuid::createUuid(), false);
    f.sessions->names.insert(agent, QStringLiteral("agent"));
    Layout view = makeLayout("V", w.id, {a.id, b.id});
    // The old root, with the panels of a and b, becomes one half of a new split, so the agent and
    // the tab join the view without replacing its services.
    view.root = LayoutNode::split(
        QUuid::createUuid(), SplitAxis::vertical, 0.5, view.root,
        LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal, 0.5,
                          LayoutNode::panel(QUuid::createUuid(), PanelContent::Agent{agent, std::nullopt, AgentType()}),
                          LayoutNode::panel(QUuid::createUuid(), BrowserTabsState{{tab}, tab})));
    f.state->addLayout(view);
    if (c.otherViewShowsB) {
        f.state->addLayout(makeLayout("W", w.id, c.otherViewRunsD ? QList<QUuid>{b.id, d.id} : QList<QUuid>{b.id}));
    }
    // All four run in each case, d included. What differs between the cases is who requires b and
    // which view shows what, not which services are up.
    for (const Service &s : {a, b, outsider, d}) {
        ASSERT_TRUE(QCoro::waitFor(f.state->startService(s.id)));
    }
    // The map has a service as key only if someone outside the view uses it, so asking for b's key
    // predicts what the stop will do.
    EXPECT_EQ(f.state->serviceRunStore().sharedServiceUsers(view).contains(b.id), c.bKept);
    EXPECT_TRUE(f.state->serviceRunStore().isLayoutFullyRunning(view));

    QCoro::waitFor(f.state->serviceRunStore().stopAllInLayout(view));
    EXPECT_FALSE(f.stateOf(a.id).isRunningOrStarting());
    EXPECT_EQ(f.running(b.id), c.bKept);
    // Agents and tabs stop whoever else shows them.
    EXPECT_TRUE(f.sessions->calls.contains("stopAgent agent"));
    EXPECT_TRUE(f.sessions->calls.contains("stop tab"));
    // With a, the agent and the tab stopped, b is the only thing that can still make the view
    // count as running.
    EXPECT_EQ(f.state->serviceRunStore().isLayoutRunning(view), c.bKept);
}

// A view that shows b keeps it only if something else of its own runs. With b and d shown, d runs
// and b stays; with b alone, b's running is no reason to keep it and it stops.
INSTANTIATE_TEST_SUITE_P(ServiceGroups, SharedServices,
                         ::testing::Values(SharedCase{"RequiredByARunningService", true, false, false, true},
                                           SharedCase{"ShownByAViewRunningItsOwn", false, true, true, true},
                                           SharedCase{"ShownByAViewWithNothingElse", false, true, false, false},
                                           SharedCase{"UsedByNobody", false, false, false, false}),
                         [](const ::testing::TestParamInfo<SharedCase> &info) { return std::string(info.param.name); });

TEST(ServiceGroups, SharedUsersNameTheOutsideServicesAndViews)
{
    Services f;
    const Service b = makeService("b");
    Service c = makeService("c");
    c.requires_ = {b.id};
    const Service d = makeService("d");
    const Workspace w = makeWorkspace("W", {b, c, d});
    f.state->addWorkspace(w);
    const Layout view = makeLayout("V", w.id, {b.id});
    f.state->addLayout(view);
    f.state->addLayout(makeLayout("Other", w.id, {b.id, d.id}));
    for (const Service &s : {b, c, d}) {
        ASSERT_TRUE(QCoro::waitFor(f.state->startService(s.id)));
    }
    QStringList users = f.state->serviceRunStore().sharedServiceUsers(view).value(b.id);
    users.sort();
    // One list holds both kinds of user: the view "Other", which has d running, and the service c,
    // which requires b. Sorting puts the capital letter first.
    EXPECT_EQ(users, (QStringList{"Other", "c"}));
}

// Builds a half-running view: one agent exited and one live, one tab stopped and one live, and a
// service not yet started. The toggle is then used twice, first to start and then to stop.
TEST(ServiceGroups, StartingAViewWakesOnlyExitedAgentsAndStoppedTabsAndTheToggleFollowsIt)
{
    Services f;
    const Service a = makeService("a");
    const Workspace w = makeWorkspace("W", {a});
    f.state->addWorkspace(w);
    const QUuid exited = QUuid::createUuid();
    const QUuid live = QUuid::createUuid();
    f.sessions->names.insert(exited, QStringLiteral("exited"));
    f.sessions->names.insert(live, QStringLiteral("live"));
    f.sessions->exitedAgentSessions.insert(exited);
    // Both tabs get random service ids, so starting or stopping a doesn't touch them and the
    // logged calls come from the view.
    const QUuid stoppedTab = f.addBrowserSession("stoppedTab", QUuid::createUuid(), true);
    const QUuid liveTab = f.addBrowserSession("liveTab", QUuid::createUuid(), false);
    Layout view = makeLayout("V", w.id, {a.id});
    view.root = LayoutNode::split(
        QUuid::createUuid(), SplitAxis::vertical, 0.5, view.root,
        LayoutNode::split(
            QUuid::createUuid(), SplitAxis::horizontal, 0.5,
            LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal, 0.5,
                              LayoutNode::panel(QUuid::createUuid(), PanelContent::Agent{exited, a.id, AgentType()}),
                              LayoutNode::panel(QUuid::createUuid(), PanelContent::Agent{live, a.id, AgentType()})),
            LayoutNode::panel(QUuid::createUuid(), BrowserTabsState{{stoppedTab, liveTab}, liveTab})));
    f.state->addLayout(view);

    // Nothing selected: the toggle does nothing.
    QCoro::waitFor(f.state->serviceRunStore().toggleSelectedLayoutRunning());
    EXPECT_TRUE(f.sessions->calls.isEmpty());
    EXPECT_TRUE(f.state->serviceRunStore().isLayoutRunning(view)); // the live agent and tab
    EXPECT_FALSE(f.state->serviceRunStore().isLayoutFullyRunning(view));

    f.state->selectionStore().setSelectedWorkspaceId(w.id);
    f.state->selectionStore().setSelectedLayoutId(view.id);
    // The view is partly running here, and the toggle starts the rest instead of stopping it. What
    // decides is whether the view is fully running.
    QCoro::waitFor(f.state->serviceRunStore().toggleSelectedLayoutRunning());
    // The view's agents start as part of a group start, not as a start the user asked for.
    EXPECT_EQ(f.sessions->calls, (QStringList{"startAgent exited origin=start_all", "start stoppedTab force=0"}));
    EXPECT_TRUE(f.running(a.id));
    EXPECT_TRUE(f.state->serviceRunStore().isLayoutFullyRunning(view));

    f.sessions->calls.clear();
    QCoro::waitFor(f.state->serviceRunStore().toggleSelectedLayoutRunning());
    EXPECT_FALSE(f.stateOf(a.id).isRunningOrStarting());
    QStringList stops = f.sessions->calls;
    stops.sort();
    // The stop covers the agent and the tab that were live before the first toggle too, not just
    // what that toggle started. The order is left open, hence the sort.
    EXPECT_EQ(stops, (QStringList{"stop liveTab", "stop stoppedTab", "stopAgent exited", "stopAgent live"}));
    EXPECT_FALSE(f.state->serviceRunStore().isLayoutRunning(view));
}

// With nothing in the view, nothing is missing, so it is fully running; and nothing is up, so it
// isn't running. The toggle therefore goes the stopping way and finds nothing to stop.
TEST(ServiceGroups, AnEmptyViewIsFullyRunningAndItsToggleStopsNothing)
{
    Services f;
    const Workspace w = makeWorkspace("W", {makeService("a")});
    f.state->addWorkspace(w);
    Layout empty = makeLayout("Empty", w.id, {});
    f.state->addLayout(empty);
    EXPECT_TRUE(f.state->serviceRunStore().isLayoutFullyRunning(empty));
    EXPECT_FALSE(f.state->serviceRunStore().isLayoutRunning(empty));
    f.state->selectionStore().setSelectedWorkspaceId(w.id);
    f.state->selectionStore().setSelectedLayoutId(empty.id);
    QCoro::waitFor(f.state->serviceRunStore().toggleSelectedLayoutRunning());
    EXPECT_TRUE(f.sessions->calls.isEmpty());
    EXPECT_FALSE(f.h.telemetry->events.contains("project_stopped"));
}
