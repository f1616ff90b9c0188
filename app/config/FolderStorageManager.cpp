#include "config/FolderStorageManager.h"

#include "config/FileOps.h"
#include "config/StorageError.h"
#include "model/Json.h"
#include "model/Log.h"
#include "model/Paths.h"
#include "telemetry/CrashReporter.h"

#include <QCollator>
#include <QDesktopServices>
#include <QDir>
#include <QLocale>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>

namespace bramblet {

namespace {

const QString kWorkspaces = QStringLiteral("workspaces");
const QString kProjects = QStringLiteral("projects");
const QString kFolders = QStringLiteral("folders");
const QString kJobs = QStringLiteral("jobs");
const QString kViews = QStringLiteral("views");
const QString kBrowsers = QStringLiteral("browsers");

void log(const QString &text)
{
    bramblet::log(u"FolderStorage", text);
}

// workspace.json: the workspace without its services, project folders and jobs. The order of the
// services, the quick commands and the log patterns are kept here too, as optional keys, so that
// a save and a load give back the workspace the user had.
struct WorkspaceMetadata {
    QUuid id;
    QString name;
    QString color;
    qint64 sortOrder = 0;
    QDateTime createdAt;
    QDateTime updatedAt;
    QList<QUuid> projectOrder;
    QList<QuickCommand> quickCommands;
    QList<LogPattern> logPatterns;

    static WorkspaceMetadata of(const Workspace &w)
    {
        WorkspaceMetadata m;
        m.id = w.id;
        m.name = w.name;
        m.color = w.color;
        m.sortOrder = w.sortOrder;
        m.createdAt = w.createdAt;
        m.updatedAt = w.updatedAt;
        for (const Service &s : w.projects) {
            m.projectOrder.append(s.id);
        }
        m.quickCommands = w.quickCommands;
        m.logPatterns = w.logPatterns;
        return m;
    }

    static WorkspaceMetadata fromJson(const QJsonObject &object)
    {
        json::Reader r(object);
        WorkspaceMetadata m;
        m.id = r.uuid(QStringLiteral("id"));
        m.name = r.string(QStringLiteral("name"));
        m.color = r.string(QStringLiteral("color"));
        m.sortOrder = r.int64(QStringLiteral("sortOrder"), 0);
        m.createdAt = r.date(QStringLiteral("createdAt"), QDateTime::currentDateTimeUtc());
        m.updatedAt = r.date(QStringLiteral("updatedAt"), m.createdAt);
        m.projectOrder = r.uuidList(QStringLiteral("projectOrder"));
        m.quickCommands = r.list(QStringLiteral("quickCommands"), &QuickCommand::fromJson);
        m.logPatterns = r.list(QStringLiteral("logPatterns"), &LogPattern::fromJson);
        return m;
    }

    QJsonObject toJson() const
    {
        QJsonObject o;
        o.insert(QStringLiteral("id"), json::value(id));
        o.insert(QStringLiteral("name"), name);
        o.insert(QStringLiteral("color"), color);
        o.insert(QStringLiteral("sortOrder"), sortOrder);
        o.insert(QStringLiteral("createdAt"), json::value(createdAt));
        o.insert(QStringLiteral("updatedAt"), json::value(updatedAt));
        if (!projectOrder.isEmpty()) {
            o.insert(QStringLiteral("projectOrder"), json::value(projectOrder));
        }
        if (!quickCommands.isEmpty()) {
            QJsonArray a;
            for (const QuickCommand &c : quickCommands) {
                a.append(c.toJson());
            }
            o.insert(QStringLiteral("quickCommands"), a);
        }
        if (!logPatterns.isEmpty()) {
            QJsonArray a;
            for (const LogPattern &p : logPatterns) {
                a.append(p.toJson());
            }
            o.insert(QStringLiteral("logPatterns"), a);
        }
        return o;
    }
};

template<class T>
T decodeRecord(const QByteArray &bytes)
{
    return T::fromJson(json::parseObject(bytes));
}

template<class T>
void sortByName(QList<T> &records)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(records.begin(), records.end(),
                     [&](const T &a, const T &b) { return collator.compare(a.name, b.name) < 0; });
}

} // namespace

StorageProvider::~StorageProvider() = default;

FolderStorageManager::FolderStorageManager(const QString &folderPath)
    : m_folder(paths::expandTilde(folderPath))
{}

QByteArray FolderStorageManager::encode(const QJsonObject &object)
{
    return json::profileBytes(object);
}

QString FolderStorageManager::path(const QString &relative) const
{
    return paths::join(m_folder, relative);
}

QString FolderStorageManager::workspaceFolder(const QUuid &workspaceId) const
{
    return path(kWorkspaces + QLatin1Char('/') + json::uuidText(workspaceId));
}

void FolderStorageManager::ensureProfileFolders()
{
    fileops::makeFolder(m_folder);
    fileops::makeFolder(path(kWorkspaces));
}

void FolderStorageManager::ensureWorkspaceFolders(const QUuid &workspaceId)
{
    const QString w = workspaceFolder(workspaceId);
    fileops::makeFolder(w);
    fileops::makeFolder(paths::join(w, kProjects));
    fileops::makeFolder(paths::join(w, kViews));
    fileops::makeFolder(paths::join(w, kBrowsers));
}

QString FolderStorageManager::entityFilePath(const QUuid &recordId, const QUuid &workspaceId, const QString &kind) const
{
    return paths::join(paths::join(workspaceFolder(workspaceId), kind),
                       json::uuidText(recordId) + QStringLiteral(".json"));
}

void FolderStorageManager::deleteEntityFile(const QUuid &recordId, const QUuid &workspaceId, const QString &kind)
{
    const QString file = entityFilePath(recordId, workspaceId, kind);
    if (fileops::exists(file)) {
        fileops::removeFile(file);
    }
}

// ---- loading ------------------------------------------------------------------------------

Configuration FolderStorageManager::loadConfiguration()
{
    m_loadProblems.clear();
    m_keptWorkspaces.clear();
    ensureProfileFolders();

    Configuration configuration;
    configuration.version = QStringLiteral("1.0");
    try {
        configuration.settings = loadSettings();
        m_settingsKept = false;
    } catch (const std::exception &e) {
        // A settings.json we cannot read is kept beside itself before anything may replace it;
        // when even that fails, the file is left alone and settings are not written at all.
        const QString file = path(QStringLiteral("settings.json"));
        std::optional<QString> copy;
        try {
            copy = fileops::copyAside(file, QDateTime::currentDateTime(), true);
        } catch (const std::exception &) {
            m_settingsKept = true;
            throw;
        }
        const QString problem = QStringLiteral("settings.json: ") + errorDescription(e);
        log(QStringLiteral("Failed to load settings: ") + errorDescription(e) + QStringLiteral("; kept a copy at ") +
            copy.value_or(file));
        CrashReporter::shared().captureFailure(QStringLiteral("config_item_load"), failureInfo(e), CrashLevel::error,
                                               {{QStringLiteral("entity"), QStringLiteral("settings")}});
        m_loadProblems.append(problem);
        configuration.settings = Configuration::Settings::makeDefault();
    }

    const QStringList entries = fileops::list(path(kWorkspaces));
    for (const QString &entry : entries) {
        const auto id = json::parseUuid(entry);
        if (!id) {
            continue;
        }
        try {
            if (auto workspace = loadWorkspace(*id)) {
                configuration.workspaces.append(std::move(*workspace));
            }
        } catch (const std::exception &e) {
            // Only this workspace is left out; its file is kept beside itself, or, when even the
            // copy fails, never written over.
            const QString file = paths::join(paths::join(path(kWorkspaces), entry), QStringLiteral("workspace.json"));
            std::optional<QString> copy;
            try {
                copy = fileops::copyAside(file, QDateTime::currentDateTime(), true);
            } catch (const std::exception &) {
                m_keptWorkspaces.insert(*id);
            }
            log(QStringLiteral("Failed to load workspace ") + entry + QStringLiteral(": ") + errorDescription(e) +
                QStringLiteral("; kept a copy at ") + copy.value_or(file));
            CrashReporter::shared().captureFailure(QStringLiteral("config_item_load"), failureInfo(e),
                                                   CrashLevel::error,
                                                   {{QStringLiteral("entity"), QStringLiteral("workspace")}});
            m_loadProblems.append(QStringLiteral("workspaces/") + entry + QStringLiteral("/workspace.json: ") +
                                  errorDescription(e));
        }
        configuration.layouts.append(loadLayouts(*id));
    }
    std::stable_sort(configuration.workspaces.begin(), configuration.workspaces.end(),
                     [](const Workspace &a, const Workspace &b) { return a.sortOrder < b.sortOrder; });
    return configuration;
}

Configuration::Settings FolderStorageManager::loadSettings()
{
    const QString file = path(QStringLiteral("settings.json"));
    if (!fileops::exists(file)) {
        return Configuration::Settings::makeDefault();
    }
    return Configuration::Settings::fromJson(json::parseObject(fileops::read(file)));
}

std::optional<Workspace> FolderStorageManager::loadWorkspace(const QUuid &workspaceId)
{
    const QString file = paths::join(workspaceFolder(workspaceId), QStringLiteral("workspace.json"));
    // Folder names are accepted in either case.
    QString actual = file;
    if (!fileops::exists(actual)) {
        const QString lower = paths::join(path(kWorkspaces + QLatin1Char('/') + json::uuidText(workspaceId).toLower()),
                                          QStringLiteral("workspace.json"));
        if (!fileops::exists(lower)) {
            return std::nullopt;
        }
        actual = lower;
    }
    const WorkspaceMetadata meta = decodeRecord<WorkspaceMetadata>(fileops::read(actual));
    Workspace w;
    w.id = meta.id;
    w.name = meta.name;
    w.color = meta.color;
    w.sortOrder = static_cast<decltype(w.sortOrder)>(meta.sortOrder);
    w.createdAt = meta.createdAt;
    w.updatedAt = meta.updatedAt;
    w.quickCommands = meta.quickCommands;
    w.logPatterns = meta.logPatterns;
    w.projects = loadServices(workspaceId);
    // The user's order; services missing from it (added by hand or by an older version) follow
    // in listing order.
    std::stable_sort(w.projects.begin(), w.projects.end(), [&](const Service &a, const Service &b) {
        const auto rank = [&](const Service &s) {
            const qsizetype i = meta.projectOrder.indexOf(s.id);
            return i < 0 ? meta.projectOrder.size() : i;
        };
        return rank(a) < rank(b);
    });
    w.folders = loadProjects(workspaceId);
    w.jobs = loadJobs(workspaceId);
    return w;
}

namespace {

template<class T>
QList<T> readKind(const QString &workspaceFolder, const QString &kind, const QString &logText, const QString &tag)
{
    QList<T> records;
    const QString folder = paths::join(workspaceFolder, kind);
    if (!fileops::isFolder(folder)) {
        return records;
    }
    const QStringList names = fileops::list(folder);
    for (const QString &name : names) {
        if (!name.endsWith(QStringLiteral(".json")) || name == QStringLiteral(".json")) {
            continue;
        }
        try {
            records.append(decodeRecord<T>(fileops::read(paths::join(folder, name))));
        } catch (const std::exception &e) {
            logLine(logText + name + QStringLiteral(": ") + errorDescription(e));
            CrashReporter::shared().captureFailure(QStringLiteral("config_item_load"), failureInfo(e),
                                                   CrashLevel::error, {{QStringLiteral("entity"), tag}});
        }
    }
    return records;
}

} // namespace

QList<Service> FolderStorageManager::loadServices(const QUuid &workspaceId)
{
    return readKind<Service>(workspaceFolder(workspaceId), kProjects,
                             QStringLiteral("[FolderStorage] Failed to load project "), QStringLiteral("service"));
}

QList<Project> FolderStorageManager::loadProjects(const QUuid &workspaceId)
{
    auto records =
        readKind<Project>(workspaceFolder(workspaceId), kFolders,
                          QStringLiteral("[FolderStorage] Failed to load folder project "), QStringLiteral("folder"));
    sortByName(records);
    return records;
}

QList<Job> FolderStorageManager::loadJobs(const QUuid &workspaceId)
{
    auto records = readKind<Job>(workspaceFolder(workspaceId), kJobs,
                                 QStringLiteral("[FolderStorage] Failed to load job "), QStringLiteral("job"));
    sortByName(records);
    return records;
}

QList<Layout> FolderStorageManager::loadLayouts(const QUuid &workspaceId)
{
    auto records = readKind<Layout>(workspaceFolder(workspaceId), kViews,
                                    QStringLiteral("[FolderStorage] Failed to load layout "), QStringLiteral("layout"));
    // Files written by hand or by older versions may hide panes where nothing could show them
    // again, or leave a device pane apart from its service pane.
    for (Layout &layout : records) {
        layout.root = layout.root.normalizingMinimized(false).normalized();
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const Layout &a, const Layout &b) { return a.order < b.order; });
    return records;
}

QList<BrowserSession> FolderStorageManager::loadBrowserSessions(const QUuid &workspaceId)
{
    return readKind<BrowserSession>(workspaceFolder(workspaceId), kBrowsers,
                                    QStringLiteral("[FolderStorage] Failed to load browser session "),
                                    QStringLiteral("browser_session"));
}

// ---- saving -------------------------------------------------------------------------------

void FolderStorageManager::writeSettingsFile(const Configuration::Settings &settings)
{
    fileops::writeAtomically(path(QStringLiteral("settings.json")), encode(settings.toJson()));
}

void FolderStorageManager::saveSettings(const Configuration::Settings &settings)
{
    if (m_settingsKept) {
        throw StorageError(QStringLiteral("settings.json could not be read or copied aside, so it is "
                                          "kept as it is; fix its permissions and restart"));
    }
    ensureProfileFolders();
    writeSettingsFile(settings);
}

void FolderStorageManager::writeWorkspaceRecords(const Workspace &workspace)
{
    const QString w = workspaceFolder(workspace.id);
    fileops::writeAtomically(paths::join(w, QStringLiteral("workspace.json")),
                             encode(WorkspaceMetadata::of(workspace).toJson()));
    for (const Service &service : workspace.projects) {
        fileops::writeAtomically(entityFilePath(service.id, workspace.id, kProjects), encode(service.toJson()));
    }
    if (!workspace.folders.isEmpty()) {
        fileops::makeFolder(paths::join(w, kFolders));
    }
    for (const Project &project : workspace.folders) {
        fileops::writeAtomically(entityFilePath(project.id, workspace.id, kFolders), encode(project.toJson()));
    }
    if (!workspace.jobs.isEmpty()) {
        fileops::makeFolder(paths::join(w, kJobs));
    }
    for (const Job &job : workspace.jobs) {
        fileops::writeAtomically(entityFilePath(job.id, workspace.id, kJobs), encode(job.toJson()));
    }
}

void FolderStorageManager::saveWorkspace(const Workspace &workspace)
{
    if (m_keptWorkspaces.contains(workspace.id)) {
        throw StorageError(QStringLiteral("workspace.json of %1 could not be read or copied aside, so "
                                          "it is kept as it is")
                               .arg(json::uuidText(workspace.id)));
    }
    ensureWorkspaceFolders(workspace.id);
    writeWorkspaceRecords(workspace);
}

void FolderStorageManager::deleteWorkspace(const QUuid &workspaceId)
{
    const QString w = workspaceFolder(workspaceId);
    if (fileops::exists(w)) {
        fileops::removeRecursively(w);
    }
}

void FolderStorageManager::saveService(const Service &service, const QUuid &workspaceId)
{
    ensureWorkspaceFolders(workspaceId);
    fileops::writeAtomically(entityFilePath(service.id, workspaceId, kProjects), encode(service.toJson()));
}

void FolderStorageManager::deleteService(const QUuid &serviceId, const QUuid &workspaceId)
{
    deleteEntityFile(serviceId, workspaceId, kProjects);
}

void FolderStorageManager::writeLayoutFile(const Layout &layout)
{
    ensureWorkspaceFolders(layout.workspaceId);
    fileops::writeAtomically(entityFilePath(layout.id, layout.workspaceId, kViews), encode(layout.toJson()));
}

void FolderStorageManager::saveLayout(const Layout &layout)
{
    writeLayoutFile(layout);
}

void FolderStorageManager::deleteLayout(const QUuid &layoutId, const QUuid &workspaceId)
{
    deleteEntityFile(layoutId, workspaceId, kViews);
}

void FolderStorageManager::saveConfiguration(const Configuration &configuration)
{
    ensureProfileFolders();
    writeSettingsFile(configuration.settings);
    for (const Workspace &workspace : configuration.workspaces) {
        saveWorkspace(workspace);
    }
    for (const Layout &layout : configuration.layouts) {
        writeLayoutFile(layout);
    }
}

QByteArray FolderStorageManager::exportConfiguration()
{
    return encode(loadConfiguration().toJson());
}

void FolderStorageManager::importConfiguration(const QByteArray &data)
{
    // Decoding first: a bad document touches nothing.
    const Configuration imported = Configuration::fromJson(json::parseObject(data));
    if (fileops::exists(path(QStringLiteral("settings.json"))) || fileops::exists(path(kWorkspaces))) {
        makeBackup(QStringLiteral("before-import"));
    }
    saveConfiguration(imported);

    // Then what the import does not hold leaves the folder. Task boards and browser sessions are
    // not part of the document and stay with the workspaces that remain.
    QHash<QUuid, QSet<QUuid>> kept; // workspace -> every record id of it in the import
    for (const Workspace &w : imported.workspaces) {
        QSet<QUuid> &ids = kept[w.id];
        for (const Service &s : w.projects) {
            ids.insert(s.id);
        }
        for (const Project &p : w.folders) {
            ids.insert(p.id);
        }
        for (const Job &j : w.jobs) {
            ids.insert(j.id);
        }
    }
    for (const Layout &l : imported.layouts) {
        kept[l.workspaceId].insert(l.id);
    }
    for (const QString &entry : fileops::list(path(kWorkspaces))) {
        const auto id = json::parseUuid(entry);
        if (!id) {
            continue;
        }
        const QString folder = paths::join(path(kWorkspaces), entry);
        if (!kept.contains(*id)) {
            fileops::removeRecursively(folder);
            continue;
        }
        const QSet<QUuid> &ids = kept[*id];
        for (const QString &kind : {kProjects, kFolders, kJobs, kViews}) {
            const QString kindFolder = paths::join(folder, kind);
            if (!fileops::isFolder(kindFolder)) {
                continue;
            }
            for (const QString &name : fileops::list(kindFolder)) {
                const auto recordId = json::parseUuid(name.chopped(name.endsWith(QStringLiteral(".json")) ? 5 : 0));
                if (recordId && !ids.contains(*recordId)) {
                    fileops::removeFile(paths::join(kindFolder, name));
                }
            }
        }
    }
}

void FolderStorageManager::revealStorageLocation()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_folder));
}

// ---- jobs, browser sessions, boards, state ------------------------------------------------

void FolderStorageManager::saveJob(const Job &job, const QUuid &workspaceId)
{
    ensureWorkspaceFolders(workspaceId);
    fileops::makeFolder(paths::join(workspaceFolder(workspaceId), kJobs));
    fileops::writeAtomically(entityFilePath(job.id, workspaceId, kJobs), encode(job.toJson()));
}

void FolderStorageManager::deleteProject(const QUuid &projectId, const QUuid &workspaceId)
{
    deleteEntityFile(projectId, workspaceId, kFolders);
}

void FolderStorageManager::deleteJob(const QUuid &jobId, const QUuid &workspaceId)
{
    deleteEntityFile(jobId, workspaceId, kJobs);
}

void FolderStorageManager::deleteBrowserSession(const QUuid &sessionId, const QUuid &workspaceId)
{
    deleteEntityFile(sessionId, workspaceId, kBrowsers);
}

QString FolderStorageManager::browserSessionFilePath(const QUuid &sessionId, const QUuid &workspaceId) const
{
    return entityFilePath(sessionId, workspaceId, kBrowsers);
}

void FolderStorageManager::saveBrowserSession(const BrowserSession &session, const QUuid &workspaceId)
{
    ensureWorkspaceFolders(workspaceId);
    fileops::writeAtomically(browserSessionFilePath(session.id, workspaceId), encode(session.toJson()));
}

QString FolderStorageManager::kanbanBoardPath(const QUuid &workspaceId) const
{
    return paths::join(workspaceFolder(workspaceId), QStringLiteral("kanban.json"));
}

std::optional<KanbanBoard> FolderStorageManager::loadKanbanBoard(const QUuid &workspaceId)
{
    const QString file = kanbanBoardPath(workspaceId);
    if (!fileops::exists(file)) {
        return std::nullopt;
    }
    return KanbanBoard::fromJson(json::parseObject(fileops::read(file)));
}

void FolderStorageManager::saveKanbanBoard(const KanbanBoard &board, const QUuid &workspaceId)
{
    ensureWorkspaceFolders(workspaceId);
    fileops::writeAtomically(kanbanBoardPath(workspaceId), encode(board.toJson()));
}

std::optional<QString> FolderStorageManager::preserveUnreadableKanbanBoard(const QUuid &workspaceId,
                                                                           const QDateTime &when)
{
    return fileops::copyAside(kanbanBoardPath(workspaceId), when);
}

TransientState FolderStorageManager::loadTransientState()
{
    const QString file = path(QStringLiteral("state.json"));
    if (!fileops::exists(file)) {
        return TransientState::empty();
    }
    return TransientState::fromJson(json::parseObject(fileops::read(file)));
}

void FolderStorageManager::saveTransientState(const TransientState &state)
{
    const QByteArray bytes = encode(state.toJson());
    ensureProfileFolders();
    fileops::writeAtomically(path(QStringLiteral("state.json")), bytes);
}

// ---- migration, backups, ignore file ------------------------------------------------------

QString FolderStorageManager::legacyConfigurationPath()
{
    return paths::join(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                       QStringLiteral("Bramblet/workspaces.json"));
}

bool FolderStorageManager::migrateLegacyConfiguration()
{
    const QString legacy = legacyConfigurationPath();
    if (!fileops::exists(legacy) || fileops::exists(path(QStringLiteral("settings.json")))) {
        return false;
    }
    log(QStringLiteral("Migrating from legacy configuration..."));
    const Configuration configuration = Configuration::fromJson(json::parseObject(fileops::read(legacy)));
    ensureProfileFolders();
    for (const Workspace &workspace : configuration.workspaces) {
        saveWorkspace(workspace);
    }
    for (const Layout &layout : configuration.layouts) {
        writeLayoutFile(layout);
    }
    // settings.json marks the migration done, so it comes last: an interrupted run is redone.
    writeSettingsFile(configuration.settings);
    const QString backup = paths::join(paths::parent(legacy), QStringLiteral("workspaces.backup.json"));
    if (fileops::exists(backup)) {
        fileops::removeFile(backup);
    }
    fileops::rename(legacy, backup);
    log(QStringLiteral("Migration complete. Legacy config backed up to workspaces.backup.json"));
    return true;
}

QString FolderStorageManager::makeBackup(const QString &label)
{
    const QString name = QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyy-MM-dd-HHmmss")) +
        QLatin1Char('-') + label;
    const QString folder = path(QStringLiteral("backups/") + name);
    fileops::makeFolder(folder);
    for (const QString &item : {QStringLiteral("settings.json"), QStringLiteral("state.json"), kWorkspaces}) {
        if (fileops::exists(path(item))) {
            fileops::copy(path(item), paths::join(folder, item));
        }
    }
    return folder;
}

QByteArray FolderStorageManager::defaultGitignore()
{
    return QByteArrayLiteral("# Transient state (not synced)\n"
                             "state.json\n"
                             "\n"
                             "# Voice input data (API keys, audio, transcriptions)\n"
                             "voice/\n"
                             "\n"
                             "# Dev profiles (DEBUG only)\n"
                             "profiles/\n"
                             "\n"
                             "# Task screenshots (local only)\n"
                             "screenshots/\n"
                             "\n"
                             "# Backups made before migrations (local only)\n"
                             "backups/\n"
                             "\n"
                             "# Scheduled job runs, items, approvals, the jobs log and Pause Jobs (local only)\n"
                             "/jobs/\n"
                             "\n"
                             "# The local API token, and the temporary file it is written through (local only)\n"
                             "/api-token\n"
                             "/.api-token-*\n"
                             "\n"
                             "# macOS\n"
                             ".DS_Store");
}

void FolderStorageManager::writeGitignore()
{
    ensureProfileFolders();
    const QString file = path(QStringLiteral(".gitignore"));
    if (!fileops::exists(file)) {
        fileops::writeAtomically(file, defaultGitignore());
        return;
    }
    // Worked on as bytes: the markers are ASCII, and a file that is not valid UTF-8 keeps every
    // byte it had.
    QByteArray text = fileops::read(file);
    const QByteArray original = text;
    struct Block {
        const char *marker;
        const char *lines;
    };
    static const Block blocks[] = {
        {"screenshots/", "# Task screenshots (local only)\nscreenshots/\n"},
        {"backups/", "# Backups made before migrations (local only)\nbackups/\n"},
        {"/jobs/", "# Scheduled job runs, items, approvals, the jobs log and Pause Jobs (local only)\n/jobs/\n"},
        {"/api-token",
         "# The local API token, and the temporary file it is written through (local only)\n"
         "/api-token\n/.api-token-*\n"},
    };
    for (const Block &block : blocks) {
        if (!text.contains(block.marker)) {
            text += "\n\n";
            text += block.lines;
        }
    }
    if (text != original) {
        fileops::writeAtomically(file, text);
    }
}

} // namespace bramblet
