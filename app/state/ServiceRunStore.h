#pragma once

// The services' runs: one view model and log buffer per service, the starts, stops and restarts
// with the services they require, the group starts of a workspace or view, and the view restart
// that spares services others still use. AppState owns the one store (serviceRunStore()) and
// forwards the single-service operations (viewModel, startService, ...) that many callers use.

#include "model/Layout.h"
#include "model/Service.h"
#include "model/Workspace.h"
#include "state/ServiceStartOrigin.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

namespace bramblet {

class AppState;
class LogBuffer;
class ServiceViewModel;

class ServiceRunStore : public QObject {
    Q_OBJECT

public:
    using ViewModels = std::map<QUuid, std::unique_ptr<ServiceViewModel>>;

    explicit ServiceRunStore(AppState &state, QObject *parent = nullptr);
    ~ServiceRunStore() override;

    // View models and log buffers, one per service.
    ServiceViewModel *viewModel(const QUuid &serviceId) const;
    LogBuffer *logBuffer(const QUuid &serviceId) const;
    QList<QUuid> viewModelIds() const;
    const ViewModels &viewModels() const { return m_viewModels; }
    // Replaces the service's view model and log buffer by new ones.
    ServiceViewModel *makeServiceViewModel(const Service &service);
    // The service's view model and log buffer go (viewModelsChanged is the caller's to send).
    void removeServiceState(const QUuid &serviceId);
    // The log buffers keep at most `capacity` lines from now on.
    void applyLogCapacity(int capacity);

    // False when the service has no view model or did not end up running.
    QCoro::Task<bool> startService(QUuid serviceId, QList<QUuid> chain = {},
                                   ServiceStartOrigin origin = ServiceStartOrigin::user);
    QCoro::Task<> stopService(QUuid serviceId);
    QCoro::Task<> restartService(QUuid serviceId);
    // The name of the first requirement that did not start or become ready.
    QCoro::Task<std::optional<QString>> startRequirements(Service service, QList<QUuid> chain);
    // Running and, with a port, accepting connections on it.
    QCoro::Task<bool> waitForServiceReady(Service service);
    QCoro::Task<bool> prepareBrowsersForServiceStart(QUuid serviceId);
    // Before the service's process stops or restarts; true when the service has browser tabs.
    QCoro::Task<bool> holdBrowsersBeforeServiceStops(QUuid serviceId);
    void refreshBrowsersAfterServiceStart(const QUuid &serviceId, bool hadBrowserSessions, bool restartServerChecks);
    void refreshBrowsersAfterFailedStart(const QUuid &serviceId, bool hadBrowserSessions);
    // Clearing logs: the services of the selected view (or the selected service), one service, or
    // what the active pane shows (a service's buffer, else a form feed to a live agent).
    void clearAllLogsInView();
    void clearServiceLogs(const QUuid &serviceId);
    bool clearActivePaneLogs(std::optional<QUuid> activeProjectId, std::optional<QUuid> activeAgentSessionId);

    // The services being restarted: a view showing one counts as active meanwhile. Sends
    // restartingServiceIdsChanged when the set changes.
    const QSet<QUuid> &restartingServiceIds() const { return m_restartingServiceIds; }
    void setRestarting(const QUuid &serviceId, bool restarting);

    // How long a requirement may take to become ready; tests shorten it.
    void setServiceReadyTimeout(std::chrono::milliseconds timeout) { m_serviceReadyTimeout = timeout; }

    QSet<QUuid> requirementClosure(const Service &service) const;
    QList<Service> transitiveRequirements(const QUuid &serviceId) const;
    QCoro::Task<> startAllServicesInWorkspace(Workspace workspace);
    QCoro::Task<> stopAllServicesInWorkspace(Workspace workspace);
    QCoro::Task<> stopAllServices();
    QList<Service> servicesOfLayout(const Layout &layout) const;
    QMap<QUuid, QStringList> sharedServiceUsers(const Layout &layout) const;
    QCoro::Task<> startAllInLayout(Layout layout);
    QCoro::Task<> stopAllInLayout(Layout layout);
    bool isLayoutFullyRunning(const Layout &layout) const;
    bool isLayoutRunning(const Layout &layout) const;
    QCoro::Task<> toggleSelectedLayoutRunning();

    // A view restart that would also restart services others still use waits here for the user's
    // choice; the window shows it and clears it.
    const std::optional<Layout> &pendingViewRestart() const { return m_pendingViewRestart; }
    void setPendingViewRestart(std::optional<Layout> layout);
    // Asks first when the view shares services; otherwise restarts it on the next turn.
    void restartLayout(const Layout &layout);
    // False keeps every shared service running.
    QCoro::Task<> performLayoutRestart(Layout layout, bool restartShared);
    void restartSelectedLayout();
    QString sharedServicesMessage(const Layout &layout) const;
    std::optional<QString> keptServicesSummary(const Layout &layout) const;

Q_SIGNALS:
    // A view model was made or removed.
    void viewModelsChanged();
    void pendingViewRestartChanged();
    void restartingServiceIdsChanged();

private:
    AppState &m_state;
    // Declared before the view models, which reach their buffers while they go.
    std::map<QUuid, std::unique_ptr<LogBuffer>> m_logBuffers;
    ViewModels m_viewModels;
    std::optional<Layout> m_pendingViewRestart;
    QSet<QUuid> m_restartingServiceIds;
    std::chrono::milliseconds m_serviceReadyTimeout{120000};
};

} // namespace bramblet
