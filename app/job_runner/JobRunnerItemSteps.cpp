// The steps of action runs that work in worktrees, of automatic actions and of rebuilding an item
// run's command after a restart. Until they are written, a worktree run ends with a clear message
// and nothing starts by itself.

#include "job_runner/JobRunner.h"

namespace bramblet {

void JobRunner::startAutomaticActions(JobRun &, const Job &, const QDateTime &) {}

void JobRunner::recordActionRunOutcome(const JobRun &) {}

void JobRunner::prepareWorktree(const JobItemWorktree &, const JobRun &run)
{
    endRun(run, QStringLiteral("Bramblet can't make job worktrees yet."));
}

QCoro::Task<> JobRunner::finishWorktreeRun(JobRun run, JobItemWorktree, Job job, std::optional<qint32>)
{
    finishRun(run, job);
    co_return;
}

std::optional<JobCommand> JobRunner::rebuildItemRunCommand(const JobRun &, const Job &) const
{
    return std::nullopt;
}

} // namespace bramblet
