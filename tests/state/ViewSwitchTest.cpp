// What a change of the shown view brings to life (suspended agents, the browser target, the
// browser warm-up, the remembered leave date) and how the switch is traced into analytics, the
// profiler's timing lines and the crash reports.

#include "RecordingCrashReports.h"
#include "ViewOpsFixture.h"
#include "model/Json.h"
#include "state/SelectionStore.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;
using namespace bramblet::test::tree;

// Drives view switches through selectLayout or directly through the selection store, then reads
// the outcome from the state and from the fixture's sessions, browsers, panels, telemetry and
// metrics objects. Agents, tabs and the active target are set up before the switch, because the
// switch acts on what it finds. Much of the effect is there when the call returns, but the browser
// warm-up and the wait for agent focus need turns of the event loop, so those tests pump events or
// wait. The trace tests use Traced, whose clock moves only when a test moves it, which makes the
// expected durations exact.
TEST(ViewSwitch, ShowingAViewStartsOnlyItsSuspendedAgentsAndClearsWhatBelongedToTheOldOne)
{
    ViewOps f;
    const Workspace w = f.addWorkspace("w", {makeService("api")});
    const Layout first = f.view(w.id, project(1, 900), "first");
    const Layout agents = f.view(w.id, h(10, agent(11, 51), h(12, agent(13, 52), agent(14, 53))), "agents");
    f.addAgent(51);
    f.addAgent(52);
    f.addAgent(53);
    // The three agents of the view differ on purpose: 51 is suspended, 52 has exited and 53 is
    // neither. Only 51 may appear in startedForViewSwitch afterwards.
    f.sessions->suspendedAgentSessionIds = {uuid(51)};
    f.sessions->exitedAgentSessions = {uuid(52)};
    f.state->selectLayout(first.id, LayoutSwitchSource::click);
    // From here on, state tied to the old view is filled in: the selected project, the fullscreen
    // panel and the panel selection. Each is non-empty before the switch, so finding it empty
    // later shows that the switch cleared it.
    f.state->selectionStore().setSelectedProjectId(w.projects.first().id);
    f.state->selectLayout(first.id, LayoutSwitchSource::click);
    f.state->setFullscreenPanelId(uuid(1));
    f.panels->selection = {uuid(1)};
    f.panels->selectionLayout = first.id;
    // Selecting the first view has already sent events; dropping them leaves only those of the
    // switch under test.
    f.telemetry->events.clear();

    f.state->selectLayout(agents.id, LayoutSwitchSource::click);

    EXPECT_EQ(f.sessions->startedForViewSwitch, QList<QUuid>{uuid(51)});
    EXPECT_TRUE(f.sessions->exitedAgentSessions.contains(uuid(52))) << "an exited agent stays exited";
    EXPECT_FALSE(f.state->selectionStore().selectedProjectId());
    EXPECT_FALSE(f.state->fullscreenPanelId());
    EXPECT_TRUE(f.panels->selection.isEmpty());
    // The set holds all agents of the view, whatever their run state, so the exited 52 and the
    // running 53 are in it too.
    EXPECT_EQ(f.state->selectedLayoutAgentSessionIds(), (QSet<QUuid>{uuid(51), uuid(52), uuid(53)}));
    // The date is stamped on the view being left, not on the one being shown, so the newly shown
    // view has no entry yet.
    EXPECT_TRUE(f.state->configManager().transientState().layoutLastUsedAt.contains(first.id));
    EXPECT_FALSE(f.state->configManager().transientState().layoutLastUsedAt.contains(agents.id));
    // Counts the panes and not the splits: 11, 13 and 14 make 3, while the split nodes 10 and 12
    // add nothing.
    EXPECT_EQ(f.events("layout_selected"), QStringList{"layout_selected panel_count=3"});
}

// Unread and idle-unseen are two separate sets and the switch clears the view's agents from both.
// Session 60 is in no pane of the view, so it has to stay unread; emptying the whole set would
// fail here.
TEST(ViewSwitch, TheShownViewsAgentsStopCountingAsUnread)
{
    ViewOps f;
    const Workspace w = f.addWorkspace("w");
    const Layout shown = f.view(w.id, h(1, agent(2, 51), agent(3, 52)));
    f.sessions->unreadAgentSessionIds = {uuid(51), uuid(60)};
    f.sessions->agentIdleUnseenSessionIds = {uuid(52)};
    f.state->selectLayout(shown.id, LayoutSwitchSource::click);
    EXPECT_EQ(f.sessions->unreadAgentSessionIds, QSet<QUuid>{uuid(60)});
    EXPECT_TRUE(f.sessions->agentIdleUnseenSessionIds.isEmpty());
}

TEST(ViewSwitch, BrowserTargetFollowsTheShownView)
{
    struct Case {
        const char *name;
        std::optional<int> active; // the browser target before the switch
        LayoutNode root;
        std::optional<int> expected;
    };
    // The rule: keep the target if it is the active tab of some browser pane in the view, else
    // take the active tab of the first browser pane in tree order, else have none. In the first
    // case 72 stays although 71 comes earlier in the tree. In the second, 99 is not in the view,
    // the project pane is skipped, and pane 4 gives 75, its active tab, not 74, its first one.
    const QList<Case> cases{
        {"KeptWhenShown", 72, h(1, browser(2, {71}), browser(3, {72, 73}, 72)), 72},
        {"FirstActiveTabWhenNotShown", 99, h(1, project(2, 900), h(3, browser(4, {74, 75}, 75), browser(5, {76}))), 75},
        {"FirstActiveTabWhenNone", std::nullopt, browser(2, {71}), 71},
        {"NoneWithoutBrowserPanes", 71, project(2, 900), std::nullopt},
        {"AnInactiveTabOfTheViewIsNotShown", 73, browser(3, {72, 73}, 72), 72},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture per case, so no target or selected view carries over from the case before.
        ViewOps f;
        const Workspace w = f.addWorkspace("w");
        const Layout shown = f.view(w.id, c.root);
        f.state->setActiveBrowserSessionId(c.active ? std::optional(uuid(*c.active)) : std::nullopt);
        f.state->selectLayout(shown.id, LayoutSwitchSource::click);
        EXPECT_EQ(f.state->activeBrowserSessionId(), c.expected ? std::optional(uuid(*c.expected)) : std::nullopt);
    }
}

TEST(ViewSwitch, WarmUpMakesMissingBrowsersOnePerTurnInTreeOrder)
{
    ViewOps f;
    const Workspace w = f.addWorkspace("w");
    // 74 is an inactive tab, 76 has no stored record, 73 is live already.
    const Layout shown =
        f.view(w.id, h(1, browser(2, {71, 74}, 71), h(3, browser(4, {72}), h(5, browser(6, {73}), browser(7, {76})))));
    f.addTab(71);
    f.addTab(72);
    f.addTab(73);
    f.addTab(74);
    // Of the active tabs in tree order, 71, 72, 73 and 76, this takes out 73, and 76 drops out for
    // want of a record. That leaves 71 and then 72 to be made.
    f.browsers->live = {uuid(73)};

    f.state->selectLayout(shown.id, LayoutSwitchSource::click);
    EXPECT_TRUE(f.browsers->created.isEmpty()) << "the switch itself makes no browser";
    ASSERT_TRUE(f.state->isVisibleBrowserWarmupRunning());
    const auto taskId = f.state->visibleBrowserWarmupTaskId();
    ASSERT_TRUE(taskId);

    // Exactly one turn of the loop: the warm-up makes one browser per turn.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.browsers->created, QList<QUuid>{uuid(71)}) << "one browser per turn";
    // The remaining turns run here. The final list also proves that the skipped tabs 73, 74 and 76
    // were not made later on.
    ASSERT_TRUE(waitUntil([&] { return !f.state->isVisibleBrowserWarmupRunning(); }));
    EXPECT_EQ(f.browsers->created, (QList<QUuid>{uuid(71), uuid(72)}));
    // The task id goes away together with the running flag, so a leftover id would mean the
    // warm-up had not been wound up.
    EXPECT_FALSE(f.state->visibleBrowserWarmupTaskId());
}

// With nothing to make, no task is created at all, so both the flag and the id are unset right
// after the switch, without a turn of the loop.
TEST(ViewSwitch, AViewWhoseBrowsersAreAllLiveStartsNoWarmUp)
{
    ViewOps f;
    const Workspace w = f.addWorkspace("w");
    const Layout shown = f.view(w.id, browser(1, {71}));
    f.addTab(71);
    f.browsers->live = {uuid(71)};
    f.state->selectLayout(shown.id, LayoutSwitchSource::click);
    EXPECT_FALSE(f.state->isVisibleBrowserWarmupRunning());
    EXPECT_FALSE(f.state->visibleBrowserWarmupTaskId());
}

TEST(ViewSwitch, SwitchingOnCancelsTheWarmUpAndKeepsBrowsersAlreadyMade)
{
    ViewOps f;
    const Workspace w = f.addWorkspace("w");
    const Layout a = f.view(w.id, h(1, browser(2, {71}), browser(3, {72})));
    const Layout b = f.view(w.id, browser(4, {73}));
    for (int tab : {71, 72, 73}) {
        f.addTab(tab);
    }
    f.state->selectLayout(a.id, LayoutSwitchSource::click);
    // One turn makes the first browser; the switch below comes while the warm-up is still running.
    QCoreApplication::processEvents();
    // Guards the premise: if 72 had been made already, the switch below would have nothing left to
    // cancel.
    ASSERT_EQ(f.browsers->created, QList<QUuid>{uuid(71)});
    f.state->selectLayout(b.id, LayoutSwitchSource::click);
    ASSERT_TRUE(waitUntil([&] { return !f.state->isVisibleBrowserWarmupRunning(); }));
    // The wait ends when the second view's own warm-up is done. Settling afterwards gives a
    // leftover turn of the cancelled one the chance to run, which would show up as 72 in the list.
    StateHarness::settle();
    EXPECT_EQ(f.browsers->created, (QList<QUuid>{uuid(71), uuid(73)})) << "72 belonged to the view left";
    EXPECT_TRUE(f.browsers->live.contains(uuid(71)));

    // To no view: nothing runs, both sets are empty.
    f.state->selectLayout(a.id, LayoutSwitchSource::click);
    // Back in the first view 71 is still live but 72 is missing, so a warm-up starts again. It is
    // dropped before its first turn, and the flag and id must be unset at once, without the event
    // loop.
    EXPECT_TRUE(f.state->isVisibleBrowserWarmupRunning());
    f.state->selectionStore().setSelectedLayoutId(std::nullopt);
    EXPECT_FALSE(f.state->isVisibleBrowserWarmupRunning());
    EXPECT_FALSE(f.state->visibleBrowserWarmupTaskId());
    EXPECT_TRUE(f.state->selectedLayoutBrowserSessionIds().isEmpty());
    EXPECT_TRUE(f.state->selectedLayoutAgentSessionIds().isEmpty());
    StateHarness::settle();
    EXPECT_FALSE(f.browsers->created.contains(uuid(72)));
}

// ---- Tracing ------------------------------------------------------------------------------------

namespace {

// Adds a clock under the test's control to the fixture. Time stands still unless a test assigns to
// now, so a switch reports a duration of 0 even if the test really waits for it.
struct Traced : ViewOps {
    QDateTime now = QDateTime::fromString("2026-03-01T10:00:00Z", Qt::ISODate);
    Traced()
    {
        // The lambda holds this and reads now at each call, so a later change of now takes effect
        // without setting the clock again. The fixture must therefore stay at its address while
        // the state uses the clock.
        state->setTraceClock([this] { return now; });
    }
    QStringList completions() const { return events("layout_switch_completed"); }
    QString eventsFile() const
    {
        // The run id is fixed in the path, so a test that expects lines here has to set the
        // metrics runId to exactly run-1.
        return state->configFolderPath() + QStringLiteral("/metrics/perf/runs/run-1/events.jsonl");
    }
};

} // namespace

TEST(ViewSwitchTrace, AClickSwitchEndsWhenTheViewIsShown)
{
    Traced f;
    const Workspace w = f.addWorkspace("w");
    const Layout a = f.view(w.id, h(1, agent(2, 51), browser(3, {71, 72})));
    f.addAgent(51);
    // Makes 51 the active agent before the switch; the trace then ends with focused_agent=true and
    // the footprint names an agent pane as the active one.
    f.state->setActiveAgentSessionId(uuid(51));
    f.state->selectLayout(a.id, LayoutSwitchSource::click);
    // The browser count goes by tabs, not panes: the single browser pane 3 holds 71 and 72 and
    // counts as 2, while target_panel_count is 2 for one agent pane and one browser pane.
    EXPECT_EQ(f.events("layout_switch_started"),
              QStringList{"layout_switch_started source=click target_agent_panel_count=1 "
                          "target_browser_panel_count=2 target_panel_count=2"});
    EXPECT_EQ(f.completions(),
              QStringList{"layout_switch_completed duration_ms=0 focused_agent=true source=click success=true"});
    EXPECT_FALSE(f.state->activeLayoutSwitchTrace());
    ASSERT_FALSE(f.telemetry->footprints.isEmpty());
    const TelemetryPort::MemoryFootprint footprint = f.telemetry->footprints.last();
    EXPECT_EQ(footprint.panes, 2);
    EXPECT_EQ(footprint.activePaneKind, "agent");
    EXPECT_EQ(footprint.runningAgents, 1);
    EXPECT_EQ(footprint.agentKinds, QStringList{"claude"});
}

TEST(ViewSwitchTrace, AChangeNobodyRequestedIsASystemSwitchOfNoDuration)
{
    Traced f;
    const Workspace w = f.addWorkspace("w");
    const Layout a = f.view(w.id);
    // Goes past selectLayout, so no trace is open when the view changes. The change then opens and
    // ends one itself, with the source system.
    f.state->selectionStore().setSelectedLayoutId(a.id);
    // Field 1 between spaces is the source. With no event at all, value(0) gives an empty string
    // and the expectation fails instead of reading past the list.
    EXPECT_EQ(f.events("layout_switch_started").value(0).section(' ', 1, 1), "source=system");
    EXPECT_EQ(f.completions(),
              QStringList{"layout_switch_completed duration_ms=0 focused_agent=false source=system success=true"});
}

TEST(ViewSwitchTrace, ANewRequestOrNoViewEndsTheOpenTraceAsFailed)
{
    Traced f;
    const Workspace w = f.addWorkspace("w");
    const Layout a = f.view(w.id);
    const Layout b = f.view(w.id);
    // A trace for a view that is never shown stays open until the next request ends it.
    f.state->beginLayoutSwitchTrace(a.id, LayoutSwitchSource::click, false);
    // The first trace opened at 10:00:00.000 and is ended 40 ms later by the next request, hence
    // duration_ms=40. The second trace opens and ends at that same instant and reports 0.
    f.now = f.now.addMSecs(40);
    f.state->selectLayout(b.id, LayoutSwitchSource::click);
    EXPECT_EQ(f.completions(),
              (QStringList{"layout_switch_completed duration_ms=40 focused_agent=false source=click success=false",
                           "layout_switch_completed duration_ms=0 focused_agent=false source=click success=true"}));

    f.state->beginLayoutSwitchTrace(a.id, LayoutSwitchSource::shortcut, false);
    // Going to no view ends the open trace as failed, under the source it was begun with, not as a
    // system switch.
    f.state->selectionStore().setSelectedLayoutId(std::nullopt);
    EXPECT_EQ(f.completions().last(),
              "layout_switch_completed duration_ms=0 focused_agent=false source=shortcut success=false");
    EXPECT_FALSE(f.state->activeLayoutSwitchTrace());
}

TEST(ViewSwitchTrace, AStaleTraceIdChangesNothing)
{
    Traced f;
    const Workspace w = f.addWorkspace("w");
    const Layout a = f.view(w.id);
    const QUuid first = f.state->beginLayoutSwitchTrace(a.id, LayoutSwitchSource::click, true);
    const QUuid second = f.state->beginLayoutSwitchTrace(a.id, LayoutSwitchSource::click, true);
    // Counted after the second begin, so whatever that call reported about the first trace is not
    // blamed on the stale finish below.
    const qsizetype before = f.completions().size();
    // Finishing goes by id. The first trace is no longer the active one, so this call must neither
    // report a completion nor end the second trace.
    f.state->finishLayoutSwitchTrace(first, true, true);
    EXPECT_EQ(f.completions().size(), before);
    ASSERT_TRUE(f.state->activeLayoutSwitchTrace());
    EXPECT_EQ(f.state->activeLayoutSwitchTrace()->id, second);
}

TEST(ViewSwitchTrace, AShortcutSwitchEndsWithTheAgentFocus)
{
    struct Case {
        const char *name;
        int succeedAt;
        bool switchAway;
        const char *expected;
    };
    // Focus and success are judged apart. If the focus never comes but the view is still shown,
    // the switch counts as successful with focused_agent=false; if another view is shown by then,
    // it counts as failed.
    const QList<Case> cases{
        {"Focused", 2, false, "focused_agent=true source=shortcut success=true"},
        {"NeverFocused", 0, false, "focused_agent=false source=shortcut success=true"},
        {"AnotherViewMeanwhile", 0, true, "focused_agent=false source=shortcut success=false"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Traced f;
        f.terminals->succeedAt = c.succeedAt;
        const Workspace w = f.addWorkspace("w");
        const Layout agents = f.view(w.id, agent(1, 51));
        const Layout other = f.view(w.id);
        f.addAgent(51);
        f.state->selectLayout(agents.id, LayoutSwitchSource::shortcut);
        EXPECT_TRUE(f.completions().isEmpty()) << "the view change alone does not end it";
        ASSERT_TRUE(f.state->activeLayoutSwitchTrace());
        // Kept to tell the same trace from a new one: the change to the other view must not
        // replace it with a system trace.
        const QUuid traceId = f.state->activeLayoutSwitchTrace()->id;
        if (c.switchAway) {
            // Selected behind the trace's back, so the trace stays open for the focus result.
            f.state->selectionStore().setSelectedLayoutId(other.id);
            ASSERT_TRUE(f.state->activeLayoutSwitchTrace());
            EXPECT_EQ(f.state->activeLayoutSwitchTrace()->id, traceId);
        }
        // The focus attempts need the event loop, so the trace ends only while this waits. The
        // clock does not move meanwhile, which is why the expected line has duration_ms=0.
        ASSERT_TRUE(waitUntil([&] { return !f.state->activeLayoutSwitchTrace(); }));
        EXPECT_EQ(f.completions().last(), QStringLiteral("layout_switch_completed duration_ms=0 ") + c.expected);
    }
}

TEST(ViewSwitchTrace, OnlyASuccessfulUnawaitedSwitchOfThreeSecondsIsSlow)
{
    struct Case {
        const char *name;
        qint64 ms;
        bool success;
        bool awaiting;
        bool slow;
    };
    // The limit is inclusive: 3000 ms is slow and 2999 is not. The last two cases are well over it
    // and differ from a slow switch in one condition each, so each condition is shown to rule out
    // the report by itself.
    const QList<Case> cases{
        {"ExactlyThreeSeconds", 3000, true, false, true},
        {"JustUnder", 2999, true, false, false},
        {"Failed", 5000, false, false, false},
        {"AwaitedTheFocus", 5000, true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared ahead of the fixture, so it is there before the state is built and outlives it.
        // A new one per case keeps a slow report from counting for the next case.
        RecordingCrashReports reports;
        Traced f;
        const Workspace w = f.addWorkspace("w");
        const Layout a = f.view(w.id);
        const QUuid id = f.state->beginLayoutSwitchTrace(a.id, LayoutSwitchSource::click, c.awaiting);
        f.now = f.now.addMSecs(c.ms);
        f.state->finishLayoutSwitchTrace(id, c.success, false);
        EXPECT_EQ(reports.operations().contains("slow_layout_switch"), c.slow);
        // The duration reaches analytics whether or not the switch counts as slow. The space after
        // the number makes the match exact, so 3000 would not be found in 30001.
        EXPECT_TRUE(f.completions().last().contains(QStringLiteral("duration_ms=%1 ").arg(c.ms)));
    }
}

TEST(ViewSwitchTrace, TimingLinesGoToTheActiveRunOnly)
{
    Traced f;
    const Workspace w = f.addWorkspace("w");
    const Layout a = f.view(w.id);
    const Layout b = f.view(w.id);
    f.state->selectLayout(a.id, LayoutSwitchSource::click);
    EXPECT_FALSE(QFile::exists(f.eventsFile())) << "profiler off";
    EXPECT_EQ(f.completions().size(), 1) << "everything else still happens";

    f.metrics->enabled = true;
    // Profiling is on but no run id is set yet, and both are needed before anything is written.
    f.state->selectLayout(b.id, LayoutSwitchSource::click);
    EXPECT_FALSE(QFile::exists(f.eventsFile())) << "no active run";

    f.metrics->runId = QStringLiteral("run-1");
    // Moved before the switches, not during them, so both still last 0 ms. The timestamp has whole
    // seconds and drops the 12 ms, which leaves 10:00:00Z.
    f.now = f.now.addMSecs(12);
    f.state->selectLayout(a.id, LayoutSwitchSource::click);
    f.state->selectLayout(b.id, LayoutSwitchSource::shortcut);
    QFile file(f.eventsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.endsWith('\n'));
    EXPECT_FALSE(bytes.contains("\n\n"));
    // Each record ends in a newline. Without trimming, the split would give an empty third piece
    // and the count of 2 would be wrong.
    const QList<QByteArray> lines = bytes.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    const QJsonObject first = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(first.value("runId").toString(), "run-1");
    EXPECT_EQ(first.value("eventType").toString(), "layout_switch");
    EXPECT_EQ(first.value("durationMs").toInt(), 0);
    EXPECT_TRUE(first.value("success").toBool());
    EXPECT_EQ(first.value("timestamp").toString(), "2026-03-01T10:00:00Z");
    const QJsonObject metadata = first.value("metadata").toObject();
    EXPECT_EQ(metadata.value("source").toString(), "click");
    // The metadata value is the string "false", not a JSON boolean; toString() on a boolean would
    // give an empty string and fail here.
    EXPECT_EQ(metadata.value("focusedAgent").toString(), "false");
    EXPECT_EQ(metadata.value("targetLayoutId").toString(), json::uuidText(a.id));
    EXPECT_EQ(QJsonDocument::fromJson(lines[1]).object().value("metadata").toObject().value("source").toString(),
              "shortcut");
    EXPECT_TRUE(f.metrics->samples.contains("layout_switch"));
}

TEST(ViewSwitchTrace, AWorkspaceSwitchWritesItsLineThroughTheSameWriter)
{
    Traced f;
    const Workspace w = f.addWorkspace("w");
    f.view(w.id);
    f.metrics->enabled = true;
    f.metrics->runId = QStringLiteral("run-1");
    f.state->selectionStore().setSelectedWorkspaceId(w.id);
    StateHarness::settle();
    QFile file(f.eventsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject workspaceLine;
    // The file may hold lines of other event types as well, so the line is looked up by its type
    // and not by its position. If none matches, the object stays empty and the assertion below
    // stops the test.
    for (const QByteArray &line : file.readAll().trimmed().split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.value("eventType").toString() == "workspace_switch") {
            workspaceLine = object;
        }
    }
    ASSERT_FALSE(workspaceLine.isEmpty());
    EXPECT_EQ(workspaceLine.value("metadata").toObject().value("toWorkspaceId").toString(), json::uuidText(w.id));
    // Whole seconds in UTC: "yyyy-MM-ddTHH:mm:ssZ".
    EXPECT_EQ(workspaceLine.value("timestamp").toString().size(), 20);
    EXPECT_TRUE(workspaceLine.value("timestamp").toString().endsWith('Z'));
}
