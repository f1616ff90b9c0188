/*
 * Finds out whether a question item can still be answered by continuing the conversation that
 * asked it. The checks go from the item to the run that asked, then to its action, the job's
 * approval and settings, the worktree and last the conversation, and the first one that fails
 * supplies the error. Later checks rely on values the earlier ones have proved present, such as
 * the run's action id, so their order matters. A success carries the freshly read item together
 * with the run, action and session id. The small helpers beside it prepare names, answer text and
 * action input.
 */
#include "job_runner/JobAnswerTarget.h"

#include "agents/HarnessRegistry.h"
#include "job_runner/JobCommandBuilder.h"
#include "jobs/JobSettingsHash.h"
#include "jobs/JobValidation.h"
#include "model/Paths.h"

#include <QFileInfo>

#include <algorithm>

namespace bramblet {
namespace {

// Keeps the rule that a check result holds either a target or an error, not both.
JobAnswerCheck answerRefused(JobRunner::AnswerError error)
{
    return {std::nullopt, std::move(error)};
}

const QString answerWorktreesOffText =
    QStringLiteral("Run in a Worktree needs Worktrees on in Settings → Experimental");
const QString answerNotClaudeText =
    QStringLiteral("Run in a Worktree needs a Claude job. With other harnesses, Bramblet "
                   "can't stop the agent's commands from reading files outside the worktree");

} // namespace

QString harnessDisplayName(const QString &harnessId, const HarnessRegistry &registry)
{
    if (const std::optional<HarnessDefinition> definition = registry.definition(harnessId))
        return definition->name;
    return harnessId;
}

JobAnswerCheck jobAnswerTarget(const JobItem &given, const Job &job, const JobAnswerLookups &lookups)
{
    // The caller's copy may be out of date, for example when the item was closed meanwhile, so the
    // stored item is preferred and the given one serves only when the lookup finds none.
    const JobItem item = lookups.itemWithId(job.id, given.id).value_or(given);
    if (item.type != JobItemType::question)
        return answerRefused(JobRunner::AnswerError::simple(JobRunner::AnswerError::Kind::notQuestion));
    if (item.status == JobItemStatus::running)
        return answerRefused(JobRunner::AnswerError::simple(JobRunner::AnswerError::Kind::itemRunning));
    if (item.status == JobItemStatus::done || item.status == JobItemStatus::dismissed)
        return answerRefused(JobRunner::AnswerError::itemClosed(item.status));

    const std::optional<JobRun> asking = lookups.runWithId(item.lastRunId);
    // The run must belong to this job and carry both an action and an item; otherwise there is no
    // action whose conversation could go on.
    if (!asking || asking->jobId != job.id || !asking->actionId || !asking->itemId)
        return answerRefused(JobRunner::AnswerError::simple(JobRunner::AnswerError::Kind::notFromActionRun));
    const std::optional<JobAction> action = job.actionWithId(*asking->actionId);
    if (!action || action->kind == JobActionKind::call)
        return answerRefused(JobRunner::AnswerError::simple(JobRunner::AnswerError::Kind::actionGone));

    // With an application present, an empty approval lookup counts as not approved. Without one
    // this check is skipped, but the missing project root further down still refuses the answer.
    if (lookups.hasApplication && !(lookups.isApproved && lookups.isApproved(job)))
        return answerRefused(JobRunner::AnswerError::simple(JobRunner::AnswerError::Kind::notApproved));

    const HarnessRegistry &harnesses = lookups.harnesses ? *lookups.harnesses : HarnessRegistry::shared();
    // A conversation belongs to the harness that started it, so a job switched to another harness
    // since then can't continue it.
    if (asking->harness != job.harness || !harnessCanContinueJobConversation(job.harness.id(), harnesses))
        return answerRefused(JobRunner::AnswerError::cantResume(harnessDisplayName(job.harness.id(), harnesses)));

    std::optional<QString> root;
    if (lookups.hasApplication && lookups.actionProjectRoot)
        root = lookups.actionProjectRoot(job, *action);
    if (!root)
        return answerRefused(JobRunner::AnswerError::simple(JobRunner::AnswerError::Kind::settingsChanged));
    const QString folder = paths::normalize(*root);
    // A worktree run is compared by the checkout it was made from, since its own folder is the
    // worktree and would not match the project root.
    const QString askedFrom = asking->worktree ? paths::normalize(asking->worktree->checkout) : asking->folder;
    if (folder != askedFrom)
        return answerRefused(JobRunner::AnswerError::simple(JobRunner::AnswerError::Kind::settingsChanged));
    if (asking->worktree.has_value() != action->usesWorktree)
        return answerRefused(JobRunner::AnswerError::simple(JobRunner::AnswerError::Kind::settingsChanged));
    // The hash is taken over the current job, action and folder and compared with the one stored
    // in the run, which catches edits that the folder and worktree checks above don't see.
    if (actionSettingsHash(job, *action, folder) != asking->settingsHash)
        return answerRefused(JobRunner::AnswerError::simple(JobRunner::AnswerError::Kind::settingsChanged));

    if (asking->worktree) {
        if (!lookups.worktreesEnabled)
            return answerRefused(JobRunner::AnswerError::worktree(answerWorktreesOffText));
        if (!worktreeSupportsHarness(job.harness.id()))
            return answerRefused(JobRunner::AnswerError::worktree(answerNotClaudeText));
        // The item must still hold the very worktree the run used, with the same path and branch,
        // and the folder must exist on disk. A worktree replaced by a newer one therefore counts
        // as gone.
        const std::optional<JobItemWorktree> &held = item.worktree;
        if (!held || held->gitDirectory.isEmpty() || held->path != asking->worktree->path ||
            held->branch != asking->worktree->branch || !QFileInfo(held->path).isDir())
            return answerRefused(JobRunner::AnswerError::worktree(QStringLiteral("The worktree is gone")));
    }

    const bool askingIsActive = asking->state == JobRunState::queued || asking->state == JobRunState::running;
    const QString sessionId = asking->sessionId.value_or(QString());
    // A run that is queued or has just started may not have a session id yet. That is reported as
    // a conversation in use, which can pass, while an ended run without an id has no conversation
    // to continue.
    if (sessionId.isEmpty())
        return answerRefused(JobRunner::AnswerError::simple(askingIsActive
                                                                ? JobRunner::AnswerError::Kind::conversationInUse
                                                                : JobRunner::AnswerError::Kind::noConversation));
    if (askingIsActive)
        return answerRefused(JobRunner::AnswerError::simple(JobRunner::AnswerError::Kind::conversationInUse));
    // A missing availability lookup refuses the answer, whereas the two lookups after it are
    // skipped when empty: availability has to be shown, while being in use has to be reported.
    if (!lookups.isConversationAvailable || !lookups.isConversationAvailable(asking->harness.id(), sessionId))
        return answerRefused(JobRunner::AnswerError::simple(JobRunner::AnswerError::Kind::noConversation));
    if (lookups.sessionIsInUse && lookups.sessionIsInUse(sessionId))
        return answerRefused(JobRunner::AnswerError::simple(JobRunner::AnswerError::Kind::conversationInUse));
    if (lookups.hasApplication && lookups.hasAgentPaneForSession && lookups.hasAgentPaneForSession(sessionId))
        return answerRefused(JobRunner::AnswerError::simple(JobRunner::AnswerError::Kind::openInPane));

    return {JobRunner::AnswerTarget{item, *asking, *action, sessionId}, std::nullopt};
}

QString trimmedAnswer(const QString &answer)
{
    return answer.trimmed();
}

// Copies the item's present values, so later edits to the item don't reach an input already made.
// Without a parent, that part of the input stays unset.
JobActionInput jobActionInputFor(const JobItem &item, const std::optional<JobItem> &parent)
{
    JobActionInput input;
    input.key = item.key;
    input.title = item.title;
    input.detail = item.detail;
    input.url = item.url;
    input.fields = item.fields;
    if (parent)
        input.parent = JobActionInput::Parent{parent->key, parent->title};
    input.next = item.next;
    input.blocks = item.blocks;
    return input;
}

} // namespace bramblet
