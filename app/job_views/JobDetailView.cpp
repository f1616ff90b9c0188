/*
 * Puts together the page of one job: a header with facts and controls, the shown run's page, and a
 * foldable list of the job's runs. The widgets are made by rebuild(), which reads the job and its
 * runs from JobOperations again, so little is patched in place. Signals and run selections ask for
 * that through m_burst, while a few user choices call rebuild() directly. The selected run lives
 * in PanelUIStore, not in the view; the view itself keeps what must outlive a rebuild, such as the
 * open output, the details switch and the run page carried over from one rebuild to the next.
 */
#include "job_views/JobDetailView.h"

#include "agents/HarnessRegistry.h"
#include "job_runner/JobOperations.h"
#include "job_runner/JobRunner.h"
#include "job_views/JobActionsMenu.h"
#include "job_views/JobApprovalViews.h"
#include "job_views/JobConfirmation.h"
#include "job_views/JobDetailsDisclosure.h"
#include "job_views/JobPageKit.h"
#include "job_views/JobReportLayoutPanel.h"
#include "job_views/JobRunPageContext.h"
#include "job_views/JobRunPageParts.h"
#include "job_views/JobRunView.h"
#include "job_views/JobStartTextForm.h"
#include "job_views/JobsPausedBanner.h"
#include "jobs/JobRunDetails.h"
#include "jobs/JobTexts.h"
#include "state/PanelUIStore.h"
#include "state/StateAccess.h"
#include "state/WorkspaceStore.h"
#include "ui/HoverCursor.h"
#include "ui/PopoverPlacement.h"
#include "ui/PopoverSurface.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsTextEditor.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace bramblet {

// The context's own lookup wins when it is set, then the registry's name. A harness the registry
// does not know shows its plain ID, so a run by a harness that has since gone still gets some
// name.
QString JobPagesContext::agentName(const QString &harnessId) const
{
    if (harnessName)
        return harnessName(harnessId);
    if (const auto definition = HarnessRegistry::shared().definition(harnessId))
        return definition->name;
    return harnessId;
}

namespace {

// The popover of Run with Input: the start text form for the job's input on the popover surface.
// Run and Cancel close it; a popover closed any other way (a click outside it) keeps the text for the
// next time.
class RunInputPopover : public QWidget {
public:
    RunInputPopover(Theme &theme, const QString &jobName, const QString &text, std::function<void(QString)> onRun,
                    std::function<void(QString)> onClose, QWidget *parent)
        : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
        , m_onRun(std::move(onRun))
        , m_onClose(std::move(onClose))
    {
        // The popover deletes itself after closing, so the view must not assume that it is still
        // there: m_popover is tested before each use.
        setAttribute(Qt::WA_DeleteOnClose);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        m_form = JobStartTextForm::forJobInput(theme, jobName, this);
        m_form->setText(text);
        column->addWidget(m_form);
        applyPopoverSurface(this, theme);
        connect(m_form, &JobStartTextForm::cancelled, this, &QWidget::close);
        connect(m_form, &JobStartTextForm::run, this, [this] {
            // Set before close(), because closeEvent() runs inside that call and would otherwise
            // report the text through m_onClose as well. It is never set back, so the second
            // close() that runWithInput() makes cannot report it either.
            m_ran = true;
            const QString entered = m_form->text();
            close();
            // Called after closing, so the popover is off the screen when the run starts. Deletion
            // on close waits for the event loop, which keeps m_onRun alive here.
            m_onRun(entered);
        });
    }

    JobStartTextForm *form() const { return m_form; }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // Cancel comes through here too, as its signal only closes the widget.
        if (!m_ran && m_onClose)
            m_onClose(m_form->text());
        QWidget::closeEvent(event);
    }

private:
    std::function<void(QString)> m_onRun;
    std::function<void(QString)> m_onClose;
    JobStartTextForm *m_form = nullptr;
    bool m_ran = false;
};

} // namespace

JobDetailView::JobDetailView(JobPagesContext context, QUuid jobId, std::function<void()> onDelete, QWidget *parent)
    : QWidget(parent)
    , m_context(std::move(context))
    , m_jobId(jobId)
    , m_onDelete(std::move(onDelete))
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("jobDetailView"));
    m_context.theme->follow(this, [this] { setPalette(m_context.theme->palette()); });
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    JobOperations &ops = *m_context.operations;
    // Shared by the signals that can touch any part of the page. They only schedule, since several
    // may arrive for one change.
    const auto follow = [this] { m_burst.schedule(); };
    connect(&ops, &JobOperations::changed, this, follow);
    // The signal names the job whose runs changed; those of other jobs leave this page standing.
    connect(&ops.runner(), &JobRunner::runsChanged, this, [this](const QUuid &id) {
        if (id == m_jobId)
            m_burst.schedule();
    });
    // Taken without a filter: whether this job has an active run decides if Run Now is enabled.
    connect(&ops.runner(), &JobRunner::activeRunsChanged, this, follow);
    connect(&workspaceStoreOf(ops.state()), &WorkspaceStore::workspacesChanged, this, follow);
    PanelUIStore &ui = panelUIStoreOf(ops.state());
    // Read before connecting, so the first change of the store is compared with the selection the
    // page is first built from.
    m_seenRunId = ui.selectedJobRunId();
    connect(&ui, &PanelUIStore::changed, this, [this, &ui](PanelUIStore::Field field) {
        if (field != PanelUIStore::Field::jobsPage)
            return;
        // Only another selected run changes what the page shows. The focus and the jobs pages' other
        // choices leave it standing, so the scroll to the focus is not undone by making it again.
        if (ui.selectedJobRunId() != m_seenRunId) {
            m_seenRunId = ui.selectedJobRunId();
            m_burst.schedule();
        }
        if (const std::optional<QUuid> focus = ui.jobsFocusId()) {
            QPointer<JobDetailView> self(this);
            // Queued so that the scroll and the clearing of the focus run once the store's signal
            // has returned, not in the middle of it. The page may be gone by then, hence the
            // guarded pointer. Clearing uses the focus up, so a later change of the jobs page does
            // not scroll back to it.
            QMetaObject::invokeMethod(
                this,
                [self, focus] {
                    if (!self)
                        return;
                    self->scrollTo(*focus, true);
                    panelUIStoreOf(self->m_context.operations->state()).setJobsFocusId(std::nullopt);
                },
                Qt::QueuedConnection);
        }
    });
    // The first build is made at once, so the view has its content when the constructor returns.
    rebuild();
}

std::optional<Job> JobDetailView::job() const
{
    return m_context.operations->jobWithId(m_jobId);
}

QList<JobRun> JobDetailView::runs() const
{
    return m_context.operations->runner().runsForJob(m_jobId);
}

std::optional<JobRun> JobDetailView::shownRun() const
{
    return shownJobRun(runs(), panelUIStoreOf(m_context.operations->state()).selectedJobRunId());
}

std::optional<JobRun> JobDetailView::latestRun() const
{
    return latestJobRun(runs());
}

// Reads the clock once, so the next date, the schedule state and the run's time are all told from
// the same moment. Empty when the job is gone.
QString JobDetailView::factsText() const
{
    const std::optional<Job> current = job();
    if (!current)
        return {};
    JobOperations &ops = *m_context.operations;
    const QDateTime now = m_context.now();
    JobScheduleStateInput input;
    input.job = *current;
    input.paused = ops.isPaused();
    input.runsOnThisComputer = ops.runsOnThisComputer(*current);
    input.nextDate = current->schedule.nextDate(now);
    input.blocker = ops.scheduleTestBlocker(*current);
    input.now = now;
    return jobFactsText(shownRun(), jobScheduleStateText(input), now);
}

void JobDetailView::selectRun(const QUuid &runId)
{
    panelUIStoreOf(m_context.operations->state()).setSelectedJobRunId(runId);
    // Asked for here as well as in the store's handler: when the run was already the selected one,
    // that handler sees no difference and does nothing.
    m_burst.schedule();
}

// Keeps only the run's ID. rebuild() looks the run up again by it, so the output page shows the
// run as it is then, and a run that has been removed brings back the normal page.
void JobDetailView::showOutput(const JobRun &run)
{
    m_outputRunId = run.id;
    rebuild();
}

void JobDetailView::reviewJob()
{
    requestJobReview(*m_context.operations, m_jobId, std::nullopt, nullptr);
}

void JobDetailView::beginInput()
{
    m_inputText.clear();
    // Must be set before the popover opens, since its close callback ignores the text while this
    // is false.
    m_isEnteringInput = true;
    openInputPopover();
}

// The callback may come after the page has been closed, so it holds a guarded pointer and selects
// the new run only if the view still exists. runWithInput() and testRun() do the same.
void JobDetailView::runNow()
{
    QPointer<JobDetailView> self(this);
    startJobRun(*m_context.operations, m_jobId, JobRunTrigger::manual, std::nullopt, [self](const JobRun &run) {
        if (self)
            self->selectRun(run.id);
    });
}

void JobDetailView::runWithInput()
{
    // Cleared before close(), so a popover still open here reports its text to a callback that
    // drops it and m_inputText stays as it was set.
    m_isEnteringInput = false;
    if (m_popover)
        m_popover->close();
    const QString trimmed = m_inputText.trimmed();
    // Blank input counts as none: "  \n" starts the run without a text, while " fix it " passes
    // "fix it". The trigger is input in both cases.
    const std::optional<QString> input = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    QPointer<JobDetailView> self(this);
    startJobRun(*m_context.operations, m_jobId, JobRunTrigger::input, input, [self](const JobRun &run) {
        if (self)
            self->selectRun(run.id);
    });
}

void JobDetailView::testRun()
{
    QPointer<JobDetailView> self(this);
    startJobRun(*m_context.operations, m_jobId, JobRunTrigger::test, std::nullopt, [self](const JobRun &run) {
        if (self)
            self->selectRun(run.id);
    });
}

// Also the way the checkable Run Details entry works. An unchanged value returns early, so the
// page is neither made again nor scrolled.
void JobDetailView::setShowsRunDetails(bool shows)
{
    if (m_showsRunDetails == shows)
        return;
    m_showsRunDetails = shows;
    // A run's page shows or hides its details in place, keeping its open rows and their drafts;
    // any other page is made again.
    if (auto *page = qobject_cast<JobRunView *>(m_runPage.data())) {
        page->setRunDetailsShown(shows);
    } else {
        // Forgetting which run the page belongs to makes rebuild() fail its reuse test and delete
        // the old page instead of carrying it over.
        m_runPageFor.reset();
        rebuild();
    }
    if (shows) {
        QPointer<JobDetailView> self(this);
        // Queued behind the events already posted, so that the details can get their place in the
        // layout before scrollTo() reads it. The null ID stands for the details block.
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self)
                    self->scrollTo(QUuid(), true);
            },
            Qt::QueuedConnection);
    }
}

// Needs the Run Now button to place the popover against. There is none while the output page or
// the message about a missing job is shown, and then nothing opens.
void JobDetailView::openInputPopover()
{
    const std::optional<Job> current = job();
    if (!current || !m_runNow)
        return;
    QPointer<JobDetailView> self(this);
    auto *popover = new RunInputPopover(
        *m_context.theme, current->name, m_inputText,
        [self](const QString &text) {
            if (!self)
                return;
            self->m_inputText = text;
            self->runWithInput();
        },
        [self](const QString &text) {
            // Closed some other way than Run: the text stays for the next time.
            if (!self || !self->m_isEnteringInput)
                return;
            self->m_inputText = text;
            self->m_isEnteringInput = false;
        },
        this);
    m_popover = popover;
    popover->adjustSize();
    placePopover(popover, m_runNow);
    popover->show();
    popover->form()->editor()->setFocus();
}

// The cast holds because openInputPopover() puts a RunInputPopover there. Null before the first
// one and after the last one has been deleted.
JobStartTextForm *JobDetailView::inputForm() const
{
    const auto *popover = static_cast<RunInputPopover *>(m_popover.data());
    return popover ? popover->form() : nullptr;
}

// Finds its target by object name, so whatever should be reachable must carry the name built here:
// a run's ID without braces, or "jobRunDetails" for the null ID. When no widget has that name, the
// page stays where it is.
void JobDetailView::scrollTo(const QUuid &id, bool animated)
{
    if (!m_scroll || !m_scroll->widget())
        return;
    const QString name = id.isNull() ? QStringLiteral("jobRunDetails") : id.toString(QUuid::WithoutBraces);
    QWidget *target = m_scroll->widget()->findChild<QWidget *>(name);
    if (!target)
        return;
    // Measured from the top of the content, not of the visible part, so it can serve directly as a
    // scroll bar value.
    const int y = target->mapTo(m_scroll->widget(), QPoint(0, 0)).y();
    QScrollBar *bar = m_scroll->verticalScrollBar();
    if (!animated) {
        // Just far enough to show it, as a list scrolls to its selection.
        m_scroll->ensureWidgetVisible(target, 0, 0);
        return;
    }
    // Owned by the bar, so a rebuild that deletes the scroll area within the 200 ms takes the
    // animation along. Without a start value it sets out from where the bar stands.
    auto *animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(200);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // A target near the end cannot reach the top: at y 900 with a maximum of 640 the bar goes to
    // 640.
    animation->setEndValue(std::min(y, bar->maximum()));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Replaces everything in the layout. What must survive is saved first (scroll position, run page,
// whether the runs list is open), then the old widgets go, and then one of three pages is built:
// the message about a missing job, a run's output, or the header with the scrolling content. Only
// the last sets m_header, m_scroll, m_runNow and m_more.
void JobDetailView::rebuild()
{
    m_burst.begin();
    const std::optional<Job> current = job();
    const QList<JobRun> allRuns = runs();
    const int scrolled = m_scroll ? m_scroll->verticalScrollBar()->value() : 0;
    // A run's page follows its run by itself and keeps its own state while the same run is shown:
    // it moves into the new content instead of being made again.
    if (m_runPage) {
        const std::optional<JobRun> shownNow =
            shownJobRun(allRuns, panelUIStoreOf(m_context.operations->state()).selectedJobRunId());
        // A remembered output run counts only while the job still has it; otherwise the normal
        // page is built and the run page can be kept.
        const bool outputShows = m_outputRunId &&
            std::any_of(allRuns.begin(), allRuns.end(), [this](const JobRun &r) { return r.id == *m_outputRunId; });
        // Taking the parent away lifts the page out of the old scroll area, which is deleted below
        // with all its children. This has to happen before the layout is emptied. An unset
        // m_runPageFor equals no ID, so such a page is deleted.
        if (current && shownNow && !outputShows && m_runPageFor == shownNow->id)
            m_runPage->setParent(nullptr);
        else
            delete m_runPage.data();
    }
    // Read while the old section still exists. After a page without the section, the last known
    // value stays.
    if (m_runsSection)
        m_runsOpen = m_runsSection->isOpen();
    // Widgets are deleted later because the rebuild may have been started by a signal from one of
    // them, such as an entry of the header's menu. Deleting the layout item frees only the item,
    // not its widget.
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    // The old widgets are only waiting for deletion, so these are cleared at once. The early
    // returns below leave them null, which scrollTo() and openInputPopover() take as having
    // nothing to work on.
    m_header = nullptr;
    m_scroll = nullptr;
    m_runNow = nullptr;
    m_more = nullptr;
    m_runsSection = nullptr;
    m_runRows.clear();
    Theme &theme = *m_context.theme;
    const auto secondary = [](const Theme &t) { return t.textSecondary(); };
    const auto tertiary = [](const Theme &t) { return t.textTertiary(); };

    if (!current) {
        auto *gone =
            jobLabel(theme, QStringLiteral("This job no longer exists."), 13, QFont::Normal, tertiary, false, this);
        gone->setAlignment(Qt::AlignCenter);
        m_layout->addWidget(gone, 1);
        return;
    }
    // The output page replaces the whole page while its run is still among the job's runs.
    if (m_outputRunId) {
        for (const JobRun &run : allRuns) {
            if (run.id != *m_outputRunId)
                continue;
            QPointer<JobDetailView> self(this);
            // Resets the ID before scheduling, so the next rebuild finds no output run. It
            // schedules instead of rebuilding because the button that was clicked is part of the
            // page being replaced.
            const auto back = [self] {
                if (!self)
                    return;
                self->m_outputRunId.reset();
                self->m_burst.schedule();
            };
            QWidget *page = nullptr;
            // The context may supply its own output page. Without one, a plain page shows the
            // read-only text.
            if (m_context.outputPage) {
                page = m_context.outputPage(*current, run, back, this);
            } else {
                page = new QWidget(this);
                auto *column = new QVBoxLayout(page);
                column->setContentsMargins(18, 12, 18, 12);
                auto *backButton = SettingsButtonStyle::makeButton(theme, QStringLiteral("Back"), false, true);
                connect(backButton, &QPushButton::clicked, page, back);
                column->addWidget(backButton, 0, Qt::AlignLeft);
                auto *text = new QPlainTextEdit(page);
                text->setReadOnly(true);
                // The final message comes first, then the error message; a run with neither shows
                // an empty field.
                text->setPlainText(run.finalMessage.value_or(run.errorMessage.value_or(QString())));
                column->addWidget(text, 1);
            }
            m_layout->addWidget(page, 1);
            return;
        }
    }

    buildHeader(*current, allRuns);
    m_layout->addWidget(m_header);

    m_scroll = jobScrollArea(this);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const std::optional<JobRun> shown =
        shownJobRun(allRuns, panelUIStoreOf(m_context.operations->state()).selectedJobRunId());
    // shownJobRun() gives none only for a job without runs, so this is the empty state and the
    // runs list is left out with it.
    if (!shown) {
        auto *empty = new QWidget(content);
        auto *box = new QVBoxLayout(empty);
        box->setContentsMargins(18, 18, 18, 18);
        box->setSpacing(8);
        box->addWidget(jobLabel(theme, QStringLiteral("No runs yet"), 13, QFont::Medium, secondary, false, empty));
        box->addWidget(jobLabel(theme, jobNoRunsHint(current->isScheduleOn), 12, QFont::Normal, tertiary, true, empty));
        auto *test = SettingsButtonStyle::makeButton(theme, QStringLiteral("Test Run"), true);
        test->setObjectName(QStringLiteral("jobTestRunButton"));
        setHoverCursor(test);
        // A test needs the job's project, just as Run Now does.
        test->setEnabled(m_context.operations->jobProject(*current).has_value());
        connect(test, &QPushButton::clicked, this, &JobDetailView::testRun);
        box->addWidget(test, 0, Qt::AlignLeft);
        column->addWidget(empty);
    } else {
        JobPagesContext::RunPageOptions options;
        QPointer<JobDetailView> self(this);
        options.onShowRun = [self](const QUuid &runId) {
            if (self)
                self->selectRun(runId);
        };
        options.runDetailsShown = m_showsRunDetails;
        // The page has hidden its details itself: the switch follows.
        options.onHideDetails = [self] {
            if (self)
                self->m_showsRunDetails = false;
        };
        options.scrollTo = [self](const QUuid &id) {
            if (self)
                self->scrollTo(id, false);
        };
        QWidget *page = nullptr;
        // The same run as the last time: the page kept above moves into the new content with its
        // state.
        if (m_context.runPage && m_runPage && m_runPageFor == shown->id) {
            page = m_runPage;
            page->setParent(content);
            // Changing a widget's parent hides it, so it has to be shown again.
            page->show();
            // The page follows its run by itself, not its job: a changed job (its saved report
            // layout) is shown once the page is asked again.
            if (auto *view = qobject_cast<JobRunView *>(page))
                view->refresh();
        } else {
            delete m_runPage.data();
            page = m_context.runPage ? m_context.runPage(*current, *shown, options, content)
                                     : standInRunPage(*current, *shown);
            if (m_context.runPage) {
                m_runPage = page;
                m_runPageFor = shown->id;
            }
        }
        // The name under which scrollTo() finds the run's page.
        page->setObjectName(shown->id.toString(QUuid::WithoutBraces));
        auto *pad = new QVBoxLayout;
        pad->setContentsMargins(18, 4, 18, 14);
        pad->addWidget(page);
        column->addLayout(pad);

        auto *list = new QWidget;
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 4, 0, 0);
        rows->setSpacing(2);
        // Lists all runs, the shown and the skipped ones too, so the number in the section's title
        // matches the rows.
        for (const JobRun &run : allRuns)
            rows->addWidget(buildRunRow(*current, run, run.id == shown->id));
        m_runsSection = new JobDetailsDisclosure(
            theme, QStringLiteral("Runs (") + QString::number(allRuns.size()) + QStringLiteral(")"), list, content);
        m_runsSection->setOpen(m_runsOpen);
        m_runsSection->setMaximumWidth(720 + 36);
        auto *section = new QVBoxLayout;
        section->setContentsMargins(18, 0, 18, 18);
        section->addWidget(m_runsSection);
        column->addLayout(section);
    }
    column->addStretch(1);
    setJobScrollContent(m_scroll, content);
    m_layout->addWidget(m_scroll, 1);
    // The bar keeps the value within its range: a position of 500 on content that now scrolls only
    // to 300 ends at 300.
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

// Used when the context has no run page. It draws the run once from the row model and relies on
// the next rebuild for changes.
QWidget *JobDetailView::standInRunPage(const Job &job, const JobRun &run)
{
    Theme &theme = *m_context.theme;
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const JobRunRowModel row = jobRunRowModel(run, std::nullopt, m_context.now());
    column->addWidget(jobLabel(
        theme, row.statusText, 13, QFont::Medium, [](const Theme &t) { return t.text(); }, true, page));
    column->addWidget(jobLabel(
        theme, row.detailText, 12, QFont::Normal, [](const Theme &t) { return t.textTertiary(); }, true, page));
    if (run.finalMessage)
        column->addWidget(jobLabel(
            theme, *run.finalMessage, 12, QFont::Normal, [](const Theme &t) { return t.textSecondary(); }, true, page));
    if (m_showsRunDetails) {
        auto *details = jobLabel(
            theme,
            QStringLiteral("Session: ") + run.sessionId.value_or(QStringLiteral("none")) +
                QStringLiteral("\nCommand: ") + run.command.join(u' '),
            12, QFont::Normal, [](const Theme &t) { return t.textSecondary(); }, true, page);
        // Named so that scrollTo() with the null ID finds it once the details are switched on.
        details->setObjectName(QStringLiteral("jobRunDetails"));
        column->addWidget(details);
    }
    Q_UNUSED(job);
    return page;
}

// Makes one row of the runs list and adds it to m_runRows, which rebuild() empties before the old
// rows are deleted. The row of the shown run is marked as selected.
QWidget *JobDetailView::buildRunRow(const Job &job, const JobRun &run, bool shown)
{
    Theme &theme = *m_context.theme;
    std::optional<QString> actionName;
    if (run.actionId) {
        const std::optional<JobAction> action = job.actionWithId(*run.actionId);
        // The run keeps its action's ID after the action has been removed from the job, so the row
        // names it as deleted. A run without an action ID passes no name.
        actionName = action ? action->name : QStringLiteral("Deleted action");
    }
    const JobRunRowModel model = jobRunRowModel(run, actionName, m_context.now());
    auto *row = new JobClickableRow(theme, 6);
    row->setSelected(shown);
    row->setMaximumWidth(720);
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(8, 5, 8, 5);
    column->setSpacing(2);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    // The color is captured by value, as the symbol can ask for it again after the model has gone
    // out of scope.
    auto *symbol = new SymbolView(
        theme, model.symbol, 11, [color = model.color](const Theme &t) { return jobMarkColor(t, color); }, row);
    symbol->setFixedWidth(14);
    head->addWidget(symbol);
    head->addWidget(
        jobElidedLabel(theme, model.statusText, 13, QFont::Normal,
                       model.dimmed ? jobRoleColor(JobTextRole::textTertiary) : jobRoleColor(JobTextRole::text), row),
        1);
    head->addSpacing(4);
    // Transparent when seen, so the row keeps its width either way.
    auto *dot = new SymbolView(
        theme, QStringLiteral("circle.fill"), 5,
        [shows = model.showsDot](const Theme &t) { return shows ? t.accent() : QColor(Qt::transparent); }, row);
    dot->setFixedSize(5, 5);
    // Lets a click on the dot reach the row beneath it.
    dot->setAttribute(Qt::WA_TransparentForMouseEvents);
    dot->setObjectName(model.showsDot ? QStringLiteral("unseenDot") : QStringLiteral("noDot"));
    head->addWidget(dot);
    column->addLayout(head);
    auto *detail =
        jobElidedLabel(theme, model.detailText, 12, QFont::Normal, jobRoleColor(JobTextRole::textTertiary), row);
    detail->setFont(systemFont(12, QFont::Normal));
    auto *indent = new QHBoxLayout;
    // 22 is the symbol's width of 14 plus the spacing of 8, which lines the detail up with the
    // status text above.
    indent->setContentsMargins(22, 0, 0, 0);
    indent->addWidget(detail);
    column->addLayout(indent);
    // A copy, because the run belongs to a list that is gone by the time the row is clicked.
    const QUuid id = run.id;
    connect(row, &JobClickableRow::clicked, this, [this, id] { selectRun(id); });
    m_runRows.append(row);
    return row;
}

// Fills m_header, m_runNow and m_more; the caller adds the header to the layout. The runs are
// passed in so that the header and the content below are decided from the same list.
void JobDetailView::buildHeader(const Job &job, const QList<JobRun> &allRuns)
{
    Theme &theme = *m_context.theme;
    JobOperations &ops = *m_context.operations;
    const QDateTime now = m_context.now();
    m_header = new QWidget(this);
    auto *outer = new QHBoxLayout(m_header);
    outer->setContentsMargins(18, 18, 18, 20);
    outer->setSpacing(10);
    auto *left = new QVBoxLayout;
    left->setSpacing(3);
    left->addWidget(
        jobElidedLabel(theme, job.name, 20, QFont::DemiBold, jobRoleColor(JobTextRole::textStrong), m_header));
    auto *facts = new QHBoxLayout;
    facts->setSpacing(6);
    auto *factsLabel =
        jobElidedLabel(theme, factsText(), 12, QFont::Normal, jobRoleColor(JobTextRole::textTertiary), m_header);
    factsLabel->setObjectName(QStringLiteral("jobFactsText"));
    // Cut only when the column is too narrow: Show Latest Run follows the text, not the far edge.
    factsLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    facts->addWidget(factsLabel);
    const std::optional<JobRun> shown = shownJobRun(allRuns, panelUIStoreOf(ops.state()).selectedJobRunId());
    const std::optional<JobRun> latest = latestJobRun(allRuns);
    // Offered only while an older choice is on the page. Clicking selects the latest run, and the
    // next rebuild leaves the button out.
    if (shown && latest && shown->id != latest->id) {
        QPushButton *button = jobAccentTextButton(theme, QStringLiteral("Show Latest Run"), 12, m_header);
        button->setObjectName(QStringLiteral("showLatestRun"));
        button->setToolTip(QStringLiteral("Shows the job's latest run"));
        const QUuid latestId = latest->id;
        connect(button, &QPushButton::clicked, this, [this, latestId] { selectRun(latestId); });
        facts->addWidget(button);
    }
    facts->addStretch(1);
    left->addLayout(facts);
    const JobApprovalStatus status = ops.approvalStatus(job);
    // An unconfirmed definition comes before staleness: the page shows either the notice with
    // Review or the stale line, never both.
    if (!status.isApproved()) {
        auto *notice = new QVBoxLayout;
        notice->setContentsMargins(0, 4, 0, 0);
        notice->setSpacing(4);
        auto *labelRow = new QHBoxLayout;
        labelRow->setSpacing(8);
        auto *label = new JobApprovalLabel(theme, status, job.name, m_header);
        label->setObjectName(QStringLiteral("jobApprovalLabel"));
        labelRow->addWidget(label);
        auto *review = SettingsButtonStyle::makeButton(theme, QStringLiteral("Review"));
        review->setObjectName(QStringLiteral("jobReviewButton"));
        review->setToolTip(QStringLiteral("See what changed, then confirm or revert it"));
        connect(review, &QPushButton::clicked, this, &JobDetailView::reviewJob);
        labelRow->addWidget(review);
        labelRow->addStretch(1);
        notice->addLayout(labelRow);
        notice->addWidget(jobLabel(theme, jobApprovalExplanation(status).value_or(QString()), 12, QFont::Normal,
                                   jobRoleColor(JobTextRole::textSecondary), true, m_header));
        left->addLayout(notice);
    } else if (const std::optional<JobStaleJob> stale = ops.staleSinceOfJob(job, now)) {
        auto *line = new JobStaleLine(theme, *stale, now, m_header);
        line->setObjectName(QStringLiteral("jobStaleLine"));
        line->setContentsMargins(0, 4, 0, 0);
        left->addWidget(line);
    }
    outer->addLayout(left, 1);

    auto *controls = new QHBoxLayout;
    controls->setSpacing(6);
    m_runNow = new JobSplitButton(theme, QStringLiteral("Run Now"), false, m_header);
    m_runNow->setObjectName(QStringLiteral("jobRunNowButton"));
    m_runNow->setToolTip(
        QStringLiteral("Runs the job once now. The menu has Run with Input…, which gives the run a text to work on."));
    auto *runMenu = new QMenu(m_runNow);
    runMenu->addAction(QStringLiteral("Run with Input…"), this, &JobDetailView::beginInput);
    m_runNow->setMenu(runMenu);
    // Off while the job has an active run, or when its project cannot be found. The runner's
    // signals schedule a rebuild, which sets this again.
    m_runNow->setEnabled(!ops.runner().hasActiveRun(job.id) && ops.jobProject(job).has_value());
    connect(m_runNow, &QToolButton::clicked, this, &JobDetailView::runNow);
    controls->addWidget(m_runNow, 0, Qt::AlignTop);
    // The entries are built into a menu of their own and then listed in the button's. Adding an
    // action does not pass on its ownership, so the built menu is made a child of the button's and
    // keeps the actions alive as long as that exists.
    m_more = new JobMoreButton(
        theme, QStringLiteral("More for this job"), 26,
        [this](QMenu &menu) {
            QMenu *built = buildMoreMenu(&menu);
            for (QAction *action : built->actions())
                menu.addAction(action);
        },
        m_header);
    m_more->setObjectName(QStringLiteral("jobMoreButton"));
    controls->addWidget(m_more, 0, Qt::AlignTop);
    outer->addLayout(controls);
    // The content's 720 plus the header's own margins of 18 on either side, 756 in all, so its
    // text ends where the run rows do.
    m_header->setMaximumWidth(720 + 36);
}

// Reads the job and its runs at the time of the call, not as they were at the last rebuild. A job
// that is gone gives an empty menu. Otherwise the facts come first, then the shown run's commands,
// if there is one, and the job's actions last.
QMenu *JobDetailView::buildMoreMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const std::optional<Job> current = job();
    if (!current)
        return menu;
    JobOperations &ops = *m_context.operations;
    const QList<JobRun> allRuns = runs();
    const std::optional<JobRun> shown = shownRun();
    JobHeaderFactsInput facts;
    facts.projectName = ops.jobProjectName(std::nullopt, *current);
    facts.scheduleSummary = current->schedule.summaryText();
    facts.shownRun = shown;
    facts.harnessReportsCost = harnessReportsCost(current->harness.id());
    facts.monthCost = costThisMonth(allRuns, m_context.now());
    if (shown)
        facts.agentName = m_context.agentName(shown->harness.id());
    // The facts are disabled entries: they can be read but not chosen.
    for (const QString &fact : jobHeaderFacts(facts))
        menu->addAction(fact)->setEnabled(false);
    menu->addSeparator();
    QPointer<JobDetailView> self(this);
    if (shown) {
        // Copied into the closure, since the entry is chosen after this method has returned.
        const JobRun run = *shown;
        const auto showOutput = [self, run] {
            if (self)
                self->showOutput(run);
        };
        if (m_context.runCommands)
            m_context.runCommands(menu, *current, run, showOutput);
        else
            menu->addAction(QStringLiteral("Show Output"), this, showOutput);
        // A run still going and a skipped one have no details entry.
        if (!run.isActive() && run.state != JobRunState::skipped) {
            QAction *details = menu->addAction(QStringLiteral("Run Details"));
            details->setCheckable(true);
            // Set before toggled is connected, so that showing the current state does not count as
            // a switch.
            details->setChecked(m_showsRunDetails);
            details->setToolTip(QStringLiteral(
                "Shows the run's session ID, exit code, command, tokens, cost and data at the bottom of the page"));
            connect(details, &QAction::toggled, this, [self](bool on) {
                if (self)
                    self->setShowsRunDetails(on);
            });
        }
        // The layout commands work on a result's items, so they need a run that has a result, and
        // one of the job itself, not of one of its actions.
        if (!run.isActionRun() && run.result && m_context.theme) {
            const JobRunPageContext page = JobRunPageContext::fromOperations(ops, *m_context.theme);
            JobReportLayoutCommands::addTo(*menu, page.reportEnvironment(*current), run.result->items);
        }
        menu->addSeparator();
    }
    // Runs started from these actions are selected like those of the header's buttons; deleting is
    // left to the owner's callback.
    addJobActions(
        menu, ops, jobActionsMenu(jobMenuInput(ops, *current, false)), current->id,
        [self](const JobRun &run) {
            if (self)
                self->selectRun(run.id);
        },
        m_onDelete);
    return menu;
}

} // namespace bramblet
