#pragma once

// Running a service's mobile app on a device: which device the service's command targets, and
// starting that device (an emulator that is not running is launched) with a device pane bound to
// the service placed beside it. The state places the pane; this side chooses, starts and waits.
// Only Android devices exist here: a command that targets iOS finds no device and runs without a
// pane.
//
// ResumedAppRuns is the set of services whose Flutter run is being resumed after a relaunch: their
// device panes show the starting state until the run prints its key-command banner, the service
// stops, or ten minutes pass.

#include "devices/AndroidDevice.h"

#include "model/DevicePane.h"
#include "model/DevicePlatform.h"
#include "model/Service.h"

#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bramblet {

namespace servicedevicerun {

// The device a text names: by id or serial, then by name, ignoring case; then the only device
// whose name begins with the text.
std::optional<AndroidDevice> matchingAndroidDevice(const QList<AndroidDevice> &devices, const QString &text);
// Without a device text: the only running device, and only for a command that names Android.
std::optional<AndroidDevice> chooseAmong(const QList<AndroidDevice> &devices, std::optional<DevicePlatform> platform,
                                         const std::optional<QString> &device);
// Lists the devices (none without adb, or for iOS) and chooses among them.
QCoro::Task<std::optional<AndroidDevice>> chooseRunDevice(std::optional<DevicePlatform> platform,
                                                          std::optional<QString> device);

struct Hooks {
    // Places the pane bound to the service (the state's device placement).
    std::function<void(const DevicePane &, const QUuid &serviceId)> placeDevicePane;
    // The device becomes the most recently chosen one.
    std::function<void(DevicePlatform, const QString &id)> rememberRecent;
    // Defaults: AndroidDevices' launch and wait; tests put their own.
    std::function<QCoro::Task<std::optional<QString>>(QString avd)> launchEmulator;
    std::function<QCoro::Task<std::optional<AndroidDevice>>(QString id, double limit)> waitUntilRunning;
};

inline constexpr double kAndroidBootLimitSeconds = 180;

// After the service's process started: parse its command and, when it runs an app on a device
// the command targets, start the device and place its pane. The start waits for this.
QCoro::Task<> runServiceApp(Service service, Hooks hooks);
QCoro::Task<> runOnAndroidDevice(AndroidDevice device, Service service, Hooks hooks);

} // namespace servicedevicerun

class ResumedAppRuns : public QObject {
    Q_OBJECT

public:
    static constexpr int kClearAfterMs = 600 * 1000;
    explicit ResumedAppRuns(QObject *parent = nullptr);

    const QSet<QUuid> &services() const { return m_services; }
    bool contains(const QUuid &serviceId) const { return m_services.contains(serviceId); }

    // The services that were running at the last quit: the Flutter runs among them. Announces
    // even an empty set; a non-empty one is cleared after ten minutes.
    void markResuming(const QList<Service> &servicesToResume);
    // Keeps a service still waiting to resume or whose state is starting or running.
    void prune(const std::function<bool(const QUuid &)> &stillStarting);
    // A log line of the service: the banner ends its starting state.
    void noteLine(const Service &service, const QString &line);

Q_SIGNALS:
    void changed();

private:
    void publish(QSet<QUuid> services);

    QSet<QUuid> m_services;
    QTimer m_clear;
};

} // namespace bramblet
