/*
 * Shows the jobs page as two columns: a fixed-width list on the left, and on the right a job's
 * page, the log or a hint. Changes in the operations, the runner, the workspaces or the panel
 * store schedule rebuild(), which computes one model and fills both columns from it. The left
 * column is made anew each time, while the right one is kept as long as it shows the same thing.
 * Clicks mostly write the selection to the panel store, and the page follows the store's change
 * signal. Deleting a job goes through a confirmation that works on a pending copy of the job.
 */
#include "job_views/JobsView.h"

#include "job_runner/JobOperations.h"
#include "job_runner/JobRunner.h"
#include "job_views/JobActionsMenu.h"
#include "job_views/JobApprovalViews.h"
#include "job_views/JobDetailView.h"
#include "job_views/JobLogView.h"
#include "job_views/JobPageKit.h"
#include "job_views/JobsPausedBanner.h"
#include "jobs/JobTexts.h"
#include "state/PanelUIStore.h"
#include "state/StateAccess.h"
#include "state/WorkspaceStore.h"
#include "ui/ConfirmationPanel.h"
#include "ui/ConfirmationSheetPresenter.h"
#include "ui/HoverCursor.h"
#include "ui/QuickCommandRunIcons.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsMenuPicker.h"
#include "ui/SymbolIcon.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace bramblet {

namespace {

// Makes a symbol and a title that shares the row's width and is elided when it is too long. The
// symbol sits in a box 16 wide, so titles line up whatever the symbol's own width.
QWidget *iconTextRow(Theme &theme, const QString &symbol, ThemedLabel::ColorRole symbolColor, const QString &title,
                     QFont::Weight weight, ThemedLabel::ColorRole titleColor, QWidget *row)
{
    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    auto *icon = new SymbolView(theme, symbol, 12, std::move(symbolColor), row);
    icon->setFixedWidth(16);
    line->addWidget(icon);
    line->addWidget(jobElidedLabel(theme, title, 13, weight, std::move(titleColor), row), 1);
    auto *holder = new QWidget(row);
    // Setting the layout makes the icon and the label children of the holder, though they were
    // created with the row as parent. The caller can then add the pair as a single widget.
    holder->setLayout(line);
    line->setContentsMargins(0, 0, 0, 0);
    return holder;
}

} // namespace

// The base class is initialized before m_context, so it reads the theme from the parameter before
// the context is moved away. Code after that must use m_context.
JobsView::JobsView(JobPagesContext context, QWidget *parent)
    : ThemeFill(
          *context.theme, [](const Theme &t) { return t.pane(); }, false, parent)
    , m_context(std::move(context))
{
    setObjectName(QStringLiteral("jobsView"));
    // Stock widgets inside (scroll bars, menus, tool buttons) take the page's theme.
    m_context.theme->follow(this, [this] { setPalette(m_context.theme->palette()); });
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_left = new QWidget(this);
    // The left column keeps this width; the right one has the stretch and takes whatever the
    // window adds.
    m_left->setFixedWidth(300);
    m_leftLayout = new QVBoxLayout(m_left);
    m_leftLayout->setContentsMargins(0, 0, 0, 0);
    m_leftLayout->setSpacing(0);
    row->addWidget(m_left);
    row->addWidget(jobRule(*m_context.theme, Qt::Vertical, this));
    m_right = new QWidget(this);
    m_rightLayout = new QVBoxLayout(m_right);
    m_rightLayout->setContentsMargins(0, 0, 0, 0);
    m_rightLayout->setSpacing(0);
    row->addWidget(m_right, 1);

    JobOperations &ops = *m_context.operations;
    PanelUIStore &ui = panelUIStoreOf(ops.state());
    // Remembered so that the handler below can tell a change of job from other changes of the same
    // page field.
    m_lastSelectedJobId = ui.selectedJobId();
    const auto follow = [this] { m_burst.schedule(); };
    connect(&ops, &JobOperations::changed, this, follow);
    connect(&ops.runner(), &JobRunner::runsChanged, this, follow);
    connect(&ops.runner(), &JobRunner::itemsChanged, this, follow);
    connect(&workspaceStoreOf(ops.state()), &WorkspaceStore::workspacesChanged, this, follow);
    connect(&ui, &PanelUIStore::changed, this, [this, &ui](PanelUIStore::Field field) {
        if (field != PanelUIStore::Field::jobsPage)
            return;
        // A run of another job stops being the selected run when the job changes.
        if (ui.selectedJobId() != m_lastSelectedJobId) {
            // Stored before the run is cleared: if clearing it signals another change from within
            // this handler, the ids are already equal and the check is not repeated.
            m_lastSelectedJobId = ui.selectedJobId();
            if (const std::optional<QUuid> runId = ui.selectedJobRunId()) {
                const std::optional<JobRun> run = m_context.operations->runner().runWithId(*runId);
                const std::optional<QUuid> runJob = run ? std::optional<QUuid>(run->jobId) : std::nullopt;
                // Going from job A to job B with a run of A selected compares A with B and clears
                // the run; a run of B stays. A run the runner doesn't know counts as having no
                // job, so it is cleared whenever a job is selected.
                if (runJob != ui.selectedJobId())
                    ui.setSelectedJobRunId(std::nullopt);
            }
        }
        m_burst.schedule();
    });
    // The first build is done directly, so the page has its content when the constructor returns.
    rebuild();
    m_lastFilter = m_model.effectiveFilter;
}

JobDetailView *JobsView::detailView() const
{
    return m_detail;
}

JobLogView *JobsView::logView() const
{
    return m_log;
}

// Reads all inputs, computes the model and then fills the columns. Both columns and the click
// handlers read m_model, so it must be replaced before either column is built.
void JobsView::rebuild()
{
    m_burst.begin();
    JobOperations &ops = *m_context.operations;
    PanelUIStore &ui = panelUIStoreOf(ops.state());
    JobsPageInput input;
    input.workspaces = workspaceStoreOf(ops.state()).workspaces();
    input.workspaceFilter = ui.jobsWorkspaceFilter();
    input.selectedJobId = ui.selectedJobId();
    input.runsByJob = ops.runner().runsByJob();
    input.upgradeApprovalFailure = ops.jobUpgradeApprovalFailure();
    input.confirmAgain = ops.confirmAgainJobs();
    input.now = m_context.now();
    m_model = jobsPageModel(input);
    // A filter whose workspace no longer counts is forgotten, so it never comes back by itself.
    if (m_lastFilter && !m_model.effectiveFilter && ui.jobsWorkspaceFilter())
        ui.setJobsWorkspaceFilter(std::nullopt);
    m_lastFilter = m_model.effectiveFilter;
    rebuildLeft();
    rebuildRight();
}

void JobsView::rebuildLeft()
{
    Theme &theme = *m_context.theme;
    JobOperations &ops = *m_context.operations;
    PanelUIStore &ui = panelUIStoreOf(ops.state());
    // Taking an item from a layout leaves its widget alive. deleteLater() removes the widget once
    // control is back in the event loop, so a signal handler of an old row can still finish.
    while (QLayoutItem *item = m_leftLayout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    // Both refer to widgets that were just scheduled for deletion and must not be used after this
    // point.
    m_jobRows.clear();
    m_picker = nullptr;

    auto *title = new QWidget(m_left);
    title->setFixedHeight(36);
    auto *bar = new QHBoxLayout(title);
    bar->setContentsMargins(14, 0, 14, 0);
    bar->setSpacing(8);
    bar->addWidget(
        jobLabel(theme, QStringLiteral("Jobs"), 13, QFont::DemiBold, jobRoleColor(JobTextRole::text), false, title));
    bar->addStretch(1);
    if (m_model.showsPicker) {
        // The first option has an empty id and means no filter. It has no entry in names, so the
        // title function falls back to "All Workspaces" for it.
        QList<QVariant> options{QString()};
        QHash<QString, QString> names;
        for (const auto &[id, name] : m_model.workspacesWithJobs) {
            options.append(id.toString(QUuid::WithoutBraces));
            names.insert(id.toString(QUuid::WithoutBraces), name);
        }
        const QString selected =
            m_model.effectiveFilter ? m_model.effectiveFilter->toString(QUuid::WithoutBraces) : QString();
        // The title function outlives this call, so it captures the names by value.
        m_picker = new SettingsMenuPicker(
            theme, options, selected,
            [names](const QVariant &value) { return names.value(value.toString(), QStringLiteral("All Workspaces")); },
            std::nullopt, title);
        m_picker->setToolTip(workspacePickerTooltip(m_model));
        setHoverCursor(m_picker);
        connect(m_picker, &SettingsMenuPicker::selectionChanged, this, [this](const QVariant &value) {
            // Turns the option back into a filter: empty text becomes nullopt, any other text is
            // parsed as the id written without braces above.
            const QString text = value.toString();
            panelUIStoreOf(m_context.operations->state())
                .setJobsWorkspaceFilter(text.isEmpty() ? std::nullopt : std::optional<QUuid>(QUuid(text)));
        });
        bar->addWidget(m_picker);
    }
    auto *newJobButton = new QToolButton(title);
    newJobButton->setObjectName(QStringLiteral("newJobMenu"));
    newJobButton->setAutoRaise(true);
    newJobButton->setFixedSize(24, 24);
    newJobButton->setToolTip(QStringLiteral("New Job"));
    setHoverCursor(newJobButton);
    auto *plus =
        new SymbolView(theme, QStringLiteral("plus"), 12, jobRoleColor(JobTextRole::textSecondary), newJobButton);
    // The symbol lies on top of the button and would otherwise receive the clicks meant for it.
    plus->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The symbol keeps its own 12-pixel size; centred in the button, level with the title.
    plus->move((24 - plus->width()) / 2, (24 - plus->height()) / 2);
    const auto icon = [&theme](const QString &name) {
        return QIcon(SymbolIcon::pixmap(name, 16, theme.textSecondary(), 2.0));
    };
    // The menu is a child of the button, so it goes away with it at the next rebuild.
    auto *menu = new QMenu(newJobButton);
    menu->addAction(icon(QStringLiteral("plus")), QStringLiteral("New Job"), this, [this] { newJob(std::nullopt); });
    menu->addSeparator();
    for (const JobTemplateInfo &info : jobTemplateInfos()) {
        // The number is copied because the action runs long after the loop and its info reference
        // have ended.
        const int index = info.templateIndex;
        menu->addAction(icon(info.symbol), info.title, this, [this, index] { newJob(index); });
    }
    // Opens the menu with its top left corner at the button's lower left corner, 24 pixels below
    // its top.
    connect(newJobButton, &QToolButton::clicked, menu,
            [menu, newJobButton] { menu->popup(newJobButton->mapToGlobal(QPoint(0, newJobButton->height()))); });
    bar->addWidget(newJobButton);
    m_leftLayout->addWidget(title);
    m_leftLayout->addWidget(jobRule(theme));

    if (m_model.confirmAgainDetail) {
        auto *banner = new JobsConfirmAgainBanner(theme, *m_model.confirmAgainDetail, m_left);
        banner->setObjectName(QStringLiteral("jobsConfirmAgainBanner"));
        m_leftLayout->addWidget(banner);
        m_leftLayout->addWidget(jobRule(theme));
    }
    // A pause start that is present means the jobs are paused; this alone decides whether the
    // banner appears.
    if (const std::optional<QDateTime> pausedAt = ops.pause().pausedAt()) {
        // The banner keeps the callback, so it holds a guarded pointer and does nothing if the
        // operations are gone. The resume time is read at the click, not when the banner is built.
        QPointer<JobOperations> weak(&ops);
        const auto resume = [weak] {
            if (weak)
                weak->resumeJobs(weak->now());
        };
        auto *banner = new JobsPausedBanner(theme, *pausedAt, ops.jobPauseFailure(), m_context.now(), resume, m_left);
        banner->setObjectName(QStringLiteral("jobsPausedBanner"));
        m_leftLayout->addWidget(banner);
        m_leftLayout->addWidget(jobRule(theme));
    }

    if (m_model.isEmpty()) {
        m_leftLayout->addWidget(buildEmptyState(), 1);
    } else {
        m_listScroll = jobScrollArea(m_left);
        // Created without a parent and handed to the scroll area once it is filled.
        auto *list = new QWidget;
        auto *column = new QVBoxLayout(list);
        column->setContentsMargins(6, 6, 6, 6);
        column->setSpacing(2);
        // The inbox is computed once for all jobs and split into counts by job id, which spares
        // each row its own computation. A job without an entry gets 0 from value().
        const JobInbox inbox = ops.jobInbox(ops.jobsForJobsPage(), m_context.now());
        const QHash<QUuid, int> waiting = JobInbox::attentionCountsByJob(inbox.jobs);
        // While the log is shown no job row is marked, even if a job is still selected in the
        // store. The log row is marked instead.
        const bool showsJob = ui.jobsPane() == JobsPane::job;
        for (const JobsPageGroup &group : m_model.groups) {
            auto *heading =
                jobElidedLabel(theme, group.name, 12, QFont::DemiBold, jobRoleColor(JobTextRole::textTertiary), list);
            heading->setContentsMargins(10, 10, 10, 2);
            column->addWidget(heading);
            for (const Job &job : group.jobs) {
                const bool selected = showsJob && m_model.selectedJob && m_model.selectedJob->id == job.id;
                column->addWidget(buildJobRow(job, selected, waiting.value(job.id)));
            }
        }
        // The stretch collects spare height below the rows, so a short list stays at the top.
        column->addStretch(1);
        setJobScrollContent(m_listScroll, list);
        // The list takes all height left in the column, which keeps the cost line and the log row
        // at the bottom.
        m_leftLayout->addWidget(m_listScroll, 1);
    }
    // A month without cost shows no line, not a zero amount.
    if (m_model.monthCost > 0) {
        m_leftLayout->addWidget(jobRule(theme));
        auto *cost = jobLabel(theme, monthCostText(m_model.monthCost), 12, QFont::Normal,
                              jobRoleColor(JobTextRole::textTertiary), false, m_left);
        cost->setObjectName(QStringLiteral("jobsMonthCost"));
        cost->setContentsMargins(16, 6, 16, 6);
        cost->setToolTip(QString::fromUtf8(monthCostTooltip));
        m_leftLayout->addWidget(cost);
    }
    m_leftLayout->addWidget(jobRule(theme));
    auto *logHolder = new QWidget(m_left);
    auto *logPad = new QVBoxLayout(logHolder);
    logPad->setContentsMargins(6, 6, 6, 6);
    m_logRow = new JobClickableRow(theme, 6, logHolder);
    m_logRow->setObjectName(QStringLiteral("jobsLogRow"));
    const bool logSelected = ui.jobsPane() == JobsPane::log;
    m_logRow->setSelected(logSelected);
    m_logRow->setToolTip(QStringLiteral("Show what the jobs did on this computer"));
    auto *logLine = new QHBoxLayout(m_logRow);
    logLine->setContentsMargins(10, 7, 10, 7);
    // Gives the strong colour when the log is selected and otherwise the role passed in, so the
    // icon and the title keep different colours only while unselected.
    const auto strongOr = [logSelected](JobTextRole otherwise) {
        return jobRoleColor(logSelected ? JobTextRole::textStrong : otherwise);
    };
    logLine->addWidget(iconTextRow(theme, QStringLiteral("list.bullet.rectangle"), strongOr(JobTextRole::textSecondary),
                                   QStringLiteral("Log"), QFont::Medium, strongOr(JobTextRole::text), m_logRow));
    connect(m_logRow, &JobClickableRow::clicked, this, &JobsView::showLog);
    logPad->addWidget(m_logRow);
    m_leftLayout->addWidget(logHolder);
}

// Builds one row from a snapshot of the job's state and records it in m_jobRows. The row has no
// parent at first; adding it to the list's layout gives it one. Later changes to the job appear
// through a new row, not by updating this one.
QWidget *JobsView::buildJobRow(const Job &job, bool selected, int waiting)
{
    Theme &theme = *m_context.theme;
    JobOperations &ops = *m_context.operations;
    JobListRowInput input;
    input.job = job;
    input.runs = ops.runner().runsForJob(job.id);
    input.status = ops.approvalStatus(job);
    input.projectName = ops.jobProjectName(std::nullopt, job);
    input.runsOnThisComputer = ops.runsOnThisComputer(job);
    input.isSelected = selected;
    input.waitingCount = waiting;
    input.now = m_context.now();
    const JobListRowModel model = jobListRowModel(input);

    auto *row = new JobClickableRow(theme, 6);
    row->setObjectName(QStringLiteral("jobRow"));
    row->setSelected(selected);
    // Tooltips are made when they are asked for.
    setJobLazyToolTip(row, [input] { return jobListRowTooltip(input); });
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(10, 5, 10, 5);
    line->setSpacing(8);
    line->addWidget(jobElidedLabel(theme, model.name, 13, model.nameMedium ? QFont::Medium : QFont::Normal,
                                   jobRoleColor(model.nameRole), row),
                    1);
    line->addSpacing(4);
    // Marks with a plain symbol fill in both variables. Running and none leave the symbol empty:
    // running gets its own animated icon below, none gets no mark at all.
    QString symbol;
    JobMarkColor color = JobMarkColor::secondary;
    switch (model.mark) {
    case JobRowMark::notConfirmed:
        symbol = QStringLiteral("exclamationmark.shield");
        color = JobMarkColor::amber;
        break;
    case JobRowMark::running:
        break;
    case JobRowMark::failed:
        symbol = QStringLiteral("xmark.octagon.fill");
        color = JobMarkColor::red;
        break;
    case JobRowMark::attention:
        symbol = QStringLiteral("exclamationmark.circle.fill");
        color = JobMarkColor::orange;
        break;
    case JobRowMark::none:
        break;
    }
    if (model.mark == JobRowMark::running) {
        // The quick commands' running terminal, its segment travelling round the outline.
        auto *mark = new QuickCommandRunStatusIcon(theme, QuickCommandRunStatusIcon::Status::running, row);
        mark->setObjectName(QStringLiteral("jobRowMark"));
        // The icon has to receive mouse events itself, or its own tooltip would not appear and the
        // row's would be shown.
        mark->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        setJobLazyToolTip(mark, [input, kind = model.mark] { return jobListRowMarkTooltip(input, kind); });
        line->addWidget(mark);
    } else if (!symbol.isEmpty()) {
        auto *mark = new SymbolView(
            theme, symbol, 11, [color](const Theme &t) { return jobMarkColor(t, color); }, row);
        mark->setObjectName(QStringLiteral("jobRowMark"));
        setJobLazyToolTip(mark, [input, kind = model.mark] { return jobListRowMarkTooltip(input, kind); });
        line->addWidget(mark);
    }
    // The count is optional: with no value the row ends after the mark, or after the name.
    if (model.count) {
        auto *count = jobLabel(theme, QString::number(*model.count), 12, QFont::Normal,
                               jobRoleColor(JobTextRole::textSecondary), false, row);
        count->setObjectName(QStringLiteral("jobRowCount"));
        count->setToolTip(model.countTooltip);
        line->addWidget(count);
    }
    const QUuid id = job.id;
    connect(row, &JobClickableRow::clicked, this, [this, id] { selectJob(id); });
    // This callback is a stored function and not a signal connection, so Qt does not drop it when
    // the page is destroyed. The guarded pointer does that job.
    QPointer<JobsView> self(this);
    row->onContextMenu = [self, id](const QPoint &at) {
        if (!self)
            return;
        JobOperations &ops = *self->m_context.operations;
        // Looked up again by id, since the job may have been edited or deleted since the row was
        // built. If it is gone, no menu opens.
        const std::optional<Job> current = ops.jobWithId(id);
        if (!current)
            return;
        auto *menu = new QMenu(self);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // The delete callback looks the job up once more, because time passes while the menu is
        // open. It only asks for confirmation and deletes nothing itself.
        addJobActions(menu, ops, jobActionsMenu(jobMenuInput(ops, *current, true)), id, nullptr, [self, id] {
            if (!self)
                return;
            if (const std::optional<Job> job = self->m_context.operations->jobWithId(id))
                self->askToDelete(*job);
        });
        menu->popup(at);
    };
    m_jobRows.append({job.id, row});
    return row;
}

// Shown in place of the list when the model has no jobs. Each template row opens the job sheet
// filled from that template, and the button at the end opens an empty one.
QWidget *JobsView::buildEmptyState()
{
    Theme &theme = *m_context.theme;
    auto *empty = new QWidget(m_left);
    empty->setObjectName(QStringLiteral("jobsEmptyState"));
    auto *column = new QVBoxLayout(empty);
    column->setContentsMargins(14, 24, 14, 24);
    column->setSpacing(10);
    auto *heading = jobLabel(theme, QStringLiteral("No jobs yet"), 13, QFont::Medium,
                             jobRoleColor(JobTextRole::textSecondary), false, empty);
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    // This text and the template descriptions are long, so they are made as wrapping labels; the
    // title labels are not.
    auto *about = jobLabel(theme,
                           QStringLiteral("A job runs an agent CLI in one of the workspace's folders on a schedule and "
                                          "shows what the run reports. Bramblet runs your own agent CLI, with your own "
                                          "settings, subscription and configuration."),
                           12, QFont::Normal, jobRoleColor(JobTextRole::textTertiary), true, empty);
    about->setAlignment(Qt::AlignHCenter);
    column->addWidget(about);
    column->addSpacing(6);
    auto *start = jobLabel(theme, QStringLiteral("Start from an example, or write your own."), 12, QFont::Normal,
                           jobRoleColor(JobTextRole::textSecondary), true, empty);
    start->setAlignment(Qt::AlignHCenter);
    column->addWidget(start);
    auto *templates = new QVBoxLayout;
    templates->setSpacing(0);
    templates->addWidget(jobRule(theme));
    for (const JobTemplateInfo &info : jobTemplateInfos()) {
        auto *row = new JobClickableRow(theme, 0, empty);
        row->setObjectName(QStringLiteral("jobTemplateRow"));
        row->setToolTip(QStringLiteral("Open a new job filled from ") + info.title);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(10, 8, 10, 8);
        line->setSpacing(8);
        auto *icon = new SymbolView(theme, info.symbol, 12, jobRoleColor(JobTextRole::textSecondary), row);
        icon->setFixedWidth(16);
        line->addWidget(icon, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(jobLabel(theme, info.title, 13, QFont::Medium, jobRoleColor(JobTextRole::text), false, row));
        texts->addWidget(
            jobLabel(theme, info.description, 12, QFont::Normal, jobRoleColor(JobTextRole::textTertiary), true, row));
        line->addLayout(texts, 1);
        // Copied for the click handler, which runs after the loop has ended.
        const int index = info.templateIndex;
        connect(row, &JobClickableRow::clicked, this, [this, index] { newJob(index); });
        templates->addWidget(row);
        templates->addWidget(jobRule(theme));
    }
    column->addLayout(templates);
    column->addSpacing(6);
    auto *button = SettingsButtonStyle::makeButton(theme, QStringLiteral("New Job"), true);
    button->setObjectName(QStringLiteral("jobsNewJobButton"));
    setHoverCursor(button);
    connect(button, &QPushButton::clicked, this, [this] { newJob(std::nullopt); });
    column->addWidget(button, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return empty;
}

// Chooses between the log, a job's page and the hint, in that order. It runs on every rebuild but
// replaces the content only when something else must be shown; the pages kept here get no new data
// from it.
void JobsView::rebuildRight()
{
    Theme &theme = *m_context.theme;
    PanelUIStore &ui = panelUIStoreOf(m_context.operations->state());
    const bool showsLog = ui.jobsPane() == JobsPane::log;
    // While the log is shown there is no job id, even if the model has a selected job, so the log
    // takes precedence.
    const std::optional<QUuid> jobId =
        !showsLog && m_model.selectedJob ? std::optional<QUuid>(m_model.selectedJob->id) : std::nullopt;
    // The job's page keeps its view state while the same job stays shown; the log its filters.
    if (showsLog && m_log)
        return;
    // The page must exist and belong to this very job. Changing from job A to job B fails the
    // comparison and builds a new page.
    if (jobId && m_detail && m_detailFor == jobId)
        return;
    while (QLayoutItem *item = m_rightLayout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    // Forgets the job whose page was just removed. After going from job A to the log and back to
    // A, the comparison above must fail, or the code would return early and show no page for A.
    m_detailFor.reset();
    if (showsLog) {
        m_log = new JobLogView(*m_context.operations, theme, std::nullopt, m_right);
        m_rightLayout->addWidget(m_log, 1);
        return;
    }
    // The log was removed above. Clearing the pointer makes the next switch to the log build a new
    // one and not stop at the first early return.
    m_log = nullptr;
    if (jobId) {
        QPointer<JobsView> self(this);
        const QUuid id = *jobId;
        // The page gets its delete request as a callback, so the confirmation always runs here,
        // the same way as from a row's menu.
        m_detail = new JobDetailView(
            m_context, id,
            [self, id] {
                if (!self)
                    return;
                if (const std::optional<Job> job = self->m_context.operations->jobWithId(id))
                    self->askToDelete(*job);
            },
            m_right);
        m_detailFor = id;
        m_rightLayout->addWidget(m_detail, 1);
        return;
    }
    m_detail = nullptr;
    // Reached only with no log and no selected job. Neither early return covers this case, so the
    // hint is made anew at each rebuild.
    auto *hint = jobLabel(theme,
                          QStringLiteral("A job's runs are listed here. Start from an example on the left, or click "
                                         "New Job."),
                          13, QFont::Normal, jobRoleColor(JobTextRole::textTertiary), false, m_right);
    hint->setAlignment(Qt::AlignCenter);
    m_rightLayout->addWidget(hint, 1);
}

// Writes only to the store. The pane is set as well, because a click on a job must also lead away
// from the log.
void JobsView::selectJob(const QUuid &jobId)
{
    PanelUIStore &ui = panelUIStoreOf(m_context.operations->state());
    ui.setSelectedJobId(jobId);
    ui.setJobsPane(JobsPane::job);
}

void JobsView::showLog()
{
    panelUIStoreOf(m_context.operations->state()).setJobsPane(JobsPane::log);
}

// A new job starts in the workspace the list is filtered by, or with none given when all are
// shown. It uses the model's effective filter, so a stored filter that no longer counts has no
// influence. Without an index no template is set.
void JobsView::newJob(std::optional<int> templateIndex)
{
    JobSheetTarget::New target;
    target.workspaceId = m_model.effectiveFilter;
    if (templateIndex)
        target.jobTemplate = JobSheetTarget::Template(*templateIndex);
    panelUIStoreOf(m_context.operations->state()).setJobSheet(JobSheetTarget{target});
}

// Depends on m_pendingDelete: a pending job named Nightly gives "Delete Nightly?", and nothing
// pending gives an empty string.
QString JobsView::deleteTitle() const
{
    return m_pendingDelete ? QStringLiteral("Delete ") + m_pendingDelete->name + QStringLiteral("?") : QString();
}

QString JobsView::deleteMessage() const
{
    if (!m_pendingDelete)
        return {};
    // The agent's name is derived from the pending job's harness, so the message tells where this
    // job's conversations remain.
    return QStringLiteral("The job's runs, items and memory are deleted too. This can't be undone. The conversations "
                          "stay in ") +
        m_context.agentName(m_pendingDelete->harness.id()) + QStringLiteral(".");
}

void JobsView::askToDelete(const Job &job)
{
    // Must come before the request is filled, since the title and the message are read from it. It
    // is a copy, so the texts do not depend on the caller's job staying alive.
    m_pendingDelete = job;
    auto *presenter = new ConfirmationSheetPresenter(this, *m_context.theme);
    // The buttons' callbacks may run after the page is gone, for example when the dashboard closes
    // first, and then do nothing.
    QPointer<JobsView> self(this);
    ConfirmationRequest request;
    request.title = deleteTitle();
    request.message = deleteMessage();
    request.buttons = {ConfirmationButton{QStringLiteral("Delete"), ConfirmationButton::Role::destructive,
                                          [self] {
                                              if (self)
                                                  self->confirmDelete();
                                          }},
                       ConfirmationButton{QStringLiteral("Cancel"), ConfirmationButton::Role::cancel, [self] {
                                              if (self)
                                                  self->cancelDelete();
                                          }}};
    // A presenter that could not show its panel has no further use and is removed; otherwise it
    // stays, as a child of this page.
    if (!presenter->present(request))
        presenter->deleteLater();
}

void JobsView::confirmDelete()
{
    // With nothing pending there is nothing to delete, so a second call after the first has no
    // effect.
    if (!m_pendingDelete)
        return;
    // The id is copied out because the reset on the next line destroys the job it belongs to.
    const QUuid id = m_pendingDelete->id;
    m_pendingDelete.reset();
    JobOperations &ops = *m_context.operations;
    ops.deleteJob(id, JobActor::user);
    PanelUIStore &ui = panelUIStoreOf(ops.state());
    // The selection is cleared only if it points to the deleted job; deleting another job from its
    // row menu leaves the shown one selected.
    if (ui.selectedJobId() == id)
        ui.setSelectedJobId(std::nullopt);
}

// Forgets the job, so a later confirmDelete() finds nothing to delete.
void JobsView::cancelDelete()
{
    m_pendingDelete.reset();
}

// Lets callers create the page as a plain QWidget. It has no parent yet, so the caller must place
// it in a layout or take ownership of it.
QWidget *makeJobsPage(const JobPagesContext &context)
{
    return new JobsView(context);
}

} // namespace bramblet
