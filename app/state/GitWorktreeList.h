#pragma once

// The worktrees of the git repository that holds a folder, as git lists them (the main checkout
// first), read by a `git worktree list` child without blocking the GUI thread.

#include "model/GitWorktree.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

namespace bramblet {

// Empty when the folder is in no repository, git is missing or takes longer than ten seconds.
QCoro::Task<QList<GitWorktree>> listGitWorktrees(QString folder);

// Branch name, or the first seven characters of the head commit of a detached worktree.
QString worktreeTitle(const GitWorktree &worktree);

} // namespace bramblet
