/*
 * Turns a caller's optional platform and device texts into either one Android device or a message
 * to answer, and describes devices as text and JSON. The platform text becomes a filter first;
 * resolve then checks for the tools, awaits the device list and hands it to resolveAmong, which
 * leaves ties to pick. Failures travel as the QString alternative of a variant. Nothing is kept
 * between calls: the set of pane keys is built from the layouts beforehand and passed in.
 */
#include "devices/AgentDevices.h"

#include "devices/AndroidDevices.h"
#include "devices/DeviceText.h"
#include "devices/MobileRunCommand.h"

#include "model/Layout.h"

#include <QStringList>

namespace bramblet::AgentDevices {

namespace {

bool sameText(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString runtimeText(const AndroidDevice &device)
{
    return device.version.value_or(QStringLiteral("Android"));
}

// For name Pixel, version 15 and id px1 this gives "Pixel (Android, 15, px1)"; the id is there so
// the caller can send it back as the device text.
QString entryText(const AndroidDevice &device)
{
    return device.name + QStringLiteral(" (Android, ") + runtimeText(device) + QStringLiteral(", ") + device.id + u')';
}

} // namespace

bool simulatorsInstalled()
{
    return false;
}

bool androidInstalled()
{
    // Installed means that an adb path is found; the lookup is made anew on each call.
    return AndroidDevices::adbPath().has_value();
}

std::variant<PlatformFilter, QString> parsePlatform(const std::optional<QString> &text)
{
    if (!text)
        return PlatformFilter{};
    // " iOS " becomes "ios" and matches; the error text below therefore quotes the trimmed,
    // lower-case form.
    const QString value = devicetext::trimmed(*text).toLower();
    if (value.isEmpty())
        return PlatformFilter{};
    if (value == u"ios")
        return PlatformFilter{DevicePlatform::ios};
    if (value == u"android")
        return PlatformFilter{DevicePlatform::android};
    return QStringLiteral("Unknown platform \"%1\". Pass ios or android.").arg(value);
}

QSet<QString> paneDeviceKeys(const QList<Layout> &layouts)
{
    QSet<QString> keys;
    for (const Layout &layout : layouts) {
        for (const LayoutNode::PanelNode &panel : layout.root.allPanels()) {
            if (const DevicePane *pane = panel.content.asDevice()) {
                keys.insert(DeviceChoice::key(pane->platform, pane->deviceId));
            }
        }
    }
    return keys;
}

// Must build its key the same way as paneDeviceKeys, or lookups in that set would miss.
QString paneKey(const AndroidDevice &device)
{
    return DeviceChoice::key(DevicePlatform::android, device.id);
}

bool isRunning(const AndroidDevice &device)
{
    // A device in the running state but without a serial doesn't count, so code that picks a
    // running device can rely on having one.
    return device.state == AndroidDevice::State::running && device.serial.has_value();
}

QString stateText(const AndroidDevice &device)
{
    switch (device.state) {
    case AndroidDevice::State::stopped:
        return QStringLiteral("Shut down");
    case AndroidDevice::State::booting:
        return QStringLiteral("Booting");
    case AndroidDevice::State::running:
        return QStringLiteral("Running");
    case AndroidDevice::State::unauthorized:
        return QStringLiteral("Not authorized");
    case AndroidDevice::State::offline:
        return QStringLiteral("Offline");
    }
    return QStringLiteral("Offline");
}

QString notRunningMessage(const AndroidDevice &device)
{
    return device.name + QStringLiteral(" isn't running (") + stateText(device) + QStringLiteral(").");
}

QJsonObject jsonObject(const AndroidDevice &device, const QSet<QString> &paneKeys)
{
    QJsonObject object{
        {QStringLiteral("platform"), QStringLiteral("android")},
        {QStringLiteral("id"), device.id},
        {QStringLiteral("name"), device.name},
        {QStringLiteral("runtime"), runtimeText(device)},
        {QStringLiteral("state"), stateText(device)},
        {QStringLiteral("in_pane"), paneKeys.contains(paneKey(device))},
        {QStringLiteral("kind"), device.isEmulator ? QStringLiteral("Emulator") : QStringLiteral("Device")},
    };
    // Without a serial the field is left out instead of being written as null.
    if (device.serial)
        object.insert(QStringLiteral("serial"), *device.serial);
    return object;
}

// An empty filter compares unequal to ios, so it goes on to the Android list.
QCoro::Task<QList<AndroidDevice>> all(PlatformFilter filter)
{
    // The simulator half is always empty here, so only the Android list is fetched.
    if (filter == DevicePlatform::ios || !androidInstalled())
        co_return QList<AndroidDevice>{};
    co_return co_await AndroidDevices::devices();
}

std::variant<AndroidDevice, QString> pick(const QList<AndroidDevice> &candidates, const QString &noneMessage,
                                          const QSet<QString> &paneKeys)
{
    if (candidates.isEmpty())
        return noneMessage;
    if (candidates.size() == 1)
        return candidates.first();
    QList<AndroidDevice> running;
    for (const AndroidDevice &device : candidates) {
        if (isRunning(device))
            running << device;
    }
    if (running.size() == 1)
        return running.first();
    // With A and B running and C stopped, the pool is A and B: C can't win even if it is the only
    // one in a pane. If just B is in a pane, B is chosen; if both or neither are, the message
    // lists A and B.
    const QList<AndroidDevice> &pool = running.isEmpty() ? candidates : running;
    QList<AndroidDevice> shown;
    for (const AndroidDevice &device : pool) {
        if (paneKeys.contains(paneKey(device)))
            shown << device;
    }
    if (shown.size() == 1)
        return shown.first();
    QStringList entries;
    for (const AndroidDevice &device : pool)
        entries << entryText(device);
    return QStringLiteral("More than one device matches; pass its id as device: ") + entries.join(QStringLiteral(", "));
}

std::variant<AndroidDevice, QString> resolveAmong(const QList<AndroidDevice> &devices,
                                                  const std::optional<QString> &deviceText, PlatformFilter filter,
                                                  const QSet<QString> &paneKeys)
{
    const QString wanted = deviceText ? devicetext::trimmed(*deviceText) : QString();
    if (!wanted.isEmpty()) {
        // Identifiers are tried over the whole list before any name, so a device whose id is the
        // wanted text beats an earlier one that merely bears it as a name. A match is returned
        // whatever its state.
        for (const AndroidDevice &device : devices) {
            if (sameText(device.id, wanted) || (device.serial && sameText(*device.serial, wanted)))
                return device;
        }
        // Names can be shared, so all matches are collected for the tie-break; a single match is
        // returned even when stopped.
        QList<AndroidDevice> named;
        for (const AndroidDevice &device : devices) {
            if (sameText(device.name, wanted))
                named << device;
        }
        return pick(named, QStringLiteral("No device named \"%1\". GET /devices lists them.").arg(wanted), paneKeys);
    }
    QList<AndroidDevice> running;
    for (const AndroidDevice &device : devices) {
        if (isRunning(device))
            running << device;
    }
    // The filter only chooses the wording here and drops no devices, so the list passed in must
    // already fit it.
    const QString label = filter == DevicePlatform::ios ? QStringLiteral("iOS simulator")
        : filter == DevicePlatform::android             ? QStringLiteral("Android device")
                                                        : QStringLiteral("simulator or Android device");
    return pick(running, QStringLiteral("No %1 is running.").arg(label), paneKeys);
}

// The arguments are taken by value because they are used again after the co_await, when a caller's
// temporaries could be gone.
QCoro::Task<std::variant<AndroidDevice, QString>> resolve(std::optional<QString> deviceText, PlatformFilter filter,
                                                          QSet<QString> paneKeys)
{
    if (filter == DevicePlatform::ios)
        co_return kNoSimulators.toString();
    if (filter == DevicePlatform::android && !androidInstalled())
        co_return kNoAndroidSdk.toString();
    if (!filter && !androidInstalled() && !simulatorsInstalled())
        co_return kNothingInstalled.toString();
    const QList<AndroidDevice> devices = co_await all(filter);
    co_return resolveAmong(devices, deviceText, filter, paneKeys);
}

} // namespace bramblet::AgentDevices
