/*
 * Shows one job run as a tab and redraws it when the runner reports a change to its job or the
 * workspaces change. The signals go through m_burst, whose callback is rebuild(). That method
 * compares the title, button and sentence it would draw with those it drew last, and leaves the
 * widgets alone when nothing differs; otherwise it empties the layout and fills it again. The
 * drawn strings are kept in members that serve both this comparison and the accessors.
 */
#include "job_views/JobRunDrawerView.h"

#include "job_runner/JobOperations.h"
#include "job_runner/JobRunner.h"
#include "job_views/JobDetailModels.h"
#include "job_views/JobPageKit.h"
#include "job_views/JobRunPageParts.h"
#include "state/StateAccess.h"
#include "state/WorkspaceStore.h"
#include "ui/HoverCursor.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace bramblet {

JobRunDrawerView::JobRunDrawerView(JobPagesContext context, QUuid jobId, QUuid runId, QWidget *parent)
    : ThemeFill(
          *context.theme, [](const Theme &t) { return t.pane(); }, false, parent)
    , m_context(std::move(context))
    , m_jobId(jobId)
    , m_runId(runId)
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("jobRunDrawerView"));
    m_context.theme->follow(this, [this] { setPalette(m_context.theme->palette()); });
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    JobOperations &ops = *m_context.operations;
    // The signal names a job and not a run, so changes to the job's other runs schedule a rebuild
    // too; the comparison in rebuild() then stops it early.
    connect(&ops.runner(), &JobRunner::runsChanged, this, [this](const QUuid &id) {
        if (id == m_jobId)
            m_burst.schedule();
    });
    connect(&workspaceStoreOf(ops.state()), &WorkspaceStore::workspacesChanged, this, [this] { m_burst.schedule(); });
    rebuild();
}

void JobRunDrawerView::showAllRuns()
{
    m_context.operations->showJobInDashboard(m_jobId, std::nullopt);
}

void JobRunDrawerView::rebuild()
{
    m_burst.begin();
    JobOperations &ops = *m_context.operations;
    // Both are looked up by id each time, since the job or the run can disappear while the tab
    // stays open.
    const std::optional<Job> job = ops.jobWithId(m_jobId);
    const std::optional<JobRun> run = ops.runner().runWithId(m_runId);
    const JobRunDrawerModel model = jobRunDrawerModel(job, run.has_value());
    // The run's page follows the run by itself; it is made again only when the picture changes.
    const bool same = m_layout->count() > 0 && model.title == m_title &&
        model.buttonTitle.value_or(QString()) == m_button && model.sentence.value_or(QString()) == m_sentence &&
        (m_context.runPage || !run || m_drawnState == run->state);
    // An empty layout counts as a difference, so the first call always draws. Without a runPage
    // hook the labels made below don't update themselves, so a new run state also forces a redraw:
    // going from running to finished rebuilds the labels, while a page made by the hook stays.
    if (same)
        return;
    m_title = model.title;
    m_button = model.buttonTitle.value_or(QString());
    m_sentence = model.sentence.value_or(QString());
    m_drawnState = run ? std::optional<JobRunState>(run->state) : std::nullopt;
    // takeAt gives up the layout item but leaves its widget, so both need deleting. deleteLater
    // keeps the widget alive until control is back in the event loop, in case one of its own
    // signals is still being handled.
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    Theme &theme = *m_context.theme;
    auto *header = new QWidget(this);
    header->setFixedHeight(36);
    auto *bar = new QHBoxLayout(header);
    bar->setContentsMargins(14, 0, 14, 0);
    bar->setSpacing(10);
    bar->addWidget(jobElidedLabel(theme, m_title, 12, QFont::Medium, jobRoleColor(JobTextRole::textSecondary), header),
                   1);
    if (model.buttonTitle) {
        const QString full = *model.buttonTitle;
        QPushButton *button = jobAccentTextButton(theme, full, 12, header);
        button->setObjectName(QStringLiteral("jobRunAllRuns"));
        button->setText(button->fontMetrics().elidedText(full, Qt::ElideRight, 260));
        button->setToolTip(full);
        connect(button, &QPushButton::clicked, this, &JobRunDrawerView::showAllRuns);
        bar->addWidget(button);
    }
    m_layout->addWidget(header);
    m_layout->addWidget(jobRule(theme));
    // The sentence stands in place of the run's page. The code after this return dereferences both
    // job and run, so the model must give a sentence whenever either is absent.
    if (model.sentence) {
        auto *sentence =
            jobLabel(theme, *model.sentence, 13, QFont::Normal, jobRoleColor(JobTextRole::textSecondary), false, this);
        sentence->setAlignment(Qt::AlignCenter);
        m_layout->addWidget(sentence, 1);
        return;
    }
    auto *scroll = jobScrollArea(this);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    if (m_context.runPage) {
        JobPagesContext::RunPageOptions options;
        options.showsOpenInSidebar = false;
        column->addWidget(m_context.runPage(*job, *run, options, content));
    } else {
        // Without the hook a plain summary stands in. Its times are as of this rebuild, because
        // the row is computed once from now().
        const JobRunRowModel row = jobRunRowModel(*run, std::nullopt, m_context.now());
        column->addWidget(
            jobLabel(theme, row.statusText, 13, QFont::Medium, jobRoleColor(JobTextRole::text), true, content));
        column->addWidget(
            jobLabel(theme, row.detailText, 12, QFont::Normal, jobRoleColor(JobTextRole::textTertiary), true, content));
        if (run->finalMessage)
            column->addWidget(jobLabel(theme, *run->finalMessage, 12, QFont::Normal,
                                       jobRoleColor(JobTextRole::textSecondary), true, content));
    }
    column->addStretch(1);
    setJobScrollContent(scroll, content);
    m_layout->addWidget(scroll, 1);
}

QWidget *makeJobRunDrawerView(const JobPagesContext &context, const QUuid &jobId, const QUuid &runId)
{
    return new JobRunDrawerView(context, jobId, runId);
}

} // namespace bramblet
