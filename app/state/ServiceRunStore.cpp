// The services' runs: one view model and log buffer per service, the starts and stops the resume
// and the workspace deletion go through, group starts and view restarts.

#include "state/ServiceRunStore.h"

#include "model/Log.h"
#include "processes/LogBuffer.h"
#include "processes/PortReadiness.h"
#include "processes/ServiceViewModel.h"
#include "state/AppState.h"
#include "state/LayoutStore.h"
#include "state/SelectionStore.h"
#include "state/WorkspaceStore.h"
#include "telemetry/AnalyticsVocabulary.h"

#include <QPointer>

#include <qcoro/qcorotimer.h>

#include <algorithm>

namespace bramblet {

namespace {

// Passed to each LogBuffer that makeServiceViewModel creates, so the services share one value.
constexpr double kLogFlushSeconds = 0.12;

using namespace std::chrono_literals;

} // namespace

ServiceRunStore::ServiceRunStore(AppState &state, QObject *parent)
    : QObject(parent)
    , m_state(state)
{}

// Defaulted here, where ServiceViewModel and LogBuffer are complete types, which the unique_ptrs
// holding them need in order to delete them.
ServiceRunStore::~ServiceRunStore() = default;

// The store keeps ownership and the pointer is borrowed; null means the service has no model.
// makeServiceViewModel and removeServiceState can retire the model while a coroutine is suspended,
// so look it up again after a co_await instead of keeping the pointer.
ServiceViewModel *ServiceRunStore::viewModel(const QUuid &serviceId) const
{
    const auto it = m_viewModels.find(serviceId);
    return it == m_viewModels.end() ? nullptr : it->second.get();
}

// Borrowed in the same way as the view model and null for an unknown service. It is replaced
// together with the model, so the two belong to the same run.
LogBuffer *ServiceRunStore::logBuffer(const QUuid &serviceId) const
{
    const auto it = m_logBuffers.find(serviceId);
    return it == m_logBuffers.end() ? nullptr : it->second.get();
}

void ServiceRunStore::setRestarting(const QUuid &serviceId, bool restarting)
{
    // Setting the state it already has returns before the signal, so listeners hear only real
    // changes.
    if (restarting == m_restartingServiceIds.contains(serviceId)) {
        return;
    }
    if (restarting) {
        m_restartingServiceIds.insert(serviceId);
    } else {
        m_restartingServiceIds.remove(serviceId);
    }
    Q_EMIT restartingServiceIdsChanged();
}

QList<QUuid> ServiceRunStore::viewModelIds() const
{
    QList<QUuid> ids;
    for (const auto &[id, model] : m_viewModels) {
        ids.append(id);
    }
    return ids;
}

// Replaces whatever model and buffer the service had, so calling it again for a known id starts it
// with a fresh log. The buffer is made first because the model takes a raw pointer to it.
// viewModelsChanged goes out only after both are in the maps, so a listener that looks the id up
// finds the new pair. The returned pointer stays owned by the store.
ServiceViewModel *ServiceRunStore::makeServiceViewModel(const Service &service)
{
    removeServiceState(service.id);
    auto buffer = std::make_unique<LogBuffer>(m_state.settings().maxLogsPerProject, kLogFlushSeconds);
    auto model = std::make_unique<ServiceViewModel>(service, &m_state.processManager(), buffer.get(), &m_state);
    ServiceViewModel *result = model.get();
    // The service record in the workspace follows its run: the state through the hook, the pid here.
    QPointer<AppState> self(&m_state);
    // The captured service is a copy taken now, so AppState receives the record as it was when the
    // model was made, along with the new state. The QPointer turns the hook into a no-op once
    // AppState is gone.
    result->onStateChange = [self, service](ProcessState state) {
        if (self) {
            self->serviceStateDidChange(service, state);
        }
    };
    // Copies the pid into the stored workspace record. The comparison keeps the signal to real pid
    // changes, since the model's changed signal can come for other reasons. It returns right after
    // emitting, because a listener may alter the workspaces these loops are walking.
    connect(result, &ServiceViewModel::changed, this, [this, result] {
        const Service &now = result->project();
        for (Workspace &workspace : m_state.storedWorkspaces()) {
            for (Service &stored : workspace.projects) {
                if (stored.id == now.id && stored.pid != now.pid) {
                    stored.pid = now.pid;
                    Q_EMIT m_state.workspaceStore().workspacesChanged();
                    return;
                }
            }
        }
    });
    m_logBuffers[service.id] = std::move(buffer);
    m_viewModels[service.id] = std::move(model);
    Q_EMIT viewModelsChanged();
    return result;
}

// Drops the service's model and buffer, and does nothing for an unknown id. It sends no
// viewModelsChanged itself; makeServiceViewModel emits that after putting in the replacement.
void ServiceRunStore::removeServiceState(const QUuid &serviceId)
{
    // A run still in flight holds the model; it goes once control is back in the event loop.
    if (auto it = m_viewModels.find(serviceId); it != m_viewModels.end()) {
        // Cuts the pid connection at once, so a model that is on its way out but still finishing a
        // run can't write its pid over the one of its replacement.
        it->second->disconnect(this);
        it->second.release()->deleteLater();
        m_viewModels.erase(it);
    }
    if (auto it = m_logBuffers.find(serviceId); it != m_logBuffers.end()) {
        // Deleted later as well, because the model holds a raw pointer to this buffer. The model's
        // deletion was posted first, so the buffer outlives it.
        it->second.release()->deleteLater();
        m_logBuffers.erase(it);
    }
}

// Applies a changed log limit to the buffers that exist already; later ones read the setting when
// they are made. Flushing before trimming lets waiting lines count against the new limit, and a
// buffer is marked as changed only when the trim reports that it did something.
void ServiceRunStore::applyLogCapacity(int capacity)
{
    for (auto &[id, buffer] : m_logBuffers) {
        buffer->setMaxCapacity(capacity);
        buffer->flush();
        if (buffer->trimToCapacity()) {
            buffer->markChanged();
        }
    }
}

// Runs a start from requirements through to the browser pages, and returns true only if the
// service runs or was already on its way. True for a service that is still starting does not mean
// it is ready; waitForServiceReady checks that. The chain holds the services whose requirements
// are being started further up, which ends cycles: if A needs B and B needs A, starting A reaches
// B with chain [A], B skips A and starts, then A starts. Parameters are taken by value because
// they must outlive the suspensions.
QCoro::Task<bool> ServiceRunStore::startService(QUuid serviceId, QList<QUuid> chain, ServiceStartOrigin origin)
{
    ServiceViewModel *model = viewModel(serviceId);
    if (!model) {
        co_return false;
    }
    if (model->project().state.isRunningOrStarting()) {
        co_return true;
    }
    QPointer<ServiceRunStore> self(this);
    m_state.neighbours().telemetry->breadcrumb(CrashBreadcrumbCategory::service, QStringLiteral("info"),
                                               QStringLiteral("Starting service"));

    // Requirements come first, before the device or the pages are touched, so a failed requirement
    // leaves only a failed state and a log line on this service.
    const std::optional<QString> failed = co_await startRequirements(model->project(), chain);
    if (!self) {
        co_return false;
    }
    // Every suspension may have replaced or removed the view model.
    model = viewModel(serviceId);
    if (!model) {
        co_return false;
    }
    if (failed) {
        model->setState(ProcessState::failed);
        model->appendLogLine(QStringLiteral("Not started: ") + *failed + QStringLiteral(" did not start"),
                             LogEntry::StreamType::standardError);
        co_return false;
    }
    co_await m_state.neighbours().layoutOps->prepareDeviceForServiceRun(model->project());
    if (!self) {
        co_return false;
    }
    // Remembers whether the service had browser sessions before the start; the refreshes below,
    // after success or failure, do nothing when it had none.
    const bool hadBrowsers = co_await prepareBrowsersForServiceStart(serviceId);
    if (!self) {
        co_return false;
    }
    model = viewModel(serviceId);
    if (!model) {
        co_return false;
    }
    QPointer<ServiceViewModel> guard(model);
    const bool started = co_await model->start();
    if (!self) {
        co_return false;
    }
    model = viewModel(serviceId);
    // A true result from start() is not enough: the model is looked up again and must be running,
    // as the process may have ended or the model been replaced meanwhile. The pages prepared above
    // are then reattached, so they are not left parked.
    if (!started || !model || model->project().state != ProcessState::running) {
        refreshBrowsersAfterFailedStart(serviceId, hadBrowsers);
        co_return false;
    }

    SessionStorePort &sessions = *m_state.neighbours().sessions;
    // The ids are collected first, because waking a session may change the containers being
    // iterated. These are the service's stopped pages, such as those stopService put to rest.
    QList<QUuid> sleeping;
    for (auto it = sessions.browserSessions.cbegin(); it != sessions.browserSessions.cend(); ++it) {
        if (it->projectId == serviceId && sessions.stoppedBrowserSessions.contains(it.key())) {
            sleeping.append(it.key());
        }
    }
    for (const QUuid &id : sleeping) {
        // Waking an earlier session may have removed this one, so its existence is checked again.
        if (!sessions.browserSessions.contains(id)) {
            continue;
        }
        sessions.markBrowserAwake(id);
        // A web view is created only for a session that has none and that canSleepSession does not
        // accept; the others are just marked awake.
        if (!m_state.neighbours().browsers->hasWebView(id) && !m_state.neighbours().browsers->canSleepSession(id)) {
            m_state.neighbours().browsers->createBrowser(id);
        }
        sessions.startServerCheck(id, false);
    }
    // Runs after the waking loop, so pages that were just woken are included: those showing a
    // local page have their check cancelled and begun again along with the others.
    refreshBrowsersAfterServiceStart(serviceId, hadBrowsers, true);
    m_state.neighbours().metrics->recordProjectStarted(serviceId, m_state.workspaceContainingService(serviceId));
    // Starts made as a dependency or through a whole workspace or view are left out of this count,
    // though they are recorded as project starts above and tracked with their origin below.
    if (origin == ServiceStartOrigin::user) {
        m_state.neighbours().metrics->recordUserServiceStart(QDateTime::currentDateTimeUtc());
    }
    m_state.neighbours().telemetry->track(QStringLiteral("project_started"),
                                          {{QStringLiteral("origin"), enumText(origin)}});
    co_return true;
}

// Brings up the requirements one at a time in their listed order, and returns the name of the
// first that fails or does nothing more; nullopt means none stood in the way. It and startService
// call each other, so requirements of requirements are brought up first, depth by depth. The
// service is a copy, so a replaced view model can't change the list during the walk.
QCoro::Task<std::optional<QString>> ServiceRunStore::startRequirements(Service service, QList<QUuid> chain)
{
    chain.append(service.id);
    QPointer<ServiceRunStore> self(this);
    for (const QUuid &requirementId : service.requires_) {
        if (chain.contains(requirementId)) {
            continue;
        }
        ServiceViewModel *model = viewModel(requirementId);
        // A requirement without a view model or a command can't be started from here, so it is
        // passed over and does not block the service.
        if (!model || model->project().command.isEmpty()) {
            continue;
        }
        // Copied before any suspension, because the failure returns below need the name even when
        // the model is gone.
        const QString name = model->project().name;
        // One that can't be started now, for instance because it already runs, skips straight to
        // the readiness wait, which also turns down one that is neither starting nor running.
        if (model->project().state.canStart()) {
            const bool started = co_await startService(requirementId, chain, ServiceStartOrigin::dependency);
            if (!self) {
                co_return name;
            }
            if (!started) {
                co_return name;
            }
        }
        model = viewModel(requirementId);
        if (!model) {
            co_return name;
        }
        if (!co_await waitForServiceReady(model->project())) {
            co_return name;
        }
        if (!self) {
            co_return name;
        }
    }
    co_return std::nullopt;
}

// Waits in two phases under one deadline: first until the process leaves the starting state, then
// until its port answers. A service without a port counts as ready once it runs. Any other state,
// or a vanished store or model, ends the wait with false.
QCoro::Task<bool> ServiceRunStore::waitForServiceReady(Service service)
{
    QPointer<ServiceRunStore> self(this);
    const auto deadline = std::chrono::steady_clock::now() + m_serviceReadyTimeout;
    std::optional<quint16> port;
    while (std::chrono::steady_clock::now() < deadline) {
        ServiceViewModel *model = self ? self->viewModel(service.id) : nullptr;
        if (!model) {
            co_return false;
        }
        const ProcessState state = model->project().state;
        if (state == ProcessState::starting) {
            co_await QCoro::sleepFor(500ms);
            continue;
        }
        if (state != ProcessState::running) {
            co_return false;
        }
        port = model->project().effectivePort();
        if (!port) {
            co_return true;
        }
        break;
    }
    // The loop above leaves with a port only through its break, so no port here means that the
    // deadline passed while the service was still starting.
    if (!port) {
        co_return false;
    }
    auto delay = std::chrono::milliseconds(250);
    while (std::chrono::steady_clock::now() < deadline) {
        // Only a service still running is worth waiting for.
        ServiceViewModel *model = self ? self->viewModel(service.id) : nullptr;
        if (!model || model->project().state != ProcessState::running) {
            co_return false;
        }
        if (co_await PortReadiness::shared().isReachable(QStringLiteral("localhost"), *port, 0.2)) {
            co_return true;
        }
        co_await QCoro::sleepFor(delay);
        // Backs off by half each time up to 500 ms: waits of 250, 375, then 500, since 375 * 3 / 2
        // is 562 and gets capped. A quick server is noticed early without probing a slow one too
        // often.
        delay = std::min(std::chrono::milliseconds(500), std::chrono::milliseconds(delay.count() * 3 / 2));
    }
    co_return false;
}

// Holds the pages, stops the process, then puts the service's awake browser sessions to rest.
// startService finds them among the stopped sessions and wakes them next time. Without a view
// model nothing happens, not even the change to the stored running state.
QCoro::Task<> ServiceRunStore::stopService(QUuid serviceId)
{
    if (!viewModel(serviceId)) {
        co_return;
    }
    QPointer<ServiceRunStore> self(this);
    m_state.neighbours().telemetry->breadcrumb(CrashBreadcrumbCategory::service, QStringLiteral("info"),
                                               QStringLiteral("Stopping service"));
    // Cleared before the process goes, so a quit during the stop does not resume it.
    m_state.modifyTransientState([&](TransientState &state) { state.projectRunningState.insert(serviceId, false); });
    co_await holdBrowsersBeforeServiceStops(serviceId);
    if (!self) {
        co_return;
    }
    // Looked up only now, because holding the pages may suspend long enough for the model to be
    // replaced or removed.
    if (ServiceViewModel *model = viewModel(serviceId)) {
        co_await model->stop();
    }
    if (!self) {
        co_return;
    }
    SessionStorePort &sessions = *m_state.neighbours().sessions;
    // Collected before stopping, since stopBrowserSession may change the very containers this loop
    // reads.
    QList<QUuid> awake;
    for (auto it = sessions.browserSessions.cbegin(); it != sessions.browserSessions.cend(); ++it) {
        if (it->projectId == serviceId && !sessions.stoppedBrowserSessions.contains(it.key())) {
            awake.append(it.key());
        }
    }
    for (const QUuid &id : awake) {
        sessions.stopBrowserSession(id);
    }
    m_state.neighbours().metrics->recordProjectStopped(serviceId, m_state.workspaceContainingService(serviceId));
    m_state.neighbours().telemetry->track(QStringLiteral("project_stopped"));
}

// Unlike a stop followed by a start, this leaves the browser sessions awake: they are held, the
// process is replaced, and then they are reattached. Requirements that are down are started first,
// but those already running are not restarted. The empty chain makes this service the root of the
// walk.
QCoro::Task<> ServiceRunStore::restartService(QUuid serviceId)
{
    ServiceViewModel *model = viewModel(serviceId);
    if (!model) {
        co_return;
    }
    QPointer<ServiceRunStore> self(this);
    m_state.neighbours().telemetry->breadcrumb(CrashBreadcrumbCategory::service, QStringLiteral("info"),
                                               QStringLiteral("Restarting service"));
    const std::optional<QString> failed = co_await startRequirements(model->project(), {});
    if (!self || !(model = viewModel(serviceId))) {
        co_return;
    }
    if (failed) {
        model->setState(ProcessState::failed);
        model->appendLogLine(QStringLiteral("Not started: ") + *failed + QStringLiteral(" did not start"),
                             LogEntry::StreamType::standardError);
        co_return;
    }
    co_await m_state.neighbours().layoutOps->prepareDeviceForServiceRun(model->project());
    if (!self) {
        co_return;
    }
    // Must come before restartProcess, so the pages are already held when their server goes; the
    // result later tells the refresh whether there are pages to bring back.
    const bool hadBrowsers = co_await holdBrowsersBeforeServiceStops(serviceId);
    if (!self) {
        co_return;
    }
    if ((model = viewModel(serviceId))) {
        co_await model->restartProcess();
    }
    if (!self) {
        co_return;
    }
    refreshBrowsersAfterServiceStart(serviceId, hadBrowsers, true);
    m_state.neighbours().metrics->recordProjectRestarted(serviceId, m_state.workspaceContainingService(serviceId));
    m_state.neighbours().telemetry->track(QStringLiteral("project_restarted"));
}

// Returns whether the service has any browser session, which startService hands to the refresh
// functions. Without one it finishes without the short pause, so services that have no pages lose
// no time.
QCoro::Task<bool> ServiceRunStore::prepareBrowsersForServiceStart(QUuid serviceId)
{
    bool any = false;
    for (const BrowserSession &session : std::as_const(m_state.neighbours().sessions->browserSessions)) {
        any = any || session.projectId == serviceId;
    }
    if (!any) {
        co_return false;
    }
    m_state.neighbours().browsers->resetRetryState(serviceId);
    // Lets parked pages leave their panes before the process comes back.
    co_await QCoro::sleepFor(50ms);
    co_return true;
}

// Gives the same answer as prepareBrowsersForServiceStart, but holds the pages instead of
// resetting their retries. restartService needs the answer for its refresh; stopService ignores
// it, because it puts the sessions to rest afterwards.
QCoro::Task<bool> ServiceRunStore::holdBrowsersBeforeServiceStops(QUuid serviceId)
{
    bool any = false;
    for (const BrowserSession &session : std::as_const(m_state.neighbours().sessions->browserSessions)) {
        any = any || session.projectId == serviceId;
    }
    if (!any) {
        co_return false;
    }
    // The pages stop loading and retrying before their server goes, so none shows the refused
    // connection of a server that is only restarting.
    m_state.neighbours().browsers->holdProjectPagesForRestart(serviceId, true);
    co_await QCoro::sleepFor(50ms);
    co_return true;
}

// Reattaches the service's pages and bumps the panels' epoch, then follows one of two ways:
// deferred reloads, or fresh server checks. startService and restartService both ask for the
// checks.
void ServiceRunStore::refreshBrowsersAfterServiceStart(const QUuid &serviceId, bool hadBrowserSessions,
                                                       bool restartServerChecks)
{
    if (!hadBrowserSessions) {
        return;
    }
    m_state.neighbours().browsers->forceReattachProject(serviceId);
    m_state.neighbours().panels->bumpRefreshEpoch();
    if (!restartServerChecks) {
        m_state.neighbours().browsers->performDeferredReloads(serviceId);
        return;
    }
    SessionStorePort &sessions = *m_state.neighbours().sessions;
    // Walks a copy of the ids and looks each one up again, because the calls in the loop may
    // change the session map. Stopped sessions and those not showing a local page are passed over.
    const QList<QUuid> ids = sessions.browserSessions.keys();
    for (const QUuid &id : ids) {
        const auto it = sessions.browserSessions.constFind(id);
        if (it == sessions.browserSessions.cend() || it->projectId != serviceId ||
            sessions.stoppedBrowserSessions.contains(id) || !m_state.neighbours().browsers->showsLocalPage(id)) {
            continue;
        }
        // The order matters: the running check is cancelled and the earlier contact forgotten
        // before the new check begins, so an answer from the old process isn't taken for the new
        // one.
        sessions.cancelServerCheck(id);
        sessions.forgetServerReached(id);
        sessions.startServerCheck(id, true);
    }
}

// The counterpart for a start that failed: the pages are reattached and their deferred reloads
// carried out, but no server check is begun, since no running server is expected.
void ServiceRunStore::refreshBrowsersAfterFailedStart(const QUuid &serviceId, bool hadBrowserSessions)
{
    if (!hadBrowserSessions) {
        return;
    }
    m_state.neighbours().browsers->forceReattachProject(serviceId);
    m_state.neighbours().panels->bumpRefreshEpoch();
    m_state.neighbours().browsers->performDeferredReloads(serviceId);
}

// Collects the ids a service needs, directly or through others, never its own. If A needs B, and B
// needs C and A, the result for A is {B, C}. The result set doubles as the visited mark, so cycles
// end. An id without a view model is included but not followed further.
QSet<QUuid> ServiceRunStore::requirementClosure(const Service &service) const
{
    QSet<QUuid> result;
    QList<QUuid> work = service.requires_;
    while (!work.isEmpty()) {
        const QUuid id = work.takeLast();
        if (id == service.id || result.contains(id)) {
            continue;
        }
        result.insert(id);
        if (ServiceViewModel *model = viewModel(id)) {
            work.append(model->project().requires_);
        }
    }
    return result;
}

QList<Service> ServiceRunStore::transitiveRequirements(const QUuid &serviceId) const
{
    return m_state.requirementCandidates(serviceId);
}

// Works from the workspace as it was passed in, so a service may already be running when its turn
// comes, for instance as the requirement of an earlier one; startService then returns at once. One
// failed start does not keep the rest from being tried.
QCoro::Task<> ServiceRunStore::startAllServicesInWorkspace(Workspace workspace)
{
    QPointer<ServiceRunStore> self(this);
    for (const Service &service : std::as_const(workspace.projects)) {
        if (service.state.canStart() && !service.command.isEmpty()) {
            co_await startService(service.id, {}, ServiceStartOrigin::workspaceStart);
            if (!self) {
                co_return;
            }
        }
    }
    m_state.neighbours().metrics->recordWorkspaceStarted(workspace.id);
    m_state.neighbours().telemetry->track(QStringLiteral("workspace_started"));
}

QCoro::Task<> ServiceRunStore::stopAllServicesInWorkspace(Workspace workspace)
{
    QPointer<ServiceRunStore> self(this);
    for (const Service &service : std::as_const(workspace.projects)) {
        if (service.state.isRunningOrStarting()) {
            co_await stopService(service.id);
            if (!self) {
                co_return;
            }
        }
    }
    m_state.neighbours().telemetry->track(QStringLiteral("workspace_stopped"));
}

QCoro::Task<> ServiceRunStore::stopAllServices()
{
    QPointer<ServiceRunStore> self(this);
    // A copy, because the stored workspaces may change while a stop is suspended.
    const QList<Workspace> workspaces = m_state.workspaces();
    for (const Workspace &workspace : workspaces) {
        co_await stopAllServicesInWorkspace(workspace);
        if (!self) {
            co_return;
        }
    }
}

// Returns the current records in the order of the view's ids. Ids that name no service are
// dropped, and a service shown twice appears twice, so callers that act on each entry must look at
// its state again.
QList<Service> ServiceRunStore::servicesOfLayout(const Layout &layout) const
{
    QList<Service> result;
    for (const QUuid &id : layout.root.projectIds()) {
        if (auto service = m_state.serviceWithId(id)) {
            result.append(*service);
        }
    }
    return result;
}

// Maps each active service of the view to the names of what else uses it, and leaves out services
// nobody else uses. Say the view shows db, while api runs elsewhere and needs db, and view W shows
// both db and api: the result is db with [api, W]. An empty map means the view can be stopped or
// restarted without disturbing others.
QMap<QUuid, QStringList> ServiceRunStore::sharedServiceUsers(const Layout &layout) const
{
    const QList<QUuid> shownList = layout.root.projectIds();
    const QSet<QUuid> shown(shownList.cbegin(), shownList.cend());
    const auto isActive = [this](const QUuid &id) {
        ServiceViewModel *model = viewModel(id);
        return model && model->project().state.isRunningOrStarting();
    };
    QMap<QUuid, QStringList> result;
    // Services outside the view that need one of its services.
    for (const auto &[id, model] : m_viewModels) {
        if (shown.contains(id) || !model->project().state.isRunningOrStarting()) {
            continue;
        }
        // The whole closure is taken, so a service that needs the view's service only through
        // another one counts as a user too.
        const QSet<QUuid> needs = requirementClosure(model->project());
        for (const QUuid &r : shown) {
            if (needs.contains(r) && isActive(r)) {
                result[r].append(model->project().name);
            }
        }
    }
    // Other views that show one of its services and run something of their own.
    for (const Layout &other : m_state.layouts()) {
        if (other.id == layout.id) {
            continue;
        }
        const QList<QUuid> otherList = other.root.projectIds();
        const QSet<QUuid> otherIds(otherList.cbegin(), otherList.cend());
        const QSet<QUuid> common = shown & otherIds;
        if (common.isEmpty()) {
            continue;
        }
        // Another view counts only if it runs a service that this view does not show. Otherwise
        // two views showing the same services would each keep the other's running, and neither
        // could be stopped. A service that is merely starting does not count here, unlike in the
        // check above.
        const bool runsOwn = std::any_of(otherIds.cbegin(), otherIds.cend(), [&](const QUuid &id) {
            ServiceViewModel *model = viewModel(id);
            return !shown.contains(id) && model && model->project().state == ProcessState::running;
        });
        if (!runsOwn) {
            continue;
        }
        for (const QUuid &r : common) {
            if (isActive(r)) {
                result[r].append(other.name);
            }
        }
    }
    return result;
}

// Starts the services one after another, then the exited agents, then the stopped browsers. What
// already runs is left alone, so it can also complete a view that is partly running.
QCoro::Task<> ServiceRunStore::startAllInLayout(Layout layout)
{
    QPointer<ServiceRunStore> self(this);
    for (const Service &service : servicesOfLayout(layout)) {
        // A service shown twice is looked at again: the first start may have run it.
        const std::optional<Service> now = m_state.serviceWithId(service.id);
        if (now && now->state.canStart() && !now->command.isEmpty()) {
            co_await startService(service.id, {}, ServiceStartOrigin::workspaceStart);
            if (!self) {
                co_return;
            }
        }
    }
    SessionStorePort &sessions = *m_state.neighbours().sessions;
    for (const QUuid &id : layout.root.agentSessionIds()) {
        if (sessions.exitedAgentSessions.contains(id)) {
            sessions.startAgentSessionTerminal(id, AgentStartOrigin::startAll);
        }
    }
    // startService has already woken the pages of the services it started, so this picks up those
    // still stopped, such as pages that belong to no service of the view.
    for (const QUuid &id : layout.root.browserSessionIds()) {
        if (sessions.stoppedBrowserSessions.contains(id)) {
            sessions.startBrowserSession(id, false);
        }
    }
}

QCoro::Task<> ServiceRunStore::stopAllInLayout(Layout layout)
{
    QPointer<ServiceRunStore> self(this);
    // Taken once before the first stop, so the decision rests on what was running when the request
    // came. Only services are kept for others; agents and browsers of the view are stopped either
    // way.
    const QList<QUuid> keptList = sharedServiceUsers(layout).keys();
    const QSet<QUuid> kept(keptList.cbegin(), keptList.cend());
    for (const Service &service : servicesOfLayout(layout)) {
        const std::optional<Service> now = m_state.serviceWithId(service.id);
        if (now && now->state.isRunningOrStarting() && !kept.contains(service.id)) {
            co_await stopService(service.id);
            if (!self) {
                co_return;
            }
        }
    }
    SessionStorePort &sessions = *m_state.neighbours().sessions;
    for (const QUuid &id : layout.root.agentSessionIds()) {
        if (!sessions.exitedAgentSessions.contains(id)) {
            sessions.stopAgentSession(id);
        }
    }
    for (const QUuid &id : layout.root.browserSessionIds()) {
        if (!sessions.stoppedBrowserSessions.contains(id)) {
            sessions.stopBrowserSession(id);
        }
    }
}

// A service that is still starting makes this false. A view with nothing in it gives true here but
// false in isLayoutRunning, as no entry decides either loop.
bool ServiceRunStore::isLayoutFullyRunning(const Layout &layout) const
{
    const SessionStorePort &sessions = *m_state.neighbours().sessions;
    for (const Service &service : servicesOfLayout(layout)) {
        if (service.state != ProcessState::running) {
            return false;
        }
    }
    for (const QUuid &id : layout.root.agentSessionIds()) {
        if (sessions.exitedAgentSessions.contains(id)) {
            return false;
        }
    }
    for (const QUuid &id : layout.root.browserSessionIds()) {
        if (sessions.stoppedBrowserSessions.contains(id)) {
            return false;
        }
    }
    return true;
}

// One running service, live agent or awake browser is enough. Between this and
// isLayoutFullyRunning lies the partly running view.
bool ServiceRunStore::isLayoutRunning(const Layout &layout) const
{
    const SessionStorePort &sessions = *m_state.neighbours().sessions;
    for (const Service &service : servicesOfLayout(layout)) {
        if (service.state == ProcessState::running) {
            return true;
        }
    }
    for (const QUuid &id : layout.root.agentSessionIds()) {
        if (!sessions.exitedAgentSessions.contains(id)) {
            return true;
        }
    }
    for (const QUuid &id : layout.root.browserSessionIds()) {
        if (!sessions.stoppedBrowserSessions.contains(id)) {
            return true;
        }
    }
    return false;
}

// A partly running view is completed, not stopped: with one of two services running, the first
// toggle starts the other and the next one stops both, apart from those kept for other users.
QCoro::Task<> ServiceRunStore::toggleSelectedLayoutRunning()
{
    if (!m_state.selectionStore().selectedLayoutId()) {
        co_return;
    }
    const std::optional<Layout> layout = m_state.layoutWithId(*m_state.selectionStore().selectedLayoutId());
    if (!layout) {
        co_return;
    }
    if (isLayoutFullyRunning(*layout)) {
        co_await stopAllInLayout(*layout);
    } else {
        co_await startAllInLayout(*layout);
    }
}

// An empty value clears the pending restart. The signal goes out on each call, even when the value
// is the same as before.
void ServiceRunStore::setPendingViewRestart(std::optional<Layout> layout)
{
    m_pendingViewRestart = std::move(layout);
    Q_EMIT pendingViewRestartChanged();
}

// If other services or views use something of this view, nothing is restarted yet: the view is
// only recorded as pending, so that whether to include the shared services can be decided first.
// Otherwise the restart is queued, and as the store is the context object, the queued call is
// dropped if the store goes first.
void ServiceRunStore::restartLayout(const Layout &layout)
{
    if (!sharedServiceUsers(layout).isEmpty()) {
        setPendingViewRestart(layout);
        return;
    }
    // A task of its own: the caller goes on at once.
    QMetaObject::invokeMethod(
        this, [this, layout] { performLayoutRestart(layout, true); }, Qt::QueuedConnection);
}

// Restarts what is live in the view: services first, then agents, then browsers. With
// restartShared false, services used elsewhere keep running; with true, the kept set stays empty.
// Agents that have exited and browsers that are stopped stay that way.
QCoro::Task<> ServiceRunStore::performLayoutRestart(Layout layout, bool restartShared)
{
    QPointer<ServiceRunStore> self(this);
    const QList<Service> services = servicesOfLayout(layout);
    QSet<QUuid> kept;
    if (!restartShared) {
        const QList<QUuid> keys = sharedServiceUsers(layout).keys();
        kept = QSet<QUuid>(keys.cbegin(), keys.cend());
    }
    for (const Service &service : services) {
        // Looked up again: an earlier restart may have changed it, and the view may show it twice.
        const std::optional<Service> now = m_state.serviceWithId(service.id);
        if (!now || !now->state.canRestart() || now->command.isEmpty() || kept.contains(service.id)) {
            continue;
        }
        co_await restartService(service.id);
        if (!self) {
            co_return;
        }
    }

    // Noted before any is stopped, because afterwards they could not be told from agents that had
    // already exited.
    QList<QUuid> agents;
    for (const QUuid &id : layout.root.agentSessionIds()) {
        if (!m_state.neighbours().sessions->exitedAgentSessions.contains(id)) {
            agents.append(id);
        }
    }
    if (!agents.isEmpty()) {
        for (const QUuid &id : std::as_const(agents)) {
            m_state.neighbours().sessions->stopAgentSession(id);
        }
        // Gives the agents' terminals time to let go before they start again.
        co_await QCoro::sleepFor(500ms);
        if (!self) {
            co_return;
        }
        for (const QUuid &id : std::as_const(agents)) {
            m_state.neighbours().sessions->startAgentSessionTerminal(id, AgentStartOrigin::startAll);
        }
    }

    SessionStorePort &sessions = *m_state.neighbours().sessions;
    QList<QUuid> tabs;
    for (const QUuid &id : layout.root.browserSessionIds()) {
        if (!sessions.stoppedBrowserSessions.contains(id)) {
            tabs.append(id);
        }
    }
    // All tabs are stopped before the first is woken, working from the list taken beforehand,
    // since stopping changes which sessions count as stopped.
    for (const QUuid &id : std::as_const(tabs)) {
        sessions.stopBrowserSession(id);
    }
    for (const QUuid &id : std::as_const(tabs)) {
        if (!sessions.browserSessions.contains(id)) {
            continue;
        }
        sessions.markBrowserAwake(id);
        if (!m_state.neighbours().browsers->hasWebView(id) && !m_state.neighbours().browsers->canSleepSession(id)) {
            m_state.neighbours().browsers->createBrowser(id);
        }
        sessions.startServerCheck(id, false);
    }
}

void ServiceRunStore::restartSelectedLayout()
{
    if (!m_state.selectionStore().selectedLayoutId()) {
        return;
    }
    if (const std::optional<Layout> layout = m_state.layoutWithId(*m_state.selectionStore().selectedLayoutId())) {
        restartLayout(*layout);
    }
}

// Makes one line for each shared service, such as "db is also used by api, W.", in the order the
// view shows them and not in the map's id order. Without shared services the text is empty.
QString ServiceRunStore::sharedServicesMessage(const Layout &layout) const
{
    const QMap<QUuid, QStringList> users = sharedServiceUsers(layout);
    QStringList lines;
    QSet<QUuid> seen;
    for (const QUuid &id : layout.root.projectIds()) {
        ServiceViewModel *model = viewModel(id);
        // A service shown in two panes is one line.
        if (!users.contains(id) || !model || seen.contains(id)) {
            continue;
        }
        seen.insert(id);
        lines.append(model->project().name + QStringLiteral(" is also used by ") +
                     users.value(id).join(QStringLiteral(", ")) + u'.');
    }
    return lines.join(u'\n');
}

// Sums up in one sentence what stays running and for whom: "db keeps running for api", or "db,
// cache keep running for api, W". Returns nullopt when nothing is shared, so no sentence with
// empty names is built.
std::optional<QString> ServiceRunStore::keptServicesSummary(const Layout &layout) const
{
    const QMap<QUuid, QStringList> users = sharedServiceUsers(layout);
    if (users.isEmpty()) {
        return std::nullopt;
    }
    QStringList services;
    QStringList holders;
    QSet<QUuid> seen;
    for (const QUuid &id : layout.root.projectIds()) {
        if (!users.contains(id) || seen.contains(id)) {
            continue;
        }
        seen.insert(id);
        if (ServiceViewModel *model = viewModel(id)) {
            services.append(model->project().name);
        }
        for (const QString &holder : users.value(id)) {
            // One holder may use several of the services but is named once.
            if (!holders.contains(holder)) {
                holders.append(holder);
            }
        }
    }
    return services.join(QStringLiteral(", ")) + u' ' +
        (services.size() == 1 ? QStringLiteral("keeps") : QStringLiteral("keep")) + QStringLiteral(" running for ") +
        holders.join(QStringLiteral(", "));
}

// The selected view decides; the selected service is used only when there is no such view. The
// event is tracked as soon as there was an id to clear, whether or not it had a buffer.
void ServiceRunStore::clearAllLogsInView()
{
    QList<QUuid> ids;
    if (const auto layout = m_state.selectionStore().selectedLayout()) {
        ids = layout->root.projectIds();
    } else if (m_state.selectionStore().selectedProjectId()) {
        ids = {*m_state.selectionStore().selectedProjectId()};
    }
    for (const QUuid &id : ids) {
        if (LogBuffer *buffer = logBuffer(id)) {
            buffer->clear();
        }
    }
    if (!ids.isEmpty()) {
        m_state.neighbours().telemetry->track(QStringLiteral("all_logs_cleared"));
    }
}

void ServiceRunStore::clearServiceLogs(const QUuid &serviceId)
{
    if (LogBuffer *buffer = logBuffer(serviceId)) {
        buffer->clear();
    }
    m_state.neighbours().telemetry->track(QStringLiteral("logs_cleared"));
}

// Returns whether something was cleared, so the caller can tell when the request had no target.
// The service comes first; if it has no view model, the agent gets its turn.
bool ServiceRunStore::clearActivePaneLogs(std::optional<QUuid> activeProjectId,
                                          std::optional<QUuid> activeAgentSessionId)
{
    if (activeProjectId) {
        if (ServiceViewModel *model = viewModel(*activeProjectId)) {
            model->logBuffer()->clear();
            return true;
        }
    }
    if (activeAgentSessionId) {
        if (m_state.neighbours().sessions->exitedAgentSessions.contains(*activeAgentSessionId)) {
            return false;
        }
        // Sends a form feed, the character Ctrl+L produces, which terminal programs commonly take
        // as a request to clear or redraw the screen. The agent's program does the clearing
        // itself, so the result only says what sendText reported.
        return m_state.neighbours().terminals->sendText(*activeAgentSessionId, QStringLiteral("\x0c"));
    }
    return false;
}

} // namespace bramblet
