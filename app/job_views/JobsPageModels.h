#pragma once

// What the Jobs page, its rows, the job actions menu and the status bar's jobs item show and do,
// decided from plain inputs: each function takes what the views read from the operations, the
// runner and the panel store, and returns a view model that the widgets only draw. Nothing here
// reads a clock or a store of its own, so every decision is tested as a table.

#include "job_runner/JobBlockers.h"
#include "jobs/JobApproval.h"
#include "jobs/JobRun.h"
#include "model/Job.h"
#include "model/Workspace.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace bramblet {

// The colour roles the pages draw texts with; the widgets map them to the theme.
enum class JobTextRole { textStrong, text, textSecondary, textTertiary };
// Fixed colours of marks and counts (the desktop's named colours), besides the theme's.
enum class JobMarkColor { amber, red, orange, green, accent, secondary };

// The sum of the costs of the runs (skipped ones aside) that started in the same calendar month as
// `now`, in local time.
double costThisMonth(const QList<JobRun> &runs, const QDateTime &now);
// Names sorted as people sort them: case ignored, digits by value; equal names keep their order.
void sortJobsByName(QList<Job> &jobs);

// ---- The Jobs page -------------------------------------------------------------------------

struct JobsPageInput {
    QList<Workspace> workspaces;
    std::optional<QUuid> workspaceFilter;
    std::optional<QUuid> selectedJobId;
    QHash<QUuid, QList<JobRun>> runsByJob;
    std::optional<QString> upgradeApprovalFailure;
    bool confirmAgain = false;
    QDateTime now;
};

struct JobsPageGroup {
    QUuid workspaceId;
    QString name;
    QList<Job> jobs;
};

struct JobsPageModel {
    // Workspaces that have jobs, in the state's order: the picker's options after "All Workspaces".
    QList<std::pair<QUuid, QString>> workspacesWithJobs;
    bool showsPicker = false;
    std::optional<QUuid> effectiveFilter;
    QList<JobsPageGroup> groups;
    std::optional<Job> selectedJob;
    double monthCost = 0;
    std::optional<QString> confirmAgainDetail;
    bool isEmpty() const { return groups.isEmpty(); }
};

JobsPageModel jobsPageModel(const JobsPageInput &input);
// "Showing All Workspaces. Pick the workspace whose jobs are listed."
QString workspacePickerTooltip(const JobsPageModel &model);
// "Jobs this month: $1.20 at API prices"
QString monthCostText(double cost);
extern const char *const monthCostTooltip;

// The four templates, in menu order: title, symbol and description.
struct JobTemplateInfo {
    int templateIndex = 0; // JobSheetTarget::Template
    QString title;
    QString symbol;
    QString description;
};
QList<JobTemplateInfo> jobTemplateInfos();

// ---- Rows of the list ----------------------------------------------------------------------

struct JobListRowInput {
    Job job;
    QList<JobRun> runs; // newest first
    JobApprovalStatus status;
    std::optional<QString> projectName;
    bool runsOnThisComputer = false;
    bool isSelected = false;
    int waitingCount = 0;
    QDateTime now;
    // The next slot of the schedule after now, when it runs here.
    std::optional<QDateTime> nextDate;
};

enum class JobRowMark { none, notConfirmed, running, failed, attention };

struct JobListRowModel {
    QString name;
    JobTextRole nameRole = JobTextRole::text;
    bool nameMedium = false;
    JobRowMark mark = JobRowMark::none;
    std::optional<int> count;
    QString countTooltip;
};

// The row as drawn on every redraw; `nextDate` is not read.
JobListRowModel jobListRowModel(const JobListRowInput &input);
// The texts the row shows only on hover, made when asked: dates and the next slot cost more than
// the whole row.
QString jobListRowMarkTooltip(const JobListRowInput &input, JobRowMark mark);
QString jobListRowTooltip(const JobListRowInput &input);

// ---- The job actions menu ------------------------------------------------------------------

struct JobMenuEntry {
    enum class Kind {
        runNow,
        testRun,
        edit,
        separator,
        turnScheduleOff,
        turnScheduleOn,
        runScheduleHere,
        openLastConversation,
        duplicate,
        remove
    };
    Kind kind = Kind::separator;
    QString title;
    bool enabled = true;
    bool destructive = false;
    std::optional<QUuid> runId; // the run "Open Last Conversation" opens
    bool operator==(const JobMenuEntry &) const = default;
};

struct JobMenuInput {
    Job job;
    bool includesRunNow = true;
    bool hasActiveRun = false;
    bool runsOnThisComputer = false;
    JobScheduleBlocker blocker;
    QList<JobRun> runs; // newest first
    // Whether the run's conversation can be opened now.
    std::function<bool(const JobRun &)> canOpenConversation;
};

QList<JobMenuEntry> jobActionsMenu(const JobMenuInput &input);

// ---- The status bar's jobs item ------------------------------------------------------------

struct JobsStatusBarInput {
    bool paused = false;
    int waiting = 0;
    bool upgradeFailure = false;
    bool inboxHasFailures = false;
    struct Running {
        QUuid runId;
        QUuid jobId;
        QString jobName;
    };
    QList<Running> running; // runs in the state `running` whose job exists, in the runner's order
    struct Review {
        QUuid jobId;
        QString text; // "Review Nightly: The prompt changed"
    };
    QList<Review> reviews;
    bool dashboardShowsJobs = false;
};

enum class JobsStatusMode { waiting, failure, running };

struct JobsStatusBarModel {
    JobsStatusMode mode = JobsStatusMode::waiting;
    bool showsPaused = false;
    bool showsIdle = false;
    std::optional<int> count;
    bool countIsRed = false;
    std::optional<QString> runningText;
    QString tooltip;

    enum class Click { closeDashboard, showInboxRow, showJobsList, showRunningJob };
    Click click = Click::showInboxRow;
    std::optional<QUuid> clickJobId, clickRunId;

    struct MenuItem {
        enum class Kind { showJobs, review, resume, pause, separator };
        Kind kind = Kind::separator;
        QString title;
        std::optional<QUuid> jobId;
    };
    QList<MenuItem> menu;
};

JobsStatusBarModel jobsStatusBarModel(const JobsStatusBarInput &input);
// "Review Nightly: <first summary sentence>", or "Review Nightly" without one.
QString jobReviewEntryText(const QString &jobName, const std::optional<QString> &firstSentence);

} // namespace bramblet
