// A tab's developer tools and the views that may show them: the tools sit in one shown host at a
// time; a host that is shown takes them, one that is hidden or goes hands them to the next shown
// host in the order the hosts came, and with none shown they stay where they are until a host is
// shown again. Closed tools leave every host.

#include "browser_panes/BrowserDevToolsHost.h"
#include "PageServer.h"
#include "TabRecords.h"
#include "browser/BrowserDevToolsSession.h"
#include "browser/BrowserManager.h"
#include "support/TestSupport.h"

#include <QWebEnginePage>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace bramblet;
using bramblet::test::PageServer;
using bramblet::test::waitUntil;

namespace {

// A window of its own holding one host, so each host can be shown and hidden alone.
struct DevToolsHostWindow {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    BrowserDevToolsHost *host = new BrowserDevToolsHost(window.get());
    DevToolsHostWindow()
    {
        window->resize(400, 300);
        host->setGeometry(0, 0, 400, 300);
    }
};

TEST(BrowserDevToolsHostTest, TheToolsSitInOneShownHostAndMoveOnWhenItHidesOrGoes)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), "<html><body>hosts</body></html>");
    test::TabRecords tabs;
    bool open = false;
    BrowserManager::Hooks hooks = tabs.hooks();
    hooks.isInspectorOpen = [&](const QUuid &) { return open; };
    hooks.setInspectorOpen = [&](const QUuid &, bool isOpen) { open = isOpen; };
    BrowserManager manager(std::move(hooks));
    const QUuid id = tabs.add(server.url(QStringLiteral("/")));
    manager.createBrowser(id);
    ASSERT_TRUE(waitUntil([&] { return tabs.loaded(id); }));
    manager.toggleInspector(id);
    BrowserDevToolsSession *tools = manager.devToolsSession(id);
    ASSERT_NE(tools, nullptr);

    DevToolsHostWindow first;
    auto second = std::make_unique<DevToolsHostWindow>();
    first.window->show();
    first.host->bind(tools);
    second->host->bind(tools);
    EXPECT_EQ(tools->hosts(), (QList<QWebEngineView *>{first.host, second->host}));
    EXPECT_EQ(tools->shownIn(), first.host) << "the hidden host does not take them";
    EXPECT_EQ(first.host->page(), tools->frontEnd());

    second->window->show();
    EXPECT_EQ(tools->shownIn(), second->host) << "a host that is shown takes them";
    second->window->hide();
    EXPECT_EQ(tools->shownIn(), first.host) << "back to the first shown host";
    first.window->hide();
    EXPECT_EQ(tools->shownIn(), first.host) << "no shown host: they stay";
    second->window->show();
    EXPECT_EQ(tools->shownIn(), second->host);
    second.reset();
    EXPECT_EQ(tools->hosts(), (QList<QWebEngineView *>{first.host}));
    EXPECT_EQ(tools->shownIn(), nullptr) << "their host went and no other is shown";
    first.window->show();
    EXPECT_TRUE(first.host->showsTools());
    // The tools draw in the host that has them.
    EXPECT_TRUE(waitUntil([&] {
        const QImage drawn = first.host->grab().toImage();
        return !drawn.isNull() &&
            drawn.pixelColor(drawn.width() / 2, 12) != drawn.pixelColor(drawn.width() / 2, drawn.height() - 12);
    }));

    manager.toggleInspector(id);
    EXPECT_TRUE(tools->isClosed());
    EXPECT_TRUE(tools->hosts().isEmpty());
    EXPECT_FALSE(first.host->showsTools());
    manager.destroyBrowser(id);
}

} // namespace
