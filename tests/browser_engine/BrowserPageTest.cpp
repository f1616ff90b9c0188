// A tab's page with the real engine: the page scripts reach the application over the bridge
// (console, shortcuts, page input dropped), page dialogs wait as cards and resume the page,
// downloads land in the folder under clean unused names, new windows and outside links open as
// tabs, a sign-in is asked once, a killed render process is recovered, and a sleeping tab wakes
// with its scroll position back.

#include "PageServer.h"
#include "TabRecords.h"
#include "browser/BrowserAgentHooks.h"
#include "browser/BrowserCoordinator.h"
#include "browser/BrowserDownloads.h"
#include "browser/BrowserManager.h"
#include "browser/BrowserPageDialogs.h"
#include "browser/BrowserPopupWindow.h"
#include "browser/ClickLog.h"
#include "browser/InspectableWebView.h"
#include "browser_panes/BrowserWindowTheme.h"
#include "model/BuiltInTheme.h"
#include "model/Log.h"
#include "support/EventLoop.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QMap>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using namespace bramblet;
using bramblet::test::PageServer;
using bramblet::test::waitUntil;

namespace {

struct OpenedTab {
    QUrl url;
    QUuid beside;
    bool inheritProject = false;
};

struct PageRig : test::TabRecords {
    QList<OpenedTab> openedTabs;
    QList<QUrl> openedExternally;
    std::optional<qint64> sleepDelay;
    // A new tab asked for by a page is made and loaded, as the pane store does.
    bool makeOpenedTabs = false;
    QList<QUuid> madeTabs;
    // Download-only tabs handed back: (tab, opener); `sharePane`: both are tabs of one pane.
    QList<std::pair<QUuid, QUuid>> returnedTabs;
    bool sharePane = true;
    std::unique_ptr<BrowserManager> manager;

    PageRig()
    {
        BrowserManager::Hooks hooks = this->hooks();
        hooks.openLinkInNewTab = [this](const QUrl &url, const QUuid &beside, bool inherit) {
            openedTabs.append({url, beside, inherit});
            if (makeOpenedTabs) {
                madeTabs.append(open(url.toString()));
            }
            return true;
        };
        hooks.returnDownloadTabToOpener = [this](const QUuid &tab, const QUuid &opener,
                                                 const std::function<void()> &moveDownloads) {
            returnedTabs.append({tab, opener});
            if (sharePane) {
                moveDownloads();
                manager->destroyBrowser(tab);
                sessions.remove(tab);
            }
        };
        hooks.openExternally = [this](const QUrl &url) { openedExternally.append(url); };
        hooks.sleepDelay = [this](const QUuid &, bool) { return sleepDelay; };
        manager = std::make_unique<BrowserManager>(std::move(hooks));
    }

    QUuid open(const QString &url, std::optional<QUuid> projectId = std::nullopt)
    {
        const QUuid id = add(url, projectId);
        manager->createBrowser(id);
        return id;
    }

    QVariant evaluate(const QUuid &id, const QString &script) { return test::evaluateInTab(*manager, id, script); }
};

// The engine's dialog calls wait in a nested event loop, under which a test's own wait does not
// return: a test answers from the dialogs' change signal, as the pane would.
struct DialogResponder {
    QList<BrowserPageDialog> seen;
    std::function<std::optional<BrowserPageDialog::Answer>(const BrowserPageDialog &)> answer;

    DialogResponder(BrowserPageDialogs &dialogs, const QUuid &tab)
    {
        QObject::connect(&dialogs, &BrowserPageDialogs::changed, &context, [this, &dialogs, tab](const QUuid &id) {
            const std::optional<BrowserPageDialog> current = dialogs.current(tab);
            if (id != tab || !current || (!seen.isEmpty() && seen.last().id == current->id)) {
                return;
            }
            seen.append(*current);
            QTimer::singleShot(0, &context, [this, &dialogs, tab, dialog = *current] {
                if (!answer) {
                    return;
                }
                if (const auto given = answer(dialog)) {
                    answered.append(dialogs.answer(tab, dialog.id, *given));
                }
            });
        });
    }
    QList<bool> answered;
    QObject context;
};

// The click log as written so far.
QString clickLogText()
{
    clicklog::flush();
    QFile file(clicklog::defaultPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

const QByteArray plainPage = "<html><head><title>plain</title></head><body>plain</body></html>";

TEST(BrowserPageTest, ConsoleReachesTheTabThroughTheBridge)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"),
                   "<html><body><script>"
                   "console.warn('careful', {a: 1});"
                   "console.log('x'.repeat(30000));"
                   "console.debug('quiet');"
                   "</script></body></html>");
    PageRig rig;
    const QUuid tab = rig.open(server.url(QStringLiteral("/")));
    ASSERT_TRUE(waitUntil([&] { return rig.manager->consoleLogs(tab).size() >= 3; }));
    const QList<ConsoleLogEntry> entries = rig.manager->consoleLogs(tab);
    EXPECT_EQ(entries.at(0).level, ConsoleLogEntry::Level::warn);
    EXPECT_EQ(entries.at(0).message, QStringLiteral("careful {\n  \"a\": 1\n}"));
    EXPECT_EQ(entries.at(1).message, QString(20000, u'x') + QStringLiteral("… (30000 characters in total)"));
    EXPECT_EQ(entries.at(2).level, ConsoleLogEntry::Level::debug);
}

// A camera card still open when its page loads another document goes, refused: the engine drops
// the request without a word, and an Allow would have let the old page's site in.
TEST(BrowserPageTest, ACameraCardGoesWhenItsPageLeavesForAnotherDocument)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), "<html><body>first</body></html>");
    server.setPage(QStringLiteral("/camera"),
                   "<html><body><script>"
                   "window.outcome = '';"
                   "navigator.mediaDevices.getUserMedia({video: true})"
                   ".then(() => { window.outcome = 'granted'; }, (e) => { window.outcome = e.name; });"
                   "</script></body></html>");
    PageRig rig;
    const QUuid tab = rig.open(server.url(QStringLiteral("/camera")));
    ASSERT_TRUE(waitUntil([&] { return rig.manager->pageDialogs().count(tab) == 1; }));
    EXPECT_EQ(rig.manager->pageDialogs().current(tab)->message, QStringLiteral("This page wants to use your camera."));

    rig.manager->load(tab, QUrl(server.url(QStringLiteral("/"))));
    ASSERT_TRUE(waitUntil([&] { return rig.manager->pageDialogs().count(tab) == 0; }));
    EXPECT_TRUE(rig.manager->allowedMediaCapture().isEmpty());
    ASSERT_TRUE(
        waitUntil([&] { return rig.evaluate(tab, QStringLiteral("document.body.innerText")).toString() == u"first"; }));

    // The camera page asks again when it comes back.
    rig.manager->load(tab, QUrl(server.url(QStringLiteral("/camera"))));
    EXPECT_TRUE(waitUntil([&] { return rig.manager->pageDialogs().count(tab) == 1; }));
}

// "Allow" on a camera card is remembered for the site: the site's other cards, in other tabs too,
// that ask for no more than the camera go with it, and their pages are granted; a card that also
// asks for the microphone, and another site's, keep waiting. "Don't Allow" is not remembered and
// answers its own card only.
TEST(BrowserPageTest, AnAllowedSiteServesItsWaitingCameraCardsInOtherTabs)
{
    const QByteArray askPage = "<html><body><script>"
                               "window.outcome = '';"
                               "navigator.mediaDevices.getUserMedia(%1)"
                               ".then(() => { window.outcome = 'granted'; }, (e) => { window.outcome = e.name; });"
                               "</script></body></html>";
    PageServer server;
    PageServer otherSite;
    ASSERT_TRUE(server.listen());
    ASSERT_TRUE(otherSite.listen());
    server.setPage(QStringLiteral("/camera"), QByteArray(askPage).replace("%1", "{video: true}"));
    server.setPage(QStringLiteral("/both"), QByteArray(askPage).replace("%1", "{video: true, audio: true}"));
    otherSite.setPage(QStringLiteral("/camera"), QByteArray(askPage).replace("%1", "{video: true}"));
    PageRig rig;
    const QUuid first = rig.open(server.url(QStringLiteral("/camera")));
    const QUuid second = rig.open(server.url(QStringLiteral("/camera")));
    const QUuid both = rig.open(server.url(QStringLiteral("/both")));
    const QUuid elsewhere = rig.open(otherSite.url(QStringLiteral("/camera")));
    const auto cards = [&](const QUuid &tab) { return rig.manager->pageDialogs().count(tab); };
    const auto outcome = [&](const QUuid &tab) {
        return rig.evaluate(tab, QStringLiteral("window.outcome")).toString();
    };
    const auto answer = [&](const QUuid &tab, bool allow) {
        BrowserPageDialog::Answer given;
        given.accepted = allow;
        return rig.manager->pageDialogs().answer(tab, rig.manager->pageDialogs().current(tab)->id, given);
    };
    for (const QUuid &tab : {first, second, both, elsewhere}) {
        ASSERT_TRUE(waitUntil([&] { return cards(tab) == 1; }));
    }

    ASSERT_TRUE(answer(second, false));
    EXPECT_TRUE(waitUntil([&] { return outcome(second) == u"NotAllowedError"; }));
    EXPECT_EQ(cards(first), 1) << "a refusal is not remembered";
    rig.manager->reload(second);
    ASSERT_TRUE(waitUntil([&] { return cards(second) == 1; }));

    ASSERT_TRUE(answer(first, true));
    EXPECT_EQ(cards(first), 0);
    EXPECT_EQ(cards(second), 0) << "the site's other camera card is answered with the grant";
    for (const QUuid &tab : {first, second}) {
        // Granted; without a camera the engine then finds none, but the page was let in.
        EXPECT_TRUE(waitUntil([&] { return !outcome(tab).isEmpty(); }));
        EXPECT_NE(outcome(tab), QStringLiteral("NotAllowedError"));
    }
    EXPECT_EQ(cards(both), 1) << "the microphone is not allowed yet";
    EXPECT_EQ(cards(elsewhere), 1) << "another site";
    EXPECT_EQ(outcome(both), QString());

    ASSERT_TRUE(answer(both, true));
    EXPECT_TRUE(waitUntil([&] { return !outcome(both).isEmpty(); }));
    EXPECT_NE(outcome(both), QStringLiteral("NotAllowedError"));
    EXPECT_EQ(cards(elsewhere), 1);
    for (const QUuid &tab : {first, second, both, elsewhere}) {
        rig.manager->destroyBrowser(tab);
    }
}

// The page's own scripts tell the pane the link under the pointer (kept across the gap between
// two links, gone 100 ms after leaving one) and the address a script-driven navigation goes to.
TEST(BrowserPageTest, HoveredLinksAndScriptNavigations)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"),
                   "<html><body><a id='one' href='/docs?page=1'>One</a> <span id='gap'>gap</span> "
                   "<a id='two' href='other.html'>Two</a> <a id='app' href='/app/settings'>App</a><script>"
                   "document.getElementById('app').addEventListener('click', (e) => { e.preventDefault(); "
                   "fetch('/data.json'); });"
                   "</script></body></html>");
    server.setReply(QStringLiteral("/data.json"), {"{}", "application/json", {}, 200, {}, "Staging", true});
    PageRig rig;
    const QUuid tab = rig.open(server.url(QStringLiteral("/")));
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }));
    const auto over = [&](const char *id) {
        rig.evaluate(tab,
                     QStringLiteral("document.getElementById('%1').dispatchEvent(new MouseEvent('mouseover', "
                                    "{bubbles: true, composed: true})); true")
                         .arg(QLatin1String(id)));
    };
    QStringList seen;
    QObject::connect(rig.manager.get(), &BrowserManager::hoveredLinkChanged, rig.manager.get(),
                     [&](const QUuid &) { seen.append(rig.manager->hoveredLink(tab)); });
    over("one");
    ASSERT_TRUE(waitUntil([&] { return !rig.manager->hoveredLink(tab).isEmpty(); }));
    EXPECT_EQ(rig.manager->hoveredLink(tab), server.url(QStringLiteral("/docs?page=1")));
    // The pointer crosses the gap within one task of the page: on a busy machine two separate calls
    // can be further apart than the 100 ms the link is kept, which is the pointer resting on the gap.
    rig.evaluate(tab,
                 QStringLiteral("for (const id of ['gap', 'two']) document.getElementById(id).dispatchEvent("
                                "new MouseEvent('mouseover', {bubbles: true, composed: true})); true"));
    ASSERT_TRUE(waitUntil([&] { return rig.manager->hoveredLink(tab).endsWith(QLatin1String("/other.html")); }));
    over("gap");
    EXPECT_TRUE(waitUntil([&] { return rig.manager->hoveredLink(tab).isEmpty(); }));
    EXPECT_EQ(
        seen,
        (QStringList{server.url(QStringLiteral("/docs?page=1")), server.url(QStringLiteral("/other.html")), QString()}))
        << "no gap between the two links";

    rig.evaluate(tab, QStringLiteral("document.getElementById('app').click(); true"));
    ASSERT_TRUE(waitUntil([&] { return rig.sessions.value(tab).scriptNavigationURL.has_value(); }));
    EXPECT_EQ(*rig.sessions.value(tab).scriptNavigationURL, server.url(QStringLiteral("/app/settings")));
    rig.evaluate(tab, QStringLiteral("history.pushState({}, '', '/app/settings'); true"));
    EXPECT_TRUE(waitUntil([&] { return !rig.sessions.value(tab).scriptNavigationURL.has_value(); }));
}

// A tab that emulates a device: its requests carry the device's user agent and its next page sees
// the device (user agent, pixel ratio, touch); back on the desktop after the next load.
TEST(BrowserPageTest, DeviceEmulationReachesTheServerAndThePage)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), "<html><body>device</body></html>");
    PageRig rig;
    const QUuid tab = rig.open(server.url(QStringLiteral("/")));
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }));
    const QByteArray desktop = server.lastUserAgent(QStringLiteral("/"));
    const BrowserDevicePreset phone = *BrowserDevicePreset::preset(QStringLiteral("iphone-se"));
    const QString shortId = tab.toString(QUuid::WithoutBraces).left(8);
    {
        LogCapture capture;
        rig.manager->setDeviceEmulation(tab, phone);
        rig.manager->setDeviceEmulation(QUuid::createUuid(), phone);
        EXPECT_EQ(capture.lines(),
                  QStringList{QStringLiteral("[Browser] [") + shortId.toUpper() +
                              QStringLiteral("] device emulation on preset=iphone-se")})
            << "a tab without a live page logs nothing";
        EXPECT_TRUE(clickLogText().contains(QStringLiteral(" manager [") + shortId.toUpper() +
                                            QStringLiteral("] device emulation on preset=iphone-se\n")));
    }
    const int before = server.requestCount(QStringLiteral("/"));
    rig.manager->reload(tab);
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("/")) > before && rig.loaded(tab); }));
    EXPECT_EQ(server.lastUserAgent(QStringLiteral("/")), phone.userAgent.toUtf8());
    EXPECT_EQ(rig.evaluate(tab,
                           QStringLiteral("navigator.userAgent + '|' + window.devicePixelRatio + '|' + "
                                          "navigator.maxTouchPoints"))
                  .toString(),
              phone.userAgent + QStringLiteral("|%1|5").arg(phone.devicePixelRatio));

    {
        LogCapture capture;
        rig.manager->setDeviceEmulation(tab, std::nullopt);
        EXPECT_EQ(
            capture.lines(),
            QStringList{QStringLiteral("[Browser] [") + shortId.toUpper() + QStringLiteral("] device emulation off")});
    }
    const int again = server.requestCount(QStringLiteral("/"));
    rig.manager->reload(tab);
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("/")) > again && rig.loaded(tab); }));
    EXPECT_EQ(server.lastUserAgent(QStringLiteral("/")), desktop);
    EXPECT_EQ(rig.evaluate(tab, QStringLiteral("navigator.userAgent")).toString().toUtf8(), desktop);
}

TEST(BrowserPageTest, PageMessagesAreCheckedBeforeTheyAct)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), plainPage);
    PageRig rig;
    const QUuid tab = rig.open(server.url(QStringLiteral("/")));
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }));
    QSignalSpy finds(rig.manager.get(), &BrowserManager::findInPageToggleRequested);
    const auto send = [&](const QString &detail) {
        rig.evaluate(tab,
                     QStringLiteral("document.dispatchEvent(new CustomEvent('__brambletMessage', {detail: %1}));"
                                    "true")
                         .arg(detail));
    };
    // Wrong case, not an object, a level that does not exist: nothing happens.
    send(QStringLiteral("JSON.stringify({handler: 'bramblet', body: {action: 'FindInPage'}})"));
    send(QStringLiteral("'not json'"));
    send(QStringLiteral("JSON.stringify({handler: 'consoleLog', body: {level: 'trace', message: 'no'}})"));
    send(QStringLiteral("JSON.stringify({handler: 'consoleLog', body: {level: 'info', message: 'yes'}})"));
    send(QStringLiteral("JSON.stringify({handler: 'bramblet', body: {action: 'findInPage'}})"));
    ASSERT_TRUE(waitUntil([&] { return finds.size() == 1; }));
    ASSERT_EQ(rig.manager->consoleLogs(tab).size(), 1);
    EXPECT_EQ(rig.manager->consoleLogs(tab).first().message, QStringLiteral("yes"));
    EXPECT_FALSE(rig.manager->consoleLogs(tab).first().source.has_value() &&
                 !rig.manager->consoleLogs(tab).first().source->isEmpty());
}

TEST(BrowserPageTest, CtrlShortcutsInThePageGoToTheApplication)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), plainPage);
    PageRig rig;
    const QUuid tab = rig.open(server.url(QStringLiteral("/")));
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }));
    QSignalSpy focus(rig.manager.get(), &BrowserManager::focusURLBarRequested);
    const QVariant prevented = rig.evaluate(
        tab,
        QStringLiteral("(function () { var e = new KeyboardEvent('keydown', {code: 'KeyL', key: 'l', ctrlKey: "
                       "true, bubbles: true, cancelable: true}); document.body.dispatchEvent(e); "
                       "var plain = new KeyboardEvent('keydown', {code: 'KeyL', key: 'l', bubbles: true, "
                       "cancelable: true}); document.body.dispatchEvent(plain); "
                       "var meta = new KeyboardEvent('keydown', {code: 'KeyL', key: 'l', metaKey: true, "
                       "bubbles: true, cancelable: true}); document.body.dispatchEvent(meta); "
                       "var both = new KeyboardEvent('keydown', {code: 'KeyL', key: 'l', ctrlKey: true, metaKey: true, "
                       "bubbles: true, cancelable: true}); document.body.dispatchEvent(both); "
                       "return e.defaultPrevented && !plain.defaultPrevented && !meta.defaultPrevented && "
                       "both.defaultPrevented; })()"));
    EXPECT_TRUE(prevented.toBool()) << "Ctrl decides, Meta is not looked at";
    ASSERT_TRUE(waitUntil([&] { return focus.size() == 2; }));
    EXPECT_EQ(focus.first().first().toUuid(), tab);
}

// Whether a tab shows a local server is read from its page's address, else from its record, else
// from the address its page was made for.
TEST(BrowserPageTest, ALocalTabIsKnownBeforeItsPageHasAnAddress)
{
    PageRig rig;
    const QUuid local = rig.open(QStringLiteral("http://localhost:1/app"));
    // Not a web address: nothing goes to the network.
    const QUuid outside = rig.open(QStringLiteral("ftp://files.example.com/pub/"));
    ASSERT_TRUE(rig.manager->page(local)->url().isEmpty()) << rig.manager->page(local)->url().toString().toStdString();
    ASSERT_TRUE(rig.manager->page(outside)->url().isEmpty());
    rig.sessions.remove(local);
    rig.sessions.remove(outside);
    EXPECT_TRUE(rig.manager->usesLocalServer(local));
    EXPECT_FALSE(rig.manager->usesLocalServer(outside));
    rig.manager->destroyBrowser(local);
    rig.manager->destroyBrowser(outside);
}

// The tab's page writes a native line with its callers before each load, reload and history step.
TEST(BrowserPageTest, LoadsAndReloadsWriteNativeLines)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), plainPage);
    server.setPage(QStringLiteral("/next"), plainPage);
    PageRig rig;
    const QUuid tab = rig.open(server.url(QStringLiteral("/")));
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }, 20000));
    const QString shortTab = tab.toString(QUuid::WithoutBraces).left(8).toLower();
    const auto natives = [&] {
        return clickLogText().split(u'\n').filter(u' ' + shortTab + QStringLiteral(" native "));
    };
    ASSERT_FALSE(natives().isEmpty());
    EXPECT_TRUE(natives().first().contains(QStringLiteral(" native load url=") + server.url(QStringLiteral("/")) +
                                           QStringLiteral(" page=")))
        << natives().join(u'\n').toStdString();
    EXPECT_TRUE(natives().first().contains(QStringLiteral(" callers="))) << natives().first().toStdString();

    rig.manager->page(tab)->load(QUrl(server.url(QStringLiteral("/next"))));
    ASSERT_TRUE(waitUntil(
        [&] { return rig.manager->page(tab)->url().path() == QLatin1String("/next") && rig.loaded(tab); }, 20000));
    const qsizetype before = natives().size();
    rig.manager->goBack(tab);
    ASSERT_TRUE(waitUntil([&] { return natives().size() > before; }, 10000));
    EXPECT_TRUE(natives().last().contains(QStringLiteral(" native goBack page=") + server.url(QStringLiteral("/next")) +
                                          QStringLiteral(" loading=")))
        << natives().join(u'\n').toStdString();
}

PageServer::Reply reply(const QByteArray &body, const QByteArray &type, int status = 200, bool declaresLength = true)
{
    PageServer::Reply made;
    made.body = body;
    made.contentType = type;
    made.status = status;
    made.declaresLength = declaresLength;
    return made;
}

struct FetchCase {
    const char *name;
    const char *path;
    PageServer::Reply reply;
    // -1: the field is absent from the record.
    qsizetype bodyLength;
    qint64 size;
};

// What the network tools read of a page's fetch calls: the body kept is bounded, a body without a
// declared length is not read past the limit, and a size is given only when it is known.
TEST(BrowserPageTest, FetchRecordsKeepABoundedBody)
{
    const QByteArray big = '"' + QByteArray(299998, 'j') + '"';
    const FetchCase cases[] = {
        {"smallJson", "/small", reply("{\"a\":1}", "application/json"), 7, 7},
        {"bigJsonUndeclared", "/big-open", reply(big, "application/json", 200, false), 8192, -1},
        {"bigJsonDeclared", "/big-declared", reply(big, "application/json"), -1, -1},
        {"eventStream", "/events", reply("data: 1\n\n", "text/event-stream"), -1, -1},
        {"image", "/picture", reply("\x89PNG", "image/png"), -1, -1},
        {"noBody", "/empty", reply({}, "text/plain", 204), 0, 0},
    };
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), plainPage);
    for (const FetchCase &c : cases) {
        server.setReply(QString::fromLatin1(c.path), c.reply);
    }
    PageRig rig;
    QMap<QString, QJsonObject> records;
    BrowserAgentHooks agents;
    agents.recordNetworkMessage = [&](const QUuid &, const QJsonObject &message) {
        records.insert(QUrl(message.value(QStringLiteral("url")).toString()).path(), message);
    };
    rig.manager->setAgentHooks(agents);
    const QUuid tab = rig.open(server.url(QStringLiteral("/")));
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }, 20000));
    for (const FetchCase &c : cases) {
        rig.evaluate(tab, QStringLiteral("fetch('%1'); true").arg(QLatin1String(c.path)));
    }
    ASSERT_TRUE(waitUntil([&] { return records.size() == qsizetype(std::size(cases)); }, 20000)) << records.size();
    for (const FetchCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject record = records.value(QString::fromLatin1(c.path));
        EXPECT_EQ(record.value(QStringLiteral("status")).toInt(), c.reply.status);
        const QJsonValue body = record.value(QStringLiteral("responseBody"));
        EXPECT_EQ(body.isUndefined() ? -1 : body.toString().size(), c.bodyLength);
        const QJsonValue size = record.value(QStringLiteral("responseSize"));
        EXPECT_EQ(size.isUndefined() ? -1 : qint64(size.toDouble()), c.size);
    }
    EXPECT_TRUE(records.value(QStringLiteral("/big-open"))
                    .value(QStringLiteral("responseBody"))
                    .toString()
                    .startsWith(QStringLiteral("\"jjj")));
}

// Style sheets of the top document load in CORS mode unless the page set a mode; the top
// document's navigations reach the click log with their type and stack.
TEST(BrowserPageTest, StyleSheetsAskForCorsAndNavigationsAreLogged)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setReply(QStringLiteral("/a.css"), reply("body { color: red }", "text/css"));
    server.setPage(QStringLiteral("/"),
                   "<html><head><link id='first' rel='stylesheet' href='/a.css'>"
                   "<link id='own' rel='stylesheet' href='/a.css' crossorigin='use-credentials'>"
                   "<link id='icon' rel='icon' href='/a.css'></head><body>"
                   "<iframe id='inner' srcdoc=\"<link id='framed' rel='stylesheet' href='/a.css'>\"></iframe>"
                   "</body></html>");
    PageRig rig;
    const QUuid tab = rig.open(server.url(QStringLiteral("/")));
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }, 20000));
    rig.evaluate(
        tab,
        QStringLiteral("const late = document.createElement('link'); late.id = 'late'; "
                       "late.rel = 'stylesheet'; late.href = '/a.css'; document.head.appendChild(late); true"));
    const auto mode = [&](const char *id) {
        return rig
            .evaluate(tab, QStringLiteral("String(document.getElementById('%1').crossOrigin)").arg(QLatin1String(id)))
            .toString();
    };
    ASSERT_TRUE(waitUntil([&] { return mode("late") == QLatin1String("anonymous"); }));
    EXPECT_EQ(mode("first"), QStringLiteral("anonymous"));
    EXPECT_EQ(mode("own"), QStringLiteral("use-credentials"));
    EXPECT_EQ(mode("icon"), QStringLiteral("null"));
    ASSERT_TRUE(waitUntil([&] {
        return rig
            .evaluate(tab,
                      QStringLiteral("!!document.getElementById('inner').contentDocument.getElementById('framed')"))
            .toBool();
    }));
    EXPECT_EQ(rig.evaluate(tab,
                           QStringLiteral("String(document.getElementById('inner').contentDocument"
                                          ".getElementById('framed').crossOrigin)"))
                  .toString(),
              QStringLiteral("null"))
        << "a frame's style sheets are left as they are";

    rig.evaluate(tab, QStringLiteral("function goThere() { location.hash = 'there'; } goThere(); true"));
    const QString shortTab = tab.toString(QUuid::WithoutBraces).left(8).toLower();
    QString line;
    ASSERT_TRUE(waitUntil(
        [&] {
            const QStringList lines =
                clickLogText().split(u'\n').filter(u' ' + shortTab + QStringLiteral(" page navigate "));
            line = lines.isEmpty() ? QString() : lines.last();
            return !line.isEmpty();
        },
        10000));
    EXPECT_TRUE(line.contains(QStringLiteral(" frame=main "))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral(" hashChange=true "))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral(" type=push "))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("goThere"))) << "the stack names the caller: " << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral(" url=") + server.url(QStringLiteral("/#")))) << line.toStdString();
}

struct DialogCase {
    const char *name;
    const char *script;
    BrowserPageDialog::Kind kind;
    bool accept;
    const char *typed;
    const char *expectedTitle;
};

class BrowserPageDialogTest : public ::testing::TestWithParam<DialogCase> {};

TEST_P(BrowserPageDialogTest, DialogWaitsAsACardAndResumesThePage)
{
    const DialogCase &c = GetParam();
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"),
                   QByteArray("<html><body><script>window.addEventListener('load', function () { "
                              "var answer = ") +
                       c.script + "; document.title = 'answer:' + JSON.stringify(answer); });</script></body></html>");
    PageRig rig;
    BrowserSession session = BrowserSession::makeNew(server.url(QStringLiteral("/")));
    rig.sessions.insert(session.id, session);
    const QUuid tab = session.id;
    BrowserPageDialogs &dialogs = rig.manager->pageDialogs();
    DialogResponder responder(dialogs, tab);
    responder.answer = [&](const BrowserPageDialog &) {
        BrowserPageDialog::Answer answer;
        answer.accepted = c.accept;
        answer.text = QString::fromUtf8(c.typed);
        return std::optional<BrowserPageDialog::Answer>(answer);
    };
    rig.manager->createBrowser(tab);
    ASSERT_TRUE(waitUntil([&] { return rig.sessions.value(tab).title.startsWith(u"answer:"); }));
    ASSERT_EQ(responder.seen.size(), 1);
    const BrowserPageDialog &dialog = responder.seen.first();
    EXPECT_EQ(dialog.kind, c.kind);
    EXPECT_EQ(dialog.title, QStringLiteral("127.0.0.1:%1 says").arg(server.port()));
    EXPECT_EQ(dialog.message, QStringLiteral("question"));
    EXPECT_EQ(responder.answered, QList<bool>{true});
    EXPECT_FALSE(dialogs.answer(tab, dialog.id, {})) << "answered once";
    EXPECT_FALSE(dialogs.current(tab).has_value());
    EXPECT_EQ(rig.sessions.value(tab).title, QString::fromUtf8(c.expectedTitle));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BrowserPageDialogTest,
    ::testing::Values(
        DialogCase{"alert", "alert('question')", BrowserPageDialog::Kind::alert, true, "", "answer:undefined"},
        DialogCase{"confirmYes", "confirm('question')", BrowserPageDialog::Kind::confirm, true, "", "answer:true"},
        DialogCase{"confirmNo", "confirm('question')", BrowserPageDialog::Kind::confirm, false, "", "answer:false"},
        DialogCase{"promptTyped", "prompt('question', 'start')", BrowserPageDialog::Kind::prompt, true, "typed",
                   "answer:\"typed\""},
        DialogCase{"promptEmpty", "prompt('question')", BrowserPageDialog::Kind::prompt, true, "", "answer:\"\""},
        DialogCase{"promptCancelled", "prompt('question', 'start')", BrowserPageDialog::Kind::prompt, false, "typed",
                   "answer:null"}),
    bramblet::test::caseName);

TEST(BrowserPageTest, ClosingATabWhosePageWaitsInADialogCancelsIt)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), "<html><body><script>alert('question')</script></body></html>");
    PageRig rig;
    BrowserSession session = BrowserSession::makeNew(server.url(QStringLiteral("/")));
    rig.sessions.insert(session.id, session);
    const QUuid tab = session.id;
    DialogResponder responder(rig.manager->pageDialogs(), tab);
    // The pane closes the tab while the alert waits.
    responder.answer = [&](const BrowserPageDialog &) {
        rig.manager->destroyBrowser(tab);
        return std::optional<BrowserPageDialog::Answer>();
    };
    rig.manager->createBrowser(tab);
    ASSERT_TRUE(waitUntil([&] { return !rig.manager->hasLiveBrowser(tab); }));
    EXPECT_EQ(responder.seen.size(), 1);
    EXPECT_FALSE(rig.manager->pageDialogs().current(tab).has_value());
    // The page's own call returns first; then a new tab works as before.
    BrowserSession again = BrowserSession::makeNew(server.url(QStringLiteral("/")));
    rig.sessions.insert(again.id, again);
    DialogResponder nextResponder(rig.manager->pageDialogs(), again.id);
    nextResponder.answer = [](const BrowserPageDialog &) {
        return std::optional<BrowserPageDialog::Answer>(BrowserPageDialog::Answer{true, {}, {}, {}});
    };
    rig.manager->createBrowser(again.id);
    EXPECT_TRUE(waitUntil([&] { return nextResponder.answered.size() == 1; }));
}

TEST(BrowserPageTest, DownloadsLandUnderCleanUnusedNames)
{
    QTemporaryDir folder;
    PageServer server;
    ASSERT_TRUE(server.listen());
    PageServer::Reply file;
    file.body = "report body";
    file.contentType = "application/octet-stream";
    // A right-to-left override and a line feed in the suggested name.
    file.extraHeaders = "Content-Disposition: attachment; filename*=UTF-8''re%E2%80%AEport%0A.txt\r\n";
    server.setReply(QStringLiteral("/report"), file);
    server.setPage(QStringLiteral("/"), plainPage);
    PageRig rig;
    rig.manager->downloads().setFolder(folder.path());
    const QUuid tab = rig.open(server.url(QStringLiteral("/")));
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }));
    for (int round = 0; round < 2; ++round) {
        rig.manager->load(tab, QUrl(server.url(QStringLiteral("/report"))));
        ASSERT_TRUE(waitUntil([&] {
            const QList<BrowserDownload> items = rig.manager->downloads().items(tab);
            return items.size() == round + 1 && items.last().state == BrowserDownload::State::finished;
        }));
    }
    const QList<BrowserDownload> items = rig.manager->downloads().items(tab);
    EXPECT_EQ(items.at(0).fileName, QStringLiteral("report.txt"));
    EXPECT_EQ(items.at(1).fileName, QStringLiteral("report 2.txt"));
    QFile saved(QDir(folder.path()).filePath(QStringLiteral("report 2.txt")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("report body"));
    EXPECT_EQ(items.at(1).statusText(), QStringLiteral("Downloaded report 2.txt"));
    // The page that was shown stays, and does not count as failed.
    EXPECT_TRUE(rig.loaded(tab));
    EXPECT_EQ(rig.sessions.value(tab).title, QStringLiteral("plain"));
}

TEST(BrowserPageTest, LinksAndNewWindowsFollowTheTabsRules)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    PageServer other;
    ASSERT_TRUE(other.listen());
    server.setPage(QStringLiteral("/"),
                   QByteArray("<html><body>"
                              "<a id='outside' href='") +
                       other.url(QStringLiteral("/away")).toUtf8() +
                       "'>away</a><a id='same' href='/next'>next</a>"
                       "<a id='mail' href='mailto:someone@example.com'>mail</a>"
                       "</body></html>");
    server.setPage(QStringLiteral("/next"), plainPage);
    PageRig rig;
    const QUuid project = QUuid::createUuid();
    const QUuid tab = rig.open(server.url(QStringLiteral("/")), project);
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }));
    const auto click = [&](const QString &id) {
        rig.evaluate(tab, QStringLiteral("document.getElementById('%1').click(); true").arg(id));
    };
    // A project tab opens another site beside itself and stays on its server.
    click(QStringLiteral("outside"));
    ASSERT_TRUE(waitUntil([&] { return rig.openedTabs.size() == 1; }));
    EXPECT_EQ(rig.openedTabs.first().url, QUrl(other.url(QStringLiteral("/away"))));
    EXPECT_FALSE(rig.openedTabs.first().inheritProject);
    EXPECT_EQ(other.requestCount(QStringLiteral("/away")), 0);
    // Another program's scheme leaves only on a real click (the engine wants a user's gesture).
    QWebEngineView pane;
    pane.resize(400, 300);
    pane.show();
    rig.manager->attach(tab, &pane);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    const QVariantList box =
        rig.evaluate(
               tab,
               QStringLiteral("(function () { var r = document.getElementById('mail')."
                              "getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()"))
            .toList();
    ASSERT_EQ(box.size(), 2);
    ASSERT_TRUE(waitUntil([&] { return pane.focusProxy() != nullptr; }));
    QTest::mouseClick(pane.focusProxy(), Qt::LeftButton, {}, QPoint(box.at(0).toInt(), box.at(1).toInt()));
    ASSERT_TRUE(waitUntil([&] { return rig.openedExternally.size() == 1; }));
    EXPECT_EQ(rig.openedExternally.first().scheme(), QStringLiteral("mailto"));
    // window.open of the same site without a size: a tab beside, with the project.
    rig.evaluate(tab, QStringLiteral("window.open('/next'); true"));
    ASSERT_TRUE(waitUntil([&] { return rig.openedTabs.size() == 2; }));
    EXPECT_EQ(rig.openedTabs.at(1).url, QUrl(server.url(QStringLiteral("/next"))));
    EXPECT_TRUE(rig.openedTabs.at(1).inheritProject);
    // A same-site link loads in place.
    click(QStringLiteral("same"));
    ASSERT_TRUE(waitUntil([&] { return rig.sessions.value(tab).title == u"plain"; }));
    EXPECT_EQ(rig.openedTabs.size(), 2);
    rig.manager->parkWebView(tab);
}

// A page's new windows: one without a size to another site is a tab beside without the project,
// one to another program's scheme leaves the program; while an agent drives the tab both are
// refused and noted for the agent, and a sized pop-up still opens. A second sized pop-up closes the
// first window; a window the pop-up opens loads in the pop-up itself; its title follows the page's
// but never goes blank.
TEST(BrowserPageTest, NewWindowsOfPagesAndOfTheirPopUps)
{
    PageServer server;
    PageServer other;
    ASSERT_TRUE(server.listen());
    ASSERT_TRUE(other.listen());
    server.setPage(QStringLiteral("/"), plainPage);
    server.setPage(QStringLiteral("/popup"), "<html><head><title>Sign in</title></head><body>pop</body></html>");
    server.setPage(QStringLiteral("/inner"), "<html><head><title>Inner</title></head><body>inner</body></html>");
    other.setPage(QStringLiteral("/away"), plainPage);
    PageRig rig;
    const QUuid tab = rig.open(server.url(QStringLiteral("/")), QUuid::createUuid());
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }));
    BrowserCoordinator *page = rig.manager->coordinator(tab);
    const QString away = other.url(QStringLiteral("/away"));

    rig.evaluate(tab, QStringLiteral("window.open('%1'); true").arg(away));
    ASSERT_TRUE(waitUntil([&] { return rig.openedTabs.size() == 1; }));
    EXPECT_EQ(rig.openedTabs.first().url, QUrl(away));
    EXPECT_FALSE(rig.openedTabs.first().inheritProject);
    rig.evaluate(tab, QStringLiteral("window.open('mailto:someone@example.com'); true"));
    ASSERT_TRUE(waitUntil([&] { return rig.openedExternally.size() == 1; }));
    EXPECT_EQ(rig.openedExternally.first().scheme(), QStringLiteral("mailto"));

    bool agentDrives = true;
    QList<QUrl> blocked;
    BrowserAgentHooks agents;
    agents.isAgentActive = [&](const QUuid &) { return agentDrives; };
    agents.noteBlockedNavigation = [&](const QUuid &, const QUrl &url) { blocked.append(url); };
    rig.manager->setAgentHooks(agents);
    rig.evaluate(tab, QStringLiteral("window.open('%1'); window.open('mailto:someone@example.com'); true").arg(away));
    ASSERT_TRUE(waitUntil([&] { return blocked.size() == 2; }));
    EXPECT_EQ(blocked.first(), QUrl(away));
    EXPECT_EQ(blocked.last().scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(rig.openedTabs.size(), 1);
    EXPECT_EQ(rig.openedExternally.size(), 1);
    rig.evaluate(tab, QStringLiteral("window.open('/popup', 'first', 'width=420,height=360'); true"));
    ASSERT_TRUE(waitUntil([&] { return page->popupWindow() != nullptr; })) << "sized: opens all the same";
    agentDrives = false;

    QPointer<BrowserPopupWindow> first(page->popupWindow());
    rig.evaluate(tab, QStringLiteral("window.open('/popup', 'second', 'width=100'); true"));
    ASSERT_TRUE(waitUntil([&] { return first.isNull() && page->popupWindow() != nullptr; }));
    BrowserPopupWindow *popup = page->popupWindow();
    EXPECT_EQ(popup->geometry().width(), 320) << "raised to the narrowest";
    ASSERT_TRUE(waitUntil([&] { return popup->windowTitle() == u"Sign in"; }));

    popup->page()->runJavaScript(QStringLiteral("window.open('/inner');"));
    ASSERT_TRUE(waitUntil([&] { return popup->windowTitle() == u"Inner"; }));
    EXPECT_EQ(popup->page()->url(), QUrl(server.url(QStringLiteral("/inner"))));
    EXPECT_EQ(page->popupWindow(), popup);
    EXPECT_EQ(rig.openedTabs.size(), 1);
    std::optional<QVariant> cleared;
    popup->page()->runJavaScript(QStringLiteral("document.title = ''; document.title"),
                                 [&](const QVariant &value) { cleared = value; });
    ASSERT_TRUE(waitUntil([&] { return cleared.has_value(); }));
    test::runPostedEvents();
    // The engine names a page without a title by its address.
    EXPECT_FALSE(popup->windowTitle().isEmpty());
    popup->close();
    rig.manager->destroyBrowser(tab);
}

// A new tab that only fetches a file goes back to the tab it came from, with its download; a
// tab that loaded a page first stays.
TEST(BrowserPageTest, TabThatOnlyDownloadsReturnsToItsOpener)
{
    QTemporaryDir folder;
    PageServer server;
    ASSERT_TRUE(server.listen());
    PageServer::Reply file;
    file.body = "a,b\n1,2\n";
    file.contentType = "text/csv";
    file.extraHeaders = "Content-Disposition: attachment; filename=\"quarterly.csv\"\r\n";
    server.setReply(QStringLiteral("/report"), file);
    server.setPage(QStringLiteral("/"), plainPage);
    server.setPage(QStringLiteral("/next"), plainPage);
    PageRig rig;
    rig.makeOpenedTabs = true;
    rig.manager->downloads().setFolder(folder.path());
    const QUuid tab = rig.open(server.url(QStringLiteral("/")));
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }));

    rig.evaluate(tab, QStringLiteral("window.open('/report'); true"));
    ASSERT_TRUE(waitUntil([&] { return rig.returnedTabs.size() == 1; }));
    ASSERT_EQ(rig.madeTabs.size(), 1);
    const QUuid popup = rig.madeTabs.first();
    EXPECT_EQ(rig.returnedTabs.first(), std::make_pair(popup, tab));
    EXPECT_FALSE(rig.manager->hasLiveBrowser(popup));
    ASSERT_TRUE(waitUntil([&] {
        const QList<BrowserDownload> items = rig.manager->downloads().items(tab);
        return items.size() == 1 && items.first().state == BrowserDownload::State::finished;
    }));
    EXPECT_EQ(rig.manager->downloads().items(tab).first().fileName, QStringLiteral("quarterly.csv"));
    EXPECT_TRUE(rig.manager->downloads().items(popup).isEmpty());

    // Not in one pane: the tab and its download stay where they are.
    rig.sharePane = false;
    rig.evaluate(tab, QStringLiteral("window.open('/report'); true"));
    ASSERT_TRUE(waitUntil([&] { return rig.returnedTabs.size() == 2; }));
    const QUuid second = rig.madeTabs.at(1);
    EXPECT_TRUE(rig.manager->hasLiveBrowser(second));
    ASSERT_TRUE(waitUntil([&] { return rig.manager->downloads().items(second).size() == 1; }));

    // A new tab that shows a page before its download is an ordinary tab.
    rig.evaluate(tab, QStringLiteral("window.open('/next'); true"));
    ASSERT_TRUE(waitUntil([&] { return rig.madeTabs.size() == 3 && rig.loaded(rig.madeTabs.at(2)); }));
    const QUuid third = rig.madeTabs.at(2);
    rig.manager->load(third, QUrl(server.url(QStringLiteral("/report"))));
    ASSERT_TRUE(waitUntil([&] { return rig.manager->downloads().items(third).size() == 1; }));
    EXPECT_EQ(rig.returnedTabs.size(), 2);
}

// A tab of its own whose first address is a file saves the file and then shows an empty page,
// loaded, rather than a load that never ends.
TEST(BrowserPageTest, TabWithoutAnOpenerThatOnlyDownloadsShowsAnEmptyPage)
{
    QTemporaryDir folder;
    PageServer server;
    ASSERT_TRUE(server.listen());
    PageServer::Reply file;
    file.body = "a,b\n1,2\n";
    file.contentType = "text/csv";
    file.extraHeaders = "Content-Disposition: attachment; filename=\"quarterly.csv\"\r\n";
    server.setReply(QStringLiteral("/report"), file);
    PageRig rig;
    rig.manager->downloads().setFolder(folder.path());
    const QUuid tab = rig.open(server.url(QStringLiteral("/report")));
    ASSERT_TRUE(waitUntil([&] { return rig.manager->downloads().items(tab).size() == 1; }, 20000));
    ASSERT_TRUE(waitUntil(
        [&] {
            return rig.manager->page(tab)->url() == QUrl(QStringLiteral("about:blank")) &&
                rig.sessions.value(tab).lifecycleState == BrowserSession::LifecycleState::loaded &&
                !rig.sessions.value(tab).isLoading;
        },
        20000))
        << rig.manager->page(tab)->url().toString().toStdString();
    EXPECT_FALSE(rig.sessions.value(tab).lastNavigationError.has_value());
    EXPECT_TRUE(rig.manager->hasLiveBrowser(tab));
}

namespace {

QMenu *shownPopupMenu()
{
    for (QWidget *each : QApplication::topLevelWidgets()) {
        auto *menu = qobject_cast<QMenu *>(each);
        if (menu && menu->isVisible() && menu->findChild<QAction *>(QStringLiteral("browserInspectElement"))) {
            return menu;
        }
    }
    return nullptr;
}

} // namespace

TEST(BrowserPageTest, SizedPopUpGetsItsOwnWindow)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), plainPage);
    server.setPage(QStringLiteral("/popup"), "<html><head><title>Sign in</title></head><body>pop</body></html>");
    PageRig rig;
    const QUuid tab = rig.open(server.url(QStringLiteral("/")));
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }));
    rig.evaluate(tab, QStringLiteral("window.open('/popup', 'signin', 'width=420,height=360'); true"));
    BrowserCoordinator *page = rig.manager->coordinator(tab);
    ASSERT_TRUE(waitUntil([&] { return page->popupWindow() != nullptr; }));
    BrowserPopupWindow *popup = page->popupWindow();
    ASSERT_TRUE(waitUntil([&] { return popup->windowTitle() == u"Sign in"; }));
    EXPECT_TRUE(rig.openedTabs.isEmpty());
    EXPECT_EQ(popup->geometry().size(), QSize(420, 360));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));

    // Its context menu is the page view's: the engine's entries, then our one inspect entry, which
    // opens the developer tools for the pop-up in a window of their own.
    ASSERT_TRUE(waitUntil([&] { return popup->view()->focusProxy() != nullptr; }));
    QMenu *menu = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        QTest::mouseClick(popup->view()->focusProxy(), Qt::RightButton, {}, QPoint(60, 40));
        return waitUntil([&] { return (menu = shownPopupMenu()) != nullptr; }, 1000);
    }));
    int inspects = 0;
    for (QAction *entry : menu->actions()) {
        inspects += entry->text().contains(QStringLiteral("Inspect")) ? 1 : 0;
    }
    EXPECT_EQ(inspects, 1);
    ASSERT_EQ(menu->actions().last()->text(), QStringLiteral("Inspect Element"));
    menu->actions().last()->trigger();
    menu->close();
    ASSERT_NE(popup->inspector(), nullptr);
    EXPECT_EQ(popup->page()->devToolsPage(), popup->inspector()->page());
    EXPECT_TRUE(popup->inspector()->isVisible());
    EXPECT_TRUE(waitUntil([&] { return popup->inspector()->url().scheme() == u"devtools"; }));

    // Closing the pop-up takes its tools along.
    QPointer<QWebEngineView> tools = popup->inspector();
    QPointer<BrowserPopupWindow> closed(popup);
    popup->close();
    EXPECT_EQ(page->popupWindow(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return closed.isNull() && tools.isNull(); }));
    rig.manager->destroyBrowser(tab);
}

// The pop-up and its developer tools take the program's theme from the pane side and follow its
// changes; once that theme is gone, a further pop-up opens in the platform's look.
TEST(BrowserPageTest, PopUpWindowsFollowTheProgramsTheme)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), plainPage);
    server.setPage(QStringLiteral("/popup"), "<html><head><title>Sign in</title></head><body>pop</body></html>");
    PageRig rig;
    auto theme = std::make_unique<Theme>(builtInThemeColors(BuiltInTheme::paper));
    themeBrowserWindows(*rig.manager, *theme);
    const QUuid tab = rig.open(server.url(QStringLiteral("/")));
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }));
    BrowserCoordinator *page = rig.manager->coordinator(tab);
    // Each pop-up gets a window name of its own: a name the page gave a window that was just closed
    // may still be held by the engine for a moment and would be reused instead of a new window.
    int opened = 0;
    const auto openPopup = [&]() -> BrowserPopupWindow * {
        rig.evaluate(tab,
                     QStringLiteral("window.open('/popup', 'signin%1', 'width=420,height=360'); true").arg(++opened));
        return waitUntil([&] { return page->popupWindow() != nullptr; }) ? page->popupWindow() : nullptr;
    };
    const auto windowColour = [](QWidget *window) { return window->palette().color(QPalette::Window); };

    BrowserPopupWindow *popup = openPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->windowTitle(), QStringLiteral("Popup")) << "the title until the page gives one";
    popup->openInspector();
    QWebEngineView *tools = popup->inspector();
    ASSERT_NE(tools, nullptr);
    for (const BuiltInTheme builtIn : {BuiltInTheme::paper, BuiltInTheme::graphite}) {
        theme->setColors(builtInThemeColors(builtIn));
        SCOPED_TRACE(builtInThemeId(builtIn).toStdString());
        EXPECT_EQ(windowColour(popup), theme->window());
        EXPECT_TRUE(popup->autoFillBackground());
        EXPECT_EQ(popup->palette().color(QPalette::WindowText), theme->palette().color(QPalette::WindowText));
        EXPECT_EQ(windowColour(tools), theme->window());
        EXPECT_EQ(tools->page()->backgroundColor(), theme->window());
    }
    // The closed pop-up's page goes on a later turn.
    QPointer<BrowserPopupWindow> first(popup);
    popup->close();
    ASSERT_TRUE(waitUntil([&] { return page->popupWindow() == nullptr && first.isNull(); }));

    // The main window (and its theme) goes before the browser when the program quits.
    theme.reset();
    popup = openPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_FALSE(popup->testAttribute(Qt::WA_SetPalette));
    popup->close();
    rig.manager->destroyBrowser(tab);
}

TEST(BrowserPageTest, SignInIsAskedOnceAndSaysWhenItFailed)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    PageServer::Reply secret;
    secret.body = "<html><head><title>inside</title></head><body>inside</body></html>";
    secret.authorization = "Basic " + QByteArray("ada:lovelace").toBase64();
    server.setReply(QStringLiteral("/"), secret);
    PageRig rig;
    BrowserSession session = BrowserSession::makeNew(server.url(QStringLiteral("/")));
    rig.sessions.insert(session.id, session);
    const QUuid tab = session.id;
    BrowserPageDialogs &dialogs = rig.manager->pageDialogs();
    DialogResponder responder(dialogs, tab);
    responder.answer = [&](const BrowserPageDialog &) {
        const QString password = responder.seen.size() == 1 ? QStringLiteral("babbage") : QStringLiteral("lovelace");
        return std::optional<BrowserPageDialog::Answer>(
            BrowserPageDialog::Answer{true, {}, QStringLiteral("ada"), password});
    };
    rig.manager->createBrowser(tab);
    ASSERT_TRUE(waitUntil([&] { return rig.sessions.value(tab).title == u"inside"; }));
    ASSERT_EQ(responder.seen.size(), 2);
    EXPECT_EQ(responder.seen.at(0).kind, BrowserPageDialog::Kind::login);
    EXPECT_EQ(responder.seen.at(0).title, QStringLiteral("127.0.0.1"));
    // Local and plain http: no warning about the unencrypted connection.
    EXPECT_EQ(responder.seen.at(0).message, QStringLiteral("The site says: Staging"));
    EXPECT_EQ(responder.seen.at(1).message,
              QStringLiteral("That username or password didn't work.\nThe site says: Staging"));
}

// A self-signed server that is not this machine's own name: the page waits behind a card; refused,
// the page does not load (a reload asks again); accepted in another tab, it loads, and the same
// certificate passes unasked for the rest of the run.
TEST(BrowserPageTest, UntrustedCertificateAsksOnceAndIsRemembered)
{
    PageServer server;
    ASSERT_TRUE(server.listenSecure());
    server.setPage(QStringLiteral("/"), plainPage);
    PageRig rig;
    BrowserPageDialogs &dialogs = rig.manager->pageDialogs();

    BrowserSession refused = BrowserSession::makeNew(server.url(QStringLiteral("/")));
    rig.sessions.insert(refused.id, refused);
    DialogResponder no(dialogs, refused.id);
    no.answer = [](const BrowserPageDialog &) {
        return std::optional<BrowserPageDialog::Answer>(BrowserPageDialog::Answer{false, {}, {}, {}});
    };
    rig.manager->createBrowser(refused.id);
    ASSERT_TRUE(waitUntil([&] { return no.answered.size() == 1; }));
    ASSERT_EQ(no.seen.size(), 1);
    EXPECT_EQ(no.seen.first().title, QStringLiteral("127.0.0.2"));
    EXPECT_EQ(no.seen.first().acceptTitle, QStringLiteral("Continue"));
    ASSERT_TRUE(waitUntil(
        [&] { return rig.sessions.value(refused.id).lifecycleState == BrowserSession::LifecycleState::failed; }));
    EXPECT_EQ(server.requestCount(QStringLiteral("/")), 0);
    // A refusal holds for its navigation: the user's reload asks again, and refused again, the page
    // still does not load.
    QList<BrowserSession::LifecycleState> states;
    const QMetaObject::Connection watching =
        QObject::connect(rig.manager.get(), &BrowserManager::sessionChanged, [&](const QUuid &id) {
            if (id == refused.id) {
                states.append(rig.sessions.value(id).lifecycleState);
            }
        });
    rig.manager->reload(refused.id);
    ASSERT_TRUE(waitUntil([&] { return !rig.manager->isReloadPending(refused.id); }));
    ASSERT_TRUE(waitUntil(
        [&] { return rig.sessions.value(refused.id).lifecycleState == BrowserSession::LifecycleState::failed; }));
    QObject::disconnect(watching);
    EXPECT_TRUE(states.contains(BrowserSession::LifecycleState::waitingForServer)) << "the reload started afresh";
    EXPECT_EQ(no.seen.size(), 2);
    EXPECT_EQ(server.requestCount(QStringLiteral("/")), 0);

    BrowserSession accepted = BrowserSession::makeNew(server.url(QStringLiteral("/")));
    rig.sessions.insert(accepted.id, accepted);
    DialogResponder yes(dialogs, accepted.id);
    yes.answer = [](const BrowserPageDialog &) {
        return std::optional<BrowserPageDialog::Answer>(BrowserPageDialog::Answer{true, {}, {}, {}});
    };
    rig.manager->createBrowser(accepted.id);
    ASSERT_TRUE(waitUntil([&] { return rig.sessions.value(accepted.id).title == u"plain"; }));
    EXPECT_EQ(yes.seen.size(), 1);
    EXPECT_EQ(server.requestCount(QStringLiteral("/")), 1);

    const QUuid third = rig.open(server.url(QStringLiteral("/")));
    DialogResponder none(dialogs, third);
    ASSERT_TRUE(waitUntil([&] { return rig.sessions.value(third).title == u"plain"; }));
    EXPECT_TRUE(none.seen.isEmpty());
}

// "Clear Site Data and Reload": the site's cookies and storage are gone when the page loads again;
// another site's cookie stays.
TEST(BrowserPageTest, ClearingSiteDataForgetsCookiesAndStorage)
{
    // The page writes its cookie only when it has none: one written again while the test clears the
    // site would come back, as it would for a person clearing a page that keeps setting it.
    const QByteArray remembering = "<html><head><script>"
                                   "document.title = 'c:' + document.cookie + ';s:' + localStorage.getItem('k');"
                                   "if (!document.cookie) document.cookie = 'k=1; max-age=3600';"
                                   "if (!localStorage.getItem('k')) localStorage.setItem('k', '1');"
                                   "</script></head><body>site</body></html>";
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), remembering);
    PageServer other;
    ASSERT_TRUE(other.listen());
    other.setPage(QStringLiteral("/"), remembering);
    PageRig rig;
    // Another site on "localhost": cookies do not tell ports apart, hosts they do.
    const QUuid elsewhere = rig.open(QStringLiteral("http://localhost:%1/").arg(other.port()));
    ASSERT_TRUE(waitUntil([&] { return rig.sessions.value(elsewhere).title.startsWith(u"c:"); }));
    const QUuid tab = rig.open(server.url(QStringLiteral("/")));
    ASSERT_TRUE(waitUntil([&] { return rig.sessions.value(tab).title == u"c:;s:null"; }));
    rig.manager->reload(tab);
    ASSERT_TRUE(waitUntil([&] { return rig.sessions.value(tab).title == u"c:k=1;s:1"; }));

    rig.manager->clearSiteData(tab);
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("/")) == 3; }));
    ASSERT_TRUE(waitUntil([&] { return rig.sessions.value(tab).title == u"c:;s:null"; }))
        << rig.sessions.value(tab).title.toStdString();
    rig.manager->reload(elsewhere);
    ASSERT_TRUE(waitUntil([&] { return rig.sessions.value(elsewhere).title == u"c:k=1;s:1"; }))
        << rig.sessions.value(elsewhere).title.toStdString();
    // The profile outlives the test; the cookies its pages wrote (hosts, not ports) go with it.
    rig.manager->profile()->cookieStore()->deleteAllCookies();
}

TEST(BrowserPageTest, KilledRenderProcessIsRecoveredOnce)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), plainPage);
    PageRig rig;
    const QUuid tab = rig.open(server.url(QStringLiteral("/")));
    QWebEngineView pane;
    pane.resize(400, 300);
    pane.show();
    rig.manager->attach(tab, &pane);
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab) && rig.manager->page(tab)->renderProcessPid() > 0; }));
    const int before = server.requestCount(QStringLiteral("/"));
    ::kill(static_cast<pid_t>(rig.manager->page(tab)->renderProcessPid()), SIGKILL);
    // Shown: it loads again.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("/")) > before; }));
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab) && rig.manager->page(tab)->renderProcessPid() > 0; }));
    const auto ended = [&] {
        const QList<ConsoleLogEntry> entries = rig.manager->consoleLogs(tab);
        return std::count_if(entries.cbegin(), entries.cend(),
                             [](const ConsoleLogEntry &each) { return each.message == u"The page's process ended"; });
    };
    EXPECT_EQ(ended(), 1);
    // A second end within ten seconds is not reloaded again.
    ::kill(static_cast<pid_t>(rig.manager->page(tab)->renderProcessPid()), SIGKILL);
    ASSERT_TRUE(
        waitUntil([&] { return rig.sessions.value(tab).lifecycleState == BrowserSession::LifecycleState::failed; }));
    EXPECT_EQ(rig.sessions.value(tab).lastNavigationError,
              QStringLiteral("The page's process ended twice in a row, so it wasn't reloaded again."));
    rig.manager->parkWebView(tab);
}

TEST(BrowserPageTest, SleepingTabWakesWithItsScrollPositionBack)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"),
                   "<html><body style='margin:0'><div style='height:5000px'>tall</div></body></html>");
    PageRig rig;
    rig.sleepDelay = 0;
    const QUuid tab = rig.open(server.url(QStringLiteral("/")));
    QWebEngineView pane;
    pane.resize(400, 300);
    pane.show();
    rig.manager->attach(tab, &pane);
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }));
    rig.evaluate(tab, QStringLiteral("window.scrollTo(0, 1200); window.__sleepMarker = 1; true"));
    ASSERT_TRUE(waitUntil([&] { return rig.evaluate(tab, QStringLiteral("window.scrollY")).toInt() == 1200; }));
    // Shown tabs never sleep.
    rig.manager->sweepParkedTabs(false);
    rig.manager->parkWebView(tab);
    // Parked once the report is committed.
    bramblet::test::runPostedEvents();
    rig.manager->sweepParkedTabs(false);
    ASSERT_TRUE(waitUntil([&] { return rig.manager->isAsleep(tab); }));
    EXPECT_EQ(rig.manager->page(tab)->lifecycleState(), QWebEnginePage::LifecycleState::Discarded);
    rig.manager->attach(tab, &pane);
    EXPECT_FALSE(rig.manager->isAsleep(tab));
    // A new document (the old one's globals are gone), scrolled where the old one was.
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }));
    EXPECT_TRUE(rig.evaluate(tab, QStringLiteral("window.__sleepMarker === undefined")).toBool());
    EXPECT_TRUE(waitUntil([&] { return rig.evaluate(tab, QStringLiteral("window.scrollY")).toInt() == 1200; }));
    rig.manager->parkWebView(tab);
}

// A page whose content arrives after its load is scrolled back once it is tall enough; a reader who
// scrolls (here a wheel turn) before that keeps the page where they put it.
TEST(BrowserPageTest, ScrollRestoreWaitsForLateContentAndGivesWayToTheReader)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"),
                   "<html><body style='margin:0'><div id='list' style='height:100px'>list</div><script>"
                   "window.grow = function () { document.getElementById('list').style.height = '5000px'; "
                   "window.grownAt = Date.now(); return true; };</script></body></html>");
    PageRig rig;
    rig.sleepDelay = 0;
    const QUuid tab = rig.open(server.url(QStringLiteral("/")));
    QWebEngineView pane;
    pane.resize(400, 300);
    pane.show();
    const auto scrolledY = [&] { return rig.evaluate(tab, QStringLiteral("window.scrollY")).toInt(); };
    // The list arrives when the test says so.
    const auto grow = [&] { return rig.evaluate(tab, QStringLiteral("window.grow()")).toBool(); };
    for (const bool readerScrolls : {false, true}) {
        SCOPED_TRACE(readerScrolls ? "the reader scrolls first" : "nobody scrolls");
        rig.manager->attach(tab, &pane);
        ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab) && grow(); }));
        rig.evaluate(tab, QStringLiteral("window.scrollTo(0, 1200); true"));
        ASSERT_TRUE(waitUntil([&] { return scrolledY() == 1200; }));
        rig.manager->parkWebView(tab);
        bramblet::test::runPostedEvents();
        rig.manager->sweepParkedTabs(false);
        ASSERT_TRUE(waitUntil([&] { return rig.manager->isAsleep(tab); }));
        LogCapture lines;
        rig.manager->attach(tab, &pane);
        // The woken page loaded again and its restore began.
        ASSERT_TRUE(
            waitUntil([&] { return !lines.lines().filter(QStringLiteral("scroll restore session=")).isEmpty(); }));
        if (readerScrolls) {
            rig.evaluate(tab, QStringLiteral("window.dispatchEvent(new WheelEvent('wheel')); true"));
        }
        EXPECT_EQ(scrolledY(), 0) << "too short to scroll yet";
        ASSERT_TRUE(grow());
        if (readerScrolls) {
            // Past the growth the attempts, 100 ms apart, would have scrolled the page by now.
            ASSERT_TRUE(waitUntil(
                [&] { return rig.evaluate(tab, QStringLiteral("Date.now() - window.grownAt > 400")).toBool(); }));
            EXPECT_EQ(scrolledY(), 0);
        } else {
            EXPECT_TRUE(waitUntil([&] { return scrolledY() == 1200; }));
        }
    }
    rig.manager->parkWebView(tab);
}

// A second of silence as 8 kHz, 8-bit mono WAV: media the page can play and pause.
QByteArray pageSilentWav()
{
    const quint32 samples = 8000;
    QByteArray wav;
    const auto put32 = [&wav](quint32 v) {
        for (int i = 0; i < 4; ++i) {
            wav.append(char((v >> (8 * i)) & 0xff));
        }
    };
    const auto put16 = [&wav](quint16 v) {
        wav.append(char(v & 0xff));
        wav.append(char(v >> 8));
    };
    wav.append("RIFF");
    put32(36 + samples);
    wav.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(8000);
    put32(8000);
    put16(1);
    put16(8);
    wav.append("data");
    put32(samples);
    wav.append(QByteArray(samples, char(0x80)));
    return wav;
}

// A parked tab past its delay whose page played and paused media, or still has a camera track
// (muted or not), stays awake; once the media is gone and the track stopped, the next pass puts it
// to sleep and says how long it was parked and why.
TEST(BrowserPageTest, ParkedTabWithMediaOrACameraStaysAwake)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    PageServer::Reply silence;
    silence.body = pageSilentWav();
    silence.contentType = "audio/wav";
    server.setReply(QStringLiteral("/silence.wav"), silence);
    server.setPage(QStringLiteral("/"), "<html><body><audio id='sound' src='/silence.wav'></audio></body></html>");
    PageRig rig;
    rig.sleepDelay = 0;
    const QUuid tab = rig.open(server.url(QStringLiteral("/")));
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }));
    // One pass, to its end: whether the tab went to sleep.
    const auto sleptAfterPass = [&](bool underPressure) {
        bramblet::test::runPostedEvents();
        rig.manager->sweepParkedTabs(underPressure);
        waitUntil([&] { return !rig.manager->isUnloadCheckInFlight(tab); });
        return rig.manager->isAsleep(tab);
    };

    // Played without a click, then paused.
    // Played (without a click) for a moment, then paused.
    rig.evaluate(tab,
                 QStringLiteral("document.getElementById('sound').loop = true; "
                                "document.getElementById('sound').play(); true"));
    ASSERT_TRUE(waitUntil([&] {
        return rig.evaluate(tab, QStringLiteral("document.getElementById('sound').currentTime > 0")).toBool();
    }));
    EXPECT_FALSE(sleptAfterPass(false)) << "playing media";
    rig.evaluate(tab, QStringLiteral("document.getElementById('sound').pause(); true"));
    ASSERT_TRUE(rig.evaluate(tab,
                             QStringLiteral("var a = document.getElementById('sound'); "
                                            "a.paused && a.played.length > 0"))
                    .toBool());
    EXPECT_FALSE(sleptAfterPass(false)) << "paused media";
    rig.evaluate(tab, QStringLiteral("document.getElementById('sound').remove(); true"));

    // The same media inside a component's shadow root, or in a frame of the same site.
    struct Placement {
        const char *name;
        const char *setUp;
        const char *media;
    };
    for (const Placement &placement :
         {Placement{"a shadow root",
                    "var host = document.createElement('div'); host.id = 'host'; document.body.appendChild(host); "
                    "var a = document.createElement('audio'); a.src = '/silence.wav'; "
                    "host.attachShadow({mode: 'open'}).appendChild(a); true",
                    "document.getElementById('host').shadowRoot.querySelector('audio')"},
          Placement{"a frame",
                    "var host = document.createElement('iframe'); host.id = 'host'; "
                    "host.srcdoc = \"<audio src='/silence.wav'></audio>\"; document.body.appendChild(host); true",
                    "document.getElementById('host').contentDocument.querySelector('audio')"}}) {
        SCOPED_TRACE(placement.name);
        rig.evaluate(tab, QString::fromLatin1(placement.setUp));
        const QString media = QString::fromLatin1(placement.media);
        ASSERT_TRUE(waitUntil([&] { return rig.evaluate(tab, QStringLiteral("!!(%1)").arg(media)).toBool(); }));
        rig.evaluate(tab, QStringLiteral("var m = %1; m.loop = true; m.play(); true").arg(media));
        ASSERT_TRUE(
            waitUntil([&] { return rig.evaluate(tab, QStringLiteral("(%1).currentTime > 0").arg(media)).toBool(); }));
        EXPECT_FALSE(sleptAfterPass(false)) << "playing media";
        rig.evaluate(tab, QStringLiteral("document.getElementById('host').remove(); true"));
    }

    // The camera, from the tests' stand-in device once the card is allowed.
    DialogResponder allow(rig.manager->pageDialogs(), tab);
    allow.answer = [](const BrowserPageDialog &) {
        return std::optional<BrowserPageDialog::Answer>(BrowserPageDialog::Answer{true, {}, {}, {}});
    };
    rig.evaluate(tab,
                 QStringLiteral("navigator.mediaDevices.getUserMedia({video: true}).then(function (s) { "
                                "window.stream = s; }); true"));
    ASSERT_TRUE(waitUntil([&] { return rig.evaluate(tab, QStringLiteral("!!window.stream")).toBool(); }));
    EXPECT_TRUE(rig.manager->hasMediaCaptureGrant(tab));
    EXPECT_FALSE(sleptAfterPass(true)) << "a live camera track";
    rig.evaluate(tab, QStringLiteral("window.stream.getTracks().forEach(function (t) { t.enabled = false; }); true"));
    EXPECT_FALSE(sleptAfterPass(false)) << "a muted camera track";

    rig.evaluate(tab, QStringLiteral("window.stream.getTracks().forEach(function (t) { t.stop(); }); true"));
    LogCapture lines;
    EXPECT_TRUE(sleptAfterPass(true)) << "media gone, the track stopped";
    EXPECT_EQ(lines.lines()
                  .filter(QStringLiteral("[Browser] unloading session=%1 parked 0m reason=memory pressure")
                              .arg(tab.toString(QUuid::WithoutBraces).toUpper().left(8)))
                  .size(),
              1)
        << lines.lines().join(u'\n').toStdString();
}

// A camera a frame of the page holds is out of the top document's sight: the tab's grant keeps it
// awake until the tab goes to another document.
TEST(BrowserPageTest, CameraInAFrameKeepsTheTabAwakeUntilItNavigates)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), "<html><body><iframe id='inner' src='/inner'></iframe></body></html>");
    server.setPage(QStringLiteral("/inner"), "<html><body>inner</body></html>");
    server.setPage(QStringLiteral("/next"), plainPage);
    PageRig rig;
    rig.sleepDelay = 0;
    const QUuid tab = rig.open(server.url(QStringLiteral("/")));
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab) && server.requestCount(QStringLiteral("/inner")) == 1; }));
    DialogResponder allow(rig.manager->pageDialogs(), tab);
    allow.answer = [](const BrowserPageDialog &) {
        return std::optional<BrowserPageDialog::Answer>(BrowserPageDialog::Answer{true, {}, {}, {}});
    };
    const QString inner = QStringLiteral("document.getElementById('inner').contentWindow");
    ASSERT_TRUE(waitUntil(
        [&] { return rig.evaluate(tab, inner + QStringLiteral(".document.readyState === 'complete'")).toBool(); }));
    rig.evaluate(tab,
                 inner +
                     QStringLiteral(".navigator.mediaDevices.getUserMedia({video: true}).then(function (s) { "
                                    "window.frameStream = s; }); true"));
    ASSERT_TRUE(waitUntil([&] { return rig.evaluate(tab, QStringLiteral("!!window.frameStream")).toBool(); }));
    const auto sleptAfterPass = [&] {
        bramblet::test::runPostedEvents();
        rig.manager->sweepParkedTabs(false);
        waitUntil([&] { return !rig.manager->isUnloadCheckInFlight(tab); });
        return rig.manager->isAsleep(tab);
    };
    EXPECT_EQ(rig.evaluate(tab, QStringLiteral("window.__brambletMediaCapture()")).toString(), QStringLiteral("none"));
    EXPECT_FALSE(sleptAfterPass()) << "the frame's camera";
    rig.manager->load(tab, QUrl(server.url(QStringLiteral("/next"))));
    ASSERT_TRUE(waitUntil([&] { return rig.sessions.value(tab).title == u"plain"; }));
    EXPECT_FALSE(rig.manager->hasMediaCaptureGrant(tab));
    EXPECT_TRUE(sleptAfterPass()) << "another document";
}

// A tab shown and parked again while a pass looked at its page is not put to sleep by that pass:
// the next pass measures from the new parking. "Sleep Now" says so in its own words.
TEST(BrowserPageTest, TabParkedAgainDuringAPassStaysAwake)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), plainPage);
    PageRig rig;
    rig.sleepDelay = 0;
    const QUuid tab = rig.open(server.url(QStringLiteral("/")));
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }));
    bramblet::test::runPostedEvents();
    const std::optional<QDateTime> firstParked = rig.manager->parkedSince(tab);
    ASSERT_TRUE(firstParked.has_value());
    ASSERT_TRUE(waitUntil([&] { return QDateTime::currentDateTimeUtc() > *firstParked; }));
    QWebEngineView pane;
    pane.resize(300, 200);
    pane.show();
    rig.manager->sweepParkedTabs(false);
    ASSERT_TRUE(rig.manager->isUnloadCheckInFlight(tab));
    rig.manager->attach(tab, &pane);
    bramblet::test::runPostedEvents();
    rig.manager->parkWebView(tab);
    bramblet::test::runPostedEvents();
    ASSERT_TRUE(waitUntil([&] { return !rig.manager->isUnloadCheckInFlight(tab); }));
    EXPECT_FALSE(rig.manager->isAsleep(tab));
    EXPECT_NE(rig.manager->parkedSince(tab), firstParked);

    LogCapture lines;
    rig.manager->sleepNow(tab);
    ASSERT_TRUE(waitUntil([&] { return rig.manager->isAsleep(tab); }));
    EXPECT_EQ(lines.lines()
                  .filter(QStringLiteral("[Browser] unloading session=%1 reason=sleep now")
                              .arg(tab.toString(QUuid::WithoutBraces).toUpper().left(8)))
                  .size(),
              1)
        << lines.lines().join(u'\n').toStdString();
}

// A page whose inner list scrolls (the engine's own reload does not keep its place), and where
// that list is scrolled to (-1: no list).
const QByteArray scrolledListPage = "<html><body style='margin:0'><div id='list' style='height:200px;overflow:auto'>"
                                    "<div style='height:4000px'>rows</div></div></body></html>";

int listScrollTop(PageRig &rig, const QUuid &tab)
{
    return rig
        .evaluate(tab,
                  QStringLiteral("document.getElementById('list') ? document.getElementById('list').scrollTop : -1"))
        .toInt();
}

// A reload reads the reader's place first: a scrolled inner list (which the engine's own reload
// does not keep) is back where it was; a reload asked for a page that is replaced before it runs
// does nothing to the new page.
TEST(BrowserPageTest, ReloadKeepsTheReadersPlace)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), scrolledListPage);
    PageRig rig;
    const QUuid tab = rig.open(server.url(QStringLiteral("/")));
    QWebEngineView pane;
    pane.resize(400, 300);
    pane.show();
    rig.manager->attach(tab, &pane);
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }));
    const auto listTop = [&] { return listScrollTop(rig, tab); };
    rig.evaluate(tab, QStringLiteral("document.getElementById('list').scrollTop = 700; window.__before = 1; true"));
    ASSERT_TRUE(waitUntil([&] { return listTop() == 700; }));
    {
        LogCapture lines;
        rig.manager->reload(tab);
        ASSERT_TRUE(waitUntil([&] { return !rig.manager->isReloadPending(tab); }));
        EXPECT_EQ(lines.lines()
                      .filter(QStringLiteral("[Browser] reload saved scroll session=%1 y=700 element=true")
                                  .arg(tab.toString(QUuid::WithoutBraces).toUpper().left(8)))
                      .size(),
                  1)
            << lines.lines().join(u'\n').toStdString();
    }
    ASSERT_TRUE(waitUntil([&] {
        return rig.loaded(tab) && rig.evaluate(tab, QStringLiteral("window.__before === undefined")).toBool();
    }));
    EXPECT_TRUE(waitUntil([&] { return listTop() == 700; })) << "the list is back where it was";
    EXPECT_EQ(server.requestCount(QStringLiteral("/")), 2);

    // A page whose script is busy does not hold the reload up: it goes on without the position,
    // and the position that comes late is not kept.
    {
        rig.evaluate(tab,
                     QStringLiteral("window.scrollTo(0, 0); document.getElementById('list').scrollTop = 300; "
                                    "window.__before = 1; true"));
        ASSERT_TRUE(waitUntil([&] { return listTop() == 300; }));
        LogCapture lines;
        // Queued before the reload's own look at the page, so that look waits behind it.
        rig.manager->page(tab)->runJavaScript(
            QStringLiteral("var end = Date.now() + 1500; while (Date.now() < end) {} true"));
        rig.manager->reload(tab);
        ASSERT_TRUE(waitUntil([&] { return !lines.lines().filter(QStringLiteral("reload requested")).isEmpty(); }));
        ASSERT_TRUE(waitUntil([&] {
            return rig.loaded(tab) && rig.evaluate(tab, QStringLiteral("window.__before === undefined")).toBool();
        }));
        EXPECT_TRUE(lines.lines().filter(QStringLiteral("reload saved scroll")).isEmpty())
            << lines.lines().join(u'\n').toStdString();
        EXPECT_EQ(server.requestCount(QStringLiteral("/")), 3);
    }

    // Replaced before the reload ran: the new page loads once, for its creation, and nothing more.
    LogCapture lines;
    rig.manager->reload(tab);
    rig.manager->destroyBrowser(tab);
    rig.manager->createBrowser(tab);
    ASSERT_TRUE(waitUntil([&] { return !rig.manager->isReloadPending(tab); }));
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }));
    EXPECT_TRUE(lines.lines().filter(QStringLiteral("reload requested")).isEmpty())
        << lines.lines().join(u'\n').toStdString();
    EXPECT_EQ(server.requestCount(QStringLiteral("/")), 4);
}

// A reload while the server is away keeps the reader's place through the retries that wait for it:
// each retry reads the place again before reloading, but the engine's error page shown meanwhile is
// not where the reader was, so the place saved before the server went stays.
TEST(BrowserPageTest, RetriesWhileTheServerIsAwayKeepTheReadersPlace)
{
    auto server = std::make_unique<PageServer>();
    ASSERT_TRUE(server->listen());
    const quint16 port = server->port();
    server->setPage(QStringLiteral("/"), scrolledListPage);
    PageRig rig;
    const QUuid tab = rig.open(server->url(QStringLiteral("/")), QUuid::createUuid());
    QWebEngineView pane;
    pane.resize(400, 300);
    pane.show();
    rig.manager->attach(tab, &pane);
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }));
    const auto listTop = [&] { return listScrollTop(rig, tab); };
    rig.evaluate(tab, QStringLiteral("document.getElementById('list').scrollTop = 700; true"));
    ASSERT_TRUE(waitUntil([&] { return listTop() == 700; }));

    server.reset();
    LogCapture lines;
    rig.manager->reload(tab);
    const auto retryReloads = [&] {
        return lines.lines().filter(QStringLiteral("reload requested")).filter(QStringLiteral("watchdog=false")).size();
    };
    ASSERT_TRUE(waitUntil([&] { return retryReloads() >= 2; })) << lines.lines().join(u'\n').toStdString();
    EXPECT_FALSE(rig.loaded(tab));

    server = std::make_unique<PageServer>();
    ASSERT_TRUE(server->listen(port));
    server->setPage(QStringLiteral("/"), scrolledListPage);
    ASSERT_TRUE(waitUntil([&] { return server->requestCount(QStringLiteral("/")) > 0 && rig.loaded(tab); }));
    EXPECT_TRUE(waitUntil([&] { return listTop() == 700; })) << lines.lines().join(u'\n').toStdString();
    EXPECT_EQ(lines.lines().filter(QStringLiteral("reload saved scroll")).size(), 1)
        << "only the place read from the page itself";
}

// What the page scripts report from a frame of the same site reaches the application through the
// top document: its clicks reach the click log, marked as a frame's, and its console the tab's.
TEST(BrowserPageTest, AFrameOfTheSameSiteReportsThroughTheTopDocument)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"),
                   "<html><body><button id='top'>Top</button>"
                   "<iframe id='inner' srcdoc=\"<button id='deep'>Deep</button>\"></iframe></body></html>");
    PageRig rig;
    const QUuid tab = rig.open(server.url(QStringLiteral("/")));
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }));
    const QString frame = QStringLiteral("document.getElementById('inner').contentWindow");
    ASSERT_TRUE(waitUntil(
        [&] { return rig.evaluate(tab, QStringLiteral("!!%1.document.getElementById('deep')").arg(frame)).toBool(); }));
    rig.evaluate(tab,
                 QStringLiteral("document.getElementById('top').click(); "
                                "%1.document.getElementById('deep').click(); "
                                "%1.console.error('from the frame'); true")
                     .arg(frame));
    const QString shortTab = tab.toString(QUuid::WithoutBraces).left(8).toLower();
    const auto clickLines = [&] {
        clicklog::flush();
        QFile file(clicklog::defaultPath());
        QStringList lines;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
                if (line.contains(u' ' + shortTab + QStringLiteral(" page click "))) {
                    lines.append(line);
                }
            }
        }
        return lines;
    };
    ASSERT_TRUE(waitUntil([&] { return clickLines().size() == 2; })) << clickLines().join(u'\n').toStdString();
    EXPECT_EQ(clickLines().filter(QStringLiteral(" frame=sub")).size(), 1) << clickLines().join(u'\n').toStdString();
    EXPECT_TRUE(waitUntil([&] {
        const QList<ConsoleLogEntry> entries = rig.manager->consoleLogs(tab);
        return std::any_of(entries.begin(), entries.end(), [](const ConsoleLogEntry &entry) {
            return entry.level == ConsoleLogEntry::Level::error && entry.message.contains(u"from the frame");
        });
    }));
}

// Text typed in a field of the page, or of a frame of the same site, keeps the parked tab awake.
TEST(BrowserPageTest, PageWithTypedTextStaysAwake)
{
    struct Placement {
        const char *name;
        QByteArray page;
        const char *document;
    };
    const QByteArray note = "<textarea id='note' style='width:300px;height:200px'></textarea>";
    for (const Placement &placement :
         {Placement{"the page", "<html><body style='margin:0'>" + note + "</body></html>", "document"},
          Placement{"a frame",
                    "<html><body style='margin:0'><iframe id='inner' srcdoc=\"" + note + "\"></iframe></body></html>",
                    "document.getElementById('inner').contentDocument"}}) {
        SCOPED_TRACE(placement.name);
        PageServer server;
        ASSERT_TRUE(server.listen());
        server.setPage(QStringLiteral("/"), placement.page);
        PageRig rig;
        rig.sleepDelay = 0;
        const QUuid tab = rig.open(server.url(QStringLiteral("/")));
        QWebEngineView pane;
        pane.resize(400, 300);
        pane.show();
        rig.manager->attach(tab, &pane);
        ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }));
        const QString field = QStringLiteral("%1.getElementById('note')").arg(QLatin1String(placement.document));
        ASSERT_TRUE(waitUntil([&] { return rig.evaluate(tab, QStringLiteral("!!(%1)").arg(field)).toBool(); }));
        // The engine's own editing command sends the page trusted input events, as typing does; the
        // field then loses the focus, so only the typed text keeps the tab.
        rig.evaluate(tab,
                     QStringLiteral("var note = %1; note.focus(); "
                                    "note.ownerDocument.execCommand('insertText', false, 'draft'); note.blur(); true")
                         .arg(field));
        ASSERT_TRUE(
            waitUntil([&] { return rig.evaluate(tab, QStringLiteral("%1.value === 'draft'").arg(field)).toBool(); }));
        rig.manager->parkWebView(tab);
        bramblet::test::runPostedEvents();
        rig.manager->sweepParkedTabs(false);
        waitUntil([&] { return !rig.manager->isUnloadCheckInFlight(tab); });
        EXPECT_FALSE(rig.manager->isAsleep(tab));
        // Emptied, the field keeps nothing awake.
        rig.evaluate(tab, QStringLiteral("%1.value = ''; true").arg(field));
        rig.manager->sweepParkedTabs(false);
        EXPECT_TRUE(waitUntil([&] { return rig.manager->isAsleep(tab); }));
    }
}

// A parked tab past its delay still stays awake while a field of its page has the focus or an
// agent drives it, and "Sleep Now" refuses a tab an agent drives; once neither holds, it sleeps.
TEST(BrowserPageTest, ParkedTabInUseStaysAwake)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), "<html><body>busy</body></html>");
    PageRig rig;
    rig.sleepDelay = 0;
    const QUuid tab = rig.open(server.url(QStringLiteral("/")));
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }));
    bool agentActs = false;
    BrowserAgentHooks agents;
    agents.isAgentActive = [&](const QUuid &) { return agentActs; };
    rig.manager->setAgentHooks(agents);
    const auto stillAwake = [&] {
        // The sleep's scroll capture answers asynchronously; a tab that went to sleep would have.
        rig.evaluate(tab, QStringLiteral("true"));
        bramblet::test::runPostedEvents();
        return !rig.manager->isAsleep(tab);
    };

    rig.manager->setEditableFocused(tab, true);
    rig.manager->sweepParkedTabs(true);
    EXPECT_TRUE(stillAwake()) << "a focused field";
    rig.manager->setEditableFocused(tab, false);
    agentActs = true;
    rig.manager->sweepParkedTabs(true);
    EXPECT_TRUE(stillAwake()) << "an agent drives it";
    rig.manager->sleepNow(tab);
    EXPECT_TRUE(stillAwake()) << "Sleep Now while an agent drives it";
    agentActs = false;
    rig.manager->sweepParkedTabs(false);
    EXPECT_TRUE(waitUntil([&] { return rig.manager->isAsleep(tab); }));
}

// Dictated text into the page's focused field: a text field's selection is replaced and the caret
// put after the text, with the events typing sends; an editable element takes it at its caret; a
// focused button, nothing focused or a tab without a page take nothing. Quotes, backslashes and
// line breaks arrive as text. The tab counts as focused only while its view has the keyboard.
TEST(BrowserPageTest, DictatedTextGoesIntoTheFocusedFieldOnly)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"),
                   "<html><body><input id='field' value='hello world'><textarea id='notes'></textarea>"
                   "<div id='editable' contenteditable='true'>start</div><button id='button'>Go</button>"
                   "<script>window.events = []; ['field', 'notes'].forEach(function (id) { "
                   "var el = document.getElementById(id); ['input', 'change'].forEach(function (kind) { "
                   "el.addEventListener(kind, function () { window.events.push(id + ':' + kind); }); }); });"
                   "</script></body></html>");
    PageRig rig;
    const QUuid tab = rig.open(server.url(QStringLiteral("/")));
    QWebEngineView pane;
    pane.resize(500, 300);
    pane.show();
    rig.manager->attach(tab, &pane);
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }));
    const auto paste = [&](const QString &text) {
        std::optional<bool> answer;
        rig.manager->pasteTextIntoFocusedField(tab, text, [&](bool pasted) { answer = pasted; });
        waitUntil([&] { return answer.has_value(); });
        return answer;
    };

    rig.evaluate(tab,
                 QStringLiteral("var f = document.getElementById('field'); f.focus(); f.setSelectionRange(6, 11);"));
    EXPECT_EQ(paste(QStringLiteral("it's \"there\" \\ now")), true);
    EXPECT_EQ(rig.evaluate(tab, QStringLiteral("document.getElementById('field').value")).toString(),
              QStringLiteral("hello it's \"there\" \\ now"));
    EXPECT_EQ(rig.evaluate(tab, QStringLiteral("document.getElementById('field').selectionStart")).toInt(), 24);
    EXPECT_EQ(rig.evaluate(tab, QStringLiteral("window.events.join(',')")).toString(),
              QStringLiteral("field:input,field:change"));

    rig.evaluate(tab, QStringLiteral("document.getElementById('notes').focus();"));
    EXPECT_EQ(paste(QStringLiteral("one\ntwo")), true);
    EXPECT_EQ(rig.evaluate(tab, QStringLiteral("document.getElementById('notes').value")).toString(),
              QStringLiteral("one\ntwo"));

    rig.evaluate(tab,
                 QStringLiteral("var e = document.getElementById('editable'); e.focus(); "
                                "var r = document.createRange(); r.selectNodeContents(e); r.collapse(false); "
                                "var s = getSelection(); s.removeAllRanges(); s.addRange(r);"));
    EXPECT_EQ(paste(QStringLiteral(" and more")), true);
    EXPECT_EQ(rig.evaluate(tab, QStringLiteral("document.getElementById('editable').textContent")).toString(),
              QStringLiteral("start and more"));

    rig.evaluate(tab, QStringLiteral("document.getElementById('button').focus();"));
    EXPECT_EQ(paste(QStringLiteral("x")), false);
    rig.evaluate(tab, QStringLiteral("document.activeElement.blur();"));
    EXPECT_EQ(paste(QStringLiteral("x")), false);
    std::optional<bool> noPage;
    rig.manager->pasteTextIntoFocusedField(QUuid::createUuid(), QStringLiteral("x"), [&](bool ok) { noPage = ok; });
    EXPECT_EQ(noPage, false);

    // Focused: the view holding the keyboard, and an editable element in its page.
    pane.activateWindow();
    pane.setFocus();
    ASSERT_TRUE(
        waitUntil([&] { return QApplication::focusWidget() && pane.isAncestorOf(QApplication::focusWidget()); }));
    EXPECT_FALSE(rig.manager->focusedBrowser().has_value());
    rig.evaluate(tab, QStringLiteral("document.getElementById('notes').focus();"));
    ASSERT_TRUE(waitUntil([&] { return rig.manager->focusedBrowser() == tab; }));
    pane.clearFocus();
    EXPECT_FALSE(rig.manager->focusedBrowser().has_value());
}

} // namespace
