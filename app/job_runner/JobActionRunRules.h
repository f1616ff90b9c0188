#pragma once

// The decisions around an action run that need nothing but records: the state its worktree's
// tests start in, its commit message; which of a run's new items start an automatic action and which limit holds one
// back; and how decisions, failures and automatic starts count in an action's record.

#include "jobs/JobItem.h"
#include "jobs/JobItemWorktree.h"
#include "jobs/JobRun.h"
#include "jobs/JobState.h"
#include "model/Job.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUuid>

#include <functional>
#include <optional>

namespace bramblet::JobActionRunRules {

// The state the tests of a kept worktree start in.
JobWorktreeTests keptWorktreeTests(const JobRun &run, const Job &job, const JobItemWorktree &worktree,
                                   const QStringList &codeFiles);
// The changed files that run code, in the worktree's order.
QStringList codeFiles(const JobItemWorktree &worktree);

// "<job>: <action> on <item key>", "Action" for a gone action, "an item" without an input.
QString commitMessage(const Job &job, const JobRun &run);

// A candidate for an automatic start: a new item this run filed and the first of its actions that
// is a run action which runs automatically.
struct AutomaticCandidate {
    JobItem item;
    JobAction action;
};
QList<AutomaticCandidate> automaticCandidates(const JobRun &run, const Job &job,
                                              const std::function<std::optional<JobItem>(const QUuid &)> &itemWithId);

// What one decision knows before it starts a candidate.
struct AutomaticLimits {
    bool paused = false;
    bool approved = false;
    qint64 startedThisRun = 0;
    qint64 jobRunsToday = 0;
    qint64 jobDailyLimit = 0;
    qint64 allRunsToday = 0;
    qint64 allDailyLimit = 0;
    bool sandboxAvailable = false;
    qint64 worktreesWaiting = 0;
};
inline constexpr qint64 maximumAutomaticStartsPerRun = 5;
inline constexpr qint64 maximumWorktreesWaiting = 10;
// The limit that leaves the candidate for the user, or none when it may start.
std::optional<JobAutomaticStartLimit> automaticStartLimit(const Job &job, const JobAction &action,
                                                          const AutomaticLimits &limits);

// An automatic start counted on the record's day (a new day starts at 1).
void countAutomaticStart(JobActionRecord &record, const QDateTime &date, const QTimeZone &zone);

// A decision on an item counted in its action's record; true when the rejections in a row reached
// three, so the action's automatic runs go off.
bool countDecision(JobActionRecord &record, JobItemDecision::Kind kind);
// An ended action run counted in its action's record; none when it doesn't count at all, else
// whether the automatic failures in a row reached three.
std::optional<bool> countActionRunOutcome(JobActionRecord &record, const JobRun &run);
inline constexpr qint64 turnOffAfterInARow = 3;

} // namespace bramblet::JobActionRunRules
