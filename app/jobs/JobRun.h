#pragma once

// The record of one run of a job: what it was given (harness, folder, command line, prompt, the
// item or answer it works on, the limits in force), what happened (state, dates, exit code, the
// commands run before the agent) and what came back (result, final message, denials, cost). Kept as
// runs/<runId>/run.json in the job's folder, in the job-file JSON form, read strictly: a required
// key missing, a wrong kind or an unknown state text makes the whole file unreadable.

#include "jobs/JobActionInput.h"
#include "jobs/JobItemWorktree.h"
#include "jobs/JobResult.h"
#include "model/AgentType.h"
#include "model/EnumText.h"
#include "model/Job.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace bramblet {

enum class JobRunState { queued, running, finished, failed, timedOut, stopped, interrupted, skipped };
EnumNames<JobRunState> enumNames(JobRunState);
// Every state after running.
bool hasEnded(JobRunState state);

enum class JobRunTrigger { scheduled, late, manual, test, api, item, input, automatic, answer };
EnumNames<JobRunTrigger> enumNames(JobRunTrigger);

enum class JobCommandOutcome { agentRan, noOutput, waitingForAgent, dismissed, commandsOnly, commandFailed };
EnumNames<JobCommandOutcome> enumNames(JobCommandOutcome);

// The verdict of a run as the pages and the API show it; the first three are the result statuses.
enum class JobRunOutcome { ok, attention, failed, running, queued, skipped, stopped };
EnumNames<JobRunOutcome> enumNames(JobRunOutcome);

enum class JobAutomaticStartLimit { perRun, dailyLimit, paused, notApproved, tooManyWorktrees, actionCantRun };
EnumNames<JobAutomaticStartLimit> enumNames(JobAutomaticStartLimit);

struct JobTokens {
    qint64 input = 0;
    qint64 output = 0;
    std::optional<qint64> cacheRead;
    std::optional<qint64> cacheCreation;

    static JobTokens fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const JobTokens &) const = default;
};

// One tool use the agent program's permission settings refused; the input is the tool's input
// object as JSON text, parsed where its fields are needed.
struct JobDenial {
    QString toolName;
    std::optional<QString> input;

    // The input parsed as a JSON object; empty when absent, not JSON or not an object.
    QJsonObject inputObject() const;
    // What the agent tried: the first non-empty text among the input's "command", "file_path",
    // "notebook_path", "url", "pattern" and "path", else the whole input.
    std::optional<QString> inputSummary() const;
    // The permission rules that would allow this use next time, the most fitting first; never
    // empty. `folder` is the folder the run worked in.
    QStringList permissionRules(const QString &folder) const;
    // The path as a file rule writes it: relative inside the folder, else "/" + the absolute path.
    static QString rulePath(const QString &path, const QString &folder);

    static JobDenial fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const JobDenial &) const = default;
};

// One shell command run before the agent; its output lies in files of the run folder.
struct JobCommandResult {
    QString label;
    QString command;
    QString folder;
    QDateTime startedAt;
    double duration = 0;         // seconds
    std::optional<int> exitCode; // none when the process was killed
    bool timedOut = false;
    std::optional<bool> stopped;
    qint64 stdoutBytes = 0;
    qint64 stderrBytes = 0;
    bool printedOutput = false;

    // A short status: "Exit 0", "Killed", "Stopped", "Stopped after the time limit".
    QString statusText() const;
    // The first command that timed out, was killed or exited non-zero; none when all succeeded.
    bool failed() const;
    // What the run does once its commands have finished; never `dismissed`.
    static JobCommandOutcome outcomeForAgent(JobAgentStart agentStart, JobCommandFailure failure,
                                             const QList<JobCommandResult> &results);
    // The sentence that ends a run whose command failed.
    static QString failureText(const QList<JobCommandResult> &results);

    static JobCommandResult fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const JobCommandResult &) const = default;
};

// The command under way while a run's commands run; held in memory only.
struct JobCommandProgress {
    qint64 index = 0;
    qint64 count = 0;
    QString label;

    // "Running 2 of 3: tests"
    QString text() const;

    bool operator==(const JobCommandProgress &) const = default;
};

// What happened to the automatic actions of one run's new items.
struct JobAutomaticStarts {
    qint64 started = 0;
    qint64 leftForYou = 0;
    QList<JobAutomaticStartLimit> limits; // each once, in the order first met

    // One action held back by the limit.
    void noteLimit(JobAutomaticStartLimit limit);

    static JobAutomaticStarts fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const JobAutomaticStarts &) const = default;
};

struct JobRun {
    QUuid id;
    QUuid jobId;
    JobRunTrigger trigger = JobRunTrigger::manual;
    std::optional<QDateTime> scheduledFor;
    QDateTime startedAt;
    std::optional<QDateTime> finishedAt;
    JobRunState state = JobRunState::queued;
    std::optional<QString> skipReason;
    std::optional<QString> sessionId;
    AgentType harness = AgentType::claude();
    QString folder;
    QStringList command;
    QString settingsHash;
    QString prompt;
    std::optional<JobResult> result;
    std::optional<QString> resultError;
    std::optional<QString> finalMessage;
    std::optional<QString> errorMessage;
    QList<JobDenial> denials;
    std::optional<double> costUSD;
    std::optional<JobTokens> tokens;
    std::optional<qint64> turns;
    std::optional<int> exitCode;
    std::optional<int> pid;
    std::optional<QDateTime> processStartTime;
    std::optional<QDateTime> seenAt;
    std::optional<QStringList> droppedActions;
    std::optional<QStringList> itemProblems;
    std::optional<qint64> memoryWritesDropped;
    std::optional<QStringList> memoryProblems;
    std::optional<QUuid> actionId;
    std::optional<QUuid> itemId;
    std::optional<JobActionInput> actionInput;
    std::optional<QString> note;
    std::optional<bool> noteFromAPI; // absent reads as false
    std::optional<QString> input;
    std::optional<bool> inputFromAPI; // absent reads as false
    std::optional<JobItemWorktree> worktree;
    std::optional<JobAutomaticStarts> automaticStarts;
    std::optional<JobLimits> limits;
    std::optional<JobAnswerInput> answer;
    std::optional<QUuid> answersRunId;
    std::optional<QList<JobCommandResult>> commandResults; // absent for a job without commands
    std::optional<JobCommandOutcome> commandOutcome;

    bool isActive() const { return !hasEnded(state); }
    bool isActionRun() const { return actionId.has_value(); }
    bool isNoteFromAPI() const { return noteFromAPI.value_or(false); }
    bool isInputFromAPI() const { return inputFromAPI.value_or(false); }

    JobRunOutcome outcome() const;
    // One line describing the run: the result's title, else a text for its state.
    QString statusText() const;
    // The run consisted of commands only (or printed nothing) and every command exited 0 in time.
    bool commandsAllSucceeded() const;
    // Counted among a job's failures in a row and an action's failed runs.
    bool countsAsFailure() const;
    // The check that a test run passed before a schedule may be turned on.
    bool finishedCleanly() const;
    // Not an action run, finished with exit 0 or none, and a result that did not fail (or, without
    // one, commands that all succeeded).
    bool countsAsSuccess() const;
    // A skipped run held back until the user confirms the job.
    bool waitsForConfirmation() const;
    qsizetype todoCount() const;

    // The narrow comparison the pages use to tell whether a run changed in a way they show: id,
    // state, end and seen dates, session, the number of command results (absent differs from
    // empty) and the command outcome. operator== compares every field.
    static bool sameForChangeDetection(const JobRun &a, const JobRun &b);

    static JobRun fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const JobRun &) const;
};

// Runs hash by their identifier alone.
size_t qHash(const JobRun &run, size_t seed = 0);

} // namespace bramblet
