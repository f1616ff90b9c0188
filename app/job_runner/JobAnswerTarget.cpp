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

JobAnswerCheck refused(JobAnswerError error)
{
    return {std::nullopt, std::move(error)};
}

const QString worktreesOffText = QStringLiteral("Run in a Worktree needs Worktrees on in Settings → Experimental");
const QString notClaudeText = QStringLiteral("Run in a Worktree needs a Claude job. With other harnesses, Bramblet "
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
    const JobItem item = lookups.itemWithId(job.id, given.id).value_or(given);
    if (item.type != JobItemType::question)
        return refused(JobAnswerError::plain(JobAnswerError::Kind::notQuestion));
    if (item.status == JobItemStatus::running)
        return refused(JobAnswerError::plain(JobAnswerError::Kind::itemRunning));
    if (item.status == JobItemStatus::done || item.status == JobItemStatus::dismissed)
        return refused(JobAnswerError::itemClosed(item.status));

    const std::optional<JobRun> asking = lookups.runWithId(item.lastRunId);
    if (!asking || asking->jobId != job.id || !asking->actionId || !asking->itemId)
        return refused(JobAnswerError::plain(JobAnswerError::Kind::notFromActionRun));
    const std::optional<JobAction> action = job.actionWithId(*asking->actionId);
    if (!action || action->kind == JobActionKind::call)
        return refused(JobAnswerError::plain(JobAnswerError::Kind::actionGone));

    if (lookups.hasApplication && !(lookups.isApproved && lookups.isApproved(job)))
        return refused(JobAnswerError::plain(JobAnswerError::Kind::notApproved));

    const HarnessRegistry &harnesses = lookups.harnesses ? *lookups.harnesses : HarnessRegistry::shared();
    if (asking->harness != job.harness || !harnessCanContinueJobConversation(job.harness.id(), harnesses))
        return refused(JobAnswerError::cantResume(harnessDisplayName(job.harness.id(), harnesses)));

    std::optional<QString> root;
    if (lookups.hasApplication && lookups.actionProjectRoot)
        root = lookups.actionProjectRoot(job, *action);
    if (!root)
        return refused(JobAnswerError::plain(JobAnswerError::Kind::settingsChanged));
    const QString folder = paths::normalize(*root);
    const QString askedFrom = asking->worktree ? paths::normalize(asking->worktree->checkout) : asking->folder;
    if (folder != askedFrom)
        return refused(JobAnswerError::plain(JobAnswerError::Kind::settingsChanged));
    if (asking->worktree.has_value() != action->usesWorktree)
        return refused(JobAnswerError::plain(JobAnswerError::Kind::settingsChanged));
    if (actionSettingsHash(job, *action, folder) != asking->settingsHash)
        return refused(JobAnswerError::plain(JobAnswerError::Kind::settingsChanged));

    if (asking->worktree) {
        if (!lookups.worktreesEnabled)
            return refused(JobAnswerError::worktree(worktreesOffText));
        if (!worktreeSupportsHarness(job.harness.id()))
            return refused(JobAnswerError::worktree(notClaudeText));
        const std::optional<JobItemWorktree> &held = item.worktree;
        if (!held || held->gitDirectory.isEmpty() || held->path != asking->worktree->path ||
            held->branch != asking->worktree->branch || !QFileInfo(held->path).isDir())
            return refused(JobAnswerError::worktree(QStringLiteral("The worktree is gone")));
    }

    const bool askingIsActive = asking->state == JobRunState::queued || asking->state == JobRunState::running;
    const QString sessionId = asking->sessionId.value_or(QString());
    if (sessionId.isEmpty())
        return refused(JobAnswerError::plain(askingIsActive ? JobAnswerError::Kind::conversationInUse
                                                            : JobAnswerError::Kind::noConversation));
    if (askingIsActive)
        return refused(JobAnswerError::plain(JobAnswerError::Kind::conversationInUse));
    if (!lookups.isConversationAvailable || !lookups.isConversationAvailable(asking->harness.id(), sessionId))
        return refused(JobAnswerError::plain(JobAnswerError::Kind::noConversation));
    if (lookups.sessionIsInUse && lookups.sessionIsInUse(sessionId))
        return refused(JobAnswerError::plain(JobAnswerError::Kind::conversationInUse));
    if (lookups.hasApplication && lookups.hasAgentPaneForSession && lookups.hasAgentPaneForSession(sessionId))
        return refused(JobAnswerError::plain(JobAnswerError::Kind::openInPane));

    return {JobAnswerTarget{item, *asking, *action, sessionId}, std::nullopt};
}

QString trimmedAnswer(const QString &answer)
{
    return answer.trimmed();
}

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

JobLimits stricterJobLimits(const JobLimits &a, const JobLimits &b)
{
    JobLimits limits;
    limits.timeoutMinutes = std::min(a.timeoutMinutes, b.timeoutMinutes);
    if (a.maxBudgetUSD && b.maxBudgetUSD)
        limits.maxBudgetUSD = std::min(*a.maxBudgetUSD, *b.maxBudgetUSD);
    else
        limits.maxBudgetUSD = a.maxBudgetUSD ? a.maxBudgetUSD : b.maxBudgetUSD;
    return limits;
}

} // namespace bramblet
