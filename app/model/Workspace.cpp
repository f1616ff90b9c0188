/*
 * Answers questions about a workspace's services and projects, edits its lists and converts it to
 * JSON. Here `projects` holds the services and `folders` holds the projects. A service belongs to
 * the project it names or, failing that, to the one whose folder contains its working directory;
 * projectForService decides this and the grouping methods build on it. That answer is worked out
 * on each call and not stored, so it follows changes to the folders. The edit methods also
 * maintain updatedAt.
 */
#include "model/Workspace.h"

#include "model/Json.h"
#include "model/Paths.h"

#include <QJsonDocument>

#include <algorithm>

namespace bramblet {

int Workspace::runningServiceCount() const
{
    return int(std::count_if(projects.begin(), projects.end(),
                             [](const Service &s) { return s.state == ProcessState::running; }));
}

// A crashed service counts as failed too.
int Workspace::failedServiceCount() const
{
    return int(std::count_if(projects.begin(), projects.end(), [](const Service &s) {
        return s.state == ProcessState::failed || s.state == ProcessState::crashed;
    }));
}

// Returns a copy; to change the project, edit the copy and hand it to replaceProject.
std::optional<Project> Workspace::projectWithId(const QUuid &projectId) const
{
    for (const Project &p : folders) {
        if (p.id == projectId)
            return p;
    }
    return std::nullopt;
}

// Picks the innermost project, the one with the longest normalised root. With roots /src and
// /src/app, the path /src/app/lib lies in both, and /src/app wins with 8 characters against 4.
std::optional<Project> Workspace::projectContainingPath(const QString &path) const
{
    const QString p = paths::normalize(path);
    std::optional<Project> best;
    qsizetype bestLength = -1;
    for (const Project &project : folders) {
        if (!paths::folderContains(project.rootPath, p))
            continue;
        const qsizetype length = paths::normalize(project.rootPath).size();
        // Strictly longer, so of two projects with the same root the first in the list wins.
        // Starting at -1 lets a root of any length beat "none yet".
        if (length > bestLength) {
            best = project;
            bestLength = length;
        }
    }
    return best;
}

// An explicit link wins over the path. If it names a project that is no longer in the workspace,
// the path decides as if there were no link.
std::optional<Project> Workspace::projectForService(const Service &service) const
{
    if (service.projectId) {
        if (auto p = projectWithId(*service.projectId))
            return p;
    }
    return projectContainingPath(service.workingDirectory);
}

// Services without a project get no entry, so look ids up with that in mind.
QHash<QUuid, QUuid> Workspace::projectIdByServiceId() const
{
    QHash<QUuid, QUuid> result;
    for (const Service &s : projects) {
        if (const auto p = projectForService(s))
            result.insert(s.id, p->id);
    }
    return result;
}

QList<Service> Workspace::servicesInProject(const QUuid &projectId) const
{
    QList<Service> result;
    for (const Service &s : projects) {
        const auto p = projectForService(s);
        if (p && p->id == projectId)
            result.append(s);
    }
    return result;
}

// Services without a project are gathered under the nullopt key, which sorts before every id.
// Projects without services have no entry.
std::map<std::optional<QUuid>, QList<Service>> Workspace::servicesByProject() const
{
    std::map<std::optional<QUuid>, QList<Service>> result;
    for (const Service &s : projects) {
        const auto p = projectForService(s);
        result[p ? std::optional<QUuid>(p->id) : std::nullopt].append(s);
    }
    return result;
}

// Lists the project itself, then the projects around it from nearest to outermost: for /a/b/c,
// with /a and /a/b also present, the result is /a/b/c, /a/b, /a.
QList<Project> Workspace::projectAncestry(const Project &project) const
{
    const QString root = paths::normalize(project.rootPath);
    QList<Project> candidates;
    for (const Project &p : folders) {
        if (p.id == project.id)
            continue;
        const QString r = paths::normalize(p.rootPath);
        // Projects sharing this one's root are left out, since neither encloses the other.
        if (r != root && paths::folderContains(r, root))
            candidates.append(p);
    }
    // All candidates contain the same root and so lie along one path, which is why a longer root
    // means a nearer one. The stable sort keeps list order for equal roots.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Project &a, const Project &b) {
        return paths::normalize(a.rootPath).size() > paths::normalize(b.rootPath).size();
    });
    // Added after sorting so that the project stays first.
    candidates.prepend(project);
    return candidates;
}

// Puts the listed projects first, in the order of ids, then the rest in their own order. Unknown
// ids are skipped: with folders A, B, C and ids C, X the result is C, A, B. The ids should be
// distinct, because `placed` is consulted only for the rest.
QList<Project> Workspace::projectsWithIds(const QList<QUuid> &ids) const
{
    QList<Project> result;
    QSet<QUuid> placed;
    for (const QUuid &id : ids) {
        if (const auto p = projectWithId(id)) {
            result.append(*p);
            placed.insert(id);
        }
    }
    for (const Project &p : folders) {
        if (!placed.contains(p.id))
            result.append(p);
    }
    return result;
}

namespace {

// Overwrites the first item with the same id, keeping its position, and never appends. The result
// tells the caller whether anything changed.
template<class T>
bool replaceFirst(QList<T> &list, const T &item)
{
    for (T &existing : list) {
        if (existing.id == item.id) {
            existing = item;
            return true;
        }
    }
    return false;
}

template<class T>
void removeAll(QList<T> &list, const QUuid &id)
{
    list.removeIf([&](const T &item) { return item.id == id; });
}

} // namespace

// An unknown id changes nothing, updatedAt included, so this cannot be used to add a service.
void Workspace::replaceService(const Service &service)
{
    if (replaceFirst(projects, service))
        updatedAt = QDateTime::currentDateTimeUtc();
}

// Unlike the replace methods, the remove methods stamp updatedAt even when no item had the id.
void Workspace::removeService(const QUuid &serviceId)
{
    removeAll(projects, serviceId);
    updatedAt = QDateTime::currentDateTimeUtc();
}

void Workspace::replaceJob(const Job &job)
{
    if (replaceFirst(jobs, job))
        updatedAt = QDateTime::currentDateTimeUtc();
}

void Workspace::removeJob(const QUuid &jobId)
{
    removeAll(jobs, jobId);
    updatedAt = QDateTime::currentDateTimeUtc();
}

void Workspace::replaceProject(const Project &project)
{
    if (replaceFirst(folders, project))
        updatedAt = QDateTime::currentDateTimeUtc();
}

void Workspace::removeProject(const QUuid &projectId)
{
    removeAll(folders, projectId);
    // Services of the removed project stay in the workspace. Clearing their link leaves them to be
    // matched by working directory, so they may then fall to an enclosing project.
    for (Service &s : projects) {
        if (s.projectId == projectId)
            s.projectId.reset();
    }
    updatedAt = QDateTime::currentDateTimeUtc();
}

Workspace Workspace::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    Workspace w;
    w.id = r.uuid("id");
    w.name = r.string("name");
    // The services are read as a required list, unlike the lists below.
    w.projects = r.requiredList("projects", &Service::fromJson);
    w.folders = r.list("folders", &Project::fromJson);
    w.jobs = r.list("jobs", &Job::fromJson);
    w.quickCommands = r.list("quickCommands", &QuickCommand::fromJson);
    w.links = r.list("links", &ProjectLink::fromJson);
    w.color = r.string("color");
    w.logPatterns = r.list("logPatterns", &LogPattern::fromJson);
    w.sortOrder = r.int64("sortOrder", 0);
    w.createdAt = r.date("createdAt", QDateTime::currentDateTimeUtc());
    // Must follow createdAt, its fallback: a workspace without either date gets one and the same
    // current time for both.
    w.updatedAt = r.date("updatedAt", w.createdAt);
    return w;
}

// An empty links list is passed on as nullopt, while the other lists are passed on even when
// empty.
QJsonObject Workspace::toJson() const
{
    return json::Writer()
        .set("id", id)
        .set("name", name)
        .list("projects", projects, &Service::toJson)
        .list("folders", folders, &Project::toJson)
        .list("jobs", jobs, &Job::toJson)
        .list("quickCommands", quickCommands, &QuickCommand::toJson)
        .list("links", links.isEmpty() ? std::nullopt : std::optional(links), &ProjectLink::toJson)
        .set("color", color)
        .list("logPatterns", logPatterns, &LogPattern::toJson)
        .set("sortOrder", sortOrder)
        .set("createdAt", createdAt)
        .set("updatedAt", updatedAt);
}

// Compact JSON of the whole workspace, ids included; fromTransferData reads it back with the same
// id, not a new one.
QByteArray Workspace::transferData() const
{
    return QJsonDocument(json::sanitized(toJson()).toObject()).toJson(QJsonDocument::Compact);
}

Workspace Workspace::fromTransferData(const QByteArray &data)
{
    return fromJson(json::parseObject(data));
}

// Hashes the id alone, so editing the name or the lists does not change the hash.
size_t qHash(const Workspace &workspace, size_t seed)
{
    return qHash(workspace.id, seed);
}

} // namespace bramblet
