#pragma once

// The devices the program started, on disk, so they are shut down even when the program quits or
// crashes: the list file (an owner line with the program's pid, then one "platform<TAB>id" line
// per device), the hand-off file through which other programs report devices they booted for us,
// and the watchdog: a bash script in a session of its own that waits for the owner to go and,
// unless a new instance takes the list over within the grace, shuts the listed emulators down.

#include "model/DevicePlatform.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace bramblet::StartedDevices {

struct Device {
    DevicePlatform platform = DevicePlatform::android;
    QString id;
    bool operator==(const Device &) const = default;
};

inline constexpr int kGraceSeconds = 600;

// started-devices-dev.bramblet.app.tsv in the data folder.
QString listPath(const QString &dataFolder);
// ~/.bramblet/started-devices
QString handOffPath(const QString &home);
QString scriptPath(const QString &dataFolder);

QByteArray listText(qint64 ownerPid, const QList<Device> &devices);
// Written whole and atomically; false when it could not be.
bool save(const QString &path, qint64 ownerPid, const QList<Device> &devices);
QList<Device> readList(const QString &path);
// Moves the hand-off file aside in one rename, reads it, tells `record` of each device and
// removes it. Nothing when there is no file.
void takeHandOff(const QString &path, const std::function<void(const Device &)> &record);

QString scriptText();

// A watchdog started in a session of its own (so quitting the program leaves it running) for the
// list; the pid, or none when the script could not be written or started. `stepSeconds` is how
// often it looks (10; tests make it shorter).
std::optional<qint64> startWatchdog(const QString &script, const QString &list, qint64 ownerPid, int graceSeconds,
                                    const std::optional<QString> &adb, int stepSeconds = 10);
bool isRunning(qint64 pid);

} // namespace bramblet::StartedDevices
