// The item list of a run over a real runner with stored items: the order of the rows, what is
// left out, the "All clear." line and the next run; the keys as a table and then by keyboard and
// mouse on the widget, with a recording scroller; rows kept and updated in place when the runner
// publishes. Then the reviewed files of a worktree change: recorded at once, tests started only for
// a confirmed job, otherwise the review opens and its follow-up starts them.

#include "job_views/JobItemList.h"
#include "JobReviewRunnerFixture.h"
#include "job_runner/JobRunner.h"
#include "job_views/JobReviewedFiles.h"
#include "support/EventLoop.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimeZone>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Titles keep the entries' order, and an entry from an earlier run gets a trailing "*". One list
// comparison therefore checks order, membership and origin together, as in "old note*".
QStringList listTitles(const QList<JobItemListEntry> &entries)
{
    QStringList titles;
    for (const JobItemListEntry &entry : entries)
        titles.append(entry.row.title + (entry.isEarlier ? QStringLiteral("*") : QString()));
    return titles;
}

} // namespace

TEST(JobItemListEntries, OrderAndWhatIsLeftOut)
{
    ItemListRunner f;
    const JobRun earlierRun = f.run();
    const JobItem oldQuestion = f.item(QStringLiteral("old question"), JobItemType::question, earlierRun.id, 90);
    const JobItem oldNote = f.item(QStringLiteral("old note"), JobItemType::note, earlierRun.id, 80);
    // This snooze lasts a day, longer than the two hours the clock moves at the end of the test.
    // The item is absent from the first list for that reason and not because it is old.
    JobItem oldSnoozed = f.item(QStringLiteral("old snoozed"), JobItemType::note, earlierRun.id, 70);
    oldSnoozed.snoozedUntil = f.now.addDays(1);
    f.runner->storeItem(oldSnoozed);
    JobItem oldDone = f.item(QStringLiteral("old done"), JobItemType::note, earlierRun.id, 60);
    oldDone.status = JobItemStatus::done;
    f.runner->storeItem(oldDone);

    // The id is made before the run because the items must name the run that filed them, while the
    // run's rows are built from those items. It is put on the run afterwards, before saveRun.
    const QUuid runId = QUuid::createUuid();
    const JobItem note = f.item(QStringLiteral("note"), JobItemType::note, runId);
    const JobItem question = f.item(QStringLiteral("question"), JobItemType::question, runId);
    JobItem draft = f.item(QStringLiteral("draft"), JobItemType::draft, runId);
    draft.text = QStringLiteral("Hello");
    // The item was filled in after the fixture made it, so it is stored again. Without this the
    // runner would not see the new text, and the same holds for the status and snooze changes
    // around it.
    f.runner->storeItem(draft);
    JobItem dismissed = f.item(QStringLiteral("dismissed"), JobItemType::note, runId);
    dismissed.status = JobItemStatus::dismissed;
    f.runner->storeItem(dismissed);
    JobItem snoozed = f.item(QStringLiteral("snoozed"), JobItemType::note, runId);
    snoozed.snoozedUntil = f.now.addSecs(3600);
    f.runner->storeItem(snoozed);
    // Two rows with no stored item behind them, differing only in the key. The one without a key
    // is missing from the expected titles, while the keyed one stays as a plain row.
    JobResultItem figure;
    figure.title = QStringLiteral("figure without key");
    JobResultItem unknown;
    unknown.title = QStringLiteral("keyed, not stored");
    unknown.key = QStringLiteral("unknown");
    JobRun run = f.run({ItemListRunner::row(note), figure, ItemListRunner::row(question), ItemListRunner::row(draft),
                        ItemListRunner::row(dismissed), ItemListRunner::row(snoozed), unknown});
    run.id = runId;
    f.runner->saveRun(run);

    // Whether a draft needs the user depends on the job, so the test asks the item instead of
    // assuming an answer. If it does, the draft moves ahead of the note; otherwise the two keep
    // the run's order. The questions come first either way.
    const bool draftNeedsUser = draft.needsUserAction(f.job);
    QStringList expected{QStringLiteral("question"), QStringLiteral("old question*")};
    if (draftNeedsUser)
        expected << QStringLiteral("draft") << QStringLiteral("note");
    else
        expected << QStringLiteral("note") << QStringLiteral("draft");
    // Earlier items close their own group, not the whole list: "old question*" follows "question"
    // but precedes the note, and "old note*" comes last among the rows that do not need the user.
    expected << QStringLiteral("keyed, not stored") << QStringLiteral("old note*");
    QList<JobItemListEntry> entries = JobItemListModel::entries(f.job, run, f.source(), f.now);
    EXPECT_EQ(listTitles(entries), expected);
    // An entry's index is its position in the finished list, not in the run's rows. The fallback
    // id checked below is built from it.
    for (int i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].index, i);
    const auto unknownEntry = std::find_if(entries.cbegin(), entries.cend(), [](const JobItemListEntry &e) {
        return e.row.title == QStringLiteral("keyed, not stored");
    });
    // This must stop the test, because the lines below dereference the iterator.
    ASSERT_NE(unknownEntry, entries.cend());
    // With no item id to use, the row is identified by its position. It is fifth in both possible
    // orders, so its id here is "row-4".
    EXPECT_EQ(unknownEntry->id(), QStringLiteral("row-%1").arg(unknownEntry->index));
    EXPECT_FALSE(unknownEntry->itemId());
    // Position 1 is "old question" in both orders. Its entry carries the run that filed it, not
    // the run being shown.
    EXPECT_EQ(entries[1].filedBy->id, earlierRun.id);

    // The snooze ends: the item comes back.
    f.now = f.now.addSecs(2 * 3600);
    // The clock is now two hours on and the snooze was for one, so the item returns without being
    // stored again. The list compares the snooze with the time passed in.
    entries = JobItemListModel::entries(f.job, run, f.source(), f.now);
    EXPECT_TRUE(listTitles(entries).contains(QStringLiteral("snoozed")));
}

TEST(JobItemListEntries, AllClearAndNextRun)
{
    ItemListRunner f;
    JobRun finished = f.run();
    EXPECT_TRUE(JobItemListModel::entries(f.job, finished, f.source(), f.now).isEmpty());
    EXPECT_TRUE(JobItemListModel::showsAllClear(finished));
    // A run that is still going or has failed can have no rows too. An empty list alone is not
    // enough for the line, since the run may simply not have got to its findings.
    EXPECT_FALSE(JobItemListModel::showsAllClear(f.run({}, JobRunState::running)));
    JobRun failed = f.run({}, JobRunState::failed);
    EXPECT_FALSE(JobItemListModel::showsAllClear(failed));

    Job daily = f.job;
    daily.isScheduleOn = true;
    daily.schedule = JobSchedule(JobSchedule::EveryHours{1, 0});
    struct Case {
        const char *name;
        bool scheduleOn;
        bool manual;
        bool here;
        bool paused;
        bool shows;
    };
    // Each case after the first changes one condition of the first, so a failure points to the
    // condition that was ignored.
    const Case cases[] = {
        {"on, here, running", true, false, true, false, true},  {"paused", true, false, true, true, false},
        {"schedule off", false, false, true, false, false},     {"manual", true, true, true, false, false},
        {"another computer", true, false, false, false, false},
    };
    for (const Case &c : cases) {
        Job job = daily;
        job.isScheduleOn = c.scheduleOn;
        if (c.manual)
            job.schedule = JobSchedule();
        const std::optional<QDateTime> next = JobItemListModel::nextRunDate(job, c.here, c.paused, f.now);
        EXPECT_EQ(next.has_value(), c.shows) << c.name;
        // The same flag is expected of both functions: the text names a next run exactly when a
        // date was found. Only the prefix is compared, which keeps the test free of date
        // formatting.
        EXPECT_EQ(JobItemListModel::allClearText(next).startsWith(QStringLiteral("All clear.  Next run ")), c.shows)
            << c.name;
    }
    EXPECT_EQ(JobItemListModel::allClearText(std::nullopt), QStringLiteral("All clear."));
}

TEST(JobItemListKeys, Table)
{
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    const QList<QUuid> ids{a, b, c};
    using State = JobItemListModel::KeyState;
    struct Case {
        const char *name;
        State before;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        bool editing;
        bool handled;
        State after;
    };
    // Builds a state from the open row and the selected row only. The check token and request keep
    // their defaults, so a case that expects such a state also expects that no check was
    // requested.
    const auto with = [](std::optional<QUuid> open, std::optional<QUuid> selected) {
        State s;
        s.openId = open;
        s.keyboardId = selected;
        return s;
    };
    // The state expected after the first check of b: the selection stays, no row opens, and the
    // token goes from its initial value to 1, both in the state and in the request.
    State checked = with(std::nullopt, b);
    checked.checkToken = 1;
    checked.checkRequest = JobItemCheckRequest{b, 1};
    // Handled and changed are separate results. Down at the last row leaves the state as it was
    // but still counts as handled, whereas Escape with nothing open is not handled and the key is
    // left for others.
    const Case cases[] = {
        {"down selects the first", {}, Qt::Key_Down, {}, {}, false, true, with(std::nullopt, a)},
        {"up selects the last", {}, Qt::Key_Up, {}, {}, false, true, with(std::nullopt, c)},
        {"down moves on", with(std::nullopt, a), Qt::Key_Down, {}, {}, false, true, with(std::nullopt, b)},
        {"down stays at the last", with(std::nullopt, c), Qt::Key_Down, {}, {}, false, true, with(std::nullopt, c)},
        {"up stays at the first", with(std::nullopt, a), Qt::Key_Up, {}, {}, false, true, with(std::nullopt, a)},
        {"return opens", with(std::nullopt, b), Qt::Key_Return, {}, {}, false, true, with(b, b)},
        {"space closes the open row", with(b, b), Qt::Key_Space, {}, {}, false, true, with(std::nullopt, b)},
        {"return opens another", with(a, b), Qt::Key_Return, {}, {}, false, true, with(b, b)},
        {"return without selection", {}, Qt::Key_Return, {}, {}, false, false, {}},
        {"escape closes", with(a, b), Qt::Key_Escape, {}, {}, false, true, with(std::nullopt, b)},
        {"escape with nothing open",
         with(std::nullopt, b),
         Qt::Key_Escape,
         {},
         {},
         false,
         false,
         with(std::nullopt, b)},
        {"e checks", with(std::nullopt, b), Qt::Key_E, {}, QStringLiteral("e"), false, true, checked},
        {"shift-e checks", with(std::nullopt, b), Qt::Key_E, Qt::ShiftModifier, QStringLiteral("E"), false, true,
         checked},
        {"e without selection", {}, Qt::Key_E, {}, QStringLiteral("e"), false, false, {}},
        {"ctrl-e", with(std::nullopt, b), Qt::Key_E, Qt::ControlModifier, QStringLiteral("e"), false, false,
         with(std::nullopt, b)},
        {"ctrl-down",
         with(std::nullopt, b),
         Qt::Key_Down,
         Qt::ControlModifier,
         {},
         false,
         false,
         with(std::nullopt, b)},
        {"alt-return", with(std::nullopt, b), Qt::Key_Return, Qt::AltModifier, {}, false, false, with(std::nullopt, b)},
        {"typing in a field",
         with(std::nullopt, b),
         Qt::Key_E,
         {},
         QStringLiteral("e"),
         true,
         false,
         with(std::nullopt, b)},
        {"other keys", with(std::nullopt, b), Qt::Key_X, {}, QStringLiteral("x"), false, false, with(std::nullopt, b)},
    };
    for (const Case &c : cases) {
        State state = c.before;
        // The state is changed in place and the outcome only reports whether the key was used.
        // Comparing the whole state afterwards also catches an unhandled key that altered
        // something.
        const JobItemListModel::KeyOutcome outcome =
            JobItemListModel::handleKey(state, ids, {c.key, c.modifiers, c.text, c.editing, false});
        EXPECT_EQ(outcome.handled, c.handled) << c.name;
        EXPECT_EQ(state, c.after) << c.name;
    }
    State twice = with(std::nullopt, a);
    JobItemListModel::handleKey(twice, ids, {Qt::Key_E, {}, QStringLiteral("e"), false, false});
    // Copied before the second key press, which replaces the request held in the state.
    const JobItemCheckRequest first = *twice.checkRequest;
    JobItemListModel::handleKey(twice, ids, {Qt::Key_E, {}, QStringLiteral("e"), false, false});
    EXPECT_EQ(twice.checkRequest->itemId, first.itemId);
    // Both requests name the same item, so without the new token they would compare equal and a
    // repeated check could not be told from the first.
    EXPECT_EQ(twice.checkRequest->token, first.token + 1);
    State none;
    // With no rows there is nothing to select, so Down is not handled, although it is handled at
    // the ends of a list that has rows.
    EXPECT_FALSE(JobItemListModel::handleKey(none, {}, {Qt::Key_Down, {}, {}, false, false}).handled);
}

TEST(JobItemListWidget, KeyboardMouseAndUpdatesInPlace)
{
    ItemListRunner f;
    const QUuid runId = QUuid::createUuid();
    // The title looks like HTML and points to a local file. It must appear letter for letter, with
    // no bold text and no image loaded.
    const JobItem first =
        f.item(QStringLiteral("<b>first</b> <img src=\"file:///etc/hostname\">"), JobItemType::note, runId);
    const JobItem second = f.item(QStringLiteral("second"), JobItemType::note, runId);
    JobRun run = f.run({ItemListRunner::row(first), ItemListRunner::row(second)});
    run.id = runId;
    f.runner->saveRun(run);

    Theme theme;
    // These lists, the theme and the fixture are declared before the page, so they are destroyed
    // after it. The list widget and its callbacks hold references to them and must not outlive
    // them.
    QList<QUuid> scrolled;
    QList<JobItemCheckRequest> checks;
    JobItemList::Options options;
    options.scrollTo = [&](const QUuid &id) { scrolled.append(id); };
    // The list reads the time from the fixture, so its snoozes and dates follow f.now and not the
    // real clock.
    options.clock = [&] { return f.now; };
    QVBoxLayout *pageLayout = nullptr;
    QWidget page;
    pageLayout = new QVBoxLayout(&page);
    auto *field = new QLineEdit;
    pageLayout->addWidget(field);
    auto *list = new JobItemList(theme, *f.runner, f.job, run, options);
    // The layout is installed on the page, so adding a widget makes the page its parent. The page
    // then deletes the field and the list, which are created with plain new.
    pageLayout->addWidget(list);
    QObject::connect(list->context(), &JobItemListContext::checkRequested,
                     [&](const JobItemCheckRequest &request) { checks.append(request); });
    page.show();
    ASSERT_EQ(list->entries().size(), 2);
    QWidget *firstRow = list->rowFor(first.id.toString(QUuid::WithoutBraces));
    ASSERT_NE(firstRow, nullptr);
    const QList<QLabel *> labels = firstRow->findChildren<QLabel *>();
    ASSERT_FALSE(labels.isEmpty());
    // QLabel's default format guesses from the text and would render this title as rich text, so
    // the row has to set plain text itself.
    EXPECT_EQ(labels[0]->textFormat(), Qt::PlainText);
    EXPECT_EQ(labels[0]->text(), first.title);

    list->setFocus();
    // Focus arrives only once the window system has activated the window, so the test waits for
    // it. Keys sent earlier could meet a list that shows no selection.
    ASSERT_TRUE(waitUntil([&] { return list->hasFocus(); }));
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    // Three presses over two rows: the first selects the first row, the second moves on, and the
    // third stays at the end. The scroller is still called for that third press, which brings the
    // selected row back into view.
    EXPECT_EQ(scrolled, (QList<QUuid>{first.id, second.id, second.id}));
    EXPECT_EQ(list->context()->keyboardId(), second.id);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(list->context()->openId(), second.id);
    QTest::keyClick(list, Qt::Key_E);
    QTest::keyClick(list, Qt::Key_E, Qt::ShiftModifier);
    ASSERT_EQ(checks.size(), 2);
    EXPECT_EQ(checks[1].token, checks[0].token + 1);
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_FALSE(list->context()->openId());

    // Typing in a field never checks an item.
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    QTest::keyClick(field, Qt::Key_E);
    EXPECT_EQ(checks.size(), 2);
    EXPECT_FALSE(list->context()->keyboardId()) << "the selection shows only while the list has the keyboard";

    // A click on a row's header selects it, gives the list the keyboard and opens the row.
    QTest::mouseClick(firstRow, Qt::LeftButton, {}, QPoint(40, 10));
    EXPECT_TRUE(waitUntil([&] { return list->hasFocus(); }));
    EXPECT_EQ(list->context()->keyboardId(), first.id);
    EXPECT_EQ(list->context()->openId(), first.id);

    // Marked done: the row goes at the runner's publication; the other keeps its widget.
    QWidget *secondRow = list->rowFor(second.id.toString(QUuid::WithoutBraces));
    // Read back from the runner instead of reusing the copy made at the start, so storing it
    // changes the status and nothing else.
    JobItem done = *f.runner->itemWithId(f.job.id, first.id);
    done.status = JobItemStatus::done;
    f.runner->storeItem(done);
    // Checked straight after storeItem, without waiting: the list updates within the call. From
    // here on firstRow must not be used, as its row has left the list.
    ASSERT_EQ(list->entries().size(), 1);
    EXPECT_EQ(list->rowFor(second.id.toString(QUuid::WithoutBraces)), secondRow);
    EXPECT_FALSE(list->context()->openId()) << "the open row left the list";
    JobItem renamed = *f.runner->itemWithId(f.job.id, second.id);
    // Dismissing takes an item off the list just as done does. This was the last row, so the "All
    // clear." line has to appear through an update, not only when the list is built.
    renamed.status = JobItemStatus::dismissed;
    f.runner->storeItem(renamed);
    EXPECT_TRUE(list->entries().isEmpty());
    EXPECT_TRUE(list->allClearLabel()->isVisibleTo(&page));
    EXPECT_EQ(list->allClearLabel()->text(), QStringLiteral("All clear."));
}

TEST(JobReviewedFilesStep, Table)
{
    using JobReviewedFiles::Step;
    // The first argument tells whether tests wait for the review, the second whether the job is
    // confirmed. Confirmation matters only when tests are waiting; otherwise both values give
    // recordOnly.
    EXPECT_EQ(JobReviewedFiles::step(false, true), Step::recordOnly);
    EXPECT_EQ(JobReviewedFiles::step(false, false), Step::recordOnly);
    EXPECT_EQ(JobReviewedFiles::step(true, true), Step::recordAndStartTests);
    EXPECT_EQ(JobReviewedFiles::step(true, false), Step::recordAndAskReview);
}

namespace {

// A change made by the action "Fix" in a worktree, whose code files wait for review and whose
// tests wait for that.
JobItem reviewedFilesItem(ItemListRunner &f, bool withTests)
{
    JobRun actionRun = f.run();
    actionRun.actionId = f.job.actions[0].id;
    f.runner->saveRun(actionRun);
    JobItem item = f.item(QStringLiteral("change"), JobItemType::diff, actionRun.id);
    JobItemWorktree worktree;
    worktree.path = f.profile.filePath(QStringLiteral("worktree"));
    // Only the worktree folder is created on disk. The git directory and the run folder are just
    // paths under the fixture's profile.
    QDir().mkpath(worktree.path);
    worktree.branch = QStringLiteral("job/change");
    worktree.gitDirectory = worktree.path + QStringLiteral("/.git");
    worktree.runFolder = f.profile.filePath(QStringLiteral("run"));
    worktree.tests = withTests ? JobWorktreeTests::waitingForReview : JobWorktreeTests::notRun;
    item.worktree = worktree;
    item.codeFilesChanged = {QStringLiteral("package.json")};
    f.runner->storeItem(item);
    return item;
}

// Holds what the opener was last called with. The follow-up is empty until the first call, and the
// count tells no call from one and one from several.
struct ReviewAsked {
    QUuid jobId;
    std::optional<JobReviewFollowUp> followUp;
    std::function<void()> afterConfirm;
    int count = 0;
};

JobReviewedFiles::OpenReview recordingReview(ReviewAsked &asked)
{
    // Stands in for the review sheet without confirming anything: the callback is kept so that a
    // test can run it at a moment of its choice. The record is captured by reference and must
    // outlive the opener.
    return [&asked](const QUuid &jobId, const JobReviewFollowUp &followUp, std::function<void()> afterConfirm) {
        asked.jobId = jobId;
        asked.followUp = followUp;
        asked.afterConfirm = std::move(afterConfirm);
        ++asked.count;
    };
}

} // namespace

TEST(JobReviewedFiles, ConfirmedJobStartsTheTests)
{
    ItemListRunner f;
    const JobItem item = reviewedFilesItem(f, true);
    ReviewAsked asked;
    const JobReviewedFiles::Outcome outcome =
        JobReviewedFiles::markFilesReviewed(*f.runner, f.job, item.id, f.now, recordingReview(asked));
    EXPECT_EQ(outcome.step, JobReviewedFiles::Step::recordAndStartTests);
    EXPECT_TRUE(outcome.recorded);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(asked.count, 0);
    // Read again from the runner, since the item returned by the helper is a copy from before the
    // review was recorded.
    const JobItem stored = *f.runner->itemWithId(f.job.id, item.id);
    EXPECT_EQ(stored.codeFilesReviewedAt, f.now);
    // Checks only that the tests left the waiting state. How far they have got or how they end is
    // not fixed here.
    EXPECT_NE(stored.worktree->tests, JobWorktreeTests::waitingForReview) << "the tests were started";
}

TEST(JobReviewedFiles, UnconfirmedJobRecordsAndAsksForTheReview)
{
    ItemListRunner f;
    f.confirmed = false;
    const JobItem item = reviewedFilesItem(f, true);
    ReviewAsked asked;
    const JobReviewedFiles::Outcome outcome =
        JobReviewedFiles::markFilesReviewed(*f.runner, f.job, item.id, f.now, recordingReview(asked));
    EXPECT_EQ(outcome.step, JobReviewedFiles::Step::recordAndAskReview);
    EXPECT_TRUE(outcome.recorded) << "the review is kept though nothing starts";
    JobItem stored = *f.runner->itemWithId(f.job.id, item.id);
    EXPECT_EQ(stored.codeFilesReviewedAt, f.now);
    EXPECT_EQ(stored.worktree->tests, JobWorktreeTests::waitingForReview);
    EXPECT_FALSE(f.runner->itemTestsAreRunning(item.id));
    // This must stop the test: the lines below read the follow-up and call the callback, and both
    // are empty if the review was never asked for.
    ASSERT_EQ(asked.count, 1);
    EXPECT_EQ(asked.jobId, f.job.id);
    EXPECT_EQ(asked.followUp, JobReviewFollowUp(JobReviewFollowUp::Kind::startTests, QStringLiteral("Fix")));
    EXPECT_TRUE(asked.followUp->explanation().contains(QStringLiteral("runs the tests")));

    // The sheet's follow-up runs while the job is still unconfirmed (a change landed): nothing starts.
    asked.afterConfirm();
    EXPECT_EQ(f.runner->itemWithId(f.job.id, item.id)->worktree->tests, JobWorktreeTests::waitingForReview);
    // Confirmed: the follow-up starts the tests once.
    f.confirmed = true;
    asked.afterConfirm();
    EXPECT_NE(f.runner->itemWithId(f.job.id, item.id)->worktree->tests, JobWorktreeTests::waitingForReview);
    // A second review does nothing: the files are reviewed.
    const JobReviewedFiles::Outcome again =
        JobReviewedFiles::markFilesReviewed(*f.runner, f.job, item.id, f.now, recordingReview(asked));
    // The review time is already stored, so nothing is recorded a second time. The count stays at
    // 1, which shows that no second sheet opens either.
    EXPECT_FALSE(again.recorded);
    EXPECT_EQ(asked.count, 1);
}

TEST(JobReviewedFiles, WithoutTestsNothingIsAsked)
{
    ItemListRunner f;
    // Left unconfirmed on purpose: an unconfirmed job asks for a review when tests are waiting, so
    // the missing tests alone must account for recordOnly here.
    f.confirmed = false;
    const JobItem item = reviewedFilesItem(f, false);
    ReviewAsked asked;
    const JobReviewedFiles::Outcome outcome =
        JobReviewedFiles::markFilesReviewed(*f.runner, f.job, item.id, f.now, recordingReview(asked));
    EXPECT_EQ(outcome.step, JobReviewedFiles::Step::recordOnly);
    EXPECT_TRUE(outcome.recorded);
    EXPECT_EQ(asked.count, 0);

    // A job that is gone: nothing is recorded and the refusal is the error.
    ItemListRunner g;
    const JobItem other = reviewedFilesItem(g, true);
    // The copy keeps the id under which the item was stored. The fixture's own job then takes a
    // new id, so the call below passes a job that can no longer be found.
    Job gone = g.job;
    g.job.id = QUuid::createUuid();
    const JobReviewedFiles::Outcome refused =
        JobReviewedFiles::markFilesReviewed(*g.runner, gone, other.id, g.now, recordingReview(asked));
    EXPECT_FALSE(refused.recorded);
    EXPECT_TRUE(refused.error);
}
