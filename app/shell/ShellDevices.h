#pragma once

// The program's side of Android devices: the device port the state and the service panes use,
// the services' device runs behind the state's view operations, the builder of device panes for
// the window, app crashes on a shown device told through the desktop's notifications, the one
// lifetime of the devices the program started (checked every minute, listed in a file a watchdog
// reads after the program is gone), and, at quit, the screen recordings, input shells and crash
// streams of every device ended (emulators the program started keep running: they are not in its
// groups; the watchdog shuts them down later unless a new instance takes them over).

#include "devices/StartedDevices.h"
#include "layout/PaneContext.h"
#include "processes/ProcessInspector.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace bramblet {

class AppState;
class DeviceLifetime;
class DevicePort;
class LayoutOpsPort;
class LiveDevicePort;
class LiveDeviceRuns;
class NotificationManager;

class ShellDevices : public QObject {
    Q_OBJECT
public:
    ShellDevices();
    ~ShellDevices() override;

    std::shared_ptr<DevicePort> port() const;
    std::shared_ptr<LayoutOpsPort> layoutOps() const;
    // Points the ports at the state and starts the lifetime (the program's one, reached as
    // DeviceLifetime::shared()): the devices the list file names are taken over and the minute's
    // check begins.
    void attach(AppState &state);
    // The state is going: the port answers no more about its services.
    void detach();
    // Crash notices and the idle devices' shut-down notices go here while it lives.
    void setNotifications(NotificationManager *notifications);
    // The Process Manager's device rows: the running emulators, the lifetime's plan of idle
    // shut-downs, Shut Down and forgetting a device shut down there.
    static void addInspectorHooks(ProcessInspector::Environment &environment);
    // "Keep Running": the device is no longer shut down for idleness, nor after the quit.
    static void keepRunning(DevicePlatform platform, const QString &id);
    // The watchdog started for the list; none while the list is empty.
    std::optional<qint64> watchdogPid() const { return m_watchdog; }
    PaneContentFactory paneContents(PaneContentFactory next) const;
    // Ends every device's recording, input shell and crash stream; idempotent.
    void stopAll();

private:
    void startLifetime(AppState &state);
    void persistStarted(const QList<StartedDevices::Device> &devices);

    std::shared_ptr<LiveDeviceRuns> m_runs;
    std::shared_ptr<LiveDevicePort> m_port;
    std::unique_ptr<DeviceLifetime> m_lifetime;
    QPointer<NotificationManager> m_notifications;
    QString m_dataFolder;
    std::optional<qint64> m_watchdog;
    bool m_stopped = false;
};

} // namespace bramblet
