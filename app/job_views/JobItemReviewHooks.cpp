#include "job_views/JobItemReviewHooks.h"

#include "job_runner/JobClosingCalls.h"
#include "job_runner/JobRunner.h"
#include "job_views/JobCallRow.h"
#include "job_views/JobDiffReviewViews.h"
#include "job_views/JobEarlierItemsView.h"
#include "job_views/JobItemList.h"
#include "job_views/JobItemReviewBoxes.h"
#include "job_views/JobItemReviewKit.h"
#include "job_views/JobResultItemRow.h"
#include "jobs/JobSettingsHash.h"
#include "ui/FixedColor.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QLabel>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace bramblet {

JobItemReviewEnvironment itemReviewEnvironment(const JobRunPageContext &context)
{
    JobItemReviewEnvironment env;
    env.theme = context.theme;
    env.runner = context.runner;
    const auto status = context.approvalStatus;
    env.isApproved = [status](const Job &job) { return status && status(job).isApproved(); };
    const auto review = context.requestReview;
    if (review)
        env.openReview = [review](const QUuid &jobId, const JobReviewFollowUp &followUp,
                                  std::function<void()> afterConfirm) { review(jobId, followUp, afterConfirm); };
    env.jobWithId = context.jobWithId;
    env.openJobLink = context.openLink;
    const auto changes = context.openChanges;
    if (changes)
        env.openChanges = [changes](const QString &title, const QString &folder) -> std::optional<QString> {
            changes(title, folder);
            return std::nullopt;
        };
    env.reduceMotion = context.reducesMotion();
    env.openFile = context.openFile;
    const QPointer<JobRunner> runner = context.runner;
    if (const auto open = context.openJobPath)
        env.openJobPath = [runner, open](const QString &path, const QUuid &runId) {
            if (runner)
                if (const std::optional<JobRun> run = runner->runWithId(runId))
                    open(path, *run);
        };
    if (const auto show = context.showItemImages)
        env.showItemImages = [runner, show](const QUuid &jobId, const QUuid &itemId) {
            if (runner)
                if (const std::optional<JobItem> item = runner->itemWithId(jobId, itemId))
                    show(*item);
        };
    if (runner)
        env.calls = runner->closingCalls();
    return env;
}

void installItemReview(JobRunPageContext &context)
{
    // First the boxes: the rows the list makes take the context as it is when the list is set.
    context.makeItemReviewBoxes = [context](const Job &job, const JobItem &item, JobItemBoxesPlace place,
                                            const JobItemBoxesRowHooks &row, QWidget *parent) -> QWidget * {
        if (!context.theme)
            return nullptr;
        return new JobItemReviewBoxesView(itemReviewEnvironment(context), job, item, context.closingCallAction, place,
                                          row, parent);
    };
    context.makeChosenCallRow = [context](const Job &job, const JobItem &item, const JobAction &action,
                                          std::function<void()> onCancel, std::function<void()> onSucceeded,
                                          QWidget *parent) -> QWidget * {
        if (!context.theme)
            return nullptr;
        return new JobCallRow(itemReviewEnvironment(context), item, job, action, std::move(onCancel),
                              std::move(onSucceeded), parent);
    };
    context.makeItemList = [context](const Job &job, const JobRun &run, std::function<void(const QUuid &)> onShowRun,
                                     QWidget *parent) -> QWidget * {
        if (!context.runner || !context.theme)
            return nullptr;
        const JobItemReviewEnvironment env = itemReviewEnvironment(context);
        JobItemList::Options options;
        options.onShowRun = onShowRun;
        options.scrollTo = context.scrollPageTo;
        options.runsHere = [](const Job &shown) { return runsOnThisComputer(shown); };
        // Each row is the page's result item row, led by the list's open row and selection.
        options.rowFactory = [context, job, onShowRun](const JobItemListEntry &entry,
                                                       JobItemListContext *list) -> QWidget * {
            JobResultItemRow::Given given{entry.row, entry.lasting, entry.filedBy, job, {}, false, {}};
            if (entry.isEarlier && entry.lasting && onShowRun) {
                const QPointer<JobRunner> runner = context.runner;
                const JobItem lasting = *entry.lasting;
                given.onShowRun = [runner, lasting, onShowRun] {
                    if (runner)
                        if (const std::optional<JobRun> filed = runner->runWithId(lasting.lastRunId))
                            onShowRun(filed->id);
                };
            }
            auto *row = new JobResultItemRow(context, given);
            const QPointer<JobItemListContext> shared(list);
            row->setList(JobResultItemRow::ListHooks{[shared] { return shared ? shared->openId() : std::nullopt; },
                                                     [shared](const std::optional<QUuid> &id) {
                                                         if (shared)
                                                             shared->setOpenId(id);
                                                     },
                                                     [shared] { return shared ? shared->keyboardId() : std::nullopt; },
                                                     [shared](const QUuid &id) {
                                                         if (shared)
                                                             shared->select(id);
                                                     }});
            QObject::connect(list, &JobItemListContext::openIdChanged, row, &JobResultItemRow::listChanged);
            QObject::connect(list, &JobItemListContext::keyboardIdChanged, row, &JobResultItemRow::listChanged);
            const std::optional<QUuid> itemId = entry.itemId();
            QObject::connect(list, &JobItemListContext::checkRequested, row,
                             [row, itemId](const JobItemCheckRequest &request) {
                                 if (itemId && request.itemId == *itemId)
                                     row->check();
                             });
            return row;
        };
        options.updateRow = [](QWidget *row, const JobItemListEntry &entry) {
            if (auto *itemRow = qobject_cast<JobResultItemRow *>(row))
                itemRow->setLastingItem(entry.lasting);
        };
        options.earlierItemsFactory = [env, job, run, onShowRun, context]() -> QWidget * {
            JobEarlierItemsView::Options earlier;
            earlier.onShowRun = onShowRun;
            earlier.snoozedRow = [context, job](const JobItem &item, bool isOnlyRow) -> QWidget * {
                std::optional<JobRun> filed;
                if (context.runner)
                    filed = context.runner->runWithId(item.lastRunId);
                return new JobResultItemRow(
                    context,
                    JobResultItemRow::Given{JobItemListModel::rowForItem(item), item, filed, job, {}, isOnlyRow, {}});
            };
            return new JobEarlierItemsView(env, job, run, earlier);
        };
        auto *list = new JobItemList(*context.theme, *context.runner, job, run, options, parent);
        return list;
    };
}

// ---- JobItemReviewBoxesView ----

QList<JobItemReviewBoxesView::Box> JobItemReviewBoxesView::boxesFor(const JobItem &item, const Job &job, bool rejecting,
                                                                    bool hasCallAction, JobItemBoxesPlace place)
{
    Q_UNUSED(job);
    QList<Box> boxes;
    const bool open = item.status == JobItemStatus::new_ || item.status == JobItemStatus::waiting;
    if (place == JobItemBoxesPlace::aboveStatus) {
        if (open && item.type == JobItemType::draft)
            boxes << Box::draft;
        if (item.type == JobItemType::images && !item.paths.isEmpty())
            boxes << Box::images;
        if (item.type == JobItemType::question)
            boxes << Box::question;
        return boxes;
    }
    if (open && item.pendingUpdate)
        boxes << Box::newerFiling;
    if (open && item.worktree && item.type == JobItemType::diff)
        boxes << Box::worktree;
    else if (open && hasCallAction && item.closingCall && item.closingCall->state != JobCallRecord::State::succeeded)
        boxes << Box::call;
    if (open && rejecting)
        boxes << Box::reject;
    return boxes;
}

JobItemReviewBoxesView::JobItemReviewBoxesView(
    const JobItemReviewEnvironment &environment, const Job &job, const JobItem &item,
    std::function<std::optional<JobAction>(const JobItem &, const Job &)> callAction, JobItemBoxesPlace place,
    JobItemBoxesRowHooks row, QWidget *parent)
    : QWidget(parent)
    , m_env(environment)
    , m_job(job)
    , m_item(item)
    , m_callAction(std::move(callAction))
    , m_place(place)
    , m_row(std::move(row))
    , m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(10);
    auto *error = new ThemedLabel(*environment.theme, {}, systemFont(13),
                                  [](const Theme &t) { return t.fixed(FixedColor::dangerRed); });
    error->setTextFormat(Qt::PlainText);
    error->setWrapping(true);
    error->hide();
    m_error = error;
    if (m_env.runner)
        connect(m_env.runner, &JobRunner::itemsChanged, this, [this](const QUuid &jobId) {
            if (jobId != m_item.jobId || !m_env.runner)
                return;
            if (const std::optional<JobItem> current = m_env.runner->itemWithId(m_item.jobId, m_item.id))
                if (!(*current == m_item))
                    setItem(*current);
        });
    rebuild();
}

void JobItemReviewBoxesView::showError(const std::optional<QString> &error)
{
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
}

bool JobItemReviewBoxesView::hasCallAction() const
{
    if (m_row.rowShowsChosenCall && m_row.rowShowsChosenCall())
        return false;
    return m_callAction && m_callAction(m_item, m_job).has_value();
}

void JobItemReviewBoxesView::setItem(const JobItem &item)
{
    m_item = item;
    if (boxesFor(m_item, m_job, m_rejecting, hasCallAction(), m_place) != m_boxes) {
        rebuild();
        return;
    }
    // The same boxes: each takes the item in place.
    for (int i = 0; i < m_boxes.size(); ++i) {
        QWidget *widget = m_widgets.at(i);
        switch (m_boxes.at(i)) {
        case Box::draft:
            static_cast<JobDraftBox *>(widget)->setItem(item);
            static_cast<JobDraftBox *>(widget)->setLocked(item.closingCall &&
                                                          item.closingCall->state == JobCallRecord::State::calling);
            break;
        case Box::newerFiling:
            static_cast<JobSourceChangedBox *>(widget)->setItem(item);
            break;
        case Box::question:
            static_cast<JobQuestionBox *>(widget)->setItem(item);
            break;
        case Box::images:
            static_cast<JobImagesBox *>(widget)->setItem(item);
            break;
        case Box::call:
            static_cast<JobCallRow *>(widget)->setItem(item);
            break;
        case Box::worktree:
        case Box::reject:
            break;
        }
    }
}

void JobItemReviewBoxesView::rebuild()
{
    for (QWidget *widget : std::as_const(m_widgets))
        discardWidgetLater(widget);
    m_widgets.clear();
    m_column->removeWidget(m_error);
    const std::optional<JobAction> callAction =
        hasCallAction() ? m_callAction(m_item, m_job) : std::optional<JobAction>();
    m_boxes = boxesFor(m_item, m_job, m_rejecting, callAction.has_value(), m_place);
    Theme &theme = *m_env.theme;
    const auto onError = [self = QPointer<JobItemReviewBoxesView>(this)](const std::optional<QString> &error) {
        if (self)
            self->showError(error);
    };
    for (Box box : std::as_const(m_boxes)) {
        QWidget *widget = nullptr;
        switch (box) {
        case Box::draft:
            widget = new JobDraftBox(m_env, m_item,
                                     m_item.closingCall && m_item.closingCall->state == JobCallRecord::State::calling);
            break;
        case Box::newerFiling:
            widget = new JobSourceChangedBox(m_env, m_item, {}, onError);
            break;
        case Box::question:
            widget = new JobQuestionBox(m_env, m_item, m_job, true, onError);
            break;
        case Box::images:
            widget = new JobImagesBox(m_env, m_item);
            break;
        case Box::worktree: {
            // In a row, Reject opens the row's closing box; alone, the reason box stands here.
            std::function<void()> onReject = m_row.onReject;
            if (!onReject)
                onReject = [self = QPointer<JobItemReviewBoxesView>(this)] {
                    if (self) {
                        self->m_rejecting = true;
                        self->rebuild();
                    }
                };
            auto *buttons = new JobDiffButtons(m_env, m_item, m_job, std::move(onReject), onError);
            if (m_row.makeDiffTrailing)
                if (QWidget *trailing = m_row.makeDiffTrailing(buttons))
                    buttons->addTrailing(trailing);
            widget = buttons;
            break;
        }
        case Box::call:
            widget = new JobCallRow(m_env, m_item, m_job, *callAction, {}, {});
            break;
        case Box::reject: {
            JobWhyBox::Options why;
            why.closing = JobItemClosing::reject;
            why.itemType = m_item.type;
            why.text = m_reason;
            if (m_item.worktree && m_item.worktree->branch.startsWith(QStringLiteral("job/")))
                why.deletesBranch = m_deletesBranch;
            const QPointer<JobItemReviewBoxesView> self(this);
            why.onTextChanged = [self](const QString &text) {
                if (self)
                    self->m_reason = text;
            };
            why.onDeletesBranchChanged = [self](bool on) {
                if (self)
                    self->m_deletesBranch = on;
            };
            why.onConfirm = [self] {
                if (self)
                    self->reject(self->m_reason, self->m_deletesBranch);
            };
            why.onCancel = [self] {
                if (self) {
                    self->m_rejecting = false;
                    self->rebuild();
                }
            };
            widget = new JobWhyBox(theme, why);
            break;
        }
        }
        m_widgets.append(widget);
        m_column->addWidget(widget);
    }
    m_column->addWidget(m_error);
    setVisible(!m_boxes.isEmpty() || !m_error->text().isEmpty());
}

void JobItemReviewBoxesView::reject(const QString &reason, bool deleteBranch)
{
    if (!m_env.runner)
        return;
    showError(std::nullopt);
    rejectTask(QPointer<JobItemReviewBoxesView>(this), m_env.runner, m_item.jobId, m_item.id, deleteBranch,
               reason.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(reason), m_env.now());
}

QCoro::Task<> JobItemReviewBoxesView::rejectTask(QPointer<JobItemReviewBoxesView> self, QPointer<JobRunner> runner,
                                                 QUuid jobId, QUuid itemId, bool deleteBranch,
                                                 std::optional<QString> reason, QDateTime date)
{
    std::optional<QString> error;
    try {
        QCoro::Task<std::optional<QString>> rejecting =
            runner->rejectWorktreeItem(jobId, itemId, deleteBranch, reason, date);
        error = co_await std::move(rejecting);
    } catch (const Error &failure) {
        error = failure.description();
    }
    if (!self)
        co_return;
    self->showError(error);
    if (!error) {
        self->m_rejecting = false;
        self->m_reason.clear();
        self->rebuild();
    }
}

} // namespace bramblet
