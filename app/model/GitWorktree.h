#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace bramblet {

// One entry of git's worktree list.
struct GitWorktree {
    QString path;                  // tilde-expanded and standardised
    QString head;                  // empty when the entry has no HEAD line
    std::optional<QString> branch; // without "refs/heads/"
    bool isBare = false;
    bool isLocked = false;
    std::optional<QString> lockReason;
    bool isPrunable = false;

    const QString &id() const { return path; }

    // Output of `git worktree list --porcelain -z`; malformed entries are skipped.
    static QList<GitWorktree> parsePorcelain(const QString &output);

    // What the user typed: a path (starting with "/" or "~") finds the innermost worktree holding
    // it; other text is tried as a branch, then as branch-or-short-HEAD, then as a folder name.
    static std::optional<GitWorktree> matching(const QString &text, const QList<GitWorktree> &worktrees);

    bool operator==(const GitWorktree &) const = default;
};

size_t qHash(const GitWorktree &worktree, size_t seed = 0);

} // namespace bramblet
