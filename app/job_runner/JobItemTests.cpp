/*
 * Gathers what a sandboxed test run of a job item needs, ends such a run, and writes its outcome
 * back to the item or run whose worktree was tested. testRun reads the application's environment
 * once and derives the shell and the job's environment from that copy; kill finds the process
 * through the pid stored in JobTestProcess. The last function removes a worktree, but only after
 * its checks report no problem.
 */
#include "job_runner/JobItemTests.h"

#include "job_runner/JobProcess.h"
#include "job_runner/JobProcessEnvironment.h"
#include "job_runner/JobWorktreeChecks.h"
#include "job_runner/JobWorktreeError.h"
#include "model/RuntimeFolder.h"

namespace bramblet::JobItemTests {

JobWorktree::SandboxedTestRun testRun(const QString &command, const JobItemWorktree &worktree, qint64 timeoutMinutes,
                                      const QString &tokenFile, const QString &profileFolder, const QUuid &jobId,
                                      const QUuid &runId, JobTestProcess *process)
{
    const JobEnvironment application = currentEnvironment();
    JobWorktree::SandboxedTestRun run;
    run.testCommand = command;
    run.worktree = worktree;
    run.tokenFile = tokenFile;
    run.profileFolder = profileFolder;
    run.home = jobHomeFolder();
    run.runtimeFolder = application.value(QStringLiteral("XDG_RUNTIME_DIR"));
    try {
        run.privateFolder = paths::privateRuntimeFolder();
    } catch (const std::exception &) {
        // No private folder of ours to hide then.
    }
    run.loginShell = loginShellPath(application);
    run.environment = jobProcessEnvironment(jobId, runId, run.loginShell, false, application);
    run.timeLimitSeconds = static_cast<double>(timeoutMinutes) * 60;
    run.process = process;
    return run;
}

void kill(JobTestProcess &process)
{
    std::optional<std::int32_t> pid;
    {
        // The lock covers only the copying of the pid, so the signal is sent without holding it;
        // without a stored pid nothing is killed.
        const std::lock_guard guard(process.lock);
        pid = process.storedPid;
    }
    if (pid)
        forceKillProcessGroup(*pid);
}

bool isFailing(JobWorktreeTests tests)
{
    return tests == JobWorktreeTests::failed || tests == JobWorktreeTests::timedOut ||
        tests == JobWorktreeTests::noSandbox || tests == JobWorktreeTests::couldNotRun;
}

bool applyOutcome(JobItem &item, const QString &path, const JobWorktree::TestOutcome &outcome)
{
    // An outcome can come back after the item lost its worktree or got another; the path check
    // then leaves the item untouched and returns false.
    if (!item.worktree || item.worktree->path != path)
        return false;
    JobWorktree::applyTestOutcome(*item.worktree, outcome);
    if (isFailing(outcome.tests))
        item.seenAt.reset();
    return true;
}

bool applyOutcome(JobRun &run, const QString &path, const JobWorktree::TestOutcome &outcome)
{
    if (!run.worktree || run.worktree->path != path)
        return false;
    JobWorktree::applyTestOutcome(*run.worktree, outcome);
    return true;
}

} // namespace bramblet::JobItemTests

namespace bramblet::JobWorktree {

// The worktree is taken by value because the coroutine still needs it after a co_await, when a
// caller's own object may be gone.
QCoro::Task<> removeWorktreeIfUnchanged(JobItemWorktree worktree, bool itemWasOpen)
{
    if (!itemWasOpen || worktree.gitDirectory.isEmpty() || !worktree.headCommit)
        co_return;
    const QStringList problems = co_await checkHead(worktree);
    if (!problems.isEmpty())
        co_return;
    try {
        co_await remove(worktree, worktree.branch.startsWith(QLatin1String("job/")));
    } catch (const JobWorktreeError &) {
        // The worktree then stays where it is; the leftover list offers it again.
    }
}

} // namespace bramblet::JobWorktree
