#pragma once

// Where a user's answer to a question item goes: the item, the action run that asked, the job's
// action it ran and the agent conversation to continue; or why the question can't be answered
// now. The checks read the runner's items and runs and what the application says of approvals,
// folders and panes through the lookups given; they change nothing.

#include "job_runner/JobRunnerErrors.h"
#include "jobs/JobActionInput.h"
#include "jobs/JobItem.h"
#include "jobs/JobRun.h"
#include "model/Job.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace bramblet {

// What the checks need of the runner and the application. The application's lookups are empty
// when the application is gone; the approval, project and pane checks then behave as the
// application's absence asks.
struct JobAnswerLookups {
    std::function<std::optional<JobItem>(const QUuid &jobId, const QUuid &itemId)> itemWithId;
    std::function<std::optional<JobRun>(const QUuid &runId)> runWithId;
    std::function<bool(const QString &sessionId)> sessionIsInUse; // by a queued or running run
    std::function<bool(const QString &harnessId, const QString &sessionId)> isConversationAvailable;
    bool worktreesEnabled = false;
    const HarnessRegistry *harnesses = nullptr;

    bool hasApplication = false;
    std::function<bool(const Job &job)> isApproved;
    // The root path of the project the action works in, as stored; none without one.
    std::function<std::optional<QString>(const Job &job, const JobAction &action)> actionProjectRoot;
    std::function<bool(const QString &sessionId)> hasAgentPaneForSession;
};

struct JobAnswerCheck {
    std::optional<JobRunner::AnswerTarget> target;
    std::optional<JobRunner::AnswerError> error;
};

JobAnswerCheck jobAnswerTarget(const JobItem &item, const Job &job, const JobAnswerLookups &lookups);

// The answer as it is stored and sent: white space and line breaks of every kind gone at both ends.
QString trimmedAnswer(const QString &answer);
inline constexpr qint64 maximumAnswerBytes = 8192;

// The name the user knows a harness by: its definition's name, else its id.
QString harnessDisplayName(const QString &harnessId, const HarnessRegistry &registry);

// What an action run on the item is given: the item as it is now and its parent's key and title.
JobActionInput jobActionInputFor(const JobItem &item, const std::optional<JobItem> &parent);

} // namespace bramblet
