/*
 * Shows one result item of a job run as a header line with details that open under it, and carries
 * out what the person chooses there. View state such as the check, an open box or an error lives
 * in the page store under the row's key: an action writes it there, the store signals the change,
 * and refresh() redraws the row from a new snapshot of facts. Work that may end late holds the
 * store, the key and the runner instead of the row, which may have been rebuilt by then. In a
 * list, hooks decide which row is open; elsewhere the store does.
 */
#include "job_views/JobResultItemRow.h"

#include "job_runner/JobAnswerTarget.h"
#include "job_runner/JobWorktreeChecks.h"
#include "job_views/JobDetailsDisclosure.h"
#include "job_views/JobDiffReviewViews.h"
#include "job_views/JobItemCheckCircle.h"
#include "job_views/JobItemReviewBoxes.h"
#include "job_views/JobItemReviewEnvironment.h"
#include "job_views/JobItemReviewHooks.h"
#include "job_views/JobItemReviewKit.h"
#include "job_views/JobPageKit.h"
#include "job_views/JobReportBlockView.h"
#include "jobs/JobItemFiling.h"
#include "ui/MarkdownText.h"
#include "ui/SettingsButtonStyle.h"

#include "job_runner/JobRunner.h"
#include "job_runner/JobRunnerErrors.h"
#include "job_views/JobRunPageParts.h"
#include "job_views/JobRunPageStore.h"
#include "job_views/JobStartTextForm.h"
#include "ui/FixedColor.h"
#include "ui/HoverCursor.h"
#include "ui/KitPainting.h"
#include "ui/PopoverPlacement.h"
#include "ui/PopoverSurface.h"
#include "ui/SettingsTextEditor.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <qcoro/qcorotask.h>

namespace bramblet {

namespace {

// Set while the person opens or closes rows: the rows that change then ease.
thread_local bool itemRowsAnimate = false;

// Scope guard that turns the flag on and then puts back what it was before, so guards can nest.
// toggleOpen() can lead into refresh(), which may make a guard of its own; when that one ends, the
// flag is still true for the outer one. It works only for changes made while the guard lives, not
// for ones that arrive later through the event loop.
struct ItemRowsAnimate {
    ItemRowsAnimate()
        : previous(itemRowsAnimate)
    {
        itemRowsAnimate = true;
    }
    ~ItemRowsAnimate() { itemRowsAnimate = previous; }
    ItemRowsAnimate(const ItemRowsAnimate &) = delete;
    ItemRowsAnimate &operator=(const ItemRowsAnimate &) = delete;
    bool previous;
};

// The header line: takes clicks and Space or Return, and shows the hover colour while closed.
class JobItemRowHeader : public QWidget {
public:
    // WA_Hover makes Qt send the hover events that event() turns into repaints. With TabFocus the
    // keyboard can reach the header, while a click does not move the focus to it.
    JobItemRowHeader(Theme &theme, std::function<void()> onToggle, QWidget *parent)
        : QWidget(parent)
        , m_theme(theme)
        , m_onToggle(std::move(onToggle))
    {
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::TabFocus);
        setHoverCursor(this);
        setMinimumHeight(36);
        theme.repaintOnChange(this);
    }
    // refresh() sets both flags and then calls update() itself, because writing them does not
    // repaint.
    bool highlighted = false;
    bool rowOpen = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (!rowOpen && (underMouse() || highlighted)) {
            paintRoundedFrame(p, QRectF(rect()), 6, m_theme.hover());
        }
        if (showsFocusRing(this)) {
            paintFocusRing(p, QRectF(rect()).adjusted(1, 1, -1, -1), 6, m_theme.accent());
        }
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The button may be let go outside the header after a press on it; the position check
        // makes that count as no click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            m_onToggle();
        }
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Key_Enter is the key on the number pad. Other keys go on to QWidget, which leaves them
        // for a parent to handle.
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            m_onToggle();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    bool event(QEvent *event) override
    {
        // paintEvent() asks underMouse() for the fill, so coming in and going out each need a
        // repaint.
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) {
            update();
        }
        return QWidget::event(event);
    }

private:
    Theme &m_theme;
    std::function<void()> m_onToggle;
};

// The line through a checked item's title: 1 pixel in the tertiary text colour, as wide as the
// title's text, drawn from its leading edge. It grows a moment after the check (so the circle's
// mark shows first) unless motion is reduced.
class JobTitleStrikeLine : public QWidget {
public:
    // The line is a child widget laid over the label and lets mouse events through, so clicks
    // still reach what lies below it. A change runs in two steps: the timer waits 80 ms, then
    // starts the 200 ms animation whose values become m_progress.
    JobTitleStrikeLine(Theme &theme, QLabel *title)
        : QWidget(title)
        , m_theme(theme)
        , m_title(title)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_animation.setDuration(200);
        m_animation.setEasingCurve(QEasingCurve::OutCubic);
        QObject::connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_progress = value.toReal();
            update();
        });
        m_delay.setSingleShot(true);
        m_delay.setInterval(80);
        QObject::connect(&m_delay, &QTimer::timeout, this, [this] { m_animation.start(); });
        title->installEventFilter(this);
        setGeometry(title->rect());
        theme.repaintOnChange(this);
    }

    // refresh() calls this each time, so an unchanged state must return early or the line would
    // start over. On a change the timer and the animation are both stopped first, and the progress
    // reached so far becomes the new start value: unchecked at 0.4, the line runs from 0.4 to 0.
    void setChecked(bool checked, bool animated)
    {
        if (checked == m_checked)
            return;
        m_checked = checked;
        const qreal target = checked ? 1.0 : 0.0;
        m_delay.stop();
        m_animation.stop();
        if (!animated) {
            m_progress = target;
            update();
            return;
        }
        m_animation.setStartValue(m_progress);
        m_animation.setEndValue(target);
        m_delay.start();
    }
    qreal progress() const { return m_progress; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_title && event->type() == QEvent::Resize)
            setGeometry(m_title->rect());
        // The title still has to handle its own events, so none is held back here.
        return false;
    }
    void paintEvent(QPaintEvent *) override
    {
        if (m_progress <= 0)
            return;
        const QRect text = m_title->contentsRect();
        // A wrapped title has no single text width, so the line then spans the whole label.
        // Otherwise the smaller width counts: a text of 120 pixels in a label of 300 gets a line
        // of 60 pixels at half progress and 120 at the end.
        const qreal width = m_title->wordWrap()
            ? text.width()
            : std::min<qreal>(text.width(), m_title->fontMetrics().horizontalAdvance(m_title->text()));
        QPainter painter(this);
        painter.fillRect(QRectF(text.left(), text.center().y(), width * m_progress, 1), m_theme.textTertiary());
    }

private:
    Theme &m_theme;
    QLabel *m_title;
    QVariantAnimation m_animation;
    QTimer m_delay;
    bool m_checked = false;
    qreal m_progress = 0;
};

// Rejecting a diff item removes its worktree: the runner's work, awaited off the click. Only the
// store hears of a failure; the runner publishes the changed item.
QCoro::Task<> rejectJobDiffItem(QPointer<JobRunner> runner, std::shared_ptr<JobRunPageStore> store, QString rowKey,
                                JobItem item, bool deleteBranch, std::optional<QString> reason)
{
    std::optional<QString> error;
    try {
        // The task runs at once up to its first suspension, so runner is used right after
        // confirmClosing() has checked it. The parameters are taken by value because the coroutine
        // needs them after the caller has returned.
        QCoro::Task<std::optional<QString>> rejecting =
            runner->rejectWorktreeItem(item.jobId, item.id, deleteBranch, reason, QDateTime::currentDateTimeUtc());
        // A refusal can come back as the returned text or as an exception; both end up in error
        // and take the same way to the row.
        error = co_await std::move(rejecting);
    } catch (const std::exception &failure) {
        error = errorDescription(failure);
    }
    if (error && store)
        store->updateItem(rowKey, [&error](JobItemRowState &state) { state.startError = error; });
}

// Picks the key under which the store keeps this row's state, so it must come out the same when
// the row is built again. A key handed in wins, then the id of a filed item. An item without an id
// gets the run's id, a slash and its own key or, lacking one, its title, so two such items of one
// run need different keys or titles to keep their states apart.
QString jobRowKeyOf(const JobResultItemRow::Given &given)
{
    if (!given.rowKey.isEmpty()) {
        return given.rowKey;
    }
    if (given.item.itemId) {
        return given.item.itemId->toString(QUuid::WithoutBraces);
    }
    return (given.run ? given.run->id.toString(QUuid::WithoutBraces) : QString()) + u'/' +
        given.item.key.value_or(given.item.title);
}

} // namespace

// Builds the lasting widgets with empty texts and leaves content and visibility to refresh(),
// which must come last because it touches nearly all of them. The row's key is worked out from
// m_given, since the parameter has been moved from by then.
JobResultItemRow::JobResultItemRow(JobRunPageContext context, Given given, QWidget *parent)
    : QWidget(parent)
    , m_context(std::move(context))
    , m_given(std::move(given))
    , m_key(jobRowKeyOf(m_given))
{
    Theme &theme = *m_context.theme;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_header = new JobItemRowHeader(
        theme, [this] { toggleOpen(); }, this);
    auto *line = new QHBoxLayout(m_header);
    line->setContentsMargins(10, 9, 10, 9);
    line->setSpacing(12);
    // The kind, the check and the help text are only starting values; refresh() sets the real
    // ones.
    auto *circle = new JobItemCheckCircle(theme, JobItemCheckCircle::Kind::open, false, false, QString(),
                                          m_context.reducesMotion(), m_header);
    m_circle = circle;
    connect(m_circle, &QAbstractButton::clicked, this, &JobResultItemRow::check);
    line->addWidget(m_circle, 0, Qt::AlignTop);
    m_title = jobPlainLabel(theme, m_given.item.title, systemFont(14), &Theme::textStrong, false, m_header);
    // A label with selectable text would keep mouse events for itself. Without text interaction
    // they pass on to the header, so a click on the title toggles the row.
    m_title->setTextInteractionFlags(Qt::NoTextInteraction);
    // Ignored keeps a long title from setting a minimum width for the whole row. refresh()
    // switches to Preferred and wraps the text while the row is open.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(m_title, 1);
    m_strike = new JobTitleStrikeLine(theme, m_title);
    m_tag =
        jobPlainLabel(theme, jobRowTypeTag(m_given.item.type), systemFont(12), &Theme::textTertiary, false, m_header);
    m_tag->setTextInteractionFlags(Qt::NoTextInteraction);
    m_tag->setVisible(!m_tag->text().isEmpty());
    line->addWidget(m_tag, 0, Qt::AlignTop);
    layout->addWidget(m_header);

    m_details = new QWidget(this);
    auto *column = new QVBoxLayout(m_details);
    column->setContentsMargins(40, 0, 10, 14);
    column->setSpacing(10);
    if (m_given.item.next && !m_given.item.next->isEmpty()) {
        const JobReportEnvironment links = m_context.reportEnvironment(m_given.job);
        const auto openLink = m_context.openLink;
        auto *next = new MarkdownText(
            theme, *m_given.item.next, 13.5, QFont::Normal, std::nullopt,
            [links](const QUrl &url) { return links.allowsLink(url); },
            [openLink](const QUrl &url) {
                // The handler has its own copy of the page's function, which may be empty, so it
                // is tested at the click.
                if (openLink)
                    openLink(url.toString());
            },
            m_details);
        next->setColorRole([](const Theme &t) { return t.textSecondary(); });
        m_nextText = next;
        column->addWidget(next);
    }
    // The item's own boxes (draft, pictures, question) stand above the status line, what acts on
    // it below.
    const auto addBoxes = [&](JobItemBoxesPlace place) -> QWidget * {
        // Review boxes need both a page that can make them and an item that has been filed; for
        // other rows both places stay empty.
        if (!m_context.makeItemReviewBoxes || !m_given.lastingItem)
            return nullptr;
        // The diff buttons' Reject opens this row's closing box, and this row's menu follows them.
        JobItemBoxesRowHooks hooks;
        if (place == JobItemBoxesPlace::belowStatus) {
            // The hooks are handed to other widgets and may be called after the row is gone, so
            // each one looks at this guarded pointer first.
            const QPointer<JobResultItemRow> self(this);
            hooks.onReject = [self] {
                if (self)
                    self->beginClosing(JobItemClosing::reject);
            };
            hooks.makeDiffTrailing = [self](QWidget *parent) -> QWidget * {
                if (!self)
                    return nullptr;
                QAbstractButton *more = self->makeMoreButton(parent);
                // This sets the visibility only for the moment of making; refresh() keeps it right
                // from then on through m_diffMore.
                more->setVisible(jobRowOffersMoreMenu(self->facts(), self->m_given.job, self->menuFacts(false)));
                self->m_diffMore = more;
                return more;
            };
            hooks.rowShowsChosenCall = [self] { return self && self->m_builtCallActionId.has_value(); };
        }
        QWidget *boxes = m_context.makeItemReviewBoxes(m_given.job, *m_given.lastingItem, place, hooks, m_details);
        if (boxes)
            column->addWidget(boxes);
        return boxes;
    };
    m_boxesAbove = addBoxes(JobItemBoxesPlace::aboveStatus);
    m_status = jobPlainLabel(theme, QString(), systemFont(13), &Theme::textSecondary, true, m_details);
    m_status->setObjectName(QStringLiteral("jobItemStatusLine"));
    column->addWidget(m_status);
    m_boxes = addBoxes(JobItemBoxesPlace::belowStatus);
    // The slots are empty layouts that hold a place in the column. Widgets made and dropped later,
    // such as the chosen call here, then land in the same spot between the boxes and the buttons.
    m_chosenCallSlot = new QVBoxLayout;
    m_chosenCallSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_chosenCallSlot);
    auto *bar = new QHBoxLayout;
    bar->setSpacing(8);
    m_primary = jobPageButton(theme, QString(), true, false, m_details);
    connect(m_primary, &QAbstractButton::clicked, this, &JobResultItemRow::primaryClicked);
    bar->addWidget(m_primary);
    m_more = makeMoreButton(m_details);
    bar->addWidget(m_more);
    bar->addStretch(1);
    column->addLayout(bar);
    m_running = jobPlainLabel(theme, QString(), systemFont(13), &Theme::textTertiary, true, m_details);
    m_running->setObjectName(QStringLiteral("jobItemRunningLine"));
    column->addWidget(m_running);
    m_boxSlot = new QVBoxLayout;
    m_boxSlot->setContentsMargins(0, 0, 0, 0);
    m_boxSlot->setSpacing(10);
    column->addLayout(m_boxSlot);
    m_error = jobPlainLabel(theme, QString(), systemFont(13), &Theme::textSecondary, true, m_details);
    m_error->setColorRole([](const Theme &) { return jobPageErrorRed(); });
    column->addWidget(m_error);
    m_detailsSlot = new QVBoxLayout;
    m_detailsSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_detailsSlot);
    layout->addWidget(m_details);

    JobRunPageStore &store = m_context.pageStore();
    // The signal names the item that changed, so a row compares keys and redraws only for its own.
    // The actions below count on this connection: after writing to the store they do not call
    // refresh() themselves.
    connect(&store, &JobRunPageStore::itemStateChanged, this, [this](const QString &key) {
        if (key == m_key) {
            refresh();
        }
    });
    // A notification's item opens its row, now and whenever the focus comes to it later.
    m_jobsFocus = isJobsFocus();
    if (m_context.followJobsFocus) {
        m_context.followJobsFocus(this, [this] { setJobsFocus(isJobsFocus()); });
    }
    // Coming into view marks a filed item seen, and opens a row that should be open.
    if (m_given.lastingItem && !m_given.lastingItem->seenAt && m_context.runner) {
        m_context.runner->markItemsSeen({m_given.lastingItem->id}, QDateTime::currentDateTimeUtc());
    }
    refresh();
}

// Makes the menu button for two places, the row's own bar and the end of the diff buttons. The
// menu is filled in the callback from menuEntries(), so it follows the facts at the time the
// callback runs, not those at the time the button was made.
QAbstractButton *JobResultItemRow::makeMoreButton(QWidget *parent)
{
    auto *more = new JobMoreButton(
        *m_context.theme, QStringLiteral("More for this item"), 24,
        [this](QMenu &menu) {
            // Qt menus do not show the tooltips of their actions unless this is turned on.
            menu.setToolTipsVisible(true);
            for (const JobRowMenuEntry &entry : menuEntries()) {
                if (entry.kind == JobRowMenuKind::divider) {
                    menu.addSeparator();
                    continue;
                }
                QAction *action = menu.addAction(entry.title);
                action->setToolTip(entry.help);
                action->setEnabled(entry.enabled);
                // The entry is copied into the handler, because the list it came from is gone by
                // the time an action is chosen.
                connect(action, &QAction::triggered, this, [this, entry] { choose(entry); });
                // The action serves as the context of the connection, so the connection ends when
                // the action is deleted and a late answer finds nothing to change.
                if (entry.kind == JobRowMenuKind::openConversation && m_context.runner && m_given.run) {
                    // The conversation's answer comes from a worker reading the agent's files;
                    // the open menu takes it when it arrives.
                    connect(&m_context.runner->conversationAnswers(), &JobConversationAnswers::answerArrived, action,
                            [this, action] { action->setEnabled(menuFacts(true).canOpenConversation); });
                }
            }
        },
        parent);
    return more;
}

// Gathers the row's inputs into one snapshot. A later write to the store does not change a
// snapshot already taken, so code that needs the new state has to call this again. Without a store
// the view state is the default one.
JobItemRowFacts JobResultItemRow::facts() const
{
    return {m_given.item, m_given.lastingItem, m_given.isOnlyRow, m_jobsFocus,
            m_context.store ? m_context.store->item(m_key) : JobItemRowState()};
}

void JobResultItemRow::setLastingItem(const std::optional<JobItem> &item)
{
    // Being handed the same item again costs no refresh.
    if (item == m_given.lastingItem) {
        return;
    }
    m_given.lastingItem = item;
    refresh();
}

// An item without an id is turned away before the comparison, so that no focus and no id are never
// taken for a match.
bool JobResultItemRow::isJobsFocus() const
{
    if (!m_context.jobsFocus || !m_given.item.itemId)
        return false;
    return m_context.jobsFocus() == m_given.item.itemId;
}

// m_jobsFocus is set before setOpen(), because the refresh that follows reads it through facts().
// Gaining the focus opens the row with motion; losing it only redraws and asks for no closing.
void JobResultItemRow::setJobsFocus(bool focused)
{
    if (focused == m_jobsFocus) {
        return;
    }
    m_jobsFocus = focused;
    if (focused) {
        const ItemRowsAnimate animate;
        setOpen(true);
    }
    refresh();
}

void JobResultItemRow::setList(ListHooks hooks)
{
    m_list = std::move(hooks);
    // Coming into view in a list: a row that should be open opens only while no other row is,
    // except the row of the jobs focus, which opens whatever is open.
    const JobItemRowFacts rowFacts = facts();
    // The list names its open row by id, so an item without one takes no part. With row A open, a
    // row B that would open by default stays shut, while a row C with the jobs focus takes A's
    // place.
    if (m_given.item.itemId && m_list->openId && m_list->setOpenId &&
        (m_jobsFocus || (!m_list->openId() && jobRowOpensByDefault(rowFacts, m_given.job)))) {
        m_list->setOpenId(*m_given.item.itemId);
    }
    refresh();
}

void JobResultItemRow::listChanged()
{
    refresh();
}

bool JobResultItemRow::isKeyboardSelected() const
{
    return m_list && m_list->keyboardId && m_given.item.itemId && m_list->keyboardId() == *m_given.item.itemId;
}

// Asks one of two sources. In a list with an openId hook the list's single open id decides, and
// the store's openState is not looked at. Elsewhere the person's own choice in openState wins, and
// the default rule fills in until there is one.
bool JobResultItemRow::isOpen() const
{
    if (m_list && m_list->openId && m_given.item.itemId) {
        return m_list->openId() == *m_given.item.itemId;
    }
    const JobItemRowFacts rowFacts = facts();
    return rowFacts.state.openState.value_or(jobRowOpensByDefault(rowFacts, m_given.job));
}

// Writes to the same source that isOpen() reads. In a list, closing clears the open id only when
// it is this row's, so closing a row that is already shut leaves another open row alone. The list
// branch refreshes by itself, while the store branch gets its redraw through itemStateChanged.
void JobResultItemRow::setOpen(bool open)
{
    if (m_list && m_list->openId && m_list->setOpenId && m_given.item.itemId) {
        const QUuid id = *m_given.item.itemId;
        if (open) {
            m_list->setOpenId(id);
        } else if (m_list->openId() == id) {
            m_list->setOpenId(std::nullopt);
        }
        refresh();
        return;
    }
    m_context.pageStore().updateItem(m_key, [open](JobItemRowState &state) { state.openState = open; });
}

void JobResultItemRow::toggleOpen()
{
    // The other row of the list that closes for this one eases shut with it.
    const ItemRowsAnimate animate;
    // The selection moves to the row on a click that closes it too, not just on one that opens it.
    if (m_list && m_list->select && m_given.item.itemId) {
        m_list->select(*m_given.item.itemId);
    }
    setOpen(!isOpen());
}

// Redraws the whole row from one snapshot, so all its parts agree on the state. It runs at every
// change of the store's entry, so the helpers that build widgets compare with what they built last
// and return early. It can be entered again through setOpen() at its end, by which time the rest
// of the row is already up to date.
void JobResultItemRow::refresh()
{
    const JobItemRowFacts rowFacts = facts();
    const Job &job = m_given.job;
    const bool open = isOpen();
    const JobCheckKind kind = jobRowCheckKind(rowFacts);
    // The row's kinds and the circle's are the same list in the same order.
    static_cast<JobItemCheckCircle *>(m_circle)->setState(JobItemCheckCircle::Kind(int(kind)), rowFacts.state.isChecked,
                                                          jobRowCanCheck(rowFacts, job),
                                                          jobRowCheckHelp(rowFacts, job));
    m_circle->setAccessibleName(jobRowCheckHelp(rowFacts, job));

    // The filed item's title wins over the one in the run's result, so a title that differs after
    // filing shows here.
    const QString title = rowFacts.lastingItem ? rowFacts.lastingItem->title : m_given.item.title;
    m_title->setText(title);
    m_title->setFont(systemFont(14, open ? QFont::Medium : QFont::Normal));
    m_title->setWordWrap(open);
    m_title->setSizePolicy(open ? QSizePolicy::Preferred : QSizePolicy::Ignored, QSizePolicy::Preferred);
    if (rowFacts.state.isChecked || kind == JobCheckKind::dismissed) {
        m_title->setColorRole([](const Theme &t) { return t.textTertiary(); });
    } else {
        m_title->setColorRole([](const Theme &t) { return t.textStrong(); });
    }
    m_header->setToolTip(open ? QStringLiteral("Hide the item") : QStringLiteral("Show the item"));
    auto *header = static_cast<JobItemRowHeader *>(m_header);
    header->rowOpen = open;
    header->highlighted = isKeyboardSelected();
    header->update();

    refreshDetailsSection(rowFacts);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const std::optional<QString> statusLine = jobRowStatusLine(rowFacts, now);
    m_status->setText(statusLine.value_or(QString()));
    m_status->setVisible(statusLine.has_value());
    if (rowFacts.lastingItem && rowFacts.lastingItem->status == JobItemStatus::waiting)
        m_status->setColorRole([](const Theme &t) { return t.fixed(FixedColor::warningOrange); });
    else
        m_status->setColorRole([](const Theme &t) { return t.textSecondary(); });
    // Only the latest action run counts: with runs A, B and C on the item, C is looked up. last()
    // needs a list that is not empty, so that test has to stay in front of it.
    std::optional<JobRun> lastActionRun;
    if (rowFacts.lastingItem && !rowFacts.lastingItem->actionRunIds.isEmpty() && m_context.runner)
        lastActionRun = m_context.runner->runWithId(rowFacts.lastingItem->actionRunIds.last());
    const std::optional<QString> running = jobRowRunningText(rowFacts.lastingItem, job, lastActionRun);
    m_running->setText(running.value_or(QString()));
    m_running->setVisible(running.has_value());
    static_cast<JobTitleStrikeLine *>(m_strike)->setChecked(rowFacts.state.isChecked, !m_context.reducesMotion());

    // primaryClicked() and menuEntries() work this out in the same way. The three must agree, or
    // the button could do something other than its title says.
    const std::optional<JobAction> closing = m_context.closingCallAction && rowFacts.lastingItem
        ? m_context.closingCallAction(*rowFacts.lastingItem, job)
        : std::nullopt;
    // These calls come before the action area is decided, because refreshChosenCall() makes or
    // drops m_chosenCall and callWaits reads it below.
    refreshChosenCall(rowFacts);
    refreshClosingBox(rowFacts);
    refreshSnoozeBox(rowFacts);
    const std::optional<JobRowPrimary> primary = jobRowPrimary(rowFacts, job, closing);
    // One action area: an open change's diff buttons (the menu after them), a call waiting in the
    // row, or the primary button with the menu.
    const bool diffButtons = jobRowShowsDiffButtons(rowFacts);
    const bool callWaits = bool(m_chosenCall) || jobRowPendingCall(rowFacts, job).has_value();
    const bool offersMenu = jobRowOffersMoreMenu(rowFacts, job, menuFacts(false));
    m_primary->setVisible(primary.has_value() && !callWaits && !diffButtons);
    // There can be two menu buttons. While the diff buttons show, the one behind them serves and
    // this one hides, so the person sees a single menu.
    m_more->setVisible(offersMenu && !diffButtons);
    if (m_diffMore)
        m_diffMore->setVisible(offersMenu);
    if (primary) {
        m_primary->setText(primary->title);
        m_primary->setToolTip(primary->help);
    }
    m_error->setText(rowFacts.state.startError.value_or(QString()));
    m_error->setVisible(rowFacts.state.startError.has_value());

    showDetails(open);
    const bool opensByDefault = jobRowOpensByDefault(rowFacts, job);
    // Empty on the first refresh, the stored value keeps that one from counting as a change. Going
    // from false to true opens the row once, even if the person had closed it; as long as the rule
    // stays true, a row closed by hand stays closed.
    const bool turnedTrue = m_lastOpensByDefault.has_value() && !*m_lastOpensByDefault && opensByDefault;
    // Stored before setOpen() below, which leads back into refresh(). With the old value still in
    // place, the inner call would see the same change again and repeat it without end.
    m_lastOpensByDefault = opensByDefault;
    // Sent at every refresh, whether or not the state changed, so receivers must cope with
    // repeats. When the row is about to open by itself, false goes out first and true follows from
    // the inner refresh.
    emit openChanged(open);
    if (turnedTrue && !open) {
        const ItemRowsAnimate animate;
        setOpen(true);
    }
}

void JobResultItemRow::refreshDetailsSection(const JobItemRowFacts &rowFacts)
{
    // Only the item and what the runner holds of it decide the content; view states don't.
    if (m_builtDetailsFor && m_builtDetailsFor->item == rowFacts.item &&
        m_builtDetailsFor->lastingItem == rowFacts.lastingItem)
        return;
    // Recorded before the return for an item without details, so the next refresh with the same
    // item stops at the comparison in that case too.
    m_builtDetailsFor = rowFacts;
    // The section is thrown away and built anew, so its open state has to be carried over by hand,
    // or a change of the item would fold the details the person is reading.
    const bool wasOpen = m_detailsSection && m_detailsSection->isOpen();
    if (m_detailsSection) {
        m_detailsSlot->removeWidget(m_detailsSection);
        m_detailsSection->hide();
        m_detailsSection->deleteLater();
    }
    if (!jobRowHasDetails(rowFacts, m_given.job))
        return;
    m_detailsSection =
        new JobDetailsDisclosure(*m_context.theme, QStringLiteral("Details"), makeDetailsContent(rowFacts), m_details);
    m_detailsSection->setObjectName(QStringLiteral("jobItemDetails"));
    m_detailsSection->setOpen(wasOpen);
    m_detailsSlot->addWidget(m_detailsSection);
}

// Builds the content from top to bottom and adds a part only when the item has it. The widget
// comes back without a parent, and refreshDetailsSection() passes it on to the disclosure. The
// handlers inside hold copies of what they need instead of reading the row.
QWidget *JobResultItemRow::makeDetailsContent(const JobItemRowFacts &rowFacts)
{
    Theme &theme = *m_context.theme;
    const JobResultItem &item = rowFacts.item;
    const Job &job = m_given.job;
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 4, 0, 0);
    column->setSpacing(10);
    const JobReportEnvironment links = m_context.reportEnvironment(job);
    const auto openLink = m_context.openLink;
    const auto markdown = [&](const QString &text, std::optional<QColor (Theme::*)() const> role) {
        auto *view = new MarkdownText(
            theme, text, 15, QFont::Normal, std::nullopt, [links](const QUrl &url) { return links.allowsLink(url); },
            [openLink](const QUrl &url) {
                if (openLink)
                    openLink(url.toString());
            },
            content);
        // Without a role the view keeps the text colour it starts with, as the question text at
        // the end does.
        if (role)
            view->setColorRole([role = *role](const Theme &t) { return (t.*role)(); });
        column->addWidget(view);
    };
    // A path or link that doesn't open: one monospaced line, cut in the middle, selectable.
    const auto unopened = [&](const QString &text, const QString &help) {
        auto *label =
            jobPlainLabel(theme, QString(), systemFont(13, QFont::Normal, true), &Theme::textSecondary, false, content);
        // The label is made empty first, because the cut needs the metrics of its font. A path
        // wider than 520 pixels loses its middle and keeps its start and its file name.
        label->setText(label->fontMetrics().elidedText(text, Qt::ElideMiddle, 520));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setToolTip(help);
        label->setObjectName(QStringLiteral("jobItemUnopened"));
        column->addWidget(label, 0, Qt::AlignLeft);
    };
    if (item.blocks && !item.blocks->isEmpty())
        column->addWidget(new JobReportBlocksView(links, item.blocks, content));
    if (item.detail && !item.detail->isEmpty())
        markdown(*item.detail, &Theme::textSecondary);
    if (item.path && !item.path->isEmpty()) {
        std::optional<QString> resolved;
        // An item that was never filed needs no stored check. A filed one needs the runner's copy
        // with pathIsInside set, so a filed item without that copy shows its path as plain text.
        const bool filedChecked = !item.itemId || (rowFacts.lastingItem && rowFacts.lastingItem->checks.pathIsInside);
        if (m_given.run && m_context.runner && filedChecked)
            resolved = JobItemFiling::resolvePath(item.path, m_context.runner->runFolders(*m_given.run));
        // resolved is only ever set when there is a run, which the copy of *m_given.run below
        // depends on.
        if (resolved) {
            QPushButton *button = jobPageButton(theme, QString(), false, true, content);
            button->setFont(systemFont(13, QFont::Normal, true));
            button->setText(button->fontMetrics().elidedText(*item.path, Qt::ElideMiddle, 520));
            if (SettingsButtonStyle *style = SettingsButtonStyle::of(button))
                style->setLabelColor(theme.accent());
            button->setToolTip(QStringLiteral("Open in the sidebar"));
            button->setObjectName(QStringLiteral("jobItemPathButton"));
            const auto openJobPath = m_context.openJobPath;
            const QString path = *item.path;
            const JobRun run = *m_given.run;
            // The handler has its own copies of the path and the run and uses the button as its
            // context, so it asks nothing of the row.
            connect(button, &QAbstractButton::clicked, button, [openJobPath, path, run] {
                if (openJobPath)
                    openJobPath(path, run);
            });
            column->addWidget(button, 0, Qt::AlignLeft);
        } else {
            unopened(*item.path,
                     QStringLiteral("This path is outside the job's folder and the run's folder, so it doesn't open"));
        }
    }
    if (const std::optional<QString> url = jobRowUnlinkedURL(rowFacts, job))
        unopened(*url, JobCheckBox::linkRefusal(job));
    const std::optional<JobItem> &lasting = rowFacts.lastingItem;
    if (lasting && lasting->type == JobItemType::check && lasting->checkResult)
        column->addWidget(new JobCheckBox(itemReviewEnvironment(m_context), *lasting, job, bool(m_given.onShowRun)));
    // A question can carry a worktree as well, but that one is not shown as a change.
    if (lasting && lasting->type != JobItemType::question && lasting->worktree) {
        const JobItemWorktree &worktree = *lasting->worktree;
        column->addWidget(new JobDiffSummary(theme, worktree));
        // A worktree that is gone shows only its summary, unless an earlier item's row explains why.
        if (!worktree.gitDirectory.isEmpty() || (m_given.onShowRun && JobWorktree::openingProblem(worktree)))
            column->addWidget(
                new JobDiffDetails(itemReviewEnvironment(m_context), worktree, lasting->hasUnreviewedCodeFiles()));
    }
    // A filed question has its text in the review boxes, so it is written here only for one that
    // is not filed.
    if (!lasting && item.type == JobItemType::question && item.text && !item.text->isEmpty())
        markdown(*item.text, std::nullopt);
    return content;
}

// Shows or hides the details, at once or over 150 ms. m_detailsOpen holds the state last asked for
// and is empty before the first call, which therefore never animates. Most refreshes do not change
// it and end at the first test.
void JobResultItemRow::showDetails(bool open)
{
    if (m_detailsOpen == open)
        return;
    const bool first = !m_detailsOpen.has_value();
    m_detailsOpen = open;
    // An animation stopped before its end does not send finished, so its clean-up does not run.
    // Both ways below therefore set the height, the effect and the visibility themselves.
    if (m_detailsAnimation)
        m_detailsAnimation->stop();
    // Motion needs a guard alive further up the call chain, so a row that changes for some other
    // reason, such as new data, switches at once.
    const bool animated = !first && itemRowsAnimate && !m_context.reducesMotion() && isVisible();
    if (!animated) {
        m_details->setMaximumHeight(QWIDGETSIZE_MAX);
        m_details->setGraphicsEffect(nullptr);
        m_details->setVisible(open);
        return;
    }
    // Wrapped text makes the height depend on the width; the row's own width stands in while the
    // details have none.
    const int width = m_details->width() > 0 ? m_details->width() : this->width();
    const int natural =
        m_details->hasHeightForWidth() ? m_details->heightForWidth(width) : m_details->sizeHint().height();
    // Opening from hidden to a natural height of 200 runs from 0 to 200 and stands at 100 at half
    // progress. Closing while an opening has only reached 80 starts from 80, so the height does
    // not jump.
    const int from = open ? (m_details->isVisible() ? m_details->height() : 0) : m_details->height();
    const int to = open ? natural : 0;
    auto *fade = new QGraphicsOpacityEffect(m_details);
    fade->setOpacity(open ? 0.0 : 1.0);
    m_details->setGraphicsEffect(fade);
    // The limit is set before the part becomes visible, or it could show at its full height for a
    // moment.
    m_details->setMaximumHeight(from);
    m_details->setVisible(true);
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(150);
    animation->setEasingCurve(QEasingCurve::OutQuad);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    connect(animation, &QVariantAnimation::valueChanged, m_details, [this, from, to, open, fade](const QVariant &v) {
        const qreal progress = v.toReal();
        m_details->setMaximumHeight(int(std::lround(from + (to - from) * progress)));
        // A widget owns its effect and deletes it when another is set, so fade is touched only
        // while it is still the one in place.
        if (m_details->graphicsEffect() == fade)
            fade->setOpacity(open ? progress : 1 - progress);
    });
    connect(animation, &QVariantAnimation::finished, m_details, [this] {
        // The limit must go once the motion is over, or content that grows later, such as a box
        // added to the column, would be cut off. Visibility follows m_detailsOpen, the state last
        // asked for.
        m_details->setMaximumHeight(QWIDGETSIZE_MAX);
        m_details->setGraphicsEffect(nullptr);
        m_details->setVisible(m_detailsOpen.value_or(false));
    });
    m_detailsAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Keeps at most one call row, in step with callActionId in the store. The id counts only while the
// item is open and shows no diff buttons, and only if the job still has an action of that id with
// a call; in other cases the row goes away.
void JobResultItemRow::refreshChosenCall(const JobItemRowFacts &rowFacts)
{
    std::optional<JobAction> action;
    // An open change keeps its diff buttons; a call never takes their place.
    if (rowFacts.state.callActionId && rowFacts.lastingItem && bramblet::isOpen(rowFacts.lastingItem->status) &&
        !jobRowShowsDiffButtons(rowFacts))
        action = m_given.job.actionWithId(*rowFacts.state.callActionId);
    if (action && !action->call)
        action.reset();
    const std::optional<QUuid> wanted = action ? std::optional(action->id) : std::nullopt;
    // The id and the widget must both match. If the page's maker returned no row, an action is
    // wanted but no widget is there, so the next refresh tries again.
    if (wanted == m_builtCallActionId && (bool(m_chosenCall) == wanted.has_value()))
        return;
    // Set before recheckCall(), because the boxes can ask back through rowShowsChosenCall, which
    // reads this member.
    m_builtCallActionId = wanted;
    // One call row: while the row shows the call it chose, the item's own boxes leave theirs out.
    if (auto *boxes = qobject_cast<JobItemReviewBoxesView *>(m_boxes))
        boxes->recheckCall();
    // The close handler may run from inside the call row and lead back here through the store, so
    // the row is hidden now and deleted later.
    if (m_chosenCall) {
        m_chosenCall->hide();
        m_chosenCall->deleteLater();
        m_chosenCall = nullptr;
    }
    if (!action || !m_context.makeChosenCallRow)
        return;
    // Both hold the store, never this row: the call may end after the row was rebuilt.
    const auto close = [store = m_context.store, key = m_key] {
        if (store)
            store->updateItem(key, [](JobItemRowState &state) { state.callActionId.reset(); });
    };
    m_chosenCall = m_context.makeChosenCallRow(m_given.job, *rowFacts.lastingItem, *action, close, close, m_details);
    if (m_chosenCall) {
        m_chosenCallSlot->addWidget(m_chosenCall);
        m_chosenCall->show();
    }
}

// Keeps the box that asks why an item is rejected or dismissed in step with the store. It is
// rebuilt only when the item or the kind of closing changes. Each edit writes whyText to the store
// and so brings on a refresh, and without that comparison the box would be replaced while the
// person types.
void JobResultItemRow::refreshClosingBox(const JobItemRowFacts &rowFacts)
{
    const std::optional<JobItem> open = jobRowOpenItem(rowFacts);
    std::optional<std::pair<QUuid, JobItemClosing>> wanted;
    if (open && rowFacts.state.closing)
        wanted = std::pair(open->id, *rowFacts.state.closing);
    if (wanted == m_builtClosing && bool(m_closingBox) == wanted.has_value())
        return;
    m_builtClosing = wanted;
    if (m_closingBox) {
        discardWidgetLater(m_closingBox);
        m_closingBox = nullptr;
    }
    if (!wanted)
        return;
    // Every answer of the box goes to the store: the row may have been rebuilt when it comes.
    const std::shared_ptr<JobRunPageStore> store = m_context.store;
    const QString key = m_key;
    JobWhyBox::Options why;
    why.closing = wanted->second;
    why.itemType = open->type;
    why.text = rowFacts.state.whyText;
    // The choice to delete the branch is offered only for names that begin with job/: job/fix-typo
    // gets it, main does not.
    if (open->worktree && open->worktree->branch.startsWith(QStringLiteral("job/")))
        why.deletesBranch = rowFacts.state.deletesBranch;
    why.onTextChanged = [store, key](const QString &text) {
        store->updateItem(key, [&text](JobItemRowState &state) { state.whyText = text; });
    };
    why.onDeletesBranchChanged = [store, key](bool on) {
        store->updateItem(key, [on](JobItemRowState &state) { state.deletesBranch = on; });
    };
    // Item and closing are fixed when the box is made, while the reason and the branch choice are
    // read from the store at the moment of confirming.
    why.onConfirm = [runner = m_context.runner, store, key, item = *open, closing = wanted->second] {
        confirmClosing(runner, store, key, item, closing);
    };
    why.onCancel = [store, key] {
        store->updateItem(key, [](JobItemRowState &state) {
            state.closing.reset();
            state.callActionId.reset();
            state.isSnoozing = false;
        });
    };
    auto *box = new JobWhyBox(*m_context.theme, why, m_details);
    box->setObjectName(QStringLiteral("jobItemClosingBox"));
    // Placed first in the slot, so it stands above a snooze box, which is added at the end.
    m_boxSlot->insertWidget(0, box);
    box->show();
    m_closingBox = box;
}

void JobResultItemRow::refreshSnoozeBox(const JobItemRowFacts &rowFacts)
{
    const std::optional<JobItem> open = jobRowOpenItem(rowFacts);
    const bool wanted = open && rowFacts.state.isSnoozing;
    // Only the presence of the box is compared. A box already there is left alone through later
    // refreshes, so what the person has entered in it is not reset.
    if (wanted == bool(m_snoozeBox))
        return;
    if (m_snoozeBox) {
        discardWidgetLater(m_snoozeBox);
        m_snoozeBox = nullptr;
    }
    if (!wanted)
        return;
    const std::shared_ptr<JobRunPageStore> store = m_context.store;
    const QString key = m_key;
    const auto close = [store, key] {
        store->updateItem(key, [](JobItemRowState &state) { state.isSnoozing = false; });
    };
    auto *box = new JobSnoozeBox(
        *m_context.theme, jobRowSnoozeNextRun(m_given.job, QDateTime::currentDateTime()),
        [close, runner = m_context.runner, jobId = open->jobId, itemId = open->id](const QDateTime &date) {
            // The flag is cleared before the runner is asked, so the box goes away even when the
            // runner no longer exists.
            close();
            if (runner)
                runner->snoozeItem(jobId, itemId, date);
        },
        close, {}, m_details);
    box->setObjectName(QStringLiteral("jobItemSnoozeBox"));
    m_boxSlot->addWidget(box);
    box->show();
    m_snoozeBox = box;
}

// Carries out a confirmed reject or dismissal without touching the row. It closes the box first by
// clearing closing in the store and then hands the change to the runner; a refusal comes back as
// startError under the same key. Without a runner or a store nothing happens and the box stays.
void JobResultItemRow::confirmClosing(QPointer<JobRunner> runner, std::shared_ptr<JobRunPageStore> store,
                                      QString rowKey, JobItem item, JobItemClosing closing)
{
    if (!runner || !store)
        return;
    // Copied before the update below, so the reason and the branch choice are the ones that stood
    // when the person confirmed.
    const JobItemRowState state = store->item(rowKey);
    store->updateItem(rowKey, [](JobItemRowState &row) {
        row.closing.reset();
        row.startError.reset();
    });
    // Rejecting a diff takes the awaited way, since its worktree has to be removed. Dismissing a
    // diff goes through dismissItem() like the other types.
    if (item.type == JobItemType::diff && closing == JobItemClosing::reject) {
        rejectJobDiffItem(
            runner, store, rowKey, item, state.deletesBranch,
            JobRunner::normalizedReason(state.whyText.isEmpty() ? std::nullopt : std::optional(state.whyText)));
        return;
    }
    const JobItemDecision::Kind kind =
        closing == JobItemClosing::reject ? JobItemDecision::Kind::rejected : JobItemDecision::Kind::dismissed;
    try {
        runner->dismissItem(item.jobId, item.id, kind,
                            state.whyText.isEmpty() ? std::nullopt : std::optional(state.whyText),
                            QDateTime::currentDateTimeUtc());
    } catch (const JobRunner::ItemChangeError &refusal) {
        const QString text = refusal.description();
        store->updateItem(rowKey, [&text](JobItemRowState &row) { row.startError = text; });
    }
}

qreal JobResultItemRow::strikeProgress() const
{
    return static_cast<JobTitleStrikeLine *>(m_strike)->progress();
}

// Marks the item done from its circle. With reduced motion that happens at once. Otherwise
// isChecked goes to the store first, which draws the mark and the line through the title, and
// markDone() follows after 240 ms.
void JobResultItemRow::check()
{
    const JobItemRowFacts rowFacts = facts();
    // isChecked also stops a second click during the wait from setting off another markDone(). The
    // open item is used below without a test, so jobRowCanCheck() may hold only for rows that have
    // one.
    if (!jobRowCanCheck(rowFacts, m_given.job) || rowFacts.state.isChecked) {
        return;
    }
    const std::optional<JobItem> open = jobRowOpenItem(rowFacts);
    JobRunPageStore &store = m_context.pageStore();
    store.updateItem(m_key, [](JobItemRowState &state) { state.startError.reset(); });
    if (m_context.reducesMotion()) {
        markDone(m_context.runner, m_context.store, m_key, open->jobId, open->id);
        return;
    }
    store.updateItem(m_key, [](JobItemRowState &state) { state.isChecked = true; });
    // The check mark shows a moment before the item leaves; the delayed part holds the store and
    // the runner, never this row.
    QTimer::singleShot(240, m_context.store.get(),
                       [runner = m_context.runner, store = m_context.store, key = m_key, jobId = open->jobId,
                        itemId = open->id] { markDone(runner, store, key, jobId, itemId); });
}

// Closes the item as done, working from the runner's current copy because the item may have
// changed during the wait. An item that is running or has a call under way is refused: the reason
// goes to the store, and isChecked is taken back so that the mark and the line disappear. An item
// that is already done is left alone, so a second call records no second decision.
void JobResultItemRow::markDone(QPointer<JobRunner> runner, std::shared_ptr<JobRunPageStore> store, QString rowKey,
                                QUuid jobId, QUuid itemId)
{
    if (!runner || !store) {
        return;
    }
    store->updateItem(rowKey, [](JobItemRowState &state) { state.startError.reset(); });
    std::optional<JobItem> item = runner->itemWithId(jobId, itemId);
    if (!item) {
        return;
    }
    std::optional<QString> refusal;
    if (item->status == JobItemStatus::running) {
        refusal = JobRunner::ItemChangeError::running().description();
    } else if (item->closingCall && item->closingCall->state == JobCallRecord::State::calling) {
        refusal = JobRunner::ItemChangeError::calling().description();
    }
    if (refusal) {
        store->updateItem(rowKey, [&](JobItemRowState &state) {
            state.startError = refusal;
            state.isChecked = false;
        });
        return;
    }
    if (item->status == JobItemStatus::done) {
        return;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The decision is tracked with the item as it was before the change; the edits below go to a
    // separate copy.
    runner->trackItemDecision(*item, std::nullopt, now);
    JobItem done = *item;
    done.status = JobItemStatus::done;
    // A note or a snooze date from an earlier state would otherwise stay on the finished item.
    done.doneNote.reset();
    done.snoozedUntil.reset();
    done.updatedAt = now;
    runner->storeItem(done);
    runner->releaseQuestionWorktree(done);
}

// Works the primary action out again at the click instead of remembering what refresh() drew. If
// the facts have changed so that there is none, the click does nothing.
void JobResultItemRow::primaryClicked()
{
    const JobItemRowFacts rowFacts = facts();
    const std::optional<JobAction> closing = m_context.closingCallAction && rowFacts.lastingItem
        ? m_context.closingCallAction(*rowFacts.lastingItem, m_given.job)
        : std::nullopt;
    const std::optional<JobRowPrimary> primary = jobRowPrimary(rowFacts, m_given.job, closing);
    if (!primary) {
        return;
    }
    switch (primary->kind) {
    case JobRowPrimaryKind::approve:
    case JobRowPrimaryKind::call: {
        // The call shows in the row (the review kit's call row) until it is made or cancelled.
        const QUuid actionId = primary->action->id;
        m_context.pageStore().updateItem(m_key, [actionId](JobItemRowState &state) {
            state.startError.reset();
            // A chosen call, the closing box and the snooze box exclude each other, so whichever
            // is opened clears the other two. choose() and beginClosing() keep to the same rule.
            state.closing.reset();
            state.isSnoozing = false;
            state.callActionId = actionId;
        });
        break;
    }
    case JobRowPrimaryKind::run:
        // With Alt held the person is asked for a note first; a plain click starts the action
        // without one.
        if (QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier)) {
            openNoteForm(primary->actionName);
        } else {
            startAction(primary->actionName, std::nullopt);
        }
        break;
    case JobRowPrimaryKind::copyAndMarkDone:
        copyAndMarkDone();
        break;
    }
}

void JobResultItemRow::openNoteForm(const QString &actionName)
{
    Theme &theme = *m_context.theme;
    // One note form at a time. Deleting the old popover runs its destroyed handler, which resets
    // noteAction in the store, so this must come before the update that sets noteAction for the
    // new form.
    delete m_notePopover;
    auto *popover = new QWidget(this, Qt::Popup | Qt::FramelessWindowHint);
    // Closing by whichever way deletes the popover, and the destroyed handler below does the
    // clean-up for all of them.
    popover->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    JobStartTextForm *form = JobStartTextForm::forActionNote(theme, actionName, popover);
    layout->addWidget(form);
    applyPopoverSurface(popover, theme);
    m_context.pageStore().updateItem(m_key, [actionName](JobItemRowState &state) {
        state.noteAction = actionName;
        state.noteText.clear();
    });
    const QString key = m_key;
    std::shared_ptr<JobRunPageStore> store = m_context.store;
    connect(form, &JobStartTextForm::cancelled, popover, &QWidget::close);
    connect(form, &JobStartTextForm::run, this, [this, form, popover, actionName] {
        // The note is read before close(), which marks the popover and the form inside it for
        // deletion.
        const QString note = form->text().trimmed();
        popover->close();
        startAction(actionName, note);
    });
    // The handler holds the store and not the row, because the popover is a child of the row and
    // may be destroyed along with it.
    connect(popover, &QObject::destroyed, store.get(),
            [store, key] { store->updateItem(key, [](JobItemRowState &state) { state.noteAction.reset(); }); });
    m_notePopover = popover;
    // The popover gets its final size before it is placed, so that the placing can go by it.
    popover->adjustSize();
    placePopover(popover, m_primary);
    popover->show();
    form->editor()->setFocus();
}

// Only writes state; refreshClosingBox() builds the box when the store reports the change. The
// reason and the branch choice are emptied, so nothing typed into an earlier box carries over. All
// fields change in one update, so the row does not see a half-made state.
void JobResultItemRow::beginClosing(JobItemClosing closing)
{
    m_context.pageStore().updateItem(m_key, [closing](JobItemRowState &state) {
        state.isSnoozing = false;
        state.callActionId.reset();
        state.whyText.clear();
        state.deletesBranch = false;
        state.closing = closing;
    });
}

JobRowMenuFacts JobResultItemRow::menuFacts(bool forMenu) const
{
    JobRowMenuFacts menuFacts;
    menuFacts.hasRun = m_given.run.has_value();
    // Whether the conversation still exists reads the agent's files: asked only for the menu itself.
    menuFacts.canOpenConversation =
        forMenu && m_given.run && m_context.canOpenRunConversation && m_context.canOpenRunConversation(*m_given.run);
    menuFacts.hasShowRun = bool(m_given.onShowRun);
    // Each of the page's functions is tested before it is called, and one that is not set makes
    // its fact false. Whether the harness takes a prompt is asked only when the page can open an
    // item in a pane.
    menuFacts.harnessTakesPrompt =
        m_context.openItemInPane && m_context.harnessTakesPrompt && m_context.harnessTakesPrompt(m_given.job);
    menuFacts.now = QDateTime::currentDateTimeUtc();
    return menuFacts;
}

// Takes the entries the menu rules give for the current facts, drops the one for the to-do list
// when the page cannot serve it, and then tidies the dividers, since taking an entry out can leave
// one at an edge or two side by side.
QList<JobRowMenuEntry> JobResultItemRow::menuEntries() const
{
    const JobItemRowFacts rowFacts = facts();
    const std::optional<JobAction> closing = m_context.closingCallAction && rowFacts.lastingItem
        ? m_context.closingCallAction(*rowFacts.lastingItem, m_given.job)
        : std::nullopt;
    QList<JobRowMenuEntry> entries =
        jobRowMenu(rowFacts, m_given.job, jobRowPrimary(rowFacts, m_given.job, closing), menuFacts(true));
    if (!m_context.addItemToTodo) {
        entries.removeIf([](const JobRowMenuEntry &entry) { return entry.kind == JobRowMenuKind::addToTodo; });
    }
    // No divider at the end or twice in a row.
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        // Going from the back keeps the indexes still to come valid after a removal, and the end
        // is measured anew at each step. With call, divider, divider, the entry at 2 is last and
        // goes, then the one at 1 is last and goes, which leaves the call alone.
        const bool divider = entries[i].kind == JobRowMenuKind::divider;
        const bool last = i == entries.size() - 1;
        if (divider && (last || i == 0 || entries[i - 1].kind == JobRowMenuKind::divider)) {
            entries.removeAt(i);
        }
    }
    return entries;
}

// The open item is looked up when an entry is chosen, not when the menu was filled. Mark done, add
// to the to-do list and unsnooze test for it and do nothing if the item has closed in the
// meantime.
void JobResultItemRow::choose(const JobRowMenuEntry &entry)
{
    const std::optional<JobItem> open = jobRowOpenItem(facts());
    JobRunPageStore &store = m_context.pageStore();
    switch (entry.kind) {
    case JobRowMenuKind::call:
        store.updateItem(m_key, [&](JobItemRowState &state) {
            state.startError.reset();
            state.closing.reset();
            state.isSnoozing = false;
            state.callActionId = entry.actionId;
        });
        break;
    case JobRowMenuKind::runAction:
        startAction(entry.actionName, std::nullopt);
        break;
    case JobRowMenuKind::runWithNote:
        openNoteForm(entry.actionName);
        break;
    case JobRowMenuKind::reject:
        beginClosing(JobItemClosing::reject);
        break;
    case JobRowMenuKind::dismiss:
        beginClosing(JobItemClosing::dismiss);
        break;
    case JobRowMenuKind::markDone:
        if (open) {
            // This goes straight to markDone(), without the check mark and the wait that check()
            // puts in front.
            markDone(m_context.runner, m_context.store, m_key, open->jobId, open->id);
        }
        break;
    case JobRowMenuKind::addToTodo:
        if (open && m_context.addItemToTodo) {
            store.updateItem(m_key, [](JobItemRowState &state) { state.startError.reset(); });
            // The answer may come after this call has returned, so the handler holds the store and
            // the key and writes only when there is a refusal to show.
            m_context.addItemToTodo(*open, [store = m_context.store, key = m_key](std::optional<QString> refusal) {
                if (store && refusal) {
                    store->updateItem(key, [&](JobItemRowState &state) { state.startError = refusal; });
                }
            });
        }
        break;
    case JobRowMenuKind::unsnooze:
        if (open && m_context.runner) {
            store.updateItem(m_key, [](JobItemRowState &state) { state.isSnoozing = false; });
            // Passing no date ends the snooze.
            m_context.runner->snoozeItem(open->jobId, open->id, std::nullopt);
        }
        break;
    case JobRowMenuKind::snooze:
        // Nothing is snoozed yet: this only asks for the box, and the runner hears of it once a
        // date is chosen there.
        store.updateItem(m_key, [](JobItemRowState &state) {
            state.closing.reset();
            state.callActionId.reset();
            state.isSnoozing = true;
        });
        break;
    case JobRowMenuKind::workInPane:
        if (m_given.lastingItem && m_context.openItemInPane) {
            const std::optional<QString> refusal = m_context.openItemInPane(
                *m_given.lastingItem, m_given.job, QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier));
            // Set from the result either way, so a success also clears an older error.
            store.updateItem(m_key, [&](JobItemRowState &state) { state.startError = refusal; });
        }
        break;
    case JobRowMenuKind::openLink:
        if (m_context.openLink) {
            m_context.openLink(entry.link);
        }
        break;
    case JobRowMenuKind::openConversation:
        if (m_given.run) {
            if (m_context.runner) {
                m_context.runner->markRunSeen(m_given.run->id);
            }
            if (m_context.openRunConversation) {
                m_context.openRunConversation(*m_given.run,
                                              QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier));
            }
        }
        break;
    case JobRowMenuKind::showRun:
        if (m_given.onShowRun) {
            m_given.onShowRun();
        }
        break;
    // makeMoreButton() turns dividers into separators without a handler, so none arrives here; the
    // case is there to complete the switch.
    case JobRowMenuKind::divider:
        break;
    }
}

void JobResultItemRow::copyAndMarkDone()
{
    const std::optional<JobItem> open = jobRowOpenItem(facts());
    if (!open || !m_context.runner) {
        return;
    }
    JobRunPageStore &store = m_context.pageStore();
    store.updateItem(m_key, [](JobItemRowState &state) { state.startError.reset(); });
    // The runner records the approval and gives what to hand on (a pictures item's shown paths);
    // the clipboard changes only once the item is done.
    try {
        const std::optional<QString> text =
            m_context.runner->approveItem(open->jobId, open->id, QDateTime::currentDateTimeUtc());
        // With no text to hand on, the clipboard keeps what it had. The same goes for an approval
        // that throws, which jumps past this to the handler below.
        if (text) {
            QClipboard *clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(*text);
        }
    } catch (const std::exception &error) {
        const QString text = errorDescription(error);
        store.updateItem(m_key, [&text](JobItemRowState &state) { state.startError = text; });
    }
}

namespace {

// Starts an action run from data looked up by id, since it may be called long after the click,
// once a review is over. The checks go from the broad to the narrow: item and job must exist, the
// job must know the action, it must be of the run kind, and the item must still list it. Each
// failure leaves its text in the store and starts nothing.
void startJobItemAction(QPointer<JobRunner> runner, std::shared_ptr<JobRunPageStore> store, QString rowKey, QUuid jobId,
                        QUuid itemId, QString actionName, std::optional<QString> note,
                        std::function<std::optional<Job>(const QUuid &)> jobWithId)
{
    if (!runner || !store) {
        return;
    }
    // Captures by reference, which holds because it is called only while this function runs.
    auto fail = [&](const QString &text) {
        store->updateItem(rowKey, [&](JobItemRowState &state) { state.startError = text; });
    };
    const std::optional<Job> job = jobWithId ? jobWithId(jobId) : std::nullopt;
    const std::optional<JobItem> item = runner->itemWithId(jobId, itemId);
    if (!job || !item) {
        fail(QStringLiteral("The item or its job is gone."));
        return;
    }
    const std::optional<JobAction> action = job->actionNamed(actionName);
    if (!action) {
        fail(JobRunner::ActionStartError::unknownAction(actionName).description());
        return;
    }
    if (action->kind != JobActionKind::run) {
        fail(JobRunner::ActionStartError::notRunAction(action->name).description());
        return;
    }
    // The item may have been filed again without the action since the row was drawn.
    if (!item->actions.contains(action->name)) {
        fail(JobRunner::ActionStartError::actionNotOnItem(action->name).description());
        return;
    }
    // An item without a parent, or whose parent the runner does not find, gives an input made with
    // an empty parent.
    const std::optional<JobItem> parent = item->parentId ? runner->itemWithId(jobId, *item->parentId) : std::nullopt;
    const JobActionInput input = jobActionInputFor(*item, parent);
    try {
        runner->startActionRun(*action, *job, item, input, note, false, JobRunTrigger::item);
        // The old error and the pending note are cleared only after the start has gone through
        // without throwing.
        store->updateItem(rowKey, [](JobItemRowState &state) {
            state.startError.reset();
            state.noteAction.reset();
        });
    } catch (const std::exception &error) {
        fail(errorDescription(error));
    }
}

} // namespace

// Puts the job's approval between the click and the run. An approved job starts at once; for
// another one the same start handler goes to requestReview(), and if the page has no such function
// nothing starts. An item that is not filed has no ids to start from and is left alone.
void JobResultItemRow::startAction(const QString &actionName, const std::optional<QString> &note)
{
    const std::optional<JobItem> item = m_given.lastingItem;
    if (!item) {
        return;
    }
    m_context.pageStore().updateItem(m_key, [](JobItemRowState &state) { state.startError.reset(); });
    // m_given.job is the copy the row was made with, so the job is fetched again by id and the
    // approval is judged on what it is now.
    const std::optional<Job> job = m_context.jobWithId ? m_context.jobWithId(m_given.job.id) : std::nullopt;
    if (!job) {
        m_context.pageStore().updateItem(
            m_key, [](JobItemRowState &state) { state.startError = QStringLiteral("The item or its job is gone."); });
        return;
    }
    // Captures copies and never the row, since a review can outlast it. startJobItemAction() looks
    // the item and the job up again when it is called.
    auto start = [runner = m_context.runner, store = m_context.store, key = m_key, jobId = item->jobId,
                  itemId = item->id, actionName, note, jobWithId = m_context.jobWithId] {
        startJobItemAction(runner, store, key, jobId, itemId, actionName, note, jobWithId);
    };
    // A page that offers no approval check counts as not approved, so the action goes to a review
    // and does not start by itself.
    const JobApprovalStatus status =
        m_context.approvalStatus ? m_context.approvalStatus(*job) : JobApprovalStatus::notApproved();
    if (status.isApproved()) {
        start();
        return;
    }
    if (m_context.requestReview) {
        m_context.requestReview(job->id, JobReviewFollowUp(JobReviewFollowUp::Kind::runAction, actionName), start);
    }
}

} // namespace bramblet
