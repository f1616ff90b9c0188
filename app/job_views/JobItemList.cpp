/*
 * Decides which result items are listed for a job's run, in what order, and keeps one widget for
 * each. A change reported by the runner, or a call to setJobAndRun(), leads to refresh(), which
 * computes the entries afresh and matches them with the present widgets by id. The model functions
 * work on plain values, the runner being reached through a source of callbacks. Selection, open
 * row and check requests live in the context shared with the rows; keys change a copy of that
 * state, which is stored before the signals go out.
 */
#include "job_views/JobItemList.h"

#include "job_views/JobItemReviewEnvironment.h"

#include "job_runner/JobRunner.h"
#include "job_views/JobItemCheckCircle.h"
#include "jobs/JobInbox.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimeZone>
#include <QVBoxLayout>

#include <algorithm>

namespace bramblet {

// The key by which refresh() finds a row's widget again. With an item it survives a move in the
// list; without one it depends on the position, as in "row-3", so entries() has to set the index
// first.
QString JobItemListEntry::id() const
{
    if (const std::optional<QUuid> item = itemId())
        return item->toString(QUuid::WithoutBraces);
    return QStringLiteral("row-") + QString::number(index);
}

// The id carried by the row itself goes before that of the looked-up item.
std::optional<QUuid> JobItemListEntry::itemId() const
{
    if (row.itemId)
        return row.itemId;
    if (lasting)
        return lasting->id;
    return std::nullopt;
}

JobItemListSource JobItemListSource::of(const JobRunner &runner)
{
    // The callbacks hold a weak pointer, so a source that outlives the runner answers with nothing
    // or an empty list.
    const QPointer<const JobRunner> guard(&runner);
    JobItemListSource source;
    source.itemWithId = [guard](const QUuid &jobId, const QUuid &itemId) -> std::optional<JobItem> {
        return guard ? guard->itemWithId(jobId, itemId) : std::nullopt;
    };
    source.runWithId = [guard](const QUuid &runId) -> std::optional<JobRun> {
        return guard ? guard->runWithId(runId) : std::nullopt;
    };
    source.itemsForJob = [guard](const QUuid &jobId) { return guard ? guard->itemsForJob(jobId) : QList<JobItem>{}; };
    return source;
}

namespace JobItemListModel {

// Gives an item that is not among the run's rows the shape of one, so both kinds can be drawn
// alike. The row counts as still to do, and carrying the item's id lets clicks and keys reach it.
JobResultItem rowForItem(const JobItem &item)
{
    JobResultItem row;
    row.title = item.title;
    row.detail = item.detail;
    row.url = item.url;
    row.path = item.path;
    row.key = item.key;
    row.type = item.type;
    row.actions = item.actions;
    row.text = item.text;
    row.paths = item.paths;
    row.next = item.next;
    row.blocks = item.blocks;
    row.state = JobResultItemState::todo;
    row.itemId = item.id;
    return row;
}

// Collects the items the run already accounts for: the one it was started with, if there is one,
// and those behind its result rows. lastingItems() leaves them out, so an item is not listed
// twice.
QSet<QUuid> shownItemIds(const JobRun &run)
{
    QSet<QUuid> ids;
    if (run.itemId)
        ids.insert(*run.itemId);
    if (run.result)
        for (const JobResultItem &row : run.result->items)
            if (row.itemId)
                ids.insert(*row.itemId);
    return ids;
}

namespace {

bool isSnoozedPast(const JobItem &item, const QDateTime &now)
{
    // A snooze that ends exactly now is over.
    return item.snoozedUntil && *item.snoozedUntil > now;
}

} // namespace

QList<JobItem> lastingItems(const Job &job, const JobRun &run, const JobItemListSource &source, const QDateTime &now)
{
    const QSet<QUuid> shown = shownItemIds(run);
    QList<std::pair<JobInboxGroup, JobItem>> kept;
    for (const JobItem &item : source.itemsForJob ? source.itemsForJob(job.id) : QList<JobItem>{}) {
        // An item whose result row was dropped for being closed or snoozed is skipped here too,
        // because its id is still among the shown ones.
        if (shown.contains(item.id) || isSnoozedPast(item, now))
            continue;
        if (const std::optional<JobInboxGroup> group = inboxGroup(item))
            kept.append({*group, item});
    }
    // By inbox group, then oldest first. The id settles equal times, so the order does not depend
    // on how the source lists the items.
    std::stable_sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) {
        if (a.first != b.first)
            return int(a.first) < int(b.first);
        if (a.second.createdAt != b.second.createdAt)
            return a.second.createdAt < b.second.createdAt;
        return a.second.id.toString() < b.second.id.toString();
    });
    QList<JobItem> items;
    items.reserve(kept.size());
    for (auto &pair : kept)
        items.append(std::move(pair.second));
    return items;
}

// Sorts the rows into four lists and joins them: questions, what needs the user, the run's other
// rows, then items from outside this run. With a result row A that needs action, a plain row B, a
// lasting question Q and a lasting item C, the list reads Q, A, B, C.
QList<JobItemListEntry> entries(const Job &job, const JobRun &run, const JobItemListSource &source,
                                const QDateTime &now)
{
    QList<JobItemListEntry> questions, action, others, earlier;
    if (run.result) {
        for (const JobResultItem &row : run.result->items) {
            // A row without a key is not listed.
            if (!row.key)
                continue;
            std::optional<JobItem> item;
            if (row.itemId && source.itemWithId)
                item = source.itemWithId(run.jobId, *row.itemId);
            // Drops closed and snoozed items. A row whose item cannot be found stays and ends up
            // among the others.
            if (item && (!isOpen(item->status) || isSnoozedPast(*item, now)))
                continue;
            JobItemListEntry entry{row, item, run, false, 0};
            if (item && item->type == JobItemType::question)
                questions.append(std::move(entry));
            else if (item && item->needsUserAction(job))
                action.append(std::move(entry));
            else
                others.append(std::move(entry));
        }
    }
    for (const JobItem &item : lastingItems(job, run, source, now)) {
        JobItemListEntry entry{rowForItem(item), item,
                               source.runWithId ? source.runWithId(item.lastRunId) : std::nullopt, true, 0};
        if (item.type == JobItemType::question)
            questions.append(std::move(entry));
        else
            earlier.append(std::move(entry));
    }
    QList<JobItemListEntry> all = questions + action + others + earlier;
    // Numbered after joining, since id() builds on the final position for rows without an item.
    for (int i = 0; i < all.size(); ++i)
        all[i].index = i;
    return all;
}

// No date is given when the schedule is off or manual, when the job does not run here or while
// jobs are paused.
std::optional<QDateTime> nextRunDate(const Job &job, bool runsHere, bool jobsPaused, const QDateTime &now)
{
    if (!job.isScheduleOn || job.schedule.kind() == JobSchedule::Kind::manual || !runsHere || jobsPaused)
        return std::nullopt;
    return job.schedule.nextDate(now);
}

QString allClearText(const std::optional<QDateTime> &nextRun)
{
    QString text = QStringLiteral("All clear.");
    // Shown in the system's time zone and the user's language, for example "All clear.  Next run
    // Tue 3 Mar 09:00."
    if (nextRun)
        text += QStringLiteral("  Next run ") +
            QLocale().toString(nextRun->toTimeZone(QTimeZone::systemTimeZone()), QStringLiteral("ddd d MMM HH:mm")) +
            QLatin1Char('.');
    return text;
}

bool showsAllClear(const JobRun &run)
{
    // An empty list says nothing good while the run is still going or after it has failed.
    return !run.isActive() && run.outcome() != JobRunOutcome::failed;
}

// Works on the given state alone and sends no signals. An outcome that is not handled means the
// key is left for others; scrollTo is set only when the selection was moved.
KeyOutcome handleKey(KeyState &state, const QList<QUuid> &itemIds, const KeyPress &press)
{
    if (press.isEditingText || press.isAutoRepeat || itemIds.isEmpty())
        return {};
    // Shift is not in this mask, so Shift+E checks an item just like "e".
    if (press.modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return {};
    // A selected item that has left the list counts as no selection.
    std::optional<qsizetype> current;
    if (state.keyboardId)
        if (const qsizetype at = itemIds.indexOf(*state.keyboardId); at >= 0)
            current = at;
    const auto select = [&](qsizetype at) {
        state.keyboardId = itemIds.at(at);
        return KeyOutcome{true, state.keyboardId};
    };
    switch (press.key) {
    case Qt::Key_Down:
        // Stops at the ends instead of wrapping round. With three items and no selection, Down
        // picks index 0 and Up below picks index 2; Down on index 2 stays there.
        return select(current ? std::min(*current + 1, itemIds.size() - 1) : 0);
    case Qt::Key_Up:
        return select(current ? std::max<qsizetype>(*current - 1, 0) : itemIds.size() - 1);
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (!current)
            return {};
        // The same key closes the row it opened. Opening another row replaces the id, so one row
        // at most is open.
        if (state.openId == itemIds.at(*current))
            state.openId.reset();
        else
            state.openId = itemIds.at(*current);
        return {true, std::nullopt};
    case Qt::Key_Escape:
        // With nothing open, Escape is passed on, so a surrounding view can use it.
        if (!state.openId)
            return {};
        state.openId.reset();
        return {true, std::nullopt};
    default:
        break;
    }
    if (press.text.toLower() == QStringLiteral("e") && current) {
        // The rising token makes a second press on the same item a new request, which
        // keyPressEvent() would otherwise take for the old one.
        state.checkToken += 1;
        state.checkRequest = JobItemCheckRequest{itemIds.at(*current), state.checkToken};
        return {true, std::nullopt};
    }
    return {};
}

} // namespace JobItemListModel

void JobItemListContext::setOpenId(const std::optional<QUuid> &id)
{
    // Stays silent when nothing changes, so a listener may call back with the same id without
    // starting a loop.
    if (m_state.openId == id)
        return;
    m_state.openId = id;
    emit openIdChanged();
}

void JobItemListContext::select(const QUuid &itemId)
{
    // Only asks: the list sets the selection and takes the focus in its handler.
    emit selectRequested(itemId);
}

namespace {

// The row shown when the page gave no row of its own: the check circle and the title as text.
class PlainItemRow : public QWidget {
public:
    PlainItemRow(Theme &theme, const JobItemListEntry &entry, JobItemListContext *context)
        : m_itemId(entry.itemId())
        , m_context(context)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 8, 0, 8);
        row->setSpacing(10);
        // Created as not checkable, so a press on the circle falls through to mousePressEvent() of
        // this row.
        m_circle = new JobItemCheckCircle(theme, JobItemCheckCircle::Kind::open, false, false, {});
        row->addWidget(m_circle, 0, Qt::AlignTop);
        m_title =
            new ThemedLabel(theme, {}, systemFont(16, QFont::DemiBold), [](const Theme &t) { return t.textStrong(); });
        m_title->setTextFormat(Qt::PlainText);
        m_title->setWrapping(true);
        row->addWidget(m_title, 1);
        update(entry);
    }
    void update(const JobItemListEntry &entry)
    {
        m_title->setText(entry.row.title);
        JobItemCheckCircle::Kind kind = JobItemCheckCircle::Kind::open;
        // A question or a running item outranks a failed result row, so an item being worked on
        // again shows the spinner.
        if (entry.lasting && entry.lasting->type == JobItemType::question)
            kind = JobItemCheckCircle::Kind::question;
        else if (entry.lasting && entry.lasting->status == JobItemStatus::running)
            kind = JobItemCheckCircle::Kind::running;
        else if (entry.row.state == JobResultItemState::failed)
            kind = JobItemCheckCircle::Kind::failed;
        m_circle->setState(kind, false, false, entry.row.title);
    }
    using QWidget::update;

protected:
    void mousePressEvent(QMouseEvent *) override
    {
        if (m_itemId && m_context) {
            // Selects first, so the keyboard goes on from this row, then opens it or closes it if
            // it was open.
            m_context->select(*m_itemId);
            m_context->setOpenId(m_context->openId() == m_itemId ? std::nullopt : m_itemId);
        }
    }

private:
    std::optional<QUuid> m_itemId;
    QPointer<JobItemListContext> m_context;
    JobItemCheckCircle *m_circle;
    ThemedLabel *m_title;
};

} // namespace

JobItemList::JobItemList(Theme &theme, JobRunner &runner, Job job, JobRun run, Options options, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_runner(&runner)
    , m_job(std::move(job))
    , m_run(std::move(run))
    , m_options(std::move(options))
    , m_context(new JobItemListContext(this))
{
    setFocusPolicy(Qt::StrongFocus);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    column->addLayout(m_rowsLayout);
    auto *allClear = new ThemedLabel(theme, {}, systemFont(14), [](const Theme &t) { return t.textSecondary(); });
    allClear->setTextFormat(Qt::PlainText);
    allClear->setWrapping(true);
    m_allClear = allClear;
    column->addWidget(m_allClear);
    if (m_options.earlierItemsFactory) {
        // The factory may return null; later uses of m_earlier check for it.
        m_earlier = m_options.earlierItemsFactory();
        if (m_earlier)
            column->addWidget(m_earlier);
    }
    connect(m_context, &JobItemListContext::selectRequested, this, [this](const QUuid &itemId) {
        // Set before the focus moves, because focusInEvent() may announce the selection at once
        // and listeners should then read the new id.
        m_context->m_state.keyboardId = itemId;
        setFocus(Qt::MouseFocusReason);
        // setFocus() sends no focus event while the window is inactive, so the flag is set here as
        // well.
        m_context->m_hasFocus = true;
        emit m_context->keyboardIdChanged();
    });
    const QPointer<JobItemList> self(this);
    // The runner reports changes for any job; those of other jobs are left aside.
    const auto changed = [self](const QUuid &jobId) {
        if (self && jobId == self->m_job.id)
            self->refresh();
    };
    connect(&runner, &JobRunner::itemsChanged, this, changed);
    connect(&runner, &JobRunner::runsChanged, this, [self, changed](const QUuid &jobId) {
        if (!self || jobId != self->m_job.id)
            return;
        // m_run is a copy, so it is fetched anew before the refresh. If the runner no longer has
        // the run, the last copy stays in use.
        if (self->m_runner)
            if (const std::optional<JobRun> run = self->m_runner->runWithId(self->m_run.id))
                self->m_run = *run;
        changed(jobId);
    });
    refresh();
}

QDateTime JobItemList::now() const
{
    // The clock in the options lets the caller fix the time that decides about snoozes and the
    // next run.
    return m_options.clock ? m_options.clock() : QDateTime::currentDateTimeUtc();
}

void JobItemList::setJobAndRun(const Job &job, const JobRun &run)
{
    m_job = job;
    m_run = run;
    refresh();
}

QWidget *JobItemList::makeRow(const JobItemListEntry &entry)
{
    if (m_options.rowFactory)
        return m_options.rowFactory(entry, m_context);
    return new PlainItemRow(m_theme, entry, m_context);
}

// Reuses widgets by id so that an unchanged row is not touched. m_entries must hold the old list
// until the rows have been compared, and is replaced only afterwards. Without a runner the last
// rows stay as they are.
void JobItemList::refresh()
{
    if (!m_runner)
        return;
    // Read once, so snoozes and the next run date are judged by the same moment.
    const QDateTime date = now();
    QList<JobItemListEntry> fresh = JobItemListModel::entries(m_job, m_run, JobItemListSource::of(*m_runner), date);
    QHash<QString, QWidget *> kept;
    for (const JobItemListEntry &entry : fresh) {
        const QString id = entry.id();
        // Taken out of m_rows, so what is left there after the loop are the widgets whose entries
        // are gone.
        QWidget *row = m_rows.take(id);
        if (!row) {
            row = makeRow(entry);
            // The page scrolls to an item by this name (a keyboard move, a notification's item).
            if (const std::optional<QUuid> itemId = entry.itemId())
                row->setObjectName(itemId->toString(QUuid::WithoutBraces));
        } else {
            const auto old = std::find_if(m_entries.cbegin(), m_entries.cend(),
                                          [&id](const JobItemListEntry &e) { return e.id() == id; });
            // An equal entry needs no update. Rows from a rowFactory are changed through updateRow
            // alone; the cast below holds because, without a factory, makeRow() creates nothing
            // but PlainItemRow.
            if (old == m_entries.cend() || !(*old == entry)) {
                if (m_options.updateRow)
                    m_options.updateRow(row, entry);
                else if (!m_options.rowFactory)
                    static_cast<PlainItemRow *>(row)->update(entry);
            }
        }
        kept.insert(id, row);
    }
    for (QWidget *gone : std::as_const(m_rows))
        discardWidgetLater(gone);
    m_rows = kept;
    // Lay the rows out in list order; a row that stays keeps its widget and state.
    for (int i = 0; i < fresh.size(); ++i) {
        QWidget *row = m_rows.value(fresh.at(i).id());
        // Moves a widget only if it is out of place: going from A, B, C to C, A, B moves C to the
        // front and leaves the other two alone.
        if (m_rowsLayout->indexOf(row) != i) {
            m_rowsLayout->removeWidget(row);
            m_rowsLayout->insertWidget(i, row);
        }
        row->show();
    }
    m_entries = std::move(fresh);
    // The open row and the selection of items that left the list are dropped.
    const auto listed = [this](const std::optional<QUuid> &id) {
        return id && std::any_of(m_entries.cbegin(), m_entries.cend(), [&id](const JobItemListEntry &e) {
                   return e.itemId() == id;
               });
    };
    if (m_context->m_state.openId && !listed(m_context->m_state.openId))
        m_context->setOpenId(std::nullopt);
    const bool clear = m_entries.isEmpty() && JobItemListModel::showsAllClear(m_run);
    if (clear) {
        const bool paused = m_options.jobsArePaused && m_options.jobsArePaused();
        // Without a runsHere callback the job counts as not running here, so the text names no
        // next run.
        const bool here = m_options.runsHere ? m_options.runsHere(m_job) : false;
        m_allClear->setText(JobItemListModel::allClearText(JobItemListModel::nextRunDate(m_job, here, paused, date)));
    }
    m_allClear->setVisible(clear);
    if (m_earlier)
        m_earlier->setContentsMargins(0, m_entries.isEmpty() ? 14 : 24, 0, 0);
}

void JobItemList::showRun(const JobItemListEntry &entry)
{
    // Meant for items from outside this run; a plain result row without an item has no other run
    // to lead to.
    if (!entry.lasting || !m_runner || !m_options.onShowRun)
        return;
    const QUuid runId = JobInboxEntry(*entry.lasting).runId();
    // Asks the runner first, so the page is not sent to a run that no longer exists.
    if (m_runner->runWithId(runId))
        m_options.onShowRun(runId);
}

void JobItemList::keyPressEvent(QKeyEvent *event)
{
    QWidget *focus = QApplication::focusWidget();
    // A key that a text field inside a row leaves unused travels up to this list, so the focus
    // widget is checked to keep typing from moving the selection.
    const bool editing =
        qobject_cast<QLineEdit *>(focus) || qobject_cast<QTextEdit *>(focus) || qobject_cast<QPlainTextEdit *>(focus);
    QList<QUuid> ids;
    // Rows without an item are left out, so the arrow keys step over them.
    for (const JobItemListEntry &entry : std::as_const(m_entries))
        if (const std::optional<QUuid> id = entry.itemId())
            ids.append(*id);
    // handleKey() changes a copy; the context is touched only if the key was handled.
    JobItemListModel::KeyState state = m_context->m_state;
    const JobItemListModel::KeyOutcome outcome = JobItemListModel::handleKey(
        state, ids, {event->key(), event->modifiers(), event->text(), editing, event->isAutoRepeat()});
    if (!outcome.handled) {
        // Lets the key travel on to the parent widget.
        event->ignore();
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    const JobItemListModel::KeyState before = m_context->m_state;
    // Stored before any signal goes out, so each listener sees the selection, open row and request
    // of the same key press.
    m_context->m_state = state;
    if (before.keyboardId != state.keyboardId)
        emit m_context->keyboardIdChanged();
    if (before.openId != state.openId)
        emit m_context->openIdChanged();
    // The last request stays in the state, so it is compared with the earlier one; otherwise every
    // later key would send it again.
    if (state.checkRequest && before.checkRequest != state.checkRequest)
        emit m_context->checkRequested(*state.checkRequest);
    if (outcome.scrollTo && m_options.scrollTo)
        m_options.scrollTo(*outcome.scrollTo);
}

void JobItemList::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    if (!m_context->m_hasFocus) {
        m_context->m_hasFocus = true;
        // The selection is the same, but the signal also tells listeners that the focus flag has
        // changed.
        emit m_context->keyboardIdChanged();
    }
}

void JobItemList::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // Focus that moved into a row stays with the list.
    if (QWidget *focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        return;
    // Announced only on a real change; the selected id is kept, so the keyboard goes on from the
    // same row when the focus returns.
    if (m_context->m_hasFocus) {
        m_context->m_hasFocus = false;
        emit m_context->keyboardIdChanged();
    }
}

} // namespace bramblet
