// The item review inside a run's page: which boxes an item shows, as a table; then a page over a
// real runner whose item list is the review kit's, with the page's own rows led by the list's
// keyboard, the boxes of an open draft, and Reject of a worktree change asking why first.

#include "JobReviewRunnerFixture.h"
#include "Snapshot.h"
#include "UiTestSupport.h"

#include "job_views/JobCallRow.h"
#include "job_views/JobDetailsDisclosure.h"
#include "job_views/JobDiffReviewViews.h"
#include "job_views/JobItemList.h"
#include "job_views/JobItemReviewBoxes.h"
#include "job_views/JobItemReviewHooks.h"
#include "job_views/JobItemReviewKit.h"
#include "job_views/JobPageKit.h"
#include "job_views/JobResultItemRow.h"
#include "job_views/JobRunPageStore.h"
#include "job_views/JobRunView.h"
#include "support/EventLoop.h"
#include "ui/Theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

// Runs boxesFor on plain values, with no widget and no runner, twice for each row of the table:
// once for the place above the status line and once for the place below it. The lists are compared
// whole, so a missing box, an extra one or a changed order fails the case.
TEST(JobItemReviewHooksBoxes, ByKindAndState)
{
    using Box = JobItemReviewBoxesView::Box;
    // The job stays empty because the table says through hasCall whether the call's action still
    // exists. No case needs the job to hold an action.
    Job job;
    const auto item = [](JobItemType type, JobItemStatus status) {
        JobItem i;
        i.type = type;
        i.status = status;
        return i;
    };
    JobItem draft = item(JobItemType::draft, JobItemStatus::new_);
    JobItem newer = draft;
    // An empty update is enough: what counts is that pendingUpdate is set, not what it holds.
    newer.pendingUpdate = JobItemUpdate();
    JobItem doneDraft = item(JobItemType::draft, JobItemStatus::done);
    JobItem change = item(JobItemType::diff, JobItemStatus::new_);
    change.worktree = JobItemWorktree();
    // Copied after the worktree is set, so this item differs from the open change in its status
    // alone. The empty lists expected for it therefore come from the dismissed status.
    JobItem closedChange = change;
    closedChange.status = JobItemStatus::dismissed;
    // This one item serves two cases that differ only in hasCall. With true the call box stands
    // below the status line, with false it is gone, while the draft box above stays in both.
    JobItem called = item(JobItemType::draft, JobItemStatus::waiting);
    called.closingCall = JobCallRecord();
    called.closingCall->state = JobCallRecord::State::failed;
    JobItem pictures = item(JobItemType::images, JobItemStatus::new_);
    // The test never creates this file. The images box has to follow from the list of paths not
    // being empty, which the item without pictures checks from the other side.
    pictures.paths = {QStringLiteral("/tmp/a.png")};
    JobItem noPictures = item(JobItemType::images, JobItemStatus::new_);
    // Has both a worktree and a failed call, and hasCall is true in its case. The expected result
    // is the worktree box alone, so the diff buttons win over the call box.
    JobItem calledChange = change;
    calledChange.closingCall = called.closingCall;
    // The item's own boxes above the status line, what acts on it below.
    struct Case {
        const char *name;
        JobItem item;
        bool rejecting;
        bool hasCall;
        QList<Box> above;
        QList<Box> below;
    };
    const Case cases[] = {
        {"open draft", draft, false, false, {Box::draft}, {}},
        {"newer filing", newer, false, false, {Box::draft}, {Box::newerFiling}},
        {"done draft", doneDraft, false, false, {}, {}},
        {"question, closed too", item(JobItemType::question, JobItemStatus::done), false, false, {Box::question}, {}},
        {"check: its result is in the details", item(JobItemType::check, JobItemStatus::new_), false, false, {}, {}},
        {"pictures", pictures, false, false, {Box::images}, {}},
        {"no pictures", noPictures, false, false, {}, {}},
        {"worktree change", change, false, false, {}, {Box::worktree}},
        {"rejecting", change, true, false, {}, {Box::worktree, Box::reject}},
        {"the diff buttons before a call", calledChange, false, true, {}, {Box::worktree}},
        {"closed change", closedChange, false, false, {}, {}},
        {"failed call", called, false, true, {Box::draft}, {Box::call}},
        {"call of an action gone", called, false, false, {Box::draft}, {}},
    };
    // Checking both places also catches a box that turns up on the wrong side. The rejecting case,
    // for example, must give an empty list above and worktree followed by reject below.
    for (const Case &c : cases) {
        EXPECT_EQ(JobItemReviewBoxesView::boxesFor(c.item, job, c.rejecting, c.hasCall, JobItemBoxesPlace::aboveStatus),
                  c.above)
            << c.name;
        EXPECT_EQ(JobItemReviewBoxesView::boxesFor(c.item, job, c.rejecting, c.hasCall, JobItemBoxesPlace::belowStatus),
                  c.below)
            << c.name;
    }
}

TEST(JobItemReviewHooksPage, ListRowsAndBoxes)
{
    ItemListRunner f;
    Theme theme;
    // The id is chosen before the run exists because the items are stored under it first. The run
    // built from their rows gets the same id further down, before it is saved, and that ties the
    // items to it.
    const QUuid runId = QUuid::createUuid();
    JobItem draft = f.item(QStringLiteral("Reply to Sam"), JobItemType::draft, runId);
    draft.text = QStringLiteral("Hello Sam");
    f.runner->storeItem(draft);
    JobItem change = f.item(QStringLiteral("Bump lodash"), JobItemType::diff, runId);
    JobItemWorktree worktree;
    worktree.path = f.profile.filePath(QStringLiteral("wt"));
    worktree.branch = QStringLiteral("job/bump");
    change.worktree = worktree;
    f.runner->storeItem(change);
    JobRun run = f.run({ItemListRunner::row(draft), ItemListRunner::row(change)});
    run.id = runId;
    f.runner->saveRun(run);

    JobRunPageContext context;
    context.theme = &theme;
    context.runner = f.runner.get();
    context.jobWithId = [&f](const QUuid &) -> std::optional<Job> { return f.job; };
    // Reads f.confirmed anew at each call, so the page sees the fixture's present state. The
    // reference is good as long as the page lives, since f is declared before the page and
    // destroyed after it.
    context.approvalStatus = [&f](const Job &) {
        return f.confirmed ? JobApprovalStatus::approved() : JobApprovalStatus::notApproved();
    };
    installItemReview(context);
    QList<QUuid> shownRuns;
    JobRunView::Options options;
    options.onShowRun = [&](const QUuid &id) { shownRuns.append(id); };
    JobRunView page(context, f.job, run, options);
    page.resize(800, 900);
    page.show();
    JobItemList *list = nullptr;
    // The list is looked up again on each pass and kept in the outer variable for use after the
    // wait. The null check comes first because the page may not have built its list yet.
    ASSERT_TRUE(waitUntil([&] {
        list = page.findChild<JobItemList *>();
        return list && list->entries().size() == 2;
    }));
    QList<JobResultItemRow *> rows;
    // A row of another type is dropped by the cast. With two entries known to be in the list,
    // finding two rows here means that both are of the page's own type.
    for (const JobItemListEntry &entry : list->entries())
        if (auto *row = qobject_cast<JobResultItemRow *>(list->rowFor(entry.id())))
            rows.append(row);
    ASSERT_EQ(rows.size(), 2) << "the list's rows are the page's result item rows";

    // The keyboard opens the first row; the draft's box is inside it.
    list->setFocus();
    // Focus can arrive later than the request, so it is waited for before keys are sent.
    ASSERT_TRUE(waitUntil([&] { return list->hasFocus(); }));
    // Nothing has been chosen in the list yet, so Down goes to the first entry and Return opens
    // it.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    const QUuid firstId = *list->entries().first().itemId();
    // The list's context must name the open item at once after the key, while the row itself is
    // given time to follow.
    EXPECT_EQ(list->context()->openId(), firstId);
    JobResultItemRow *first = qobject_cast<JobResultItemRow *>(list->rowFor(list->entries().first().id()));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(waitUntil([&] { return first->isOpen(); }));

    JobResultItemRow *draftRow = nullptr;
    JobResultItemRow *changeRow = nullptr;
    // The rows are told apart by what they hold, not by their place in the list, so the test does
    // not depend on how the page sorts a draft and a change.
    for (JobResultItemRow *row : rows) {
        if (row->findChild<JobDraftBox *>())
            draftRow = row;
        // A row can hold several of these views, as there is a place above the status line and one
        // below it. Each is asked for its boxes, and the one with the worktree box marks the
        // change.
        for (auto *shown : row->findChildren<JobItemReviewBoxesView *>())
            if (shown->boxes().contains(JobItemReviewBoxesView::Box::worktree))
                changeRow = row;
    }
    ASSERT_NE(draftRow, nullptr);
    ASSERT_NE(changeRow, nullptr);

    // Reject on the change opens the row's own closing box, with Delete branch too for a job branch.
    JobItemReviewBoxesView *boxes = nullptr;
    for (auto *shown : changeRow->findChildren<JobItemReviewBoxesView *>())
        if (shown->boxes().contains(JobItemReviewBoxesView::Box::worktree))
            boxes = shown;
    QPushButton *reject = nullptr;
    for (QPushButton *button : boxes->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Reject"))
            reject = button;
    ASSERT_NE(reject, nullptr);
    reject->click();
    // The view has a reject box of its own, which the table above expects while rejecting is true.
    // On this page the click goes to the row's closing box instead, so the view's must stay away
    // or the reason would be asked for twice.
    EXPECT_FALSE(boxes->boxes().contains(JobItemReviewBoxesView::Box::reject));
    auto *why = qobject_cast<JobWhyBox *>(changeRow->closingBox());
    ASSERT_NE(why, nullptr);
    EXPECT_NE(why->deleteBranch(), nullptr);

    // The menu after the diff buttons snoozes: the closing box gives way, and Reject takes the
    // snooze box away again.
    ASSERT_NE(changeRow->diffMoreButton(), nullptr);
    // Kept in a local so that begin, end and the found iterator belong to one list. Calling
    // menuEntries() separately for each would mix iterators of different temporary lists.
    const QList<JobRowMenuEntry> entries = changeRow->menuEntries();
    const auto snooze = std::find_if(entries.begin(), entries.end(),
                                     [](const JobRowMenuEntry &entry) { return entry.kind == JobRowMenuKind::snooze; });
    ASSERT_NE(snooze, entries.end());
    changeRow->choose(*snooze);
    // Both halves are waited for together, since the row must show one of the two boxes and not
    // both while it changes over.
    EXPECT_TRUE(waitUntil([&] { return changeRow->snoozeBox() && !changeRow->closingBox(); }));
    // The same button pointer is clicked again, so the diff buttons have to survive the opening
    // and closing of the boxes around them.
    reject->click();
    EXPECT_TRUE(waitUntil([&] { return changeRow->closingBox() && !changeRow->snoozeBox(); }));
    // Fetched anew because the first closing box went away when the snooze box opened, so the old
    // pointer must not be used.
    why = qobject_cast<JobWhyBox *>(changeRow->closingBox());
    ASSERT_NE(why, nullptr);
    why->cancelButton()->click();
    EXPECT_TRUE(waitUntil([&] { return !changeRow->closingBox(); }));
    EXPECT_FALSE(boxes->boxes().contains(JobItemReviewBoxesView::Box::reject));
}

// A closing call chosen on an item shows its call row in the open row, in place of the row's own
// buttons, until its Cancel closes it again.
TEST(JobItemReviewHooksPage, AChosenCallShowsItsRowUntilCancel)
{
    ItemListRunner f;
    Theme theme;
    JobAction post;
    post.id = QUuid::createUuid();
    post.name = QStringLiteral("Post");
    post.kind = JobActionKind::call;
    // The test chooses this call and then cancels it without confirming, so the program is there
    // just to make the action complete.
    post.call = JobCall(JobCommandCall{QStringLiteral("/bin/true"), {}, std::nullopt});
    f.job.actions.append(post);
    const QUuid runId = QUuid::createUuid();
    JobItem note = f.item(QStringLiteral("Tell the team"), JobItemType::draft, runId);
    note.text = QStringLiteral("Release is out");
    // The item refers to the action by its name, so this text must equal post.name. The page's
    // store remembers the chosen action by id instead.
    note.actions = {QStringLiteral("Post")};
    f.runner->storeItem(note);
    JobRun run = f.run({ItemListRunner::row(note)});
    run.id = runId;
    f.runner->saveRun(run);

    JobRunPageContext context;
    context.theme = &theme;
    context.runner = f.runner.get();
    context.jobWithId = [&f](const QUuid &) -> std::optional<Job> { return f.job; };
    context.approvalStatus = [](const Job &) { return JobApprovalStatus::approved(); };
    // Made before the hooks and the page copy the context, so all of them share it.
    JobRunPageStore &store = context.pageStore();
    installItemReview(context);
    JobRunView::Options embedded;
    embedded.onShowRun = [](const QUuid &) {};
    JobRunView page(context, f.job, run, embedded);
    page.resize(800, 900);
    page.show();
    JobItemList *list = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        list = page.findChild<JobItemList *>();
        return list && !list->entries().isEmpty();
    }));
    ASSERT_EQ(list->entries().size(), 1);
    auto *row = qobject_cast<JobResultItemRow *>(list->rowFor(list->entries().first().id()));
    ASSERT_NE(row, nullptr);
    list->setFocus();
    ASSERT_TRUE(waitUntil([&] { return list->hasFocus(); }));
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return row->isOpen(); }));
    // Qt keeps a widget given to deleteLater among its parent's children until the deferred delete
    // is handled. Flushing those events first keeps a call row that is on its way out from being
    // found. A pointer returned earlier may be dead after the next call.
    const auto chosen = [row] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return row->findChild<JobCallRow *>();
    };
    // The row is already open and has no call row, so one found later must come from choosing the
    // call.
    ASSERT_EQ(chosen(), nullptr);
    QList<JobRowMenuEntry> entries = row->menuEntries();
    auto entry = std::find_if(entries.begin(), entries.end(), [](const JobRowMenuEntry &e) {
        return e.kind == JobRowMenuKind::call && e.title == QStringLiteral("Post");
    });
    if (entry == entries.end()) {
        // The call is the row's main button instead of a menu entry.
        ASSERT_NE(row->primaryButton(), nullptr);
        row->primaryButton()->click();
    } else {
        row->choose(*entry);
    }
    ASSERT_TRUE(waitUntil([&] { return chosen() != nullptr; }));
    JobCallRow *call = chosen();
    ASSERT_NE(call->cancelButton(), nullptr);
    EXPECT_TRUE(call->isVisibleTo(row));
    // The button still exists and is merely hidden. isVisibleTo asks about visibility up to the
    // row, so the answer does not depend on whether the window itself is on screen.
    EXPECT_FALSE(row->primaryButton()->isVisibleTo(row)) << "the call row holds the buttons";
    call->cancelButton()->click();
    // From here on the call pointer must not be used, as this wait ends when its row has been
    // destroyed.
    ASSERT_TRUE(waitUntil([&] { return chosen() == nullptr; }));
    // The choice has to leave the store too, not just the screen. An id left under this row's key
    // would still count as a chosen call.
    EXPECT_FALSE(store.item(row->rowKey()).callActionId.has_value());
}

// A draft whose earlier call did not go through shows that call's row; choosing the call again
// from the row's menu shows one call row, not the row's own over the item's, and Cancel brings
// back the item's one.
class JobItemReviewOneCallRow : public ThemedTest {};

// Runs once for each contrasting theme, with theme and snap coming from the fixture. The item's
// own call row has no Cancel and the chosen one has, and the test uses that to tell which of the
// two is showing.
TEST_P(JobItemReviewOneCallRow, AChosenCallOnADraftWithAnEarlierCallShowsOnce)
{
    ItemListRunner f;
    JobAction publish;
    publish.id = QUuid::createUuid();
    publish.name = QStringLiteral("Publish");
    publish.kind = JobActionKind::call;
    publish.call = JobCall(JobCommandCall{QStringLiteral("/bin/true"), {}, std::nullopt});
    f.job.actions.append(publish);
    const QUuid runId = QUuid::createUuid();
    JobItem draft = f.item(QStringLiteral("Release notes"), JobItemType::draft, runId);
    draft.text = QStringLiteral("Version 2 is out");
    draft.actions = {QStringLiteral("Publish")};
    draft.closingCall = JobCallRecord();
    // Ties the earlier call to the action in the job. closingCallAction below finds the action by
    // this id, so without it the failed call would have no action to show.
    draft.closingCall->actionId = publish.id;
    draft.closingCall->actionName = publish.name;
    draft.closingCall->program = QStringLiteral("/bin/true");
    draft.closingCall->state = JobCallRecord::State::failed;
    f.runner->storeItem(draft);
    JobRun run = f.run({ItemListRunner::row(draft)});
    run.id = runId;
    f.runner->saveRun(run);

    JobRunPageContext context;
    context.theme = &theme;
    context.runner = f.runner.get();
    context.jobWithId = [&f](const QUuid &) -> std::optional<Job> { return f.job; };
    context.approvalStatus = [](const Job &) { return JobApprovalStatus::approved(); };
    // Gives nothing for an item without a closing call. For the others it asks the job for the
    // action by the recorded id, and here that leads to Publish.
    context.closingCallAction = [](const JobItem &item, const Job &job) -> std::optional<JobAction> {
        if (!item.closingCall)
            return std::nullopt;
        return job.actionWithId(item.closingCall->actionId);
    };
    JobRunPageStore &store = context.pageStore();
    installItemReview(context);
    JobRunView::Options embedded;
    embedded.onShowRun = [](const QUuid &) {};
    JobRunView page(context, f.job, run, embedded);
    page.resize(800, 900);
    page.show();
    JobItemList *list = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        list = page.findChild<JobItemList *>();
        return list && !list->entries().isEmpty();
    }));
    auto *row = qobject_cast<JobResultItemRow *>(list->rowFor(list->entries().first().id()));
    ASSERT_NE(row, nullptr);
    row->setOpen(true);
    ASSERT_TRUE(waitUntil([&] { return row->isOpen(); }));
    // Counts visible call rows instead of taking the first one found, as a row may stay in the
    // tree while hidden. Deferred deletes are flushed first so that removed rows do not count.
    const auto shownCallRows = [row] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QList<JobCallRow *> shown;
        for (JobCallRow *call : row->findChildren<JobCallRow *>())
            if (call->isVisibleTo(row))
                shown.append(call);
        return shown;
    };
    // Nothing has been chosen yet, so this one row belongs to the draft's earlier, failed call.
    ASSERT_TRUE(waitUntil([&] { return shownCallRows().size() == 1; }));
    EXPECT_EQ(shownCallRows().first()->cancelButton(), nullptr) << "the item's own call row has no Cancel";

    const QList<JobRowMenuEntry> entries = row->menuEntries();
    const auto entry = std::find_if(entries.begin(), entries.end(), [](const JobRowMenuEntry &e) {
        return e.kind == JobRowMenuKind::call && e.title == QStringLiteral("Publish");
    });
    if (entry == entries.end()) {
        ASSERT_NE(row->primaryButton(), nullptr);
        row->primaryButton()->click();
    } else {
        row->choose(*entry);
    }
    // The wait is on the store because the number of visible call rows says nothing here: it is
    // one before the choice and one after it.
    ASSERT_TRUE(waitUntil([&] { return store.item(row->rowKey()).callActionId.has_value(); }));
    // Lets the row finish its response to the changed store before the call rows are counted.
    QCoreApplication::processEvents();
    QList<JobCallRow *> shown = shownCallRows();
    ASSERT_EQ(shown.size(), 1) << "one call row for the draft";
    EXPECT_NE(shown.first()->cancelButton(), nullptr) << "the chosen call's row stands alone";
    saveSnapshot(row, snap(QStringLiteral("job-draft-chosen-call")));

    shown.first()->cancelButton()->click();
    // Once the store has dropped the choice, the row still needs time to bring the item's own call
    // row back, so the count gets a wait of its own.
    ASSERT_TRUE(waitUntil([&] { return !store.item(row->rowKey()).callActionId.has_value(); }));
    ASSERT_TRUE(waitUntil([&] { return shownCallRows().size() == 1; }));
    EXPECT_EQ(shownCallRows().first()->cancelButton(), nullptr);
}

// The theme's name becomes the end of the test's name, so GoogleTest needs it to be unique and
// free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Themes, JobItemReviewOneCallRow, ::testing::ValuesIn(contrastingThemes),
                         [](const auto &info) { return std::string(info.param.name); });

// The boxes a run's page puts in an open row reach the application through the page's context: a
// worktree's test output opens in the sidebar, a checked item's path opens for its run.
TEST(JobItemReviewHooksPage, TestOutputAndACheckedPathOpenThroughThePage)
{
    ItemListRunner f;
    Theme theme;
    // This run keeps the id the fixture gives it, and the items below are filed under run.id.
    JobRun run = f.run();
    const QStringList folders = f.runner->runFolders(run);
    ASSERT_FALSE(folders.isEmpty());
    const QString runFolder = folders.first();
    // Opening a file for writing does not create missing folders, so the run's folder has to be
    // there first.
    QDir().mkpath(runFolder);
    QFile tests(runFolder + QStringLiteral("/tests.txt"));
    ASSERT_TRUE(tests.open(QIODevice::WriteOnly));
    tests.write("1 failed\n");
    // Closing writes out the buffered text. The QFile object is used again later for its path
    // alone.
    tests.close();

    JobItem change = f.item(QStringLiteral("Bump lodash"), JobItemType::diff, run.id);
    JobItemWorktree worktree;
    worktree.path = f.profile.filePath(QStringLiteral("wt"));
    worktree.branch = QStringLiteral("job/bump");
    worktree.runFolder = runFolder;
    // Relative to runFolder, and the two together name the file written above. The click on the
    // test output button must arrive with the joined, absolute path.
    worktree.testsPath = QStringLiteral("tests.txt");
    worktree.gitDirectory = f.profile.filePath(QStringLiteral("checkout/.git"));
    worktree.tests = JobWorktreeTests::failed;
    change.worktree = worktree;
    f.runner->storeItem(change);
    JobItem check = f.item(QStringLiteral("Config is valid"), JobItemType::check, run.id);
    check.checkResult = JobCheckResult::passed;
    // Stays relative the whole way: openJobPath is expected to receive exactly this text along
    // with the run, not a path already joined to a folder.
    check.path = QStringLiteral("tests.txt");
    check.checks.pathIsInside = true;
    f.runner->storeItem(check);

    QStringList openedFiles;
    QList<std::pair<QString, QUuid>> openedPaths;
    JobRunPageContext context;
    context.theme = &theme;
    context.runner = f.runner.get();
    context.jobWithId = [&f](const QUuid &) -> std::optional<Job> { return f.job; };
    context.approvalStatus = [](const Job &) { return JobApprovalStatus::approved(); };
    // The two callbacks record what they are asked to open. They are set before installItemReview
    // because the hooks take a copy of the context, and a callback added afterwards would not be
    // in it.
    context.openFile = [&](const QString &path) { openedFiles.append(path); };
    context.openJobPath = [&](const QString &path, const JobRun &of) { openedPaths.append({path, of.id}); };
    installItemReview(context);

    // Both stand in their row's Details.
    const auto detailsOf = [&](const JobItem &item) {
        auto *row = new JobResultItemRow(context, {JobItemListModel::rowForItem(item), item, run, f.job, {}, true, {}});
        row->setAttribute(Qt::WA_DeleteOnClose);
        JobDetailsDisclosure *section = row->detailsSection();
        // An EXPECT and a null check, because ASSERT returns without a value and cannot be used in
        // a lambda that returns one. The caller asserts on the content instead.
        EXPECT_NE(section, nullptr);
        if (section)
            section->setOpen(true);
        return std::pair(std::unique_ptr<JobResultItemRow>(row), section ? section->content() : nullptr);
    };
    const auto [changeRow, changeDetails] = detailsOf(change);
    ASSERT_NE(changeDetails, nullptr);
    EXPECT_NE(changeDetails->findChild<JobDiffSummary *>(), nullptr);
    auto *details = changeDetails->findChild<JobDiffDetails *>();
    ASSERT_NE(details, nullptr);
    ASSERT_NE(details->testOutputButton(), nullptr);
    QTest::mouseClick(details->testOutputButton(), Qt::LeftButton);
    EXPECT_EQ(openedFiles, QStringList{QFileInfo(tests).absoluteFilePath()});

    // On the run's page the Details' own path button opens the path, and the check box shows only
    // its result; under an earlier item (a row that shows its run) the box brings its evidence.
    const auto [checkRow, checkDetails] = detailsOf(check);
    ASSERT_NE(checkDetails, nullptr);
    auto *checkBox = checkDetails->findChild<JobCheckBox *>();
    ASSERT_NE(checkBox, nullptr);
    // No path button in the box here, because the Details already have one of their own and the
    // same path would be offered twice.
    EXPECT_EQ(checkBox->pathButton(), nullptr);
    auto *pathButton = checkDetails->findChild<QPushButton *>(QStringLiteral("jobItemPathButton"));
    ASSERT_NE(pathButton, nullptr);
    QTest::mouseClick(pathButton, Qt::LeftButton);
    // Same item and run as before. The difference that counts is the callback in the fifth place,
    // which was empty above and makes this a row that shows its run.
    JobResultItemRow earlier(
        context, {JobItemListModel::rowForItem(check), check, run, f.job, [] {}, true, QStringLiteral("e")});
    ASSERT_NE(earlier.detailsSection(), nullptr);
    auto *evidence = earlier.detailsSection()->content()->findChild<JobCheckBox *>();
    ASSERT_NE(evidence, nullptr);
    EXPECT_NE(evidence->pathButton(), nullptr);
    // One entry, from the click on the Details' path button. The earlier item's button is checked
    // for but not clicked.
    ASSERT_EQ(openedPaths.size(), 1);
    EXPECT_EQ(openedPaths.first().first, QStringLiteral("tests.txt"));
    EXPECT_EQ(openedPaths.first().second, run.id);
}

// An open row stacks its sections in one order: the item's own box, the status line, what acts on
// the item, the running line, the error, and the Details last; the diff buttons stand where the
// row's actions are, the summary of the change inside the Details.
TEST(JobItemReviewHooksPage, AnOpenRowStacksItsSectionsInOrder)
{
    ItemListRunner f;
    Theme theme;
    JobRun run = f.run();
    JobItem draft = f.item(QStringLiteral("Reply to Sam"), JobItemType::draft, run.id);
    draft.text = QStringLiteral("Hello Sam");
    draft.note = QStringLiteral("Asked twice");
    // An empty update is enough to bring the newer filing's box, which is looked for below as
    // JobSourceChangedBox.
    draft.pendingUpdate = JobItemUpdate();
    draft.detail = QStringLiteral("From the support inbox");
    f.runner->storeItem(draft);
    JobItem change = f.item(QStringLiteral("Bump lodash"), JobItemType::diff, run.id);
    JobItemWorktree worktree;
    worktree.path = f.profile.filePath(QStringLiteral("wt"));
    worktree.branch = QStringLiteral("job/bump");
    worktree.gitDirectory = f.profile.filePath(QStringLiteral("checkout/.git"));
    change.worktree = worktree;
    f.runner->storeItem(change);

    JobRunPageContext context;
    context.theme = &theme;
    context.runner = f.runner.get();
    context.jobWithId = [&f](const QUuid &) -> std::optional<Job> { return f.job; };
    context.approvalStatus = [](const Job &) { return JobApprovalStatus::approved(); };
    installItemReview(context);
    // The vertical place of a section inside the row, or -1 while it is not shown.
    const auto top = [](const QWidget *row, const QWidget *section) {
        return section && section->isVisibleTo(row) ? section->mapTo(row, QPoint()).y() : -1;
    };
    const auto shownRow = [&](const JobItem &item) {
        // The result row's detail is set from the item by hand, so the draft's text for the
        // Details is certain to be there.
        JobResultItem result = JobItemListModel::rowForItem(item);
        result.detail = item.detail;
        // Given is named in full because make_unique cannot work out a type from a bare braced
        // list.
        auto row = std::make_unique<JobResultItemRow>(context,
                                                      JobResultItemRow::Given{result, item, run, f.job, {}, true, {}});
        row->setOpen(true);
        // A fixed size with ample height, then show, so that the layout gives the sections real
        // places to compare.
        row->resize(700, 900);
        row->show();
        return row;
    };

    const std::unique_ptr<JobResultItemRow> draftRow = shownRow(draft);
    const QWidget *status = draftRow->findChild<QWidget *>(QStringLiteral("jobItemStatusLine"));
    // Before the layout has run a section can still be at 0 or hidden, so the places are read
    // after both of these are above 0.
    ASSERT_TRUE(waitUntil(
        [&] { return top(draftRow.get(), draftRow->detailsSection()) > 0 && top(draftRow.get(), status) > 0; }));
    const int draftBox = top(draftRow.get(), draftRow->findChild<JobDraftBox *>());
    const int newer = top(draftRow.get(), draftRow->findChild<JobSourceChangedBox *>());
    // Guards the next check: a missing draft box would give -1, which is also less than the status
    // line's place. The later checks build on it in a chain of draft, status line, newer filing
    // and Details.
    EXPECT_GT(draftBox, 0);
    EXPECT_LT(draftBox, top(draftRow.get(), status)) << "the draft above the status line";
    EXPECT_LT(top(draftRow.get(), status), newer) << "the newer filing below it";
    EXPECT_LT(newer, top(draftRow.get(), draftRow->detailsSection())) << "the Details last";

    const std::unique_ptr<JobResultItemRow> changeRow = shownRow(change);
    ASSERT_TRUE(waitUntil([&] { return changeRow->detailsSection() != nullptr; }));
    JobDetailsDisclosure *section = changeRow->detailsSection();
    auto *buttons = changeRow->findChild<JobDiffButtons *>();
    ASSERT_NE(buttons, nullptr);
    EXPECT_FALSE(section->content()->isAncestorOf(buttons)) << "the diff buttons stand with the row's actions";
    EXPECT_NE(section->content()->findChild<JobDiffSummary *>(), nullptr);
    EXPECT_NE(section->content()->findChild<JobDiffDetails *>(), nullptr);
    // The search covers the whole row, and one summary was just found inside the Details, so a
    // count of one leaves none elsewhere.
    EXPECT_EQ(changeRow->findChildren<JobDiffSummary *>().size(), 1) << "the summary once, inside the Details";

    // "More for this item" stands on the diff buttons' line, after them, and the action bar's is gone.
    QAbstractButton *more = changeRow->diffMoreButton();
    ASSERT_NE(more, nullptr);
    EXPECT_TRUE(buttons->isAncestorOf(more));
    EXPECT_TRUE(more->isVisibleTo(changeRow.get()));
    EXPECT_FALSE(changeRow->moreButton()->isVisibleTo(changeRow.get()));
    EXPECT_FALSE(changeRow->primaryButton()->isVisibleTo(changeRow.get()));
    // Both rectangles are put in the row's coordinates so they can be compared. The centres may
    // differ by 1 because whole pixels round: on one line, a button of height 27 at 0 has its
    // centre at 13 and one of height 24 at 1 has it at 12.
    const QRect rejectBox(buttons->rejectButton()->mapTo(changeRow.get(), QPoint()), buttons->rejectButton()->size());
    const QRect moreBox(more->mapTo(changeRow.get(), QPoint()), more->size());
    EXPECT_GT(moreBox.left(), rejectBox.right());
    EXPECT_NEAR(moreBox.center().y(), rejectBox.center().y(), 1);
    // The draft is the counterpart: without diff buttons, its menu button stays in the action bar.
    EXPECT_EQ(draftRow->diffMoreButton(), nullptr);
    EXPECT_TRUE(draftRow->moreButton()->isVisibleTo(draftRow.get()));
}

// Whether a run's conversation can still be opened is read from the agent's files off the GUI
// thread: an item's "More for this item" menu that is open when the answer arrives turns its
// "Open Conversation" on or leaves it off.
TEST(JobItemReviewHooksPage, AnOpenItemMenuTakesTheConversationAnswerWhenItArrives)
{
    ItemListRunner f;
    Theme theme;
    JobRunPageContext context;
    context.theme = &theme;
    context.runner = f.runner.get();
    context.jobWithId = [&f](const QUuid &) -> std::optional<Job> { return f.job; };
    context.approvalStatus = [](const Job &) { return JobApprovalStatus::approved(); };
    JobRunner *runner = f.runner.get();
    // A run without a session id is refused before the runner is asked. Otherwise the answer
    // depends on what the runner knows at that moment, so the same call can turn from false to
    // true once the files have been read.
    context.canOpenRunConversation = [runner](const JobRun &run) {
        return run.sessionId && runner->isConversationAvailable(run.harness.id(), *run.sessionId);
    };
    installItemReview(context);
    const QString projects = QDir::home().filePath(QStringLiteral(".claude/projects/-srv-deps"));
    ASSERT_TRUE(QDir().mkpath(projects));
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "a conversation kept" : "a conversation never written");
        // Each pass makes a new run with a new session id, so the answer for the first
        // conversation cannot be taken for the second.
        JobRun run = f.run();
        run.harness = AgentType::claude();
        run.sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        f.runner->saveRun(run);
        const JobItem note = f.item(QStringLiteral("Renew the certificate"), JobItemType::note, run.id);
        // The file's name is the session id without braces plus the ending, so the id has to be
        // made in that form for the look-up to match.
        const QString conversation = projects + u'/' + *run.sessionId + QStringLiteral(".jsonl");
        // The file is written before the row and its menu exist, since making them can start the
        // look-up. Written later, it could be missed.
        if (kept) {
            QFile file(conversation);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("{}\n");
        }
        // Listens before the row is made, because an answer that came earlier than the spy would
        // never be counted and the wait below would run out.
        QSignalSpy arrived(&f.runner->conversationAnswers(), &JobConversationAnswers::answerArrived);
        JobResultItemRow row(context, {JobItemListModel::rowForItem(note), note, run, f.job, {}, true, {}});
        auto *more = qobject_cast<JobMoreButton *>(row.moreButton());
        ASSERT_NE(more, nullptr);
        // The menu has no parent, so the unique_ptr owns it. It is declared after the row and
        // therefore destroyed before it.
        std::unique_ptr<QMenu> menu(more->makeMenu(nullptr));
        QAction *entry = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->text() == u"Open Conversation")
                entry = action;
        }
        ASSERT_NE(entry, nullptr);
        // Until the answer is in, the menu opens with the entry off. (A look-up that ends before
        // its continuation is attached answers at once, as on a loaded machine.)
        if (arrived.isEmpty()) {
            EXPECT_FALSE(entry->isEnabled());
        }
        ASSERT_TRUE(waitUntil([&] {
            // Answers for other sessions do not count. The second argument of the signal carries
            // the session id, and it must be this run's.
            return std::any_of(arrived.cbegin(), arrived.cend(), [&](const QList<QVariant> &answer) {
                return answer.at(1).toString() == *run.sessionId;
            });
        }));
        // This is the action found before the answer came in, so the menu has to change it in
        // place. A menu that is right only when made anew would fail the pass with a kept
        // conversation.
        EXPECT_EQ(entry->isEnabled(), kept);
        // Removing a file that was never written just returns false, so both passes can end the
        // same way.
        QFile::remove(conversation);
    }
}
