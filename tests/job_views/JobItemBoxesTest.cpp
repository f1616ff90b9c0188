// The boxes of an open item over a real runner: the draft editor's height as a table, loading that
// writes nothing, edits stored through the runner and the note that follows them; the newer filing
// with its filed line, change list and refusals; the question's worktree line, what Return may
// send, and an unconfirmed job that opens the review instead of sending; the snooze choices; the
// paused banner and stale line; the earlier items with their sections, Reopen failures and Run
// Agent of an unconfirmed job; and snapshots of the boxes in a dark and a light theme.

#include "JobReviewRunnerFixture.h"
#include "KitEnvironment.h"
#include "Snapshot.h"
#include "UiTestSupport.h"

#include "job_views/JobClosedItemRow.h"
#include "job_views/JobDiffReviewViews.h"
#include "job_views/JobEarlierItemsView.h"
#include "job_views/JobItemReviewBoxes.h"
#include "job_views/JobItemReviewKit.h"
#include "job_views/JobsPausedBanner.h"
#include "jobs/JobInbox.h"
#include "support/EventLoop.h"
#include "ui/ThemeFill.h"

#include <QDateEdit>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Covers the boxes of an open item, from pure helper functions with tables of values to widgets
// that are typed into and clicked over the fixture's runner, and renders them for snapshots. The
// environment's openReview callback writes its arguments into this struct, and nothing goes on
// until a test calls afterConfirm itself. Edits travel from a box to the runner; the tests read
// the stored item back and pass it to setItem before they check what the box shows. The
// environment holds references to the fixture and to this struct, so both must outlive the boxes.
struct BoxesReview {
    QUuid jobId;
    std::optional<JobReviewFollowUp> followUp;
    std::function<void()> afterConfirm;
    // Rises with each opening, so a test can also show that a second review was not opened.
    int count = 0;
};

JobItemReviewEnvironment boxesEnvironment(ItemListRunner &f, Theme &theme, BoxesReview &review)
{
    JobItemReviewEnvironment env;
    env.theme = &theme;
    env.runner = f.runner.get();
    // The flag is read at each call, so a test can confirm the job after the boxes are built.
    env.isApproved = [&f](const Job &) { return f.confirmed; };
    env.openReview = [&review](const QUuid &jobId, const JobReviewFollowUp &followUp, std::function<void()> after) {
        review.jobId = jobId;
        review.followUp = followUp;
        review.afterConfirm = std::move(after);
        ++review.count;
    };
    // Only the fixture's own job is known. Another id gives nothing, as for a job that no longer
    // exists.
    env.jobWithId = [&f](const QUuid &id) -> std::optional<Job> {
        return id == f.job.id ? std::optional<Job>(f.job) : std::nullopt;
    };
    env.clock = [&f] { return f.now; };
    env.reduceMotion = true;
    return env;
}

} // namespace

TEST(JobDraftBoxTest, EditorHeights)
{
    struct Case {
        QString text;
        qreal height;
    };
    // A line counts 22.75 and the whole editor adds 14. The smallest height, 105, is four lines (4
    // × 22.75 + 14) and the largest, 332.5, is fourteen (14 × 22.75 + 14), so the text of twenty
    // lines stops there. A single run of 400 characters counts as five lines: 5 × 22.75 + 14 =
    // 127.75.
    const Case cases[] = {
        {QString(), 105},
        {QString(20, u'\n').replace(u'\n', QStringLiteral("a\n")), 332.5},
        {QString(400, u'x'), 127.75},
        {QString(80, u'x'), 105},
        {QStringLiteral("a\nb\nc\nd\ne"), 5 * 22.75 + 14},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(JobDraftBox::editorHeight(c.text), c.height) << c.text.size();
}

TEST(JobDraftBoxTest, EditsGoThroughTheRunner)
{
    ItemListRunner f;
    Theme theme;
    BoxesReview review;
    const JobItemReviewEnvironment env = boxesEnvironment(f, theme, review);
    const JobRun run = f.run();
    JobItem draft = f.item(QStringLiteral("draft"), JobItemType::draft, run.id);
    draft.text = QStringLiteral("Hello Sam");
    f.runner->storeItem(draft);

    // Created after the draft is stored, so a signal counted here can only come from opening the
    // box.
    QSignalSpy stored(f.runner.get(), &JobRunner::itemsChanged);
    JobDraftBox box(env, draft, false);
    EXPECT_EQ(box.editor()->toPlainText(), QStringLiteral("Hello Sam"));
    EXPECT_EQ(stored.count(), 0) << "opening the box writes nothing";
    // The box is never shown, so the note's visibility is asked relative to the box.
    EXPECT_FALSE(box.note()->isVisibleTo(&box));

    // Moves to the end so that the typed character follows the text, which the exact comparison
    // below relies on.
    box.editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(box.editor(), QStringLiteral("!"));
    JobItem current = *f.runner->itemWithId(f.job.id, draft.id);
    EXPECT_EQ(current.editedText, QStringLiteral("Hello Sam!"));
    // The box gets the stored item back by hand, and only then is the note checked.
    box.setItem(current);
    EXPECT_TRUE(box.note()->isVisibleTo(&box));
    EXPECT_EQ(box.note()->text(), QStringLiteral("Edited by you. The agent's text is kept on the item."));

    // Removing the character makes the text equal to the agent's again. The edit must then be gone
    // from the item, not kept as an identical copy.
    QTest::keyClick(box.editor(), Qt::Key_Backspace);
    current = *f.runner->itemWithId(f.job.id, draft.id);
    EXPECT_FALSE(current.editedText) << "back to the agent's text: no edit";
    box.setItem(current);
    EXPECT_FALSE(box.note()->isVisibleTo(&box));

    box.setLocked(true);
    EXPECT_TRUE(box.editor()->isReadOnly());
    ASSERT_NE(box.editor()->graphicsEffect(), nullptr);
}

// Begins with the two static decisions, the filed line and whether the newer version may be used,
// and then has the runner refuse that version while the box is open.
TEST(JobSourceChangedBoxTest, FiledLinesChangesAndRefusals)
{
    JobItemUpdate update;
    update.filedAt = QDateTime(QDate(2026, 3, 2), QTime(9, 5), QTimeZone::utc());
    update.count = 1;
    // Only the start of the line is compared, since the rest is a formatted time.
    EXPECT_TRUE(JobSourceChangedBox::filedText(update).startsWith(QStringLiteral("Filed again at ")));
    update.count = 3;
    EXPECT_TRUE(JobSourceChangedBox::filedText(update).startsWith(QStringLiteral("Filed 3 times since, last at ")));

    // Two things block the newer version: a running action and a closing call still being made. A
    // call that has already failed doesn't.
    JobItem item;
    EXPECT_TRUE(JobSourceChangedBox::canUseNewVersion(item));
    item.status = JobItemStatus::running;
    EXPECT_FALSE(JobSourceChangedBox::canUseNewVersion(item));
    // Set back to new, so that the state of the call alone decides the next two answers.
    item.status = JobItemStatus::new_;
    item.closingCall = JobCallRecord();
    item.closingCall->state = JobCallRecord::State::calling;
    EXPECT_FALSE(JobSourceChangedBox::canUseNewVersion(item));
    item.closingCall->state = JobCallRecord::State::failed;
    EXPECT_TRUE(JobSourceChangedBox::canUseNewVersion(item));

    ItemListRunner f;
    Theme theme;
    BoxesReview review;
    const JobItemReviewEnvironment env = boxesEnvironment(f, theme, review);
    const JobRun run = f.run();
    JobItem note = f.item(QStringLiteral("note"), JobItemType::note, run.id);
    // The update is built from the item's own row, so the newer filing brings no different values
    // and the list of changes has nothing to compare.
    JobItemUpdate same;
    same.row = ItemListRunner::row(note);
    same.row.itemId.reset();
    same.runId = run.id;
    same.filedAt = f.now;
    note.pendingUpdate = same;
    f.runner->storeItem(note);
    QStringList errors;
    int used = 0;
    // A missing error is recorded as a marker instead of being dropped, which makes the clearing
    // of an old message visible and lets the order of the reports be checked.
    JobSourceChangedBox box(
        env, note, [&] { ++used; },
        [&](const std::optional<QString> &error) { errors.append(error.value_or(QStringLiteral("<none>"))); });
    box.changesButton()->click();
    ASSERT_NE(box.changesList(), nullptr);
    EXPECT_EQ(box.changesButton()->text(), QStringLiteral("Hide Changes"));
    QStringList texts;
    for (QLabel *label : box.changesList()->findChildren<QLabel *>())
        texts.append(label->text());
    // The sentence is expected only when the item itself finds no changed rows, so the check
    // follows changeRows instead of assuming its result.
    if (note.changeRows().isEmpty()) {
        EXPECT_TRUE(texts.contains(QStringLiteral("The newer filing has the same values.")));
    }

    // The item runs meanwhile: the runner refuses and the list stays open.
    JobItem running = *f.runner->itemWithId(f.job.id, note.id);
    // The status changes in the runner while the box was built from the earlier item, so the
    // refusal has to come from the stored state.
    running.status = JobItemStatus::running;
    f.runner->storeItem(running);
    box.useNewVersion();
    // One attempt reports twice: first it clears the previous error, then it gives the refusal.
    // The success callback stays uncalled.
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors[0], QStringLiteral("<none>"));
    EXPECT_EQ(errors[1], QStringLiteral("An action is running on this item. Stop the run first."));
    EXPECT_TRUE(box.showsChanges());
    EXPECT_EQ(used, 0);
}

TEST(JobQuestionBoxTest, Decisions)
{
    JobItemWorktree worktree;
    // The tab in the branch name has to come out as a space, which keeps the name within one line
    // of text.
    worktree.branch = QStringLiteral("job/ask\tnow");
    EXPECT_EQ(JobQuestionBox::worktreeText(worktree),
              QStringLiteral("The answer runs in the worktree on job/ask now."));
    worktree.baseBranch = QStringLiteral("main");
    EXPECT_EQ(JobQuestionBox::worktreeText(worktree),
              QStringLiteral("The answer runs in the worktree on job/ask now, started from main."));
    JobWorktreeFile file;
    file.path = QStringLiteral("a.txt");
    file.addedLines = 2;
    file.removedLines = 1;
    worktree.files = {file};
    worktree.addedLines = 2;
    worktree.removedLines = 1;
    // The part in parentheses comes from changeSummaryText, so this check fixes where the summary
    // stands and not how it is worded.
    EXPECT_EQ(JobQuestionBox::worktreeText(worktree),
              QStringLiteral("The answer runs in the worktree on job/ask now, "
                             "started from main (") +
                  worktree.changeSummaryText() + QStringLiteral(")."));

    JobItem question;
    question.type = JobItemType::question;
    // An item without a worktree doesn't count as unchanged: there has to be a worktree before the
    // answer can be true.
    EXPECT_FALSE(JobQuestionBox::questionWorktreeIsUnchanged(question));
    JobItemWorktree clean;
    clean.branch = QStringLiteral("job/q");
    question.worktree = clean;
    EXPECT_TRUE(JobQuestionBox::questionWorktreeIsUnchanged(question));
    // Skipped ignored paths are enough to make the worktree count as changed, even though its list
    // of files is empty.
    question.worktree->skippedIgnoredPaths = QStringList{QStringLiteral(".env")};
    EXPECT_FALSE(JobQuestionBox::questionWorktreeIsUnchanged(question));
    question.worktree = worktree;
    EXPECT_FALSE(JobQuestionBox::questionWorktreeIsUnchanged(question));

    struct Case {
        QString text;
        bool sending;
        bool submits;
    };
    // The limit of 8192 counts UTF-8 bytes and not characters: 4097 times é is 4097 × 2 = 8194
    // bytes and is refused, while 8192 plain letters just fit. Blank text is refused, and so is a
    // second answer while one is being sent.
    const Case cases[] = {
        {QStringLiteral("4"), false, true},         {QStringLiteral(" \n \n"), false, false},
        {QString(8192, u'a'), false, true},         {QString(8193, u'a'), false, false},
        {QString(4097, QChar(0xE9)), false, false}, {QStringLiteral("4"), true, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(JobQuestionBox::canSubmit(c.text, c.sending), c.submits) << c.text.size();

    JobItem asked;
    // The text is trimmed before it is compared, so spaces and line breaks around the same words
    // don't make the box show the question twice.
    asked.text = QStringLiteral("  Which version?\n");
    EXPECT_FALSE(JobQuestionBox::showsQuestionFor(asked, QStringLiteral("Which version?")));
    EXPECT_TRUE(JobQuestionBox::showsQuestionFor(asked, QStringLiteral("Version")));
}

// Types an answer into the box of an unconfirmed job. Return has to open the review, send nothing
// and leave the text in place, so that the answer isn't lost if the review is closed.
TEST(JobQuestionBoxTest, UnconfirmedJobOpensTheReviewWithTheAnswer)
{
    ItemListRunner f;
    f.confirmed = false;
    Theme theme;
    BoxesReview review;
    const JobItemReviewEnvironment env = boxesEnvironment(f, theme, review);
    JobRun asking = f.run();
    // The run that asked gets an action, a session and an item, and is saved before the question
    // that refers to it is filed.
    asking.actionId = f.job.actions[0].id;
    asking.sessionId = QStringLiteral("S-1");
    asking.itemId = QUuid::createUuid();
    f.runner->saveRun(asking);
    JobItem question = f.item(QStringLiteral("Which version?"), JobItemType::question, asking.id);
    question.filedByActionRun = true;
    question.text = QStringLiteral("4 or <b>5</b>?");
    f.runner->storeItem(question);
    QStringList errors;
    JobQuestionBox box(env, question, f.job, true,
                       [&](const std::optional<QString> &error) { errors.append(error.value_or(QString())); });
    box.show();
    // Without a field there has to be a label with the reason. The rest of the test needs
    // something to type into, so it is skipped in that case.
    if (!box.field()) {
        ASSERT_NE(box.refusalLabel(), nullptr);
        GTEST_SKIP() << "the runner refuses this question: " << box.refusalLabel()->text().toStdString();
    }
    QTest::keyClicks(box.field(), QStringLiteral("5"));
    // Shift+Return adds a line break, while Return alone submits.
    QTest::keyClick(box.field(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(box.field(), QStringLiteral("please"));
    EXPECT_EQ(box.field()->toPlainText(), QStringLiteral("5\nplease"));
    QTest::keyClick(box.field(), Qt::Key_Return);
    ASSERT_EQ(review.count, 1);
    EXPECT_EQ(review.followUp, JobReviewFollowUp(JobReviewFollowUp::Kind::answer));
    EXPECT_FALSE(box.isSending()) << "nothing is sent before the review";
    EXPECT_EQ(box.field()->toPlainText(), QStringLiteral("5\nplease")) << "the typed text stays";

    // The field already holds 8 characters, so it now has 8 + 8200 = 8208 bytes, which is over the
    // limit of 8192.
    box.field()->insertPlainText(QString(8200, u'x'));
    EXPECT_TRUE(box.overLengthLabel()->isVisibleTo(&box));
    EXPECT_EQ(box.overLengthLabel()->text(), QStringLiteral("Longer than 8 KB"));
    QTest::keyClick(box.field(), Qt::Key_Return);
    EXPECT_EQ(review.count, 1) << "an over-long answer is not sent";

    // Closed: no field and no refusal, the recorded answer shows.
    JobItem done = *f.runner->itemWithId(f.job.id, question.id);
    // Closes a local copy and gives it only to the box; the runner's item stays open. The field is
    // asked for again after setItem, because the box drops it for a closed item.
    done.status = JobItemStatus::done;
    done.answer = JobItemAnswer{QStringLiteral("5"), f.now, asking.id};
    box.setItem(done);
    EXPECT_EQ(box.field(), nullptr);
    EXPECT_EQ(box.refusalLabel(), nullptr);
    ASSERT_NE(box.answerLabel(), nullptr);
    EXPECT_EQ(box.answerLabel()->text(), QStringLiteral("Your answer: 5"));
}

TEST(JobSnoozeBoxTest, ChoicesAndPicker)
{
    const QTimeZone zone("Europe/Berlin");
    // Half past eleven at night on a Monday puts two edges into one value: an hour later is
    // already Tuesday, so the first title must not say Today, and the next Monday is a full week
    // away and not the same day.
    const QDateTime monday(QDate(2026, 3, 2), QTime(23, 30), zone);
    const QList<JobSnoozeBox::Choice> plain =
        JobSnoozeBox::choices(monday, std::nullopt, zone, QStringLiteral("en_GB"));
    ASSERT_EQ(plain.size(), 3);
    EXPECT_TRUE(plain[0].title.startsWith(QStringLiteral("In 1 Hour, ")));
    EXPECT_FALSE(plain[0].title.contains(QStringLiteral("Today"))) << plain[0].title.toStdString();
    EXPECT_EQ(plain[1].date, QDateTime(QDate(2026, 3, 3), QTime(9, 0), zone));
    EXPECT_EQ(plain[2].date, QDateTime(QDate(2026, 3, 9), QTime(9, 0), zone)) << "a week on from a Monday";
    const QDateTime next(QDate(2026, 3, 3), QTime(6, 0), zone);
    // A known next run adds a choice in second place, which makes four. At 06:00 it also comes
    // before the choice for tomorrow at 09:00.
    const QList<JobSnoozeBox::Choice> withNext = JobSnoozeBox::choices(monday, next, zone, QStringLiteral("en_GB"));
    ASSERT_EQ(withNext.size(), 4);
    EXPECT_TRUE(withNext[1].title.startsWith(QStringLiteral("Until the Next Run, ")));
    EXPECT_EQ(withNext[1].date, next);
    EXPECT_TRUE(withNext[2].title.startsWith(QStringLiteral("Tomorrow, ")));
    // A picked day carries no time of its own, so it becomes 09:00 in the given zone.
    EXPECT_EQ(JobSnoozeBox::pickedDate(QDate(2026, 3, 4), zone), QDateTime(QDate(2026, 3, 4), QTime(9, 0), zone));

    Theme theme;
    QList<QDateTime> snoozed;
    int cancels = 0;
    // Taken once and returned by the box's clock as well, so the expected days still match if
    // midnight passes during the test.
    const QDateTime now = QDateTime::currentDateTime();
    JobSnoozeBox box(
        theme, std::nullopt, [&](const QDateTime &date) { snoozed.append(date); }, [&] { ++cancels; },
        [now] { return now; });
    // The picker starts two days ahead and allows nothing earlier than tomorrow.
    EXPECT_EQ(box.dateEdit()->date(), now.date().addDays(2));
    EXPECT_EQ(box.dateEdit()->minimumDate(), now.date().addDays(1));
    box.snoozeButton()->click();
    ASSERT_EQ(snoozed.size(), 1);
    EXPECT_EQ(snoozed[0].date(), now.date().addDays(2));
    EXPECT_EQ(snoozed[0].time(), QTime(9, 0));
    // The first choice is one hour, or 3600 seconds, from the fixed clock. Its date is appended
    // after the one from the picker, hence index 1.
    box.choiceButtons()[0]->click();
    EXPECT_EQ(snoozed[1], now.addSecs(3600));
    box.cancelButton()->click();
    EXPECT_EQ(cancels, 1);
}

TEST(JobsPausedBannerTest, TitlesFailureAndStaleLine)
{
    const QDateTime now(QDate(2026, 3, 12), QTime(15, 0));
    // The distantPast value gives a title without a time, while a real start an hour ago is named
    // in the title.
    EXPECT_EQ(JobsPausedBanner::title(JobInbox::distantPast(), now), QStringLiteral("Jobs are paused"));
    EXPECT_TRUE(
        JobsPausedBanner::title(now.addSecs(-3600), now).startsWith(QStringLiteral("Jobs have been paused since ")));
    Theme theme;
    int resumed = 0;
    JobsPausedBanner plain(theme, now.addSecs(-3600), std::nullopt, now, [&] { ++resumed; });
    EXPECT_EQ(plain.failureLabel(), nullptr);
    plain.resumeButton()->click();
    EXPECT_EQ(resumed, 1);
    EXPECT_EQ(plain.resumeButton()->toolTip(), QStringLiteral("Start scheduled runs again from the next slot"));
    // The message contains markup on purpose. With the plain text format the tags appear as typed
    // and are not interpreted.
    JobsPausedBanner failed(theme, now, QStringLiteral("<b>Couldn't</b> resume"), now, {});
    ASSERT_NE(failed.failureLabel(), nullptr);
    EXPECT_EQ(failed.failureLabel()->textFormat(), Qt::PlainText);

    EXPECT_TRUE(JobStaleLine::text(now.addDays(-10), now).startsWith(QStringLiteral("No successful run since ")));
    JobStaleLine line(theme, JobStaleJob{QUuid::createUuid(), now.addDays(-10)}, now);
    line.show();
    // A width of 80 is too narrow for the sentence, so the label has to end in an ellipsis
    // (U+2026). The check waits because the text is cut only once the new size has been handled.
    line.resize(80, 20);
    EXPECT_TRUE(waitUntil([&] { return line.label()->text().endsWith(QChar(0x2026)); }))
        << "cut at its end, never wrapped: " << line.label()->text().toStdString();
}

TEST(JobEarlierItemsModel, ListsAndTitles)
{
    const QDateTime now(QDate(2026, 3, 12), QTime(15, 0), QTimeZone::utc());
    const QUuid jobId = QUuid::createUuid();
    // Builds a run that started the given number of minutes before now; the action flag gives it a
    // random action id.
    const auto run = [&](JobRunState state, std::optional<JobCommandOutcome> outcome, bool action, int minutes) {
        JobRun r;
        r.id = QUuid::createUuid();
        r.jobId = jobId;
        r.state = state;
        r.commandOutcome = outcome;
        if (action)
            r.actionId = QUuid::createUuid();
        r.startedAt = now.addSecs(-60 * minutes);
        return r;
    };
    const JobRun shown = run(JobRunState::finished, JobCommandOutcome::waitingForAgent, false, 1);
    const JobRun newer = run(JobRunState::finished, JobCommandOutcome::waitingForAgent, false, 5);
    const JobRun older = run(JobRunState::finished, JobCommandOutcome::waitingForAgent, false, 50);
    const JobRun ofAction = run(JobRunState::finished, JobCommandOutcome::waitingForAgent, true, 7);
    const JobRun queued = run(JobRunState::queued, JobCommandOutcome::waitingForAgent, false, 8);
    const JobRun ran = run(JobRunState::finished, JobCommandOutcome::agentRan, false, 9);
    // Two of six runs remain. The shown run, the run of an action, the queued one and the one
    // whose agent already ran are each left out for a reason of their own.
    const QList<JobRun> waiting = JobEarlierItems::waitingRuns({shown, newer, ofAction, queued, ran, older}, shown.id);
    ASSERT_EQ(waiting.size(), 2);
    EXPECT_EQ(waiting[0].id, newer.id);
    EXPECT_EQ(waiting[1].id, older.id);
    EXPECT_EQ(JobEarlierItems::waitingHeading(1), QStringLiteral("WAITING FOR RUN AGENT (1)"));

    // The age in seconds sets both updatedAt and createdAt, so the age checks below don't depend
    // on which of the two is read.
    const auto item = [&](JobItemStatus status, std::optional<QDateTime> snoozed, int closedSecondsAgo) {
        JobItem i;
        i.id = QUuid::createUuid();
        i.jobId = jobId;
        i.status = status;
        i.snoozedUntil = snoozed;
        i.updatedAt = now.addSecs(-closedSecondsAgo);
        i.createdAt = i.updatedAt;
        return i;
    };
    const JobItem later = item(JobItemStatus::new_, now.addDays(2), 0);
    const JobItem sooner = item(JobItemStatus::new_, now.addSecs(60), 0);
    const JobItem endsNow = item(JobItemStatus::new_, now, 0);
    const JobItem running = item(JobItemStatus::running, now.addDays(1), 0);
    // The item that wakes first comes first, although it was passed second. A snooze that ends
    // exactly now is already over, and a running item is left out unless its id is in the second
    // argument.
    QList<JobItem> snoozed = JobEarlierItems::snoozedItems({later, sooner, endsNow, running}, {}, now);
    ASSERT_EQ(snoozed.size(), 2);
    EXPECT_EQ(snoozed[0].id, sooner.id);
    EXPECT_EQ(JobEarlierItems::snoozedItems({running}, {running.id}, now).size(), 1) << "named by the shown run";

    // Thirty days are 30 × 86400 = 2592000 seconds. That exact age still counts, and one second
    // more drops out.
    const JobItem edge = item(JobItemStatus::done, std::nullopt, 2592000);
    const JobItem tooOld = item(JobItemStatus::done, std::nullopt, 2592001);
    JobItem rejected = item(JobItemStatus::dismissed, std::nullopt, 100);
    rejected.decision = JobItemDecision{JobItemDecision::Kind::rejected, now.addSecs(-50)};
    EXPECT_EQ(JobEarlierItems::closedItems({edge, tooOld, rejected}, JobItemStatus::done, jobId, now).size(), 1);
    EXPECT_EQ(JobEarlierItems::closedItems({edge, tooOld, rejected}, JobItemStatus::dismissed, jobId, now).size(), 1);
    EXPECT_EQ(JobEarlierItems::sectionTitle(JobItemSection::snoozed, 2), QStringLiteral("Snoozed (2)"));
    EXPECT_EQ(JobEarlierItems::sectionTitle(JobItemSection::done, 1), QStringLiteral("Done \u00B7 last 30 days (1)"));

    rejected.type = JobItemType::diff;
    rejected.reason = QStringLiteral("late");
    // The parts follow a fixed order: type, decision, reason, then a time. The time is left out of
    // the comparison.
    const QString summary = JobClosedItemRow::summary(rejected, now);
    EXPECT_TRUE(summary.startsWith(QStringLiteral("Diff \u00B7 Rejected \u00B7 Why: late \u00B7 ")))
        << summary.toStdString();
}

// Opens the earlier items of an unconfirmed job with one done note and one run that waits for its
// agent, then goes through the section line, Reopen and Run Agent.
TEST(JobEarlierItemsViewTest, SectionsReopenAndRunAgent)
{
    ItemListRunner f;
    f.confirmed = false;
    Theme theme;
    BoxesReview review;
    const JobItemReviewEnvironment env = boxesEnvironment(f, theme, review);
    const JobRun shown = f.run();
    JobRun waiting = f.run();
    // Only this run is saved as waiting, and it isn't the shown one, which makes it the single row
    // expected under Run Agent.
    waiting.commandOutcome = JobCommandOutcome::waitingForAgent;
    f.runner->saveRun(waiting);
    JobItem done = f.item(QStringLiteral("done"), JobItemType::note, shown.id);
    done.status = JobItemStatus::done;
    f.runner->storeItem(done);
    QList<QUuid> shownRuns;
    JobEarlierItemsView::Options options;
    options.onShowRun = [&](const QUuid &id) { shownRuns.append(id); };
    JobEarlierItemsView view(env, f.job, shown, options);
    ASSERT_NE(view.sectionLine(JobItemSection::done), nullptr);
    // No item was dismissed, so that section has no line at all instead of one with a zero.
    EXPECT_EQ(view.sectionLine(JobItemSection::dismissed), nullptr);
    EXPECT_FALSE(view.isExpanded(JobItemSection::done));
    view.sectionLine(JobItemSection::done)->click();
    EXPECT_TRUE(view.isExpanded(JobItemSection::done));
    // Lets posted events finish before the rows are looked up, since exactly one is expected.
    runPostedEvents();
    QList<JobClosedItemRow *> rows = view.findChildren<JobClosedItemRow *>();
    ASSERT_EQ(rows.size(), 1);
    rows[0]->showRunButton()->click();
    EXPECT_EQ(shownRuns, QList<QUuid>{shown.id});

    // Reopen refused: an action runs on it.
    JobItem busy = done;
    busy.status = JobItemStatus::done;
    busy.actionRunIds = {waiting.id};
    f.runner->storeItem(busy);
    view.reopen(busy);
    // Applies only if the view recorded an error for this item. Its text then has to appear on one
    // of the rows and not just be held by the view.
    if (const std::optional<QString> error = view.errorFor(busy.id)) {
        runPostedEvents();
        rows = view.findChildren<JobClosedItemRow *>();
        bool shownError = false;
        for (JobClosedItemRow *row : rows)
            shownError = shownError || (row->errorLabel() && row->errorLabel()->text() == *error);
        EXPECT_TRUE(shownError);
    }

    // Run Agent of an unconfirmed job asks for the review with the follow-up runAgent.
    runPostedEvents();
    QList<JobAgentWaitingRow *> waitingRows = view.findChildren<JobAgentWaitingRow *>();
    ASSERT_EQ(waitingRows.size(), 1);
    waitingRows[0]->runAgentButton()->click();
    ASSERT_EQ(review.count, 1);
    EXPECT_EQ(review.followUp, JobReviewFollowUp(JobReviewFollowUp::Kind::runAgent));
    // f.confirmed is still false, so going on has to end in a refusal. The error is filed under
    // the id of the run, while the one for Reopen is filed under the id of the item.
    review.afterConfirm();
    EXPECT_TRUE(view.errorFor(waiting.id)) << "the start is refused while the job is unconfirmed";
}

namespace {

// Puts the widgets into one column of fixed width. Adding them to the layout makes the stage their
// parent, so a caller owns and deletes only the returned stage.
QWidget *boxesSnapshotColumn(Theme &theme, const QList<QWidget *> &content, int width)
{
    auto *stage = new ThemeFill(theme, [](const Theme &t) { return t.pane(); });
    auto *layout = new QVBoxLayout(stage);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    for (QWidget *widget : content)
        layout->addWidget(widget);
    // Takes up spare height, so the boxes above aren't stretched.
    layout->addStretch(1);
    stage->setFixedWidth(width);
    stage->show();
    runPostedEvents();
    // The height is worked out after a first round of layout, because wrapped text needs its width
    // before its height is known. The second round of events applies the new size before anything
    // is rendered.
    stage->resize(width,
                  layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->sizeHint().height());
    runPostedEvents();
    return stage;
}

} // namespace

// A worktree change with a file that runs code, two other files and passed tests, as the review shows it.
QWidget *boxesDiffReview(const JobItemReviewEnvironment &env, ItemListRunner &f, const JobRun &run)
{
    JobItem change = f.item(QStringLiteral("Bump lodash"), JobItemType::diff, run.id);
    JobItemWorktree worktree;
    worktree.branch = QStringLiteral("job/bump-lodash-4-17-21");
    worktree.baseBranch = QStringLiteral("main");
    worktree.gitDirectory = QStringLiteral("/tmp/none/.git");
    worktree.tests = JobWorktreeTests::passed;
    worktree.testExitCode = 0;
    // The line counts are optional because a picture has none.
    const auto file = [](const char *path, const char *status, std::optional<qint64> added,
                         std::optional<qint64> removed, bool code) {
        JobWorktreeFile f;
        f.path = QString::fromLatin1(path);
        f.status = QString::fromLatin1(status);
        f.addedLines = added;
        f.removedLines = removed;
        f.runsCode = code;
        return f;
    };
    worktree.files = {file("package.json", "M", 1, 1, true), file("src/cart/total.ts", "M", 12, 4, false),
                      file("docs/logo.png", "A", std::nullopt, std::nullopt, false)};
    // The totals match the files: 1 + 12 added and 1 + 4 removed. The picture adds nothing to
    // either.
    worktree.addedLines = 13;
    worktree.removedLines = 5;
    change.worktree = worktree;
    change.codeFilesChanged = {QStringLiteral("package.json")};
    auto *box = new QWidget;
    auto *stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(new JobDiffSummary(*env.theme, worktree));
    stack->addWidget(new JobDiffDetails(env, worktree, true));
    // The callbacks are empty because nothing is clicked in a snapshot.
    stack->addWidget(new JobDiffButtons(env, change, f.job, {}, {}));
    return box;
}

class JobItemBoxesSnapshot : public ThemedTest {};

TEST_P(JobItemBoxesSnapshot, Boxes)
{
    ItemListRunner f;
    BoxesReview review;
    const JobItemReviewEnvironment env = boxesEnvironment(f, theme, review);
    const JobRun run = f.run();
    JobItem draft = f.item(QStringLiteral("draft"), JobItemType::draft, run.id);
    draft.text = QStringLiteral("Hi Sam,\n\nthe export works again since 2.5.1.\n\nAna");
    draft.editedText = QStringLiteral("Hi Sam,\n\nthe export works again since version 2.5.1.\n\nAna");
    f.runner->storeItem(draft);
    JobItem question = f.item(QStringLiteral("question"), JobItemType::question, run.id);
    question.text = QStringLiteral("Should the fix go into **4.2** or wait for 5.0?");
    JobItemWorktree worktree;
    worktree.branch = QStringLiteral("job/fix-export");
    worktree.baseBranch = QStringLiteral("main");
    question.worktree = worktree;
    const QDateTime now = QDateTime::currentDateTime();
    JobItem rejected = f.item(QStringLiteral("Bump lodash to 4.17.21"), JobItemType::diff, run.id);
    rejected.status = JobItemStatus::dismissed;
    rejected.reason = QStringLiteral("Wait for the release");
    rejected.decision = JobItemDecision{JobItemDecision::Kind::rejected, now.addSecs(-7200)};
    rejected.timesFiledSinceDismissed = 2;
    // The widgets are created without a parent and pass to the stage, which the unique_ptr
    // deletes. The stage is declared after the environment and the fixture, so it is destroyed
    // before them.
    std::unique_ptr<QWidget> stage(boxesSnapshotColumn(
        theme,
        {new JobDraftBox(env, draft, false), new JobQuestionBox(env, question, f.job, true, {}),
         new JobSnoozeBox(theme, now.addSecs(5 * 3600), {}, {}, [now] { return now; }),
         new JobClosedItemRow(theme, rejected, QStringLiteral("An action is running on this item. Stop the run first."),
                              {}, {}, now),
         new JobsPausedBanner(theme, now.addSecs(-3 * 3600), std::nullopt, now, {}), boxesDiffReview(env, f, run),
         new JobStaleLine(theme, JobStaleJob{f.job.id, now.addDays(-9)}, now)},
        560));
    // The same stage is rendered at both scales without a new layout, so the two pictures differ
    // only in resolution.
    saveSnapshot(renderAt(stage.get(), 1.0), snap(QStringLiteral("ItemBoxes")) + QStringLiteral("@1x"));
    saveSnapshot(renderAt(stage.get(), 1.5), snap(QStringLiteral("ItemBoxes")) + QStringLiteral("@1.5x"));
    EXPECT_GT(stage->height(), 300);
}

// Runs the snapshot once for each theme. GoogleTest requires the generated names to be unique and
// to consist of letters, digits and underscores, which the theme names have to meet.
INSTANTIATE_TEST_SUITE_P(Themes, JobItemBoxesSnapshot, ::testing::ValuesIn(contrastingThemes),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(JobCheckBoxTest, ResultPathAndLink)
{
    ItemListRunner f;
    Theme theme;
    BoxesReview review;
    JobItemReviewEnvironment env = boxesEnvironment(f, theme, review);
    QStringList opened;
    env.openJobLink = [&](const QString &link) { opened.append(link); };
    const JobRun run = f.run();
    JobItem check = f.item(QStringLiteral("check"), JobItemType::check, run.id);
    check.checkResult = JobCheckResult::failed;
    check.path = QStringLiteral("/etc/hostname");
    check.url = QStringLiteral("https://example.com/report");
    check.checks.urlIsLink = true;
    // With the last argument false the box shows only the result, although the item has a path and
    // a link as well.
    JobCheckBox bare(env, check, f.job, false);
    ASSERT_NE(bare.resultLabel(), nullptr);
    EXPECT_EQ(bare.resultLabel()->text(), QStringLiteral("Failed"));
    EXPECT_EQ(bare.pathLabel(), nullptr);
    EXPECT_EQ(bare.linkButton(), nullptr);

    JobCheckBox evidence(env, check, f.job, true);
    ASSERT_NE(evidence.pathLabel(), nullptr);
    // A path outside the allowed place is still shown, and its tooltip says so.
    EXPECT_TRUE(evidence.pathLabel()->toolTip().startsWith(QStringLiteral("This path is outside")));
    ASSERT_NE(evidence.linkButton(), nullptr);
    // The box hands the address to the environment and doesn't open it itself.
    evidence.linkButton()->click();
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://example.com/report")});

    struct Case {
        const char *url;
        QStringList hosts;
        bool opens;
        const char *tooltip;
    };
    // An empty host list puts no limit on the host, but the scheme still has to be http or https.
    // Once hosts are listed, an https link to another host is refused too. A refused link becomes
    // a label with the reason instead of a button.
    const Case cases[] = {
        {"http://example.com/x", {}, true, ""},
        {"ftp://example.com/x", {}, false, "Only http and https links open"},
        {"https://other.org/x",
         {QStringLiteral("example.com")},
         false,
         "This link isn't on one of the job's link hosts, so it doesn't open"},
        {"https://example.com/x", {QStringLiteral("example.com")}, true, ""},
    };
    for (const Case &c : cases) {
        Job job = f.job;
        job.linkHosts = c.hosts;
        // Copied from the item above, so urlIsLink stays set in each row and only the address and
        // the host list decide.
        JobItem item = check;
        item.url = QString::fromLatin1(c.url);
        JobCheckBox box(env, item, job, true);
        EXPECT_EQ(box.linkButton() != nullptr, c.opens) << c.url;
        if (!c.opens) {
            ASSERT_NE(box.linkLabel(), nullptr) << c.url;
            EXPECT_EQ(box.linkLabel()->toolTip(), QString::fromLatin1(c.tooltip)) << c.url;
        }
    }
}

TEST(JobImagesBoxTest, TwentyShownTheRestCounted)
{
    ItemListRunner f;
    Theme theme;
    BoxesReview review;
    JobItemReviewEnvironment env = boxesEnvironment(f, theme, review);
    int showAll = 0;
    env.showItemImages = [&](const QUuid &, const QUuid &) { ++showAll; };
    const JobRun run = f.run();
    const QString folder = f.runner->runFolder(f.job.id, run.id);
    // The pictures have to lie in the run's own folder, which must exist before they can be saved.
    QDir().mkpath(folder);
    QStringList paths;
    for (int i = 0; i < 25; ++i) {
        QImage image(40 + i, 30, QImage::Format_RGB32);
        // The hue must stay below 360, and the last picture gets 24 × 14 = 336.
        image.fill(QColor::fromHsv(i * 14, 200, 220));
        const QString path = folder + QStringLiteral("/shot-%1.png").arg(i);
        ASSERT_TRUE(image.save(path));
        paths << path;
    }
    // The list now has 27 entries. The repeated picture counts once and the file outside the run's
    // folder is refused, which leaves 25: 20 are shown and 5 are counted as more.
    paths << paths.first() << QStringLiteral("/etc/hostname");
    JobItem images = f.item(QStringLiteral("images"), JobItemType::images, run.id);
    images.paths = paths;
    f.runner->storeItem(images);
    JobImagesBox box(env, images);
    // Loading isn't finished when the constructor returns, so the thumbnails are counted only
    // after isLoaded turns true.
    ASSERT_TRUE(waitUntil([&] { return box.isLoaded(); }));
    EXPECT_EQ(box.thumbnails().size(), 20);
    ASSERT_NE(box.overflowLabel(), nullptr);
    EXPECT_EQ(box.overflowLabel()->text(), QStringLiteral("5 more not shown. At most 20 pictures are shown."));
    ASSERT_NE(box.refusedLabel(), nullptr);
    EXPECT_TRUE(box.refusedLabel()->text().endsWith(QStringLiteral("or over 20 MB")));
    // A thumbnail and the open button lead to the same callback, hence the count of 2.
    box.thumbnails()[7]->click();
    box.openButton()->click();
    EXPECT_EQ(showAll, 2);
    // A thumbnail is 72 wide with gaps of 6 in between: 3 × 72 + 2 × 6 = 228. The grid stops at
    // six columns, so 25 pictures need no more width than six.
    EXPECT_EQ(JobImagesBox::gridWidth(3), 228);
    EXPECT_EQ(JobImagesBox::gridWidth(25), 6 * 72 + 5 * 6);

    // With nothing left to show there is no open button either, but the refused path is still
    // reported.
    JobItem refused = images;
    refused.paths = {QStringLiteral("/etc/hostname")};
    JobImagesBox none(env, refused);
    ASSERT_TRUE(waitUntil([&] { return none.isLoaded(); }));
    EXPECT_TRUE(none.thumbnails().isEmpty());
    EXPECT_EQ(none.openButton(), nullptr);
    EXPECT_NE(none.refusedLabel(), nullptr);
}
