// The smaller pieces of the window chrome: the view edit sheet's colour grid, the view tab's menu
// and collapsed look, the runs button's help text, the status bar's conditions, the sidebar
// handle's width rule, the title row's double click and the click-above monitor.

#include "ChromeHarness.h"
#include "support/TestSupport.h"

#include "shell/chrome/ClickAboveMonitor.h"
#include "shell/chrome/LayoutTab.h"
#include "shell/chrome/LayoutTabBar.h"
#include "shell/chrome/NameSheet.h"
#include "shell/chrome/QuickCommandRunsButton.h"
#include "shell/chrome/WindowStatusBar.h"
#include "shell/chrome/WindowTitleRow.h"
#include "shell/chrome/WorkspaceTabBar.h"
#include "state/InterfaceFlagStore.h"
#include "ui/ChromeIconButton.h"
#include "ui/KeyboardMonitor.h"
#include "ui/SettingsTextField.h"
#include "ui/ThemedLabel.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// ---- The view edit sheet's colour grid.

struct SwatchCase {
    const char *name;
    std::optional<QString> stored;
    // Index into the sheet's swatches, where 0 stands for the workspace's colour. The loop
    // compares each index with this value, so -1 expects every swatch to be unchecked.
    int ringed; // -1: none
};

class EditSheetSwatches : public ::testing::TestWithParam<SwatchCase> {};

// The second and third cases differ only in letter case, which pins an exact string match: F87171
// rings swatch 9, while f87171 rings nothing and must still come back from a save as it was.
INSTANTIATE_TEST_SUITE_P(Cases, EditSheetSwatches,
                         ::testing::Values(SwatchCase{"noColourRingsTheWorkspaceSwatch", std::nullopt, 0},
                                           SwatchCase{"paletteEntryRingsItsSwatch", QStringLiteral("F87171"), 9},
                                           SwatchCase{"otherLetterCaseRingsNone", QStringLiteral("f87171"), -1}),
                         caseName);

TEST_P(EditSheetSwatches, OpenWithTheStoredColourRingedAndSaveItUntouched)
{
    Theme theme;
    Layout layout = Layout::makeNew(QUuid::createUuid());
    layout.color = GetParam().stored;
    // Stays empty until the save callback runs, so has_value() below also proves that the click on
    // the save button got through.
    std::optional<Layout> saved;
    LayoutEditSheet sheet(
        theme, layout, QStringLiteral("34D399"), [&](const Layout &l) { saved = l; }, [] {});
    // The ringed indices in the cases only mean something for this list of 17 swatches, so the
    // test stops here if its length changes.
    ASSERT_EQ(sheet.swatches().size(), 17);
    for (int i = 0; i < sheet.swatches().size(); ++i)
        EXPECT_EQ(sheet.swatches().at(i)->isChecked(), i == GetParam().ringed) << i;
    // Taken just before the click as a lower bound for updatedAt. The check is "not earlier"
    // rather than "later" because both times can fall in the same millisecond.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    sheet.saveButton()->click();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->color, GetParam().stored);
    EXPECT_GE(saved->updatedAt, before) << "saved now even when nothing changed";
}

TEST(EditSheet, TheWorkspaceSwatchSavesNoColourAndAnEmptyNameCannotBeSaved)
{
    Theme theme;
    Layout layout = Layout::makeNew(QUuid::createUuid());
    layout.color = QStringLiteral("A855F7");
    std::optional<Layout> saved;
    LayoutEditSheet sheet(
        theme, layout, QStringLiteral("34D399"), [&](const Layout &l) { saved = l; }, [] {});
    // Picking swatch 0 means the view has no colour of its own: the stored A855F7 must be cleared
    // to nullopt on saving, not replaced by the workspace's 34D399.
    sheet.swatches().first()->click();
    EXPECT_TRUE(sheet.swatches().first()->isChecked());
    // Empty and blank names are told apart: "" disables the save button, while " " enables it
    // again and is saved untrimmed. A disabled button ignores click(), so the saved value below
    // also shows that the button came back.
    sheet.nameField()->setText(QString());
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    sheet.nameField()->setText(QStringLiteral(" "));
    sheet.saveButton()->click();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->name, QStringLiteral(" ")) << "a name of spaces is kept as typed";
    EXPECT_FALSE(saved->color.has_value());
}

// ---- The view tab: its menu and its collapsed look.

TEST(ViewTabMenu, AFocusOwnedViewHasNoFocusItem)
{
    ChromeWorld w;
    const Workspace ws = w.s.addWorkspace(QStringLiteral("W"));
    const Layout own = w.s.view(ws.id, tree::project(1, 900), QStringLiteral("own"));
    const Layout focusOwned = w.s.view(AppState::focusWorkspaceId, tree::project(2, 901), QStringLiteral("mine"));
    w.s.select(ws.id, own.id);
    LayoutTabBar bar(*w.state, w.theme, ws.id);
    // The caller owns the menu that makeMenu returns, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(bar.tabFor(own.id)->makeMenu());
    // menuOutline joins the items with commas and writes a divider as "|", so ",|," marks the
    // border between two groups. The order of the items is part of what is checked.
    EXPECT_EQ(menuOutline(menu.get()),
              QStringLiteral("Add to Focus,|,Start All,Stop All,Restart All,|,Mark as "
                             "Unread,Theme,Edit,Rename,|,Close View"));

    LayoutTabBar focus(*w.state, w.theme, AppState::focusWorkspaceId);
    std::unique_ptr<QMenu> focusMenu(focus.tabFor(focusOwned.id)->makeMenu());
    // Checking the start is enough, because the focus item and its divider would both stand before
    // "Start All".
    EXPECT_TRUE(menuOutline(focusMenu.get()).startsWith(QStringLiteral("Start All,"))) << "no focus item, no divider";
}

TEST(ViewTabMenu, MarkAsUnreadThenReadLeavesTheSetAsItWas)
{
    ChromeWorld w;
    const Workspace ws = w.s.addWorkspace(QStringLiteral("W"));
    const Layout view = w.s.view(ws.id, tree::project(1, 900), QStringLiteral("v"));
    w.s.select(ws.id);
    LayoutTabBar bar(*w.state, w.theme, ws.id);
    std::unique_ptr<QMenu> menu(bar.tabFor(view.id)->makeMenu());
    menuItem(menu.get(), QStringLiteral("Mark as Unread"))->trigger();
    StateHarness::settle();
    EXPECT_TRUE(w.s.h.sessions->unreadLayoutIds.contains(view.id));
    // The title of the item depends on whether the view is unread when the menu is made, so the
    // old menu cannot offer "Mark as Read" and a new one has to be built.
    menu.reset(bar.tabFor(view.id)->makeMenu());
    menuItem(menu.get(), QStringLiteral("Mark as Read"))->trigger();
    StateHarness::settle();
    // Stronger than asking for this view alone: marking it read must leave no other id behind
    // either.
    EXPECT_TRUE(w.s.h.sessions->unreadLayoutIds.isEmpty());
}

TEST(ViewTabs, WithCollapsingOnOnlyTheSelectedViewShowsItsName)
{
    ChromeWorld w;
    const Workspace ws = w.s.addWorkspace(QStringLiteral("W"));
    const Layout a = w.s.view(ws.id, tree::project(1, 900), QStringLiteral("a"));
    const Layout b = w.s.view(ws.id, tree::project(2, 901), QStringLiteral("b"));
    // A copy is changed and handed back through updateSettings. The bar is built after both the
    // setting and the selection are in place, so this covers the look a tab starts with, not a
    // change while the bar is up.
    Configuration::Settings settings = w.state->settings();
    settings.collapseInactiveViews = true;
    w.state->updateSettings(settings);
    w.s.select(ws.id, a.id);
    LayoutTabBar bar(*w.state, w.theme, ws.id);
    EXPECT_FALSE(bar.tabFor(a.id)->inputs().isCollapsed) << "the selected view is never collapsed";
    EXPECT_NE(bar.tabFor(a.id)->nameLabel(), nullptr);
    EXPECT_TRUE(bar.tabFor(b.id)->inputs().isCollapsed);
    // A collapsed tab has no name label at all, rather than a hidden one, so code that uses
    // nameLabel() must expect null.
    EXPECT_EQ(bar.tabFor(b.id)->nameLabel(), nullptr);
}

TEST(ViewTabs, ShortcutNumbersShowWhileHintsAreShownTheTenthAsZero)
{
    ChromeWorld w;
    const Workspace ws = w.s.addWorkspace(QStringLiteral("W"));
    // Eleven views are one more than there are digits to press: the first nine take 1 to 9, the
    // tenth takes 0 and the eleventh gets no number.
    for (int i = 1; i <= 11; ++i)
        w.s.view(ws.id, tree::project(i, 900 + i), QString::number(i));
    w.s.select(ws.id);
    bool held = false;
    // The monitor is given this function as its source of modifiers, so the test can hold Control
    // without a real keyboard. The flag is set before setCommandPressed so that both tell the same
    // story.
    KeyboardMonitor keyboard(nullptr, [&] { return held ? Qt::ControlModifier : Qt::NoModifier; });
    LayoutTabBar bar(*w.state, w.theme, ws.id, &keyboard);
    ASSERT_EQ(bar.tabs().size(), 11);
    EXPECT_TRUE(bar.tabs().first()->shownNumber().isEmpty());
    held = true;
    keyboard.setCommandPressed(true);
    // Runs the event loop until the hints are on, instead of relying on setCommandPressed to show
    // them at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboard.showsShortcutHints(); }, bramblet::test::kProgramDeadlineMs));
    EXPECT_EQ(bar.tabs().at(0)->shownNumber(), QStringLiteral("1"));
    EXPECT_EQ(bar.tabs().at(8)->shownNumber(), QStringLiteral("9"));
    EXPECT_EQ(bar.tabs().at(9)->shownNumber(), QStringLiteral("0"));
    EXPECT_TRUE(bar.tabs().at(10)->shownNumber().isEmpty());
}

// ---- The quick command runs button's help text.

struct RunsCase {
    const char *name;
    QList<ProcessState::Value> states;
    // These four flags answer the button's questions hasUnseenFailure, isVisible,
    // isBottomCollapsed and hasCurrentRun, in that order. In the cases below the text says "Hide"
    // only when the drawer is visible, not collapsed and has a current run, with no unseen
    // failure.
    bool failure;
    bool visible;
    bool collapsed;
    bool current;
    const char *help;
};

class RunsButtonHelp : public ::testing::TestWithParam<RunsCase> {};

// The number counts starting and running processes only: of starting, running, stopping and
// crashed, two count, which gives "(2 running)". At zero the brackets are left out. The last case
// matches "shownRunHides" except for the failure, and shows that a failure replaces both the
// "Hide" wording and the count.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunsButtonHelp,
    ::testing::Values(
        RunsCase{"stillRuns",
                 {ProcessState::stopped, ProcessState::failed},
                 false,
                 false,
                 false,
                 false,
                 "Show command output"},
        RunsCase{"countsStartingAndRunning",
                 {ProcessState::starting, ProcessState::running, ProcessState::stopping, ProcessState::crashed},
                 false,
                 false,
                 false,
                 false,
                 "Show command output (2 running)"},
        RunsCase{"shownRunHides", {ProcessState::running}, false, true, false, true, "Hide command output (1 running)"},
        RunsCase{"collapsedDrawerShows", {ProcessState::stopped}, false, true, true, true, "Show command output"},
        RunsCase{"unseenFailureWins", {ProcessState::running}, true, true, false, true, "Show the failed command"}),
    caseName);

TEST_P(RunsButtonHelp, SaysWhatAClickDoes)
{
    StateHarness h;
    AppState &state = h.make();
    QList<ServiceViewModel *> runs;
    for (ProcessState::Value value : GetParam().states) {
        Service service = makeService(QStringLiteral("run"));
        service.state = value;
        runs.append(state.createServiceViewModel(service));
    }
    Theme theme;
    QuickCommandRunsButton::Source source;
    // The lambdas capture the list by reference and the button may call them as long as it lives,
    // so the list is declared before the button and outlives it.
    source.runs = [&] { return runs; };
    source.hasUnseenFailure = [&] { return GetParam().failure; };
    source.isVisible = [&] { return GetParam().visible; };
    source.isBottomCollapsed = [&] { return GetParam().collapsed; };
    source.hasCurrentRun = [&] { return GetParam().current; };
    QuickCommandRunsButton button(theme, source);
    EXPECT_EQ(button.helpText(), QString::fromUtf8(GetParam().help));
    EXPECT_EQ(button.toolTip(), button.helpText());
}

// ---- The drawer's controls with and without a drawer.

struct DrawerCase {
    const char *name;
    bool available;
};

class DrawerControls : public ::testing::TestWithParam<DrawerCase> {};

// Without a drawer the window's controls for it are disabled and say why; with one they act.
TEST_P(DrawerControls, ActOrSayWhyNot)
{
    struct Drawer : DrawerPort {
        bool available = false;
        bool visible = false;
        bool isAvailable() const override { return available; }
        bool isVisible() const override { return visible; }
        void setVisible(bool on) override { visible = on; }
    };
    auto drawer = std::make_shared<Drawer>();
    drawer->available = GetParam().available;
    StateHarness h;
    // The port goes into the harness before make() produces the state, so the state has this
    // drawer from the start.
    h.drawer = drawer;
    AppState &state = h.make();
    h.load();
    const Workspace ws = makeWorkspace(QStringLiteral("W"));
    state.addWorkspace(ws);
    StateHarness::settle();
    Theme theme;
    Service run = makeService(QStringLiteral("run"));
    QList<ServiceViewModel *> runs{state.createServiceViewModel(run)};
    int toggled = 0;
    LayoutTabBar bar(state, theme, ws.id);
    QuickCommandRunsButton::Source source;
    source.runs = [&] { return runs; };
    // Only the run list and the toggle are supplied. The toggle merely counts, which separates a
    // click that acted from one that was ignored.
    source.toggleRunOutput = [&] { ++toggled; };
    bar.setRunsSource(source);
    bar.resize(900, 40);
    bar.show();
    StateHarness::settle();
    ASSERT_NE(bar.runsButton(), nullptr);

    EXPECT_EQ(bar.drawerButton()->isEnabled(), GetParam().available);
    EXPECT_EQ(bar.runsButton()->isEnabled(), GetParam().available);
    if (!GetParam().available) {
        EXPECT_EQ(bar.drawerButton()->toolTip(), QString::fromLatin1(LayoutTabBar::drawerUnavailableText));
        EXPECT_EQ(bar.runsButton()->toolTip(), QString::fromLatin1(QuickCommandRunsButton::unavailableText));
    } else {
        // Only the beginning is compared, as the text inside the brackets is not this test's
        // concern.
        EXPECT_TRUE(bar.drawerButton()->toolTip().startsWith(QStringLiteral("Show sidebar (")));
        EXPECT_EQ(bar.runsButton()->toolTip(), QStringLiteral("Show command output"));
    }
    // Both buttons are clicked in both cases. A disabled button ignores mouse presses, so without
    // a drawer it stays hidden and the count stays 0; with one, the drawer becomes visible and the
    // count is 1.
    QTest::mouseClick(bar.drawerButton(), Qt::LeftButton);
    QTest::mouseClick(bar.runsButton(), Qt::LeftButton);
    EXPECT_EQ(drawer->visible, GetParam().available);
    EXPECT_EQ(toggled, GetParam().available ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Drawers, DrawerControls,
                         ::testing::Values(DrawerCase{"none", false}, DrawerCase{"present", true}), caseName);

// ---- The status bar.

TEST(StatusBar, ServiceWidgetsFollowTheFirstAndLastService)
{
    ChromeWorld w;
    WindowStatusBar bar(*w.state, w.theme);
    // Each slot is filled first, so that what isShown reports comes from the bar's conditions and
    // not from an empty slot. The cast needs the slots to be numbered from 0 to slotCount - 1.
    for (int i = 0; i < WindowStatusBar::slotCount; ++i)
        bar.setWidget(WindowStatusBar::Slot(i), new QWidget);
    bool pomodoro = true;
    bar.setPomodoroEnabled([&] { return pomodoro; });
    using S = WindowStatusBar::Slot;
    // Writes one digit per slot in the order of the list below. "0011000" therefore reads as jobs
    // and video player shown, and "1111010" adds tasks, pomodoro and system metrics once a service
    // exists.
    const auto shown = [&] {
        QString line;
        for (S slot : {S::tasks, S::pomodoro, S::jobs, S::videoPlayer, S::unusedAgents, S::systemMetrics, S::voice})
            line += bar.isShown(slot) ? u'1' : u'0';
        return line;
    };
    EXPECT_EQ(shown(), QStringLiteral("0011000")) << "no services: jobs and video only";
    const Workspace ws = w.s.addWorkspace(QStringLiteral("W"), {makeService(QStringLiteral("api"))});
    StateHarness::settle();
    EXPECT_EQ(shown(), QStringLiteral("1111010")) << "voice waits for voice input to be set up";
    pomodoro = false;
    // The bar asks the pomodoro function but cannot notice that its answer changed, so a refresh
    // has to follow; only the second digit may then differ.
    bar.refresh();
    EXPECT_EQ(shown(), QStringLiteral("1011010"));
    EXPECT_EQ(bar.height(), WindowStatusBar::barHeight);
}

// ---- The sidebar handle.

TEST(SidebarHandle, ProposesTheStartWidthPlusTheMovementWithinItsBounds)
{
    Theme theme;
    QList<double> proposals;
    int ends = 0;
    QWidget window;
    // The parent window owns the handle. The list and the counter that the callbacks write to are
    // declared before the window, so they outlive the handle.
    auto *handle = new SidebarResizeHandle(
        theme, 300, [&](double w) { proposals.append(w); }, [&] { ++ends; }, &window);
    handle->setGeometry(300, 0, 10, 400);
    window.resize(800, 400);
    window.show();
    // Each offset is measured from the press point, not from the previous move, so a list
    // describes positions along one drag and not steps to be added up.
    const auto drag = [&](QList<int> dxs) {
        const QPoint start(5, 200);
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        for (int dx : dxs) {
            // Built by hand so that the move carries the held left button and matching local and
            // global positions. The handle itself stays where it is, since the callback only
            // records the proposals.
            QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(dx, 0)),
                             handle->mapToGlobal(QPointF(start + QPoint(dx, 0))), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(handle, &move);
        }
        QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(dxs.isEmpty() ? 0 : dxs.last(), 0));
    };
    drag({});
    EXPECT_TRUE(proposals.isEmpty()) << "no movement, no proposal";
    EXPECT_EQ(ends, 1);
    drag({40, -500, 500});
    // From 300, +40 gives 340; -500 would give -200 and is held at 220; +500 would give 800 and is
    // held at 400. The third value also shows that a drag past one bound leaves no offset behind.
    EXPECT_EQ(proposals, (QList<double>{340, 220, 400}));
    // The handle only proposes widths, and its owner tells it which one holds. The next drag
    // starts from 260 and gives 270, not from the last proposal of 400.
    handle->setSidebarWidth(260);
    proposals.clear();
    drag({10});
    EXPECT_EQ(proposals, QList<double>{270}) << "the next drag starts from the width in force";
    // One end for each of the three drags, including the first, which never moved.
    EXPECT_EQ(ends, 3);
}

// ---- The title row.

TEST(TitleRow, ADoubleClickOnAnEmptyPartMaximisesAndRestores)
{
    ChromeWorld w;
    auto *row = w.place(new WindowTitleRow(*w.state, w.theme));
    w.show();
    const QPoint empty(row->width() - 40, 20);
    // The double click must land on the row itself; a child widget at this point would receive it
    // instead, and the test would say nothing about the row.
    ASSERT_EQ(row->childAt(empty), nullptr);
    QTest::mouseDClick(row, Qt::LeftButton, {}, empty);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.window->isMaximized(); }, bramblet::test::kProgramDeadlineMs));
    QTest::mouseDClick(row, Qt::LeftButton, {}, empty);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.window->isMaximized(); }, bramblet::test::kProgramDeadlineMs));

    // Puts the flag in a known position first, so that one click on the toggle has to turn it off.
    w.state->interfaceFlagStore().setSidebarVisible(true);
    clickOn(row->sidebarToggle());
    EXPECT_FALSE(w.state->interfaceFlagStore().sidebarVisible());
    EXPECT_EQ(row->height(), WindowTitleRow::rowHeight);
}

TEST(ClickAbove, APressAboveTheViewCountsOnItsEdgeItDoesNot)
{
    QWidget window;
    window.resize(400, 300);
    auto *above = new QWidget(&window);
    above->setGeometry(0, 0, 400, 100);
    auto *view = new QWidget(&window);
    view->setGeometry(0, 100, 400, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The upper widget covers y 0 to 99 and the view starts at y 100, so these two points are the
    // last row above the view and the view's own top row.
    EXPECT_TRUE(ClickAboveMonitor::isAbove(view, &window, window.mapToGlobal(QPointF(10, 99))));
    EXPECT_FALSE(ClickAboveMonitor::isAbove(view, &window, window.mapToGlobal(QPointF(10, 100))));
    QWidget other;
    // The height alone does not decide: y 50 lies above the view, but the window passed in is not
    // the one that holds the view.
    EXPECT_FALSE(ClickAboveMonitor::isAbove(view, &other, window.mapToGlobal(QPointF(10, 50))));

    int calls = 0;
    ClickAboveMonitor monitor(view, [&] { ++calls; });
    // The monitor was given the view, yet it must notice a press delivered to a sibling. The
    // second click is at y 50 within the view, which is y 150 in the window, so only the first one
    // counts.
    QTest::mouseClick(above, Qt::LeftButton, {}, QPoint(10, 50));
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(10, 50));
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace bramblet::test
