/*
 * Runs git as a child process inside a coroutine and hands its complete output to the porcelain
 * parser; a failed start, a timeout, a crash or a non-zero exit code all end in the same empty
 * list.
 */
#include "state/GitWorktreeList.h"

#include <QProcess>

#include <qcoro/qcoroprocess.h>

#include <chrono>

namespace bramblet {

QCoro::Task<QList<GitWorktree>> listGitWorktrees(QString folder)
{
    QProcess git;
    git.setProgram(QStringLiteral("git"));
    // With -z git ends each attribute with a NUL byte, so a path that contains a newline stays in
    // one piece.
    git.setArguments({QStringLiteral("-C"), folder, QStringLiteral("worktree"), QStringLiteral("list"),
                      QStringLiteral("--porcelain"), QStringLiteral("-z")});
    git.setStandardInputFile(QProcess::nullDevice());
    // A missing program fails to start; waiting for "started" would only report that later.
    if (!(co_await qCoro(git).start(QIODevice::ReadOnly, std::chrono::seconds(5)))) {
        co_return {};
    }
    if (!(co_await qCoro(git).waitForFinished(std::chrono::seconds(10)))) {
        // The blocking wait gives the killed child up to a second to end before git goes out of
        // scope.
        git.kill();
        git.waitForFinished(1000);
        co_return {};
    }
    if (git.exitStatus() != QProcess::NormalExit || git.exitCode() != 0) {
        co_return {};
    }
    co_return GitWorktree::parsePorcelain(QString::fromUtf8(git.readAllStandardOutput()));
}

QString worktreeTitle(const GitWorktree &worktree)
{
    return worktree.branch.value_or(worktree.head.left(7));
}

} // namespace bramblet
