// The performance profiler over real folders on a hand-moved clock: its state file (defaults,
// undecodable files, runs that are gone), runs started and closed at launch and termination and
// read back with python3's json, the folder moving with the profile, retention, samples with their
// process snapshot taken off the GUI thread, timing lines, and the classification of processes.

#include "metrics/PerformanceProfiler.h"
#include "model/Log.h"
#include "support/EventLoop.h"
#include "support/Python3.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// What python3's json makes of a file: "key=value" per line for the keys asked, or the error.
std::string profilerPythonRead(const QString &path, const QStringList &keys, bool jsonLines = false)
{
    // Arguments are the path, the comma-joined keys and "1" for a file with one object per line.
    // Keys are joined with ";" and objects with "|", so two lines asked for "a,b" read
    // "a=1;b=2|a=3;b=4". A missing key prints <absent>, while a JSON null would print None and a
    // JSON true prints True, so the expected strings below tell the three apart.
    const QString script =
        QStringLiteral("import json,sys\n"
                       "p,keys,lines=sys.argv[1],sys.argv[2].split(','),sys.argv[3]=='1'\n"
                       "objs=[json.loads(l) for l in open(p)] if lines else [json.load(open(p))]\n"
                       "print('|'.join(';'.join('%s=%s'%(k,o.get(k,'<absent>')) for k in keys) for o in objs))\n");
    QProcess python;
    python.start(
        python3Program(),
        {QStringLiteral("-c"), script, path, keys.join(u','), jsonLines ? QStringLiteral("1") : QStringLiteral("0")});
    python.waitForFinished(kProgramDeadlineMs);
    // Errors are appended to the answer, so a missing or malformed file makes the comparison fail
    // with python's traceback in the message.
    const QString answer = QString::fromUtf8(python.readAllStandardOutput()).trimmed() +
        QString::fromUtf8(python.readAllStandardError()).trimmed();
    return answer.toStdString();
}

// The options hold lambdas that capture this object, so it has to outlive the profiler; the tests
// get that by declaring the world before the profiler.
struct ProfilerWorld {
    TempDir dir;
    // Moves only when a test assigns it, which is what makes exact timestamps in the expected
    // files possible.
    QDateTime clock = QDateTime(QDate(2026, 3, 1), QTime(8, 30), Qt::UTC);
    // Atomic because readRows increments it on the refresh thread while the test reads it on its
    // own.
    std::atomic<int> reads{0};
    QList<ProcessTableRow> rows;

    QString profile() const { return dir.filePath(QStringLiteral("profile")); }
    QString perf() const { return profile() + QStringLiteral("/metrics/perf"); }
    PerformanceProfiler::Options options()
    {
        PerformanceProfiler::Options o;
        o.now = [this] { return clock; };
        // Periodic sampling stays off, so the sample file holds just the lines a test asks for.
        o.runTimer = false;
        o.ownPid = 100;
        o.osVersion = QStringLiteral("Test OS 1");
        o.buildNumber = QStringLiteral("42");
        o.appResidentMB = [] { return 12.5; };
        // The reader gets its own copy and never touches the member from another thread. As a
        // consequence rows must be filled before make(); later changes do not reach the profiler.
        auto copy = rows;
        o.readRows = [this, copy] {
            ++reads;
            return std::optional(copy);
        };
        return o;
    }
    std::unique_ptr<PerformanceProfiler> make() { return std::make_unique<PerformanceProfiler>(profile(), options()); }
    void writeState(const QByteArray &json) { dir.write(QStringLiteral("profile/metrics/perf/state.json"), json); }
    // Writes a run as it looks while still open: there is no endedAt and no stopReason. The same
    // id goes into the folder name and into runId.
    void writeMeta(const QString &run, const QString &startedAt)
    {
        dir.write(
            QStringLiteral("profile/metrics/perf/runs/%1/meta.json").arg(run),
            QStringLiteral(R"({"schemaVersion":1,"runId":"%1","scenario":"auto_session","triggeredBy":"app_launch",)"
                           R"("appVersion":"1.0.0","buildNumber":"1","osVersion":"x","startedAt":"%2"})")
                .arg(run, startedAt)
                .toUtf8());
    }
};

// The default of 1024 KB is 1 MB, so a row counted by mistake shows up as a whole unit in the
// memory sums.
ProcessTableRow profilerRow(qint32 pid, qint32 ppid, const QString &command, qint64 rssKB = 1024)
{
    ProcessTableRow row;
    row.pid = pid;
    row.ppid = ppid;
    row.command = command;
    row.rssKB = rssKB;
    return row;
}

// Holds the four required keys and nothing else. With no activeRunId, a launch from this state has
// no earlier run to close.
const QByteArray kEnabledState =
    R"({"schemaVersion":2,"enabled":true,"samplingIntervalSec":60,"retentionRunLimit":30})";

} // namespace

TEST(PerformanceProfiler, StateFileDefaultsAndFailures)
{
    {
        ProfilerWorld world;
        auto profiler = world.make();
        for (const char *folder : {"", "/runs", "/reports"})
            EXPECT_TRUE(QDir(world.perf() + QLatin1String(folder)).exists()) << folder;
        EXPECT_EQ(profiler->state(), PerformanceProfiler::ProfilerState());
        EXPECT_EQ(profiler->state().samplingIntervalSec, 60);
        EXPECT_FALSE(QFile::exists(world.perf() + QStringLiteral("/state.json"))) << "loading writes nothing";
    }
    // One flag covers both outcomes: a file that loads leaves the profiler enabled and logs no
    // failure, a rejected one leaves it disabled and logs the failure.
    struct Case {
        const char *what;
        QByteArray json;
        bool loads;
    };
    // Four of the rejected files say enabled is true, so a disabled profiler proves that the whole
    // file was refused and not read key by key with defaults for the rest.
    for (const Case &c : QList<Case>{
             {"no interval", R"({"schemaVersion":2,"enabled":true,"retentionRunLimit":30})", false},
             {"no limit", R"({"schemaVersion":2,"enabled":true,"samplingIntervalSec":60})", false},
             {"no switch", R"({"schemaVersion":2,"samplingIntervalSec":60,"retentionRunLimit":30})", false},
             {"no version", R"({"enabled":true,"samplingIntervalSec":60,"retentionRunLimit":30})", false},
             {"fractional seconds",
              R"({"schemaVersion":2,"enabled":true,"samplingIntervalSec":60,"retentionRunLimit":30,)"
              R"("lastStartedAt":"2026-03-01T08:30:00.250Z"})",
              false},
             {"not json", "{", false},
             {"optional keys absent", kEnabledState, true},
         }) {
        ProfilerWorld world;
        world.writeState(c.json);
        // Has to exist before make(), because the state is loaded during construction.
        LogCapture log;
        auto profiler = world.make();
        EXPECT_EQ(profiler->isEnabled(), c.loads) << c.what;
        EXPECT_EQ(!log.lines().isEmpty() &&
                      log.lines().first().startsWith(QStringLiteral("[PerformanceProfiler] loadState failed: ")),
                  !c.loads)
            << c.what;
    }
}

// The state names an active run that has no folder under runs. Loading forgets it in memory only,
// and the key disappears from disk with the next save, left out entirely instead of written as
// null.
TEST(PerformanceProfiler, ARunThatIsGoneIsDroppedAndSavingLeavesAbsentKeysOut)
{
    ProfilerWorld world;
    world.writeState(R"({"schemaVersion":2,"enabled":true,"samplingIntervalSec":60,"retentionRunLimit":30,)"
                     R"("activeRunId":"20260301-083000-deadbeef"})");
    auto profiler = world.make();
    EXPECT_EQ(profiler->activeRunId(), std::nullopt);
    EXPECT_TRUE(world.dir.read(QStringLiteral("profile/metrics/perf/state.json")).contains("deadbeef"))
        << "only the next save rewrites the file";
    profiler->saveState();
    EXPECT_EQ(
        profilerPythonRead(world.perf() + QStringLiteral("/state.json"), {"activeRunId", "enabled", "schemaVersion"}),
        "activeRunId=<absent>;enabled=True;schemaVersion=2");
}

TEST(PerformanceProfiler, APlainFileWhereThePerfFolderGoes)
{
    ProfilerWorld world;
    // A file at this path keeps the folder from being created, so both loading and saving must
    // fail with a log line and no crash.
    world.dir.write(QStringLiteral("profile/metrics/perf"), "not a folder");
    LogCapture log;
    auto profiler = world.make();
    profiler->saveState();
    // Fatal on a mismatch, since the next two lines index into the list. Construction logs the
    // first line and the explicit save the second.
    ASSERT_EQ(log.lines().size(), 2);
    EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("[PerformanceProfiler] loadState failed: ")));
    EXPECT_TRUE(log.lines()[1].startsWith(QStringLiteral("[PerformanceProfiler] saveState failed: ")));
    EXPECT_FALSE(profiler->isEnabled());
}

// Follows one process from start to end: a run left open by an earlier process is closed, a new
// one is started, a repeated launch is ignored, and termination closes the new run.
TEST(PerformanceProfiler, LaunchClosesTheLeftOverRunAndStartsOne)
{
    ProfilerWorld world;
    const QString old = QStringLiteral("20260228-120000-0badc0de");
    // Without this meta file the run would count as gone and be dropped on load, leaving
    // handleLaunch nothing to close.
    world.writeMeta(old, QStringLiteral("2026-02-28T12:00:00Z"));
    world.writeState(R"({"schemaVersion":2,"enabled":true,"samplingIntervalSec":60,"retentionRunLimit":30,)"
                     R"("activeRunId":"20260228-120000-0badc0de"})");
    auto profiler = world.make();
    ASSERT_EQ(profiler->activeRunId(), old);
    profiler->handleLaunch();
    // The old run ends at the time of this launch, 08:30 on the test clock, since that is the
    // clock reading when it is recovered.
    EXPECT_EQ(profilerPythonRead(profiler->runFolder(old) + QStringLiteral("/meta.json"), {"endedAt", "stopReason"}),
              QStringLiteral("endedAt=2026-03-01T08:30:00Z;stopReason=recovered_on_launch").toStdString());
    const std::optional<QString> run = profiler->activeRunId();
    // Guards the dereferences below and makes sure the id is a new one, not the recovered run's.
    ASSERT_TRUE(run && *run != old);
    // The id is 8 date digits, a dash, 6 time digits, a dash and 8 random characters: 8 + 1 + 6 +
    // 1 + 8 = 24.
    EXPECT_EQ(run->size(), 24);
    // The id carries local time, whereas the timestamps inside the JSON files are UTC, so the two
    // can differ by the zone's offset.
    EXPECT_TRUE(run->startsWith(world.clock.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss-"))));
    EXPECT_EQ(profilerPythonRead(profiler->runFolder(*run) + QStringLiteral("/meta.json"),
                                 {"scenario", "triggeredBy", "label", "appVersion", "buildNumber", "endedAt"}),
              QStringLiteral("scenario=auto_session;triggeredBy=app_launch;label=<absent>;appVersion=1.0.0;"
                             "buildNumber=42;endedAt=<absent>")
                  .toStdString());
    // Starting a run also saves the state, which is how the next launch can find the run if this
    // process dies.
    EXPECT_EQ(profilerPythonRead(world.perf() + QStringLiteral("/state.json"), {"activeRunId", "lastStartedAt"}),
              QStringLiteral("activeRunId=%1;lastStartedAt=2026-03-01T08:30:00Z").arg(*run).toStdString());

    // A second launch in the same process does nothing.
    profiler->handleLaunch();
    EXPECT_EQ(profiler->activeRunId(), run);

    // Termination closes it.
    world.clock = world.clock.addSecs(90);
    // 90 seconds after 08:30:00 gives the 08:31:30 expected as endedAt.
    profiler->stopRun(QStringLiteral("app_terminate"));
    EXPECT_EQ(profilerPythonRead(profiler->runFolder(*run) + QStringLiteral("/meta.json"), {"endedAt", "stopReason"}),
              QStringLiteral("endedAt=2026-03-01T08:31:30Z;stopReason=app_terminate").toStdString());
    EXPECT_FALSE(profiler->activeRunId());

    // Two runs in the same second differ by their random part.
    EXPECT_NE(PerformanceProfiler::makeRunId(world.clock), PerformanceProfiler::makeRunId(world.clock));
}

// With no state file the profiler is disabled by default. Each entry point is called once and must
// leave the runs folder empty, write no state and start no process read.
TEST(PerformanceProfiler, DisabledItWritesNothing)
{
    ProfilerWorld world;
    auto profiler = world.make();
    profiler->handleLaunch();
    EXPECT_EQ(profiler->startRun(QStringLiteral("x"), std::nullopt, QStringLiteral("y")), std::nullopt);
    profiler->recordSample(QStringLiteral("timer"));
    profiler->recordTiming(QStringLiteral("layout_switch"), 0.5, true, {});
    profiler->stopRun(QStringLiteral("app_terminate"));
    EXPECT_TRUE(QDir(world.perf() + QStringLiteral("/runs")).isEmpty());
    EXPECT_FALSE(QFile::exists(world.perf() + QStringLiteral("/state.json")));
    EXPECT_EQ(world.reads.load(), 0) << "no refresh of the process table";
}

TEST(PerformanceProfiler, TheFolderMovesWithTheProfile)
{
    ProfilerWorld world;
    world.writeState(kEnabledState);
    auto profiler = world.make();
    profiler->handleLaunch();
    const QString run = *profiler->activeRunId();
    // The same folder spelled otherwise.
    profiler->updateConfigFolder(world.profile() + QStringLiteral("/./sub/../"));
    EXPECT_EQ(profiler->perfFolder(), world.perf());

    const QString other = world.dir.filePath(QStringLiteral("other"));
    // A real move carries the state in memory along: the new folder receives a state file that
    // still names the active run.
    profiler->updateConfigFolder(other);
    EXPECT_EQ(profilerPythonRead(other + QStringLiteral("/metrics/perf/state.json"), {"activeRunId", "enabled"}),
              QStringLiteral("activeRunId=%1;enabled=True").arg(run).toStdString());
    // Installed after the move, so the single line counted below can only come from stopRun.
    LogCapture log;
    // The run's meta file was written under the old profile, so closing it from the new one fails.
    // The active run is cleared all the same, and the profiler is not stuck with a run it cannot
    // close.
    profiler->stopRun(QStringLiteral("app_terminate"));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("[PerformanceProfiler] stopRun failed for ") + run +
                                               QStringLiteral(": ")));
    EXPECT_FALSE(profiler->activeRunId());
}

// The limit has a floor of 2, so 0 and 1 both keep two runs. A pinned run comes on top of the
// limit: with 31 runs and a limit of 30, run01 to run30 fill the limit and the pinned run00 stays
// as the 31st.
TEST(PerformanceProfiler, RetentionKeepsTheNewestTheActiveAndThePinned)
{
    struct Case {
        const char *what;
        int limit;
        int runs;
        bool pinOldest;
        int kept;
    };
    for (const Case &c : QList<Case>{{"limit 0 keeps 2", 0, 5, false, 2},
                                     {"limit 1 keeps 2", 1, 5, false, 2},
                                     {"pinned oldest of 31 with 30", 30, 31, true, 31},
                                     {"31 with 30", 30, 31, false, 30}}) {
        ProfilerWorld world;
        QStringList runs;
        for (int i = 0; i < c.runs; ++i) {
            runs << QStringLiteral("20260101-0000%1-0000000%2").arg(i % 60, 2, 10, QLatin1Char('0')).arg(i % 10);
            // Two-digit padding makes name order match start order, and the oldest run gets the
            // name run00 that the pinned state refers to.
            runs.last() = QStringLiteral("run%1").arg(i, 2, 10, QLatin1Char('0'));
            // Runs start one minute apart, so the age order is unambiguous.
            world.writeMeta(runs.last(),
                            QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(60 * i).toString(Qt::ISODate));
        }
        world.dir.write(QStringLiteral("profile/metrics/perf/runs/broken/meta.json"), "{");
        // The object is left open here so that the pin can be appended; the closing brace is added
        // when the state is written.
        QString state = QStringLiteral(R"({"schemaVersion":2,"enabled":true,"samplingIntervalSec":60,)"
                                       R"("retentionRunLimit":%1)")
                            .arg(c.limit);
        if (c.pinOldest)
            state += QStringLiteral(R"(,"pinnedBaselineRunId":"run00")");
        world.writeState((state + u'}').toUtf8());
        auto profiler = world.make();
        // Called directly, without a launch, so no new run is created that would shift the counts.
        profiler->enforceRetention();
        QStringList left = QDir(world.perf() + QStringLiteral("/runs")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // Taking the broken folder out of the list also leaves only readable runs for the count
        // below.
        EXPECT_TRUE(left.removeOne(QStringLiteral("broken"))) << c.what << ": an unreadable run is never deleted";
        EXPECT_EQ(left.size(), c.kept) << c.what;
        EXPECT_TRUE(left.contains(runs.last())) << c.what << ": the newest stays";
    }
}

// A sample is written at once with the last finished process snapshot, while a refresh runs in the
// background. The clock is moved by hand to step past the 5 second limit between refreshes.
TEST(PerformanceProfiler, SamplesAndTimingLines)
{
    ProfilerWorld world;
    // Must come before make(), which copies the rows. The sizes are 200 MB and 100 MB in KB.
    world.rows = {profilerRow(100, 1, QStringLiteral("/opt/bramblet/bin/bramblet --x"), 204800),
                  profilerRow(200, 100, QStringLiteral("/usr/bin/claude --resume"), 102400)};
    world.writeState(kEnabledState);
    auto profiler = world.make();
    profiler->setSnapshotProvider([] { return QMap<QString, QString>{{"workspaceCount", "2"}}; });
    profiler->handleLaunch();
    const QString run = *profiler->activeRunId();

    profiler->recordSample(QStringLiteral("timer"));
    profiler->recordSample(QStringLiteral("layout_switch")); // within 5 s: no second refresh
    // The wait runs the event loop until the refresh is over; the two samples above were written
    // before that and so still carry zeros.
    ASSERT_TRUE(waitUntil([&] { return !profiler->isRefreshingProcesses(); }));
    EXPECT_EQ(world.reads.load(), 1);
    world.clock = world.clock.addSecs(10);
    // Ten seconds on, this sample may start another refresh, but its line already shows the first
    // one's result: 102400 KB / 1024 = 100 MB for claude.
    profiler->recordSample(QStringLiteral("workspace_switch"));
    const QString samples = run + QStringLiteral("/samples.jsonl");
    EXPECT_EQ(profilerPythonRead(profiler->runFolder(run) + QStringLiteral("/samples.jsonl"),
                                 {"trigger", "brambletCount", "claudeRSSMB", "appResidentMB"}, true),
              QStringLiteral("trigger=timer;brambletCount=0;claudeRSSMB=0;appResidentMB=12.5|"
                             "trigger=layout_switch;brambletCount=0;claudeRSSMB=0;appResidentMB=12.5|"
                             "trigger=workspace_switch;brambletCount=1;claudeRSSMB=100;appResidentMB=12.5")
                  .toStdString())
        << "the first samples carry zeros, later ones the last finished refresh";
    // Checked on the raw bytes, since python would print the nested object in its own notation.
    // The count stays a JSON string, as the provider gave it.
    EXPECT_TRUE(world.dir.read(QStringLiteral("profile/metrics/perf/runs/") + samples)
                    .contains(R"("metadata":{"workspaceCount":"2"})"));

    // Durations become whole milliseconds by cutting, not rounding: 0.4 ms gives 0 and 1999.6 ms
    // gives 1999. A negative duration is raised to 0. With no success value given, the key is left
    // out.
    for (double seconds : {0.0004, 1.9996, -3.0})
        profiler->recordTiming(QStringLiteral("layout_switch"), seconds, std::nullopt, {{"source", "click"}});
    profiler->recordTiming(QStringLiteral("workspace_switch"), 0.25, true, {{"fromWorkspaceId", "none"}});
    EXPECT_EQ(profilerPythonRead(profiler->runFolder(run) + QStringLiteral("/events.jsonl"),
                                 {"eventType", "durationMs", "success"}, true),
              QStringLiteral("eventType=layout_switch;durationMs=0;success=<absent>|"
                             "eventType=layout_switch;durationMs=1999;success=<absent>|"
                             "eventType=layout_switch;durationMs=0;success=<absent>|"
                             "eventType=workspace_switch;durationMs=250;success=True")
                  .toStdString());
}

// A pure function of the rows and the own pid, so no profiler or folder is needed. One process may
// count under several kinds: pid 130 is both claude and mcp.
TEST(PerformanceProfiler, ProcessesAreCountedByKind)
{
    const QList<ProcessTableRow> rows{
        profilerRow(100, 1, QStringLiteral("/opt/bramblet/bin/bramblet"), 2048),
        profilerRow(110, 100, QStringLiteral("/opt/bramblet/libexec/QtWebEngineProcess --type=renderer"), 1024),
        profilerRow(120, 100, QStringLiteral("/bin/sh -l")),
        profilerRow(130, 120, QStringLiteral("node /usr/bin/claude --mcp bramblet-mcp")),    // ours, both kinds
        profilerRow(140, 1, QStringLiteral("/home/u/.bramblet/bin/bramblet-mcp")),           // orphan: parent is init
        profilerRow(150, 999, QStringLiteral("/home/u/.bramblet/bin/bramblet-mcp --stdio")), // orphan: parent gone
        profilerRow(160, 100, QStringLiteral("Codex exec")),
    };
    const PerformanceProfiler::ProcessSnapshot s = PerformanceProfiler::makeProcessSnapshot(rows, 100);
    EXPECT_EQ(s.brambletCount, 1);
    // Only the main process's 2048 KB count here; the web engine helper's 1024 KB are left out, or
    // the sum would be 3.
    EXPECT_DOUBLE_EQ(s.brambletRSSMB, 2);
    EXPECT_EQ(s.cefHelperCount, 1);
    // Pids 130, 140 and 150: the two orphans count here as well, although they do not descend from
    // pid 100.
    EXPECT_EQ(s.mcpCount, 3);
    // Pid 130 is no orphan because its parent, the shell 120, is in the table.
    EXPECT_EQ(s.orphanMCPCount, 2);
    EXPECT_EQ(s.claudeCount, 1);
    // The row is spelled "Codex" with a capital, so the match ignores case.
    EXPECT_EQ(s.codexCount, 1);
    // An empty table gives the default snapshot, with no special result for a missing own process.
    EXPECT_EQ(PerformanceProfiler::makeProcessSnapshot({}, 100), PerformanceProfiler::ProcessSnapshot());
}
