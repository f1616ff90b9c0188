// The browser pane's header in a real view: Shift-click puts the pane into the window's
// selection (and takes it out again), a plain click clears the selection and minimises the pane,
// and dragging the header carries the pane.

#include "Snapshot.h"
#include "browser/BrowserManager.h"
#include "browser_panes/BrowserPaneContent.h"
#include "browser_panes/BrowserPaneView.h"
#include "layout/PaneDragData.h"
#include "layout/PaneHarness.h"
#include "support/TestSupport.h"
#include "ui/PanelHeaderControls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

using namespace bramblet;
using bramblet::test::waitUntil;

namespace {

// Follows one selection through its life: in, out, in again for the snapshots and the drag, then
// cleared by a plain click. Each step relies on the state the one before it left.
TEST(BrowserPaneHeaderTest, ShiftClickSelectsAndTheHeaderCarriesThePane)
{
    test::PaneHarness harness;
    // The state hands out its neighbours as const, but the test has to put a session into them.
    // The hooks below capture this reference, so the harness must outlive the manager.
    StateNeighbours &neighbours = const_cast<StateNeighbours &>(harness.state->neighbours());
    BrowserManager::Hooks hooks;
    hooks.session = [&neighbours](const QUuid &id) -> std::optional<BrowserSession> {
        const auto &sessions = neighbours.sessions->browserSessions;
        return sessions.contains(id) ? std::optional<BrowserSession>(sessions.value(id)) : std::nullopt;
    };
    // Edits the session inside the harness's state, so the view and the manager share one record.
    // An unknown id is ignored rather than inserted.
    hooks.updateSession = [&neighbours](const QUuid &id, const std::function<void(BrowserSession &)> &change) {
        auto &sessions = neighbours.sessions->browserSessions;
        if (sessions.contains(id)) {
            change(sessions[id]);
        }
    };
    BrowserManager manager(std::move(hooks));
    // As in the program, the panes go before the engine they show.
    const auto panesFirst = qScopeGuard([&] { harness.view.reset(); });
    // The factory already in place is passed on to the new one before being replaced. This has to
    // happen before showView, which builds the panes' content.
    harness.context->contentFactory = makeBrowserPaneContentFactory(manager, harness.context->contentFactory);
    const BrowserSession session = BrowserSession::makeNew(QStringLiteral("about:blank"));
    // The session goes in before the view is shown, because the session hook answers nullopt for
    // an id it does not find.
    neighbours.sessions->insertBrowserSession(session);
    BrowserTabsState tabs;
    tabs.tabs = {session.id};
    tabs.activeTabId = session.id;
    const QUuid browserPanel = QUuid::createUuid();
    // The browser pane shares the view with an empty one, half each, so the minimise step at the
    // end works on a tree with a second pane.
    const LayoutNode root = LayoutNode::split(QUuid::createUuid(), SplitAxis::vertical, 0.5,
                                              LayoutNode::panel(browserPanel, PanelContent(tabs)),
                                              LayoutNode::panel(QUuid::createUuid(), PanelContent::emptyPane()));
    const QUuid layoutId = harness.showView({}, root);
    BrowserPaneView *pane = nullptr;
    // The predicate also stores the pane it finds, so the pointer is set once the wait succeeds.
    ASSERT_TRUE(waitUntil([&] { return (pane = harness.view->findChild<BrowserPaneView *>()) != nullptr; }));

    const QPoint onTitle(4, 8);
    // The label is looked up anew for each click, so a label replaced after a selection change is
    // not clicked through an old pointer.
    QTest::mouseClick(pane->findChild<QLabel *>(), Qt::LeftButton, Qt::ShiftModifier, onTitle);
    EXPECT_TRUE(waitUntil([&] { return harness.ui->selectedPanelIds().contains(browserPanel); }));
    QTest::mouseClick(pane->findChild<QLabel *>(), Qt::LeftButton, Qt::ShiftModifier, onTitle);
    EXPECT_TRUE(waitUntil([&] { return !harness.ui->selectedPanelIds().contains(browserPanel); }));
    // Selects the pane a third time, because the snapshots show the selected look and the plain
    // click below needs a selection to clear.
    QTest::mouseClick(pane->findChild<QLabel *>(), Qt::LeftButton, Qt::ShiftModifier, onTitle);
    ASSERT_TRUE(waitUntil([&] { return harness.ui->selectedPanelIds().contains(browserPanel); }));
    test::saveSnapshot(test::render(harness.view.get()), QStringLiteral("BrowserPane-graphite-selected"));
    harness.theme.setColors(builtInThemeColors(BuiltInTheme::paper));
    // The change of colours is given a turn of the event loop to reach the widgets before the
    // second snapshot.
    test::runPostedEvents();
    test::saveSnapshot(test::render(harness.view.get()), QStringLiteral("BrowserPane-paper-selected"));

    // Takes the drag's data directly instead of running a drag, which would need a real pointer.
    // The caller owns the returned object.
    std::unique_ptr<QMimeData> carried(pane->headerDragData());
    ASSERT_NE(carried, nullptr);
    std::optional<PaneDragData> dropped;
    // The return value says only that the data was accepted; the pane's data arrives through the
    // callback, possibly later. The carried data therefore stays alive through the wait.
    ASSERT_TRUE(PaneDragData::load(carried.get(), [&](const PaneDragData &data) { dropped = data; }));
    ASSERT_TRUE(waitUntil([&] { return dropped.has_value(); }));
    EXPECT_EQ(dropped->panelId, browserPanel);
    EXPECT_EQ(dropped->content.asBrowser()->activeTabId, session.id);

    // One plain click has two effects, checked separately: the selection empties and the pane
    // becomes minimised.
    QTest::mouseClick(pane->findChild<QLabel *>(), Qt::LeftButton, Qt::NoModifier, onTitle);
    EXPECT_TRUE(waitUntil([&] { return harness.ui->selectedPanelIds().isEmpty(); }));
    ASSERT_TRUE(harness.operations->isPanelMinimizable(layoutId, browserPanel));
    // The tree may have no answer for a panel; value_or counts that as not minimised, so the wait
    // goes on.
    EXPECT_TRUE(waitUntil([&] { return harness.tree(layoutId).isPanelMinimized(browserPanel).value_or(false); }));
    manager.destroyBrowser(session.id);
}

// In the program's view: pointing at the pane makes its tab what the window's browser keys act on,
// and the header's inspector button opens that tab's inspector (counted once per change).
TEST(BrowserPaneHeaderTest, PointingAtThePaneMakesItsTabTheTarget)
{
    test::PaneHarness harness;
    StateNeighbours &neighbours = const_cast<StateNeighbours &>(harness.state->neighbours());
    BrowserManager::Hooks hooks;
    hooks.session = [&neighbours](const QUuid &id) -> std::optional<BrowserSession> {
        const auto &sessions = neighbours.sessions->browserSessions;
        return sessions.contains(id) ? std::optional<BrowserSession>(sessions.value(id)) : std::nullopt;
    };
    // Must come before the hooks are moved into the manager. The state is given as a function, so
    // the hooks ask for it when they need it.
    addInspectorHooks(hooks, [&harness] { return harness.state; });
    BrowserManager manager(std::move(hooks));
    // As in the program, the panes go before the engine they show.
    const auto panesFirst = qScopeGuard([&] { harness.view.reset(); });
    harness.context->contentFactory = makeBrowserPaneContentFactory(manager, harness.context->contentFactory);
    const BrowserSession session = BrowserSession::makeNew(QStringLiteral("about:blank"));
    neighbours.sessions->insertBrowserSession(session);
    BrowserTabsState tabs;
    tabs.tabs = {session.id};
    tabs.activeTabId = session.id;
    const QUuid browserPanel = QUuid::createUuid();
    harness.showView({}, LayoutNode::panel(browserPanel, PanelContent(tabs)));
    BrowserPaneView *pane = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (pane = harness.view->findChild<BrowserPaneView *>()) != nullptr; }));
    // Showing the pane is not enough to make its tab the target, so the change after the enter
    // event comes from the pointer.
    EXPECT_EQ(harness.state->activeBrowserSessionId(), std::nullopt);

    // An enter event made by hand, with the same point in the pane's and the screen's coordinates.
    // sendEvent delivers it before returning, so the next check needs no wait.
    QEnterEvent enter(QPointF(20, 60), QPointF(20, 60), pane->mapToGlobal(QPointF(20, 60)));
    QApplication::sendEvent(pane, &enter);
    EXPECT_EQ(harness.state->activeBrowserSessionId(), session.id);

    auto *toggle = pane->headerControls()->findChild<QAbstractButton *>(QStringLiteral("browser.button.inspector"));
    ASSERT_NE(toggle, nullptr);
    // The click runs its handlers before it returns. The open state is kept under the session's
    // id, so it belongs to the tab and not to the pane.
    toggle->click();
    EXPECT_TRUE(harness.ui->browserInspectorState(session.id).isOpen);
    EXPECT_TRUE(harness.h.telemetry->events.contains(QStringLiteral("browserInspectorToggled opened=true")));
    // The program closes its windows before the manager goes, and so does this test.
    harness.view.reset();
    // The manager is still alive here and can end the tab's page. The guard's later reset finds
    // the view already gone and does nothing.
    manager.destroyBrowser(session.id);
}

} // namespace
