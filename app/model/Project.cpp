/*
 * Holds the path questions a project folder answers, its stored form, and the search for an
 * enclosing Git repository. Path tests normalize both sides at the time of asking, so rootPath can
 * keep its "~".
 */
#include "model/Project.h"

#include "model/Json.h"
#include "model/Paths.h"

#include <QFileInfo>
#include <QHashFunctions>

namespace bramblet {

bool Project::containsPath(const QString &path) const
{
    return paths::folderContains(rootPath, path);
}

std::optional<QString> Project::relativeFolderPath(const QString &path) const
{
    const QString root = paths::normalize(rootPath);
    const QString p = paths::normalize(path);
    if (p == root)
        return std::nullopt;
    const QString prefix = root + u'/';
    if (!p.startsWith(prefix))
        return std::nullopt;
    // With root "/a/b" the path "/a/b/c/d" gives "c/d/".
    return p.mid(prefix.size()) + u'/';
}

Project Project::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    Project p;
    p.id = r.uuid("id");
    p.name = r.string("name");
    p.rootPath = r.string("rootPath");
    p.links = r.list("links", &ProjectLink::fromJson);
    p.quickCommands = r.list("quickCommands", &QuickCommand::fromJson);
    p.createdAt = r.date("createdAt", json::referenceDate());
    // createdAt must be read first, since it is the fallback here.
    p.updatedAt = r.date("updatedAt", p.createdAt);
    return p;
}

QJsonObject Project::toJson() const
{
    return json::Writer()
        .set("id", id)
        .set("name", name)
        .set("rootPath", rootPath)
        .list("links", links, &ProjectLink::toJson)
        .list("quickCommands", quickCommands, &QuickCommand::toJson)
        .set("createdAt", createdAt)
        .set("updatedAt", updatedAt);
}

// Links and quick commands are left out. Equal projects still hash alike; two that differ just in
// those lists collide and operator== separates them.
size_t qHash(const Project &p, size_t seed)
{
    return qHashMulti(seed, p.id, p.name, p.rootPath, p.createdAt, p.updatedAt);
}

std::optional<QString> findGitRepositoryRoot(const QString &path, const std::function<bool(const QString &)> &exists)
{
    const auto entryExists = exists ? exists : [](const QString &p) { return QFileInfo::exists(p); };
    QString d = paths::normalize(path);
    while (true) {
        if (entryExists(paths::join(d, QStringLiteral(".git"))))
            return d;
        // Two ends are needed: the parent of "/" is "/" again, and the parent of a relative "a" is
        // empty. The test above has run by then, so "/.git" is tried before giving up.
        const QString up = paths::parent(d);
        if (up.isEmpty() || up == d)
            return std::nullopt;
        d = up;
    }
}

} // namespace bramblet
