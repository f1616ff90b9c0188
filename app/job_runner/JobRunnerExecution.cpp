// The execution of runs: the job's commands, the agent under its keeper, the event tail, the end of
// a run, stopping and the quit.

#include "job_runner/JobRunner.h"

#include "job_runner/JobChildProcess.h"
#include "job_runner/JobCommandRunner.h"
#include "job_runner/JobProcess.h"
#include "job_runner/JobResultExtractor.h"
#include "job_runner/JobRunHelpers.h"
#include "job_runner/JobRunnerErrors.h"
#include "job_runner/JobSandbox.h"
#include "job_runner/JobWorktreeChecks.h"
#include "job_runner/UserMCPServers.h"
#include "jobs/JobFiles.h"
#include "jobs/JobSettingsHash.h"
#include "model/Log.h"
#include "model/Paths.h"
#include "processes/ProcessGroups.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace bramblet {

namespace {

// Bytes of the event file one pass of the tail parses; more waits for the next turn of the loop, so
// a fast agent never holds the GUI thread for long.
constexpr qint64 kTailChunkBytes = 256 << 10;

// The keeper's state letter from /proc: 'T' for a held keeper whose program ended, 'Z' for one that
// has ended; none when the process is gone.
std::optional<char> jobProcessState(qint32 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray stat = file.read(4096);
    // The command name stands in parentheses and may itself hold spaces or a ')'. In "12 (a) b) S
    // 1" the last ')' is the one before S, and the state letter follows two characters later,
    // after the space.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0 || close + 2 >= stat.size()) {
        return std::nullopt;
    }
    return stat.at(close + 2);
}

// Kills a job's whole tree off the GUI thread: the keeper's kill waits for the tree to go. A folder
// given is removed once nothing is left to write into it.
void killTreeInBackground(std::shared_ptr<JobProcess> process, std::optional<qint32> group,
                          const QString &folderToRemove = {})
{
    // The task owns a share of the process object, so the object lives until the kill returns even
    // when the run's record is long gone.
    QThreadPool::globalInstance()->start([process = std::move(process), group, folderToRemove] {
        // A process object is preferred. The bare group id serves runs without one, such as
        // adopted runs and the kill after a stop's grace.
        if (process) {
            process->killTree();
        } else if (group) {
            forceKillProcessGroup(*group);
        }
        // Runs in the same task after the kill has returned. Removing the folder earlier would let
        // a process that is still alive write files into it again.
        if (!folderToRemove.isEmpty()) {
            QDir(folderToRemove).removeRecursively();
        }
    });
}

} // namespace

// Start time of a process as the kernel keeps it, to tell it from a later process with its id.
std::optional<QDateTime> jobProcessStartTime(qint32 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray stat = file.read(4096);
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0) {
        return std::nullopt;
    }
    // Fields after the command: state is field 3, the start time field 22.
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // The split starts at field 3, so field 22 has index 22 - 3 = 19 and the list needs at least
    // 20 entries.
    if (fields.size() < 20) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 ticks = fields.at(19).toLongLong(&ok);
    if (!ok) {
        return std::nullopt;
    }
    // The start time counts clock ticks since boot, while "btime" in /proc/stat gives the boot in
    // seconds since the epoch. Both are needed for a calendar time.
    QFile procStat(QStringLiteral("/proc/stat"));
    if (!procStat.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    for (const QByteArray &line : procStat.readAll().split('\n')) {
        if (line.startsWith("btime ")) {
            const qint64 boot = line.mid(6).trimmed().toLongLong(&ok);
            if (!ok) {
                return std::nullopt;
            }
            const long hertz = ::sysconf(_SC_CLK_TCK);
            // With a boot at 1700000000 s, 12345 ticks and 100 ticks a second, this gives
            // 1700000000000 + 123450 ms. The ticks are multiplied before the division to keep the
            // milliseconds, and 100 stands in when sysconf has no answer.
            const qint64 ms = boot * 1000 + ticks * 1000 / (hertz > 0 ? hertz : 100);
            return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
        }
    }
    return std::nullopt;
}

// The shared base for the commands and the agent of a run. Both token paths are standardized
// before they are compared, so two spellings of the default path don't count as different
// profiles.
JobEnvironment JobRunner::jobEnvironment(const QUuid &jobId, const QUuid &runId, const QString &shell,
                                         bool isolateGit) const
{
    JobEnvironment environment = jobProcessEnvironment(jobId, runId, shell, isolateGit, baseEnvironment());
    if (hasApplication()) {
        // Agents reach this profile's API through its token file; the default one needs no pointer.
        const QString token = paths::standardize(QFileInfo(apiTokenPath()).absoluteFilePath());
        const QString standard =
            paths::standardize(paths::homeFolder() + QStringLiteral("/.bramblet/profiles/default/api-token"));
        if (token != standard) {
            environment.insert(QStringLiteral("BRAMBLET_API_TOKEN_FILE"), token);
        }
    }
    return environment;
}

// Takes a run one stage further and may be entered more than once for the same run. A worktree
// that isn't prepared and commands that haven't run each hand over to their own step and return;
// commandsFinished calls this again with the results set. The fields tested here, gitDirectory and
// commandResults, decide which stage comes next, so a step that calls back has to fill in its
// field first or the stage repeats.
void JobRunner::executeRun(JobRun run)
{
    // A run whose record is gone has ended or was stopped before this stage, so nothing may start
    // for it.
    if (!m_activeRuns.contains(run.id)) {
        return;
    }
    // This is a copy. Changes to it reach other methods only once it is inserted into m_activeRuns
    // again, as the rebuilt command is below.
    ActiveRun active = m_activeRuns.value(run.id);
    if (!run.isActionRun() && !run.worktree && (!active.job.memoryKeys.isEmpty() || run.commandResults)) {
        // The prompt carries the memory and the commands' output as they are when the agent starts.
        try {
            active.command = buildRunCommand(run, active.job, true);
        } catch (const Error &error) {
            endRun(run, error.description());
            return;
        }
        // The parser has to match the event format of the rebuilt command, so the two are replaced
        // together.
        active.parser = JobEventParser(active.command.format);
        m_activeRuns.insert(run.id, active);
    }
    const QString folder = runFolder(run.jobId, run.id);
    try {
        createPrivateFolder(folder);
        jobfiles::writePrivateFile(active.command.schemaText.toUtf8(), folder + QStringLiteral("/schema.json"));
    } catch (const Error &error) {
        if (m_app.captureFailure) {
            m_app.captureFailure(CrashFailureOperation::jobRunFolder, error.description(), QString());
        }
        endRun(run, QStringLiteral("Bramblet couldn't create the run folder: ") + error.description());
        return;
    }
    // Worktree runs leave before the folder check below, so a worktree that is still to be
    // prepared isn't refused because of its folder.
    if (run.worktree && run.worktree->gitDirectory.isEmpty()) {
        prepareWorktree(*run.worktree, run);
        return;
    }
    if (!QFileInfo(run.folder).isDir()) {
        endRun(run, QStringLiteral("The folder ") + run.folder + QStringLiteral(" doesn't exist"));
        return;
    }
    // An engaged commandResults, even with an empty list, means the commands have had their turn.
    // Without that test, the call from commandsFinished would start them again.
    if (!run.isActionRun() && !active.job.commands.isEmpty() && !run.commandResults) {
        runJobCommands(run);
        return;
    }
    // Written as the last step before the spawn, so a run that ends in an earlier stage leaves no
    // such file. agentExited and endRun remove it again.
    if (active.command.mcpServers && active.command.mcpConfigPath) {
        try {
            UserMCPServers::writeMCPConfig(
                *active.command.mcpServers, run.isActionRun() ? QStringLiteral("action") : QStringLiteral("job"),
                *active.command.mcpConfigPath, UserMCPServers::load(UserMCPServers::claudeConfigPath()));
        } catch (const Error &error) {
            endRun(run, error.description());
            return;
        }
    }
    spawnAgent(run, active);
}

// Starts the agent and turns the prepared record into a running one. Both arguments are copies
// that are filled in here and then stored, the record in m_activeRuns and the run through saveRun.
// From then on pollActiveRuns follows the run by its pid.
void JobRunner::spawnAgent(JobRun run, ActiveRun active)
{
    const QString folder = runFolder(run.jobId, run.id);
    const QString shell = loginShellPath(baseEnvironment());
    JobProcessSpec spec;
    spec.program = shell;
    // An interactive login shell reads the user's start files, so the agent sees the environment
    // those files set up. They can also print warnings, which stderrTail filters out.
    spec.arguments = {QStringLiteral("-ilc"), agentShellCommand(run.folder, active.command.arguments)};
    spec.environment = jobEnvironment(run.jobId, run.id, shell, run.worktree.has_value());
    spec.workingFolder = folder;
    // These three names are a contract with the readers: pollActiveRuns opens agent-status for
    // adopted runs, tailEvents reads events.jsonl and stderrTail reads stderr.txt. A name changed
    // here has to change there too.
    spec.statusFile = folder + QStringLiteral("/agent-status");
    spec.outputFile = folder + QStringLiteral("/events.jsonl");
    spec.errorFile = folder + QStringLiteral("/stderr.txt");
    // Held: once the agent ends, what it left running stays in the keeper's tree until the runner
    // kills it. The keeper has one grace, the user's stop's: it ends the tree that long after a
    // SIGTERM, from a stop and from the quit alike, also once this program is gone.
    spec.hold = true;
    spec.graceSeconds = m_options.stopGraceSeconds;
    QString error;
    std::unique_ptr<JobProcess> process = JobProcess::start(spec, &error);
    if (!process) {
        endRun(run, QStringLiteral("Bramblet couldn't start ") + shell + QStringLiteral(": ") + error);
        return;
    }
    const QDateTime start = now();
    const qint32 pid = process->pid();
    run.state = JobRunState::running;
    // A run with commands got its start time in runJobCommands. Keeping it lets the run's duration
    // include the commands.
    if (!run.commandResults) {
        run.startedAt = start;
    }
    run.pid = pid;
    // Stored beside the pid because the system can give the same pid to another process later; the
    // pair tells the two apart.
    run.processStartTime = jobProcessStartTime(pid);
    active.pid = pid;
    active.process = std::move(process);
    active.isPreparing = false;
    m_activity.insert(run.id, {});
    emit activityChanged(run.id);
    // The record has to be stored before armTimeLimit, which puts its timer into the stored
    // record. Inserting this copy afterwards would overwrite that record and lose the timer.
    m_activeRuns.insert(run.id, active);
    // The limit counts from the agent's start, so time spent on commands doesn't use it up. With
    // 30 minutes and 60 seconds per timeout minute, the deadline lies 30 * 60 * 1000 = 1800000 ms
    // ahead.
    armTimeLimit(
        run.id,
        start.addMSecs(qint64(double(active.job.limits.timeoutMinutes) * m_options.secondsPerTimeoutMinute * 1000)));
    saveRun(run);
    updateSleepAssertion();
    startTailTimer();
    emit activeRunsChanged();
    if (onRunStarted) {
        onRunStarted(active.job, run);
    }
}

// Takes an absolute deadline rather than a duration, so a limit can be armed again without
// starting from zero. An earlier timer of the run is replaced, and a run without a record gets
// none.
void JobRunner::armTimeLimit(const QUuid &runId, const QDateTime &deadline)
{
    auto found = m_activeRuns.find(runId);
    if (found == m_activeRuns.end()) {
        return;
    }
    if (found->timeoutWork) {
        found->timeoutWork->stop();
    }
    found->deadline = deadline;
    auto timer = std::make_shared<QTimer>();
    timer->setSingleShot(true);
    // A deadline in the past gives 0, so the timer fires on the next turn of the event loop. The
    // upper bound keeps a distant deadline from overflowing the int that QTimer takes, about 24
    // days in milliseconds.
    timer->setInterval(int(std::clamp<qint64>(now().msecsTo(deadline), 0, std::numeric_limits<int>::max())));
    QPointer<JobRunner> self(this);
    connect(timer.get(), &QTimer::timeout, this, [self, runId] {
        if (self) {
            self->stopRun(runId, JobRunState::timedOut);
        }
    });
    timer->start();
    found->timeoutWork = std::move(timer);
}

// Commands before the agent.

void JobRunner::runJobCommands(JobRun run)
{
    // First half of the command stage: it marks the run as started, publishes the first progress
    // and leaves the work to the coroutine runCommandsTask, which ends in commandsFinished.
    ActiveRun &active = m_activeRuns[run.id];
    auto runner = std::make_shared<JobCommandRunner>();
    active.commandRunner = runner;
    // While this is set, stopRun goes through the command runner instead of looking for an agent's
    // pid, which doesn't exist yet.
    active.isPreparing = true;
    // Copied because the reference above points into m_activeRuns, and a change to that hash
    // during the saves and signals below could leave it dangling.
    const Job job = active.job;
    run.state = JobRunState::running;
    run.startedAt = now();
    // An empty but engaged list records that the commands have begun; runCommandsTask appends each
    // result to it.
    run.commandResults = QList<JobCommandResult>();
    saveRun(run);
    updateSleepAssertion();
    emit activeRunsChanged();

    const QString shell = loginShellPath(baseEnvironment());
    const JobEnvironment environment = jobEnvironment(run.jobId, run.id, shell, false);
    // Taking the first command relies on the check in executeRun that the job has at least one.
    m_commandProgress.insert(run.id, JobCommandProgress{0, job.commands.size(), job.commands.first().displayLabel()});
    emit commandProgressChanged(run.id);
    runCommandsTask(run.id, job, run.folder, runFolder(run.jobId, run.id) + QStringLiteral("/commands"), shell,
                    environment, runner);
}

// Runs the commands one after another and suspends while each works, so the GUI thread stays free.
// The parameters are taken by value because the coroutine outlives the call that started it. The
// runner object may be deleted during a wait, so self is tested again after each one.
QCoro::Task<> JobRunner::runCommandsTask(QUuid runId, Job job, QString folder, QString outputFolder, QString shell,
                                         JobEnvironment environment, std::shared_ptr<JobCommandRunner> runner)
{
    QPointer<JobRunner> self(this);
    QList<JobCommandResult> results;
    bool folderMade = true;
    try {
        createPrivateFolder(outputFolder);
    } catch (const Error &) {
        // Without the folder no command runs and the results stay empty, which commandsFinished
        // reads as this very failure.
        folderMade = false;
    }
    if (folderMade) {
        for (int index = 0; index < job.commands.size(); ++index) {
            if (runner->isStopped()) {
                break;
            }
            const JobShellCommand command = job.commands.at(index);
            if (!self) {
                co_return;
            }
            // The record may have gone while the coroutine waited. value() then returns an empty
            // record whose command runner is null, so the comparison fails and no progress is
            // published for a run that has ended.
            if (self->m_activeRuns.value(runId).commandRunner == runner) {
                self->m_commandProgress.insert(runId,
                                               JobCommandProgress{index, job.commands.size(), command.displayLabel()});
                emit self->commandProgressChanged(runId);
            }
            const JobCommandResult result =
                co_await runner->run(command, index, folder, outputFolder, shell, environment);
            results.append(result);
            if (!self) {
                co_return;
            }
            if (self->m_activeRuns.value(runId).commandRunner == runner) {
                // The run is read afresh for each result, so changes made to it during the wait
                // aren't overwritten. Saving after each command makes finished results visible
                // while later ones still run.
                if (std::optional<JobRun> run = self->runWithId(runId)) {
                    QList<JobCommandResult> recorded = run->commandResults.value_or(QList<JobCommandResult>());
                    recorded.append(result);
                    run->commandResults = recorded;
                    self->saveRun(*run);
                }
            }
            // A stop is tested after the result was added, so the command that was cut short still
            // appears in the results.
            if (runner->isStopped()) {
                break;
            }
            // With three commands of which the second fails, the stop policy leaves two results;
            // otherwise the third runs as well.
            if (result.failed() && job.commandFailure == JobCommandFailure::stop) {
                break;
            }
        }
    }
    // Also reached after a stop or a folder failure, since commandsFinished is what releases the
    // run's slot.
    if (self) {
        self->commandsFinished(runId, results);
    }
}

// Second half of the command stage: decides from the results and a possible stop whether the run
// ends here or goes on to the agent through executeRun.
void JobRunner::commandsFinished(const QUuid &runId, const QList<JobCommandResult> &results)
{
    m_commandProgress.remove(runId);
    emit commandProgressChanged(runId);
    std::optional<JobRun> run = runWithId(runId);
    if (!m_activeRuns.contains(runId) || !run) {
        // A job deleted meanwhile: its record still holds a slot, which goes now.
        if (takeActiveRun(runId)) {
            updateSleepAssertion();
            startQueuedRuns();
        }
        return;
    }
    ActiveRun &active = m_activeRuns[runId];
    active.isPreparing = false;
    active.commandRunner.reset();
    // Job and stop reason are copied out because the branches below remove the record, which would
    // leave the reference dangling.
    const Job job = active.job;
    const std::optional<JobRunState> stopReason = active.stopReason;
    run->commandResults = results;
    // A job that gets here has at least one command, and one that ran leaves a result even if it
    // failed. An empty list without a stop therefore means that the output folder couldn't be
    // made.
    if (results.isEmpty() && !stopReason) {
        endRun(*run, QStringLiteral("Bramblet couldn't create the folder for the commands' output"));
        return;
    }
    // A stop outranks the results: the run gets the reason it was stopped for, even if every
    // command succeeded.
    if (stopReason) {
        takeActiveRun(runId);
        run->state = *stopReason;
        run->finishedAt = now();
        finishRun(*run, job);
        return;
    }
    const JobCommandOutcome outcome = JobCommandResult::outcomeForAgent(job.agentStart, job.commandFailure, results);
    switch (outcome) {
    case JobCommandOutcome::agentRan:
        run->commandOutcome = outcome;
        // The results and the outcome are saved before executeRun, which sees commandResults set,
        // builds the prompt with the output and goes on to the agent.
        saveRun(*run);
        executeRun(*run);
        return;
    case JobCommandOutcome::commandFailed:
        run->commandOutcome = outcome;
        saveRun(*run);
        endRun(*run, JobCommandResult::failureText(results));
        return;
    case JobCommandOutcome::noOutput:
    case JobCommandOutcome::waitingForAgent:
    case JobCommandOutcome::commandsOnly:
    case JobCommandOutcome::dismissed:
        break;
    }
    finishWithCommandOutcome(*run, outcome, job);
}

// Closes a run without starting its agent. For waitingForAgent this gives the slot back while the
// user decides; runAgent later queues the same run again, and dismissAgentStep closes the
// question.
void JobRunner::finishWithCommandOutcome(JobRun run, JobCommandOutcome outcome, const std::optional<Job> &job)
{
    takeActiveRun(run.id);
    run.state = JobRunState::finished;
    run.finishedAt = now();
    run.commandOutcome = outcome;
    finishRun(run, job);
}

// Puts a finished run that waits for the user's decision back into the queue. It keeps its id and
// its command results, so executeRun skips the commands and gives their saved output to the agent.
JobRun JobRunner::runAgent(const QUuid &runId)
{
    std::optional<JobRun> run = runWithId(runId);
    if (!run || run->commandOutcome != JobCommandOutcome::waitingForAgent || m_activeRuns.contains(runId)) {
        throw RunAgentError(RunAgentError::Kind::notWaiting);
    }
    if (!hasApplication() || !m_app.jobWithId(run->jobId)) {
        throw RunAgentError(RunAgentError::Kind::jobMissing);
    }
    const Job job = confirmedJobForStart(run->jobId);
    // Job and command are obtained before the run is changed, so an error thrown by either call
    // leaves the run waiting and the user can try again.
    const JobCommand command = buildRunCommand(*run, job, true);
    run->commandOutcome = JobCommandOutcome::agentRan;
    run->state = JobRunState::queued;
    // The run is open again, so its end and the mark that the user has seen it are cleared. The
    // settings hash is taken anew because the agent works with the job as it is now.
    run->finishedAt.reset();
    run->seenAt.reset();
    run->settingsHash = jobSettingsHash(job, run->folder);
    saveRun(*run);
    ActiveRun active;
    active.job = job;
    active.command = command;
    active.parser = JobEventParser(command.format);
    m_activeRuns.insert(runId, active);
    m_queue.append(runId);
    emit activeRunsChanged();
    startQueuedRuns();
    // startQueuedRuns may already have started or failed the run, so the caller gets its state
    // from afterwards instead of the local copy.
    return runWithId(runId).value_or(*run);
}

// Uses the same test as runAgent but returns silently, so a second click or a run that has moved
// on changes nothing.
void JobRunner::dismissAgentStep(const QUuid &runId)
{
    std::optional<JobRun> run = runWithId(runId);
    if (!run || run->commandOutcome != JobCommandOutcome::waitingForAgent || m_activeRuns.contains(runId)) {
        return;
    }
    run->commandOutcome = JobCommandOutcome::dismissed;
    if (!run->seenAt) {
        run->seenAt = now();
    }
    saveRun(*run);
}

// The event tail.

void JobRunner::pollActiveRuns()
{
    // Works on a copy of the keys because tailEvents can lead to a stop and agentExited removes
    // records. For the same reason, each step checks again that the run is still there.
    const QList<QUuid> ids = m_activeRuns.keys();
    for (const QUuid &runId : ids) {
        if (m_activeRuns.contains(runId) && m_activeRuns.value(runId).pid) {
            tailEvents(runId);
        }
        if (!m_activeRuns.contains(runId)) {
            continue;
        }
        const ActiveRun active = m_activeRuns.value(runId);
        if (!active.pid) {
            continue;
        }
        if (active.process) {
            const JobProcess::State state = active.process->poll();
            if (state != JobProcess::State::running) {
                // The program's own status is preferred. The keeper's status stands in when the
                // program left none, for example because the keeper ended first.
                std::optional<int> status = active.process->programStatus();
                if (!status) {
                    status = active.process->keeperStatus();
                }
                agentExited(runId, status);
            }
        } else if (active.isAdopted) {
            // Not our child: the keeper's state tells whether its program has ended (a held keeper
            // stops itself), and its status file what the program's status was.
            const std::optional<char> state = jobProcessState(*active.pid);
            // Besides a missing process, 'Z' and 'X' mean that the keeper has ended, while 'T' and
            // 't' mean that it is stopped.
            if (!state || *state == 'Z' || *state == 'X' || *state == 'T' || *state == 't') {
                const JobRun run = runWithId(runId).value_or(JobRun());
                QFile statusFile(runFolder(run.jobId, runId) + QStringLiteral("/agent-status"));
                std::optional<int> status;
                if (statusFile.open(QIODevice::ReadOnly)) {
                    bool ok = false;
                    const int value = QString::fromUtf8(statusFile.read(64)).trimmed().toInt(&ok);
                    // A missing or unreadable status stays empty instead of becoming 0.
                    // agentExited then judges the run by its result and its reported error.
                    if (ok) {
                        status = value;
                    }
                }
                agentExited(runId, status);
            }
        }
    }
}

// Reads the next chunk of the event file, feeds whole lines to the parser and keeps an unfinished
// one for the next call. With "ab" left over and "c\nde" read, the parser gets "abc", "de" is kept
// and the offset grows by 4.
void JobRunner::tailEvents(const QUuid &runId)
{
    auto found = m_activeRuns.find(runId);
    const std::optional<JobRun> run = runWithId(runId);
    if (found == m_activeRuns.end() || !run) {
        return;
    }
    QFile file(runFolder(run->jobId, runId) + QStringLiteral("/events.jsonl"));
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    file.seek(qint64(found->eventsOffset));
    const QByteArray bytes = file.read(kTailChunkBytes);
    const bool more = file.size() > qint64(found->eventsOffset) + bytes.size();
    file.close();
    if (bytes.isEmpty()) {
        return;
    }
    // Counts every byte read, including those of the unfinished line. They wait in partialLine, so
    // reading them again would double them.
    found->eventsOffset += quint64(bytes.size());
    const std::optional<QString> sessionBefore = found->parser.sessionId;
    QByteArray buffer = found->partialLine + bytes;
    QStringList lines;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = buffer.indexOf('\n', start);
        if (end < 0) {
            break;
        }
        lines += found->parser.consumeLine(QByteArrayView(buffer).sliced(start, end - start));
        start = end + 1;
    }
    found->partialLine = buffer.mid(start);
    const std::optional<QString> sessionAfter = found->parser.sessionId;
    failRunOnMissingMcpServer(runId);
    if (!lines.isEmpty()) {
        QStringList &activity = m_activity[runId];
        activity += lines;
        // Drops the oldest lines, so a long run shows its latest activity and its memory use stays
        // bounded.
        if (activity.size() > maximumActivityLines) {
            activity.remove(0, activity.size() - maximumActivityLines);
        }
        emit activityChanged(runId);
    }
    // The session id is saved as soon as it appears, not at the end, so it isn't lost if the run
    // ends abruptly. The run is read again because the MCP check above may have changed it.
    if (sessionAfter && sessionAfter != sessionBefore && sessionAfter != run->sessionId) {
        if (std::optional<JobRun> current = runWithId(runId)) {
            current->sessionId = sessionAfter;
            saveRun(*current);
        }
    }
    if (more) {
        // The rest waits for the next turn of the event loop, so the window stays responsive.
        QPointer<JobRunner> self(this);
        QTimer::singleShot(0, this, [self, runId] {
            if (self && self->m_activeRuns.contains(runId) && self->m_activeRuns.value(runId).pid) {
                self->tailEvents(runId);
            }
        });
    }
}

// Fails a run whose agent reports trouble with an MCP server it requires. The stop and failure
// reasons are tested first, so the warning is reported once and never replaces an earlier reason.
void JobRunner::failRunOnMissingMcpServer(const QUuid &runId)
{
    auto found = m_activeRuns.find(runId);
    if (found == m_activeRuns.end() || found->stopReason || found->failureReason) {
        return;
    }
    const std::optional<QString> warning = found->parser.mcpServerWarning(found->command.requiredMCPServers);
    if (!warning) {
        return;
    }
    // Set before stopRun, because agentExited copies it into the error message when it finds the
    // stop reason. The run then ends as failed with this text instead of a bare exit code.
    found->failureReason = warning;
    m_activity[runId].append(*warning);
    emit activityChanged(runId);
    stopRun(runId, JobRunState::failed);
}

// Gives the end of the agent's error output as the message for a failed run. Warnings from the
// shell's start are filtered out first, so they don't use up the 20 lines; of 50 remaining lines,
// the last 20 are returned. Output with nothing else in it yields no text, and the caller falls
// back to the exit code.
std::optional<QString> JobRunner::stderrTail(const JobRun &run) const
{
    const std::optional<QString> tail =
        jobfiles::readFileTail(runFolder(run.jobId, run.id) + QStringLiteral("/stderr.txt"), 16384);
    if (!tail) {
        return std::nullopt;
    }
    const QString text = withoutShellStartWarnings(tail->trimmed().split(u'\n')).join(u'\n').trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    QStringList lines = text.split(u'\n');
    if (lines.size() > 20) {
        lines = lines.mid(lines.size() - 20);
    }
    return lines.join(u'\n');
}

// The end of a run.

std::optional<JobRunner::ActiveRun> JobRunner::takeActiveRun(const QUuid &runId)
{
    // The one place where a record leaves m_activeRuns. It stops both timers, so neither the time
    // limit nor the delayed kill fires for a run that is over, and clears the run from the queue.
    // The caller has to save the run and start queued ones, since the slot is free from here on.
    auto found = m_activeRuns.find(runId);
    if (found == m_activeRuns.end()) {
        return std::nullopt;
    }
    ActiveRun active = *found;
    m_activeRuns.erase(found);
    if (active.timeoutWork) {
        active.timeoutWork->stop();
    }
    if (active.killWork) {
        active.killWork->stop();
    }
    m_queue.removeAll(runId);
    emit activeRunsChanged();
    return active;
}

// Finishes a run whose program has ended: reads the remaining events, settles the state, kills
// what is left of the tree and files the result. The record is taken out early, so a second report
// of the same exit returns at the first test.
void JobRunner::agentExited(const QUuid &runId, std::optional<int> exitCode)
{
    if (!m_activeRuns.contains(runId)) {
        return;
    }
    if (!runWithId(runId)) {
        // The job was deleted while its agent worked: the record goes with its slot, and what the
        // agent's last moments wrote into the deleted job's folder goes after it.
        const std::optional<ActiveRun> active = takeActiveRun(runId);
        // The folder is removed only when the job has no entry in m_runsByJob; otherwise an empty
        // path leaves it alone.
        killTreeInBackground(active->process, active->pid,
                             m_runsByJob.contains(active->job.id) ? QString() : m_store.jobFolder(active->job.id));
        updateSleepAssertion();
        stopTailWhenIdle();
        startQueuedRuns();
        return;
    }
    // The last events, whole.
    for (quint64 before = ~quint64(0); m_activeRuns.value(runId).eventsOffset != before;) {
        before = m_activeRuns.value(runId).eventsOffset;
        tailEvents(runId);
        if (!m_activeRuns.contains(runId)) {
            break;
        }
    }
    std::optional<ActiveRun> taken = takeActiveRun(runId);
    std::optional<JobRun> found = runWithId(runId);
    if (!taken || !found) {
        return;
    }
    const ActiveRun &active = *taken;
    JobRun run = *found;
    if (active.command.mcpConfigPath) {
        QFile::remove(*active.command.mcpConfigPath);
    }
    run.finishedAt = now();
    run.exitCode = exitCode;
    run.pid.reset();
    // An id saved earlier stays when the parser saw none, so the run doesn't lose its
    // conversation.
    if (active.parser.sessionId) {
        run.sessionId = active.parser.sessionId;
    }
    run.finalMessage = active.parser.finalMessage;
    run.denials = active.parser.denials;
    run.costUSD = active.parser.costUSD;
    run.tokens = active.parser.tokens;
    run.turns = active.parser.turns;
    // A stop decides the state before any result is looked at, so a stopped run files no rows even
    // if the agent had already written some.
    if (active.stopReason) {
        run.state = *active.stopReason;
        if (active.failureReason) {
            run.errorMessage = active.failureReason;
        }
    } else {
        const bool hasDataSchema = active.job.output.dataSchema && !active.job.output.dataSchema->trimmed().isEmpty();
        const JobResultExtractor::Extraction extraction =
            JobResultExtractor::extract(active.parser.resultValue, active.command.resultFilePath,
                                        active.parser.resultText, active.parser.finalMessage, hasDataSchema);
        run.result = extraction.result;
        run.resultError = extraction.error;
        // The order matters. A usable result wins even over an exit code other than 0, then comes
        // the error the agent reported. Without either, code 0 or no code counts as finished and
        // keeps resultError to explain the missing result. Code 2 with nothing on stderr gives
        // "The agent exited with code 2".
        if (run.result) {
            run.state = JobRunState::finished;
        } else if (active.parser.errorMessage) {
            run.state = JobRunState::failed;
            run.resultError.reset();
            run.errorMessage = active.parser.errorMessage;
        } else if (!exitCode || *exitCode == 0) {
            run.state = JobRunState::finished;
        } else {
            run.state = JobRunState::failed;
            run.resultError.reset();
            run.errorMessage =
                stderrTail(run).value_or(QStringLiteral("The agent exited with code ") + QString::number(*exitCode));
        }
    }
    // What the agent left running goes with its keeper.
    killTreeInBackground(active.process, active.pid);
    // A worktree run hands its result to finishWorktreeRun and files nothing here. The slot is
    // already free, so the queue moves on at once.
    if (run.worktree && !run.worktree->gitDirectory.isEmpty()) {
        m_activity.remove(runId);
        emit activityChanged(runId);
        finishWorktreeRun(run, *run.worktree, active.job, active.pid);
        updateSleepAssertion();
        stopTailWhenIdle();
        startQueuedRuns();
        return;
    }
    if (run.state == JobRunState::finished && run.result) {
        // Filing and memory both write their problems into the run, so they come before finishRun,
        // which saves it. The automatic actions start after the rows have become items.
        fileResultRows(run, active.job);
        applyMemoryWrites(run, active.job);
        startAutomaticActions(run, active.job, now());
    }
    finishRun(run, active.job);
}

// Fails a run that can't go on, wherever it stands. Here the record, the config file and the
// worktree are cleaned up, and the queue gets the free slot.
void JobRunner::endRun(JobRun run, const QString &message)
{
    const std::optional<ActiveRun> active = takeActiveRun(run.id);
    if (active && active->command.mcpConfigPath) {
        QFile::remove(*active->command.mcpConfigPath);
    }
    // An answer continues the work of an earlier run, so its worktree stays. Other runs that fail
    // here lose theirs.
    if (run.worktree && !run.worktree->gitDirectory.isEmpty() && run.trigger != JobRunTrigger::answer) {
        JobWorktree::remove(*run.worktree, true);
    }
    run.state = JobRunState::failed;
    run.finishedAt = now();
    run.errorMessage = message;
    saveRun(run);
    if (active) {
        runChanged(run, active->job.id);
    }
    updateSleepAssertion();
    stopTailWhenIdle();
    startQueuedRuns();
}

// Common end of runs that got past their start: saves, prunes, reports the change and lets the
// queue move on. The caller has already taken the active record; otherwise the slot would still
// count as used when startQueuedRuns looks for one.
void JobRunner::finishRun(const JobRun &run, const std::optional<Job> &job)
{
    saveRun(run);
    if (m_activity.remove(run.id)) {
        emit activityChanged(run.id);
    }
    // Old runs go, except those that still own open items.
    const QSet<QUuid> keep = openItemRunIds(m_itemsByJob.value(run.jobId));
    QList<JobRun> runs = runsForJob(run.jobId);
    if (runs.size() > maximumRunsKept) {
        m_store.pruneRuns(run.jobId, keep);
        QList<JobRun> kept = runs.mid(0, maximumRunsKept);
        // Beyond the limit, runs that are active or own open items stay in the list. It can
        // therefore grow longer than maximumRunsKept.
        for (qsizetype index = maximumRunsKept; index < runs.size(); ++index) {
            const JobRun &old = runs.at(index);
            if (old.isActive() || keep.contains(old.id)) {
                kept.append(old);
            }
        }
        setRunsForJob(run.jobId, kept);
    }
    runChanged(run, job ? job->id : run.jobId);
    updateSleepAssertion();
    stopTailWhenIdle();
    startQueuedRuns();
}

// Turns the rows of a result into stored items and notes in the run what was dropped or went
// wrong. The run is changed but not saved here; the caller does that.
void JobRunner::fileResultRows(JobRun &run, const std::optional<Job> &given)
{
    if (!run.result) {
        return;
    }
    const std::optional<Job> job = given ? given : (m_app.jobWithId ? m_app.jobWithId(run.jobId) : std::nullopt);
    JobItemFiling::Context context = filingContext(job, run);
    JobItemFiling::ItemsByKey items = m_itemsByJob.value(run.jobId);
    bool keep = true;
    // Rows of an action run are kept only if the item it worked on still exists and its action
    // still has a name. Otherwise, keep stays false and the rows remain in the run alone.
    if (run.actionId) {
        keep = false;
        std::optional<QString> actionName;
        if (job) {
            if (const std::optional<JobAction> action = job->actionWithId(*run.actionId)) {
                actionName = action->name;
            }
        }
        if (run.itemId && actionName && !actionName->isEmpty()) {
            for (const JobItem &item : std::as_const(items)) {
                if (item.id == *run.itemId) {
                    context.actionRun = JobItemFiling::ActionRun{item, *actionName};
                    keep = true;
                    break;
                }
            }
        }
    }
    const JobItemFiling::ItemsByKey before = items;
    JobItemStore::Filing filing = JobItemStore::fileRows(run.result->items, run.id, run.jobId, items, context, now());
    QStringList problems = filing.problems;
    // The ids go because no stored item will match them. The message is added only when some row
    // has a key, since rows without one weren't meant to become items.
    if (!keep) {
        for (JobResultItem &row : filing.rows) {
            row.itemId.reset();
        }
        if (std::any_of(filing.rows.cbegin(), filing.rows.cend(),
                        [](const JobResultItem &row) { return row.key.has_value(); })) {
            problems.append(
                QStringLiteral("A test on typed fields keeps no items, so the rows stay in this run only."));
        }
        filing.items.clear();
    }
    run.result->items = filing.rows;
    run.droppedActions = !context.actionNames.isEmpty() && !filing.droppedActions.isEmpty()
        ? std::optional(filing.droppedActions)
        : std::nullopt;
    run.itemProblems = problems.isEmpty() ? std::nullopt : std::optional(problems);
    // Placed after the assignments to the run, so problems are recorded even when there is no item
    // to store.
    if (filing.items.isEmpty()) {
        return;
    }
    JobItemFiling::ItemsByKey &published = m_itemsByJob[run.jobId];
    for (const JobItem &item : std::as_const(filing.items)) {
        m_itemStore.saveItem(item);
        // Inserting by key replaces an item that already has this key, so a repeated finding
        // updates its entry instead of adding another.
        published.insert(item.key, item);
    }
    registerItemWorktrees();
    emit itemsChanged(run.jobId);
}

// Applies the memory changes an agent asked for, but not those of action runs or of runs that
// didn't finish. The declared keys go to applyWrites, which reports undeclared, mismatched and
// surplus writes. Counts and problems stay empty rather than 0 when nothing was dropped.
void JobRunner::applyMemoryWrites(JobRun &run, const Job &job)
{
    if (run.actionId || run.state != JobRunState::finished || !run.result || !run.result->memory ||
        run.result->memory->isEmpty()) {
        return;
    }
    const JobMemoryStore::WriteOutcome outcome =
        JobMemoryStore::applyWrites(*run.result->memory, memoryForJob(job.id), job.memoryKeys, run.id, now());
    const int dropped = outcome.droppedCount();
    run.memoryWritesDropped = dropped > 0 ? std::optional<qint64>(dropped) : std::nullopt;
    const QStringList problems =
        JobMemoryStore::problemText(outcome.undeclaredCount, outcome.mismatchedKeys, outcome.fullCount);
    run.memoryProblems = problems.isEmpty() ? std::nullopt : std::optional(problems);
    // Storage and listeners are left alone when the writes changed nothing.
    if (outcome.changed) {
        m_memoryStore.save(outcome.entries, job.id);
        publishMemory(job.id, outcome.entries);
    }
}

// Stopping and quitting.

void JobRunner::stopRun(const QUuid &runId, JobRunState reason)
{
    // Stops a run according to its stage. A queued run has no process and ends right here. One
    // still preparing gets its reason noted, and commandsFinished ends it. A running agent is
    // signalled and ends later through pollActiveRuns and agentExited, which reads the reason
    // stored here.
    auto found = m_activeRuns.find(runId);
    if (found == m_activeRuns.end()) {
        return;
    }
    if (m_queue.contains(runId)) {
        const std::optional<ActiveRun> active = takeActiveRun(runId);
        if (std::optional<JobRun> run = runWithId(runId)) {
            run->state = reason;
            run->finishedAt = now();
            saveRun(*run);
            runChanged(*run, active->job.id);
        }
        return;
    }
    if (found->isPreparing) {
        // The first reason stands, so a second request can't turn a timeout into a user's stop.
        if (!found->stopReason) {
            found->stopReason = reason;
        }
        if (found->commandRunner) {
            found->commandRunner->stop();
        }
        return;
    }
    // A repeated stop returns here, so it neither changes the reason nor restarts the grace.
    if (!found->pid || found->stopReason) {
        return;
    }
    found->stopReason = reason;
    // The limit is switched off because the run is already ending.
    if (found->timeoutWork) {
        found->timeoutWork->stop();
        found->timeoutWork.reset();
    }
    const qint32 group = *found->pid;
    // The keeper passes the SIGTERM on to its tree; a held keeper is woken to take it (the
    // wake-up goes to the keeper alone, not to its group).
    ProcessGroups::machine()->signalGroup(group, SIGTERM);
    ::kill(group, SIGCONT);
    const double grace =
        reason == JobRunState::interrupted ? m_options.interruptGraceSeconds : m_options.stopGraceSeconds;
    auto timer = std::make_shared<QTimer>();
    timer->setSingleShot(true);
    timer->setInterval(int(grace * 1000));
    // Kills by group id after the grace, 2500 ms for a grace of 2.5 s. If the agent ends in time,
    // takeActiveRun stops this timer and agentExited clears up the tree.
    connect(timer.get(), &QTimer::timeout, this, [group] { killTreeInBackground(nullptr, group); });
    timer->start();
    found->killWork = std::move(timer);
}

// Names are collected by job id, so two runs of one job give one entry, while two jobs that share
// a name give two.
QStringList JobRunner::jobsWithActiveRuns() const
{
    QHash<QUuid, QString> names;
    for (const ActiveRun &active : m_activeRuns) {
        names.insert(active.job.id, active.job.name);
    }
    QStringList sorted = names.values();
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// Ends everything at the quit without waiting. No later poll will see these runs end, so each is
// saved as stopped right away, and neither finishRun nor startQueuedRuns is called, which could
// start a new run.
void JobRunner::stopAllRuns()
{
    const QList<QUuid> ids = m_activeRuns.keys();
    QList<qint32> keepers;
    for (const QUuid &runId : ids) {
        const std::optional<ActiveRun> active = takeActiveRun(runId);
        if (!active) {
            continue;
        }
        std::optional<qint32> group = active->pid;
        if (active->commandRunner) {
            active->commandRunner->stop();
            // During the commands there is no agent pid, so the group of the command now running
            // takes its place.
            if (!group) {
                if (const std::optional<pid_t> commandGroup = active->commandRunner->runningPid()) {
                    group = qint32(*commandGroup);
                }
            }
        }
        // Group ids 0 and 1 must not get through: kill reads 0 as the caller's own group and -1 as
        // every process the user may signal.
        if (group && *group > 1) {
            // Every job process lives under a keeper, which outlives this program and kills what
            // is left of its tree after its grace.
            ProcessGroups::machine()->signalGroup(*group, SIGTERM);
            ::kill(*group, SIGCONT); // the keeper alone
            keepers.append(*group);
        }
        if (std::optional<JobRun> run = runWithId(runId)) {
            run->state = JobRunState::stopped;
            run->finishedAt = now();
            run->pid.reset();
            saveRun(*run);
        }
    }
    // A held keeper whose program ended just as the SIGTERM came may have stopped itself after
    // the first wake-up; it takes the request once woken again.
    for (qint32 keeper : std::as_const(keepers)) {
        ::kill(keeper, SIGCONT);
    }
    m_commandProgress.clear();
    m_queue.clear();
    for (const std::shared_ptr<JobTestProcess> &test : std::as_const(m_testProcesses)) {
        std::optional<std::int32_t> pid;
        {
            // The lock guards storedPid and is released before the kill, so nobody waits on it
            // meanwhile.
            std::lock_guard<std::mutex> lock(test->lock);
            pid = test->storedPid;
        }
        if (pid) {
            forceKillProcessGroup(*pid);
        }
        // The object's address serves as its key here, so this has to come before the list is
        // cleared and the object may go.
        JobWorktree::removeTestProcess(test->worktreePath, quintptr(test.get()));
    }
    m_testProcesses.clear();
    updateSleepAssertion();
    if (m_tailTimer) {
        m_tailTimer->stop();
        // deleteLater leaves the deletion to the event loop, so the timer survives a call made
        // from its own timeout. The cleared pointer shows that no tail is running.
        m_tailTimer->deleteLater();
        m_tailTimer = nullptr;
    }
}

} // namespace bramblet
