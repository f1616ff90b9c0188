#pragma once

// The worktree port over the program's one worktree store: the state feeds it the project folders,
// the setting and the "became active" refreshes, and the views reach the store through `store()`.

#include "state/StateNeighbours.h"

#include <memory>

namespace bramblet {

class JobWorktreeLookup;

class LiveWorktrees : public WorktreePort {
public:
    // `jobs`: what the job runner knows of its job worktrees; none knows no job worktrees.
    explicit LiveWorktrees(std::shared_ptr<JobWorktreeLookup> jobs = nullptr);
    ~LiveWorktrees() override;

    void setEnabled(bool enabled) override;
    void startTracking(const QStringList &folders) override;
    void refreshAll() override;
    std::optional<GitCheckoutLocation> location(const QString &projectFolder) const override;
    QList<GitWorktree> worktreesOfProject(const Project &project) const override;
    WorktreeStore *store() const override { return m_store.get(); }

private:
    std::unique_ptr<WorktreeStore> m_store;
};

} // namespace bramblet
