/*
 * Lists what a job still has from earlier: runs waiting for their agent step, then the snoozed,
 * done and dismissed items in sections that open and close. refresh() throws away the widgets and
 * builds them again from the runner's current data, so the view keeps only the opened sections and
 * the error texts between rebuilds. Clicks in the rows call the runner, and its change signals
 * lead back to a queued refresh(). The free functions at the top choose, sort and name what is
 * shown and touch no widget.
 */
#include "job_views/JobEarlierItemsView.h"

#include "job_runner/JobRunner.h"
#include "job_views/JobClosedItemRow.h"
#include "job_views/JobItemList.h"
#include "job_views/JobItemReviewKit.h"
#include "jobs/JobInbox.h"
#include "ui/KitPainting.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace bramblet {

namespace JobEarlierItems {

// Keeps the given order, so the newest run stays on top. The shown run, the runs of an action and
// runs still active are left out, even when their command outcome is waiting for the agent.
QList<JobRun> waitingRuns(const QList<JobRun> &runsNewestFirst, const QUuid &shownRunId)
{
    QList<JobRun> runs;
    for (const JobRun &run : runsNewestFirst)
        if (run.id != shownRunId && !run.actionId && !run.isActive() &&
            run.commandOutcome == JobCommandOutcome::waitingForAgent)
            runs.append(run);
    return runs;
}

QList<JobItem> snoozedItems(const QList<JobItem> &items, const QSet<QUuid> &shownIds, const QDateTime &now)
{
    QList<JobItem> kept;
    for (const JobItem &item : items) {
        // An item without an inbox group still counts when the shown run lists it and its status
        // is open.
        const bool open = inboxGroup(item).has_value() || (shownIds.contains(item.id) && isOpen(item.status));
        // The comparison is strict: at 10:00 an item snoozed until 10:00 is already back and is
        // left out here, while items snoozed until 12:00 and 11:00 are kept and then sorted to
        // 11:00, 12:00.
        if (open && item.snoozedUntil && *item.snoozedUntil > now)
            kept.append(item);
    }
    // The comparator may dereference snoozedUntil because the loop above kept only items that have
    // one. Items with the same time stay in their given order.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const JobItem &a, const JobItem &b) { return *a.snoozedUntil < *b.snoozedUntil; });
    return kept;
}

QList<JobItem> closedItems(const QList<JobItem> &items, JobItemStatus status, const QUuid &jobId, const QDateTime &now)
{
    const QList<JobInbox::ClosedGroup> groups = JobInbox::closedGroups(items, status, {jobId}, now);
    // Only one job is asked for, so the first group is the one wanted; no group at all means no
    // closed items.
    return groups.isEmpty() ? QList<JobItem>{} : groups.first().items;
}

QString sectionTitle(JobItemSection section, int count)
{
    // The count follows the name, as in "Snoozed (3)". The 30 days are only words here; the items
    // are picked by JobInbox::closedGroups(), so the text has to be kept in step with it.
    QString title;
    switch (section) {
    case JobItemSection::snoozed:
        title = QStringLiteral("Snoozed");
        break;
    case JobItemSection::done:
        title = QStringLiteral("Done \u00B7 last 30 days");
        break;
    case JobItemSection::dismissed:
        title = QStringLiteral("Dismissed \u00B7 last 30 days");
        break;
    }
    return title + QStringLiteral(" (") + QString::number(count) + QLatin1Char(')');
}

QString sectionHelp(JobItemSection section)
{
    switch (section) {
    case JobItemSection::snoozed:
        return QStringLiteral("Show or hide the snoozed items and when they come back");
    case JobItemSection::done:
        return QStringLiteral("Show or hide the items done in the last 30 days, with Reopen");
    case JobItemSection::dismissed:
        return QStringLiteral("Show or hide the items dismissed or rejected in the last 30 days, with Reopen");
    }
    return {};
}

QString waitingHeading(int count)
{
    return QStringLiteral("WAITING FOR RUN AGENT (") + QString::number(count) + QLatin1Char(')');
}

} // namespace JobEarlierItems

namespace {

// A column of rows framed by a hairline, with a hairline between rows.
class BorderedList : public QWidget {
public:
    BorderedList(Theme &theme)
        : m_theme(theme)
        , m_column(new QVBoxLayout(this))
    {
        m_column->setContentsMargins(1, 1, 1, 1);
        // The margin and the spacing leave one free pixel around and between the rows, where
        // paintEvent() draws its lines without a row covering them.
        m_column->setSpacing(1);
        theme.repaintOnChange(this);
    }
    void addRow(QWidget *row, bool inset)
    {
        auto *holder = new QWidget;
        auto *layout = new QVBoxLayout(holder);
        layout->setContentsMargins(inset ? 12 : 0, inset ? 9 : 0, inset ? 12 : 0, inset ? 9 : 0);
        layout->addWidget(row);
        m_column->addWidget(holder);
        m_rows.append(holder);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        for (int i = 1; i < m_rows.size(); ++i) {
            // The line goes into the gap just above each row but the first. With rows 40 px high,
            // row 0 fills 1 to 40, row 1 starts at 42 and the line is at 41.
            const int y = m_rows.at(i)->geometry().top() - 1;
            paintHairline(p, QRectF(0, y, width(), 1), m_theme.hairline());
        }
        paintRoundedFrame(p, QRectF(rect()), 0, Qt::transparent, m_theme.hairline());
    }

private:
    Theme &m_theme;
    QVBoxLayout *m_column;
    QList<QWidget *> m_rows;
};

} // namespace

JobEarlierItemsView::JobEarlierItemsView(const JobItemReviewEnvironment &environment, Job job, JobRun shownRun,
                                         Options options, QWidget *parent)
    : QWidget(parent)
    , m_env(environment)
    , m_job(std::move(job))
    , m_shownRun(std::move(shownRun))
    , m_options(std::move(options))
    , m_stack(new QVBoxLayout(this))
{
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(14);
    setMaximumWidth(720);
    if (m_env.runner) {
        const auto changed = [this](const QUuid &jobId) {
            // Signals for other jobs are ignored, and so is a signal that comes while a rebuild is
            // already queued.
            if (jobId != m_job.id || m_refreshQueued)
                return;
            // One rebuild for the publications of one turn of the event loop.
            m_refreshQueued = true;
            QTimer::singleShot(0, this, [this] {
                // Cleared before the rebuild, so a change signalled during refresh() queues
                // another one instead of being lost.
                m_refreshQueued = false;
                refresh();
            });
        };
        connect(m_env.runner, &JobRunner::itemsChanged, this, changed);
        connect(m_env.runner, &JobRunner::runsChanged, this, changed);
    }
    refresh();
}

// Opened sections and error texts survive the switch. Errors are kept by run or item id, so one
// from another job simply finds no row.
void JobEarlierItemsView::setJobAndRun(const Job &job, const JobRun &shownRun)
{
    m_job = job;
    m_shownRun = shownRun;
    refresh();
}

std::optional<QString> JobEarlierItemsView::errorFor(const QUuid &id) const
{
    if (const auto found = m_errors.constFind(id); found != m_errors.cend())
        return *found;
    return std::nullopt;
}

void JobEarlierItemsView::setError(const QUuid &id, std::optional<QString> text)
{
    if (text)
        m_errors.insert(id, *text);
    else
        m_errors.remove(id);
    refresh();
}

void JobEarlierItemsView::toggle(JobItemSection section)
{
    // remove() tells whether the section was open: if so it is now closed, otherwise it is
    // inserted and opens.
    if (!m_expanded.remove(int(section)))
        m_expanded.insert(int(section));
    refresh();
}

void JobEarlierItemsView::refresh()
{
    // takeAt() hands over the layout item but not its widget, so both need their own cleanup. The
    // widgets are discarded later because toggle() and setError() get here from a click on one of
    // them, which is still being handled.
    while (QLayoutItem *child = m_stack->takeAt(0)) {
        if (QWidget *widget = child->widget())
            discardWidgetLater(widget);
        delete child;
    }
    // These point to disclosure lines that were just discarded.
    m_lines.clear();
    if (!m_env.runner || !m_env.theme) {
        hide();
        return;
    }
    Theme &theme = *m_env.theme;
    JobRunner &runner = *m_env.runner;
    // One time is taken for the whole rebuild, so the filters and the rows agree on what is still
    // snoozed.
    const QDateTime now = m_env.now();
    const QList<JobItem> items = runner.itemsForJob(m_job.id);
    const QList<JobRun> waiting = JobEarlierItems::waitingRuns(runner.runsForJob(m_job.id), m_shownRun.id);
    const QList<JobItem> snoozed =
        JobEarlierItems::snoozedItems(items, JobItemListModel::shownItemIds(m_shownRun), now);
    const QList<JobItem> done = JobEarlierItems::closedItems(items, JobItemStatus::done, m_job.id, now);
    const QList<JobItem> dismissed = JobEarlierItems::closedItems(items, JobItemStatus::dismissed, m_job.id, now);
    const bool empty = waiting.isEmpty() && snoozed.isEmpty() && done.isEmpty() && dismissed.isEmpty();
    setVisible(!empty);
    if (empty)
        return;
    if (!waiting.isEmpty()) {
        auto *box = new QWidget;
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        auto *heading =
            new ThemedLabel(theme, JobEarlierItems::waitingHeading(int(waiting.size())),
                            systemFont(13, QFont::DemiBold), [](const Theme &t) { return t.textSecondary(); });
        heading->setTextFormat(Qt::PlainText);
        column->addWidget(heading);
        auto *list = new BorderedList(theme);
        for (const JobRun &run : waiting) {
            JobAgentWaitingRow::Actions actions;
            // The handlers capture copies, since the lists in refresh() are gone by the time a row
            // is clicked.
            actions.onRunAgent = [this, run] { runAgent(run); };
            actions.onOpenRun = [this, id = run.id] {
                if (m_options.onShowRun)
                    m_options.onShowRun(id);
            };
            actions.onDismiss = [this, run] { dismissAgentStep(run); };
            actions.commandResults = m_options.commandResults;
            list->addRow(new JobAgentWaitingRow(theme, run, errorFor(run.id), actions, now), true);
        }
        column->addWidget(list);
        m_stack->addWidget(box);
    }
    // Sets the order on screen. The pointers refer to the local lists above and are not used after
    // this call.
    const struct {
        JobItemSection section;
        const QList<JobItem> *items;
    } sections[] = {
        {JobItemSection::snoozed, &snoozed}, {JobItemSection::done, &done}, {JobItemSection::dismissed, &dismissed}};
    for (const auto &s : sections) {
        if (s.items->isEmpty())
            continue;
        auto *box = new QWidget;
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        const JobItemSection section = s.section;
        auto *line = new JobDisclosureLine(theme, JobEarlierItems::sectionTitle(section, int(s.items->size())),
                                           isExpanded(section), JobEarlierItems::sectionHelp(section));
        connect(line, &QAbstractButton::clicked, this, [this, section] { toggle(section); });
        m_lines.insert(int(section), line);
        column->addWidget(line, 0, Qt::AlignLeft);
        if (isExpanded(section)) {
            auto *list = new BorderedList(theme);
            for (const JobItem &item : *s.items) {
                // The caller may supply its own row for a snoozed item, told whether it is the
                // only one and added without the inset. Without that factory the item gets the
                // same row as a closed one.
                if (section == JobItemSection::snoozed && m_options.snoozedRow) {
                    list->addRow(m_options.snoozedRow(item, s.items->size() == 1), false);
                    continue;
                }
                list->addRow(new JobClosedItemRow(
                                 theme, item, errorFor(item.id), [this, item] { reopen(item); },
                                 [this, item] { showRun(item); }, now),
                             true);
            }
            column->addWidget(list);
        }
        m_stack->addWidget(box);
    }
}

void JobEarlierItemsView::showRun(const JobItem &item)
{
    if (!m_env.runner || !m_options.onShowRun)
        return;
    const QUuid runId = JobInboxEntry(item).runId();
    // An item can name a run that the runner no longer has; the click then does nothing.
    if (m_env.runner->runWithId(runId))
        m_options.onShowRun(runId);
}

void JobEarlierItemsView::reopen(const JobItem &item)
{
    if (!m_env.runner)
        return;
    try {
        // A change signal sent during this call only queues a rebuild, so the clicked row, whose
        // handler holds the item, is not replaced before the error is set or cleared below.
        m_env.runner->reopenItem(item.jobId, item.id, m_env.now());
    } catch (const Error &error) {
        setError(item.id, error.description());
        return;
    }
    setError(item.id, std::nullopt);
}

// An approved job starts its agent at once. Otherwise the review is opened with the start as its
// follow-up, and without a way to open a review nothing happens.
void JobEarlierItemsView::runAgent(const JobRun &run)
{
    m_errors.remove(run.id);
    if (m_env.approved(m_job)) {
        startAgent(run.id);
        return;
    }
    if (!m_env.openReview)
        return;
    // The review runs this later; it reaches the view only while the view exists.
    const QPointer<JobEarlierItemsView> self(this);
    m_env.openReview(m_job.id, JobReviewFollowUp(JobReviewFollowUp::Kind::runAgent), [self, runId = run.id] {
        if (self)
            self->startAgent(runId);
    });
}

// Takes an id and not a run, because the review may call it much later. A failure is stored for
// the run's row; after a success the row changes only when the runner signals it.
void JobEarlierItemsView::startAgent(const QUuid &runId)
{
    if (!m_env.runner)
        return;
    try {
        m_env.runner->runAgent(runId);
    } catch (const Error &error) {
        setError(runId, error.description());
    }
}

void JobEarlierItemsView::dismissAgentStep(const JobRun &run)
{
    // No refresh() here: the row goes away with the rebuild that the runner's change signal
    // queues.
    if (m_env.runner)
        m_env.runner->dismissAgentStep(run.id);
}

} // namespace bramblet
