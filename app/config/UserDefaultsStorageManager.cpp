/*
 * Keeps the whole configuration as one JSON document under a single settings key, and each
 * workspace's kanban board under a key of its own. Saving or deleting a part reads the document
 * afresh, edits it in memory and writes all of it back; no copy is held between calls. An import
 * skips the read, since it replaces everything. Plain loading tolerates an undecodable document,
 * while the changing methods let the error through.
 */
#include "config/UserDefaultsStorageManager.h"

#include "config/FolderStorageManager.h"
#include "config/StorageError.h"
#include "model/Json.h"
#include "model/Log.h"
#include "telemetry/CrashReporter.h"

#include <QLocale>

namespace bramblet {

namespace {

const QString kKey = QString::fromLatin1(UserDefaultsStorageManager::configurationKey);

} // namespace

UserDefaultsStorageManager::UserDefaultsStorageManager(QSettings &defaults)
    : m_defaults(defaults)
{}

QString UserDefaultsStorageManager::boardKey(const QUuid &workspaceId)
{
    return QStringLiteral("dev.bramblet.kanban.") + json::uuidText(workspaceId);
}

Configuration UserDefaultsStorageManager::emptyDocument()
{
    Configuration c;
    c.version = QStringLiteral("1.0");
    c.settings = Configuration::Settings::makeDefault();
    return c;
}

// A document that cannot be decoded is logged and reported, and the caller gets the empty default
// instead of an exception. The stored bytes are not touched here.
Configuration UserDefaultsStorageManager::loadConfiguration()
{
    const QByteArray data = m_defaults.value(kKey).toByteArray();
    if (data.isEmpty()) {
        return emptyDocument();
    }
    try {
        return Configuration::fromJson(json::parseObject(data));
    } catch (const std::exception &e) {
        log(u"UserDefaultsStorage", QStringLiteral("Failed to decode configuration: ") + errorDescription(e));
        CrashReporter::shared().captureFailure(CrashFailureOperation::configLoad, failureInfo(e), CrashLevel::error,
                                               {{QStringLiteral("entity"), QStringLiteral("legacy_configuration")}});
        return emptyDocument();
    }
}

// Unlike loadConfiguration, this lets a decoding error reach the caller. Falling back to the empty
// document here would make the following store() overwrite the unreadable one, losing everything
// in it.
Configuration UserDefaultsStorageManager::documentForChange()
{
    const QByteArray data = m_defaults.value(kKey).toByteArray();
    if (data.isEmpty()) {
        return emptyDocument();
    }
    return Configuration::fromJson(json::parseObject(data));
}

void UserDefaultsStorageManager::store(const Configuration &configuration)
{
    m_defaults.setValue(kKey, FolderStorageManager::encode(configuration.toJson()));
    // Writes the change out now instead of waiting for the event loop to do it.
    m_defaults.sync();
}

void UserDefaultsStorageManager::saveSettings(const Configuration::Settings &settings)
{
    Configuration c = documentForChange();
    c.settings = settings;
    store(c);
}

void UserDefaultsStorageManager::saveWorkspace(const Workspace &workspace)
{
    Configuration c = documentForChange();
    bool replaced = false;
    for (Workspace &w : c.workspaces) {
        if (w.id == workspace.id) {
            // Replaced in place, so an edited workspace keeps its position in the list; an unknown
            // id is appended below.
            w = workspace;
            replaced = true;
            break;
        }
    }
    if (!replaced) {
        c.workspaces.append(workspace);
    }
    store(c);
}

void UserDefaultsStorageManager::deleteWorkspace(const QUuid &workspaceId)
{
    Configuration c = documentForChange();
    c.workspaces.removeIf([&](const Workspace &w) { return w.id == workspaceId; });
    // Layouts sit beside the workspaces in the document, linked only by workspaceId, so without
    // this they would outlive their workspace.
    c.layouts.removeIf([&](const Layout &l) { return l.workspaceId == workspaceId; });
    store(c);
}

// Services live in the projects list of their workspace. When no workspace has the given id, the
// loop ends without storing and the document stays as it was.
void UserDefaultsStorageManager::saveService(const Service &service, const QUuid &workspaceId)
{
    Configuration c = documentForChange();
    for (Workspace &w : c.workspaces) {
        if (w.id != workspaceId) {
            continue;
        }
        bool replaced = false;
        for (Service &s : w.projects) {
            if (s.id == service.id) {
                s = service;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            w.projects.append(service);
        }
        store(c);
        return;
    }
}

void UserDefaultsStorageManager::deleteService(const QUuid &serviceId, const QUuid &workspaceId)
{
    Configuration c = documentForChange();
    for (Workspace &w : c.workspaces) {
        if (w.id == workspaceId) {
            w.projects.removeIf([&](const Service &s) { return s.id == serviceId; });
            store(c);
            return;
        }
    }
}

void UserDefaultsStorageManager::saveLayout(const Layout &layout)
{
    Configuration c = documentForChange();
    bool replaced = false;
    for (Layout &l : c.layouts) {
        if (l.id == layout.id) {
            l = layout;
            replaced = true;
            break;
        }
    }
    if (!replaced) {
        c.layouts.append(layout);
    }
    store(c);
}

// The workspace id is not needed: layouts form one list for the whole document and are matched by
// their own id.
void UserDefaultsStorageManager::deleteLayout(const QUuid &layoutId, const QUuid &)
{
    Configuration c = documentForChange();
    c.layouts.removeIf([&](const Layout &l) { return l.id == layoutId; });
    store(c);
}

// Decodes and encodes again rather than handing out the stored bytes, so an export with nothing
// stored yet is the default document.
QByteArray UserDefaultsStorageManager::exportConfiguration()
{
    return FolderStorageManager::encode(loadConfiguration().toJson());
}

void UserDefaultsStorageManager::importConfiguration(const QByteArray &data)
{
    // Parsing finishes before store() runs, so malformed input throws and leaves the stored
    // document in place.
    store(Configuration::fromJson(json::parseObject(data)));
}

QString UserDefaultsStorageManager::storageDescription() const
{
    return QStringLiteral("App Storage (UserDefaults)");
}

// Empty means no board is stored; a board that cannot be decoded throws, which lets the caller
// tell the two apart.
std::optional<KanbanBoard> UserDefaultsStorageManager::loadKanbanBoard(const QUuid &workspaceId)
{
    const QByteArray data = m_defaults.value(boardKey(workspaceId)).toByteArray();
    if (data.isEmpty()) {
        return std::nullopt;
    }
    return KanbanBoard::fromJson(json::parseObject(data));
}

void UserDefaultsStorageManager::saveKanbanBoard(const KanbanBoard &board, const QUuid &workspaceId)
{
    m_defaults.setValue(boardKey(workspaceId), FolderStorageManager::encode(board.toJson()));
    m_defaults.sync();
}

// Copies the raw value, without decoding it, to a new key and returns that key; the original entry
// stays. Returns nothing when the workspace has no entry.
std::optional<QString> UserDefaultsStorageManager::preserveUnreadableKanbanBoard(const QUuid &workspaceId,
                                                                                 const QDateTime &when)
{
    const QString key = boardKey(workspaceId);
    if (!m_defaults.contains(key)) {
        return std::nullopt;
    }
    const QString first = key + QStringLiteral(".unreadable-") +
        QLocale::c().toString(when.toLocalTime(), QStringLiteral("yyyyMMdd-HHmmss"));
    QString candidate = first;
    // Keeps earlier copies from being overwritten: if the key ending in -140509 is taken, the next
    // copy made in that second ends in -140509-2, then -140509-3.
    for (int n = 2; m_defaults.contains(candidate); ++n) {
        candidate = first + QLatin1Char('-') + QString::number(n);
    }
    m_defaults.setValue(candidate, m_defaults.value(key));
    m_defaults.sync();
    return candidate;
}

} // namespace bramblet
