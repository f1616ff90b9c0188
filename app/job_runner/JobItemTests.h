#pragma once

// The parts of an item's tests that need no runner: the sandboxed run an item's tests get (its
// environment, home, runtime folders and sandbox), stopping a running test through its keeper, and
// writing the outcome into the item and the run only while they still hold the same worktree. A
// failing outcome shows the item as unseen again.

#include "job_runner/JobSandbox.h"
#include "jobs/JobItem.h"
#include "jobs/JobRun.h"

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

namespace bramblet::JobItemTests {

// The sandboxed run of `command` on the worktree, with the job process environment of the run
// (without the git isolation: the sandbox adds it), the login shell and the job's time limit.
JobWorktree::SandboxedTestRun testRun(const QString &command, const JobItemWorktree &worktree, qint64 timeoutMinutes,
                                      const QString &tokenFile, const QString &profileFolder, const QUuid &jobId,
                                      const QUuid &runId, JobTestProcess *process);

// Stops the item's running test, when one has started: its keeper kills the whole tree. Blocking
// for a moment (the keeper's kill): call it off the GUI thread.
void kill(JobTestProcess &process);

// Writes the outcome when the record still holds a worktree at `path`; returns whether it did.
bool applyOutcome(JobItem &item, const QString &path, const JobWorktree::TestOutcome &outcome);
bool applyOutcome(JobRun &run, const QString &path, const JobWorktree::TestOutcome &outcome);

// Whether the tests' state asks for the user's eyes again.
bool isFailing(JobWorktreeTests tests);

} // namespace bramblet::JobItemTests

namespace bramblet::JobWorktree {

// Removes an unchanged worktree of a closed item (HEAD and branch still at Bramblet's commit),
// deleting its job branch. Anything changed, a removal error or a flag that is off leaves it alone.
// Never throws.
QCoro::Task<> removeWorktreeIfUnchanged(JobItemWorktree worktree, bool itemWasOpen);

} // namespace bramblet::JobWorktree
