#pragma once

#include "model/Configuration.h"
#include "model/CrashFailureOperation.h"
#include "model/TransientState.h"
#include "model/Workspace.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <exception>
#include <functional>

class QSettings;

namespace bramblet {

// A new project folder for `folderPath` in `workspace` (which is read, not changed). When the
// workspace already has a project of the same name (ignoring case), the parent folder's name is
// put in front: a second "app" inside "clients" becomes "clients/app".
Project projectForFolder(const QString &folderPath, const Workspace &workspace);

// Gives the service a project folder of the workspace: the one its projectId names, else the
// deepest one holding its working directory, else a new one for its repository root (or for the
// folder itself outside a repository). True when the service's projectId was set.
bool attachServiceToProject(Service &service, Workspace &workspace);

class FolderStorageManager;
class StorageProvider;

// The one-time moves of older data into the current shape, run by the configuration manager
// while it loads. Each step works in place on the documents the manager just loaded and writes
// what it changed; the manager publishes the documents afterwards. A step that fails leaves what
// it could not write where it was, so the next load tries again.
class StorageMigrationManager {
public:
    struct Hooks {
        std::function<void(const QString &text)> log;
        // (log line, error, crash-report operation, entity, whether the user is told)
        std::function<void(const QString &line, const std::exception &error, CrashFailureOperation operation,
                           const QString &entity, bool setError)>
            fail;
        std::function<void()> saveTransientState;
        std::function<void(const QString &message)> requestCommit;
    };

    // `folder` is the folder storage when the profile is stored in folders, else null.
    StorageMigrationManager(Configuration &configuration, TransientState &state, StorageProvider &storage,
                            FolderStorageManager *folder, const QSettings &userDefaults, Hooks hooks);

    // Moves interface preferences that older versions kept in user defaults into the transient
    // state and settings, once. presentSettingsKeys: the keys settings.json had before this load.
    void migrateTransientPreferences(const QSet<QString> &presentSettingsKeys);
    // Moves legacy records out of the transient state: browser sessions into their workspaces,
    // preferences into settings, agent panel data into the views.
    void migrateModel();
    // Before services are first grouped into project folders, the profile is backed up; without
    // a backup nothing is grouped.
    void backupBeforeProjectMigration();

    // Every service of every workspace joins a project folder; services inside a git repository
    // go first. Agent folders (by workspace) add projects for their repositories.
    static QList<Workspace> groupServicesIntoProjects(const QList<Workspace> &workspaces,
                                                      const QHash<QUuid, QStringList> &agentFolders);

private:
    void markPreferencesMoved();

    Configuration &m_configuration;
    TransientState &m_state;
    StorageProvider &m_storage;
    FolderStorageManager *m_folder;
    const QSettings &m_userDefaults;
    Hooks m_hooks;
};

} // namespace bramblet
