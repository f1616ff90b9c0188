#pragma once

// The Jobs page, the content of the dashboard's jobs tab: a 300-pixel column with the title bar
// (workspace picker, new-job menu), the banners, the jobs grouped by workspace and sorted by name
// with what waits for each, the month's cost and the Log row; beside it the selected job's page,
// the jobs log or a hint. Every selection lives in the panel store, so it outlasts the page and
// other parts open the page at a job by writing it. The page redraws once per burst of changes of
// the runner, the job operations, the state or the panel store.

#include "job_views/JobPagesContext.h"
#include "job_views/JobsPageModels.h"
#include "ui/RedrawBurst.h"
#include "ui/ThemeFill.h"

#include <QPointer>

#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace bramblet {

class JobClickableRow;
class JobDetailView;
class JobLogView;
class SettingsMenuPicker;

class JobsView : public ThemeFill {
    Q_OBJECT

public:
    JobsView(JobPagesContext context, QWidget *parent = nullptr);

    const JobsPageModel &model() const { return m_model; }
    // The job rows in list order, with their jobs' ids.
    QList<std::pair<QUuid, JobClickableRow *>> jobRows() const { return m_jobRows; }
    JobClickableRow *logRow() const { return m_logRow; }
    JobDetailView *detailView() const;
    JobLogView *logView() const;
    SettingsMenuPicker *workspacePicker() const { return m_picker; }
    std::optional<Job> jobPendingDelete() const { return m_pendingDelete; }

    // Actions.
    void selectJob(const QUuid &jobId);
    void showLog();
    void newJob(std::optional<int> templateIndex);
    void askToDelete(const Job &job);
    void confirmDelete();
    void cancelDelete();
    // The question Delete asks.
    QString deleteTitle() const;
    QString deleteMessage() const;

    void rebuild();

private:
    void rebuildLeft();
    void rebuildRight();
    QWidget *buildJobRow(const Job &job, bool selected, int waiting);
    QWidget *buildEmptyState();

    JobPagesContext m_context;
    JobsPageModel m_model;
    std::optional<Job> m_pendingDelete;
    std::optional<QUuid> m_lastFilter;
    std::optional<QUuid> m_lastSelectedJobId;
    RedrawBurst m_burst{this, [this] { rebuild(); }};
    QWidget *m_left;
    QVBoxLayout *m_leftLayout;
    QWidget *m_right;
    QVBoxLayout *m_rightLayout;
    QScrollArea *m_listScroll = nullptr;
    QList<std::pair<QUuid, JobClickableRow *>> m_jobRows;
    JobClickableRow *m_logRow = nullptr;
    SettingsMenuPicker *m_picker = nullptr;
    QPointer<JobDetailView> m_detail;
    QPointer<JobLogView> m_log;
    std::optional<QUuid> m_detailFor;
};

// The page for the dashboard's jobs tab.
QWidget *makeJobsPage(const JobPagesContext &context);

} // namespace bramblet
