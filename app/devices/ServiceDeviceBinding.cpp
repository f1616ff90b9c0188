#include "devices/ServiceDeviceBinding.h"

namespace bramblet {

ServiceDeviceBinding::ServiceDeviceBinding(Host host, DeviceChoices &choices)
    : m_host(std::move(host))
    , m_choices(choices)
{}

std::optional<MobileRunCommand::Parsed> ServiceDeviceBinding::parse(const Service &service)
{
    return MobileRunCommand::cachedParse(service.command, service.workingDirectory);
}

QCoro::Task<> ServiceDeviceBinding::setServiceDevice(DeviceChoice choice, QUuid serviceId)
{
    const std::optional<Service> current = m_host.service(serviceId);
    if (!current)
        co_return;
    const auto parsed = parse(*current);
    if (!parsed || !parsed->slot)
        co_return;
    const std::optional<QString> command = parsed->slot->commandForDevice(choice);
    if (!command)
        co_return; // the command cannot name this device: nothing changes, not even the panes
    m_choices.rememberRecent(choice.platform, choice.paneId);
    m_host.repointDevicePanes(serviceId, choice.platform, choice.paneId);
    if (current->command == *command)
        co_return;
    Service updated = *current;
    updated.command = *command;
    m_host.updateService(updated);
    if (m_host.isStartingOrRunning(serviceId))
        co_await m_host.restartService(serviceId);
}

QCoro::Task<> ServiceDeviceBinding::changePaneDevice(DeviceChoice choice, DevicePane pane, QUuid panelId,
                                                     QUuid layoutId)
{
    if (pane.serviceId) {
        if (const std::optional<Service> service = m_host.service(*pane.serviceId)) {
            const auto parsed = parse(*service);
            if (parsed && parsed->slot) {
                co_await setServiceDevice(choice, *pane.serviceId);
                co_return;
            }
        }
    }
    m_choices.rememberRecent(choice.platform, choice.paneId);
    pane.platform = choice.platform;
    pane.deviceId = choice.paneId;
    pane.orientation = SimulatorOrientation::portrait;
    m_host.setPaneContent(layoutId, panelId, pane);
}

QCoro::Task<> ServiceDeviceBinding::linkDevicePane(DevicePane pane, QUuid panelId, QUuid layoutId,
                                                   std::optional<QUuid> serviceId)
{
    pane.serviceId = serviceId;
    m_host.setPaneContent(layoutId, panelId, pane);
    if (!serviceId)
        co_return;
    const std::optional<Service> service = m_host.service(*serviceId);
    if (!service)
        co_return;
    if (!m_host.isStartingOrRunning(*serviceId)) {
        co_await adoptPaneDevice(*service, pane);
        co_return;
    }
    const auto parsed = parse(*service);
    if (!parsed || !parsed->run.runsApp)
        co_return;
    const std::optional<DevicePlatform> platform = parsed->run.platform;
    const std::optional<QString> named = parsed->run.device;
    const std::optional<QString> device = co_await m_host.chooseRunDevice(platform, named);
    if (device)
        m_host.repointDevicePanes(*serviceId, DevicePlatform::android, *device);
}

QCoro::Task<> ServiceDeviceBinding::adoptPaneDevice(Service service, DevicePane pane)
{
    const auto parsed = parse(service);
    if (!parsed || !parsed->slot)
        co_return;
    const std::optional<DeviceChoice> choice = co_await m_choices.refreshedChoice(pane.platform, pane.deviceId);
    if (!choice)
        co_return;
    co_await setServiceDevice(*choice, service.id);
}

QCoro::Task<> ServiceDeviceBinding::serviceCommandChanged(Service service)
{
    const auto parsed = parse(service);
    if (!parsed || !parsed->run.runsApp || !parsed->run.device)
        co_return;
    const std::optional<DevicePlatform> platform = parsed->run.platform;
    const std::optional<QString> named = parsed->run.device;
    const std::optional<QString> device = co_await m_host.chooseRunDevice(platform, named);
    const std::optional<Service> current = m_host.service(service.id);
    if (!current || current->command != service.command || m_host.isStartingOrRunning(service.id))
        co_return;
    if (device)
        m_host.repointDevicePanes(service.id, DevicePlatform::android, *device);
}

} // namespace bramblet
