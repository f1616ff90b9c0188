#pragma once

// The program's side of Android devices: the device port the state and the service panes use,
// the builder of device panes for the window, app crashes on a shown device told through the
// desktop's notifications, and, at quit, the screen recordings, input shells and crash streams of
// every device ended (emulators the program started keep running: they are not in its groups).

#include "layout/PaneContext.h"

#include <QObject>

#include <memory>

namespace bramblet {

class AppState;
class DevicePort;
class LiveDevicePort;
class NotificationManager;

class ShellDevices : public QObject {
    Q_OBJECT
public:
    ShellDevices();
    ~ShellDevices() override;

    std::shared_ptr<DevicePort> port() const;
    void attach(AppState &state);
    // The state is going: the port answers no more about its services.
    void detach();
    // Crash notices go here while it lives.
    void setNotifications(NotificationManager *notifications);
    PaneContentFactory paneContents(PaneContentFactory next) const;
    // Ends every device's recording, input shell and crash stream; idempotent.
    void stopAll();

private:
    std::shared_ptr<LiveDevicePort> m_port;
    bool m_stopped = false;
};

} // namespace bramblet
