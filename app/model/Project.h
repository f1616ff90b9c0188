#pragma once

#include "model/ProjectLink.h"
#include "model/QuickCommand.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace bramblet {

// A project folder of a workspace (stored under the key "folders"; services are "projects").
struct Project {
    QUuid id;
    QString name;
    QString rootPath; // as written, usually with "~"
    QList<ProjectLink> links;
    QList<QuickCommand> quickCommands;
    QDateTime createdAt;
    QDateTime updatedAt;

    // Whether the folder holds the path (both sides normalised; /a/b holds /a/b/c, not /a/bc).
    bool containsPath(const QString &path) const;
    // The part of the path below the root with "/" appended; none for the root itself and for
    // paths outside it.
    std::optional<QString> relativeFolderPath(const QString &path) const;

    static Project fromJson(const QJsonObject &object);
    QJsonObject toJson() const;

    bool operator==(const Project &) const = default;
};

size_t qHash(const Project &project, size_t seed = 0);

// The nearest folder at or above `path` (normalised) that holds a ".git" entry (a folder, or the
// file a worktree has in its place); none when the walk reaches the root or runs out.
std::optional<QString> findGitRepositoryRoot(const QString &path,
                                             const std::function<bool(const QString &)> &exists = {});

} // namespace bramblet
