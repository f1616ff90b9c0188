#pragma once

// Every start a person asks of a job goes through one rule: a job whose current definition is
// confirmed on this computer starts at once; any other job opens the review sheet, and the start
// waits there as the request's follow-up. When the person confirms, the follow-up looks the job up
// again and starts only while the definition that now stands is the confirmed one, so a change
// that landed meanwhile never runs on an earlier confirmation.
//
// There is no exemption: a test run, a test command and a run of an action ask like any other start,
// since a job made through the API or a synced file has never been seen by the person.

#include "job_runner/JobOperations.h"
#include "jobs/JobApproval.h"
#include "jobs/JobRun.h"
#include "model/Job.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace bramblet {

// What a start does for a job in this confirmation state: go ahead, or ask for the review first.
enum class JobStartStep { start, review };
JobStartStep jobStartStep(const JobApprovalStatus &status);

// Puts a review request for the job into the panel store (the window presents the sheet). The
// follow-up's sentence goes with it; `afterConfirm` runs once the person confirmed.
void requestJobReview(JobOperations &operations, const QUuid &jobId, const std::optional<JobReviewFollowUp> &followUp,
                      std::function<void()> afterConfirm);

// Runs `start` with the job as it is now when it is confirmed; otherwise asks for the review with the
// follow-up, and after the person confirms runs `start` with the job read again, only while that
// job is confirmed (nothing when it is gone or changed meanwhile). Gives the step taken. Deferred
// work holds the operations weakly.
JobStartStep confirmThen(JobOperations &operations, const QUuid &jobId, const JobReviewFollowUp &followUp,
                         std::function<void(const Job &)> start);

// The follow-up of a run started from the jobs pages: `runNow` for manual, `runWithInput` for input,
// `testRun` for a test run.
JobReviewFollowUp followUpForTrigger(JobRunTrigger trigger);

// Starts a run of the job by the rule above. `onStarted` receives the run the runner recorded
// (none: the runner refused it, such as a job without a folder); it is not called when nothing
// started. Gives the step taken.
JobStartStep startJobRun(JobOperations &operations, const QUuid &jobId, JobRunTrigger trigger,
                         const std::optional<QString> &input = std::nullopt,
                         std::function<void(const JobRun &)> onStarted = nullptr);

} // namespace bramblet
