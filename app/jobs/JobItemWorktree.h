#pragma once

// The git worktree an item or an action run works in, as job runs and items store it: the folder,
// the branch and the commits, the changed files with their line counts, the state of the action's
// tests and any problem found with it. A planned record (before the worktree exists) holds only the
// folder, checkout, branch and run folder; an empty git directory marks a worktree never made.

#include "model/EnumText.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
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
// The sentence the item review shows for the state.
QString jobWorktreeTestsStatusText(JobWorktreeTests tests);

// One changed file of the worktree, relative to the top of the repository.
struct JobWorktreeFile {
    QString path;
    QString status;                     // the first letter of git's status: A, M, D, T, ...
    std::optional<qint64> addedLines;   // none for a binary file
    std::optional<qint64> removedLines; // likewise
    bool isNewSymlink = false;          // the change makes the path a symbolic link
    bool runsCode = false;              // on the list of files that run code

    static JobWorktreeFile fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const JobWorktreeFile &) const = default;
};

struct JobItemWorktree {
    QString path;
    QString checkout;
    QString branch;
    QString baseCommit;
    std::optional<QString> baseBranch;
    QString gitDirectory;
    QString commonDirectory;
    std::optional<QString> headCommit;
    QList<JobWorktreeFile> files;
    qint64 addedLines = 0;
    qint64 removedLines = 0;
    std::optional<QString> diffPath;
    QString runFolder;
    JobWorktreeTests tests = JobWorktreeTests::notRun;
    std::optional<std::int32_t> testExitCode;
    std::optional<QString> testsPath;
    std::optional<QString> problem;
    std::optional<QStringList> copiedIgnoredPaths;
    std::optional<QStringList> skippedIgnoredPaths;

    // "3 files · +12 −4".
    QString changeSummaryText() const;
    // Files that run code changed, the tests failed or could not run, or a problem is recorded.
    bool needsAttention() const;
    // The tests ended in a failing state or a problem is recorded.
    bool testsOrProblemNeedAttention() const;

    // Throws JsonError when a field that every record has is missing or of the wrong type.
    static JobItemWorktree fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const JobItemWorktree &) const = default;
};

} // namespace bramblet
