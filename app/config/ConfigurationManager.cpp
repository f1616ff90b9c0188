#include "config/ConfigurationManager.h"

#include "config/ApplicationUserDefaults.h"
#include "config/FileOps.h"
#include "config/GitSyncManager.h"
#include "config/StorageError.h"
#include "config/StorageMigrationManager.h"
#include "config/SystemWakeMonitor.h"
#include "model/Json.h"
#include "model/Log.h"
#include "model/Paths.h"
#include "model/ProfileManager.h"
#include "telemetry/CrashReporter.h"

#include <QJsonDocument>
#include <QPointer>
#include <QTimeZone>

#include <QStandardPaths>
#include <cmath>

namespace bramblet {

const QUuid ConfigurationManager::focusWorkspaceId = QUuid(QStringLiteral("00000000-0000-0000-0000-000000000001"));

namespace {

Configuration emptyConfiguration()
{
    return UserDefaultsStorageManager::emptyDocument();
}

QString uuid(const QUuid &id)
{
    return json::uuidText(id);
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

QCoro::Task<void> saveBoardFor(QPointer<ConfigurationManager> manager, QUuid id, KanbanBoard board)
{
    if (manager) {
        manager->saveKanbanBoard(board, id);
    }
    co_return;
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
        throw CancellationError();
    }
    co_return manager->preserveUnreadableKanbanBoard(id);
}

} // namespace

ConfigurationManager::ConfigurationManager(QObject *parent)
    : ConfigurationManager(Options{}, parent)
{}

ConfigurationManager::ConfigurationManager(const Options &options, QObject *parent)
    : QObject(parent)
    , m_configuration(emptyConfiguration())
    , m_transientState(TransientState::empty())
{
    m_commitTimer.setSingleShot(true);
    m_commitTimer.setInterval(500);
    connect(&m_commitTimer, &QTimer::timeout, this, [this] {
        if (commitSink) {
            commitSink(m_pendingCommitMessage);
        } else if (m_gitSyncManager) {
            m_gitSyncManager->scheduleCommit(m_pendingCommitMessage);
        }
    });
    m_transientSaveTimer.setSingleShot(true);
    m_transientSaveTimer.setInterval(300);
    m_gitSyncOptions = options.gitSync;
    m_gitSyncHealthCheckTask.setSingleShot(true);
    m_gitSyncHealthCheckTask.setTimerType(Qt::PreciseTimer);
    m_gitSyncHealthCheckTask.setInterval(options.gitSyncHealthCheckInterval);
    connect(&m_gitSyncHealthCheckTask, &QTimer::timeout, this,
            [this] { runGitSyncHealthCheck(m_gitSyncHealthCheckGeneration); });
    connect(&m_transientSaveTimer, &QTimer::timeout, this, [this] { saveTransientStateNow(); });

    const QString root = options.profileRoot.isEmpty() ? ProfileManager::shared().rootPath() : options.profileRoot;
    m_profileFolder =
        paths::join(paths::join(root, QStringLiteral("profiles")), normalizedProfileName(QStringLiteral("default")));
    m_folderStorage = std::make_unique<FolderStorageManager>(m_profileFolder);
    m_userDefaults = options.userDefaults != nullptr ? options.userDefaults : &applicationUserDefaults();
    m_userDefaultsStorage = std::make_unique<UserDefaultsStorageManager>(*m_userDefaults);

    try {
        ProfileStorageBootstrapper bootstrapper(root);
        const ProfileBootstrapResult result = bootstrapper.bootstrapIfNeeded(*m_userDefaultsStorage);
        m_didMigrate = result != ProfileBootstrapResult::none;
        if (m_didMigrate) {
            log(QStringLiteral("Bootstrapped default profile from legacy storage: ") +
                profileBootstrapResultName(result));
        }
    } catch (const std::exception &e) {
        log(QStringLiteral("Failed to bootstrap default profile: ") + errorDescription(e));
        CrashReporter::shared().captureFailure(QStringLiteral("config_bootstrap"), failureInfo(e), CrashLevel::error);
    }
    m_storage = m_folderStorage.get();
    log(QStringLiteral("Using profile storage at ") + m_folderStorage->configFolderPath());
}

ConfigurationManager::~ConfigurationManager()
{
    // Stores go first: their timers must not fire into a half-destroyed manager.
    m_kanbanStores.clear();
    dropGitSyncManager();
}

FolderStorageManager *ConfigurationManager::folderStorage() const
{
    return dynamic_cast<FolderStorageManager *>(m_storage);
}

void ConfigurationManager::log(const QString &text) const
{
    bramblet::log(u"ConfigurationManager", text);
}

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

void ConfigurationManager::setGitSyncManager(std::shared_ptr<GitSyncManager> manager)
{
    m_gitSyncManager = std::move(manager);
    Q_EMIT gitSyncManagerChanged();
}

void ConfigurationManager::fail(const QString &line, const std::exception &error, const QString &operation,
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

Workspace *ConfigurationManager::workspaceWithId(const QUuid &id)
{
    for (Workspace &w : m_configuration.workspaces) {
        if (w.id == id) {
            return &w;
        }
    }
    return nullptr;
}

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
    QPointer<ConfigurationManager> self(this);
    setIsLoading(true);
    setLastError(std::nullopt);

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
        if (FolderStorageManager *folder = folderStorage()) {
            if (folder->migrateLegacyConfiguration()) {
                m_didMigrate = true;
                Q_EMIT didMigrateChanged();
                log(QStringLiteral("Migrated from legacy configuration"));
            }
        }
        setConfiguration(m_storage->loadConfiguration());
    } catch (const std::exception &e) {
        setLastError(errorDescription(e));
        setConfiguration(emptyConfiguration());
        log(QStringLiteral("Failed to load configuration: ") + errorDescription(e));
        CrashReporter::shared().captureFailure(QStringLiteral("config_load"), failureInfo(e), CrashLevel::error);
        setIsLoading(false);
        co_return;
    }
    if (FolderStorageManager *folder = folderStorage(); folder && !folder->lastLoadProblems().isEmpty()) {
        // The rest loaded; the user should still learn that a file was set aside.
        setLastError(folder->lastLoadProblems().join(QStringLiteral("; ")));
    }

    normalizeConfigFolderPath();

    if (FolderStorageManager *folder = folderStorage()) {
        try {
            setTransientState(folder->loadTransientState());
        } catch (const std::exception &) {
            // Machine-local state starts afresh, but the unreadable file is kept beside itself.
            try {
                fileops::copyAside(paths::join(folder->configFolderPath(), QStringLiteral("state.json")),
                                   QDateTime::currentDateTime(), true);
            } catch (const std::exception &) {}
            setTransientState(TransientState::empty());
        }
        migrateTransientPreferences(presentSettingsKeys);
        if (m_transientState.projectRunningState.isEmpty()) {
            log(QStringLiteral("Transient state migration check complete"));
        }
        migrateModel();
        co_await setUpGitSync();
        if (!self) {
            co_return;
        }
        backupBeforeProjectMigration();
    }
    setIsLoading(false);
    startGitSyncHealthCheck();
    registerWakeObserver();
}

void ConfigurationManager::prepareForTermination()
{
    ++m_gitSyncHealthCheckGeneration;
    m_gitSyncHealthCheckTask.stop();
    m_gitSyncWakeObserver.reset();
    if (m_gitSyncManager) {
        m_gitSyncManager->stopPeriodicSync();
    }
    // A pending commit request is dropped, not carried out.
    m_commitTimer.stop();
    m_transientSaveTimer.stop();
    // Board edits of the last half-second are written now rather than lost.
    for (auto &[id, store] : m_kanbanStores) {
        if (store->hasPendingWrite()) {
            QCoro::waitFor(store->flushPendingWrite());
        }
    }
    saveTransientStateNow();
}

void ConfigurationManager::saveTransientStateNow()
{
    if (FolderStorageManager *folder = folderStorage()) {
        try {
            folder->saveTransientState(m_transientState);
        } catch (const std::exception &) {
            // The previous state.json stays; the next save tries again.
        }
    }
}

void ConfigurationManager::scheduleTransientSave()
{
    m_transientSaveTimer.start();
}

void ConfigurationManager::requestCommit(const QString &message)
{
    m_pendingCommitMessage = message;
    m_commitTimer.start();
}

// ---- migrations on load -------------------------------------------------------------------

void ConfigurationManager::applyConfigFolderPath(Configuration::Settings &settings) const
{
    if (FolderStorageManager *folder = folderStorage()) {
        settings.configFolderPath = folder->configFolderPath();
    }
}

void ConfigurationManager::normalizeConfigFolderPath()
{
    Configuration::Settings settings = m_configuration.settings;
    applyConfigFolderPath(settings);
    if (settings == m_configuration.settings) {
        return;
    }
    m_configuration.settings = settings;
    Q_EMIT configurationChanged();
    try {
        m_storage->saveSettings(settings);
    } catch (const std::exception &e) {
        fail(QStringLiteral("Failed to normalize config folder path: "), e, QStringLiteral("config_folder_normalize"),
             {});
    }
}

void ConfigurationManager::markPreferencesMoved()
{
    m_transientState.hasMovedPreferences = true;
    Q_EMIT transientStateChanged();
    saveTransientStateNow();
}

namespace {

// User defaults in INI form keep every value as text; a value "of a kind" is one that reads as it.
std::optional<bool> boolPreference(const QSettings &defaults, const QString &key)
{
    if (!defaults.contains(key)) {
        return std::nullopt;
    }
    const QVariant v = defaults.value(key);
    if (v.typeId() == QMetaType::Bool) {
        return v.toBool();
    }
    const QString text = v.toString();
    if (text == QStringLiteral("true") || text == QStringLiteral("false")) {
        return text == QStringLiteral("true");
    }
    return std::nullopt;
}

std::optional<double> numberPreference(const QSettings &defaults, const QString &key)
{
    if (!defaults.contains(key)) {
        return std::nullopt;
    }
    bool ok = false;
    const double d = defaults.value(key).toString().toDouble(&ok);
    return ok && std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

std::optional<QString> textPreference(const QSettings &defaults, const QString &key)
{
    if (!defaults.contains(key)) {
        return std::nullopt;
    }
    const QVariant v = defaults.value(key);
    if (v.typeId() == QMetaType::QStringList || v.typeId() == QMetaType::QByteArray) {
        return std::nullopt;
    }
    return v.toString();
}

std::optional<QStringList> listPreference(const QSettings &defaults, const QString &key)
{
    if (!defaults.contains(key)) {
        return std::nullopt;
    }
    const QVariant v = defaults.value(key);
    if (v.typeId() == QMetaType::QStringList || v.typeId() == QMetaType::QVariantList) {
        return v.toStringList();
    }
    return std::nullopt;
}

// A JSON document stored as bytes; nothing when absent or not JSON.
std::optional<QJsonDocument> jsonPreference(const QSettings &defaults, const QString &key)
{
    if (!defaults.contains(key)) {
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(defaults.value(key).toByteArray(), &error);
    if (error.error != QJsonParseError::NoError) {
        return std::nullopt;
    }
    return document;
}

// A map of text to number, only when every value is a number.
std::optional<QMap<QString, double>> numberMapPreference(const QSettings &defaults, const QString &key)
{
    const auto document = jsonPreference(defaults, key);
    if (!document || !document->isObject()) {
        return std::nullopt;
    }
    QMap<QString, double> map;
    const QJsonObject object = document->object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isDouble()) {
            return std::nullopt;
        }
        map.insert(it.key(), it.value().toDouble());
    }
    return map;
}

} // namespace

void ConfigurationManager::migrateTransientPreferences(const QSet<QString> &presentSettingsKeys)
{
    if (m_transientState.hasMovedPreferences) {
        return;
    }
    if (!m_configuration.workspaces.isEmpty() || m_transientState.hasLaunchedBefore) {
        const QSettings &d = *m_userDefaults;
        FileDrawerState drawer = m_transientState.fileDrawer;
        InterfaceState ui = m_transientState.interface;
        Configuration::Settings settings = m_configuration.settings;

        if (const auto v = boolPreference(d, QStringLiteral("fileDrawerVisible")))
            drawer.isVisible = *v;
        if (const auto v = boolPreference(d, QStringLiteral("fileDrawerGuideOpen")))
            drawer.isGuideOpen = *v;
        if (const auto v = boolPreference(d, QStringLiteral("fileDrawerGuideSelected")))
            drawer.isGuideSelected = *v;
        bool tabsDecoded = false;
        if (const auto doc = jsonPreference(d, QStringLiteral("fileDrawerTabs")); doc && doc->isArray()) {
            try {
                QList<FileDrawerState::Tab> tabs;
                for (const QJsonValue &tab : doc->array()) {
                    tabs.append(FileDrawerState::Tab::fromJson(json::toObject(tab)));
                }
                drawer.tabs = tabs;
                tabsDecoded = true;
                bool ok = false;
                const qint64 active = d.value(QStringLiteral("fileDrawerActiveTab")).toString().toLongLong(&ok);
                drawer.activeTabIndex = ok ? std::optional<qint64>(active) : std::nullopt;
            } catch (const std::exception &) {}
        }
        if (!tabsDecoded) {
            if (const auto paths = listPreference(d, QStringLiteral("fileDrawerOpenPaths"))) {
                drawer.tabs.clear();
                for (const QString &path : *paths) {
                    FileDrawerState::Tab tab;
                    tab.value = FileDrawerState::Tab::File{path};
                    drawer.tabs.append(tab);
                }
                const auto active = textPreference(d, QStringLiteral("fileDrawerActivePath"));
                const qsizetype index = active ? paths->indexOf(*active) : -1;
                drawer.activeTabIndex = index >= 0 ? std::optional<qint64>(index) : std::nullopt;
            }
        }
        if (const auto doc = jsonPreference(d, QStringLiteral("fileDrawerVideo")); doc && doc->isObject()) {
            try {
                drawer.video = FileDrawerState::Video::fromJson(doc->object());
            } catch (const std::exception &) {}
        }
        if (const auto map = numberMapPreference(d, QStringLiteral("fileDrawerScrollOffsets"))) {
            drawer.scrollOffsets = *map;
        }
        if (const auto v = numberPreference(d, QStringLiteral("sidebarWidth")))
            ui.sidebarWidth = *v;
        if (const auto v = numberPreference(d, QStringLiteral("fileDrawerWidth")); v && *v > 0)
            ui.fileDrawerWidth = *v;
        if (const auto v = numberPreference(d, QStringLiteral("fileDrawerBottomHeight")); v && *v > 0) {
            ui.fileDrawerBottomHeight = *v;
        }
        if (const auto v = boolPreference(d, QStringLiteral("fileDrawerAgentsCollapsed")))
            ui.isDrawerAgentsCollapsed = *v;
        if (const auto v = boolPreference(d, QStringLiteral("fileDrawerAgentsInSelectedWorkspaceOnly"))) {
            ui.showsDrawerAgentsInSelectedWorkspaceOnly = *v;
        }
        if (const auto text = textPreference(d, QStringLiteral("sidebarExpandedProjectIds"))) {
            QSet<QUuid> ids;
            for (const QString &piece : text->split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                if (const auto id = json::parseUuid(piece)) {
                    ids.insert(*id);
                }
            }
            ui.expandedProjectIds = ids;
        }
        if (const auto v = boolPreference(d, QStringLiteral("sidebarShowsAllWorkspaces")))
            ui.sidebarShowsAllWorkspaces = *v;
        if (const auto v = boolPreference(d, QStringLiteral("dashboardPinned")))
            ui.isDashboardPinned = *v;
        if (const auto v = numberPreference(d, QStringLiteral("dashboardHeightShare")))
            ui.dashboardHeightShare = *v;
        if (const auto v = listPreference(d, QStringLiteral("dashboardTabOrder")))
            ui.dashboardTabOrder = *v;
        if (const auto v = textPreference(d, QStringLiteral("settingsSelectedSection")))
            ui.settingsSection = *v;
        if (const auto v = boolPreference(d, QStringLiteral("newWorktreeOpensNewView")))
            ui.newWorktreeOpensNewView = *v;
        if (const auto v = boolPreference(d, QStringLiteral("addServiceStartsRightAway")))
            ui.addServiceStartsRightAway = *v;
        if (const auto v = boolPreference(d, QStringLiteral("dev.bramblet.screenshotNoticeShown"))) {
            ui.hasShownScreenshotNotice = *v;
        }
        if (const auto map = numberMapPreference(d, QStringLiteral("commandPaletteLastUsed"))) {
            QMap<QString, QDateTime> lastUsed;
            for (auto it = map->cbegin(); it != map->cend(); ++it) {
                lastUsed.insert(it.key(), QDateTime::fromMSecsSinceEpoch(qint64(it.value() * 1000.0), Qt::UTC));
            }
            m_transientState.commandPaletteLastUsed = lastUsed;
        }
        if (!presentSettingsKeys.contains(QStringLiteral("devicePanes"))) {
            if (const auto v = boolPreference(d, QStringLiteral("devicePaneShowsFrame")))
                settings.devicePanes.showsFrame = *v;
            if (const auto v = boolPreference(d, QStringLiteral("devicePaneHasMargin")))
                settings.devicePanes.hasMargin = *v;
        }
        if (!presentSettingsKeys.contains(QStringLiteral("agentQuickActions"))) {
            if (const auto doc = jsonPreference(d, QStringLiteral("agentQuickActions")); doc && doc->isObject()) {
                try {
                    QJsonObject base = settings.toJson();
                    base.insert(QStringLiteral("agentQuickActions"), doc->object());
                    settings.agentQuickActions = Configuration::Settings::fromJson(base).agentQuickActions;
                } catch (const std::exception &) {}
            }
        }
        m_transientState.fileDrawer = drawer;
        m_transientState.interface = ui;
        Q_EMIT transientStateChanged();
        if (!(settings == m_configuration.settings)) {
            m_configuration.settings = settings;
            Q_EMIT configurationChanged();
            try {
                m_storage->saveSettings(settings);
            } catch (const std::exception &e) {
                fail(QStringLiteral("Failed to save settings read from preferences: "), e,
                     QStringLiteral("config_save"), QStringLiteral("settings"), false);
            }
        }
    }
    markPreferencesMoved();
}

void ConfigurationManager::migrateModel()
{
    TransientState &state = m_transientState;
    const bool legacy = !state.browserSessions.isEmpty() || state.linkOpenPreference.has_value() ||
        state.agentNotificationsEnabled.has_value() || state.agentIdleBadgesEnabled.has_value() ||
        state.focusLayoutIds.has_value();
    if (!legacy) {
        return;
    }
    log(QStringLiteral("Migrating legacy data from transient state..."));
    FolderStorageManager *folder = folderStorage();

    // Sessions whose file could not be written stay for the next load instead of being lost.
    QMap<QUuid, BrowserSession> unwritten;
    for (auto it = state.browserSessions.cbegin(); it != state.browserSessions.cend(); ++it) {
        const BrowserSession &session = it.value();
        const Workspace *owner = nullptr;
        if (session.projectId) {
            for (const Workspace &w : m_configuration.workspaces) {
                for (const Service &s : w.projects) {
                    if (s.id == *session.projectId) {
                        owner = &w;
                        break;
                    }
                }
                if (owner != nullptr) {
                    break;
                }
            }
        }
        if (owner == nullptr) {
            log(QStringLiteral("Skipping browser session ") + uuid(session.id) + QStringLiteral(" — project ") +
                (session.projectId ? uuid(*session.projectId) : QStringLiteral("none")) + QStringLiteral(" not found"));
            continue;
        }
        try {
            if (folder != nullptr) {
                folder->saveBrowserSession(session, owner->id);
            }
            log(QStringLiteral("Migrated browser session ") + uuid(session.id) + QStringLiteral(" to workspace ") +
                uuid(owner->id));
        } catch (const std::exception &e) {
            fail(QStringLiteral("Failed to migrate browser session ") + uuid(session.id) + QStringLiteral(": "), e,
                 QStringLiteral("config_migration"), QStringLiteral("browser_session"), false);
            unwritten.insert(it.key(), session);
        }
    }

    bool copied = false;
    Configuration::Settings &settings = m_configuration.settings;
    if (state.linkOpenPreference) {
        settings.linkOpenPreference = *state.linkOpenPreference;
        copied = true;
    }
    if (state.agentNotificationsEnabled) {
        settings.agentNotificationsEnabled = *state.agentNotificationsEnabled;
        copied = true;
    }
    if (state.agentIdleBadgesEnabled) {
        settings.agentIdleBadgesEnabled = *state.agentIdleBadgesEnabled;
        copied = true;
    }
    if (state.focusLayoutIds) {
        settings.focusLayoutIds = *state.focusLayoutIds;
        copied = true;
    }
    if (copied) {
        Q_EMIT configurationChanged();
        try {
            m_storage->saveSettings(settings);
            log(QStringLiteral("Migrated preferences to settings"));
        } catch (const std::exception &e) {
            fail(QStringLiteral("Failed to save migrated settings: "), e, QStringLiteral("config_migration"),
                 QStringLiteral("settings"), false);
        }
    }

    QHash<QUuid, std::pair<std::optional<QUuid>, AgentType>> sessions;
    for (auto it = state.agentSessions.cbegin(); it != state.agentSessions.cend(); ++it) {
        sessions.insert(it.key(), {it.value().projectId, it.value().agentType});
    }
    if (!sessions.isEmpty()) {
        int count = 0;
        for (Layout &layout : m_configuration.layouts) {
            LayoutNode root = layout.root.remappingAgentPanels(sessions);
            if (root == layout.root) {
                continue;
            }
            layout.root = root;
            try {
                m_storage->saveLayout(layout);
                ++count;
            } catch (const std::exception &e) {
                fail(QStringLiteral("Failed to save backfilled layout ") + layout.name + QStringLiteral(": "), e,
                     QStringLiteral("config_migration"), QStringLiteral("layout"), false);
            }
        }
        Q_EMIT configurationChanged();
        if (count > 0) {
            log(QStringLiteral("Backfilled agent panel data in ") + QString::number(count) +
                QStringLiteral(" layout(s)"));
        }
    }

    state.browserSessions = unwritten;
    state.linkOpenPreference.reset();
    state.agentNotificationsEnabled.reset();
    state.agentIdleBadgesEnabled.reset();
    state.focusLayoutIds.reset();
    Q_EMIT transientStateChanged();
    saveTransientStateNow();
    log(QStringLiteral("Migration complete — legacy data cleared from transient state"));
}

void ConfigurationManager::backupBeforeProjectMigration()
{
    FolderStorageManager *folder = folderStorage();
    if (m_configuration.settings.schemaVersion > 1 || folder == nullptr) {
        return;
    }
    try {
        const QString backup = folder->makeBackup(QStringLiteral("before-projects"));
        log(QStringLiteral("Backed up configuration to ") + backup);
    } catch (const std::exception &e) {
        log(QStringLiteral("Skipping project migration, backup failed: ") + errorDescription(e));
        CrashReporter::shared().captureFailure(QStringLiteral("config_migration_backup"), failureInfo(e),
                                               CrashLevel::error);
        return;
    }
    QHash<QUuid, QStringList> agentFolders;
    for (const Layout &layout : m_configuration.layouts) {
        for (const QUuid &sessionId : layout.root.agentSessionIds()) {
            const auto it = m_transientState.agentSessions.constFind(sessionId);
            if (it != m_transientState.agentSessions.constEnd()) {
                agentFolders[layout.workspaceId].append(it.value().workingDirectory);
            }
        }
    }
    const QList<Workspace> grouped =
        StorageMigrationManager::groupServicesIntoProjects(m_configuration.workspaces, agentFolders);
    try {
        qsizetype projects = 0;
        for (const Workspace &workspace : grouped) {
            if (Workspace *stored = workspaceWithId(workspace.id)) {
                *stored = workspace;
            }
            Q_EMIT configurationChanged();
            m_storage->saveWorkspace(workspace);
            projects += workspace.folders.size();
        }
        m_configuration.settings.schemaVersion = 2;
        Q_EMIT configurationChanged();
        m_storage->saveSettings(m_configuration.settings);
        log(QStringLiteral("Grouped services into ") + QString::number(projects) + QStringLiteral(" projects"));
        requestCommit(QStringLiteral("Group services into projects"));
    } catch (const std::exception &e) {
        m_configuration.settings.schemaVersion = 1;
        fail(QStringLiteral("Project migration failed: "), e, QStringLiteral("config_migration"), {});
    }
}

// ---- workspaces, services, jobs, sessions ---------------------------------------------------

void ConfigurationManager::addWorkspace(const Workspace &workspace)
{
    m_deletedWorkspaceIds.remove(workspace.id);
    m_configuration.workspaces.append(workspace);
    Q_EMIT configurationChanged();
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
    *stored = workspace;
    Q_EMIT configurationChanged();
    saveThenCommit([&] { m_storage->saveWorkspace(workspace); }, QStringLiteral("Update workspace: ") + workspace.name,
                   QStringLiteral("Failed to save workspace ") + workspace.name + QStringLiteral(": "),
                   QStringLiteral("workspace"));
}

void ConfigurationManager::dropKanbanBoardStore(const QUuid &workspaceId)
{
    m_deletedWorkspaceIds.insert(workspaceId);
    m_kanbanStores.erase(workspaceId);
}

void ConfigurationManager::deleteWorkspace(const Workspace &workspace)
{
    QSet<QUuid> serviceIds;
    for (const Service &s : workspace.projects) {
        serviceIds.insert(s.id);
    }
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
        m_storage->deleteWorkspace(workspace.id);
        requestCommit(QStringLiteral("Remove workspace: ") + workspace.name);
    } catch (const std::exception &e) {
        fail(QStringLiteral("Failed to delete workspace ") + workspace.name + QStringLiteral(": "), e,
             QStringLiteral("config_delete"), QStringLiteral("workspace"));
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
    workspace->replaceService(service);
    Q_EMIT configurationChanged();
    saveThenCommit(
        [&] { m_storage->saveService(service, workspaceId); }, QStringLiteral("Update project: ") + service.name,
        QStringLiteral("Failed to save project ") + service.name + QStringLiteral(": "), QStringLiteral("project"));
}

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
        m_storage->deleteService(service.id, workspaceId);
        requestCommit(QStringLiteral("Remove project: ") + service.name);
    } catch (const std::exception &e) {
        fail(QStringLiteral("Failed to delete project ") + service.name + QStringLiteral(": "), e,
             QStringLiteral("config_delete"), QStringLiteral("project"));
    }
}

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
        m_storage->saveService(service, toWorkspaceId);
        m_storage->deleteService(service.id, fromWorkspaceId);
        requestCommit(QStringLiteral("Move project: ") + service.name);
    } catch (const std::exception &e) {
        fail(QStringLiteral("Failed to move project ") + service.name + QStringLiteral(": "), e,
             QStringLiteral("config_move"), QStringLiteral("project"));
    }
}

void ConfigurationManager::deleteProjectFolder(const QUuid &projectId, const QUuid &workspaceId)
{
    FolderStorageManager *folder = folderStorage();
    if (folder == nullptr) {
        return;
    }
    try {
        folder->deleteProject(projectId, workspaceId);
        requestCommit(QStringLiteral("Remove project folder"));
    } catch (const std::exception &e) {
        fail(QStringLiteral("Failed to delete folder project ") + uuid(projectId) + QStringLiteral(": "), e,
             QStringLiteral("config_delete"), QStringLiteral("folder"));
    }
}

void ConfigurationManager::saveJob(const Job &job, const Workspace &workspace)
{
    Workspace *stored = workspaceWithId(workspace.id);
    if (stored == nullptr) {
        return;
    }
    *stored = workspace;
    Q_EMIT configurationChanged();
    try {
        if (FolderStorageManager *folder = folderStorage()) {
            folder->saveJob(job, workspace.id);
        } else {
            m_storage->saveWorkspace(workspace);
        }
        requestCommit(QStringLiteral("Update job: ") + job.name);
    } catch (const std::exception &e) {
        fail(QStringLiteral("Failed to save job ") + job.name + QStringLiteral(": "), e, QStringLiteral("config_save"),
             QStringLiteral("job"));
    }
}

void ConfigurationManager::deleteJob(const QUuid &jobId, const Workspace &workspace)
{
    if (Workspace *stored = workspaceWithId(workspace.id)) {
        *stored = workspace;
        Q_EMIT configurationChanged();
    }
    try {
        if (FolderStorageManager *folder = folderStorage()) {
            folder->deleteJob(jobId, workspace.id);
        } else {
            m_storage->saveWorkspace(workspace);
        }
        requestCommit(QStringLiteral("Remove job"));
    } catch (const std::exception &e) {
        fail(QStringLiteral("Failed to delete job ") + uuid(jobId) + QStringLiteral(": "), e,
             QStringLiteral("config_delete"), QStringLiteral("job"));
    }
}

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
                  QStringLiteral("ConfigManager.saveAgentSession: agent=") + uuid(session.id) +
                      QStringLiteral(" sessionId=") + session.sessionId.value_or(QStringLiteral("nil")));
    m_transientState.agentSessions.insert(session.id, session);
    Q_EMIT transientStateChanged();
    scheduleTransientSave();
}

void ConfigurationManager::saveBrowserSession(const BrowserSession &session, std::optional<QUuid> workspaceId)
{
    FolderStorageManager *folder = folderStorage();
    if (folder == nullptr) {
        return;
    }
    std::optional<QUuid> target;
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
    if (!target) {
        for (const Layout &l : m_configuration.layouts) {
            if (l.root.browserSessionIds().contains(session.id)) {
                target = l.workspaceId;
                break;
            }
        }
    }
    if (!target || m_deletedWorkspaceIds.contains(*target)) {
        return;
    }
    saveThenCommit([&] { folder->saveBrowserSession(session, *target); }, QStringLiteral("Update browser session"),
                   QStringLiteral("Failed to save browser session: "), QStringLiteral("browser_session"));
}

void ConfigurationManager::deleteMovedBrowserSession(const BrowserSession &session, const QUuid &oldWorkspaceId)
{
    FolderStorageManager *folder = folderStorage();
    if (folder == nullptr) {
        return;
    }
    saveBrowserSession(session);
    try {
        folder->deleteBrowserSession(session.id, oldWorkspaceId);
    } catch (const std::exception &e) {
        fail(QStringLiteral("Failed to delete moved browser session: "), e, QStringLiteral("config_delete"),
             QStringLiteral("browser_session"));
    }
}

void ConfigurationManager::deleteBrowserSession(const QUuid &sessionId, std::optional<QUuid> serviceId)
{
    FolderStorageManager *folder = folderStorage();
    if (folder == nullptr) {
        return;
    }
    if (serviceId) {
        for (const Workspace &w : m_configuration.workspaces) {
            if (std::any_of(w.projects.cbegin(), w.projects.cend(),
                            [&](const Service &s) { return s.id == *serviceId; })) {
                try {
                    folder->deleteBrowserSession(sessionId, w.id);
                    requestCommit(QStringLiteral("Remove browser session"));
                } catch (const std::exception &e) {
                    fail(QStringLiteral("Failed to delete browser session: "), e, QStringLiteral("config_delete"),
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
            folder->deleteBrowserSession(sessionId, id);
        } catch (const std::exception &) {}
    }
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
    entries.append({focusWorkspaceId, QStringLiteral("Focus")});
    for (const auto &[id, name] : entries) {
        try {
            for (const BrowserSession &session : folder->loadBrowserSessions(id)) {
                result.insert(session.id, session);
            }
        } catch (const std::exception &e) {
            fail(QStringLiteral("Failed to load browser sessions for workspace ") + name + QStringLiteral(": "), e,
                 QStringLiteral("config_load"), QStringLiteral("browser_session"), false);
        }
    }
    return result;
}

// ---- settings -------------------------------------------------------------------------------

void ConfigurationManager::saveThenCommit(const std::function<void()> &save, const QString &commitMessage,
                                          const QString &failureLine, const QString &entity)
{
    try {
        save();
        requestCommit(commitMessage);
    } catch (const std::exception &e) {
        fail(failureLine, e, QStringLiteral("config_save"), entity);
    }
}

void ConfigurationManager::writeSettings(const QString &)
{
    saveThenCommit([&] { m_storage->saveSettings(m_configuration.settings); }, QStringLiteral("Update settings"),
                   QStringLiteral("Failed to save settings: "), QStringLiteral("settings"));
}

void ConfigurationManager::modifySettings(const std::function<void(Configuration::Settings &)> &change)
{
    change(m_configuration.settings);
    Q_EMIT configurationChanged();
    applyConfigFolderPath(m_configuration.settings);
    Q_EMIT configurationChanged();
    writeSettings({});
}

void ConfigurationManager::updateSettings(Configuration::Settings settings)
{
    const GitSyncSettings previous = m_configuration.settings.gitSync;
    settings.gitSync.lastSyncDate = previous.lastSyncDate;
    settings.gitSync.lastSyncError = previous.lastSyncError;
    settings.schemaVersion = std::max(settings.schemaVersion, m_configuration.settings.schemaVersion);
    applyConfigFolderPath(settings);
    m_configuration.settings = std::move(settings);
    Q_EMIT configurationChanged();
    const GitSyncSettings &now = m_configuration.settings.gitSync;
    if (now.enabled != previous.enabled || now.remoteUrl != previous.remoteUrl) {
        QTimer::singleShot(0, this, [this] { setUpGitSync(); });
    }
    writeSettings({});
}

void ConfigurationManager::saveGuideTaskCompleted(GuideTask task)
{
    modifySettings([task](Configuration::Settings &s) {
        s.guide.completedTasks.insert(task);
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
    modifySettings([](Configuration::Settings &s) {
        s.guide.firstLaunch.reset();
        s.guide.completedTasks.insert(GuideTask::openProjectMenu);
        s.guide.completedTasks.insert(GuideTask::showTabRows);
    });
}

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
    *stored = layout;
    Q_EMIT configurationChanged();
    saveThenCommit([&] { m_storage->saveLayout(layout); }, QStringLiteral("Update layout: ") + layout.name,
                   QStringLiteral("Failed to save layout ") + layout.name + QStringLiteral(": "),
                   QStringLiteral("layout"));
}

void ConfigurationManager::deleteLayout(const Layout &layout)
{
    m_configuration.layouts.removeIf([&](const Layout &l) { return l.id == layout.id; });
    Q_EMIT configurationChanged();
    m_transientState.forgetLayout(layout.id, layout.workspaceId);
    Q_EMIT transientStateChanged();
    saveTransientStateNow();
    try {
        m_storage->deleteLayout(layout.id, layout.workspaceId);
        requestCommit(QStringLiteral("Remove layout: ") + layout.name);
    } catch (const std::exception &e) {
        fail(QStringLiteral("Failed to delete layout ") + layout.name + QStringLiteral(": "), e,
             QStringLiteral("config_delete"), QStringLiteral("layout"));
    }
}

void ConfigurationManager::moveLayout(const Layout &layout, const QUuid &fromWorkspaceId)
{
    Layout *stored = layoutWithId(layout.id);
    if (stored == nullptr) {
        return;
    }
    *stored = layout;
    Q_EMIT configurationChanged();
    try {
        m_storage->saveLayout(layout);
        if (fromWorkspaceId != layout.workspaceId) {
            m_storage->deleteLayout(layout.id, fromWorkspaceId);
        }
        requestCommit(QStringLiteral("Move layout: ") + layout.name);
    } catch (const std::exception &e) {
        fail(QStringLiteral("Failed to move layout ") + layout.name + QStringLiteral(": "), e,
             QStringLiteral("config_move"), QStringLiteral("layout"));
    }
}

void ConfigurationManager::reorderLayouts(const QList<Layout> &layouts)
{
    QList<Layout> held;
    for (const Layout &layout : layouts) {
        if (Layout *stored = layoutWithId(layout.id)) {
            *stored = layout;
            held.append(layout);
        }
    }
    Q_EMIT configurationChanged();
    for (const Layout &layout : held) {
        try {
            m_storage->saveLayout(layout);
        } catch (const std::exception &e) {
            fail(QStringLiteral("Failed to save layout ") + layout.name + QStringLiteral(": "), e,
                 QStringLiteral("config_save"), QStringLiteral("layout"));
        }
    }
    requestCommit(QStringLiteral("Reorder layouts"));
}

// ---- task boards ----------------------------------------------------------------------------

KanbanBoardStore *ConfigurationManager::kanbanBoardStore(const QUuid &workspaceId)
{
    if (auto it = m_kanbanStores.find(workspaceId); it != m_kanbanStores.end()) {
        return it->second.get();
    }
    QPointer<ConfigurationManager> self(this);
    KanbanBoardPersistence persistence;
    persistence.load = [self, workspaceId] { return loadBoardFor(self, workspaceId); };
    persistence.save = [self, workspaceId](KanbanBoard board) {
        return saveBoardFor(self, workspaceId, std::move(board));
    };
    persistence.projectIdByServiceId = [self, workspaceId] { return projectMapFor(self, workspaceId); };
    persistence.preserveUnreadable = [self, workspaceId] { return preserveBoardFor(self, workspaceId); };
    auto onChange = [self, workspaceId](const KanbanBoardStore::Snapshot &snapshot) {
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
    auto store = std::make_unique<KanbanBoardStore>(workspaceId, std::move(persistence), std::move(onChange));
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
        CrashReporter::shared().captureFailure(QStringLiteral("kanban_load"), failureInfo(e), CrashLevel::error);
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
        if (FolderStorageManager *folder = folderStorage()) {
            folder->saveKanbanBoard(board, workspaceId);
        } else if (auto *legacy = dynamic_cast<UserDefaultsStorageManager *>(m_storage)) {
            legacy->saveKanbanBoard(board, workspaceId);
        }
    } catch (const std::exception &e) {
        CrashReporter::shared().captureFailure(QStringLiteral("kanban_save"), failureInfo(e), CrashLevel::error);
        throw;
    }
}

std::optional<QString> ConfigurationManager::preserveUnreadableKanbanBoard(const QUuid &workspaceId)
{
    try {
        if (FolderStorageManager *folder = folderStorage()) {
            return folder->preserveUnreadableKanbanBoard(workspaceId, QDateTime::currentDateTime());
        }
        if (auto *legacy = dynamic_cast<UserDefaultsStorageManager *>(m_storage)) {
            if (const auto key = legacy->preserveUnreadableKanbanBoard(workspaceId, QDateTime::currentDateTime())) {
                return QStringLiteral("UserDefaults key ") + *key;
            }
        }
        return std::nullopt;
    } catch (const std::exception &e) {
        CrashReporter::shared().captureFailure(QStringLiteral("kanban_save"), failureInfo(e), CrashLevel::error,
                                               {{QStringLiteral("step"), QStringLiteral("preserveUnreadable")}});
        throw;
    }
}

QHash<QUuid, QUuid> ConfigurationManager::projectIdByServiceId(const QUuid &workspaceId) const
{
    QHash<QUuid, QUuid> map;
    for (const Workspace &w : m_configuration.workspaces) {
        if (workspaceId != focusWorkspaceId && w.id != workspaceId) {
            continue;
        }
        const QHash<QUuid, QUuid> own = w.projectIdByServiceId();
        for (auto it = own.cbegin(); it != own.cend(); ++it) {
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

std::optional<QString> ConfigurationManager::trimmedRemoteUrl() const
{
    const std::optional<QString> &url = m_configuration.settings.gitSync.remoteUrl;
    if (!url) {
        return std::nullopt;
    }
    const QString trimmed = url->trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

void ConfigurationManager::dropGitSyncManager()
{
    if (!m_gitSyncManager) {
        return;
    }
    m_gitSyncManager->setOnSyncResult({});
    m_gitSyncManager->stopPeriodicSync();
    setGitSyncManager(nullptr);
}

QCoro::Task<void> ConfigurationManager::setUpGitSync()
{
    QPointer<ConfigurationManager> self(this);
    // A later set-up outdates this one, so that at most one engine ever exists.
    const quint64 generation = ++m_gitSyncSetUpGeneration;
    dropGitSyncManager();
    if (!folderStorage() || !m_configuration.settings.gitSync.enabled) {
        co_return;
    }
    const bool available = co_await GitSyncManager::isGitAvailable(m_gitSyncOptions.gitProgram);
    if (!self || generation != m_gitSyncSetUpGeneration) {
        co_return;
    }
    if (!available) {
        log(QStringLiteral("Git not available, disabling sync"));
        co_return;
    }
    FolderStorageManager *folder = folderStorage();
    if (!folder) {
        co_return;
    }
    std::shared_ptr<GitSyncManager> engine = GitSyncManager::create(folder->configFolderPath(), m_gitSyncOptions);
    engine->setOnSyncResult([self](std::optional<QDateTime> date, std::optional<QString> error) {
        if (self) {
            self->handleGitSyncResult(std::move(date), std::move(error));
        }
    });
    try {
        co_await engine->ensureRepository();
    } catch (const std::exception &e) {
        engine->setOnSyncResult({});
        if (self) {
            fail(QStringLiteral("Failed to initialize git sync: "), e, QStringLiteral("git_sync_setup"), QString());
        }
        co_return;
    }
    if (!self || generation != m_gitSyncSetUpGeneration) {
        engine->setOnSyncResult({});
        co_return;
    }
    setGitSyncManager(engine);
    log(QStringLiteral("Git sync initialized"));
    engine->restoreStatus(m_configuration.settings.gitSync.lastSyncDate);
    if (const std::optional<QString> remote = trimmedRemoteUrl()) {
        engine->startPeriodicSync(remote);
        log(QStringLiteral("Periodic auto-sync started"));
        QTimer::singleShot(0, this, [engine, remote] { engine->checkOverdueSync(remote); });
    } else {
        log(QStringLiteral("Git sync running in local-only mode (no remote URL)"));
    }
}

void ConfigurationManager::handleGitSyncResult(std::optional<QDateTime> date, std::optional<QString> error)
{
    const bool succeeded = !error.has_value();
    persistGitSyncStatus(std::move(date), std::move(error));
    if (succeeded) {
        // A pull may have changed board files: every open board reads its file again.
        QTimer::singleShot(0, this, [this] { reloadKanbanBoards(kanbanBoardStores()); });
    }
}

void ConfigurationManager::persistGitSyncStatus(std::optional<QDateTime> date, std::optional<QString> error)
{
    Configuration::Settings settings = m_configuration.settings;
    if (date) {
        settings.gitSync.lastSyncDate = date;
    }
    settings.gitSync.lastSyncError = std::move(error);
    applyConfigFolderPath(settings);
    m_configuration.settings = settings;
    Q_EMIT configurationChanged();
    try {
        m_storage->saveSettings(settings);
    } catch (const std::exception &e) {
        fail(QStringLiteral("Failed to persist git sync status: "), e, QStringLiteral("config_save"),
             QStringLiteral("settings"));
    }
}

QCoro::Task<void> ConfigurationManager::syncNow()
{
    QPointer<ConfigurationManager> self(this);
    std::shared_ptr<GitSyncManager> engine = m_gitSyncManager;
    if (!engine) {
        throw GitSyncError::notInitialized();
    }
    co_await engine->sync(m_configuration.settings.gitSync.remoteUrl);
    if (self) {
        persistGitSyncStatus(engine->lastSyncDate(), engine->lastError());
    }
}

void ConfigurationManager::startGitSyncHealthCheck()
{
    ++m_gitSyncHealthCheckGeneration;
    m_gitSyncHealthCheckTask.start();
}

QCoro::Task<void> ConfigurationManager::runGitSyncHealthCheck(quint64 generation)
{
    QPointer<ConfigurationManager> self(this);
    const GitSyncSettings &settings = m_configuration.settings.gitSync;
    if (settings.enabled && trimmedRemoteUrl()) {
        const bool active = m_gitSyncManager && m_gitSyncManager->isPeriodicSyncActive();
        const std::optional<QDateTime> next =
            m_gitSyncManager ? m_gitSyncManager->nextScheduledSyncDate() : std::nullopt;
        const QDateTime now = m_gitSyncOptions.clock ? m_gitSyncOptions.clock->now() : QDateTime::currentDateTime();
        bool reinitialize = true;
        if (next && next->secsTo(now) > 300) {
            log(QStringLiteral("Git sync health check: timer stale, re-initializing..."));
        } else if (!active) {
            log(QStringLiteral("Git sync health check: scheduler inactive, re-initializing..."));
        } else {
            reinitialize = false;
        }
        if (reinitialize) {
            co_await setUpGitSync();
            if (!self) {
                co_return;
            }
        }
    }
    // Cancelled or restarted meanwhile: the newer loop owns the timer.
    if (generation == m_gitSyncHealthCheckGeneration) {
        m_gitSyncHealthCheckTask.start();
    }
}

void ConfigurationManager::registerWakeObserver()
{
    m_gitSyncWakeObserver.reset();
    m_gitSyncWakeObserver = std::make_unique<SystemWakeMonitor>();
    QPointer<ConfigurationManager> self(this);
    connect(m_gitSyncWakeObserver.get(), &SystemWakeMonitor::didWake, this, [self] {
        if (self) {
            self->handleSystemWake();
        }
    });
}

void ConfigurationManager::handleSystemWake()
{
    const std::optional<QString> remote = trimmedRemoteUrl();
    if (!m_gitSyncManager || !remote) {
        return;
    }
    log(QStringLiteral("System wake detected, checking for overdue git sync"));
    std::shared_ptr<GitSyncManager> engine = m_gitSyncManager;
    QTimer::singleShot(0, this, [engine, remote] { engine->checkOverdueSync(remote); });
}

} // namespace bramblet
