/*
 * Builds the job system over the application state and forwards the state's calls to it. connect
 * makes the runner first, then the operations and the closing calls, and joins them through
 * callbacks; the scheduler follows when ensureScheduler is first asked for it. Until connect has
 * run, the port's methods do nothing or answer zero or false. The callbacks hold plain pointers to
 * the runner and the operations, so they may be called only while those two exist, whereas
 * callbacks that need the state hold a StateGuard and test it before use.
 */
#include "job_runner/LiveJobs.h"

#include "job_runner/JobClosingCalls.h"
#include "job_runner/JobIdleInhibitor.h"
#include "job_runner/JobLoginEnvironment.h"
#include "job_runner/JobOperations.h"
#include "job_runner/JobProcessEnvironment.h"
#include "job_runner/JobRunner.h"
#include "job_runner/JobScheduler.h"
#include "job_runner/UserMCPServers.h"
#include "jobs/JobApprovalStore.h"
#include "jobs/JobSettingsHash.h"
#include "model/Paths.h"
#include "model/TestRun.h"
#include "state/StateAccess.h"
#include "state/WorkspaceStore.h"

namespace bramblet {

namespace {

// The task is a value parameter, so it moves into this coroutine's frame and stays there while it
// is awaited. connect drops the returned task and doesn't wait for the key.
QCoro::Task<> runDetached(QCoro::Task<> task)
{
    co_await std::move(task);
}

QCoro::Task<> reapproveDetached(JobOperations *operations)
{
    co_await operations->reapproveJobsAfterUpdate();
}

// What the items' closing calls read and write: the runner's items and runs, the operations' jobs,
// folders, pause and log, the login environment and the user's MCP servers.
JobClosingCalls::Host liveClosingCallsHost(AppState &state, JobOperations *operations, JobRunner *runner)
{
    // The guard is captured instead of a reference to the state, so a callback made after the
    // state is gone can notice that and return an empty list.
    const StateGuard holder(&state);
    JobClosingCalls::Host host;
    host.jobWithId = [operations](const QUuid &jobId) { return operations->jobWithId(jobId); };
    host.itemWithId = [runner](const QUuid &jobId, const QUuid &itemId) { return runner->itemWithId(jobId, itemId); };
    host.allItems = [runner] {
        QList<JobItem> items;
        // The runner keeps its items per job and, within a job, by key; the closing calls get them
        // as one flat list across the jobs.
        for (const JobItemFiling::ItemsByKey &byKey : runner->itemsByJob()) {
            items.append(byKey.values());
        }
        return items;
    };
    host.storeItem = [runner](const JobItem &item) { return runner->storeItem(item); };
    host.runWithId = [runner](const QUuid &runId) { return runner->runWithId(runId); };
    host.runFolders = [runner](const JobRun &run) { return runner->runFolders(run); };
    host.approvalStatus = [operations](const Job &job) { return operations->approvalStatus(job); };
    host.isPaused = [operations] { return operations->isPaused(); };
    // An action that names a project has it looked up within the job's workspace; an action
    // without one uses the job's own project.
    host.actionProject = [operations](const Job &job, const JobAction &action) {
        return action.projectId ? operations->projectInJobWorkspace(*action.projectId, job)
                                : operations->jobProject(job);
    };
    host.workspaceFolders = [holder](const Job &job) {
        QStringList folders;
        if (!holder) {
            return folders;
        }
        const QList<Workspace> workspaces = workspaceStoreOf(*holder).workspaces();
        for (const Workspace &workspace : workspaces) {
            if (workspace.id != job.workspaceId) {
                continue;
            }
            for (const Project &project : workspace.folders) {
                // The tilde is expanded before the path is standardized, so a root saved as ~/code
                // ends as a path under the home folder.
                folders.append(paths::standardize(paths::expandTilde(project.rootPath)));
            }
        }
        return folders;
    };
    // Each item has a folder of its own, made up of the jobs folder, the job's id, calls and the
    // item's id, so the calls of two items don't share one.
    host.callFolder = [runner](const QUuid &jobId, const QUuid &itemId) {
        return paths::join(paths::join(paths::join(runner->jobsFolder(), jobIdText(jobId)), QStringLiteral("calls")),
                           jobIdText(itemId));
    };
    host.appendLog = [operations](const JobLogEntry &entry) { operations->appendLog(entry); };
    host.recordDecisionForAction = [runner](const JobItem &item, const QUuid &actionId) {
        runner->recordDecisionForAction(item, actionId);
    };
    host.loadEnvironment = [] { return JobLoginEnvironment::shared().load(); };
    // The file is read again at each call, so values the user has changed since the last one are
    // picked up.
    host.loadUserServers = [] { return UserMCPServers::load(UserMCPServers::claudeConfigPath()); };
    return host;
}

} // namespace

LiveJobs::LiveJobs(Options options)
    : m_options(std::move(options))
{}

LiveJobs::~LiveJobs()
{
    // The scheduler, the calls and the operations use the runner.
    m_scheduler.reset();
    // The runner holds the plain address of the closing calls, so it has to forget them before
    // they are destroyed. There is no runner when connect was never called.
    if (m_runner) {
        m_runner->setClosingCalls(nullptr);
    }
    m_closingCalls.reset();
    // The operations go only after the scheduler and the closing calls, whose callbacks point to
    // them.
    m_operations.reset();
    m_runner.reset();
}

// The order of construction matters: the operations take the runner's pointer, and the host of the
// closing calls captures both, so each must exist before the next is made.
void LiveJobs::connect(AppState &state)
{
    JobRunner::Options options;
    options.jobsFolder = jobsFolderPathOf(state);
    // An inhibitor given in the options replaces logind's. The test flag below works the same way:
    // isTestRun decides only when the option is unset, so an explicit false wins over it.
    options.inhibitor =
        m_options.inhibitor ? m_options.inhibitor : std::shared_ptr<JobIdleInhibitor>(JobIdleInhibitor::logind());
    options.isRunningUnderTests = m_options.isRunningUnderTests.value_or(isTestRun());
    m_runner = std::make_unique<JobRunner>(options);

    JobOperations::Parts parts;
    parts.runner = m_runner.get();
    // Handed over as a function because the scheduler can't be built yet: its own callbacks need
    // the operations, which are only now being made.
    parts.scheduler = [this]() -> JobScheduler & { return ensureScheduler(); };
    m_operations = std::make_unique<JobOperations>(state, std::move(parts));

    JobOperations *operations = m_operations.get();
    const StateGuard holder(&state);
    JobRunner::Application app;
    app.jobWithId = [operations](const QUuid &jobId) { return operations->jobWithId(jobId); };
    app.allJobs = [operations] { return operations->allJobs(); };
    // A job whose project can't be found has no folder, which the runner sees as none and not as
    // an empty path.
    app.jobFolder = [operations](const Job &job) -> std::optional<QString> {
        const std::optional<Project> project = operations->jobProject(job);
        if (!project) {
            return std::nullopt;
        }
        return paths::standardize(paths::expandTilde(project->rootPath));
    };
    // An empty detail turns into no detail at all, since the operations take an optional there.
    app.updateJob = [operations](const Job &job, JobActor actor, const QString &detail) {
        operations->updateJob(job, actor, detail.isEmpty() ? std::nullopt : std::optional(detail));
    };
    app.approvalStatus = [operations](const Job &job) { return operations->approvalStatus(job); };
    // This callback and the telemetry one below test the guard first: without the state the token
    // path is empty and the event is dropped.
    app.apiTokenPath = [holder] { return holder ? apiTokenPathOf(*holder) : QString(); };
    app.track = [holder](const QString &event, const QMap<QString, QString> &properties) {
        if (holder) {
            neighboursOf(*holder).telemetry->track(event, properties);
        }
    };
    m_runner->setApplication(app);
    JobRunner::ItemApplication items;
    items.projectFolder = [operations](const Job &job, const QUuid &projectId) {
        return operations->jobFolderPath(projectId, job);
    };
    items.hasAgentPaneForSession = [operations](const QString &sessionId) {
        return operations->hasAgentSessionWithSessionId(sessionId);
    };
    items.jobsArePaused = [operations] { return operations->isPaused(); };
    items.appendJobLog = [operations](const JobLogEntry &entry) { operations->appendLog(entry); };
    m_runner->setItemApplication(std::move(items));
    m_closingCalls = std::make_unique<JobClosingCalls>(liveClosingCallsHost(state, operations, m_runner.get()));
    m_runner->setClosingCalls(m_closingCalls.get());
    // Until the signing key is read every confirmation reads as unverified, so nothing starts on
    // an unchecked one; the scheduler's first tick comes a second into the next minute.
    runDetached(operations->approvals().lookUpKey());
}

// Builds the scheduler on first use and returns the same one from then on. connect must have run
// before, because the pointers captured here are taken from m_runner and m_operations without a
// check; startScheduler makes that check itself.
JobScheduler &LiveJobs::ensureScheduler()
{
    if (!m_scheduler) {
        JobOperations *operations = m_operations.get();
        JobRunner *runner = m_runner.get();
        JobScheduler::Host host;
        host.allJobs = [operations] { return operations->allJobs(); };
        host.state = [runner](const QUuid &jobId) { return runner->store().state(jobId); };
        host.saveState = [runner](const JobState &state, const QUuid &jobId) {
            runner->store().saveState(state, jobId);
        };
        host.isPaused = [operations] { return operations->isPaused(); };
        host.approvalStatus = [operations](const Job &job) { return operations->approvalStatus(job); };
        host.hasActiveRun = [runner](const QUuid &jobId) { return runner->hasActiveRun(jobId); };
        host.startRun = [runner](const Job &job, JobRunTrigger trigger,
                                 const QDateTime &slot) -> std::optional<JobRun> {
            // Only a refusal becomes "no run"; another kind of exception still passes on to the
            // scheduler.
            try {
                return runner->startRun(job, trigger, slot);
            } catch (const JobStartRefusal &) {
                // The scheduler checked the confirmation a moment ago; a job changed in between
                // waits for the next slot.
                return std::nullopt;
            }
        };
        host.recordSkippedRun = [runner](const Job &job, const QDateTime &slot, const QString &reason) {
            runner->recordSkippedRun(job, slot, reason);
        };
        host.appendLog = [operations](const JobLogEntry &entry) { operations->appendLog(entry); };
        host.notifyNeedsConfirmation = [operations](const Job &job) { operations->notifyNeedsConfirmation(job); };
        host.machineId = thisComputer().id;
        m_scheduler = std::make_unique<JobScheduler>(std::move(host));
    }
    return *m_scheduler;
}

// Zero here says that there is no runner yet.
qint64 LiveJobs::maxConcurrentRuns() const
{
    return m_runner ? m_runner->maxConcurrentRuns() : 0;
}

void LiveJobs::setMaxConcurrentRuns(qint64 count)
{
    if (m_runner) {
        m_runner->setMaxConcurrentRuns(count);
    }
}

void LiveJobs::startQueuedRuns()
{
    if (m_runner) {
        m_runner->startQueuedRuns();
    }
}

void LiveJobs::configure(bool worktreesEnabled, const QStringList &codeFilePatterns, qint64 dailyAutomaticLimit)
{
    if (m_runner) {
        m_runner->configure(worktreesEnabled, codeFilePatterns, dailyAutomaticLimit);
    }
}

// Must come after connect: without a runner the handlers are dropped, not kept for later.
void LiveJobs::installHandlers(JobRunnerHandlers handlers)
{
    if (!m_runner) {
        return;
    }
    JobRunner *runner = m_runner.get();
    JobOperations *operations = m_operations.get();
    // The handler is copied into the closure, so it stays valid after this method returns. The job
    // is looked up at the moment the run ends, and when it no longer exists nothing is reported.
    runner->onRunFinished = [runner, operations, finished = handlers.onRunFinished](const QUuid &jobId,
                                                                                    const JobRun &run) {
        const std::optional<Job> job = operations->jobWithId(jobId);
        if (!finished || !job) {
            return;
        }
        FinishedJobRun summary;
        summary.id = run.id;
        // A run has a single trigger, so isTestTrigger and isLate can't both be true; with another
        // trigger both stay false.
        summary.isTestTrigger = run.trigger == JobRunTrigger::test;
        summary.wasStopped = run.state == JobRunState::stopped;
        summary.isLate = run.trigger == JobRunTrigger::late;
        summary.scheduledFor = run.scheduledFor;
        summary.startedAt = run.startedAt;
        summary.statusText = run.statusText();
        // A failed run counts as needing attention too, so the receiver doesn't have to treat
        // failure as a separate case.
        summary.needsAttention = run.outcome() == JobRunOutcome::attention || run.outcome() == JobRunOutcome::failed;
        summary.leftItemWaiting = runner->runHasWaitingItem(run);
        summary.itemId = run.itemId;
        finished(summary, *job);
    };
    runner->onScheduleTurnedOff = [off = handlers.onScheduleTurnedOff](const Job &job) {
        // The handlers are optional, so each one is tested before it is called.
        if (off) {
            off(job.id);
        }
    };
    runner->onRunAutomaticallyTurnedOff = [off = handlers.onRunAutomaticallyTurnedOff](
                                              const Job &job, const JobAction &action,
                                              JobRunAutomaticallyTurnOff reason, const std::optional<QUuid> &causeId) {
        if (off) {
            off(job, action, reason, causeId);
        }
    };
}

void LiveJobs::loadRuns()
{
    if (m_runner) {
        m_runner->loadRuns();
        // Comes after the load so that runs which were still queued when they were saved can be
        // served as well.
        m_runner->startQueuedRuns();
    }
}

// The returned task is dropped, so this doesn't wait for the reapproval to finish.
void LiveJobs::reapproveAfterUpdate()
{
    if (m_operations) {
        reapproveDetached(m_operations.get());
    }
}

void LiveJobs::logChangesSinceLastSeen()
{
    if (m_operations) {
        m_operations->logJobChangesSinceLastSeen();
    }
}

bool LiveJobs::hasJob(const QUuid &jobId) const
{
    return m_operations && m_operations->jobWithId(jobId).has_value();
}

bool LiveJobs::hasRun(const QUuid &runId) const
{
    return m_runner && m_runner->runWithId(runId).has_value();
}

// This builds the scheduler unless the operations have already asked for it. Before connect it
// does nothing, and the start isn't remembered.
void LiveJobs::startScheduler()
{
    if (m_operations) {
        ensureScheduler().start();
    }
}

// The runs are stopped while the application's callbacks are still installed, so that stopping one
// can use them; they are cleared only afterwards.
void LiveJobs::stopAllRuns()
{
    if (m_runner) {
        m_runner->stopAllRuns();
        m_runner->clearApplication();
    }
}

void LiveJobs::snoozeItem(const QUuid &jobId, const QUuid &itemId, const QDateTime &until)
{
    if (m_runner) {
        m_runner->snoozeItem(jobId, itemId, until);
    }
}

} // namespace bramblet
