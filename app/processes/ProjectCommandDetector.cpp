/*
 * Turns the files found in a project folder into one shell command by trying rules in a fixed
 * order and stopping at the first that matches. detect() starts with mobile frameworks and native
 * projects in the folder itself, goes on to package.json scripts and the marker files of other
 * languages, and ends with native projects one level down and scripts of an enclosing workspace.
 * The helpers at the top turn missing, unreadable or malformed files into empty results, so a rule
 * simply fails to match. Findings are not kept between calls: each call reads the disk afresh.
 */
#include "processes/ProjectCommandDetector.h"

#include "processes/ShellWords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

namespace bramblet::ProjectCommandDetector {

namespace {

// Stays outside the quoting in the commands below, because a shell expands the tilde only when it
// is unquoted.
const QString runTool = QStringLiteral("~/.bramblet/bin/bramblet-run");

// Only a bare tilde or a leading "~/" is replaced; "~name/x" comes back unchanged.
QString expandTilde(const QString &path)
{
    if (path == u'~') {
        return QDir::homePath();
    }
    if (path.startsWith(QLatin1String("~/"))) {
        return QDir::homePath() + path.mid(1);
    }
    return path;
}

// Takes folders with or without a trailing slash: "/usr/bin/" and "/usr/bin" both give
// "/usr/bin/yarn" for "yarn".
QString join(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// Files and folders both count, so the same check serves "ios", ".git" and "yarn.lock". A link
// whose target is gone does not count.
bool exists(const QString &folder, const QString &name)
{
    return QFileInfo::exists(join(folder, name));
}

// A file's text, or nothing when it cannot be read or is no valid UTF-8.
std::optional<QString> readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder works lazily: converting to QString is what runs it, so hasError() says
    // something only after this line.
    QString text = decoder(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

std::optional<QJsonObject> readJsonObject(const QString &path)
{
    const auto text = readText(path);
    if (!text) {
        return std::nullopt;
    }
    // A parse failure gives a null document, and a top-level array is no object either, so the one
    // check below covers both.
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
    if (!document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

// package.json's "scripts" when every value is a string.
std::optional<QJsonObject> scriptsOf(const QString &folder)
{
    const auto package = readJsonObject(join(folder, QStringLiteral("package.json")));
    if (!package || !package->value(QLatin1String("scripts")).isObject()) {
        return std::nullopt;
    }
    const QJsonObject scripts = package->value(QLatin1String("scripts")).toObject();
    for (auto it = scripts.begin(); it != scripts.end(); ++it) {
        // One value that is no string discards the whole table, not just that entry; callers then
        // act as if there were no scripts.
        if (!it.value().isString()) {
            return std::nullopt;
        }
    }
    return scripts;
}

// Entry names in plain string order; a listing that fails is empty.
QStringList sortedEntries(const QString &folder)
{
    // Hidden names are listed too, so callers that do not want them test for the leading dot.
    // QDir's own ordering is skipped because the sort below gives an order that does not depend on
    // locale or file system.
    QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

const Devices Devices::none{};

Devices Devices::choose(const QList<Simulator> &simulators, const QList<Android> &androids)
{
    Devices devices;
    if (!simulators.isEmpty()) {
        const auto iphone = std::find_if(simulators.begin(), simulators.end(),
                                         [](const Simulator &s) { return s.name.startsWith(QLatin1String("iPhone")); });
        const Simulator &chosen = iphone != simulators.end() ? *iphone : simulators.first();
        devices.simulator = chosen.udid;
        devices.simulatorName = chosen.name + QLatin1String(" (") + chosen.runtime + u')';
    }
    if (!androids.isEmpty()) {
        devices.android = androids.first().id;
        devices.androidName = androids.first().name;
    }
    // The running device is picked separately and may differ from the first entry: with a stopped
    // device first and a running one with a serial second, `android` holds the first and
    // `runningAndroidSerial` the second. The native Android command uses the former, Flutter and
    // React Native the latter.
    for (const Android &a : androids) {
        if (a.isRunning && a.serial) {
            devices.runningAndroidSerial = a.serial;
            devices.runningAndroidName = a.name;
            break;
        }
    }
    return devices;
}

const QStringList &defaultExecutableFolders()
{
    static const QStringList folders{
        QStringLiteral("/opt/homebrew/bin/"), QStringLiteral("/usr/local/bin/"),    QStringLiteral("/usr/bin/"),
        QStringLiteral("~/.local/bin/"),      QStringLiteral("~/.npm-global/bin/"), QStringLiteral("~/.bun/bin/"),
        QStringLiteral("~/.cargo/bin/"),
    };
    return folders;
}

bool findExecutable(const QString &name, const QStringList &executableFolders)
{
    for (const QString &folder : executableFolders) {
        const QFileInfo info(join(expandTilde(folder), name));
        // isFile() is needed because folders usually carry the execute bit as well. Only the given
        // folders are searched, not PATH.
        if (info.isFile() && info.isExecutable()) {
            return true;
        }
    }
    return false;
}

std::optional<QString> declaredPackageManager(const QString &folder)
{
    const auto package = readJsonObject(join(folder, QStringLiteral("package.json")));
    if (!package || !package->value(QLatin1String("packageManager")).isString()) {
        return std::nullopt;
    }
    const QStringList pieces =
        package->value(QLatin1String("packageManager")).toString().split(u'@', Qt::SkipEmptyParts);
    if (pieces.isEmpty()) {
        return std::nullopt;
    }
    static const QStringList accepted{QStringLiteral("yarn"), QStringLiteral("pnpm"), QStringLiteral("bun"),
                                      QStringLiteral("npm")};
    // The fixed list matters beyond recognition: the name goes into the command unquoted, so free
    // text from package.json must not get through here.
    return accepted.contains(pieces.first()) ? std::optional(pieces.first()) : std::nullopt;
}

// Lock files outrank the packageManager field, and either way the tool must be found in the given
// folders. With a yarn.lock but no yarn, the search goes on to the other lock files and then to
// the declaration. As the fallback, npm is not looked for.
QString detectPackageManager(const QString &script, const QString &folder, const QStringList &executableFolders)
{
    QString manager = QStringLiteral("npm");
    const auto lockWithTool = [&](const char *lock, const char *tool) {
        return exists(folder, QLatin1String(lock)) && findExecutable(QLatin1String(tool), executableFolders);
    };
    if (lockWithTool("yarn.lock", "yarn")) {
        manager = QStringLiteral("yarn");
    } else if (lockWithTool("bun.lockb", "bun")) {
        manager = QStringLiteral("bun");
    } else if (lockWithTool("pnpm-lock.yaml", "pnpm")) {
        manager = QStringLiteral("pnpm");
    } else if (const auto declared = declaredPackageManager(folder);
               declared && findExecutable(*declared, executableFolders)) {
        manager = *declared;
    }
    // npm would read a bare word such as "dev" as one of its own commands, so it needs "run" in
    // front; yarn and bun take the script name directly.
    const bool usesRun = manager == QLatin1String("npm") || manager == QLatin1String("pnpm");
    return manager + (usesRun ? QLatin1String(" run ") : QLatin1String(" ")) + ShellWords::quote(script);
}

// A command for a particular device needs both the platform's folder and a chosen device, and iOS
// is tried before Android. Once recognised, Flutter and Expo end in a result even without a
// device. React Native without a usable device gives nothing, so detect() can go on to native
// projects and package scripts.
std::optional<Result> detectMobileFramework(const QString &folder, const Devices &devices)
{
    const bool hasIos = exists(folder, QStringLiteral("ios"));
    const bool hasAndroid = exists(folder, QStringLiteral("android"));
    const QString flutter = QStringLiteral("Flutter");
    if (const auto pubspec = readText(join(folder, QStringLiteral("pubspec.yaml")));
        pubspec && pubspec->contains(QLatin1String("sdk: flutter"))) {
        if (hasIos && devices.simulator) {
            return Result{QLatin1String("flutter run -d ") + ShellWords::quote(*devices.simulator), flutter,
                          devices.simulatorName};
        }
        if (hasAndroid && devices.runningAndroidSerial) {
            return Result{QLatin1String("flutter run -d ") + ShellWords::quote(*devices.runningAndroidSerial), flutter,
                          devices.runningAndroidName};
        }
        return Result{QStringLiteral("flutter run"), flutter, std::nullopt};
    }

    const auto package = readJsonObject(join(folder, QStringLiteral("package.json")));
    if (!package) {
        return std::nullopt;
    }
    // toObject() gives an empty object for a missing field or one of another type, so such a field
    // just adds no keys.
    QStringList dependencies = package->value(QLatin1String("dependencies")).toObject().keys();
    dependencies += package->value(QLatin1String("devDependencies")).toObject().keys();

    // Expo has to be tested before React Native: its apps usually list react-native too and would
    // otherwise get the wrong command.
    if (dependencies.contains(QLatin1String("expo"))) {
        const QString expo = QStringLiteral("Expo");
        if (hasIos && devices.simulator) {
            return Result{QLatin1String("npx expo run:ios --device ") + ShellWords::quote(*devices.simulator), expo,
                          devices.simulatorName};
        }
        return Result{QStringLiteral("npx expo start --ios"), expo, std::nullopt};
    }
    if (dependencies.contains(QLatin1String("react-native"))) {
        const QString reactNative = QStringLiteral("React Native");
        if (hasIos && devices.simulator) {
            return Result{QLatin1String("npx react-native run-ios --udid ") + ShellWords::quote(*devices.simulator),
                          reactNative, devices.simulatorName};
        }
        if (hasAndroid && devices.runningAndroidSerial) {
            return Result{QLatin1String("npx react-native run-android --deviceId ") +
                              ShellWords::quote(*devices.runningAndroidSerial),
                          reactNative, devices.runningAndroidName};
        }
    }
    return std::nullopt;
}

// Gives a bare name inside the candidate folder, not a path; detectNativeMobile() puts the
// subfolder in front.
std::optional<QString> detectXcodeProject(const QString &candidate)
{
    const QStringList entries = sortedEntries(candidate);
    QStringList bundles;
    for (const QString &name : entries) {
        if (name.endsWith(QLatin1String(".xcodeproj"))) {
            bundles.append(name);
        }
    }
    for (const QString &bundle : bundles) {
        const auto project = readText(join(join(candidate, bundle), QStringLiteral("project.pbxproj")));
        // The project file is searched as plain text for the iPhone SDK setting, which passes over
        // a project built only for macOS. A bundle whose project file cannot be read is passed
        // over as well.
        if (!project || !project->contains(QLatin1String("SDKROOT = iphoneos"))) {
            continue;
        }
        // A workspace beside the project is preferred because it can tie in further projects that
        // the app needs, such as the one CocoaPods generates.
        for (const QString &name : entries) {
            if (name.endsWith(QLatin1String(".xcworkspace"))) {
                return name;
            }
        }
        return bundles.first();
    }
    return std::nullopt;
}

// Needs the Gradle wrapper in the candidate itself and the application plugin in a direct
// subfolder's build file, such as app/build.gradle.kts. The candidate's own build file is not
// read.
bool detectAndroidProject(const QString &candidate)
{
    if (!exists(candidate, QStringLiteral("gradlew"))) {
        return false;
    }
    for (const QString &module : sortedEntries(candidate)) {
        for (const char *buildFile : {"build.gradle.kts", "build.gradle"}) {
            // Plain files among the entries need no filter: no path below a file can be opened, so
            // readText() gives nothing for them.
            const auto text = readText(join(join(candidate, module), QLatin1String(buildFile)));
            if (!text) {
                continue;
            }
            static const QRegularExpression newline(QStringLiteral("[\\n\\r\\x0B\\f\\x{85}\\x{2028}\\x{2029}]"));
            for (const QString &line : text->split(newline)) {
                // Both tests must look at the same line. A line like
                // `id("com.android.application") apply false` only makes the plugin available to
                // modules, and testing the whole text would let it hide another line that really
                // applies the plugin.
                if (line.contains(QLatin1String("android.application")) &&
                    !line.contains(QLatin1String("apply false"))) {
                    return true;
                }
            }
        }
    }
    return false;
}

// The shallow pass looks at the folder itself, the deep pass at its direct children and no
// further. A platform is tried only when a device was chosen for it, and an Xcode match wins over
// an Android one.
std::optional<Result> detectNativeMobile(const QString &folder, const Devices &devices, Pass pass)
{
    if (devices.simulator) {
        QStringList candidates;
        if (pass == Pass::shallow) {
            candidates.append(QString());
        } else {
            // These folders hold dependencies or build output, and a project found there, such as
            // the one inside Pods, is not the app itself.
            static const QStringList skipped{QStringLiteral("Pods"), QStringLiteral("node_modules"),
                                             QStringLiteral("build"), QStringLiteral("DerivedData")};
            for (const QString &name : sortedEntries(folder)) {
                if (!name.startsWith(u'.') && !skipped.contains(name)) {
                    candidates.append(name);
                }
            }
        }
        for (const QString &candidate : candidates) {
            const auto target = detectXcodeProject(candidate.isEmpty() ? folder : join(folder, candidate));
            if (!target) {
                continue;
            }
            // The path is relative to `folder`: "App.xcworkspace" in the shallow pass,
            // "mobile/App.xcworkspace" for a child named "mobile".
            const QString path = candidate.isEmpty() ? *target : candidate + u'/' + *target;
            const QString kind = path.endsWith(QLatin1String(".xcworkspace")) ? QStringLiteral("--workspace")
                                                                              : QStringLiteral("--project");
            return Result{runTool + QLatin1String(" ios ") + kind + u' ' + ShellWords::quote(path) +
                              QLatin1String(" --udid ") + ShellWords::quote(*devices.simulator),
                          QStringLiteral("Xcode"), devices.simulatorName};
        }
    }
    if (devices.android) {
        QStringList candidates;
        if (pass == Pass::shallow) {
            // "." stands for the folder itself. It cannot clash with a deep candidate, since names
            // with a leading dot are left out there, and it makes the command omit --project.
            candidates.append(QStringLiteral("."));
        } else {
            for (const QString &name : sortedEntries(folder)) {
                if (!name.startsWith(u'.') && name != QLatin1String("node_modules")) {
                    candidates.append(name);
                }
            }
        }
        for (const QString &candidate : candidates) {
            if (!detectAndroidProject(candidate == u'.' ? folder : join(folder, candidate))) {
                continue;
            }
            QString command = runTool + QLatin1String(" android");
            if (candidate != u'.') {
                command += QLatin1String(" --project ") + ShellWords::quote(candidate);
            }
            command += QLatin1String(" --device ") + ShellWords::quote(*devices.android);
            return Result{command, QStringLiteral("Android"), devices.androidName};
        }
    }
    return std::nullopt;
}

// For "/work/shop/apps/web" the name is "web" and the walk visits "/work/shop/apps", then
// "/work/shop". The nearest package.json decides: its scripts are tried as "dev:web", "web:dev",
// "serve:web", "start:web" and "web", and without a match the search ends instead of climbing on.
std::optional<Result> detectNodeScript(const QString &folder, const QStringList &executableFolders)
{
    // Cleaning drops a trailing slash, which would otherwise leave fileName() empty and break
    // every script key.
    const QString clean = QDir::cleanPath(folder);
    const QString name = QFileInfo(clean).fileName();
    const QString home = QDir::cleanPath(QDir::homePath());
    QString ancestor = QFileInfo(clean).path();
    // The home folder and the root are never examined, so a stray package.json there cannot claim
    // the projects below it.
    while (!(ancestor.isEmpty() || ancestor == u'/' || ancestor == home)) {
        if (exists(ancestor, QStringLiteral("package.json"))) {
            const auto scripts = scriptsOf(ancestor);
            if (!scripts) {
                return std::nullopt;
            }
            for (const QString &key : {QLatin1String("dev:") + name, name + QLatin1String(":dev"),
                                       QLatin1String("serve:") + name, QLatin1String("start:") + name, name}) {
                if (scripts->contains(key)) {
                    // The package manager is judged in the ancestor, because that is where the
                    // workspace keeps its lock file and declaration.
                    return Result{detectPackageManager(key, ancestor, executableFolders), QStringLiteral("Node.js"),
                                  std::nullopt};
                }
            }
            return std::nullopt;
        }
        // Tested after package.json, so a repository root that has both still offers its scripts,
        // but the walk does not leave the repository.
        if (exists(ancestor, QStringLiteral(".git"))) {
            return std::nullopt;
        }
        const QString parent = QFileInfo(ancestor).path();
        // Ends the walk for a relative folder, whose ancestors shrink to "." and then stay there.
        if (parent == ancestor) {
            break;
        }
        ancestor = parent;
    }
    return std::nullopt;
}

std::optional<Result> detect(const QString &folder, const Devices &devices)
{
    return detect(folder, devices, defaultExecutableFolders());
}

std::optional<Result> detect(const QString &givenFolder, const Devices &devices, const QStringList &executableFolders)
{
    // Expanded once here because the steps below pass the folder straight to file calls, which do
    // not know the tilde.
    const QString folder = expandTilde(givenFolder);
    if (auto result = detectMobileFramework(folder, devices)) {
        return result;
    }
    // Both mobile steps come before package.json, since a React Native folder usually has a
    // "start" script that would otherwise win over running the app on a device.
    if (auto result = detectNativeMobile(folder, devices, Pass::shallow)) {
        return result;
    }
    if (exists(folder, QStringLiteral("package.json"))) {
        if (const auto scripts = scriptsOf(folder)) {
            for (const char *script : {"dev", "serve", "start"}) {
                if (scripts->contains(QLatin1String(script))) {
                    return Result{detectPackageManager(QLatin1String(script), folder, executableFolders),
                                  QStringLiteral("Node.js"), std::nullopt};
                }
            }
        }
        // A package.json settles the matter: without a usable script only native projects in
        // subfolders are still tried, and the Rust, Go and later rules are not reached.
        return detectNativeMobile(folder, devices, Pass::deep);
    }
    if (exists(folder, QStringLiteral("Cargo.toml"))) {
        return Result{QStringLiteral("cargo run"), QStringLiteral("Rust"), std::nullopt};
    }
    if (exists(folder, QStringLiteral("go.mod"))) {
        return Result{QStringLiteral("go run ."), QStringLiteral("Go"), std::nullopt};
    }
    if (exists(folder, QStringLiteral("Gemfile")) && exists(folder, QStringLiteral("bin/rails"))) {
        return Result{QStringLiteral("bundle exec rails server"), QStringLiteral("Ruby"), std::nullopt};
    }
    const bool python =
        exists(folder, QStringLiteral("pyproject.toml")) || exists(folder, QStringLiteral("requirements.txt"));
    if (python && exists(folder, QStringLiteral("manage.py"))) {
        return Result{QStringLiteral("python manage.py runserver"), QStringLiteral("Python (Django)"), std::nullopt};
    }
    if (python && exists(folder, QStringLiteral("main.py"))) {
        return Result{QStringLiteral("python main.py"), QStringLiteral("Python"), std::nullopt};
    }
    // A Python marker rules out the Makefile even when neither manage.py nor main.py exists; such
    // a folder goes on to the deep pass and the workspace scripts.
    if (!python && exists(folder, QStringLiteral("Makefile"))) {
        return Result{QStringLiteral("make"), QStringLiteral("Makefile"), std::nullopt};
    }
    if (auto result = detectNativeMobile(folder, devices, Pass::deep)) {
        return result;
    }
    if (auto result = detectNodeScript(folder, executableFolders)) {
        return result;
    }
    return std::nullopt;
}

} // namespace bramblet::ProjectCommandDetector
