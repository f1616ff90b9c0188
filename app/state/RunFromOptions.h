#pragma once

// What a service's Run From menu offers: the other worktrees of its project's repository into which
// its folder translates, in git's order, and the one it runs from now (none while it runs from its
// own folder). Nothing for a service without a project folder or a command.

#include "model/GitWorktree.h"
#include "model/Project.h"

#include <QList>

#include <optional>

namespace bramblet {

struct RunFromOptions {
    std::optional<Project> project;
    QList<GitWorktree> worktrees;
    std::optional<GitWorktree> current;
    bool operator==(const RunFromOptions &) const = default;
};

} // namespace bramblet
