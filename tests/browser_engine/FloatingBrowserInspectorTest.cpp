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
#include "support/TestSupport.h"
#include "ui/PanelHeaderControls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QMenu>
#include <QTest>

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

TEST(FloatingBrowserInspectorTest, TheInspectorOpensBesideTheFloatingPageAndGoesBackWithThePane)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/form"), floatingInspectedPage);
    test::PaneHarness harness;
    StateNeighbours &neighbours = const_cast<StateNeighbours &>(harness.state->neighbours());
    FloatingPaneManager &floating = floatingPanelManagerOf(*harness.state);
    BrowserManager::Hooks hooks;
    hooks.session = [&neighbours](const QUuid &id) -> std::optional<BrowserSession> {
        const auto &sessions = neighbours.sessions->browserSessions;
        return sessions.contains(id) ? std::optional<BrowserSession>(sessions.value(id)) : std::nullopt;
    };
    hooks.updateSession = [&neighbours](const QUuid &id, const std::function<void(BrowserSession &)> &change) {
        auto &sessions = neighbours.sessions->browserSessions;
        if (sessions.contains(id)) {
            change(sessions[id]);
        }
    };
    hooks.rehostFloating = [&floating](const QUuid &id) { return floating.rehostWebView(id); };
    addInspectorHooks(hooks, [&harness] { return harness.state; });
    BrowserManager manager(std::move(hooks));
    // The floating windows over the real pages, as the program's main window opens them.
    floating.bind(
        {nullptr, std::make_shared<BrowserManagerPort>(manager), neighbours.panels, neighbours.telemetry, nullptr});
    harness.context->contentFactory = makeBrowserPaneContentFactory(manager, harness.context->contentFactory);
    harness.context->isPanelDetached = [&floating](const QUuid &id) { return floating.isPanelDetached(id); };
    auto windows = std::make_unique<FloatingPanelWindows>(*harness.context, harness.environment.get());
    windows->setContentProvider(makeFloatingBrowserContentProvider(
        manager, floating, {}, FloatingBrowserInspector{&harness.theme, [&harness](const QUuid &tab) {
                                                            return browserInspectorServices(*harness.state, tab);
                                                        }}));
    windows->setHeaderActions(floatingBrowserHeaderActions(manager));
    QObject::connect(&floating, &FloatingPaneManager::detachedPanelsChanged, harness.view.get(), [&harness] {
        for (PaneView *pane : harness.view->findChildren<PaneView *>()) {
            pane->refresh();
        }
    });

    const BrowserSession session = BrowserSession::makeNew(server.url(QStringLiteral("/form")));
    neighbours.sessions->insertBrowserSession(session);
    const QUuid panelId = QUuid::createUuid();
    harness.showView({}, LayoutNode::panel(panelId, PanelContent(BrowserTabsState{{session.id}, session.id})),
                     QSize(1100, 700));
    const auto shownPane = [&]() -> BrowserPaneView * {
        for (BrowserPaneView *pane : harness.view->findChildren<BrowserPaneView *>()) {
            if (pane->isVisible()) {
                return pane;
            }
        }
        return nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return shownPane() != nullptr; }));
    ASSERT_TRUE(
        waitUntil([&] { return neighbours.sessions->browserSessions.value(session.id).hasLoadedSuccessfully; }, 20000));

    // Detached from the pane's header: the window shows the page alone.
    BrowserPaneView *pane = shownPane();
    QEnterEvent enterPane(QPointF(20, 60), QPointF(20, 60), pane->mapToGlobal(QPointF(20, 60)));
    QApplication::sendEvent(pane, &enterPane);
    auto *detach = pane->headerControls()->findChild<QAbstractButton *>(QStringLiteral("browser.button.detach"));
    ASSERT_NE(detach, nullptr);
    detach->click();
    FloatingPaneWindow *window = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (window = windows->window(panelId)) != nullptr && window->isVisible(); }));
    auto *page = window->findChild<FloatingBrowserPage *>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(page->inspectorPanel(), nullptr);
    EXPECT_EQ(page->webView()->width(), page->width());

    // The header's Inspector button: the panel beside the page at the stored width, the tools in it.
    QAbstractButton *inspector = floatingHeaderButton(*window, QStringLiteral("Inspector"));
    ASSERT_NE(inspector, nullptr);
    inspector->click();
    EXPECT_TRUE(harness.ui->browserInspectorState(session.id).isOpen);
    BrowserDevToolsPanel *panel = page->inspectorPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    const int shown = BrowserInspectorSplit::shownWidth(BrowserInspectorPanelState::kDefaultWidth, page->width());
    EXPECT_EQ(panel->width(), shown);
    EXPECT_EQ(panel->geometry().right(), page->width() - 1) << "at the trailing side";
    EXPECT_EQ(page->webView()->width(), page->width() - shown - 1);
    EXPECT_TRUE(waitUntil([&] { return floatingToolsDrawn(panel->view()); }, 30000));
    // Ready in the theme's look, with the page's elements tree drawn (its first line stands out of
    // the empty space, which has the theme's pane colour).
    const auto settled = [&] {
        const BrowserDevToolsSession *tools = manager.devToolsSessions().value(session.id);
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
    EXPECT_TRUE(waitUntil(settled, 30000));
    test::saveSnapshot(test::render(window), QStringLiteral("FloatingBrowser-graphite-inspector"));
    harness.theme.setColors(builtInThemeColors(BuiltInTheme::paper));
    test::runPostedEvents();
    EXPECT_TRUE(waitUntil(settled, 30000));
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
    EXPECT_EQ(harness.ui->browserInspectorState(session.id).width, shown - 50);
    EXPECT_EQ(panel->width(), shown - 50);
    EXPECT_EQ(page->webView()->width(), page->width() - (shown - 50) - 1);

    // Its close button closes the tab's inspector; the page takes the whole window again.
    auto *close = panel->findChild<QAbstractButton *>(QStringLiteral("browserInspectorClose"));
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_FALSE(harness.ui->browserInspectorState(session.id).isOpen);
    EXPECT_EQ(page->inspectorPanel(), nullptr);
    EXPECT_EQ(manager.devToolsSessions().value(session.id), nullptr);
    EXPECT_EQ(page->webView()->width(), page->width());

    // "Inspect Element" on the floating page opens the inspector there, at the element clicked.
    QWidget *surface = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (surface = page->webView()->focusProxy()) != nullptr; }));
    QMenu *menu = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            QTest::mouseClick(surface, Qt::RightButton, {}, QPoint(100, 80));
            return waitUntil([&] { return (menu = floatingPageMenu()) != nullptr; }, 1000);
        },
        20000));
    menu->actions().last()->trigger();
    menu->close();
    EXPECT_TRUE(harness.ui->browserInspectorState(session.id).isOpen);
    panel = page->inspectorPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->width(), shown - 50);
    EXPECT_TRUE(waitUntil([&] { return floatingToolsDrawn(panel->view()); }, 30000));
    // (The tools opened before had selected an element of their own.)
    EXPECT_TRUE(waitUntil(
        [&] {
            const std::optional<QString> element = panel->context(QStringLiteral("element"));
            return element && element->contains(QStringLiteral("Path: button#save"));
        },
        20000))
        << panel->context(QStringLiteral("element")).value_or(QString()).toStdString();

    // Reattached from the header: the pane in the view shows the open inspector with the tools.
    QAbstractButton *reattach = floatingHeaderButton(*window, QStringLiteral("Reattach to layout"));
    ASSERT_NE(reattach, nullptr);
    reattach->click();
    ASSERT_TRUE(waitUntil([&] { return windows->window(panelId) == nullptr && !floating.isPanelDetached(panelId); }));
    ASSERT_TRUE(waitUntil([&] { return (pane = shownPane()) != nullptr && pane->inspectorPanel() != nullptr; }));
    EXPECT_TRUE(pane->inspectorPanel()->isVisible());
    EXPECT_EQ(pane->inspectorPanel()->width(), shown - 50);
    EXPECT_TRUE(waitUntil([&] { return floatingToolsDrawn(pane->inspectorPanel()->view()); }, 30000));

    // Detached again while it is open: the window shows it at once, and the tools move with it.
    QApplication::sendEvent(pane, &enterPane);
    pane->headerControls()->findChild<QAbstractButton *>(QStringLiteral("browser.button.detach"))->click();
    ASSERT_TRUE(waitUntil([&] { return (window = windows->window(panelId)) != nullptr && window->isVisible(); }));
    page = window->findChild<FloatingBrowserPage *>();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->inspectorPanel(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return floatingToolsDrawn(page->inspectorPanel()->view()); }, 30000));
    test::runPostedEvents();
    EXPECT_TRUE(page->inspectorPanel()->view()->showsTools()) << "the pane that went does not take them back";

    // The program closes its windows before the manager goes, and so does this test.
    windows.reset();
    harness.view.reset();
    manager.destroyBrowser(session.id);
}

} // namespace
