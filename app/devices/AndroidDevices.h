#pragma once

// The road to Android phones and emulators: the SDK's command-line tools the user installed (adb
// for everything that talks to a device, the emulator program for virtual devices), the list of
// targets, headless emulator launches, one-shot actions and recent logs. Nothing here throws:
// every operation returns its value or the sentence to show.
//
// The tool paths are worked out once per run; installing or moving the SDK is noticed after a
// restart. Every adb command runs through DeviceCommand, in its own process group.

#include "devices/AndroidDevice.h"
#include "devices/SimulatorError.h"
#include "processes/DeviceCommand.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <variant>

namespace bramblet::AndroidDevices {

// --- The SDK and adb ---

struct ToolPaths {
    std::optional<QString> sdkRoot;
    std::optional<QString> adbPath;
    std::optional<QString> emulatorPath;
    bool operator==(const ToolPaths &) const = default;
};

// What the search looks at. machine() is this computer: its environment, home folder and the
// places Debian and a hand install put adb.
struct ToolSearch {
    QMap<QString, QString> environment; // only variables that are set; an empty value still counts
    QString home;
    QStringList fixedCandidates; // tested after the user's and Flutter's SDK folders
    QStringList wellKnownAdb;    // adb outside an SDK, in this order
    static ToolSearch machine();
};

ToolPaths findTools(const ToolSearch &search);

// The paths of this run, found on first use (thread-safe).
ToolPaths tools();
std::optional<QString> sdkRoot();
std::optional<QString> adbPath();
std::optional<QString> emulatorPath();
// Replaces the paths of this run; tests point them at their fake SDK. None: search again.
void setToolsForTesting(const std::optional<ToolPaths> &paths);

// Runs adb with "-s", the serial, then the arguments. Without adb: status -1 and
// "adb isn't installed.", and nothing is started.
QCoro::Task<DeviceCommand::Result> runAdb(QString serial, QStringList arguments, double timeoutSeconds);

// Text from outside for a device shell line: in single quotes, each quote written as '\''.
QString shellQuote(const QString &text);

// --- The device list ---

struct ConnectedEntry {
    QString serial;
    QString state; // as adb printed it: "device", "unauthorized", ...
    bool operator==(const ConnectedEntry &) const = default;
};

// Phones, running emulators and the stopped virtual devices, in display order. Empty without adb.
QCoro::Task<QList<AndroidDevice>> devices();
// The record with that id, else the first with that serial.
QCoro::Task<std::optional<AndroidDevice>> device(QString id);
QCoro::Task<QStringList> avdNames();

struct AvdInfo {
    QString name;
    std::optional<QString> version;
    bool operator==(const AvdInfo &) const = default;
};
AvdInfo avdInfo(const QString &avdName);

// Where virtual devices live: ANDROID_AVD_HOME when set, else ~/.android/avd. Both the display
// names and the launch read their files from here.
QString avdHome();
QMap<QString, QString> readKeyValueFile(const QString &path);
QList<ConnectedEntry> parseDeviceList(const QString &text);
QCoro::Task<AndroidDevice> deviceDetails(ConnectedEntry entry);
// Running first, then phones before emulators, then by name as a file manager sorts.
void sortForDisplay(QList<AndroidDevice> &devices);

// --- Emulators ---

// Starts the AVD headless; none on success, else the sentence to show. The emulator runs in a
// session of its own and outlives the program unless it is shut down.
QCoro::Task<std::optional<QString>> launchEmulator(QString avdName);
// A message when the last launch of that AVD ended with a non-zero status. Any thread.
std::optional<QString> emulatorLaunchFailure(const QString &avdName);
// The program started that AVD and its emulator still runs (adb may not list it yet). Any thread.
bool isEmulatorLaunching(const QString &avdName);
// The device once it runs; none at the deadline or after a failed launch.
QCoro::Task<std::optional<AndroidDevice>> waitUntilRunning(QString id, double timeLimitSeconds);

QString avdFolder(const QString &avdName);
std::optional<QString> gpuMode(const QString &path);
QStringList emulatorArguments(const QString &avdName, const std::optional<QString> &configuredGpu,
                              const std::optional<QString> &snapshotGpu);
std::optional<QString> launchFailureDetail(const QString &logText);
// The folder of the emulators' logs: private to the user (0700) in the runtime folder. None when
// it cannot be made safe (not a folder of ours, other people may write it).
std::optional<QString> emulatorLogFolder();
QString emulatorLogPath(const QString &folder, const QString &avdName);

// Told, on the thread that awaited the launch, of every emulator the program started; the device
// lifetime records it.
void setLaunchRecorder(std::function<void(const QString &avdName)> recorder);

// --- One-shot actions (adb, 20 s each) ---

QCoro::Task<std::variant<QByteArray, SimulatorError>> screenshot(QString serial);
QCoro::Task<std::optional<QString>> inputKeyEvent(int keyCode, QString serial, bool longPress);
QCoro::Task<std::optional<QString>> rotate(int rotation, QString serial);
QCoro::Task<std::optional<QString>> openURL(QString url, QString serial);

} // namespace bramblet::AndroidDevices
