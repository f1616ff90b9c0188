// The run page's decisions as tables: which sections stand on the page for each kind of run, the
// status symbols, the link row and its menu, the tooltips, the running line, the denied-tools texts,
// the order of the result rows, the error lines worth showing, the command rows and the output
// view's text; then the item row's status words, check circle, opening and primary action.

#include "job_views/JobRunPageModel.h"
#include "job_runner/JobRunnerErrors.h"
#include "job_views/JobItemReviewKit.h"
#include "job_views/JobItemRowModel.h"
#include "job_views/JobStartTextForm.h"
#include "jobs/JobItemWorktree.h"
#include "jobs/JobSettingsHash.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

using Section = JobRunSection;

// A run with fresh random ids, so two fixtures never count as the same run. The start is one fixed
// instant, which lets a test compute exact durations from it. Result, error texts, trigger and
// harness keep their defaults, and a test sets just the ones its case is about.
JobRun rpRun(JobRunState state)
{
    JobRun run;
    run.id = QUuid::createUuid();
    run.jobId = QUuid::createUuid();
    run.state = state;
    run.startedAt = QDateTime::fromSecsSinceEpoch(1'760'000'000, Qt::UTC);
    run.folder = QStringLiteral("/tmp/project");
    return run;
}

// Passing {} for the key means no key at all (std::nullopt), which is not the same as an empty
// key. The page tests below depend on that difference.
JobResultItem rpRow(const QString &title, std::optional<QString> key)
{
    JobResultItem item;
    item.title = title;
    item.key = std::move(key);
    return item;
}

// The summary is absent unless given, and the data is left unset, so a test that wants a data
// section assigns result->data afterwards.
JobResult rpResult(QList<JobResultItem> items = {}, std::optional<QString> summary = std::nullopt)
{
    JobResult result;
    result.title = QStringLiteral("All good");
    result.summary = std::move(summary);
    result.items = std::move(items);
    return result;
}

} // namespace

// Each case pairs a run with the page's facts and lists the sections it must give. The lists are
// compared whole, so a section in the wrong place fails just like a missing or extra one.
TEST(RunPageSections, FollowTheRunAndTheMode)
{
    JobRun finished = rpRun(JobRunState::finished);
    // One row with a key and one without, because they feed different sections: the nullData case
    // below has just a keyless row and gets figures but no resultItems.
    finished.result = rpResult({rpRow(QStringLiteral("Fix"), QStringLiteral("a")), rpRow(QStringLiteral("n"), {})},
                               QStringLiteral("Did it"));
    finished.result->data = QJsonObject{{QStringLiteral("x"), 1}};

    // Both an error and a final message are set while the result stays empty. The page then shows
    // the final message in a section of its own, after the error.
    JobRun failed = rpRun(JobRunState::failed);
    failed.errorMessage = QStringLiteral("boom");
    failed.finalMessage = QStringLiteral("I tried");

    JobRun running = rpRun(JobRunState::running);
    // The action id is what brings the compact status line onto the embedded page; a running run
    // without one stays quiet, as the next test checks.
    running.actionId = QUuid::createUuid();

    JobRun testRun = rpRun(JobRunState::finished);
    testRun.trigger = JobRunTrigger::test;
    testRun.denials = {JobDenial{QStringLiteral("Bash"), std::nullopt}};

    JobRun skipped = rpRun(JobRunState::skipped);
    skipped.skipReason = QStringLiteral("Waiting for you to review a change");

    JobRun waiting = rpRun(JobRunState::finished);
    waiting.commandOutcome = JobCommandOutcome::waitingForAgent;
    // One default-constructed command result is enough here, since this table looks at which
    // sections appear and not at what the command rows say.
    waiting.commandResults = QList<JobCommandResult>{JobCommandResult{}};

    JobRun codex = rpRun(JobRunState::finished);
    codex.harness = AgentType::codex();

    JobRun nullData = rpRun(JobRunState::finished);
    nullData.result = rpResult({rpRow(QStringLiteral("figure"), {})});
    // A JSON null is a value that is set, unlike data that was never assigned. It must still give
    // no data section, although this run is shown standalone, where finished shows its data.
    nullData.result->data = QJsonValue(QJsonValue::Null);

    struct Case {
        const char *name;
        JobRun run;
        JobRunPageFacts facts;
        QList<Section> sections;
    };
    // The default facts stand for a page of its own with the details shown. Each variant below
    // changes a single field, so a difference between two cases with the same run comes from that
    // field.
    const JobRunPageFacts standalone;
    JobRunPageFacts embedded;
    embedded.embedded = true;
    JobRunPageFacts withHint;
    // The codex run is the same in both of its cases. The hint section follows this fact and not
    // the harness alone.
    withHint.codexHintHasLines = true;
    JobRunPageFacts detailsHidden;
    detailsHidden.detailsShown = false;
    const Case cases[] = {
        {"finished standalone",
         finished,
         standalone,
         {Section::fullHeader, Section::summary, Section::figures, Section::resultItems, Section::data,
          Section::details}},
        {"finished embedded: item list, data only in the details",
         finished,
         embedded,
         {Section::summary, Section::figures, Section::itemList, Section::details}},
        {"failed without result",
         failed,
         standalone,
         {Section::fullHeader, Section::errorText, Section::finalMessage, Section::details}},
        {"running action run embedded",
         running,
         embedded,
         {Section::compactStatus, Section::runningLine, Section::itemList}},
        {"test run lists denials at the top",
         testRun,
         standalone,
         {Section::fullHeader, Section::testDenials, Section::details}},
        {"skipped has no details", skipped, standalone, {Section::fullHeader}},
        {"agent waits after commands",
         waiting,
         standalone,
         {Section::fullHeader, Section::commands, Section::agentStep, Section::details}},
        {"codex with refused lines", codex, withHint, {Section::fullHeader, Section::codexHint, Section::details}},
        {"codex without such lines", codex, standalone, {Section::fullHeader, Section::details}},
        {"rows without key: figures only, null data hidden",
         nullData,
         standalone,
         {Section::fullHeader, Section::figures, Section::details}},
        {"creator hides the details",
         finished,
         detailsHidden,
         {Section::fullHeader, Section::summary, Section::figures, Section::resultItems, Section::data}},
    };
    // The case name is streamed into the check because all rows share one line of code, and a
    // failure would otherwise not tell which row broke.
    for (const Case &c : cases) {
        EXPECT_EQ(jobRunSections(c.run, c.facts), c.sections) << c.name;
    }
}

// Finished, running and queued runs give no compact line unless they belong to an action, while
// failed, stopped and skipped runs show it even without one.
TEST(RunPageSections, CompactLineStaysSilentForQuietRuns)
{
    const struct {
        JobRunState state;
        bool action;
        bool shown;
    } cases[] = {
        {JobRunState::finished, false, false}, {JobRunState::running, false, false},
        {JobRunState::queued, false, false},   {JobRunState::failed, false, true},
        {JobRunState::stopped, false, true},   {JobRunState::skipped, false, true},
        {JobRunState::finished, true, true},
    };
    for (const auto &c : cases) {
        JobRun run = rpRun(c.state);
        // The id matches no job. For this decision it matters that the run has an action id, not
        // which action it names.
        if (c.action) {
            run.actionId = QUuid::createUuid();
        }
        EXPECT_EQ(jobRunShowsCompactStatus(run), c.shown) << enumText(c.state).toStdString();
    }
    // The failed look is compared whole, symbol and tone, while for the queued one just the tone
    // is pinned, so its symbol can change without breaking this test.
    EXPECT_EQ(jobRunStatusLook(JobRunOutcome::failed),
              (JobRunStatusLook{QStringLiteral("xmark.octagon.fill"), JobRunTone::red}));
    EXPECT_EQ(jobRunStatusLook(JobRunOutcome::queued).tone, JobRunTone::secondary);
}

TEST(RunPageHeader, ActionNameConfirmationAndErrorText)
{
    Job job;
    JobAction action;
    action.id = QUuid::createUuid();
    action.name = QStringLiteral("Fix it");
    job.actions = {action};
    JobRun run = rpRun(JobRunState::finished);
    // QString compares a null and an empty string as equal, so this says that a run without an
    // action has no name to show, not which of the two comes back.
    EXPECT_EQ(jobRunActionName(job, run), QString());
    run.actionId = action.id;
    EXPECT_EQ(jobRunActionName(job, run), QStringLiteral("Fix it"));
    // The run holds just the action's id and the name is looked up in the job. An id the job no
    // longer has must therefore give a readable text instead of an empty one.
    run.actionId = QUuid::createUuid();
    EXPECT_EQ(jobRunActionName(job, run), QStringLiteral("Deleted action"));

    // An approved job has no text at all, so callers must check the optional before using it. The
    // other three states each give a text, of which only the start is pinned here.
    EXPECT_FALSE(jobRunConfirmationText(JobApprovalStatus::approved()));
    EXPECT_TRUE(jobRunConfirmationText(JobApprovalStatus::notApproved())
                    ->startsWith(u"Nobody confirmed this job on this computer"));
    EXPECT_TRUE(jobRunConfirmationText(JobApprovalStatus::changed(JobDefinition()))->startsWith(u"This job changed"));
    EXPECT_TRUE(jobRunConfirmationText(JobApprovalStatus::unverified())->startsWith(u"Bramblet couldn't check"));

    JobRun failed = rpRun(JobRunState::failed);
    // With nothing but a resultError the text falls back to it. The flag beside the text is true
    // for this failed run and false for the stopped one further down.
    failed.resultError = QStringLiteral("no JSON");
    EXPECT_EQ(jobRunErrorText(failed), (JobRunErrorText{QStringLiteral("no JSON"), true}));
    // Now both fields are set, and errorMessage wins over resultError.
    failed.errorMessage = QStringLiteral("exit 1");
    EXPECT_EQ(jobRunErrorText(failed)->text, QStringLiteral("exit 1"));
    JobRun stopped = rpRun(JobRunState::stopped);
    stopped.resultError = QStringLiteral("cut short");
    EXPECT_EQ(jobRunErrorText(stopped), (JobRunErrorText{QStringLiteral("cut short"), false}));
}

TEST(RunPageLinks, RowAndMenuByWorktreeRepositoryAndState)
{
    // The test doesn't create this folder. jobRunWorktreeProblem must report a problem for it,
    // which disables the changes button, and the check after the table reads the reason from the
    // button's tooltip.
    JobItemWorktree worktree;
    worktree.path = QStringLiteral("/tmp/wt");
    worktree.gitDirectory = QString();

    struct Case {
        const char *name;
        JobRunState state;
        bool hasWorktree;
        bool inRepo;
        bool canOpen;
        bool sidebar;
        QList<JobRunLink> row;
        QList<bool> rowEnabled;
        bool menu;
        QList<JobRunLink> menuEntries;
    };
    // The four flags are hasWorktree, inRepo, canOpen and sidebar, in that order. A run with a
    // worktree has changes as its row button and openConversation in the menu; the finished run
    // without one has them the other way round. The active run in a repository gets neither
    // showOutput nor, despite its sidebar flag, openInSidebar.
    const Case cases[] = {
        {"finished in a repository",
         JobRunState::finished,
         false,
         true,
         true,
         false,
         {JobRunLink::openConversation},
         {true},
         true,
         {JobRunLink::showOutput, JobRunLink::changes}},
        {"finished with a gone worktree",
         JobRunState::finished,
         true,
         true,
         false,
         false,
         {JobRunLink::changes},
         {false},
         true,
         {JobRunLink::openConversation, JobRunLink::showOutput}},
        {"active in a repository",
         JobRunState::running,
         false,
         true,
         false,
         true,
         {JobRunLink::openConversation},
         {false},
         true,
         {JobRunLink::changes}},
        {"active outside, no sidebar",
         JobRunState::running,
         false,
         false,
         false,
         false,
         {JobRunLink::openConversation},
         {false},
         false,
         {}},
        {"skipped never has a menu",
         JobRunState::skipped,
         true,
         true,
         false,
         true,
         {JobRunLink::openConversation},
         {false},
         false,
         {}},
        {"finished outside with sidebar",
         JobRunState::finished,
         false,
         false,
         true,
         true,
         {JobRunLink::openConversation},
         {true},
         true,
         {JobRunLink::showOutput, JobRunLink::openInSidebar}},
    };
    for (const Case &c : cases) {
        JobRun run = rpRun(c.state);
        // Without this the run's worktree stays unset, and jobRunWorktreeProblem is asked about a
        // run that has none.
        if (c.hasWorktree) {
            run.worktree = worktree;
        }
        const JobRunLinkFacts facts = jobRunLinkFacts(run, c.inRepo, c.canOpen, jobRunWorktreeProblem(run), c.sidebar);
        const JobRunLinkRow row = jobRunLinkRow(run, facts, QStringLiteral("Claude Code"));
        // The buttons are split into two parallel lists to match the table's row and rowEnabled
        // columns. For menu entries just the link is compared, so this table says nothing about
        // which of them are enabled.
        QList<JobRunLink> links;
        QList<bool> enabled;
        for (const JobRunButton &button : row.buttons) {
            links.append(button.link);
            enabled.append(button.enabled);
        }
        EXPECT_EQ(links, c.row) << c.name;
        EXPECT_EQ(enabled, c.rowEnabled) << c.name;
        EXPECT_EQ(row.showsMenu, c.menu) << c.name;
        QList<JobRunLink> entries;
        for (const JobRunButton &entry : row.menu) {
            entries.append(entry.link);
        }
        EXPECT_EQ(entries, c.menuEntries) << c.name;
    }
    // The same run as in the second case, built again because the table checks that the button is
    // disabled but not what it tells the user.
    JobRun gone = rpRun(JobRunState::finished);
    gone.worktree = worktree;
    const JobRunLinkRow row = jobRunLinkRow(
        gone, jobRunLinkFacts(gone, true, false, jobRunWorktreeProblem(gone), false), QStringLiteral("Claude Code"));
    EXPECT_EQ(row.buttons.first().tooltip, QStringLiteral("The worktree is gone"));
}

TEST(RunPageLinks, ReviewOnlyForRunsWaitingForConfirmation)
{
    JobRun run = rpRun(JobRunState::skipped);
    // The skip reason's wording decides needsConfirmation: at the end of this test the same run
    // with "The computer slept" gives false. Changing the sentence where runs are skipped can
    // therefore make the Review button disappear.
    run.skipReason = QStringLiteral("Skipped: Bramblet waits for you to confirm this job");
    JobRunLinkFacts facts = jobRunLinkFacts(run, false, false, std::nullopt, false);
    ASSERT_TRUE(facts.needsConfirmation);
    // jobRunLinkFacts gets no approval status among its arguments, so whoever calls it has to fill
    // in isApproved before building the row.
    facts.isApproved = false;
    JobRunLinkRow row = jobRunLinkRow(run, facts, QStringLiteral("Claude Code"));
    // An ASSERT, not an EXPECT, because the next lines read buttons[1], which must not happen when
    // the row is shorter.
    ASSERT_EQ(row.buttons.size(), 2);
    EXPECT_EQ(row.buttons[1].title, QStringLiteral("Review"));
    EXPECT_EQ(row.buttons[1].tooltip, QStringLiteral("See what changed, then confirm or revert it"));
    // Once the job is confirmed, the old skip reason still stands on the run, but there is nothing
    // left to review, so just the conversation button remains.
    facts.isApproved = true;
    EXPECT_EQ(jobRunLinkRow(run, facts, QStringLiteral("Claude Code")).buttons.size(), 1);
    run.skipReason = QStringLiteral("The computer slept");
    EXPECT_FALSE(jobRunLinkFacts(run, false, false, std::nullopt, false).needsConfirmation);
}

// One run is changed step by step, first its session id, then its harness, then its worktree, so
// each check depends on the assignments above it and can't be moved freely.
TEST(RunPageLinks, ConversationAndChangesTooltips)
{
    JobRun run = rpRun(JobRunState::finished);
    EXPECT_TRUE(jobRunConversationTooltip(run, true, QStringLiteral("X")).startsWith(u"Opens the run's conversation"));
    EXPECT_TRUE(jobRunConversationTooltip(run, true, QStringLiteral("X")).contains(u"Alt+click"));
    EXPECT_EQ(jobRunConversationTooltip(run, false, QStringLiteral("X")),
              QStringLiteral("This run has no conversation."));
    // With a session id there was a conversation once, so the text changes from "has no
    // conversation" to one about its deletion. It names Claude Code although "X" is passed, so
    // that name doesn't come from the argument.
    run.sessionId = QStringLiteral("s");
    EXPECT_TRUE(jobRunConversationTooltip(run, false, QStringLiteral("X")).startsWith(u"Claude Code deleted"));
    run.harness = AgentType::codex();
    EXPECT_EQ(jobRunConversationTooltip(run, false, QStringLiteral("Codex")),
              QStringLiteral("Codex no longer has this conversation."));
    // A fresh queued run without a session id: the text about the active run goes before the one
    // that says there is no conversation.
    JobRun active = rpRun(JobRunState::queued);
    EXPECT_TRUE(jobRunConversationTooltip(active, false, QStringLiteral("X")).startsWith(u"The run is still active"));
    EXPECT_TRUE(jobRunChangesTooltip(run).startsWith(u"The folder's uncommitted changes"));
    // An empty worktree will do, because the tooltip depends on whether the run has one, not on
    // its path.
    run.worktree = JobItemWorktree();
    EXPECT_EQ(jobRunChangesTooltip(run), QStringLiteral("Bramblet's commit of the run's changes, against the base"));

    // The commands a job page offers for one run.
    JobRun skipped = rpRun(JobRunState::skipped);
    // Even in a repository and with the sidebar available, a skipped run offers just the
    // conversation, and that disabled, since the conversation can't be opened here.
    const QList<JobRunButton> commands =
        jobRunCommands(skipped, jobRunLinkFacts(skipped, true, false, std::nullopt, true), QStringLiteral("X"));
    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(commands[0].link, JobRunLink::openConversation);
    EXPECT_FALSE(commands[0].enabled);
    JobRun commandFailed = rpRun(JobRunState::finished);
    // The failed command takes showOutput off the list: the run is finished and its conversation
    // can be opened, yet just three commands are offered.
    commandFailed.commandOutcome = JobCommandOutcome::commandFailed;
    QList<JobRunLink> offered;
    for (const JobRunButton &button : jobRunCommands(
             commandFailed, jobRunLinkFacts(commandFailed, true, true, std::nullopt, true), QStringLiteral("X"))) {
        offered.append(button.link);
    }
    EXPECT_EQ(offered,
              (QList<JobRunLink>{JobRunLink::openConversation, JobRunLink::changes, JobRunLink::openInSidebar}));
}

TEST(RunPageRunning, StatusTextAndActivity)
{
    JobRun queued = rpRun(JobRunState::queued);
    // The current time is passed in and not read from the clock, which keeps the texts exact. A
    // queued run shows no duration, just what it waits for.
    EXPECT_EQ(jobRunRunningText(queued, std::nullopt, queued.startedAt),
              QStringLiteral("Waiting for another run to finish"));
    JobRun running = rpRun(JobRunState::running);
    // The progress counts from zero and the text from one, so index 1 of 3 reads "2 of 3". Command
    // progress also takes the place of the running time.
    EXPECT_EQ(jobRunRunningText(running, JobCommandProgress{1, 3, QStringLiteral("tests")}, running.startedAt),
              QStringLiteral("Running 2 of 3: tests"));
    // 125 seconds are 2 × 60 + 5, hence "2 min 5 s".
    EXPECT_EQ(jobRunRunningText(running, std::nullopt, running.startedAt.addSecs(125)),
              QStringLiteral("Running for 2 min 5 s"));

    QStringList activity;
    for (int i = 1; i <= 20; ++i) {
        activity.append(QStringLiteral("line %1").arg(i));
    }
    const QStringList shown = jobRunActivityLines(activity);
    ASSERT_EQ(shown.size(), 14);
    EXPECT_EQ(shown.first(), QStringLiteral("line 7"));
    EXPECT_EQ(shown.last(), QStringLiteral("line 20"));
    EXPECT_EQ(jobRunActivityLines({QStringLiteral("a")}), QStringList{QStringLiteral("a")});
}

TEST(RunPageDenials, HeadingsScheduleSentenceAndRules)
{
    JobRun run = rpRun(JobRunState::finished);
    run.denials = {JobDenial{QStringLiteral("Bash"), std::nullopt}};
    EXPECT_EQ(jobRunDeniedToolsHeading(run, QStringLiteral("Claude Code")),
              QStringLiteral("Claude Code was denied 1 tool:"));
    // Appending the list to itself makes two denials, and the next line adds a third. All three
    // are the same tool, and the heading still says 3: it counts denials and doesn't merge equal
    // ones.
    run.denials.append(run.denials);
    run.denials.append(run.denials.first());
    EXPECT_EQ(jobRunDeniedToolsHeading(run, QStringLiteral("Claude Code")),
              QStringLiteral("Claude Code was denied 3 tools:"));
    // From here on the run is a test run, whose heading goes on to say what to do next. The
    // earlier headings end in a colon.
    run.trigger = JobRunTrigger::test;
    EXPECT_EQ(
        jobRunDeniedToolsHeading(run, QStringLiteral("Claude Code")),
        QStringLiteral("Claude Code was denied 3 tools. Allow the ones Claude Code needs, then run a test again."));
    // Back to one denial, for the singular wording: "the tool if claude needs it" in place of "the
    // ones". The agent's name is used as passed in, small letters included.
    run.denials = {run.denials.first()};
    EXPECT_EQ(jobRunDeniedToolsHeading(run, QStringLiteral("claude")),
              QStringLiteral("claude was denied 1 tool. Allow the tool if claude needs it, then run a test again."));

    // The sentence needs a schedule that is on and an accepted count above zero. A count of 0 and
    // a count that was never stored both give no text.
    const struct {
        bool on;
        std::optional<qint64> count;
        std::optional<QString> text;
    } schedules[] = {
        {true, 2, QStringLiteral("You turned the schedule on with 2 denied tools.")},
        {true, 1, QStringLiteral("You turned the schedule on with 1 denied tool.")},
        {true, 0, std::nullopt},
        {true, std::nullopt, std::nullopt},
        {false, 2, std::nullopt},
    };
    for (const auto &c : schedules) {
        Job job;
        job.isScheduleOn = c.on;
        job.acceptedDenialCount = c.count;
        EXPECT_EQ(jobRunScheduleDenialText(job), c.text);
    }

    // The candidates are rules of different width for the same denied command. The one that stands
    // among the allowed rules is returned, and spaces around the allowed rule don't matter: "
    // Bash(git *) " finds the third candidate.
    const QStringList candidates{QStringLiteral("Bash(git push *)"), QStringLiteral("Bash(git push origin main)"),
                                 QStringLiteral("Bash(git *)")};
    EXPECT_EQ(jobDenialAllowedRule(candidates, {QStringLiteral("  Bash(git *) ")}), QStringLiteral("Bash(git *)"));
    EXPECT_EQ(jobDenialAllowedRule(candidates, {QStringLiteral("Read")}), std::nullopt);
    // The last argument chooses between "this action's" and "this job's" allowed tools. With no
    // rule to name, as in the second call, the tooltip falls back to the tool itself.
    EXPECT_EQ(
        jobDenialAllowTooltip(candidates.first(), QStringLiteral("Bash"), true),
        QStringLiteral("Adds Bash(git push *) to this action's allowed tools. The menu has wider and narrower rules."));
    EXPECT_TRUE(jobDenialAllowTooltip(QString(), QStringLiteral("Bash"), false).startsWith(u"Adds Bash to this job's"));
}

TEST(RunPageResults, RowOrderOnlyRowAndCodexLines)
{
    // The result holds the rows' old positions: rows marked true come first, and within both
    // groups the given order stays. {true, false, true} gives 0 and 2, then 1.
    EXPECT_EQ(jobResultRowOrder({false, false, true}), (QList<int>{2, 0, 1}));
    EXPECT_EQ(jobResultRowOrder({true, false, true}), (QList<int>{0, 2, 1}));
    EXPECT_EQ(jobResultRowOrder({}), QList<int>());
    // Rows without a key don't count here. One keyed row among any figures is the only row; two
    // keyed rows, or none, are not.
    EXPECT_TRUE(jobResultRowsAreOnly({rpRow(QStringLiteral("a"), QStringLiteral("k")), rpRow(QStringLiteral("b"), {}),
                                      rpRow(QStringLiteral("c"), {})}));
    EXPECT_FALSE(jobResultRowsAreOnly(
        {rpRow(QStringLiteral("a"), QStringLiteral("k")), rpRow(QStringLiteral("b"), QStringLiteral("l"))}));
    EXPECT_FALSE(jobResultRowsAreOnly({rpRow(QStringLiteral("a"), {})}));

    QString stderrText = QStringLiteral("starting\n\n");
    for (int i = 1; i <= 12; ++i) {
        // The parentheses matter: without them .arg(i) would apply to the second text alone, and
        // the odd lines would keep a literal %1. Odd numbers give "Rejected" lines and even ones
        // "BLOCKED" lines.
        stderrText += (i % 2 ? QStringLiteral("exec Rejected %1\n") : QStringLiteral("write BLOCKED %1\n")).arg(i);
        stderrText += QStringLiteral("other %1\n").arg(i);
    }
    const QStringList lines = jobCodexHintLines(stderrText);
    // The loop writes 12 matching lines, and the last 10 are kept, so the list runs from 3 to 12.
    // The "starting" and "other" lines between them are dropped.
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines.first(), QStringLiteral("exec Rejected 3"));
    EXPECT_EQ(lines.last(), QStringLiteral("write BLOCKED 12"));
    EXPECT_TRUE(jobCodexHintLines(QStringLiteral("fine\n")).isEmpty());
}

TEST(RunPageCommands, RowLooksProgressAndShownText)
{
    // Builds a result from the four fields the row's look depends on. An exit code of std::nullopt
    // means the command ended without one, and stopped can be unset as well as true or false.
    const auto result = [](std::optional<int> exit, bool timedOut, std::optional<bool> stopped, double duration) {
        JobCommandResult r;
        r.label = QStringLiteral("Build");
        r.exitCode = exit;
        r.timedOut = timedOut;
        r.stopped = stopped;
        r.duration = duration;
        return r;
    };
    // A stopped command gets the secondary tone and a false flag even when it also hit the time
    // limit, so stopped goes before timedOut. With no exit code and neither flag set, the row says
    // "Killed". Durations under a second read "0 s", as 0.4 does.
    const struct {
        JobCommandResult result;
        JobCommandRowLook look;
    } cases[] = {
        {result(0, false, std::nullopt, 125),
         {QStringLiteral("checkmark.circle.fill"), JobCommandTone::green, QStringLiteral("Exit 0 · 2 min 5 s"), false}},
        {result(std::nullopt, true, true, 3600),
         {QStringLiteral("xmark.circle.fill"), JobCommandTone::secondary,
          QStringLiteral("Stopped after the time limit · 1 h"), false}},
        {result(std::nullopt, false, true, 0.4),
         {QStringLiteral("xmark.circle.fill"), JobCommandTone::secondary, QStringLiteral("Stopped · 0 s"), false}},
        {result(std::nullopt, true, false, 60),
         {QStringLiteral("xmark.circle.fill"), JobCommandTone::red,
          QStringLiteral("Stopped after the time limit · 1 min"), true}},
        {result(std::nullopt, false, false, 1),
         {QStringLiteral("xmark.circle.fill"), JobCommandTone::red, QStringLiteral("Killed · 1 s"), true}},
        {result(2, false, false, 1),
         {QStringLiteral("xmark.circle.fill"), JobCommandTone::red, QStringLiteral("Exit 2 · 1 s"), true}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(jobCommandRowLook(c.result), c.look) << c.look.statusText.toStdString();
    }
    // The row appears when the first argument equals the progress's own first number. Zero is a
    // normal match, so a missing progress has to be told apart from progress at 0.
    EXPECT_TRUE(jobCommandShowsProgressRow(2, JobCommandProgress{2, 4, QStringLiteral("Test")}));
    EXPECT_FALSE(jobCommandShowsProgressRow(2, JobCommandProgress{1, 4, QStringLiteral("Test")}));
    EXPECT_TRUE(jobCommandShowsProgressRow(0, JobCommandProgress{0, 1, QStringLiteral("Test")}));
    EXPECT_FALSE(jobCommandShowsProgressRow(0, std::nullopt));

    // Output of nothing but white space counts as empty, so the user sees a word and not a blank
    // box.
    EXPECT_EQ(jobCommandShownOutput(QStringLiteral("\n")), QStringLiteral("(empty)"));
    EXPECT_EQ(jobCommandShownOutput(QStringLiteral(" \t ")), QStringLiteral("(empty)"));
    // Empty lines are cut at both ends, but the spaces before "a" and after "b" and the empty line
    // between them stay, because indentation can carry meaning in a command's output.
    EXPECT_EQ(jobCommandShownOutput(QStringLiteral("\n  a\n\nb  \n\n")), QStringLiteral("  a\n\nb  "));
    // The stream's label is written with a small letter because it stands inside the sentence
    // here.
    EXPECT_EQ(jobCommandRevealTooltip(QStringLiteral("2.stderr.txt"), QStringLiteral("Standard error"),
                                      QStringLiteral("Lint")),
              QStringLiteral("Shows 2.stderr.txt, the full standard error of Lint, in the file manager"));
}

TEST(RunPageOutput, LinesForEachFormat)
{
    // A plain-text stream shows each line once: its final message is those lines again.
    const QString text = QStringLiteral("first\n\nsecond\n");
    // The empty line between the two texts is dropped as well, so two lines remain.
    EXPECT_EQ(jobOutputLines(text, QString(), JobEventFormat::text),
              (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    // A JSON stream's final message follows its lines after an empty line.
    const QString claude =
        QStringLiteral(R"({"type":"assistant","message":{"content":[{"type":"text","text":"Looked at it."}]}})"
                       "\n"
                       R"({"type":"result","subtype":"success","result":"All done.","is_error":false})"
                       "\n");
    const QStringList lines = jobOutputLines(claude, QString(), JobEventFormat::claude);
    ASSERT_GE(lines.size(), 2);
    // The last line comes from the assistant event's text and not from "All done." in the result
    // event. The ASSERT above keeps the index size() - 2 from going below zero.
    EXPECT_EQ(lines.last(), QStringLiteral("Looked at it."));
    EXPECT_EQ(lines[lines.size() - 2], QString());
    // Error output alone, and error output of only white space.
    EXPECT_EQ(jobOutputLines(QString(), QStringLiteral("oops\n"), JobEventFormat::claude),
              (QStringList{QString(), QStringLiteral("stderr:"), QStringLiteral("oops\n")}));
    // White space alone doesn't bring up the "stderr:" heading; the view says that there is no
    // output, as it does for a run that wrote nothing.
    EXPECT_EQ(jobOutputLines(QString(), QStringLiteral(" \n \n"), JobEventFormat::claude),
              QStringList{QStringLiteral("No output.")});
    // Lines the JSON reader passes over give no output; raw shows them.
    EXPECT_EQ(jobOutputLines(QStringLiteral("not json\n"), QString(), JobEventFormat::claude),
              QStringList{QStringLiteral("No output.")});
    // The raw view replaces just the empty text. Anything else is passed through unchanged,
    // including its line break at the end.
    EXPECT_EQ(jobOutputRawText(QString()), QStringLiteral("No output."));
    EXPECT_EQ(jobOutputRawText(QStringLiteral("not json\n")), QStringLiteral("not json\n"));
}

namespace {

// The item has no worktree, actions, snooze or closing call. Several decisions below turn on
// whether one of these is set, so a test adds exactly the one it is about.
JobItem rpItem(JobItemType type, JobItemStatus status)
{
    JobItem item;
    item.id = QUuid::createUuid();
    item.jobId = QUuid::createUuid();
    item.type = type;
    item.status = status;
    item.title = QStringLiteral("Item");
    return item;
}

JobItemRowFacts rpFacts(std::optional<JobItem> lasting, JobResultItemState state = JobResultItemState::todo,
                        JobItemType type = JobItemType::note)
{
    JobItemRowFacts facts;
    facts.item.title = QStringLiteral("Item");
    facts.item.state = state;
    facts.item.type = lasting ? lasting->type : type;
    if (lasting) {
        facts.item.itemId = lasting->id;
    }
    // The move has to come last, because the type and the id above are read from the same item.
    facts.lastingItem = std::move(lasting);
    return facts;
}

} // namespace

// Five decisions are checked on the same facts, since they have to agree: for example, a row whose
// circle can't be clicked must not offer "Mark done" as its help.
TEST(ItemRowDecisions, StatusKindHelpAndCheck)
{
    const Job job;
    // With a worktree a diff must be marked Reviewed or rejected in its row, so its circle can't
    // be clicked. The same type without a worktree can be marked done directly, as the case before
    // it shows.
    JobItem worktreeDiff = rpItem(JobItemType::diff, JobItemStatus::new_);
    worktreeDiff.worktree = JobItemWorktree();
    // After the facts come the status text, the circle's kind, whether it can be clicked, its help
    // and whether the row starts open. The unfiled rows repeat their status as help, because there
    // is no stored item a click could change.
    const struct {
        const char *name;
        JobItemRowFacts facts;
        QString status;
        JobCheckKind kind;
        bool canCheck;
        QString help;
        bool opens;
    } cases[] = {
        {"unfiled done", rpFacts(std::nullopt, JobResultItemState::done), QStringLiteral("Done"), JobCheckKind::done,
         false, QStringLiteral("Done"), false},
        {"unfiled failed", rpFacts(std::nullopt, JobResultItemState::failed), QStringLiteral("Failed"),
         JobCheckKind::failed, false, QStringLiteral("Failed"), false},
        {"unfiled question", rpFacts(std::nullopt, JobResultItemState::todo, JobItemType::question),
         QStringLiteral("To do"), JobCheckKind::question, false, QStringLiteral("To do"), false},
        {"unfiled info", rpFacts(std::nullopt, JobResultItemState::info), QStringLiteral("Info"), JobCheckKind::open,
         false, QStringLiteral("Info"), false},
        {"running", rpFacts(rpItem(JobItemType::note, JobItemStatus::running)), QStringLiteral("Running"),
         JobCheckKind::running, false, QStringLiteral("Running"), false},
        {"new question", rpFacts(rpItem(JobItemType::question, JobItemStatus::new_)), QStringLiteral("New"),
         JobCheckKind::question, false, QStringLiteral("A question for you. Type the answer in the item's row."), true},
        {"new draft", rpFacts(rpItem(JobItemType::draft, JobItemStatus::new_)), QStringLiteral("New"),
         JobCheckKind::open, false, QStringLiteral("New. Approve or reject the item in its row."), false},
        {"diff without worktree", rpFacts(rpItem(JobItemType::diff, JobItemStatus::waiting)),
         QStringLiteral("Waiting for you"), JobCheckKind::open, true, QStringLiteral("Mark done"), false},
        {"worktree diff", rpFacts(worktreeDiff), QStringLiteral("New"), JobCheckKind::open, false,
         QStringLiteral("New. Mark Reviewed or Reject in the item's row."), true},
        {"dismissed", rpFacts(rpItem(JobItemType::note, JobItemStatus::dismissed)), QStringLiteral("Dismissed"),
         JobCheckKind::dismissed, false, QStringLiteral("Dismissed"), false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(jobRowStatusText(c.facts), c.status) << c.name;
        EXPECT_EQ(jobRowCheckKind(c.facts), c.kind) << c.name;
        EXPECT_EQ(jobRowCanCheck(c.facts, job), c.canCheck) << c.name;
        EXPECT_EQ(jobRowCheckHelp(c.facts, job), c.help) << c.name;
        EXPECT_EQ(jobRowOpensByDefault(c.facts, job), c.opens) << c.name;
    }
    // The only row of a run and the jobs focus open a row; an open box does too.
    JobItemRowFacts only = rpFacts(std::nullopt, JobResultItemState::info);
    // The table has the same info row closed, so being the run's only row is what opens it here.
    only.isOnlyRow = true;
    EXPECT_TRUE(jobRowOpensByDefault(only, job));
    JobItemRowFacts focused = rpFacts(rpItem(JobItemType::note, JobItemStatus::done));
    focused.isJobsFocus = true;
    EXPECT_TRUE(jobRowOpensByDefault(focused, job));
    // An error from starting something opens the row of a done item too; otherwise the user would
    // not see why nothing happened.
    JobItemRowFacts failedStart = rpFacts(rpItem(JobItemType::note, JobItemStatus::done));
    failedStart.state.startError = QStringLiteral("no");
    EXPECT_TRUE(jobRowOpensByDefault(failedStart, job));
}

TEST(ItemRowDecisions, PendingCallAndPrimaryAction)
{
    Job job;
    JobAction fix;
    fix.id = QUuid::createUuid();
    fix.name = QStringLiteral("Fix");
    // The spaces around the description are there on purpose: the run help near the end of this
    // test must come out without them.
    fix.description = QStringLiteral("  Fixes the bug. ");
    JobAction send;
    send.id = QUuid::createUuid();
    send.name = QStringLiteral("Send");
    send.kind = JobActionKind::call;
    send.call = JobCall(JobCommandCall{});
    job.actions = {fix, send};

    // A chosen call keeps the row's call; a call the job no longer has leaves none, but the row
    // still opens by default while it is set.
    JobItemRowFacts chosen = rpFacts(rpItem(JobItemType::note, JobItemStatus::new_));
    // The row remembers its choice as an action id and looks it up in the job each time, so the
    // choice can outlive the action. The unknown id set a few lines below stands for that.
    chosen.state.callActionId = send.id;
    ASSERT_TRUE(jobRowPendingCall(chosen, job));
    EXPECT_TRUE(jobRowPendingCall(chosen, job)->chosenByRow);
    // While a call is pending, the circle can't be clicked, so the item can't be marked done
    // around the call.
    EXPECT_FALSE(jobRowCanCheck(chosen, job));
    chosen.state.callActionId = QUuid::createUuid();
    EXPECT_FALSE(jobRowPendingCall(chosen, job));
    EXPECT_TRUE(jobRowOpensByDefault(chosen, job));

    JobItem draft = rpItem(JobItemType::draft, JobItemStatus::new_);
    JobItem images = rpItem(JobItemType::images, JobItemStatus::new_);
    JobItem note = rpItem(JobItemType::note, JobItemStatus::new_);
    // The item lists Send first, while the job lists Fix first. The button follows the item's
    // order, which is why the case below expects the call.
    note.actions = {QStringLiteral("Send"), QStringLiteral("Fix")};
    JobItem runOnly = rpItem(JobItemType::check, JobItemStatus::waiting);
    runOnly.actions = {QStringLiteral("Fix")};
    // The closing action is handed in separately from the item. With one, a draft's button reads
    // Approve; without one, drafts and pictures are copied and marked done by hand. Questions and
    // done items have no primary button.
    const struct {
        const char *name;
        JobItem item;
        std::optional<JobAction> closing;
        std::optional<JobRowPrimaryKind> kind;
        QString title;
    } cases[] = {
        {"draft with a closing call", draft, fix, JobRowPrimaryKind::approve, QStringLiteral("Approve")},
        {"draft without", draft, std::nullopt, JobRowPrimaryKind::copyAndMarkDone,
         QStringLiteral("Copy and Mark Done")},
        {"images without", images, std::nullopt, JobRowPrimaryKind::copyAndMarkDone,
         QStringLiteral("Copy and Mark Done")},
        {"note with a call first", note, std::nullopt, JobRowPrimaryKind::call, QStringLiteral("Send")},
        {"check with a run action", runOnly, std::nullopt, JobRowPrimaryKind::run, QStringLiteral("Fix")},
        {"question has none", rpItem(JobItemType::question, JobItemStatus::new_), std::nullopt, std::nullopt,
         QString()},
        {"done item has none", rpItem(JobItemType::note, JobItemStatus::done), std::nullopt, std::nullopt, QString()},
    };
    for (const auto &c : cases) {
        const std::optional<JobRowPrimary> primary = jobRowPrimary(rpFacts(c.item), job, c.closing);
        // This stops at a row where one side has a value and the other has none, so that neither
        // c.kind nor the primary is read while empty.
        ASSERT_EQ(primary.has_value(), c.kind.has_value()) << c.name;
        if (primary) {
            EXPECT_EQ(primary->kind, *c.kind) << c.name;
            EXPECT_EQ(primary->title, c.title) << c.name;
        }
    }
    // Approve names the call it makes and what goes into it.
    JobAction post = send;
    post.call = JobCall(JobMCPCall{QStringLiteral("slack"), QStringLiteral("post"), {}, {}});
    JobAction comment = send;
    // The help shows the program by its file name, so /usr/bin/gh becomes gh, and the {text}
    // placeholder as an ellipsis, because the real text is put in later.
    comment.call = JobCall(JobCommandCall{
        QStringLiteral("/usr/bin/gh"), {QStringLiteral("issue"), QStringLiteral("{text}")}, std::nullopt});
    const struct {
        const char *name;
        JobItem item;
        JobAction action;
        QString help;
    } approvals[] = {
        {"pictures through an MCP tool", images, post,
         QStringLiteral("Approve and call the post tool on slack. Bramblet shows the call with the paths of the "
                        "pictures before you make it.")},
        {"a draft through a program", draft, comment,
         QStringLiteral("Approve and run gh issue \u2026. Bramblet shows the call with the text in the box before "
                        "you make it.")},
    };
    // The primary is used without a check for a value: an open draft or pictures item with a
    // closing action has one, as the table above shows for the draft.
    for (const auto &c : approvals)
        EXPECT_EQ(jobRowPrimary(rpFacts(c.item), job, c.action)->help, c.help) << c.name;
    EXPECT_EQ(jobRowRunHelp(job, QStringLiteral("Fix")), QStringLiteral("Fixes the bug. Alt+click to add a note."));
    // An action the job doesn't know has no description, so the help is built from the name alone.
    EXPECT_EQ(jobRowRunHelp(job, QStringLiteral("Gone")),
              QStringLiteral("Runs Gone on this item. Alt+click to add a note."));
    EXPECT_EQ(jobRowTypeTag(JobItemType::diff), QStringLiteral("Diff"));
    // A question has no type tag, while other types such as a diff have one.
    EXPECT_EQ(jobRowTypeTag(JobItemType::question), QString());
}

TEST(StartTextForm, CounterAndRunButtonFollowTheBytes)
{
    // Units change at multiples of 1024: 1023 is still bytes and 1024 is 1 KB. KB are shown whole,
    // so 8193 reads 8 KB, while MB can have a decimal, as 1.5 MB does. The cast in the last row
    // makes the shift 64 bits wide, since 3 × 2^30 doesn't fit in an int.
    const struct {
        qint64 bytes;
        QString text;
    } sizes[] = {
        {0, QStringLiteral("0 bytes")},       {1, QStringLiteral("1 byte")},
        {1023, QStringLiteral("1023 bytes")}, {1024, QStringLiteral("1 KB")},
        {8193, QStringLiteral("8 KB")},       {1536 * 1024, QStringLiteral("1.5 MB")},
        {1048576, QStringLiteral("1 MB")},    {qint64(3) << 30, QStringLiteral("3 GB")},
    };
    for (const auto &c : sizes) {
        EXPECT_EQ(jobMemoryByteCountText(c.bytes), c.text) << c.bytes;
    }
    EXPECT_EQ(jobStartTextCounter(12, 8192), QStringLiteral("12 bytes of 8 KB"));
    // 1500 bytes are about 1.46 KB and appear as 1 KB, so the limit in the counter can look
    // smaller than the one that is enforced.
    EXPECT_EQ(jobStartTextCounter(0, 1500), QStringLiteral("0 bytes of 1 KB"));

    // Text of white space alone can't start a run, however far below the limit it is.
    EXPECT_FALSE(jobStartTextCanRun(QStringLiteral("  \n "), 8192));
    // The limit itself is still allowed: 8192 bytes pass and 8193 don't.
    EXPECT_TRUE(jobStartTextCanRun(QString(8192, u'a'), 8192));
    EXPECT_FALSE(jobStartTextCanRun(QString(8193, u'a'), 8192));
    // Three-byte characters count by their bytes.
    EXPECT_FALSE(jobStartTextCanRun(QString(2731, QChar(0x20AC)), 8192));
    // The euro sign takes three bytes in UTF-8: 2730 of them are 8190 bytes and fit, while 2731
    // are 8193 and don't. Counting characters would let both through.
    EXPECT_TRUE(jobStartTextCanRun(QString(2730, QChar(0x20AC)), 8192));
}

// The menu is compared as a list of kinds, dividers included, so both the order and the grouping
// of the entries are fixed.
TEST(ItemRowDecisions, MenuEntriesByItem)
{
    Job job;
    job.linkHosts = {QStringLiteral("example.com")};
    JobAction fix;
    fix.id = QUuid::createUuid();
    fix.name = QStringLiteral("Fix");
    JobAction triage = fix;
    // The copy needs an id of its own, or Fix and Triage would be the same action to any lookup by
    // id.
    triage.id = QUuid::createUuid();
    triage.name = QStringLiteral("Triage");
    JobAction send;
    send.id = QUuid::createUuid();
    send.name = QStringLiteral("Send");
    send.kind = JobActionKind::call;
    send.call = JobCall(JobCommandCall{});
    job.actions = {fix, triage, send};
    const auto kinds = [](const QList<JobRowMenuEntry> &entries) {
        QList<JobRowMenuKind> list;
        for (const JobRowMenuEntry &entry : entries) {
            list.append(entry.kind);
        }
        return list;
    };
    JobRowMenuFacts menuFacts;
    menuFacts.hasRun = true;
    // The menu takes the current time from its facts, which lets it tell a running snooze from one
    // that has passed.
    menuFacts.now = QDateTime::currentDateTimeUtc();
    using K = JobRowMenuKind;

    // A check item that offers two run actions: the primary's run is left out of the plain entries.
    JobItem check = rpItem(JobItemType::check, JobItemStatus::new_);
    // Items name their actions by name, not by id, so renaming an action in the job cuts the items
    // that list its old name off from it.
    check.actions = {QStringLiteral("Fix"), QStringLiteral("Triage")};
    JobItemRowFacts facts = rpFacts(check);
    // Fix comes first on the item and becomes the primary button. The plain entries therefore hold
    // just Triage, but "with Note" is listed for both, because the button doesn't offer a note as
    // a menu entry.
    const std::optional<JobRowPrimary> primary = jobRowPrimary(facts, job, std::nullopt);
    const QList<JobRowMenuEntry> entries = jobRowMenu(facts, job, primary, menuFacts);
    EXPECT_EQ(kinds(entries),
              (QList<K>{K::runAction, K::runWithNote, K::runWithNote, K::divider, K::markDone, K::addToTodo, K::dismiss,
                        K::snooze, K::divider, K::openConversation}));
    EXPECT_EQ(entries[0].actionName, QStringLiteral("Triage"));
    EXPECT_EQ(entries[1].title, QStringLiteral("Run Fix with Note…"));
    // The conversation entry is there because the item has a run, but nothing in the facts says
    // that the conversation can be opened, so it is disabled.
    EXPECT_FALSE(entries.last().enabled);

    // A draft is rejected, not marked done; a snoozed item offers Unsnooze; a link opens by the rule.
    JobItem draft = rpItem(JobItemType::draft, JobItemStatus::waiting);
    draft.actions = {QStringLiteral("Send")};
    // A day after the time in the facts, so the item counts as snoozed and the menu has Unsnooze
    // where the first item had Snooze.
    draft.snoozedUntil = menuFacts.now.addDays(1);
    JobItemRowFacts draftFacts = rpFacts(draft);
    draftFacts.item.url = QStringLiteral("https://example.com/pr/4");
    // The address belongs to the row's result item, while the check that it is a link belongs to
    // the lasting item. Both are set here, and the address's host is in the job's linkHosts.
    draftFacts.lastingItem->checks.urlIsLink = true;
    const QList<JobRowMenuEntry> draftEntries = jobRowMenu(draftFacts, job, std::nullopt, menuFacts);
    EXPECT_EQ(kinds(draftEntries),
              (QList<K>{K::call, K::divider, K::reject, K::unsnooze, K::divider, K::openLink, K::openConversation}));
    EXPECT_EQ(draftEntries[5].link, QStringLiteral("https://example.com/pr/4"));
    // Just the host changes and urlIsLink stays true, so the entry goes because this host isn't in
    // linkHosts.
    draftFacts.item.url = QStringLiteral("https://evil.test/x");
    EXPECT_FALSE(kinds(jobRowMenu(draftFacts, job, std::nullopt, menuFacts)).contains(K::openLink));

    // A done item without a run: only what leads elsewhere.
    JobRowMenuFacts bare;
    // The single fact that is set. The done item adds nothing of its own, neither closing nor
    // snoozing, so the menu is this one entry without a divider.
    bare.hasShowRun = true;
    EXPECT_EQ(kinds(jobRowMenu(rpFacts(rpItem(JobItemType::note, JobItemStatus::done)), job, std::nullopt, bare)),
              QList<K>{K::showRun});
}

// Whether the row shows "More for this item", and whether its action area is the diff buttons.
TEST(ItemRowDecisions, MoreMenuAndDiffButtonsByTheRowsFacts)
{
    Job job;
    JobAction send;
    send.id = QUuid::createUuid();
    send.name = QStringLiteral("Send");
    send.kind = JobActionKind::call;
    send.call = JobCall(JobCommandCall{});
    job.actions = {send};
    // An open diff with a worktree, which is what makes the row show its diff buttons. A copy of
    // it is closed for the last case, and there they go away.
    JobItem change = rpItem(JobItemType::diff, JobItemStatus::new_);
    change.worktree = JobItemWorktree();
    // The choice is stored on the row and not on the item, so the item itself is still an ordinary
    // open draft.
    JobItemRowFacts chosenCall = rpFacts(rpItem(JobItemType::draft, JobItemStatus::new_));
    chosenCall.state.callActionId = send.id;
    JobItem calling = rpItem(JobItemType::draft, JobItemStatus::waiting);
    calling.closingCall = JobCallRecord();
    calling.closingCall->actionId = send.id;
    // A failed closing call still counts as unfinished: the row belongs to the call until it is
    // settled, and it offers no menu.
    calling.closingCall->state = JobCallRecord::State::failed;
    JobItemRowFacts linked = rpFacts(std::nullopt);
    linked.item.url = QStringLiteral("https://example.com/a");
    // Each of these facts has at most one field set, so a case shows what that field alone does
    // for the menu.
    JobRowMenuFacts none;
    JobRowMenuFacts run;
    run.hasRun = true;
    JobRowMenuFacts showRun;
    showRun.hasShowRun = true;
    JobRowMenuFacts pane;
    pane.harnessTakesPrompt = true;
    struct Case {
        const char *name;
        JobItemRowFacts facts;
        JobRowMenuFacts menu;
        bool offers;
        bool diffButtons;
    };
    // A call in the row hides the menu even when there is a run that would otherwise bring it up.
    // An agent that takes a prompt is enough for a done item, but not for a row that filed
    // nothing; that one needs a link or a run.
    const Case cases[] = {
        {"an open item", rpFacts(rpItem(JobItemType::note, JobItemStatus::new_)), none, true, false},
        {"an open change", rpFacts(change), none, true, true},
        {"a call chosen in the row", chosenCall, run, false, false},
        {"an unfinished closing call", rpFacts(calling), run, false, false},
        {"a row that filed nothing, with a link", linked, none, true, false},
        {"a row that filed nothing, on a run", rpFacts(std::nullopt), run, true, false},
        {"a row that filed nothing, bare", rpFacts(std::nullopt), pane, false, false},
        {"a done item with a run to show", rpFacts(rpItem(JobItemType::note, JobItemStatus::done)), showRun, true,
         false},
        {"a done item the agent can take", rpFacts(rpItem(JobItemType::note, JobItemStatus::done)), pane, true, false},
        {"a done item, nothing else", rpFacts(rpItem(JobItemType::note, JobItemStatus::done)), none, false, false},
        {"a closed change", rpFacts([&] {
             // Works on its own copy, so the open change used earlier in the table keeps its
             // status.
             JobItem closed = change;
             closed.status = JobItemStatus::dismissed;
             return closed;
         }()),
         none, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(jobRowOffersMoreMenu(c.facts, job, c.menu), c.offers) << c.name;
        EXPECT_EQ(jobRowShowsDiffButtons(c.facts), c.diffButtons) << c.name;
    }

    // The menu's Reject says what rejecting does.
    JobRowMenuFacts now;
    now.now = QDateTime::currentDateTimeUtc();
    const QList<JobRowMenuEntry> entries =
        jobRowMenu(rpFacts(rpItem(JobItemType::draft, JobItemStatus::new_)), job, std::nullopt, now);
    // The entry is searched by kind, so this check doesn't depend on its place in the menu. The
    // ASSERT below must come before reject-> is used, because the search gives end() when nothing
    // matches.
    const auto reject = std::find_if(entries.begin(), entries.end(),
                                     [](const JobRowMenuEntry &entry) { return entry.kind == JobRowMenuKind::reject; });
    ASSERT_NE(reject, entries.end());
    // Compared with the function that gives the explanation and not with a written-out sentence,
    // so the wording can change in one place while the menu still has to use it.
    EXPECT_EQ(reject->help, jobItemClosingExplanation(JobItemType::draft, JobItemClosing::reject));
}

TEST(ItemRowDecisions, RunningLineNamesTheActionOnlyWhenTheRunnerAndJobKnowIt)
{
    Job job;
    JobAction fix;
    fix.id = QUuid::createUuid();
    fix.name = QStringLiteral("Fix");
    job.actions = {fix};
    JobItem running = rpItem(JobItemType::note, JobItemStatus::running);
    JobRun actionRun = rpRun(JobRunState::running);
    actionRun.actionId = fix.id;
    JobItem withRun = running;
    // The running action's run is the last id in the list, after an unrelated one. Its id matches
    // the run that the cases pass as lastRun.
    withRun.actionRunIds = {QUuid::createUuid(), actionRun.id};
    // This copy and the next keep the run's id, so they still are the item's last run; just the
    // link to an action is broken or missing.
    JobRun goneAction = actionRun;
    goneAction.actionId = QUuid::createUuid();
    JobRun noAction = actionRun;
    noAction.actionId.reset();
    const QString generic = QStringLiteral("An action is running on this item");
    // No text at all means that nothing is running on a filed item. Once the item is running there
    // is some text in each case, and the general sentence covers a missing run, a run without an
    // action and an action the job has lost.
    const struct {
        const char *name;
        std::optional<JobItem> item;
        std::optional<JobRun> lastRun;
        std::optional<QString> text;
    } cases[] = {
        {"noFiledItem", std::nullopt, actionRun, std::nullopt},
        {"notRunning", rpItem(JobItemType::note, JobItemStatus::new_), actionRun, std::nullopt},
        {"noActionRuns", running, std::nullopt, generic},
        {"lastRunUnknownToTheRunner", withRun, std::nullopt, generic},
        {"lastRunWithoutAction", withRun, noAction, generic},
        {"actionNoLongerInTheJob", withRun, goneAction, generic},
        {"actionFound", withRun, actionRun, QStringLiteral("Fix is running")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(jobRowRunningText(c.item, job, c.lastRun), c.text) << c.name;
}

// Two halves: first the line under a row, joined from the parts that apply, then what dismissing
// or rejecting does to an item. Both get the same fixed time, so stored dates can be compared
// exactly.
TEST(ItemRowDecisions, StatusLinePartsAndClosingOutcome)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'760'000'000, Qt::UTC);
    JobItem plain = rpItem(JobItemType::note, JobItemStatus::new_);
    JobItem noted = plain;
    noted.note = QStringLiteral("Seen twice");
    JobItem approved = rpItem(JobItemType::draft, JobItemStatus::done);
    approved.decision = JobItemDecision{JobItemDecision::Kind::approvedEdited, now};
    JobItem dismissedBare = rpItem(JobItemType::note, JobItemStatus::dismissed);
    dismissedBare.decision = JobItemDecision{JobItemDecision::Kind::dismissed, now};
    JobItem dismissedWhy = dismissedBare;
    dismissedWhy.reason = QStringLiteral("not ours");
    // Together with the reason this gives a line of three parts. The bare dismissal it was copied
    // from gives no line, since the row's status already says Dismissed.
    dismissedWhy.timesFiledSinceDismissed = 2;
    JobItem changedClosed = rpItem(JobItemType::note, JobItemStatus::done);
    // An empty update is enough, because the line depends on whether one is pending and not on its
    // contents. On a closed item it is told in this line; on the open item below the line stays
    // empty.
    changedClosed.pendingUpdate = JobItemUpdate();
    JobItem changedOpen = plain;
    changedOpen.pendingUpdate = JobItemUpdate();
    JobItem snoozedPast = plain;
    // A snooze that ended a day ago leaves no trace in the line, though the date is still stored
    // on the item.
    snoozedPast.snoozedUntil = now.addDays(-1);
    const struct {
        const char *name;
        JobItem item;
        std::optional<QString> line;
    } lines[] = {
        {"plainNew", plain, std::nullopt},
        {"note", noted, QStringLiteral("Seen twice")},
        {"decision", approved, QStringLiteral("Approved with your edit")},
        {"bareDismissal", dismissedBare, std::nullopt},
        {"reasonAndRefiled", dismissedWhy,
         QStringLiteral("Dismissed \u00B7 Why: not ours \u00B7 Filed again 2 times since you dismissed it")},
        {"sourceChangedWhileClosed", changedClosed, QStringLiteral("The source changed since this was prepared")},
        {"sourceChangedWhileOpenShowsTheBoxInstead", changedOpen, std::nullopt},
        {"snoozePassed", snoozedPast, std::nullopt},
    };
    for (const auto &c : lines)
        EXPECT_EQ(jobRowStatusLine(rpFacts(c.item), now), c.line) << c.name;
    JobItem snoozed = plain;
    // An hour ahead, so the snooze still runs. The check below compares just the start of the line
    // and leaves open how the time is written.
    snoozed.snoozedUntil = now.addSecs(3600);
    const std::optional<QString> snoozeLine = jobRowStatusLine(rpFacts(snoozed), now);
    ASSERT_TRUE(snoozeLine);
    EXPECT_TRUE(snoozeLine->startsWith(QStringLiteral("Snoozed until "))) << snoozeLine->toStdString();

    JobItem calling = plain;
    calling.closingCall = JobCallRecord();
    calling.closingCall->state = JobCallRecord::State::calling;
    JobItem open = plain;
    // The snooze and the count of 3 are set so that closing the item has something to clear; on
    // fresh fields the later checks would pass without any clearing.
    open.snoozedUntil = now.addDays(1);
    open.timesFiledSinceDismissed = 3;
    // A case expects a refusal, a decision or neither. Neither is the item that is already
    // dismissed: closing it again is no error, but it gives no changed item either.
    const struct {
        const char *name;
        std::optional<JobItem> current;
        JobItemClosing closing;
        QString why;
        std::optional<QString> refusal;
        std::optional<JobItemDecision::Kind> decision;
        std::optional<QString> reason;
    } closings[] = {
        {"running",
         rpItem(JobItemType::note, JobItemStatus::running),
         JobItemClosing::dismiss,
         {},
         QStringLiteral("An action is running on this item. Stop the run first."),
         std::nullopt,
         std::nullopt},
        {"closingCallRunning",
         calling,
         JobItemClosing::reject,
         {},
         QStringLiteral("A closing call is running on this item. Wait until it ends."),
         std::nullopt,
         std::nullopt},
        {"alreadyDismissed", dismissedBare, JobItemClosing::dismiss, {}, std::nullopt, std::nullopt, std::nullopt},
        {"dismissWithoutReason",
         open,
         JobItemClosing::dismiss,
         {},
         std::nullopt,
         JobItemDecision::Kind::dismissed,
         std::nullopt},
        {"rejectWithReason", open, JobItemClosing::reject, QStringLiteral("  wrong tone\nagain "), std::nullopt,
         JobItemDecision::Kind::rejected, QStringLiteral("wrong tone again")},
    };
    for (const auto &c : closings) {
        // Two enums are in play: JobItemClosing is what the user asks for, and the decision's kind
        // is what gets stored on the item.
        const JobItemDecision::Kind kind =
            c.closing == JobItemClosing::reject ? JobItemDecision::Kind::rejected : JobItemDecision::Kind::dismissed;
        std::optional<QString> refusal;
        std::optional<JobItem> closed;
        // dismissedItem can end in three ways: it throws a refusal, returns nothing or returns the
        // closed item. After a throw the assignment hasn't happened, so closed stays empty and the
        // checks below work for all three.
        try {
            closed =
                JobRunner::dismissedItem(*c.current, kind, c.why.isEmpty() ? std::nullopt : std::optional(c.why), now);
        } catch (const JobRunner::ItemChangeError &error) {
            refusal = error.description();
        }
        EXPECT_EQ(refusal, c.refusal) << c.name;
        // This must stop the test on a mismatch, because the lines below read *c.decision once
        // there is a closed item.
        ASSERT_EQ(closed.has_value(), c.decision.has_value()) << c.name;
        if (!closed)
            continue;
        // Rejecting ends in the status dismissed as well. Just the stored decision tells the two
        // apart, so code that needs the difference must look there.
        EXPECT_EQ(closed->status, JobItemStatus::dismissed) << c.name;
        EXPECT_EQ(closed->decision, (JobItemDecision{*c.decision, now})) << c.name;
        // A reason becomes a single line: "  wrong tone\\nagain " is stored as "wrong tone again",
        // without the outer spaces and with a space for the line break.
        EXPECT_EQ(closed->reason, c.reason) << c.name;
        // The count of 3 starts over, because it says how often the item was filed since the
        // latest dismissal.
        EXPECT_EQ(closed->timesFiledSinceDismissed, 0) << c.name;
        EXPECT_EQ(closed->snoozedUntil, std::nullopt) << c.name;
        EXPECT_EQ(closed->updatedAt, now) << c.name;
    }
}

// The base job meets all the conditions and gives a time. Each copy then breaks exactly one of
// them, so an empty answer can be put down to that one.
TEST(ItemRowDecisions, SnoozeOffersTheNextRunOnlyForAScheduleOnThisComputer)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'760'000'000, Qt::UTC);
    Job job;
    job.schedule = JobSchedule::Daily{{JobTime{9, 0}}};
    job.isScheduleOn = true;
    job.runsOn = thisComputer();
    EXPECT_TRUE(jobRowSnoozeNextRun(job, now).has_value());
    Job off = job;
    off.isScheduleOn = false;
    Job elsewhere = job;
    // Just the id differs; the copy still has a computer set, so this is a different case from
    // nowhere, which has none.
    elsewhere.runsOn->id = QStringLiteral("another-computer");
    Job nowhere = job;
    nowhere.runsOn.reset();
    Job manual = job;
    // The default schedule has no times, so there is no next run to wait for even though the
    // schedule is switched on.
    manual.schedule = JobSchedule();
    for (const Job &none : {off, elsewhere, nowhere, manual})
        EXPECT_EQ(jobRowSnoozeNextRun(none, now), std::nullopt);
}
