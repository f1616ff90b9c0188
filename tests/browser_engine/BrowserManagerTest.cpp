// The manager's live pages with the real engine: a tab moves between panes and parking without
// loading again, and a project tab waits for a server that starts listening late.

#include "browser/BrowserManager.h"
#include "PageServer.h"
#include "browser/BrowserCoordinator.h"
#include "browser/BrowserManagerPort.h"
#include "browser/InspectableWebView.h"
#include "browser/ServerRetry.h"
#include "browser_panes/FloatingBrowserPage.h"
#include "model/Log.h"
#include "state/FloatingPaneManager.h"
#include "support/EventLoop.h"
#include "support/Python3.h"
#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <memory>

using namespace bramblet;
using bramblet::test::PageServer;
using bramblet::test::waitUntil;

namespace {

const QByteArray managerGreenPage = "<html><body style='margin:0;background:#00ff00'>tab</body></html>";

// The tabs' records, as the session store keeps them.
struct ManagerRig {
    QMap<QUuid, BrowserSession> sessions;
    bool serviceRunning = true;
    bool serviceChanging = false;
    // Tabs that sleep in the background of a pane.
    QSet<QUuid> sleeping;
    // A floating window that shows the tab takes its page back; unset: no window shows any tab.
    std::function<bool(const QUuid &)> rehostFloating;
    std::unique_ptr<BrowserManager> manager;

    ManagerRig()
    {
        BrowserManager::Hooks hooks;
        hooks.session = [this](const QUuid &id) {
            return sessions.contains(id) ? std::optional<BrowserSession>(sessions.value(id)) : std::nullopt;
        };
        hooks.updateSession = [this](const QUuid &id, const std::function<void(BrowserSession &)> &change) {
            if (sessions.contains(id)) {
                change(sessions[id]);
            }
        };
        hooks.serviceRunning = [this](const QUuid &) { return serviceRunning; };
        hooks.serviceChanging = [this](const QUuid &) { return serviceChanging; };
        hooks.sessionIdsOfService = [this](const QUuid &serviceId) {
            QList<QUuid> ids;
            for (const BrowserSession &session : std::as_const(sessions)) {
                if (session.projectId == serviceId) {
                    ids.append(session.id);
                }
            }
            return ids;
        };
        hooks.sleepsInBackground = [this](const QUuid &id) { return sleeping.contains(id); };
        hooks.rehostFloating = [this](const QUuid &id) { return rehostFloating && rehostFloating(id); };
        manager = std::make_unique<BrowserManager>(std::move(hooks));
    }

    QUuid addTab(const QString &url, std::optional<QUuid> projectId = std::nullopt)
    {
        BrowserSession session = BrowserSession::makeNew(url, projectId);
        sessions.insert(session.id, session);
        return session.id;
    }

    BrowserSession::LifecycleState state(const QUuid &id) const { return sessions.value(id).lifecycleState; }
    // The tab's attachment as its record says once this turn's reports are committed.
    BrowserSession::AttachmentState attachment(const QUuid &id) const
    {
        bramblet::test::runPostedEvents();
        return sessions.value(id).attachmentState;
    }
};

bool managerViewShowsGreen(QWidget &view)
{
    const QImage image = view.grab().toImage();
    return !image.isNull() && image.pixelColor(image.width() / 2, image.height() / 2) == QColor(0, 255, 0);
}

TEST(BrowserManagerTest, TabMovesBetweenPanesAndParkingWithoutLoadingAgain)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), managerGreenPage);
    ManagerRig rig;
    const QUuid tab = rig.addTab(server.url(QStringLiteral("/")));
    rig.manager->createBrowser(tab);
    ASSERT_TRUE(rig.manager->hasLiveBrowser(tab));
    EXPECT_FALSE(rig.manager->isAttached(tab));
    ASSERT_TRUE(waitUntil([&] { return rig.state(tab) == BrowserSession::LifecycleState::loaded; }));
    EXPECT_TRUE(rig.sessions.value(tab).hasLoadedSuccessfully);
    EXPECT_TRUE(waitUntil([&] { return managerViewShowsGreen(*rig.manager->parkingView(tab)); }))
        << "a parked page renders";
    // Its hidden view is a window of the display all the same: it lies off every screen and lets the
    // pointer through, so it never covers the program or takes a click meant for it.
    if (const QWindow *parked = rig.manager->parkingView(tab)->windowHandle()) {
        for (const QScreen *screen : QGuiApplication::screens()) {
            EXPECT_FALSE(screen->geometry().intersects(parked->geometry()));
            EXPECT_NE(QGuiApplication::topLevelAt(screen->geometry().topLeft() + QPoint(10, 10)), parked);
        }
        EXPECT_TRUE(parked->flags().testFlag(Qt::WindowTransparentForInput));
    }

    QWebEngineView left;
    QWebEngineView right;
    left.resize(420, 300);
    right.resize(360, 280);
    left.show();
    right.show();
    rig.manager->attach(tab, &left);
    EXPECT_TRUE(rig.manager->isAttached(tab));
    EXPECT_EQ(rig.attachment(tab), BrowserSession::AttachmentState::attached);
    EXPECT_TRUE(waitUntil([&] { return managerViewShowsGreen(left); }));
    rig.manager->attach(tab, &right);
    EXPECT_TRUE(waitUntil([&] { return managerViewShowsGreen(right); }));
    rig.manager->parkWebView(tab);
    EXPECT_FALSE(rig.manager->isAttached(tab));
    EXPECT_EQ(rig.attachment(tab), BrowserSession::AttachmentState::parked);
    rig.manager->attach(tab, &left);
    EXPECT_TRUE(waitUntil([&] { return managerViewShowsGreen(left); }));
    EXPECT_EQ(server.requestCount(QStringLiteral("/")), 1);

    // Parked, the page keeps the size it had in its pane, at least 600 x 400; parking it again
    // changes nothing.
    QWebEngineView tall;
    tall.resize(300, 900);
    tall.show();
    rig.manager->attach(tab, &tall);
    rig.manager->parkWebView(tab);
    EXPECT_EQ(rig.manager->parkingView(tab)->size(), QSize(600, 900));
    {
        LogCapture lines;
        rig.manager->parkWebView(tab);
        EXPECT_TRUE(lines.lines().filter(QStringLiteral("parked")).isEmpty())
            << lines.lines().join(u'\n').toStdString();
        EXPECT_EQ(rig.manager->parkingView(tab)->size(), QSize(600, 900));
        EXPECT_EQ(rig.attachment(tab), BrowserSession::AttachmentState::parked);
    }
    EXPECT_EQ(server.requestCount(QStringLiteral("/")), 1);

    rig.manager->destroyBrowser(tab);
    EXPECT_FALSE(rig.manager->hasLiveBrowser(tab));
    EXPECT_EQ(rig.manager->liveBrowserCount(), 0);
}

// Each live tab's render process is listed with its real process id (the memory samples name the
// tab after it); a tab without a page is not. The page zoom reaches the tab's page, whichever view
// shows it, and does nothing for a tab without one.
TEST(BrowserManagerTest, RenderProcessesAndPageZoomOfLiveTabs)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), managerGreenPage);
    ManagerRig rig;
    const QUuid shown = rig.addTab(server.url(QStringLiteral("/")));
    const QUuid pageless = rig.addTab(server.url(QStringLiteral("/")));
    rig.manager->createBrowser(shown);
    ASSERT_TRUE(waitUntil([&] { return rig.state(shown) == BrowserSession::LifecycleState::loaded; }));

    QList<QPair<QUuid, qint32>> processes;
    ASSERT_TRUE(waitUntil([&] { return !(processes = rig.manager->webContentProcessIds()).isEmpty(); }));
    ASSERT_EQ(processes.size(), 1);
    EXPECT_EQ(processes.first().first, shown);
    QFile command(QStringLiteral("/proc/%1/cmdline").arg(processes.first().second));
    ASSERT_TRUE(command.open(QIODevice::ReadOnly));
    EXPECT_TRUE(command.readAll().contains("QtWebEngineProcess"));

    QWebEngineView pane;
    pane.resize(400, 300);
    pane.show();
    rig.manager->attach(shown, &pane);
    rig.manager->setPageZoom(shown, 1.5);
    EXPECT_DOUBLE_EQ(rig.manager->page(shown)->zoomFactor(), 1.5);
    rig.manager->setPageZoom(pageless, 2.0);
    EXPECT_EQ(rig.manager->page(pageless), nullptr);
    rig.manager->setPageZoom(QUuid::createUuid(), 2.0);
    rig.manager->parkWebView(shown);
    EXPECT_DOUBLE_EQ(rig.manager->page(shown)->zoomFactor(), 1.5);

    rig.manager->destroyBrowser(shown);
    EXPECT_TRUE(rig.manager->webContentProcessIds().isEmpty());
}

// A screenshot for an agent: a parked tab is brought forward first, the PNG lands in a new folder
// only this user may open, named after the page's host, and every call gets a folder of its own.
TEST(BrowserManagerTest, SavedScreenshotsGoToPrivateFolders)
{
    struct Name {
        const char *url;
        const char *file;
    };
    for (const Name &c : {Name{"http://localhost:3000/app", "localhost-screenshot.png"},
                          Name{"file:///home/me/site/index.html", "index-screenshot.png"}, Name{"", "screenshot.png"},
                          Name{"http://a b.example/", "screenshot.png"}}) {
        EXPECT_EQ(BrowserManager::screenshotFileName(QUrl(QString::fromLatin1(c.url))), QString::fromLatin1(c.file))
            << c.url;
    }
    EXPECT_EQ(
        BrowserManager::screenshotFileName(QUrl(QStringLiteral("http://") + QString(40, u'a') + QStringLiteral(".") +
                                                QString(30, u'b') + QStringLiteral(".test/"))),
        QString(40, u'a') + QStringLiteral(".") + QString(19, u'b') + QStringLiteral("-screenshot.png"));

    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), managerGreenPage);
    ManagerRig rig;
    const QUuid tab = rig.addTab(server.url(QStringLiteral("/")));
    rig.manager->createBrowser(tab);
    ASSERT_TRUE(waitUntil([&] { return rig.state(tab) == BrowserSession::LifecycleState::loaded; }));
    QWebEngineView pane;
    pane.resize(400, 300);
    pane.show();
    int broughtForward = 0;
    QStringList saved;
    for (int round = 0; round < 2; ++round) {
        std::optional<std::optional<QString>> answer;
        rig.manager->saveScreenshot(
            tab,
            [&] {
                ++broughtForward;
                rig.manager->attach(tab, &pane);
            },
            [&](std::optional<QString> path) { answer = path; });
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        ASSERT_TRUE(answer->has_value());
        saved.append(**answer);
    }
    EXPECT_EQ(broughtForward, 1) << "an attached tab is not brought forward again";
    EXPECT_NE(QFileInfo(saved[0]).path(), QFileInfo(saved[1]).path());
    for (const QString &path : saved) {
        EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("127.0.0.1-screenshot.png"));
        EXPECT_TRUE(QFileInfo(path).path().contains(QStringLiteral("/bramblet-screenshot-")));
        EXPECT_EQ(QFileInfo(QFileInfo(path).path()).permissions() & 0x0777,
                  QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser)
            << "the folder is the user's alone";
        const QImage image(path);
        EXPECT_EQ(image.size(), QSize(400, 300));
        QDir(QFileInfo(path).path()).removeRecursively();
    }
    rig.manager->parkWebView(tab);
}

TEST(BrowserManagerTest, ProjectTabWaitsForAServerThatListensLate)
{
    // A port that nothing listens on yet.
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    ManagerRig rig;
    const QUuid tab = rig.addTab(QStringLiteral("http://127.0.0.1:%1/").arg(port), QUuid::createUuid());
    rig.manager->createBrowser(tab);
    ASSERT_TRUE(waitUntil([&] { return rig.manager->serverRetry(tab)->attempt() >= 2; }));
    EXPECT_EQ(rig.sessions.value(tab).lastNavigationError, QStringLiteral("Waiting for the server to respond"));

    PageServer server;
    ASSERT_TRUE(server.listen(port));
    server.setPage(QStringLiteral("/"), managerGreenPage);
    // A parked tab tries every 5 s at the least; being shown makes it try at once.
    QWebEngineView pane;
    pane.resize(400, 300);
    pane.show();
    rig.manager->attach(tab, &pane);
    ASSERT_TRUE(waitUntil([&] { return rig.state(tab) == BrowserSession::LifecycleState::loaded; }));
    EXPECT_EQ(rig.manager->serverRetry(tab)->attempt(), 0);
    EXPECT_FALSE(rig.sessions.value(tab).lastNavigationError);
}

// What the state asks around a service's restart: whether a tab shows a local page, its retries
// stopped before the process starts again (another service's tab keeps trying), and a fresh load
// once the session store finds the server answering, except for a loaded page that keeps its own
// connection to a development server.
TEST(BrowserManagerTest, ServiceTabsAroundARestart)
{
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    ManagerRig rig;
    const QUuid service = QUuid::createUuid();
    const QUuid tab = rig.addTab(QStringLiteral("http://127.0.0.1:%1/app").arg(port), service);
    const QUuid other = rig.addTab(QStringLiteral("http://127.0.0.1:%1/other").arg(port), QUuid::createUuid());
    rig.manager->createBrowser(tab);
    rig.manager->createBrowser(other);
    ASSERT_TRUE(waitUntil([&] {
        return rig.manager->serverRetry(tab)->attempt() >= 1 && rig.manager->serverRetry(other)->attempt() >= 1;
    }));
    BrowserManagerPort state(*rig.manager);
    EXPECT_TRUE(state.showsLocalPage(tab));
    EXPECT_TRUE(state.showsLocalPage(QUuid::createUuid())) << "a tab without a page counts as local";

    state.resetRetryState(service);
    EXPECT_FALSE(rig.manager->serverRetry(tab)->isRetrying());
    EXPECT_EQ(rig.manager->serverRetry(tab)->attempt(), 0);
    EXPECT_FALSE(rig.sessions.value(tab).isRetrying);
    EXPECT_TRUE(rig.manager->serverRetry(other)->isRetrying());

    PageServer server;
    ASSERT_TRUE(server.listen(port));
    server.setPage(QStringLiteral("/app"), managerGreenPage);
    server.setPage(QStringLiteral("/other"), managerGreenPage);
    BrowserManagerHost sessions(*rig.manager);
    sessions.runDeferredReload(tab);
    ASSERT_TRUE(waitUntil([&] { return rig.state(tab) == BrowserSession::LifecycleState::loaded; }));
    const int first = server.requestCount(QStringLiteral("/app"));
    ASSERT_GE(first, 1);
    // Reached again (its service restarted): the page loads afresh.
    sessions.runDeferredReload(tab);
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("/app")) > first; }));
    ASSERT_TRUE(waitUntil([&] { return rig.state(tab) == BrowserSession::LifecycleState::loaded; }));

    // A loaded page with its own development-server connection reloads itself: it is left alone.
    rig.manager->coordinator(tab)->receiveBridgeMessage(
        QStringLiteral(R"({"handler":"bramblet","body":{"action":"devServerClient"}})"));
    const int before = server.requestCount(QStringLiteral("/app"));
    LogCapture lines;
    sessions.runDeferredReload(tab);
    test::runPostedEvents();
    EXPECT_EQ(server.requestCount(QStringLiteral("/app")), before);
    const QString skipped = QStringLiteral("reload skipped session=") +
        tab.toString(QUuid::WithoutBraces).toUpper().left(8) + QStringLiteral(" reason=devServerClient");
    EXPECT_TRUE(lines.lines().filter(skipped).size() == 1) << lines.lines().join(u'\n').toStdString();
    rig.manager->destroyBrowser(tab);
    rig.manager->destroyBrowser(other);
}

// A reload asked for while the tab's service starts or stops waits for it: nothing loads, the tab
// waits for its server (or keeps its loaded page), one request that bypassed the cache keeps the
// wait a hard one, and the reload happens once, when the service runs again or its server answers.
TEST(BrowserManagerTest, ReloadWaitsWhileTheServiceRestarts)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), managerGreenPage);
    ManagerRig rig;
    const QUuid service = QUuid::createUuid();
    const QUuid tab = rig.addTab(server.url(QStringLiteral("/")), service);
    const QUuid plain = rig.addTab(server.url(QStringLiteral("/")));
    rig.manager->createBrowser(tab);
    rig.manager->createBrowser(plain);
    ASSERT_TRUE(waitUntil([&] {
        return rig.state(tab) == BrowserSession::LifecycleState::loaded &&
            rig.state(plain) == BrowserSession::LifecycleState::loaded;
    }));
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("/")) == 2; }));

    rig.serviceChanging = true;
    rig.manager->reload(tab, true);
    EXPECT_EQ(rig.manager->deferredReload(tab), std::optional<bool>(false)) << "an automatic reload waits too";
    rig.manager->reload(tab);
    rig.manager->hardReload(tab);
    rig.manager->reload(tab);
    EXPECT_EQ(rig.manager->deferredReload(tab), std::optional<bool>(true));
    EXPECT_EQ(rig.state(tab), BrowserSession::LifecycleState::loaded) << "the page it had stays";
    EXPECT_FALSE(rig.sessions.value(tab).isLoading);
    // A tab of no service reloads at once.
    rig.manager->reload(plain);
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("/")) == 3; }));
    EXPECT_EQ(rig.manager->deferredReload(plain), std::nullopt);

    // The service runs: the one waiting reload is done, and a later server answer finds none.
    rig.serviceChanging = false;
    BrowserManagerPort state(*rig.manager);
    state.performDeferredReloads(QUuid::createUuid());
    EXPECT_EQ(rig.manager->deferredReload(tab), std::optional<bool>(true)) << "another service's start";
    state.performDeferredReloads(service);
    EXPECT_EQ(rig.manager->deferredReload(tab), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("/")) == 4; }));
    ASSERT_TRUE(waitUntil([&] { return rig.state(tab) == BrowserSession::LifecycleState::loaded; }));

    // Waiting again, now for a page with its own development-server connection: the server's
    // answer does the reload all the same, since the user asked for it.
    rig.manager->coordinator(tab)->receiveBridgeMessage(
        QStringLiteral(R"({"handler":"bramblet","body":{"action":"devServerClient"}})"));
    rig.serviceChanging = true;
    rig.manager->reload(tab);
    EXPECT_EQ(rig.manager->deferredReload(tab), std::optional<bool>(false));
    rig.serviceChanging = false;
    BrowserManagerHost(*rig.manager).runDeferredReload(tab);
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("/")) == 5; }));
    EXPECT_EQ(rig.manager->deferredReload(tab), std::nullopt);

    // A tab that goes forgets its waiting reload.
    rig.serviceChanging = true;
    rig.manager->reload(tab);
    rig.manager->destroyBrowser(tab);
    EXPECT_EQ(rig.manager->deferredReload(tab), std::nullopt);
    rig.manager->destroyBrowser(plain);
}

// A development server of its own process: stopped and started again on the same port, it serves
// whatever the folder holds then.
struct ServiceProcess {
    test::TempDir folder;
    quint16 port = 0;
    std::unique_ptr<QProcess> process;

    ServiceProcess()
    {
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost)) {
            port = probe.serverPort();
        }
    }
    ~ServiceProcess() { stop(); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port); }
    bool start()
    {
        process = std::make_unique<QProcess>();
        process->setWorkingDirectory(folder.path());
        process->start(test::python3Program(),
                       {QStringLiteral("-m"), QStringLiteral("http.server"), QStringLiteral("--bind"),
                        QStringLiteral("127.0.0.1"), QString::number(port)});
        return process->waitForStarted() && waitUntil([this] {
                   QTcpSocket socket;
                   socket.connectToHost(QHostAddress::LocalHost, port);
                   return socket.waitForConnected(200);
               });
    }
    void stop()
    {
        if (process && process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished();
        }
    }
};

QColor managerViewCentre(QWidget &view)
{
    const QImage image = view.grab().toImage();
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

// Before its service restarts, a shown local tab stops, keeps its loaded page and leaves its pane
// while a remote tab of the same service stays; once the new process runs, the tab comes back into
// the pane that asks for it (or counts as parked when none does) and shows the new server's page.
TEST(BrowserManagerTest, ServiceRestartHoldsAndReattachesItsLocalTabs)
{
    ServiceProcess service;
    ASSERT_NE(service.port, 0);
    service.folder.write(QStringLiteral("index.html"), managerGreenPage);
    ASSERT_TRUE(service.start());
    ManagerRig rig;
    const QUuid serviceId = QUuid::createUuid();
    const QUuid tab = rig.addTab(service.url(), serviceId);
    const QUuid remote = rig.addTab(QStringLiteral("http://192.0.2.1/"), serviceId);
    rig.manager->createBrowser(tab);
    rig.manager->createBrowser(remote);
    QWebEngineView pane;
    QWebEngineView remotePane;
    pane.resize(320, 240);
    remotePane.resize(320, 240);
    pane.show();
    remotePane.show();
    rig.manager->attach(tab, &pane);
    rig.manager->attach(remote, &remotePane);
    ASSERT_TRUE(waitUntil([&] {
        return managerViewCentre(pane) == QColor(0, 255, 0) && rig.state(tab) == BrowserSession::LifecycleState::loaded;
    }));

    BrowserManagerPort port(*rig.manager);
    EXPECT_FALSE(port.holdProjectPagesForRestart(QUuid::createUuid(), true)) << "a service without tabs";
    EXPECT_FALSE(port.holdProjectPagesForRestart(serviceId, false)) << "held in place";
    EXPECT_TRUE(rig.manager->isAttached(tab));
    EXPECT_TRUE(port.holdProjectPagesForRestart(serviceId, true));
    EXPECT_FALSE(rig.manager->isAttached(tab));
    bramblet::test::runPostedEvents();
    const BrowserSession held = rig.sessions.value(tab);
    EXPECT_EQ(held.attachmentState, BrowserSession::AttachmentState::parked);
    EXPECT_EQ(held.lifecycleState, BrowserSession::LifecycleState::loaded) << "the page it had stays";
    EXPECT_FALSE(held.isLoading);
    EXPECT_FALSE(held.isRetrying);
    EXPECT_TRUE(rig.manager->isAttached(remote)) << "a remote page of the service is left alone";
    // The old process may still answer for a moment: a reload now waits for the new one.
    rig.manager->reload(tab);
    EXPECT_EQ(rig.manager->deferredReload(tab), std::optional<bool>(false));

    // The service restarts with a new page; its tab is asked back by the manager and comes into
    // the pane that shows it.
    service.stop();
    {
        // The server compares whole seconds of the file's time: the new page is clearly newer.
        QFile page(service.folder.write(QStringLiteral("index.html"),
                                        "<html><body style='margin:0;background:#0000ff'>again</body></html>"));
        ASSERT_TRUE(page.open(QIODevice::ReadWrite));
        ASSERT_TRUE(page.setFileTime(QDateTime::currentDateTimeUtc().addSecs(10), QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(service.start());
    QList<QUuid> asked;
    const QMetaObject::Connection answer =
        QObject::connect(rig.manager.get(), &BrowserManager::reattachRequested, [&](const QUuid &id) {
            asked.append(id);
            rig.manager->attach(id, &pane);
        });
    port.forceReattachProject(serviceId);
    EXPECT_EQ(asked, QList<QUuid>{tab});
    EXPECT_TRUE(rig.manager->isAttached(tab));
    EXPECT_EQ(rig.attachment(tab), BrowserSession::AttachmentState::attached);
    port.performDeferredReloads(serviceId);
    EXPECT_EQ(rig.manager->deferredReload(tab), std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return managerViewCentre(pane) == QColor(0, 0, 255); }))
        << "the new process's page is shown";
    QObject::disconnect(answer);

    // No pane answers: the tab reports attaching, then parked again.
    port.holdProjectPagesForRestart(serviceId, true);
    port.forceReattachProject(serviceId);
    EXPECT_EQ(rig.attachment(tab), BrowserSession::AttachmentState::attaching);
    EXPECT_TRUE(waitUntil([&] { return rig.attachment(tab) == BrowserSession::AttachmentState::parked; }));
    rig.manager->destroyBrowser(tab);
    rig.manager->destroyBrowser(remote);
}

QString managerShortId(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper().left(8);
}

// After the service's process runs again, its tabs come back: a shown tab and a background tab
// that never sleeps get their pages from their stored records (the shown one in its pane, with the
// new process's page), a background tab that sleeps stays asleep, a remote tab of the service keeps
// its page untouched and another service's tab is not woken.
TEST(BrowserManagerTest, ServiceRestartGivesItsTabsWithoutAPageTheirPagesBack)
{
    ServiceProcess service;
    ASSERT_NE(service.port, 0);
    service.folder.write(QStringLiteral("index.html"), managerGreenPage);
    ASSERT_TRUE(service.start());
    ManagerRig rig;
    const QUuid serviceId = QUuid::createUuid();
    const QUuid shown = rig.addTab(service.url(), serviceId);
    const QUuid asleep = rig.addTab(service.url(), serviceId);
    const QUuid neverSleeps = rig.addTab(service.url(), serviceId);
    const QUuid remote = rig.addTab(QStringLiteral("http://192.0.2.1/"), serviceId);
    const QUuid otherService = rig.addTab(service.url(), QUuid::createUuid());
    rig.sleeping = {asleep, otherService};
    rig.manager->createBrowser(remote);
    QWebEnginePage *remotePage = rig.manager->page(remote);

    service.stop();
    ASSERT_TRUE(service.start());
    QWebEngineView pane;
    pane.resize(320, 240);
    pane.show();
    QList<QUuid> asked;
    QObject::connect(rig.manager.get(), &BrowserManager::reattachRequested, &pane, [&](const QUuid &id) {
        asked.append(id);
        if (id == shown) {
            rig.manager->attach(id, &pane);
        }
    });
    LogCapture lines;
    BrowserManagerPort(*rig.manager).forceReattachProject(serviceId);

    EXPECT_TRUE(rig.manager->hasLiveBrowser(shown));
    EXPECT_TRUE(rig.manager->hasLiveBrowser(neverSleeps)) << "a tab set never to sleep, in the background";
    EXPECT_FALSE(rig.manager->hasLiveBrowser(asleep)) << "a sleeping background tab stays asleep";
    EXPECT_FALSE(rig.manager->hasLiveBrowser(otherService));
    EXPECT_EQ(rig.manager->page(remote), remotePage);
    EXPECT_EQ(QSet<QUuid>(asked.cbegin(), asked.cend()), (QSet<QUuid>{shown, neverSleeps}));
    for (const QUuid &id : {shown, neverSleeps}) {
        EXPECT_EQ(
            lines.lines()
                .filter(QStringLiteral("forceReattach creating missing webview for session=") + managerShortId(id))
                .size(),
            1)
            << lines.lines().join(u'\n').toStdString();
        EXPECT_EQ(lines.lines()
                      .filter(QStringLiteral("forceReattach project=%1 session=%2 currentHost=missing-webview")
                                  .arg(managerShortId(serviceId), managerShortId(id)))
                      .size(),
                  1);
    }
    EXPECT_EQ(rig.attachment(shown), BrowserSession::AttachmentState::attached);
    const BrowserSession background = rig.sessions.value(neverSleeps);
    EXPECT_EQ(background.attachmentState, BrowserSession::AttachmentState::attaching);
    EXPECT_EQ(background.attachAttemptCount, 0);
    EXPECT_TRUE(waitUntil([&] { return managerViewCentre(pane) == QColor(0, 255, 0); }))
        << "the shown tab shows the new process's page";
    // No pane shows the background tab: it counts as parked again.
    EXPECT_TRUE(waitUntil([&] { return rig.attachment(neverSleeps) == BrowserSession::AttachmentState::parked; }));
    EXPECT_TRUE(waitUntil([&] { return rig.state(neverSleeps) == BrowserSession::LifecycleState::loaded; }));
    for (const QUuid &id : {shown, neverSleeps, remote}) {
        rig.manager->destroyBrowser(id);
    }
}

// A tab shown in a floating window goes back into that window: after its page was made afresh
// (a stalled reload, a crash) or its service ran again, the window takes the new page and the tab
// counts as attached at once; no pane is asked for it. Once the window is gone, the panes are.
TEST(BrowserManagerTest, ReattachingAFloatingTabPutsItsPageBackIntoItsWindow)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), managerGreenPage);
    ManagerRig rig;
    const QUuid serviceId = QUuid::createUuid();
    const QUuid tab = rig.addTab(server.url(QStringLiteral("/")), serviceId);
    FloatingPaneManager floating;
    floating.bind({nullptr, std::make_shared<BrowserManagerPort>(*rig.manager), nullptr, nullptr, nullptr});
    rig.rehostFloating = [&](const QUuid &id) { return floating.rehostWebView(id); };
    // The floating windows as the main window opens them: the content the provider gives.
    const FloatingContentProvider provide = makeFloatingBrowserContentProvider(*rig.manager, floating);
    std::unique_ptr<QWidget> window;
    QObject::connect(&floating, &FloatingPaneManager::panelDetached, [&](const QUuid &panelId) {
        window.reset(provide(floating.detachedPanels().value(panelId)));
        ASSERT_TRUE(window);
        window->resize(320, 240);
        window->show();
    });
    QObject::connect(&floating, &FloatingPaneManager::panelClosed, [&] { window.reset(); });
    rig.manager->createBrowser(tab);
    ASSERT_TRUE(waitUntil([&] { return rig.state(tab) == BrowserSession::LifecycleState::loaded; }));

    const QUuid panelId = QUuid::createUuid();
    ASSERT_TRUE(floating.detachPanel(panelId, QUuid::createUuid(), BrowserTabsState{{tab}, tab}, QStringLiteral("Tab"),
                                     320, 240));
    auto *page = qobject_cast<FloatingBrowserPage *>(window.get());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(rig.manager->isFloating(tab));
    EXPECT_TRUE(waitUntil([&] { return managerViewShowsGreen(*page->webView()); }));

    int asked = 0;
    QObject::connect(rig.manager.get(), &BrowserManager::reattachRequested, page, [&] { ++asked; });
    for (const bool serviceRan : {false, true}) {
        SCOPED_TRACE(serviceRan ? "the service ran again" : "the page was made afresh");
        rig.manager->destroyBrowser(tab);
        rig.manager->createBrowser(tab);
        ASSERT_FALSE(rig.manager->isAttached(tab));
        if (serviceRan) {
            rig.manager->forceReattachProject(serviceId);
        } else {
            rig.manager->forceReattach(tab);
        }
        EXPECT_EQ(asked, 0);
        EXPECT_TRUE(rig.manager->isAttached(tab));
        EXPECT_EQ(page->webView()->page(), rig.manager->page(tab));
        EXPECT_EQ(rig.attachment(tab), BrowserSession::AttachmentState::attached);
        EXPECT_TRUE(waitUntil([&] { return managerViewShowsGreen(*page->webView()); }));
    }

    // The window goes: the page is parked for the pane, and a reattachment asks the panes again.
    floating.reattachPanel(panelId);
    EXPECT_FALSE(window);
    EXPECT_FALSE(rig.manager->isFloating(tab));
    EXPECT_EQ(rig.attachment(tab), BrowserSession::AttachmentState::parked);
    QSignalSpy again(rig.manager.get(), &BrowserManager::reattachRequested);
    rig.manager->forceReattach(tab);
    EXPECT_EQ(again.count(), 1);
    EXPECT_EQ(rig.attachment(tab), BrowserSession::AttachmentState::attaching);
    rig.manager->destroyBrowser(tab);
}

// Holding a service's pages stops their loads through the tab's page: a load that had been asked
// for but had not begun counts as stopped before it started, so once the server answers the page
// loads again, watched, although it keeps its own development-server connection.
TEST(BrowserManagerTest, HoldingAServiceStopsAPendingLoadThroughTheTabsPage)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), managerGreenPage);
    ManagerRig rig;
    const QUuid serviceId = QUuid::createUuid();
    const QUuid tab = rig.addTab(server.url(QStringLiteral("/")), serviceId);
    rig.manager->createBrowser(tab);
    ASSERT_TRUE(waitUntil([&] { return rig.state(tab) == BrowserSession::LifecycleState::loaded; }));
    BrowserCoordinator *page = rig.manager->coordinator(tab);
    page->receiveBridgeMessage(QStringLiteral(R"({"handler":"bramblet","body":{"action":"devServerClient"}})"));
    ASSERT_TRUE(page->hasDevServerClient());
    const int before = server.requestCount(QStringLiteral("/"));

    LogCapture lines;
    rig.manager->load(tab, QUrl(server.url(QStringLiteral("/"))));
    BrowserManagerPort port(*rig.manager);
    port.holdProjectPagesForRestart(serviceId, true);
    EXPECT_TRUE(page->loadWasStoppedBeforeStart());
    EXPECT_EQ(lines.lines()
                  .filter(QStringLiteral("load stopped before it started url=") + server.url(QStringLiteral("/")))
                  .size(),
              1)
        << lines.lines().join(u'\n').toStdString();
    EXPECT_EQ(rig.state(tab), BrowserSession::LifecycleState::loaded) << "the page it had stays";

    // The server answers: the page loads afresh and the reload is watched.
    BrowserManagerHost(*rig.manager).runDeferredReload(tab);
    // The reload goes on once the page's scroll position is read.
    ASSERT_TRUE(waitUntil([&] { return !rig.manager->isReloadPending(tab); }));
    EXPECT_EQ(lines.lines().filter(QStringLiteral("reload requested session=") + managerShortId(tab)).size(), 1);
    EXPECT_EQ(lines.lines().filter(QStringLiteral("watchdog=true stoppedBeforeStart=true")).size(), 1)
        << lines.lines().join(u'\n').toStdString();
    EXPECT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("/")) > before; }));
    EXPECT_TRUE(waitUntil([&] { return !page->loadWasStoppedBeforeStart(); }));
    EXPECT_TRUE(waitUntil([&] { return rig.state(tab) == BrowserSession::LifecycleState::loaded; }));
    rig.manager->destroyBrowser(tab);
}

// The navigation commands keep the tab's record in step with what they asked for: an address
// typed into a tab without a page makes the page for that address; a stop or a cancelled wait
// leaves the tab idle (or loaded) without an error; a reload of a page that never loaded waits for
// its server at once; a dismissed error counts as loaded even without a page.
TEST(BrowserManagerTest, NavigationCommandsKeepTheRecordInStep)
{
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    ManagerRig rig;
    const QUuid waiting = rig.addTab(base + QStringLiteral("/wait"), QUuid::createUuid());
    rig.manager->createBrowser(waiting);
    ASSERT_TRUE(waitUntil([&] { return rig.state(waiting) == BrowserSession::LifecycleState::retrying; }));
    rig.manager->cancelRetry(waiting);
    EXPECT_FALSE(rig.manager->serverRetry(waiting)->isRetrying());
    BrowserSession cancelled = rig.sessions.value(waiting);
    EXPECT_EQ(cancelled.lifecycleState, BrowserSession::LifecycleState::idle);
    EXPECT_FALSE(cancelled.isRetrying);
    EXPECT_FALSE(cancelled.isLoading);
    EXPECT_EQ(cancelled.lastNavigationError, std::nullopt);

    // A standalone tab fails at once; once its server listens, a reload waits for it first.
    const QUuid failed = rig.addTab(base + QStringLiteral("/"));
    rig.manager->createBrowser(failed);
    ASSERT_TRUE(waitUntil([&] { return rig.state(failed) == BrowserSession::LifecycleState::failed; }));
    PageServer server;
    ASSERT_TRUE(server.listen(port));
    server.setPage(QStringLiteral("/"), managerGreenPage);
    server.setPage(QStringLiteral("/typed"), managerGreenPage);
    // What the record said as the reload began (its load may start before the test looks).
    std::optional<BrowserSession> asReloaded;
    const QMetaObject::Connection watching =
        QObject::connect(rig.manager.get(), &BrowserManager::sessionChanged, [&](const QUuid &id) {
            if (id == failed && !asReloaded && rig.state(id) != BrowserSession::LifecycleState::failed) {
                asReloaded = rig.sessions.value(id);
            }
        });
    rig.manager->reload(failed);
    ASSERT_TRUE(waitUntil([&] { return asReloaded.has_value(); }));
    QObject::disconnect(watching);
    EXPECT_EQ(asReloaded->lifecycleState, BrowserSession::LifecycleState::waitingForServer);
    EXPECT_EQ(asReloaded->lastNavigationError, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return rig.state(failed) == BrowserSession::LifecycleState::loaded; }));
    rig.manager->stop(failed);
    EXPECT_EQ(rig.state(failed), BrowserSession::LifecycleState::loaded) << "it had loaded";

    // An address for a tab without a page.
    const QUuid asleep = rig.addTab(base + QStringLiteral("/"));
    rig.manager->load(asleep, QUrl(base + QStringLiteral("/typed")));
    ASSERT_TRUE(rig.manager->hasLiveBrowser(asleep));
    EXPECT_EQ(rig.sessions.value(asleep).url, base + QStringLiteral("/typed"));
    ASSERT_TRUE(waitUntil([&] { return rig.state(asleep) == BrowserSession::LifecycleState::loaded; }));
    EXPECT_EQ(server.requestCount(QStringLiteral("/typed")), 1);
    EXPECT_EQ(rig.manager->page(asleep)->url(), QUrl(base + QStringLiteral("/typed")));

    // A dismissed error of a tab whose page went.
    rig.manager->destroyBrowser(asleep);
    rig.sessions[asleep].lifecycleState = BrowserSession::LifecycleState::failed;
    rig.sessions[asleep].lastNavigationError = QStringLiteral("gone");
    rig.manager->dismissNavigationError(asleep);
    EXPECT_EQ(rig.state(asleep), BrowserSession::LifecycleState::loaded);
    EXPECT_EQ(rig.sessions.value(asleep).lastNavigationError, std::nullopt);
    rig.manager->destroyBrowser(waiting);
    rig.manager->destroyBrowser(failed);
}

TEST(BrowserManagerTest, StandaloneTabFailsAtOnce)
{
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    ManagerRig rig;
    const QUuid tab = rig.addTab(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    rig.manager->createBrowser(tab);
    ASSERT_TRUE(waitUntil([&] { return rig.state(tab) == BrowserSession::LifecycleState::failed; }));
    EXPECT_EQ(rig.manager->serverRetry(tab)->attempt(), 0);
    EXPECT_TRUE(rig.sessions.value(tab).lastNavigationError.has_value());
}

// A reload that starts in time disarms the watchdog; a page that starts nothing is replaced once,
// in the pane that showed it, and the second stall fails the tab with a message.
TEST(BrowserManagerTest, ReloadWatchdogRecreatesAStalledPageOnceThenFails)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), managerGreenPage);
    ManagerRig rig;
    rig.manager->setReloadWatchdogDelay(300);
    const QUuid tab = rig.addTab(server.url(QStringLiteral("/")));
    rig.manager->createBrowser(tab);
    QWebEngineView pane;
    pane.resize(400, 300);
    pane.show();
    rig.manager->attach(tab, &pane);
    ASSERT_TRUE(waitUntil([&] { return rig.state(tab) == BrowserSession::LifecycleState::loaded; }));

    {
        LogCapture lines;
        rig.manager->reload(tab);
        const QString armed = QStringLiteral("reload watchdog armed session=") + managerShortId(tab);
        const QString satisfied = QStringLiteral("reload watchdog satisfied session=") + managerShortId(tab);
        ASSERT_TRUE(waitUntil([&] { return lines.lines().filter(satisfied).size() == 1; }));
        EXPECT_EQ(lines.lines().filter(armed).size(), 1);
        EXPECT_FALSE(rig.manager->isReloadWatchdogArmed(tab));
    }
    ASSERT_TRUE(waitUntil([&] { return rig.state(tab) == BrowserSession::LifecycleState::loaded; }));
    EXPECT_EQ(rig.manager->staleReloadRecoveries(tab), 0);
    EXPECT_EQ(server.requestCount(QStringLiteral("/")), 2);

    // A watched reload that starts nothing: armed without loading.
    int destroyed = 0;
    QObject::connect(rig.manager.get(), &BrowserManager::browserDestroyed,
                     [&](const QUuid &id) { destroyed += id == tab ? 1 : 0; });
    // Held weakly: the new page may take the old one's address.
    const QPointer<QWebEnginePage> stalled = rig.manager->page(tab);
    rig.manager->armReloadWatchdog(tab);
    ASSERT_TRUE(waitUntil([&] { return destroyed == 1 && rig.manager->hasLiveBrowser(tab); }));
    EXPECT_TRUE(stalled.isNull()) << "the stalled page is gone";
    EXPECT_EQ(rig.manager->staleReloadRecoveries(tab), 1);
    ASSERT_TRUE(waitUntil([&] { return rig.manager->isAttached(tab); })) << "back in its pane";
    EXPECT_EQ(pane.page(), rig.manager->page(tab));
    ASSERT_TRUE(waitUntil([&] { return rig.state(tab) == BrowserSession::LifecycleState::loaded; }));
    EXPECT_TRUE(waitUntil([&] { return managerViewShowsGreen(pane); }));

    // It stalls again before a reload started in time: the tab fails, the page stays.
    QWebEnginePage *second = rig.manager->page(tab);
    rig.manager->armReloadWatchdog(tab);
    ASSERT_TRUE(waitUntil([&] { return rig.state(tab) == BrowserSession::LifecycleState::failed; }));
    EXPECT_EQ(rig.sessions.value(tab).lastNavigationError,
              QStringLiteral("Embedded browser did not begin navigation after reload"));
    EXPECT_EQ(rig.manager->page(tab), second);
    EXPECT_EQ(destroyed, 1);
}

} // namespace
