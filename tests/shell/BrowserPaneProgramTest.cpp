// Browser panes in the program as a person meets them: a click on a service's link chip opens the
// link in a browser pane of the view (not the desktop's browser), the service's pane dragged over
// the browser pane finds its drop zones there (the page gives way while a pane is dragged) and
// lands under it, and Ctrl+F in the service's log opens the log's find bar rather than the page's.

#include "browser_panes/BrowserPaneView.h"
#include "layout/PaneDragData.h"
#include "layout/PaneView.h"
#include "layout/sheets/ProjectLinksBar.h"
#include "shell/BrambletApp.h"
#include "shell/MainMenus.h"
#include "shell/MainWindow.h"
#include "state/AppState.h"
#include "state/PanelUIStore.h"
#include "state/ProfileSeed.h"
#include "state/StateAccess.h"
#include "support/TestSupport.h"
#include "ui/FindBar.h"
#include "ui/logs/LogTextView.h"
#include "ui/logs/UnifiedLogView.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QSettings>
#include <QTcpServer>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

class BrowserPaneProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        link = ProjectLink{QUuid::createUuid(), QStringLiteral("dev"),
                           QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort())};
        service = makeService(QStringLiteral("web"), QStringLiteral("echo listening on 3000; sleep 30"));
        service.links = {link};
        workspace = makeWorkspace(QStringLiteral("Orchard"), {service});
        view = Layout::makeNew(workspace.id);
        view.name = QStringLiteral("Main");
        servicePaneId = QUuid::createUuid();
        view.root = LayoutNode::panel(servicePaneId, PanelContent::project(service.id));
        {
            QSettings seedDefaults(dir.filePath(QStringLiteral("seed-defaults.ini")), QSettings::IniFormat);
            ProfileSeed seed(root(), &seedDefaults);
            seed.manager->addWorkspace(workspace);
            seed.manager->addLayout(view);
            Configuration::Settings settings = seed.manager->configuration().settings;
            settings.guide.didCreateStartView = true;
            settings.guide.firstLaunch.reset();
            seed.manager->updateSettings(settings);
            TransientState transient = seed.manager->transientState();
            transient.lastSelectedWorkspaceId = workspace.id;
            transient.lastSelectedLayoutId = view.id;
            seed.saveTransient(transient);
        }
        options.state.configuration.profileRoot = root();
        options.state.configuration.userDefaults = &defaults;
        options.state.configuration.commitSink = [](const QString &) {};
        options.state.userDefaults = &defaults;
        options.state.shellPath = QStringLiteral("/bin/sh");
        options.delegate.testRun = false;
        options.delegate.observers.loginBus = QDBusConnection(QStringLiteral("none"));
        options.delegate.observers.sessionBus = QDBusConnection(QStringLiteral("none"));
        options.delegate.exitApplication = [] {};
        options.singleInstance = false;
    }

    QString root() const { return dir.filePath(QStringLiteral("root")); }

    std::optional<Layout> shownView(AppState &state) const { return state.selectedLayout(); }

    // The browser pane of the shown view and its tab, once there is one.
    std::optional<std::pair<LayoutNode::PanelNode, BrowserSession>> browserPane(AppState &state) const
    {
        const std::optional<Layout> layout = shownView(state);
        if (!layout)
            return std::nullopt;
        for (const LayoutNode::PanelNode &pane : layout->root.allPanels()) {
            if (const BrowserTabsState *tabs = pane.content.asBrowser()) {
                const auto &sessions = neighboursOf(state).sessions->browserSessions;
                if (sessions.contains(tabs->activeTabId))
                    return std::pair{pane, sessions.value(tabs->activeTabId)};
            }
        }
        return std::nullopt;
    }

    template<typename W>
    static W *shownChild(QWidget &window, const std::function<bool(W *)> &wanted = {})
    {
        for (W *widget : window.findChildren<W *>()) {
            if (widget->isVisible() && (!wanted || wanted(widget)))
                return widget;
        }
        return nullptr;
    }

    static PaneView *paneViewOf(QWidget &window, const QUuid &panelId)
    {
        return shownChild<PaneView>(window, [&](PaneView *pane) { return pane->panelNode().id == panelId; });
    }

    // A drag as the window system hands it to the window: the window finds the widget under the
    // pointer that takes drops and gives it the enter, move and drop.
    static bool dropOnWindow(QWidget &window, QPoint at, QMimeData *mime)
    {
        QWindow *handle = window.windowHandle();
        QDragEnterEvent enter(at, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &enter);
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(at, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &move);
        if (!move.isAccepted())
            return false;
        QDropEvent drop(QPointF(at), Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &drop);
        return drop.isAccepted();
    }

    TempDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    BrambletApp::Options options;
    QTcpServer server;
    ProjectLink link;
    Service service;
    Workspace workspace;
    Layout view = Layout::makeNew(QUuid());
    QUuid servicePaneId;
};

TEST_F(BrowserPaneProgram, ALinkChipOpensAPaneThatTakesADroppedPaneUnderIt)
{
    BrambletApp app(options);
    ASSERT_TRUE(app.start());
    MainWindow &window = app.mainWindow();
    ASSERT_TRUE(waitUntil([&] { return window.showsContent(); }, kProgramDeadlineMs));
    window.resize(1200, 800);
    AppState &state = app.state();

    // The chip in the service pane's header.
    LinkChip *chip = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            if (auto *bar = shownChild<ProjectLinksBar>(window))
                chip = bar->chipFor(link.id);
            return chip != nullptr && chip->isVisible();
        },
        kProgramDeadlineMs));
    QTest::mouseClick(chip, Qt::LeftButton);

    std::optional<std::pair<LayoutNode::PanelNode, BrowserSession>> opened;
    ASSERT_TRUE(waitUntil([&] { return (opened = browserPane(state)).has_value(); }, kProgramDeadlineMs))
        << "no browser pane in the view";
    EXPECT_EQ(opened->second.url, link.url);
    EXPECT_EQ(opened->second.linkId, std::optional<QUuid>(link.id));
    EXPECT_EQ(opened->second.projectId, std::optional<QUuid>(service.id));
    const QUuid browserPaneId = opened->first.id;
    BrowserPaneView *page = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            page = shownChild<BrowserPaneView>(
                window, [&](BrowserPaneView *pane) { return pane->sessionId() == opened->second.id; });
            return page != nullptr;
        },
        kProgramDeadlineMs));
    // The page is the live one, in the pane.
    ASSERT_NE(page->webView(), nullptr);
    EXPECT_FALSE(page->dragCover()->isVisible());

    // The service's pane is dragged over the browser pane's lower quarter and dropped there.
    PaneView *target = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (target = paneViewOf(window, browserPaneId)) != nullptr; }));
    PanelUIStore &ui = panelUIStoreOf(state);
    ui.beginPanelDrag(servicePaneId);
    ASSERT_TRUE(waitUntil([&] { return page->dragCover()->isVisible(); }));
    const QPoint inPane(target->width() / 2, target->height() * 9 / 10);
    const QPoint at = target->mapTo(&window, inPane);
    QMimeData *mime = PaneDragData{servicePaneId, PanelContent::project(service.id), false}.mimeData();
    EXPECT_TRUE(dropOnWindow(window, at, mime)) << "the browser pane refused the drop";
    delete mime;
    EXPECT_FALSE(target->isDragTargeted());

    // The view: the browser pane above, the service's pane below it.
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::optional<Layout> layout = shownView(state);
            const LayoutNode::SplitNode *split = layout ? layout->root.asSplit() : nullptr;
            if (split == nullptr || split->axis != SplitAxis::vertical)
                return false;
            const LayoutNode::PanelNode *top = split->first->asPanel();
            const LayoutNode::PanelNode *bottom = split->second->asPanel();
            return top && bottom && top->id == browserPaneId && bottom->id == servicePaneId;
        },
        kProgramDeadlineMs))
        << "the service's pane is not under the browser pane";
    ASSERT_TRUE(waitUntil([&] { return !page || !page->dragCover()->isVisible(); }));
    state.processManager().stopAll();
}

TEST_F(BrowserPaneProgram, CtrlFInTheServiceLogFindsInTheLogNotInThePage)
{
    BrambletApp app(options);
    ASSERT_TRUE(app.start());
    MainWindow &window = app.mainWindow();
    ASSERT_TRUE(waitUntil([&] { return window.showsContent(); }, kProgramDeadlineMs));
    AppState &state = app.state();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // The service runs and prints; its log shows the line. (Its link's port is the service's port,
    // which must be free for it to start.)
    server.close();
    QCoro::connect(state.startService(service.id), &window, [](bool) {});
    UnifiedLogView *log = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            log = shownChild<UnifiedLogView>(window);
            // The "Starting:" line names the command; the output is the second line holding it.
            return log != nullptr && log->textView()->text().count(QStringLiteral("listening on 3000")) >= 2;
        },
        kProgramDeadlineMs));
    log->textView()->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(log->textView()->hasFocus());

    QTest::keyClick(log->textView(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return log->findBar()->isVisible(); })) << "Ctrl+F did not open the log's find bar";
    EXPECT_TRUE(log->findBar()->field()->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("3000"));
    EXPECT_EQ(log->findBar()->counterText(), QStringLiteral("2 of 2"));
    EXPECT_EQ(log->textView()->shownLineCount(), 2u);
    // Escape closes it and the log shows every line again.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(log->findBar()->isVisible());
    EXPECT_TRUE(log->textView()->filterText().isEmpty());
    EXPECT_TRUE(log->textView()->hasFocus());

    // Edit > Find... reaches the same bar.
    ASSERT_NE(app.menus(), nullptr);
    QAction *find = app.menus()->action(QStringLiteral("Find..."));
    ASSERT_NE(find, nullptr);
    find->trigger();
    EXPECT_TRUE(log->findBar()->isVisible());
    state.processManager().stopAll();
}

} // namespace
