/*
 * Checks how memory samples become JSON lines on disk and what triggers them. MemoryLog gets its
 * process table, system state, time and own pid through Options, so the fixture sets sizes by
 * hand; recordSample appends a line and returns growth notices, and recordAgentExit draws on the
 * sample before it. The sampler fixture also acts as MemorySampleHost: the sampler asks it what to
 * measure and hands notices back to it. Its tests wait for sampleRecorded before they read the
 * file. One further test reads the real process table.
 */
#include "agents/MemoryLog.h"
#include "agents/MemorySampler.h"

#include "config/ManualClock.h"
#include "model/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QProcess>

#include <unistd.h>

using namespace bramblet;
using namespace std::chrono_literals;
using bramblet::test::TempDir;
using bramblet::test::waitUntil;

namespace {

// Pid of the application in the written table, where the agent's terminal and the service are its
// children.
constexpr qint32 kOwnPid = 500;

MemoryLog::ProcessRow memoryRow(qint32 pid, qint32 ppid, const QString &command, qint64 elapsedSeconds, qint64 rssKB,
                                bool defunct)
{
    MemoryLog::ProcessRow row;
    row.pid = pid;
    row.ppid = ppid;
    row.command = command;
    row.elapsedSeconds = elapsedSeconds;
    row.rssKB = rssKB;
    row.isDefunct = defunct;
    return row;
}

// A process table the test writes: the application, one agent terminal with its program below
// it, one service and one tab.
struct Table {
    // Sizes are KB in multiples of 1024, so the MB values in the log come out whole.
    qint64 appKB = 100 * 1024;
    qint64 agentKB = 200 * 1024;
    bool empty = false;

    QList<MemoryLog::ProcessRow> rows() const
    {
        if (empty)
            return {};
        // Sums the tests rely on: the agent's tree is 4 + 200 = 204 MB and the service's 50 + 300
        // = 350 MB. Pid 900 is the biggest row but defunct, so it must not show up among the
        // largest.
        return {
            memoryRow(kOwnPid, 1, QStringLiteral("/usr/bin/bramblet"), 3600, appKB, false),
            memoryRow(600, kOwnPid, QStringLiteral("/bin/zsh -l"), 125, 4 * 1024, false),
            memoryRow(601, 600, QStringLiteral("node /home/u/.local/bin/claude --resume"), 120, agentKB, false),
            memoryRow(700, kOwnPid, QStringLiteral("npm run dev"), 60, 50 * 1024, false),
            memoryRow(701, 700, QStringLiteral("/usr/bin/node server.js"), 60, 300 * 1024, false),
            memoryRow(800, 1, QStringLiteral("/usr/lib/web/WebContent"), 30, 80 * 1024, false),
            memoryRow(900, 1, QStringLiteral("gone"), 30, 900 * 1024, true),
        };
    }
};

class MemoryLogTest : public testing::Test {
protected:
    MemoryLog::Options options()
    {
        MemoryLog::Options o;
        // The lambdas read the fixture's members when called, so a change to table, system or
        // clock takes effect at the next sample. The fixture must outlive the log that holds them.
        o.readTable = [this] { return table.rows(); };
        o.readSystem = [this] { return system; };
        o.now = [this] { return clock->now(); };
        o.ownPid = kOwnPid;
        return o;
    }
    QString path() const { return dir.filePath(QStringLiteral("config/metrics/memory.jsonl")); }
    // Drops the empty piece after the closing line feed, so the size is the number of lines. A
    // fragment cut off mid-write still counts as a line here, while readRecords leaves it out.
    QList<QByteArray> rawLines() const
    {
        QFile file(path());
        file.open(QIODevice::ReadOnly);
        QList<QByteArray> lines = file.readAll().split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    // Pid 600 is the agent's terminal process, and claude is the program to find below it. Pid 999
    // has no row in the table and plays a tab whose process has ended.
    QList<MemoryGrowth> sample(MemoryLog &log, const QString &reason = QStringLiteral("interval"))
    {
        return log.recordSample(
            reason, {{agentId, QStringLiteral("Fix tests"), QStringLiteral("Claude"), 600, QStringLiteral("claude")}},
            {{serviceId, QStringLiteral("web"), 700}},
            {{tabId, QStringLiteral("Docs"), 800}, {QUuid::createUuid(), QStringLiteral("x"), 999}});
    }

    TempDir dir;
    Table table;
    MemoryLog::SystemState system{MemoryPressure::normal, 40, 12, 0};
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    QUuid agentId = QUuid::createUuid();
    QUuid serviceId = QUuid::createUuid();
    QUuid tabId = QUuid::createUuid();
};

TEST_F(MemoryLogTest, SampleIsOneCompactLineWithSortedKeysAndSizes)
{
    MemoryLog log(options());
    log.setFilePath(path());
    sample(log, QStringLiteral("launch"));
    const auto lines = rawLines();
    ASSERT_EQ(lines.size(), 1);
    // QJsonObject keeps its keys sorted, so agents opens the record and agentMB opens the agent.
    // agentMB is the program's own 200 MB; the shell is added in totalMB.
    EXPECT_TRUE(lines.first().startsWith(R"({"agents":[{"agentMB":200,"id":")")) << lines.first().toStdString();
    EXPECT_FALSE(lines.first().contains(": ")) << "compact output";

    const QJsonObject record = MemoryLog::readRecords(path()).value(0);
    EXPECT_EQ(
        record.keys(),
        (QStringList{"agents", "brambletMB", "event", "largest", "reason", "services", "system", "tabs", "time"}));
    EXPECT_EQ(record.value("event").toString(), u"sample");
    EXPECT_EQ(record.value("reason").toString(), u"launch");
    EXPECT_EQ(record.value("time").toString(), u"2026-01-05T09:00:00Z");
    // The application's own process alone: the agent and the service are its children in the table
    // but are not added.
    EXPECT_EQ(record.value("brambletMB").toInteger(), 100);
    const QJsonObject agent = record.value("agents").toArray().first().toObject();
    EXPECT_EQ(agent.value("id").toString(), json::uuidText(agentId));
    EXPECT_EQ(agent.value("totalMB").toInteger(), 204); // shell and program
    // 125 s is cut to 2 whole minutes.
    EXPECT_EQ(agent.value("uptimeMinutes").toInteger(), 2);
    EXPECT_EQ(record.value("services").toArray().first().toObject().value("totalMB").toInteger(), 350);
    // A tab whose process is gone is left out.
    EXPECT_EQ(record.value("tabs").toArray().size(), 1);
    EXPECT_EQ(record.value("tabs").toArray().first().toObject().value("mb").toInteger(), 80);
    const QJsonArray largest = record.value("largest").toArray();
    // Six rows are live but five are listed. Rows stand singly, so the two node processes of 300
    // and 200 MB are not summed.
    ASSERT_EQ(largest.size(), 5);
    EXPECT_EQ(largest.first().toObject().value("name").toString(), u"node"); // defunct rows are skipped
    EXPECT_EQ(largest.first().toObject().value("mb").toInteger(), 300);
    EXPECT_EQ(record.value("system").toObject().keys(),
              (QStringList{"compressedMB", "freePercent", "pressure", "swapUsedMB"}));
}

TEST_F(MemoryLogTest, NothingIsWrittenWithoutAFileOrAProcessTable)
{
    MemoryLog log(options());
    sample(log);
    EXPECT_FALSE(QFile::exists(path()));

    log.setFilePath(path());
    // Without rows, not even the application's own, there is nothing to measure: no line and no
    // notice, although the path is now set.
    table.empty = true;
    table.appKB = 8000 * 1024;
    EXPECT_TRUE(sample(log).isEmpty());
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(MemoryLogTest, ACrashCutLineNeverSwallowsTheNextRecord)
{
    MemoryLog log(options());
    log.setFilePath(path());
    sample(log);
    // The process died in the middle of a write.
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(R"({"agents":[{"agentMB":2)");
    file.close();

    // Wait status 256 is exit code 1, since the code sits in the second byte.
    log.recordAgentExit(agentId, QStringLiteral("Fix tests"), ProcessTermination::fromWaitStatus(256));
    const auto lines = rawLines();
    // Sample, fragment and exit record. The log has to end an unfinished line before it appends;
    // otherwise the exit record would be glued to the fragment and readRecords would lose both.
    ASSERT_EQ(lines.size(), 3);
    const auto records = MemoryLog::readRecords(path());
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records.last().value("event").toString(), u"agentExit");
    EXPECT_EQ(records.last().value("exitCode").toInt(), 1);
}

TEST_F(MemoryLogTest, GrowingFileIsCutToItsNewestWholeLines)
{
    auto o = options();
    // Past 4000 bytes the file is cut back towards its newest 1500. The gap leaves room for
    // further samples before the next cut, so the file is not rewritten for each one.
    o.trimAboveBytes = 4000;
    o.keepBytes = 1500;
    MemoryLog log(o);
    log.setFilePath(path());
    for (int i = 0; i < 12; ++i) {
        clock->advance(1s);
        sample(log);
        // Trimming is part of writing a sample, so the limit already holds when recordSample
        // returns.
        EXPECT_LE(QFile(path()).size(), o.trimAboveBytes) << "after sample " << i;
    }
    const auto lines = rawLines();
    ASSERT_FALSE(lines.isEmpty());
    // Every line left is a whole record, and the newest is last.
    EXPECT_EQ(MemoryLog::readRecords(path()).size(), lines.size());
    // Twelve steps of one second lead to 09:00:12, which shows that the cut takes lines from the
    // front.
    EXPECT_EQ(MemoryLog::readRecords(path()).last().value("time").toString(), u"2026-01-05T09:00:12Z");
}

TEST_F(MemoryLogTest, GrowthNoticesComeLargestFirstOnceSizesDouble)
{
    MemoryLog log(options());
    log.setFilePath(path());
    EXPECT_TRUE(sample(log).isEmpty()); // baselines
    table.appKB = 3500 * 1024;
    table.agentKB = 4000 * 1024;
    const auto notices = sample(log);
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices.at(0).subject, (MemoryGrowth::Subject{MemoryGrowth::Subject::Kind::agent, agentId}));
    // Growth follows the program's own row, 200 to 4000, not the tree's 204 to 4004. The pid,
    // however, is that of the terminal process, 600 and not 601.
    EXPECT_EQ(notices.at(0).fromMB, 200);
    EXPECT_EQ(notices.at(0).toMB, 4000);
    EXPECT_EQ(notices.at(0).pid, 600);
    EXPECT_EQ(notices.at(1).subject.kind, MemoryGrowth::Subject::Kind::bramblet);
    EXPECT_EQ(notices.at(1).name, u"Bramblet");
}

TEST_F(MemoryLogTest, AgentExitCarriesTheLastSampleOfThatAgent)
{
    MemoryLog log(options());
    log.setFilePath(path());
    sample(log);
    clock->advance(10min);
    // Wait status 9 means ended by signal 9, whereas 0 below is a normal exit with code 0.
    log.recordAgentExit(agentId, QStringLiteral("Fix tests"), ProcessTermination::fromWaitStatus(9));
    log.recordAgentExit(QUuid::createUuid(), QStringLiteral("Other"), ProcessTermination::fromWaitStatus(0));
    const auto records = MemoryLog::readRecords(path());
    ASSERT_EQ(records.size(), 3);
    const QJsonObject known = records.at(1);
    EXPECT_EQ(known.value("kind").toString(), u"signaled");
    EXPECT_EQ(known.value("signal").toInt(), 9);
    // Taken from the sample ten minutes earlier, as an ended process can no longer be measured.
    EXPECT_EQ(known.value("lastTotalMB").toInteger(), 204);
    // 125 s at the sample plus 600 s since then make 725 s, cut to 12 minutes.
    EXPECT_EQ(known.value("uptimeMinutes").toInteger(), 12); // started 125 s before the sample
    const QJsonObject stranger = records.at(2);
    EXPECT_EQ(stranger.value("kind").toString(), u"exited");
    // No sample holds this agent, so size and uptime are left out rather than written as 0.
    EXPECT_FALSE(stranger.contains("lastTotalMB"));
    EXPECT_FALSE(stranger.contains("uptimeMinutes"));
    EXPECT_FALSE(stranger.contains("signal"));
}

// childCommand becomes the command of pid 11, the child of terminal 10. expectedPid is empty when
// no row may be taken.
struct ProgramCase {
    const char *name;
    QString childCommand;
    QString binary;
    std::optional<qint32> expectedPid;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the namespace of ProgramCase.
void PrintTo(const ProgramCase &c, std::ostream *out)
{
    *out << c.name;
}

class AgentProgramRowTest : public testing::TestWithParam<ProgramCase> {};

TEST_P(AgentProgramRowTest, FindsTheProgramInTheTerminalsTree)
{
    const auto &c = GetParam();
    const QList<MemoryLog::ProcessRow> rows{
        memoryRow(10, 1, QStringLiteral("/bin/zsh -l"), 5, 1024, false),
        memoryRow(11, 10, c.childCommand, 5, 2048, false),
        memoryRow(20, 1, QStringLiteral("/usr/bin/claude"), 5, 4096, false), // another terminal's
    };
    const auto row = MemoryLog::findAgentProcessRow(10, c.binary, rows);
    EXPECT_EQ(row ? std::optional(row->pid) : std::nullopt, c.expectedPid);
}

// File names are compared, so a path on either side still matches claude. A script run by an
// interpreter counts, as in node with a path ending in codex, but codex after sh -c does not. An
// empty binary must match nothing rather than any row.
INSTANTIATE_TEST_SUITE_P(
    Commands, AgentProgramRowTest,
    testing::Values(
        ProgramCase{"ProgramByName", QStringLiteral("/usr/bin/claude --resume x"), QStringLiteral("claude"), 11},
        ProgramCase{"BinaryGivenAsPath", QStringLiteral("claude"), QStringLiteral("/opt/bin/claude"), 11},
        ProgramCase{"ScriptThroughItsInterpreter", QStringLiteral("node /home/u/.npm-global/bin/codex"),
                    QStringLiteral("codex"), 11},
        ProgramCase{"WordInAShellCommandIsNotTheProgram", QStringLiteral("/bin/sh -c codex"), QStringLiteral("codex"),
                    std::nullopt},
        ProgramCase{"OtherTerminalsProgramIsNotTaken", QStringLiteral("vim"), QStringLiteral("claude"), std::nullopt},
        ProgramCase{"NoBinaryFindsNothing", QStringLiteral("zsh"), QString(), std::nullopt}),
    bramblet::test::caseName);

TEST(MemoryLogProcessTable, FindsARealAgentProgramBelowItsTerminalProcess)
{
    QProcess shell;
    shell.setProgram(QStringLiteral("/bin/sh"));
    // The echo keeps the shell from replacing itself with sleep, as some shells do for a last
    // command. sleep has to remain a child for there to be a tree to search.
    shell.setArguments({QStringLiteral("-c"), QStringLiteral("sleep 30; echo done")});
    shell.start();
    ASSERT_TRUE(shell.waitForStarted());
    const qint32 pid = qint32(shell.processId());
    std::optional<MemoryLog::ProcessRow> program;
    // waitForStarted covers the shell alone. Its child may not exist yet, or may still carry the
    // shell's command line between fork and exec, so the table is read again until the row
    // appears.
    EXPECT_TRUE(waitUntil([&] {
        program = MemoryLog::findAgentProcessRow(pid, QStringLiteral("/usr/bin/sleep"), MemoryLog::readProcessTable(0));
        return program.has_value();
    }));
    // EXPECT_TRUE carries on after a timeout, so the optional may be empty here.
    if (program) {
        EXPECT_EQ(program->ppid, pid);
        EXPECT_EQ(program->command, QStringLiteral("sleep 30"));
        EXPECT_GT(program->rssKB, 0);
    }
    const auto rows = MemoryLog::readProcessTable(0);
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const auto &row) { return row.pid == ::getpid(); }));
    EXPECT_FALSE(MemoryLog::findAgentProcessRow(pid, QStringLiteral("claude"), rows));
    shell.kill();
    shell.waitForFinished();
}

// The loop, on a clock moved by hand.
class MemorySamplerTest : public MemoryLogTest, public MemorySampleHost {
protected:
    QList<MemoryLog::AgentInput> sampledAgents() const override
    {
        return {{agentId, QStringLiteral("Fix tests"), QStringLiteral("Claude"), 600, QStringLiteral("claude")}};
    }
    QList<MemoryLog::ServiceInput> sampledServices() const override { return {}; }
    QList<MemoryLog::TabInput> sampledTabs() const override { return {}; }
    // The size is enough to tell which sample led to a notification.
    void notifyMemoryGrowth(const MemoryGrowth &notice) override { notified.append(notice.toMB); }

    QStringList reasons() const
    {
        QStringList out;
        for (const auto &record : MemoryLog::readRecords(MemorySampler::logFilePath(dir.filePath("config"))))
            out << record.value("reason").toString();
        return out;
    }
    bool samplesDone(int count)
    {
        // Equality rather than a minimum, so that a surplus sample can make the wait fail.
        return waitUntil([&] { return done == count; });
    }

    // log comes before sampler, which refers to it: members are built in this order and destroyed
    // in reverse.
    MemoryLog log{options()};
    MemorySampler sampler{log, *this, clock, [this] { return clock->now(); }};
    QList<qint64> notified;
    int done = 0;
};

TEST_F(MemorySamplerTest, SamplesAtLaunchThenEveryFiveMinutes)
{
    QObject::connect(&sampler, &MemorySampler::sampleRecorded, [this] { ++done; });
    sampler.start(dir.filePath("config"));
    ASSERT_TRUE(samplesDone(1));
    // One second short of the 300 s interval, so the launch record must still stand alone.
    clock->advance(299s);
    EXPECT_EQ(reasons(), QStringList{"launch"});
    clock->advance(1s);
    ASSERT_TRUE(samplesDone(2));
    clock->advance(300s);
    ASSERT_TRUE(samplesDone(3));
    EXPECT_EQ(reasons(), (QStringList{"launch", "interval", "interval"}));
}

TEST_F(MemorySamplerTest, RepeatedPressureLevelSamplesAtMostOnceAMinute)
{
    QObject::connect(&sampler, &MemorySampler::sampleRecorded, [this] { ++done; });
    // Sets the folder without start(), so no launch record appears among the reasons.
    sampler.setConfigFolder(dir.filePath("config"));
    sampler.handleMemoryPressure(MemoryPressure::warning);
    clock->advance(30s);
    sampler.handleMemoryPressure(MemoryPressure::warning); // ignored
    clock->advance(5s);
    sampler.handleMemoryPressure(MemoryPressure::critical);
    clock->advance(61s);
    // At 96 s, which is 61 s after the critical sample at 35 s, the same level is recorded again.
    sampler.handleMemoryPressure(MemoryPressure::critical);
    ASSERT_TRUE(samplesDone(3));
    EXPECT_EQ(reasons(), (QStringList{"warning", "critical", "critical"}));
}

// Every change the pressure source reports is a sample with the level as its reason.
TEST_F(MemorySamplerTest, PressureSourceChangesAddSamples)
{
    struct Levels : MemoryPressureReader {
        QList<MemoryPressure> next{MemoryPressure::warning, MemoryPressure::normal, MemoryPressure::warning,
                                   MemoryPressure::critical};
        // Hands out one level per read and keeps repeating the last, so further reads show no
        // change.
        MemoryPressure level() override { return next.size() > 1 ? next.takeFirst() : next.first(); }
    };
    QObject::connect(&sampler, &MemorySampler::sampleRecorded, [this] { ++done; });
    sampler.setPressureSource(std::make_unique<MemoryPressureSource>(std::make_shared<Levels>(), clock));
    sampler.start(dir.filePath("config"));
    // The first level read is already a warning and counts as a change, which makes two samples
    // with the launch.
    ASSERT_TRUE(samplesDone(2));
    clock->advance(15s);
    ASSERT_TRUE(samplesDone(5));
    // The second warning comes within a minute of the first and is still recorded, because normal
    // lay between them.
    EXPECT_EQ(reasons(), (QStringList{"launch", "warning", "normal", "warning", "critical"}));
    sampler.stop();
}

TEST_F(MemorySamplerTest, NoticeIsPostedOnceAndAgainOnlyAfterGrowingByHalf)
{
    QObject::connect(&sampler, &MemorySampler::sampleRecorded, [this] { ++done; });
    sampler.setConfigFolder(dir.filePath("config"));
    const MemoryGrowth::Subject agent{MemoryGrowth::Subject::Kind::agent, agentId};
    int expected = 0;
    // 200 sets the baseline and 4000 is announced; 5000 is below 4000 * 1.5 = 6000, which the last
    // size reaches. Waiting for each sample before changing the table keeps a later size from
    // being read for an earlier one.
    for (const qint64 mb : {200, 4000, 5000, 6000}) {
        table.agentKB = mb * 1024;
        sampler.recordSample(QStringLiteral("interval"));
        ASSERT_TRUE(samplesDone(++expected));
    }
    EXPECT_EQ(notified, (QList<qint64>{4000, 6000}));
    ASSERT_TRUE(sampler.memoryGrowthNotice(agent));

    sampler.dismissMemoryGrowth(*sampler.memoryGrowthNotice(agent));
    EXPECT_FALSE(sampler.memoryGrowthNotice(agent));
    sampler.removeAgentNotices(agentId);
    EXPECT_TRUE(sampler.memoryGrowth().isEmpty());
}

} // namespace
