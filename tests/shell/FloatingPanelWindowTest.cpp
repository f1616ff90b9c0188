// A pane taken out of the main window into a floating window of its own: the window opens at the
// pane's size with its header, the pane stays in its view showing a stand-in, moving the window
// keeps it floating, resizing shows the size label, and closing the window puts the pane back.

#include "ShellStateFixture.h"
#include "layout/FloatingPaneWindow.h"
#include "layout/PaneView.h"
#include "layout/SplitLayoutView.h"
#include "shell/AppDelegate.h"
#include "shell/window/MainWindowContentArea.h"
#include "shell/window/MainWindowView.h"
#include "shell/window/SharedWorkspaceLayoutView.h"
#include "support/TestSupport.h"
#include "ui/Snapshot.h"
#include "ui/Theme.h"
#include "ui/ThemedLabel.h"
#include "ui/UiTestSupport.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Agent terminals that exist for every session, recording where they are.
struct FloatingTestTerminals : AgentTerminalPort {
    // Ids of the sessions whose terminals are in a floating window right now. Docking removes the
    // id, so an empty set means that everything is back.
    QSet<QUuid> floating;
    int parked = 0;
    void parkTerminal(const QUuid &) override { ++parked; }
    // True for any id, so an agent pane has a terminal to show without a real one being started.
    bool hasTerminalView(const QUuid &) const override { return true; }
    void setFloating(const QUuid &id, bool on) override
    {
        if (on)
            floating.insert(id);
        else
            floating.remove(id);
    }
    // The floating window takes its opening size from this: 640 by 420 for the terminal, with the
    // header added on top.
    std::optional<QSizeF> terminalHostSize(const QUuid &) const override { return QSizeF(640, 420); }
};

// The order of the members matters. The terminals exist before the state that is given them, the
// theme reads its colors from the state, and the main window, declared after all three, is
// destroyed before them.
struct FloatingFixture {
    // Shared with the state, so a test can look at what the state told the terminals.
    std::shared_ptr<FloatingTestTerminals> terminals = std::make_shared<FloatingTestTerminals>();
    LoadedState s{terminals};
    Theme theme{s.state->theme()};
    std::unique_ptr<MainWindowView> view;
    QUuid session = tree::uuid(50);
    QUuid pane = tree::uuid(1);
    QUuid layoutId;

    FloatingFixture()
    {
        Service service = makeService(QStringLiteral("web"));
        // A fixed id, set before the service is added, so that the service panel in the tree below
        // can name it by 900.
        service.id = tree::uuid(900);
        const Workspace w = s.addWorkspace(QStringLiteral("Orchard"), {service});
        AgentSession agent = s.addAgent(session);
        agent.name = QStringLiteral("Reviewer");
        // Writes the renamed session back into the store; the name is what the floating window's
        // header shows.
        s.h.sessions->agentSessions.insert(session, agent);
        // Panel 1 holds the agent session 50 and panel 2 the service 900, matching the pane and
        // session ids above.
        layoutId = s.view(w.id, tree::h(3, tree::agent(1, 50), tree::project(2, 900))).id;
        view = std::make_unique<MainWindowView>(*s.state, theme, MainWindowView::Options{});
        view->resize(1200, 760);
        view->show();
        s.select(w.id, layoutId);
    }
    // Gives null as long as the layout area, the split view or the pane is missing, so it can be
    // polled while the window builds up. It looks the pane up on each call, so no pointer is kept
    // across a rebuild.
    PaneView *paneView() const
    {
        SharedWorkspaceLayoutView *area = view->contentArea()->layoutArea();
        SplitLayoutView *split = area != nullptr ? area->splitView(layoutId) : nullptr;
        return split != nullptr ? split->panelView(pane) : nullptr;
    }
    FloatingPaneWindow *window() const { return view->floatingWindows()->window(pane); }
};

// One window goes through its whole life here, and each step needs the state the step before left
// behind. The pane itself remains in the layout's tree throughout; what changes is what it shows.
TEST(FloatingPanels, OpenedMovedResizedAndClosedWithThePaneKeptInItsView)
{
    FloatingFixture f;
    ASSERT_TRUE(waitUntil([&] { return f.paneView() != nullptr; }));
    EXPECT_EQ(f.paneView()->shows(), PaneView::Shows::agent);

    f.s.state->detachPanel(f.layoutId, f.pane);
    ASSERT_TRUE(waitUntil([&] { return f.window() != nullptr && f.window()->isVisible(); }));
    FloatingPaneWindow *window = f.window();
    EXPECT_TRUE(window->isWindow());
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::Tool));
    // The 37 is the height of the header, whose last row is the hairline: 420 + 37 = 457.
    EXPECT_EQ(window->size(), QSize(640, 420 + 37));
    EXPECT_EQ(window->header()->title(), QStringLiteral("Reviewer"));
    EXPECT_TRUE(f.terminals->floating.contains(f.session));
    // The pane stays in its view, showing that it floats.
    EXPECT_TRUE(f.s.state->layoutWithId(f.layoutId)->root.findPanel(f.pane).has_value());
    ASSERT_TRUE(waitUntil([&] { return f.paneView()->shows() == PaneView::Shows::detached; }));

    // Detaching again opens no second window.
    f.s.state->detachPanel(f.layoutId, f.pane);
    // A second window would appear here as a count of 2.
    EXPECT_EQ(f.view->floatingWindows()->windows().size(), 1);

    window->move(window->pos() + QPoint(40, 30));
    StateHarness::settle();
    EXPECT_TRUE(f.s.state->floatingPanelManager().isPanelDetached(f.pane));

    window->resize(700, 500);
    ASSERT_TRUE(waitUntil([&] { return window->resizeLabel()->isVisible(); }));
    // The label gives the terminal's size, not the window's: 500 less the header's 37 is 463.
    EXPECT_EQ(window->resizeLabel()->text(), QStringLiteral("700 × 463"));
    // It fades a second after the resize ended (the state's clock is the test's).
    ASSERT_TRUE(waitUntil([&] {
        // Each poll moves the clock on by 200 milliseconds, so five polls make up the second
        // without really waiting for it.
        f.s.h.clock->advance(std::chrono::milliseconds(200));
        return !window->resizeLabel()->isVisible();
    }));

    // The header's buttons show only under the pointer.
    EXPECT_FALSE(window->header()->buttons()->isVisible());
    hover(window->header(), true);
    EXPECT_TRUE(window->header()->buttons()->isVisible());

    // Closing docks the pane instead of removing it. The window pointer is not used after this
    // line; the fixture is asked again until it finds no window.
    window->close();
    ASSERT_TRUE(waitUntil([&] { return !f.s.state->floatingPanelManager().isPanelDetached(f.pane); }));
    ASSERT_TRUE(waitUntil([&] { return f.window() == nullptr; }));
    EXPECT_FALSE(f.terminals->floating.contains(f.session));
    EXPECT_TRUE(f.s.state->layoutWithId(f.layoutId)->root.findPanel(f.pane).has_value());
    ASSERT_TRUE(waitUntil([&] { return f.paneView()->shows() == PaneView::Shows::agent; }));
}

TEST(FloatingPanels, RemovingThePaneClosesItsWindow)
{
    FloatingFixture f;
    f.s.state->detachPanel(f.layoutId, f.pane);
    ASSERT_TRUE(waitUntil([&] { return f.window() != nullptr; }));
    // Removes the pane from the layout while it floats, so there is no place left to put it back;
    // the window goes and the pane no longer counts as detached.
    f.s.state->removePanel(f.layoutId, f.pane);
    ASSERT_TRUE(waitUntil([&] { return f.window() == nullptr; }));
    EXPECT_FALSE(f.s.state->floatingPanelManager().isPanelDetached(f.pane));
}

TEST(FloatingPanels, ServicePanesDoNotFloat)
{
    FloatingFixture f;
    f.s.state->detachPanel(f.layoutId, tree::uuid(2));
    // Nothing is expected to happen, so there is no condition to wait for; pending work is run
    // first and then the absence of a window is checked.
    StateHarness::settle();
    EXPECT_TRUE(f.view->floatingWindows()->windows().isEmpty());
}

TEST(FloatingPanels, QuittingPutsEveryFloatingPaneBack)
{
    FloatingFixture f;
    f.s.state->detachPanel(f.layoutId, f.pane);
    ASSERT_TRUE(waitUntil([&] { return f.window() != nullptr; }));
    bool exited = false;
    AppDelegate::Options options;
    options.testRun = false;
    // Takes the place of ending the program, so the test can go on and see what was done before
    // the exit.
    options.exitApplication = [&] { exited = true; };
    AppDelegate delegate(*f.s.state, options);
    ASSERT_TRUE(delegate.requestQuit());
    ASSERT_TRUE(waitUntil([&] { return exited; }, kProgramDeadlineMs));
    // Checked without waiting: the panes must already be back when the exit is reached. The window
    // may take a little longer to go, so it is polled.
    EXPECT_TRUE(f.s.state->floatingPanelManager().detachedPanels().isEmpty());
    EXPECT_TRUE(f.terminals->floating.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return f.window() == nullptr; }));
}

class FloatingSnapshots : public ThemedTest {};

TEST_P(FloatingSnapshots, FloatingAgentWindow)
{
    FloatingFixture f;
    f.s.state->detachPanel(f.layoutId, f.pane);
    ASSERT_TRUE(waitUntil([&] { return f.window() != nullptr && f.window()->isVisible(); }));
    // The colors change while the window is open, so the picture also shows that an open window
    // takes on a new theme.
    f.theme.setColors(builtInThemeColors(GetParam().theme));
    hover(f.window()->header(), true);
    StateHarness::settle();
    const QImage image = render(f.window());
    saveSnapshot(image, snap(QStringLiteral("FloatingPanel")));
    // The samples follow the header's 37 rows: row 4 is its background and row 36, the last, is
    // the hairline. The third point, 8 pixels in from the lower left corner, is the pane's
    // background.
    EXPECT_TRUE(pixelIs(image, {f.window()->width() / 2, 4}, f.theme.paneHeader()));
    EXPECT_TRUE(pixelIs(image, {f.window()->width() / 2, 36}, f.theme.hairline()));
    EXPECT_TRUE(pixelIs(image, {8, f.window()->height() - 8}, f.theme.pane()));
    saveSnapshot(render(f.view.get()), snap(QStringLiteral("MainWindow-floating")));
}

INSTANTIATE_TEST_SUITE_P(Themes, FloatingSnapshots, ::testing::ValuesIn(contrastingThemes),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
