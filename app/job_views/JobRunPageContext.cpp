/*
 * Wires the callbacks a run's page works through to the job operations, and answers the few
 * questions that combine them. The callbacks that need the operations share a QPointer to them and
 * test it on each call, so a page that outlives the operations gets an empty answer or no effect.
 * Longer work runs as coroutine tasks tied to the operations object, and refusals come back as
 * sentences instead of exceptions. The page store is made when first asked for.
 */
#include "job_views/JobRunPageContext.h"

#include "job_runner/JobClosingCalls.h"
#include "job_runner/JobOperations.h"
#include "job_runner/JobRunner.h"
#include "job_views/JobConfirmation.h"
#include "job_views/JobReportEnvironment.h"
#include "job_views/JobRunPageParts.h"
#include "job_views/JobRunPageStore.h"
#include "jobs/JobRunDetails.h"
#include "model/Error.h"
#include "state/PanelUIStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/WorkspaceOperations.h"
#include "ui/FileManagerReveal.h"

#include <qcoro/qcorotask.h>

namespace bramblet {

namespace {

// None when the card was added; else why not.
QCoro::Task<std::optional<QString>> addItemToTodoTask(QPointer<JobOperations> ops, JobItem item)
{
    // An error inside the awaited task is thrown again at co_await, so the await has to stand
    // within the try. Both parameters are taken by value because the coroutine can resume after
    // the caller's own variables are gone.
    try {
        co_await ops->addItemToTodo(std::move(item), QDateTime::currentDateTimeUtc());
    } catch (const Error &error) {
        co_return error.description();
    }
    co_return std::nullopt;
}

} // namespace

JobRunPageContext JobRunPageContext::fromOperations(JobOperations &operations, Theme &theme)
{
    JobRunPageContext context;
    // Kept as a plain pointer, unlike the runner and the operations, so the theme must outlive
    // this context and its copies.
    context.theme = &theme;
    context.runner = &operations.runner();
    QPointer<JobOperations> ops(&operations);
    context.jobWithId = [ops](const QUuid &jobId) -> std::optional<Job> {
        return ops ? ops->jobWithId(jobId) : std::nullopt;
    };
    // With the operations gone a job counts as not approved, so a missing answer is never read as
    // a confirmation.
    context.approvalStatus = [ops](const Job &job) {
        return ops ? ops->approvalStatus(job) : JobApprovalStatus::notApproved();
    };
    context.requestReview = [ops](const QUuid &jobId, std::optional<JobReviewFollowUp> followUp,
                                  std::function<void()> afterConfirm) {
        if (ops) {
            requestJobReview(*ops, jobId, followUp, std::move(afterConfirm));
        }
    };
    context.openLink = [ops](const QString &link) {
        if (ops) {
            ops->openJobLink(link);
        }
    };
    context.canOpenRunConversation = [ops](const JobRun &run) { return ops && ops->canOpenRunConversation(run); };
    context.openRunConversation = [ops](const JobRun &run, bool inWindow) {
        if (ops) {
            ops->openRunConversation(run, inWindow);
        }
    };
    context.showRun = [ops](const QUuid &jobId, const QUuid &runId) {
        if (ops) {
            ops->showJobInDashboard(jobId, runId);
        }
    };
    context.updateJobKeepingApproval = [ops](const Job &job) {
        if (ops) {
            // The operations object is the context of the continuation, which is dropped if that
            // object is destroyed first. The continuation is empty because the page isn't told how
            // the saving ended.
            QCoro::connect(ops->updateJobKeepingApproval(job), ops.data(), [] {});
        }
    };
    context.editJobSandbox = [ops](const QUuid &jobId) {
        if (ops) {
            panelUIStoreOf(ops->state()).setJobSheet(JobSheetTarget{JobSheetTarget::Edit{jobId, true}});
        }
    };
    context.revealFile = [](const QString &path) { revealInFileManager({path}); };
    // Both leave the dashboard for the file drawer, handing the keyboard back as they go.
    const auto leaveDashboard = [](JobOperations &jobs) {
        PanelUIStore &ui = panelUIStoreOf(jobs.state());
        ui.hideDashboard();
        ui.restoreKeyboardFocusAfterDashboard();
    };
    context.openChanges = [ops, leaveDashboard](const QString &title, const QString &folder) {
        if (!ops)
            return;
        leaveDashboard(*ops);
        // The drawer's refusal is not shown: the button was offered only for a folder it can open.
        workspaceops::openChangesReview(ops->state(), folder, title, QStringLiteral("ui"));
    };
    context.openFile = [ops](const QString &path) {
        if (ops)
            ops->openFileInSidebar(path);
    };
    context.openJobPath = [ops](const QString &path, const JobRun &run) {
        if (ops)
            ops->openJobPath(path, run);
    };
    context.showItemImages = [ops](const JobItem &item) {
        if (ops)
            ops->showItemImages(item);
    };
    context.openRunInSidebar = [ops, leaveDashboard](const Job &job, const JobRun &run) {
        if (!ops)
            return;
        leaveDashboard(*ops);
        // Just the ids are handed over; the drawer's view looks up the job and the run itself at
        // each rebuild.
        neighboursOf(ops->state()).drawer->openJobRun(job.id, run.id);
    };
    context.addItemToTodo = [ops](const JobItem &item, std::function<void(std::optional<QString>)> done) {
        // Here `done` is not called at all, nor is it when the operations are destroyed before the
        // task ends. A caller must not depend on it to leave a waiting state.
        if (!ops)
            return;
        QCoro::connect(addItemToTodoTask(ops, item), ops.data(),
                       [done = std::move(done)](std::optional<QString> refusal) {
                           if (done)
                               done(std::move(refusal));
                       });
    };
    context.openItemInPane = [ops](const JobItem &item, const Job &job, bool floating) -> std::optional<QString> {
        // No sentence means no refusal, and it is also the answer when the operations are gone, so
        // it doesn't prove that a pane opened.
        if (!ops)
            return std::nullopt;
        try {
            ops->openItemInAgentPane(item, job, floating);
        } catch (const Error &error) {
            return error.description();
        }
        return std::nullopt;
    };
    context.harnessTakesPrompt = [ops](const Job &job) { return ops && ops->harnessPromptTemplate(job); };
    context.closingCallAction = [ops](const JobItem &item, const Job &job) -> std::optional<JobAction> {
        // Either step can come up empty, the operations or the runner's closing calls, and both
        // lead to no action.
        const JobClosingCalls *calls = ops ? ops->runner().closingCalls() : nullptr;
        return calls ? calls->closingCallAction(item, job) : std::nullopt;
    };
    context.isJobSheetOpen = [ops] { return ops && panelUIStoreOf(ops->state()).jobSheet().has_value(); };
    context.jobsFocus = [ops]() -> std::optional<QUuid> {
        return ops ? panelUIStoreOf(ops->state()).jobsFocusId() : std::nullopt;
    };
    context.followJobsFocus = [ops](QObject *receiver, std::function<void()> changed) {
        // The receiver is required because the connection ends with it; without one there would be
        // nothing to limit how long `changed` is called.
        if (!ops || !receiver)
            return;
        // The jobs page's field covers the focus with the selections; the receiver compares.
        QObject::connect(&panelUIStoreOf(ops->state()), &PanelUIStore::changed, receiver,
                         [changed = std::move(changed)](PanelUIStore::Field field) {
                             if (field == PanelUIStore::Field::jobsPage)
                                 changed();
                         });
    };
    // Still empty at this point are the store, scrollPageTo, activity, harnessName, reduceMotion
    // and the three hooks that make widgets; the caller adds those it has.
    return context;
}

JobReportEnvironment JobRunPageContext::reportEnvironment(const Job &job) const
{
    JobReportEnvironment environment;
    environment.theme = theme;
    environment.job = job;
    environment.openLink = openLink;
    environment.jobWithId = jobWithId;
    environment.updateJobKeepingApproval = updateJobKeepingApproval;
    return environment;
}

QString JobRunPageContext::nameOfHarness(const QString &harnessId) const
{
    // A hook that is set has the last word: its answer is used as it comes, with no fallback to
    // jobHarnessName.
    if (harnessName) {
        return harnessName(harnessId);
    }
    return jobHarnessName(AgentType(harnessId));
}

JobRunPageStore &JobRunPageContext::pageStore()
{
    // Copies of the context share a store only if they were made after it existed; an earlier copy
    // holds a null pointer and makes a store of its own. So call this before copying a context
    // whose copies are to share view state, as addJobRunCommands does before its handlers capture
    // theirs.
    if (!store) {
        store = std::make_shared<JobRunPageStore>();
    }
    return *store;
}

} // namespace bramblet
