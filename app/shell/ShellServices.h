#pragma once

// The shell's long-lived services in their start order, for the program to make once the state
// exists: the navigation store, the desktop's notification centre, the service and agent
// notification managers, the navigation manager that notification clicks lead to, and the keyboard
// shortcut monitor (installed by the state's load through the desktop port). The state reaches the
// notifications and the monitor through ShellDesktop, which the program puts in the state's
// neighbours before the state is built, and the services' notifications (log-pattern matches,
// failures, finished actions) through the hooks these services install on it. GUI thread only.

#include "shell/AgentNotificationManager.h"
#include "shell/KeyboardShortcutMonitor.h"
#include "shell/NavigationManager.h"
#include "shell/NavigationStore.h"
#include "shell/NotificationCenter.h"
#include "shell/NotificationManager.h"
#include "shell/ShellDesktop.h"
#include "state/StateNeighbours.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace bramblet {

class AppState;
class ShellServices;

class ShellServices : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Null: the session bus's notification service.
        std::unique_ptr<NotificationCenter> center;
        NavigationManager::Hooks navigationHooks;
        std::function<void(const QUuid &)> setJobsFocusId;
        std::function<void(const QUuid &, const QUuid &, const QDateTime &)> snoozeItem;
        // What the shortcut monitor reads beyond the state; null: Qt's answers and quiet defaults.
        std::unique_ptr<ShortcutContext> shortcutContext;
        // The notification manager's waits and clock; null: the event loop's timers and the wall clock.
        std::shared_ptr<TimerSource> notificationTimers;
        std::function<QDateTime()> notificationNow;
    };

    ShellServices(AppState &state, Options options, QObject *parent = nullptr);
    ~ShellServices() override;

    NavigationStore &navigationStore() { return m_navigationStore; }
    NotificationCenter &notificationCenter() { return *m_center; }
    NotificationManager &notifications() { return *m_notifications; }
    AgentNotificationManager &agentNotifications() { return *m_agentNotifications; }
    NavigationManager &navigation() { return *m_navigation; }
    KeyboardShortcutMonitor &keyboardShortcutMonitor() { return *m_monitor; }
    // What the window's own keyboard commands do to a browser tab as well (inspector, reload).
    ShortcutContext &shortcutContext() { return *m_shortcutContext; }

    // Made and installed by the state's load; a second call changes nothing.
    void installKeyboardMonitor();
    // The application's quit: the monitor stops watching.
    void stop();

private:
    AppState &m_state;
    NavigationStore m_navigationStore;
    std::unique_ptr<NotificationCenter> m_center;
    std::unique_ptr<NavigationManager> m_navigation;
    std::unique_ptr<NotificationManager> m_notifications;
    std::unique_ptr<AgentNotificationManager> m_agentNotifications;
    std::unique_ptr<ShortcutContext> m_shortcutContext;
    std::unique_ptr<KeyboardShortcutMonitor> m_monitor;
    std::unique_ptr<UserNotificationCentre> m_stateCentre;
};

} // namespace bramblet
