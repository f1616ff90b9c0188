// The steps of action runs that work in worktrees: the worktree made before the agent starts, the
// command built once it exists, the follow-up after the agent exits (its tree killed through the
// keeper, the changes committed, an unchanged worktree removed) and the outcome that gives the
// worktree to an item and starts its tests. Also the automatic actions a run's new items start, the
// action records that count outcomes, and an item run's command rebuilt after a restart.

#include "job_runner/JobRunner.h"

#include "job_runner/JobActionRunRules.h"
#include "job_runner/JobAnswerTarget.h"
#include "job_runner/JobFolderProcesses.h"
#include "job_runner/JobItemTests.h"
#include "job_runner/JobProcess.h"
#include "job_runner/JobRunHelpers.h"
#include "job_runner/JobRunnerErrors.h"
#include "job_runner/JobSandbox.h"
#include "job_runner/JobWorktreeChecks.h"
#include "job_runner/JobWorktreeCommit.h"
#include "job_runner/JobWorktreeCreation.h"
#include "job_runner/JobWorktreeIgnored.h"
#include "jobs/JobValidation.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace bramblet {
namespace {

// Removes a worktree no run can use any more, with its branch; a failure leaves it to the
// leftover list.
QCoro::Task<> discardWorktree(JobItemWorktree worktree)
{
    // Callers start this without awaiting it. The worktree is therefore taken by value, so the
    // coroutine owns its copy while suspended, and an Error ends here because nobody waits to
    // receive it.
    try {
        co_await JobWorktree::remove(worktree, true);
    } catch (const Error &) {}
}

// Creates the worktree, copies the ignored paths into it and hands the result to the runner. The
// callback gets either a worktree with an empty error or no worktree with the error's text, so a
// failure also reaches the run. The parameters are values because the coroutine outlives the call
// that started it, and the runner is a QPointer because it can be destroyed meanwhile.
QCoro::Task<> makeWorktree(
    QPointer<JobRunner> runner, JobItemWorktree planned, QStringList ignoredPaths, JobWorktreeBase base,
    QStringList codeFilePatterns, QUuid runId,
    std::function<void(JobRunner *, const std::optional<JobItemWorktree> &, const QString &)> handOver)
{
    std::optional<JobItemWorktree> made;
    QString error;
    try {
        made = co_await JobWorktree::create(planned, base);
    } catch (const Error &failure) {
        error = failure.description();
    }
    if (made && !ignoredPaths.isEmpty()) {
        try {
            made = co_await JobWorktree::copyIgnoredPaths(ignoredPaths, *made, codeFilePatterns);
        } catch (const Error &failure) {
            error = failure.description();
            // A worktree without its ignored paths isn't handed over. Resetting made right after
            // is fine, since discardWorktree works on its own copy.
            discardWorktree(*made);
            made.reset();
        }
    }
    Q_UNUSED(runId)
    if (runner) {
        handOver(runner, made, error);
    }
}

// The agent's end already asked its keeper to kill the whole tree. Once the keeper has gone, what
// still works in the worktree and started with the run is swept too (a program the agent handed to
// a server outside its tree); the user's older processes there live on.
QCoro::Task<QStringList> survivorsAfterKeeper(std::optional<qint32> pid, QString statusFile, QString worktreePath,
                                              QDateTime startedAt)
{
    // Without a pid there is no keeper to wait for, and no sweep is made.
    if (!pid) {
        co_return QStringList();
    }
    const QString keeperEntry = QStringLiteral("/proc/%1").arg(*pid);
    // The wait sleeps, so it runs on a pool thread and the runner's thread stays free. The lambda
    // copies what it needs instead of referring to the coroutine's locals.
    const QFuture<QStringList> sweep = QtConcurrent::run([keeperEntry, statusFile, worktreePath, startedAt] {
        QDeadlineTimer deadline(std::chrono::seconds(10));
        // Looks every 50 ms for the keeper's entry in /proc and gives up after 10 seconds. The
        // sweep below follows in both cases, so a keeper that hangs delays the run's end but can't
        // block it.
        while (QFileInfo::exists(keeperEntry) && !deadline.hasExpired()) {
            QThread::msleep(50);
        }
        return mergedJobSurvivors(keeperSurvivors(statusFile), processesInsideFolders({worktreePath}, startedAt, 2));
    });
    const QStringList survivors = co_await sweep;
    co_return survivors;
}

// The commit of the agent's changes; a failure keeps the worktree with what went wrong.
QCoro::Task<std::optional<JobWorktree::Inspection>> committedWorktree(JobItemWorktree worktree, QString message,
                                                                      QStringList patterns)
{
    std::optional<JobWorktree::Inspection> inspection;
    try {
        inspection = co_await JobWorktree::commitChanges(worktree, message, patterns);
    } catch (const Error &error) {
        // The failure comes back as an inspection of the worktree as it was given, with its
        // problem set. recordWorktreeOutcome keeps a worktree that has a problem, so uncommitted
        // changes aren't lost.
        inspection = JobWorktree::Inspection{worktree};
        inspection->worktree.problem = error.description();
    }
    co_return inspection;
}

// Unlike discardWorktree, this one is awaited and tells whether the removal worked: removed turns
// true only after the await came back without an Error. recordWorktreeOutcome needs that to word
// the worktree's problem.
QCoro::Task<bool> removedQuietly(JobItemWorktree worktree)
{
    bool removed = false;
    try {
        co_await JobWorktree::remove(worktree, true);
        removed = true;
    } catch (const Error &) {}
    co_return removed;
}

QCoro::Task<> awaitFuture(QFuture<void> future)
{
    if (!future.isFinished()) {
        co_await future;
    }
}

} // namespace

// Takes a run that is already in m_activeRuns, shows it as running while its worktree is still
// being made, and returns without waiting. The work goes on in executeActionRun when makeWorktree
// hands over.
void JobRunner::prepareWorktree(const JobItemWorktree &planned, const JobRun &given)
{
    const auto active = m_activeRuns.find(given.id);
    if (active == m_activeRuns.end()) {
        return;
    }
    active->isPreparing = true;
    // The job is copied out before saveRun and the signal: whatever they set off may change
    // m_activeRuns, and the iterator must not be used after that.
    const Job job = active->job;
    JobRun run = given;
    run.state = JobRunState::running;
    run.startedAt = now();
    saveRun(run);
    updateSleepAssertion();
    emit activeRunsChanged();

    // When the action is no longer in the job, the worktree is still made with the defaults;
    // executeActionRun then ends the run with a message.
    const std::optional<JobAction> action = run.actionId ? job.actionWithId(*run.actionId) : std::nullopt;
    const QStringList ignored = action ? action->copyIgnoredPaths : QStringList();
    const JobWorktreeBase base = action ? action->worktreeBase : JobWorktreeBase::defaultBranch();
    const QUuid runId = run.id;
    // The callback carries only the run's id. The run can be stopped or removed while the worktree
    // is made, so executeActionRun has to look up its present state.
    makeWorktree(QPointer<JobRunner>(this), planned, ignored, base, m_codeFilePatterns, runId,
                 [runId](JobRunner *runner, const std::optional<JobItemWorktree> &made, const QString &error) {
                     runner->executeActionRun(runId, made, error);
                 });
}

// Second half of prepareWorktree, with four ways on: the run is gone, the worktree failed, a stop
// was asked for meanwhile, or the command is built and started. In the first and third the new
// worktree is discarded, because no run will use it.
void JobRunner::executeActionRun(const QUuid &runId, const std::optional<JobItemWorktree> &made, const QString &error)
{
    std::optional<JobRun> found = runWithId(runId);
    if (!m_activeRuns.contains(runId) || !found) {
        if (made) {
            discardWorktree(*made);
        }
        // A record whose run is gone would hold a slot for ever.
        if (m_activeRuns.contains(runId)) {
            takeActiveRun(runId);
            updateSleepAssertion();
            startQueuedRuns();
        }
        return;
    }
    // The active entry is changed as a copy and inserted again. The later change to the copy, the
    // command and its parser, needs its own insert before executeRun.
    ActiveRun active = m_activeRuns.value(runId);
    active.isPreparing = false;
    m_activeRuns.insert(runId, active);
    JobRun run = *found;
    if (!made) {
        endRun(run, error);
        return;
    }
    // Saved before the command is built, so the record leads to the worktree even when a later
    // step ends the run.
    run.worktree = made;
    run.folder = made->path;
    saveRun(run);

    // A stop during the preparation had no process to end, so it takes effect here. The run drops
    // its worktree, which is being discarded, and takes the state the stop asked for.
    if (active.stopReason) {
        discardWorktree(*made);
        // The active entry goes before startQueuedRuns is called, or this run would still hold the
        // slot a waiting run could take.
        takeActiveRun(runId);
        run.worktree.reset();
        run.state = *active.stopReason;
        run.finishedAt = now();
        saveRun(run);
        runChanged(run, active.job.id);
        updateSleepAssertion();
        startQueuedRuns();
        return;
    }

    // The action comes from the copy of the job kept with the active run, so an edit made since
    // the start doesn't change what this run does.
    const std::optional<JobAction> action = run.actionId ? active.job.actionWithId(*run.actionId) : std::nullopt;
    if (!action || !run.actionInput) {
        endRun(run, QStringLiteral("The action isn't in the job anymore"));
        return;
    }
    JobCommand command;
    try {
        // A worktree action goes ahead only with a harness that supports its sandbox; this is
        // checked before any part of the command is built.
        if (action->usesWorktree && !worktreeSupportsHarness(active.job.harness.id())) {
            throw JobCommandBuilder::BuildError::noSandbox();
        }
        const QString tag = JobCommandBuilder::markerTag();
        JobCommandBuilder::BuildInput build;
        build.job = active.job;
        build.launch = action->launch;
        build.prompt = JobCommandBuilder::actionRunPrompt(
            active.job, *action, *run.actionInput,
            action->usesWorktree ? std::optional(JobWorktree::agentInstructions(*action)) : std::nullopt,
            run.note ? std::optional(JobCommandBuilder::ActionNote{*run.note, run.isNoteFromAPI()}) : std::nullopt, tag,
            m_options.reports);
        build.runTitle = jobRunTitle(active.job.name + QStringLiteral(" · ") + action->name, now());
        build.workingDirectory = made->path;
        build.runFolder = runFolder(run.jobId, run.id);
        if (action->usesWorktree) {
            build.sandbox = worktreeSandbox(*made, *action);
        }
        build.mcpServers = action->mcpServers;
        command = JobCommandBuilder::build(build, harnesses(), m_options.reports);
    } catch (const Error &failure) {
        endRun(run, failure.description());
        return;
    }
    // The parser must match the format of this very command, so both are set together. The
    // arguments and the session id also go into the saved run, since the active entry lives only
    // in memory.
    active.command = command;
    active.parser = JobEventParser(command.format);
    run.command = command.arguments;
    run.sessionId = command.assignedSessionId;
    saveRun(run);
    m_activeRuns.insert(runId, active);
    executeRun(run);
}

// Follow-up once the agent has exited: wait for the keeper and sweep, commit, remove an unchanged
// worktree, record the outcome, then deal with the worktree the item held before. The sweep comes
// before the commit so that the process tree has ended, or the wait has run out, when the changes
// are collected. Arguments are values because the caller's objects may be gone after the first
// await.
QCoro::Task<> JobRunner::finishWorktreeRun(JobRun run, JobItemWorktree worktree, Job job, std::optional<qint32> pid)
{
    // Straight-line awaits with every local at the top: g++ 12 mishandles locals of inner scopes
    // that live across a suspension.
    QPointer<JobRunner> self(this);
    // Everything that needs members is worked out before the first await. After a suspension the
    // runner may be destroyed, so each later use of a member follows a check of self.
    const QString statusFile = runFolder(run.jobId, run.id) + QStringLiteral("/agent-status");
    const QString message = JobActionRunRules::commitMessage(job, run);
    const QStringList patterns = m_codeFilePatterns;
    const QStringList survivors = co_await survivorsAfterKeeper(pid, statusFile, worktree.path, run.startedAt);
    std::optional<JobWorktree::Inspection> inspection = co_await committedWorktree(worktree, message, patterns);
    if (!self) {
        co_return;
    }
    // Survivors replace any problem the commit reported. They also block the removal below, so a
    // folder in which a process still works isn't deleted under it.
    if (!survivors.isEmpty() && inspection) {
        inspection->worktree.problem = survivorProblemText(survivors);
    }
    // Only a worktree with no problem and no changed files goes. One with no changes still stays
    // when the run holds a question, because the answer run goes on working in it.
    const bool removable =
        inspection && !inspection->worktree.problem && inspection->worktree.files.isEmpty() && !runHoldsQuestion(run);
    bool removed = false;
    if (removable) {
        removed = co_await removedQuietly(inspection->worktree);
    }
    if (!self) {
        co_return;
    }
    std::optional<JobItemWorktree> inspected;
    if (inspection) {
        inspected = inspection->worktree;
    }
    const std::optional<std::pair<JobItemWorktree, bool>> earlier = recordWorktreeOutcome(run, inspected, removed, job);
    // Filled with plain defaults when the diff item held no other worktree; the flag passed below
    // is then false.
    JobItemWorktree earlierWorktree;
    bool earlierWasOpen = false;
    if (earlier) {
        earlierWorktree = earlier->first;
        earlierWasOpen = earlier->second;
    }
    co_await JobWorktree::removeWorktreeIfUnchanged(earlierWorktree, earlier.has_value() && earlierWasOpen);
    if (!self) {
        co_return;
    }
    const QFuture<void> refresh = refreshLeftoverWorktrees({worktree.checkout});
    co_await awaitFuture(refresh);
}

// Settles where the worktree ends up and finishes the run. A question keeps it with the question's
// item, an unchanged one gets no new item, and a kept one goes to the item of the diff row.
// Returns the other worktree that item held before, with whether the item was open then, so that
// finishWorktreeRun can clear it away.
std::optional<std::pair<JobItemWorktree, bool>> JobRunner::recordWorktreeOutcome(
    JobRun run, std::optional<JobItemWorktree> inspected, bool removedUnchanged, const Job &job)
{
    if (!inspected && !run.worktree) {
        return std::nullopt;
    }
    // Without an inspection the run's own worktree stands in, with a problem that says it is gone.
    JobItemWorktree worktree = inspected ? *inspected : *run.worktree;
    if (!inspected) {
        worktree.problem = QStringLiteral("The worktree is gone");
    }
    // No files and no problem means not kept. No files but a surviving process sets a problem, so
    // that worktree is kept and shown.
    const bool kept = !inspected || worktree.problem || !worktree.files.isEmpty();
    // The question comes before any diff, even when files changed. keepWorktreeForQuestion
    // finishes the run itself, so the return must follow or the run would be finished twice.
    if (inspected && runHoldsQuestion(run)) {
        keepWorktreeForQuestion(run, worktree, job);
        return std::nullopt;
    }

    const QList<JobResultItem> rows =
        worktreeResultRows(run.result ? run.result->items : QList<JobResultItem>(), worktree, kept);
    if (run.result) {
        run.result->items = rows;
    } else if (std::any_of(rows.begin(), rows.end(),
                           [](const JobResultItem &row) { return row.type == JobItemType::diff; })) {
        // The agent changed files but left no result. A failed result is made up around the diff
        // row so that an item can still hold the changes.
        JobResult result;
        result.status = JobResultStatus::failed;
        result.title = QStringLiteral("Changes without a result row");
        result.items = rows;
        run.result = result;
    }

    std::optional<std::pair<JobItemWorktree, bool>> outcome;
    if (!kept) {
        // Here worktree.problem is empty, since a problem would have meant kept. It gets a text
        // only when the removal was tried and failed.
        worktree.problem = removedUnchanged
            ? std::nullopt
            : std::optional(QStringLiteral("Bramblet couldn't remove the worktree, which has no changes"));
        run.worktree = worktree;
        // With nothing to keep, only a run that finished properly files its rows. The branch below
        // files them whatever the run's state, because the changes need an item to hold them.
        if (run.state == JobRunState::finished && run.result) {
            fileResultRows(run, job);
        }
    } else {
        const QStringList code = JobActionRunRules::codeFiles(worktree);
        worktree.tests = JobActionRunRules::keptWorktreeTests(run, job, worktree, code);
        run.worktree = worktree;
        // Taken before the rows are filed and the worktree attached: those steps replace the
        // item's worktree, and this snapshot is the only place left to find the earlier one.
        const JobItemFiling::ItemsByKey before = m_itemsByJob.value(job.id);
        if (run.result) {
            fileResultRows(run, job);
        }
        if (const std::optional<JobItem> holder = attachWorktreeToDiffItem(worktree, code, run)) {
            for (const JobItem &earlier : before) {
                // An item this run has just created isn't in the snapshot and yields nothing. The
                // same path means the run went on in the item's own worktree, which must not be
                // handed back for removal.
                if (earlier.id == holder->id && earlier.worktree && earlier.worktree->path != worktree.path) {
                    outcome = std::pair(*earlier.worktree, isOpen(earlier.status));
                }
            }
            // Up to here running means that the tests should start. startOutcomeTests may decline,
            // so the run takes over the state it returns.
            if (worktree.tests == JobWorktreeTests::running) {
                run.worktree->tests = startOutcomeTests(holder->id, run, job.id);
            }
        } else if (worktree.tests == JobWorktreeTests::running) {
            // No item holds the worktree, so nothing runs its tests.
            run.worktree->tests = JobWorktreeTests::notRun;
        }
    }

    // The first diff row with an item names the holder. With none, an answer run's item loses its
    // reference to the worktree in releaseAnsweredItemWorktree.
    std::optional<QUuid> holderId;
    if (run.result) {
        for (const JobResultItem &row : run.result->items) {
            if (row.type == JobItemType::diff && row.itemId) {
                holderId = row.itemId;
                break;
            }
        }
    }
    releaseAnsweredItemWorktree(run, holderId);
    // Comes last, when the item ids, the worktree and the state of its tests are all set on the
    // run.
    finishRun(run, job);
    return outcome;
}

// Starts the tests or stores on the item why they didn't start. The return value is the state the
// run should show, so that run and item agree.
JobWorktreeTests JobRunner::startOutcomeTests(const QUuid &itemId, const JobRun &run, const QUuid &jobId)
{
    // The tests run the job's current test command, so they start only while the job's current
    // definition is the one confirmed on this computer; the run's own copy may be older.
    std::optional<Job> current;
    try {
        current = confirmedJobForStart(jobId);
    } catch (const JobStartRefusal &) {}
    const std::optional<JobAction> action =
        current && run.actionId ? current->actionWithId(*run.actionId) : std::optional<JobAction>();
    const std::optional<QString> command = action ? action->effectiveTestCommand() : std::nullopt;
    std::optional<JobItem> item = itemWithId(jobId, itemId);
    if (!item || !item->worktree) {
        return JobWorktreeTests::notRun;
    }
    if (!command) {
        // A job changed since its confirmation can't start them; one whose action lost its test
        // command has none to run.
        item->worktree->tests = current ? JobWorktreeTests::notRun : JobWorktreeTests::couldNotRun;
        // Tests that couldn't run make the item unseen again, so the user comes across it; tests
        // that merely don't exist leave it as it was.
        if (item->worktree->tests == JobWorktreeTests::couldNotRun) {
            item->seenAt.reset();
        }
        storeItem(*item);
        return item->worktree->tests;
    }
    // A command can only have come from current, so current is set here.
    startItemTests(*item, *command, run.id, current->limits.timeoutMinutes);
    return JobWorktreeTests::running;
}

// The run asked something, so its changes stay in the worktree and the item with the question
// holds it. Diff rows are taken out before the filing, or an item would offer changes that aren't
// finished. No tests run at this stage.
void JobRunner::keepWorktreeForQuestion(JobRun run, JobItemWorktree worktree, const Job &job)
{
    worktree.tests = JobWorktreeTests::notRun;
    bool droppedDiff = false;
    if (run.result) {
        const qsizetype before = run.result->items.size();
        run.result->items.removeIf([](const JobResultItem &row) { return row.type == JobItemType::diff; });
        droppedDiff = run.result->items.size() != before;
    }
    run.worktree = worktree;
    if (run.result) {
        fileResultRows(run, job);
    }
    if (droppedDiff) {
        // Added to the problems already on the run, so earlier ones stay listed.
        QStringList problems = run.itemProblems.value_or(QStringList());
        problems.append(QStringLiteral(
            "The diff row wasn't filed: the changes stay in the worktree until the question is answered"));
        run.itemProblems = problems;
    }
    std::optional<QUuid> holderId;
    if (run.result) {
        for (const JobResultItem &row : run.result->items) {
            if (row.type == JobItemType::question && row.itemId) {
                holderId = row.itemId;
                break;
            }
        }
    }
    // An answer run that asks again without a question row of its own leaves the worktree with the
    // item it answered.
    if (!holderId && run.trigger == JobRunTrigger::answer) {
        holderId = run.itemId;
    }
    std::optional<QUuid> held;
    if (holderId) {
        if (std::optional<JobItem> item = itemWithId(job.id, *holderId)) {
            item->worktree = worktree;
            // A question has no code files to review, so what an earlier diff left on the item is
            // cleared.
            item->codeFilesChanged.clear();
            item->codeFilesReviewedAt.reset();
            storeItem(*item);
            held = item->id;
        }
    }
    // held is empty when the holder's item couldn't be found, and the answered item then lets go
    // of the worktree too.
    releaseAnsweredItemWorktree(run, held);
    finishRun(run, job);
}

// The first diff row that was filed as an item gets the worktree. Returns the item as stored, or
// nothing when there is no such row or its item is gone; the caller then starts no tests.
std::optional<JobItem> JobRunner::attachWorktreeToDiffItem(const JobItemWorktree &worktree,
                                                           const QStringList &codeFiles, const JobRun &run)
{
    if (!run.result) {
        return std::nullopt;
    }
    for (const JobResultItem &row : run.result->items) {
        if (row.type != JobItemType::diff || !row.itemId) {
            continue;
        }
        std::optional<JobItem> item = itemWithId(run.jobId, *row.itemId);
        if (!item) {
            return std::nullopt;
        }
        // Tests still running for the item belong to the worktree that is being replaced, so they
        // are killed. A run that went on in the same worktree kills nothing here.
        if (item->worktree && item->worktree->path != worktree.path) {
            killItemTests(item->id);
        }
        item->worktree = worktree;
        item->codeFilesChanged = codeFiles;
        // An earlier review covered the earlier files. Clearing it, and seenAt, asks the user to
        // look at the new changes.
        item->codeFilesReviewedAt.reset();
        item->seenAt.reset();
        storeItem(*item);
        return item;
    }
    return std::nullopt;
}

// Keeps one worktree from being held by two items. When a run answered item A and its changes were
// filed as item B, A drops its reference; when the holder is A itself, nothing changes. Only the
// reference goes, not the folder.
void JobRunner::releaseAnsweredItemWorktree(const JobRun &run, const std::optional<QUuid> &holderId)
{
    if (run.trigger != JobRunTrigger::answer || !run.itemId || holderId == run.itemId) {
        return;
    }
    if (std::optional<JobItem> answered = itemWithId(run.jobId, *run.itemId); answered && answered->worktree) {
        answered->worktree.reset();
        storeItem(*answered);
    }
}

// Item tests.

void JobRunner::killItemTests(const QUuid &itemId)
{
    const std::shared_ptr<JobTestProcess> process = m_testProcesses.value(itemId);
    if (!process) {
        return;
    }
    // The kill runs on a pool thread, and the captured shared pointer keeps the record alive
    // there. The entry in m_testProcesses stays until runItemTests removes it.
    QThreadPool::globalInstance()->start([process] { JobItemTests::kill(*process); });
}

// Needs an item that has a worktree; both callers check that. The process is entered in the map
// and registered for its path before the tests begin, so killItemTests can find them from the
// start.
void JobRunner::startItemTests(const JobItem &given, const QString &command, const QUuid &runId, qint64 timeoutMinutes)
{
    JobItem item = given;
    item.worktree->tests = JobWorktreeTests::running;
    auto process = std::make_shared<JobTestProcess>();
    process->worktreePath = item.worktree->path;
    // Replaces the entry of earlier tests of the same item; runItemTests compares the pointers to
    // notice that.
    m_testProcesses.insert(item.id, process);
    JobWorktree::addTestProcess(process->worktreePath, quintptr(process.get()));
    storeItem(item);
    runItemTests(command, *item.worktree, timeoutMinutes, item.id, item.jobId, runId, process);
}

// Runs the tests and passes their outcome to the item and to the run. The shared pointer in the
// parameters keeps the process record alive while the spec uses its bare address.
QCoro::Task<> JobRunner::runItemTests(QString command, JobItemWorktree worktree, qint64 timeoutMinutes, QUuid itemId,
                                      QUuid jobId, QUuid runId, std::shared_ptr<JobTestProcess> process)
{
    QPointer<JobRunner> self(this);
    const JobWorktree::SandboxedTestRun spec = JobItemTests::testRun(command, worktree, timeoutMinutes, apiTokenPath(),
                                                                     profileFolder(), jobId, runId, process.get());
    JobWorktree::TestOutcome outcome;
    try {
        outcome = co_await JobWorktree::runSandboxedTests(spec);
    } catch (const Error &) {
        // An Error still counts as an outcome, or item and run would go on showing the tests as
        // running.
        outcome.tests = JobWorktreeTests::couldNotRun;
    }
    {
        // A kill may be under way on a pool thread, hence the lock. Once the tests have ended, the
        // system can give their pid to another program, so it must not stay stored.
        std::lock_guard<std::mutex> lock(process->lock);
        process->storedPid.reset();
    }
    // Done before the check of self, so the registration goes even when the runner no longer
    // exists.
    JobWorktree::removeTestProcess(process->worktreePath, quintptr(process.get()));
    if (!self) {
        co_return;
    }
    // Newer tests of the same item may have put their own process here; that entry must stay.
    if (m_testProcesses.value(itemId) == process) {
        m_testProcesses.remove(itemId);
    }
    std::optional<JobItem> item = itemWithId(jobId, itemId);
    // The path tells which worktree was tested, since the item may hold another by now. Nothing is
    // stored when the outcome wasn't applied.
    if (item && JobItemTests::applyOutcome(*item, worktree.path, outcome)) {
        storeItem(*item);
    }
    std::optional<JobRun> run = runWithId(runId);
    if (run) {
        // Read before applyOutcome overwrites the state. An ended run whose tests were still open
        // is counted in the action's record now that their result is known.
        const bool waited = run->worktree && run->worktree->tests == JobWorktreeTests::running;
        if (JobItemTests::applyOutcome(*run, worktree.path, outcome)) {
            saveRun(*run);
            if (waited && hasEnded(run->state)) {
                recordActionRunOutcome(*run);
            }
        }
    }
}

// Finds the command and the run for tests that wait for a review, and starts nothing itself.
// Anything missing on the way, such as the run, its action or a test command, gives nothing.
std::optional<std::pair<QString, JobRun>> JobRunner::reviewedFilesTests(const JobItem &item, const Job &job) const
{
    if (!item.worktree || item.worktree->tests != JobWorktreeTests::waitingForReview) {
        return std::nullopt;
    }
    // The run that created the item is preferred; the last action run is tried only when that
    // record is gone. The action is then looked up by id in the job passed in, so a changed test
    // command applies.
    std::optional<JobRun> run = runWithId(item.createdByRunId);
    if (!run && !item.actionRunIds.isEmpty()) {
        run = runWithId(item.actionRunIds.last());
    }
    if (!run || !run->actionId) {
        return std::nullopt;
    }
    const std::optional<JobAction> action = job.actionWithId(*run->actionId);
    if (!action || !action->usesWorktree) {
        return std::nullopt;
    }
    const std::optional<QString> command = action->effectiveTestCommand();
    if (!command) {
        return std::nullopt;
    }
    return std::pair<QString, JobRun>(*command, *run);
}

std::optional<JobItem> JobRunner::recordCodeFilesReviewed(const QUuid &jobId, const QUuid &itemId,
                                                          const QDateTime &date)
{
    std::optional<JobItem> item = itemWithId(jobId, itemId);
    if (!item || !item->hasUnreviewedCodeFiles()) {
        return std::nullopt;
    }
    item->codeFilesReviewedAt = date;
    storeItem(*item);
    return itemWithId(jobId, itemId);
}

// Requires that the review is already recorded and that no tests of the item are running. False
// means there was nothing to start; a job that isn't confirmed makes confirmedJobForStart throw,
// and that reaches the caller.
bool JobRunner::startReviewedFilesTests(const QUuid &jobId, const QUuid &itemId)
{
    const std::optional<JobItem> item = itemWithId(jobId, itemId);
    if (!item || !item->codeFilesReviewedAt || item->hasUnreviewedCodeFiles() || itemTestsAreRunning(itemId)) {
        return false;
    }
    const Job job = confirmedJobForStart(jobId);
    const std::optional<std::pair<QString, JobRun>> tests = reviewedFilesTests(*item, job);
    if (!tests) {
        return false;
    }
    startItemTests(*item, tests->first, tests->second.id, job.limits.timeoutMinutes);
    return true;
}

std::optional<JobItem> JobRunner::markCodeFilesReviewed(const QUuid &jobId, const QUuid &itemId,
                                                        const std::optional<Job> &given, const QDateTime &date)
{
    std::optional<JobItem> item = itemWithId(jobId, itemId);
    if (!item || !item->hasUnreviewedCodeFiles()) {
        return std::nullopt;
    }
    // A job passed in comes first; without one the application is asked. With no job at all the
    // review is still recorded, only no tests start.
    const std::optional<Job> job = given ? given : (m_app.jobWithId ? m_app.jobWithId(jobId) : std::nullopt);
    const bool startsTests = job && reviewedFilesTests(*item, *job).has_value();
    // Tests start only for a job whose current definition is confirmed here; refused before any change.
    if (startsTests) {
        // Called only for its refusal: the result is dropped, and startReviewedFilesTests asks for
        // the job again.
        confirmedJobForStart(jobId);
    }
    recordCodeFilesReviewed(jobId, itemId, date);
    if (startsTests) {
        startReviewedFilesTests(jobId, itemId);
    }
    return itemWithId(jobId, itemId);
}

// Automatic actions and action records.

void JobRunner::startAutomaticActions(JobRun &run, const Job &given, const QDateTime &date)
{
    // Runs of an action start nothing here, so automatic actions can't set off one another in a
    // chain.
    if (run.actionId || !run.result || !hasApplication()) {
        return;
    }
    const Job job = m_app.jobWithId(given.id).value_or(given);
    const QList<JobActionRunRules::AutomaticCandidate> candidates = JobActionRunRules::automaticCandidates(
        run, job, [this, &job](const QUuid &itemId) { return itemWithId(job.id, itemId); });
    if (candidates.isEmpty()) {
        return;
    }
    const QTimeZone zone = QTimeZone::systemTimeZone();
    JobActionRunRules::AutomaticLimits limits;
    // Hooks that aren't set count differently: without jobsArePaused the jobs aren't paused, but
    // without approvalStatus or sandboxIsAvailable the job counts as not approved or the sandbox
    // as missing.
    limits.paused = m_itemApp.jobsArePaused && m_itemApp.jobsArePaused();
    limits.approved = m_app.approvalStatus && m_app.approvalStatus(job).isApproved();
    limits.jobDailyLimit = job.dailyAutomaticLimit;
    limits.allDailyLimit = m_dailyAutomaticLimit;
    limits.sandboxAvailable = sandboxIsAvailable && sandboxIsAvailable();
    JobAutomaticStarts starts;
    for (const JobActionRunRules::AutomaticCandidate &candidate : candidates) {
        // These are counted afresh for each candidate because every start raises them. If the job
        // has 4 automatic runs today and the first candidate starts, the second is judged with 5.
        limits.startedThisRun = starts.started;
        limits.jobRunsToday = m_store.state(job.id).automaticRunsToday(date, zone);
        limits.allRunsToday = totalAutomaticRunsToday(date);
        limits.worktreesWaiting = candidate.action.usesWorktree ? worktreesWaitingForReview(job) : 0;
        if (const std::optional<JobAutomaticStartLimit> limit =
                JobActionRunRules::automaticStartLimit(job, candidate.action, limits)) {
            starts.noteLimit(*limit);
            // A limit stops only this candidate. A later one may still start, for example an
            // action without a worktree when too many worktrees are waiting.
            continue;
        }
        std::optional<JobRun> started;
        try {
            const std::optional<JobAction> action = job.actionNamed(candidate.action.name);
            if (!action) {
                throw ActionStartError::unknownAction(candidate.action.name);
            }
            if (action->kind != JobActionKind::run) {
                throw ActionStartError::notRunAction(action->name);
            }
            if (!candidate.item.actions.contains(action->name)) {
                throw ActionStartError::actionNotOnItem(action->name);
            }
            const JobItem item = itemWithId(job.id, candidate.item.id).value_or(candidate.item);
            const std::optional<JobItem> parent = item.parentId ? findItem(*item.parentId) : std::optional<JobItem>();
            started = startActionRun(*action, job, item, jobActionInputFor(item, parent), std::nullopt, false,
                                     JobRunTrigger::automatic);
        } catch (const ActionStartError &error) {
            // This limit is recognised by the error's exact text, so the wording here must change
            // together with the place that throws it.
            const bool tooMany = error.kind() == ActionStartError::Kind::worktree &&
                error.description() == QLatin1String("10 worktrees of this job wait for review");
            starts.noteLimit(tooMany ? JobAutomaticStartLimit::tooManyWorktrees
                                     : JobAutomaticStartLimit::actionCantRun);
            continue;
        } catch (const Error &) {
            starts.noteLimit(JobAutomaticStartLimit::actionCantRun);
            continue;
        }
        // The state is read after the start, so that whatever startActionRun saved isn't
        // overwritten. A start that threw never gets here and uses up none of the day's limit.
        JobState state = m_store.state(job.id);
        JobActionRecord record = state.actionRecord(candidate.action.id);
        JobActionRunRules::countAutomaticStart(record, date, zone);
        state.actions.insert(candidate.action.id, record);
        m_store.saveState(state, job.id);
        ++starts.started;
        if (m_itemApp.appendJobLog) {
            JobLogEntry entry;
            entry.date = date;
            entry.event = JobLogEvent::actionAutomaticStart;
            entry.actor = JobActor::bramblet;
            entry.jobId = job.id;
            entry.job = job.name;
            entry.action = candidate.action.name;
            entry.itemId = candidate.item.id;
            entry.runId = started->id;
            entry.detail = candidate.item.key;
            m_itemApp.appendJobLog(entry);
        }
    }
    // Set even when every candidate met a limit, so the run shows why nothing started. Only the
    // caller's run is changed; saving it is left to the caller.
    run.automaticStarts = starts;
}

// countActionRunOutcome has three answers: nothing means the outcome doesn't count and the record
// isn't saved, false means save it, and true means save it and turn the automatic runs off.
void JobRunner::recordActionRunOutcome(const JobRun &run)
{
    if (!run.actionId) {
        return;
    }
    JobState state = m_store.state(run.jobId);
    JobActionRecord record = state.actionRecord(*run.actionId);
    const std::optional<bool> turnOff = JobActionRunRules::countActionRunOutcome(record, run);
    if (!turnOff) {
        return;
    }
    state.actions.insert(*run.actionId, record);
    // Must come before turnOffAutomaticRuns, which reads the state again and resets the counter.
    // Saved afterwards, this copy would bring the old count back.
    m_store.saveState(state, run.jobId);
    if (*turnOff) {
        turnOffAutomaticRuns(run.jobId, *run.actionId, JobRunAutomaticallyTurnOff::failedRuns, run.id);
    }
}

// Builds the command from the saved run and the job, with the same pieces as executeActionRun.
// Nothing comes back when the action is gone or the build fails.
std::optional<JobCommand> JobRunner::rebuildItemRunCommand(const JobRun &run, const Job &job) const
{
    if (!run.actionId) {
        return std::nullopt;
    }
    const std::optional<JobAction> action = job.actionWithId(*run.actionId);
    if (!action) {
        return std::nullopt;
    }
    const QString tag = JobCommandBuilder::markerTag();
    JobCommandBuilder::BuildInput build;
    build.job = job;
    // Limits stored with the run take the place of the job's, so a later edit of the job doesn't
    // change them for this run.
    if (run.limits) {
        build.job.limits = *run.limits;
    }
    build.launch = action->launch;
    // An answer run resumes its earlier session and so needs only the answer as its prompt; other
    // runs get the full action prompt again.
    if (run.answer) {
        build.prompt = JobCommandBuilder::answerSection(job, *run.answer, tag, m_options.reports);
        build.resumeSessionId = run.sessionId;
    } else if (run.actionInput) {
        build.prompt = JobCommandBuilder::actionRunPrompt(
            job, *action, *run.actionInput,
            action->usesWorktree ? std::optional(JobWorktree::agentInstructions(*action)) : std::nullopt,
            run.note ? std::optional(JobCommandBuilder::ActionNote{*run.note, run.isNoteFromAPI()}) : std::nullopt, tag,
            m_options.reports);
    }
    // Uses the time the run started rather than the present one, so the title doesn't move to the
    // time of the restart.
    build.runTitle = jobRunTitle(job.name + QStringLiteral(" · ") + action->name, run.startedAt);
    build.workingDirectory = run.folder;
    build.runFolder = runFolder(run.jobId, run.id);
    if (action->usesWorktree && run.worktree) {
        build.sandbox = worktreeSandbox(*run.worktree, *action);
    }
    build.mcpServers = action->mcpServers;
    try {
        JobCommand command = JobCommandBuilder::build(build, harnesses(), m_options.reports);
        // The run's recorded session id replaces whatever the builder assigned, so the command
        // still stands for the session the run has.
        if (run.sessionId) {
            command.assignedSessionId = run.sessionId;
        }
        return command;
    } catch (const Error &) {
        return std::nullopt;
    }
}

} // namespace bramblet
