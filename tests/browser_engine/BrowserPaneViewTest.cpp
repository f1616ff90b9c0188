// The browser pane over real pages: a first load that fails shows the cover with the engine's
// message and "Retry", which loads the page once the server listens; a later failure keeps the
// page and shows the error bar; the pane's header follows the tab. Snapshots in a dark and a light
// theme.

#include "browser_panes/BrowserPaneView.h"
#include "PageServer.h"
#include "Snapshot.h"
#include "TabRecords.h"
#include "browser/BrowserManager.h"
#include "browser/BrowserManagerPort.h"
#include "browser/InspectableWebView.h"
#include "browser/ShutterSound.h"
#include "browser_panes/BrowserDevToolsHost.h"
#include "browser_panes/BrowserInspectorSplit.h"
#include "browser_panes/BrowserPageCover.h"
#include "browser_panes/BrowserPageLoadBar.h"
#include "browser_panes/BrowserPortal.h"
#include "browser_panes/BrowserTabStrip.h"
#include "browser_panes/FloatingBrowserPage.h"
#include "model/BuiltInTheme.h"
#include "model/Log.h"
#include "state/FloatingPaneManager.h"
#include "support/EventLoop.h"
#include "support/TestSupport.h"
#include "ui/MiddleElidedLabel.h"
#include "ui/PanelHeaderControls.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QScreen>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>

using namespace bramblet;
using bramblet::test::PageServer;
using bramblet::test::waitUntil;

namespace {

const QByteArray paneTitledPage =
    "<html><head><title>Shop front</title></head><body style='margin:0;background:#fafafa'><h1>Shop</h1></body></html>";

quint16 paneUnusedPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

// The view shows the titled page itself: its light grey, not the engine's error page or nothing.
bool paneViewShowsShopFront(QWidget &view)
{
    const QImage shown = view.grab().toImage();
    return !shown.isNull() && shown.pixelColor(shown.width() - 20, shown.height() - 20) == QColor(0xfa, 0xfa, 0xfa);
}

struct PaneRig {
    QMap<QUuid, BrowserSession> sessions;
    std::unique_ptr<BrowserManager> manager;
    bool flashSetting = true;

    PaneRig()
    {
        BrowserManager::Hooks hooks;
        hooks.screenshotFlashEnabled = [this] { return flashSetting; };
        hooks.session = [this](const QUuid &id) {
            return sessions.contains(id) ? std::optional<BrowserSession>(sessions.value(id)) : std::nullopt;
        };
        hooks.updateSession = [this](const QUuid &id, const std::function<void(BrowserSession &)> &change) {
            if (sessions.contains(id)) {
                change(sessions[id]);
            }
        };
        manager = std::make_unique<BrowserManager>(std::move(hooks));
    }

    BrowserPaneServices services()
    {
        BrowserPaneServices services;
        services.manager = manager.get();
        services.session = [this](const QUuid &id) {
            return sessions.contains(id) ? std::optional<BrowserSession>(sessions.value(id)) : std::nullopt;
        };
        return services;
    }
};

TEST(BrowserPaneViewTest, FailedFirstLoadRetriesIntoThePageThenShowsLaterFailuresInABar)
{
    const quint16 port = paneUnusedPort();
    ASSERT_NE(port, 0);
    for (const BuiltInTheme builtIn : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        const QString themeId = builtInThemeId(builtIn);
        Theme theme{builtInThemeColors(builtIn)};
        PaneRig rig;
        const BrowserSession session = BrowserSession::makeNew(QStringLiteral("http://127.0.0.1:%1/").arg(port));
        rig.sessions.insert(session.id, session);
        BrowserPaneView pane(theme, rig.services(), session.id);
        pane.resize(640, 420);
        pane.show();
        ASSERT_TRUE(rig.manager->hasLiveBrowser(session.id)) << "the pane wakes its tab";
        ASSERT_TRUE(rig.manager->isAttached(session.id));

        // It waits for its server until the first load has failed.
        ASSERT_TRUE(waitUntil(
            [&] { return pane.cover()->isVisible() && pane.cover()->cover().text == u"Could not load the page"; }));
        EXPECT_FALSE(pane.cover()->cover().detail.isEmpty()) << "the engine's message";
        EXPECT_EQ(pane.addressField()->text(), session.url);
        test::saveSnapshot(test::render(&pane), QStringLiteral("BrowserPane-%1-failed").arg(themeId));

        PageServer server;
        ASSERT_TRUE(server.listen(port));
        server.setPage(QStringLiteral("/"), paneTitledPage);
        QTest::mouseClick(pane.cover(), Qt::LeftButton, {}, pane.cover()->buttonRect().center());
        ASSERT_TRUE(waitUntil(
            [&] { return !pane.cover()->isVisible() && rig.sessions.value(session.id).hasLoadedSuccessfully; }));
        EXPECT_TRUE(waitUntil([&] { return rig.sessions.value(session.id).title == u"Shop front"; }));
        // What the pane shows is the page itself (its light grey), not the engine's error page.
        EXPECT_TRUE(waitUntil([&] {
            const QImage shown = pane.webView()->grab().toImage();
            return !shown.isNull() &&
                shown.pixelColor(shown.width() - 20, shown.height() - 20) == QColor(0xfa, 0xfa, 0xfa);
        }));
        test::saveSnapshot(test::render(&pane), QStringLiteral("BrowserPane-%1-loaded").arg(themeId));

        // A later navigation that fails keeps the page under a bar; closing the bar dismisses it.
        const quint16 closed = paneUnusedPort();
        rig.manager->load(session.id, QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closed)));
        ASSERT_TRUE(waitUntil([&] { return !pane.errorBarText().isEmpty(); }));
        EXPECT_FALSE(pane.cover()->isVisible());
        test::saveSnapshot(test::render(&pane), QStringLiteral("BrowserPane-%1-errorBar").arg(themeId));
        rig.manager->dismissNavigationError(session.id);
        EXPECT_TRUE(pane.errorBarText().isEmpty());
        EXPECT_EQ(rig.sessions.value(session.id).lifecycleState, BrowserSession::LifecycleState::loaded);
    }
}

// A page that had loaded and loads again: the bar runs along the top, and the status line names
// the address being loaded once 0.4 s have passed; a hovered link takes the line's place until the
// pointer leaves it; when the load ends both go. Reduced motion makes the bar stand still.
TEST(BrowserPaneViewTest, APageLoadingAgainShowsTheLoadBarAndItsAddress)
{
    for (const BuiltInTheme builtIn : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        const QString themeId = builtInThemeId(builtIn);
        Theme theme{builtInThemeColors(builtIn)};
        PaneRig rig;
        PageServer server;
        ASSERT_TRUE(server.listen());
        server.setPage(QStringLiteral("/"), paneTitledPage);
        const BrowserSession session = BrowserSession::makeNew(server.url(QStringLiteral("/")));
        rig.sessions.insert(session.id, session);
        bool reduceMotion = false;
        BrowserPaneServices services = rig.services();
        services.reduceMotion = [&reduceMotion] { return reduceMotion; };
        BrowserPaneView pane(theme, services, session.id);
        pane.resize(640, 420);
        pane.show();
        ASSERT_TRUE(waitUntil([&] { return rig.sessions.value(session.id).hasLoadedSuccessfully; }));
        ASSERT_TRUE(waitUntil([&] { return !rig.sessions.value(session.id).isLoading; }));
        EXPECT_FALSE(pane.loadBar()->isVisible());
        EXPECT_FALSE(pane.statusLine()->isVisible());

        // A server that takes the request and never answers keeps the page loading.
        QTcpServer silent;
        ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
        QList<QTcpSocket *> held;
        QObject::connect(&silent, &QTcpServer::newConnection, [&] {
            while (QTcpSocket *socket = silent.nextPendingConnection()) {
                held.append(socket);
            }
        });
        const QString slow = QStringLiteral("http://127.0.0.1:%1/slow").arg(silent.serverPort());
        rig.manager->load(session.id, QUrl(slow));
        ASSERT_TRUE(waitUntil([&] { return pane.loadBar()->isVisible(); }));
        QElapsedTimer sinceBar;
        sinceBar.start();
        EXPECT_TRUE(pane.loadBar()->isAnimating());
        EXPECT_EQ(pane.loadBar()->geometry(), QRect(0, 0, pane.webView()->width(), 2));
        ASSERT_TRUE(waitUntil([&] { return pane.statusLine()->isVisible(); }));
        EXPECT_GE(sinceBar.elapsed(), BrowserPaneView::loadingLabelDelayMs - 50) << "a short load shows no label";
        const QString loadingText = QStringLiteral("Loading 127.0.0.1:%1/slow").arg(silent.serverPort());
        EXPECT_EQ(pane.statusLine()->text(), loadingText);
        test::saveSnapshot(test::render(&pane), QStringLiteral("BrowserPane-%1-loadingAgain").arg(themeId));

        const QString link = QStringLiteral("http://127.0.0.1/") + QString(300, u'a');
        rig.manager->setHoveredLink(session.id, link);
        EXPECT_TRUE(pane.statusLine()->text().contains(QStringLiteral("…")));
        EXPECT_TRUE(pane.statusLine()->text().startsWith(QLatin1String("http://127.0.0.1/")));
        EXPECT_LE(pane.statusLine()->width(), BrowserPaneView::statusLineMaxWidth);
        rig.manager->setHoveredLink(session.id, std::nullopt);
        EXPECT_EQ(pane.statusLine()->text(), loadingText) << "back at once, without a new delay";

        reduceMotion = true;
        EXPECT_TRUE(waitUntil([&] { return !pane.loadBar()->isAnimating(); }));
        const QImage still = pane.loadBar()->grab().toImage();
        EXPECT_EQ(still.pixelColor(still.width() / 2, 0), BrowserTabStrip::brandColor);

        // The server answers: the load ends and both go.
        ASSERT_TRUE(waitUntil([&] { return !held.isEmpty(); }));
        for (QTcpSocket *socket : held) {
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 13\r\nConnection: close\r\n\r\n"
                "<p>slow</p>\r\n");
            socket->flush();
        }
        ASSERT_TRUE(waitUntil([&] { return !rig.sessions.value(session.id).isLoading; }));
        EXPECT_TRUE(waitUntil([&] { return !pane.loadBar()->isVisible() && !pane.statusLine()->isVisible(); }));
    }
}

TEST(BrowserPageLoadBarTest, TheSegmentEntersFromTheLeftAndLeavesAtTheRightEveryPeriod)
{
    struct Case {
        double seconds;
        double x;
    };
    // A bar 1000 wide: a segment of 300 from -300 (just outside) to 1000 (just gone).
    const Case cases[] = {{0.0, -300.0}, {0.3, 25.0}, {0.6, 350.0}, {1.2, -300.0}, {13.5, 25.0}};
    for (const Case &c : cases) {
        const QRectF segment = BrowserPageLoadBar::segmentRect(1000, 2, c.seconds);
        EXPECT_NEAR(segment.x(), c.x, 1e-6) << c.seconds;
        EXPECT_DOUBLE_EQ(segment.width(), 300.0);
        EXPECT_DOUBLE_EQ(segment.height(), 2.0);
    }
}

// A pane whose window does not show cannot take the page: it waits quietly (a pane is shown a
// moment after it is made), then says that the browser failed to attach and why, with a way to
// try again; once the window shows, the page comes in and the cover goes.
TEST(BrowserPaneViewTest, PaneWhoseViewCannotTakeThePageSaysSo)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), paneTitledPage);
    for (const BuiltInTheme builtIn : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        const QString themeId = builtInThemeId(builtIn);
        Theme theme{builtInThemeColors(builtIn)};
        PaneRig rig;
        const BrowserSession session = BrowserSession::makeNew(server.url(QStringLiteral("/")));
        rig.sessions.insert(session.id, session);
        BrowserPaneView pane(theme, rig.services(), session.id);
        pane.resize(640, 420);
        test::runPostedEvents();
        EXPECT_EQ(pane.cover()->cover().kind, PageAreaCover::Kind::none) << "it waits quietly";
        EXPECT_TRUE(pane.portal()->isRetryPending());
        ASSERT_TRUE(waitUntil([&] { return pane.cover()->cover().kind == PageAreaCover::Kind::attachFailed; }));
        EXPECT_EQ(pane.cover()->cover().text, QStringLiteral("Browser failed to attach"));
        EXPECT_EQ(pane.cover()->cover().detail,
                  QStringLiteral("container not ready window=false size=%1x%2")
                      .arg(pane.webView()->width())
                      .arg(pane.webView()->height()));
        EXPECT_EQ(pane.cover()->cover().button, QStringLiteral("Retry Attach"));
        EXPECT_EQ(rig.sessions.value(session.id).attachAttemptCount, 25);
        EXPECT_FALSE(pane.portal()->isRetryPending());
        test::saveSnapshot(test::render(&pane), QStringLiteral("BrowserPane-%1-attachFailed").arg(themeId));

        pane.show();
        EXPECT_TRUE(pane.portal()->holdsPage());
        ASSERT_TRUE(waitUntil([&] { return pane.cover()->cover().kind == PageAreaCover::Kind::none; }));
        EXPECT_EQ(rig.sessions.value(session.id).attachmentState, BrowserSession::AttachmentState::attached);
        EXPECT_EQ(rig.sessions.value(session.id).lastAttachFailureReason, std::nullopt);
    }
}

TEST(BrowserPaneViewTest, ClosingThePaneParksThePageWhereItKeepsRunning)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), paneTitledPage);
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    PaneRig rig;
    const BrowserSession session = BrowserSession::makeNew(server.url(QStringLiteral("/")));
    rig.sessions.insert(session.id, session);
    {
        BrowserPaneView first(theme, rig.services(), session.id);
        first.resize(500, 300);
        first.show();
        ASSERT_TRUE(waitUntil([&] { return rig.sessions.value(session.id).hasLoadedSuccessfully; }));
        {
            // A second pane takes the page; when it goes, the first pane shows it again at once.
            BrowserPaneView second(theme, rig.services(), session.id);
            second.resize(500, 300);
            second.show();
            EXPECT_EQ(second.webView()->page(), rig.manager->page(session.id));
        }
        bramblet::test::runPostedEvents();
        EXPECT_EQ(first.webView()->page(), rig.manager->page(session.id));
        EXPECT_TRUE(rig.manager->isAttached(session.id));
        EXPECT_EQ(rig.sessions.value(session.id).attachmentState, BrowserSession::AttachmentState::attached);

        // The hovered link's line goes when the pointer can no longer be over the link: it left
        // the page, or the page was hidden.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&first));
        const QString link = server.url(QStringLiteral("/docs"));
        rig.manager->setHoveredLink(session.id, link);
        EXPECT_TRUE(waitUntil([&] { return first.statusLine()->isVisible() && first.statusLine()->text() == link; }));
        // What the window system's pointer leaving the page delivers.
        QEvent left(QEvent::Leave);
        QApplication::sendEvent(first.webView(), &left);
        EXPECT_TRUE(rig.manager->hoveredLink(session.id).isEmpty());
        EXPECT_TRUE(waitUntil([&] { return !first.statusLine()->isVisible(); }));
        rig.manager->setHoveredLink(session.id, link);
        first.webView()->hide();
        EXPECT_TRUE(rig.manager->hoveredLink(session.id).isEmpty());
        first.webView()->show();
    }
    EXPECT_FALSE(rig.manager->isAttached(session.id));
    EXPECT_EQ(rig.manager->parkingView(session.id)->page(), rig.manager->page(session.id));
    bramblet::test::runPostedEvents();
    EXPECT_EQ(rig.sessions.value(session.id).attachmentState, BrowserSession::AttachmentState::parked);
    EXPECT_EQ(server.requestCount(QStringLiteral("/")), 1);
}

// Counts the keys that reach it.
struct KeyCountingHost : QWidget {
    QList<int> pressed;
    QList<int> released;
    void keyPressEvent(QKeyEvent *event) override { pressed.append(event->key()); }
    void keyReleaseEvent(QKeyEvent *event) override { released.append(event->key()); }
};

// Keys typed into the page that it leaves unused, Escape among them, stop at the pane's page: the
// window around it never acts on them.
TEST(BrowserPaneViewTest, KeysThePageLeavesUnusedGoNoFurther)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"),
                   "<html><body style='margin:0'><script>window.heard = [];"
                   "document.addEventListener('keydown', (e) => heard.push(e.key));"
                   "</script><div style='height:400px'>keys</div></body></html>");
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    PaneRig rig;
    const BrowserSession session = BrowserSession::makeNew(server.url(QStringLiteral("/")));
    rig.sessions.insert(session.id, session);
    KeyCountingHost host;
    auto *pane = new BrowserPaneView(theme, rig.services(), session.id, &host);
    host.resize(500, 320);
    pane->resize(500, 320);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    ASSERT_TRUE(waitUntil([&] { return rig.sessions.value(session.id).hasLoadedSuccessfully; }, 20000));
    ASSERT_TRUE(waitUntil([&] { return pane->webView()->focusProxy() != nullptr; }));
    host.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return host.isActiveWindow(); }));
    const QPoint inside = pane->webView()->mapTo(&host, pane->webView()->rect().center());
    QTest::mouseClick(host.windowHandle(), Qt::LeftButton, {}, inside);
    QWidget *surface = pane->webView()->focusProxy();
    ASSERT_TRUE(waitUntil([&] { return surface->hasFocus(); }));

    QTest::keyClick(surface, Qt::Key_Escape);
    QTest::keyClick(surface, Qt::Key_F7);
    const auto heard = [&] {
        return bramblet::test::evaluateInTab(*rig.manager, session.id, QStringLiteral("window.heard.join(',')"))
            .toString();
    };
    ASSERT_TRUE(waitUntil([&] { return heard() == QLatin1String("Escape,F7"); }, 10000)) << heard().toStdString();
    // The engine answers each key after the page had it: a moment for a stray one to arrive.
    QTest::keyClick(surface, Qt::Key_F8);
    ASSERT_TRUE(waitUntil([&] { return heard() == QLatin1String("Escape,F7,F8"); }, 10000));
    bramblet::test::runPostedEvents();
    EXPECT_TRUE(host.pressed.isEmpty()) << host.pressed.size();
    EXPECT_TRUE(host.released.isEmpty()) << host.released.size();

    // A key left over by another control of the page's area is not the page's: it still goes up.
    QWidget *field = pane->findChild<QLineEdit *>();
    ASSERT_NE(field, nullptr);
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    QKeyEvent plain(QEvent::KeyPress, Qt::Key_F9, Qt::NoModifier);
    QApplication::sendEvent(pane->webView()->parentWidget(), &plain);
    EXPECT_EQ(host.pressed, QList<int>{Qt::Key_F9});
}

// A tab shown in a pane of the selected view and in a pane of a view that is not shown: closing the
// shown pane parks the page, since the hidden pane does not take it, and selecting the other view
// shows the page there, not loaded again.
TEST(BrowserPaneViewTest, ClosingThePaneParksThePageWhenTheTabsOtherPaneIsHidden)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), paneTitledPage);
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    PaneRig rig;
    const BrowserSession session = BrowserSession::makeNew(server.url(QStringLiteral("/")));
    rig.sessions.insert(session.id, session);
    QWidget window;
    window.resize(1000, 300);
    auto *otherView = new QWidget(&window);
    otherView->setGeometry(0, 0, 500, 300);
    auto *hiddenPane = new BrowserPaneView(theme, rig.services(), session.id, otherView);
    hiddenPane->resize(500, 300);
    otherView->hide();
    auto *shownPane = new BrowserPaneView(theme, rig.services(), session.id, &window);
    shownPane->setGeometry(500, 0, 500, 300);
    window.show();
    ASSERT_TRUE(waitUntil([&] {
        return rig.sessions.value(session.id).hasLoadedSuccessfully &&
            shownPane->webView()->page() == rig.manager->page(session.id);
    }));

    delete shownPane;
    bramblet::test::runPostedEvents();
    EXPECT_EQ(rig.manager->parkingView(session.id)->page(), rig.manager->page(session.id));
    EXPECT_EQ(rig.sessions.value(session.id).attachmentState, BrowserSession::AttachmentState::parked);

    otherView->show();
    EXPECT_EQ(hiddenPane->webView()->page(), rig.manager->page(session.id));
    EXPECT_TRUE(waitUntil([&] { return paneViewShowsShopFront(*hiddenPane->webView()); }));
    bramblet::test::runPostedEvents();
    EXPECT_EQ(rig.sessions.value(session.id).attachmentState, BrowserSession::AttachmentState::attached);
    EXPECT_EQ(server.requestCount(QStringLiteral("/")), 1);
}

// A pane taken out into a floating window and put back, as the main window does it: the pane's
// place shows no pane while the window shows the page, and once the window goes the pane made
// again in the main window shows the same page, not loaded again.
TEST(BrowserPaneViewTest, FloatingWindowGivesThePageBackToThePaneWhenReattached)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), paneTitledPage);
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    PaneRig rig;
    const BrowserSession session = BrowserSession::makeNew(server.url(QStringLiteral("/")));
    rig.sessions.insert(session.id, session);
    FloatingPaneManager floating;
    floating.bind({nullptr, std::make_shared<BrowserManagerPort>(*rig.manager), nullptr, nullptr, nullptr});
    const FloatingContentProvider provide = makeFloatingBrowserContentProvider(*rig.manager, floating);
    const QUuid panelId = QUuid::createUuid();

    QWidget mainWindow;
    mainWindow.resize(500, 300);
    mainWindow.show();
    std::unique_ptr<BrowserPaneView> pane;
    std::unique_ptr<QWidget> floatingWindow;
    const auto makePane = [&] {
        pane = std::make_unique<BrowserPaneView>(theme, rig.services(), session.id, &mainWindow);
        pane->resize(500, 300);
        pane->show();
    };
    QObject::connect(&floating, &FloatingPaneManager::panelDetached, [&](const QUuid &id) {
        floatingWindow.reset(provide(floating.detachedPanels().value(id)));
        ASSERT_TRUE(floatingWindow);
        floatingWindow->resize(400, 300);
        floatingWindow->show();
    });
    QObject::connect(&floating, &FloatingPaneManager::panelClosed, [&] { floatingWindow.reset(); });
    // The main window shows a placeholder for a detached pane and the pane again once it is back.
    QObject::connect(&floating, &FloatingPaneManager::detachedPanelsChanged, [&] {
        if (floating.isPanelDetached(panelId)) {
            pane.reset();
        } else if (!pane) {
            makePane();
        }
    });
    makePane();
    ASSERT_TRUE(waitUntil([&] { return paneViewShowsShopFront(*pane->webView()); }));

    const QString dismantle = QStringLiteral("[Browser] [") + BrowserManager::shortSessionId(session.id) +
        QStringLiteral("] attach dismantle ");
    {
        LogCapture lines;
        ASSERT_TRUE(floating.detachPanel(panelId, QUuid::createUuid(), BrowserTabsState{{session.id}, session.id},
                                         QStringLiteral("Shop"), 400, 300));
        EXPECT_FALSE(pane);
        auto *page = qobject_cast<FloatingBrowserPage *>(floatingWindow.get());
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(waitUntil([&] { return paneViewShowsShopFront(*page->webView()); }));
        EXPECT_EQ(lines.lines().filter(dismantle),
                  QStringList{dismantle + QStringLiteral("skipped parking because host already changed")})
            << "the pane's view had given the page to the window";
    }

    floating.reattachPanel(panelId);
    EXPECT_FALSE(floatingWindow);
    ASSERT_TRUE(pane);
    EXPECT_TRUE(waitUntil([&] { return paneViewShowsShopFront(*pane->webView()); }));
    bramblet::test::runPostedEvents();
    EXPECT_EQ(rig.sessions.value(session.id).attachmentState, BrowserSession::AttachmentState::attached);
    EXPECT_EQ(server.requestCount(QStringLiteral("/")), 1);
}

// A pane that takes a tab's page gives it the pane's zoom for that tab: a page made anew (after
// sleep or a relaunch) comes back at the zoom the person chose, not at 100 %.
TEST(BrowserPaneViewTest, APaneGivesThePageItTakesItsZoom)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), paneTitledPage);
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    PaneRig rig;
    const BrowserSession session = BrowserSession::makeNew(server.url(QStringLiteral("/")));
    rig.sessions.insert(session.id, session);
    QMap<QUuid, double> zoom{{session.id, 1.25}};
    BrowserPaneServices services = rig.services();
    services.zoomLevel = [&zoom](const QUuid &id) { return zoom.value(id, 1.0); };
    {
        BrowserPaneView pane(theme, services, session.id);
        pane.resize(500, 300);
        pane.show();
        ASSERT_TRUE(waitUntil([&] { return pane.webView()->page() == rig.manager->page(session.id); }));
        EXPECT_DOUBLE_EQ(rig.manager->page(session.id)->zoomFactor(), 1.25);
    }
    // The page made anew starts at 100 %; the next pane to take it sets the tab's zoom again.
    rig.manager->destroyBrowser(session.id);
    rig.manager->createBrowser(session.id);
    ASSERT_DOUBLE_EQ(rig.manager->page(session.id)->zoomFactor(), 1.0);
    zoom[session.id] = 1.75;
    BrowserPaneView again(theme, services, session.id);
    again.resize(500, 300);
    again.show();
    ASSERT_TRUE(waitUntil([&] { return again.webView()->page() == rig.manager->page(session.id); }));
    EXPECT_DOUBLE_EQ(rig.manager->page(session.id)->zoomFactor(), 1.75);
}

// What the state asks of the live pages: they show in panes, and a tab shown in a pane has the
// size of the view that shows it (a floating window made from the pane opens at that size).
TEST(BrowserPaneViewTest, ThePortTellsThatPagesShowInPanesAndTheSizeTheyShowAt)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), paneTitledPage);
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    PaneRig rig;
    const BrowserSession session = BrowserSession::makeNew(server.url(QStringLiteral("/")));
    rig.sessions.insert(session.id, session);
    BrowserManagerPort port(*rig.manager);
    EXPECT_TRUE(port.showsPagesInPanes());
    rig.manager->createBrowser(session.id);
    EXPECT_EQ(port.webViewHostSize(session.id), std::nullopt) << "a parked page has no pane";
    auto pane = std::make_unique<BrowserPaneView>(theme, rig.services(), session.id);
    pane->resize(640, 420);
    pane->show();
    ASSERT_TRUE(waitUntil([&] { return pane->webView()->page() == rig.manager->page(session.id); }, 20000));
    ASSERT_TRUE(waitUntil([&] { return port.webViewHostSize(session.id).has_value(); }));
    EXPECT_EQ(*port.webViewHostSize(session.id), QSizeF(pane->webView()->size()));
    EXPECT_LT(port.webViewHostSize(session.id)->height(), 420) << "the header is not part of the page";
    pane.reset();
    EXPECT_EQ(port.webViewHostSize(session.id), std::nullopt);
}

// While a pane is dragged the page (which takes every drag for itself) gives way to the globe on
// the pane's colour: what lies under the pointer takes no drops, so the drag reaches the pane
// around it. The page stays attached meanwhile and shows again when the drag ends.
TEST(BrowserPaneViewTest, APaneDragCoversThePageSoTheDragGoesToThePane)
{
    for (const BuiltInTheme builtIn : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        PageServer server;
        ASSERT_TRUE(server.listen());
        server.setPage(QStringLiteral("/"), paneTitledPage);
        Theme theme{builtInThemeColors(builtIn)};
        PaneRig rig;
        const BrowserSession session = BrowserSession::makeNew(server.url(QStringLiteral("/")));
        rig.sessions.insert(session.id, session);
        bool dragging = false;
        BrowserPaneServices services = rig.services();
        services.isPaneDragActive = [&dragging] { return dragging; };
        QWidget host;
        host.setAcceptDrops(true); // the pane's drop target, as the view's pane is
        auto *pane = new BrowserPaneView(theme, services, session.id, &host);
        host.resize(520, 320);
        pane->resize(520, 320);
        host.show();
        ASSERT_TRUE(waitUntil([&] { return pane->webView()->page() == rig.manager->page(session.id); }, 20000));
        const QPoint middle(260, 200);
        const auto dropTargetAt = [&](QPoint at) {
            QWidget *w = host.childAt(at);
            while (w != nullptr && !w->acceptDrops() && w != &host)
                w = w->parentWidget();
            return w;
        };
        const auto pageTakesTheDrag = [&] {
            QWidget *target = dropTargetAt(middle);
            return target == pane->webView() || pane->webView()->isAncestorOf(target);
        };
        EXPECT_TRUE(pageTakesTheDrag()) << "the page takes drags while no pane is dragged";

        dragging = true;
        pane->refresh();
        EXPECT_TRUE(pane->dragCover()->isVisible());
        EXPECT_EQ(dropTargetAt(middle), &host);
        EXPECT_FALSE(pane->addressField()->acceptDrops());
        EXPECT_EQ(pane->webView()->page(), rig.manager->page(session.id)) << "the page stays in the pane";
        const QImage covered = test::render(&host);
        const QColor corner = covered.pixelColor(20, 300);
        EXPECT_LE(std::abs(corner.red() - theme.pane().red()) + std::abs(corner.green() - theme.pane().green()) +
                      std::abs(corner.blue() - theme.pane().blue()),
                  6)
            << corner.name().toStdString();
        test::saveSnapshot(covered, QStringLiteral("BrowserPane-%1-paneDrag").arg(builtInThemeId(builtIn)));

        dragging = false;
        pane->refresh();
        EXPECT_FALSE(pane->dragCover()->isVisible());
        EXPECT_TRUE(pane->addressField()->acceptDrops());
        EXPECT_TRUE(pageTakesTheDrag());
    }
}

// The header's toolbar: controls while the pointer is over the pane, the reload control's three
// faces, the new tab, "Open in browser" from the typed or the tab's address, the stopped tab's
// title and subtitle, and the header's menu.
TEST(BrowserPaneViewTest, ToolbarControlsAndMenus)
{
    for (const BuiltInTheme builtIn : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        const QString themeId = builtInThemeId(builtIn);
        Theme theme{builtInThemeColors(builtIn)};
        PageServer server;
        ASSERT_TRUE(server.listen());
        server.setPage(QStringLiteral("/docs"), paneTitledPage);
        PaneRig rig;
        BrowserSession session = BrowserSession::makeNew(server.url(QStringLiteral("/docs")));
        rig.sessions.insert(session.id, session);
        QList<std::pair<QString, std::optional<QUuid>>> added, toolbarAdded;
        QList<QUrl> opened;
        int minimizeToggles = 0;
        int closes = 0;
        bool stopped = false;
        BrowserPaneServices services = rig.services();
        services.addTab = [&](const QString &url, std::optional<QUuid> id) { added.append({url, id}); };
        services.addTabFromToolbar = [&](const QString &url, std::optional<QUuid> id) {
            toolbarAdded.append({url, id});
        };
        services.openExternally = [&](const QUrl &url) { opened.append(url); };
        services.isMinimizable = [] { return true; };
        services.toggleMinimize = [&] { ++minimizeToggles; };
        services.closePane = [&] { ++closes; };
        services.isStopped = [&](const QUuid &) { return stopped; };
        services.toggleFullscreen = [] {};
        services.detach = [] {};
        BrowserPaneView pane(theme, std::move(services), session.id);
        pane.resize(720, 360);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        ASSERT_TRUE(waitUntil([&] { return rig.sessions.value(session.id).hasLoadedSuccessfully; }));

        // Hidden until the pointer comes over the pane; the place they take stays.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&pane, &leave);
        EXPECT_FALSE(pane.controlsVisible());
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), pane.mapToGlobal(QPointF(10, 10)));
        QApplication::sendEvent(&pane, &enter);
        ASSERT_TRUE(pane.controlsVisible());
        test::saveSnapshot(test::render(&pane), QStringLiteral("BrowserPane-%1-toolbar").arg(themeId));

        auto *back = pane.findChild<QAbstractButton *>(QStringLiteral("browser.button.back"));
        ASSERT_NE(back, nullptr);
        EXPECT_FALSE(back->isEnabled());
        auto *newTab = pane.findChild<QAbstractButton *>(QStringLiteral("browser.button.newTab"));
        ASSERT_NE(newTab, nullptr);
        QTest::mouseClick(newTab, Qt::LeftButton);
        ASSERT_EQ(toolbarAdded.size(), 1);
        EXPECT_EQ(toolbarAdded.at(0).first, rig.sessions.value(session.id).url);
        EXPECT_TRUE(added.isEmpty());

        // "Open in browser": the tab's address, or what is typed while the field has the keyboard.
        EXPECT_EQ(pane.openInBrowserURL(), QUrl(rig.sessions.value(session.id).url));
        // The keyboard goes to the active window only.
        QApplication::setActiveWindow(&pane);
        pane.focusAddressField();
        ASSERT_TRUE(waitUntil([&] { return pane.addressField()->hasFocus(); }));
        pane.addressField()->setText(QStringLiteral("localhost:3000"));
        EXPECT_EQ(pane.openInBrowserURL(), QUrl(QStringLiteral("http://localhost:3000")));
        QTest::keyClick(pane.addressField(), Qt::Key_Escape);
        EXPECT_EQ(pane.addressField()->text(), rig.sessions.value(session.id).url);

        std::unique_ptr<QMenu> menu(pane.buildHeaderMenu(nullptr));
        QStringList texts;
        for (QAction *action : menu->actions()) {
            texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        }
        EXPECT_EQ(texts,
                  (QStringList{"Reload", "Hard Reload", "Clear Site Data and Reload", "-", "New Tab", "Open in Browser",
                               "-", "Close"}));
        // The menu's new tab is not the toolbar's: the focus stays where it is.
        menu->actions().at(4)->trigger();
        EXPECT_EQ(added.size(), 1);
        EXPECT_EQ(toolbarAdded.size(), 1);
        menu->actions().at(5)->trigger();
        EXPECT_EQ(opened, QList<QUrl>{QUrl(rig.sessions.value(session.id).url)});
        menu->actions().at(7)->trigger();
        EXPECT_EQ(closes, 1);

        // A click on the free width of a stopped tab's header minimises the pane.
        stopped = true;
        rig.sessions[session.id].lastPageTitle = QStringLiteral("Shop front");
        pane.refresh();
        EXPECT_FALSE(pane.addressField()->isVisibleTo(&pane));
        EXPECT_EQ(pane.titleLabel()->text(), QStringLiteral("Shop front"));
        EXPECT_EQ(pane.subtitleLabel()->fullText(), server.url(QStringLiteral("/docs")).mid(7));
        EXPECT_EQ(pane.headerControls()->findChild<QAbstractButton *>(QStringLiteral("browser.button.back")), nullptr);
        test::saveSnapshot(test::render(&pane), QStringLiteral("BrowserPane-%1-stopped").arg(themeId));
        QTest::mouseClick(pane.titleLabel(), Qt::LeftButton);
        EXPECT_EQ(minimizeToggles, 1);
    }
}

// Away from the keyboard the address field shows the short address, cut at its end as the pane
// narrows so the host stays in sight the longest; in the field the whole address is there,
// selected for typing over and shown from its beginning.
TEST(BrowserPaneViewTest, AddressFieldShowsTheShortAddressAsThePaneNarrows)
{
    struct Row {
        int paneWidth;
        bool whole;     // the short address fits
        bool wholeHost; // at least the host and port fit
    };
    const Row rows[] = {{1000, true, true}, {560, false, true}, {440, false, true}, {360, false, false}};
    for (const BuiltInTheme builtIn : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        const QString themeId = builtInThemeId(builtIn);
        Theme theme{builtInThemeColors(builtIn)};
        PageServer server;
        ASSERT_TRUE(server.listen());
        server.setPage(QStringLiteral("/docs/guide/getting-started.html"), paneTitledPage);
        PaneRig rig;
        const BrowserSession session =
            BrowserSession::makeNew(server.url(QStringLiteral("/docs/guide/getting-started.html")));
        rig.sessions.insert(session.id, session);
        const QString host = QUrl(session.url).authority();
        const QString whole = host + QStringLiteral("/docs/guide/getting-started.html");
        BrowserPaneView pane(theme, rig.services(), session.id);
        pane.resize(rows[0].paneWidth + 100, 360);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        ASSERT_TRUE(waitUntil([&] { return rig.sessions.value(session.id).hasLoadedSuccessfully; }));

        for (const Row &row : rows) {
            const int before = pane.addressField()->width();
            pane.resize(row.paneWidth, 360);
            ASSERT_TRUE(waitUntil([&] { return pane.addressField()->width() < before; })) << row.paneWidth;
            const QString shown = pane.addressShownText();
            SCOPED_TRACE(QStringLiteral("%1 px: %2").arg(row.paneWidth).arg(shown).toStdString());
            EXPECT_FALSE(shown.startsWith(u"http") || shown.startsWith(u"://"));
            if (row.whole) {
                EXPECT_EQ(shown, whole);
            } else {
                ASSERT_TRUE(shown.endsWith(u'…'));
                EXPECT_TRUE(whole.startsWith(shown.chopped(1)));
                EXPECT_GE(shown.size(), 4) << "some of the host is always readable";
            }
            EXPECT_EQ(shown.startsWith(host), row.wholeHost);
            // The control strip folds into its menu before the field gets narrower than this.
            EXPECT_GE(pane.addressField()->width(), 180);
            EXPECT_LE(pane.addressField()->fontMetrics().horizontalAdvance(shown), pane.addressField()->width() - 26);
            test::saveSnapshot(test::render(&pane),
                               QStringLiteral("BrowserPane-%1-address-%2").arg(themeId).arg(row.paneWidth));
        }

        // A click in the field brings the whole address, selected; Escape gives the short one back.
        QApplication::setActiveWindow(&pane);
        QTest::mouseClick(pane.addressField(), Qt::LeftButton, {}, QPoint(20, 13));
        ASSERT_TRUE(waitUntil([&] { return pane.addressField()->selectedText() == session.url; }));
        EXPECT_EQ(pane.addressShownText(), session.url);
        EXPECT_EQ(pane.addressField()->cursorPosition(), 0) << "the field shows the address's beginning";
        QTest::keyClick(pane.addressField(), Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return pane.addressShownText().endsWith(u'…'); }));
    }
}

// A screenshot flashes the page briefly, unless the setting is off or a tab is recorded; a click on
// the header goes to the pane's click rule with the keys held.
TEST(BrowserPaneViewTest, ScreenshotFlashAndHeaderClicks)
{
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/docs"), paneTitledPage);
    PaneRig rig;
    BrowserSession session = BrowserSession::makeNew(server.url(QStringLiteral("/docs")));
    rig.sessions.insert(session.id, session);
    QList<Qt::KeyboardModifiers> taps;
    BrowserPaneServices services = rig.services();
    services.headerTap = [&](Qt::KeyboardModifiers modifiers) { taps.append(modifiers); };
    services.isStopped = [](const QUuid &) { return true; };
    BrowserPaneView pane(theme, std::move(services), session.id);
    pane.resize(640, 360);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));

    const auto flashes = [&] {
        bool seen = false;
        rig.manager->takeScreenshot(session.id, 0, [](const QImage &, const QString &) {});
        waitUntil([&] { return (seen = seen || pane.screenshotFlashLevel() > 0.5); }, 1500);
        return seen;
    };
    rig.manager->createBrowser(session.id);
    ASSERT_TRUE(flashes());
    EXPECT_TRUE(waitUntil([&] { return pane.screenshotFlashLevel() == 0; }));
    rig.flashSetting = false;
    EXPECT_FALSE(flashes());
    rig.flashSetting = true;
    BrowserAgentHooks recording;
    recording.isAnyRecording = [] { return true; };
    rig.manager->setAgentHooks(recording);
    EXPECT_FALSE(flashes()) << "a flash would be in the recording's video";

    QTest::mouseClick(pane.titleLabel(), Qt::LeftButton, Qt::ShiftModifier);
    QTest::mouseClick(pane.titleLabel(), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(taps, (QList<Qt::KeyboardModifiers>{Qt::ShiftModifier, Qt::ControlModifier}));
}

// The program's own screenshot sounds the desktop theme's camera shutter when one is installed and
// the flash is wanted; an agent's screenshot and a desktop without the sound stay silent.
TEST(BrowserPaneViewTest, TheProgramsScreenshotSoundsTheShutter)
{
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), paneTitledPage);
    PaneRig rig;
    const BrowserSession session = BrowserSession::makeNew(server.url(QStringLiteral("/")));
    rig.sessions.insert(session.id, session);
    BrowserPaneView pane(theme, rig.services(), session.id);
    pane.resize(640, 360);
    pane.show();
    ASSERT_TRUE(waitUntil([&] { return rig.sessions.value(session.id).hasLoadedSuccessfully; }));
    const auto shoot = [&] {
        bool done = false;
        rig.manager->takeScreenshot(session.id, 0, [&done](const QImage &, const QString &) { done = true; });
        EXPECT_TRUE(waitUntil([&] { return done; }));
    };

    shoot();
    EXPECT_EQ(rig.manager->shutterSounds(), 0) << "no sound theme on this desktop";

    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
        QStringLiteral("/sounds/freedesktop/stereo");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile wav(folder + QStringLiteral("/camera-shutter.wav"));
    ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
    // 8 samples of silence, 8 kHz mono 8-bit.
    wav.write(QByteArray("RIFF\x2c\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x40\x1f\x00\x00\x40\x1f\x00\x00"
                         "\x01\x00\x08\x00"
                         "data\x08\x00\x00\x00",
                         44) +
              QByteArray(8, '\x80'));
    wav.close();
    ASSERT_EQ(ShutterSound::soundFile(), std::optional<QString>(wav.fileName()));
    shoot();
    EXPECT_EQ(rig.manager->shutterSounds(), 1);
    rig.manager->noteScreenshotTaken(session.id);
    EXPECT_EQ(rig.manager->shutterSounds(), 1) << "an agent's screenshot is silent";
    rig.flashSetting = false;
    shoot();
    EXPECT_EQ(rig.manager->shutterSounds(), 1);
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/sounds"))
        .removeRecursively();

    // A picture that cannot be written says so in the manager's own line and gives nothing.
    const QByteArray temporary = qgetenv("TMPDIR");
    // The temporary folder is a file, so nothing can be made in it.
    QFile blocker(QDir::home().filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("TMPDIR", blocker.fileName().toUtf8());
    LogCapture capture;
    std::optional<std::optional<QString>> saved;
    rig.manager->saveScreenshot(session.id, {}, [&saved](std::optional<QString> path) { saved = path; });
    EXPECT_TRUE(waitUntil([&] { return saved.has_value(); }));
    qputenv("TMPDIR", temporary);
    ASSERT_TRUE(saved.has_value());
    EXPECT_FALSE(saved->has_value());
    EXPECT_TRUE(capture.lines().contains(QStringLiteral("[Browser] screenshot write failed session=") +
                                         session.id.toString(QUuid::WithoutBraces).left(8) +
                                         QStringLiteral(": the folder could not be made")))
        << capture.lines().join(u'\n').toStdString();
}

// The header's device menu sizes the page as the device, the inspector opens the engine's own
// developer tools beside the page, and its width follows the pane's width.
TEST(BrowserPaneViewTest, DeviceEmulationAndInspector)
{
    struct Width {
        double stored;
        int row;
        int shown;
    };
    for (const Width &c : {Width{480, 500, 210}, Width{480, 400, 200}, Width{480, 1000, 480}, Width{1200, 600, 339}}) {
        EXPECT_EQ(BrowserInspectorSplit::shownWidth(c.stored, c.row), c.shown) << c.row;
    }

    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/docs"), paneTitledPage);
    PaneRig rig;
    BrowserSession session = BrowserSession::makeNew(server.url(QStringLiteral("/docs")));
    rig.sessions.insert(session.id, session);
    std::optional<BrowserDeviceEmulationState> emulation;
    BrowserPaneView *shown = nullptr;
    BrowserPaneServices services = rig.services();
    services.deviceEmulation = [&] { return emulation; };
    services.setDeviceEmulation = [&](std::optional<BrowserDeviceEmulationState> state) {
        emulation = state;
        shown->refresh();
    };
    services.inspector.state = [] { return BrowserInspectorPanelState{}; };
    QStringList pasted;
    services.inspector.agents = [] {
        return QList<std::pair<QUuid, QString>>{{QUuid::createUuid(), QStringLiteral("Claude")}};
    };
    services.inspector.pasteToAgent = [&](const QUuid &, const QString &text) {
        pasted.append(text);
        return true;
    };
    BrowserPaneView pane(theme, std::move(services), session.id);
    shown = &pane;
    pane.resize(1100, 800);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    ASSERT_TRUE(waitUntil([&] { return rig.sessions.value(session.id).hasLoadedSuccessfully; }));

    const auto entries = [&] {
        QMenu menu;
        pane.fillDeviceMenu(&menu);
        QStringList texts;
        for (QAction *action : menu.actions()) {
            texts.append(action->isSeparator()
                             ? QStringLiteral("-")
                             : action->text() + (action->icon().isNull() ? QString() : QStringLiteral(" ✓")));
        }
        return texts;
    };
    const QStringList off = entries();
    ASSERT_EQ(off.size(), 2 + BrowserDevicePreset::builtIn().size());
    EXPECT_EQ(off.first(), QStringLiteral("Off ✓"));
    const BrowserDevicePreset se = BrowserDevicePreset::builtIn().first();
    EXPECT_EQ(off.at(2), se.name + QStringLiteral("  %1×%2").arg(qint64(se.width)).arg(qint64(se.height)));

    pane.selectDevicePreset(se);
    EXPECT_EQ(pane.webView()->size(), QSize(int(se.width), int(se.height)));
    EXPECT_EQ(entries().last(), QStringLiteral("Rotate to Landscape ✓"));
    pane.toggleDeviceOrientation();
    EXPECT_EQ(pane.webView()->size(), QSize(int(se.height), int(se.width)));
    EXPECT_EQ(entries().last(), QStringLiteral("Rotate to Portrait ✓"));
    test::saveSnapshot(test::render(&pane), QStringLiteral("BrowserPane-graphite-device"));
    theme.setColors(builtInThemeColors(BuiltInTheme::paper));
    test::runPostedEvents();
    test::saveSnapshot(test::render(&pane), QStringLiteral("BrowserPane-paper-device"));
    theme.setColors(builtInThemeColors(BuiltInTheme::graphite));
    test::runPostedEvents();
    pane.turnOffDeviceEmulation();
    EXPECT_EQ(emulation, std::nullopt);

    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), pane.mapToGlobal(QPointF(10, 10)));
    QApplication::sendEvent(&pane, &enter);
    auto *toggle = pane.headerControls()->findChild<QAbstractButton *>(QStringLiteral("browser.button.inspector"));
    ASSERT_NE(toggle, nullptr);
    toggle->click();
    ASSERT_NE(pane.inspectorPanel(), nullptr);
    EXPECT_EQ(rig.manager->page(session.id)->devToolsPage(), pane.inspectorPanel()->view()->page());
    EXPECT_EQ(pane.inspectorPanel()->view()->width(), 480);
    EXPECT_EQ(pane.webView()->width(), 1100 - 480 - 1);
    ASSERT_TRUE(waitUntil([&] { return !pane.inspectorPanel()->view()->url().isEmpty(); }));
    // The developer tools draw themselves; the header keeps its address field.
    const auto drawn = [&] {
        const QImage tools = pane.inspectorPanel()->view()->grab().toImage();
        return !tools.isNull() &&
            tools.pixelColor(tools.width() / 2, 12) != tools.pixelColor(tools.width() / 2, tools.height() - 12);
    };
    EXPECT_TRUE(waitUntil(drawn));
    EXPECT_GT(pane.addressField()->width(), 200);
    // A change of appearance loads the tools again in their other set.
    const auto settled = [&] { return pane.isInspectorLoaded() && drawn(); };
    EXPECT_TRUE(waitUntil(settled));
    test::saveSnapshot(test::render(&pane), QStringLiteral("BrowserPane-graphite-inspector"));
    theme.setColors(builtInThemeColors(BuiltInTheme::paper));
    test::runPostedEvents();
    EXPECT_TRUE(waitUntil(settled));
    test::saveSnapshot(test::render(&pane), QStringLiteral("BrowserPane-paper-inspector"));
    theme.setColors(builtInThemeColors(BuiltInTheme::graphite));
    test::runPostedEvents();

    // "Send to agent": the page's own errors, without what a terminal would act on.
    rig.manager->page(session.id)
        ->runJavaScript(QStringLiteral("console.error('bad \\x1b]52;c;eA==\\x07 thing\\r'); "
                                       "console.log('plain')"));
    ASSERT_TRUE(waitUntil([&] { return rig.manager->consoleLogs(session.id).size() >= 2; }));
    std::unique_ptr<QMenu> menu(pane.inspectorPanel()->buildSendMenu(&pane));
    QStringList items;
    for (QAction *action : menu->actions()) {
        items.append(action->isSeparator()
                         ? action->text() + QStringLiteral(" -")
                         : action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)")));
    }
    EXPECT_EQ(items,
              (QStringList{"Paste into Claude -", "Console errors and warnings", "Recent console output",
                           "Failed network requests (off)", "Selected element (off)"}));
    menu->actions().at(1)->trigger();
    ASSERT_EQ(pasted.size(), 1);
    EXPECT_TRUE(pasted.first().startsWith(QStringLiteral("Console errors and warnings of ")));
    EXPECT_TRUE(pasted.first().contains(QStringLiteral("[error] bad ]52;c;eA== thing")));
    EXPECT_FALSE(pasted.first().contains(QChar(0x1b)) || pasted.first().contains(QChar(u'\r')));
    EXPECT_FALSE(pasted.first().contains(QStringLiteral("plain")));
    EXPECT_EQ(pane.inspectorPanel()->status(), QStringLiteral("Pasted into Claude"));
    pane.inspectorPanel()->sendContext(QStringLiteral("network"), QUuid::createUuid(), QStringLiteral("Claude"));
    EXPECT_EQ(pane.inspectorPanel()->status(), QStringLiteral("No requests failed."));
    EXPECT_EQ(pasted.size(), 1);
    // The status fades in, stays its three seconds and fades out: the header draws its text and
    // then draws none.
    {
        auto *label = pane.inspectorPanel()->findChild<QLabel *>(QStringLiteral("browserInspectorStatus"));
        ASSERT_NE(label, nullptr);
        // The pixels unlike the header's ground where the status's line of text goes.
        const auto inkInStatus = [&] {
            const QImage header = test::render(label->parentWidget());
            const QRect area = label->geometry();
            const int middle = area.center().y();
            const QColor ground = header.pixelColor(area.right() - 1, middle);
            int ink = 0;
            for (int y = middle - 5; y <= middle + 5; ++y) {
                for (int x = area.left(); x < area.right() - 1; ++x) {
                    ink += header.pixelColor(x, y) != ground ? 1 : 0;
                }
            }
            return ink;
        };
        EXPECT_TRUE(waitUntil([&] { return inkInStatus() > 20; })) << "the status is drawn";
        EXPECT_TRUE(waitUntil([&] { return pane.inspectorPanel()->status().isEmpty(); }));
        EXPECT_EQ(inkInStatus(), 0) << "and gone once its time is up";
        // A status that comes anew starts transparent and comes up.
        pane.inspectorPanel()->sendContext(QStringLiteral("network"), QUuid::createUuid(), QStringLiteral("Claude"));
        EXPECT_EQ(inkInStatus(), 0);
        EXPECT_TRUE(waitUntil([&] { return inkInStatus() > 20; }));
    }
    pane.headerControls()->findChild<QAbstractButton *>(QStringLiteral("browser.button.inspector"))->click();
    EXPECT_EQ(pane.inspectorPanel(), nullptr);
    EXPECT_EQ(rig.manager->page(session.id)->devToolsPage(), nullptr);
    EXPECT_EQ(pane.webView()->width(), 1100);
}

} // namespace

namespace {

const QByteArray inspectPage = "<html><head><title>Form</title></head><body style='margin:0'>"
                               "<button id='save' class='primary' style='position:absolute;left:40px;top:60px;"
                               "width:120px;height:40px'>Save \x1b]0;x\x07 it</button>"
                               "<p id='note' style='position:absolute;left:40px;top:200px;width:200px;"
                               "height:60px;margin:0'>Saved drafts</p></body></html>";

// The page's context menu, once it is open.
QMenu *openPageMenu()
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

// "Inspect Element" ends the page's own menu; choosing it after a secondary click on a button makes
// that button what "Send to agent" pastes as the selected element (made safe for a terminal), opens
// the inspector and colours it with the theme; what the tools then select (in their elements tree or
// with their picker on the page) becomes the selected element; a new page forgets the element.
TEST(BrowserPaneViewTest, InspectElementPicksTheClickedElementForTheAgent)
{
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/form"), inspectPage);
    server.setPage(QStringLiteral("/next"), paneTitledPage);
    PaneRig rig;
    BrowserSession session = BrowserSession::makeNew(server.url(QStringLiteral("/form")));
    rig.sessions.insert(session.id, session);
    BrowserPaneServices services = rig.services();
    services.inspector.state = [] { return BrowserInspectorPanelState{}; };
    services.inspector.agents = [] {
        return QList<std::pair<QUuid, QString>>{{QUuid::createUuid(), QStringLiteral("Claude")}};
    };
    QStringList pasted;
    bool terminalRuns = true;
    services.inspector.pasteToAgent = [&](const QUuid &, const QString &text) {
        if (terminalRuns) {
            pasted.append(text);
        }
        return terminalRuns;
    };
    BrowserPaneView pane(theme, std::move(services), session.id);
    pane.resize(1100, 700);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    ASSERT_TRUE(waitUntil([&] { return rig.sessions.value(session.id).hasLoadedSuccessfully; }));
    ASSERT_TRUE(waitUntil([&] { return pane.webView()->focusProxy() != nullptr; }));

    // Before any pick there is no element to send.
    EXPECT_EQ(pane.inspectorContext(QStringLiteral("element")), std::nullopt);

    QWidget *surface = pane.webView()->focusProxy();
    QMenu *menu = nullptr;
    // The page takes the click once it has drawn; until then a click may fall through.
    ASSERT_TRUE(waitUntil([&] {
        QTest::mouseClick(surface, Qt::RightButton, {}, QPoint(100, 80));
        return waitUntil([&] { return (menu = openPageMenu()) != nullptr; }, 1000);
    }));
    const QList<QAction *> entries = menu->actions();
    ASSERT_GE(entries.size(), 2);
    EXPECT_EQ(entries.last()->text(), QStringLiteral("Inspect Element"));
    EXPECT_TRUE(entries.at(entries.size() - 2)->isSeparator());
    int inspects = 0;
    for (QAction *entry : entries) {
        inspects += entry->text().contains(QStringLiteral("Inspect")) ? 1 : 0;
    }
    EXPECT_EQ(inspects, 1) << "the engine's own entry is taken out";
    entries.last()->trigger();
    menu->close();

    EXPECT_TRUE(rig.manager->isInspectorOpen(session.id));
    ASSERT_NE(pane.inspectorPanel(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return pane.isInspectorLoaded(); }));
    ASSERT_TRUE(waitUntil([&] { return pane.inspectorContext(QStringLiteral("element")).has_value(); }));
    const QString element = *pane.inspectorContext(QStringLiteral("element"));
    EXPECT_TRUE(element.contains(QStringLiteral("Path: button#save"))) << element.toStdString();
    EXPECT_TRUE(element.contains(QStringLiteral("Box: 120×40 at 40,60"))) << element.toStdString();
    EXPECT_TRUE(element.contains(QStringLiteral("<button id=\"save\" class=\"primary\""))) << element.toStdString();
    EXPECT_FALSE(element.contains(QChar(0x1b)) || element.contains(QChar(0x07))) << "page text is made safe";

    // Moving the selection in the tools' elements tree (a key press there: the element after the
    // inspected button) makes that element the selected one.
    const auto pickedNote = [&] {
        const std::optional<QString> picked = pane.inspectorContext(QStringLiteral("element"));
        return picked && picked->contains(QStringLiteral("Path: p#note"));
    };
    ASSERT_TRUE(waitUntil([&] {
        QTest::keyClick(pane.inspectorPanel()->view()->focusProxy(), Qt::Key_Down);
        return waitUntil(pickedNote, 1000);
    }));
    EXPECT_TRUE(pane.inspectorContext(QStringLiteral("element"))->contains(QStringLiteral("Text: Saved drafts")));
    // The button again, for what follows.
    QTest::keyClick(pane.inspectorPanel()->view()->focusProxy(), Qt::Key_Up);
    ASSERT_TRUE(waitUntil([&] { return pane.inspectorContext(QStringLiteral("element")) == element; }));

    // The tools' own picker (Ctrl+Shift+C in the tools, then a click on the page) selects what it
    // was clicked on: the note, then the button again.
    const auto pick = [&](QPoint onPage, const std::function<bool()> &picked) {
        QTest::keyClick(pane.inspectorPanel()->view()->focusProxy(), Qt::Key_C,
                        Qt::ControlModifier | Qt::ShiftModifier);
        // The picker takes the page's pointer once the tools have switched it on; until then a move
        // and click reach the page itself, which selects nothing.
        return waitUntil([&] {
            QTest::mouseMove(surface, onPage + QPoint(1, 1));
            QTest::mouseMove(surface, onPage);
            QTest::mouseClick(surface, Qt::LeftButton, {}, onPage);
            return waitUntil(picked, 1000);
        });
    };
    ASSERT_TRUE(pick(QPoint(100, 230), pickedNote));
    ASSERT_TRUE(pick(QPoint(100, 80), [&] { return pane.inspectorContext(QStringLiteral("element")) == element; }));
    // The pointer goes to the screen's far corner, so that no later window appears under it.
    QTest::mouseMove(&pane, pane.mapFromGlobal(pane.screen()->geometry().bottomRight()));

    std::unique_ptr<QMenu> send(pane.inspectorPanel()->buildSendMenu(&pane));
    QAction *selected = send->actions().last();
    EXPECT_EQ(selected->text(), QStringLiteral("Selected element"));
    EXPECT_TRUE(selected->isEnabled());
    selected->trigger();
    ASSERT_EQ(pasted.size(), 1);
    EXPECT_EQ(pasted.first(), element);
    EXPECT_EQ(pane.inspectorPanel()->status(), QStringLiteral("Pasted into Claude"));
    // The agent's terminal went away after the menu was built.
    terminalRuns = false;
    selected->trigger();
    EXPECT_EQ(pasted.size(), 1);
    EXPECT_EQ(pane.inspectorPanel()->status(), QStringLiteral("Claude is not running"));

    // The developer tools draw their empty background (below the elements tree) in the theme's pane
    // colour, in the dark and the light theme, and their text in the theme's own set.
    for (const BuiltInTheme builtIn : {BuiltInTheme::paper, BuiltInTheme::graphite}) {
        theme.setColors(builtInThemeColors(builtIn));
        const auto themed = [&] {
            if (!pane.isInspectorLoaded()) {
                return false;
            }
            // Drawn: the elements tree's first line ("<html>") stands out of the empty space.
            const QImage tools = pane.inspectorPanel()->view()->grab().toImage();
            if (tools.isNull() || tools.pixelColor(tools.width() / 2, 200) != theme.pane()) {
                return false;
            }
            for (int y = 30; y < 44; ++y) {
                for (int x = 10; x < 80; ++x) {
                    if (tools.pixelColor(x, y) != theme.pane()) {
                        return true;
                    }
                }
            }
            return false;
        };
        EXPECT_TRUE(waitUntil(themed)) << builtInThemeId(builtIn).toStdString();
        test::saveSnapshot(pane.inspectorPanel()->view()->grab().toImage(),
                           QStringLiteral("BrowserPane-%1-inspector-tools").arg(builtInThemeId(builtIn)));
    }

    rig.manager->load(session.id, server.url(QStringLiteral("/next")));
    ASSERT_TRUE(waitUntil([&] { return rig.sessions.value(session.id).title == u"Shop front"; }));
    EXPECT_EQ(pane.inspectorContext(QStringLiteral("element")), std::nullopt);
}
