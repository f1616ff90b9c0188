#include "job_views/JobRunPageContext.h"

#include "job_runner/JobOperations.h"
#include "job_runner/JobRunner.h"
#include "job_views/JobReportEnvironment.h"
#include "job_views/JobRunPageParts.h"
#include "job_views/JobRunPageStore.h"
#include "jobs/JobRunDetails.h"
#include "state/AppState.h"
#include "state/PanelUIStore.h"

#include <qcoro/qcorotask.h>

namespace bramblet {

JobRunPageContext JobRunPageContext::fromOperations(JobOperations &operations, Theme &theme)
{
    JobRunPageContext context;
    context.theme = &theme;
    context.runner = &operations.runner();
    QPointer<JobOperations> ops(&operations);
    context.jobWithId = [ops](const QUuid &jobId) -> std::optional<Job> {
        return ops ? ops->jobWithId(jobId) : std::nullopt;
    };
    context.approvalStatus = [ops](const Job &job) {
        return ops ? ops->approvalStatus(job) : JobApprovalStatus::notApproved();
    };
    context.requestReview = [ops](const QUuid &jobId, std::optional<JobReviewFollowUp>,
                                  std::function<void()> afterConfirm) {
        if (ops) {
            ops->state().panelUIStore().setJobReview(JobReviewRequest{jobId, std::move(afterConfirm)});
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
            QCoro::connect(ops->updateJobKeepingApproval(job), ops.data(), [] {});
        }
    };
    context.editJobSandbox = [ops](const QUuid &jobId) {
        if (ops) {
            ops->state().panelUIStore().setJobSheet(JobSheetTarget{JobSheetTarget::Edit{jobId, true}});
        }
    };
    context.revealFile = revealJobFileInFileManager;
    context.isJobSheetOpen = [ops] { return ops && ops->state().panelUIStore().jobSheet().has_value(); };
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
    if (harnessName) {
        return harnessName(harnessId);
    }
    return jobHarnessName(AgentType(harnessId));
}

JobRunPageStore &JobRunPageContext::pageStore()
{
    if (!store) {
        store = std::make_shared<JobRunPageStore>();
    }
    return *store;
}

} // namespace bramblet
