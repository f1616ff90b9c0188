/*
 * Builds the inputs of a job's actions menu, turns the resulting entries into QActions, and
 * carries out the chosen one. Menus and callbacks can outlive the moment they were made, so what
 * they keep is a job id and a weak pointer to the operations, and the job or run is looked up
 * again when an entry acts. A triggered action goes through performJobMenuEntry, the same path a
 * direct caller takes. Deleting isn't done here: it is handed to the caller's callback.
 */
#include "job_views/JobActionsMenu.h"

#include "job_runner/JobOperations.h"
#include "job_runner/JobRunner.h"
#include "job_views/JobConfirmation.h"
#include "jobs/JobSettingsHash.h"
#include "state/PanelUIStore.h"
#include "state/StateAccess.h"

#include <QCoroTask>
#include <QMenu>
#include <QPointer>

namespace bramblet {

// Everything but canOpenConversation is a snapshot taken now, so a menu opened later needs a fresh
// input. The callback is asked later, which is why it holds the operations weakly and answers
// false once they are gone.
JobMenuInput jobMenuInput(JobOperations &operations, const Job &job, bool includesRunNow)
{
    JobMenuInput input;
    input.job = job;
    input.includesRunNow = includesRunNow;
    input.hasActiveRun = operations.runner().hasActiveRun(job.id);
    input.runsOnThisComputer = operations.runsOnThisComputer(job);
    input.blocker = operations.scheduleTestBlocker(job);
    input.runs = operations.runner().runsForJob(job.id);
    QPointer<JobOperations> weak(&operations);
    input.canOpenConversation = [weak](const JobRun &run) { return weak && weak->canOpenRunConversation(run); };
    return input;
}

void performJobMenuEntry(JobOperations &operations, const JobMenuEntry &entry, const QUuid &jobId,
                         std::function<void(const JobRun &)> onStarted, std::function<void()> onDelete)
{
    using Kind = JobMenuEntry::Kind;
    PanelUIStore &ui = panelUIStoreOf(operations.state());
    QPointer<JobOperations> weak(&operations);
    // Handed to startJobRun rather than run here, since a start may come only after a review. The
    // job is selected before onStarted hears of the run, and onStarted is called even if the
    // operations have gone by then.
    const auto started = [weak, jobId, onStarted](const JobRun &run) {
        if (weak)
            panelUIStoreOf(weak->state()).setSelectedJobId(jobId);
        if (onStarted)
            onStarted(run);
    };
    switch (entry.kind) {
    case Kind::runNow:
        startJobRun(operations, jobId, JobRunTrigger::manual, std::nullopt, started);
        return;
    case Kind::testRun:
        startJobRun(operations, jobId, JobRunTrigger::test, std::nullopt, started);
        return;
    case Kind::edit:
        ui.setJobSheet(JobSheetTarget{JobSheetTarget::Edit{jobId, false}});
        return;
    case Kind::turnScheduleOff:
        // An id whose job has been deleted in the meantime finds nothing, and the entry then does
        // nothing. The flag is set on the fresh copy, so other edits made since the menu opened
        // are kept.
        if (std::optional<Job> job = operations.jobWithId(jobId)) {
            job->isScheduleOn = false;
            operations.updateJob(*job, JobActor::user);
        }
        return;
    case Kind::turnScheduleOn:
        // Turning a schedule on doesn't set isScheduleOn here, unlike turning it off: the job goes
        // to review instead.
        if (const std::optional<Job> job = operations.jobWithId(jobId))
            operations.requestJobReview(*job);
        return;
    case Kind::runScheduleHere:
        if (std::optional<Job> job = operations.jobWithId(jobId)) {
            job->runsOn = thisComputer();
            operations.updateJob(*job, JobActor::user);
        }
        return;
    case Kind::openLastConversation:
        // Needs both a run id on the entry and a run that can still be found under it; otherwise
        // nothing opens.
        if (entry.runId) {
            if (const std::optional<JobRun> run = operations.runner().runWithId(*entry.runId))
                operations.openRunConversation(*run, false);
        }
        return;
    case Kind::duplicate:
        if (const std::optional<Job> job = operations.jobWithId(jobId)) {
            // Read from the original before it is copied, because the copy has its own id and is
            // approved separately below.
            const bool confirmed = operations.approvalStatus(*job).isApproved();
            const std::optional<Job> copy = operations.duplicateJob(*job);
            if (!copy)
                return;
            const QUuid copyId = copy->id;
            if (confirmed) {
                // The copy is confirmed as the original was; the selection follows at once.
                QCoro::connect(operations.approveJob(copyId, JobActor::user, JobLogEvent::approved), &operations,
                               [](bool) {});
            }
            // Doesn't wait for the approval started above, so the copy can be selected while that
            // is still under way.
            ui.setSelectedJobId(copyId);
        }
        return;
    case Kind::remove:
        if (onDelete)
            onDelete();
        return;
    case Kind::separator:
        return;
    }
}

void addJobActions(QMenu *menu, JobOperations &operations, const QList<JobMenuEntry> &entries, const QUuid &jobId,
                   std::function<void(const JobRun &)> onStarted, std::function<void()> onDelete)
{
    QPointer<JobOperations> weak(&operations);
    for (const JobMenuEntry &entry : entries) {
        if (entry.kind == JobMenuEntry::Kind::separator) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(entry.title);
        action->setEnabled(entry.enabled);
        if (entry.destructive)
            action->setProperty("destructive", true);
        // The entry and both callbacks are captured by value, as the caller's list may be gone
        // when the user clicks. With the menu as context, the connection ends with it.
        QObject::connect(action, &QAction::triggered, menu, [weak, entry, jobId, onStarted, onDelete] {
            if (weak)
                performJobMenuEntry(*weak, entry, jobId, onStarted, onDelete);
        });
        if (entry.kind == JobMenuEntry::Kind::openLastConversation && entry.runId) {
            // Whether the conversation still exists is read from the agent's files off the GUI
            // thread; an open menu takes the answer when it arrives.
            const QUuid runId = *entry.runId;
            // The action is the context object, so an answer that arrives after the menu is
            // destroyed never reaches the captured raw pointer. The signal's own arguments are
            // ignored: each answer makes this entry ask again about its own run, and a run that is
            // no longer found leaves the enabled state as it was.
            QObject::connect(&operations.runner().conversationAnswers(), &JobConversationAnswers::answerArrived, action,
                             [weak, action, runId] {
                                 if (!weak)
                                     return;
                                 if (const std::optional<JobRun> run = weak->runner().runWithId(runId))
                                     action->setEnabled(weak->canOpenRunConversation(*run));
                             });
        }
    }
}

} // namespace bramblet
