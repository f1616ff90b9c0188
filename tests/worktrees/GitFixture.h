#pragma once

// The worktree tests' repositories: the shared git fixture, with the failures worktree operations
// throw and a project around a folder.

#include "model/Project.h"
#include "support/GitRepoFixture.h"
#include "worktrees/WorktreeFailure.h"

#include <QUuid>

namespace bramblet::test {

template<typename T>
QCoro::Task<Outcome<T>> catching(QCoro::Task<T> task)
{
    return catchingAs<WorktreeFailure>(std::move(task));
}

inline QCoro::Task<std::optional<QString>> failureOf(QCoro::Task<> task)
{
    return failureAs<WorktreeFailure>(std::move(task));
}

class GitFixture : public GitRepoFixture {
protected:
    static Project project(const QString &folder, const QString &name = QStringLiteral("Shop"))
    {
        Project p;
        p.id = QUuid::createUuid();
        p.name = name;
        p.rootPath = folder;
        return p;
    }
};

} // namespace bramblet::test
