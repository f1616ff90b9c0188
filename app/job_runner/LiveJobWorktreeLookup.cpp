/*
 * Answers the worktree code's questions about job worktrees by passing each one to JobWorktree and
 * translating the answer into the types of the JobWorktreeLookup interface. Questions about a path
 * go through JobWorktree::lookupKnown, and the two that look for a problem report none when the
 * path has no record. Git runs take another way: the caller names the folders, and a
 * JobItemWorktree is put together from them for JobWorktree::runGit. The class keeps no state of
 * its own, so its methods need no order of calls.
 */
#include "job_runner/LiveJobWorktreeLookup.h"

#include "job_runner/JobWorktreeChecks.h"
#include "job_runner/JobWorktreeCommit.h"
#include "job_runner/JobWorktreeGit.h"
#include "model/Paths.h"

#include <QFile>
#include <QFileInfo>

namespace bramblet {

namespace {

// How long git may take on a job worktree when the worktree code reads one.
constexpr double jobWorktreeGitSeconds = 60;

// The repository's common git folder that a worktree's git folder names in its "commondir" file.
QString commonDirectoryOf(const QString &gitDirectory)
{
    QFile file(paths::join(gitDirectory, QStringLiteral("commondir")));
    if (!file.open(QIODevice::ReadOnly))
        return gitDirectory;
    // Trimming removes the newline that git puts after the path; the cap of 64 KiB bounds the
    // memory an oversized file can take.
    const QString named = QString::fromUtf8(file.read(64 * 1024)).trimmed();
    if (named.isEmpty())
        return gitDirectory;
    // A relative name counts from the git folder: /r/.git/worktrees/a with ../.. in the file
    // normalizes to /r/.git.
    return paths::normalize(QFileInfo(named).isAbsolute() ? named : paths::join(gitDirectory, named));
}

} // namespace

JobWorktreeLookup::Known LiveJobWorktreeLookup::lookupKnown(const QString &path) const
{
    const JobWorktree::Known found = JobWorktree::lookupKnown(path);
    Known known;
    switch (found.kind) {
    case JobWorktree::Known::Kind::worktree:
        known.kind = Kind::worktree;
        break;
    case JobWorktree::Known::Kind::inside:
        known.kind = Kind::inside;
        break;
    case JobWorktree::Known::Kind::notLoaded:
        known.kind = Kind::notLoaded;
        break;
    case JobWorktree::Known::Kind::none:
        known.kind = Kind::none;
        break;
    }
    if (found.record) {
        known.path = found.record->path;
        known.baseCommit = found.record->baseCommit;
        known.headCommit = found.record->headCommit;
        // A git folder that is gone (the worktree was removed) reads as no git folder at all.
        if (!found.record->gitDirectory.isEmpty() && QFileInfo(found.record->gitDirectory).isDir())
            known.gitDirectory = found.record->gitDirectory;
    }
    return known;
}

std::optional<QString> LiveJobWorktreeLookup::openingProblem(const QString &path) const
{
    const JobWorktree::Known found = JobWorktree::lookupKnown(path);
    if (!found.record)
        return std::nullopt;
    return JobWorktree::openingProblem(*found.record);
}

// The path comes by value because a coroutine keeps its own copy of such a parameter, whatever the
// caller does with its string during a suspension.
QCoro::Task<std::optional<QString>> LiveJobWorktreeLookup::reviewProblem(QString path)
{
    const JobWorktree::Known found = JobWorktree::lookupKnown(path);
    if (!found.record)
        co_return std::nullopt;
    co_return co_await JobWorktree::commitLinkProblem(*found.record);
}

bool LiveJobWorktreeLookup::hasJobMarker(const QString &gitDirectory) const
{
    return JobWorktree::hasJobMarker(gitDirectory);
}

QCoro::Task<DeviceCommand::Result> LiveJobWorktreeLookup::runJobGit(QStringList arguments, GitAccess access)
{
    JobItemWorktree worktree;
    worktree.path = access.path;
    worktree.gitDirectory = access.gitDirectory;
    worktree.commonDirectory = commonDirectoryOf(access.gitDirectory);
    // Without an attribute source the worktree gets emptyTreeId as its base commit instead of an
    // empty text.
    worktree.baseCommit =
        access.attrSource.isEmpty() ? QString::fromUtf16(JobWorktree::emptyTreeId) : access.attrSource;
    co_return co_await JobWorktree::runGit(worktree, std::move(arguments), jobWorktreeGitSeconds);
}

QStringList LiveJobWorktreeLookup::safeGitOptions() const
{
    return JobWorktree::safeGitOptions(std::nullopt);
}

} // namespace bramblet
