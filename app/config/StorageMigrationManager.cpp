/*
 * Carries data from older storage forms into the present ones: preferences from user defaults into
 * the state and settings, legacy fields of the transient state into their own files, and services
 * into projects. The three migrations work on the same configuration and state, write through the
 * storage provider or the folder storage, and report through the hooks. Each checks for itself
 * whether it still has work, by a flag, by leftover fields or by the schema version, so calling
 * one again after it has finished changes nothing. Failed writes are caught here and do not reach
 * the caller.
 */
#include "config/StorageMigrationManager.h"

#include "config/FolderStorageManager.h"
#include "config/StorageError.h"
#include "config/StorageProvider.h"
#include "model/Json.h"
#include "model/Paths.h"
#include "telemetry/CrashReporter.h"

#include <QJsonDocument>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace bramblet {

namespace {

// Finds a workspace for changing in place. The pointer leads into the configuration's own list, so
// it holds only until workspaces are added or removed; an unknown id gives null.
Workspace *workspaceWithId(Configuration &configuration, const QUuid &id)
{
    for (Workspace &w : configuration.workspaces) {
        if (w.id == id) {
            return &w;
        }
    }
    return nullptr;
}

} // namespace

Project projectForFolder(const QString &folderPath, const Workspace &workspace)
{
    const QString folder = paths::normalize(folderPath);
    QString name = paths::lastComponent(folder);
    for (const Project &existing : workspace.folders) {
        // A name already taken, ignoring case, gets the parent folder in front: with a project
        // "API" present, "/work/shop/api" becomes "shop/api". Directly under the root there may be
        // no parent name, and the plain name stays.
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

// Gives the service a project and tells whether its projectId changed. An id that resolves in this
// workspace is kept; one that resolves nowhere is treated like none. Otherwise the service joins
// the project containing its working directory, or a new one is appended to the workspace. The
// caller has to store the changed service itself.
bool attachServiceToProject(Service &service, Workspace &workspace)
{
    if (service.projectId && workspace.projectWithId(*service.projectId)) {
        return false;
    }
    std::optional<Project> project = workspace.projectContainingPath(service.workingDirectory);
    if (!project) {
        // Inside a repository the project is the whole repository, so a service in "shop/api" of a
        // repository at "shop" gets a project for "shop", which its neighbour in "shop/web" then
        // joins. Outside one, the working directory itself becomes the project.
        const QString root =
            findGitRepositoryRoot(service.workingDirectory).value_or(paths::normalize(service.workingDirectory));
        project = projectForFolder(root, workspace);
        workspace.folders.append(*project);
        // Only a new project moves the workspace's time; joining an existing one does not.
        workspace.updatedAt = QDateTime::currentDateTimeUtc();
    }
    service.projectId = project->id;
    return true;
}

// Works on copies and touches neither the files nor the workspaces passed in, so the caller
// decides when the result takes effect. Services come first, then the agents' folders, which are
// needed only where no service has led to a project.
QList<Workspace> StorageMigrationManager::groupServicesIntoProjects(const QList<Workspace> &workspaces,
                                                                    const QHash<QUuid, QStringList> &agentFolders)
{
    QList<Workspace> result;
    for (Workspace workspace : workspaces) {
        // The workspace's `projects` list holds the services, and its `folders` list holds the
        // projects. These are indexes into the former: services inside a repository, and those
        // outside.
        QList<qsizetype> order;
        QList<qsizetype> outside;
        for (qsizetype i = 0; i < workspace.projects.size(); ++i) {
            (findGitRepositoryRoot(workspace.projects[i].workingDirectory) ? order : outside).append(i);
        }
        // Repositories go first because a plain folder may enclose one. With a service in "/code"
        // handled before one in the repository "/code/shop", the project "/code" would take in
        // both; in this order "/code/shop" gets its own project and "/code" a separate one. Within
        // each group the services keep their order.
        order.append(outside);
        for (const qsizetype i : order) {
            Service service = workspace.projects[i];
            if (attachServiceToProject(service, workspace)) {
                workspace.projects[i] = service;
            }
        }
        for (const QString &folder : agentFolders.value(workspace.id)) {
            // Looked up afresh for each folder, so two agents in the same repository add one
            // project, not two.
            if (workspace.projectContainingPath(folder)) {
                continue;
            }
            // An agent's folder outside a repository gets no project, unlike a service's.
            if (const auto root = findGitRepositoryRoot(folder)) {
                workspace.folders.append(projectForFolder(*root, workspace));
                workspace.updatedAt = QDateTime::currentDateTimeUtc();
            }
        }
        result.append(workspace);
    }
    return result;
}

// The folder storage may be null. Browser sessions then wait in the state, and services are not
// grouped into projects.
StorageMigrationManager::StorageMigrationManager(Configuration &configuration, TransientState &state,
                                                 StorageProvider &storage, FolderStorageManager *folder,
                                                 const QSettings &userDefaults, Hooks hooks)
    : m_configuration(configuration)
    , m_state(state)
    , m_storage(storage)
    , m_folder(folder)
    , m_userDefaults(userDefaults)
    , m_hooks(std::move(hooks))
{}

// Saves at once, since migrateTransientPreferences goes by this flag alone: once it is stored, old
// preferences are not read again and cannot overwrite newer choices.
void StorageMigrationManager::markPreferencesMoved()
{
    m_state.hasMovedPreferences = true;
    m_hooks.saveTransientState();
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

// Reads by way of text, so "240.5" gives 240.5 and "12px" gives nothing. Infinity and NaN can be
// parsed from text too and are turned away, as a layout size or share could not use them.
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
    // Turned away before the conversion, because toString would make text of some of these as
    // well.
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

// Brings the old preferences over once. Values are gathered in copies of the drawer, interface and
// settings, which start from the present ones, so a preference that is missing or of the wrong
// kind leaves its field as it was. The keys passed in name settings that are already present; for
// device panes and quick actions these win over the old preferences.
void StorageMigrationManager::migrateTransientPreferences(const QSet<QString> &presentSettingsKeys)
{
    if (m_state.hasMovedPreferences) {
        return;
    }
    // With no workspaces and no earlier launch there is nothing to bring over. The flag is still
    // set at the end, so this start settles the matter for later ones as well.
    if (!m_configuration.workspaces.isEmpty() || m_state.hasLaunchedBefore) {
        const QSettings &d = m_userDefaults;
        FileDrawerState drawer = m_state.fileDrawer;
        InterfaceState ui = m_state.interface;
        Configuration::Settings settings = m_configuration.settings;

        if (const auto v = boolPreference(d, QStringLiteral("fileDrawerVisible")))
            drawer.isVisible = *v;
        if (const auto v = boolPreference(d, QStringLiteral("fileDrawerGuideOpen")))
            drawer.isGuideOpen = *v;
        if (const auto v = boolPreference(d, QStringLiteral("fileDrawerGuideSelected")))
            drawer.isGuideSelected = *v;
        // Open tabs exist in two forms. The JSON list is preferred, and the plain list of paths is
        // read only when the JSON is absent or does not decode.
        bool tabsDecoded = false;
        if (const auto doc = jsonPreference(d, QStringLiteral("fileDrawerTabs")); doc && doc->isArray()) {
            try {
                // Decoded into a list of its own, so that a tab that throws part-way leaves the
                // drawer's tabs untouched and the older form still gets its turn.
                QList<FileDrawerState::Tab> tabs;
                for (const QJsonValue &tab : doc->array()) {
                    tabs.append(FileDrawerState::Tab::fromJson(json::toObject(tab)));
                }
                drawer.tabs = tabs;
                tabsDecoded = true;
                bool ok = false;
                // The index belongs to the tabs just read, so a missing or unreadable one clears
                // the selection instead of keeping an index into the former tabs.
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
                // The older form names the active file by path. Tabs were made one per path in the
                // same order, so the position in the list is the tab index: with paths a, b, c and
                // active b it is 1. A path not in the list selects no tab.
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
        // A drawer size of zero or below is ignored, here and for the height, so the drawer cannot
        // come back with no room.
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
            // The set replaces the stored one as a whole. Empty pieces and unreadable ids are
            // dropped, and a text that is present but empty gives an empty set, which is a valid
            // answer and not a missing one.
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
                // The preference counts seconds since the epoch, with a fraction, and the date
                // wants milliseconds: 1700000000.25 becomes 1700000000250.
                lastUsed.insert(it.key(), QDateTime::fromMSecsSinceEpoch(qint64(it.value() * 1000.0), Qt::UTC));
            }
            m_state.commandPaletteLastUsed = lastUsed;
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
                    // The old actions are laid over the complete settings as JSON so that the
                    // ordinary settings decoder can read them. Only the quick actions are taken
                    // from the result, and a document it refuses changes nothing.
                    QJsonObject base = settings.toJson();
                    base.insert(QStringLiteral("agentQuickActions"), doc->object());
                    settings.agentQuickActions = Configuration::Settings::fromJson(base).agentQuickActions;
                } catch (const std::exception &) {}
            }
        }
        // The gathered drawer and interface values reach the state together, after the last
        // preference has been read.
        m_state.fileDrawer = drawer;
        m_state.interface = ui;
        // The file is written only when a preference really changed a setting. If the write fails,
        // the hook reports it and the new values stay in the configuration in memory.
        if (!(settings == m_configuration.settings)) {
            m_configuration.settings = settings;
            try {
                m_storage.saveSettings(settings);
            } catch (const std::exception &e) {
                m_hooks.fail(QStringLiteral("Failed to save settings read from preferences: "), e,
                             CrashFailureOperation::configSave, QStringLiteral("settings"), false);
            }
        }
    }
    markPreferencesMoved();
}

// Moves fields that once lived in the transient state to their present homes: browser sessions to
// files of their workspace, four preferences to the settings, and agent details into the layouts.
// The state is cleared and saved last, so a run cut short finds its data still there and repeats.
void StorageMigrationManager::migrateModel()
{
    TransientState &state = m_state;
    // One of these fields is enough to start a run. Agent sessions are not among them, because
    // they remain in the state afterwards and would start a run each time.
    const bool legacy = !state.browserSessions.isEmpty() || state.linkOpenPreference.has_value() ||
        state.agentNotificationsEnabled.has_value() || state.agentIdleBadgesEnabled.has_value() ||
        state.focusLayoutIds.has_value();
    if (!legacy) {
        return;
    }
    m_hooks.log(QStringLiteral("Migrating legacy data from transient state..."));
    FolderStorageManager *folder = m_folder;

    // Sessions whose file could not be written stay for the next load instead of being lost.
    QMap<QUuid, BrowserSession> unwritten;
    for (auto it = state.browserSessions.cbegin(); it != state.browserSessions.cend(); ++it) {
        const BrowserSession &session = it.value();
        const Workspace *owner = nullptr;
        // The session's projectId is compared with the ids of services, and the workspace holding
        // that service becomes the owner.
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
        // A session without an owner has no folder to go to. It is not put into `unwritten`, so it
        // leaves the state at the end and only the log line tells of it.
        if (owner == nullptr) {
            m_hooks.log(QStringLiteral("Skipping browser session ") + json::uuidText(session.id) +
                        QStringLiteral(" — project ") +
                        (session.projectId ? json::uuidText(*session.projectId) : QStringLiteral("none")) +
                        QStringLiteral(" not found"));
            continue;
        }
        if (folder == nullptr) {
            // Nowhere to write it yet: it waits in the state for a load on folder storage.
            unwritten.insert(it.key(), session);
            continue;
        }
        try {
            folder->saveBrowserSession(session, owner->id);
            m_hooks.log(QStringLiteral("Migrated browser session ") + json::uuidText(session.id) +
                        QStringLiteral(" to workspace ") + json::uuidText(owner->id));
        } catch (const std::exception &e) {
            m_hooks.fail(QStringLiteral("Failed to migrate browser session ") + json::uuidText(session.id) +
                             QStringLiteral(": "),
                         e, CrashFailureOperation::configMigration, QStringLiteral("browser_session"), false);
            unwritten.insert(it.key(), session);
        }
    }

    bool copied = false;
    // A reference, so the preferences take effect in memory even when the file cannot be written.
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
    // Whether the preferences reached settings.json; until they do they stay in the state too, so
    // a settings file that could not be written does not take them with it.
    bool preferencesStored = true;
    // Skipped when only browser sessions were left over, which saves rewriting unchanged settings.
    if (copied) {
        try {
            m_storage.saveSettings(settings);
            m_hooks.log(QStringLiteral("Migrated preferences to settings"));
        } catch (const std::exception &e) {
            preferencesStored = false;
            m_hooks.fail(QStringLiteral("Failed to save migrated settings: "), e,
                         CrashFailureOperation::configMigration, QStringLiteral("settings"), false);
        }
    }

    // The layouts need just the project and the agent type of each session, looked up by session
    // id.
    QHash<QUuid, std::pair<std::optional<QUuid>, AgentType>> sessions;
    for (auto it = state.agentSessions.cbegin(); it != state.agentSessions.cend(); ++it) {
        sessions.insert(it.key(), {it.value().projectId, it.value().agentType});
    }
    if (!sessions.isEmpty()) {
        int count = 0;
        for (Layout &layout : m_configuration.layouts) {
            LayoutNode root = layout.root.backfillAgentPanels(sessions);
            // A layout that gained nothing is not written again, and the count covers only layouts
            // whose save succeeded.
            if (root == layout.root) {
                continue;
            }
            layout.root = root;
            try {
                m_storage.saveLayout(layout);
                ++count;
            } catch (const std::exception &e) {
                m_hooks.fail(QStringLiteral("Failed to save backfilled layout ") + layout.name + QStringLiteral(": "),
                             e, CrashFailureOperation::configMigration, QStringLiteral("layout"), false);
            }
        }
        if (count > 0) {
            m_hooks.log(QStringLiteral("Backfilled agent panel data in ") + QString::number(count) +
                        QStringLiteral(" layout(s)"));
        }
    }

    // Of three sessions, one saved, one without an owner and one whose write failed, only the last
    // stays. Since a non-empty map counts as legacy data, the next run tries it again.
    state.browserSessions = unwritten;
    if (preferencesStored) {
        state.linkOpenPreference.reset();
        state.agentNotificationsEnabled.reset();
        state.agentIdleBadgesEnabled.reset();
        state.focusLayoutIds.reset();
    }
    m_hooks.saveTransientState();
    m_hooks.log(QStringLiteral("Migration complete — legacy data cleared from transient state"));
}

// Groups services into projects once, for configurations below schema version 2 on folder storage.
// The backup comes before the first change; if it fails, nothing is altered and the version stays,
// so a later call tries again.
void StorageMigrationManager::backupBeforeProjectMigration()
{
    FolderStorageManager *folder = m_folder;
    if (m_configuration.settings.schemaVersion > 1 || folder == nullptr) {
        return;
    }
    try {
        const QString backup = folder->makeBackup(QStringLiteral("before-projects"));
        m_hooks.log(QStringLiteral("Backed up configuration to ") + backup);
    } catch (const std::exception &e) {
        m_hooks.log(QStringLiteral("Skipping project migration, backup failed: ") + errorDescription(e));
        CrashReporter::shared().captureFailure(CrashFailureOperation::configMigrationBackup, failureInfo(e),
                                               CrashLevel::error);
        return;
    }
    // Working directories of the agents shown in each workspace's layouts. Sessions the state does
    // not know are passed over, and a folder may appear several times, which
    // groupServicesIntoProjects copes with.
    QHash<QUuid, QStringList> agentFolders;
    for (const Layout &layout : m_configuration.layouts) {
        for (const QUuid &sessionId : layout.root.agentSessionIds()) {
            const auto it = m_state.agentSessions.constFind(sessionId);
            if (it != m_state.agentSessions.constEnd()) {
                agentFolders[layout.workspaceId].append(it.value().workingDirectory);
            }
        }
    }
    // The grouping is finished for all workspaces before the first one is stored.
    const QList<Workspace> grouped =
        StorageMigrationManager::groupServicesIntoProjects(m_configuration.workspaces, agentFolders);
    try {
        qsizetype projects = 0;
        for (const Workspace &workspace : grouped) {
            // Memory and file change together, one workspace at a time. If a later save throws,
            // the earlier workspaces stay grouped, and a repeated run leaves their services alone
            // because their project ids already resolve.
            if (Workspace *stored = workspaceWithId(m_configuration, workspace.id)) {
                *stored = workspace;
            }
            m_storage.saveWorkspace(workspace);
            // Counts the projects a workspace has now, including those it had before.
            projects += workspace.folders.size();
        }
        // Raised only after the workspaces are saved, since this number is what keeps the
        // migration from running again.
        m_configuration.settings.schemaVersion = 2;
        m_storage.saveSettings(m_configuration.settings);
        m_hooks.log(QStringLiteral("Grouped services into ") + QString::number(projects) + QStringLiteral(" projects"));
        m_hooks.requestCommit(QStringLiteral("Group services into projects"));
    } catch (const std::exception &e) {
        // Taken back, because the version may already have been raised when saving the settings
        // failed; at 1 the next call runs the migration again.
        m_configuration.settings.schemaVersion = 1;
        m_hooks.fail(QStringLiteral("Project migration failed: "), e, CrashFailureOperation::configMigration, {}, true);
    }
}

} // namespace bramblet
