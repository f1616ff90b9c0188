// Restarting a view whose services other views or services still use: the choice it waits for,
// the texts that explain it, and what a restart with and without the shared services touches.

#include "StateHarness.h"
#include "state/SelectionStore.h"
#include "state/ServiceRunStore.h"
#include "telemetry/AnalyticsVocabulary.h"

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Checks what restarting a view does to processes, agent sessions and browser tabs. Restarts
// builds the app state around a session port that logs its calls in order, and the restart tests
// compare process ids from before and after: a new id on a running service proves a restart.
// restartLayout either parks a shared view in pendingViewRestart before it returns, or restarts an
// unshared one on a later turn, so a test can read the pending choice at once but has to wait for
// new processes. performLayoutRestart takes the answer to that choice directly as its second
// argument.
struct RestartSessions : SessionStorePort {
    QStringList calls;
    // Labels for the log. An id that is not in the map gives an empty label, so a call for an
    // unexpected session still shows up as an extra entry.
    QMap<QUuid, QString> names;
    void stopBrowserSession(const QUuid &id) override
    {
        calls.append(QStringLiteral("stopTab ") + names.value(id));
        SessionStorePort::stopBrowserSession(id);
    }
    void startServerCheck(const QUuid &id, bool reload) override
    {
        // Only logged: unlike the other overrides this one does not run the base version. The bool
        // is formatted as a number, so false reads "reload=0".
        calls.append(QStringLiteral("check %1 reload=%2").arg(names.value(id)).arg(reload));
    }
    void stopAgentSession(const QUuid &id) override
    {
        calls.append(QStringLiteral("stopAgent ") + names.value(id));
        SessionStorePort::stopAgentSession(id);
    }
    void startAgentSessionTerminal(const QUuid &id) override
    {
        calls.append(QStringLiteral("startAgent ") + names.value(id));
        SessionStorePort::startAgentSessionTerminal(id);
    }
    void startAgentSessionTerminal(const QUuid &id, AgentStartOrigin origin) override
    {
        calls.append(QStringLiteral("startAgent %1 origin=%2").arg(names.value(id), enumText(origin)));
        // Calls the base version of the one-argument overload by its qualified name. A plain call
        // would reach the override above and log the same start twice.
        SessionStorePort::startAgentSessionTerminal(id);
    }
};

struct Restarts {
    StateHarness h;
    std::shared_ptr<RestartSessions> sessions = std::make_shared<RestartSessions>();
    AppState *state = nullptr;
    Restarts()
    {
        {
            // The seed lives only in this block, so it is gone before make() builds the app state
            // that loads the settings it wrote.
            auto seed = h.seed();
            Configuration::Settings settings = seed->manager->configuration().settings;
            settings.guide.didCreateStartView = true;
            seed->manager->updateSettings(settings);
        }
        // Handed over before make(), so that the state is built with the logging port.
        h.sessions = sessions;
        state = &h.make();
        h.load();
        StateHarness::settle();
    }
    bool running(const QUuid &id) const
    {
        // An id without a view model counts as not running, which lets wait conditions poll this
        // without a check of their own.
        return state->viewModel(id) && state->viewModel(id)->project().state == ProcessState::running;
    }
    // Does not check the view model, so the id must belong to a service already added to the
    // state.
    std::optional<qint32> pid(const QUuid &id) const { return state->viewModel(id)->project().pid; }
    // Waits until the start has finished. A failed ASSERT leaves only this helper; the test that
    // called it carries on.
    void start(const QUuid &id) { ASSERT_TRUE(QCoro::waitFor(state->startService(id))); }
};

// A view V showing api (and db when asked), and users of api outside V.
struct SharedCase {
    // Becomes part of the generated test name, so it may hold only letters and digits.
    const char *name;
    bool dbInView;
    bool webRequiresApi; // a running service outside V needs api
    bool webRequiresDb;  // ... and db
    bool mobileViewRuns; // a view "Mobile" shows api and a running service of its own
    QString message;
    // Empty when no service of the view is shared; the message is then an empty string.
    std::optional<QString> summary;
};

class SharedTexts : public ::testing::TestWithParam<SharedCase> {};

TEST_P(SharedTexts, NameEachSharedServiceAndItsUsers)
{
    const SharedCase &c = GetParam();
    Restarts f;
    Service api = makeService("API");
    Service db = makeService("DB");
    Service web = makeService("Web");
    Service phone = makeService("Phone");
    if (c.webRequiresApi) {
        web.requires_.append(api.id);
    }
    if (c.webRequiresDb) {
        web.requires_.append(db.id);
    }
    // The braces copy the services, so the dependencies have to be filled in before this line; a
    // later change to web would not reach the workspace.
    const Workspace w = makeWorkspace("W", {api, db, web, phone});
    f.state->addWorkspace(w);
    // All four run in every case. In NobodyElse, Web and Phone are therefore running too, which
    // shows that a running service is no user of API unless it requires it or its view shows it.
    for (const Service &s : {api, db, web, phone}) {
        f.start(s.id);
    }
    // With db in the view, API is listed twice, yet the expected texts name it once.
    const Layout view = makeLayout("V", w.id, c.dbInView ? QList<QUuid>{api.id, db.id, api.id} : QList<QUuid>{api.id});
    f.state->addLayout(view);
    if (c.mobileViewRuns) {
        f.state->addLayout(makeLayout("Mobile", w.id, {api.id, phone.id}));
    }
    EXPECT_EQ(f.state->serviceRunStore().sharedServicesMessage(view), c.message);
    EXPECT_EQ(f.state->serviceRunStore().keptServicesSummary(view), c.summary);
}

// The last argument names the tests, as in
// ViewRestart/SharedTexts.NameEachSharedServiceAndItsUsers/NobodyElse. The expected texts put
// services before views ("Web, Mobile") and change the verb with the number of kept services: "API
// keeps", but "API, DB keep".
INSTANTIATE_TEST_SUITE_P(
    ViewRestart, SharedTexts,
    ::testing::Values(SharedCase{"NobodyElse", true, false, false, false, QString(), std::nullopt},
                      SharedCase{"OneServiceOneUser", false, true, false, false, "API is also used by Web.",
                                 QStringLiteral("API keeps running for Web")},
                      SharedCase{"ServiceAndView", false, true, false, true, "API is also used by Web, Mobile.",
                                 QStringLiteral("API keeps running for Web, Mobile")},
                      // One user of two services is named once in the summary, once per line.
                      SharedCase{"TwoServicesOneUser", true, true, true, false,
                                 "API is also used by Web.\nDB is also used by Web.",
                                 QStringLiteral("API, DB keep running for Web")}),
    [](const ::testing::TestParamInfo<SharedCase> &info) { return std::string(info.param.name); });

TEST(ViewRestart, AViewNobodySharesRestartsOnTheNextTurnWithoutAsking)
{
    Restarts f;
    const Service a = makeService("a");
    const Service stopped = makeService("stopped");
    const Workspace w = makeWorkspace("W", {a, stopped});
    f.state->addWorkspace(w);
    f.start(a.id);
    const auto before = f.pid(a.id);
    const Layout view = makeLayout("V", w.id, {a.id, stopped.id});
    f.state->addLayout(view);

    f.state->serviceRunStore().restartLayout(view);
    // Handed to a task of its own: nothing has happened yet.
    EXPECT_EQ(f.pid(a.id), before);
    EXPECT_FALSE(f.state->serviceRunStore().pendingViewRestart());
    // A differing process id is not enough, since it also differs while the service is down, so
    // running is checked with it. The service that was never started has to come up as well.
    ASSERT_TRUE(waitUntil([&] { return f.running(a.id) && f.pid(a.id) != before && f.running(stopped.id); }));
    EXPECT_FALSE(f.state->serviceRunStore().pendingViewRestart());
}

TEST(ViewRestart, ASharedViewWaitsForTheChoiceAndRestartsNothing)
{
    Restarts f;
    const Service api = makeService("api");
    Service web = makeService("web");
    web.requires_ = {api.id};
    const Workspace w = makeWorkspace("W", {api, web});
    f.state->addWorkspace(w);
    // Only web is started here; api comes up because web requires it, and web then counts as its
    // user outside the view.
    f.start(web.id);
    const auto before = f.pid(api.id);
    const Layout view = makeLayout("V", w.id, {api.id});
    f.state->addLayout(view);

    f.state->serviceRunStore().restartLayout(view);
    ASSERT_TRUE(f.state->serviceRunStore().pendingViewRestart());
    EXPECT_EQ(f.state->serviceRunStore().pendingViewRestart()->id, view.id);
    // Gives a restart queued by mistake the chance to run before the process id is compared.
    StateHarness::settle();
    EXPECT_EQ(f.pid(api.id), before);
    EXPECT_TRUE(f.running(api.id));
}

TEST(ViewRestart, SkippingSharedServicesRestartsTheRestWithAgentsAndAwakeTabs)
{
    Restarts f;
    const Service api = makeService("api");
    const Service own = makeService("own");
    const Service busy = makeService("busy");
    Service web = makeService("web");
    web.requires_ = {api.id};
    const Workspace w = makeWorkspace("W", {api, own, busy, web});
    f.state->addWorkspace(w);
    f.start(web.id);
    f.start(own.id);
    const auto apiPid = f.pid(api.id);
    const auto ownPid = f.pid(own.id);
    // A service that is stopping is left to finish.
    f.state->viewModel(busy.id)->setState(ProcessState::stopping);

    const QUuid agent = QUuid::createUuid();
    const QUuid exited = QUuid::createUuid();
    const QUuid tab = QUuid::createUuid();
    const QUuid asleep = QUuid::createUuid();
    f.sessions->names = {{agent, "agent"}, {exited, "exited"}, {tab, "tab"}, {asleep, "asleep"}};
    f.sessions->exitedAgentSessions.insert(exited);
    for (const QUuid &id : {tab, asleep}) {
        BrowserSession session = BrowserSession::makeNew(QStringLiteral("http://localhost:1/"), own.id);
        session.id = id;
        f.sessions->browserSessions.insert(id, session);
    }
    f.sessions->stoppedBrowserSessions.insert(asleep);
    Layout view = makeLayout("V", w.id, {api.id, own.id, busy.id});
    // Keeps the three service panes as the first half and adds panes for the live agent, the
    // exited agent and the two tabs as the second.
    view.root = LayoutNode::split(
        QUuid::createUuid(), SplitAxis::horizontal, 0.5, view.root,
        LayoutNode::split(
            QUuid::createUuid(), SplitAxis::vertical, 0.5,
            LayoutNode::split(
                QUuid::createUuid(), SplitAxis::vertical, 0.5,
                LayoutNode::panel(QUuid::createUuid(), PanelContent::Agent{agent, std::nullopt, AgentType()}),
                LayoutNode::panel(QUuid::createUuid(), PanelContent::Agent{exited, std::nullopt, AgentType()})),
            LayoutNode::panel(QUuid::createUuid(), BrowserTabsState{{tab, asleep}, tab})));
    f.state->addLayout(view);

    // The false leaves shared services alone: api, which web needs, must keep its process, while
    // own gets a new one.
    QCoro::waitFor(f.state->serviceRunStore().performLayoutRestart(view, false));
    EXPECT_EQ(f.pid(api.id), apiPid);
    EXPECT_TRUE(f.running(api.id));
    ASSERT_TRUE(waitUntil([&] { return f.running(own.id) && f.pid(own.id) != ownPid; }));
    EXPECT_EQ(f.state->viewModel(busy.id)->project().state, ProcessState::stopping);
    // Compares the whole log, so order and absences count: each session is stopped before it is
    // started, and neither the exited agent nor the sleeping tab appears.
    EXPECT_EQ(
        f.sessions->calls,
        (QStringList{"stopAgent agent", "startAgent agent origin=start_all", "stopTab tab", "check tab reload=0"}));
    EXPECT_TRUE(f.sessions->exitedAgentSessions.contains(exited));
    EXPECT_FALSE(f.sessions->stoppedBrowserSessions.contains(tab));
    EXPECT_TRUE(f.sessions->stoppedBrowserSessions.contains(asleep));

    // Restarting the shared services too gives api a new process.
    f.state->viewModel(busy.id)->setState(ProcessState::stopped);
    // The same view with true: api is replaced although web still uses it.
    QCoro::waitFor(f.state->serviceRunStore().performLayoutRestart(view, true));
    ASSERT_TRUE(waitUntil([&] { return f.running(api.id) && f.pid(api.id) != apiPid; }));
}

TEST(ViewRestart, TheShortcutWithoutASelectedViewDoesNothing)
{
    Restarts f;
    const Service a = makeService("a");
    Service web = makeService("web");
    // Makes V a shared view, so that a restart reaching it would set the pending choice at once.
    // An empty choice below therefore shows that the shortcut found no view.
    web.requires_ = {a.id};
    const Workspace w = makeWorkspace("W", {a, web});
    f.state->addWorkspace(w);
    f.start(web.id);
    f.state->addLayout(makeLayout("V", w.id, {a.id}));
    f.state->selectionStore().setSelectedLayoutId(std::nullopt);
    f.state->serviceRunStore().restartSelectedLayout();
    EXPECT_FALSE(f.state->serviceRunStore().pendingViewRestart());
    // A selected id that matches no view must be handled like no selection.
    f.state->selectionStore().setSelectedLayoutId(QUuid::createUuid());
    f.state->serviceRunStore().restartSelectedLayout();
    EXPECT_FALSE(f.state->serviceRunStore().pendingViewRestart());
}

} // namespace
