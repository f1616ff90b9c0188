#include "shell/ShellServices.h"

#include "state/AppState.h"

namespace bramblet {

void ShellDesktop::removeIdleNotification(const QUuid &sessionId)
{
    if (m_services != nullptr)
        m_services->agentNotifications().removeIdleNotification(sessionId);
}

void ShellDesktop::installKeyboardMonitor()
{
    if (m_services != nullptr)
        m_services->installKeyboardMonitor();
}

ShellServices::ShellServices(AppState &state, Options options, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_center(std::move(options.center))
    , m_shortcutContext(std::move(options.shortcutContext))
{
    if (!m_center)
        m_center = std::make_unique<DBusNotificationCenter>();
    if (!m_shortcutContext)
        m_shortcutContext = std::make_unique<ShortcutContext>();
    m_navigation = std::make_unique<NavigationManager>(
        state, m_navigationStore, NavigationManager::Options{nullptr, nullptr, options.navigationHooks});
    NotificationManager::Options notificationOptions;
    notificationOptions.routes = std::make_shared<NavigationRoutes>(
        *m_navigation, options.navigationHooks, std::move(options.setJobsFocusId), std::move(options.snoozeItem));
    m_notifications = std::make_unique<NotificationManager>(state, *m_center, std::move(notificationOptions));
    m_agentNotifications = std::make_unique<AgentNotificationManager>(state, *m_notifications);
    m_monitor = std::make_unique<KeyboardShortcutMonitor>(state, m_navigationStore, *m_shortcutContext);
}

ShellServices::~ShellServices()
{
    stop();
}

void ShellServices::installKeyboardMonitor()
{
    m_monitor->install();
}

void ShellServices::stop()
{
    if (m_monitor)
        m_monitor->stop();
}

} // namespace bramblet
