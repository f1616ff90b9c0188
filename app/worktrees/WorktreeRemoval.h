#pragma once

// Everything removing one worktree would touch, gathered before the user is asked: what git
// would discard, the branch against its base, the agents, terminals, services and views that work
// in the folder, and the other programs running from it (each known by pid and start time, so
// that only these are stopped later). The confirmation text is built from it.

#include "model/GitWorktree.h"
#include "model/Project.h"
#include "processes/FolderProcess.h"
#include "worktrees/WorktreeRecords.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace bramblet {

struct WorktreeRemoval {
    GitWorktree worktree;
    Project project;
    WorktreeRemovalCheck check;
    std::optional<WorktreeBranchStatus> branchStatus;
    int agentCount = 0;
    int terminalCount = 0;
    QStringList serviceNames;
    QStringList viewNames;
    QStringList processNames;       // each name once, in the order first found
    QList<FolderProcess> processes; // the programs the user agrees to stop

    // "Remove and Delete Branch" is offered only when the base holds every commit of the branch.
    bool canDeleteBranch() const { return branchStatus && branchStatus->commitsNotInBase == 0; }
    QString confirmationMessage() const;

    bool operator==(const WorktreeRemoval &) const = default;
};

} // namespace bramblet
