/*
 * Finds the Android SDK, adb and the emulator program on disk, remembers the answer for the
 * process, and runs adb against one device. A ToolSearch carries the inputs of the search, so
 * findTools depends on that value and the file system alone. tools() feeds it the real machine on
 * first use and keeps the result under a mutex; the path getters and runAdb read through it, so
 * paths set by setToolsForTesting reach them too.
 */
#include "devices/AndroidDevices.h"

#include "model/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

#include <mutex>

namespace bramblet::AndroidDevices {

namespace {

// QFileInfo::exists follows links and is false for a dangling one; the second test lets a broken
// link count as present.
bool pathExists(const QString &path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile() && info.isExecutable();
}

// Only a bare ~ or a leading ~/ is expanded: with home /home/u, ~/Sdk becomes /home/u/Sdk, while
// ~other/Sdk comes back unchanged.
QString expandHome(const QString &path, const QString &home)
{
    if (path == u"~")
        return home;
    if (path.startsWith(u"~/"))
        return home + path.mid(1);
    return path;
}

std::optional<QString> flutterSdk(const QString &home)
{
    QFile file(home + QStringLiteral("/.config/flutter/settings"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue value = document.object().value(u"android-sdk");
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// One of the two folders is enough, so a root found this way may lack adb or the emulator;
// findTools tests each program itself.
bool holdsSdkFolders(const QString &folder)
{
    return pathExists(folder + QStringLiteral("/platform-tools")) || pathExists(folder + QStringLiteral("/emulator"));
}

std::optional<QString> findSdkRoot(const ToolSearch &search)
{
    QStringList candidates;
    for (const char *name : {"ANDROID_HOME", "ANDROID_SDK_ROOT"}) {
        const auto found = search.environment.constFind(QString::fromLatin1(name));
        if (found != search.environment.constEnd())
            candidates << *found;
    }
    candidates << search.home + QStringLiteral("/Android/Sdk");
    if (const auto flutter = flutterSdk(search.home))
        candidates << *flutter;
    candidates << search.fixedCandidates;
    // The first match wins, so the order of the list is the precedence. A variable that points to
    // a folder without SDK folders is passed over and doesn't end the search.
    for (const QString &candidate : std::as_const(candidates)) {
        const QString folder = expandHome(candidate, search.home);
        if (holdsSdkFolders(folder))
            return folder;
    }
    // An adb linked into place from a package's platform-tools folder names its SDK.
    for (const QString &adb : search.wellKnownAdb) {
        if (!pathExists(adb))
            continue;
        // Empty for a dangling link, which pathExists lets through.
        const QString resolved = QFileInfo(adb).canonicalFilePath();
        if (resolved.isEmpty())
            continue;
        const QDir folder = QFileInfo(resolved).dir();
        if (folder.dirName() != u"platform-tools")
            continue;
        // If /usr/bin/adb resolves to /opt/sdk/platform-tools/adb, folder is
        // /opt/sdk/platform-tools and parent is /opt/sdk.
        const QString parent = QFileInfo(folder.absolutePath()).path();
        if (holdsSdkFolders(parent))
            return parent;
    }
    return std::nullopt;
}

std::mutex &toolsLock()
{
    static std::mutex lock;
    return lock;
}

// Hold toolsLock() while using this. An empty optional means not searched yet; a ToolPaths with
// empty members is a finished search that found nothing, and it isn't repeated.
std::optional<ToolPaths> &cachedTools()
{
    static std::optional<ToolPaths> paths;
    return paths;
}

} // namespace

ToolSearch ToolSearch::machine()
{
    ToolSearch search;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"ANDROID_HOME", "ANDROID_SDK_ROOT"}) {
        const QString key = QString::fromLatin1(name);
        if (environment.contains(key))
            search.environment.insert(key, environment.value(key));
    }
    search.home = paths::homeFolder();
    search.fixedCandidates = {QStringLiteral("/usr/lib/android-sdk")};
    search.wellKnownAdb = {QStringLiteral("/usr/bin/adb"), QStringLiteral("/usr/local/bin/adb")};
    return search;
}

ToolPaths findTools(const ToolSearch &search)
{
    ToolPaths paths;
    paths.sdkRoot = findSdkRoot(search);
    if (paths.sdkRoot && isExecutableFile(*paths.sdkRoot + QStringLiteral("/platform-tools/adb")))
        paths.adbPath = *paths.sdkRoot + QStringLiteral("/platform-tools/adb");
    // The SDK's own adb takes precedence: once adbPath is set, the loop ends at its first test.
    for (const QString &adb : search.wellKnownAdb) {
        if (paths.adbPath)
            break;
        if (isExecutableFile(adb))
            paths.adbPath = adb;
    }
    if (paths.sdkRoot && isExecutableFile(*paths.sdkRoot + QStringLiteral("/emulator/emulator")))
        paths.emulatorPath = *paths.sdkRoot + QStringLiteral("/emulator/emulator");
    return paths;
}

ToolPaths tools()
{
    // Held during the search as well, so threads that arrive together wait for one search instead
    // of each running their own.
    const std::lock_guard guard(toolsLock());
    if (!cachedTools())
        cachedTools() = findTools(ToolSearch::machine());
    return *cachedTools();
}

std::optional<QString> sdkRoot()
{
    return tools().sdkRoot;
}

std::optional<QString> adbPath()
{
    return tools().adbPath;
}

std::optional<QString> emulatorPath()
{
    return tools().emulatorPath;
}

void setToolsForTesting(const std::optional<ToolPaths> &paths)
{
    const std::lock_guard guard(toolsLock());
    cachedTools() = paths;
}

// The parameters are taken by value because the coroutine can outlive the caller's temporaries
// while it is suspended.
QCoro::Task<DeviceCommand::Result> runAdb(QString serial, QStringList arguments, double timeoutSeconds)
{
    const std::optional<QString> adb = adbPath();
    if (!adb) {
        DeviceCommand::Result missing;
        missing.error = QStringLiteral("adb isn't installed.");
        co_return missing;
    }
    QStringList vector{QStringLiteral("-s"), serial};
    vector << arguments;
    co_return co_await DeviceCommand::run(*adb, vector, std::nullopt, timeoutSeconds);
}

// The replacement closes the quoted part, adds an escaped quote and opens a new part: it's becomes
// 'it'\''s'. Empty text becomes '', which the shell still sees as one argument.
QString shellQuote(const QString &text)
{
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

} // namespace bramblet::AndroidDevices
