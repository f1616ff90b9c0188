#pragma once

// Below a run's items: what else of the job waits or was decided lately. Runs whose agent waits for
// Run Agent, the snoozed items with when they come back, and the items done or dismissed in the
// last 30 days with Reopen, each section behind a disclosure line that starts closed. The open
// items of earlier runs are not listed here: the item list shows them among its rows.
//
// The lists are worked out afresh from the runner's published items and runs (plain functions in
// JobEarlierItems); the view keeps only which sections are open and the failure texts of Reopen
// and Run Agent, per item or run.

#include "job_views/JobItemReviewEnvironment.h"
#include "jobs/JobItem.h"
#include "jobs/JobRun.h"
#include "jobs/JobSnooze.h"
#include "model/Job.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace bramblet {

class JobDisclosureLine;

namespace JobEarlierItems {

// Runs of the job other than the shown one, not of an action, ended, whose agent waits; newest first.
QList<JobRun> waitingRuns(const QList<JobRun> &runsNewestFirst, const QUuid &shownRunId);
// Open items (of an inbox group, or named by the shown run and open) snoozed past now; the one
// that comes back first leads.
QList<JobItem> snoozedItems(const QList<JobItem> &items, const QSet<QUuid> &shownIds, const QDateTime &now);
// Items of the status closed in the last 30 days, newest first.
QList<JobItem> closedItems(const QList<JobItem> &items, JobItemStatus status, const QUuid &jobId, const QDateTime &now);
// "Snoozed (2)", "Done · last 30 days (1)".
QString sectionTitle(JobItemSection section, int count);
QString sectionHelp(JobItemSection section);
// "WAITING FOR RUN AGENT (1)".
QString waitingHeading(int count);

} // namespace JobEarlierItems

class JobEarlierItemsView : public QWidget {
    Q_OBJECT

public:
    struct Options {
        std::function<void(const QUuid &runId)> onShowRun;
        // The row of a snoozed item (the run page's result item row); empty: a closed-item row.
        std::function<QWidget *(const JobItem &item, bool isOnlyRow)> snoozedRow;
        // The command results of a waiting run; empty: none.
        std::function<QWidget *(const JobRun &run)> commandResults;
    };

    JobEarlierItemsView(const JobItemReviewEnvironment &environment, Job job, JobRun shownRun, Options options,
                        QWidget *parent = nullptr);

    void setJobAndRun(const Job &job, const JobRun &shownRun);
    void refresh();

    bool isExpanded(JobItemSection section) const { return m_expanded.contains(int(section)); }
    void toggle(JobItemSection section);
    JobDisclosureLine *sectionLine(JobItemSection section) const { return m_lines.value(int(section)); }
    std::optional<QString> errorFor(const QUuid &id) const;

    void showRun(const JobItem &item);
    void reopen(const JobItem &item);
    void runAgent(const JobRun &run);
    void dismissAgentStep(const JobRun &run);

private:
    void startAgent(const QUuid &runId);
    void setError(const QUuid &id, std::optional<QString> text);

    JobItemReviewEnvironment m_env;
    Job m_job;
    JobRun m_shownRun;
    Options m_options;
    QSet<int> m_expanded;
    QHash<QUuid, QString> m_errors;
    QVBoxLayout *m_stack;
    QHash<int, JobDisclosureLine *> m_lines;
    bool m_refreshQueued = false;
};

} // namespace bramblet
