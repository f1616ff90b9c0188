/*
 * Records that a person reviewed an item's code files, then starts the tests that waited for it or
 * asks for a review of the job. markFilesReviewed() collects the facts from the runner, step()
 * picks the case, and the record is written before that case is carried out. Refusals arrive as
 * JobStartRefusal exceptions and do not leave this code.
 */
#include "job_views/JobReviewedFiles.h"

#include "job_runner/JobRunner.h"

#include <QPointer>

namespace bramblet {

namespace JobReviewedFiles {

Step step(bool testsWait, bool jobIsConfirmed)
{
    if (!testsWait)
        return Step::recordOnly;
    return jobIsConfirmed ? Step::recordAndStartTests : Step::recordAndAskReview;
}

Outcome markFilesReviewed(JobRunner &runner, const Job &job, const QUuid &itemId, const QDateTime &date,
                          const OpenReview &openReview)
{
    Outcome outcome;
    const std::optional<JobItem> item = runner.itemWithId(job.id, itemId);
    if (!item || !item->hasUnreviewedCodeFiles())
        return outcome;
    const std::optional<std::pair<QString, JobRun>> tests = runner.reviewedFilesTests(*item, job);
    // Only whether the call throws matters. Waiting tests and any refusal but jobGone give
    // step(true, false), which is recordAndAskReview.
    std::optional<JobStartRefusal> refusal;
    if (tests) {
        try {
            runner.confirmedJobForStart(job.id);
        } catch (const JobStartRefusal &error) {
            refusal = error;
        }
    }
    if (refusal && refusal->kind() == JobStartRefusal::Kind::jobGone) {
        outcome.error = refusal->description();
        return outcome;
    }
    outcome.step = step(tests.has_value(), !refusal);
    outcome.recorded = runner.recordCodeFilesReviewed(job.id, itemId, date).has_value();
    // `step` is already set here, so callers must check `recorded` before they act on it.
    if (!outcome.recorded)
        return outcome;
    switch (outcome.step) {
    case Step::recordOnly:
        break;
    case Step::recordAndStartTests:
        try {
            runner.startReviewedFilesTests(job.id, itemId);
        } catch (const JobStartRefusal &error) {
            // The review stays recorded even though the tests did not start.
            outcome.error = error.description();
        }
        break;
    case Step::recordAndAskReview: {
        QString actionName;
        if (tests->second.actionId)
            if (const std::optional<JobAction> action = job.actionWithId(*tests->second.actionId))
                actionName = action->name;
        // The callback may run much later, so it holds ids and a guarded pointer rather than
        // references to the runner or job.
        const QPointer<JobRunner> guard(&runner);
        const QUuid jobId = job.id;
        auto afterConfirm = [guard, jobId, itemId] {
            if (!guard)
                return;
            // Starts only while the job as it is now is confirmed; a refusal leaves the item waiting.
            try {
                guard->startReviewedFilesTests(jobId, itemId);
            } catch (const JobStartRefusal &) {}
        };
        if (openReview)
            openReview(jobId, JobReviewFollowUp(JobReviewFollowUp::Kind::startTests, actionName), afterConfirm);
        break;
    }
    }
    return outcome;
}

} // namespace JobReviewedFiles

} // namespace bramblet
