// The record-only decisions around action runs: which runs keep their worktree for a question, how
// rows follow the worktree's changes, the tests' first state, the commit message, which new items
// start an automatic action and what holds one back, and how decisions and outcomes count.

#include "job_runner/JobActionRunRules.h"
#include "job_runner/JobProcess.h"
#include "job_runner/JobRunHelpers.h"
#include "job_runner/JobRunner.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;
namespace Rules = bramblet::JobActionRunRules;

namespace {

// Sets just the title and type; the other fields keep their defaults, so the row names no item
// until a test sets itemId.
JobResultItem rulesRow(JobItemType type, const QString &title = QStringLiteral("row"))
{
    JobResultItem row;
    row.title = title;
    row.type = type;
    return row;
}

// Rows of nullopt give a run without any result, while an empty list gives a result with no items.
// The tables below need both, since a run that ended before reporting differs from one that
// reported nothing.
JobRun rulesRun(JobRunState state, JobRunTrigger trigger, std::optional<QList<JobResultItem>> rows)
{
    JobRun run;
    run.id = QUuid::createUuid();
    run.state = state;
    run.trigger = trigger;
    if (rows) {
        // The optional result has to exist before its items can be written.
        run.result = JobResult{};
        run.result->items = *rows;
    }
    return run;
}

// One line of the question table. Its name becomes part of the test's name, where gtest accepts
// letters, digits and underscores and wants no duplicates.
struct QuestionCase {
    const char *name;
    JobRunState state;
    JobRunTrigger trigger;
    // Row types in order; nullopt stands for a run without a result, not for an empty one.
    std::optional<QList<JobItemType>> rows;
    bool holds;
};

class JobRulesQuestion : public ::testing::TestWithParam<QuestionCase> {};

TEST_P(JobRulesQuestion, RunHoldsQuestion)
{
    std::optional<QList<JobResultItem>> rows;
    if (GetParam().rows) {
        rows = QList<JobResultItem>();
        for (JobItemType type : *GetParam().rows)
            rows->append(rulesRow(type));
    }
    EXPECT_EQ(runHoldsQuestion(rulesRun(GetParam().state, GetParam().trigger, rows)), GetParam().holds);
}

// A finished run holds its question when a question row is present. A run started by an answer
// also holds it while running, after failing, or when it finished without rows; rows without a
// question among them release it. A failed item run does not hold even with a question row, so the
// trigger matters as well as the rows.
INSTANTIATE_TEST_SUITE_P(
    Table, JobRulesQuestion,
    ::testing::Values(
        QuestionCase{"questionRow", JobRunState::finished, JobRunTrigger::item,
                     QList<JobItemType>{JobItemType::diff, JobItemType::question}, true},
        QuestionCase{"diffOnly", JobRunState::finished, JobRunTrigger::item, QList<JobItemType>{JobItemType::diff},
                     false},
        QuestionCase{"answerWithoutRows", JobRunState::finished, JobRunTrigger::answer, QList<JobItemType>{}, true},
        QuestionCase{"answerWithoutResult", JobRunState::finished, JobRunTrigger::answer, std::nullopt, true},
        QuestionCase{"answerWithRowsButNoQuestion", JobRunState::finished, JobRunTrigger::answer,
                     QList<JobItemType>{JobItemType::note}, false},
        QuestionCase{"answerStillRunning", JobRunState::running, JobRunTrigger::answer, std::nullopt, true},
        QuestionCase{"answerFailed", JobRunState::failed, JobRunTrigger::answer, std::nullopt, true},
        QuestionCase{"failedItemRunWithQuestion", JobRunState::failed, JobRunTrigger::item,
                     QList<JobItemType>{JobItemType::question}, false}),
    caseName);

// Covers the three things that can happen to the rows: a diff row is added when the worktree is
// kept and none exists, an existing one is left alone, and diff rows go when the worktree is not
// kept.
TEST(JobRulesRows, FollowTheWorktreesChanges)
{
    JobItemWorktree worktree;
    JobWorktreeFile file;
    file.path = QStringLiteral("a.txt");
    file.status = QStringLiteral("M");
    file.addedLines = 2;
    file.removedLines = 1;
    worktree.files = {file};
    // The totals are fields of their own, set here to match the single file's 2 added and 1
    // removed lines.
    worktree.addedLines = 2;
    worktree.removedLines = 1;

    const QList<JobResultItem> noDiff{rulesRow(JobItemType::note, QStringLiteral("n"))};
    // The last argument says whether the worktree is kept. The new row goes after the existing
    // note, which is why index 1 is checked below.
    const QList<JobResultItem> added = worktreeResultRows(noDiff, worktree, true);
    ASSERT_EQ(added.size(), 2);
    EXPECT_EQ(added[1].title, QStringLiteral("Changes without a result row"));
    EXPECT_EQ(added[1].type, JobItemType::diff);
    EXPECT_EQ(added[1].state, JobResultItemState::todo);
    EXPECT_EQ(added[1].detail, worktree.changeSummaryText());

    const QList<JobResultItem> withDiff{rulesRow(JobItemType::diff, QStringLiteral("d")),
                                        rulesRow(JobItemType::note, QStringLiteral("n"))};
    // The whole list is compared, so neither the order nor a field of the existing rows may
    // change.
    EXPECT_EQ(worktreeResultRows(withDiff, worktree, true), withDiff);

    // With the worktree gone a diff row would point at nothing; the note does not depend on it and
    // stays.
    const QList<JobResultItem> dropped = worktreeResultRows(withDiff, worktree, false);
    ASSERT_EQ(dropped.size(), 1);
    EXPECT_EQ(dropped[0].title, QStringLiteral("n"));

    // A kept worktree without listed files (gone, or a problem) gets the row without a detail.
    const QList<JobResultItem> bare = worktreeResultRows({}, JobItemWorktree{}, true);
    ASSERT_EQ(bare.size(), 1);
    EXPECT_EQ(bare[0].detail, std::nullopt);
}

// One line of the table for the tests' first state. Several conditions are often set at once, so
// that a case shows which one wins.
struct TestsCase {
    const char *name;
    bool hasAction;
    const char *testCommand;
    bool problem;
    JobRunState state;
    bool codeFile;
    JobWorktreeTests tests;
};

class JobRulesTests : public ::testing::TestWithParam<TestsCase> {};

// Builds a job, a run and a worktree from the case and asks for the state the tests begin in.
TEST_P(JobRulesTests, KeptWorktreeTests)
{
    Job job;
    JobAction action;
    action.id = QUuid::createUuid();
    action.name = QStringLiteral("Fix");
    action.usesWorktree = true;
    action.testCommand = QString::fromUtf8(GetParam().testCommand);
    if (GetParam().hasAction)
        job.actions = {action};
    JobRun run = rulesRun(GetParam().state, JobRunTrigger::item, std::nullopt);
    // Set even when the job was given no action, so the "actionGone" case carries an id that
    // matches nothing in the job.
    run.actionId = action.id;
    JobItemWorktree worktree;
    if (GetParam().problem)
        worktree.problem = QStringLiteral("broken");
    // The cases vary whether this list is empty; the single file name stands for any change that
    // needs a look first.
    const QStringList code = GetParam().codeFile ? QStringList{QStringLiteral("package.json")} : QStringList();
    EXPECT_EQ(Rules::keptWorktreeTests(run, job, worktree, code), GetParam().tests);
}

// The order of precedence can be read from the overlapping cases: a missing action or blank
// command comes first, then a worktree problem, then a run that did not finish, then code files
// waiting for review. "stopped", for example, also has a code file and still gives
// runDidNotFinish. Tests start at once when none of these applies.
INSTANTIATE_TEST_SUITE_P(
    Table, JobRulesTests,
    ::testing::Values(
        TestsCase{"actionGone", false, "make", false, JobRunState::finished, false, JobWorktreeTests::notRun},
        TestsCase{"blankCommand", true, "  \n", true, JobRunState::finished, true, JobWorktreeTests::notRun},
        TestsCase{"problem", true, "make", true, JobRunState::stopped, true, JobWorktreeTests::worktreeProblem},
        TestsCase{"stopped", true, "make", false, JobRunState::stopped, true, JobWorktreeTests::runDidNotFinish},
        TestsCase{"codeFiles", true, "make", false, JobRunState::finished, true, JobWorktreeTests::waitingForReview},
        TestsCase{"runsNow", true, "make", false, JobRunState::finished, false, JobWorktreeTests::running}),
    caseName);

TEST(JobRulesText, CommitMessageAndSurvivors)
{
    Job job;
    job.name = QStringLiteral("Deps");
    JobAction action;
    action.id = QUuid::createUuid();
    action.name = QStringLiteral("Bump");
    job.actions = {action};
    JobRun run;
    run.actionId = action.id;
    JobActionInput input;
    input.key = QStringLiteral("lodash");
    run.actionInput = input;
    EXPECT_EQ(Rules::commitMessage(job, run), QStringLiteral("Deps: Bump on lodash"));
    // The run still has the action's id, but the job no longer knows it, so the word "Action"
    // takes the place of the name.
    job.actions.clear();
    EXPECT_EQ(Rules::commitMessage(job, run), QStringLiteral("Deps: Action on lodash"));
    // Without an input there is no key to name, and the text falls back to "an item".
    run.actionInput.reset();
    EXPECT_EQ(Rules::commitMessage(job, run), QStringLiteral("Deps: Action on an item"));

    // Six entries go in and five come out: the message stops after the fifth.
    EXPECT_EQ(survivorProblemText({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                                   QStringLiteral("5"), QStringLiteral("6")}),
              QStringLiteral("Bramblet couldn't stop processes in the worktree: 1, 2, 3, 4, 5"));
}

// A job, one finished scheduled run and the items its rows point to. Tests fill these with
// addAction() and addItem(), then ask candidates() what would start.
class JobRulesAutomatic : public ::testing::Test {
protected:
    Job job;
    // Starts with a result that is present but empty, because addItem() appends through run.result
    // without checking it.
    JobRun run = rulesRun(JobRunState::finished, JobRunTrigger::scheduled, QList<JobResultItem>{});
    QHash<QUuid, JobItem> items;

    // Returns a copy: changing it later does not change the action stored in the job.
    JobAction addAction(const QString &name, JobActionKind kind, bool automatic)
    {
        JobAction action;
        action.id = QUuid::createUuid();
        action.name = name;
        action.kind = kind;
        action.runsAutomatically = automatic;
        job.actions.append(action);
        return action;
    }

    // Adds an item that looks newly created by this run, together with the result row naming it.
    // The returned reference points into the hash and may dangle after the next insertion, so
    // change the item at once and do not keep the reference.
    JobItem &addItem(const QStringList &actions)
    {
        JobItem item;
        item.id = QUuid::createUuid();
        // Numbered by the count before insertion, so the keys run k0, k1, k2.
        item.key = QStringLiteral("k%1").arg(items.size());
        item.createdByRunId = run.id;
        item.actions = actions;
        items.insert(item.id, item);
        JobResultItem row = rulesRow(JobItemType::note);
        row.itemId = item.id;
        run.result->items.append(row);
        return items[item.id];
    }

    // Runs the rule with a lookup on the items hash, answering nullopt for an unknown id. It reads
    // the members afresh, so edits made after addItem() count.
    QList<Rules::AutomaticCandidate> candidates() const
    {
        return Rules::automaticCandidates(run, job, [this](const QUuid &id) -> std::optional<JobItem> {
            if (items.contains(id))
                return items.value(id);
            return std::nullopt;
        });
    }
};

TEST_F(JobRulesAutomatic, CandidatesAreNewItemsOfThisRunWithAnAutomaticRunAction)
{
    // Automatic but of kind call, so it must not be picked although the first item lists it before
    // B.
    addAction(QStringLiteral("A"), JobActionKind::call, true);
    const JobAction b = addAction(QStringLiteral("B"), JobActionKind::run, true);
    addAction(QStringLiteral("Manual"), JobActionKind::run, false);

    // "Missing" matches no action and A has the wrong kind, so the search has to go on to B. The
    // item is copied here, since the later additions could invalidate a reference.
    const JobItem first = addItem({QStringLiteral("Missing"), QStringLiteral("A"), QStringLiteral("B")});
    // From here on each item fails for one reason: a manual action, another run as creator, filed
    // by an action run, or a status of waiting.
    addItem({QStringLiteral("Manual")});
    addItem({QStringLiteral("B")}).createdByRunId = QUuid::createUuid(); // refiled: an earlier run's item
    addItem({QStringLiteral("B")}).filedByActionRun = true;
    addItem({QStringLiteral("B")}).status = JobItemStatus::waiting;
    // A second row naming the first item.
    JobResultItem again = rulesRow(JobItemType::note);
    // The same item named by two rows must give one candidate, or its action would start twice.
    again.itemId = first.id;
    run.result->items.append(again);

    const QList<Rules::AutomaticCandidate> found = candidates();
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].item.id, first.id);
    EXPECT_EQ(found[0].action.id, b.id);

    run.result.reset();
    EXPECT_TRUE(candidates().isEmpty());
}

// Limits are checked in a fixed order and the first that applies is reported. Several steps
// therefore set two limits at once, then lift the earlier one to uncover the later.
TEST_F(JobRulesAutomatic, TheFirstLimitThatAppliesDecides)
{
    // Matters for the worktree action: with another harness, at the end of this test, the same
    // action cannot run.
    job.harness = AgentType(QStringLiteral("claude"));
    JobAction plain = addAction(QStringLiteral("Plain"), JobActionKind::run, true);
    // A copy that differs by its worktree and test command. It is not in the job's list; the rule
    // gets it as an argument. The spaces around the command do no harm.
    JobAction tree = plain;
    tree.usesWorktree = true;
    tree.testCommand = QStringLiteral(" make test ");

    // A baseline that lets both actions start. Each step below begins from it or undoes its last
    // change, so that a result has one cause.
    Rules::AutomaticLimits open;
    open.approved = true;
    open.jobDailyLimit = 3;
    open.allDailyLimit = 50;
    open.sandboxAvailable = true;
    EXPECT_EQ(Rules::automaticStartLimit(job, plain, open), std::nullopt);
    EXPECT_EQ(Rules::automaticStartLimit(job, tree, open), std::nullopt);

    Rules::AutomaticLimits limits = open;
    // Paused and unapproved together report paused; once that is lifted, the missing approval
    // shows.
    limits.paused = true;
    limits.approved = false;
    EXPECT_EQ(Rules::automaticStartLimit(job, plain, limits), JobAutomaticStartLimit::paused);
    limits.paused = false;
    EXPECT_EQ(Rules::automaticStartLimit(job, plain, limits), JobAutomaticStartLimit::notApproved);

    limits = open;
    // Five starts reach the limit per run, and three of three reach the job's daily one. The limit
    // per run wins; with four starts the daily limit remains.
    limits.startedThisRun = 5;
    limits.jobRunsToday = 3;
    EXPECT_EQ(Rules::automaticStartLimit(job, plain, limits), JobAutomaticStartLimit::perRun);
    limits.startedThisRun = 4;
    EXPECT_EQ(Rules::automaticStartLimit(job, plain, limits), JobAutomaticStartLimit::dailyLimit);
    limits = open;
    // Here the job itself has room, but the runs of all jobs together have reached 50 of 50.
    limits.allRunsToday = 50;
    EXPECT_EQ(Rules::automaticStartLimit(job, plain, limits), JobAutomaticStartLimit::dailyLimit);
    limits = open;
    // Zero allows no automatic start: zero runs today already reach it.
    limits.jobDailyLimit = 0;
    EXPECT_EQ(Rules::automaticStartLimit(job, plain, limits), JobAutomaticStartLimit::dailyLimit);

    limits = open;
    // Ten waiting worktrees hold back an action that would add another, but not one that works
    // without a worktree. Nine still leave room.
    limits.worktreesWaiting = 10;
    EXPECT_EQ(Rules::automaticStartLimit(job, plain, limits), std::nullopt);
    EXPECT_EQ(Rules::automaticStartLimit(job, tree, limits), JobAutomaticStartLimit::tooManyWorktrees);
    limits.worktreesWaiting = 9;
    EXPECT_EQ(Rules::automaticStartLimit(job, tree, limits), std::nullopt);
    // The waiting count is still nine, so the missing sandbox alone decides here.
    limits.sandboxAvailable = false;
    EXPECT_EQ(Rules::automaticStartLimit(job, tree, limits), JobAutomaticStartLimit::actionCantRun);
    limits.sandboxAvailable = true;
    JobAction untested = tree;
    // A command of blanks counts as none, and a worktree action without tests does not start by
    // itself.
    untested.testCommand = QStringLiteral("  ");
    EXPECT_EQ(Rules::automaticStartLimit(job, untested, limits), JobAutomaticStartLimit::actionCantRun);
    job.harness = AgentType(QStringLiteral("codex"));
    EXPECT_EQ(Rules::automaticStartLimit(job, tree, limits), JobAutomaticStartLimit::actionCantRun);
}

// The count belongs to a calendar day in the given zone, not to a span of 24 hours.
TEST(JobRulesCounting, AutomaticStartsCountPerDay)
{
    const QTimeZone zone(QByteArrayLiteral("Europe/Berlin"));
    JobActionRecord record;
    const QDateTime morning(QDate(2026, 3, 2), QTime(7, 0), zone);
    Rules::countAutomaticStart(record, morning, zone);
    Rules::countAutomaticStart(record, morning.addSecs(3600 * 15), zone); // 22:00 the same day
    EXPECT_EQ(record.automaticRunsToday, 2);
    // The day is kept as its local midnight in UTC. Berlin is one hour ahead in early March, so
    // this is 23:00 UTC on 1 March.
    EXPECT_EQ(record.automaticRunsDay, QDateTime(QDate(2026, 3, 2), QTime(0, 0), zone).toUTC());
    // A new day starts again at one, not zero, since this start is counted too.
    Rules::countAutomaticStart(record, morning.addDays(1), zone);
    EXPECT_EQ(record.automaticRunsToday, 1);
}

// The streak goes 1, 2, then back to 0 with the edited approval. It then goes 1, stays there for
// addedToTodo, and reaches 2 and 3; the call that makes it 3 returns true.
TEST(JobRulesCounting, DecisionsTurnAutomaticRunsOffAfterThreeRejectionsInARow)
{
    using Kind = JobItemDecision::Kind;
    JobActionRecord record;
    EXPECT_FALSE(Rules::countDecision(record, Kind::rejected));
    EXPECT_FALSE(Rules::countDecision(record, Kind::dismissed));
    EXPECT_FALSE(Rules::countDecision(record, Kind::approvedEdited));
    EXPECT_EQ(record.rejectionsInARow, 0);
    EXPECT_FALSE(Rules::countDecision(record, Kind::rejected));
    EXPECT_FALSE(Rules::countDecision(record, Kind::addedToTodo));
    EXPECT_FALSE(Rules::countDecision(record, Kind::rejected));
    EXPECT_TRUE(Rules::countDecision(record, Kind::dismissed));
    // Three rejections and two dismissals: a dismissal counts as a rejection, both in this total
    // and in the streak.
    EXPECT_EQ(record.rejected, 5);
    EXPECT_EQ(record.approvedEdited, 1);
    EXPECT_EQ(record.approvedUnchanged, 0);
}

// The answer has three values: nullopt when the run is not counted, false when it is counted, and
// true when it brings the third automatic failure in a row.
TEST(JobRulesCounting, OutcomesOfActionRuns)
{
    JobActionRecord record;
    JobRun run = rulesRun(JobRunState::failed, JobRunTrigger::automatic, std::nullopt);
    EXPECT_EQ(Rules::countActionRunOutcome(record, run), std::nullopt); // not an action run
    run.actionId = QUuid::createUuid();
    EXPECT_EQ(Rules::countActionRunOutcome(record, run), false);
    // Copied after actionId was set, so being stopped is the one difference from the counted
    // failure above.
    JobRun stopped = run;
    stopped.state = JobRunState::stopped;
    EXPECT_EQ(Rules::countActionRunOutcome(record, stopped), std::nullopt); // doesn't reset
    JobRun manual = run;
    manual.trigger = JobRunTrigger::item;
    // A failed run started by hand adds to failedRuns but leaves the automatic streak at 1.
    EXPECT_EQ(Rules::countActionRunOutcome(record, manual), false);
    EXPECT_EQ(record.automaticFailuresInARow, 1);
    EXPECT_EQ(Rules::countActionRunOutcome(record, run), false);
    // The third automatic failure. With the manual one, failedRuns comes to 4.
    EXPECT_EQ(Rules::countActionRunOutcome(record, run), true);
    EXPECT_EQ(record.failedRuns, 4);

    // A finished run with exit code 0 is counted and sets the streak back to zero.
    JobRun fine = run;
    fine.state = JobRunState::finished;
    fine.exitCode = 0;
    EXPECT_EQ(Rules::countActionRunOutcome(record, fine), false);
    EXPECT_EQ(record.automaticFailuresInARow, 0);
    JobRun running = run;
    running.state = JobRunState::running;
    EXPECT_EQ(Rules::countActionRunOutcome(record, running), std::nullopt);
}

// A reason becomes one line: outer white space goes and each inner stretch becomes a single space,
// as "wrong\nfix" turns into "wrong fix". A reason of nothing but white space is the same as none,
// and 250 characters are cut to 200.
TEST(JobRulesText, NormalizedReason)
{
    EXPECT_EQ(JobRunner::normalizedReason(std::nullopt), std::nullopt);
    EXPECT_EQ(JobRunner::normalizedReason(QStringLiteral(" \n\t \n")), std::nullopt);
    EXPECT_EQ(JobRunner::normalizedReason(QStringLiteral("  wrong\nfix \t")), QStringLiteral("wrong fix"));
    EXPECT_EQ(JobRunner::normalizedReason(QString(250, u'x'))->size(), 200);
}

} // namespace
