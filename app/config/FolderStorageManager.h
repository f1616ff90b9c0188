#pragma once

#include "config/StorageProvider.h"
#include "model/BrowserSession.h"
#include "model/KanbanBoard.h"
#include "model/TransientState.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <exception>
#include <optional>

namespace bramblet {

// The configuration of one profile as a tree of small JSON files:
//
//   settings.json, state.json, .gitignore, backups/
//   workspaces/W/workspace.json                 the workspace without its records
//   workspaces/W/{projects,folders,jobs,views,browsers}/<UUID>.json
//   workspaces/W/kanban.json                    the task board
//
// Every file is written whole and atomically, keeping the keys this version does not know. A file
// that cannot be read is never overwritten before a copy of it has been put beside it
// ("<name>.unreadable-<stamp>.json"); when no copy can be made it is not written at all.
//
// Loading remembers where each workspace and view came from: a workspace folder named in lower
// case, or a view file lying in another workspace's folder, is written back where it was found.
// The synced settings.json carries no machine-local sync status.
class FolderStorageManager : public StorageProvider {
public:
    // Touches no file; a leading "~" is expanded.
    explicit FolderStorageManager(const QString &folderPath);
    // Waits for a background save of state.json still under way.
    ~FolderStorageManager() override;
    FolderStorageManager(const FolderStorageManager &) = delete;
    FolderStorageManager &operator=(const FolderStorageManager &) = delete;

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

    // Every file or folder the last loadConfiguration left out ("<relative path>: <reason>"),
    // each already logged (and copied aside where it could be). Empty when everything read.
    QStringList lastLoadProblems() const { return m_loadProblems; }
    // The last loadConfiguration read every view file there is: none was unreadable, no folder
    // of them went unlisted and no workspace folder was left out.
    bool lastLoadReadAllViews() const { return m_readAllViews; }

    void saveConfiguration(const Configuration &configuration);
    Configuration::Settings loadSettings();
    std::optional<Workspace> loadWorkspace(const QUuid &workspaceId);
    QList<Layout> loadLayouts(const QUuid &workspaceId);
    QList<Service> loadServices(const QUuid &workspaceId);
    QList<Project> loadProjects(const QUuid &workspaceId);
    QList<Job> loadJobs(const QUuid &workspaceId);
    QList<BrowserSession> loadBrowserSessions(const QUuid &workspaceId);

    // Writes the service into the other workspace's folder, with the keys of its old file this
    // version does not know, then removes the old file.
    void moveService(const Service &service, const QUuid &fromWorkspaceId, const QUuid &toWorkspaceId);
    void saveJob(const Job &job, const QUuid &workspaceId);
    void deleteProject(const QUuid &projectId, const QUuid &workspaceId);
    void deleteJob(const QUuid &jobId, const QUuid &workspaceId);
    void deleteBrowserSession(const QUuid &sessionId, const QUuid &workspaceId);
    QString browserSessionFilePath(const QUuid &sessionId, const QUuid &workspaceId) const;
    void saveBrowserSession(const BrowserSession &session, const QUuid &workspaceId);

    QString kanbanBoardPath(const QUuid &workspaceId) const;
    std::optional<KanbanBoard> loadKanbanBoard(const QUuid &workspaceId);
    void saveKanbanBoard(const KanbanBoard &board, const QUuid &workspaceId);
    // The same save with the synced write on a worker thread, as for state.json: the text is made
    // here, the file written and flushed there. The returned future finishes with the write; then
    // finishBackgroundBoardSave() tells how it went. Every later use of the board's file waits for
    // the write, so saves land in the order they were made.
    QFuture<void> saveKanbanBoardInBackground(const KanbanBoard &board, const QUuid &workspaceId);
    // Waits for the workspace's board write still under way; throws StorageError when it failed,
    // in which case the previous file is left as it was.
    void finishBackgroundBoardSave(const QUuid &workspaceId);
    std::optional<QString> preserveUnreadableKanbanBoard(const QUuid &workspaceId, const QDateTime &when);

    TransientState loadTransientState();
    void saveTransientState(const TransientState &state);
    // The same save with the synced write on a worker thread: the file's flush to disk takes
    // longer than everything else of a save, and the debounced saves of the interface state come
    // from the GUI thread. Throws as saveTransientState does before the write; a failed write
    // leaves the previous file, as a failed save does. Every later use of state.json waits for
    // it, so saves land in the order they were made.
    void saveTransientStateInBackground(const TransientState &state);
    // Waits for a background save of state.json still under way.
    void finishBackgroundSave();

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
    // Moves a file or folder of the profile whole into backups/<yyyy-MM-dd-HHmmss>-<label>/ and
    // returns where it went. Deleting a workspace does this, so its services, folders, jobs,
    // views, sessions and board can still be brought back by hand.
    QString moveToBackups(const QString &item, const QString &label);
    void writeGitignore();
    static QByteArray defaultGitignore();

    // The profile's JSON form of a document: sorted keys, indented, no null.
    static QByteArray encode(const QJsonObject &object);

private:
    QString path(const QString &relative) const;
    static QString entityFileIn(const QString &workspaceFolder, const QUuid &recordId, const QString &kind);
    std::optional<Workspace> readWorkspaceFolder(const QString &folder, const QString &relative, bool *partial);
    QList<Layout> readLayouts(const QString &folder, const QString &relative, bool *unlisted);
    std::optional<QString> copyAsideOrKeep(const QString &file);
    // Service, folder project or job files lie in the folder.
    static bool holdsRecords(const QString &workspaceFolder);
    // `copy`: for a file that is kept, where its copy went (nothing: no copy could be made).
    void reportLoadProblem(const QString &relative, const QString &logLine, const std::exception &error,
                           const QString &entity, const std::optional<std::optional<QString>> &copy = std::nullopt);
    // `source`: where the record's unknown keys are read from (empty: `file` itself).
    template<class T>
    void writeRecord(const QString &file, const T &record, const QString &source = {});
    void ensureProfileFolders();
    void writeWorkspaceRecords(const Workspace &workspace);
    // `order` with the ids of the stored order whose service files are there but were not read.
    static QList<QUuid> orderKeepingUnreadServices(const QString &workspaceFolder, QList<QUuid> order);
    void writeLayoutFile(const Layout &layout, const QString &source = {});
    void writeSettingsFile(const Configuration::Settings &settings);

    QString m_folder;
    QStringList m_loadProblems;
    // The settings as last read from or written to settings.json (its synced form): values still
    // equal to it keep the file's own text on the next write.
    std::optional<QJsonObject> m_settingsAsRead;
    // Settings of the last read that did not decode ("<key>: <reason>").
    QStringList m_undecodedSettings;
    // Files that could be neither read nor copied aside: never written over.
    bool m_settingsKept = false;
    bool m_readAllViews = false;
    bool m_stateKept = false;
    // The size and modification time (ms) of state.json as last read or written; none: absent.
    struct FileStamp {
        qint64 size = 0;
        qint64 modified = 0;
        bool operator==(const FileStamp &) const = default;
    };
    static std::optional<FileStamp> fileStamp(const QString &file);
    // Files as last read or written, with the stamp they had then (none: absent): the members this
    // version does not read, and the members whose stored value holds more than this version
    // makes of it (keys of another version inside them). While a file still has the stamp, a save
    // writes its record straight to text, those members kept or merged one by one, instead of
    // merging the file's unknown keys into the record's JSON tree; the bytes are the same. Any
    // other file goes through the tree.
    struct CleanFile {
        std::optional<FileStamp> stamp;
        json::ProfileMembers kept;
        json::ProfileMemberMerges merges;
    };
    QHash<QString, CleanFile> m_cleanFiles;
    void noteRead(const QString &file, const std::optional<FileStamp> &stamp, const QJsonObject &onDisk,
                  const QJsonObject &known);
    // The bytes json::profileBytes writes of the record's tree with the file's unknown keys merged in:
    // `profileText()` with the file's kept and merged members while the file is as last read or
    // written, else the tree merged with the file as it is now.
    template<class T>
    QByteArray encodeRecord(const QString &file, const T &record);
    void noteWritten(const QString &file);
    // The background save of state.json: the file's stamp once written, none when it failed.
    QFuture<std::optional<FileStamp>> m_stateWrite;
    // Board writes on the worker by file: the file's stamp once written, or why the write failed.
    struct BoardWrite {
        std::optional<FileStamp> stamp;
        QString failure;
    };
    QHash<QString, QFuture<BoardWrite>> m_boardWrites;
    // Waits for the write of `file` (every board file when empty) and notes its stamp; the failure
    // of the write, if any.
    std::optional<QString> finishBoardWrites(const QString &file = {});
    QSet<QUuid> m_keptWorkspaces;
    // Workspace id -> the name of the folder under workspaces/ it was loaded from.
    QHash<QUuid, QString> m_folderNames;
    // View id -> the file it was loaded from and the workspace it named there.
    struct LayoutFile {
        QString path;
        QUuid workspaceId;
    };
    QHash<QUuid, LayoutFile> m_layoutFiles;
};

} // namespace bramblet
