#pragma once

// What a run's page shows, decided without widgets: which sections stand on the page and in what
// order, the status symbol and its tone, the confirmation sentence, the buttons of the link row and
// of the "More for this run" menu with their tooltips, the running line, the denied-tools heading,
// the order of the result rows, the error lines worth showing for an agent that doesn't report its
// refusals, the command rows of the "Commands" section and the text of the output view. The
// widgets in JobRunView and its neighbours draw these and forward clicks; tests read them as tables.

#include "job_runner/JobEventFormat.h"
#include "jobs/JobApproval.h"
#include "jobs/JobItem.h"
#include "jobs/JobRun.h"
#include "model/Job.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace bramblet {

// The platform colours a status symbol takes; not theme roles.
enum class JobRunTone { green, orange, red, accent, secondary };

struct JobRunStatusLook {
    QString symbol;
    JobRunTone tone = JobRunTone::secondary;
    bool operator==(const JobRunStatusLook &) const = default;
};
JobRunStatusLook jobRunStatusLook(JobRunOutcome outcome);

// The sections of the page, top to bottom.
enum class JobRunSection {
    compactStatus,
    fullHeader,
    testDenials,
    actionBox,
    givenTexts,
    commands,
    agentStep,
    runningLine,
    summary,
    figures,
    // The sections are laid out in this order: the item list of an embedded page follows the
    // running line of an active run and the summary and figures of a finished one.
    itemList,
    resultItems,
    droppedActions,
    itemProblems,
    memoryProblems,
    automaticStarts,
    errorText,
    finalMessage,
    deniedTools,
    codexHint,
    data,
    details,
};

struct JobRunPageFacts {
    bool embedded = false;           // the creator can show other runs of the job
    bool hasCommandProgress = false; // the runner is running one of the run's commands
    bool hasActionBox = false;       // an item or typed fields to show for an action run
    bool hasGivenTexts = false;
    bool codexHintHasLines = false; // the agent's error output names refused actions
    bool detailsShown = true;       // the creator hides the details (always true without its choice)
};
QList<JobRunSection> jobRunSections(const JobRun &run, const JobRunPageFacts &facts);

// The compact line of an embedded page stays silent for runs that went well, run or wait.
bool jobRunShowsCompactStatus(const JobRun &run);
// The name of an action run's action, "Deleted action" once the job no longer has it; empty for
// a run of the job itself.
QString jobRunActionName(const Job &job, const JobRun &run);
// The sentence under the header of a run skipped until the person confirms the job; none once
// the job is confirmed.
std::optional<QString> jobRunConfirmationText(const JobApprovalStatus &status);
// The error text of a run without result, and whether it is shown in red.
struct JobRunErrorText {
    QString text;
    bool flagged = false;
    bool operator==(const JobRunErrorText &) const = default;
};
std::optional<JobRunErrorText> jobRunErrorText(const JobRun &run);

// The flags the link row and its menu work from.
struct JobRunLinkFacts {
    bool inGitRepo = false; // the run's folder lies in a repository (never for a skipped run)
    bool canOpen = false;   // the run's conversation can be opened
    std::optional<QString> worktreeProblem;
    bool showsOpenInSidebar = false; // the creator offers "Open in Sidebar"
    bool needsConfirmation = false;  // skipped until the job is confirmed
    bool isApproved = true;          // the job's confirmation, read only when it needs one
};
JobRunLinkFacts jobRunLinkFacts(const JobRun &run, bool folderInGitRepo, bool canOpen,
                                std::optional<QString> worktreeProblem, bool showsOpenInSidebar);

enum class JobRunLink { openConversation, changes, showOutput, openInSidebar, review };

struct JobRunButton {
    JobRunLink link = JobRunLink::openConversation;
    QString title;
    bool enabled = true;
    QString tooltip;
    bool operator==(const JobRunButton &) const = default;
};

struct JobRunLinkRow {
    QList<JobRunButton> buttons; // "Changes" or "Open Conversation", then "Review" when needed
    bool showsMenu = false;
    QList<JobRunButton> menu; // the "More for this run" entries
    bool operator==(const JobRunLinkRow &) const = default;
};
// `harnessName` names the agent in the conversation tooltip.
JobRunLinkRow jobRunLinkRow(const JobRun &run, const JobRunLinkFacts &facts, const QString &harnessName);
// The buttons a job page puts into its menu for one run.
QList<JobRunButton> jobRunCommands(const JobRun &run, const JobRunLinkFacts &facts, const QString &harnessName);

QString jobRunConversationTooltip(const JobRun &run, bool canOpen, const QString &harnessName);
QString jobRunChangesTooltip(const JobRun &run);
// "The worktree is gone" for a worktree without its git folder, else why it can't be opened.
std::optional<QString> jobRunWorktreeProblem(const JobRun &run);

// The status text of the waiting or running line at `now`.
QString jobRunRunningText(const JobRun &run, const std::optional<JobCommandProgress> &progress, const QDateTime &now);
// The newest activity lines the running line shows, oldest first.
QStringList jobRunActivityLines(const QStringList &activity);
inline constexpr int jobRunActivityLinesShown = 14;

// The heading over the denied tools, and the sentence about the schedule turned on with some.
QString jobRunDeniedToolsHeading(const JobRun &run, const QString &agentName);
std::optional<QString> jobRunScheduleDenialText(const Job &job);
// The tooltip of a denied tool row's "Allow".
QString jobDenialAllowTooltip(const QString &firstRule, const QString &toolName, bool forAction);
// The first candidate rule already allowed, for "Allowed: <rule>".
std::optional<QString> jobDenialAllowedRule(const QStringList &candidates, const QStringList &allowedTools);

// The indexes of the result's rows in the order shown: rows whose filed item waits for the person
// first, each group in the result's order. `waits` says it for each row.
QList<int> jobResultRowOrder(const QList<bool> &waits);
// Every row opens as the run's only one when exactly one row has a key.
bool jobResultRowsAreOnly(const QList<JobResultItem> &items);

// Lines of the agent's error output that name refused actions: the last ten.
QStringList jobCodexHintLines(const QString &stderrTail);
inline constexpr qint64 jobCodexHintReadLimit = 16384;

// The "Commands" section.
enum class JobCommandTone { green, secondary, red };
struct JobCommandRowLook {
    QString symbol;
    JobCommandTone symbolTone = JobCommandTone::green;
    QString statusText; // "Exit 0 · 2 min 5 s"
    bool statusIsError = false;
    bool operator==(const JobCommandRowLook &) const = default;
};
JobCommandRowLook jobCommandRowLook(const JobCommandResult &result);
bool jobCommandShowsProgressRow(qsizetype resultCount, const std::optional<JobCommandProgress> &progress);
// What an output panel shows of a file's text.
QString jobCommandShownOutput(const QString &text);
QString jobCommandRevealTooltip(const QString &fileName, const QString &sectionTitle, const QString &label);
inline constexpr qint64 jobCommandOutputReadLimit = 65536;

// The output view: the readable lines of the event stream, the final message (left out for plain
// text, whose lines are the message already) and the error output; "No output." when empty.
QStringList jobOutputLines(const QString &events, const QString &stderrText, JobEventFormat format);
QString jobOutputRawText(const QString &events);
inline constexpr qint64 jobOutputEventsReadLimit = 1048576;
inline constexpr qint64 jobOutputStderrReadLimit = 65536;
// The event format of a harness's command-line program; plain text when it names none.
JobEventFormat jobOutputFormatForHarness(const QString &harnessId);

} // namespace bramblet
