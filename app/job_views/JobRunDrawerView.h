#pragma once

// A job run as a tab of the file drawer: a slim header with the job's name and a way back to the
// job's runs on the Jobs page, and below it the run's page, or a sentence when the job or the run
// is gone. It follows the runner and the job operations.

#include "job_views/JobPagesContext.h"
#include "ui/RedrawBurst.h"
#include "ui/ThemeFill.h"

#include <QUuid>

class QVBoxLayout;

namespace bramblet {

class JobRunDrawerView : public ThemeFill {
    Q_OBJECT

public:
    JobRunDrawerView(JobPagesContext context, QUuid jobId, QUuid runId, QWidget *parent = nullptr);

    QString titleText() const { return m_title; }
    QString buttonText() const { return m_button; }
    QString sentence() const { return m_sentence; }
    void showAllRuns();
    void rebuild();

private:
    JobPagesContext m_context;
    QUuid m_jobId;
    QUuid m_runId;
    QVBoxLayout *m_layout;
    QString m_title, m_button, m_sentence;
    RedrawBurst m_burst{this, [this] { rebuild(); }};
    std::optional<JobRunState> m_drawnState;
};

// What the drawer calls for a job run tab.
QWidget *makeJobRunDrawerView(const JobPagesContext &context, const QUuid &jobId, const QUuid &runId);

} // namespace bramblet
