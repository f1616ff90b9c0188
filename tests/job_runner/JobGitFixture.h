#pragma once

// The job worktree tests' repositories: the shared git fixture, with the failures job worktree
// operations throw, repositories with an identity of their own, and a planned job worktree.

#include "job_runner/JobWorktreeError.h"
#include "jobs/JobItemWorktree.h"
#include "support/GitRepoFixture.h"

namespace bramblet::test {

template<typename T>
using JobOutcome = Outcome<T>;

template<typename T>
QCoro::Task<JobOutcome<T>> jobCatching(QCoro::Task<T> task)
{
    return catchingAs<JobWorktreeError>(std::move(task));
}

inline QCoro::Task<std::optional<QString>> jobFailureOf(QCoro::Task<> task)
{
    return failureAs<JobWorktreeError>(std::move(task));
}

class JobGitFixture : public GitRepoFixture {
protected:
    // A repository on main with one commit of README, with an identity of its own (the job code's
    // git reads no test-only options).
    QString makeRepository(const QString &relative = QStringLiteral("shop"))
    {
        const QString folder = GitRepoFixture::makeRepository(relative);
        git(folder, {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Test")});
        git(folder, {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("test@example.com")});
        return folder;
    }

    static JobItemWorktree plan(const QString &checkout, const QString &branch, const QString &path,
                                const QString &runFolder)
    {
        JobItemWorktree planned;
        planned.path = path;
        planned.checkout = checkout;
        planned.branch = branch;
        planned.runFolder = runFolder;
        return planned;
    }
};

} // namespace bramblet::test
