// The job sheet's decisions as tables: the budget text, the save check, typed daily times and the
// schedule kinds, the schedule switch's notes per gate, the advanced summary, and what a save
// stores of the working copy.

#include "job_views/JobSheetModel.h"
#include "job_runner/JobBlockers.h"
#include "job_views/JobActionSheet.h"
#include "job_views/JobCommandsField.h"
#include "jobs/JobValidation.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace bramblet {
namespace {

// Builds a workspace whose ids are random on each call, so two workspaces never share an id even
// when their folder names match. With the name "Main" and 2 folders, the paths are
// /srv/Main/folder0 and /srv/Main/folder1. A count of 0 gives a workspace without folders, which
// the draft loading test relies on. Keep place markers such as %1 out of the name, because the
// second arg call would fill them.
Workspace sheetModelWorkspace(const QString &name, int folders)
{
    Workspace workspace;
    workspace.id = QUuid::createUuid();
    workspace.name = name;
    for (int i = 0; i < folders; ++i) {
        Project folder;
        folder.id = QUuid::createUuid();
        folder.name = QStringLiteral("folder%1").arg(i);
        folder.rootPath = QStringLiteral("/srv/%1/folder%2").arg(name).arg(i);
        workspace.folders.append(folder);
    }
    return workspace;
}

// Gives the other tests a working copy that passes the save check, so a problem they see comes
// from what they changed. The draft goes in through fillFromJob, which also writes the text fields
// kept beside it. The workspace is local to this function: its ids stay in the draft, but a test
// that looks the folder up has to build its own workspace and point the draft at it.
JobSheetState sheetModelState()
{
    const Workspace workspace = sheetModelWorkspace(QStringLiteral("Main"), 1);
    JobSheetState state;
    jobsheet::fillFromJob(state,
                          jobsheet::newJob(workspace, workspace.folders.first(), JobMachine{"here", "Here"},
                                           QDateTime::currentDateTimeUtc()));
    // Name and prompt are the two texts that the save check asks for first. Without them the
    // budget cases would get the message about a missing name or prompt.
    state.draft->name = QStringLiteral("Nightly");
    state.draft->prompt = QStringLiteral("Look around");
    return state;
}

// The save check and the agent menu take this rule as an argument, which keeps the answer fixed
// for the tests. Any other id, such as "shell", is refused.
bool sheetModelRunsJobs(const QString &harness)
{
    return harness == u"claude" || harness == u"codex";
}

// The budget field: only an empty text means no limit; anything that does not read blocks saving
// and leaves the stored budget alone.
struct SheetBudgetCase {
    const char *name;
    const char *text;
    // An empty value has two meanings, told apart by the error flag: without an error the budget
    // has no limit, with an error the text was refused.
    std::optional<double> value;
    bool error;
};

class SheetBudgetTest : public testing::TestWithParam<SheetBudgetCase> {};

// Each text is checked twice: first as a plain reading, then through setBudgetText on a draft that
// already has a limit. For " 2.50 " the reading is 2.5, the draft's limit becomes 2.5, and the
// field still holds the spaces as typed.
TEST_P(SheetBudgetTest, ReadsOrRefuses)
{
    const SheetBudgetCase &c = GetParam();
    // The case texts are UTF-8, which matters for the row with the euro sign, a character of more
    // than one byte.
    const jobsheet::BudgetReading reading = jobsheet::readBudget(QString::fromUtf8(c.text));
    // Equality without a tolerance is enough here, because the expected amounts (0.5, 1.5, 2.5 and
    // 5.0) are exact in binary.
    EXPECT_EQ(reading.value, c.value);
    EXPECT_EQ(reading.error.has_value(), c.error) << reading.error.value_or(QString()).toStdString();

    JobSheetState state = sheetModelState();
    // No row reads as 7, so an old limit that was kept can't be mistaken for a newly written one.
    state.draft->limits.maxBudgetUSD = 7.0;
    jobsheet::setBudgetText(state, QString::fromUtf8(c.text));
    EXPECT_EQ(state.budgetText, QString::fromUtf8(c.text));
    if (c.error) {
        // The field keeps what was typed, the job keeps its limit, and Save says why it can't.
        EXPECT_EQ(state.draft->limits.maxBudgetUSD, 7.0);
        // The rest of the draft is complete, so the budget error is the one thing left to report,
        // and it has to arrive with the same wording that readBudget gave. A test run is held back
        // for the same reason.
        EXPECT_EQ(jobsheet::sheetSaveProblem(state, sheetModelRunsJobs), reading.error);
        EXPECT_FALSE(jobsheet::canTestRun(state, std::nullopt, false, sheetModelRunsJobs));
    } else {
        EXPECT_EQ(state.draft->limits.maxBudgetUSD, c.value);
        EXPECT_EQ(jobsheet::sheetSaveProblem(state, sheetModelRunsJobs), std::nullopt);
    }
}

// A single comma counts as the decimal sign, so "1,5" is 1.5, but a comma together with a point,
// as in "1,000.50", is refused instead of guessed at. The dollar sign is accepted in front and
// refused behind. A digit may be missing on one side of the point, not on both. Zero is an error
// and doesn't mean "no limit"; that is what the empty text is for.
INSTANTIATE_TEST_SUITE_P(
    Texts, SheetBudgetTest,
    testing::Values(
        SheetBudgetCase{"empty", "", std::nullopt, false}, SheetBudgetCase{"onlySpaces", "   ", std::nullopt, false},
        SheetBudgetCase{"plain", "2.50", 2.5, false}, SheetBudgetCase{"spacesAround", " 2.50 ", 2.5, false},
        SheetBudgetCase{"leadingDollar", "$5", 5.0, false}, SheetBudgetCase{"dollarThenSpace", "$ 5", 5.0, false},
        SheetBudgetCase{"decimalComma", "1,5", 1.5, false}, SheetBudgetCase{"noLeadingDigit", ".5", 0.5, false},
        SheetBudgetCase{"trailingPoint", "5.", 5.0, false}, SheetBudgetCase{"trailingDollar", "5$", std::nullopt, true},
        SheetBudgetCase{"otherCurrency", "€5", std::nullopt, true},
        SheetBudgetCase{"words", "five", std::nullopt, true},
        SheetBudgetCase{"unitAfter", "5 dollars", std::nullopt, true},
        SheetBudgetCase{"twoPoints", "1.2.3", std::nullopt, true},
        SheetBudgetCase{"thousands", "1,000.50", std::nullopt, true},
        SheetBudgetCase{"exponent", "1e3", std::nullopt, true}, SheetBudgetCase{"onlyDollar", "$", std::nullopt, true},
        SheetBudgetCase{"onlyPoint", ".", std::nullopt, true}, SheetBudgetCase{"zero", "0", std::nullopt, true},
        SheetBudgetCase{"negative", "-2", std::nullopt, true}),
    test::caseName);

TEST(SheetBudgetText, FilledFromTheJobWithTwoDecimals)
{
    JobSheetState state = sheetModelState();
    // A copy is changed and then given back to fillFromJob, which is the path that writes the
    // budget text. Changing the draft's limit in place would leave the text as it was.
    Job job = *state.draft;
    job.limits.maxBudgetUSD = 2.5;
    jobsheet::fillFromJob(state, job);
    EXPECT_EQ(state.budgetText, QStringLiteral("2.50"));
    // The second fill has to clear the "2.50" left by the first one. Text that stayed behind would
    // read as a limit the job no longer has.
    job.limits.maxBudgetUSD.reset();
    jobsheet::fillFromJob(state, job);
    EXPECT_EQ(state.budgetText, QString());
}

struct SheetSaveCase {
    const char *name;
    const char *jobName;
    const char *prompt;
    const char *harness;
    JobSchedule schedule;
    // Empty when the job can be saved, otherwise the exact sentence shown.
    std::optional<QString> problem;
};

class SheetSaveProblemTest : public testing::TestWithParam<SheetSaveCase> {};

// Overwrites the parts of a complete job that the save check looks at, so a row can hold several
// problems at once and show which one is reported.
TEST_P(SheetSaveProblemTest, FirstProblemWins)
{
    const SheetSaveCase &c = GetParam();
    Job job = *sheetModelState().draft;
    job.name = QString::fromUtf8(c.jobName);
    job.prompt = QString::fromUtf8(c.prompt);
    job.harness = AgentType(QString::fromUtf8(c.harness));
    job.schedule = c.schedule;
    EXPECT_EQ(jobsheet::saveProblem(job, sheetModelRunsJobs), c.problem);
}

// The rows fix the order of the checks: name and prompt, then the agent, then the schedule. The
// "shell" row also has a daily schedule without times, yet the agent's message is the one that
// appears. Text made of spaces, tabs or line breaks counts as missing, and when both name and
// prompt are missing one sentence covers the two. A weekly schedule with a time still needs a day.
INSTANTIATE_TEST_SUITE_P(
    Jobs, SheetSaveProblemTest,
    testing::Values(
        SheetSaveCase{"complete", "Nightly", "Look", "claude", JobSchedule::Daily{{JobTime{9, 0}}}, std::nullopt},
        SheetSaveCase{"spacesAndNoPrompt", "  \t", "", "claude", JobSchedule::Manual{},
                      QStringLiteral("Add a name and a prompt to save.")},
        SheetSaveCase{"noName", "", "Look", "claude", JobSchedule::Manual{}, QStringLiteral("Add a name to save.")},
        SheetSaveCase{"promptOfLineBreaks", "Nightly", "\n\n", "claude", JobSchedule::Manual{},
                      QStringLiteral("Add a prompt to save.")},
        SheetSaveCase{"agentCantRunJobsBeforeSchedule", "Nightly", "Look", "shell", JobSchedule::Daily{},
                      QStringLiteral("Pick an agent that can run jobs to save.")},
        SheetSaveCase{"dailyWithoutTimes", "Nightly", "Look", "claude", JobSchedule::Daily{},
                      QStringLiteral("Add a time of day to the schedule to save.")},
        SheetSaveCase{"weeklyWithoutDays", "Nightly", "Look", "codex", JobSchedule::Weekly{{}, JobTime{9, 0}},
                      QStringLiteral("Pick a day for the schedule to save.")},
        SheetSaveCase{"everyFewHours", "Nightly", "Look", "claude", JobSchedule::EveryHours{4, 0}, std::nullopt}),
    test::caseName);

TEST(SheetDefinitionProblem, EndsWithAFullStopAndOpensTheAdvancedSection)
{
    JobSheetState state = sheetModelState();
    Job job = *state.draft;
    // A nameless memory key breaks the job's definition while name, prompt, agent and schedule
    // stay fine, so this problem is separate from the ones in the save table.
    job.memoryKeys = {JobMemoryKeyDeclaration{QString(), JobMemoryKind::text}};
    EXPECT_EQ(jobsheet::definitionProblem(job), QStringLiteral("Every memory key needs a name."));

    JobSheetSources sources;
    // The lookup answers with this job whatever id is asked for. It holds a reference to the local
    // job, so the job has to outlive the loadDraft call.
    sources.jobWithId = [&job](const QUuid &) { return job; };
    JobSheetState edited;
    jobsheet::loadDraft(edited, JobSheetTarget{JobSheetTarget::Edit{job.id, false}}, sources);
    // The faulty key is what opens the section: a fresh job without a definition problem loads
    // with it closed, as the next test checks.
    EXPECT_TRUE(edited.showsAdvanced);
    EXPECT_EQ(edited.saved, job);
    EXPECT_FALSE(edited.scrollTarget);
}

// Loads three drafts from one set of sources that changes on the way: a selected workspace without
// folders, the focus workspace, and an edit of a job that can't be found. The order matters, since
// the later steps build on the earlier settings.
TEST(SheetLoadDraft, NewJobsFindTheirWorkspaceOrNone)
{
    // The workspace without folders comes first in the list, so taking simply the first entry
    // would fail the focus case below. The search has to go past it to the first workspace that
    // has a folder.
    const Workspace empty = sheetModelWorkspace(QStringLiteral("Empty"), 0);
    const Workspace main = sheetModelWorkspace(QStringLiteral("Main"), 2);
    JobSheetSources sources;
    sources.workspaces = {empty, main};
    sources.machine = JobMachine{QStringLiteral("here"), QStringLiteral("Here")};

    // The selected workspace has no folder: no fallback to another one.
    sources.selectedWorkspaceId = empty.id;
    JobSheetState none;
    // The target names no workspace or folder of its own, which leaves the choice to the selection
    // in the sources.
    const JobSheetTarget fresh{JobSheetTarget::New{std::nullopt, std::nullopt}};
    jobsheet::loadDraft(none, fresh, sources);
    EXPECT_FALSE(none.draft);
    EXPECT_EQ(jobsheet::noDraftMessage(fresh),
              QStringLiteral("Add a folder to a workspace first. A job runs in one of its workspace's folders."));

    // With the focus workspace selected the first workspace with a folder is taken.
    sources.focusWorkspaceSelected = true;
    // The selected id still points at the empty workspace. The focus flag therefore has to win
    // over the id, or this load would end without a draft too.
    JobSheetState found;
    jobsheet::loadDraft(found, fresh, sources);
    ASSERT_TRUE(found.draft);
    EXPECT_EQ(found.draft->workspaceId, main.id);
    EXPECT_EQ(found.draft->projectId, main.folders.first().id);
    EXPECT_EQ(found.draft->harness.id(), QStringLiteral("claude"));
    // The starting values of a new job: daily at 09:00 with the schedule off, a 30 minute timeout,
    // no budget, and 20 automatic runs a day. They are complete apart from what the user has to
    // type, so changing one of them changes what an untouched sheet saves.
    EXPECT_EQ(found.draft->schedule, JobSchedule(JobSchedule::Daily{{JobTime{9, 0}}}));
    EXPECT_FALSE(found.draft->isScheduleOn);
    EXPECT_EQ(found.draft->limits.timeoutMinutes, 30);
    EXPECT_FALSE(found.draft->limits.maxBudgetUSD);
    EXPECT_EQ(found.draft->dailyAutomaticLimit, 20);
    EXPECT_FALSE(found.showsAdvanced);
    EXPECT_EQ(jobsheet::title(fresh, found), QStringLiteral("New Job"));

    JobSheetState deleted;
    const JobSheetTarget gone{JobSheetTarget::Edit{QUuid::createUuid(), true}};
    // An empty result is how the lookup says the job is gone. loadDraft then leaves the draft
    // empty, and the message follows from the target: an edit reports a deleted job, a new job
    // asks for a folder.
    sources.jobWithId = [](const QUuid &) { return std::optional<Job>(); };
    jobsheet::loadDraft(deleted, gone, sources);
    EXPECT_FALSE(deleted.draft);
    EXPECT_EQ(jobsheet::noDraftMessage(gone), QStringLiteral("This job was deleted."));
}

struct SheetTimesCase {
    const char *name;
    const char *typed;
    // The times expected in the schedule. The typed text itself has to stay untouched in the
    // field.
    QList<JobTime> times;
};

class SheetDailyTimesTest : public testing::TestWithParam<SheetTimesCase> {};

// Typing updates two things that may differ: the field keeps the text letter for letter, while the
// draft gets the cleaned times. Writing the cleaned form back into the field would change the text
// under the user's cursor.
TEST_P(SheetDailyTimesTest, TypedTextGivesSortedUniqueTimes)
{
    JobSheetState state = sheetModelState();
    jobsheet::setDailyTimesText(state, QString::fromUtf8(GetParam().typed));
    EXPECT_EQ(state.draft->schedule, JobSchedule(JobSchedule::Daily{GetParam().times}));
    EXPECT_EQ(state.dailyTimesText, QString::fromUtf8(GetParam().typed));
}

// A piece that isn't a time of day is dropped without spoiling the others: "9:00, 25:00, abc"
// leaves 09:00. A short form such as "9:5" reads as 09:05. Empty text gives a daily schedule
// without times, which the save check then refuses.
INSTANTIATE_TEST_SUITE_P(Texts, SheetDailyTimesTest,
                         testing::Values(SheetTimesCase{"repeats", "17:00, 09:00, 17:00", {{9, 0}, {17, 0}}},
                                         SheetTimesCase{"badPiecesDropped", "9:00, 25:00, abc", {{9, 0}}},
                                         SheetTimesCase{"emptyPiece", "09:00,,17:00", {{9, 0}, {17, 0}}},
                                         SheetTimesCase{"spaces", "09:00 , 17:00", {{9, 0}, {17, 0}}},
                                         SheetTimesCase{"shortForm", "9:5", {{9, 5}}}, SheetTimesCase{"empty", "", {}}),
                         test::caseName);

// Walks one state through the schedule kinds. Later steps depend on earlier ones, such as the
// weekly days that toggleWeekday changes, so a step can't be moved alone.
TEST(SheetScheduleKinds, SwitchingStartsFromDefaultsAndKeepsTheDailyText)
{
    JobSheetState state = sheetModelState();
    // Written straight into the field, past setDailyTimesText, so the draft still has its 09:00
    // schedule. What the draft holds after the switch back to daily must then have come from this
    // text.
    state.dailyTimesText = QStringLiteral("17:00, 09:00, 17:00");
    jobsheet::setScheduleKind(state, JobSchedule::Kind::weekly);
    EXPECT_EQ(state.draft->schedule, JobSchedule(JobSchedule::Weekly{{2, 3, 4, 5, 6}, JobTime{9, 0}}));
    // Back to daily: the text as typed, repeats included, until the next edit.
    jobsheet::setScheduleKind(state, JobSchedule::Kind::daily);
    // Switching the kind reads the text without sorting it or removing repeats, so the result is
    // 17:00, 09:00, 17:00. Typing the same text through setDailyTimesText gives 09:00, 17:00.
    EXPECT_EQ(state.draft->schedule, JobSchedule(JobSchedule::Daily{{JobTime{17, 0}, JobTime{9, 0}, JobTime{17, 0}}}));
    jobsheet::setScheduleKind(state, JobSchedule::Kind::everyHours);
    EXPECT_EQ(state.draft->schedule, JobSchedule(JobSchedule::EveryHours{4, 0}));
    // A minute past the hour's end is limited to 59 instead of carrying into the next hour, and
    // the step of 4 hours stays as it was.
    jobsheet::setEveryHoursMinute(state, 75);
    EXPECT_EQ(state.draft->schedule, JobSchedule(JobSchedule::EveryHours{4, 59}));

    // Set directly because this test has no gate to pass. A manual job has nothing to schedule, so
    // choosing manual turns the switch off, and choosing weekly afterwards doesn't bring it back
    // on.
    state.draft->isScheduleOn = true;
    jobsheet::setScheduleKind(state, JobSchedule::Kind::manual);
    EXPECT_FALSE(state.draft->isScheduleOn);
    jobsheet::setScheduleKind(state, JobSchedule::Kind::weekly);
    EXPECT_FALSE(state.draft->isScheduleOn);
    // Day 2 is among the default days, so toggling takes it out and leaves 3 to 6. Setting the
    // time afterwards must keep that choice of days.
    jobsheet::toggleWeekday(state, 2);
    jobsheet::setWeeklyTime(state, JobTime{7, 30});
    EXPECT_EQ(state.draft->schedule, JobSchedule(JobSchedule::Weekly{{3, 4, 5, 6}, JobTime{7, 30}}));

    Job weekly = *state.draft;
    jobsheet::fillFromJob(state, weekly);
    // A weekly job has no daily times to show, so the text falls back to the default time. The
    // typed text from before is gone, because filling starts from the job and not from the old
    // field.
    EXPECT_EQ(state.dailyTimesText, QStringLiteral("09:00"));
    // Filling from a daily job sorts the times and writes them with two digits: 17:00 and 9:05
    // become "09:05, 17:00".
    weekly.schedule = JobSchedule::Daily{{JobTime{17, 0}, JobTime{9, 5}}};
    jobsheet::fillFromJob(state, weekly);
    EXPECT_EQ(state.dailyTimesText, QStringLiteral("09:05, 17:00"));
}

struct SheetSwitchCase {
    const char *name;
    JobScheduleBlocker gate;
    // The schedule switch as stored in the job. The flag after it says whether the user may
    // operate the switch.
    bool on;
    bool enabled;
    QStringList notes;
};

class SheetScheduleSwitchTest : public testing::TestWithParam<SheetSwitchCase> {};

// The job is placed on this computer, so the notes come from the gate and from the job's own
// switch. The accepted count is set for jobs that are on, and the "Turned on with 2 denied tools
// accepted." note is built from it.
TEST_P(SheetScheduleSwitchTest, GateDecidesTheSwitchAndItsNotes)
{
    const SheetSwitchCase &c = GetParam();
    const JobMachine here{QStringLiteral("here"), QStringLiteral("Here")};
    Job job = *sheetModelState().draft;
    job.runsOn = here;
    job.isScheduleOn = c.on;
    if (c.on)
        job.acceptedDenialCount = 2;
    const jobsheet::JobScheduleStatus status =
        jobsheet::scheduleStatus(job, c.gate, here, std::nullopt, false, QDateTime::currentDateTimeUtc());
    EXPECT_EQ(status.switchEnabled, c.enabled);
    EXPECT_EQ(status.notes, c.notes);
    // The tooltip repeats the first note when a test gate locks a switch that is off, and is empty
    // otherwise. Reading with value(0) gives an empty string for a list without notes, where
    // indexing would not be allowed.
    EXPECT_EQ(status.switchTooltip,
              c.on || c.gate.kind != JobScheduleBlocker::Kind::test ? QString() : c.notes.value(0));
}

// A missing or outdated test locks the switch, while denied tools leave it usable with a note that
// turning it on accepts them. A schedule that is already on keeps its switch enabled even after a
// failed test, since otherwise it could not be turned off. The counts 1 and 2 cover both the
// singular and the plural wording.
INSTANTIATE_TEST_SUITE_P(
    Gates, SheetScheduleSwitchTest,
    testing::Values(
        SheetSwitchCase{
            "neverTested",
            JobScheduleBlocker::test(JobScheduleTestReason::noTest),
            false,
            false,
            {QStringLiteral("Run a test first. The schedule turns on after a test run with no denied tools.")}},
        SheetSwitchCase{"changed",
                        JobScheduleBlocker::test(JobScheduleTestReason::changedSinceTest),
                        false,
                        false,
                        {QStringLiteral("The job's settings changed after its last test run. Run a test again to turn "
                                        "the schedule on.")}},
        SheetSwitchCase{"twoDenials",
                        JobScheduleBlocker::denied(2),
                        false,
                        true,
                        {QStringLiteral("The last test run had 2 denied tools. Turning the schedule on accepts the "
                                        "denials: scheduled runs stop at the same tools.")}},
        SheetSwitchCase{"oneDenial",
                        JobScheduleBlocker::denied(1),
                        false,
                        true,
                        {QStringLiteral("The last test run had 1 denied tool. Turning the schedule on accepts the "
                                        "denial: scheduled runs stop at the same tools.")}},
        SheetSwitchCase{"ready", JobScheduleBlocker::ready(), false, true, {}},
        SheetSwitchCase{"onStaysEnabled",
                        JobScheduleBlocker::test(JobScheduleTestReason::testFailed),
                        true,
                        true,
                        {QStringLiteral("Turned on with 2 denied tools accepted.")}}),
    test::caseName);

// The calls follow one job through its gates: refused, on with 2 denials, off, and on again with
// none.
TEST(SheetScheduleSwitch, TurningOnTakesTheGatesCount)
{
    JobSheetState state = sheetModelState();
    // setScheduleOn checks the gate itself, so a caller that ignores the disabled switch still
    // can't turn the schedule on without a test.
    jobsheet::setScheduleOn(state, true, JobScheduleBlocker::test(JobScheduleTestReason::noTest));
    EXPECT_FALSE(state.draft->isScheduleOn);
    jobsheet::setScheduleOn(state, true, JobScheduleBlocker::denied(2));
    EXPECT_TRUE(state.draft->isScheduleOn);
    EXPECT_EQ(state.draft->acceptedDenialCount, 2);
    // Turning off leaves the accepted count alone. The next turn on replaces it with the gate's
    // count, and a ready gate has none, so the old 2 is cleared then.
    jobsheet::setScheduleOn(state, false, JobScheduleBlocker::ready());
    EXPECT_EQ(state.draft->acceptedDenialCount, 2);
    jobsheet::setScheduleOn(state, true, JobScheduleBlocker::ready());
    EXPECT_FALSE(state.draft->acceptedDenialCount);

    // Another computer's schedule says so and offers to move it here.
    state.draft->runsOn = JobMachine{QStringLiteral("there"), QStringLiteral("Studio")};
    const jobsheet::JobScheduleStatus status =
        jobsheet::scheduleStatus(*state.draft, JobScheduleBlocker::ready(), JobMachine{QStringLiteral("here"), {}},
                                 std::nullopt, true, QDateTime::currentDateTimeUtc());
    // The note uses the other machine's name, not its id. The schedule is on and the gate is ready
    // here, yet no next run is given for a job that belongs to another computer.
    EXPECT_EQ(status.otherComputerNote, QStringLiteral("Runs on Studio."));
    EXPECT_FALSE(status.nextRunText);
    EXPECT_TRUE(status.notes.contains(QStringLiteral("Permissions changed since the last test run.")));
}

// The first summary is the general list of topics shown when nothing is set. Once something is
// set, the summary names just those parts, joined by middle dots.
TEST(SheetAdvancedSummary, CountsWhatIsSetForTheHarness)
{
    Job job = *sheetModelState().draft;
    EXPECT_EQ(jobsheet::advancedSummary(job),
              QStringLiteral("Permissions, commands, actions, limits and the command line"));
    job.launch.values.insert(QStringLiteral("permissionMode"), AgentSettingValue(QStringLiteral("acceptEdits")));
    job.commands = {JobShellCommand{QStringLiteral("Lint"), QStringLiteral("make lint"), std::nullopt, 10}};
    job.actions = {jobsheet::newAction(), jobsheet::newAction()};
    // The five entries count as 3 tools: " Read " is the same as "Read" once trimmed, and the
    // empty entry is skipped.
    job.launch.values.insert(QStringLiteral("allowedTools"),
                             AgentSettingValue(QStringList{QStringLiteral("Read"), QStringLiteral(" Read "), QString(),
                                                           QStringLiteral("Edit"), QStringLiteral("Grep")}));
    EXPECT_EQ(jobsheet::advancedSummary(job),
              QStringLiteral("Accepts edits \u00B7 1 command \u00B7 2 actions \u00B7 3 allowed tools"));
    // The agent is changed on the job directly, not through chooseHarness, so the Claude settings
    // are still stored. The summary must leave them out for Codex, and the read-only sandbox adds
    // no part either, so the commands and actions remain.
    job.harness = AgentType::codex();
    job.launch.values.insert(QStringLiteral("sandboxMode"), AgentSettingValue(QStringLiteral("read-only")));
    EXPECT_EQ(jobsheet::advancedSummary(job), QStringLiteral("1 command \u00B7 2 actions"));
    // The id "codex" goes in and the display name comes out in the sentence.
    EXPECT_EQ(jobsheet::costNotReportedText(QStringLiteral("codex")),
              QStringLiteral("Cost not reported: Codex doesn't report what a run costs."));
}

// Checks the three steps around a save: tidying the working copy against the stored job, telling
// whether anything changed since the last save, and putting one action back into the draft.
TEST(SheetSaving, TidiesTheCopyAndKeepsStoredAutomaticFlags)
{
    JobSheetState state = sheetModelState();
    JobAction stored = jobsheet::newAction();
    stored.name = QStringLiteral("Fix");
    stored.runsAutomatically = true;
    // Plays the job as it is stored now. The draft below starts as a copy, so its first action has
    // a twin here, and the one appended later has none.
    Job storedJob = *state.draft;
    storedJob.actions = {stored};

    Job draft = storedJob;
    draft.name = QStringLiteral(" \tNightly  ");
    draft.commands = {JobShellCommand{QStringLiteral("  Lint "), QStringLiteral("make"), std::nullopt, 10}};
    // The empty third value is a pattern that is present but blank. Tidying turns it into no
    // pattern at all, so a field the user left empty isn't stored as a rule.
    draft.fields = {JobFieldDeclaration{QStringLiteral(" ticket\t"), JobFieldKind::text, QString()}};
    // The draft turns the flag off for the stored action, and the added action turns it on.
    // Neither wins: the save takes the flag from the stored twin, giving true for the first, and
    // an action without a twin is saved with false. A draft can therefore not change automatic
    // running by being saved.
    draft.actions.first().runsAutomatically = false;
    JobAction added = jobsheet::newAction();
    added.runsAutomatically = true;
    draft.actions.append(added);
    const Job tidy = jobsheet::tidiedForSave(draft, storedJob);
    EXPECT_EQ(tidy.name, QStringLiteral("Nightly"));
    EXPECT_EQ(tidy.commands.first().label, QStringLiteral("Lint"));
    EXPECT_EQ(tidy.fields.first().name, QStringLiteral("ticket"));
    EXPECT_FALSE(tidy.fields.first().pattern);
    EXPECT_TRUE(tidy.actions[0].runsAutomatically);
    EXPECT_FALSE(tidy.actions[1].runsAutomatically);

    // Unchanged ignores the dates; an applied action replaces its twin in place or is appended.
    state.saved = storedJob;
    state.draft = storedJob;
    // Only the date of the last change moves, by 60 seconds. If dates counted, an untouched sheet
    // could appear edited.
    state.draft->updatedAt = state.draft->updatedAt.addSecs(60);
    EXPECT_TRUE(jobsheet::isUnchangedSinceSave(state));
    JobAction renamed = stored;
    renamed.name = QStringLiteral("Repair");
    // The flag is off in the action handed over but on in the stored job. After applyAction it
    // reads true, the same rule that tidiedForSave follows.
    renamed.runsAutomatically = false;
    jobsheet::applyAction(state, renamed, storedJob);
    ASSERT_EQ(state.draft->actions.size(), 1);
    EXPECT_EQ(state.draft->actions.first().name, QStringLiteral("Repair"));
    EXPECT_TRUE(state.draft->actions.first().runsAutomatically);
    jobsheet::applyAction(state, jobsheet::newAction(), storedJob);
    EXPECT_EQ(state.draft->actions.size(), 2);
    EXPECT_FALSE(jobsheet::isUnchangedSinceSave(state));
}

// Follows the draft's folder, workspace and agent through the choices of the sheet, including what
// is shown when the folder can't be found.
TEST(SheetFolderAndAgent, TitlesAndChoices)
{
    Workspace main = sheetModelWorkspace(QStringLiteral("Main"), 2);
    // The path lies below the home folder passed to folderTitle, which is then shortened to a
    // tilde: the title ends in "~/src/api".
    main.folders[1].rootPath = QStringLiteral("/home/ann/src/api");
    main.folders[1].name = QStringLiteral("api");
    JobSheetState state = sheetModelState();
    // The ids from sheetModelState belong to a workspace that no longer exists, so the draft is
    // pointed at this one. Both ids have to change together, because a folder is looked up within
    // its workspace.
    state.draft->workspaceId = main.id;
    state.draft->projectId = main.folders[1].id;
    EXPECT_EQ(jobsheet::folderTitle(main.folders[1].id, *state.draft, {main}, QStringLiteral("/home/ann")),
              QStringLiteral("api  \u00B7  ~/src/api"));
    EXPECT_EQ(jobsheet::folderTitle(QUuid::createUuid(), *state.draft, {main}, QStringLiteral("/home/ann")),
              QStringLiteral("Folder missing"));
    // Without any workspace the folder can't be found. The detail tells the user what to do, and
    // the name becomes "the folder", which still reads well inside a sentence.
    EXPECT_TRUE(jobsheet::folderDetail(*state.draft, {}).endsWith(QStringLiteral("add it to the workspace first.")));
    EXPECT_EQ(jobsheet::folderName(*state.draft, {}), QStringLiteral("the folder"));

    const Workspace other = sheetModelWorkspace(QStringLiteral("Other"), 1);
    EXPECT_TRUE(jobsheet::showsWorkspacePicker(state, {main, other}));
    // Changing the workspace has to move the folder too, here to the first one of the new
    // workspace. Keeping the old id would leave the job with a folder from another workspace.
    jobsheet::chooseWorkspace(state, other.id, {main, other});
    EXPECT_EQ(state.draft->projectId, other.folders.first().id);
    // Once the job has been saved, its workspace can no longer be picked in the sheet, even with
    // two to choose from.
    state.saved = state.draft;
    EXPECT_FALSE(jobsheet::showsWorkspacePicker(state, {main, other}));

    state.allowedText = QStringLiteral("Read");
    state.draft->launch.values.insert(QStringLiteral("model"), AgentSettingValue(QStringLiteral("opus")));
    // Choosing the agent that is already set must keep everything, so opening the menu and picking
    // the same entry loses no settings. A real change drops the launch values and the allowed
    // tools text, since they were written for the old agent.
    jobsheet::chooseHarness(state, QStringLiteral("claude"));
    EXPECT_EQ(state.allowedText, QStringLiteral("Read"));
    jobsheet::chooseHarness(state, QStringLiteral("codex"));
    EXPECT_TRUE(state.allowedText.isEmpty());
    EXPECT_TRUE(state.draft->launch.values.isEmpty());

    // Agents that can't run jobs are left out of the menu and the others keep their order. The
    // flag records that some were dropped, here "shell" and "plain".
    const jobsheet::JobAgentMenu menu = jobsheet::agentMenu(
        {QStringLiteral("claude"), QStringLiteral("shell"), QStringLiteral("plain"), QStringLiteral("codex")},
        sheetModelRunsJobs);
    EXPECT_EQ(menu.harnessIds, (QStringList{QStringLiteral("claude"), QStringLiteral("codex")}));
    EXPECT_TRUE(menu.hasAgentsWithoutHeadless);
}

// Takes one action from empty to complete and then changes its kind. Unlike the save messages of
// the job, the problem texts here come without a full stop.
TEST(SheetActionSheet, KindAndCheck)
{
    Job job = *sheetModelState().draft;
    JobAction action = jobsheet::newAction();
    EXPECT_EQ(jobactionsheet::title(action), QStringLiteral("New Action"));
    EXPECT_EQ(jobactionsheet::problem(action, {}, job), QStringLiteral("Every action needs a name"));
    action.name = QStringLiteral("Fix");
    action.prompt = QStringLiteral("Fix it");
    EXPECT_EQ(jobactionsheet::problem(action, {}, job), std::nullopt);
    // The list beside the action holds the ones it is compared with. Finding the same action there
    // is a problem, so a caller checking an action has to leave it out of that list.
    EXPECT_TRUE(jobactionsheet::problem(action, {action}, job).has_value());
    // Both switches are turned on first so that the change of kind has something to clear. An
    // action that makes a call keeps neither the worktree nor automatic running.
    action.usesWorktree = true;
    action.runsAutomatically = true;
    // The program is trimmed on the way in, so the spaces typed around it don't become part of the
    // path.
    const JobAction call = jobactionsheet::withKind(action, JobActionKind::call, QStringLiteral(" /usr/bin/true "));
    EXPECT_EQ(call.kind, JobActionKind::call);
    // Stops the test here if the call is missing, because the next check reads through it.
    ASSERT_TRUE(call.call && call.call->asCommand());
    EXPECT_EQ(call.call->asCommand()->program, QStringLiteral("/usr/bin/true"));
    EXPECT_FALSE(call.usesWorktree);
    EXPECT_FALSE(call.runsAutomatically);
}

// The branch list has two parts, each sorted by itself: local names, then remote ones without a
// local counterpart. "origin/main" is left out because "main" exists locally, and "origin/Zed"
// comes before "origin/feature" since capitals sort first.
TEST(SheetActionSheet, BranchChoicesListLocalThenRemoteOnlyAndKeepTheSavedBase)
{
    WorktreeBranches branches;
    branches.local = {QStringLiteral("main"), QStringLiteral("dev")};
    branches.remote = {QStringLiteral("origin/main"), QStringLiteral("origin/feature"), QStringLiteral("origin/Zed")};
    branches.defaultBranch = QStringLiteral("main");
    EXPECT_EQ(jobactionsheet::branchNames(branches),
              (QStringList{QStringLiteral("dev"), QStringLiteral("main"), QStringLiteral("origin/Zed"),
                           QStringLiteral("origin/feature")}));
    EXPECT_TRUE(jobactionsheet::branchNames(std::nullopt).isEmpty());

    // The saved base is one of the two fixed choices, so nothing is added for it. The list is the
    // two fixed entries followed by the four branch names.
    const QList<JobWorktreeBase> loaded = jobactionsheet::baseChoices(JobWorktreeBase::currentBranch(), branches);
    QStringList titles;
    for (const JobWorktreeBase &base : loaded)
        titles << jobactionsheet::baseTitle(base, branches, QStringLiteral("dev"));
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("Default branch (main)"), QStringLiteral("Current branch (dev)"),
                           QStringLiteral("dev"), QStringLiteral("main"), QStringLiteral("origin/Zed"),
                           QStringLiteral("origin/feature")}));
    // Before the branches arrive: the two fixed choices, then the saved named branch.
    const QList<JobWorktreeBase> early =
        jobactionsheet::baseChoices(JobWorktreeBase::branch(QStringLiteral("release")), std::nullopt);
    // The checks below index up to 2, so a shorter list has to end the test here. With no branches
    // loaded, the two fixed titles appear without a branch name in brackets.
    ASSERT_EQ(early.size(), 3);
    EXPECT_EQ(jobactionsheet::baseTitle(early[0], std::nullopt, std::nullopt), QStringLiteral("Default branch"));
    EXPECT_EQ(jobactionsheet::baseTitle(early[1], std::nullopt, std::nullopt), QStringLiteral("Current branch"));
    EXPECT_EQ(early[2], JobWorktreeBase::branch(QStringLiteral("release")));
    // A name with control or direction characters shows on one line without them.
    EXPECT_EQ(
        jobactionsheet::baseTitle(JobWorktreeBase::branch(QStringLiteral("fix\n\u202Eit")), std::nullopt, std::nullopt)
            .contains(u'\n'),
        false);
}

struct BaseMissingCase {
    const char *name;
    JobWorktreeBase base;
    // Whether the branch lists have arrived. Without them a branch can't be called missing,
    // whatever its name is.
    bool loaded;
    bool missing;
};

class SheetBaseMissingTest : public testing::TestWithParam<BaseMissingCase> {};

// Checks the yes or no answer and the text beside it together, so the detail can't claim a missing
// branch when isBaseMissing says otherwise, or the reverse.
TEST_P(SheetBaseMissingTest, OnlyANamedBranchTheLoadedListsLackIsMissing)
{
    const BaseMissingCase &c = GetParam();
    WorktreeBranches branches;
    branches.local = {QStringLiteral("main")};
    branches.remote = {QStringLiteral("origin/feature"), QStringLiteral("upstream/docs")};
    const std::optional<WorktreeBranches> given = c.loaded ? std::optional(branches) : std::nullopt;
    EXPECT_EQ(jobactionsheet::isBaseMissing(c.base, given), c.missing);
    const QString detail = jobactionsheet::baseDetail(c.base, given);
    // Compares two truth values, so the opening words are required in the missing cases and
    // forbidden in the others.
    EXPECT_EQ(detail.startsWith(QStringLiteral("This repository has no branch named ")), c.missing)
        << detail.toStdString();
    if (c.missing) {
        EXPECT_TRUE(detail.endsWith(QStringLiteral(". Runs of this action fail until you pick another branch.")));
    }
}

// A short name is matched against local branches and those on origin: "feature" is found through
// "origin/feature", but "docs" isn't found through "upstream/docs". The full remote name works as
// well. The default and current choices carry no branch name to look up, so they are not reported.
INSTANTIATE_TEST_SUITE_P(
    Bases, SheetBaseMissingTest,
    testing::Values(
        BaseMissingCase{"release", JobWorktreeBase::branch(QStringLiteral("release")), true, true},
        BaseMissingCase{"notLoadedYet", JobWorktreeBase::branch(QStringLiteral("release")), false, false},
        BaseMissingCase{"local", JobWorktreeBase::branch(QStringLiteral("main")), true, false},
        BaseMissingCase{"onOrigin", JobWorktreeBase::branch(QStringLiteral("feature")), true, false},
        BaseMissingCase{"remoteOnlyByFullName", JobWorktreeBase::branch(QStringLiteral("origin/feature")), true, false},
        BaseMissingCase{"otherRemoteShortName", JobWorktreeBase::branch(QStringLiteral("docs")), true, true},
        BaseMissingCase{"defaultNever", JobWorktreeBase::defaultBranch(), true, false},
        BaseMissingCase{"currentNever", JobWorktreeBase::currentBranch(), true, false}),
    test::caseName);

// Hosts are trimmed and blank lines dropped, but a repeated host stays, so this step doesn't
// remove duplicates.
TEST(SheetActionSheet, TypedListsAndFieldsAreCleanedAsTheRowsSay)
{
    EXPECT_EQ(jobactionsheet::hostsFromText(QStringLiteral("a.example.com\n\n  b.example.com \na.example.com")),
              (QStringList{QStringLiteral("a.example.com"), QStringLiteral("b.example.com"),
                           QStringLiteral("a.example.com")}));
    // Trailing slashes are cut, so "node_modules//" becomes "node_modules". A path that is just a
    // slash keeps it, since cutting there would leave an empty entry.
    EXPECT_EQ(JobAction::normalizedIgnoredPaths(QStringLiteral("node_modules//\n /\n\n.env ").split(u'\n')),
              (QStringList{QStringLiteral("node_modules"), QStringLiteral("/"), QStringLiteral(".env")}));
    // A line splits at its first colon, which keeps the colons of the URL in its value. Lines
    // without a colon or without a name are skipped, an empty value is kept, and of two lines with
    // the same name the later one counts: "count" ends up as 4.
    const QMap<QString, QString> fields = jobactionsheet::parseTypedFields(
        QStringLiteral("count: 3\nno colon here\n : nameless\nurl: http://x:8080/a\nempty:\ncount:4"));
    EXPECT_EQ(fields,
              (QMap<QString, QString>{{QStringLiteral("count"), QStringLiteral("4")},
                                      {QStringLiteral("url"), QStringLiteral("http://x:8080/a")},
                                      {QStringLiteral("empty"), QString()}}));
    EXPECT_EQ(jobactionsheet::mailWarning(QStringLiteral("Bash(git status *)")), std::nullopt);
}

// Turning a switch off has to clear the options that belong to it, because they are hidden then
// and would otherwise be saved unseen.
TEST(SheetActionSheet, WorktreeSwitchResetsItsOptionsWhenOffAndStartsFromTheCurrentBranch)
{
    JobAction action = jobsheet::newAction();
    // A base left over from before. Turning the worktree on replaces it with the current branch
    // instead of reusing it.
    action.worktreeBase = JobWorktreeBase::branch(QStringLiteral("release"));
    const JobAction on = jobactionsheet::withUsesWorktree(action, true);
    EXPECT_TRUE(on.usesWorktree);
    EXPECT_EQ(on.worktreeBase, JobWorktreeBase::currentBranch());
    JobAction filled = on;
    filled.testCommand = QStringLiteral("make check");
    filled.networkHosts = {QStringLiteral("registry.example.com")};
    filled.copyIgnoredPaths = {QStringLiteral("node_modules")};
    // Set against its default, so the check after switching off proves that it was reset and not
    // merely left alone.
    filled.testFirst = false;
    const JobAction off = jobactionsheet::withUsesWorktree(filled, false);
    EXPECT_FALSE(off.usesWorktree);
    EXPECT_EQ(off.worktreeBase, JobWorktreeBase::defaultBranch());
    EXPECT_TRUE(off.testCommand.isEmpty());
    EXPECT_TRUE(off.networkHosts.isEmpty());
    EXPECT_TRUE(off.copyIgnoredPaths.isEmpty());
    EXPECT_TRUE(off.testFirst);

    // The setting is checked before the agent. With worktrees on, the remaining condition is the
    // agent, and Codex is refused while Claude passes.
    EXPECT_EQ(jobactionsheet::worktreeRefusal(false, QStringLiteral("claude")),
              QStringLiteral("Run in a Worktree needs Worktrees on in Settings \u2192 Experimental"));
    EXPECT_TRUE(jobactionsheet::worktreeRefusal(true, QStringLiteral("codex"))
                    ->startsWith(QStringLiteral("Run in a Worktree needs a Claude job.")));
    EXPECT_EQ(jobactionsheet::worktreeRefusal(true, QStringLiteral("claude")), std::nullopt);

    // "Approve makes a call" off and on again: the typed program, without the old call's parts.
    JobAction caller = jobsheet::newAction();
    // The call has an argument and the action an environment name, so the test can show that both
    // go with the call. Turned on again, the call is built from the typed program alone, trimmed
    // and without arguments.
    caller.call = JobCall(
        JobCommandCall{QStringLiteral("/usr/bin/post"), {QStringLiteral("{text}")}, JobCallTextInput::argument});
    caller.environment = {QStringLiteral("TOKEN")};
    const JobAction dropped = jobactionsheet::withMakesCall(caller, false, QStringLiteral("/usr/bin/post"));
    EXPECT_FALSE(dropped.call);
    EXPECT_TRUE(dropped.environment.isEmpty());
    const JobAction again = jobactionsheet::withMakesCall(dropped, true, QStringLiteral(" /usr/bin/post "));
    ASSERT_TRUE(again.call && again.call->asCommand());
    EXPECT_EQ(again.call->asCommand()->program, QStringLiteral("/usr/bin/post"));
    EXPECT_TRUE(again.call->asCommand()->arguments.isEmpty());
}

// The checks run from cheap to costly: is the action in the saved job, is it unchanged, and only
// then what the engine says. The first one that fails gives the answer.
TEST(SheetActionSheet, RunAutomaticallyWaitsForTheSavedActionThenAsksTheEngine)
{
    Job job = *sheetModelState().draft;
    JobAction action = jobsheet::newAction();
    action.name = QStringLiteral("Fix");
    action.prompt = QStringLiteral("Fix it");
    int engineAsked = 0;
    // Counts its calls and refuses each time. The count shows that the earlier refusals came
    // without asking the engine, and the special text shows when the answer is the engine's own.
    // The return type is written out because the lambda returns plain text where an optional is
    // expected.
    const auto engine = [&](const JobAction &, const Job &) -> std::optional<QString> {
        ++engineAsked;
        return QStringLiteral("Add a test command first");
    };
    EXPECT_EQ(jobactionsheet::runAutomaticallyBlocker(std::nullopt, action, engine),
              QStringLiteral("Run the action once with its current settings first"));
    EXPECT_EQ(jobactionsheet::runAutomaticallyBlocker(job, action, engine),
              QStringLiteral("Run the action once with its current settings first"))
        << "a job that doesn't hold the action yet";
    job.actions = {action};
    JobAction edited = action;
    // Differs from the saved action in its prompt, so what would run automatically isn't what is
    // stored. The user has to save before the engine is asked.
    edited.prompt = QStringLiteral("Fix it well");
    EXPECT_EQ(jobactionsheet::runAutomaticallyBlocker(job, edited, engine), QStringLiteral("Save the job first"));
    EXPECT_EQ(engineAsked, 0);
    JobAction switched = action;
    // The flag is left out of the comparison. If it counted, turning the switch on would itself
    // make the action look unsaved and block the switch.
    switched.runsAutomatically = true;
    EXPECT_EQ(jobactionsheet::runAutomaticallyBlocker(job, switched, engine),
              QStringLiteral("Add a test command first"))
        << "the switch itself is not a change";
    EXPECT_EQ(engineAsked, 1);
    // The number passed in is the daily limit in the sentence, and 20 is also what a new job
    // starts with.
    EXPECT_EQ(jobactionsheet::runAutomaticallyDetail(20),
              QStringLiteral("Starts this action on each new item of the job's own runs that names it: at most 5 per "
                             "run and 20 a day. Bramblet turns it off after 3 rejections or 3 failed automatic runs "
                             "in a row."));
}

// Both workspaces have a folder called "folder0", so the title adds the workspace name for folders
// outside the job's own workspace. The job's folder has its own entry at the top and is listed
// again under its name.
TEST(SheetActionSheet, FolderChoicesListTheJobsWorkspaceFirstAndNameTheOthers)
{
    // Put first in the list below, so the job's workspace has to be moved ahead of it and can't
    // come first by chance.
    const Workspace other = sheetModelWorkspace(QStringLiteral("Other"), 1);
    const Workspace main = sheetModelWorkspace(QStringLiteral("Main"), 2);
    Job job;
    job.workspaceId = main.id;
    job.projectId = main.folders[1].id;
    const QList<Workspace> workspaces{other, main};
    const QList<std::optional<QUuid>> choices = jobactionsheet::folderChoices(job, workspaces);
    QStringList titles;
    for (const std::optional<QUuid> &choice : choices)
        titles << jobactionsheet::folderTitle(choice, job, workspaces);
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("The job's folder"), QStringLiteral("folder0"), QStringLiteral("folder1"),
                           QStringLiteral("folder0  \u00B7  Other")}));
    EXPECT_EQ(jobactionsheet::folderTitle(QUuid::createUuid(), job, workspaces), QStringLiteral("Folder missing"));
    // This action names no folder, so it works in the job's folder, "folder1".
    JobAction action;
    EXPECT_EQ(jobactionsheet::actionFolder(action, job, workspaces)->name, QStringLiteral("folder1"));
    // The list is the workspace's folders in order, followed by the folder the action works in.
    // That one is added even when it is already there, so callers can rely on the last entry: it
    // changes to the other workspace's path once the action picks a folder there.
    EXPECT_EQ(jobactionsheet::workspaceFolders(action, job, workspaces),
              (QStringList{main.folders[0].rootPath, main.folders[1].rootPath, main.folders[1].rootPath}));
    action.projectId = other.folders[0].id;
    EXPECT_EQ(jobactionsheet::workspaceFolders(action, job, workspaces).last(), other.folders[0].rootPath);
}

// New and waiting items can be used for a test; running, done and dismissed ones can't. The two
// latest items of all are done and dismissed, so sorting without the filter would put them on top.
TEST(SheetActionSheet, TestItemsAreTheOpenOnesNewestFirst)
{
    const QDateTime base = QDateTime::currentDateTimeUtc();
    QList<JobItem> items;
    // The tuples must share one type to form a list, which works because each title is deduced as
    // a plain character pointer. The minutes are out of order on purpose, so the expected order
    // (4, 3, 1) has to come from sorting.
    for (const auto &[title, status, minutes] :
         {std::tuple{"old", JobItemStatus::new_, 1}, std::tuple{"running", JobItemStatus::running, 5},
          std::tuple{"waiting", JobItemStatus::waiting, 3}, std::tuple{"done", JobItemStatus::done, 9},
          std::tuple{"newest", JobItemStatus::new_, 4}, std::tuple{"dismissed", JobItemStatus::dismissed, 8}}) {
        JobItem item;
        item.id = QUuid::createUuid();
        item.title = QString::fromLatin1(title);
        item.status = status;
        item.updatedAt = base.addSecs(60 * minutes);
        items.append(item);
    }
    QStringList titles;
    for (const JobItem &item : jobactionsheet::testItems(items))
        titles << item.title;
    EXPECT_EQ(titles, (QStringList{QStringLiteral("newest"), QStringLiteral("waiting"), QStringLiteral("old")}));
    EXPECT_EQ(jobactionsheet::testButtonTitle(false), QStringLiteral("Save and Test on Item"));
    EXPECT_EQ(jobactionsheet::testButtonTitle(true), QStringLiteral("Save and Test Again"));
}

struct ModelRowsCase {
    const char *name;
    const char *harness;
    bool showsModel;
    bool showsEffort;
    // The launch setting that holds the effort. It is compared when a row is shown, since it means
    // nothing for an agent without rows.
    const char *effortKey;
    int options;
};

class SheetModelRowsTest : public testing::TestWithParam<ModelRowsCase> {};

// The option count is checked for all agents, so an unknown one must also come back with an empty
// list.
TEST_P(SheetModelRowsTest, RowsFollowTheHarness)
{
    const ModelRowsCase &c = GetParam();
    const jobsheet::JobModelRows rows = jobsheet::modelRows(QString::fromLatin1(c.harness));
    EXPECT_EQ(rows.showsModel, c.showsModel);
    EXPECT_EQ(rows.showsEffort, c.showsEffort);
    if (c.showsModel || c.showsEffort) {
        EXPECT_EQ(rows.effortKey, QString::fromLatin1(c.effortKey));
    }
    EXPECT_EQ(rows.effortOptions.size(), c.options);
}

// Each agent has its own key and number of effort levels: "effort" with 4 for Claude,
// "reasoningEffort" with 3 for Codex. An id that isn't known gives no rows instead of falling back
// to one of them.
INSTANTIATE_TEST_SUITE_P(Harnesses, SheetModelRowsTest,
                         testing::Values(ModelRowsCase{"claude", "claude", true, true, "effort", 4},
                                         ModelRowsCase{"codex", "codex", true, true, "reasoningEffort", 3},
                                         ModelRowsCase{"unknown", "no-such-agent", false, false, "", 0}),
                         test::caseName);

// The edit functions hand back a changed list and leave the one passed in alone, so a result that
// isn't assigned is lost.
TEST(SheetCommandList, EditsAddressCommandsByPositionAndIgnoreMissingOnes)
{
    QList<JobShellCommand> commands = jobcommands::added({});
    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(commands.first().timeoutMinutes, 10);
    EXPECT_FALSE(commands.first().workingDirectory);
    commands = jobcommands::withField(commands, 0, [](JobShellCommand &c) { c.command = QStringLiteral("make"); });
    commands = jobcommands::added(commands);
    commands = jobcommands::withField(commands, 1, [](JobShellCommand &c) { c.label = QStringLiteral(" Lint "); });
    // Writes, moves and removals past the end change nothing.
    EXPECT_EQ(jobcommands::withField(commands, 5, [](JobShellCommand &c) { c.label = QStringLiteral("x"); }), commands);
    // With two commands the last position is 1, so 2 is past the end. The move is ignored as a
    // whole and not shortened to the last position.
    EXPECT_EQ(jobcommands::moved(commands, 1, 2), commands);
    EXPECT_EQ(jobcommands::removed(commands, -1), commands);
    const QList<JobShellCommand> swapped = jobcommands::moved(commands, 1, 0);
    EXPECT_EQ(swapped.first().label, QStringLiteral(" Lint "));
    // The moved command has a label but no shell command, so validation stops at it. The message
    // counts from 1, while the edit functions count from 0. The spaces in the label are still
    // there, because they are trimmed when the job is saved.
    EXPECT_EQ(validateCommands(swapped), QStringLiteral("Command 1 has no shell command"));
    EXPECT_EQ(jobcommands::removed(swapped, 0).size(), 1);

    QList<JobShellCommand> full;
    // Asks for three more than allowed. At the limit, adding returns the list as it is, so the
    // caller needs no check of its own.
    for (int i = 0; i < maxJobCommands + 3; ++i)
        full = jobcommands::added(full);
    EXPECT_EQ(full.size(), maxJobCommands);
    EXPECT_EQ(jobcommands::workingDirectoryFromText(QStringLiteral(" \t ")), std::nullopt);
    // Blank text means no directory, but other text is kept as typed, leading space included,
    // because a space can be part of a folder's name.
    EXPECT_EQ(jobcommands::workingDirectoryFromText(QStringLiteral(" sub")), QStringLiteral(" sub"));
}

} // namespace
} // namespace bramblet
