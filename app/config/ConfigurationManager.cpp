/*
 * Holds the profile's configuration and machine-local state in memory and carries changes to
 * storage. A typical change alters the model, emits a signal, writes the record and asks for a git
 * commit, which a timer gathers; machine-local state goes to state.json by a delayed save of its
 * own. A failed load puts a hold on writing that lasts until a load succeeds. Task boards live in
 * stores that call back here to read and write. When a sync pulls changes, the documents are
 * loaded again and the earlier records kept, so that later edits made on old copies can be merged.
 */
#include "config/ConfigurationManager.h"

#include "config/ApplicationUserDefaults.h"
#include "config/FileOps.h"
#include "config/GitSyncSupervisor.h"
#include "config/KanbanChangesInFlight.h"
#include "config/ProfileStorageBootstrapper.h"
#include "config/StorageError.h"
#include "config/StorageMigrationManager.h"
#include "config/SystemWakeMonitor.h"
#include "config/UserDefaultsStorageManager.h"
#include "model/Json.h"
#include "model/Log.h"
#include "model/Paths.h"
#include "model/ProfileManager.h"
#include "telemetry/CrashReporter.h"

#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <qcoro/qcorofuture.h>

namespace bramblet {

// Browser sessions are also looked up under this id, besides those of the listed workspaces, and
// projectIdByServiceId takes it to mean every workspace. Sessions are stored under it, so with
// another value those already stored would no longer be found.
const QUuid ConfigurationManager::focusWorkspaceId = QUuid(QStringLiteral("00000000-0000-0000-0000-000000000001"));

namespace {

// How long termination waits for board changes still on their way to their store.
constexpr int kKanbanChangeGrace = 2000;

Configuration emptyConfiguration()
{
    return UserDefaultsStorageManager::emptyDocument();
}

// A record handed back by a caller that still holds its copy from before a pull: the caller's own
// changes (where `mine` differs from `base`) over the pulled record, so neither side is undone.
QJsonObject changesOverPulled(const QJsonObject &base, const QJsonObject &pulled, const QJsonObject &mine)
{
    // Example: base {name: A, color: red}, pulled {name: B, color: red}, mine {name: A, color:
    // blue}. The name is the same in mine and base, so the pulled B stays; the color differs, so
    // blue goes in. The result is {name: B, color: blue}.
    QJsonObject merged = pulled;
    QStringList keys = mine.keys();
    // Keys that only base has are those the caller removed. Going through the keys of mine alone
    // would miss the removal, and the pulled value would stay.
    for (const QString &key : base.keys()) {
        if (!mine.contains(key)) {
            keys.append(key);
        }
    }
    for (const QString &key : keys) {
        // An absent key reads as Undefined, which differs from a stored null: a key the caller
        // removed is taken out below, while one set to null is written as null.
        const QJsonValue mineValue = mine.value(key);
        const QJsonValue baseValue = base.value(key);
        // The caller left this key alone, so the pulled side decides, also when the pull removed
        // the key.
        if (mineValue == baseValue) {
            continue;
        }
        const QJsonValue pulledValue = pulled.value(key);
        // Only objects are merged key by key, and only where all three sides hold one. Arrays are
        // taken whole: with base [1], pulled [1, 2] and mine [1, 3] the result is [1, 3].
        if (mineValue.isObject() && baseValue.isObject() && pulledValue.isObject()) {
            merged.insert(key, changesOverPulled(baseValue.toObject(), pulledValue.toObject(), mineValue.toObject()));
        } else if (mineValue.isUndefined()) {
            merged.remove(key);
        } else {
            merged.insert(key, mineValue);
        }
    }
    return merged;
}

// Persistence closures of the board stores: each holds the manager weakly and works on the main
// thread, where the manager lives. When the manager is gone, load answers nothing, save does
// nothing and the copy-aside is cancelled.
QCoro::Task<std::optional<KanbanBoard>> loadBoardFor(QPointer<ConfigurationManager> manager, QUuid id)
{
    if (!manager) {
        co_return std::nullopt;
    }
    co_return manager->loadKanbanBoard(id);
}

// The arguments are taken by value because the coroutine outlives the call that starts it. The
// manager can go away while the worker writes, so its pointer is tested again after the wait.
QCoro::Task<void> saveBoardFor(QPointer<ConfigurationManager> manager, QUuid id, KanbanBoard board)
{
    if (!manager) {
        co_return;
    }
    // The GUI thread makes the text; the write and its flush to disk run on a worker.
    co_await manager->startKanbanBoardSave(board, id);
    if (manager) {
        manager->finishKanbanBoardSave(id);
    }
    // A manager gone meanwhile finished the write as its storage went away.
}

QCoro::Task<QHash<QUuid, QUuid>> projectMapFor(QPointer<ConfigurationManager> manager, QUuid id)
{
    if (!manager) {
        co_return QHash<QUuid, QUuid>{};
    }
    co_return manager->projectIdByServiceId(id);
}

QCoro::Task<std::optional<QString>> preserveBoardFor(QPointer<ConfigurationManager> manager, QUuid id)
{
    if (!manager) {
        // nullopt is an ordinary answer here, given when no copy was made. Throwing lets the
        // caller tell a manager that has gone from that case.
        throw CancellationError();
    }
    co_return manager->preserveUnreadableKanbanBoard(id);
}

} // namespace

ConfigurationManager::ConfigurationManager(QObject *parent)
    : ConfigurationManager(Options{}, parent)
{}

// Wires up timers, sync and storages, and may fill the default profile from older storage, but
// loads no documents: the configuration stays empty until load runs.
ConfigurationManager::ConfigurationManager(const Options &options, QObject *parent)
    : QObject(parent)
    , m_configuration(emptyConfiguration())
    , m_transientState(TransientState::empty())
    , m_timers(options.timers ? options.timers : TimerSource::system())
    , m_commitTimer(m_timers, std::chrono::milliseconds(500))
    , m_transientSaveTimer(m_timers, std::chrono::milliseconds(300))
{
    m_commitSink = options.commitSink;
    // The message is read when the timer fires, not when it starts. A commit sink given in the
    // options takes the message in place of git sync.
    m_commitTimer.setCallback([this] {
        if (m_commitSink) {
            m_commitSink(m_pendingCommitMessage);
        } else {
            m_gitSync->requestCommit(m_pendingCommitMessage);
        }
    });
    m_transientSaveTimer.setCallback([this] { saveTransientStateInBackground(); });

    // The supervisor gets functions rather than values, so it sees the settings and the folder as
    // they are when it asks, also after a reload has replaced the configuration.
    GitSyncSupervisor::Hooks gitSyncHooks;
    gitSyncHooks.settings = [this] { return m_configuration.settings.gitSync; };
    gitSyncHooks.folder = [this] {
        FolderStorageManager *folder = folderStorage();
        return folder != nullptr ? folder->configFolderPath() : QString();
    };
    gitSyncHooks.onResult = [this](std::optional<QDateTime> date, std::optional<QString> error) {
        handleGitSyncResult(std::move(date), std::move(error));
    };
    gitSyncHooks.log = [this](const QString &text) { log(text); };
    gitSyncHooks.fail = [this](const QString &line, const std::exception &error) {
        fail(line, error, CrashFailureOperation::gitSyncSetup, QString());
    };
    m_gitSync = std::make_unique<GitSyncSupervisor>(options.gitSync, options.gitSyncHealthCheckInterval,
                                                    std::move(gitSyncHooks), m_timers);
    connect(m_gitSync.get(), &GitSyncSupervisor::engineChanged, this, &ConfigurationManager::gitSyncManagerChanged);

    const QString root = options.profileRoot.isEmpty() ? ProfileManager::shared().rootPath() : options.profileRoot;
    m_profileFolder =
        paths::join(paths::join(root, QStringLiteral("profiles")), normalizedProfileName(QStringLiteral("default")));
    m_folderStorage = std::make_unique<FolderStorageManager>(m_profileFolder);
    // The settings store is borrowed, not owned: one passed in the options must outlive this
    // manager.
    m_userDefaults = options.userDefaults != nullptr ? options.userDefaults : &applicationUserDefaults();
    m_userDefaultsStorage = std::make_unique<UserDefaultsStorageManager>(*m_userDefaults);

    // Runs before load, so the first load already finds what was brought over. A failure is logged
    // and reported but does not stop construction, and the profile folder is used all the same.
    try {
        ProfileStorageBootstrapper bootstrapper(root);
        const ProfileBootstrapResult result = bootstrapper.bootstrapIfNeeded(*m_userDefaultsStorage);
        m_didMigrate = result != ProfileBootstrapResult::none;
        if (m_didMigrate) {
            log(QStringLiteral("Bootstrapped default profile from legacy storage: ") + enumText(result));
        }
    } catch (const std::exception &e) {
        log(QStringLiteral("Failed to bootstrap default profile: ") + errorDescription(e));
        CrashReporter::shared().captureFailure(CrashFailureOperation::configBootstrap, failureInfo(e),
                                               CrashLevel::error);
    }
    m_storage = m_folderStorage.get();
    log(QStringLiteral("Using profile storage at ") + m_folderStorage->configFolderPath());
}

ConfigurationManager::~ConfigurationManager()
{
    // Stores go first: their timers must not fire into a half-destroyed manager.
    m_kanbanStores.clear();
    // The supervisor's hooks read members of this object, so it is taken down while they are all
    // still whole.
    m_gitSync.reset();
}

// Null when the storage in use is not a folder. Callers then do nothing or take the way of the
// older storage, so the result must be tested before use.
FolderStorageManager *ConfigurationManager::folderStorage() const
{
    return dynamic_cast<FolderStorageManager *>(m_storage);
}

void ConfigurationManager::log(const QString &text) const
{
    bramblet::log(u"ConfigurationManager", text);
}

// Replaces the whole document, which ends the life of pointers obtained earlier from
// workspaceWithId and layoutWithId. The signal is sent even when the content is the same.
void ConfigurationManager::setConfiguration(Configuration configuration)
{
    m_configuration = std::move(configuration);
    Q_EMIT configurationChanged();
}

void ConfigurationManager::setTransientState(TransientState state)
{
    m_transientState = std::move(state);
    Q_EMIT transientStateChanged();
}

void ConfigurationManager::setLastError(std::optional<QString> error)
{
    m_lastError = std::move(error);
    Q_EMIT lastErrorChanged();
}

void ConfigurationManager::setIsLoading(bool loading)
{
    if (m_isLoading != loading) {
        m_isLoading = loading;
        Q_EMIT isLoadingChanged();
    }
}

std::shared_ptr<GitSyncManager> ConfigurationManager::gitSyncManager() const
{
    return m_gitSync->engine();
}

SystemWakeMonitor *ConfigurationManager::wakeMonitor() const
{
    return m_gitSync->wakeMonitor();
}

// The common end of failed operations: a log line, the error shown to the user unless setError is
// false, and a crash report. The line may hold a record's name, so it goes only to the log; the
// report's context gets just the kind of record.
void ConfigurationManager::fail(const QString &line, const std::exception &error, CrashFailureOperation operation,
                                const QString &entity, bool setError)
{
    log(line + errorDescription(error));
    if (setError) {
        setLastError(errorDescription(error));
    }
    QMap<QString, QString> context;
    if (!entity.isEmpty()) {
        context.insert(QStringLiteral("entity"), entity);
    }
    CrashReporter::shared().captureFailure(operation, failureInfo(error), CrashLevel::error, context);
}

// Returns a pointer into the live list, or null for an unknown id. The loop is not const, so a
// list shared with a copy is detached first and writes through the pointer reach this
// configuration alone. The pointer holds until the list is changed or replaced.
Workspace *ConfigurationManager::workspaceWithId(const QUuid &id)
{
    for (Workspace &w : m_configuration.workspaces) {
        if (w.id == id) {
            return &w;
        }
    }
    return nullptr;
}

// The pointer follows the same rules as that of workspaceWithId.
Layout *ConfigurationManager::layoutWithId(const QUuid &id)
{
    for (Layout &l : m_configuration.layouts) {
        if (l.id == id) {
            return &l;
        }
    }
    return nullptr;
}

// ---- load and termination -------------------------------------------------------------------

QCoro::Task<void> ConfigurationManager::load()
{
    // This coroutine waits for git setup further down, and the manager may be destroyed meanwhile.
    QPointer<ConfigurationManager> self(this);
    setIsLoading(true);
    setLastError(std::nullopt);

    // The keys that settings.json itself holds, taken before the legacy migration runs;
    // migrateTransientPreferences needs them later. A missing or unreadable file just leaves the
    // set empty, since loadConfiguration below deals with the file on its own.
    QSet<QString> presentSettingsKeys;
    if (FolderStorageManager *folder = folderStorage()) {
        try {
            const QJsonObject object = json::parseObject(
                fileops::read(paths::join(folder->configFolderPath(), QStringLiteral("settings.json"))));
            for (auto it = object.begin(); it != object.end(); ++it) {
                presentSettingsKeys.insert(it.key());
            }
        } catch (const std::exception &) {}
    }

    try {
        // The migration comes before loadConfiguration so that the load reads its result. It
        // shares the try block, so a migration that throws counts as a failed load and holds
        // writes too.
        if (FolderStorageManager *folder = folderStorage()) {
            if (folder->migrateLegacyConfiguration()) {
                m_didMigrate = true;
                Q_EMIT didMigrateChanged();
                log(QStringLiteral("Migrated from legacy configuration"));
            }
        }
        setConfiguration(m_storage->loadConfiguration());
        // The hold is lifted only here, after loadConfiguration has returned without throwing.
        // This also ends a hold set by holdWritesUntilLoad.
        m_writesHeld = false;
        m_writesHeldReason.clear();
    } catch (const std::exception &e) {
        // Nothing is known of what is stored, so nothing may be written over it until a load
        // succeeds.
        m_writesHeld = true;
        m_writesHeldReason = QStringLiteral("The profile could not be loaded, so nothing is saved over it");
        setLastError(errorDescription(e));
        // The program goes on with an empty document on screen while the stored one stays as it
        // was, which is why the hold must be in place.
        setConfiguration(emptyConfiguration());
        log(QStringLiteral("Failed to load configuration: ") + errorDescription(e));
        CrashReporter::shared().captureFailure(CrashFailureOperation::configLoad, failureInfo(e), CrashLevel::error);
        // The rest of the load is skipped, but the health check and the wake observer still
        // start, so a sync set up by an earlier load keeps being looked after.
        finishLoad();
        co_return;
    }
    QStringList problems;
    // Parts the storage could not read without giving up the whole load. They are collected here,
    // joined by a bad state.json below, and shown together at the end, so the first does not hide
    // the others.
    if (FolderStorageManager *folder = folderStorage()) {
        problems = folder->lastLoadProblems();
    }

    // Comes before the migrations, so they already work on settings that name the folder in use.
    normalizeConfigFolderPath();

    if (FolderStorageManager *folder = folderStorage()) {
        try {
            setTransientState(folder->loadTransientState());
        } catch (const std::exception &e) {
            // Machine-local state starts afresh; the storage kept the unreadable file.
            problems.append(QStringLiteral("state.json: ") + errorDescription(e));
            setTransientState(TransientState::empty());
        }
        // This machine's sync status lives in the state; older versions kept it in the settings.
        if (m_transientState.gitSyncLastSyncDate || m_transientState.gitSyncLastSyncError) {
            m_configuration.settings.gitSync.lastSyncDate = m_transientState.gitSyncLastSyncDate;
            m_configuration.settings.gitSync.lastSyncError = m_transientState.gitSyncLastSyncError;
            Q_EMIT configurationChanged();
        }
        // The hooks outlive the first migration object: they are used again after the wait below.
        StorageMigrationManager::Hooks hooks;
        hooks.log = [this](const QString &text) { log(text); };
        hooks.fail = [this](const QString &line, const std::exception &error, CrashFailureOperation operation,
                            const QString &entity, bool setError) { fail(line, error, operation, entity, setError); };
        hooks.saveTransientState = [this] { saveTransientStateNow(); };
        hooks.requestCommit = [this](const QString &message) { requestCommit(message); };
        StorageMigrationManager migrations(m_configuration, m_transientState, *m_storage, folder, *m_userDefaults,
                                           hooks);
        // Works on the configuration and the state together, so it needs both loaded. The two
        // signals below follow once migrateModel is done too, since the migrations change these
        // members directly and send no signal for them.
        migrations.migrateTransientPreferences(presentSettingsKeys);
        if (m_transientState.projectRunningState.isEmpty()) {
            log(QStringLiteral("Transient state migration check complete"));
        }
        migrations.migrateModel();
        Q_EMIT configurationChanged();
        Q_EMIT transientStateChanged();
        // The event loop runs during this wait, so the manager may be gone afterwards: no member
        // may be touched until `self` has been tested.
        co_await setUpGitSync();
        if (!self) {
            co_return;
        }
        // The migration object held references into this manager; it is made again after the wait.
        StorageMigrationManager(m_configuration, m_transientState, *m_storage, folderStorage(), *m_userDefaults, hooks)
            .backupBeforeProjectMigration();
        Q_EMIT configurationChanged();
    }
    if (!problems.isEmpty()) {
        // The rest loaded; the user should still learn what was left out.
        setLastError(problems.join(QStringLiteral("; ")));
    }
    finishLoad();
}

// Both ways through load end here, the failed one too, except when the manager was destroyed
// during the wait.
void ConfigurationManager::finishLoad()
{
    setIsLoading(false);
    m_gitSync->startHealthCheck();
    m_gitSync->registerWakeObserver();
}

// The order counts. Sync and timers stop first so they start nothing new; then changes on their
// way reach their stores, the stores write them out, and state.json comes last.
void ConfigurationManager::prepareForTermination()
{
    m_gitSync->shutdown();
    // A pending commit request is dropped, not carried out.
    m_commitTimer.stop();
    m_transientSaveTimer.stop();
    // Board edits still on their way to their store land first, or the flush below misses them.
    KanbanChangesInFlight &inFlight = KanbanChangesInFlight::instance();
    if (!inFlight.waitUntilLanded(kKanbanChangeGrace)) {
        bramblet::log(u"ConfigurationManager",
                      QStringLiteral("Quitting with %1 board changes not yet stored").arg(inFlight.count()));
    }
    // Board edits of the last half-second are written now rather than lost.
    for (auto &[id, store] : m_kanbanStores) {
        if (store->hasPendingWrite()) {
            // Waits in a nested event loop. The board is written on a worker, but saveBoardFor
            // finishes on this thread, so simply blocking here would keep the save from ever
            // ending.
            QCoro::waitFor(store->flushPendingWrite());
        }
    }
    // The delayed save was stopped above, so state changes still waiting for it must be written
    // directly.
    saveTransientStateNow();
}

// Only a successful load lifts the hold, so the caller must see to it that load runs afterwards.
// Until then edits change the model in memory, and their writes fail with this reason.
void ConfigurationManager::holdWritesUntilLoad()
{
    m_writesHeld = true;
    m_writesHeldReason = QStringLiteral("An imported configuration is being loaded, so nothing is saved over it");
}

// Throwing sends a refused write down the same way as a failed one, so the caller's catch block
// logs it and the reason becomes the error shown. The savers of machine-local state test the flag
// instead and return quietly.
void ConfigurationManager::throwIfWritesHeld() const
{
    if (m_writesHeld) {
        throw StorageError(m_writesHeldReason);
    }
}

// Writes during the call, unlike scheduleTransientSave. The deletions use it so that quitting
// shortly after cannot leave references to removed records in the stored state.
void ConfigurationManager::saveTransientStateNow()
{
    if (m_writesHeld) {
        return;
    }
    if (FolderStorageManager *folder = folderStorage()) {
        try {
            folder->saveTransientState(m_transientState);
        } catch (const std::exception &) {
            // The previous state.json stays; the next save tries again.
        }
    }
}

void ConfigurationManager::saveTransientStateInBackground()
{
    if (m_writesHeld) {
        return;
    }
    if (FolderStorageManager *folder = folderStorage()) {
        try {
            folder->saveTransientStateInBackground(m_transientState);
        } catch (const std::exception &) {
            // The previous state.json stays; the next save tries again.
        }
    }
}

// The state is read when the timer fires, so one write covers the changes made while it was
// waiting.
void ConfigurationManager::scheduleTransientSave()
{
    m_transientSaveTimer.start();
}

// Requests made before the timer fires become one commit, which carries the last message: after
// "Add layout" and "Update settings" in quick succession, only "Update settings" is passed on.
void ConfigurationManager::requestCommit(const QString &message)
{
    m_pendingCommitMessage = message;
    m_commitTimer.start();
}

// ---- migrations on load -------------------------------------------------------------------

void ConfigurationManager::applyConfigFolderPath(Configuration::Settings &settings) const
{
    // Settings that came from a caller or from a synced file may name a different folder; the one
    // in use replaces it. With another kind of storage the path is left alone.
    if (FolderStorageManager *folder = folderStorage()) {
        settings.configFolderPath = folder->configFolderPath();
    }
}

// Works on a copy so that it can compare, and sends no signal when the path was already right.
void ConfigurationManager::normalizeConfigFolderPath()
{
    Configuration::Settings settings = m_configuration.settings;
    applyConfigFolderPath(settings);
    if (settings == m_configuration.settings) {
        return;
    }
    // Held in memory only: the synced settings.json keeps whatever path it has, since every
    // machine syncing the profile keeps it at a path of its own.
    m_configuration.settings = settings;
    Q_EMIT configurationChanged();
}

// ---- workspaces, services, jobs, sessions ---------------------------------------------------

void ConfigurationManager::addWorkspace(const Workspace &workspace)
{
    // A workspace that comes back under a deleted id, as after an undo, must be able to store its
    // board and browser sessions again. Both are refused for ids in this set.
    m_deletedWorkspaceIds.remove(workspace.id);
    m_configuration.workspaces.append(workspace);
    Q_EMIT configurationChanged();
    // The model has changed before the write is tried. If the write fails, the workspace stays in
    // memory and the error is shown, but no commit is requested.
    saveThenCommit([&] { m_storage->saveWorkspace(workspace); }, QStringLiteral("Add workspace: ") + workspace.name,
                   QStringLiteral("Failed to save workspace ") + workspace.name + QStringLiteral(": "),
                   QStringLiteral("workspace"));
}

void ConfigurationManager::updateWorkspace(const Workspace &workspace)
{
    Workspace *stored = workspaceWithId(workspace.id);
    if (stored == nullptr) {
        // A workspace that is gone is not written back into existence.
        return;
    }
    // An entry here means that a pull changed this workspace while callers could still hold an
    // older copy. The caller's own edits are then laid over the stored version; otherwise the
    // caller's record is taken whole.
    if (const auto base = m_recordsBeforePull.constFind(workspace.id); base != m_recordsBeforePull.constEnd()) {
        *stored = Workspace::fromJson(changesOverPulled(*base, stored->toJson(), workspace.toJson()));
    } else {
        *stored = workspace;
    }
    // Copied before the signal, because a slot may change the list and leave `stored` pointing
    // nowhere. The copy also holds the merged record, which is what must be written.
    const Workspace saved = *stored;
    Q_EMIT configurationChanged();
    saveThenCommit([&] { m_storage->saveWorkspace(saved); }, QStringLiteral("Update workspace: ") + saved.name,
                   QStringLiteral("Failed to save workspace ") + saved.name + QStringLiteral(": "),
                   QStringLiteral("workspace"));
}

// The id is marked before the store is destroyed, so a board save that still arrives finds the
// mark and writes nothing.
void ConfigurationManager::dropKanbanBoardStore(const QUuid &workspaceId)
{
    m_deletedWorkspaceIds.insert(workspaceId);
    m_kanbanStores.erase(workspaceId);
}

// Memory and machine-local state are cleared first, then the board's store, then the folder. A
// failed folder deletion is reported, but the workspace does not return to memory. The argument is
// still read after the removal, so it must not refer into the list itself.
void ConfigurationManager::deleteWorkspace(const Workspace &workspace)
{
    QSet<QUuid> serviceIds;
    for (const Service &s : workspace.projects) {
        serviceIds.insert(s.id);
    }
    // Collected before the layouts are removed, since the transient state needs their ids to drop
    // what it keeps for each.
    QSet<QUuid> layoutIds;
    for (const Layout &l : m_configuration.layouts) {
        if (l.workspaceId == workspace.id) {
            layoutIds.insert(l.id);
        }
    }
    m_configuration.layouts.removeIf([&](const Layout &l) { return l.workspaceId == workspace.id; });
    m_configuration.workspaces.removeIf([&](const Workspace &w) { return w.id == workspace.id; });
    Q_EMIT configurationChanged();
    m_transientState.forgetWorkspace(workspace.id, serviceIds, layoutIds);
    Q_EMIT transientStateChanged();
    saveTransientStateNow();
    // The board's store goes before the folder, so a pending board write cannot bring it back.
    dropKanbanBoardStore(workspace.id);
    try {
        throwIfWritesHeld();
        m_storage->deleteWorkspace(workspace.id);
        requestCommit(QStringLiteral("Remove workspace: ") + workspace.name);
    } catch (const std::exception &e) {
        fail(QStringLiteral("Failed to delete workspace ") + workspace.name + QStringLiteral(": "), e,
             CrashFailureOperation::configDelete, QStringLiteral("workspace"));
    }
}

void ConfigurationManager::updateService(const Service &service, const QUuid &workspaceId)
{
    Workspace *workspace = workspaceWithId(workspaceId);
    // Writing a service the workspace does not hold would bring a deleted one back at the next
    // load, so nothing is written then.
    if (workspace == nullptr ||
        std::none_of(workspace->projects.cbegin(), workspace->projects.cend(),
                     [&](const Service &s) { return s.id == service.id; })) {
        return;
    }
    Service saved = service;
    // Merges as updateWorkspace does, but a project is held inside its workspace, so the current
    // version has to be found there first.
    if (const auto base = m_recordsBeforePull.constFind(service.id); base != m_recordsBeforePull.constEnd()) {
        for (const Service &pulled : workspace->projects) {
            if (pulled.id == service.id) {
                saved = Service::fromJson(changesOverPulled(*base, pulled.toJson(), service.toJson()));
            }
        }
    }
    workspace->replaceService(saved);
    Q_EMIT configurationChanged();
    saveThenCommit([&] { m_storage->saveService(saved, workspaceId); }, QStringLiteral("Update project: ") + saved.name,
                   QStringLiteral("Failed to save project ") + saved.name + QStringLiteral(": "),
                   QStringLiteral("project"));
}

// An unknown workspace ends the call before anything changes. Otherwise the machine-local state
// forgets the project and is written at once, before the stored project is deleted.
void ConfigurationManager::deleteService(const Service &service, const QUuid &workspaceId)
{
    Workspace *workspace = workspaceWithId(workspaceId);
    if (workspace == nullptr) {
        return;
    }
    workspace->removeService(service.id);
    Q_EMIT configurationChanged();
    m_transientState.forgetService(service.id);
    Q_EMIT transientStateChanged();
    saveTransientStateNow();
    try {
        throwIfWritesHeld();
        m_storage->deleteService(service.id, workspaceId);
        requestCommit(QStringLiteral("Remove project: ") + service.name);
    } catch (const std::exception &e) {
        fail(QStringLiteral("Failed to delete project ") + service.name + QStringLiteral(": "), e,
             CrashFailureOperation::configDelete, QStringLiteral("project"));
    }
}

// Nothing happens when both ids are the same or either workspace is unknown; removing the project
// before knowing that its target exists could lose it.
void ConfigurationManager::moveService(const Service &service, const QUuid &fromWorkspaceId, const QUuid &toWorkspaceId)
{
    if (fromWorkspaceId == toWorkspaceId) {
        return;
    }
    Workspace *from = workspaceWithId(fromWorkspaceId);
    Workspace *to = workspaceWithId(toWorkspaceId);
    if (from == nullptr || to == nullptr) {
        return;
    }
    from->removeService(service.id);
    to->projects.append(service);
    to->updatedAt = QDateTime::currentDateTimeUtc();
    Q_EMIT configurationChanged();
    try {
        throwIfWritesHeld();
        if (FolderStorageManager *folder = folderStorage()) {
            folder->moveService(service, fromWorkspaceId, toWorkspaceId);
        } else {
            // Saved in the new place before it is deleted from the old one, so a failure between
            // the two leaves the project stored twice rather than not at all.
            m_storage->saveService(service, toWorkspaceId);
            m_storage->deleteService(service.id, fromWorkspaceId);
        }
        requestCommit(QStringLiteral("Move project: ") + service.name);
    } catch (const std::exception &e) {
        fail(QStringLiteral("Failed to move project ") + service.name + QStringLiteral(": "), e,
             CrashFailureOperation::configMove, QStringLiteral("project"));
    }
}

// Touches only what is on disk: the configuration in memory stays as it is and no signal is sent,
// so a change to the model has to come from another call.
void ConfigurationManager::deleteProjectFolder(const QUuid &projectId, const QUuid &workspaceId)
{
    FolderStorageManager *folder = folderStorage();
    if (folder == nullptr) {
        return;
    }
    try {
        throwIfWritesHeld();
        folder->deleteProject(projectId, workspaceId);
        requestCommit(QStringLiteral("Remove project folder"));
    } catch (const std::exception &e) {
        fail(QStringLiteral("Failed to delete folder project ") + json::uuidText(projectId) + QStringLiteral(": "), e,
             CrashFailureOperation::configDelete, QStringLiteral("folder"));
    }
}

// The caller passes the workspace with the job already in it. The whole workspace replaces the one
// in memory, while a folder storage writes just the job and other storages the entire workspace.
void ConfigurationManager::saveJob(const Job &job, const Workspace &workspace)
{
    Workspace *stored = workspaceWithId(workspace.id);
    if (stored == nullptr) {
        return;
    }
    *stored = workspace;
    Q_EMIT configurationChanged();
    try {
        throwIfWritesHeld();
        if (FolderStorageManager *folder = folderStorage()) {
            folder->saveJob(job, workspace.id);
        } else {
            m_storage->saveWorkspace(workspace);
        }
        requestCommit(QStringLiteral("Update job: ") + job.name);
    } catch (const std::exception &e) {
        fail(QStringLiteral("Failed to save job ") + job.name + QStringLiteral(": "), e,
             CrashFailureOperation::configSave, QStringLiteral("job"));
    }
}

void ConfigurationManager::deleteJob(const QUuid &jobId, const Workspace &workspace)
{
    // A workspace that is not in memory skips only the model update; the folder storage is still
    // asked to delete the job's file.
    if (Workspace *stored = workspaceWithId(workspace.id)) {
        *stored = workspace;
        Q_EMIT configurationChanged();
    }
    try {
        throwIfWritesHeld();
        if (FolderStorageManager *folder = folderStorage()) {
            folder->deleteJob(jobId, workspace.id);
        } else {
            m_storage->saveWorkspace(workspace);
        }
        requestCommit(QStringLiteral("Remove job"));
    } catch (const std::exception &e) {
        fail(QStringLiteral("Failed to delete job ") + json::uuidText(jobId) + QStringLiteral(": "), e,
             CrashFailureOperation::configDelete, QStringLiteral("job"));
    }
}

// Stores the selection as given: an absent id clears the earlier one. It changes often and matters
// little, so the delayed save is enough.
void ConfigurationManager::saveSelectedIds(std::optional<QUuid> workspaceId, std::optional<QUuid> layoutId,
                                           std::optional<QUuid> serviceId)
{
    m_transientState.lastSelectedWorkspaceId = workspaceId;
    m_transientState.lastSelectedLayoutId = layoutId;
    m_transientState.lastSelectedProjectId = serviceId;
    Q_EMIT transientStateChanged();
    scheduleTransientSave();
}

void ConfigurationManager::saveAgentSession(const AgentSession &session)
{
    bramblet::log(u"SessionID",
                  QStringLiteral("ConfigManager.saveAgentSession: agent=") + json::uuidText(session.id) +
                      QStringLiteral(" sessionId=") + session.sessionId.value_or(QStringLiteral("nil")));
    // Keyed by the agent's id, so a newer session of the same agent replaces the older one.
    m_transientState.agentSessions.insert(session.id, session);
    Q_EMIT transientStateChanged();
    scheduleTransientSave();
}

void ConfigurationManager::saveBrowserSession(const BrowserSession &session, std::optional<QUuid> workspaceId)
{
    writeBrowserSession(session, workspaceId);
}

// Finds the workspace the session belongs to and writes it there, returning that workspace. The
// project's workspace comes first, then the one the caller names, then that of a layout showing
// the session. nullopt means nothing was written: no folder storage, no workspace found, a deleted
// one, or a failed write.
std::optional<QUuid> ConfigurationManager::writeBrowserSession(const BrowserSession &session,
                                                               std::optional<QUuid> workspaceId)
{
    FolderStorageManager *folder = folderStorage();
    if (folder == nullptr) {
        return std::nullopt;
    }
    std::optional<QUuid> target;
    // The project decides even against the caller's workspace: if the caller names A but the
    // project is now in B, the session is written to B.
    if (session.projectId) {
        for (const Workspace &w : m_configuration.workspaces) {
            if (std::any_of(w.projects.cbegin(), w.projects.cend(),
                            [&](const Service &s) { return s.id == *session.projectId; })) {
                target = w.id;
                break;
            }
        }
    }
    if (!target && workspaceId) {
        target = workspaceId;
    }
    // The last resort: a session without a known project still belongs where a view shows it.
    if (!target) {
        for (const Layout &l : m_configuration.layouts) {
            if (l.root.browserSessionIds().contains(session.id)) {
                target = l.workspaceId;
                break;
            }
        }
    }
    // Writing a late session of a deleted workspace would bring its folder back.
    if (!target || m_deletedWorkspaceIds.contains(*target)) {
        return std::nullopt;
    }
    // saveThenCommit catches the failure and returns nothing, so this flag, set after the save, is
    // the only sign here that it worked.
    bool written = false;
    saveThenCommit(
        [&] {
            folder->saveBrowserSession(session, *target);
            written = true;
        },
        QStringLiteral("Update browser session"), QStringLiteral("Failed to save browser session: "),
        QStringLiteral("browser_session"));
    return written ? target : std::nullopt;
}

void ConfigurationManager::deleteMovedBrowserSession(const BrowserSession &session, const QUuid &oldWorkspaceId)
{
    FolderStorageManager *folder = folderStorage();
    if (folder == nullptr) {
        return;
    }
    // The old file is the only copy until the session is written in its new place, and is that
    // place when the session turns out not to have moved.
    const std::optional<QUuid> written = writeBrowserSession(session, std::nullopt);
    // The write above was given no workspace to fall back on, since the old one could then have
    // been chosen again. With no new copy, or one in the same place, deleting would remove the
    // only copy.
    if (!written || *written == oldWorkspaceId) {
        return;
    }
    try {
        // No commit is requested for the deletion, because the write just before has already asked
        // for one.
        throwIfWritesHeld();
        folder->deleteBrowserSession(session.id, oldWorkspaceId);
    } catch (const std::exception &e) {
        fail(QStringLiteral("Failed to delete moved browser session: "), e, CrashFailureOperation::configDelete,
             QStringLiteral("browser_session"));
    }
}

void ConfigurationManager::deleteBrowserSession(const QUuid &sessionId, std::optional<QUuid> serviceId)
{
    FolderStorageManager *folder = folderStorage();
    if (folder == nullptr) {
        return;
    }
    // A known project leads straight to its workspace, and the search ends there even if the
    // deletion fails. Without a project, or with one that no workspace holds, the session is tried
    // in every workspace and under focusWorkspaceId.
    if (serviceId) {
        for (const Workspace &w : m_configuration.workspaces) {
            if (std::any_of(w.projects.cbegin(), w.projects.cend(),
                            [&](const Service &s) { return s.id == *serviceId; })) {
                try {
                    throwIfWritesHeld();
                    folder->deleteBrowserSession(sessionId, w.id);
                    requestCommit(QStringLiteral("Remove browser session"));
                } catch (const std::exception &e) {
                    fail(QStringLiteral("Failed to delete browser session: "), e, CrashFailureOperation::configDelete,
                         QStringLiteral("browser_session"));
                }
                return;
            }
        }
    }
    QList<QUuid> ids;
    for (const Workspace &w : m_configuration.workspaces) {
        ids.append(w.id);
    }
    ids.append(focusWorkspaceId);
    for (const QUuid &id : ids) {
        try {
            // The try block is inside the loop, so one workspace that throws does not keep the
            // rest from being tried.
            throwIfWritesHeld();
            folder->deleteBrowserSession(sessionId, id);
        } catch (const std::exception &) {}
    }
}

// Tells whether the views in memory are complete. During a hold they may not match what is stored,
// so the answer is no; a storage that is not a folder counts as read in full.
bool ConfigurationManager::readAllViews() const
{
    if (m_writesHeld) {
        return false;
    }
    const FolderStorageManager *folder = folderStorage();
    return folder == nullptr || folder->lastLoadReadAllViews();
}

QMap<QUuid, BrowserSession> ConfigurationManager::loadBrowserSessions()
{
    QMap<QUuid, BrowserSession> result;
    FolderStorageManager *folder = folderStorage();
    if (folder == nullptr) {
        return result;
    }
    QList<std::pair<QUuid, QString>> entries;
    for (const Workspace &w : m_configuration.workspaces) {
        entries.append({w.id, w.name});
    }
    // Read last, so when one session id is stored in two places, the copy under this id replaces
    // that of a workspace.
    entries.append({focusWorkspaceId, QStringLiteral("Focus")});
    for (const auto &[id, name] : entries) {
        try {
            for (const BrowserSession &session : folder->loadBrowserSessions(id)) {
                result.insert(session.id, session);
            }
        } catch (const std::exception &e) {
            // The closing `false` keeps this out of the error shown to the user: it is logged and
            // reported, and the other workspaces' sessions are still loaded.
            fail(QStringLiteral("Failed to load browser sessions for workspace ") + name + QStringLiteral(": "), e,
                 CrashFailureOperation::configLoad, QStringLiteral("browser_session"), false);
        }
    }
    return result;
}

// ---- settings -------------------------------------------------------------------------------

void ConfigurationManager::saveThenCommit(const std::function<void()> &save, const QString &commitMessage,
                                          const QString &failureLine, const QString &entity)
{
    // The hold is tested before the save, and the commit is requested after it, so a refused or
    // failed write asks for no commit. Exceptions end here: a caller that must know the outcome
    // has to record it inside `save`.
    try {
        throwIfWritesHeld();
        save();
        requestCommit(commitMessage);
    } catch (const std::exception &e) {
        fail(failureLine, e, CrashFailureOperation::configSave, entity);
    }
}

void ConfigurationManager::writeSettings(const QString &commitMessage)
{
    saveThenCommit([&] { m_storage->saveSettings(m_configuration.settings); }, commitMessage,
                   QStringLiteral("Failed to save settings: "), QStringLiteral("settings"));
}

// The path of the small setters below: the change is applied to the settings in memory, so it
// cannot undo other fields as an old copy could. The folder path is put back afterwards in case
// the change touched it.
void ConfigurationManager::modifySettings(const std::function<void(Configuration::Settings &)> &change)
{
    change(m_configuration.settings);
    applyConfigFolderPath(m_configuration.settings);
    Q_EMIT configurationChanged();
    writeSettings(QStringLiteral("Update settings"));
}

void ConfigurationManager::updateSettings(Configuration::Settings settings)
{
    // A copy is needed, because the held settings are replaced below and both the carried-over
    // fields and the comparison use the earlier values.
    const GitSyncSettings previous = m_configuration.settings.gitSync;
    // The caller may have copied the settings before the last sync, so the sync status is taken
    // from the held ones, not from the caller.
    settings.gitSync.lastSyncDate = previous.lastSyncDate;
    settings.gitSync.lastSyncError = previous.lastSyncError;
    // The version does not go down: with 3 held and 2 handed in, 3 is kept, so an old copy cannot
    // make a finished migration look undone.
    settings.schemaVersion = std::max(settings.schemaVersion, m_configuration.settings.schemaVersion);
    applyConfigFolderPath(settings);
    m_configuration.settings = std::move(settings);
    Q_EMIT configurationChanged();
    const GitSyncSettings &now = m_configuration.settings.gitSync;
    // Only switching sync on or off or changing its remote needs a new setup. It is queued, so it
    // starts after the settings have been written below and this call has returned.
    if (now.enabled != previous.enabled || now.remoteUrl != previous.remoteUrl) {
        QTimer::singleShot(0, this, [this] { setUpGitSync(); });
    }
    writeSettings(QStringLiteral("Update settings"));
}

void ConfigurationManager::saveGuideTaskCompleted(GuideTask task)
{
    modifySettings([task](Configuration::Settings &s) {
        s.guide.completedTasks.insert(task);
        // A task that is done after it was skipped counts as completed alone.
        s.guide.skippedTasks.remove(task);
    });
}

void ConfigurationManager::saveGuideTasksCompleted(const QSet<GuideTask> &tasks)
{
    modifySettings([&tasks](Configuration::Settings &s) { s.guide.completedTasks.unite(tasks); });
}

void ConfigurationManager::saveGuideTaskSkipped(GuideTask task)
{
    modifySettings([task](Configuration::Settings &s) { s.guide.skippedTasks.insert(task); });
}

void ConfigurationManager::saveGuideClosed()
{
    modifySettings([](Configuration::Settings &s) { s.guide.didCloseGuide = true; });
}

void ConfigurationManager::saveStartViewCreated()
{
    modifySettings([](Configuration::Settings &s) { s.guide.didCreateStartView = true; });
}

// An empty stage is a value of its own: finishFirstLaunch stores it to record that the first
// launch is over.
void ConfigurationManager::saveFirstLaunchStage(std::optional<GuideSettings::FirstLaunchStage> stage)
{
    modifySettings([stage](Configuration::Settings &s) { s.guide.firstLaunch = stage; });
}

void ConfigurationManager::startFirstLaunchWelcome()
{
    saveFirstLaunchStage(GuideSettings::FirstLaunchStage::welcome);
}

void ConfigurationManager::startFirstLaunchTour()
{
    saveFirstLaunchStage(GuideSettings::FirstLaunchStage::tour);
}

void ConfigurationManager::finishFirstLaunch()
{
    saveFirstLaunchStage(std::nullopt);
}

void ConfigurationManager::saveTourSkipped()
{
    // The stage and both tasks change in one write, so the stored guide cannot end up with the
    // tour skipped and its tasks still open.
    modifySettings([](Configuration::Settings &s) {
        s.guide.firstLaunch.reset();
        s.guide.completedTasks.insert(GuideTask::openProjectMenu);
        s.guide.completedTasks.insert(GuideTask::showTabRows);
    });
}

// Replaces the whole map, so entries that the caller leaves out are gone.
void ConfigurationManager::saveAgentQuickActions(const QMap<QString, QList<HarnessDefinition::QuickAction>> &actions)
{
    modifySettings([&actions](Configuration::Settings &s) { s.agentQuickActions = actions; });
}

void ConfigurationManager::disableConfirmBeforeClosingPane()
{
    modifySettings([](Configuration::Settings &s) { s.confirmBeforeClosingPane = false; });
}

void ConfigurationManager::saveAgentNotificationsEnabled(bool enabled)
{
    modifySettings([enabled](Configuration::Settings &s) { s.agentNotificationsEnabled = enabled; });
}

void ConfigurationManager::saveUnusedAgentStopEnabled(bool enabled)
{
    modifySettings([enabled](Configuration::Settings &s) { s.unusedAgentStop.enabled = enabled; });
}

void ConfigurationManager::saveDevicePaneShowsFrame(bool value)
{
    modifySettings([value](Configuration::Settings &s) { s.devicePanes.showsFrame = value; });
}

void ConfigurationManager::saveDevicePaneHasMargin(bool value)
{
    modifySettings([value](Configuration::Settings &s) { s.devicePanes.hasMargin = value; });
}

// ---- views and selections -------------------------------------------------------------------

void ConfigurationManager::saveLastSelection(const QUuid &workspaceId, std::optional<QUuid> layoutId,
                                             std::optional<QUuid> serviceId)
{
    // A workspace remembers a layout or a project, not both, so setting one removes the other. If
    // both are given, the layout wins; with neither, the workspace's entry is cleared.
    if (layoutId) {
        m_transientState.lastLayoutPerWorkspace.insert(workspaceId, *layoutId);
        m_transientState.lastProjectPerWorkspace.remove(workspaceId);
    } else if (serviceId) {
        m_transientState.lastProjectPerWorkspace.insert(workspaceId, *serviceId);
        m_transientState.lastLayoutPerWorkspace.remove(workspaceId);
    } else {
        m_transientState.lastLayoutPerWorkspace.remove(workspaceId);
        m_transientState.lastProjectPerWorkspace.remove(workspaceId);
    }
    Q_EMIT transientStateChanged();
    scheduleTransientSave();
}

void ConfigurationManager::addLayout(const Layout &layout)
{
    m_configuration.layouts.append(layout);
    Q_EMIT configurationChanged();
    saveThenCommit([&] { m_storage->saveLayout(layout); }, QStringLiteral("Add layout: ") + layout.name,
                   QStringLiteral("Failed to save layout ") + layout.name + QStringLiteral(": "),
                   QStringLiteral("layout"));
}

void ConfigurationManager::updateLayout(const Layout &layout)
{
    Layout *stored = layoutWithId(layout.id);
    // A view that is no longer held (deleted meanwhile) is not written back into existence.
    if (stored == nullptr) {
        return;
    }
    // The same merge as for workspaces: after a pull, only what the caller changed goes over the
    // stored view.
    if (const auto base = m_recordsBeforePull.constFind(layout.id); base != m_recordsBeforePull.constEnd()) {
        *stored = Layout::fromJson(changesOverPulled(*base, stored->toJson(), layout.toJson()));
    } else {
        *stored = layout;
    }
    // Taken before the signal, as a slot may alter the list that `stored` points into.
    const Layout saved = *stored;
    Q_EMIT configurationChanged();
    saveThenCommit([&] { m_storage->saveLayout(saved); }, QStringLiteral("Update layout: ") + saved.name,
                   QStringLiteral("Failed to save layout ") + saved.name + QStringLiteral(": "),
                   QStringLiteral("layout"));
}

void ConfigurationManager::deleteLayout(const Layout &layout)
{
    m_configuration.layouts.removeIf([&](const Layout &l) { return l.id == layout.id; });
    Q_EMIT configurationChanged();
    // The state may still name this view as the workspace's last selection, so it is dropped there
    // too and written at once.
    m_transientState.forgetLayout(layout.id, layout.workspaceId);
    Q_EMIT transientStateChanged();
    saveTransientStateNow();
    try {
        throwIfWritesHeld();
        m_storage->deleteLayout(layout.id, layout.workspaceId);
        requestCommit(QStringLiteral("Remove layout: ") + layout.name);
    } catch (const std::exception &e) {
        fail(QStringLiteral("Failed to delete layout ") + layout.name + QStringLiteral(": "), e,
             CrashFailureOperation::configDelete, QStringLiteral("layout"));
    }
}

// `layout` must already carry its new workspace id; the old one comes separately, since the record
// no longer knows it.
void ConfigurationManager::moveLayout(const Layout &layout, const QUuid &fromWorkspaceId)
{
    Layout *stored = layoutWithId(layout.id);
    if (stored == nullptr) {
        return;
    }
    *stored = layout;
    Q_EMIT configurationChanged();
    try {
        throwIfWritesHeld();
        m_storage->saveLayout(layout);
        // Within one workspace, the deletion would remove the file that was just saved. For a real
        // move, saving first means a failure in between leaves two copies rather than none.
        if (fromWorkspaceId != layout.workspaceId) {
            m_storage->deleteLayout(layout.id, fromWorkspaceId);
        }
        requestCommit(QStringLiteral("Move layout: ") + layout.name);
    } catch (const std::exception &e) {
        fail(QStringLiteral("Failed to move layout ") + layout.name + QStringLiteral(": "), e,
             CrashFailureOperation::configMove, QStringLiteral("layout"));
    }
}

void ConfigurationManager::reorderLayouts(const QList<Layout> &layouts)
{
    // Views deleted meanwhile are left out, so they are not written back. The held list itself is
    // not rearranged: each view is replaced where it stands, and the new order must come from the
    // records.
    QList<Layout> held;
    for (const Layout &layout : layouts) {
        if (Layout *stored = layoutWithId(layout.id)) {
            *stored = layout;
            held.append(layout);
        }
    }
    Q_EMIT configurationChanged();
    for (const Layout &layout : held) {
        // Each view is saved on its own, so one failure does not keep the others from being
        // stored. The commit below then covers the whole batch.
        try {
            throwIfWritesHeld();
            m_storage->saveLayout(layout);
        } catch (const std::exception &e) {
            fail(QStringLiteral("Failed to save layout ") + layout.name + QStringLiteral(": "), e,
                 CrashFailureOperation::configSave, QStringLiteral("layout"));
        }
    }
    requestCommit(QStringLiteral("Reorder layouts"));
}

// ---- task boards ----------------------------------------------------------------------------

KanbanBoardStore *ConfigurationManager::kanbanBoardStore(const QUuid &workspaceId)
{
    // Each workspace has one store, made when first asked for. The map owns it, and the pointer
    // holds until dropKanbanBoardStore or the manager's destruction.
    if (auto it = m_kanbanStores.find(workspaceId); it != m_kanbanStores.end()) {
        return it->second.get();
    }
    QPointer<ConfigurationManager> self(this);
    KanbanBoardPersistence persistence;
    // The store may still be running these closures when the manager goes, so they hold it weakly
    // and carry the workspace id by value.
    persistence.load = [self, workspaceId] { return loadBoardFor(self, workspaceId); };
    persistence.save = [self, workspaceId](KanbanBoard board) {
        return saveBoardFor(self, workspaceId, std::move(board));
    };
    persistence.projectIdByServiceId = [self, workspaceId] { return projectMapFor(self, workspaceId); };
    persistence.preserveUnreadable = [self, workspaceId] { return preserveBoardFor(self, workspaceId); };
    auto onChange = [self, workspaceId](const KanbanBoardStore::Snapshot &snapshot) {
        // Queued, so listeners run from the event loop and not in the middle of the store's own
        // change. The snapshot is copied, so the board and revision they receive belong together
        // even if the store has moved on.
        QMetaObject::invokeMethod(
            self.data(),
            [self, workspaceId, snapshot] {
                if (self) {
                    Q_EMIT self->kanbanBoardDidUpdateExternally(workspaceId, QStringLiteral("kanban_store"),
                                                                snapshot.board, snapshot.revision);
                }
            },
            Qt::QueuedConnection);
    };
    auto store = std::make_unique<KanbanBoardStore>(workspaceId, std::move(persistence), std::move(onChange),
                                                    KanbanBoardStore::defaultWriteDelay, m_timers);
    KanbanBoardStore *raw = store.get();
    m_kanbanStores.emplace(workspaceId, std::move(store));
    return raw;
}

QList<KanbanBoardStore *> ConfigurationManager::kanbanBoardStores() const
{
    QList<KanbanBoardStore *> stores;
    for (const auto &[id, store] : m_kanbanStores) {
        stores.append(store.get());
    }
    return stores;
}

QCoro::Task<void> ConfigurationManager::reloadKanbanBoards(QList<KanbanBoardStore *> stores)
{
    for (const QPointer<KanbanBoardStore> store : stores) {
        if (!store) {
            continue;
        }
        // The board is loaded before it is read again from storage. The store can be dropped
        // during the first wait, so its pointer is tested once more before reload.
        co_await store->loadBoard();
        if (store) {
            co_await store->reload();
        }
    }
}

std::optional<KanbanBoard> ConfigurationManager::loadKanbanBoard(const QUuid &workspaceId)
{
    try {
        if (FolderStorageManager *folder = folderStorage()) {
            return folder->loadKanbanBoard(workspaceId);
        }
        if (auto *legacy = dynamic_cast<UserDefaultsStorageManager *>(m_storage)) {
            return legacy->loadKanbanBoard(workspaceId);
        }
        return std::nullopt;
    } catch (const std::exception &e) {
        CrashReporter::shared().captureFailure(CrashFailureOperation::kanbanLoad, failureInfo(e), CrashLevel::error);
        // Passed on after the report: answering nullopt would tell the board store that there is
        // no board, when in fact one could not be read.
        throw;
    }
}

void ConfigurationManager::saveKanbanBoard(const KanbanBoard &board, const QUuid &workspaceId)
{
    // A deleted workspace's board is never written back into its removed folder.
    if (m_deletedWorkspaceIds.contains(workspaceId)) {
        return;
    }
    try {
        // During a hold this throws, so the board store learns that its board has not been stored
        // instead of taking the save as done.
        throwIfWritesHeld();
        if (FolderStorageManager *folder = folderStorage()) {
            folder->saveKanbanBoard(board, workspaceId);
        } else if (auto *legacy = dynamic_cast<UserDefaultsStorageManager *>(m_storage)) {
            legacy->saveKanbanBoard(board, workspaceId);
        }
    } catch (const std::exception &e) {
        CrashReporter::shared().captureFailure(CrashFailureOperation::kanbanSave, failureInfo(e), CrashLevel::error);
        throw;
    }
}

// The first half of a board save, which ends in finishKanbanBoardSave. Only a folder storage
// writes on a worker; otherwise the save is complete, or was skipped for a deleted workspace, when
// this returns, and the empty future counts as finished.
QFuture<void> ConfigurationManager::startKanbanBoardSave(const KanbanBoard &board, const QUuid &workspaceId)
{
    FolderStorageManager *folder = folderStorage();
    if (folder == nullptr || m_deletedWorkspaceIds.contains(workspaceId)) {
        saveKanbanBoard(board, workspaceId);
        return {};
    }
    try {
        throwIfWritesHeld();
        return folder->saveKanbanBoardInBackground(board, workspaceId);
    } catch (const std::exception &e) {
        CrashReporter::shared().captureFailure(CrashFailureOperation::kanbanSave, failureInfo(e), CrashLevel::error);
        throw;
    }
}

// The second half, called by saveBoardFor back on the main thread once the worker is done. An
// error is reported and passed on, so it reaches the store that asked for the save.
void ConfigurationManager::finishKanbanBoardSave(const QUuid &workspaceId)
{
    FolderStorageManager *folder = folderStorage();
    if (folder == nullptr) {
        return;
    }
    try {
        folder->finishBackgroundBoardSave(workspaceId);
    } catch (const std::exception &e) {
        CrashReporter::shared().captureFailure(CrashFailureOperation::kanbanSave, failureInfo(e), CrashLevel::error);
        throw;
    }
}

// Sets a board that cannot be read aside and returns where the copy went, or nullopt if none was
// made. A failure is passed on, so the caller does not take the board as kept.
std::optional<QString> ConfigurationManager::preserveUnreadableKanbanBoard(const QUuid &workspaceId)
{
    try {
        if (FolderStorageManager *folder = folderStorage()) {
            return folder->preserveUnreadableKanbanBoard(workspaceId, QDateTime::currentDateTime());
        }
        if (auto *legacy = dynamic_cast<UserDefaultsStorageManager *>(m_storage)) {
            // The older storage answers with a bare key, so the text says what it is; without a
            // key, nullopt is returned below.
            if (const auto key = legacy->preserveUnreadableKanbanBoard(workspaceId, QDateTime::currentDateTime())) {
                return QStringLiteral("UserDefaults key ") + *key;
            }
        }
        return std::nullopt;
    } catch (const std::exception &e) {
        CrashReporter::shared().captureFailure(CrashFailureOperation::kanbanSave, failureInfo(e), CrashLevel::error,
                                               {{QStringLiteral("step"), QStringLiteral("preserveUnreadable")}});
        throw;
    }
}

QHash<QUuid, QUuid> ConfigurationManager::projectIdByServiceId(const QUuid &workspaceId) const
{
    QHash<QUuid, QUuid> map;
    for (const Workspace &w : m_configuration.workspaces) {
        // focusWorkspaceId lets every workspace through; another id matches just its own, and the
        // loop stops after it.
        if (workspaceId != focusWorkspaceId && w.id != workspaceId) {
            continue;
        }
        const QHash<QUuid, QUuid> own = w.projectIdByServiceId();
        for (auto it = own.cbegin(); it != own.cend(); ++it) {
            // The first workspace in the list wins: if a service is in both A and B, the project
            // that A gives is kept.
            if (!map.contains(it.key())) {
                map.insert(it.key(), it.value());
            }
        }
        if (workspaceId != focusWorkspaceId) {
            break;
        }
    }
    return map;
}

ScreenshotStorage *ConfigurationManager::screenshotStorage()
{
    // Made at the first call and then kept, with the folder chosen at that moment; a later change
    // of storage would not move it.
    if (!m_screenshotStorage) {
        QString folder;
        if (FolderStorageManager *storage = folderStorage()) {
            folder = paths::join(storage->configFolderPath(), QStringLiteral("screenshots"));
        } else {
            folder = paths::join(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                                 QStringLiteral("Bramblet/screenshots"));
        }
        m_screenshotStorage = std::make_unique<ScreenshotStorage>(folder);
    }
    return m_screenshotStorage.get();
}

// ---- git sync ------------------------------------------------------------------------------

QCoro::Task<void> ConfigurationManager::setUpGitSync()
{
    return m_gitSync->setUp();
}

void ConfigurationManager::handleGitSyncResult(std::optional<QDateTime> date, std::optional<QString> error)
{
    // Must be read before `error` is moved away in the next line.
    const bool succeeded = !error.has_value();
    persistGitSyncStatus(std::move(date), std::move(error));
    // The status is recorded first, because reloadAfterSync carries it over from the configuration
    // in memory. The documents are loaded again only if the sync pulled something.
    if (const auto engine = m_gitSync->engine(); succeeded && engine && engine->lastSyncPulledChanges()) {
        reloadAfterSync(QStringLiteral("Failed to reload the configuration after a sync: "));
    }
    if (succeeded) {
        // A pull may have changed board files: every open board reads its file again.
        QTimer::singleShot(0, this, [this] { reloadKanbanBoards(kanbanBoardStores()); });
    }
}

void ConfigurationManager::persistGitSyncStatus(std::optional<QDateTime> date, std::optional<QString> error)
{
    Configuration::Settings settings = m_configuration.settings;
    // A result without a date keeps the earlier one, so a failed sync does not erase the time of
    // the last good one. The error is always replaced, so a success clears it.
    if (date) {
        settings.gitSync.lastSyncDate = date;
    }
    settings.gitSync.lastSyncError = std::move(error);
    m_configuration.settings = settings;
    Q_EMIT configurationChanged();
    // Machine-local: written to the state, never to the synced settings, so that two machines
    // syncing one profile do not conflict over their own sync times.
    m_transientState.gitSyncLastSyncDate = settings.gitSync.lastSyncDate;
    m_transientState.gitSyncLastSyncError = settings.gitSync.lastSyncError;
    Q_EMIT transientStateChanged();
    // The status is shown from memory even during a hold; only its write is left out.
    if (m_writesHeld) {
        return;
    }
    if (FolderStorageManager *folder = folderStorage()) {
        try {
            folder->saveTransientState(m_transientState);
        } catch (const std::exception &e) {
            fail(QStringLiteral("Failed to persist git sync status: "), e, CrashFailureOperation::configSave,
                 QStringLiteral("state"));
        }
    }
}

QCoro::Task<void> ConfigurationManager::resolveSyncConflict(GitSyncManager::ConflictResolution resolution)
{
    QPointer<ConfigurationManager> self(this);
    // The shared pointer keeps the engine alive through the wait, even if the supervisor gives up
    // its own meanwhile.
    std::shared_ptr<GitSyncManager> engine = m_gitSync->engine();
    if (!engine) {
        throw GitSyncError::notInitialized();
    }
    // If this throws, the error goes to whoever awaits the call, and the reload below is skipped.
    co_await engine->resolveConflict(m_configuration.settings.gitSync.remoteUrl, resolution);
    if (!self) {
        co_return;
    }
    // The merge changed files under the loaded documents: what is shown and saved next comes
    // from the folder again.
    reloadAfterSync(QStringLiteral("Failed to reload the configuration after resolving a sync conflict: "));
}

void ConfigurationManager::reloadAfterSync(const QString &failureLine)
{
    try {
        const GitSyncSettings status = m_configuration.settings.gitSync;
        // Loaded into a local first, so a load that throws leaves the current configuration in
        // place.
        Configuration reloaded = m_storage->loadConfiguration();
        // The sync status belongs to this machine, so the one in memory replaces whatever the
        // synced files hold.
        reloaded.settings.gitSync.lastSyncDate = status.lastSyncDate;
        reloaded.settings.gitSync.lastSyncError = status.lastSyncError;
        applyConfigFolderPath(reloaded.settings);
        // Must come before setConfiguration, since it compares the records still in memory with
        // the pulled ones.
        rememberRecordsBeforePull(reloaded);
        setConfiguration(std::move(reloaded));
        if (FolderStorageManager *folder = folderStorage(); folder && !folder->lastLoadProblems().isEmpty()) {
            setLastError(folder->lastLoadProblems().join(QStringLiteral("; ")));
        }
    } catch (const std::exception &e) {
        fail(failureLine, e, CrashFailureOperation::configLoad, {});
    }
}

void ConfigurationManager::rememberRecordsBeforePull(const Configuration &pulled)
{
    // Callers may still hold the records as they were before the pull; what they hand back later
    // is merged over the pulled version (see changesOverPulled). The first version is kept: it
    // is the one such a caller's copy started from.
    QHash<QUuid, const Service *> pulledServices;
    // The maps point into `pulled`, which must stay unchanged while they are in use. Projects are
    // gathered across all workspaces, so one that the pull moved elsewhere is still found.
    QHash<QUuid, const Workspace *> pulledWorkspaces;
    for (const Workspace &w : pulled.workspaces) {
        pulledWorkspaces.insert(w.id, &w);
        for (const Service &s : w.projects) {
            pulledServices.insert(s.id, &s);
        }
    }
    for (const Workspace &w : m_configuration.workspaces) {
        // A record that is missing from the pull gives null and is not remembered. The JSON forms
        // are compared, so records the pull left unchanged get no entry, and later edits replace
        // them whole.
        if (const Workspace *now = pulledWorkspaces.value(w.id);
            now && !m_recordsBeforePull.contains(w.id) && now->toJson() != w.toJson()) {
            m_recordsBeforePull.insert(w.id, w.toJson());
        }
        for (const Service &s : w.projects) {
            if (const Service *now = pulledServices.value(s.id);
                now && !m_recordsBeforePull.contains(s.id) && now->toJson() != s.toJson()) {
                m_recordsBeforePull.insert(s.id, s.toJson());
            }
        }
    }
    for (const Layout &l : m_configuration.layouts) {
        // Views are matched by id alone, so one that changed its workspace is compared as well.
        for (const Layout &now : pulled.layouts) {
            if (now.id == l.id && !m_recordsBeforePull.contains(l.id) && now.toJson() != l.toJson()) {
                m_recordsBeforePull.insert(l.id, l.toJson());
            }
        }
    }
}

QCoro::Task<void> ConfigurationManager::syncNow()
{
    QPointer<ConfigurationManager> self(this);
    // Held through the wait below, so the date and error can still be read from this engine
    // afterwards. Without an engine the caller gets an exception, not a silent return.
    std::shared_ptr<GitSyncManager> engine = m_gitSync->engine();
    if (!engine) {
        throw GitSyncError::notInitialized();
    }
    co_await engine->sync(m_configuration.settings.gitSync.remoteUrl);
    if (self) {
        persistGitSyncStatus(engine->lastSyncDate(), engine->lastError());
    }
}

} // namespace bramblet
