#pragma once

#include <QString>

#include <optional>

namespace bramblet {

// Which working tree a folder belongs to and the git directory that every worktree of its
// repository shares.
struct GitCheckoutLocation {
    QString checkout;        // the folder holding the ".git" entry
    QString commonDirectory; // the shared git directory

    // Reads only the ".git" entry and, for a worktree, its "gitdir:" file and "commondir".
    static std::optional<GitCheckoutLocation> locate(const QString &path);

    bool operator==(const GitCheckoutLocation &) const = default;
};

size_t qHash(const GitCheckoutLocation &location, size_t seed = 0);

} // namespace bramblet
