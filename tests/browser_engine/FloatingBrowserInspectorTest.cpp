// The inspector of a browser pane taken out into a floating window, in a real view over a real
// state with the engine's own developer tools: the floating header's Inspector button and the
// page's "Inspect Element" open the tab's inspector panel beside the page in the window (drawn, at
// the stored width, with its handle), its close button closes it, and reattaching the window puts
// the open inspector back into the pane; detaching again takes it into the window. Snapshots of the
// window in a dark and a light theme.

#include "PageServer.h"
#include "Snapshot.h"
#include "browser/BrowserManager.h"
#include "browser/BrowserManagerPort.h"
#include "browser/InspectableWebView.h"
#include "browser_panes/BrowserDevToolsHost.h"
#include "browser_panes/BrowserInspectorSplit.h"
#include "browser_panes/BrowserPaneContent.h"
#include "browser_panes/BrowserPaneView.h"
#include "browser_panes/FloatingBrowserPage.h"
#include "layout/FloatingPaneWindow.h"
#include "layout/PaneHarness.h"
#include "state/BrowserPaneStore.h"
#include "support/TestSupport.h"
#include "ui/PanelHeaderControls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QMenu>
#include <QTest>
#include <QWebEngineHistory>
#include <QWebEnginePage>

#include <gtest/gtest.h>

using namespace bramblet;
using bramblet::test::PageServer;
using bramblet::test::waitUntil;

namespace {

const QByteArray floatingInspectedPage = "<html><head><title>Form</title></head><body style='margin:0;"
                                         "background:#fafafa'><button id='save' style='position:absolute;"
                                         "left:40px;top:60px;width:120px;height:40px'>Save</button></body></html>";

// The header button with this help text, once the pointer is over the header.
QAbstractButton *floatingHeaderButton(FloatingPaneWindow &window, const QString &help)
{
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), window.header()->mapToGlobal(QPointF(10, 10)));
    QApplication::sendEvent(window.header(), &enter);
    for (QAbstractButton *button : window.header()->findChildren<QAbstractButton *>()) {
        if (button->toolTip() == help && button->isVisible()) {
            return button;
        }
    }
    return nullptr;
}

// The developer tools have drawn themselves in this host (not one flat colour down the middle).
bool floatingToolsDrawn(BrowserDevToolsHost *host)
{
    if (host == nullptr || !host->showsTools() || !host->isVisible()) {
        return false;
    }
    const QImage tools = host->grab().toImage();
    return !tools.isNull() &&
        tools.pixelColor(tools.width() / 2, 12) != tools.pixelColor(tools.width() / 2, tools.height() - 12);
}

// The page's context menu, once it is open.
QMenu *floatingPageMenu()
{
    for (QWidget *each : QApplication::topLevelWidgets()) {
        auto *menu = qobject_cast<QMenu *>(each);
        if (menu && menu->isVisible() && menu->findChild<QAction *>(QStringLiteral("browserInspectElement"))) {
            return menu;
        }
    }
    return nullptr;
}

// A real view over a real state, the manager's real pages, and the floating windows as the
// program's main window opens them (their content and their header's buttons).
struct FloatingInspectorRig {
    PageServer server;
    test::PaneHarness harness;
    StateNeighbours &neighbours = const_cast<StateNeighbours &>(harness.state->neighbours());
    FloatingPaneManager &floating = floatingPanelManagerOf(*harness.state);
    std::unique_ptr<BrowserManager> manager;
    std::unique_ptr<FloatingPanelWindows> windows;
    QUuid panelId = QUuid::createUuid();
    QUuid layoutId;

    FloatingInspectorRig()
    {
        server.listen();
        server.setPage(QStringLiteral("/form"), floatingInspectedPage);
        server.setPage(QStringLiteral("/next"), "<html><head><title>Next</title></head><body>next</body></html>");
        BrowserManager::Hooks hooks;
        hooks.session = [this](const QUuid &id) -> std::optional<BrowserSession> {
            const auto &sessions = neighbours.sessions->browserSessions;
            return sessions.contains(id) ? std::optional<BrowserSession>(sessions.value(id)) : std::nullopt;
        };
        hooks.updateSession = [this](const QUuid &id, const std::function<void(BrowserSession &)> &change) {
            auto &sessions = neighbours.sessions->browserSessions;
            if (sessions.contains(id)) {
                change(sessions[id]);
            }
        };
        hooks.rehostFloating = [this](const QUuid &id) { return floating.rehostWebView(id); };
        addInspectorHooks(hooks, [this] { return harness.state; });
        manager = std::make_unique<BrowserManager>(std::move(hooks));
        floating.bind({nullptr, std::make_shared<BrowserManagerPort>(*manager), neighbours.panels, neighbours.telemetry,
                       nullptr});
        harness.context->contentFactory = makeBrowserPaneContentFactory(*manager, harness.context->contentFactory);
        harness.context->isPanelDetached = [this](const QUuid &id) { return floating.isPanelDetached(id); };
        windows = std::make_unique<FloatingPanelWindows>(*harness.context, harness.environment.get());
        windows->setContentProvider(makeFloatingBrowserContentProvider(
            *manager, floating, {}, FloatingBrowserInspector{&harness.theme, [this](const QUuid &tab) {
                                                                 return browserInspectorServices(*harness.state, tab);
                                                             }}));
        windows->setHeaderActions(floatingBrowserHeaderActions(*manager));
    }

    ~FloatingInspectorRig()
    {
        // The program closes its windows before the manager goes, and so does this rig.
        windows.reset();
        harness.view.reset();
        for (const QUuid &id : neighbours.sessions->browserSessions.keys()) {
            manager->destroyBrowser(id);
        }
    }

    QUuid addTab(const QString &path)
    {
        const BrowserSession session = BrowserSession::makeNew(server.url(path));
        neighbours.sessions->insertBrowserSession(session);
        return session.id;
    }

    bool loaded(const QUuid &tab) const
    {
        return neighbours.sessions->browserSessions.value(tab).lifecycleState == BrowserSession::LifecycleState::loaded;
    }

    // The view shows one browser pane with these tabs, the first shown.
    void showPane(const QList<QUuid> &tabs)
    {
        layoutId = harness.showView({}, LayoutNode::panel(panelId, PanelContent(BrowserTabsState{tabs, tabs.first()})),
                                    QSize(1100, 700));
        // A pane that floats shows its stand-in in the view, and its content again once it is back.
        QObject::connect(&floating, &FloatingPaneManager::detachedPanelsChanged, harness.view.get(), [this] {
            for (PaneView *pane : harness.view->findChildren<PaneView *>()) {
                pane->refresh();
            }
        });
    }

    BrowserPaneView *shownPane() const
    {
        for (BrowserPaneView *pane : harness.view->findChildren<BrowserPaneView *>()) {
            if (pane->isVisible()) {
                return pane;
            }
        }
        return nullptr;
    }

    // Detaches the pane from its header's button; the window once it shows.
    FloatingPaneWindow *detach()
    {
        BrowserPaneView *pane = shownPane();
        if (pane == nullptr) {
            return nullptr;
        }
        QEnterEvent enter(QPointF(20, 60), QPointF(20, 60), pane->mapToGlobal(QPointF(20, 60)));
        QApplication::sendEvent(pane, &enter);
        auto *button = pane->headerControls()->findChild<QAbstractButton *>(QStringLiteral("browser.button.detach"));
        if (button == nullptr) {
            return nullptr;
        }
        button->click();
        FloatingPaneWindow *window = nullptr;
        waitUntil([&] { return (window = windows->window(panelId)) != nullptr && window->isVisible(); });
        return window != nullptr && QTest::qWaitForWindowExposed(window) ? window : nullptr;
    }
};

TEST(FloatingBrowserInspectorTest, TheInspectorOpensBesideTheFloatingPageAndGoesBackWithThePane)
{
    FloatingInspectorRig rig;
    test::PaneHarness &harness = rig.harness;
    BrowserManager &manager = *rig.manager;
    FloatingPaneManager &floating = rig.floating;
    const QUuid panelId = rig.panelId;
    const QUuid tab = rig.addTab(QStringLiteral("/form"));
    rig.showPane({tab});
    ASSERT_TRUE(waitUntil([&] { return rig.shownPane() != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }));

    // Detached from the pane's header: the window shows the page alone.
    FloatingPaneWindow *window = rig.detach();
    ASSERT_NE(window, nullptr);
    auto *page = window->findChild<FloatingBrowserPage *>();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(waitUntil([&] { return rig.shownPane() == nullptr; })) << "the view shows the pane's stand-in";
    EXPECT_EQ(page->inspectorPanel(), nullptr);
    EXPECT_EQ(page->webView()->width(), page->width());

    // The header's Inspector button: the panel beside the page at the stored width, the tools in it.
    QAbstractButton *inspector = floatingHeaderButton(*window, QStringLiteral("Inspector"));
    ASSERT_NE(inspector, nullptr);
    inspector->click();
    EXPECT_TRUE(harness.ui->browserInspectorState(tab).isOpen);
    BrowserDevToolsPanel *panel = page->inspectorPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    const int shown = BrowserInspectorSplit::shownWidth(BrowserInspectorPanelState::kDefaultWidth, page->width());
    EXPECT_EQ(panel->width(), shown);
    EXPECT_EQ(panel->geometry().right(), page->width() - 1) << "at the trailing side";
    EXPECT_EQ(page->webView()->width(), page->width() - shown - 1);
    EXPECT_TRUE(waitUntil([&] { return floatingToolsDrawn(panel->view()); }));
    // Ready in the theme's look, with the page's elements tree drawn (its first line stands out of
    // the empty space, which has the theme's pane colour).
    const auto settled = [&] {
        const BrowserDevToolsSession *tools = manager.devToolsSessions().value(tab);
        if (tools == nullptr || !tools->isFrontendReady() || !floatingToolsDrawn(panel->view())) {
            return false;
        }
        const QImage drawn = panel->view()->grab().toImage();
        if (drawn.pixelColor(drawn.width() / 2, 200) != harness.theme.pane()) {
            return false;
        }
        for (int y = 30; y < 44; ++y) {
            for (int x = 10; x < 80; ++x) {
                if (drawn.pixelColor(x, y) != harness.theme.pane()) {
                    return true;
                }
            }
        }
        return false;
    };
    EXPECT_TRUE(waitUntil(settled));
    test::saveSnapshot(test::render(window), QStringLiteral("FloatingBrowser-graphite-inspector"));
    harness.theme.setColors(builtInThemeColors(BuiltInTheme::paper));
    test::runPostedEvents();
    EXPECT_TRUE(waitUntil(settled));
    test::saveSnapshot(test::render(window), QStringLiteral("FloatingBrowser-paper-inspector"));
    harness.theme.setColors(builtInThemeColors(BuiltInTheme::graphite));
    test::runPostedEvents();

    // Dragging its handle 50 to the right narrows it by 50, and the width is the tab's.
    QWidget *handle = page->findChild<QWidget *>(QStringLiteral("browserInspectorHandle"));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->geometry().right(), panel->geometry().left() - 1);
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(0, 100));
    QTest::mouseMove(handle, QPoint(50, 100));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(50, 100));
    EXPECT_EQ(harness.ui->browserInspectorState(tab).width, shown - 50);
    EXPECT_EQ(panel->width(), shown - 50);
    EXPECT_EQ(page->webView()->width(), page->width() - (shown - 50) - 1);

    // Its close button closes the tab's inspector; the page takes the whole window again.
    auto *close = panel->findChild<QAbstractButton *>(QStringLiteral("browserInspectorClose"));
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_FALSE(harness.ui->browserInspectorState(tab).isOpen);
    EXPECT_EQ(page->inspectorPanel(), nullptr);
    EXPECT_EQ(manager.devToolsSessions().value(tab), nullptr);
    EXPECT_EQ(page->webView()->width(), page->width());

    // "Inspect Element" on the floating page opens the inspector there, at the element clicked.
    QWidget *surface = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (surface = page->webView()->focusProxy()) != nullptr; }));
    QMenu *menu = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        QTest::mouseClick(surface, Qt::RightButton, {}, QPoint(100, 80));
        return waitUntil([&] { return (menu = floatingPageMenu()) != nullptr; }, 1000);
    }));
    menu->actions().last()->trigger();
    menu->close();
    EXPECT_TRUE(harness.ui->browserInspectorState(tab).isOpen);
    panel = page->inspectorPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->width(), shown - 50);
    EXPECT_TRUE(waitUntil([&] { return floatingToolsDrawn(panel->view()); }));
    // (The tools opened before had selected an element of their own.)
    EXPECT_TRUE(waitUntil([&] {
        const std::optional<QString> element = panel->context(QStringLiteral("element"));
        return element && element->contains(QStringLiteral("Path: button#save"));
    })) << panel->context(QStringLiteral("element")).value_or(QString()).toStdString();

    // Reattached from the header: the pane in the view shows the open inspector with the tools.
    QAbstractButton *reattach = floatingHeaderButton(*window, QStringLiteral("Reattach to layout"));
    ASSERT_NE(reattach, nullptr);
    reattach->click();
    ASSERT_TRUE(
        waitUntil([&] { return rig.windows->window(panelId) == nullptr && !floating.isPanelDetached(panelId); }));
    BrowserPaneView *pane = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (pane = rig.shownPane()) != nullptr && pane->inspectorPanel() != nullptr; }));
    EXPECT_TRUE(pane->inspectorPanel()->isVisible());
    EXPECT_EQ(pane->inspectorPanel()->width(), shown - 50);
    EXPECT_TRUE(waitUntil([&] { return floatingToolsDrawn(pane->inspectorPanel()->view()); }));

    // Detached again while it is open: the window shows it at once, and the tools move with it.
    window = rig.detach();
    ASSERT_NE(window, nullptr);
    page = window->findChild<FloatingBrowserPage *>();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->inspectorPanel(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return floatingToolsDrawn(page->inspectorPanel()->view()); }));
    test::runPostedEvents();
    EXPECT_TRUE(page->inspectorPanel()->view()->showsTools()) << "the pane that went does not take them back";
}

// The window's header acts on the shown tab: Back and Forward follow its history, Reload loads it
// again; choosing another tab in the window shows that tab's inspector state (none), and the first
// tab's open inspector comes back with it.
TEST(FloatingBrowserInspectorTest, TheHeaderActsOnTheShownTabAndTheInspectorFollowsIt)
{
    FloatingInspectorRig rig;
    const QUuid first = rig.addTab(QStringLiteral("/form"));
    const QUuid second = rig.addTab(QStringLiteral("/next"));
    rig.showPane({first, second});
    // The other tab has its page, as the program's state makes it for a tab it switches to (this
    // rig's state only records that).
    rig.manager->createBrowser(second);
    ASSERT_TRUE(waitUntil([&] { return rig.shownPane() != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(first); }));
    FloatingPaneWindow *window = rig.detach();
    ASSERT_NE(window, nullptr);
    auto *page = window->findChild<FloatingBrowserPage *>();
    ASSERT_NE(page, nullptr);

    const auto enabled = [&](const QString &help) {
        window->header()->rebuild(); // as the tab's record changes
        test::runPostedEvents();
        QAbstractButton *button = floatingHeaderButton(*window, help);
        return button != nullptr && button->isEnabled();
    };
    EXPECT_FALSE(enabled(QStringLiteral("Back")));
    EXPECT_FALSE(enabled(QStringLiteral("Forward")));
    const auto pageAt = [&](const QString &path) {
        return rig.manager->page(first)->url().path() == path && rig.loaded(first);
    };
    rig.manager->load(first, QUrl(rig.server.url(QStringLiteral("/next"))));
    ASSERT_TRUE(waitUntil([&] { return pageAt(QStringLiteral("/next")); }));
    ASSERT_TRUE(waitUntil([&] { return enabled(QStringLiteral("Back")); }));
    floatingHeaderButton(*window, QStringLiteral("Back"))->click();
    EXPECT_TRUE(waitUntil([&] { return pageAt(QStringLiteral("/form")); }));
    EXPECT_TRUE(waitUntil([&] { return enabled(QStringLiteral("Forward")); }));
    const int loads = rig.server.requestCount(QStringLiteral("/form"));
    floatingHeaderButton(*window, QStringLiteral("Reload"))->click();
    EXPECT_TRUE(waitUntil([&] { return rig.server.requestCount(QStringLiteral("/form")) > loads; }));

    // The first tab's inspector is open; the second tab has none, and shows none.
    floatingHeaderButton(*window, QStringLiteral("Inspector"))->click();
    ASSERT_NE(page->inspectorPanel(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return floatingToolsDrawn(page->inspectorPanel()->view()); }));
    browserPaneStoreOf(*rig.harness.state).activateBrowserTab(rig.layoutId, rig.panelId, second);
    ASSERT_TRUE(waitUntil([&] { return page->sessionId() == second; }));
    EXPECT_EQ(page->inspectorPanel(), nullptr);
    EXPECT_EQ(page->webView()->width(), page->width());
    EXPECT_TRUE(rig.harness.ui->browserInspectorState(first).isOpen) << "it stays the first tab's";
    browserPaneStoreOf(*rig.harness.state).activateBrowserTab(rig.layoutId, rig.panelId, first);
    ASSERT_TRUE(waitUntil([&] { return page->sessionId() == first; }));
    ASSERT_NE(page->inspectorPanel(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return floatingToolsDrawn(page->inspectorPanel()->view()); }));
}

} // namespace
