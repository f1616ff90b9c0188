#pragma once

// What a job's page, its header and run rows, the review sheet, the jobs log and a run's drawer tab
// show, decided from plain inputs and returned as view models the widgets draw. Texts from agents
// and job files are carried as plain text; the widgets never read them as markup.

#include "job_runner/JobBlockers.h"
#include "job_views/JobsPageModels.h"
#include "jobs/JobApproval.h"
#include "jobs/JobDefinitionReview.h"
#include "jobs/JobLog.h"
#include "jobs/JobReviewSummary.h"
#include "jobs/JobRun.h"
#include "model/Job.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace bramblet {

// ---- A job's page --------------------------------------------------------------------------

// The run the page shows: the selected one when it is the job's, else the newest that was not
// skipped, else the newest; none without runs.
std::optional<JobRun> shownJobRun(const QList<JobRun> &runs, const std::optional<QUuid> &selectedRunId);
// The newest run that was not skipped, else the newest.
std::optional<JobRun> latestJobRun(const QList<JobRun> &runs);

struct JobScheduleStateInput {
    Job job;
    bool paused = false;
    bool runsOnThisComputer = false;
    std::optional<QDateTime> nextDate;
    JobScheduleBlocker blocker;
    QDateTime now;
};
// "runs only when started", "next Tue 09:00", "schedule off until a test run passes", ...
QString jobScheduleStateText(const JobScheduleStateInput &input);
// "Failed yesterday 17:40 · schedule off until a test run passes"
QString jobFactsText(const std::optional<JobRun> &shownRun, const QString &scheduleState, const QDateTime &now);

// The empty state's hint and the confirmation notice's explanation.
QString jobNoRunsHint(bool scheduleOn);
std::optional<QString> jobApprovalExplanation(const JobApprovalStatus &status);

// "Run Now", "API", "Test Run" or nothing, for the run rows; "Run with Input", "Scheduled", ...
// for the header's "Trigger: " fact.
std::optional<QString> jobRunRowTriggerWord(JobRunTrigger trigger);
QString jobRunTriggerTitle(JobRunTrigger trigger);

struct JobRunRowModel {
    QString symbol;
    JobMarkColor color = JobMarkColor::secondary;
    QString statusText;
    bool dimmed = false;   // skipped runs
    bool showsDot = false; // an unseen run that ended
    QString detailText;
};
JobRunRowModel jobRunRowModel(const JobRun &run, const std::optional<QString> &actionName, const QDateTime &now);

// The facts at the top of the "More for this job" menu.
struct JobHeaderFactsInput {
    std::optional<QString> projectName;
    QString scheduleSummary;
    std::optional<JobRun> shownRun;
    bool harnessReportsCost = false;
    double monthCost = 0;
    QString agentName; // of the shown run's harness
};
QStringList jobHeaderFacts(const JobHeaderFactsInput &input);

// ---- The review sheet ----------------------------------------------------------------------

struct JobReviewSheetInput {
    std::optional<Job> job;
    JobApprovalStatus status;
    QList<JobDefinitionChange> changes;
    QList<JobReviewSummaryLine> summary;
    std::optional<JobLogEntry> source;
    QString followUp;
    // Whether the job's definition differs from the confirmed one (a changed status says so).
    bool changedWhileOpen = false;
    QString sourceDateText; // the source entry's date as the locale writes it
};

struct JobReviewSheetModel {
    QString title;
    bool jobMissing = false;
    QStringList notes;
    // Shown instead of the changes when the list is empty.
    std::optional<QString> message;
    bool messageIsError = false;
    QString heading;
    QList<JobReviewSummaryLine> summary;
    QList<JobDefinitionChange> capabilityChanges;
    QList<JobDefinitionChange> otherChanges;
    bool showsRevert = false;
    bool confirmEnabled = false;
};
JobReviewSheetModel jobReviewSheetModel(const JobReviewSheetInput &input);
extern const char *const jobChangedWhileOpenNote;

// ---- The jobs log --------------------------------------------------------------------------

QString jobActorTitle(JobActor actor);

struct JobLogViewModel {
    QList<JobLogEntry> rows; // the newest 2000 that pass the filters
    std::optional<QString> note;
    std::optional<QString> emptyHeading;
    QList<std::pair<QUuid, QString>> jobChoices;
};
inline constexpr int jobLogRowLimit = 2000;
JobLogViewModel jobLogViewModel(const QList<JobLogEntry> &entries, const JobLogFilter &filter, const QString &logPath);
// The job's name a row shows: the line's own, else the job's current name, else none.
std::optional<QString> jobLogRowJobName(const JobLogEntry &entry, const std::optional<QString> &currentName);
extern const char *const jobLogExplanation;

// ---- A run in the file drawer --------------------------------------------------------------

struct JobRunDrawerModel {
    QString title;
    std::optional<QString> buttonTitle;
    std::optional<QString> sentence; // instead of the run's page
};
JobRunDrawerModel jobRunDrawerModel(const std::optional<Job> &job, bool runExists);

} // namespace bramblet
