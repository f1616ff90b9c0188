// The scheduler against a recording host and a clock of the test's own: each slot handled once,
// late and missed slots, skips with their reasons, and the jobs it leaves alone.

#include "job_runner/JobScheduler.h"

#include "support/TestSupport.h"

#include <QMap>

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

// The host's machineId and the jobs' runsOn share this value; a job with another id belongs to a
// different computer.
const QString kThisComputer = QStringLiteral("this-computer");
// A fixed zone keeps the slots and the expected texts the same on every computer. The days used
// here come before London's clocks change on 29 March 2026.
const QTimeZone kZone = QTimeZone(QByteArrayLiteral("Europe/London"));

QDateTime at(int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute, second), kZone);
}

// The job is switched on and assigned to this computer, so it comes due unless a test changes one
// of these. Each call makes a new id, which keeps the states of two jobs apart.
Job scheduledJob(const QString &name, JobSchedule schedule)
{
    Job job;
    job.id = QUuid::createUuid();
    job.name = name;
    job.schedule = std::move(schedule);
    job.isScheduleOn = true;
    job.runsOn = JobMachine{kThisComputer, QStringLiteral("Here")};
    return job;
}

// A host that keeps states in memory and records what the scheduler did.
struct RecordingHost {
    QList<Job> jobs;
    QMap<QUuid, JobState> states;
    bool paused = false;
    QMap<QUuid, JobApprovalStatus> approvals; // approved when absent
    QSet<QUuid> active;
    // Makes startRun return nothing, as a host does when it won't start the run.
    bool refuseRuns = false;
    QStringList events; // "run <name> <trigger> <slot>", "skip <name> <slot>: <reason>"
    QList<JobLogEntry> log;
    QStringList notices;
    int saves = 0;

    // The functions hold a pointer to this struct, so it must stay in place and outlive the
    // scheduler. They read the fields when called, so a test can change jobs, paused or approvals
    // between ticks.
    JobScheduler::Host host()
    {
        JobScheduler::Host h;
        h.allJobs = [this] { return jobs; };
        // An unknown id gives a default state, which is how the scheduler sees a job for the first
        // time.
        h.state = [this](const QUuid &id) { return states.value(id); };
        h.saveState = [this](const JobState &state, const QUuid &id) {
            states.insert(id, state);
            ++saves;
        };
        h.isPaused = [this] { return paused; };
        h.approvalStatus = [this](const Job &job) { return approvals.value(job.id, JobApprovalStatus::approved()); };
        h.hasActiveRun = [this](const QUuid &id) { return active.contains(id); };
        h.startRun = [this](const Job &job, JobRunTrigger trigger, const QDateTime &slot) -> std::optional<JobRun> {
            // Noted before the refusal below, so a refused start still shows up as an event. Slots
            // are printed in the tests' zone as day and time, such as "10 09:00".
            events << QStringLiteral("run %1 %2 %3")
                          .arg(job.name, enumText(trigger), slot.toTimeZone(kZone).toString(QStringLiteral("d HH:mm")));
            if (refuseRuns)
                return std::nullopt;
            JobRun run;
            run.id = QUuid::createUuid();
            return run;
        };
        h.recordSkippedRun = [this](const Job &job, const QDateTime &slot, const QString &reason) {
            events << QStringLiteral("skip %1 %2: %3")
                          .arg(job.name, slot.toTimeZone(kZone).toString(QStringLiteral("d HH:mm")), reason);
        };
        h.appendLog = [this](const JobLogEntry &entry) { log << entry; };
        h.notifyNeedsConfirmation = [this](const Job &job) { notices << job.name; };
        h.machineId = kThisComputer;
        return h;
    }
};

class JobSchedulerTest : public testing::Test {
protected:
    // The clock reads m_now at each call, so moving that member moves the scheduler's time. The
    // zone is set before the first tick because slots are worked out in it.
    void SetUp() override
    {
        m_scheduler = std::make_unique<JobScheduler>(m_host.host(), [this] { return m_now; });
        m_scheduler->setTimeZone(kZone);
    }
    // Handles a first tick so the job's slots count from `since`.
    void settleAt(const QDateTime &since)
    {
        // The clock and the tick's argument are kept equal. What the first tick recorded is
        // cleared, but the saved states stay, since they are what later slots are compared with.
        m_now = since;
        m_scheduler->tick(since);
        m_host.events.clear();
        m_host.log.clear();
    }
    QStringList tickAt(const QDateTime &now)
    {
        // Returns the events of this tick alone. The log isn't cleared and grows from tick to
        // tick.
        m_now = now;
        m_host.events.clear();
        m_scheduler->tick(now);
        return m_host.events;
    }

    // Declared before the scheduler, so it is destroyed after it and the host's functions never
    // point at a dead object.
    RecordingHost m_host;
    QDateTime m_now;
    std::unique_ptr<JobScheduler> m_scheduler;
};

const JobSchedule kDailyNine = JobSchedule::Daily{{JobTime{9, 0}}};

TEST_F(JobSchedulerTest, ASlotRunsOnceOnTime)
{
    m_host.jobs = {scheduledJob(QStringLiteral("Daily"), kDailyNine)};
    // The first look only records the latest slot; nothing runs.
    EXPECT_EQ(tickAt(at(10, 8, 0)), QStringList());
    // At 08:00 on the 10th the latest slot already past is 09:00 on the 9th.
    EXPECT_EQ(m_host.states.value(m_host.jobs[0].id).lastSlotHandled, at(9, 9, 0));
    EXPECT_EQ(tickAt(at(10, 9, 0, 1)), QStringList{"run Daily scheduled 10 09:00"});
    EXPECT_EQ(tickAt(at(10, 9, 1, 1)), QStringList());
    // One entry after three ticks: neither the first look nor the repeated one added to the log.
    ASSERT_EQ(m_host.log.size(), 1);
    EXPECT_EQ(m_host.log[0].event, JobLogEvent::automaticStart);
    EXPECT_EQ(m_host.log[0].detail, QStringLiteral("Scheduled"));
}

// The schedule is turned on at 09:59:30, after the day's 09:00 slot. Without the mark, the tick at
// 10:00:01 would find that slot an hour old and record it as late or missed. Turning it on also
// starts the failure count again from 0.
TEST_F(JobSchedulerTest, TurningTheScheduleOnPassesOverTodaysSlot)
{
    const Job job = scheduledJob(QStringLiteral("Daily"), kDailyNine);
    m_host.jobs = {job};
    m_host.states[job.id].consecutiveFailures = 4;
    m_scheduler->markPastSlotsHandled(job, at(10, 9, 59, 30));
    EXPECT_EQ(m_host.states[job.id].consecutiveFailures, 0);
    EXPECT_EQ(m_host.states[job.id].scheduleOnSince, at(10, 9, 59, 30));
    EXPECT_EQ(tickAt(at(10, 10, 0, 1)), QStringList());
    EXPECT_EQ(tickAt(at(11, 9, 0, 1)), QStringList{"run Daily scheduled 11 09:00"});
}

struct LatenessCase {
    const char *name;
    QTime wake;
    bool runsMissedSlot;
    QString expected;
};

class JobSchedulerLatenessTest : public JobSchedulerTest, public testing::WithParamInterface<LatenessCase> {};

TEST_P(JobSchedulerLatenessTest, OnTimeLateOrMissed)
{
    Job job = scheduledJob(QStringLiteral("Daily"), kDailyNine);
    job.runsMissedSlot = GetParam().runsMissedSlot;
    m_host.jobs = {job};
    // The first look takes the previous day's slot as handled, which leaves 09:00 on the 10th as
    // the only new one.
    settleAt(at(10, 8, 0));
    const QTime wake = GetParam().wake;
    EXPECT_EQ(tickAt(at(10, wake.hour(), wake.minute(), wake.second())), QStringList{GetParam().expected});
}

// The limit is 120 seconds and includes its end: 09:02:00 is still on time, 09:02:01 is not. The
// first case has runsMissedSlot off to show that a slot on time doesn't depend on it; the other
// two share a wake time and differ in that setting.
INSTANTIATE_TEST_SUITE_P(
    Wakes, JobSchedulerLatenessTest,
    testing::Values(LatenessCase{"twoMinutesIsOnTime", QTime(9, 2, 0), false, "run Daily scheduled 10 09:00"},
                    LatenessCase{"aSecondMoreIsLate", QTime(9, 2, 1), true, "run Daily late 10 09:00"},
                    LatenessCase{"lateWithoutMissedRunsIsSkipped", QTime(9, 2, 1), false,
                                 "skip Daily 10 09:00: Missed while the computer was asleep or Bramblet was closed"}),
    bramblet::test::caseName);

TEST_F(JobSchedulerTest, OnlyTheNewestMissedSlotCounts)
{
    Job job = scheduledJob(QStringLiteral("Hourly"), JobSchedule::EveryHours{1, 0});
    m_host.jobs = {job};
    settleAt(at(10, 9, 30));
    // The slots of 10:00, 11:00 and 12:00 have all passed since 09:30. Just the 12:00 one runs,
    // and the older two leave no event at all.
    EXPECT_EQ(tickAt(at(10, 12, 40)), QStringList{"run Hourly late 10 12:00"});
    // Changed in the host's list, because the scheduler asks for the jobs again at each tick and
    // the local copy has no effect.
    m_host.jobs[0].runsMissedSlot = false;
    EXPECT_EQ(tickAt(at(10, 15, 40)),
              QStringList{"skip Hourly 10 15:00: Missed while the computer was asleep or Bramblet was closed"});
    // The clock set back an hour: slots already handled don't run again.
    EXPECT_EQ(tickAt(at(10, 14, 0, 30)), QStringList());
    // 16:00 is later than 15:00, the last slot handled, so the schedule picks up again without
    // help.
    EXPECT_EQ(tickAt(at(10, 16, 0, 1)), QStringList{"run Hourly scheduled 10 16:00"});
}

// Each step moves to the next day to get a fresh 09:00 slot, since a skipped slot counts as
// handled. Each cause is removed before the next is tried, so only one applies at a time.
TEST_F(JobSchedulerTest, SkipsSayWhy)
{
    const Job paused = scheduledJob(QStringLiteral("A"), kDailyNine);
    m_host.jobs = {paused};
    settleAt(at(10, 8, 0));
    m_host.paused = true;
    EXPECT_EQ(tickAt(at(10, 9, 0, 1)), QStringList{"skip A 10 09:00: Jobs were paused"});
    m_host.paused = false;

    m_host.approvals.insert(paused.id, JobApprovalStatus::notApproved());
    EXPECT_EQ(tickAt(at(11, 9, 0, 1)),
              QStringList{"skip A 11 09:00: Skipped: Bramblet waits for you to confirm this job"});
    EXPECT_EQ(m_host.notices, QStringList{"A"});
    // An approval that can't be verified is treated like a missing one and gives the same text; a
    // changed job gets wording of its own.
    m_host.approvals.insert(paused.id, JobApprovalStatus::unverified());
    EXPECT_EQ(tickAt(at(12, 9, 0, 1)),
              QStringList{"skip A 12 09:00: Skipped: Bramblet waits for you to confirm this job"});
    m_host.approvals.insert(paused.id, JobApprovalStatus::changed(JobDefinition{}));
    EXPECT_EQ(tickAt(at(13, 9, 0, 1)),
              QStringList{"skip A 13 09:00: Skipped: Bramblet waits for you to confirm this job's change"});
    m_host.approvals.clear();

    m_host.active.insert(paused.id);
    EXPECT_EQ(tickAt(at(14, 9, 0, 1)), QStringList{"skip A 14 09:00: Previous run still running"});
    EXPECT_EQ(tickAt(at(14, 9, 5)), QStringList()); // the slot is not tried again
    EXPECT_EQ(m_host.log.last().event, JobLogEvent::skipped);
    EXPECT_EQ(m_host.log.last().detail, QStringLiteral("Previous run still running"));
}

// Each job fails one condition: another computer, no computer, a schedule without slots, and a
// schedule turned off.
TEST_F(JobSchedulerTest, JobsNotScheduledHereAreLeftAlone)
{
    Job elsewhere = scheduledJob(QStringLiteral("Elsewhere"), kDailyNine);
    elsewhere.runsOn->id = QStringLiteral("other");
    Job nowhere = scheduledJob(QStringLiteral("Nowhere"), kDailyNine);
    nowhere.runsOn.reset();
    Job manual = scheduledJob(QStringLiteral("Manual"), JobSchedule::Manual{});
    Job off = scheduledJob(QStringLiteral("Off"), kDailyNine);
    off.isScheduleOn = false;
    m_host.jobs = {elsewhere, nowhere, manual, off};
    tickAt(at(10, 8, 0));
    EXPECT_EQ(tickAt(at(10, 9, 0, 1)), QStringList());
    // Not even the first look, which for a scheduled job saves the latest slot, may write a state
    // for these.
    EXPECT_EQ(m_host.saves, 0);
}

// Both jobs are due at the same slot and start in the order of the host's list. The events show
// the attempts, while the log stays empty because no run came of them.
TEST_F(JobSchedulerTest, DueJobsRunInOrderAndARefusedStartLeavesNoEntry)
{
    m_host.jobs = {scheduledJob(QStringLiteral("First"), kDailyNine),
                   scheduledJob(QStringLiteral("Second"), kDailyNine)};
    settleAt(at(10, 8, 0));
    m_host.refuseRuns = true;
    EXPECT_EQ(tickAt(at(10, 9, 0, 1)), (QStringList{"run First scheduled 10 09:00", "run Second scheduled 10 09:00"}));
    EXPECT_TRUE(m_host.log.isEmpty());
    // A refused slot still counts as handled, so the start isn't tried again a minute later.
    EXPECT_EQ(tickAt(at(10, 9, 1, 1)), QStringList());
}

// The next time is always later than the one given: 09:00:00 leads to 09:00:01, but 09:00:01
// itself leads to 09:01:01, so a timer that has just fired can't fire again for the same minute.
// 09:00:30.5 also leads to 09:01:01.
TEST(JobSchedulerTimerTest, TheTimerFiresOneSecondIntoTheMinute)
{
    const QDateTime base(QDate(2026, 3, 10), QTime(9, 0, 0), QTimeZone::utc());
    EXPECT_EQ(JobScheduler::nextFireTime(base), base.addSecs(1));
    EXPECT_EQ(JobScheduler::nextFireTime(base.addSecs(1)), base.addSecs(61));
    EXPECT_EQ(JobScheduler::nextFireTime(base.addMSecs(30500)), base.addSecs(61));
}

TEST(JobSchedulerTimerTest, StartLooksAtOnce)
{
    RecordingHost host;
    Job job = scheduledJob(QStringLiteral("Daily"), kDailyNine);
    host.jobs = {job};
    // With an earlier slot already stored, the first look has something to compare with and runs
    // the new slot instead of only recording it.
    host.states[job.id].lastSlotHandled = at(9, 9, 0);
    // The clock stands 30 seconds after the slot, inside the two minutes, so the run is scheduled
    // and not late.
    JobScheduler scheduler(host.host(), [] { return at(10, 9, 0, 30); });
    scheduler.setTimeZone(kZone);
    scheduler.start();
    EXPECT_TRUE(scheduler.isStarted());
    EXPECT_EQ(host.events, QStringList{"run Daily scheduled 10 09:00"});
    // A second start must not run the slot again.
    scheduler.start();
    EXPECT_EQ(host.events.size(), 1);
}

} // namespace
