/*
 * Decides from plain records how action runs start, what their worktrees report and how their
 * results count. After a run, its result rows are narrowed to candidates, each candidate can be
 * held against the limits, and a start is counted per calendar day. Decisions and run outcomes
 * then feed two separate streaks in the same record, rejections and automatic failures, which
 * share one threshold. The functions keep no state of their own; the counting ones change the
 * record passed in, so storing it is left to the caller.
 */
#include "job_runner/JobActionRunRules.h"

#include <QSet>

namespace bramblet::JobActionRunRules {

QStringList codeFiles(const JobItemWorktree &worktree)
{
    QStringList files;
    for (const JobWorktreeFile &file : worktree.files)
        if (file.runsCode)
            files.append(file.path);
    return files;
}

// The order of the checks sets which state wins. An action without a test command gives notRun
// even when the worktree has a problem, and a problem hides an unfinished run. Tests start at once
// only when the list of code files is empty, since those files wait for a review first.
JobWorktreeTests keptWorktreeTests(const JobRun &run, const Job &job, const JobItemWorktree &worktree,
                                   const QStringList &codeFiles)
{
    const std::optional<JobAction> action = run.actionId ? job.actionWithId(*run.actionId) : std::nullopt;
    if (!action || !action->effectiveTestCommand())
        return JobWorktreeTests::notRun;
    if (worktree.problem)
        return JobWorktreeTests::worktreeProblem;
    if (run.state != JobRunState::finished)
        return JobWorktreeTests::runDidNotFinish;
    if (!codeFiles.isEmpty())
        return JobWorktreeTests::waitingForReview;
    return JobWorktreeTests::running;
}

QString commitMessage(const Job &job, const JobRun &run)
{
    const std::optional<JobAction> action = run.actionId ? job.actionWithId(*run.actionId) : std::nullopt;
    return job.name + QStringLiteral(": ") + (action ? action->name : QStringLiteral("Action")) +
        QStringLiteral(" on ") + (run.actionInput ? run.actionInput->key : QStringLiteral("an item"));
}

QList<AutomaticCandidate> automaticCandidates(const JobRun &run, const Job &job,
                                              const std::function<std::optional<JobItem>(const QUuid &)> &itemWithId)
{
    QList<AutomaticCandidate> candidates;
    if (!run.result)
        return candidates;
    // A result may name the same item in several rows; the set lets the first row decide, so one
    // item can't become two candidates.
    QSet<QUuid> met;
    for (const JobResultItem &row : run.result->items) {
        if (!row.itemId || met.contains(*row.itemId))
            continue;
        met.insert(*row.itemId);
        const std::optional<JobItem> item = itemWithId(*row.itemId);
        // The item is judged as it is now, not as the result row described it. Items that an
        // action run filed are left out, which keeps automatic actions from setting off further
        // ones in a chain.
        if (!item || item->createdByRunId != run.id || item->filedByActionRun || item->status != JobItemStatus::new_)
            continue;
        for (const QString &name : item->actions) {
            const std::optional<JobAction> action = job.actionNamed(name);
            if (action && action->kind == JobActionKind::run && action->runsAutomatically) {
                candidates.append({*item, *action});
                break;
            }
        }
    }
    return candidates;
}

// Returns the first limit that applies, so the order decides which reason is reported: a paused
// state hides a missing approval, and both hide the counts. Counts are those before this start, so
// with 4 started in this run a fifth may go, and with 5 it is held back.
std::optional<JobAutomaticStartLimit> automaticStartLimit(const Job &job, const JobAction &action,
                                                          const AutomaticLimits &limits)
{
    if (limits.paused)
        return JobAutomaticStartLimit::paused;
    if (!limits.approved)
        return JobAutomaticStartLimit::notApproved;
    if (limits.startedThisRun >= maximumAutomaticStartsPerRun)
        return JobAutomaticStartLimit::perRun;
    if (limits.jobRunsToday >= limits.jobDailyLimit || limits.allRunsToday >= limits.allDailyLimit)
        return JobAutomaticStartLimit::dailyLimit;
    if (action.usesWorktree) {
        if (job.harness.id() != QLatin1String("claude") || action.testCommand.trimmed().isEmpty() ||
            !limits.sandboxAvailable)
            return JobAutomaticStartLimit::actionCantRun;
        if (limits.worktreesWaiting >= maximumWorktreesWaiting)
            return JobAutomaticStartLimit::tooManyWorktrees;
    }
    return std::nullopt;
}

void countAutomaticStart(JobActionRecord &record, const QDateTime &date, const QTimeZone &zone)
{
    // The day is taken in the given zone. At UTC+2, a start at 23:30 UTC falls on the next local
    // day, and that day's midnight is stored as 22:00 UTC, which converts back to the same date in
    // the comparison above.
    const QDate day = date.toTimeZone(zone).date();
    const bool sameDay = record.automaticRunsDay && record.automaticRunsDay->toTimeZone(zone).date() == day;
    record.automaticRunsToday = (sameDay ? record.automaticRunsToday : 0) + 1;
    record.automaticRunsDay = QDateTime(day, QTime(0, 0), zone).toUTC();
}

bool countDecision(JobActionRecord &record, JobItemDecision::Kind kind)
{
    using Kind = JobItemDecision::Kind;
    switch (kind) {
    case Kind::approvedUnchanged:
        ++record.approvedUnchanged;
        record.rejectionsInARow = 0;
        break;
    case Kind::approvedEdited:
        ++record.approvedEdited;
        record.rejectionsInARow = 0;
        break;
    case Kind::rejected:
    case Kind::dismissed:
        ++record.rejected;
        ++record.rejectionsInARow;
        break;
    // These two say nothing about the quality of the proposal, so they neither extend nor reset
    // the rejection streak.
    case Kind::addedToTodo:
    case Kind::doneByAgent:
        break;
    }
    return record.rejectionsInARow >= turnOffAfterInARow;
}

std::optional<bool> countActionRunOutcome(JobActionRecord &record, const JobRun &run)
{
    if (!run.actionId || !hasEnded(run.state))
        return std::nullopt;
    const bool failed = run.countsAsFailure();
    // Runs that were stopped or skipped are kept out of the automatic streak: they neither
    // lengthen it nor reset it. A failed run started another way still raises failedRuns, but
    // leaves the streak as it was.
    const bool automatic = run.trigger == JobRunTrigger::automatic && run.state != JobRunState::stopped &&
        run.state != JobRunState::skipped;
    if (!failed && !automatic)
        return std::nullopt;
    if (failed)
        ++record.failedRuns;
    if (automatic)
        record.automaticFailuresInARow = failed ? record.automaticFailuresInARow + 1 : 0;
    return record.automaticFailuresInARow >= turnOffAfterInARow;
}

} // namespace bramblet::JobActionRunRules
