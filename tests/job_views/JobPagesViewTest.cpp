// The jobs pages as widgets offscreen over a real application state: the Jobs page's rows and
// clicks, the job's page and its Run Now, the status-bar item, the jobs log and a run's drawer tab;
// texts from jobs never read as markup; snapshots in a dark and a light theme at 1x and 1.5x.

#include "JobPagesFixture.h"
#include "Snapshot.h"
#include "UiTestSupport.h"
#include "job_views/JobApprovalViews.h"
#include "job_views/JobConfirmation.h"
#include "job_views/JobDetailView.h"
#include "job_views/JobDetailsDisclosure.h"
#include "job_views/JobItemList.h"
#include "job_views/JobLogView.h"
#include "job_views/JobPageKit.h"
#include "job_views/JobReportLayoutPanel.h"
#include "job_views/JobResultItemRow.h"
#include "job_views/JobRunDrawerView.h"
#include "job_views/JobRunPageContext.h"
#include "job_views/JobRunView.h"
#include "job_views/JobStartTextForm.h"
#include "job_views/JobsPausedBanner.h"
#include "job_views/JobsStatusBarItem.h"
#include "job_views/JobsView.h"
#include "model/ThemeColors.h"
#include "support/EventLoop.h"
#include "ui/QuickCommandRunIcons.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SymbolView.h"
#include "ui/ThemedLabel.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace bramblet {
namespace {

using test::JobViewsConfirmFixture;

// The pages' context over the fixture's operations, with a fixed agent name.
JobPagesContext pagesContextOf(JobOperations *operations, Theme *theme)
{
    // runPage stays unset here; a test that needs a run's own page assigns its own maker to its
    // copy of the context.
    JobPagesContext made;
    made.operations = operations;
    made.theme = theme;
    // Only the id "claude" gets a display name; another id comes back unchanged.
    made.harnessName = [](const QString &id) { return id == u"claude" ? QStringLiteral("Claude") : id; };
    return made;
}

// Waits until the widget drew what `ready` asks for, with the posted redraws run.
bool pagesSettle(const std::function<bool()> &ready)
{
    return test::waitUntil(ready);
}

// context() makes a new value on each call, so a test can change its copy without touching what
// another page got. It reads ops at that moment and therefore works only once SetUp has run.
class JobPagesWidgets : public JobViewsConfirmFixture {
protected:
    JobPagesContext context() { return pagesContextOf(ops.get(), &theme); }
    static bool settle(const std::function<bool()> &ready) { return pagesSettle(ready); }
};

// Searches at any depth below root and takes hidden labels too, so finding a text here shows that
// its label exists, not that it can be seen.
QStringList pageLabelTexts(const QWidget *root)
{
    QStringList texts;
    for (const QLabel *label : root->findChildren<QLabel *>())
        texts.append(label->text());
    return texts;
}

// Follows the selection through the UI store: rows and the log row write to it, and the page
// redraws from it. The store is checked right after a click, while the redrawn parts are waited
// for.
TEST_F(JobPagesWidgets, RowsSelectAndTheLogRowSwitchesThePane)
{
    const Job api = addJob(QStringLiteral("Made by an agent"));
    const Job mine = addJob(QStringLiteral("Another job"), JobActor::user);
    ASSERT_TRUE(approve(mine));
    JobsView page(context());
    page.resize(1000, 640);
    page.show();
    ASSERT_EQ(page.jobRows().size(), 2);
    // "Another job" was added second but sorts before "Made by an agent". Nothing has been
    // selected in the store yet, so the page falls back to this first row.
    EXPECT_EQ(page.jobRows().first().first, mine.id) << "sorted by name";
    EXPECT_TRUE(page.jobRows().first().second->isSelected()) << "the first listed job stands in for no selection";
    ASSERT_TRUE(page.detailView());
    EXPECT_EQ(page.detailView()->jobId(), mine.id);

    // The unconfirmed job shows the amber shield with its sentence.
    JobClickableRow *apiRow = page.jobRows().last().second;
    const auto *mark = apiRow->findChild<QWidget *>(QStringLiteral("jobRowMark"));
    ASSERT_TRUE(mark);
    EXPECT_TRUE(jobLazyToolTip(mark).contains(QStringLiteral("doesn't run until you confirm the job")));
    // "checkout" is the folder addJob uses; the rest is the sentence for a job without a schedule.
    EXPECT_EQ(jobLazyToolTip(apiRow), QStringLiteral("checkout · Runs only when started"));

    QTest::mouseClick(apiRow, Qt::LeftButton);
    EXPECT_EQ(ui().selectedJobId(), api.id);
    // The detail view is asked for anew on each try and checked for null, because the view of the
    // former job is replaced by another one.
    ASSERT_TRUE(settle([&] { return page.detailView() && page.detailView()->jobId() == api.id; }));
    EXPECT_TRUE(page.detailView()->findChild<QWidget *>(QStringLiteral("jobReviewButton")));

    QTest::mouseClick(page.logRow(), Qt::LeftButton);
    EXPECT_EQ(ui().jobsPane(), JobsPane::log);
    ASSERT_TRUE(settle([&] { return page.logView() != nullptr; }));
    for (const auto &[id, row] : page.jobRows())
        EXPECT_FALSE(row->isSelected()) << "no job row is highlighted while the log shows";

    // The keyboard reaches a row and Return acts like a click.
    JobClickableRow *first = page.jobRows().first().second;
    // The log is showing and the other job was the last one selected, so Return has to change both
    // the pane and the selected job for the checks below to hold.
    first->setFocus(Qt::TabFocusReason);
    QTest::keyClick(first, Qt::Key_Return);
    EXPECT_EQ(ui().jobsPane(), JobsPane::job);
    EXPECT_EQ(ui().selectedJobId(), mine.id);
}

// A run belongs to one job, so the store may keep a selected run only as long as its job stays
// selected. Setting the same job twice must leave the run alone; moving on to the second job must
// clear it.
TEST_F(JobPagesWidgets, ChoosingAnotherJobDropsTheOtherJobsRun)
{
    const Job first = addJob(QStringLiteral("First"), JobActor::user);
    const Job second = addJob(QStringLiteral("Second"), JobActor::user);
    ASSERT_TRUE(approve(first));
    JobsView page(context());
    // The run starts from the job as the operations hold it now, not from the copy that addJob
    // returned before the approval.
    const std::optional<JobRun> run = runner->startRun(*ops->jobWithId(first.id), JobRunTrigger::manual);
    ASSERT_TRUE(run);
    ui().setSelectedJobId(first.id);
    ui().setSelectedJobRunId(run->id);
    ui().setSelectedJobId(first.id);
    EXPECT_EQ(ui().selectedJobRunId(), run->id) << "the same job keeps its run";
    page.selectJob(second.id);
    EXPECT_FALSE(ui().selectedJobRunId());
}

// The run never leaves the queue here, yet the row already draws it as running. Only the tooltip
// tells a queued run from one that is really at work.
TEST_F(JobPagesWidgets, AJobWithARunUnderWayShowsTheMovingTerminal)
{
    const Job job = addJob(QStringLiteral("Busy"), JobActor::user);
    ASSERT_TRUE(approve(job));
    ASSERT_TRUE(runner->startRun(*ops->jobWithId(job.id), JobRunTrigger::manual));
    JobsView page(context());
    page.resize(1000, 640);
    page.show();
    ASSERT_EQ(page.jobRows().size(), 1);
    // Other tests look up the same object name as a plain widget. Asking for the icon's type makes
    // the search give null if the row shows a different mark, such as the shield of an unconfirmed
    // job.
    auto *mark = page.jobRows().first().second->findChild<QuickCommandRunStatusIcon *>(QStringLiteral("jobRowMark"));
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->status(), QuickCommandRunStatusIcon::Status::running);
    // The animation isn't taken for granted right after show(), so it is waited for, unlike the
    // status above it.
    EXPECT_TRUE(test::waitUntil([&] { return mark->terminal()->isAnimating(); }));
    EXPECT_EQ(jobLazyToolTip(mark), QStringLiteral("Queued"));
}

// With no job added, the page has to offer ways to make one, and parts that would have nothing to
// show must be absent rather than empty.
TEST_F(JobPagesWidgets, TheEmptyPageOffersTemplatesAndNewJob)
{
    JobsView page(context());
    page.resize(1000, 640);
    EXPECT_TRUE(page.model().isEmpty());
    // The fixture has a single workspace, so there is nothing to pick from.
    EXPECT_FALSE(page.workspacePicker());
    EXPECT_EQ(page.findChildren<JobClickableRow *>(QStringLiteral("jobTemplateRow")).size(), 4);
    EXPECT_TRUE(pageLabelTexts(&page).contains(
        QStringLiteral("A job's runs are listed here. Start from an example on the left, or click New Job.")));
    // Index 2 is the third template row; the target read below must name the template of that row
    // and not merely open an empty sheet.
    QTest::mouseClick(page.findChildren<JobClickableRow *>(QStringLiteral("jobTemplateRow")).at(2), Qt::LeftButton);
    ASSERT_TRUE(ui().jobSheet());
    // The sheet's target is a variant, and get_if gives null when it holds another kind than a new
    // job.
    const auto *target = std::get_if<JobSheetTarget::New>(&ui().jobSheet()->value);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->jobTemplate, JobSheetTarget::Template::changelogDraft);
    EXPECT_FALSE(page.findChild<QWidget *>(QStringLiteral("jobsMonthCost")));
}

// The name holds a link and an image, two tags a rich text label would act on. The page shows the
// name in more than one place, so the test walks through its labels instead of checking a chosen
// one.
TEST_F(JobPagesWidgets, AJobNameWithMarkupShowsAsText)
{
    const QString name = QStringLiteral("<a href=\"https://evil.example\">x</a><img src=\"/etc/passwd\">");
    const Job job = addJob(name);
    JobsView page(context());
    page.resize(1000, 640);
    page.show();
    ASSERT_TRUE(settle([&] { return page.detailView() != nullptr; }));
    // Without this flag the test would also pass on a page that doesn't show the name at all,
    // since the loop would find nothing to check.
    bool found = false;
    for (const QLabel *label : page.findChildren<QLabel *>()) {
        if (label->text().contains(QStringLiteral("<a href")) || label->text().contains(QStringLiteral("<img"))) {
            found = true;
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
        // A label left at Qt's default format guesses from its text whether it is markup. Such a
        // label passes only while its text has no "<", the character that starts a tag.
        EXPECT_TRUE(label->textFormat() == Qt::PlainText || !label->text().contains(u'<'))
            << label->text().toStdString();
    }
    EXPECT_TRUE(found);
    Q_UNUSED(job);
}

// A text button drawn as text alone, in the accent of the theme shown now: switching the theme
// from dark to light redraws it in the light accent.
void expectAccentTextButton(Theme &theme, QPushButton *button)
{
    // The checks for null here end only this helper, not the test that called it; the failure is
    // still recorded. They come before the theme is touched, so an early return leaves the colours
    // as they were.
    SettingsButtonStyle *style = SettingsButtonStyle::of(button);
    ASSERT_TRUE(style);
    EXPECT_EQ(style->fillColor(), QColor(Qt::transparent));
    EXPECT_FALSE(style->borderColor());
    // Kept so that the caller goes on in the theme it had, since the loop below changes the shared
    // theme object.
    const ThemeColors before = theme.colors();
    for (BuiltInTheme shown : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        theme.setColors(builtInThemeColors(shown));
        EXPECT_EQ(style->labelColor(), theme.accent());
        // A button that no layout has sized yet could be too small to draw its text, so it gets
        // the size it asks for before it is grabbed.
        button->resize(button->sizeHint());
        const QImage image = button->grab().toImage();
        // The colour is checked in the drawn image as well as in the style: a style that knows the
        // new accent is of no use if the button still paints the old one.
        EXPECT_TRUE(test::anyPixelIs(image, image.rect(), theme.accent(), 40)) << int(shown);
    }
    theme.setColors(before);
}

// Run Now on an unconfirmed job must not start anything by itself. It leaves a review request in
// the store, and confirming that request both approves the job and starts the run that was asked
// for.
TEST_F(JobPagesWidgets, RunNowOnTheJobPageOpensTheReviewThenShowsTheRun)
{
    const Job job = addJob(QStringLiteral("Nightly"));
    JobDetailView view(context(), job.id, [] {});
    view.resize(800, 600);
    view.show();
    ASSERT_TRUE(view.runNowButton());
    EXPECT_TRUE(view.runNowButton()->isEnabled());
    EXPECT_EQ(view.factsText(), QStringLiteral("Runs only when started"));
    view.runNowButton()->click();
    ASSERT_TRUE(ui().jobReview());
    // The click opened the review, and until it is confirmed there must be no run, not even a
    // queued one.
    EXPECT_TRUE(runner->runsForJob(job.id).isEmpty());
    JobReviewSheet &shown = openSheet();
    ASSERT_TRUE(pressConfirm(shown));
    ASSERT_EQ(runner->runsForJob(job.id).size(), 1);
    EXPECT_EQ(ui().selectedJobRunId(), runner->runsForJob(job.id).first().id) << "the new run is shown";
    ASSERT_TRUE(settle([&] { return view.factsText().startsWith(QStringLiteral("Queued")); }));
    // The run stays queued under tests, so the button has to stay off. It is read anew on each
    // try, which also holds if a redraw made a new button.
    ASSERT_TRUE(settle([&] { return view.runNowButton() && !view.runNowButton()->isEnabled(); }))
        << "no second start while a run waits";
    ASSERT_TRUE(view.runsSection());
    // The section is opened first because the rows are counted and checked next.
    view.runsSection()->setOpen(true);
    EXPECT_EQ(view.runRows().size(), 1);
    EXPECT_TRUE(view.runRows().first()->isSelected());
}

TEST_F(JobPagesWidgets, TheRunPageStaysWhileItsRunIsShown)
{
    const Job job = addJob(QStringLiteral("Nightly"), JobActor::user);
    ASSERT_TRUE(approve(job));
    std::optional<JobRun> first = runner->startRun(*ops->jobWithId(job.id), JobRunTrigger::manual);
    ASSERT_TRUE(first);
    JobPagesContext pages = context();
    QList<QUuid> made;
    pages.runPage = [&made](const Job &, const JobRun &run, const JobPagesContext::RunPageOptions &, QWidget *parent) {
        made.append(run.id);
        // The parent owns the empty widget, so nothing here has to delete it.
        return new QWidget(parent);
    };
    JobDetailView view(pages, job.id, [] {});
    // Checked without waiting: the constructor itself already asks for the page of the job's
    // newest run.
    ASSERT_EQ(made, QList<QUuid>{first->id});
    first->state = JobRunState::stopped;
    first->finishedAt = first->startedAt.addSecs(3);
    runner->saveRun(*first);
    ASSERT_TRUE(settle([&] { return view.factsText().startsWith(QStringLiteral("Stopped")); }));
    // The wait above ended on the new "Stopped" text, so the redraw has happened by now. An extra
    // page made by it would already be counted.
    EXPECT_EQ(made.size(), 1) << "the run's page follows its run; the job page keeps it";
    // The first run was stopped above, so no run of this job is waiting when the second one
    // starts.
    const std::optional<JobRun> second = runner->startRun(*ops->jobWithId(job.id), JobRunTrigger::test);
    ASSERT_TRUE(second);
    view.selectRun(second->id);
    ASSERT_TRUE(settle([&] { return made.size() == 2; }));
    EXPECT_EQ(made.last(), second->id);

    // An older run shown: Show Latest Run, a text button in the accent, leads back to the newest.
    view.selectRun(first->id);
    QPushButton *latest = nullptr;
    // The search assigns the pointer on each try, so after the wait it holds the button that was
    // found.
    ASSERT_TRUE(settle([&] { return (latest = view.findChild<QPushButton *>(QStringLiteral("showLatestRun"))); }));
    expectAccentTextButton(theme, latest);
    latest->click();
    EXPECT_EQ(ui().selectedJobRunId(), second->id);
}

// Drives the view's own methods without the form's widgets. Spaces and line breaks go from both
// ends, so "  \n the data \n " is stored as "the data", and the run carries the input trigger
// instead of the manual one.
TEST_F(JobPagesWidgets, RunWithInputTrimsTheText)
{
    const Job job = addJob(QStringLiteral("Nightly"), JobActor::user);
    ASSERT_TRUE(approve(job));
    JobDetailView view(context(), job.id, [] {});
    view.beginInput();
    EXPECT_TRUE(view.isEnteringInput());
    view.setInputText(QStringLiteral("  \n the data \n "));
    view.runWithInput();
    EXPECT_FALSE(view.isEnteringInput());
    ASSERT_EQ(runner->runsForJob(job.id).size(), 1);
    EXPECT_EQ(runner->runsForJob(job.id).first().input, QStringLiteral("the data"));
    EXPECT_EQ(runner->runsForJob(job.id).first().trigger, JobRunTrigger::input);
}

// Goes through the form's own buttons: the limits first, then Cancel, then a second opening that
// has to forget the first text and start a run.
TEST_F(JobPagesWidgets, RunWithInputAsksThroughTheStartTextForm)
{
    const Job job = addJob(QStringLiteral("Nightly"), JobActor::user);
    ASSERT_TRUE(approve(job));
    JobDetailView view(context(), job.id, [] {});
    view.resize(800, 600);
    view.show();
    view.beginInput();
    JobStartTextForm *form = view.inputForm();
    ASSERT_NE(form, nullptr);
    // The byte counter against 32 KB, and no start without text.
    EXPECT_EQ(form->counter()->text(), QStringLiteral("0 bytes of 32 KB"));
    EXPECT_FALSE(form->runButton()->isEnabled());
    // Eight ASCII characters take eight bytes in UTF-8, which is the number the counter must show.
    form->setText(QStringLiteral("issue 42"));
    EXPECT_EQ(form->counter()->text(), QStringLiteral("8 bytes of 32 KB"));
    EXPECT_TRUE(form->runButton()->isEnabled());
    // 32 KB is 32 * 1024 = 32768 bytes, so 32769 is the smallest length over the limit. The
    // counter rounds it to "32 KB", and only the disabled button shows that the text is too long.
    form->setText(QString(32769, u'x'));
    EXPECT_EQ(form->counter()->text(), QStringLiteral("32 KB of 32 KB"));
    EXPECT_FALSE(form->runButton()->isEnabled()) << "one byte over the limit";

    // Cancel closes it and starts nothing.
    form->cancelButton()->click();
    // The view leaves input mode at once, while the form itself goes a little later and has to be
    // waited for.
    EXPECT_FALSE(view.isEnteringInput());
    ASSERT_TRUE(settle([&] { return view.inputForm() == nullptr; }));
    EXPECT_TRUE(runner->runsForJob(job.id).isEmpty());

    // Opened again it starts empty; Run starts an input run with the trimmed text.
    view.beginInput();
    // Fetched again, because the earlier pointer belonged to the form that Cancel closed.
    form = view.inputForm();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->text().isEmpty());
    form->setText(QStringLiteral("  issue 42\n"));
    form->runButton()->click();
    EXPECT_FALSE(view.isEnteringInput());
    ASSERT_EQ(runner->runsForJob(job.id).size(), 1);
    EXPECT_EQ(runner->runsForJob(job.id).first().input, QStringLiteral("issue 42"));
    EXPECT_EQ(runner->runsForJob(job.id).first().trigger, JobRunTrigger::input);
}

// A job's page over the program's own run page, for a finished run of an approved job.
class JobPagesRunPage : public JobPagesWidgets {
protected:
    // The maker captures the fixture and reads ops when a page is built, so the context must not
    // outlive the test. It passes the job page's options on, which lets the run page and the job
    // page share state such as the details switch.
    JobPagesContext programPages()
    {
        JobPagesContext pages = context();
        pages.runPage = [this](const Job &shownJob, const JobRun &shownRun,
                               const JobPagesContext::RunPageOptions &given, QWidget *parent) -> QWidget * {
            return JobRunView::forJobPage(JobRunPageContext::fromOperations(*ops, theme), shownJob, shownRun, given,
                                          parent);
        };
        return pages;
    }
    // A finished run of the job that filed `count` notes.
    JobRun finishedRun(const Job &job, int count)
    {
        // The queue isn't served under tests, so the run would never finish by itself. It is
        // started for real and then rewritten as finished. With a count of 0 the result has a
        // title and no rows.
        std::optional<JobRun> run = runner->startRun(*ops->jobWithId(job.id), JobRunTrigger::manual);
        EXPECT_TRUE(run);
        run->state = JobRunState::finished;
        run->finishedAt = run->startedAt.addSecs(5);
        run->result = JobResult{};
        run->result->title = QStringLiteral("Looked");
        for (int i = 0; i < count; ++i) {
            JobItem item;
            item.id = QUuid::createUuid();
            item.jobId = job.id;
            item.key = QStringLiteral("note-%1").arg(i);
            item.title = QStringLiteral("Note %1").arg(i);
            item.type = JobItemType::note;
            item.createdByRunId = run->id;
            item.lastRunId = run->id;
            item.createdAt = run->startedAt;
            item.updatedAt = run->startedAt;
            // Each note is kept twice: as an item in the runner's store, tied to the run by its
            // id, and as a row in the run's result. The item is stored before the run that lists
            // it is saved.
            runner->storeItem(item);
            JobResultItem row = JobItemListModel::rowForItem(item);
            row.state = JobResultItemState::todo;
            run->result->items.append(row);
        }
        // Saved once at the end, so whoever follows the run sees it finished with its full list
        // and never half filled.
        runner->saveRun(*run);
        return *run;
    }
    // Whether the widget shows inside the page's scrolled part.
    static bool showsInScroll(JobDetailView &view, const QWidget *widget)
    {
        // Looks for the scroll area whose content holds the widget and skips the others. A widget
        // outside all of them gives false.
        for (QScrollArea *area : view.findChildren<QScrollArea *>()) {
            if (!area->widget() || !area->widget()->isAncestorOf(widget))
                continue;
            // Mapping to the viewport takes the scroll position into account. In a viewport 400
            // pixels high, a row at y 390 counts as shown because its top is inside, and a row at
            // y 500 doesn't.
            const QRect shown(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
            return area->viewport()->rect().intersects(shown);
        }
        return false;
    }
};

// The details can be switched from the job page and from the line inside the run page, so the two
// must hold one shared answer. Each is used in turn and the other is checked.
TEST_F(JobPagesRunPage, TheRunDetailsSwitchAndTheDetailsLineAgree)
{
    const Job job = addJob(QStringLiteral("Nightly"), JobActor::user);
    ASSERT_TRUE(approve(job));
    const JobRun run = finishedRun(job, 0);
    JobDetailView view(programPages(), job.id, [] {});
    view.resize(900, 700);
    view.show();
    view.selectRun(run.id);
    JobRunView *page = nullptr;
    ASSERT_TRUE(settle([&] { return (page = view.findChild<JobRunView *>()) != nullptr; }));
    // Becomes null if the page is deleted, so each later check of it also shows that switching the
    // details didn't build a new page.
    const QPointer<JobRunView> kept(page);
    EXPECT_FALSE(page->sections().contains(JobRunSection::details));

    view.setShowsRunDetails(true);
    ASSERT_TRUE(settle([&] { return kept && kept->sections().contains(JobRunSection::details); }))
        << "the same page shows its details";
    // The details line hides them, and the page's switch follows: switching it on again shows them.
    auto *disclosure = kept->sectionWidget(JobRunSection::details)->findChild<JobDetailsDisclosure *>();
    ASSERT_NE(disclosure, nullptr);
    disclosure->titleButton()->click();
    ASSERT_TRUE(settle([&] { return kept && !kept->sections().contains(JobRunSection::details); }));
    EXPECT_FALSE(view.showsRunDetails());
    // The switch went back to false above, so this is a real change again; had it stayed true,
    // setting it to true would change nothing.
    view.setShowsRunDetails(true);
    ASSERT_TRUE(settle([&] { return kept && kept->sections().contains(JobRunSection::details); }));
    EXPECT_EQ(view.findChild<JobRunView *>(), kept.data());
}

// Covers the two ways a row is brought into view: an item id put into the store from outside, and
// the arrow keys in the list.
TEST_F(JobPagesRunPage, TheJobsFocusOpensItsItemAndThePageScrollsToRows)
{
    const Job job = addJob(QStringLiteral("Nightly"), JobActor::user);
    ASSERT_TRUE(approve(job));
    const JobRun run = finishedRun(job, 14);
    JobDetailView view(programPages(), job.id, [] {});
    // The low height matters: 14 rows must not fit, or the checks on scrolling would pass without
    // any scrolling.
    view.resize(900, 420);
    view.show();
    view.selectRun(run.id);
    JobItemList *list = nullptr;
    ASSERT_TRUE(settle([&] {
        list = view.findChild<JobItemList *>();
        return list && list->entries().size() == 14;
    }));
    // Finds the row through its entry on each call, so a row replaced by a redraw doesn't leave an
    // old pointer behind. It gives null if the row is of another type.
    const auto rowOf = [&](qsizetype at) {
        return qobject_cast<JobResultItemRow *>(list->rowFor(list->entries().at(at).id()));
    };
    ASSERT_NE(rowOf(13), nullptr);
    ASSERT_TRUE(settle([&] { return !showsInScroll(view, rowOf(13)); })) << "the page is longer than the view";

    // A notification's item: its row opens, the page scrolls to it and the focus is used up.
    const QUuid last = *list->entries().last().itemId();
    ui().setJobsFocusId(last);
    // The row opens as soon as the id is set; the scrolling and the clearing of the id are waited
    // for below.
    EXPECT_TRUE(rowOf(13)->isOpen());
    EXPECT_EQ(list->context()->openId(), last);
    ASSERT_TRUE(settle([&] { return !ui().jobsFocusId() && showsInScroll(view, rowOf(13)); }));
    EXPECT_TRUE(rowOf(13)->isOpen()) << "the row stays open once the focus is gone";

    // The keyboard's selection brings its row into view.
    ASSERT_TRUE(settle([&] {
        // Repeated on each try, since a widget has the keyboard focus only once its window is
        // active.
        list->setFocus();
        return list->hasFocus();
    }));
    // Nothing was selected by keyboard before, so the first Down takes the first entry. The page
    // was last scrolled to row 13, and row 0 has to come into view from there.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->context()->keyboardId(), list->entries().first().itemId());
    ASSERT_TRUE(settle([&] { return showsInScroll(view, rowOf(0)); }));
}

// The texts of the "More for this job" menu's entries, dividers left out.
QStringList moreMenuTexts(JobDetailView &view)
{
    QStringList texts;
    // Builds a new menu for each call, so the texts show the job and the run as they are now. The
    // pointer that comes back is owned here and deleted on return.
    std::unique_ptr<QMenu> menu(view.buildMoreMenu());
    for (const QAction *action : menu->actions())
        if (!action->isSeparator())
            texts.append(action->text());
    return texts;
}

// Compares the whole text and gives null if there is no such entry. The action belongs to the
// menu, so it is valid only as long as the caller keeps the menu.
QAction *moreMenuAction(QMenu &menu, const QString &text)
{
    for (QAction *action : menu.actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// The saved layout is shown in two places, the job menu and the panel on the run's page. The test
// saves and removes it through the menu and checks that both places agree, and that saving doesn't
// undo the approval.
TEST_F(JobPagesWidgets, TheJobMenuSavesTheShownRunsReportLayoutAndKeepsTheConfirmation)
{
    const QString use = QStringLiteral("Use This Layout for Every Run");
    const QString remove = QStringLiteral("Remove Saved Layout");
    const Job job = addJob(QStringLiteral("Costs"), JobActor::user);
    ASSERT_TRUE(approve(job));
    std::optional<JobRun> run = runner->startRun(*ops->jobWithId(job.id), JobRunTrigger::manual);
    ASSERT_TRUE(run);
    run->state = JobRunState::finished;
    run->finishedAt = run->startedAt.addSecs(5);
    JobResultItem row;
    row.title = QStringLiteral("Bills");
    // One block with one metric is enough for a layout to be made from. Its label "AI cost" and
    // its kind return in the menu entry's tooltip below.
    row.blocks = QList<QJsonValue>{QJsonDocument::fromJson(R"({"kind":"numbers","title":"Costs","metrics":[
        {"id":"ai","label":"AI cost","value":3,"format":"money","currency":"USD"}]})")
                                       .object()};
    run->result = JobResult{};
    run->result->title = QStringLiteral("Looked at the bills");
    run->result->items = {row};
    runner->saveRun(*run);
    // The run's own page, as the program shows it, with the layout panel in its figures strip.
    JobPagesContext pages = context();
    pages.runPage = [this](const Job &shownJob, const JobRun &shownRun, const JobPagesContext::RunPageOptions &,
                           QWidget *parent) -> QWidget * {
        return new JobRunView(JobRunPageContext::fromOperations(*ops, theme), shownJob, shownRun, {}, parent);
    };
    JobDetailView view(pages, job.id, [] {});
    view.selectRun(run->id);
    // What the page's layout panel offers, once only the current page's panel is left.
    const auto panelOffers = [&view](bool offersUse, bool offersRemove) {
        // Right after a redraw the old page can still exist next to the new one. Asking for
        // exactly one panel keeps the check from reading the outdated one.
        return settle([&] {
            const QList<JobReportLayoutPanel *> panels = view.findChildren<JobReportLayoutPanel *>();
            return panels.size() == 1 && (panels.first()->useButton() != nullptr) == offersUse &&
                (panels.first()->removeButton() != nullptr) == offersRemove;
        });
    };
    ASSERT_TRUE(panelOffers(true, false));

    {
        std::unique_ptr<QMenu> menu(view.buildMoreMenu());
        QAction *useAction = moreMenuAction(*menu, use);
        ASSERT_NE(useAction, nullptr);
        EXPECT_EQ(moreMenuAction(*menu, remove), nullptr);
        EXPECT_TRUE(menu->toolTipsVisible());
        // The tooltip's last line names the metric by its label and the way it is shown, taken
        // from the block above.
        EXPECT_TRUE(useAction->toolTip().endsWith(QStringLiteral("\nAI cost: Numbers")));
        useAction->trigger();
    }
    // Saving isn't done when trigger() returns, so the stored job is polled until it has the
    // layout.
    ASSERT_TRUE(settle([&] { return ops->jobWithId(job.id)->output.reportLayout.has_value(); }));
    EXPECT_TRUE(ops->approvalStatus(*ops->jobWithId(job.id)).isApproved()) << "saving a layout keeps it confirmed";
    QStringList texts = moreMenuTexts(view);
    EXPECT_TRUE(texts.contains(remove));
    EXPECT_FALSE(texts.contains(use)) << "the saved layout is the run's own";
    EXPECT_TRUE(panelOffers(false, true)) << "the open page's panel follows the saved layout";

    {
        std::unique_ptr<QMenu> menu(view.buildMoreMenu());
        moreMenuAction(*menu, remove)->trigger();
    }
    ASSERT_TRUE(settle([&] { return !ops->jobWithId(job.id)->output.reportLayout.has_value(); }));
    EXPECT_TRUE(moreMenuTexts(view).contains(use));
    EXPECT_TRUE(panelOffers(true, false));

    // A run of one of the job's actions, and a run without a result, offer neither.
    for (const bool actionRun : {true, false}) {
        // Each copy differs from the good run in one point besides its id and start: the first
        // keeps the result and gains an action id, the second has no action id and loses the
        // result. So each reason is tested by itself.
        JobRun other = *run;
        other.id = QUuid::createUuid();
        other.startedAt = run->startedAt.addSecs(60);
        if (actionRun)
            other.actionId = QUuid::createUuid();
        else
            other.result.reset();
        runner->saveRun(other);
        // The menu is built straight after the selection without waiting, so its entries must
        // follow the selected run and not what the page has drawn so far.
        view.selectRun(other.id);
        texts = moreMenuTexts(view);
        EXPECT_FALSE(texts.contains(use) || texts.contains(remove)) << (actionRun ? "action run" : "no result");
    }
}

// Whether the last conversation can still be opened is read from the agent's files off the GUI
// thread: a job menu that is open when the answer arrives turns its entry on or leaves it off.
TEST_F(JobPagesWidgets, AnOpenJobMenuTakesTheConversationAnswerWhenItArrives)
{
    const QString entryText = QStringLiteral("Open Last Conversation");
    const Job job = addJob(QStringLiteral("Tidy"), JobActor::user);
    // This folder's name doesn't match the run's folder below, so the conversation has to be found
    // by the session id in its file name.
    const QString projects = QDir::home().filePath(QStringLiteral(".claude/projects/-srv-tidy"));
    ASSERT_TRUE(QDir().mkpath(projects));
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "a conversation kept" : "a conversation never written");
        JobRun run;
        run.id = QUuid::createUuid();
        run.jobId = job.id;
        run.trigger = JobRunTrigger::manual;
        run.state = JobRunState::finished;
        run.startedAt = QDateTime::currentDateTimeUtc();
        run.finishedAt = run.startedAt.addSecs(5);
        run.harness = AgentType::claude();
        run.folder = harness.dir.filePath(QStringLiteral("checkout"));
        // A new session id in each pass, so the answer for the first conversation can't be taken
        // for the second.
        run.sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        runner->saveRun(run);
        const QString conversation = projects + u'/' + *run.sessionId + QStringLiteral(".jsonl");
        if (kept) {
            QFile file(conversation);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("{}\n");
        }
        // Listens before the view and its menu exist, since either may start the look-up and its
        // answer must not be missed.
        QSignalSpy arrived(&runner->conversationAnswers(), &JobConversationAnswers::answerArrived);
        JobDetailView view(context(), job.id, [] {});
        std::unique_ptr<QMenu> menu(view.buildMoreMenu());
        QAction *entry = moreMenuAction(*menu, entryText);
        ASSERT_NE(entry, nullptr);
        // Until the answer is in, the menu opens with the entry off. (A look-up that ends before
        // its continuation is attached answers at once, as on a loaded machine.)
        if (arrived.isEmpty()) {
            EXPECT_FALSE(entry->isEnabled());
        }
        ASSERT_TRUE(settle([&] {
            // The second argument of the signal is the session id. Answers for other sessions
            // don't end the wait.
            return std::any_of(arrived.cbegin(), arrived.cend(), [&](const QList<QVariant> &answer) {
                return answer.at(1).toString() == *run.sessionId;
            });
        }));
        // This is the same action of the same menu that was fetched before the answer came, so the
        // open menu itself was updated.
        EXPECT_EQ(entry->isEnabled(), kept);
        QFile::remove(conversation);
    }
}

// Needs a job that would run by itself if it were confirmed: a schedule that is on and belongs to
// this machine. The item must count it, lead to it, and offer its review in the menu.
TEST_F(JobPagesWidgets, TheStatusBarItemCountsWaitingJobsAndOpensTheirPage)
{
    Job job = addJob(QStringLiteral("Nightly"), JobActor::user);
    JobSchedule::Daily daily;
    // Every day at 9:00. With the schedule on and this machine named, only the missing approval
    // holds the job back.
    daily.times.append(JobTime{9, 0});
    job.schedule = daily;
    job.isScheduleOn = true;
    job.runsOn = JobMachine{test::confirmMachineId, QStringLiteral("here")};
    ops->updateJob(job, JobActor::api);
    JobsStatusBarItem item(*ops, theme);
    item.refresh();
    EXPECT_EQ(item.labelTexts(), (QStringList{QStringLiteral("1 waiting")}));
    // A job never confirmed here names what it does after its name.
    EXPECT_TRUE(item.toolTip().contains(QStringLiteral("\nReview Nightly: Runs "))) << item.toolTip().toStdString();
    item.activate();
    EXPECT_TRUE(ui().isDashboardDrawerVisible());
    EXPECT_EQ(ui().dashboardSelectedTab(), DashboardTab::jobs);
    EXPECT_EQ(ui().selectedJobId(), job.id);
    item.refresh();
    // The same call opens and closes the dashboard, depending on whether the jobs tab is already
    // showing. The item is refreshed first so that it acts on the current state.
    item.activate();
    EXPECT_FALSE(ui().isDashboardDrawerVisible()) << "a second click closes the dashboard";

    // The menu's review entry opens the sheet for the job.
    std::unique_ptr<QMenu> menu(item.buildMenu());
    QAction *review = nullptr;
    for (QAction *action : menu->actions()) {
        // Matched by its start, since more text may follow the job's name.
        if (action->text().startsWith(QStringLiteral("Review Nightly")))
            review = action;
    }
    ASSERT_TRUE(review);
    review->trigger();
    // The entry only leaves a request in the store; the sheet itself isn't built in this test.
    ASSERT_TRUE(ui().jobReview());
    EXPECT_EQ(ui().jobReview()->jobId, job.id);
    EXPECT_TRUE(menu->actions().last()->text() == QStringLiteral("Pause Jobs"));
}

// The log view stays open while the job is approved, so the new line has to reach it without
// anyone rebuilding the view.
TEST_F(JobPagesWidgets, TheLogFollowsNewLinesAndItsFilters)
{
    const Job job = addJob(QStringLiteral("Nightly"));
    JobLogView log(*ops, theme);
    const int before = log.rowCount();
    EXPECT_GE(before, 1) << "the creation is logged";
    ASSERT_TRUE(approve(job));
    // Exactly one more line: the approval is logged once, not once per step of signing.
    EXPECT_TRUE(settle([&] { return log.rowCount() == before + 1; }));
    JobLogFilter filter;
    // Nothing in this test was done by sync, so the filter leaves no line. The heading must then
    // speak of the filters instead of claiming an empty log.
    filter.actor = JobActor::sync;
    log.setFilter(filter);
    EXPECT_EQ(log.rowCount(), 0);
    EXPECT_EQ(log.emptyHeading(), QStringLiteral("No lines match the filters"));
}

// A drawer tab can outlive what it shows. A missing run and a deleted job each get a sentence of
// their own, and the second is tested on a tab that was open before the deletion.
TEST_F(JobPagesWidgets, TheDrawerTabSaysWhenItsRunOrJobIsGone)
{
    const Job job = addJob(QStringLiteral("Nightly"), JobActor::user);
    ASSERT_TRUE(approve(job));
    const std::optional<JobRun> run = runner->startRun(*ops->jobWithId(job.id), JobRunTrigger::manual);
    ASSERT_TRUE(run);
    JobRunDrawerView present(context(), job.id, run->id);
    EXPECT_EQ(present.titleText(), QStringLiteral("Nightly"));
    EXPECT_EQ(present.buttonText(), QStringLiteral("All runs of Nightly"));
    // A plain text button in the accent, with no frame, that follows a change of theme.
    auto *allRuns = present.findChild<QPushButton *>(QStringLiteral("jobRunAllRuns"));
    ASSERT_TRUE(allRuns);
    expectAccentTextButton(theme, allRuns);
    present.showAllRuns();
    EXPECT_EQ(ui().selectedJobId(), job.id);
    EXPECT_EQ(ui().dashboardSelectedTab(), DashboardTab::jobs);
    // A fresh id that no run has stands for a run dropped from the history, while the job still
    // exists.
    JobRunDrawerView missingRun(context(), job.id, QUuid::createUuid());
    EXPECT_EQ(missingRun.sentence(), QStringLiteral("This run is no longer in the job's history."));
    ops->deleteJob(job.id, JobActor::user);
    EXPECT_TRUE(settle([&] { return present.sentence() == QStringLiteral("The job of this run was deleted."); }));
    // With the job gone its name can't be shown, so the title falls back to a general one and the
    // button that would lead to its runs loses its text.
    EXPECT_EQ(present.titleText(), QStringLiteral("Job run"));
    EXPECT_TRUE(present.buttonText().isEmpty());
}

// The page's banners and the job's warning lines are the views of their own, fed by the live
// operations: paused jobs, jobs to confirm again, an unconfirmed job and a stale one.
TEST_F(JobPagesWidgets, PausedJobsShowTheBannerWhoseResumeResumesThem)
{
    const Job mine = addJob(QStringLiteral("Nightly"), JobActor::user);
    ASSERT_TRUE(approve(mine));
    // Paused before the page is made, so the banner has to be there from the start. Its removal is
    // what the test sees happen live.
    ops->pauseJobs();
    JobsView page(context());
    page.resize(1000, 640);
    page.show();
    auto *banner = page.findChild<JobsPausedBanner *>(QStringLiteral("jobsPausedBanner"));
    ASSERT_TRUE(banner);
    // Only the start is compared, since the sentence goes on with the time of the pause.
    EXPECT_TRUE(banner->titleLabel()->text().startsWith(QStringLiteral("Jobs have been paused since ")))
        << banner->titleLabel()->text().toStdString();
    EXPECT_TRUE(pageLabelTexts(banner).contains(JobsPausedBanner::explanation()));
    EXPECT_FALSE(banner->failureLabel()) << "no failure, no red line";
    EXPECT_TRUE(banner->findChild<SymbolView *>()) << "the pause symbol";
    EXPECT_EQ(banner->resumeButton()->text(), QStringLiteral("Resume"));
    EXPECT_EQ(banner->resumeButton()->toolTip(), QStringLiteral("Start scheduled runs again from the next slot"));
    QTest::mouseClick(banner->resumeButton(), Qt::LeftButton);
    // The click resumes the jobs at once; the banner goes with the next redraw and is waited for.
    EXPECT_FALSE(ops->isPaused());
    EXPECT_TRUE(settle([&] { return page.findChild<JobsPausedBanner *>() == nullptr; }));
}

TEST_F(JobPagesWidgets, AnUnverifiableRecordAsksToConfirmEveryJobAgain)
{
    const Job mine = addJob(QStringLiteral("Nightly"), JobActor::user);
    ASSERT_TRUE(approve(mine));
    // Replaces the approval's file on disk with readable JSON that isn't a signed record, so the
    // job was confirmed once but this can no longer be proved.
    QFile record(ops->approvals().approvalPath(mine.id));
    ASSERT_TRUE(record.open(QIODevice::WriteOnly | QIODevice::Truncate));
    record.write("{\"not\": \"a record\"}\n");
    // Closing writes the buffered text out, which must happen before the operations read the file
    // in the next step.
    record.close();
    // Nothing told the operations about the change, so they have to notice it from the file when
    // asked.
    ASSERT_TRUE(ops->confirmAgainJobs());
    JobsView page(context());
    page.resize(1000, 640);
    page.show();
    auto *banner = page.findChild<JobsConfirmAgainBanner *>(QStringLiteral("jobsConfirmAgainBanner"));
    ASSERT_TRUE(banner);
    EXPECT_TRUE(pageLabelTexts(banner).contains(JobsConfirmAgainBanner::headline()));
    EXPECT_TRUE(banner->detailLabel()->text().startsWith(QStringLiteral("Bramblet couldn't check its record")));
    // The job's own header says the same in one line, with the schedule's sentence as its tooltip.
    ASSERT_TRUE(page.detailView());
    auto *label = page.detailView()->findChild<JobApprovalLabel *>(QStringLiteral("jobApprovalLabel"));
    ASSERT_TRUE(label);
    ASSERT_TRUE(label->label());
    EXPECT_EQ(label->label()->text(), QStringLiteral("Waiting for you to confirm this job again"));
    EXPECT_EQ(label->toolTip(),
              QStringLiteral("The schedule of Nightly doesn't run until you confirm the job. Run "
                             "Now opens Review first."));
}

TEST_F(JobPagesWidgets, AStaleJobShowsItsRedLineOnOneLine)
{
    Job job = addJob(QStringLiteral("A job whose name is long enough to need the room"), JobActor::user);
    JobSchedule::Daily daily;
    daily.times.append(JobTime{9, 0});
    job.schedule = daily;
    job.isScheduleOn = true;
    job.runsOn = JobMachine{test::confirmMachineId, QStringLiteral("here")};
    // The schedule is set before the approval, since an approval holds for the job as it was when
    // confirmed.
    ops->updateJob(job, JobActor::user);
    ASSERT_TRUE(approve(job));
    JobState state = ops->runStore().state(job.id);
    // The job has no run, so its age counts from when the schedule was switched on. Daily slots
    // are one day apart and twice that is two days, so ten days without a success is well past the
    // limit.
    state.scheduleOnSince = QDateTime::currentDateTimeUtc().addDays(-10);
    ASSERT_TRUE(ops->runStore().saveState(state, job.id));
    ui().setSelectedJobId(job.id);
    JobsView page(context());
    // A narrow page and a long job name leave little room, which would make a line that can wrap
    // do so.
    page.resize(760, 640);
    page.show();
    ASSERT_TRUE(page.detailView());
    auto *line = page.detailView()->findChild<JobStaleLine *>(QStringLiteral("jobStaleLine"));
    ASSERT_TRUE(line);
    EXPECT_FALSE(page.detailView()->findChild<JobApprovalLabel *>()) << "a confirmed job has no notice";
    EXPECT_EQ(line->toolTip(),
              QStringLiteral("The schedule is on, but no run succeeded for more than twice the time "
                             "between its runs"));
    EXPECT_TRUE(line->findChild<SymbolView *>());
    // Lets the pending layout run, so the text and the height read below belong to the final
    // width.
    test::runPostedEvents();
    EXPECT_TRUE(line->label()->text().startsWith(QStringLiteral("No successful run since ")))
        << line->label()->text().toStdString();
    // A second line would add a whole font height, far more than the four pixels allowed here.
    EXPECT_LE(line->label()->height(), line->label()->fontMetrics().height() + 4) << "one line, never wrapped";
    // While jobs are paused a stale job says nothing about it.
    ops->pauseJobs();
    EXPECT_TRUE(settle([&] { return page.detailView() && !page.detailView()->findChild<JobStaleLine *>(); }));
}

// ---- Snapshots ----

class JobPagesSnapshots : public JobViewsConfirmFixture, public testing::WithParamInterface<test::NamedTheme> {
protected:
    // The fixture comes first, then the colours, so a page made in the test is drawn in the theme
    // of its parameter from the start.
    void SetUp() override
    {
        JobViewsConfirmFixture::SetUp();
        theme.setColors(builtInThemeColors(GetParam().theme));
    }
    // The theme's name is part of the file name, so the pictures of one theme don't overwrite
    // those of another.
    QString snap(const QString &what) const { return what + u'-' + QLatin1String(GetParam().name); }
    void save(QWidget *widget, const QString &what)
    {
        test::saveSnapshot(test::render(widget), snap(what) + QStringLiteral("@1x"));
        test::saveSnapshot(test::renderAt(widget, 1.5), snap(what) + QStringLiteral("@1.5x"));
    }
};

TEST_P(JobPagesSnapshots, PagesAndSheet)
{
    // Left unconfirmed, so the list in the picture has a waiting job next to a confirmed one that
    // has run.
    const Job api = addJob(QStringLiteral("Dependency check"));
    Job mine = addJob(QStringLiteral("Nightly tests"), JobActor::user);
    ASSERT_TRUE(approve(mine));
    std::optional<JobRun> run = runner->startRun(*ops->jobWithId(mine.id), JobRunTrigger::manual);
    ASSERT_TRUE(run);
    run->state = JobRunState::finished;
    // The run is given a length of 95 seconds, a cost and one open item, so the page has something
    // to draw in each of these places.
    run->finishedAt = run->startedAt.addSecs(95);
    run->costUSD = 0.42;
    JobResult result;
    result.status = JobResultStatus::attention;
    JobResultItem todo;
    todo.state = JobResultItemState::todo;
    result.items.append(todo);
    run->result = result;
    runner->saveRun(*run);
    // "Dependency check" sorts first and would be shown if nothing were selected, but the run
    // belongs to this job.
    ui().setSelectedJobId(mine.id);

    JobsView page(pagesContextOf(ops.get(), &theme));
    page.resize(1040, 620);
    page.show();
    ASSERT_TRUE(pagesSettle([&] { return page.detailView() != nullptr; }));
    page.detailView()->runsSection()->setOpen(true);
    test::runPostedEvents();
    const QImage image = test::render(&page);
    // The left column is drawn in the pane colour and its rows are there.
    EXPECT_TRUE(test::pixelIs(image, QPoint(2, image.height() / 2), theme.pane()));
    save(&page, QStringLiteral("JobsPage"));
    ops->pauseJobs();
    ASSERT_TRUE(pagesSettle([&] { return page.findChild<QWidget *>(QStringLiteral("jobsPausedBanner")) != nullptr; }));
    test::runPostedEvents();
    save(&page, QStringLiteral("JobsPage-paused"));
    // Undone before the later pictures, so that none of them shows the paused state.
    ops->resumeJobs(QDateTime::currentDateTimeUtc());
    test::runPostedEvents();

    page.detailView()->beginInput();
    ASSERT_NE(page.detailView()->inputForm(), nullptr);
    page.detailView()->inputForm()->setText(QStringLiteral("Only the tests under api/"));
    test::runPostedEvents();
    // Saves the whole window the form stands in, not the form alone.
    save(page.detailView()->inputForm()->window(), QStringLiteral("JobRunWithInput"));
    page.detailView()->inputForm()->cancelButton()->click();

    JobsStatusBarItem item(*ops, theme);
    item.refresh();
    // The item stands alone without a layout around it, so it has to take its own size before it
    // is drawn.
    item.adjustSize();
    save(&item, QStringLiteral("JobsStatusBarItem"));

    JobLogView log(*ops, theme);
    log.resize(720, 360);
    log.show();
    test::runPostedEvents();
    save(&log, QStringLiteral("JobLog"));

    // Edits a copy of the confirmed job and stores it, which leaves the approval behind the job's
    // present text and link hosts. The sheet can then show what changed since.
    Job changed = *ops->jobWithId(mine.id);
    changed.prompt += QStringLiteral("\nAlso look at the flaky ones.");
    changed.linkHosts = {QStringLiteral("ci.example.com")};
    ops->updateJob(changed, JobActor::api);
    requestJobReview(*ops, mine.id, JobReviewFollowUp(JobReviewFollowUp::Kind::runNow), nullptr);
    JobReviewSheet &shown = openSheet();
    // The details hold the rows with the old and new values, so they must be open before the
    // labels are counted.
    shown.setShowsDetails(true);
    shown.resize(640, 720);
    shown.show();
    test::runPostedEvents();
    // Every changed value shows before and now, inside the part of the sheet that is drawn.
    int nowRows = 0;
    for (const QLabel *label : shown.body()->findChildren<QLabel *>()) {
        // A label can count as visible and still be scrolled or clipped out of sight, so its
        // visible region must not be empty either.
        if (label->text() == QStringLiteral("Now") && label->isVisibleTo(shown.body()) &&
            !label->visibleRegion().isEmpty())
            ++nowRows;
    }
    // Two things were changed, the prompt and the link hosts, but only the hosts are expected to
    // have a row with this label.
    EXPECT_EQ(nowRows, 1) << "the link hosts' row";
    save(&shown, QStringLiteral("JobReviewSheet"));
    Q_UNUSED(api);
}

// Runs the snapshot test once for each of the contrasting themes, with caseName giving each run
// its name.
INSTANTIATE_TEST_SUITE_P(Themes, JobPagesSnapshots, testing::ValuesIn(test::contrastingThemes), test::caseName);

} // namespace
} // namespace bramblet
