// The process inspector over fixture tables: what becomes an entry (kind, ownership, kill rule),
// the one entry of a running emulator and its shut-down, the order of entries with values that
// are not numbers or nearly equal, the history, and the sampling loop on an injected schedule
// with the windows shown and hidden.

#include "processes/ProcessInspector.h"
#include "processes/ProcessClassification.h"
#include "processes/ProcessSampling.h"

#include "support/EventLoop.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTimeZone>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <random>

namespace bramblet {
namespace {

// The PID the fixtures give the program itself. Rows below it in the parent chain form the
// program's tree; no real process with this number is involved.
constexpr std::int32_t kApp = 100;

// The start ticks are derived from the PID, so each row has its own value that a test can predict:
// PID 300 gets 1300.
ProcessTableRow tableRow(std::int32_t pid, std::int32_t ppid, const QString &command, double cpu = 0,
                         std::int64_t rssKB = 0, bool defunct = false)
{
    ProcessTableRow row;
    row.pid = pid;
    row.ppid = ppid;
    row.command = command;
    row.cpuPercent = cpu;
    row.rssKB = rssKB;
    row.isDefunct = defunct;
    row.startTicks = 1000 + std::uint64_t(pid);
    return row;
}

// Stands in for the system's table. Only the rows and folders come from the test; port and process
// lookups find nothing, and a signal reports success without changing a row.
class FixtureTable final : public ProcessTable {
public:
    Listeners listeners(std::uint16_t) override { return {}; }
    std::optional<Process> process(std::int32_t) override { return std::nullopt; }
    int sendSignal(std::int32_t, int) override { return 0; }
    Reading readRows() override
    {
        std::lock_guard guard(lock);
        return reading;
    }
    // For a PID that is not in the map this gives an empty string inside the optional, not an
    // empty optional.
    std::optional<QString> workingDirectory(std::int32_t pid) override { return folders.value(pid); }
    std::mutex lock;
    Reading reading;
    QHash<std::int32_t, QString> folders;
};

// The pointer leads into the list passed in, so it is good only while that list lives unchanged.
// It is null when no entry has the PID.
const ProcessInspectorEntry *entryFor(const QList<ProcessInspectorEntry> &entries, std::int32_t pid)
{
    for (const ProcessInspectorEntry &entry : entries)
        if (entry.pid == pid)
            return &entry;
    return nullptr;
}

TEST(ProcessSampleTest, EntriesTheirKindsOwnershipsAndKillRules)
{
    test::TempDir dir;
    const QString service = dir.filePath(QStringLiteral("svc"));
    // Agent 300 runs in this subfolder, which shows that a folder below a service folder counts as
    // belonging to it.
    QDir().mkpath(service + QStringLiteral("/deep"));
    const QUuid serviceId = QUuid::createUuid();
    ProcessSampling::Input input;
    input.appPid = kApp;
    input.harnessBinaries = {QStringLiteral("claude")};
    // Only 200 is registered. Its child 201 has to get the service by way of its parent.
    input.servicePids = {{200, serviceId}};
    input.workingDirectories = {ProcessSampling::canonicalFolder(service)};
    // Three agents with the same binary differ only here: 300 is below the service folder, 301 in
    // the folder above it, and 302 has no known folder. Only 300 is expected as an entry.
    QHash<std::int32_t, QString> folders{{300, service + QStringLiteral("/deep")}, {301, dir.path()}};
    input.workingDirectoryOf = [&](std::int32_t pid) -> std::optional<QString> {
        if (!folders.contains(pid))
            return std::nullopt;
        return folders.value(pid);
    };
    input.reading.rows = {
        tableRow(1, 0, QStringLiteral("/sbin/init")),
        tableRow(kApp, 1, QStringLiteral("/opt/bramblet/bin/bramblet")),
        tableRow(150, kApp, QStringLiteral("/opt/bramblet/bin/bramblet --helper")),
        tableRow(151, kApp, QStringLiteral("[bramblet] <defunct>"), 0, 0, true),
        tableRow(200, kApp, QStringLiteral("npm run dev")),
        tableRow(201, 200, QStringLiteral("node server.js")),
        tableRow(250, 1, QStringLiteral("/usr/bin/python3 /opt/bramblet/bin/bramblet-mcp")),
        tableRow(300, 1, QStringLiteral("/usr/bin/claude --resume abc")),
        tableRow(301, 1, QStringLiteral("/usr/bin/claude --resume def")), // outside every service folder
        tableRow(302, 1, QStringLiteral("/usr/bin/claude")),              // not started by us
        tableRow(400, 1, QStringLiteral("/usr/bin/vim")),
    };
    const ProcessSampling::Result result = ProcessSampling::buildSample(input);
    ASSERT_FALSE(result.error);
    QList<std::int32_t> pids;
    for (const auto &entry : result.entries)
        pids.append(entry.pid);
    // The test is about which processes are listed, so the order buildSample gave them is removed
    // before comparing.
    std::sort(pids.begin(), pids.end());
    EXPECT_EQ(pids, (QList<std::int32_t>{kApp, 150, 151, 200, 201, 250, 300}));

    const auto *app = entryFor(result.entries, kApp);
    EXPECT_EQ(app->kind, ProcessKind::bramblet);
    EXPECT_EQ(app->killRestrictionReason, QStringLiteral("Bramblet is protected."));
    EXPECT_EQ(entryFor(result.entries, 150)->killRestrictionReason,
              QStringLiteral("Core Bramblet processes are protected."));
    // Process 151 is a child of the program too, but being defunct decides the reason given: it
    // has already exited and only waits for its parent to reap it.
    EXPECT_EQ(entryFor(result.entries, 151)->killRestrictionReason,
              QStringLiteral("Defunct processes cannot be terminated directly."));
    EXPECT_EQ(entryFor(result.entries, 201)->projectId, serviceId);
    EXPECT_EQ(entryFor(result.entries, 201)->kind, ProcessKind::projectProcess);
    EXPECT_TRUE(entryFor(result.entries, 201)->isKillAllowed);
    // Process 250 is outside the program's tree and its parent is init, so it counts as left
    // behind by an earlier run and not as someone else's server.
    EXPECT_EQ(entryFor(result.entries, 250)->ownership, ProcessOwnership::suspectedOrphan);
    EXPECT_EQ(entryFor(result.entries, 250)->kind, ProcessKind::mcp);
    EXPECT_EQ(entryFor(result.entries, 300)->kind, ProcessKind::agentCli);
    EXPECT_EQ(entryFor(result.entries, 300)->workingDirectory, service + QStringLiteral("/deep"));
    EXPECT_EQ(entryFor(result.entries, 300)->startTicks, 1300u);
}

// Web engine helpers and MCP servers outside the program's tree are leftovers only once their
// parent is gone; while it runs they are that program's (another instance, any program with a web
// engine, an agent the user started in a terminal).
struct LeftoverCase {
    const char *name;
    const char *helper;
    std::int32_t parent; // 500: a live program; 600: systemd --user; 700: no row
    bool listed;
};

class ProcessLeftoverTest : public testing::TestWithParam<LeftoverCase> {};

TEST_P(ProcessLeftoverTest, AHelperIsOursOnlyOnceItsParentIsGone)
{
    const LeftoverCase &c = GetParam();
    ProcessSampling::Input input;
    input.appPid = kApp;
    // PID 700 has no row on purpose, for the case of a parent that is gone. 600 is the user's
    // service manager, which can adopt orphans just as init does, so having it as parent also
    // means that the real parent ended. No harness or service is set, which leaves the parent to
    // decide.
    input.reading.rows = {
        tableRow(1, 0, QStringLiteral("/sbin/init")),
        tableRow(kApp, 1, QStringLiteral("/opt/bramblet/bin/bramblet")),
        tableRow(500, 1, QStringLiteral("/usr/bin/some-browser")),
        tableRow(600, 1, QStringLiteral("/lib/systemd/systemd --user")),
        tableRow(800, c.parent, QString::fromUtf8(c.helper)),
    };
    const ProcessSampling::Result result = ProcessSampling::buildSample(input);
    const ProcessInspectorEntry *helper = entryFor(result.entries, 800);
    // Checks both directions: a helper of a live parent must be missing, and a leftover must be
    // listed. Stopping here on a mismatch keeps the block below for listed cases.
    ASSERT_EQ(helper != nullptr, c.listed);
    if (helper) {
        EXPECT_EQ(helper->ownership, ProcessOwnership::suspectedOrphan);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Parents, ProcessLeftoverTest,
    testing::Values(
        LeftoverCase{"webHelperOfALiveProgram", "/usr/lib/qt6/libexec/QtWebEngineProcess --type=renderer", 500, false},
        LeftoverCase{"webHelperAdoptedByInit", "/usr/lib/qt6/libexec/QtWebEngineProcess --type=renderer", 1, true},
        LeftoverCase{"webHelperAdoptedBySessionManager", "/usr/lib/qt6/libexec/QtWebEngineProcess --type=gpu", 600,
                     true},
        LeftoverCase{"webHelperWhoseParentHasNoRow", "/usr/lib/qt6/libexec/QtWebEngineProcess", 700, true},
        LeftoverCase{"mcpServerOfALiveAgent", "node /opt/bramblet/bin/bramblet-mcp", 500, false},
        LeftoverCase{"mcpServerAdoptedByInit", "node /opt/bramblet/bin/bramblet-mcp", 1, true}),
    test::caseName);

TEST(ProcessSampleTest, AFailedReadingIsReportedNotEmpty)
{
    ProcessSampling::Input input;
    // The raw error text is not passed on; the result carries a fixed message instead. Without an
    // error, a failed reading would look like a machine with no processes.
    input.reading.error = QStringLiteral("no /proc");
    const auto result = ProcessSampling::buildSample(input);
    EXPECT_EQ(result.error, QStringLiteral("Failed to read process table via ps."));
}

struct KindCase {
    const char *name;
    const char *command;
    bool inTree;
    ProcessKind kind;
};

class ProcessKindTest : public testing::TestWithParam<KindCase> {};

TEST_P(ProcessKindTest, Classifies)
{
    // The capital in "Codex" is deliberate: with that spelling in the set, the command
    // /usr/bin/codex is still not taken for a harness and falls back to projectProcess.
    const QSet<QString> harnesses{QStringLiteral("claude"), QStringLiteral("Codex")};
    EXPECT_EQ(processclass::classify(QString::fromUtf8(GetParam().command), GetParam().inTree, harnesses),
              GetParam().kind);
}

// Several commands fit more than one kind, so the cases fix which rule wins. The program started
// with "bramblet-mcp" in an argument is an MCP server before it is the program itself. What no
// rule knows is a projectProcess inside the tree and "other" outside it, while a bare "bramblet"
// is recognised even outside.
INSTANTIATE_TEST_SUITE_P(
    Commands, ProcessKindTest,
    testing::Values(
        KindCase{"mcpThroughAnInterpreter", "node /x/bramblet-mcp --stdio", false, ProcessKind::mcp},
        KindCase{"appStartedWithMcpArgument", "/opt/bramblet/bin/bramblet --x=bramblet-mcp", true, ProcessKind::mcp},
        KindCase{"harnessInsideABundle", "/a/Foo.app/Contents/MacOS/claude", true, ProcessKind::projectProcess},
        KindCase{"harness", "/usr/bin/claude --resume", false, ProcessKind::agentCli},
        KindCase{"capitalisedBinaryNeverMatches", "/usr/bin/codex", true, ProcessKind::projectProcess},
        KindCase{"watchdog", "sh bramblet-device-watchdog", false, ProcessKind::bramblet},
        KindCase{"jobKeeper", "/opt/bramblet/bin/bramblet-job-keeper --job 4", true, ProcessKind::bramblet},
        KindCase{"ptyLauncherBeforeItsExec", "/opt/bramblet/bin/bramblet-pty-launcher --slave-fd 5 --exec /bin/sh",
                 true, ProcessKind::bramblet},
        KindCase{"webEngineHelper", "/usr/lib/qt6/libexec/QtWebEngineProcess --type=renderer", true,
                 ProcessKind::cefHelper},
        KindCase{"bareName", "bramblet", false, ProcessKind::bramblet},
        KindCase{"other", "vim", false, ProcessKind::other}),
    test::caseName);

TEST(ProcessTreeTest, WalksAreBounded)
{
    // Builds one chain: 1000 hangs below the program and each later PID below the one before it.
    // PID p is therefore p - 999 links from the program, which gives 128 for 1127 and 129 for
    // 1128, one on each side of the limit.
    ParentMap parents;
    for (std::int32_t pid = 1000; pid < 1129; ++pid)
        parents.insert(pid, pid == 1000 ? kApp : pid - 1);
    EXPECT_TRUE(processclass::isInAppTree(1127, kApp, parents));  // 128 links
    EXPECT_FALSE(processclass::isInAppTree(1128, kApp, parents)); // 129 links
    // The parents lead from 5 to 6 to 7 and back to 5 without meeting the program. A walk without
    // a bound would not return.
    const ParentMap cycle{{5, 6}, {6, 7}, {7, 5}};
    EXPECT_FALSE(processclass::isInAppTree(5, kApp, cycle));

    // The search for a service has a shorter reach than the one for the program: 1096 is 96 links
    // below the service's process and still finds it, 1097 is 97 links below and does not.
    const QHash<std::int32_t, QUuid> services{{1000, QUuid::createUuid()}};
    EXPECT_TRUE(processclass::projectIdForProcess(1096, parents, services));
    EXPECT_FALSE(processclass::projectIdForProcess(1097, parents, services));
}

TEST(ProcessTreeTest, AnAgentWithOurMcpServerSixLevelsDownWasStartedByUs)
{
    // The agent is PID 10, followed by a chain of shells with the MCP server at the end: PID 16
    // for depth 6, PID 17 for depth 7. Only the first is near enough to prove that the program
    // started the agent.
    for (const int depth : {6, 7}) {
        QList<ProcessTableRow> rows{tableRow(10, 1, QStringLiteral("claude"))};
        for (int level = 1; level <= depth; ++level)
            rows.append(tableRow(10 + level, 10 + level - 1,
                                 level == depth ? QStringLiteral("bramblet-mcp") : QStringLiteral("sh")));
        const ChildrenMap children = processclass::childrenByParent(rows);
        EXPECT_EQ(processclass::isAppLaunchedAgent(10, rows.first().command, children), depth == 6) << depth;
    }
}

// Leaves the resident size at 0 and sets only the footprint, so a test that finds a size knows
// which of the two fields it came from.
ProcessTableRow footprintRow(std::int32_t pid, std::int32_t ppid, std::int64_t footprintKB, double cpu = 0,
                             bool defunct = false)
{
    ProcessTableRow row = tableRow(pid, ppid, QStringLiteral("qemu-part"), cpu, 0, defunct);
    row.footprintKB = footprintKB;
    return row;
}

TEST(ProcessTreeTest, FootprintCountsEachLiveProcessOnceAndSkipsChildrenOfTheExited)
{
    const QList<ProcessTableRow> rows{
        footprintRow(10, 1, 1000), footprintRow(11, 10, 200),
        footprintRow(12, 11, 30),  footprintRow(13, 10, 4, 0, true), // exited: no one's child
        footprintRow(14, 13, 5),                                     // below the exited one: not reached from 10
        footprintRow(20, 21, 7),                                     // a cycle
        footprintRow(21, 20, 8),
    };
    // 1000 + 200 + 30 KiB. The exited 13 with its 4 KiB is skipped, and with it 14, which can be
    // reached only through 13.
    EXPECT_EQ(processclass::processTreeFootprintBytes(10, rows), std::uint64_t(1230) * 1024);
    // An exited root is still measured, and so are its children that have not exited.
    EXPECT_EQ(processclass::processTreeFootprintBytes(13, rows), std::uint64_t(9) * 1024);
    // 20 and 21 name each other as parent. Each is counted once, 7 + 8 KiB, and the walk ends
    // instead of going round.
    EXPECT_EQ(processclass::processTreeFootprintBytes(20, rows), std::uint64_t(15) * 1024);
    // A root without a row has nothing to measure and gives 0, not an error.
    EXPECT_EQ(processclass::processTreeFootprintBytes(99, rows), 0u);
}

// An emulator of three processes among the program's own: one entry for the device, none for
// its processes, whichever way the lifetime counts it.
struct DeviceEntryCase {
    const char *name;
    bool listed;                          // the lifetime lists the device as started by us
    std::optional<qint64> shutsDownAfter; // seconds after the fixture clock
    ProcessOwnership ownership;
};

class ProcessDeviceEntryTest : public testing::TestWithParam<DeviceEntryCase> {};

TEST_P(ProcessDeviceEntryTest, OneEntryStandsForAllTheDevicesProcesses)
{
    const DeviceEntryCase &c = GetParam();
    // A fixed time, so that planned shut-downs and the text made from them can be compared
    // exactly.
    const QDateTime at(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    ProcessSampling::Input input;
    input.appPid = kApp;
    // 500, 501 and 502 form the emulator, outside the program's tree. 600 mentions the emulator in
    // its command but is not among the device's PIDs, so it keeps an entry of its own.
    input.reading.rows = {
        tableRow(kApp, 1, QStringLiteral("/opt/bramblet/bin/bramblet"), 1, 1024),
        footprintRow(500, 1, 2048, 30.5),
        footprintRow(501, 500, 1024, -3),
        footprintRow(502, 501, 1024, 4.5),
        tableRow(600, kApp, QStringLiteral("/usr/bin/adb -s emulator-5554 logcat"), 0.5),
    };
    // Row 1 is PID 500, the root of the device. The device's entry is expected to take its running
    // time from this row; 01:02:03 is 3600 + 120 + 3 = 3723 seconds.
    input.reading.rows[1].elapsed = QStringLiteral("01:02:03");
    input.reading.rows[1].elapsedSeconds = 3723;
    RunningDeviceProcesses pixel{DevicePlatform::android,
                                 QStringLiteral("Pixel_8"),
                                 QStringLiteral("Pixel 8"),
                                 500,
                                 {500, 501, 502},
                                 std::nullopt,
                                 QStringLiteral("emulator-5554")};
    RunningDeviceProcesses gone = pixel;
    gone.id = QStringLiteral("Gone");
    gone.rootPid = 700; // no row: no entry
    gone.pids = {700};
    // The search must see the full table, the program's own rows included, so it has to run before
    // rows are dropped or merged.
    input.findDevices = [&](const QList<ProcessTableRow> &rows) {
        EXPECT_EQ(rows.size(), 5);
        return QList<RunningDeviceProcesses>{pixel, gone};
    };
    // The snapshot tells three states apart: a missing key means the device is not ours, a key
    // without a time means ours with no shut-down planned, and a key with a time means ours until
    // then.
    if (c.listed) {
        input.deviceSnapshot.insert(QStringLiteral("android:Pixel_8"),
                                    c.shutsDownAfter ? std::optional(at.addSecs(*c.shutsDownAfter)) : std::nullopt);
    }
    const ProcessSampling::Result result = ProcessSampling::buildSample(input);
    QList<std::int32_t> pids;
    for (const ProcessInspectorEntry &entry : result.entries)
        pids << entry.pid;
    // The loads are 35 for the device, 1 for the program and 0.5 for adb. 501 and 502 do not
    // appear, because their load and memory are already part of the device's entry.
    EXPECT_EQ(pids, (QList<std::int32_t>{500, kApp, 600})) << "busiest first; the device's processes only in it";

    const ProcessInspectorEntry *device = entryFor(result.entries, 500);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->kind, ProcessKind::device);
    EXPECT_EQ(device->ownership, c.ownership);
    EXPECT_EQ(device->command, QStringLiteral("Pixel 8 (Pixel_8)"));
    // 30.5 + 0 + 4.5. Adding the -3 of process 501 as it stands would give 32.
    EXPECT_DOUBLE_EQ(device->cpuPercent, 35.0); // the negative share counts as none
    // 2048 + 1024 + 1024 KiB, read from the footprint, since the resident size of these rows is 0.
    EXPECT_DOUBLE_EQ(device->rssMB, 4.0);       // 4096 KiB over the tree
    EXPECT_EQ(device->ppid, 1);
    EXPECT_EQ(device->elapsed, QStringLiteral("01:02:03"));
    EXPECT_EQ(device->elapsedSeconds, 3723);
    EXPECT_TRUE(device->isKillAllowed);
    EXPECT_FALSE(device->killRestrictionReason);
    // A device belongs to no service, even when the program started it.
    EXPECT_FALSE(device->projectId);
    ASSERT_TRUE(device->device);
    EXPECT_EQ(device->device->serial, QStringLiteral("emulator-5554"));
    EXPECT_EQ(device->device->processCount, 3);
    EXPECT_EQ(device->device->shutsDownAt,
              c.shutsDownAfter ? std::optional(at.addSecs(*c.shutsDownAfter)) : std::nullopt);
    // The cases lie on both sides of the 600 seconds used here: 300 seconds ahead gives a text,
    // while 3600 seconds ahead still sets shutsDownAt but gives none.
    EXPECT_EQ(device->device->shutdownText(at),
              c.shutsDownAfter && *c.shutsDownAfter <= 600 ? std::optional(QStringLiteral("Shuts down in 5 min"))
                                                           : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Lifetimes, ProcessDeviceEntryTest,
                         testing::Values(DeviceEntryCase{"startedAndIdle", true, 300, ProcessOwnership::started},
                                         DeviceEntryCase{"startedShutDownLater", true, 3600, ProcessOwnership::started},
                                         DeviceEntryCase{"startedWithNoShutDownPlanned", true, std::nullopt,
                                                         ProcessOwnership::started},
                                         DeviceEntryCase{"notOurs", false, std::nullopt, ProcessOwnership::external}),
                         test::caseName);

TEST(ProcessOrderTest, BusiestFirstWithStrictStepsAndNaNLast)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto entry = [](std::int32_t pid, double cpu, double rss) {
        ProcessInspectorEntry e;
        e.pid = pid;
        e.cpuPercent = cpu;
        e.rssMB = rss;
        return e;
    };
    // Load decides first: 5.005 puts entry 4 ahead of the three at 5.0. Among those, memory
    // decides: 100.05, then 100.0, then 1. Entry 1 follows with 4.0, and entry 3 comes last
    // because its load is not a number, although it uses the most memory.
    QList<ProcessInspectorEntry> entries{entry(1, 4.0, 1),     entry(2, 5.0, 1),      entry(3, nan, 500),
                                         entry(4, 5.005, 300), entry(5, 5.0, 100.05), entry(6, 5.0, 100.0)};
    ProcessSampling::sortEntries(entries);
    QList<std::int32_t> order;
    for (const auto &e : entries)
        order.append(e.pid);
    EXPECT_EQ(order, (QList<std::int32_t>{4, 5, 6, 2, 1, 3}));

    // Many near-equal and not-a-number values: the order stays strict, so the sort never runs
    // past the ends (ASan builds watch this) and the result is sorted by the same keys.
    std::mt19937 random(7);
    QList<ProcessInspectorEntry> many;
    for (int i = 0; i < 5000; ++i) {
        // The loads are 5.0, 5.004 and 5.008, with a NaN in each 17th place. A comparison that
        // treats close values as equal could call neighbours equal but not the two ends, and
        // std::sort has undefined behaviour with an order that contradicts itself like that.
        const double cpu = i % 17 == 0 ? nan : 5.0 + double(random() % 3) * 0.004;
        many.append(entry(i, cpu, i % 13 == 0 ? nan : 100.0 + double(random() % 5) * 0.03));
    }
    ProcessSampling::sortEntries(many);
    // Entry 0 was given a NaN load and so began at the front; the sort has to move it and the
    // others like it to the end.
    EXPECT_TRUE(std::isnan(many.last().cpuPercent));
    EXPECT_FALSE(std::isnan(many.first().cpuPercent));
}

TEST(ProcessHistoryTest, TotalsLeaveOutExternalAndCountNegativesAsZero)
{
    QList<ProcessInspectorEntry> entries(3);
    entries[0].ownership = ProcessOwnership::inTree;
    entries[0].cpuPercent = 10;
    entries[0].rssMB = 100;
    entries[1].ownership = ProcessOwnership::suspectedOrphan;
    entries[1].cpuPercent = -5;
    entries[1].rssMB = std::numeric_limits<double>::quiet_NaN();
    entries[2].ownership = ProcessOwnership::external;
    entries[2].cpuPercent = 50;
    // The load is 10 + 0, as -5 counts as nothing and the external 50 is left out. The memory is
    // 100 + 0, as the NaN would otherwise spoil the sum. The orphan still counts as a process,
    // which makes two.
    const auto point = ProcessSampling::historyPoint(entries, QDateTime::fromSecsSinceEpoch(5));
    EXPECT_EQ(point.totalCPUPercent, 10);
    EXPECT_EQ(point.totalRSSMB, 100);
    EXPECT_EQ(point.orphanCount, 1);
    EXPECT_EQ(point.processCount, 2);
}

// A schedule the test fires by hand.
struct ManualSchedule {
    struct Pending {
        std::chrono::milliseconds delay;
        std::function<void()> fired;
        std::shared_ptr<bool> cancelled;
    };
    QList<Pending> pending;
    // The function returned keeps a pointer to this schedule, so the schedule must outlive the
    // inspector that uses it. Cancelling only sets a flag shared with the pending item; the item
    // stays in the list until fireNext() drops it.
    ProcessInspector::Schedule function()
    {
        return [this](std::chrono::milliseconds delay, std::function<void()> fired) {
            auto cancelled = std::make_shared<bool>(false);
            pending.append({delay, std::move(fired), cancelled});
            return std::function<void()>([cancelled] { *cancelled = true; });
        };
    }
    // Counts what could still fire. Cancelled items remain in the list, so its size would say too
    // much.
    int live() const
    {
        return int(std::count_if(pending.begin(), pending.end(), [](const Pending &p) { return !*p.cancelled; }));
    }
    // Fires the oldest item that was not cancelled and returns the delay it was scheduled with, or
    // nothing when none is left. No time passes, so a test checks the delay as a value.
    std::optional<std::chrono::milliseconds> fireNext()
    {
        while (!pending.isEmpty()) {
            // Taken out before it is called, because the callback may schedule the next round and
            // so append to this same list.
            Pending next = pending.takeFirst();
            if (*next.cancelled)
                continue;
            next.fired();
            return next.delay;
        }
        return std::nullopt;
    }
};

class ProcessInspectorTest : public testing::Test {
protected:
    // Two rows, the program and one child, so a sample taken from them has two entries. The
    // inspectors made here are locals of the tests and end before the schedule and clock they
    // refer to, which are members of the fixture.
    std::unique_ptr<ProcessInspector> make(qint64 historyLimit = 900)
    {
        table->reading.rows = {tableRow(kApp, 1, QStringLiteral("/opt/bramblet/bin/bramblet"), 3, 2048),
                               tableRow(200, kApp, QStringLiteral("npm run dev"), 1, 1024)};
        ProcessInspector::Options options;
        options.table = table;
        options.appPid = kApp;
        options.historyLimit = historyLimit;
        options.schedule = schedule.function();
        // Reads the member on each call, so a test moves time on by assigning to clock.
        options.now = [this] { return clock; };
        return std::make_unique<ProcessInspector>(options);
    }
    // Waits until the history has exactly this many points and no refresh is running. One sample
    // too many makes it fail just as one too few does.
    bool sampled(ProcessInspector &inspector, qsizetype count)
    {
        return test::waitUntil([&] { return inspector.history().size() == count && !inspector.isRefreshing(); });
    }
    // Shared with the inspector, so a test can change the rows or set an error after the inspector
    // was made and the next refresh sees it.
    std::shared_ptr<FixtureTable> table = std::make_shared<FixtureTable>();
    ManualSchedule schedule;
    QDateTime clock = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
};

TEST_F(ProcessInspectorTest, SamplesOnlyWhileVisibleAtTheIntervalInForce)
{
    auto inspector = make();
    inspector->observeAppActivity();
    // Gives anything posted by observeAppActivity() the chance to run, so that an empty history
    // really means no sample was started.
    test::runPostedEvents();
    EXPECT_TRUE(inspector->history().isEmpty()); // no window on screen yet
    inspector->setWindowsVisible(true);
    ASSERT_TRUE(sampled(*inspector, 1)); // at once
    inspector->setWindowsVisible(true);  // a second notice starts no second loop
    // Waited for, since the next round may be scheduled only after the sample has reached the
    // history. A second loop would show as two live items.
    ASSERT_TRUE(test::waitUntil([&] { return schedule.live() == 1; }));
    EXPECT_EQ(schedule.pending.last().delay, std::chrono::milliseconds(10000));
    EXPECT_EQ(inspector->entries().size(), 2);

    inspector->setSamplingInterval(std::chrono::milliseconds(2000)); // the Process Manager opened
    // The item already pending keeps its old delay; the new interval holds from the round
    // scheduled after it, as the 2000 checked below shows.
    EXPECT_EQ(schedule.fireNext(), std::chrono::milliseconds(10000));
    ASSERT_TRUE(sampled(*inspector, 2));
    ASSERT_TRUE(test::waitUntil([&] { return schedule.live() == 1; }));
    EXPECT_EQ(schedule.pending.last().delay, std::chrono::milliseconds(2000));

    inspector->setWindowsVisible(false);
    // Hiding the windows cancels the pending round at once instead of letting it fire and find
    // nothing to do.
    EXPECT_EQ(schedule.live(), 0);
    EXPECT_FALSE(inspector->isLoopRunning());
    inspector->setWindowsVisible(true);
    // Showing the windows again samples straight away, without waiting for an interval: the third
    // point arrives though nothing was fired by hand.
    ASSERT_TRUE(sampled(*inspector, 3));
    inspector->stopObservingAppActivity();
    EXPECT_EQ(schedule.live(), 0);
}

TEST_F(ProcessInspectorTest, HistoryIsBoundedAndALowLimitRaised)
{
    // A limit of 60 is too low and becomes 120; the tests that use 900 get what they ask for.
    EXPECT_EQ(make(60)->historyLimit(), 120);
    auto inspector = make(900);
    // One refresh more than the limit. The first point is stamped 09:00:10, so when the 901st
    // arrives that point is dropped and 09:00:20 becomes the oldest. Calling refresh() directly
    // needs neither visible windows nor the schedule.
    for (int i = 0; i < 901; ++i) {
        clock = clock.addSecs(10);
        QCoro::waitFor(inspector->refresh());
    }
    ASSERT_EQ(inspector->history().size(), 900);
    EXPECT_EQ(inspector->history().first().timestamp, QDateTime(QDate(2026, 3, 1), QTime(9, 0, 20), Qt::UTC));
}

TEST_F(ProcessInspectorTest, AFailedReadingEmptiesTheListAndAddsAZeroPoint)
{
    auto inspector = make();
    QCoro::waitFor(inspector->refresh());
    ASSERT_EQ(inspector->entries().size(), 2);
    // The rows are left in place, so the empty list that follows can only come from the error,
    // which has to win over rows that are present.
    table->reading.error = QStringLiteral("gone");
    QCoro::waitFor(inspector->refresh());
    EXPECT_EQ(inspector->lastError(), QStringLiteral("Failed to read process table via ps."));
    EXPECT_TRUE(inspector->entries().isEmpty());
    // The failure adds a point with no processes, so it shows in the history instead of leaving a
    // gap.
    EXPECT_EQ(inspector->history().last().processCount, 0);
    table->reading.error.reset();
    QCoro::waitFor(inspector->refresh());
    // The error lasts only until a refresh succeeds.
    EXPECT_FALSE(inspector->lastError());
}

TEST_F(ProcessInspectorTest, TerminationBlockedOrThroughTheService)
{
    auto inspector = make();
    const QUuid serviceId = QUuid::createUuid();
    QList<QUuid> stopped;
    ProcessInspector::Environment environment;
    // Makes PID 200 the process of the service. As the service also counts as active, terminating
    // that entry has to stop the service and not signal the process.
    environment.servicePids = [&] { return QHash<std::int32_t, QUuid>{{200, serviceId}}; };
    environment.isServiceActive = [&](const QUuid &id) { return id == serviceId; };
    environment.stopService = [&](QUuid id) -> QCoro::Task<void> {
        stopped.append(id);
        table->reading.rows.removeLast(); // the service's process is gone
        co_return;
    };
    inspector->setEnvironment(environment);
    QCoro::waitFor(inspector->refresh());

    // The message is the restriction reason the entry already carries, so the list and the refusal
    // tell the user the same.
    const auto blocked = QCoro::waitFor(inspector->terminate(*entryFor(inspector->entries(), kApp)));
    EXPECT_EQ(blocked, std::pair(TerminateOutcome::blocked, QStringLiteral("Bramblet is protected.")));

    const auto viaService = QCoro::waitFor(inspector->terminate(*entryFor(inspector->entries(), 200)));
    EXPECT_EQ(viaService,
              std::pair(TerminateOutcome::stoppedViaProjectControls, QStringLiteral("Stopped via project controls.")));
    // Comparing the whole list shows that the service was stopped once, and that the blocked
    // attempt before it did not reach this code.
    EXPECT_EQ(stopped, QList<QUuid>{serviceId});
}

TEST_F(ProcessInspectorTest, ADeviceIsShutDownThroughTheDeviceCodeAndForgottenOnlyWhenItWent)
{
    auto inspector = make();
    // Appended last, because the shut-down below removes the last row to make the emulator
    // disappear.
    table->reading.rows.append(tableRow(500, 1, QStringLiteral("qemu-system-x86_64 -avd Pixel_8"), 20));
    bool running = true;
    // What the shut-down returns: a text means that it failed and why, no value means that it
    // worked.
    std::optional<QString> failure = QStringLiteral("adb couldn't shut the emulator down.");
    QList<QString> shutDown;
    QList<QString> forgotten;
    // The key is present without a time, so the device counts as started by the program with no
    // shut-down planned.
    DeviceLifetimeSnapshot snapshot{{QStringLiteral("android:Pixel_8"), std::nullopt}};
    // Taken once per sample, so this also counts how often the list was built.
    int snapshotsTaken = 0;
    ProcessInspector::Environment environment;
    environment.findDevices = [&running](const QList<ProcessTableRow> &) {
        if (!running)
            return QList<RunningDeviceProcesses>{};
        return QList<RunningDeviceProcesses>{{DevicePlatform::android,
                                              QStringLiteral("Pixel_8"),
                                              QStringLiteral("Pixel 8"),
                                              500,
                                              {500},
                                              std::nullopt,
                                              std::nullopt}};
    };
    environment.deviceSnapshot = [&] {
        ++snapshotsTaken;
        return snapshot;
    };
    // Plays the device code. Only on success do the device and its row vanish, so a sample taken
    // after a failure still finds both.
    environment.shutDownDevice = [&](DeviceProcess device) -> QCoro::Task<std::optional<QString>> {
        shutDown << device.id;
        if (!failure) {
            running = false;
            table->reading.rows.removeLast();
        }
        co_return failure;
    };
    // Removes the key from the snapshot as the real bookkeeping would, so a device forgotten too
    // early would no longer show as started.
    environment.forgetDevice = [&](DevicePlatform platform, const QString &id) {
        forgotten << processclass::deviceKey(platform, id);
        snapshot.remove(processclass::deviceKey(platform, id));
    };
    inspector->setEnvironment(environment);
    QCoro::waitFor(inspector->refresh());
    EXPECT_EQ(snapshotsTaken, 1);
    ASSERT_NE(entryFor(inspector->entries(), 500), nullptr);
    // A copy, since terminate() samples again and the entry in the inspector's list may be
    // replaced meanwhile. It is also used for the second attempt.
    const ProcessInspectorEntry device = *entryFor(inspector->entries(), 500);
    EXPECT_EQ(device.ownership, ProcessOwnership::started);

    // A failed shut-down keeps the device ours and says why; the list is sampled again.
    EXPECT_EQ(QCoro::waitFor(inspector->terminate(device)),
              std::pair(TerminateOutcome::failed, QStringLiteral("adb couldn't shut the emulator down.")));
    EXPECT_TRUE(forgotten.isEmpty());
    // The second snapshot comes from the new sample made after the failure, so the list shows the
    // state the failed attempt left behind.
    EXPECT_EQ(snapshotsTaken, 2);
    EXPECT_EQ(entryFor(inspector->entries(), 500)->ownership, ProcessOwnership::started);

    failure.reset();
    EXPECT_EQ(QCoro::waitFor(inspector->terminate(device)),
              std::pair(TerminateOutcome::terminated, QStringLiteral("Shut down Pixel 8.")));
    // Both attempts reached the device code, but only the successful one led to the device being
    // forgotten.
    EXPECT_EQ(shutDown, (QList<QString>{QStringLiteral("Pixel_8"), QStringLiteral("Pixel_8")}));
    EXPECT_EQ(forgotten, QList<QString>{QStringLiteral("android:Pixel_8")});
    EXPECT_EQ(entryFor(inspector->entries(), 500), nullptr) << "gone after the refresh";
}

} // namespace
} // namespace bramblet
