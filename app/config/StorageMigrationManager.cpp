#include "config/StorageMigrationManager.h"

#include "model/Paths.h"

#include <algorithm>

namespace bramblet {

Project projectForFolder(const QString &folderPath, const Workspace &workspace)
{
    const QString folder = paths::normalize(folderPath);
    QString name = paths::lastComponent(folder);
    for (const Project &existing : workspace.folders) {
        if (existing.name.compare(name, Qt::CaseInsensitive) == 0) {
            const QString parentName = paths::lastComponent(paths::parent(folder));
            if (!parentName.isEmpty()) {
                name = parentName + QLatin1Char('/') + name;
            }
            break;
        }
    }
    Project project;
    project.id = QUuid::createUuid();
    project.name = name;
    project.rootPath = paths::abbreviateTilde(folder);
    project.createdAt = QDateTime::currentDateTimeUtc();
    project.updatedAt = project.createdAt;
    return project;
}

bool attachServiceToProject(Service &service, Workspace &workspace)
{
    if (service.projectId && workspace.projectWithId(*service.projectId)) {
        return false;
    }
    std::optional<Project> project = workspace.projectContainingPath(service.workingDirectory);
    if (!project) {
        const QString root =
            findGitRepositoryRoot(service.workingDirectory).value_or(paths::normalize(service.workingDirectory));
        project = projectForFolder(root, workspace);
        workspace.folders.append(*project);
        workspace.updatedAt = QDateTime::currentDateTimeUtc();
    }
    service.projectId = project->id;
    return true;
}

QList<Workspace> StorageMigrationManager::groupServicesIntoProjects(const QList<Workspace> &workspaces,
                                                                    const QHash<QUuid, QStringList> &agentFolders)
{
    QList<Workspace> result;
    for (Workspace workspace : workspaces) {
        QList<qsizetype> order;
        QList<qsizetype> outside;
        for (qsizetype i = 0; i < workspace.projects.size(); ++i) {
            (findGitRepositoryRoot(workspace.projects[i].workingDirectory) ? order : outside).append(i);
        }
        order.append(outside);
        for (const qsizetype i : order) {
            Service service = workspace.projects[i];
            if (attachServiceToProject(service, workspace)) {
                workspace.projects[i] = service;
            }
        }
        for (const QString &folder : agentFolders.value(workspace.id)) {
            if (workspace.projectContainingPath(folder)) {
                continue;
            }
            if (const auto root = findGitRepositoryRoot(folder)) {
                workspace.folders.append(projectForFolder(*root, workspace));
                workspace.updatedAt = QDateTime::currentDateTimeUtc();
            }
        }
        result.append(workspace);
    }
    return result;
}

} // namespace bramblet
