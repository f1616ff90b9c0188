#pragma once

// The page of one run of a job: its status (a compact line inside a job's details, a full header
// with the job's confirmation state and the run's links when it stands alone), what was given to
// the run, the commands that ran before the agent, the agent step, the waiting or running line
// with Stop, and once the run has finished its summary, figures, items, problems, error text, final
// message, denied tools and data, then its details. "Show Output" puts the run's output view in
// place of the page.
//
// The page follows the live run: it reads the runner's copy of the run (the given one once the
// runner no longer holds it) and updates its sections in place when the runner publishes runs,
// items, activity or command progress. Its view state lives in the page store under the run's id.

#include "job_views/JobPagesContext.h"
#include "job_views/JobRunPageContext.h"
#include "job_views/JobRunPageModel.h"
#include "jobs/JobRun.h"
#include "model/Job.h"

#include <QHash>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class QStackedLayout;
class QTimer;
class QAbstractButton;
class QVBoxLayout;

namespace bramblet {

class JobCommandResultsView;
class JobOutputView;
class JobResultItemRow;
class ThemedLabel;

class JobRunView : public QWidget {
    Q_OBJECT

public:
    struct Options {
        bool showsOpenInSidebar = false;
        // Called with the rule a denied tool row has just allowed.
        std::function<void(const QString &rule)> onAllow;
        // Shows another run of the job; its presence makes the page the embedded one.
        std::function<void(const QUuid &runId)> onShowRun;
        // When given, the creator decides whether the details show (then with the facts open);
        // the details' title line then calls onHideDetails.
        std::optional<bool> runDetailsShown;
        std::function<void()> onHideDetails;
    };

    JobRunView(JobRunPageContext context, Job job, JobRun run, Options options, QWidget *parent = nullptr);
    ~JobRunView() override;

    // The run's page on a job's page: it follows the page's Run Details switch, scrolls the page to
    // an item the keyboard selects in its list, and holds the item review.
    static JobRunView *forJobPage(JobRunPageContext context, const Job &job, const JobRun &run,
                                  const JobPagesContext::RunPageOptions &given, QWidget *parent = nullptr);

    // The run as the runner holds it now; the given one once the runner no longer does.
    JobRun liveRun() const;
    const Job &job() const { return m_job; }
    bool isEmbedded() const { return bool(m_options.onShowRun); }
    // The creator's switch of the details changed (see Options::runDetailsShown).
    void setRunDetailsShown(std::optional<bool> shown);

    // What the page shows now, top to bottom.
    QList<JobRunSection> sections() const { return m_sections; }
    QWidget *sectionWidget(JobRunSection section) const { return m_sectionWidgets.value(section); }
    JobRunLinkRow linkRow() const;
    bool showsOutput() const;
    void setShowsOutput(bool shows);
    JobOutputView *outputView() const { return m_output; }
    JobCommandResultsView *commandsView() const { return m_commands; }
    QList<JobResultItemRow *> resultRows() const;
    QPushButton *linkButton(JobRunLink link) const;
    QString runningText() const;
    QStringList activityLinesShown() const;

    // Run Agent: starts the agent with the commands' output, or asks for the job's review first.
    void runAgent();
    // The link row's and menu's actions.
    void activate(JobRunLink link, bool altHeld = false);

    // Updates every section from the live run; the runner's signals call it.
    void refresh();

signals:
    // A section appeared, went or changed its content.
    void updated();

private:
    void build();
    void updateHeader(const JobRun &run);
    void updateCompact(const JobRun &run);
    void updateRunningLine(const JobRun &run);
    void updateAgentStep(const JobRun &run);
    void updateResultRows(const JobRun &run);
    void updateItems();
    void rebuildSection(JobRunSection section, const JobRun &run);
    void loadCodexHint(const JobRun &run);
    QWidget *makeSection(JobRunSection section);
    std::optional<JobCommandProgress> progressOf(const JobRun &run) const;
    JobRunLinkFacts linkFacts(const JobRun &run) const;
    Job currentJob() const;

    JobRunPageContext m_context;
    Job m_job;
    JobRun m_run;
    Options m_options;

    QStackedLayout *m_stack = nullptr;
    QWidget *m_page = nullptr;
    QVBoxLayout *m_column = nullptr;
    JobOutputView *m_output = nullptr;
    QHash<JobRunSection, QWidget *> m_sectionWidgets;
    QHash<JobRunSection, QString> m_sectionKeys;
    QList<JobRunSection> m_sections;
    std::optional<JobRun> m_shownRun;
    std::optional<JobRunState> m_shownState;
    bool m_codexRequested = false; // none until the walk for ".git" has answered

    // Pieces updated in place.
    ThemedLabel *m_compactName = nullptr;
    ThemedLabel *m_compactText = nullptr;
    QWidget *m_compactSymbol = nullptr;
    QWidget *m_headerSymbol = nullptr;
    ThemedLabel *m_headerTitle = nullptr;
    ThemedLabel *m_headerActionName = nullptr;
    ThemedLabel *m_headerDetail = nullptr;
    ThemedLabel *m_confirmation = nullptr;
    QHash<JobRunLink, QPushButton *> m_linkButtons;
    QAbstractButton *m_more = nullptr;
    ThemedLabel *m_runningText = nullptr;
    QWidget *m_activity = nullptr;
    QPushButton *m_stop = nullptr;
    ThemedLabel *m_runAgentError = nullptr;
    QPushButton *m_runAgentButton = nullptr;
    JobCommandResultsView *m_commands = nullptr;
    QList<JobResultItemRow *> m_rows;
    QStringList m_rowKeys;
    QTimer *m_clock = nullptr;
};

} // namespace bramblet
