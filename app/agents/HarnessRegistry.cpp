/*
 * Builds the set of harness definitions from two folders of JSON files and answers lookups from
 * it. Each file is read, decoded and validated by itself, and one that fails becomes an error
 * entry while the rest go on. A load works on local containers, merging by id, and only at the end
 * takes the lock to replace the members. Lookups take the same lock and return copies, so a result
 * stays usable after a later load.
 */
#include "agents/HarnessRegistry.h"

#include "agents/HarnessValidation.h"
#include "model/ProfileManager.h"

#include "model/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>
#include <mutex>

// Outside any namespace, as the resource registration requires.
static void registerAgentResources()
{
    Q_INIT_RESOURCE(bramblet_agents_resources);
}

namespace bramblet {

namespace {

void printLine(const QString &line)
{
    logLine(line);
}

} // namespace

HarnessRegistry &HarnessRegistry::shared()
{
    // The load runs inside the static initialiser, so threads that arrive during the first call
    // wait and then see a filled registry.
    static HarnessRegistry *registry = [] {
        auto *made = new HarnessRegistry(defaultFolders());
        made->load();
        return made;
    }();
    return *registry;
}

void HarnessRegistry::registerShippedFiles()
{
    // Several callers may ask for the shipped files, from any thread; the registration still runs
    // once.
    static std::once_flag once;
    std::call_once(once, registerAgentResources);
}

HarnessRegistry::Folders HarnessRegistry::defaultFolders()
{
    // A static library's resources are registered by hand before the first read.
    registerShippedFiles();
    return Folders{QStringLiteral(":/Harnesses"), ProfileManager::shared().rootPath() + QStringLiteral("/harnesses")};
}

HarnessRegistry::HarnessRegistry(Folders folders)
    : m_folders(std::move(folders))
{}

// Each stage, from opening to validation, ends in a LoadError with its own reason, so the caller
// gets either a usable definition or one line to show.
std::variant<HarnessDefinition, HarnessRegistry::LoadError> HarnessRegistry::loadDefinition(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return LoadError{path, file.errorString()};
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return LoadError{path, file.errorString()};
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return LoadError{
            path,
            QStringLiteral("not valid JSON: %1 at offset %2").arg(parseError.errorString()).arg(parseError.offset)};
    HarnessDefinition definition;
    try {
        // A document that is not an object is passed on as an array value, so the decoder receives
        // a JSON value in both cases.
        definition = HarnessDefinition::fromJson(document.isObject() ? QJsonValue(document.object())
                                                                     : QJsonValue(document.array()));
    } catch (const std::exception &error) {
        return LoadError{path, HarnessDefinition::decodingReason(error)};
    }
    if (const auto message = validateHarnessDefinition(definition))
        return LoadError{path, *message};
    return definition;
}

void HarnessRegistry::loadFolder(const QString &folder, QMap<QString, Entry> &entries, QList<LoadError> &errors)
{
    if (folder.isEmpty())
        return;
    QDir dir(folder);
    // Hidden entries are left out; QDir::Name would sort case-insensitively with some flags, so
    // the plain comparison is done here.
    QStringList names = dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    // The order matters when two files in one folder share an id, since the later one wins. The
    // comparison is by character code: "B.json" comes before "a.json".
    std::stable_sort(names.begin(), names.end(),
                     [](const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseSensitive) < 0; });
    for (const QString &name : names) {
        if (QFileInfo(name).suffix().toLower() != QLatin1String("json"))
            continue;
        const QString path = dir.filePath(name);
        auto result = loadDefinition(path);
        if (auto *definition = std::get_if<HarnessDefinition>(&result)) {
            // Copied out first, because the definition is moved into the entry on the next line.
            const QString id = definition->id;
            // Keyed by the id inside the file, not the file name. Inserting replaces an earlier
            // entry together with its path, which is how a user file takes over a shipped id.
            entries.insert(id, Entry{std::move(*definition), path});
        } else {
            errors.append(std::get<LoadError>(result));
        }
    }
}

void HarnessRegistry::load()
{
    QMap<QString, Entry> entries;
    QList<LoadError> errors;
    if (!m_folders.bundled.isEmpty() && QFileInfo(m_folders.bundled).isDir())
        loadFolder(m_folders.bundled, entries, errors);
    else
        printLine(QStringLiteral("[Harness] bundled Harnesses folder missing"));
    // Must be taken between the two folder loads; after the second one, ids from the user's folder
    // would count as bundled. An id the user has replaced stays in this set, so it can be both
    // bundled and user defined.
    QSet<QString> bundled;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        bundled.insert(it.key());
    loadFolder(m_folders.user, entries, errors);

    QList<HarnessDefinition> sorted;
    QMap<QString, HarnessDefinition> byId;
    QMap<QString, QString> urls;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        sorted.append(it->definition);
        byId.insert(it.key(), it->definition);
        urls.insert(it.key(), it->fileURL);
    }
    // The entries arrive in id order from the map and the sort is stable, so definitions that
    // sortsBefore ranks equal stay in id order.
    std::stable_sort(sorted.begin(), sorted.end(), HarnessDefinition::sortsBefore);
    for (const LoadError &error : errors)
        printLine(QStringLiteral("[Harness] skipped %1: %2").arg(QFileInfo(error.fileURL).fileName(), error.reason));

    // Taken only now, so file reading, sorting and logging do not hold up readers. All five
    // members must change under this one lock, or a reader could pair a new definition with an old
    // list.
    std::lock_guard guard(m_lock);
    m_definitionsById = std::move(byId);
    m_fileURLsById = std::move(urls);
    m_bundledIds = std::move(bundled);
    m_sortedDefinitions = std::move(sorted);
    m_errors = std::move(errors);
}

std::optional<HarnessDefinition> HarnessRegistry::definition(const QString &id) const
{
    std::lock_guard guard(m_lock);
    const auto it = m_definitionsById.constFind(id);
    if (it == m_definitionsById.cend())
        return std::nullopt;
    return *it;
}

std::optional<QString> HarnessRegistry::fileURL(const QString &id) const
{
    std::lock_guard guard(m_lock);
    const auto it = m_fileURLsById.constFind(id);
    if (it == m_fileURLsById.cend())
        return std::nullopt;
    return *it;
}

bool HarnessRegistry::isUserDefined(const QString &id) const
{
    // fileURL takes and releases the lock itself. The mutex is not recursive, so this method must
    // not hold it; m_folders is const and needs no lock.
    const auto url = fileURL(id);
    if (!url)
        return false;
    // Both sides are made absolute and cleaned, so a trailing slash or ".." in the configured
    // folder does not spoil the comparison.
    return QDir::cleanPath(QFileInfo(*url).absolutePath()) == QDir::cleanPath(QDir(m_folders.user).absolutePath());
}

QList<HarnessDefinition> HarnessRegistry::sortedDefinitions() const
{
    std::lock_guard guard(m_lock);
    return m_sortedDefinitions;
}

QList<HarnessRegistry::LoadError> HarnessRegistry::errors() const
{
    std::lock_guard guard(m_lock);
    return m_errors;
}

QSet<QString> HarnessRegistry::bundledIds() const
{
    std::lock_guard guard(m_lock);
    return m_bundledIds;
}

bool HarnessRegistry::isBundled(const QString &id) const
{
    std::lock_guard guard(m_lock);
    return m_bundledIds.contains(id);
}

} // namespace bramblet
