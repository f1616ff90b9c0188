// What a run record answers: its outcome, its status line, its success and failure counts, what
// follows a job's commands, and the permission rules offered for a denied tool use.

#include "jobs/JobRun.h"

#include "support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Baseline for the outcome, status line and count tests. Just the id and the state are set, and
// the other fields keep the defaults of JobRun, so a case touches only the fields it is about.
// Tests also call it again midway to drop what earlier steps have set.
JobRun finishedRun()
{
    JobRun run;
    run.id = QUuid::createUuid();
    run.state = JobRunState::finished;
    return run;
}

// Without a title argument the title is a null string, and statusText is then expected to pass it
// over and use a later text such as "Finished".
JobResult resultWith(JobResultStatus status, const QString &title = {})
{
    JobResult result;
    result.status = status;
    result.title = title;
    return result;
}

// The defaults describe a silent command. An exit code of std::nullopt means the command ended
// without one, which the texts below call killed. The timeout flag is independent of the exit
// code, so command(0, true) is a command that ran into its limit and still reports 0. An empty
// label makes failureText name the command line "make test" instead.
JobCommandResult command(std::optional<int> exitCode, bool timedOut = false, bool printed = false,
                         const char *label = "tests")
{
    JobCommandResult result;
    result.label = QString::fromUtf8(label);
    result.command = QStringLiteral("make test");
    result.exitCode = exitCode;
    result.timedOut = timedOut;
    result.printedOutput = printed;
    return result;
}

} // namespace

// One row of the table below. The row's make function edits a fresh finishedRun() in place, so a
// row that leaves the state alone tests a finished run, and no row can affect another.
struct RunCase {
    const char *name;
    std::function<void(JobRun &)> make;
    JobRunOutcome outcome;
    // Compared as the complete text. An empty string here expects an empty status line and does
    // not mean that the line goes unchecked.
    const char *status;
};

class JobRunOutcomeTable : public testing::TestWithParam<RunCase> {};

// Both answers are checked on the same record, because they rank the fields differently: a result
// title can win the status line while the state still decides the outcome.
TEST_P(JobRunOutcomeTable, OutcomeAndStatusLine)
{
    JobRun run = finishedRun();
    GetParam().make(run);
    EXPECT_EQ(enumText(run.outcome()), enumText(GetParam().outcome));
    EXPECT_EQ(run.statusText(), QString::fromUtf8(GetParam().status));
}

// The last argument, caseName, is the name generator for the rows. Googletest needs the generated
// names to be unique within the table and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, JobRunOutcomeTable,
    testing::Values(
        RunCase{"queued", [](JobRun &r) { r.state = JobRunState::queued; }, JobRunOutcome::queued, "Waiting to start"},
        RunCase{"running", [](JobRun &r) { r.state = JobRunState::running; }, JobRunOutcome::running, "Running"},
        RunCase{"timedOut", [](JobRun &r) { r.state = JobRunState::timedOut; }, JobRunOutcome::failed,
                "Stopped after the time limit"},
        RunCase{"interrupted", [](JobRun &r) { r.state = JobRunState::interrupted; }, JobRunOutcome::failed,
                "Bramblet closed before the run finished"},
        RunCase{"stopped", [](JobRun &r) { r.state = JobRunState::stopped; }, JobRunOutcome::stopped, "Stopped"},
        RunCase{"failedWithoutMessage", [](JobRun &r) { r.state = JobRunState::failed; }, JobRunOutcome::failed,
                "Failed"},
        RunCase{"failedWithEmptyMessage",
                [](JobRun &r) {
                    r.state = JobRunState::failed;
                    // A message that is set but empty is not the same as no message. The row above
                    // leaves it unset and expects "Failed", while this one expects an empty line,
                    // so statusText has to test whether the message is present and not whether it
                    // has text.
                    r.errorMessage = QString();
                },
                JobRunOutcome::failed, ""},
        RunCase{"okResultWithDenial",
                [](JobRun &r) {
                    // The title supplies the status line, and the denial changes nothing there. It
                    // only lowers the outcome from ok to attention.
                    r.result = resultWith(JobResultStatus::ok, QStringLiteral("All good"));
                    r.denials = {{QStringLiteral("Bash"), {}}};
                },
                JobRunOutcome::attention, "All good"},
        RunCase{"failedResultWithDenial",
                [](JobRun &r) {
                    // A failed result outranks the denial, so the outcome must not soften to
                    // attention. With no title, the line ends at "Finished" and not at "Failed",
                    // which belongs to the failed state.
                    r.result = resultWith(JobResultStatus::failed);
                    r.denials = {{QStringLiteral("Bash"), {}}};
                },
                JobRunOutcome::failed, "Finished"},
        RunCase{"okResultEmptyDroppedActions",
                [](JobRun &r) {
                    r.result = resultWith(JobResultStatus::ok);
                    // A list that is present but empty counts like no dropped actions, so the
                    // outcome stays ok. Testing only for the presence of the list would break this
                    // row.
                    r.droppedActions = QStringList{};
                },
                JobRunOutcome::ok, "Finished"},
        RunCase{"okResultDroppedAction",
                [](JobRun &r) {
                    r.result = resultWith(JobResultStatus::ok);
                    // One dropped action is enough to turn ok into attention, though the status
                    // line does not mention it.
                    r.droppedActions = QStringList{QStringLiteral("Ship")};
                },
                JobRunOutcome::attention, "Finished"},
        RunCase{"failedResultDroppedAction",
                [](JobRun &r) {
                    // As with denials, the failed status is decided before dropped actions are
                    // considered.
                    r.result = resultWith(JobResultStatus::failed);
                    r.droppedActions = QStringList{QStringLiteral("Ship")};
                },
                JobRunOutcome::failed, "Finished"},
        RunCase{"waitingForAgentDespiteExit1",
                [](JobRun &r) {
                    // The command outcome has to be looked at before the exit code. Exit code 1 on
                    // its own would give failed, as the next row shows with 3, but a run that
                    // waits for the agent must ask for attention.
                    r.commandOutcome = JobCommandOutcome::waitingForAgent;
                    r.exitCode = 1;
                },
                JobRunOutcome::attention, "Commands finished. The agent waits for Run Agent."},
        RunCase{"exitNonZero", [](JobRun &r) { r.exitCode = 3; }, JobRunOutcome::failed, "Finished"},
        RunCase{"resultError",
                [](JobRun &r) {
                    // Exit code 0 does not make the run ok when its result could not be read. The
                    // outcome becomes attention, and the error text follows "No result: " in the
                    // line.
                    r.exitCode = 0;
                    r.resultError = QStringLiteral("no JSON object");
                },
                JobRunOutcome::attention, "No result: no JSON object"},
        RunCase{"noOutput", [](JobRun &r) { r.commandOutcome = JobCommandOutcome::noOutput; }, JobRunOutcome::ok,
                "Commands printed nothing. The agent did not run."},
        RunCase{"dismissed", [](JobRun &r) { r.commandOutcome = JobCommandOutcome::dismissed; }, JobRunOutcome::ok,
                "Dismissed. The agent did not run."},
        RunCase{"commandsOnly", [](JobRun &r) { r.commandOutcome = JobCommandOutcome::commandsOnly; },
                JobRunOutcome::ok, "Commands finished. This job doesn't run the agent."},
        RunCase{"titleWinsOverState",
                [](JobRun &r) {
                    // The two answers part here: the outcome follows the stopped state and ignores
                    // the result's attention status, while the line takes the title before the
                    // text for the state.
                    r.state = JobRunState::stopped;
                    r.result = resultWith(JobResultStatus::attention, QStringLiteral("Two drafts"));
                },
                JobRunOutcome::stopped, "Two drafts"},
        RunCase{"skippedWaitingToReview",
                [](JobRun &r) {
                    r.state = JobRunState::skipped;
                    // This exact reason is replaced by another sentence on display. The row
                    // skippedOtherWaiting starts with the same words, "Waiting for", and must come
                    // through unchanged, so matching on that beginning would be too broad.
                    r.skipReason = QStringLiteral("Waiting for you to review a change");
                },
                JobRunOutcome::skipped, "Skipped: Bramblet waits for you to confirm this job"},
        RunCase{"skippedChangeReason",
                [](JobRun &r) {
                    r.state = JobRunState::skipped;
                    // This reason is already a complete sentence and is shown as it stands,
                    // without a second "Skipped: " in front.
                    r.skipReason = QStringLiteral("Skipped: Bramblet waits for you to confirm this job's change");
                },
                JobRunOutcome::skipped, "Skipped: Bramblet waits for you to confirm this job's change"},
        RunCase{"skippedOtherWaiting",
                [](JobRun &r) {
                    r.state = JobRunState::skipped;
                    r.skipReason = QStringLiteral("Waiting for the computer to wake");
                },
                JobRunOutcome::skipped, "Waiting for the computer to wake"},
        RunCase{"skippedWithoutReason", [](JobRun &r) { r.state = JobRunState::skipped; }, JobRunOutcome::skipped,
                "Skipped"}),
    caseName);

// The failed result with a denial has no title, so the line falls through to the finished texts.
TEST(JobRunStatus, FailedResultWithoutTitleFallsThrough)
{
    JobRun run = finishedRun();
    run.result = resultWith(JobResultStatus::failed);
    // With no title to show, the result error is used before the plain "Finished". The failed
    // status of the result adds no text of its own.
    run.resultError = QStringLiteral("x");
    EXPECT_EQ(run.statusText(), QStringLiteral("No result: x"));
}

// One record is changed step by step, so the order of the statements matters: each expectation
// builds on the fields set above it, until finishedRun() starts afresh.
TEST(JobRunStatus, CountsAndChecks)
{
    JobRun run = finishedRun();
    // The single command exited with 0, yet all three answers are false, because the agent ran and
    // left no result. Changing just the command outcome to commandsOnly, a few lines down, turns
    // all three to true.
    run.commandOutcome = JobCommandOutcome::agentRan;
    run.commandResults = QList<JobCommandResult>{command(0)};
    EXPECT_FALSE(run.commandsAllSucceeded());
    EXPECT_FALSE(run.finishedCleanly());
    EXPECT_FALSE(run.countsAsSuccess());

    run.commandOutcome = JobCommandOutcome::commandsOnly;
    EXPECT_TRUE(run.commandsAllSucceeded());
    EXPECT_TRUE(run.finishedCleanly());
    EXPECT_TRUE(run.countsAsSuccess());
    // The added command has exit code 0 but reached its time limit, and the time limit wins: it
    // counts as not succeeded.
    run.commandResults->append(command(0, true));
    EXPECT_FALSE(run.commandsAllSucceeded());
    // No list at all is accepted as well, so the check must handle a missing list before walking
    // through it.
    run.commandResults = std::nullopt;
    EXPECT_TRUE(run.commandsAllSucceeded());

    run = finishedRun();
    run.result = resultWith(JobResultStatus::failed);
    EXPECT_TRUE(run.finishedCleanly()); // the status is not looked at
    EXPECT_TRUE(run.countsAsFailure());
    EXPECT_FALSE(run.countsAsSuccess());
    // Attention still counts as a success; among the result statuses tried here, only failed
    // counts as a failure.
    run.result = resultWith(JobResultStatus::attention);
    EXPECT_FALSE(run.countsAsFailure());
    EXPECT_TRUE(run.countsAsSuccess());
    // The result is unchanged, but a run that carries an action id is left out of the success
    // count.
    run.actionId = QUuid::createUuid();
    EXPECT_FALSE(run.countsAsSuccess());
    run.denials = {{QStringLiteral("Read"), {}}};
    EXPECT_FALSE(run.finishedCleanly());

    run = finishedRun();
    run.result = resultWith(JobResultStatus::ok);
    // The worktree is absent by default, so it has to be given a value before its fields can be
    // set through the arrow.
    run.worktree = JobItemWorktree();
    // The result says ok, but tests that ran out of time make the run a failure. Setting them to
    // passed takes that back.
    run.worktree->tests = JobWorktreeTests::timedOut;
    EXPECT_TRUE(run.countsAsFailure());
    run.worktree->tests = JobWorktreeTests::passed;
    EXPECT_FALSE(run.countsAsFailure());
    // A worktree problem is a failure of its own, even though the tests are marked as passed.
    run.worktree->problem = QStringLiteral("could not copy .env");
    EXPECT_TRUE(run.countsAsFailure());
    // The problem is still set, yet a stopped run does not count as a failure. The timed out state
    // below does, so the state is weighed before the worktree.
    run.state = JobRunState::stopped;
    EXPECT_FALSE(run.countsAsFailure());
    run.state = JobRunState::timedOut;
    EXPECT_TRUE(run.countsAsFailure());

    run = finishedRun();
    // Without a result there are no rows to count, and the answer is 0.
    EXPECT_EQ(run.todoCount(), 0);
    JobResult result = resultWith(JobResultStatus::ok);
    for (const JobResultItemState state :
         {JobResultItemState::todo, JobResultItemState::done, JobResultItemState::todo, JobResultItemState::info}) {
        JobResultItem row;
        row.state = state;
        result.items.append(row);
    }
    // The assignment copies the result into the run, so it has to come after the rows are
    // appended.
    run.result = result;
    EXPECT_EQ(run.todoCount(), 2);
}

// One row for the decision after a job's commands: when the agent may start, what a failed command
// leads to, the command results, and the expected outcome.
struct CommandCase {
    const char *name;
    JobAgentStart start;
    JobCommandFailure failure;
    QList<JobCommandResult> results;
    JobCommandOutcome outcome;
};

class JobCommandOutcomeTable : public testing::TestWithParam<CommandCase> {};

TEST_P(JobCommandOutcomeTable, AfterTheCommands)
{
    const CommandCase &c = GetParam();
    // The function is called on the class and gets everything it needs as arguments, so no run
    // record is involved.
    EXPECT_EQ(enumText(JobCommandResult::outcomeForAgent(c.start, c.failure, c.results)), enumText(c.outcome));
}

// Under stop, a failure ends in commandFailed whatever the start setting of these rows. A failure
// is an exit code other than 0, no exit code, or a time limit, even with exit code 0. Under
// passToAgent the start setting decides: always runs the agent, manually waits, and whenOutput
// also runs it after a silent command with exit code 1, as the failure is worth passing on. With
// never there is no agent to take the failure, so it is commandFailed again. An empty list counts
// as no output.
INSTANTIATE_TEST_SUITE_P(
    Table, JobCommandOutcomeTable,
    testing::Values(
        CommandCase{
            "alwaysAllGood", JobAgentStart::always, JobCommandFailure::stop, {command(0)}, JobCommandOutcome::agentRan},
        CommandCase{"stopOnFailure",
                    JobAgentStart::always,
                    JobCommandFailure::stop,
                    {command(0), command(1)},
                    JobCommandOutcome::commandFailed},
        CommandCase{"killedStops",
                    JobAgentStart::always,
                    JobCommandFailure::stop,
                    {command(std::nullopt)},
                    JobCommandOutcome::commandFailed},
        CommandCase{"timedOutWithExit0Stops",
                    JobAgentStart::always,
                    JobCommandFailure::stop,
                    {command(0, true)},
                    JobCommandOutcome::commandFailed},
        CommandCase{"alwaysPassesFailure",
                    JobAgentStart::always,
                    JobCommandFailure::passToAgent,
                    {command(2)},
                    JobCommandOutcome::agentRan},
        CommandCase{"whenOutputPrinted",
                    JobAgentStart::whenOutput,
                    JobCommandFailure::stop,
                    {command(0), command(0, false, true)},
                    JobCommandOutcome::agentRan},
        CommandCase{"whenOutputSilent",
                    JobAgentStart::whenOutput,
                    JobCommandFailure::stop,
                    {command(0)},
                    JobCommandOutcome::noOutput},
        CommandCase{
            "whenOutputEmptyList", JobAgentStart::whenOutput, JobCommandFailure::stop, {}, JobCommandOutcome::noOutput},
        CommandCase{"whenOutputPassedFailure",
                    JobAgentStart::whenOutput,
                    JobCommandFailure::passToAgent,
                    {command(1)},
                    JobCommandOutcome::agentRan},
        CommandCase{"manually",
                    JobAgentStart::manually,
                    JobCommandFailure::passToAgent,
                    {command(1)},
                    JobCommandOutcome::waitingForAgent},
        CommandCase{"neverAllGood",
                    JobAgentStart::never,
                    JobCommandFailure::stop,
                    {command(0)},
                    JobCommandOutcome::commandsOnly},
        CommandCase{"neverPassFailure",
                    JobAgentStart::never,
                    JobCommandFailure::passToAgent,
                    {command(1)},
                    JobCommandOutcome::commandFailed}),
    caseName);

TEST(JobCommandTexts, FailureStatusAndProgress)
{
    // With nothing to blame, either no commands or only successful ones, a general text is used,
    // without the sentence about the agent.
    EXPECT_EQ(JobCommandResult::failureText({}), QStringLiteral("A command failed"));
    EXPECT_EQ(JobCommandResult::failureText({command(0)}), QStringLiteral("A command failed"));
    // The successful first command is passed over, and the text names the failed one with its
    // label and code.
    EXPECT_EQ(JobCommandResult::failureText({command(0), command(2, false, false, "build")}),
              QStringLiteral("build exited with code 2. The agent did not run."));
    // The time limit is reported and not the exit code, which would read "code 0" here.
    EXPECT_EQ(JobCommandResult::failureText({command(0, true)}),
              QStringLiteral("tests reached its time limit. The agent did not run."));
    // The empty label falls back to the command line, and the missing exit code is worded as
    // killed.
    EXPECT_EQ(JobCommandResult::failureText({command(std::nullopt, false, false, "")}),
              QStringLiteral("make test was killed. The agent did not run."));

    // Both flags are set to check their order: the time limit is named first, and clearing it
    // leaves "Stopped", although exit code 0 is still there.
    JobCommandResult c = command(0, true);
    c.stopped = true;
    EXPECT_EQ(c.statusText(), QStringLiteral("Stopped after the time limit"));
    c.timedOut = false;
    EXPECT_EQ(c.statusText(), QStringLiteral("Stopped"));
    EXPECT_EQ(command(std::nullopt).statusText(), QStringLiteral("Killed"));
    // Minus one is shown like other codes. Only a missing exit code means killed, so -1 must not
    // be used as a marker for it.
    EXPECT_EQ(command(-1).statusText(), QStringLiteral("Exit -1"));

    // The index counts from zero, so 1 of 3 is shown as 2 of 3. The extra parentheses are needed
    // because the preprocessor would split the macro's arguments at the commas inside the braces.
    EXPECT_EQ((JobCommandProgress{1, 3, QStringLiteral("tests")}.text()), QStringLiteral("Running 2 of 3: tests"));
    EXPECT_EQ((JobCommandProgress{0, 1, {}}.text()), QStringLiteral("Running 1 of 1: "));
    // The label must come out untouched even when it contains a place marker. Chained calls to
    // QString::arg could fill the %1 that came in with the label.
    EXPECT_EQ((JobCommandProgress{0, 1, QStringLiteral("%1 a")}.text()), QStringLiteral("Running 1 of 1: %1 a"));
}

struct DenialCase {
    const char *name;
    const char *tool;
    const char *input; // nullptr: no input
    QStringList rules;
};

// Bash commands are offered as the first two words with a star, the exact command, then the first
// word with a star. A second word that is a flag, as in "npm -v", gets no two-word rule. For "a b
// *" the first two rules are the same text, which is listed once. Blank, multi-line or unreadable
// input leaves just the bare tool name.
class JobDenialRules : public testing::TestWithParam<DenialCase> {};

TEST_P(JobDenialRules, RulesInOrder)
{
    const DenialCase &c = GetParam();
    JobDenial denial{QString::fromUtf8(c.tool), {}};
    // The input stays unset when the row has none, which is a different case from text that is not
    // JSON.
    if (c.input)
        denial.input = QString::fromUtf8(c.input);
    // File rules depend on this folder. Paths inside it become relative, after ".." is resolved,
    // and paths outside keep their full form behind an extra slash. /work/shopping shares the
    // first letters but is outside, so a plain prefix test is not enough. The whole list is
    // compared, so the order counts too.
    EXPECT_EQ(denial.permissionRules(QStringLiteral("/work/shop")), c.rules);
}

// Write, MultiEdit and NotebookEdit are offered Edit rules. The folder rule is left out when the
// file lies directly in the job's folder or at the root, where it would cover everything. WebFetch
// keeps the host without the port, and an MCP tool also gets a rule for its whole server if its
// name has a tool part.
INSTANTIATE_TEST_SUITE_P(
    Table, JobDenialRules,
    testing::Values(
        DenialCase{"bashTwoWords",
                   "Bash",
                   R"({"command":"git status --short"})",
                   {"Bash(git status *)", "Bash(git status --short)", "Bash(git *)"}},
        DenialCase{"bashFlagSecond", "Bash", R"({"command":"npm -v"})", {"Bash(npm -v)", "Bash(npm *)"}},
        DenialCase{"bashOneWord", "Bash", R"({"command":"  ls  "})", {"Bash(ls)", "Bash(ls *)"}},
        DenialCase{"bashRepeatedRule", "Bash", R"({"command":"a b *"})", {"Bash(a b *)", "Bash(a *)"}},
        DenialCase{"bashSpacesRun",
                   "Bash",
                   R"({"command":"git   log"})",
                   {"Bash(git log *)", "Bash(git   log)", "Bash(git *)"}},
        DenialCase{"bashTwoLines", "Bash", R"({"command":"ls\nrm x"})", {"Bash"}},
        DenialCase{"bashBlank", "Bash", R"({"command":"   "})", {"Bash"}},
        DenialCase{"bashNotJson", "Bash", "ls -la", {"Bash"}}, DenialCase{"bashNoInput", "Bash", nullptr, {"Bash"}},
        DenialCase{"editInside",
                   "Edit",
                   R"({"file_path":"/work/shop/src/app/main.c"})",
                   {"Edit(src/app/main.c)", "Edit(src/app/**)", "Edit"}},
        DenialCase{"editDotDot",
                   "MultiEdit",
                   R"({"file_path":"/work/shop/src/../lib/x.c"})",
                   {"Edit(lib/x.c)", "Edit(lib/**)", "Edit"}},
        DenialCase{
            "writeInFolderItself", "Write", R"({"file_path":"/work/shop/README.md"})", {"Edit(README.md)", "Edit"}},
        DenialCase{
            "writeOutside", "Write", R"({"file_path":"/etc/hosts"})", {"Edit(//etc/hosts)", "Edit(//etc/**)", "Edit"}},
        DenialCase{"writeAtRoot", "Write", R"({"file_path":"/hosts"})", {"Edit(//hosts)", "Edit"}},
        DenialCase{"writeOutsideDeeper",
                   "Write",
                   R"({"file_path":"/etc/ssh/config"})",
                   {"Edit(//etc/ssh/config)", "Edit(//etc/ssh/**)", "Edit"}},
        DenialCase{"siblingFolderIsOutside",
                   "Edit",
                   R"({"file_path":"/work/shopping/a.c"})",
                   {"Edit(//work/shopping/a.c)", "Edit(//work/shopping/**)", "Edit"}},
        DenialCase{"notebookPath",
                   "NotebookEdit",
                   R"({"notebook_path":"/work/shop/n/a.ipynb"})",
                   {"Edit(n/a.ipynb)", "Edit(n/**)", "Edit"}},
        DenialCase{
            "filePathNumber", "NotebookEdit", R"({"file_path":5,"notebook_path":"/work/shop/a.ipynb"})", {"Edit"}},
        DenialCase{"webFetchPort",
                   "WebFetch",
                   R"({"url":"https://docs.example.com:8443/a/b?c"})",
                   {"WebFetch(domain:docs.example.com)", "WebFetch"}},
        DenialCase{"webFetchNotAddress", "WebFetch", R"({"url":"not a url"})", {"WebFetch"}},
        DenialCase{"mcpServerTool", "mcp__github__create_issue", "{}", {"mcp__github__create_issue", "mcp__github__*"}},
        DenialCase{"mcpOnePart", "mcp__github", "{}", {"mcp__github"}},
        DenialCase{"read", "Read", R"({"file_path":"/x"})", {"Read"}}),
    caseName);

TEST(JobDenialSummary, FirstNonEmptyKnownKey)
{
    // An empty value does not count, so the search goes on from command to path.
    EXPECT_EQ((JobDenial{QStringLiteral("Bash"), QStringLiteral(R"({"command":"","path":"/tmp"})")}.inputSummary()),
              QStringLiteral("/tmp"));
    // With no known key, the summary is the raw input text.
    EXPECT_EQ((JobDenial{QStringLiteral("X"), QStringLiteral(R"({"other":1})")}.inputSummary()),
              QStringLiteral(R"({"other":1})"));
    // The number under url is not usable text and is passed over like an empty value.
    EXPECT_EQ((JobDenial{QStringLiteral("X"), QStringLiteral(R"({"url":5,"pattern":"*.c"})")}.inputSummary()),
              QStringLiteral("*.c"));
    EXPECT_FALSE((JobDenial{QStringLiteral("X"), std::nullopt}.inputSummary()));
    // An array is valid JSON but not an object, so the caller gets an empty object.
    EXPECT_TRUE((JobDenial{QStringLiteral("X"), QStringLiteral("[1]")}.inputObject().isEmpty()));
    // The tilde stands for the home folder, and the slash at the end of the folder makes no
    // difference to the relative path.
    EXPECT_EQ(JobDenial::rulePath(QStringLiteral("~/shop/a.c"), QDir::homePath() + QStringLiteral("/shop/")),
              QStringLiteral("a.c"));
}
