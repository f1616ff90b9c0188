#pragma once

// A job's page on the right of the Jobs page: a fixed header (name, facts, confirmation state, Run
// Now with Run with Input, the job's menu) over a scroll area with the page of the shown run and the
// list of all runs, or an empty state with Test Run. A run's output can replace the whole page. The
// page is made for one job and keeps its view state (input popover, output page, run details) for
// as long as that job stays selected; it follows the runner and the job operations, redrawing once
// per burst of changes.

#include "job_views/JobDetailModels.h"
#include "job_views/JobPagesContext.h"
#include "ui/RedrawBurst.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace bramblet {

class JobDetailsDisclosure;
class JobMoreButton;
class JobStartTextForm;
class JobClickableRow;

class JobDetailView : public QWidget {
    Q_OBJECT

public:
    // `selectedRunId` reads and `selectRun` writes the panel store's run selection.
    JobDetailView(JobPagesContext context, QUuid jobId, std::function<void()> onDelete, QWidget *parent = nullptr);

    QUuid jobId() const { return m_jobId; }
    std::optional<Job> job() const;
    QList<JobRun> runs() const;
    std::optional<JobRun> shownRun() const;
    std::optional<JobRun> latestRun() const;
    QString factsText() const;

    // Page operations.
    void selectRun(const QUuid &runId);
    void showOutput(const JobRun &run);
    void reviewJob();
    void beginInput();
    void runNow();
    void runWithInput();
    void testRun();
    void setShowsRunDetails(bool shows);

    bool isEnteringInput() const { return m_isEnteringInput; }
    QString inputText() const { return m_inputText; }
    void setInputText(const QString &text) { m_inputText = text; }
    std::optional<QUuid> outputRunId() const { return m_outputRunId; }
    bool showsRunDetails() const { return m_showsRunDetails; }

    // The form of the open Run with Input popover; null while it is closed.
    JobStartTextForm *inputForm() const;
    QToolButton *runNowButton() const { return m_runNow; }
    JobMoreButton *moreButton() const { return m_more; }
    QWidget *header() const { return m_header; }
    JobDetailsDisclosure *runsSection() const { return m_runsSection; }
    QList<JobClickableRow *> runRows() const { return m_runRows; }
    // The "More for this job" menu as it stands.
    QMenu *buildMoreMenu(QWidget *parent = nullptr);

    void rebuild();

private:
    void buildHeader(const Job &job, const QList<JobRun> &runs);
    QWidget *buildRunRow(const Job &job, const JobRun &run, bool shown);
    QWidget *standInRunPage(const Job &job, const JobRun &run);
    void openInputPopover();
    void scrollTo(const QUuid &id, bool animated);

    JobPagesContext m_context;
    QUuid m_jobId;
    std::function<void()> m_onDelete;
    bool m_isEnteringInput = false;
    QString m_inputText;
    std::optional<QUuid> m_outputRunId;
    bool m_showsRunDetails = false;
    RedrawBurst m_burst{this, [this] { rebuild(); }};
    bool m_runsOpen = false;
    std::optional<QUuid> m_runPageFor;
    std::optional<QUuid> m_seenRunId; // the selected run the page last heard of
    QPointer<QWidget> m_runPage;

    QVBoxLayout *m_layout;
    QWidget *m_header = nullptr;
    QWidget *m_body = nullptr;
    QScrollArea *m_scroll = nullptr;
    QToolButton *m_runNow = nullptr;
    JobMoreButton *m_more = nullptr;
    JobDetailsDisclosure *m_runsSection = nullptr;
    QList<JobClickableRow *> m_runRows;
    QPointer<QWidget> m_popover;
};

} // namespace bramblet
