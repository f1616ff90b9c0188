/*
 * Carries out a chosen palette item by turning its kind and its optional fields into calls on
 * CommandPaletteActions. runItem records the use and closes the palette, then switches on the
 * kind; job items go on to a second switch on the job action. An item that lacks the fields its
 * action needs does nothing further. Job runs pass through startApprovedJobRun, either at once or
 * later from the review's confirmation.
 */
#include "palette/CommandPaletteExecutor.h"

#include "palette/CommandPaletteCatalogue.h"

namespace bramblet::palette {

// Takes an id rather than a Job because time may pass before a review is confirmed: the job may by
// then be deleted or edited, so existence and approval are both checked here, at the moment of
// starting.
void startApprovedJobRun(const QUuid &jobId, CommandPaletteActions &actions)
{
    const std::optional<Job> job = actions.currentJob(jobId);
    if (!job) {
        actions.showNotice(QStringLiteral("The job no longer exists."));
        return;
    }
    if (!actions.isApproved(*job)) {
        actions.showNotice(QStringLiteral("“%1” changed and needs approving again before it runs.").arg(job->name));
        return;
    }
    // With no run id the dashboard is not opened, and no notice is shown from here.
    if (const auto runId = actions.startJobRun(*job)) {
        actions.showJobInDashboard(job->id, runId);
    }
}

// The actions pointer must not be null, as it is dereferenced at once. It is shared so that the
// review callback can hold its own copy. The item must stay valid for the whole call, since its
// fields are read after the palette closes.
void runItem(const CommandPaletteItem &item, bool commandHeld, const std::shared_ptr<CommandPaletteActions> &actions)
{
    CommandPaletteActions &act = *actions;
    act.recordUse(item.recencyKey());
    act.closePalette();

    using Kind = CommandPaletteItem::Kind;
    switch (item.kind) {
    case Kind::command:
        if (item.action) {
            act.completeGuideTask(GuideTask::commandPalette);
            act.runQuickCommand(*item.action);
        }
        return;
    case Kind::layoutAction:
        if (item.layoutValue) {
            switch (item.runAction) {
            case LayoutRunAction::start:
                act.startAllInLayout(*item.layoutValue);
                break;
            case LayoutRunAction::stop:
                act.stopAllInLayout(*item.layoutValue);
                break;
            case LayoutRunAction::restart:
                act.restartLayout(*item.layoutValue);
                break;
            }
        }
        return;
    case Kind::serviceAction:
        if (item.service) {
            switch (item.runAction) {
            case LayoutRunAction::start:
                act.startService(item.service->id);
                break;
            case LayoutRunAction::stop:
                act.stopService(item.service->id);
                break;
            case LayoutRunAction::restart:
                act.restartService(item.service->id);
                break;
            }
        }
        return;
    case Kind::newAgent:
        if (item.agentType && item.target) {
            // Both the worktree and its project are needed for this route. A target with only one
            // of them starts a plain session in the target's directory.
            if (item.target->worktree && item.target->project) {
                act.startAgentInWorktree(*item.agentType, *item.target->worktree, *item.target->project);
            } else {
                act.startAgentSession(item.target->serviceId, *item.agentType, item.target->directory);
            }
        }
        return;
    case Kind::link:
        if (item.link) {
            // A link with a service id opens in that service's pane, or outside when Ctrl is held.
            // A link without one has no pane to go to and opens outside either way.
            if (item.linkServiceId && !commandHeld) {
                act.openLinkInPane(item.link->link, *item.linkServiceId);
            } else {
                // Strict parsing rejects malformed text instead of repairing it. The scheme check
                // drops relative text: "docs/index.html" parses as valid but has no scheme, so
                // nothing opens.
                const QUrl url(item.link->link.url, QUrl::StrictMode);
                if (url.isValid() && !url.scheme().isEmpty()) {
                    act.openOutside(url);
                }
            }
        }
        return;
    case Kind::file:
        if (item.file) {
            if (commandHeld) {
                act.openFileOutside(item.file->path);
            } else {
                act.openFileInDrawer(item.file->path);
                // Only opening in the drawer completes the guide task; opening outside does not.
                act.completeGuideTask(GuideTask::openFile);
            }
        }
        return;
    case Kind::workspace:
        // A workspace item that carries no workspace stands for Focus, which has a fixed id.
        act.selectWorkspace(item.workspace ? item.workspace->id : focusWorkspaceId());
        return;
    case Kind::layout:
        if (item.layoutValue) {
            act.revealLayout(*item.layoutValue);
        }
        return;
    case Kind::newWorktree:
        if (item.project) {
            act.showWorktreeSheet(WorktreeSheet{WorktreeSheet::NewWorktree{*item.project, std::nullopt}});
        }
        return;
    case Kind::reviewChanges:
        if (const auto refusal = act.openChangesReview(item.reviewFolder, item.reviewTitle)) {
            act.showNotice(*refusal);
        }
        return;
    case Kind::runFrom:
        if (item.worktree && item.project) {
            act.showWorktreeSheet(WorktreeSheet{WorktreeSheet::RunFrom{*item.worktree, *item.project, std::nullopt}});
        }
        return;
    case Kind::removeWorktree:
        if (item.worktree && item.project) {
            act.beginWorktreeRemoval(*item.worktree, *item.project);
        }
        return;
    case Kind::newBrowserTab:
        act.openNewBrowserTab();
        return;
    case Kind::job:
        // The one case that breaks instead of returning, so jobAction is read for job items alone.
        break;
    }

    switch (item.jobAction) {
    case JobPaletteAction::showJobs:
        act.showJobs();
        return;
    case JobPaletteAction::newJob:
        act.newJob();
        return;
    case JobPaletteAction::pauseJobs:
        act.pauseJobs();
        return;
    case JobPaletteAction::resumeJobs:
        act.resumeJobs();
        return;
    case JobPaletteAction::run: {
        if (!item.job) {
            return;
        }
        // The item holds the job as it was when the list was built; what runs is the job as
        // stored now, and only while that definition is approved.
        const QUuid jobId = item.job->id;
        const std::optional<Job> current = act.currentJob(jobId);
        if (!current) {
            act.showNotice(QStringLiteral("The job no longer exists."));
            return;
        }
        // This check only chooses between running and asking for a review. The approved path still
        // repeats the lookup and the approval check in startApprovedJobRun.
        if (act.isApproved(*current)) {
            startApprovedJobRun(jobId, act);
            return;
        }
        // The review outlives the palette: the confirmation keeps the actions alive.
        act.requestJobReview(jobId, [actions, jobId] { startApprovedJobRun(jobId, *actions); });
        return;
    }
    case JobPaletteAction::show:
        if (item.job) {
            act.showJobInDashboard(item.job->id, std::nullopt);
        }
        return;
    case JobPaletteAction::openLastConversation:
        if (item.job) {
            act.openLastConversation(*item.job);
        }
        return;
    }
}

} // namespace bramblet::palette
