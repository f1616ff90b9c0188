#pragma once

// Git on job worktrees. Their files were written by an unattended agent and the repository may
// carry configuration that makes git start programs (hooks, a file-system monitor, clean and
// smudge filters, a pager, external diff and text conversion, a signing program, a credential
// prompt, automatic maintenance), so every git command the job code runs on them goes through
// here: a fixed environment, the protective options, and every filter driver the repository
// defines switched off. Also the shared helpers of the worktree code.

#include <QMap>
#include <QString>

namespace bramblet::JobWorktree {

// GIT_CONFIG_GLOBAL=/dev/null and the excludes and attributes files pointed at /dev/null: given to
// an agent that works in a worktree and to its sandboxed tests.
const QMap<QString, QString> &isolatedGitConfigEnvironment();

} // namespace bramblet::JobWorktree
