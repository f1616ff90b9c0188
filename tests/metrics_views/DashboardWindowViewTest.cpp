// The dashboard's frame over a real application state and a real usage tracker: the tab bar in the
// stored order with its hints and labels, reordering by drag, selection, the Jobs waiting count, the
// pin, expand and close controls, the Voice tab's empty state, the statistics page following the
// tracker, the name look-ups, and snapshots in two themes.

#include "KitEnvironment.h"
#include "Snapshot.h"
#include "StateHarness.h"

#include "metrics/UsageMetricsTracker.h"
#include "metrics_views/DashboardWindowView.h"
#include "metrics_views/StatisticsView.h"
#include "model/BuiltInTheme.h"
#include "model/Json.h"
#include "state/PanelUIStore.h"
#include "support/EventLoop.h"
#include "support/TestSupport.h"
#include "ui/ChromeIconButton.h"
#include "ui/Theme.h"
#include "ui/UsageSmallViews.h"

#include <QLabel>
#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Builds a loaded application state, a usage tracker and a clock for each test, then opens
// dashboard windows over them. A test calls open(), acts on the window through its methods or
// simulated clicks, and reads the result from the window and from the panel store, which holds tab
// order, selection and pinning. The window gets the state and theme by reference and the tracker,
// waiting count and clock through lambdas over fixture members, so it must be gone before the
// fixture is. Changes that reach the window through the event loop are awaited with waitUntil.
class DashboardViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The default locale is process-wide. Fixing it keeps numbers and dates in the page the
        // same on each machine, and TearDown puts the C locale back for the tests that run next.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        state = &h.make();
        h.load();
        UsageMetricsTracker::Options options;
        options.runCheckTimer = false;
        // The lambda reads the member when it is called, so a test that moves `now` forward moves
        // the tracker's clock as well.
        options.now = [this] { return now; };
        // Copied after the line above has set it, so the store and the tracker read one clock.
        // Swapping the two lines would hand the store whatever `now` held before.
        options.store.now = options.now;
        tracker = std::make_unique<UsageMetricsTracker>(h.dir.filePath(QStringLiteral("usage")), options);
        // The selection lives in the store, so a window opened later starts on Statistics without
        // being told.
        state->panelUIStore().openDashboard(DashboardTab::statistics);
    }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    std::unique_ptr<DashboardWindowView> open(int waiting = 0)
    {
        DashboardWindowView::Sources sources;
        sources.tracker = [this] { return tracker.get(); };
        sources.jobsWaiting = [this] { return jobsWaiting; };
        sources.now = [this] { return now; };
        // The source lambda reads the member and not the argument, so the count has to be stored
        // before the window is built.
        jobsWaiting = waiting;
        auto view = std::make_unique<DashboardWindowView>(*state, theme, std::move(sources));
        view->resize(1000, 620);
        view->show();
        return view;
    }
    QList<DashboardTab> order() const { return state->panelUIStore().dashboardTabOrder(); }

    StateHarness h;
    AppState *state = nullptr;
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    QDateTime now{QDate(2026, 3, 18), QTime(10, 0)};
    // Declared after `now`, so it is destroyed first and its clock lambda does not outlast the
    // value it reads.
    std::unique_ptr<UsageMetricsTracker> tracker;
    int jobsWaiting = 0;
};

using Tab = DashboardTab;

} // namespace

TEST_F(DashboardViewTest, TabsFollowTheStoredOrder)
{
    state->panelUIStore().setDashboardTabOrder({Tab::jobs, Tab::statistics, Tab::kanban, Tab::voice});
    auto view = open();
    const QList<DashboardTabButton *> buttons = view->tabButtons();
    ASSERT_EQ(buttons.size(), 4);
    QStringList hints;
    for (DashboardTabButton *button : buttons)
        hints.append(button->hintText());
    // Hints belong to positions, not to tabs: with Jobs stored first, Ctrl+1 is on Jobs and
    // Statistics carries number 2, as its accessible name confirms.
    EXPECT_EQ(hints, (QStringList{"Ctrl+1", "Ctrl+2", "Ctrl+3", "Ctrl+4"}));
    EXPECT_EQ(buttons[0]->tab(), Tab::jobs);
    EXPECT_EQ(buttons[1]->accessibleName(), QStringLiteral("Statistics, Dashboard Tab 2"));
    EXPECT_EQ(buttons[2]->accessibleName(), QStringLiteral("To-Do, Dashboard Tab 3"));
    // The selection follows the tab itself, so Statistics stays selected in second place.
    EXPECT_TRUE(buttons[1]->isSelected());
    EXPECT_NE(view->statisticsView(), nullptr);
    EXPECT_EQ(view->currentPage(), view->statisticsView());
}

TEST_F(DashboardViewTest, DraggingReordersAndEnds)
{
    auto view = open();
    struct Case {
        QList<Tab> start;
        Tab dragged;
        Tab over;
        QList<Tab> after;
    };
    // The dragged tab takes the place of the tab it enters. Statistics goes from index 0 to
    // Voice's index 2 and lands behind Voice; Jobs goes from index 3 to Kanban's index 1 and lands
    // before it. Entering its own place changes nothing.
    const QList<Case> cases{
        {{Tab::statistics, Tab::kanban, Tab::voice, Tab::jobs},
         Tab::statistics,
         Tab::voice,
         {Tab::kanban, Tab::voice, Tab::statistics, Tab::jobs}},
        {{Tab::statistics, Tab::kanban, Tab::voice, Tab::jobs},
         Tab::jobs,
         Tab::kanban,
         {Tab::statistics, Tab::jobs, Tab::kanban, Tab::voice}},
        {{Tab::statistics, Tab::kanban, Tab::voice, Tab::jobs},
         Tab::voice,
         Tab::voice,
         {Tab::statistics, Tab::kanban, Tab::voice, Tab::jobs}},
    };
    for (const Case &c : cases) {
        state->panelUIStore().setDashboardTabOrder(c.start);
        view->beginTabDrag(c.dragged);
        EXPECT_EQ(view->draggedTab(), c.dragged);
        view->dragEntered(c.over);
        // Checked before the drag ends: the stored order changes as soon as another tab is
        // entered, and the drop only finishes the drag.
        EXPECT_EQ(order(), c.after);
        // The order is kept in the interface state, so it outlasts the launch.
        QStringList identifiers;
        for (Tab tab : c.after)
            identifiers.append(dashboardTabIdentifier(tab));
        EXPECT_EQ(state->panelUIStore().interface().dashboardTabOrder, identifiers);
        EXPECT_TRUE(view->endTabDrag());
        EXPECT_FALSE(view->draggedTab());
    }
    // A drop with no drag in progress is refused; a click ends a drag and selects.
    EXPECT_FALSE(view->endTabDrag());
    // This drag is left open on purpose, so that selectTab is what has to clear it.
    view->beginTabDrag(Tab::jobs);
    view->selectTab(Tab::voice);
    EXPECT_FALSE(view->draggedTab());
    EXPECT_EQ(state->panelUIStore().dashboardSelectedTab(), Tab::voice);
}

TEST_F(DashboardViewTest, ClickingATabShowsItsPage)
{
    auto view = open();
    DashboardTabButton *voice = nullptr;
    for (DashboardTabButton *button : view->tabButtons())
        if (button->tab() == Tab::voice)
            voice = button;
    ASSERT_NE(voice, nullptr);
    QTest::mouseClick(voice, Qt::LeftButton, {}, voice->rect().center());
    ASSERT_TRUE(waitUntil([&] { return state->panelUIStore().dashboardSelectedTab() == Tab::voice; }));
    QStringList texts;
    // Only the current page is searched, so a label elsewhere in the window cannot satisfy the
    // checks.
    for (QLabel *label : view->currentPage()->findChildren<QLabel *>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("Voice input is not set up")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Set it up in Settings \u2192 Voice.")));
    // Back to Statistics: the same page, with the range it had.
    view->statisticsView()->setRange(UsageStatisticsRange::ninetyDays);
    view->selectTab(Tab::statistics);
    EXPECT_EQ(view->currentPage(), view->statisticsView());
    // The range was set while Voice was the current page. Still finding ninety days, where a new
    // page starts at thirty, means the Statistics page was kept and not built again.
    EXPECT_EQ(view->statisticsRange(), UsageStatisticsRange::ninetyDays);
}

TEST_F(DashboardViewTest, JobsWaitingCount)
{
    // Covers no count, the singular and the plural. Zero must leave the count text empty instead
    // of showing 0, and no help text is looked for then.
    for (const auto &[count, text, help] :
         QList<std::tuple<int, QString, QString>>{{0, "", ""},
                                                  {1, "1", "1 item is waiting for you in Jobs"},
                                                  {3, "3", "3 items are waiting for you in Jobs"}}) {
        auto view = open(count);
        DashboardTabButton *jobs = nullptr;
        for (DashboardTabButton *button : view->tabButtons())
            if (button->tab() == Tab::jobs)
                jobs = button;
        ASSERT_NE(jobs, nullptr);
        EXPECT_EQ(jobs->countText(), text);
        if (count > 0) {
            QStringList tips;
            // The help text is looked for on the labels inside the button, not on the button
            // itself.
            for (QLabel *label : jobs->findChildren<QLabel *>())
                tips.append(label->toolTip());
            EXPECT_TRUE(tips.contains(help)) << count;
        }
    }
}

TEST_F(DashboardViewTest, PinExpandAndClose)
{
    auto view = open();
    PanelUIStore &ui = state->panelUIStore();
    EXPECT_FALSE(ui.isDashboardPinned());
    view->pinButton()->click();
    EXPECT_TRUE(ui.isDashboardPinned());
    // The pin is checked twice, as the store's live answer and in the interface state it keeps.
    EXPECT_TRUE(state->panelUIStore().interface().isDashboardPinned);
    EXPECT_EQ(view->pinButton()->icon(), QStringLiteral("pin.fill"));
    EXPECT_EQ(view->pinButton()->toolTip(), QStringLiteral("Unpin: a click above the Dashboard closes it"));
    view->pinButton()->click();
    EXPECT_EQ(view->pinButton()->icon(), QStringLiteral("pin"));

    // The expected text is read from the settings, so the tooltip checks do not depend on what the
    // default binding is.
    const QString shortcut =
        state->settings().keyBindings.binding(ShortcutAction::toggleDashboardExpanded).displayString();
    EXPECT_EQ(view->expandButton()->toolTip(), QStringLiteral("Expand (") + shortcut + u')');
    view->expandButton()->click();
    EXPECT_TRUE(ui.isDashboardExpanded());
    EXPECT_EQ(view->expandButton()->toolTip(), QStringLiteral("Collapse (") + shortcut + u')');
    EXPECT_EQ(view->expandButton()->icon(), QStringLiteral("arrow.down.right.and.arrow.up.left"));

    // A changed binding shows at once.
    Configuration::Settings settings = state->settings();
    KeyBinding binding;
    binding.key = QStringLiteral("e");
    binding.control = true;
    binding.option = true;
    // The override is keyed by the action's text form and goes into a copy of the settings, so it
    // has no effect until updateSettings receives that copy.
    settings.keyBindings.overrides.insert(enumText(ShortcutAction::toggleDashboardExpanded), binding);
    state->updateSettings(settings);
    // The window was built before the change, so it has to refresh its tooltip itself.
    ASSERT_TRUE(waitUntil([&] { return view->expandButton()->toolTip().contains(binding.displayString()); }));

    view->closeButton()->click();
    EXPECT_FALSE(ui.isDashboardDrawerVisible());
}

TEST_F(DashboardViewTest, StatisticsFollowTheTracker)
{
    auto view = open();
    StatisticsView *page = view->statisticsView();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->statistics().daysUsed, 0);
    EXPECT_EQ(page->range(), UsageStatisticsRange::thirtyDays);
    tracker->recordAppLaunched(now);
    tracker->recordProjectStarted(QUuid::createUuid(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return page->statistics().totals.projectStarts == 1; }));
    EXPECT_EQ(page->statistics().daysUsed, 1);
    // The tracker and the window both read this member, so their time is 10:01:30 from here on.
    now = now.addSecs(90);
    // The pointer is read again after the next publish, so the page must update this cell in
    // place. Replacing it would leave the pointer dangling.
    UsageSummaryCell *session = nullptr;
    for (UsageSummaryCell *cell : page->findChildren<UsageSummaryCell *>())
        if (cell->title() == u"Current session")
            session = cell;
    ASSERT_NE(session, nullptr);
    tracker->recordAppLaunched(now); // publishes again
    ASSERT_TRUE(waitUntil([&] { return session->value() != QStringLiteral("0s"); }));
}

TEST_F(DashboardViewTest, NamesOfWorkspacesServicesAndAgents)
{
    Service web = makeService(QStringLiteral("web"));
    Workspace shop = makeWorkspace(QStringLiteral("Shop"), {web});
    state->setWorkspaces({shop});
    auto view = open();
    for (const QString &focus : {QStringLiteral("00000000-0000-0000-0000-000000000001"),
                                 QStringLiteral("00000000-0000-0000-0000-000000000001").toUpper()})
        EXPECT_EQ(view->workspaceName(focus), QStringLiteral("Focus"));
    // The id is passed in upper case, so the look-up must not depend on letter case.
    EXPECT_EQ(view->workspaceName(json::uuidText(shop.id).toUpper()), QStringLiteral("Shop"));
    EXPECT_EQ(view->workspaceName(json::uuidText(QUuid::createUuid())), std::nullopt);
    EXPECT_EQ(view->projectName(json::uuidText(web.id)), QStringLiteral("web"));
    // Workspace and project ids are looked up separately: a workspace's id gives no project name,
    // and an unknown id gives no value instead of a placeholder.
    EXPECT_EQ(view->projectName(json::uuidText(shop.id)), std::nullopt);
    EXPECT_EQ(view->agentColor(QStringLiteral("no such agent")), std::nullopt);
}

TEST_F(DashboardViewTest, Snapshots)
{
    // Recorded before a window opens, so the Statistics pictures have data in them.
    tracker->recordAppLaunched(now);
    tracker->recordProjectStarted(QUuid::createUuid(), std::nullopt);
    for (BuiltInTheme which : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        theme.setColors(builtInThemeColors(which));
        for (Tab tab : {Tab::statistics, Tab::voice}) {
            state->panelUIStore().openDashboard(tab);
            auto view = open(2);
            // The drag stays open while both pictures are taken, so they show the tab bar with a
            // tab being dragged.
            view->beginTabDrag(Tab::kanban);
            const QString name =
                QStringLiteral("Dashboard-%1-%2").arg(builtInThemeId(which), dashboardTabIdentifier(tab));
            ASSERT_TRUE(waitUntil([&] { return view->currentPage() && view->currentPage()->isVisible(); }));
            saveSnapshot(renderAt(view.get(), 1.0), name + QStringLiteral("@1x"));
            saveSnapshot(renderAt(view.get(), 1.5), name + QStringLiteral("@1.5x"));
            view->endTabDrag();
        }
    }
}
