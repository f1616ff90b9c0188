/*
 * Answers which other git worktrees a folder has, from the worktree store where it knows the
 * folder and otherwise from lists read in the background. `worktreesOf` never waits: on a miss it
 * starts `read` and returns nothing, and `changed` tells callers to ask again. `m_lists` caches
 * finished reads by normalized root, `m_reading` holds the roots under way, and `m_generation`
 * lets `refresh` void results still to come.
 */
#include "shell/sidebar/SidebarWorktrees.h"

#include "model/Paths.h"
#include "state/GitWorktreeList.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "worktrees/WorktreeStore.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <optional>

namespace bramblet {

SidebarWorktrees::SidebarWorktrees(AppState &state, QObject *parent)
    : QObject(parent)
    , m_state(state)
{
    // The store's lists change when git's worktree administration changes, whoever changed it.
    if (WorktreeStore *store = neighboursOf(state).worktrees->store()) {
        connect(store, &WorktreeStore::otherWorktreesChanged, this, &SidebarWorktrees::changed);
        connect(store, &WorktreeStore::enabledChanged, this, &SidebarWorktrees::changed);
    }
}

bool SidebarWorktrees::isEnabled() const
{
    return settingsStoreOf(m_state).settings().experimental.worktrees;
}

bool SidebarWorktrees::isRepository(const Project &project)
{
    return findGitRepositoryRoot(paths::normalize(project.rootPath)).has_value();
}

QList<GitWorktree> SidebarWorktrees::worktreesOf(const Project &project)
{
    if (!isEnabled()) {
        return {};
    }
    const QList<GitWorktree> known = neighboursOf(m_state).worktrees->worktreesOfProject(project);
    const WorktreeStore *store = neighboursOf(m_state).worktrees->store();
    // An empty answer is final when the store knows the folder as a repository; otherwise the
    // lists read here are tried.
    if (!known.isEmpty() || (store != nullptr && store->isRepositoryProject(project))) {
        return known;
    }
    const QString root = paths::normalize(project.rootPath);
    // A cached empty list counts as a hit, so a repository without other worktrees is not read
    // again on each call.
    if (const auto it = m_lists.constFind(root); it != m_lists.cend()) {
        return *it;
    }
    if (isRepository(project)) {
        read(root);
    }
    return {};
}

std::optional<GitWorktree> SidebarWorktrees::worktreeContaining(const QString &path, const Project &project)
{
    const QString standard = paths::normalize(path);
    std::optional<GitWorktree> best;
    for (const GitWorktree &worktree : worktreesOf(project)) {
        // The added slash keeps "/r/ab" from counting as inside "/r/a". Of nested matches the
        // longest path wins, so the innermost worktree is returned.
        const bool inside = standard == worktree.path || standard.startsWith(worktree.path + u'/');
        if (inside && (!best || worktree.path.size() > best->path.size())) {
            best = worktree;
        }
    }
    return best;
}

void SidebarWorktrees::refresh()
{
    m_lists.clear();
    m_reading.clear();
    // Reads already running carry the old number and drop their result. Clearing `m_reading` above
    // lets the same roots be read afresh meanwhile.
    ++m_generation;
    emit changed();
}

void SidebarWorktrees::read(const QString &root)
{
    if (m_reading.contains(root)) {
        return;
    }
    m_reading.insert(root);
    const int generation = m_generation;
    QCoro::connect(listGitWorktrees(root), this, [this, root, generation](const QList<GitWorktree> &all) {
        // Returns before touching `m_reading`, where the root may by now stand for a newer read.
        if (generation != m_generation) {
            return;
        }
        m_reading.remove(root);
        // The checkout holding the folder is the folder's own, not another worktree.
        std::optional<QString> own;
        for (const GitWorktree &worktree : all) {
            const bool holds = root == worktree.path || root.startsWith(worktree.path + u'/');
            if (holds && (!own || worktree.path.size() > own->size())) {
                own = worktree.path;
            }
        }
        QList<GitWorktree> others;
        for (const GitWorktree &worktree : all) {
            // If no checkout holds the folder, `own` is empty and equals no path, so only bare
            // entries are left out.
            if (!worktree.isBare && worktree.path != own) {
                others.append(worktree);
            }
        }
        m_lists.insert(root, others);
        emit changed();
    });
}

} // namespace bramblet
