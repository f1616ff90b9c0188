// The pane UI store: full screen, drags ended by a real mouse release or the safety period,
// header taps, multi-selection, zoom, scroll following, the dashboard and its keyboard hand-over,
// tab rows, native full screen from a real window's state, requests, browser pane states, and
// the interface preferences saved through the application state.

#include "StateHarness.h"

#include "state/PanelUIStore.h"

#include <QMouseEvent>
#include <QWindow>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;
using namespace std::chrono_literals;

namespace {

// Pads the number to twelve decimal digits for the last group, so id(7) ends in 000000000007.
// Equal numbers give equal ids, which lets a test name a pane, session or view by a small integer.
QUuid id(int n)
{
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// Builds a store whose callbacks read and write the fields below, so a test sets the surroundings
// by assigning a field and checks effects by reading a list. Most callbacks capture `this`, so the
// fixture has to stay at the address where it was constructed.
struct StoreFixture {
    // One clock supplies both the timers and the present time, so advance() moves delayed work and
    // time comparisons together.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<RecordingTelemetry> telemetry = std::make_shared<RecordingTelemetry>();
    QList<GuideTask> guide;
    bool welcome = false;
    bool sidebar = true;
    // Keeps every call, including one that repeats the current value, which `sidebar` alone could
    // not show.
    QList<bool> sidebarSets;
    std::optional<QUuid> focusedSession;
    bool inKeyMainWindow = true;
    QStringList focusCalls;
    QList<InterfaceState> saves;
    QList<PanelUIStore::Field> changes;
    // Declared last so that it is destroyed first, while the lists its callbacks and signal append
    // to still exist.
    std::unique_ptr<PanelUIStore> store;

    StoreFixture()
    {
        PanelUIStore::Options o;
        o.telemetry = telemetry;
        o.timers = clock;
        // Holds its own shared pointer to the clock instead of going through the fixture.
        o.now = [c = clock] { return c->now(); };
        o.completeGuideTask = [this](GuideTask task) { guide.append(task); };
        o.isShowingWelcome = [this] { return welcome; };
        o.sidebarVisible = [this] { return sidebar; };
        o.setSidebarVisible = [this](bool visible) {
            sidebar = visible;
            sidebarSets.append(visible);
        };
        o.focusedAgentSessionId = [this] { return focusedSession; };
        o.terminalIsInKeyMainWindow = [this](const QUuid &) { return inKeyMainWindow; };
        // Resign and refocus calls share one list of short texts such as "resign 7", so a test can
        // check their order as well as their number.
        o.resignTerminalFocus = [this](const QUuid &s) { focusCalls.append(QStringLiteral("resign %1").arg(n(s))); };
        o.refocusTerminalIfWindowIdle = [this](const QUuid &s) {
            focusCalls.append(QStringLiteral("refocus %1").arg(n(s)));
            return true;
        };
        store = std::make_unique<PanelUIStore>(o);
        // Connected after construction, so `changes` holds nothing the constructor may have
        // emitted. No context object is given; the connection ends with the store.
        QObject::connect(store.get(), &PanelUIStore::changed, [this](PanelUIStore::Field f) { changes.append(f); });
    }
    // Reverses id(): takes the last twelve characters and reads them as a decimal number, so
    // 000000000007 becomes 7. It is meaningful just for ids made by id().
    static int n(const QUuid &u) { return u.toString(QUuid::WithoutBraces).right(12).toInt(); }
    // Passes the store an interface state together with its save callback. `saves` is filled
    // through this callback alone, so a test that checks saving has to call restore() first.
    void restore(const InterfaceState &state = {})
    {
        store->restoreInterface(state, [this](const InterfaceState &s) { saves.append(s); });
    }
    // Sends a left release through the application to an object unrelated to the store. A store
    // that ends its drag on this has to watch events application-wide, not those of one widget.
    static void releaseLeftButton()
    {
        QObject target;
        // The button that changed is the left one, while the set of buttons still held is empty,
        // as in a real release.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &release);
    }
};

} // namespace

TEST(PanelFullscreen, TogglesPerPanelAndRecordsEachChange)
{
    StoreFixture f;
    f.store->toggleFullscreenPanel(id(1));
    EXPECT_EQ(f.store->fullscreenPanelId(), id(1));
    f.store->toggleFullscreenPanel(id(2)); // another panel takes over directly
    EXPECT_EQ(f.store->fullscreenPanelId(), id(2));
    f.store->toggleFullscreenPanel(id(2));
    EXPECT_FALSE(f.store->fullscreenPanelId());
    // Moving from pane 1 straight to pane 2 counts as a second entry, with no exit recorded for
    // pane 1. Three toggles therefore give true, true, false.
    EXPECT_EQ(f.telemetry->events,
              (QStringList{"panel_fullscreen_toggled entered=true", "panel_fullscreen_toggled entered=true",
                           "panel_fullscreen_toggled entered=false"}));
    EXPECT_EQ(f.guide,
              (QList<GuideTask>{GuideTask::browserFullscreen, GuideTask::browserFullscreen,
                                GuideTask::exitBrowserFullscreen}));
}

TEST(PanelDrag, StartsOnTheNextTurnAndEndsWithAMouseRelease)
{
    StoreFixture f;
    f.store->beginPanelDrag(id(3));
    EXPECT_FALSE(f.store->isPanelDragActive()); // applied on the next turn
    // A second start before the first has been applied must still leave one drag, which a single
    // release can end.
    f.store->beginPanelDrag(id(3));
    StateHarness::settle();
    EXPECT_TRUE(f.store->isPanelDragActive());
    EXPECT_EQ(f.store->draggedPanelId(), id(3));
    EXPECT_TRUE(f.store->hasDragEndMonitor());

    StoreFixture::releaseLeftButton();
    StateHarness::settle();
    EXPECT_FALSE(f.store->isPanelDragActive());
    EXPECT_FALSE(f.store->draggedPanelId());
    EXPECT_FALSE(f.store->hasDragEndMonitor());
    // The monitor is gone: a later release changes nothing, and a sidebar drag has no panel.
    f.store->beginPanelDrag(std::nullopt);
    // The drag is active with no dragged pane, so isPanelDragActive() cannot be derived from
    // draggedPanelId() having a value.
    StateHarness::settle();
    EXPECT_TRUE(f.store->isPanelDragActive());
    EXPECT_FALSE(f.store->draggedPanelId());
}

TEST(PanelDrag, OtherButtonsDoNotEndIt)
{
    StoreFixture f;
    f.store->beginPanelDrag(id(1));
    QObject target;
    // Same event type and route as releaseLeftButton(), differing in the button, so the button is
    // what must keep the drag alive.
    QMouseEvent right(QEvent::MouseButtonRelease, QPointF(), QPointF(), Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &right);
    StateHarness::settle();
    EXPECT_TRUE(f.store->isPanelDragActive());
}

TEST(PanelDrag, SafetyPeriodRestartsWithEachStart)
{
    StoreFixture f;
    f.store->beginPanelDrag(id(1));
    StateHarness::settle();
    f.clock->advance(5s);
    f.store->beginPanelDrag(id(1)); // the period runs from here
    StateHarness::settle();
    // Ten seconds have now passed since the first start but five since the second. The drag must
    // survive, so a timer left over from the first start may not end it.
    f.clock->advance(5s);
    StateHarness::settle();
    EXPECT_TRUE(f.store->isPanelDragActive());
    // Eight seconds after the second start the drag is over without any mouse event. Together with
    // the check at five seconds, this places the safety period above five and at most eight
    // seconds.
    f.clock->advance(3s);
    StateHarness::settle();
    EXPECT_FALSE(f.store->isPanelDragActive());
    EXPECT_FALSE(f.store->hasDragEndMonitor());
}

TEST(PanelDrag, EndWithoutMonitorOnlyClearsFlags)
{
    StoreFixture f;
    f.store->endPanelDrag();
    StateHarness::settle();
    EXPECT_FALSE(f.store->isPanelDragActive());
    EXPECT_FALSE(f.store->hasDragEndMonitor());
    // Ten seconds is longer than the safety period, which SafetyPeriodRestartsWithEachStart shows
    // to be eight at most, so a leftover timer would have run by now.
    f.clock->advance(10s); // no safety task is left to fire
    EXPECT_FALSE(f.store->isPanelDragActive());
}

TEST(HeaderTaps, SuppressionWindow)
{
    StoreFixture f;
    // The time is in seconds: 0.22 is the 220 ms that the two clock steps below add up to.
    f.store->suppressHeaderTaps(id(1), 0.22);
    EXPECT_TRUE(f.store->shouldHandleHeaderTap(id(1))); // not applied before the next turn
    StateHarness::settle();
    EXPECT_FALSE(f.store->shouldHandleHeaderTap(id(1)));
    f.clock->advance(100ms);
    EXPECT_FALSE(f.store->shouldHandleHeaderTap(id(1))); // the entry stays while it holds
    // Suppression is kept per pane, so pane 2 still takes taps while pane 1 does not.
    EXPECT_TRUE(f.store->shouldHandleHeaderTap(id(2)));
    // 100 ms + 120 ms lands exactly on the 220 ms limit, and the tap is handled: the end of the
    // window is exclusive.
    f.clock->advance(120ms);
    EXPECT_TRUE(f.store->shouldHandleHeaderTap(id(1)));

    // A negative time is the present moment: the next tap is handled.
    f.store->suppressHeaderTaps(id(3), -1);
    StateHarness::settle();
    EXPECT_TRUE(f.store->shouldHandleHeaderTap(id(3)));
    // Asked twice because the first answer may drop the expired entry; the result must be the same
    // without it.
    EXPECT_TRUE(f.store->shouldHandleHeaderTap(id(3)));
}

TEST(PanelSelection, BelongsToOneViewAtATime)
{
    StoreFixture f;
    // The pane comes first and the view second.
    f.store->togglePanelSelection(id(1), id(10));
    f.store->togglePanelSelection(id(2), id(10));
    EXPECT_EQ(f.store->selectedPanelIds(), (QSet<QUuid>{id(1), id(2)}));
    EXPECT_EQ(f.store->selectionLayoutId(), id(10));
    // A pane of another view starts a new selection there.
    f.store->togglePanelSelection(id(5), id(11));
    EXPECT_EQ(f.store->selectedPanelIds(), QSet<QUuid>{id(5)});
    EXPECT_EQ(f.store->selectionLayoutId(), id(11));
    // Removing the last selected pane also drops the view. The view id is set while something is
    // selected and empty otherwise.
    f.store->togglePanelSelection(id(5), id(11));
    EXPECT_TRUE(f.store->selectedPanelIds().isEmpty());
    EXPECT_FALSE(f.store->selectionLayoutId());
    f.changes.clear();
    f.store->clearPanelSelection(); // nothing selected: no notification
    EXPECT_TRUE(f.changes.isEmpty());
}

TEST(PanelSelection, SetWholeReplacesItAndAnEmptySetClearsIt)
{
    StoreFixture f;
    f.store->togglePanelSelection(id(1), id(10));
    // Here the view comes first, the reverse of togglePanelSelection(). Both are plain QUuid
    // values there, so swapped arguments to that method would compile unnoticed.
    f.store->setPanelSelection(id(11), {id(2), id(3)});
    EXPECT_EQ(f.store->selectedPanelIds(), (QSet<QUuid>{id(2), id(3)}));
    EXPECT_EQ(f.store->selectionLayoutId(), id(11));
    EXPECT_FALSE(f.changes.isEmpty());
    // Emptied so that the next check sees just the notifications of the call that follows.
    f.changes.clear();
    f.store->setPanelSelection(id(11), {id(2), id(3)}); // unchanged: no notification
    EXPECT_TRUE(f.changes.isEmpty());
    // An empty set leaves no view owning the selection.
    f.store->setPanelSelection(id(11), {});
    EXPECT_TRUE(f.store->selectedPanelIds().isEmpty());
    EXPECT_FALSE(f.store->selectionLayoutId());
    EXPECT_FALSE(f.changes.isEmpty());
}

namespace {

// One zoom step. An empty `start` means the pane has no stored level, which is different from a
// stored 1.0 although both read as 1.0.
struct ZoomCase {
    const char *name;
    std::optional<double> start;
    double step;
    double expected;
};

class PanelZoom : public testing::TestWithParam<ZoomCase> {};

} // namespace

TEST_P(PanelZoom, RoundsToOneDecimalWithinLimits)
{
    StoreFixture f;
    if (GetParam().start) {
        f.store->setPanelZoomLevels({{id(1), *GetParam().start}});
    }
    f.store->adjustZoom(id(1), GetParam().step);
    EXPECT_DOUBLE_EQ(f.store->zoomLevel(id(1)), GetParam().expected);
    // A step on pane 1 must not touch another pane, and a pane without an entry reads as 1.0.
    EXPECT_DOUBLE_EQ(f.store->zoomLevel(id(2)), 1.0);
    EXPECT_EQ(f.telemetry->events, QStringList{"panel_zoom_changed"}); // also at a limit
}

// Levels stay between 0.5 and 2.0: 2.0 + 0.1 is held at 2.0, and 0.5 - 0.1 at 0.5. The sum is
// rounded, not the step: 1.2999999 + 0.1 = 1.3999999 becomes 1.4, and 1.0 + 0.05 = 1.05 goes up to
// 1.1. The names become part of the test names, so they must be unique and limited to letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Steps, PanelZoom,
                         testing::Values(ZoomCase{"AbsentUp", std::nullopt, 0.1, 1.1},
                                         ZoomCase{"AbsentDown", std::nullopt, -0.1, 0.9},
                                         ZoomCase{"AtMaximum", 2.0, 0.1, 2.0}, ZoomCase{"AtMinimum", 0.5, -0.1, 0.5},
                                         ZoomCase{"DriftRounded", 1.2999999, 0.1, 1.4},
                                         ZoomCase{"HalfAwayFromZero", 1.0, 0.05, 1.1}),
                         [](const testing::TestParamInfo<ZoomCase> &info) { return std::string(info.param.name); });

TEST(ScrollFollow, AbsenceMeansFollowing)
{
    StoreFixture f;
    const auto log = ScrollFollowKey::project(id(1));
    const auto agent = ScrollFollowKey::agent(id(1)); // same id, other kind: another key
    EXPECT_EQ(f.store->scrollFollowMode(log), ScrollFollowMode::following);
    // Storing the default where nothing is stored is no change, so no notification is sent.
    f.store->setScrollFollowMode(ScrollFollowMode::following, log);
    EXPECT_TRUE(f.changes.isEmpty());
    f.store->setScrollFollowMode(ScrollFollowMode::detached, log);
    EXPECT_EQ(f.store->scrollFollowMode(log), ScrollFollowMode::detached);
    EXPECT_EQ(f.store->scrollFollowMode(agent), ScrollFollowMode::following);
    f.store->setScrollFollowMode(ScrollFollowMode::detached, log);
    // Detaching twice notifies once; the second call finds the mode already set.
    EXPECT_EQ(f.changes.size(), 1);
    f.store->setScrollFollowMode(ScrollFollowMode::following, log);
    EXPECT_EQ(f.store->scrollFollowMode(log), ScrollFollowMode::following);
    EXPECT_EQ(scrollFollowModeFromText(QStringLiteral("detached")), ScrollFollowMode::detached);
    // Parsing is case sensitive, and text that matches no mode gives an empty result instead of a
    // default.
    EXPECT_FALSE(scrollFollowModeFromText(QStringLiteral("Detached")));
}

TEST(BrowserPaneStates, InspectorAndEmulationPerSession)
{
    StoreFixture f;
    // A session with no stored state reads as closed with a width of 480.
    EXPECT_EQ(f.store->browserInspectorState(id(1)), (BrowserInspectorPanelState{false, 480}));
    EXPECT_EQ(f.store->toggleBrowserInspector(id(1)), (BrowserInspectorPanelState{true, 480}));
    // A width of 100 is raised to the minimum of 320, and the returned state is the corrected one.
    EXPECT_EQ(f.store->setBrowserInspectorWidth(id(1), 100), (BrowserInspectorPanelState{true, 320}));
    // Closing keeps the width, so reopening would show the inspector at 320 again.
    EXPECT_EQ(f.store->setBrowserInspectorOpen(false, id(1)), (BrowserInspectorPanelState{false, 320}));
    f.store->setBrowserInspectorState(id(2), {false, 4000}); // written directly by other code
    // After a write of 4000, opening gives the maximum of 1200, so a width that did not come
    // through setBrowserInspectorWidth() is also brought into range.
    EXPECT_EQ(f.store->setBrowserInspectorOpen(true, id(2)), (BrowserInspectorPanelState{true, 1200}));
    // The stored state has to match the returned one, or later readers would still see the
    // oversized width.
    EXPECT_EQ(f.store->browserInspectorStates().value(id(2)), (BrowserInspectorPanelState{true, 1200}));

    EXPECT_FALSE(f.store->browserDeviceEmulation(id(1)));
    f.store->setBrowserDeviceEmulation(id(1), BrowserDeviceEmulationState{QStringLiteral("pixel-8"), true});
    EXPECT_EQ(f.store->browserDeviceEmulation(id(1))->presetId, QStringLiteral("pixel-8"));
    // An empty value removes the emulation of this session.
    f.store->setBrowserDeviceEmulation(id(1), std::nullopt);
    EXPECT_FALSE(f.store->browserDeviceEmulation(id(1)));
}

TEST(Dashboard, OpeningTogglingAndTabNumbers)
{
    StoreFixture f;
    f.restore();
    EXPECT_FALSE(f.store->selectDashboardTab(1)); // hidden
    f.store->openDashboard(DashboardTab::jobs);
    EXPECT_TRUE(f.store->isDashboardDrawerVisible());
    EXPECT_FALSE(f.store->isDashboardExpanded());
    EXPECT_EQ(f.store->lastDashboardAnimation(), PanelUIStore::Animation::longEaseOut);
    EXPECT_EQ(f.store->dashboardSelectedTab(), DashboardTab::jobs);
    EXPECT_EQ(f.telemetry->events, QStringList{"dashboard_tab_switched tab=jobs"});
    EXPECT_EQ(f.guide, QList<GuideTask>{GuideTask::openDashboard});

    // Tab numbers start at 1 and follow the tab order. With four tabs, 0 and 5 are both out of
    // range and are refused.
    EXPECT_FALSE(f.store->selectDashboardTab(0));
    EXPECT_FALSE(f.store->selectDashboardTab(5));
    // The result tells whether the number was accepted, not whether the selection changed.
    EXPECT_TRUE(f.store->selectDashboardTab(2)); // jobs, already selected: no analytics
    EXPECT_EQ(f.telemetry->events.size(), 1);
    EXPECT_TRUE(f.store->selectDashboardTab(1));
    EXPECT_EQ(f.telemetry->events.last(), "dashboard_tab_switched tab=todo");

    f.store->toggleDashboardExpanded();
    EXPECT_TRUE(f.store->isDashboardExpanded());
    f.store->toggleDashboard();
    EXPECT_FALSE(f.store->isDashboardDrawerVisible());
    EXPECT_EQ(f.store->lastDashboardAnimation(), PanelUIStore::Animation::shortEaseOut);
    f.store->toggleDashboardExpanded(); // hidden: opens expanded
    EXPECT_TRUE(f.store->isDashboardDrawerVisible());
    EXPECT_TRUE(f.store->isDashboardExpanded());
    // Opening a tab in a drawer already on screen switches the tab without collapsing it, whereas
    // the first opening above started unexpanded.
    f.store->openDashboard(DashboardTab::kanban); // already shown: expansion kept
    EXPECT_TRUE(f.store->isDashboardExpanded());
}

namespace {

// `position` is the index the tab ends up at, counted after it has been taken out of its old
// place. Moving kanban from 0 to 2 gives jobs, voice, kanban, statistics.
struct TabMoveCase {
    const char *name;
    DashboardTab tab;
    int position;
    QStringList order;
};

class DashboardTabMove : public testing::TestWithParam<TabMoveCase> {};

} // namespace

TEST_P(DashboardTabMove, ClampsAndSaves)
{
    StoreFixture f;
    f.restore();
    f.store->moveDashboardTab(GetParam().tab, GetParam().position);
    QStringList order;
    for (DashboardTab t : f.store->dashboardTabOrder()) {
        order.append(dashboardTabIdentifier(t));
    }
    EXPECT_EQ(order, GetParam().order);
    // The order is held as tabs and as identifiers in the interface state; both must agree, and
    // one move must cause exactly one save.
    EXPECT_EQ(f.store->interface().dashboardTabOrder, GetParam().order);
    ASSERT_EQ(f.saves.size(), 1);
    EXPECT_EQ(f.saves.last().dashboardTabOrder, GetParam().order);
}

// The cases start from the default order kanban, jobs, voice, statistics. Position 9 is clamped to
// the last index, 3, and -3 to 0.
INSTANTIATE_TEST_SUITE_P(
    Positions, DashboardTabMove,
    testing::Values(TabMoveCase{"BeyondEnd", DashboardTab::kanban, 9, {"jobs", "voice", "statistics", "kanban"}},
                    TabMoveCase{"Negative", DashboardTab::statistics, -3, {"statistics", "kanban", "jobs", "voice"}},
                    TabMoveCase{"Middle", DashboardTab::kanban, 2, {"jobs", "voice", "kanban", "statistics"}}),
    [](const testing::TestParamInfo<TabMoveCase> &info) { return std::string(info.param.name); });

TEST(Dashboard, DismissingLeavesPinnedOrCoveredDrawersOpen)
{
    // Each round uses a fresh store with one blocker: pinned, command palette open, or quick add
    // open. The streamed number tells which round failed.
    for (int blocker = 0; blocker < 3; ++blocker) {
        StoreFixture f;
        f.store->openDashboard(DashboardTab::kanban);
        if (blocker == 0) {
            f.store->setDashboardPinned(true);
        } else if (blocker == 1) {
            f.store->toggleCommandPalette();
        } else {
            f.store->toggleQuickAddTask();
        }
        f.store->dismissUnpinnedDashboard();
        EXPECT_TRUE(f.store->isDashboardDrawerVisible()) << blocker;
    }
    // The counterpart without a blocker: the same call does close the drawer, so the rounds above
    // cannot pass merely because dismissing does nothing.
    StoreFixture f;
    f.store->openDashboard(DashboardTab::kanban);
    f.store->dismissUnpinnedDashboard();
    EXPECT_FALSE(f.store->isDashboardDrawerVisible());
}

TEST(Dashboard, KeyboardFocusGoesBackToTheAgentTerminal)
{
    StoreFixture f;
    f.focusedSession = id(7);
    f.store->toggleDashboard();
    // Opening takes the focus from the terminal and remembers its session; closing by the toggle
    // hands the focus back and forgets it.
    EXPECT_EQ(f.store->dashboardKeyboardReturnSessionId(), id(7));
    f.store->toggleDashboard();
    EXPECT_FALSE(f.store->dashboardKeyboardReturnSessionId());
    EXPECT_EQ(f.focusCalls, (QStringList{"resign 7", "refocus 7"}));

    // Dismissed by a click elsewhere: the focus is not handed back.
    f.focusCalls.clear();
    f.store->openDashboard(DashboardTab::voice);
    f.store->dismissUnpinnedDashboard();
    // Dismissing has already dropped the remembered session, so this explicit request finds
    // nothing to refocus and the list keeps its single "resign 7".
    f.store->restoreKeyboardFocusAfterDashboard();
    EXPECT_EQ(f.focusCalls, QStringList{"resign 7"});

    // A terminal outside the key main window keeps its focus and is not remembered.
    f.focusCalls.clear();
    // The drawer is hidden again at this point, so the next call is a real opening and would take
    // the focus if the window check did not prevent it.
    f.inKeyMainWindow = false;
    f.store->openDashboard(DashboardTab::voice);
    EXPECT_FALSE(f.store->dashboardKeyboardReturnSessionId());
    EXPECT_TRUE(f.focusCalls.isEmpty());
}

TEST(TabRows, ZenModeTogglesAllThree)
{
    StoreFixture f;
    f.welcome = true;
    f.store->toggleTabRows();
    EXPECT_TRUE(f.store->isStatusBarVisible()); // the welcome screen is up: nothing happens
    EXPECT_TRUE(f.telemetry->events.isEmpty());
    f.welcome = false;

    // A mixed state, with one row still showing. The toggle treats any visible row as "not in zen
    // mode" and hides everything, instead of flipping each row.
    f.store->setTabRowsVisible(false, false, true);
    f.store->toggleTabRows();
    EXPECT_FALSE(f.store->isLayoutTabBarVisible() || f.store->isWorkspaceHeaderVisible() ||
                 f.store->isStatusBarVisible());
    f.store->toggleTabRows();
    EXPECT_TRUE(f.store->isLayoutTabBarVisible() && f.store->isWorkspaceHeaderVisible() &&
                f.store->isStatusBarVisible());
    EXPECT_EQ(f.telemetry->events, (QStringList{"zen_mode_toggled entered=true", "zen_mode_toggled entered=false"}));
    // The guide task is completed when the rows come back, not when they are hidden.
    EXPECT_EQ(f.guide, QList<GuideTask>{GuideTask::showTabRows});
}

TEST(Overlays, CommandPaletteCountsItsUse)
{
    StoreFixture f;
    f.store->toggleCommandPalette();
    f.store->toggleCommandPalette();
    f.store->toggleQuickAddTask();
    f.store->hideQuickAddTask();
    EXPECT_FALSE(f.store->isCommandPaletteVisible());
    EXPECT_FALSE(f.store->isQuickAddTaskVisible());
    // Two palette toggles open and close it once, which counts as one use. Quick add is not
    // recorded as a feature.
    EXPECT_EQ(f.telemetry->features, QStringList{"commandPalette/ui"});
}

TEST(NativeFullscreen, RestoresTheSidebarOnce)
{
    StoreFixture f;
    f.sidebar = false;
    f.store->windowDidEnterFullScreen();
    EXPECT_TRUE(f.store->isNativeFullscreen());
    f.sidebar = true; // the user showed it meanwhile
    f.store->windowDidExitFullScreen();
    EXPECT_FALSE(f.store->isNativeFullscreen());
    EXPECT_FALSE(f.sidebar);
    f.store->windowDidExitFullScreen(); // no enter before it: the sidebar is left alone
    // One call comes from entering, which hides the sidebar even if it is hidden already, and one
    // from the first exit, which puts back the hidden state found on entry. The second exit adds
    // none.
    EXPECT_EQ(f.sidebarSets, (QList<bool>{false, false}));
}

TEST(NativeFullscreen, FollowsAWindowsStateOnceObserved)
{
    StoreFixture f;
    QWindow window;
    // The change event carries just the previous state, so the new one must be set on the window
    // before the event is sent. The window is not shown here, so the test sends the event itself.
    const auto announce = [&](Qt::WindowStates now, Qt::WindowStates before) {
        window.setWindowStates(now);
        QWindowStateChangeEvent event(before);
        QCoreApplication::sendEvent(&window, &event);
        StateHarness::settle();
    };
    announce(Qt::WindowFullScreen, Qt::WindowNoState);
    EXPECT_FALSE(f.store->isNativeFullscreen()); // not observed yet
    f.store->installFullscreenObservers();
    // Installing twice must behave like installing once. Handling one entry twice could remember
    // the sidebar as hidden, and the last check below would then fail.
    f.store->installFullscreenObservers();
    announce(Qt::WindowFullScreen, Qt::WindowNoState);
    EXPECT_TRUE(f.store->isNativeFullscreen());
    EXPECT_FALSE(f.sidebar);
    // Going from full screen to maximized is an exit too, although the window does not return to
    // its normal state.
    announce(Qt::WindowMaximized, Qt::WindowFullScreen);
    EXPECT_FALSE(f.store->isNativeFullscreen());
    EXPECT_TRUE(f.sidebar);
}

TEST(InterfaceState, RestoredWithDefaultsAndSavedOnlyAfterwards)
{
    StoreFixture f;
    InterfaceState stored;
    stored.isDashboardPinned = true;
    stored.dashboardTabOrder = {QStringLiteral("bogus")};
    f.restore(stored);
    // Restoring must not write back what was just read, even though missing values have been
    // filled in.
    EXPECT_TRUE(f.saves.isEmpty());
    EXPECT_TRUE(f.store->isDashboardPinned());
    EXPECT_DOUBLE_EQ(f.store->dashboardHeightShare(), 0.7);
    // The default share of 0.7 is put into the interface state itself, not merely returned by the
    // getter.
    EXPECT_EQ(f.store->interface().dashboardHeightShare, 0.7);
    // The unknown name is dropped and the missing tabs are added, which here leaves the full
    // default order.
    EXPECT_EQ(
        f.store->dashboardTabOrder(),
        (QList<DashboardTab>{DashboardTab::kanban, DashboardTab::jobs, DashboardTab::voice, DashboardTab::statistics}));
    EXPECT_EQ(f.store->dashboardSelectedTab(), DashboardTab::kanban);

    f.store->setInterface(f.store->interface()); // equal: nothing to save
    EXPECT_TRUE(f.saves.isEmpty());
    f.store->setDashboardHeightShare(0.5);
    ASSERT_EQ(f.saves.size(), 1);
    EXPECT_EQ(f.saves.last().dashboardHeightShare, 0.5);
    // The drawer was pinned by the restored state, so the count stays at the one save made for the
    // height.
    f.store->setDashboardPinned(true); // unchanged value: the interface is equal
    EXPECT_EQ(f.saves.size(), 1);
}

TEST(InterfaceState, RestoredOrderStartsOnItsFirstTab)
{
    StoreFixture f;
    InterfaceState stored;
    stored.dashboardTabOrder = {QStringLiteral("voice"), QStringLiteral("jobs"), QStringLiteral("voice")};
    stored.dashboardHeightShare = 0.4;
    f.restore(stored);
    EXPECT_EQ(f.store->dashboardSelectedTab(), DashboardTab::voice);
    // The second "voice" is dropped, and the tabs missing from the stored order follow in their
    // default sequence: kanban, then statistics.
    EXPECT_EQ(f.store->interface().dashboardTabOrder, (QStringList{"voice", "jobs", "kanban", "statistics"}));
    EXPECT_DOUBLE_EQ(f.store->dashboardHeightShare(), 0.4);
}

TEST(SheetRequests, IdentifiersNameWhatTheyPresent)
{
    Project project;
    project.id = QUuid(QStringLiteral("a1a1a1a1-0000-4000-8000-000000000001"));
    GitWorktree tree;
    tree.path = QStringLiteral("/src/app-feature");
    Service service;
    service.id = QUuid(QStringLiteral("b2b2b2b2-0000-4000-8000-000000000002"));
    // These take the request by value so that a braced alternative can initialise it directly at
    // the call.
    const auto sheet = [](WorktreeSheet s) { return s.id(); };
    const auto job = [](JobSheetTarget t) { return t.id(); };
    // Ids appear in upper case without braces, whatever the case of the text they were parsed
    // from.
    EXPECT_EQ(sheet({WorktreeSheet::NewWorktree{project, std::nullopt}}), "new:A1A1A1A1-0000-4000-8000-000000000001");
    EXPECT_EQ(sheet({WorktreeSheet::RunFrom{tree, project, service}}),
              "run:/src/app-feature:B2B2B2B2-0000-4000-8000-000000000002");
    // Without a service its part is empty but the separator stays, so the identifier keeps the
    // same number of parts.
    EXPECT_EQ(sheet({WorktreeSheet::RunFrom{tree, project, std::nullopt}}), "run:/src/app-feature:");
    // The flag passed with the id is not part of the identifier.
    EXPECT_EQ(job({JobSheetTarget::Edit{service.id, true}}), "edit:B2B2B2B2-0000-4000-8000-000000000002");
    EXPECT_EQ(job({JobSheetTarget::New{project.id, JobSheetTarget::Template::errorTriage}}),
              "new:A1A1A1A1-0000-4000-8000-000000000001:errorTriage");
    EXPECT_EQ(job({JobSheetTarget::New{}}), "new::");
}

TEST(PanelUIStoreInState, TheLoadRestoresTheInterfaceAndChangesReachTheProfile)
{
    StateHarness h;
    {
        // The seed writes the profile and is released at the end of this block, before make()
        // creates the state that will load it.
        auto seed = h.seed();
        TransientState transient = seed->manager->transientState();
        transient.interface.dashboardTabOrder = {QStringLiteral("jobs")};
        seed->saveTransient(transient);
    }
    AppState &state = h.make();
    h.load();
    PanelUIStore &store = state.panelUIStore();
    EXPECT_EQ(store.dashboardSelectedTab(), DashboardTab::jobs);
    const quint64 epoch = store.panelHostRefreshEpoch();
    // Bumping through the neighbours' port must show up in this store's own counter; a separate
    // object behind the port would leave it unchanged.
    state.neighbours().panels->bumpRefreshEpoch(); // the state's pane port is this store
    EXPECT_EQ(store.panelHostRefreshEpoch(), epoch + 1);

    store.setDashboardPinned(true);
    // Read without settling first: the changed preference reaches the configuration manager within
    // the setter call.
    EXPECT_TRUE(state.configManager().transientState().interface.isDashboardPinned);
}
