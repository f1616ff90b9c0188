/*
 * Carries a device choice between three places: a service's command, its device panes and the
 * recent choices. Each public method hands its work to a free coroutine with a shared reference to
 * the host. setDevice is the one step that rewrites a command, and both picking a device and
 * adopting a pane's device end there. The other direction, from command to panes, asks the host
 * which device the command targets and repoints the panes without touching the command. Since
 * services can change during a wait, the code looks them up by id when it needs current values.
 */
#include "devices/ServiceDeviceBinding.h"

namespace bramblet {

namespace {

// The steps run on a copy of the host that each task holds, so a task still waiting when the
// binding goes finishes against the host it began with rather than a destroyed binding.
using HostRef = std::shared_ptr<const ServiceDeviceBinding::Host>;

// None when the command is not recognised as a mobile run. A result may still lack a slot, the
// part of the command that can name a device, so callers test both.
std::optional<MobileRunCommand::Parsed> parseRun(const Service &service)
{
    return MobileRunCommand::cachedParse(service.command, service.workingDirectory);
}

// Declared ahead because linkPane calls adoptDevice, which is defined after it.
QCoro::Task<> setDevice(HostRef host, DeviceChoices &choices, DeviceChoice choice, QUuid serviceId);
QCoro::Task<> adoptDevice(HostRef host, DeviceChoices &choices, Service service, DevicePane pane);

// Reads the service afresh by id, since callers may have waited before coming here. The new
// command is worked out before anything is stored, so a refusal leaves recents, panes and command
// as they were.
QCoro::Task<> setDevice(HostRef host, DeviceChoices &choices, DeviceChoice choice, QUuid serviceId)
{
    const std::optional<Service> current = host->service(serviceId);
    if (!current)
        co_return;
    const auto parsed = parseRun(*current);
    if (!parsed || !parsed->slot)
        co_return;
    const std::optional<QString> command = parsed->slot->commandForDevice(choice);
    if (!command)
        co_return; // the command cannot name this device: nothing changes, not even the panes
    // Done even when the command already names the device, because a pane may still show another
    // one.
    choices.rememberRecent(choice.platform, choice.paneId);
    host->repointDevicePanes(serviceId, choice.platform, choice.paneId);
    if (current->command == *command)
        co_return;
    Service updated = *current;
    updated.command = *command;
    // Stored before the restart, so the service comes back with the new command. A stopped service
    // is only updated, not started.
    host->updateService(updated);
    if (host->isStartingOrRunning(serviceId))
        co_await host->restartService(serviceId);
}

// A pane bound to a service whose command has a slot goes through setDevice, which repoints the
// panes itself. Everything else, such as an unbound pane, a missing service or a command without a
// slot, changes just this pane.
QCoro::Task<> changeDevice(HostRef host, DeviceChoices &choices, DeviceChoice choice, DevicePane pane, QUuid panelId,
                           QUuid layoutId)
{
    if (pane.serviceId) {
        if (const std::optional<Service> service = host->service(*pane.serviceId)) {
            const auto parsed = parseRun(*service);
            if (parsed && parsed->slot) {
                co_await setDevice(host, choices, choice, *pane.serviceId);
                // Returns even if setDevice refused the choice; falling through would make the
                // pane disagree with its service.
                co_return;
            }
        }
    }
    choices.rememberRecent(choice.platform, choice.paneId);
    pane.platform = choice.platform;
    pane.deviceId = choice.paneId;
    // The orientation belonged to the previous device, so the new one starts upright.
    pane.orientation = SimulatorOrientation::portrait;
    host->setPaneContent(layoutId, panelId, pane);
}

// The pane's content is stored first, so the binding holds even if the later steps find nothing to
// do. No service id means the pane is unbound and the work ends there.
QCoro::Task<> linkPane(HostRef host, DeviceChoices &choices, DevicePane pane, QUuid panelId, QUuid layoutId,
                       std::optional<QUuid> serviceId)
{
    pane.serviceId = serviceId;
    host->setPaneContent(layoutId, panelId, pane);
    if (!serviceId)
        co_return;
    const std::optional<Service> service = host->service(*serviceId);
    if (!service)
        co_return;
    // A stopped service can take over the pane's device. A running one already has its target, so
    // rewriting its command would force a restart; its panes follow instead.
    if (!host->isStartingOrRunning(*serviceId)) {
        co_await adoptDevice(host, choices, *service, pane);
        co_return;
    }
    const auto parsed = parseRun(*service);
    if (!parsed || !parsed->run.runsApp)
        co_return;
    const std::optional<DevicePlatform> platform = parsed->run.platform;
    const std::optional<QString> named = parsed->run.device;
    const std::optional<QString> device = co_await host->chooseRunDevice(platform, named);
    if (device)
        host->repointDevicePanes(*serviceId, DevicePlatform::android, *device);
}

// Asks for a refreshed choice because the pane holds only a platform and an id. If no choice comes
// back, the command stays as it is.
QCoro::Task<> adoptDevice(HostRef host, DeviceChoices &choices, Service service, DevicePane pane)
{
    const auto parsed = parseRun(service);
    if (!parsed || !parsed->slot)
        co_return;
    const std::optional<DeviceChoice> choice = co_await choices.refreshedChoice(pane.platform, pane.deviceId);
    if (!choice)
        co_return;
    co_await setDevice(host, choices, *choice, service.id);
}

QCoro::Task<> commandChanged(HostRef host, Service service)
{
    const auto parsed = parseRun(service);
    if (!parsed || !parsed->run.runsApp || !parsed->run.device)
        co_return;
    const std::optional<DevicePlatform> platform = parsed->run.platform;
    const std::optional<QString> named = parsed->run.device;
    const std::optional<QString> device = co_await host->chooseRunDevice(platform, named);
    // The wait above may have been long. If the service was removed, edited again or started
    // meanwhile, this answer is stale and must not move the panes; a newer edit brings its own
    // call.
    const std::optional<Service> current = host->service(service.id);
    if (!current || current->command != service.command || host->isStartingOrRunning(service.id))
        co_return;
    if (device)
        host->repointDevicePanes(service.id, DevicePlatform::android, *device);
}

} // namespace

ServiceDeviceBinding::ServiceDeviceBinding(Host host, DeviceChoices &choices)
    : m_host(std::make_shared<const Host>(std::move(host)))
    , m_choices(choices)
{}

// Not a coroutine itself: it passes the arguments on by value, so the returned task owns them and
// its own host reference and does not use this object afterwards.
QCoro::Task<> ServiceDeviceBinding::setServiceDevice(DeviceChoice choice, QUuid serviceId)
{
    return setDevice(m_host, m_choices, std::move(choice), serviceId);
}

QCoro::Task<> ServiceDeviceBinding::changePaneDevice(DeviceChoice choice, DevicePane pane, QUuid panelId,
                                                     QUuid layoutId)
{
    return changeDevice(m_host, m_choices, std::move(choice), std::move(pane), panelId, layoutId);
}

QCoro::Task<> ServiceDeviceBinding::linkDevicePane(DevicePane pane, QUuid panelId, QUuid layoutId,
                                                   std::optional<QUuid> serviceId)
{
    return linkPane(m_host, m_choices, std::move(pane), panelId, layoutId, serviceId);
}

QCoro::Task<> ServiceDeviceBinding::adoptPaneDevice(Service service, DevicePane pane)
{
    return adoptDevice(m_host, m_choices, std::move(service), std::move(pane));
}

QCoro::Task<> ServiceDeviceBinding::serviceCommandChanged(Service service)
{
    return commandChanged(m_host, std::move(service));
}

} // namespace bramblet
