/*
 * Default answers without a job runner: runJobGit starts nothing and returns a fixed error text,
 * and reviewProblem passes on what openingProblem says.
 */
#include "worktrees/JobWorktreeLookup.h"

namespace bramblet {

QCoro::Task<DeviceCommand::Result> JobWorktreeLookup::runJobGit(QStringList, GitAccess)
{
    DeviceCommand::Result result;
    result.error = QStringLiteral("Bramblet can't run git on a job worktree without its job runner.");
    co_return result;
}

QCoro::Task<std::optional<QString>> JobWorktreeLookup::reviewProblem(QString path)
{
    co_return openingProblem(path);
}

} // namespace bramblet
