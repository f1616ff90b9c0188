// The run queue, the start of runs and the bookkeeping of ended runs.

#include "job_runner/JobRunner.h"

#include "agents/AgentTypeInfo.h"
#include "agents/HarnessRegistry.h"
#include "job_runner/JobCommandRunner.h"
#include "job_runner/JobIdleInhibitor.h"
#include "job_runner/JobRunHelpers.h"
#include "jobs/JobSettingsHash.h"
#include "model/EnumText.h"
#include "model/Log.h"
#include <QMap>

#include <QTimer>

namespace bramblet {

namespace {

// Sorts a run's length into a coarse label for analytics. Each test relies on the ones before it,
// so the limits must stay in rising order, and a limit belongs to the higher bucket: 299 seconds
// gives "1_5m", 300 gives "5_15m". A negative length, as after a clock change, lands in
// "under_1m".
QString durationBucket(qint64 seconds)
{
    if (seconds < 60) {
        return QStringLiteral("under_1m");
    }
    if (seconds < 300) {
        return QStringLiteral("1_5m");
    }
    if (seconds < 900) {
        return QStringLiteral("5_15m");
    }
    if (seconds < 3600) {
        return QStringLiteral("15_60m");
    }
    return QStringLiteral("over_60m");
}

// Sorts the number of filed items into a label, with upper limits that belong to their bucket: 3
// gives "2-3" and 4 gives "4-6". The labels are sent as analytics values, so changing one splits
// the data gathered under it.
QString itemsFiledBucket(qsizetype count)
{
    if (count <= 0) {
        return QStringLiteral("0");
    }
    if (count == 1) {
        return QStringLiteral("1");
    }
    if (count <= 3) {
        return QStringLiteral("2-3");
    }
    if (count <= 6) {
        return QStringLiteral("4-6");
    }
    if (count <= 10) {
        return QStringLiteral("7-10");
    }
    if (count <= 20) {
        return QStringLiteral("11-20");
    }
    return QStringLiteral("21+");
}

} // namespace

// Makes the run record, builds its command and hands both to enqueueRun. It returns nullopt, with
// no record saved, when there is no application or the job has no folder. When the command can't
// be built, the caller gets a run that has already failed.
std::optional<JobRun> JobRunner::startRun(const Job &given, JobRunTrigger trigger,
                                          const std::optional<QDateTime> &scheduledFor,
                                          const std::optional<QString> &input, bool inputFromAPI)
{
    if (!hasApplication()) {
        return std::nullopt;
    }
    // The job as it is now, and only when that definition is confirmed here.
    const Job job = confirmedJobForStart(given.id);
    // The callback is optional, and a missing one counts the same as a job without a folder.
    const std::optional<QString> folder = m_app.jobFolder ? m_app.jobFolder(job) : std::nullopt;
    if (!folder) {
        return std::nullopt;
    }
    const QDateTime start = now();
    JobRun run;
    run.id = QUuid::createUuid();
    run.jobId = job.id;
    run.trigger = trigger;
    run.scheduledFor = scheduledFor;
    run.startedAt = start;
    run.state = JobRunState::queued;
    run.harness = job.harness;
    run.folder = *folder;
    // The hash covers the job's settings together with the folder, as they stand at this start, so
    // a later edit of the job doesn't change what this run is recorded with.
    run.settingsHash = jobSettingsHash(job, *folder);
    run.prompt = job.prompt;
    run.input = input;
    // The origin of the input is recorded only when there is an input; otherwise the field keeps
    // its default.
    if (input) {
        run.inputFromAPI = inputFromAPI;
    }

    JobCommand command;
    try {
        // This also fills in run.command and run.sessionId, which is why the run is saved only
        // afterwards. The false leaves out command outputs, since a run that is just being made
        // has no command results.
        command = buildRunCommand(run, job, false);
    } catch (const Error &error) {
        // A run whose command can't be built never enters the queue. It is saved as failed with
        // the same start and finish time, so its length is zero, and goes through runChanged for
        // the bookkeeping of an ended run.
        run.state = JobRunState::failed;
        run.finishedAt = start;
        run.errorMessage = error.description();
        saveRun(run);
        runChanged(run, job.id);
        // The stored copy is preferred because the bookkeeping may have changed it; the local one
        // is the fallback.
        return runWithId(run.id).value_or(run);
    }
    saveRun(run);

    return enqueueRun(run, job, command, job.harness, trigger);
}

// Puts a run that is already saved in line and tries at once to start it. The run must be in the
// store first, because startQueuedRuns looks it up by id and drops ids it can't find.
JobRun JobRunner::enqueueRun(const JobRun &run, const Job &job, const JobCommand &command, const AgentType &harness,
                             JobRunTrigger trigger)
{
    ActiveRun active;
    active.job = job;
    active.command = command;
    active.parser = JobEventParser(command.format);
    // The active entry has to exist before the id is queued and the queue is worked through, since
    // a queued id without one is treated as stale and removed.
    m_activeRuns.insert(run.id, active);
    if (m_app.track) {
        m_app.track(
            QStringLiteral("job_run_started"),
            QMap<QString, QString>{{QStringLiteral("harness_kind"), AgentTypeInfo::analyticsKind(harness, harnesses())},
                                   {QStringLiteral("trigger"), enumText(trigger)}});
    }
    m_queue.append(run.id);
    emit activeRunsChanged();
    startQueuedRuns();
    // The run may have started during the call above, so the stored copy can be newer than the
    // parameter.
    return runWithId(run.id).value_or(run);
}

// Gathers the prompt, arguments and folders of a run and lets JobCommandBuilder make the command.
// Besides returning it, the method writes the arguments and the session id into the run, so a
// caller that keeps the run must save it afterwards.
JobCommand JobRunner::buildRunCommand(JobRun &run, const Job &job, bool withCommandOutputs) const
{
    const QString runDirectory = runFolder(job.id, run.id);
    JobCommandBuilder::RunPromptInput prompt;
    prompt.input = run.input;
    prompt.inputFromAPI = run.isInputFromAPI();
    prompt.memory = memoryForJob(job.id);
    prompt.dismissedKeys = dismissedKeysForJob(job.id, now());
    // Outputs are added only when the caller asks for them and the run holds results. Otherwise
    // the list stays empty, and both the prompt and the extra arguments below are built without
    // them.
    if (withCommandOutputs && run.commandResults) {
        prompt.commandOutputs =
            JobCommandRunner::commandOutputs(*run.commandResults, runDirectory + QStringLiteral("/commands"));
    }
    JobCommandBuilder::BuildInput input;
    input.job = job;
    input.launch = job.launch;
    input.extraArguments = job.extraArguments +
        JobCommandBuilder::commandOutputFiles(prompt.commandOutputs, job.harness.id(), harnesses());
    input.prompt = JobCommandBuilder::runPrompt(job, prompt, JobCommandBuilder::markerTag(), m_options.reports);
    input.runTitle = jobRunTitle(job.name, now());
    input.workingDirectory = run.folder;
    input.runFolder = runDirectory;
    // This follows the keys the job declares, not the memory stored so far, so a job that has
    // saved nothing yet still counts as having memory.
    input.hasMemory = !job.memoryKeys.isEmpty();
    input.reportLayout = job.output.reportLayout;
    input.mcpServers = job.mcpServers;
    const JobCommand command = JobCommandBuilder::build(input, harnesses(), m_options.reports);
    run.command = command.arguments;
    run.sessionId = command.assignedSessionId;
    return command;
}

// Goes through the same builder as a real run, so the preview shows the same kind of command. The
// run is local and isn't saved or queued, and its id is new on each call, so paths that contain
// the id differ between previews.
JobCommand JobRunner::previewRunCommand(const Job &job, const QString &workingDirectory) const
{
    // A run started by hand with no input, in a run folder that is never made.
    JobRun run;
    run.id = QUuid::createUuid();
    run.jobId = job.id;
    run.trigger = JobRunTrigger::manual;
    run.folder = workingDirectory;
    return buildRunCommand(run, job, false);
}

// Walks the queue from the front and starts what may start now. A run waits while another running
// one has the same folder or the same job, but it doesn't hold up those behind it. With A blocked
// in [A, B, C], index moves to 1, B is removed and started, and C then sits at index 1.
void JobRunner::startQueuedRuns()
{
    // Under tests the runs stay queued, so no process is started from here.
    if (m_options.isRunningUnderTests) {
        return;
    }
    qsizetype index = 0;
    while (index < m_queue.size()) {
        // Counted again on each pass, because a run started in the pass before may have taken a
        // slot.
        const qsizetype occupied = std::count_if(m_activeRuns.cbegin(), m_activeRuns.cend(),
                                                 [](const ActiveRun &active) { return active.occupiesSlot(); });
        if (occupied >= m_maxConcurrentRuns) {
            return;
        }
        const QUuid runId = m_queue.at(index);
        const std::optional<JobRun> run = runWithId(runId);
        // The run is gone from the store or is no longer active. Removing the id moves the next
        // one to this index, so index must not advance.
        if (!run || !m_activeRuns.contains(runId)) {
            m_queue.removeAt(index);
            continue;
        }
        bool blocked = false;
        for (const JobRun &other : unfinishedRuns()) {
            if (other.state == JobRunState::running && other.id != runId &&
                (other.folder == run->folder || other.jobId == run->jobId)) {
                blocked = true;
                break;
            }
        }
        if (blocked) {
            ++index;
            continue;
        }
        // The id leaves the queue before the run starts, so it can't be picked a second time. The
        // blocking check on the next pass reads the unfinished runs anew.
        m_queue.removeAt(index);
        executeRun(*run);
    }
}

// Leaves a trace of a scheduled time at which the job didn't run. The record is made complete in
// one go, with no queue entry, no command and no call to runChanged, so it touches neither the
// failure count nor the analytics.
void JobRunner::recordSkippedRun(const Job &job, const QDateTime &scheduledFor, const QString &reason)
{
    const QDateTime time = now();
    JobRun run;
    run.id = QUuid::createUuid();
    run.jobId = job.id;
    run.trigger = JobRunTrigger::scheduled;
    run.scheduledFor = scheduledFor;
    run.startedAt = time;
    run.finishedAt = time;
    // Marked as seen from the start, so the record doesn't begin as an unseen run.
    run.seenAt = time;
    run.state = JobRunState::skipped;
    run.skipReason = reason;
    run.harness = job.harness;
    const std::optional<QString> folder = m_app.jobFolder ? m_app.jobFolder(job) : std::nullopt;
    // Unlike in startRun, a missing folder doesn't stop the record; the path is simply left empty.
    run.folder = folder.value_or(QString());
    run.settingsHash = jobSettingsHash(job, run.folder);
    run.prompt = job.prompt;
    saveRun(run);
}

// Keeps the computer awake while a run has a process or a command runner. Runs that only wait in
// the queue don't count. It compares the need with what is held, so it can be called after any
// change.
void JobRunner::updateSleepAssertion()
{
    const bool working = std::any_of(m_activeRuns.cbegin(), m_activeRuns.cend(), [](const ActiveRun &active) {
        return active.pid.has_value() || active.commandRunner != nullptr;
    });
    if (working && !m_holdsInhibitor) {
        // The flag takes the result of the attempt, so after a failed take the next call tries
        // again.
        m_holdsInhibitor =
            m_options.inhibitor && m_options.inhibitor->take(QStringLiteral("Bramblet is running a scheduled job"));
    } else if (!working && m_holdsInhibitor) {
        m_options.inhibitor->release();
        m_holdsInhibitor = false;
    }
}

// May be called for each started run, since an existing timer is kept. It polls the active runs
// twice a second.
void JobRunner::startTailTimer()
{
    if (m_tailTimer) {
        return;
    }
    m_tailTimer = new QTimer(this);
    m_tailTimer->setInterval(500);
    connect(m_tailTimer, &QTimer::timeout, this, &JobRunner::pollActiveRuns);
    m_tailTimer->start();
}

// Looks only at processes, unlike updateSleepAssertion, so a run that has just a command runner
// doesn't keep the timer going.
void JobRunner::stopTailWhenIdle()
{
    const bool watching = std::any_of(m_activeRuns.cbegin(), m_activeRuns.cend(),
                                      [](const ActiveRun &active) { return active.pid.has_value(); });
    if (!watching && m_tailTimer) {
        m_tailTimer->stop();
        // The timer may be the one whose signal led here, so it is deleted later by the event
        // loop. Clearing the pointer lets startTailTimer make a new one.
        m_tailTimer->deleteLater();
        m_tailTimer = nullptr;
    }
}

// Bookkeeping.

void JobRunner::runChanged(const JobRun &run, const QUuid &jobId)
{
    // The same run can come through here more than once, for example when its worktree tests end
    // later. The set of ids keeps the analytics event to one for each run, while the steps below
    // happen on each call.
    if (!m_runsReportedFinished.contains(run.id)) {
        m_runsReportedFinished.insert(run.id);
        if (m_app.track) {
            const QDateTime end = run.finishedAt.value_or(now());
            qsizetype filed = 0;
            if (run.result) {
                filed = std::count_if(run.result->items.cbegin(), run.result->items.cend(),
                                      [](const JobResultItem &row) { return row.itemId.has_value(); });
            }
            m_app.track(QStringLiteral("job_run_finished"),
                        QMap<QString, QString>{
                            {QStringLiteral("status"), enumText(run.outcome())},
                            {QStringLiteral("trigger"), enumText(run.trigger)},
                            {QStringLiteral("harness_kind"), AgentTypeInfo::analyticsKind(run.harness, harnesses())},
                            {QStringLiteral("is_action_run"),
                             run.isActionRun() ? QStringLiteral("true") : QStringLiteral("false")},
                            {QStringLiteral("duration_bucket"), durationBucket(run.startedAt.secsTo(end))},
                            {QStringLiteral("items_filed_bucket"), itemsFiledBucket(filed)}});
        }
    }
    finishActionItem(run);
    // While the worktree tests still run, the outcome isn't known in full, so recording it waits
    // for a later call.
    if (run.isActionRun() && !(run.worktree && run.worktree->tests == JobWorktreeTests::running)) {
        recordActionRunOutcome(run);
    }
    if (run.countsAsSuccess()) {
        JobState state = m_store.state(jobId);
        // The time only moves forward. If a run started at 9:00 ends after one started at 10:00,
        // the later start stays.
        if (!state.lastSuccessAt || *state.lastSuccessAt < run.startedAt) {
            state.lastSuccessAt = run.startedAt;
        }
        m_store.saveState(state, jobId);
    }
    // Only runs started by the schedule, on time or late, affect the failure count. Manual and
    // action runs leave it alone, and so do stopped and skipped ones, which say nothing about
    // whether the job works.
    if (!run.isActionRun() && (run.trigger == JobRunTrigger::scheduled || run.trigger == JobRunTrigger::late) &&
        run.state != JobRunState::stopped && run.state != JobRunState::skipped) {
        JobState state = m_store.state(jobId);
        if (run.countsAsFailure()) {
            state.consecutiveFailures += 1;
            m_store.saveState(state, jobId);
            // Failures at counts 1 and 2 are only saved; the third turns the schedule off. If the
            // job can't be found or its schedule is already off, the count stays and keeps
            // growing.
            if (state.consecutiveFailures >= 3) {
                std::optional<Job> job = m_app.jobWithId ? m_app.jobWithId(jobId) : std::nullopt;
                if (job && job->isScheduleOn) {
                    job->isScheduleOn = false;
                    if (m_app.updateJob) {
                        m_app.updateJob(*job, JobActor::bramblet, QString());
                    }
                    // Starting again from zero gives the job three new tries once its schedule is
                    // turned back on.
                    state.consecutiveFailures = 0;
                    m_store.saveState(state, jobId);
                    if (onScheduleTurnedOff) {
                        onScheduleTurnedOff(*job);
                    }
                }
            }
        } else {
            state.consecutiveFailures = 0;
            m_store.saveState(state, jobId);
        }
    }
    if (onRunFinished) {
        onRunFinished(jobId, run);
    }
}

// Moves the item an action was working on out of the running state. It does nothing unless the run
// has ended and is the latest action run of an item still marked as running, so an older run can't
// overwrite the state of a newer one.
void JobRunner::finishActionItem(const JobRun &run)
{
    if (!run.actionId || run.state == JobRunState::queued || run.state == JobRunState::running || !run.itemId) {
        return;
    }
    std::optional<JobItem> item = itemWithId(run.jobId, *run.itemId);
    if (!item || item->status != JobItemStatus::running || item->actionRunIds.isEmpty() ||
        item->actionRunIds.last() != run.id) {
        return;
    }
    const bool filedSomething = run.result &&
        std::any_of(run.result->items.cbegin(), run.result->items.cend(),
                    [](const JobResultItem &row) { return row.itemId.has_value(); });
    // Ending well isn't enough: the run must also have filed at least one row as an item.
    // Otherwise the item goes back to waiting, unseen, with a note on what happened.
    if (run.state == JobRunState::finished && filedSomething) {
        item->status = JobItemStatus::done;
        item->note.reset();
    } else {
        item->status = JobItemStatus::waiting;
        item->seenAt.reset();
        item->note = actionRunOutcomeText(run);
    }
    const QDateTime time = now();
    item->updatedAt = time;
    item->snoozedUntil.reset();
    if (item->heldUpdate) {
        // Copied out first, because resetting the optional destroys the value it holds.
        const JobItemUpdate update = *item->heldUpdate;
        item->heldUpdate.reset();
        const std::optional<Job> job = m_app.jobWithId ? m_app.jobWithId(run.jobId) : std::nullopt;
        JobItemFiling::ItemsByKey items = m_itemsByJob.value(run.jobId);
        // The map is a local copy that still holds the item as it was before this method changed
        // it. The new state is put in so that applyUpdate doesn't work from the old one.
        items.insert(item->key, *item);
        JobItemFiling::applyUpdate(*item, update.row, JobItemFiling::keptFields(update.row.fields).fields, update.runId,
                                   update.count, items, filingContext(job, run), time);
    }
    // Stored once at the end, so the new status and the held update are saved together.
    storeItem(*item);
}

// Without a job the context carries only the run's folders, and the fields, link hosts and action
// names stay empty.
JobItemFiling::Context JobRunner::filingContext(const std::optional<Job> &job, const JobRun &run) const
{
    JobItemFiling::Context context;
    context.folders = runFolders(run);
    if (job) {
        context.fields = job->fields;
        context.linkHosts = job->linkHosts;
        for (const JobAction &action : job->actions) {
            context.actionNames.append(action.name);
        }
    }
    return context;
}

QStringList JobRunner::runFolders(const JobRun &run) const
{
    return {run.folder, runFolder(run.jobId, run.id)};
}

} // namespace bramblet
