#pragma once

// The values the worktree operations hand back: what a removal would discard, how a worktree's
// branch stands against the repository's default branch, a repository's branches, and what a
// creation made. Plain records, compared field by field.

#include "model/GitWorktree.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace bramblet {

// What removing a worktree would throw away.
struct WorktreeRemovalCheck {
    QSet<QString> uncommittedFiles; // relative paths; untracked files one by one, the new path of a rename
    qint64 commitsOnNoBranch = 0;   // reachable from HEAD, contained in no branch, remote branch or tag
    bool hasSubmodules = false;     // a submodule is checked out in the worktree
    bool isLocked = false;
    std::optional<QString> lockReason;

    bool operator==(const WorktreeRemovalCheck &) const = default;
};

// The worktree's branch against the repository's default branch.
struct WorktreeBranchStatus {
    QString branch;
    QString base;
    qint64 commitsNotInBase = 0;

    bool operator==(const WorktreeBranchStatus &) const = default;
};

// A repository's branches and the base a new branch starts from.
struct WorktreeBranches {
    QStringList local;  // without "refs/heads/"
    QStringList remote; // without "refs/remotes/", so "origin/login"
    std::optional<QString> defaultBranch;

    bool operator==(const WorktreeBranches &) const = default;
};

// A new worktree, and one line per included file that could not be copied into it.
struct WorktreeCreation {
    GitWorktree worktree;
    QStringList failedCopies;

    bool operator==(const WorktreeCreation &) const = default;
};

} // namespace bramblet
