/*
 * Connects the device code to the application state, the notifications and the process inspector.
 * attach points the ports at a state and, the first time, builds the DeviceLifetime, whose
 * environment is a set of callbacks for reading processes, settings and run commands and for
 * shutting devices down. The lifetime reports started devices back through persistStarted, which
 * keeps a list on disk and a watchdog process in step. Several hooks are process-wide, so the
 * destructor takes them back; callbacks that can outlive their target test a guard first.
 */
#include "shell/ShellDevices.h"

#include "device_panes/DevicePaneContent.h"
#include "device_panes/LiveDeviceRuns.h"
#include "devices/AndroidDeviceInput.h"
#include "devices/AndroidDevices.h"
#include "devices/AndroidScreenStream.h"
#include "devices/DeviceChoices.h"
#include "devices/DeviceCrashWatcher.h"
#include "devices/DeviceLifetime.h"
#include "devices/RunningDevice.h"
#include "model/AddressText.h"
#include "model/Json.h"
#include "processes/ProcessManager.h"
#include "processes/ProcessTable.h"
#include "processes/ServiceViewModel.h"
#include "shell/NotificationManager.h"
#include "state/ServiceRunStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>

#include <csignal>

namespace bramblet {

ShellDevices::ShellDevices()
    : m_runs(std::make_shared<LiveDeviceRuns>())
    , m_port(std::make_shared<LiveDevicePort>(nullptr, m_runs))
{
    // The application object must exist before this one is constructed. Streams then stop at quit,
    // even if this object is destroyed later.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &ShellDevices::stopAll);
}

ShellDevices::~ShellDevices()
{
    // Cleared first, so nothing is notified while the watchers are being stopped.
    DeviceCrashWatcher::shared().setNotifier({});
    stopAll();
    AndroidDevices::setLaunchRecorder({});
    // The shared pointer is withdrawn only if it is still this object's lifetime; one set by
    // somebody else stays.
    if (DeviceLifetime::shared() == m_lifetime.get()) {
        DeviceLifetime::setShared(nullptr);
    }
}

void ShellDevices::attach(AppState &state)
{
    m_port->setState(&state);
    m_runs->setState(&state);
    // The device pickers remember the devices chosen last in the user defaults.
    DeviceChoices::setSharedDefaults(&userDefaultsOf(state));
    // A later attach only points the ports and the defaults at the given state; the lifetime is
    // not started a second time.
    if (!m_lifetime) {
        startLifetime(state);
    }
}

std::shared_ptr<DevicePort> ShellDevices::port() const
{
    return m_port;
}

std::shared_ptr<LayoutOpsPort> ShellDevices::layoutOps() const
{
    return m_runs;
}

// Takes the state away from the ports and the device pickers. The lifetime keeps running, which is
// why its callbacks test their state guard.
void ShellDevices::detach()
{
    m_port->setState(nullptr);
    m_runs->setState(nullptr);
    DeviceChoices::setSharedDefaults(nullptr);
}

void ShellDevices::startLifetime(AppState &state)
{
    const StateGuard guarded(&state);
    QPointer<ShellDevices> self(this);
    m_dataFolder = applicationSupportFolder();
    DeviceLifetime::Environment env;
    env.now = [] { return QDateTime::currentDateTimeUtc(); };
    env.rows = [](double maxAge) -> QCoro::Task<std::optional<QList<ProcessTableRow>>> {
        const ProcessTable::Reading reading = co_await ProcessTable::system()->rows(maxAge);
        // A failed reading becomes nullopt and not an empty list, so it can't be mistaken for a
        // machine with no processes.
        std::optional<QList<ProcessTableRow>> rows;
        if (reading.isValid()) {
            rows = reading.rows;
        }
        co_return rows;
    };
    env.findDevices = [](const QList<ProcessTableRow> &rows) { return RunningDevice::find(rows); };
    // The services with a process of their own running, as the process manager holds them.
    env.runCommands = [guarded] {
        QList<MobileRunCommand> commands;
        if (!guarded) {
            return commands;
        }
        for (const auto &[serviceId, executor] : processManagerOf(*guarded).activeExecutors()) {
            const ServiceViewModel *model = serviceRunStoreOf(*guarded).viewModel(serviceId);
            if (model == nullptr) {
                continue;
            }
            const Service service = model->project();
            // Services whose command does not parse as a mobile run are left out, as are executors
            // without a view model.
            if (const auto parsed = MobileRunCommand::cachedParse(service.command, service.workingDirectory)) {
                commands << parsed->run;
            }
        }
        return commands;
    };
    env.settings = [guarded] {
        // Once the state is gone the default settings apply.
        return guarded ? settingsStoreOf(*guarded).settings().unusedDeviceStop : UnusedDeviceStopSettings{};
    };
    env.shutDown = [](RunningDevice device) -> QCoro::Task<std::optional<QString>> {
        co_return co_await RunningDevice::shutDown(device.id, device.serial, ProcessTable::system());
    };
    env.notify = [self](const QString &title, const QString &body) {
        if (self && self->m_notifications) {
            self->m_notifications->sendNotification(title, body, NotificationKind::notice, std::nullopt);
        }
    };
    env.persist = [self](const QList<StartedDevices::Device> &devices) {
        if (self) {
            self->persistStarted(devices);
        }
    };
    env.takeHandOff = [] {
        QList<StartedDevices::Device> handed;
        StartedDevices::takeHandOff(StartedDevices::handOffPath(QDir::homePath()),
                                    [&handed](const StartedDevices::Device &device) { handed << device; });
        return handed;
    };
    env.ownPid = QCoreApplication::applicationPid();
    m_lifetime = std::make_unique<DeviceLifetime>(std::move(env));
    // Made shared before start, so code that start reaches can already find it through
    // DeviceLifetime::shared.
    DeviceLifetime::setShared(m_lifetime.get());
    DeviceLifetime *lifetime = m_lifetime.get();
    AndroidDevices::setLaunchRecorder([self, lifetime](const QString &avdName) {
        // The recorder is process-wide and holds a raw pointer. Comparing it with the current
        // lifetime, after testing self, keeps a late launch from using one that has been
        // destroyed.
        if (self && self->m_lifetime.get() == lifetime) {
            lifetime->recordStarted(DevicePlatform::android, avdName);
        }
    });
    // Comes last, when the environment, the data folder and the recorder are in place. The devices
    // listed on disk are what the lifetime starts from.
    m_lifetime->start(StartedDevices::readList(StartedDevices::listPath(m_dataFolder)));
}

void ShellDevices::addInspectorHooks(ProcessInspector::Environment &environment)
{
    environment.findDevices = [](const QList<ProcessTableRow> &rows) {
        QList<RunningDeviceProcesses> found;
        for (const RunningDevice &device : RunningDevice::find(rows)) {
            found << RunningDeviceProcesses{device.platform, device.id,        device.name,  device.rootPid,
                                            device.pids,     device.deviceSet, device.serial};
        }
        return found;
    };
    environment.deviceSnapshot = [] {
        // Asked for at each call and not captured, so the hooks also work when no lifetime exists:
        // the snapshot is then empty and forgetting does nothing.
        DeviceLifetime *lifetime = DeviceLifetime::shared();
        return lifetime ? lifetime->snapshot() : DeviceLifetimeSnapshot();
    };
    environment.shutDownDevice = [](DeviceProcess device) {
        return RunningDevice::shutDown(device.id, device.serial, ProcessTable::system());
    };
    environment.forgetDevice = [](DevicePlatform platform, const QString &id) {
        if (DeviceLifetime *lifetime = DeviceLifetime::shared()) {
            lifetime->forget(platform, id);
        }
    };
}

void ShellDevices::keepRunning(DevicePlatform platform, const QString &id)
{
    if (DeviceLifetime *lifetime = DeviceLifetime::shared()) {
        lifetime->keep(platform, id);
    }
}

// Saves the list first, then fits the watchdog to it. The first device starts a watchdog; a second
// one only rewrites the list, as the running watchdog was given the list's path; when the last one
// goes, the watchdog gets SIGTERM and its pid is dropped.
void ShellDevices::persistStarted(const QList<StartedDevices::Device> &devices)
{
    const qint64 ownPid = QCoreApplication::applicationPid();
    const QString list = StartedDevices::listPath(m_dataFolder);
    StartedDevices::save(list, ownPid, devices);
    if (devices.isEmpty()) {
        // Asked before the signal, since the watchdog may have ended by itself and left a stale
        // pid.
        if (m_watchdog && StartedDevices::isRunning(*m_watchdog)) {
            ::kill(pid_t(*m_watchdog), SIGTERM);
        }
        m_watchdog.reset();
        return;
    }
    if (m_watchdog && StartedDevices::isRunning(*m_watchdog)) {
        return;
    }
    // Also reached when an earlier watchdog has died while devices remain, which replaces it.
    m_watchdog = StartedDevices::startWatchdog(StartedDevices::scriptPath(m_dataFolder), list, ownPid,
                                               StartedDevices::kGraceSeconds, AndroidDevices::adbPath());
}

void ShellDevices::setNotifications(NotificationManager *notifications)
{
    m_notifications = notifications;
    // Null withdraws the crash notifier, so later crashes are not announced.
    if (notifications == nullptr) {
        DeviceCrashWatcher::shared().setNotifier({});
        return;
    }
    QPointer<NotificationManager> guarded(notifications);
    DeviceCrashWatcher::shared().setNotifier([guarded](const QString &title, const QString &body) {
        if (!guarded) {
            return;
        }
        // Read at each crash, so a change of the settings applies without setting the notifier
        // again.
        const NotificationSettings settings = guarded->effectiveSettings(std::nullopt);
        if (!settings.enabled) {
            return;
        }
        NotificationRequest request;
        // A new identifier for each report keeps two crashes apart.
        request.identifier = json::uuidText(QUuid::createUuid());
        request.title = title;
        request.body = body;
        if (settings.playSounds) {
            request.sound = QStringLiteral("dialog-warning");
        }
        guarded->deliver(request, {}, true);
    });
}

PaneContentFactory ShellDevices::paneContents(PaneContentFactory next) const
{
    return makeDevicePaneContentFactory(m_runs, std::move(next));
}

void ShellDevices::stopAll()
{
    // Runs at quit and again from the destructor; the flag turns the second call into a no-op.
    if (m_stopped) {
        return;
    }
    m_stopped = true;
    AndroidScreenStream::stopAll();
    AndroidDeviceInput::stopAll();
    DeviceCrashWatcher::shared().stopAll();
}

} // namespace bramblet
