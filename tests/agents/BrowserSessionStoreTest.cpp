/*
 * Drives the browser tab store through waking, stopping, navigating and closing a tab, and checks
 * what it asks of the browsers, what it saves and when a page is allowed to load. Waking a tab
 * starts a check that probes the server's port, waits longer after each refusal, and marks the
 * server reached shortly after a probe is accepted or once the time limit runs out; only then is
 * the page loaded. The probes use real sockets while the waits run on a clock moved by hand, so
 * tests let a probe answer first and then advance the clock.
 */
#include "agents/SessionStore.h"
#include "support/EventLoop.h"

#include "config/ConfigurationManager.h"
#include "config/ManualClock.h"
#include "processes/PortReadiness.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QSettings>
#include <QTcpServer>

#include <atomic>

using namespace bramblet;
using namespace std::chrono_literals;
using bramblet::test::TempDir;
using bramblet::test::waitUntil;

namespace {

// The browser manager as the store sees it: records every call in order.
class FakeBrowsers final : public BrowserSessionHost {
public:
    // The view is registered as well as logged, so a later hasWebView answers as it would after a
    // real browser was made. The log keeps the kind and order of calls but not the tab's id.
    void createBrowser(const BrowserSession &session) override
    {
        calls << QStringLiteral("create");
        views.insert(session.id);
    }
    void destroyBrowser(const QUuid &id) override
    {
        calls << QStringLiteral("destroy");
        views.remove(id);
    }
    // These three answers come from sets that the tests fill directly, so each condition can be
    // set on its own without any browser.
    bool hasWebView(const QUuid &id) const override { return views.contains(id); }
    bool isWebViewLoading(const QUuid &id) const override { return loading.contains(id); }
    bool canSleepSession(const QUuid &id) const override { return sleepable.contains(id); }
    void forgetScrollPosition(const QUuid &) override { calls << QStringLiteral("forgetScroll"); }
    void releaseSessionState(const QUuid &) override { calls << QStringLiteral("release"); }
    void reload(const QUuid &, bool automatic) override
    {
        // An automatic reload is logged under its own name, so a test can tell a load made by the
        // store from one asked for by the user.
        calls << (automatic ? QStringLiteral("reload(auto)") : QStringLiteral("reload"));
    }
    void runDeferredReload(const QUuid &) override { calls << QStringLiteral("deferredReload"); }
    void forgetDownloads(const QUuid &) override { calls << QStringLiteral("forgetDownloads"); }

    QStringList calls;
    QSet<QUuid> views;
    QSet<QUuid> loading;
    QSet<QUuid> sleepable;
};

// A port on 127.0.0.1 that nothing listens on until the test opens it.
class LatePort {
public:
    LatePort()
    {
        // Listening on port 0 makes the system choose a free port. The probe server is destroyed
        // at the end of the constructor, so from then on connections to that port are refused.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    // Fails if something else has taken the port in the meantime, so callers assert the result.
    bool open() { return server.listen(QHostAddress::LocalHost, port); }
    quint16 port = 0;
    QTcpServer server;
};

// A store on a real configuration manager holding one workspace with one service, real port
// probes on 127.0.0.1, and time moved by hand.
class BrowserSessionStoreTest : public testing::Test {
protected:
    BrowserSessionStoreTest()
    {
        ConfigurationManager::Options options;
        options.profileRoot = dir.filePath(QStringLiteral("root"));
        // Settings go to a file in the temporary folder, so a test neither reads nor changes the
        // user's own.
        options.userDefaults = &defaults;
        options.timers = configClock;
        options.commitSink = [](const QString &) {};
        config = std::make_unique<ConfigurationManager>(options);
        Workspace workspace;
        workspace.id = QUuid::createUuid();
        workspace.name = QStringLiteral("Work");
        Service service;
        // The service gets the fixture's own id, so that tabs made by tab() belong to a service
        // the configuration knows.
        service.id = serviceId;
        service.name = QStringLiteral("web");
        workspace.projects = {service};
        config->addWorkspace(workspace);

        const QDateTime start = clock->now();
        // Turns the hand-moved time into the time points PortReadiness works with, as milliseconds
        // since the fixture was built. After advance(250ms) it returns 250 ms, so both sides see
        // the same time pass.
        ports.setClock([this, start] { return PortReadiness::Clock::time_point(start.msecsTo(clock->now()) * 1ms); });
        // Counts each probe and then makes it for real, so a test can prove that none was made.
        ports.setProbe([this](const QString &host, int port) {
            ++probes;
            return PortReadiness::probe(host, port);
        });

        SessionStore::Options storeOptions;
        storeOptions.config = config.get();
        storeOptions.now = [this] { return clock->now(); };
        // Only the event's name is kept; the properties are dropped.
        storeOptions.track = [this](const QString &name, const QMap<QString, QString> &) { events << name; };
        storeOptions.breadcrumb = [this](CrashBreadcrumbCategory category, const QString &message,
                                         const QMap<QString, QString> &) {
            // Joined as category and message, for example "browser: Closed browser panel".
            breadcrumbs << enumText(category) + QStringLiteral(": ") + message;
        };
        storeOptions.browsers = &browsers;
        storeOptions.ports = &ports;
        storeOptions.timers = clock;
        store = std::make_unique<SessionStore>(storeOptions);
    }

    BrowserSession tab(const QString &url, bool withProject = true)
    {
        // The tab is put straight into the store and given a view without going through
        // createBrowser, so the call log starts empty. The caller gets its own copy, and a test
        // that changes it has to insert it again for the store to see the change.
        BrowserSession session = BrowserSession::makeNew(url, withProject ? std::optional(serviceId) : std::nullopt);
        store->insertBrowserSession(session);
        browsers.views.insert(session.id);
        return session;
    }
    // Lets the probe in flight answer; true when the check then waits on a timer.
    bool probeAnswered()
    {
        // While a probe is in flight the store has no timer, so one pending wait means that the
        // answer has arrived and the next wait has begun, either before a new probe or before the
        // page loads. Advancing the clock before this point would move time with no timer there to
        // fire.
        return waitUntil([this] { return clock->pendingWaits() == 1; });
    }
    // Reads the tabs back from the configuration manager and not from the store, so it shows what
    // was really handed over for saving.
    QMap<QUuid, BrowserSession> savedTabs() const { return config->loadBrowserSessions(); }

    // Declared before the settings because members are set up in this order and the settings file
    // lies inside it.
    TempDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    // The store's time; the configuration's debounces run on their own clock, so the store's
    // pending waits are the server check's alone.
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    std::shared_ptr<test::ManualClock> configClock = std::make_shared<test::ManualClock>();
    std::unique_ptr<ConfigurationManager> config;
    QUuid serviceId = QUuid::createUuid();
    FakeBrowsers browsers;
    PortReadiness ports;
    // Atomic, so it can be counted up on whichever thread runs the probe while the test reads it.
    std::atomic<int> probes = 0;
    QStringList events;
    QStringList breadcrumbs;
    // Declared last and therefore destroyed first, while the configuration, browsers and ports it
    // points to still exist.
    std::unique_ptr<SessionStore> store;
};

// An address and the host and port to probe for it; no value means that there is no server to wait
// for.
struct EndpointCase {
    const char *name;
    QString address;
    std::optional<SessionStore::ServerEndpoint> expected;
};

// GoogleTest finds this by its name and parameter type and prints the case name in place of the
// raw bytes of the struct.
void PrintTo(const EndpointCase &c, std::ostream *out)
{
    *out << c.name;
}

class ServerEndpointTest : public testing::TestWithParam<EndpointCase> {};

TEST_P(ServerEndpointTest, PortComesFromTheAddressOrItsScheme)
{
    EXPECT_EQ(SessionStore::serverEndpoint(GetParam().address), GetParam().expected);
}

// A port in the address wins. Without one, https gives 443 and any other scheme gives 80, even ws.
// Addresses with no host give nothing, and neither does one that is not valid, here with a space
// in the host and a port above 65535.
INSTANTIATE_TEST_SUITE_P(
    Addresses, ServerEndpointTest,
    testing::Values(
        EndpointCase{
            "HttpsWithoutPortIs443", QStringLiteral("https://localhost/"), {{QStringLiteral("localhost"), 443}}},
        EndpointCase{
            "HttpWithoutPortIs80", QStringLiteral("http://localhost/app"), {{QStringLiteral("localhost"), 80}}},
        EndpointCase{
            "ExplicitPort", QStringLiteral("http://127.0.0.1:5173/x?y=1"), {{QStringLiteral("127.0.0.1"), 5173}}},
        EndpointCase{"HttpsWithPort", QStringLiteral("https://dev.test:8443"), {{QStringLiteral("dev.test"), 8443}}},
        EndpointCase{"OtherSchemeIs80", QStringLiteral("ws://localhost/socket"), {{QStringLiteral("localhost"), 80}}},
        EndpointCase{"EmptyHasNoHost", QString(), std::nullopt},
        EndpointCase{"BlankPageHasNoHost", QStringLiteral("about:blank"), std::nullopt},
        EndpointCase{"FileHasNoHost", QStringLiteral("file:///tmp/page.html"), std::nullopt},
        EndpointCase{"NotAnAddress", QStringLiteral("http://exa mple.com:99999"), std::nullopt}),
    bramblet::test::caseName);

TEST_F(BrowserSessionStoreTest, AddressWithoutHostIsReachedAtOnceWithoutAProbe)
{
    const auto session = tab(QString());
    // The clock is not moved in this test, so all that follows has to happen within this call.
    store->startBrowserSession(session.id, false);
    EXPECT_TRUE(store->serverReachedSessionIds().contains(session.id));
    EXPECT_FALSE(store->isServerCheckRunning(session.id));
    EXPECT_EQ(probes, 0);
    EXPECT_EQ(browsers.calls, QStringList{QStringLiteral("reload(auto)")});
}

TEST_F(BrowserSessionStoreTest, PageLoadsHalfASecondAfterTheServerStartsAnswering)
{
    LatePort port;
    const auto session = tab(QStringLiteral("http://127.0.0.1:%1/").arg(port.port));
    store->startBrowserSession(session.id, false);
    ASSERT_TRUE(store->isServerCheckRunning(session.id));

    // Refused probes back off: 0.25 s, 0.375 s, ... up to 2 s between them.
    for (const auto wait : {250ms, 375ms, 562ms, 843ms, 1264ms, 1896ms, 2000ms, 2000ms}) {
        // Each wait is one and a half times the last with the fraction dropped, up to 2 s: 250
        // gives 375, then 562, 843, 1264 and 1896, and the next would be 2844 and is cut to 2000.
        ASSERT_TRUE(probeAnswered());
        // Stops 1 ms short of the wait, where the timer must still be pending. The last
        // millisecond then fires it and starts the next probe.
        clock->advance(wait - 1ms);
        EXPECT_EQ(clock->pendingWaits(), 1) << "probed early, before " << wait.count() << " ms";
        clock->advance(1ms);
    }
    // After these eight waits 9190 ms have passed with each probe refused, so the page must still
    // be held back.
    EXPECT_FALSE(store->serverReachedSessionIds().contains(session.id));

    ASSERT_TRUE(probeAnswered()); // refused once more
    ASSERT_TRUE(port.open());
    clock->advance(2000ms); // the probe after this wait is accepted
    // This wait is no longer a pause between probes but the half second given to a server that has
    // just begun to answer.
    ASSERT_TRUE(probeAnswered());
    // 499 ms must not be enough and the next 1 ms must be, which fixes the delay at exactly 500
    // ms.
    clock->advance(499ms);
    EXPECT_FALSE(store->serverReachedSessionIds().contains(session.id));
    clock->advance(1ms);
    EXPECT_TRUE(store->serverReachedSessionIds().contains(session.id));
    EXPECT_FALSE(store->isServerCheckRunning(session.id));
    // One load for the whole check; the refused probes must not have caused any.
    EXPECT_EQ(browsers.calls, QStringList{QStringLiteral("reload(auto)")});

    // Reached stays reached: waking again starts no new check.
    store->startBrowserSession(session.id, false);
    EXPECT_FALSE(store->isServerCheckRunning(session.id));
}

TEST_F(BrowserSessionStoreTest, ServerThatNeverAnswersDelaysThePageFiveMinutesAtMost)
{
    LatePort port;
    const auto session = tab(QStringLiteral("http://127.0.0.1:%1/").arg(port.port));
    store->startBrowserSession(session.id, false);
    int rounds = 0;
    while (!store->serverReachedSessionIds().contains(session.id)) {
        // Stops a check that would never give up. At 2 s a round, 200 rounds cover 400 s, well
        // past the limit.
        ASSERT_LT(++rounds, 200);
        ASSERT_TRUE(probeAnswered());
        // No wait between probes is longer than 2 s, so one step is enough to bring on the next
        // probe each time.
        clock->advance(2000ms);
    }
    // Counted from the time at which a new ManualClock starts, so this value has to match that
    // start.
    const qint64 waited = QDateTime(QDate(2026, 1, 5), QTime(9, 0)).secsTo(clock->now());
    EXPECT_GE(waited, SessionStore::kServerCheckSeconds);
    // The clock moves in steps of 2 s, so the end of the check may be noticed a step or two after
    // the limit.
    EXPECT_LE(waited, SessionStore::kServerCheckSeconds + 4);
    // The page is loaded even though no server ever answered, so the user sees the browser's own
    // error and not an endless wait.
    EXPECT_EQ(browsers.calls, QStringList{QStringLiteral("reload(auto)")});
}

TEST_F(BrowserSessionStoreTest, StoppingWhileWaitingCancelsTheCheckAndWakingStartsANewOne)
{
    LatePort port;
    const auto session = tab(QStringLiteral("http://127.0.0.1:%1/").arg(port.port));
    store->startBrowserSession(session.id, false);
    // The check now sits in a wait between two probes, which is the state this test wants to stop
    // it in.
    ASSERT_TRUE(probeAnswered());

    store->stopBrowserSession(session.id);
    EXPECT_FALSE(store->isServerCheckRunning(session.id));
    // The timer has to be gone and not merely ignored, so nothing is left that could start another
    // probe.
    EXPECT_EQ(clock->pendingWaits(), 0);
    EXPECT_TRUE(store->stoppedBrowserSessions().contains(session.id));
    // Stopping only takes the view away. The scroll position, session state and downloads are
    // released on closing, and the tab stays saved so it can be woken again.
    EXPECT_EQ(browsers.calls, QStringList{QStringLiteral("destroy")});
    EXPECT_TRUE(savedTabs().contains(session.id));
    // Longer than the whole check may last, so this also shows that the time limit does not mark a
    // stopped tab as reached.
    clock->advance(400s);
    EXPECT_FALSE(store->serverReachedSessionIds().contains(session.id));

    ASSERT_TRUE(port.open());
    store->startBrowserSession(session.id, false);
    EXPECT_FALSE(store->stoppedBrowserSessions().contains(session.id));
    EXPECT_TRUE(store->isServerCheckRunning(session.id));
    ASSERT_TRUE(probeAnswered());
    // The new check starts afresh with a probe at once, which is accepted, so only the half second
    // is left to wait.
    clock->advance(500ms);
    EXPECT_TRUE(store->serverReachedSessionIds().contains(session.id));
}

TEST_F(BrowserSessionStoreTest, StoppingDuringAProbeIgnoresItsAnswer)
{
    LatePort port;
    // The port is open from the start, so the probe succeeds and would lead to a page load if its
    // answer were used.
    ASSERT_TRUE(port.open());
    const auto session = tab(QStringLiteral("http://127.0.0.1:%1/").arg(port.port));
    store->startBrowserSession(session.id, false);
    store->stopBrowserSession(session.id); // the probe is still in flight
    waitUntil([this] { return probes == 1; });
    // Delivers whatever the probe has posted back, so that a late answer gets its chance to do
    // harm before the checks.
    test::runPostedEvents();
    EXPECT_EQ(clock->pendingWaits(), 0);
    // Twice the half second that follows an accepted probe, so a page load still on its way would
    // show up.
    clock->advance(1s);
    EXPECT_FALSE(store->serverReachedSessionIds().contains(session.id));
}

TEST_F(BrowserSessionStoreTest, WakingASleepableTabCreatesABrowserOnlyWhenForced)
{
    const auto session = tab(QString());
    // Removes the view that tab() registered, so the store has to decide whether to create one.
    browsers.views.clear();
    browsers.sleepable.insert(session.id);
    store->startBrowserSession(session.id, false);
    EXPECT_FALSE(browsers.calls.contains(QStringLiteral("create")));
    // The server counts as reached although no browser was made, so the check does not depend on
    // the view.
    EXPECT_TRUE(store->serverReachedSessionIds().contains(session.id));

    store->stopBrowserSession(session.id);
    // Drops the "destroy" of the stop above, so the list below holds only what waking does.
    browsers.calls.clear();
    store->startBrowserSession(session.id, true);
    // The browser has to come before the reload, because an automatic reload is skipped for a tab
    // without a view.
    EXPECT_EQ(browsers.calls, (QStringList{QStringLiteral("create"), QStringLiteral("reload(auto)")}));

    // A tab that may not sleep gets its browser without force.
    const auto awake = tab(QString());
    browsers.views.remove(awake.id);
    browsers.calls.clear();
    store->startBrowserSession(awake.id, false);
    EXPECT_EQ(browsers.calls.first(), QStringLiteral("create"));
}

TEST_F(BrowserSessionStoreTest, AutomaticReloadOnlyForALiveIdleViewThatNeverLoaded)
{
    struct Case {
        const char *name;
        bool hasView;
        bool loading;
        bool loaded;
        bool reloads;
    };
    // The first case meets every condition and reloads. Each of the others breaks just one of
    // them, so a failure points to the condition that was missed.
    for (const Case &c : {Case{"fresh view", true, false, false, true}, Case{"no view", false, false, false, false},
                          Case{"still loading", true, true, false, false}, Case{"loaded", true, false, true, false}}) {
        SCOPED_TRACE(c.name);
        auto session = tab(QString());
        session.hasLoadedSuccessfully = c.loaded;
        // Inserting under the same id replaces the stored tab, which is how the changed flag
        // reaches the store.
        store->insertBrowserSession(session);
        if (!c.hasView)
            browsers.views.remove(session.id);
        if (c.loading)
            browsers.loading.insert(session.id);
        browsers.calls.clear();
        // Called directly, with no server check, so only the decision about the reload is tested.
        store->markServerReached(session.id, false);
        EXPECT_EQ(browsers.calls.contains(QStringLiteral("reload(auto)")), c.reloads);
    }
}

TEST_F(BrowserSessionStoreTest, ReloadWhenReachedRunsTheDeferredReloadEvenAfterALoad)
{
    auto session = tab(QString());
    session.hasLoadedSuccessfully = true;
    store->insertBrowserSession(session);
    // The address is empty, so the server counts as reached within this call. Passing true selects
    // the deferred reload, which runs even though the tab has loaded before and an automatic
    // reload would be skipped.
    store->startServerCheck(session, true);
    EXPECT_EQ(browsers.calls, QStringList{QStringLiteral("deferredReload")});
}

TEST_F(BrowserSessionStoreTest, NavigationKeepsTheTitleWhenThePageHasNoneAndIsSaved)
{
    const auto session = tab(QStringLiteral("http://localhost:3000/"));
    store->updateBrowserSession(session.id, QStringLiteral("http://localhost:3000/a"), QStringLiteral("Page A"));
    // An empty title stands for a page that has none. The shown title stays "Page A", while
    // lastPageTitle follows the page and becomes empty.
    store->updateBrowserSession(session.id, QStringLiteral("http://localhost:3000/b"), QString());
    const auto now = store->browserSessions().value(session.id);
    EXPECT_EQ(now.url, QStringLiteral("http://localhost:3000/b"));
    EXPECT_EQ(now.title, QStringLiteral("Page A"));
    EXPECT_EQ(now.lastPageTitle, QString());
    // The test never asks for a save, so the navigation itself has to pass the new address on to
    // the configuration.
    EXPECT_EQ(savedTabs().value(session.id).url, QStringLiteral("http://localhost:3000/b"));

    store->setBrowserSessionSleep(session.id, BrowserSession::TabSleep::never);
    EXPECT_EQ(savedTabs().value(session.id).sleep, BrowserSession::TabSleep::never);

    // Unknown tabs change nothing.
    const QUuid stranger = QUuid::createUuid();
    store->updateBrowserSession(stranger, QStringLiteral("http://x/"), QStringLiteral("X"));
    store->setBrowserSessionSleep(stranger, BrowserSession::TabSleep::never);
    // Even a forced start must not begin a check for a tab the store does not hold.
    store->startBrowserSession(stranger, true);
    EXPECT_FALSE(store->browserSessions().contains(stranger));
    EXPECT_FALSE(store->isServerCheckRunning(stranger));
}

TEST_F(BrowserSessionStoreTest, ClosingReleasesEverythingAndDeletesOnlyATabWithAProject)
{
    const auto owned = tab(QStringLiteral("http://localhost:3000/"));
    // Makes sure the tab is in the configuration first, so its absence after closing proves a
    // deletion.
    store->saveBrowserSessions();
    ASSERT_TRUE(savedTabs().contains(owned.id));
    store->closeBrowserSession(owned.id);
    EXPECT_FALSE(store->browserSessions().contains(owned.id));
    EXPECT_FALSE(savedTabs().contains(owned.id));
    // The view is destroyed before the rest of the tab's browser state is let go, and each step
    // happens once.
    EXPECT_EQ(browsers.calls,
              (QStringList{QStringLiteral("destroy"), QStringLiteral("forgetScroll"), QStringLiteral("release"),
                           QStringLiteral("forgetDownloads")}));
    EXPECT_EQ(events, QStringList{QStringLiteral("browser_panel_closed")});
    EXPECT_EQ(breadcrumbs, QStringList{QStringLiteral("browser: Closed browser panel")});

    // A tab without a project takes the same way out of the store.
    const auto loose = tab(QStringLiteral("http://localhost:3000/"), false);
    store->closeBrowserSession(loose.id);
    EXPECT_FALSE(store->browserSessions().contains(loose.id));

    // An unknown tab still releases its browser state and is reported.
    browsers.calls.clear();
    store->closeBrowserSession(QUuid::createUuid());
    // The same four release calls as for a known tab, so browser state left behind by a tab the
    // store has lost is still let go.
    EXPECT_EQ(browsers.calls.size(), 4);
    // One event for each of the three closings, the unknown tab included.
    EXPECT_EQ(events.size(), 3);
}

} // namespace
