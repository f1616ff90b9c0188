/*
 * Checks how GuideProgress moves a user through the guide's tasks and the first-launch stages, by
 * running it against an in-memory host. Each test presets the host's public fields, calls
 * GuideProgress, then reads the fields and the ordered log back. The state that matters lives in
 * the host, so a test can use a throwaway GuideProgress or change the host between calls.
 * Comparing the whole log pins both the order of effects and the absence of extra ones. Where a
 * behaviour depends on several flags, a parameterised table lists the combinations.
 */
#include "state/GuideProgress.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace bramblet;
using Stage = GuideSettings::FirstLaunchStage;

namespace {

// The settings, drawer and window the guide works on, with a note of every save, event and
// switch in the order they happen.
class FakeGuideHost final : public GuideHost {
public:
    // Tests write this directly to preset state, which leaves no "settings" entry in the log; only
    // setGuide() adds one.
    GuideSettings guideSettings;
    bool mcp = false;
    bool hasService = false;
    bool drawer = false, guideOpen = false, guideSelected = false, attention = false;
    // The sidebar and the three rows start visible, so a test that expects them hidden sees a real
    // change.
    bool sidebar = true;
    bool header = true, tabBar = true, statusBar = true;
    std::optional<GuideTask> target;
    // Counts every setGuideTarget() call, even one that repeats the current value, so a redundant
    // assignment shows up although target looks the same.
    int targetAssignments = 0;
    bool launchedBefore = false;
    QStringList log;

    // Returns a copy, so a change to the settings takes effect here only once it is handed back
    // through setGuide().
    GuideSettings guide() const override { return guideSettings; }
    void setGuide(const GuideSettings &g) override
    {
        guideSettings = g;
        log << QStringLiteral("settings");
    }
    bool mcpEnabled() const override { return mcp; }
    bool anyWorkspaceHasService() const override { return hasService; }
    void saveGuideTaskCompleted(GuideTask t) override { log << QStringLiteral("save completed ") + t.id(); }
    void saveGuideTaskSkipped(GuideTask t) override { log << QStringLiteral("save skipped ") + t.id(); }
    // Stands for one save of several tasks: it leaves a single log line, such as "save completed
    // openProjectMenu+showTabRows", rather than one line per task.
    void saveGuideTasksCompleted(const QSet<GuideTask> &tasks) override
    {
        QStringList ids;
        for (const GuideTask t : tasks) {
            ids << t.id();
        }
        // QSet iterates in no fixed order; without the sort the joined entry could differ between
        // runs and break the exact log comparisons.
        ids.sort();
        log << QStringLiteral("save completed ") + ids.join(QLatin1Char('+'));
    }
    void saveGuideClosed() override { log << QStringLiteral("save closed"); }
    void saveTourSkipped() override { log << QStringLiteral("save tour skipped"); }
    void saveFirstLaunchStage(std::optional<Stage> stage) override
    {
        log << QStringLiteral("save stage ") +
                (!stage                     ? QStringLiteral("none")
                     : stage == Stage::tour ? QStringLiteral("tour")
                                            : QStringLiteral("welcome"));
    }
    bool drawerVisible() const override { return drawer; }
    bool isGuideOpen() const override { return guideOpen; }
    // Worked out from the three flags instead of stored, so hiding the drawer or selecting another
    // tab stops the guide from showing while it stays open.
    bool isShowingGuide() const override { return drawer && guideOpen && guideSelected; }
    void setGuideOpen(bool open) override { guideOpen = open; }
    void setGuideSelected(bool selected) override { guideSelected = selected; }
    void setGuideWantsAttention(bool wants) override { attention = wants; }
    // Changes the field without logging, as do the guide, attention and row setters, so tests
    // check these through the fields and the log says nothing about their order.
    void changeDrawerVisibility(bool visible) override { drawer = visible; }
    void persistDrawer() override { log << QStringLiteral("persist drawer"); }
    bool sidebarVisible() const override { return sidebar; }
    void setSidebarVisible(bool visible, bool animated) override
    {
        sidebar = visible;
        log << QStringLiteral("sidebar %1%2").arg(visible ? "shown" : "hidden", animated ? " animated" : "");
    }
    void setWorkspaceHeaderVisible(bool v) override { header = v; }
    void setLayoutTabBarVisible(bool v) override { tabBar = v; }
    void setStatusBarVisible(bool v) override { statusBar = v; }
    std::optional<GuideTask> guideTarget() const override { return target; }
    void setGuideTarget(std::optional<GuideTask> task) override
    {
        target = task;
        ++targetAssignments;
    }
    // QVariantMap iterates in key order, so an event with several properties always gives the same
    // text.
    void track(const QString &event, const QVariantMap &properties) override
    {
        QStringList parts{QStringLiteral("track ") + event};
        for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
            parts << it.key() + QLatin1Char('=') + it.value().toString();
        }
        log << parts.join(QLatin1Char(' '));
    }
    bool hasLaunchedBefore() const override { return launchedBefore; }
    void markLaunchedBefore() override
    {
        launchedBefore = true;
        log << QStringLiteral("write transient state");
    }

    bool tabRows() const { return header && tabBar && statusBar; }
    // Not the opposite of tabRows(): with only some of the three rows visible both return false,
    // so a partial switch fails whichever one a test expects.
    bool noTabRows() const { return !header && !tabBar && !statusBar; }
};

// Turns the section's list into a set so that tests can add sections together and subtract single
// tasks.
QSet<GuideTask> section(GuideTask::Section s)
{
    const QList<GuideTask> tasks = GuideTask::tasksInSection(s);
    return {tasks.cbegin(), tasks.cend()};
}

QSet<GuideTask> allTasks()
{
    const QList<GuideTask> all = enumCases<GuideTask>();
    return {all.cbegin(), all.cend()};
}

} // namespace

// The exact log fixes the order, with the settings updated first, then the save, then the event,
// and shows that the second call adds nothing.
TEST(GuideProgress, CompletingATaskTwiceSavesAndRecordsOnce)
{
    FakeGuideHost host;
    GuideProgress guide(host);
    guide.completeGuideTask(GuideTask::openBrowser);
    guide.completeGuideTask(GuideTask::openBrowser);
    EXPECT_EQ(host.log,
              (QStringList{"settings", "save completed openBrowser", "track guideTaskCompleted task=openBrowser"}));
}

TEST(GuideProgress, CompletingASkippedTaskMovesIt)
{
    FakeGuideHost host;
    host.guideSettings.skippedTasks = {GuideTask::voiceInput};
    GuideProgress(host).completeGuideTask(GuideTask::voiceInput);
    EXPECT_EQ(host.guideSettings.completedTasks, QSet<GuideTask>{GuideTask::voiceInput});
    EXPECT_TRUE(host.guideSettings.skippedTasks.isEmpty());
}

// One combination of drawer state and progress, with the attention flag expected after
// openSettings is completed.
struct AttentionCase {
    const char *name;
    bool drawer, guideOpen, guideSelected;
    bool allButOneCompleted;
    bool wantsAttention;
};

class GuideAttention : public testing::TestWithParam<AttentionCase> {};

// The flag is expected when the guide is open but isShowingGuide() is false, unless this
// completion was the last one. The host's flag starts false, so the negative cases show that it
// was not raised, not that it was cleared.
TEST_P(GuideAttention, TheGuideTabAsksToBeLookedAtOnlyWhenOpenButNotShown)
{
    const AttentionCase &c = GetParam();
    FakeGuideHost host;
    host.drawer = c.drawer;
    host.guideOpen = c.guideOpen;
    host.guideSelected = c.guideSelected;
    if (c.allButOneCompleted) {
        // Leaves openSettings as the single task to do, so the call below completes the whole
        // guide.
        host.guideSettings.completedTasks = allTasks() - QSet<GuideTask>{GuideTask::openSettings};
    }
    GuideProgress(host).completeGuideTask(GuideTask::openSettings);
    EXPECT_EQ(host.attention, c.wantsAttention);
}

// The last case has the same three flags as the first and differs only in that everything is then
// completed, which alone turns the expected result from true to false.
INSTANTIATE_TEST_SUITE_P(Cases, GuideAttention,
                         testing::Values(AttentionCase{"OpenBehindAnotherTab", true, true, false, false, true},
                                         AttentionCase{"OpenInAHiddenDrawer", false, true, true, false, true},
                                         AttentionCase{"Shown", true, true, true, false, false},
                                         AttentionCase{"Closed", true, false, false, false, false},
                                         AttentionCase{"FortiethTask", true, true, false, true, false}),
                         bramblet::test::caseName);

// Progress so far, with the task to suggest next, where nullopt means none, and the number
// reported as done.
struct NextCase {
    const char *name;
    QSet<GuideTask> completed;
    QSet<GuideTask> skipped;
    std::optional<GuideTask> next;
    int doneCount;
};

class NextGuideTask : public testing::TestWithParam<NextCase> {};

TEST_P(NextGuideTask, WalksTheFirstTwoSectionsInDisplayOrder)
{
    FakeGuideHost host;
    host.guideSettings.completedTasks = GetParam().completed;
    host.guideSettings.skippedTasks = GetParam().skipped;
    const GuideProgress guide(host);
    EXPECT_EQ(guide.nextGuideTask(), GetParam().next);
    EXPECT_EQ(guide.doneGuideTaskCount(), GetParam().doneCount);
}

// Skipped tasks count like completed ones: one of each gives 2 and moves on to addService. With
// two of the 17 first steps open the count is 15, and agentScreenshot comes before splitPane.
// Finishing the first steps leads on to addToFocus in the basics, yet adding all the basics leaves
// the count at 17, because it covers the first steps only.
INSTANTIATE_TEST_SUITE_P(
    Cases, NextGuideTask,
    testing::Values(
        NextCase{"Nothing", {}, {}, GuideTask::openProjectMenu, 0},
        NextCase{
            "SkippedCountsAsDone", {GuideTask::openProjectMenu}, {GuideTask::addProject}, GuideTask::addService, 2},
        NextCase{"ScreenshotBeforeSplit",
                 section(GuideTask::Section::firstSteps) -
                     QSet<GuideTask>{GuideTask::agentScreenshot, GuideTask::splitPane},
                 {},
                 GuideTask::agentScreenshot,
                 15},
        NextCase{"FirstStepsDone", section(GuideTask::Section::firstSteps), {}, GuideTask::addToFocus, 17},
        NextCase{"LaterSectionsNeverNext",
                 section(GuideTask::Section::firstSteps) + section(GuideTask::Section::basics),
                 {},
                 std::nullopt,
                 17}),
    bramblet::test::caseName);

// Starts at 15 of 17 first steps. A task from outside the section changes nothing, agentScreenshot
// makes 16 and the tour goes on, and the skipped showTabRows makes 17, so skipping can end the
// tour as well.
TEST(GuideProgress, TourEndsWhenTheSeventeenthFirstStepIsDone)
{
    FakeGuideHost host;
    host.guideSettings.firstLaunch = Stage::tour;
    host.guideSettings.completedTasks =
        section(GuideTask::Section::firstSteps) - QSet<GuideTask>{GuideTask::agentScreenshot, GuideTask::showTabRows};
    GuideProgress guide(host);

    guide.completeGuideTask(GuideTask::addQuickCommand); // not a first step
    EXPECT_EQ(host.guideSettings.firstLaunch, Stage::tour);
    guide.completeGuideTask(GuideTask::agentScreenshot); // a first step, though declared with the agents
    EXPECT_EQ(host.guideSettings.firstLaunch, Stage::tour);
    // Skipped through the guide view, then checked.
    host.guideSettings.skippedTasks.insert(GuideTask::showTabRows);
    // Drops the entries of the two completions above, so the comparison below covers only what
    // ending the tour does.
    host.log.clear();
    guide.finishTourIfGuideDone();
    EXPECT_FALSE(host.guideSettings.firstLaunch.has_value());
    EXPECT_EQ(host.log, (QStringList{"settings", "save stage none"}));
}

// All first steps are done in both rounds, so the stage alone decides; the empty log shows that
// not even an unchanged value is saved.
TEST(GuideProgress, WelcomeStageAndFinishedFlowDoNotEndATour)
{
    for (const std::optional<Stage> stage : {std::optional<Stage>(Stage::welcome), std::optional<Stage>()}) {
        FakeGuideHost host;
        host.guideSettings.firstLaunch = stage;
        host.guideSettings.completedTasks = section(GuideTask::Section::firstSteps);
        GuideProgress(host).finishTourIfGuideDone();
        EXPECT_EQ(host.guideSettings.firstLaunch, stage);
        EXPECT_TRUE(host.log.isEmpty());
    }
}

// In the welcome stage the toggle is ignored altogether. During the tour, showing the sidebar
// completes openProjectMenu and hiding it completes hideSidebar, each after the switch itself and
// its event.
TEST(GuideProgress, SidebarToggle)
{
    FakeGuideHost welcome;
    welcome.guideSettings.firstLaunch = Stage::welcome;
    welcome.sidebar = false;
    GuideProgress(welcome).toggleSidebar();
    EXPECT_FALSE(welcome.sidebar);
    EXPECT_TRUE(welcome.log.isEmpty());

    FakeGuideHost tour;
    tour.guideSettings.firstLaunch = Stage::tour;
    // Starts hidden so that the first toggle shows the sidebar and the second hides it, which
    // gives each direction its own task.
    tour.sidebar = false;
    GuideProgress guide(tour);
    guide.toggleSidebar();
    guide.toggleSidebar();
    EXPECT_EQ(tour.log,
              (QStringList{"sidebar shown animated", "track sidebarToggled visible=true", "settings",
                           "save completed openProjectMenu", "track guideTaskCompleted task=openProjectMenu",
                           "sidebar hidden animated", "track sidebarToggled visible=false", "settings",
                           "save completed hideSidebar", "track guideTaskCompleted task=hideSidebar"}));
}

// A stage and the tasks completed before loading, followed by the window, tasks and log expected
// afterwards.
struct StageCase {
    const char *name;
    std::optional<Stage> stage;
    QSet<GuideTask> completed;
    // Expected:
    bool sidebar, tabRows, drawer;
    QSet<GuideTask> completedAfter;
    QStringList log;
};

class FirstLaunchStage : public testing::TestWithParam<StageCase> {};

TEST_P(FirstLaunchStage, SetsTheWindowUpForTheStageAtLoad)
{
    const StageCase &c = GetParam();
    FakeGuideHost host;
    host.guideSettings.firstLaunch = c.stage;
    host.guideSettings.completedTasks = c.completed;
    // Opened beforehand so that the welcome case, which expects it closed, proves that the stage
    // closes it.
    host.drawer = true;
    GuideProgress(host).applyFirstLaunchStage();
    EXPECT_EQ(host.sidebar, c.sidebar);
    EXPECT_EQ(c.tabRows ? host.tabRows() : host.noTabRows(), true);
    EXPECT_EQ(host.drawer, c.drawer);
    EXPECT_EQ(host.guideSettings.completedTasks, c.completedAfter);
    EXPECT_EQ(host.log, c.log);
}

// During the tour the rows stay hidden until showTabRows is completed, and the empty log shows
// that the sidebar is not touched. With no stage left, the first load completes openProjectMenu
// and showTabRows in one save and without events; the next load finds both done and writes
// nothing. The welcome stage hides the sidebar without animation.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirstLaunchStage,
    testing::Values(
        StageCase{"Welcome", Stage::welcome, {}, false, false, false, {}, {"sidebar hidden"}},
        StageCase{"TourBeforeTabRows", Stage::tour, {}, true, false, true, {}, {}},
        StageCase{
            "TourAfterTabRows", Stage::tour, {GuideTask::showTabRows}, true, true, true, {GuideTask::showTabRows}, {}},
        StageCase{"FlowOverFirstLoad",
                  std::nullopt,
                  {},
                  true,
                  true,
                  true,
                  {GuideTask::openProjectMenu, GuideTask::showTabRows},
                  {"settings", "save completed openProjectMenu+showTabRows"}},
        StageCase{"FlowOverNextLoad",
                  std::nullopt,
                  {GuideTask::openProjectMenu, GuideTask::showTabRows},
                  true,
                  true,
                  true,
                  {GuideTask::openProjectMenu, GuideTask::showTabRows},
                  {}}),
    bramblet::test::caseName);

// Outside the welcome stage both calls leave the stage and the log as they were. Beginning moves
// to the tour with the sidebar and rows hidden and the guide showing. Skipping clears the stage,
// completes the two tasks and brings the window back; one "settings" entry and one save cover it
// all, with no entry per task.
TEST(GuideProgress, BeginAndSkipTourActOnlyInTheWelcomeStage)
{
    for (const std::optional<Stage> stage : {std::optional<Stage>(Stage::tour), std::optional<Stage>()}) {
        FakeGuideHost host;
        host.guideSettings.firstLaunch = stage;
        GuideProgress guide(host);
        guide.beginTour();
        guide.skipTour();
        EXPECT_EQ(host.guideSettings.firstLaunch, stage);
        EXPECT_TRUE(host.log.isEmpty());
    }

    FakeGuideHost begin;
    begin.guideSettings.firstLaunch = Stage::welcome;
    GuideProgress(begin).beginTour();
    EXPECT_EQ(begin.guideSettings.firstLaunch, Stage::tour);
    EXPECT_FALSE(begin.sidebar);
    EXPECT_TRUE(begin.noTabRows());
    EXPECT_TRUE(begin.isShowingGuide());
    EXPECT_EQ(begin.log,
              (QStringList{"settings", "save stage tour", "sidebar hidden", "persist drawer", "track guideOpened"}));

    FakeGuideHost skip;
    skip.guideSettings.firstLaunch = Stage::welcome;
    // Hidden by hand to match the welcome window, so the checks below prove that skipping shows
    // everything again.
    skip.sidebar = false;
    skip.header = skip.tabBar = skip.statusBar = false;
    GuideProgress(skip).skipTour();
    EXPECT_FALSE(skip.guideSettings.firstLaunch.has_value());
    EXPECT_EQ(skip.guideSettings.completedTasks, (QSet<GuideTask>{GuideTask::openProjectMenu, GuideTask::showTabRows}));
    EXPECT_TRUE(skip.tabRows());
    EXPECT_EQ(skip.log, (QStringList{"settings", "save tour skipped", "sidebar shown animated"}));
}

// Repeated calls on one object stand in for separate launches, since launchedBefore in the host
// carries over between them. The first call only sets that flag, the second completes the task,
// and the third has nothing left to do.
TEST(GuideProgress, SessionRestoreCompletesOnTheLaunchAfterTheFirst)
{
    FakeGuideHost host;
    GuideProgress guide(host);
    guide.checkSessionRestoreGuideTask(); // first launch
    EXPECT_EQ(host.log, QStringList{"write transient state"});
    EXPECT_FALSE(host.guideSettings.completedTasks.contains(GuideTask::sessionRestore));
    host.log.clear();
    guide.checkSessionRestoreGuideTask(); // second launch
    EXPECT_TRUE(host.guideSettings.completedTasks.contains(GuideTask::sessionRestore));
    host.log.clear();
    guide.checkSessionRestoreGuideTask();
    EXPECT_TRUE(host.log.isEmpty());
}

// A refresh completes tasks that the host's state already proves, even a skipped one, and sets a
// target only while the guide is showing.
TEST(GuideProgress, RefreshCompletesWhatTheStateShowsAndFollowsTheDrawer)
{
    FakeGuideHost host;
    GuideProgress guide(host);
    guide.refreshGuideProgress();
    EXPECT_TRUE(host.guideSettings.completedTasks.isEmpty());
    EXPECT_EQ(host.targetAssignments, 0); // none stays none, unannounced

    host.mcp = true;
    host.hasService = true;
    host.guideSettings.skippedTasks = {GuideTask::addService};
    guide.refreshGuideProgress();
    EXPECT_EQ(host.guideSettings.completedTasks, (QSet<GuideTask>{GuideTask::addService, GuideTask::connectAgents}));
    EXPECT_TRUE(host.guideSettings.skippedTasks.isEmpty());

    guide.openGuide();
    guide.refreshGuideProgress();
    EXPECT_EQ(host.target, GuideTask::openProjectMenu);
    guide.refreshGuideProgress();
    // The second refresh works out the same target and must not assign it again.
    EXPECT_EQ(host.targetAssignments, 1);
    host.guideSelected = false; // another drawer tab
    guide.refreshGuideProgress();
    EXPECT_EQ(host.target, std::nullopt);
    host.guideSelected = true;
    host.drawer = false;
    guide.refreshGuideProgress();
    EXPECT_EQ(host.target, std::nullopt);
    // One assignment set the target and one cleared it; the refresh with the drawer hidden found
    // it already empty and added none.
    EXPECT_EQ(host.targetAssignments, 2);
}

// The first call sets didCloseGuide and saves it; the second finds it set and writes nothing.
TEST(GuideProgress, ClosingTheGuideIsRememberedOnce)
{
    FakeGuideHost host;
    GuideProgress guide(host);
    guide.handleGuideClosed();
    guide.handleGuideClosed();
    EXPECT_TRUE(host.guideSettings.didCloseGuide);
    EXPECT_EQ(host.log, (QStringList{"settings", "save closed"}));
}
