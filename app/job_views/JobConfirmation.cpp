/*
 * Decides whether a requested start runs now or waits for a review. `startJobRun` wraps the runner
 * call in a callback and gives it to `confirmThen`, which either calls it at once or stores it in
 * a review request through `requestJobReview`. The callback may therefore run long after these
 * functions have returned, so it holds the operations weakly and gets the job as an argument.
 */
#include "job_views/JobConfirmation.h"

#include "job_runner/JobRunner.h"
#include "model/Error.h"
#include "model/Log.h"
#include "state/PanelUIStore.h"
#include "state/StateAccess.h"

#include <QPointer>

namespace bramblet {

JobStartStep jobStartStep(const JobApprovalStatus &status)
{
    return status.isApproved() ? JobStartStep::start : JobStartStep::review;
}

void requestJobReview(JobOperations &operations, const QUuid &jobId, const std::optional<JobReviewFollowUp> &followUp,
                      std::function<void()> afterConfirm)
{
    JobReviewRequest request;
    request.jobId = jobId;
    request.afterConfirm = std::move(afterConfirm);
    // Without a follow-up the request keeps its default text, and the sheet gets no sentence about
    // what happens next.
    if (followUp)
        request.followUp = followUp->explanation();
    panelUIStoreOf(operations.state()).setJobReview(std::move(request));
}

JobStartStep confirmThen(JobOperations &operations, const QUuid &jobId, const JobReviewFollowUp &followUp,
                         std::function<void(const Job &)> start)
{
    const std::optional<Job> job = operations.jobWithId(jobId);
    // A job that no longer exists also gives `review`, though no request is made and `start` is
    // dropped. The result `review` thus means "not started", not "a sheet is open".
    if (!job)
        return JobStartStep::review;
    if (jobStartStep(operations.approvalStatus(*job)) == JobStartStep::start) {
        start(*job);
        return JobStartStep::start;
    }
    // The request can outlive the operations object. The pointer becomes null when that object is
    // destroyed, and the follow-up then does nothing.
    QPointer<JobOperations> weak(&operations);
    requestJobReview(operations, jobId, followUp, [weak, jobId, start = std::move(start)] {
        if (!weak)
            return;
        // The job as it stands after the confirmation, never the copy the request was made with.
        const std::optional<Job> now = weak->jobWithId(jobId);
        if (!now || !weak->approvalStatus(*now).isApproved())
            return;
        start(*now);
    });
    return JobStartStep::review;
}

JobReviewFollowUp followUpForTrigger(JobRunTrigger trigger)
{
    switch (trigger) {
    case JobRunTrigger::input:
        return JobReviewFollowUp(JobReviewFollowUp::Kind::runWithInput);
    case JobRunTrigger::test:
        return JobReviewFollowUp(JobReviewFollowUp::Kind::testRun);
    // Triggers without a sentence of their own share the one for `runNow`.
    default:
        return JobReviewFollowUp(JobReviewFollowUp::Kind::runNow);
    }
}

JobStartStep startJobRun(JobOperations &operations, const QUuid &jobId, JobRunTrigger trigger,
                         const std::optional<QString> &input, std::function<void(const JobRun &)> onStarted)
{
    QPointer<JobOperations> weak(&operations);
    return confirmThen(operations, jobId, followUpForTrigger(trigger),
                       [weak, trigger, input, onStarted = std::move(onStarted)](const Job &job) {
                           if (!weak)
                               return;
                           std::optional<JobRun> run;
                           // An exception ends here as a log line, so it can't pass into the code
                           // that invoked the follow-up. `onStarted` isn't called, yet
                           // `startJobRun` still returns `start` if the job was confirmed, because
                           // that value reports the step and not its success.
                           try {
                               run = weak->runner().startRun(job, trigger, std::nullopt, input, false);
                           } catch (const std::exception &e) {
                               log(u"Jobs",
                                   QStringLiteral("The run of ") + job.name + QStringLiteral(" did not start: ") +
                                       errorDescription(e));
                               return;
                           }
                           if (run && onStarted)
                               onStarted(*run);
                       });
}

} // namespace bramblet
