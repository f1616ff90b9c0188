#pragma once

#include "config/StorageProvider.h"
#include "model/BrowserSession.h"
#include "model/KanbanBoard.h"
#include "model/TransientState.h"

#include <QDateTime>
#include <QSet>
#include <QStringList>

#include <optional>

namespace bramblet {

// The configuration of one profile as a tree of small JSON files:
//
//   settings.json, state.json, .gitignore, backups/
//   workspaces/W/workspace.json                 the workspace without its records
//   workspaces/W/{projects,folders,jobs,views,browsers}/<UUID>.json
//   workspaces/W/kanban.json                    the task board
//
// Every file is written whole and atomically. A file that cannot be read is never overwritten
// before a copy of it has been put beside it ("<name>.unreadable-<stamp>.json").
class FolderStorageManager : public StorageProvider {
public:
    // Touches no file; a leading "~" is expanded.
    explicit FolderStorageManager(const QString &folderPath);

    QString configFolderPath() const { return m_folder; }

    // StorageProvider
    Configuration loadConfiguration() override;
    void saveSettings(const Configuration::Settings &settings) override;
    void saveWorkspace(const Workspace &workspace) override;
    void deleteWorkspace(const QUuid &workspaceId) override;
    void saveService(const Service &service, const QUuid &workspaceId) override;
    void deleteService(const QUuid &serviceId, const QUuid &workspaceId) override;
    void saveLayout(const Layout &layout) override;
    void deleteLayout(const QUuid &layoutId, const QUuid &workspaceId) override;
    QByteArray exportConfiguration() override;
    // Backs the profile up ("before-import"), then writes the imported document and removes the
    // stored records it does not hold. Task boards and browser sessions of kept workspaces stay.
    void importConfiguration(const QByteArray &data) override;
    QString storageDescription() const override { return m_folder; }
    void revealStorageLocation() override;

    // Problems the last loadConfiguration stepped around (an unreadable settings.json or
    // workspace.json), each already logged and copied aside. Empty when everything read.
    QStringList lastLoadProblems() const { return m_loadProblems; }

    void saveConfiguration(const Configuration &configuration);
    Configuration::Settings loadSettings();
    std::optional<Workspace> loadWorkspace(const QUuid &workspaceId);
    QList<Layout> loadLayouts(const QUuid &workspaceId);
    QList<Service> loadServices(const QUuid &workspaceId);
    QList<Project> loadProjects(const QUuid &workspaceId);
    QList<Job> loadJobs(const QUuid &workspaceId);
    QList<BrowserSession> loadBrowserSessions(const QUuid &workspaceId);

    void saveJob(const Job &job, const QUuid &workspaceId);
    void deleteProject(const QUuid &projectId, const QUuid &workspaceId);
    void deleteJob(const QUuid &jobId, const QUuid &workspaceId);
    void deleteBrowserSession(const QUuid &sessionId, const QUuid &workspaceId);
    QString browserSessionFilePath(const QUuid &sessionId, const QUuid &workspaceId) const;
    void saveBrowserSession(const BrowserSession &session, const QUuid &workspaceId);

    QString kanbanBoardPath(const QUuid &workspaceId) const;
    std::optional<KanbanBoard> loadKanbanBoard(const QUuid &workspaceId);
    void saveKanbanBoard(const KanbanBoard &board, const QUuid &workspaceId);
    std::optional<QString> preserveUnreadableKanbanBoard(const QUuid &workspaceId, const QDateTime &when);

    TransientState loadTransientState();
    void saveTransientState(const TransientState &state);

    QString workspaceFolder(const QUuid &workspaceId) const;
    void ensureWorkspaceFolders(const QUuid &workspaceId);
    QString entityFilePath(const QUuid &recordId, const QUuid &workspaceId, const QString &kind) const;
    void deleteEntityFile(const QUuid &recordId, const QUuid &workspaceId, const QString &kind);

    // The older single-file configuration ("workspaces.json" in the application's data folder)
    // moved into this folder once. settings.json, which ends the migration, is written last.
    bool migrateLegacyConfiguration();
    static QString legacyConfigurationPath();
    // backups/<yyyy-MM-dd-HHmmss>-<label> with copies of settings.json, state.json, workspaces.
    QString makeBackup(const QString &label);
    void writeGitignore();
    static QByteArray defaultGitignore();

    // The profile's JSON form of a document: sorted keys, indented, no null.
    static QByteArray encode(const QJsonObject &object);

private:
    QString path(const QString &relative) const;
    void ensureProfileFolders();
    void writeWorkspaceRecords(const Workspace &workspace);
    void writeLayoutFile(const Layout &layout);
    void writeSettingsFile(const Configuration::Settings &settings);

    QString m_folder;
    QStringList m_loadProblems;
    // Files that could be neither read nor copied aside: never written over.
    bool m_settingsKept = false;
    QSet<QUuid> m_keptWorkspaces;
};

} // namespace bramblet
