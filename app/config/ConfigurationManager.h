#pragma once

#include "config/FolderStorageManager.h"
#include "config/GitSyncManager.h"
#include "config/KanbanBoardStore.h"
#include "config/ScreenshotStorage.h"
#include "config/TimerSource.h"
#include "model/AgentSession.h"
#include "model/BrowserSession.h"
#include "model/Configuration.h"
#include "model/CrashFailureOperation.h"
#include "model/TransientState.h"

#include <QFuture>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QSettings;

namespace bramblet {

class GitSyncSupervisor;
class SystemWakeMonitor;
class UserDefaultsStorageManager;

// The one owner of the settings document and the machine-local interface state. Every change
// goes through an operation here: the in-memory value changes first (observers are told), then
// only the changed record is written, then a git commit is requested with a message naming the
// change. Callers get no error back: a failed write is logged, kept in lastError() and reported to
// the crash reporter. Main thread only.
//
// The one-time migrations of older data run through StorageMigrationManager, and the git sync
// engine is kept by a GitSyncSupervisor; this class loads, saves and publishes.
class ConfigurationManager : public QObject {
    Q_OBJECT
public:
    static const QUuid focusWorkspaceId; // 00000000-0000-0000-0000-000000000001

    struct Options {
        QString profileRoot;               // empty: ProfileManager::shared().rootPath()
        QSettings *userDefaults = nullptr; // null: applicationUserDefaults()
        GitSyncOptions gitSync{};          // handed to every git sync engine the manager creates
        std::chrono::milliseconds gitSyncHealthCheckInterval{60000};
        // Paces the debounces and the health check; null: the event loop's own timers.
        std::shared_ptr<TimerSource> timers;
        // Where commit requests end up after the manager's debounce instead of the engine: tests
        // observe them here.
        std::function<void(const QString &message)> commitSink;
    };

    explicit ConfigurationManager(QObject *parent = nullptr);
    ConfigurationManager(const Options &options, QObject *parent = nullptr);
    ~ConfigurationManager() override;

    // Published state.
    const Configuration &configuration() const { return m_configuration; }
    void setConfiguration(Configuration configuration);
    const TransientState &transientState() const { return m_transientState; }
    void setTransientState(TransientState state);
    bool isLoading() const { return m_isLoading; }
    std::optional<QString> lastError() const { return m_lastError; }
    bool didMigrate() const { return m_didMigrate; }
    StorageProvider &storage() { return *m_storage; }
    FolderStorageManager *folderStorage() const;
    // Every stored view was read by the last load (false after a load that failed as a whole).
    bool readAllViews() const;
    QString profileFolderPath() const { return m_profileFolder; }

    // The git sync engine while synchronisation is set up; commit requests reach it.
    std::shared_ptr<GitSyncManager> gitSyncManager() const;
    GitSyncSupervisor &gitSync() { return *m_gitSync; }
    // Sets the engine up again for the current settings (see GitSyncSupervisor::setUp).
    QCoro::Task<void> setUpGitSync();
    // The engine's result callback: stores the outcome and, after a success, rereads task boards.
    void handleGitSyncResult(std::optional<QDateTime> date, std::optional<QString> error);
    void persistGitSyncStatus(std::optional<QDateTime> date, std::optional<QString> error);
    // A manual sync. Throws GitSyncError (notInitialized without an engine) or the engine's error.
    QCoro::Task<void> syncNow();
    // The way out of a sync conflict (see GitSyncManager::resolveConflict); throws like syncNow.
    QCoro::Task<void> resolveSyncConflict(GitSyncManager::ConflictResolution resolution);
    SystemWakeMonitor *wakeMonitor() const;

    // Load and termination.
    QCoro::Task<void> load();
    // Nothing is written to the profile until the next load has read it: an imported
    // configuration lies in the files, and what is in memory is the configuration it replaced.
    void holdWritesUntilLoad();
    bool areWritesHeld() const { return m_writesHeld; }
    void prepareForTermination();

    // Workspaces, services, jobs, sessions.
    void addWorkspace(const Workspace &workspace);
    void updateWorkspace(const Workspace &workspace);
    void deleteWorkspace(const Workspace &workspace);
    void updateService(const Service &service, const QUuid &workspaceId);
    void deleteService(const Service &service, const QUuid &workspaceId);
    void moveService(const Service &service, const QUuid &fromWorkspaceId, const QUuid &toWorkspaceId);
    void deleteProjectFolder(const QUuid &projectId, const QUuid &workspaceId);
    void saveJob(const Job &job, const Workspace &workspace);
    void deleteJob(const QUuid &jobId, const Workspace &workspace);
    void saveSelectedIds(std::optional<QUuid> workspaceId, std::optional<QUuid> layoutId,
                         std::optional<QUuid> serviceId);
    void saveAgentSession(const AgentSession &session);
    void saveBrowserSession(const BrowserSession &session, std::optional<QUuid> workspaceId = std::nullopt);
    void deleteMovedBrowserSession(const BrowserSession &session, const QUuid &oldWorkspaceId);
    void deleteBrowserSession(const QUuid &sessionId, std::optional<QUuid> serviceId);
    QMap<QUuid, BrowserSession> loadBrowserSessions();
    void scheduleTransientSave();

    // Settings.
    void updateSettings(Configuration::Settings settings);
    void modifySettings(const std::function<void(Configuration::Settings &)> &change);
    void saveGuideTaskCompleted(GuideTask task);
    void saveGuideTasksCompleted(const QSet<GuideTask> &tasks);
    void saveGuideTaskSkipped(GuideTask task);
    void saveGuideClosed();
    void saveStartViewCreated();
    void saveFirstLaunchStage(std::optional<GuideSettings::FirstLaunchStage> stage);
    void startFirstLaunchWelcome();
    void startFirstLaunchTour();
    void finishFirstLaunch();
    void saveTourSkipped();
    void saveAgentQuickActions(const QMap<QString, QList<HarnessDefinition::QuickAction>> &actions);
    void disableConfirmBeforeClosingPane();
    void saveAgentNotificationsEnabled(bool enabled);
    void saveUnusedAgentStopEnabled(bool enabled);
    void saveDevicePaneShowsFrame(bool value);
    void saveDevicePaneHasMargin(bool value);

    // Views and selections.
    void saveLastSelection(const QUuid &workspaceId, std::optional<QUuid> layoutId, std::optional<QUuid> serviceId);
    void addLayout(const Layout &layout);
    void updateLayout(const Layout &layout);
    void deleteLayout(const Layout &layout);
    void moveLayout(const Layout &layout, const QUuid &fromWorkspaceId);
    void reorderLayouts(const QList<Layout> &layouts);

    // Task boards.
    KanbanBoardStore *kanbanBoardStore(const QUuid &workspaceId);
    QCoro::Task<void> reloadKanbanBoards(QList<KanbanBoardStore *> stores);
    QList<KanbanBoardStore *> kanbanBoardStores() const;
    // Made on first use and kept, even when the storage changes later.
    ScreenshotStorage *screenshotStorage();

    // Commit requests: the last message of a burst less than 0.5 s apart reaches the engine.
    void requestCommit(const QString &message);

    // A step of load(), callable on its own.
    void normalizeConfigFolderPath();

    // The board operations the stores reach through their persistence.
    std::optional<KanbanBoard> loadKanbanBoard(const QUuid &workspaceId);
    void saveKanbanBoard(const KanbanBoard &board, const QUuid &workspaceId);
    // The same save with the synced write of the profile folder's board on a worker thread: the
    // future finishes with the write, then finishKanbanBoardSave() throws if it failed. Throws as
    // saveKanbanBoard does before anything is written.
    QFuture<void> startKanbanBoardSave(const KanbanBoard &board, const QUuid &workspaceId);
    void finishKanbanBoardSave(const QUuid &workspaceId);
    std::optional<QString> preserveUnreadableKanbanBoard(const QUuid &workspaceId);
    QHash<QUuid, QUuid> projectIdByServiceId(const QUuid &workspaceId) const;

Q_SIGNALS:
    void configurationChanged();
    void transientStateChanged();
    void isLoadingChanged();
    void lastErrorChanged();
    void didMigrateChanged();
    void gitSyncManagerChanged();
    // A task board has a new revision (posted on the main thread's event queue).
    void kanbanBoardDidUpdateExternally(const QUuid &workspaceId, const QString &source, const KanbanBoard &board,
                                        qint64 revision);

private:
    void setLastError(std::optional<QString> error);
    void setIsLoading(bool loading);
    // The end of every load, failed or not: loading ends, the health check and wake observer (re)start.
    void finishLoad();
    void log(const QString &text) const;
    void fail(const QString &line, const std::exception &error, CrashFailureOperation operation, const QString &entity,
              bool setError = true);
    // Writes the session where saveBrowserSession places it; the workspace written, or nothing
    // when it was not written.
    std::optional<QUuid> writeBrowserSession(const BrowserSession &session, std::optional<QUuid> workspaceId);
    // Runs one store write and asks for a commit; a failed write is reported as a save failure of
    // `entity` with the line `failureLine` and no commit is asked for.
    void saveThenCommit(const std::function<void()> &save, const QString &commitMessage, const QString &failureLine,
                        const QString &entity);
    void saveTransientStateNow();
    // The debounced save: the synced write runs off the GUI thread (quit's flush waits for it).
    void saveTransientStateInBackground();
    // Throws StorageError with the reason while writes are held.
    void throwIfWritesHeld() const;
    // Writes the settings and asks for a commit with `commitMessage`.
    void writeSettings(const QString &commitMessage);
    void applyConfigFolderPath(Configuration::Settings &settings) const;
    // Reads the folder again after a sync changed it, keeping this machine's own settings.
    void reloadAfterSync(const QString &failureLine);
    void rememberRecordsBeforePull(const Configuration &pulled);
    Workspace *workspaceWithId(const QUuid &id);
    Layout *layoutWithId(const QUuid &id);
    void dropKanbanBoardStore(const QUuid &workspaceId);

    Configuration m_configuration;
    bool m_isLoading = false;
    std::optional<QString> m_lastError;
    bool m_didMigrate = false;
    // Set after a load that failed as a whole: nothing is written over the stored profile then.
    bool m_writesHeld = false;
    QString m_writesHeldReason;
    TransientState m_transientState;
    std::shared_ptr<TimerSource> m_timers;
    OneShotTimer m_commitTimer;
    QString m_pendingCommitMessage;
    std::function<void(const QString &message)> m_commitSink;
    OneShotTimer m_transientSaveTimer;
    std::unique_ptr<GitSyncSupervisor> m_gitSync;

    QString m_profileFolder;
    std::unique_ptr<FolderStorageManager> m_folderStorage;
    std::unique_ptr<UserDefaultsStorageManager> m_userDefaultsStorage;
    QSettings *m_userDefaults = nullptr;
    StorageProvider *m_storage = nullptr;
    std::map<QUuid, std::unique_ptr<KanbanBoardStore>> m_kanbanStores;
    QSet<QUuid> m_deletedWorkspaceIds;
    // Record id -> the record (JSON) as it was before a pull changed it.
    QHash<QUuid, QJsonObject> m_recordsBeforePull;
    std::unique_ptr<ScreenshotStorage> m_screenshotStorage;
};

} // namespace bramblet
