/*
 * Hands each worktree call to the one WorktreeStore made in the constructor and turns its location
 * map into an optional answer, keeping no state besides the store.
 */
#include "state/LiveWorktrees.h"

#include "worktrees/WorktreeStore.h"

namespace bramblet {

LiveWorktrees::LiveWorktrees(std::shared_ptr<JobWorktreeLookup> jobs)
    : m_store(std::make_unique<WorktreeStore>(std::move(jobs)))
{}

LiveWorktrees::~LiveWorktrees() = default;

void LiveWorktrees::setEnabled(bool enabled)
{
    m_store->setEnabled(enabled);
}

void LiveWorktrees::startTracking(const QStringList &folders)
{
    m_store->startTracking(folders);
}

void LiveWorktrees::refreshAll()
{
    m_store->refreshAll();
}

std::optional<GitCheckoutLocation> LiveWorktrees::location(const QString &projectFolder) const
{
    // The end iterator stands for a folder without an entry and must not be dereferenced, so it
    // becomes nullopt.
    const auto it = m_store->locations().constFind(projectFolder);
    if (it == m_store->locations().cend()) {
        return std::nullopt;
    }
    return *it;
}

QList<GitWorktree> LiveWorktrees::worktreesOfProject(const Project &project) const
{
    return m_store->worktreesOfProject(project);
}

} // namespace bramblet
