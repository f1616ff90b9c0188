#pragma once

// The git worktrees the sidebar lists under a folder: those the worktree store knows, or, until
// it tracks the folder, the list read from git itself (`git worktree list --porcelain -z`, run
// in the background and parsed by GitWorktree). Only the other worktrees are listed, never the
// checkout that holds the folder. Nothing is listed while worktrees are turned off.

#include "model/GitWorktree.h"
#include "model/Project.h"

#include <QHash>
#include <QObject>
#include <QSet>

namespace bramblet {

class AppState;

class SidebarWorktrees : public QObject {
    Q_OBJECT

public:
    explicit SidebarWorktrees(AppState &state, QObject *parent = nullptr);

    bool isEnabled() const;
    // The folder lies in a git checkout.
    static bool isRepository(const Project &project);
    // Starts reading the list from git when it is not known yet; `changed` follows.
    QList<GitWorktree> worktreesOf(const Project &project);
    // The other worktree of the folder's repository that holds the path; none for the folder's
    // own checkout.
    std::optional<GitWorktree> worktreeContaining(const QString &path, const Project &project);
    // Forgets the lists read from git, so the next request reads them again.
    void refresh();
    bool isReading() const { return !m_reading.isEmpty(); }

signals:
    void changed();

private:
    void read(const QString &root);

    AppState &m_state;
    QHash<QString, QList<GitWorktree>> m_lists;
    QSet<QString> m_reading;
    int m_generation = 0;
};

} // namespace bramblet
