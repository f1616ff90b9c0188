// What an item offers and needs: open and waiting states, the actions and calls it offers, the
// refusals to reopen it (with real worktree folders), its outcome lines and the rows that show a
// pending update.

#include "jobs/JobItem.h"

#include "support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// The kind and the call are set separately, so a test can build an action of the call kind that
// has no call to make.
JobAction action(const char *name, JobActionKind kind, bool withCall)
{
    JobAction a;
    a.id = QUuid::createUuid();
    a.name = QString::fromUtf8(name);
    a.kind = kind;
    if (withCall)
        a.call = JobCall(JobCommandCall{QStringLiteral("/usr/bin/true"), {}, std::nullopt});
    return a;
}

// Keeps the actions in the order given; the tests below pick them out by index.
Job jobWith(QList<JobAction> actions)
{
    Job job;
    job.id = QUuid::createUuid();
    job.actions = std::move(actions);
    return job;
}

JobItem item(JobItemType type, JobItemStatus status, QStringList actions = {})
{
    JobItem i;
    i.id = QUuid::createUuid();
    i.type = type;
    i.status = status;
    i.actions = std::move(actions);
    return i;
}

} // namespace

// Walks single items through small changes, so each expectation depends on the state left by the
// lines before it.
TEST(JobItemRules, OpenStatesAndTypes)
{
    EXPECT_TRUE(isOpen(JobItemStatus::new_));
    EXPECT_TRUE(isOpen(JobItemStatus::running));
    EXPECT_TRUE(isOpen(JobItemStatus::waiting));
    EXPECT_FALSE(isOpen(JobItemStatus::done));
    EXPECT_FALSE(isOpen(JobItemStatus::dismissed));
    EXPECT_TRUE(isDraftOrImages(JobItemType::images));
    EXPECT_FALSE(isDraftOrImages(JobItemType::question));

    EXPECT_TRUE(item(JobItemType::draft, JobItemStatus::waiting).isPrepared());
    EXPECT_FALSE(item(JobItemType::draft, JobItemStatus::new_).isPrepared());
    // A note counts as prepared through its prepared call, and only while it is open: the same id
    // gives false when done and true when new. A waiting draft needs no such id.
    JobItem prepared = item(JobItemType::note, JobItemStatus::done);
    prepared.preparedCallActionId = QUuid::createUuid();
    EXPECT_FALSE(prepared.isPrepared());
    prepared.status = JobItemStatus::new_;
    EXPECT_TRUE(prepared.isPrepared());

    JobItem diff = item(JobItemType::diff, JobItemStatus::new_);
    EXPECT_FALSE(diff.diffNeedsAttention());
    diff.worktree = JobItemWorktree();
    diff.worktree->tests = JobWorktreeTests::passed;
    diff.codeFilesChanged = {QStringLiteral("run.sh")};
    diff.codeFilesReviewedAt = QDateTime::currentDateTimeUtc();
    EXPECT_FALSE(diff.diffNeedsAttention());
    // The changed script has been reviewed, so the tests that timed out are the only reason for
    // attention here.
    diff.worktree->tests = JobWorktreeTests::timedOut;
    EXPECT_TRUE(diff.diffNeedsAttention());
    diff.worktree->tests = JobWorktreeTests::worktreeProblem;
    EXPECT_FALSE(diff.diffNeedsAttention());
    // The worktreeProblem state alone gave false just above. Taking the review time away leaves
    // run.sh changed and unreviewed, and that is what turns the answer to true.
    diff.codeFilesReviewedAt.reset();
    EXPECT_TRUE(diff.diffNeedsAttention());
    // The copy keeps the worktree and the unreviewed script, so only the type makes the
    // difference.
    JobItem note = diff;
    note.type = JobItemType::note;
    EXPECT_FALSE(note.diffNeedsAttention());
}

// Names are looked up separately for runs and for calls, so one name can give both. Fix has a run
// action at index 0 and a call action at index 1, and each lookup finds its own.
TEST(JobItemRules, RunActionsBeforeCallActionsOfOneName)
{
    const Job job = jobWith({action("Fix", JobActionKind::run, false), action("Fix", JobActionKind::call, true),
                             action("Close", JobActionKind::call, false), action("Close", JobActionKind::call, true)});
    const JobItem i =
        item(JobItemType::note, JobItemStatus::waiting,
             {QStringLiteral("Fix"), QStringLiteral("Close"), QStringLiteral("Gone"), QStringLiteral("Fix")});
    // Close has only call actions and Gone matches nothing, so both drop out. Fix is listed twice
    // and stays twice.
    EXPECT_EQ(i.actionsForRow(job), (QStringList{QStringLiteral("Fix"), QStringLiteral("Fix")}));
    const QList<JobAction> calls = i.availableActions(job);
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[0].id, job.actions[1].id);
    // The Close at index 2 has no call to make, so the lookup passes over it and takes the one at
    // index 3.
    EXPECT_EQ(calls[1].id, job.actions[3].id);
    // Canonically equal names match: "é" composed and decomposed.
    const Job accented = jobWith({action("R\xc3\xa9sum\xc3\xa9", JobActionKind::run, false)});
    // The composed name has 6 code units and the decomposed one 8, so a plain QString comparison
    // would find them different. The names have to be normalized before they are compared.
    EXPECT_EQ(item(JobItemType::note, JobItemStatus::new_, {QString::fromUtf8("Re\xcc\x81sume\xcc\x81")})
                  .actionsForRow(accented)
                  .size(),
              1);
}

// The make function gets both item and job by reference, so a case can change the item and also
// read ids from the job.
struct NeedsCase {
    const char *name;
    std::function<void(JobItem &, Job &)> make;
    bool needs;
};

class JobItemNeedsUser : public testing::TestWithParam<NeedsCase> {};

// Every case starts from a waiting note without actions, which needs nothing. The order of the two
// job actions matters: the table takes the Send call as job.actions[1].
TEST_P(JobItemNeedsUser, Decides)
{
    JobItem i = item(JobItemType::note, JobItemStatus::waiting);
    Job job = jobWith({action("Fix", JobActionKind::run, false), action("Send", JobActionKind::call, true)});
    GetParam().make(i, job);
    EXPECT_EQ(i.needsUserAction(job), GetParam().needs);
}

// An action name on a note counts only if the job has an action of that name: Fix and Send need
// the user, Other does not.
INSTANTIATE_TEST_SUITE_P(
    Table, JobItemNeedsUser,
    testing::Values(
        NeedsCase{"plainNote", [](JobItem &, Job &) {}, false},
        NeedsCase{"noteWithRunAction", [](JobItem &i, Job &) { i.actions = {QStringLiteral("Fix")}; }, true},
        NeedsCase{"noteWithUnknownAction", [](JobItem &i, Job &) { i.actions = {QStringLiteral("Other")}; }, false},
        NeedsCase{"noteWithCallAction", [](JobItem &i, Job &) { i.actions = {QStringLiteral("Send")}; }, true},
        NeedsCase{"doneDraft",
                  [](JobItem &i, Job &) {
                      i.type = JobItemType::draft;
                      i.status = JobItemStatus::done;
                  },
                  false},
        NeedsCase{"runningQuestion",
                  [](JobItem &i, Job &) {
                      i.type = JobItemType::question;
                      i.status = JobItemStatus::running;
                  },
                  false},
        NeedsCase{"newImages", [](JobItem &i, Job &) { i.type = JobItemType::images; }, true},
        NeedsCase{"pendingUpdate", [](JobItem &i, Job &) { i.pendingUpdate = JobItemUpdate(); }, true},
        NeedsCase{"diffWithWorktree",
                  [](JobItem &i, Job &) {
                      // The worktree decides for a diff: with one the user is needed, and the same
                      // type without one is not.
                      i.type = JobItemType::diff;
                      i.status = JobItemStatus::new_;
                      i.worktree = JobItemWorktree();
                  },
                  true},
        NeedsCase{"diffWithoutWorktree", [](JobItem &i, Job &) { i.type = JobItemType::diff; }, false},
        NeedsCase{"failedCallOfExistingAction",
                  [](JobItem &i, Job &job) {
                      // A failed call asks for the user as long as its action is still in the job.
                      // The next case changes only the state to succeeded, and the need is gone.
                      i.closingCall = JobCallRecord();
                      i.closingCall->actionId = job.actions[1].id;
                      i.closingCall->state = JobCallRecord::State::failed;
                  },
                  true},
        NeedsCase{"succeededCall",
                  [](JobItem &i, Job &job) {
                      i.closingCall = JobCallRecord();
                      i.closingCall->actionId = job.actions[1].id;
                      i.closingCall->state = JobCallRecord::State::succeeded;
                  },
                  false},
        NeedsCase{"unknownCallOfRemovedAction",
                  [](JobItem &i, Job &) {
                      // A fresh id matches neither action of the job, as if the action had been
                      // removed. The unknown outcome then asks nothing of the user.
                      i.closingCall = JobCallRecord();
                      i.closingCall->actionId = QUuid::createUuid();
                      i.closingCall->state = JobCallRecord::State::unknown;
                  },
                  false}),
    caseName);

// Uses a real folder and a real file because the answer depends on what is on disk. The argument
// matters for questions: with true, a question needs a worktree whose folder still exists.
TEST(JobItemRules, ReopenRefusals)
{
    using Kind = JobItemReopenRefusal::Kind;
    const TempDir dir;
    const QString folder = dir.filePath(QStringLiteral("wt"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = dir.write(QStringLiteral("file"), "x");

    // A running item is refused for the run itself, while a waiting one is refused because it is
    // not closed yet.
    EXPECT_EQ(item(JobItemType::note, JobItemStatus::running).reopenRefusal(false), Kind::running);
    EXPECT_EQ(item(JobItemType::diff, JobItemStatus::waiting).reopenRefusal(false), Kind::notClosed);
    JobItem check = item(JobItemType::check, JobItemStatus::dismissed);
    check.closingCall = JobCallRecord();
    // An unknown outcome does not block reopening. A call that succeeded does, and so does one
    // still marked as calling.
    check.closingCall->state = JobCallRecord::State::unknown;
    EXPECT_FALSE(check.reopenRefusal(false));
    check.closingCall->state = JobCallRecord::State::succeeded;
    EXPECT_EQ(check.reopenRefusal(false), Kind::callMade);
    check.closingCall->state = JobCallRecord::State::calling;
    EXPECT_EQ(check.reopenRefusal(false), Kind::callMade);

    JobItem diff = item(JobItemType::diff, JobItemStatus::done);
    diff.worktree = JobItemWorktree();
    diff.worktree->path = folder;
    // The test never creates this directory, yet the diff can be reopened: the path must be filled
    // in, but it is the worktree folder that is looked up on disk.
    diff.worktree->gitDirectory = QStringLiteral("/repo/.git/worktrees/wt");
    EXPECT_FALSE(diff.reopenRefusal(false));
    diff.decision = JobItemDecision{JobItemDecision::Kind::rejected, QDateTime::currentDateTimeUtc()};
    EXPECT_EQ(diff.reopenRefusal(false), Kind::diffRejected);
    // The rejection has to go first, or it would be reported in place of the missing worktree.
    diff.decision->kind = JobItemDecision::Kind::approvedUnchanged;
    diff.worktree->gitDirectory.clear();
    EXPECT_EQ(diff.reopenRefusal(false), Kind::worktreeGone);
    // Filled in again so that the path in the next line is the only thing wrong.
    diff.worktree->gitDirectory = QStringLiteral("/g");
    diff.worktree->path = file; // a file where the folder was
    EXPECT_EQ(diff.reopenRefusal(false), Kind::worktreeGone);

    JobItem question = item(JobItemType::question, JobItemStatus::done);
    EXPECT_FALSE(question.reopenRefusal(false));
    EXPECT_EQ(question.reopenRefusal(true), Kind::questionWorktreeGone);
    // At this point the diff's worktree path still names the plain file, so the copy needs its
    // path set back to the folder.
    question.worktree = diff.worktree;
    question.worktree->path = folder;
    EXPECT_FALSE(question.reopenRefusal(true));
    EXPECT_EQ(JobItemReopenRefusal(Kind::running).description(),
              QStringLiteral("An action is running on this item. Stop the run first."));
}

// The count of repeated filings is told only for dismissed items. With 0 there is no text, 1 gives
// "1 time", 2 gives "2 times", and a done item with 5 has none.
TEST(JobItemRules, RefiledAndOutcomeTexts)
{
    JobItem i = item(JobItemType::note, JobItemStatus::dismissed);
    EXPECT_FALSE(i.refiledText());
    i.timesFiledSinceDismissed = 1;
    EXPECT_EQ(i.refiledText(), QStringLiteral("Filed again 1 time since you dismissed it"));
    i.timesFiledSinceDismissed = 2;
    EXPECT_EQ(i.refiledText(), QStringLiteral("Filed again 2 times since you dismissed it"));
    i.status = JobItemStatus::done;
    i.timesFiledSinceDismissed = 5;
    EXPECT_FALSE(i.refiledText());

    EXPECT_EQ(i.outcomeText(), QStringLiteral("Done"));
    i.status = JobItemStatus::dismissed;
    EXPECT_EQ(i.outcomeText(), QStringLiteral("Dismissed"));
    // The line is built from parts joined by " · ": first the decision, or the status when there
    // is none, then the done note, then the reason.
    i.decision = JobItemDecision{JobItemDecision::Kind::dismissed, QDateTime::currentDateTimeUtc()};
    i.doneNote = QStringLiteral("merged upstream");
    EXPECT_EQ(i.outcomeText(), QStringLiteral("Dismissed · merged upstream"));
    i.status = JobItemStatus::done;
    i.decision->kind = JobItemDecision::Kind::approvedEdited;
    i.doneNote.reset();
    // An empty reason is still a reason that is set, so the line ends with "Why: " and nothing
    // after it. The lines above, with no reason set, lack that part.
    i.reason = QString();
    EXPECT_EQ(i.outcomeText(), QStringLiteral("Approved with your edit · Why: "));
    // The decision and the reason are still set, but an open item shows its state alone.
    i.status = JobItemStatus::waiting;
    EXPECT_EQ(i.outcomeText(), QStringLiteral("Waiting for you"));
}

TEST(JobItemRules, ChangeRowsOfAPendingUpdate)
{
    JobItem i = item(JobItemType::draft, JobItemStatus::waiting);
    i.title = QStringLiteral("Reply");
    // An empty detail on the item and none in the filed row count as the same, so this gives no
    // change row.
    i.detail = QString();
    EXPECT_TRUE(i.changeRows().isEmpty());
    JobResultItem row;
    row.title = QStringLiteral("Reply");
    i.pendingUpdate = JobItemUpdate{row, QUuid::createUuid(), QDateTime::currentDateTimeUtc(), 1};
    EXPECT_TRUE(i.changeRows().isEmpty());

    // From here the item and the filed row differ in several ways at once, to fix the order of the
    // rows as well as their content.
    i.fields = {{QStringLiteral("b"), QStringLiteral("1")}, {QStringLiteral("Z"), QStringLiteral("z")}};
    i.text = QStringLiteral("Thanks");
    i.editedText = QStringLiteral("Thanks a lot");
    i.paths = {QStringLiteral("/a.png"), QStringLiteral("/b.png")};
    i.blocks = QList<QJsonValue>{QJsonObject{{QStringLiteral("kind"), QStringLiteral("text")}}};
    row.text = QStringLiteral("Thanks");
    // The name b comes twice, and the first value wins: the expected row goes from 1 to 2, and the
    // 3 is not shown.
    row.fields = {{QStringLiteral("b"), QStringLiteral("2")},
                  {QStringLiteral("b"), QStringLiteral("3")},
                  {QStringLiteral("a"), QStringLiteral("x")}};
    row.actions = {QStringLiteral("Send")};
    row.paths = {QStringLiteral("/a.png")};
    // The pending update has its own copy of the row from before these changes, so the new row
    // must be assigned to it.
    i.pendingUpdate->row = row;
    const QList<JobItemChange> rows = i.changeRows();
    // Each entry is a label, the present value and the filed value, with nullopt for a side that
    // has none. Field names sort by character code, so Z comes before a. The text row compares the
    // user's edited text: the original "Thanks" equals the filed one and would have given no row.
    const QList<JobItemChange> expected{
        {QStringLiteral("Blocks"), QStringLiteral("kind: text"), std::nullopt},
        {QStringLiteral("Z"), QStringLiteral("z"), std::nullopt},
        {QStringLiteral("a"), std::nullopt, QStringLiteral("x")},
        {QStringLiteral("b"), QStringLiteral("1"), QStringLiteral("2")},
        {QStringLiteral("Actions"), std::nullopt, QStringLiteral("Send")},
        {QStringLiteral("Text"), QStringLiteral("Thanks a lot"), QStringLiteral("Thanks")},
        {QStringLiteral("Pictures"), QStringLiteral("/a.png\n/b.png"), QStringLiteral("/a.png")}};
    EXPECT_EQ(rows, expected);
}
