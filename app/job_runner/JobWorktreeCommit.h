#pragma once

// Committing an agent's changes in its worktree: staging, the list of changed files with their
// line counts and the files that run code marked, a refusal to commit another repository inside
// the worktree, the commit on the job branch, the new head and the whole change saved as a patch in
// the run folder. Failures end up in the record's problem; a diff check that neither says "no
// changes" nor "changes" (or runs out of time) is a problem too, never a silent skip.

#include "jobs/JobItemWorktree.h"
#include "processes/DeviceCommand.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace bramblet::JobWorktree {

struct Inspection {
    JobItemWorktree worktree;
};

inline constexpr qint64 maxDiffBytes = 2097152;

// None when the worktree folder is gone; otherwise the updated record.
QCoro::Task<std::optional<Inspection>> commitChanges(JobItemWorktree worktree, QString message,
                                                     QStringList codeFilePatterns);
// Why the change review may not open the worktree (a nested repository or a link to another
// repository in Bramblet's commit), or none.
QCoro::Task<std::optional<QString>> commitLinkProblem(JobItemWorktree worktree);

QList<JobWorktreeFile> parseChangedFiles(const QString &raw, const QString &numstat,
                                         const QStringList &codeFilePatterns);
QStringList gitlinkPaths(const QString &raw);
QStringList gitlinkPathsInTree(const QString &listing);
// What `git diff --cached --quiet` said: 0 nothing staged, 1 changes staged, anything else (or a
// time-out) that it couldn't tell.
enum class StagedCheck { nothingStaged, changesStaged, unknown };
StagedCheck stagedCheckOf(const DeviceCommand::Result &quietDiff);

// The diff as "changes.diff" holds it: cut at 2 MiB with a note.
QByteArray cappedDiff(const QByteArray &diff);

} // namespace bramblet::JobWorktree
