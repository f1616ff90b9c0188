/*
 * Keeps a list of started devices on disk and runs a detached shell script that shuts them down
 * after the program has gone. The list's first line names the owner's pid, and the script acts
 * only while that line still matches its own argument. A new instance therefore takes the devices
 * over by saving the list under its own pid, which makes the older script exit. The list has to be
 * saved before startWatchdog, since a script that finds no matching list ends after its first
 * step.
 */
#include "devices/StartedDevices.h"

#include "devices/DeviceText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

#include <csignal>

namespace bramblet::StartedDevices {

QString listPath(const QString &dataFolder)
{
    return dataFolder + QStringLiteral("/started-devices-dev.bramblet.app.tsv");
}

QString handOffPath(const QString &home)
{
    return home + QStringLiteral("/.bramblet/started-devices");
}

QString scriptPath(const QString &dataFolder)
{
    return dataFolder + QStringLiteral("/bramblet-device-watchdog.sh");
}

// The format is shared with the script, which compares the whole first line and skips it when
// reading devices. For owner 4242 and one AVD the text is "owner", tab, 4242, then "android", tab,
// Pixel_7, each line ending in a newline.
QByteArray listText(qint64 ownerPid, const QList<Device> &devices)
{
    QByteArray text = "owner\t" + QByteArray::number(ownerPid) + '\n';
    for (const Device &device : devices) {
        text += (device.platform == DevicePlatform::ios ? "ios" : "android");
        text += '\t' + device.id.toUtf8() + '\n';
    }
    return text;
}

// QSaveFile writes aside and renames on commit, so the script sees either the old list or the new
// one, not half of it.
bool save(const QString &path, qint64 ownerPid, const QList<Device> &devices)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(listText(ownerPid, devices));
    return file.commit();
}

// The owner line also has two fields but matches neither platform, so it drops out here, as do
// malformed lines. A missing file reads as no devices.
QList<Device> readList(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<Device> devices;
    for (const QString &line : devicetext::lines(QString::fromUtf8(file.readAll()))) {
        const QStringList fields = line.split(u'\t', Qt::SkipEmptyParts);
        if (fields.size() != 2)
            continue;
        if (fields.first() == u"ios")
            devices << Device{DevicePlatform::ios, fields.last()};
        else if (fields.first() == u"android")
            devices << Device{DevicePlatform::android, fields.last()};
    }
    return devices;
}

// The rename claims the file: of two instances only one succeeds, and the other returns with
// nothing recorded. A missing file ends the same way.
void takeHandOff(const QString &path, const std::function<void(const Device &)> &record)
{
    const QString taken = path + QStringLiteral(".taken");
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(taken).constData()) != 0)
        return;
    for (const Device &device : readList(taken))
        record(device);
    QFile::remove(taken);
}

// The script polls while the owner lives, then waits out the grace in whole steps: a grace of 25
// with steps of 10 lasts 30 seconds. Ownership is checked after each sleep. The adb calls read
// from /dev/null because the loop's standard input is the list itself, which adb could otherwise
// swallow.
QString scriptText()
{
    return QStringLiteral(R"SCRIPT(#!/usr/bin/env bash
# Shuts down the devices Bramblet started once Bramblet is gone and no new instance took them over.
# Arguments: the list file, the owner's pid, the grace in seconds, adb (may be empty), the step.
list="$1"
owner="$2"
grace="$3"
adb="$4"
step="${5:-10}"

owns() {
    [ -f "$list" ] && [ "$(head -n 1 "$list")" = "$(printf 'owner\t%s' "$owner")" ]
}

while kill -0 "$owner" 2>/dev/null; do
    /bin/sleep "$step"
    owns || exit 0
done

waited=0
while [ "$waited" -lt "$grace" ]; do
    /bin/sleep "$step"
    waited=$((waited + step))
    owns || exit 0
done
owns || exit 0

tail -n +2 "$list" | while IFS="$(printf '\t')" read -r platform id; do
    case "$platform" in
    ios)
        /usr/bin/xcrun simctl shutdown "$id" >/dev/null 2>&1
        ;;
    android)
        [ -n "$adb" ] || continue
        for serial in $("$adb" devices </dev/null 2>/dev/null | sed -n 's/^\(emulator-[0-9][0-9]*\)	device$/\1/p'); do
            name="$("$adb" -s "$serial" emu avd name </dev/null 2>/dev/null | head -n 1 | tr -d '\r')"
            if [ "$name" = "$id" ]; then
                "$adb" -s "$serial" emu kill </dev/null >/dev/null 2>&1
            fi
        done
        ;;
    esac
done
rm -f "$list"
)SCRIPT");
}

// Rewrites the script on each start. The rename on commit leaves a watchdog that is already
// running with the file it opened. Returns the started pid, or none if the script could not be
// written or launched.
std::optional<qint64> startWatchdog(const QString &script, const QString &list, qint64 ownerPid, int graceSeconds,
                                    const std::optional<QString> &adb, int stepSeconds)
{
    QDir().mkpath(QFileInfo(script).absolutePath());
    QSaveFile file(script);
    if (!file.open(QIODevice::WriteOnly))
        return std::nullopt;
    file.write(scriptText().toUtf8());
    if (!file.commit())
        return std::nullopt;
    QProcess process;
    // setsid: a session and process group of its own, so the groups the program stops at quit
    // never include it.
    process.setProgram(QStringLiteral("/usr/bin/env"));
    // A missing adb is passed as an empty string, not left out, so that the step remains the fifth
    // argument.
    QStringList arguments{
        QStringLiteral("setsid"),      QStringLiteral("bash"), script, list, QString::number(ownerPid),
        QString::number(graceSeconds), adb.value_or(QString())};
    // The script's own default is 10, so that value need not be passed.
    if (stepSeconds != 10)
        arguments << QString::number(stepSeconds);
    process.setArguments(arguments);
    // The watchdog outlives the program, so it must not hold on to the program's streams.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        return std::nullopt;
    return pid;
}

// Signal 0 delivers nothing and only tests whether the process can be signalled. The pid must be
// positive, because kill treats zero and negative values as process groups.
bool isRunning(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

} // namespace bramblet::StartedDevices
