// The runner's bookkeeping without agents: what a start records when it can't start, or starts
// under the test harness where the queue is never served; the booking of ended runs (analytics
// once, the job's last success, the failure count that turns a schedule off, the item an action
// run worked on); the record an action run starts with; reopening and approving items; and the
// filing of a result's rows and memory writes. Runs and items are records on a fixture profile,
// saved and read back through the runner; the clock is the test's.

#include "job_runner/JobIdleInhibitor.h"
#include "job_runner/JobRunner.h"
#include "job_runner/JobRunnerErrors.h"
#include "job_runner/JobWorktreeCreation.h"
#include "jobs/JobItem.h"
#include "jobs/JobSettingsHash.h"
#include "model/EnumText.h"

#include "job_runner/JobRunnerTestSupport.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace bramblet {
namespace {

using test::TempDir;

// The one moment the runner's clock returns. Times that should be "now" can be compared exactly,
// and other times are written as distances from it.
const QDateTime bookingNow(QDate(2026, 5, 4), QTime(10, 30), QTimeZone::utc());

// Counts how often the runner asks to keep the computer awake and touches nothing on the machine
// itself.
class BookingInhibitor : public JobIdleInhibitor {
public:
    bool take(const QString &) override
    {
        ++taken;
        return true;
    }
    void release() override {}
    int taken = 0;
};

// The job lives in m_job, and the runner reaches it through callbacks that read and write that
// member. A test can therefore change m_job before a call, and a change the runner makes shows up
// there afterwards.
class JobRunBooking : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = m_profile.filePath(QStringLiteral("projects/deps"));
        // The project folder has to exist, since runs are recorded with it and some tests write
        // files into it.
        QDir().mkpath(m_folder);
        m_job.id = QUuid::createUuid();
        m_job.name = QStringLiteral("Nightly deps");
        m_job.harness = AgentType(QStringLiteral("claude"));
        m_job.prompt = QStringLiteral("Look for outdated packages.");
        m_job.limits.timeoutMinutes = 20;
        m_job.isScheduleOn = true;
        JobAction fix;
        fix.id = QUuid::createUuid();
        fix.name = QStringLiteral("Fix");
        fix.prompt = QStringLiteral("Update the package.");
        fix.usesWorktree = true;
        fix.testCommand = QStringLiteral("npm test");
        JobAction ask = fix;
        // The copy would otherwise share its id with "Fix", and runs and hashes refer to an action
        // by id.
        ask.id = QUuid::createUuid();
        ask.name = QStringLiteral("Ask");
        ask.prompt = QStringLiteral("Ask the maintainer.");
        // "Ask" runs in the project folder. Tests that aren't about worktrees use it, so that no
        // branch or path is planned for them.
        ask.usesWorktree = false;
        m_job.actions = {fix, ask};

        JobRunner::Options options;
        options.jobsFolder = m_profile.filePath(QStringLiteral("jobs"));
        options.harnesses = &m_harnesses.registry();
        // Keeps the runner from serving its queue, so a started run stays queued and no agent is
        // launched.
        options.isRunningUnderTests = true;
        options.inhibitor = m_inhibitor;
        // Without this the saved times would be the real ones and no exact comparison could hold.
        options.clock = [] { return bookingNow; };
        m_runner = std::make_unique<JobRunner>(options);
        m_runner->configure(true, JobRunner::builtInCodeFilePatterns(), 50);
        // Fixed to true, so that the outcome doesn't depend on the machine the tests run on.
        m_runner->sandboxIsAvailable = [] { return true; };
        JobRunner::Application app;
        // Gives a copy of the job as it is at the time of the call and knows no other id.
        app.jobWithId = [this](const QUuid &id) -> std::optional<Job> {
            return id == m_job.id ? std::optional(m_job) : std::nullopt;
        };
        app.allJobs = [this] { return QList<Job>{m_job}; };
        // Unset stands for a job whose project can't be found. Tests choose this with
        // m_hasProject.
        app.jobFolder = [this](const Job &) -> std::optional<QString> {
            return m_hasProject ? std::optional(m_folder) : std::nullopt;
        };
        app.approvalStatus = [](const Job &) { return JobApprovalStatus::approved(); };
        // Takes over what the runner changed. When repeated failures turn the schedule off, this
        // is how the change gets into m_job.isScheduleOn.
        app.updateJob = [this](const Job &job, JobActor, const QString &) { m_job = job; };
        app.apiTokenPath = [this] { return m_profile.filePath(QStringLiteral("api-token")); };
        // Keeps the events in the order they were sent, so a test can check both how many there
        // were and what they carried.
        app.track = [this](const QString &event, const QMap<QString, QString> &properties) {
            m_events.append({event, properties});
        };
        m_runner->setApplication(app);
        JobRunner::ItemApplication items;
        items.jobsArePaused = [] { return false; };
        m_runner->setItemApplication(items);
        m_runner->onScheduleTurnedOff = [this](const Job &) { ++m_scheduleTurnedOff; };
    }

    // A name the job doesn't have gives a blank action instead of an error, so the name has to be
    // "Fix" or "Ask".
    JobAction bookingAction(const QString &name) const { return m_job.actionNamed(name).value_or(JobAction()); }

    // The names alone, in order, for tests that don't look at the properties.
    QStringList eventNames() const
    {
        QStringList names;
        for (const auto &event : m_events) {
            names.append(event.first);
        }
        return names;
    }

    // A run of the job as the runner would have saved it when it ended.
    JobRun endedRun(JobRunTrigger trigger, JobRunState state, const QDateTime &startedAt = bookingNow.addSecs(-90))
    {
        JobRun run;
        run.id = QUuid::createUuid();
        run.jobId = m_job.id;
        run.trigger = trigger;
        run.state = state;
        run.startedAt = startedAt;
        // The end is the test's now whatever the start is, so a run lasts from startedAt to
        // bookingNow, 90 seconds unless a test says otherwise.
        run.finishedAt = bookingNow;
        run.harness = m_job.harness;
        run.folder = m_folder;
        return run;
    }

    // Saves the run and then announces the change, which is what books it. The effects are read
    // afterwards from the stored job state, the events and the items.
    void book(const JobRun &run)
    {
        m_runner->saveRun(run);
        m_runner->runChanged(run, m_job.id);
    }

    // Stores an item and returns a copy of it. A test that changes the copy must store it again
    // before the runner can see the change.
    JobItem bookingItem(const QString &key, JobItemType type, JobItemStatus status)
    {
        JobItem item;
        item.id = QUuid::createUuid();
        item.jobId = m_job.id;
        item.key = key;
        item.title = key;
        item.type = type;
        item.status = status;
        item.actions = {QStringLiteral("Fix"), QStringLiteral("Ask")};
        item.createdAt = bookingNow.addDays(-1);
        // A day old, so a test that finds bookingNow here later knows that the runner touched the
        // item.
        item.updatedAt = item.createdAt;
        m_runner->storeItem(item);
        return item;
    }

    // Reads the item back from the runner, since the copies held by a test don't follow its
    // changes. An item that is gone comes back blank.
    JobItem itemNow(const JobItem &item) const { return m_runner->itemWithId(m_job.id, item.id).value_or(JobItem()); }

    TempDir m_profile;
    // The runner holds a pointer to this registry. Members are destroyed in reverse order, so the
    // registry and the profile folder have to stay declared before m_runner to outlive it.
    test::TestHarnesses m_harnesses;
    QString m_folder;
    bool m_hasProject = true;
    Job m_job;
    std::shared_ptr<BookingInhibitor> m_inhibitor = std::make_shared<BookingInhibitor>();
    std::unique_ptr<JobRunner> m_runner;
    QList<std::pair<QString, QMap<QString, QString>>> m_events;
    int m_scheduleTurnedOff = 0;
};

// Starting runs.

TEST_F(JobRunBooking, AStartWithoutItsProjectRecordsNothing)
{
    // From here on the job has no folder. The start must give no run at all, not a failed one, and
    // must not even create the job's folder on disk.
    m_hasProject = false;
    EXPECT_FALSE(m_runner->startRun(m_job, JobRunTrigger::manual));
    EXPECT_TRUE(m_runner->runsForJob(m_job.id).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(m_runner->store().jobFolder(m_job.id)));
    EXPECT_TRUE(m_events.isEmpty());
}

TEST_F(JobRunBooking, ACommandThatCanNotBeBuiltGivesAFailedRunThatIsBookedNotQueued)
{
    // No harness with this name can run jobs, so building the command fails after the run's record
    // has been made.
    m_job.harness = AgentType(QStringLiteral("gone"));
    const std::optional<JobRun> run = m_runner->startRun(m_job, JobRunTrigger::scheduled, bookingNow);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->state, JobRunState::failed);
    // The run ends at the moment it starts, so it has its end time straight away.
    EXPECT_EQ(run->finishedAt, bookingNow);
    EXPECT_EQ(run->errorMessage, QStringLiteral("gone can't run jobs: its harness file has no headless block."));
    EXPECT_TRUE(m_runner->queue().isEmpty());
    // If the failed run stayed in the queue or among the active runs, it would wait for an end
    // that has already happened.
    EXPECT_TRUE(m_runner->activeRuns().isEmpty());
    // Reads the stored list, not the returned run. value(0) gives a blank run if nothing was
    // saved, so the check fails without a crash.
    EXPECT_EQ(m_runner->store().readRuns(m_job.id).value(0).state, JobRunState::failed);
    // Booked like any ended run: the end is reported, a failed scheduled run counts, no start is.
    EXPECT_EQ(eventNames(), QStringList{QStringLiteral("job_run_finished")});
    EXPECT_EQ(m_runner->store().state(m_job.id).consecutiveFailures, 1);
}

TEST_F(JobRunBooking, UnderTheTestHarnessAStartedRunIsRecordedAndStaysQueued)
{
    const std::optional<JobRun> run =
        m_runner->startRun(m_job, JobRunTrigger::input, std::nullopt, QStringLiteral("only lodash"), false);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->state, JobRunState::queued);
    EXPECT_EQ(run->startedAt, bookingNow);
    EXPECT_EQ(run->folder, m_folder);
    EXPECT_EQ(run->prompt, m_job.prompt) << "the job's own prompt, not the composed one";
    // Taken from the job and its folder at the start, so the run keeps a trace of the settings it
    // was made with even if the job changes later.
    EXPECT_EQ(run->settingsHash, jobSettingsHash(m_job, m_folder));
    EXPECT_EQ(run->input, QStringLiteral("only lodash"));
    EXPECT_FALSE(run->command.isEmpty());
    // The session id is there before any agent has run.
    EXPECT_TRUE(run->sessionId);
    EXPECT_EQ(m_runner->queue(), QList<QUuid>{run->id});
    ASSERT_TRUE(m_runner->activeRuns().contains(run->id));
    // A waiting run is active but takes no slot, so it doesn't count against the runs that may
    // work at the same time.
    EXPECT_FALSE(m_runner->activeRuns().value(run->id).occupiesSlot());
    // A run that only waits keeps nothing awake and is not tailed, however often the queue is served.
    m_runner->startQueuedRuns();
    // Called twice on purpose: a repeated start of the timer must not disturb the waiting run.
    m_runner->startTailTimer();
    m_runner->startTailTimer();
    EXPECT_EQ(m_runner->runWithId(run->id)->state, JobRunState::queued);
    EXPECT_EQ(m_inhibitor->taken, 0);
    EXPECT_TRUE(m_runner->isTailing());
    // One start is reported for the one run, although the queue was served again after it.
    ASSERT_EQ(m_events.size(), 1);
    EXPECT_EQ(m_events.first().first, QStringLiteral("job_run_started"));
    EXPECT_EQ(m_events.first().second.value(QStringLiteral("trigger")), QStringLiteral("input"));
    EXPECT_EQ(m_events.first().second.value(QStringLiteral("harness_kind")), QStringLiteral("claude"));
}

TEST_F(JobRunBooking, ASkippedRunIsSavedFinishedAndSeenAndNeverQueued)
{
    // An hour before the clock's time, so that the time the run was meant for and the time it was
    // recorded can't be mixed up below.
    const QDateTime slot = bookingNow.addSecs(-3600);
    m_runner->recordSkippedRun(m_job, slot, QStringLiteral("Jobs are paused"));
    const QList<JobRun> runs = m_runner->store().readRuns(m_job.id);
    ASSERT_EQ(runs.size(), 1);
    const JobRun &run = runs.first();
    EXPECT_EQ(run.state, JobRunState::skipped);
    EXPECT_EQ(run.trigger, JobRunTrigger::scheduled);
    EXPECT_EQ(run.scheduledFor, slot);
    EXPECT_EQ(run.finishedAt, bookingNow);
    // Marked as seen at once, so a skipped run doesn't turn up as something new.
    EXPECT_EQ(run.seenAt, bookingNow);
    EXPECT_EQ(run.skipReason, QStringLiteral("Jobs are paused"));
    EXPECT_EQ(run.folder, m_folder);
    // Nothing was going to run, so no command was built for it.
    EXPECT_TRUE(run.command.isEmpty());
    EXPECT_TRUE(m_runner->queue().isEmpty());
    EXPECT_TRUE(m_events.isEmpty()) << "not booked";
    EXPECT_EQ(m_runner->store().state(m_job.id).consecutiveFailures, 0);
}

// Booking ended runs.

struct BookedRunSpec {
    JobRunTrigger trigger;
    JobRunState state;
    std::optional<int> exitCode;
    std::optional<JobResultStatus> resultStatus;
};

// The count and the schedule are those after the last run of the sequence. A count of 0 with the
// schedule off means that the limit was reached and the counting began anew.
struct FailureCountCase {
    const char *name;
    QList<BookedRunSpec> runs;
    qint64 count;
    bool scheduleOn;
};

void PrintTo(const FailureCountCase &c, std::ostream *os)
{
    *os << c.name;
}

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would add a second Test base.
class JobRunFailureCount : public JobRunBooking, public ::testing::WithParamInterface<FailureCountCase> {};

TEST_P(JobRunFailureCount, ThreeFailedScheduledRunsInARowTurnTheScheduleOff)
{
    for (const BookedRunSpec &spec : GetParam().runs) {
        // Every run gets an id of its own. The same run booked twice could not stand for two
        // failures.
        JobRun run = endedRun(spec.trigger, spec.state);
        run.exitCode = spec.exitCode;
        // A run without a result status stays without a result, as after an agent that failed
        // before it could answer.
        if (spec.resultStatus) {
            run.result = JobResult{};
            run.result->status = *spec.resultStatus;
            run.result->title = QStringLiteral("Done");
        }
        book(run);
    }
    // The third failure leaves 0, not 3: the count starts over when the schedule is turned off.
    EXPECT_EQ(m_runner->store().state(m_job.id).consecutiveFailures, GetParam().count);
    EXPECT_EQ(m_job.isScheduleOn, GetParam().scheduleOn);
    // The callback has to come once for a schedule that was turned off and not at all for one that
    // stays on.
    EXPECT_EQ(m_scheduleTurnedOff, GetParam().scheduleOn ? 0 : 1);
}

// Failed with exit code 1 and no result. Sequences build on two of these, one short of the limit,
// so that the run after them decides.
const BookedRunSpec bookedFailure{JobRunTrigger::scheduled, JobRunState::failed, 1, std::nullopt};
const BookedRunSpec bookedSuccess{JobRunTrigger::scheduled, JobRunState::finished, 0, JobResultStatus::ok};

// Failure, failure, success, failure counts 1, 2, 0, 1 and leaves the schedule on. A late run
// counts like a scheduled one. A finished run is a failure if its result says failed or its exit
// code isn't zero, even when the other of the two looks fine. Manual and test runs change nothing
// either way, and neither do stopped or skipped ones, so those sequences keep the count they had.
INSTANTIATE_TEST_SUITE_P(
    Sequences, JobRunFailureCount,
    ::testing::Values(
        FailureCountCase{"thirdFailureTurnsItOff", {bookedFailure, bookedFailure, bookedFailure}, 0, false},
        FailureCountCase{
            "aSuccessBetweenResetsTheCount", {bookedFailure, bookedFailure, bookedSuccess, bookedFailure}, 1, true},
        FailureCountCase{"aFailedResultCountsEvenWithExitZero",
                         {bookedFailure,
                          bookedFailure,
                          {JobRunTrigger::scheduled, JobRunState::finished, 0, JobResultStatus::failed}},
                         0,
                         false},
        FailureCountCase{
            "aNonZeroExitCounts",
            {bookedFailure, bookedFailure, {JobRunTrigger::late, JobRunState::finished, 3, JobResultStatus::ok}},
            0,
            false},
        FailureCountCase{"manualAndTestRunsNeitherCountNorReset",
                         {bookedFailure,
                          bookedFailure,
                          {JobRunTrigger::manual, JobRunState::failed, 1, std::nullopt},
                          {JobRunTrigger::test, JobRunState::finished, 0, JobResultStatus::ok}},
                         2,
                         true},
        FailureCountCase{"stoppedAndSkippedLeaveTheCount",
                         {bookedFailure,
                          {JobRunTrigger::scheduled, JobRunState::stopped, std::nullopt, std::nullopt},
                          {JobRunTrigger::scheduled, JobRunState::skipped, std::nullopt, std::nullopt}},
                         1,
                         true},
        FailureCountCase{
            "timedOutCounts",
            {bookedFailure, bookedFailure, {JobRunTrigger::late, JobRunState::timedOut, std::nullopt, std::nullopt}},
            0,
            false}),
    test::caseName);

TEST_F(JobRunBooking, TheLastSuccessOnlyMovesForwardAndEachEndIsReportedOnce)
{
    // Started ten minutes ago. The result is left at its defaults, which the booking takes as a
    // success.
    JobRun later = endedRun(JobRunTrigger::manual, JobRunState::finished, bookingNow.addSecs(-600));
    later.result = JobResult{};
    book(later);
    // The success is dated by the start of the run, not by its end, which is bookingNow for both
    // runs.
    EXPECT_EQ(m_runner->store().state(m_job.id).lastSuccessAt, later.startedAt);
    // Started two hours ago but booked second, like a long run that ends after a shorter one. It
    // must not move the last success back.
    JobRun earlier = endedRun(JobRunTrigger::manual, JobRunState::finished, bookingNow.addSecs(-7200));
    earlier.result = JobResult{};
    book(earlier);
    EXPECT_EQ(m_runner->store().state(m_job.id).lastSuccessAt, later.startedAt);

    // A run booked again sends no second report.
    book(later);
    // Three bookings, two reports: one for each run.
    EXPECT_EQ(eventNames(), (QStringList{QStringLiteral("job_run_finished"), QStringLiteral("job_run_finished")}));

    // Without an end time the duration runs to now; the filed count is the rows with items.
    m_events.clear();
    // Ten minutes back and without an end, so the duration is ten minutes and falls into "5_15m".
    JobRun open = endedRun(JobRunTrigger::api, JobRunState::failed, bookingNow.addSecs(-10 * 60));
    open.finishedAt.reset();
    open.result = JobResult{};
    for (int i = 0; i < 5; ++i) {
        JobResultItem row;
        row.title = QStringLiteral("row");
        // Four of the five rows have an item, and the fifth has none and isn't counted. Four falls
        // into "4-6".
        if (i < 4) {
            row.itemId = QUuid::createUuid();
        }
        open.result->items.append(row);
    }
    book(open);
    ASSERT_EQ(m_events.size(), 1);
    const QMap<QString, QString> &sent = m_events.first().second;
    EXPECT_EQ(sent.value(QStringLiteral("duration_bucket")), QStringLiteral("5_15m"));
    EXPECT_EQ(sent.value(QStringLiteral("items_filed_bucket")), QStringLiteral("4-6"));
    EXPECT_EQ(sent.value(QStringLiteral("status")), QStringLiteral("failed"));
    EXPECT_EQ(sent.value(QStringLiteral("trigger")), QStringLiteral("api"));
    EXPECT_EQ(sent.value(QStringLiteral("is_action_run")), QStringLiteral("false"));
}

// How an action run ended, followed by the status and note its item must have afterwards. An unset
// note means that the earlier one was removed.
struct ActionEndCase {
    const char *name;
    JobRunState state;
    bool filedARow;
    std::optional<QString> errorMessage;
    std::optional<QString> resultError;
    JobItemStatus status;
    std::optional<QString> note;
};

void PrintTo(const ActionEndCase &c, std::ostream *os)
{
    *os << c.name;
}

class JobRunActionEnd : public JobRunBooking, public ::testing::WithParamInterface<ActionEndCase> {};

TEST_P(JobRunActionEnd, TheEndOfAnActionRunSettlesItsItem)
{
    const ActionEndCase &c = GetParam();
    // The item starts out seen, snoozed and with a note, so the checks can tell a value that was
    // cleared from one that was never there.
    JobItem item = bookingItem(QStringLiteral("lodash"), JobItemType::note, JobItemStatus::running);
    item.seenAt = bookingNow.addSecs(-30);
    item.snoozedUntil = bookingNow.addDays(2);
    item.note = QStringLiteral("earlier note");
    JobRun run = endedRun(JobRunTrigger::item, c.state);
    run.actionId = bookingAction(QStringLiteral("Ask")).id;
    run.itemId = item.id;
    run.errorMessage = c.errorMessage;
    run.resultError = c.resultError;
    // A finished run has a result even when it filed nothing. In the unreadable case the result
    // error is set beside it and has to win over the plain "filed nothing".
    if (c.filedARow || c.state == JobRunState::finished) {
        run.result = JobResult{};
        if (c.filedARow) {
            JobResultItem row;
            row.title = QStringLiteral("Reply drafted");
            row.itemId = QUuid::createUuid();
            run.result->items.append(row);
        }
    }
    // The run has to be the last id in the list, because only the latest action run may settle the
    // item. The item is stored again so that the runner knows the link before the run is booked.
    item.actionRunIds = {QUuid::createUuid(), run.id};
    m_runner->storeItem(item);
    book(run);

    const JobItem settled = itemNow(item);
    EXPECT_EQ(settled.status, c.status);
    // Whatever the end, "earlier note" is gone: it is replaced by the reason or, after a success,
    // removed.
    EXPECT_EQ(settled.note, c.note);
    EXPECT_EQ(settled.updatedAt, bookingNow);
    EXPECT_FALSE(settled.snoozedUntil);
    // An item back with the user shows as new to them.
    EXPECT_EQ(settled.seenAt.has_value(), c.status == JobItemStatus::done);
}

// Only a run that filed a row makes the item done. In every other case it goes back to waiting,
// with a note that says why. The run's own error text comes first, and the general "The action run
// failed" is used when there is none.
INSTANTIATE_TEST_SUITE_P(
    Ends, JobRunActionEnd,
    ::testing::Values(ActionEndCase{"filedARow", JobRunState::finished, true, std::nullopt, std::nullopt,
                                    JobItemStatus::done, std::nullopt},
                      ActionEndCase{"filedNothing", JobRunState::finished, false, std::nullopt, std::nullopt,
                                    JobItemStatus::waiting, QStringLiteral("The action filed nothing")},
                      ActionEndCase{"resultUnreadable", JobRunState::finished, false, std::nullopt,
                                    QStringLiteral("the result isn't JSON"), JobItemStatus::waiting,
                                    QStringLiteral("No result: the result isn't JSON")},
                      ActionEndCase{"failedWithoutText", JobRunState::failed, false, std::nullopt, std::nullopt,
                                    JobItemStatus::waiting, QStringLiteral("The action run failed")},
                      ActionEndCase{"failedWithText", JobRunState::failed, false,
                                    QStringLiteral("The agent exited with code 2"), std::nullopt,
                                    JobItemStatus::waiting, QStringLiteral("The agent exited with code 2")},
                      ActionEndCase{"stopped", JobRunState::stopped, false, std::nullopt, std::nullopt,
                                    JobItemStatus::waiting, QStringLiteral("Stopped")},
                      ActionEndCase{"timedOut", JobRunState::timedOut, false, std::nullopt, std::nullopt,
                                    JobItemStatus::waiting, QStringLiteral("Stopped after the time limit")}),
    test::caseName);

// An item can have been given to a second action run before the first has ended. The end of the
// first must then leave the item alone, or it would look free while the second still works on it.
TEST_F(JobRunBooking, OnlyTheItemsLatestActionRunSettlesItAndAHeldUpdateFollows)
{
    JobItem item = bookingItem(QStringLiteral("lodash"), JobItemType::note, JobItemStatus::running);
    JobRun older = endedRun(JobRunTrigger::item, JobRunState::failed);
    older.actionId = bookingAction(QStringLiteral("Ask")).id;
    older.itemId = item.id;
    const QUuid newer = QUuid::createUuid();
    // The order matters: the last id is the run that holds the item.
    item.actionRunIds = {older.id, newer};
    JobResultItem update;
    update.title = QStringLiteral("lodash 4.17.21 is out");
    update.key = item.key;
    const QUuid updateRun = QUuid::createUuid();
    // An update that arrived while the item was running and was put aside. It carries the new row,
    // the run that filed it, its time and how often the row was filed again.
    item.heldUpdate = JobItemUpdate{update, updateRun, bookingNow.addSecs(-60), 2};
    m_runner->storeItem(item);

    // The older run ends first and changes neither the status nor the held update.
    book(older);
    EXPECT_EQ(itemNow(item).status, JobItemStatus::running) << "a newer action run works on it";
    EXPECT_TRUE(itemNow(item).heldUpdate);

    JobRun latest = endedRun(JobRunTrigger::item, JobRunState::failed);
    latest.id = newer;
    latest.actionId = older.actionId;
    latest.itemId = item.id;
    // This run failed as well, and the held update is applied all the same: it depends on the item
    // being free again, not on the action's success.
    book(latest);
    const JobItem settled = itemNow(item);
    EXPECT_EQ(settled.status, JobItemStatus::waiting);
    EXPECT_FALSE(settled.heldUpdate);
    EXPECT_EQ(settled.title, QStringLiteral("lodash 4.17.21 is out"));
    // The count and the last run come from the held update, not from the action run that has just
    // ended.
    EXPECT_EQ(settled.timesFiledAgain, 2);
    EXPECT_EQ(settled.lastRunId, updateRun);
    // Read from the item store, so the change has reached the disk and not just the runner's
    // memory.
    EXPECT_EQ(m_runner->itemStore().loadItems(m_job.id).value(0).title, settled.title) << "saved";
}

// The record an action run starts with.

TEST_F(JobRunBooking, AWorktreeActionRunStartsWithItsPlannedWorktreeAndMarksTheItemRunning)
{
    // A done item can be given to an action again. Its key has a capital and a space, to show how
    // the key is turned into a part of the branch name.
    const JobItem item = bookingItem(QStringLiteral("Lodash 4"), JobItemType::note, JobItemStatus::done);
    JobActionInput input;
    input.key = item.key;
    input.title = item.title;
    // Plain ASCII, so 8192 characters are also 8192 bytes in UTF-8.
    const QString note(8192, u'n');
    const JobRun run = m_runner->startActionRun(bookingAction(QStringLiteral("Fix")), m_job, item, input, note, true,
                                                JobRunTrigger::item);
    // Has to hold before the worktree is looked at. The error text is printed if the run couldn't
    // be built.
    ASSERT_EQ(run.state, JobRunState::queued) << run.errorMessage.value_or(QString()).toStdString();
    ASSERT_TRUE(run.worktree);
    const JobItemWorktree &planned = *run.worktree;
    // The branch is made of the job's name, the item's key and six random hex digits. "Nightly
    // deps" and "Lodash 4" become "nightly-deps" and "lodash-4".
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^job/nightly-deps/lodash-4-[0-9a-f]{6}$")).match(planned.branch).hasMatch())
        << planned.branch.toStdString();
    EXPECT_EQ(planned.checkout, m_folder);
    // The path follows from the checkout and the branch, so it can be worked out again from the
    // record.
    EXPECT_EQ(planned.path, JobWorktree::plannedPath(m_folder, planned.branch));
    EXPECT_NE(planned.path, m_folder);
    EXPECT_EQ(planned.runFolder, m_runner->runFolder(m_job.id, run.id));
    // Nothing has been created yet: the record holds the plan, and what is known only after the
    // worktree exists stays empty.
    EXPECT_TRUE(planned.gitDirectory.isEmpty());
    EXPECT_TRUE(planned.baseCommit.isEmpty());
    EXPECT_EQ(planned.tests, JobWorktreeTests::notRun);
    // The run is to work in the worktree, so its folder is the planned path and not the project.
    EXPECT_EQ(run.folder, planned.path);
    // The hash is of the project folder, not of the worktree; the prompt is the action's own.
    EXPECT_EQ(run.settingsHash, actionSettingsHash(m_job, bookingAction(QStringLiteral("Fix")), m_folder));
    EXPECT_EQ(run.prompt, QStringLiteral("Update the package."));
    EXPECT_EQ(run.limits, m_job.limits);
    EXPECT_EQ(run.note, note) << "8192 bytes pass";
    // Follows from the true passed behind the note at the start.
    EXPECT_TRUE(run.isNoteFromAPI());
    EXPECT_EQ(m_runner->queue(), QList<QUuid>{run.id});
    EXPECT_EQ(itemNow(item).status, JobItemStatus::running);
    // The item remembers the run as its latest. This link is what lets the end of the run settle
    // the item.
    EXPECT_EQ(itemNow(item).actionRunIds, QList<QUuid>{run.id});
    EXPECT_EQ(itemNow(item).updatedAt, bookingNow);
}

TEST_F(JobRunBooking, ActionRunsWithoutAnItemTakeTheInputsKeyAndMarkNothing)
{
    // Has the same key as the input but isn't passed to the start. A run on typed input must not
    // take hold of an item just because the keys match.
    const JobItem bystander = bookingItem(QStringLiteral("react"), JobItemType::note, JobItemStatus::new_);
    JobActionInput input;
    input.key = QStringLiteral("react");
    input.title = QStringLiteral("React 19");
    QStringList branches;
    for (int i = 0; i < 2; ++i) {
        const JobRun run = m_runner->startActionRun(bookingAction(QStringLiteral("Fix")), m_job, std::nullopt, input,
                                                    std::nullopt, false, JobRunTrigger::api);
        ASSERT_TRUE(run.worktree);
        // With no item given, the run names none, so its end has nothing to settle.
        EXPECT_FALSE(run.itemId);
        branches.append(run.worktree->branch);
    }
    // Two runs on the same input differ only in the random suffix.
    EXPECT_NE(branches.at(0), branches.at(1));
    // chopped(6) cuts the random digits off. The rest has to be equal, because it comes from the
    // same job name and input key.
    EXPECT_EQ(branches.at(0).chopped(6), branches.at(1).chopped(6));
    EXPECT_TRUE(branches.at(0).startsWith(QStringLiteral("job/nightly-deps/react-")));
    EXPECT_EQ(itemNow(bystander).status, JobItemStatus::new_);
    EXPECT_TRUE(itemNow(bystander).actionRunIds.isEmpty());
    EXPECT_EQ(m_runner->worktreesWaitingForReview(m_job), 2) << "queued runs' worktrees wait too";
}

// Reopening and approving.

struct ReopenCase {
    const char *name;
    JobItemType type;
    std::optional<JobCheckResult> checkResult;
    JobItemStatus reopenedAs;
};

void PrintTo(const ReopenCase &c, std::ostream *os)
{
    *os << c.name;
}

class JobRunReopen : public JobRunBooking, public ::testing::WithParamInterface<ReopenCase> {};

TEST_P(JobRunReopen, AReopenedItemGoesBackToWhereItsTypeStarts)
{
    const ReopenCase &c = GetParam();
    // The item starts with everything a dismissal or an earlier handling can leave on it, so that
    // the checks show which of it reopening clears.
    JobItem item = bookingItem(QStringLiteral("k"), c.type, JobItemStatus::dismissed);
    item.checkResult = c.checkResult;
    item.decision = JobItemDecision{JobItemDecision::Kind::dismissed, bookingNow.addSecs(-60)};
    item.reason = QStringLiteral("not now");
    item.doneNote = QStringLiteral("done by hand");
    item.snoozedUntil = bookingNow.addDays(1);
    item.preparedCallActionId = QUuid::createUuid();
    item.timesFiledSinceDismissed = 3;
    item.note = QStringLiteral("kept");
    item.seenAt = bookingNow.addSecs(-120);
    // A diff can be reopened while its worktree is there, so this one gets a path that exists, the
    // project folder.
    if (c.type == JobItemType::diff) {
        item.worktree = JobItemWorktree{};
        item.worktree->path = m_folder;
        item.worktree->gitDirectory = m_folder + QStringLiteral("/.git");
    }
    m_runner->storeItem(item);

    const std::optional<JobItem> reopened = m_runner->reopenItem(m_job.id, item.id, bookingNow);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->status, c.reopenedAs);
    EXPECT_FALSE(reopened->decision);
    EXPECT_FALSE(reopened->reason);
    EXPECT_FALSE(reopened->doneNote);
    EXPECT_FALSE(reopened->snoozedUntil);
    EXPECT_FALSE(reopened->preparedCallActionId);
    // Counting of filings since the dismissal starts over, as the dismissal itself is gone.
    EXPECT_EQ(reopened->timesFiledSinceDismissed, 0);
    // The note and the time it was seen tell about the item and not about its dismissal, so they
    // stay.
    EXPECT_EQ(reopened->note, QStringLiteral("kept"));
    EXPECT_EQ(reopened->seenAt, item.seenAt);
    EXPECT_EQ(reopened->updatedAt, bookingNow);
    // The returned item and the stored one must be the same, or a caller would show something that
    // isn't saved.
    EXPECT_EQ(itemNow(item), *reopened);
}

// Notes and pictures start as new; drafts, questions and diffs wait for the user. A check depends
// on its result: a failed one waits, a passed one is new.
INSTANTIATE_TEST_SUITE_P(
    Types, JobRunReopen,
    ::testing::Values(ReopenCase{"note", JobItemType::note, std::nullopt, JobItemStatus::new_},
                      ReopenCase{"images", JobItemType::images, std::nullopt, JobItemStatus::new_},
                      ReopenCase{"draft", JobItemType::draft, std::nullopt, JobItemStatus::waiting},
                      ReopenCase{"question", JobItemType::question, std::nullopt, JobItemStatus::waiting},
                      ReopenCase{"diff", JobItemType::diff, std::nullopt, JobItemStatus::waiting},
                      ReopenCase{"failedCheck", JobItemType::check, JobCheckResult::failed, JobItemStatus::waiting},
                      ReopenCase{"passedCheck", JobItemType::check, JobCheckResult::passed, JobItemStatus::new_}),
    test::caseName);

TEST_F(JobRunBooking, ARejectedDiffIsNotReopenedAndAnUnknownItemGivesNothing)
{
    JobItem diff = bookingItem(QStringLiteral("diff"), JobItemType::diff, JobItemStatus::dismissed);
    // Rejected, not dismissed as in the cases above. Rejecting removes the worktree, so there is
    // nothing left to go back to.
    diff.decision = JobItemDecision{JobItemDecision::Kind::rejected, bookingNow};
    m_runner->storeItem(diff);
    try {
        m_runner->reopenItem(m_job.id, diff.id, bookingNow);
        // Reached only if no refusal was thrown, which has to fail the test.
        ADD_FAILURE() << "a rejected diff was reopened";
    } catch (const JobItemReopenRefusal &refusal) {
        EXPECT_EQ(refusal.description(),
                  QStringLiteral("Reject removed the worktree with these changes, so Bramblet can't reopen the item."));
    }
    EXPECT_EQ(itemNow(diff).status, JobItemStatus::dismissed);
    // An id the runner doesn't know is answered with an empty value. A refusal is thrown only for
    // an item that exists.
    EXPECT_FALSE(m_runner->reopenItem(m_job.id, QUuid::createUuid(), bookingNow));
    EXPECT_FALSE(m_runner->approveItem(m_job.id, QUuid::createUuid(), bookingNow));
    EXPECT_FALSE(m_runner->applyPendingUpdate(m_job.id, QUuid::createUuid(), bookingNow));
}

TEST_F(JobRunBooking, ApprovingPicturesCopiesAtMostTwentyPathsInsideTheRunsFolders)
{
    JobRun run = endedRun(JobRunTrigger::manual, JobRunState::finished);
    // The pictures name this run as their last one, so it has to be in the store with its folder,
    // in which the files lie.
    m_runner->saveRun(run);
    QStringList paths;
    for (int i = 0; i < 25; ++i) {
        // Padded to two digits, which gives shot-00.png to shot-24.png. The files are empty, but
        // they exist.
        const QString path = m_folder + QStringLiteral("/shot-%1.png").arg(i, 2, 10, QLatin1Char('0'));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        paths.append(path);
    }
    const QString outside = m_folder + QStringLiteral("/shot-00.png");
    JobItem pictures = bookingItem(QStringLiteral("shots"), JobItemType::images, JobItemStatus::new_);
    pictures.paths = paths;
    // The item's own list of outside paths decides. shot-00.png lies in the project folder like
    // the others and is left out because it is listed here.
    pictures.checks.outsidePaths = {outside};
    pictures.lastRunId = run.id;
    m_runner->storeItem(pictures);

    const std::optional<QString> copied = m_runner->approveItem(m_job.id, pictures.id, bookingNow);
    ASSERT_TRUE(copied);
    const QStringList lines = copied->split(u'\n');
    // 25 paths less the outside one are 24, and at most 20 of them are copied. The first is
    // therefore shot-01.png.
    EXPECT_EQ(lines.size(), 20);
    EXPECT_FALSE(lines.contains(outside));
    EXPECT_EQ(lines.first(), paths.at(1));
    EXPECT_EQ(itemNow(pictures).status, JobItemStatus::done);
    // Nothing was edited before the approval, and the decision records that along with the time.
    EXPECT_EQ(itemNow(pictures).decision, (JobItemDecision{JobItemDecision::Kind::approvedUnchanged, bookingNow}));
}

TEST_F(JobRunBooking, AClosingCallThatIsCallingBlocksApprovalOneThatFailedDoesNot)
{
    JobItem draft = bookingItem(QStringLiteral("reply"), JobItemType::draft, JobItemStatus::waiting);
    draft.text = QStringLiteral("Thanks!");
    draft.closingCall = JobCallRecord{};
    // The call is still under way. Approving now would close the item while its outcome is open.
    draft.closingCall->state = JobCallRecord::State::calling;
    m_runner->storeItem(draft);
    try {
        m_runner->approveItem(m_job.id, draft.id, bookingNow);
        ADD_FAILURE() << "approved while calling";
    } catch (const JobRunner::ItemChangeError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("A closing call is running on this item. Wait until it ends."));
    }
    // The refused approval must not have changed the item.
    EXPECT_EQ(itemNow(draft).status, JobItemStatus::waiting);
    draft.closingCall->state = JobCallRecord::State::failed;
    // Replaces the stored item with the same draft, whose call has now failed. A failed call is
    // over and no longer stands in the way.
    m_runner->storeItem(draft);
    // Approving a draft returns its text, while approving pictures returns their paths.
    EXPECT_EQ(m_runner->approveItem(m_job.id, draft.id, bookingNow), QStringLiteral("Thanks!"));
    EXPECT_EQ(itemNow(draft).status, JobItemStatus::done);
}

// Filing a result.

struct FilingCase {
    const char *name;
    bool actionRun;
    bool onHeldItem; // the action run names an item the runner holds
    bool jobHasActions;
    QStringList rowActions;
    bool keyed;
    int itemsFiled;
    std::optional<QStringList> droppedActions;
    std::optional<QStringList> problems;
};

void PrintTo(const FilingCase &c, std::ostream *os)
{
    *os << c.name;
}

class JobRunFiling : public JobRunBooking, public ::testing::WithParamInterface<FilingCase> {};

TEST_P(JobRunFiling, TheRowsOfAResultBecomeItemsOnlyWhereTheyAreKept)
{
    const FilingCase &c = GetParam();
    // Stored in each case, whether or not the run names it, which is why the item counts below
    // start at 1.
    const JobItem input = bookingItem(QStringLiteral("input"), JobItemType::note, JobItemStatus::running);
    // A copy, so that taking the actions away leaves m_job with them. The action's id below is
    // looked up in m_job.
    Job job = m_job;
    if (!c.jobHasActions) {
        job.actions.clear();
    }
    JobRun run = endedRun(c.actionRun ? JobRunTrigger::test : JobRunTrigger::scheduled, JobRunState::finished);
    if (c.actionRun) {
        run.actionId = bookingAction(QStringLiteral("Ask")).id;
        // A fresh id stands for an item that the runner doesn't hold any more.
        run.itemId = c.onHeldItem ? input.id : QUuid::createUuid();
    }
    run.result = JobResult{};
    JobResultItem row;
    row.title = QStringLiteral("lodash is outdated");
    if (c.keyed) {
        row.key = QStringLiteral("lodash");
    }
    row.actions = c.rowActions;
    run.result->items = {row};
    // Changes the run in place: rows that were kept get the id of their item, and dropped actions
    // and problems are noted on the run.
    m_runner->fileResultRows(run, job);

    ASSERT_EQ(run.result->items.size(), 1);
    EXPECT_EQ(run.result->items.first().itemId.has_value(), c.itemsFiled > 0);
    EXPECT_EQ(m_runner->itemsForJob(m_job.id).size(), 1 + c.itemsFiled);
    // The same count from the runner's memory and from the store, so a kept row has also been
    // saved.
    EXPECT_EQ(m_runner->itemStore().loadItems(m_job.id).size(), 1 + c.itemsFiled);
    EXPECT_EQ(run.droppedActions, c.droppedActions);
    EXPECT_EQ(run.itemProblems, c.problems);
}

const QStringList filingTestProblem{
    QStringLiteral("A test on typed fields keeps no items, so the rows stay in this run only.")};

// Of "Fix" and "Deploy" the job has only "Fix", so "Deploy" is dropped and noted. A job without
// any actions notes nothing, whatever the row names. An action run keeps rows only if its item is
// held. If it isn't, a row with a key leaves a problem on the run, while a row without one stays
// in the run quietly.
INSTANTIATE_TEST_SUITE_P(
    Rows, JobRunFiling,
    ::testing::Values(
        FilingCase{
            "aJobRunKeepsItsRows", false, false, true, {QStringLiteral("Fix")}, true, 1, std::nullopt, std::nullopt},
        FilingCase{"unknownActionsAreDropped",
                   false,
                   false,
                   true,
                   {QStringLiteral("Fix"), QStringLiteral("Deploy")},
                   true,
                   1,
                   QStringList{QStringLiteral("Deploy")},
                   std::nullopt},
        FilingCase{"aJobWithoutActionsDropsNone",
                   false,
                   false,
                   false,
                   {QStringLiteral("Deploy")},
                   true,
                   1,
                   std::nullopt,
                   std::nullopt},
        FilingCase{"anActionRunOnItsItemKeepsItsRows", true, true, true, {}, true, 1, std::nullopt, std::nullopt},
        FilingCase{
            "anActionRunWhoseItemIsGoneKeepsNothing", true, false, true, {}, true, 0, std::nullopt, filingTestProblem},
        FilingCase{"unkeyedRowsOfSuchARunNeedNoProblem", true, false, true, {}, false, 0, std::nullopt, std::nullopt}),
    test::caseName);

// The action run names no item at all here, where the cases above name one that is gone. Both have
// to end the same way, with the row left in the run and the same problem noted.
TEST_F(JobRunBooking, AnActionRunWithoutAnItemKeepsNoItems)
{
    JobRun run = endedRun(JobRunTrigger::test, JobRunState::finished);
    run.actionId = bookingAction(QStringLiteral("Ask")).id;
    run.result = JobResult{};
    JobResultItem row;
    row.title = QStringLiteral("typed");
    row.key = QStringLiteral("typed");
    run.result->items = {row};
    m_runner->fileResultRows(run, m_job);
    EXPECT_FALSE(run.result->items.first().itemId);
    EXPECT_TRUE(m_runner->itemsForJob(m_job.id).isEmpty());
    EXPECT_EQ(run.itemProblems, filingTestProblem);
}

// The writes an agent sent, and what the job remembers afterwards. An unset drop count means that
// nothing was counted as dropped, which is kept apart from zero.
struct MemoryWriteCase {
    const char *name;
    bool actionRun;
    JobRunState state;
    QList<JobMemoryWrite> writes;
    QMap<QString, QString> memory; // what the job remembers afterwards
    std::optional<qint64> dropped;
    bool hasProblems;
};

void PrintTo(const MemoryWriteCase &c, std::ostream *os)
{
    *os << c.name;
}

class JobRunMemoryWrites : public JobRunBooking, public ::testing::WithParamInterface<MemoryWriteCase> {};

TEST_P(JobRunMemoryWrites, OnlyAFinishedJobRunWritesDeclaredKeys)
{
    const MemoryWriteCase &c = GetParam();
    // The two keys the job may write. The kind matters as well as the name, since a value for
    // "count" has to read as a number.
    m_job.memoryKeys = {JobMemoryKeyDeclaration{QStringLiteral("lastVersion"), JobMemoryKind::text},
                        JobMemoryKeyDeclaration{QStringLiteral("count"), JobMemoryKind::number}};
    JobRun run = endedRun(c.actionRun ? JobRunTrigger::item : JobRunTrigger::scheduled, c.state);
    if (c.actionRun) {
        run.actionId = bookingAction(QStringLiteral("Ask")).id;
    }
    // The result and its writes are there in every case, also for failed and stopped runs, so it
    // is the run's state or its action that holds the writes back.
    run.result = JobResult{};
    run.result->memory = c.writes;
    m_runner->applyMemoryWrites(run, m_job);

    // Gathered in a map, so the order in which the runner lists its entries doesn't matter.
    QMap<QString, QString> remembered;
    for (const JobMemoryEntry &entry : m_runner->memoryForJob(m_job.id)) {
        remembered.insert(entry.key, entry.value);
    }
    EXPECT_EQ(remembered, c.memory);
    // A job that remembers nothing has no entry at all, not an empty one.
    EXPECT_EQ(m_runner->memoryByJob().contains(m_job.id), !c.memory.isEmpty());
    EXPECT_EQ(m_runner->memoryStore().load(m_job.id).size(), c.memory.size()) << "saved";
    EXPECT_EQ(run.memoryWritesDropped, c.dropped);
    EXPECT_EQ(run.memoryProblems.has_value(), c.hasProblems);
}

// One write is good and three are dropped: "seenAt" and "other" aren't declared, and "many" is no
// number for "count". The good one must be kept in spite of the others.
const QList<JobMemoryWrite> memoryWritesMixed{{QStringLiteral("lastVersion"), QStringLiteral("4.17.21")},
                                              {QStringLiteral("seenAt"), QStringLiteral("today")},
                                              {QStringLiteral("other"), QStringLiteral("x")},
                                              {QStringLiteral("count"), QStringLiteral("many")}};
// Both fit their declarations. The number is sent as text, "3", and is remembered as text.
const QList<JobMemoryWrite> memoryWritesGood{{QStringLiteral("lastVersion"), QStringLiteral("4.17.21")},
                                             {QStringLiteral("count"), QStringLiteral("3")}};

// The last three cases send the same good writes as the first, so the difference lies in the run
// alone. What an action run, a failed run or a stopped run sends is passed over without being
// counted as dropped or noted as a problem.
INSTANTIATE_TEST_SUITE_P(
    Writes, JobRunMemoryWrites,
    ::testing::Values(
        MemoryWriteCase{"allAccepted",
                        false,
                        JobRunState::finished,
                        memoryWritesGood,
                        {{QStringLiteral("lastVersion"), QStringLiteral("4.17.21")},
                         {QStringLiteral("count"), QStringLiteral("3")}},
                        std::nullopt,
                        false},
        MemoryWriteCase{"undeclaredAndMismatchedAreDropped",
                        false,
                        JobRunState::finished,
                        memoryWritesMixed,
                        {{QStringLiteral("lastVersion"), QStringLiteral("4.17.21")}},
                        3,
                        true},
        MemoryWriteCase{
            "anActionRunWritesNothing", true, JobRunState::finished, memoryWritesGood, {}, std::nullopt, false},
        MemoryWriteCase{
            "aFailedRunWritesNothing", false, JobRunState::failed, memoryWritesGood, {}, std::nullopt, false},
        MemoryWriteCase{
            "aStoppedRunWritesNothing", false, JobRunState::stopped, memoryWritesGood, {}, std::nullopt, false}),
    test::caseName);

} // namespace
} // namespace bramblet
