#pragma once

// The program's side of running services' apps on devices, behind the state's view-operations
// port: a service that starts or restarts with a mobile run gets its device started and a device
// pane placed beside it; a command edit makes its panes follow the device it now names; resumed
// Flutter runs are listed until their banner shows. It also holds the one binding of devices and
// services that the device panes and the service panes' Device menus use.

#include "devices/ServiceDeviceBinding.h"
#include "devices/ServiceDeviceRun.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"

#include <memory>

namespace bramblet {

class AppState;

class LiveDeviceRuns : public LayoutOpsPort {
public:
    LiveDeviceRuns();
    ~LiveDeviceRuns() override;

    void setState(AppState *state);
    ResumedAppRuns &resumedRuns() { return m_resumed; }
    ServiceDeviceBinding &binding() { return *m_binding; }

    // The state as it is now: none before it is set and once it is gone.
    using StateRef = std::shared_ptr<StateGuard>;
    // The service as its view model runs it; none without a state or such a service.
    static std::optional<Service> serviceOf(const AppState *state, const QUuid &serviceId);
    // The binding's reach into the state; every step does nothing while there is none.
    static ServiceDeviceBinding::Host bindingHost(StateRef state);
    // The run's reach into the state: the pane placement and the recent devices.
    static servicedevicerun::Hooks runHooks(StateRef state);

    void markResumingMobileRuns() override;
    void pruneServicesStartingResumedApp() override;
    void noteResumedAppStarted(const Service &service, const QString &line) override;
    QCoro::Task<> prepareDeviceForServiceRun(Service service) override;
    void serviceCommandDidChange(const Service &service) override;

private:
    AppState *state() const;

    StateRef m_state;
    ResumedAppRuns m_resumed;
    std::unique_ptr<ServiceDeviceBinding> m_binding;
};

} // namespace bramblet
