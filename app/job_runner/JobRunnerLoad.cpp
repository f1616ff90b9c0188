// Loading the runs, items and memory at start-up, and what becomes of the runs the last launch left
// unfinished.

#include "job_runner/JobRunner.h"

#include "job_runner/JobClosingCalls.h"
#include "job_runner/JobRunHelpers.h"
#include "job_runner/JobWorktreeChecks.h"
#include "job_runner/UserMCPServers.h"
#include "model/Log.h"
#include "model/Paths.h"

#include <QFile>

#include <algorithm>
#include <cmath>

namespace bramblet {

// Rebuilds the in-memory state from the stores, then settles each run still marked queued or
// running. loadRuns fills local maps job by job, puts them into the members and signals, and only
// then goes through the runs. A running one is adopted when adoptionPasses recognises its process
// and rebuildCommand can produce its command again; otherwise closeInterrupted ends it. Adopted
// runs go into m_activeRuns with a time limit, and the tail timer and sleep assertion are seen to
// once, after the loop.
std::optional<QDateTime> jobProcessStartTime(qint32 pid);

void JobRunner::loadRuns()
{
    m_store.tightenPermissions();
    const QDateTime time = now();
    QHash<QUuid, QList<JobRun>> runs;
    QHash<QUuid, JobItemFiling::ItemsByKey> items;
    QHash<QUuid, QList<JobMemoryEntry>> memory;
    for (const QUuid &jobId : m_store.jobIds()) {
        const QList<JobMemoryEntry> entries = m_memoryStore.load(jobId);
        if (!entries.isEmpty()) {
            memory.insert(jobId, entries);
        }
        // Items are pruned and loaded before the runs are pruned, because pruneRuns is handed the
        // run ids of the items still open.
        m_itemStore.pruneClosedItems(jobId, time);
        const JobItemFiling::ItemsByKey byKey = latestItemsByKey(m_itemStore.loadItems(jobId));
        if (!byKey.isEmpty()) {
            items.insert(jobId, byKey);
        }
        m_store.pruneRuns(jobId, openItemRunIds(byKey));
        QList<JobRun> jobRuns = m_store.readRuns(jobId);
        std::stable_sort(jobRuns.begin(), jobRuns.end(),
                         [](const JobRun &a, const JobRun &b) { return a.startedAt > b.startedAt; });
        runs.insert(jobId, jobRuns);
    }
    // The jobs held before are added so that one the store no longer lists is signalled too, after
    // its entries have gone from the maps.
    const QList<QUuid> changedJobs = runs.keys() + m_runsByJob.keys();
    m_runsByJob = runs;
    registerRunWorktrees();
    m_itemsByJob = items;
    registerItemWorktrees();
    m_memoryByJob = memory;
    for (const QUuid &jobId : changedJobs) {
        emit runsChanged(jobId);
        emit itemsChanged(jobId);
        emit memoryChanged(jobId);
    }
    JobWorktree::registerKnownWorktrees({}, true);
    // A call still marked as going on was cut off by a quit or a crash: whether it went through
    // is unknown, and the item waits for the user again.
    if (m_closingCalls) {
        m_closingCalls->markInterruptedCalls();
    }

    bool adopted = false;
    // Goes over the local copy, so what closeInterrupted or stopRun does to m_runsByJob leaves
    // this loop undisturbed.
    for (const QList<JobRun> &jobRuns : runs) {
        for (const JobRun &run : jobRuns) {
            if (run.state == JobRunState::queued) {
                closeInterrupted(run);
                continue;
            }
            if (run.state != JobRunState::running) {
                continue;
            }
            std::optional<Job> job;
            if (!adoptionPasses(run, job)) {
                closeInterrupted(run);
                continue;
            }
            std::optional<JobCommand> command = rebuildCommand(run, *job);
            if (!command) {
                closeInterrupted(run);
                continue;
            }
            ActiveRun active;
            active.job = *job;
            // Limits recorded with the run win over those the job has now.
            if (run.limits) {
                active.job.limits = *run.limits;
            }
            active.command = *command;
            active.parser = JobEventParser(command->format);
            active.pid = run.pid;
            active.isAdopted = true;
            m_activeRuns.insert(run.id, active);
            log(u"JobRunner", QStringLiteral("Adopted run %1 (pid %2)").arg(jobIdText(run.id)).arg(*run.pid));
            // The time limit counts from the agent's start, as it did before the restart; one that
            // has passed meanwhile stops the run now.
            const QDateTime deadline = run.processStartTime->addMSecs(qint64(
                std::llround(double(active.job.limits.timeoutMinutes) * m_options.secondsPerTimeoutMinute * 1000)));
            // With 30 timeout minutes at 60 seconds each, an agent started at 10:00 has until
            // 10:30; a load at exactly 10:30 already stops it. The run is in m_activeRuns by then
            // in either case.
            if (deadline <= now()) {
                stopRun(run.id, JobRunState::timedOut);
            } else {
                armTimeLimit(run.id, deadline);
            }
            adopted = true;
        }
    }
    if (adopted) {
        emit activeRunsChanged();
        updateSleepAssertion();
        startTailTimer();
    }
    refreshLeftoverWorktrees();
}

bool JobRunner::adoptionPasses(const JobRun &run, std::optional<Job> &job) const
{
    if (!run.pid || !run.processStartTime || !m_app.jobWithId) {
        return false;
    }
    job = m_app.jobWithId(run.jobId);
    if (!job) {
        return false;
    }
    const std::optional<QDateTime> started = jobProcessStartTime(*run.pid);
    // A pid alone proves little, as the system may have given it to another process, so the start
    // times must agree as well. A gap of 1999 ms passes in either direction, 2000 ms does not.
    return started && std::abs(started->msecsTo(*run.processStartTime)) < 2000;
}

std::optional<JobCommand> JobRunner::rebuildCommand(const JobRun &run, const Job &job) const
{
    if (run.actionId) {
        return rebuildItemRunCommand(run, job);
    }
    JobRun copy = run;
    JobCommandBuilder::RunPromptInput prompt;
    prompt.input = run.input;
    prompt.inputFromAPI = run.isInputFromAPI();
    JobCommandBuilder::BuildInput input;
    // The job's settings are taken as they are now, while the input and the folder come from the
    // run, so the command can differ from the one that was launched.
    input.job = job;
    input.launch = job.launch;
    input.extraArguments = job.extraArguments;
    input.prompt = JobCommandBuilder::runPrompt(job, prompt, JobCommandBuilder::markerTag(), m_options.reports);
    input.runTitle = jobRunTitle(job.name, now());
    input.workingDirectory = run.folder;
    input.runFolder = runFolder(run.jobId, run.id);
    input.hasMemory = !job.memoryKeys.isEmpty();
    input.reportLayout = job.output.reportLayout;
    input.mcpServers = job.mcpServers;
    try {
        return JobCommandBuilder::build(input, harnesses(), m_options.reports);
    } catch (const Error &) {
        // loadRuns takes an empty result to mean the run can't be adopted, and closes it.
        return std::nullopt;
    }
}

void JobRunner::closeInterrupted(JobRun run)
{
    run.state = JobRunState::interrupted;
    if (!run.finishedAt) {
        run.finishedAt = now();
    }
    // Saved without a pid and no longer marked as running, the run is neither adopted nor closed
    // again at the next load.
    run.pid.reset();
    saveRun(run);
    finishActionItem(run);
    QFile::remove(paths::join(UserMCPServers::runConfigFolder(), jobIdText(run.id) + QStringLiteral(".json")));
}

} // namespace bramblet
