/*
 * Turns a shell command into a description of the mobile app run inside it, and rewrites that
 * command for another device. The parse cuts the command at shell separators and tries each piece
 * in turn: a package script is followed into its own text, runners such as npx are peeled off, and
 * the tool that remains picks a parser. For a recognised piece, the device argument is then looked
 * up among the original tokens, whose offsets let the rewrite leave the rest of the text
 * untouched. Cached parses live in one table shared by callers under a mutex, each entry valid
 * while package.json keeps its modification time.
 */
#include "devices/MobileRunCommand.h"

#include "model/Paths.h"
#include "processes/ShellWords.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>

#include <sys/stat.h>

namespace bramblet {

namespace {

using Framework = MobileRunCommand::Framework;

// Typed commands and the text of package scripts are both cut by this one set, so a change here
// affects both.
bool isSeparator(const QString &word)
{
    return word == u"&&" || word == u"||" || word == u";" || word == u"|" || word == u"&";
}

// Tells an option from a value: a word with a leading dash is not taken as the value of the flag
// before it.
bool startsWithDash(const QString &word)
{
    return word.startsWith(u'-');
}

// With `runsApp` false the command only starts a development server; it still offers reload keys,
// but locateSlot gives it no device slot.
MobileRunCommand appRun(Framework framework, std::optional<DevicePlatform> platform, std::optional<QString> device,
                        std::optional<ServiceReload> reload, bool runsApp)
{
    return {framework, platform, std::move(device), reload, runsApp};
}

// The first word without a dash must be `run`, so `flutter build` or a bare `flutter` gives none.
// The platform stays empty because the arguments do not tell it, which later lets commandForDevice
// accept a device of either platform.
std::optional<MobileRunCommand> parseFlutter(const QStringList &arguments)
{
    const auto sub =
        std::find_if(arguments.begin(), arguments.end(), [](const QString &a) { return !startsWithDash(a); });
    if (sub == arguments.end() || *sub != u"run")
        return std::nullopt;
    std::optional<QString> device =
        MobileRunCommand::flagValue({QStringLiteral("-d"), QStringLiteral("--device-id")}, arguments);
    // `all` names no single device, so the run counts as having none. locateSlot then accepts
    // whatever value follows the flag, and `-d all` as a whole gets replaced.
    if (device == u"all")
        device.reset();
    return appRun(Framework::flutter, std::nullopt, device, ServiceReload::flutter, true);
}

// Only the first argument is looked at for the subcommand. `run-ios` and `run-android` fix the
// platform and with it the flags that may name a device; `start` runs Metro alone, so it has
// reload keys but no app. The two run forms have no reload keys.
std::optional<MobileRunCommand> parseReactNative(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return std::nullopt;
    const QString &first = arguments.first();
    if (first == u"run-ios")
        return appRun(Framework::reactNative, DevicePlatform::ios,
                      MobileRunCommand::flagValue(DeviceSlot::deviceFlags(Framework::reactNative, DevicePlatform::ios),
                                                  arguments),
                      std::nullopt, true);
    if (first == u"run-android")
        return appRun(Framework::reactNative, DevicePlatform::android,
                      MobileRunCommand::flagValue(
                          DeviceSlot::deviceFlags(Framework::reactNative, DevicePlatform::android), arguments),
                      std::nullopt, true);
    if (first == u"start")
        return appRun(Framework::reactNative, std::nullopt, std::nullopt, ServiceReload::metro, false);
    return std::nullopt;
}

std::optional<MobileRunCommand> parseExpo(const QStringList &arguments)
{
    const auto sub =
        std::find_if(arguments.begin(), arguments.end(), [](const QString &a) { return !startsWithDash(a); });
    // Expo without a subcommand means `start`, so `expo --ios` is read like `expo start --ios`.
    const QString subcommand = sub == arguments.end() ? QStringLiteral("start") : *sub;
    if (subcommand == u"start") {
        // A platform option makes `start` open the app as well. iOS is tested first and wins when
        // both options are given; with neither, only the server runs.
        if (arguments.contains(QStringLiteral("--ios")) || arguments.contains(QStringLiteral("-i")))
            return appRun(Framework::expo, DevicePlatform::ios, std::nullopt, ServiceReload::metro, true);
        if (arguments.contains(QStringLiteral("--android")) || arguments.contains(QStringLiteral("-a")))
            return appRun(Framework::expo, DevicePlatform::android, std::nullopt, ServiceReload::metro, true);
        return appRun(Framework::expo, std::nullopt, std::nullopt, ServiceReload::metro, false);
    }
    if (subcommand == u"run:ios" || subcommand == u"run:android")
        return appRun(Framework::expo, subcommand == u"run:ios" ? DevicePlatform::ios : DevicePlatform::android,
                      MobileRunCommand::flagValue({QStringLiteral("--device"), QStringLiteral("-d")}, arguments),
                      ServiceReload::metro, true);
    return std::nullopt;
}

// The platform must directly follow `run`, as in `cap run ios --target X`; `cap run` alone gives
// none.
std::optional<MobileRunCommand> parseCapacitor(const QStringList &arguments)
{
    if (arguments.size() < 2 || arguments.at(0) != u"run" ||
        (arguments.at(1) != u"ios" && arguments.at(1) != u"android"))
        return std::nullopt;
    return appRun(Framework::capacitor, arguments.at(1) == u"ios" ? DevicePlatform::ios : DevicePlatform::android,
                  MobileRunCommand::flagValue({QStringLiteral("--target")}, arguments), std::nullopt, true);
}

// Reads the text of a package script, returning the first piece that is a mobile run: for `tsc &&
// expo run:ios` the first piece yields nothing and the second is returned. No token offsets are
// kept, since positions inside a script do not exist in the command the user typed.
std::optional<MobileRunCommand> parseScriptWords(const QStringList &words, const QString &folder, int depth)
{
    QStringList segment;
    // The index goes one past the last word so that the final piece, which has no separator after
    // it, is parsed too.
    for (qsizetype i = 0; i <= words.size(); ++i) {
        if (i < words.size() && !isSeparator(words.at(i))) {
            segment << words.at(i);
            continue;
        }
        if (!segment.isEmpty()) {
            if (auto run = MobileRunCommand::parseSegment(segment, folder, depth))
                return run;
        }
        segment.clear();
    }
    return std::nullopt;
}

// Follows `npm run ios` and its like into package.json and parses what the script says. It calls
// back into parseSegment through parseScriptWords, so scripts that start other scripts are
// followed as well. None means only that no script led to a run; parseSegment then goes on to read
// the words as a direct tool call.
std::optional<MobileRunCommand> resolvePackageScript(const QStringList &words, const QString &folder, int depth)
{
    // Bounds the recursion: look-ups happen at depths 0, 1 and 2, and depth 3 is refused. Without
    // this a script that calls itself, such as `ios` defined as `yarn ios`, would recurse without
    // end.
    if (depth > 2 || words.isEmpty())
        return std::nullopt;
    const QString manager = MobileRunCommand::toolName(words.first());
    QStringList rest = words.mid(1);
    if (manager == u"npm") {
        if (rest.isEmpty())
            return std::nullopt;
        // npm needs `run` before a script name except for the four names below, so `npm install`
        // is never looked up as a script. The other managers take a script name directly.
        if (rest.first() == u"run" || rest.first() == u"run-script")
            rest.removeFirst();
        else if (!QStringList{QStringLiteral("start"), QStringLiteral("test"), QStringLiteral("restart"),
                              QStringLiteral("stop")}
                      .contains(rest.first()))
            return std::nullopt;
    } else if (manager == u"yarn" || manager == u"pnpm" || manager == u"bun") {
        if (!rest.isEmpty() && rest.first() == u"run")
            rest.removeFirst();
    } else {
        return std::nullopt;
    }
    // The first `--` only separates the manager's own options from the script's, so it is dropped
    // before the remaining words are passed on.
    if (const qsizetype dashes = rest.indexOf(QStringLiteral("--")); dashes >= 0)
        rest.removeAt(dashes);
    if (rest.isEmpty() || startsWithDash(rest.first()))
        return std::nullopt;
    const QMap<QString, QString> scripts = MobileRunCommand::packageScripts(folder);
    const auto script = scripts.constFind(rest.first());
    if (script == scripts.constEnd())
        return std::nullopt;
    // Extra arguments go after the script's text, as the package manager would put them. With
    // `ios` defined as `expo run:ios`, `npm run ios -- --device X` is parsed as `expo run:ios
    // --device X`.
    return parseScriptWords(ShellWords::words(*script) + rest.mid(1), folder, depth + 1);
}

// Finds the flag to add and the index of the word it should follow. The tool must appear in the
// words themselves, so `npm run ios` has no insertion point even when its script is a known run.
// In `npx cap run ios` the tool is word 1 and the answer is `--target` after word 3, behind the
// platform.
std::optional<std::pair<QString, qsizetype>> insertionPoint(const QStringList &words, Framework framework,
                                                            const std::optional<DevicePlatform> &platform)
{
    QStringList tools;
    QStringList subcommands;
    QString flag;
    switch (framework) {
    case Framework::flutter:
        tools = {QStringLiteral("flutter")};
        subcommands = {QStringLiteral("run")};
        flag = QStringLiteral("-d");
        break;
    case Framework::reactNative:
        tools = {QStringLiteral("react-native"), QStringLiteral("rnc-cli")};
        subcommands = {QStringLiteral("run-ios"), QStringLiteral("run-android")};
        flag = platform == DevicePlatform::android ? QStringLiteral("--deviceId") : QStringLiteral("--udid");
        break;
    case Framework::expo:
        tools = {QStringLiteral("expo")};
        subcommands = {QStringLiteral("run:ios"), QStringLiteral("run:android")};
        flag = QStringLiteral("--device");
        break;
    case Framework::capacitor:
        tools = {QStringLiteral("cap"), QStringLiteral("capacitor")};
        subcommands = {QStringLiteral("ios"), QStringLiteral("android")};
        flag = QStringLiteral("--target");
        break;
    // For an unknown tool there is no telling which flag it would accept, so nothing is inserted.
    case Framework::other:
        return std::nullopt;
    }
    qsizetype tool = -1;
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (tools.contains(MobileRunCommand::toolName(words.at(i)))) {
            tool = i;
            break;
        }
    }
    if (tool < 0)
        return std::nullopt;
    // The search starts after the tool, so an earlier word that happens to equal a subcommand is
    // not mistaken for it.
    for (qsizetype i = tool + 1; i < words.size(); ++i) {
        if (subcommands.contains(words.at(i)))
            return std::make_pair(flag, i);
    }
    return std::nullopt;
}

// Prefers replacing a device flag already present and falls back to inserting one. The tokens
// cover just the recognised piece, but their offsets count from the start of the whole command,
// which is why the slot keeps the whole command too.
std::optional<DeviceSlot> locateSlot(const QList<ShellWords::Token> &tokens, const QString &command,
                                     const MobileRunCommand &run)
{
    // Without an app there is nothing to point at a device, and an unknown tool with no platform
    // word gives no way to check that a chosen device fits.
    if (!run.runsApp || (run.framework == Framework::other && !run.platform))
        return std::nullopt;
    DeviceSlot slot;
    slot.command = command;
    slot.framework = run.framework;
    slot.platform = run.platform;
    const QStringList flags = DeviceSlot::deviceFlags(run.framework, run.platform);
    // Goes backwards because flagValue lets the last flag win; replacing an earlier one would
    // leave the effective device unchanged.
    for (qsizetype i = tokens.size() - 1; i >= 0; --i) {
        const QString &text = tokens.at(i).text;
        for (const QString &flag : flags) {
            // When a device was parsed, the value here has to equal it, so the slot covers the
            // argument that the parse really used.
            if (text == flag && i + 1 < tokens.size() && !startsWithDash(tokens.at(i + 1).text) &&
                (!run.device || tokens.at(i + 1).text == *run.device)) {
                slot.begin = tokens.at(i).begin;
                slot.end = tokens.at(i + 1).end;
                slot.flag = flag;
                slot.form = DeviceSlot::Form::separate;
                return slot;
            }
            // The `=` is part of the test, so `--device` does not match `--deviceId=X`.
            if (text.startsWith(flag + u'=') && (!run.device || text.mid(flag.size() + 1) == *run.device)) {
                slot.begin = tokens.at(i).begin;
                slot.end = tokens.at(i).end;
                slot.flag = flag;
                slot.form = DeviceSlot::Form::joined;
                return slot;
            }
        }
    }
    // The device is known but not found in this text, for instance because a package script names
    // it. Inserting another flag would give the command two devices, so there is no slot.
    if (run.device)
        return std::nullopt;
    QStringList words;
    for (const ShellWords::Token &token : tokens)
        words << token.text;
    const auto point = insertionPoint(words, run.framework, run.platform);
    if (!point)
        return std::nullopt;
    slot.inserts = true;
    // Begin and end are equal: text is added right behind the subcommand and none is removed.
    slot.begin = slot.end = tokens.at(point->second).end;
    slot.flag = point->first;
    slot.form = DeviceSlot::Form::separate;
    return slot;
}

// The package file's modification time to the nanosecond; none when there is no file.
using PackageStamp = std::optional<std::pair<qint64, qint64>>;

// A failed stat gives none, and two nones compare equal, so a folder without package.json still
// gets cache hits until the file appears.
PackageStamp packageStamp(const QByteArray &path)
{
    struct stat info {};
    if (::stat(path.constData(), &info) != 0)
        return std::nullopt;
    return std::pair<qint64, qint64>(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
}

// The folder belongs to the key because the same `npm run ios` can mean different things under
// different package files.
struct CacheKey {
    QString folder;
    QString command;
    bool operator==(const CacheKey &) const = default;
};

// QHash finds this by argument-dependent look-up. It must hash no field that the equality ignores,
// or equal keys could land apart.
size_t qHash(const CacheKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.folder, key.command);
}

// An empty `value` is a result as well: commands that are no mobile run are remembered, not parsed
// again at each call.
struct CacheEntry {
    QByteArray packagePath; // the folder's package.json, kept so a hit builds no path
    PackageStamp packageModified;
    std::optional<MobileRunCommand::Parsed> value;
};

std::mutex &cacheLock()
{
    static std::mutex lock;
    return lock;
}

// Touch this only while holding cacheLock; the reference returned carries no protection of its
// own.
QHash<CacheKey, CacheEntry> &cacheEntries()
{
    static QHash<CacheKey, CacheEntry> entries;
    return entries;
}

} // namespace

// `input` is what the terminal receives, and case matters: Flutter reloads on `r` and restarts on
// `R`.
QList<ServiceReloadAction> reloadActions(ServiceReload reload)
{
    if (reload == ServiceReload::flutter)
        return {{QStringLiteral("Hot Reload"), QStringLiteral("bolt"), QStringLiteral("r")},
                {QStringLiteral("Hot Restart"), QStringLiteral("arrow.clockwise"), QStringLiteral("R")}};
    return {{QStringLiteral("Reload"), QStringLiteral("arrow.clockwise"), QStringLiteral("r")}};
}

// Reduces a word to the tool's bare name, so `node_modules/.bin/expo` becomes `expo`. The scoped
// packages are handled before the path is cut, since each would otherwise end up as `cli` and the
// three could not be told apart.
QString MobileRunCommand::toolName(const QString &word)
{
    if (word == u"@capacitor/cli")
        return QStringLiteral("capacitor");
    if (word == u"@react-native-community/cli")
        return QStringLiteral("rnc-cli");
    if (word == u"@expo/cli")
        return QStringLiteral("expo");
    const qsizetype slash = word.lastIndexOf(u'/');
    return slash < 0 ? word : word.mid(slash + 1);
}

// Accepts both `--flag value` and `--flag=value`, and the last one with a value wins: `-d a
// --device-id=b` gives `b`. A flag at the end, one followed by another option, or an empty
// `--flag=` is passed over and leaves an earlier value standing.
std::optional<QString> MobileRunCommand::flagValue(const QStringList &flags, const QStringList &arguments)
{
    std::optional<QString> value;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        for (const QString &flag : flags) {
            if (argument == flag) {
                if (i + 1 < arguments.size() && !startsWithDash(arguments.at(i + 1)))
                    value = arguments.at(i + 1);
            } else if (argument.startsWith(flag + u'=') && argument.size() > flag.size() + 1) {
                value = argument.mid(flag.size() + 1);
            }
        }
    }
    return value;
}

// Peels runners off until the tool itself comes first: `npx --yes expo run:ios` becomes `expo
// run:ios`. It loops because runners can be stacked, as in `yarn exec npx expo`, and it ends
// because each pass that does not break removes at least one word.
QStringList MobileRunCommand::stripRunners(QStringList words)
{
    while (!words.isEmpty()) {
        const QString first = toolName(words.first());
        const QString second = words.size() > 1 ? toolName(words.at(1)) : QString();
        if (first == u"npx" || first == u"bunx" || first == u"pnpx") {
            words.removeFirst();
            while (!words.isEmpty() && startsWithDash(words.first()))
                words.removeFirst();
        } else if (words.size() > 1 &&
                   ((first == u"pnpm" && (words.at(1) == u"exec" || words.at(1) == u"dlx")) ||
                    (first == u"npm" && words.at(1) == u"exec") ||
                    (first == u"yarn" && (words.at(1) == u"exec" || words.at(1) == u"dlx")))) {
            words.remove(0, 2);
            if (!words.isEmpty() && words.first() == u"--")
                words.removeFirst();
        } else if ((first == u"yarn" || first == u"pnpm" || first == u"bun") &&
                   QStringList{QStringLiteral("react-native"), QStringLiteral("expo"), QStringLiteral("cap"),
                               QStringLiteral("ionic"), QStringLiteral("flutter")}
                       .contains(second)) {
            words.removeFirst();
        } else {
            break;
        }
    }
    return words;
}

// A missing file, broken JSON or a `scripts` entry that is no object gives an empty map, so
// callers see the same as for a project without scripts. Values that are not strings are skipped.
QMap<QString, QString> MobileRunCommand::packageScripts(const QString &folder)
{
    QMap<QString, QString> scripts;
    QFile file(paths::expandTilde(folder) + QStringLiteral("/package.json"));
    if (!file.open(QIODevice::ReadOnly))
        return scripts;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    const QJsonValue value = document.object().value(u"scripts");
    if (!document.isObject() || !value.isObject())
        return scripts;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString())
            scripts.insert(it.key(), it.value().toString());
    }
    return scripts;
}

// Parses one piece between separators. `depth` counts the package scripts already entered: 0 for
// typed text, one more for each script.
std::optional<MobileRunCommand> MobileRunCommand::parseSegment(QStringList words, const QString &folder, int depth)
{
    // Leading assignments such as `PORT=8082` come before the program name and have to go before
    // the tool can be recognised. A word starting with a dash ends this, so `--device=X` is never
    // taken for one.
    while (!words.isEmpty()) {
        const QString &first = words.first();
        if (first.isEmpty() || !first.contains(u'=') || startsWithDash(first) || !first.at(0).isLetter())
            break;
        words.removeFirst();
    }
    if (!words.isEmpty() && words.first() == u"env")
        words.removeFirst();
    // Scripts come before runners and tools: if package.json has a script called `expo`, `yarn
    // expo` is read as that script, and as the Expo tool only when the script gives no run.
    if (auto scripted = resolvePackageScript(words, folder, depth))
        return scripted;
    words = stripRunners(words);
    if (words.isEmpty())
        return std::nullopt;
    const QString tool = toolName(words.first());
    const QStringList arguments = words.mid(1);
    if (tool == u"flutter")
        return parseFlutter(arguments);
    if (tool == u"fvm")
        return !arguments.isEmpty() && arguments.first() == u"flutter" ? parseFlutter(arguments.mid(1)) : std::nullopt;
    if (tool == u"react-native" || tool == u"rnc-cli")
        return parseReactNative(arguments);
    if (tool == u"expo")
        return parseExpo(arguments);
    if (tool == u"cap" || tool == u"capacitor")
        return parseCapacitor(arguments);
    if (tool == u"ionic")
        return !arguments.isEmpty() && (arguments.first() == u"cap" || arguments.first() == u"capacitor")
            ? parseCapacitor(arguments.mid(1))
            : std::nullopt;
    // Any other program counts as a mobile run only if it carries a device flag with a value.
    // `tool android --serial emulator-5554` gives platform Android and that device, while `tool
    // android` gives none, which keeps ordinary commands out.
    const std::optional<QString> device = flagValue(DeviceSlot::deviceFlags(Framework::other, std::nullopt), arguments);
    if (!device)
        return std::nullopt;
    std::optional<DevicePlatform> platform;
    if (arguments.contains(QStringLiteral("ios")) || arguments.contains(QStringLiteral("--ios")))
        platform = DevicePlatform::ios;
    else if (arguments.contains(QStringLiteral("android")) || arguments.contains(QStringLiteral("--android")))
        platform = DevicePlatform::android;
    return appRun(Framework::other, platform, device, std::nullopt, true);
}

// Returns the first piece that is a mobile run, together with its slot. For `cd app && flutter run
// -d emulator-5554` the piece `cd app` yields nothing; the next gives the device, and a slot from
// 22 to 38 in the whole command. A run may come back without a slot: it is recognised but cannot
// be rewritten.
std::optional<MobileRunCommand::Parsed> MobileRunCommand::parse(const QString &command, const QString &folder)
{
    QList<ShellWords::Token> tokens = ShellWords::tokens(command);
    // A closing separator makes the loop handle the last piece like the others. Its empty range at
    // the end never reaches a slot, because separators are not put into a piece.
    tokens.append({QStringLiteral("&&"), command.size(), command.size()});
    QList<ShellWords::Token> segment;
    for (const ShellWords::Token &token : std::as_const(tokens)) {
        if (!isSeparator(token.text)) {
            segment << token;
            continue;
        }
        if (!segment.isEmpty()) {
            QStringList words;
            for (const ShellWords::Token &word : std::as_const(segment))
                words << word.text;
            if (const auto run = parseSegment(words, folder, 0))
                return Parsed{*run, locateSlot(segment, command, *run)};
        }
        segment.clear();
    }
    return std::nullopt;
}

std::optional<MobileRunCommand::Parsed> MobileRunCommand::cachedParse(const QString &command, const QString &folder)
{
    // Views ask at every redraw: a hit is a look-up and one stat of the package file, with no
    // path or key built and the lock not held while the file is read.
    const CacheKey key{folder, command};
    // Copied out under the lock, since another thread may clear the table once the lock is
    // released.
    std::optional<CacheEntry> cached;
    {
        const std::lock_guard guard(cacheLock());
        const auto found = cacheEntries().constFind(key);
        if (found != cacheEntries().constEnd())
            cached = *found;
    }
    if (cached && packageStamp(cached->packagePath) == cached->packageModified)
        return cached->value;
    const QByteArray packagePath = QFile::encodeName(paths::expandTilde(folder) + QStringLiteral("/package.json"));
    // The stamp is taken before the parse reads the file. If the file changes in between, the
    // older stamp is stored and the next call parses again; taken afterwards, it could mark a
    // stale result as current.
    const PackageStamp modified = packageStamp(packagePath);
    std::optional<Parsed> value = parse(command, folder);
    const std::lock_guard guard(cacheLock());
    // Keeps the table from growing without limit as commands are edited: it is emptied as a whole
    // once it holds more than 200 entries, and later calls fill it again.
    if (cacheEntries().size() > 200)
        cacheEntries().clear();
    cacheEntries().insert(key, {packagePath, modified, value});
    return value;
}

// Lists the spellings that may already name a device, for both the parse and the slot search; the
// two must agree, or a parsed device could not be found again in the text. The flag to insert is
// chosen separately in insertionPoint and should be one of these, so that a rewritten command can
// be parsed again.
QStringList DeviceSlot::deviceFlags(MobileRunCommand::Framework framework,
                                    const std::optional<DevicePlatform> &platform)
{
    switch (framework) {
    case Framework::flutter:
        return {QStringLiteral("-d"), QStringLiteral("--device-id")};
    case Framework::reactNative:
        if (platform == DevicePlatform::android)
            return {QStringLiteral("--device"), QStringLiteral("--deviceId")};
        return {QStringLiteral("--simulator"), QStringLiteral("--udid"), QStringLiteral("--device")};
    case Framework::expo:
        return {QStringLiteral("--device"), QStringLiteral("-d")};
    case Framework::capacitor:
        return {QStringLiteral("--target")};
    case Framework::other:
        break;
    }
    return {QStringLiteral("--device-id"), QStringLiteral("--deviceId"),  QStringLiteral("--device"),
            QStringLiteral("--udid"),      QStringLiteral("--simulator"), QStringLiteral("--emulator"),
            QStringLiteral("--target"),    QStringLiteral("--serial")};
}

// Chooses which of the device's names the tool's flag takes. None means the device lacks the name
// needed, such as an Android device without a serial for Flutter.
std::optional<DeviceSlot::Argument> DeviceSlot::deviceArgument(const DeviceChoice &choice) const
{
    const bool android = choice.platform == DevicePlatform::android;
    switch (framework) {
    case Framework::flutter:
        if (android)
            return choice.serial ? std::optional<Argument>(Argument{flag, *choice.serial}) : std::nullopt;
        return Argument{flag, choice.paneId};
    case Framework::reactNative:
        if (android)
            return choice.serial ? std::optional<Argument>(Argument{flag, *choice.serial}) : std::nullopt;
        // The flag is replaced along with the value: the slot may have matched `--simulator`,
        // which goes with a name, whereas the pane id is passed as a udid.
        return Argument{QStringLiteral("--udid"), choice.paneId};
    case Framework::expo:
        return Argument{flag, choice.paneId};
    case Framework::capacitor:
        // An Android device without a serial falls back to its pane id here, so Capacitor gets an
        // argument in each case.
        return Argument{flag, android ? choice.serial.value_or(choice.paneId) : choice.paneId};
    case Framework::other:
        if (flag == u"--simulator")
            return Argument{flag, choice.name};
        if (flag == u"--serial")
            return choice.serial ? std::optional<Argument>(Argument{flag, *choice.serial}) : std::nullopt;
        return Argument{flag, choice.paneId};
    }
    return std::nullopt;
}

// Builds the new text from the stored command and leaves the slot itself unchanged, so one slot
// can serve several choices. In `flutter run -d old` the slot is 12 to 18, and only those six
// characters are exchanged.
std::optional<QString> DeviceSlot::commandForDevice(const DeviceChoice &choice) const
{
    // An iOS run cannot be turned into an Android one by changing its device. A slot without a
    // platform, as for Flutter, lets either through.
    if (platform && *platform != choice.platform)
        return std::nullopt;
    const std::optional<Argument> argument = deviceArgument(choice);
    if (!argument)
        return std::nullopt;
    // Quoted because a device name may contain spaces, which the shell would otherwise split into
    // several arguments.
    const QString value = ShellWords::quote(argument->value);
    QString result = command;
    if (inserts)
        result.insert(begin, u' ' + argument->flag + u' ' + value);
    else
        result.replace(begin, end - begin, argument->flag + (form == Form::joined ? u'=' : u' ') + value);
    return result;
}

} // namespace bramblet
