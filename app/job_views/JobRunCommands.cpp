/*
 * Fills a menu with one action for each button computed for a run, and opens the run's changes on
 * request. The facts about the run are gathered once and turned into buttons by jobRunCommands;
 * each button's link then decides what its action does when triggered. The handlers capture copies
 * of the run and the callbacks, so they don't need the caller's references once the menu is
 * filled. The changes entry can still alter later: it may be added hidden and then follows the
 * page store.
 */
#include "job_views/JobRunCommands.h"

#include "job_runner/JobRunner.h"
#include "job_runner/JobWorktreeChecks.h"
#include "job_views/JobRunPageContext.h"
#include "job_views/JobRunPageModel.h"
#include "job_views/JobRunPageStore.h"

#include <QAction>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>

namespace bramblet {

namespace {

JobRunLinkFacts commandFacts(JobRunPageContext &context, const JobRun &run, bool inGitRepo)
{
    // An empty hook counts as no, which leaves the conversation entry in the menu but disabled.
    // Calling an empty std::function would throw.
    const bool canOpen = context.canOpenRunConversation && context.canOpenRunConversation(run);
    return jobRunLinkFacts(run, inGitRepo, canOpen, jobRunWorktreeProblem(run), true);
}

void applyButton(QAction &action, const JobRunButton &button)
{
    action.setText(button.title);
    action.setEnabled(button.enabled);
    action.setToolTip(button.tooltip);
}

} // namespace

void openJobRunChanges(const JobRunPageContext &context, const JobRun &run)
{
    const JobWorktree::Known known = JobWorktree::lookupKnown(run.folder);
    // A folder inside a worktree ends here, as does a worktree without a record, without a git
    // directory or with an opening problem. Where nothing is loaded or known, the check of the
    // run's own worktree below decides.
    switch (known.kind) {
    case JobWorktree::Known::Kind::inside:
        return;
    case JobWorktree::Known::Kind::worktree:
        if (!known.record || known.record->gitDirectory.isEmpty() || JobWorktree::openingProblem(*known.record))
            return;
        break;
    case JobWorktree::Known::Kind::notLoaded:
    case JobWorktree::Known::Kind::none:
        break;
    }
    if (jobRunWorktreeProblem(run))
        return;
    if (context.openChanges)
        context.openChanges(QFileInfo(run.folder).fileName(), run.folder);
}

void addJobRunCommands(QMenu &menu, JobRunPageContext &context, const Job &job, const JobRun &run,
                       std::function<void()> showOutput)
{
    menu.setToolTipsVisible(true);
    JobRunPageStore &store = context.pageStore();
    const std::optional<bool> inGitRepo = store.folderInGitRepo(run.id, run.folder, run.state == JobRunState::skipped);
    const QString harness = context.nameOfHarness(run.harness.id());
    // Unknown: the entries as if a repository were found, "Changes" hidden until the walk says so.
    QList<JobRunButton> buttons = jobRunCommands(run, commandFacts(context, run, inGitRepo.value_or(true)), harness);
    for (const JobRunButton &button : std::as_const(buttons)) {
        QAction *action = menu.addAction(button.title);
        applyButton(*action, button);
        switch (button.link) {
        case JobRunLink::openConversation:
            QObject::connect(action, &QAction::triggered, action,
                             [runner = context.runner, open = context.openRunConversation, run] {
                                 if (runner)
                                     runner->markRunSeen(run.id);
                                 if (open)
                                     open(run, QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier));
                             });
            break;
        case JobRunLink::changes:
            QObject::connect(action, &QAction::triggered, action, [context, run] { openJobRunChanges(context, run); });
            // Only a missing answer gets here: for a known "no" jobRunCommands made no changes
            // entry, and for a known "yes" the entry shows at once.
            if (!inGitRepo) {
                action->setVisible(false);
                const QPointer<QAction> waiting(action);
                QObject::connect(&store, &JobRunPageStore::runStateChanged, action,
                                 [waiting, shared = context.store, run](const QUuid &runId) {
                                     if (!waiting || runId != run.id)
                                         return;
                                     // The signal carries just the run's id, so the answer is read
                                     // from the store again. Without one the entry stays hidden
                                     // and keeps listening.
                                     const std::optional<bool> found =
                                         shared->folderInGitRepo(run.id, run.folder, false);
                                     if (found)
                                         waiting->setVisible(*found);
                                 });
            }
            break;
        case JobRunLink::showOutput:
            QObject::connect(action, &QAction::triggered, action, [showOutput] {
                if (showOutput)
                    showOutput();
            });
            break;
        case JobRunLink::openInSidebar:
            QObject::connect(action, &QAction::triggered, action, [open = context.openRunInSidebar, job, run] {
                if (open)
                    open(job, run);
            });
            break;
        // jobRunCommands makes no review button; the case keeps the switch complete.
        case JobRunLink::review:
            break;
        }
    }
}

} // namespace bramblet
