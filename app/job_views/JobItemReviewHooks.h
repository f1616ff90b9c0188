#pragma once

// Puts the item review into a run's page: the page's item list becomes JobItemList (its rows the
// page's result item rows, under them the job's earlier items) and an open row shows the review
// boxes of its item. Whoever fills a JobRunPageContext (the jobs pages, through fromOperations)
// calls installItemReview on it.

#include "job_views/JobItemReviewEnvironment.h"
#include "job_views/JobRunPageContext.h"
#include "jobs/JobItem.h"
#include "model/Job.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace bramblet {

class JobRunner;

// The review environment of a run page's context.
JobItemReviewEnvironment itemReviewEnvironment(const JobRunPageContext &context);
// Fills the context's makeItemList and makeItemReviewBoxes.
void installItemReview(JobRunPageContext &context);

// The review boxes of one open item, chosen by its kind and state, kept current as the runner
// publishes the item: a box that stays is updated in place (a draft being typed keeps its text and
// focus), the set is rebuilt only when it changes.
class JobItemReviewBoxesView : public QWidget {
    Q_OBJECT

public:
    // `worktree` is the diff buttons of an open change; its summary, details and a check's result
    // stand in the row's Details.
    enum class Box { draft, newerFiling, question, images, worktree, call, reject };

    JobItemReviewBoxesView(const JobItemReviewEnvironment &environment, const Job &job, const JobItem &item,
                           std::function<std::optional<JobAction>(const JobItem &, const Job &)> callAction = {},
                           JobItemBoxesPlace place = JobItemBoxesPlace::belowStatus, JobItemBoxesRowHooks row = {},
                           QWidget *parent = nullptr);

    // Which boxes an item shows in that place, in order.
    static QList<Box> boxesFor(const JobItem &item, const Job &job, bool rejecting, bool hasCallAction,
                               JobItemBoxesPlace place);

    void setItem(const JobItem &item);
    // The row chose or forgot a call of its own: the item's call box goes or comes back.
    void recheckCall() { setItem(m_item); }
    QList<Box> boxes() const { return m_boxes; }
    QLabel *errorLabel() const { return m_error; }

private:
    void rebuild();
    bool hasCallAction() const;
    void showError(const std::optional<QString> &error);
    void reject(const QString &reason, bool deleteBranch);
    // Deferred work: it reaches the view only through `self`.
    static QCoro::Task<> rejectTask(QPointer<JobItemReviewBoxesView> self, QPointer<JobRunner> runner, QUuid jobId,
                                    QUuid itemId, bool deleteBranch, std::optional<QString> reason, QDateTime date);

    JobItemReviewEnvironment m_env;
    Job m_job;
    JobItem m_item;
    std::function<std::optional<JobAction>(const JobItem &, const Job &)> m_callAction;
    JobItemBoxesPlace m_place;
    JobItemBoxesRowHooks m_row;
    bool m_rejecting = false;
    QString m_reason;
    bool m_deletesBranch = false;
    QList<Box> m_boxes;
    QList<QWidget *> m_widgets;
    QVBoxLayout *m_column;
    QLabel *m_error;
};

} // namespace bramblet
