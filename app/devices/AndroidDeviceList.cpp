/*
 * Builds the list of Android targets by joining what adb reports with the virtual devices of the
 * SDK. devices() starts one deviceDetails task per adb entry, then adds as stopped the AVDs that
 * no listed emulator accounts for. The AVD name is what joins the two sides, so a connected
 * emulator takes it as its id whenever it can be found. Display names of AVDs come from their
 * config.ini. Nothing is cached, so device() pays for a full listing on each call.
 */
#include "devices/AndroidDevices.h"
#include "devices/DeviceText.h"

#include "model/NaturalOrder.h"
#include "model/Paths.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

namespace bramblet::AndroidDevices {

namespace {

// deviceDetails reads the answers by line position, 0 to 4, so the order here must match it. An
// unset property prints an empty line and keeps the positions; the last two are alternatives for
// the AVD name.
const QString kPropsScript = QStringLiteral("getprop sys.boot_completed; getprop ro.build.version.release; "
                                            "getprop ro.product.model; getprop ro.boot.qemu.avd_name; "
                                            "getprop ro.kernel.qemu.avd_name");

QString trimmedProp(const QString &piece)
{
    qsizetype begin = 0;
    qsizetype end = piece.size();
    const auto strip = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
    while (begin < end && strip(piece.at(begin)))
        ++begin;
    while (end > begin && strip(piece.at(end - 1)))
        --end;
    return piece.mid(begin, end - begin);
}

// "system-images/android-34/google_apis/" gives "API 34", and a fraction is cut off. A folder with
// a letter after "android-" leaves an empty run and gives no version.
std::optional<QString> apiVersion(const QString &sysdir)
{
    const qsizetype at = sysdir.indexOf(u"android-");
    if (at < 0)
        return std::nullopt;
    qsizetype end = at + 8;
    while (end < sysdir.size() && (sysdir.at(end).isDigit() || sysdir.at(end) == u'.'))
        ++end;
    const QString run = sysdir.mid(at + 8, end - at - 8);
    // Refuses runs that are no single number, such as "34.0.1", a lone dot or nothing.
    static const QRegularExpression number(QStringLiteral("^(\\d+(\\.\\d*)?|\\.\\d+)$"));
    if (!number.match(run).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = run.toDouble(&ok);
    // The upper bound stays below the largest qint64; casting a larger double would be undefined.
    if (!ok || !std::isfinite(value) || value < 1 || value >= 9.2e18)
        return std::nullopt;
    return QStringLiteral("API %1").arg(static_cast<qint64>(value));
}

} // namespace

QString avdHome()
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (environment.contains(QStringLiteral("ANDROID_AVD_HOME")))
        return environment.value(QStringLiteral("ANDROID_AVD_HOME"));
    return paths::homeFolder() + QStringLiteral("/.android/avd");
}

// A file that cannot be opened gives an empty map, the same as one without entries. Only the first
// equals sign splits, so "a=b=c" stores "b=c" under "a", and a repeated key keeps its last value.
QMap<QString, QString> readKeyValueFile(const QString &path)
{
    QMap<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    for (const QString &line : devicetext::lines(QString::fromUtf8(file.readAll()))) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        values.insert(devicetext::trimmed(line.left(equals)), devicetext::trimmed(line.mid(equals + 1)));
    }
    return values;
}

AvdInfo avdInfo(const QString &avdName)
{
    AvdInfo info;
    // Used when the config has no display name: "Pixel_8" is shown as "Pixel 8".
    QString fallback = avdName;
    fallback.replace(u'_', u' ');
    const QMap<QString, QString> config =
        readKeyValueFile(avdHome() + u'/' + avdName + QStringLiteral(".avd/config.ini"));
    if (const auto sysdir = config.constFind(QStringLiteral("image.sysdir.1")); sysdir != config.constEnd())
        info.version = apiVersion(*sysdir);
    const QString display = config.value(QStringLiteral("avd.ini.displayname"));
    info.name = display.isEmpty() ? fallback : display;
    return info;
}

QList<ConnectedEntry> parseDeviceList(const QString &text)
{
    QList<ConnectedEntry> entries;
    static const QRegularExpression separators(QStringLiteral("[ \\t]+"));
    for (const QString &line : devicetext::lines(text)) {
        const QStringList fields = line.split(separators, Qt::SkipEmptyParts);
        // adb's heading "List of devices attached" and its "* daemon" notices have two or more
        // fields too, so the count alone would let them in.
        if (fields.size() < 2 || line.startsWith(u"List of") || line.startsWith(u'*'))
            continue;
        entries.append({fields.at(0), fields.at(1)});
    }
    return entries;
}

// Takes the entry by value: the task outlives the temporary list in devices() that the entry came
// from.
QCoro::Task<AndroidDevice> deviceDetails(ConnectedEntry entry)
{
    AndroidDevice device;
    device.isEmulator = entry.serial.startsWith(u"emulator-");
    // Only the state "device" accepts shell commands, so the serial has to serve as id and name
    // for the others. Whatever is neither ready nor unauthorized counts as offline.
    if (entry.state != u"device") {
        device.id = device.name = entry.serial;
        device.serial = entry.serial;
        device.state =
            entry.state == u"unauthorized" ? AndroidDevice::State::unauthorized : AndroidDevice::State::offline;
        co_return device;
    }
    const QStringList propsArguments{QStringLiteral("shell"), kPropsScript};
    const DeviceCommand::Result props = co_await runAdb(entry.serial, propsArguments, 10);
    // Empty pieces are kept, or an unset property would shift all that follow it.
    const QStringList pieces = props.outputText().split(u'\n');
    const auto present = [&](int position) -> std::optional<QString> {
        if (position >= pieces.size())
            return std::nullopt;
        const QString piece = trimmedProp(pieces.at(position));
        return piece.isEmpty() ? std::nullopt : std::optional<QString>(piece);
    };
    // Anything but "1" reads as booting, a missing answer included.
    device.state = present(0) == u"1" ? AndroidDevice::State::running : AndroidDevice::State::booting;
    if (const auto release = present(1))
        device.version = QStringLiteral("Android ") + *release;
    const std::optional<QString> model = present(2);
    std::optional<QString> avd = present(3);
    if (!avd)
        avd = present(4);
    // A second query, made only for emulators whose properties held no name. The console answers
    // with the name and then "OK", so "OK" on the first line means there was none.
    if (device.isEmulator && !avd) {
        const QStringList nameArguments{QStringLiteral("emu"), QStringLiteral("avd"), QStringLiteral("name")};
        const DeviceCommand::Result named = co_await runAdb(entry.serial, nameArguments, 5);
        const QStringList answer = devicetext::lines(named.outputText());
        if (!answer.isEmpty()) {
            const QString first = devicetext::trimmed(answer.first());
            if (!first.isEmpty() && first != u"OK")
                avd = first;
        }
    }
    device.serial = entry.serial;
    // A phone keeps its serial as id even if an AVD property is set; its model serves only as the
    // name.
    if (device.isEmulator && avd) {
        device.id = *avd;
        device.name = avdInfo(*avd).name;
    } else {
        device.id = entry.serial;
        device.name = model.value_or(entry.serial);
    }
    co_return device;
}

QCoro::Task<QStringList> avdNames()
{
    const std::optional<QString> emulator = emulatorPath();
    if (!emulator)
        co_return QStringList();
    const QStringList listArguments{QStringLiteral("-list-avds")};
    const DeviceCommand::Result listed = co_await DeviceCommand::run(*emulator, listArguments, std::nullopt, 15);
    QStringList names;
    for (const QString &line : devicetext::lines(listed.outputText())) {
        const QString name = devicetext::trimmed(line);
        // The emulator can mix log lines into its list; those contain blanks or a bar, which AVD
        // names do not.
        if (!name.isEmpty() && !name.contains(u' ') && !name.contains(u'|'))
            names << name;
    }
    co_return names;
}

void sortForDisplay(QList<AndroidDevice> &devices)
{
    // Running devices come first, then physical ones before emulators, then by name. A running
    // emulator thus stands above a phone that is not yet authorized.
    std::stable_sort(devices.begin(), devices.end(), [&](const AndroidDevice &a, const AndroidDevice &b) {
        const bool aRuns = a.state == AndroidDevice::State::running;
        const bool bRuns = b.state == AndroidDevice::State::running;
        if (aRuns != bRuns)
            return aRuns;
        if (a.isEmulator != b.isEmulator)
            return !a.isEmulator;
        return compareNatural(a.name, b.name, Qt::CaseInsensitive) < 0;
    });
}

QCoro::Task<QList<AndroidDevice>> devices()
{
    // Without adb the list is empty, with no stopped AVDs either.
    const std::optional<QString> adb = adbPath();
    if (!adb)
        co_return QList<AndroidDevice>();
    // Tasks start at once, so the AVD listing and every detail query run side by side.
    QCoro::Task<QStringList> names = avdNames();
    const QStringList devicesArguments{QStringLiteral("devices")};
    const DeviceCommand::Result listed = co_await DeviceCommand::run(*adb, devicesArguments, std::nullopt, 15);
    std::vector<QCoro::Task<AndroidDevice>> details;
    for (const ConnectedEntry &entry : parseDeviceList(listed.outputText()))
        details.push_back(deviceDetails(entry));
    QList<AndroidDevice> result;
    // Awaited in adb's order, whichever finishes first, so the list does not depend on timing.
    for (auto &detail : details)
        result.append(co_await std::move(detail));
    QSet<QString> emulators;
    for (const AndroidDevice &device : std::as_const(result)) {
        // An emulator in any state counts, so one still booting is not listed again as stopped.
        if (device.isEmulator)
            emulators.insert(device.id);
    }
    for (const QString &name : co_await std::move(names)) {
        if (emulators.contains(name))
            continue;
        const AvdInfo info = avdInfo(name);
        // Filled by position, so this must follow the field order of AndroidDevice.
        result.append({name, info.name, std::nullopt, true, AndroidDevice::State::stopped, info.version});
    }
    sortForDisplay(result);
    co_return result;
}

QCoro::Task<std::optional<AndroidDevice>> device(QString id)
{
    const QList<AndroidDevice> all = co_await devices();
    for (const AndroidDevice &candidate : all) {
        if (candidate.id == id)
            co_return candidate;
    }
    // A second pass, so that an id match anywhere wins over a serial match. It lets
    // "emulator-5554" find an emulator whose id is its AVD name.
    for (const AndroidDevice &candidate : all) {
        if (candidate.serial == id)
            co_return candidate;
    }
    co_return std::nullopt;
}

} // namespace bramblet::AndroidDevices
