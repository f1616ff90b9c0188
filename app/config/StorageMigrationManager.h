#pragma once

#include "model/Workspace.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QUuid>

namespace bramblet {

// A new project folder for `folderPath` in `workspace` (which is read, not changed). When the
// workspace already has a project of the same name (ignoring case), the parent folder's name is
// put in front: a second "app" inside "clients" becomes "clients/app".
Project projectForFolder(const QString &folderPath, const Workspace &workspace);

// Gives the service a project folder of the workspace: the one its projectId names, else the
// deepest one holding its working directory, else a new one for its repository root (or for the
// folder itself outside a repository). True when the service's projectId was set.
bool attachServiceToProject(Service &service, Workspace &workspace);

class StorageMigrationManager {
public:
    // Every service of every workspace joins a project folder; services inside a git repository
    // go first. Agent folders (by workspace) add projects for their repositories.
    static QList<Workspace> groupServicesIntoProjects(const QList<Workspace> &workspaces,
                                                      const QHash<QUuid, QStringList> &agentFolders);
};

} // namespace bramblet
