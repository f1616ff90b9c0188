// The decisions of the jobs pages as tables: list rows, the actions menu, the status-bar item, a
// job's facts and run rows, the review sheet's texts, the jobs log and a run's drawer tab.

#include "job_views/JobDetailModels.h"
#include "job_views/JobsPageModels.h"
#include "support/TestSupport.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace bramblet {
namespace {

// Hands small, hand-built jobs, runs and log lines to the functions that decide what the jobs
// pages show, and compares the plain models and texts they return, with no widget or event loop.
// The builders below fill in just enough for a valid value, and each test then sets the fields its
// case is about. Run lists are ordered newest first. This fixed moment, 15:00 local time kept in
// UTC, takes the place of the clock, so words such as "Today" and "yesterday" and the month that
// costs are added up for don't depend on when the tests run.
const QDateTime modelsNow = QDateTime(QDate(2026, 12, 18), QTime(15, 0), Qt::LocalTime).toUTC();

// Builds a job with a new id and a daily 09:00 schedule that isn't switched on; tests that need a
// running schedule set isScheduleOn themselves.
Job modelsJob(const QString &name)
{
    Job job;
    job.id = QUuid::createUuid();
    job.name = name;
    JobSchedule::Daily daily;
    daily.times.append(JobTime{9, 0});
    job.schedule = daily;
    return job;
}

// Unless told otherwise, the run started one hour before modelsNow. Several runs built this way
// share the same start, so their place in the list is what makes one newer than another.
JobRun modelsRun(JobRunState state, const QDateTime &startedAt = modelsNow.addSecs(-3600))
{
    JobRun run;
    run.id = QUuid::createUuid();
    run.state = state;
    run.startedAt = startedAt;
    // Queued and running runs have no end yet, and a skipped one did no work, so these get no
    // finish time. The others last 65 seconds, which the header facts show as "1 min 5 s".
    if (hasEnded(state) && state != JobRunState::skipped)
        run.finishedAt = startedAt.addSecs(65);
    return run;
}

// Makes one item for each state, in the given order. With no states, the result has a status and
// no items.
JobResult modelsResult(JobResultStatus status, QList<JobResultItemState> states = {})
{
    JobResult result;
    result.status = status;
    for (JobResultItemState state : states) {
        JobResultItem item;
        item.state = state;
        result.items.append(item);
    }
    return result;
}

// ---- The Jobs page ----

TEST(JobsPageModel, GroupsSortsAndFallsBackToTheFirstListedJob)
{
    Workspace first;
    first.id = QUuid::createUuid();
    first.name = QStringLiteral("Shop");
    // The names differ in case and in number length, and stand in an order the model must change.
    // Sorted as plain text they would come out as Job 1, Job 10, job 2.
    first.jobs = {modelsJob(QStringLiteral("Job 10")), modelsJob(QStringLiteral("job 2")),
                  modelsJob(QStringLiteral("Job 1"))};
    Workspace empty;
    empty.id = QUuid::createUuid();
    empty.name = QStringLiteral("Empty");
    JobsPageInput input;
    input.workspaces = {empty, first};
    input.selectedJobId = QUuid::createUuid(); // names no listed job
    input.workspaceFilter = first.id;          // ignored with one workspace of jobs
    input.now = modelsNow;
    const JobsPageModel model = jobsPageModel(input);
    EXPECT_FALSE(model.showsPicker);
    EXPECT_FALSE(model.effectiveFilter);
    // The workspace without jobs gets no group. It doesn't count towards the picker either, so one
    // workspace remains and there is nothing to choose between.
    ASSERT_EQ(model.groups.size(), 1);
    QStringList names;
    for (const Job &job : model.groups.first().jobs)
        names.append(job.name);
    EXPECT_EQ(names, (QStringList{QStringLiteral("Job 1"), QStringLiteral("job 2"), QStringLiteral("Job 10")}));
    ASSERT_TRUE(model.selectedJob);
    // The fallback is the first job after sorting; the workspace itself lists Job 10 first.
    EXPECT_EQ(model.selectedJob->name, QStringLiteral("Job 1"));
    EXPECT_EQ(model.monthCost, 0);
}

TEST(JobsPageModel, AFilterAppliesOnlyAmongTwoWorkspacesWithJobs)
{
    Workspace a, b;
    a.id = QUuid::createUuid();
    a.name = QStringLiteral("A");
    a.jobs = {modelsJob(QStringLiteral("Alpha"))};
    b.id = QUuid::createUuid();
    b.name = QStringLiteral("B");
    b.jobs = {modelsJob(QStringLiteral("Beta"))};
    JobsPageInput input;
    input.workspaces = {a, b};
    input.workspaceFilter = b.id;
    input.selectedJobId = a.jobs.first().id; // hidden by the filter
    input.now = modelsNow;
    // Three runs to tell apart: one that counts, a skipped one with a cost, and one from 18
    // December a year earlier. The last has the same month number, so comparing months without the
    // year would wrongly add its 4 dollars.
    JobRun run = modelsRun(JobRunState::finished);
    run.costUSD = 1.25;
    JobRun skipped = modelsRun(JobRunState::skipped);
    skipped.costUSD = 9;
    JobRun lastYear = modelsRun(JobRunState::finished, modelsNow.addDays(-365));
    lastYear.costUSD = 4;
    input.runsByJob.insert(b.jobs.first().id, {run, skipped, lastYear});
    // The job hidden by the filter gets the same run. If hidden jobs were counted, the month would
    // come to 2.50 instead of 1.25.
    input.runsByJob.insert(a.jobs.first().id, {run});
    const JobsPageModel model = jobsPageModel(input);
    EXPECT_TRUE(model.showsPicker);
    EXPECT_EQ(model.effectiveFilter, b.id);
    ASSERT_EQ(model.groups.size(), 1);
    // The selected job belongs to the workspace the filter hides, so the selection moves to the
    // first job still listed.
    EXPECT_EQ(model.selectedJob->name, QStringLiteral("Beta"));
    EXPECT_DOUBLE_EQ(model.monthCost, 1.25) << "only the listed jobs' runs of this month, skipped ones aside";
    EXPECT_EQ(monthCostText(model.monthCost), QStringLiteral("Jobs this month: $1.25 at API prices"));
    EXPECT_EQ(workspacePickerTooltip(model), QStringLiteral("Showing B. Pick the workspace whose jobs are listed."));

    input.workspaces = {a}; // B lost its last job
    // The filter still holds the id of B, but it isn't applied: with one workspace left there is
    // no picker, and the person would have no way to clear it.
    EXPECT_FALSE(jobsPageModel(input).effectiveFilter);
}

TEST(JobsPageModel, TheConfirmAgainBannerPrefersTheUpgradeFailure)
{
    JobsPageInput input;
    // With no recorded failure the banner explains itself with a general sentence. Once there is
    // one, its text takes that place and the rest of the banner follows it.
    input.confirmAgain = true;
    EXPECT_TRUE(jobsPageModel(input).confirmAgainDetail->startsWith(QStringLiteral("Bramblet couldn't check")));
    input.upgradeApprovalFailure = QStringLiteral("The keyring was locked.");
    EXPECT_EQ(*jobsPageModel(input).confirmAgainDetail,
              QStringLiteral("The keyring was locked. Until then, each job is waiting for you to confirm it, and its "
                             "schedule doesn't run."));
    // Clears both fields, the flag and the failure text, so the banner has nothing left to say.
    input = {};
    EXPECT_FALSE(jobsPageModel(input).confirmAgainDetail);
}

// ---- Job list rows ----

struct ListRowCase {
    const char *name;
    JobApprovalStatus status;
    QList<JobRunState> states; // newest first
    // Given to each finished run of the case; runs in other states get no result.
    std::optional<JobResultStatus> lastResult;
    // When set, each run of the case carries one denial.
    bool denied;
    JobRowMark mark;
    QString markTooltipStart;
};

class JobListRowTable : public testing::TestWithParam<ListRowCase> {};

TEST_P(JobListRowTable, TheMarkFollowsConfirmationThenRunsThenTheLastEndedRun)
{
    const ListRowCase c = GetParam();
    JobListRowInput input;
    input.job = modelsJob(QStringLiteral("Nightly"));
    input.job.isScheduleOn = true;
    input.status = c.status;
    input.now = modelsNow;
    input.runsOnThisComputer = true;
    // Keeps the order of the case, newest first. The runs all have the same start time, so the
    // position in the list decides which one is the latest.
    for (JobRunState state : c.states) {
        JobRun run = modelsRun(state);
        if (state == JobRunState::finished && c.lastResult)
            run.result = modelsResult(*c.lastResult);
        if (c.denied)
            run.denials.append(JobDenial{});
        input.runs.append(run);
    }
    const JobListRowModel model = jobListRowModel(input);
    EXPECT_EQ(model.mark, c.mark);
    const QString tip = jobListRowMarkTooltip(input, model.mark);
    // Compares just the beginning, because the text after it can contain a time of day. Cases that
    // give no beginning check the mark alone.
    EXPECT_TRUE(tip.startsWith(c.markTooltipStart)) << tip.toStdString();
    EXPECT_EQ(model.nameRole, c.status.isApproved() ? JobTextRole::text : JobTextRole::textTertiary);
}

// Confirmation comes first: an unconfirmed job shows that mark even while it runs. Next come
// queued and running runs, which share one mark. After that the newest run that wasn't skipped
// decides, so skipped followed by failed shows failed. A result that asks for attention gives a
// mark when the run was also denied something, and a stopped run gives none.
INSTANTIATE_TEST_SUITE_P(
    Marks, JobListRowTable,
    testing::Values(ListRowCase{"unconfirmedEvenWhileRunning",
                                JobApprovalStatus::notApproved(),
                                {JobRunState::running},
                                {},
                                false,
                                JobRowMark::notConfirmed,
                                QStringLiteral("The schedule of Nightly doesn't run until you confirm")},
                    ListRowCase{"queued",
                                JobApprovalStatus::approved(),
                                {JobRunState::queued},
                                {},
                                false,
                                JobRowMark::running,
                                QStringLiteral("Queued")},
                    ListRowCase{"running",
                                JobApprovalStatus::approved(),
                                {JobRunState::running},
                                {},
                                false,
                                JobRowMark::running,
                                QStringLiteral("Running since Today ")},
                    ListRowCase{"skippedThenFailed",
                                JobApprovalStatus::approved(),
                                {JobRunState::skipped, JobRunState::failed},
                                {},
                                false,
                                JobRowMark::failed,
                                {}},
                    ListRowCase{"attentionWithDenials",
                                JobApprovalStatus::approved(),
                                {JobRunState::finished},
                                JobResultStatus::attention,
                                true,
                                JobRowMark::attention,
                                {}},
                    ListRowCase{"attentionWithoutDenials",
                                JobApprovalStatus::approved(),
                                {JobRunState::finished},
                                JobResultStatus::attention,
                                false,
                                JobRowMark::none,
                                {}},
                    ListRowCase{"stoppedShowsNothing",
                                JobApprovalStatus::approved(),
                                {JobRunState::stopped},
                                {},
                                false,
                                JobRowMark::none,
                                {}},
                    ListRowCase{"noRuns", JobApprovalStatus::approved(), {}, {}, false, JobRowMark::none, {}}),
    test::caseName);

TEST(JobListRowTooltip, SaysTheFolderAndTheSchedule)
{
    JobListRowInput input;
    input.job = modelsJob(QStringLiteral("Nightly"));
    input.status = JobApprovalStatus::approved();
    input.now = modelsNow;
    input.projectName = QStringLiteral("shop");
    // The job has a daily schedule, but it isn't switched on, and that is what the tooltip reports
    // instead of the times.
    EXPECT_EQ(jobListRowTooltip(input), QStringLiteral("shop · Schedule off"));
    input.job.isScheduleOn = true;
    // The schedule is now on but belongs to another computer, and runsOnThisComputer was never
    // set. The tooltip names that computer, and the row still counts as active.
    input.job.runsOn = JobMachine{QStringLiteral("x"), QStringLiteral("Studio")};
    const JobListRowModel elsewhere = jobListRowModel(input);
    EXPECT_EQ(jobListRowTooltip(input), QStringLiteral("shop · Runs on Studio"));
    EXPECT_EQ(elsewhere.nameRole, JobTextRole::text) << "not dimmed";
    input.projectName.reset();
    // Removes the schedule while isScheduleOn stays true. A job that can't start by itself is
    // described as manual and its name is dimmed, whatever the switch says.
    input.job.schedule = JobSchedule();
    const JobListRowModel manual = jobListRowModel(input);
    EXPECT_EQ(jobListRowTooltip(input), QStringLiteral("Folder missing · Runs only when started"));
    EXPECT_EQ(manual.nameRole, JobTextRole::textTertiary);
    // With nothing waiting there is no count at all, rather than a zero.
    EXPECT_FALSE(manual.count);
    input.waitingCount = 3;
    EXPECT_EQ(jobListRowModel(input).countTooltip, QStringLiteral("3 waiting for you"));
}

// ---- The job actions menu ----

QStringList menuTitles(const QList<JobMenuEntry> &entries)
{
    QStringList titles;
    // Turns the menu into one list of strings, with "-" for a separator and " (off)" after a
    // disabled title. A single comparison then checks the order, the wording, the separators and
    // which entries can be chosen.
    for (const JobMenuEntry &entry : entries)
        titles.append(entry.kind == JobMenuEntry::Kind::separator ? QStringLiteral("-")
                                                                  : entry.title + (entry.enabled ? "" : " (off)"));
    return titles;
}

TEST(JobActionsMenuModel, EntriesFollowTheScheduleRunsAndConversations)
{
    JobMenuInput input;
    input.job = modelsJob(QStringLiteral("Nightly"));
    // Without a test run the schedule can't be turned on. The entry stays in the menu, disabled,
    // and its title says what to do first.
    input.blocker = JobScheduleBlocker::test(JobScheduleTestReason::noTest);
    EXPECT_EQ(menuTitles(jobActionsMenu(input)),
              (QStringList{"Run Now", "Test Run", "Edit…", "-", "Turn Schedule On (Run a Test First) (off)", "-",
                           "Duplicate", "Delete…"}));

    // An active run disables Test Run but leaves it in the menu, while includesRunNow removes Run
    // Now altogether.
    input.hasActiveRun = true;
    input.includesRunNow = false;
    // Denied tools don't block the schedule as a missing test does: the entry can be chosen, and
    // its title gives the number.
    input.blocker = JobScheduleBlocker::denied(2);
    EXPECT_EQ(menuTitles(jobActionsMenu(input)),
              (QStringList{"Test Run (off)", "Edit…", "-", "Turn Schedule On with 2 Denied Tools", "-", "Duplicate",
                           "Delete…"}));

    // The blocker from the step before is still set, but it has no effect on a schedule that is
    // already on; the entry simply offers to turn it off.
    input.job.isScheduleOn = true;
    JobRun running = modelsRun(JobRunState::running);
    running.sessionId = QStringLiteral("new");
    JobRun endedWithout = modelsRun(JobRunState::finished);
    JobRun endedWith = modelsRun(JobRunState::failed);
    endedWith.sessionId = QStringLiteral("old");
    // Newest first: one still running, one ended without a session, one ended with a session. The
    // conversation entry has to pass over the first two and lead to the third.
    input.runs = {running, endedWithout, endedWith};
    // The menu can't tell by itself whether a conversation can be opened, so it asks this
    // function. Here it accepts the session named "old" and no other.
    input.canOpenConversation = [](const JobRun &run) { return run.sessionId == QStringLiteral("old"); };
    const QList<JobMenuEntry> entries = jobActionsMenu(input);
    EXPECT_EQ(menuTitles(entries),
              (QStringList{"Test Run (off)", "Edit…", "-", "Turn Schedule Off", "Run Schedule on This Computer",
                           "Open Last Conversation", "-", "Duplicate", "Delete…"}));
    // Position 5 counts the separator at position 2 as an entry, as in the list of titles above.
    EXPECT_EQ(entries.at(5).runId, endedWith.id) << "the newest ended run with a session";
    EXPECT_TRUE(entries.last().destructive);

    // A run that hasn't ended offers no last conversation, although it has a session.
    input.runs = {running};
    // The entry that moves the schedule to this computer goes away once the schedule already runs
    // here.
    input.runsOnThisComputer = true;
    EXPECT_FALSE(menuTitles(jobActionsMenu(input)).contains(QStringLiteral("Open Last Conversation")));
    EXPECT_FALSE(menuTitles(jobActionsMenu(input)).contains(QStringLiteral("Run Schedule on This Computer")));
}

// ---- The status bar's jobs item ----

struct StatusBarCase {
    const char *name;
    JobsStatusBarInput input;
    QStringList parts; // "paused", "idle", "N waiting (red)", "running: text"
    JobsStatusMode mode;
    JobsStatusBarModel::Click click;
    QString firstTooltipLine;
};

// Lists what the item shows in a fixed order: paused, idle, waiting, running. Since the whole list
// is compared, a part that shouldn't be visible fails a case just as a missing one does.
QStringList statusParts(const JobsStatusBarModel &model)
{
    QStringList parts;
    if (model.showsPaused)
        parts.append(QStringLiteral("paused"));
    if (model.showsIdle)
        parts.append(QStringLiteral("idle"));
    if (model.count)
        parts.append(QString::number(*model.count) + (model.countIsRed ? " waiting (red)" : " waiting"));
    if (model.runningText)
        parts.append(QStringLiteral("running: ") + *model.runningText);
    return parts;
}

// Sets the fields the table varies. The running jobs are called Job 1, Job 2 and so on, each with
// its own job and run id, so a click can be traced to one of them.
JobsStatusBarInput statusInput(int waiting, bool paused, bool failure, bool problems, int running, bool dashboard)
{
    JobsStatusBarInput input;
    input.waiting = waiting;
    input.paused = paused;
    input.upgradeFailure = failure;
    input.inboxHasFailures = problems;
    for (int i = 0; i < running; ++i)
        input.running.append({QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("Job %1").arg(i + 1)});
    input.dashboardShowsJobs = dashboard;
    return input;
}

class JobsStatusBarTable : public testing::TestWithParam<StatusBarCase> {};

TEST_P(JobsStatusBarTable, LabelModeClickAndTooltip)
{
    const StatusBarCase c = GetParam();
    const JobsStatusBarModel model = jobsStatusBarModel(c.input);
    EXPECT_EQ(statusParts(model), c.parts);
    EXPECT_EQ(model.mode, c.mode);
    EXPECT_EQ(model.click, c.click);
    // The first line says what a click leads to; the lines after it aren't part of the table.
    EXPECT_EQ(model.tooltip.section(u'\n', 0, 0), c.firstTooltipLine);
    // The ids are random, so they can't be written in the table. They are compared with the first
    // running job of the input, which is where the click goes even when several are running.
    if (model.click == JobsStatusBarModel::Click::showRunningJob) {
        EXPECT_EQ(model.clickJobId, c.input.running.first().jobId);
        EXPECT_EQ(model.clickRunId, c.input.running.first().runId);
    }
}

using Mode = JobsStatusMode;
using Click = JobsStatusBarModel::Click;
// Shared by the cases in waiting mode, including the idle one, where nothing is waiting.
const QString waitingLine = QStringLiteral("Show the job that has something waiting for you in Dashboard → Jobs");
// The mode decides the click and the tooltip, while the label can show more than the mode says.
// Something waiting comes before something running, yet both stay visible. A failed upgrade counts
// as one waiting entry, so zero waiting plus the failure reads "1 waiting" in red. One running job
// is shown by name and three by their number. When the dashboard already shows the jobs, the click
// closes it, and the mode and the first tooltip line stay as they were.
INSTANTIATE_TEST_SUITE_P(Modes, JobsStatusBarTable,
                         testing::Values(StatusBarCase{"idle",
                                                       statusInput(0, false, false, false, 0, false),
                                                       {"idle"},
                                                       Mode::waiting,
                                                       Click::showInboxRow,
                                                       waitingLine},
                                         StatusBarCase{"pausedWithTwoWaiting",
                                                       statusInput(2, true, false, false, 0, false),
                                                       {"paused", "2 waiting"},
                                                       Mode::waiting,
                                                       Click::showInboxRow,
                                                       waitingLine},
                                         StatusBarCase{"onlyTheUpgradeFailure",
                                                       statusInput(0, false, true, false, 0, false),
                                                       {"1 waiting (red)"},
                                                       Mode::failure,
                                                       Click::showJobsList,
                                                       QStringLiteral("Show the Jobs list in Dashboard → Jobs")},
                                         StatusBarCase{"staleIsRed",
                                                       statusInput(1, false, false, true, 0, false),
                                                       {"1 waiting (red)"},
                                                       Mode::waiting,
                                                       Click::showInboxRow,
                                                       waitingLine},
                                         StatusBarCase{"oneRunning",
                                                       statusInput(0, false, false, false, 1, false),
                                                       {"running: Job 1"},
                                                       Mode::running,
                                                       Click::showRunningJob,
                                                       QStringLiteral("Show the running job in Dashboard → Jobs")},
                                         StatusBarCase{"threeRunning",
                                                       statusInput(0, false, false, false, 3, false),
                                                       {"running: 3 jobs running"},
                                                       Mode::running,
                                                       Click::showRunningJob,
                                                       QStringLiteral("Show the running job in Dashboard → Jobs")},
                                         StatusBarCase{"waitingBeatsRunning",
                                                       statusInput(1, false, false, false, 1, false),
                                                       {"1 waiting", "running: Job 1"},
                                                       Mode::waiting,
                                                       Click::showInboxRow,
                                                       waitingLine},
                                         StatusBarCase{"dashboardShowsJobsCloses",
                                                       statusInput(1, false, false, false, 1, true),
                                                       {"1 waiting", "running: Job 1"},
                                                       Mode::waiting,
                                                       Click::closeDashboard,
                                                       waitingLine}),
                         test::caseName);

TEST(JobsStatusBarMenu, ListsTheFirstThreeReviewsAndThePauseSwitch)
{
    JobsStatusBarInput input = statusInput(0, true, true, false, 0, false);
    // Five reviews, two more than the menu lists, so that the limit of three shows.
    for (int i = 1; i <= 5; ++i)
        input.reviews.append({QUuid::createUuid(), jobReviewEntryText(QStringLiteral("Job %1").arg(i), std::nullopt)});
    const JobsStatusBarModel model = jobsStatusBarModel(input);
    QStringList titles;
    for (const auto &item : model.menu)
        titles.append(item.kind == JobsStatusBarModel::MenuItem::Kind::separator ? QStringLiteral("-") : item.title);
    // The upgrade failure stands first, in a group of its own. The last entry depends on the
    // paused flag set above, so it offers to resume.
    EXPECT_EQ(titles,
              (QStringList{"Bramblet couldn't confirm the jobs after the update: Show Jobs", "-", "Review Job 1",
                           "Review Job 2", "Review Job 3", "-", "Resume Jobs"}));
    EXPECT_EQ(model.tooltip.split(u'\n').size(), 4);
    // The reason follows the job's name after a colon. The entries built above have no reason and
    // end with the name.
    EXPECT_EQ(jobReviewEntryText(QStringLiteral("Nightly"), QStringLiteral("The prompt changed")),
              QStringLiteral("Review Nightly: The prompt changed"));
}

// ---- A job's page ----

TEST(JobDetailModel, ShownAndLatestRuns)
{
    const JobRun skipped = modelsRun(JobRunState::skipped);
    const JobRun finished = modelsRun(JobRunState::finished);
    const JobRun failed = modelsRun(JobRunState::failed);
    // Newest first, with a skipped run in front, so taking the first run isn't enough: the default
    // has to be the newest run that wasn't skipped.
    const QList<JobRun> runs{skipped, finished, failed};
    EXPECT_EQ(shownJobRun(runs, std::nullopt)->id, finished.id);
    EXPECT_EQ(latestJobRun(runs)->id, finished.id);
    // A run the person picked is shown even if it was skipped.
    EXPECT_EQ(shownJobRun(runs, skipped.id)->id, skipped.id);
    EXPECT_EQ(shownJobRun(runs, QUuid::createUuid())->id, finished.id) << "another job's run is not used";
    // When there is nothing but skipped runs, a skipped one is better than none. An empty list
    // gives no run, so callers have to check before they dereference the result, as this test can
    // do without because it knows the lists.
    EXPECT_EQ(shownJobRun({skipped}, std::nullopt)->id, skipped.id);
    EXPECT_FALSE(shownJobRun({}, std::nullopt));
}

TEST(JobDetailModel, FactsAndScheduleStates)
{
    JobScheduleStateInput input;
    input.job = modelsJob(QStringLiteral("Nightly"));
    input.now = modelsNow;
    // One input is carried through the whole test and changed step by step, so each check also
    // depends on the fields set before it.
    input.blocker = JobScheduleBlocker::test(JobScheduleTestReason::noTest);
    EXPECT_EQ(jobScheduleStateText(input), QStringLiteral("schedule off until a test run passes"));
    input.blocker = JobScheduleBlocker::test(JobScheduleTestReason::testFailed);
    EXPECT_EQ(jobScheduleStateText(input), QStringLiteral("schedule off · the last test run failed"));
    input.blocker = JobScheduleBlocker::ready();
    EXPECT_EQ(jobScheduleStateText(input), QStringLiteral("schedule off"));
    input.job.isScheduleOn = true;
    // Paused comes before the question of which computer runs the schedule: runsOnThisComputer is
    // still false here, and the text about another computer appears once the pause is lifted.
    input.paused = true;
    EXPECT_EQ(jobFactsText(std::nullopt, jobScheduleStateText(input), modelsNow), QStringLiteral("Jobs paused"));
    input.paused = false;
    EXPECT_EQ(jobScheduleStateText(input), QStringLiteral("runs on another computer"));
    input.runsOnThisComputer = true;
    EXPECT_EQ(jobScheduleStateText(input), QStringLiteral("schedule on"));
    // A job without a schedule has nothing to pause, so it reads the same with paused set again.
    input.job.schedule = JobSchedule();
    input.paused = true;
    EXPECT_EQ(jobFactsText(std::nullopt, jobScheduleStateText(input), modelsNow),
              QStringLiteral("Runs only when started"));

    const JobRun queued = modelsRun(JobRunState::queued);
    // With a run, its own state comes first and the schedule state follows after a middle dot.
    // Without a run, as above, the schedule state stands alone.
    EXPECT_EQ(jobFactsText(queued, QStringLiteral("schedule off"), modelsNow), QStringLiteral("Queued · schedule off"));
    // 24 hours before modelsNow is the previous calendar day, which the text calls yesterday. The
    // time of day follows it, so just the beginning is compared.
    const JobRun failedYesterday = modelsRun(JobRunState::failed, modelsNow.addDays(-1));
    EXPECT_TRUE(jobFactsText(failedYesterday, QStringLiteral("schedule off until a test run passes"), modelsNow)
                    .startsWith(QStringLiteral("Failed yesterday ")));
    // A run that ran out of time is worded as failed, whereas one that was stopped keeps a word of
    // its own. The schedule text is arbitrary here.
    EXPECT_TRUE(jobFactsText(modelsRun(JobRunState::timedOut), QStringLiteral("x"), modelsNow).startsWith("Failed "));
    EXPECT_TRUE(jobFactsText(modelsRun(JobRunState::stopped), QStringLiteral("x"), modelsNow).startsWith("Stopped "));
}

TEST(JobDetailModel, RunRows)
{
    JobRun run = modelsRun(JobRunState::finished);
    // Two items, one of them done, so the row must say "1 to do" and not 2.
    run.result = modelsResult(JobResultStatus::ok, {JobResultItemState::todo, JobResultItemState::done});
    run.trigger = JobRunTrigger::manual;
    JobRunRowModel row = jobRunRowModel(run, std::nullopt, modelsNow);
    EXPECT_EQ(row.symbol, QStringLiteral("checkmark.circle.fill"));
    EXPECT_TRUE(row.showsDot) << "ended and never seen";
    // The start of the row's text depends on the time, so the fixed end is compared: the trigger
    // and then the open items.
    EXPECT_TRUE(row.detailText.endsWith(QStringLiteral(" · Run Now · 1 to do"))) << row.detailText.toStdString();
    // Having been seen removes the dot; the run itself is otherwise unchanged.
    run.seenAt = modelsNow;
    EXPECT_FALSE(jobRunRowModel(run, std::nullopt, modelsNow).showsDot);
    row = jobRunRowModel(run, QStringLiteral("Deleted action"), modelsNow);
    EXPECT_TRUE(row.detailText.contains(QStringLiteral(" · Deleted action"))) << "the action replaces the trigger";
    JobRun scheduled = modelsRun(JobRunState::skipped);
    scheduled.trigger = JobRunTrigger::scheduled;
    row = jobRunRowModel(scheduled, std::nullopt, modelsNow);
    // A scheduled start is the ordinary case and isn't mentioned. This run has no items either, so
    // nothing is left that would need a separator.
    EXPECT_FALSE(row.detailText.contains(QStringLiteral(" · ")));
    EXPECT_TRUE(row.dimmed);
    // The run was never seen, but a skipped run has nothing to look at and so gets no dot. The
    // running one below gets none because it hasn't ended.
    EXPECT_FALSE(row.showsDot);
    EXPECT_FALSE(jobRunRowModel(modelsRun(JobRunState::running), std::nullopt, modelsNow).showsDot);
}

TEST(JobDetailModel, HeaderFacts)
{
    JobHeaderFactsInput input;
    input.scheduleSummary = QStringLiteral("Daily at 09:00");
    // Guards the next check: the text about the missing folder is expected because no project name
    // is set.
    EXPECT_EQ(input.projectName, std::nullopt);
    // Without a run to show, the list stops after the folder and the schedule; duration, costs and
    // trigger are left out instead of being shown empty.
    EXPECT_EQ(jobHeaderFacts(input), (QStringList{"Folder: Folder missing", "Schedule: Daily at 09:00"}));
    JobRun run = modelsRun(JobRunState::finished);
    run.costUSD = 0.5;
    run.trigger = JobRunTrigger::input;
    input.shownRun = run;
    input.projectName = QStringLiteral("shop");
    input.harnessReportsCost = true;
    input.monthCost = 2;
    input.agentName = QStringLiteral("old-agent");
    // Compares the whole list, so the order counts too. The duration comes from the 65 seconds
    // that modelsRun gives a finished run.
    EXPECT_EQ(
        jobHeaderFacts(input),
        (QStringList{"Folder: shop", "Schedule: Daily at 09:00", "Duration: 1 min 5 s", "Run cost: $0.50 at API prices",
                     "This month: $2.00 at API prices", "Trigger: Run with Input", "Agent: old-agent"}));
}

// ---- The review sheet ----

TEST(JobReviewSheetModelTexts, NotesHeadingAndButtonsByStatus)
{
    JobReviewSheetInput input;
    // An input without a job must still give a usable sheet: a general title, and a confirm button
    // that can't be pressed.
    EXPECT_EQ(jobReviewSheetModel(input).title, QStringLiteral("Review Job"));
    EXPECT_FALSE(jobReviewSheetModel(input).confirmEnabled);
    input.job = modelsJob(QStringLiteral("Nightly"));
    input.status = JobApprovalStatus::notApproved();
    input.changes = {JobDefinitionChange{QStringLiteral("prompt"), QStringLiteral("Prompt"), std::nullopt,
                                         QStringLiteral("Do it"), true, false}};
    // A job made through the API gets a note that says who made it and when. That note has to come
    // first, ahead of the follow-up and the rest.
    JobLogEntry source;
    source.actor = JobActor::api;
    source.event = JobLogEvent::created;
    input.source = source;
    input.sourceDateText = QStringLiteral("18 Dec 2026, 14:00");
    input.followUp = JobReviewFollowUp(JobReviewFollowUp::Kind::testRun).explanation();
    JobReviewSheetModel model = jobReviewSheetModel(input);
    EXPECT_EQ(model.notes.first(),
              QStringLiteral("An agent or program made this job through Bramblet's API on 18 Dec "
                             "2026, 14:00."));
    EXPECT_EQ(model.notes.size(), 3);
    EXPECT_EQ(model.heading, QStringLiteral("What this job does"));
    // The job was never confirmed, so there is no earlier version to go back to. The changed
    // status below does offer it.
    EXPECT_FALSE(model.showsRevert);
    EXPECT_EQ(model.otherChanges.size(), 1);

    source.actor = JobActor::user;
    input.source = source;
    // The input is the same except for who made the change, and exactly the source note goes away:
    // 3 notes become 2.
    EXPECT_EQ(jobReviewSheetModel(input).notes.size(), 2) << "no source line for the person's own change";

    // A changed job whose rows came out empty still never reads as unchanged.
    input.status = JobApprovalStatus::changed(JobDefinition());
    input.changes.clear();
    model = jobReviewSheetModel(input);
    EXPECT_NE(model.message, QStringLiteral("Nothing differs from what you confirmed."));
    EXPECT_TRUE(model.showsRevert);
    // The list of changes is still empty, so the status alone separates this case from the one
    // before. Nobody may be told that nothing differs unless the job really is confirmed.
    input.status = JobApprovalStatus::approved();
    EXPECT_EQ(jobReviewSheetModel(input).message, QStringLiteral("Nothing differs from what you confirmed."));
}

// ---- The jobs log ----

JobLogEntry modelsLogEntry(std::optional<QUuid> jobId, std::optional<QString> name, JobActor actor)
{
    // The id and the name are set separately because a log line may have an id and no name, or
    // neither. All lines share one date.
    JobLogEntry entry;
    entry.jobId = jobId;
    entry.job = name;
    entry.actor = actor;
    entry.event = JobLogEvent::changed;
    entry.date = modelsNow;
    return entry;
}

TEST(JobLogViewModelTable, FiltersLimitsAndEmptyStates)
{
    const QString path = QStringLiteral("/profile/jobs/log.jsonl");
    // A log without lines has its own heading, different from the one shown when filters leave
    // nothing over.
    EXPECT_EQ(jobLogViewModel({}, {}, path).emptyHeading, QStringLiteral("The log is empty"));
    const QUuid a = QUuid::createUuid();
    QList<JobLogEntry> entries;
    // Fills the log exactly to the limit. The note must appear with the next line and not before,
    // or it would claim that lines are hidden when none are.
    for (int i = 0; i < jobLogRowLimit; ++i)
        entries.append(modelsLogEntry(a, QStringLiteral("A"), JobActor::user));
    EXPECT_FALSE(jobLogViewModel(entries, {}, path).note) << "exactly 2000: no note";
    entries.append(modelsLogEntry(std::nullopt, std::nullopt, JobActor::bramblet));
    JobLogViewModel model = jobLogViewModel(entries, {}, path);
    // 2001 lines went in and 2000 come out, so the model does the cutting and the page can show
    // the rows as they are.
    EXPECT_EQ(model.rows.size(), jobLogRowLimit);
    EXPECT_EQ(model.note,
              QStringLiteral("The 2000 newest lines are shown. The file has every line: /profile/jobs/log.jsonl"));
    JobLogFilter filter;
    filter.jobId = a;
    // The job matches 2000 lines and the actor none. Both filters have to hold for the same line,
    // so the result is empty.
    filter.actor = JobActor::api;
    EXPECT_EQ(jobLogViewModel(entries, filter, path).emptyHeading, QStringLiteral("No lines match the filters"));
    filter.actor = JobActor::bramblet;
    // The one line by this actor has no job, so with the job filter still set it could not match.
    filter.jobId.reset();
    EXPECT_EQ(jobLogViewModel(entries, filter, path).rows.size(), 1);
    EXPECT_EQ(model.jobChoices.size(), 1) << "a line without a job is never a choice";
    // The line has no name of its own, so the job's current name is used, with its line feed
    // turned into a space to keep the row on one line.
    EXPECT_EQ(jobLogRowJobName(modelsLogEntry(a, std::nullopt, JobActor::user), QStringLiteral("Now\nnamed")),
              QStringLiteral("Now named"));
    // With no name in the line and none from the job, the result is empty, and the row has to
    // manage without one.
    EXPECT_EQ(jobLogRowJobName(modelsLogEntry(a, std::nullopt, JobActor::user), std::nullopt), std::nullopt);
    EXPECT_EQ(jobActorTitle(JobActor::upgrade), QStringLiteral("Bramblet (upgrade)"));
}

// ---- A run in the drawer ----

TEST(JobRunDrawerModelTexts, TitlesAndSentences)
{
    EXPECT_EQ(jobRunDrawerModel(std::nullopt, true).title, QStringLiteral("Job run"));
    // A deleted job is reported even though the second argument says the run exists: without its
    // job there is nothing to show.
    EXPECT_EQ(jobRunDrawerModel(std::nullopt, true).sentence, QStringLiteral("The job of this run was deleted."));
    EXPECT_FALSE(jobRunDrawerModel(std::nullopt, true).buttonTitle);
    const Job job = modelsJob(QStringLiteral("Nightly"));
    // Here the job exists and the run doesn't, which needs a different sentence from a deleted
    // job.
    EXPECT_EQ(jobRunDrawerModel(job, false).sentence, QStringLiteral("This run is no longer in the job's history."));
    EXPECT_EQ(jobRunDrawerModel(job, true).buttonTitle, QStringLiteral("All runs of Nightly"));
    // With both present the sentence is absent. It is there just to explain why a run can't be
    // shown.
    EXPECT_FALSE(jobRunDrawerModel(job, true).sentence);
}

} // namespace
} // namespace bramblet
