/*
 * Connects services' mobile runs to the app state without holding on to that state. The closures
 * given to the binding and to each run share one StateGuard and ask it for the state at every
 * call, so the state can be replaced or vanish beneath them. For resumed runs,
 * markResumingMobileRuns fills the list, noteResumedAppStarted feeds it output lines and
 * pruneServicesStartingResumedApp thins it out.
 */
#include "device_panes/LiveDeviceRuns.h"

#include "devices/DeviceChoices.h"
#include "processes/ServiceViewModel.h"
#include "state/DevicePanePlacement.h"
#include "state/ResumeStore.h"
#include "state/ServiceRunStore.h"
#include "state/StateAccess.h"
#include "state/ViewOperations.h"
#include "state/WorkspaceOperations.h"
#include "state/WorkspaceStore.h"

namespace bramblet {

// The binding's host copies m_state, so m_state has to stay declared before m_binding.
LiveDeviceRuns::LiveDeviceRuns()
    : m_state(std::make_shared<StateGuard>())
    , m_binding(std::make_unique<ServiceDeviceBinding>(bindingHost(m_state), DeviceChoices::shared()))
{}

LiveDeviceRuns::~LiveDeviceRuns() = default;

// Assigns into the shared guard instead of making a new one. Closures already handed out hold this
// same guard, and a new one would leave them with the old state.
void LiveDeviceRuns::setState(AppState *state)
{
    *m_state = StateGuard(state);
}

AppState *LiveDeviceRuns::state() const
{
    return m_state->get();
}

std::optional<Service> LiveDeviceRuns::serviceOf(const AppState *state, const QUuid &serviceId)
{
    const ServiceViewModel *model = state ? serviceRunStoreOf(*state).viewModel(serviceId) : nullptr;
    return model ? std::optional(model->project()) : std::nullopt;
}

ServiceDeviceBinding::Host LiveDeviceRuns::bindingHost(StateRef stateRef)
{
    // Each step reads the state afresh: the binding outlives a state that was torn down.
    const auto current = [stateRef] { return stateRef->get(); };
    ServiceDeviceBinding::Host host;
    host.service = [current](const QUuid &id) { return serviceOf(current(), id); };
    host.isStartingOrRunning = [current](const QUuid &id) {
        ServiceViewModel *model = current() ? serviceRunStoreOf(*current()).viewModel(id) : nullptr;
        return model != nullptr && model->project().state.isRunningOrStarting();
    };
    host.updateService = [current](const Service &service) {
        if (AppState *state = current())
            workspaceStoreOf(*state).updateService(service);
    };
    // Takes the id by value, since the coroutine may still be suspended when the caller's argument
    // is gone.
    host.restartService = [current](QUuid id) -> QCoro::Task<> {
        if (AppState *state = current())
            co_await serviceRunStoreOf(*state).restartService(id);
    };
    host.repointDevicePanes = [current](const QUuid &serviceId, DevicePlatform platform, const QString &deviceId) {
        if (AppState *state = current())
            DevicePanePlacement(*state).repointDevicePanes(serviceId, platform, deviceId);
    };
    host.setPaneContent = [current](const QUuid &layoutId, const QUuid &panelId, const DevicePane &pane) {
        if (AppState *state = current())
            viewops::setPanelContent(*state, layoutId, panelId, PanelContent(pane));
    };
    // Needs no state. The chosen device is cut down to its id, and no choice stays an empty
    // optional.
    host.chooseRunDevice = [](std::optional<DevicePlatform> platform,
                              std::optional<QString> device) -> QCoro::Task<std::optional<QString>> {
        const std::optional<AndroidDevice> chosen = co_await servicedevicerun::chooseRunDevice(platform, device);
        co_return chosen ? std::optional(chosen->id) : std::nullopt;
    };
    return host;
}

servicedevicerun::Hooks LiveDeviceRuns::runHooks(StateRef stateRef)
{
    servicedevicerun::Hooks hooks;
    hooks.placeDevicePane = [stateRef](const DevicePane &pane, const QUuid &serviceId) {
        if (AppState *state = stateRef->get())
            DevicePanePlacement(*state).placeDevicePane(pane, serviceId);
    };
    // Recent devices are kept in the shared DeviceChoices, so this works without a state too.
    hooks.rememberRecent = [](DevicePlatform platform, const QString &id) {
        DeviceChoices::shared().rememberRecent(platform, id);
    };
    return hooks;
}

void LiveDeviceRuns::markResumingMobileRuns()
{
    if (!state())
        return;
    QList<Service> services;
    for (const ResumeGroup &group : workspaceops::servicesToResume(*state()))
        services << group.projects;
    m_resumed.markResuming(services);
}

void LiveDeviceRuns::pruneServicesStartingResumedApp()
{
    if (!state() || m_resumed.services().isEmpty())
        return;
    const StateRef stateRef = m_state;
    // Answers true for a service that is waiting to be resumed, starting or running, and false
    // once the state is gone.
    m_resumed.prune([stateRef](const QUuid &id) {
        AppState *state = stateRef->get();
        if (state == nullptr)
            return false;
        // Asked first because a service still waiting for its resume is not running yet, and the
        // test of its state would answer false.
        if (resumeStoreOf(*state).isPendingResume(id))
            return true;
        ServiceViewModel *model = serviceRunStoreOf(*state).viewModel(id);
        return model != nullptr && model->project().state.isRunningOrStarting();
    });
}

void LiveDeviceRuns::noteResumedAppStarted(const Service &service, const QString &line)
{
    if (m_resumed.contains(service.id))
        m_resumed.noteLine(service, line);
}

// The service is taken by value so that the coroutine owns it across suspensions.
QCoro::Task<> LiveDeviceRuns::prepareDeviceForServiceRun(Service service)
{
    co_await servicedevicerun::runServiceApp(std::move(service), runHooks(m_state));
}

void LiveDeviceRuns::serviceCommandDidChange(const Service &service)
{
    // The task is not awaited. The state's object serves as context for the empty continuation,
    // hence the test for a state first.
    if (state())
        QCoro::connect(m_binding->serviceCommandChanged(service), m_state->object(), [] {});
}

} // namespace bramblet
