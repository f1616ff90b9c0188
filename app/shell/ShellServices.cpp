/*
 * Builds the notification, navigation and shortcut services around the state and wires them up in
 * both directions. Calls from the state arrive through ShellDesktop, which drops them while it has
 * no services, or through the hooks the constructor installs on the state. Notification clicks go
 * the other way, through the routes to the navigation manager. Missing options are filled in
 * first, because the objects made afterwards are built from them. The hooks hold bare pointers to
 * the managers, so the destructor clears them before members are destroyed.
 */
#include "shell/ShellServices.h"

#include "state/JobRunEvents.h"
#include "state/PanelUIStore.h"
#include "state/ServiceNotificationHooks.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"

namespace bramblet {

// While m_services is null the call is dropped, not kept for later; the same holds for the other
// two methods of this class here.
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

namespace {

// Used by the desktop port and by the services' hook, so both map a kind the same way. The switch
// has no default: a value without a case leaves it and goes out as info.
NotificationKind notificationKind(ServiceHost::NotificationKind kind)
{
    switch (kind) {
    case ServiceHost::quickActionSucceeded:
        return NotificationKind::quickActionSucceeded;
    case ServiceHost::quickActionFailed:
        return NotificationKind::quickActionFailed;
    case ServiceHost::inputRequired:
        return NotificationKind::inputRequired;
    }
    return NotificationKind::info;
}

} // namespace

void ShellDesktop::sendNotification(const QString &title, const QString &body, ServiceHost::NotificationKind kind,
                                    const std::optional<QUuid> &serviceId)
{
    if (m_services != nullptr)
        m_services->notifications().sendNotification(title, body, notificationKind(kind), serviceId);
}

namespace {

// The state's notices go straight to the desktop's notification service.
class CentreForState : public UserNotificationCentre {
public:
    explicit CentreForState(NotificationCenter &center)
        : m_center(center)
    {}
    void addRequestIfAuthorized(const UserNotificationRequest &request) override
    {
        // The state and the desktop service have separate request types, so the fields are copied
        // one by one.
        NotificationRequest out;
        out.identifier = request.identifier;
        out.title = request.title;
        out.body = request.body;
        for (auto it = request.userInfo.cbegin(); it != request.userInfo.cend(); ++it)
            out.userInfo.insert(it.key(), it.value());
        // Without the flag the sound stays as NotificationRequest sets it up.
        if (request.defaultSound)
            out.sound = QString::fromLatin1(NotificationManager::defaultSound);
        // The callback is empty: the state gets no word of how the add went.
        m_center.add(out, [](const std::optional<QString> &) {});
    }

private:
    NotificationCenter &m_center;
};

} // namespace

// The state must outlive this object: the default callbacks capture it by reference, and the
// destructor still uses it to clear the hooks.
ShellServices::ShellServices(AppState &state, Options options, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_center(std::move(options.center))
    , m_shortcutContext(std::move(options.shortcutContext))
{
    // The centre and the context must exist before the managers and the monitor below, which are
    // handed references to them.
    if (!m_center)
        m_center = std::make_unique<DBusNotificationCenter>();
    if (!m_shortcutContext)
        m_shortcutContext = std::make_unique<ShortcutContext>();
    // The navigation manager and the routes are both given these hooks further down, so the
    // default has to be in place before either is made.
    if (!options.navigationHooks.showQuickCommandRun) {
        options.navigationHooks.showQuickCommandRun = [&state](const QUuid &commandId) {
            return neighboursOf(state).drawer->showRun(commandId);
        };
    }
    if (!options.setJobsFocusId) {
        // A job item's notice brings that item forward on the jobs pages: its row opens there.
        options.setJobsFocusId = [&state](const QUuid &itemId) { panelUIStoreOf(state).setJobsFocusId(itemId); };
    }
    if (!options.snoozeItem) {
        // "Snooze 1 Hour" on a job item's notice puts the item off in the job runner.
        options.snoozeItem = [&state](const QUuid &jobId, const QUuid &itemId, const QDateTime &until) {
            // The job port is looked up at each snooze, not once at start. The local shared
            // pointer keeps it alive through the call, and without a port the snooze is dropped.
            if (const std::shared_ptr<JobPort> jobs = neighboursOf(state).jobs) {
                jobs->snoozeItem(jobId, itemId, until);
            }
        };
    }
    m_navigation = std::make_unique<NavigationManager>(
        state, m_navigationStore, NavigationManager::Options{nullptr, nullptr, options.navigationHooks});
    NotificationManager::Options notificationOptions;
    notificationOptions.timers = std::move(options.notificationTimers);
    notificationOptions.now = std::move(options.notificationNow);
    // The routes refer to the navigation manager, so it is made before them. The two callbacks are
    // moved out of the options and must not be used from there afterwards.
    notificationOptions.routes = std::make_shared<NavigationRoutes>(
        *m_navigation, options.navigationHooks, std::move(options.setJobsFocusId), std::move(options.snoozeItem));
    m_notifications = std::make_unique<NotificationManager>(state, *m_center, std::move(notificationOptions));
    m_agentNotifications = std::make_unique<AgentNotificationManager>(state, *m_notifications);
    m_monitor = std::make_unique<KeyboardShortcutMonitor>(state, m_navigationStore, *m_shortcutContext);
    // The job runner's events: finished runs and switched-off schedules become agent notifications,
    // switched-off automatic runs a notice of the state's.
    m_stateCentre = std::make_unique<CentreForState>(*m_center);
    // The hooks capture this plain pointer, which stays valid because they are cleared before the
    // manager is destroyed.
    AgentNotificationManager *agents = m_agentNotifications.get();
    setJobNotificationHooksOf(
        state,
        JobNotificationHooks{
            [agents](const FinishedJobRun &run, const Job &job) { agents->notifyRunFinished(run, job); },
            [agents](const QUuid &jobId) { agents->markScheduleTurnedOff(jobId); }, m_stateCentre.get()});
    // The services' own notices: log-pattern matches are counted and posted once the service is quiet.
    NotificationManager *notifications = m_notifications.get();
    setServiceNotificationHooksOf(
        state,
        ServiceNotificationHooks{
            [notifications](const QString &title, const QString &body, ServiceHost::NotificationKind kind,
                            const std::optional<QUuid> &serviceId) {
                notifications->sendNotification(title, body, notificationKind(kind), serviceId);
            },
            [notifications](const QString &serviceName, const QString &workspaceName, const QString &viewNames,
                            ProcessState processState, const QUuid &serviceId,
                            const std::optional<ProcessTermination> &termination) {
                notifications->notifyProcessFailure(serviceName, workspaceName, viewNames, processState, serviceId,
                                                    termination);
            },
            [notifications](const LogPattern &pattern, const LogEntry &entry, const QString &serviceName,
                            const QUuid &serviceId) {
                notifications->bufferLogPatternMatch(pattern, entry, serviceName, serviceId);
            }});
}

// The body runs while the members are still alive. They then go in reverse order of declaration:
// the monitor before the shortcut context it refers to, the managers before the notification
// centre.
ShellServices::~ShellServices()
{
    // Nothing reaches the notification manager once it is gone.
    setServiceNotificationHooksOf(m_state, {});
    setJobNotificationHooksOf(m_state, {});
    stop();
}

void ShellServices::installKeyboardMonitor()
{
    m_monitor->install();
}

// The destructor calls this too, so it can run a second time after an explicit stop at quit.
void ShellServices::stop()
{
    if (m_monitor)
        m_monitor->stop();
}

} // namespace bramblet
