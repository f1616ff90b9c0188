// The review of a worktree change and the call row: the tests' state as a table, line counts, the
// code-file sentence, the test output only inside the run's folder, the branch copied to the
// clipboard; the buttons over a real runner, with I've Reviewed These Files of an unconfirmed job
// opening the review instead of starting the tests; the call row's model as a table (outcomes,
// headings, notes, buttons) and its retry question.

#include "JobReviewRunnerFixture.h"
#include "UiTestSupport.h"

#include "job_views/JobCallRow.h"
#include "job_views/JobDiffReviewViews.h"
#include "support/EventLoop.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

// Checks the diff review and the call row on two levels: static functions and models get
// hand-built worktrees, items and call records, and then the widgets are clicked over the
// fixture's runner. A click acts on the runner, so the item is read back with itemWithId to see
// what was stored. The openReview and ask callbacks set up here only keep the request and its
// continuation, which lets a test look at the state in between and then decide when to go on and
// with which answer. The steps inside a widget test build on each other, so their order matters.
TEST(JobDiffReviewModel, TestsLookAndFiles)
{
    struct Case {
        JobWorktreeTests tests;
        const char *symbol;
        JobTestsLook::Tint tint;
    };
    using Tint = JobTestsLook::Tint;
    // Three states without a result share the minus and four failures share the red cross, so
    // symbol and tint alone don't tell them apart. The table isn't tied to the enum: a new state
    // needs its own row here.
    const Case cases[] = {
        {JobWorktreeTests::notRun, "minus.circle", Tint::secondary},
        {JobWorktreeTests::runDidNotFinish, "minus.circle", Tint::secondary},
        {JobWorktreeTests::worktreeProblem, "minus.circle", Tint::secondary},
        {JobWorktreeTests::waitingForReview, "pause.circle", Tint::secondary},
        {JobWorktreeTests::running, "play.circle", Tint::accent},
        {JobWorktreeTests::passed, "checkmark.circle.fill", Tint::green},
        {JobWorktreeTests::failed, "xmark.circle.fill", Tint::red},
        {JobWorktreeTests::timedOut, "xmark.circle.fill", Tint::red},
        {JobWorktreeTests::noSandbox, "xmark.circle.fill", Tint::red},
        {JobWorktreeTests::couldNotRun, "xmark.circle.fill", Tint::red},
    };
    // No exit code is set in this loop, and then the tooltip just repeats the text. The passed
    // worktree after the loop has exit code 0 and gets a tooltip of its own.
    for (const Case &c : cases) {
        JobItemWorktree worktree;
        worktree.tests = c.tests;
        const JobTestsLook look = JobDiffSummary::testsLook(worktree);
        EXPECT_EQ(look.symbol, QString::fromLatin1(c.symbol)) << int(c.tests);
        EXPECT_EQ(look.tint, c.tint) << int(c.tests);
        EXPECT_EQ(look.tooltip, look.text) << int(c.tests);
    }
    JobItemWorktree passed;
    passed.tests = JobWorktreeTests::passed;
    passed.testExitCode = 0;
    EXPECT_EQ(JobDiffSummary::testsLook(passed).text, QStringLiteral("Tests passed"));
    EXPECT_EQ(JobDiffSummary::testsLook(passed).tooltip, QStringLiteral("The test command exited with code 0"));

    // Twelve added and four removed lines read as +12 and −4, where the minus is the character
    // U+2212 and not a hyphen.
    JobWorktreeFile text;
    text.addedLines = 12;
    text.removedLines = 4;
    EXPECT_EQ(JobDiffDetails::lineCounts(text), QStringLiteral("+12 \u22124"));
    // Without line counts the function returns no text at all, rather than a pair of zeros.
    JobWorktreeFile binary;
    EXPECT_FALSE(JobDiffDetails::lineCounts(binary));
    // The flag picks the ending: true still asks for the button press, false reports the review as
    // done. Only the endings are compared, so the sentence before them can change freely.
    EXPECT_TRUE(JobDiffDetails::codeFilesSentence(true).endsWith(QStringLiteral("press I've Reviewed These Files.")));
    EXPECT_TRUE(JobDiffDetails::codeFilesSentence(false).endsWith(QStringLiteral("You reviewed them.")));

    TempDir run;
    run.write(QStringLiteral("tests.txt"), QByteArray("ok\n"));
    // Both calls use the same run folder and differ only in testsPath, so the location of that
    // path decides whether a test output is offered.
    JobItemWorktree withOutput;
    withOutput.runFolder = run.path();
    withOutput.testsPath = run.filePath(QStringLiteral("tests.txt"));
    EXPECT_TRUE(JobDiffDetails::testOutputPath(withOutput));
    withOutput.testsPath = QStringLiteral("/etc/hostname");
    EXPECT_FALSE(JobDiffDetails::testOutputPath(withOutput)) << "outside the run's folder";
}

// Follows one change from unreviewed code files to started tests. The job is unconfirmed at first,
// so pressing the button records the review of the files but leaves the start of the tests to the
// continuation handed to openReview.
TEST(JobDiffReviewViewsTest, SummaryDetailsAndButtons)
{
    ItemListRunner f;
    f.confirmed = false;
    Theme theme;
    JobItemWorktree worktree;
    worktree.branch = QStringLiteral("job/fix-export");
    worktree.baseBranch = QStringLiteral("main");
    JobDiffSummary summary(theme, worktree);
    // Clicked twice, because a second copy has to leave the same branch on the clipboard and the
    // same tooltip on the button.
    summary.branchButton()->click();
    summary.branchButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("job/fix-export"));
    EXPECT_EQ(summary.branchButton()->toolTip(), QStringLiteral("Copied"));

    // A change made by "Fix" in a worktree; its code files wait for the review and its tests for that.
    JobRun actionRun = f.run();
    // actionRun is a local variable, so the action set on it reaches the runner only through
    // saveRun. The follow-up expected further down carries this action's name.
    actionRun.actionId = f.job.actions[0].id;
    f.runner->saveRun(actionRun);
    JobItem item = f.item(QStringLiteral("change"), JobItemType::diff, actionRun.id);
    // The folder is created on disk but gitDirectory stays unset, and that is what keeps the
    // button for reviewing the changes disabled later.
    worktree.path = f.profile.filePath(QStringLiteral("wt"));
    QDir().mkpath(worktree.path);
    worktree.tests = JobWorktreeTests::waitingForReview;
    JobWorktreeFile code;
    code.path = QStringLiteral("package.json");
    code.status = QStringLiteral("M");
    code.runsCode = true;
    worktree.files = {code};
    // The item takes the worktree only after its path, test state and files are filled in, and it
    // must be stored before the buttons ask the runner to change it.
    item.worktree = worktree;
    item.codeFilesChanged = {code.path};
    f.runner->storeItem(item);

    JobItemReviewEnvironment env;
    env.theme = &theme;
    env.runner = f.runner.get();
    // Reads the flag through the reference at each call, so setting f.confirmed later changes the
    // answer without building a new environment.
    env.isApproved = [&f](const Job &) { return f.confirmed; };
    std::optional<JobReviewFollowUp> asked;
    std::function<void()> afterConfirm;
    // Keeps the follow-up and the continuation without running anything, which leaves the job
    // waiting as if the review were still open.
    env.openReview = [&](const QUuid &, const JobReviewFollowUp &followUp, std::function<void()> after) {
        asked = followUp;
        afterConfirm = std::move(after);
    };
    env.jobWithId = [&f](const QUuid &) -> std::optional<Job> { return f.job; };
    env.clock = [&f] { return f.now; };

    JobDiffDetails details(env, worktree, true);
    EXPECT_EQ(details.diffButton(), nullptr) << "no saved diff";
    EXPECT_EQ(details.testOutputButton(), nullptr);

    std::optional<QString> lastError;
    int rejects = 0;
    // The reject callback only counts, so the item stays open and can still go through the review
    // steps that follow.
    JobDiffButtons buttons(
        env, item, f.job, [&] { ++rejects; }, [&](const std::optional<QString> &e) { lastError = e; });
    EXPECT_FALSE(buttons.reviewChangesButton()->isEnabled()) << "no git directory";
    EXPECT_EQ(buttons.reviewChangesButton()->toolTip(), QStringLiteral("The worktree is gone"));
    // The widget is never shown, so isVisible would be false in either case. isHidden tells
    // whether the button itself was hidden.
    EXPECT_FALSE(buttons.reviewedFilesButton()->isHidden());
    buttons.rejectButton()->click();
    EXPECT_EQ(rejects, 1);

    buttons.reviewedFilesButton()->click();
    ASSERT_TRUE(asked);
    EXPECT_EQ(*asked, JobReviewFollowUp(JobReviewFollowUp::Kind::startTests, QStringLiteral("Fix")));
    // Read back from the runner because the local item is from before the click. The review time
    // is stored at once, while the tests keep waiting for the job to be confirmed.
    const JobItem stored = *f.runner->itemWithId(f.job.id, item.id);
    EXPECT_TRUE(stored.codeFilesReviewedAt);
    EXPECT_EQ(stored.worktree->tests, JobWorktreeTests::waitingForReview);
    EXPECT_TRUE(buttons.reviewedFilesButton()->isHidden()) << "the runner's publication hides the button";
    // The flag has to be set before the continuation runs, since the continuation is meant for a
    // confirmed job. Afterwards only leaving waitingForReview is checked, not which state the
    // tests reach.
    f.confirmed = true;
    afterConfirm();
    EXPECT_NE(f.runner->itemWithId(f.job.id, item.id)->worktree->tests, JobWorktreeTests::waitingForReview);
}

// Builds the model directly, without a widget: first for an item without a call, then for a record
// in each of four states, then for a record of another action and for pictures.
TEST(JobCallRowModelTest, OutcomesHeadingsAndButtons)
{
    JobAction action;
    action.id = QUuid::createUuid();
    action.name = QStringLiteral("Send");
    action.kind = JobActionKind::run;
    JobCommandCall command;
    command.program = QStringLiteral("/usr/local/bin/notify");
    command.arguments = {QStringLiteral("{text}")};
    command.textInput = JobCallTextInput::stdin;
    action.call = JobCall(command);
    action.environment = {QStringLiteral("TOKEN")};
    JobItem item;
    item.type = JobItemType::draft;
    // The variant holds either the lines of the call or a sentence that says why there are none.
    // The second line contains a line break, as an argument may.
    const auto preview = [] {
        return std::variant<QStringList, QString>(
            QStringList{QStringLiteral("/usr/local/bin/notify"), QStringLiteral("hello\nthere")});
    };

    // With the last flag false the help names no shortcut. The table below passes true and expects
    // the Ctrl+Return ending.
    JobCallRowModel fresh = JobCallRowModel::make(item, action, false, false, preview);
    EXPECT_FALSE(fresh.outcome);
    EXPECT_EQ(fresh.heading, QStringLiteral("Approve makes this call:"));
    EXPECT_EQ(fresh.mainTitle, QStringLiteral("Make Call"));
    EXPECT_TRUE(fresh.mainEnabled);
    EXPECT_FALSE(fresh.showsCancel);
    EXPECT_EQ(fresh.mainHelp, QStringLiteral("Runs the call shown above once"));
    // The notes are joined by line breaks in a fixed order: the environment, the way the text goes
    // in, then the hint that the text is locked.
    EXPECT_EQ(fresh.notes,
              QStringLiteral("Gets TOKEN from your login environment\nText goes in on standard input\n"
                             "The text in the box above is what goes in. It can't be edited while this "
                             "row is open."));
    // The first line is indented by two spaces and its continuation by four, so the lines of one
    // argument can be told from the start of the next.
    EXPECT_EQ(JobCallRowModel::indented(QStringLiteral("hello\nthere")), QStringLiteral("  hello\n    there"));

    struct Case {
        JobCallRecord::State state;
        const char *symbol;
        const char *outcome;
        const char *heading;
        const char *title;
        bool waiting;
    };
    // A failed call puts its own words before the recorded error, while an unknown one shows the
    // error alone. The calling row leaves symbol and outcome empty because the loop moves on
    // before it compares them.
    const Case cases[] = {
        {JobCallRecord::State::succeeded, "checkmark.circle.fill", "Call made", "Approve makes this call:", "Make Call",
         false},
        {JobCallRecord::State::failed, "xmark.octagon.fill", "Call failed: notify exited with code 2",
         "Approve makes this call:", "Try Again", false},
        {JobCallRecord::State::unknown, "questionmark.circle.fill", "notify exited with code 2",
         "Approve makes this call:", "Try Again", false},
        {JobCallRecord::State::calling, "", "", "Calling:", "Make Call", true},
    };
    for (const Case &c : cases) {
        JobItem recorded = item;
        JobCallRecord record;
        record.actionId = action.id;
        record.program = command.program;
        record.state = c.state;
        // The calling record keeps this error too and still has to give no outcome. Only a
        // succeeded call has it removed.
        record.error = QStringLiteral("notify exited with code 2");
        if (c.state == JobCallRecord::State::succeeded)
            record.error.reset();
        // The line breaks around the output are trimmed, so the expected entry is just the word
        // between them.
        record.output = QStringLiteral("\nsent\n");
        record.errorOutput = QString();
        recorded.closingCall = record;
        const JobCallRowModel model = JobCallRowModel::make(recorded, action, false, true, preview);
        EXPECT_EQ(model.heading, QString::fromLatin1(c.heading)) << int(c.state);
        EXPECT_EQ(model.isWaiting, c.waiting) << int(c.state);
        EXPECT_EQ(model.mainTitle, QString::fromLatin1(c.title)) << int(c.state);
        EXPECT_EQ(model.mainHelp, QStringLiteral("Runs the call shown above once (Ctrl+Return)"));
        if (c.state == JobCallRecord::State::calling) {
            EXPECT_FALSE(model.outcome);
            // The program is named by the last part of its path, so /usr/local/bin/notify becomes
            // notify.
            EXPECT_EQ(model.waitingText, QStringLiteral("Waiting for notify to finish"));
            continue;
        }
        ASSERT_TRUE(model.outcome) << int(c.state);
        EXPECT_EQ(model.outcome->symbol, QString::fromLatin1(c.symbol));
        EXPECT_EQ(model.outcome->text, QString::fromLatin1(c.outcome));
        EXPECT_EQ(model.outputs, QStringList{QStringLiteral("sent")}) << "empty error output is left out";
    }

    // A record of another action counts as none; a reason instead of lines disables the button.
    JobItem other = item;
    JobCallRecord elsewhere;
    // A fresh id matches no action of this test, so the failed state of this record must not show
    // up in the model.
    elsewhere.actionId = QUuid::createUuid();
    elsewhere.state = JobCallRecord::State::failed;
    other.closingCall = elsewhere;
    const JobCallRowModel refused = JobCallRowModel::make(other, action, false, false, [] {
        return std::variant<QStringList, QString>(QStringLiteral("Send has no value for {text}"));
    });
    EXPECT_FALSE(refused.outcome);
    EXPECT_FALSE(refused.mainEnabled);

    // Pictures passed as an argument get a line limit of 0 and a closing note on how their paths
    // are joined.
    JobItem pictures;
    pictures.type = JobItemType::images;
    command.textInput = JobCallTextInput::argument;
    action.call = JobCall(command);
    const JobCallRowModel images = JobCallRowModel::make(pictures, action, false, false, preview);
    EXPECT_EQ(images.argumentLineLimit, 0);
    EXPECT_TRUE(
        images.notes.endsWith(QStringLiteral("The paths of the pictures are one argument, one path per line.")));

    // The record has no error text, and the message still opens with a full sentence before it
    // names the program.
    JobCallRecord unknown;
    unknown.program = QStringLiteral("/usr/local/bin/notify");
    const ConfirmationRequest retry = JobCallRowModel::retryRequest(unknown, {});
    EXPECT_EQ(retry.title, QStringLiteral("The last attempt may have gone through. Check before you try again."));
    EXPECT_EQ(retry.message,
              QStringLiteral("Unknown whether the call went through. Look at notify's side first, so "
                             "the call isn't made twice."));
    ASSERT_EQ(retry.buttons.size(), 2);
    EXPECT_EQ(retry.buttons[0].title, QStringLiteral("Try Again"));
}

// An unknown outcome may mean that the call went through, so Try Again has to ask before it starts
// anything. The question is cancelled here and the row must stay idle.
TEST(JobCallRowTest, UnknownOutcomeAsksFirst)
{
    ItemListRunner f;
    Theme theme;
    JobAction action;
    action.id = QUuid::createUuid();
    action.name = QStringLiteral("Send");
    action.kind = JobActionKind::call;
    JobCommandCall command;
    command.program = QStringLiteral("/usr/local/bin/notify");
    action.call = JobCall(command);
    JobItem item;
    item.id = QUuid::createUuid();
    item.jobId = f.job.id;
    JobCallRecord record;
    record.actionId = action.id;
    record.program = command.program;
    record.state = JobCallRecord::State::unknown;
    record.error = QStringLiteral("Unknown whether the call went through");
    item.closingCall = record;
    JobItemReviewEnvironment env;
    env.theme = &theme;
    env.runner = f.runner.get();
    QList<ConfirmationRequest> asked;
    std::function<void(std::optional<int>)> answer;
    // Keeps the reply, so the click returns with the question still open, and the test gives the
    // answer afterwards.
    env.ask = [&](const ConfirmationRequest &request, std::function<void(std::optional<int>)> reply) {
        asked.append(request);
        answer = std::move(reply);
    };
    int cancels = 0;
    JobCallRow row(env, item, f.job, action, [&] { ++cancels; }, {});
    ASSERT_NE(row.mainButton(), nullptr);
    EXPECT_EQ(row.mainButton()->text(), QStringLiteral("Try Again"));
    row.mainButton()->click();
    // Has to stop the test on failure: without a question the kept reply is empty, and calling an
    // empty std::function throws.
    ASSERT_EQ(asked.size(), 1);
    answer(1); // Cancel
    EXPECT_FALSE(row.isStarting());
    // The row's own Cancel is separate from the one in the question. The count of 1 after this
    // click shows that cancelling the question didn't close the row.
    row.cancelButton()->click();
    EXPECT_EQ(cancels, 1);
}
