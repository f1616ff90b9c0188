#pragma once

#include "model/Job.h"
#include "model/LogPattern.h"
#include "model/Project.h"
#include "model/ProjectLink.h"
#include "model/QuickCommand.h"
#include "model/Service.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>

namespace bramblet {

// A named, coloured group of services, project folders, jobs, quick commands, links and log
// patterns. Naming trap kept from the stored form: `projects` holds services, `folders` holds
// project folders. Compared and hashed by id alone.
struct Workspace {
    static constexpr const char *kTransferType = "dev.bramblet.workspace";

    QUuid id;
    QString name;
    QList<Service> projects;
    QList<Project> folders;
    QList<Job> jobs;
    QList<QuickCommand> quickCommands;
    // The workspace's own links (those a removed folder left behind). Optional in the stored form:
    // written only when there are any, so a file without links reads and writes as before.
    QList<ProjectLink> links;
    QString color; // RGB as six hex digits
    QList<LogPattern> logPatterns;
    qint64 sortOrder = 0;
    QDateTime createdAt;
    QDateTime updatedAt;

    // Queries.
    int runningServiceCount() const;
    int failedServiceCount() const;
    std::optional<Project> projectWithId(const QUuid &projectId) const;
    // The deepest project folder holding the path; among equally deep ones the first.
    std::optional<Project> projectContainingPath(const QString &path) const;
    // The project named by the service's projectId, else the one holding its working directory.
    std::optional<Project> projectForService(const Service &service) const;
    QHash<QUuid, QUuid> projectIdByServiceId() const;
    QList<Service> servicesInProject(const QUuid &projectId) const;
    // Services without a project are listed under std::nullopt.
    std::map<std::optional<QUuid>, QList<Service>> servicesByProject() const;
    // The project followed by the projects enclosing it, nearest first.
    QList<Project> projectAncestry(const Project &project) const;
    // The named projects in the given order, then every other project in stored order.
    QList<Project> projectsWithIds(const QList<QUuid> &ids) const;

    // Edits; each stamps updatedAt except a replace that finds nothing.
    void replaceService(const Service &service);
    void removeService(const QUuid &serviceId);
    void replaceJob(const Job &job);
    void removeJob(const QUuid &jobId);
    void replaceProject(const Project &project);
    // Also clears projectId on services that pointed to the removed project.
    void removeProject(const QUuid &projectId);

    static Workspace fromJson(const QJsonObject &object);
    QJsonObject toJson() const;

    // The drag payload: the JSON form.
    QByteArray transferData() const;
    static Workspace fromTransferData(const QByteArray &data); // throws JsonError

    bool operator==(const Workspace &other) const { return id == other.id; }
};

size_t qHash(const Workspace &workspace, size_t seed = 0);

} // namespace bramblet
