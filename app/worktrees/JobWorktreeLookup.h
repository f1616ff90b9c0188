#pragma once

// What the worktree code asks of the job runner about the worktrees it makes for job items:
// whether a folder is one (or lies inside one), whether a git directory carries the runner's
// marker, and how git runs on one with the runner's safety options and environment. The job
// runner sits above this layer and plugs its answers in; the plain form knows no job worktrees and
// answers `none`, so an ordinary repository is never kept waiting for job runs that never load.

#include "processes/DeviceCommand.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace bramblet {

// How git may run for a worktree.
struct GitAccess {
    enum class Kind { plain, job, unreadable };
    Kind kind = Kind::plain;
    // For `job`: the worktree, its git directory, and the commit whose attributes git uses.
    QString path;
    QString gitDirectory;
    QString attrSource;

    bool operator==(const GitAccess &) const = default;
};

class JobWorktreeLookup {
public:
    enum class Kind { worktree, inside, notLoaded, none };
    struct Known {
        Kind kind = Kind::none;
        QString path;         // the job worktree's folder (for `worktree` and `inside`)
        QString gitDirectory; // empty: the worktree counts as gone
        QString baseCommit;
        std::optional<QString> headCommit; // the commit Bramblet made at the end of the run

        bool operator==(const Known &) const = default;
    };

    virtual ~JobWorktreeLookup() = default;

    virtual Known lookupKnown(const QString & /*path*/) const { return {}; }
    // Why the job worktree at `path` may not be opened now (it is gone, its git set-up changed,
    // its tests run), or none.
    virtual std::optional<QString> openingProblem(const QString & /*path*/) const { return std::nullopt; }
    // Why it may not be reviewed: an opening problem, a repository nested in it, or a link to
    // another repository in Bramblet's commit; none when it may.
    virtual QCoro::Task<std::optional<QString>> reviewProblem(QString path);
    virtual bool hasJobMarker(const QString & /*gitDirectory*/) const { return false; }
    // Git on a job worktree, with the runner's options before `arguments` and its environment.
    virtual QCoro::Task<DeviceCommand::Result> runJobGit(QStringList arguments, GitAccess access);
    // The options placed before git's command on a job worktree, without an attribute source.
    virtual QStringList safeGitOptions() const { return {}; }
};

} // namespace bramblet
