/*
 * Gathers the state of all jobs into one input value, turns it into a model and shows that model
 * as a row of symbol and text pairs. Change signals do not redraw directly: they schedule a redraw
 * through m_burst, which ends in refresh(). Clicks, keys and the context menu call refresh() first
 * and then act on the fresh model. Every action goes to the job operations or the panel store, and
 * the item keeps only the model and its hover state.
 */
#include "job_views/JobsStatusBarItem.h"

#include "job_runner/JobOperations.h"
#include "job_runner/JobRunner.h"
#include "job_views/JobPageKit.h"
#include "state/PanelUIStore.h"
#include "state/StateAccess.h"
#include "state/WorkspaceStore.h"
#include "ui/HoverCursor.h"
#include "ui/KitPainting.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace bramblet {

// Collects a snapshot in one pass and decides nothing about its display; jobsStatusBarModel() does
// that. The caller passes the time, so the same state and time can be evaluated again.
JobsStatusBarInput jobsStatusBarInput(JobOperations &operations, const QDateTime &now)
{
    JobsStatusBarInput input;
    AppState &state = operations.state();
    input.paused = operations.isPaused();
    const JobInbox::Attention attention = operations.jobInboxAttention(std::nullopt, now);
    input.waiting = attention.count;
    input.inboxHasFailures = attention.hasProblems;
    input.upgradeFailure = operations.jobUpgradeApprovalFailure().has_value();
    const QList<Job> jobs = operations.allJobs();
    // Runs carry only a job id, so the name is looked up in the list read above. No match gives
    // nullopt.
    const auto jobName = [&jobs](const QUuid &id) -> std::optional<QString> {
        for (const Job &job : jobs) {
            if (job.id == id)
                return job.name;
        }
        return std::nullopt;
    };
    for (auto it = operations.runner().runsByJob().cbegin(); it != operations.runner().runsByJob().cend(); ++it) {
        for (const JobRun &run : it.value()) {
            if (run.state != JobRunState::running)
                continue;
            // A running run whose job is not in the list has no name to show and is left out. Two
            // running runs of one job give two entries, told apart by their run ids.
            if (const auto name = jobName(run.jobId))
                input.running.append({run.id, run.jobId, *name});
        }
    }
    for (const Job &job : operations.jobsNeedingConfirmation()) {
        const QList<JobReviewSummaryLine> lines = operations.jobChangesSinceApproval(job);
        // A changed job's first change; a job never confirmed here says first what it does.
        std::optional<QString> first;
        if (!lines.isEmpty())
            first = lines.first().text;
        input.reviews.append({job.id, jobReviewEntryText(job.name, first)});
    }
    const PanelUIStore &ui = panelUIStoreOf(state);
    // Both conditions are needed: the selected tab alone says nothing about whether the drawer is
    // open.
    input.dashboardShowsJobs = ui.isDashboardDrawerVisible() && ui.dashboardSelectedTab() == DashboardTab::jobs;
    return input;
}

JobsStatusBarItem::JobsStatusBarItem(JobOperations &operations, Theme &theme, QWidget *parent)
    : QWidget(parent)
    , m_operations(operations)
    , m_theme(theme)
    , m_row(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("jobsStatusBarItem"));
    m_row->setContentsMargins(4, 3, 4, 3);
    m_row->setSpacing(8);
    // Hover makes Qt repaint on enter and leave. With TabFocus the item is reached by keyboard,
    // while a mouse click does not move the focus to it.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    setHoverCursor(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const auto follow = [this] { m_burst.schedule(); };
    connect(&operations, &JobOperations::changed, this, follow);
    connect(&operations.runner(), &JobRunner::runsChanged, this, follow);
    connect(&operations.runner(), &JobRunner::itemsChanged, this, follow);
    connect(&operations.runner(), &JobRunner::activeRunsChanged, this, follow);
    connect(&workspaceStoreOf(operations.state()), &WorkspaceStore::workspacesChanged, this, follow);
    // The panel store reports which field changed. Only the dashboard field matters here, since
    // the input reads the drawer's visibility and its tab.
    connect(&panelUIStoreOf(operations.state()), &PanelUIStore::changed, this, [this](PanelUIStore::Field field) {
        if (field == PanelUIStore::Field::dashboard)
            m_burst.schedule();
    });
    theme.follow(this, [this] { refresh(); });
}

// Rebuilds the whole row instead of updating its parts, because the model decides anew which parts
// exist.
void JobsStatusBarItem::refresh()
{
    m_burst.begin();
    // A clock set from outside replaces the system time; without one the current UTC time is used.
    const QDateTime now = clock ? clock() : QDateTime::currentDateTimeUtc();
    m_model = jobsStatusBarModel(jobsStatusBarInput(m_operations, now));
    // Each part is a layout of its own: its widgets go first, then the layout (which is the item).
    while (QLayoutItem *item = m_row->takeAt(0)) {
        if (QLayout *group = item->layout()) {
            while (QLayoutItem *inner = group->takeAt(0)) {
                // Deleting a layout item does not delete its widget, so both are deleted. This
                // happens at once, not through deleteLater(), so labelTexts() cannot find labels
                // of the previous row.
                delete inner->widget();
                delete inner;
            }
        }
        delete item->widget();
        delete item;
    }
    // Adds one symbol and text pair at the end of the row. The calls below therefore fix the
    // order: paused, idle, waiting, running.
    const auto part = [this](const QString &symbol, qreal symbolSize, ThemedLabel::ColorRole symbolColor,
                             const QString &text, QFont::Weight weight, ThemedLabel::ColorRole textColor, int spacing) {
        auto *group = new QHBoxLayout;
        group->setSpacing(spacing);
        group->addWidget(new SymbolView(m_theme, symbol, symbolSize, std::move(symbolColor), this));
        auto *label = jobLabel(m_theme, text, 12, weight, std::move(textColor), false, this);
        label->setObjectName(QStringLiteral("jobsStatusText"));
        group->addWidget(label);
        m_row->addLayout(group);
    };
    const auto secondary = [](const Theme &t) { return t.textSecondary(); };
    if (m_model.showsPaused)
        part(QStringLiteral("pause.circle.fill"), 12, secondary, QStringLiteral("Jobs paused"), QFont::Bold, secondary,
             5);
    if (m_model.showsIdle)
        part(QStringLiteral("clock.arrow.circlepath"), 11, secondary, QStringLiteral("Jobs"), QFont::Medium, secondary,
             5);
    // The count is optional and missing when there is nothing to show. A count of 2 reads "2
    // waiting", and countIsRed switches symbol and colour together.
    if (m_model.count) {
        const JobMarkColor mark = m_model.countIsRed ? JobMarkColor::red : JobMarkColor::orange;
        const auto color = [mark](const Theme &t) { return jobMarkColor(t, mark); };
        part(m_model.countIsRed ? QStringLiteral("xmark.octagon.fill") : QStringLiteral("exclamationmark.circle.fill"),
             12, color, QString::number(*m_model.count) + QStringLiteral(" waiting"), QFont::Bold, color, 5);
    }
    if (m_model.runningText)
        part(
            QStringLiteral("play.circle.fill"), 10, [](const Theme &t) { return t.accent(); }, *m_model.runningText,
            QFont::Medium, [](const Theme &t) { return t.text(); }, 4);
    setToolTip(m_model.tooltip);
    // The size policy is fixed, so the item must resize itself to the new parts and tell the
    // surrounding layout about it.
    adjustSize();
    updateGeometry();
}

QStringList JobsStatusBarItem::labelTexts() const
{
    QStringList texts;
    // Finds the labels by the object name that refresh() gives them, so the symbols are not
    // included.
    for (const QLabel *label : findChildren<QLabel *>(QStringLiteral("jobsStatusText")))
        texts.append(label->text());
    return texts;
}

void JobsStatusBarItem::activate()
{
    // A scheduled redraw may still be pending; refreshing first makes the click follow the state
    // as it is now.
    refresh();
    PanelUIStore &ui = panelUIStoreOf(m_operations.state());
    switch (m_model.click) {
    case JobsStatusBarModel::Click::closeDashboard:
        ui.hideDashboard();
        ui.restoreKeyboardFocusAfterDashboard();
        break;
    case JobsStatusBarModel::Click::showInboxRow:
        m_operations.showJobInboxRow();
        break;
    case JobsStatusBarModel::Click::showJobsList:
        ui.setJobsPane(JobsPane::job);
        ui.openDashboard(DashboardTab::jobs);
        break;
    case JobsStatusBarModel::Click::showRunningJob:
        // The job id is dereferenced without a check, so the model must set it whenever it chooses
        // this click. The run id is passed on as it is.
        m_operations.showJobInDashboard(*m_model.clickJobId, m_model.clickRunId);
        break;
    }
}

// Returns the menu without showing it. Its lifetime is left to the caller and the given parent.
QMenu *JobsStatusBarItem::buildMenu(QWidget *parent)
{
    refresh();
    auto *menu = new QMenu(parent);
    QPointer<JobOperations> operations(&m_operations);
    for (const JobsStatusBarModel::MenuItem &item : m_model.menu) {
        using Kind = JobsStatusBarModel::MenuItem::Kind;
        if (item.kind == Kind::separator) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(item.title);
        // The item is captured by value because a refresh while the menu is open replaces m_model
        // and its list. The guarded pointer covers operations that end before the menu does.
        connect(action, &QAction::triggered, this, [operations, item] {
            if (!operations)
                return;
            PanelUIStore &ui = panelUIStoreOf(operations->state());
            switch (item.kind) {
            case Kind::showJobs:
                ui.setJobsPane(JobsPane::job);
                ui.openDashboard(DashboardTab::jobs);
                break;
            case Kind::review: {
                operations->showJobInDashboard(*item.jobId);
                // The job is shown first, then the review request for the same job goes to the
                // panel store.
                JobReviewRequest request;
                request.jobId = *item.jobId;
                ui.setJobReview(std::move(request));
                break;
            }
            case Kind::resume:
                operations->resumeJobs(operations->now());
                break;
            case Kind::pause:
                operations->pauseJobs();
                break;
            // Separators were handled before the connection was made; the case keeps the switch
            // complete.
            case Kind::separator:
                break;
            }
        });
    }
    return menu;
}

void JobsStatusBarItem::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_hovered) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_theme.hover());
        painter.drawRoundedRect(QRectF(rect()), 5, 5);
    }
    // The ring's box is inset by 1 on each side, so a 100 by 20 item gets one of 98 by 18. It is
    // painted after the hover fill and stays visible on it.
    if (showsFocusRing(this))
        paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 5, m_theme.accent());
}

void JobsStatusBarItem::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing outside the item does not activate it, so a press can be taken back by dragging
    // away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        activate();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void JobsStatusBarItem::keyPressEvent(QKeyEvent *event)
{
    // Key_Return is the main key and Key_Enter the one on the keypad. Other keys go to the base
    // class, so the parent can still get them.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        activate();
        return;
    }
    QWidget::keyPressEvent(event);
}

void JobsStatusBarItem::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = buildMenu(this);
    // popup() returns at once, so the menu cannot be deleted here and deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void JobsStatusBarItem::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void JobsStatusBarItem::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

} // namespace bramblet
