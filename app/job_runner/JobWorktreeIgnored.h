#pragma once

// Copying the ignored files an action names (a dependency folder, a build cache, a template
// settings file) from the checkout into a new worktree. A path is refused when it could carry keys
// or passwords, code that runs by itself, a link out of the worktree or another repository; an
// environment file inside a copied folder is taken out of the copy again. What was copied and what
// was left out is recorded on the worktree.

#include "jobs/JobIgnoredPathRule.h"
#include "jobs/JobItemWorktree.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

namespace bramblet::JobWorktree {

// Why the path in the checkout may not be copied (missing, a link, leading outside), or none.
std::optional<QString> ignoredPathSourceProblem(const QString &path, const QString &checkout);
// Whether a link resolves inside the root, dangling ones resolved by their text.
bool linkStaysInside(const QString &link, const QString &root);

struct CopiedFolderCheck {
    std::optional<QString> problem;
    QStringList environmentFiles; // relative to the top of the repository
};
// Checks a copy: no nested repository, no link leading out of the worktree; lists the
// environment files in it.
CopiedFolderCheck checkCopiedFolder(const QString &copy, const QString &path, const QString &worktree);
// Copies one path from the checkout into the worktree and checks the copy. Returns the problem
// text (the copy is removed again) or the environment files taken out of it. Throws
// JobWorktreeError when a copy that must go can't be removed.
CopiedFolderCheck copyIgnoredPath(const QString &path, const QString &checkout, const QString &worktree);

// Copies each path git ignores, in order, and records the outcome on the worktree. Throws
// JobWorktreeError when a refused copy can't be removed again.
QCoro::Task<JobItemWorktree> copyIgnoredPaths(QStringList paths, JobItemWorktree worktree,
                                              QStringList codeFilePatterns);

} // namespace bramblet::JobWorktree
