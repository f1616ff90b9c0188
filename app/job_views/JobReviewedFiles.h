#pragma once

// "I've Reviewed These Files" on a change made in a job worktree: the review of the files that run
// code is recorded at once (it starts nothing), and the tests that waited for it start only while
// the job's current definition is confirmed on this computer. Otherwise the job's review opens,
// saying that confirming runs the tests, and the tests start after the person confirms, if the job
// is still confirmed then.

#include "jobs/JobApproval.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace bramblet {

class JobRunner;
struct Job;

namespace JobReviewedFiles {

enum class Step {
    recordOnly,          // no tests wait for the review
    recordAndStartTests, // the job is confirmed here
    recordAndAskReview,  // tests wait, the job is not confirmed (or changed since)
};

Step step(bool testsWait, bool jobIsConfirmed);

// Opens the job's review with what confirming goes on to do and what runs after it.
using OpenReview =
    std::function<void(const QUuid &jobId, const JobReviewFollowUp &followUp, std::function<void()> afterConfirm)>;

struct Outcome {
    Step step = Step::recordOnly;
    bool recorded = false;
    std::optional<QString> error; // the sentence shown under the buttons
};

// Records the review of the item's code files and starts or asks as `step` says. `job` is the
// job as the page shows it; the runner reads it again before anything starts.
Outcome markFilesReviewed(JobRunner &runner, const Job &job, const QUuid &itemId, const QDateTime &date,
                          const OpenReview &openReview);

} // namespace JobReviewedFiles

} // namespace bramblet
