#pragma once

// What stands between a job and its schedule, or between an action and running automatically, and
// the texts the job pages show for each. A schedule waits for a test run that finished cleanly with
// the job's current settings (or whose denied tools the user accepts); an action waits for one clean
// run with its current settings, and a worktree action also for Claude, a test command and a
// sandbox. JobOperations decides them from the runner's runs.

#include "model/EnumText.h"

#include <QString>

#include <optional>

namespace bramblet {

enum class JobScheduleTestReason { noTest, testFailed, testStopped, changedSinceTest, folderMissing };
EnumNames<JobScheduleTestReason> enumNames(JobScheduleTestReason);

struct JobScheduleBlocker {
    enum class Kind { ready, noSchedule, deniedTools, test };
    Kind kind = Kind::ready;
    qint64 deniedTools = 0;                                       // with deniedTools
    JobScheduleTestReason reason = JobScheduleTestReason::noTest; // with test

    static JobScheduleBlocker ready() { return {}; }
    static JobScheduleBlocker noSchedule() { return {Kind::noSchedule, 0, {}}; }
    static JobScheduleBlocker denied(qint64 count) { return {Kind::deniedTools, count, {}}; }
    static JobScheduleBlocker test(JobScheduleTestReason reason) { return {Kind::test, 0, reason}; }
    bool operator==(const JobScheduleBlocker &) const = default;
};

// "Turn Schedule On (Run a Test First)"
QString scheduleButtonTitle(const JobScheduleBlocker &blocker);

struct JobRunAutomaticallyBlocker {
    enum class Kind { closingCall, notApproved, runOnce, needsClaude, noTestCommand, noSandbox, deniedTools };
    Kind kind = Kind::runOnce;
    qint64 deniedTools = 0; // with deniedTools
    QString sandboxReason;  // with noSandbox: why tests can't be fenced on this computer
    bool operator==(const JobRunAutomaticallyBlocker &) const = default;
};

// "Run the action once with its current settings first"; none without a blocker.
std::optional<QString> runAutomaticallyBlockerMessage(const std::optional<JobRunAutomaticallyBlocker> &blocker);

} // namespace bramblet
