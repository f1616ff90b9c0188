#pragma once

// Making the worktree of an item action: its branch under "job/", the base commit it starts from,
// git's worktree-add beside the repository, and the marker file "bramblet-job" in the worktree's
// own git folder that tells it apart from the user's worktrees. A creation that fails after git
// made the worktree removes the worktree and the branch again, so nothing unmarked is left behind.
// Also the paragraph that tells the agent how to work there.

#include "jobs/JobItemWorktree.h"
#include "model/JobAction.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

namespace bramblet::JobWorktree {

// Lower-case ASCII letters and digits; one "-" for each run of anything else; none at the ends.
QString slug(const QString &text);
// The slug, at most 40 characters (a long one keeps 31 and a hash), "item" when empty.
QString branchSlug(const QString &text);
// "job/" + branchSlug(job name) + "/".
QString branchName(const QString &jobName);
// Twice `count` lower-case hex digits from the system's random generator.
QString randomHex(int count);

// Writes the marker file; none, or why it failed.
using MarkerWrite = std::function<std::optional<QString>(const QString &path, const QByteArray &content)>;
std::optional<QString> writeMarker(const QString &path, const QByteArray &content);

// Makes the planned worktree (path, checkout, branch and run folder set). Throws JobWorktreeError.
QCoro::Task<JobItemWorktree> create(JobItemWorktree plan, JobWorktreeBase base, MarkerWrite markerWrite = writeMarker);
// The branch label and commit the worktree starts from. Throws JobWorktreeError.
QCoro::Task<std::pair<QString, QString>> resolveBase(JobWorktreeBase base, QString checkout);
// The branch checked out in the folder; none on a detached head or a failure.
QCoro::Task<std::optional<QString>> currentBranch(QString folder);

// The paragraph about the worktree in the agent's prompt.
QString agentInstructions(const JobAction &action);

} // namespace bramblet::JobWorktree
