#pragma once

// The git worktree an item or an action run works in, as job runs and items store it. The job
// records read only its folder, git folder, test state and problem; the worktree code's other keys
// are kept as they were read, so reading and writing a record loses nothing.

#include "model/EnumText.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace bramblet {

enum class JobWorktreeTests {
    notRun,
    runDidNotFinish,
    worktreeProblem,
    waitingForReview,
    running,
    passed,
    failed,
    timedOut,
    noSandbox,
    couldNotRun
};
EnumNames<JobWorktreeTests> enumNames(JobWorktreeTests);

struct JobItemWorktree {
    QString path;
    QString gitDirectory;
    JobWorktreeTests tests = JobWorktreeTests::notRun;
    std::optional<QString> problem;
    QJsonObject otherKeys;

    // The tests ended in a failing state or a problem is recorded.
    bool testsOrProblemNeedAttention() const;

    static JobItemWorktree fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const JobItemWorktree &) const = default;
};

} // namespace bramblet
