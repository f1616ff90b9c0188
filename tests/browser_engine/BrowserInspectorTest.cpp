// A tab's inspector through the manager, with the engine's real developer tools: toggling records
// its events and guide tasks and makes or closes the tools, "Inspect Element" on a closed panel
// opens it and waits for the tools, the tools outlive the tab's page and inspect its next one, and
// the entry points called from another thread take effect on the manager's.

#include "PageServer.h"
#include "TabRecords.h"
#include "browser/BrowserDevToolsSession.h"
#include "browser/BrowserManager.h"
#include "browser/BrowserManagerPort.h"
#include "model/EnumText.h"
#include "model/GuideTask.h"
#include "support/EventLoop.h"
#include "support/TestSupport.h"

#include <QSet>
#include <QStringList>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <thread>

using namespace bramblet;
using bramblet::test::PageServer;
using bramblet::test::waitUntil;

namespace {

// The page runs no script and logs nothing, so console output seen by the tools comes only from
// what a test runs in it.
const QByteArray inspectorTestPage = "<html><head><title>Tools</title></head><body>page</body></html>";

// The panel state as the panes' store keeps it, and what the manager records.
struct InspectorRig {
    test::TabRecords tabs;
    // A tab's panel is open exactly while its id is in this set. The manager reads and writes it
    // only through the hooks, so a tab never added counts as closed.
    QSet<QUuid> open;
    // One flat log for four hooks, so a test can compare the order of calls of different kinds as
    // well as their content.
    QStringList events;
    QList<QUrl> openedExternally;
    PageServer server;
    // Declared last so that it is destroyed first: its hooks write to the members above, which
    // have to be alive for as long as it can call them.
    std::unique_ptr<BrowserManager> manager;

    // The hooks capture this, so a rig has to stay at the address where it was built. They are
    // filled in before the manager is made because they are moved into it.
    InspectorRig()
    {
        server.listen();
        server.setPage(QStringLiteral("/"), inspectorTestPage);
        BrowserManager::Hooks hooks = tabs.hooks();
        hooks.isInspectorOpen = [this](const QUuid &id) { return open.contains(id); };
        hooks.setInspectorOpen = [this](const QUuid &id, bool isOpen) {
            // Both arms are cast to void because insert returns an iterator and remove a bool, and
            // the conditional needs one type.
            isOpen ? void(open.insert(id)) : void(open.remove(id));
        };
        // Closes the panel like setInspectorOpen with false, but also leaves a "forget" entry, so
        // a test can tell a forgotten tab from one merely toggled shut.
        hooks.forgetInspector = [this](const QUuid &id) {
            open.remove(id);
            events.append(QStringLiteral("forget"));
        };
        // Only the "opened" property is kept. A toggle that opens the panel reads
        // "browserInspectorToggled opened=true" in the log.
        hooks.track = [this](const QString &event, const QMap<QString, QString> &properties) {
            events.append(event + QStringLiteral(" opened=") + properties.value(QStringLiteral("opened")));
        };
        hooks.trackFeatureUse = [this](const QString &feature) { events.append(QStringLiteral("use ") + feature); };
        hooks.completeGuideTask = [this](GuideTask task) { events.append(QStringLiteral("guide ") + enumText(task)); };
        hooks.openExternally = [this](const QUrl &url) { openedExternally.append(url); };
        manager = std::make_unique<BrowserManager>(std::move(hooks));
    }

    // A tab whose page has loaded.
    QUuid loadedTab()
    {
        const QUuid id = tabs.add(server.url(QStringLiteral("/")));
        manager->createBrowser(id);
        // The outcome of the wait is not reported: the id is returned either way, so a test that
        // depends on the load asserts tabs.loaded itself.
        waitUntil([&] { return tabs.loaded(id); });
        return id;
    }
};

TEST(BrowserInspectorTest, TogglingTwiceOpensThenClosesAndLeavesNoTools)
{
    InspectorRig rig;
    const QUuid id = rig.loadedTab();
    ASSERT_TRUE(rig.tabs.loaded(id));
    EXPECT_EQ(rig.manager->devToolsSession(id), nullptr) << "closed panel: no tools";

    rig.manager->toggleInspector(id);
    EXPECT_TRUE(rig.manager->isInspectorOpen(id));
    EXPECT_TRUE(rig.manager->devToolsSessions().isEmpty()) << "the tools are made when a pane asks";
    // This call makes the tools, so the check that there are none yet has to come before it.
    BrowserDevToolsSession *tools = rig.manager->devToolsSession(id);
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(rig.manager->devToolsSession(id), tools) << "asked again: the same tools";
    EXPECT_EQ(rig.manager->page(id)->devToolsPage(), tools->frontEnd());
    EXPECT_TRUE(waitUntil([&] { return tools->isFrontendReady(); }));

    rig.manager->toggleInspector(id);
    EXPECT_FALSE(rig.manager->isInspectorOpen(id));
    EXPECT_TRUE(rig.manager->devToolsSessions().isEmpty());
    // The tab's page is still there after the panel closes; only its link to the tools' front end
    // is gone.
    EXPECT_EQ(rig.manager->page(id)->devToolsPage(), nullptr);
    // The whole list is compared, so an extra or repeated event fails too. Each toggle records the
    // tracked event first and the guide task second.
    EXPECT_EQ(rig.events,
              (QStringList{"browserInspectorToggled opened=true", "guide browserInspector",
                           "browserInspectorToggled opened=false", "guide closeBrowserInspector"}));
    rig.manager->destroyBrowser(id);
}

TEST(BrowserInspectorTest, InspectElementOnAClosedPanelOpensItAndInspectsOnceTheToolsAreReady)
{
    InspectorRig rig;
    const QUuid id = rig.loadedTab();
    rig.manager->inspectElement(id);
    EXPECT_TRUE(rig.manager->isInspectorOpen(id));
    // Opening the panel this way records no browserInspectorToggled event, unlike toggleInspector.
    EXPECT_EQ(rig.events, (QStringList{"guide browserInspector", "use inspectElement"}));
    // Read from the map and not through devToolsSession, which would make the tools itself and
    // hide whether inspectElement had done so.
    BrowserDevToolsSession *tools = rig.manager->devToolsSessions().value(id);
    ASSERT_NE(tools, nullptr);
    // The front end loads while events run, and none have been run since inspectElement. The
    // pending inspection can only be seen in this state, hence an assertion.
    ASSERT_FALSE(tools->isFrontendReady());
    EXPECT_TRUE(tools->inspectWhenReady()) << "the inspection waits for the tools";
    ASSERT_TRUE(waitUntil([&] { return tools->isFrontendReady(); }));
    EXPECT_FALSE(tools->inspectWhenReady()) << "carried out as they became ready";

    // With the tools ready the inspection is asked for at once.
    rig.manager->inspectElement(id);
    // Checked without waiting: once the tools are ready, the request must not be left pending even
    // briefly.
    EXPECT_FALSE(tools->inspectWhenReady());
    EXPECT_EQ(rig.manager->devToolsSessions().value(id), tools);

    // A tab without a page only has its panel opened.
    const QUuid asleep = rig.tabs.add(rig.server.url(QStringLiteral("/")));
    rig.manager->inspectElement(asleep);
    EXPECT_TRUE(rig.manager->isInspectorOpen(asleep));
    EXPECT_FALSE(rig.manager->devToolsSessions().contains(asleep));
    rig.manager->destroyBrowser(id);
}

// The tools' own close button (what it calls in the tools' page) closes the tab's inspector as the
// panel's does.
TEST(BrowserInspectorTest, TheToolsOwnCloseButtonClosesTheInspector)
{
    InspectorRig rig;
    const QUuid id = rig.loadedTab();
    rig.manager->toggleInspector(id);
    BrowserDevToolsSession *tools = rig.manager->devToolsSession(id);
    ASSERT_NE(tools, nullptr);
    // The script below calls an object that belongs to the tools' own page, so that page has to be
    // up first.
    ASSERT_TRUE(waitUntil([&] { return tools->isFrontendReady(); }));
    // Drops the entries from opening the panel, so the comparison at the end covers the close
    // alone.
    rig.events.clear();
    tools->frontEnd()->runJavaScript(QStringLiteral("InspectorFrontendHost.closeWindow()"));
    EXPECT_TRUE(waitUntil([&] { return !rig.manager->isInspectorOpen(id); }));
    EXPECT_TRUE(rig.manager->devToolsSessions().isEmpty());
    EXPECT_EQ(rig.events, (QStringList{"browserInspectorToggled opened=false", "guide closeBrowserInspector"}));
    rig.manager->destroyBrowser(id);
}

// The tools' front end stays the tools: web addresses it wants open in the desktop's browser and
// anything else goes nowhere; when its process ends the tools load again and inspect the page.
TEST(BrowserInspectorTest, TheToolsStayInsideAndComeBackAfterTheirProcessEnds)
{
    InspectorRig rig;
    const QUuid id = rig.loadedTab();
    rig.manager->toggleInspector(id);
    BrowserDevToolsSession *tools = rig.manager->devToolsSession(id);
    ASSERT_NE(tools, nullptr);
    ASSERT_TRUE(waitUntil([&] { return tools->isFrontendReady(); }, 30000));
    // Kept to compare with later: the front end must still be at this address after its scripts
    // have tried to leave it.
    const QUrl front = tools->frontEnd()->url();
    ASSERT_EQ(front.scheme(), QStringLiteral("devtools"));

    // No row is both allowed and opened outside. A row with both false is simply dropped, as with
    // mailto and file. The upper-case HTTP row counts as a web address because QUrl lower-cases
    // the scheme when it parses.
    const struct {
        const char *url;
        bool allowed;
        bool opensOutside;
    } cases[] = {
        {"devtools://devtools/bundled/devtools_app.html", true, false},
        {"about:blank", true, false},
        {"https://example.com/docs", false, true},
        {"HTTP://example.com/", false, true},
        {"mailto:someone@example.com", false, false},
        {"file:///etc/passwd", false, false},
        {"relative/path", false, false},
        {"", false, false},
    };
    for (const auto &c : cases) {
        rig.openedExternally.clear();
        // The call both answers and acts: for a web address it returns false and has called
        // openExternally by the time it returns, so the count can be checked without waiting.
        EXPECT_EQ(tools->allowsFrontEndNavigation(QUrl(QString::fromLatin1(c.url))), c.allowed) << c.url;
        EXPECT_EQ(rig.openedExternally.size(), c.opensOutside ? 1 : 0) << c.url;
    }

    // What the front end's own script does meets the same rules.
    rig.openedExternally.clear();
    // Three attempts of which two should get out: the https addresses reach openExternally, and
    // the mailto one must not add a third.
    tools->frontEnd()->runJavaScript(QStringLiteral("location.href = 'https://example.com/guide'; "
                                                    "window.open('https://example.org/other'); "
                                                    "window.open('mailto:someone@example.com');"));
    ASSERT_TRUE(waitUntil([&] { return rig.openedExternally.size() == 2; }, 10000)) << rig.openedExternally.size();
    // Compared as sets because the changed location and the new window may be reported in either
    // order.
    EXPECT_EQ(QSet<QUrl>(rig.openedExternally.cbegin(), rig.openedExternally.cend()),
              (QSet<QUrl>{QUrl(QStringLiteral("https://example.com/guide")),
                          QUrl(QStringLiteral("https://example.org/other"))}));
    // Lets events already posted run first, so a navigation still on its way would show in the
    // address checked next.
    test::runPostedEvents();
    EXPECT_EQ(tools->frontEnd()->url(), front) << "the tools stayed";

    const qint64 pid = tools->frontEnd()->renderProcessPid();
    // Guards the kill below: a pid of 0 would signal the test's own process group, and -1 every
    // process it may signal.
    ASSERT_GT(pid, 0);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    // The loss has to be seen first. Waiting straight away for ready tools could succeed on the
    // state from before the kill.
    ASSERT_TRUE(waitUntil([&] { return !tools->isFrontendReady(); }, 20000));
    ASSERT_TRUE(waitUntil([&] { return tools->isFrontendReady(); }, 30000)) << "loaded again";
    EXPECT_NE(tools->frontEnd()->renderProcessPid(), pid);
    // The session and its front end page are the same objects as before and only the process
    // behind them is new, so pointers held elsewhere still hold.
    EXPECT_EQ(rig.manager->page(id)->devToolsPage(), tools->frontEnd());
    EXPECT_EQ(rig.manager->devToolsSession(id), tools);
    rig.manager->destroyBrowser(id);
}

// What "Send to agent" can send is asked of the tab's tools, kind by kind.
TEST(BrowserInspectorTest, TheToolsSayWhatTheyCanSendToAnAgent)
{
    using Kind = BrowserDevToolsSession::AgentContextKind;
    EXPECT_EQ(BrowserDevToolsSession::agentContextKinds(),
              (QList<Kind>{Kind::errors, Kind::console, Kind::network, Kind::element}));
    // Every kind must survive the trip to text and back, so a new kind added to the list is
    // covered here without further changes.
    for (const Kind kind : BrowserDevToolsSession::agentContextKinds()) {
        EXPECT_EQ(BrowserDevToolsSession::agentContextKindFromText(BrowserDevToolsSession::agentContextKindText(kind)),
                  kind);
    }
    // Text that matches no kind exactly gives nullopt and does not fall back to some kind.
    EXPECT_EQ(BrowserDevToolsSession::agentContextKindFromText(QStringLiteral("Errors")), std::nullopt);

    InspectorRig rig;
    const QUuid id = rig.loadedTab();
    rig.manager->toggleInspector(id);
    BrowserDevToolsSession *tools = rig.manager->devToolsSession(id);
    ASSERT_NE(tools, nullptr);
    EXPECT_TRUE(tools->availableContext().isEmpty());
    // A kind with nothing to send gives nullopt, not an empty text.
    EXPECT_EQ(tools->agentContext(Kind::errors), std::nullopt);
    rig.manager->page(id)->runJavaScript(QStringLiteral("console.log('plain'); console.error('broken')"));
    // The error is logged after the plain line, so once errors are available the plain message is
    // expected to have arrived as well.
    ASSERT_TRUE(waitUntil([&] { return tools->availableContext().contains(Kind::errors); }, 10000));
    // An error counts under both kinds, a plain log line only under console. Network and element
    // stay out of the list, which keeps the order of agentContextKinds.
    EXPECT_EQ(tools->availableContext(), (QList<Kind>{Kind::errors, Kind::console}));
    const std::optional<QString> errors = tools->agentContext(Kind::errors);
    ASSERT_TRUE(errors.has_value());
    EXPECT_TRUE(
        errors->startsWith(QStringLiteral("Console errors and warnings of ") + rig.server.url(QStringLiteral("/"))))
        << errors->toStdString();
    EXPECT_TRUE(errors->contains(QStringLiteral("broken")));
    EXPECT_FALSE(errors->contains(QStringLiteral("plain")));
    EXPECT_TRUE(tools->agentContext(Kind::console)->contains(QStringLiteral("plain")));
    rig.manager->destroyBrowser(id);
}

TEST(BrowserInspectorTest, ToolsOutliveTheTabsPageAndInspectItsNextOne)
{
    InspectorRig rig;
    const QUuid id = rig.loadedTab();
    rig.manager->toggleInspector(id);
    BrowserDevToolsSession *tools = rig.manager->devToolsSession(id);
    ASSERT_NE(tools, nullptr);
    ASSERT_TRUE(waitUntil([&] { return tools->isFrontendReady(); }));

    // A parked tab being inspected is not put to sleep (its tools would lose their page).
    rig.manager->sleepNow(id);
    // The script's round trip and the posted events give a sleep that was wrongly started time to
    // happen. Checked at once, the tab might look awake only because nothing had run yet.
    test::evaluateInTab(*rig.manager, id, QStringLiteral("true"));
    test::runPostedEvents();
    EXPECT_FALSE(rig.manager->isAsleep(id));

    rig.manager->destroyBrowser(id);
    // The map is read before devToolsSession is called, since that call could make new tools and
    // so mask the loss of the old ones.
    EXPECT_EQ(rig.manager->devToolsSessions().value(id), tools);
    EXPECT_EQ(tools->inspectedPage(), nullptr);
    EXPECT_EQ(rig.manager->devToolsSession(id), tools) << "kept while the panel is open, without a page";

    rig.manager->createBrowser(id);
    ASSERT_NE(rig.manager->page(id), nullptr);
    // Nobody asks for the tools again here: createBrowser itself joins the waiting session to the
    // new page, before it returns.
    EXPECT_EQ(tools->inspectedPage(), rig.manager->page(id));
    EXPECT_EQ(rig.manager->page(id)->devToolsPage(), tools->frontEnd());
    EXPECT_TRUE(waitUntil([&] { return rig.tabs.loaded(id) && tools->isFrontendReady(); }))
        << "the tools connect to the new page";

    // The tab is closed: its panel state is forgotten and its tools go (the session store's call).
    BrowserManagerHost host(*rig.manager);
    // Losing the page alone kept the panel and its tools above, so it takes the release that
    // follows to end both.
    host.destroyBrowser(id);
    host.releaseSessionState(id);
    EXPECT_FALSE(rig.manager->isInspectorOpen(id));
    EXPECT_TRUE(rig.manager->devToolsSessions().isEmpty());
    EXPECT_EQ(rig.events.count(QStringLiteral("forget")), 1);
    // A tab without tools only has its state forgotten.
    rig.manager->closeInspector(QUuid::createUuid());
    EXPECT_EQ(rig.events.count(QStringLiteral("forget")), 2);
}

TEST(BrowserInspectorTest, EntryPointsCalledFromAnotherThreadActOnTheManagersThread)
{
    InspectorRig rig;
    const QUuid id = rig.loadedTab();
    // The join means the call has returned, while this thread has not run its event loop since.
    // That makes the next check certain and not a race.
    std::thread([&] { rig.manager->toggleInspector(id); }).join();
    EXPECT_FALSE(rig.manager->isInspectorOpen(id)) << "queued, not run on the calling thread";
    EXPECT_TRUE(waitUntil([&] { return rig.manager->isInspectorOpen(id); }));
    EXPECT_TRUE(rig.events.contains(QStringLiteral("browserInspectorToggled opened=true")));

    std::thread([&] { rig.manager->inspectElement(id); }).join();
    EXPECT_TRUE(waitUntil([&] { return rig.events.contains(QStringLiteral("use inspectElement")); }));
    // No pane has asked for this tab's tools, so it is the inspection that made them.
    EXPECT_TRUE(rig.manager->devToolsSessions().contains(id));

    // The record is set to parked by hand, so the change to attaching awaited below can only come
    // from forceReattach.
    rig.tabs.sessions[id].attachmentState = BrowserSession::AttachmentState::parked;
    std::thread([&] { rig.manager->forceReattach(id); }).join();
    EXPECT_TRUE(waitUntil(
        [&] { return rig.tabs.sessions.value(id).attachmentState == BrowserSession::AttachmentState::attaching; }));

    // Calls still queued when the manager goes do nothing.
    rig.events.clear();
    // The order matters: the toggle is queued, the manager is destroyed, and only then do events
    // run. A call that still took effect would show up in rig.events, which outlives the manager.
    std::thread([&] { rig.manager->toggleInspector(id); }).join();
    rig.manager->destroyBrowser(id);
    rig.manager.reset();
    test::runPostedEvents();
    EXPECT_TRUE(rig.events.isEmpty());
}

} // namespace
