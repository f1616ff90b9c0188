/*
 * Exercises the path from measured process sizes to memory notices, and the shell that reopens the
 * application after it quits. MemoryGrowthTracker compares samples with a baseline,
 * MemoryGrowthNotices decides which growth is announced or shown as a banner, and
 * MemoryPressureGate holds back repeated pressure events. These keep state between calls and take
 * sizes and times from the test, so the order of the calls matters. ProcessMemory and
 * ApplicationRelauncher work on real child processes and are synchronised through output, exit
 * codes and time limits.
 */
#include "agents/MemoryGrowth.h"
#include "agents/ApplicationRelauncher.h"
#include "support/Python3.h"

#include "model/Log.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <signal.h>
#include <unistd.h>

using namespace bramblet;
using namespace std::chrono_literals;
using bramblet::test::TempDir;
using Kind = MemoryGrowth::Subject::Kind;

namespace {

const QDateTime kStart(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC);
const QUuid kAgent = QUuid::fromString(QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427"));

TEST(MemoryGrowthKey, NamesSubjectAndProcess)
{
    // The extra parentheses keep the commas of the braced initializer from splitting the macro's
    // arguments. QUuid prints lowercase by default, so the capitals are part of the expected key.
    // A null id, as in the next check, drops the parenthesised part.
    EXPECT_EQ((MemoryGrowth{{Kind::agent, kAgent}, QString(), 4711, 0, 0, {}}.key()),
              QStringLiteral("agent(1B4E28BA-2FA1-11D2-883F-0016D3CCA427)-4711"));
    EXPECT_EQ((MemoryGrowth{{Kind::bramblet, {}}, QString(), 533, 0, 0, {}}.key()), QStringLiteral("bramblet-533"));
}

// One pair of samples under the same pressure: baselineMB is fed first, nowMB second, and notice
// says whether the second is reported.
struct GrowthCase {
    const char *name;
    Kind kind;
    qint64 baselineMB;
    qint64 nowMB;
    MemoryPressure pressure;
    bool notice;
};

class MemoryGrowthTrackerTest : public testing::TestWithParam<GrowthCase> {};

TEST_P(MemoryGrowthTrackerTest, DoubleTheBaselineAndPastTheFloor)
{
    const auto &c = GetParam();
    MemoryGrowthTracker tracker;
    const MemoryGrowth::Subject subject{c.kind, c.kind == Kind::bramblet ? QUuid() : kAgent};
    // The first sample of a key sets its baseline and reports nothing. Subject and pid stay the
    // same so that the second sample finds it.
    EXPECT_TRUE(tracker.sample({{subject, QStringLiteral("x"), 42, c.baselineMB}}, c.pressure, kStart).isEmpty());
    const auto notices = tracker.sample({{subject, QStringLiteral("x"), 42, c.nowMB}}, c.pressure, kStart.addSecs(300));
    ASSERT_EQ(notices.size(), c.notice ? 1 : 0);
    if (c.notice) {
        EXPECT_EQ(notices[0].fromMB, c.baselineMB);
        EXPECT_EQ(notices[0].toMB, c.nowMB);
        EXPECT_EQ(notices[0].since, kStart);
    }
}

// Doubling and the floor must both hold. 1000 to 2000 doubles but stays under an agent's normal
// floor, while 800 to 1600 passes because pressure lowers it. 2000 to 3999 misses the double by 1
// MB. A service at 5000 has grown 2.5 times and is still held back, yet 3072 is enough under
// critical pressure, as twice 1500 is 3000.
const GrowthCase kGrowthCases[] = {
    {"agentDoubledPastFloor", Kind::agent, 1600, 3200, MemoryPressure::normal, true},
    {"agentDoubledUnderFloor", Kind::agent, 1000, 2000, MemoryPressure::normal, false},
    {"agentUnderPressureLowerFloor", Kind::agent, 800, 1600, MemoryPressure::warning, true},
    {"appGrewButNotDouble", Kind::bramblet, 2000, 3999, MemoryPressure::normal, false},
    {"serviceNeedsHigherFloor", Kind::service, 2000, 5000, MemoryPressure::normal, false},
    {"serviceUnderPressure", Kind::service, 1500, 3072, MemoryPressure::critical, true},
};

// GoogleTest requires the generated case names to be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Sizes, MemoryGrowthTrackerTest, testing::ValuesIn(kGrowthCases), bramblet::test::caseName);

TEST(MemoryGrowthTracker, BaselineIsDroppedWhenTheKeyIsMissingFromASample)
{
    MemoryGrowthTracker tracker;
    const MemoryGrowth::Subject app{Kind::bramblet, {}};
    tracker.sample({{app, QStringLiteral("Bramblet"), 1, 1000}}, MemoryPressure::normal, kStart);
    tracker.sample({}, MemoryPressure::normal, kStart.addSecs(300));
    // Four times the first size, but the empty sample has removed the 1000 MB baseline, so 4000
    // starts a new one. Otherwise a process that got the same pid later would be measured against
    // its predecessor.
    EXPECT_TRUE(
        tracker.sample({{app, QStringLiteral("Bramblet"), 1, 4000}}, MemoryPressure::normal, kStart.addSecs(600))
            .isEmpty());
}

MemoryGrowth agentAt(qint64 mb, qint32 pid = 4711)
{
    return MemoryGrowth{{Kind::agent, kAgent}, QStringLiteral("agent"), pid, 1000, mb, kStart};
}

TEST(MemoryGrowthNotices, NotifiedAgainOnlyAfterGrowingByHalf)
{
    MemoryGrowthNotices notices;
    EXPECT_EQ(notices.takeSample({agentAt(2000)}).size(), 1);
    // The next announcement is due at 1.5 times the last announced size: 2000 gives 3000, so 2900
    // is silent and does not move that mark.
    EXPECT_TRUE(notices.takeSample({agentAt(2900)}).isEmpty());
    EXPECT_EQ(notices.takeSample({agentAt(3000)}).size(), 1);
    // A new process is a new key with its own record.
    EXPECT_EQ(notices.takeSample({agentAt(3000, 4712)}).size(), 1);
}

TEST(MemoryGrowthNotices, DismissedBannerReturnsAtOneAndAHalfTimes)
{
    MemoryGrowthNotices notices;
    const MemoryGrowth::Subject subject{Kind::agent, kAgent};
    notices.takeSample({agentAt(1600)});
    notices.dismiss(agentAt(1600));
    EXPECT_FALSE(notices.notice(subject));
    // Dismissal at 1600 puts the return mark at 1600 * 1.5 = 2400, so 2399 stays hidden.
    notices.takeSample({agentAt(2399)});
    EXPECT_FALSE(notices.notice(subject));
    notices.takeSample({agentAt(2400)});
    EXPECT_EQ(notices.notice(subject)->toMB, 2400);
    EXPECT_FALSE(notices.notice({Kind::agent, QUuid::createUuid()}));
    notices.removeAgent(kAgent);
    EXPECT_FALSE(notices.notice(subject));
    notices.takeSample({agentAt(5000)});
    // A sample without the subject withdraws its notice. takeSample therefore needs the full list
    // of current growths, not just the new ones.
    notices.takeSample({});
    EXPECT_FALSE(notices.notice(subject));
}

TEST(MemoryPressureGate, RepeatsWithinAMinuteAreIgnored)
{
    MemoryPressureGate gate;
    EXPECT_TRUE(gate.shouldSample(MemoryPressure::warning, kStart));
    EXPECT_FALSE(gate.shouldSample(MemoryPressure::warning, kStart.addSecs(30)));
    // A changed level passes within the minute too, and so does the return to warning 5 s later.
    EXPECT_TRUE(gate.shouldSample(MemoryPressure::critical, kStart.addSecs(35)));
    EXPECT_TRUE(gate.shouldSample(MemoryPressure::warning, kStart.addSecs(40)));
    // 61 s after the warning accepted at 40 s, so the same level passes again.
    EXPECT_TRUE(gate.shouldSample(MemoryPressure::warning, kStart.addSecs(101)));
}

TEST(ProcessMemory, CountsTheProcessTreeAndForgetsEndedProcesses)
{
    if (QStandardPaths::findExecutable(test::python3Program()).isEmpty())
        GTEST_SKIP() << "python3 holds the memory of the child process";
    QProcess parent;
    // The shell is small; its child holds 64 MB of written memory.
    parent.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("python3 -c 'import sys, time; b = b\"x\" * 64000000; "
                                 "print(\"ready\", flush=True); time.sleep(30)' & echo $!; wait")});
    ASSERT_TRUE(parent.waitForStarted());
    const qint32 pid = qint32(parent.processId());
    // The first line is the child's pid from echo $!. python3 prints its own line after building
    // the bytes, so waiting for that line keeps the sizes from being read too early.
    ASSERT_TRUE(parent.waitForReadyRead());
    const qint32 child = parent.readLine().trimmed().toInt();
    ASSERT_GT(child, 0);
    // python3 can take seconds to start on a busy machine.
    ASSERT_TRUE(test::waitUntil([&] { return parent.canReadLine() || parent.waitForReadyRead(100); }, 60000));
    const auto own = ProcessMemory::residentKB(pid);
    ASSERT_TRUE(own);
    EXPECT_GT(*own, 0);
    // A bound well under the child's size shows that residentKB leaves children out.
    EXPECT_LT(*own, 32 * 1024);
    // 64,000,000 bytes are 62,500 KB, a little over 61 MB, so the 60 MB bound leaves a small
    // margin.
    EXPECT_GE(ProcessMemory::residentKB(child).value_or(0), 60 * 1024);
    EXPECT_GE(ProcessMemory::treeMB(pid).value_or(0), 60);
    EXPECT_GT(ProcessMemory::treeMB(qint32(::getpid())).value_or(0), 0);
    ::kill(child, SIGKILL);
    // With the child dead, the shell's wait returns and the shell exits. waitForFinished also
    // reaps it, so its pid has left the process table before treeMB is asked.
    parent.waitForFinished();
    EXPECT_FALSE(ProcessMemory::treeMB(pid));
}

// Relaunch: a stand-in application (a sleeping process), and a reopen command that leaves a mark.
class RelaunchTest : public testing::Test {
protected:
    // Started here because options() needs the processId of a running process.
    RelaunchTest()
    {
        app.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        EXPECT_TRUE(app.waitForStarted());
    }
    ~RelaunchTest() override
    {
        app.kill();
        app.waitForFinished();
    }
    ApplicationRelauncher::Options options(std::chrono::milliseconds limit = 30000ms) const
    {
        // After sh -c and its script, the next word becomes $0, so the marker path reaches the
        // redirect as one quoted word, even with spaces.
        return {app.processId(),
                {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("echo reopened > \"$0\""), marker},
                limit,
                50ms};
    }
    TempDir dir;
    QString marker = dir.filePath(QStringLiteral("reopened"));
    QProcess app;
};

TEST_F(RelaunchTest, ReopensOnceTheApplicationHasEnded)
{
    ApplicationRelauncher relauncher(options());
    ASSERT_TRUE(relauncher.start());
    EXPECT_TRUE(relauncher.isRunning());
    EXPECT_FALSE(QFile::exists(marker));
    app.terminate();
    // Reaps the ended process. Until then it would remain a zombie, for which kill -0 still
    // succeeds, and the relauncher would go on waiting.
    ASSERT_TRUE(app.waitForFinished());
    EXPECT_EQ(relauncher.waitForFinished(10s), 0);
    EXPECT_TRUE(QFile::exists(marker));
}

TEST_F(RelaunchTest, RefusedQuitEndsTheWaitingShell)
{
    ApplicationRelauncher relauncher(options());
    ASSERT_TRUE(relauncher.start());
    relauncher.abandon();
    // Death by SIGTERM is reported the way shells do it, as 128 + 15 = 143.
    EXPECT_EQ(relauncher.waitForFinished(10s), 128 + SIGTERM);
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_EQ(app.state(), QProcess::Running);
}

TEST_F(RelaunchTest, WaitIsBoundedWhenTheApplicationNeverQuits)
{
    ApplicationRelauncher relauncher(options(300ms));
    ASSERT_TRUE(relauncher.start());
    // After 300 ms the shell gives up with status 1 and does not run the reopen command.
    EXPECT_EQ(relauncher.waitForFinished(10s), 1);
    EXPECT_FALSE(QFile::exists(marker));
}

TEST(RelaunchScript, QuotesNothingFromOutside)
{
    // The reopen command travels as arguments, never inside the script text.
    const QString script = ApplicationRelauncher::script(4711, 300, 200ms);
    EXPECT_TRUE(script.contains(QStringLiteral("kill -0 4711")));
    EXPECT_TRUE(script.contains(QStringLiteral("sleep 0.200")));
    // exec replaces the waiting shell, so the status that waitForFinished returns is the reopen
    // command's own.
    EXPECT_TRUE(script.endsWith(QStringLiteral("exec \"$0\" \"$@\"")));
}

} // namespace

namespace {

// The notice's texts as the banner and the notification show them.
struct NoticeTextCase {
    const char *name;
    Kind kind;
    qint64 fromMB;
    qint64 toMB;
    qint64 secondsSince;
    const char *summary;
    const char *detail;
};

class MemoryGrowthTextTest : public testing::TestWithParam<NoticeTextCase> {};

TEST_P(MemoryGrowthTextTest, SummaryAndDetail)
{
    const NoticeTextCase &c = GetParam();
    MemoryGrowth notice{
        {c.kind, c.kind == Kind::bramblet ? QUuid() : kAgent}, QStringLiteral("api"), 42, c.fromMB, c.toMB, kStart};
    EXPECT_EQ(notice.summaryText(), QString::fromUtf8(c.summary));
    EXPECT_EQ(notice.detailText(kStart.addSecs(c.secondsSince)), QString::fromUtf8(c.detail));
}

// Sizes from 1024 MB are shown in GB with one decimal, so 3100 reads 3.0 GB, while 1023 stays in
// MB. Ages are cut to whole units: 125 minutes become 2 hours and 3599 s become 59 minutes. Less
// than a minute, or a negative age after a clock change, reads 1 minute.
const NoticeTextCase kNoticeTexts[] = {
    {"agentHoursTruncated", Kind::agent, 1500, 3100, 125 * 60, "This agent uses 3.0 GB",
     "Up from 1.5 GB 2 hours ago. Restarting the agent frees the memory and resumes the conversation."},
    {"serviceOneMinute", Kind::service, 3000, 6144, 60, "api uses 6.0 GB",
     "Up from 2.9 GB 1 minute ago. Restarting the service frees the memory."},
    {"applicationUnderAMinute", Kind::bramblet, 1023, 3072, 30, "Bramblet uses 3.0 GB",
     "Up from 1023 MB 1 minute ago. Quitting and reopening Bramblet frees the memory, and agents resume their "
     "conversations."},
    {"sinceInTheFuture", Kind::agent, 1024, 4096, -600, "This agent uses 4.0 GB",
     "Up from 1.0 GB 1 minute ago. Restarting the agent frees the memory and resumes the conversation."},
    {"minutesBelowAnHour", Kind::agent, 1024, 4096, 59 * 60 + 59, "This agent uses 4.0 GB",
     "Up from 1.0 GB 59 minutes ago. Restarting the agent frees the memory and resumes the conversation."},
    {"oneHour", Kind::service, 1024, 6144, 3600, "api uses 6.0 GB",
     "Up from 1.0 GB 1 hour ago. Restarting the service frees the memory."},
    // Past a day the unit is days, not 24 and more hours.
    {"oneDayNotHours", Kind::agent, 1024, 4096, 30 * 3600, "This agent uses 4.0 GB",
     "Up from 1.0 GB 1 day ago. Restarting the agent frees the memory and resumes the conversation."},
    {"daysLater", Kind::agent, 1024, 4096, 3 * 86400 + 7200, "This agent uses 4.0 GB",
     "Up from 1.0 GB 3 days ago. Restarting the agent frees the memory and resumes the conversation."},
};

INSTANTIATE_TEST_SUITE_P(Texts, MemoryGrowthTextTest, testing::ValuesIn(kNoticeTexts), bramblet::test::caseName);

} // namespace
