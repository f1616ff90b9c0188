// The Process Manager's content over an inspector reading a fixture table: the header's counts and
// tiles, the sampling interval while shown, sorting from the header, the filters and search, group
// expansion and selection, the termination's status line, the question before stopping an agent
// the program did not start, an emulator's row (Shut Down, Keep Running), the charts' ranges, and
// snapshots in two themes.

#include "KitEnvironment.h"
#include "Snapshot.h"

#include "metrics_views/ProcessHistoryChart.h"
#include "metrics_views/ProcessManagerView.h"
#include "metrics_views/ProcessTableView.h"
#include "metrics_views/SystemMetricsWidget.h"
#include "model/BuiltInTheme.h"
#include "model/ConfirmationRequest.h"
#include "processes/ProcessInspector.h"
#include "support/EventLoop.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"

#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Feeds made-up process rows to a real ProcessInspector and drives the views built over it. A
// sample goes from the fixture table through the inspector into the view's snapshot, so a test
// changes the rows under the table's lock, samples, and then reads the snapshot or clicks where
// the table view says a row or button is. ManagerWorld holds the table, the inspector and the
// prepared answer to a question, and DeviceManagerWorld adds an emulator. TableWorld does without
// the inspector and sets rows on the table view directly. A world must outlive its views.
constexpr std::int32_t kViewApp = 4100;
// Pids no process of this machine has (above the usual pid_max): a stop can only be refused.
constexpr std::int32_t kViewWeb = 4190001;
// A child of kViewWeb, so it belongs to the service's group. kViewLone hangs directly from the
// program and stays outside that group.
constexpr std::int32_t kViewWorker = 4190002;
constexpr std::int32_t kViewLone = 4190003;
const QUuid kViewService = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-0000000000b1}"));

// Memory is given in KB, so callers write megabytes as n * 1024. The two elapsed fields state the
// same time, 65 seconds and 01:05, and have to be changed together.
ProcessTableRow viewRow(std::int32_t pid, std::int32_t ppid, const QString &command, double cpu, std::int64_t rssKB)
{
    ProcessTableRow row;
    row.pid = pid;
    row.ppid = ppid;
    row.command = command;
    row.cpuPercent = cpu;
    row.rssKB = rssKB;
    row.elapsedSeconds = 65;
    row.elapsed = QStringLiteral("01:05");
    // Derived from the pid, so a row keeps its start from sample to sample and two pids do not
    // share one: 4100 gives 5100.
    row.startTicks = 1000 + std::uint64_t(pid);
    return row;
}

// Serves readRows from a list the test can edit and answers the other questions with nothing: no
// listeners, no process for a pid, no working directory. A termination therefore finds no process
// to stop, and no real one can be touched.
class ViewFixtureTable final : public ProcessTable {
public:
    Listeners listeners(std::uint16_t) override { return {}; }
    std::optional<Process> process(std::int32_t) override { return std::nullopt; }
    // Reports success without sending a signal.
    int sendSignal(std::int32_t, int) override { return 0; }
    Reading readRows() override
    {
        // The guard is held until the returned copy has been made, so a reader does not see rows a
        // test is halfway through changing.
        std::lock_guard guard(lock);
        return reading;
    }
    std::optional<QString> workingDirectory(std::int32_t) override { return std::nullopt; }
    std::mutex lock;
    Reading reading;
};

// Wires the fixture table, the inspector and a recorded question service together. The inspector
// shares ownership of the table, and the lambdas given to views capture this object, so it must
// stay where it is while a view exists.
struct ManagerWorld {
    std::shared_ptr<ViewFixtureTable> table = std::make_shared<ViewFixtureTable>();
    std::unique_ptr<ProcessInspector> inspector;
    QList<ConfirmationRequest> asked;
    // The index of the button to press in the next question: 0 cancels and 1 terminates in the
    // agent test. Left empty, it stands for no choice.
    std::optional<int> answer;

    ManagerWorld()
    {
        // The figures the tests count on: CPU adds up to 3 + 45 + 120 + 0.5 = 168.5, and memory to
        // 200 + 300 + 900 + 2 = 1402 MB. No lock is needed yet, because the inspector does not
        // exist until further down.
        table->reading.rows = {
            viewRow(kViewApp, 1, QStringLiteral("/opt/bramblet/bin/bramblet"), 3, 200 * 1024),
            viewRow(kViewWeb, kViewApp, QStringLiteral("npm run dev"), 45, 300 * 1024),
            viewRow(kViewWorker, kViewWeb, QStringLiteral("node vite.js --port 5173"), 120, 900 * 1024),
            viewRow(kViewLone, kViewApp, QStringLiteral("sleep 600"), 0.5, 2 * 1024)};
        ProcessInspector::Options options;
        options.table = table;
        options.appPid = kViewApp;
        inspector = std::make_unique<ProcessInspector>(options);
        ProcessInspector::Environment environment;
        // Only the service's root pid is named. What ties the worker to the service is its parent
        // pid in the table.
        environment.servicePids = [] { return QHash<std::int32_t, QUuid>{{kViewWeb, kViewService}}; };
        environment.isServiceActive = [](const QUuid &) { return false; };
        inspector->setEnvironment(environment);
    }

    // Returns the view hidden, because showing it changes the sampling interval and the tests
    // choose when that happens.
    std::unique_ptr<ProcessManagerView> view(Theme &theme)
    {
        ProcessManagerView::Services services;
        services.services = [] { return ProcessListServices{{kViewService, {QStringLiteral("Web"), kViewWeb}}}; };
        // Answers at once, inside the call: when actOn returns, the request is already in `asked`
        // and the answer has been delivered.
        services.ask = [this](const ConfirmationRequest &request, std::function<void(std::optional<int>)> done) {
            asked << request;
            done(answer);
        };
        services.now = [] { return QDateTime(QDate(2026, 3, 1), QTime(9, 0)); };
        auto view = std::make_unique<ProcessManagerView>(*inspector, theme, services);
        view->resize(1320, 760);
        return view;
    }

    // Waits for the refresh to finish and then runs the queued events, so views have received the
    // sample on return. Do not call it with the table's lock held: readRows takes the same mutex,
    // which is not recursive, and the refresh could not finish.
    void sample()
    {
        QCoro::waitFor(inspector->refresh());
        runPostedEvents();
    }
};

// Gives the rows in the order shown, as ids that also tell their kind: group:, child: or process:.
QStringList viewRowIds(const ProcessManagerView &view)
{
    QStringList ids;
    for (const ProcessListRow &row : view.snapshot().visibleRows)
        ids << row.id();
    return ids;
}

const QString kViewGroup = QStringLiteral("group:project:00000000-0000-0000-0000-0000000000B1");

TEST(ProcessManagerView, ShowsTheSampleAndSamplesFasterWhileShown)
{
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    ManagerWorld world;
    auto view = world.view(theme);
    EXPECT_EQ(view->updatedText(), QStringLiteral("No samples yet"));
    EXPECT_EQ(view->countsText(), QStringLiteral("0 visible \u2022 0 orphan candidates"));
    view->show();
    // Showing the view shortens the interval to 2 seconds, and hiding it below brings back 10.
    EXPECT_EQ(world.inspector->samplingInterval(), std::chrono::seconds(2));
    ASSERT_TRUE(waitUntil([&] { return !view->snapshot().visibleRows.isEmpty(); }));
    // The service's processes form one group; the program and the lone child stand alone.
    EXPECT_EQ(viewRowIds(*view), (QStringList{kViewGroup, "process:4100", "process:4190003"}));
    // A group counts as one visible row, so four processes make three rows. They stand by falling
    // CPU: the group with 45 + 120 = 165, the program with 3, the lone child with 0.5.
    EXPECT_EQ(view->countsText(), QStringLiteral("3 visible \u2022 0 orphan candidates"));
    const auto tiles = view->tiles();
    // The total covers the program's own row too: 3 + 45 + 120 + 0.5.
    EXPECT_EQ(tiles[0].second, QStringLiteral("168.5"));
    // 1402 MB divided by 1024 is 1.369, shown with two decimals.
    EXPECT_EQ(tiles[1].second, QStringLiteral("1.37 GB"));
    EXPECT_TRUE(view->updatedText().startsWith(QStringLiteral("Updated ")));
    view->hide();
    EXPECT_EQ(world.inspector->samplingInterval(), std::chrono::seconds(10));
}

TEST(ProcessManagerView, HeaderClicksSortAndFiltersRebuildTheList)
{
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    ManagerWorld world;
    auto view = world.view(theme);
    view->show();
    ASSERT_TRUE(waitUntil([&] { return !view->snapshot().visibleRows.isEmpty(); }));
    ProcessTableHeader *header = view->tableHeader();
    // Kept for both clicks: the first on a new column sorts ascending, and the second on the same
    // title turns the direction round.
    const QRect pidTitle = header->titleRects().first();
    QTest::mouseClick(header, Qt::LeftButton, {}, pidTitle.center());
    EXPECT_EQ(view->controls().sortColumn, ProcessSortColumn::pid);
    EXPECT_EQ(view->controls().sortDirection, ProcessSortDirection::ascending);
    // By pid the group stands between 4100 and 4190003, which fits its root pid 4190001.
    EXPECT_EQ(viewRowIds(*view), (QStringList{"process:4100", kViewGroup, "process:4190003"}));
    QTest::mouseClick(header, Qt::LeftButton, {}, pidTitle.center());
    EXPECT_EQ(view->controls().sortDirection, ProcessSortDirection::descending);

    // Only the worker's command contains the word. Its group is listed with it, and the child row
    // shows although nobody opened the group.
    view->setSearchQuery(QStringLiteral("vite"));
    EXPECT_EQ(viewRowIds(*view),
              (QStringList{kViewGroup, "child:project:00000000-0000-0000-0000-0000000000B1:4190002"}));
    view->setSearchQuery(QString());
    view->setDisplayMode(ProcessManagerDisplayMode::raw);
    // Raw mode has no groups, so each of the four processes has its own row.
    EXPECT_EQ(view->snapshot().visibleCount, 4);
    // None of the four is an orphan, so this filter must leave the list empty.
    view->setOwnershipFilter(ProcessOwnershipFilter::orphans);
    EXPECT_TRUE(view->snapshot().visibleRows.isEmpty());
}

TEST(ProcessManagerView, GroupsOpenAndSelectionFollowsTheCollapse)
{
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    ManagerWorld world;
    auto view = world.view(theme);
    view->show();
    ASSERT_TRUE(waitUntil([&] { return !view->snapshot().visibleRows.isEmpty(); }));
    ProcessTableView *table = view->table();
    // The chevron opens the group; a click elsewhere on a row selects it.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->disclosureRect(0).center());
    // The three rows become four: opening the group puts the worker at index 1, directly below it.
    ASSERT_EQ(view->snapshot().visibleRows.size(), 4);
    // Mouse events go to the viewport, which is where a scroll area receives them, and the
    // rectangles are used in its coordinates.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->rowRect(1).center());
    EXPECT_EQ(view->selectedPid(), kViewWorker);
    ASSERT_TRUE(view->selectedEntry());
    // Closing the group hands the selection to it.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->disclosureRect(0).center());
    // The selected child no longer has a row after the collapse, so the pid is cleared and the
    // group is selected instead.
    EXPECT_EQ(view->selectedPid(), std::nullopt);
    // Cuts off the six characters of "group:", which leaves the id the group itself carries.
    EXPECT_EQ(view->selectedGroupId(), kViewGroup.mid(6));
    ASSERT_TRUE(view->selectedGroup());
    // Only the worker is counted as a child; the service's root process is not in this list.
    EXPECT_EQ(view->selectedGroup()->childEntries.size(), 1);
}

TEST(ProcessManagerView, TerminationReportsItsOutcomeInTheStatusLine)
{
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    ManagerWorld world;
    auto view = world.view(theme);
    view->show();
    ASSERT_TRUE(waitUntil([&] { return !view->snapshot().visibleRows.isEmpty(); }));
    ProcessTableView *table = view->table();
    // Looked up by id, so the test does not depend on where the sort puts the row. A missing row
    // gives -1, which the next line catches before the index is used.
    const qsizetype lone = viewRowIds(*view).indexOf(QStringLiteral("process:4190003"));
    ASSERT_GE(lone, 0);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->actionRect(lone).center());
    // The pid is busy at once, then the inspector's answer (no such process here) is the status.
    ASSERT_TRUE(waitUntil([&] { return view->statusMessage().has_value(); }));
    EXPECT_TRUE(view->statusMessage()->startsWith(QStringLiteral("PID 4190003: ")));
    // The busy mark must be gone once the status has arrived, or the row could not be acted on
    // again.
    EXPECT_TRUE(view->terminatingPids().isEmpty());
    // The program itself may not be stopped: its button does nothing.
    const qsizetype app = viewRowIds(*view).indexOf(QStringLiteral("process:4100"));
    const ProcessInspectorEntry &core = view->snapshot().visibleRows[app].entry;
    EXPECT_FALSE(table->canAct(core));
    // When the entry has a reason for its restriction, the help shows that reason, and otherwise
    // the ordinary text.
    EXPECT_EQ(table->actionHelp(core), core.killRestrictionReason.value_or(QStringLiteral("Terminate this process")));
}

TEST(ProcessManagerView, ASampleThatReSortsDuringTheClickStillStopsThePressedProcess)
{
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    ManagerWorld world;
    auto view = world.view(theme);
    view->show();
    ASSERT_TRUE(waitUntil([&] { return !view->snapshot().visibleRows.isEmpty(); }));
    ProcessTableView *table = view->table();
    const QString loneId = QStringLiteral("process:4190003");
    const qsizetype lone = viewRowIds(*view).indexOf(loneId);
    // The row must not already be first, or the later re-sort would not move it and the test would
    // show nothing.
    ASSERT_GT(lone, 0);
    // Worked out once, before the press, and used again for the release: the pointer stays still
    // while the rows change.
    const QPoint aim = table->actionRect(lone).center();
    QTest::mousePress(table->viewport(), Qt::LeftButton, {}, aim);
    // Between press and release the process gets busy and the next sample sorts it first.
    {
        // The braces end the lock before sample() is called, because the refresh needs the same
        // mutex to read the rows.
        std::lock_guard guard(world.table->lock);
        // Index 3 is the lone child in the order ManagerWorld lists the rows. At 500 it passes the
        // group's 165 and sorts first.
        world.table->reading.rows[3].cpuPercent = 500;
    }
    world.sample();
    // The view's snapshot already has the new order, while the table view's own state still keeps
    // the pressed row at its old index. The release is judged by the table's rows, so it reaches
    // the same process.
    ASSERT_EQ(viewRowIds(*view).indexOf(loneId), 0);
    EXPECT_EQ(table->state().snapshot.visibleRows[lone].id(), loneId);
    QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, aim);
    ASSERT_TRUE(waitUntil([&] { return view->statusMessage().has_value(); }));
    EXPECT_TRUE(view->statusMessage()->startsWith(QStringLiteral("PID 4190003: ")))
        << view->statusMessage()->toStdString();
}

TEST(ProcessManagerView, AnAgentWeDidNotStartIsStoppedOnlyAfterTheQuestion)
{
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    ManagerWorld world;
    auto view = world.view(theme);
    // Built by hand and passed straight to actOn. It is not in the fixture table, so the question
    // depends only on the fields set here.
    ProcessInspectorEntry agent;
    agent.pid = 4190009;
    agent.kind = ProcessKind::agentCli;
    agent.ownership = ProcessOwnership::suspectedOrphan;
    agent.isKillAllowed = true;
    agent.workingDirectory = QStringLiteral("/home/u/shop");
    world.answer = 0; // Cancel
    view->actOn(agent);
    ASSERT_EQ(world.asked.size(), 1);
    EXPECT_EQ(world.asked[0].title, QStringLiteral("Terminate agent?"));
    EXPECT_EQ(world.asked[0].message,
              QStringLiteral("This agent is running in /home/u/shop but was not started by Bramblet."));
    // Cancelling must leave nothing behind: no busy pid and no entry still waiting for
    // confirmation.
    EXPECT_TRUE(view->terminatingPids().isEmpty());
    EXPECT_FALSE(view->orphanConfirmEntry());
    world.answer = 1; // Terminate
    // Without a directory the question has to say so in words instead of leaving a gap in the
    // sentence.
    agent.workingDirectory.reset();
    view->actOn(agent);
    // Index 1, because the cancelled question is still recorded at index 0.
    EXPECT_EQ(world.asked[1].message,
              QStringLiteral("This agent is running in an unknown directory but was not started by Bramblet."));
    // Confirmed: the entry goes to the inspector, whose answer becomes the status line.
    ASSERT_TRUE(waitUntil(
        [&] { return view->statusMessage().value_or(QString()).startsWith(QStringLiteral("PID 4190009: ")); }));
    EXPECT_TRUE(view->terminatingPids().isEmpty());
}

TEST(ProcessHistoryChart, RangesHaveFloorsAndOnlyTheLast300PointsDraw)
{
    using Series = ProcessHistoryChart::Series;
    // Turns (CPU, memory, orphans) triples into sample points. Time and the last field do not
    // matter for these checks, so they get filler values.
    const auto points = [](std::initializer_list<std::tuple<double, double, int>> values) {
        QList<ProcessInspectorSamplePoint> list;
        for (const auto &[cpu, rss, orphans] : values)
            list << ProcessInspectorSamplePoint{QDateTime::currentDateTimeUtc(), cpu, rss, orphans, 1};
        return list;
    };
    // Without points a series still has a range to draw on: at least 100 for CPU, 128 for memory
    // and 2 for orphans.
    EXPECT_DOUBLE_EQ(ProcessHistoryChart::upperBound(Series::cpu, {}), 100);
    EXPECT_DOUBLE_EQ(ProcessHistoryChart::upperBound(Series::memory, {}), 128);
    EXPECT_DOUBLE_EQ(ProcessHistoryChart::upperBound(Series::orphans, {}), 2);
    EXPECT_DOUBLE_EQ(ProcessHistoryChart::upperBound(Series::cpu, points({{80, 0, 0}})), 100);
    // Above the floor CPU gets 15 percent of headroom, 150 * 1.15 = 172.5. A peak of 80 would give
    // 92, so the floor of 100 holds there.
    EXPECT_DOUBLE_EQ(ProcessHistoryChart::upperBound(Series::cpu, points({{150, 0, 0}})), 172.5);
    // Memory gets 10 percent of headroom: 2000 * 1.1 = 2200.
    EXPECT_DOUBLE_EQ(ProcessHistoryChart::upperBound(Series::memory, points({{0, 2000, 0}})), 2200);
    EXPECT_DOUBLE_EQ(ProcessHistoryChart::upperBound(Series::orphans, points({{0, 0, 1}})), 2);
    // Orphans get one more than the peak: 7 + 1 = 8, while 1 + 1 = 2 only just meets the floor.
    EXPECT_DOUBLE_EQ(ProcessHistoryChart::upperBound(Series::orphans, points({{0, 0, 7}})), 8);
    QList<ProcessInspectorSamplePoint> many;
    // Each point's CPU value is its own index, so the first drawn point tells which ones were
    // dropped.
    for (int i = 0; i < 1000; ++i)
        many << ProcessInspectorSamplePoint{QDateTime::fromSecsSinceEpoch(i), double(i), 0, 0, 0};
    const QList<ProcessInspectorSamplePoint> drawn = ProcessHistoryChart::chartHistory(many);
    ASSERT_EQ(drawn.size(), 300);
    // The newest 300 of 1000 points remain, so the first one is number 700.
    EXPECT_EQ(drawn.first().totalCPUPercent, 700);
}

TEST(ProcessManagerView, Snapshots)
{
    for (BuiltInTheme which : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        // Declared before the view, so it is destroyed after it. The view works with a reference
        // to it.
        Theme theme(builtInThemeColors(which));
        ManagerWorld world;
        auto view = world.view(theme);
        view->show();
        ASSERT_TRUE(waitUntil([&] { return !view->snapshot().visibleRows.isEmpty(); }));
        world.sample(); // a second point for the charts
        // Opened before the selection, so that the row at index 1 is the group's child and not the
        // next separate process.
        view->toggleGroupExpansion(view->snapshot().groups.first());
        view->selectProcess(view->snapshot().visibleRows[1].entry);
        const QString name = QStringLiteral("ProcessManager-") + builtInThemeId(which);
        saveSnapshot(renderAt(view.get(), 1.0), name + QStringLiteral("@1x"));
        saveSnapshot(renderAt(view.get(), 1.5), name + QStringLiteral("@1.5x"));
        // Comes last because it empties the list. The picture then shows the view with no matching
        // rows.
        view->setOwnershipFilter(ProcessOwnershipFilter::orphans);
        saveSnapshot(renderAt(view.get(), 1.0), name + QStringLiteral("-empty@1x"));
    }
}

// An emulator the program started, as the device code and the lifetime report it: the lifetime
// here is a map the test keeps, and a shut-down fails until the test says otherwise.
constexpr std::int32_t kViewDevice = 4190050;

// Adds an emulator to ManagerWorld. The inspector learns of the device from findDevices and of its
// planned shut-down from the lifetime map, and both Keep Running and forgetDevice take the device
// out of that map. The next sample therefore decides what the row looks like.
struct DeviceManagerWorld : ManagerWorld {
    // The key is the platform and the device id. The time is four and a half minutes after the
    // view's fixed clock, 9:00, and is shown as 5 min, rounded up.
    DeviceLifetimeSnapshot lifetime{{QStringLiteral("android:Pixel_8"), QDateTime(QDate(2026, 3, 1), QTime(9, 4, 30))}};
    QStringList kept;
    int shutDowns = 0;

    DeviceManagerWorld()
    {
        {
            // Unlike in the base constructor, the inspector already exists here and shares the
            // table, so the rows are changed under the lock.
            std::lock_guard guard(table->lock);
            table->reading.rows << viewRow(kViewDevice, 1, QStringLiteral("qemu-system-x86_64 -avd Pixel_8"), 12, 0);
            // The resident size is 0 and the footprint is 1536 * 1024 KB, so the 1536 MB expected
            // later can only come from the footprint.
            table->reading.rows.last().footprintKB = 1536 * 1024;
        }
        // A fresh environment goes to the inspector in place of the base one, so the two service
        // functions have to be set again.
        ProcessInspector::Environment environment;
        environment.servicePids = [] { return QHash<std::int32_t, QUuid>{{kViewWeb, kViewService}}; };
        environment.isServiceActive = [](const QUuid &) { return false; };
        environment.findDevices = [](const QList<ProcessTableRow> &) {
            return QList<RunningDeviceProcesses>{{DevicePlatform::android,
                                                  QStringLiteral("Pixel_8"),
                                                  QStringLiteral("Pixel 8"),
                                                  kViewDevice,
                                                  {kViewDevice},
                                                  std::nullopt,
                                                  QStringLiteral("emulator-5554")}};
        };
        // Reads the map at the time of the call, so a device removed by Keep Running is missing
        // from the next sample.
        environment.deviceSnapshot = [this] { return lifetime; };
        // Counts the request and answers with a message, which the view reports as the reason for
        // the failure.
        environment.shutDownDevice = [this](DeviceProcess) -> QCoro::Task<std::optional<QString>> {
            ++shutDowns;
            co_return QStringLiteral("adb couldn't shut the emulator down.");
        };
        // Removes the same key the lifetime started with, so the test can tell from the map
        // whether the inspector forgot the device.
        environment.forgetDevice = [this](DevicePlatform platform, const QString &id) {
            lifetime.remove(processclass::deviceKey(platform, id));
        };
        inspector->setEnvironment(environment);
    }

    std::unique_ptr<ProcessManagerView> deviceView(Theme &theme)
    {
        ProcessManagerView::Services services;
        services.services = [] { return ProcessListServices{{kViewService, {QStringLiteral("Web"), kViewWeb}}}; };
        services.now = [] { return QDateTime(QDate(2026, 3, 1), QTime(9, 0)); };
        // Records the id and removes the planned shut-down in one step. Without the removal the
        // device would still count as started by the program.
        services.keepDeviceRunning = [this](const ProcessInspectorEntry &entry) {
            kept << entry.device->id;
            lifetime.remove(processclass::deviceKey(entry.device->platform, entry.device->id));
        };
        auto view = std::make_unique<ProcessManagerView>(*inspector, theme, services);
        view->resize(1320, 760);
        return view;
    }
};

// Gives -1 while the device has no row, which the waits rely on before they use the index.
qsizetype deviceRowIndex(const ProcessManagerView &view)
{
    return viewRowIds(view).indexOf(QStringLiteral("process:%1").arg(kViewDevice));
}

TEST(ProcessManagerView, AnEmulatorWeStartedCanBeShutDownOrKeptRunning)
{
    for (BuiltInTheme which : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        Theme theme(builtInThemeColors(which));
        DeviceManagerWorld world;
        auto view = world.deviceView(theme);
        view->show();
        ASSERT_TRUE(waitUntil([&] { return deviceRowIndex(*view) >= 0; }));
        const QString name = QStringLiteral("ProcessManager-device-") + builtInThemeId(which);
        saveSnapshot(renderAt(view.get(), 1.0), name + QStringLiteral("@1x"));
        saveSnapshot(renderAt(view.get(), 1.5), name + QStringLiteral("@1.5x"));
    }

    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    DeviceManagerWorld world;
    auto view = world.deviceView(theme);
    view->show();
    ASSERT_TRUE(waitUntil([&] { return deviceRowIndex(*view) >= 0; }));
    ProcessTableView *table = view->table();
    qsizetype row = deviceRowIndex(*view);
    // A copy and not a reference, because later samples replace the snapshot while this entry is
    // still used for checks.
    const ProcessInspectorEntry device = view->snapshot().visibleRows[row].entry;
    EXPECT_EQ(device.ownership, ProcessOwnership::started);
    EXPECT_EQ(device.command, QStringLiteral("Pixel 8 (Pixel_8)"));
    EXPECT_DOUBLE_EQ(device.rssMB, 1536);
    ASSERT_TRUE(device.device);
    EXPECT_EQ(device.device->shutdownText(QDateTime(QDate(2026, 3, 1), QTime(9, 0))),
              QStringLiteral("Shuts down in 5 min"));
    EXPECT_EQ(table->actionHelp(device), QStringLiteral("Shut down Pixel 8"));
    EXPECT_TRUE(table->canAct(device));
    EXPECT_TRUE(table->keepRunningRect(row).isValid());

    // A failed shut-down names the root process and offers the button again; nothing is forgotten.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->actionRect(row).center());
    // Busy until the answer arrives; on a loaded machine the answer may already be in.
    if (!view->statusMessage()) {
        EXPECT_TRUE(view->terminatingPids().contains(kViewDevice)) << "busy at once";
        // The copied entry has not changed, so the answer comes from the table's own record of
        // busy pids.
        EXPECT_FALSE(table->canAct(device));
    }
    ASSERT_TRUE(waitUntil([&] { return view->statusMessage().has_value(); }));
    EXPECT_EQ(view->statusMessage(), QStringLiteral("PID %1: adb couldn't shut the emulator down.").arg(kViewDevice));
    EXPECT_EQ(world.shutDowns, 1);
    EXPECT_TRUE(view->terminatingPids().isEmpty());
    EXPECT_TRUE(table->canAct(device));
    // The key would be gone if forgetDevice had run, so a failed shut-down must not reach it.
    EXPECT_TRUE(world.lifetime.contains(QStringLiteral("android:Pixel_8")));

    // Keep Running: the next sample shows the device as not ours, without the button or a notice;
    // the status line stays as it was.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->keepRunningRect(row).center());
    EXPECT_EQ(world.kept, QStringList{QStringLiteral("Pixel_8")});
    // The index is looked up anew on each try, since a sample may move the row, and is tested
    // before it is used.
    ASSERT_TRUE(waitUntil([&] {
        const qsizetype at = deviceRowIndex(*view);
        return at >= 0 && view->snapshot().visibleRows[at].entry.ownership == ProcessOwnership::external;
    }));
    row = deviceRowIndex(*view);
    const ProcessInspectorEntry kept = view->snapshot().visibleRows[row].entry;
    EXPECT_FALSE(table->keepRunningRect(row).isValid());
    // With no entry in the lifetime map there is no planned time to show.
    EXPECT_EQ(kept.device->shutsDownAt, std::nullopt);
    EXPECT_EQ(view->statusMessage(), QStringLiteral("PID %1: adb couldn't shut the emulator down.").arg(kViewDevice));
    EXPECT_EQ(table->actionHelp(kept), QStringLiteral("Shut down Pixel 8")) << "still offered";

    // A device kind without its device part is an ordinary process.
    ProcessInspectorEntry bare = kept;
    // The kind stays as it was and only the device part goes, so the help text must depend on that
    // part.
    bare.device.reset();
    EXPECT_EQ(table->actionHelp(bare), QStringLiteral("Terminate this process"));
}

TEST(SystemMetricsWidget, SparklinesRiseFromZeroAndGaugesEaseToTheirValue)
{
    const QRectF frame(0, 0, 40, 16);
    // From zero up: half the largest value sits half way up, whatever the smallest is.
    const QList<QPointF> points = SystemMetricsWidget::sparklinePoints({10, 20, 15}, frame);
    ASSERT_EQ(points.size(), 3);
    // y grows downwards: 10 is half of the peak 20, so it sits at 16 * (1 - 10 / 20) = 8, and the
    // peak itself is at 0.
    EXPECT_DOUBLE_EQ(points[0].y(), 8.0);
    EXPECT_DOUBLE_EQ(points[1].y(), 0.0);
    // Three points spread evenly over the width, so the last one reaches the right edge.
    EXPECT_DOUBLE_EQ(points[2].x(), 40.0);
    // With a peak of 0 there is nothing to scale by, and the points must still come out as usable
    // numbers.
    EXPECT_DOUBLE_EQ(SystemMetricsWidget::sparklinePoints({0, 0}, frame)[0].y(), 16.0) << "all zero: on the floor";
    EXPECT_TRUE(SystemMetricsWidget::sparklinePoints({}, frame).isEmpty());

    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    ManagerWorld world;
    SystemMetricsWidget::Actions actions;
    actions.physicalMemoryMB = [] { return 4096.0; };
    SystemMetricsWidget widget(*world.inspector, theme, SystemMetricsWidget::DisplayMode::gauges, actions);
    // Shown before the sample, so the new value arrives while the gauge is on screen and is eased.
    widget.show();
    world.sample();
    // Shown, the gauge starts where it was and arrives at the sample's value.
    EXPECT_LT(widget.shownCpuFraction(), widget.cpuFraction());
    // Compared exactly: the easing has to end on the value itself and not just close to it.
    ASSERT_TRUE(test::waitUntil([&] { return widget.shownCpuFraction() == widget.cpuFraction(); }));
    EXPECT_NEAR(widget.shownMemoryFraction(), widget.memoryFraction(), 1e-9);
}

TEST(SystemMetricsWidget, TextsAndFormsFollowTheLatestSample)
{
    EXPECT_EQ(SystemMetricsWidget::formatCPU(12.34), QStringLiteral("12.3%"));
    // 12.34 keeps one decimal, while 153.6 is rounded to a whole number.
    EXPECT_EQ(SystemMetricsWidget::formatCPU(153.6), QStringLiteral("154%"));
    EXPECT_EQ(SystemMetricsWidget::formatCompactMB(512.4), QStringLiteral("512M"));
    // Memory switches from M to G here: 2048 / 1024 gives 2.0G.
    EXPECT_EQ(SystemMetricsWidget::formatCompactMB(2048), QStringLiteral("2.0G"));

    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    ManagerWorld world;
    int opened = 0;
    QList<SystemMetricsWidget::DisplayMode> chosen;
    SystemMetricsWidget::Actions actions;
    actions.openProcessManager = [&] { ++opened; };
    actions.changeDisplayMode = [&](SystemMetricsWidget::DisplayMode mode) { chosen << mode; };
    actions.physicalMemoryMB = [] { return 4096.0; };
    SystemMetricsWidget widget(*world.inspector, theme, SystemMetricsWidget::DisplayMode::text, actions);
    // Before the first sample a dash is shown, so that missing figures are not taken for zero.
    EXPECT_EQ(widget.cpuText(), QStringLiteral("—"));
    EXPECT_EQ(widget.memoryText(), QStringLiteral("—"));
    EXPECT_EQ(widget.cpuFraction(), 0);
    world.sample();
    // The program's own row and everything below it: about 168 percent, 1402 MB.
    EXPECT_EQ(widget.cpuText(), SystemMetricsWidget::formatCPU(world.inspector->history().constLast().totalCPUPercent));
    // The total is 168.5, so the text has no decimal. The expected digits come from formatCPU,
    // which leaves the rounding of the half to that function.
    EXPECT_FALSE(widget.cpuText().contains(u'.'));
    // 1402 / 1024 is 1.369, shown with one decimal.
    EXPECT_EQ(widget.memoryText(), QStringLiteral("1.4G"));
    // 168.5 percent is more than a full gauge, so the fraction stops at 1.
    EXPECT_DOUBLE_EQ(widget.cpuFraction(), 1.0);
    EXPECT_NEAR(widget.memoryFraction(), 1402.0 / 4096.0, 1e-9);
    EXPECT_EQ(widget.cpuSeries().size(), 1);

    // The widget is not shown in this test, so it gets its preferred size before its centre is
    // taken for the click.
    widget.resize(widget.sizeHint());
    QTest::mouseClick(&widget, Qt::LeftButton, {}, widget.rect().center());
    EXPECT_EQ(opened, 1);
    // The caller owns the menu, and the smart pointer deletes it when the test ends.
    std::unique_ptr<QMenu> menu(widget.buildMenu());
    const QList<QAction *> items = menu->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Text"));
    EXPECT_TRUE(items[0]->isChecked());
    // Choosing an entry only reports the mode through changeDisplayMode; the list then holds just
    // the third entry's mode.
    items[2]->trigger();
    EXPECT_EQ(chosen, QList<SystemMetricsWidget::DisplayMode>{SystemMetricsWidget::DisplayMode::sparklines});

    for (BuiltInTheme which : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        Theme shown(builtInThemeColors(which));
        SystemMetricsWidget snap(*world.inspector, shown, SystemMetricsWidget::DisplayMode::text, actions);
        for (auto mode : {SystemMetricsWidget::DisplayMode::text, SystemMetricsWidget::DisplayMode::gauges,
                          SystemMetricsWidget::DisplayMode::sparklines}) {
            // One more sample before each picture, so the sparklines have several points to join.
            world.sample();
            snap.setDisplayMode(mode);
            snap.resize(snap.sizeHint());
            const QString name = QStringLiteral("SystemMetrics-%1-%2").arg(enumText(mode), builtInThemeId(which));
            QWidget frame;
            frame.setAutoFillBackground(true);
            QPalette palette = frame.palette();
            // The widget is drawn on the theme's window colour, so the picture shows its contrast
            // in that theme.
            palette.setColor(QPalette::Window, shown.window());
            frame.setPalette(palette);
            snap.setParent(&frame);
            // Adds 16 by 8 pixels, which leaves a margin of 8 at the sides and 4 above and below
            // once the widget is moved.
            frame.resize(snap.sizeHint() + QSize(16, 8));
            snap.move(8, 4);
            saveSnapshot(renderAt(&frame, 1.0), name + QStringLiteral("@1x"));
            saveSnapshot(renderAt(&frame, 1.5), name + QStringLiteral("@1.5x"));
            // A QWidget deletes its children. The widget is a local used again in the next round,
            // so it has to leave the frame before the frame is destroyed.
            snap.setParent(nullptr);
        }
    }
}

} // namespace

TEST(ProcessManagerView, RowsReachTheRightEdgeUntilTheyScroll)
{
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    ManagerWorld world;
    auto view = world.view(theme);
    view->show();
    ASSERT_TRUE(waitUntil([&] { return !view->snapshot().visibleRows.isEmpty(); }));
    ProcessTableView *table = view->table();
    ProcessTableHeader *header = view->tableHeader();
    // Works out the expected edge with the table's own column layout. Only the right edge is used,
    // so the last two arguments are free here.
    const auto lastTitleRight = [](int width, qsizetype titles) {
        return ProcessTableColumns::cells(width, 0, 10).at(titles - 1).right();
    };
    // A few rows: no scroll bar; the rows and the titles span the whole card.
    EXPECT_FALSE(table->verticalScrollBar()->isVisible());
    EXPECT_EQ(table->viewport()->width(), table->width());
    EXPECT_EQ(header->titleRects().last().right(), lastTitleRight(header->width(), header->titleRects().size()));

    // More rows than the card holds: the scroll bar takes its width from rows and titles alike.
    {
        // Twelve more rows make sixteen in all. The lock ends with the braces, before sample()
        // reads the table.
        std::lock_guard guard(world.table->lock);
        for (int i = 0; i < 12; ++i)
            world.table->reading.rows << viewRow(4190100 + i, kViewApp, QStringLiteral("sleep 600"), 0.1, 1024);
    }
    world.sample();
    view->setDisplayMode(ProcessManagerDisplayMode::raw);
    ASSERT_TRUE(waitUntil([&] { return table->verticalScrollBar()->isVisible(); }));
    const int rows = table->viewport()->width();
    EXPECT_LT(rows, table->width());
    // Measured against the viewport's width and not the header's own: the titles have to give up
    // the scroll bar's width as the rows do.
    EXPECT_EQ(header->titleRects().last().right(), lastTitleRight(rows, header->titleRects().size()));
}

namespace {

// Fills only what the table tests use. Killing is allowed, so the row's button reacts to a click.
ProcessListRow tableProcessRow(std::int32_t pid, double cpu)
{
    ProcessListRow row;
    row.kind = ProcessListRow::Kind::process;
    row.entry.pid = pid;
    row.entry.cpuPercent = cpu;
    row.entry.command = QStringLiteral("sleep ") + QString::number(pid);
    row.entry.isKillAllowed = true;
    return row;
}

ProcessTableState tableRows(const QList<std::pair<std::int32_t, double>> &rows)
{
    ProcessTableState state;
    for (const auto &[pid, cpu] : rows)
        state.snapshot.visibleRows << tableProcessRow(pid, cpu);
    return state;
}

// Reads the order the table keeps, which can differ from the order last passed to setState.
QList<std::int32_t> shownPids(const ProcessTableView &table)
{
    QList<std::int32_t> pids;
    for (const ProcessListRow &row : table.state().snapshot.visibleRows)
        pids << row.pid();
    return pids;
}

// Holds a table view whose callbacks write down pids instead of acting, starting with rows 11, 22
// and 33. The callbacks capture this object, so it must not be moved, and the table is declared
// last so that it is destroyed before the lists and the theme.
struct TableWorld {
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    QList<std::int32_t> acted;
    QList<std::int32_t> selected;
    std::unique_ptr<ProcessTableView> table;

    TableWorld()
    {
        ProcessTableView::Actions actions;
        actions.act = [this](const ProcessInspectorEntry &entry) { acted << entry.pid; };
        actions.selectProcess = [this](const ProcessInspectorEntry &entry) { selected << entry.pid; };
        table = std::make_unique<ProcessTableView>(theme, actions);
        table->resize(1200, 400);
        table->show();
        table->setState(tableRows({{11, 90}, {22, 50}, {33, 10}}));
    }

    // Sends the event straight to the viewport, so the tests do not depend on where the machine's
    // pointer is. A type other than Enter is sent as Leave.
    void pointer(QEvent::Type type)
    {
        if (type == QEvent::Enter) {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), table->viewport()->mapToGlobal(QPointF(5, 5)));
            QCoreApplication::sendEvent(table->viewport(), &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(table->viewport(), &leave);
        }
    }
};

} // namespace

// A sample that re-sorts the rows between the press and the release must not turn a click on one
// process's Terminate into a click on another's.
TEST(ProcessTableView, RowsStayPutUnderThePointerAndAClickActsOnThePressedProcess)
{
    TableWorld world;
    ProcessTableView &table = *world.table;
    world.pointer(QEvent::Enter);
    const QPoint first = table.actionRect(0).center();
    QTest::mousePress(table.viewport(), Qt::LeftButton, {}, first);
    // The next sample puts 33 first and 11 last.
    table.setState(tableRows({{33, 300}, {22, 50}, {11, 1}}));
    // The figures are taken from the new sample, but the places are held while the pointer is over
    // the rows.
    EXPECT_EQ(shownPids(table), (QList<std::int32_t>{11, 22, 33}));
    EXPECT_EQ(table.state().snapshot.visibleRows[0].entry.cpuPercent, 1); // figures are the new ones
    QTest::mouseRelease(table.viewport(), Qt::LeftButton, {}, first);
    EXPECT_EQ(world.acted, QList<std::int32_t>{11});
    // Once the pointer leaves, the rows take the sample's order.
    world.pointer(QEvent::Leave);
    // No new sample was set: leaving alone applies the order of the last one.
    EXPECT_EQ(shownPids(table), (QList<std::int32_t>{33, 22, 11}));

    // Without the pointer over the rows the order follows each sample at once.
    table.setState(tableRows({{22, 80}, {33, 5}, {11, 1}}));
    EXPECT_EQ(shownPids(table), (QList<std::int32_t>{22, 33, 11}));

    // A press on one button and a release on another's acts on neither.
    world.acted.clear();
    world.pointer(QEvent::Enter);
    // Row 0 is now 22 and row 1 is 33. A button acts only when press and release meet the same
    // process, and the row clicks below follow the same rule for selection.
    QTest::mousePress(table.viewport(), Qt::LeftButton, {}, table.actionRect(0).center());
    QTest::mouseRelease(table.viewport(), Qt::LeftButton, {}, table.actionRect(1).center());
    QTest::mousePress(table.viewport(), Qt::LeftButton, {}, table.rowRect(0).center());
    QTest::mouseRelease(table.viewport(), Qt::LeftButton, {}, table.rowRect(2).center());
    EXPECT_TRUE(world.acted.isEmpty());
    EXPECT_TRUE(world.selected.isEmpty());
}

TEST(ProcessTableView, AnEndedProcessKeepsItsPlaceWithoutAnActionUntilThePointerLeaves)
{
    TableWorld world;
    ProcessTableView &table = *world.table;
    world.pointer(QEvent::Enter);
    // 11 ends and 44 starts while the pointer is over the rows: 11 stays first, 44 comes last.
    table.setState(tableRows({{44, 95}, {22, 50}, {33, 10}}));
    // 44 has the highest CPU and is first in the sample, yet it goes to the end, because putting
    // it higher would shift the rows under the pointer.
    EXPECT_EQ(shownPids(table), (QList<std::int32_t>{11, 22, 33, 44}));
    EXPECT_TRUE(table.isGone(table.state().snapshot.visibleRows[0]));
    EXPECT_FALSE(table.isGone(table.state().snapshot.visibleRows[3]));
    // Neither the button nor the rest of the ended row may react, since its pid no longer stands
    // for a running process.
    for (const QRect &aim : {table.actionRect(0), table.rowRect(0)})
        QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, aim.center());
    EXPECT_TRUE(world.acted.isEmpty());
    EXPECT_TRUE(world.selected.isEmpty());
    // The next sample still leaves it there; its neighbours act on themselves.
    table.setState(tableRows({{44, 95}, {33, 60}, {22, 50}}));
    EXPECT_EQ(shownPids(table), (QList<std::int32_t>{11, 22, 33, 44}));
    // The sample lists 33 before 22, but row 1 still shows 22, so the click must go by the row
    // shown and not by the sample's index.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, table.actionRect(1).center());
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, table.actionRect(3).center());
    EXPECT_EQ(world.acted, (QList<std::int32_t>{22, 44}));
    // Drawn dimmed: the ended row's button is paler than a live row's.
    const QImage drawn = table.viewport()->grab().toImage();
    // Adds up the red channel over a rectangle, as a simple measure of how strongly it is painted.
    const auto ink = [&](const QRect &rect) {
        qint64 sum = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                sum += qRed(drawn.pixel(x, y));
        return sum;
    };
    // Only a difference is required, because whether dimming raises or lowers the sum depends on
    // the theme's colours.
    EXPECT_NE(ink(table.actionRect(0)), ink(table.actionRect(1)));
    world.pointer(QEvent::Leave);
    // On leaving, the ended 11 is dropped and the last sample's order applies, so the first row is
    // a live one again.
    EXPECT_EQ(shownPids(table), (QList<std::int32_t>{44, 33, 22}));
    EXPECT_FALSE(table.isGone(table.state().snapshot.visibleRows[0]));
}
