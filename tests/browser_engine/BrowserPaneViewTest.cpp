// The browser pane over real pages: a first load that fails shows the cover with the engine's
// message and "Retry", which loads the page once the server listens; a later failure keeps the
// page and shows the error bar; the pane's header follows the tab. Snapshots in a dark and a light
// theme.

#include "browser_panes/BrowserPaneView.h"
#include "PageServer.h"
#include "Snapshot.h"
#include "browser/BrowserManager.h"
#include "browser_panes/BrowserPageCover.h"
#include "model/BuiltInTheme.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"

#include <QLineEdit>
#include <QMap>
#include <QTcpServer>
#include <QTest>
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

struct PaneRig {
    QMap<QUuid, BrowserSession> sessions;
    std::unique_ptr<BrowserManager> manager;

    PaneRig()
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

        ASSERT_TRUE(waitUntil([&] { return pane.cover()->isVisible(); }, 20000));
        EXPECT_EQ(pane.cover()->cover().text, QStringLiteral("Could not load the page"));
        EXPECT_FALSE(pane.cover()->cover().detail.isEmpty()) << "the engine's message";
        EXPECT_EQ(pane.addressField()->text(), session.url);
        test::saveSnapshot(test::render(&pane), QStringLiteral("BrowserPane-%1-failed").arg(themeId));

        PageServer server;
        ASSERT_TRUE(server.listen(port));
        server.setPage(QStringLiteral("/"), paneTitledPage);
        QTest::mouseClick(pane.cover(), Qt::LeftButton, {}, pane.cover()->buttonRect().center());
        ASSERT_TRUE(waitUntil(
            [&] { return !pane.cover()->isVisible() && rig.sessions.value(session.id).hasLoadedSuccessfully; }, 20000));
        EXPECT_TRUE(waitUntil([&] { return rig.sessions.value(session.id).title == u"Shop front"; }, 10000));
        // What the pane shows is the page itself (its light grey), not the engine's error page.
        EXPECT_TRUE(waitUntil(
            [&] {
                const QImage shown = pane.webView()->grab().toImage();
                return !shown.isNull() &&
                    shown.pixelColor(shown.width() - 20, shown.height() - 20) == QColor(0xfa, 0xfa, 0xfa);
            },
            10000));
        test::saveSnapshot(test::render(&pane), QStringLiteral("BrowserPane-%1-loaded").arg(themeId));

        // A later navigation that fails keeps the page under a bar; closing the bar dismisses it.
        const quint16 closed = paneUnusedPort();
        rig.manager->load(session.id, QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closed)));
        ASSERT_TRUE(waitUntil([&] { return !pane.errorBarText().isEmpty(); }, 20000));
        EXPECT_FALSE(pane.cover()->isVisible());
        test::saveSnapshot(test::render(&pane), QStringLiteral("BrowserPane-%1-errorBar").arg(themeId));
        rig.manager->dismissNavigationError(session.id);
        EXPECT_TRUE(pane.errorBarText().isEmpty());
        EXPECT_EQ(rig.sessions.value(session.id).lifecycleState, BrowserSession::LifecycleState::loaded);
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
        ASSERT_TRUE(waitUntil([&] { return rig.sessions.value(session.id).hasLoadedSuccessfully; }, 20000));
        {
            // A second pane takes the page; when it goes, the first pane has it back.
            BrowserPaneView second(theme, rig.services(), session.id);
            second.resize(500, 300);
            second.show();
            EXPECT_EQ(second.webView()->page(), rig.manager->page(session.id));
        }
        EXPECT_EQ(first.webView()->page(), rig.manager->page(session.id));
        EXPECT_TRUE(rig.manager->isAttached(session.id));
    }
    EXPECT_FALSE(rig.manager->isAttached(session.id));
    EXPECT_EQ(rig.manager->parkingView(session.id)->page(), rig.manager->page(session.id));
    EXPECT_EQ(rig.sessions.value(session.id).attachmentState, BrowserSession::AttachmentState::parked);
    EXPECT_EQ(server.requestCount(QStringLiteral("/")), 1);
}

} // namespace
