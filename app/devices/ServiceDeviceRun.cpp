/*
 * Decides which Android device a service's command means, then brings it up and has a pane placed
 * for it. runServiceApp parses the command, chooses a device through chooseRunDevice and
 * chooseAmong, and hands it to runOnAndroidDevice, which launches or waits according to the
 * device's state. An ambiguous or missing target yields no device, and the run goes on without a
 * pane. ResumedAppRuns separately holds a set of service ids that shrinks as runs finish starting,
 * and signals its changes.
 */
#include "devices/ServiceDeviceRun.h"

#include "devices/AndroidDevices.h"
#include "devices/MobileRunCommand.h"

namespace bramblet {

namespace servicedevicerun {

namespace {

bool sameIgnoringCase(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Parses the command again on each call through the cache, so it reflects the service passed in.
bool isFlutterRun(const Service &service)
{
    const auto parsed = MobileRunCommand::cachedParse(service.command, service.workingDirectory);
    return parsed && parsed->run.framework == MobileRunCommand::Framework::flutter;
}

} // namespace

// Three passes from strict to loose, so an exact id or serial wins over another device's name, and
// a full name over a prefix. With Pixel 7 and Pixel 7 Pro listed, "pixel 7" gives the first by
// name, while "pix" begins both and gives none.
std::optional<AndroidDevice> matchingAndroidDevice(const QList<AndroidDevice> &devices, const QString &text)
{
    for (const AndroidDevice &device : devices) {
        if (sameIgnoringCase(device.id, text) || (device.serial && sameIgnoringCase(*device.serial, text)))
            return device;
    }
    for (const AndroidDevice &device : devices) {
        if (sameIgnoringCase(device.name, text))
            return device;
    }
    const QString prefix = text.toLower();
    std::optional<AndroidDevice> only;
    for (const AndroidDevice &device : devices) {
        if (device.name.toLower().startsWith(prefix)) {
            // A second match makes the text ambiguous, and none is better than an arbitrary pick.
            if (only)
                return std::nullopt;
            only = device;
        }
    }
    return only;
}

std::optional<AndroidDevice> chooseAmong(const QList<AndroidDevice> &devices, std::optional<DevicePlatform> platform,
                                         const std::optional<QString> &device)
{
    // A named device decides alone: if it matches nothing, there is no fallback to a running one.
    if (device)
        return matchingAndroidDevice(devices, *device);
    if (platform != DevicePlatform::android)
        return std::nullopt;
    std::optional<AndroidDevice> only;
    // Booting devices do not count here. One running and one booting gives the running one; two
    // running give none.
    for (const AndroidDevice &candidate : devices) {
        if (candidate.state != AndroidDevice::State::running)
            continue;
        if (only)
            return std::nullopt;
        only = candidate;
    }
    return only;
}

// An iOS command or a computer without adb leaves the list empty, from which chooseAmong can pick
// nothing.
QCoro::Task<std::optional<AndroidDevice>> chooseRunDevice(std::optional<DevicePlatform> platform,
                                                          std::optional<QString> device)
{
    QList<AndroidDevice> devices;
    if (platform != DevicePlatform::ios && AndroidDevices::adbPath())
        devices = co_await AndroidDevices::devices();
    co_return chooseAmong(devices, platform, device);
}

QCoro::Task<> runServiceApp(Service service, Hooks hooks)
{
    const auto parsed = MobileRunCommand::cachedParse(service.command, service.workingDirectory);
    if (!parsed || !parsed->run.runsApp)
        co_return;
    const std::optional<DevicePlatform> platform = parsed->run.platform;
    const std::optional<QString> named = parsed->run.device;
    const std::optional<AndroidDevice> device = co_await chooseRunDevice(platform, named);
    if (!device)
        co_return;
    // Recorded before the device is started, so the choice is remembered even if the launch fails.
    if (hooks.rememberRecent)
        hooks.rememberRecent(DevicePlatform::android, device->id);
    co_await runOnAndroidDevice(*device, service, hooks);
}

// A stopped emulator is launched, a booting device is waited for, and any other gets its pane at
// once. The caller stays suspended until the wait ends, whose result is not used.
QCoro::Task<> runOnAndroidDevice(AndroidDevice device, Service service, Hooks hooks)
{
    const DevicePane pane{QUuid::createUuid(), DevicePlatform::android, device.id, std::nullopt,
                          SimulatorOrientation::portrait};
    // Captures by reference, which holds because pane, service and hooks live in this coroutine's
    // frame across the waits.
    const auto place = [&] {
        if (hooks.placeDevicePane)
            hooks.placeDevicePane(pane, service.id);
    };
    const auto launch = hooks.launchEmulator ? hooks.launchEmulator : AndroidDevices::launchEmulator;
    const auto wait = hooks.waitUntilRunning ? hooks.waitUntilRunning : AndroidDevices::waitUntilRunning;
    if (device.state == AndroidDevice::State::stopped && device.isEmulator) {
        const std::optional<QString> failure = co_await launch(device.id);
        // Placed after the launch attempt whether or not it worked; only a successful launch is
        // worth waiting for.
        place();
        if (!failure)
            co_await wait(device.id, kAndroidBootLimitSeconds);
        co_return;
    }
    place();
    if (device.state == AndroidDevice::State::booting)
        co_await wait(device.id, kAndroidBootLimitSeconds);
}

} // namespace servicedevicerun

ResumedAppRuns::ResumedAppRuns(QObject *parent)
    : QObject(parent)
{
    // Fires once, ten minutes after the last non-empty marking, so a run that never prints its
    // banner does not look as if it were starting forever.
    m_clear.setSingleShot(true);
    m_clear.setInterval(kClearAfterMs);
    connect(&m_clear, &QTimer::timeout, this, [this] { publish({}); });
}

// Replaces the former set instead of adding to it.
void ResumedAppRuns::markResuming(const QList<Service> &servicesToResume)
{
    QSet<QUuid> flutter;
    for (const Service &service : servicesToResume) {
        if (servicedevicerun::isFlutterRun(service))
            flutter.insert(service.id);
    }
    m_services = flutter;
    Q_EMIT changed();
    if (!m_services.isEmpty())
        m_clear.start();
}

// Asks the caller about each id and signals only if one was dropped, so frequent calls cause no
// needless updates.
void ResumedAppRuns::prune(const std::function<bool(const QUuid &)> &stillStarting)
{
    if (m_services.isEmpty())
        return;
    QSet<QUuid> kept;
    for (const QUuid &id : std::as_const(m_services)) {
        if (stillStarting(id))
            kept.insert(id);
    }
    if (kept != m_services)
        publish(kept);
}

void ResumedAppRuns::noteLine(const Service &service, const QString &line)
{
    // The set lookup comes first, so lines of services that are not being resumed cost no parsing.
    if (!m_services.contains(service.id) || !servicedevicerun::isFlutterRun(service))
        return;
    if (!line.contains(QStringLiteral("Flutter run key commands.")))
        return;
    QSet<QUuid> kept = m_services;
    kept.remove(service.id);
    publish(kept);
}

// The set is replaced before the signal, so a listener that reads services() sees the new one.
void ResumedAppRuns::publish(QSet<QUuid> services)
{
    m_services = std::move(services);
    Q_EMIT changed();
}

} // namespace bramblet
