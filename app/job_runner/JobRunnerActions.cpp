// Starting an action's run on an item: the refusals in their fixed order, the planned worktree, the
// item marked running, the prompt and command with the worktree fence, and the queue.

#include "job_runner/JobRunner.h"

#include "agents/AgentTypeInfo.h"
#include "job_runner/JobAnswerTarget.h"
#include "job_runner/JobRunnerErrors.h"
#include "job_runner/JobSandbox.h"
#include "job_runner/JobWorktreeChecks.h"
#include "job_runner/JobWorktreeCreation.h"
#include "jobs/JobSettingsHash.h"
#include "jobs/JobValidation.h"
#include "model/Paths.h"

namespace bramblet {
namespace {

const QString actionWorktreesOffText =
    QStringLiteral("Run in a Worktree needs Worktrees on in Settings → Experimental");
const QString actionNotClaudeText = QStringLiteral("Run in a Worktree needs a Claude job. With other harnesses, "
                                                   "Bramblet can't stop the agent's commands from reading files "
                                                   "outside the worktree");

} // namespace

void JobRunner::setItemApplication(ItemApplication application)
{
    m_itemApp = std::move(application);
}

// Returns the normalized folder the action works in, or nothing when there is no application, the
// callback isn't set, or the callback knows no folder. startActionRun turns the empty result into
// a failed run, and answerTarget passes this method on as a look-up.
std::optional<QString> JobRunner::actionProjectFolder(const Job &job, const JobAction &action) const
{
    if (!hasApplication()) {
        return std::nullopt;
    }
    std::optional<QString> folder;
    // A project named by the action wins over the job's own folder. If that project has no folder,
    // the result stays empty and the job's folder is not tried instead.
    if (action.projectId) {
        folder = m_itemApp.projectFolder ? m_itemApp.projectFolder(job, *action.projectId) : std::nullopt;
    } else {
        folder = m_app.jobFolder ? m_app.jobFolder(job) : std::nullopt;
    }
    if (!folder) {
        return std::nullopt;
    }
    return paths::normalize(*folder);
}

// Gathers what the command builder needs to fence an agent into the worktree: the paths recorded
// on the worktree, the runner's token file and profile folder, the home folder, and the action's
// network hosts in normalized form. It reads state only, so the caller can build the fence before
// the run is queued.
std::optional<JobCommandBuilder::WorktreeSandbox> JobRunner::worktreeSandbox(const JobItemWorktree &worktree,
                                                                             const JobAction &action) const
{
    JobCommandBuilder::WorktreeSandbox sandbox;
    sandbox.worktree = worktree.path;
    sandbox.commonDirectory = worktree.commonDirectory;
    sandbox.tokenFile = apiTokenPath();
    sandbox.profileFolder = profileFolder();
    sandbox.checkout = worktree.checkout;
    sandbox.home = paths::homeFolder();
    sandbox.networkHosts = action.normalizedNetworkHosts();
    return sandbox;
}

// Counts the job's open worktrees by distinct path, because the same worktree can be known from an
// item, a run and the leftover list at once. A waiting item and its running run in one worktree,
// plus one other leftover, give 2 and not 3.
qint64 JobRunner::worktreesWaitingForReview(const Job &job) const
{
    QSet<QString> paths;
    for (const JobItem &item : m_itemsByJob.value(job.id)) {
        const bool waits = item.status == JobItemStatus::new_ || item.status == JobItemStatus::running ||
            item.status == JobItemStatus::waiting;
        if (waits && item.worktree) {
            paths.insert(item.worktree->path);
        }
    }
    // startActionRun puts the planned worktree on the run and not on the item, so a queued run has
    // to be counted here or several quick starts could pass the limit unnoticed.
    for (const JobRun &run : m_runsByJob.value(job.id)) {
        if (run.worktree && (run.state == JobRunState::queued || run.state == JobRunState::running)) {
            paths.insert(run.worktree->path);
        }
    }
    // A leftover worktree has no job id to compare here, so it is matched by its branch, which
    // startActionRun builds with this same prefix.
    const QString branches = JobWorktree::branchName(job.name);
    for (const JobItemWorktree &leftover : m_leftoverWorktrees) {
        if (leftover.branch.startsWith(branches)) {
            paths.insert(leftover.path);
        }
    }
    return paths.size();
}

// Ends a run that was prepared but can't be queued. The failure is saved and announced like a
// run's other changes, so callers return a failed run instead of throwing once the item is already
// marked running. The stored copy is returned where there is one, otherwise the copy made here.
JobRun JobRunner::failPreparedRun(JobRun run, const QUuid &jobId, const QString &message)
{
    run.state = JobRunState::failed;
    run.finishedAt = now();
    run.errorMessage = message;
    saveRun(run);
    runChanged(run, jobId);
    return runWithId(run.id).value_or(run);
}

// Works in two phases. Up to the look-up of the current action, a refusal throws and neither a run
// nor an item change has been stored by this method. After the item is marked running, a missing
// folder or a failed command build comes back as a saved failed run. Keep new refusals in the
// first phase, or an item would stay running with no run behind it.
JobRun JobRunner::startActionRun(const JobAction &given, const Job &givenJob, const std::optional<JobItem> &item,
                                 const JobActionInput &input, const std::optional<QString> &note, bool noteFromAPI,
                                 JobRunTrigger trigger)
{
    if (given.kind == JobActionKind::call) {
        throw ActionStartError::notRunAction(given.name);
    }
    // The limit is in UTF-8 bytes, not characters: 4096 two-byte letters make exactly 8192 and
    // pass, one more is refused.
    if (note && note->toUtf8().size() > 8192) {
        throw ActionStartError::noteTooLong();
    }
    if (item) {
        // The caller's copy may be old, so the stored status decides. The copy is used only when
        // the item isn't stored.
        const JobItem current = itemWithId(givenJob.id, item->id).value_or(*item);
        if (current.status == JobItemStatus::running) {
            throw ActionStartError::itemRunning();
        }
        if (current.status == JobItemStatus::dismissed) {
            throw ActionStartError::itemClosed(JobItemStatus::dismissed);
        }
        if (current.hasUnreviewedCodeFiles()) {
            throw ActionStartError::worktree(
                QStringLiteral("This worktree changes files that run code. Review them first."));
        }
    }
    if (given.usesWorktree) {
        if (!m_worktreesEnabled) {
            throw ActionStartError::worktree(actionWorktreesOffText);
        }
        if (!worktreeSupportsHarness(givenJob.harness.id())) {
            throw ActionStartError::worktree(actionNotClaudeText);
        }
        // With 9 open worktrees the start goes on and makes the tenth; with 10 it is refused.
        if (worktreesWaitingForReview(givenJob) >= 10) {
            throw ActionStartError::worktree(QStringLiteral("10 worktrees of this job wait for review"));
        }
        // The agent's own command sandbox keeps it inside the worktree; without one it doesn't start.
        if (!sandboxIsAvailable || !sandboxIsAvailable()) {
            // Two cases share this refusal. If the computer reports a working sandbox but the
            // runner's own check is unset or says no, the general text is used; otherwise the
            // reported reason is shown.
            const JobWorktree::SandboxAvailability &here = JobWorktree::agentSandboxAvailability();
            throw ActionStartError::worktree(here.available ? QStringLiteral("Bramblet can't fence the agent in a "
                                                                             "worktree on this computer")
                                                            : here.reason);
        }
    }

    // Only the job's current definition, confirmed on this computer, starts; its action by id.
    const Job job = confirmedJobForStart(givenJob.id);
    // Matching by id lets a renamed action start. One that was removed, or is no longer a run
    // action, is refused under the name the caller gave.
    const std::optional<JobAction> found = job.actionWithId(given.id);
    if (!found || found->kind != JobActionKind::run) {
        throw ActionStartError::unknownAction(given.name);
    }
    const JobAction &action = *found;

    // One time serves the run, the item and the run's title, so the three agree.
    const QDateTime start = now();
    const std::optional<QString> project = actionProjectFolder(job, action);
    JobRun run;
    run.id = QUuid::createUuid();
    const QString folderOfRun = runFolder(job.id, run.id);
    std::optional<JobItemWorktree> planned;
    if (action.usesWorktree && project) {
        // Only the names are chosen here. The random part at the end of the branch keeps two runs
        // on the same key apart, and the path follows from the branch.
        const QString key = item ? item->key : input.key;
        const QString branch =
            JobWorktree::branchName(job.name) + JobWorktree::branchSlug(key) + u'-' + JobWorktree::randomHex(3);
        JobItemWorktree worktree;
        worktree.path = JobWorktree::plannedPath(*project, branch);
        worktree.checkout = *project;
        worktree.branch = branch;
        worktree.runFolder = folderOfRun;
        planned = worktree;
    }
    run.jobId = job.id;
    run.trigger = trigger;
    run.startedAt = start;
    run.state = JobRunState::queued;
    run.harness = job.harness;
    run.folder = planned ? planned->path : project.value_or(QString());
    // The hash takes the project folder even for a worktree run. The worktree's path has a random
    // part, so hashing it would give a different value for each run of unchanged settings.
    run.settingsHash = actionSettingsHash(job, action, project.value_or(QString()));
    run.prompt = action.prompt;
    run.actionId = action.id;
    if (item) {
        run.itemId = item->id;
    }
    run.actionInput = input;
    if (note) {
        run.note = note;
        run.noteFromAPI = noteFromAPI;
    }
    run.worktree = planned;

    // The item is read again and marked before the command is built, so a second start on it meets
    // the running refusal above. The run's id is added to its list at the same time.
    if (item) {
        if (std::optional<JobItem> current = itemWithId(job.id, item->id)) {
            current->status = JobItemStatus::running;
            current->actionRunIds.append(run.id);
            current->updatedAt = start;
            storeItem(*current);
        }
    }
    // This is checked only after the run and item are filled in, so the user finds a failed run
    // with the reason.
    if (!project) {
        return failPreparedRun(run, job.id,
                               QStringLiteral("The folder of the action ") + action.name +
                                   QStringLiteral(" isn't in any workspace anymore"));
    }

    const QString tag = JobCommandBuilder::markerTag();
    JobCommandBuilder::BuildInput build;
    build.job = job;
    build.launch = action.launch;
    build.prompt = JobCommandBuilder::actionRunPrompt(
        job, action, input, planned ? std::optional(JobWorktree::agentInstructions(action)) : std::nullopt,
        note ? std::optional(JobCommandBuilder::ActionNote{*note, noteFromAPI}) : std::nullopt, tag, m_options.reports);
    build.runTitle = jobRunTitle(job.name + QStringLiteral(" · ") + action.name, start);
    build.workingDirectory = run.folder;
    build.runFolder = folderOfRun;
    // The fence and the worktree instructions in the prompt both depend on the planned worktree,
    // so a run in the plain project folder gets neither.
    if (planned) {
        build.sandbox = worktreeSandbox(*planned, action);
    }
    build.mcpServers = action.mcpServers;
    JobCommand command;
    try {
        command = JobCommandBuilder::build(build, harnesses(), m_options.reports);
    } catch (const Error &error) {
        return failPreparedRun(run, job.id, error.description());
    }
    // The builder decides the session id, so it can be recorded only now. A failed build skips
    // this part, and failPreparedRun does the saving instead.
    run.command = command.arguments;
    run.sessionId = command.assignedSessionId;
    run.limits = job.limits;
    saveRun(run);

    return enqueueRun(run, job, command, job.harness, trigger);
}

} // namespace bramblet
