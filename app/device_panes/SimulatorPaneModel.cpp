/*
 * Runs one device pane's state as coroutines: a load asks the backend for the device and turns its
 * state into a phase, a boot launches the emulator and then polls, and a failed screen leads to a
 * delayed or a final reload. Results are written to the fields and announced through changed(), on
 * which a view reads them again. The pane can be destroyed while a coroutine is suspended, so code
 * that goes on after a wait first checks a QPointer to this and leaves if it is null.
 */
#include "device_panes/SimulatorPaneModel.h"

#include "devices/AndroidDevices.h"
#include "devices/EmulatorLaunchNotices.h"

#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace bramblet {

namespace {

// Waits on the event loop without blocking the GUI thread. The timer is a local of the coroutine
// frame, so it lives until its timeout resumes the wait.
QCoro::Task<> sleepOnTimer(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

} // namespace

SimulatorPaneModel::Backend SimulatorPaneModel::Backend::machine()
{
    Backend backend;
    backend.hasAdb = [] { return AndroidDevices::adbPath().has_value(); };
    backend.androidDevice = [](QString id) { return AndroidDevices::device(std::move(id)); };
    backend.launchEmulator = [](QString avd) { return AndroidDevices::launchEmulator(std::move(avd)); };
    backend.emulatorLaunchFailure = [](QString avd) { return AndroidDevices::emulatorLaunchFailure(avd); };
    backend.isEmulatorLaunching = [](QString avd) { return AndroidDevices::isEmulatorLaunching(avd); };
    backend.sleep = sleepOnTimer;
    backend.now = [] { return QDateTime::currentDateTimeUtc(); };
    return backend;
}

SimulatorPaneModel::SimulatorPaneModel(DevicePlatform platform, QString deviceId, QObject *parent)
    : SimulatorPaneModel(platform, std::move(deviceId), Backend::machine(), parent)
{}

SimulatorPaneModel::SimulatorPaneModel(DevicePlatform platform, QString deviceId, Backend backend, QObject *parent)
    : QObject(parent)
    , m_platform(platform)
    , m_deviceId(std::move(deviceId))
    , m_backend(std::move(backend))
{
    if (m_platform == DevicePlatform::android) {
        // Set for Android alone; a simulator pane keeps it empty, which the view reads as 0.
        m_screenCornerShare = 0.1;
        connect(&EmulatorLaunchNotices::shared(), &EmulatorLaunchNotices::launched, this,
                &SimulatorPaneModel::emulatorLaunched);
    }
}

void SimulatorPaneModel::emulatorLaunched(const QString &avdName)
{
    // Only a pane that shows the device shut down follows: one that boots it waits already, and
    // a failure or a missing device stays until the user tries again.
    if (avdName != m_deviceId || m_phase.kind != PhaseKind::shutdown) {
        return;
    }
    // Set before the wait starts, because waitForBoot() doesn't set it: the view shows the boot at
    // once, and a second launch notice fails the shutdown test above instead of starting a second
    // poll.
    setPhase(PhaseKind::booting);
    QCoro::connect(waitForBoot(), this, [] {});
}

QString SimulatorPaneModel::deviceWord(DevicePlatform platform)
{
    return platform == DevicePlatform::android ? QStringLiteral("Android device") : QStringLiteral("Simulator");
}

QString SimulatorPaneModel::displayName() const
{
    return m_name.value_or(deviceWord(m_platform));
}

void SimulatorPaneModel::setPhase(PhaseKind kind, const QString &message)
{
    // A message is kept for a failure and dropped for other kinds, so those compare by kind alone.
    // Setting booting twice emits once; two failures with different texts emit twice.
    const Phase phase{kind, kind == PhaseKind::failed ? message : QString()};
    if (phase == m_phase) {
        return;
    }
    m_phase = phase;
    Q_EMIT changed();
}

// The view puts the epoch into its content key, so raising it replaces the screen widget even when
// the serial stays the same.
void SimulatorPaneModel::newScreen()
{
    m_hasSurface = false;
    ++m_screenEpoch;
    Q_EMIT changed();
}

QCoro::Task<> SimulatorPaneModel::load()
{
    if (m_platform == DevicePlatform::android) {
        co_await loadAndroid();
    } else {
        co_await loadSimulator();
    }
}

QCoro::Task<> SimulatorPaneModel::loadSimulator()
{
    // This computer has no iOS simulators: no UDID names one that exists.
    setPhase(PhaseKind::missing);
    co_return;
}

QCoro::Task<> SimulatorPaneModel::loadAndroid()
{
    if (!m_backend.hasAdb()) {
        failWith(QStringLiteral("Bramblet can't find the Android SDK. Install it with Android Studio, or set "
                                "ANDROID_HOME."));
        co_return;
    }
    QPointer<SimulatorPaneModel> self(this);
    const std::optional<AndroidDevice> device = co_await m_backend.androidDevice(m_deviceId);
    if (!self) {
        co_return;
    }
    if (!device) {
        // The serial goes, but m_name stays, so displayName() still gives the last known name.
        if (m_serial) {
            m_serial.reset();
            Q_EMIT changed();
        }
        setPhase(PhaseKind::missing);
        co_return;
    }
    // Name and serial come before the phase: once the phase is running, the view builds the screen
    // from the serial.
    applyAndroidDevice(*device);
    switch (device->state) {
    case AndroidDevice::State::stopped:
        // Started by the program and not yet on adb's list: it boots.
        if (m_backend.isEmulatorLaunching && m_backend.isEmulatorLaunching(m_deviceId)) {
            setPhase(PhaseKind::booting);
            co_await waitForBoot();
            break;
        }
        setPhase(PhaseKind::shutdown);
        break;
    case AndroidDevice::State::booting:
        setPhase(PhaseKind::booting);
        co_await waitForBoot();
        break;
    case AndroidDevice::State::running:
        setPhase(PhaseKind::running);
        break;
    case AndroidDevice::State::unauthorized:
        failWith(QStringLiteral("Allow USB debugging on ") + device->name + QStringLiteral(", then try again."));
        break;
    case AndroidDevice::State::offline:
        failWith(device->name + QStringLiteral(" is offline. Reconnect it, then try again."));
        break;
    }
}

// Called on each poll of a boot, so it emits only on a difference. An emulator first seen without
// a serial and then as emulator-5554 raises the epoch by one; later polls with the same values do
// nothing.
void SimulatorPaneModel::applyAndroidDevice(const AndroidDevice &device)
{
    bool differs = m_name != device.name;
    m_name = device.name;
    if (device.serial != m_serial) {
        // An emulator gets its serial only once adb lists it: the screen opens to the new one.
        m_serial = device.serial;
        m_hasSurface = false;
        ++m_screenEpoch;
        differs = true;
    }
    if (differs) {
        Q_EMIT changed();
    }
}

// Polls about every two seconds until the device runs, its launch fails or the time is up. With a
// start at 12:00:00 an Android device has until 12:03:00, and a check at exactly that second
// already fails. The clock is read between polls, so a query under way isn't cut short.
QCoro::Task<> SimulatorPaneModel::waitForBoot()
{
    const bool android = m_platform == DevicePlatform::android;
    const QDateTime deadline = m_backend.now().addSecs(android ? kAndroidBootSeconds : kSimulatorBootSeconds);
    QPointer<SimulatorPaneModel> self(this);
    while (true) {
        if (!(m_backend.now() < deadline)) {
            failWith(displayName() + QStringLiteral(" took too long to boot."));
            co_return;
        }
        if (!android) {
            setPhase(PhaseKind::missing);
            co_return;
        }
        const std::optional<AndroidDevice> device = co_await m_backend.androidDevice(m_deviceId);
        if (!self) {
            co_return;
        }
        // A device that isn't listed doesn't end the wait, since adb may list a starting emulator
        // later.
        if (device) {
            applyAndroidDevice(*device);
        }
        if (device && device->state == AndroidDevice::State::running) {
            // Comes before the running phase, so that the view builds its screen with the new
            // epoch.
            newScreen();
            setPhase(PhaseKind::running);
            co_return;
        }
        // A launch failure matters only while the device isn't seen booting. Without one, a
        // stopped, offline or unauthorized device is polled on until the deadline.
        if (!device || device->state != AndroidDevice::State::booting) {
            if (const std::optional<QString> failure = m_backend.emulatorLaunchFailure(m_deviceId)) {
                failWith(*failure);
                co_return;
            }
        }
        co_await m_backend.sleep(std::chrono::seconds(2));
        // The pane went away while the device boots: the device boots on, nobody waits.
        if (!self) {
            co_return;
        }
    }
}

QCoro::Task<> SimulatorPaneModel::boot()
{
    if (m_phase.kind == PhaseKind::booting) {
        co_return;
    }
    // Set before the launch is awaited: it makes a second Boot return above, and
    // emulatorLaunched() ignore the notice of this very launch.
    setPhase(PhaseKind::booting);
    if (m_platform != DevicePlatform::android) {
        failWith(QStringLiteral("Xcode's iOS simulators aren't installed."));
        co_return;
    }
    QPointer<SimulatorPaneModel> self(this);
    const std::optional<QString> problem = co_await m_backend.launchEmulator(m_deviceId);
    if (!self) {
        co_return;
    }
    if (problem) {
        failWith(*problem);
        co_return;
    }
    co_await waitForBoot();
}

QCoro::Task<> SimulatorPaneModel::restart()
{
    m_canRestart = false;
    m_hasSurface = false;
    setPhase(PhaseKind::loading);
    Q_EMIT changed();
    // Only simulators restart, and this computer has none.
    failWith(QStringLiteral("Xcode's iOS simulators aren't installed."));
    co_return;
}

QCoro::Task<> SimulatorPaneModel::retry()
{
    m_canRestart = false;
    setPhase(PhaseKind::loading);
    newScreen();
    co_await load();
}

void SimulatorPaneModel::surfaceChanged(bool hasSurface)
{
    const bool had = m_hasSurface;
    if (had == hasSurface) {
        return;
    }
    m_hasSurface = hasSurface;
    Q_EMIT changed();
    // A lost simulator surface leads to a new look at the device. On Android the loss just brings
    // the view's spinner back, and a real failure comes through screenFailed().
    if (had && !hasSurface && m_platform != DevicePlatform::android) {
        QCoro::connect(load(), this, [] {});
    }
}

// Failures at 0, 10 and 20 seconds reopen quietly after 1, 2 and 3 seconds. A fourth at 30 finds
// three entries and isn't automatic; one at 65 finds the first entry expired and is automatic
// again.
void SimulatorPaneModel::screenFailed(const QString &message)
{
    m_hasSurface = false;
    setPhase(PhaseKind::loading);
    Q_EMIT changed();
    const QDateTime now = m_backend.now();
    m_automaticReopens.erase(std::remove_if(m_automaticReopens.begin(), m_automaticReopens.end(),
                                            [&now](const QDateTime &at) { return at.secsTo(now) >= 60; }),
                             m_automaticReopens.end());
    const bool automatic = m_automaticReopens.size() < 3;
    if (automatic) {
        // Added before the size is read below, so the first delay is one second, not zero.
        m_automaticReopens.append(now);
    }
    QCoro::connect(reopenScreen(automatic, int(m_automaticReopens.size()), message), this, [] {});
}

// The message is taken by value because the coroutine outlives the caller's reference.
QCoro::Task<> SimulatorPaneModel::reopenScreen(bool automatic, int delaySeconds, QString message)
{
    QPointer<SimulatorPaneModel> self(this);
    if (automatic) {
        co_await m_backend.sleep(std::chrono::seconds(delaySeconds));
        if (!self) {
            co_return;
        }
        co_await load();
        co_return;
    }
    co_await load();
    if (!self) {
        co_return;
    }
    // The screen's message is shown only if the device still runs. Otherwise the phase that load()
    // found, such as missing or shutdown, explains the lost screen better and stays.
    if (m_phase.kind == PhaseKind::running) {
        m_canRestart = m_platform != DevicePlatform::android;
        failWith(message);
        Q_EMIT changed();
    }
}

} // namespace bramblet
