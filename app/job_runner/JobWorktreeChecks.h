#pragma once

// What the rest of the program asks about job worktrees before it touches one: whether a folder is
// one (or lies inside one), whether it may be opened now, whether it is still as Bramblet left it,
// which job worktrees git still knows for a checkout, and their removal. Also the two process-wide
// registries: the known job worktrees and the worktrees whose tests are running.

#include "jobs/JobItemWorktree.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>

namespace bramblet::JobWorktree {

// The answer of a lookup.
struct Known {
    enum class Kind { worktree, inside, notLoaded, none };
    Kind kind = Kind::none;
    std::optional<JobItemWorktree> record; // for worktree and inside

    bool operator==(const Known &) const = default;
};

// The known job worktrees, keyed by canonical path. Entries are added and replaced, never removed:
// a removed worktree then reads as gone.
class KnownWorktrees {
public:
    // A record from before Bramblet's commit never replaces one from after it. `markLoaded` is set
    // once all items were read at start-up.
    void add(const QList<JobItemWorktree> &records, bool markLoaded);
    Known lookup(const QString &canonical) const;
    bool isLoaded() const { return m_isLoaded; }

private:
    bool m_isLoaded = false;
    QList<std::pair<QString, JobItemWorktree>> m_byPath; // in the order first added
};

// The process-wide registry, under its lock.
void registerKnownWorktrees(const QList<JobItemWorktree> &records, bool markLoaded);
Known lookupKnown(const QString &path);
// Empties the registry (tests).
void resetKnownWorktrees();

// Test processes by worktree: a path is registered while at least one of its processes runs.
void addTestProcess(const QString &worktreePath, quintptr identity);
void removeTestProcess(const QString &worktreePath, quintptr identity);
bool testsAreRunning(const QString &worktreePath);

// The refusal to show before a folder is opened, or none.
std::optional<QString> folderOpenProblem(const QString &path);
// Why the worktree may not be opened or reviewed now, or none.
std::optional<QString> openingProblem(const JobItemWorktree &worktree);
// The ways the worktree differs from how Bramblet left it; empty when it does not. Never throws.
QCoro::Task<QStringList> checkHead(JobItemWorktree worktree);

// Paths (relative to the folder) of entries named ".git" below it, its own ".git" left out;
// git folders are not entered and links not followed.
QStringList nestedGitPaths(const QString &folder);
// The paths of `git status --porcelain=v1 -z` output, both sides of a rename or copy.
QStringList statusPaths(const QString &output);

// The marked job worktrees git lists for a checkout, as records; none when git can't answer.
QCoro::Task<std::optional<QList<JobItemWorktree>>> jobWorktrees(QString checkout);
// Whether git still lists the worktree at its path on its branch.
QCoro::Task<bool> isListedByGit(JobItemWorktree worktree);
// Removes the worktree and, when asked, its branch (only a "job/" branch). Throws JobWorktreeError.
QCoro::Task<> remove(JobItemWorktree worktree, bool deleteBranch);
// Whether the git folder carries the marker "bramblet-job".
bool hasJobMarker(const QString &gitDirectory);

// The folder a planned worktree goes to: the worktree store's suggestion beside the repository,
// else the checkout followed by "-job".
QString plannedPath(const QString &checkout, const QString &branch);

inline constexpr char16_t emptyTreeId[] = u"4b825dc642cb6eb9a060e54bf8d69288fbee4904";

} // namespace bramblet::JobWorktree
