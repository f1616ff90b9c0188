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
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <functional>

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
// services, the quick commands, the links and the log patterns are kept here too, as optional keys,
// so that a save and a load give back the workspace the user had.
struct WorkspaceMetadata {
    QUuid id;
    QString name;
    QString color;
    qint64 sortOrder = 0;
    QDateTime createdAt;
    QDateTime updatedAt;
    QList<QUuid> projectOrder;
    QList<QuickCommand> quickCommands;
    QList<ProjectLink> links;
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
        m.links = w.links;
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
        m.createdAt = r.date(QStringLiteral("createdAt"), json::referenceDate());
        m.updatedAt = r.date(QStringLiteral("updatedAt"), m.createdAt);
        m.projectOrder = r.uuidList(QStringLiteral("projectOrder"));
        m.quickCommands = r.list(QStringLiteral("quickCommands"), &QuickCommand::fromJson);
        m.links = r.list(QStringLiteral("links"), &ProjectLink::fromJson);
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
        if (!links.isEmpty()) {
            QJsonArray a;
            for (const ProjectLink &l : links) {
                a.append(l.toJson());
            }
            o.insert(QStringLiteral("links"), a);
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

QJsonObject mergeUnknownKeys(QJsonObject written, const QJsonObject &onDisk, const QJsonObject &known);

// The element of `array` whose "id" is `id` (an empty object when there is none).
QJsonObject elementWithId(const QJsonArray &array, const QJsonValue &id)
{
    for (const QJsonValue &element : array) {
        if (element.isObject() && element.toObject().value(QStringLiteral("id")) == id) {
            return element.toObject();
        }
    }
    return {};
}

// Elements are matched by their "id": each element written takes the unknown keys of the stored
// element with its id, wherever either stands in its list.
QJsonArray mergeUnknownKeysOfElements(QJsonArray written, const QJsonArray &onDisk, const QJsonArray &known)
{
    for (qsizetype i = 0; i < written.size(); ++i) {
        const QJsonObject mine = written.at(i).toObject();
        const QJsonValue id = mine.value(QStringLiteral("id"));
        if (id.isUndefined()) {
            continue;
        }
        const QJsonObject stored = elementWithId(onDisk, id);
        if (!stored.isEmpty()) {
            written.replace(i, mergeUnknownKeys(mine, stored, elementWithId(known, id)));
        }
    }
    return written;
}

// Keys of `onDisk` this version does not know (those its own read-and-write drops, `known` being
// that round trip) are carried into `written`, in nested objects and in list elements that have
// an id too, so a profile written by a newer version or by hand keeps them through our rewrite.
// A key the file did not have is not added when it would only hold what reading its absence
// gives: a rewrite never invents a stored value.
QJsonObject mergeUnknownKeys(QJsonObject written, const QJsonObject &onDisk, const QJsonObject &known)
{
    for (auto it = onDisk.begin(); it != onDisk.end(); ++it) {
        if (!known.contains(it.key())) {
            if (!written.contains(it.key())) {
                written.insert(it.key(), it.value());
            }
            continue;
        }
        const QJsonValue mine = written.value(it.key());
        const QJsonValue knownValue = known.value(it.key());
        if (it.value().isObject() && knownValue.isObject() && mine.isObject()) {
            written.insert(it.key(), mergeUnknownKeys(mine.toObject(), it.value().toObject(), knownValue.toObject()));
        } else if (it.value().isArray() && knownValue.isArray() && mine.isArray()) {
            written.insert(it.key(),
                           mergeUnknownKeysOfElements(mine.toArray(), it.value().toArray(), knownValue.toArray()));
        }
    }
    for (auto it = known.begin(); it != known.end(); ++it) {
        if (!onDisk.contains(it.key()) && written.value(it.key()) == it.value()) {
            written.remove(it.key());
        }
    }
    return written;
}

// `written` with the unknown keys of the file it replaces; a file that is absent or does not
// decode has none to give.
QJsonObject withUnknownKeysOf(const QString &file, const QJsonObject &written,
                              const std::function<QJsonObject(const QJsonObject &)> &roundTrip)
{
    if (!fileops::exists(file)) {
        return written;
    }
    try {
        const QJsonObject onDisk = json::parseObject(fileops::read(file));
        return mergeUnknownKeys(written, onDisk, roundTrip(onDisk));
    } catch (const std::exception &) {
        return written;
    }
}

// `source`: the file whose unknown keys the record carries (where it lay before a move).
template<class T>
QByteArray encodeKeepingUnknownKeys(const QString &source, const T &record)
{
    return json::profileBytes(
        withUnknownKeysOf(source, record.toJson(), [](const QJsonObject &o) { return T::fromJson(o).toJson(); }));
}

// The synced settings.json leaves out this machine's sync status (it lives in state.json) and the
// path of this machine's profile folder: machines syncing one profile keep it at different paths.
QJsonObject syncedSettingsJson(const Configuration::Settings &settings)
{
    QJsonObject object = settings.toJson();
    object.remove(QStringLiteral("configFolderPath"));
    QJsonObject gitSync = object.value(QStringLiteral("gitSync")).toObject();
    gitSync.remove(QStringLiteral("lastSyncDate"));
    gitSync.remove(QStringLiteral("lastSyncError"));
    object.insert(QStringLiteral("gitSync"), gitSync);
    return object;
}

Configuration::Settings decodeSettingsOnly(const QString &key, const QJsonValue &value)
{
    return Configuration::Settings::fromJson(QJsonObject{{key, value}});
}

QString settingProblem(const QString &key, const std::exception &error)
{
    const QString description = errorDescription(error);
    return description.startsWith(key) ? description : key + QStringLiteral(": ") + description;
}

// The settings read key by key: a value that does not decode (a newer version's enumeration
// case, a wrong type) is left out of the reading, so the program uses its default for it alone,
// and is named in `problems`; in a group, only its failing keys are left out.
Configuration::Settings decodeSettings(QJsonObject object, QStringList *problems)
{
    try {
        return Configuration::Settings::fromJson(object);
    } catch (const std::exception &) {}
    for (const QString &key : object.keys()) {
        const QJsonValue value = object.value(key);
        try {
            decodeSettingsOnly(key, value);
            continue;
        } catch (const std::exception &e) {
            if (value.isObject()) {
                QJsonObject group = value.toObject();
                QStringList inner;
                for (const QString &field : group.keys()) {
                    try {
                        decodeSettingsOnly(key, QJsonObject{{field, group.value(field)}});
                    } catch (const std::exception &fieldError) {
                        inner.append(settingProblem(key + QLatin1Char('.') + field, fieldError));
                        group.remove(field);
                    }
                }
                try {
                    decodeSettingsOnly(key, group);
                    object.insert(key, group);
                    if (problems != nullptr) {
                        problems->append(inner);
                    }
                    continue;
                } catch (const std::exception &) {}
            }
            if (problems != nullptr) {
                problems->append(settingProblem(key, e));
            }
            object.remove(key);
        }
    }
    return Configuration::Settings::fromJson(object);
}

// `written` over the stored settings: a value the program still holds as it read it keeps the
// file's own text (one that did not decode, an enumeration case read leniently, a key unknown
// here, the other machine's folder path), so the file changes only where a setting changed.
QJsonObject keepStoredText(QJsonObject written, const QJsonObject &stored, const QJsonObject &asRead)
{
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        const QString &key = it.key();
        if (!written.contains(key)) {
            // Kept unless the program read it and has cleared it since.
            if (!asRead.contains(key)) {
                written.insert(key, it.value());
            }
            continue;
        }
        const QJsonValue mine = written.value(key);
        const QJsonValue read = asRead.value(key);
        if (mine == read) {
            written.insert(key, it.value());
        } else if (mine.isObject() && read.isObject() && it.value().isObject()) {
            written.insert(key, keepStoredText(mine.toObject(), it.value().toObject(), read.toObject()));
        }
    }
    return written;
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

template<class T>
void FolderStorageManager::writeRecord(const QString &file, const T &record, const QString &source)
{
    fileops::writeAtomically(file, encodeKeepingUnknownKeys(source.isEmpty() ? file : source, record));
}

FolderStorageManager::FolderStorageManager(const QString &folderPath)
    : m_folder(paths::expandTilde(folderPath))
{}

FolderStorageManager::~FolderStorageManager()
{
    finishBackgroundSave();
    finishBoardWrites();
}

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
    // The folder it was loaded from, whatever its name; else an existing folder named by the id
    // in either case; else a new one named by the id in upper case.
    if (const auto it = m_folderNames.constFind(workspaceId); it != m_folderNames.constEnd()) {
        return path(kWorkspaces + QLatin1Char('/') + *it);
    }
    const QString canonical = path(kWorkspaces + QLatin1Char('/') + json::uuidText(workspaceId));
    if (!fileops::exists(canonical)) {
        const QString lower = path(kWorkspaces + QLatin1Char('/') + json::uuidText(workspaceId).toLower());
        if (fileops::isFolder(lower)) {
            return lower;
        }
    }
    return canonical;
}

QString FolderStorageManager::entityFileIn(const QString &workspaceFolder, const QUuid &recordId, const QString &kind)
{
    return paths::join(paths::join(workspaceFolder, kind), json::uuidText(recordId) + QStringLiteral(".json"));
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
    return entityFileIn(workspaceFolder(workspaceId), recordId, kind);
}

void FolderStorageManager::deleteEntityFile(const QUuid &recordId, const QUuid &workspaceId, const QString &kind)
{
    const QString file = entityFilePath(recordId, workspaceId, kind);
    if (fileops::exists(file)) {
        fileops::removeFile(file);
    }
}

// ---- loading ------------------------------------------------------------------------------

bool FolderStorageManager::holdsRecords(const QString &workspaceFolder)
{
    for (const QString &kind : {kProjects, kFolders, kJobs}) {
        const QString folder = paths::join(workspaceFolder, kind);
        try {
            if (fileops::isFolder(folder) && !fileops::list(folder).isEmpty()) {
                return true;
            }
        } catch (const std::exception &) {
            return true;
        }
    }
    return false;
}

std::optional<QString> FolderStorageManager::copyAsideOrKeep(const QString &file)
{
    try {
        return fileops::copyAside(file, QDateTime::currentDateTime(), true);
    } catch (const std::exception &e) {
        log(QStringLiteral("Could not copy ") + file + QStringLiteral(" aside: ") + errorDescription(e));
        return std::nullopt;
    }
}

void FolderStorageManager::reportLoadProblem(const QString &relative, const QString &logLine,
                                             const std::exception &error, const QString &entity,
                                             const std::optional<std::optional<QString>> &copy)
{
    QString line = logLine + errorDescription(error);
    if (copy) {
        line += *copy ? QStringLiteral("; kept a copy at ") + **copy
                      : QStringLiteral("; no copy could be made, so it is left as it is");
    }
    log(line);
    CrashReporter::shared().captureFailure(CrashFailureOperation::configItemLoad, failureInfo(error), CrashLevel::error,
                                           {{QStringLiteral("entity"), entity}});
    m_loadProblems.append(relative + QStringLiteral(": ") + errorDescription(error));
}

Configuration FolderStorageManager::loadConfiguration()
{
    m_loadProblems.clear();
    m_readAllViews = false;
    bool viewsMissed = false;
    m_keptWorkspaces.clear();
    m_folderNames.clear();
    m_layoutFiles.clear();
    ensureProfileFolders();

    Configuration configuration;
    configuration.version = QStringLiteral("1.0");
    try {
        configuration.settings = loadSettings();
        m_settingsKept = false;
        for (const QString &problem : m_undecodedSettings) {
            // The stored text stays in the file; the program uses the default meanwhile.
            log(QStringLiteral("Failed to load setting ") + problem +
                QStringLiteral("; the default is used and the stored value is kept"));
            m_loadProblems.append(QStringLiteral("settings.json: ") + problem);
        }
    } catch (const std::exception &e) {
        // A settings.json we cannot read is kept beside itself before anything may replace it;
        // when even that fails, the file is left alone and settings are not written at all. The
        // rest of the profile loads either way.
        const QString file = path(QStringLiteral("settings.json"));
        const std::optional<QString> copy = copyAsideOrKeep(file);
        m_settingsKept = !copy.has_value();
        reportLoadProblem(QStringLiteral("settings.json"), QStringLiteral("Failed to load settings: "), e,
                          QStringLiteral("settings"), copy);
        configuration.settings = Configuration::Settings::makeDefault();
    }

    QStringList entries;
    try {
        entries = fileops::list(path(kWorkspaces));
    } catch (const std::exception &e) {
        viewsMissed = true;
        reportLoadProblem(kWorkspaces, QStringLiteral("Failed to list the workspaces: "), e,
                          QStringLiteral("workspace"));
    }
    for (const QString &entry : entries) {
        const auto folderId = json::parseUuid(entry);
        const QString relative = kWorkspaces + QLatin1Char('/') + entry;
        const QString folder = path(relative);
        if (!folderId) {
            // A workspace copied by hand under another name: the user should learn it is not shown.
            if (fileops::exists(paths::join(folder, QStringLiteral("workspace.json")))) {
                const QString problem = relative +
                    QStringLiteral(": not named by a workspace id; left out and "
                                   "left as it is");
                log(QStringLiteral("Skipped workspace folder ") + problem);
                m_loadProblems.append(problem);
                const QString views = paths::join(folder, kViews);
                try {
                    viewsMissed = viewsMissed || (fileops::isFolder(views) && !fileops::list(views).isEmpty());
                } catch (const std::exception &) {
                    viewsMissed = true;
                }
            }
            continue;
        }
        // A copied folder holding a workspace already loaded stays as it is, records and all.
        std::optional<QUuid> claimed;
        try {
            claimed =
                decodeRecord<WorkspaceMetadata>(fileops::read(paths::join(folder, QStringLiteral("workspace.json"))))
                    .id;
        } catch (const std::exception &) {}
        if (claimed) {
            if (const auto first = m_folderNames.constFind(*claimed); first != m_folderNames.constEnd()) {
                const QString problem = relative + QStringLiteral(": holds the same workspace as ") + kWorkspaces +
                    QLatin1Char('/') + *first + QStringLiteral("; left out and left as it is");
                log(QStringLiteral("Skipped workspace folder ") + problem);
                m_loadProblems.append(problem);
                viewsMissed = true;
                continue;
            }
        }
        std::optional<Workspace> workspace;
        bool partial = false;
        bool readFailed = false;
        try {
            workspace = readWorkspaceFolder(folder, relative, &partial);
        } catch (const std::exception &e) {
            readFailed = true;
            // Only this workspace is left out; its file is kept beside itself, or, when even the
            // copy fails, never written over.
            const QString file = paths::join(folder, QStringLiteral("workspace.json"));
            const std::optional<QString> copy = copyAsideOrKeep(file);
            if (!copy) {
                m_keptWorkspaces.insert(*folderId);
            }
            reportLoadProblem(relative + QStringLiteral("/workspace.json"),
                              QStringLiteral("Failed to load workspace ") + entry + QStringLiteral(": "), e,
                              QStringLiteral("workspace"), copy);
        }
        QUuid id = *folderId;
        if (!workspace && !readFailed && holdsRecords(folder)) {
            const QString problem = relative +
                QStringLiteral(": holds records but no workspace.json; left out and "
                               "left as it is");
            log(QStringLiteral("Skipped workspace folder ") + problem);
            m_loadProblems.append(problem);
        }
        if (workspace) {
            id = workspace->id;
            if (partial) {
                // Records of it could not be listed: its workspace.json, which orders them, stays.
                m_keptWorkspaces.insert(id);
            }
            configuration.workspaces.append(std::move(*workspace));
        }
        if (!m_folderNames.contains(id)) {
            m_folderNames.insert(id, entry);
        }
        bool unlisted = false;
        const qsizetype problemsBefore = m_loadProblems.size();
        const QList<Layout> layouts = readLayouts(folder, relative, &unlisted);
        viewsMissed = viewsMissed || unlisted || m_loadProblems.size() != problemsBefore;
        for (const Layout &layout : layouts) {
            if (const auto first = m_layoutFiles.constFind(layout.id); first != m_layoutFiles.constEnd()) {
                const QString problem = relative + QLatin1Char('/') + kViews + QLatin1Char('/') +
                    json::uuidText(layout.id) + QStringLiteral(".json: a second copy of view ") +
                    json::uuidText(layout.id) + QStringLiteral(" (the first is ") +
                    QDir(m_folder).relativeFilePath(first->path) + QStringLiteral("); left out and left as it is");
                log(QStringLiteral("Skipped ") + problem);
                m_loadProblems.append(problem);
                continue;
            }
            m_layoutFiles.insert(layout.id, LayoutFile{entityFileIn(folder, layout.id, kViews), layout.workspaceId});
            configuration.layouts.append(layout);
        }
    }
    std::stable_sort(configuration.workspaces.begin(), configuration.workspaces.end(),
                     [](const Workspace &a, const Workspace &b) { return a.sortOrder < b.sortOrder; });
    m_readAllViews = !viewsMissed;
    return configuration;
}

Configuration::Settings FolderStorageManager::loadSettings()
{
    const QString file = path(QStringLiteral("settings.json"));
    m_settingsAsRead.reset();
    m_undecodedSettings.clear();
    if (!fileops::exists(file)) {
        return Configuration::Settings::makeDefault();
    }
    QStringList undecoded;
    const Configuration::Settings settings = decodeSettings(json::parseObject(fileops::read(file)), &undecoded);
    m_settingsAsRead = syncedSettingsJson(settings);
    m_undecodedSettings = undecoded;
    return settings;
}

std::optional<Workspace> FolderStorageManager::loadWorkspace(const QUuid &workspaceId)
{
    bool partial = false;
    return readWorkspaceFolder(workspaceFolder(workspaceId), {}, &partial);
}

namespace {

// The records of one kind in a workspace folder. A file that cannot be read is left out, and
// so is a folder that cannot be listed; each is logged and named in `problems` (when given).
template<class T>
QList<T> readKind(const QString &workspaceFolder, const QString &relative, const QString &kind, const QString &what,
                  const QString &tag, QStringList *problems, bool *unlisted)
{
    const auto report = [&](const QString &name, const std::exception &e) {
        bramblet::log(u"FolderStorage",
                      QStringLiteral("Failed to load ") + what + QLatin1Char(' ') + name + QStringLiteral(": ") +
                          errorDescription(e));
        CrashReporter::shared().captureFailure(CrashFailureOperation::configItemLoad, failureInfo(e), CrashLevel::error,
                                               {{QStringLiteral("entity"), tag}});
        if (problems != nullptr) {
            problems->append(paths::join(paths::join(relative, kind), name) + QStringLiteral(": ") +
                             errorDescription(e));
        }
    };
    QList<T> records;
    const QString folder = paths::join(workspaceFolder, kind);
    if (!fileops::exists(folder)) {
        return records;
    }
    QStringList names;
    try {
        names = fileops::list(folder);
    } catch (const std::exception &e) {
        *unlisted = true;
        report(QString(), e);
        return records;
    }
    for (const QString &name : names) {
        if (!name.endsWith(QStringLiteral(".json")) || name == QStringLiteral(".json")) {
            continue;
        }
        try {
            records.append(decodeRecord<T>(fileops::read(paths::join(folder, name))));
        } catch (const std::exception &e) {
            report(name, e);
        }
    }
    return records;
}

} // namespace

std::optional<Workspace> FolderStorageManager::readWorkspaceFolder(const QString &folder, const QString &relative,
                                                                   bool *partial)
{
    const QString file = paths::join(folder, QStringLiteral("workspace.json"));
    if (!fileops::exists(file)) {
        // Nothing there, or a folder we may not even look into.
        if (!relative.isEmpty() && fileops::exists(folder) && !QFileInfo(folder).isExecutable()) {
            fileops::read(file); // throws the reason
        }
        return std::nullopt;
    }
    const WorkspaceMetadata meta = decodeRecord<WorkspaceMetadata>(fileops::read(file));
    QStringList *problems = relative.isEmpty() ? nullptr : &m_loadProblems;
    Workspace w;
    w.id = meta.id;
    w.name = meta.name;
    w.color = meta.color;
    w.sortOrder = static_cast<decltype(w.sortOrder)>(meta.sortOrder);
    w.createdAt = meta.createdAt;
    w.updatedAt = meta.updatedAt;
    w.quickCommands = meta.quickCommands;
    w.links = meta.links;
    w.logPatterns = meta.logPatterns;
    w.projects = readKind<Service>(folder, relative, kProjects, QStringLiteral("project"), QStringLiteral("service"),
                                   problems, partial);
    // The user's order; services missing from it (added by hand or by an older version) follow
    // in listing order.
    std::stable_sort(w.projects.begin(), w.projects.end(), [&](const Service &a, const Service &b) {
        const auto rank = [&](const Service &s) {
            const qsizetype i = meta.projectOrder.indexOf(s.id);
            return i < 0 ? meta.projectOrder.size() : i;
        };
        return rank(a) < rank(b);
    });
    w.folders = readKind<Project>(folder, relative, kFolders, QStringLiteral("folder project"),
                                  QStringLiteral("folder"), problems, partial);
    sortByName(w.folders);
    w.jobs = readKind<Job>(folder, relative, kJobs, QStringLiteral("job"), QStringLiteral("job"), problems, partial);
    sortByName(w.jobs);
    return w;
}

QList<Service> FolderStorageManager::loadServices(const QUuid &workspaceId)
{
    bool unlisted = false;
    return readKind<Service>(workspaceFolder(workspaceId), {}, kProjects, QStringLiteral("project"),
                             QStringLiteral("service"), nullptr, &unlisted);
}

QList<Project> FolderStorageManager::loadProjects(const QUuid &workspaceId)
{
    bool unlisted = false;
    auto records = readKind<Project>(workspaceFolder(workspaceId), {}, kFolders, QStringLiteral("folder project"),
                                     QStringLiteral("folder"), nullptr, &unlisted);
    sortByName(records);
    return records;
}

QList<Job> FolderStorageManager::loadJobs(const QUuid &workspaceId)
{
    bool unlisted = false;
    auto records = readKind<Job>(workspaceFolder(workspaceId), {}, kJobs, QStringLiteral("job"), QStringLiteral("job"),
                                 nullptr, &unlisted);
    sortByName(records);
    return records;
}

QList<Layout> FolderStorageManager::readLayouts(const QString &folder, const QString &relative, bool *unlisted)
{
    auto records = readKind<Layout>(folder, relative, kViews, QStringLiteral("layout"), QStringLiteral("layout"),
                                    relative.isEmpty() ? nullptr : &m_loadProblems, unlisted);
    // Files written by hand or by older versions may hide panes where nothing could show them
    // again, or leave a device pane apart from its service pane.
    for (Layout &layout : records) {
        layout.root = layout.root.normalizingMinimized(false).normalized();
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const Layout &a, const Layout &b) { return a.order < b.order; });
    return records;
}

QList<Layout> FolderStorageManager::loadLayouts(const QUuid &workspaceId)
{
    bool unlisted = false;
    return readLayouts(workspaceFolder(workspaceId), {}, &unlisted);
}

QList<BrowserSession> FolderStorageManager::loadBrowserSessions(const QUuid &workspaceId)
{
    bool unlisted = false;
    return readKind<BrowserSession>(workspaceFolder(workspaceId), {}, kBrowsers, QStringLiteral("browser session"),
                                    QStringLiteral("browser_session"), nullptr, &unlisted);
}

// ---- saving -------------------------------------------------------------------------------

void FolderStorageManager::writeSettingsFile(const Configuration::Settings &settings)
{
    const QString file = path(QStringLiteral("settings.json"));
    QJsonObject written = syncedSettingsJson(settings);
    std::optional<QJsonObject> stored;
    if (fileops::exists(file)) {
        try {
            stored = json::parseObject(fileops::read(file));
        } catch (const std::exception &) {
            // Unreadable: copied aside by the load, replaced whole now.
        }
    }
    if (stored) {
        QJsonObject asRead;
        if (m_settingsAsRead) {
            asRead = *m_settingsAsRead;
        } else {
            try {
                asRead = syncedSettingsJson(decodeSettings(*stored, nullptr));
            } catch (const std::exception &) {}
        }
        written = keepStoredText(written, *stored, asRead);
        // Older versions kept this machine's sync status here.
        QJsonObject gitSync = written.value(QStringLiteral("gitSync")).toObject();
        gitSync.remove(QStringLiteral("lastSyncDate"));
        gitSync.remove(QStringLiteral("lastSyncError"));
        written.insert(QStringLiteral("gitSync"), gitSync);
    } else {
        // A new file names the folder it was made in, for older versions that read it.
        written.insert(QStringLiteral("configFolderPath"), settings.configFolderPath);
    }
    fileops::writeAtomically(file, encode(written));
    m_settingsAsRead = syncedSettingsJson(settings);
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

QList<QUuid> FolderStorageManager::orderKeepingUnreadServices(const QString &workspaceFolder, QList<QUuid> order)
{
    QList<QUuid> stored;
    try {
        stored = json::Reader(
                     json::parseObject(fileops::read(paths::join(workspaceFolder, QStringLiteral("workspace.json")))))
                     .uuidList(QStringLiteral("projectOrder"));
    } catch (const std::exception &) {
        return order;
    }
    // A service whose file is still there but could not be read keeps its place after the one it
    // followed, so that it comes back there once the file is mended.
    for (qsizetype i = 0; i < stored.size(); ++i) {
        if (order.contains(stored[i]) || !fileops::exists(entityFileIn(workspaceFolder, stored[i], kProjects))) {
            continue;
        }
        qsizetype at = 0;
        for (qsizetype j = i - 1; j >= 0; --j) {
            if (const qsizetype k = order.indexOf(stored[j]); k >= 0) {
                at = k + 1;
                break;
            }
        }
        order.insert(at, stored[i]);
    }
    return order;
}

void FolderStorageManager::writeWorkspaceRecords(const Workspace &workspace)
{
    const QString w = workspaceFolder(workspace.id);
    WorkspaceMetadata meta = WorkspaceMetadata::of(workspace);
    meta.projectOrder = orderKeepingUnreadServices(w, meta.projectOrder);
    writeRecord(paths::join(w, QStringLiteral("workspace.json")), meta);
    for (const Service &service : workspace.projects) {
        writeRecord(entityFileIn(w, service.id, kProjects), service);
    }
    if (!workspace.folders.isEmpty()) {
        fileops::makeFolder(paths::join(w, kFolders));
    }
    for (const Project &project : workspace.folders) {
        writeRecord(entityFileIn(w, project.id, kFolders), project);
    }
    if (!workspace.jobs.isEmpty()) {
        fileops::makeFolder(paths::join(w, kJobs));
    }
    for (const Job &job : workspace.jobs) {
        writeRecord(entityFileIn(w, job.id, kJobs), job);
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
        moveToBackups(w, QStringLiteral("deleted-workspace"));
    }
    m_folderNames.remove(workspaceId);
    // Views that lived in the removed folder are written to their own workspace from now on.
    m_layoutFiles.removeIf([&](const auto &entry) { return entry.value().path.startsWith(w + QLatin1Char('/')); });
}

void FolderStorageManager::saveService(const Service &service, const QUuid &workspaceId)
{
    ensureWorkspaceFolders(workspaceId);
    writeRecord(entityFilePath(service.id, workspaceId, kProjects), service);
}

void FolderStorageManager::deleteService(const QUuid &serviceId, const QUuid &workspaceId)
{
    deleteEntityFile(serviceId, workspaceId, kProjects);
}

void FolderStorageManager::moveService(const Service &service, const QUuid &fromWorkspaceId, const QUuid &toWorkspaceId)
{
    ensureWorkspaceFolders(toWorkspaceId);
    const QString old = entityFilePath(service.id, fromWorkspaceId, kProjects);
    const QString file = entityFilePath(service.id, toWorkspaceId, kProjects);
    writeRecord(file, service, old);
    if (old != file && fileops::exists(old)) {
        fileops::removeFile(old);
    }
}

void FolderStorageManager::writeLayoutFile(const Layout &layout, const QString &source)
{
    ensureWorkspaceFolders(layout.workspaceId);
    writeRecord(entityFilePath(layout.id, layout.workspaceId, kViews), layout, source);
}

void FolderStorageManager::saveLayout(const Layout &layout)
{
    // A view file found in another workspace's folder stays where it is until the view moves to
    // another workspace; then it is written to its new workspace and leaves the old place.
    const auto found = m_layoutFiles.constFind(layout.id);
    if (found != m_layoutFiles.constEnd()) {
        if (found->workspaceId == layout.workspaceId) {
            fileops::makeFolder(paths::parent(found->path));
            writeRecord(found->path, layout);
            return;
        }
        const QString old = found->path;
        m_layoutFiles.remove(layout.id);
        writeLayoutFile(layout, old);
        if (old != entityFilePath(layout.id, layout.workspaceId, kViews) && fileops::exists(old)) {
            fileops::removeFile(old);
        }
        return;
    }
    writeLayoutFile(layout);
}

void FolderStorageManager::deleteLayout(const QUuid &layoutId, const QUuid &workspaceId)
{
    const auto found = m_layoutFiles.constFind(layoutId);
    if (found != m_layoutFiles.constEnd() && found->workspaceId == workspaceId) {
        const QString file = found->path;
        m_layoutFiles.remove(layoutId);
        if (fileops::exists(file)) {
            fileops::removeFile(file);
        }
        return;
    }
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

namespace {

// Puts settings.json and the workspaces of a backup made by makeBackup back into `folder`.
void restoreImportBackup(const QString &folder, const QString &backup)
{
    for (const QString &item : {QStringLiteral("settings.json"), kWorkspaces}) {
        const QString current = paths::join(folder, item);
        if (fileops::exists(current)) {
            fileops::removeRecursively(current);
        }
        if (fileops::exists(paths::join(backup, item))) {
            fileops::copy(paths::join(backup, item), current);
        }
    }
    fileops::syncFolder(folder);
}

// After an import: the workspaces and records of `folder` that the imported document does not name.
void removeRecordsNotIn(const QString &folder, const Configuration &imported)
{
    // What the import does not hold leaves the folder. Task boards and browser sessions are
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
    for (const QString &entry : fileops::list(paths::join(folder, kWorkspaces))) {
        const auto id = json::parseUuid(entry);
        if (!id) {
            continue;
        }
        const QString workspaceFolder = paths::join(paths::join(folder, kWorkspaces), entry);
        if (!kept.contains(*id)) {
            fileops::removeRecursively(workspaceFolder);
            continue;
        }
        const QSet<QUuid> &ids = kept[*id];
        for (const QString &kind : {kProjects, kFolders, kJobs, kViews}) {
            const QString kindFolder = paths::join(workspaceFolder, kind);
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

} // namespace

void FolderStorageManager::importConfiguration(const QByteArray &data)
{
    // Decoding first: a bad document touches nothing.
    const Configuration imported = Configuration::fromJson(json::parseObject(data));
    // What the folder holds now is put aside, and put back if any write fails: an import is all
    // or nothing.
    const QString backup = makeBackup(QStringLiteral("before-import"));
    try {
        saveConfiguration(imported);
        removeRecordsNotIn(m_folder, imported);
    } catch (...) {
        try {
            restoreImportBackup(m_folder, backup);
        } catch (const std::exception &restoreError) {
            log(u"FolderStorage",
                QStringLiteral("Could not put %1 back after a failed import: %2")
                    .arg(backup, errorDescription(restoreError)));
        }
        throw;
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
    writeRecord(entityFilePath(job.id, workspaceId, kJobs), job);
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
    writeRecord(browserSessionFilePath(session.id, workspaceId), session);
}

QString FolderStorageManager::kanbanBoardPath(const QUuid &workspaceId) const
{
    return paths::join(workspaceFolder(workspaceId), QStringLiteral("kanban.json"));
}

std::optional<KanbanBoard> FolderStorageManager::loadKanbanBoard(const QUuid &workspaceId)
{
    const QString file = kanbanBoardPath(workspaceId);
    finishBoardWrites(file);
    m_cleanFiles.remove(file);
    if (!fileops::exists(file)) {
        return std::nullopt;
    }
    const std::optional<FileStamp> stamp = fileStamp(file);
    const QJsonObject onDisk = json::parseObject(fileops::read(file));
    KanbanBoard board = KanbanBoard::fromJson(onDisk);
    noteRead(file, stamp, onDisk, board.toJson());
    return board;
}

void FolderStorageManager::saveKanbanBoard(const KanbanBoard &board, const QUuid &workspaceId)
{
    ensureWorkspaceFolders(workspaceId);
    const QString file = kanbanBoardPath(workspaceId);
    finishBoardWrites(file);
    const QByteArray bytes = encodeRecord(file, board);
    fileops::writeAtomically(file, bytes);
    noteWritten(file);
}

QFuture<void> FolderStorageManager::saveKanbanBoardInBackground(const KanbanBoard &board, const QUuid &workspaceId)
{
    ensureWorkspaceFolders(workspaceId);
    const QString file = kanbanBoardPath(workspaceId);
    finishBoardWrites(file);
    QByteArray bytes = encodeRecord(file, board);
    QFuture<BoardWrite> write = QtConcurrent::run([file, bytes = std::move(bytes)]() -> BoardWrite {
        try {
            fileops::writeAtomically(file, bytes);
        } catch (const std::exception &e) {
            return BoardWrite{std::nullopt, errorDescription(e)}; // the previous file stays
        }
        return BoardWrite{fileStamp(file), QString()};
    });
    m_boardWrites.insert(file, write);
    return QFuture<void>(write);
}

void FolderStorageManager::finishBackgroundBoardSave(const QUuid &workspaceId)
{
    if (const std::optional<QString> failure = finishBoardWrites(kanbanBoardPath(workspaceId))) {
        throw StorageError(*failure);
    }
}

std::optional<QString> FolderStorageManager::finishBoardWrites(const QString &file)
{
    std::optional<QString> failure;
    for (auto it = m_boardWrites.begin(); it != m_boardWrites.end();) {
        if (!file.isEmpty() && it.key() != file) {
            ++it;
            continue;
        }
        it->waitForFinished();
        const BoardWrite written = it->result();
        if (written.failure.isEmpty()) {
            if (const auto clean = m_cleanFiles.find(it.key()); clean != m_cleanFiles.end()) {
                clean->stamp = written.stamp;
            }
        } else {
            // The file is as it was, and so is its stamp as noted.
            failure = written.failure;
        }
        it = m_boardWrites.erase(it);
    }
    return failure;
}

std::optional<QString> FolderStorageManager::preserveUnreadableKanbanBoard(const QUuid &workspaceId,
                                                                           const QDateTime &when)
{
    const QString file = kanbanBoardPath(workspaceId);
    finishBoardWrites(file);
    return fileops::copyAside(file, when);
}

std::optional<FolderStorageManager::FileStamp> FolderStorageManager::fileStamp(const QString &file)
{
    QFileInfo info(file);
    info.setCaching(false);
    if (!info.exists())
        return std::nullopt;
    return FileStamp{info.size(), info.lastModified().toMSecsSinceEpoch()};
}

namespace {

// Whether `stored` holds every key of `known`, through nested objects and list elements with an id,
// as the merge walks them: then the merge only adds the file's unknown keys, and adds the same ones
// at every later save, so it can be made member by member from the file as read. A known key the
// file left out is dropped again while the record holds what reading its absence gives, which
// depends on every save since: such a file goes through the tree.
bool holdsEveryKnownKey(const QJsonValue &stored, const QJsonValue &known)
{
    if (stored.isObject() && known.isObject()) {
        const QJsonObject storedObject = stored.toObject();
        const QJsonObject knownObject = known.toObject();
        for (auto it = knownObject.begin(); it != knownObject.end(); ++it) {
            const auto found = storedObject.constFind(it.key());
            if (found == storedObject.constEnd() || !holdsEveryKnownKey(*found, it.value()))
                return false;
        }
        return true;
    }
    if (stored.isArray() && known.isArray()) {
        const QJsonArray storedArray = stored.toArray();
        for (const QJsonValue &element : known.toArray()) {
            const QJsonValue id = element.toObject().value(QStringLiteral("id"));
            if (!element.isObject() || id.isUndefined())
                continue;
            const QJsonObject storedElement = elementWithId(storedArray, id);
            if (!storedElement.isEmpty() && !holdsEveryKnownKey(storedElement, element))
                return false;
        }
    }
    return true;
}

// What a save needs to write a record straight to text while its file holds `onDisk`, `known`
// being what this version makes of it: the file's members this version does not read, kept as
// they stand, and for each member whose stored value holds keys of another version inside, the
// merge of the record's member with the stored one. mergeUnknownKeys treats the outermost members
// one by one, so merging one member alone gives exactly that member of the whole merge. False
// when the file has to go through the tree.
bool keepUnknownKeys(const QJsonObject &onDisk, const QJsonObject &known, json::ProfileMembers &kept,
                     json::ProfileMemberMerges &merges)
{
    if (!holdsEveryKnownKey(onDisk, known))
        return false;
    for (auto it = onDisk.begin(); it != onDisk.end(); ++it) {
        if (!known.contains(it.key()))
            kept.append({it.key(), it.value()});
    }
    for (auto it = known.begin(); it != known.end(); ++it) {
        const QString key = it.key();
        const QJsonValue stored = onDisk.value(key);
        if (stored == it.value())
            continue;
        const QJsonObject storedMember{{key, stored}};
        const QJsonObject knownMember{{key, it.value()}};
        merges.insert(
            key, [key, storedMember, knownMember](const std::optional<QJsonValue> &mine) -> std::optional<QJsonValue> {
                QJsonObject writtenMember;
                if (mine)
                    writtenMember.insert(key, *mine);
                const QJsonObject merged = mergeUnknownKeys(writtenMember, storedMember, knownMember);
                const auto found = merged.constFind(key);
                return found == merged.constEnd() ? std::nullopt : std::optional<QJsonValue>(*found);
            });
    }
    return true;
}

} // namespace

void FolderStorageManager::noteRead(const QString &file, const std::optional<FileStamp> &stamp,
                                    const QJsonObject &onDisk, const QJsonObject &known)
{
    CleanFile clean{stamp, {}, {}};
    if (keepUnknownKeys(onDisk, known, clean.kept, clean.merges))
        m_cleanFiles.insert(file, std::move(clean));
    else
        m_cleanFiles.remove(file);
}

template<class T>
QByteArray FolderStorageManager::encodeRecord(const QString &file, const T &record)
{
    const auto clean = m_cleanFiles.constFind(file);
    if (clean != m_cleanFiles.constEnd() && clean->stamp == fileStamp(file))
        return record.profileText(clean->kept.isEmpty() ? nullptr : &clean->kept,
                                  clean->merges.isEmpty() ? nullptr : &clean->merges);
    // Not read yet, changed since, or holding a known key left out: keep what it holds now.
    const QJsonObject written = record.toJson();
    const QJsonObject merged =
        withUnknownKeysOf(file, written, [](const QJsonObject &o) { return T::fromJson(o).toJson(); });
    // Once written, the file holds the merged tree, which this version reads as `written`.
    CleanFile next;
    if (keepUnknownKeys(merged, written, next.kept, next.merges))
        m_cleanFiles.insert(file, std::move(next)); // its stamp once written
    else
        m_cleanFiles.remove(file);
    return json::profileBytes(merged);
}

void FolderStorageManager::noteWritten(const QString &file)
{
    if (const auto clean = m_cleanFiles.find(file); clean != m_cleanFiles.end())
        clean->stamp = fileStamp(file);
}

TransientState FolderStorageManager::loadTransientState()
{
    finishBackgroundSave();
    const QString file = path(QStringLiteral("state.json"));
    m_stateKept = false;
    m_cleanFiles.remove(file);
    if (!fileops::exists(file)) {
        m_cleanFiles.insert(file, CleanFile{});
        return TransientState::empty();
    }
    try {
        const std::optional<FileStamp> stamp = fileStamp(file);
        const QJsonObject onDisk = json::parseObject(fileops::read(file));
        TransientState state = TransientState::fromJson(onDisk);
        noteRead(file, stamp, onDisk, state.toJson());
        return state;
    } catch (const std::exception &e) {
        // Machine-local state may start afresh, but only once the unreadable file is kept beside
        // itself; when that fails, the file is never written over.
        const std::optional<QString> copy = copyAsideOrKeep(file);
        m_stateKept = !copy.has_value();
        log(QStringLiteral("Failed to load state: ") + errorDescription(e) +
            (copy ? QStringLiteral("; kept a copy at ") + *copy
                  : QStringLiteral("; no copy could be made, so it is left as it is")));
        throw;
    }
}

void FolderStorageManager::saveTransientState(const TransientState &state)
{
    finishBackgroundSave();
    if (m_stateKept) {
        throw StorageError(QStringLiteral("state.json could not be read or copied aside, so it is kept as it is"));
    }
    const QString file = path(QStringLiteral("state.json"));
    const QByteArray bytes = encodeRecord(file, state);
    ensureProfileFolders();
    fileops::writeAtomically(file, bytes);
    noteWritten(file);
}

void FolderStorageManager::saveTransientStateInBackground(const TransientState &state)
{
    finishBackgroundSave();
    if (m_stateKept) {
        throw StorageError(QStringLiteral("state.json could not be read or copied aside, so it is kept as it is"));
    }
    const QString file = path(QStringLiteral("state.json"));
    QByteArray bytes = encodeRecord(file, state);
    ensureProfileFolders();
    m_stateWrite = QtConcurrent::run([file, bytes = std::move(bytes)]() -> std::optional<FileStamp> {
        try {
            fileops::writeAtomically(file, bytes);
        } catch (const std::exception &) {
            return std::nullopt; // the previous file stays, as after a failed save
        }
        return fileStamp(file);
    });
}

void FolderStorageManager::finishBackgroundSave()
{
    if (!m_stateWrite.isValid()) {
        return;
    }
    m_stateWrite.waitForFinished();
    const std::optional<FileStamp> written = m_stateWrite.result();
    m_stateWrite = {};
    // A failed write left the file as it was, and its stamp as noted.
    const auto clean = m_cleanFiles.find(path(QStringLiteral("state.json")));
    if (written && clean != m_cleanFiles.end()) {
        clean->stamp = written;
    }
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

QString FolderStorageManager::moveToBackups(const QString &item, const QString &label)
{
    finishBoardWrites(); // a board file is moved or copied whole, never mid-write
    finishBackgroundSave();
    const QString folder =
        path(QStringLiteral("backups/") +
             QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyy-MM-dd-HHmmss")) +
             QLatin1Char('-') + label);
    fileops::makeFolder(folder);
    const QString name = QFileInfo(item).fileName();
    QString target = paths::join(folder, name);
    for (int n = 2; fileops::exists(target); ++n) {
        target = paths::join(folder, name + QStringLiteral("-%1").arg(n));
    }
    // One rename within the profile: the whole folder arrives or none of it moves.
    if (!QDir().rename(item, target)) {
        throw StorageError(QStringLiteral("Could not move %1 to %2").arg(item, target));
    }
    fileops::syncFolder(folder);
    fileops::syncFolder(paths::parent(item));
    return target;
}

QString FolderStorageManager::makeBackup(const QString &label)
{
    finishBoardWrites(); // a board file is moved or copied whole, never mid-write
    finishBackgroundSave();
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
                             "# Usage metrics, the memory log and the session log (local only)\n"
                             "/metrics/\n"
                             "/session-log.jsonl\n"
                             "/agent-metrics/\n"
                             "\n"
                             "# The API's port and the process groups services started (local only)\n"
                             "/api-port\n"
                             "/.api-port-*\n"
                             "/process-groups.json\n"
                             "/process-groups.json.*\n"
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
        {"/metrics/",
         "# Usage metrics, the memory log and the session log (local only)\n"
         "/metrics/\n/session-log.jsonl\n/agent-metrics/\n"},
        {"/api-port",
         "# The API's port and the process groups services started (local only)\n"
         "/api-port\n/.api-port-*\n/process-groups.json\n/process-groups.json.*\n"},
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
