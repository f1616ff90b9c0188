#pragma once

// The job runner's answers to the worktree code about the worktrees it makes for job items: the
// registry of known job worktrees, the runner's marker in a git folder, and git run on a job
// worktree with the runner's protective options and environment. The program gives one to the
// drawer and the worktree store, so a job item's folder is never read as a plain checkout.

#include "worktrees/JobWorktreeLookup.h"

namespace bramblet {

class LiveJobWorktreeLookup : public JobWorktreeLookup {
public:
    Known lookupKnown(const QString &path) const override;
    std::optional<QString> openingProblem(const QString &path) const override;
    QCoro::Task<std::optional<QString>> reviewProblem(QString path) override;
    bool hasJobMarker(const QString &gitDirectory) const override;
    QCoro::Task<DeviceCommand::Result> runJobGit(QStringList arguments, GitAccess access) override;
    QStringList safeGitOptions() const override;
};

} // namespace bramblet
