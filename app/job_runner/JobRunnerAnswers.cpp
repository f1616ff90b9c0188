// Answers to question items: where an answer goes, and the run that continues the asking action
// run's conversation with it, in the same folder or worktree and under the stricter limits.

#include "job_runner/JobRunner.h"

#include "agents/AgentTypeInfo.h"
#include "job_runner/JobAnswerTarget.h"
#include "job_runner/JobRunHelpers.h"
#include "job_runner/JobRunnerErrors.h"
#include "job_runner/JobWorktreeChecks.h"
#include "jobs/JobValidation.h"
#include "model/Paths.h"

#include <QPointer>

namespace bramblet {

// Wraps the runner's current state in look-ups and leaves the decision to jobAnswerTarget,
// changing nothing itself. answerQuestion calls it again after its waits, so each call has to read
// the state afresh. The look-ups capture this runner and are meant for this one call only.
std::pair<std::optional<JobRunner::AnswerTarget>, std::optional<JobRunner::AnswerError>> JobRunner::answerTarget(
    const JobItem &item, const Job &job) const
{
    JobAnswerLookups lookups;
    lookups.itemWithId = [this](const QUuid &jobId, const QUuid &itemId) { return itemWithId(jobId, itemId); };
    lookups.runWithId = [this](const QUuid &runId) { return runWithId(runId); };
    lookups.sessionIsInUse = [this](const QString &sessionId) { return runSessionIds().contains(sessionId); };
    lookups.isConversationAvailable = isConversationAvailable;
    lookups.worktreesEnabled = m_worktreesEnabled;
    lookups.harnesses = &harnesses();
    lookups.hasApplication = hasApplication();
    // A missing approval callback counts as not approved.
    lookups.isApproved = [this](const Job &current) {
        return m_app.approvalStatus && m_app.approvalStatus(current).isApproved();
    };
    lookups.actionProjectRoot = [this](const Job &current, const JobAction &action) {
        return actionProjectFolder(current, action);
    };
    lookups.hasAgentPaneForSession = m_itemApp.hasAgentPaneForSession;
    JobAnswerCheck check = jobAnswerTarget(item, job, lookups);
    return {std::move(check.target), std::move(check.error)};
}

// Continues the asking run's conversation with the user's answer. The parameters are taken by
// value because the caller's objects may be gone after a suspension. All the waiting comes first;
// from the confirmation of the job to the queue there is no co_await, so the checked item can't
// change through another task resuming in between. A new wait in that stretch would need the
// target checked again after it.
QCoro::Task<JobRun> JobRunner::answerQuestion(JobItem item, QString answer, Job job)
{
    const QString text = trimmedAnswer(answer);
    if (text.isEmpty()) {
        throw AnswerError::simple(AnswerError::Kind::emptyAnswer);
    }
    // The trimmed text is measured in UTF-8 bytes, and exactly the maximum is still accepted.
    if (text.toUtf8().size() > maximumAnswerBytes) {
        throw AnswerError::simple(AnswerError::Kind::answerTooLong);
    }
    // Locals of the awaits live at the top: g++ 12 mishandles inner-scope locals across a suspension.
    QPointer<JobRunner> self(this);
    const std::optional<JobRun> askingRun = runWithId(itemWithId(job.id, item.id).value_or(item).lastRunId);
    // The checks below ask whether the conversation still exists; a fresh answer is read off the
    // GUI thread first, so an answer is not refused for a look-up that hasn't finished.
    if (askingRun && askingRun->sessionId && !askingRun->sessionId->isEmpty()) {
        co_await m_conversationAnswers->lookUp(askingRun->harness.id(), *askingRun->sessionId);
        // The runner can be destroyed while this coroutine is suspended. The guarded pointer is
        // then null, and any use of a member would read freed memory, so this test follows each
        // wait.
        if (!self) {
            throw CancellationError();
        }
    }
    // This first check refuses a hopeless answer before any git work is started.
    const auto firstCheck = answerTarget(item, job);
    const std::optional<AnswerTarget> first = firstCheck.first;
    if (!first) {
        throw firstCheck.second.value_or(AnswerError::simple(AnswerError::Kind::notQuestion));
    }
    // Both the item and the asking run must have a worktree. If either has none, the git checks
    // are skipped and the run stays in the asking run's folder.
    const bool inWorktree = first->item.worktree && first->asking.worktree;
    std::optional<AnswerTarget> target = first;
    JobItemWorktree held;
    bool inPlace = true;
    QStringList problems;
    if (inWorktree) {
        held = *first->item.worktree;
        // The direct check comes before the two that have to wait for git.
        if (const std::optional<QString> problem = JobWorktree::openingProblem(held)) {
            throw AnswerError::worktree(*problem);
        }
        inPlace = co_await JobWorktree::isListedByGit(held);
        if (!self) {
            throw CancellationError();
        }
        if (!inPlace) {
            throw AnswerError::worktree(QStringLiteral("The worktree isn't where this item left it"));
        }
        problems = co_await JobWorktree::checkHead(held);
        if (!self) {
            throw CancellationError();
        }
        if (!problems.isEmpty()) {
            throw AnswerError::worktreeChanged(problems);
        }
        // Items and settings may have changed during the waits, so the target is worked out again.
        // The git results apply only to the worktree record that was checked; if the item now has
        // a different one or none, the answer is refused.
        const auto latestCheck = answerTarget(item, job);
        if (!latestCheck.first) {
            throw latestCheck.second.value_or(AnswerError::simple(AnswerError::Kind::notQuestion));
        }
        if (latestCheck.first->item.worktree != first->item.worktree) {
            throw AnswerError::worktree(QStringLiteral("The worktree is gone"));
        }
        target = latestCheck.first;
    }
    // Every start of a run needs the job's current definition confirmed here.
    const Job current = confirmedJobForStart(job.id);

    const QDateTime start = now();
    Job runJob = current;
    // The limits go on a copy of the job, which both the command and the queue receive. If the
    // asking run recorded no limits, the job's current ones stand on both sides of the comparison.
    runJob.limits = stricterLimits(target->asking.limits.value_or(current.limits), current.limits);
    JobRun run;
    run.id = QUuid::createUuid();
    const QString folderOfRun = runFolder(current.id, run.id);
    run.jobId = current.id;
    run.trigger = JobRunTrigger::answer;
    run.startedAt = start;
    run.state = JobRunState::queued;
    // The session is known beforehand because the conversation is resumed; startActionRun takes it
    // from the built command instead.
    run.sessionId = target->sessionId;
    run.harness = current.harness;
    run.folder = target->asking.folder;
    // The hash is copied from the asking run, not computed anew, so the continuation counts under
    // the settings the conversation began with.
    run.settingsHash = target->asking.settingsHash;
    run.prompt = target->action.prompt;
    run.actionId = target->action.id;
    run.itemId = target->item.id;
    // If the parent item is no longer among the job's items, this stays empty and the input is
    // made without it.
    std::optional<JobItem> parent;
    if (target->item.parentId) {
        for (const JobItem &candidate : m_itemsByJob.value(current.id)) {
            if (candidate.id == *target->item.parentId) {
                parent = candidate;
            }
        }
    }
    run.actionInput = jobActionInputFor(target->item, parent);
    // The question's title and text are copied into the run, so its record still shows what was
    // answered if the item changes later.
    run.answer = JobAnswerInput{target->item.title, target->item.text, text};
    run.answersRunId = target->asking.id;
    run.limits = runJob.limits;
    if (inWorktree) {
        // The new run uses the same worktree but its own run folder, and an earlier problem is not
        // carried over.
        JobItemWorktree worktree = *target->item.worktree;
        worktree.runFolder = folderOfRun;
        worktree.problem.reset();
        run.worktree = worktree;
        run.folder = worktree.path;
    }

    // The item is stored as running, with the answer tied to the new run's id, before the last
    // checks. From here on, a failure must go through failPreparedRun instead of being thrown.
    JobItem answered = target->item;
    answered.status = JobItemStatus::running;
    answered.actionRunIds.append(run.id);
    answered.answer = JobItemAnswer{text, start, run.id};
    answered.updatedAt = start;
    storeItem(answered);

    const QString tag = JobCommandBuilder::markerTag();
    std::optional<JobCommandBuilder::WorktreeSandbox> sandbox;
    if (inWorktree) {
        sandbox = worktreeSandbox(*run.worktree, target->action);
    }
    if (!harnessCanContinueJobConversation(current.harness.id(), harnesses())) {
        co_return failPreparedRun(
            run, job.id,
            JobCommandBuilder::BuildError::cantResume(harnessDisplayName(current.harness.id(), harnesses()))
                .description());
    }
    // An action that uses a worktree doesn't run unfenced. The sandbox is empty when the item or
    // the asking run had no worktree, and the run then fails here.
    if (target->action.usesWorktree && (!sandbox || !worktreeSupportsHarness(current.harness.id()))) {
        co_return failPreparedRun(run, job.id, JobCommandBuilder::BuildError::noSandbox().description());
    }
    JobCommandBuilder::BuildInput build;
    build.job = runJob;
    build.launch = target->action.launch;
    // Only the answer is sent as the prompt, since the resumed session already holds the action's
    // earlier conversation.
    build.prompt = JobCommandBuilder::answerSection(runJob, *run.answer, tag, m_options.reports);
    build.runTitle = jobRunTitle(current.name + QStringLiteral(" · ") + target->action.name, start);
    build.workingDirectory = run.folder;
    build.runFolder = folderOfRun;
    if (target->action.usesWorktree) {
        build.sandbox = sandbox;
    }
    build.resumeSessionId = target->sessionId;
    build.mcpServers = target->action.mcpServers;
    JobCommand command;
    try {
        command = JobCommandBuilder::build(build, harnesses(), m_options.reports);
    } catch (const Error &error) {
        co_return failPreparedRun(run, job.id, error.description());
    }
    run.command = command.arguments;
    saveRun(run);

    // The queue gets the copy with the stricter limits, not the current definition.
    co_return enqueueRun(run, runJob, command, current.harness, JobRunTrigger::answer);
}

} // namespace bramblet
