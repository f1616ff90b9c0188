#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace bramblet::ProjectCommandDetector {

// Guesses the shell command that runs a project folder, so that adding a folder or a service can
// prefill its command and say what was recognised. Synchronous and read-only: it lists folders and
// reads a few small files, never starts a program, never throws. Every word that comes from the
// folder or a device (script names, project paths, device identifiers) is shell-quoted, so a
// strange name can never turn into a second command.

// The devices that mobile commands target, gathered once before detection.
struct Devices {
    std::optional<QString> simulator;     // udid of the iOS simulator
    std::optional<QString> simulatorName; // "iPhone 16 (iOS 18.2)"
    std::optional<QString> android;       // identifier of the Android device or emulator
    std::optional<QString> androidName;
    std::optional<QString> runningAndroidSerial; // adb serial of a running Android device
    std::optional<QString> runningAndroidName;

    struct Simulator {
        QString udid;
        QString name;
        QString runtime; // display text, "iOS 18.2"
    };
    struct Android {
        QString id;
        QString name;
        std::optional<QString> serial;
        bool isRunning = false;
    };

    // Every field absent: what views start from until the real choices arrive.
    static const Devices none;

    // The choice from the device lists: the first simulator named "iPhone..." (else the first
    // one), the first Android entry whatever its state, and the first running Android entry that
    // has a serial.
    static Devices choose(const QList<Simulator> &simulators, const QList<Android> &androids);

    bool operator==(const Devices &) const = default;
};

struct Result {
    QString command;     // ready for a shell
    QString description; // "Flutter", "Expo", "React Native", "Xcode", "Android", "Node.js", ...
    std::optional<QString> deviceName;
    bool operator==(const Result &) const = default;
};

// Where package managers are looked for ("~" stands for the home folder).
const QStringList &defaultExecutableFolders();

// The folder may start with "~". Nothing when no rule matches.
std::optional<Result> detect(const QString &folder, const Devices &devices);
std::optional<Result> detect(const QString &folder, const Devices &devices, const QStringList &executableFolders);

// The steps, in the order `detect` tries them.
std::optional<Result> detectMobileFramework(const QString &folder, const Devices &devices);
enum class Pass { shallow, deep };
std::optional<Result> detectNativeMobile(const QString &folder, const Devices &devices, Pass pass);
// The Xcode target (workspace or project bundle name) of an iOS app folder.
std::optional<QString> detectXcodeProject(const QString &candidate);
bool detectAndroidProject(const QString &candidate);
// The command that runs `script` with the package manager that `folder` uses.
QString detectPackageManager(const QString &script, const QString &folder, const QStringList &executableFolders);
std::optional<QString> declaredPackageManager(const QString &folder);
bool findExecutable(const QString &name, const QStringList &executableFolders);
// A script that an enclosing JavaScript workspace declares for this folder.
std::optional<Result> detectNodeScript(const QString &folder, const QStringList &executableFolders);

} // namespace bramblet::ProjectCommandDetector
