/*
 * Answers what the program needs to know about an agent type: its names and action texts, where
 * its executable is, and which icon to show. Definitions come from the harness registry, with a
 * made-up one for ids it doesn't hold. An executable is looked for in the cache, then in a list of
 * likely paths, and last by running which with a widened PATH. That last step can take seconds, so
 * on the main thread it is handed to the thread pool and a later call picks up the result. Path
 * results and candidate lists are shared by all threads behind locks.
 */
#include "agents/AgentTypeInfo.h"

#include "agents/HarnessIconStore.h"
#include "agents/HarnessValidation.h"
#include "processes/ProcessGroups.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QThreadPool>

#include <mutex>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace bramblet::AgentTypeInfo {

// For an unregistered id the id itself serves as name and binary, so callers get a usable
// definition and the lookup tries a program of that name.
HarnessDefinition harness(const AgentType &type, const HarnessRegistry &registry)
{
    if (auto definition = registry.definition(type.id()))
        return *definition;
    HarnessDefinition fallback;
    fallback.id = type.id();
    fallback.name = type.id();
    fallback.binary = type.id();
    fallback.symbol = QStringLiteral("terminal");
    return fallback;
}

QString displayName(const AgentType &type, const HarnessRegistry &registry)
{
    return harness(type, registry).name;
}

// Asks the registry directly, not harness(): an unregistered type has no session data and can't
// fork. An empty fork entry counts as none.
bool supportsFork(const AgentType &type, const HarnessRegistry &registry)
{
    const auto definition = registry.definition(type.id());
    return definition && definition->session && definition->session->fork && !definition->session->fork->isEmpty();
}

// An empty binary marks a plain terminal. An unregistered id still counts as a program, since its
// fallback binary is the id.
bool runsProgram(const AgentType &type, const HarnessRegistry &registry)
{
    return !harness(type, registry).binary.isEmpty();
}

// The texts are filled in by position, so their order must match the fields of SessionActionTexts.
SessionActionTexts sessionActionTexts(const AgentType &type, const HarnessRegistry &registry)
{
    if (runsProgram(type, registry)) {
        return {QStringLiteral("New session (fresh context)"), QStringLiteral("Start (resume session)"),
                QStringLiteral("Restart (resume session)"), QStringLiteral("Stop agent"),
                QStringLiteral("Close agent")};
    }
    return {QStringLiteral("New terminal"), QStringLiteral("Start terminal"), QStringLiteral("Restart terminal"),
            QStringLiteral("Stop terminal"), QStringLiteral("Close terminal")};
}

// The user-defined check comes first, so an id that is both bundled and redefined by the user is
// reported as custom, and ids the user made up don't appear in the result.
QString analyticsKind(const AgentType &type, const HarnessRegistry &registry)
{
    if (registry.isUserDefined(type.id()) || !registry.isBundled(type.id()))
        return QStringLiteral("custom");
    return runsProgram(type, registry) ? type.id() : QStringLiteral("shell");
}

QList<AgentType> allRegistered(const HarnessRegistry &registry)
{
    QList<AgentType> types;
    for (const auto &definition : registry.sortedDefinitions())
        types.append(AgentType(definition.id));
    return types;
}

} // namespace bramblet::AgentTypeInfo

namespace bramblet::AgentTypeInfo {

namespace {

// Both caches live for the process. Each has its own lock, and no code holds one while taking
// the other or while a search runs.
struct ExecutableCache {
    std::mutex lock;
    QHash<QString, QString> paths; // type id -> path, or "" when the search found nothing
    // Unset means the shell has not been asked yet; an empty list means it was asked and gave
    // nothing, and that answer is kept until the cache is cleared.
    std::optional<QStringList> loginShellPath;
};
ExecutableCache &executableCache()
{
    // Never deleted, so a search still running on a pool thread at exit doesn't reach a destroyed
    // cache.
    static auto *cache = new ExecutableCache;
    return *cache;
}

// Keyed by binary name, not type id. The lists hold places to look, not findings, and
// clearExecutableCache leaves them alone.
struct CandidateCache {
    std::mutex lock;
    QHash<QString, QStringList> candidates;
};
CandidateCache &candidateCache()
{
    static auto *cache = new CandidateCache;
    return *cache;
}

// Links are followed, so a link to a program counts. The isFile test keeps out folders, which
// usually carry the execute bit too.
bool isExecutableFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

QString home()
{
    return QDir::homePath();
}

QStringList inheritedPathEntries()
{
    QStringList entries;
    for (const auto &entry : qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts))
        entries.append(entry);
    return entries;
}

// Keeps the first occurrence, because the order decides which program is found: a, b, a becomes a,
// b.
QStringList withoutDuplicates(const QStringList &items)
{
    QStringList out;
    for (const auto &item : items)
        if (!out.contains(item))
            out.append(item);
    return out;
}

// Three answers: none when no search has been stored, empty text when a search found nothing,
// otherwise the path, which may have gone stale.
std::optional<QString> cachedEntry(const QString &id)
{
    auto &cache = executableCache();
    std::lock_guard guard(cache.lock);
    const auto found = cache.paths.constFind(id);
    if (found == cache.paths.cend())
        return std::nullopt;
    return *found;
}

void storeEntry(const QString &id, const QString &path)
{
    auto &cache = executableCache();
    std::lock_guard guard(cache.lock);
    cache.paths.insert(id, path);
}

// Without an application object this is false, so the caller searches at once instead of
// deferring.
bool onMainThread()
{
    const auto *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// The deferred half of executablePath. Empty text is stored on failure too, so later calls know
// that the search was done.
void refreshExecutablePath(const QString &id, const QString &name)
{
    storeEntry(id, locateWithWhich(name).value_or(QString()));
}

// A process that must not hang a lookup: killed with its group after the time-out.
std::optional<QByteArray> runBriefly(const QString &program, const QStringList &arguments,
                                     const QProcessEnvironment &environment, int timeoutMs)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A shell or profile script that reads input gets end of file at once and doesn't wait for the
    // time-out.
    process.setStandardInputFile(QProcess::nullDevice());
    // Makes the child the leader of its own process group, whose id is then its process id. The
    // kill below relies on that to reach whatever the child has started.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start();
    if (!process.waitForStarted(timeoutMs))
        return std::nullopt;
    if (!process.waitForFinished(timeoutMs)) {
        ProcessGroups::machine()->signalGroup(std::int32_t(process.processId()), SIGKILL);
        // Collects the killed process before the QProcess object is destroyed.
        process.waitForFinished(1000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAll();
}

// Applies to starting and to finishing separately, so with the last wait of 1000 ms one run can
// block for about 21 seconds at worst.
constexpr int kSearchTimeoutMs = 10000;

} // namespace

// Likely places in order of preference, whether or not anything is there. For a binary foo the
// list starts with ~/.local/bin/foo, includes ~/.foo/bin/foo, and ends with foo in each inherited
// PATH folder.
QStringList candidatePaths(const QString &name)
{
    auto &cache = candidateCache();
    {
        std::lock_guard guard(cache.lock);
        if (const auto found = cache.candidates.constFind(name); found != cache.candidates.cend())
            return *found;
    }
    QStringList paths{
        home() + QStringLiteral("/.local/bin/") + name,
        QStringLiteral("/usr/local/bin/") + name,
        QStringLiteral("/usr/bin/") + name,
        home() + QStringLiteral("/.npm-global/bin/") + name,
        home() + QStringLiteral("/.") + name + QStringLiteral("/bin/") + name,
    };
    for (const auto &entry : inheritedPathEntries())
        paths.append(QDir(entry).filePath(name));
    paths = withoutDuplicates(paths);
    std::lock_guard guard(cache.lock);
    // Two threads may compute a list at once; the first stored stays.
    return *cache.candidates.insert(name, cache.candidates.value(name, paths));
}

QStringList loginShellPathEntries()
{
    auto &cache = executableCache();
    {
        std::lock_guard guard(cache.lock);
        if (cache.loginShellPath)
            return *cache.loginShellPath;
    }
    QString shell = qEnvironmentVariable("SHELL");
    if (shell.isEmpty())
        shell = QStringLiteral("/bin/sh");
    QStringList entries;
    // A desktop session may have started us with a shorter PATH than the user's terminals have.
    if (const auto out =
            runBriefly(shell, {QStringLiteral("-l"), QStringLiteral("-c"), QStringLiteral("printf %s \"$PATH\"")},
                       QProcessEnvironment::systemEnvironment(), kSearchTimeoutMs)) {
        // Profile scripts may print; PATH is the last line.
        const QString text = QString::fromUtf8(*out).trimmed();
        // If a profile prints a greeting line and then /usr/bin:/bin arrives, only the last line
        // is split, giving /usr/bin and /bin.
        entries = text.section(u'\n', -1).split(u':', Qt::SkipEmptyParts);
    }
    // The shell ran without the lock held, so two threads may both have asked it; the later answer
    // stays. A failed run is stored as an empty list.
    std::lock_guard guard(cache.lock);
    cache.loginShellPath = entries;
    return entries;
}

// May start a login shell as well as which, and waits for both, so executablePath keeps it off the
// main thread.
std::optional<QString> locateWithWhich(const QString &name)
{
    if (name.isEmpty())
        return std::nullopt;
    QStringList search{QStringLiteral("/usr/local/bin"),
                       QStringLiteral("/usr/local/sbin"),
                       QStringLiteral("/usr/bin"),
                       QStringLiteral("/bin"),
                       QStringLiteral("/usr/sbin"),
                       QStringLiteral("/sbin"),
                       home() + QStringLiteral("/.local/bin"),
                       home() + QStringLiteral("/.npm-global/bin")};
    // Appended after the fixed folders, so for a program present in several places the fixed ones
    // win, then our own PATH, then the login shell's.
    search += inheritedPathEntries();
    search += loginShellPathEntries();
    search = withoutDuplicates(search);

    QString which = QStringLiteral("/usr/bin/which");
    if (!isExecutableFile(which))
        which = QStringLiteral("/bin/which");
    auto environment = QProcessEnvironment::systemEnvironment();
    // which searches the PATH of its own environment, so the widened list is handed over there.
    environment.insert(QStringLiteral("PATH"), search.join(u':'));
    const auto out = runBriefly(which, {name}, environment, kSearchTimeoutMs);
    if (!out)
        return std::nullopt;
    QString text = QString::fromUtf8(*out).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // With several lines the first is taken. Error output is merged in, so the line may be a
    // message; the check below accepts it only if it names an executable file.
    text = text.section(u'\n', 0, 0);
    return isExecutableFile(text) ? std::optional(text) : std::nullopt;
}

std::optional<QString> executablePath(const AgentType &type, const HarnessRegistry &registry)
{
    const QString name = harness(type, registry).binary;
    if (name.isEmpty())
        return std::nullopt;
    // The file is checked again on each call, because the program may have been removed since its
    // path was stored.
    if (const auto entry = cachedEntry(type.id()); entry && isExecutableFile(*entry))
        return entry;
    for (const auto &candidate : candidatePaths(name)) {
        if (isExecutableFile(candidate)) {
            // Also overwrites an earlier "nothing found", so a program installed later in one of
            // these places is picked up without clearing the cache.
            storeEntry(type.id(), candidate);
            return candidate;
        }
    }
    // An earlier search (or a path gone since) answers without a new search.
    if (const auto entry = cachedEntry(type.id()))
        return isExecutableFile(*entry) ? entry : std::nullopt;
    if (onMainThread()) {
        // The lambda holds copies of id and name, because the caller's type may be gone by the
        // time it runs. None returned here means "not known yet".
        QThreadPool::globalInstance()->start([id = type.id(), name] { refreshExecutablePath(id, name); });
        return std::nullopt;
    }
    const auto found = locateWithWhich(name);
    storeEntry(type.id(), found.value_or(QString()));
    return found;
}

// A plain terminal needs no program and counts as installed. On the main thread, false can also
// mean that the search is still running.
bool isInstalled(const AgentType &type, const HarnessRegistry &registry)
{
    return !runsProgram(type, registry) || executablePath(type, registry).has_value();
}

void clearExecutableCache()
{
    auto &cache = executableCache();
    std::lock_guard guard(cache.lock);
    cache.paths.clear();
    // An install may also have changed the login shell's PATH.
    cache.loginShellPath.reset();
}

namespace {

// Accepts only base64 data URLs of an image type; a malformed header, bad base64, empty data or an
// undecodable image gives none.
std::optional<HarnessIcon> decodeDataUrl(const QString &url)
{
    if (!url.startsWith(QLatin1String("data:image/")))
        return std::nullopt;
    const qsizetype comma = url.indexOf(u',');
    if (comma < 0 || !url.left(comma).endsWith(QLatin1String(";base64")))
        return std::nullopt;
    const auto decoded =
        QByteArray::fromBase64Encoding(url.mid(comma + 1).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    QByteArray bytes = decoded.decoded;
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // SVG images are marked as templates, other formats are not.
    return HarnessIcon{image, url.startsWith(QLatin1String("data:image/svg"))};
}

} // namespace

// The first match wins: the image stored for this type, then the definition's icon if brand icons
// are on, then its symbol. An icon that can't be decoded falls through to the symbol.
AgentIcon icon(const AgentType &type, const HarnessIconStore &icons, const SymbolKnown &symbolKnown,
               const HarnessRegistry &registry)
{
    if (const auto own = icons.image(type.id()))
        return {AgentIcon::Kind::image, own->image, own->isTemplate, {}};
    const auto definition = registry.definition(type.id());
    if (icons.usesBrandIcons() && definition && definition->icon) {
        const QString &text = *definition->icon;
        // The 6 is the length of "asset:", so asset:foo yields the name foo.
        if (text.startsWith(QLatin1String("asset:")))
            return {AgentIcon::Kind::asset, {}, true, text.mid(6)};
        // Validation has usually decoded it already.
        auto &cache = HarnessIconCache::shared();
        if (const auto found = cache.find(text))
            return {AgentIcon::Kind::image, found->image, found->isTemplate, {}};
        if (const auto decoded = decodeDataUrl(text)) {
            cache.insert(text, *decoded);
            return {AgentIcon::Kind::image, decoded->image, decoded->isTemplate, {}};
        }
    }
    QString symbol = definition && definition->symbol ? *definition->symbol : QString();
    // A symbol the caller can't confirm, or a missing check function, falls back to the terminal
    // symbol, so the name returned here is not empty.
    if (symbol.isEmpty() || !symbolKnown || !symbolKnown(symbol))
        symbol = QStringLiteral("terminal");
    return {AgentIcon::Kind::symbol, {}, false, symbol};
}

} // namespace bramblet::AgentTypeInfo
