#pragma once

// What the job runner tells the application about its runs: a finished run, a job whose schedule it
// switched off, an action whose automatic running it switched off. The state installs the handlers
// once the start-up load has completed; the notifications that follow are the shell's.

#include "model/Job.h"
#include "model/JobAction.h"
#include "state/RunAutomaticallyOffNotice.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace bramblet {

// A finished run as the notification needs it; the job runner fills it in.
struct FinishedJobRun {
    QUuid id;
    bool isTestTrigger = false;
    bool wasStopped = false;
    bool isLate = false;
    std::optional<QDateTime> scheduledFor;
    QDateTime startedAt;
    QString statusText;
    // The run's outcome asks for attention or failed.
    bool needsAttention = false;
    bool leftItemWaiting = false;
    // The item the run points at, if any.
    std::optional<QUuid> itemId;
};

// The runner's three handlers; installing them again replaces the earlier ones.
struct JobRunnerHandlers {
    std::function<void(const FinishedJobRun &, const Job &)> onRunFinished;
    std::function<void(const QUuid &jobId)> onScheduleTurnedOff;
    std::function<void(const Job &, const JobAction &, JobRunAutomaticallyTurnOff, const std::optional<QUuid> &runId)>
        onRunAutomaticallyTurnedOff;
};

// Where the state sends the runner's events: the agent notifications of the shell and the
// notification centre. Unset hooks drop the event.
struct JobNotificationHooks {
    std::function<void(const FinishedJobRun &, const Job &)> runFinished;
    std::function<void(const QUuid &jobId)> scheduleTurnedOff;
    UserNotificationCentre *centre = nullptr;
};

} // namespace bramblet
